// The engine's run over a recording store: the order ticket band by band,
// page breaks, stretching, groups, aggregates, deferred values, child rows
// and band tree errors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "framework/Streams.h"
#include "report/support/EngineFixture.h"

using namespace enginetest;

namespace {

// The application's order ticket: a 72 mm endless page with a title, one
// row per order line, a total and a page footer.
struct TicketTest : EngineFixture {
    // Not called by SetUp, so each test that wants this layout calls Build first. The tops given
    // here (0, 40, 70, 120) set the order of the bands and not where they print: the engine stacks
    // them without the gaps, as the positions expected in the test below show.
    void Build() {
        Paper(72, 100, true);
        auto* title = Band<TdudReportTitle>("ReportTitle1", 0, 20);
        Memo(title, "Titulo", "COMANDA", 0, 0, 200, 18);
        auto* data = Master("MasterData1", 40, 18);
        Memo(data, "Descricao", "[DS.\"descricao\"]", 0, 0, 150, 18);
        Memo(data, "Valor", "[FormatFloat('0.00', <DS.\"valortotal\">)]", 150, 0, 100, 18)->HAlign = haRight;
        auto* footer = Band<TdudFooter>("Footer1", 70, 18);
        Memo(footer, "Total", "Total [FormatFloat('0.00', SUM(<DS.\"valortotal\">))]", 0, 0, 250, 18);
        auto* pageFooter = Band<TdudPageFooter>("PageFooter1", 120, 18);
        Memo(pageFooter, "Pagina", "[Page#] of [TotalPages#]", 0, 0, 250, 18);
        // Each row maps field names to values, and a memo reads them through DS. The three amounts
        // give the footer's sum: 10.5 + 6 + 18 = 34.5.
        Rows = {{{"descricao", Variant("Coca-Cola")}, {"valortotal", Variant(10.5)}},
                {{"descricao", Variant("Pastel")}, {"valortotal", Variant(6.0)}},
                {{"descricao", Variant("Suco")}, {"valortotal", Variant(18.0)}}};
    }
};

} // namespace

// Each band starts where the one before it ends. The title takes 0 to 20, three rows of 18 start
// at 20, 38 and 56, the footer at 74 and the page footer at 92. On an endless page the page footer
// follows the contents directly instead of standing at the bottom of the paper.
TEST_F(TicketTest, PrintsTitleRowsTotalAndFooterOnOneEndlessPage) {
    Build();
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store->Count(), 1);
    const PageShot& page = Store->Page(0);
    std::vector<std::string> order;
    // Name and top are joined into one string, so a single comparison checks both the order and
    // the positions. The cast drops fractions, which loses nothing here because the tops are whole
    // numbers.
    for (const BandShot& b : page.Bands)
        order.push_back(b.Name + "@" + std::to_string(static_cast<int>(b.Top)));
    EXPECT_EQ(order, (std::vector<std::string>{"ReportTitle1@0", "MasterData1@20", "MasterData1@38",
                                               "MasterData1@56", "Footer1@74", "PageFooter1@92"}));
    EXPECT_EQ(Texts(0, "Descricao"), (std::vector<std::string>{"Coca-Cola", "Pastel", "Suco"}));
    EXPECT_EQ(Texts(0, "Valor"), (std::vector<std::string>{"10.50", "6.00", "18.00"}));
    EXPECT_EQ(Texts(0, "Total"), std::vector<std::string>{"Total 34.50"});
    // The page count is known only when the page is drawn.
    EXPECT_EQ(Texts(0, "Pagina"), std::vector<std::string>{"1 of [TotalPages#]"});
    EXPECT_NEAR(page.Width, 72 * fr01cm, 1e-9);
    // The page was given as 100 mm, about 378 pixels, but an endless page ends with its contents:
    // the page footer starts at 92 and is 18 high, which makes 110.
    EXPECT_NEAR(page.Height, 110, 1e-9);
}

namespace {

// Values run from 1 to N, so a test can work out its totals by hand: the sum is N * (N + 1) / 2,
// for example 210 for 20 rows. An N of 0 gives no rows.
std::vector<Row> Numbered(int N) {
    std::vector<Row> rows;
    for (int i = 1; i <= N; ++i)
        rows.push_back({{"descricao", Variant("item " + std::to_string(i))}, {"valortotal", Variant(i)}});
    return rows;
}

// Band names in the order they were printed, repeats included, for tests that care about the
// sequence and not about positions.
std::vector<std::string> Order(const PageShot& Page) {
    std::vector<std::string> out;
    for (const BandShot& b : Page.Bands)
        out.push_back(b.Name);
    return out;
}

} // namespace

using EngineRun = EngineFixture;

// The header and the footer take 20 pixels each, so 377.953 - 40 = 337.953 pixels are left for
// rows. At 30 pixels a row that is 11 rows, and the other 9 of the 20 go to the second page.
TEST_F(EngineRun, RowsThatOverflowContinueOnANewPageWithHeaderAndFooter) {
    Paper(72, 100); // 377.953 pixels high
    Memo(Band<TdudPageHeader>("PageHeader1", 0, 20), "Head", "ITENS", 0, 0, 100, 18);
    Memo(Master("MasterData1", 40, 30), "Desc", "[DS.\"descricao\"]", 0, 0, 150, 18);
    Memo(Band<TdudPageFooter>("PageFooter1", 120, 20), "Num", "[Page#]", 0, 0, 100, 18);
    Rows = Numbered(20);
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store->Count(), 2);
    // Eleven rows of 30 pixels fit below the header and above the footer.
    EXPECT_EQ(Store->Page(0).Named("MasterData1").size(), 11u);
    EXPECT_EQ(Store->Page(1).Named("MasterData1").size(), 9u);
    // The break must neither drop nor repeat a row: page one ends with item 11, so page two has to
    // open with item 12.
    EXPECT_EQ(Texts(1, "Desc").front(), "item 12");
    for (int p = 0; p < 2; ++p) {
        const PageShot& page = Store->Page(p);
        EXPECT_EQ(page.Bands.front().Name, "PageHeader1");
        EXPECT_DOUBLE_EQ(page.Named("MasterData1").front()->Top, 20);
        // A fatal check, because the next line takes front() of the same list, which is undefined
        // on an empty one.
        ASSERT_EQ(page.Named("PageFooter1").size(), 1u);
        // On paper of fixed height the page footer stands at the bottom even when the rows end
        // higher: 377.953 - 20 = 357.953, on the second page with its nine rows too.
        EXPECT_NEAR(page.Named("PageFooter1").front()->Top, 100 * fr01cm - 20, 1e-9);
        EXPECT_EQ(Texts(p, "Num"), std::vector<std::string>{std::to_string(p + 1)});
    }
}

// A report total (a running sum deferred to the end of the report) in the
// page footer: footers kept no deferred values, so the expression itself
// was printed. Every page's footer shows the total known at the end, the
// last page's too.
TEST_F(EngineRun, AReportTotalInThePageFooterIsComputedOnEveryPage) {
    Paper(72, 100);
    Memo(Master("MasterData1", 40, 30), "Desc", "[DS.\"descricao\"]", 0, 0, 150, 18);
    auto* footer = Band<TdudPageFooter>("PageFooter1", 120, 20);
    // Processing() belongs to the memo that was just made, so the deferral applies to this memo
    // alone. With paReportFinished its value is settled after the last row and not when each
    // footer is printed.
    Memo(footer, "Total", "[SUM(<DS.\"valortotal\">,MasterData1,2)]", 0, 0, 100, 18)->Processing().ProcessAt =
        paReportFinished;
    // Three rows fit on one page and sum to 1 + 2 + 3 = 6. Twenty rows need two pages and sum to
    // 210, and both footers must show the full 210 instead of what had been summed when the first
    // page ended.
    const struct {
        int Rows;
        std::vector<std::string> Totals; // one a page
    } cases[] = {{3, {"6"}}, {20, {"210", "210"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rows);
        // The same report runs once for each case, so the list is emptied first and the check
        // below speaks for this run alone.
        Report->Errors().Clear();
        Rows = Numbered(c.Rows);
        ASSERT_TRUE(Prepare());
        EXPECT_EQ(Report->Errors().Text(), "");
        ASSERT_EQ(Store->Count(), static_cast<int>(c.Totals.size()));
        // The totals are read from the post processor and not from the printed texts, because a
        // deferred memo leaves its final value in the list kept under the memo's name. That list
        // has one entry for each printed copy of the memo, here one a page.
        TdudMacrosItem* item = Store->PostProcessor()->GetMacroList("Total");
        ASSERT_NE(item, nullptr);
        std::vector<std::string> totals;
        for (int i = 0; i < item->Count(); ++i)
            totals.push_back(item->Items(i));
        EXPECT_EQ(totals, c.Totals);
    }
}

// A memo's expressions are compiled in the report's script language: in
// BasicScript & joins texts, also of two numbers.
TEST_F(EngineRun, BasicExpressionsJoinNumbersAsText) {
    Report->SetScriptLanguage("BasicScript");
    Report->ScriptText().SetText(""); // the default text is an empty PascalScript program
    Paper(72, 100, true);
    auto* title = Band<TdudReportTitle>("ReportTitle1", 0, 20);
    Memo(title, "Juntos", "[1 & 2] [1 & 2 & 3]", 0, 0, 200, 18);
    Memo(Master("MasterData1", 40, 18), "Linha", "[<DS.\"quantidade\"> & <DS.\"quantidade\">]", 0, 0, 200,
         18);
    Rows = {{{"quantidade", Variant(5)}}};
    ASSERT_TRUE(Prepare()) << Report->Errors().Text();
    // The numbers are chosen so that no arithmetic reading gives the same text: 1 & 2 is 0 as a
    // bitwise and, 3 as a sum, and only joining gives 12.
    EXPECT_EQ(Texts(0, "Juntos"), std::vector<std::string>{"12 123"});
    // The same check for values that come from a field: 5 & 5 would be 5 bitwise and 10 as a sum,
    // while joining gives 55.
    EXPECT_EQ(Texts(0, "Linha"), std::vector<std::string>{"55"});
}

// Twenty rows of 30 pixels need two pages, so the first page and the last are different ones. The
// header is switched off for the first and the footer for the last, and each must still appear on
// the other page. With a single page both flags would act on the same page and the test could not
// tell them apart.
TEST_F(EngineRun, FirstAndLastPageFlagsOfPageHeaderAndFooter) {
    Paper(72, 100);
    auto* header = Band<TdudPageHeader>("PageHeader1", 0, 20);
    header->PrintOnFirstPage = false;
    Memo(Master("MasterData1", 40, 30), "Desc", "[DS.\"descricao\"]", 0, 0, 150, 18);
    auto* footer = Band<TdudPageFooter>("PageFooter1", 120, 20);
    footer->PrintOnLastPage = false;
    Rows = Numbered(20);
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store->Count(), 2);
    EXPECT_TRUE(Store->Page(0).Named("PageHeader1").empty());
    EXPECT_EQ(Store->Page(1).Named("PageHeader1").size(), 1u);
    EXPECT_EQ(Store->Page(0).Named("PageFooter1").size(), 1u);
    EXPECT_TRUE(Store->Page(1).Named("PageFooter1").empty());
}

// Two settings work together here: smActualHeight lets the memo take the height of its text, and
// Stretched lets the band follow its memo. The next test leaves Stretched out and shows the
// difference.
TEST_F(EngineRun, StretchedBandGrowsWithItsWrappedMemoAndPushesTheNextRow) {
    Paper(72, 200);
    auto* band = Master("MasterData1", 0, 25);
    band->Stretched = true;
    // Three words, each wider than half the memo: one line each.
    auto* memo = Memo(band, "Desc", "[DS.\"descricao\"]", 0, 5, 45, 20);
    memo->SetStretchMode(smActualHeight);
    Rows = {{{"descricao", Variant("AAAA BBBB CCCC")}}, {{"descricao", Variant("DD")}}};
    ASSERT_TRUE(Prepare());
    const auto rows = Store->Page(0).Named("MasterData1");
    ASSERT_EQ(rows.size(), 2u);
    // Three lines: 3 x (83 / 6.25 + 2) + 2 gaps, rounded.
    EXPECT_DOUBLE_EQ(rows[0]->Memo("Desc")->Height, 48);
    // The memo starts 5 pixels below the band's top, so the band must reach 5 + 48 = 53. The
    // second row then starts at 53 and not at the designed height of 25.
    EXPECT_DOUBLE_EQ(rows[0]->Height, 53);
    EXPECT_DOUBLE_EQ(rows[1]->Top, 53);
    // A one-line text does not shrink a memo without CanShrink.
    EXPECT_DOUBLE_EQ(rows[1]->Memo("Desc")->Height, 20);
    EXPECT_DOUBLE_EQ(rows[1]->Height, 25);
}

// Without Stretched the band stays at 25 although its memo now reaches down to 5 + 48 = 53. The
// next row is placed by the band's height, so it starts at 25 and the long memo overlaps it.
TEST_F(EngineRun, UnstretchedBandKeepsItsHeightWhileItsMemoGrows) {
    Paper(72, 200);
    auto* band = Master("MasterData1", 0, 25);
    Memo(band, "Desc", "[DS.\"descricao\"]", 0, 5, 45, 20)->SetStretchMode(smActualHeight);
    Rows = {{{"descricao", Variant("AAAA BBBB CCCC")}}, {{"descricao", Variant("DD")}}};
    ASSERT_TRUE(Prepare());
    const auto rows = Store->Page(0).Named("MasterData1");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0]->Memo("Desc")->Height, 48);
    EXPECT_DOUBLE_EQ(rows[0]->Height, 25);
    EXPECT_DOUBLE_EQ(rows[1]->Top, 25);
}

// One line needs 17 pixels, so the memo loses 40 - 17 = 23. The memo below moves up by the same
// amount, from 50 to 27, and the stretched band closes to 27 + 18 = 45. Stretched therefore also
// lets a band become lower than its designed 100.
TEST_F(EngineRun, ShrinkingMemoPullsTheObjectsBelowUp) {
    Paper(72, 200);
    auto* band = Master("MasterData1", 0, 100);
    band->Stretched = true;
    auto* memo = Memo(band, "Desc", "[DS.\"descricao\"]", 0, 0, 200, 40);
    memo->SetCanShrink(true);
    Memo(band, "Below", "x", 0, 50, 200, 18);
    Rows = {{{"descricao", Variant("one line")}}};
    ASSERT_TRUE(Prepare());
    const BandShot& row = *Store->Page(0).Named("MasterData1").front();
    EXPECT_DOUBLE_EQ(row.Memo("Desc")->Height, 17);
    EXPECT_DOUBLE_EQ(row.Memo("Below")->Top, 27);
    EXPECT_DOUBLE_EQ(row.Height, 45);
}

// The growing memo covers 0 to 100 across, and RightBelow starts at 150, so it is not under it.
// seTree moves only what lies underneath (30 + 20 = 50 on the left, 30 on the right), seLinear
// moves both, and seDontShift moves neither.
TEST_F(EngineRun, ObjectsBelowAGrowingMemoMoveByTheBandsShiftEngine) {
    struct Case {
        TdudShiftEngine Engine;
        double LeftBelow, RightBelow;
    } cases[] = {{seTree, 50, 30}, {seLinear, 50, 50}, {seDontShift, 30, 30}};
    for (const Case& c : cases) {
        // gtest calls SetUp once for a test and not once for a case. The module is dropped and
        // SetUp called by hand so that each case starts with an empty report; otherwise the bands
        // of the case before would print as well and their names would clash.
        Module.reset();
        Store = nullptr;
        SetUp();
        Paper(72, 200);
        auto* band = Master("MasterData1", 0, 60);
        band->ShiftEngine = c.Engine;
        // Two lines need 33 pixels: the memo grows by 20.
        Memo(band, "Grow", "[DS.\"descricao\"]", 0, 0, 100, 13)->SetStretchMode(smActualHeight);
        Memo(band, "LeftBelow", "l", 0, 30, 100, 18);
        Memo(band, "RightBelow", "r", 150, 30, 100, 18);
        Rows = {{{"descricao", Variant("X\r\nY")}}};
        ASSERT_TRUE(Prepare());
        const BandShot& row = *Store->Page(0).Named("MasterData1").front();
        EXPECT_DOUBLE_EQ(row.Memo("Grow")->Height, 33) << c.Engine;
        EXPECT_DOUBLE_EQ(row.Memo("LeftBelow")->Top, c.LeftBelow) << c.Engine;
        EXPECT_DOUBLE_EQ(row.Memo("RightBelow")->Top, c.RightBelow) << c.Engine;
    }
}

// Below starts 30 pixels under the memo that grows. Two lines make that memo 33 high, which does
// not reach 43, so Below stays where it is. Four lines go past 43, and Below moves just far enough
// to start where the text ends, not by the full growth.
TEST_F(EngineRun, WhenOverlappedObjectsMoveOnlyWhenTheGrowthReachesThem) {
    struct Case {
        std::string Text; // two or four lines: growth 20 or 51
        double Top;
    } cases[] = {{"X\r\nY", 43}, {"A\r\nB\r\nC\r\nD", 63.0}};
    for (const Case& c : cases) {
        Module.reset();
        SetUp();
        Paper(72, 200);
        auto* band = Master("MasterData1", 0, 100);
        Memo(band, "Grow", "[DS.\"descricao\"]", 0, 0, 100, 13)->SetStretchMode(smActualHeight);
        Memo(band, "Below", "b", 0, 43, 100, 18)->SetShiftMode(smWhenOverlapped);
        Rows = {{{"descricao", Variant(c.Text)}}};
        ASSERT_TRUE(Prepare());
        const BandShot& row = *Store->Page(0).Named("MasterData1").front();
        // The larger of the listed top and the measured height is expected, so the check follows
        // the memo's real bottom edge once that passes the listed top.
        EXPECT_DOUBLE_EQ(row.Memo("Below")->Top, std::max(c.Top, row.Memo("Grow")->Height)) << c.Text;
    }
}

// ---- Groups, aggregates and deferred values -----------------------------------------------

namespace {

// The rows keep the order of Items, so the callers list the rows of one group next to each other.
// The value stays a Variant, which lets a test pass other types or a null.
std::vector<Row> Grouped(const std::vector<std::pair<std::string, Variant>>& Items) {
    std::vector<Row> rows;
    for (const auto& [group, value] : Items)
        rows.push_back({{"grupo", Variant(group)}, {"valortotal", value}});
    return rows;
}

} // namespace

// A group header, a data band and a group footer, joined by their tops of 20, 40 and 60. Header
// and Footer are kept as members so that a test can change flags or add memos between Build and
// Prepare. Both are null until Build has run.
struct GroupTest : EngineFixture {
    TdudGroupHeader* Header = nullptr;
    TdudGroupFooter* Footer = nullptr;
    void Build() {
        Paper(72, 300);
        Header = Band<TdudGroupHeader>("GroupHeader1", 20, 18);
        // A bare expression without the square brackets that memo texts need. A new group starts
        // when its value differs from that of the row before.
        Header->Condition = "DS.\"grupo\"";
        Memo(Header, "Grupo", "[DS.\"grupo\"]", 0, 0, 100, 18);
        Memo(Master("MasterData1", 40, 18), "Valor", "[DS.\"valortotal\"]", 0, 0, 100, 18);
        Footer = Band<TdudGroupFooter>("GroupFooter1", 60, 18);
        // The footer holds both aggregates in one memo, separated by a space, so one text such as
        // "30 2" checks the sum and the count together.
        Memo(Footer, "Soma", "[SUM(<DS.\"valortotal\">)] [COUNT(MasterData1)]", 0, 0, 200, 18);
    }
};

// Group A has 10 + 20 = 30 over two rows and group B has 5 over one. The second footer reads "5 1"
// and not "35 3", which shows that sum and count both start again with each group.
TEST_F(GroupTest, HeadersAndFootersFrameEachGroupWithItsTotals) {
    Build();
    Rows = Grouped({{"A", Variant(10)}, {"A", Variant(20)}, {"B", Variant(5)}});
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Order(Store->Page(0)),
              (std::vector<std::string>{"GroupHeader1", "MasterData1", "MasterData1", "GroupFooter1",
                                        "GroupHeader1", "MasterData1", "GroupFooter1"}));
    EXPECT_EQ(Texts(0, "Grupo"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Texts(0, "Soma"), (std::vector<std::string>{"30 2", "5 1"}));
}

// Group A has one row, so its footer is left out. B still sums to 2 + 3 = 5: the hidden footer
// must not pass A's value of 1 on to the next group, which would give 6.
TEST_F(GroupTest, SingleRecordGroupsHideTheirFooterWhenAsked) {
    Build();
    Footer->HideIfSingleDataRecord = true;
    Rows = Grouped({{"A", Variant(1)}, {"B", Variant(2)}, {"B", Variant(3)}});
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Texts(0, "Soma"), std::vector<std::string>{"5 2"});
}

// The header prints before the rows of its group have been read, so the sum is not known at that
// moment. The memo therefore prints a placeholder, its index into the list of deferred values, and
// the list receives the sum when the group ends.
TEST_F(GroupTest, AGroupTotalInTheHeaderIsFilledInWhenTheGroupEnds) {
    Build();
    auto* early = Memo(Header, "Antes", "[SUM(<DS.\"valortotal\">)]", 100, 0, 100, 18);
    early->Processing().ProcessAt = paGroupFinished;
    Rows = Grouped({{"A", Variant(10)}, {"A", Variant(20)}, {"B", Variant(5)}});
    ASSERT_TRUE(Prepare());
    // The page holds the entry index; the dictionary holds the totals.
    EXPECT_EQ(Texts(0, "Antes"), (std::vector<std::string>{"0", "1"}));
    TdudMacrosItem* item = Store->PostProcessor()->GetMacroList("Antes");
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->Count(), 2);
    EXPECT_EQ(item->Items(0), "30");
    EXPECT_EQ(item->Items(1), "5");
}

TEST_F(EngineRun, AggregatesOfTheFooter) {
    Paper(72, 300);
    // The row with the null must stay null for this test. If it were read as 0, MIN would give 0
    // and not 10, and AVG would give 60 / 4 = 15 and not 60 / 3 = 20.
    Report->EngineOptions().ConvertNulls = false;
    Master("MasterData1", 40, 18);
    auto* footer = Band<TdudFooter>("Footer1", 60, 18);
    // The calls run over the values 10, 20, null and 30. COUNT counts rows and gives 4, while the
    // others pass over the null. The last call sums a comparison, where each true adds 1: 20 and
    // 30 are above 15, hence 2. No row has a field quantidade, so its sum has nothing to add.
    struct Case {
        std::string Call;
        std::string Expected;
    } cases[] = {
        {"SUM(<DS.\"valortotal\">)", "60"},
        {"AVG(<DS.\"valortotal\">)", "20"},
        {"MIN(<DS.\"valortotal\">)", "10"},
        {"MAX(<DS.\"valortotal\">)", "30"},
        {"COUNT(MasterData1)", "4"},
        // Null values count for COUNT only; a sum of nothing is 0.
        {"SUM(<DS.\"quantidade\">)", "0"},
        {"SUM(<DS.\"valortotal\"> > 15)", "2"},
    };
    int n = 0;
    for (const Case& c : cases)
        Memo(footer, "Agg" + std::to_string(n++), "[" + c.Call + "]", 0, 0, 200, 18);
    Rows = {{{"valortotal", Variant(10)}},
            {{"valortotal", Variant(20)}},
            {{"valortotal", Null()}},
            {{"valortotal", Variant(30)}}};
    ASSERT_TRUE(Prepare());
    const BandShot& shot = *Store->Page(0).Named("Footer1").front();
    // The memos were named Agg0, Agg1 and so on in the order of the cases. The counter starts
    // again at 0 so that this second walk pairs each memo with the case it was made from.
    n = 0;
    for (const Case& c : cases)
        EXPECT_EQ(shot.Memo("Agg" + std::to_string(n++))->Text, c.Expected) << c.Call;
}

// Sums are gathered for footers. In a data band the same call gives an empty text for each row,
// neither a running sum nor the expression itself.
TEST_F(EngineRun, AnAggregateOutsideFootersIsNotCollected) {
    Paper(72, 300);
    Memo(Master("MasterData1", 40, 18), "Soma", "[SUM(<DS.\"valortotal\">)]", 0, 0, 100, 18);
    Rows = Numbered(2);
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Texts(0, "Soma"), (std::vector<std::string>{"", ""}));
}

// The first footer sums 1 to 11, which is 66, and the second 12 + 13 = 25. A sum that carried on
// over the break would show 91 on the second page.
TEST_F(EngineRun, PageFooterTotalsRestartOnEveryPage) {
    Paper(72, 100);
    Master("MasterData1", 40, 30);
    Memo(Band<TdudPageFooter>("PageFooter1", 120, 20), "Soma", "[SUM(<DS.\"valortotal\">)]", 0, 0, 100, 18);
    Rows = Numbered(13); // 11 rows on the first page (1..11), 2 on the second
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Texts(0, "Soma"), std::vector<std::string>{"66"});
    EXPECT_EQ(Texts(1, "Soma"), std::vector<std::string>{"25"});
}

// ---- Rows, filters and child rows -------------------------------------------------------------

TEST_F(EngineRun, RowCountFiltersAndEmptyData) {
    // A RowCount of 0 sets no limit, so all five rows print, and 2 stops after the second. Without
    // a data set the band prints RowCount times, three here. The filter above 3 leaves the values
    // 4 and 5. The filter above 99 leaves nothing, and then the header and the footer are left out
    // too.
    struct Case {
        int RowCount;
        bool WithData;
        std::string Filter;
        size_t Printed;
        bool Framed; // header and footer printed
    } cases[] = {
        {0, true, "", 5, true},
        {2, true, "", 2, true},
        {3, false, "", 3, true},
        {0, true, "<DS.\"valortotal\"> > 3", 2, true},
        {0, true, "<DS.\"valortotal\"> > 99", 0, false},
    };
    for (const Case& c : cases) {
        Module.reset();
        SetUp();
        Paper(72, 300);
        Band<TdudHeader>("Header1", 20, 18);
        auto* data = Master("MasterData1", 40, 18);
        // Master connects the band to DS. Taking the data set away again leaves RowCount as the
        // one source of rows.
        if (!c.WithData) data->SetDataSet(nullptr);
        data->SetRowCount(c.RowCount);
        data->Filter = c.Filter;
        Band<TdudFooter>("Footer1", 60, 18);
        Rows = Numbered(5);
        ASSERT_TRUE(Prepare());
        const PageShot& page = Store->Page(0);
        EXPECT_EQ(page.Named("MasterData1").size(), c.Printed) << c.RowCount << " " << c.Filter;
        EXPECT_EQ(page.Named("Header1").size(), c.Framed ? 1u : 0u) << c.Filter;
        EXPECT_EQ(page.Named("Footer1").size(), c.Framed ? 1u : 0u) << c.Filter;
    }
}

// There are seven data rows and ToNRows is 10. rmCount fills up to ten rows in all, so it adds 10
// - 7 = 3 children, while rmAddToCount adds ten whatever the number of data rows.
TEST_F(EngineRun, ChildRowsPadTheDataToACount) {
    struct Case {
        TdudToNRowsMode Mode;
        size_t Children;
    } cases[] = {{rmCount, 3}, {rmAddToCount, 10}};
    for (const Case& c : cases) {
        Module.reset();
        SetUp();
        Paper(72, 300);
        auto* data = Master("MasterData1", 40, 18);
        auto* child = Band<TdudChild>("Child1", 80, 10);
        child->ToNRows = 10;
        child->ToNRowsMode = c.Mode;
        // The link makes the child part of the data band's output. The child's own top of 80 lies
        // below the footer's 60, and yet its rows print before the footer.
        data->SetChild(child);
        Band<TdudFooter>("Footer1", 60, 18);
        Rows = Numbered(7);
        ASSERT_TRUE(Prepare());
        const PageShot& page = Store->Page(0);
        EXPECT_EQ(page.Named("Child1").size(), c.Children) << c.Mode;
        // The footer still follows the padding.
        EXPECT_EQ(page.Bands.back().Name, "Footer1") << c.Mode;
    }
}

// Rows fill the columns from left to right and then start a new line: row i stands at 80 * (i % 3)
// across and 18 * (i / 3) down. The seventh row, i = 6, therefore opens the third line at 0 and
// 36.
TEST_F(EngineRun, MultiColumnDataBandsPrintRowsSideBySide) {
    Paper(72, 300);
    auto* data = Master("MasterData1", 40, 18);
    data->Columns = 3;
    data->ColumnWidth = 80;
    data->SetWidth(80);
    Rows = Numbered(7);
    ASSERT_TRUE(Prepare());
    const auto rows = Store->Page(0).Named("MasterData1");
    ASSERT_EQ(rows.size(), 7u);
    const double expected[][2] = {{0, 0}, {80, 0}, {160, 0}, {0, 18}, {80, 18}, {160, 18}, {0, 36}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_DOUBLE_EQ(rows[i]->Left, expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(rows[i]->Top, expected[i][1]) << i;
    }
}

// The bands are tied together by their tops, so each case puts one band where it finds no partner,
// such as a footer above the data band it should close. The run must then end before it makes a
// page and name the band at fault.
TEST_F(EngineRun, BandTreeErrorsStopTheRun) {
    struct Case {
        std::vector<std::pair<std::string, double>> Bands; // class and top
        std::string Error;
    } cases[] = {
        {{{"Footer", 10}, {"Master", 40}}, "Unconnected header/footer Footer1"},
        {{{"Detail", 10}, {"Master", 40}}, "Incorrect band position: DetailData1"},
        {{{"Master", 10}, {"GroupHeader", 40}}, "No data band for the group GroupHeader1"},
        {{{"GroupFooter", 10}, {"Master", 40}}, "No group header for GroupFooter1"},
    };
    for (const Case& c : cases) {
        Module.reset();
        SetUp();
        Paper(72, 300);
        for (const auto& [kind, top] : c.Bands) {
            if (kind == "Master") Master("MasterData1", top, 18);
            // The detail band gets a data set of its own, so that its position above the master is
            // the one thing wrong with it.
            if (kind == "Detail") Band<TdudDetailData>("DetailData1", top, 18)->SetDataSet(Items);
            if (kind == "Footer") Band<TdudFooter>("Footer1", top, 18);
            if (kind == "GroupHeader") Band<TdudGroupHeader>("GroupHeader1", top, 18);
            if (kind == "GroupFooter") Band<TdudGroupFooter>("GroupFooter1", top, 18);
        }
        Rows = Numbered(1);
        Items->RangeEndCount = 1;
        EXPECT_FALSE(Report->PrepareReport()) << c.Error;
        // The whole list is compared, and each entry ends with a line break. This also proves that
        // one mistake gives exactly one message.
        EXPECT_EQ(Report->Errors().Text(), c.Error + "\r\n");
        EXPECT_EQ(Store->Count(), 0);
    }
}

// A master row whose detail set is empty is left out by default. The report then runs a second
// time with PrintIfDetailEmpty set, and the same three rows must all print.
TEST_F(EngineRun, MasterRowsWithoutDetailsAreSkippedUnlessAsked) {
    Paper(72, 300);
    auto* master = Master("MasterData1", 20, 18);
    Memo(master, "Desc", "[DS.\"descricao\"]", 0, 0, 100, 18);
    auto* details = new TdudUserDataSet(Module.get());
    details->SetName("DetailDS");
    details->SetUserName("Det");
    details->RangeEnd = reCount;
    // Only the second master row has detail rows.
    details->OnCheckEOF = [&](TObject*, bool& Eof) { Eof = Items->RecNo() != 1 || details->RecNo() >= 2; };
    Report->DataSets().Add(details);
    auto* detail = Band<TdudDetailData>("DetailData1", 40, 18);
    detail->SetDataSet(details);
    // This takes the place of the reCount set above before the report runs, so the end of the
    // details is left to OnCheckEOF.
    details->RangeEnd = reLast;
    Rows = Numbered(3);
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Texts(0, "Desc"), std::vector<std::string>{"item 2"});
    EXPECT_EQ(Store->Page(0).Named("DetailData1").size(), 2u);
    master->PrintIfDetailEmpty = true;
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Texts(0, "Desc"), (std::vector<std::string>{"item 1", "item 2", "item 3"}));
}

// The text uses [TotalPages], an expression that is worked out while the page is built, unlike the
// mark [TotalPages#] of the order ticket, which stays in the page until it is drawn. The count of
// 2 is therefore known only because a first pass has already made the pages.
TEST_F(EngineRun, DoublePassKnowsTheTotalPagesAndKeepsOnlyTheFinalPages) {
    Paper(72, 100);
    Report->EngineOptions().DoublePass = true;
    Master("MasterData1", 40, 30);
    Memo(Band<TdudPageFooter>("PageFooter1", 120, 20), "Num", "[Page#]/[TotalPages]", 0, 0, 100, 18);
    Rows = Numbered(13);
    ASSERT_TRUE(Prepare());
    // Eleven rows and then two make two pages. Four pages here would mean that those of the first
    // pass had stayed in the store.
    ASSERT_EQ(Store->Count(), 2);
    EXPECT_EQ(Texts(0, "Num"), std::vector<std::string>{"1/2"});
    EXPECT_EQ(Texts(1, "Num"), std::vector<std::string>{"2/2"});
}

// ---- Breaks, keeps, splits and summaries ------------------------------------------------------

TEST_F(EngineRun, AKeptMasterMovesWithItsDetailsToTheNextPage) {
    Paper(72, 100); // 377.953 pixels
    auto* master = Master("MasterData1", 20, 30);
    // Two blocks of 150 pixels leave 377.953 - 300 = 77.953 free. That is room for the third
    // master and one detail, so without this flag item 3 would print on the first page and be
    // parted from its details.
    master->KeepTogether = true;
    Memo(master, "Desc", "[DS.\"descricao\"]", 0, 0, 150, 18);
    auto* details = new TdudUserDataSet(Module.get());
    details->SetName("DetailDS");
    details->SetUserName("Det");
    details->RangeEnd = reCount;
    details->RangeEndCount = 4;
    Report->DataSets().Add(details);
    auto* detail = Band<TdudDetailData>("DetailData1", 60, 30);
    detail->SetDataSet(details);
    // Each master with its four details needs 150 pixels: two blocks fit,
    // the third moves whole to the second page.
    Rows = Numbered(3);
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store->Count(), 2);
    EXPECT_EQ(Texts(0, "Desc"), (std::vector<std::string>{"item 1", "item 2"}));
    EXPECT_EQ(Texts(1, "Desc"), std::vector<std::string>{"item 3"});
    EXPECT_EQ(Store->Page(1).Named("DetailData1").size(), 4u);
    // The page has no header, so the moved block starts at the very top.
    EXPECT_DOUBLE_EQ(Store->Page(1).Named("MasterData1").front()->Top, 0);
}

// A master with nine details needs 30 + 9 * 30 = 300 pixels and no page has more than 226.77, so
// moving the block to a new page could never help. It is printed as if it were not kept: one
// master and six details take 210 pixels, and the remaining 16.77 are too few for a seventh.
TEST_F(EngineRun, ABlockTallerThanAPageIsNotKept) {
    Paper(72, 60); // 226.77 pixels
    auto* master = Master("MasterData1", 20, 30);
    master->KeepTogether = true;
    auto* details = new TdudUserDataSet(Module.get());
    details->SetName("DetailDS");
    details->SetUserName("Det");
    details->RangeEnd = reCount;
    details->RangeEndCount = 9;
    Report->DataSets().Add(details);
    Band<TdudDetailData>("DetailData1", 60, 30)->SetDataSet(details);
    Rows = Numbered(2);
    ASSERT_TRUE(Prepare());
    // The first page is filled as far as it goes instead of moving blocks.
    EXPECT_EQ(Store->Page(0).Named("MasterData1").size(), 1u);
    EXPECT_EQ(Store->Page(0).Named("DetailData1").size(), 6u);
}

// Twenty lines are taller than the 226.77 pixels of a page, so the one row has to be cut.
// AllowSplit permits the cut, while Stretched and smActualHeight let band and memo grow past their
// designed 20 pixels in the first place.
TEST_F(EngineRun, ASplittableBandContinuesItsMemoOnTheNextPage) {
    Paper(72, 60);
    auto* band = Master("MasterData1", 20, 20);
    band->AllowSplit = true;
    band->Stretched = true;
    Memo(band, "Desc", "[DS.\"descricao\"]", 0, 0, 200, 20)->SetStretchMode(smActualHeight);
    std::string lines;
    for (int i = 1; i <= 20; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    Rows = {{{"descricao", Variant(lines)}}};
    ASSERT_TRUE(Prepare());
    // A fatal check, because the texts of the second page are read right after it.
    ASSERT_GE(Store->Count(), 2);
    const std::string first = Texts(0, "Desc").front();
    const std::string second = Texts(1, "Desc").front();
    EXPECT_EQ(first.substr(0, 6), "line 1");
    // Nothing is lost or repeated between the parts.
    std::string all;
    for (int p = 0; p < Store->Count(); ++p)
        for (const std::string& t : Texts(p, "Desc"))
            all += t + "\r\n";
    // Each part gets one line break added when the parts are joined, so the result equals the
    // source only if the cuts fall between lines and no line is missing or printed twice.
    EXPECT_EQ(all, lines);
    EXPECT_NE(second.find("line"), std::string::npos);
}

// The three rows need only 54 pixels and would share one page without the flag. Three pages and
// not four show that the first row does not break, so the report does not open with an empty page.
TEST_F(EngineRun, StartNewPageBreaksBeforeEveryRowButTheFirst) {
    Paper(72, 100);
    Master("MasterData1", 20, 18)->StartNewPage = true;
    Rows = Numbered(3);
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store->Count(), 3);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(Store->Page(p).Named("MasterData1").size(), 1u);
}

// The two rows end at 36, but the summary is pushed down until it touches the page footer. That
// footer starts at 377.953 - 20 = 357.953, so the summary, 30 high, starts at 327.953.
TEST_F(EngineRun, SummaryAtTheBottomEndsAtTheBottomOfTheFreeSpace) {
    Paper(72, 100);
    Master("MasterData1", 20, 18);
    auto* summary = Band<TdudReportSummary>("ReportSummary1", 60, 30);
    summary->PrintAtBottom = true;
    Band<TdudPageFooter>("PageFooter1", 100, 20);
    Rows = Numbered(2);
    ASSERT_TRUE(Prepare());
    const BandShot& s = *Store->Page(0).Named("ReportSummary1").front();
    EXPECT_NEAR(s.Top + s.Height, 100 * fr01cm - 20, 1e-9);
}

TEST_F(EngineRun, TheTitlePrintsOnceAndTheReportDataSetRepeatsThePages) {
    Paper(72, 100);
    Band<TdudReportTitle>("ReportTitle1", 0, 20);
    Memo(Band<TdudPageHeader>("PageHeader1", 30, 20), "Head", "[DS.\"descricao\"]", 0, 0, 100, 18);
    auto* pages = new TdudUserDataSet(Module.get());
    pages->SetName("PagesDS");
    pages->SetUserName("Pages");
    pages->RangeEnd = reCount;
    pages->RangeEndCount = 2;
    Report->DataSets().Add(pages);
    // A data set on the report itself runs the whole design once for each of its records. Two
    // records give two pages, and each starts over with its own title ahead of the page header.
    Report->SetDataSet(pages);
    Rows = Numbered(1);
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store->Count(), 2);
    EXPECT_EQ(Order(Store->Page(0)), (std::vector<std::string>{"ReportTitle1", "PageHeader1"}));
    EXPECT_EQ(Order(Store->Page(1)), (std::vector<std::string>{"ReportTitle1", "PageHeader1"}));
}

// The first design page prints two rows of 18 pixels. With PrintOnPreviousPage the second one
// opens no new page in the store and goes on at 2 * 18 = 36.
TEST_F(EngineRun, APageOnThePreviousPageContinuesBelowItsContents) {
    Paper(72, 100);
    Master("MasterData1", 20, 18);
    auto* second = new TdudReportPage(Report);
    second->SetName("Page2");
    second->SetSizeAndDimensions(256, 72, 100);
    // With the margins at zero, the top expected below is the height of the rows alone.
    second->LeftMargin = second->RightMargin = second->TopMargin = second->BottomMargin = 0;
    second->PrintOnPreviousPage = true;
    auto* title = new TdudReportTitle(second);
    title->SetName("ReportTitle2");
    title->SetBounds(0, 0, 100, 25);
    Rows = Numbered(2);
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store->Count(), 1);
    EXPECT_DOUBLE_EQ(Store->Page(0).Named("ReportTitle2").front()->Top, 36);
}

// An aggregate outside a footer is normally not collected, as an earlier test shows. Deferring it
// to the end of the group makes it count even when no footer asks for the same sum.
TEST_F(GroupTest, AHeaderTotalNeedsNoTwinInTheFooter) {
    Build();
    // The only object in the footer is the memo Soma. It gets a new name and a plain text, so that
    // no SUM is left in the footer for the header's sum to lean on.
    Footer->Objects()[0]->SetName("Nada");
    dynamic_cast<TdudMemoView*>(Footer->Objects()[0])->SetText("fim");
    Memo(Header, "Antes", "[SUM(<DS.\"valortotal\">)]", 100, 0, 100, 18)->Processing().ProcessAt =
        paGroupFinished;
    Rows = Grouped({{"A", Variant(10)}, {"A", Variant(20)}, {"B", Variant(5)}});
    ASSERT_TRUE(Prepare());
    TdudMacrosItem* item = Store->PostProcessor()->GetMacroList("Antes");
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->Count(), 2);
    EXPECT_EQ(item->Items(0), "30");
    EXPECT_EQ(item->Items(1), "5");
}

TEST_F(GroupTest, ARunIntoAClearedStoreStartsAFreshDictionary) {
    Build();
    Memo(Header, "Antes", "[SUM(<DS.\"valortotal\">)]", 100, 0, 100, 18)->Processing().ProcessAt =
        paGroupFinished;
    Rows = Grouped({{"A", Variant(1)}, {"B", Variant(2)}});
    ASSERT_TRUE(Prepare());
    ASSERT_TRUE(Prepare());
    // Each ticket of a reused report numbers its deferred values from 0.
    EXPECT_EQ(Texts(0, "Antes"), (std::vector<std::string>{"0", "1"}));
    // Two groups in the second run give two entries. Four would mean that the entries of the first
    // run were still there, and the indexes printed in the page would then start at 2.
    EXPECT_EQ(Store->PostProcessor()->GetMacroList("Antes")->Count(), 2);
}

// Both subreports start at the top of the outer band, each at its own left edge. The right one has
// five rows of 18 pixels, the last at 72, so it ends at 90. The footer must wait for that, not for
// the outer band's own 20 pixels or for the left side, which ends at 54.
TEST_F(EngineRun, TwoSubreportsSideBySideContinueBelowTheLongerOne) {
    Paper(72, 300);
    auto* outer = Band<TdudMasterData>("MasterData1", 20, 20);
    outer->SetRowCount(1);
    Band<TdudFooter>("Footer1", 60, 18);
    // The parameter Rows hides the fixture's member of the same name: in here it is a number of
    // rows and not the test data. The inner band has no data set, so this number alone decides how
    // often it prints.
    auto subreport = [&](const std::string& Name, double Left, const std::string& PageName,
                         const std::string& BandName, int Rows) {
        auto* page = new TdudReportPage(Report);
        page->SetName(PageName);
        page->SetSizeAndDimensions(256, 72, 300);
        auto* band = new TdudMasterData(page);
        band->SetName(BandName);
        band->SetBounds(0, 10, 100, 18);
        band->SetRowCount(Rows);
        auto* sub = new TdudSubreport(outer);
        sub->SetName(Name);
        sub->SetBounds(Left, 0, 100, 20);
        sub->SetPage(page);
    };
    subreport("Subreport1", 0, "Page2", "MasterData2", 3);
    subreport("Subreport2", 150, "Page3", "MasterData3", 5);
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store->Count(), 1);
    const PageShot& page = Store->Page(0);
    EXPECT_EQ(page.Named("MasterData2").size(), 3u);
    const auto right = page.Named("MasterData3");
    ASSERT_EQ(right.size(), 5u);
    EXPECT_DOUBLE_EQ(right.front()->Left, 150);
    EXPECT_DOUBLE_EQ(right.back()->Top, 72);
    EXPECT_DOUBLE_EQ(page.Named("Footer1").front()->Top, 90);
}

// A template with a subreport that prints the page it lies on (made by hand
// or by an older program) loads with that reference refused and listed,
// and prints the rest once instead of overflowing the stack.
TEST_F(EngineRun, ATemplateWhoseSubreportPrintsItsOwnPageLoadsWithoutTheRing) {
    Paper(72, 300);
    auto* outer = Band<TdudMasterData>("MasterData1", 20, 20);
    outer->SetRowCount(1);
    auto* page2 = new TdudReportPage(Report);
    page2->SetName("Page2");
    page2->SetSizeAndDimensions(256, 72, 300);
    auto* inner = new TdudMasterData(page2);
    inner->SetName("MasterData2");
    inner->SetBounds(0, 10, 100, 18);
    inner->SetRowCount(2);
    // Subreport2 first gets this harmless third page, so that the template can be built and saved
    // in a valid state. The ring is made afterwards by editing the saved text.
    auto* page3 = new TdudReportPage(Report);
    page3->SetName("Page3");
    auto* sub1 = new TdudSubreport(outer);
    sub1->SetName("Subreport1");
    sub1->SetBounds(0, 0, 100, 20);
    sub1->SetPage(page2);
    auto* sub2 = new TdudSubreport(inner);
    sub2->SetName("Subreport2");
    sub2->SetBounds(0, 0, 100, 18);
    sub2->SetPage(page3);
    TStringStream out;
    Report->SaveToStream(out);
    std::string text = out.DataString();
    const size_t at = text.find("Page=\"Page3\"");
    ASSERT_NE(at, std::string::npos) << text;
    // Both strings are 12 characters long, so the swap changes the reference and leaves the rest
    // of the saved text as it was.
    text.replace(at, 12, "Page=\"Page2\"");
    TStringStream in(text);
    Report->LoadFromStream(in);
    EXPECT_GE(
        Report->Errors().IndexOf(
            "Cannot make Page2 the page of Subreport2: Subreport2 lies on that page or on a page it prints"),
        0)
        << Report->Errors().Text();
    // The load replaces the objects of the template, so sub1 and sub2 must not be used any more.
    // The subreports are looked up again by name.
    auto* loaded1 = dynamic_cast<TdudSubreport*>(Report->FindObject("Subreport1"));
    auto* loaded2 = dynamic_cast<TdudSubreport*>(Report->FindObject("Subreport2"));
    ASSERT_TRUE(loaded1 && loaded2);
    EXPECT_EQ(loaded1->Page(), Report->FindObject("Page2"));
    // Only the reference that closes the ring is dropped. Subreport1 still prints Page2, which is
    // why the two rows of MasterData2 appear below.
    EXPECT_EQ(loaded2->Page(), nullptr);
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Store->Page(0).Named("MasterData2").size(), 2u);
}

// With PrintOnParent the inner rows become part of the outer band instead of bands of the page.
// They are placed from the subreport's top of 2, so two rows of 18 end at 38, and the stretched
// outer band grows from 20 to that height.
TEST_F(EngineRun, ASubreportPrintedOnItsParentGrowsTheParentBand) {
    Paper(72, 300);
    auto* outer = Master("MasterData1", 20, 20);
    outer->Stretched = true;
    Memo(outer, "Desc", "[DS.\"descricao\"]", 0, 0, 100, 18);
    auto* page = new TdudReportPage(Report);
    page->SetName("Page2");
    page->SetSizeAndDimensions(256, 72, 300);
    auto* inner = new TdudMasterData(page);
    inner->SetName("MasterData2");
    inner->SetBounds(0, 10, 100, 18);
    inner->SetRowCount(2);
    Memo(inner, "Line", "[Line#]", 0, 0, 100, 18);
    auto* sub = new TdudSubreport(outer);
    sub->SetName("Subreport1");
    sub->SetBounds(110, 2, 100, 18);
    sub->PrintOnParent = true;
    sub->SetPage(page);
    Rows = Numbered(2);
    ASSERT_TRUE(Prepare());
    const auto rows = Store->Page(0).Named("MasterData1");
    ASSERT_EQ(rows.size(), 2u);
    // The two inner rows lie inside the outer band, which grows over them.
    EXPECT_DOUBLE_EQ(rows[0]->Height, 2 + 2 * 18);
    std::vector<std::string> lines;
    // The printed band holds its own memo and those of the inner rows in one list, so the inner
    // ones are picked out by name. Their tops count from the outer band: 2 for the first row and 2
    // + 18 = 20 for the second.
    for (const MemoShot& m : rows[0]->Memos)
        if (m.Name == "Line") lines.push_back(m.Text + "@" + std::to_string(static_cast<int>(m.Top)));
    EXPECT_EQ(lines, (std::vector<std::string>{"1@2", "2@20"}));
    EXPECT_DOUBLE_EQ(rows[1]->Top, 38);
    // The template band lost none of its objects.
    EXPECT_EQ(outer->Objects().Count(), 2);
}

// A data header prints once above its rows and, unlike a page header, comes back on later pages
// only when ReprintOnNewPage is set. The first page holds the header and 11 rows, so the last 9
// rows show the difference on the second page.
TEST_F(EngineRun, AReprintedDataHeaderOpensEveryPageOfItsRows) {
    struct Case {
        bool Reprint;
        size_t OnSecondPage;
    } cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases) {
        Module.reset();
        SetUp();
        Paper(72, 100);
        Band<TdudHeader>("Header1", 10, 20)->ReprintOnNewPage = c.Reprint;
        Master("MasterData1", 40, 30);
        Rows = Numbered(20);
        ASSERT_TRUE(Prepare());
        ASSERT_EQ(Store->Count(), 2);
        EXPECT_EQ(Store->Page(0).Bands.front().Name, "Header1");
        EXPECT_EQ(Store->Page(1).Named("Header1").size(), c.OnSecondPage) << c.Reprint;
        if (c.Reprint) {
            EXPECT_DOUBLE_EQ(Store->Page(1).Named("MasterData1").front()->Top, 20);
        }
    }
}

// Each case gives the engine something that a new page or one more row can never satisfy, so a
// loop without its own stop would not end. Pages is an upper limit and not an exact count; what
// matters is that Prepare returns.
TEST_F(EngineRun, BandsThatCanNeverFitStillLetTheRunEnd) {
    struct Case {
        std::string What;
        // Called after SetUp and Paper, so each builder adds its bands to a fresh report.
        // EngineRun is only another name for the fixture, which is why the running test can pass
        // itself.
        std::function<void(EngineRun&)> Build;
        int Pages;
    } cases[] = {
        {"a page header taller than the page",
         [](EngineRun& t) {
             t.Band<TdudPageHeader>("PageHeader1", 0, 500);
             t.Master("MasterData1", 520, 30);
         },
         4},
        {"a split memo whose one line is taller than the page",
         [](EngineRun& t) {
             auto* band = t.Master("MasterData1", 20, 20);
             band->AllowSplit = true;
             auto* memo = t.Memo(band, "Big", "A\r\nB", 0, 0, 200, 20);
             memo->SetStretchMode(smActualHeight);
             memo->Font().SetSize(400);
         },
         2},
        {"child rows without height till the page ends",
         [](EngineRun& t) {
             auto* data = t.Master("MasterData1", 20, 30);
             // A height of 0 means that no number of child rows ever uses up the page, so filling
             // until the page ends cannot rely on the free space running out.
             auto* child = t.Band<TdudChild>("Child1", 60, 0);
             child->ToNRowsMode = rmTillPageEnds;
             data->SetChild(child);
         },
         1},
    };
    for (const Case& c : cases) {
        Module.reset();
        SetUp();
        Paper(72, 100);
        c.Build(*this);
        // The number of rows hangs on the wording of What: the one case whose text contains
        // "header" gets three rows and the others one. A change to these descriptions can
        // therefore change what is tested.
        Rows = Numbered(c.What.find("header") != std::string::npos ? 3 : 1);
        ASSERT_TRUE(Prepare()) << c.What;
        EXPECT_LE(Store->Count(), c.Pages) << c.What;
    }
}

// Both bands have a top of 40, so position alone cannot order them. The one made first prints all
// its rows before the other starts, and neither takes the other's place.
TEST_F(EngineRun, TwoMasterBandsAtTheSameTopBothPrintInPageOrder) {
    Paper(72, 300);
    Memo(Master("MasterData1", 40, 18), "Desc", "[DS.\"descricao\"]", 0, 0, 100, 18);
    auto* second = Band<TdudMasterData>("MasterData2", 40, 18);
    second->SetRowCount(1);
    Memo(second, "Fixed", "fixed", 0, 0, 100, 18);
    Rows = Numbered(2);
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Order(Store->Page(0)), (std::vector<std::string>{"MasterData1", "MasterData1", "MasterData2"}));
}

// The host's OnManualBuild builds each run of a page in place of its band
// tree and of the page's own OnManualBuild script event.
TEST_F(EngineRun, TheHostsManualBuildReplacesTheBandTreeAndThePagesScriptEvent) {
    Paper(72, 100);
    auto* title = Band<TdudReportTitle>("ReportTitle1", 0, 20);
    Memo(Master("MasterData1", 40, 18), "Desc", "[DS.\"descricao\"]", 0, 0, 150, 18);
    Rows = Numbered(3);
    std::vector<std::string> notes;
    Report->AddFunction("procedure Note(S: String)");
    Report->OnUserFunction = [&](const std::string& Name, std::vector<Variant>& Params) {
        // The handler gets the function's name in capitals although the script declares it as
        // Note, so the comparison has to use NOTE.
        if (Name == "NOTE") notes.push_back(Params.at(0).AsString());
        return Null();
    };
    Report->ScriptText().SetText("procedure ScriptBuild(Sender: TdudComponent);\r\nbegin\r\n"
                                 "  Note('script');\r\nend;\r\n\r\nbegin\r\nend.");
    Page->OnManualBuild = "ScriptBuild";
    struct Case {
        bool Host;
        std::vector<std::string> Notes;
        // The title that the page prints by itself is there in both cases. The host's callback
        // shows the same band twice more, which makes three.
        size_t Titles; // the page brings one title itself
    };
    for (const Case& c : {Case{false, {"script"}, 1}, Case{true, {"host"}, 3}}) {
        SCOPED_TRACE(c.Host ? "host callback" : "script event only");
        notes.clear();
        // Cleared for each case, so that a callback set for one case cannot answer for another.
        Report->OnManualBuild = nullptr;
        if (c.Host)
            Report->OnManualBuild = [&](TdudPage* P) {
                EXPECT_EQ(P, Page);
                notes.push_back("host");
                auto* engine = dynamic_cast<TdudEngine*>(Report->Engine());
                // A fatal check inside a lambda leaves only the lambda and not the test, and it
                // compiles only because the lambda returns nothing.
                ASSERT_NE(engine, nullptr);
                engine->ShowBand(title);
                engine->ShowBand(title);
            };
        ASSERT_TRUE(Prepare());
        ASSERT_EQ(Store->Count(), 1);
        // In the second case the script event is still assigned to the page, yet the notes hold
        // "host" alone: the callback replaces the event and does not run next to it.
        EXPECT_EQ(notes, c.Notes);
        EXPECT_TRUE(Store->Page(0).Named("MasterData1").empty()) << "the band tree is not run";
        EXPECT_EQ(Store->Page(0).Named("ReportTitle1").size(), c.Titles);
    }
}

// What the engine keeps of a run (the page's headers, the band in hand)
// points into the template, which a reload frees between runs: a page's
// OnBeforePrint that breaks the page before its run has shown a band meets
// nothing of the last run, whether the template was reloaded or kept, and
// every run makes the pages of the first.
TEST_F(EngineRun, ABreakBeforeThePageStartsMeetsNothingOfTheLastRun) {
    Paper(72, 100);
    Memo(Band<TdudPageHeader>("PageHeader1", 0, 20), "Head", "ITENS", 0, 0, 100, 18);
    Memo(Master("MasterData1", 40, 18), "Desc", "[DS.\"descricao\"]", 0, 0, 150, 18);
    Rows = Numbered(3);
    // The event is assigned in the script's main block, so each run sets it again, also when the
    // template has been loaded afresh since the last one.
    Report->ScriptText().SetText("procedure EvPage(Sender: TdudComponent);\r\nbegin\r\n  Engine.NewPage;\r\n"
                                 "end;\r\n\r\nbegin\r\n  Page1.OnBeforePrint := 'EvPage';\r\nend.");
    for (const bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "the template reloaded after each run" : "the template kept");
        Report->EngineOptions().DestroyForms = reload;
        // Nested as run, page and band name, so that whole runs can be compared with one another.
        std::vector<std::vector<std::vector<std::string>>> runs;
        for (int run = 0; run < 3; ++run) {
            ASSERT_TRUE(Prepare());
            // Fetched again after each run instead of being kept from before the loop, so the
            // checks look at the engine the report has now.
            auto* engine = dynamic_cast<TdudEngine*>(Report->Engine());
            ASSERT_NE(engine, nullptr);
            EXPECT_EQ(engine->HeaderList().Count(), 0) << "run " << run << " left its headers to the next";
            EXPECT_EQ(engine->CurBand(), nullptr) << "run " << run;
            std::vector<std::vector<std::string>> pages;
            for (int i = 0; i < Store->Count(); ++i)
                pages.push_back(Order(Store->Page(i)));
            runs.push_back(pages);
        }
        // The first run has no earlier run behind it and serves as the measure. A header left over
        // from it would show as an additional band or page in the second or third.
        EXPECT_EQ(runs[1], runs[0]);
        EXPECT_EQ(runs[2], runs[0]);
    }
}
