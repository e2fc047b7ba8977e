// A TUniConnection on the provider "PostgreSQL", pointed at the test cluster
// and logged in with its SCRAM role: the start of most universal-layer tests.
#pragma once

#include <memory>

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

} // namespace pgtest
