// Integrated authentication over the system's GSSAPI, without a Kerberos
// realm: every failure is a status with the library's own text, never a
// token that looks like success. (The whole login against a KDC is a
// database test.)
#include "net/CRSspi.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(IntegratedAuthentication, FailuresAreStatusesWithTheLibrarysText) {
    testsupport::TempDir dir;
    ::setenv("KRB5CCNAME", ("FILE:" + dir.File("no-cache")).c_str(), 1);
    TCRNTLMAuth auth;
    EXPECT_EQ(auth.GetUsedProtocolName(), "kerberos");
    EXPECT_EQ(auth.Initialize(), 0);
    auth.SetTarget("postgres", "db.example");
    TBytes token{1, 2, 3};
    const int status = auth.StartAuthentication(token);
    EXPECT_NE(status, 0) << "must never look like success";
    EXPECT_TRUE(token.empty());
    EXPECT_FALSE(auth.Established());
    EXPECT_EQ(auth.ErrorText(status).rfind("GSSAPI authentication failed: ", 0), 0u)
        << auth.ErrorText(status);
    TBytes answer{1};
    const int finish = auth.FinishAuthentication(TBytes{}, answer);
    EXPECT_NE(finish, 0);
    EXPECT_TRUE(answer.empty());
    EXPECT_EQ(auth.ErrorText(finish), "The integrated authentication was not started");
    ::unsetenv("KRB5CCNAME");

    std::string name;
    EXPECT_TRUE(auth.GetUserName(2, name));
    EXPECT_EQ(name, std::getenv("USER") ? std::string(std::getenv("USER")) : name);
    EXPECT_EQ(TCRNTLMAuth::StatusText(0), "");
    EXPECT_STREQ(SecurityProtocolName(spNegotiate), "negotiate");
    EXPECT_STREQ(SecurityProtocolName(spKerberos), "kerberos");
}
