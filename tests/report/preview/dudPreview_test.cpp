// The preview window on the 10,000-row list report: paging, zoom modes,
// search, the outline, saving and reopening a prepared report; and what
// the pages' layout, the scroll model and the hit texts of a search do
// on their own.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidgetItem>
#include <QWidget>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "framework/IniFiles.h"
#include "gui/Application.h"
#include "gui/GuiApplication.h"
#include "platform/ScopeExit.h"
#include "report/dudClass.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewForm.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudUpDown.h"
#include "report/support/ListReport.h"
#include "report/support/OrderTicket.h"
#include "support/TestSupport.h"

using reporttest::ListReport;

// ---- Layout and scrolling on their own ------------------------------------------------------

TEST(PageLayout, RowsAreCentredAndWidePagesKeepTheirMargin) {
    // The wanted numbers follow from a gap of 10 between pages and 10 added to the centred left
    // edge. Two pages of 100 take 210 of 400, which leaves 95 on the left, so the first sits at
    // 105 and the second at 105 + 100 + 10 = 215. Three pages of 150 would need 470, so the third
    // starts a new row at 10 + 200 + 10 = 220, below the taller page of the first row.
    struct Case {
        const char* Name;
        std::vector<std::pair<int, int>> Pages; // width, height
        int Client;
        std::vector<std::pair<int, int>> Want; // OffsetX, OffsetY
    } cases[] = {
        {"one narrow page is centred", {{100, 200}}, 400, {{160, 10}}},
        {"a page wider than the client sits 10 from the left", {{500, 200}}, 400, {{10, 10}}},
        {"two pages that fit share a centred row", {{100, 200}, {100, 150}}, 400, {{105, 10}, {215, 10}}},
        {"a third that does not fit starts a row below the tallest",
         {{150, 200}, {150, 150}, {150, 100}},
         400,
         {{55, 10}, {215, 10}, {135, 220}}},
    };
    // Each case gets a list of its own, as pages add up in a list and would shift the rows of the
    // next case.
    for (const Case& c : cases) {
        TdudPageList list;
        for (auto [w, h] : c.Pages)
            list.AddPage(w, h);
        // The offsets are worked out here from all pages added so far, so this has to come after
        // the last AddPage.
        list.CalcBounds(c.Client);
        for (size_t i = 0; i < c.Want.size(); ++i) {
            EXPECT_EQ(list.Items(static_cast<int>(i)).OffsetX, c.Want[i].first) << c.Name << ", page " << i;
            EXPECT_EQ(list.Items(static_cast<int>(i)).OffsetY, c.Want[i].second) << c.Name << ", page " << i;
        }
    }
}

TEST(PageLayout, APageIsCurrentOnceItsTopIsWithinAFifthOfItsHeight) {
    TdudPageList list;
    for (int i = 0; i < 3; ++i)
        list.AddPage(100, 500);
    // Two pages side by side would need 100 + 10 + 100 = 210, more than the 120 given.
    list.CalcBounds(120); // one page a row: tops 10, 520, 1030
    EXPECT_EQ(list.FindPage(0), 0);
    // A fifth of 500 is 100, so the second page, whose top is 520, takes over at 420. At 419 the
    // first is still current.
    EXPECT_EQ(list.FindPage(520 - 101), 0);
    EXPECT_EQ(list.FindPage(520 - 100), 1);
    // A position far below the last page answers the last page, not an error value.
    EXPECT_EQ(list.FindPage(5000), 2);
    // A hit test between two pages of a row answers the vertical search.
    TdudPageList row;
    row.AddPage(100, 100);
    row.AddPage(100, 100);
    // At a client width of 400 both pages share a row, with left edges at 105 and 215.
    row.CalcBounds(400);
    EXPECT_EQ(row.FindPage(50, row.Items(1).OffsetX + 5), 1);
    EXPECT_EQ(row.FindPage(50, row.Items(0).OffsetX + 5), 0);
    // 105 + 104 = 209 lies past the first page's right edge at 205 and before the second page at
    // 215, so no page is hit. Both tops are at 10, and the vertical search then answers the later
    // one.
    EXPECT_EQ(row.FindPage(50, row.Items(0).OffsetX + 104), 1) << "the gap answers the last page above";
}

TEST(PageLayout, WithoutPagesAnA4PageScaledByTheZoomStandsIn) {
    TdudPageList list;
    // An A4 page at 96 dots per inch is 794 by 1123 pixels. Half of that is 397 by 561.5, rounded
    // to 562; the left edge is (1000 - 397) / 2 = 301.5, rounded to 302, and the top margin of 10
    // shrinks to 5 with the zoom.
    const TRect r = list.GetPageBounds(0, 1000, false, 0.5);
    EXPECT_EQ(r.Right - r.Left, 397);
    EXPECT_EQ(r.Bottom - r.Top, 562);
    EXPECT_EQ(r.Left, 302);
    EXPECT_EQ(r.Top, 5);
    // At full size the page is wider than the 300 available, so centring gives way to the fixed
    // margin of 10.
    EXPECT_EQ(list.GetPageBounds(0, 300, false, 1).Left, 10);
    EXPECT_EQ(list.GetMaxBounds().X, 0);
}

TEST(ScrollWindow, PositionsStayWithinRangeMinusPage) {
    gui::EnsureGuiApplication();
    TdudScrollWin w(nullptr);
    w.SetVertRange(1000);
    w.SetVertPage(300);
    // The highest position is range minus page, 1000 - 300 = 700. 900 is cut to that, -5 is raised
    // to 0, and 700 itself is still allowed.
    struct {
        int Ask, Want;
    } cases[] = {{500, 500}, {900, 700}, {-5, 0}, {700, 700}};
    for (auto c : cases) {
        w.SetVertPosition(c.Ask);
        EXPECT_EQ(w.VertPosition(), c.Want) << "asked " << c.Ask;
    }
    // Range minus page is now 1000 - 2000, which is negative; the position must end at 0 and not
    // below it.
    w.SetVertPage(2000);
    w.SetVertPosition(100);
    EXPECT_EQ(w.VertPosition(), 0) << "a page larger than the range";
    // The smaller page comes back first, since with the large one the position could not leave 0
    // and the handler would have no change to act on.
    w.SetVertPage(300);
    // The handler gets the new position by reference and may replace it: 600 is within the range,
    // yet the 42 written here is what stays.
    w.OnScrollPosChange = [](TObject*, TdudScrollerOrientation, int& Value) { Value = 42; };
    w.SetVertPosition(600);
    EXPECT_EQ(w.VertPosition(), 42);
}

TEST(SearchHitText, ShowsUpToTenCharactersAroundTheHit) {
    const std::string s = "Tabela de preços número 12345 do cardápio principal";
    EXPECT_EQ(dudClipText(s, 1, 6), "Tabela de preços ")
        << "a hit at the start shows the text from its start";
    // Positions count from 1 and in characters, not bytes: the accented letters before the number
    // would shift a byte count. The hit covers 25 to 29, so the clip runs from 15 to 39, which is
    // 25 characters.
    EXPECT_EQ(dudClipText(s, 25, 5), "os número 12345 do cardáp");
    EXPECT_EQ(dudClipText(s, 42, 9), "o cardápio principal")
        << "a hit near the end shows the text to its end";
}

// ---- The list report in the preview window ------------------------------------------------------

namespace {

// The list report (10,000 rows, about 170 pages) prepared once for all.
struct ListPreview : ::testing::Test {
    // Shared by the tests of this fixture because preparing 10,000 rows is slow. A test that adds
    // or deletes pages should build a report of its own, as the page deletion test does, or later
    // tests would see its changes.
    static inline std::unique_ptr<ListReport> List;
    std::unique_ptr<testsupport::TempDir> Settings;
    std::unique_ptr<TdudPreviewForm> Form;
    // Messages of failed searches, filled by the handler that Open installs.
    std::vector<std::string> NotFound;

    static void SetUpTestSuite() {
        gui::EnsureGuiApplication();
        List = std::make_unique<ListReport>(10000);
        ASSERT_TRUE(List->Report->PrepareReport()) << List->Report->Errors().Text();
    }
    // Releases the report when the suite ends and does not leave it to the destruction of static
    // objects at program exit.
    static void TearDownTestSuite() { List.reset(); }

    void SetUp() override {
        // Window preferences go to a folder of the test's own.
        Settings = std::make_unique<testsupport::TempDir>();
        // Set before the form is created, so that the form already finds the test's folder when it
        // looks for its preferences. The last argument replaces a value that is already set.
        setenv("XDG_CONFIG_HOME", Settings->Path().c_str(), 1);
        // A maximized window would not keep the bounds that Open gives it, and the layout would
        // then depend on the screen.
        List->Report->PreviewOptions().Maximized = false;
        Form = Open(*List->Report);
    }
    void TearDown() override {
        // The form goes while the variable still points to the test's folder, so whatever it does
        // on closing sees the same setting as at its start.
        Form.reset();
        unsetenv("XDG_CONFIG_HOME");
    }

    // Builds a shown preview window for a report and hands it to the caller. The report must
    // outlive the form, and so must the fixture, because the handler installed here writes to its
    // NotFound list.
    std::unique_ptr<TdudPreviewForm> Open(TdudReport& R) {
        auto f = std::make_unique<TdudPreviewForm>(nullptr);
        f->Init(&R);
        f->SetBounds(20, 20, 900, 700);
        f->Show();
        // Lets the event loop run for a moment so that showing and resizing take effect before a
        // test measures anything.
        QTest::qWait(20);
        // Replaces the message box that a failed search would otherwise open and that would wait
        // for a user.
        f->Preview->OnNotFound = [this](const std::string& Text) { NotFound.push_back(Text); };
        return f;
    }

    TdudPreview& P() { return *Form->Preview; }
    TdudPreviewWorkspace& W() { return *P().Workspace(); }

    // The rectangle of page Index (0-based) in the visible area.
    TRect OnScreen(int Index) {
        // Page bounds are relative to the whole scrolled content, so the scroll position is taken
        // off on both axes. A page above the visible area therefore gets a negative top.
        const TRect r = W().PageBounds(Index);
        return TRect{r.Left - W().HorzPosition(), r.Top - W().VertPosition(), r.Right - W().HorzPosition(),
                     r.Bottom - W().VertPosition()};
    }

    // The rows a page holds: the first page's "Produto numero" lines.
    static int RowsPerPage() {
        // Counts the memos whose text begins with the prefix; rfind with position 0 tests the
        // start of the text and nothing further on.
        TdudReportPage* p = List->Store().GetPage(0);
        int rows = 0;
        for (TdudComponent* c : p->AllObjects())
            if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Text().rfind("Produto numero", 0) == 0)
                ++rows;
        return rows;
    }
};

} // namespace

TEST_F(ListPreview, GoesToTheLastPageAndBack) {
    const int count = P().PageCount();
    // Guards the numbers used below: page 12 has to exist and 99999 has to be out of range.
    ASSERT_GT(count, 100);
    Form->LastB->Click();
    EXPECT_EQ(P().PageNo(), count);
    EXPECT_EQ(Form->PageE->Text(), std::to_string(count));
    EXPECT_EQ(Form->StatusText(0), "Page " + std::to_string(count) + " of " + std::to_string(count));
    const TRect last = OnScreen(count - 1);
    // Near the end of the scroll range the last page need not reach the top edge, so the two
    // checks ask for an overlap with the visible area and not for a fixed position.
    EXPECT_LT(last.Top, W().ClientHeight()) << "the last page is in view";
    EXPECT_GT(last.Bottom, 0);
    Form->PriorB->Click();
    EXPECT_EQ(P().PageNo(), count - 1);
    Form->FirstB->Click();
    EXPECT_EQ(P().PageNo(), 1);
    EXPECT_EQ(OnScreen(0).Top, 10) << "the page's top sits 10 pixels below the edge";
    // Typing a page number; out-of-range numbers are clamped.
    for (auto [typed, want] : {std::pair{"12", 12}, {"0", 1}, {"99999", count}, {"abc", count}}) {
        // Setting the text alone does not turn the page; PageEApply reads the field. The order of
        // the cases matters: "abc" is no number and keeps the current page, which is the last one
        // because 99999 was clamped to it just before.
        Form->PageE->SetText(typed);
        Form->PageEApply();
        EXPECT_EQ(P().PageNo(), want) << typed;
    }
}

TEST_F(ListPreview, ScrollingMakesThePageAtTheTopCurrent) {
    P().SetPageNo(30);
    // The difference of the two tops is the distance from one page to the next, whatever the
    // scroll position is. Twice that distance leads from page 30 to page 32 without a call to
    // SetPageNo.
    W().SetVertPosition(W().VertPosition() + 2 * (OnScreen(1).Top - OnScreen(0).Top));
    EXPECT_EQ(P().PageNo(), 32);
    EXPECT_EQ(Form->PageE->Text(), "32");
}

TEST_F(ListPreview, ZoomsToPageWidthAndWholePageKeepingThePage) {
    P().SetPageNo(7);
    const int pageWidth = 794, pageHeight = 1123;
    // Entry 6 follows the six percentages of the list and stands for page width; entry 7, used
    // below, stands for the whole page.
    Form->ZoomCB->SetItemIndex(6);
    Form->ZoomCBClick();
    EXPECT_EQ(P().ZoomMode(), zmPageWidth);
    // The width is reduced by the scroll bar and by 26 pixels. The tolerance of one pixel absorbs
    // rounding.
    EXPECT_NEAR(P().Zoom() * pageWidth, W().Width() - TdudScrollWin::ScrollBarWidth() - 26, 1);
    EXPECT_EQ(P().PageNo(), 7);
    // After a choice by mode the box shows the percentage that came out of it, not the name of the
    // mode.
    EXPECT_EQ(Form->ZoomCB->Text(), std::to_string(static_cast<int>(std::nearbyint(P().Zoom() * 100))) + "%");

    Form->ZoomCB->SetItemIndex(7);
    Form->ZoomCBClick();
    EXPECT_EQ(P().ZoomMode(), zmWholePage);
    EXPECT_EQ(P().PageNo(), 7) << "whole page keeps the current page";
    const TRect r = OnScreen(6);
    EXPECT_GE(r.Top, 0);
    EXPECT_LE(r.Bottom, W().ClientHeight()) << "the whole page is in view";
    // The height loses the same 26 pixels, but nothing for a scroll bar.
    EXPECT_NEAR(P().Zoom() * pageHeight, W().Height() - 26, 1);

    // A typed zoom: the first "%" and the blanks go.
    Form->ZoomCB->SetText(" 1 5 0 %");
    Form->ZoomCBClick();
    EXPECT_DOUBLE_EQ(P().Zoom(), 1.5);
    EXPECT_EQ(Form->ZoomCB->Text(), "150%");
    P().SetZoom(0.1);
    // SetZoom has a lower limit of its own at 0.25, below the 0.3 at which the wheel stops.
    EXPECT_DOUBLE_EQ(P().Zoom(), 0.25);
    // Ctrl+wheel steps by 0.1 and stops at 0.3.
    P().SetZoom(0.35);
    // 0.35 less 0.1 would be 0.25, so the first step is already cut to 0.3, and the second must
    // leave it there.
    P().MouseWheelScroll(-120, ssCtrl, TPoint{}, false);
    EXPECT_NEAR(P().Zoom(), 0.3, 1e-9);
    P().MouseWheelScroll(-120, ssCtrl, TPoint{}, false);
    EXPECT_NEAR(P().Zoom(), 0.3, 1e-9);
}

TEST_F(ListPreview, SearchFindsATextOnPage50AndShowsIt) {
    const int rpp = RowsPerPage();
    ASSERT_GT(rpp, 10);
    // Rows of the first group start on page 1 after its header; later pages
    // are all rows and group headers: the row looked for sits safely inside
    // page 50.
    const int row = 49 * rpp + rpp / 2;
    const std::string text = "Produto numero " + std::to_string(row);
    int page = -1;
    // Looks the row up in the prepared pages without using the search, so that the page expected
    // below is known independently. GetPage counts from 0, hence the i + 1.
    for (int i = 40; i < 60 && page < 0; ++i)
        for (TdudComponent* c : List->Store().GetPage(i)->AllObjects())
            if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Text() == text) page = i + 1;
    ASSERT_EQ(page, 50) << "fixture: the row looked for is on page 50";

    Form->FindB->Click();
    ASSERT_TRUE(P().FindFmVisible());
    TdudSearchForm& s = *P().SearchPane();
    // The mixed case shows that the search ignores case unless it is told otherwise.
    s.edtFind->SetText("produto NUMERO " + std::to_string(row));
    // Starts the search at the beginning of the report, whatever page is current.
    s.chkBeg->SetChecked(true);
    s.btnFind->Click();
    EXPECT_TRUE(P().FindTextFound());
    EXPECT_EQ(P().PageNo(), 50);
    // The state is reached without naming a preview and describes the latest hit, so it has to be
    // read before another search runs.
    const TdudSearchState& st = dudSearchState();
    const TRect p = OnScreen(49);
    // The hit's bounds are in unscaled page units. They are multiplied by the zoom and then moved
    // by the page's place on screen.
    const int top = p.Top + static_cast<int>(st.TextBounds.Top * P().Zoom());
    const int bottom = p.Top + static_cast<int>(st.TextBounds.Bottom * P().Zoom());
    EXPECT_GE(top, 0);
    EXPECT_LE(bottom, W().ClientHeight()) << "the hit is scrolled into view";
    EXPECT_TRUE(NotFound.empty());

    // The same search again finds no further hit: "Text not found".
    s.chkBeg->SetChecked(false);
    // With the box cleared the search goes on behind the previous hit. The row occurs once, so
    // nothing is left to find.
    s.btnFind->Click();
    EXPECT_FALSE(P().FindTextFound());
    ASSERT_EQ(NotFound.size(), 1u);
    EXPECT_EQ(NotFound[0], "Text not found");

    // Case counts when asked to.
    EXPECT_FALSE(P().FindText("produto numero " + std::to_string(row), true, true));
    EXPECT_TRUE(P().FindText("Produto numero " + std::to_string(row), true, true));
}

TEST_F(ListPreview, TextNotFoundIsShownInAMessageBox) {
    P().OnNotFound = nullptr; // as a host that sets no handler of its own
    std::vector<std::string> boxes;
    // Type and buttons are folded into the recorded text, so the one comparison below also proves
    // that a single box was opened.
    gui::SetMessageHandler([&](const std::string& Text, gui::TMsgDlgType Type, unsigned Buttons) {
        boxes.push_back(Text + (Type == gui::mtInformation ? " (information" : " (other") +
                        (Buttons == gui::mbOK ? ", OK)" : ")"));
        return 1;
    });
    // The handler refers to the local list, so it must be gone before that list is. This object is
    // declared later and therefore runs first, even if the test is left early.
    platform::ScopeExit restore([] { gui::SetMessageHandler(nullptr); });
    EXPECT_FALSE(P().FindText("nowhere in the list", true, false));
    EXPECT_EQ(boxes, std::vector<std::string>{"Text not found (information, OK)"});
}

TEST_F(ListPreview, ListSearchGroupsHitsByPageAndAPageNodeGoesThere) {
    const int count = P().PageCount();
    Form->FindB->Click();
    TdudSearchForm& s = *P().SearchPane();
    s.chkFindAll->SetChecked(true);
    EXPECT_TRUE(s.trvFind->Visible());
    s.edtFind->SetText("Folha 5");
    s.btnFind->Click();
    // "Folha 5" is also the start of "Folha 50" and the like, so a hit is expected on each page
    // whose number begins with 5. With 170 pages these would be 5 and 50 to 59, eleven in all.
    int pages = 0;
    for (int n = 1; n <= count; ++n)
        if (std::to_string(n)[0] == '5') ++pages;
    EXPECT_EQ(static_cast<int>(s.Hits().size()), pages);
    ASSERT_NE(s.trvFind->FindTopNode("Pages 50"), nullptr);
    // Selecting the page's node is enough to go there; no hit below it has to be chosen.
    s.trvFind->SelectNode(s.trvFind->FindTopNode("Pages 50"));
    EXPECT_EQ(P().PageNo(), 50);
    // A hit node shows its hit.
    s.trvFind->SelectNode(s.trvFind->FindTopNode("Pages 5")->child(0));
    EXPECT_TRUE(P().FindTextFound());
    EXPECT_EQ(P().PageNo(), 5);
    EXPECT_EQ(TdudTreeView::NodeText(s.trvFind->FindTopNode("Pages 5")->child(0)), "Folha 5");
    // Pressing Find again with the same options does nothing.
    s.trvFind->Clear();
    // The tree was emptied by hand just before, so a search that ran again would fill it. It
    // staying empty proves that the click was ignored.
    s.btnFind->Click();
    EXPECT_EQ(s.trvFind->NodeCount(), 0);
}

TEST_F(ListPreview, TheOutlineJumpsToItsPage) {
    Form->OutlineB->Click();
    ASSERT_TRUE(P().OutlineVisible());
    TdudTreeView& tree = *P().OutlineTree();
    ASSERT_EQ(tree.NodeCount(), 100) << "one entry per group";
    QTreeWidgetItem* node = tree.FindTopNode("Grupo 73");
    ASSERT_NE(node, nullptr);
    tree.SelectNode(node);
    // The page depends on how the rows fell, so no number is fixed here. The loop below checks
    // instead that the group's header is on the page reached.
    const int page = P().PageNo();
    bool there = false;
    for (TdudComponent* c : List->Store().GetPage(page - 1)->AllObjects())
        if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Text() == "Grupo 73") there = true;
    EXPECT_TRUE(there) << "page " << page << " holds the group's header";
    const TRect r = OnScreen(page - 1);
    // A page scrolled to its very top sits at 10. A header further down moves the page's top above
    // that, so smaller and negative values are right.
    EXPECT_LE(r.Top, 10) << "scrolled to the entry's position on its page";
    // Outline and thumbnails exclude each other: opening one hides the other and releases its
    // button.
    Form->ThumbB->Click();
    EXPECT_TRUE(P().ThumbnailVisible());
    EXPECT_FALSE(P().OutlineVisible());
    EXPECT_FALSE(Form->OutlineB->Down());
}

TEST_F(ListPreview, SavesAndReopensThePreparedReport) {
    testsupport::TempDir dir;
    const std::string file = dir.File("lista.dup3");
    const int count = P().PageCount();
    P().SaveToFile(file);
    EXPECT_FALSE(P().Locked());

    // Another preview, for an empty report, opens the file.
    ListReport other(0);
    // The form is declared after its report and is also released by hand at the end, so the report
    // outlives it.
    auto form = Open(*other.Report);
    TdudPreview& q = *form->Preview;
    q.LoadFromFile(file);
    EXPECT_EQ(q.PageCount(), count);
    EXPECT_EQ(q.PageNo(), 1);
    // The empty report has no groups of its own, so these entries come from the file.
    EXPECT_EQ(q.OutlineTree()->NodeCount(), 100);
    // Finding the last page's footer text shows that the contents came back as well as the number
    // of pages.
    EXPECT_TRUE(q.FindText("Folha " + std::to_string(count), true, false));
    EXPECT_EQ(q.PageNo(), count);

    // A file that is not there: the error travels on, the preview is
    // usable again on page 1.
    EXPECT_ANY_THROW(q.LoadFromFile(dir.File("nada.dup3")));
    // The lock taken for loading has to be released on the error path too, otherwise the preview
    // would stay blocked.
    EXPECT_FALSE(q.Locked());
    // Both outcomes of a failed load are accepted: page 1 if pages remain, 0 if there are none.
    EXPECT_EQ(q.PageNo(), q.PageCount() > 0 ? 1 : 0);
    form.reset();
}

TEST_F(ListPreview, KeysPageAndScroll) {
    // Key 35 goes to the last page and 36 to the first; with Ctrl, 34 goes one page on and 33 one
    // back. A wanted page of -1 means the last one, whose number is known only at run time.
    struct {
        int Key;
        TShiftState Shift;
        int From, Want;
    } cases[] = {{35, 0, 1, -1}, {36, 0, 9, 1}, {34, ssCtrl, 9, 10}, {33, ssCtrl, 9, 8}};
    for (auto c : cases) {
        P().SetPageNo(c.From);
        // KeyDown takes the key by reference and sets it to 0 once it has dealt with it, so a
        // variable is needed, and a fresh one for each case.
        int key = c.Key;
        P().KeyDown(key, c.Shift);
        EXPECT_EQ(P().PageNo(), c.Want < 0 ? P().PageCount() : c.Want) << "key " << c.Key;
        EXPECT_EQ(key, 0);
    }
    P().SetPageNo(9);
    const int v = W().VertPosition();
    int down = 34;
    P().KeyDown(down, 0);
    // Without Ctrl the same key 34 scrolls by 300 pixels and does not jump to the next page.
    EXPECT_EQ(W().VertPosition(), v + 300);
}

// ---- The order ticket in the preview ------------------------------------------------------------

TEST(TicketPreview, ShowsTheTicketWholeAndFindsItsLines) {
    gui::EnsureGuiApplication();
    testsupport::TempDir settings;
    setenv("XDG_CONFIG_HOME", settings.Path().c_str(), 1);
    reporttest::OrderTicket ticket(4);
    ASSERT_TRUE(ticket.Report->PrepareReport()) << ticket.Report->Errors().Text();
    ticket.Report->PreviewOptions().Maximized = false;
    // The options are set before Init, which hands the report to the form, so that the window
    // opens in this mode.
    ticket.Report->PreviewOptions().ZoomMode = zmWholePage;
    TdudPreviewForm form(nullptr);
    form.Init(ticket.Report);
    form.SetBounds(0, 0, 819, 622);
    form.Show();
    QTest::qWait(20);
    TdudPreview& p = *form.Preview;
    ASSERT_EQ(p.PageCount(), 1);
    EXPECT_EQ(form.StatusText(0), "Page 1 of 1");
    EXPECT_EQ(form.Caption(), "Guia de comanda");
    const TRect r = p.Workspace()->PageBounds(0);
    EXPECT_LE(r.Bottom - p.Workspace()->VertPosition(), p.Workspace()->ClientHeight())
        << "the whole ticket shows";
    EXPECT_TRUE(p.FindText("cerveja long", true, false));
    EXPECT_EQ(p.PageNo(), 1);
    EXPECT_GT(dudSearchState().TextBounds.Top, 0);
    // The search below is meant to fail. An empty handler keeps it from opening a message box.
    p.OnNotFound = [](const std::string&) {};
    EXPECT_FALSE(p.FindText("FEIJOADA", true, false));
    unsetenv("XDG_CONFIG_HOME");
}

TEST(ToolbarControls, BlendMixesTwoColoursByShare) {
    // Each colour channel is mixed on its own, with red in the lowest byte. In the first case red
    // stays 255, while green and blue get 0.7 * 255 = 178.5, rounded to 179 or B3. At an Alpha of
    // 100 the unit changes: 255 * 100 / 1000 = 25.5 gives 26 or 1A, a tenth of the first colour
    // and not all of it.
    struct {
        TColor A, B;
        int Alpha;
        TColor Want;
    } cases[] = {
        {0x0000FF, 0xFFFFFF, 30, 0xB3B3FF}, // 30 % red over white, rounded half up
        {0x000000, 0xFFFFFF, 50, 0x808080},
        {0x0000FF, 0x000000, 100, 0x00001A}, // from 100 on: per mille
        {0x123456, 0x654321, 0, 0x654321},
    };
    for (auto c : cases)
        EXPECT_EQ(dudBlend(c.A, c.B, c.Alpha), c.Want)
            << std::hex << c.A << " " << c.B << " " << std::dec << c.Alpha;
}

TEST(ToolbarControls, TheZoomBoxListIsAsHighAsItsItemsUpToTheDropDownCount) {
    gui::EnsureGuiApplication();
    TdudComboBox box(nullptr);
    const int h = box.ItemHeight();
    // An empty list is still one row high, plus the 2 pixels that the filled lists below have too.
    EXPECT_EQ(box.GetListHeight(), h + 2) << "no items";
    box.SetItems({"25%", "50%", "75%", "100%", "150%", "200%", "Page width", "Whole page"});
    box.DropDownCount = 20;
    // The count of 20 is only an upper limit; with eight items the list is eight rows high.
    EXPECT_EQ(box.GetListHeight(), 8 * h + 2);
    box.DropDownCount = 5;
    EXPECT_EQ(box.GetListHeight(), 5 * h + 2);
    box.SetListWidth(100);
    box.SetPPI(144);
    // The width was set before the change of resolution and grows with it: 100 * 144 / 96 = 150.
    EXPECT_EQ(box.ListWidth(), 150);
    EXPECT_GT(GetFontHeight(box.Font()), 0);
}

TEST(ToolbarControls, TheZoomBoxIsDrawnFlatUntilTheMouseOrItsListMakesItHot) {
    gui::EnsureGuiApplication();
    TdudComboBox box(nullptr);
    box.SetItems({"50%", "100%", "Page width"});
    box.SetBounds(0, 0, 86, 24);
    auto* widget = static_cast<QComboBox*>(box.Widget());
    widget->show();
    QTest::qWait(10);
    // A box alone in its window has its edit field focused, which is hot
    // too; the mouse may rest on it as well.
    ASSERT_TRUE(widget->lineEdit()->hasFocus());
    EXPECT_EQ(box.ButtonState(), TdudComboBox::cbHot);
    QEvent leave(QEvent::Leave);
    // Takes away both things that make the box hot, the mouse over it and the focus in its edit
    // field. Without this the flat look could not be tested reliably.
    auto settle = [&] {
        QApplication::sendEvent(widget, &leave);
        widget->lineEdit()->clearFocus();
        EXPECT_FALSE(box.MouseInControl());
    };
    settle();
    const int w = 86, h = 24, bw = box.ButtonWidth();
    // The named colours are system colours and must be turned into real RGB values before they can
    // be compared with pixels.
    auto rgb = [](TColor C) { return static_cast<TColor>(ColorToRGB(C)); };
    struct Look {
        TColor Border, Inner, ButtonFill, Separator, SeparatorFoot;
    };
    // The border, the window-coloured frame inside it, a pixel of the
    // button away from its arrow, and the separator left of the button
    // (and where it meets the bottom border).
    auto look = [&] {
        // Paints into a bitmap instead of reading the screen. With a width of 86 and a button of
        // 11, the separator is read at x = 86 - 11 - 4 = 71 and the button at x = 83.
        TBitmap shot;
        box.PaintTo(shot);
        return Look{shot.Pixel(0, h / 2), shot.Pixel(1, h / 2), shot.Pixel(w - 3, 2),
                    shot.Pixel(w - bw - 4, h / 2), shot.Pixel(w - bw - 4, h - 1)};
    };
    auto expect = [&](const char* State, std::array<TColor, 4> Colours) {
        // The border colour is used twice, because the foot of the separator must show the border
        // running through unbroken.
        const Look Want{Colours[0], Colours[1], Colours[2], Colours[3], Colours[0]};
        SCOPED_TRACE(State);
        const Look got = look();
        EXPECT_EQ(got.Border, rgb(Want.Border)) << std::hex << got.Border;
        EXPECT_EQ(got.Inner, rgb(Want.Inner)) << std::hex << got.Inner;
        EXPECT_EQ(got.ButtonFill, rgb(Want.ButtonFill)) << std::hex << got.ButtonFill;
        EXPECT_EQ(got.Separator, rgb(Want.Separator)) << std::hex << got.Separator;
        EXPECT_EQ(got.SeparatorFoot, got.Border) << "the separator stops above the border";
    };

    EXPECT_EQ(box.ButtonState(), TdudComboBox::cbNormal);
    // In the flat state the separator has the window colour and so cannot be told from the field
    // around it.
    expect("flat", {clBtnFace, clWindow, clBtnFace, clWindow});

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(widget, &enter);
    EXPECT_TRUE(box.MouseInControl());
    EXPECT_EQ(box.ButtonState(), TdudComboBox::cbHot);
    // A hot button is filled with 30 per cent of the highlight colour; the dropped-down state
    // below uses 50.
    expect("hot", {clHighlight, clWindow, dudBlend(clHighlight, clWindow, 30), clHighlight});
    QApplication::sendEvent(widget, &leave);
    expect("flat again", {clBtnFace, clWindow, clBtnFace, clWindow});

    box.SetDroppedDown(true);
    // The list opens and closes with the help of the event loop, so the state is read after a
    // short wait.
    QTest::qWait(10);
    ASSERT_TRUE(box.DroppedDown());
    EXPECT_EQ(box.ButtonState(), TdudComboBox::cbDropped);
    expect("dropped down", {clHighlight, clWindow, dudBlend(clHighlight, clWindow, 50), clHighlight});
    box.SetDroppedDown(false);
    QTest::qWait(10);
    // Closing the list gives the edit field the focus back: still hot.
    EXPECT_EQ(box.ButtonState(), TdudComboBox::cbHot);
    // Mouse and focus are taken away again, as the focus that came back with the closing would
    // keep the border highlighted.
    settle();
    expect("closed", {clBtnFace, clWindow, clBtnFace, clWindow});

    // Disabled: a button-face box in a shadow frame, the edit field too.
    box.SetEnabled(false);
    {
        TBitmap shot;
        box.PaintTo(shot);
        EXPECT_EQ(shot.Pixel(0, h / 2), rgb(clBtnShadow));
        EXPECT_EQ(shot.Pixel(1, h / 2), rgb(clBtnFace));
        EXPECT_EQ(shot.Pixel(w - 3, 2), rgb(clBtnFace));
        EXPECT_EQ(shot.Pixel(10, h / 2), rgb(clBtnFace)) << "the edit field";
    }
    box.SetEnabled(true);
    widget->hide();
}

TEST(ToolbarControls, TheZoomBoxKeepsItsEditFieldInsideTheFlatBorder) {
    gui::EnsureGuiApplication();
    TdudComboBox box(nullptr);
    box.SetItems({"50%", "100%"});
    box.SetItemIndex(1);
    box.Widget()->show();
    struct Case {
        int Width, Height, Offset, PPI;
    } cases[] = {{86, 24, 0, 96}, {120, 30, 0, 96}, {120, 30, 20, 96}, {120, 30, 0, 144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Width << "x" << c.Height << " offset " << c.Offset << " at " << c.PPI);
        box.SetPPI(c.PPI);
        box.SetEditOffset(c.Offset);
        box.SetBounds(0, 0, c.Width, c.Height);
        QTest::qWait(1);
        EXPECT_EQ(box.ButtonWidth(), c.PPI == 96 ? 11 : 16);
        const QRect edit = static_cast<QComboBox*>(box.Widget())->lineEdit()->geometry();
        // The field starts 3 pixels in, after the offset, and leaves 3 above and below. For 120 by
        // 30 with an offset of 20 and a button of 11 that gives x = 23, a width of 120 - 11 - 20 -
        // 8 = 81 and a height of 24.
        EXPECT_EQ(edit, QRect(c.Offset + 3, 3, c.Width - box.ButtonWidth() - c.Offset - 8, c.Height - 6));
        TBitmap shot;
        box.PaintTo(shot);
        // Left of the field: the window colour, also over an offset.
        EXPECT_EQ(shot.Pixel(2 + c.Offset, c.Height / 2), static_cast<TColor>(ColorToRGB(clWindow)));
    }
    box.SetReadOnly(true);
    EXPECT_TRUE(static_cast<QComboBox*>(box.Widget())->lineEdit()->isReadOnly());
    EXPECT_TRUE(box.ReadOnly());
}

// A window that closes takes the controls' widgets with it before the
// controls themselves go: neither touches what went with them (the
// sanitizer build reports any late read or downcast).
TEST(ToolbarControls, ArrowsAndZoomBoxOutliveTheirWindowQuietly) {
    gui::EnsureGuiApplication();
    auto* window = new QWidget;
    auto box = std::make_unique<TdudComboBox>(nullptr);
    auto arrows = std::make_unique<TdudUpDown>(nullptr);
    TEdit edit(nullptr);
    arrows->SetAssociate(&edit);
    // The new parent owns the widgets from here on and deletes them with itself, while the control
    // objects stay with the test.
    for (QWidget* w : {box->Widget(), arrows->Widget(), edit.Widget()})
        w->setParent(window);
    window->show();
    QTest::qWait(1);
    delete window;
    // The edit object still exists, but its widget is gone, and the arrows must have dropped the
    // link by then.
    EXPECT_EQ(arrows->Associate(), nullptr);
    // The controls go after their widgets, so their destructors must not delete or read those
    // again.
    arrows.reset();
    box.reset();
}

TEST_F(ListPreview, PositionsWithinAPageGoesFullScreenAndCtrlFClosesSearch) {
    P().SetPosition(20, 300);
    EXPECT_EQ(P().PageNo(), 20);
    // Position and zoom are rounded to whole pixels on the way, which the tolerance of 1 allows
    // for.
    EXPECT_NEAR(P().GetTopPosition(), 300, 1) << "the inverse of SetPosition";
    // Full screen hides the bars; a double click in the pages comes back.
    Form->SwitchToFullScreen();
    EXPECT_TRUE(Form->FullScreen());
    EXPECT_FALSE(Form->ToolBar->Visible());
    EXPECT_FALSE(Form->StatusBar->Visible());
    W().DblClick();
    EXPECT_FALSE(Form->FullScreen());
    EXPECT_TRUE(Form->ToolBar->Visible());
    // Ctrl+F inside the search pane closes it.
    P().SetFindFmVisible(true);
    int key = 'F';
    // Calls the field's handler directly with itself as sender, as a key press there would. The
    // pane's own field has to handle the key because it has the focus while the user types.
    P().SearchPane()->edtFind->OnKeyDown(P().SearchPane()->edtFind, key, ssCtrl);
    EXPECT_FALSE(P().FindFmVisible());
    EXPECT_FALSE(Form->FindB->Down());
}

TEST(PreviewPages, DeletingTheLastPageMovesBackOne) {
    gui::EnsureGuiApplication();
    // A report of its own, since the test deletes and adds pages.
    ListReport list(200);
    ASSERT_TRUE(list.Report->PrepareReport());
    TdudPreview p(nullptr);
    p.Control()->SetBounds(0, 0, 800, 600);
    list.Report->SetPreview(&p);
    const int count = p.PageCount();
    p.Last();
    // The deleted page was the current one and has no successor, so the page before it becomes
    // current.
    p.DeletePage();
    EXPECT_EQ(p.PageCount(), count - 1);
    EXPECT_EQ(p.PageNo(), count - 1);
    p.First();
    // Adding a page restores the old count but leaves the current page where it was.
    p.AddPage();
    EXPECT_EQ(p.PageCount(), count);
    EXPECT_EQ(p.PageNo(), 1);
    p.SetPageNo(0);
    EXPECT_EQ(p.PageNo(), 1);
    p.SetPageNo(count + 5);
    EXPECT_EQ(p.PageNo(), count);
    // The preview was declared after the list and is destroyed before it, so the report has to let
    // go of it first.
    list.Report->SetPreview(nullptr);
}

TEST_F(ListPreview, TheSplitterWidensTheOutlineAndThePagesFollow) {
    EXPECT_FALSE(P().Splitter()->Visible());
    Form->OutlineB->Click();
    ASSERT_TRUE(P().Splitter()->Visible());
    const int outline = P().OutlineTree()->Width();
    const int layout = W().LayoutWidth();
    TPanel& s = *P().Splitter();
    // The drag runs from x = 2 to x = 62, which is 60 pixels to the right. The press must come
    // first, as it fixes the point from which the move is measured.
    s.OnMouseDown(&s, mbLeft, 0, 2, 100);
    s.OnMouseMove(&s, ssLeft, 62, 100);
    s.OnMouseUp(&s, mbLeft, 0, 62, 100);
    EXPECT_EQ(P().OutlineTree()->Width(), outline + 60);
    EXPECT_EQ(W().LayoutWidth(), layout - 60) << "the pages are laid out in what is left";
    Form->OutlineB->Click();
    // The splitter belongs to the side pane and disappears with it when the outline is closed.
    EXPECT_FALSE(P().Splitter()->Visible());
}
