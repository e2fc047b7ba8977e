// The program itself, started as a process: one instance at a time, and a
// terminal server that keeps serving when the database is not there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/uPrincipal.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "simulator/TerminalSimulator.h"
#include "support/TestSupport.h"

namespace {

std::string Le(const std::string& arquivo) {
    std::ifstream in(arquivo);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A copy of the program in a folder of its own, with its two INI files: the
// database is named at an address where no server listens.
class CopiaDoPrograma {
public:
    CopiaDoPrograma() {
        const std::filesystem::path binario = platform::ExecutableDir() + "../microterminal";
        if (!std::filesystem::exists(binario)) return;
        std::filesystem::copy_file(binario, pasta.File("microterminal"));
        NovaPorta();
        std::ofstream(pasta.File("arquivo.ini"))
            << "[bd]\nhost=127.254.254.253\n[dadosbanco]\nlogin=garcom\nsenha=x\n";
        existe = true;
    }
    ~CopiaDoPrograma() { Para(); }
    // A port free now: tests running beside this one may take it before the
    // program listens on it.
    void NovaPorta() {
        porta = testsupport::FreeTcpPort();
        std::ofstream(pasta.File("MicroTerminal.ini"))
            << "[Terminal]\nModelo=mtrPMTG\nPorta=" << porta << "\n";
    }
    // Ends the copy started by Inicia (only that process, by its id) and
    // waits until it is gone, name and port with it.
    void Para() {
        if (std::filesystem::exists(pasta.File("pid")))
            std::system(("p=$(cat " + pasta.File("pid") +
                         "); kill $p 2>/dev/null; while kill -0 $p 2>/dev/null; do sleep 0.05; done")
                            .c_str());
        std::filesystem::remove(pasta.File("pid"));
    }
    // Starts the copy in the background; its exit status goes to "rc" when
    // it ends (written aside and renamed, so "rc" is never seen empty). `ambiente` goes in front of the
    // command (variables, env).
    void Inicia(const std::string& ambiente = "") {
        std::filesystem::remove(pasta.File("rc"));
        std::system(("cd " + pasta.Path() + " && (" + ambiente +
                     " ./microterminal > primeiro.log 2>&1 & echo $! > pid; wait $!; echo $? > rc.tmp; mv "
                     "rc.tmp rc) &")
                        .c_str());
        testsupport::WaitUntil([&] { return std::filesystem::exists(pasta.File("pid")); });
    }
    int Executa(const std::string& log, const std::string& ambiente = "") {
        return std::system(
            ("cd " + pasta.Path() + " && " + ambiente + " timeout 20 ./microterminal > " + log + " 2>&1")
                .c_str());
    }
    // Sends a signal to the copy started by Inicia.
    void Sinal(const char* nome) {
        std::system(("kill -" + std::string(nome) + " $(cat " + pasta.File("pid") + ")").c_str());
    }

    testsupport::TempDir pasta;
    int porta = 0;
    bool existe = false;
};

} // namespace

// Every copy of the program takes the same machine-wide name, so the cases
// run one after another in one test: two tests run side by side would each
// find the other's copy holding it.
TEST(Program, RunsOneInstanceAtATimeAndServesWithoutADatabase) {
    // The window run under X (another test) starts the program too, three
    // times over: whenever one of its copies holds the name, wait for it to
    // end and try again rather than skip.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    const auto esperaVez = [&] {
        while (!platform::InstanceLock::OfUser(app_detail::kNomeInstancia)->Held()) {
            if (std::chrono::steady_clock::now() > limite) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return true;
    };
    const auto outraCopia = [](const std::string& log) {
        return Le(log).find(app_detail::kJaExecutando) != std::string::npos;
    };
    CopiaDoPrograma programa;
    if (!programa.existe) GTEST_SKIP() << "the microterminal program is not built";

    // A server that cannot start ends the program with its reason.
    {
        CopiaDoPrograma semServidor;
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
        CopiaDoPrograma invalido;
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
        programa.Inicia("XDG_RUNTIME_DIR=" + runtime.Path());
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return Le(primeiro).find("servidor de terminais") != std::string::npos || outraCopia(primeiro) ||
                   portaTomada();
        })) << Le(primeiro);
        if (!outraCopia(primeiro) && !portaTomada()) break;
        ASSERT_LT(tentativa, 20) << Le(primeiro);
        programa.Para();
        programa.NovaPorta();
    }
    EXPECT_NE(Le(primeiro).find("Não foi possivel conectar ao banco de dados!"), std::string::npos);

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
    o.port = programa.porta;
    o.localAddress = "127.0.0.61";
    termsim::TerminalSimulator terminal(o);
    ASSERT_TRUE(terminal.Connect(2000));
    EXPECT_TRUE(terminal.WaitForLine(0, "ERRO BANCO DE DADOS", 30000)) << terminal.Line(0);
    EXPECT_FALSE(terminal.ClosedByPeer());

    // A service manager's stop ends it as its own exit does, within a few
    // seconds: the terminal is let go and the log written out.
    programa.Sinal("TERM");
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return std::filesystem::exists(programa.pasta.File("rc")); }, 10000))
        << Le(primeiro);
    EXPECT_EQ(Le(programa.pasta.File("rc")), "0\n") << Le(primeiro);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return terminal.ClosedByPeer(); }, 5000));
    EXPECT_NE(Le(programa.pasta.File("_VorlaneMicroTerminal.log")).find("sinal 15 recebido"),
              std::string::npos);
    std::filesystem::remove(programa.pasta.File("pid"));
}
