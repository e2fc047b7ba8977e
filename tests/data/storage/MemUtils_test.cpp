// Compression round trips and failures, time stamps, trimming and
// hexadecimal conversion.
#include "data/storage/MemUtils.h"
#include "framework/Variant.h"

#include <gtest/gtest.h>

#include <vector>

TEST(MemUtilsCompression, RoundTripsThroughOneCallEach) {
    std::vector<uint8_t> data(1000, 0);
    // Six bytes in seven stay zero, so the data shrinks and the check for fewer than 1000 bytes
    // means something.
    for (size_t i = 0; i < data.size(); i += 7)
        data[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> packed(1100);
    // The length is passed both ways: the capacity of the target goes in, the number of bytes
    // written comes back.
    uint32_t packedLen = static_cast<uint32_t>(packed.size());
    CheckZLib();
    EXPECT_EQ(DoCompress(packed.data(), packedLen, data.data(), 1000), 1); // Z_STREAM_END
    EXPECT_LT(packedLen, 1000u);
    std::vector<uint8_t> back(1000);
    uint32_t backLen = 1000;
    DoUncompress(back.data(), backLen, packed.data(), packedLen);
    EXPECT_EQ(backLen, 1000u);
    EXPECT_EQ(back, data);
}

TEST(MemUtilsCompression, TargetTooSmallAndDamagedDataRaise) {
    std::vector<uint8_t> zeros(1000, 0), small(10), room(100);
    uint32_t len = 10;
    try {
        compress(small.data(), len, zeros.data(), 1000);
        FAIL();
    } catch (const EZLibError& e) {
        EXPECT_EQ(e.Message(), "ZLib error: target buffer may be too small");
    }
    len = 100;
    compress(room.data(), len, zeros.data(), 1000);
    std::vector<uint8_t> out(1000);
    uint32_t outLen = 500; // the stored size was wrong: too little room
    EXPECT_THROW(uncompress(out.data(), outLen, room.data(), len), EZLibError);
    // The length is set again before the call because the failed one may have changed it.
    outLen = 1000;
    uncompress(out.data(), outLen, room.data(), len);
    EXPECT_EQ(out, zeros);

    std::vector<uint8_t> damaged(room.begin(), room.begin() + len);
    // The first byte belongs to the stream header, so flipping its bits makes the data unreadable
    // from the start.
    damaged[0] ^= 0xFF;
    outLen = 1000;
    try {
        uncompress(out.data(), outLen, damaged.data(), static_cast<uint32_t>(damaged.size()));
        FAIL();
    } catch (const EZDecompressionError& e) {
        EXPECT_EQ(e.Message(), "Error");
    }
    // A stream that ends early reports how much it really produced.
    std::vector<uint8_t> big(2000);
    outLen = 2000;
    uncompress(big.data(), outLen, room.data(), len);
    EXPECT_EQ(outLen, 1000u);
}

TEST(MemUtilsCompression, MissingProceduresAreReported) {
    // UncompressProc is a global pointer, so it is put back at the end. ADD_FAILURE, unlike FAIL,
    // does not return, which lets the test reach that line.
    const TCompressProc saved = UncompressProc;
    UncompressProc = nullptr;
    try {
        CheckZLib();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Uncompressor function is not linked");
    }
    UncompressProc = saved;
}

TEST(MemUtils, TimeStampToDateTime) {
    // Day 693594 is date zero. 43200000 ms is half a day, so the day after gives 1.5. Before zero
    // the time part counts away from zero: day -1 with a quarter of a day gives -1.25, not -0.75.
    EXPECT_EQ(TimeStampToDateTime({0, 693594}), 0.0);
    EXPECT_EQ(TimeStampToDateTime({43200000, 693595}), 1.5);
    EXPECT_EQ(TimeStampToDateTime({21600000, 693593}), -1.25);
    // The message puts the date before the time: the stamp with time -1 and date 5 reads 5.-1.
    struct Bad {
        TTimeStamp stamp;
        const char* message;
    } bad[] = {{{0, 0}, "'0.0' is not a valid timestamp"}, {{-1, 5}, "'5.-1' is not a valid timestamp"}};
    for (const auto& b : bad) {
        try {
            TimeStampToDateTime(b.stamp);
            ADD_FAILURE();
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), b.message);
        }
    }
}

TEST(MemUtils, TrimsFixedWidthText) {
    char buf[] = {'a', 'b', ' ', ' ', 0, 0};
    // StrTrimmed returns its result and is checked first; StrTrim then cuts the buffer itself,
    // leaving a zero at index 2.
    EXPECT_EQ(StrTrimmed(buf, 6), "ab");
    EXPECT_EQ(StrTrim(buf, 6), 2);
    EXPECT_EQ(buf[2], 0);
    char full[] = {'x', 'y'};
    EXPECT_EQ(StrTrim(full, 2), 2); // nothing written past the buffer
    // A length of -1 means the text runs up to its terminator; text of blanks alone trims to
    // nothing.
    EXPECT_EQ(StrTrimmed("   ", -1), "");
    EXPECT_EQ(StrTrimmedW(u"q  ", -1), u"q");
    EXPECT_EQ(StrLenW(u"abc"), 3u);
}

TEST(MemUtils, HexadecimalBothWays) {
    const uint8_t bytes[] = {0x0F, 0xA0};
    // Two bytes give four digits; the fifth character is zero from the start and ends the string.
    char hex[5] = {};
    BinToHexA(bytes, hex, 2);
    EXPECT_STREQ(hex, "0FA0");
    char16_t whex[5] = {};
    BinToHexW(bytes, whex, 2);
    EXPECT_EQ(std::u16string(whex), u"0FA0");
    uint8_t out[3] = {};
    // Digits of either case are read, and conversion stops at the first z, so the result is 2
    // bytes although 3 were asked for.
    EXPECT_EQ(HexToBinA("0fA0zz", out, 3), 2);
    EXPECT_EQ(out[0], 0x0F);
    EXPECT_EQ(out[1], 0xA0);
    EXPECT_EQ(HexToBinA("1:", out, 1), 0); // ':' is no digit
    // Source and target may be the same buffer: byte i comes from digits 2i and 2i + 1, so going
    // forward a write never reaches digits still to be read.
    char inPlace[] = "c3a9";
    EXPECT_EQ(HexToBinA(inPlace, inPlace, 2), 2);
    EXPECT_EQ(static_cast<uint8_t>(inPlace[0]), 0xC3);
    EXPECT_EQ(static_cast<uint8_t>(inPlace[1]), 0xA9);
    EXPECT_EQ(HexToBinW(u"FF", out, 1), 1);
    EXPECT_EQ(out[0], 0xFF);
}

TEST(MemUtils, LocaleComparisonOfWideText) {
    EXPECT_EQ(AnsiStrICompWS(u"abc", u"ABC"), 0);
    EXPECT_EQ(AnsiStrICompWS(u"a\u00E7\u00E3o", u"A\u00C7\u00C3O"), 0);
    EXPECT_EQ(AnsiStrCompWS(u"abc", u"abd"), -1);
    EXPECT_EQ(AnsiStrCompWS(u"b", u"A"), 1); // letters before case
    EXPECT_NE(AnsiStrCompWS(u"abc", u"ABC"), 0);
    // The limit of 3 stops the comparison before X and Y, the only characters that differ.
    EXPECT_EQ(AnsiStrLCompWS(u"abcX", u"abcY", 3), 0);
    EXPECT_EQ(AnsiStrLICompWS(u"ABx", u"aby", 3), -1);
}

TEST(MemUtils, VarEqualDetectsChangedFieldValues) {
    const uint8_t bytes[] = {1, 2, 3};
    const uint8_t other[] = {1, 2, 4};
    // Empty text equals neither null nor unassigned, so emptying a null field counts as a change.
    // Numbers compare by value across types, as 1 and 1.0 do, while a byte array does not match a
    // number.
    struct Case {
        Variant a, b;
        bool equal;
    } cases[] = {
        {Variant(""), Null(), false},
        {Null(), Null(), true},
        {Null(), Variant(0), false},
        {Variant(""), Variant(""), true},
        {Variant(""), Unassigned(), false},
        {Variant("abc"), Variant("ABC"), false},
        {Variant(u"\u00E9"), Variant::FromAnsi("\xE9"), true},
        {Variant::FromBytes(bytes), Variant::FromBytes(bytes), true},
        {Variant::FromBytes(bytes), Variant::FromBytes(other), false},
        {Variant::FromBytes(bytes), Variant(3), false},
        {Variant(1), Variant(1.0), true},
        {Variant(2), Variant(3), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(VarEqual(cases[i].a, cases[i].b), cases[i].equal) << "case " << i;
        // The swapped call checks that the answer does not depend on which value comes first.
        EXPECT_EQ(VarEqual(cases[i].b, cases[i].a), cases[i].equal) << "case " << i << " swapped";
    }
}
