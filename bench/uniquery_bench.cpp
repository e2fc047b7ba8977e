// TUniQuery over the PostgreSQL provider next to libpq, in one run on a
// throwaway cluster: opening and fetching 1,000,000 rows of (int4, int8,
// numeric, text, timestamp); an order line as the program stores it (in one
// transaction, the order's lock, then the one statement that numbers and
// stores the line and makes the order's totals); and the older order-line
// path (append to the order-line query with server defaults, ApplyUpdates,
// then the order totals UPDATE). Each against the same work done through
// libpq (the order lines with statements prepared once, the older path also
// with PQexecParams).
#include "app/detail/Statements.h"
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "bench/support/BenchCluster.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Rows of the fetch and lines per order-line run; $UNIQUERY_BENCH_ROWS and
// $UNIQUERY_BENCH_LINES make profiling runs shorter.
const int RowCount =
    std::getenv("UNIQUERY_BENCH_ROWS") ? std::atoi(std::getenv("UNIQUERY_BENCH_ROWS")) : 1000000;
const int OrderLines =
    std::getenv("UNIQUERY_BENCH_LINES") ? std::atoi(std::getenv("UNIQUERY_BENCH_LINES")) : 2000;

const std::string FetchSql = "select g::int4, g::int8, (g * 1.25)::numeric(12,2), 'item number ' || g, "
                             "timestamp '2024-01-01 08:00' + g * interval '1 second' "
                             "from generate_series(1, " +
                             std::to_string(RowCount) + ") g";

// The application's order-line query and its totals statement, as the
// application sends them.
const std::string OrderLineSql = mtsql::TabProdutoPedido;
const std::string TotalsSql = mtsql::AtualizaTotalPedido;
// The statements of a line as the program stores it now.
const std::string LockSql = mtsql::QTravaPedido;
const std::string AddLineSql = mtsql::IncluiProdutoPedido;

// $UNIQUERY_BENCH_ONLY=libpq, prepared or uni runs one path of the order
// lines alone, for tracing its system calls or counting its instructions:
// the client's instructions a line are the difference between two runs
//   UNIQUERY_BENCH_ONLY=uni UNIQUERY_BENCH_LINES=N valgrind --tool=callgrind
//     --toggle-collect='*BM_OrderLines*' uniquery_bench --benchmark_filter=OrderLines
// at N=1 and N=101, divided by the 900 lines the second run adds (9 turns).
// The program's line the same way: UNIQUERY_BENCH_ONLY=uni or prepared,
// --toggle-collect='*BM_ProgramLines*' --benchmark_filter=ProgramLines.
const std::string Only = std::getenv("UNIQUERY_BENCH_ONLY") ? std::getenv("UNIQUERY_BENCH_ONLY") : "";

benchsupport::Cluster* TheCluster = nullptr;

struct Best {
    double Seconds = 0;
    void Record(double s) {
        if (Seconds == 0 || s < Seconds) Seconds = s;
    }
};
Best LibpqFetch, UniOpen, UniOpenWalk, UniOpenSimple, LibpqLines, PreparedLines, UniLines,
    PreparedProgramLines, UniProgramLines;
// TUniQuery time over libpq time (PQexecParams, PQexecPrepared) of each turn
// of the order-line benchmark:
// their median is steadier than the ratio of the two bests when the shared
// machine's load changes between turns.
std::vector<double> LineRatios, PreparedRatios, ProgramRatios;

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of this thread so far, in seconds: in the program's own
// code and in the kernel (sending, receiving, waking up).
struct Cpu {
    double User = 0, System = 0;
    static Cpu Now() {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return {u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6, u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6};
    }
    Cpu operator-(const Cpu& o) const { return {User - o.User, System - o.System}; }
    Cpu& operator+=(const Cpu& o) {
        User += o.User;
        System += o.System;
        return *this;
    }
};

// One path's turn when the run times it (Only empty or naming it; 1 s
// otherwise), its processor time added to cpu.
template <class Run> double TimedTurn(const char* path, Cpu& cpu, Run&& run) {
    if (!Only.empty() && Only != path) return 1;
    const Cpu before = Cpu::Now();
    const double seconds = run();
    cpu += Cpu::Now() - before;
    return seconds;
}

// A path's processor time a line, as the benchmark's counters.
void CpuPerLine(benchmark::State& state, const std::string& path, const Cpu& cpu, double lines) {
    state.counters[path + " user us/line"] = benchmark::Counter(1e6 * cpu.User / lines);
    state.counters[path + " sys us/line"] = benchmark::Counter(1e6 * cpu.System / lines);
}

// One fetched row as the application would hold it.
struct Row {
    std::int32_t I4 = 0;
    std::int64_t I8 = 0;
    double Num = 0;
    std::string Text;
    double Stamp = 0;
};

int DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468; // days from 1970-01-01
}

// "YYYY-MM-DD HH:MM:SS[.ffffff]" as days from 1899-12-30.
double ParseStamp(const char* s, int len) {
    auto num = [&](int from, int count) {
        int v = 0;
        std::from_chars(s + from, s + from + count, v);
        return v;
    };
    double days = DaysFromCivil(num(0, 4), num(5, 2), num(8, 2)) + 25569.0;
    double secs = num(11, 2) * 3600 + num(14, 2) * 60 + num(17, 2);
    if (len > 20 && s[19] == '.') {
        double f = 0;
        std::from_chars(s + 19, s + len, f);
        secs += f;
    }
    return days + secs / 86400;
}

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

void BM_LibpqFetch(benchmark::State& state) {
    PGconn* conn = TheCluster->ConnectLibpq(state);
    if (!conn) return;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        PGresult* res = PQexec(conn, FetchSql.c_str());
        const int rows = PQntuples(res);
        std::vector<Row> out(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            Row& row = out[size_t(r)];
            const char* v = PQgetvalue(res, r, 0);
            std::from_chars(v, v + PQgetlength(res, r, 0), row.I4);
            v = PQgetvalue(res, r, 1);
            std::from_chars(v, v + PQgetlength(res, r, 1), row.I8);
            v = PQgetvalue(res, r, 2);
            std::from_chars(v, v + PQgetlength(res, r, 2), row.Num);
            row.Text.assign(PQgetvalue(res, r, 3), size_t(PQgetlength(res, r, 3)));
            row.Stamp = ParseStamp(PQgetvalue(res, r, 4), PQgetlength(res, r, 4));
        }
        PQclear(res);
        if (rows != RowCount || out.back().I8 != RowCount) state.SkipWithError("wrong rows");
        benchmark::DoNotOptimize(out.data());
        LibpqFetch.Record(Since(start));
    }
    PQfinish(conn);
}

// Open (every row fetched into the query); with Walk, every value of every
// row is then read through the fields into the same C++ values.
void RunUniFetch(benchmark::State& state, bool Walk, Best& best, bool Simple = false) {
    auto c = ConnectUni();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TUniQuery q(nullptr);
        q.SetConnection(c.get());
        q.SetSQLText(FetchSql);
        if (Simple) q.SpecificOptions().SetValue("UnpreparedExecute", "True"); // text values
        q.Open();
        long long sum = 0;
        if (Walk) {
            TField* f[5];
            for (int i = 0; i < 5; ++i)
                f[i] = q.Fields()[i];
            Row row;
            for (q.First(); !q.Eof(); q.Next()) {
                row.I4 = f[0]->AsInteger();
                row.I8 = f[1]->AsLargeInt();
                row.Num = f[2]->AsFloat();
                row.Text = f[3]->AsString();
                row.Stamp = f[4]->AsDateTime();
                sum += row.I4;
            }
        } else {
            sum = q.RecordCount();
        }
        q.Close();
        benchmark::DoNotOptimize(sum);
        best.Record(Since(start));
    }
}

void BM_UniQueryOpen(benchmark::State& state) {
    RunUniFetch(state, false, UniOpen);
}
void BM_UniQueryOpenAndWalk(benchmark::State& state) {
    RunUniFetch(state, true, UniOpenWalk);
}
void BM_UniQueryOpenSimpleProtocol(benchmark::State& state) {
    RunUniFetch(state, false, UniOpenSimple, true);
}

// A fresh order for the lines of one run; its key.
int NewOrder(PGconn* conn) {
    PGresult* res = PQexec(conn, "insert into pedido (dataemisao, datasaida, horasaida, codmesa) values "
                                 "(current_date, current_date, '12:00', 2) returning codpedido");
    const int order = std::atoi(PQgetvalue(res, 0, 0));
    PQclear(res);
    return order;
}

void DropOrder(PGconn* conn, int order) {
    const std::string o = std::to_string(order);
    PQclear(PQexec(conn, ("delete from produtopedido where codpedido = " + o).c_str()));
    PQclear(PQexec(conn, ("delete from pedido where codpedido = " + o).c_str()));
}

// The order-line path through libpq: the statements the query path sends
// (open the empty line query, draw the server defaults, insert, totals),
// each through PQexecParams with text parameters.
struct LibpqLinePath {
    PGconn* Conn;
    std::string Select = OrderLineSql, Totals = TotalsSql;
    const std::string Defaults = "SELECT nextval('produtopedido_sequencia_seq'::regclass), now()";
    const std::string Insert =
        "INSERT INTO produtopedido (codproduto, codpedido, quantidade, valorunitario, valortotal, acrescimo, "
        "codprodutopedido, situacao, datahorainsercao, sequencia, sequenciaacrescimo, totalproduto, "
        "liberado) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)";

    explicit LibpqLinePath(PGconn* C) : Conn(C) {
        auto replace = [&](std::string& s, const std::string& from, const std::string& to) {
            for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
                s.replace(p, from.size(), to);
        };
        // The longest name first: ":codproduto" is the start of ":codprodutopedido".
        replace(Select, ":codprodutopedido", "$3");
        replace(Select, ":codproduto", "$1");
        replace(Select, ":codpedido", "$2");
        replace(Totals, ":codpedido", "$1");
    }
    // Seconds for OrderLines lines of one new order.
    double Run(benchmark::State& state) {
        const int order = NewOrder(Conn);
        const std::string o = std::to_string(order);
        const auto start = std::chrono::steady_clock::now();
        for (int line = 1; line <= OrderLines; ++line) {
            const std::string l = std::to_string(line);
            const char* keys[] = {"123", o.c_str(), l.c_str()};
            PGresult* s = PQexecParams(Conn, Select.c_str(), 3, nullptr, keys, nullptr, nullptr, 0);
            if (PQresultStatus(s) != PGRES_TUPLES_OK) state.SkipWithError(PQresultErrorMessage(s));
            PQclear(s);
            PGresult* d = PQexecParams(Conn, Defaults.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
            const std::string seq = PQgetvalue(d, 0, 0), now = PQgetvalue(d, 0, 1);
            PQclear(d);
            const char* values[] = {"123",    o.c_str(),   "2",         "4", "8", "0", l.c_str(),
                                    "Válido", now.c_str(), seq.c_str(), "0", "8", "f"};
            PGresult* r = PQexecParams(Conn, Insert.c_str(), 13, nullptr, values, nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_COMMAND_OK) state.SkipWithError(PQresultErrorMessage(r));
            PQclear(r);
            const char* totalsParam[] = {o.c_str()};
            PGresult* t = PQexecParams(Conn, Totals.c_str(), 1, nullptr, totalsParam, nullptr, nullptr, 0);
            if (PQresultStatus(t) != PGRES_COMMAND_OK) state.SkipWithError(PQresultErrorMessage(t));
            PQclear(t);
        }
        const double seconds = Since(start);
        DropOrder(Conn, order);
        return seconds;
    }
};

// The same statements prepared once (PQprepare) and run per line through
// PQexecPrepared: the best a hand-written libpq program does.
struct LibpqPreparedLinePath : LibpqLinePath {
    explicit LibpqPreparedLinePath(PGconn* C) : LibpqLinePath(C) {
        const std::pair<const char*, const std::string*> statements[] = {{"line_select", &Select},
                                                                         {"line_defaults", &Defaults},
                                                                         {"line_insert", &Insert},
                                                                         {"line_totals", &Totals}};
        for (const auto& [name, sql] : statements) {
            PGresult* r = PQprepare(Conn, name, sql->c_str(), 0, nullptr);
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                throw std::runtime_error(std::string("prepare: ") + PQresultErrorMessage(r));
            PQclear(r);
        }
    }
    double Run(benchmark::State& state) {
        const int order = NewOrder(Conn);
        const std::string o = std::to_string(order);
        const auto start = std::chrono::steady_clock::now();
        for (int line = 1; line <= OrderLines; ++line) {
            const std::string l = std::to_string(line);
            const char* keys[] = {"123", o.c_str(), l.c_str()};
            PGresult* s = PQexecPrepared(Conn, "line_select", 3, keys, nullptr, nullptr, 0);
            if (PQresultStatus(s) != PGRES_TUPLES_OK) state.SkipWithError(PQresultErrorMessage(s));
            PQclear(s);
            PGresult* d = PQexecPrepared(Conn, "line_defaults", 0, nullptr, nullptr, nullptr, 0);
            const std::string seq = PQgetvalue(d, 0, 0), now = PQgetvalue(d, 0, 1);
            PQclear(d);
            const char* values[] = {"123",    o.c_str(),   "2",         "4", "8", "0", l.c_str(),
                                    "Válido", now.c_str(), seq.c_str(), "0", "8", "f"};
            PGresult* r = PQexecPrepared(Conn, "line_insert", 13, values, nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_COMMAND_OK) state.SkipWithError(PQresultErrorMessage(r));
            PQclear(r);
            const char* totalsParam[] = {o.c_str()};
            PGresult* t = PQexecPrepared(Conn, "line_totals", 1, totalsParam, nullptr, nullptr, 0);
            if (PQresultStatus(t) != PGRES_COMMAND_OK) state.SkipWithError(PQresultErrorMessage(t));
            PQclear(t);
        }
        const double seconds = Since(start);
        DropOrder(Conn, order);
        return seconds;
    }
};

// The same lines as the application adds them.
struct UniLinePath {
    PGconn* Admin;
    TUniQuery Lines{nullptr}, Totals{nullptr};

    UniLinePath(PGconn* A, TUniConnection* C) : Admin(A) {
        Lines.SetConnection(C);
        Lines.SetSQLText(OrderLineSql);
        Lines.SetCachedUpdates(true);
        Lines.Options().SetDefaultValues(true);
        Lines.Options().SetAutoPrepare(true);
        Lines.Options().SetPrepareUpdateSQL(true);
        Totals.SetConnection(C);
        Totals.SetSQLText(TotalsSql);
        // As the application sets it: the totals statement is prepared on
        // its first run and only bound and executed after that.
        Totals.Options().SetAutoPrepare(true);
    }
    double Run() {
        const int order = NewOrder(Admin);
        const auto start = std::chrono::steady_clock::now();
        for (int line = 1; line <= OrderLines; ++line) {
            Lines.Close();
            Lines.ParamByName("codproduto")->SetValue(Variant(123));
            Lines.ParamByName("codpedido")->SetValue(Variant(order));
            Lines.ParamByName("codprodutopedido")->SetValue(Variant(line));
            Lines.Open();
            Lines.Append();
            Lines.FieldByName("codproduto")->SetAsInteger(123);
            Lines.FieldByName("codpedido")->SetAsInteger(order);
            Lines.FieldByName("quantidade")->SetAsFloat(2);
            Lines.FieldByName("valorunitario")->SetAsFloat(4);
            Lines.FieldByName("valortotal")->SetAsFloat(8);
            Lines.FieldByName("situacao")->SetAsString("Válido");
            Lines.FieldByName("totalproduto")->SetAsFloat(8);
            Lines.FieldByName("codprodutopedido")->SetAsInteger(line);
            Lines.FieldByName("acrescimo")->SetAsFloat(0);
            Lines.ApplyUpdates();
            benchmark::DoNotOptimize(Lines.FieldByName("sequencia")->AsInteger());
            Lines.Close();
            Totals.ParamByName("codpedido")->SetValue(Variant(order));
            Totals.ExecSQL();
        }
        const double seconds = Since(start);
        DropOrder(Admin, order);
        return seconds;
    }
};

// Named parameters of a statement as $1.. in the order given; the longest
// names are replaced first, so that one name that starts another is not
// taken out of it.
std::string Numbered(std::string sql, std::vector<std::string> names) {
    std::vector<std::pair<std::string, std::string>> byLength;
    for (size_t i = 0; i < names.size(); ++i)
        byLength.emplace_back(":" + names[i], "$" + std::to_string(i + 1));
    std::stable_sort(byLength.begin(), byLength.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [from, to] : byLength)
        for (size_t p = sql.find(from); p != std::string::npos; p = sql.find(from, p + to.size()))
            sql.replace(p, from.size(), to);
    if (sql.find(':') != std::string::npos)
        throw std::runtime_error("a parameter left unnumbered in: " + sql);
    return sql;
}

// A line as the program stores it, through libpq with the statements
// prepared once: BEGIN, the order's lock, the statement that numbers and
// stores the line and makes the totals (its number and sequence read),
// COMMIT.
struct LibpqProgramLinePath {
    PGconn* Conn;
    explicit LibpqProgramLinePath(PGconn* C) : Conn(C) {
        const std::pair<const char*, std::string> statements[] = {
            {"program_lock", Numbered(LockSql, {"codpedido"})},
            {"program_line",
             Numbered(AddLineSql, {"codproduto", "codpedido", "quantidade", "valorunitario", "valortotal",
                                   "totalproduto", "acrescimo", "codvendedor", "impressao"})}};
        for (const auto& [name, sql] : statements) {
            PGresult* r = PQprepare(Conn, name, sql.c_str(), 0, nullptr);
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                throw std::runtime_error(std::string("prepare: ") + PQresultErrorMessage(r));
            PQclear(r);
        }
    }
    void Check(benchmark::State& state, PGresult* r, ExecStatusType wanted) {
        if (PQresultStatus(r) != wanted) state.SkipWithError(PQresultErrorMessage(r));
    }
    double Run(benchmark::State& state) {
        const int order = NewOrder(Conn);
        const std::string o = std::to_string(order);
        long long sum = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int line = 1; line <= OrderLines; ++line) {
            PGresult* b = PQexec(Conn, "BEGIN");
            Check(state, b, PGRES_COMMAND_OK);
            PQclear(b);
            const char* lockParam[] = {o.c_str()};
            PGresult* l = PQexecPrepared(Conn, "program_lock", 1, lockParam, nullptr, nullptr, 0);
            Check(state, l, PGRES_TUPLES_OK);
            PQclear(l);
            const char* values[] = {"123", o.c_str(), "2", "4", "8", "8", "0", nullptr, "0"};
            PGresult* r = PQexecPrepared(Conn, "program_line", 9, values, nullptr, nullptr, 0);
            Check(state, r, PGRES_TUPLES_OK);
            if (PQntuples(r) == 1) sum += std::atoi(PQgetvalue(r, 0, 0)) + std::atoi(PQgetvalue(r, 0, 1));
            PQclear(r);
            PGresult* c = PQexec(Conn, "COMMIT");
            Check(state, c, PGRES_COMMAND_OK);
            PQclear(c);
        }
        const double seconds = Since(start);
        benchmark::DoNotOptimize(sum);
        DropOrder(Conn, order);
        return seconds;
    }
};

// The same lines as the program stores them (its queries set as the
// program's data module sets them).
struct UniProgramLinePath {
    PGconn* Admin;
    TUniConnection* Conn;
    TUniQuery Lock{nullptr}, Line{nullptr};

    UniProgramLinePath(PGconn* A, TUniConnection* C) : Admin(A), Conn(C) {
        Lock.SetConnection(C);
        Lock.SetSQLText(LockSql);
        Lock.Options().SetAutoPrepare(true);
        Line.SetConnection(C);
        Line.SetSQLText(AddLineSql);
        Line.Options().SetAutoPrepare(true);
        Line.SpecificOptions().SetValue("ExtendedFieldsInfo", "False");
    }
    double Run(benchmark::State& state) {
        const int order = NewOrder(Admin);
        long long sum = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int line = 1; line <= OrderLines; ++line) {
            Conn->StartTransaction();
            Lock.ParamByName("codpedido")->SetAsInteger(order);
            Lock.ExecSQL();
            Line.Close();
            Line.ParamByName("codproduto")->SetAsInteger(123);
            Line.ParamByName("codpedido")->SetAsInteger(order);
            Line.ParamByName("quantidade")->SetAsFloat(2);
            Line.ParamByName("valorunitario")->SetAsFloat(4);
            Line.ParamByName("valortotal")->SetAsFloat(8);
            Line.ParamByName("totalproduto")->SetAsFloat(8);
            Line.ParamByName("acrescimo")->SetAsFloat(0);
            TDAParam& seller = *Line.ParamByName("codvendedor");
            seller.SetAsInteger(0);
            seller.Clear();
            Line.ParamByName("impressao")->SetAsString("0");
            Line.Open();
            if (Line.RecordCount() != 1) state.SkipWithError("no line number");
            sum += Line.FieldByName("codprodutopedido")->AsInteger() +
                   Line.FieldByName("sequencia")->AsInteger();
            Line.Close();
            Conn->Commit();
        }
        const double seconds = Since(start);
        benchmark::DoNotOptimize(sum);
        DropOrder(Admin, order);
        return seconds;
    }
};

// Two libpq links of one benchmark: one for plain statements, one for the
// prepared ones; Prepared is null when either could not be made (the
// benchmark was told why).
struct LibpqPair {
    explicit LibpqPair(benchmark::State& state) : Plain(TheCluster->ConnectLibpq(state)) {
        if (Plain) Prepared = TheCluster->ConnectLibpq(state);
    }
    ~LibpqPair() {
        if (Prepared) PQfinish(Prepared);
        if (Plain) PQfinish(Plain);
    }
    LibpqPair(const LibpqPair&) = delete;
    LibpqPair& operator=(const LibpqPair&) = delete;
    PGconn* Plain = nullptr;
    PGconn* Prepared = nullptr;
};

// The program's line through libpq prepared and through the queries, in
// turns; the best run of each counts.
void BM_ProgramLines(benchmark::State& state) {
    LibpqPair links(state);
    if (!links.Prepared) return;
    PGconn* conn = links.Plain;
    PGconn* preparedConn = links.Prepared;
    auto c = ConnectUni();
    LibpqProgramLinePath prepared(preparedConn);
    UniProgramLinePath uni(conn, c.get());
    Cpu preparedCpu, uniCpu;
    for (auto _ : state) {
        const double p = TimedTurn("prepared", preparedCpu, [&] { return prepared.Run(state); });
        const double b = TimedTurn("uni", uniCpu, [&] { return uni.Run(state); });
        PreparedProgramLines.Record(p);
        UniProgramLines.Record(b);
        ProgramRatios.push_back(b / p);
    }
    const double lines = double(OrderLines) * state.iterations();
    state.counters["prepared lines/s"] = benchmark::Counter(OrderLines / PreparedProgramLines.Seconds);
    state.counters["TUniQuery lines/s"] = benchmark::Counter(OrderLines / UniProgramLines.Seconds);
    CpuPerLine(state, "prepared", preparedCpu, lines);
    CpuPerLine(state, "TUniQuery", uniCpu, lines);
}

// The three paths in turns, so that a change in the shared machine's load
// falls on all alike; the best run of each counts.
void BM_OrderLines(benchmark::State& state) {
    LibpqPair links(state);
    if (!links.Prepared) return;
    PGconn* conn = links.Plain;
    PGconn* preparedConn = links.Prepared;
    auto c = ConnectUni();
    LibpqLinePath libpq(conn);
    LibpqPreparedLinePath prepared(preparedConn);
    UniLinePath uni(conn, c.get());
    double all = 0;
    Cpu libpqCpu, preparedCpu, uniCpu;
    for (auto _ : state) {
        const double a = TimedTurn("libpq", libpqCpu, [&] { return libpq.Run(state); });
        const double p = TimedTurn("prepared", preparedCpu, [&] { return prepared.Run(state); });
        const double b = TimedTurn("uni", uniCpu, [&] { return uni.Run(); });
        LibpqLines.Record(a);
        PreparedLines.Record(p);
        UniLines.Record(b);
        LineRatios.push_back(b / a);
        PreparedRatios.push_back(b / p);
        all += a + p + b;
    }
    const double lines = double(OrderLines) * state.iterations();
    state.counters["libpq lines/s"] = benchmark::Counter(OrderLines / LibpqLines.Seconds);
    state.counters["prepared lines/s"] = benchmark::Counter(OrderLines / PreparedLines.Seconds);
    state.counters["TUniQuery lines/s"] = benchmark::Counter(OrderLines / UniLines.Seconds);
    // Processor time a line, to tell the program's own cost from the round
    // trips and the server's work.
    CpuPerLine(state, "libpq", libpqCpu, lines);
    CpuPerLine(state, "prepared", preparedCpu, lines);
    CpuPerLine(state, "TUniQuery", uniCpu, lines);
    benchmark::DoNotOptimize(all);
}

BENCHMARK(BM_LibpqFetch)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UniQueryOpen)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UniQueryOpenAndWalk)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UniQueryOpenSimpleProtocol)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramLines)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrderLines)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!benchsupport::RunOnCluster("uniquery", TheCluster)) return 1;
    std::printf("\nbest of 3 (order lines: best of 9, the paths of a case in turns):\n");
    if (LibpqFetch.Seconds > 0) {
        std::printf("  fetch %d rows, libpq into C++ values  %9.0f rows/s\n", RowCount,
                    RowCount / LibpqFetch.Seconds);
        if (UniOpen.Seconds > 0)
            std::printf("  TUniQuery open                          %9.0f rows/s  (%.2fx libpq)\n",
                        RowCount / UniOpen.Seconds, LibpqFetch.Seconds / UniOpen.Seconds);
        if (UniOpenSimple.Seconds > 0)
            std::printf("  TUniQuery open, simple protocol (text)  %9.0f rows/s  (%.2fx libpq)\n",
                        RowCount / UniOpenSimple.Seconds, LibpqFetch.Seconds / UniOpenSimple.Seconds);
        if (UniOpenWalk.Seconds > 0)
            std::printf("  TUniQuery open, every field read        %9.0f rows/s  (%.2fx libpq)\n",
                        RowCount / UniOpenWalk.Seconds, LibpqFetch.Seconds / UniOpenWalk.Seconds);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    if (PreparedProgramLines.Seconds > 0) {
        std::printf("  program's order line, libpq PQexecPrepared  %9.0f lines/s\n",
                    OrderLines / PreparedProgramLines.Seconds);
        if (UniProgramLines.Seconds > 0) {
            std::printf(
                "  program's order line, TUniQuery             %9.0f lines/s  (%.2fx the PQexecPrepared "
                "time)\n",
                OrderLines / UniProgramLines.Seconds, UniProgramLines.Seconds / PreparedProgramLines.Seconds);
            std::printf("  program's order line, median of the turns' ratios %.2fx PQexecPrepared\n",
                        median(ProgramRatios));
        }
    }
    if (LibpqLines.Seconds > 0) {
        std::printf("  older line path, libpq PQexecParams      %9.0f lines/s\n",
                    OrderLines / LibpqLines.Seconds);
        if (PreparedLines.Seconds > 0)
            std::printf("  older line path, libpq PQexecPrepared    %9.0f lines/s\n",
                        OrderLines / PreparedLines.Seconds);
        if (UniLines.Seconds > 0) {
            std::printf("  older line path, TUniQuery               %9.0f lines/s  (%.2fx the PQexecParams "
                        "time, %.2fx the PQexecPrepared time)\n",
                        OrderLines / UniLines.Seconds, UniLines.Seconds / LibpqLines.Seconds,
                        UniLines.Seconds / PreparedLines.Seconds);
            std::printf(
                "  older line path, median of the turns' ratios %.2fx PQexecParams, %.2fx PQexecPrepared\n",
                median(LineRatios), median(PreparedRatios));
        }
    }
    benchmark::Shutdown();
    return 0;
}
