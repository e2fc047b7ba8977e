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

using reporttest::ListReport;

namespace {

constexpr const char* kRefused = "Invalid object reference";

// Runs a PascalScript program in the report: "" when it ran to its end,
// otherwise the message it stopped with.
std::string Run(TdudReport& Report, const std::string& Source) {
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

// A member of the kept object's class to read and write through: a
// published property of a plain kind, or a list's Text.
std::string MemberOf(const framework::ClassInfo* Class) {
    using framework::PropertyKind;
    for (const framework::PropertyInfo* p : Class->Properties())
        if (p->Get && p->Set &&
            (p->Kind == PropertyKind::Integer || p->Kind == PropertyKind::Float ||
             p->Kind == PropertyKind::String))
            return p->Name;
    for (const char* list : {"TStrings", "TWideStrings"})
        if (const framework::ClassInfo* c = framework::FindClassInfo(list); c && Class->InheritsFrom(c))
            return "Text";
    return "";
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
    if (!isReport && !ci->CanCreate()) GTEST_SKIP() << row.Class << " cannot be made";

    std::vector<Way> ways;
    if (isReport)
        ways = {Way::ReportFreed};
    else if (isPage)
        ways = {Way::ReportLoaded, Way::ReportFreed};
    else if (isBand)
        ways = {Way::ParentCleared, Way::ReportLoaded, Way::ReportFreed};
    else if (isComponent)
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
        } else if (isComponent) {
            TdudComponent* parent = isPage   ? static_cast<TdudComponent*>(report)
                                    : isBand ? static_cast<TdudComponent*>(pages.List.Page)
                                             : static_cast<TdudComponent*>(pages.List.Data);
            auto* kept = dynamic_cast<TdudComponent*>(ci->Create(parent));
            ASSERT_NE(kept, nullptr);
            kept->SetName("Kept");
            if (!isPage && !isBand) kept->SetBounds(300, 0, 60, 18);
        }

        std::string keep = "  K := nil;\r\n  K := " + owner + "." + row.Property + ";\r\n";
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
                   row.Class +
                   "' then O := TObject(P.AllObjects[i]);\r\n"
                   "  if O <> nil then K := " +
                   row.Class + "(O)." + row.Property + ";\r\n";
        }
        // What the property holds, and of what class, before anything is freed.
        ASSERT_EQ(Run(*report, vars + "begin\r\n" + keep + "  dudGlobalVariables['k'] := K;\r\nend."), "");
        const int32_t handle = dudGlobalVariables().GetVariable("k").AsInteger();
        if (handle == 0) continue; // nothing there (not made yet, or not on the prepared page)
        const framework::ClassInfo* keptClass = framework::handles::ClassOf(handle);
        ASSERT_NE(keptClass, nullptr);
        const std::string member = MemberOf(keptClass);
        ASSERT_NE(member, "") << "nothing to read and write through in " << keptClass->Name();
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
        ASSERT_EQ(Run(*report, vars + "begin\r\n" + keep +
                                   "  dudGlobalVariables['k'] := K;\r\n"
                                   "  dudGlobalVariables['v'] := " +
                                   keptClass->Name() + "(K)." + member + ";\r\n" + freeing + "end."),
                  "");
        if (way == Way::ReportFreed) {
            delete report;
            report = nullptr;
        }

        // A report made afterwards reads and writes through what was kept.
        TdudReport next(nullptr);
        const std::string read = Run(next, typed +
                                               "\r\nbegin\r\n  K := dudGlobalVariables['k'];\r\n"
                                               "  dudGlobalVariables['r'] := K." +
                                               member + ";\r\nend.");
        EXPECT_TRUE(Refused(read)) << "read: " << read;
        const std::string write = Run(next, typed + "\r\nbegin\r\n  K := dudGlobalVariables['k'];\r\n  K." +
                                                member + " := dudGlobalVariables['v'];\r\nend.");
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
    const std::string kept = Run(*first->Report, c.Keep);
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
    const std::string used = Run(*second.Report, c.Use);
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
    const std::string ran = Run(*list.Report, "var L: TWideStrings; i: Integer;\r\nbegin\r\n"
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
