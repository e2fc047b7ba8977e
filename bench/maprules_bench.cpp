// A fetch of 1,000,000 rows read field by field through TUniQuery, with two
// mapping rules (an int4 column presented as text, an int8 column as a
// float) next to the same fetch and reads without rules, in one run on a
// throwaway cluster; the ratio is the cost of the converters.
#include "data/access/DADataTypeMap.h"
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "bench/support/BenchCluster.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// $MAPRULES_BENCH_ROWS makes profiling runs shorter.
const int RowCount =
    std::getenv("MAPRULES_BENCH_ROWS") ? std::atoi(std::getenv("MAPRULES_BENCH_ROWS")) : 1000000;
// This must stay below RowCount: both get their values at start-up in order of definition, and
// placed first it would read RowCount as 0. For g = 7 the row is 7, 7, 'item 7'.
const std::string FetchSql = "select g::int4 as a, g::int8 as b, 'item ' || g as c from generate_series(1, " +
                             std::to_string(RowCount) + ") g";

benchsupport::Cluster* TheCluster = nullptr;
// Shortest times in seconds; zero means that the case has not run.
double BestPlain = 0, BestMapped = 0;

std::unique_ptr<TUniConnection> ConnectUni() {
    InitPostgreSQLUniProvider();
    auto c = std::make_unique<TUniConnection>(nullptr);
    c->SetProviderName("PostgreSQL");
    c->SetServer(TheCluster->Env["TESTDB_HOST"]);
    c->SetPort(5432);
    c->SetDatabase(TheCluster->Env["TESTDB_DATABASE"]);
    c->SetUsername(TheCluster->Env["TESTDB_SCRAM_USER"]);
    c->SetPassword(TheCluster->Env["TESTDB_SCRAM_PASSWORD"]);
    c->SetLoginPrompt(false);
    c->Connect();
    return c;
}

// Connecting is left out of the time. Each iteration makes a new query and times all of its life
// up to Close(): setting the text, adding rules, opening and reading.
void Fetch(benchmark::State& state, bool mapped, double& best) {
    auto c = ConnectUni();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TUniQuery q(nullptr);
        q.SetConnection(c.get());
        q.SetSQLText(FetchSql);
        // The rules are in place before Open(), and they are the only difference between the two
        // cases.
        if (mapped) q.DataTypeMap().AddRules("[a] -> String(12); [b] -> Float");
        q.Open();
        // The fields are picked once by their position in the select list, so the loop does no
        // lookups.
        TField* a = q.Fields()[0];
        TField* b = q.Fields()[1];
        TField* t = q.Fields()[2];
        double sum = 0;
        std::size_t chars = 0;
        for (q.First(); !q.Eof(); q.Next()) {
            // Both cases make the same three calls per row, so the rules are charged only for what
            // they add to the same reads.
            chars += a->AsString().size();
            sum += b->AsFloat();
            chars += t->AsString().size();
        }
        q.Close();
        // Row 1 alone adds 1 character for "1" and 6 for "item 1", so a total of zero means that
        // no rows arrived.
        if (chars == 0) state.SkipWithError("no rows");
        benchmark::DoNotOptimize(sum);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (best == 0 || s < best) best = s;
    }
}

void BM_FetchWithoutRules(benchmark::State& state) {
    Fetch(state, false, BestPlain);
}
void BM_FetchWithTwoRules(benchmark::State& state) {
    Fetch(state, true, BestMapped);
}

// Wall-clock time, so that waiting for the server counts.
BENCHMARK(BM_FetchWithoutRules)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FetchWithTwoRules)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!benchsupport::RunOnCluster("maprules", TheCluster)) return 1;
    if (BestPlain > 0 && BestMapped > 0) {
        std::printf("\nbest of 3, %d rows, every field read:\n", RowCount);
        std::printf("  without rules        %9.0f rows/s\n", RowCount / BestPlain);
        // The factor is time over time: 1.2 s with rules against 1.0 s without prints 1.20x, so
        // larger is slower.
        std::printf("  with two rules       %9.0f rows/s  (%.2fx the time without rules)\n",
                    RowCount / BestMapped, BestMapped / BestPlain);
    }
    benchmark::Shutdown();
    return 0;
}
