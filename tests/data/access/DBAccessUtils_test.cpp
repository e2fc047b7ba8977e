// The door to the components' members: operations on "any component" take
// SQL commands and datasets only, and the text setter holds off the
// parameter scan for one assignment; the connect dialog class, the owners
// of option objects and the one-row open.
#include "data/access/AccessAssert.h"
#include "data/access/DAConnectDialog.h"
#include "data/access/DAParams.h"
#include "data/access/DAUpdateSQL.h"
#include "data/access/DBAccessUtils.h"
#include "data/access/Uni.h"

#include "framework/Text.h"
#include "support/DataSetFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Both component kinds go through a plain TComponent pointer, so each operation has to find the
// class at run time. The second half passes a connection and a null pointer, which must raise an
// assertion rather than be ignored.
TEST(DBAccessUtils, AnyComponentOperationsTakeCommandsAndDatasetsOnly) {
    TUniConnection conn(nullptr);
    TUniSQL sql(nullptr);
    TUniQuery query(nullptr);
    sql.SetConnection(&conn);
    query.SetConnection(&conn);
    for (TComponent* obj : std::initializer_list<TComponent*>{&sql, &query}) {
        SCOPED_TRACE(obj->ClassName());
        EXPECT_EQ(TDBAccessUtils::UsedConnection(obj), &conn);
        TDBAccessUtils::SetLockDebug(obj, true);
        EXPECT_TRUE(TDBAccessUtils::GetLockDebug(obj));
        TDBAccessUtils::SetLockDebug(obj, false);
        EXPECT_FALSE(TDBAccessUtils::GetLockDebug(obj));
        // The scan held off: the text names :a but no parameter is made.
        TDBAccessUtils::SetSQLText(obj, "select :a", false, true);
        EXPECT_EQ(TDBAccessUtils::GetParams(obj).Count(), 0);
        // The same call with the last argument false scans the text again and makes both
        // parameters. This also shows that the hold-off above did not outlast its one assignment.
        TDBAccessUtils::SetSQLText(obj, "select :a, :b", false, false);
        EXPECT_EQ(TDBAccessUtils::GetParams(obj).Count(), 2);
        EXPECT_EQ(TDBAccessUtils::GetSQL(obj).Strings(0), "select :a, :b");
    }
    struct Case {
        TComponent* obj;
        std::string message;
    };
    // The message is built from what was passed: the class name of a foreign object, or "nil" for
    // a null pointer.
    for (const Case& c : {Case{&conn, "Obj is TUniConnection"}, Case{nullptr, "Obj is nil"}}) {
        try {
            TDBAccessUtils::SetLockDebug(c.obj, true);
            // Reached only when the call returns without raising. ADD_FAILURE records that and
            // lets the loop go on to the next case, where FAIL would leave the test.
            ADD_FAILURE() << c.message;
        } catch (const ::EAccessAssertion& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.Unit(), "DBAccess");
        }
    }
    TUniTransaction t(nullptr);
    t.SetDefaultConnection(&conn);
    EXPECT_EQ(TDBAccessUtils::GetConnection(t, 0), &conn);
    // The default connection sits at index 0. An index past the last connection gives null instead
    // of raising.
    EXPECT_EQ(TDBAccessUtils::GetConnection(t, 1), nullptr);
    EXPECT_EQ(TDBAccessUtils::GetMultiTransactionID(t), 0);
}

TEST(DBAccessUtils, UpdateTextByKindPrefersTheUpdateObjectsComponentThenItsTextThenTheDatasets) {
    TUniConnection conn(nullptr);
    TUniQuery query(nullptr), carrier(nullptr);
    query.SetConnection(&conn);
    TUniUpdateSQL update(nullptr);
    query.SQLUpdate().SetText("update own");
    query.SQLDelete().SetText("delete own");
    // Trim removes white space at the ends, so the comparison rests on the statement alone. With
    // no update object attached, the dataset's own text is the only source.
    EXPECT_EQ(Trim(TDBAccessUtils::GetUpdateSQLIndex(query, stUpdate)), "update own") << "no update object";
    query.SetUpdateObject(&update);
    update.SetModifySQL("update object's");
    // From here an insert is carried by a component, so the text lookup has to come back empty for
    // stInsert.
    update.SetInsertObject(&carrier);
    struct Case {
        TStatementType kind;
        const char* text;
    };
    const Case cases[] = {
        {stUpdate, "update object's"}, // the update object's text wins
        {stDelete, "delete own"},      // the object has none: the dataset's own
        {stInsert, ""},                // a component carries it: no text
        {stLock, ""},                  // nobody has one
    };
    // The kind is streamed as a number, so a failure tells which row of the table broke.
    for (const Case& c : cases)
        EXPECT_EQ(Trim(TDBAccessUtils::GetUpdateSQLIndex(query, c.kind)), c.text) << int(c.kind);
    EXPECT_EQ(TDBAccessUtils::GetDataSetClass(update), "TCustomUniDataSet");
    EXPECT_EQ(TDBAccessUtils::GetSQLClass(update), "TUniSQL");
    // Locals are destroyed in reverse order, so the update object goes before the query. The link
    // is cleared while both still exist.
    query.SetUpdateObject(nullptr);
}

TEST(DBAccessUtils, DesignTimeCreationFlagsAreKeptPerComponent) {
    TUniConnection conn(nullptr);
    TUniTransaction tr(nullptr);
    TUniQuery query(nullptr);
    TUniSQL sql(nullptr);
    TUniUpdateSQL update(nullptr);
    TUniMetaData meta(nullptr);
    TUniDataSource source(nullptr);
    // The setters stand in the same order as the getters in flags() below. The loop pairs them by
    // index, so a component added to one list must be added at the same place in the other.
    const std::function<void(bool)> set[] = {
        [&](bool v) { TDBAccessUtils::SetDesignCreate(tr, v); },
        [&](bool v) { TDBAccessUtils::SetDesignCreate(query, v); },
        [&](bool v) { TDBAccessUtils::SetDesignCreate(sql, v); },
        [&](bool v) { TDBAccessUtils::SetDesignCreate(update, v); },
        [&](bool v) { TDBAccessUtils::SetDesignCreate(meta, v); },
        [&](bool v) { TDBAccessUtils::SetDesignCreate(source, v); },
    };
    // Reads all six flags afresh at each call, so one comparison shows both the flag that was set
    // and the five that must not have moved.
    const auto flags = [&] {
        return std::vector<bool>{
            TDBAccessUtils::GetDesignCreate(tr),   TDBAccessUtils::GetDesignCreate(query),
            TDBAccessUtils::GetDesignCreate(sql),  TDBAccessUtils::GetDesignCreate(update),
            TDBAccessUtils::GetDesignCreate(meta), TDBAccessUtils::GetDesignCreate(source)};
    };
    EXPECT_EQ(flags(), std::vector<bool>(6, false)) << "made at run time";
    // One flag is raised per round. For i = 2 only the command's flag may be true, giving
    // 0,0,1,0,0,0; a flag shared by two components would show up as a second true.
    for (size_t i = 0; i < std::size(set); ++i) {
        set[i](true);
        std::vector<bool> expected(6, false);
        expected[i] = true;
        EXPECT_EQ(flags(), expected) << i;
        // Lowered again so the next round starts from six false flags, as its expected vector
        // assumes.
        set[i](false);
    }
    TDBAccessUtils::SetTransaction(meta, &tr);
    EXPECT_EQ(TDBAccessUtils::GetFTransaction(meta), &tr);
    TDBAccessUtils::SetTransaction(meta, nullptr);
}

// Transactions as the components keep them: the assigned one (the field)
// beside the one they work in, the connection's default beside its internal
// one; the clients a connection knows; the design-time switch of the classes
// that have one.
TEST(DBAccessUtils, AssignedTransactionsClientsAndTheDesignTimeSwitch) {
    TUniConnection conn(nullptr);
    TUniTransaction t(nullptr);
    t.SetDefaultConnection(&conn);
    // The two getters differ while nothing is assigned: the field getter gives null, the other
    // gives the connection's internal transaction, which is never null here.
    EXPECT_EQ(TDBAccessUtils::GetFDefaultTransaction(conn), nullptr);
    TDATransaction* internal = TDBAccessUtils::GetDefaultTransaction(conn);
    EXPECT_NE(internal, nullptr);
    TDBAccessUtils::SetDefaultTransaction(conn, &t);
    EXPECT_EQ(TDBAccessUtils::GetFDefaultTransaction(conn), &t);
    EXPECT_EQ(TDBAccessUtils::GetDefaultTransaction(conn), &t);
    // The transaction was declared after the connection and is destroyed first, so the connection
    // lets go of it here.
    TDBAccessUtils::SetDefaultTransaction(conn, nullptr);

    TUniSQL sql(nullptr);
    TUniQuery query(nullptr);
    sql.SetConnection(&conn);
    query.SetConnection(&conn);
    EXPECT_EQ(TDBAccessUtils::GetFTransaction(sql), nullptr);
    EXPECT_EQ(TDBAccessUtils::GetFTransaction(query), nullptr);
    TDBAccessUtils::SetTransaction(sql, &t);
    TDBAccessUtils::SetTransaction(query, &t);
    // Once a transaction is assigned, the field and the transaction in use are the same object,
    // for the command as for the dataset.
    EXPECT_EQ(TDBAccessUtils::GetFTransaction(sql), &t);
    EXPECT_EQ(TDBAccessUtils::GetTransaction(sql), &t);
    EXPECT_EQ(TDBAccessUtils::GetFTransaction(query), &t);
    EXPECT_EQ(TDBAccessUtils::GetTransaction(query), &t);
    EXPECT_EQ(TDBAccessUtils::UsedConnection(sql), &conn);
    EXPECT_EQ(TDBAccessUtils::UsedConnection(query), &conn);
    EXPECT_TRUE(TDBAccessUtils::GetAutoCommit(conn));

    // The connection knows its clients; one that leaves is forgotten.
    auto clientsOf = [&conn] {
        // The list is built anew at each call, so a check made after a client has left sees the
        // current state and not an older copy.
        std::vector<TComponent*> components;
        // The connection keeps its clients as TDAConnectionClient pointers. DAClientComponent
        // turns each into the component pointer that has() can compare.
        for (TDAConnectionClient* c : TDBAccessUtils::GetSQLs(conn))
            components.push_back(c->DAClientComponent());
        return components;
    };
    auto has = [](const std::vector<TComponent*>& v, TComponent* c) {
        return std::find(v.begin(), v.end(), c) != v.end();
    };
    EXPECT_TRUE(has(clientsOf(), &sql));
    EXPECT_TRUE(has(clientsOf(), &query));
    // Clearing the connection is what takes the command off the list. The query stays, which shows
    // that only the leaving client was removed.
    sql.SetConnection(nullptr);
    EXPECT_FALSE(has(clientsOf(), &sql));
    EXPECT_TRUE(has(clientsOf(), &query));

    // A query's parameters as a command parses them.
    std::unique_ptr<TDAParams> params = TDBAccessUtils::CreateParamsObject(sql);
    // The command has no connection at this point, so the text is parsed without one. The
    // parameters go into the separate object passed in.
    TDBAccessUtils::ParseSQL(sql, "select :x, :y where z = ':w'", params.get());
    // The :w stands inside a quoted literal and is not a parameter, so x and y are the only two,
    // in text order. ASSERT stops the test here because the next lines index into the list.
    ASSERT_EQ(params->Count(), 2);
    EXPECT_EQ(params->Items(0)->Name(), "x");
    EXPECT_EQ(params->Items(1)->Name(), "y");

    // Without a record set there are no tables to tell.
    TUniQuery loose(nullptr);
    EXPECT_EQ(TDBAccessUtils::GetIRecordSet(loose), nullptr);
    EXPECT_EQ(TDBAccessUtils::GetTablesInfo(loose), nullptr);
    TDBAccessUtils::SetLockMode(loose, lmOptimistic);
    EXPECT_EQ(loose.LockMode(), lmOptimistic);

    // The switch is checked on a command, a dataset and a connection, and is turned off again each
    // time so that no object stays in design mode.
    for (TComponent* obj : std::initializer_list<TComponent*>{&sql, &query, &conn}) {
        TDBAccessUtils::SetDesigning(obj, true);
        // ComponentState is a set of bits, so the test masks out csDesigning and ignores the
        // others.
        EXPECT_TRUE(obj->ComponentState() & csDesigning) << obj->ClassName();
        TDBAccessUtils::SetDesigning(obj, false);
        EXPECT_FALSE(obj->ComponentState() & csDesigning) << obj->ClassName();
    }
    try {
        TDBAccessUtils::SetDesigning(&t, true);
        ADD_FAILURE() << "a transaction has no such switch here";
    } catch (const ::EAccessAssertion& e) {
        EXPECT_EQ(e.Message(), "Obj is TUniTransaction");
    }
}

// The design-time switch reaches every component the object owns, and
// theirs, unless told to stop at the object.
TEST(DBAccessUtils, TheDesignTimeSwitchReachesOwnedComponents) {
    // The three form a chain of ownership: the connection owns the query, which owns the command.
    // The two made with new belong to their owners, so nothing is deleted here.
    TUniConnection owner(nullptr);
    auto* child = new TUniQuery(&owner);
    auto* grandchild = new TUniSQL(child);
    const std::vector<TComponent*> all{&owner, child, grandchild};
    // Gives one digit per component in the order connection, query, command, so "011" means all
    // but the connection are in design mode.
    auto designing = [&] {
        std::string flags;
        for (TComponent* c : all)
            flags += (c->ComponentState() & csDesigning) ? '1' : '0';
        return flags;
    };
    TDBAccessUtils::SetDesigning(&owner, true);
    EXPECT_EQ(designing(), "111");
    // The last argument false stops at the object itself: the connection leaves design mode and
    // the two below keep it, so "111" becomes "011".
    TDBAccessUtils::SetDesigning(&owner, false, false);
    EXPECT_EQ(designing(), "011");
    // Starting at the query with the last argument true also clears the command it owns, taking
    // "011" to "000".
    TDBAccessUtils::SetDesigning(child, false, true);
    EXPECT_EQ(designing(), "000");
    // Set on the middle of the chain alone, the flag moves neither up to the owner nor down to the
    // owned command.
    TDBAccessUtils::SetDesigning(child, true, false);
    EXPECT_EQ(designing(), "010");
}

TEST(DBAccessUtils, ConnectDialogClassAndTheOwnersOfOptionObjects) {
    TUniConnection conn(nullptr);
    const TConnectDialogClass dialogClass = TDBAccessUtils::ConnectDialogClass(conn);
    // The class reference is used to create the dialog on the next line, so an empty one ends the
    // test here.
    ASSERT_TRUE(dialogClass);
    const std::unique_ptr<TCustomConnectDialog> dialog = dialogClass.Create(nullptr);
    EXPECT_STREQ(dialog->ClassName(), "TUniConnectDialog");

    // A connection kind without a dialog of its own makes the base one.
    struct PlainConnection : TCustomDAConnection {
        using TCustomDAConnection::TCustomDAConnection;
    } plain(nullptr);
    // PlainConnection overrides nothing, so this is the answer of the connection base class.
    const std::unique_ptr<TCustomConnectDialog> base =
        TDBAccessUtils::ConnectDialogClass(plain).Create(nullptr);
    EXPECT_STREQ(base->ClassName(), "TCustomConnectDialog");

    TUniQuery query(nullptr);
    // An option object leads back to the very component it belongs to, for a connection as for a
    // dataset.
    EXPECT_EQ(TDBAccessUtils::FOwner(conn.Options()), &conn);
    EXPECT_EQ(TDBAccessUtils::FOwner(query.Options()), &query);
}

TEST(DBAccessUtils, QuickOpenAndRestoreReachTheDataSet) {
    dsfake::Server& server = dsfake::Server::Get();
    // The fake server is one object shared by the tests, so results registered earlier are dropped
    // first.
    server.Reset();
    // The result is registered under this text, and the dataset below is given exactly the same
    // text.
    dsfake::Result& r = server.On("SELECT codmesa FROM mesa");
    r.Columns = {dsfake::Column("codmesa").InTable("mesa").Key()};
    // Three rows are on offer, so a record count of 1 after the quick open shows that it stopped
    // early and not that the data ran out.
    r.Rows = {{1}, {2}, {3}};
    dsfake::DAConnection conn;
    dsfake::DataSet q(nullptr);
    q.SetConnection(&conn);
    q.SetSQLText("SELECT codmesa FROM mesa");
    // The same info object must go to QuickOpen and then to Restore, which is how the two calls
    // are tied together.
    TQuickOpenInfo info;
    TDBAccessUtils::QuickOpen(q, info);
    EXPECT_TRUE(q.Active());
    EXPECT_EQ(q.RecordCount(), 1);
    TDBAccessUtils::Restore(q, info);
    EXPECT_FALSE(q.Active());
    // After Restore the dataset is closed and its fetch size reads 25, so the one-row open leaves
    // no trace in the setting.
    EXPECT_EQ(q.FetchRows(), 25);
}
