// A scripted TCP peer on 127.0.0.1 for socket tests: accepts one client,
// reads what each step expects, answers, and records everything it read.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LoopbackPeer {
public:
    struct Step {
        size_t expect;          // bytes to read before answering (0: none)
        std::string reply;      // bytes sent afterwards
        std::string until = {}; // instead of a count: read until this text
    };

    // Starts listening at once; the steps run when a client connects.
    // Afterwards the peer echoes what it receives (when echo) until the
    // client closes or 5 seconds pass.
    explicit LoopbackPeer(std::vector<Step> steps, bool echo = false, bool closeAfterSteps = false);
    ~LoopbackPeer();

    int Port() const { return FPort; }
    std::string Received();
    void Join();

private:
    void Run();
    std::vector<Step> FSteps;
    bool FEcho;
    bool FCloseAfter;
    int FListen = -1;
    int FPort = 0;
    std::mutex FLock;
    std::string FReceived;
    std::thread FThread;
};

} // namespace testsupport
