// The updater beyond single statements: transactions around applying
// cached updates, batches, optimistic locks, savepoint names, lock value
// checks and the dataset's own update statements.
#include "data/access/DADataSetUpdater.h"

#include "framework/Text.h"
#include "support/DataSetFake.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using dsfake::Column;

// Both the scripted answer and the dataset opened by the fixture use this text, and the two must
// match.
const char* const MesaSQL = "SELECT codmesa, nome FROM mesa";

// SetUp only scripts the table and makes the connection. Each test then calls Open to choose
// between cached and immediate updates, so no dataset exists before that call.
struct UpdaterTest : ::testing::Test {
    dsfake::Server& Server = dsfake::Server::Get();
    std::unique_ptr<dsfake::DAConnection> Conn;
    std::unique_ptr<dsfake::DataSet> Q;

    void SetUp() override {
        Server.Reset();
        dsfake::Result& r = Server.On(MesaSQL);
        r.Columns = {Column("codmesa").InTable("mesa").Key(), Column("nome", dtString, 20).InTable("mesa")};
        r.Rows = {{1, "Um"}, {2, "Dois"}, {3, "Tres"}};
        Conn = std::make_unique<dsfake::DAConnection>();
    }
    // Each call builds a new dataset in place of the former one, so options set on the old one are
    // gone and must be set again. The server's settings, such as DefaultRowsAffected, are not
    // touched.
    void Open(bool cached, bool multiple = false) {
        Conn->MultipleTransactions = multiple;
        Q = std::make_unique<dsfake::DataSet>(nullptr);
        Q->SetConnection(Conn.get());
        Q->SetSQLText(MesaSQL);
        Q->SetCachedUpdates(cached);
        Q->Open();
        // The opening SELECT and whatever connecting logged are dropped, so tests can count
        // statements and log entries from zero.
        Server.Executed.clear();
        Server.Log.clear();
    }
    // With cached updates Post only stores the change, and otherwise it writes at once. The result
    // of Locate is not checked, so the key must exist. After a key change the new value is the one
    // to pass.
    void Rename(int key, const char* name) {
        Q->Locate("codmesa", Variant(key), 0);
        Q->Edit();
        Q->FieldByName("nome")->SetAsString(name);
        Q->Post();
    }
    void TearDown() override {
        Q.reset();
        Conn.reset();
    }
};

// A connection with several transactions; the dataset applies its cached
// updates in a transaction of its own.
struct MultipleTransactionsTest : UpdaterTest {
    std::unique_ptr<dsfake::DATransaction> Update;
    void SetUp() override {
        UpdaterTest::SetUp();
        Update = std::make_unique<dsfake::DATransaction>(nullptr);
        Update->SetDefaultConnection(Conn.get());
        Open(true, true);
        Q->SetUpdateTransaction(Update.get());
    }
    void TearDown() override {
        // The order follows the pointers: the dataset refers to the transaction, and the
        // transaction to the connection. The base TearDown then resets an already empty Q, which
        // does nothing, and frees the connection last.
        Q.reset();
        Update.reset();
        UpdaterTest::TearDown();
    }
};

TEST_F(MultipleTransactionsTest, ApplyUpdatesStartsAndCommitsItsTransaction) {
    Rename(1, "A");
    Rename(2, "B");
    Q->ApplyUpdates();
    // Two records share one start and one commit. The statements themselves are recorded in
    // Executed, not in this log.
    EXPECT_EQ(Server.Log, (std::vector<std::string>{"start", "commit"}));
    EXPECT_EQ(Server.Executed.size(), 2u);
    EXPECT_TRUE(Q->AutoCommit()) << "auto-commit is back after applying";
}

TEST_F(MultipleTransactionsTest, AnActiveTransactionIsCommittedRetaining) {
    Update->StartTransaction();
    // This drops the "start" of the explicit StartTransaction, so the log shows only what
    // ApplyUpdates does.
    Server.Log.clear();
    Rename(3, "C");
    Q->ApplyUpdates();
    // A transaction the caller had already started is not ended by applying. The retaining commit
    // keeps it active, which is why the test finishes it with its own Rollback.
    EXPECT_EQ(Server.Log, (std::vector<std::string>{"commit retaining"}));
    Update->Rollback();
}

TEST_F(MultipleTransactionsTest, FailedApplyLeavesTheTransactionAndTheCache) {
    Rename(1, "A");
    // An affected count of 0 makes the strict check refuse the first statement.
    Server.DefaultRowsAffected = 0;
    EXPECT_THROW(Q->ApplyUpdates(), EDatabaseError);
    // After the failure there is neither a commit nor a rollback. The caller decides what becomes
    // of the transaction, and since the changes are still pending they can be applied again.
    EXPECT_EQ(Server.Log, (std::vector<std::string>{"start"}));
    EXPECT_TRUE(Q->UpdatesPending());
    Update->Rollback();
}

// The exact text of a batch of two: the statements are joined by a semicolon and a line break, and
// the last one ends with a semicolon too. A statement sent outside a batch has no such ending, so
// the two forms need separate scripts.
const char* const TwoRenames = "UPDATE mesa\r\nSET\r\n  nome = ?\r\nWHERE\r\n  codmesa = ?;\r\n"
                               "UPDATE mesa\r\nSET\r\n  nome = ?\r\nWHERE\r\n  codmesa = ?;";

TEST_F(UpdaterTest, BatchesCollectStatementsWithPrefixedParameters) {
    Open(true);
    Q->Options().SetUpdateBatchSize(2);
    // Strict mode compares the affected rows of the whole batch with its number of statements, so
    // two statements need a count of 2.
    Server.On(TwoRenames).RowsAffected = 2;
    Rename(1, "A");
    Rename(2, "B");
    Rename(3, "C");
    Q->ApplyUpdates();
    ASSERT_EQ(Server.Executed.size(), 2u) << "two batches: two statements, then one";
    const dsfake::Statement& first = Server.Executed[0];
    EXPECT_EQ(first.SQL, TwoRenames);
    // The prefix carries the position within the batch, which keeps the two nome parameters apart.
    // Values follow the same order, so index 2 is P_1_nome, the new name of the second record.
    EXPECT_EQ(first.ParamNames,
              (std::vector<std::string>{"P_0_nome", "P_0_Old_codmesa", "P_1_nome", "P_1_Old_codmesa"}));
    EXPECT_EQ(first.ParamValues[2].AsString(), "B");
    // Numbering starts again at 0 for each batch, and a batch left with a single statement still
    // uses the prefix.
    EXPECT_EQ(Server.Executed[1].ParamNames, (std::vector<std::string>{"P_0_nome", "P_0_Old_codmesa"}));
    EXPECT_FALSE(Q->Updater()->CanFlushBatch());
    Q->Updater()->FlushBatch(); // nothing collected: nothing sent
    EXPECT_EQ(Server.Executed.size(), 2u);
}

TEST_F(UpdaterTest, StrictUpdateAcceptsOnlyOneRowPerRecord) {
    // A negative count ("unknown") or zero means the record may not be
    // written; more than one means other records were hit as well.
    for (int rows : {-1, 0, 2, 1}) {
        // Updates are not cached here, so Post itself sends the statement and raises the error.
        // Each pass gets a new dataset with strict mode at its default.
        Open(false);
        Server.DefaultRowsAffected = rows;
        Q->Edit();
        Q->FieldByName("nome")->SetAsString("X");
        if (rows == 1) {
            EXPECT_NO_THROW(Q->Post());
        } else {
            EXPECT_THROW(Q->Post(), EDatabaseError) << rows;
            // The refused edit is given up before the next pass replaces the dataset.
            Q->Cancel();
        }
    }
    Open(false);
    Q->Options().SetStrictUpdate(false);
    Server.DefaultRowsAffected = 0;
    Q->Edit();
    Q->FieldByName("nome")->SetAsString("Y");
    EXPECT_NO_THROW(Q->Post()) << "without strict mode the count is not checked";
}

TEST_F(UpdaterTest, ABatchThatWritesFewerRowsThanStatementsFails) {
    Open(true);
    Q->Options().SetUpdateBatchSize(2);
    // Two statements that report one row in total cannot both have written their record. The batch
    // fails as a whole, as the count does not tell which one missed.
    Server.On(TwoRenames).RowsAffected = 1;
    Rename(1, "A");
    Rename(2, "B");
    EXPECT_THROW(Q->ApplyUpdates(), EDatabaseError);
    EXPECT_TRUE(Q->UpdatesPending()) << "the cache keeps the changes for another try";
}

// In optimistic mode Edit sends nothing. Post sends the lock statement first and the change
// second, so the record is held only for the short time of the write.
TEST_F(UpdaterTest, OptimisticLockRunsRightBeforeTheChange) {
    Open(false);
    Q->SetLockMode(lmOptimistic);
    Q->SQLLock().SetText("SELECT codmesa FROM mesa WHERE codmesa = :Old_codmesa FOR UPDATE");
    ASSERT_TRUE(Q->Active()) << "a new lock statement leaves the open dataset alone";
    dsfake::Result& lock = Server.On("SELECT codmesa FROM mesa WHERE codmesa = :Old_codmesa FOR UPDATE");
    lock.Columns = {Column("codmesa")};
    // The lock has to find its row, so the script returns the key of record 1, the one being
    // edited.
    lock.Rows = {{1}};
    Q->Edit();
    EXPECT_TRUE(Server.Executed.empty()) << "no lock while editing";
    Q->FieldByName("nome")->SetAsString("X");
    Q->Post();
    ASSERT_EQ(Server.Executed.size(), 2u);
    EXPECT_EQ(Server.Executed[0].SQL, "SELECT codmesa FROM mesa WHERE codmesa = :Old_codmesa FOR UPDATE");
    // A result of 0 from rfind with start position 0 means that the text begins with "UPDATE
    // mesa".
    EXPECT_EQ(Server.Executed[1].SQL.rfind("UPDATE mesa", 0), 0u);

    // A failing change gives the lock up.
    Server.Log.clear();
    // The lock statement still returns its row. Only the UPDATE now reports 0 rows, so the failure
    // comes after the lock was taken, and the rollback is what releases it.
    Server.DefaultRowsAffected = 0;
    Q->Edit();
    Q->FieldByName("nome")->SetAsString("Y");
    EXPECT_THROW(Q->Post(), EDatabaseError);
    EXPECT_EQ(Server.Log.back(), "rollback");
    Q->Cancel();
}

TEST_F(UpdaterTest, LockFindsARowChangedByAnotherUser) {
    Open(false);
    Q->SetLockMode(lmPessimistic);
    // The lock statement also reads nome, so its answer can be compared with the values the
    // dataset holds. "Changed elsewhere" against "Um" reveals the foreign change before any
    // editing starts, and the dataset stays in browse state.
    Q->SQLLock().SetText("SELECT codmesa, nome FROM mesa WHERE codmesa = :Old_codmesa FOR UPDATE");
    dsfake::Result& lock =
        Server.On("SELECT codmesa, nome FROM mesa WHERE codmesa = :Old_codmesa FOR UPDATE");
    lock.Columns = {Column("codmesa"), Column("nome", dtString, 20)};
    lock.Rows = {{1, "Changed elsewhere"}};
    try {
        Q->Edit();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Record was changed by another user");
    }
    EXPECT_EQ(Q->State(), dsBrowse);
    // The variable refers to the script itself, so this assignment changes the next answer. With
    // the name equal to the local one, Edit goes through.
    lock.Rows = {{1, "Um"}};
    Q->Edit();
    EXPECT_EQ(Q->State(), dsEdit);
    Q->Cancel();
}

// Cached updates keep both renames local, so the one statement counted is the lock taken by the
// first edit.
TEST_F(UpdaterTest, CachedEditsLockOnlyOnce) {
    Open(true);
    Q->SetLockMode(lmPessimistic);
    Q->SQLLock().SetText("SELECT codmesa FROM mesa WHERE codmesa = :Old_codmesa FOR UPDATE");
    dsfake::Result& lock = Server.On("SELECT codmesa FROM mesa WHERE codmesa = :Old_codmesa FOR UPDATE");
    lock.Columns = {Column("codmesa")};
    lock.Rows = {{1}};
    Rename(1, "A");
    Rename(1, "B");
    EXPECT_EQ(Server.Executed.size(), 1u) << "a record with a pending change is locked already";
}

TEST_F(UpdaterTest, SavepointNamesAreCutToThirtyCharacters) {
    Open(false);
    Q->SetName("A234567890123456789012345678901234567890");
    // The prefix LOCK_ takes 5 of the 30 characters and leaves 25 for the dataset's name. LOCK_CU_
    // takes 8 and leaves 22. It is the end of the name that is cut, so names that differ only
    // further on give the same savepoint.
    EXPECT_EQ(Q->Updater()->GetLockSavepointName(), "LOCK_A234567890123456789012345");
    EXPECT_EQ(Q->Updater()->GetLockSavepointName().size(), 30u);
    EXPECT_EQ(Q->Updater()->GetLockCachedUpdatesSavepointName(), "LOCK_CU_A234567890123456789012");
}

TEST_F(UpdaterTest, LockCompareToleratesHalfAMillisecond) {
    Open(false);
    // Dates count in days, so a millisecond is one part in 86,400,000. Half of one still counts as
    // equal and two do not. Two nulls are equal, while a null never equals the value 1.
    const double ms = 1.0 / 86400000.0;
    struct Case {
        Variant A, B;
        bool Equal;
    };
    const Case cases[] = {
        {Variant::FromDate(44000.5), Variant::FromDate(44000.5 + 0.5 * ms), true},
        {Variant::FromDate(44000.5), Variant::FromDate(44000.5 + 2 * ms), false},
        {Variant(1), Variant(1), true},
        {Variant("a"), Variant("b"), false},
        {Null(), Null(), true},
        {Null(), Variant(1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Q->Updater()->LockCompare(c.A, c.B), c.Equal);
}

TEST_F(UpdaterTest, OwnUpdateStatementsAreUsedWithTheirParameters) {
    Open(true);
    // A parameter named after a field takes its new value, and the OLD_ prefix asks for the value
    // before the change. The statement goes out as written, with its names kept instead of
    // question marks.
    Q->SQLUpdate().SetText("UPDATE mesa SET nome = :nome WHERE codmesa = :OLD_codmesa");
    Rename(2, "Dois!");
    Q->ApplyUpdates();
    ASSERT_EQ(Server.Executed.size(), 1u);
    EXPECT_EQ(Server.Executed[0].SQL, "UPDATE mesa SET nome = :nome WHERE codmesa = :OLD_codmesa");
    EXPECT_EQ(Server.Executed[0].Param("nome").AsString(), "Dois!");
    EXPECT_EQ(Server.Executed[0].Param("OLD_codmesa").AsInteger(), 2);

    Q->SQLDelete().SetText("DELETE FROM mesa WHERE codmesa = :nosuchfield");
    // The cursor is still on record 2 after the rename. Delete itself succeeds because it is only
    // cached, and the unknown parameter comes to light when the statement is filled in by
    // ApplyUpdates.
    Q->Delete();
    try {
        Q->ApplyUpdates();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Not found field corresponding parameter nosuchfield");
    }
}

TEST_F(UpdaterTest, UpdateExecuteEventsSeeTheParameters) {
    Open(true);
    std::vector<std::string> seen;
    // The statement types arrive as a set of bits, so the expected text is built with
    // StatementBit. The first parameter is nome, because SET comes before WHERE, and it already
    // holds "A" when the event runs.
    Q->BeforeUpdateExecute = [&](TDataSet*, TStatementTypes types, TDAParams& params) {
        seen.push_back(std::to_string(types) + ":" + params[0]->GetAsString());
    };
    Q->AfterUpdateExecute = [&](TDataSet*, TStatementTypes, TDAParams&) { seen.push_back("after"); };
    Rename(1, "A");
    Q->ApplyUpdates();
    EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(StatementBit(stUpdate)) + ":A", "after"}));
}

// Rows applied one after another reuse the statement of the row before when
// it is the same; each row still sends its own statement and values.
TEST_F(UpdaterTest, EachAppliedRowSendsItsOwnStatementAndValues) {
    // Change takes the fixture as an argument instead of capturing a dataset, since the steps run
    // twice and each run opens a new one.
    struct Step {
        std::function<void(UpdaterTest&)> Change;
        std::string SQL;
        std::vector<std::string> Params; // name=value, in order
    };
    const std::string renameSQL = "UPDATE mesa\r\nSET\r\n  nome = ?\r\nWHERE\r\n  codmesa = ?";
    const std::vector<Step> steps = {
        {[](UpdaterTest& t) { t.Rename(1, "A"); }, renameSQL, {"nome=A", "Old_codmesa=1"}},
        {[](UpdaterTest& t) { t.Rename(2, "B"); }, renameSQL, {"nome=B", "Old_codmesa=2"}},
        {[](UpdaterTest& t) {
             // Changing the key puts 30 in SET and the old 3 in WHERE, or the server would look
             // for a record that does not exist yet. The text differs from a rename, so the former
             // statement cannot serve. The step after this one renames the record under its new
             // key 30.
             t.Q->Locate("codmesa", Variant(3), 0);
             t.Q->Edit();
             t.Q->FieldByName("codmesa")->SetAsInteger(30);
             t.Q->Post();
         },
         "UPDATE mesa\r\nSET\r\n  codmesa = ?\r\nWHERE\r\n  codmesa = ?",
         {"codmesa=30", "Old_codmesa=3"}},
        {[](UpdaterTest& t) { t.Rename(30, "C"); }, renameSQL, {"nome=C", "Old_codmesa=30"}},
        {[](UpdaterTest& t) {
             // Only fields that were given a value are listed, so this insert names codmesa alone.
             // The next one also sets nome and needs another text, although both are inserts.
             t.Q->Append();
             t.Q->FieldByName("codmesa")->SetAsInteger(4);
             t.Q->Post();
         },
         "INSERT INTO mesa\r\n  (codmesa)\r\nVALUES\r\n  (?)",
         {"codmesa=4"}},
        {[](UpdaterTest& t) {
             t.Q->Append();
             t.Q->FieldByName("codmesa")->SetAsInteger(5);
             t.Q->FieldByName("nome")->SetAsString("E");
             t.Q->Post();
         },
         "INSERT INTO mesa\r\n  (codmesa, nome)\r\nVALUES\r\n  (?, ?)",
         {"codmesa=5", "nome=E"}},
        {[](UpdaterTest& t) { t.Rename(1, "F"); }, renameSQL, {"nome=F", "Old_codmesa=1"}},
    };
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "statements kept prepared" : "statements not prepared");
        // The framework has already run SetUp once. Running it again resets the server and the
        // rows, so the second round starts from the same table as the first.
        SetUp();
        Open(true);
        Q->Options().SetPrepareUpdateSQL(prepared);
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i + 1));
            Server.Executed.clear();
            steps[i].Change(*this);
            // Applying after each step sends one row at a time, so a leftover statement or value
            // from the step before would show up at once.
            Q->ApplyUpdates();
            ASSERT_EQ(Server.Executed.size(), 1u);
            EXPECT_EQ(Server.Executed[0].SQL, steps[i].SQL);
            const dsfake::Statement& sent = Server.Executed[0];
            std::vector<std::string> params;
            // The loop stops at the shorter list. If names and values differ in number, the
            // comparison below fails instead of reading past the end.
            for (size_t p = 0; p < sent.ParamNames.size() && p < sent.ParamValues.size(); ++p)
                params.push_back(sent.ParamNames[p] + "=" + sent.ParamValues[p].AsString());
            EXPECT_EQ(params, steps[i].Params);
        }
        // The framework calls TearDown once more after the test, which finds the pointers already
        // empty.
        TearDown();
    }
}

} // namespace
