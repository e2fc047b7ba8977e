// The program itself, started as a process: one instance at a time, and a
// terminal server that keeps serving when the database is not there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/uPrincipal.h"
#include "simulator/TerminalSimulator.h"
#include "support/CopiaDoPrograma.h"
#include "support/TestSupport.h"

namespace {

using apptest::CopiaDoPrograma;
using apptest::Le;

// The database is named at an address where no server listens.
constexpr const char* kSemBanco = "[bd]\nhost=127.254.254.253\n[dadosbanco]\nlogin=garcom\nsenha=x\n";

} // namespace

// Every copy of the program takes the same machine-wide name, so the cases
// run one after another in one test: two tests run side by side would each
// find the other's copy holding it.
TEST(Program, RunsOneInstanceAtATimeAndServesWithoutADatabase) {
    // The window run under X (another test) starts the program too, three
    // times over: whenever one of its copies holds the name, wait for it to
    // end and try again rather than skip.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    const auto esperaVez = [&] { return apptest::EsperaVez(limite); };
    const auto outraCopia = [](const std::string& log) {
        return Le(log).find(app_detail::kJaExecutando) != std::string::npos;
    };
    CopiaDoPrograma programa(kSemBanco);
    if (!programa.Existe()) GTEST_SKIP() << "the microterminal program is not built";

    // A server that cannot start ends the program with its reason.
    {
        CopiaDoPrograma semServidor(kSemBanco);
        std::ofstream(semServidor.pasta.File("MicroTerminal.ini")) << "[Terminal]\nModelo=mtrNenhum\n";
        int rc = 0;
        do {
            if (!esperaVez())
                GTEST_SKIP() << "a microterminal program has been running on this machine for five minutes";
            rc = semServidor.Executa("log");
        } while (outraCopia(semServidor.pasta.File("log")));
        EXPECT_NE(rc, 0);
        EXPECT_FALSE(Le(semServidor.pasta.File("log")).empty());
    }

    // Settings out of range are refused by name, before anything listens
    // and before the database is tried (its time-out would come first).
    for (const char* valor : {"Porta=99999", "Porta=abc", "Porta=$1F4", "Porta=0x1F4", "TimeOut=-5",
                              "EchoMode=mascarado", "IP=300.1.1.1", "IP=192.0.2.1"}) {
        SCOPED_TRACE(valor);
        CopiaDoPrograma invalido(kSemBanco);
        std::ofstream(invalido.pasta.File("MicroTerminal.ini")) << "[Terminal]\nModelo=mtrPMTG\n"
                                                                << valor << "\n";
        int rc = 0;
        do {
            if (!esperaVez())
                GTEST_SKIP() << "a microterminal program has been running on this machine for five minutes";
            rc = invalido.Executa("log");
        } while (outraCopia(invalido.pasta.File("log")));
        EXPECT_NE(rc, 0);
        EXPECT_NE(Le(invalido.pasta.File("log")).find(std::string("[Terminal] ") + valor), std::string::npos)
            << Le(invalido.pasta.File("log"));
        EXPECT_EQ(Le(invalido.pasta.File("log")).find("Não foi possivel conectar ao banco de dados!"),
                  std::string::npos)
            << Le(invalido.pasta.File("log"));
    }

    // Started again when another copy held the name or another test took
    // the port in the meantime.
    const std::string primeiro = programa.pasta.File("primeiro.log");
    testsupport::TempDir runtime;
    std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    const auto portaTomada = [&] { return Le(primeiro).find("Address already in use") != std::string::npos; };
    for (int tentativa = 0;; ++tentativa) {
        if (!esperaVez())
            GTEST_SKIP() << "a microterminal program has been running on this machine for five minutes";
        // Started with a runtime folder of its own; the second copy below
        // starts without one and must still find the lock.
        programa.Inicia("primeiro.log", "XDG_RUNTIME_DIR=" + runtime.Path());
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return Le(primeiro).find("servidor de terminais") != std::string::npos || outraCopia(primeiro) ||
                   portaTomada();
        })) << Le(primeiro);
        if (!outraCopia(primeiro) && !portaTomada()) break;
        ASSERT_LT(tentativa, 20) << Le(primeiro);
        programa.Para();
        programa.NovaPorta();
    }
    // Said by the start's database work, which runs beside the server.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            return Le(primeiro).find("Não foi possivel conectar ao banco de dados!") != std::string::npos;
        },
        30000))
        << Le(primeiro);

    // A second copy, in whatever environment, stops before it touches the
    // database or the port.
    for (const char* ambiente : {"", "env -u XDG_RUNTIME_DIR", "XDG_RUNTIME_DIR=/nowhere"}) {
        SCOPED_TRACE(ambiente);
        const int rc = programa.Executa("segundo.log", ambiente);
        const std::string log = Le(programa.pasta.File("segundo.log"));
        EXPECT_NE(rc, 0);
        EXPECT_NE(log.find(app_detail::kJaExecutando), std::string::npos) << log;
        EXPECT_EQ(log.find("Não foi possivel conectar ao banco de dados!"), std::string::npos) << log;
    }

    // The first one still serves: a terminal gets a screen, not a dropped line.
    termsim::Options o;
    o.port = programa.Porta();
    o.localAddress = "127.0.0.61";
    termsim::TerminalSimulator terminal(o);
    ASSERT_TRUE(terminal.Connect(2000));
    EXPECT_TRUE(terminal.WaitForLine(0, "ERRO BANCO DE DADOS", 30000)) << terminal.Line(0);
    EXPECT_FALSE(terminal.ClosedByPeer());

    // A service manager's stop ends it as its own exit does, within a few
    // seconds: the terminal is let go and the log written out.
    programa.Sinal("TERM");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !programa.Fim().empty(); }, 10000)) << Le(primeiro);
    EXPECT_EQ(programa.Fim(), "0\n") << Le(primeiro);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return terminal.ClosedByPeer(); }, 5000));
    EXPECT_NE(Le(programa.pasta.File("_VorlaneMicroTerminal.log")).find("sinal 15 recebido"),
              std::string::npos);
}
