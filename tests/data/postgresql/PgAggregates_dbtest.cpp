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

struct PgAggregates : ::testing::Test {
    std::unique_ptr<TUniConnection> Conn;
    std::unique_ptr<TUniQuery> Q;

    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        Conn->ExecSQL("create temp table ag (id int primary key, price numeric(10,2), qty int)");
        Conn->ExecSQL("insert into ag values (1, 5, 1), (2, 3, null), (3, 7, 2)");
        Q = std::make_unique<TUniQuery>(nullptr);
        Q->SetConnection(Conn.get());
        Q->SetSQLText("select id, price, qty from ag order by id");
        Q->SetKeyFields("id");
        const char* const expressions[][2] = {
            {"sum", "SUM(price)"}, {"avg", "AVG(price)"},       {"min", "MIN(price)"}, {"max", "MAX(price)"},
            {"count", "COUNT(*)"}, {"twice", "sum(price * 2)"}, {"qty", "SUM(qty)"}};
        for (const auto& e : expressions) {
            TAggregate* a = Q->Aggregates().Add(e[0]);
            a->SetExpression(e[1]);
            a->SetActive(true);
        }
        Q->SetAggregatesActive(true);
    }
    void TearDown() override {
        Q.reset();
        Conn.reset();
    }
    std::string Values() {
        std::string s;
        for (const char* name : {"sum", "avg", "min", "max", "count", "twice", "qty"}) {
            const Variant v = Q->Aggregates().GetValue(name);
            s += std::string(s.empty() ? "" : " ") + name + "=" +
                 (v.IsNull() ? "null" : FormatNumber(v.AsDouble()));
        }
        return s;
    }
    static std::string FormatNumber(double d) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", d);
        return buf;
    }
};

} // namespace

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
             Q->Append();
             Q->FieldByName("id")->SetAsInteger(4);
             Q->FieldByName("price")->SetAsFloat(10);
             Q->FieldByName("qty")->SetAsInteger(4);
             Q->Post();
         },
         "sum=25 avg=6.25 min=3 max=10 count=4 twice=50 qty=7"},
        {"edit",
         [&] {
             Q->Locate("id", Variant(2), 0);
             Q->Edit();
             Q->FieldByName("price")->SetAsFloat(1.5);
             Q->Post();
         },
         "sum=23.5 avg=5.875 min=1.5 max=10 count=4 twice=47 qty=7"},
        {"delete",
         [&] {
             Q->Locate("id", Variant(4), 0);
             Q->Delete();
         },
         "sum=13.5 avg=4.5 min=1.5 max=7 count=3 twice=27 qty=3"},
        {"a filter leaves only the rows it passes",
         [&] {
             Q->SetFilter("price > 4");
             Q->SetFiltered(true);
         },
         "sum=12 avg=6 min=5 max=7 count=2 twice=24 qty=3"},
        {"and taking it off brings them back", [&] { Q->SetFiltered(false); },
         "sum=13.5 avg=4.5 min=1.5 max=7 count=3 twice=27 qty=3"},
        {"delete everything",
         [&] {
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
    EXPECT_EQ(Q->Fields().FindField("fsum"), nullptr) << "an aggregate field has no column";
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
             Q->AppendRecord({Variant(4), Variant(0.5), Variant(6)});
         },
         "fsum=15.5 favg=3 fcount=4 fmin=0.50 fmax=7.0 fidle=null flevel=9"},
        {"edit",
         [&] {
             Q->Locate("id", Variant(3), 0);
             Q->Edit();
             Q->FieldByName("price")->SetAsFloat(12.75);
             Q->Post();
         },
         "fsum=21.25 favg=3 fcount=4 fmin=0.50 fmax=12.8 fidle=null flevel=9"},
        {"delete everything",
         [&] {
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
    f.SetExpression("SUM(id)");
    EXPECT_EQ(f.AsFloat(), 6);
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
    }
    Q->Close();
    f.SetDataSet(nullptr);
}
