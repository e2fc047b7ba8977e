// A TUniConnection on the provider "PostgreSQL", pointed at the test cluster
// and logged in with its SCRAM role: the start of most universal-layer tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "support/TcpRelay.h"
#include "support/TestDb.h"

namespace pgtest {

// Points a connection at the test database (provider, address, user,
// password; no login prompt), without connecting it.
inline void UseTestDb(TUniConnection& Conn) {
    InitPostgreSQLUniProvider();
    const auto& db = testsupport::TestDb();
    Conn.SetProviderName("PostgreSQL");
    Conn.SetServer(db.Host);
    Conn.SetPort(db.Port);
    Conn.SetDatabase(db.Database);
    Conn.SetUsername(db.ScramUser);
    Conn.SetPassword(db.ScramPassword);
    Conn.SetLoginPrompt(false);
}

// Connects a connection to a scripted server on a loopback port (the
// database, user and password are the script's to accept).
inline TUniConnection& ConnectToScriptedServer(TUniConnection& Conn, int Port) {
    InitPostgreSQLUniProvider();
    Conn.SetProviderName("PostgreSQL");
    Conn.SetServer("127.0.0.1");
    Conn.SetPort(Port);
    Conn.SetDatabase("db");
    Conn.SetUsername("someone");
    Conn.SetPassword("secret");
    Conn.SetLoginPrompt(false);
    Conn.Connect();
    return Conn;
}

// A provider connection (below the components) made through the provider
// registry and pointed at the test database, by default as its SCRAM role;
// not yet connected.
inline std::unique_ptr<TPgSQLConnection> TestDbProviderConnection(const std::string& User,
                                                                  const std::string& Password) {
    InitPostgreSQLUniProvider();
    TUniProvider* provider = UniProviders().GetProvider("postgresql");
    EXPECT_NE(provider, nullptr);
    std::unique_ptr<TCRConnection> c = provider->GetConnectionClass().Create();
    std::unique_ptr<TPgSQLConnection> pg(static_cast<TPgSQLConnection*>(c.release()));
    const auto& db = testsupport::TestDb();
    pg->SetServer(db.Host);
    pg->SetProp(prPort, db.Port);
    pg->SetProp(prDatabase, db.Database);
    pg->SetUsername(User);
    pg->SetPassword(Password);
    pg->SetProp(prConnectionTimeout, 15);
    return pg;
}

inline std::unique_ptr<TPgSQLConnection> TestDbProviderConnection() {
    return TestDbProviderConnection(testsupport::TestDb().ScramUser, testsupport::TestDb().ScramPassword);
}

// Not yet connected, so a test can set options first.
inline std::unique_ptr<TUniConnection> TestDbConnection() {
    auto conn = std::make_unique<TUniConnection>(nullptr);
    UseTestDb(*conn);
    return conn;
}

// What a statement raised, for tests of links that fail: "fatal: <message>"
// or "not fatal: <message>" for a data-access error, "other: <text>" for
// any other exception, "no error" when it raised nothing.
inline std::string RaisedBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const EDAError& e) {
        return std::string(e.IsFatalError() ? "fatal: " : "not fatal: ") + e.Message();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "no error";
}

// A fixture base holding the test's connection, with queries on it.
struct UniQueryTest : ::testing::Test {
    std::unique_ptr<TUniConnection> Conn;

    std::unique_ptr<TUniQuery> Query(const std::string& SQL) {
        auto q = std::make_unique<TUniQuery>(nullptr);
        q->SetConnection(Conn.get());
        q->SetSQLText(SQL);
        return q;
    }
    // The first column of the first row as text; "<none>" without a row.
    std::string Scalar(const std::string& SQL) {
        auto q = Query(SQL);
        q->Open();
        return q->IsEmpty() ? "<none>" : q->Fields()[0]->AsString();
    }
    void Exec(const std::string& SQL) { Query(SQL)->ExecSQL(); }
};

// The same with its connection reaching the test database through a relay
// on loopback that stands in for the server (on the server's port), so that
// a test can cut the link or make it go silent.
struct RelayedUniQueryTest : UniQueryTest {
    testsupport::TcpRelay Relay{testsupport::TestDb().Port, testsupport::TestDb().Host,
                                testsupport::TestDb().Port};

    // Starts the relay and connects through it; Options sets what has to be
    // set before the connection is made.
    void ConnectThroughRelay(const std::function<void(TUniConnection&)>& Options = {}) {
        Relay.Start();
        Conn = TestDbConnection();
        Conn->SetServer(Relay.Host());
        if (Options) Options(*Conn);
        Conn->Connect();
    }
};

} // namespace pgtest
