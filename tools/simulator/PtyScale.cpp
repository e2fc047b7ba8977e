// A simulated scale on a pty.
#include "simulator/PtyScale.h"

#include "platform/SerialPort.h"

namespace termsim {

PtyScale::PtyScale(std::string model, ScaleState state, double kg)
    : FModel(std::move(model)), FState(state), FKg(kg) {
    if (platform::OpenPtyPair(FMaster, FPort) != 0) return;
    FThread = std::thread([this] { Loop(); });
}

PtyScale::~PtyScale() {
    FStop.store(true);
    if (FThread.joinable()) FThread.join();
    platform::SerialClose(FMaster);
}

void PtyScale::Set(ScaleState state, double kg) {
    std::lock_guard<std::mutex> g(FLock);
    FState = state;
    FKg = kg;
}

void PtyScale::Loop() {
    while (!FStop.load()) {
        const std::string request = platform::ReadFor(FMaster, 50);
        if (request.empty()) continue;
        // Any request byte asks for a weight (ENQ, EOT, "P", "W", "{RW}", ...).
        ++FRequests;
        std::string reply;
        {
            std::lock_guard<std::mutex> g(FLock);
            reply = ScaleReplyFrame(FModel, FState, FKg);
        }
        if (!reply.empty()) platform::WriteAll(FMaster, reply);
    }
}

} // namespace termsim
