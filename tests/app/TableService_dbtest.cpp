// Table service end to end: a simulated terminal over loopback TCP keys
// attendant, table, products, lists, cancellations, summaries and bill
// requests; the screens are compared exactly and the rows checked in the
// database.
#include <gtest/gtest.h>

#include "app/MicroTerminal.Base.h"
#include "platform/ScopeExit.h"
#include "support/AppFixture.h"

using apptest::Cp;
using apptest::Programa;
using apptest::Sql;
using apptest::Tela;
using apptest::Terminal;

namespace {

class TableService : public ::testing::Test {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
    // Other suites read the demo data as it ships: leave it that way.
    void TearDown() override { apptest::RecarregaDadosDemo(); }

    // Settings are read when the program connects: change them first.
    static void Configura(const std::string& atribuicoes) { Sql("update configuracao set " + atribuicoes); }

    static std::string Linhas(const std::string& pedidoDaMesa) {
        return Sql(
            "select codprodutopedido, codproduto, quantidade, valorunitario, round(valortotal::numeric, 4), "
            "round(acrescimo::numeric, 4), situacao, impressao, coalesce(codvendedor, 0), "
            "sequencia > 0, liberado from produtopedido where codpedido = (select codpedido from mesa "
            "where nome = '" +
            pedidoDaMesa + "') order by codprodutopedido");
    }
};

const Tela kAtendente{"Atendente:", ""};
const Tela kMesa{"Mesa: ", ""};

Tela Item(const std::string& mesa) {
    return {"Mesa: " + mesa + " Item: ", ""};
}

} // namespace

TEST_F(TableService, FirstScreenAsksForTheTableAndTheFirstEnterRegistersTheTerminal) {
    Programa p;
    Terminal t(p, "127.0.0.21");
    t.Conecta();
    EXPECT_EQ(t.TelaAtual(), kMesa);
    EXPECT_EQ(Sql("select count(*) from microterminal"), "0") << "no row before the terminal keys";
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), kMesa);
    EXPECT_EQ(
        Sql("select ip, entrega, liberaentrega, somentealerta, codmicroterminal > 0 from microterminal"),
        "127.0.0.21|f|f|f|t");
}

TEST_F(TableService, TabsAreCalledComandaWhenTablesAreSwitchedOff) {
    Configura("tipomesa = false");
    Programa p;
    Terminal t(p, "127.0.0.22");
    t.Conecta();
    EXPECT_EQ(t.TelaAtual(), (Tela{"Comanda: ", ""}));
    t.Envia("2");
    EXPECT_EQ(t.TelaAtual(), (Tela{"Comanda: 2 Item: ", ""}));
}

TEST_F(TableService, AttendantOpensATableAndKeysProductsEveryWay) {
    Configura("informavendedormesa = true");
    Programa p;
    Terminal t(p, "127.0.0.23");
    t.Conecta();
    ASSERT_EQ(t.TelaAtual(), kAtendente);

    t.Envia("10");
    ASSERT_EQ(t.TelaAtual(), kMesa);
    t.Envia("1");
    ASSERT_EQ(t.TelaAtual(), Item("1"));
    EXPECT_EQ(Sql("select m.status, p.numpessoas, p.codvendedor, p.codmesa, p.horasaida ~ "
                  "'^[0-2][0-9]:[0-5][0-9]$', "
                  "p.dataemisao = current_date from mesa m join pedido p on p.codpedido = m.codpedido "
                  "where m.nome = '1'"),
              "ABERTA|10|1|1|t|t");

    struct Passo {
        const char* digitado;
        Tela produto;
    } passos[] = {
        {"123", {"Agua Mineral 500ml", "Q: 1 R$ 4,00"}},              // product code
        {"3*1", {"Cerveja Long Neck", "Q: 3 R$ 25,50"}},              // quantity
        {"7891234567895", {"Cerveja Long Neck", "Q: 1 R$ 8,50"}},     // bar code
        {"2000456012345", {"Buffet por Quilo", "Q: 1,234 R$ 73,92"}}, // weighed-item label
        {"10/123", {"Agua Mineral 500ml", "Q: 2,5 R$ 10,00"}},        // an amount of money
        {"789", {Cp("Porção de Fritas"), "Q: 1 R$ 32,00"}},           // text in the terminal's code page
    };
    for (const auto& passo : passos) {
        t.Envia(passo.digitado);
        EXPECT_EQ(t.TelaAtual(), passo.produto) << passo.digitado;
        t.Envia("99"); // ignored: Enter adds the product shown
        EXPECT_EQ(t.TelaAtual(), Item("1")) << passo.digitado;
    }

    EXPECT_EQ(Linhas("1"), "1|123|1|4|4.0000|0.4000|Válido|1|1|t|f\n"
                           "2|1|3|8.5|25.5000|2.5500|Válido|1|1|t|f\n"
                           "3|1|1|8.5|8.5000|0.8500|Válido|1|1|t|f\n"
                           "4|456|1.234|59.9|73.9166|7.3917|Válido|1|1|t|f\n"
                           "5|123|2.5|4|10.0000|1.0000|Válido|1|1|t|f\n"
                           "6|789|1|32|32.0000|3.2000|Válido|1|1|t|f");
    EXPECT_EQ(Sql("select round(valortotalproduto::numeric, 4), round(acrescimo::numeric, 4), "
                  "round(valortotalnf::numeric, 4) from pedido where codpedido = (select codpedido from mesa "
                  "where nome = '1')"),
              "153.9166|15.3917|169.3083");
}

TEST_F(TableService, UnknownAttendantTableOrProductGoesBackToTheStart) {
    Configura("informavendedormesa = true");
    Programa p;
    Terminal t(p, "127.0.0.24");
    t.Conecta();
    t.Envia("55"); // no such user
    EXPECT_EQ(t.TelaAtual(), kAtendente);
    t.Envia("20");
    t.Envia("77"); // no such table
    EXPECT_EQ(t.TelaAtual(), kAtendente);
    t.Envia("20");
    t.Envia("11"); // neither free nor open: no order
    EXPECT_EQ(t.TelaAtual(), kAtendente);
    t.Envia("20");
    t.Envia("2");
    t.Envia("4242"); // no such product
    EXPECT_EQ(t.TelaAtual(), kAtendente);
    EXPECT_EQ(Sql("select status from mesa where nome = '11'"), "FECHANDO");
    EXPECT_EQ(Sql("select count(*) from produtopedido"), "0");
}

TEST_F(TableService, EscapeAndBackspaceEditTheDialog) {
    Programa p;
    Terminal t(p, "127.0.0.25");
    t.Conecta();
    t.Digita("12");
    t.Tecla('\b');
    t.Tecla('\b');
    t.Tecla('\b'); // nothing left to delete
    t.Digita("3");
    t.Enter();
    ASSERT_EQ(t.TelaAtual(), Item("3"));
    t.Digita("123");
    t.Escape();
    EXPECT_EQ(t.TelaAtual(), kMesa);
    t.Enter(); // what was typed before Escape is gone
    EXPECT_EQ(t.TelaAtual(), kMesa);
    EXPECT_EQ(Sql("select count(*) from produtopedido"), "0");
}

TEST_F(TableService, ItemListShowsOldestFirstAndCancelsTheItemShown) {
    Configura("cancelamentotablet = true");
    Programa p;
    Terminal t(p, "127.0.0.26");
    t.Conecta();
    t.Envia("2");
    for (const char* codigo : {"123", "1", "2"}) {
        t.Envia(codigo);
        t.Enter();
    }
    t.Escape();

    t.Envia("998");
    ASSERT_EQ(t.TelaAtual(), (Tela{"Itens Da Mesa:", ""}));
    t.Envia("2");
    ASSERT_EQ(t.TelaAtual(), (Tela{"Aperte Enter Para", "Ver os Itens"}));
    t.Envia("-"); // nothing shown yet: nothing to cancel
    // "1: Agua Mineral 500ml" is one character wider than the display.
    EXPECT_EQ(t.TelaAtual(), (Tela{"1: Agua Mineral 500m", "Q: 1 R$ 4,00"}));
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), (Tela{"2: Cerveja Long Neck", "Q: 1 R$ 8,50"}));
    t.Envia("-"); // cancels line 2 and moves on
    EXPECT_EQ(t.TelaAtual(), (Tela{"3: Refrigerante Lata", "Q: 1 R$ 6,00"}));
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), kMesa);

    EXPECT_EQ(Sql("select codprodutopedido, situacao from produtopedido order by 1"),
              "1|Válido\n2|Cancelado\n3|Válido");
    EXPECT_EQ(Sql("select valortotalproduto, acrescimo, valortotalnf from pedido"), "10|1|11");

    // The next line takes the next number: cancelled lines keep theirs.
    t.Envia("2");
    t.Envia("123");
    t.Enter();
    EXPECT_EQ(Sql("select max(codprodutopedido), count(*) from produtopedido"), "4|4");
}

TEST_F(TableService, WithoutTabletCancellationMinusOnlyMovesOn) {
    Programa p;
    Terminal t(p, "127.0.0.27");
    t.Conecta();
    t.Envia("2");
    t.Envia("123");
    t.Enter();
    t.Escape();
    t.Envia("998");
    t.Envia("2");
    t.Enter();
    t.Envia("-");
    EXPECT_EQ(t.TelaAtual(), kMesa);
    EXPECT_EQ(Sql("select situacao from produtopedido"), "Válido");
}

TEST_F(TableService, SummaryShowsTheTotalAndBillRequestIsStored) {
    Programa p;
    Terminal t(p, "127.0.0.28");
    t.Conecta();
    t.Envia("3");
    t.Envia("3*3");
    t.Enter();
    t.Escape();

    t.Envia("999");
    ASSERT_EQ(t.TelaAtual(), (Tela{"Resumo Mesa:", ""}));
    t.Envia("3");
    EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 3", "R$ 296,67"})); // 269,70 plus a tenth
    t.Envia("1");                                             // a free table has no order
    EXPECT_EQ(t.TelaAtual(), kMesa);
    t.Envia("999");
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), kMesa);

    t.Envia("997");
    ASSERT_EQ(t.TelaAtual(), (Tela{"Imp Conta Mesa:", ""}));
    t.Envia("3");
    EXPECT_EQ(t.TelaAtual(), kMesa);
    t.Envia("997");
    t.Envia("1"); // no order: no request
    EXPECT_EQ(Sql("select s.codmesa, s.codpedido = m.codpedido, s.impressao from solicitacaoconta s "
                  "join mesa m on m.codmesa = s.codmesa"),
              "3|t|0");
}

// The summary, items and bill codes belong to the first prompt: at the item
// prompt they are product codes like any other.
TEST_F(TableService, AtTheItemPromptTheSummaryCodeIsAProductCode) {
    Sql("insert into produto (codproduto, descricao, preco, unidademedida) values (999, 'Cafe', 5, 'UN')");
    Programa p;
    Terminal t(p, "127.0.0.38");
    t.Conecta();
    t.Envia("3");
    ASSERT_EQ(t.TelaAtual(), Item("3"));
    t.Envia("999");
    EXPECT_EQ(t.TelaAtual(), (Tela{"Cafe", "Q: 1 R$ 5,00"}));
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), Item("3"));
    // After Escape the same code asks for the table whose total to show.
    t.Escape();
    t.Envia("999");
    ASSERT_EQ(t.TelaAtual(), (Tela{"Resumo Mesa:", ""}));
    t.Envia("3");
    EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 3", "R$ 5,50"})); // 5,00 plus a tenth
}

TEST_F(TableService, OrderWithoutSurchargeTotalsZeroSurcharge) {
    Configura("calculacomissao = false");
    Programa p;
    Terminal t(p, "127.0.0.29");
    t.Conecta();
    t.Envia("2");
    t.Envia("123");
    t.Enter();
    EXPECT_EQ(Sql("select valortotalproduto, acrescimo, valortotalnf from pedido"), "4|0|4");
}

TEST_F(TableService, WeighedProductWaitsForAPositiveWeightFromTheScale) {
    Sql("insert into microterminal (ip, usabalanca, modelobalanca, portabalanca) values "
        "('127.0.0.30', true, 'Generica', 1), ('127.0.0.31', true, 'Generica', 1), "
        "('127.0.0.32', true, 'Generica', 0)");
    Programa p;
    const Tela aguardando{"Aguardando Peso", ""};

    Terminal pesa(p, "127.0.0.30", "01500\x03");
    pesa.Conecta();
    pesa.Envia("1");
    pesa.Envia("456");
    EXPECT_EQ(pesa.EsperaTela({"Buffet por Quilo", "Q: 1,5 R$ 89,85"}),
              (Tela{"Buffet por Quilo", "Q: 1,5 R$ 89,85"}));
    pesa.Enter();
    EXPECT_EQ(Sql("select quantidade, valortotal from produtopedido"), "1.5|89.85");

    // A scale that reads zero leaves the dialog waiting; Enter asks again.
    Terminal vazia(p, "127.0.0.31", "00000\x03");
    vazia.Conecta();
    vazia.Envia("2");
    vazia.Envia("456");
    ASSERT_TRUE(p.Espera([&] { return vazia.Sim().ScaleRequests() == 1; }));
    p.Pump(300);
    EXPECT_EQ(vazia.TelaAtual(), aguardando);
    vazia.Enter();
    EXPECT_TRUE(p.Espera([&] { return vazia.Sim().ScaleRequests() == 2; }));
    EXPECT_EQ(vazia.TelaAtual(), aguardando);
    vazia.Escape();
    EXPECT_EQ(vazia.TelaAtual(), kMesa);

    // A scale without a port is no scale: the quantity is the one typed.
    Terminal semPorta(p, "127.0.0.32", "01500\x03");
    semPorta.Conecta();
    semPorta.Envia("3");
    semPorta.Envia("2*456");
    EXPECT_EQ(semPorta.TelaAtual(), (Tela{"Buffet por Quilo", "Q: 2 R$ 119,80"}));
    EXPECT_EQ(semPorta.Sim().ScaleRequests(), 0);
}

TEST_F(TableService, KeysThatArriveTogetherAreHandledOneByOne) {
    Programa p;
    Terminal t(p, "127.0.0.33");
    t.Conecta();
    t.EnviaBruto("2\r"); // a line and its Enter in one frame
    EXPECT_EQ(t.TelaAtual(), Item("2"));
    t.EnviaBruto("124\b3\r\r"); // typed, corrected, shown and confirmed
    EXPECT_EQ(t.TelaAtual(), Item("2"));
    EXPECT_EQ(Sql("select codproduto from produtopedido"), "123");
}

TEST_F(TableService, ALineRemovedElsewhereDoesNotMakeTwoLinesShareANumber) {
    Programa p;
    Terminal t(p, "127.0.0.34");
    t.Conecta();
    t.Envia("2");
    for (const char* codigo : {"123", "1", "2"}) {
        t.Envia(codigo);
        t.Enter();
    }
    Sql("delete from produtopedido where codprodutopedido = 2"); // the point of sale tidied up
    t.Envia("789");
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), Item("2"));
    EXPECT_EQ(
        Sql("select string_agg(codprodutopedido::text, ',' order by codprodutopedido) from produtopedido"),
        "1,3,4");
}

// A row the database refused must not ride along with the next one: neither
// a line nor an order is stored twice or late, whichever terminal keys next.
TEST_F(TableService, ARefusedLineOrOrderIsNotStoredWithTheNextOne) {
    const Tela falha{"ERRO BANCO DE DADOS", "ENTER PARA VOLTAR"};
    Programa p;
    Terminal a(p, "127.0.0.35");
    Terminal b(p, "127.0.0.36");
    a.Conecta();
    b.Conecta();
    a.Envia("2");
    b.Envia("3");
    for (const char* codigo : {"123", "1"}) {
        a.Envia(codigo);
        a.Enter();
        b.Envia(codigo);
        b.Enter();
    }
    Sql("alter table produtopedido add constraint recusa check (codproduto <> 2)");
    a.Envia("2");
    a.Enter();
    EXPECT_EQ(a.TelaAtual(), falha);
    Sql("alter table produtopedido drop constraint recusa");
    b.Envia("789");
    b.Enter();
    a.Enter();
    a.Envia("2");
    a.Envia("123");
    a.Enter();
    EXPECT_EQ(a.TelaAtual(), Item("2"));
    EXPECT_EQ(
        Sql("select string_agg(m.nome || ':' || pp.codproduto, ',' order by m.nome, pp.codprodutopedido) "
            "from produtopedido pp join mesa m on m.codpedido = pp.codpedido"),
        "2:123,2:1,2:123,3:123,3:1,3:789");

    Sql("alter table pedido add constraint recusa check (codmesa <> 10)");
    a.Escape();
    a.Envia("10");
    EXPECT_EQ(a.TelaAtual(), falha);
    Sql("alter table pedido drop constraint recusa");
    b.Escape();
    b.Envia("50");
    EXPECT_EQ(b.TelaAtual(), Item("50"));
    EXPECT_EQ(Sql("select string_agg(codmesa::text, ',' order by codpedido) from pedido"), "2,3,50");
}

TEST_F(TableService, AnUnreadableSettingsTableDuringTheProductLookupIsADatabaseError) {
    // The settings say "talvez" where a yes or no belongs: the lookup cannot
    // tell which codes to try, which is no unknown product.
    Sql("alter table configuracao alter column exibircodalternativoa type text");
    Sql("update configuracao set exibircodalternativoa = 'talvez'");
    platform::ScopeExit volta(
        [] { Sql("alter table configuracao alter column exibircodalternativoa type boolean using false"); });
    Programa p;
    Terminal t(p, "127.0.0.37");
    t.Conecta();
    t.Envia("2");
    t.Envia("123"); // no bar code: the alternative codes come next
    EXPECT_EQ(t.TelaAtual(), (Tela{"ERRO BANCO DE DADOS", "ENTER PARA VOLTAR"}));
    EXPECT_EQ(Sql("select count(*) from produtopedido"), "0");
}
