// Fetch speed of the provider's record set next to the session layer alone
// and to libpq, on the same query in the same run: 1,000,000 rows of (int4,
// int8, numeric, text, timestamp) from generate_series. Then the alerter's
// delay: from a NOTIFY sent by another session to the event on the main
// thread. Starts its own throwaway cluster.
#include "data/postgresql/PgSQLAlerter.h"
#include "data/postgresql/PgSQLReader.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "platform/Dispatcher.h"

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
#include <vector>

namespace {

using namespace benchsupport;

// The benchmarks share one cluster and leave their results in the file-level variables below: each
// fetch benchmark keeps its best time in seconds, and the notification benchmark appends one delay
// in ms per message. Nothing is compared while they run; main prints the tables from these
// variables once RunOnCluster has returned. TheCluster is dereferenced by every benchmark, so it
// must be set before the first one starts.
constexpr int RowCount = FetchRowCount;
const std::string& Sql = FetchSql();

Cluster* TheCluster = nullptr;

// 0 means not measured: main tests for > 0 before it divides by a time, so a benchmark filtered
// out on the command line never reaches a ratio.
double BestRecordSet = 0, BestRecordSetOnDemand = 0, BestLayer = 0, BestLibpq = 0;
std::vector<double> NotificationMs; // one per notification, every iteration

std::unique_ptr<TPgSQLConnection> ConnectProvider() {
    InitPostgreSQLUniProvider();
    std::unique_ptr<TCRConnection> made =
        UniProviders().GetProvider("PostgreSQL")->GetConnectionClass().Create();
    // The provider hands back the base type. The cast is unchecked and relies on this provider
    // creating a TPgSQLConnection; release() passes ownership on, so one pointer owns the object
    // throughout.
    std::unique_ptr<TPgSQLConnection> c(static_cast<TPgSQLConnection*>(made.release()));
    c->SetServer(TheCluster->Env["TESTDB_HOST"]);
    c->SetProp(prDatabase, TheCluster->Env["TESTDB_DATABASE"]);
    c->SetUsername(TheCluster->Env["TESTDB_SCRAM_USER"]);
    c->SetPassword(TheCluster->Env["TESTDB_SCRAM_PASSWORD"]);
    c->SetProp(prConnectionTimeout, 15);
    c->Connect("");
    return c;
}

// Opens the query on a record set (all rows at open, or on demand while
// walking) and reads every value of every row through the record store.
void RunRecordSet(benchmark::State& state, bool FetchAll, double& Best) {
    auto c = ConnectProvider();
    for (auto _ : state) {
        // The clock covers creating, opening, walking and closing the record set; connecting stays
        // outside the loop.
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<TCRRecordSet> rs = c->CreateRecordSet();
        rs->SetProp(prSimpleQueryExecute, false); // as a dataset runs it: the extended flow, binary values
        rs->SetProp(prExtendedFieldsInfo, false);
        rs->SetProp(prFetchAll, FetchAll);
        // Set alike in both modes, so FetchAll is the only setting in which the two record set
        // benchmarks differ.
        rs->SetProp(prFetchRows, 1000);
        rs->SetSQL(Sql);
        rs->Open();
        void* buf = rs->AllocRecBuf();
        long long sum = 0;
        int rows = 0;
        const TFieldDesc& id = *rs->Fields()[0];
        rs->SetToBegin();
        for (;;) {
            // The end shows only after a step past the last row, so EOF is tested between the
            // fetch and the use of buf; an empty result leaves rows at 0.
            rs->GetNextRecord(buf);
            if (rs->GetEOF()) break;
            std::int32_t v = 0;
            // Copying the bytes needs no alignment at the field's offset. The sum is 64-bit
            // because 1,000,000 int4 values can reach about 2.1e15.
            std::memcpy(&v, static_cast<char*>(buf) + id.DataOffset(), sizeof v);
            sum += v;
            ++rows;
        }
        TData::FreeRecBuf(buf);
        rs->Close();
        // A walk that ended early would otherwise pass for a fast one.
        if (rows != RowCount) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
        RecordBest(Best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Averaged over all iterations, unlike the best time in main's table: 3 iterations in 6 s give
    // 500,000 rows/s.
    state.counters["rows/s"] =
        benchmark::Counter(double(RowCount) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_RecordSetFetchAll(benchmark::State& state) {
    RunRecordSet(state, true, BestRecordSet);
}

void BM_RecordSetOnDemand(benchmark::State& state) {
    RunRecordSet(state, false, BestRecordSetOnDemand);
}

void BM_SessionLayer(benchmark::State& state) {
    BenchSessionFetch(state, *TheCluster, BestLayer);
}

void BM_Libpq(benchmark::State& state) {
    BenchLibpqFetch(state, *TheCluster, BestLibpq);
}

// A notification at a time: sent by one session, awaited as the alerter's
// event on the main thread (the dispatcher's loop runs here).
void BM_NotificationToMainThread(benchmark::State& state) {
    platform::Dispatcher& loop = platform::Dispatcher::Instance();
    loop.BindToCurrentThread();
    auto listening = ConnectProvider();
    auto sending = ConnectProvider();
    std::unique_ptr<TCRAlerter> made = UniProviders().GetProvider("PostgreSQL")->GetAlerterClass().Create();
    auto& alerter = dynamic_cast<TPgSQLAlerter&>(*made);
    alerter.SetConnection(listening.get());
    alerter.EventNames().Add("bench");
    int received = 0;
    // The handler holds a reference to a local, so the alerter has to be stopped before this
    // function returns; the timeout path breaks out of the loop and still reaches Stop.
    alerter.OnEvent = [&](const std::string&, int, const std::string&) { ++received; };
    alerter.Start();
    for (auto _ : state) {
        // Waiting for a count above this snapshot ties each wait to a new event: with 4 received
        // so far, it ends at the fifth.
        const int before = received;
        // Taken before the NOTIFY is executed, so the delay includes the sending session's own
        // call.
        const auto sent = std::chrono::steady_clock::now();
        sending->ExecuteSQL("NOTIFY bench");
        if (!loop.RunUntil([&] { return received > before; }, 10000)) {
            state.SkipWithError("no notification within 10 s");
            break;
        }
        NotificationMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
    }
    alerter.Stop();
}

// Wall time, since the server works in another process and its share would be missing from this
// one's processor time. The 3 iterations match the "best of 3" heading in main.
BENCHMARK(BM_Libpq)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionLayer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordSetFetchAll)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordSetOnDemand)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NotificationToMainThread)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!benchsupport::RunOnCluster("pgprovider", TheCluster)) return 1;
    if (BestLibpq > 0 && BestLayer > 0 && BestRecordSet > 0) {
        std::printf("\nbest of 3, %d rows:\n", RowCount);
        std::printf("  libpq PQexec               %9.0f rows/s\n", RowCount / BestLibpq);
        // The ratios divide times, so the reference goes on top: libpq at 0.5 s against a layer at
        // 1.0 s prints 0.50x, half the speed.
        std::printf("  session layer              %9.0f rows/s  (%.2fx libpq)\n", RowCount / BestLayer,
                    BestLibpq / BestLayer);
        std::printf("  record set, all at open    %9.0f rows/s  (%.2fx libpq, %.2fx session layer)\n",
                    RowCount / BestRecordSet, BestLibpq / BestRecordSet, BestLayer / BestRecordSet);
        if (BestRecordSetOnDemand > 0)
            std::printf("  record set, on demand      %9.0f rows/s  (%.2fx libpq, %.2fx session layer)\n",
                        RowCount / BestRecordSetOnDemand, BestLibpq / BestRecordSetOnDemand,
                        BestLayer / BestRecordSetOnDemand);
    }
    if (!NotificationMs.empty()) {
        // The percentiles and back() as the maximum both depend on ascending order.
        std::sort(NotificationMs.begin(), NotificationMs.end());
        const auto at = [](double Share) {
            // With 1,000 delays, 0.5 picks index 500 and 0.99 index 990; the min keeps a share of
            // 1 on the last element.
            return NotificationMs[std::min(NotificationMs.size() - 1,
                                           size_t(Share * double(NotificationMs.size())))];
        };
        std::printf("\n%zu notifications, sent to the event on the main thread:\n", NotificationMs.size());
        std::printf("  notification delay p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", at(0.5), at(0.99),
                    NotificationMs.back());
    }
    benchmark::Shutdown();
    return 0;
}
