// How often a dialog step waits for the database. Each round trip costs the
// link's delay, twice over a slow network, so the steps a waiter keys all
// day make only the round trips their work needs. Counted by the test's
// relay once the program's sessions have the statements of a first table
// behind them.
#include <gtest/gtest.h>

#include <functional>

#include "support/AppFixture.h"
#include "support/RelayFixture.h"

using apptest::Programa;
using apptest::Tela;
using apptest::Terminal;

namespace {

class RoundTrips : public apptest::PeloRelayFixture<> {
protected:
    // Round trips so far, once the link has been quiet a while: sessions
    // that log in ahead of need are not counted as a step's.
    long Quieto(Programa& p) {
        for (long visto = -1; FRelay.RoundTrips() != visto;) {
            visto = FRelay.RoundTrips();
            p.Pump(300);
        }
        return FRelay.RoundTrips();
    }
    long Conta(Programa& p, const std::function<void()>& passo) {
        const long antes = Quieto(p);
        passo();
        return Quieto(p) - antes;
    }
};

} // namespace

TEST_F(RoundTrips, TheStepsOfTableServiceMakeOnlyTheRoundTripsTheirWorkNeeds) {
    Programa p(PeloRelay());
    Terminal t(p, "127.0.0.81");
    t.Conecta();
    t.Envia("2");
    t.Envia("123");
    t.Enter();
    ASSERT_EQ(t.TelaAtual(), (Tela{"Mesa: 2 Item: ", ""}));
    t.Escape();
    ASSERT_EQ(t.TelaAtual(), (Tela{"Mesa: ", ""}));

    struct Passo {
        const char* nome;
        Terminal* quem;
        std::function<void()> tecla;
        Tela tela;
        long maximo;
    };
    Terminal novo(p, "127.0.0.82");
    const Passo passos[] = {
        // The table, then in one transaction: its lock, the order with the
        // table's status and pointer, the order read back.
        {"open a table", &t, [&] { t.Envia("3"); }, {"Mesa: 3 Item: ", ""}, 6},
        {"look a product up", &t, [&] { t.Envia("123"); }, {"Agua Mineral 500ml", "Q: 1 R$ 4,00"}, 1},
        // In one transaction: the order's lock, the line with the totals.
        {"add a line", &t, [&] { t.Enter(); }, {"Mesa: 3 Item: ", ""}, 4},
        // Its row read (a new terminal's is added at its first Enter); and
        // the main window's list of terminals read again.
        {"a new terminal's first screen", &novo, [&] { novo.Conecta(); }, {"Mesa: ", ""}, 2},
        // The row added, in one statement (its first use in the session),
        // and the main window's list read again to show it.
        {"a new terminal's first Enter", &novo, [&] { novo.Enter(); }, {"Mesa: ", ""}, 3},
    };
    for (const Passo& passo : passos) {
        SCOPED_TRACE(passo.nome);
        EXPECT_LE(Conta(p, passo.tecla), passo.maximo);
        EXPECT_EQ(passo.quem->TelaAtual(), passo.tela);
    }
    EXPECT_EQ(apptest::Sql("select count(*) from microterminal where ip = '127.0.0.82'"), "1");
}
