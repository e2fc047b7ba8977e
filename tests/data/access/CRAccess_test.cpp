// The provider layer: property ids, the command's parameter scan and
// statement types, batch execution inside transactions, the connection's
// caches and its error routine, and the base transaction.
#include "data/access/AccessAssert.h"
#include "data/access/CRAccess.h"
#include "net/CRVio.h"
#include "support/FakeProvider.h"

#include <gtest/gtest.h>

namespace {

// The fake server is one object shared by the whole test program, so the results, failures and log
// of one test would reach the next. SetUp resets it for that reason. Conn is a plain member, built
// anew for each test before SetUp runs.
class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Server::Get().Reset(); }
    fake::Connection Conn;
};

// Joins the assertion's message and unit into one string, such as "13 @CRAccess", so that a single
// comparison checks both. Only EAccessAssertion is caught: another exception leaves this helper
// and fails the test, and a normal return gives "no assertion".
std::string AssertionText(const std::function<void()>& f) {
    try {
        f();
    } catch (const ::EAccessAssertion& e) {
        return e.Message() + " @" + e.Unit();
    }
    return "no assertion";
}

// ---- property ids ---------------------------------------------------------------

TEST_F(ProviderTest, UnknownPropertyIdFailsAnAssertionNamingTheId) {
    fake::Command cmd;
    fake::RecordSet rs;
    fake::Transaction tr;
    Variant v;
    EXPECT_EQ(AssertionText([&] { Conn.SetProp(13, 1); }), "13 @CRAccess");
    EXPECT_EQ(AssertionText([&] { cmd.SetProp(13, 1); }), "13 @CRAccess");
    EXPECT_EQ(AssertionText([&] { rs.SetProp(13, 1); }), "13 @CRAccess");
    EXPECT_EQ(AssertionText([&] { tr.SetProp(13, 1); }), "13 @CRAccess");
    // An id that the connection knows can still be foreign to a command. prUsername has the number
    // 1, and that number is the assertion's text.
    EXPECT_EQ(AssertionText([&] { cmd.GetProp(prUsername, v); }), "1 @CRAccess");
}

TEST_F(ProviderTest, BaseAnswersOfPropertyIds) {
    Variant v;
    EXPECT_TRUE(Conn.SetProp(prDatabase, "db"));
    // The qualified name bypasses virtual dispatch, so the 0 is the answer of TCRConnection itself
    // and not of a class derived from it.
    EXPECT_TRUE(Conn.TCRConnection::GetProp(prConnectionTimeout, v));
    EXPECT_EQ(v.AsInteger(), 0);
    Conn.SetProp(prUsername, "u");
    Conn.SetProp(prSSLCA, "ca.pem");
    Conn.SetProp(prProxyPort, 1080);
    // The property takes the plain number, and the typed getter gives it back as the enumeration
    // value tkUTC.
    Conn.SetProp(prTimeKind, 1);
    Conn.GetProp(prUsername, v);
    EXPECT_EQ(v.AsString(), "u");
    EXPECT_EQ(Conn.SSLOptions().CA(), "ca.pem");
    EXPECT_EQ(Conn.ProxyOptions().Port(), 1080);
    EXPECT_EQ(Conn.TimeKind(), tkUTC);

    fake::Command cmd;
    struct Case {
        int Prop;
        bool Expected;
    } answers[] = {{prCanReadParams, true},
                   {prIsSelectParams, false},
                   {prUseDescribeParams, false},
                   {prNonBlocking, false},
                   {prScanParams, true}};
    for (const auto& c : answers) {
        // The assertion on the return value matters because v is reused: after an unanswered id it
        // would still hold the previous case's value.
        ASSERT_TRUE(cmd.GetProp(c.Prop, v));
        EXPECT_EQ(v.AsBoolean(), c.Expected) << c.Prop;
    }
}

TEST_F(ProviderTest, RecordSetFetchAllFollowsUniDirectionalAndLock) {
    fake::RecordSet rs;
    Variant v;
    // The order counts: prUniDirectional is already on when prFetchAll is requested, and the
    // request is then dropped without an error.
    rs.SetProp(prUniDirectional, true);
    rs.SetProp(prFetchAll, true);
    rs.GetProp(prFetchAll, v);
    EXPECT_FALSE(v.AsBoolean());
    // This must be switched off again before the second half, or the record set would refuse
    // prFetchAll for the first reason and the lock would go untested.
    rs.SetProp(prUniDirectional, false);
    rs.SetProp(prLockFetchAll, true);
    rs.SetProp(prFetchAll, true);
    rs.GetProp(prFetchAll, v);
    EXPECT_FALSE(v.AsBoolean());
}

// ---- parameter scan ---------------------------------------------------------------

struct ParseCase {
    std::string SQL;
    // The text expected from SQL() after the scan.
    std::string Sent;
    // The names in order of appearance, one entry for each occurrence: a name used twice is listed
    // twice.
    std::vector<std::string> Params;
};

TEST_F(ProviderTest, ParameterScanReplacesNamesByQuestionMarks) {
    // A colon inside quotes or a comment, a double colon and a colon with no name after it are
    // left as they are. A question mark already in the text stays too and yields no parameter, so
    // the sixth case has two marks but only b in the list.
    const ParseCase cases[] = {
        {"SELECT a FROM t WHERE b = :b AND c = ':x'", "SELECT a FROM t WHERE b = ? AND c = ':x'", {"b"}},
        {"SELECT x::int FROM t", "SELECT x::int FROM t", {}},
        {"UPDATE t SET a = :p, b = :p", "UPDATE t SET a = ?, b = ?", {"p", "p"}},
        {"SELECT :@p, :\"Odd Name\"", "SELECT ?, ?", {"@p", "Odd Name"}},
        {"SELECT 1 -- :c\nFROM t WHERE a = :1abc", "SELECT 1 -- :c\nFROM t WHERE a = ?", {"1abc"}},
        {"SELECT a FROM t WHERE a = ? AND b = :b", "SELECT a FROM t WHERE a = ? AND b = ?", {"b"}},
        {"SELECT a FROM t /* :x */ WHERE a =:a", "SELECT a FROM t /* :x */ WHERE a =?", {"a"}},
        {"SELECT :", "SELECT :", {}},
    };
    for (const auto& c : cases) {
        fake::Command cmd;
        cmd.SetSQL(c.SQL);
        EXPECT_EQ(cmd.SQL(), c.Sent) << c.SQL;
        ASSERT_EQ(cmd.Params().Count(), static_cast<int>(c.Params.size())) << c.SQL;
        ASSERT_EQ(cmd.ParamsInfo().Count(), static_cast<int>(c.Params.size()));
        for (size_t i = 0; i < c.Params.size(); ++i) {
            EXPECT_EQ(cmd.Params()[int(i)]->GetName(), c.Params[i]) << c.SQL;
            const TDAParamInfo* info = cmd.ParamsInfo()[int(i)];
            EXPECT_EQ(info->ParamRef, cmd.Params()[int(i)]);
            // StartPosition counts from 1 and refers to the text as sent, not as written. "SELECT
            // :@p, :\"Odd Name\"" becomes "SELECT ?, ?", whose marks are at positions 8 and 11,
            // that is, at indexes 7 and 10.
            EXPECT_EQ(cmd.SQL()[size_t(info->StartPosition - 1)], '?');
            // EndPosition is exclusive, one past the single question mark.
            EXPECT_EQ(info->EndPosition, info->StartPosition + 1);
        }
    }
}

TEST_F(ProviderTest, TextWithoutColonClearsScannedParameters) {
    fake::Command cmd;
    cmd.SetSQL("SELECT * FROM t WHERE a = :a");
    ASSERT_EQ(cmd.Params().Count(), 1);
    // The parameter list has to follow the text: a leftover entry for :a would have no place in
    // the new statement.
    cmd.SetSQL("SELECT * FROM t");
    EXPECT_EQ(cmd.Params().Count(), 0);
    EXPECT_EQ(cmd.SQL(), "SELECT * FROM t");
}

// With prScanParams off the caller's own parameters stay, and the names found in the text are only
// linked to them. :b finds its namesake. :a has none and falls back to the parameter at its own
// index, 0, whatever that one is called. The list still holds two entries afterwards.
TEST_F(ProviderTest, WithoutScanningParametersAreMatchedByNameThenPosition) {
    fake::Command cmd;
    cmd.SetProp(prScanParams, false);
    TParamDesc* b = cmd.AddParam();
    b->SetName("b");
    TParamDesc* other = cmd.AddParam();
    other->SetName("zzz");
    cmd.SetSQL("SELECT :a, :b");
    ASSERT_EQ(cmd.ParamsInfo().Count(), 2);
    EXPECT_EQ(cmd.ParamsInfo()[0]->ParamRef, other == nullptr ? nullptr : cmd.Params()[0]);
    EXPECT_EQ(cmd.ParamsInfo()[1]->ParamRef, b);
    EXPECT_EQ(cmd.Params().Count(), 2);
    // Turning scanning back on parses the text again.
    cmd.SetProp(prScanParams, true);
    EXPECT_EQ(cmd.Params()[0]->GetName(), "a");
}

// This switch goes further than turning prScanParams off, which still records the names found in
// the text: here the colon itself is sent and no parameter is made.
TEST_F(ProviderTest, DisabledScanSendsTheTextUnchanged) {
    fake::Command cmd;
    cmd.SetProp(prDisableParamScan, true);
    cmd.SetSQL("SELECT :a");
    EXPECT_EQ(cmd.SQL(), "SELECT :a");
    EXPECT_EQ(cmd.Params().Count(), 0);
}

// Leading blanks and comments are skipped before the type is chosen. A SELECT with no FROM at its
// own level counts as qtSelectProc, and the FROM inside the parentheses of the second case does
// not change that. INTO is recognised on either side of FROM, a leading WITH leads to the type of
// its SELECT, and CREATE has no type here.
TEST_F(ProviderTest, StatementTypesOfTheLightParse) {
    struct Case {
        std::string SQL;
        TParsedSQLType Type;
    } cases[] = {
        {"SELECT now()", qtSelectProc},
        {"SELECT (SELECT max(a) FROM t)", qtSelectProc},
        {"SELECT a INTO b FROM t", qtSelectInto},
        {"SELECT a FROM t INTO b", qtSelectInto},
        {"SELECT a FROM t", qtSelect},
        {"WITH q AS (SELECT 1) SELECT * FROM q", qtSelect},
        {"  /* c */ insert into t values (1)", qtInsert},
        {"UPDATE t SET a = 1", qtUpdate},
        {"DELETE FROM t", qtDelete},
        {"CREATE TABLE t (a int)", qtUnknown},
    };
    for (const auto& c : cases) {
        fake::Command cmd;
        EXPECT_EQ(cmd.ParseSQLType(c.SQL), c.Type) << c.SQL;
    }
}

// ---- batches ----------------------------------------------------------------------

class SplittingCommand : public fake::Command {
public:
    // How many rows one statement may take; 0 means no limit, so the batch is not split.
    int PerStatement = 0;
    bool Fail = false;
    // An answer smaller than Iters tells ExecuteBatch that the batch needs several statements, and
    // with that a transaction or savepoint around it.
    int GetBatchIters(int Iters) override { return PerStatement ? PerStatement : Iters; }
    // Called once for the whole batch, not once for each piece, which is why 100000 rows leave a
    // single "batch" in the log.
    void InternalExecuteBatch(int, int) override {
        // Thrown before the log entry is made, so a failed run shows no "batch".
        if (Fail) throw fake::EFakeError("batch failed", false);
        fake::Server::Get().Log.push_back("batch");
    }
};

TEST_F(ProviderTest, BatchOfASelectIsRefusedBeforeAnyTransaction) {
    fake::Command cmd;
    cmd.SetConnection(&Conn);
    cmd.SetSQL("SELECT * FROM t");
    try {
        cmd.ExecuteBatch(2, 0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "The SQL statement is not allowable for a bulk operation");
    }
    // A transaction would have left "start" in the log; an empty log shows that the refusal comes
    // first.
    EXPECT_TRUE(fake::Server::Get().Log.empty());
}

TEST_F(ProviderTest, BatchNeedsEnoughParameterRows) {
    std::vector<Variant> rows{1, 2};
    fake::Command cmd;
    cmd.SetConnection(&Conn);
    cmd.SetSQL("INSERT INTO t VALUES (:a)");
    cmd.Params()[0]->SetValueArr(&rows);
    // Two rows beginning at offset 1 need indexes 1 and 2, but the array ends at index 1.
    EXPECT_THROW(cmd.ExecuteBatch(2, 1), Exception);
}

TEST_F(ProviderTest, SplitBatchRunsInItsOwnTransaction) {
    std::vector<Variant> rows(100000, Variant(1));
    SplittingCommand cmd;
    cmd.SetConnection(&Conn);
    cmd.SetSQL("INSERT INTO t VALUES (:a)");
    cmd.Params()[0]->SetValueArr(&rows);
    // At 1000 rows a statement, 100000 rows do not fit into one, so the command opens a
    // transaction of its own. All the rows then count together: commit on success, rollback on
    // failure.
    cmd.PerStatement = 1000;
    std::vector<bool> after;
    // The callback runs after success and failure alike and learns which it was, hence the true
    // and false expected at the end.
    cmd.AfterExecute = [&](bool ok) { after.push_back(ok); };
    cmd.ExecuteBatch(100000, 0);
    EXPECT_EQ(fake::Server::Get().Log, (std::vector<std::string>{"start", "batch", "commit"}));
    cmd.Fail = true;
    // Emptied so that the next comparison sees only the failing run.
    fake::Server::Get().Log.clear();
    EXPECT_THROW(cmd.ExecuteBatch(100000, 0), fake::EFakeError);
    EXPECT_EQ(fake::Server::Get().Log, (std::vector<std::string>{"start", "rollback"}));
    EXPECT_EQ(after, (std::vector<bool>{true, false}));
}

// The open transaction belongs to the caller, and its earlier work must survive a failing batch.
// The command therefore undoes only its own part, by rolling back to a savepoint set just before
// it.
TEST_F(ProviderTest, SplitBatchInsideAnActiveTransactionUsesASavepoint) {
    std::vector<Variant> rows(10, Variant(1));
    SplittingCommand cmd;
    cmd.SetConnection(&Conn);
    cmd.SetSQL("INSERT INTO t VALUES (:a)");
    cmd.Params()[0]->SetValueArr(&rows);
    cmd.PerStatement = 3;
    cmd.Fail = true;
    Conn.GetInternalTransaction()->StartTransaction();
    // Removes what the caller's own StartTransaction logged, leaving just the batch's entries.
    fake::Server::Get().Log.clear();
    EXPECT_THROW(cmd.ExecuteBatch(10, 0), fake::EFakeError);
    const auto& log = fake::Server::Get().Log;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].rfind("savepoint SAVEPOINT_BU_", 0), 0u);
    // Only the prefix is compared, because the rest of the name is not fixed.
    EXPECT_EQ(log[1], "rollback to " + log[0].substr(10));
    // "savepoint " is ten characters long, so substr(10) in the line before gives the bare name,
    // and the rollback must use the same one.
    EXPECT_TRUE(Conn.GetInternalTransaction()->GetInTransaction());
}

// ---- connection caches -------------------------------------------------------------

TEST_F(ProviderTest, InternalCommandCacheKeepsOneCommand) {
    auto a = Conn.GetCommand();
    auto b = Conn.GetCommand();
    EXPECT_NE(a.get(), b.get());
    // The raw pointer is taken first because ReleaseCommand empties the caller's pointer.
    TCRCommand* first = a.get();
    // The first command given back fills the cache, and the second does not displace it. Reversing
    // these two calls would make b's object the one found again.
    Conn.ReleaseCommand(a);
    Conn.ReleaseCommand(b);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    auto again = Conn.GetCommand();
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(again->GetConnection(), &Conn);
}

TEST_F(ProviderTest, ExecuteSQLGivesTheCommandBackAlsoOnFailure) {
    // Plants one failure, which the first call uses up, so the second goes through on the same
    // connection.
    fake::Server::Get().FailExecuteFatal = 1;
    EXPECT_THROW(Conn.ExecuteSQL("UPDATE t SET a = 1"), fake::EFakeError);
    Conn.ExecuteSQL("UPDATE t SET a = :a");
    // Holds only the statement that succeeded, in the form sent, with ? in place of :a.
    EXPECT_EQ(fake::Server::Get().Executed, (std::vector<std::string>{"UPDATE t SET a = ?"}));
}

TEST_F(ProviderTest, OpenRecordSetOfNoRowsReturnsNothingAndKeepsItCached) {
    // Results are looked up by the statement's text. This one has a field a and no rows, so the
    // caller gets a null pointer rather than an empty record set and has nothing to release.
    fake::Server::Get().Results["SELECT a FROM t"] = {{{"a", dtInt32}}, {}};
    EXPECT_EQ(Conn.OpenRecordSet("SELECT a FROM t"), nullptr);
    fake::Server::Get().Results["SELECT a FROM t"].Rows = {{1}, {2}};
    auto rs = Conn.OpenRecordSet("SELECT a FROM t");
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->GetRecordCount(), 2);
    // ReleaseRecordSet closes the set but keeps the object in the connection's cache, so this
    // pointer can still be read after the release and recognised when GetRecordSet hands the same
    // object out.
    TCRRecordSet* raw = rs.get();
    Conn.ReleaseRecordSet(rs);
    EXPECT_FALSE(raw->Active());
    auto cached = Conn.GetRecordSet();
    EXPECT_EQ(cached.get(), raw);
}

TEST_F(ProviderTest, OperationsTheBaseLacks) {
    TMTSTransaction mts;
    EXPECT_THROW(Conn.Enlist(&mts), Exception);
    try {
        Conn.CreateObject(dtObject, nullptr);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Operation is not supported by the database");
    }
    EXPECT_EQ(AssertionText([&] { Conn.ReturnToPool(); }), "Assertion failure @CRAccess");
    fake::Command cmd;
    EXPECT_THROW(cmd.SetCursor(nullptr), Exception);
    // fake::Command brings a parser class of its own, so this subclass leads the call back to the
    // base to reach its assertion.
    struct NoLexer : fake::Command {
        TSQLParserClass GetParserClass() override { return TCRCommand::GetParserClass(); }
    } bare;
    EXPECT_EQ(AssertionText([&] { bare.GetParserClass(); }), "Must be overrided @CRAccess");
}

// ---- error routine -------------------------------------------------------------------

struct ErrorCall {
    int Attempt;
};

TEST_F(ProviderTest, DoErrorWithoutCallbackDoesNotReconnect) {
    Conn.Connect("");
    fake::EFakeError e("lost", true);
    bool fail = true;
    Conn.DoError(e, fail);
    EXPECT_TRUE(fail);
    // The single entry comes from the Connect above; a reconnect would have added another.
    EXPECT_EQ(fake::Server::Get().Log, (std::vector<std::string>{"connect @"}));
}

TEST_F(ProviderTest, ReconnectWithoutReexecuteReturnsAndKeepsFail) {
    Conn.Connect("");
    std::vector<int> attempts;
    Conn.OnError = [&](Exception&, bool&, bool& reconnect, bool&, int attempt, TConnLostCause&) {
        attempts.push_back(attempt);
        // The reconnect asked for at attempt 0 succeeds at once, so the callback is not asked a
        // second time.
        if (attempt == 0) reconnect = true;
    };
    int successes = 0;
    Conn.OnReconnectSuccess = [&] { ++successes; };
    fake::EFakeError e("lost", true);
    bool fail = true;
    Conn.DoError(e, fail);
    // Reconnecting alone does not settle the error: the statement was not run again, so fail stays
    // true for the caller.
    EXPECT_TRUE(fail);
    EXPECT_EQ(attempts, (std::vector<int>{0}));
    EXPECT_EQ(successes, 1);
    EXPECT_TRUE(Conn.GetConnected());
    // The time-out was forced to 1 only around the disconnect.
    EXPECT_EQ(Conn.TimeoutsAtDisconnect, (std::vector<int>{1}));
    // The former value must be back, or later connects would run with the time-out of 1.
    EXPECT_EQ(Conn.ConnectionTimeout, 30);
}

TEST_F(ProviderTest, ReconnectWithReexecuteRaisesFailOverWithTheCause) {
    Conn.Connect("");
    // Asking for reexecute as well changes how DoError ends: after reconnecting it raises
    // EFailOver instead of returning, and that exception carries the cause chosen here.
    Conn.OnError = [&](Exception&, bool& fail, bool& reconnect, bool& reexecute, int, TConnLostCause& cause) {
        reconnect = true;
        reexecute = true;
        fail = false;
        cause = clOpen;
    };
    fake::EFakeError e("lost", true);
    bool fail = true;
    try {
        Conn.DoError(e, fail);
        FAIL();
    } catch (const EFailOver& f) {
        EXPECT_EQ(f.ConnLostCause(), clOpen);
        EXPECT_EQ(f.Message(), "");
    }
    // The mark must be cleared even though DoError was left by an exception.
    EXPECT_FALSE(Conn.InProcessError());
}

TEST_F(ProviderTest, CallbackIsAskedAgainAfterEachFailedReconnect) {
    Conn.Connect("");
    // Set after Connect, so that the first connection succeeds and only the reconnects fail.
    fake::Server::Get().Down = true;
    std::vector<int> attempts;
    Conn.OnError = [&](Exception&, bool&, bool& reconnect, bool&, int attempt, TConnLostCause&) {
        attempts.push_back(attempt);
        // Attempts 0, 1 and 2 ask for another try and attempt 3 declines. That makes four calls,
        // after which OnReconnectError runs once.
        reconnect = attempt < 3;
    };
    int gaveUp = 0;
    Conn.OnReconnectError = [&] {
        EXPECT_TRUE(Conn.GetConnected()); // connected only for the call
        ++gaveUp;
        // This exception must stay inside DoError; otherwise the test would end at that call.
        throw Exception("swallowed");
    };
    fake::EFakeError e("lost", true);
    bool fail = true;
    Conn.DoError(e, fail);
    EXPECT_EQ(attempts, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(gaveUp, 1);
    EXPECT_FALSE(Conn.GetConnected());
    EXPECT_FALSE(Conn.InProcessError());
}

// Unlike an exception from OnReconnectError, one thrown by OnError reaches the caller of DoError,
// and the in-process mark is cleared on this way out too.
TEST_F(ProviderTest, ExceptionOfTheCallbackPassesThrough) {
    Conn.OnError = [&](Exception&, bool&, bool&, bool&, int, TConnLostCause&) {
        throw Exception("from callback");
    };
    fake::EFakeError e("x", false);
    bool fail = true;
    EXPECT_THROW(Conn.DoError(e, fail), Exception);
    EXPECT_FALSE(Conn.InProcessError());
}

// ---- transactions ---------------------------------------------------------------------

TEST_F(ProviderTest, TransactionConnectionListAndUnsupportedOperations) {
    fake::Transaction tr;
    EXPECT_TRUE(tr.AddConnection(&Conn));
    // A repeated add returns false and leaves a single entry, so one RemoveConnection is enough to
    // take the connection out.
    EXPECT_FALSE(tr.AddConnection(&Conn));
    EXPECT_EQ(tr.Connections().Count(), 1);
    EXPECT_TRUE(tr.RemoveConnection(&Conn));
    EXPECT_FALSE(tr.RemoveConnection(&Conn));
    try {
        // The qualified call reaches the base version, past any override in the fake.
        tr.TCRTransaction::CommitRetaining();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Operation is not supported by the database");
    }
    // The two checks mirror each other: CheckActive throws before the start, CheckInactive after
    // it.
    EXPECT_THROW(tr.CheckActive(), Exception);
    tr.StartTransaction();
    try {
        tr.CheckInactive();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Can't perform operation on active transaction");
    }
    tr.Reset();
    EXPECT_FALSE(tr.GetInTransaction());
    TCRTransaction base;
    EXPECT_EQ(AssertionText([&] { base.StartTransaction(); }), "Must be overrided @CRAccess");
}

// The checks run in a fixed order: first that the connections are active, then the isolation
// level, and only then the coordinator. Each step of the test removes one obstacle to reach the
// next.
TEST_F(ProviderTest, DistributedTransactionChecksBeforeEnlisting) {
    TMTSTransaction mts;
    mts.AddConnection(&Conn);
    try {
        mts.StartTransaction();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "One of the connections in the transaction is not active");
    }
    Conn.Connect("");
    mts.SetProp(prIsolationLevel, static_cast<int>(ilSnapshot));
    try {
        mts.StartTransaction();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Transaction isolation level is not supported with MTS");
    }
    // A supported level reaches the coordinator, which this platform lacks.
    mts.SetProp(prIsolationLevel, static_cast<int>(ilReadCommitted));
    EXPECT_THROW(mts.StartTransaction(), Exception);
    // A start that fails must not leave the transaction marked as active.
    EXPECT_FALSE(mts.GetInTransaction());
}

} // namespace
