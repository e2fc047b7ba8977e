// MD5 against RFC 1321 and the padding boundaries, DES against the
// standard's vector, and crypt(3) against known hashes.
#include "data/postgresql/PgCrypt.h"

#include "net/CRHash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TBytes B(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

// Writes two digits for each byte, high nibble first, so 0xd4 becomes "d4" and leading zeros stay.
// The result is lower case, which the expected digests below rely on because they are compared as
// text.
std::string Hex(const TBytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto v : b) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

} // namespace

TEST(MD5, ReproducesTheRfc1321TestSuite) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // One object serves every case, so state that ComputeHash left behind from one message would
    // spoil the digest of the next.
    TMD5 md5;
    for (const auto& c : cases)
        EXPECT_EQ(Hex(md5.ComputeHash(B(c.first))), c.second) << '"' << c.first << '"';
}

TEST(MD5, PaddingBoundariesAndSplitInputMatchTheReferenceDigest) {
    THash_MD5 reference;
    // MD5 appends one 0x80 byte and an 8-byte length to fill 64-byte blocks. 55 + 1 + 8 = 64 still
    // fits one block and 56 needs a second; 119 and 120 are the same edge one block later. 63, 64
    // and 65 surround the block size itself.
    for (int length : {55, 56, 63, 64, 65, 119, 120, 128, 1000}) {
        TBytes data(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i)
            data[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i * 31 + 7);
        const TBytes expected = reference.ComputeHash(data);
        TMD5 md5;
        EXPECT_EQ(md5.ComputeHash(data), expected) << length;
        // The same bytes fed in uneven pieces.
        md5.Init();
        int pos = 0, step = 1;
        while (pos < length) {
            // The last piece is clipped to what is left, so Calc never reads beyond the end of
            // data.
            const int n = std::min(step, length - pos);
            md5.Calc(data.data(), pos, n);
            pos += n;
            // The piece sizes run 1, 4, 13, 6, 2, 7 and so on, always between 1 and 17. They are
            // never 0, so the loop ends, and they do not divide 64 evenly, so pieces straddle the
            // block edges.
            step = step * 3 % 17 + 1;
        }
        md5.Done();
        EXPECT_EQ(md5.Digest(), expected) << length << " in pieces";
    }
}

TEST(UnixCrypt, DesCoreMatchesTheStandardVector) {
    const std::uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    const std::uint8_t plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    std::uint8_t out[8];
    // Checks the bare block cipher with no salt, so a failure here points at DES itself and not at
    // the salting or text encoding of Crypt.
    postgresql_detail::DesEncryptBlock(key, plain, out);
    EXPECT_EQ(Hex(TBytes(out, out + 8)), "85e813540f0ab405");
}

TEST(UnixCrypt, ProducesTheTraditionalHashes) {
    // Each expected string is 13 characters: the two salt characters, then 11 that encode the
    // result.
    struct Case {
        const char* Salt;
        const char* Password;
        const char* Expected;
    } cases[] = {
        {"ab", "", "abmF1QH4PEr.E"},         {"ab", "test", "abgOeLfPimXQo"},
        {"ab", "password", "abJnggxhB/yWI"}, {"zz", "", "zz6dpSdr.LHZw"},
        {"zz", "password", "zzXUHfURnGg8I"}, {"./", "test", "./H7.I.sVn7zo"},
        {"./", "password", "./xZjzHv5vzVE"}, {"AA", "secret", "AAzNcDEuBjLjA"},
        {"AA", "12345678", "AAOytELTtvgVU"},
    };
    for (const auto& c : cases) {
        const TBytes out = TUnixCrypt::Crypt(B(c.Salt), B(c.Password));
        EXPECT_EQ(std::string(out.begin(), out.end()), c.Expected) << c.Salt << " " << c.Password;
    }
}

TEST(UnixCrypt, ShortSaltIsPaddedAndOnlyEightPasswordBytesCount) {
    EXPECT_EQ(TUnixCrypt::Crypt(B("A"), B("secret")), TUnixCrypt::Crypt(B("AA"), B("secret")));
    EXPECT_EQ(TUnixCrypt::Crypt(B(""), B("secret")), TUnixCrypt::Crypt(B("AA"), B("secret")));
    // The first eight bytes are "12345678", so the result must equal the hash listed for that
    // password and salt "AA" in the test above.
    const TBytes longer = TUnixCrypt::Crypt(B("AA"), B("123456789xyz"));
    EXPECT_EQ(std::string(longer.begin(), longer.end()), "AAOytELTtvgVU");
    EXPECT_EQ(longer.size(), 13u);
}
