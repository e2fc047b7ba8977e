// The program's clock and timers for the terminal component.
#include "terminals/server/RUDuMTerRelogio.h"

#include "terminals/components/RUDuThreadTimer.h"

namespace {

// One shot of a repeating thread timer: it is switched off before its tick
// runs, so a tick never comes twice for one wait.
class TimerDaThread : public TRUDuMTerTimer {
public:
    explicit TimerDaThread(std::function<void()> aTick) {
        FTimer.OnTimer = [this, tick = std::move(aTick)](TRUDuThreadTimer*) {
            FTimer.SetEnabled(false);
            tick();
        };
    }
    void Armar(int aMs) override {
        // Switching it off first restarts the wait from now, whatever the
        // interval was.
        FTimer.SetEnabled(false);
        FTimer.SetInterval(aMs < 1 ? 1 : aMs);
        FTimer.SetEnabled(true);
    }
    void Parar() override { FTimer.SetEnabled(false); }
    void SetSequencia(std::shared_ptr<platform::CallSequence> aSequencia, bool aBreve) override {
        FTimer.SetSequence(std::move(aSequencia), aBreve);
    }

private:
    TRUDuThreadTimer FTimer;
};

class RelogioDoSistema : public TRUDuMTerRelogio {
public:
    std::chrono::steady_clock::time_point Agora() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<TRUDuMTerTimer> NovoTimer(std::function<void()> aTick) override {
        return std::make_unique<TimerDaThread>(std::move(aTick));
    }
};

} // namespace

std::shared_ptr<TRUDuMTerRelogio> TRUDuMTerRelogio::Sistema() {
    static const auto relogio = std::make_shared<RelogioDoSistema>();
    return relogio;
}
