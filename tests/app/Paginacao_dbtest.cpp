// The paging and search bar on the test database: the statement it builds
// for a search, the count, each page with LIMIT and OFFSET, the page
// buttons and counters, and parameters that the count keeps.
#include <gtest/gtest.h>

#include "app/DBGridC.h"
#include "app/Paginacao.h"
#include "app/PngFunctions.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "framework/DBFields.h"
#include "framework/FormatSettings.h"
#include "gui/Application.h"
#include "support/AppFixture.h"

using apptest::Programa;
using apptest::Sql;

namespace {

// Each test gets freshly loaded data and a bar wired to a live query and to real labels, edit,
// combo boxes and five page buttons. The tests set the controls and call the bar's handlers
// directly, then check three things against each other: the statement text left in the query, the
// bar's count, and the rows the query holds.
class Paginacao : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::RecarregaDadosDemo();
        // 23 terminals: 10.0.0.1 .. 10.0.0.23, every third one delivering.
        Sql("insert into microterminal (ip, status, entrega) select '10.0.0.' || i, "
            "case when i % 2 = 0 then 'Ocupado' else 'Inativo' end, i % 3 = 0 from generate_series(1, 23) i");
        // The program object comes first because the query borrows its data module's connection;
        // TearDown releases them in the opposite order.
        p = std::make_unique<Programa>();
        q = std::make_unique<TUniQuery>(nullptr);
        q->SetConnection(p->DM().UniConexao.get());
        q->SQL().SetText("select codmicroterminal, ip, status, entrega from microterminal");
        bar.Query = q.get();
        bar.ItensPorPaginaDefault = 10;
        bar.SetLbRegistros(&registros);
        bar.SetLbPagina(&pagina);
        bar.SetEdtPesquisa(&pesquisa);
        bar.SetCbCampoPesquisa(&campo);
        bar.SetCbOperadorPesquisa(&operador);
        for (int i = 0; i < 5; ++i) {
            botoes.push_back(std::make_unique<TPngSpeedButton>(nullptr));
            // The bar numbers its buttons from 1 and the vector from 0, so botoes[3] is the bar's
            // fourth button. Holding them by unique_ptr keeps the pointers given to the bar valid
            // while the vector grows.
            bar.SetBtnPg(i + 1, botoes.back().get());
        }
    }
    void TearDown() override {
        q.reset();
        p.reset();
        apptest::RecarregaDadosDemo();
    }
    // Reads only the rows of the page now open, not the whole table. It rewinds first, so it can
    // be called repeatedly, and it leaves the cursor at the end.
    std::vector<std::string> Ips() {
        std::vector<std::string> r;
        for (q->First(); !q->Eof(); q->Next())
            r.push_back(q->FieldByName("ip")->AsString());
        return r;
    }
    // A hidden button is read as "-", so one list comparison checks both visibility and captions.
    std::vector<std::string> Botoes() {
        std::vector<std::string> r;
        for (auto& b : botoes)
            r.push_back(b->Visible() ? b->Caption() : "-");
        return r;
    }

    std::unique_ptr<Programa> p;
    std::unique_ptr<TUniQuery> q;
    TPaginacao bar{nullptr};
    TLabel registros{nullptr}, pagina{nullptr};
    TEdit pesquisa{nullptr};
    TComboBox campo{nullptr, csDropDownList}, operador{nullptr, csDropDownList};
    std::vector<std::unique_ptr<TPngSpeedButton>> botoes;
};

using Strings = std::vector<std::string>;

} // namespace

// 23 rows at 10 a page give 3 pages, the last with rows 21 to 23. No search is set, so the count
// covers the whole table.
TEST_F(Paginacao, PagesThroughTheListWithCountersAndButtons) {
    bar.OrdenacaoPadrao = "codmicroterminal ASC";
    bar.AbrirLista();
    EXPECT_EQ(bar.TotalRegistros, 23);
    EXPECT_EQ(bar.PaginaTotal, 3);
    EXPECT_EQ(Ips().size(), 10u);
    EXPECT_EQ(Ips().front(), "10.0.0.1");
    EXPECT_EQ(registros.Caption(), "Mostrando de 1 até 10 de 23 registros");
    EXPECT_EQ(pagina.Caption(), "Pagina 1 / 3");
    EXPECT_EQ(Botoes(), (Strings{"-", "-", "1", "2", "3"}));
    EXPECT_NE(q->SQL().Text().find(paginacao::kLinhaPaginacao), std::string::npos);

    bar.Ir_Ultima();
    EXPECT_EQ(Ips(), (Strings{"10.0.0.21", "10.0.0.22", "10.0.0.23"}));
    EXPECT_EQ(registros.Caption(), "Mostrando de 21 até 23 de 23 registros");
    // Already on page 3 of 3, so moving on must leave the page where it is.
    bar.Ir_Proxima();
    EXPECT_EQ(bar.PaginaAtual, 3);
    bar.ClickBotao(botoes[3].get()); // the button of page 2
    EXPECT_EQ(Ips().front(), "10.0.0.11");
    EXPECT_TRUE(botoes[3]->Font().Style() & FontStyle(fsBold));
    EXPECT_FALSE(botoes[4]->Font().Style() & FontStyle(fsBold));
    // Each open starts again from the original statement.
    bar.Ir_Anterior();
    // The first step back went from page 2 to page 1; this one has nowhere to go and must stay at
    // 1.
    bar.Ir_Anterior();
    EXPECT_EQ(bar.PaginaAtual, 1);
    // The first and the last occurrence coincide when the text holds no second LIMIT, so paging
    // clauses have not piled up over the moves above.
    EXPECT_EQ(q->SQL().Text().find("LIMIT"), q->SQL().Text().rfind("LIMIT"));
}

// The page numbers are set by hand and no query is opened, so only the button arithmetic is
// tested. The window runs from two pages before the current one to two after, shifted to stay
// within the total: page 19 of 20 would give 17 to 21 and becomes 16 to 20. With fewer than five
// pages the leading buttons are the hidden ones.
TEST_F(Paginacao, ButtonsShowFivePagesAroundTheCurrentOne) {
    struct Caso {
        int total, atual;
        Strings botoes;
    } casos[] = {
        {3, 1, {"-", "-", "1", "2", "3"}},        {20, 10, {"8", "9", "10", "11", "12"}},
        {20, 19, {"16", "17", "18", "19", "20"}}, {20, 2, {"1", "2", "3", "4", "5"}},
        {0, 1, {"-", "-", "-", "-", "-"}},
    };
    for (const Caso& c : casos) {
        bar.PaginaTotal = c.total;
        bar.PaginaAtual = c.atual;
        bar.CalculaBotoesPagina();
        EXPECT_EQ(Botoes(), c.botoes) << c.total << "/" << c.atual;
    }
}

// A row must match every word, but each word may match in either text column. The number and
// boolean columns are absent from the groups, since neither word fits them.
TEST_F(Paginacao, SearchOnEveryFieldJoinsOneBracketedGroupPerWord) {
    bar.OrdenacaoPadrao = "codmicroterminal ASC";
    bar.AbrirLista();
    pesquisa.SetText("Ocupado 10.0.0.1");
    bar.AdicionaPesquisa();
    const std::string sql = q->SQL().Text();
    EXPECT_NE(
        sql.find("(  ip ilike '%Ocupado%'  or  status ilike '%Ocupado%'  ) and (  ip ilike '%10.0.0.1%'  or  "
                 "status ilike '%10.0.0.1%'  )"),
        std::string::npos)
        << sql;
    EXPECT_EQ(
        std::to_string(bar.TotalRegistros),
        Sql("select count(*) from microterminal where status ilike '%Ocupado%' and ip ilike '%10.0.0.1%'"));
    EXPECT_EQ(bar.TotalRegistros, 5);
    for (const std::string& ip : Ips())
        EXPECT_EQ(ip.rfind("10.0.0.1", 0), 0u) << ip;
}

TEST_F(Paginacao, BetweenOnANumberFieldBoundsItFromBothSides) {
    bar.AbrirLista();
    campo.SetText("codmicroterminal");
    bar.ChangeCbCampoPesquisa();
    EXPECT_EQ(operador.Items(),
              (Strings{"Igual", "Maior", "Maior ou Igual", "Menor", "Menor ou Igual", "Entre"}));
    operador.SetText("Entre");
    bar.ChangeCBOperador();
    EXPECT_EQ(pesquisa.TextHint(), "De: codmicroterminal Até: codmicroterminal");
    // Bounds are taken from the smallest id, so the test does not depend on where the numbering
    // starts. With consecutive ids, the smallest plus 4 to plus 6 are the fifth to seventh
    // terminals.
    const int primeiro = std::stoi(Sql("select min(codmicroterminal) from microterminal"));
    // The asterisk separates the lower bound from the upper one in the single search box.
    pesquisa.SetText(std::to_string(primeiro + 4) + "*" + std::to_string(primeiro + 6));
    bar.AdicionaPesquisa();
    EXPECT_NE(q->SQL().Text().find(" codmicroterminal >= " + std::to_string(primeiro + 4) +
                                   "  and  codmicroterminal <= " + std::to_string(primeiro + 6)),
              std::string::npos)
        << q->SQL().Text();
    EXPECT_EQ(bar.TotalRegistros, 3);
    EXPECT_EQ(Ips(), (Strings{"10.0.0.5", "10.0.0.6", "10.0.0.7"}));
}

TEST_F(Paginacao, OnlyPlainNumbersSearchANumberField) {
    bar.AbrirLista();
    campo.SetText("codmicroterminal");
    bar.ChangeCbCampoPesquisa();
    operador.SetText("Igual");
    bar.ChangeCBOperador();
    // Hexadecimal, exponents and other junk once went raw into the WHERE
    // clause, where the server refused them.
    const std::string marca(1, FormatSettings().DecimalSeparator);
    for (const std::string& termo : Strings{"$1F", "0x1F", "1e3", "1" + marca + "5" + marca + "5", "--1", "+",
                                            "12abc", "0" + marca + "0"}) {
        pesquisa.SetText(termo);
        EXPECT_NO_THROW(bar.AdicionaPesquisa()) << termo;
        // The list's own statement has no WHERE, so finding none shows that the term was dropped,
        // and the count returns to the full 23.
        EXPECT_EQ(q->SQL().Text().find("where"), std::string::npos) << termo << ": " << q->SQL().Text();
        EXPECT_EQ(bar.TotalRegistros, 23) << termo;
    }
    const int primeiro = std::stoi(Sql("select min(codmicroterminal) from microterminal"));
    // Three spellings of one id: plain, with a plus sign, and with a zero decimal part. Each must
    // find the same single row.
    for (const std::string& termo : Strings{std::to_string(primeiro + 4), "+" + std::to_string(primeiro + 4),
                                            std::to_string(primeiro + 4) + marca + "0"}) {
        pesquisa.SetText(termo);
        bar.AdicionaPesquisa();
        EXPECT_EQ(bar.TotalRegistros, 1) << termo << ": " << q->SQL().Text();
    }
    // A negative number is a valid term, so it does filter: no id matches and the count is 0, not
    // the 23 of a dropped term.
    pesquisa.SetText("-1");
    bar.AdicionaPesquisa();
    EXPECT_EQ(bar.TotalRegistros, 0);
}

TEST_F(Paginacao, TermsThatDoNotFitTheFieldAddNothing) {
    bar.AbrirLista();
    campo.SetText("entrega");
    bar.ChangeCbCampoPesquisa();
    EXPECT_FALSE(operador.Enabled());
    pesquisa.SetText("talvez");
    bar.AdicionaPesquisa();
    EXPECT_EQ(q->SQL().Text().find("where"), std::string::npos);
    EXPECT_EQ(bar.TotalRegistros, 23);
    pesquisa.SetText("sim");
    bar.AdicionaPesquisa();
    EXPECT_NE(q->SQL().Text().find(" entrega is true "), std::string::npos);
    // The delivering terminals are the multiples of 3 up to 21, seven in all.
    EXPECT_EQ(bar.TotalRegistros, 7);
}

TEST_F(Paginacao, ASearchTermMatchesItsWildcardsAndBackslashesAsTyped) {
    // The near misses matter: left as a wildcard, the underscore in 7_1 would also match 771, 7%1
    // and 7a1. The doubled backslashes are C++ escapes for one, and the doubled quote is SQL's
    // escape for one.
    Sql("insert into microterminal (ip, status) values ('7_1', 'Livre'), ('771', 'Livre'), ('7%1', 'Livre'), "
        "('7a1', 'Livre'), ('x\\y', 'Livre'), ('xy', 'Livre'), ('x\\', 'Livre'), ('o''k', 'Livre')");
    bar.OrdenacaoPadrao = "ip ASC";
    bar.AbrirLista();
    campo.SetText("ip");
    bar.ChangeCbCampoPesquisa();
    // The expected rows hold only for a "contains" search, so the test stops here if choosing the
    // field selected another operator.
    ASSERT_EQ(operador.Text(), "Contém");
    struct Caso {
        const char* termo;
        Strings ips;
    } casos[] = {
        {"7_1", {"7_1"}},   {"7%1", {"7%1"}},         {"7_", {"7_1"}},   {"%", {"7%1"}},   {"_", {"7_1"}},
        {"x\\y", {"x\\y"}}, {"x\\", {"x\\", "x\\y"}}, {"\\y", {"x\\y"}}, {"o'k", {"o'k"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.termo);
        pesquisa.SetText(c.termo);
        bar.AdicionaPesquisa();
        EXPECT_EQ(Ips(), c.ips) << q->SQL().Text();
        // Each result fits on one page, so the count and the rows listed must agree.
        EXPECT_EQ(bar.TotalRegistros, static_cast<int>(c.ips.size()));
    }
}

TEST_F(Paginacao, TheCountKeepsTheListsParametersAndASubSelectsWhereStaysItsOwn) {
    q->SQL().SetText(
        "select codmicroterminal, ip, status, entrega from microterminal m where m.status = :situacao and "
        "exists (select 1 from microterminal x where x.codmicroterminal = m.codmicroterminal)");
    // The statement cannot run until :situacao has a value, and the count needs it as much as the
    // page does. The 11 rows are the even numbers from 2 to 22.
    bar.PreencherParametros = [&] { q->ParamByName("situacao")->SetAsString("Ocupado"); };
    bar.AbrirLista();
    EXPECT_EQ(bar.TotalRegistros, 11);
    pesquisa.SetText("10.0.0.1");
    bar.AdicionaPesquisa();
    EXPECT_EQ(std::to_string(bar.TotalRegistros),
              Sql("select count(*) from microterminal where status = 'Ocupado' and ip ilike '%10.0.0.1%'"));
    EXPECT_EQ(bar.TotalRegistros, 5);
    EXPECT_EQ(Ips().size(), static_cast<size_t>(bar.TotalRegistros));

    // Without a WHERE of its own, a sub-select's WHERE does not take the
    // condition: the statement gets its own.
    q->SQL().SetText(
        "select codmicroterminal, ip, status, entrega, (select count(*) from microterminal x where "
        "x.ip < m.ip) as antes from microterminal m");
    // The bar builds each search on the statement it saved, so that copy is cleared to make it
    // take up the new text. The callback goes too, because the new statement has no :situacao to
    // fill.
    bar.SqlOriginal.clear();
    bar.PreencherParametros = nullptr;
    bar.AbrirLista();
    bar.AdicionaPesquisa();
    // The search box still holds 10.0.0.1. Without the status condition it matches the endings 1
    // and 10 to 19, which are 11 rows.
    EXPECT_EQ(bar.TotalRegistros, 11) << q->SQL().Text();
    EXPECT_NE(q->SQL().Text().find("x.ip < m.ip"), std::string::npos);
}

// The error must reach the caller, and the query must not be left open on a page of the wrong
// size.
TEST_F(Paginacao, APageSizeOutOfRangeFailsAndLeavesTheListClosed) {
    bar.ItensPorPaginaDefault = 70000;
    EXPECT_THROW(bar.AbrirLista(), Exception);
    EXPECT_FALSE(q->Active());
}

TEST_F(Paginacao, GridTitleClicksSortThroughTheBarInTheDatabase) {
    TDataSource ds(nullptr);
    ds.SetDataSet(q.get());
    TDBGridC grid(nullptr);
    grid._01OrdenaPorTitulo = true;
    grid._Paginacao = &bar;
    bar.AbrirLista();
    grid.SetDataSource(&ds);
    // The column is asked for in capitals but stored under the field's own name, so the second
    // call, in lower case, counts as the same column and reverses the order.
    grid.Ordenar("IP");
    EXPECT_EQ(bar.CampoOrdenacao, "ip ASC");
    EXPECT_EQ(Ips().front(), "10.0.0.1");
    EXPECT_EQ(Ips().back(), "10.0.0.18"); // text order, first page of ten
    grid.Ordenar("ip");
    EXPECT_EQ(bar.CampoOrdenacao, "ip DESC");
    EXPECT_EQ(Ips().front(), "10.0.0.9");
    EXPECT_EQ(bar.TextoCampoOrdenado, "ip ↑");
}
