// IP-literal helpers, Base64, tick distance, byte packing and text splitting
// of the terminal socket library.
#include "terminals/sockets/SocketApi.h"
#include "terminals/sockets/SocketUtils.h"

#include <gtest/gtest.h>

namespace {

// Builds the raw form of an IPv6 address, two bytes per group with the high byte first: 0xfe80
// becomes FE 80, and eight groups make 16 bytes. Bits above the low 16 of a value are lost in the
// casts.
std::string Groups(std::initializer_list<int> g) {
    std::string out;
    for (int v : g) {
        out += static_cast<char>(v >> 8);
        out += static_cast<char>(v & 0xFF);
    }
    return out;
}

} // namespace

// The refused texts cover too few and too many parts, 256 as the first value past a byte, a sign
// that an ordinary number parser would accept, an empty part, letters and the empty string.
TEST(SocketUtils, IsIPAcceptsOnlyFourDecimalBytes) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"192.168.0.1", true},    {"0.0.0.0", true},    {"255.255.255.255", true}, {"192.168.0", false},
        {"192.168.0.1.5", false}, {"256.1.1.1", false}, {"+1.1.1.1", false},       {"1..1.1", false},
        {"a.b.c.d", false},       {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.ok, IsIP(c.text)) << c.text;
}

// A group holds at most four hex digits, so 10000 is refused. A numeric zone after the percent
// sign passes, while %zz does not.
TEST(SocketUtils, IsIP6AcceptsCompressedFormsAndRejectsBadGroups) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"::", true},        {"fe80::1", true},
                 {"::1", true},       {"1:2:3:4:5:6:7:8", true},
                 {"fe80::1%1", true}, {"fe80::", true},
                 {"fe80:::1", false}, {"1:10000::", false},
                 {"1.2.3.4", false},  {"1:2:3:4:5:6:7:8:9", false},
                 {"g::1", false},     {"fe80::1%zz", false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.ok, IsIP6(c.text)) << c.text;
}

// On a tie the first run wins: 1,0,0,2,0,0,3,4 gives 1::2:0:0:3:4. A single zero group is
// shortened as well, and the all-zero address reads "::0" rather than "::".
TEST(SocketUtils, Ip6ToStrCompressesTheLongestZeroRun) {
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {Groups({1, 0, 2, 3, 4, 5, 6, 7}), "1::2:3:4:5:6:7"},
        {Groups({0, 0, 0, 0, 0, 0, 0, 0}), "::0"},
        {Groups({1, 2, 3, 4, 5, 6, 7, 0}), "1:2:3:4:5:6:7::"},
        {Groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        {Groups({0xfe80, 0, 0, 1, 0, 0, 0, 2}), "fe80:0:0:1::2"},
        {Groups({1, 0, 0, 2, 0, 0, 3, 4}), "1::2:0:0:3:4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, Ip6ToStr(c.bytes));
}

TEST(SocketUtils, StrToIp6ReadsCompressedText) {
    EXPECT_EQ(Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), StrToIp6("fe80::1"));
    EXPECT_EQ(Groups({0, 0, 0, 0, 0, 0, 0, 1}), StrToIp6("::1"));
    EXPECT_EQ(Groups({1, 2, 3, 4, 5, 6, 7, 8}), StrToIp6("1:2:3:4:5:6:7:8"));
    EXPECT_EQ("", ExpandIP6("1:2:3:4:5:6:7:8:9"));
    // The length is given because the bytes contain zeros, which would end a plain C string after
    // 0x0a.
    EXPECT_EQ(std::string("\x0a\x00\x00\x05", 4), IPToID("10.0.0.5"));
    // IPToID does not validate: 260 keeps its low byte, 260 - 256 = 4, and x counts as 0.
    EXPECT_EQ(std::string("\x04\x00\x00\x01", 4), IPToID("260.x.0.1"));
}

// One leftover byte gives two characters and "==", two give three and "=". "u:pw" is one full
// group of three plus one byte, hence eight characters.
TEST(SocketUtils, Base64PadsToWholeQuads) {
    EXPECT_EQ("QQ==", EncodeBase64("A"));
    EXPECT_EQ("QUI=", EncodeBase64("AB"));
    EXPECT_EQ("QUJD", EncodeBase64("ABC"));
    EXPECT_EQ("dTpwdw==", EncodeBase64("u:pw"));
    EXPECT_EQ("", EncodeBase64(""));
}

TEST(SocketUtils, TickDeltaAllowsOneWrap) {
    // The counter wraps at 4294967296: six ticks up to the wrap plus five after it make 11.
    EXPECT_EQ(11u, TickDelta(4294967290u, 5u));
    EXPECT_EQ(0u, TickDelta(7u, 7u));
    EXPECT_EQ(3u, TickDelta(7u, 10u));
}

TEST(SocketUtils, BytePackingIsBigEndian) {
    EXPECT_EQ(std::string("\x00\x50", 2), CodeInt(80));
    EXPECT_EQ(std::string("\x01\x02\x03\x04", 4), CodeLongInt(0x01020304));
    // The index counts from 1, so 1 reads the first two bytes.
    EXPECT_EQ(0x0102, DecodeInt("\x01\x02", 1));
    EXPECT_EQ(0x0200, DecodeInt("\x01\x02", 2)); // the missing byte counts 0
    EXPECT_EQ(0x04030201, SwapBytes(0x01020304));
}

TEST(SocketUtils, SplittingAndReplacing) {
    std::string v = " a ; b ; c ";
    // Fetch cuts its result off the front of v and trims both the result and what stays behind.
    EXPECT_EQ("a", Fetch(v, ";"));
    EXPECT_EQ("b ; c", v);
    std::string w = "no-delimiter";
    // Without a delimiter the whole text is taken and the source is left empty, so a loop that
    // runs until the source is empty ends.
    EXPECT_EQ("no-delimiter", FetchBin(w, ";"));
    EXPECT_EQ("", w);
    EXPECT_EQ("abc", SeparateRight("abc", "|"));
    EXPECT_EQ("x-y-z", ReplaceString("x.y.z", ".", "-"));
    // An empty search text matches at no position and leaves the input unchanged.
    EXPECT_EQ("abc", ReplaceString("abc", "", "-"));
    EXPECT_EQ(" \tx", TrimSPRight(" \tx  "));
}

// Positions count from 1 and -1 means no ending. Two different characters in a row, in either
// order, count as one ending.
TEST(SocketUtils, PosCRLFReportsTheEndingSeen) {
    struct Case {
        std::string text;
        int pos;
        std::string ending;
    } cases[] = {
        {"AB\r\nC", 3, "\r\n"}, {"AB", -1, ""}, {"A\rB", 2, "\r"}, {"A\n\rB", 2, "\n\r"}, {"\n", 1, "\n"}};
    for (const auto& c : cases) {
        std::string ending;
        EXPECT_EQ(c.pos, PosCRLF(c.text, ending));
        EXPECT_EQ(c.ending, ending);
    }
}

// One record is reused for the different families, so a call must replace what the previous one
// stored. The sizes 16 and 28 are those of the system's IPv4 and IPv6 address structures.
TEST(SocketApi, AddressRecordsRoundTripBothFamilies) {
    TVarSin sin;
    ASSERT_EQ(0, SetVarSin(sin, "127.0.0.1", "6550", AF_UNSPEC_, IPPROTO_TCP_, SOCK_STREAM_, true));
    EXPECT_EQ(AF_INET_, sin.sin_family());
    EXPECT_EQ(16, SizeOfVarSin(sin));
    EXPECT_EQ("127.0.0.1", GetSinIP(sin));
    EXPECT_EQ(6550, GetSinPort(sin));
    ASSERT_EQ(0, SetVarSin(sin, "::1", "80", AF_INET6_, IPPROTO_TCP_, SOCK_STREAM_, true));
    EXPECT_EQ(28, SizeOfVarSin(sin));
    EXPECT_EQ("::1", GetSinIP(sin));
    ASSERT_EQ(0, SetVarSin(sin, "0.0.0.0", "0", AF_INET_, IPPROTO_TCP_, SOCK_STREAM_, true));
    EXPECT_EQ("0.0.0.0", GetSinIP(sin));
    EXPECT_NE(0, SetVarSin(sin, "no-such-host.invalid", "80", AF_INET_, IPPROTO_TCP_, SOCK_STREAM_, true));
}

TEST(SocketApi, OldIPv4OnlyPathStillResolves) {
    SockEnhancedApi = false;
    TVarSin sin;
    int r = SetVarSin(sin, "localhost", "81", AF_UNSPEC_, IPPROTO_TCP_, SOCK_STREAM_, true);
    std::vector<std::string> list;
    ResolveNameToIP("10.1.2.3", AF_UNSPEC_, IPPROTO_TCP_, SOCK_STREAM_, list);
    // The switch is global, so it is restored before the checks: a failing ASSERT leaves the
    // function at once and would keep later tests on the old path.
    SockEnhancedApi = true;
    EXPECT_EQ(0, r);
    EXPECT_EQ("127.0.0.1", GetSinIP(sin));
    EXPECT_EQ(81, GetSinPort(sin));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("10.1.2.3", list[0]);
}

TEST(SocketApi, UnresolvableNameGivesTheAnyAddress) {
    std::vector<std::string> list;
    ResolveNameToIP("no-such-host.invalid", AF_INET_, IPPROTO_TCP_, SOCK_STREAM_, list);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("0.0.0.0", list[0]);
    EXPECT_EQ(6550, ResolvePort("6550", AF_INET_, IPPROTO_TCP_, SOCK_STREAM_));
}
