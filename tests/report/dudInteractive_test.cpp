// Report objects under the pointer: hit tests, the deepest object at a
// point, selection lists, the routing of mouse events to objects and their
// parents; and what a report offers its preview: interactive events with
// their script handlers, progress windows and the timer that prepares a
// report whose preview already shows.
#include <gtest/gtest.h>

#include "gui/GuiApplication.h"
#include "platform/Dispatcher.h"
#include "report/dudClass.h"
#include "report/dudEngine.h"

namespace {

// A band at (0, 100) 300 x 50 with a memo at (10, 5) 100 x 20 and a
// vertical line of no width at x 200.
struct Objects : ::testing::Test {
    // The page has no owner, so the fixture holds it; the band is made with the page as its owner,
    // the memo and the line with the band, and the tests do not delete them.
    std::unique_ptr<TdudReportPage> Page = std::make_unique<TdudReportPage>(nullptr);
    TdudBand* Band = nullptr;
    TdudMemoView* Memo = nullptr;
    TdudLineView* Line = nullptr;
    void SetUp() override {
        gui::EnsureGuiApplication();
        Page->SetSizeAndDimensions(9, 210, 297);
        // With no margins the page coordinates the tests pass are plain sums of the bounds below:
        // the memo covers x 10 to 110 and y 105 to 125.
        Page->LeftMargin = Page->TopMargin = 0;
        Band = new TdudMasterData(Page.get());
        Band->SetBounds(0, 100, 300, 50);
        Memo = new TdudMemoView(Band);
        Memo->SetBounds(10, 5, 100, 20);
        Line = new TdudLineView(Band);
        Line->SetBounds(200, 0, 0, 50);
    }
};

// Counts what reaches an object's own handlers.
class CountingMemo : public TdudMemoView {
public:
    using TdudMemoView::TdudMemoView;
    int Downs = 0, Enters = 0;
    // What DoMouseDown answers. It stays false in the routing test, so a click the memo has seen
    // still counts as unhandled and can go on to the band.
    bool Handles = false;
    bool DoMouseDown(double, double, int, int, TdudInteractiveEventsParams&) override {
        ++Downs;
        return Handles;
    }
    void DoMouseEnter(TdudComponent*, TdudInteractiveEventsParams&) override { ++Enters; }
};

// Its handler answers true where the memo's answers false, so a handled result in the routing test
// can only have come from the band.
class CountingBand : public TdudMasterData {
public:
    using TdudMasterData::TdudMasterData;
    int Downs = 0;
    bool DoMouseDown(double, double, int, int, TdudInteractiveEventsParams&) override {
        ++Downs;
        return true;
    }
};

} // namespace

// Points are in page coordinates, not relative to the band. The memo's right and bottom edges
// belong to it: 10 + 100 = 110 and 100 + 5 + 20 = 125 is a hit, 111 is a miss.
TEST_F(Objects, HitTestsAndTheObjectUnderThePointer) {
    struct Case {
        const char* What;
        TdudComponent* Obj;
        double X, Y;
        bool Hit;
    } cases[] = {
        {"inside the memo", Memo, 50, 110, true},
        {"on the memo's edge", Memo, 110, 125, true},
        {"outside the memo", Memo, 111, 110, false},
        // A line without width is hit up to 4 pixels beside it.
        {"4 px left of the line", Line, 196, 120, true},
        {"4 px right of the line", Line, 204, 120, true},
        {"5 px beside the line", Line, 205, 120, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Obj->IsContain(c.X, c.Y), c.Hit) << c.What;
    // Overlapping rectangles, touching included.
    EXPECT_TRUE(Memo->IsInRect(dudRect(110, 125, 200, 200)));
    // One pixel right of and below the corner at (110, 125), where the rectangle before it still
    // touched.
    EXPECT_FALSE(Memo->IsInRect(dudRect(111, 126, 200, 200)));

    // The search goes from the page down to the innermost object. At (198, 110) both the band and
    // the line match, the line through its 4 pixel margin, and the line wins; at y 500, below the
    // band's end at 150, the page itself is the answer instead of null.
    EXPECT_EQ(Page->GetContainedComponent(50, 110), Memo);
    EXPECT_EQ(Page->GetContainedComponent(250, 140), Band);
    EXPECT_EQ(Page->GetContainedComponent(198, 110), Line);
    EXPECT_EQ(Page->GetContainedComponent(50, 500), Page.get());

    std::vector<TdudComponent*> found;
    // The rectangle overlaps the band too, but the class passed in limits the result to memos.
    Page->GetContainedComponents(dudRect(0, 100, 150, 130), TdudMemoView::StaticClassInfo(), found);
    EXPECT_EQ(found, std::vector<TdudComponent*>{Memo});
}

TEST_F(Objects, SelectionListsMarkComponentsAndKeepOthersForTheInspector) {
    TdudSelectedObjectsList list;
    list.Add(Memo);
    EXPECT_TRUE(Memo->IsSelected());
    TdudFrame font;
    // A frame is no component: Add answers -1 and the count stays at 1, yet the object joins the
    // inspector's list beside the memo, which makes two there.
    EXPECT_EQ(list.Add(&font), -1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.InspSelectedObjects().size(), 2u);
    list.Remove(Memo);
    EXPECT_FALSE(Memo->IsSelected());
    // One Remove empties a list of two: the frame does not stay behind once the last selected
    // component is gone.
    EXPECT_TRUE(list.InspSelectedObjects().empty());
    EXPECT_TRUE(list.Updated);
}

// Sends one click through MouseDown and counts which handlers see it. The restriction stops the
// click before the memo's handler and also keeps it from the band.
TEST_F(Objects, MouseEventsReachTheObjectThenItsParent) {
    auto* band = new CountingBand(Page.get());
    // Lies below the fixture's band, which ends at y 150. The new memo covers y 205 to 225, so the
    // click at (50, 210) falls inside it.
    band->SetBounds(0, 200, 300, 50);
    auto* memo = new CountingMemo(band);
    memo->SetBounds(10, 5, 100, 20);
    struct Case {
        const char* What;
        TdudEventSender From;
        bool Restricted;
        bool FireParent;
        int MemoDowns, BandDowns;
        bool Handled;
    } cases[] = {
        {"designer, object only", esDesigner, false, false, 1, 0, false},
        {"designer, on to the parent", esDesigner, false, true, 1, 1, true},
        {"preview, restricted object", esPreview, true, true, 0, 0, false},
        {"preview, free object", esPreview, false, true, 1, 1, true},
    };
    for (const Case& c : cases) {
        memo->Downs = band->Downs = 0;
        // The memo is shared by the cases, so the restrictions are set or cleared in each one.
        memo->SetRestrictions(c.Restricted ? dudBit(rfDontEditInPreview) : 0);
        // Needs to be fresh for each case, as the routing writes to it: the last check of the loop
        // expects FireParentEvent to be cleared once the band has had the event.
        TdudInteractiveEventsParams p;
        p.EventSender = c.From;
        p.FireParentEvent = c.FireParent;
        EXPECT_EQ(memo->MouseDown(50, 210, 0, 0, p), c.Handled) << c.What;
        EXPECT_EQ(memo->Downs, c.MemoDowns) << c.What;
        EXPECT_EQ(band->Downs, c.BandDowns) << c.What;
        EXPECT_FALSE(p.FireParentEvent && c.BandDowns) << c.What;
    }
    // Entering an object enters its parent first.
    memo->SetRestrictions(0);
    TdudInteractiveEventsParams p;
    memo->MouseEnter(nullptr, p);
    // Only the memo was told of the pointer; the band's state was set on the way.
    EXPECT_TRUE(band->MouseInView());
    EXPECT_EQ(memo->Enters, 1);
    // The point lies outside the memo and the band, and leaving the memo takes the band out of
    // view as well.
    memo->MouseLeave(400, 400, nullptr, p);
    EXPECT_FALSE(memo->MouseInView());
    EXPECT_FALSE(band->MouseInView());
}

namespace {

struct PreviewHooks : ::testing::Test {
    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    TdudReport* Report = nullptr;
    TdudMemoView* Memo = nullptr;
    void SetUp() override {
        gui::EnsureGuiApplication();
        // The timer test runs the dispatcher from this thread, so it is bound here before a report
        // exists.
        platform::Dispatcher::Instance().BindToCurrentThread();
        dudRegisterEngine();
        Report = new TdudReport(Module.get());
        Report->EngineOptions().NewSilentMode = simSilent;
        Report->EngineOptions().DestroyForms = false;
        auto* page = new TdudReportPage(Report);
        page->SetName("Page1");
        auto* band = new TdudReportTitle(page);
        band->SetName("ReportTitle1");
        band->SetBounds(0, 0, 300, 20);
        Memo = new TdudMemoView(band);
        Memo->SetName("Texto");
        Memo->SetBounds(0, 0, 100, 18);
    }
    void TearDown() override {
        // The module owns the report, so the report goes first, while the factories are still set.
        // They are set through free functions and would outlast the test; the progress factory
        // even holds a reference to a log local to its test.
        Module.reset();
        dudSetEngineFactory(nullptr);
        dudSetProgressWindowFactory(nullptr);
        dudSetPreviewWindowFactory(nullptr);
    }
};

class FakeProgress : public TdudCustomProgressWindow {
public:
    // Keeps a reference, so the log has to outlive the window.
    explicit FakeProgress(std::vector<std::string>& Log) : L(Log) {}
    void Show() override { L.push_back("show"); }
    void SetMessage(const std::string& Text) override { L.push_back(Text); }
    bool Terminated() const override { return false; }
    // Closing is seen as destruction: the log gets its "close" when the report lets go of the
    // window.
    ~FakeProgress() override { L.push_back("close"); }
    std::vector<std::string>& L;
};

class FakePreview : public TdudCustomPreviewHost {
public:
    using TdudCustomPreviewHost::TdudCustomPreviewHost;
    int Inits = 0, UnInits = 0;
    void Init(TdudReport*, TdudCustomPreviewPages*) override { ++Inits; }
    void UnInit() override { ++UnInits; }
};

} // namespace

TEST_F(PreviewHooks, ClicksAndThePointerRunTheScriptHandlersAndTheHost) {
    Report->ScriptText().SetText(
        "procedure Clicked(Sender: TdudComponent; Button, Shift: Integer; var Modified: "
        "Boolean);\r\nbegin\r\n  Modified := True;\r\nend;\r\n"
        "procedure Entered(Sender: TdudComponent; var Refresh: Boolean);\r\nbegin\r\n"
        "  Refresh := True;\r\nend;\r\nbegin\r\nend.");
    // The handlers are named below by their script procedures, so the script is compiled before an
    // event is fired.
    ASSERT_TRUE(Report->PrepareScript());
    Memo->OnPreviewClick = "Clicked";
    Memo->OnMouseEnter = "Entered";
    std::vector<std::string> host;
    Report->OnClickObject = [&](TdudView* V, int, int, bool& Modified) {
        // Modified starts as false, so the "modified" in the log proves that the script handler
        // ran before the host's and that its var parameter was passed on.
        host.push_back(V->Name() + (Modified ? " modified" : ""));
    };
    Report->OnMouseEnter = [&](TdudView* V) { host.push_back("enter " + V->Name()); };
    bool modified = false;
    Report->DoPreviewClick(Memo, 1, 0, false, modified);
    EXPECT_TRUE(modified);
    TdudInteractiveEventsParams p;
    Report->DoMouseEnter(Memo, nullptr, p);
    EXPECT_TRUE(p.Refresh);
    EXPECT_EQ(host, (std::vector<std::string>{"Texto modified", "enter Texto"}));
}

TEST_F(PreviewHooks, ProgressWindowsShowThePageBeingMade) {
    std::vector<std::string> log;
    dudSetProgressWindowFactory([&](TdudReport*) { return std::make_unique<FakeProgress>(log); });
    Report->InternalOnProgressStart(ptPrinting);
    Report->InternalOnProgress(ptPrinting, 2);
    Report->InternalOnProgressStop(ptPrinting);
    // A run shows progress only in the old style.
    Report->InternalOnProgressStart(ptRunning);
    // The start just before this left no trace. Had it opened a window, the log would hold a third
    // "show".
    Report->OldStyleProgress = true;
    Report->InternalOnProgressStart(ptRunning);
    Report->InternalOnProgress(ptRunning, 3);
    Report->InternalOnProgressStop(ptRunning);
    EXPECT_EQ(log, (std::vector<std::string>{"show", "Printing page 2", "close", "show", "Preparing page 3",
                                             "close"}));
}

TEST_F(PreviewHooks, AShownReportIsPreparedOnTheNextTimerTick) {
    // Lives on the stack while the report lasts until TearDown, hence the SetPreview(nullptr) at
    // the end of the test.
    FakePreview preview(nullptr);
    Report->SetPreview(&preview);
    EXPECT_EQ(preview.Inits, 1);
    int shown = 0;
    Report->OnPreview = [&](TObject*) { ++shown; };
    Report->SetPreview(nullptr);
    EXPECT_EQ(preview.UnInits, 1);
    // Attaching the same preview again initialises it a second time, and ShowReport adds the
    // third.
    Report->SetPreview(&preview);
    Report->ShowReport();
    EXPECT_TRUE(Report->TimerEnabled());
    EXPECT_EQ(preview.Inits, 3) << "shown at once, before the report is prepared";
    // Runs the dispatcher until the tick has come and the timer is off again, with a limit so that
    // a timer that stays on fails the test instead of hanging it.
    ASSERT_TRUE(platform::Dispatcher::Instance().RunUntil([&] { return !Report->TimerEnabled(); }, 30000));
    EXPECT_EQ(preview.Inits, 4) << "the run starts the preview over with its pages";
    Report->SetPreview(nullptr);
}
