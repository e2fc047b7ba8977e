// A TUniConnection on the provider "PostgreSQL", pointed at the test cluster
// and logged in with its SCRAM role: the start of most universal-layer tests.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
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

} // namespace pgtest
