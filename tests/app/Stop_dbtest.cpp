// The terminal server stopped while terminals key: what a step stored
// reaches its terminal's display before the links close, and nothing is
// stored after the stop began. Stopped from inside (the window's stop) and,
// with the program itself as a process, by each signal that asks it to.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/MicroTerminal.h"
#include "app/uPrincipal.h"
#include "support/AppFixture.h"
#include "support/CopiaDoPrograma.h"
#include "support/RelayFixture.h"
#include "support/TestDb.h"

using apptest::Linha0;
using apptest::Programa;
using apptest::Sql;

namespace {

// A waiter keying lines of product 123 on table 1 until the link closes,
// counting the lines whose confirmation screen came back.
struct Garcom {
    std::unique_ptr<termsim::TerminalSimulator> sim;
    int confirmadas = 0;

    Garcom(int porta, const std::string& ip) {
        termsim::Options o;
        o.port = porta;
        o.localAddress = ip;
        sim = std::make_unique<termsim::TerminalSimulator>(o);
    }
    // Keys and waits for a new screen whose first line is `esperada`;
    // false when it does not come (the link closed, or the time passed).
    bool Tecla(const std::string& teclas, const std::string& esperada) {
        const size_t antes = sim->CommandCount();
        if (!sim->SendKeys(teclas)) return false;
        for (int i = 0; i < 100 && !sim->ClosedByPeer(); ++i) {
            const bool visto = sim->WaitUntil(
                [&] {
                    const auto comandos = sim->Commands();
                    bool novaTela = false;
                    for (size_t k = antes; k < comandos.size(); ++k) {
                        const std::string& f = comandos[k];
                        const int code = f.size() < 2 ? -1
                                                      : static_cast<unsigned char>(f[0]) |
                                                            (static_cast<unsigned char>(f[1]) << 8);
                        novaTela = novaTela || code == 39 || code == 3;
                    }
                    return novaTela && Linha0(*sim) == esperada;
                },
                100);
            if (visto) return true;
        }
        return false;
    }
    void Mesa(const std::atomic<bool>& parar) {
        if (!sim->Connect(5000) || !sim->WaitForLine(0, "Mesa:", 20000)) return;
        sim->SendKeys("1");
        const std::string item = "Mesa: 1 Item:";
        if (!Tecla("\r", item)) return;
        while (!parar) {
            sim->SendKeys("123");
            if (!Tecla("\r", "Agua Mineral 500ml")) return;
            if (!Tecla("\r", item)) return;
            ++confirmadas;
        }
    }
};

// Waiters keying on threads of their own until they are told to stop.
// Their threads are joined on every way out of the test, a failed ASSERT
// included: told to stop, each ends at its next screen or when its link
// closes, while `espera` lets the program run (the one inside the test
// process serves only while its loop is pumped).
class Garcons {
public:
    using Espera = std::function<bool(const std::function<bool()>&, int)>;

    Garcons(int aPorta, const std::string& aRede, int aQuantos, Espera aEspera)
        : FEspera(std::move(aEspera)) {
        for (int i = 0; i < aQuantos; ++i)
            FGarcons.push_back(std::make_unique<Garcom>(aPorta, aRede + std::to_string(10 + i)));
        for (auto& garcom : FGarcons)
            FThreads.emplace_back([this, g = garcom.get()] {
                g->Mesa(FParar);
                ++FFim;
            });
    }
    ~Garcons() { Para(); }
    Garcons(const Garcons&) = delete;
    Garcons& operator=(const Garcons&) = delete;

    void Para() {
        FParar = true;
        FEspera([&] { return FFim.load() == static_cast<int>(FThreads.size()); }, 60000);
        for (std::thread& t : FThreads)
            if (t.joinable()) t.join();
    }
    // The confirmations seen, once stopped.
    int Confirmadas() const {
        int n = 0;
        for (const auto& garcom : FGarcons)
            n += garcom->confirmadas;
        return n;
    }

private:
    Espera FEspera;
    std::vector<std::unique_ptr<Garcom>> FGarcons;
    std::atomic<bool> FParar{false};
    std::atomic<int> FFim{0};
    std::vector<std::thread> FThreads;
};

// The database 20 ms away: a step spends long enough in it for the stop to
// find steps at every point of their work.
template <class Base = ::testing::Test> class PeloRelayLento : public apptest::PeloRelayFixture<Base> {
protected:
    void SetUp() override {
        this->FRelay.SetDelay(20);
        apptest::PeloRelayFixture<Base>::SetUp();
    }
};

class StopWhileKeying : public PeloRelayLento<> {};

bool LinhasEmAndamento() {
    return Sql("select count(*) > 20 from produtopedido") == "t";
}

} // namespace

// Twenty terminals key lines when the server is stopped, as the window's
// stop does it. A line stored has had its confirmation screen delivered
// (its waiter would key it again otherwise, and it would be stored twice),
// and a line whose confirmation did not come is not stored.
TEST_F(StopWhileKeying, EveryLineStoredHasItsConfirmationDelivered) {
    for (int rodada = 0; rodada < 3; ++rodada) {
        SCOPED_TRACE(rodada);
        apptest::RecarregaDadosDemo();
        Programa p(PeloRelay());
        Garcons garcons(p.Porta(), "127.0.12.", 20,
                        [&p](const std::function<bool()>& pronto, int ms) { return p.Espera(pronto, ms); });
        // Keying well under way: lines stored, and more on their way.
        ASSERT_TRUE(p.Espera(LinhasEmAndamento, 60000));
        p.Pump(100 * rodada);
        p.Principal().MicroTerminal->Desativar();
        garcons.Para();
        EXPECT_EQ(Sql("select count(*) from produtopedido"), std::to_string(garcons.Confirmadas()));
    }
}

namespace {

using apptest::Le;

// A copy of the program on the test database (through `hostBanco`), started
// and serving.
class CopiaServindo : public apptest::CopiaDoPrograma {
public:
    explicit CopiaServindo(const std::string& hostBanco) : CopiaDoPrograma(ArquivoIni(hostBanco)) {}
    // Starts the copy and waits until it serves. Every copy takes one
    // machine-wide name, and a test beside this one may take the port:
    // started again then. False when it never got to serve.
    bool Inicia() {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        for (int tentativa = 0; tentativa < 20; ++tentativa) {
            if (!apptest::EsperaVez(limite)) return false;
            NovaPorta("TimeOut=3000\n");
            CopiaDoPrograma::Inicia("saida.log");
            const auto serve = [&] { return Saida().find("servidor de terminais") != std::string::npos; };
            testsupport::WaitUntil([&] { return serve() || !Fim().empty(); }, 60000);
            if (serve()) return true;
        }
        return false;
    }
    std::string Saida() const { return Le(pasta.File("saida.log")); }
    std::string Log() const { return Le(pasta.File("_VorlaneMicroTerminal.log")); }

private:
    static std::string ArquivoIni(const std::string& hostBanco) {
        const auto& db = testsupport::TestDb();
        return "[bd]\nhost=" + hostBanco + "\nnome=" + db.Database + "\n[dadosbanco]\nlogin=" + db.ScramUser +
               "\nsenha=" + db.ScramPassword + "\n";
    }
};

struct SinalDeParada {
    const char* nome;
    int numero;
};

void PrintTo(const SinalDeParada& s, std::ostream* os) {
    *os << s.nome;
}

class ProgramStopWhileKeying : public PeloRelayLento<::testing::TestWithParam<SinalDeParada>> {};

} // namespace

// The same with the program itself, stopped by a signal: a service
// manager's stop, Ctrl+C, the close of the session that started it (or a
// rotation script) and Ctrl+\. Each ends it as its own exit does, never in
// the middle of the terminals' traffic: the lines stored are the lines
// confirmed, the program exits with 0, and its log ends with the stop.
TEST_P(ProgramStopWhileKeying, EveryLineStoredHasItsConfirmationDeliveredAndTheLogEndsWithTheStop) {
    CopiaServindo programa(FRelay.Host());
    if (!programa.Existe()) GTEST_SKIP() << "the microterminal program is not built";
    ASSERT_TRUE(programa.Inicia()) << programa.Saida();
    Garcons garcons(programa.Porta(), "127.0.13.", 20, [](const std::function<bool()>& pronto, int ms) {
        return testsupport::WaitUntil(pronto, ms);
    });
    ASSERT_TRUE(testsupport::WaitUntil(LinhasEmAndamento, 60000)) << programa.Saida();
    programa.Sinal(std::to_string(GetParam().numero));
    garcons.Para();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !programa.Fim().empty(); }, 20000))
        << "the signal did not end the program";
    EXPECT_EQ(programa.Fim(), "0\n") << programa.Saida();
    EXPECT_EQ(Sql("select count(*) from produtopedido"), std::to_string(garcons.Confirmadas()));

    // The log tells the stop from its start to its end, the terminals let
    // go between the two: it was not cut short in the middle of the traffic.
    const std::string log = programa.Log();
    const size_t inicio = log.find("sinal " + std::to_string(GetParam().numero) + " recebido, encerrando");
    ASSERT_NE(inicio, std::string::npos) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    std::istringstream depois(log.substr(inicio));
    std::string linha, ultima;
    std::set<std::string> soltos;
    while (std::getline(depois, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        const size_t ip = linha.find("Terminal: 127.0.13.");
        if (ip != std::string::npos && linha.find(" - Desconectou") != std::string::npos)
            soltos.insert(linha.substr(ip, linha.find(' ', ip + 10) - ip));
        if (!linha.empty()) ultima = linha;
    }
    EXPECT_EQ(soltos.size(), 20u) << log.substr(inicio);
    EXPECT_NE(ultima.find("MicroTerminal: encerrado"), std::string::npos) << log.substr(inicio);
}

INSTANTIATE_TEST_SUITE_P(Each, ProgramStopWhileKeying,
                         ::testing::Values(SinalDeParada{"SIGTERM", SIGTERM}, SinalDeParada{"SIGINT", SIGINT},
                                           SinalDeParada{"SIGHUP", SIGHUP},
                                           SinalDeParada{"SIGQUIT", SIGQUIT}),
                         [](const ::testing::TestParamInfo<SinalDeParada>& i) {
                             return std::string(i.param.nome);
                         });

namespace {

// The database away when the program starts (so the terminal list is never
// read), then back a second away in each direction.
class ProgramStopFarFromTheDatabase : public apptest::PeloRelayFixture<> {
protected:
    void SetUp() override {
        FRelay.SetDelay(1000);
        apptest::PeloRelayFixture<>::SetUp();
    }
};

} // namespace

// Terminals connect and key all the while, and the program is stopped at a
// different moment each round: the stop ends it within its bound (the
// second its terminals' screens are given, then the rest), never waiting
// for the database.
TEST_F(ProgramStopFarFromTheDatabase, AStopBySignalEndsTheProgramWithinTwoSeconds) {
    for (int rodada = 0; rodada < 3; ++rodada) {
        SCOPED_TRACE(rodada);
        CopiaServindo programa(FRelay.Host());
        if (!programa.Existe()) GTEST_SKIP() << "the microterminal program is not built";
        FRelay.Blackhole();
        ASSERT_TRUE(programa.Inicia()) << programa.Saida();
        FRelay.Resume();
        std::atomic<bool> parar{false};
        std::vector<std::thread> terminais;
        for (int i = 0; i < 8; ++i)
            terminais.emplace_back([&, i] {
                termsim::Options o;
                o.port = programa.Porta();
                o.localAddress = "127.0.14." + std::to_string(10 + i);
                termsim::TerminalSimulator sim(o);
                std::this_thread::sleep_for(std::chrono::milliseconds(300 * i));
                if (!sim.Connect(5000)) return;
                for (int k = 0; !parar && !sim.ClosedByPeer(); ++k) {
                    sim.SendKeys(k % 2 ? "\r" : "1");
                    std::this_thread::sleep_for(std::chrono::milliseconds(400));
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(2000 + 1300 * rodada));
        const auto inicio = std::chrono::steady_clock::now();
        programa.Sinal("TERM");
        const bool terminou = testsupport::WaitUntil([&] { return !programa.Fim().empty(); }, 60000);
        const double segundos =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        parar = true;
        for (std::thread& t : terminais)
            t.join();
        ASSERT_TRUE(terminou) << "the signal did not end the program";
        EXPECT_EQ(programa.Fim(), "0\n") << programa.Saida();
        EXPECT_LT(segundos, 2.0);
    }
}

// The stop comes while the start's own database work (its login, the
// settings, the terminals' marking, the terminal list: some ten round trips
// of two seconds each) is still under way: it ends the program within the
// same bound, the start's work cut as a step's would be.
TEST_F(ProgramStopFarFromTheDatabase, AStopDuringTheStartEndsTheProgramWithinTwoSeconds) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (int rodada = 0; rodada < 2; ++rodada) {
        SCOPED_TRACE(rodada);
        CopiaServindo programa(FRelay.Host());
        if (!programa.Existe()) GTEST_SKIP() << "the microterminal program is not built";
        const int conexoes = FRelay.Accepted();
        // Started again when another copy held the name.
        for (int tentativa = 0;; ++tentativa) {
            ASSERT_TRUE(apptest::EsperaVez(limite)) << "another copy of the program held the name";
            programa.NovaPorta("TimeOut=3000\n");
            static_cast<apptest::CopiaDoPrograma&>(programa).Inicia("saida.log");
            // Its start reaches the database (a loaded machine may take a
            // while to get there).
            testsupport::WaitUntil([&] { return FRelay.Accepted() > conexoes || !programa.Fim().empty(); },
                                   30000);
            if (programa.Fim().empty()) break;
            ASSERT_LT(tentativa, 20) << programa.Saida();
        }
        ASSERT_GT(FRelay.Accepted(), conexoes) << "the start never reached the database";
        // At two seconds a round trip, the start's work is still under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(500 + 1500 * rodada));
        const auto inicio = std::chrono::steady_clock::now();
        programa.Sinal("TERM");
        const bool terminou = testsupport::WaitUntil([&] { return !programa.Fim().empty(); }, 60000);
        const double segundos =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        ASSERT_TRUE(terminou) << "the signal did not end the program";
        EXPECT_EQ(programa.Fim(), "0\n") << programa.Saida();
        EXPECT_LT(segundos, 2.0) << programa.Saida();
    }
}
