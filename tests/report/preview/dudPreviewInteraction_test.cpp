// The mouse over prepared pages in the preview: hyperlinks move the
// preview, drill-down headers open and close their groups, leaving an
// object clears the status bar; and the windows' own behaviour: window
// preferences, density changes, the progress window and ShowReport.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/IniFiles.h"
#include "gui/Cursors.h"
#include "gui/GuiApplication.h"
#include "platform/Dispatcher.h"
#include "platform/ScopeExit.h"
#include "report/dudClass.h"
#include "report/dudPlugins.h"
#include "report/preview/dudBaseForm.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewForm.h"
#include "report/preview/dudPreviewPages.h"
#include "report/support/ListReport.h"
#include "support/TestSupport.h"

using reporttest::ListReport;

namespace {

// Runs Qt's loop and ours until done() holds; false after 30 s, a limit
// that only ends a hang (a loaded machine may need seconds).
bool PumpUntil(const std::function<bool()>& done) {
    // The predicate pumps our dispatcher before it asks, so a call queued for the main thread
    // counts in the same pass. Since done() is asked again and again, it should only look at
    // state, not change it.
    return QTest::qWaitFor(
        [&] {
            platform::Dispatcher::Instance().ProcessMessages();
            return done();
        },
        30000);
}

// Each test gets its own settings directory through XDG_CONFIG_HOME, so a window placement stored
// by one test can't shape the windows of the next. The static helpers below turn objects on
// prepared pages into points and clicks.
struct PreviewWindow : ::testing::Test {
    std::unique_ptr<testsupport::TempDir> Settings;
    void SetUp() override {
        gui::EnsureGuiApplication();
        Settings = std::make_unique<testsupport::TempDir>();
        // The variable has to point at the fresh directory before a test makes a form, because the
        // settings file name is built from it.
        setenv("XDG_CONFIG_HOME", Settings->Path().c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // Gives a shown window of fixed size for a report that is normally prepared already; the
    // caller owns it. Maximized is turned off first so that the 900 by 700 bounds count, and the
    // short wait lets Qt deliver the show and resize events before a test computes points.
    static std::unique_ptr<TdudPreviewForm> Open(TdudReport& R) {
        R.PreviewOptions().Maximized = false;
        auto f = std::make_unique<TdudPreviewForm>(nullptr);
        f->Init(&R);
        f->SetBounds(20, 20, 900, 700);
        f->Show();
        QTest::qWait(20);
        return f;
    }

    // Where memo Name of page Index shows in the workspace's visible area.
    static QPoint MemoPoint(TdudPreview& P, TdudPreviewPages& Store, int Index, const std::string& Text) {
        // The text must match exactly and the first memo found wins: "Grupo 2" does not find
        // "Grupo 20". Index counts from 0, though the failure message reports it from 1.
        TdudReportPage* page = Store.GetPage(Index);
        for (TdudComponent* c : page->AllObjects())
            if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Text() == Text) {
                TdudPreviewWorkspace& w = *P.Workspace();
                // The page rectangle is already in zoomed pixels of the scrolled content. So the
                // scroll position is taken off it, and only the page margin and the memo's own
                // offset are multiplied by the zoom.
                const TRect r = w.PageBounds(Index);
                const double z = P.Zoom();
                // The extra 5 puts the point inside the memo and off its edge. At zoom 2 a memo
                // with AbsLeft 40 is hit (40 + 5) * 2 = 90 pixels to the right of the page's
                // margin.
                const double x =
                    r.Left - w.HorzPosition() + page->LeftMargin * fr01cm * z + (m->AbsLeft() + 5) * z;
                const double y =
                    r.Top - w.VertPosition() + page->TopMargin * fr01cm * z + (m->AbsTop() + 5) * z;
                return QPoint(static_cast<int>(x), static_cast<int>(y));
            }
        // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with
        // the point (0, 0).
        ADD_FAILURE() << "no memo \"" << Text << "\" on page " << Index + 1;
        return {};
    }

    // A QAbstractScrollArea receives its mouse events on the viewport, not on itself, so simulated
    // moves and clicks go there, and the pointer's shape is read there too. The cast is unchecked
    // and relies on the workspace's widget being a scroll area.
    static QWidget* Viewport(TdudPreview& P) {
        return static_cast<QAbstractScrollArea*>(P.Workspace()->Widget())->viewport();
    }

    static void Click(TdudPreview& P, QPoint At, Qt::MouseButton B = Qt::LeftButton) {
        // The pointer comes over the object before it presses it.
        QTest::mouseMove(Viewport(P), At);
        // The workspace is also told directly, so that it knows the object under the pointer
        // before the press, however the platform delivers the simulated move.
        P.Workspace()->MouseMove(0, At.x(), At.y());
        QTest::mouseClick(Viewport(P), B, {}, At);
        // The next click must not count as the second of a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }

    // Counts the detail rows on one page. rfind with position 0 only matches at the start of the
    // text, so headers and group titles are left out.
    static int Rows(TdudPreviewPages& Store, int Index) {
        int n = 0;
        for (TdudComponent* c : Store.GetPage(Index)->AllObjects())
            if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Text().rfind("Produto numero", 0) == 0) ++n;
        return n;
    }
};

} // namespace

// The link sits on the page header memo, found by its name "Cabecalho" in the design and by its
// text "Itens" on the prepared page.
TEST_F(PreviewWindow, APageNumberHyperlinkMovesThePreview) {
    ListReport list(300);
    auto* link = dynamic_cast<TdudMemoView*>(list.Report->FindObject("Cabecalho"));
    ASSERT_NE(link, nullptr);
    link->Hyperlink().Kind = hkPageNumber;
    link->Hyperlink().Value = "3";
    ASSERT_TRUE(list.Report->PrepareReport());
    // Page 3 must not be the last one: with four or more pages, landing on 3 can't come from a
    // jump cut off at the end.
    ASSERT_GE(list.Store().GetCount(), 4);
    auto form = Open(*list.Report);
    TdudPreview& p = *form->Preview;
    const QPoint at = MemoPoint(p, list.Store(), 0, "Itens");
    QTest::mouseMove(Viewport(p), at);
    p.Workspace()->MouseMove(0, at.x(), at.y());
    EXPECT_EQ(form->StatusText(1), "3") << "the link shows in the status bar";
    EXPECT_EQ(Viewport(p)->cursor().shape(), Qt::PointingHandCursor);
    // Leaving for empty page space clears it.
    p.Workspace()->MouseMove(0, at.x() + 500, at.y());
    // The point 500 pixels to the right at the same height lies over no object, which must empty
    // the link panel.
    EXPECT_EQ(form->StatusText(1), "");
    Click(p, at);
    EXPECT_EQ(p.PageNo(), 3);
    // The page box of the toolbar has to follow a jump made by a link, not only one typed into it.
    EXPECT_EQ(form->PageE->Text(), "3");
}

// 40 rows in groups of 10 make four groups. The header's point is looked up again before each
// click, because opening or closing a group changes what is on the page.
TEST_F(PreviewWindow, ADrillDownHeaderOpensAndClosesItsGroupOnALeftClick) {
    ListReport list(40, 10);
    list.Group->DrillDown = true;
    ASSERT_TRUE(list.Report->PrepareReport());
    auto form = Open(*list.Report);
    TdudPreview& p = *form->Preview;
    ASSERT_EQ(Rows(list.Store(), 0), 0) << "groups start closed";

    Click(p, MemoPoint(p, list.Store(), 0, "Grupo 2"), Qt::RightButton);
    // DrillState holds an entry for each group that was opened, so a count of 0 means that none is
    // open.
    EXPECT_EQ(list.Report->DrillState().Count(), 0) << "a right click changes nothing";
    EXPECT_EQ(Rows(list.Store(), 0), 0);
    // The right click opened the menu: the user dismisses it before the
    // next click (a click outside an open menu only closes the menu).
    form->RightMenu->Menu()->close();

    Click(p, MemoPoint(p, list.Store(), 0, "Grupo 2"));
    EXPECT_EQ(list.Report->DrillState().Count(), 1);
    EXPECT_EQ(Rows(list.Store(), 0), 10) << "the group's rows show";
    bool second = false;
    // Ten rows alone would not tell which group opened. Group 2 holds rows 11 to 20, so row 15 can
    // only come from it.
    for (TdudComponent* c : list.Store().GetPage(0)->AllObjects())
        if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Text() == "Produto numero 15") second = true;
    EXPECT_TRUE(second) << "the rows of group 2";

    Click(p, MemoPoint(p, list.Store(), 0, "Grupo 2"));
    // A second click on the same header takes the entry out again instead of adding another.
    EXPECT_EQ(list.Report->DrillState().Count(), 0);
    EXPECT_EQ(Rows(list.Store(), 0), 0);

    // Expand all from the right-click menu opens every group.
    form->ExpandMI->Click();
    // Four groups of 10 rows, and all 40 fit on the first page, so counting page 0 is enough.
    EXPECT_EQ(Rows(list.Store(), 0), 40);
    form->CollapseMI->Click();
    EXPECT_EQ(Rows(list.Store(), 0), 0);
}

TEST_F(PreviewWindow, ToolbarFollowsTheButtonsOfThePreviewOptions) {
    ListReport list(10);
    // With no button bits set, two controls are still left on the toolbar: the panel and the close
    // button.
    list.Report->PreviewOptions().Buttons = 0;
    ASSERT_TRUE(list.Report->PrepareReport());
    auto form = Open(*list.Report);
    std::vector<TControl*> shown = form->ToolbarControls();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], form->frTBPanel1);
    EXPECT_EQ(shown[1], form->CancelB);
    // The first window goes before the options change, and a new one is opened to pick up the new
    // set of buttons.
    form.reset();
    // pbNoClose works the other way round from the other checks here: setting its bit takes a
    // control away, which leaves one of the two.
    list.Report->PreviewOptions().Buttons = dudBit(pbNoClose);
    form = Open(*list.Report);
    EXPECT_EQ(form->ToolbarControls().size(), 1u);
}

// ShowReport is called on a report that was not prepared, so the pages have to come from a run
// started inside the window.
TEST_F(PreviewWindow, ShowReportOpensTheWindowAndPreparesInsideIt) {
    dudRegisterPreviewWindows();
    ListReport list(500);
    // A modal window would keep ShowReport from returning, and the checks below could not run
    // while it is open.
    list.Report->PreviewOptions().Modal = false;
    list.Report->PreviewOptions().Maximized = false;
    list.Report->ShowReport();
    auto* p = dynamic_cast<TdudPreview*>(list.Report->Preview);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->PreviewForm, nullptr);
    EXPECT_TRUE(p->PreviewForm->Showing());
    // The preparation goes on in the message loops after ShowReport returns, so the page count is
    // waited for rather than read at once.
    EXPECT_TRUE(PumpUntil([&] { return p->PageCount() > 0; }));
    EXPECT_GT(p->PageCount(), 5);
    EXPECT_FALSE(p->Running());
    EXPECT_EQ(p->PreviewForm->StatusText(0), "Page 1 of " + std::to_string(p->PageCount()));
    // Closing frees the modeless window, which lets the report go.
    p->PreviewForm->Close();
    // The window is released later, from the message loop. The condition asks the report and not
    // p, because p dies with the window.
    EXPECT_TRUE(PumpUntil([&] { return list.Report->Preview == nullptr; }));
    EXPECT_EQ(list.Report->Preview, nullptr);
    // The factories are global and outlive the test; without this reset, later tests would open
    // real windows from ShowReport.
    dudSetPreviewWindowFactory(nullptr);
    dudSetProgressWindowFactory(nullptr);
}

TEST_F(PreviewWindow, WhereNoWindowCanShowShowReportOnlyPrepares) {
    int windows = 0;
    // The second function answers whether a window can show. As it says no, the first one, which
    // counts the windows, must not be called.
    dudSetPreviewWindowFactory([&](TdudReport*) { ++windows; }, [] { return false; });
    ListReport list(100);
    list.Report->ShowReport();
    EXPECT_EQ(windows, 0);
    EXPECT_GT(list.Store().GetCount(), 0) << "prepared at once";
    // The factory holds a reference to the local counter, so it must be gone before this test
    // returns.
    dudSetPreviewWindowFactory(nullptr);
}

// ---- Base form ---------------------------------------------------------------------------

namespace {

// A base form with its settings in a file of the test's and a record of
// its density updates.
class TestForm : public TdudBaseForm {
public:
    // AfterConstruction is called here and not in a base constructor, because virtual calls made
    // during a base constructor would not reach the overrides below. By now FFile, FPrefs and the
    // counters are initialised too.
    TestForm(std::string File, TdudPreferencesTypes Prefs)
        : TdudBaseForm(nullptr), FFile(std::move(File)), FPrefs(Prefs) {
        AfterConstruction();
    }
    // The counterpart of the call in the constructor: the overrides and the file name can still be
    // used here, but no longer once the base destructor runs.
    ~TestForm() override { BeforeDestruction(); }
    // The name becomes part of the section in the settings file, "Form5.TTestForm", which the size
    // test writes and reads directly.
    const char* ClassName() const noexcept override { return "TTestForm"; }
    TdudPreferencesTypes GetAvailablePreferences() const override { return FPrefs; }
    // Every request is counted, also one for the default store, which does not exist here. Each
    // other call opens the file anew, so a load sees what is on disk at that moment.
    std::unique_ptr<TCustomIniFile> GetPreferencesStorage(bool aDefault) override {
        ++StorageAsked;
        if (aDefault) return nullptr;
        return std::make_unique<TMemIniFile>(FFile);
    }
    // The base class does its work first, so a density is noted only once it was applied. The hook
    // is moved into a local before it runs, so that a density change made by the hook does not
    // enter it again.
    void UpdateFormPPI(int NewPPI) override {
        TdudBaseForm::UpdateFormPPI(NewPPI);
        Updates.push_back(NewPPI);
        if (OnUpdate) {
            auto f = std::move(OnUpdate);
            f();
        }
    }
    int StorageAsked = 0;
    std::vector<int> Updates;
    std::function<void()> OnUpdate;

private:
    std::string FFile;
    TdudPreferencesTypes FPrefs;
};

} // namespace

TEST_F(PreviewWindow, WindowPlacementIsKeptInTheUsersSettingsFile) {
    const std::string file = dudUserSettingsFileName();
    // Also proves that the fixture's redirection works: the path lies in the temporary directory
    // and not in the user's own settings.
    EXPECT_EQ(file, Settings->Path() + "/microterminal/relatorios.ini");
    ListReport list(10);
    ASSERT_TRUE(list.Report->PrepareReport());
    {
        auto form = Open(*list.Report);
        form->SetBounds(60, 50, 640, 480);
        // Closing is what writes the placement, so no explicit save is needed.
        form->Close();
        QTest::qWait(10);
    }
    // The file is read when the object is made, so it has to be made after the window has closed.
    TMemIniFile ini(file);
    // The defaults in these reads differ from the expected values, so a missing key fails the
    // check instead of passing by chance.
    EXPECT_EQ(ini.ReadInteger("Form5.TdudPreviewForm", "Width", 0), 640);
    EXPECT_EQ(ini.ReadInteger("Form5.TdudPreviewForm", "Height", 0), 480);
    EXPECT_FALSE(ini.ReadBool("Form5.TdudPreviewForm", "Maximized", true));
    EXPECT_TRUE(ini.ReadBool("Form5.TdudPreviewForm", "Visible", false)) << "it was on screen when it closed";
    // Made by hand and not through Open, which would set bounds of its own: here the size can only
    // come from the file.
    auto again = std::make_unique<TdudPreviewForm>(nullptr);
    list.Report->PreviewOptions().Maximized = false;
    again->Init(list.Report);
    again->Show();
    QTest::qWait(10);
    EXPECT_EQ(again->Width(), 640);
    EXPECT_EQ(again->Height(), 480);
}

TEST_F(PreviewWindow, SizesAreStoredAt96PixelsPerInch) {
    const std::string file = Settings->File("prefs.ini");
    {
        TMemIniFile ini(file);
        ini.WriteInteger("Form5.TTestForm", "Width", 800);
        ini.WriteInteger("Form5.TTestForm", "Height", 400);
        ini.UpdateFile();
    }
    // Only the form's size is among the preferences, so position and state play no part in the
    // numbers below.
    TestForm f(file, dudPref(frPtFormSize));
    f.SetBounds(10, 10, 600, 400);
    f.Show();
    // The form is already on screen, so the new density is applied at once and the load that
    // follows scales for 144.
    f.DpiChanged(144, TRect{10, 10, 610, 410});
    EXPECT_EQ(f.GetCurrentFormPPI(), 144);
    f.ProcessPreferences(frPaLoad);
    // 800 * 144 / 96 = 1200. The height shows the exception: scaling would give 400 * 144 / 96 =
    // 600, but 400 is already the current height and stays.
    EXPECT_EQ(f.Width(), 1200) << "800 at 96 per inch is 1200 at 144";
    EXPECT_EQ(f.Height(), 400) << "a stored size equal to the current one is taken as it is";
    f.DpiChanged(120, TRect{10, 10, 1010, 410});
    // The bounds are set again after the density change, so the width to be saved is exactly 1000
    // whatever that change did to it. At 120 per inch it is stored as 1000 * 96 / 120 = 800.
    f.SetBounds(10, 10, 1000, 400);
    f.ProcessPreferences(frPaSave);
    TMemIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Form5.TTestForm", "Width", 0), 800);
}

TEST_F(PreviewWindow, AFormWithoutPreferencesNeverAsksForAStore) {
    // An empty set of preferences must stop the form before it asks for a store, on show, on close
    // and on an explicit save alike.
    TestForm f(Settings->File("x.ini"), 0);
    f.Show();
    f.Close();
    f.ProcessPreferences(frPaSave);
    EXPECT_EQ(f.StorageAsked, 0);
}

TEST_F(PreviewWindow, DensityChangesBeforeTheFirstShowWaitForIt) {
    TestForm f(Settings->File("x.ini"), 0);
    // Construction may already have recorded updates, so the test compares with this count and not
    // with zero.
    const size_t before = f.Updates.size();
    f.DpiChanged(144, TRect{0, 0, 300, 200});
    EXPECT_EQ(f.Updates.size(), before) << "nothing changes before the window shows";
    f.SetBounds(0, 0, 300, 200);
    f.Show();
    QTest::qWait(10);
    // Exactly one more update: the density that was held back is applied a single time on the
    // first show.
    ASSERT_EQ(f.Updates.size(), before + 1);
    EXPECT_EQ(f.Updates.back(), 144);
    EXPECT_EQ(f.GetCurrentFormPPI(), 144);
}

TEST_F(PreviewWindow, ChangesDuringAChangeAreReplayedOnceTheLastOnly) {
    TestForm f(Settings->File("x.ini"), 0);
    f.Show();
    QTest::qWait(10);
    // Updates recorded while the form was made and shown are dropped, so the list below holds only
    // what this test causes.
    f.Updates.clear();
    // Both calls arrive while the update to 144 is still running. They are put aside, 192 takes
    // the place of 120, and it is applied when 144 is done. The record is therefore 144, 192, and
    // 120 never appears.
    f.OnUpdate = [&f] {
        f.DpiChanged(120, TRect{0, 0, 100, 100});
        f.DpiChanged(192, TRect{0, 0, 100, 100});
    };
    f.DpiChanged(144, TRect{0, 0, 100, 100});
    EXPECT_EQ(f.Updates, (std::vector<int>{144, 192}));
    EXPECT_EQ(f.GetCurrentFormPPI(), 192);
}

// ---- Progress window ----------------------------------------------------------------------

TEST_F(PreviewWindow, ProgressWindowShowsItsMessageAndCancels) {
    TdudProgress p(nullptr);
    // The third argument decides about the cancel button and the fourth about the bar; the second
    // window below swaps both.
    p.Execute(3, "Imprimindo", true, false);
    EXPECT_TRUE(p.Showing());
    EXPECT_FALSE(p.Bar->Visible());
    EXPECT_EQ(p.LMessage->Top(), 35) << "without a bar the message moves down";
    EXPECT_TRUE(p.CancelB->Visible());
    for (int i = 0; i < 5; ++i)
        p.Tick();
    // Five ticks against a maximum of 3 leave the position at 3. It is counted although the bar is
    // hidden.
    EXPECT_EQ(p.Position(), 3) << "the bar stops at its maximum";
    int esc = 27;
    // 27 is the key code of Escape. It has the effect of the cancel button: the run is marked as
    // terminated and the window goes.
    p.OnKeyDown(&p, esc, 0);
    EXPECT_TRUE(p.Terminated());
    EXPECT_FALSE(p.Showing());
    TdudProgress q(nullptr);
    q.Execute(10, "", false, true);
    EXPECT_EQ(q.LMessage->Top(), 15);
    EXPECT_FALSE(q.CancelB->Visible());
}

// ---- Export from the window ------------------------------------------------------------------

namespace {

// An export filter that writes nothing and notes the pages it was given.
class PageCountingExport : public TdudCustomExportFilter {
public:
    using TdudCustomExportFilter::TdudCustomExportFilter;
    const char* ClassName() const noexcept override { return "TPageCountingExport"; }
    std::string GetDescription() override { return "Contagem de páginas"; }
    // Index counts from 0, unlike the page numbers a user types, so page "1" is recorded as 0.
    void StartPage(TdudReportPage*, int Index) override { Pages.push_back(Index); }
    void ExportObject(TdudComponent*) override { ++Objects; }
    std::vector<int> Pages;
    int Objects = 0;
};

} // namespace

TEST_F(PreviewWindow, TheExportMenuRunsARegisteredFilterOverThePages) {
    ListReport list(200);
    ASSERT_TRUE(list.Report->PrepareReport());
    // Made without the second argument, the filter registers itself; the tests that pass false
    // there keep theirs out of the menu. It is made before the window opens, so the menu can list
    // it.
    PageCountingExport filter(nullptr);
    // A dialog would wait for a user and hang the test.
    filter.ShowDialog = false;
    filter.Stream = nullptr;
    auto form = Open(*list.Report);
    TMenuItem* item = nullptr;
    for (int i = 0; i < form->ExportPopup->Count(); ++i)
        if (form->ExportPopup->Items(i)->Caption() == "Contagem de páginas...")
            item = form->ExportPopup->Items(i);
    // The filter's description appears in the menu with three dots added, which is the caption
    // searched for above.
    ASSERT_NE(item, nullptr) << "the registered filter is offered";
    EXPECT_EQ(form->ExportPopup->Items(0)->Caption(), "Prepared Report...");
    item->Click();
    std::vector<int> all;
    for (int i = 0; i < list.Store().GetCount(); ++i)
        all.push_back(i);
    // Comparing with 0, 1, 2 up to the last index checks the order as well as the number: no page
    // is left out or given twice.
    EXPECT_EQ(filter.Pages, all);
    EXPECT_GT(filter.Objects, 0);
    EXPECT_FALSE(form->Preview->Locked());
}

// The text export under the name the preview looks for.
class TextExport : public PageCountingExport {
public:
    using PageCountingExport::PageCountingExport;
    const char* ClassName() const noexcept override { return "TdudTextExport"; }
};

TEST_F(PreviewWindow, AFilterForTheCurrentPageExportsThePageShown) {
    ListReport list(200);
    ASSERT_TRUE(list.Report->PrepareReport());
    ASSERT_GE(list.Store().GetCount(), 3);
    PageCountingExport alone(nullptr, false);
    alone.ShowDialog = false;
    // CurPage wins over PageNumbers. The range "3" alone would give index 2, but the result is
    // index 0.
    alone.CurPage = true;
    alone.PageNumbers = "3";
    // Without a preview the current page is the first.
    ASSERT_TRUE(list.Store().Export(&alone));
    EXPECT_EQ(alone.Pages, std::vector<int>{0});
    auto form = Open(*list.Report);
    // SetPageNo counts from 1, so page 2 is expected as index 1 in the filter's list.
    form->Preview->SetPageNo(2);
    PageCountingExport shown(nullptr, false);
    shown.ShowDialog = false;
    shown.CurPage = true;
    ASSERT_TRUE(form->Preview->Export(&shown));
    EXPECT_EQ(shown.Pages, std::vector<int>{1});
}

namespace {

// Notes for each page it starts whether the preview was locked and how
// many of the calls and timers queued before the export had run; fails
// on page FailAt.
class WatchingExport : public TdudCustomExportFilter {
public:
    // The counter is kept by reference, so each page reads its value at that moment. The preview
    // and the counter must outlive the filter.
    WatchingExport(TdudPreview& Preview, const int& Ran)
        : TdudCustomExportFilter(nullptr, false), FPreview(Preview), FRan(Ran) {
        ShowDialog = false;
    }
    const char* ClassName() const noexcept override { return "TWatchingExport"; }
    void StartPage(TdudReportPage*, int Index) override {
        // Noted before the exception is thrown, so the page that fails is in the list as well.
        Seen.push_back({FPreview.Locked(), FRan});
        if (Index == FailAt) throw Exception("the disk is full");
    }
    void ExportObject(TdudComponent*) override {}
    struct Page {
        bool Locked;
        int Ran;
    };
    std::vector<Page> Seen;
    // No page has index -1, so by default nothing fails.
    int FailAt = -1;

private:
    TdudPreview& FPreview;
    const int& FRan;
};

} // namespace

TEST_F(PreviewWindow, AnExportLocksThePreviewAndLetsMessagesThroughBetweenPages) {
    ListReport list(200);
    ASSERT_TRUE(list.Report->PrepareReport());
    ASSERT_GE(list.Store().GetCount(), 3);
    auto form = Open(*list.Report);
    TdudPreview& p = *form->Preview;
    int ran = 0;
    // A call queued for the main thread and a window timer due now.
    auto queue = [&] {
        // Each round starts from zero. One entry goes to our dispatcher and one to Qt's timers, so
        // a count of 2 proves that both were served.
        ran = 0;
        platform::Dispatcher::Instance().Queue([&] { ++ran; });
        QTimer::singleShot(0, [&] { ++ran; });
    };

    // Queued after the window is open, because the wait inside Open would already have run them.
    queue();
    WatchingExport filter(p, ran);
    ASSERT_TRUE(list.Store().Export(&filter)) << list.Report->Errors().Text();
    ASSERT_EQ(filter.Seen.size(), static_cast<size_t>(list.Store().GetCount()));
    EXPECT_TRUE(filter.Seen[0].Locked);
    EXPECT_EQ(filter.Seen[0].Ran, 0) << "nothing runs before the first page";
    EXPECT_TRUE(filter.Seen[1].Locked);
    // Messages run after page 0 and before page 1: the first page sees 0, the second sees 1 + 1 =
    // 2.
    EXPECT_EQ(filter.Seen[1].Ran, 2) << "both ran between the first two pages";
    EXPECT_FALSE(p.Locked());

    // A thread-safe report lets nothing through.
    list.Report->EngineOptions().EnableThreadSafe = true;
    queue();
    WatchingExport quiet(p, ran);
    ASSERT_TRUE(list.Store().Export(&quiet));
    list.Report->EngineOptions().EnableThreadSafe = false;
    ASSERT_FALSE(quiet.Seen.empty());
    // The last page is the one to look at: had messages run between any two pages, its count would
    // be above 0.
    EXPECT_EQ(quiet.Seen.back().Ran, 0);
    EXPECT_FALSE(p.Locked());
    // The two calls left over from the quiet export are run now. They write to a local variable
    // and would otherwise fire during the next export or after the test.
    PumpUntil([&] { return ran == 2; });

    // A failed export leaves the preview unlocked too.
    WatchingExport failing(p, ran);
    failing.FailAt = 1;
    // The exception from the filter does not leave Export; it comes back as a false result.
    EXPECT_FALSE(list.Store().Export(&failing));
    // Pages 0 and 1 were started, the second one threw, and none followed.
    EXPECT_EQ(failing.Seen.size(), 2u);
    EXPECT_FALSE(p.Locked());
    EXPECT_FALSE(p.Workspace()->Locked());
}

namespace {

// Closes the window the way the window manager does, with a close event
// that arrives while the first page is exported: messages run between
// pages, so the close reaches the window during the export.
class ClosingExport : public PageCountingExport {
public:
    ClosingExport(QWidget& Window) : PageCountingExport(nullptr, false), FWindow(Window) {
        ShowDialog = false;
    }
    void StartPage(TdudReportPage* Page, int Index) override {
        PageCountingExport::StartPage(Page, Index);
        // The event is posted and not sent, so it waits for the next time messages run; Qt owns it
        // from here and deletes it. It goes to the native window's handle, which exists only once
        // the window has been shown.
        if (Index == 0) QCoreApplication::postEvent(FWindow.windowHandle(), new QCloseEvent);
    }

private:
    QWidget& FWindow;
};

} // namespace

TEST_F(PreviewWindow, WhileAnExportRunsClosingIsRefusedAndTheWindowOutlivesIt) {
    ListReport list(200);
    ASSERT_TRUE(list.Report->PrepareReport());
    ASSERT_GE(list.Store().GetCount(), 3);
    list.Report->PreviewOptions().Maximized = false;
    // A modeless window frees itself once it is closed, as ShowReport
    // leaves it.
    auto* form = new TdudPreviewForm(nullptr);
    // The form deletes itself, so it is held by a plain pointer: a smart pointer would delete it a
    // second time.
    form->FreeOnClose = true;
    form->Init(list.Report);
    form->Show();
    QTest::qWait(20);
    // Without a handle the filter would have nowhere to post the close event.
    ASSERT_NE(form->Widget()->windowHandle(), nullptr);
    // Kept aside so that the report's pointer can be compared with it later without going through
    // the form, which may be gone if the test fails.
    TdudPreview* preview = form->Preview;
    bool closed = false;
    form->OnHide = [&](TObject*) { closed = true; };

    ClosingExport filter(*form->Widget());
    ASSERT_TRUE(preview->Export(&filter)) << list.Report->Errors().Text();
    EXPECT_EQ(filter.Pages.size(), static_cast<size_t>(list.Store().GetCount()));
    EXPECT_FALSE(closed) << "the window stays while its export runs";
    // A release put off during the export would happen now, so the checks that follow would notice
    // it.
    platform::Dispatcher::Instance().ProcessMessages();
    // This has to stop the test on failure: the lines after it use form and preview, which would
    // then be dangling.
    ASSERT_EQ(list.Report->Preview, preview) << "the window and its preview outlive the export";
    EXPECT_TRUE(form->Showing());
    EXPECT_FALSE(preview->Locked());

    // Once the export is done the window closes and goes.
    form->Close();
    // Hiding happens within Close itself, while the release comes later through the message loop.
    EXPECT_TRUE(closed);
    EXPECT_TRUE(PumpUntil([&] { return list.Report->Preview == nullptr; }));
}

TEST_F(PreviewWindow, ADotMatrixReportGoesToTheDotMatrixExportInPlaceOfTheTextExport) {
    ListReport list(200);
    ASSERT_TRUE(list.Report->PrepareReport());
    std::vector<std::string> calls;
    list.Report->OnPrintReport = [&](TObject*) { calls.push_back("print"); };
    list.Report->OnAfterPrintReport = [&](TObject*) { calls.push_back("after print"); };
    TextExport text(nullptr, false);
    text.ShowDialog = false;
    text.PageNumbers = "1";
    PageCountingExport printer(nullptr, false);
    printer.ShowDialog = false;
    printer.PageNumbers = "1";
    dudDotMatrixExport() = &printer;
    // The registered pointer refers to a local filter. Declared after it, this guard runs first on
    // the way out, also when an ASSERT ends the test early.
    platform::ScopeExit unregister([] { dudDotMatrixExport() = nullptr; });
    auto form = Open(*list.Report);
    // A report of free layout keeps the text export.
    ASSERT_TRUE(form->Preview->Export(&text));
    EXPECT_EQ(text.Pages, std::vector<int>{0});
    EXPECT_TRUE(printer.Pages.empty());
    EXPECT_TRUE(calls.empty());
    list.Report->DotMatrixReport = true;
    ASSERT_TRUE(form->Preview->Export(&text));
    // Still the single page from the first export: the text filter was handed over the second time
    // but did not run.
    EXPECT_EQ(text.Pages, std::vector<int>{0});
    EXPECT_EQ(printer.Pages, std::vector<int>{0});
    // The print events belong to the dot matrix route only; the text export before it raised
    // neither.
    EXPECT_EQ(calls, (std::vector<std::string>{"print", "after print"}));
}

TEST_F(PreviewWindow, ADetailPageOpensInATabOnceAndTheFirstTabStays) {
    ListReport list(300);
    auto* detail = new TdudReportPage(list.Report);
    detail->SetName("Detalhe");
    detail->SetSizeAndDimensions(9, 210, 297);
    // Hidden, so the main run does not print it; the page is only reached through the link.
    detail->SetVisible(false);
    auto* band = new TdudReportTitle(detail);
    band->SetName("TituloDetalhe");
    band->SetBounds(0, 0, 700, 20);
    ListReport::Memo(band, "TextoDetalhe", "Detalhe do produto", 0, 300);
    auto* link = dynamic_cast<TdudMemoView*>(list.Report->FindObject("Cabecalho"));
    link->Hyperlink().Kind = hkDetailPage;
    link->Hyperlink().DetailPage = "Detalhe";
    link->Hyperlink().Value = "detalhe";
    ASSERT_TRUE(list.Report->PrepareReport());
    // Remembered now, to tell later that the main report's pages are back after the tab was
    // changed.
    const int mainPages = list.Store().GetCount();
    auto form = Open(*list.Report);
    TdudPreview& p = *form->Preview;
    EXPECT_FALSE(p.TabRow()->Visible());
    Click(p, MemoPoint(p, list.Store(), 0, "Itens"));
    ASSERT_EQ(p.TabItems().size(), 2u);
    EXPECT_TRUE(p.TabRow()->Visible());
    EXPECT_EQ(p.CurTab(), 1);
    // The detail tab has pages of its own: one, against the several of the main report.
    EXPECT_EQ(p.PageCount(), 1);
    EXPECT_TRUE(p.FindText("Detalhe do produto", true, false));

    // Back to the report, then the same link again: no second tab.
    p.SwitchToTabIndex(0);
    EXPECT_EQ(p.PageCount(), mainPages);
    // GetPreviewPages gives the pages of the current tab, which is the main report again here.
    Click(p, MemoPoint(p, *p.GetPreviewPages(), 0, "Itens"));
    EXPECT_EQ(p.TabItems().size(), 2u);
    EXPECT_EQ(p.CurTab(), 1);

    // The first tab cannot be closed; closing the detail goes back to it.
    p.RemoveTab(1);
    // With only one tab left, its pages are the main report's and the tab row hides again.
    EXPECT_EQ(p.TabItems().size(), 1u);
    EXPECT_EQ(p.PageCount(), mainPages);
    EXPECT_FALSE(p.TabRow()->Visible());
}

TEST_F(PreviewWindow, TheRightClickMenuHoldsTheToolbarCommandsUpToTheSecondSeparator) {
    ListReport list(10);
    ASSERT_TRUE(list.Report->PrepareReport());
    auto form = Open(*list.Report);
    std::vector<std::string> items;
    for (int i = 0; i < form->RightMenu->Count(); ++i)
        items.push_back(form->RightMenu->Items(i)->Caption());
    // The order matters, since the lines below address items by position: 7 is Save and 9 is Zoom
    // In.
    const std::vector<std::string> want = {
        "Copy content", "Paste content", "Collapse all", "Expand all", "-", "Print", "Open", "Save", "-",
        "Zoom In",      "Zoom Out",      "Full Screen"};
    EXPECT_EQ(items, want);
    // The save item carries the save menu.
    EXPECT_EQ(form->RightMenu->Items(7)->Count(), form->ExportPopup->Count());
    form->RightMenu->Items(9)->Click();
    // One step of Zoom In takes the zoom to 1.25.
    EXPECT_DOUBLE_EQ(form->Preview->Zoom(), 1.25);
}

TEST_F(PreviewWindow, WhileTheReportRunsClosingIsRefusedAndEscapeCancelsTheRun) {
    // Many rows, so that the run is far from done when it is cancelled at page 5.
    ListReport list(20000);
    list.Report->PreviewOptions().Maximized = false;
    auto form = std::make_unique<TdudPreviewForm>(nullptr);
    form->Init(list.Report);
    form->Show();
    bool showingAfterClose = false, cancelled = false;
    list.Report->OnProgress = [&](TdudReport*, TdudProgressType, int Page) {
        // Progress may be reported more than once for the same page; the flag makes the close and
        // the key happen a single time.
        if (Page != 5 || cancelled) return;
        EXPECT_EQ(form->CancelB->Caption(), "Cancel");
        form->Close();
        showingAfterClose = form->Showing();
        int esc = 27;
        form->OnKeyDown(form.get(), esc, 0);
        cancelled = true;
    };
    list.Report->PrepareReport();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(showingAfterClose) << "the window stays while its report runs";
    EXPECT_TRUE(list.Report->Terminated());
    // The pages made before the cancel may stay, so the check is an upper limit and not an exact
    // number.
    EXPECT_LT(form->Preview->PageCount(), 100) << "the run stopped early";
    EXPECT_FALSE(form->Preview->Running());
    EXPECT_EQ(form->CancelB->Caption(), "Close");
    // Now Escape closes it.
    int esc = 27;
    // The same key has two meanings: it cancels while a run is going on and closes the window when
    // none is.
    form->OnKeyDown(form.get(), esc, 0);
    EXPECT_FALSE(form->Showing());
}

TEST_F(PreviewWindow, AClickInTheThumbnailsPicksAPageWithoutClickingObjects) {
    ListReport list(300);
    auto* link = dynamic_cast<TdudMemoView*>(list.Report->FindObject("Cabecalho"));
    link->Hyperlink().Kind = hkPageNumber;
    // The link leads to page 4 while the click falls on thumbnail 3, so the page number tells
    // which of the two took effect.
    link->Hyperlink().Value = "4";
    ASSERT_TRUE(list.Report->PrepareReport());
    auto form = Open(*list.Report);
    TdudPreview& p = *form->Preview;
    form->ThumbB->Click();
    TdudPreviewWorkspace& t = *p.Thumbnails();
    ASSERT_TRUE(t.Visible());
    ASSERT_GE(t.PageList().Count(), 3);
    const TRect r = t.PageBounds(2);
    // The page header (the link) of the third thumbnail.
    const int x = r.Left - t.HorzPosition() + 10, y = r.Top - t.VertPosition() + 5;
    // The handlers are called directly with coordinates of the visible area, so the effect is
    // there at once without waiting for Qt.
    t.MouseDown(mbLeft, 0, x, y);
    t.MouseUp(mbLeft, 0, x, y);
    EXPECT_EQ(p.PageNo(), 3) << "not 4: the link was not followed";
}

TEST_F(PreviewWindow, AReportFreedBeforeItsWindowLeavesTheWindowEmptyButWhole) {
    auto list = std::make_unique<ListReport>(100);
    ASSERT_TRUE(list->Report->PrepareReport());
    auto form = Open(*list->Report);
    // The report dies first. The window has to drop its pointer to it and its pages, or the
    // repaint below would read freed memory.
    list.reset();
    EXPECT_EQ(form->Report(), nullptr);
    EXPECT_EQ(form->Preview->PageCount(), 0);
    form->Preview->Workspace()->Repaint();
    form->Close();
    form.reset();
    // And the other way round: the window goes first, the report forgets it.
    ListReport other(10);
    // Here the report survives, so it is the one that must not keep a pointer to a preview that is
    // gone.
    ASSERT_TRUE(other.Report->PrepareReport());
    auto second = Open(*other.Report);
    second.reset();
    EXPECT_EQ(other.Report->Preview, nullptr);
}

TEST_F(PreviewWindow, AModalPreviewPreparesInsideItsLoopAndGoesWhenClosed) {
    dudRegisterPreviewWindows();
    ListReport list(2000);
    list.Report->PreviewOptions().Maximized = false;
    int pagesSeen = 0;
    QTimer closer;
    // ShowReport does not return while the modal window is open, so a timer running in its loop is
    // the only way to look at the window and close it.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* p = dynamic_cast<TdudPreview*>(list.Report->Preview);
        // The timer fires every 20 ms, also before the window exists, during the run and after the
        // close. Each of these cases must be left alone.
        if (!p || p->Running() || p->PageCount() == 0 || !p->PreviewForm) return;
        pagesSeen = p->PageCount();
        p->PreviewForm->Close();
    });
    closer.start(20);
    list.Report->ShowReport();
    closer.stop();
    EXPECT_GT(pagesSeen, 20) << "the report was prepared while the window showed";
    EXPECT_EQ(list.Report->Preview, nullptr) << "the window went with its modal loop";
    // The prepared pages belong to the report's store and stay there after the window has gone.
    EXPECT_EQ(list.Store().GetCount(), pagesSeen);
    dudSetPreviewWindowFactory(nullptr);
    dudSetProgressWindowFactory(nullptr);
}

TEST_F(PreviewWindow, TheProgressWindowHoldsTheActiveWindowUntilItGoes) {
    TForm main(nullptr);
    main.Show();
    main.BringToFrontAndActivate();
    QTest::qWait(20);
    // Without an active window the progress window has nothing to hold, and whether one gets
    // activated depends on the platform, so the test is skipped there.
    if (QApplication::activeWindow() != main.Widget()) GTEST_SKIP() << "the platform activates no window";
    {
        TdudProgress p(nullptr);
        p.Execute(10, "Exportando", true, true);
        EXPECT_FALSE(main.Enabled()) << "the active window waits";
        p.CancelB->Click();
        EXPECT_TRUE(p.Terminated());
        // Checked while p still exists: the cancel already gives the window back, not only the
        // destructor.
        EXPECT_TRUE(main.Enabled()) << "usable again once the progress window went";
    }
    // Destroying p after the cancel must not disable the window again.
    EXPECT_TRUE(main.Enabled());
}

TEST_F(PreviewWindow, TheReportHearsWhichObjectThePointerIsOver) {
    ListReport list(30);
    ASSERT_TRUE(list.Report->PrepareReport());
    auto form = Open(*list.Report);
    TdudPreview& p = *form->Preview;
    std::vector<std::string> over;
    list.Report->OnMouseOverObject = [&](TdudView* V) { over.push_back(V->Name()); };
    const QPoint head = MemoPoint(p, list.Store(), 0, "Itens");
    const QPoint row = MemoPoint(p, list.Store(), 0, "Produto numero 1");
    // Every move over an object tells it again (one QTest move may come
    // as more than one event).
    QTest::mouseMove(Viewport(p), head);
    ASSERT_FALSE(over.empty());
    // All names recorded so far must be the header's: the number of matches equals the size of the
    // list, however many events one move became.
    EXPECT_EQ(std::count(over.begin(), over.end(), "Cabecalho"), static_cast<long>(over.size()));
    const size_t overHead = over.size();
    QTest::mouseMove(Viewport(p), row);
    ASSERT_GT(over.size(), overHead);
    EXPECT_EQ(over.back(), "Descricao");
    // Only the part after overHead is looked at, since the earlier entries belong to the header.
    EXPECT_EQ(std::count(over.begin() + static_cast<long>(overHead), over.end(), "Descricao"),
              static_cast<long>(over.size() - overHead));
    // Empty page space is over nothing.
    const size_t before = over.size();
    QTest::mouseMove(Viewport(p), QPoint(row.x() + 500, row.y()));
    // Over empty space the handler is not called at all, rather than with a null object, which it
    // would dereference.
    EXPECT_EQ(over.size(), before);
}

TEST_F(PreviewWindow, ThePagesShowTheReportsHandOrTheCursorOfTheObjectUnderThePointer) {
    ListReport list(30);
    auto* head = dynamic_cast<TdudMemoView*>(list.Report->FindObject("Cabecalho"));
    auto* group = dynamic_cast<TdudMemoView*>(list.Report->FindObject("Grupo"));
    auto* code = dynamic_cast<TdudMemoView*>(list.Report->FindObject("Codigo"));
    ASSERT_TRUE(head && group && code);
    // Three cases: a cursor registered by the report code, a standard one, and a number unknown to
    // the cursor table, which must fall back to the hand.
    head->SetCursor(dudCrZoom);
    group->SetCursor(-4);  // the text cursor
    code->SetCursor(4711); // a number nobody registered
    ASSERT_TRUE(list.Report->PrepareReport());
    EXPECT_EQ(gui::CursorShape(dudCrHand), gui::TCursorShape::OpenHand);
    EXPECT_EQ(gui::CursorShape(dudCrZoom), gui::TCursorShape::Magnifier);
    EXPECT_EQ(gui::CursorShape(dudCrFormat), gui::TCursorShape::FormatBrush);
    auto form = Open(*list.Report);
    TdudPreview& p = *form->Preview;
    EXPECT_EQ(Viewport(p)->cursor().shape(), Qt::OpenHandCursor) << "before the pointer moves";
    // Goes straight to the workspace, so the cursor can be read right after the move without
    // running a message loop.
    auto shapeAt = [&](QPoint At) {
        p.Workspace()->MouseMove(0, At.x(), At.y());
        return Viewport(p)->cursor().shape();
    };
    const QPoint zoom = MemoPoint(p, list.Store(), 0, "Itens");
    // Qt reports BitmapCursor for a cursor made from a picture, so the picture itself is checked
    // as well.
    EXPECT_EQ(shapeAt(zoom), Qt::BitmapCursor);
    EXPECT_FALSE(Viewport(p)->cursor().pixmap().isNull()) << "the zoom is a picture of our own";
    EXPECT_EQ(shapeAt(MemoPoint(p, list.Store(), 0, "Grupo 1")), Qt::IBeamCursor);
    // The text "1" is the code column of the first row, the one with the unregistered number.
    EXPECT_EQ(shapeAt(MemoPoint(p, list.Store(), 0, "1")), Qt::OpenHandCursor);
    EXPECT_EQ(shapeAt(MemoPoint(p, list.Store(), 0, "Produto numero 1")), Qt::OpenHandCursor)
        << "an object without a cursor of its own";
    // Leaving an object brings the hand back; the cursor of the last object must not stay.
    EXPECT_EQ(shapeAt(QPoint(zoom.x() + 500, zoom.y())), Qt::OpenHandCursor);
}

TEST_F(PreviewWindow, AnAttachedPreviewIsInitialisedBeforeARunAndItsWindowClosedWhenTheRunFails) {
    ListReport list(300);
    ASSERT_TRUE(list.Report->PrepareReport());
    auto form = Open(*list.Report);
    TdudPreview& p = *form->Preview;
    // There must be pages laid out before the run, or finding none at its start would prove
    // nothing.
    ASSERT_GT(p.Workspace()->PageList().Count(), 3);
    // The pages are cleared before the run: the preview must not lay out
    // pages the store no longer holds.
    int laidOut = -1;
    list.Report->OnBeginDoc = [&](TObject*) { laidOut = p.Workspace()->PageList().Count(); };
    ASSERT_TRUE(list.Report->PrepareReport(true));
    // The variable starts at -1, so 0 also proves that OnBeginDoc was called.
    EXPECT_EQ(laidOut, 0);
    EXPECT_TRUE(form->Showing()) << "a run that succeeds keeps the window";

    // The dialogs of the run are cancelled: the engine builds nothing.
    list.Report->ScriptText().SetText(
        "procedure Dialogs(var Ok: Boolean);\r\nbegin\r\n  Ok := False;\r\nend;\r\n\r\nbegin\r\nend.");
    // The property holds the name of the script procedure; by setting Ok to False it acts like a
    // user who cancels.
    list.Report->OnRunDialogs = "Dialogs";
    bool ended = false;
    list.Report->OnEndDoc = [&](TObject*) { ended = true; };
    EXPECT_FALSE(list.Report->PrepareReport(true));
    // The run ends before the document does, so OnEndDoc is not raised.
    EXPECT_FALSE(ended);
    EXPECT_FALSE(form->Showing()) << "nothing to show: the window closes";
}
