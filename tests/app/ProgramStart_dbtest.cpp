// The program started as a process with a display while its database is
// away: the terminal server waits neither for the database nor for anyone
// to answer the box that says it is away, and the terminals work once the
// database is back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "simulator/TerminalSimulator.h"
#include "support/AppFixture.h"
#include "support/CopiaDoPrograma.h"
#include "support/RelayFixture.h"
#include "support/TestDb.h"

namespace {

using apptest::Le;

// A private X server: Xvfb picks a free display number itself and writes it
// once it accepts connections. Display() is empty when there is none to
// run (or no xdotool to look at its windows).
class ServidorX {
public:
    ServidorX() {
        if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0) return;
        std::system(("Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >" + FPasta.File("display") +
                     " 2>" + FPasta.File("log") + " & echo $! >" + FPasta.File("pid"))
                        .c_str());
        const auto numero = [&] {
            const std::string n = Le(FPasta.File("display"));
            return !n.empty() && n.back() == '\n' ? n.substr(0, n.size() - 1) : std::string();
        };
        if (testsupport::WaitUntil([&] { return !numero().empty(); }, 30000)) FDisplay = ":" + numero();
    }
    ~ServidorX() {
        // Only the server this test started, by its id.
        const std::string pid = Le(FPasta.File("pid"));
        if (!pid.empty()) std::system(("kill " + pid.substr(0, pid.find('\n')) + " 2>/dev/null").c_str());
    }
    ServidorX(const ServidorX&) = delete;
    ServidorX& operator=(const ServidorX&) = delete;

    const std::string& Display() const { return FDisplay; }
    // Whether a window titled exactly aTitulo is on screen.
    bool Mostra(const std::string& aTitulo) const {
        return std::system(("DISPLAY=" + FDisplay + " xdotool search --onlyvisible --name '^" + aTitulo +
                            "$' >/dev/null 2>&1")
                               .c_str()) == 0;
    }

private:
    testsupport::TempDir FPasta;
    std::string FDisplay;
};

// How the database is away when the program starts.
struct Ausencia {
    const char* nome;
    bool silenciosa; // true: it takes the link and never answers; false: it refuses it
};

void PrintTo(const Ausencia& a, std::ostream* os) {
    *os << a.nome;
}

class ProgramStartWithADisplay : public apptest::PeloRelayFixture<::testing::TestWithParam<Ausencia>> {};

// A terminal keys until its first line reads aTexto (each Enter on the
// error screen tries the database again).
bool ChegaA(termsim::TerminalSimulator& aTerminal, const std::string& aTexto, int aMs) {
    return testsupport::WaitUntil(
        [&] {
            if (apptest::Linha0(aTerminal) == aTexto) return true;
            aTerminal.SendKeys("\r");
            return aTerminal.WaitForLine(0, aTexto, 2000);
        },
        aMs);
}

} // namespace

// The box "Não foi possivel conectar ao banco de dados!" comes up and stays
// (nobody answers it): meanwhile the port listens and a terminal gets the
// error screen; once the database is back the same terminal opens a table.
TEST_P(ProgramStartWithADisplay, ServesTerminalsWhileTheDatabaseIsAwayAndItsMessageIsUp) {
    ServidorX x;
    if (x.Display().empty()) GTEST_SKIP() << "no X server (Xvfb) or xdotool on this machine";
    const auto& db = testsupport::TestDb();
    apptest::CopiaDoPrograma programa("[bd]\nhost=" + FRelay.Host() + "\nnome=" + db.Database +
                                      "\n[dadosbanco]\nlogin=" + db.ScramUser +
                                      "\nsenha=" + db.ScramPassword + "\n");
    if (!programa.Existe()) GTEST_SKIP() << "the microterminal program is not built";
    if (GetParam().silenciosa)
        FRelay.Blackhole();
    else
        FRelay.Stop();

    termsim::Options o;
    o.localAddress = "127.0.15.10";
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    std::unique_ptr<termsim::TerminalSimulator> terminal;
    for (int tentativa = 0;; ++tentativa) {
        if (!apptest::EsperaVez(limite))
            GTEST_SKIP() << "a microterminal program has been running on this machine for five minutes";
        programa.NovaPorta("TimeOut=3000\n");
        programa.Inicia("saida.log", "env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=" + x.Display());
        o.port = programa.Porta();
        terminal = std::make_unique<termsim::TerminalSimulator>(o);
        const bool conectou = testsupport::WaitUntil([&] { return terminal->Connect(200); }, 30000);
        // Another copy held the name, or another test took the port.
        if (!conectou && !programa.Fim().empty() && tentativa < 5) continue;
        ASSERT_TRUE(conectou) << "the terminal port never listened\n" << Le(programa.pasta.File("saida.log"));
        break;
    }
    ASSERT_NE(Le(programa.pasta.File("saida.log")).find("com janela"), std::string::npos)
        << Le(programa.pasta.File("saida.log"));

    ASSERT_TRUE(testsupport::WaitUntil([&] { return x.Mostra("microterminal"); }, 30000))
        << "no message box\n"
        << Le(programa.pasta.File("saida.log"));
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            return Le(programa.pasta.File("_VorlaneMicroTerminal.log"))
                       .find("Não foi possivel conectar ao banco de dados!") != std::string::npos;
        },
        10000));
    EXPECT_TRUE(terminal->WaitForLine(0, "ERRO BANCO DE DADOS", 30000)) << terminal->Line(0);
    EXPECT_TRUE(x.Mostra("microterminal")) << "the box went away by itself";

    // The database back: the terminal's next Enter starts its dialog.
    if (GetParam().silenciosa)
        FRelay.Resume();
    else
        FRelay.Start();
    ASSERT_TRUE(ChegaA(*terminal, "Mesa:", 60000)) << terminal->Line(0);
    terminal->SendKeys("1");
    ASSERT_TRUE(ChegaA(*terminal, "Mesa: 1 Item:", 30000)) << terminal->Line(0);

    programa.Sinal("TERM");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !programa.Fim().empty(); }, 20000))
        << "the stop did not end the program";
    EXPECT_EQ(programa.Fim(), "0\n") << Le(programa.pasta.File("saida.log"));
}

INSTANTIATE_TEST_SUITE_P(Away, ProgramStartWithADisplay,
                         ::testing::Values(Ausencia{"Refused", false}, Ausencia{"Silent", true}),
                         [](const ::testing::TestParamInfo<Ausencia>& i) {
                             return std::string(i.param.nome);
                         });
