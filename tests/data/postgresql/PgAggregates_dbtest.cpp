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
