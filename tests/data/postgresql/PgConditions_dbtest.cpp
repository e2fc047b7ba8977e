// A query's named WHERE conditions against the throwaway cluster: enabled
// conditions narrow the rows, changes re-apply without piling up, the
// query's parameter values survive, and disabling gives the rows back.
#include "data/access/DAConditions.h"
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

namespace {

// Gives each test a private temporary table and a parameterised query over it, not yet opened. A
// temporary table belongs to its session, so a further query has to use Conn as well to see it.
struct PgConditions : ::testing::Test {
    std::unique_ptr<TUniConnection> Conn;
    std::unique_ptr<TUniQuery> Q;

    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        Conn->ExecSQL("create temp table ct (n int, s text)");
        // Rows 1 to 6; with lo at 1 the plain query returns 2,3,4,5,6, the starting point for the
        // expected lists below.
        Conn->ExecSQL("insert into ct select g, 'r' || g from generate_series(1, 6) g");
        Q = std::make_unique<TUniQuery>(nullptr);
        Q->SetConnection(Conn.get());
        Q->SetSQLText("select n from ct where n > :lo order by n");
        Q->ParamByName("lo")->SetAsInteger(1);
    }
    void TearDown() override {
        // The query holds a plain pointer to the connection, so it goes first.
        Q.reset();
        Conn.reset();
    }
    // Rewinds before reading, so it can be called repeatedly on the same open query. The values
    // come back joined by commas, and no rows give an empty string.
    std::string Rows() {
        std::string rows;
        for (Q->First(); !Q->Eof(); Q->Next())
            rows += (rows.empty() ? "" : ",") + Q->Fields()[0]->AsString();
        return rows;
    }
};

} // namespace

TEST_F(PgConditions, EnabledConditionsNarrowTheOpenQueryAndChangesReplaceThem) {
    Q->Open();
    TDAConditions& c = Q->Conditions();
    c.Add("top", "n < 6");
    // Added switched off: it stays out of the WHERE text until it is enabled itself.
    c.Add("odd", "n % 2 = 1", false);
    struct Step {
        const char* What;
        std::function<void()> Do;
        const char* Rows;
    };
    // The steps build on one another, so their order matters. From 2 to 6, n < 6 leaves 2,3,4,5,
    // the odd filter 3,5, and n < 5 just 3. Removing the odd filter, by a name in other case,
    // brings back 2,3,4.
    const Step steps[] = {
        {"enable", [&] { c.Enable(); }, "2,3,4,5"},
        {"a second condition", [&] { c.Get("odd")->Enable(); }, "3,5"},
        {"a changed value replaces the old one", [&] { c.Get("top")->SetValue("n < 5"); }, "3"},
        {"a removed condition", [&] { c.Remove("ODD"); }, "2,3,4"},
        {"an empty value adds nothing", [&] { c.Get("top")->SetValue(""); }, "2,3,4,5,6"},
        {"disable", [&] { c.Disable(); }, "2,3,4,5,6"},
    };
    for (const Step& s : steps) {
        s.Do();
        // A change has to reopen the query by itself; no step calls Open.
        EXPECT_TRUE(Q->Active()) << s.What;
        EXPECT_EQ(Rows(), s.Rows) << s.What;
        EXPECT_EQ(Q->ParamByName("lo")->GetAsInteger(), 1) << "the parameter value stays: " << s.What;
    }
    EXPECT_EQ(Q->SQL().Text(), "select n from ct where n > :lo order by n\r\n") << "the SQL is as before";
    c.Disable(); // twice: nothing happens
    EXPECT_EQ(Rows(), "2,3,4,5,6");
}

TEST_F(PgConditions, WhereTextAndTheTextForm) {
    TDAConditions& c = Q->Conditions();
    c.Add("a", "a>1");
    c.Add("b", "b<2");
    c.Add("off", "x", false);
    // The disabled condition is left out, and the parentheses keep an OR inside one condition from
    // spreading to its neighbours.
    EXPECT_EQ(c.WhereSQL(), "(a>1)\rAND\r(b<2)");

    // Replaces the whole list. A line splits at its first equals sign with blanks kept, so the
    // names are "x " and "n"; the line without one is dropped.
    c.SetText("x = 'a=b'\r\nno equals sign\r\nn=n > 3");
    ASSERT_EQ(c.Count(), 2);
    EXPECT_EQ(c[0]->Name(), "x ");
    EXPECT_EQ(c[0]->Value(), " 'a=b'");
    EXPECT_EQ(c.Text(), "x = 'a=b'\r\nn=n > 3\r\n");
    EXPECT_EQ(c.IndexOf(""), -1);
    try {
        c.Get("nope");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Condition nope not found");
    }
    // The table has no column x, so this condition must go before the query is opened. What
    // remains is n > 3 on top of n > 1.
    c.Remove("x ");
    c.Enable();
    Q->Open();
    EXPECT_EQ(Rows(), "4,5,6");
}

TEST_F(PgConditions, ACopiedListNarrowsAnotherQueryAndGivesItsBaseTextBack) {
    TDAConditions& c = Q->Conditions();
    c.Add("top", "n < 5");
    c.Add("even", "n % 2 = 0", false);
    c.Enable();
    TUniQuery other(nullptr);
    other.SetConnection(Conn.get());
    other.SetSQLText("select n from ct where n > :lo order by n");
    c.AssignTo(other.Conditions());
    TDAConditions& copy = other.Conditions();
    EXPECT_EQ(copy.Text(), c.Text());
    EXPECT_EQ(copy.WhereSQL(), c.WhereSQL());
    EXPECT_TRUE(copy.Enabled());
    EXPECT_EQ(copy.BaseSQL(), c.BaseSQL());
    // The items belong to the copy: changing them re-applies the copy's
    // query and leaves the original list alone.
    copy.Get("even")->Enable();
    // The copy's query has its own parameter: n > 0 and n < 5 give 1 to 4, and the even filter
    // leaves 2,4. The original keeps lo at 1 and its even filter off, hence 2,3,4 below.
    other.ParamByName("lo")->SetAsInteger(0);
    other.Open();
    std::string rows;
    for (other.First(); !other.Eof(); other.Next())
        rows += (rows.empty() ? "" : ",") + other.Fields()[0]->AsString();
    EXPECT_EQ(rows, "2,4");
    EXPECT_FALSE(c.Get("even")->Enabled());
    Q->Open();
    EXPECT_EQ(Rows(), "2,3,4");
    copy.Disable();
    EXPECT_EQ(other.SQL().Text(), c.BaseSQL());
}
