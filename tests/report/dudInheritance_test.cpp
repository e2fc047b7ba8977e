// Reports that inherit from a parent template file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "report/dudClass.h"
#include "report/dudIOTransports.h"
#include "script/sx_iinterpreter.h"
#include "support/TestSupport.h"

namespace {

// Writes a template with a page, a title band and the memo "Caption", plus a variable and an empty
// script. The report is gone on return, so the tests share nothing but the file.
void MakeParent(const std::string& file) {
    TdudReport parent(nullptr);
    auto* page = new TdudReportPage(&parent);
    page->SetName("Page1");
    auto* title = new TdudReportTitle(page);
    title->SetName("Title");
    auto* memo = new TdudMemoView(title);
    memo->SetName("Caption");
    memo->SetText("Parent");
    // The inner quotes are part of the value and come back with it when the variable is read.
    parent.Variables().SetVariable("Shop", Variant("'Vorlane'"));
    parent.ScriptText().SetText("begin\r\nend.");
    parent.SaveToFile(file);
}

} // namespace

TEST(ReportInheritance, AParentTemplateMarksItsObjectsAsInherited) {
    testsupport::TempDir dir;
    MakeParent(dir.File("parent.dud3"));
    TdudReport child(nullptr);
    child.EngineOptions().NewSilentMode = simSilent;
    // Has to be set before the parent, because "parent.dud3" is looked for in the folder of this
    // name. The child file itself need not exist.
    child.FileName = dir.File("child.dud3");
    child.SetParentReport("parent.dud3");
    ASSERT_NE(child.ParentReportObject(), nullptr);
    TdudComponent* caption = child.FindObject("Caption");
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->IsAncestor());
    EXPECT_EQ(child.DoGetAncestor("Caption")->Name(), "Caption");
    // An inherited object is matched with its ancestor by name, so renaming it is refused.
    EXPECT_THROW(caption->SetName("Other"), Exception);
    child.SetParentReport("");
    // Without a parent the objects stay in the report, only no longer marked as inherited.
    EXPECT_FALSE(caption->IsAncestor());
}

TEST(ReportInheritance, InheritingMergesObjectsVariablesAndScripts) {
    testsupport::TempDir dir;
    std::string parentFile = dir.File("parent.dud3");
    MakeParent(parentFile);
    TdudReport report(nullptr);
    report.EngineOptions().NewSilentMode = simSilent;
    report.FileName = dir.File("child.dud3");
    EXPECT_FALSE(report.InheritFromTemplate(report.FileName));
    auto* page = new TdudReportPage(&report);
    page->SetName("Page1");
    auto* band = new TdudMasterData(page);
    band->SetName("Data1");
    auto* memo = new TdudMemoView(band);
    memo->SetName("Caption"); // the parent has one of this name
    memo->SetText("Child");
    report.Variables().SetVariable("Shop", Variant("'Mine'"));
    report.ScriptText().SetText("begin\r\n  Set('x', 1);\r\nend.");
    // Where a name exists on both sides, imRename lets the parent keep it and renames the child's.
    // "Shop" then holds the parent's value and the child's variable goes on as "Shop_renamed".
    ASSERT_TRUE(report.InheritFromTemplate(parentFile, imRename));
    EXPECT_NE(report.FindObject("Title"), nullptr);
    EXPECT_NE(report.FindObject("Data1"), nullptr);
    EXPECT_GE(report.Variables().IndexOf("Shop_renamed"), 0);
    EXPECT_EQ(report.Variables().GetVariable("Shop").AsString(), "'Vorlane'");
    std::string script = report.ScriptText().Text();
    // Neither script is lost: the child's statement is still there, and the parent's script comes
    // under a heading of its own.
    EXPECT_NE(script.find("Set('x', 1);"), std::string::npos);
    EXPECT_NE(script.find("**********Script from parent report**********"), std::string::npos);
    // Reached through its band, since the test does not fix the new name. The text "Child" shows
    // that it is the child's memo that was renamed.
    auto* renamed = dynamic_cast<TdudMemoView*>(report.FindObject("Data1")->Objects()[0]);
    ASSERT_NE(renamed, nullptr);
    EXPECT_NE(renamed->Name(), "Caption");
    EXPECT_EQ(renamed->Text(), "Child");
}

TEST(ReportFiles, LoadingAMissingFileAnswersFalseAndClears) {
    testsupport::TempDir dir;
    TdudReport report(nullptr);
    // Gives the report a page, so that a failed load can be seen to clear what was there.
    new TdudReportPage(&report);
    EXPECT_FALSE(report.LoadFromFile(dir.File("none.dud3")));
    EXPECT_EQ(report.PagesCount(), 0);
    report.EngineOptions().NewSilentMode = simSilent;
    MakeParent(dir.File("p.dud3"));
    EXPECT_TRUE(report.LoadFromFile(dir.File("p.dud3")));
    EXPECT_NE(report.FindObject("Caption"), nullptr);
    EXPECT_EQ(report.FileName, dir.File("p.dud3"));
}

TEST(ReportInheritance, ATemplateThatInheritsFromItselfIsRefused) {
    // Templates are files a user may be handed: one that names itself as
    // its parent, directly or through another, once recursed until the
    // stack ran out. Now the load ends with the error.
    testsupport::TempDir dir;
    // Writes a normal template and then puts the ParentReport attribute into its text, so a file
    // can name a parent that does not exist yet, or itself.
    auto withParent = [&](const std::string& name, const std::string& parent) {
        const std::string file = dir.File(name);
        MakeParent(file);
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        // 12 is the length of "<TdudReport " with its space, so the tag's opening is replaced and
        // the attributes after it stay.
        text.replace(text.find("<TdudReport "), 12, "<TdudReport ParentReport=\"" + dir.File(parent) + "\" ");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its name is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    };
    // Written before the loop, whose list then adds a.dud3. That closes the circle a, b, a before
    // any file is loaded.
    withParent("b.dud3", "a.dud3");
    for (const std::string& file : {withParent("self.dud3", "self.dud3"), withParent("a.dud3", "b.dud3")}) {
        TdudReport report(nullptr);
        // Lets the exception through to the catch below instead of collecting it in the report's
        // errors.
        report.EngineOptions().NewSilentMode = simReThrow;
        try {
            report.LoadFromFile(file);
            ADD_FAILURE() << file << ": loaded";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find("inherits from itself"), std::string::npos) << e.Message();
        }
    }
}

// A child saved into another folder through a transport: its relative
// parent name is made relative to the new folder, so the copy still finds
// its parent.
TEST(ReportInheritance, ARelativeParentNameFollowsTheChildIntoAnotherFolder) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.File("modelos"));
    std::filesystem::create_directories(dir.File("copias"));
    MakeParent(dir.File("modelos/parent.dud3"));
    TdudReport child(nullptr);
    child.EngineOptions().NewSilentMode = simSilent;
    child.FileName = dir.File("modelos/child.dud3");
    child.SetParentReport("parent.dud3");
    ASSERT_NE(child.FindObject("Caption"), nullptr);

    const std::string moved = dir.File("copias/child.dud3");
    TdudIOTransportFile t(nullptr, false);
    t.BasePath = dir.File("copias");
    t.FileName = moved;
    ASSERT_TRUE(child.SaveToFilter(&t, moved));
    EXPECT_EQ(child.FileName, moved);
    // From copias the way to the parent is one folder up and then into modelos.
    EXPECT_EQ(child.ParentReport(), "../modelos/parent.dud3");

    TdudReport copy(nullptr);
    copy.EngineOptions().NewSilentMode = simSilent;
    copy.FileName = moved;
    // Nothing but the moved file is loaded here, so the parent can only be found through the
    // rewritten relative name.
    ASSERT_TRUE(copy.LoadFromFile(moved));
    TdudComponent* caption = copy.FindObject("Caption");
    ASSERT_NE(caption, nullptr) << "the parent's objects come with the copy";
    EXPECT_TRUE(caption->IsAncestor());
}

// Cleared (as a load does first), a report that inherited a template looks
// names up where it did before it inherited, never in the parent's script,
// which went with the parent.
TEST(ReportInheritance, ClearingTheReportTakesItsScriptOutOfTheParentsScope) {
    testsupport::TempDir dir;
    MakeParent(dir.File("parent.dud3"));
    TdudReport child(nullptr);
    child.EngineOptions().NewSilentMode = simSilent;
    child.FileName = dir.File("child.dud3");
    // Remembered because the scope before inheriting need not be null. Clear has to bring back
    // exactly this one.
    TsxScript* before = child.Script().Parent();
    child.SetParentReport("parent.dud3");
    // Preparing the script is what links it to the parent's script, so it has to come before the
    // check of the scope.
    ASSERT_TRUE(child.PrepareScript()) << child.Errors().Text();
    ASSERT_NE(child.ParentReportObject(), nullptr);
    EXPECT_EQ(child.Script().Parent(), &child.ParentReportObject()->Script());
    child.Clear();
    EXPECT_EQ(child.ParentReportObject(), nullptr);
    EXPECT_EQ(child.Script().Parent(), before);
    // A name the child does not know is looked for further up the scopes, so this search would run
    // into the parent's script if the link were still there.
    EXPECT_EQ(child.Script().Find("NoSuchName"), nullptr);
}
