// Fetch speed of the PostgreSQL session layer next to libpq on the same
// query in the same run: 1,000,000 rows of (int4, int8, numeric, text,
// timestamp) from generate_series. Starts its own throwaway cluster.
#include "data/postgresql/PgSQLReader.h"

#include "bench/support/PgFetchBench.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using namespace benchsupport;

constexpr int RowCount = FetchRowCount;

Cluster* TheCluster = nullptr;

// Best times in seconds, zero until the case has run.
double BestLayer = 0, BestLibpq = 0, BestReadAhead = 0;

void BM_SessionLayer(benchmark::State& state) {
    BenchSessionFetch(state, *TheCluster, BestLayer);
}

// The rows after the first block come through the read-ahead thread.
void BM_SessionLayerReadAhead(benchmark::State& state) {
    // Shares the fetch benchmark with BM_SessionLayer() but passes its own way of fetching, which
    // returns the number of rows it read.
    BenchSessionFetch(
        state, *TheCluster, BestReadAhead,
        [](TPgSQLProtocol30& p, TPgSQLStatement& stmt, RowSink& sink, const TFetchFieldProc& proc) {
            TPgSQLReadStream* stream = stmt.ReadStream();
            // The stream is reset and given the session's encoding before Run() hands it to the
            // reader; setting it up later would change a stream already in use.
            stream->Reset(&p);
            stream->FClientEncoding = p.Net()->ClientEncoding();
            p.Reader()->Run(stream);
            int rows = 0, n;
            // Asks for at most 1000 rows at a time, so a million rows take at least 1000 calls. A
            // result of zero or less ends the loop and is not added to the count.
            while ((n = stream->FetchStmt(&p, 1000, &sink, proc)) > 0)
                rows += n;
            return rows;
        });
}

void BM_Libpq(benchmark::State& state) {
    BenchLibpqFetch(state, *TheCluster, BestLibpq);
}

// Wall-clock time also counts the waiting for the server and for the read-ahead thread, which this
// thread's CPU time would miss.
BENCHMARK(BM_Libpq)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionLayer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionLayerReadAhead)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!benchsupport::RunOnCluster("pgproto", TheCluster)) return 1;
    if (BestLibpq > 0 && BestLayer > 0) {
        std::printf("\nbest of 3, %d rows:\n", RowCount);
        std::printf("  libpq PQexec          %9.0f rows/s\n", RowCount / BestLibpq);
        // libpq's time over the layer's: 1.0 s against 0.8 s prints 1.25x, so above 1 the session
        // layer is faster.
        std::printf("  session layer         %9.0f rows/s  (%.2fx libpq)\n", RowCount / BestLayer,
                    BestLibpq / BestLayer);
        // Checked on its own, so that the other two lines still appear when the read-ahead case
        // was filtered out.
        if (BestReadAhead > 0)
            std::printf("  session + read-ahead  %9.0f rows/s  (%.2fx libpq)\n", RowCount / BestReadAhead,
                        BestLibpq / BestReadAhead);
    }
    benchmark::Shutdown();
    return 0;
}
