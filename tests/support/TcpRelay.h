// A TCP relay on loopback for tests that cut the network between a client
// and its server.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// Listens on a random address in 127.0.0.0/8 (drawn once, in the
// constructor, so clients can be told it before the relay runs) at a given
// port and forwards every connection it accepts to a target address, byte
// for byte.
//
// Life cycle: the constructor only chooses the address; Start binds it and
// starts the relay thread, Stop closes the listener and cuts every relayed
// connection (both ends see a reset, as when a cable is pulled and the
// peers find out), and Start serves on the same address again. The
// destructor stops. Start and Stop are called from the test's thread; the
// forwarding runs on the relay's own thread. Start throws
// std::runtime_error when it cannot listen.
class TcpRelay {
public:
    TcpRelay(int listenPort, std::string targetHost, int targetPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    void Start();
    void Stop();
    bool Running() const { return FThread.joinable(); }
    // The address clients connect to.
    const std::string& Host() const { return FHost; }
    // Connections relayed so far.
    int Accepted() const { return FAccepted; }
    // Round trips so far over all connections: each time a client speaks
    // again after its server answered (what a client sends in several
    // writes before an answer comes counts once, as it costs one wait).
    long RoundTrips() const { return FRoundTrips; }
    // Arms a cut that hits one answer: the next bytes the server sends that
    // contain `text` never reach the client; the connection is cut instead
    // (a link lost after the server did the work). With staysDown, the
    // network stays down from then: every other relayed connection is cut
    // with it and every new one is turned away, until Stop and Start.
    void CutAnswerWith(const std::string& text, bool staysDown = false);
    // A cut of one answer as CutAnswerWith, after which the route goes
    // silent (as Blackhole) instead of staying up: a link lost after the
    // server did the work, and a network that answers nothing for a while.
    void CutAnswerThenSilence(const std::string& text);
    // The same for what the client sends: the next bytes from a client that
    // contain `text` never reach the server; the connection is cut instead
    // (a link lost before the server saw the statement).
    void CutRequestWith(const std::string& text, bool staysDown = false);
    // Goes silent as a route that drops every packet: nothing more is moved
    // either way on any connection, and new connections are taken but never
    // answered, until Resume. The connections stay open meanwhile.
    void Blackhole();
    // Ends the silence, and returns once the relay's thread has seen it
    // (cut the connections held meanwhile): a connection made after it
    // returns is relayed, never taken for one that came in the silence.
    void Resume();
    // Goes silent (as Blackhole) at the next bytes from a client that
    // contain `text`; those bytes never reach the server. Silent() says
    // when it happened.
    void BlackholeAtRequestWith(const std::string& text);
    // The same at the next bytes from the server that contain `text`: the
    // server did the work, and its answer never reaches the client.
    void BlackholeAtAnswerWith(const std::string& text);
    bool Silent() const { return FSilent; }
    // Holds what it moves, either way, for `ms` milliseconds before passing
    // it on (a database that far away); 0, the default: passed on at once.
    // Set before Start.
    void SetDelay(int ms) { FDelayMs = ms; }

private:
    void Run();
    void Accept();
    // Moves what one end sent to the other; false when that end closed or
    // an armed cut hit.
    bool Forward(int from, int to, bool fromServer);
    void CloseAll();
    // Cuts every relayed connection (the listener stays).
    void CutPairs();
    // Passes on the held bytes whose time has come; the milliseconds until
    // the next are due (-1: none held).
    int SendDue();
    void DropHeldFor(int socket);

    std::string FHost;
    int FPort;
    std::string FTargetHost;
    int FTargetPort;
    int FListener = -1;
    std::vector<std::pair<int, int>> FPairs; // client end, server end
    std::mutex FLock;                        // guards the cut texts and what follows a cut
    std::string FCutText;                    // in an answer; empty: no cut armed
    std::string FCutRequestText;             // in a request; empty: no cut armed
    std::string FSilenceText;                // in a request; empty: none armed
    std::string FSilenceAnswerText;          // in an answer; empty: none armed
    bool FCutStaysDown = false;
    bool FCutThenSilent = false;
    std::atomic<bool> FSilent{false};
    std::vector<int> FHeld; // connections taken while silent; the relay thread's
    std::atomic<bool> FRefusing{false};
    std::thread FThread;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FAccepted{0};
    std::atomic<long> FRoundTrips{0};
    std::atomic<long> FLoudPasses{0};    // passes of the relay thread not silent
    std::map<int, bool> FAwaitingAnswer; // by client end; the relay thread's
    int FDelayMs = 0;
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        int to;
        std::string bytes;
    };
    std::deque<Delayed> FDelayed; // in the order received; the relay thread's
};

} // namespace testsupport
