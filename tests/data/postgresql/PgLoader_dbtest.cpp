// The COPY loader against the test cluster: text and binary forms carry
// every kind of value the application stores, rows arrive in order or are
// refused, the server's verdict on the data comes from Finish, and a
// million rows load in one COPY.
#include "data/access/CRLoader.h"
#include "data/access/Uni.h"
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgSQLLoader.h"

#include "framework/DateTime.h"
#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::RunSuperuserSql;

namespace {

Variant Bytes(std::initializer_list<uint8_t> b) {
    const std::vector<uint8_t> v(b);
    return Variant::FromBytes(v);
}

struct PgLoader : ::testing::Test {
    std::unique_ptr<TUniConnection> Conn;
    std::string Table;

    void SetUp() override {
        // One table per test: the tests of this file may run side by side.
        Table = std::string("mt_load_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (auto& c : Table)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        RunSuperuserSql(
            "drop table if exists " + Table + "; create table " + Table +
            " (id integer primary key, nome text, preco numeric(10,2), quando timestamp, ativo boolean, "
            "dados bytea); grant all on " +
            Table + " to public");
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
    }
    void TearDown() override {
        Conn.reset();
        RunSuperuserSql("drop table if exists " + Table);
    }

    std::unique_ptr<TPgSQLLoader> Loader(bool TextMode) {
        std::unique_ptr<TCRLoader> made = Conn->IConnection()->GetLoaderClass().Create();
        std::unique_ptr<TPgSQLLoader> l(dynamic_cast<TPgSQLLoader*>(made.release()));
        EXPECT_NE(l, nullptr);
        l->SetConnection(Conn->IConnection());
        l->SetTableName(Table);
        l->SetProp(prTextMode, TextMode);
        l->CreateColumns();
        return l;
    }
    // Puts one row's values, columns from 0.
    static void Row(TCRLoader& L, int Row, const std::vector<Variant>& Values) {
        for (size_t c = 0; c < Values.size(); ++c)
            L.PutColumnData(static_cast<int>(c), Row, Values[c]);
    }
    std::string Rows(const std::string& Columns = "id, nome, preco, quando, ativo, encode(dados, 'hex')",
                     const std::string& Order = " order by id") {
        return RunSuperuserSql("select " + Columns + " from " + Table + Order);
    }
};

} // namespace

TEST_F(PgLoader, TextAndBinaryFormsCarryEveryKindOfValue) {
    const TDateTime when = EncodeDateTime(2026, 12, 12, 18, 30, 15, 250);
    const std::vector<std::vector<Variant>> rows = {
        {Variant(1), Variant("Café\tcom\nleite \\ e 'aspas'"), Variant(12.5), Variant(when), Variant(true),
         Bytes({0, 1, 0xFF, '\t', '\\'})},
        {Variant(2), Null(), Null(), Null(), Variant(false), Null()},
        {Variant(3), Variant(""), Variant(-0.01), Variant(when + 1), Null(), Bytes({})},
    };
    const std::string want = "1|Café\tcom\nleite \\ e 'aspas'|12.50|2026-12-12 18:30:15.25|t|0001ff095c\n"
                             "2||||f|\n"
                             "3||-0.01|2026-12-13 18:30:15.25||";
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        RunSuperuserSql("truncate " + Table);
        auto loader = Loader(text);
        loader->Prepare();
        EXPECT_EQ(loader->IsTextMode(), text);
        EXPECT_EQ(loader->CopySQL(), std::string("COPY ") + (text ? "" : "BINARY ") + Table +
                                         "(id, nome, preco, quando, ativo, dados) FROM STDIN");
        for (size_t r = 0; r < rows.size(); ++r)
            Row(*loader, static_cast<int>(r + 1), rows[r]);
        loader->DoLoad();
        loader->Finish();
        EXPECT_EQ(loader->LoadedRows(), 3);
        EXPECT_EQ(Rows(), want);
        // The connection is free again.
        EXPECT_NO_THROW(Conn->ExecSQL("select 1"));
    }
}

TEST_F(PgLoader, BlankValuesDecideWhatAColumnLeftOutGets) {
    for (bool blank : {true, false}) {
        SCOPED_TRACE(blank ? "blank" : "kept");
        RunSuperuserSql("truncate " + Table);
        auto loader = Loader(false);
        loader->SetProp(prUseBlankValues, blank);
        loader->Prepare();
        Row(*loader, 1, {Variant(1), Variant("primeira")});
        loader->PutColumnData(0, 2, Variant(2));
        loader->DoLoad();
        loader->Finish();
        EXPECT_EQ(Rows("id, nome"), blank ? "1|primeira\n2|" : "1|primeira\n2|primeira");
    }
}

TEST_F(PgLoader, ValuesArriveInRowOrderOrAreRefused) {
    auto loader = Loader(true);
    const struct {
        std::function<void()> Put;
        const char* Message;
    } before[] = {
        {[&] { loader->PutColumnData(0, 1, Variant(1)); },
         "The PutColumnData method must be called from the OnPutData event only"},
        {[&] {
             TPgSQLLoader blank;
             blank.SetConnection(Conn->IConnection());
             blank.SetTableName("  ");
             blank.Prepare();
         },
         "TableName must be defined"},
    };
    for (const auto& c : before) {
        try {
            c.Put();
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.Message()), c.Message);
        }
    }
    loader->Prepare();
    const struct {
        int Col, Row;
        const char* Message;
    } refused[] = {
        {0, 2, "Invalid row number"},    // the first value is for row 1
        {6, 1, "Invalid column number"}, // six columns
        {-1, 1, "Invalid column number"},
        {0, 0, "Invalid row number"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Message);
        try {
            loader->PutColumnData(c.Col, c.Row, Variant(1));
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.Message()), c.Message);
        }
    }
    Row(*loader, 1, {Variant(10), Variant("um")});
    Row(*loader, 2, {Variant(20), Variant("dois")});
    // Row 1 is written already: going back is refused, skipping a row too,
    // and the row being filled is written before the refusal.
    EXPECT_THROW(loader->PutColumnData(0, 1, Variant(11)), Exception);
    EXPECT_THROW(loader->PutColumnData(0, 4, Variant(40)), Exception);
    EXPECT_EQ(loader->LoadedRows(), 2);
    Row(*loader, 3, {Variant(30), Variant("três")});
    loader->DoLoad();
    loader->Finish();
    EXPECT_EQ(Rows("id, nome"), "10|um\n20|dois\n30|três");
}

TEST_F(PgLoader, EmptyLoadCompletesAndRefusedDataFailsFinish) {
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        auto loader = Loader(text);
        loader->Prepare();
        loader->DoLoad();
        loader->Finish();
        EXPECT_EQ(loader->LoadedRows(), 0);

        // A duplicate key: the server's error comes from Finish, nothing of
        // the copy stays, and the connection goes on.
        loader->SetProp(prBufferSize, 1);
        loader->Prepare();
        Row(*loader, 1, {Variant(7), Variant("a")});
        Row(*loader, 2, {Variant(7), Variant("b")});
        loader->DoLoad();
        try {
            loader->Finish();
            ADD_FAILURE() << "duplicate accepted";
        } catch (const EPgError& e) {
            EXPECT_EQ(e.ErrorCode(), "23505") << e.Message();
        }
        EXPECT_EQ(Rows("count(*)", ""), "0");
        auto q = std::make_unique<TUniQuery>(nullptr);
        q->SetConnection(Conn.get());
        q->SetSQLText("select count(*) from " + Table);
        q->Open();
        EXPECT_EQ(q->Fields()[0]->AsInteger(), 0);
    }
}

TEST_F(PgLoader, AMillionRowsLoadInOneCopy) {
    auto loader = Loader(false);
    loader->Prepare();
    constexpr int kRows = 1000000;
    for (int r = 1; r <= kRows; ++r) {
        loader->PutColumnData(0, r, Variant(r));
        loader->PutColumnData(1, r, Variant("item " + std::to_string(r)));
        loader->PutColumnData(2, r, Variant(r % 1000 / 100.0));
    }
    loader->DoLoad();
    loader->Finish();
    EXPECT_EQ(loader->LoadedRows(), kRows);
    EXPECT_EQ(Rows("count(*), sum(id), sum(preco), max(nome)", ""),
              "1000000|500000500000|4995000.00|item 999999");
}

TEST_F(PgLoader, ColumnsAreTheTablesInOrderAndFoundByNameWithoutRegardToCase) {
    auto loader = Loader(false);
    ASSERT_EQ(loader->Columns().Count(), 6);
    EXPECT_EQ(loader->Columns().GetColumn(0).FName, "id");
    EXPECT_EQ(loader->Columns().GetColumnIndexByName("NOME"), 1);
    EXPECT_EQ(loader->Columns().GetColumnIndexByName("preço"), -1);
    EXPECT_EQ(loader->Columns().GetColumnByName("Dados").FName, "dados");
    try {
        loader->Columns().GetColumnByName("id2");
        ADD_FAILURE() << "found";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.Message()), "Invalid column name");
    }
    // A numeric column carries its precision and scale, a text column none.
    EXPECT_EQ(loader->Columns().GetColumn(2).FScale, 2);
}

// A load that does not reach Finish is abandoned: the table keeps none of
// its rows, even those already sent, and the same connection answers the
// next query. A loader destroyed in the middle of a load (any exception in
// its caller does that), a second Prepare and a value the loader cannot
// write all abandon it; Finish after a refused value says why.
TEST_F(PgLoader, AnAbandonedLoadStoresNothingAndLeavesTheSessionUsable) {
    const auto answers42 = [&] {
        TUniQuery q(nullptr);
        q.SetConnection(Conn.get());
        q.SetSQLText("select 42");
        q.Open();
        return q.Fields()[0]->AsInteger();
    };
    // Twenty rows, sent in blocks of one row already.
    const auto someRows = [](TCRLoader& L, int First) {
        for (int r = 1; r <= 20; ++r)
            Row(L, r, {Variant(First + r), Variant("linha")});
    };
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        {
            auto loader = Loader(text);
            loader->SetProp(prBufferSize, 1);
            loader->Prepare();
            someRows(*loader, 0);
        }
        EXPECT_EQ(answers42(), 42) << "destroyed without Finish";
        EXPECT_EQ(Rows("count(*)", ""), "0");

        auto loader = Loader(text);
        loader->SetProp(prBufferSize, 1);
        loader->Prepare();
        someRows(*loader, 0);
        loader->Prepare(); // the first load is abandoned, the second goes on
        someRows(*loader, 100);
        loader->DoLoad();
        loader->Finish();
        EXPECT_EQ(Rows("count(*), min(id), max(id)", ""), "20|101|120");
        EXPECT_EQ(answers42(), 42);

        RunSuperuserSql("truncate " + Table);
        loader->Prepare();
        someRows(*loader, 0);
        // A text where the table wants a number: refused when its row is
        // written, that is when the next row starts.
        Row(*loader, 21, {Variant("vinte e um"), Variant("linha")});
        try {
            loader->PutColumnData(0, 22, Variant(22));
            ADD_FAILURE() << "a text accepted for an integer column";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.Message()).find("Could not convert"), std::string::npos) << e.Message();
        }
        const std::string aborted =
            "The load was aborted and none of its rows were stored: A value of row 21 "
            "could not be written; prepare the loader to start again";
        for (const auto& more :
             std::vector<std::function<void()>>{[&] { loader->PutColumnData(1, 22, Variant("x")); },
                                                [&] { loader->DoLoad(); }, [&] { loader->Finish(); }}) {
            try {
                more();
                ADD_FAILURE() << "the abandoned load went on";
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.Message()), aborted);
            }
        }
        EXPECT_EQ(answers42(), 42) << "after a refused value";
        EXPECT_EQ(Rows("count(*)", ""), "0");
    }
}
