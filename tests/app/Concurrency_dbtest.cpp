// Many terminals at once on one table and on one delivery, also while the
// database restarts: the dialog steps of different terminals run side by
// side, and what lands in the database stays whole.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/GuiaComanda.h"
#include "app/MicroTerminal.h"
#include "app/detail/Sessoes.h"
#include "app/uDMComanda.h"
#include "app/uPrincipal.h"
#include "data/access/Uni.h"
#include "platform/ScopeExit.h"
#include "support/AppFixture.h"
#include "support/RelayFixture.h"
#include "support/TestDb.h"

using apptest::Linha0;
using apptest::Programa;
using apptest::Sql;

namespace {

// Dialogs that only serve as the pool's keys: nothing is read or drawn.
std::vector<std::unique_ptr<TTErminal>> Chaves(int aQuantas) {
    std::vector<std::unique_ptr<TTErminal>> chaves;
    for (int i = 0; i < aQuantas; ++i)
        chaves.push_back(std::make_unique<TTErminal>("10.9.0." + std::to_string(i + 1), false));
    return chaves;
}

// One simulated terminal keying on its own thread: it waits for each screen
// before its next keys, as a waiter does.
struct Garcom {
    std::unique_ptr<termsim::TerminalSimulator> sim;
    int confirmadas = 0; // lines whose confirmation came back with the item prompt
    int incertas = 0;    // confirmations answered with the error screen
    std::string falha;

    Garcom(int porta, const std::string& ip) {
        termsim::Options o;
        o.port = porta;
        o.localAddress = ip;
        o.protocol = termsim::Protocol::PMTG;
        sim = std::make_unique<termsim::TerminalSimulator>(o);
    }
    // Keys and waits for a first line among `esperadas` (with `limpa`, on a
    // screen whose second line holds no echo); returns it.
    std::string Tecla(const std::string& teclas, const std::vector<std::string>& esperadas,
                      bool limpa = false) {
        const size_t antes = sim->CommandCount();
        sim->SendKeys(teclas);
        std::string visto;
        sim->WaitUntil(
            [&] {
                // A new screen starts with a clear (PMTG code 39 or 3);
                // frames of the screen before may still be coming in.
                const auto comandos = sim->Commands();
                bool novaTela = false;
                for (size_t i = antes; i < comandos.size(); ++i) {
                    const std::string& f = comandos[i];
                    const int code = f.size() < 2 ? -1
                                                  : static_cast<unsigned char>(f[0]) |
                                                        (static_cast<unsigned char>(f[1]) << 8);
                    novaTela = novaTela || code == 39 || code == 3;
                }
                if (!novaTela) return false;
                visto = Linha0(*sim);
                if (limpa && sim->Line(1).find_first_not_of(' ') != std::string::npos) return false;
                for (const auto& e : esperadas)
                    if (visto == e) return true;
                return false;
            },
            20000);
        return visto;
    }
    // From the error screen back to the first one: Enter until the
    // database answers again.
    bool Volta(const std::string& erro) {
        for (int i = 0; i < 100; ++i) {
            if (Tecla("\r", {"Mesa:", erro}) == "Mesa:") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        falha = "the error screen stays";
        return false;
    }
    // Opens table `mesa` and keys `linhas` lines of product 123. With
    // `erros`, an error screen is answered with Enter and the table keyed
    // again.
    void Mesa(const std::string& mesa, int linhas, bool erros) {
        const std::string item = "Mesa: " + mesa + " Item:";
        const std::string erro = "ERRO BANCO DE DADOS";
        if ((!sim->Connected() && !sim->Connect(5000)) || !sim->WaitForLine(0, "Mesa:", 20000)) {
            falha = "no first screen";
            return;
        }
        bool naMesa = false;
        for (int tentativas = 0; confirmadas + incertas < linhas && tentativas < 200; ++tentativas) {
            if (!naMesa) {
                sim->SendKeys(mesa);
                const std::string t = Tecla("\r", {item, erro});
                if (t == erro) {
                    if (!erros) falha = "error screen opening the table";
                    if (!Volta(erro)) return;
                    continue;
                }
                if (t != item) {
                    falha = "table not opened: " + t;
                    return;
                }
                naMesa = true;
            }
            sim->SendKeys("123");
            const std::string p = Tecla("\r", {"Agua Mineral 500ml", erro});
            if (p == erro) {
                if (!erros) falha = "error screen at the product";
                if (!Volta(erro)) return;
                naMesa = false;
                continue;
            }
            const std::string c = Tecla("\r", {item, erro});
            if (c == item) {
                ++confirmadas;
            } else if (c == erro) {
                if (!erros) falha = "error screen at the confirmation";
                ++incertas;
                if (!Volta(erro)) return;
                naMesa = false;
            } else {
                falha = "no answer to the confirmation: " + c;
                return;
            }
        }
    }
};

std::string Ip(int i) {
    return "127.0.9." + std::to_string(10 + i);
}

class Concurrency : public ::testing::Test {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
    void TearDown() override { apptest::RecarregaDadosDemo(); }

    // Runs `corpo` for each terminal on a thread of its own while the
    // program runs on this one.
    template <class F> void EmParalelo(Programa& p, std::vector<Garcom>& g, F corpo) {
        std::atomic<int> prontos{0};
        std::vector<std::thread> threads;
        for (auto& garcom : g)
            threads.emplace_back([&garcom, &prontos, &corpo] {
                corpo(garcom);
                ++prontos;
            });
        p.Espera([&] { return prontos.load() == static_cast<int>(g.size()); }, 180000);
        for (auto& t : threads)
            t.join();
        for (auto& garcom : g)
            garcom.sim->Disconnect();
        p.Pump(100);
    }

    // The table's one order holds `linhas` lines numbered 1..n once each,
    // and its total is the sum of its valid lines.
    static void PedidoInteiro(const std::string& mesa) {
        EXPECT_EQ(Sql("select count(*) from pedido p join mesa m on m.codmesa = p.codmesa where m.nome = '" +
                      mesa + "'"),
                  "1");
        EXPECT_EQ(
            Sql("select count(*) = count(distinct codprodutopedido) and count(*) = max(codprodutopedido) "
                "from produtopedido"),
            "t");
        EXPECT_EQ(Sql("select count(*) from pedido p where valortotalproduto is distinct from (select "
                      "sum(valortotal) from produtopedido pp where pp.codpedido = p.codpedido and situacao = "
                      "'Válido')"),
                  "0");
    }

    // Every waiter got through without an error screen, `linhas` lines
    // were confirmed in all, and each confirmed line is stored.
    static void TodasGravadas(const std::vector<Garcom>& g, int linhas) {
        int confirmadas = 0;
        for (const auto& garcom : g) {
            EXPECT_EQ(garcom.falha, "") << garcom.sim->Line(0);
            confirmadas += garcom.confirmadas;
        }
        EXPECT_EQ(confirmadas, linhas);
        EXPECT_EQ(Sql("select count(*) from produtopedido"), std::to_string(confirmadas));
    }
};

} // namespace

TEST_F(Concurrency, ManyTerminalsKeyingOneTableGetOneOrderDistinctNumbersAndTheRightTotal) {
    Programa p;
    std::vector<Garcom> g;
    for (int i = 0; i < 12; ++i)
        g.emplace_back(p.Porta(), Ip(i));
    EmParalelo(p, g, [](Garcom& garcom) { garcom.Mesa("1", 5, false); });
    TodasGravadas(g, 60);
    PedidoInteiro("1");
    // The steps ran side by side, each on a session of its own.
    EXPECT_GT(p.Principal().MicroTerminal->Sessoes(), 1);
}

// Terminals keying one order take turns only for the line's transaction:
// a line goes through while the step that stored the one before still
// prints its ticket (on the main thread, which waits here for the second
// line).
TEST_F(Concurrency, ALineOnASharedOrderIsStoredWhileTheLineBeforeStillPrintsItsTicket) {
    Sql("update configuracao2 set mtimprimirprodutopedido = true, mtimpressoraproduto = 'Cozinha'");
    std::vector<std::string> linhasAoImprimir;
    SetImprimeGuiaComanda([&](int, const std::string&) {
        std::string linhas;
        const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        do {
            linhas = Sql("select count(*) from produtopedido");
        } while (linhasAoImprimir.empty() && linhas != "2" && std::chrono::steady_clock::now() < ate);
        linhasAoImprimir.push_back(linhas);
    });
    platform::ScopeExit semGuia([] { SetImprimeGuiaComanda(nullptr); });
    Programa p;
    apptest::Terminal a(p, Ip(0));
    apptest::Terminal b(p, Ip(1));
    for (apptest::Terminal* t : {&a, &b}) {
        t->Conecta();
        t->Envia("1");
        t->Envia("123");
        ASSERT_EQ(t->TelaAtual(), (apptest::Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
    }
    ASSERT_TRUE(a.Sim().SendKeys("\r"));
    ASSERT_TRUE(b.Sim().SendKeys("\r"));
    const apptest::Tela item{"Mesa: 1 Item: ", ""};
    EXPECT_EQ(a.EsperaTela(item, 20000), item);
    EXPECT_EQ(b.EsperaTela(item, 20000), item);
    EXPECT_EQ(linhasAoImprimir, (std::vector<std::string>{"2", "2"}));
    PedidoInteiro("1");
}

namespace {

// The database 20 ms away in each direction, as over a slow network.
class ConcurrencyFarDatabase : public apptest::PeloRelayFixture<Concurrency> {
protected:
    void SetUp() override {
        FRelay.SetDelay(20);
        PeloRelayFixture::SetUp();
    }
};

} // namespace

TEST_F(ConcurrencyFarDatabase, TwentyTerminalsKeyingOneTableWaitForTheOrderWithoutAnErrorScreen) {
    // Each line holds the order's lock while it is stored: the terminals
    // behind it wait, and none of them may wait past the command time-out
    // (the default one; the sanitizers' build runs several times slower
    // and gets twice as long).
    Programa::Opcoes o = PeloRelay();
#ifdef __SANITIZE_ADDRESS__
    o.bdExtra = "timeoutcomando=10";
#endif
    Programa p(o);
    std::vector<Garcom> g;
    for (int i = 0; i < 20; ++i)
        g.emplace_back(p.Porta(), Ip(i));
    EmParalelo(p, g, [](Garcom& garcom) { garcom.Mesa("1", 3, false); });
    TodasGravadas(g, 60);
    PedidoInteiro("1");
}

TEST_F(ConcurrencyFarDatabase, TerminalsWaitingForTheirTurnOnAnOrderLongerThanTheTimeOutGetNoErrorScreen) {
    // Thirty terminals store lines on one order, each holding it for a few
    // round trips of 40 ms: the last in line waits well past a command
    // time-out of two seconds. Waiting one's turn while the database
    // answers is no outage.
    Programa::Opcoes o = PeloRelay();
#ifdef __SANITIZE_ADDRESS__
    o.bdExtra = "timeoutcomando=4";
#else
    o.bdExtra = "timeoutcomando=2";
#endif
    Programa p(o);
    std::vector<Garcom> g;
    for (int i = 0; i < 30; ++i)
        g.emplace_back(p.Porta(), Ip(i));
    std::atomic<int> prontos{0};
    EmParalelo(p, g, [&](Garcom& garcom) {
        // Connected a few at a time, then all at the table together.
        const auto i = static_cast<int>(&garcom - g.data());
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * i));
        if (garcom.sim->Connect(5000)) garcom.sim->WaitForLine(0, "Mesa:", 20000);
        ++prontos;
        while (prontos.load() < static_cast<int>(g.size()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        garcom.Mesa("1", 4, false);
    });
    TodasGravadas(g, 120);
    PedidoInteiro("1");
}

TEST_F(Concurrency, OneDeliveryDispatchedFromSeveralTerminalsAtOnceGoesWithOneCourier) {
    for (int i = 0; i < 3; ++i)
        Sql("insert into microterminal (ip, entrega, liberaentrega, somentealerta) values ('" + Ip(i) +
            "', true, false, false)");
    Programa p;
    std::vector<Garcom> g;
    for (int i = 0; i < 3; ++i)
        g.emplace_back(p.Porta(), Ip(i));
    std::atomic<int> naEntrega{0};
    std::vector<std::string> telas(3);
    const char* const funcionarios[] = {"10", "20", "30"};
    EmParalelo(p, g, [&](Garcom& garcom) {
        const size_t i = static_cast<size_t>(&garcom - g.data());
        if (!garcom.sim->Connect(5000) || !garcom.sim->WaitForLine(0, "Entregador:", 20000)) return;
        garcom.sim->SendKeys(funcionarios[i]);
        if (garcom.Tecla("\r", {"Entrega:"}) != "Entrega:") return;
        // All three key the same delivery at the same moment.
        ++naEntrega;
        while (naEntrega.load() < 3)
            std::this_thread::yield();
        garcom.sim->SendKeys("100");
        telas[i] = garcom.Tecla("\r", {"Entrega:", "Entregador:"}, true);
    });
    int despachou = 0;
    for (const auto& t : telas) {
        EXPECT_TRUE(t == "Entrega:" || t == "Entregador:") << t;
        despachou += t == "Entrega:";
    }
    // One terminal dispatched it; the others were sent back to the courier
    // prompt, and the courier stored is the one that terminal keyed.
    EXPECT_EQ(despachou, 1);
    const std::string vencedor = std::to_string(
        1 + static_cast<int>(std::find(telas.begin(), telas.end(), "Entrega:") - telas.begin()));
    EXPECT_EQ(Sql("select status || ':' || codfuncionarioentrega from entrega where codentrega = 100"),
              "Encaminhado:" + vencedor);
}

TEST_F(Concurrency, TerminalsKeyingOneTableThroughARestartOfTheDatabaseKeepItWhole) {
    Programa::Opcoes o;
    o.bdExtra = "timeoutcomando=3\ntimeoutconexao=3";
    Programa p(o);
    std::vector<Garcom> g;
    for (int i = 0; i < 6; ++i)
        g.emplace_back(p.Porta(), Ip(i));
    testsupport::TestDbServerRestarter servidor;
    std::atomic<bool> reiniciado{false};
    std::thread reinicio([&] {
        // Once keying is under way.
        for (int i = 0; i < 200 && std::stoi("0" + Sql("select count(*) from produtopedido")) < 10; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        servidor.Stop("fast");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        servidor.Start();
        reiniciado = true;
    });
    EmParalelo(p, g, [](Garcom& garcom) { garcom.Mesa("1", 12, true); });
    reinicio.join();
    ASSERT_TRUE(reiniciado.load());
    int confirmadas = 0, incertas = 0;
    for (auto& garcom : g) {
        EXPECT_EQ(garcom.falha, "");
        confirmadas += garcom.confirmadas;
        incertas += garcom.incertas;
    }
    // Every line a waiter saw stored is stored; a confirmation that met the
    // restart may be stored or not, never twice.
    const int guardadas = std::stoi(Sql("select count(*) from produtopedido"));
    EXPECT_GE(guardadas, confirmadas);
    EXPECT_LE(guardadas, confirmadas + incertas);
    EXPECT_GT(incertas + confirmadas, 0);
    PedidoInteiro("1");
}

// The pool's growth: a burst of quick steps is served by the sessions that
// are ready, not by a login per waiting step (each login held up the
// database and every step it answered); steps that take long still get more
// sessions side by side.
TEST_F(Concurrency, AQuickBurstIsServedByTheReadySessionsAndSlowStepsStillGetMore) {
    using app_detail::Sessoes;
    Programa p;
    struct Caso {
        std::chrono::milliseconds passo;
        bool cresce;
    };
    for (const Caso caso :
         {Caso{std::chrono::milliseconds(0), false}, Caso{std::chrono::milliseconds(400), true}}) {
        SCOPED_TRACE(caso.passo.count());
        Sessoes sessoes(p.DM(), 32, std::chrono::milliseconds(20000));
        p.Espera([&] { return sessoes.Prontos() == Sessoes::kAdiantadas; }, 30000);
        ASSERT_EQ(sessoes.Prontos(), Sessoes::kAdiantadas);
        constexpr int kPassos = 24;
        std::atomic<int> feitos{0};
        const auto chaves = Chaves(kPassos);
        for (const auto& chave : chaves) {
            Sessoes::Trabalho t;
            t.executaNoTrabalhador = [&feitos, duracao = caso.passo] {
                std::this_thread::sleep_for(duracao);
                ++feitos;
                return Sessoes::Conclui();
            };
            sessoes.Executa(*chave, std::move(t));
        }
        p.Espera([&] { return feitos.load() == kPassos; }, 60000);
        EXPECT_EQ(feitos.load(), kPassos);
        if (caso.cresce)
            EXPECT_GT(sessoes.Trabalhadores(), Sessoes::kAdiantadas + Sessoes::kEntradasJuntas);
        else
            EXPECT_LE(sessoes.Trabalhadores(), Sessoes::kAdiantadas + Sessoes::kEntradasJuntas);
    }
}

// Terminals that have a dialog get their sessions ahead of their work: a
// pool told of them logs in with nothing queued, never more than two at
// once, until it holds a session per terminal (no more, and no more than
// its maximum).
TEST_F(Concurrency, APoolToldOfItsTerminalsLogsInASessionPerTerminalAheadOfTheirWork) {
    using app_detail::Sessoes;
    using Relogio = std::chrono::steady_clock;
    Programa p;
    struct Caso {
        int maximo;
        int terminais;
        int sessoes;
    };
    for (const Caso caso : {Caso{32, 12, 12}, Caso{6, 12, 6}, Caso{32, 2, Sessoes::kAdiantadas}}) {
        SCOPED_TRACE(std::to_string(caso.maximo) + " " + std::to_string(caso.terminais));
        Sessoes sessoes(p.DM(), caso.maximo, std::chrono::milliseconds(20000));
        p.Espera([&] { return sessoes.Prontos() == Sessoes::kAdiantadas; }, 30000);
        ASSERT_EQ(sessoes.Prontos(), Sessoes::kAdiantadas);
        const auto terminais = Chaves(caso.terminais);
        for (const auto& terminal : terminais)
            sessoes.Teclou(*terminal);
        int juntas = 0;
        const auto ate = Relogio::now() + std::chrono::seconds(30);
        while (sessoes.Prontos() < caso.sessoes && Relogio::now() < ate) {
            juntas = std::max(juntas, sessoes.Entrando());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(sessoes.Prontos(), caso.sessoes);
        EXPECT_LE(juntas, Sessoes::kEntradasJuntas);
        // Nothing more starts once the terminals have theirs.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(sessoes.Trabalhadores(), caso.sessoes);
    }
}

// The bound on steps at once moves with the database's answers, and the
// log says so: a crowd of twelve terminals' steps, each a statement that
// waits on a nearby database, has work waiting at the start's bound of
// eight while the round trips stay short, and the bound doubles.
TEST_F(Concurrency, TheLogSaysWhereTheBoundOnStepsAtOnceMoves) {
    using app_detail::Sessoes;
    Programa p;
    Sessoes sessoes(p.DM(), 32, std::chrono::milliseconds(20000));
    const auto terminais = Chaves(12);
    for (const auto& terminal : terminais)
        sessoes.Teclou(*terminal);
    p.Espera([&] { return sessoes.Prontos() == 12; }, 30000);
    ASSERT_EQ(sessoes.Prontos(), 12);
    const auto movido = [&] {
        for (const std::string& linha : p.Log())
            if (linha.find("Sessões: até 16 passos juntos (eram 8)") != std::string::npos) return true;
        return false;
    };
    std::atomic<int> feitos{0};
    for (int rodada = 0; rodada < 20 && !movido(); ++rodada) {
        for (const auto& terminal : terminais) {
            Sessoes::Trabalho t;
            t.executaNoTrabalhador = [&feitos] {
                platform::ScopeExit feito([&feitos] { ++feitos; });
                TUniQuery q(nullptr);
                q.SetConnection(DMComanda->UniConexao.get());
                q.SQL().SetText("select count(*) from pg_sleep(0.01)");
                q.Open();
                return Sessoes::Conclui();
            };
            sessoes.Executa(*terminal, std::move(t));
        }
        ASSERT_TRUE(p.Espera([&] { return feitos.load() == 12 * (rodada + 1); }, 30000));
        p.Pump(20);
    }
    EXPECT_TRUE(movido());
}

// Terminals that answered the welcome get their sessions logged in ahead of
// their first key (two at a time), so that opening a table does not wait
// for a login; but only terminals that key keep them: the sessions of
// clients that answered the welcome and keyed nothing for
// Sessoes::kEsperaTecla (a terminal nobody uses, a client that speaks the
// protocol and nothing more) are closed.
TEST_F(Concurrency, TerminalsGetSessionsAheadOfTheirFirstKeyAndOnlyThoseThatKeyedKeepThem) {
    using app_detail::Sessoes;
    Programa::Opcoes o;
    o.bdExtra = "sessoes=40";
    Programa p(o);
    const auto sessoes = [&] { return p.Principal().MicroTerminal->Sessoes(); };
    std::vector<std::unique_ptr<apptest::Terminal>> t;
    for (int i = 0; i < 12; ++i) {
        t.push_back(std::make_unique<apptest::Terminal>(p, Ip(i)));
        t.back()->Conecta();
    }
    EXPECT_TRUE(p.Espera([&] { return sessoes() == 12; }, 20000)) << sessoes();
    // Eight of them key (typing alone counts) within the wait.
    for (int i = 0; i < 8; ++i)
        t[static_cast<size_t>(i)]->Digita("1");
    EXPECT_TRUE(p.Espera([&] { return sessoes() == 8; }, 20000)) << sessoes();
    p.Pump(500);
    EXPECT_EQ(sessoes(), 8);
}

namespace {

// The database 50 ms away in each direction: a login takes a second or so.
class ConcurrencyDistantLogins : public apptest::PeloRelayFixture<Concurrency> {
protected:
    void SetUp() override {
        FRelay.SetDelay(50);
        PeloRelayFixture::SetUp();
    }
};

} // namespace

// The pool's means know only the steps that ended: while every session is
// held by steps that run long now (quick ones before), the work queued
// behind them must not wait a login per two pieces queued. Each piece gets a
// login of its own once it has waited past the bound, so none waits much
// longer than one login.
TEST_F(ConcurrencyDistantLogins, StepsBehindBusySessionsGetSessionsWithinALogin) {
    using app_detail::Sessoes;
    using Relogio = std::chrono::steady_clock;
    Programa p(PeloRelay());
    const auto criada = Relogio::now();
    Sessoes sessoes(p.DM(), 32, std::chrono::milliseconds(60000));
    p.Espera([&] { return sessoes.Prontos() == Sessoes::kAdiantadas; }, 30000);
    ASSERT_EQ(sessoes.Prontos(), Sessoes::kAdiantadas);
    const auto login = Relogio::now() - criada;

    std::atomic<int> feitos{0};
    const auto passo = [&](std::function<void()> corpo) {
        Sessoes::Trabalho t;
        t.executaNoTrabalhador = [&feitos, corpo = std::move(corpo)] {
            corpo();
            ++feitos;
            return Sessoes::Conclui();
        };
        return t;
    };
    // Quick steps first: the mean step is short.
    const auto rapidas = Chaves(8);
    for (const auto& chave : rapidas)
        sessoes.Executa(*chave, passo([] {}));
    p.Espera([&] { return feitos.load() == 8; }, 10000);
    ASSERT_EQ(feitos.load(), 8);

    // Then steps that hold their sessions until every one has started.
    constexpr int kLongas = 16;
    std::atomic<bool> solta{false};
    std::atomic<int> iniciadas{0};
    std::vector<Relogio::duration> esperas(kLongas);
    const auto longas = Chaves(kLongas);
    const auto fila = Relogio::now();
    for (int i = 0; i < kLongas; ++i)
        sessoes.Executa(*longas[i], passo([&, i] {
            esperas[i] = Relogio::now() - fila;
            ++iniciadas;
            for (int n = 0; n < 3000 && !solta.load(); ++n)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }));
    p.Espera([&] { return iniciadas.load() == kLongas; }, 30000);
    solta = true;
    p.Espera([&] { return feitos.load() == 8 + kLongas; }, 30000);
    ASSERT_EQ(iniciadas.load(), kLongas);
    const auto maior = *std::max_element(esperas.begin(), esperas.end());
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    EXPECT_LT(duration_cast<milliseconds>(maior).count(),
              duration_cast<milliseconds>(2 * login + std::chrono::milliseconds(500)).count())
        << "a login took " << duration_cast<milliseconds>(login).count() << " ms";
}

// A pool allowed many sessions, with a burst of work that holds every
// session it gets: the work past the bound gets its logins, but never more
// than kEntradasMaximas at once (a login per piece held up the database for
// seconds), and the pieces left waiting by the limit still get theirs as
// the first ones end, long before their deadline.
TEST_F(Concurrency, ABurstOfWaitingWorkGetsItsLoginsAFewAtATime) {
    using app_detail::Sessoes;
    using Relogio = std::chrono::steady_clock;
    Programa p;
    Sessoes sessoes(p.DM(), 64, std::chrono::milliseconds(60000));
    p.Espera([&] { return sessoes.Prontos() == Sessoes::kAdiantadas; }, 30000);
    ASSERT_EQ(sessoes.Prontos(), Sessoes::kAdiantadas);
    constexpr int kPassos = 40;
    std::atomic<bool> solta{false};
    std::atomic<int> iniciadas{0}, feitos{0};
    const auto chaves = Chaves(kPassos);
    for (const auto& chave : chaves) {
        Sessoes::Trabalho t;
        t.executaNoTrabalhador = [&] {
            ++iniciadas;
            for (int n = 0; n < 6000 && !solta.load(); ++n)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ++feitos;
            return Sessoes::Conclui();
        };
        sessoes.Executa(*chave, std::move(t));
    }
    int juntas = 0;
    const auto ate = Relogio::now() + std::chrono::seconds(30);
    while (iniciadas.load() < kPassos && Relogio::now() < ate) {
        juntas = std::max(juntas, sessoes.Entrando());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    solta = true;
    p.Espera([&] { return feitos.load() == iniciadas.load(); }, 30000);
    EXPECT_EQ(iniciadas.load(), kPassos);
    EXPECT_LE(juntas, Sessoes::kEntradasMaximas);
    EXPECT_GT(juntas, Sessoes::kEntradasJuntas) << "the waiting work got its logins side by side";
}
