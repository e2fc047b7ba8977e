// The program started as a process with its standard output and error on a
// pipe nobody reads: it serves, and a stop ends it within a bound.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "platform/ScopeExit.h"
#include "simulator/TerminalSimulator.h"
#include "support/CopiaDoPrograma.h"
#include "support/TestSupport.h"

using apptest::Le;

// A service whose output collector stopped reading: the pipe is full before
// the program starts. Every line the program (and the libraries under it)
// writes there would hold its thread for ever: at start, before it listens,
// and at the stop, which then never ended.
TEST(ProgramStop, ServesAndStopsWithinBoundsWhileItsOutputGoesToAFullPipe) {
    apptest::CopiaDoPrograma programa("[bd]\nhost=127.254.254.253\n[dadosbanco]\nlogin=g\nsenha=x\n");
    if (!programa.Existe()) GTEST_SKIP() << "the microterminal program is not built";

    // The FIFO is held open at both ends by the test, which never reads it.
    const std::string fifo = programa.pasta.File("saida");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int cano = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(cano, 0);
    platform::ScopeExit fecha([cano] { ::close(cano); });
    const std::string bloco(4096, 'x');
    while (::write(cano, bloco.data(), bloco.size()) > 0) {
    }
    while (::write(cano, "x", 1) > 0) {
    }

    // Every copy of the program takes one machine-wide name: wait for a
    // copy another test runs to end.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (int tentativa = 0;; ++tentativa) {
        if (!apptest::EsperaVez(limite))
            GTEST_SKIP() << "a microterminal program has been running on this machine for five minutes";
        programa.NovaPorta();
        programa.Inicia("saida");

        // It serves: a terminal gets its screen (the database is not there).
        termsim::Options o;
        o.port = programa.Porta();
        o.localAddress = "127.0.0.81";
        termsim::TerminalSimulator terminal(o);
        const bool conectou = testsupport::WaitUntil([&] { return terminal.Connect(200); }, 20000);
        if (!conectou && !programa.Fim().empty() && tentativa < 5) continue; // another copy, or port
        ASSERT_TRUE(conectou) << "the program never listened";
        ASSERT_TRUE(terminal.WaitForLine(0, "ERRO BANCO DE DADOS", 30000)) << terminal.Line(0);

        // A stop ends it within a few seconds, the pipe still full.
        const auto antes = std::chrono::steady_clock::now();
        programa.Sinal("TERM");
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !programa.Fim().empty(); }, 10000))
            << "the stop did not end the program";
        const double segundos =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - antes).count();
        EXPECT_LT(segundos, 5.0);
        EXPECT_EQ(programa.Fim(), "0\n");
        EXPECT_TRUE(testsupport::WaitUntil([&] { return terminal.ClosedByPeer(); }, 5000));
        EXPECT_NE(Le(programa.pasta.File("_VorlaneMicroTerminal.log")).find("sinal 15 recebido"),
                  std::string::npos);
        break;
    }
}
