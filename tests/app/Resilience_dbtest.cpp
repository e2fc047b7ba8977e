// What the program does when things go wrong around a terminal dialog:
// reconnection, a database missing at start or failing mid-dialog, bad
// input from a terminal, a ticket that does not print, re-activation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/GuiaComanda.h"
#include "app/MicroTerminal.Base.h"
#include "app/detail/Saida.h"
#include "app/uDMComanda.h"
#include "app/uPrincipal.h"
#include "platform/ScopeExit.h"
#include "support/AppFixture.h"
#include "support/TestDb.h"
#include "terminals/server/RUDuSocket.h"

using apptest::Cp;
using apptest::Programa;
using apptest::Sql;
using apptest::Tela;
using apptest::Terminal;

namespace {

class Resilience : public ::testing::Test {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
    void TearDown() override {
        SetImprimeGuiaComanda(nullptr);
        const auto& db = testsupport::TestDb();
        Sql("grant all on all tables in schema public to " + db.ScramUser);
        // Other suites read the demo data as it ships: leave it that way.
        apptest::RecarregaDadosDemo();
    }
};

const Tela kMesa{"Mesa: ", ""};
const Tela kFalha{"ERRO BANCO DE DADOS", "ENTER PARA VOLTAR"};

bool Registrado(const Programa& p, const std::string& parte) {
    for (const auto& l : p.Log())
        if (l.find(parte) != std::string::npos) return true;
    return false;
}

// A client of a terminal's address that keeps connecting, on a thread of its
// own: each time it answers the welcome and presses Enter, until it is let
// go or has come aVezes times. It can be held between two of its links.
class Enxurrada {
public:
    Enxurrada(const Programa& p, const std::string& ip, int aVezes)
        : FThread([this, porta = p.Porta(), ip, aVezes] {
              for (int i = 0; i < aVezes; ++i) {
                  {
                      std::unique_lock<std::mutex> l(FLock);
                      FPausa.wait(l, [&] { return !FPausada || FFim; });
                      if (FFim) break;
                      FEmCurso = true;
                  }
                  Intruso(porta, ip);
                  {
                      const std::lock_guard<std::mutex> l(FLock);
                      FEmCurso = false;
                  }
                  FPausa.notify_all();
              }
          }) {}
    ~Enxurrada() { Para(); }
    Enxurrada(const Enxurrada&) = delete;
    Enxurrada& operator=(const Enxurrada&) = delete;

    void Para() {
        {
            const std::lock_guard<std::mutex> l(FLock);
            FFim = true;
        }
        FPausa.notify_all();
        if (FThread.joinable()) FThread.join();
    }
    // Holds the client once the link it has open, if any, is closed.
    void Pausa() {
        std::unique_lock<std::mutex> l(FLock);
        FPausada = true;
        FPausa.wait(l, [&] { return !FEmCurso; });
    }
    void Segue() {
        {
            const std::lock_guard<std::mutex> l(FLock);
            FPausada = false;
        }
        FPausa.notify_all();
    }
    int Intrusos() const { return FIntrusos; }

private:
    void Intruso(int aPorta, const std::string& aIP) {
        termsim::Options o;
        o.port = aPorta;
        o.localAddress = aIP;
        termsim::TerminalSimulator intruso(o);
        if (!intruso.Connect(2000)) return;
        intruso.WaitUntil([&] { return intruso.WelcomeCount() == 1 || intruso.ClosedByPeer(); }, 1000);
        intruso.SendKeys("\r");
        ++FIntrusos;
    }

    std::mutex FLock;
    std::condition_variable FPausa;
    bool FPausada = false;
    bool FEmCurso = false;
    bool FFim = false;
    std::atomic<int> FIntrusos{0};
    // Last: the thread starts once the counters exist.
    std::thread FThread;
};

// The number of the link that serves the address's terminal (0: none).
uint64_t Servindo(Programa& p, const std::string& ip) {
    const TRUDuMTerConexao* c = p.DM().RUDUMicroTerminal->Conexoes()->GetConexao(ip);
    return c && c->Vinculo() ? c->Vinculo()->Numero() : 0;
}

// Clients of a terminal's address that hold their links, each on a thread
// of its own: each connects, answers the welcome and every frame (the
// on-line check too), presses Enter once the welcome came and again on
// every screen it is drawn, and holds its link until the program closes it;
// then it connects again, until it is let go. Whether any of them was drawn
// a screen of the dialog (it took the terminal over) is counted.
class Intrusos {
public:
    Intrusos(const Programa& p, const std::string& ip, int aQuantos) {
        for (int i = 0; i < aQuantos; ++i)
            FThreads.emplace_back([this, porta = p.Porta(), ip] {
                while (!FFim) {
                    termsim::Options o;
                    o.port = porta;
                    o.localAddress = ip;
                    termsim::TerminalSimulator intruso(o);
                    if (!intruso.Connect(2000)) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        continue;
                    }
                    intruso.WaitUntil([&] { return intruso.WelcomeCount() == 1 || intruso.ClosedByPeer(); },
                                      1000);
                    intruso.SendKeys("\r");
                    std::vector<std::string> vista;
                    for (int enters = 0; !FFim && !intruso.ClosedByPeer() && enters < 30;) {
                        // A screen is drawn frame by frame: Enter once it rests.
                        const size_t antes = intruso.CommandCount();
                        std::this_thread::sleep_for(std::chrono::milliseconds(40));
                        if (intruso.CommandCount() != antes) continue;
                        const std::vector<std::string> tela = intruso.Screen();
                        if (tela == vista || apptest::Linha0(intruso).empty()) continue;
                        vista = tela;
                        ++FTelas;
                        Anota(apptest::Linha0(intruso));
                        intruso.SendKeys("\r");
                        ++enters;
                    }
                }
            });
    }
    ~Intrusos() { Para(); }
    Intrusos(const Intrusos&) = delete;
    Intrusos& operator=(const Intrusos&) = delete;

    void Para() {
        FFim = true;
        for (std::thread& t : FThreads)
            if (t.joinable()) t.join();
    }
    // Screens of the dialog the intruders were drawn so far.
    int Telas() const { return FTelas; }
    // Whether an intruder was drawn a screen whose first line is aLinha0.
    bool Viu(const std::string& aLinha0) const {
        const std::lock_guard<std::mutex> lock(FLock);
        return std::find(FVistas.begin(), FVistas.end(), aLinha0) != FVistas.end();
    }

private:
    void Anota(const std::string& aLinha0) {
        const std::lock_guard<std::mutex> lock(FLock);
        FVistas.push_back(aLinha0);
    }

    mutable std::mutex FLock;
    std::vector<std::string> FVistas;
    std::atomic<bool> FFim{false};
    std::atomic<int> FTelas{0};
    std::vector<std::thread> FThreads;
};

} // namespace

TEST_F(Resilience, ATerminalThatReconnectsFindsItsDialogAtTheStepItLeft) {
    Programa p;
    auto t = std::make_unique<Terminal>(p, "127.0.0.51");
    t->Conecta();
    t->Envia("2");
    ASSERT_EQ(t->TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    t->Digita("12");
    t->Desconecta();
    t.reset();

    Terminal de_volta(p, "127.0.0.51");
    de_volta.Conecta();
    ASSERT_EQ(p.Principal().MicroTerminal->ListaTerminais().size(), 1u);
    // Still at table 2's item prompt; the code typed on the old link is
    // keyed again (the new link may be another client of the address).
    EXPECT_EQ(de_volta.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    de_volta.Envia("123");
    EXPECT_EQ(de_volta.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
    de_volta.Enter();
    EXPECT_EQ(Sql("select codproduto from produtopedido"), "123");
}

// A second link of a terminal's address. When the terminal is back after a
// power cut, its old link still open and silent, the new link is the
// terminal: it gets the dialog's step (the order line being keyed is keyed
// again), the old link is closed, and keying goes on from the new one. While the old link
// answers, the new one is another client: its Enter confirms nothing of the
// terminal's pending line, it is closed, and the terminal keys on.
TEST_F(Resilience, ANewLinkOfATerminalsAddressGetsItsDialogOnlyWhenTheOldLinkIsSilent) {
    struct Caso {
        const char* oque;
        bool antigoResponde;
    };
    for (const Caso& c : {Caso{"power cut: the old link silent", false},
                          Caso{"another client while the terminal works", true}}) {
        SCOPED_TRACE(c.oque);
        apptest::RecarregaDadosDemo();
        Programa p;
        const std::string ip = "127.0.0.55";
        Terminal antigo(p, ip);
        antigo.Conecta();
        antigo.Envia("2");
        if (c.antigoResponde) {
            antigo.Envia("123");
            ASSERT_EQ(antigo.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
        } else {
            antigo.Digita("12");
            antigo.Sim().SetSilent(true);
        }
        Terminal novo(p, ip);
        ASSERT_TRUE(novo.Sim().Connect(2000));
        if (!c.antigoResponde) {
            EXPECT_EQ(novo.EsperaTela({"Mesa: 2 Item: ", ""}), (Tela{"Mesa: 2 Item: ", ""}));
            EXPECT_TRUE(p.Espera([&] { return antigo.Sim().ClosedByPeer(); }));
            novo.Digita("123");
            EXPECT_EQ(Sql("select count(*) from produtopedido"), "0");
            novo.Enter();
            EXPECT_EQ(novo.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
            novo.Enter();
        } else {
            ASSERT_TRUE(p.Espera([&] { return novo.Sim().WelcomeCount() == 1; }));
            novo.Sim().SendKeys("\r");
            EXPECT_TRUE(p.Espera([&] { return novo.Sim().ClosedByPeer(); }));
            p.Pump(300);
            EXPECT_EQ(Sql("select count(*) from produtopedido"), "0");
            EXPECT_FALSE(antigo.Sim().ClosedByPeer());
            EXPECT_EQ(antigo.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
            antigo.Enter();
            EXPECT_EQ(antigo.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
        }
        EXPECT_EQ(Sql("select codproduto from produtopedido"), "123");
        EXPECT_EQ(p.Principal().MicroTerminal->ListaTerminais().size(), 1u);
    }
}

// Clients connecting from a working terminal's address over and over, each
// answering the welcome and pressing Enter, neither take the terminal over
// nor keep it from keying: every line the waiter keys is confirmed on its
// display and stored once, and theirs confirm nothing.
TEST_F(Resilience, AFloodOfClientsFromAWorkingTerminalsAddressDoesNotStopItsWaiter) {
    Programa p;
    const std::string ip = "127.0.0.57";
    Terminal garcom(p, ip);
    garcom.Conecta();
    garcom.Envia("2");
    Enxurrada enxurrada(p, ip, 2000);
    for (int i = 0; i < 5; ++i) {
        garcom.Envia("123");
        ASSERT_EQ(garcom.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"})) << i;
        garcom.Enter();
        ASSERT_EQ(garcom.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""})) << i;
    }
    enxurrada.Para();
    EXPECT_GT(enxurrada.Intrusos(), 5);
    EXPECT_FALSE(garcom.Sim().ClosedByPeer());
    EXPECT_EQ(Sql("select count(*) from produtopedido"), "5");
    EXPECT_EQ(p.Principal().MicroTerminal->ListaTerminais().size(), 1u);
}

// A terminal's power cut while a client of its address keeps connecting
// (each time answering the welcome and pressing Enter), six times over: the
// terminal comes back on a new link and gets its dialog at the item prompt
// every time (the line it had pending is keyed again there), however many
// clients connect after it spoke; the old link is closed; nothing the client
// pressed stores a line, and the waiter's line is stored once.
// The client is held from the cut until the terminal's new link has spoken:
// a client still open that spoke first after the terminal's last reply takes
// the terminal over (its Enter then reaches the dialog, and its answers close
// the terminal's new link as another client's), so the terminal is promised
// its dialog only where it speaks first.
TEST_F(Resilience, APowerCutReconnectRacedByAClientThatKeepsConnectingGetsTheDialogEveryTime) {
    Programa p;
    const std::string ip = "127.0.0.58";
    const Tela pendente{"Agua Mineral 500ml", "Q: 1 R$ 4,00"};
    const Tela item{"Mesa: 2 Item: ", ""};
    const auto linhas = [&](const std::string& parte) {
        const std::string procura = "Terminal: " + ip + " - " + parte;
        return std::count_if(p.Log().begin(), p.Log().end(),
                             [&](const std::string& l) { return l.find(procura) != std::string::npos; });
    };
    // The links of the address the server has not seen end yet.
    const auto abertas = [&] {
        return linhas("Conectou") - linhas("Nova conexão encerrada") - linhas("Desconectou") -
               linhas("Conexão substituída encerrada");
    };
    auto garcom = std::make_unique<Terminal>(p, ip);
    garcom->Conecta();
    garcom->Envia("2");
    Enxurrada enxurrada(p, ip, 100000);
    // The old links stay open and silent, as after a power cut.
    std::vector<std::unique_ptr<Terminal>> cortados;
    constexpr int kCortes = 6;
    for (int i = 0; i < kCortes; ++i) {
        SCOPED_TRACE("cut " + std::to_string(i + 1));
        garcom->Envia("123");
        ASSERT_EQ(garcom->TelaAtual(), pendente);
        // Held once the server has seen the end of every link of the client.
        enxurrada.Pausa();
        ASSERT_TRUE(p.Espera([&] { return abertas() == 1; })) << abertas();
        garcom->Sim().SetSilent(true);
        // The terminal takes longer to start again than its link's answer
        // time-out.
        p.Pump(3300);
        const auto identificadas = linhas("Identificado");
        auto volta = std::make_unique<Terminal>(p, ip);
        ASSERT_TRUE(volta->Sim().Connect(2000));
        ASSERT_TRUE(p.Espera([&] { return linhas("Identificado") > identificadas; }));
        enxurrada.Segue();
        ASSERT_EQ(volta->EsperaTela(item), item);
        EXPECT_TRUE(p.Espera([&] { return garcom->Sim().ClosedByPeer(); }));
        EXPECT_FALSE(volta->Sim().ClosedByPeer());
        EXPECT_EQ(Sql("select count(*) from produtopedido"), std::to_string(i));
        volta->Envia("123");
        ASSERT_EQ(volta->TelaAtual(), pendente);
        volta->Enter();
        ASSERT_EQ(volta->TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
        EXPECT_EQ(Sql("select count(*) from produtopedido"), std::to_string(i + 1));
        cortados.push_back(std::move(garcom));
        garcom = std::move(volta);
    }
    enxurrada.Para();
    EXPECT_GT(enxurrada.Intrusos(), kCortes);
    EXPECT_EQ(Sql("select count(*) from produtopedido"), std::to_string(kCortes));
    EXPECT_EQ(p.Principal().MicroTerminal->ListaTerminais().size(), 1u);
}

// A terminal's power cut (its old link left open and silent, or closed with
// a FIN) while one to four clients of its address keep connecting and hold
// their links. The protocol has no authentication: a client that spoke
// first after the terminal's last reply may take the terminal over, but
// nothing it presses stores the line the waiter had pending (a link that
// takes over keys the line again), and the terminal coming back is served
// unless such a client took over first. Only what the waiters confirmed on
// the link that keyed it is stored.
TEST_F(Resilience, APowerCutRacedByIntrudersThatHoldTheirLinksStoresOnlyWhatTheWaiterConfirmed) {
    Programa p;
    const Tela pendente{"Agua Mineral 500ml", "Q: 1 R$ 4,00"};
    const Tela item{"Mesa: 2 Item: ", ""};
    struct Corte {
        int intrusos;
        bool fin; // the old link closed; otherwise left open and silent
    };
    const Corte cortes[] = {{1, false}, {2, false}, {3, false}, {4, false},
                            {1, true},  {2, true},  {3, true},  {4, true}};
    int confirmadas = 0;
    int voltas = 0;
    int ultimo = 90;
    for (const Corte& c : cortes) {
        const std::string ip = "127.0.0." + std::to_string(ultimo++);
        SCOPED_TRACE(ip + ": " + std::to_string(c.intrusos) + " intruder(s), " + (c.fin ? "FIN" : "silent"));
        Terminal garcom(p, ip);
        garcom.Conecta();
        garcom.Envia("2");
        const uint64_t doGarcom = Servindo(p, ip);
        Intrusos intrusos(p, ip, c.intrusos);
        p.Pump(300);
        garcom.Envia("123");
        ASSERT_EQ(garcom.TelaAtual(), pendente);
        garcom.Enter();
        ASSERT_EQ(garcom.TelaAtual(), item);
        ++confirmadas;
        garcom.Envia("123");
        ASSERT_EQ(garcom.TelaAtual(), pendente);
        if (c.fin)
            garcom.Sim().Disconnect();
        else
            garcom.Sim().SetSilent(true);
        p.Pump(300); // the terminal starts again
        Terminal volta(p, ip);
        ASSERT_TRUE(volta.Sim().Connect(2000));
        ASSERT_TRUE(
            p.Espera([&] { return volta.Sim().ClosedByPeer() || !apptest::Linha0(volta.Sim()).empty(); }));
        if (!volta.Sim().ClosedByPeer()) {
            ++voltas;
            EXPECT_EQ(volta.EsperaTela(item), item);
            volta.Envia("123");
            ASSERT_EQ(volta.TelaAtual(), pendente);
            volta.Enter();
            EXPECT_EQ(volta.TelaAtual(), item);
            ++confirmadas;
        } else {
            // Turned away only once a client that spoke before it was served
            // the terminal, never while the old link still served.
            const uint64_t servindo = Servindo(p, ip);
            EXPECT_TRUE(servindo != 0 && servindo != doGarcom) << servindo;
            EXPECT_TRUE(p.Espera([&] { return intrusos.Telas() > 0; }, 10000));
        }
        intrusos.Para();
        p.Pump(200);
        EXPECT_FALSE(intrusos.Viu(pendente.l1));
        EXPECT_EQ(Sql("select count(*) from produtopedido"), std::to_string(confirmadas));
    }
    // How often the terminal won its race, for the test report.
    RecordProperty("TerminalServedInCuts", voltas);
}

// A terminal's power cut (its old link left open and silent, or closed with
// a FIN) with a client of its address about: one that connected and spoke
// inside the hold-off of an earlier client's refusal, before the terminal's
// last reply (the terminal keys a product after it), or one that connected
// after the cut and says nothing. Neither is the terminal coming back: the
// terminal's new link gets its dialog at the item prompt (the pending line
// keyed again), the client is closed (one that says nothing once it keys),
// and only the terminal's keys reach the dialog, the client's typed between
// them. The first used to be served ahead of the terminal once the old
// link fell silent or closed; the second became the address's link at its
// connect and had the returning terminal refused.
TEST_F(Resilience, APowerCutReturnIsServedAheadOfAClientThatSpokeBeforeTheLastReplyOrSaidNothing) {
    struct Caso {
        const char* oque;
        bool fin;       // the old link closed; otherwise left open and silent
        bool calado;    // the client says nothing; otherwise it spoke before the last reply
        const char* ip; // one address per case: no hold-off carries over
    };
    const Tela pendente{"Agua Mineral 500ml", "Q: 1 R$ 4,00"};
    const Tela item{"Mesa: 2 Item: ", ""};
    Programa p;
    int gravadas = 0; // only the lines the terminal confirmed are stored
    const auto linhas = [&](const std::string& parte) {
        return std::count_if(p.Log().begin(), p.Log().end(),
                             [&](const std::string& l) { return l.find(parte) != std::string::npos; });
    };
    for (const Caso& c :
         {Caso{"old link silent, a client spoke before the last reply", false, false, "127.0.0.81"},
          Caso{"old link closed, a client spoke before the last reply", true, false, "127.0.0.82"},
          Caso{"old link silent, a client says nothing", false, true, "127.0.0.83"},
          Caso{"old link closed, a client says nothing", true, true, "127.0.0.84"}}) {
        SCOPED_TRACE(c.oque);
        const std::string ip = c.ip;
        const std::string identificado = "Terminal: " + ip + " - Identificado";
        termsim::Options o;
        o.port = p.Porta();
        o.localAddress = ip;
        Terminal garcom(p, ip);
        garcom.Conecta();
        garcom.Envia("2");
        ASSERT_EQ(garcom.TelaAtual(), item);
        std::unique_ptr<termsim::TerminalSimulator> cliente;
        if (!c.calado) {
            // The first client is refused: the terminal answers its check,
            // and the hold-off begins.
            termsim::TerminalSimulator primeiro(o);
            ASSERT_TRUE(primeiro.Connect(2000));
            ASSERT_TRUE(p.Espera([&] { return primeiro.ClosedByPeer(); }));
            // The second speaks inside the hold-off and is kept waiting.
            cliente = std::make_unique<termsim::TerminalSimulator>(o);
            ASSERT_TRUE(cliente->Connect(2000));
            ASSERT_TRUE(p.Espera([&] { return linhas(identificado) == 3; }));
            EXPECT_FALSE(cliente->ClosedByPeer());
        }
        // The terminal's last reply: it keys a product.
        garcom.Envia("123");
        ASSERT_EQ(garcom.TelaAtual(), pendente);
        if (c.fin)
            garcom.Desconecta(); // and its end is handled
        else
            garcom.Sim().SetSilent(true);
        if (c.calado) {
            o.answerCommands = false;
            cliente = std::make_unique<termsim::TerminalSimulator>(o);
            ASSERT_TRUE(cliente->Connect(2000));
            ASSERT_TRUE(p.Espera([&] { return linhas("Terminal: " + ip + " - Conectou") == 2; }));
            p.Pump(100);
        }
        // The terminal comes back: it answers the welcome and keys at once,
        // the client keying between its keys.
        const long antes = linhas(identificado);
        Terminal volta(p, ip);
        ASSERT_TRUE(volta.Sim().Connect(2000));
        ASSERT_TRUE(p.Espera([&] { return linhas(identificado) == antes + 1; }));
        volta.Sim().SendKeys("1");
        p.Pump(20);
        cliente->SendKeys("5");
        p.Pump(20);
        volta.Sim().SendKeys("2");
        ASSERT_TRUE(
            p.Espera([&] { return volta.Sim().ClosedByPeer() || volta.Sim().Line(1) == "12"; }, 15000))
            << volta.Sim().Line(1);
        EXPECT_FALSE(volta.Sim().ClosedByPeer());
        EXPECT_EQ(apptest::Linha0(volta.Sim()), "Mesa: 2 Item:");
        // The client is refused (one that says nothing, once it keys), and
        // nothing of it reached the dialog.
        EXPECT_TRUE(p.Espera([&] { return cliente->ClosedByPeer(); }));
        EXPECT_EQ(apptest::Linha0(*cliente), "");
        volta.Envia("3");
        EXPECT_EQ(volta.TelaAtual(), pendente);
        volta.Enter();
        EXPECT_EQ(volta.TelaAtual(), item);
        EXPECT_EQ(Sql("select count(*) from produtopedido"), std::to_string(++gravadas));
    }
}

// On an STX-ETX terminal the on-line answer cannot be told from a key: a key
// the waiter types while the link is checked (a client of its address spoke)
// reaches the dialog, and the client is closed.
TEST_F(Resilience, AnStxEtxKeyTypedWhileItsLinkIsCheckedReachesTheDialog) {
    Programa::Opcoes opcoes;
    opcoes.modelo = "mtrStxEtx";
    Programa p(opcoes);
    termsim::Options o;
    o.port = p.Porta();
    o.localAddress = "127.0.0.59";
    o.protocol = termsim::Protocol::StxEtx;
    o.answerOnline = false; // the key comes before any answer
    termsim::TerminalSimulator garcom(o);
    ASSERT_TRUE(garcom.Connect(2000));
    garcom.SendKeys("\r");
    ASSERT_TRUE(p.Espera([&] { return apptest::Linha0(garcom) == "Mesa:"; })) << apptest::Linha0(garcom);
    termsim::TerminalSimulator cliente(o);
    ASSERT_TRUE(cliente.Connect(2000));
    cliente.SendKeys("9");
    ASSERT_TRUE(p.Espera([&] { return garcom.OnlineChecks() == 1; }));
    garcom.SendKeys("2");
    EXPECT_TRUE(p.Espera([&] { return cliente.ClosedByPeer(); }));
    // Echoed where the dialog left the cursor: the second line.
    EXPECT_TRUE(p.Espera([&] { return garcom.Line(1).rfind('2', 0) == 0; })) << garcom.Line(1);
    garcom.SendKeys("\r");
    EXPECT_TRUE(p.Espera([&] { return apptest::Linha0(garcom).rfind("Mesa: 2 Item:", 0) == 0; }))
        << apptest::Linha0(garcom);
}

// Any client of the port used to become a terminal row at connect: one that
// never speaks the protocol, or sends bytes of no terminal, is none.
TEST_F(Resilience, OnlyAClientThatSpeaksTheTerminalProtocolIsRegistered) {
    Programa p;
    termsim::Options mudo;
    mudo.port = p.Porta();
    mudo.localAddress = "127.0.0.61";
    mudo.answerCommands = false;
    termsim::TerminalSimulator calado(mudo);
    ASSERT_TRUE(calado.Connect(2000));
    mudo.localAddress = "127.0.0.62";
    termsim::TerminalSimulator lixo(mudo);
    ASSERT_TRUE(lixo.Connect(2000));
    lixo.SendRaw(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(200, 'x'));
    Terminal t(p, "127.0.0.63");
    t.Conecta();
    EXPECT_EQ(t.TelaAtual(), kMesa);
    t.Enter();
    p.Pump(300);
    EXPECT_EQ(Sql("select string_agg(ip, ',') from microterminal where ip like '127.0.0.6%'"), "127.0.0.63");
    EXPECT_EQ(p.Dialogo("127.0.0.61"), nullptr);
    EXPECT_EQ(p.Dialogo("127.0.0.62"), nullptr);
}

// A dialog may start before its terminal has keyed (a terminal answers the
// welcome frame by itself): its row then waits for the first Enter or
// Escape, and the dialog starts in the mode of the row it finds, if any.
TEST_F(Resilience, ADialogStartedBeforeItsTerminalKeyedAddsItsRowAtItsFirstEnterOrEscape) {
    Sql("insert into microterminal (ip, entrega, liberaentrega, somentealerta) values ('127.0.0.73', true, "
        "false, false)");
    Programa p;
    app_detail::Saida descartada; // the dialogs' screens go nowhere here
    app_detail::CapturaSaida captura(descartada);
    struct Caso {
        const char* ip;
        const char* tecla;
        bool temLinha; // a row exists before
    };
    for (const Caso& c : {Caso{"127.0.0.71", "\r", false}, Caso{"127.0.0.72", "\x1b", false},
                          Caso{"127.0.0.73", "\r", true}}) {
        SCOPED_TRACE(c.ip);
        const std::string linhas =
            "select count(*) from microterminal where ip = '" + std::string(c.ip) + "'";
        TTErminal t(c.ip, false);
        t.Inicia(false);
        EXPECT_EQ(t.Registrado(), c.temLinha);
        EXPECT_EQ(t.Entrega(), c.temLinha);
        EXPECT_FALSE(t.Falha());
        t.AvaliarResposta("12");
        EXPECT_EQ(Sql(linhas), c.temLinha ? "1" : "0");
        t.AvaliarResposta(c.tecla);
        EXPECT_TRUE(t.Registrado());
        EXPECT_EQ(Sql(linhas), "1");
        t.AvaliarResposta("\r");
        EXPECT_EQ(Sql(linhas), "1");
    }
}

// The program hears of a terminal once it answers the welcome (it was told
// of every client at its connect): its dialog starts then and draws the
// first screen once, not a second time as a terminal coming back.
TEST_F(Resilience, ATerminalsFirstScreenIsDrawnOnceItAnswersTheWelcome) {
    Programa p;
    const std::string ip = "127.0.0.76";
    Terminal t(p, ip);
    t.Conecta();
    EXPECT_EQ(t.TelaAtual(), kMesa);
    p.Pump(100);
    EXPECT_EQ(std::count(p.Log().begin(), p.Log().end(), "LimparDisplay( " + ip + " )"), 1);
}

TEST_F(Resilience, AClientThatOnlyAnswersTheWelcomeLeavesNoRowAndAKeyedOneGetsItsRow) {
    Programa p;
    const std::string linhas = "select count(*) from microterminal where ip = '127.0.0.75'";
    Terminal t(p, "127.0.0.75");
    t.Conecta();
    EXPECT_EQ(Sql(linhas), "0") << "a client that only answered the welcome";
    t.Desconecta();
    EXPECT_EQ(Sql(linhas), "0");

    Terminal keyed(p, "127.0.0.75");
    keyed.Conecta();
    keyed.Digita("1");
    EXPECT_EQ(Sql(linhas), "0") << "the row comes with the first Enter or Escape";
    keyed.Enter();
    EXPECT_EQ(Sql(linhas), "1");
}

TEST_F(Resilience, ReactivationStartsEveryDialogAgain) {
    Programa p;
    {
        Terminal t(p, "127.0.0.52");
        t.Conecta();
        t.Envia("2");
        p.Principal().btnDesativarClick();
        EXPECT_FALSE(p.DM().RUDUMicroTerminal->Ativo());
        EXPECT_TRUE(p.Principal().btnAtivarEnabled());
        EXPECT_TRUE(p.Espera([&] { return t.Sim().ClosedByPeer(); }));
    }
    p.Principal().btnAtivarClick();
    EXPECT_TRUE(p.Principal().btnDesativarEnabled());
    Terminal t(p, "127.0.0.52");
    t.Conecta();
    EXPECT_EQ(t.TelaAtual(), kMesa);
    t.Envia("123"); // a table name now, not a product
    EXPECT_EQ(t.TelaAtual(), kMesa);
    EXPECT_EQ(Sql("select count(*) from microterminal where ip = '127.0.0.52'"), "1");
}

TEST_F(Resilience, WithoutADatabaseTheServerRunsAndTerminalsSeeAnErrorScreen) {
    Programa::Opcoes semBanco;
    semBanco.conectaBanco = false;
    Programa p(semBanco);
    EXPECT_TRUE(p.DM().RUDUMicroTerminal->Ativo());
    EXPECT_TRUE(Registrado(p, "Não foi possivel conectar ao banco de dados!"));

    Terminal t(p, "127.0.0.53");
    t.Conecta();
    EXPECT_EQ(t.TelaAtual(), kFalha);
    t.Digita("1");
    t.Enter(); // tries again, still no database
    EXPECT_EQ(t.TelaAtual(), kFalha);
    p.Pump(200);
    EXPECT_FALSE(t.Sim().ClosedByPeer());
    EXPECT_TRUE(t.Sim().Connected());
}

TEST_F(Resilience, ADatabaseFailureInADialogShowsAnErrorAndKeepsTheTerminal) {
    Programa p;
    Terminal t(p, "127.0.0.54");
    t.Conecta();
    t.Envia("2");
    t.Envia("123");
    ASSERT_EQ(t.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));

    const auto& db = testsupport::TestDb();
    Sql("revoke insert on produtopedido from " + db.ScramUser);
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), kFalha);
    EXPECT_TRUE(Registrado(p, "Falha no terminal 127.0.0.54"));
    t.Digita("5"); // only Enter or Escape leave the error screen (the key is echoed)
    EXPECT_EQ(t.TelaAtual(), (Tela{kFalha.l1, kFalha.l2 + "5"}));
    p.Pump(200);
    EXPECT_FALSE(t.Sim().ClosedByPeer());

    Sql("grant insert on produtopedido to " + db.ScramUser);
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), kMesa);
    t.Envia("2");
    t.Envia("123");
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    EXPECT_EQ(Sql("select codprodutopedido, codproduto from produtopedido"), "1|123");
    EXPECT_EQ(Sql("select valortotalproduto from pedido"), "4");
}

TEST_F(Resilience, BadInputNeverDropsTheTerminalNorWritesAWrongRow) {
    Programa p;
    Terminal t(p, "127.0.0.55");
    t.Conecta();

    // At the table prompt: control bytes, bytes the code page leaves
    // undefined, text far longer than any name.
    t.EnviaBruto(std::string("\x01\x07", 2) + "\x81\x8d\x90");
    t.Envia(std::string(300, '9'));
    EXPECT_EQ(t.TelaAtual(), kMesa);
    t.EnviaBruto(std::string("1\0"
                             "0",
                             3)); // a NUL among digits is dropped
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 10 Item: ", ""}));
    t.Escape();

    // At the item prompt: codes that are no numbers or too big for one.
    const std::vector<std::string> codigos = {"12a",     "99999999999999999999", "3*", "*", "/", "0*123", "-",
                                              "1.5/123", std::string(80, '7')};
    for (const std::string& codigo : codigos) {
        t.Envia("10");
        ASSERT_EQ(t.TelaAtual(), (Tela{"Mesa: 10 Item: ", ""})) << codigo;
        t.Envia(codigo);
        EXPECT_EQ(t.TelaAtual(), kMesa) << codigo;
    }
    // An amount of money for a product without price buys nothing.
    Sql("update produto set preco = 0 where codproduto = 2");
    t.Envia("10");
    t.Envia("10/2");
    EXPECT_EQ(t.TelaAtual(), kMesa);

    p.Pump(100);
    EXPECT_FALSE(t.Sim().ClosedByPeer());
    EXPECT_EQ(Sql("select count(*) from produtopedido"), "0");
    EXPECT_EQ(Sql("select count(*) from pedido"), "1"); // table 10's, opened on purpose
    EXPECT_EQ(Sql("select count(*) from mesa where status = 'ABERTA'"), "1");
}

TEST_F(Resilience, ATicketThatDoesNotPrintLeavesTheLineStored) {
    Sql("update configuracao2 set mtimprimirprodutopedido = true, mtimpressoraproduto = 'Cozinha'");
    std::vector<std::pair<int, std::string>> impressos;
    SetImprimeGuiaComanda([&](int sequencia, const std::string& impressora) {
        impressos.emplace_back(sequencia, impressora);
        throw std::runtime_error("impressora desligada");
    });
    Programa p;
    Terminal t(p, "127.0.0.56");
    t.Conecta();
    t.Envia("2");
    t.Envia("123");
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    ASSERT_EQ(impressos.size(), 1u);
    EXPECT_EQ(impressos[0].second, "Cozinha");
    EXPECT_EQ(Sql("select sequencia from produtopedido"), std::to_string(impressos[0].first));
    EXPECT_EQ(Sql("select valortotalproduto from pedido"), "4");
    EXPECT_TRUE(Registrado(p, "impressora desligada"));
    ASSERT_TRUE(p.Dialogo("127.0.0.56")->ProdutoPedido());
    EXPECT_TRUE(p.Dialogo("127.0.0.56")->ProdutoPedido()->ImpressaoFalhou());

    // With no ticket printer linked, storing a line only notes it.
    SetImprimeGuiaComanda(nullptr);
    t.Envia("1");
    t.Enter();
    EXPECT_EQ(Sql("select count(*) from produtopedido"), "2");
    EXPECT_TRUE(Registrado(p, "impressão de guias não disponível"));
}

TEST_F(Resilience, TwoTerminalsKeepTheirOwnDialogs) {
    Sql("update configuracao set informavendedormesa = true");
    Programa p;
    Terminal a(p, "127.0.0.57");
    Terminal b(p, "127.0.0.58");
    a.Conecta();
    b.Conecta();
    a.Envia("10");
    b.Envia("20");
    a.Envia("1");
    b.Envia("1"); // the same table: its open order is shared
    a.Envia("123");
    b.Envia("1");
    a.Enter();
    b.Enter();
    EXPECT_EQ(Sql("select codprodutopedido, codproduto, codvendedor from produtopedido order by 1"),
              "1|123|1\n2|1|2");
    EXPECT_EQ(Sql("select count(*) from pedido"), "1");
}

TEST_F(Resilience, ALineWhoseTotalsCannotBeUpdatedIsNotStored) {
    Programa p;
    Terminal t(p, "127.0.0.59");
    t.Conecta();
    t.Envia("2");
    t.Envia("123");
    const auto& db = testsupport::TestDb();
    Sql("revoke update on pedido from " + db.ScramUser);
    t.Enter();
    // The line and the totals go together: the waiter is told, and nothing
    // is left with a total that does not match its lines.
    EXPECT_EQ(t.TelaAtual(), kFalha);
    EXPECT_EQ(Sql("select count(*) from produtopedido"), "0");
    EXPECT_EQ(Sql("select valortotalproduto from pedido"), "0");

    Sql("grant update on pedido to " + db.ScramUser);
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), kMesa);
    t.Envia("2");
    t.Envia("123");
    t.Enter();
    EXPECT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    EXPECT_EQ(Sql("select count(*) from produtopedido"), "1");
    EXPECT_EQ(Sql("select valortotalproduto from pedido"), "4");
}

// Links of a terminal's address that never speak (clients that connect and
// say nothing, links a flaky network left dead) do not keep the terminal
// out: with the address full of them (eight links) and the terminal's own
// link left open and silent by a power cut, or ended with a FIN, the
// terminal back within the answer time-out of their connect is served on
// its new link, within the answer time-out plus its start, at the item
// prompt it left. It used to be refused at its connect, for good.
TEST_F(Resilience, SilentLinksFillingATerminalsAddressDoNotKeepItOut) {
    struct Caso {
        const char* oque;
        bool fin;
        const char* ip;
    };
    const Tela item{"Mesa: 2 Item: ", ""};
    Programa p;
    for (const Caso& c : {Caso{"old link silent, seven silent clients", false, "127.0.0.91"},
                          Caso{"old link closed, eight silent clients", true, "127.0.0.92"}}) {
        SCOPED_TRACE(c.oque);
        const std::string ip = c.ip;
        Terminal garcom(p, ip);
        garcom.Conecta();
        garcom.Envia("2");
        ASSERT_EQ(garcom.TelaAtual(), item);
        if (c.fin) garcom.Desconecta();
        termsim::Options o;
        o.port = p.Porta();
        o.localAddress = ip;
        o.answerCommands = false;
        std::vector<std::unique_ptr<termsim::TerminalSimulator>> calados;
        for (int i = 0; i < 8 - (c.fin ? 0 : 1); ++i) {
            calados.push_back(std::make_unique<termsim::TerminalSimulator>(o));
            ASSERT_TRUE(calados.back()->Connect(2000));
        }
        const auto conectou = [&] {
            return std::count_if(p.Log().begin(), p.Log().end(), [&](const std::string& l) {
                return l.find("Terminal: " + ip + " - Conectou") != std::string::npos;
            });
        };
        ASSERT_TRUE(p.Espera([&] { return conectou() == static_cast<long>(1 + calados.size()); }));
        if (!c.fin) garcom.Sim().SetSilent(true);
        const auto inicio = std::chrono::steady_clock::now();
        Terminal volta(p, ip);
        ASSERT_TRUE(volta.Sim().Connect(2000));
        ASSERT_TRUE(p.Espera([&] {
            return volta.Sim().ClosedByPeer() || apptest::Linha0(volta.Sim()) == "Mesa: 2 Item:";
        })) << apptest::Linha0(volta.Sim());
        EXPECT_FALSE(volta.Sim().ClosedByPeer());
        // The answer time-out (3 s) of the old link's check, and the start.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(3000 + 2000));
        volta.Envia("123");
        EXPECT_EQ(volta.TelaAtual(), (Tela{"Agua Mineral 500ml", "Q: 1 R$ 4,00"}));
        // The silent clients are closed within the answer time-out.
        EXPECT_TRUE(p.Espera([&] {
            return std::all_of(calados.begin(), calados.end(),
                               [](const auto& s) { return s->ClosedByPeer(); });
        }));
    }
}

// The FIN racing the terminal's last key: a client of its address answers
// the welcome, the terminal keys "1" at the table prompt 30-150 ms later and
// its link ends with a FIN 10-90 ms after the key, its new link connecting
// at once. The key came before the FIN, after the client spoke: the client
// is refused, and the terminal is served on its new link with the key in
// its dialog. The client used to be drawn the table prompt and the
// terminal's new link closed, the key dropped, every round.
TEST_F(Resilience, ATerminalsKeyRightBeforeItsFinKeepsTheAddressFromAClientThatSpokeBefore) {
    Programa p;
    // The receive wait of the program's own settings: the key is still
    // settling when the FIN comes.
    p.DM().RUDUMicroTerminal->SetWaitInterval(100);
    struct Rodada {
        int teclaMs, finMs;
    };
    int n = 0;
    for (const Rodada r :
         {Rodada{30, 10}, Rodada{60, 40}, Rodada{90, 90}, Rodada{150, 10}, Rodada{120, 60}}) {
        const std::string ip = "127.0.0." + std::to_string(101 + n++);
        SCOPED_TRACE(ip + ": key " + std::to_string(r.teclaMs) + " ms after the client, FIN " +
                     std::to_string(r.finMs) + " ms after the key");
        Terminal garcom(p, ip);
        garcom.Conecta();
        ASSERT_EQ(garcom.TelaAtual(), kMesa);
        termsim::Options o;
        o.port = p.Porta();
        o.localAddress = ip;
        termsim::TerminalSimulator cliente(o);
        ASSERT_TRUE(cliente.Connect(2000));
        ASSERT_TRUE(p.Espera([&] { return cliente.WelcomeCount() == 1; }));
        p.Pump(r.teclaMs);
        garcom.Sim().SendKeys("1");
        p.Pump(r.finMs);
        garcom.Sim().Disconnect();
        Terminal volta(p, ip);
        ASSERT_TRUE(volta.Sim().Connect(2000));
        ASSERT_TRUE(p.Espera([&] { return volta.Sim().ClosedByPeer() || volta.Sim().Line(1) == "1"; }, 15000))
            << apptest::Linha0(volta.Sim()) << " / " << volta.Sim().Line(1);
        EXPECT_FALSE(volta.Sim().ClosedByPeer());
        EXPECT_EQ(apptest::Linha0(volta.Sim()), "Mesa:");
        EXPECT_TRUE(p.Espera([&] { return cliente.ClosedByPeer(); }));
        EXPECT_EQ(apptest::Linha0(cliente), "");
        volta.Enter();
        EXPECT_EQ(volta.TelaAtual(), (Tela{"Mesa: 1 Item: ", ""}));
    }
}
