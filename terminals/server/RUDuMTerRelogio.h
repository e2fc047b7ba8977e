// The clock and the timers the terminal component's links and addresses
// wait with: the steady clock and the process's timer thread, or a test's.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {
class CallSequence;
}

// One timer of a link or an address: armed for one wait, its tick runs
// once, on the main thread (its owner arms it again for the next wait).
// Arming again drops the wait under way; Parar and the destructor drop it
// too, and a tick already on its way then does nothing. Main thread only.
class TRUDuMTerTimer {
public:
    virtual ~TRUDuMTerTimer() = default;
    // The tick comes aMs (at least 1) from now.
    virtual void Armar(int aMs) = 0;
    virtual void Parar() = 0;
    // Makes the ticks calls of aSequencia (see platform::CallSequence),
    // brief or not; none: no order with other calls.
    virtual void SetSequencia(std::shared_ptr<platform::CallSequence> aSequencia, bool aBreve) = 0;
};

// What the component reads the time from and makes its timers with. The
// component keeps one for its life, set before any link connects; every
// wait of its links and addresses goes through it, so a test that sets its
// own (a clock it moves, timers it fires when their time comes) runs the
// very waits the program runs.
class TRUDuMTerRelogio {
public:
    virtual ~TRUDuMTerRelogio() = default;
    virtual std::chrono::steady_clock::time_point Agora() const = 0;
    virtual std::unique_ptr<TRUDuMTerTimer> NovoTimer(std::function<void()> aTick) = 0;

    // The steady clock, and timers of the process's timer thread
    // (TRUDuThreadTimer) whose ticks the main thread's dispatcher runs.
    static std::shared_ptr<TRUDuMTerRelogio> Sistema();
};
