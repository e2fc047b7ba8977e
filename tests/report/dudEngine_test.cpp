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
