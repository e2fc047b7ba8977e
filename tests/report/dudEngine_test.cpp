// The engine's run over a recording store: the order ticket band by band,
// page breaks, stretching, groups, aggregates, deferred values, child rows
// and band tree errors.
#include <gtest/gtest.h>

#include <cmath>

#include "report/support/EngineFixture.h"

using namespace enginetest;

namespace {

// The application's order ticket: a 72 mm endless page with a title, one
// row per order line, a total and a page footer.
struct TicketTest : EngineFixture {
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
        Rows = {{{"descricao", Variant("Coca-Cola")}, {"valortotal", Variant(10.5)}},
                {{"descricao", Variant("Pastel")}, {"valortotal", Variant(6.0)}},
                {{"descricao", Variant("Suco")}, {"valortotal", Variant(18.0)}}};
    }
};

} // namespace

TEST_F(TicketTest, PrintsTitleRowsTotalAndFooterOnOneEndlessPage) {
    Build();
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store->Count(), 1);
    const PageShot& page = Store->Page(0);
    std::vector<std::string> order;
    for (const BandShot& b : page.Bands) order.push_back(b.Name + "@" + std::to_string(static_cast<int>(b.Top)));
    EXPECT_EQ(order, (std::vector<std::string>{"ReportTitle1@0", "MasterData1@20", "MasterData1@38", "MasterData1@56",
                                               "Footer1@74", "PageFooter1@92"}));
    EXPECT_EQ(Texts(0, "Descricao"), (std::vector<std::string>{"Coca-Cola", "Pastel", "Suco"}));
    EXPECT_EQ(Texts(0, "Valor"), (std::vector<std::string>{"10.50", "6.00", "18.00"}));
    EXPECT_EQ(Texts(0, "Total"), std::vector<std::string>{"Total 34.50"});
    // The page count is known only when the page is drawn.
    EXPECT_EQ(Texts(0, "Pagina"), std::vector<std::string>{"1 of [TotalPages#]"});
    EXPECT_NEAR(page.Width, 72 * fr01cm, 1e-9);
    EXPECT_NEAR(page.Height, 110, 1e-9);
}

namespace {

std::vector<Row> Numbered(int N) {
    std::vector<Row> rows;
    for (int i = 1; i <= N; ++i) rows.push_back({{"descricao", Variant("item " + std::to_string(i))}, {"valortotal", Variant(i)}});
    return rows;
}

std::vector<std::string> Order(const PageShot& Page) {
    std::vector<std::string> out;
    for (const BandShot& b : Page.Bands) out.push_back(b.Name);
    return out;
}

} // namespace

using EngineRun = EngineFixture;

TEST_F(EngineRun, RowsThatOverflowContinueOnANewPageWithHeaderAndFooter) {
    Paper(72, 100);  // 377.953 pixels high
    Memo(Band<TdudPageHeader>("PageHeader1", 0, 20), "Head", "ITENS", 0, 0, 100, 18);
    Memo(Master("MasterData1", 40, 30), "Desc", "[DS.\"descricao\"]", 0, 0, 150, 18);
    Memo(Band<TdudPageFooter>("PageFooter1", 120, 20), "Num", "[Page#]", 0, 0, 100, 18);
    Rows = Numbered(20);
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store->Count(), 2);
    // Eleven rows of 30 pixels fit below the header and above the footer.
    EXPECT_EQ(Store->Page(0).Named("MasterData1").size(), 11u);
    EXPECT_EQ(Store->Page(1).Named("MasterData1").size(), 9u);
    EXPECT_EQ(Texts(1, "Desc").front(), "item 12");
    for (int p = 0; p < 2; ++p) {
        const PageShot& page = Store->Page(p);
        EXPECT_EQ(page.Bands.front().Name, "PageHeader1");
        EXPECT_DOUBLE_EQ(page.Named("MasterData1").front()->Top, 20);
        ASSERT_EQ(page.Named("PageFooter1").size(), 1u);
        EXPECT_NEAR(page.Named("PageFooter1").front()->Top, 100 * fr01cm - 20, 1e-9);
        EXPECT_EQ(Texts(p, "Num"), std::vector<std::string>{std::to_string(p + 1)});
    }
}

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
    EXPECT_DOUBLE_EQ(rows[0]->Height, 53);
    EXPECT_DOUBLE_EQ(rows[1]->Top, 53);
    // A one-line text does not shrink a memo without CanShrink.
    EXPECT_DOUBLE_EQ(rows[1]->Memo("Desc")->Height, 20);
    EXPECT_DOUBLE_EQ(rows[1]->Height, 25);
}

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

TEST_F(EngineRun, ObjectsBelowAGrowingMemoMoveByTheBandsShiftEngine) {
    struct Case {
        TdudShiftEngine Engine;
        double LeftBelow, RightBelow;
    } cases[] = {{seTree, 50, 30}, {seLinear, 50, 50}, {seDontShift, 30, 30}};
    for (const Case& c : cases) {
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

TEST_F(EngineRun, WhenOverlappedObjectsMoveOnlyWhenTheGrowthReachesThem) {
    struct Case {
        std::string Text;  // two or four lines: growth 20 or 51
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
        EXPECT_DOUBLE_EQ(row.Memo("Below")->Top, std::max(c.Top, row.Memo("Grow")->Height)) << c.Text;
    }
}
