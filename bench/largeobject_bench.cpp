// Large-object throughput of the provider next to libpq's lo_write/lo_read on
// the same 32 MiB content in the same run: written in pieces of the blob's
// piece size, then read back whole. Starts its own throwaway cluster.
#include "data/access/Uni.h"
#include "data/postgresql/PgLargeObject.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "bench/support/BenchCluster.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <libpq/libpq-fs.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

namespace {

using namespace benchsupport;
using Clock = std::chrono::steady_clock;

// 32 * 1,048,576 = 33,554,432 bytes.
constexpr std::size_t ContentSize = 32u << 20;

// Both benchmarks dereference this without a check, so it has to be set before they run.
Cluster* TheCluster = nullptr;
std::string Content;
// Best times in seconds. Zero means not measured, and main() relies on that to decide whether to
// print the comparison.
double BestWriteLayer = 0, BestReadLayer = 0, BestWriteLibpq = 0, BestReadLibpq = 0;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ProviderWriteRead(benchmark::State& state) {
    InitPostgreSQLUniProvider();
    TUniConnection conn(nullptr);
    conn.SetProviderName("PostgreSQL");
    conn.SetServer(TheCluster->Env["TESTDB_HOST"]);
    conn.SetPort(5432);
    conn.SetDatabase(TheCluster->Env["TESTDB_DATABASE"]);
    conn.SetUsername(TheCluster->Env["TESTDB_SCRAM_USER"]);
    conn.SetPassword(TheCluster->Env["TESTDB_SCRAM_PASSWORD"]);
    conn.SetLoginPrompt(false);
    conn.Connect();
    auto* pg = dynamic_cast<TPgSQLConnection*>(conn.IConnection());
    for (auto _ : state) {
        // The large object is created and read inside one transaction. The rollback at the end of
        // the iteration discards it, so the iterations do not pile up 32 MiB each in the database.
        conn.StartTransaction();
        auto* out = new TPgSQLLargeObject(pg);
        // The content is handed over before the clock starts, so the write time covers WriteBlob()
        // alone.
        out->Write(0, std::uint32_t(Content.size()), Content.data());
        auto start = Clock::now();
        out->WriteBlob();
        RecordBest(BestWriteLayer, Since(start));
        auto* in = new TPgSQLLargeObject(pg);
        // The reading object gets nothing but the OID, so the size checked below is that of the
        // data ReadBlob() brought back.
        in->SetOID(out->OID());
        start = Clock::now();
        in->ReadBlob();
        RecordBest(BestReadLayer, Since(start));
        if (in->GetData()->GetDataSize() != Content.size()) state.SkipWithError("size differs");
        in->Free();
        out->Free();
        conn.Rollback();
    }
}

void BM_LibpqWriteRead(benchmark::State& state) {
    PGconn* conn = TheCluster->ConnectLibpq(state);
    if (!conn) return;
    const int piece = DefaultPieceSize;
    std::string buffer(piece, '\0');
    for (auto _ : state) {
        PQclear(PQexec(conn, "begin"));
        const Oid oid = lo_creat(conn, INV_READ | INV_WRITE);
        // Opened before the clock starts; the write time covers the lo_write calls and the close.
        int fd = lo_open(conn, oid, INV_READ | INV_WRITE);
        auto start = Clock::now();
        // The last piece is cut to what is left: 10 bytes in pieces of 4 would go out as 4, 4 and
        // 2.
        for (std::size_t at = 0; at < Content.size(); at += piece)
            lo_write(conn, fd, Content.data() + at, std::min<std::size_t>(piece, Content.size() - at));
        lo_close(conn, fd);
        RecordBest(BestWriteLibpq, Since(start));
        start = Clock::now();
        // A new descriptor starts at offset 0, whereas the one used for writing stood at the end.
        // This open is part of the read time.
        fd = lo_open(conn, oid, INV_READ | INV_WRITE);
        std::string back;
        // Reserving up front keeps reallocation and copying of the growing string out of the read
        // time.
        back.reserve(Content.size());
        for (;;) {
            const int n = lo_read(conn, fd, buffer.data(), buffer.size());
            // lo_read returns 0 at the end and -1 on an error. Both end the loop, and the size
            // check below reports a short result.
            if (n <= 0) break;
            back.append(buffer.data(), std::size_t(n));
        }
        lo_close(conn, fd);
        RecordBest(BestReadLibpq, Since(start));
        if (back.size() != Content.size()) state.SkipWithError("size differs");
        PQclear(PQexec(conn, "rollback"));
    }
    PQfinish(conn);
}

// Real time is used because much of the work happens in the server process, whose CPU time this
// process does not see.
BENCHMARK(BM_LibpqWriteRead)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProviderWriteRead)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Content.resize(ContentSize);
    // The fixed seed gives the same bytes in each run, and random bytes leave compression next to
    // nothing to gain.
    std::mt19937 random(7);
    for (char& c : Content)
        c = static_cast<char>(random());
    // The content has to be filled before this call because the benchmarks write it, and the best
    // times are read only after it.
    if (!benchsupport::RunOnCluster("largeobject", TheCluster)) return 1;
    const double mib = double(ContentSize) / (1 << 20);
    if (BestWriteLibpq > 0 && BestWriteLayer > 0) {
        std::printf("\nbest of 3, %.0f MiB:\n", mib);
        std::printf("  libpq lo_write      %8.1f MiB/s\n", mib / BestWriteLibpq);
        // The factor is libpq's time over the provider's: 0.20 s against 0.25 s prints 0.80x, so a
        // value above 1 means the provider is faster.
        std::printf("  provider WriteBlob  %8.1f MiB/s  (%.2fx libpq)\n", mib / BestWriteLayer,
                    BestWriteLibpq / BestWriteLayer);
        std::printf("  libpq lo_read       %8.1f MiB/s\n", mib / BestReadLibpq);
        std::printf("  provider ReadBlob   %8.1f MiB/s  (%.2fx libpq)\n", mib / BestReadLayer,
                    BestReadLibpq / BestReadLayer);
    }
    benchmark::Shutdown();
    return 0;
}
