// What a report's own script may not do while the report is being
// prepared: free, move or reload the objects the engine holds across every
// script call (a band's or a page's children, a memo, the report itself),
// or prepare the report again. In each of the four languages and from every
// kind of event, the action is refused with a line in the report's errors
// and the run goes on as if it had not been asked for: the pages are those
// the template makes without it. A host's callback that tries the same is
// refused alike.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Reflection.h"
#include "gui/GuiApplication.h"
#include "report/dudClass.h"
#include "report/dudVariables.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewPages.h"
#include "report/support/ListReport.h"
#include "script/sx_iinterpreter.h"
#include "support/TestSupport.h"

using reporttest::ListReport;

namespace {

enum Language { Pascal, Cpp, Basic, JScript };
const char* const kLanguages[] = {"PascalScript", "C++Script", "BasicScript", "JScript"};

// A statement (or a few) in each language; "@" is a template file of the
// test's own, "K" a variable of class TObject and "S" one of TMemoryStream.
struct Action {
    const char* Name;
    const char* Code[4];
    const char* Refused; // the line the report lists
    // Done in the script's main block, before the engine runs, the action
    // is carried out (the memo "Extra" freed) rather than refused.
    bool DoneInTheMainBlock = false;
};

const Action kActions[] = {
    {"ClearOfTheBand",
     {"MasterData1.Clear;", "MasterData1.Clear();", "MasterData1.Clear", "MasterData1.Clear();"},
     "MasterData1.Clear"},
    {"ClearOfThePage", {"Page1.Clear;", "Page1.Clear();", "Page1.Clear", "Page1.Clear();"}, "Page1.Clear"},
    {"ClearOfAMemo",
     {"Descricao.Clear;", "Descricao.Clear();", "Descricao.Clear", "Descricao.Clear();"},
     "Descricao.Clear"},
    {"ClearOfTheReport",
     {"Report.Clear;", "Report.Clear();", "Report.Clear", "Report.Clear();"},
     "Report.Clear"},
    {"LoadFromAMissingFile",
     {"Report.LoadFromFile('missing.dud3');", "Report.LoadFromFile(\"missing.dud3\");",
      "Report.LoadFromFile(\"missing.dud3\")", "Report.LoadFromFile(\"missing.dud3\");"},
     "Report.LoadFromFile"},
    {"LoadFromAnExistingFile",
     {"Report.LoadFromFile('@');", "Report.LoadFromFile(\"@\");", "Report.LoadFromFile(\"@\")",
      "Report.LoadFromFile(\"@\");"},
     "Report.LoadFromFile"},
    {"LoadFromStreamIntoTheBand",
     {"S := TMemoryStream.Create; MasterData1.SaveToStream(S); S.Position := 0; "
      "MasterData1.LoadFromStream(S); S.Free;",
      "S = new TMemoryStream; MasterData1.SaveToStream(S); S.Position = 0; MasterData1.LoadFromStream(S); "
      "delete S;",
      "Set S = New TMemoryStream\r\nMasterData1.SaveToStream(S)\r\nS.Position = 0\r\n"
      "MasterData1.LoadFromStream(S)\r\nDelete S",
      "S = new TMemoryStream; MasterData1.SaveToStream(S); S.Position = 0; MasterData1.LoadFromStream(S); "
      "delete S;"},
     "MasterData1.LoadFromStream"},
    {"LoadFromStreamIntoTheReport",
     {"S := TMemoryStream.Create; Report.SaveToStream(S); S.Position := 0; Report.LoadFromStream(S); "
      "S.Free;",
      "S = new TMemoryStream; Report.SaveToStream(S); S.Position = 0; Report.LoadFromStream(S); delete S;",
      "Set S = New TMemoryStream\r\nReport.SaveToStream(S)\r\nS.Position = 0\r\nReport.LoadFromStream(S)\r\n"
      "Delete S",
      "S = new TMemoryStream; Report.SaveToStream(S); S.Position = 0; Report.LoadFromStream(S); delete S;"},
     "Report.LoadFromStream"},
    {"ShowReport",
     {"Report.ShowReport;", "Report.ShowReport();", "Report.ShowReport", "Report.ShowReport();"},
     "Report.ShowReport"},
    {"ParentTemplateSet",
     {"Report.ParentReport := '';", "Report.ParentReport = \"\";", "Report.ParentReport = \"\"",
      "Report.ParentReport = \"\";"},
     "Report.ParentReport"},
    {"PreviewReplaced",
     {"Report.Preview := nil;", "Report.Preview = nil;", "Report.Preview = nil", "Report.Preview = nil;"},
     "Report.Preview"},
    {"ParentMovedAway",
     {"Descricao.Parent := PageFooter1;", "Descricao.Parent = PageFooter1;", "Descricao.Parent = PageFooter1",
      "Descricao.Parent = PageFooter1;"},
     "Descricao.Parent"},
    // Assign through template text frees the band's children and makes
    // them anew, the memo the engine is printing among them.
    {"AssignOfTheBandToItself",
     {"MasterData1.Assign(MasterData1);", "MasterData1.Assign(MasterData1);",
      "MasterData1.Assign(MasterData1)", "MasterData1.Assign(MasterData1);"},
     "MasterData1.Assign"},
    {"AssignOfAnotherBand",
     {"MasterData1.Assign(PageFooter1);", "MasterData1.Assign(PageFooter1);",
      "MasterData1.Assign(PageFooter1)", "MasterData1.Assign(PageFooter1);"},
     "MasterData1.Assign"},
    // A memo the script owns, sitting in the band (put there before the
    // run), freed once: its handle goes with the Free, the memo stays.
    {"FreeOfAnObjectInTheBand",
     {"if dudGlobalVariables['made'] <> 0 then begin K := dudGlobalVariables['made']; "
      "dudGlobalVariables['made'] := 0; K.Free; end;",
      "if (dudGlobalVariables[\"made\"] != 0) { K = dudGlobalVariables[\"made\"]; "
      "dudGlobalVariables[\"made\"] = 0; K.Free(); }",
      "If dudGlobalVariables[\"made\"] <> 0 Then\r\nSet K = dudGlobalVariables[\"made\"]\r\n"
      "dudGlobalVariables[\"made\"] = 0\r\nK.Free\r\nEnd If",
      "if (dudGlobalVariables[\"made\"] != 0) { K = dudGlobalVariables[\"made\"]; "
      "dudGlobalVariables[\"made\"] = 0; K.Free(); }"},
     "Extra.Free",
     true},
};

// Where the action runs: the main block, or the handler named in an event.
enum class Place { MainBlock, Memo, Band, Page, Report };
struct Event {
    const char* Name;
    Place Where;
    const char* Property; // the event's name on that object
};

const Event kEvents[] = {
    {"main block", Place::MainBlock, ""},
    {"memo OnBeforePrint", Place::Memo, "OnBeforePrint"},
    {"memo OnAfterData", Place::Memo, "OnAfterData"},
    {"memo OnAfterPrint", Place::Memo, "OnAfterPrint"},
    {"band OnBeforePrint", Place::Band, "OnBeforePrint"},
    {"band OnAfterPrint", Place::Band, "OnAfterPrint"},
    {"page OnBeforePrint", Place::Page, "OnBeforePrint"},
    {"page OnAfterPrint", Place::Page, "OnAfterPrint"},
    {"report OnStartReport", Place::Report, "OnStartReport"},
    {"report OnStopReport", Place::Report, "OnStopReport"},
};

// The script: variables K and S, a handler Ev with Body, and a main block
// with Main.
std::string Script(Language L, const std::string& Body, const std::string& Main) {
    switch (L) {
    case Pascal:
        return "var K: TObject; S: TMemoryStream;\r\nprocedure Ev(Sender: TdudComponent);\r\nbegin\r\n  " +
               Body + "\r\nend;\r\nbegin\r\n  " + Main + "\r\nend.";
    case Cpp:
        return "TObject K; TMemoryStream S;\r\nvoid Ev(TdudComponent Sender) {\r\n  " + Body +
               "\r\n}\r\n{\r\n  " + Main + "\r\n}";
    case Basic:
        return "Dim K As TObject\r\nDim S As TMemoryStream\r\nSub Ev(Sender)\r\n" + Body + "\r\nEnd Sub\r\n" +
               Main + "\r\n";
    case JScript:
        return "var K; var S;\r\nfunction Ev(Sender) {\r\n  " + Body + "\r\n}\r\n" + Main + "\r\n";
    }
    return {};
}

void SetEvent(TdudReport& R, const Event& E, const std::string& Handler) {
    TdudComponent* target = nullptr;
    switch (E.Where) {
    case Place::MainBlock:
        return;
    case Place::Memo:
        target = R.FindObject("Descricao");
        break;
    case Place::Band:
        target = R.FindObject("MasterData1");
        break;
    case Place::Page:
        target = R.FindObject("Page1");
        break;
    case Place::Report:
        (std::string(E.Property) == "OnStartReport" ? R.OnStartReport : R.OnStopReport) = Handler;
        return;
    }
    ASSERT_NE(target, nullptr);
    const std::string p = E.Property;
    if (auto* rc = dynamic_cast<TdudReportComponent*>(target))
        (p == "OnBeforePrint" ? rc->OnBeforePrint
         : p == "OnAfterData" ? rc->OnAfterData
                              : rc->OnAfterPrint) = Handler;
    else if (auto* page = dynamic_cast<TdudReportPage*>(target))
        (p == "OnBeforePrint" ? page->OnBeforePrint : page->OnAfterPrint) = Handler;
}

// Every prepared page: the texts of its memos, in order.
std::string Pages(TdudReport& R) {
    auto* store = dynamic_cast<TdudPreviewPages*>(R.PreviewPages());
    if (!store) return "no pages";
    std::string out;
    for (int i = 0; i < store->GetCount(); ++i) {
        out += "page " + std::to_string(i + 1) + ":";
        for (TdudComponent* c : store->GetPage(i)->AllObjects())
            if (auto* m = dynamic_cast<TdudCustomMemoView*>(c)) out += " [" + m->Text() + "]";
        out += "\n";
    }
    return out;
}

// Texts every language reads alike: names, no expressions to compile.
void InEveryLanguage(ListReport& List) {
    List.Group->OutlineText = "R.\"grupo\"";
    if (auto* valor = dynamic_cast<TdudMemoView*>(List.Report->FindObject("Valor")))
        valor->SetText("[R.\"valor\"]");
}

// The list report as a host prepares a template: the template kept and put
// back around each run, errors collected and left to the host, and a memo
// "Extra" in the band that a script made and owns.
struct Template {
    ListReport List{4};
    TdudReport& R = *List.Report;
    framework::handles::Handle Made{};
    explicit Template(const std::string& File) {
        R.EngineOptions().DestroyForms = true;
        InEveryLanguage(List);
        if (!File.empty()) R.SaveToFile(File);
        auto* extra = ListReport::Memo(List.Data, "Extra", "extra", 300, 40);
        // Made as the report's script makes an object: in its own domain.
        framework::handles::DomainScope domain(R.Script().HandleDomain());
        Made = framework::handles::Add(static_cast<TObject*>(extra),
                                       TdudMemoView::StaticClassInfo()->ScriptClass(),
                                       framework::handles::Hold::Made);
        dudGlobalVariables().SetVariable("made", framework::handles::ToVariant(Made));
    }
    ~Template() { dudGlobalVariables().Clear(); }
};

struct Row {
    const Action* Do;
    Language In;
};

void PrintTo(const Row& R, std::ostream* os) {
    *os << R.Do->Name << " in " << kLanguages[R.In];
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const Action& a : kActions)
        for (Language l : {Pascal, Cpp, Basic, JScript})
            rows.push_back({&a, l});
    return rows;
}

class RefusedWhilePreparing : public ::testing::TestWithParam<Row> {};

TEST_P(RefusedWhilePreparing, FromEveryEventWithTheSamePages) {
    gui::EnsureGuiApplication();
    const Row& row = GetParam();
    testsupport::TempDir dir;
    const std::string file = dir.File("lista.dud3");
    std::string body = row.Do->Code[row.In];
    if (const size_t at = body.find('@'); at != std::string::npos) body.replace(at, 1, file);

    // What the template makes with handlers that do nothing.
    std::string expected;
    {
        Template t(file);
        t.R.SetScriptLanguage(kLanguages[row.In]);
        t.R.ScriptText().SetText(Script(row.In, "", ""));
        for (const Event& e : kEvents)
            SetEvent(t.R, e, e.Where == Place::MainBlock ? "" : "Ev");
        ASSERT_TRUE(t.R.PrepareReport()) << t.R.Errors().Text();
        expected = Pages(t.R);
        ASSERT_NE(expected.find("[Produto numero 4]"), std::string::npos) << expected;
        ASSERT_NE(expected.find("[extra]"), std::string::npos) << expected;
    }
    for (const Event& e : kEvents) {
        SCOPED_TRACE(e.Name);
        Template t(file);
        t.R.SetScriptLanguage(kLanguages[row.In]);
        const bool inMain = e.Where == Place::MainBlock;
        t.R.ScriptText().SetText(Script(row.In, inMain ? "" : body, inMain ? body : ""));
        SetEvent(t.R, e, "Ev");
        if (inMain && row.Do->DoneInTheMainBlock) {
            EXPECT_TRUE(t.R.PrepareReport()) << t.R.Errors().Text();
            std::string freed = expected;
            for (size_t at; (at = freed.find(" [extra]")) != std::string::npos;)
                freed.erase(at, 8);
            EXPECT_EQ(Pages(t.R), freed);
            continue;
        }
        EXPECT_FALSE(t.R.PrepareReport());
        EXPECT_EQ(t.R.Errors().Count(), 1) << t.R.Errors().Text();
        EXPECT_EQ(t.R.Errors().Count() > 0 ? t.R.Errors()[0] : std::string(),
                  std::string(row.Do->Refused) + " is not allowed while the report is being prepared");
        EXPECT_EQ(Pages(t.R), expected);
        // Once the run is over, the report is the template again.
        EXPECT_NE(t.R.FindObject("Descricao"), nullptr);
        EXPECT_FALSE(t.R.Preparing());
    }
}

std::string RowName(const ::testing::TestParamInfo<Row>& Info) {
    static const char* const names[] = {"Pascal", "Cpp", "Basic", "JScript"};
    return std::string(Info.param.Do->Name) + "_" + names[Info.param.In];
}

INSTANTIATE_TEST_SUITE_P(Actions, RefusedWhilePreparing, ::testing::ValuesIn(Rows()), RowName);

// Outside a run the same actions do what they say: the report is cleared,
// loaded, its band emptied.
TEST(RefusedWhilePreparing, OutsideARunTheActionsWork) {
    gui::EnsureGuiApplication();
    testsupport::TempDir dir;
    Template t(dir.File("lista.dud3"));
    t.R.ScriptText().SetText("begin\r\n  MasterData1.Clear;\r\n  dudGlobalVariables['n'] := "
                             "MasterData1.Objects.Count;\r\n  Report.LoadFromFile('" +
                             dir.File("lista.dud3") + "');\r\nend.");
    ASSERT_TRUE(t.R.PrepareScript()) << t.R.Errors().Text();
    t.R.Script().Execute();
    EXPECT_EQ(dudGlobalVariables().GetVariable("n").AsInteger(), 0);
    EXPECT_NE(t.R.FindObject("Descricao"), nullptr) << "loaded from the file";
    EXPECT_EQ(t.R.FindObject("Extra"), nullptr) << "the file has no such memo";
}

// A host's callback that starts another run, loads the report anew or
// prints the pages being made is refused alike, and the run goes on.
TEST(RefusedWhilePreparing, AHostCallbackCannotStartAnotherRunOrReplaceTheTemplate) {
    gui::EnsureGuiApplication();
    testsupport::TempDir dir;
    const std::string file = dir.File("lista.dud3");
    std::string expected;
    {
        Template t(file);
        ASSERT_TRUE(t.R.PrepareReport()) << t.R.Errors().Text();
        expected = Pages(t.R);
    }
    const std::pair<const char*, std::function<void(TdudReport&)>> calls[] = {
        {"Report.PrepareReport", [](TdudReport& R) { EXPECT_FALSE(R.PrepareReport()); }},
        {"Report.PreparePage",
         [](TdudReport& R) { EXPECT_FALSE(R.PreparePage(dynamic_cast<TdudPage*>(R.FindObject("Page1")))); }},
        {"Report.LoadFromFile", [&](TdudReport& R) { EXPECT_FALSE(R.LoadFromFile(file)); }},
        {"Report.Clear", [](TdudReport& R) { R.Clear(); }},
        {"Report.ParentReport", [&](TdudReport& R) { R.SetParentReport(file); }},
        {"Report.Print", [](TdudReport& R) { EXPECT_FALSE(R.Print()); }},
        {"Report.Export", [](TdudReport& R) { EXPECT_FALSE(R.Export(nullptr)); }},
        {"Report.ShowReport", [](TdudReport& R) { R.ShowReport(); }},
        {"Report.DesignReport", [](TdudReport& R) { R.DesignReport(); }},
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        Template t(file);
        bool called = false;
        t.R.OnBeforePrint = [&, call = call](TdudReportComponent* C) {
            if (called || C->Name() != "Descricao") return;
            called = true;
            call(t.R);
        };
        EXPECT_FALSE(t.R.PrepareReport());
        EXPECT_TRUE(called);
        EXPECT_EQ(t.R.Errors().Count(), 1) << t.R.Errors().Text();
        EXPECT_EQ(t.R.Errors().Count() > 0 ? t.R.Errors()[0] : std::string(),
                  std::string(what) + " is not allowed while the report is being prepared");
        EXPECT_EQ(Pages(t.R), expected);
    }
}

// ---- The preview's mouse handlers: the prepared page and the object under
// the mouse are the preview's across each handler it runs, so freeing them
// or preparing the report again from there is refused alike, and the page
// still shows what it showed.

struct PreviewHandler {
    const char* Name;
    TdudMouseEventType Type;
    int Params; // arguments after Sender
};

const PreviewHandler kPreviewHandlers[] = {
    {"OnPreviewClick", meClick, 3},
    {"OnPreviewDblClick", meDbClick, 3},
    {"OnMouseEnter", meMouseMove, 1},
    {"OnMouseUp", meMouseUp, 5},
};

const Action kPreviewActions[] = {
    {"ClearOfTheBand",
     {"Sender.Parent.Clear;", "Sender.Parent.Clear();", "Sender.Parent.Clear", "Sender.Parent.Clear();"},
     "MasterData1.Clear"},
    {"ClearOfThePage",
     {"Sender.Page.Clear;", "Sender.Page.Clear();", "Sender.Page.Clear", "Sender.Page.Clear();"},
     "Page1.Clear"},
    {"ClearOfTheStoredPage",
     {"PreviewPages.Page[0].Clear;", "PreviewPages.Page[0].Clear();", "PreviewPages.Page[0].Clear",
      "PreviewPages.Page[0].Clear();"},
     "Page1.Clear"},
    {"ShowReport",
     {"Report.ShowReport;", "Report.ShowReport();", "Report.ShowReport", "Report.ShowReport();"},
     "Report.ShowReport"},
};

// A handler Ev(Sender, A1 .. A<Params>) with Body, and an empty main block.
std::string HandlerScript(Language L, int Params, const std::string& Body) {
    std::string names;
    for (int i = 1; i <= Params; ++i)
        names += (L == Pascal && i == 1 ? "; A" : ", A") + std::to_string(i);
    switch (L) {
    case Pascal:
        return "procedure Ev(Sender: TdudComponent" + (Params ? names + ": Variant" : "") +
               ");\r\nbegin\r\n  " + Body + "\r\nend;\r\nbegin\r\nend.";
    case Cpp: {
        std::string typed;
        for (int i = 1; i <= Params; ++i)
            typed += ", Variant A" + std::to_string(i);
        return "void Ev(TdudComponent Sender" + typed + ") {\r\n  " + Body + "\r\n}\r\n{\r\n}";
    }
    case Basic:
        return "Sub Ev(Sender" + names + ")\r\n" + Body + "\r\nEnd Sub\r\n";
    case JScript:
        return "function Ev(Sender" + names + ") {\r\n  " + Body + "\r\n}\r\n";
    }
    return {};
}

// The first row's description on the first prepared page.
TdudCustomMemoView* FirstRow(TdudReportPage& Page) {
    for (TdudComponent* c : Page.AllObjects())
        if (auto* m = dynamic_cast<TdudCustomMemoView*>(c); m && m->Text() == "Produto numero 1") return m;
    return nullptr;
}

struct PreviewRow {
    const Action* Do;
    const PreviewHandler* In;
    Language Lang;
};

void PrintTo(const PreviewRow& R, std::ostream* os) {
    *os << R.Do->Name << " in " << R.In->Name << " in " << kLanguages[R.Lang];
}

std::vector<PreviewRow> PreviewRows() {
    std::vector<PreviewRow> rows;
    for (const Action& a : kPreviewActions)
        for (const PreviewHandler& h : kPreviewHandlers)
            for (Language l : {Pascal, Cpp, Basic, JScript})
                rows.push_back({&a, &h, l});
    return rows;
}

class RefusedInPreviewHandlers : public ::testing::TestWithParam<PreviewRow> {};

TEST_P(RefusedInPreviewHandlers, ThePageAndTheObjectStay) {
    gui::EnsureGuiApplication();
    const PreviewRow& row = GetParam();
    ListReport list(4);
    InEveryLanguage(list);
    TdudReport& r = *list.Report;
    auto* memo = dynamic_cast<TdudMemoView*>(r.FindObject("Descricao"));
    ASSERT_NE(memo, nullptr);
    const std::string h = row.In->Name;
    (h == "OnPreviewClick"      ? memo->OnPreviewClick
     : h == "OnPreviewDblClick" ? memo->OnPreviewDblClick
     : h == "OnMouseEnter"      ? memo->OnMouseEnter
                                : memo->OnMouseUp) = "Ev";
    r.SetScriptLanguage(kLanguages[row.Lang]);
    r.ScriptText().SetText(HandlerScript(row.Lang, row.In->Params, row.Do->Code[row.Lang]));
    ASSERT_TRUE(r.PrepareReport()) << r.Errors().Text();
    const std::string before = Pages(r);

    TdudPreviewPages& store = list.Store();
    TdudReportPage* page = store.GetPage(0);
    ASSERT_NE(page, nullptr);
    TdudCustomMemoView* target = FirstRow(*page);
    ASSERT_NE(target, nullptr);
    TdudPreviewIntEventParams params;
    params.MouseEventType = row.In->Type;
    const int x = static_cast<int>(page->LeftMargin * fr01cm + target->AbsLeft() + 2);
    const int y = static_cast<int>(page->TopMargin * fr01cm + target->AbsTop() + 2);
    store.ObjectOver(0, x, y, mbLeft, 0, 1, 0, 0, params);

    EXPECT_EQ(r.Errors().Text(),
              std::string(row.Do->Refused) + " is not allowed while the report is being prepared\r\n");
    EXPECT_EQ(Pages(r), before);
    EXPECT_FALSE(r.TimerEnabled()) << "nothing waits to prepare the report again";
    // The preview goes on with the next event on the same object.
    TdudPreviewIntEventParams move;
    move.MouseEventType = meMouseMove;
    store.ObjectOver(0, x, y, mbLeft, 0, 1, 0, 0, move);
}

std::string PreviewRowName(const ::testing::TestParamInfo<PreviewRow>& Info) {
    static const char* const names[] = {"Pascal", "Cpp", "Basic", "JScript"};
    return std::string(Info.param.Do->Name) + "_" + Info.param.In->Name + "_" + names[Info.param.Lang];
}

INSTANTIATE_TEST_SUITE_P(Actions, RefusedInPreviewHandlers, ::testing::ValuesIn(PreviewRows()),
                         PreviewRowName);

// ---- A data set the script made with no owner and handed to the band is
// no object of the report, yet the engine reads it while the band prints:
// a Free of it from the band's own event waits for the run's end.
TEST(RefusedWhilePreparing, ADataSetFreedInABandEventGoesOnceTheRunIsOver) {
    gui::EnsureGuiApplication();
    static const char* const scripts[] = {
        "var DS: TdudUserDataSet;\r\nprocedure Ev(Sender: TdudComponent);\r\nbegin\r\n  DS.Free;\r\nend;\r\n"
        "begin\r\n  DS := TdudUserDataSet.Create(nil);\r\n  DS.RangeEnd := reCount;\r\n"
        "  DS.RangeEndCount := 1;\r\n  MasterData1.DataSet := DS;\r\nend.",
        "TdudUserDataSet DS;\r\nvoid Ev(TdudComponent Sender) {\r\n  DS.Free();\r\n}\r\n{\r\n"
        "  DS = new TdudUserDataSet(nil);\r\n  DS.RangeEnd = reCount;\r\n  DS.RangeEndCount = 1;\r\n"
        "  MasterData1.DataSet = DS;\r\n}",
        "Dim DS\r\nSub Ev(Sender)\r\nDS.Free\r\nEnd Sub\r\nSet DS = New TdudUserDataSet(nil)\r\n"
        "DS.RangeEnd = reCount\r\nDS.RangeEndCount = 1\r\nMasterData1.DataSet = DS\r\n",
        "var DS;\r\nfunction Ev(Sender) {\r\n  DS.Free();\r\n}\r\nDS = new TdudUserDataSet(nil);\r\n"
        "DS.RangeEnd = reCount;\r\nDS.RangeEndCount = 1;\r\nMasterData1.DataSet = DS;\r\n",
    };
    for (Language l : {Pascal, Cpp, Basic, JScript}) {
        SCOPED_TRACE(kLanguages[l]);
        ListReport list(4);
        InEveryLanguage(list);
        TdudReport& r = *list.Report;
        r.SetScriptLanguage(kLanguages[l]);
        r.ScriptText().SetText(scripts[l]);
        list.Data->OnAfterPrint = "Ev";
        EXPECT_FALSE(r.PrepareReport());
        EXPECT_EQ(r.Errors().Text(),
                  "TdudUserDataSet.Free is not allowed while the report is being prepared\r\n");
        EXPECT_EQ(list.Data->DataSet(), nullptr) << "freed at the run's end";
    }
}

// A view the main block makes and a band event frees goes at the run's end:
// the next run makes it again under the same name.
TEST(RefusedWhilePreparing, AFreeRefusedInARunLeavesNothingForTheNextRun) {
    gui::EnsureGuiApplication();
    ListReport list(1);
    TdudReport& r = *list.Report;
    r.ScriptText().SetText(
        "var M: TdudMemoView;\r\nprocedure Ev(Sender: TdudComponent);\r\nbegin\r\n"
        "  M.Free;\r\nend;\r\nbegin\r\n  M := TdudMemoView.Create(MasterData1);\r\n"
        "  M.Name := 'Made';\r\n  M.SetBounds(400, 0, 60, 18);\r\n  M.Text := 'made';\r\nend.");
    list.Data->OnAfterPrint = "Ev";
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_FALSE(r.PrepareReport());
        EXPECT_EQ(r.Errors().Text(), "Made.Free is not allowed while the report is being prepared\r\n");
        EXPECT_NE(Pages(r).find("[made]"), std::string::npos) << Pages(r);
        EXPECT_EQ(r.FindObject("Made"), nullptr);
    }
}

} // namespace
