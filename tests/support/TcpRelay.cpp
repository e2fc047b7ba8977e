// The loopback TCP relay of the tests (see TcpRelay.h).
#include "support/TcpRelay.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string_view>

#include "platform/Socket.h"

namespace testsupport {

namespace {

std::string RandomLoopbackAddress() {
    std::random_device random;
    std::uniform_int_distribution<int> byte(1, 254);
    return "127." + std::to_string(byte(random)) + "." + std::to_string(byte(random)) + "." +
           std::to_string(byte(random));
}

platform::SocketAddress Address(const std::string& host, int port) {
    platform::SocketAddress address;
    if (platform::ResolveAddress(host, std::to_string(port), platform::AddressFamily::IPv4,
                                 platform::SocketType::Stream, false, true, address) != 0)
        throw std::runtime_error("relay: cannot resolve " + host);
    return address;
}

// A reset instead of an orderly close: the peer learns the link is gone at
// its next read or write, as with a cut network.
void Cut(int s) {
    platform::SetLinger(s, true, 0);
    platform::CloseSocket(s);
}

} // namespace

TcpRelay::TcpRelay(int listenPort, std::string targetHost, int targetPort)
    : FHost(RandomLoopbackAddress()), FPort(listenPort), FTargetHost(std::move(targetHost)),
      FTargetPort(targetPort) {}

TcpRelay::~TcpRelay() {
    Stop();
}

void TcpRelay::Start() {
    if (Running()) return;
    FListener = platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Stream);
    if (FListener == platform::kInvalidSocket) throw std::runtime_error("relay: no socket");
    // Connections cut by the last Stop may still hold the address.
    platform::SetReuseAddress(FListener, true);
    if (platform::Bind(FListener, Address(FHost, FPort)) != 0 || platform::Listen(FListener, 16) != 0) {
        platform::CloseSocket(FListener);
        FListener = -1;
        throw std::runtime_error("relay: cannot listen on " + FHost + ":" + std::to_string(FPort));
    }
    FStopping = false;
    FRefusing = false;
    FThread = std::thread([this] { Run(); });
}

void TcpRelay::Stop() {
    if (!Running()) return;
    FStopping = true;
    FThread.join();
    CloseAll();
}

void TcpRelay::CloseAll() {
    platform::CloseSocket(FListener);
    FListener = -1;
    for (int held : FHeld)
        Cut(held);
    FHeld.clear();
    CutPairs();
}

void TcpRelay::CutPairs() {
    for (const auto& [client, server] : FPairs) {
        Cut(client);
        Cut(server);
    }
    FPairs.clear();
    FAwaitingAnswer.clear();
    FDelayed.clear();
}

int TcpRelay::SendDue() {
    const auto now = std::chrono::steady_clock::now();
    while (!FDelayed.empty() && FDelayed.front().due <= now) {
        const Delayed& d = FDelayed.front();
        // A failed send is the peer gone: the pair ends at its next read.
        for (size_t sent = 0; sent < d.bytes.size();) {
            const long w = platform::Send(d.to, d.bytes.data() + sent, d.bytes.size() - sent);
            if (w <= 0) break;
            sent += static_cast<size_t>(w);
        }
        FDelayed.pop_front();
    }
    if (FDelayed.empty()) return -1;
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(FDelayed.front().due - now).count() + 1;
    return static_cast<int>(wait);
}

void TcpRelay::DropHeldFor(int socket) {
    std::erase_if(FDelayed, [socket](const Delayed& d) { return d.to == socket; });
}

void TcpRelay::CutAnswerWith(const std::string& text, bool staysDown) {
    std::lock_guard<std::mutex> lock(FLock);
    FCutText = text;
    FCutStaysDown = staysDown;
    FCutThenSilent = false;
}

void TcpRelay::CutAnswerThenSilence(const std::string& text) {
    std::lock_guard<std::mutex> lock(FLock);
    FCutText = text;
    FCutStaysDown = false;
    FCutThenSilent = true;
}

void TcpRelay::CutRequestWith(const std::string& text, bool staysDown) {
    std::lock_guard<std::mutex> lock(FLock);
    FCutRequestText = text;
    FCutStaysDown = staysDown;
    FCutThenSilent = false;
}

void TcpRelay::Blackhole() {
    FSilent = true;
}

void TcpRelay::Resume() {
    // Read first: while silent the thread passes no count, so a pass
    // counted after this began with the silence over.
    const long before = FLoudPasses;
    FSilent = false;
    if (!Running() || std::this_thread::get_id() == FThread.get_id()) return;
    while (FLoudPasses == before && !FStopping)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TcpRelay::BlackholeAtRequestWith(const std::string& text) {
    std::lock_guard<std::mutex> lock(FLock);
    FSilenceText = text;
}

void TcpRelay::BlackholeAtAnswerWith(const std::string& text) {
    std::lock_guard<std::mutex> lock(FLock);
    FSilenceAnswerText = text;
}

void TcpRelay::Run() {
    while (!FStopping) {
        if (FSilent) {
            // Nothing is read, so nothing moves; connections that arrive are
            // taken off the backlog and kept unanswered.
            std::vector<bool> ready;
            if (platform::WaitAnyReadable({FListener}, 20, ready) > 0 && ready[0]) {
                const int client = platform::Accept(FListener, nullptr);
                if (client != platform::kInvalidSocket) FHeld.push_back(client);
            }
            continue;
        }
        for (int held : FHeld)
            Cut(held);
        FHeld.clear();
        ++FLoudPasses;
        std::vector<int> sockets{FListener};
        for (const auto& [client, server] : FPairs) {
            sockets.push_back(client);
            sockets.push_back(server);
        }
        const int due = SendDue();
        std::vector<bool> ready;
        if (platform::WaitAnyReadable(sockets, due < 0 ? 20 : std::min(due, 20), ready) <= 0) continue;
        for (size_t i = 0; i < FPairs.size();) {
            // Gone silent at bytes of a pair before: nothing more moves.
            if (FSilent) break;
            const auto [client, server] = FPairs[i];
            const bool open = (!ready[1 + 2 * i] || Forward(client, server, false)) &&
                              (!ready[2 + 2 * i] || Forward(server, client, true));
            if (open) {
                ++i;
                continue;
            }
            // One end closed, or a cut: the other end learns it at once.
            Cut(client);
            Cut(server);
            DropHeldFor(client);
            DropHeldFor(server);
            FAwaitingAnswer.erase(client);
            FPairs.erase(FPairs.begin() + static_cast<long>(i));
            ready.erase(ready.begin() + 1 + static_cast<long>(2 * i),
                        ready.begin() + 3 + static_cast<long>(2 * i));
        }
        // A cut that stays down is the whole network's: no link outlives it.
        if (FRefusing) CutPairs();
        // New connections only now: `ready` covers the pairs polled above.
        // One that came as the route went silent is held with the silence.
        if (ready[0] && !FSilent) Accept();
    }
}

void TcpRelay::Accept() {
    const int client = platform::Accept(FListener, nullptr);
    if (client == platform::kInvalidSocket) return;
    if (FRefusing) {
        Cut(client);
        return;
    }
    const int server = platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Stream);
    if (server == platform::kInvalidSocket ||
        platform::ConnectWithTimeout(server, Address(FTargetHost, FTargetPort), 2000) != 0) {
        // The target is down: the client sees its connection refused.
        if (server != platform::kInvalidSocket) platform::CloseSocket(server);
        Cut(client);
        return;
    }
    FPairs.emplace_back(client, server);
    ++FAccepted;
}

bool TcpRelay::Forward(int from, int to, bool fromServer) {
    char buffer[16384];
    const long n = platform::Recv(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    bool& awaiting = FAwaitingAnswer[fromServer ? to : from];
    if (!fromServer && !awaiting) ++FRoundTrips;
    awaiting = !fromServer;
    {
        std::lock_guard<std::mutex> lock(FLock);
        const std::string_view bytes(buffer, static_cast<size_t>(n));
        std::string& silence = fromServer ? FSilenceAnswerText : FSilenceText;
        if (!silence.empty() && bytes.find(silence) != std::string_view::npos) {
            silence.clear();
            FSilent = true;
            return true;
        }
        std::string& cut = fromServer ? FCutText : FCutRequestText;
        if (!cut.empty() && bytes.find(cut) != std::string_view::npos) {
            cut.clear();
            if (FCutStaysDown) FRefusing = true;
            if (FCutThenSilent) FSilent = true;
            return false;
        }
    }
    if (FDelayMs > 0) {
        FDelayed.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(FDelayMs), to,
                            std::string(buffer, static_cast<size_t>(n))});
        return true;
    }
    for (long sent = 0; sent < n;) {
        const long w = platform::Send(to, buffer + sent, static_cast<size_t>(n - sent));
        if (w <= 0) return false;
        sent += w;
    }
    return true;
}

} // namespace testsupport
