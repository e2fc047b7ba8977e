// Bulk-load speed of the provider's COPY loader next to libpq's
// PQputCopyData for the same 1,000,000 rows of (int4, int8, text), in the
// binary and the text form of COPY, in the same run. Starts its own
// throwaway cluster (or uses the one $TESTDB_ENV names).
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgSQLLoader.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "bench/support/BenchCluster.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace benchsupport;

constexpr int RowCount = 1000000;
// A temporary table belongs to its session, so the benchmarks can all use this name, each on its
// own connection, and it goes away with the connection.
constexpr const char* CreateTable = "create temp table bench_load (id int4, total int8, nome text)";

Cluster* TheCluster = nullptr;
// Best times in seconds; zero marks a case that has not been measured.
double BestLoaderBinary = 0, BestLoaderText = 0, BestLibpqBinary = 0, BestLibpqText = 0;

std::string Name(int Row) {
    return "produto " + std::to_string(Row);
}

// Creates the connection through the provider registry and passes ownership on to a pointer of the
// concrete type. The static_cast checks nothing, so the registered class must really be
// TPgSQLConnection.
std::unique_ptr<TPgSQLConnection> ConnectProvider() {
    InitPostgreSQLUniProvider();
    std::unique_ptr<TCRConnection> made =
        UniProviders().GetProvider("PostgreSQL")->GetConnectionClass().Create();
    std::unique_ptr<TPgSQLConnection> c(static_cast<TPgSQLConnection*>(made.release()));
    c->SetServer(TheCluster->Env["TESTDB_HOST"]);
    c->SetProp(prDatabase, TheCluster->Env["TESTDB_DATABASE"]);
    c->SetUsername(TheCluster->Env["TESTDB_SCRAM_USER"]);
    c->SetPassword(TheCluster->Env["TESTDB_SCRAM_PASSWORD"]);
    c->SetProp(prConnectionTimeout, 15);
    c->Connect("");
    return c;
}

// The table is made once and emptied before the clock starts in each iteration. The time runs from
// constructing the loader to the end of Finish(), so describing the columns is included.
void RunLoader(benchmark::State& state, bool Text, double& Best) {
    auto c = ConnectProvider();
    c->ExecuteSQL(CreateTable);
    for (auto _ : state) {
        c->ExecuteSQL("truncate bench_load");
        const auto start = std::chrono::steady_clock::now();
        TPgSQLLoader loader;
        loader.SetConnection(c.get());
        loader.SetTableName("bench_load");
        // The mode is chosen before the columns are created and the load is prepared.
        loader.SetProp(prTextMode, Text);
        loader.CreateColumns();
        loader.Prepare();
        // Rows count from 1 but columns from 0. Row 7 is 7, 7000, "produto 7", the same values
        // RunLibpq() sends.
        for (int r = 1; r <= RowCount; ++r) {
            loader.PutColumnData(0, r, Variant(r));
            // The cast makes the Variant hold a 64-bit integer, matching the int8 column.
            loader.PutColumnData(1, r, Variant(static_cast<std::int64_t>(r) * 1000));
            loader.PutColumnData(2, r, Variant(Name(r)));
        }
        loader.DoLoad();
        loader.Finish();
        RecordBest(Best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (loader.LoadedRows() != RowCount) state.SkipWithError("wrong row count");
    }
    // Three iterations count as 3,000,000 rows divided by the time of the whole loop, which
    // includes the truncates. The best time kept above covers the load alone.
    state.counters["rows/s"] =
        benchmark::Counter(double(RowCount) * state.iterations(), benchmark::Counter::kIsRate);
}

// COPY's binary form wants its integers in network byte order: 3 goes out as the bytes 00 00 00
// 03. V is a copy, so swapping it in place does not touch the caller's value.
void Put32(std::string& Out, std::uint32_t V) {
    V = htonl(V);
    Out.append(reinterpret_cast<const char*>(&V), 4);
}

// The same rows through libpq, one PQputCopyData a row as a program writes
// them (libpq buffers them itself).
void RunLibpq(benchmark::State& state, bool Text, double& Best) {
    PGconn* conn = TheCluster->ConnectLibpq(state);
    // Without a connection the best time is not updated, and main() then leaves out the table.
    if (!conn) return;
    PQclear(PQexec(conn, CreateTable));
    for (auto _ : state) {
        PQclear(PQexec(conn, "truncate bench_load"));
        const auto start = std::chrono::steady_clock::now();
        PGresult* res = PQexec(conn, Text ? "COPY bench_load(id, total, nome) FROM STDIN"
                                          : "COPY BINARY bench_load(id, total, nome) FROM STDIN");
        if (PQresultStatus(res) != PGRES_COPY_IN) state.SkipWithError(PQerrorMessage(conn));
        PQclear(res);
        std::string row;
        if (!Text) {
            // The length is given because the signature ends in a zero byte, which a plain C
            // string would drop.
            row.assign("PGCOPY\n\xff\r\n\0", 11);
            // The flags and the length of the header extension, both zero, complete a header of 19
            // bytes.
            Put32(row, 0);
            Put32(row, 0);
            PQputCopyData(conn, row.data(), static_cast<int>(row.size()));
        }
        for (int r = 1; r <= RowCount; ++r) {
            // Clearing keeps the string's capacity, so one buffer serves for all the rows.
            row.clear();
            const std::string name = Name(r);
            if (Text) {
                // Row 7 is "7", tab, "7000", tab, "produto 7", newline. The names contain no tab,
                // newline or backslash, so nothing needs escaping.
                row = std::to_string(r) + '\t' + std::to_string(static_cast<std::int64_t>(r) * 1000) + '\t' +
                      name + '\n';
            } else {
                // A binary row is a 16-bit field count, then for each field a 32-bit length and
                // its bytes. Row 7 takes 2 + (4 + 4) + (4 + 8) + (4 + 9) = 35 bytes.
                const std::uint16_t fields = htons(3);
                row.append(reinterpret_cast<const char*>(&fields), 2);
                Put32(row, 4);
                Put32(row, static_cast<std::uint32_t>(r));
                Put32(row, 8);
                const std::uint64_t total = static_cast<std::uint64_t>(r) * 1000;
                // The high half goes first, so the two swapped halves together form one big-endian
                // 64-bit integer.
                Put32(row, static_cast<std::uint32_t>(total >> 32));
                Put32(row, static_cast<std::uint32_t>(total));
                Put32(row, static_cast<std::uint32_t>(name.size()));
                row += name;
            }
            PQputCopyData(conn, row.data(), static_cast<int>(row.size()));
        }
        // A 16-bit -1 where the next row's field count would stand marks the end of the binary
        // data.
        if (!Text) PQputCopyData(conn, "\xff\xff", 2);
        // Null means a normal end, not an abort. The result read next tells whether the server
        // accepted the rows, so the time includes the server finishing the COPY.
        PQputCopyEnd(conn, nullptr);
        res = PQgetResult(conn);
        if (PQresultStatus(res) != PGRES_COMMAND_OK) state.SkipWithError(PQerrorMessage(conn));
        PQclear(res);
        RecordBest(Best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    PQfinish(conn);
    state.counters["rows/s"] =
        benchmark::Counter(double(RowCount) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_LibpqBinary(benchmark::State& state) {
    RunLibpq(state, false, BestLibpqBinary);
}
void BM_LoaderBinary(benchmark::State& state) {
    RunLoader(state, false, BestLoaderBinary);
}
void BM_LibpqText(benchmark::State& state) {
    RunLibpq(state, true, BestLibpqText);
}
void BM_LoaderText(benchmark::State& state) {
    RunLoader(state, true, BestLoaderText);
}

// Each libpq case runs just before the loader case of the same form. Real time is used so that the
// server's share counts.
BENCHMARK(BM_LibpqBinary)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoaderBinary)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibpqText)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoaderText)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!benchsupport::RunOnCluster("pgloader", TheCluster)) return 1;
    // All four cases must have run: a filter that skips one would leave a zero to divide by.
    if (BestLibpqBinary > 0 && BestLoaderBinary > 0 && BestLibpqText > 0 && BestLoaderText > 0) {
        std::printf("\nbest of 3, %d rows:\n", RowCount);
        std::printf("  libpq PQputCopyData, binary %9.0f rows/s\n", RowCount / BestLibpqBinary);
        // The factor is the loader's time over libpq's: 1.5 s against 1.0 s prints 1.50x, so below
        // 1 means the loader is faster.
        std::printf("  loader, binary              %9.0f rows/s  (%.2fx libpq's time)\n",
                    RowCount / BestLoaderBinary, BestLoaderBinary / BestLibpqBinary);
        std::printf("  libpq PQputCopyData, text   %9.0f rows/s\n", RowCount / BestLibpqText);
        std::printf("  loader, text                %9.0f rows/s  (%.2fx libpq's time)\n",
                    RowCount / BestLoaderText, BestLoaderText / BestLibpqText);
    }
    benchmark::Shutdown();
    return 0;
}
