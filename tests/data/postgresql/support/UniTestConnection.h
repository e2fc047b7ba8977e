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

// Not yet connected, so a test can set options first.
inline std::unique_ptr<TUniConnection> TestDbConnection() {
    InitPostgreSQLUniProvider();
    const auto& db = testsupport::TestDb();
    auto conn = std::make_unique<TUniConnection>(nullptr);
    conn->SetProviderName("PostgreSQL");
    conn->SetServer(db.Host);
    conn->SetPort(db.Port);
    conn->SetDatabase(db.Database);
    conn->SetUsername(db.ScramUser);
    conn->SetPassword(db.ScramPassword);
    conn->SetLoginPrompt(false);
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
