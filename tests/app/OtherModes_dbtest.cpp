// Release, alert-only, delivery-dispatch and delivery-order hand-over
// terminals end to end: screens compared exactly, rows checked.
#include <gtest/gtest.h>

#include "support/AppFixture.h"
#include "terminals/server/RUDuFala.h"

using apptest::Programa;
using apptest::Sql;
using apptest::Tela;
using apptest::Terminal;

namespace {

class OtherModes : public ::testing::Test {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
    // Other suites read the demo data as it ships: leave it that way.
    void TearDown() override { apptest::RecarregaDadosDemo(); }

    // Table 1 open with order 900 and three valid lines, none released;
    // the order has an alert.
    static void MesaAbertaComTresLinhas() {
        Sql("insert into pedido (codpedido, dataemisao, datasaida, horasaida, codmesa, alerta) values "
            "(900, current_date, current_date, '12:00', 1, true);"
            "update mesa set status = 'ABERTA', codpedido = 900 where codmesa = 1;"
            "insert into produtopedido (codproduto, codpedido, codprodutopedido, quantidade, valortotal) "
            "values "
            "(1, 900, 1, 1, 8.5), (2, 900, 2, 1, 6), (3, 900, 3, 1, 89.9);");
    }
    static void Terminal(const std::string& ip, const std::string& flags) {
        Sql("insert into microterminal (ip, entrega, liberaentrega, somentealerta) values ('" + ip + "', " +
            flags + ")");
    }
    static std::string Liberados() {
        return Sql("select string_agg(liberado::text, ',' order by codprodutopedido) from produtopedido");
    }
    static std::string Palavras(double numero) {
        TRUDuFala fala(nullptr);
        fala.SetValorDinheiro(false);
        fala.SetValorFalar(numero);
        return fala.StrFalar();
    }
};

const Tela kPedido{"PEDIDO : ", ""};
const Tela kPergunta{"1 RECUPERAR 2 VOLTAR", ""};
const Tela kFechar{" / PARA FECHAR", ""};

} // namespace

TEST_F(OtherModes, ReleaseTerminalReleasesTablesLinesAndDeliveries) {
    MesaAbertaComTresLinhas();
    Terminal("127.0.0.41", "true, true, false"); // release wins over dispatch
    Programa p;
    apptest::Terminal t(p, "127.0.0.41");
    t.Conecta();
    ASSERT_EQ(t.TelaAtual(), kPedido);

    t.Envia("1-2"); // one line
    EXPECT_EQ(t.TelaAtual(), kPedido);
    EXPECT_EQ(Liberados(), "false,true,false");
    t.Envia("1-"); // the rest of the table, and its alert goes
    EXPECT_EQ(t.TelaAtual(), kPedido);
    EXPECT_EQ(Liberados(), "true,true,true");
    EXPECT_EQ(Sql("select alerta from pedido"), "f");

    t.Envia("1-"); // nothing left: offers to take the release back
    EXPECT_EQ(t.TelaAtual(), kPergunta);
    t.Envia("5"); // not an answer: asked again
    EXPECT_EQ(t.TelaAtual(), kPergunta);
    t.Envia("1");
    EXPECT_EQ(t.TelaAtual(), kPedido);
    EXPECT_EQ(Liberados(), "false,false,false");

    t.Envia("1-3");
    t.Envia("1-3");
    EXPECT_EQ(t.TelaAtual(), kPergunta);
    t.Envia("2"); // back, nothing taken back
    EXPECT_EQ(t.TelaAtual(), kPedido);
    EXPECT_EQ(Liberados(), "false,false,true");
    t.Envia("1-9"); // no such line
    EXPECT_EQ(t.TelaAtual(), kPedido);

    t.Envia("100"); // a delivery, released and taken back
    EXPECT_EQ(Sql("select liberada from entrega where codentrega = 100"), "t");
    t.Envia("100");
    EXPECT_EQ(t.TelaAtual(), kPergunta);
    t.Envia("1");
    EXPECT_EQ(Sql("select liberada from entrega where codentrega = 100"), "f");
    t.Envia("102"); // sent out already: not open
    EXPECT_EQ(t.TelaAtual(), kPedido);
    EXPECT_EQ(Sql("select liberada from entrega where codentrega = 102"), "f");
}

// The mode comes from the terminal's own row as it is when the terminal
// connects: a row another program added (or changed) while this one runs
// is used, and no second row is added for the IP; an unknown IP gets one
// once it has keyed.
TEST_F(OtherModes, AConnectingTerminalReadsItsRowAsItIsNow) {
    Terminal("127.0.0.44", "false, false, false");
    Programa p;
    Terminal("127.0.0.45", "true, true, false");
    Sql("update microterminal set liberaentrega = true where ip = '127.0.0.44'");
    for (const char* ip : {"127.0.0.44", "127.0.0.45"}) {
        apptest::Terminal t(p, ip);
        t.Conecta();
        EXPECT_EQ(t.TelaAtual(), kPedido) << ip;
    }
    apptest::Terminal novo(p, "127.0.0.46");
    novo.Conecta();
    EXPECT_EQ(novo.TelaAtual().l1, "Mesa: ");
    novo.Enter();
    EXPECT_EQ(Sql("select string_agg(ip || ':' || liberaentrega::text, ',' order by ip) from microterminal "
                  "where ip like '127.0.0.4_'"),
              "127.0.0.44:true,127.0.0.45:true,127.0.0.46:false");
}

TEST_F(OtherModes, ReleaseTerminalMarksWhatIsBeingViewed) {
    MesaAbertaComTresLinhas();
    Sql("update pedido set ver = false");
    Terminal("127.0.0.42", "false, true, false");
    Programa p;
    apptest::Terminal t(p, "127.0.0.42");
    t.Conecta();

    t.Envia("1+");
    EXPECT_EQ(t.TelaAtual(), kFechar);
    EXPECT_EQ(Sql("select ver from pedido"), "t");
    t.Envia("2"); // only "/" closes
    EXPECT_EQ(t.TelaAtual(), kFechar);
    t.Envia("/");
    EXPECT_EQ(t.TelaAtual(), kPedido);
    EXPECT_EQ(Sql("select ver from pedido"), "f");

    t.Envia("2+"); // a free table has no order to view
    EXPECT_EQ(t.TelaAtual(), kPedido);
    t.Envia("77+");
    EXPECT_EQ(t.TelaAtual(), kPedido);

    t.Envia("101*");
    EXPECT_EQ(t.TelaAtual(), kFechar);
    EXPECT_EQ(Sql("select codentrega from entrega where ver"), "101");
    t.Envia("/");
    EXPECT_EQ(Sql("select count(*) from entrega where ver"), "0");
}

TEST_F(OtherModes, EscapeAtAReleaseQuestionForgetsTheQuestion) {
    MesaAbertaComTresLinhas();
    Sql("update produtopedido set liberado = true");
    Terminal("127.0.0.43", "false, true, false");
    Programa p;
    apptest::Terminal t(p, "127.0.0.43");
    t.Conecta();
    t.Envia("1-");
    ASSERT_EQ(t.TelaAtual(), kPergunta);
    t.Escape();
    EXPECT_EQ(t.TelaAtual(), kPedido);
    // A delivery number now is a delivery number, not the answer to a
    // question that is no longer on screen.
    t.Envia("100");
    EXPECT_EQ(Sql("select liberada from entrega where codentrega = 100"), "t");
    EXPECT_EQ(Liberados(), "true,true,true");
}

TEST_F(OtherModes, AlertTerminalRaisesAndClearsAlertsWithTheirSpokenText) {
    MesaAbertaComTresLinhas();
    Sql("update pedido set alerta = false;"
        "insert into mesa (codmesa, nome, status) values (60, 'VIP', 'ABERTA')");
    Terminal("127.0.0.44", "true, true, true"); // alert only, whatever the others say
    Programa p;
    apptest::Terminal t(p, "127.0.0.44");
    t.Conecta();
    const Tela alerta{"ALERTA PEDIDO : ", ""};
    ASSERT_EQ(t.TelaAtual(), alerta);

    t.Envia("1-");
    EXPECT_EQ(t.TelaAtual(), alerta);
    EXPECT_EQ(Sql("select alerta from pedido"), "t");
    t.Envia("1-");
    EXPECT_EQ(t.TelaAtual(), kPergunta);
    t.Envia("1");
    EXPECT_EQ(Sql("select alerta from pedido"), "f");

    t.Envia("100+");
    EXPECT_EQ(Sql("select alerta from entrega where codentrega = 100"), "t");
    t.Envia("VIP-"); // no order: no alert, but the text all the same
    t.Envia("-");    // no table named: nothing
    t.Envia("12");   // neither "-" nor "+": nothing
    EXPECT_EQ(t.TelaAtual(), alerta);

    EXPECT_EQ(Sql("select texto, tocado from alertasonoro order by codalertasonoro"),
              "MESA " + Palavras(1) + "|f\nENTREGA " + Palavras(100) + "|f\nMESA |f");
}

TEST_F(OtherModes, DispatchTerminalSendsOutDeliveriesUnderTheCourier) {
    Terminal("127.0.0.45", "true, false, false");
    Programa p;
    apptest::Terminal t(p, "127.0.0.45");
    t.Conecta();
    const Tela entregador{"Entregador:", ""};
    const Tela entrega{"Entrega: ", ""};
    ASSERT_EQ(t.TelaAtual(), entregador);

    t.Envia("55");
    EXPECT_EQ(t.TelaAtual(), entregador);
    t.Envia("20");
    ASSERT_EQ(t.TelaAtual(), entrega);
    t.Envia("100");
    EXPECT_EQ(t.TelaAtual(), entrega);
    t.Envia("101");
    EXPECT_EQ(t.TelaAtual(), entrega);
    t.Envia("100"); // sent out already: the courier is asked again
    EXPECT_EQ(t.TelaAtual(), entregador);
    EXPECT_EQ(Sql("select codentrega, status, codfuncionarioentrega, horasaida is not null from entrega "
                  "where codentrega in (100, 101) order by 1"),
              "100|Encaminhado|2|t\n101|Encaminhado|2|t");
}

TEST_F(OtherModes, HandOverBindsTheCourierAndConfirmsTheDelivery) {
    Sql("update configuracao set microterminalentregapedidovenda = true");
    Terminal("127.0.0.46", "false, true, false"); // every terminal hands over
    Programa p;
    apptest::Terminal t(p, "127.0.0.46");
    t.Conecta();
    const Tela pedido{"PEDIDO     : ", ""};
    ASSERT_EQ(t.TelaAtual(), pedido);

    struct Passo {
        const char* digitado;
        Tela tela;
    } passos[] = {
        {"999", {"       PEDIDO       ", "   NAO LOCALIZADO   "}},
        {"", pedido},
        {"501", {"       PEDIDO       ", "      CANCELADO     "}},
        {"", pedido},
        {"500", {"ENTREGADOR : ", ""}},
        {"99", {"     ENTREGADOR     ", "   NAO LOCALIZADO   "}},
        {"", pedido},
        {"500", {"ENTREGADOR : ", ""}},
        {"77", {"SENHA      : ", ""}},
        {"07777", {"   SENHA INCORRETA  ", ""}}, // compared as text
        {"", pedido},
        {"500", {"ENTREGADOR : ", ""}},
        {"77", {"SENHA      : ", ""}},
        {"7777", {"ENTREGADOR VINCULADO", "     COM SUCESSO    "}},
        {"", pedido},
        {"500", {"SENHA      :        ", ""}},
        {"1", {"   SENHA INCORRETA  ", ""}},
        {"", pedido},
        {"500", {"SENHA      :        ", ""}},
        {"7777", {"   PEDIDO ENTREGUE  ", "     COM SUCESSO    "}},
        {"", pedido},
        {"500", {"       PEDIDO       ", "     JA ENTREGUE    "}},
        {"", pedido},
        {"abc", {"       PEDIDO       ", "   NAO LOCALIZADO   "}},
    };
    int n = 0;
    for (const auto& passo : passos) {
        t.Envia(passo.digitado);
        EXPECT_EQ(t.TelaAtual(), passo.tela) << "step " << n << " '" << passo.digitado << "'";
        ++n;
    }
    EXPECT_EQ(Sql("select codentregadorpedidovenda, datahorasaidaentrega is not null, entregue, "
                  "datahoraretornoentrega is not null from pedidovenda where codpedidovenda = 500"),
              "1|t|t|t");
    EXPECT_EQ(Sql("select count(*) from pedidovenda where codpedidovenda = 501 and codentregadorpedidovenda "
                  "is null"),
              "1");
}

// The courier's password is echoed masked and never written to the log,
// whatever the echo mode; what is keyed elsewhere is echoed as typed.
TEST_F(OtherModes, ACouriersPasswordIsMaskedOnTheDisplayAndKeptOutOfTheLog) {
    Sql("update configuracao set microterminalentregapedidovenda = true");
    Programa p;
    apptest::Terminal t(p, "127.0.0.47");
    t.Conecta();
    t.Envia("500");
    t.Digita("77");
    EXPECT_EQ(t.Sim().Line(1), "77");
    t.Enter();
    ASSERT_EQ(t.TelaAtual(), (Tela{"SENHA      : ", ""}));
    const size_t antes = p.Log().size();
    t.Digita("7");
    t.Digita("777");
    EXPECT_TRUE(p.Espera([&] { return t.Sim().Line(1) == "****"; })) << t.Sim().Line(1);
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), (Tela{"ENTREGADOR VINCULADO", "     COM SUCESSO    "}));
    for (size_t i = antes; i < p.Log().size(); ++i)
        EXPECT_EQ(p.Log()[i].find("777"), std::string::npos) << p.Log()[i];
    // Back at an ordinary prompt, keys show again.
    t.Enter();
    t.Digita("12");
    EXPECT_TRUE(p.Espera([&] { return t.Sim().Line(1) == "12"; })) << t.Sim().Line(1);
}

TEST_F(OtherModes, UnifiedSequencesTakeDailyNumbersAndTheHighestCodeWins) {
    Sql("update configuracao set sequenciaunificada = true");
    Terminal("127.0.0.47", "false, true, false");
    Programa p;
    apptest::Terminal t(p, "127.0.0.47");
    t.Conecta();
    t.Envia("1"); // counter order 101 and delivery 100 both have daily number 1
    EXPECT_EQ(Sql("select codentrega from entrega where liberada order by 1"), "101");
    t.Envia("2");  // delivery 102's daily number, but it is not open
    t.Envia("x1"); // not a number
    EXPECT_EQ(t.TelaAtual(), kPedido);
    EXPECT_EQ(Sql("select codentrega from entrega where liberada order by 1"), "101");
}
