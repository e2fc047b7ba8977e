// The designer plug point: how a report and the preview open a designer a
// host registers, shown with a designer of the tests' own that notes what
// it found and closes itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "gui/Application.h"
#include "report/dudClass.h"
#include "report/dudDBSet.h"
#include "report/preview/dudDesigner.h"
#include "report/preview/dudPreviewForm.h"
#include "report/support/DotMatrixTicket.h"
#include "report/support/OrderTicket.h"
#include "script/sx_iinterpreter.h"
#include "support/NullDesigner.h"
#include "support/TestSupport.h"

namespace {

// What the designer saw when its report's start message arrived.
struct Seen {
    // Made and Freed count from the last Plug(), so equal values mean that no designer made since
    // then is still alive.
    int Made = 0;
    int Freed = 0;
    bool Modal = false;
    bool PreviewDesigner = false;
    // Starts true, so a test that expects false passes only if StartDesign() ran and read a
    // cleared flag.
    bool ReportModified = true;
    // Kept for comparing addresses only. It is not cleared when that report is destroyed, so don't
    // follow it after the designer has closed.
    TdudReport* Report = nullptr;
    std::vector<std::string> PageObjects; // the first page's direct children
    std::string PageClass;
    bool PageHasBands = false;
    int PageCount = 0;
    // What the report and its objects told the designer.
    int DataTreeUpdates = 0;
    int InspectorUpdates = 0;
};

// A designer as a host would plug it in. Once up it notes what it sees;
// as a page designer it changes the memo "Memo1" when ChangePage is set;
// then it closes, unless KeepOpen.
class RecordingDesigner : public testsupport::NullDesigner {
public:
    // Static because the tests read it after the designer is gone: a modal one is already freed
    // when the call that opened it returns.
    static inline Seen Last;
    static inline bool ChangePage = false;
    static inline bool KeepOpen = false;
    // Called from StartDesign() once Last is filled and before the designer closes. The tests'
    // lambdas capture their locals by reference, so it must not outlive the test that set it.
    static inline std::function<void(RecordingDesigner&)> WhileOpen;

    // Forgets what the last designer saw and registers this class.
    static void Plug() {
        Last = Seen{};
        ChangePage = false;
        KeepOpen = false;
        WhileOpen = nullptr;
        // The factory returns a unique_ptr to the base class, which hands the new designer over to
        // whoever called the hook. A null hook means that no designer is available.
        dudDesignerClass = [](TComponent* AOwner, TdudReport* AReport, bool APreviewDesigner) {
            return std::unique_ptr<TdudCustomDesigner>(
                std::make_unique<RecordingDesigner>(AOwner, AReport, APreviewDesigner));
        };
    }

    RecordingDesigner(TComponent* AOwner, TdudReport* AReport, bool APreviewDesigner)
        : NullDesigner(AOwner, AReport, APreviewDesigner) {
        // Only the count changes here. The rest of the record waits for StartDesign(), because the
        // window is not yet shown while it is being constructed.
        ++Last.Made;
        SetClientSize(200, 120);
    }
    ~RecordingDesigner() override { ++Last.Freed; }
    void UpdateDataTree() override { ++Last.DataTreeUpdates; }
    void UpdateInspector() override { ++Last.InspectorUpdates; }

    // Runs when the queued start message is delivered, not when the designer is created. After a
    // modeless open a test must therefore let events run, as with QTest::qWait(), before it reads
    // what is noted here.
    void StartDesign() override {
        // The report can be destroyed while the message is still queued. Leaving here also skips
        // the hook and the closing code, which rely on a report being there.
        if (!Report()) return;
        // Both conditions count: a window that is set application modal but not yet visible is
        // noted as not modal.
        Last.Modal = Widget()->isVisible() && Widget()->windowModality() == Qt::ApplicationModal;
        Last.PreviewDesigner = IsPreviewDesigner();
        Last.Report = Report();
        Last.ReportModified = Report()->Modified;
        Last.PageCount = Report()->PagesCount();
        Last.PageObjects.clear();
        if (Report()->PagesCount() > 0) {
            Last.PageClass = Report()->Pages(0)->ClassName();
            Last.PageHasBands = false;
            // Objects() holds direct children only, so a memo inside a band is not listed. Finding
            // a memo's name here therefore shows that it lies on the page itself.
            for (TdudComponent* c : Report()->Pages(0)->Objects().List()) {
                Last.PageObjects.push_back(c->Name());
                if (dynamic_cast<TdudBand*>(c)) Last.PageHasBands = true;
            }
        }
        if (WhileOpen) WhileOpen(*this);
        if (IsPreviewDesigner() && ChangePage)
            if (auto* memo = dynamic_cast<TdudMemoView*>(Report()->FindObject("Memo1"))) {
                // The new text and the modified mark go together: the preview test expects to find
                // this text in the prepared page after the designer has closed.
                memo->SetText("Edited in the designer");
                SetModified(true);
            }
        if (KeepOpen) return;
        // A modal designer ends through its modal result, which lets the call that is waiting on
        // it return. A modeless one has no such caller and closes itself.
        if (Widget()->windowModality() == Qt::ApplicationModal)
            SetModalResult(mrOk);
        else
            Close();
    }
};

// Registers the recording designer for one test and forgets it after.
struct DesignerPlug : ::testing::Test {
    // Outlives TearDown(), so the directory still exists until XDG_CONFIG_HOME has stopped
    // pointing to it.
    std::unique_ptr<testsupport::TempDir> Settings;

    void SetUp() override {
        gui::EnsureWidgetApplication();
        dudRegisterPreviewPages();
        Settings = std::make_unique<testsupport::TempDir>();
        // The last argument overwrites a value already set, so settings stored under this variable
        // go to the temporary directory and not to the user's own.
        setenv("XDG_CONFIG_HOME", Settings->Path().c_str(), 1);
        RecordingDesigner::Plug();
    }
    void TearDown() override {
        // Cleared before the rest, so nothing that runs while events are processed below can open
        // another designer. Tests that set KeepOpen may still have one open, and the next line
        // closes it.
        dudDesignerClass = nullptr;
        if (TdudCustomDesigner* open = dudOpenDesigner()) open->Close();
        gui::ProcessGuiEvents();
        dudOpenDesigner();
        // The stored lambda may refer to locals of the test body, which has already returned by
        // now.
        RecordingDesigner::WhileOpen = nullptr;
        unsetenv("XDG_CONFIG_HOME");
    }
};

// The texts of the memos of prepared page Index.
std::vector<std::string> MemoTexts(TdudPreviewPages& Store, int Index) {
    // AllObjects() also reaches memos nested in bands, which a prepared page normally has. The
    // texts keep its order, so two results can be compared element by element.
    std::vector<std::string> texts;
    for (TdudComponent* c : Store.GetPage(Index)->AllObjects())
        if (auto* m = dynamic_cast<TdudMemoView*>(c)) texts.push_back(m->Text());
    return texts;
}

} // namespace

TEST_F(DesignerPlug, WithoutADesignerClassNothingOpensAndTheReportStaysAsItWas) {
    // SetUp() has registered the recording class, so this test has to take it away again.
    dudDesignerClass = nullptr;
    TdudReport report(nullptr);
    // The modified flag and a variable tagged with the report itself are what opening a designer
    // would clear. Both must survive when no designer can open.
    report.Modified = true;
    report.Script().AddedBy = &report;
    report.Script().AddVariable("Mine", "Variant", Variant(1));
    TForm host(nullptr);
    auto* panel = new TPanel(&host);
    panel->SetParent(&host);
    report.DesignReport();
    report.DesignReportInPanel(panel);
    EXPECT_FALSE(report.DesignPreviewPage());
    EXPECT_EQ(RecordingDesigner::Last.Made, 0);
    EXPECT_TRUE(report.Modified);
    EXPECT_NE(report.Script().FindLocal("Mine"), nullptr);
    // A null panel raises an exception even though no class is registered; it is not quietly
    // ignored like the calls above.
    EXPECT_THROW(report.DesignReportInPanel(nullptr), Exception);
}

TEST_F(DesignerPlug, DesignReportReadiesTheReportAndShowsTheDesignerModally) {
    TdudReport report(nullptr);
    // Makes sure that Pages(0) exists, since the data set created next needs it as its owner.
    report.EnsureDataPage();
    auto* ds = new TdudDBDataset(report.Pages(0));
    ds->SetName("Orders");
    report.Modified = true;
    // What the last run added goes; what others added stays.
    report.Script().AddedBy = &report;
    report.Script().AddVariable("FromTheRun", "Variant", Variant(1));
    // Only the address matters: it is a tag that differs from the report's, so the second variable
    // does not count as added by the report's run.
    int other = 0;
    report.Script().AddedBy = &other;
    report.Script().AddVariable("FromElsewhere", "Variant", Variant(2));
    // A second call while the designer is open opens no second one.
    RecordingDesigner::WhileOpen = [&](RecordingDesigner& d) {
        // This runs inside the outer DesignReport(), while its designer is still open. If the
        // nested call opened another one, Made would go past 1 and the hook would be entered
        // again.
        EXPECT_EQ(dudOpenDesigner(), &d);
        report.DesignReport();
    };

    // Returns only after the modal designer has closed itself, so the record can be read straight
    // away without waiting for events.
    report.DesignReport();

    const Seen& s = RecordingDesigner::Last;
    EXPECT_EQ(s.Made, 1);
    EXPECT_EQ(s.Freed, 1) << "a modal designer is freed when it closes";
    EXPECT_TRUE(s.Modal);
    EXPECT_FALSE(s.PreviewDesigner);
    EXPECT_EQ(s.Report, &report);
    // The flag was set to true above. The designer read false, so it was cleared before the start
    // message arrived.
    EXPECT_FALSE(s.ReportModified);
    EXPECT_EQ(report.Script().FindLocal("FromTheRun"), nullptr);
    EXPECT_NE(report.Script().FindLocal("FromElsewhere"), nullptr);
    EXPECT_TRUE(ds->IsDesigning());
    EXPECT_EQ(dudOpenDesigner(), nullptr);
}

TEST_F(DesignerPlug, AModelessDesignerStaysOpenUntilClosedAndThenIsFreed) {
    TdudReport report(nullptr);
    RecordingDesigner::KeepOpen = true;
    // With false the call returns while the designer is still open, and KeepOpen stops
    // StartDesign() from closing it.
    report.DesignReport(false);
    TdudCustomDesigner* open = dudOpenDesigner();
    ASSERT_NE(open, nullptr);
    QTest::qWait(20);
    EXPECT_FALSE(RecordingDesigner::Last.Modal);
    EXPECT_TRUE(open->Showing());
    report.DesignReport(false);
    EXPECT_EQ(RecordingDesigner::Last.Made, 1) << "one designer at a time";
    open->Close();
    // No events run between Close() and this check, so a closed designer stops being the open one
    // at once.
    EXPECT_EQ(dudOpenDesigner(), nullptr);
    EXPECT_EQ(RecordingDesigner::Last.Freed, 1);
    // With the first designer gone a new one may be made, so Made goes from 1 to 2. TearDown()
    // closes this second one.
    report.DesignReport(false);
    EXPECT_EQ(RecordingDesigner::Last.Made, 2);
}

TEST_F(DesignerPlug, AReportFreedUnderAnOpenDesignerClosesIt) {
    auto report = std::make_unique<TdudReport>(nullptr);
    RecordingDesigner::KeepOpen = true;
    report->DesignReport(false);
    TdudCustomDesigner* open = dudOpenDesigner();
    ASSERT_NE(open, nullptr);
    // No events have run since the designer opened, so its start message is still waiting when the
    // report goes.
    report.reset();
    // The designer object still exists at this point and has only lost its report. It is freed by
    // the end of the wait below, so don't use this pointer after that.
    EXPECT_EQ(open->Report(), nullptr);
    // Its start message, still queued, finds no report and does nothing.
    QTest::qWait(20);
    EXPECT_EQ(dudOpenDesigner(), nullptr);
    EXPECT_EQ(RecordingDesigner::Last.Freed, 1);
}

TEST_F(DesignerPlug, TheOpenDesignerHearsOfDataSetsGoneAndFillsReplacedOnItsReportOnly) {
    auto report = std::make_unique<TdudReport>(nullptr);
    report->EnsureDataPage();
    // One data set in the report's list and bound as its own, one only in
    // the list, one the report does not know.
    auto* orders = new TdudUserDataSet(report->Pages(0));
    orders->SetName("Orders");
    orders->SetUserName("Orders");
    auto* items = new TdudUserDataSet(report->Pages(0));
    items->SetName("Items");
    items->SetUserName("Items");
    auto* unknown = new TdudUserDataSet(report->Pages(0));
    unknown->SetName("Unknown");
    report->DataSets().Add(orders);
    report->DataSets().Add(items);
    report->SetDataSet(orders);
    auto* page = new TdudReportPage(report.get());
    page->SetName("Page1");
    auto* band = new TdudMasterData(page);
    band->SetName("Data1");
    // Has no designer of its own. It shows that a change is announced by the report it belongs to
    // and not to whichever designer happens to be open.
    TdudReport other(nullptr);
    auto* otherPage = new TdudReportPage(&other);
    auto* otherBand = new TdudMasterData(otherPage);

    RecordingDesigner::KeepOpen = true;
    report->DesignReport(false);
    ASSERT_NE(dudOpenDesigner(), nullptr);
    const Seen& s = RecordingDesigner::Last;

    // Being owned by the report's data page is not enough to cause an update; the data set must
    // also be in DataSets().
    delete unknown;
    EXPECT_EQ(s.DataTreeUpdates, 0) << "a data set the report never listed";
    delete items;
    EXPECT_EQ(s.DataTreeUpdates, 1);
    EXPECT_EQ(report->DataSets().Count(), 1);
    // This one is both listed and bound, yet its end is told once: the count goes from 1 to 2, not
    // to 3. The binding is reset to null as well.
    delete orders;
    EXPECT_EQ(s.DataTreeUpdates, 2);
    EXPECT_EQ(report->DataSet(), nullptr);

    band->SetFillType(ftGradient);
    EXPECT_EQ(s.InspectorUpdates, 1);
    EXPECT_EQ(band->FillType(), ftGradient);
    band->SetFillType(ftGradient);
    EXPECT_EQ(s.InspectorUpdates, 1) << "the same fill type replaces nothing";
    band->SetFillType(ftBrush);
    EXPECT_EQ(s.InspectorUpdates, 2);
    otherBand->SetFillType(ftGlass);
    EXPECT_EQ(s.InspectorUpdates, 2) << "a report the designer is not open on";
    // A view's fill is shown by the inspector too.
    auto* memo = new TdudMemoView(band);
    memo->SetFillType(ftGlass);
    EXPECT_EQ(s.InspectorUpdates, 3);
    memo->SetFillType(ftGlass);
    EXPECT_EQ(s.InspectorUpdates, 3) << "the same fill type replaces nothing";

    // A report freed under its designer tells it nothing while its objects
    // go: the designer would look into a report half gone.
    auto* last = new TdudUserDataSet(report->Pages(0));
    last->SetName("Last");
    report->DataSets().Add(last);
    report.reset();
    EXPECT_EQ(s.DataTreeUpdates, 2);
}

TEST_F(DesignerPlug, InAPanelTheDesignerFillsItAndTakesTheFormAboveAsParentForm) {
    TdudReport report(nullptr);
    TForm host(nullptr);
    host.SetClientSize(400, 300);
    auto* outer = new TPanel(&host);
    outer->SetParent(&host);
    outer->SetAlign(alClient);
    // Nested in a second panel, so the form is two parents up and ParentForm cannot be found by
    // looking at the direct parent alone.
    auto* panel = new TPanel(&host);
    panel->SetParent(outer);
    panel->SetAlign(alClient);
    host.Show();
    RecordingDesigner::KeepOpen = true;
    report.DesignReportInPanel(panel);
    TdudCustomDesigner* open = dudOpenDesigner();
    ASSERT_NE(open, nullptr);
    QTest::qWait(20);
    EXPECT_EQ(open->ParentForm, &host);
    EXPECT_EQ(open->Parent(), panel);
    EXPECT_FALSE(open->Widget()->isWindow());
    EXPECT_EQ(open->Width(), panel->ClientRect().Right - panel->ClientRect().Left);
    // Hiding an embedded designer counts as closing it: it is no longer the open one, although
    // Close() was never called.
    open->SetVisible(false);
    EXPECT_EQ(dudOpenDesigner(), nullptr);
}

TEST_F(DesignerPlug, PreviewEditReplacesThePreparedPageOnlyWhenTheDesignerChangedIt) {
    reporttest::OrderTicket ticket;
    ASSERT_TRUE(ticket.Report->PrepareReport()) << ticket.Report->Errors().Text();
    TdudPreviewForm form(nullptr);
    form.Init(ticket.Report);
    form.Show();
    QTest::qWait(20);
    EXPECT_TRUE(form.DesignerB->Visible());
    TdudPreviewPages& store = ticket.Store();
    // A copy of the texts, so it stays usable after the prepared page has been replaced.
    const std::vector<std::string> before = MemoTexts(store, 0);
    ASSERT_FALSE(before.empty());

    // The order matters. The unchanged round must come first, because after the edit the page no
    // longer matches the texts saved above.
    for (bool change : {false, true}) {
        RecordingDesigner::ChangePage = change;
        QTest::mouseClick(form.DesignerB->Widget(), Qt::LeftButton);
        const Seen& s = RecordingDesigner::Last;
        EXPECT_TRUE(s.Modal);
        EXPECT_TRUE(s.PreviewDesigner);
        // Counts run on across both rounds, 1 and 1 after the first, 2 and 2 after the second, so
        // they are compared with each other and not with 1.
        EXPECT_EQ(s.Freed, s.Made);
        // The designer got one page and the band objects lay on it directly.
        EXPECT_EQ(s.PageCount, 1);
        EXPECT_EQ(s.PageClass, "TdudReportPage");
        EXPECT_NE(std::find(s.PageObjects.begin(), s.PageObjects.end(), "Memo1"), s.PageObjects.end());
        EXPECT_FALSE(s.PageHasBands);
        const std::vector<std::string> after = MemoTexts(store, 0);
        if (!change) {
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_NE(std::find(after.begin(), after.end(), "Edited in the designer"), after.end());
        // The edit changes a memo in place: none may be lost or doubled when the page is put back.
        EXPECT_EQ(after.size(), before.size());
    }
}

TEST_F(DesignerPlug, TheCopyForTheDesignerKeepsPlaceAndFontButLosesDataLinksAndBands) {
    reporttest::OrderTicket ticket;
    ASSERT_TRUE(ticket.Report->PrepareReport()) << ticket.Report->Errors().Text();
    TdudPreviewForm form(nullptr);
    form.Init(ticket.Report);
    TdudReportPage* shown = ticket.Store().GetPage(0);
    // The quantity memo of each printed line, where it shows on the page.
    struct Place {
        double Left, Top;
        std::string Font;
        int Size;
    };
    // The two lists are gathered in different ways and may differ in order. Sorting both by their
    // place down the page pairs each copy with its original.
    auto byTop = [](const Place& a, const Place& b) { return a.Top < b.Top; };
    std::vector<Place> expected;
    for (TdudComponent* c : shown->AllObjects())
        if (c->Name() == "GuiaComandapeso") {
            ASSERT_NE(c->Parent(), shown) << "the fixture's memo lies in a band";
            // In the prepared page a memo's own position is relative to its band, but its copy
            // lies directly on the page. So a memo 5 below the top of a band at 40 is expected at
            // 45.
            expected.push_back({c->AbsLeft() - shown->AbsLeft(), c->AbsTop() - shown->AbsTop(),
                                c->Font().Name(), c->Font().Size()});
        }
    ASSERT_EQ(expected.size(), 3u);
    std::vector<Place> got;
    // The checks on the copies run in here because the copied page is there only while the
    // designer is open.
    RecordingDesigner::WhileOpen = [&](RecordingDesigner& d) {
        TdudPage* page = d.Report()->Pages(0);
        for (TdudComponent* c : page->Objects().List()) {
            auto* memo = dynamic_cast<TdudMemoView*>(c);
            // Compares the start of the name only. The printed lines share one name, while the
            // copies on a single page need distinct ones, so they may carry something after it.
            if (!memo || memo->Name().rfind("GuiaComandapeso", 0) != 0) continue;
            got.push_back({memo->Left(), memo->Top(), memo->Font().Name(), memo->Font().Size()});
            EXPECT_FALSE(memo->ParentFont());
            EXPECT_EQ(memo->DataField(), "");
            EXPECT_EQ(memo->DataSet(), nullptr);
            EXPECT_EQ(memo->Restrictions(), 0u);
        }
    };
    form.Preview->Edit();
    ASSERT_EQ(got.size(), expected.size())
        << "every line's memo reaches the designer under a name of its own";
    std::sort(got.begin(), got.end(), byTop);
    std::sort(expected.begin(), expected.end(), byTop);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].Left, expected[i].Left, 1e-6);
        EXPECT_NEAR(got[i].Top, expected[i].Top, 1e-6);
        EXPECT_EQ(got[i].Font, expected[i].Font);
        EXPECT_EQ(got[i].Size, expected[i].Size);
    }
}

TEST_F(DesignerPlug, EditTemplateLendsTheSourcePagesAndGetsThemBack) {
    reporttest::OrderTicket ticket;
    ASSERT_TRUE(ticket.Report->PrepareReport()) << ticket.Report->Errors().Text();
    TdudPreviewForm form(nullptr);
    form.Init(ticket.Report);
    TdudPreviewPages& store = ticket.Store();
    ASSERT_GT(store.SourcePageCount(), 0);
    // Holds the page addresses, so the checks below show that the very same objects come back and
    // not equal copies.
    std::vector<TdudReportPage*> sources;
    for (int i = 0; i < store.SourcePageCount(); ++i)
        sources.push_back(store.SourcePages(i));
    form.ShowTemplateMI->Click();
    const Seen& s = RecordingDesigner::Last;
    EXPECT_EQ(s.Made, 1);
    EXPECT_FALSE(s.PreviewDesigner);
    // The pages are edited in a separate report, which borrows them while the designer is open.
    EXPECT_NE(s.Report, ticket.Report);
    EXPECT_EQ(s.PageCount, static_cast<int>(sources.size()));
    // Stops the test on a mismatch, since the loop below uses the same index for both lists.
    ASSERT_EQ(store.SourcePageCount(), static_cast<int>(sources.size()));
    for (int i = 0; i < store.SourcePageCount(); ++i) {
        EXPECT_EQ(store.SourcePages(i), sources[static_cast<size_t>(i)]);
        EXPECT_EQ(store.SourcePages(i)->Parent(), nullptr);
    }
}

TEST_F(DesignerPlug, TheEditButtonShowsOnlyWithADesignerClassAndTheEditButton) {
    reporttest::OrderTicket ticket;
    struct Case {
        bool Registered;
        bool EditButton;
        bool Shown;
    };
    // The unregistered case has to be last: it clears the hook, and nothing in the loop registers
    // the class again.
    for (Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        if (!c.Registered) dudDesignerClass = nullptr;
        TdudPreviewButtons& b = ticket.Report->PreviewOptions().Buttons;
        // Sets or clears just the edit bit and leaves the other buttons as the fixture has them.
        b = c.EditButton ? (b | dudBit(pbEdit)) : (b & ~dudBit(pbEdit));
        TdudPreviewForm form(nullptr);
        form.Init(ticket.Report);
        EXPECT_EQ(form.DesignerB->Visible(), c.Shown) << c.Registered << c.EditButton;
    }
}

namespace {

// The dot-matrix ticket with the recording designer registered.
struct DotMatrixDesign : enginetest::DotMatrixTicket {
    void SetUp() override {
        DotMatrixTicket::SetUp();
        gui::EnsureWidgetApplication();
        RecordingDesigner::Plug();
    }
    void TearDown() override {
        // The class is unregistered before the base fixture takes down its report, the reverse of
        // the order in SetUp().
        dudDesignerClass = nullptr;
        DotMatrixTicket::TearDown();
    }
};

} // namespace

TEST_F(DotMatrixDesign, APageOfADotMatrixReportIsEditedOnADotMatrixPage) {
    ASSERT_TRUE(Prepare());
    TdudPreviewForm form(nullptr);
    form.Init(Report);
    form.Preview->Edit();
    const Seen& s = RecordingDesigner::Last;
    EXPECT_EQ(s.Made, 1);
    // An ordinary report gives the designer a TdudReportPage here. The copy follows the kind of
    // the report's own page, and its bands are dropped in the same way.
    EXPECT_EQ(s.PageClass, "TdudDMPPage");
    EXPECT_FALSE(s.PageObjects.empty());
    EXPECT_FALSE(s.PageHasBands);
}
