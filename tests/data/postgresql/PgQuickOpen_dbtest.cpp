// The one-row open of a query over 100,000 rows against the throwaway
// cluster: a resolver's key question on a closed query makes the server
// produce one row, and the query is left closed with its settings as they
// were. Every row the server produces calls a function that counts it.
#include "data/access/DBAccessUtils.h"
#include "data/access/Uni.h"

#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace {

// A normal open that fetches in blocks outside a transaction reads on a
// connection of its own, so the objects live in a schema of the test, not
// in temporary ones of the session (a one-row open on temporary tables is
// the update tests' business).
struct PgQuickOpen : pgtest::UniQueryTest {
    std::string Schema = "quickopen_" + std::to_string(::getpid());
    std::string BigSQL = "SELECT id, nome, " + Schema + ".qo_row(id) AS n FROM " + Schema + ".qo_big";

    void SetUp() override {
        testsupport::RunSuperuserSql("create schema " + Schema + " authorization " +
                                     testsupport::TestDb().ScramUser);
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        Exec("CREATE TABLE " + Schema + ".qo_big (id int PRIMARY KEY, nome text)");
        Exec("INSERT INTO " + Schema + ".qo_big SELECT g, 'mesa ' || g FROM generate_series(1, 100000) g");
        Exec("CREATE SEQUENCE " + Schema + ".qo_rows");
        Exec("CREATE FUNCTION " + Schema +
             ".qo_row(i int) RETURNS int LANGUAGE plpgsql VOLATILE AS "
             "$$ BEGIN PERFORM nextval('" +
             Schema + ".qo_rows'); RETURN i; END $$");
        ResetCount();
    }
    void TearDown() override {
        Conn.reset();
        testsupport::RunSuperuserSql("drop schema " + Schema + " cascade");
    }

    void ResetCount() { Scalar("SELECT setval('" + Schema + ".qo_rows', 1, false)"); }
    // Rows the server produced for the big query since the last reset.
    int Produced() {
        return std::stoi(
            Scalar("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM " + Schema + ".qo_rows"));
    }
};

} // namespace

TEST_F(PgQuickOpen, KeyFieldsOfAClosedQueryCostOneRowAndLeaveItsSettings) {
    const bool savedPrevent = PreventPSKeyFields;
    PreventPSKeyFields = false;
    struct Case {
        const char* what;
        bool fetchAll; // the provider's option
        int fetchRows;
        int producedByANormalOpen; // the read-ahead is back
    };
    const Case cases[] = {
        {"fetching all rows", true, 25, 100000},
        {"fetching 10 rows at a time", false, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto q = Query(BigSQL);
        q->SpecificOptions().SetValue("FetchAll", c.fetchAll ? "True" : "False");
        q->SetFetchRows(c.fetchRows);

        ResetCount();
        EXPECT_EQ(q->PSGetKeyFields(), "id");
        EXPECT_LE(Produced(), 1);
        EXPECT_FALSE(q->Active());
        EXPECT_EQ(q->FetchRows(), c.fetchRows);
        EXPECT_EQ(q->FetchAll(), c.fetchAll);
        EXPECT_FALSE(q->UniDirectional());
        EXPECT_FALSE(q->Debug());

        ResetCount();
        q->Open();
        EXPECT_EQ(Produced(), c.producedByANormalOpen);
        EXPECT_EQ(q->RecordCount(), c.fetchAll ? 100000 : 10);
        q->Close();
    }
    PreventPSKeyFields = savedPrevent;
}

TEST_F(PgQuickOpen, TheAccessUtilitiesOpenForOneRowAndRestore) {
    auto q = Query(BigSQL);
    TQuickOpenInfo info;
    TDBAccessUtils::QuickOpen(*q, info);
    EXPECT_TRUE(q->Active());
    EXPECT_EQ(q->RecordCount(), 1);
    EXPECT_EQ(Produced(), 1);
    TDBAccessUtils::Restore(*q, info);
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(q->FetchRows(), 25);
    EXPECT_TRUE(q->FetchAll());
    EXPECT_EQ(Produced(), 1) << "nothing more on the way back";

    // A statement the server refuses: the error comes through and the
    // settings are back.
    auto bad = Query("SELECT id FROM " + Schema + ".qo_missing");
    EXPECT_THROW(TDBAccessUtils::QuickOpen(*bad, info), EUniError);
    EXPECT_FALSE(bad->Active());
    EXPECT_EQ(bad->FetchRows(), 25);
    EXPECT_TRUE(bad->FetchAll());
}

TEST_F(PgQuickOpen, PSExecuteRunsTheStatement) {
    auto q = Query("UPDATE " + Schema + ".qo_big SET nome = 'reservada' WHERE id = 7");
    q->PSExecute();
    EXPECT_EQ(q->RowsAffected(), 1);
    EXPECT_EQ(Scalar("SELECT nome FROM " + Schema + ".qo_big WHERE id = 7"), "reservada");
}
