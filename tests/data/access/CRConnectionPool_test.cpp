// Pool keys: which differences of two components' settings give them
// separate pools, and the key's text form.
#include "data/access/CRConnectionPool.h"

#include <gtest/gtest.h>

#include <functional>

// Two keys that compare equal lead to the same pool. User name and server ignore case, while the
// password must match exactly. Provider values count with their type, so the number 5432 and the
// text "5432" differ. The error routine is left out of the comparison.
TEST(ConnectionPoolKey, SharesAPoolOnlyWhenEverySettingMatches) {
    TCRConnectionParameters base;
    base.Username = "garcom";
    base.Server = "db.local";
    base.Password = "s3cret";
    base.SetProp(1, Variant("vorlane"));
    base.SetProp(2, Variant(5432));
    struct Case {
        const char* What;
        std::function<void(TCRConnectionParameters&)> Change;
        bool Same;
    };
    const Case cases[] = {
        {"nothing", [](auto&) {}, true},
        {"user name in another case", [](auto& k) { k.Username = "GARCOM"; }, true},
        {"server in another case", [](auto& k) { k.Server = "DB.LOCAL"; }, true},
        {"password in another case", [](auto& k) { k.Password = "S3CRET"; }, false},
        {"pool id", [](auto& k) { k.PoolId = 1; }, false},
        {"maximum size", [](auto& k) { k.MaxPoolSize = 5; }, false},
        {"validate", [](auto& k) { k.Validate = true; }, false},
        {"a provider value", [](auto& k) { k.SetProp(2, Variant(5433)); }, false},
        {"the same value as text", [](auto& k) { k.SetProp(2, Variant("5432")); }, false},
        {"one more provider value", [](auto& k) { k.SetProp(3, Variant(true)); }, false},
        {"the error routine",
         [](auto& k) { k.OnError = [](Exception&, bool&, bool&, bool&, int, TConnLostCause&) {}; }, true},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the changes from adding up.
        TCRConnectionParameters other(base);
        c.Change(other);
        EXPECT_EQ(base.Equals(&other), c.Same) << c.What;
        // Asked in both directions because a comparison that walks only its own provider values
        // would miss the extra one held by the other key.
        EXPECT_EQ(other.Equals(&base), c.Same) << c.What;
    }
    EXPECT_FALSE(base.Equals(nullptr));
}

TEST(ConnectionPoolKey, TextFormNamesTheConnectionAndThePool) {
    TCRConnectionParameters key;
    key.Username = "u";
    key.Server = "s";
    key.MaxPoolSize = 7;
    key.Validate = true;
    // Each pair ends with a carriage return, the last one included, and settings left alone are
    // written with their defaults, such as PoolId=0.
    EXPECT_EQ(key.AsString(), "Username=u\rServer=s\rPoolId=0\rMinPoolSize=0\rMaxPoolSize="
                              "7\rConnectionLifeTime=0\rValidate=True\r");
}
