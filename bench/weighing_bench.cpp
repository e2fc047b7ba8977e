// Weighing under load: weight requests per second through the terminals'
// serial forwarding (the hook transport) for 1 and 100 terminals, the
// Toledo driver beside the generic reading in the same run; and what a
// weighed item adds to the key-to-screen latency of an order, against a
// product without weighing. The second part starts its own throwaway
// database cluster; all traffic stays on loopback.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/support/AppFixture.h"
#include "platform/Dispatcher.h"
#include "simulator/TerminalSimulator.h"
#include "support/TestSupport.h"
#include "terminals/devices/RUDuBAL.h"
#include "terminals/server/RUDuMTer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Nearest rank over a sorted copy, so the caller's samples keep their order. With 200 samples, p =
// 0.99 gives 0.99 * 199 + 0.5 = 197.51, cut to index 197, the third largest. No samples give 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

bool Pump(const std::function<bool()>& done, int ms) {
    return platform::Dispatcher::Instance().RunUntil(done, ms);
}

// ---- weight requests through the terminals

struct Rates {
    double perSecond = 0;
    long weights = 0;
    long wrong = 0;
};

// Works in lockstep: each round asks every terminal once, and the next round starts only when all
// those weights are in. With one terminal the rate is therefore the inverse of a full round trip.
// The time limit is checked between rounds, so a run can last somewhat longer than seconds.
Rates WeightRequests(int terminals, TRUDuBALModelo modelo, const std::string& reply, double expected,
                     int seconds) {
    TRUDuMTer mter;
    TRUDuBAL bal;
    bal.SetModelo(modelo);
    bal.SetPosIni(1);
    bal.SetPosFim(5);
    mter.SetModelo(mtrPMTG);
    mter.SetIP("127.0.0.1");
    const testsupport::ReservedPort reserved;
    const int port = reserved.Number();
    mter.SetPort(std::to_string(port));
    mter.SetWaitInterval(0);
    mter.SetTimeOut(3000);
    mter.SetBalanca(&bal);
    // Matches the \x03 that ends every weightReply passed in from main.
    mter.SetTerminadorBalanca("#3 | ETX");
    Rates r;
    // Counts into the local r by reference, so r must outlive the active server. The exact
    // comparison works because the expected 0.5 has an exact binary form.
    mter.OnRecebePeso = [&](TObject*, const std::string&, double p) {
        ++r.weights;
        if (p != expected) ++r.wrong;
    };
    mter.Ativar();
    std::vector<std::unique_ptr<termsim::TerminalSimulator>> sims;
    std::vector<std::string> ips;
    for (int i = 0; i < terminals; ++i) {
        termsim::Options o;
        o.port = port;
        // Each simulator gets its own loopback address because SolicitarPeso picks the terminal by
        // IP. The number goes into the last octet, which limits how many terminals this scheme can
        // take.
        o.localAddress = "127.0.6." + std::to_string(i + 1);
        o.weightReply = reply;
        sims.push_back(std::make_unique<termsim::TerminalSimulator>(o));
        sims.back()->Connect(3000);
        ips.push_back(o.localAddress);
    }
    // Connecting is kept out of the measured time.
    Pump([&] { return mter.Conexoes()->Count() == terminals; }, 30000);
    Pump([&] { return false; }, 300); // the welcome screens go out first
    // The loop compares r.weights with asked, which starts at 0, so a weight counted earlier would
    // end a round too soon.
    r.weights = 0;
    const auto start = Clock::now();
    long asked = 0;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        for (const auto& ip : ips)
            mter.SolicitarPeso(ip, 1);
        asked += terminals;
        // Both counts are cumulative: with 100 terminals the third round waits for 300 weights.
        // One lost reply would hold back every later round, so a 10 s wait without it ends the
        // run, and that wait still counts in the rate.
        if (!Pump([&] { return r.weights >= asked; }, 10000)) break;
    }
    r.perSecond =
        static_cast<double>(r.weights) / std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& s : sims)
        s->Disconnect();
    Pump([&] { return mter.Conexoes()->Count() == 0; }, 5000);
    mter.Desativar();
    return r;
}

// ---- the weighed item in the order dialog

std::string RTrim(std::string s) {
    // Strips trailing blanks and NULs so that a display line can be compared for equality with the
    // bare text.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

// Enter on a product code until its quantity screen, then Enter to add it;
// the latencies of the first step, in ms.
std::vector<double> ItemLatency(apptest::Programa& prog, const std::string& ip, const std::string& codigo,
                                const std::string& descricao, const std::string& reply, int repeticoes) {
    termsim::Options o;
    o.port = prog.Porta();
    o.localAddress = ip;
    o.protocol = termsim::Protocol::PMTG;
    o.weightReply = reply;
    termsim::TerminalSimulator sim(o);
    std::vector<double> lat;
    // Tells the waiting thread that the keyer is finished. lat has no lock: only the keyer touches
    // it until the join.
    std::atomic<bool> done{false};
    // The keys are sent from a second thread because each one blocks until its screen appears,
    // while this thread stays in prog.Espera.
    std::thread keyer([&] {
        auto linha0 = [&] { return RTrim(sim.Line(0)); };
        auto espera = [&](const std::string& t) {
            return sim.WaitUntil([&] { return linha0() == t; }, 10000);
        };
        // Each step runs only if the one before it succeeded. A failed login step leaves lat empty
        // and falls through to the message below.
        if (sim.Connect(5000) && espera("Mesa:") && sim.SendKeys("1\r") && espera("Mesa: 1 Item:")) {
            for (int i = 0; i < repeticoes; ++i) {
                const auto t0 = Clock::now();
                if (!sim.SendKeys(codigo + "\r") || !espera(descricao)) break;
                lat.push_back(Ms(Clock::now() - t0));
                // Adds the item and waits for the item prompt outside the timed part, so that the
                // next sample starts from the same screen.
                if (!sim.SendKeys("\r") || !espera("Mesa: 1 Item:")) break;
            }
        }
        if (static_cast<int>(lat.size()) < repeticoes)
            std::fprintf(stderr, "%s stopped after %zu samples at [%s|%s]\n", ip.c_str(), lat.size(),
                         sim.Line(0).c_str(), sim.Line(1).c_str());
        done.store(true);
    });
    prog.Espera([&] { return done.load(); }, 600000);
    // The keyer uses sim, lat and the arguments by reference, so it must have ended before the
    // disconnect and the return.
    keyer.join();
    sim.Disconnect();
    prog.Pump(50);
    return lat;
}

} // namespace

int main() {
    std::printf("Weight requests through the terminals' serial forwarding (PMTG, loopback)\n");
    std::printf("%10s %-22s %12s %10s %8s\n", "terminals", "driver", "weights/s", "weights", "wrong");
    for (int terminals : {1, 100}) {
        // The reference runs the same round trips with the generic reading
        // of the first five characters.
        const Rates toledo = WeightRequests(terminals, balToledo,
                                            "\x02"
                                            "000500\x03",
                                            0.5, 3);
        // This reply has no leading \x02: positions 1 to 5 must fall on the digits 00500, which
        // read as 0.5.
        const Rates generic = WeightRequests(terminals, balNenhum, "00500\x03", 0.5, 3);
        std::printf("%10d %-22s %12.0f %10ld %8ld\n", terminals, "Toledo", toledo.perSecond, toledo.weights,
                    toledo.wrong);
        std::printf("%10d %-22s %12.0f %10ld %8ld\n", terminals, "generic (reference)", generic.perSecond,
                    generic.weights, generic.wrong);
        std::printf("%10s Toledo / generic: %.2f\n", "",
                    generic.perSecond > 0 ? toledo.perSecond / generic.perSecond : 0);
        std::fflush(stdout);
    }

    // The order dialog needs the database.
    testsupport::TempDir dir;
    const std::string script = testsupport::SourceDir() + "/scripts/testdb";
    if (std::system((script + " start " + dir.Path() + " >/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "weighing_bench: cannot start the test database\n");
        return 1;
    }
    // Set before the first database call below; the final 1 replaces a value already in the
    // environment.
    setenv("TESTDB_ENV", dir.File("env").c_str(), 1);
    {
        apptest::RecarregaDadosDemo();
        apptest::Sql("insert into microterminal (ip, usabalanca, modelobalanca, portabalanca) values "
                     "('127.0.7.1', true, 'Toledo', 1)");
        // Created after the terminal's row is stored, and destroyed at the end of this block,
        // before the script stops the database.
        apptest::Programa prog;
        const int n = 200;
        const auto plain = ItemLatency(prog, "127.0.7.2", "123", "Agua Mineral 500ml", "", n);
        // The reply is written as two literals because a hex escape takes every hex digit that
        // follows: in one piece, \x02 would swallow 000500.
        const auto weighed = ItemLatency(prog, "127.0.7.1", "456", "Buffet por Quilo",
                                         "\x02"
                                         "000500\x03",
                                         n);
        std::printf("\nEnter on a product code until its quantity screen (ms, one terminal)\n");
        std::printf("%-28s %8s %10s %10s %10s\n", "product", "samples", "p50", "p99", "max");
        for (const auto& [nome, v] :
             {std::pair{"not weighed (reference)", plain}, std::pair{"weighed (Toledo)", weighed}})
            std::printf("%-28s %8zu %10.2f %10.2f %10.2f\n", nome, v.size(), Percentile(v, 0.5),
                        Percentile(v, 0.99), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
        // These are differences between the percentiles of two separate runs, not percentiles of
        // paired differences, so noise can make them negative.
        std::printf("added by weighing: p50 %.2f ms, p99 %.2f ms\n",
                    Percentile(weighed, 0.5) - Percentile(plain, 0.5),
                    Percentile(weighed, 0.99) - Percentile(plain, 0.99));
        apptest::RecarregaDadosDemo();
    }
    std::system((script + " stop " + dir.Path() + " >/dev/null 2>&1").c_str());
    return 0;
}
