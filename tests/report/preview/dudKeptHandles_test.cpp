// Objects a report script keeps after their owner frees them: every
// sub-object a registered report class publishes, a memo's lines kept
// across reports and the objects a string list keeps. Once the object is
// gone, reading or writing through what the script kept stops it with
// "Invalid object reference" instead of reaching freed memory or whatever
// object was made at the same address since.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/Reflection.h"
#include "framework/Strings.h"
#include "gui/GuiApplication.h"
#include "report/dudClass.h"
#include "report/dudTypInfo.h"
#include "report/dudVariables.h"
#include "report/preview/dudPreviewPages.h"
#include "report/support/ListReport.h"
#include "script/sx_iinterpreter.h"

using reporttest::ListReport;

namespace {

constexpr const char* kRefused = "Invalid object reference";

// Runs a PascalScript program in the report: "" when it ran to its end,
// otherwise the message it stopped with.
std::string RunScript(TdudReport& Report, const std::string& Source) {
    Report.Errors().Clear();
    Report.SetScriptLanguage("PascalScript");
    Report.ScriptText().SetText(Source);
    if (!Report.PrepareScript()) return "not compiled: " + Report.Errors().Text();
    try {
        Report.Script().Execute();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

bool Refused(const std::string& Error) {
    return Error.find(kRefused) != std::string::npos;
}

// The global variables outlive every report, as a script's notes do.
struct GlobalsCleared {
    GlobalsCleared() { dudGlobalVariables().Clear(); }
    ~GlobalsCleared() { dudGlobalVariables().Clear(); }
};

// ---- Every object-valued published property ---------------------------------------------

struct KeptProperty {
    std::string Class;
    std::string Property;
};

void PrintTo(const KeptProperty& k, std::ostream* os) {
    *os << k.Class << "." << k.Property;
}

// Read from the registry, so that a class registered later is covered too.
std::vector<KeptProperty> KeptProperties() {
    dudRegisterEngine();
    dudRegisterPreviewPages();
    std::vector<KeptProperty> rows;
    for (const TdudClassInfo* ci : dudRegisteredClasses())
        for (const TdudPropInfo* p : ci->Properties())
            if (p->Kind == TdudPropKind::Class && !p->IsReference && p->GetObject)
                rows.push_back({ci->Name(), p->Name});
    return rows;
}

// How the object that publishes the property is freed behind the script.
enum class Way { ParentCleared, ReportLoaded, ReportFreed, PageLeftTheCache, ScriptFreed };

const char* NameOf(Way W) {
    switch (W) {
    case Way::ParentCleared:
        return "its parent cleared";
    case Way::ReportLoaded:
        return "the report loaded anew";
    case Way::ReportFreed:
        return "the report freed";
    case Way::PageLeftTheCache:
        return "its prepared page dropped from the cache";
    case Way::ScriptFreed:
        return "the script freed it";
    }
    return "?";
}

// A list report of some seven short pages, a prepared page cache of two.
struct SmallPages {
    ListReport List{120};
    SmallPages() {
        List.Page->SetSizeAndDimensions(256, 210, 100);
        List.Report->PreviewOptions().PagesInCache = 2;
    }
};

// A member of the kept object's class to read, and a statement that
// changes the object: a published property of a plain kind, a list's
// Text, or a picture's size and file.
struct Member {
    std::string Read;
    std::string Write; // after "K."; the value read before is dudGlobalVariables['v']
};

Member MemberOf(const framework::ClassInfo* Class) {
    using framework::PropertyKind;
    for (PropertyKind kind : {PropertyKind::String, PropertyKind::Integer, PropertyKind::Float})
        for (const framework::PropertyInfo* p : Class->Properties())
            if (p->Get && p->Set && p->Kind == kind)
                return {p->Name, p->Name + " := dudGlobalVariables['v']"};
    auto inherits = [&](const char* Name) {
        const framework::ClassInfo* c = framework::FindClassInfo(Name);
        return c && Class->InheritsFrom(c);
    };
    if (inherits("TStrings") || inherits("TWideStrings")) return {"Text", "Text := dudGlobalVariables['v']"};
    if (inherits("TPicture")) return {"Width", "LoadFromFile('missing.bmp')"};
    return {};
}

class KeptSubObjects : public ::testing::TestWithParam<KeptProperty> {};

TEST_P(KeptSubObjects, AreRefusedOnceTheirOwnerIsFreed) {
    gui::EnsureGuiApplication();
    GlobalsCleared globals;
    const KeptProperty& row = GetParam();
    const TdudClassInfo* ci = dudGetRegisteredClass(row.Class);
    ASSERT_NE(ci, nullptr);
    const bool isReport = ci->InheritsFrom("TdudReport");
    const bool isPage = ci->InheritsFrom("TdudPage");
    const bool isBand = ci->InheritsFrom("TdudBand");
    const bool isComponent = ci->InheritsFrom("TdudComponent");
    // A part that is never made on its own is reached through a view that
    // publishes one (a memo's Highlight).
    std::string path;
    if (!isComponent && !ci->CanCreate())
        for (const TdudClassInfo* holder : dudRegisteredClasses())
            if (path.empty() && holder->CanCreate() && holder->InheritsFrom("TdudView"))
                for (const TdudPropInfo* p : holder->Properties())
                    if (p->Kind == TdudPropKind::Class && !p->IsReference && p->PropClass == ci) {
                        ci = holder;
                        path = "." + p->Name;
                        break;
                    }
    if (!isReport && !ci->CanCreate()) GTEST_SKIP() << row.Class << " cannot be made, nor is any view's part";

    const bool isPart = !path.empty();
    std::vector<Way> ways;
    if (isReport)
        ways = {Way::ReportFreed};
    else if (isPage)
        ways = {Way::ReportLoaded, Way::ReportFreed};
    else if (isBand)
        ways = {Way::ParentCleared, Way::ReportLoaded, Way::ReportFreed};
    else if (isComponent || isPart)
        ways = {Way::ParentCleared, Way::ReportLoaded, Way::ReportFreed, Way::PageLeftTheCache};
    else
        ways = {Way::ScriptFreed};

    int refusals = 0;
    for (Way way : ways) {
        SCOPED_TRACE(NameOf(way));
        dudGlobalVariables().Clear();
        SmallPages pages;
        TdudReport*& report = pages.List.Report;
        // The object that publishes the property, as the script names it.
        std::string owner = "Kept";
        if (isReport) {
            owner = "Report";
        } else if (isComponent || isPart) {
            TdudComponent* parent = isPage   ? static_cast<TdudComponent*>(report)
                                    : isBand ? static_cast<TdudComponent*>(pages.List.Page)
                                             : static_cast<TdudComponent*>(pages.List.Data);
            auto* kept = dynamic_cast<TdudComponent*>(ci->Create(parent));
            ASSERT_NE(kept, nullptr);
            kept->SetName("Kept");
            if (!isPage && !isBand) kept->SetBounds(300, 0, 60, 18);
        }

        std::string keep = "  K := nil;\r\n  K := " + owner + path + "." + row.Property + ";\r\n";
        std::string vars = "var K: TObject; O: TObject; P: TdudReportPage; i: Integer;\r\n";
        if (way == Way::ScriptFreed) {
            vars = "var K: TObject; Kept: " + row.Class + ";\r\n";
            keep = "  Kept := " + row.Class + ".Create;\r\n" + keep;
        } else if (way == Way::PageLeftTheCache) {
            ASSERT_TRUE(report->PrepareReport()) << report->Errors().Text();
            ASSERT_GE(pages.List.Store().Count(), 6);
            keep = "  K := nil;\r\n  O := nil;\r\n  P := PreviewPages.Page[0];\r\n"
                   "  for i := 0 to P.AllObjects.Count - 1 do\r\n"
                   "    if TObject(P.AllObjects[i]).ClassName = '" +
                   ci->Name() +
                   "' then O := TObject(P.AllObjects[i]);\r\n"
                   "  if O <> nil then K := " +
                   ci->Name() + "(O)" + path + "." + row.Property + ";\r\n";
        }
        // What the property holds, and of what class, before anything is freed.
        const std::string made = way == Way::ScriptFreed ? "  Kept.Free;\r\n" : "";
        ASSERT_EQ(RunScript(*report, vars + "begin\r\n" + keep +
                                         "  dudGlobalVariables['k'] := K;\r\n"
                                         "  if K <> nil then dudGlobalVariables['c'] := K.ClassName;\r\n" +
                                         made + "end."),
                  "");
        const Variant keptName = dudGlobalVariables().GetVariable("c");
        if (keptName.IsNull()) continue; // nothing there (not made yet, or not on the prepared page)
        const framework::ClassInfo* keptClass = framework::FindClassInfo(VarToStr(keptName));
        // A list published without a class of its own is a list all the same.
        if (!keptClass && way != Way::ScriptFreed &&
            dynamic_cast<TStrings*>(static_cast<TObject*>(
                framework::handles::Resolve(framework::handles::Of(dudGlobalVariables().GetVariable("k"))))))
            keptClass = framework::FindClassInfo("TStrings");
        ASSERT_NE(keptClass, nullptr) << VarToStr(keptName);
        const Member member = MemberOf(keptClass);
        ASSERT_NE(member.Read, "") << "nothing to read and write through in " << keptClass->Name();
        const std::string typed = "var K: " + keptClass->Name() + ";";

        std::string freeing;
        switch (way) {
        case Way::ParentCleared:
            freeing = isBand ? "  Page1.Clear;\r\n" : "  MasterData1.Clear;\r\n";
            break;
        case Way::ReportLoaded:
            freeing = "  Report.LoadFromFile('missing');\r\n";
            break;
        case Way::PageLeftTheCache:
            freeing = "  for i := 1 to 5 do P := PreviewPages.Page[i];\r\n";
            break;
        case Way::ScriptFreed:
            freeing = "  Kept.Free;\r\n";
            break;
        case Way::ReportFreed:
            break;
        }
        // Kept, read while the object lives, then its owner freed.
        ASSERT_EQ(RunScript(*report, vars + "begin\r\n" + keep +
                                         "  dudGlobalVariables['k'] := K;\r\n"
                                         "  dudGlobalVariables['v'] := " +
                                         keptClass->Name() + "(K)." + member.Read + ";\r\n" + freeing +
                                         "end."),
                  "");
        if (way == Way::ReportFreed) {
            delete report;
            report = nullptr;
        }

        // A report made afterwards reads and writes through what was kept.
        TdudReport next(nullptr);
        const std::string read = RunScript(next, typed +
                                                     "\r\nbegin\r\n  K := dudGlobalVariables['k'];\r\n"
                                                     "  dudGlobalVariables['r'] := K." +
                                                     member.Read + ";\r\nend.");
        EXPECT_TRUE(Refused(read)) << "read: " << read;
        const std::string write =
            RunScript(next, typed + "\r\nbegin\r\n  K := dudGlobalVariables['k'];\r\n  K." + member.Write +
                                ";\r\nend.");
        EXPECT_TRUE(Refused(write)) << "write: " << write;
        ++refusals;
    }
    if (refusals == 0) GTEST_SKIP() << row.Class << "." << row.Property << " holds nothing to keep";
}

INSTANTIATE_TEST_SUITE_P(Registry, KeptSubObjects, ::testing::ValuesIn(KeptProperties()),
                         [](const ::testing::TestParamInfo<KeptProperty>& info) {
                             return info.param.Class + "_" + info.param.Property;
                         });

// ---- Lines and string list objects -------------------------------------------------------

// What a script keeps of a memo's lines and of the objects string lists
// hold, used again after the object is freed. Before, the second
// report's own script answered as the freed lines, and a freed object
// kept in a list was read.
struct KeptCase {
    const char* Name;
    const char* Keep; // the first report's script
    bool FreeReport;  // the first report is freed before the second runs
    const char* Use;  // the second report's script
};

void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.Name;
}

const KeptCase kKeptCases[] = {
    {"LinesReadAcrossReports", "begin\r\n  dudGlobalVariables['k'] := Cabecalho.Lines;\r\nend.", true,
     "var K: TWideStrings;\r\nbegin\r\n  K := dudGlobalVariables['k'];\r\n"
     "  dudGlobalVariables['r'] := K.Text;\r\nend."},
    {"LinesWrittenAcrossReports", "begin\r\n  dudGlobalVariables['k'] := Cabecalho.Lines;\r\nend.", true,
     "var K: TWideStrings;\r\nbegin\r\n  K := dudGlobalVariables['k'];\r\n  K.Text := 'replaced';\r\nend."},
    {"LinesCountAfterTheBandIsCleared",
     "var L: TWideStrings;\r\nbegin\r\n  L := Descricao.Lines;\r\n  MasterData1.Clear;\r\n"
     "  dudGlobalVariables['r'] := IntToStr(L.Count);\r\nend.",
     false, nullptr},
    {"LinesCountAfterTheReportIsLoaded",
     "var L: TWideStrings;\r\nbegin\r\n  L := Descricao.Lines;\r\n  Report.LoadFromFile('missing');\r\n"
     "  dudGlobalVariables['r'] := IntToStr(L.Count);\r\nend.",
     false, nullptr},
    {"AMemosLinesObjectFreedByTheScript",
     "var S: TMemoryStream;\r\nbegin\r\n  S := TMemoryStream.Create;\r\n  Cabecalho.Lines.Objects[0] := "
     "S;\r\n"
     "  S.Free;\r\n  dudGlobalVariables['r'] := Cabecalho.Lines.Objects[0].ClassName;\r\nend.",
     false, nullptr},
    {"AScriptsWideListObjectFreedByTheScript",
     "var S: TMemoryStream; W: TWideStrings;\r\nbegin\r\n  W := TWideStrings.Create;\r\n"
     "  S := TMemoryStream.Create;\r\n  W.AddObject('s', S);\r\n  S.Free;\r\n"
     "  try\r\n    dudGlobalVariables['r'] := W.Objects[0].ClassName;\r\n  finally\r\n    W.Free;\r\n"
     "  end;\r\nend.",
     false, nullptr},
    {"AScriptsStringListObjectFreedByTheScript",
     "var S: TMemoryStream; W: TStringList;\r\nbegin\r\n  W := TStringList.Create;\r\n"
     "  S := TMemoryStream.Create;\r\n  W.AddObject('s', S);\r\n  S.Free;\r\n"
     "  try\r\n    dudGlobalVariables['r'] := W.Objects[0].ClassName;\r\n  finally\r\n    W.Free;\r\n"
     "  end;\r\nend.",
     false, nullptr},
    {"AScriptsListItemFreedByTheScript",
     "var S: TMemoryStream; L: TList;\r\nbegin\r\n  L := TList.Create;\r\n  S := TMemoryStream.Create;\r\n"
     "  L.Add(S);\r\n  S.Free;\r\n"
     "  try\r\n    dudGlobalVariables['r'] := TObject(L[0]).ClassName;\r\n  finally\r\n    L.Free;\r\n"
     "  end;\r\nend.",
     false, nullptr},
    // The list of a band's children is taken as they are when it is asked for.
    {"ABandsChildrenKeptAfterTheBandIsCleared",
     "var L: TList;\r\nbegin\r\n  L := MasterData1.Objects;\r\n  MasterData1.Clear;\r\n"
     "  dudGlobalVariables['r'] := TObject(L[0]).ClassName;\r\nend.",
     false, nullptr},
    // An element is no TObject, yet freed with its parent's children all the same.
    {"AnElementOfAClearedParent",
     "var D: TsxXMLDocument; X: TsxXMLItem;\r\nbegin\r\n  D := TsxXMLDocument.Create;\r\n"
     "  X := D.Root.Add;\r\n  X.Name := 'a';\r\n  D.Root.Clear;\r\n"
     "  try\r\n    dudGlobalVariables['r'] := X.Name;\r\n  finally\r\n    D.Free;\r\n  end;\r\nend.",
     false, nullptr},
};

class KeptObjects : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptObjects, AreRefusedOnceFreed) {
    gui::EnsureGuiApplication();
    GlobalsCleared globals;
    const KeptCase& c = GetParam();
    auto first = std::make_unique<ListReport>(3);
    const std::string kept = RunScript(*first->Report, c.Keep);
    if (!c.Use) {
        EXPECT_TRUE(Refused(kept)) << kept;
        EXPECT_TRUE(dudGlobalVariables().GetVariable("r").IsNull());
        return;
    }
    ASSERT_EQ(kept, "");
    if (c.FreeReport) first.reset();
    // The second report's script is what the freed lines' memory is most
    // likely to hold now.
    ListReport second(3);
    const std::string used = RunScript(*second.Report, c.Use);
    EXPECT_TRUE(Refused(used)) << used;
    EXPECT_TRUE(dudGlobalVariables().GetVariable("r").IsNull());
    TStringList source;
    source.SetText(c.Use);
    EXPECT_EQ(second.Report->ScriptText().Text(), source.Text());
}

INSTANTIATE_TEST_SUITE_P(Table, KeptObjects, ::testing::ValuesIn(kKeptCases),
                         [](const ::testing::TestParamInfo<KeptCase>& info) { return info.param.Name; });

// The copy of a post-processor's macro list a script asks for is the
// script's: its Free frees it (the sanitizer build's leak check finds a
// copy that nothing frees), and the freed copy is refused like any other.
TEST(MacroLists, ACopyGivenToAScriptIsTheScriptsToFree) {
    gui::EnsureGuiApplication();
    GlobalsCleared globals;
    ListReport list(3);
    ListReport::Memo(list.Report->FindObject("PageFooter1"), "Total", "[Page#]", 200, 60)
        ->Processing()
        .ProcessAt = paReportFinished;
    ASSERT_TRUE(list.Report->PrepareReport()) << list.Report->Errors().Text();
    const std::string ran =
        RunScript(*list.Report, "var L: TWideStrings; i: Integer;\r\nbegin\r\n"
                                "  for i := 1 to 3 do begin\r\n"
                                "    L := Engine.GetPostProcessor.GetMacroList('Total');\r\n"
                                "    dudGlobalVariables['n'] := L.Count;\r\n"
                                "    L.Free;\r\n"
                                "  end;\r\n"
                                "  dudGlobalVariables['r'] := L.Count;\r\nend.");
    EXPECT_TRUE(Refused(ran)) << ran;
    EXPECT_EQ(VarToStr(dudGlobalVariables().GetVariable("n")), "1");
    EXPECT_TRUE(dudGlobalVariables().GetVariable("r").IsNull());
}

} // namespace
