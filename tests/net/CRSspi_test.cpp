// Integrated authentication on a platform without a security provider.
#include "net/CRSspi.h"

#include <gtest/gtest.h>

TEST(IntegratedAuthentication, ReportsClearlyThatItIsNotAvailable) {
    TCRNTLMAuth auth;
    EXPECT_EQ(auth.GetUsedProtocolName(), "ntlm");
    const int status = auth.Initialize();
    EXPECT_NE(status, 0) << "must never look like success";
    EXPECT_NE(TCRNTLMAuth::StatusText(status).find("not available on this platform"), std::string::npos);
    TBytes token{1, 2, 3};
    EXPECT_NE(auth.StartAuthentication(token), 0);
    EXPECT_TRUE(token.empty());
    TBytes answer{1};
    EXPECT_NE(auth.FinishAuthentication(TBytes{}, answer), 0);
    EXPECT_TRUE(answer.empty());
    std::string name = "x";
    EXPECT_FALSE(auth.GetUserName(2, name));
    EXPECT_EQ(TCRNTLMAuth::StatusText(0), "");
    EXPECT_STREQ(SecurityProtocolName(spNegotiate), "negotiate");
    EXPECT_STREQ(SecurityProtocolName(spKerberos), "kerberos");
}
