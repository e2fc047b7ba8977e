// Tables and orders that stay whole whatever cuts a step short: a table's
// opening and an order line with its totals are stored entirely or not at
// all, and tables left open without their order by an older program are
// usable again. The program reaches the database through the test's relay,
// which cuts the link at a chosen statement; ending the program with the
// link still down stands for a crash at that point.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "data/access/Uni.h"
#include "simulator/TerminalSimulator.h"
#include "support/AppFixture.h"
#include "support/CopiaDoPrograma.h"
#include "support/RelayFixture.h"
#include "support/TestDb.h"

using apptest::Programa;
using apptest::Sql;
using apptest::Tela;
using apptest::Terminal;

namespace {

const Tela kFalha{"ERRO BANCO DE DADOS", "ENTER PARA VOLTAR"};
// The commit on the wire, request or answer, with its terminating NUL: the
// BEGIN before it names "READ COMMITTED".
const std::string kCommit("COMMIT", 7);

bool Registrado(const Programa& p, const std::string& parte) {
    for (const auto& l : p.Log())
        if (l.find(parte) != std::string::npos) return true;
    return false;
}

class OrderIntegrity : public apptest::PeloRelayFixture<> {
protected:
    // The server ends what the dead link left open: wait until it has.
    static void EsperaSessoesAntigas() {
        ASSERT_TRUE(testsupport::WaitUntil([] {
            return Sql("select count(*) from pg_stat_activity where datname = current_database() and "
                       "usename = '" +
                       testsupport::TestDb().ScramUser + "'") == "0";
        }));
    }
    // Table 2 as stored: "status|its order's table|orders of table 2".
    static std::string Mesa2() {
        return Sql(
            "select m.status, coalesce(p.codmesa::text, '-'), (select count(*) from pedido where codmesa = "
            "2) from mesa m left join pedido p on p.codpedido = m.codpedido where m.codmesa = 2");
    }
};

} // namespace

TEST_F(OrderIntegrity, ATableOpeningCutAtAnyPointLeavesTheTableUsableWithOneOrder) {
    struct Caso {
        const char* nome;
        std::string texto; // what the cut link carried
        bool resposta;     // the server's answer was cut (the statement ran)
    };
    const Caso casos[] = {
        // Each round trip of the opening: the table's lock, the order with
        // the table's status and pointer, the order read back, the commit.
        {"before the table's lock", "from mesa where codmesa", false},
        {"before the order", "with novo as (insert into pedido", false},
        {"before the order is read back", "alerta FROM pedido", false},
        {"before the commit", kCommit, false},
        {"the commit's answer", kCommit, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        apptest::RecarregaDadosDemo();
        {
            Programa p(PeloRelay());
            Terminal t(p, "127.0.0.71");
            t.Conecta();
            if (c.resposta)
                FRelay.CutAnswerWith(c.texto, true);
            else
                FRelay.CutRequestWith(c.texto, true);
            t.Envia("2");
            EXPECT_EQ(t.TelaAtual(), kFalha);
            // The program ends with the link still down: a crash at this point.
        }
        FRelay.Stop();
        EsperaSessoesAntigas();
        FRelay.Start();
        Programa p(PeloRelay());
        Terminal t(p, "127.0.0.71");
        t.Conecta();
        t.Envia("2");
        EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
        t.Envia("123");
        t.Enter();
        EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
        EXPECT_EQ(Mesa2(), "ABERTA|2|1");
        EXPECT_EQ(
            Sql("select p.valortotalproduto from pedido p join mesa m using (codpedido) where m.codmesa = 2"),
            "4");
    }
}

TEST_F(OrderIntegrity, ATableLeftOpenWithoutItsOrderIsOpenedAgain) {
    struct Caso {
        const char* nome;
        const char* estado;  // SQL that leaves table 2 broken
        const char* pedidos; // the orders of table 2 afterwards: "code|points at it"
    };
    const Caso casos[] = {
        {"open, no order at all", "update mesa set status = 'ABERTA' where codmesa = 2", "1|t"},
        {"open, pointing at an order that is gone",
         "update mesa set status = 'ABERTA', codpedido = 999 where codmesa = 2", "1|t"},
        {"open, its order stored but not pointed at",
         "insert into pedido (codpedido, dataemisao, datasaida, horasaida, codmesa) values (40, "
         "current_date, "
         "current_date, '12:00', 2); update mesa set status = 'ABERTA' where codmesa = 2",
         "40|t"},
        {"open, pointing at another table's order",
         "insert into pedido (codpedido, dataemisao, datasaida, horasaida, codmesa) values (40, "
         "current_date, "
         "current_date, '12:00', 3); update mesa set status = 'ABERTA', codpedido = 40 where codmesa = 2",
         "1|t"},
        {"open, pointing at its closed order of yesterday",
         "insert into pedido (codpedido, dataemisao, datasaida, horasaida, codmesa, fechado) values (40, "
         "current_date, current_date, '12:00', 2, true); update mesa set status = 'ABERTA', codpedido = 40 "
         "where codmesa = 2",
         "40|f\n1|t"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        apptest::RecarregaDadosDemo();
        Sql(c.estado);
        Programa p;
        Terminal t(p, "127.0.0.72");
        t.Conecta();
        t.Envia("2");
        EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
        t.Envia("123");
        t.Enter();
        EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
        EXPECT_EQ(
            Sql("select p.codpedido, m.codpedido is not distinct from p.codpedido from pedido p, mesa m "
                "where p.codmesa = 2 and m.codmesa = 2 order by p.codpedido desc"),
            c.pedidos);
        EXPECT_EQ(
            Sql("select m.status, pp.codproduto from mesa m join produtopedido pp using (codpedido) where "
                "m.codmesa = 2"),
            "ABERTA|123");
        EXPECT_TRUE(Registrado(p, "Mesa 2 aberta sem o seu pedido"));
    }
}

TEST_F(OrderIntegrity, ALineIsStoredTogetherWithItsTotalsOrNotAtAll) {
    struct Caso {
        const char* nome;
        std::string texto;
        bool resposta;
        const char* linhas; // the order's stored lines afterwards
        const char* total;
    };
    // Statements are cut by their text on the wire: the first line of an
    // order is the one cut, as later ones only name prepared statements.
    // The line and its totals are one statement, whose answer describes
    // the line's sequence number.
    const Caso casos[] = {
        {"before the line", "with linha as", false, "0", "0"},
        {"the line's answer", "sequencia", true, "0", "0"},
        {"before the commit", kCommit, false, "0", "0"},
        // The commit went through: the line is stored once, with its totals.
        {"the commit's answer", kCommit, true, "1", "4"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        apptest::RecarregaDadosDemo();
        {
            Programa p(PeloRelay());
            Terminal t(p, "127.0.0.73");
            t.Conecta();
            t.Envia("2"); // opened, with its order
            t.Envia("123");
            ASSERT_EQ(t.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
            if (c.resposta)
                FRelay.CutAnswerWith(c.texto, true);
            else
                FRelay.CutRequestWith(c.texto, true);
            t.Enter();
            EXPECT_EQ(t.TelaAtual(), kFalha);
        }
        FRelay.Stop();
        EsperaSessoesAntigas();
        // Right after the "crash", before anything else runs: the total is
        // the sum of the lines.
        EXPECT_EQ(Sql("select count(*) from produtopedido"), c.linhas);
        EXPECT_EQ(Sql("select valortotalproduto from pedido"), c.total);
        EXPECT_EQ(Sql("select count(*) from pedido p where valortotalproduto is distinct from (select "
                      "coalesce(sum(valortotal), 0) from produtopedido pp where pp.codpedido = p.codpedido)"),
                  "0");
        FRelay.Start();
    }
}

TEST_F(OrderIntegrity, AnOrderLockedElsewhereHoldsUpOnlyItsOwnTerminal) {
    Programa::Opcoes o;
    o.bdExtra = "timeoutcomando=2";
    Programa p(o);
    Terminal a(p, "127.0.0.77");
    Terminal b(p, "127.0.0.78");
    a.Conecta();
    b.Conecta();
    a.Envia("2");
    b.Envia("3");
    a.Envia("123");
    b.Envia("123");

    // The point-of-sale system holds table 2's order (closing its bill).
    const auto& db = testsupport::TestDb();
    TUniConnection caixa(nullptr);
    caixa.SetProviderName("PostgreSQL");
    caixa.SetServer(db.Host);
    caixa.SetPort(db.Port);
    caixa.SetDatabase(db.Database);
    caixa.SetUsername(db.ScramUser);
    caixa.SetPassword(db.ScramPassword);
    caixa.SetLoginPrompt(false);
    caixa.SetConnected(true);
    caixa.StartTransaction();
    caixa.ExecSQL("select codpedido from pedido where codmesa = 2 for update");

    a.Enter();
    EXPECT_EQ(a.TelaAtual(), kFalha);
    // Table 3's waiter is not held up by table 2's order.
    b.Enter();
    EXPECT_EQ(b.TelaAtual(), (Tela{"Mesa: 3 Item: ", ""}));
    b.Envia("123");
    b.Enter();
    EXPECT_EQ(b.TelaAtual(), (Tela{"Mesa: 3 Item: ", ""}));

    caixa.Rollback();
    a.Enter();
    a.Envia("2");
    a.Envia("123");
    a.Enter();
    EXPECT_EQ(a.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    EXPECT_EQ(
        Sql("select m.nome, count(*), sum(pp.valortotal), p.valortotalproduto from produtopedido pp join "
            "pedido p using (codpedido) join mesa m on m.codmesa = p.codmesa group by 1, 4 order by 1"),
        "2|1|4|4\n3|2|8|8");
}

TEST_F(OrderIntegrity, AProgramKilledInTheMiddleOfATableOpeningLeavesTheTableUsable) {
    const auto& db = testsupport::TestDb();
    apptest::CopiaDoPrograma programa("[bd]\nhost=" + FRelay.Host() + "\nnome=" + db.Database +
                                      "\n[dadosbanco]\nlogin=" + db.ScramUser +
                                      "\nsenha=" + db.ScramPassword + "\n");
    if (!programa.Existe()) GTEST_SKIP() << "the microterminal program is not built";
    // Every copy of the program takes one machine-wide name: each start
    // waits for a copy another test runs to end.
    const auto inicia = [&] {
        if (!apptest::EsperaVez(std::chrono::steady_clock::now() + std::chrono::minutes(5))) return false;
        programa.Inicia("log");
        return true;
    };
    const auto saida = [&] { return "the program's output:\n" + apptest::Le(programa.pasta.File("log")); };
    termsim::Options o;
    o.port = programa.Porta();
    o.localAddress = "127.0.0.79";

    ASSERT_TRUE(inicia()) << "a microterminal program has been running on this machine for five minutes";
    {
        termsim::TerminalSimulator t(o);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return t.Connect(500); })) << saida();
        ASSERT_TRUE(t.WaitForLine(0, "Mesa:", 30000)) << t.Line(0);
        // The opening stops before the table points at its order, and the
        // program dies there.
        FRelay.BlackholeAtRequestWith("update mesa set codpedido");
        ASSERT_TRUE(t.SendKeys("2\r"));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return FRelay.Silent(); }));
        programa.Para("9");
    }
    FRelay.Resume();
    EsperaSessoesAntigas();
    EXPECT_EQ(
        Sql("select status, coalesce(codpedido, 0), (select count(*) from pedido) from mesa where codmesa = "
            "2"),
        "LIVRE|0|0");

    ASSERT_TRUE(inicia()) << "a microterminal program has been running on this machine for five minutes";
    {
        termsim::TerminalSimulator t(o);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return t.Connect(500); })) << saida();
        ASSERT_TRUE(t.WaitForLine(0, "Mesa:", 30000)) << t.Line(0);
        ASSERT_TRUE(t.SendKeys("2\r"));
        EXPECT_TRUE(t.WaitForLine(0, "Mesa: 2 Item:", 30000)) << t.Line(0);
    }
    programa.Para("TERM");
    EXPECT_EQ(Mesa2(), "ABERTA|2|1");
}
