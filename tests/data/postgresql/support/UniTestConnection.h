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
