// A scripted TCP peer on 127.0.0.1 for socket tests.
#include "LoopbackPeer.h"

#include "platform/Socket.h"
#include "platform/Threads.h"

namespace testsupport {

using namespace platform;

// Plays one side of a TCP conversation from a script, on a thread of its own. The constructor
// binds port 0, reads back the port the system picked and listens before it returns, so a client
// may connect at once. Run takes one client, works through the steps and may then echo, while
// Received gives a copy of the bytes read so far. FLock guards that record, which the thread
// appends to.
LoopbackPeer::LoopbackPeer(std::vector<Step> steps, bool echo, bool closeAfterSteps)
    : FSteps(std::move(steps)), FEcho(echo), FCloseAfter(closeAfterSteps) {
    SocketAddress a;
    ResolveAddress("127.0.0.1", "0", AddressFamily::IPv4, SocketType::Stream, true, true, a);
    FListen = CreateSocket(AddressFamily::IPv4, SocketType::Stream);
    Bind(FListen, a);
    Listen(FListen, 4);
    SocketAddress local;
    LocalAddress(FListen, local);
    FPort = local.Port();
    FThread = std::thread([this] { Run(); });
}

LoopbackPeer::~LoopbackPeer() {
    // Run waits and accepts on FListen, so the thread has to end before the socket is closed.
    Join();
    CloseSocket(FListen);
}

void LoopbackPeer::Join() {
    if (FThread.joinable()) FThread.join();
}

std::string LoopbackPeer::Received() {
    std::lock_guard<std::mutex> g(FLock);
    return FReceived;
}

void LoopbackPeer::Run() {
    if (WaitReadable(FListen, 5000) != 1) return;
    int c = Accept(FListen, nullptr);
    if (c < 0) return;
    auto deadline = TickCount64() + 5000;
    std::string pending;
    auto readMore = [&]() -> bool {
        if (TickCount64() > deadline) return false;
        int w = WaitReadable(c, 100);
        if (w < 0) return false;
        // A quiet 100 ms still counts as alive; the callers loop until data, a close or the
        // deadline.
        if (w == 0) return true;
        char buf[4096];
        long n = Recv(c, buf, sizeof(buf));
        if (n <= 0) return false;
        pending.append(buf, n);
        std::lock_guard<std::mutex> g(FLock);
        FReceived.append(buf, n);
        return true;
    };
    bool alive = true;
    for (const auto& step : FSteps) {
        if (!step.until.empty()) {
            while (alive && pending.find(step.until) == std::string::npos)
                alive = readMore();
            // The text itself is consumed and what follows stays for the next step or the echo:
            // "OK" in "xOKyz" leaves "yz".
            auto p = pending.find(step.until);
            pending.erase(0, p == std::string::npos ? pending.size() : p + step.until.size());
        } else {
            while (alive && pending.size() < step.expect)
                alive = readMore();
            pending.erase(0, std::min(pending.size(), step.expect));
        }
        if (!alive) break;
        if (!step.reply.empty()) Send(c, step.reply.data(), step.reply.size());
    }
    if (FEcho) {
        if (!pending.empty()) Send(c, pending.data(), pending.size());
        pending.clear();
        while (alive && !FCloseAfter) {
            alive = readMore();
            if (!pending.empty()) {
                Send(c, pending.data(), pending.size());
                pending.clear();
            }
        }
    }
    CloseSocket(c);
}

} // namespace testsupport
