// The program through a database outage: the server stopped, killed or cut
// off by the network while waiters key, and started again. The program goes
// through the relay of the test, so the network between it and the server
// can be cut too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/DBGridC.h"
#include "app/MicroTerminal.h"
#include "app/detail/Statements.h"
#include "app/uDMComanda.h"
#include "app/uPrincipal.h"
#include "support/AppFixture.h"
#include "support/RelayFixture.h"
#include "support/TcpRelay.h"
#include "support/TestDb.h"
#include "terminals/server/RUDuMTer.h"

using apptest::Programa;
using apptest::Sql;
using apptest::Tela;
using apptest::Terminal;

namespace {

const Tela kFalha{"ERRO BANCO DE DADOS", "ENTER PARA VOLTAR"};
const Tela kMesa{"Mesa: ", ""};

bool Registrado(const Programa& p, const std::string& parte) {
    for (const auto& l : p.Log())
        if (l.find(parte) != std::string::npos) return true;
    return false;
}

// One way the database goes away and comes back.
struct Queda {
    const char* nome;
    std::function<void(testsupport::TestDbServerRestarter&, testsupport::TcpRelay&)> cai, volta;
};

const Queda kQuedas[] = {
    {"ServerStopped", [](auto& servidor, auto&) { servidor.Stop("fast"); },
     [](auto& servidor, auto&) { servidor.Start(); }},
    {"ServerKilled", [](auto& servidor, auto&) { servidor.Stop("immediate"); },
     [](auto& servidor, auto&) { servidor.Start(); }},
    {"NetworkCut", [](auto&, auto& relay) { relay.Stop(); }, [](auto&, auto& relay) { relay.Start(); }},
};

void PrintTo(const Queda& q, std::ostream* os) {
    *os << q.nome;
}

class DatabaseOutage : public apptest::PeloRelayFixture<::testing::TestWithParam<Queda>> {
protected:
    void TearDown() override {
        if (FServidor.Stopped()) FServidor.Start();
        PeloRelayFixture::TearDown();
    }
    void Cai() { GetParam().cai(FServidor, FRelay); }
    void Volta() { GetParam().volta(FServidor, FRelay); }

    testsupport::TestDbServerRestarter FServidor;
};

// Order lines as "table|product|quantity", in the order they were stored.
std::string Linhas() {
    return Sql(
        "select m.nome, pp.codproduto, pp.quantidade from produtopedido pp join pedido p using (codpedido) "
        "join mesa m on m.codmesa = p.codmesa order by pp.sequencia");
}

} // namespace

TEST_P(DatabaseOutage, KeyingGoesOnWhenTheDatabaseIsBackAndEveryConfirmedLineIsStoredOnce) {
    Programa p(PeloRelay());
    Terminal a(p, "127.0.0.61");
    Terminal b(p, "127.0.0.62");
    a.Conecta();
    b.Conecta();
    a.Envia("2");
    a.Envia("123");
    a.Enter(); // confirmed before the outage
    ASSERT_EQ(a.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    a.Envia("2*2");
    ASSERT_EQ(a.TelaAtual(), (Tela{"Refrigerante Lata", "Q: 2 R$ 12,00"}));
    b.Envia("3");
    b.Digita("123"); // keyed, not yet Enter

    Cai();
    a.Enter(); // the confirmation meets the outage: the waiter is told
    EXPECT_EQ(a.TelaAtual(), kFalha);
    b.Enter(); // the product lookup meets it
    EXPECT_EQ(b.TelaAtual(), kFalha);
    a.Enter(); // still away: the error screen stays, the terminal too
    EXPECT_EQ(a.TelaAtual(), kFalha);
    p.Pump(100);
    EXPECT_TRUE(a.Sim().Connected());
    EXPECT_TRUE(b.Sim().Connected());

    Volta();
    // The first key after the database is back works, and so does the rest.
    a.Enter();
    EXPECT_EQ(a.TelaAtual(), kMesa);
    a.Envia("2");
    a.Envia("2*2");
    EXPECT_EQ(a.TelaAtual(), (Tela{"Refrigerante Lata", "Q: 2 R$ 12,00"}));
    a.Enter();
    EXPECT_EQ(a.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    b.Enter();
    EXPECT_EQ(b.TelaAtual(), kMesa);
    b.Envia("3");
    b.Envia("123");
    b.Enter();
    EXPECT_EQ(b.TelaAtual(), (Tela{"Mesa: 3 Item: ", ""}));

    EXPECT_EQ(Linhas(), "2|123|1\n2|2|2\n3|123|1");
    EXPECT_EQ(Sql("select m.nome, p.valortotalproduto from pedido p join mesa m using (codmesa) order by 1"),
              "2|16\n3|4");
    EXPECT_TRUE(Registrado(p, "Conexão com o banco de dados restabelecida"));
}

TEST_P(DatabaseOutage, AnOutageBetweenTwoKeysGoesUnnoticed) {
    Programa p(PeloRelay());
    Terminal t(p, "127.0.0.63");
    t.Conecta();
    t.Envia("2");
    t.Digita("123");
    Cai();
    Volta();
    // The link the program held is dead; the first key still works.
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
    Cai();
    Volta();
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    EXPECT_EQ(Linhas(), "2|123|1");
}

TEST_P(DatabaseOutage, ADatabaseAwayAtStartUpIsUsedFromTheFirstKeyAfterItComesBack) {
    // The settings decide the first screen: after the database comes back
    // it must be the one they ask for.
    Sql("update configuracao set informavendedormesa = true");
    Cai();
    Programa p(PeloRelay());
    EXPECT_TRUE(Registrado(p, "Não foi possivel conectar ao banco de dados!"));
    Terminal t(p, "127.0.0.64");
    t.Conecta();
    EXPECT_EQ(t.TelaAtual(), kFalha);
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), kFalha);

    Volta();
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), (Tela{"Atendente:", ""}));
    t.Envia("10");
    t.Envia("1");
    t.Envia("123");
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 1 Item: ", ""}));
    EXPECT_EQ(Linhas(), "1|123|1");
    EXPECT_EQ(Sql("select count(*) from microterminal where ip = '127.0.0.64'"), "1");
}

INSTANTIATE_TEST_SUITE_P(Ways, DatabaseOutage, ::testing::ValuesIn(kQuedas),
                         [](const ::testing::TestParamInfo<Queda>& i) { return std::string(i.param.nome); });

namespace {

// The link cut at one moment of a step, through the relay, while the server
// stays up.
class LinkCutMidStep : public apptest::PeloRelayFixture<> {};

} // namespace

TEST_F(LinkCutMidStep, AProductLookupThatLosesItsLinkShowsTheErrorAndTheFirstKeyAfterWorks) {
    struct Caso {
        const char* nome;
        bool continuaCaida; // the network stays cut after the lookup lost its answer
    };
    for (const Caso& c : {Caso{"cut and back at once", false}, Caso{"cut for a while", true}}) {
        SCOPED_TRACE(c.nome);
        Programa p(PeloRelay());
        Terminal t(p, "127.0.0.65");
        t.Conecta();
        t.Envia("2");
        t.Digita("123");
        // The product list's rows are lost on their way: the connection
        // tries to reconnect under the open that met the cut.
        FRelay.CutAnswerWith("Agua Mineral", c.continuaCaida);
        t.Enter();
        EXPECT_EQ(t.TelaAtual(), kFalha);
        if (c.continuaCaida) {
            t.Enter();
            EXPECT_EQ(t.TelaAtual(), kFalha);
            FRelay.Stop();
            FRelay.Start();
        }
        t.Enter();
        EXPECT_EQ(t.TelaAtual(), kMesa);
        t.Envia("2");
        t.Envia("123");
        EXPECT_EQ(t.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
        t.Enter();
        EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    }
    EXPECT_EQ(Linhas(), "2|123|1\n2|123|1");
}

TEST_F(LinkCutMidStep, ALineStoredByTheServerWhoseAnswerIsLostCountsAsStoredOnce) {
    Programa p(PeloRelay());
    Terminal t(p, "127.0.0.66");
    t.Conecta();
    t.Envia("2");
    t.Envia("123");
    // The line and its totals are one transaction: only its commit's answer
    // can be lost after the server stored them (the NUL ends the tag).
    FRelay.CutAnswerWith(std::string("COMMIT", 7));
    t.Enter();
    // The server stored it: the waiter goes on as after any stored line.
    EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    EXPECT_TRUE(Registrado(p, "gravado antes da queda da conexão"));
    t.Envia("123");
    t.Enter();
    EXPECT_EQ(Linhas(), "2|123|1\n2|123|1");
    EXPECT_EQ(Sql("select valortotalproduto from pedido"), "8");
}

namespace {

// One way the database goes silent: no error, no reset, no answer.
struct Silencio {
    const char* nome;
    std::function<void(testsupport::TestDbServerRestarter&, testsupport::TcpRelay&)> cala, volta;
};

const Silencio kSilencios[] = {
    // The server's processes stopped: the system still takes the bytes.
    {"Frozen", [](auto& servidor, auto&) { servidor.Freeze(); },
     [](auto& servidor, auto&) { servidor.Thaw(); }},
    // The route drops everything, on open links and new ones.
    {"Blackholed", [](auto&, auto& relay) { relay.Blackhole(); }, [](auto&, auto& relay) { relay.Resume(); }},
};

void PrintTo(const Silencio& s, std::ostream* os) {
    *os << s.nome;
}

class SilentDatabase : public apptest::PeloRelayFixture<::testing::TestWithParam<Silencio>> {
protected:
    void TearDown() override {
        GetParam().volta(FServidor, FRelay);
        PeloRelayFixture::TearDown();
    }
    testsupport::TestDbServerRestarter FServidor;
};

// How long a key takes to get its screen, in seconds.
template <class F> double Segundos(F&& tecla) {
    const auto inicio = std::chrono::steady_clock::now();
    tecla();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

} // namespace

TEST_P(SilentDatabase, TerminalsGetTheErrorScreenWithinTheTimeOutAndTheFirstKeyAfterWorks) {
    Programa::Opcoes o;
    o.hostBanco = FRelay.Host();
    o.bdExtra = "timeoutcomando=2\ntimeoutconexao=2";
    Programa p(o);
    Terminal a(p, "127.0.0.67");
    Terminal b(p, "127.0.0.68");
    a.Conecta();
    b.Conecta();
    a.Envia("2");
    a.Envia("123");
    ASSERT_EQ(a.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
    b.Envia("3");
    b.Digita("123");

    GetParam().cala(FServidor, FRelay);
    // The confirmation waits for its answer no longer than the time-out
    // (with a margin for a loaded machine), and so does the other
    // terminal's lookup, whether it meets the same link or a new one.
    EXPECT_LT(Segundos([&] { a.Enter(); }), 4.5);
    EXPECT_EQ(a.TelaAtual(), kFalha);
    EXPECT_LT(Segundos([&] { b.Enter(); }), 4.5);
    EXPECT_EQ(b.TelaAtual(), kFalha);
    EXPECT_LT(Segundos([&] { a.Enter(); }), 4.5); // still silent: the error screen stays
    EXPECT_EQ(a.TelaAtual(), kFalha);
    EXPECT_TRUE(a.Sim().Connected());
    EXPECT_TRUE(b.Sim().Connected());

    GetParam().volta(FServidor, FRelay);
    a.Enter();
    EXPECT_EQ(a.TelaAtual(), kMesa);
    a.Envia("2");
    a.Envia("123");
    a.Enter();
    EXPECT_EQ(a.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    b.Enter();
    EXPECT_EQ(b.TelaAtual(), kMesa);
    b.Envia("3");
    b.Envia("123");
    b.Enter();
    EXPECT_EQ(b.TelaAtual(), (Tela{"Mesa: 3 Item: ", ""}));
    // The confirmation that met the silence was not stored: the waiter keyed
    // it again.
    EXPECT_EQ(Linhas(), "2|123|1\n3|123|1");
    EXPECT_EQ(Sql("select count(*) from pedido p where valortotalproduto is distinct from (select "
                  "coalesce(sum(valortotal), 0) from produtopedido pp where pp.codpedido = p.codpedido)"),
              "0");
}

// The program stopped while a step waits on the silent database, with the
// default command time-out: the stop gives the steps' screens their second
// and then does not wait for the statement; what the step had sent is
// rolled back by the server, never stored once it answers again.
TEST_P(SilentDatabase, AStopDuringAStatementIsNotHeldByItAndStoresNothingOfIt) {
    auto p = std::make_unique<Programa>(PeloRelay());
    auto a = std::make_unique<Terminal>(*p, "127.0.0.84");
    a->Conecta();
    a->Envia("2");
    a->Envia("123");
    ASSERT_EQ(a->TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));

    GetParam().cala(FServidor, FRelay);
    // The confirmation's step takes a session and waits in its statement.
    ASSERT_TRUE(a->Sim().SendKeys("\r"));
    ASSERT_TRUE(p->Espera([&] { return p->Principal().MicroTerminal->Ocupado(a->IP()); }, 5000));
    p->Pump(300);
    // The program's stop as its exit runs it: the window's close, then the
    // rest goes (a second for the screens, a margin for a loaded machine).
    EXPECT_LT(Segundos([&] {
                  p->Principal().FormClose();
                  a.reset();
                  p.reset();
              }),
              2.0);

    GetParam().volta(FServidor, FRelay);
    // What the step had sent reaches the server now, and its link's end
    // with it: the server rolls it back.
    EXPECT_TRUE(testsupport::WaitUntil(
        [] {
            return Sql("select count(*) from pg_stat_activity where usename = '" +
                       testsupport::TestDb().ScramUser + "'") == "0";
        },
        20000));
    EXPECT_EQ(Linhas(), "");
}

// The operator stops the server from the window while terminals key and the
// database is silent: the terminals' ends ask for the terminal list, which
// is not read on the main thread (the window would freeze for a login's
// time-out and more), so the window goes on answering.
TEST_P(SilentDatabase, StoppingTheServerFromTheWindowNeverFreezesItOnTheTerminalList) {
    Programa::Opcoes o;
    o.hostBanco = FRelay.Host();
    o.bdExtra = "timeoutcomando=2\ntimeoutconexao=2";
    Programa p(o);
    Terminal a(p, "127.0.0.85");
    Terminal b(p, "127.0.0.86");
    a.Conecta();
    b.Conecta();
    a.Envia("2");
    b.Envia("3");
    a.Digita("123");

    GetParam().cala(FServidor, FRelay);
    ASSERT_TRUE(a.Sim().SendKeys("\r"));
    ASSERT_TRUE(b.Sim().SendKeys("123\r"));
    p.Pump(300);
    // The stop itself is bounded (a second for the screens, then the links
    // are cut); after it the loop runs in slices, none held up by a read.
    EXPECT_LT(Segundos([&] { p.Principal().btnDesativarClick(); }), 2.5);
    EXPECT_FALSE(p.Principal().btnDesativarEnabled());
    double maisLonga = 0;
    for (int i = 0; i < 60; ++i)
        maisLonga = std::max(maisLonga, Segundos([&] { p.Pump(25); }));
    EXPECT_LT(maisLonga, 1.0);
}

namespace {

// Whether a PMTG text frame carrying `texto` came after the first `antes`
// commands (a typed key's echo).
bool Ecoou(const termsim::TerminalSimulator& s, size_t antes, const std::string& texto) {
    const auto comandos = s.Commands();
    for (size_t k = antes; k < comandos.size(); ++k)
        if (comandos[k].size() > 4 && comandos[k][0] == 51 &&
            comandos[k].compare(4, texto.size(), texto) == 0)
            return true;
    return false;
}

std::vector<std::string> IPsDaLista(TFPrincipal& w) {
    std::vector<std::string> ips;
    for (int i = 0; i < w.DBGridC1->RowCount(); ++i)
        ips.push_back(w.DBGridC1->CellText(i, 0));
    return ips;
}

} // namespace

// Silent since the start, the database never gave the terminal list. The
// terminals that connect have it read on a session like every other read:
// the main loop is never held by it, so a key typed on another terminal is
// echoed at once. The list comes by itself once the database answers, and
// a terminal that connected meanwhile works from its first key after.
TEST_P(SilentDatabase, WhileTheTerminalListWasNeverReadConnectingTerminalsNeverHoldTheMainLoop) {
    GetParam().cala(FServidor, FRelay);
    Programa::Opcoes o;
    o.hostBanco = FRelay.Host();
    o.bdExtra = "timeoutcomando=2\ntimeoutconexao=2";
    Programa p(o);
    ASSERT_TRUE(Registrado(p, "Não foi possivel conectar ao banco de dados!"));
    Terminal a(p, "127.0.0.87");
    ASSERT_TRUE(a.Sim().Connect(2000));
    ASSERT_EQ(a.EsperaTela(kFalha, 15000), kFalha);

    // Three terminals connect, 700 ms apart, while the loop runs in slices;
    // a digit typed on the first terminal every second meanwhile is echoed
    // promptly (the digit is no part of the error screen's dialog, but the
    // waiter sees it was taken).
    std::vector<std::unique_ptr<Terminal>> outros;
    for (int i = 0; i < 3; ++i)
        outros.push_back(std::make_unique<Terminal>(p, "127.0.0." + std::to_string(88 + i)));
    std::atomic<int> conectados{0};
    std::thread conexoes([&] {
        for (auto& t : outros) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            if (t->Sim().Connect(2000)) ++conectados;
        }
    });
    // The digits go out from a thread of their own: the loop may be held
    // when they are typed, as a terminal's key may come at any moment.
    std::atomic<double> ecoMaisLongo{0};
    std::atomic<int> ecos{0};
    std::thread digitacao([&] {
        for (const char digito : std::string("12345")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            const size_t antes = a.Sim().CommandCount();
            const double s = Segundos([&] {
                if (a.Sim().SendKeys(std::string(1, digito)) &&
                    a.Sim().WaitUntil([&] { return Ecoou(a.Sim(), antes, std::string(1, digito)); }, 10000))
                    ++ecos;
            });
            ecoMaisLongo = std::max(ecoMaisLongo.load(), s);
        }
    });
    double maisLonga = 0;
    for (int i = 0; i < 7000 / 25; ++i)
        maisLonga = std::max(maisLonga, Segundos([&] { p.Pump(25); }));
    p.Espera([&] { return ecos.load() == 5; }, 15000);
    digitacao.join();
    conexoes.join();
    EXPECT_EQ(conectados.load(), 3);
    EXPECT_LT(maisLonga, 0.5);
    EXPECT_EQ(ecos.load(), 5);
    EXPECT_LT(ecoMaisLongo.load(), 0.5);
    for (auto& t : outros)
        EXPECT_EQ(t->EsperaTela(kFalha, 10000), kFalha) << t->IP();

    // The database answers: the list is read without anyone keying, then
    // shows the terminal whose first Enter adds its row.
    GetParam().volta(FServidor, FRelay);
    Sql("insert into microterminal (ip) values ('10.0.0.9')");
    EXPECT_TRUE(
        p.Espera([&] { return IPsDaLista(p.Principal()) == std::vector<std::string>{"10.0.0.9"}; }, 20000));
    a.Enter();
    EXPECT_EQ(a.TelaAtual(), kMesa);
    EXPECT_TRUE(p.Espera(
        [&] {
            return IPsDaLista(p.Principal()) == std::vector<std::string>{"10.0.0.9", a.IP()};
        },
        10000))
        << testing::PrintToString(IPsDaLista(p.Principal()));
}

INSTANTIATE_TEST_SUITE_P(Ways, SilentDatabase, ::testing::ValuesIn(kSilencios),
                         [](const ::testing::TestParamInfo<Silencio>& i) {
                             return std::string(i.param.nome);
                         });

namespace {

// More terminals than database sessions when the server freezes.
class FrozenBehindTheSessions : public apptest::PeloRelayFixture<> {
protected:
    void SetUp() override {
        // Sessions of an earlier test still ending would make the freeze
        // miss a process that is gone by the time it is signalled.
        ASSERT_TRUE(testsupport::WaitUntil([] {
            return Sql("select count(*) from pg_stat_activity where usename = '" +
                       testsupport::TestDb().ScramUser + "'") == "0";
        }));
        PeloRelayFixture::SetUp();
    }
    void TearDown() override {
        FServidor.Thaw();
        PeloRelayFixture::TearDown();
    }
    testsupport::TestDbServerRestarter FServidor;
};

// Each terminal's error screen comes within aSegundos of its key, pressed
// at aDesde[i] (waiting aLimiteMs at most for all of them).
void CadaUmVeAFalhaDentroDe(Programa& p, const std::vector<std::unique_ptr<Terminal>>& t,
                            const std::vector<std::chrono::steady_clock::time_point>& aDesde, int aLimiteMs,
                            double aSegundos) {
    std::vector<double> segundos(t.size(), -1);
    p.Espera(
        [&] {
            bool todos = true;
            for (size_t i = 0; i < t.size(); ++i) {
                if (segundos[i] < 0 && t[i]->TelaAtual() == kFalha)
                    segundos[i] =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - aDesde[i]).count();
                todos = todos && segundos[i] >= 0;
            }
            return todos;
        },
        aLimiteMs);
    for (size_t i = 0; i < t.size(); ++i) {
        SCOPED_TRACE(t[i]->IP());
        EXPECT_GE(segundos[i], 0) << t[i]->TelaAtual();
        EXPECT_LT(segundos[i], aSegundos);
    }
}

} // namespace

TEST_F(FrozenBehindTheSessions, EveryQueuedKeyGetsTheErrorScreenWithinTheTimeOutAndIsNeverCarriedOutLater) {
    Programa::Opcoes o = PeloRelay();
    o.bdExtra = "timeoutcomando=2\ntimeoutconexao=2\nsessoes=1";
    Programa p(o);
    const std::vector<std::string> mesas = {"1", "2", "3", "10"};
    std::vector<std::unique_ptr<Terminal>> t;
    for (size_t i = 0; i < mesas.size(); ++i) {
        t.push_back(std::make_unique<Terminal>(p, "127.0.0." + std::to_string(71 + i)));
        t.back()->Conecta();
        t.back()->Envia(mesas[i]);
        t.back()->Envia("123");
        ASSERT_EQ(t.back()->TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
    }

    FServidor.Freeze();
    // Four confirmations at once: one takes the only session, three queue
    // behind it. Each is answered within the time-out from its key (with a
    // margin for a loaded machine), not one time-out after another.
    const auto inicio = std::chrono::steady_clock::now();
    for (auto& terminal : t)
        ASSERT_TRUE(terminal->Sim().SendKeys("\r"));
    CadaUmVeAFalhaDentroDe(p, t, std::vector(t.size(), inicio), 15000, 3.5);

    // The database answers again at once: the confirmations its terminals
    // were told had failed must not be stored now.
    FServidor.Thaw();
    p.Pump(5000);
    EXPECT_EQ(Linhas(), "");
    for (auto& terminal : t)
        EXPECT_EQ(terminal->TelaAtual(), kFalha);

    // And every terminal goes on: keyed again, each line is stored once.
    for (size_t i = 0; i < t.size(); ++i) {
        t[i]->Enter();
        EXPECT_EQ(t[i]->TelaAtual(), kMesa);
        t[i]->Envia(mesas[i]);
        t[i]->Envia("123");
        t[i]->Enter();
        EXPECT_EQ(t[i]->TelaAtual(), (Tela{"Mesa: " + mesas[i] + " Item: ", ""}));
    }
    EXPECT_EQ(Linhas(), "1|123|1\n2|123|1\n3|123|1\n10|123|1");
    EXPECT_TRUE(Registrado(p, "sem resposta do banco de dados"));
}

TEST_F(FrozenBehindTheSessions,
       KeysQueuedBehindOtherTerminalsStepsAreAnsweredWithinTheTimeOutOfTheirArrival) {
    // Forty terminals on four sessions, each at the confirmation of a line
    // on a table of its own, and the database freezes: most confirmations
    // wait for a session held by another terminal's frozen step. Each one
    // is answered within the time-out from its key (with a margin for a
    // loaded machine), not after waiting for a session and then again on
    // the frozen one it got.
    Sql("insert into mesa (codmesa, nome, status) select 2000 + g, (2000 + g)::text, 'LIVRE' from "
        "generate_series(1, 40) g");
    Programa::Opcoes o = PeloRelay();
    o.bdExtra = "timeoutcomando=2\ntimeoutconexao=2\nsessoes=4";
    Programa p(o);
    std::vector<std::unique_ptr<Terminal>> t;
    for (int i = 0; i < 40; ++i) {
        t.push_back(std::make_unique<Terminal>(p, "127.0.10." + std::to_string(1 + i)));
        t.back()->Conecta();
        t.back()->Envia(std::to_string(2001 + i));
        t.back()->Envia("123");
        ASSERT_EQ(t.back()->TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
    }

    FServidor.Freeze();
    std::vector<std::chrono::steady_clock::time_point> chegada(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        chegada[i] = std::chrono::steady_clock::now();
        ASSERT_TRUE(t[i]->Sim().SendKeys("\r"));
    }
    CadaUmVeAFalhaDentroDe(p, t, chegada, 20000, 3.5);

    // Nothing the terminals were told had failed is stored later.
    FServidor.Thaw();
    p.Pump(3000);
    EXPECT_EQ(Linhas(), "");
}

TEST_F(FrozenBehindTheSessions, KeysTypedAheadAtTheLinkAreAnsweredWithinTheTimeOutOfTheirArrival) {
    // Five terminals on four sessions, each on a table of its own, and the
    // database freezes: four confirm a line (their steps hold the four
    // sessions), then the fifth types a line and Enter in one burst, a key
    // a frame. Its keys after the first wait at the link behind one that
    // waits for a session; its Enter's error screen comes within the
    // time-out from the Enter's arrival (with a second's margin for a loaded
    // machine), not a time-out after the keys before it got a session.
    Sql("insert into mesa (codmesa, nome, status) select 2000 + g, (2000 + g)::text, 'LIVRE' from "
        "generate_series(1, 5) g");
    Programa::Opcoes o = PeloRelay();
    o.bdExtra = "timeoutcomando=2\ntimeoutconexao=2\nsessoes=4";
    Programa p(o);
    std::vector<std::unique_ptr<Terminal>> t;
    for (int i = 0; i < 5; ++i) {
        t.push_back(std::make_unique<Terminal>(p, "127.0.11." + std::to_string(1 + i)));
        t.back()->Conecta();
        t.back()->Envia(std::to_string(2001 + i));
    }
    for (int i = 0; i < 4; ++i) {
        t[i]->Envia("123");
        ASSERT_EQ(t[i]->TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
    }
    ASSERT_EQ(t[4]->TelaAtual(), (Tela{"Mesa: 2005 Item: ", ""}));

    FServidor.Freeze();
    std::vector<std::chrono::steady_clock::time_point> chegada(t.size(), std::chrono::steady_clock::now());
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(t[i]->Sim().SendKeys("\r"));
    p.Pump(300);
    for (char c : std::string("2*101"))
        ASSERT_TRUE(t[4]->Sim().SendKeys(std::string(1, c)));
    chegada[4] = std::chrono::steady_clock::now();
    ASSERT_TRUE(t[4]->Sim().SendKeys("\r"));
    CadaUmVeAFalhaDentroDe(p, t, chegada, 15000, 3.0);

    // Nothing the terminals were told had failed is carried out later.
    FServidor.Thaw();
    p.Pump(3000);
    EXPECT_EQ(Linhas(), "");
    for (auto& terminal : t)
        EXPECT_EQ(terminal->TelaAtual(), kFalha);
}

TEST_F(FrozenBehindTheSessions, ATerminalConnectingWhileTheTerminalListIsReadIsNotHeldByIt) {
    Programa::Opcoes o = PeloRelay();
    o.bdExtra = "timeoutcomando=4\ntimeoutconexao=4";
    Programa p(o);
    // The start's logins ahead of need end before the freeze: the steps
    // below find sessions logged in, each held by the frozen server, and
    // no login is cut off half done.
    ASSERT_TRUE(p.Espera([&] { return p.Principal().MicroTerminal->SessoesEntrando() == 0; }));
    ASSERT_GT(p.Principal().MicroTerminal->Sessoes(), 0);
    FServidor.Freeze();
    // The first connection has the terminal list read a moment later; it
    // waits for the silent database as long as the time-out lets it.
    Terminal a(p, "127.0.0.81");
    ASSERT_TRUE(a.Sim().Connect(2000));
    // A terminal connecting meanwhile gets its dialog without waiting for
    // that read (its first screen then waits for the database, on a session).
    Terminal b(p, "127.0.0.82");
    std::chrono::steady_clock::time_point inicio;
    std::atomic<bool> conectou{false};
    std::thread conexao([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        inicio = std::chrono::steady_clock::now();
        conectou = b.Sim().Connect(2000);
    });
    const bool dialogo = p.Espera([&] { return p.Dialogo(b.IP()) != nullptr; }, 10000);
    const auto fim = std::chrono::steady_clock::now();
    conexao.join();
    ASSERT_TRUE(conectou.load());
    EXPECT_TRUE(dialogo);
    EXPECT_LT(std::chrono::duration<double>(fim - inicio).count(), 1.5);
    EXPECT_EQ(b.EsperaTela(kFalha, 10000), kFalha);
    FServidor.Thaw();
}

TEST_P(SilentDatabase, KeysTypedBehindAStepGivenUpAreAnsweredWithinTheTimeOutOfTheirOwn) {
    // Connecting may take longer than a statement: a step that reconnects
    // to the silent database keeps its session past the command time-out.
    Programa::Opcoes o;
    o.hostBanco = FRelay.Host();
    o.bdExtra = "timeoutcomando=2\ntimeoutconexao=10";
    Programa p(o);
    Terminal t(p, "127.0.0.69");
    t.Conecta();
    t.Envia("2");
    t.Envia("123");
    ASSERT_EQ(t.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
    // Sends keys one frame each, as fast as a waiter types, and waits until
    // the program has answered every one (none is held any more); gives the
    // seconds that took.
    TRUDuMTer& mter = *p.DM().RUDUMicroTerminal;
    const auto tecla = [&](const std::string& teclas) {
        const int antes = p.EventosRecebidos();
        const auto inicio = std::chrono::steady_clock::now();
        for (char c : teclas) {
            EXPECT_TRUE(t.Sim().SendKeys(std::string(1, c)));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        EXPECT_TRUE(p.Espera(
            [&] {
                const TRUDuMTerConexao* c = mter.Conexoes()->GetConexao(t.IP());
                return p.EventosRecebidos() - antes >= static_cast<int>(teclas.size()) && c &&
                       !c->AguardandoAplicacao();
            },
            20000))
            << p.EventosRecebidos() - antes << " of " << teclas.size() << " keys taken";
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    };

    GetParam().cala(FServidor, FRelay);
    // The confirmation meets the silence; Enter on its error screen
    // reconnects, and is given up while its session still waits to connect.
    EXPECT_LT(tecla("\r"), 3.5);
    EXPECT_LT(tecla("\r"), 3.5);
    EXPECT_EQ(t.EsperaTela(kFalha, 5000), kFalha);
    // The waiter keys the next line at once: the keys wait behind that
    // session, and each is answered within the time-out from its key (with
    // a margin for a loaded machine), not one time-out after another.
    EXPECT_LT(tecla("9*101\r"), 3.5);
    EXPECT_EQ(t.EsperaTela(kFalha, 5000), kFalha);
    EXPECT_TRUE(t.Sim().Connected());

    // Nothing keyed then is carried out later, and the first key after the
    // database is back works.
    GetParam().volta(FServidor, FRelay);
    p.Pump(3000);
    EXPECT_EQ(t.TelaAtual(), kFalha);
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), kMesa);
    EXPECT_EQ(Linhas(), "");
}

namespace {

// The commit on the wire, request or answer, with its terminating NUL (the
// BEGIN before it names "READ COMMITTED").
const std::string kCommit("COMMIT", 7);

// What a confirmation whose commit's answer was lost asks over a new link:
// the line's row, as the program reads it (up to its first parameter).
std::string PerguntaPelaLinha() {
    const std::string sql = mtsql::TabProdutoPedido;
    return sql.substr(0, sql.find(" where"));
}

// Where a confirmation meets a route that goes silent once its commit went
// out, and stays silent longer than the command time-out: each step the
// confirmation takes until it knows whether the line was stored.
struct SilencioNaConfirmacao {
    const char* nome;
    std::function<void(testsupport::TcpRelay&)> arma;
    bool gravada;     // the server stored the line before the silence
    int atrasoMs = 0; // the database that far away, each way
};

const SilencioNaConfirmacao kSilenciosNaConfirmacao[] = {
    // The commit's wait: the commit never reaches the server, or the
    // server commits and its answer never comes.
    {"TheCommitLostOnItsWay", [](auto& relay) { relay.BlackholeAtRequestWith(kCommit); }, false},
    {"TheCommitsAnswerLost", [](auto& relay) { relay.BlackholeAtAnswerWith(kCommit); }, true},
    // The commit's link breaks with its answer; the login of the new link
    // that is to ask meets the silence.
    {"TheLogInAfterTheCommitsLinkBroke", [](auto& relay) { relay.CutAnswerThenSilence(kCommit); }, true},
    // The new link is made; its question meets the silence. The database
    // some way off, so the question goes out well into the time-out.
    {"TheQuestionOverTheNewLink",
     [](auto& relay) {
         relay.CutAnswerWith(kCommit);
         relay.BlackholeAtRequestWith(PerguntaPelaLinha());
     },
     true, 100},
};

void PrintTo(const SilencioNaConfirmacao& s, std::ostream* os) {
    *os << s.nome;
}

class ConfirmationMeetingSilence
    : public apptest::PeloRelayFixture<::testing::TestWithParam<SilencioNaConfirmacao>> {
protected:
    void SetUp() override {
        PeloRelayFixture::SetUp();
        if (GetParam().atrasoMs > 0) {
            FRelay.Stop();
            FRelay.SetDelay(GetParam().atrasoMs);
            FRelay.Start();
        }
    }
    void TearDown() override {
        FRelay.Resume();
        PeloRelayFixture::TearDown();
    }
};

// The sessions of the program's user whose transaction the server still
// holds open (a link it has not yet found gone).
std::string TransacoesAbertas() {
    return Sql("select count(*) from pg_stat_activity where usename = '" + testsupport::TestDb().ScramUser +
               "' and xact_start is not null");
}

constexpr int kTimeOutComando = 4;

// The program behind the relay with a command time-out of kTimeOutComando
// and a login's of 10 s: connecting may take longer than a statement.
Programa::Opcoes PeloRelayComTimeOut(Programa::Opcoes o) {
    o.bdExtra = "timeoutcomando=" + std::to_string(kTimeOutComando) + "\ntimeoutconexao=10";
    return o;
}

// Terminal t at the confirmation of one water on table 2.
void AteAConfirmacao(Terminal& t) {
    t.Conecta();
    t.Envia("2");
    t.Envia("123");
    ASSERT_EQ(t.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
}

} // namespace

// The time-out of the key bounds the whole confirmation, whatever step
// meets the silence, connecting again among them.
TEST_P(ConfirmationMeetingSilence, ShowsTheErrorWithinTheTimeOutOfTheKeyAndNothingAfterIt) {
    Programa p(PeloRelayComTimeOut(PeloRelay()));
    Terminal t(p, "127.0.0.91");
    ASSERT_NO_FATAL_FAILURE(AteAConfirmacao(t));

    GetParam().arma(FRelay);
    const auto tecla = std::chrono::steady_clock::now();
    ASSERT_TRUE(t.Sim().SendKeys("\r"));
    EXPECT_EQ(t.EsperaTela(kFalha, 30000), kFalha);
    // The time-out, with a margin for a loaded machine.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - tecla).count(),
              kTimeOutComando + 1.0);
    EXPECT_TRUE(FRelay.Silent()) << "the silence never came where the case puts it";
    // Its step waits no longer for what the silence holds: its session is
    // free for the terminal's next key.
    EXPECT_TRUE(p.Espera([&] { return !p.Principal().MicroTerminal->Ocupado(t.IP()); }, 2000));

    // The route answers again: what the step waited for comes late, or not
    // at all, and shows nothing; nothing is stored a second time.
    FRelay.Resume();
    EXPECT_TRUE(testsupport::WaitUntil([] { return TransacoesAbertas() == "0"; }, 20000));
    p.Pump(300);
    EXPECT_EQ(t.TelaAtual(), kFalha);
    // Stored only where the server had it before the silence, so that the
    // question could not be asked.
    EXPECT_EQ(Linhas(), GetParam().gravada ? "2|123|1" : "");
    EXPECT_EQ(Sql("select count(*) from pedido p where valortotalproduto is distinct from (select "
                  "coalesce(sum(valortotal), 0) from produtopedido pp where pp.codpedido = p.codpedido)"),
              "0");

    // The waiter, told it failed, keys it again.
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), kMesa);
    t.Envia("2");
    t.Envia("123");
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    EXPECT_EQ(Linhas(), GetParam().gravada ? "2|123|1\n2|123|1" : "2|123|1");
}

INSTANTIATE_TEST_SUITE_P(Steps, ConfirmationMeetingSilence, ::testing::ValuesIn(kSilenciosNaConfirmacao),
                         [](const ::testing::TestParamInfo<SilencioNaConfirmacao>& i) {
                             return std::string(i.param.nome);
                         });

namespace {

// The commit's link breaks with its answer, and the route is silent for a
// while, shorter than the command time-out.
class ConfirmationAfterABriefSilence : public apptest::PeloRelayFixture<::testing::TestWithParam<int>> {
protected:
    void TearDown() override {
        FRelay.Resume();
        PeloRelayFixture::TearDown();
    }
};

} // namespace

// The links made in the silence are lost with it; one made after it asks,
// finds the line stored, and the waiter is shown it stored, within the
// time-out of the key.
TEST_P(ConfirmationAfterABriefSilence, ConfirmsTheLineWithinTheTimeOutOfTheKeyStoredOnce) {
    Programa p(PeloRelayComTimeOut(PeloRelay()));
    Terminal t(p, "127.0.0.92");
    ASSERT_NO_FATAL_FAILURE(AteAConfirmacao(t));

    FRelay.CutAnswerThenSilence(kCommit);
    const auto tecla = std::chrono::steady_clock::now();
    ASSERT_TRUE(t.Sim().SendKeys("\r"));
    ASSERT_TRUE(p.Espera([&] { return FRelay.Silent(); }, 10000));
    p.Pump(GetParam());
    FRelay.Resume();
    const Tela confirmada{"Mesa: 2 Item: ", ""};
    EXPECT_EQ(t.EsperaTela(confirmada, 30000), confirmada);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - tecla).count(),
              kTimeOutComando + 1.0);
    EXPECT_TRUE(Registrado(p, "gravado antes da queda da conexão"));
    EXPECT_EQ(Linhas(), "2|123|1");

    t.Envia("123");
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), confirmada);
    EXPECT_EQ(Linhas(), "2|123|1\n2|123|1");
    EXPECT_EQ(Sql("select valortotalproduto from pedido"), "8");
}

INSTANTIATE_TEST_SUITE_P(Silences, ConfirmationAfterABriefSilence, ::testing::Values(500, 2000),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::to_string(i.param) + "ms";
                         });
