// Rows appended one after another through a prepared query whose generated
// INSERT stays prepared: each row reaches the table with its own columns and
// values, whichever fields it sets, leaves null or leaves to the server.
#include "data/access/Uni.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct PgKeptInsert : pgtest::UniQueryTest {
    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        Exec("drop table if exists mt_kept_insert");
        Exec("create table mt_kept_insert (k integer primary key, s text default 'dflt', n integer, "
             "f numeric(8,2))");
    }
    void TearDown() override {
        Exec("drop table if exists mt_kept_insert");
        Conn.reset();
    }

    // The query the order lines are added through: reopened for every row,
    // its statement and its update statements kept prepared.
    std::unique_ptr<TUniQuery> LineQuery() {
        auto q = Query("SELECT k, s, n, f FROM mt_kept_insert where k = :k");
        q->SetCachedUpdates(true);
        q->Options().SetAutoPrepare(true);
        q->Options().SetPrepareUpdateSQL(true);
        return q;
    }
    void Append(TUniQuery& Q, int Key, const std::function<void(TUniQuery&)>& Set) {
        Q.Close();
        Q.ParamByName("k")->SetValue(Variant(Key));
        Q.Open();
        Q.Append();
        Q.FieldByName("k")->SetAsInteger(Key);
        Set(Q);
        Q.Post();
        Q.ApplyUpdates();
    }
    std::string Row(int Key) {
        return Scalar(
            "select coalesce(s, '-') || ':' || coalesce(n::text, '-') || ':' || coalesce(f::text, '-') "
            "from mt_kept_insert where k = " +
            std::to_string(Key));
    }
};

struct Line {
    const char* What;
    std::function<void(TUniQuery&)> Set;
    const char* Stored; // s:n:f as the table holds them
    const char* Params; // the INSERT's parameters, in order
};

// The same fields twice, then other sets and back: a field left alone, or
// given a value and cleared again, is left to the server (its default or
// NULL), and a value given as text or as a number reaches the column alike.
const std::vector<Line>& Lines() {
    static const std::vector<Line> lines = {
        {"s and n",
         [](TUniQuery& Q) {
             Q.FieldByName("s")->SetAsString("a");
             Q.FieldByName("n")->SetAsInteger(1);
         },
         "a:1:-", "k,s,n"},
        {"s and n again",
         [](TUniQuery& Q) {
             Q.FieldByName("s")->SetAsString("b");
             Q.FieldByName("n")->SetAsInteger(2);
         },
         "b:2:-", "k,s,n"},
        {"only s, set and cleared",
         [](TUniQuery& Q) {
             Q.FieldByName("s")->SetAsString("c");
             Q.FieldByName("s")->Clear();
         },
         "dflt:-:-", "k"},
        {"n and f as text, s left to its default",
         [](TUniQuery& Q) {
             Q.FieldByName("n")->SetAsString("4");
             Q.FieldByName("f")->SetAsString("1.50");
         },
         "dflt:4:1.50", "k,n,f"},
        {"every field, f as a number",
         [](TUniQuery& Q) {
             Q.FieldByName("s")->SetAsString("e");
             Q.FieldByName("n")->SetAsInteger(5);
             Q.FieldByName("f")->SetAsFloat(2.25);
         },
         "e:5:2.25", "k,s,n,f"},
        {"n set and cleared",
         [](TUniQuery& Q) {
             Q.FieldByName("s")->SetAsString("f");
             Q.FieldByName("n")->SetAsInteger(6);
             Q.FieldByName("n")->Clear();
             Q.FieldByName("f")->SetAsFloat(3);
         },
         "f:-:3.00", "k,s,f"},
        {"s and n as at first",
         [](TUniQuery& Q) {
             Q.FieldByName("s")->SetAsString("g");
             Q.FieldByName("n")->SetAsInteger(7);
         },
         "g:7:-", "k,s,n"},
    };
    return lines;
}

} // namespace

// With and without a handler of the update events (which sees the
// parameters of every row's statement), each row writes the columns it set.
TEST_F(PgKeptInsert, EachRowWritesTheColumnsItSet) {
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "with an update event handler" : "without handlers");
        Exec("delete from mt_kept_insert");
        auto q = LineQuery();
        std::string seen;
        if (watched)
            q->BeforeUpdateExecute = [&](TDataSet*, TStatementTypes, TDAParams& Params) {
                seen.clear();
                for (int i = 0; i < Params.Count(); ++i)
                    seen += (i ? "," : "") + Params[i]->Name();
            };
        int key = 0;
        for (const Line& line : Lines()) {
            SCOPED_TRACE(line.What);
            Append(*q, ++key, line.Set);
            EXPECT_EQ(Row(key), line.Stored);
            if (watched) {
                EXPECT_EQ(seen, line.Params);
            }
        }
    }
}

// The statement kept for one row's fields is not taken for the next row
// when the table changed in between: the reopen refuses the old description
// or the row goes in through a statement that fits; after UnPrepare the
// rows go in with every column in place.
TEST_F(PgKeptInsert, ATableChangedBetweenRowsIsNotWrittenThroughTheOldStatement) {
    auto q = LineQuery();
    const auto sAndN = [](int N) {
        return [N](TUniQuery& Q) {
            Q.FieldByName("s")->SetAsString("v" + std::to_string(N));
            Q.FieldByName("n")->SetAsString(std::to_string(N));
        };
    };
    Append(*q, 1, sAndN(1));
    Append(*q, 2, sAndN(2));
    q->Close();
    Exec("alter table mt_kept_insert drop column n");
    Exec("alter table mt_kept_insert add column n text");
    try {
        Append(*q, 3, sAndN(3));
        EXPECT_EQ(Row(3), "v3:3:-");
    } catch (const Exception& e) {
        const std::string m = e.Message();
        EXPECT_TRUE(m.find("changed since it was") != std::string::npos ||
                    m.find("cached plan must not change result type") != std::string::npos)
            << m;
    }
    q->Close();
    q->UnPrepare();
    Exec("delete from mt_kept_insert where k = 3");
    Append(*q, 3, sAndN(3));
    Append(*q, 4, sAndN(4));
    EXPECT_EQ(Row(3), "v3:3:-");
    EXPECT_EQ(Row(4), "v4:4:-");
    EXPECT_EQ(Scalar("select count(*) from mt_kept_insert"), "4");
}
