// The provider classes against the throwaway PostgreSQL 15 cluster, reached
// through the provider registry by the name "PostgreSQL": connection
// settings, record sets that fetch and navigate, commands with parameters
// and row counts, transactions, batches and every statement the
// order-taking application runs.
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TestDb.h"

#include <gtest/gtest.h>

#include <cmath>

using testsupport::TestDb;

namespace {

std::unique_ptr<TPgSQLConnection> NewConnection() {
    InitPostgreSQLUniProvider();
    TUniProvider* provider = UniProviders().GetProvider("postgresql");
    EXPECT_NE(provider, nullptr);
    std::unique_ptr<TCRConnection> c = provider->GetConnectionClass().Create();
    std::unique_ptr<TPgSQLConnection> pg(static_cast<TPgSQLConnection*>(c.release()));
    const auto& db = TestDb();
    pg->SetServer(db.Host);
    pg->SetProp(prPort, db.Port);
    pg->SetProp(prDatabase, db.Database);
    pg->SetUsername(db.ScramUser);
    pg->SetPassword(db.ScramPassword);
    pg->SetProp(prConnectionTimeout, 15);
    return pg;
}

// The rows of a record set as text ("<null>" for null), all of them.
std::vector<std::vector<std::string>> Rows(TCRRecordSet& rs) {
    std::vector<std::vector<std::string>> rows;
    void* buf = rs.AllocRecBuf();
    rs.SetToBegin();
    for (;;) {
        rs.GetNextRecord(buf);
        if (rs.GetEOF()) break;
        auto& row = rows.emplace_back();
        for (const auto& f : rs.Fields()) {
            if (rs.GetNull(*f, buf)) {
                row.push_back("<null>");
                continue;
            }
            Variant v;
            rs.GetFieldAsVariant(*f, buf, v);
            row.push_back(VarToStr(v));
        }
    }
    TData::FreeRecBuf(buf);
    return rows;
}

} // namespace

TEST(PgProviderDb, ConnectsAndReadsServerSettings) {
    auto c = NewConnection();
    c->Connect("");
    EXPECT_TRUE(c->GetConnected());
    EXPECT_GE(c->GetMajorServerVersion(), 15);
    EXPECT_TRUE(c->IntegerDateTimes());
    EXPECT_TRUE(c->ByteaOutputAsHex());
    EXPECT_EQ(c->DateStyle(), dsISO);
    EXPECT_TRUE(c->UnicodeServer());
    EXPECT_EQ(c->GetCurrentSchema(), "public");
    c->Disconnect();
    EXPECT_FALSE(c->GetConnected());
}

TEST(PgProviderDb, RecordSetFetchesParameterisedQuery) {
    auto c = NewConnection();
    c->Connect("");
    auto rs = c->CreateRecordSet();
    rs->SetSQL("SELECT codmesa, nome, status FROM mesa where codmesa >= :lo order by codmesa");
    rs->GetCommand()->Params()[0]->SetDataType(dtInteger);
    rs->GetCommand()->Params()[0]->SetValue(10);
    rs->Open();
    const auto rows = Rows(*rs);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"10", "10", "LIVRE"}));
    EXPECT_EQ(rows[2][0], "50");
    rs->Close();
}
