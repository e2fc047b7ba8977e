// Key-to-screen latency of the terminal server for 1, 50 and 200 simulated
// terminals on loopback, and what each connection costs in threads and memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/Dispatcher.h"
#include "simulator/TerminalSimulator.h"
#include "support/TestSupport.h"
#include "terminals/server/RUDuMTer.h"

namespace {

int64_t NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the entries of /proc/self/task, one per live thread of the whole process, so the
// simulators' threads are in the figure and Rig has to subtract them.
int Threads() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Reads the status file word by word until the VmRSS: label, whose next word is the size in kB;
// gives 0 when the label is not found.
long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        // Drops the rest of a line that is not wanted; key is only scratch space here and is
        // overwritten by the next read.
        std::getline(in, key);
    }
    return 0;
}

bool Pump(const std::function<bool()>& done, int ms) {
    return platform::Dispatcher::Instance().RunUntil(done, ms);
}

struct Rig {
    explicit Rig(int terminals) {
        mter.SetModelo(mtrPMTG);
        mter.SetIP("127.0.0.1");
        port = reserved.Number();
        mter.SetPort(std::to_string(port));
        mter.SetWaitInterval(0); // measure the server, not the settle wait
        // The application's answer to a key: a one-line screen.
        mter.OnRecebeDados = [this](TObject*, const std::string& ip, const std::string& r,
                                    TRUDuMTerEchoMode& e) {
            e = mdeNone;
            mter.PosicionarCursor(ip, 1, 1);
            mter.EnviarTexto(ip, r);
        };
        mter.Ativar();
        // Both baselines are taken after Ativar, so what the server starts once for itself is not
        // charged to the connections.
        threadsBefore = Threads();
        rssBefore = RssKb();
        for (int i = 0; i < terminals; ++i) {
            termsim::Options o;
            o.port = port;
            o.localAddress = "127.0.5." + std::to_string(i + 1);
            sims.push_back(std::make_unique<termsim::TerminalSimulator>(o));
            sims.back()->Connect(3000);
        }
        Pump([&] { return mter.Conexoes()->Count() == terminals; }, 30000);
        Pump(
            [&] {
                return std::all_of(sims.begin(), sims.end(), [](auto& s) { return s->WelcomeCount() == 1; });
            },
            30000);
        // One reader thread per simulated terminal is the simulator's, not the server's.
        threadsPerConnection = double(Threads() - threadsBefore - terminals) / terminals;
        // Resident memory is that of the whole process, so the simulators' own share is included,
        // unlike in the thread figure.
        kbPerConnection = double(RssKb() - rssBefore) / terminals;
    }
    ~Rig() {
        for (auto& s : sims)
            s->Disconnect();
        Pump([&] { return mter.Conexoes()->Count() == 0; }, 30000);
        mter.Desativar();
    }

    // Declared before mter so that it is destroyed after it: the reservation outlasts the server
    // using the port.
    testsupport::ReservedPort reserved;
    TRUDuMTer mter;
    int port = 0;
    std::vector<std::unique_ptr<termsim::TerminalSimulator>> sims;
    int threadsBefore = 0;
    long rssBefore = 0;
    double threadsPerConnection = 0;
    double kbPerConnection = 0;
};

void BM_KeyToScreen(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Rig rig(n);
    std::vector<double> latencies;
    char key = 'a';
    for (auto _ : state) {
        // Each round sends a different letter from the one before (b, c, ... z, a), so a screen
        // left from the previous round cannot pass for the new answer.
        key = key == 'z' ? 'a' : static_cast<char>(key + 1);
        std::vector<int64_t> sent(rig.sims.size());
        for (size_t i = 0; i < rig.sims.size(); ++i) {
            sent[i] = NowMicros();
            rig.sims[i]->SendKeys(std::string(1, key));
        }
        const std::string want(1, key);
        // Look at the terminals at most once a millisecond: the check runs on
        // the main thread, which is also the server's.
        int64_t lastCheck = 0;
        // Terminals below this index have shown the key and are not looked at again; the scan
        // stops at the first one still waiting.
        size_t doneUpTo = 0;
        Pump(
            [&] {
                const int64_t now = NowMicros();
                if (now - lastCheck < 1000) return false;
                lastCheck = now;
                while (doneUpTo < rig.sims.size() && rig.sims[doneUpTo]->Line(0) == want)
                    ++doneUpTo;
                return doneUpTo == rig.sims.size();
            },
            30000);
        // Uses the arrival time the simulator noted, so the once-a-millisecond check does not add
        // to the latency.
        for (size_t i = 0; i < rig.sims.size(); ++i)
            latencies.push_back(double(rig.sims[i]->LastCommandMicros() - sent[i]) / 1000.0);
    }
    std::sort(latencies.begin(), latencies.end());
    // Picks from the sorted samples by truncated index: 30 samples give index 15 for p50 and 29
    // for p99. The min keeps p = 1 inside the vector.
    auto pct = [&](double p) {
        return latencies.empty() ? 0.0
                                 : latencies[std::min(latencies.size() - 1, size_t(p * latencies.size()))];
    };
    // The single terminal's median is the reference the larger runs are
    // compared with (it runs first).
    static double singleP50 = 0;
    if (n == 1) singleP50 = pct(0.50);
    state.counters["p50_ms"] = pct(0.50);
    // Left out when the single-terminal run has not gone before, for example when a filter skips
    // it.
    if (singleP50 > 0) state.counters["p50_vs_single"] = pct(0.50) / singleP50;
    state.counters["p99_ms"] = pct(0.99);
    state.counters["threads_per_conn"] = rig.threadsPerConnection;
    state.counters["kb_per_conn"] = rig.kbPerConnection;
}

BENCHMARK(BM_KeyToScreen)
    ->Arg(1)
    ->Arg(50)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
