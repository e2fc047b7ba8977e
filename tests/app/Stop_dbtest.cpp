// The terminal server stopped while terminals key: what a step stored
// reaches its terminal's display before the links close, and nothing is
// stored after the stop began.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/MicroTerminal.h"
#include "app/uPrincipal.h"
#include "support/AppFixture.h"
#include "support/RelayFixture.h"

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

// The database 20 ms away: a step spends long enough in it for the stop to
// find steps at every point of their work.
class StopWhileKeying : public apptest::PeloRelayFixture<> {
protected:
    void SetUp() override {
        FRelay.SetDelay(20);
        PeloRelayFixture::SetUp();
    }
};

} // namespace

// Twenty terminals key lines when the server is stopped, as a service
// manager's stop does it. A line stored has had its confirmation screen
// delivered (its waiter would key it again otherwise, and it would be
// stored twice), and a line whose confirmation did not come is not stored.
TEST_F(StopWhileKeying, EveryLineStoredHasItsConfirmationDelivered) {
    for (int rodada = 0; rodada < 3; ++rodada) {
        SCOPED_TRACE(rodada);
        apptest::RecarregaDadosDemo();
        Programa p(PeloRelay());
        std::vector<std::unique_ptr<Garcom>> g;
        for (int i = 0; i < 20; ++i)
            g.push_back(std::make_unique<Garcom>(p.Porta(), "127.0.12." + std::to_string(10 + i)));
        std::atomic<bool> parar{false};
        std::atomic<int> fim{0};
        std::vector<std::thread> threads;
        for (auto& garcom : g)
            threads.emplace_back([&garcom, &parar, &fim] {
                garcom->Mesa(parar);
                ++fim;
            });
        // Keying well under way: lines stored, and more on their way.
        ASSERT_TRUE(p.Espera([&] { return Sql("select count(*) > 20 from produtopedido") == "t"; }, 60000));
        p.Pump(100 * rodada);
        p.Principal().MicroTerminal->Desativar();
        parar = true;
        p.Espera([&] { return fim.load() == static_cast<int>(g.size()); }, 60000);
        for (auto& t : threads)
            t.join();
        int confirmadas = 0;
        for (const auto& garcom : g)
            confirmadas += garcom->confirmadas;
        EXPECT_EQ(Sql("select count(*) from produtopedido"), std::to_string(confirmadas));
    }
}
