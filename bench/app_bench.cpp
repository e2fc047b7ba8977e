// The order-taking program under load: how long a terminal waits for the next
// prompt after confirming a product, and how long a product lookup takes as
// the products grow in number (with the alternate code a looked up and
// without). Runs against a throwaway local cluster it starts and stops
// itself; all traffic stays on loopback. BENCH_LOOKUP_ONLY=1 times only the
// lookups.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/MicroTerminal.Produto.h"
#include "app/support/AppFixture.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string RTrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// The cluster lives as long as this object; its settings reach the program
// through TESTDB_ENV, as they do for the database tests.
class Cluster {
public:
    explicit Cluster(const std::string& script) : FScript(script) {
        const std::string cmd = FScript + " start " + FDir.Path() + " >/dev/null";
        FUp = std::system(cmd.c_str()) == 0;
        if (FUp) setenv("TESTDB_ENV", FDir.File("env").c_str(), 1);
    }
    ~Cluster() {
        if (FUp) std::system((FScript + " stop " + FDir.Path() + " >/dev/null").c_str());
    }
    bool Up() const { return FUp; }

private:
    std::string FScript;
    testsupport::TempDir FDir;
    bool FUp = false;
};

// One terminal keying products onto its own table from its own thread;
// returns the Enter-to-prompt latencies in milliseconds.
struct Keyer {
    std::unique_ptr<termsim::TerminalSimulator> sim;
    std::string mesa;
    std::vector<double> latencias;
    bool ok = true;

    void Run(int repeticoes) {
        const std::string prompt = "Mesa: " + mesa + " Item:";
        auto linha0 = [&] { return RTrim(sim->Line(0)); };
        auto espera = [&](const std::string& texto) {
            return sim->WaitUntil([&] { return linha0() == texto; }, 10000);
        };
        if (!espera("Mesa:") || !sim->SendKeys(mesa + "\r") || !espera(prompt)) {
            ok = false;
            return;
        }
        for (int i = 0; i < repeticoes; ++i) {
            if (!sim->SendKeys("123\r") || !espera("Agua Mineral 500ml")) {
                ok = false;
                return;
            }
            const auto t0 = Clock::now();
            if (!sim->SendKeys("\r") || !espera(prompt)) {
                ok = false;
                return;
            }
            latencias.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
};

void AddProductLatency(int terminais, int repeticoes) {
    apptest::RecarregaDadosDemo();
    apptest::Sql("insert into mesa (codmesa, nome, status) select 1000 + g, (1000 + g)::text, 'LIVRE' "
                 "from generate_series(1, " +
                 std::to_string(terminais) + ") g");
    apptest::Programa prog;
    std::vector<Keyer> keyers(static_cast<size_t>(terminais));
    for (int i = 0; i < terminais; ++i) {
        termsim::Options o;
        o.port = prog.Porta();
        o.localAddress = "127.0.1." + std::to_string(i + 1);
        o.protocol = termsim::Protocol::PMTG;
        keyers[i].sim = std::make_unique<termsim::TerminalSimulator>(o);
        keyers[i].mesa = std::to_string(1001 + i);
    }
    std::atomic<int> prontos{0};
    std::vector<std::thread> threads;
    for (auto& k : keyers)
        threads.emplace_back([&k, &prontos, repeticoes] {
            if (k.sim->Connect(5000))
                k.Run(repeticoes);
            else
                k.ok = false;
            ++prontos;
        });
    // The program runs on this thread: pump it until every terminal is done.
    prog.Espera([&] { return prontos.load() == terminais; }, 600000);
    for (auto& t : threads)
        t.join();
    std::vector<double> todas;
    int falhas = 0;
    for (auto& k : keyers) {
        todas.insert(todas.end(), k.latencias.begin(), k.latencias.end());
        if (!k.ok) ++falhas;
        k.sim->Disconnect();
    }
    prog.Pump(50);
    std::printf("%10d %8zu %10.2f %10.2f %10.2f %8d\n", terminais, todas.size(), Percentile(todas, 0.5),
                Percentile(todas, 0.99), todas.empty() ? 0.0 : *std::max_element(todas.begin(), todas.end()),
                falhas);
    std::fflush(stdout);
}

void LookupLatency(int produtos, int repeticoes) {
    apptest::RecarregaDadosDemo();
    // Products after the demo's, each with a bar code, so the list the
    // lookup walks holds `produtos` rows.
    const int extra = produtos - 6;
    apptest::Sql("insert into produto (codproduto, descricao, preco, tipo, unidademedida) select 100000 + g, "
                 "'Produto ' || g, 1 + g % 50, 'PRODUTO', 'UN' from generate_series(1, " +
                 std::to_string(extra) +
                 ") g; insert into codigobarra (codproduto, codigobarra) select 100000 + g, "
                 "(7800000000000 + g)::text from generate_series(1, " +
                 std::to_string(extra) + ") g; analyze produto; analyze codigobarra;");
    apptest::Programa prog;
    struct Caso {
        const char* nome;
        std::string chave;
    } casos[] = {
        {"code, first", "1"},
        {"code, last", std::to_string(100000 + extra)},
        {"bar code, last", std::to_string(7800000000000LL + extra)},
        {"not found", "999999999"},
    };
    // Each lookup asks the database; the lookups are timed with the
    // alternate code a on (as in the demo settings, each code then also
    // looked up through its index) and off, as the settings ship it.
    for (const bool alternativo : {true, false}) {
        apptest::Sql(std::string("update configuracao set exibircodalternativoa = ") +
                     (alternativo ? "true" : "false"));
        DMComanda->TabConfiguracao->Close();
        DMComanda->TabConfiguracao->Open();
        for (const auto& c : casos) {
            std::vector<double> t;
            bool achou = false;
            for (int i = 0; i < repeticoes; ++i) {
                const auto t0 = Clock::now();
                auto p = TProduto::LocalizaProduto(c.chave);
                t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                achou = p != nullptr;
            }
            std::printf("%10d  %-16s %-8s %6d %10.3f %10.3f %6s\n", produtos, c.nome,
                        alternativo ? "alt a" : "", repeticoes, Percentile(t, 0.5), Percentile(t, 0.99),
                        achou ? "yes" : "no");
            std::fflush(stdout);
        }
    }
}

} // namespace

int main() {
    // The cluster script is found beside this source file's tree.
    const std::string fonte = testsupport::SourceDir() + "/scripts/testdb";
    Cluster cluster(fonte);
    if (!cluster.Up()) {
        std::fprintf(stderr, "app_bench: cannot start the test database\n");
        return 1;
    }

    std::printf("Add a product: Enter at the product screen until the item prompt is shown (ms)\n");
    std::printf("%10s %8s %10s %10s %10s %8s\n", "terminals", "samples", "p50", "p99", "max", "failed");
    const struct { int terminais, repeticoes; } carga[] = {{1, 200}, {20, 30}, {100, 10}};
    if (!std::getenv("BENCH_LOOKUP_ONLY"))
        for (const auto& c : carga)
            AddProductLatency(c.terminais, c.repeticoes);

    std::printf("\nTProduto::LocalizaProduto (ms)\n");
    std::printf("%10s  %-16s %-8s %6s %10s %10s %6s\n", "products", "key", "settings", "runs", "p50", "p99",
                "found");
    const struct { int produtos, repeticoes; } listas[] = {{1000, 100}, {10000, 30}, {100000, 30}};
    for (const auto& l : listas)
        LookupLatency(l.produtos, l.repeticoes);

    apptest::RecarregaDadosDemo();
    return 0;
}
