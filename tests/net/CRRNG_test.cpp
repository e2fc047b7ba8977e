// Random generator: reproducible streams for equal seeds and keys, the
// register folding of long seeds, and the counts that do nothing.
#include "net/CRRNG.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

// Two generators whose whitening ciphers share one key.
template <class T> void ShareKey(T& a, T& b) {
    const TBytes key(56, 0x42);
    a.Protection().SetKey(key);
    b.Protection().SetKey(key);
}

TEST(Random, EqualSeedsAndKeysGiveEqualStreams) {
    struct Case {
        TBytes seedA, seedB;
        bool equal;
    };
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, true},
        {{1, 2, 3}, {1, 2, 4}, false},
        // Seeds longer than the 16-byte register fold: byte 16 adds into byte 0.
        {TBytes{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, TBytes{7}, true},
        {TBytes(17, 1),
         [] {
             TBytes b(16, 1);
             b[0] = 2;
             return b;
         }(),
         true},
    };
    for (const auto& c : cases) {
        TScRandomLFSR a, b;
        ShareKey(a, b);
        a.Randomize(c.seedA);
        b.Randomize(c.seedB);
        TBytes x(100), y(100);
        a.Random(x, 0, 100);
        b.Random(y, 0, 100);
        EXPECT_EQ(x == y, c.equal);
        a.Random(x, 0, 100);
        b.Random(y, 0, 100);
        EXPECT_EQ(x == y, c.equal);
    }
    TScRandom l1, l2;
    ShareKey(l1, l2);
    l1.Randomize(TBytes{9, 9});
    l2.Randomize(TBytes{9, 9});
    TBytes x(33), y(33);
    l1.Random(x, 0, 33);
    l2.Random(y, 0, 33);
    EXPECT_EQ(x, y);
}

TEST(Random, CountsThatDoNothing) {
    TScRandomLFSR r;
    TBytes buf(8, 0xAB);
    for (int count : {0, -3}) {
        r.Random(buf.data(), count);
        EXPECT_EQ(buf, TBytes(8, 0xAB));
    }
    EXPECT_EQ(r.Produced(), 0u);
    r.Random(buf, 2, 4);
    EXPECT_EQ(r.Produced(), 4u);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(buf[7], 0xAB);
    EXPECT_THROW(r.Random(buf, 6, 4), EArgumentException);

    // A count without seed bytes acts like a zero count: back to the basic seed.
    TScRandomLFSR a, b;
    ShareKey(a, b);
    a.Randomize(nullptr, 5, 10);
    b.Randomize(nullptr, 0, 0);
    TBytes x(40), y(40);
    a.Random(x, 0, 40);
    b.Random(y, 0, 40);
    EXPECT_EQ(x, y);
}

TEST(Random, FreshGeneratorsAndThreadsNeverRepeat) {
    // Each generator is keyed and seeded from the kernel: no two agree.
    std::set<TBytes> seen;
    for (int i = 0; i < 20; ++i) {
        TScRandomLFSR r;
        TBytes b(16);
        r.Random(b, 0, 16);
        EXPECT_TRUE(seen.insert(b).second);
    }
    // The process-wide instance under several threads: no repeats, full count.
    std::vector<std::thread> threads;
    std::vector<TBytes> outputs(8 * 50, TBytes(16));
    const std::uint32_t before = GlobalRandom().Produced();
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &outputs] {
            for (int i = 0; i < 50; ++i)
                GlobalRandom().Random(outputs[t * 50 + i], 0, 16);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<TBytes>(outputs.begin(), outputs.end()).size(), outputs.size());
    EXPECT_EQ(GlobalRandom().Produced() - before, 8u * 50 * 16);
}

} // namespace
