// SCRAM-SHA-256 against the published example exchange, its building
// blocks against their standards' vectors, and the checks on what a server
// sends; the md5 password answer.
#include "data/postgresql/PgSQLProtocolUni.h"
#include "data/postgresql/detail/PgScram.h"

#include <gtest/gtest.h>

namespace {

// Each byte gives two lowercase digits, high half first, so 0x0b becomes "0b" and leading zeros
// stay. The expected digests below are lowercase for the same reason.
std::string Hex(const TBytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto v : b) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

// Copies the characters without a terminating zero: B("salt") is four bytes, and a fifth would
// change the derived key.
TBytes B(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

// A call that returns normally yields "(no error)", so a refusal that fails to come shows up as a
// text mismatch. Only Exception is caught; anything else leaves the helper and fails the test.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

} // namespace

TEST(Scram, ReproducesTheRfc7677ExampleExchange) {
    const std::string bare = "n=user,r=rOprNGfwEbeRWgbNEkqO";
    const std::string serverFirst =
        "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
    const postgresql_detail::ScramServerFirst first = postgresql_detail::ParseScramServerFirst(serverFirst);
    EXPECT_EQ(first.Iterations, 4096);
    // Raises when it refuses, so returning at all is the check here. The server's nonce has to
    // start with the client's and go on beyond it.
    postgresql_detail::CheckScramServerFirst(first, "rOprNGfwEbeRWgbNEkqO");
    // Both earlier messages go in as their exact text because the proof is computed over them;
    // rebuilding them from parsed fields could change a byte. The last argument comes back as the
    // c= attribute.
    const postgresql_detail::ScramClientFinal final =
        postgresql_detail::MakeScramClientFinal("pencil", bare, serverFirst, first, "biws");
    EXPECT_EQ(final.Message, "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                             "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
    EXPECT_EQ(final.ExpectedServerFinal, "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=");
}

TEST(Scram, HmacAndPbkdf2MatchTheirStandardVectors) {
    // The 20-byte key is shorter than SHA-256's 64-byte block and is padded with zeros.
    EXPECT_EQ(Hex(postgresql_detail::HmacSha256(TBytes(20, 0x0b), "Hi There", 8)),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    const std::string longKeyData = "Test Using Larger Than Block-Size Key - Hash Key First";
    // At 131 bytes the key exceeds the block, so HMAC hashes it first; this covers the other
    // branch of the key setup.
    EXPECT_EQ(Hex(postgresql_detail::HmacSha256(TBytes(131, 0xaa), longKeyData.data(), longKeyData.size())),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    // One iteration is a single HMAC, two bring in the XOR of successive rounds, and 4096 is the
    // count used in the exchange above.
    const std::pair<int, const char*> pbkdf2[] = {
        {1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const auto& c : pbkdf2)
        EXPECT_EQ(Hex(postgresql_detail::Pbkdf2HmacSha256(B("password"), B("salt"), c.first)), c.second)
            << c.first;
}

TEST(Scram, RefusesWhatNoHonestServerSends) {
    const std::string client = "0123456789ABCDEF01234567";
    struct Case {
        const char* Name;
        std::string ServerFirst;
        const char* Error;
    } cases[] = {
        {"unknown attribute", "r=" + client + "x,m=ext,s=c2FsdA==,i=4096", "Unexpected server response"},
        {"nonce of another exchange", "r=FFFF" + client + ",s=c2FsdA==,i=4096", "Authentication failed"},
        {"server adds nothing to the nonce", "r=" + client + ",s=c2FsdA==,i=4096", "Authentication failed"},
        {"no salt", "r=" + client + "x,s=,i=4096", "Authentication failed"},
        {"count not a number", "r=" + client + "x,s=c2FsdA==,i=many", "Authentication failed"},
        {"count 0", "r=" + client + "x,s=c2FsdA==,i=0", "Authentication failed"},
        {"count beyond reason", "r=" + client + "x,s=c2FsdA==,i=2000000000",
         "SCRAM iteration count 2000000000 is out of range"},
    };
    // Parsing and checking share one lambda, so the expected text may come from either step.
    for (const auto& c : cases)
        EXPECT_EQ(MessageOf([&] {
                      postgresql_detail::CheckScramServerFirst(
                          postgresql_detail::ParseScramServerFirst(c.ServerFirst), client);
                  }),
                  c.Error)
            << c.Name;
}

TEST(Scram, NoncesAreFreshHexadecimalAndSignaturesCompareExactly) {
    const std::string a = postgresql_detail::NewScramNonce(), b = postgresql_detail::NewScramNonce();
    EXPECT_EQ(a.size(), 24u);
    EXPECT_NE(a, b);
    // Lowercase digits would fail too: the nonce is 24 characters from 0-9 and A-F.
    EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_TRUE(postgresql_detail::ConstantTimeEquals("v=abc", "v=abc"));
    EXPECT_FALSE(postgresql_detail::ConstantTimeEquals("v=abc", "v=abd"));
    // Unequal lengths must differ even where one text begins the other; comparing only the shorter
    // length would accept "v=ab" and the empty text.
    EXPECT_FALSE(postgresql_detail::ConstantTimeEquals("v=abc", "v=ab"));
    EXPECT_FALSE(postgresql_detail::ConstantTimeEquals("", "v"));
}

TEST(Md5Password, AnswerIsMd5PrefixedHexOfSaltedInnerDigest) {
    // md5(hex(md5("md5-pass" "mt_md5")) followed by the salt bytes 01 02 03 04):
    // the password comes before the user name.
    const std::string answer = CalMD5PasswordHash("mt_md5", "md5-pass", TBytes{1, 2, 3, 4});
    EXPECT_EQ(answer, "md5a72c2c5c22ab32f98dd55a27b90b6c16");
}
