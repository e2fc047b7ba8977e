// SQL time stamps: ordering, zone conversion and formatting.
#include "data/storage/CRTimeStamp.h"

#include <gtest/gtest.h>

#include "framework/FormatSettings.h"
#include "platform/Exception.h"

namespace {
// Builds stamps from plain numbers and checks how they are ordered, moved to UTC and written as
// text. The two helpers only cast the values into the fields and check no ranges, so a test can
// pass a date such as 31 February and see which functions accept it and which raise.
TSQLTimeStamp Stamp(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, uint32_t f = 0) {
    TSQLTimeStamp t;
    t.Year = static_cast<int16_t>(y);
    t.Month = static_cast<uint16_t>(mo);
    t.Day = static_cast<uint16_t>(d);
    t.Hour = static_cast<uint16_t>(h);
    t.Minute = static_cast<uint16_t>(mi);
    t.Second = static_cast<uint16_t>(s);
    t.Fractions = f;
    return t;
}
TSQLTimeStampOffset Zoned(int y, int mo, int d, int h, int mi, int tzh, int tzm) {
    TSQLTimeStampOffset t;
    t.Year = static_cast<int16_t>(y);
    t.Month = static_cast<uint16_t>(mo);
    t.Day = static_cast<uint16_t>(d);
    t.Hour = static_cast<uint16_t>(h);
    t.Minute = static_cast<uint16_t>(mi);
    t.TimeZoneHour = static_cast<int16_t>(tzh);
    t.TimeZoneMinute = static_cast<int16_t>(tzm);
    return t;
}
} // namespace

TEST(CRTimeStamp, CompareFieldByField) {
    EXPECT_EQ(SQLTimeStampCompare(Stamp(2020, 1, 1), Stamp(2020, 1, 1, 0, 0, 0, 1)), -1);
    EXPECT_EQ(SQLTimeStampCompare(Stamp(2020, 2, 1), Stamp(2020, 1, 31, 23)), 1);
    EXPECT_EQ(SQLTimeStampCompare(Stamp(1999, 12, 31, 1, 2, 3, 4), Stamp(1999, 12, 31, 1, 2, 3, 4)), 0);
    // The larger fraction does not fit a signed 32-bit integer. Compared as signed it would turn
    // negative and reverse the order.
    EXPECT_LT(SQLTimeStampCompare(Stamp(2020, 1, 1, 0, 0, 0, 0), Stamp(2020, 1, 1, 0, 0, 0, 3000000000u)), 0);
}

// UTC is the local time minus the offset, so 1:30 at +3:00 falls on the evening before. The offset
// minutes follow the sign of the hours: -3 and 30 mean -3:30, which moves 23:00 to 2:30 the next
// day, 1 March in 2021 but 29 February in the leap year 2020.
TEST(CRTimeStamp, ConvertsZonesToUtcAcrossDays) {
    struct Case {
        TSQLTimeStampOffset value;
        TSQLTimeStamp utc;
    } cases[] = {
        {Zoned(2021, 1, 1, 1, 30, 3, 0), Stamp(2020, 12, 31, 22, 30)},
        {Zoned(2021, 2, 28, 23, 0, -3, 30), Stamp(2021, 3, 1, 2, 30)},
        {Zoned(2020, 2, 28, 23, 0, -3, 30), Stamp(2020, 2, 29, 2, 30)},
        {Zoned(2021, 6, 1, 10, 0, 5, 30), Stamp(2021, 6, 1, 4, 30)},
        {Zoned(2021, 6, 1, 10, 0, 0, 0), Stamp(2021, 6, 1, 10, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertToUTC(c.value), c.utc);
    // Stamps compare as instants: 10:00 at +2 is 8:00 UTC and equal, while 10:00 at +3 is 7:00 UTC
    // and earlier.
    EXPECT_EQ(SQLTimeStampOffsetCompare(Zoned(2022, 5, 5, 10, 0, 2, 0), Zoned(2022, 5, 5, 8, 0, 0, 0)), 0);
    EXPECT_LT(SQLTimeStampOffsetCompare(Zoned(2022, 5, 5, 10, 0, 3, 0), Zoned(2022, 5, 5, 8, 0, 0, 0)), 0);
    try {
        ConvertToUTC(Zoned(2021, 2, 30, 1, 0, 1, 0));
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
}

TEST(CRTimeStamp, FormatsWithTheDateTimeLetters) {
    const TFormatSettings br = TFormatSettings::Brazil();
    TFormatSettings inv = TFormatSettings::Invariant();
    const TSQLTimeStamp t = Stamp(2021, 3, 7, 14, 5, 9, 123456789);
    // The letters mm mean minutes right after an hour and months elsewhere. An am/pm mark turns
    // the hour before it to the 12-hour clock, so 14 becomes 2. Fraction digits are cut, not
    // rounded, and nine z still give seven digits.
    struct Case {
        const char* format;
        const TFormatSettings* settings;
        const char* expected;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzzzzz", &inv, "2021-03-07 14:05:09.123456"},
        {"hh:mm", &inv, "14:05"},
        {"d/m/yy", &br, "7/3/21"},
        {"h:nn am/pm", &inv, "2:05 pm"},
        {"hh a/p", &inv, "02 p"},
        {"hh ampm", &inv, "02 PM"},
        {"'at' hh\"h\"", &inv, "at 14h"},
        {"zzzzzzzzz", &inv, "1234567"},
        {"dddd", &inv, "Sunday"},
        {"mmm", &inv, "Mar"},
        {"yyy", &inv, "2021"},
        {"x", &inv, "x"},
    };
    for (const auto& c : cases) {
        std::string out;
        DateTimeToString(out, c.format, t, *c.settings);
        EXPECT_EQ(out, c.expected) << c.format;
    }
    std::string out;
    // An empty format writes the date in the order of the settings and adds the time only when it
    // is not midnight.
    DateTimeToString(out, "", Stamp(2021, 3, 7), br);
    EXPECT_EQ(out, "07/03/2021");
    DateTimeToString(out, "", Stamp(2021, 3, 7, 8, 0, 1), br);
    EXPECT_EQ(out, "07/03/2021 08:00:01");
    // A short fraction is filled with zeros on the left up to the number of letters, so 5 becomes
    // 005.
    DateTimeToString(out, "zzz", Stamp(2021, 3, 7, 0, 0, 0, 5), inv);
    EXPECT_EQ(out, "005");
    // Numeric letters write the fields as they are; day names need a date.
    DateTimeToString(out, "dd/mm", Stamp(2021, 2, 31), br);
    EXPECT_EQ(out, "31/02");
    EXPECT_THROW(DateTimeToString(out, "ddd", Stamp(2021, 2, 31), br), EConvertError);
}
