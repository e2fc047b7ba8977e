// The order-taking program under a crowd of terminals: every simulated PMTG
// terminal keys products into a table of its own in a closed loop (each key
// waits for its whole answer), against the real program and a throwaway
// database. Reported per number of terminals: what the program adds on top
// of the protocol's own waits, at p50 and p99, for each kind of answer; lines
// confirmed against lines stored; the server's processor time (in all and
// per answer, of the main thread and of every server thread), threads and
// memory; and round trips to the database per dialog step. A second table
// repeats the run with the database 20 ms away in each direction.
//
// Each terminal count runs twice on loopback: with new terminals (no row in
// the terminal table, so every one registers itself as it connects) and
// with known ones (their rows are there, as for real terminals, which keep
// their addresses). For the burst of connects the table also gives the main
// thread's processor time and the round trips of one connect's handler (the
// dialog's creation and its first screen), and for the keys the processor
// time of the dialog's part of a key; the rest of a key's main-thread time
// is the component's (frames, timers, logging).
//
// Under each row, where the main thread's wall-clock time goes in the
// measured window: the share it is busy (the dialog's handlers, database
// waits included, plus its processor time outside them); the dialog's part
// of a key in wall-clock time; and per round trip to the database, how long
// the handler waits against what the relay sees between the statement's
// first byte and the answer's last (the database's time and the relay's
// own), and in how many pieces the program's bytes come; and the program's
// database sessions when the window opens and when it closes (logins in
// between run beside the steps measured).
//
// The protocol's own waits: a reply settles for the receive wait before it
// is handled, and the queue pump sends the next frame 10 ms after the last
// one was answered; every host frame is answered by the terminal. A key
// whose answer has F frames therefore waits F x (receive wait + 10 ms); the
// first screen after connecting waits 10 ms + (F - 1) x (receive wait + 10).
//
// The terminals connect and open their tables as one burst (a crowd back
// after a power cut), then each keys its first line at a moment of its own
// within one line's protocol waits, as waiters do: a line's waits are the
// same for every terminal, so a crowd that opened its tables together would
// otherwise key every line together for the whole run, each answer queued
// behind the others of its burst (with 200 terminals some 90 lines at once
// instead of some 16), and the figures would measure how closely the
// openings ended rather than a line.
//
// Usage: terminal_load_bench [seconds per run] [terminal counts...]
// (defaults: 15 s; 1 20 100 200, and those up to 100 behind the slow relay).
// Environment: BENCH_SHARED=1 has every terminal key the same table (one
// order shared by all: the lines stored must equal the lines confirmed, with
// no item number twice, one order for the table and totals equal to the
// lines); BENCH_ONLY=loopback or BENCH_ONLY=slow runs one of the tables;
// BENCH_LOCKSTEP=1 has every terminal key its first line as soon as its
// table is open (the crowd keys in step, see above; the output's "start:"
// line says which start ran);
// BENCH_TRACE=1 prints each message sent to the database with
// its round trip; BENCH_NOLOG=1 drops the component's log lines;
// BENCH_DIRECT=1 connects the program to the database without the relay on
// loopback (no round trips counted then); BENCH_PROBES=1 adds how late the
// main loop runs a queued call and a 10 ms timer, and each frame's gap to
// the one before (the first frame's is the key's handling, the later ones'
// the way of the terminal's answer back), how many other lines are being
// handled when a terminal keys its line, and a new terminal's way from its
// connect to its first screen in stages: its connect call; on to the
// program's connect step on the main thread (accepting, the link's worker
// starting, the wait for the main thread); on to the welcome frame (the
// queue pump); on to the answer that identifies it (the terminal's answer,
// its reading and the receive wait); on to the screen's first frame (the
// dialog's first step on a session, the pump); and the screen's other
// frames.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/support/AppFixture.h"
#include "app/uDMComanda.h"
#include "app/uPrincipal.h"
#include "platform/Dispatcher.h"
#include "support/TestDb.h"
#include "support/TestSupport.h"
#include "terminals/components/RUDuThreadTimer.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuSocket.h"
#include "terminals/sockets/blocksock.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReceiveWait = 100; // the component's own default
constexpr int kPump = 10;

int64_t NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// ------------------------------------------------------------ the database

// The cluster lives as long as this object; its settings reach the program
// through TESTDB_ENV, as they do for the database tests.
class Cluster {
public:
    Cluster() {
        if (std::getenv("TESTDB_ENV")) {
            FUp = true;
            return;
        }
        FScript = testsupport::SourceDir() + "/scripts/testdb";
        FDir = std::make_unique<testsupport::TempDir>();
        FUp = std::system((FScript + " start " + FDir->Path() + " >/dev/null").c_str()) == 0;
        if (FUp) setenv("TESTDB_ENV", FDir->File("env").c_str(), 1);
    }
    ~Cluster() {
        if (FDir && FUp) std::system((FScript + " stop " + FDir->Path() + " >/dev/null").c_str());
    }
    bool Up() const { return FUp; }

private:
    std::string FScript;
    std::unique_ptr<testsupport::TempDir> FDir;
    bool FUp = false;
};

// Stands between the program and the database: forwards every byte after
// `delayMs` and counts round trips, a round trip being each time the client
// speaks again after the server has answered (statements sent together in
// one go count once, as they cost one wait).
class Relay {
public:
    Relay(std::string targetHost, int targetPort, int delayMs)
        : FTargetHost(std::move(targetHost)), FTargetPort(targetPort), FDelayMs(delayMs) {
        std::random_device random;
        std::uniform_int_distribution<int> byte(1, 254);
        FHost = "127." + std::to_string(byte(random)) + "." + std::to_string(byte(random)) + "." +
                std::to_string(byte(random));
        FListener = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = Address(FHost, FTargetPort);
        if (bind(FListener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(FListener, 16) != 0) {
            std::fprintf(stderr, "relay: cannot listen on %s\n", FHost.c_str());
            std::exit(1);
        }
        FThread = std::thread([this] {
            pthread_setname_np(pthread_self(), "bench-relay");
            Run();
        });
    }
    ~Relay() {
        FStop = true;
        FThread.join();
        for (auto& c : FLinks) {
            close(c.client);
            close(c.server);
        }
        close(FListener);
    }
    const std::string& Host() const { return FHost; }
    long RoundTrips() const { return FTurns.load(); }
    // Time from a round trip's first byte from the program to the last byte
    // of the database's answer, as the relay sees it (the database's own
    // time plus the relay's), summed; and chunks the program sent.
    int64_t TurnMicros() const { return FTurnMicros.load(); }
    long ClientChunks() const { return FClientChunks.load(); }

private:
    struct Chunk {
        int64_t due;
        std::string bytes;
    };
    struct Link {
        int client, server;
        std::deque<Chunk> toServer, toClient;
        bool answered = true;
        int64_t mark = 0;
    };

    static sockaddr_in Address(const std::string& host, int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &a.sin_addr);
        return a;
    }

    static bool SendAll(int fd, const std::string& bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t w = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (w <= 0) return false;
            sent += static_cast<size_t>(w);
        }
        return true;
    }

    void Run() {
        while (!FStop) {
            std::vector<pollfd> fds{{FListener, POLLIN, 0}};
            for (auto& l : FLinks) {
                fds.push_back({l.client, POLLIN, 0});
                fds.push_back({l.server, POLLIN, 0});
            }
            int64_t next = NowMicros() + 20000;
            for (auto& l : FLinks) {
                if (!l.toServer.empty()) next = std::min(next, l.toServer.front().due);
                if (!l.toClient.empty()) next = std::min(next, l.toClient.front().due);
            }
            const int wait = static_cast<int>(std::max<int64_t>(0, (next - NowMicros() + 999) / 1000));
            poll(fds.data(), fds.size(), wait);
            std::vector<size_t> dead;
            for (size_t i = 0; i < FLinks.size(); ++i) {
                Link& l = FLinks[i];
                bool open = true;
                if (fds[1 + 2 * i].revents) open = Read(l.client, l.toServer, &l, true) && open;
                if (fds[2 + 2 * i].revents) open = Read(l.server, l.toClient, &l, false) && open;
                const int64_t now = NowMicros();
                while (open && !l.toServer.empty() && l.toServer.front().due <= now) {
                    open = SendAll(l.server, l.toServer.front().bytes);
                    l.toServer.pop_front();
                }
                while (open && !l.toClient.empty() && l.toClient.front().due <= now) {
                    open = SendAll(l.client, l.toClient.front().bytes);
                    l.toClient.pop_front();
                }
                if (!open) dead.push_back(i);
            }
            for (auto it = dead.rbegin(); it != dead.rend(); ++it) {
                close(FLinks[*it].client);
                close(FLinks[*it].server);
                FLinks.erase(FLinks.begin() + static_cast<long>(*it));
            }
            if (fds[0].revents & POLLIN) Accept();
        }
    }

    bool Read(int fd, std::deque<Chunk>& queue, Link* l, bool fromClient) {
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        const int64_t now = NowMicros();
        if (fromClient) {
            if (l->answered) {
                ++FTurns;
                l->mark = now;
            }
            ++FClientChunks;
            l->answered = false;
            if (FTrace) Trace(buffer, static_cast<size_t>(n));
        } else {
            if (l->mark) FTurnMicros += now - l->mark;
            l->mark = now;
            l->answered = true;
        }
        queue.push_back({now + FDelayMs * 1000LL, std::string(buffer, static_cast<size_t>(n))});
        return true;
    }

    // BENCH_TRACE=1: each message the program sends, with its round trip,
    // on standard error (assumes a chunk holds whole messages, as it does
    // on loopback).
    void Trace(const char* p, size_t n) {
        size_t i = 0;
        while (i + 5 <= n) {
            const char type = p[i];
            const uint32_t len = (uint32_t(uint8_t(p[i + 1])) << 24) | (uint32_t(uint8_t(p[i + 2])) << 16) |
                                 (uint32_t(uint8_t(p[i + 3])) << 8) | uint32_t(uint8_t(p[i + 4]));
            if (len < 4 || i + 1 + len > n) break;
            std::string text;
            if (type == 'Q') text = std::string(p + i + 5, len - 5);
            if (type == 'P') {
                const std::string body(p + i + 5, len - 4);
                const auto name = body.find('\0');
                text =
                    body.substr(0, name) + ": " + body.substr(name + 1, body.find('\0', name + 1) - name - 1);
            }
            std::fprintf(stderr, "rt %ld %c %s\n", FTurns.load(), type, text.c_str());
            i += 1 + len;
        }
    }

    void Accept() {
        const int client = accept(FListener, nullptr, nullptr);
        if (client < 0) return;
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Address(FTargetHost, FTargetPort);
        if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(server);
            close(client);
            return;
        }
        // Both legs send at once, as the program's own link does: with
        // Nagle's wait, a statement sent in two pieces held its second
        // piece until the server's delayed acknowledgement (40 ms), a stall
        // the program never has without the relay.
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        FLinks.push_back({client, server, {}, {}, true});
    }

    std::string FHost;
    std::string FTargetHost;
    int FTargetPort;
    int FDelayMs;
    int FListener = -1;
    std::vector<Link> FLinks;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<long> FTurns{0};
    std::atomic<int64_t> FTurnMicros{0};
    std::atomic<long> FClientChunks{0};
    const bool FTrace = std::getenv("BENCH_TRACE") != nullptr;
};

// ------------------------------------------------------------ the process

// Processor time (ms) per thread id, and the thread count, of the threads
// that are the program's: the benchmark's own threads (terminals, relay)
// carry names starting with "bench-", which the simulators' readers inherit.
struct ServerThreads {
    std::map<int, double> cpuMs;
    int count = 0;
};

ServerThreads SampleServerThreads() {
    ServerThreads s;
    const double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("bench-", 0) == 0) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        // Fields after the name: state is field 3; utime and stime are 14, 15.
        std::vector<std::string> f;
        size_t pos = close + 2;
        while (pos < line.size()) {
            const auto sp = line.find(' ', pos);
            f.push_back(line.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos));
            if (sp == std::string::npos) break;
            pos = sp + 1;
        }
        if (f.size() < 13) continue;
        s.cpuMs[std::stoi(e.path().filename().string())] = (std::stod(f[11]) + std::stod(f[12])) * tick;
        ++s.count;
    }
    return s;
}

long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        std::getline(in, key);
    }
    return 0;
}

double MainThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// ------------------------------------------------------------ the terminals

enum Kind { kConnect, kEcho, kOpen, kProduct, kAdd, kEscape, kReopen, kKinds };
const char* const kKindNames[kKinds] = {"connect",    "echo",   "open table",        "product",
                                        "add a line", "escape", "open another table"};

// Host frames in each kind of answer, learnt from one terminal on an idle
// program before the measured runs.
int gFrames[kKinds] = {};

// BENCH_PROBES=1: the main loop's lateness probes and each frame's gap
// (they add calls to the main loop and wake-ups of the terminals, so the
// plain figures are taken without them).
const bool gProbes = std::getenv("BENCH_PROBES") != nullptr;

// BENCH_SHARED=1: every terminal keys table 1001.
const bool gShared = std::getenv("BENCH_SHARED") != nullptr;

// BENCH_LOCKSTEP=1: no terminal waits before its first line.
const bool gLockstep = std::getenv("BENCH_LOCKSTEP") != nullptr;

// Answers received by every terminal so far: the keys the program handled.
std::atomic<long> gAnswers{0};

// BENCH_PROBES=1: the way of a new terminal from its connect to its first
// screen, stage by stage. The program's side (its connect step and the
// answer that identifies the terminal, on the main thread) is noted per
// address by the handlers the benchmark wraps; the terminal's side (its
// connect call and each frame) by the terminal.
enum Stage { kConnectCall, kToConnectStep, kToWelcome, kToIdentified, kToScreen, kScreenRest, kStages };
const char* const kStageNames[kStages] = {
    "connect call",  "to the connect step",         "to the welcome frame",
    "to identified", "to the screen's first frame", "the screen's other frames"};
struct ServerMarks {
    int64_t connectStep = 0, identified = 0;
};
std::mutex gMarksLock;
std::map<std::string, ServerMarks> gMarks;

struct Keyer {
    std::unique_ptr<termsim::TerminalSimulator> sim;
    std::string mesa, outraMesa;
    std::vector<double> excess[kKinds];
    std::vector<long> trips[kKinds];          // round trips per step (single terminal)
    std::vector<double> frameGaps[kKinds][6]; // excess of each frame's gap to the one before
    // BENCH_PROBES=1: each line's key and its answer's first frame (the
    // key's handling, its database step included).
    std::vector<std::pair<int64_t, int64_t>> lineHandling;
    // The first connect (BENCH_PROBES=1): its call and its return, and the
    // time of each frame of the first screen.
    int64_t connectCall = 0, connectDone = 0;
    std::vector<int64_t> firstScreen;
    std::string address;
    const Relay* relay = nullptr;
    bool countTrips = false;
    int confirmed = 0;
    std::string failure;
    bool looping = false;

    double Waits(Kind k, int frames) const {
        const double perFrame = kReceiveWait + kPump;
        return k == kConnect ? kPump + (frames - 1) * perFrame : frames * perFrame;
    }

    // Sends keys (or connects) and waits for the whole answer; records the
    // time from the keys to the answer's last frame, less the waits.
    bool Step(Kind k, const std::string& keys, bool calibrate) {
        const size_t before = sim->CommandCount();
        const long rtBefore = relay ? relay->RoundTrips() : 0;
        if (std::getenv("BENCH_TRACE")) std::fprintf(stderr, "-- %s\n", kKindNames[k]);
        const int64_t sent = NowMicros();
        if (k == kConnect ? !sim->Connect(10000) : !sim->SendKeys(keys)) {
            failure = std::string("cannot send for ") + kKindNames[k];
            return false;
        }
        if (k == kConnect && gProbes && connectCall == 0) {
            connectCall = sent;
            connectDone = NowMicros();
        }
        if (calibrate) {
            // Until 500 ms pass without a frame.
            size_t seen = before;
            for (;;) {
                sim->WaitUntil([&] { return sim->CommandCount() != seen; }, 500);
                if (sim->CommandCount() == seen) break;
                seen = sim->CommandCount();
            }
            gFrames[k] = static_cast<int>(seen - before);
        } else if (!gProbes) {
            if (!sim->WaitUntil([&] { return sim->CommandCount() >= before + size_t(gFrames[k]); }, 120000)) {
                failure = std::string("no answer for ") + kKindNames[k];
                return false;
            }
        } else {
            // Frame by frame: the first one's delay is the key's handling,
            // each later one's is the way of the terminal's answer back.
            int64_t last = sent;
            for (int f = 1; f <= gFrames[k]; ++f) {
                if (!sim->WaitUntil([&] { return sim->CommandCount() >= before + size_t(f); }, 120000)) {
                    failure = std::string("no answer for ") + kKindNames[k];
                    return false;
                }
                const int64_t at = sim->LastCommandMicros();
                if (k == kAdd && f == 1) lineHandling.emplace_back(sent, at);
                if (k == kConnect && firstScreen.size() < size_t(gFrames[k])) firstScreen.push_back(at);
                if (size_t(f) <= std::size(frameGaps[k]))
                    frameGaps[k][f - 1].push_back(double(at - last) / 1000.0 -
                                                  (k == kConnect && f == 1 ? kPump : kReceiveWait + kPump));
                last = at;
            }
        }
        const int frames = static_cast<int>(sim->CommandCount() - before);
        ++gAnswers;
        excess[k].push_back(double(sim->LastCommandMicros() - sent) / 1000.0 - Waits(k, frames));
        if (countTrips && relay) {
            // The answer's last frame may leave before the step's last
            // statement returns: count until the link has been quiet a while.
            long seen = -1;
            while (relay->RoundTrips() != seen) {
                seen = relay->RoundTrips();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            trips[k].push_back(seen - rtBefore);
        }
        return true;
    }

    bool Expect(const std::string& line0) {
        std::string got = sim->Line(0);
        while (!got.empty() && got.back() == ' ')
            got.pop_back();
        if (got == line0) return true;
        failure = "expected [" + line0 + "], saw [" + got + "]";
        return false;
    }

    void Run(const std::atomic<bool>& stop, bool calibrate) {
        const std::string prompt = "Mesa: " + mesa + " Item:";
        if (!Step(kConnect, "", calibrate) || !Expect("Mesa:")) return;
        for (char c : mesa)
            if (!Step(kEcho, std::string(1, c), calibrate)) return;
        if (!Step(kOpen, "\r", calibrate) || !Expect(prompt)) return;
        if (!calibrate && !gLockstep) {
            // Its first line at a moment of its own within one line's waits
            // (the same moment on every run).
            const double line = 3 * Waits(kEcho, gFrames[kEcho]) + Waits(kProduct, gFrames[kProduct]) +
                                Waits(kAdd, gFrames[kAdd]);
            std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(address)));
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(
                std::uniform_real_distribution<double>(0, line)(random)));
        }
        looping = true;
        do {
            for (char c : std::string("123"))
                if (!Step(kEcho, std::string(1, c), calibrate)) return;
            if (!Step(kProduct, "\r", calibrate) || !Expect("Agua Mineral 500ml")) return;
            if (!Step(kAdd, "\r", calibrate) || !Expect(prompt)) return;
            ++confirmed;
        } while (!stop && !calibrate);
        // Leaving the table and opening another one (once the connection
        // has seen the statements of a table, as a busy program has).
        if (!calibrate && !countTrips) return;
        if (!Step(kEscape, "\x1b", calibrate) || !Expect("Mesa:")) return;
        for (char c : outraMesa)
            if (!Step(kEcho, std::string(1, c), calibrate)) return;
        if (!Step(kReopen, "\r", calibrate) || !Expect("Mesa: " + outraMesa + " Item:")) return;
    }
};

struct Result {
    int terminals = 0;
    double p50[kKinds] = {}, p99[kKinds] = {};
    double trips[kKinds] = {};
    bool tripsKnown = false;
    int confirmed = 0, stored = 0, failed = 0;
    // Item numbers given twice in one order, orders of one table beyond the
    // first, orders whose total is not the sum of their lines.
    int duplicates = 0, extraOrders = 0, badTotals = 0;
    std::string firstFailure;
    double mainCpu = 0, serverCpu = 0;
    double mainMsPerKey = 0, serverMsPerKey = 0;
    int serverThreads = 0;
    double rssMb = 0;
    double seconds = 0;
    // The connect handler: main-thread ms (p50/p99) and round trips (p50).
    double connectMs50 = 0, connectMs99 = 0, connectTrips = 0;
    // The dialog's part of a key in the measured window: ms and round trips
    // per key.
    double dialogMsPerKey = 0, dialogTripsPerKey = 0;
    // Where the main thread's wall-clock time goes in the measured window:
    // busy (in the dialog's handlers, or running anything else), and per
    // round trip the handler's wait against the relay's view of it.
    double mainBusy = 0, dialogWallMsPerKey = 0, blockedMsPerTrip = 0, relayMsPerTrip = 0;
    // The program's database sessions (workers started) when the measured
    // window opens and when it closes: logins in between compete with the
    // steps measured.
    int sessionsAtStart = 0, sessionsAtEnd = 0;
    // BENCH_PROBES=1: other lines being handled (keyed, first frame not
    // out yet) when a terminal keys its line, p50/p99.
    double alongside50 = 0, alongside99 = 0;
    double chunksPerTrip = 0;
    // How late the main loop runs a call queued from another thread, and a
    // 10 ms connection-style timer's tick, ms p50/p99.
    double queueDelay50 = 0, queueDelay99 = 0, timerLate50 = 0, timerLate99 = 0;
    // Per frame of an answer (first, second, ...): the excess of its gap to
    // the one before, ms p50.
    double frameGap50[kKinds][6] = {};
    // A new terminal's way to its first screen, stage by stage: the excess
    // over the stage's own wait, ms p50/p99.
    double stage50[kStages] = {}, stage99[kStages] = {};
};

std::string Address(int i) {
    return "127.0." + std::to_string(20 + i / 250) + "." + std::to_string(1 + i % 250);
}

Result RunLoad(int terminals, int seconds, int delayMs, bool calibrate, bool known) {
    apptest::RecarregaDadosDemo();
    apptest::Sql("insert into mesa (codmesa, nome, status) select 1000 + g, (1000 + g)::text, 'LIVRE' "
                 "from generate_series(1, " +
                 std::to_string(terminals + 1) + ") g");
    if (known) // the rows Address(i) registers
        apptest::Sql(
            "insert into microterminal (ip) select '127.0.' || (20 + g / 250) || '.' || (1 + g % 250) "
            "from generate_series(0, " +
            std::to_string(terminals - 1) + ") g");
    const auto& db = testsupport::TestDb();
    Relay relay(db.Host, db.Port, delayMs);
    apptest::Programa::Opcoes o;
    // BENCH_DIRECT=1 on loopback: the program reaches the database without
    // the relay (round trips are then not counted).
    o.hostBanco = delayMs == 0 && std::getenv("BENCH_DIRECT") ? db.Host : relay.Host();
    apptest::Programa prog(o);
    // The fixture shortens the receive wait for the tests; the program
    // keeps the component's own.
    prog.DM().RUDUMicroTerminal->SetWaitInterval(kReceiveWait);
    // The fixture keeps the log lines in memory for the tests to read; the
    // program writes them to its log file, and that is part of its cost.
    prog.DM().RUDUMicroTerminal->OnGravarLog = nullptr;
    if (std::getenv("BENCH_NOLOG"))
        prog.DM().RUDUMicroTerminal->OnGravarLog = [](TObject*, const std::string&, bool& done) {
            done = true;
        };
    prog.Pump(200);
    // The program's start-up is over before the terminals come: the
    // sessions it opens with the terminal server have logged in once the
    // link to the database has been quiet a while.
    for (long seen = -1; relay.RoundTrips() != seen;) {
        seen = relay.RoundTrips();
        prog.Pump(300);
    }

    // The handlers run on the main thread, as does all the program's
    // database work: what the relay counts while one runs is its own.
    std::vector<double> connectMs, connectTrips;
    double dialogMs = 0, dialogWallMs = 0;
    long dialogKeys = 0, dialogTrips = 0;
    bool measuring = false;
    TRUDuMTer& mter = *prog.DM().RUDUMicroTerminal;
    const auto conecta = mter.OnConecta;
    const auto recebe = mter.OnRecebeDados;
    const auto conectaServidor = mter.TCPServer()->OnConecta;
    const auto identifica = mter.OnIdentifica;
    {
        std::lock_guard<std::mutex> g(gMarksLock);
        gMarks.clear();
    }
    if (gProbes) {
        mter.TCPServer()->OnConecta = [inner = conectaServidor](TTCPBlockSocket* s, std::string& enviar) {
            {
                std::lock_guard<std::mutex> g(gMarksLock);
                int64_t& at = gMarks[s->GetRemoteSinIP()].connectStep;
                if (at == 0) at = NowMicros();
            }
            inner(s, enviar);
        };
        mter.OnIdentifica = [inner = identifica](TObject* s, const std::string& ip) {
            {
                std::lock_guard<std::mutex> g(gMarksLock);
                int64_t& at = gMarks[ip].identified;
                if (at == 0) at = NowMicros();
            }
            if (inner) inner(s, ip);
        };
    }
    mter.OnConecta = [&, inner = conecta](TObject* s, const std::string& ip) {
        const double cpu = MainThreadCpuMs();
        const long trips = relay.RoundTrips();
        inner(s, ip);
        connectMs.push_back(MainThreadCpuMs() - cpu);
        connectTrips.push_back(double(relay.RoundTrips() - trips));
    };
    mter.OnRecebeDados = [&, inner = recebe](TObject* s, const std::string& ip, const std::string& r,
                                             TRUDuMTerEchoMode& m) {
        const double cpu = MainThreadCpuMs();
        const long trips = relay.RoundTrips();
        const int64_t wall = NowMicros();
        inner(s, ip, r, m);
        if (!measuring) return;
        dialogWallMs += double(NowMicros() - wall) / 1000.0;
        dialogMs += MainThreadCpuMs() - cpu;
        dialogTrips += relay.RoundTrips() - trips;
        ++dialogKeys;
    };

    // Probes of the main loop: a call queued every 2 ms from a thread of
    // its own, and a timer of 10 ms, each noting how late it ran.
    std::vector<double> queueDelays, timerLates;
    std::atomic<bool> probing{gProbes};
    std::thread probe([&] {
        pthread_setname_np(pthread_self(), "bench-probe");
        while (probing) {
            const int64_t queued = NowMicros();
            platform::Dispatcher::Instance().Queue([&, queued] {
                if (measuring) queueDelays.push_back(double(NowMicros() - queued) / 1000.0);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    TRUDuThreadTimer probeTimer;
    int64_t probeArmed = NowMicros();
    probeTimer.SetInterval(10);
    probeTimer.OnTimer = [&](TRUDuThreadTimer*) {
        if (measuring) timerLates.push_back(double(NowMicros() - probeArmed) / 1000.0 - 10.0);
        probeArmed = NowMicros();
    };
    probeTimer.SetEnabled(gProbes);

    const long rssBefore = RssKb();
    std::vector<Keyer> keyers(static_cast<size_t>(terminals));
    for (int i = 0; i < terminals; ++i) {
        termsim::Options so;
        so.port = prog.Porta();
        so.localAddress = Address(i);
        so.protocol = termsim::Protocol::PMTG;
        keyers[i].sim = std::make_unique<termsim::TerminalSimulator>(so);
        keyers[i].address = so.localAddress;
        keyers[i].mesa = std::to_string(gShared ? 1001 : 1001 + i);
        keyers[i].outraMesa = std::to_string(1001 + terminals);
        keyers[i].relay = &relay;
        keyers[i].countTrips = terminals == 1;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> done{0};
    // The terminals start together once all their threads are there: this
    // thread is the program's main thread, and while it was still starting
    // terminal threads the first connects already waited for it (a burst of
    // 200 waited up to 600 ms for the benchmark, not for the program).
    std::promise<void> start;
    std::shared_future<void> started = start.get_future().share();
    std::vector<std::thread> threads;
    for (auto& k : keyers)
        threads.emplace_back([&k, &stop, &done, calibrate, started] {
            pthread_setname_np(pthread_self(), "bench-terminal");
            started.wait();
            k.Run(stop, calibrate);
            ++done;
        });
    start.set_value();

    // The program runs on this thread. The measured window opens when every
    // terminal has its table open and has begun its lines (or has failed).
    auto looping = [&] {
        return std::all_of(keyers.begin(), keyers.end(),
                           [](const Keyer& k) { return k.looping || !k.failure.empty(); });
    };
    Result r;
    r.terminals = terminals;
    prog.Espera([&] { return looping() || done.load() == terminals; }, 180000);
    const ServerThreads before = SampleServerThreads();
    const double mainBefore = MainThreadCpuMs();
    const long answersBefore = gAnswers.load();
    const int64_t relayBefore = relay.TurnMicros();
    const long tripsBefore = relay.RoundTrips(), chunksBefore = relay.ClientChunks();
    const auto t0 = Clock::now();
    r.serverThreads = before.count;
    r.sessionsAtStart = prog.Principal().MicroTerminal->Sessoes();
    r.rssMb = double(RssKb() - rssBefore) / 1024.0;
    measuring = true;
    prog.Espera([&] { return done.load() == terminals; }, calibrate ? 60000 : seconds * 1000);
    const ServerThreads after = SampleServerThreads();
    r.sessionsAtEnd = prog.Principal().MicroTerminal->Sessoes();
    const double mainAfter = MainThreadCpuMs();
    const long answers = gAnswers.load() - answersBefore;
    measuring = false;
    probing = false;
    probe.join();
    probeTimer.SetEnabled(false);
    r.queueDelay50 = Percentile(queueDelays, 0.5);
    r.queueDelay99 = Percentile(queueDelays, 0.99);
    r.timerLate50 = Percentile(timerLates, 0.5);
    r.timerLate99 = Percentile(timerLates, 0.99);
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const long windowTrips = relay.RoundTrips() - tripsBefore;
    if (windowTrips > 0) {
        r.relayMsPerTrip = double(relay.TurnMicros() - relayBefore) / 1000.0 / double(windowTrips);
        r.chunksPerTrip = double(relay.ClientChunks() - chunksBefore) / double(windowTrips);
    }
    if (dialogTrips > 0) r.blockedMsPerTrip = (dialogWallMs - dialogMs) / double(dialogTrips);
    r.mainBusy = 100.0 * (dialogWallMs + (mainAfter - mainBefore - dialogMs)) / (r.seconds * 1000.0);
    stop = true;
    prog.Espera([&] { return done.load() == terminals; }, 180000);
    for (auto& t : threads)
        t.join();
    // Lines the program confirmed must all be stored; let the last ones land.
    prog.Pump(300);

    double serverMs = 0;
    for (const auto& [tid, ms] : after.cpuMs) {
        const auto it = before.cpuMs.find(tid);
        serverMs += ms - (it == before.cpuMs.end() ? 0 : it->second);
    }
    r.mainCpu = 100.0 * (mainAfter - mainBefore) / (r.seconds * 1000.0);
    r.serverCpu = 100.0 * serverMs / (r.seconds * 1000.0);
    if (answers > 0) {
        r.mainMsPerKey = (mainAfter - mainBefore) / double(answers);
        r.serverMsPerKey = serverMs / double(answers);
    }

    std::vector<double> all[kKinds];
    std::vector<double> trips[kKinds];
    std::vector<std::pair<int64_t, int64_t>> handling;
    for (auto& k : keyers) {
        for (int i = 0; i < kKinds; ++i) {
            all[i].insert(all[i].end(), k.excess[i].begin(), k.excess[i].end());
            for (long t : k.trips[i])
                trips[i].push_back(double(t));
        }
        r.confirmed += k.confirmed;
        handling.insert(handling.end(), k.lineHandling.begin(), k.lineHandling.end());
        if (!k.failure.empty()) {
            ++r.failed;
            if (r.firstFailure.empty()) r.firstFailure = k.mesa + ": " + k.failure;
        }
        k.sim->Disconnect();
    }
    for (int i = 0; i < kKinds; ++i)
        for (int f = 0; f < 6; ++f) {
            std::vector<double> g;
            for (auto& k : keyers)
                g.insert(g.end(), k.frameGaps[i][f].begin(), k.frameGaps[i][f].end());
            r.frameGap50[i][f] = Percentile(g, 0.50);
        }
    for (int i = 0; i < kKinds; ++i) {
        r.p50[i] = Percentile(all[i], 0.50);
        r.p99[i] = Percentile(all[i], 0.99);
        r.trips[i] = Percentile(trips[i], 0.50);
    }
    r.tripsKnown = terminals == 1;
    // The terminals key in a closed loop with the same waits, so their lines
    // may come in bunches: a line keyed while others are being handled
    // shares the sessions and the database with them.
    std::vector<double> alongside;
    std::sort(handling.begin(), handling.end());
    for (size_t i = 0; i < handling.size(); ++i) {
        int n = 0;
        for (size_t j = 0; j < i; ++j)
            if (handling[j].second > handling[i].first) ++n;
        alongside.push_back(n);
    }
    r.alongside50 = Percentile(alongside, 0.50);
    r.alongside99 = Percentile(alongside, 0.99);
    r.connectMs50 = Percentile(connectMs, 0.50);
    r.connectMs99 = Percentile(connectMs, 0.99);
    r.connectTrips = Percentile(connectTrips, 0.50);
    if (dialogKeys > 0) {
        r.dialogMsPerKey = dialogMs / double(dialogKeys);
        r.dialogTripsPerKey = double(dialogTrips) / double(dialogKeys);
        r.dialogWallMsPerKey = dialogWallMs / double(dialogKeys);
    }
    // The counters above go with this call; the program's own handlers
    // see its last events.
    mter.OnConecta = conecta;
    mter.OnRecebeDados = recebe;
    mter.TCPServer()->OnConecta = conectaServidor;
    mter.OnIdentifica = identifica;
    if (gProbes) {
        std::vector<double> stages[kStages];
        std::lock_guard<std::mutex> g(gMarksLock);
        for (const auto& k : keyers) {
            const auto m = gMarks.find(k.address);
            if (k.connectCall == 0 || k.firstScreen.size() < 2 || m == gMarks.end() ||
                m->second.connectStep == 0 || m->second.identified == 0)
                continue;
            const ServerMarks& sm = m->second;
            auto ms = [](int64_t from, int64_t to) { return double(to - from) / 1000.0; };
            stages[kConnectCall].push_back(ms(k.connectCall, k.connectDone));
            stages[kToConnectStep].push_back(ms(k.connectDone, sm.connectStep));
            stages[kToWelcome].push_back(ms(sm.connectStep, k.firstScreen[0]) - kPump);
            stages[kToIdentified].push_back(ms(k.firstScreen[0], sm.identified) - kReceiveWait);
            stages[kToScreen].push_back(ms(sm.identified, k.firstScreen[1]) - kPump);
            stages[kScreenRest].push_back(ms(k.firstScreen[1], k.firstScreen.back()) -
                                          double(k.firstScreen.size() - 2) * (kReceiveWait + kPump));
        }
        for (int i = 0; i < kStages; ++i) {
            r.stage50[i] = Percentile(stages[i], 0.50);
            r.stage99[i] = Percentile(stages[i], 0.99);
        }
    }
    prog.Pump(100);
    const std::string stored = apptest::Sql("select count(*) from produtopedido");
    r.stored = std::atoi(stored.c_str());
    r.duplicates = std::atoi(
        apptest::Sql("select count(*) - count(distinct (codpedido, codprodutopedido)) from produtopedido")
            .c_str());
    r.extraOrders = std::atoi(
        apptest::Sql("select coalesce(sum(n - 1), 0) from (select count(*) n from pedido group by codmesa) q")
            .c_str());
    r.badTotals = std::atoi(
        apptest::Sql("select count(*) from pedido p where valortotalproduto is distinct from coalesce("
                     "(select sum(valortotal) from produtopedido pp where pp.codpedido = "
                     "p.codpedido and situacao = 'Válido'), 0)")
            .c_str());
    return r;
}

void Header(const char* title) {
    std::printf("\n%s\n", title);
    std::printf("excess over the protocol's waits, ms, p50/p99; round trips to the database per step "
                "(one terminal, median)\n");
    std::printf("%5s | %13s | %13s | %13s | %13s | %13s | %11s | %7s | %6s | %13s | %5s | %8s | %6s | %s | "
                "%s | %s\n",
                "terms", "add a line", "product", "echo", "first screen", "open table", "lines conf/stored",
                "main CPU", "server CPU", "ms/key main/all", "thr", "thr/term", "RSS MB",
                "round trips add/open/open another/product/echo/connect/escape",
                "connect handler: main ms p50/p99, round trips",
                "dialog part of a key: main ms, round trips");
}

void Row(const Result& r) {
    auto pair = [](double a, double b) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%+.0f/%+.0f", a, b);
        return std::string(buf);
    };
    char trips[64] = "-";
    if (r.tripsKnown)
        std::snprintf(trips, sizeof trips, "%.0f/%.0f/%.0f/%.0f/%.0f/%.0f/%.0f", r.trips[kAdd],
                      r.trips[kOpen], r.trips[kReopen], r.trips[kProduct], r.trips[kEcho], r.trips[kConnect],
                      r.trips[kEscape]);
    char lines[32];
    std::snprintf(lines, sizeof lines, "%d/%d", r.confirmed, r.stored);
    std::printf("%5d | %13s | %13s | %13s | %13s | %13s | %17s | %7.1f%% | %9.1f%% | %6.3f/%6.3f | %5d | "
                "%8.1f | %6.1f | "
                "%s | %.3f/%.3f, %.0f | %.3f, %.2f\n",
                r.terminals, pair(r.p50[kAdd], r.p99[kAdd]).c_str(),
                pair(r.p50[kProduct], r.p99[kProduct]).c_str(), pair(r.p50[kEcho], r.p99[kEcho]).c_str(),
                pair(r.p50[kConnect], r.p99[kConnect]).c_str(), pair(r.p50[kOpen], r.p99[kOpen]).c_str(),
                lines, r.mainCpu, r.serverCpu, r.mainMsPerKey, r.serverMsPerKey, r.serverThreads,
                double(r.serverThreads) / r.terminals, r.rssMb, trips, r.connectMs50, r.connectMs99,
                r.connectTrips, r.dialogMsPerKey, r.dialogTripsPerKey);
    std::printf(
        "      main thread busy %.0f%% of the wall clock; dialog part of a key %.3f ms wall; per round "
        "trip: the handler waits %.3f ms, the relay sees %.3f ms (database and relay), the program's "
        "bytes come in %.2f pieces; database sessions %d when the window opens, %d when it closes\n",
        r.mainBusy, r.dialogWallMsPerKey, r.blockedMsPerTrip, r.relayMsPerTrip, r.chunksPerTrip,
        r.sessionsAtStart, r.sessionsAtEnd);
    if (gProbes) {
        std::printf("      main loop: a queued call runs %.1f/%.1f ms late, a 10 ms timer ticks %.1f/%.1f ms "
                    "late (p50/p99)\n",
                    r.queueDelay50, r.queueDelay99, r.timerLate50, r.timerLate99);
        std::printf("      lines being handled (keyed, first frame not out) when a terminal keys its line: "
                    "%.0f/%.0f (p50/p99)\n",
                    r.alongside50, r.alongside99);
        std::printf("      excess of each frame's gap to the one before, ms p50:");
        for (Kind k : {kAdd, kProduct, kConnect})
            std::printf(" %s %+.0f %+.0f %+.0f %+.0f %+.0f;", kKindNames[k], r.frameGap50[k][0],
                        r.frameGap50[k][1], r.frameGap50[k][2], r.frameGap50[k][3], r.frameGap50[k][4]);
        std::printf("\n");
        std::printf(
            "      a new terminal's way to its first screen, excess over each stage's wait, ms p50/p99:");
        for (int i = 0; i < kStages; ++i)
            std::printf(" %s %+.1f/%+.1f;", kStageNames[i], r.stage50[i], r.stage99[i]);
        std::printf("\n");
    }
    std::printf("      item numbers given twice %d, extra orders of a table %d, orders whose total is not "
                "their lines' %d\n",
                r.duplicates, r.extraOrders, r.badTotals);
    if (r.failed) std::printf("      %d terminal(s) failed; first: %s\n", r.failed, r.firstFailure.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    pthread_setname_np(pthread_self(), "terminal-load");
    int seconds = 15;
    std::vector<int> counts;
    if (argc > 1) seconds = std::max(1, std::atoi(argv[1]));
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1, 20, 100, 200};

    Cluster cluster;
    if (!cluster.Up()) {
        std::fprintf(stderr, "terminal_load_bench: cannot start the test database\n");
        return 1;
    }
    // One terminal on an idle program tells how many frames each answer has.
    RunLoad(1, 1, 0, true, false);
    std::printf("host frames per answer:");
    for (int i = 0; i < kKinds; ++i)
        std::printf(" %s %d;", kKindNames[i], gFrames[i]);
    std::printf(" receive wait %d ms, %d s per run\n", kReceiveWait, seconds);
    // Which start the figures are of: they differ, and a table without it
    // cannot be set beside another.
    std::printf(gLockstep
                    ? "start: in step (BENCH_LOCKSTEP=1): every terminal keys its first line as soon as "
                      "its table is open, and the crowd keys its lines together\n"
                    : "start: spread: each terminal keys its first line at a moment of its own within "
                      "one line's waits once the tables are open\n");

    const char* only = std::getenv("BENCH_ONLY");
    const bool loopback = !only || std::string(only) == "loopback";
    const bool slow = !only || std::string(only) == "slow";
    if (gShared) std::printf("every terminal keys the same table\n");
    if (loopback) {
        Header("database on loopback");
        for (int n : counts)
            Row(RunLoad(n, seconds, 0, false, false));
        Header("database on loopback, terminals known (their rows are there: they connected before)");
        for (int n : counts)
            Row(RunLoad(n, seconds, 0, false, true));
    }
    if (slow) {
        Header("database 20 ms away in each direction");
        for (int n : counts)
            if (n <= 100) Row(RunLoad(n, seconds, 20, false, false));
    }
    apptest::RecarregaDadosDemo();
    return 0;
}
