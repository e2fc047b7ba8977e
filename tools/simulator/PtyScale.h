// A simulated scale on a local serial port: a pty whose far end answers
// each weight request with the selected model's reply frame.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "simulator/ScaleFrames.h"

namespace termsim {

// Opens the pty in the constructor and answers on a thread of its own
// until destroyed. Port() is the device path a serial port opens. Set and
// the counters may be used from any thread.
class PtyScale {
public:
    explicit PtyScale(std::string model = "toledo", ScaleState state = ScaleState::Weight, double kg = 1);
    ~PtyScale();
    PtyScale(const PtyScale&) = delete;
    PtyScale& operator=(const PtyScale&) = delete;

    bool Ok() const { return FMaster >= 0; }
    const std::string& Port() const { return FPort; }
    void Set(ScaleState state, double kg);
    int Requests() const { return FRequests.load(); }

private:
    void Loop();

    std::string FModel;
    int FMaster = -1;
    std::string FPort;
    std::mutex FLock;
    ScaleState FState;
    double FKg;
    std::atomic<int> FRequests{0};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace termsim
