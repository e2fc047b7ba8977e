// Integrated authentication on a platform without a security provider, and
// the system random source.
#include "net/CRSspi.h"
#include "net/SystemRandom.h"

#include <gtest/gtest.h>

#include <set>

TEST(IntegratedAuthentication, ReportsClearlyThatItIsNotAvailable)
{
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

TEST(SystemRandom, GivesDistinctUnpredictableBytes)
{
    std::set<std::vector<std::uint8_t>> seen;
    for (int i = 0; i < 50; ++i)
        seen.insert(platform::SystemRandomBytes(18));
    EXPECT_EQ(seen.size(), 50u);
    const auto big = platform::SystemRandomBytes(4099);
    EXPECT_EQ(big.size(), 4099u);
    std::set<std::uint8_t> values(big.begin(), big.end());
    EXPECT_GT(values.size(), 200u);
    EXPECT_TRUE(platform::SystemRandomBytes(0).empty());
}
