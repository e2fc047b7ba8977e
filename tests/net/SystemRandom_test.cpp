// Random bytes from the operating system's generator.
#include "net/SystemRandom.h"

#include <gtest/gtest.h>

#include <set>

TEST(SystemRandom, GivesDistinctUnpredictableBytes) {
    std::set<std::vector<std::uint8_t>> seen;
    for (int i = 0; i < 50; ++i)
        seen.insert(net::SystemRandomBytes(18));
    // At 18 bytes, or 144 bits, a chance repeat among 50 draws is practically impossible.
    EXPECT_EQ(seen.size(), 50u);
    const auto big = net::SystemRandomBytes(4099);
    EXPECT_EQ(big.size(), 4099u);
    std::set<std::uint8_t> values(big.begin(), big.end());
    // With 4099 draws over 256 values, nearly all should appear, so 200 leaves ample room.
    EXPECT_GT(values.size(), 200u);
    EXPECT_TRUE(net::SystemRandomBytes(0).empty());
}
