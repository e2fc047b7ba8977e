// Money values keep their scale across connects: the number of decimals the
// server's money has is learnt at every connect, and a value read after a
// disconnect and a new connect, or on a fresh connection object, is the value
// read before — in text and binary form, through the provider record set and
// through a query component.
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include "platform/ScopeExit.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using testsupport::TestDb;

namespace {

const char* const MoneySQL = "select '12.34'::money, '-1234.56'::money, '0.05'::money";

using pgtest::TestDbProviderConnection;

// The money columns of the first row as doubles, read through the provider
// record set in text (simple protocol) or binary (extended protocol) form.
std::vector<double> ReadMoney(TPgSQLConnection& c, bool Text, const std::string& SQL = MoneySQL) {
    auto rs = c.CreateRecordSet();
    rs->SetProp(prSimpleQueryExecute, Text);
    rs->SetSQL(SQL);
    rs->Open();
    std::vector<double> out;
    void* buf = rs->AllocRecBuf();
    rs->SetToBegin();
    rs->GetNextRecord(buf);
    if (!rs->GetEOF()) {
        for (const auto& f : rs->Fields()) {
            EXPECT_EQ(f->DataType(), dtCurrency) << f->Name();
            Variant v;
            rs->GetFieldAsVariant(*f, buf, v);
            out.push_back(v.AsDouble());
        }
    }
    TData::FreeRecBuf(buf);
    rs->Close();
    return out;
}

void ExpectMoney(const std::vector<double>& Got) {
    ASSERT_EQ(Got.size(), 3u);
    EXPECT_DOUBLE_EQ(Got[0], 12.34);
    EXPECT_DOUBLE_EQ(Got[1], -1234.56);
    EXPECT_DOUBLE_EQ(Got[2], 0.05);
}

TEST(PgMoneyDb, ProviderRecordSetKeepsTheScaleAcrossReconnects) {
    auto c = TestDbProviderConnection();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        c->Connect("");
        EXPECT_EQ(c->MoneyDecimals(), 2);
        for (bool text : {true, false}) {
            SCOPED_TRACE(text ? "text" : "binary");
            ExpectMoney(ReadMoney(*c, text));
        }
        c->Disconnect();
    }
    // A second connection object starts from nothing of the first.
    auto fresh = TestDbProviderConnection();
    fresh->Connect("");
    EXPECT_EQ(fresh->MoneyDecimals(), 2);
    ExpectMoney(ReadMoney(*fresh, false));
    ExpectMoney(ReadMoney(*fresh, true));
}

// Writing goes through the same scale: a parameter written after a
// reconnect lands as the same money.
TEST(PgMoneyDb, ParametersKeepTheScaleAcrossReconnects) {
    auto c = TestDbProviderConnection();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        c->Connect("");
        auto rs = c->CreateRecordSet();
        rs->SetProp(prSimpleQueryExecute, false);
        rs->SetSQL("select (:m)::money::text");
        TParamDesc* p = rs->GetCommand()->Params().FindParam("m");
        ASSERT_NE(p, nullptr);
        p->SetDataType(dtCurrency);
        p->SetValue(Variant(Currency::FromRaw(123400)));
        rs->Open();
        void* buf = rs->AllocRecBuf();
        rs->SetToBegin();
        rs->GetNextRecord(buf);
        Variant v;
        rs->GetFieldAsVariant(*rs->Fields()[0], buf, v);
        TData::FreeRecBuf(buf);
        rs->Close();
        EXPECT_EQ(VarToStr(v), "$12.34");
        c->Disconnect();
    }
}

struct PgMoneyQuery : pgtest::UniQueryTest {
    // The money columns through a query: opened once as it comes (its first
    // run reads text) and once prepared (binary).
    std::vector<double> Read(bool Prepared) {
        auto q = Query(MoneySQL);
        if (Prepared) q->Prepare();
        q->Open();
        std::vector<double> out;
        for (int i = 0; i < q->FieldCount(); ++i)
            out.push_back(q->Fields()[i]->AsFloat());
        return out;
    }
};

TEST_F(PgMoneyQuery, QueriesKeepTheScaleAcrossReconnects) {
    Conn = pgtest::TestDbConnection();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Conn->Connect();
        ExpectMoney(Read(false));
        ExpectMoney(Read(true));
        ExpectMoney(Read(false));
        Conn->Disconnect();
    }
    // The same query object reopened after a reconnect.
    Conn->Connect();
    auto q = Query(MoneySQL);
    q->Open();
    EXPECT_DOUBLE_EQ(q->Fields()[0]->AsFloat(), 12.34);
    q->Close();
    Conn->Disconnect();
    Conn->Connect();
    q->Open();
    EXPECT_DOUBLE_EQ(q->Fields()[0]->AsFloat(), 12.34);
    q->Close();
    // A fresh connection object.
    Conn = pgtest::TestDbConnection();
    Conn->Connect();
    ExpectMoney(Read(true));
    ExpectMoney(Read(false));
}

// A currency with no decimals and one with three, where the cluster's
// system has such a locale: a database whose lc_monetary is that locale, and
// its money read before and after a reconnect.
TEST(PgMoneyDb, FollowsTheDecimalsOfTheDatabasesMonetaryLocale) {
    struct Case {
        const char* Locale;
        int Decimals;
        const char* Number; // a numeric that fits the currency's decimals
        double Value;
    } cases[] = {
        {"ja_JP.UTF-8", 0, "1234", 1234},
        {"ar_BH.UTF-8", 3, "-1234.567", -1234.567},
    };
    int tried = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Locale);
        try {
            testsupport::RunSuperuserSql(std::string("set lc_monetary = '") + k.Locale + "'");
        } catch (const std::runtime_error&) {
            continue; // not installed on this system
        }
        ++tried;
        const std::string database = "vorlane_money_" + std::to_string(k.Decimals);
        testsupport::RunSuperuserSql("drop database if exists " + database);
        testsupport::RunSuperuserSql("create database " + database);
        platform::ScopeExit drop(
            [&] { testsupport::RunSuperuserSql("drop database if exists " + database); });
        testsupport::RunSuperuserSql("alter database " + database + " set lc_monetary = '" + k.Locale + "'");
        auto c = TestDbProviderConnection();
        c->SetProp(prDatabase, database);
        const std::string sql = std::string("select (") + k.Number + ")::numeric::money";
        for (int round = 0; round < 2; ++round) {
            c->Connect("");
            EXPECT_EQ(c->MoneyDecimals(), k.Decimals);
            for (bool text : {true, false}) {
                const std::vector<double> got = ReadMoney(*c, text, sql);
                ASSERT_EQ(got.size(), 1u);
                EXPECT_DOUBLE_EQ(got[0], k.Value) << (text ? "text" : "binary") << " round " << round;
            }
            c->Disconnect();
        }
    }
    if (tried == 0) GTEST_SKIP() << "no locale with other money decimals is installed";
}

} // namespace
