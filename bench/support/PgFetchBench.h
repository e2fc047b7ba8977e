// The fetch benchmarks' common ground: 1,000,000 rows of (int4, int8,
// numeric, text, timestamp) fetched through libpq and through our session
// layer into one record-sized buffer, the best time of each kept.
#pragma once

#include "bench/support/BenchCluster.h"
#include "data/postgresql/PgSQLProtocolUni.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace benchsupport {

constexpr int FetchRowCount = 1000000;

inline const std::string& FetchSql() {
    static const std::string sql = "select g::int4, g::int8, (g * 1.25)::numeric(12,2), 'item number ' || g, "
                                   "timestamp '2024-01-01 08:00' + g * interval '1 second' "
                                   "from generate_series(1, " +
                                   std::to_string(FetchRowCount) + ") g";
    return sql;
}

// Where a fetched row goes: one record buffer, as a record set would fill.
struct RowSink {
    char Buffer[256];
    long long Bytes = 0;
};

inline void CopyValue(TPgBufferProvider* Source, int Size, void* Dest, int, int) {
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

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void CountRows(benchmark::State& state) {
    state.counters["rows/s"] =
        benchmark::Counter(double(FetchRowCount) * state.iterations(), benchmark::Counter::kIsRate);
}

// A session of our protocol layer on the cluster.
inline std::unique_ptr<TPgSQLProtocol30> ConnectSession(Cluster& C) {
    auto p = std::make_unique<TPgSQLProtocol30>();
    p->SetUseUnicode(true);
    p->Connect(C.Env["TESTDB_HOST"], 5432, 15, C.Env["TESTDB_DATABASE"], C.Env["TESTDB_SCRAM_USER"],
               C.Env["TESTDB_SCRAM_PASSWORD"], "");
    p->SetTimeout(120);
    return p;
}

// Every row through the session layer: the first block on this thread,
// then the rest as FetchRest reads them (it gives their count).
template <class FetchRest>
void BenchSessionFetch(benchmark::State& state, Cluster& C, double& Best, FetchRest fetchRest) {
    auto p = ConnectSession(C);
    const TFetchFieldProc proc = CopyValue;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TPgSQLStatement stmt;
        RowSink sink;
        p->ExecuteStmt(&stmt, FetchSql(), qtSelect);
        int rows = p->FetchStmt(&stmt, 1000, 0, &sink, proc);
        rows += fetchRest(*p, stmt, sink, proc);
        p->ForgetStmt(&stmt);
        if (rows != FetchRowCount) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sink.Bytes);
        RecordBest(Best, SecondsSince(start));
    }
    CountRows(state);
}

// Every row through the session layer, block by block on this thread.
inline void BenchSessionFetch(benchmark::State& state, Cluster& C, double& Best) {
    BenchSessionFetch(
        state, C, Best,
        [](TPgSQLProtocol30& p, TPgSQLStatement& stmt, RowSink& sink, const TFetchFieldProc& proc) {
            int rows = 0;
            while (p.ProtocolState() == psStmtFetching)
                rows += p.FetchStmt(&stmt, 1000, 0, &sink, proc);
            return rows;
        });
}

// Every row through libpq, each value copied out as the session layer does.
inline void BenchLibpqFetch(benchmark::State& state, Cluster& C, double& Best) {
    PGconn* conn = C.ConnectLibpq(state);
    if (!conn) return;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        PGresult* res = PQexec(conn, FetchSql().c_str());
        RowSink sink;
        const int rows = PQntuples(res), fields = PQnfields(res);
        for (int r = 0; r < rows; ++r)
            for (int f = 0; f < fields; ++f) {
                const int len = PQgetlength(res, r, f);
                std::memcpy(sink.Buffer, PQgetvalue(res, r, f), static_cast<size_t>(std::min(len, 256)));
                sink.Bytes += len;
            }
        PQclear(res);
        if (rows != FetchRowCount) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sink.Bytes);
        RecordBest(Best, SecondsSince(start));
    }
    CountRows(state);
    PQfinish(conn);
}

} // namespace benchsupport
