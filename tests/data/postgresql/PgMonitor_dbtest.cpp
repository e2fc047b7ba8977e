// The SQL monitor over the real server: storing an order line the way the
// application does (open the line's query by its keys, append, apply, in a
// transaction) reaches a monitor of the tests' own as a byte stream that
// holds the connect, the statements in order with their parameters, the
// commit and a failed statement's error.
#include "data/access/CRConnectionPool.h"
#include "data/access/Uni.h"
#include "data/access/UniSQLMonitor.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/LoopbackMonitor.h"
#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::TestDb;

namespace {

// Rows with this key are deleted before and after the first test, so it must be an order number
// that no other test data uses.
constexpr int Pedido = 97001;

// What the test compares of one start message. The list keeps the order of the stream, so an index
// in it is the place of a statement among the seven expected events.
struct Event {
    int type;
    std::string description, sql;
    TMsgSQLParams params;
};

// A name that is not in the list gives "(none)", so a missing parameter fails the comparison with
// a readable text instead of stopping the test.
std::string ParamValue(const TMsgSQLParams& params, const std::string& name) {
    for (const auto& p : params)
        if (p.Name == name) return p.Value;
    return "(none)";
}

} // namespace

TEST(PgMonitor, AnOrderLineReachesTheMonitorInOrderWithItsParameters) {
    InitPostgreSQLUniProvider();
    // Whatever an earlier run left is removed, lines before their order, and one order without
    // lines is put in. The query opened on the line's keys below therefore finds no row.
    testsupport::RunSuperuserSql(
        "delete from produtopedido where codpedido = " + std::to_string(Pedido) +
        "; delete from pedido where codpedido = " + std::to_string(Pedido) +
        "; insert into pedido (codpedido, dataemisao, datasaida, horasaida, codmesa) "
        "values (" +
        std::to_string(Pedido) + ", current_date, current_date, '12:00', 10)");
    testsupport::LoopbackMonitor listener;
    std::vector<std::string> onSql;
    {
        // Declared before the connection and the queries, so it is destroyed after them and is
        // still there for their last events.
        TUniSQLMonitor monitor(nullptr);
        TDBMonitorOptions where;
        where.Host = "127.0.0.1";
        where.Port = listener.Port();
        monitor.SetDBMonitorOptions(where);
        // The handler fills a vector declared outside this block, so the texts can be read after
        // the monitor is gone.
        monitor.OnSQL = [&](TObject*, const std::string& text, TDATraceFlag) { onSql.push_back(text); };

        TUniConnection conn(nullptr);
        conn.SetName("Orders");
        pgtest::UseTestDb(conn);
        conn.Connect();

        TUniQuery line(nullptr);
        line.SetConnection(&conn);
        line.SetSQLText(
            "select * from produtopedido where codproduto = :codproduto and codpedido = :codpedido "
            "and codprodutopedido = :codprodutopedido");
        // With cached updates Post keeps the new row on the client. The insert is sent by
        // ApplyUpdates, which is why it is expected between the start of the transaction and its
        // commit.
        line.SetCachedUpdates(true);
        line.ParamByName("codproduto")->SetAsInteger(1);
        line.ParamByName("codpedido")->SetAsInteger(Pedido);
        line.ParamByName("codprodutopedido")->SetAsInteger(1);
        line.Open();
        line.Append();
        line.FieldByName("codproduto")->SetAsInteger(1);
        line.FieldByName("codpedido")->SetAsInteger(Pedido);
        line.FieldByName("codprodutopedido")->SetAsInteger(1);
        line.FieldByName("quantidade")->SetAsFloat(2);
        line.FieldByName("valorunitario")->SetAsFloat(7.5);
        line.FieldByName("valortotal")->SetAsFloat(15);
        line.FieldByName("situacao")->SetAsString("Válido");
        line.Post();
        conn.StartTransaction();
        line.ApplyUpdates();
        conn.Commit();
        line.CommitUpdates();

        TUniQuery wrong(nullptr);
        wrong.SetConnection(&conn);
        wrong.SetSQLText("insert into pedido (codpedido) values (:codpedido)");
        wrong.ParamByName("codpedido")->SetAsInteger(Pedido);
        // The statement must fail here, yet it still counts as an execute: its start is event 5
        // below, and its end message carries the error text.
        EXPECT_THROW(wrong.ExecSQL(), EDAError);
        conn.Disconnect();
    } // the monitor finishes: its last message closes the connection

    // The bytes come over a socket, so the stream is read once the listener has seen the
    // connection close; read earlier, it could lack the last messages.
    ASSERT_TRUE(listener.WaitFor([&](const std::vector<std::string>&) { return listener.Closed() == 1; }));
    const auto connections = listener.Connections();
    ASSERT_EQ(connections.size(), 1u);
    const auto messages = testsupport::ReadMonitorStream(connections[0]);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front()->MessageType, dbmonitor::MT_STARTUP);

    std::vector<Event> starts;
    std::string error;
    // Starts and failed ends are picked out in one pass. The variable error keeps the last
    // failure, which is the second insert of the order.
    for (const auto& m : messages) {
        if (const auto* s = dynamic_cast<const TEventStartMessage*>(m.get()))
            starts.push_back({s->EventType, s->Description, s->SQL, s->Params});
        if (const auto* e = dynamic_cast<const TEventEndMessage*>(m.get()); e && e->Failed)
            error = e->ErrorText;
    }
    std::vector<int> types;
    for (const Event& e : starts)
        types.push_back(e.type);
    using namespace dbmonitor;
    // By index: 0 connect, 1 the select, 2 begin, 3 the insert from ApplyUpdates, 4 commit, 5 the
    // failing insert, 6 disconnect. The indexes used below rest on this order.
    EXPECT_EQ(types, (std::vector<int>{ET_CONNECT, ET_EXECUTE, ET_BEGIN_TRANS, ET_EXECUTE, ET_COMMIT,
                                       ET_EXECUTE, ET_DISCONNECT}));
    // This one has to end the test: the comparison of the types lets it run on, and starts[5]
    // would be read past the end of a shorter list.
    ASSERT_EQ(starts.size(), 7u);
    EXPECT_EQ(starts[0].sql, "Username=" + TestDb().ScramUser + "\r\nServer=" + TestDb().Host);
    // Searching backwards from position 0 can match at the start alone, so this is a starts-with
    // check.
    EXPECT_EQ(starts[1].sql.rfind("select * from produtopedido", 0), 0u);
    EXPECT_EQ(ParamValue(starts[1].params, "codpedido"), std::to_string(Pedido));
    EXPECT_EQ(ParamValue(starts[1].params, "codprodutopedido"), "1");
    EXPECT_NE(starts[3].sql.find("INSERT INTO"), std::string::npos) << starts[3].sql;
    EXPECT_EQ(ParamValue(starts[3].params, "codpedido"), std::to_string(Pedido));
    // Numbers come in their shortest form, so the float 2 is "2"; the string further down comes
    // with its quotes.
    EXPECT_EQ(ParamValue(starts[3].params, "quantidade"), "2");
    EXPECT_EQ(ParamValue(starts[3].params, "valortotal"), "15");
    EXPECT_EQ(ParamValue(starts[3].params, "situacao"), "'Válido'");
    EXPECT_EQ(starts[5].sql, "insert into pedido (codpedido) values (:codpedido)");
    // One word of the server's message is checked, so which constraint refused the row is left
    // open.
    EXPECT_NE(error.find("violates"), std::string::npos) << error;

    // OnSQL saw the same, as texts.
    ASSERT_GE(onSql.size(), 7u);
    EXPECT_EQ(onSql.front(), "Connect: " + TestDb().ScramUser + "@" + TestDb().Host);
    EXPECT_NE(std::find(onSql.begin(), onSql.end(), "Error: " + error), onSql.end());
    // Not reached when an ASSERT above ends the test; the deletes at the beginning make up for
    // that on the next run.
    testsupport::RunSuperuserSql("delete from produtopedido where codpedido = " + std::to_string(Pedido) +
                                 "; delete from pedido where codpedido = " + std::to_string(Pedido));
}

TEST(PgMonitor, PoolActivityAndDestroyedObjectsAreReportedWhenTheirFlagsAreOn) {
    InitPostgreSQLUniProvider();
    TUniSQLMonitor monitor(nullptr);
    monitor.SetOptions(MonitorBit(moHandled));
    monitor.SetTraceFlags(TraceBit(tfObjDestroy) | TraceBit(tfPool));
    std::vector<std::string> texts;
    monitor.OnSQL = [&](TObject*, const std::string& text, TDATraceFlag) { texts.push_back(text); };
    {
        TUniConnection conn(nullptr);
        conn.SetName("Pooled");
        pgtest::UseTestDb(conn);
        conn.SetPooling(true);
        conn.Connect();
        {
            // The query has a block of its own so that it is destroyed while the connection is
            // still out of the pool; its text has to come fourth, before the return to the pool.
            TUniQuery q(nullptr);
            q.SetName("Lines");
            q.SetConnection(&conn);
        }
        conn.Disconnect();
    }
    // (the connection's own transaction goes after it)
    ASSERT_GE(texts.size(), 6u);
    // The pool speaks for itself; with moHandled each text ends with the
    // object's name (a pool has none) and id.
    const char* const starts[] = {
        "Connection pool created [$",
        "Connection created in pool [$",
        "Connection taken from pool. Pool has 1 connection(s) [$",
        "Object destroyed: Lines",
        "Connection returned to pool. Pool has 1 connection(s) [$",
        "Object destroyed: Pooled",
    };
    // The id after the bracket is not known beforehand, so just the beginnings are compared.
    for (size_t i = 0; i < std::size(starts); ++i)
        EXPECT_EQ(texts[i].rfind(starts[i], 0), 0u) << texts[i];
    EXPECT_EQ(texts[2].back(), ' ');
}

TEST(PgMonitor, APoolReportsTheConnectionsItDestroysAndItsOwnEnd) {
    InitPostgreSQLUniProvider();
    TUniSQLMonitor monitor(nullptr);
    monitor.SetOptions(MonitorBit(moHandled));
    monitor.SetTraceFlags(TraceBit(tfPool));
    std::vector<std::pair<std::string, TDATraceFlag>> seen;
    monitor.OnSQL = [&](TObject*, const std::string& text, TDATraceFlag flag) {
        seen.emplace_back(text, flag);
    };
    {
        TUniConnection conn(nullptr);
        pgtest::UseTestDb(conn);
        conn.SetPooling(true);
        conn.Connect();
        conn.Disconnect();
    }
    // The pool's reports of taking the connection and getting it back are dropped here, so that
    // the two texts of the clearing are the whole list.
    seen.clear();
    // Clearing the pools frees the one kept connection, then its pool.
    TCRConnectionPoolManager::Clear();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first.rfind("Connection destroyed in pool. Pool has 0 connection(s) [$", 0), 0u)
        << seen[0].first;
    EXPECT_EQ(seen[1].first.rfind("Connection pool destroyed [$", 0), 0u) << seen[1].first;
    for (const auto& s : seen)
        EXPECT_EQ(s.second, tfPool) << s.first;
}

TEST(PgMonitor, OnSQLTextsOfPreparesExecutesAndSavepoints) {
    InitPostgreSQLUniProvider();
    TUniSQLMonitor monitor(nullptr);
    monitor.SetOptions(0); // OnSQL only
    std::vector<std::pair<std::string, TDATraceFlag>> seen;
    monitor.OnSQL = [&](TObject*, const std::string& text, TDATraceFlag flag) {
        seen.emplace_back(text, flag);
    };
    TUniConnection conn(nullptr);
    pgtest::UseTestDb(conn);
    conn.Connect();
    TUniQuery q(nullptr);
    q.SetConnection(&conn);
    // The trailing blanks are missing from both expected texts, and the double colons of the casts
    // must not be taken for parameters: just n and s are listed.
    q.SetSQLText("select :n::int + 1 as r, :s::text as s   ");
    q.ParamByName("n")->SetAsInteger(5);
    q.ParamByName("s")->SetAsString("it's");
    // Drops the connect text, so the expected list can start with the prepare.
    seen.clear();
    q.Prepare();
    q.Open();
    conn.StartTransaction();
    conn.Savepoint("sp1");
    conn.Rollback();
    // Parameters found in the text have no direction yet.
    const std::string params = ":n(Integer)=5 \r\n:s(WideString[4])='it's'";
    std::vector<std::pair<std::string, TDATraceFlag>> expected{
        // A prepare's text is trimmed and carries the parameter lines, the
        // last without its trailing blank and line break.
        {"Prepare: select :n::int + 1 as r, :s::text as s\r\n" + params, tfQPrepare},
        {"select :n::int + 1 as r, :s::text as s\r\n" + params, tfQExecute},
        // The connection's transaction is its default transaction component.
        {"Start: ", tfTransact},
        // Savepoints are reported before and after.
        {"Savepoint sp1 ", tfTransact},
        {"Savepoint sp1 ", tfTransact},
        {"Rollback: ", tfTransact},
    };
    // The lists are compared whole, so an extra, missing or misplaced text fails as well as a
    // wrong flag.
    EXPECT_EQ(seen, expected);
    // Without tfParams the parameter lines stay out.
    monitor.SetTraceFlags(monitor.TraceFlags() & ~TraceBit(tfParams));
    seen.clear();
    q.Close();
    // The query is still prepared after Close: reopening reports one execute and no second
    // prepare.
    q.Open();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "select :n::int + 1 as r, :s::text as s");
}

// The error event names the error itself as its sender.
TEST(PgMonitor, TheErrorEventsSenderIsTheError) {
    TUniSQLMonitor monitor(nullptr);
    monitor.SetTraceFlags(TraceBit(tfError));
    TObject* sender = nullptr;
    std::string text;
    monitor.OnSQL = [&](TObject* s, const std::string& t, TDATraceFlag) {
        sender = s;
        text = t;
    };
    // This connection lends its monitor class and is not connected, so the test needs no server.
    TUniConnection uni(nullptr);
    EDAError error(42, "relation \"nada\" does not exist");
    TCustomDASQLMonitor::DBError(uni.SQLMonitorClass(), error);
    // The addresses are compared, so the handler must get the very error object and not a copy of
    // it.
    EXPECT_EQ(sender, static_cast<TObject*>(&error));
    EXPECT_EQ(text, "Error: relation \"nada\" does not exist");
}
