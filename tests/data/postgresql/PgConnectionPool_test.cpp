// The PostgreSQL pool key: which settings make two connections
// interchangeable, its text form, and how a pool sets a new connection up
// from it before opening it.
#include "data/postgresql/PgConnectionPool.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "data/access/CRProps.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds a fresh key by value, with the port as a number and the other properties as strings. The
// tests change single settings on their own copy, so what is set here is the common ground that a
// comparison starts from.
TPgConnectionParameters Key() {
    TPgConnectionParameters key;
    key.Username = "mt_scram";
    key.Password = "scram-pass";
    key.Server = "127.0.0.1";
    key.SetProp(prDatabase, Variant(std::string_view("vorlane")));
    key.SetProp(prPort, 5432);
    key.SetProp(prSchema, Variant(std::string_view("public")));
    key.SetProp(prCharset, Variant(std::string_view("utf8")));
    key.SetProp(prApplicationName, Variant(std::string_view("till")));
    return key;
}

// Makes the pool's new, not yet opened connections reachable.
class OpenPool : public TPgLocalConnectionPool {
public:
    using TPgLocalConnectionPool::TPgLocalConnectionPool;
    // Hands the caller the connection as the pool prepares it, with the key's settings applied and
    // no server contacted. The caller owns the result.
    std::unique_ptr<TCRConnection> NewConnection() { return CreateNewConnector(); }
};

// An id the connection does not know is recorded as a failure with its number, and the empty
// variant is returned, so the test goes on to its other checks.
Variant Prop(TCRConnection& Connection, int Id) {
    Variant v;
    EXPECT_TRUE(Connection.GetProp(Id, v)) << Id;
    return v;
}

} // namespace

TEST(PgConnectionPool, KeysAreEqualOnlyWhereTheConnectionsAreInterchangeable) {
    // One row is one change to a fresh key: Change labels the failure message, Apply makes the
    // change, and Equal says whether the pool may still hand out a connection made for the
    // unchanged key.
    struct Case {
        const char* Change;
        std::function<void(TPgConnectionParameters&)> Apply;
        bool Equal;
    } cases[] = {
        {"nothing", [](auto&) {}, true},
        {"charset case", [](auto& k) { k.SetProp(prCharset, Variant(std::string_view("UTF8"))); }, true},
        {"application name case",
         [](auto& k) { k.SetProp(prApplicationName, Variant(std::string_view("TILL"))); }, true},
        {"QuestDB switch", [](auto& k) { k.SetProp(prQuestDBConnection, true); }, true},
        // The server tells these names apart by case.
        {"database case", [](auto& k) { k.SetProp(prDatabase, Variant(std::string_view("Vorlane"))); },
         false},
        {"schema case", [](auto& k) { k.SetProp(prSchema, Variant(std::string_view("Public"))); }, false},
        {"user name case", [](auto& k) { k.Username = "MT_SCRAM"; }, false},
        {"port", [](auto& k) { k.SetProp(prPort, 5433); }, false},
        {"SSL mode", [](auto& k) { k.SetProp(prSSLMode, static_cast<int>(smRequire)); }, false},
        {"Unicode", [](auto& k) { k.SetProp(prUseUnicode, true); }, false},
        {"protocol", [](auto& k) { k.SetProp(prProtocolVersion, static_cast<int>(pv30)); }, false},
        {"time-out", [](auto& k) { k.SetProp(prConnectionTimeout, 3); }, false},
        {"IP version", [](auto& k) { k.SetProp(prIPVersion, static_cast<int>(ivIPv6)); }, false},
        {"messages charset",
         [](auto& k) { k.SetProp(prMessagesCharset, Variant(std::string_view("latin1"))); }, false},
        {"multiple connections", [](auto& k) { k.SetProp(prMultipleConnections, false); }, false},
        {"UUID braces", [](auto& k) { k.SetProp(prUuidWithBraces, true); }, false},
        {"Redshift", [](auto& k) { k.SetProp(prRedshiftConnection, true); }, false},
        {"password", [](auto& k) { k.Password = "other"; }, false},
        {"pool id", [](auto& k) { k.PoolId = 2; }, false},
    };
    const TPgConnectionParameters base = Key();
    for (const Case& c : cases) {
        // Built anew for each row, so that a change cannot leak into the next one.
        TPgConnectionParameters other = Key();
        c.Apply(other);
        // Equality is checked from both sides, since a comparison that looked at one key's
        // settings alone could pass in one direction.
        EXPECT_EQ(base.Equals(&other), c.Equal) << c.Change;
        EXPECT_EQ(other.Equals(&base), c.Equal) << c.Change;
        // The copy has to carry the change too. If Clone lost the port 5433, for instance, the
        // copy would wrongly equal the base key again.
        EXPECT_EQ(base.Equals(other.Clone().get()), c.Equal) << c.Change << " (copy)";
    }
    EXPECT_FALSE(base.Equals(nullptr));
}

TEST(PgConnectionPool, TextFormEndsWithThePortAndDatabaseLines) {
    const TPgConnectionParameters key = Key();
    // Every line ends in a carriage return, the last one included, and the password is not part of
    // this text.
    EXPECT_EQ(key.ConnectParamsToString(),
              "Username=mt_scram\rServer=127.0.0.1\rPort=5432\rDatabase=vorlane\r");
    // The full text begins with these lines; whatever else it holds comes after them.
    EXPECT_EQ(key.AsString().substr(0, key.ConnectParamsToString().size()), key.ConnectParamsToString());
}

// Several values differ from a connection's defaults on purpose: the protocol is pv30 rather than
// pvAuto, and multiple connections are off rather than on. A setting that was not passed on would
// therefore show up.
TEST(PgConnectionPool, ANewConnectionCarriesTheKeysSettingsBeforeItOpens) {
    TPgConnectionParameters key = Key();
    key.SetProp(prProtocolVersion, static_cast<int>(pv30));
    key.SetProp(prUseUnicode, true);
    key.SetProp(prConnectionTimeout, 7);
    key.SetProp(prMessagesCharset, Variant(std::string_view("latin1")));
    key.SetProp(prMultipleConnections, false);
    key.SetProp(prSSLMode, static_cast<int>(smPrefer));
    key.SetProp(prQuestDBConnection, true);
    OpenPool pool(nullptr, key);
    const std::unique_ptr<TCRConnection> c = pool.NewConnection();
    // Ends the test on another class, which is what makes the static_cast further down valid.
    ASSERT_NE(dynamic_cast<TPgSQLConnection*>(c.get()), nullptr);
    EXPECT_FALSE(c->GetConnected());
    EXPECT_EQ(Prop(*c, prDatabase).AsString(), "vorlane");
    EXPECT_EQ(Prop(*c, prPort).AsInteger(), 5432);
    EXPECT_EQ(Prop(*c, prSchema).AsString(), "public");
    EXPECT_EQ(Prop(*c, prCharset).AsString(), "utf8");
    EXPECT_EQ(Prop(*c, prProtocolVersion).AsInteger(), static_cast<int>(pv30));
    EXPECT_TRUE(Prop(*c, prUseUnicode).AsBoolean());
    EXPECT_EQ(Prop(*c, prConnectionTimeout).AsInteger(), 7);
    EXPECT_FALSE(Prop(*c, prMultipleConnections).AsBoolean());
    EXPECT_EQ(Prop(*c, prSSLMode).AsInteger(), static_cast<int>(smPrefer));
    // The key was given true here, yet the connection reports false. This fits the key comparison,
    // which ignores the switch: two keys that differ in it share their connections.
    EXPECT_FALSE(Prop(*c, prQuestDBConnection).AsBoolean()) << "a pooled connection is never a QuestDB one";
    auto* pg = static_cast<TPgSQLConnection*>(c.get());
    EXPECT_EQ(pg->GetServer(), "127.0.0.1");
    EXPECT_EQ(pg->GetUsername(), "mt_scram");
}

TEST(PgConnectionPool, AKeyThatWasNeverToldTheProtocolLeavesTheChoiceToTheServer) {
    // A key starts from a connection's own defaults, so a pooled connection
    // of a component that sets nothing speaks what the server offers.
    OpenPool pool(nullptr, TPgConnectionParameters());
    const std::unique_ptr<TCRConnection> c = pool.NewConnection();
    EXPECT_EQ(Prop(*c, prProtocolVersion).AsInteger(), static_cast<int>(pvAuto));
    EXPECT_TRUE(Prop(*c, prMultipleConnections).AsBoolean());
}

TEST(PgConnectionPool, TheProviderHandsOutItsPoolClasses) {
    // Registers the provider, so it has to run before the lookup by name.
    InitPostgreSQLUniProvider();
    TUniProvider* provider = UniProviders().GetProvider("PostgreSQL");
    ASSERT_NE(provider, nullptr);
    const TCRConnectionParametersClass keyClass = provider->GetConnectionParametersClass();
    ASSERT_TRUE(keyClass);
    // The class reference is tried out by creating a key from it, because a reference that is set
    // could still produce another provider's class.
    EXPECT_NE(dynamic_cast<TPgConnectionParameters*>(keyClass.Create().get()), nullptr);
    const TCRConnectionPoolManagerClass managerClass = provider->GetConnectionPoolingManagerClass();
    ASSERT_TRUE(managerClass);
    // The manager class is compared by its type, without creating a manager.
    EXPECT_EQ(*managerClass.TypeInfo(), typeid(TPgConnectionPoolManager));
}
