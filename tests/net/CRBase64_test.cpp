// Base64: RFC 4648 vectors, padding, tolerant decoding, a randomized round
// trip checked against OpenSSL's encoder, and the stream forms.
#include "net/CRBase64.h"

#include "framework/Streams.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {
TBytes B(const std::string& s) {
    return TBytes(s.begin(), s.end());
}
std::string S(const TBytes& b) {
    return std::string(b.begin(), b.end());
}
} // namespace

TEST(Base64, EncodesWithPadding) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
    };
    for (const auto& c : cases) {
        // Every row is checked both ways, so an entry must be the exact padded form of its text.
        EXPECT_EQ(S(TBase64::Encode(B(c.in))), c.out);
        EXPECT_EQ(S(TBase64::Decode(B(c.out))), c.in);
    }
    // Offset 2 and count 3 pick "abc" out of the middle; the bytes around it must not reach the
    // output.
    EXPECT_EQ(S(TBase64::Encode(B("xxabcxx"), 2, 3)), "YWJj");
    // Covers the two symbols that are not letters or digits: the bits 111110 111111 1111(00) are
    // 62, 63 and 60, which gives "+", "/" and "8", then one "=".
    EXPECT_EQ(S(TBase64::Encode(TBytes{0xFB, 0xFF})), "+/8=");
}

TEST(Base64, DecodingIsTolerantAndStopsAtPadding) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"YWI", "ab"}, // no padding: decoded as far as the bits reach
        {"YQ", "a"},
        {"YW Jj", "abc"},    // embedded blank
        {"YWJj\r\n", "abc"}, // trailing line break
        {"YQ==YWJj", "a"},   // stops at the first "="
        {"YW\xC3Jj", "abc"}, // bytes above 127 are skipped
        {"", ""},
        {"====", ""},
        {"Y", ""}, // six bits make no byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(TBase64::Decode(B(c.in))), c.out) << c.in;
    EXPECT_EQ(S(TBase64::Decode(B("..YWJj.."), 2, 4)), "abc");
}

TEST(Base64, RefusesRangesOutsideTheArray) {
    // Offset 2 plus count 2 ends at 4, one past the three bytes; the next call starts before the
    // array.
    EXPECT_ANY_THROW(TBase64::Encode(B("abc"), 2, 2));
    EXPECT_ANY_THROW(TBase64::Decode(B("abc"), -1, 1));
}

TEST(Base64, InternalDecodeReportsUnreadTailOfIncompleteGroup) {
    const TBytes in = B("YWJjZG\nV");
    TBytes out(16);
    // Started at values the call must change, so a result it forgot to write would show.
    int outCount = -1, unread = -1;
    bool finished = true;
    TBase64::InternalDecode(in.data(), 0, static_cast<int>(in.size()), out.data(), 0, outCount, unread,
                            finished);
    EXPECT_FALSE(finished);
    EXPECT_EQ(outCount, 3); // only the complete group "YWJj"
    EXPECT_EQ(unread, 4);   // "ZG\nV" must be read again with more input
}

TEST(Base64, RandomDataRoundTripsAndMatchesOpenSSL) {
    std::mt19937 rng(64);
    for (int round = 0; round < 200; ++round) {
        TBytes data(rng() % 700);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        const TBytes encoded = TBase64::Encode(data);
        // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
        // appends. The returned length leaves the NUL out, so the resize below cuts it off: 4
        // bytes need 9 characters here and end as 8.
        std::string reference(4 * ((data.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(reference.data()), data.data(),
                                      static_cast<int>(data.size()));
        reference.resize(static_cast<std::size_t>(n));
        ASSERT_EQ(S(encoded), reference);
        ASSERT_EQ(TBase64::Decode(encoded), data);
    }
}

// ------------------------------------------------------------ streams

namespace {
std::string StreamText(TMemoryStream& s) {
    // Writing leaves the position at the end, so it must go back to the start before the rest is
    // read.
    s.SetPosition(0);
    return s.ReadRemaining();
}
} // namespace

TEST(Base64Streams, LongStreamsDecodeLikeOneArray) {
    std::mt19937 rng(7);
    // 200000 is 3 * 66666 + 2, so the whole encoding ends in a single "=". A piece encoded on its
    // own with a length not divisible by three would put padding in the middle.
    TBytes data(200000);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    const TBytes encoded = TBase64::Encode(data);

    TMemoryStream in, out;
    in.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    in.SetPosition(0);
    TBase64::Encode(&in, &out);
    EXPECT_EQ(StreamText(out), S(encoded)) << "padding only after the last piece";

    // Line breaks every 76 characters put groups across the piece borders;
    // a run of blanks longer than a whole piece holds no group at all.
    std::string wrapped;
    for (std::size_t i = 0; i < encoded.size(); i += 76)
        wrapped += S(TBytes(encoded.begin() + static_cast<long>(i),
                            encoded.begin() + static_cast<long>(std::min(encoded.size(), i + 76)))) +
                   "\r\n";
    // Each wrapped line takes 78 bytes, so offset 70001 is 35 characters into a line. As 35 is 4 *
    // 8 + 3, the blanks cut a group after its third symbol, and the decoder must carry those three
    // across the run.
    wrapped.insert(70001, std::string(140000, ' '));
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {{"plain", S(encoded)}, {"wrapped, with a long blank run", wrapped}};
    for (const auto& c : cases) {
        TStringStream source(c.text);
        TMemoryStream target;
        // The target starts with 29 bytes of other text and its position at 0; afterwards its size
        // and content must be exactly those of the decoded data.
        target.WriteBuffer("old content that must go away", 29);
        target.SetPosition(0);
        TBase64::Decode(&source, &target);
        EXPECT_EQ(target.Size(), static_cast<std::int64_t>(data.size())) << c.what;
        EXPECT_EQ(StreamText(target), S(data)) << c.what;
    }
}

TEST(Base64Streams, StopAtPaddingAndRefuseBadArguments) {
    TStringStream source("YQ==YWJj");
    TMemoryStream target;
    TBase64::Decode(&source, &target);
    EXPECT_EQ(StreamText(target), "a");

    TMemoryStream same;
    // The unary plus turns each lambda into a plain function pointer. Two lambdas have different
    // types, and the braced list needs one common type.
    for (auto call : {+[](TStream*a, TStream*b) { TBase64::Encode(a, b); },
                      +[](TStream*a, TStream*b) { TBase64::Decode(a, b); }}) {
        try {
            call(&same, &same);
            // Reached only when the call did not throw; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid input arguments");
        }
        EXPECT_THROW(call(nullptr, &same), Exception);
        EXPECT_THROW(call(&same, nullptr), Exception);
    }
}
