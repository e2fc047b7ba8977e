// A query's update object against the throwaway cluster: its own texts
// replace the generated statements kind by kind, a dataset or an SQL
// component named for a kind runs instead, and wrong objects are refused.
#include "data/access/DAUpdateSQL.h"
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct PgUpdateSQL : ::testing::Test {
    std::unique_ptr<TUniConnection> Conn;
    std::unique_ptr<TUniQuery> Q;
    std::unique_ptr<TUniUpdateSQL> U;

    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        Conn->ExecSQL("create temp table us (id int primary key, name text, log text)");
        Conn->ExecSQL("insert into us (id, name) values (1, 'um'), (2, 'dois')");
        U = std::make_unique<TUniUpdateSQL>(nullptr);
        Q = std::make_unique<TUniQuery>(nullptr);
        Q->SetConnection(Conn.get());
        Q->SetSQLText("select id, name from us order by id");
        Q->SetKeyFields("id");
        Q->SetUpdateObject(U.get());
        Q->Open();
    }
    void TearDown() override {
        Q.reset();
        U.reset();
        Conn.reset();
    }
    std::string Row(int id) {
        TUniQuery r(nullptr);
        r.SetConnection(Conn.get());
        r.SetSQLText("select coalesce(name, '') || '/' || coalesce(log, '') from us where id = " +
                     std::to_string(id));
        r.Open();
        return r.IsEmpty() ? "<gone>" : r.Fields()[0]->AsString();
    }
    void Rename(int id, const char* name) {
        Q->Locate("id", Variant(id), 0);
        Q->Edit();
        Q->FieldByName("name")->SetAsString(name);
        Q->Post();
    }
};

} // namespace

TEST_F(PgUpdateSQL, OwnTextsReplaceTheGeneratedStatementsKindByKind) {
    U->SetModifySQL("update us set name = upper(:name), log = 'custom' where id = :Old_id");
    U->SetInsertSQL("insert into us (id, name, log) values (:id, :name, 'custom insert')");
    U->SetDeleteSQL("update us set log = 'kept' where id = :Old_id");
    struct Case {
        const char* What;
        std::function<void()> Do;
        int Id;
        const char* Row;
    };
    const Case cases[] = {
        {"modify", [&] { Rename(1, "one"); }, 1, "ONE/custom"},
        {"insert",
         [&] {
             Q->Append();
             Q->FieldByName("id")->SetAsInteger(3);
             Q->FieldByName("name")->SetAsString("tres");
             Q->Post();
         },
         3, "tres/custom insert"},
        {"delete keeps the row as its own text says",
         [&] {
             Q->Locate("id", Variant(2), 0);
             Q->Delete();
         },
         2, "dois/kept"},
        {"an empty text falls back to the generated statement",
         [&] {
             U->SetModifySQL("");
             Rename(3, "three");
         },
         3, "three/custom insert"},
    };
    for (const Case& c : cases) {
        c.Do();
        EXPECT_EQ(Row(c.Id), c.Row) << c.What;
    }
}

TEST_F(PgUpdateSQL, ADatasetNamedForAKindRunsInstead) {
    TUniQuery carrier(nullptr);
    carrier.SetConnection(Conn.get());
    carrier.SetSQLText("update us set log = 'by carrier' where id = :Old_id");
    U->SetModifyObject(&carrier);
    Rename(1, "ignored");
    EXPECT_EQ(Row(1), "um/by carrier");

    // ExecSQL runs a kind for the current record on demand.
    U->SetModifyObject(nullptr);
    U->SetModifySQL("update us set log = 'exec ' || :Old_id where id = :Old_id");
    Q->Locate("id", Variant(2), 0);
    U->ExecSQL(ukUpdate);
    EXPECT_EQ(Row(2), "dois/exec 2");
}

// An SQL component carries an insert, update or delete with the record's
// values as parameters; its row count is checked like the query's own.
TEST_F(PgUpdateSQL, AnSQLComponentNamedForAKindRunsInstead) {
    TUniSQL modify(nullptr), insert(nullptr), remove(nullptr);
    for (TUniSQL* s : {&modify, &insert, &remove})
        s->SetConnection(Conn.get());
    modify.SetSQLText("update us set name = :name, log = 'sql ' || :Old_id where id = :Old_id");
    insert.SetSQLText("insert into us (id, name, log) values (:id, :name, 'sql insert')");
    remove.SetSQLText("update us set log = 'not removed' where id = :Old_id");
    U->SetModifyObject(&modify);
    U->SetInsertObject(&insert);
    U->SetDeleteObject(&remove);

    Rename(1, "one");
    EXPECT_EQ(Row(1), "one/sql 1");
    Q->Append();
    Q->FieldByName("id")->SetAsInteger(5);
    Q->FieldByName("name")->SetAsString("cinco");
    Q->Post();
    EXPECT_EQ(Row(5), "cinco/sql insert");
    Q->Locate("id", Variant(2), 0);
    Q->Delete();
    EXPECT_EQ(Row(2), "dois/not removed");

    // A statement that touches no row fails the strict check, and the
    // record keeps its edit.
    modify.SetSQLText("update us set name = :name where id = -1");
    Q->Locate("id", Variant(1), 0);
    Q->Edit();
    Q->FieldByName("name")->SetAsString("lost?");
    EXPECT_THROW(Q->Post(), Exception);
    EXPECT_EQ(Q->State(), dsEdit);
    Q->Cancel();
    EXPECT_EQ(Row(1), "one/sql 1");

    // A refresh must read the row back, which an SQL component cannot.
    TUniSQL refresh(nullptr);
    refresh.SetConnection(Conn.get());
    refresh.SetSQLText("select name from us where id = :id");
    U->SetRefreshObject(&refresh);
    std::string message = "no error";
    try {
        Q->RefreshRecord();
    } catch (const Exception& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "LockObject and RefreshObject must be datasets: an SQL component returns no rows");
}

TEST_F(PgUpdateSQL, RefusesObjectsThatCannotCarryAStatement) {
    auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    TUniSQL sql(nullptr);
    TComponent other(nullptr);
    EXPECT_EQ(message([&] { U->SetModifyObject(Q.get()); }),
              "Circular references are not allowed between TCustomDADataset and TCustomDAUpdateSQL objects");
    EXPECT_EQ(message([&] { U->SetModifyObject(&other); }),
              "Only TCustomUniDataSet and TUniSQL objects are allowed in update properties");
    TUniUpdateSQL lonely(nullptr);
    EXPECT_EQ(message([&] { lonely.ExecSQL(ukUpdate); }), "DataSet must be defined");

    {
        TUniQuery carrier(nullptr);
        U->SetRefreshObject(&carrier);
        EXPECT_EQ(U->RefreshObject(), &carrier);
    }
    EXPECT_EQ(U->RefreshObject(), nullptr) << "a freed object leaves its slot";
    U.reset();
    EXPECT_EQ(Q->UpdateObject(), nullptr) << "a freed update object leaves the query";
}

TEST_F(PgUpdateSQL, ACopyCarriesTheTextsComponentsAndDatasetButNotTheLock) {
    U->SetModifySQL("update us set name = upper(:name), log = 'copied' where id = :Old_id");
    U->SetDeleteSQL("update us set log = 'kept by the copy' where id = :Old_id");
    U->SetLockSQL("select id from us where id = :Old_id for update");
    TUniQuery carrier(nullptr);
    carrier.SetConnection(Conn.get());
    carrier.SetSQLText("update us set log = 'refresh carrier' where id = :Old_id");
    U->SetRefreshObject(&carrier);
    U->SetDataSet(Q.get());

    TUniUpdateSQL copy(nullptr);
    copy.Assign(U.get());
    EXPECT_EQ(copy.ModifySQL(), U->ModifySQL());
    EXPECT_EQ(copy.DeleteSQL(), U->DeleteSQL());
    EXPECT_EQ(copy.LockSQL(), "");
    EXPECT_EQ(copy.RefreshObject(), &carrier);
    EXPECT_EQ(copy.DataSet(), Q.get());

    // The copy works as the original did, on a query of its own.
    U->SetModifySQL("");
    U->SetDeleteSQL("");
    Q->SetUpdateObject(&copy);
    Rename(1, "one");
    EXPECT_EQ(Row(1), "ONE/copied");
    Q->Locate("id", Variant(2), 0);
    Q->Delete();
    EXPECT_EQ(Row(2), "dois/kept by the copy");

    // Only another update component takes a copy.
    EXPECT_THROW(Q->Assign(&copy), Exception);
}

TEST_F(PgUpdateSQL, AResolversDeltaRecordIsAppliedThroughTheStatementOfItsKind) {
    U->SetModifySQL("update us set name = :name, log = 'resolved from ' || :OLD_name where id = :OLD_id");
    U->SetDeleteSQL("update us set log = 'delete resolved' where id = :old_id");
    // The delta: a record as a client changed it (old and new values).
    TUniQuery delta(nullptr);
    delta.SetConnection(Conn.get());
    delta.SetSQLText("select id, name from us where id = 1");
    delta.SetCachedUpdates(true);
    delta.Open();
    delta.Edit();
    delta.FieldByName("name")->SetAsString("novo");
    delta.Post();

    struct Case {
        const char* what;
        TUpdateRecKind kind;
        bool applied;
        int id;
        const char* row;
    };
    const Case cases[] = {
        {"modify: new values and OLD_ ones", ukUpdate, true, 1, "novo/resolved from um"},
        {"delete: the delete text", ukDelete, true, 1, "novo/delete resolved"},
        // No insert text: nothing is generated for a resolver.
        {"insert without a text", ukInsert, false, 1, "novo/delete resolved"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Q->PSUpdateRecord(c.kind, &delta), c.applied) << c.what;
        EXPECT_EQ(Row(c.id), c.row) << c.what;
    }

    // A handler decides alone: applied only when it says so.
    int calls = 0;
    for (TUpdateAction answer : {uaApplied, uaSkip}) {
        Q->OnUpdateRecord = [&](TDataSet* d, TUpdateRecKind kind, TUpdateAction& action) {
            ++calls;
            EXPECT_EQ(d, &delta);
            EXPECT_EQ(kind, ukUpdate);
            EXPECT_EQ(action, uaFail);
            action = answer;
        };
        EXPECT_EQ(Q->PSUpdateRecord(ukUpdate, &delta), answer == uaApplied);
    }
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Row(1), "novo/delete resolved");
}

// A resolver's delta whose provider names no key fields has them detected
// from the table's primary key and flagged, for the statement the resolver
// then makes itself; a dataset that names its keys, or a delete, leaves the
// delta as it was.
TEST_F(PgUpdateSQL, ADeltaWithoutKeyFieldsHasThemDetected) {
    ASSERT_TRUE(PreventPSKeyFields);
    struct Case {
        const char* what;
        const char* keyFields;
        TUpdateRecKind kind;
        bool idFlagged;
    };
    const Case cases[] = {
        {"modify, no key fields named", "", ukUpdate, true},
        {"insert, no key fields named", "", ukInsert, true},
        {"delete", "", ukDelete, false},
        {"the dataset names its keys", "id", ukUpdate, false},
    };
    for (const Case& c : cases) {
        TUniQuery source(nullptr);
        source.SetConnection(Conn.get());
        source.SetSQLText("select id, name from us");
        source.SetKeyFields(c.keyFields);
        TUniQuery delta(nullptr);
        delta.SetConnection(Conn.get());
        delta.SetSQLText("select id, name from us where id = 1");
        delta.Open();
        // No update text: the resolver is left to make the statement.
        EXPECT_FALSE(source.PSUpdateRecord(c.kind, &delta)) << c.what;
        const auto flagged = [&](const char* name) {
            return (delta.FieldByName(name)->ProviderFlags() & (1u << pfInKey)) != 0;
        };
        EXPECT_EQ(flagged("id"), c.idFlagged) << c.what;
        EXPECT_FALSE(flagged("name")) << c.what;
        EXPECT_FALSE(source.Active()) << c.what << ": opened for the question only";
        EXPECT_EQ(source.PSGetKeyFields(), c.idFlagged || c.keyFields[0] ? "id" : "") << c.what;
    }
}
