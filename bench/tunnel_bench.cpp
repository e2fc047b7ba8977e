// The order-line statements of the application through the HTTP tunnel
// (the tests' relay script on loopback) next to a direct connection, in the
// same run: next line number, line list, insert, list again, roll back.
// Starts its own throwaway cluster.
#include "app/detail/Statements.h"
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "bench/support/BenchCluster.h"
#include "support/TunnelEndpoint.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace benchsupport;

// Both pointers refer to locals of main() and are valid only while the benchmarks run.
Cluster* TheCluster = nullptr;
testsupport::TunnelEndpoint* TheScript = nullptr;
// Best times in seconds, kept outside the benchmarks so that main() can compare them afterwards.
// Zero means nothing was recorded.
double BestDirect = 0, BestTunnel = 0, BestConnectDirect = 0, BestConnectTunnel = 0;

// Returns a configured connection that is not yet open. Direct and tunnel differ only in the two
// HTTP options, so a difference in time comes from the route and not from the login or the
// database.
std::unique_ptr<TUniConnection> Connection(bool Tunnel) {
    InitPostgreSQLUniProvider();
    auto c = std::make_unique<TUniConnection>(nullptr);
    c->SetProviderName("PostgreSQL");
    c->SetServer(TheCluster->Env["TESTDB_HOST"]);
    c->SetPort(5432);
    c->SetDatabase(TheCluster->Env["TESTDB_DATABASE"]);
    c->SetUsername(TheCluster->Env["TESTDB_SCRAM_USER"]);
    c->SetPassword(TheCluster->Env["TESTDB_SCRAM_PASSWORD"]);
    c->SetLoginPrompt(false);
    if (Tunnel) {
        c->SpecificOptions().SetValue("UseHttp", "True");
        c->SpecificOptions().SetValue("HttpUrl", TheScript->Url());
    }
    return c;
}

// The query is returned unopened and keeps a pointer to the connection, so the connection must
// outlive it.
std::unique_ptr<TUniQuery> Query(TUniConnection& c, const std::string& SQL) {
    auto q = std::make_unique<TUniQuery>(nullptr);
    q->SetConnection(&c);
    q->SetSQLText(SQL);
    return q;
}

// Runs one order line's statements in a transaction that is rolled back. The inserted line never
// stays, so each iteration meets the same line number and an equally long list.
void OrderLine(TUniConnection& c, int Order, int Product) {
    c.StartTransaction();
    auto next = Query(c, mtsql::QCodprodutoPedido);
    next->ParamByName("codpedido")->SetAsInteger(Order);
    next->Open();
    const int line = next->Fields()[0]->AsInteger();
    auto list = Query(c, mtsql::QListaProdutoPedido);
    list->ParamByName("codpedido")->SetAsInteger(Order);
    list->Open();
    auto insert = Query(c, "insert into produtopedido (codproduto, codpedido, codprodutopedido, quantidade, "
                           "valorunitario, valortotal) values (:p, :o, :l, 2, 3.5, 7)");
    // The fixed amounts agree with each other: 2 units at 3.5 make the total of 7.
    insert->ParamByName("p")->SetAsInteger(Product);
    insert->ParamByName("o")->SetAsInteger(Order);
    insert->ParamByName("l")->SetAsInteger(line);
    insert->ExecSQL();
    // Reopening fetches the list again from the server, now with the line just inserted, which is
    // visible inside the same transaction.
    list->Close();
    list->Open();
    benchmark::DoNotOptimize(list->RecordCount());
    c.Rollback();
}

// Returns the first column of the first row as an integer, so the statement should yield a row;
// the callers use min(), which always does.
int Scalar(TUniConnection& c, const std::string& SQL) {
    auto q = Query(c, SQL);
    q->Open();
    return q->Fields()[0]->AsInteger();
}

// Login and the choice of an existing order and product happen before the loop, so only
// OrderLine() is timed. The separate clock feeds the best time that main() prints.
void RunOrderLines(benchmark::State& state, bool Tunnel, double& Best) {
    auto c = Connection(Tunnel);
    c->Connect();
    const int order = Scalar(*c, "select min(codpedido) from pedido");
    const int product = Scalar(*c, "select min(codproduto) from produto");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        OrderLine(*c, order, product);
        RecordBest(Best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    c->Disconnect();
    // A tunnel run that never reached the script would compare nothing.
    if (Tunnel && TheScript->Requests('w') == 0) state.SkipWithError("no request reached the tunnel script");
}

// Every iteration logs in with a new connection. The separate clock covers Connect() alone, while
// the library's figure also includes creating the connection and disconnecting.
void RunConnect(benchmark::State& state, bool Tunnel, double& Best) {
    for (auto _ : state) {
        auto c = Connection(Tunnel);
        const auto start = std::chrono::steady_clock::now();
        c->Connect();
        RecordBest(Best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        c->Disconnect();
    }
}

void BM_OrderLineDirect(benchmark::State& state) {
    RunOrderLines(state, false, BestDirect);
}
void BM_OrderLineTunnel(benchmark::State& state) {
    RunOrderLines(state, true, BestTunnel);
}
void BM_ConnectDirect(benchmark::State& state) {
    RunConnect(state, false, BestConnectDirect);
}
void BM_ConnectTunnel(benchmark::State& state) {
    RunConnect(state, true, BestConnectTunnel);
}

// Real time is used because these runs mostly wait for the server, which CPU time would leave out.
// Both routes get the same fixed number of iterations.
BENCHMARK(BM_OrderLineDirect)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrderLineTunnel)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConnectDirect)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConnectTunnel)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    try {
        // The cluster is declared before the script, so it is destroyed after it.
        Cluster cluster("tunnel");
        testsupport::TunnelEndpoint script;
        TheCluster = &cluster;
        TheScript = &script;
        benchmark::RunSpecifiedBenchmarks();
        TheScript = nullptr;
        TheCluster = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tunnel_bench: %s\n", e.what());
        return 1;
    }
    // A benchmark filter can leave one side unmeasured; the line is then skipped, which also
    // avoids dividing by zero. For 4 ms direct and 10 ms through the tunnel it prints 2.5x.
    if (BestDirect > 0 && BestTunnel > 0)
        std::printf(
            "\nbest run of the order-line statements: direct %.2f ms, tunnel %.2f ms (%.1fx direct)\n",
            BestDirect * 1e3, BestTunnel * 1e3, BestTunnel / BestDirect);
    if (BestConnectDirect > 0 && BestConnectTunnel > 0)
        std::printf("best login: direct %.2f ms, tunnel %.2f ms (%.1fx direct)\n", BestConnectDirect * 1e3,
                    BestConnectTunnel * 1e3, BestConnectTunnel / BestConnectDirect);
    return 0;
}
