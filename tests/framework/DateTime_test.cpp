// Dates and times: calendar encode/decode, dates before 1899, formatting
// and reading with both settings profiles.
#include "framework/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/FormatSettings.h"
#include "platform/Exception.h"

namespace {

// The default format settings are shared by the whole process. SetUp copies them before putting
// the invariant profile in place, and TearDown restores the copy, so these tests do not change
// what later ones see. Calls without a settings argument therefore use the invariant profile, and
// br is passed explicitly where it is wanted.
class DateTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = FormatSettings();
        SetDefaultFormatSettings(TFormatSettings::Invariant());
    }
    void TearDown() override { SetDefaultFormatSettings(saved); }
    TFormatSettings saved;
    const TFormatSettings br = TFormatSettings::Brazil();
};

// Returns the message of the EConvertError that f raises. If f raises nothing, the marker text
// makes the comparison fail readably; an exception of another type passes through and fails the
// test.
template <class F> std::string ConvertErrorOf(F&& f) {
    try {
        f();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return "<no EConvertError>";
}

TEST_F(DateTimeTest, KnownDayNumbers) {
    struct Case {
        int y, m, d;
        double day;
        int dow;
    };
    // Day 0 is 30 December 1899, and weekdays count from Sunday as 1, so that Saturday is 7. The
    // 1900 rows pin the missing leap day: 1 January is 2, and 2 + 31 + 28 gives 61 for 1 March.
    const Case cases[] = {
        {1899, 12, 30, 0, 7},  {1899, 12, 29, -1, 6},      {1900, 1, 1, 2, 2},
        {1900, 3, 1, 61, 5},   {2000, 2, 29, 36585, 3},    {2024, 2, 29, 45351, 5},
        {1, 1, 1, -693593, 2}, {9999, 12, 31, 2958465, 6}, {1600, 2, 29, -109512, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.day);
        int y, m, d;
        DecodeDate(c.day, y, m, d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(DayOfWeek(c.day), c.dow);
    }
}

TEST_F(DateTimeTest, EveryDayRoundTripsAcrossLeapYears) {
    // The range holds the leap years 1896 and 1904 with the ordinary year 1900 between them, and
    // it crosses day 0, so negative day numbers are covered too.
    for (double day = EncodeDate(1896, 1, 1); day <= EncodeDate(1904, 12, 31); ++day) {
        int y, m, d;
        DecodeDate(day, y, m, d);
        ASSERT_EQ(EncodeDate(y, m, d), day);
    }
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
}

TEST_F(DateTimeTest, EncodeRejectsFieldsOutOfRange) {
    // Years run from 1 to 9999, so 0 and 10000 are refused along with impossible months and days.
    const int bad[][3] = {{2023, 2, 29}, {2024, 13, 1}, {2024, 0, 1},
                          {0, 1, 1},     {10000, 1, 1}, {2024, 4, 31}};
    for (auto& b : bad) {
        TDateTime r;
        // Both forms must refuse the same input: one returns false, the other raises.
        EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], r));
        EXPECT_EQ(ConvertErrorOf([&] { EncodeDate(b[0], b[1], b[2]); }), "Invalid argument to date encode");
    }
    EXPECT_EQ(ConvertErrorOf([] { EncodeTime(24, 0, 0, 0); }), "Invalid argument to time encode");
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST_F(DateTimeTest, DatesBefore1899KeepTheTimeAsAPositiveFraction) {
    // 29 December 1899 06:00 is -1.25: the day number minus the time.
    TDateTime v = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
    EXPECT_DOUBLE_EQ(v, -1.25);
    int y, mo, d, h, mi, s, ms;
    // The day is cut towards zero: -1.75 is day -1 with a time of 0.75, which is 18:00. Rounding
    // down instead would give day -2 and 06:00 on 28 December.
    DecodeDateTime(-1.75, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(h, 18);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");
    // Between -1 and 0 the day is 30 December itself.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -0.5), "1899-12-30 12:00");
    // 43200000 milliseconds are twelve hours, from 06:00 to 18:00 on the same day. Below zero,
    // later times lie further from zero; plain addition would give -0.75.
    EXPECT_DOUBLE_EQ(IncMilliSecond(-1.25, 43200000), -1.75);
    EXPECT_DOUBLE_EQ(DateOf(-1.25), -1);
    EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
}

TEST_F(DateTimeTest, ValuesOutsideTheCalendarDecodeAsZeros) {
    for (double v : {1e300, -1e300, std::nan(""), MaxDateTime + 2}) {
        // Starting from -1 shows that every output is written: with the others at zero, one left
        // alone would make the sum negative.
        int y = -1, m = -1, d = -1, h = -1, n = -1, s = -1, ms = -1;
        DecodeDateTime(v, y, m, d, h, n, s, ms);
        EXPECT_EQ(y + m + d + h + n + s + ms, 0) << v;
        // The format asks for a month name although the decoded month is 0, which has none.
        EXPECT_NO_THROW(FormatDateTime("c dddd mmmm", v));
    }
}

TEST_F(DateTimeTest, TimeRoundsToTheMillisecondWithoutAnHour24) {
    int h, m, s, ms;
    DecodeTime(EncodeTime(23, 59, 59, 999), h, m, s, ms);
    // The four fields are packed into one number so that a single comparison covers them. Each
    // factor leaves room for the fields below it, for example seconds and milliseconds stay under
    // 60000, below the 100000 of one minute.
    EXPECT_EQ(h * 10000000 + m * 100000 + s * 1000 + ms, 23 * 10000000 + 59 * 100000 + 59 * 1000 + 999);
    // A hair below midnight belongs to the next day, not to hour 24.
    TDateTime almost = std::nextafter(2.0, 1.0);
    DecodeTime(almost, h, m, s, ms);
    EXPECT_EQ(h, 0);
    int y, mo, d;
    // DecodeDate must round as DecodeTime does. Day 2 is 1 January 1900; cutting the fraction off
    // would pair hour 0 with 31 December, a whole day early.
    DecodeDate(almost, y, mo, d);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(mo, 1);
}

TEST_F(DateTimeTest, IncMonthCutsTheDayToTheMonthEnd) {
    EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), 1), EncodeDate(2024, 2, 29));
    EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 31), -1), EncodeDate(2024, 2, 29));
    // Counting 14 months on from November passes two year ends: 11 + 14 is 25, which is January
    // two years later.
    EXPECT_EQ(IncMonth(EncodeDate(2023, 11, 15), 14), EncodeDate(2025, 1, 15));
    EXPECT_DOUBLE_EQ(IncMonth(EncodeDateTime(2024, 1, 10, 12, 0, 0, 0), 1),
                     EncodeDateTime(2024, 2, 10, 12, 0, 0, 0));
}

TEST_F(DateTimeTest, FormatLetters) {
    // Day, month, minute and second all have one digit and the milliseconds two, so missing or
    // unwanted padding shows in the text.
    TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
    struct Case {
        const char* format;
        const char* text;
    };
    // A 12-hour marker changes how h prints even though it comes later in the format: 14 becomes
    // 2. Its output follows the letter case used in the format. Quoted text is copied, which keeps
    // 'dd' from printing the day.
    const Case cases[] = {
        {"d/m/yy", "5/3/24"},
        {"dd/mm/yyyy", "05/03/2024"},
        {"ddd dddd", "Tue Tuesday"},
        {"mmm mmmm", "Mar March"},
        {"h:n:s", "14:7:9"},
        {"hh:nn:ss.zzz", "14:07:09.045"},
        {"hh:mm", "14:07"}, // m right after h is minutes
        {"h:mm am/pm", "2:07 pm"},
        {"hh AM/PM", "02 PM"},
        {"h a/p", "2 p"},
        {"h ampm", "2 PM"},
        {"'dd' \"mm\" yyyy", "dd mm 2024"},
        {"c", "03/05/2024 14:07:09"},
        {"ddddd", "03/05/2024"},
        {"t", "14:07"},
        {"tt", "14:07:09"},
        {"yyyymmdd", "20240305"},
        {"x-yy", "x-24"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, v), c.text) << c.format;
    // Hour 0 and hour 12 both print as 12 on the 12-hour clock; only the marker tells them apart.
    EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 5, 0, 0)), "12:05 am");
    EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(12, 5, 0, 0)), "12:05 pm");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "03/05/2024"); // midnight: no time
}

TEST_F(DateTimeTest, BrazilianProfile) {
    TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    EXPECT_EQ(DateToStr(v, br), "05/03/2024");
    EXPECT_EQ(TimeToStr(v, br), "14:07:09");
    EXPECT_EQ(DateTimeToStr(v, br), "05/03/2024 14:07:09");
    // The quotes keep the d of 'de' from being taken as a day letter.
    EXPECT_EQ(FormatDateTime("dddd, d 'de' mmmm", v, br), "terça-feira, 5 de março");
    EXPECT_EQ(FormatDateTime("dddddd", v, br), "terça-feira, 5 de março de 2024");
    EXPECT_EQ(FormatDateTime("dd/mm hh:nn:ss:zzz", v, br), "05/03 14:07:09:000");
    TFormatSettings dots = br;
    // The slash in a format stands for the date separator of the settings, so the same format now
    // prints dots.
    dots.DateSeparator = '.';
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", v, dots), "05.03.2024");
}

TEST_F(DateTimeTest, ReadingDatesFollowsTheShortDateOrder) {
    struct Case {
        const char* text;
        const TFormatSettings* s;
        bool ok;
        int y, m, d;
    };
    const TFormatSettings &inv = TFormatSettings::Invariant(), *pinv = &inv;
    const TFormatSettings* pbr = &br;
    TFormatSettings ymd = TFormatSettings::Invariant();
    ymd.ShortDateFormat = "yyyy-mm-dd";
    ymd.DateSeparator = '-';
    // The same text gives 5 March in the invariant profile and 3 May in the Brazilian one.
    // Surrounding blanks are accepted; another separator, trailing characters or a fifth year
    // digit are not.
    const Case cases[] = {
        {"03/05/2024", pinv, true, 2024, 3, 5},
        {"03/05/2024", pbr, true, 2024, 5, 3},
        {" 5/3/2024 ", pbr, true, 2024, 3, 5},
        {"29/02/2024", pbr, true, 2024, 2, 29},
        {"29/02/2023", pbr, false, 0, 0, 0},
        {"2024-03-05", &ymd, true, 2024, 3, 5},
        {"31/12/1899", pbr, true, 1899, 12, 31},
        {"01/01/0001", pbr, true, 1, 1, 1},
        {"03.05.2024", pbr, false, 0, 0, 0},
        {"03/05/2024x", pbr, false, 0, 0, 0},
        {"3/5/20245", pbr, false, 0, 0, 0},
        {"", pbr, false, 0, 0, 0},
        {"//", pbr, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TDateTime v;
        EXPECT_EQ(TryStrToDate(c.text, v, *c.s), c.ok) << c.text;
        // The value is compared only after a success; nothing is expected of it after a refusal.
        if (c.ok) {
            EXPECT_EQ(v, EncodeDate(c.y, c.m, c.d)) << c.text;
        }
    }
    EXPECT_EQ(ConvertErrorOf([&] { StrToDate("31/02/2024", br); }), "'31/02/2024' is not a valid date");
    EXPECT_EQ(StrToDateDef("x", 7), 7);
}

TEST_F(DateTimeTest, TwoDigitYearsFollowTheCenturyWindow) {
    int year, m, d;
    DecodeDate(Date(), year, m, d);
    // The window moves with the current year, so the input is built from today. In 2030 the text
    // would end in 40 and must read as 2040.
    TDateTime v = StrToDate("01/01/" + std::to_string((year + 10) % 100), br);
    DecodeDate(v, year, m, d);
    // The current year is decoded again because year now holds the result of the first reading.
    int now;
    DecodeDate(Date(), now, m, d);
    EXPECT_EQ(year, now + 10);
    // In 2030 this gives 70, which must read as 2070 and not 1970.
    v = StrToDate("01/01/" + std::to_string((now - 60 + 100) % 100), br);
    DecodeDate(v, year, m, d);
    EXPECT_EQ(year, now + 40); // 60 years back lies outside the 50-year window
    // Two numbers: this year.
    DecodeDate(StrToDate("05/03", br), year, m, d);
    EXPECT_EQ(year, now);
    EXPECT_EQ(m, 3);
}

TEST_F(DateTimeTest, ReadingTimesAndDateTimes) {
    struct Case {
        const char* text;
        bool ok;
        int h, n, s, ms;
    };
    // A number alone is no time, but with a marker it is an hour: "10 PM" is 22:00. With a marker
    // 12 am becomes 0 and 12 PM stays 12, while 13 is refused. A colon must be followed by a
    // number.
    const Case cases[] = {
        {"14:07", true, 14, 7, 0, 0},         {"14:07:09", true, 14, 7, 9, 0},
        {"14:07:09.045", true, 14, 7, 9, 45}, {"2:07 PM", true, 14, 7, 0, 0},
        {"12:00 am", true, 0, 0, 0, 0},       {"12:30 PM", true, 12, 30, 0, 0},
        {"10 PM", true, 22, 0, 0, 0},         {"10", false, 0, 0, 0, 0},
        {"24:00", false, 0, 0, 0, 0},         {"13:00 PM", false, 0, 0, 0, 0},
        {"14:60", false, 0, 0, 0, 0},         {"14:07:", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TDateTime v;
        EXPECT_EQ(TryStrToTime(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
        }
    }
    EXPECT_EQ(ConvertErrorOf([] { StrToTime("25:00"); }), "'25:00' is not a valid time");
    EXPECT_DOUBLE_EQ(StrToDateTime("05/03/2024 14:07:09", br), EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
    // Either half may be left out: a date alone means midnight, and a time alone falls on day 0.
    EXPECT_DOUBLE_EQ(StrToDateTime("05/03/2024", br), EncodeDate(2024, 3, 5));
    EXPECT_DOUBLE_EQ(StrToDateTime("14:30", br), EncodeTime(14, 30, 0, 0));
    EXPECT_DOUBLE_EQ(StrToDateTime("29/12/1899 06:00", br), -1.25);
    EXPECT_EQ(ConvertErrorOf([&] { StrToDateTime("05/03/2024 xx", br); }),
              "'05/03/2024 xx' is not a valid date and time");
    // What DateTimeToStr writes, StrToDateTime reads back, in both profiles.
    TDateTime v = EncodeDateTime(1987, 10, 4, 8, 9, 10, 0);
    EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(v, br), br), v);
    EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(v)), v);
}

TEST_F(DateTimeTest, ClockAndZone) {
    TDateTime before = Now();
    EXPECT_GT(before, EncodeDate(2020, 1, 1));
    EXPECT_LE(Date(), before);
    EXPECT_LT(Time(), 1.0);
    int offset = LocalUtcOffsetMinutes();
    EXPECT_GE(offset, -14 * 60);
    EXPECT_LE(offset, 14 * 60);
    // The two sides read the clock at different moments, so a minute's difference is allowed.
    EXPECT_NEAR(LocalTimeToUtc(before), NowUtc(), 1.0 / 24 / 60);
    TDateTime noon = EncodeDateTime(2024, 6, 1, 12, 0, 0, 0);
    // The tolerance is less than a tenth of a millisecond and allows for rounding only.
    EXPECT_NEAR(UtcToLocalTime(LocalTimeToUtc(noon)), noon, 1e-9);
}

} // namespace
