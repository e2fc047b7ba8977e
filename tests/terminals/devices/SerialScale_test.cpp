// A scale on a local serial port, end to end: the component opens the
// port, its model's driver asks and reads, and the simulated scale on the
// far side of a pty answers with the model's frames.
#include <gtest/gtest.h>

#include "simulator/PtyScale.h"
#include "terminals/devices/RUDuBAL.h"

using termsim::PtyScale;
using termsim::ScaleState;

namespace {

TEST(SerialScale, ReadingsOfEachStateThroughThePort) {
    struct Case {
        const char* model;
        TRUDuBALModelo modelo;
        ScaleState state;
        double kg;
        double expected;
    } cases[] = {
        {"toledo", balToledo, ScaleState::Weight, 0.5, 0.5},
        {"toledo", balToledo, ScaleState::Unstable, 0, -1},
        {"toledo", balToledo, ScaleState::Overload, 0, -10},
        {"toledo", balToledo, ScaleState::Silent, 0, -9},
        {"filizola", balFilizola, ScaleState::Weight, 2.345, 2.345},
        {"digitron", balDigitron, ScaleState::Weight, 12.34, 12.34},
        {"magellan", balMagellan, ScaleState::Weight, 1.25, 1.25},
    };
    for (const auto& c : cases) {
        PtyScale scale(c.model, c.state, c.kg);
        ASSERT_TRUE(scale.Ok());
        TRUDuBAL bal;
        bal.SetPorta(scale.Port());
        bal.SetModelo(c.modelo);
        bal.Device().SetTimeOutMilissegundos(300);
        double seen = 0;
        bal.OnLePeso = [&](double p, const std::string&) { seen = p; };
        EXPECT_DOUBLE_EQ(bal.LePeso(600), c.expected) << c.model << " " << static_cast<int>(c.state);
        EXPECT_DOUBLE_EQ(seen, c.expected);
        EXPECT_GE(scale.Requests(), 1);
        EXPECT_FALSE(bal.Ativo()); // opened for the reading only
        EXPECT_FALSE(bal.Device().Ativo());
    }
}

TEST(SerialScale, MonitoringFollowsTheActiveState) {
    TRUDuBAL bal;
    bal.SetPorta("NULL");
    bal.SetMonitorarBalanca(true);
    EXPECT_FALSE(bal.TimerAtivo());
    bal.Ativar();
    EXPECT_TRUE(bal.TimerAtivo());
    bal.SetIntervalo(0);
    EXPECT_FALSE(bal.TimerAtivo());
    bal.SetIntervalo(100);
    EXPECT_TRUE(bal.TimerAtivo());
    bal.Desativar();
    EXPECT_FALSE(bal.TimerAtivo());
    EXPECT_TRUE(bal.MonitorarBalanca());
}

} // namespace
