// A query's aggregates against the throwaway cluster: SUM, AVG, MIN, MAX
// and COUNT over the fetched rows, kept current as rows are added, changed
// and deleted.
#include "data/access/DAAggregates.h"
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks that aggregates computed on the client over a query's fetched rows stay right while the
// rows change. The fixture gives each test a connection, a three-row temporary table and a query
// with seven named aggregates, which the test opens itself. Some tests read the query's Aggregates
// list, others attach TAggregateField objects, and the last compares both with the server's own
// answers. Expected values are mostly written as one string of name=value pairs, so a single
// comparison covers a whole set.
struct PgAggregates : ::testing::Test {
    std::unique_ptr<TUniConnection> Conn;
    std::unique_ptr<TUniQuery> Q;

    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        // A temporary table belongs to its session, so the rows one test edits do not reach
        // another.
        Conn->ExecSQL("create temp table ag (id int primary key, price numeric(10,2), qty int)");
        // The prices add up to 15 with an average of 5. The Null qty leaves 1 + 2 = 3 for its sum.
        Conn->ExecSQL("insert into ag values (1, 5, 1), (2, 3, null), (3, 7, 2)");
        Q = std::make_unique<TUniQuery>(nullptr);
        Q->SetConnection(Conn.get());
        Q->SetSQLText("select id, price, qty from ag order by id");
        Q->SetKeyFields("id");
        // Mixes upper and lower case, a bare column, the star and a computed expression, so each
        // form is parsed and kept current.
        const char* const expressions[][2] = {
            {"sum", "SUM(price)"}, {"avg", "AVG(price)"},       {"min", "MIN(price)"}, {"max", "MAX(price)"},
            {"count", "COUNT(*)"}, {"twice", "sum(price * 2)"}, {"qty", "SUM(qty)"}};
        for (const auto& e : expressions) {
            TAggregate* a = Q->Aggregates().Add(e[0]);
            a->SetExpression(e[1]);
            a->SetActive(true);
        }
        // Switches on the list as a whole, in addition to the flag of each aggregate, before any
        // row is fetched.
        Q->SetAggregatesActive(true);
    }
    void TearDown() override {
        // The query holds a plain pointer to the connection, so it goes first.
        Q.reset();
        Conn.reset();
    }
    // Null is written as "null", which keeps an aggregate without a value apart from one that is
    // 0.
    std::string Values() {
        std::string s;
        for (const char* name : {"sum", "avg", "min", "max", "count", "twice", "qty"}) {
            const Variant v = Q->Aggregates().GetValue(name);
            s += std::string(s.empty() ? "" : " ") + name + "=" +
                 (v.IsNull() ? "null" : FormatNumber(v.AsDouble()));
        }
        return s;
    }
    // The %g format keeps six significant digits and drops trailing zeros, so 15.0 becomes "15"
    // and 16/3 becomes "5.33333". The expected strings depend on this.
    static std::string FormatNumber(double d) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", d);
        return buf;
    }
};

} // namespace

// The steps build on one another: each starts from the rows the previous one left, so their order
// matters.
TEST_F(PgAggregates, StayCurrentWhileTheQueryIsEdited) {
    struct Step {
        const char* What;
        std::function<void()> Do;
        const char* Values;
    };
    const Step steps[] = {
        {"open", [&] { Q->Open(); }, "sum=15 avg=5 min=3 max=7 count=3 twice=30 qty=3"},
        {"append",
         [&] {
             // Adds price 10 and qty 4: the sum is 25, the average 25 / 4 = 6.25, the new maximum
             // 10 and the qty sum 7.
             Q->Append();
             Q->FieldByName("id")->SetAsInteger(4);
             Q->FieldByName("price")->SetAsFloat(10);
             Q->FieldByName("qty")->SetAsInteger(4);
             Q->Post();
         },
         "sum=25 avg=6.25 min=3 max=10 count=4 twice=50 qty=7"},
        {"edit",
         [&] {
             // Price 3 becomes 1.5, so the sum falls to 23.5, the average to 23.5 / 4 = 5.875 and
             // the minimum to 1.5.
             Q->Locate("id", Variant(2), 0);
             Q->Edit();
             Q->FieldByName("price")->SetAsFloat(1.5);
             Q->Post();
         },
         "sum=23.5 avg=5.875 min=1.5 max=10 count=4 twice=47 qty=7"},
        {"delete",
         [&] {
             // Removes the row that holds the maximum, so MAX has to find 7 among the remaining
             // rows; no subtraction could give it.
             Q->Locate("id", Variant(4), 0);
             Q->Delete();
         },
         "sum=13.5 avg=4.5 min=1.5 max=7 count=3 twice=27 qty=3"},
        {"a filter leaves only the rows it passes",
         [&] {
             // Prices 5 and 7 pass and 1.5 does not: the sum is 12, the average 6 and the count 2.
             Q->SetFilter("price > 4");
             Q->SetFiltered(true);
         },
         "sum=12 avg=6 min=5 max=7 count=2 twice=24 qty=3"},
        {"and taking it off brings them back", [&] { Q->SetFiltered(false); },
         "sum=13.5 avg=4.5 min=1.5 max=7 count=3 twice=27 qty=3"},
        {"delete everything",
         [&] {
             // With no rows left COUNT gives 0 and the other functions give Null, as in SQL.
             while (!Q->IsEmpty())
                 Q->Delete();
         },
         "sum=null avg=null min=null max=null count=0 twice=null qty=null"},
    };
    for (const Step& s : steps) {
        s.Do();
        EXPECT_EQ(Values(), s.Values) << s.What;
    }
}

// Computing aggregates has to visit other rows, yet after the Post the query must still stand on
// record 2. The qty sum becomes 1 + 9 + 2 = 12.
TEST_F(PgAggregates, TheCurrentRecordStaysWhereItWas) {
    Q->Open();
    Q->Locate("id", Variant(2), 0);
    Q->Edit();
    Q->FieldByName("qty")->SetAsInteger(9);
    Q->Post();
    EXPECT_EQ(Q->FieldByName("id")->AsInteger(), 2);
    EXPECT_EQ(Q->Aggregates().GetValue("qty").AsInteger(), 12);
}

// Aggregate fields of the query: what each shows after the query opens and
// after every edit, including the text a display format or the currency flag
// gives and a field left inactive.
TEST_F(PgAggregates, AggregateFieldsShowCurrentValues) {
    struct FieldCase {
        const char* Name;
        const char* Expression;
        const char* DisplayFormat;
        bool Currency;
        bool Active;
        int Level;
    };
    // The flevel field asks for level 2 on a query without index fields, so it covers the whole
    // dataset and shows 3 at the start.
    const FieldCase fields[] = {
        {"fsum", "SUM(price)", "", false, true, 0},
        {"favg", "avg( qty )", "", false, true, 0}, // over the rows whose qty is not Null
        {"fcount", "Count(*)", "", false, true, 0},
        {"fmin", "MIN(price)", "", true, true, 0},
        {"fmax", "MAX(price)", "0.0", false, true, 0},
        {"fidle", "SUM(price)", "", false, false, 0},
        {"flevel", "SUM(qty)", "", false, true, 2},
    };
    std::vector<std::unique_ptr<TAggregateField>> owned;
    for (const FieldCase& c : fields) {
        owned.push_back(std::make_unique<TAggregateField>(nullptr));
        TAggregateField* f = owned.back().get();
        f->SetFieldName(c.Name);
        f->SetExpression(c.Expression);
        f->SetDisplayFormat(c.DisplayFormat);
        f->SetCurrency(c.Currency);
        f->SetActive(c.Active);
        f->SetGroupingLevel(c.Level);
        f->SetDataSet(Q.get());
    }
    ASSERT_EQ(Q->AggFields().Count(), 7);
    // The attached fields are counted in AggFields, while a lookup among the ordinary fields must
    // not find them.
    EXPECT_EQ(Q->Fields().FindField("fsum"), nullptr) << "an aggregate field has no column";
    // A field with a display format or the currency flag yields text, which is taken as it stands
    // ("3.00", "7.0"); plain numbers go through FormatNumber.
    const auto shown = [&] {
        std::string s;
        for (const auto& f : owned) {
            const Variant v = f->Value();
            s += std::string(s.empty() ? "" : " ") + f->FieldName() + "=" +
                 (v.IsNull()    ? "null"
                  : VarIsStr(v) ? v.AsString()
                                : FormatNumber(v.AsDouble()));
        }
        return s;
    };
    struct Step {
        const char* What;
        std::function<void()> Do;
        const char* Shown;
    };
    const Step steps[] = {
        {"open", [&] { Q->Open(); }, "fsum=15 favg=1.5 fcount=3 fmin=3.00 fmax=7.0 fidle=null flevel=3"},
        {"append",
         [&] {
             // Price 0.5 brings the sum to 15.5 and the minimum to 0.50. The qty sum is 1 + 2 + 6
             // = 9 over three non-null rows, hence an average of 3.
             Q->AppendRecord({Variant(4), Variant(0.5), Variant(6)});
         },
         "fsum=15.5 favg=3 fcount=4 fmin=0.50 fmax=7.0 fidle=null flevel=9"},
        {"edit",
         [&] {
             // Price 7 becomes 12.75: 5 + 3 + 12.75 + 0.5 = 21.25. The "0.0" format shows the new
             // maximum rounded, as 12.8.
             Q->Locate("id", Variant(3), 0);
             Q->Edit();
             Q->FieldByName("price")->SetAsFloat(12.75);
             Q->Post();
         },
         "fsum=21.25 favg=3 fcount=4 fmin=0.50 fmax=12.8 fidle=null flevel=9"},
        {"delete everything",
         [&] {
             // Null must stay Null even for the fields with a format, instead of turning into
             // formatted text.
             while (!Q->IsEmpty())
                 Q->Delete();
         },
         "fsum=null favg=null fcount=0 fmin=null fmax=null fidle=null flevel=null"},
    };
    for (const Step& s : steps) {
        s.Do();
        EXPECT_EQ(shown(), s.Shown) << s.What;
    }
}

TEST_F(PgAggregates, AggregateFieldsFollowTheirExpressionAndRefuseUnknownFunctions) {
    TAggregateField f(nullptr);
    f.SetFieldName("f");
    f.SetExpression("SUM(qty)");
    f.SetActive(true);
    f.SetDataSet(Q.get());
    Q->Open();
    EXPECT_EQ(f.AsFloat(), 3);
    f.SetExpression("MAX(id)");
    EXPECT_EQ(f.AsFloat(), 3) << "a new expression is computed at once";
    // The ids add up to 1 + 2 + 3 = 6, which neither earlier expression gives, so a value left
    // over from them would show.
    f.SetExpression("SUM(id)");
    EXPECT_EQ(f.AsFloat(), 6);
    // Setting an unknown function must not throw, as this line stands outside the try block; the
    // error is due when the value is read.
    f.SetExpression("TOTAL(id)");
    try {
        (void)f.Value();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Illegal aggregate expression");
    }
    try {
        f.SetAsString("1");
        FAIL() << "an aggregate field is read-only";
    } catch (const Exception&) {
        // Refused, as it must be: its text is not what is checked here.
    }
    Q->Close();
    // Detaches the local field while the query still exists.
    f.SetDataSet(nullptr);
}

// An aggregate field with a grouping level shows the value of the current
// record's group: the records that share the first GroupingLevel fields of
// the index. Groups follow edits, and a level beyond the index's fields
// groups by all of them.
TEST_F(PgAggregates, GroupingLevelsComputeOverTheGroupsOfTheIndex) {
    // Holds five region and shop pairs: north/a with 10 and 5, north/b with 1, south/a with 100,
    // south/c with only a Null amount, and a Null region with 7. The whole adds up to 123.
    Conn->ExecSQL("create temp table sales (id int primary key, region text, shop text, amount int)");
    Conn->ExecSQL(
        "insert into sales values (1, 'north', 'a', 10), (2, 'north', 'a', 5), (3, 'north', 'b', 1), "
        "(4, 'south', 'a', 100), (5, 'south', 'c', null), (6, null, 'z', 7)");
    TUniQuery q(nullptr);
    q.SetConnection(Conn.get());
    q.SetSQLText("select id, region, shop, amount from sales");
    q.SetKeyFields("id");
    // The index fields define the groups: level 1 is the region, level 2 the region and shop
    // together.
    q.SetIndexFieldNames("region;shop");
    struct FieldCase {
        const char* Name;
        const char* Expression;
        int Level;
    };
    // Level 5 exceeds the two index fields, so "deeper" is expected to group exactly as level 2
    // does.
    const FieldCase fields[] = {
        {"total", "SUM(amount)", 0},  {"byregion", "SUM(amount)", 1}, {"byshop", "SUM(amount)", 2},
        {"rows", "COUNT(*)", 1},      {"mean", "AVG(amount)", 1},     {"least", "MIN(amount)", 2},
        {"deeper", "MAX(amount)", 5},
    };
    std::vector<std::unique_ptr<TAggregateField>> owned;
    for (const FieldCase& c : fields) {
        owned.push_back(std::make_unique<TAggregateField>(nullptr));
        TAggregateField* f = owned.back().get();
        f->SetFieldName(c.Name);
        f->SetExpression(c.Expression);
        f->SetActive(true);
        f->SetGroupingLevel(c.Level);
        f->SetDataSet(&q);
    }
    q.SetAggregatesActive(true);
    q.Open();
    // Moves to the record first, because a grouped field answers for the group of the current
    // record.
    const auto shownAt = [&](int id) {
        EXPECT_TRUE(q.Locate("id", Variant(id), 0));
        std::string s;
        for (const auto& f : owned) {
            const Variant v = f->Value();
            s += std::string(s.empty() ? "" : " ") + f->FieldName() + "=" +
                 (v.IsNull() ? "null" : FormatNumber(v.AsDouble()));
        }
        return s;
    };
    struct Row {
        int Id;
        const char* Shown;
    };
    // Row 1 sees north as 10 + 5 + 1 = 16 over three rows, a mean of 5.33333, and its shop as 15.
    // Row 5 is alone in its shop with a Null amount, so the shop values are Null, yet COUNT(*)
    // still counts it among the two rows of south.
    const Row rows[] = {
        {1, "total=123 byregion=16 byshop=15 rows=3 mean=5.33333 least=5 deeper=10"},
        {3, "total=123 byregion=16 byshop=1 rows=3 mean=5.33333 least=1 deeper=1"},
        {4, "total=123 byregion=100 byshop=100 rows=2 mean=100 least=100 deeper=100"},
        {5, "total=123 byregion=100 byshop=null rows=2 mean=100 least=null deeper=null"},
        {6, "total=123 byregion=7 byshop=7 rows=1 mean=7 least=7 deeper=7"}, // the Null region is a group
    };
    for (const Row& r : rows)
        EXPECT_EQ(shownAt(r.Id), r.Shown) << "row " << r.Id;

    // Moving a record to another group moves its amount with it.
    q.Locate("id", Variant(2), 0);
    // Amount 5 leaves north, which keeps 10 + 1 = 11 with a mean of 5.5, and joins south/a, where
    // 100 + 5 = 105. South now has three rows but two amounts, hence a mean of 52.5. The total
    // stays 123.
    q.Edit();
    q.FieldByName("region")->SetAsString("south");
    q.Post();
    EXPECT_EQ(shownAt(1), "total=123 byregion=11 byshop=10 rows=2 mean=5.5 least=10 deeper=10");
    EXPECT_EQ(shownAt(2), "total=123 byregion=105 byshop=105 rows=3 mean=52.5 least=5 deeper=100");

    // Without index fields every level is the whole dataset.
    q.SetIndexFieldNames("");
    // The mean is 123 / 5 = 24.6, because the Null amount is left out of the divisor while all six
    // rows are counted.
    EXPECT_EQ(shownAt(3), "total=123 byregion=123 byshop=123 rows=6 mean=24.6 least=1 deeper=100");
    q.Close();
    for (auto& f : owned)
        f->SetDataSet(nullptr);
}

// Aggregates skip NULLs the way the server's own do: SUM, AVG, MIN and MAX
// over the non-null values, COUNT(expression) the non-null ones, COUNT(*)
// every row, for a bare column and for an expression, both in the query's
// Aggregates list and in its aggregate fields. Each row set is asked of the
// server with the same expressions and the answers compared.
TEST_F(PgAggregates, SkipNullsAsTheServerDoes) {
    // The position of the Null matters: a running value must start correctly from a Null, pass
    // over one, or never start. The negative value shows up a maximum that wrongly begins at 0.
    // The cast in the last set gives the column an integer type, which bare Nulls would not.
    const char* const rowSets[] = {
        "(1,2),(2,null),(3,4)",           // a NULL between values
        "(1,null),(2,5),(3,3)",           // a NULL first
        "(1,-1),(2,null),(3,null)",       // one value, below zero
        "(1,null::int),(2,null),(3,null)" // no value at all
    };
    const char* const expressions[] = {"SUM(qty)",      "AVG(qty)",      "MIN(qty)",      "MAX(qty)",
                                       "COUNT(qty)",    "COUNT(*)",      "SUM(qty*2)",    "AVG(qty + id)",
                                       "MIN(id - qty)", "MAX(qty * id)", "COUNT(qty + 1)"};
    // The server's result types differ from the client's, so both sides are reduced to the same
    // number text before comparing.
    const auto text = [](const Variant& v) {
        return v.IsNull() || v.IsEmpty() ? std::string("null") : FormatNumber(v.AsDouble());
    };
    for (const char* rows : rowSets) {
        // Both queries read the same literal rows. For the first set SUM(qty) is 6, AVG(qty) 3,
        // COUNT(qty) 2 and COUNT(*) 3.
        const std::string from = std::string("from (values ") + rows + ") t(id, qty)";
        // Puts all expressions into one select list, so column i of the single server row answers
        // expressions[i].
        std::string serverSql;
        for (const char* e : expressions)
            serverSql += std::string(serverSql.empty() ? "select " : ", ") + e;
        TUniQuery server(nullptr);
        server.SetConnection(Conn.get());
        server.SetSQLText(serverSql + " " + from);
        server.Open();

        TUniQuery q(nullptr);
        q.SetConnection(Conn.get());
        q.SetSQLText("select id, qty " + from + " order by id");
        std::vector<std::unique_ptr<TAggregateField>> fields;
        for (size_t i = 0; i < std::size(expressions); ++i) {
            // Each expression is registered twice, as an entry of the Aggregates list and as a
            // field, because both ways of asking must agree with the server.
            TAggregate* a = q.Aggregates().Add("a" + std::to_string(i));
            a->SetExpression(expressions[i]);
            a->SetActive(true);
            fields.push_back(std::make_unique<TAggregateField>(nullptr));
            fields.back()->SetFieldName("f" + std::to_string(i));
            fields.back()->SetExpression(expressions[i]);
            fields.back()->SetActive(true);
            fields.back()->SetDataSet(&q);
        }
        q.SetAggregatesActive(true);
        q.Open();
        for (size_t i = 0; i < std::size(expressions); ++i) {
            // The server's answer is the expectation, so no results are written out by hand for
            // the 44 combinations of rows and expressions.
            const std::string expected = text(server.Fields().Fields(static_cast<int>(i))->AsVariant());
            EXPECT_EQ(text(q.Aggregates().GetValue("a" + std::to_string(i))), expected)
                << expressions[i] << " over " << rows << " (Aggregates)";
            EXPECT_EQ(text(fields[i]->Value()), expected) << expressions[i] << " over " << rows << " (field)";
        }
        q.Close();
        // Releases the fields from q before either is destroyed at the end of this pass.
        for (auto& f : fields)
            f->SetDataSet(nullptr);
    }
}
