// Shared functions: dates of web headers, UTF helpers, number parsing,
// divisors, hashing and time spans.
#include "framework/Bcd.h"
#include "framework/Divisors.h"
#include "framework/Events.h"
#include "framework/Guid.h"
#include "framework/Hash.h"
#include "framework/HttpDates.h"
#include "framework/NumberFormat.h"
#include "framework/Strings.h"
#include "framework/TimeZones.h"
#include "framework/Utf.h"
#include "framework/Words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
// 6 November 1994 08:49:37 as a day count.
constexpr double Nov6_1994 = 34644.0 + (8 * 3600 + 49 * 60 + 37) / 86400.0;
} // namespace

TEST(CRFunctions, AddTimeSpanKeepsTimeOfDayOnBothSidesOfDayZero) {
    // Below day 0 the day count is not linear, so a plain sum goes wrong: -1.25 + 0.5 would give
    // -0.75. The value has to be made linear first (-1.25 becomes -1 + 0.25 = -0.75), then the
    // span added (-0.25), then split again into day -1 and fraction 0.75, written -1.75. The third
    // case crosses day 0 downwards and ends at the same moment.
    struct Case {
        double value, span, expected;
    } cases[] = {
        {-1.25, 0.5, -1.75}, // 29 Dec 1899 06:00 + 12 h = 18:00 the same day
        {1.75, 0.5, 2.25},
        {0.25, -0.5, -1.75},
        {10.0, 2.5, 12.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(AddTimeSpan(c.value, c.span), c.expected) << c.value << "+" << c.span;
}

TEST(CRFunctions, ReadsTheThreeWebDateForms) {
    const char* texts[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994", "Sun,06 Nov 1994 08:49:37 GMT"};
    for (const char* text : texts) {
        // The parser takes its text by reference and removes what it has read, so each form needs
        // a string of its own; the zone name is what remains.
        std::string s = text;
        TDateTime value = -1;
        ASSERT_TRUE(TryInternetStrToDateTime(s, value)) << text;
        EXPECT_NEAR(value, Nov6_1994, 1e-9) << text;
        if (std::string(text).find("GMT") != std::string::npos) {
            EXPECT_EQ(s, "GMT") << text;
        }
    }
    std::string bad = "nonsense";
    // Unlike TryDateTimeFromSQLTimeStamp, a failure here overwrites the value with 0.
    TDateTime value = 5;
    EXPECT_FALSE(TryInternetStrToDateTime(bad, value));
    EXPECT_EQ(value, 0);
    // An impossible date gives 0 without raising. 0 is also the day count of 30 December 1899, so
    // a caller cannot tell the two apart by the result.
    EXPECT_EQ(InternetStrToDateTime("31 Feb 2020 10:00:00"), 0);
    EXPECT_NEAR(InternetStrToDateTime("06 Nov 1994 08:49:37 PM"),
                34644.0 + (20 * 3600 + 49 * 60 + 37) / 86400.0, 1e-9);
}

TEST(CRFunctions, WritesHttpDates) {
    EXPECT_EQ(DateTimeToHttpStr(Nov6_1994), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(DateTimeToHttpStr(0), "Sat, 30 Dec 1899 00:00:00 GMT");
}

TEST(CRFunctions, MonthNamesOfSeveralLanguages) {
    EXPECT_EQ(StrToMonth("nov"), 11);
    EXPECT_EQ(StrToMonth("Sept"), 9);
    EXPECT_EQ(StrToMonth("DEZ"), 12);
    // The month name is given as UTF-8, with the accented letter as two bytes.
    EXPECT_EQ(StrToMonth("f\xC3\xa9vr"), 2);
    EXPECT_EQ(StrToMonth(""), 0);
    EXPECT_EQ(StrToMonth("xyz"), 0);
    // Days are numbered from Sunday as 1, which makes Saturday 7.
    EXPECT_EQ(StrToDay("sat"), 7);
}

TEST(CRFunctions, DetectsIncompleteUtf8AtTheEnd) {
    // The expected number is how many bytes at the end belong to a character that is not yet
    // complete, which a reader of chunks would have to hold back: three bytes of a four-byte
    // sequence give 3, a finished character gives 0.
    struct Case {
        std::string bytes;
        int expected;
    } cases[] = {
        {"ab\xE2\x82", 2},     // two of three bytes of the euro sign
        {"ab\xE2\x82\xAC", 0}, // complete
        {"a\xC3", 1},          {"abc", 0}, {"\xF0\x9F\x98", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectUtf8LastBrockenChar(c.bytes.data(), c.bytes.size()), c.expected);
}

TEST(CRFunctions, ConvertToUtf32ReadsSurrogatePairsAndRejectsLoneOnes) {
    // Indexes are 1-based and count UTF-16 units. The text has three: "a" at 1, the high surrogate
    // at 2 and the low one at 3. Reading at 2 takes the pair and reports length 2, so a loop must
    // advance by len; stepping by one would land on 3 and raise.
    const std::u16string text = u"a\U0001F600";
    int len = 0;
    EXPECT_EQ(ConvertToUtf32(text, 1, len), u'a');
    EXPECT_EQ(len, 1);
    EXPECT_EQ(ConvertToUtf32(text, 2, len), 0x1F600u);
    EXPECT_EQ(len, 2);
    try {
        ConvertToUtf32(text, 3, len);
        FAIL();
    } catch (const EArgumentException& e) {
        EXPECT_EQ(e.Message(),
                  "Low surrogate char without a preceding high surrogate char at index: 3. Check that "
                  "the string is encoded properly");
    }
    try {
        ConvertToUtf32(text, 4, len);
        FAIL();
    } catch (const EArgumentException& e) {
        EXPECT_EQ(e.Message(), "String index out of range (4).  Must be >= 1 and <= 3");
    }
    // A high surrogate with nothing after it is refused as well.
    EXPECT_THROW(ConvertToUtf32(std::u16string(1, char16_t(0xD800)), 1, len), EArgumentException);
}

TEST(CRFunctions, UnicodeToUtf8GivesUpTheLastWholeCharacterWhenTheBufferIsFull) {
    const std::u16string text = u"a\u00E9"; // 3 UTF-8 bytes
    char buf[8];
    // With no destination the call only measures. The result includes the terminating zero: 1 byte
    // for "a", 2 for the accented letter and 1 for the zero make 4.
    EXPECT_EQ(UnicodeToUtf8(nullptr, 0, text.data(), text.size()), 4u);
    EXPECT_EQ(UnicodeToUtf8(buf, sizeof buf, text.data(), text.size()), 4u);
    EXPECT_STREQ(buf, "a\xC3\xA9");
    // Three bytes cannot hold both characters and the zero. The second character is dropped whole
    // rather than cut in half, which leaves "a" and its terminator, 2 in all.
    EXPECT_EQ(UnicodeToUtf8(buf, 3, text.data(), text.size()), 2u);
    EXPECT_STREQ(buf, "a");
    char16_t wbuf[4];
    const std::string utf8 = "a\xF0\x9F\x98\x80"; // a + surrogate pair
    // The same rule in the other direction: "a", two surrogates and the zero need 4 units, so with
    // room for 3 the pair is left out entirely.
    EXPECT_EQ(Utf8ToUnicode(wbuf, 3, utf8.data(), utf8.size()), 2u);
    EXPECT_EQ(wbuf[0], u'a');
    EXPECT_EQ(wbuf[1], 0);
}

TEST(CRFunctions, UnsignedSixtyFourBitParsing) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"4294967296", true, 4294967296ull},
        {"$FFFFFFFFFFFFFFFF", true, UINT64_MAX},
        {"0x10", true, 16},
        {"x1f", true, 31},
        {"-0", true, 0},
        {"-1", false, 0},
        {"", false, 0},
        {"12a", false, 0},
        {"0x", false, 0},
    };
    for (const auto& c : cases) {
        // Nothing is checked about v after a failure, so callers should rely on the returned flag.
        uint64_t v = 99;
        EXPECT_EQ(TryStrToUInt64(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    try {
        StrToUInt64("-5");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'-5' is not a valid integer value");
    }
}

TEST(CRFunctions, GuidTextInBracedFormOnly) {
    TGUID g;
    ASSERT_TRUE(TryStrToGUID("{3A6AD9E1-23B9-11cf-AD60-00AA00A74CCD}", g));
    EXPECT_EQ(g.D1, 0x3A6AD9E1u);
    EXPECT_EQ(g.D3, 0x11CF);
    EXPECT_EQ(g.D4[7], 0xCD);
    // Hex digits are read in either case but written in upper case, so "11cf" comes back as
    // "11CF".
    EXPECT_EQ(GUIDToString(g), "{3A6AD9E1-23B9-11CF-AD60-00AA00A74CCD}");
    EXPECT_FALSE(TryStrToGUID("3A6AD9E1-23B9-11cf-AD60-00AA00A74CCD", g));
    EXPECT_FALSE(TryStrToGUID("{3A6AD9E1-23B9-11cf-AD60-00AA00A74CCG}", g));
}

TEST(CRFunctions, WordsAndDivisorsAndTicks) {
    std::string s = "key=value=x";
    // The word and the one delimiter after it are cut from s, which is why the second "=" survives
    // in "value=x". When no delimiter is found, the whole text is the word and the string is left
    // empty.
    EXPECT_EQ(ExtractFirstWord(s, "="), "key");
    EXPECT_EQ(s, "value=x");
    std::string none = "abc";
    EXPECT_EQ(ExtractFirstWord(none, ";"), "abc");
    EXPECT_EQ(none, "");
    EXPECT_EQ(GetFirstWord("a b", " "), "a");
    // The second argument is an upper bound that may itself be the answer, as with 96 and 24. For
    // 100 the divisors around 30 are 25 and 50, so 25 is taken. A prime gives 1 even when it lies
    // below the bound: 11 is not returned for itself.
    EXPECT_EQ(GetMaxDevider(100, 30), 25);
    EXPECT_EQ(GetMaxDevider(96, 24), 24);
    EXPECT_EQ(GetMaxDevider(11, 30), 1);
    // The tick counter wraps at 32 bits. Unsigned subtraction still gives the true distance: 0x10
    // - 0xFFFFFFF0 is 0x20 modulo 2^32.
    EXPECT_EQ(GetTickInterval(0xFFFFFFF0u, 0x10u), 0x20u);
}

TEST(CRFunctions, HashLittleDoesNotDependOnAlignment) {
    EXPECT_EQ(HashLittle("", 0, 0), 0xDEADBEEFu);
    alignas(8) char buffer[64] = {};
    const char text[] = "Four score and seven years ago";
    std::memcpy(buffer, text, 30);
    // The buffer starts on an 8-byte boundary, so the copy at 33 is misaligned; it ends at byte 63
    // and still fits in the 64.
    std::memcpy(buffer + 33, text, 30);
    EXPECT_EQ(HashLittle(buffer, 30, 7), HashLittle(buffer + 33, 30, 7));
    EXPECT_NE(HashLittle(buffer, 30, 0), HashLittle(buffer, 30, 1));
    EXPECT_NE(HashLittle(buffer, 29, 0), HashLittle(buffer, 30, 0));
    EXPECT_EQ(BobJenkinsHash(buffer, 30, 3), HashLittle(buffer, 30, 3));
}

TEST(CRFunctions, DayOfWeekRuleFindsNthAndLastWeekday) {
    // Second Sunday of March 2021 at 02:00 is 14 March; last Sunday of October 2021 is 31 October.
    EXPECT_DOUBLE_EQ(GetDayOfWeek(2021, 3, 0, 2, 2, 0, 0, 0), 44269.0 + 2.0 / 24);
    // The arguments after the month are the weekday, with 0 for Sunday, and which one of the
    // month. October 2021 has five Sundays, so 5 falls on the 31st, day 44500.
    EXPECT_DOUBLE_EQ(GetDayOfWeek(2021, 10, 0, 5, 0, 0, 0, 0), 44500.0);
}

TEST(CRFunctions, EventReleasesWaitersUntilReset) {
    auto e = CreateEvent(false);
    EXPECT_FALSE(e->WaitFor(1));
    e->SetEvent();
    EXPECT_TRUE(e->WaitFor(0));
    // A second wait succeeds too, because a successful wait does not use up the signal; only
    // ResetEvent takes it back.
    EXPECT_TRUE(e->WaitFor(0));
    e->ResetEvent();
    EXPECT_FALSE(e->WaitFor(0));
    EXPECT_TRUE(IsMainThread());
}

TEST(CRFunctions, PackedDecimalPrecisionAndScale) {
    // Trailing zeros count neither as precision nor as scale: 12.250 has 4 digits and 2 places,
    // and 1200 has precision 2. Leading zeros are left out too, so 0.05 has precision 1 with scale
    // 2, and zero has precision 0.
    struct Case {
        const char* text;
        int precision, scale;
        bool isInt;
    } cases[] = {
        {"1.5", 2, 1, false}, {"1.50", 2, 1, false}, {"1.500", 2, 1, false}, {"12.250", 4, 2, false},
        {"1200", 2, 0, true}, {"0.05", 1, 2, false}, {"0", 0, 0, true},      {"-7.000", 1, 0, true},
    };
    for (const auto& c : cases) {
        const TBcd bcd = StrToBcd(c.text);
        EXPECT_EQ(GetBcdPrecision(bcd), c.precision) << c.text;
        EXPECT_EQ(GetBcdScale(bcd), c.scale) << c.text;
        EXPECT_EQ(IsBcdInt(bcd), c.isInt) << c.text;
    }
}

// False means that the value did not fit unchanged, but a result may still be written. 12.34 with
// one place loses its last digit and gives 12.3 and false; 12.39 also gives 12.3, which shows
// cutting, not rounding. 123.4 needs three digits before the point where precision 3 with one
// place leaves only two, so its output is not compared.
TEST(CRFunctions, NormalizeBcdMovesDigitsWithoutRounding) {
    struct Case {
        const char* text;
        int precision, places;
        bool ok;
        const char* result;
    } cases[] = {
        {"12.34", 3, 1, false, "12.3"},
        {"12.34", 6, 3, true, "12.34"},
        {"123.4", 3, 1, false, nullptr},
        {"12.39", 4, 1, false, "12.3"},
    };
    for (const auto& c : cases) {
        TBcd out;
        EXPECT_EQ(NormalizeBcd(StrToBcd(c.text), out, c.precision, c.places), c.ok) << c.text;
        if (c.result) {
            EXPECT_EQ(BcdToStr(out), c.result) << c.text;
            EXPECT_EQ(out.Precision, c.precision) << c.text;
            // The field shares its byte with flags; the number of places is in the low six bits.
            EXPECT_EQ(out.SignSpecialPlaces & 0x3F, c.places) << c.text;
        }
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(Exponent10(20)), 1e20);
}

TEST(CRFunctions, StringListsAndAnsiText) {
    TStringList source, dest;
    source.Add("a");
    source.Add("b");
    dest.Add("old");
    AssignStrings(source, dest);
    ASSERT_EQ(dest.Count(), 2);
    EXPECT_EQ(dest[1], "b");
    // Byte 0x80 becomes the euro sign, as in Windows-1252. In the other direction a character
    // without a place in that code page, here a Cyrillic letter, turns into "?".
    EXPECT_EQ(AnsiToUtf8("\xE9\x80"), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Utf8ToAnsi("\xC3\xA9\xD0\x96"), "\xE9?");
}

namespace {
// Runs a check under a zone with daylight-saving rules (central Europe),
// restoring the process's zone afterwards.
class ZoneGuard {
public:
    // TZ belongs to the whole process, so a guard must not overlap with threads that use local
    // time. The old value is copied into a string because setenv may invalidate the pointer from
    // getenv, and tzset makes the C library pick up the change.
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) FOld = old, FHadOld = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (FHadOld)
            setenv("TZ", FOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string FOld;
    // Tells an unset TZ from an empty one, since both leave FOld empty and need different
    // restoring.
    bool FHadOld = false;
};
} // namespace

TEST(CRFunctions, UtcOffsetsFollowTheZonesDaylightRules) {
    // In POSIX zone strings the sign is reversed: CET-1 is one hour ahead of UTC. M3.5.0 is the
    // last Sunday of March, at 02:00 by default, and M10.5.0/3 the last Sunday of October at
    // 03:00.
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const double winterNoon = 44197.5;        // 2021-01-01 12:00
    const double summerNoon = 44378.5;        // 2021-07-01 12:00
    const double inTheGap = 44283 + 2.5 / 24; // 2021-03-28 02:30 does not exist locally
    EXPECT_EQ(GetUTCOffset(winterNoon), 3600);
    EXPECT_EQ(GetUTCOffset(summerNoon), 7200);
    // With false the daylight rules are ignored and the standard offset is returned even in July.
    EXPECT_EQ(GetUTCOffset(summerNoon, false), 3600);
    // A local time skipped by the switch is given the standard offset.
    EXPECT_EQ(GetUTCOffset(inTheGap), 3600);
    // 2021-03-28 01:30 UTC is already summer time (the switch is at 01:00 UTC).
    EXPECT_EQ(GetUTCOffsetByUTCTime(44283 + 1.5 / 24), 7200);
    EXPECT_EQ(GetUTCOffsetByUTCTime(44283 + 0.5 / 24), 3600);
    EXPECT_NEAR(UTCTimeToLocalTime(summerNoon), summerNoon + 2.0 / 24, 1e-9);
    const int now = GetLocalTimeZoneOffset();
    // This offset is in minutes, unlike the seconds above, and depends on the day the test runs,
    // so both values are accepted.
    EXPECT_TRUE(now == 60 || now == 120) << now;
    // The lowest date comes back unchanged, so the shift does not lead out of the date range.
    EXPECT_EQ(UTCTimeToTimeZoneByOffset(CRFunctions::MinDateTime, -1), CRFunctions::MinDateTime);

    // Summer time 2021: from 28 March 02:00 (standard time) to 31 October 03:00 (summer time).
    TDateTime on, off;
    GetDaylightChanges(2021, on, off);
    EXPECT_NEAR(on, 44283 + 2.0 / 24, 1e-9);
    EXPECT_NEAR(off, 44500 + 3.0 / 24, 1e-9);
    GetDaylightChanges(2021, on, off, false);
    // NaN stands for "no changes". It is unequal even to itself, so it has to be tested with isnan
    // and not by comparison.
    EXPECT_TRUE(std::isnan(on) && std::isnan(off));
}

TEST(CRFunctions, NoDaylightChangesInAZoneWithoutThem) {
    ZoneGuard zone("UTC0");
    // Both start at 0 so that the NaN values must have been written by the call.
    TDateTime on = 0, off = 0;
    GetDaylightChanges(2021, on, off);
    EXPECT_TRUE(std::isnan(on) && std::isnan(off));
    EXPECT_EQ(GetUTCOffset(44378.5), 0);
}
