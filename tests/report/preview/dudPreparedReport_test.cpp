// A prepared report run by the engine, saved and loaded into a fresh
// report: deferred values (page counts, group totals printed in the group
// header) come back as the texts the run computed, and values whose moment
// never came are named among the run's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "data/storage/MemDSTestSupport.h"
#include "framework/Streams.h"
#include "gui/RecordingCanvas.h"
#include "platform/ScopeExit.h"
#include "report/dudClass.h"
#include "report/dudDBSet.h"
#include "report/dudEngine.h"
#include "report/dudIOTransports.h"
#include "report/dudPlugins.h"
#include "report/dudUtils.h"
#include "report/preview/dudPreviewPages.h"
#include "support/TestSupport.h"

using namespace memdstest;

namespace {

// Builds a small grouped report over an in-memory data set, runs it, and compares what the
// prepared pages draw, store, outline and export with texts worked out by hand. The fixture lays
// out a group header, data band, group footer and page footer. Tests may add memos or change
// settings, append data with Rows, and then call PrepareReport, whose pages are read through
// PreviewPages. Helpers turn drawn pages and outlines into plain strings, so a run, a loaded copy
// and an exported file can be compared directly. Rows has to come before the run, and the data
// stays in Query between runs of one test.
struct SavedRun : ::testing::Test {
    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    std::unique_ptr<TMemDataSet> Query;
    TdudReport* Report = nullptr;
    TdudReportPage* Page = nullptr;
    TdudDBDataset* Adapter = nullptr;

    void SetUp() override {
        // The engine and preview-page factories are registered before the report is created, and
        // TearDown clears both so that they do not outlast the test.
        dudRegisterEngine();
        dudRegisterPreviewPages();
        Query = MakeDataSet({{"grupo", dtString, 10}, {"descricao", dtString, 40}, {"valortotal", dtFloat}});
        Query->SetName("qryItens");
        Query->Open();
        Report = new TdudReport(Module.get());
        Report->SetName("rptItens");
        // Silent mode keeps errors in Report->Errors(), where the tests read them. The
        // failing-export test switches to message boxes on purpose.
        Report->EngineOptions().NewSilentMode = simSilent;
        Adapter = new TdudDBDataset(Module.get());
        Adapter->SetName("dudItens");
        Adapter->SetUserName("DS");
        Adapter->SetDataSet(Query.get());
        Report->DataSets().Add(Adapter);
        Page = new TdudReportPage(Report);
        Page->SetName("Page1");
        Page->SetSizeAndDimensions(256, 72, 60);
        Page->LeftMargin = Page->RightMargin = Page->TopMargin = Page->BottomMargin = 0;
        auto* header = Band<TdudGroupHeader>("GroupHeader1", 20, 18);
        // A new group starts when this value changes between consecutive rows, so the order of the
        // rows decides the groups.
        header->Condition = "DS.\"grupo\"";
        Memo(header, "Grupo", "[DS.\"grupo\"]", 0, 0, 100, 18);
        // The group's total, known only when the group ends.
        Memo(header, "Antes", "total [SUM(<DS.\"valortotal\">)]", 100, 0, 150, 18)->Processing().ProcessAt =
            paGroupFinished;
        auto* data = Band<TdudMasterData>("MasterData1", 40, 18);
        // Binding the band to the adapter makes it print once per row of Query.
        data->SetDataSet(Adapter);
        Memo(data, "Descricao", "[DS.\"descricao\"]", 0, 0, 200, 18);
        // The footer's own total is the aggregate the header's deferred
        // value reads when the group ends.
        Memo(Band<TdudGroupFooter>("GroupFooter1", 60, 18), "Soma", "[SUM(<DS.\"valortotal\">)]", 0, 0, 100,
             18);
        auto* footer = Band<TdudPageFooter>("PageFooter1", 120, 18);
        // The total page count is not known while page 1 is being built, so this text too can only
        // be completed at the end of the run.
        Memo(footer, "Pagina", "[Page#] of [TotalPages#]", 0, 0, 200, 18);
    }
    void TearDown() override {
        // Destroys the report and the adapter, which Module owns, while Query is still alive.
        // Query is declared after Module, so left to the members' own destruction it would go
        // first and the adapter would be left holding a dead pointer.
        Module.reset();
        dudSetEngineFactory(nullptr);
        dudSetPreviewPagesFactory(nullptr);
    }

    // Creates a band owned by Page and as wide as it, so the page must exist and have its size
    // first. The returned pointer is borrowed: a run reloads the template, and bands have to be
    // looked up again by name afterwards.
    template <class T> T* Band(const std::string& Name, double Top, double Height) {
        auto* b = new T(Page);
        b->SetName(Name);
        b->SetBounds(0, Top, Page->Width(), Height);
        return b;
    }
    // Returns the new memo so that callers can chain settings such as ProcessAt onto it. The font
    // is fixed to keep the texts' layout the same for all of the memos made here.
    TdudMemoView* Memo(TdudComponent* Parent, const std::string& Name, const std::string& Text, double Left,
                       double Top, double Width, double Height) {
        auto* m = new TdudMemoView(Parent);
        m->SetName(Name);
        m->SetBounds(Left, Top, Width, Height);
        m->Font().SetName("Arial");
        m->Font().SetSize(10);
        m->SetText(Text);
        return m;
    }
    // Appends to Query without clearing it, so a second call in one test adds to the earlier rows.
    // Item numbers run across groups but restart at 1 with each call: {A, 1}, {B, 2} gives "item
    // 1" in A and "item 2" in B. Nothing is sorted, so rows of one group must be passed together.
    void Rows(const std::vector<std::pair<std::string, double>>& Rows) {
        int n = 0;
        for (const auto& [group, value] : Rows)
            AddRow(*Query, {Variant(group), Variant("item " + std::to_string(++n)), value});
        // Rewinds to the first row after the appends.
        Query->First();
    }

    // Replays one page, by zero-based index, onto a recording canvas at scale 1 without offset,
    // and returns the drawn texts in drawing order.
    static std::vector<std::string> Drawn(TdudPreviewPages& Store, int Index) {
        TRecordingCanvas canvas;
        Store.DrawPage(Index, canvas, 1, 1, 0, 0);
        std::vector<std::string> out;
        for (const std::string& call : canvas.CallsOf("TextOut")) {
            const size_t q = call.find('"');
            // Takes what lies between the first quote and the closing one, which must be the last
            // character of the call. For a call recorded as x "A", q is 2 and the size 5, so one
            // character is taken from position 3.
            out.push_back(call.substr(q + 1, call.size() - q - 2));
        }
        return out;
    }
    // The result has one list per page, so comparing two results also checks the page count and
    // the order of the texts.
    static std::vector<std::vector<std::string>> AllDrawn(TdudPreviewPages& Store) {
        std::vector<std::vector<std::string>> pages;
        for (int i = 0; i < Store.Count(); ++i)
            pages.push_back(Drawn(Store, i));
        return pages;
    }
};

// Matches a whole text, not a part of one: "total 45" is not found by searching for "45".
bool Has(const std::vector<std::string>& Texts, const std::string& Text) {
    return std::find(Texts.begin(), Texts.end(), Text) != Texts.end();
}

} // namespace

TEST_F(SavedRun, DeferredTotalsAndPageCountsSurviveSavingAndLoading) {
    // Group A spills over to the second page; its header on page 1 must
    // still show the total of all its rows.
    std::vector<std::pair<std::string, double>> rows;
    // The values 1 to 9 add up to 45. With the header and footer that makes eleven bands 18 high,
    // as many as page 1 takes above its page footer, so group B's header and its total of 120 are
    // expected on page 2.
    for (int i = 1; i <= 9; ++i)
        rows.push_back({"A", i});
    rows.push_back({"B", 100});
    rows.push_back({"B", 20});
    Rows(rows);
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors().Text();
    auto& store = *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages());
    ASSERT_EQ(store.Count(), 2);
    // Kept as plain strings, to be compared later with what the loaded copy draws.
    const auto before = AllDrawn(store);
    EXPECT_TRUE(Has(before[0], "total 45"));
    EXPECT_TRUE(Has(before[0], "1 of 2"));
    EXPECT_TRUE(Has(before[1], "total 120"));
    EXPECT_TRUE(Has(before[1], "2 of 2"));

    TMemoryStream saved;
    store.SaveToStream(saved);
    // Writing leaves the position at the end of the stream, so it must go back to 0 before
    // reading. The same is needed again before LoadFromStream, because ReadRemaining has consumed
    // the stream.
    saved.SetPosition(0);
    const std::string text = saved.ReadRemaining();
    // A deferred memo is stored under its name with one entry per printed header, in print order:
    // group A's total, then group B's.
    EXPECT_NE(text.find("<postprocessing><Antes><i cnt=\"total 45\"/><i cnt=\"total 120\"/></Antes>"),
              std::string::npos);

    // A fresh report that never ran: everything comes from the file.
    TComponent module(nullptr);
    auto* fresh = new TdudReport(&module);
    auto& loaded = *dynamic_cast<TdudPreviewPages*>(fresh->PreviewPages());
    saved.SetPosition(0);
    loaded.LoadFromStream(saved);
    ASSERT_EQ(loaded.Count(), 2);
    // The fresh report has no bands, data set or script, so equal texts can only come from the
    // stream.
    EXPECT_EQ(AllDrawn(loaded), before);
    // Saving the loaded report again keeps the values.
    TMemoryStream again;
    // Checks that loading keeps the deferred values as data that can be written again, and not
    // merely as texts ready to be drawn.
    loaded.SaveToStream(again);
    again.SetPosition(0);
    EXPECT_NE(again.ReadRemaining().find("<i cnt=\"total 45\"/>"), std::string::npos);
}

TEST_F(SavedRun, ReportAndColumnTotalsAreComputedAtTheirEndWithOrWithoutTheirBands) {
    // A report total printed in a summary band.
    Memo(Band<TdudReportSummary>("ReportSummary1", 100, 18), "Geral",
         "geral [SUM(<DS.\"valortotal\">, MasterData1)]", 0, 0, 200, 18)
        ->Processing()
        .ProcessAt = paReportFinished;
    // A column total on a page without a column footer.
    auto* header = dynamic_cast<TdudBand*>(Report->FindObject("GroupHeader1"));
    // The same SUM as in the memo Antes, but computed when the column ends. The page has no column
    // footer band whose printing could mark that moment.
    Memo(header, "Coluna", "coluna [SUM(<DS.\"valortotal\">)]", 0, 0, 100, 18)->Processing().ProcessAt =
        paColumnFinished;
    // With one group, one column and one page, the group, column and report totals must all be 1 +
    // 2 + 30 = 33. The prefixes in the texts tell which of the three is missing.
    Rows({{"A", 1}, {"A", 2}, {"A", 30}});
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors().Text();
    auto& store = *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages());
    ASSERT_EQ(store.Count(), 1);
    const std::vector<std::string> drawn = Drawn(store, 0);
    for (const char* text : {"geral 33", "coluna 33", "total 33"})
        EXPECT_TRUE(Has(drawn, text)) << text;
}

TEST_F(SavedRun, AValueWhoseMomentNeverComesIsAnError) {
    // A value the script was to compute and never did.
    auto* header = dynamic_cast<TdudBand*>(Report->FindObject("GroupHeader1"));
    // No band end triggers paCustom; something has to ask for the value explicitly, and nothing in
    // this test does.
    Memo(header, "Manual", "[SUM(<DS.\"valortotal\">)]", 0, 0, 10, 18)->Processing().ProcessAt = paCustom;
    Rows({{"A", 1}});
    // An unresolved deferred value makes the whole run return false, and the error names the memo
    // so that it can be found in the template.
    EXPECT_FALSE(Report->PrepareReport());
    EXPECT_NE(Report->Errors().Text().find("The deferred value of Manual was never computed"),
              std::string::npos)
        << Report->Errors().Text();
}

namespace {

// The outline of a store as "text(children...)" entries, with the page of
// each entry when asked.
std::string Tree(TdudCustomOutline& Outline, bool Pages) {
    std::string out;
    for (int i = 0; i < Outline.GetCount(); ++i) {
        std::string text;
        int page = -1, top = -1;
        Outline.GetItem(i, text, page, top);
        if (!out.empty()) out += ",";
        out += text;
        if (Pages) out += "@" + std::to_string(page);
        // GetCount counts the entries of the current level, so the walk has to go down before it
        // can tell whether entry i has children. The LevelUp below pairs with this even for a
        // leaf; without it the loop would go on at the wrong level.
        Outline.LevelDown(i);
        if (Outline.GetCount() > 0) out += "(" + Tree(Outline, Pages) + ")";
        Outline.LevelUp();
    }
    return out;
}

} // namespace

TEST_F(SavedRun, TheOutlineFollowsTheBandsWhetherTheEngineOrAScriptBuildsIt) {
    // Group A takes eight bands (header, six rows, footer). Group B's header and its first two
    // rows bring page 1 to eleven, so items 9 and 10 move to page 2, which the outline calls page
    // 1.
    Rows({{"A", 1},
          {"A", 2},
          {"A", 3},
          {"A", 4},
          {"A", 5},
          {"A", 6},
          {"B", 7},
          {"B", 8},
          {"B", 9},
          {"B", 10}});
    auto* header = dynamic_cast<TdudBand*>(Report->FindObject("GroupHeader1"));
    auto* data = dynamic_cast<TdudBand*>(Report->FindObject("MasterData1"));
    // This reference is used across both runs below, unlike the band pointers, which are fetched
    // again after the first run.
    auto& store = *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages());
    // The last two rows go to the second page.
    const std::string expected = "A@0(item 1@0,item 2@0,item 3@0,item 4@0,item 5@0,item 6@0),B@0(item "
                                 "7@0,item 8@0,item 9@1,item 10@1)";

    // Outline texts are expressions evaluated for each printed band, not literal captions.
    header->OutlineText = "<DS.\"grupo\">";
    data->OutlineText = "<DS.\"descricao\">";
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors().Text();
    ASSERT_EQ(store.Count(), 2);
    // The outline keeps a current level, so the walk is started explicitly from the root.
    store.OutlineTree().LevelRoot();
    EXPECT_EQ(Tree(store.OutlineTree(), true), expected);
    // An entry points at the top of its band on its page.
    std::string text;
    int page = -1, top = -1;
    store.OutlineTree().LevelRoot();
    // Goes into group A, where index 1 is the second row.
    store.OutlineTree().LevelDown(0);
    store.OutlineTree().GetItem(1, text, page, top);
    EXPECT_EQ(text, "item 2");
    // Item 2 lies below the group header and item 1, each 18 high, so its top is 36.
    EXPECT_EQ(top, 18 + 18);

    // The same tree from a script, band by band (the run reloaded the
    // template: its objects are new).
    header = dynamic_cast<TdudBand*>(Report->FindObject("GroupHeader1"));
    data = dynamic_cast<TdudBand*>(Report->FindObject("MasterData1"));
    // With the outline texts left in place the engine would add its own entries next to those of
    // the script.
    header->OutlineText.clear();
    data->OutlineText.clear();
    // AddItem leaves the outline inside the entry it added. GroupStart relies on this so that rows
    // become children of the group, Row goes back up so that the next row is a sibling, and
    // GroupEnd goes up to the root for the next group. A missing LevelUp would nest the following
    // entries too deeply.
    Report->ScriptText().SetText(
        "procedure GroupStart(Sender: TdudComponent);\r\nbegin\r\n  "
        "Outline.AddItem(<DS.\"grupo\">);\r\nend;\r\n"
        "procedure Row(Sender: TdudComponent);\r\nbegin\r\n  Outline.AddItem(<DS.\"descricao\">);\r\n"
        "  Outline.LevelUp;\r\nend;\r\n"
        "procedure GroupEnd(Sender: TdudComponent);\r\nbegin\r\n  Outline.LevelUp;\r\nend;\r\n"
        "begin\r\nend.");
    // Handlers are bound by procedure name, so these strings must match the names in the script
    // text above.
    header->OnAfterPrint = "GroupStart";
    data->OnAfterPrint = "Row";
    dynamic_cast<TdudBand*>(Report->FindObject("GroupFooter1"))->OnAfterPrint = "GroupEnd";
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors().Text();
    store.OutlineTree().LevelRoot();
    EXPECT_EQ(Tree(store.OutlineTree(), true), expected);

    // The outline is saved with the prepared report.
    TMemoryStream saved;
    store.SaveToStream(saved);
    TComponent module(nullptr);
    auto* fresh = new TdudReport(&module);
    auto& loaded = *dynamic_cast<TdudPreviewPages*>(fresh->PreviewPages());
    saved.SetPosition(0);
    loaded.LoadFromStream(saved);
    loaded.OutlineTree().LevelRoot();
    EXPECT_EQ(Tree(loaded.OutlineTree(), true), expected);
}

TEST_F(SavedRun, ARunFillsTheCurrentPreparedReportAndLeavesTheMainOneAlone) {
    Rows({{"A", 1}, {"A", 2}});
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors().Text();
    // Before any other store is added, the main prepared report is also the current one.
    TdudCustomPreviewPages* main = Report->MainPreviewPages();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Report->PreviewPages(), main);
    EXPECT_EQ(main->Count(), 1);

    // A detail report opened from the main one becomes current: the engine
    // and the next run write there.
    auto* list = dynamic_cast<TdudPreviewPagesList*>(Report->PreviewPagesList());
    ASSERT_NE(list, nullptr);
    // Adds a store and makes it current in one step. The engine must follow, since it would
    // otherwise go on writing to the main store.
    TdudCustomPreviewPages* detail = list->AddAsCurrent();
    EXPECT_EQ(Report->PreviewPages(), detail);
    EXPECT_EQ(Report->Engine()->PreviewPages(), detail);
    Rows({{"B", 3}});
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors().Text();
    EXPECT_EQ(detail->Count(), 1);
    // The data set now holds a group B as well; only the detail shows it.
    EXPECT_TRUE(Has(Drawn(*dynamic_cast<TdudPreviewPages*>(detail), 0), "B"));
    EXPECT_FALSE(Has(Drawn(*dynamic_cast<TdudPreviewPages*>(main), 0), "B"));

    // Main and current are separate settings: this call moves the current store and the engine's
    // with it, while SetMainPreviewPages below changes the main one and leaves the current one as
    // it was.
    Report->SetPreviewPages(main);
    EXPECT_EQ(Report->PreviewPages(), main);
    EXPECT_EQ(Report->Engine()->PreviewPages(), main);
    Report->SetMainPreviewPages(detail);
    EXPECT_EQ(Report->MainPreviewPages(), detail);
    EXPECT_EQ(Report->PreviewPages(), main);
}

TEST_F(SavedRun, DeletingAnotherPreparedReportKeepsTheCurrentOneBound) {
    auto* list = dynamic_cast<TdudPreviewPagesList*>(Report->PreviewPagesList());
    ASSERT_NE(list, nullptr);
    TdudCustomPreviewPages* main = Report->MainPreviewPages();
    // Add, unlike AddAsCurrent, does not change which store is current.
    TdudCustomPreviewPages* first = list->Add();
    TdudCustomPreviewPages* second = list->Add();
    // The main store is current: a store after it goes.
    list->Delete(second);
    EXPECT_EQ(Report->PreviewPages(), main);
    Rows({{"A", 1}});
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors().Text();
    EXPECT_EQ(Report->Engine()->PreviewPages(), main);
    EXPECT_EQ(main->Count(), 1);
    EXPECT_EQ(first->Count(), 0);
    // A detail store in the middle is current: the store before it goes.
    TdudCustomPreviewPages* last = list->Add();
    list->SetCurrent(first);
    // The list is main, first, last, with first current at index 1. Deleting main moves first to
    // index 0, so a current position kept as a bare index would now mean last. The checks below
    // require that first stays current, becomes the main store and receives the run, while last
    // stays empty.
    list->Delete(main);
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(Report->PreviewPages(), first);
    EXPECT_EQ(Report->MainPreviewPages(), first);
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors().Text();
    EXPECT_EQ(Report->Engine()->PreviewPages(), first);
    EXPECT_EQ(first->Count(), 1);
    EXPECT_EQ(last->Count(), 0);
}

namespace {

// Notes what the prepared pages ask of an export filter.
class RecordingExport : public TdudCustomExportFilter {
public:
    RecordingExport() : TdudCustomExportFilter(nullptr, false) { ShowDialog = false; }
    std::vector<std::string> Calls;
    bool Start() override {
        Calls.push_back("start");
        return true;
    }
    void StartPage(TdudReportPage*, int Index) override { Calls.push_back("page " + std::to_string(Index)); }
    void ExportObject(TdudComponent* Obj) override {
        if (auto* m = dynamic_cast<TdudMemoView*>(Obj); m && m->Name() == "Pagina")
            Calls.push_back(m->Text());
        // The template holds no picture, so a picture arriving here is one the page supplies
        // itself as its background.
        if (dynamic_cast<TdudPictureView*>(Obj)) Calls.push_back("background");
    }
    void FinishPage(TdudReportPage*, int) override { Calls.push_back("end page"); }
    void Finish() override { Calls.push_back("finish"); }
};

} // namespace

TEST_F(SavedRun, ExportFiltersAndTransportsReceiveThePreparedReport) {
    std::vector<std::pair<std::string, double>> rows;
    // The header and ten rows fill page 1; rows 11 and 12 and the group footer go to page 2.
    for (int i = 1; i <= 12; ++i)
        rows.push_back({"A", i});
    Rows(rows);
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors().Text();
    auto& store = *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages());
    ASSERT_EQ(store.Count(), 2);

    RecordingExport all;
    ASSERT_TRUE(Report->Export(&all));
    // The background comes before the page's memos, and the page macros arrive already resolved to
    // text.
    EXPECT_EQ(all.Calls, (std::vector<std::string>{"start", "page 0", "background", "1 of 2", "end page",
                                                   "page 1", "background", "2 of 2", "end page", "finish"}));
    RecordingExport second;
    // PageNumbers counts from 1 while StartPage receives a zero-based index, so "2" is reported as
    // "page 1". The six calls are start, page, background, footer text, end page and finish.
    second.PageNumbers = "2";
    ASSERT_TRUE(store.Export(&second));
    EXPECT_EQ(second.Calls.size(), 6u);
    EXPECT_EQ(second.Calls[1], "page 1");

    // Saved through a file transport, loaded back from the file.
    testsupport::TempDir dir;
    TdudIOTransportFile file(nullptr, false);
    file.BasePath = dir.Path();
    EXPECT_TRUE(store.SaveToFilter(&file, dir.File("ticket.dup3")));
    // After the save the transport holds no entries under its root.
    EXPECT_EQ(file.Root()->Count(), 0);
    TComponent module(nullptr);
    auto* fresh = new TdudReport(&module);
    auto& loaded = *dynamic_cast<TdudPreviewPages*>(fresh->PreviewPages());
    EXPECT_TRUE(loaded.LoadFromFile(dir.File("ticket.dup3")));
    EXPECT_EQ(loaded.Count(), 2);
}

namespace {

// A filter that writes one line per exported memo ("page: text") into the
// file its transport hands it, and can fail or cancel on a given memo.
class LinesExport : public TdudCustomExportFilter {
public:
    LinesExport() : TdudCustomExportFilter(nullptr, false) {
        ShowDialog = false;
        ShowProgress = false;
    }
    std::string FailOn, CancelOn;
    std::string OpenedName;
    bool Finished = false;
    bool Start() override {
        OpenedName = FileName();
        // IOTransport must be set by the time Start runs. A test may leave it null, in which case
        // the export supplies one for the duration of the call. A null stream makes Start refuse
        // the export.
        FOut = IOTransport->GetStream(FileName());
        return FOut != nullptr;
    }
    // Shifted by one so that the lines show page numbers counted from 1.
    void StartPage(TdudReportPage*, int Index) override { FPage = Index + 1; }
    void ExportObject(TdudComponent* Obj) override {
        auto* m = dynamic_cast<TdudMemoView*>(Obj);
        if (!m) return;
        if (m->Name() == FailOn) throw Exception("the disk is full");
        // Sets the flag without returning, so the memo that cancels is still written and the
        // export stops after it.
        if (m->Name() == CancelOn) Report->SetTerminated(true);
        FOut->WriteString(std::to_string(FPage) + ": " + m->Text() + "\n");
    }
    void Finish() override {
        Finished = true;
        // The stream belongs to the transport, so it is released there and not deleted here; this
        // is what completes the file on disk.
        IOTransport->FreeStream(FOut);
        FOut = nullptr;
    }

private:
    TStream* FOut = nullptr;
    int FPage = 0;
};

} // namespace

TEST_F(SavedRun, AnExportWritesThroughItsTransportWithThePagesMacrosResolved) {
    std::vector<std::pair<std::string, double>> rows;
    for (int i = 1; i <= 12; ++i)
        rows.push_back({"A", i});
    Rows(rows);
    // Kept out of exports.
    dynamic_cast<TdudView*>(Report->FindObject("Grupo"))->SetVisibility(dudBit(vsPreview) | dudBit(vsPrint));
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors().Text();
    auto& store = *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages());
    ASSERT_EQ(store.Count(), 2);
    testsupport::TempDir dir;

    struct Case {
        const char* Name;
        bool DataOnly;
        bool OwnTransport;
        std::vector<std::string> Lines;
    };
    // The header's deferred total is 1 + ... + 12 = 78 and is expected on page 1, although the
    // group ends on page 2.
    std::vector<std::string> all{"1: total 78"}, data;
    for (int i = 1; i <= 12; ++i)
        data.push_back((i <= 10 ? "1: item " : "2: item ") + std::to_string(i));
    // Page 1 takes the first ten rows. Its footer and the whole of page 2 are then listed by hand,
    // because the page footer comes between items 10 and 11.
    all.insert(all.end(), data.begin(), data.begin() + 10);
    for (const char* line : {"1: 1 of 2", "2: item 11", "2: item 12", "2: 78", "2: 2 of 2"})
        all.push_back(line);
    const Case cases[] = {
        {"everything.txt", false, true, all},
        {"default.txt", false, false, all},
        {"data.txt", true, true, data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        LinesExport filter;
        // DataOnly leaves just the row memos: header, group footer and page footer lines
        // disappear.
        filter.DataOnly = c.DataOnly;
        TdudIOTransportFile transport(nullptr, false);
        if (c.OwnTransport) filter.IOTransport = &transport;
        filter.SetFileName(dir.File(c.Name));
        ASSERT_TRUE(store.Export(&filter)) << Report->Errors().Text();
        EXPECT_EQ(filter.OpenedName, dir.File(c.Name));
        EXPECT_TRUE(filter.Finished);
        // The transport let go of the file: it is complete on disk.
        EXPECT_EQ(filter.IOTransport, c.OwnTransport ? &transport : nullptr);
        std::vector<std::string> lines;
        std::stringstream text(framework::ReadFileBytes(dir.File(c.Name)));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        EXPECT_EQ(lines, c.Lines);
    }
}

TEST_F(SavedRun, AFailingExportIsReportedAndACancelledOneEndsQuietly) {
    Rows({{"A", 1}, {"A", 2}});
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors().Text();
    auto& store = *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages());
    testsupport::TempDir dir;
    std::vector<std::string> shown;
    // The handler collects message texts instead of showing them. It refers to the local list
    // shown, so the old handler is put back by ScopeExit even when an ASSERT leaves the test
    // early.
    auto old =
        dudSetMessageHandler([&](const std::string&, const std::string& Text) { shown.push_back(Text); });
    platform::ScopeExit restore([&] { dudSetMessageHandler(old); });
    Report->EngineOptions().NewSilentMode = simMessageBoxes;

    LinesExport failing;
    failing.SetFileName(dir.File("failing.txt"));
    failing.FailOn = "Descricao";
    EXPECT_FALSE(store.Export(&failing));
    EXPECT_TRUE(failing.Finished) << "the filter finishes also after an error";
    EXPECT_NE(Report->Errors().Text().find("the disk is full"), std::string::npos);
    ASSERT_EQ(shown.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // message begins with the heading.
    EXPECT_EQ(shown[0].rfind("The following error(s) have occured:\r\n", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find("the disk is full"), std::string::npos);

    // The errors of the failed export are removed so that they do not carry over into the
    // cancelled one.
    Report->Errors().Clear();
    LinesExport cancelled;
    cancelled.SetFileName(dir.File("cancelled.txt"));
    cancelled.CancelOn = "Descricao";
    // Cancelling counts as success: Export returns true, Finish still runs, and the number of
    // messages stays at one.
    EXPECT_TRUE(store.Export(&cancelled));
    EXPECT_TRUE(cancelled.Finished);
    EXPECT_EQ(shown.size(), 1u) << "no message for a cancelled export";
    // It stopped at the first row.
    EXPECT_EQ(framework::ReadFileBytes(dir.File("cancelled.txt")), "1: A\n1: total 3\n1: item 1\n");
}
