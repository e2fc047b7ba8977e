// Fetch speed of the PostgreSQL session layer next to libpq on the same
// query in the same run: 1,000,000 rows of (int4, int8, numeric, text,
// timestamp) from generate_series. Starts its own throwaway cluster.
#include "data/postgresql/PgSQLProtocolUni.h"
#include "data/postgresql/PgSQLReader.h"

#include "bench/support/BenchCluster.h"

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

constexpr int RowCount = 1000000;
const std::string Sql = "select g::int4, g::int8, (g * 1.25)::numeric(12,2), 'item number ' || g, "
                        "timestamp '2024-01-01 08:00' + g * interval '1 second' "
                        "from generate_series(1, " +
                        std::to_string(RowCount) + ") g";

benchsupport::Cluster* TheCluster = nullptr;

// Where a fetched row goes: one record buffer, as a record set would fill.
struct RowSink {
    char Buffer[256];
    long long Bytes = 0;
};

void CopyValue(TPgBufferProvider* Source, int Size, void* Dest, int, int) {
    auto* sink = static_cast<RowSink*>(Dest);
    if (Size <= 0) return;
    if (Size <= static_cast<int>(sizeof sink->Buffer)) {
        Source->ReadBytes(sink->Buffer, 0, Size);
    } else {
        int n = Size;
        Source->ReadStringAsBytes(n);
    }
    sink->Bytes += Size;
}

std::unique_ptr<TPgSQLProtocol30> Connect() {
    auto p = std::make_unique<TPgSQLProtocol30>();
    p->SetUseUnicode(true);
    p->Connect(TheCluster->Env["TESTDB_HOST"], 5432, 15, TheCluster->Env["TESTDB_DATABASE"],
               TheCluster->Env["TESTDB_SCRAM_USER"], TheCluster->Env["TESTDB_SCRAM_PASSWORD"], "");
    p->SetTimeout(120);
    return p;
}

double BestLayer = 0, BestLibpq = 0, BestReadAhead = 0;

using benchsupport::RecordBest;

void BM_SessionLayer(benchmark::State& state) {
    auto p = Connect();
    const TFetchFieldProc proc = CopyValue;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TPgSQLStatement stmt;
        RowSink sink;
        p->ExecuteStmt(&stmt, Sql, qtSelect);
        int rows = 0;
        do
            rows += p->FetchStmt(&stmt, 1000, 0, &sink, proc);
        while (p->ProtocolState() == psStmtFetching);
        p->ForgetStmt(&stmt);
        if (rows != RowCount) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sink.Bytes);
        RecordBest(BestLayer,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(RowCount) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SessionLayerReadAhead(benchmark::State& state) {
    auto p = Connect();
    const TFetchFieldProc proc = CopyValue;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TPgSQLStatement stmt;
        RowSink sink;
        p->ExecuteStmt(&stmt, Sql, qtSelect);
        int rows = p->FetchStmt(&stmt, 1000, 0, &sink, proc);
        TPgSQLReadStream* stream = stmt.FReadStream.get();
        stream->Reset(p.get());
        stream->FClientEncoding = p->Net()->ClientEncoding();
        p->Reader()->Run(stream);
        int n;
        while ((n = stream->FetchStmt(p.get(), 1000, &sink, proc)) > 0)
            rows += n;
        p->ForgetStmt(&stmt);
        if (rows != RowCount) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sink.Bytes);
        RecordBest(BestReadAhead,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(RowCount) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Libpq(benchmark::State& state) {
    PGconn* conn = TheCluster->ConnectLibpq(state);
    if (!conn) return;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        PGresult* res = PQexec(conn, Sql.c_str());
        RowSink sink;
        const int rows = PQntuples(res), fields = PQnfields(res);
        for (int r = 0; r < rows; ++r)
            for (int f = 0; f < fields; ++f) {
                const int len = PQgetlength(res, r, f);
                std::memcpy(sink.Buffer, PQgetvalue(res, r, f), static_cast<size_t>(std::min(len, 256)));
                sink.Bytes += len;
            }
        PQclear(res);
        if (rows != RowCount) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sink.Bytes);
        RecordBest(BestLibpq,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(RowCount) * state.iterations(), benchmark::Counter::kIsRate);
    PQfinish(conn);
}

BENCHMARK(BM_Libpq)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionLayer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionLayerReadAhead)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    try {
        benchsupport::Cluster cluster("pgproto");
        TheCluster = &cluster;
        benchmark::RunSpecifiedBenchmarks();
        TheCluster = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pgproto_bench: %s\n", e.what());
        return 1;
    }
    if (BestLibpq > 0 && BestLayer > 0) {
        std::printf("\nbest of 3, %d rows:\n", RowCount);
        std::printf("  libpq PQexec          %9.0f rows/s\n", RowCount / BestLibpq);
        std::printf("  session layer         %9.0f rows/s  (%.2fx libpq)\n", RowCount / BestLayer,
                    BestLibpq / BestLayer);
        if (BestReadAhead > 0)
            std::printf("  session + read-ahead  %9.0f rows/s  (%.2fx libpq)\n", RowCount / BestReadAhead,
                        BestLibpq / BestReadAhead);
    }
    benchmark::Shutdown();
    return 0;
}
