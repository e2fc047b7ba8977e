// Value objects of the provider: calendar arithmetic, text forms and
// parsing of dates, times and timestamps, the time-zone table, intervals
// and numerics.
#include "data/postgresql/PgObjectsUni.h"
#include "data/postgresql/PgTypes.h"

#include "framework/FormatSettings.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

namespace {

// Creates a value object and releases it through Free when the test leaves its scope, also after a
// failed ASSERT. It must not be copied, since both copies would release the same object.
template <class T> struct Owned {
    T* P = new T;
    ~Owned() { P->Free(); }
    T* operator->() const { return P; }
};

// Restores the process-wide settings a test changed.
struct SettingsGuard {
    // Saved when the guard is made, so the guard has to be declared before the test changes the
    // settings.
    TFormatSettings Saved = FormatSettings();
    ~SettingsGuard() { SetDefaultFormatSettings(Saved); }
};

// Turns the outcome of a call into a text, so that one comparison covers the right message, a
// wrong one and no error at all. Exceptions not derived from Exception pass through and fail the
// test.
std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "<no error>";
}

// ---------------------------------------------------------------------------
// Calendar
// ---------------------------------------------------------------------------

TEST(PgTimeStampCalendar, EncodesAndDecodesDaysAroundTheEpochAndBeforeChrist) {
    // Day 0 is 1 January 2000, so 1 March 2000 is 31 + 29 = 60. There is no year 0: 31 December of
    // year -1 is day -730120 and 1 January of year 1 is the next, -730119. The last case is the
    // lowest day the calendar takes.
    struct Case {
        int Year, Month, Day;
        std::int32_t Days;
    } cases[] = {
        {2000, 1, 1, 0},        {1999, 12, 31, -1},      {2000, 3, 1, 60},
        {1899, 12, 30, -36526}, {1, 1, 1, -730119},      {-1, 12, 31, -730120},
        {-44, 3, 15, -746117},  {9999, 12, 31, 2921939}, {-4714, 11, 24, -2451545},
    };
    for (const Case& c : cases) {
        // A start value that no case expects, so an encoder that wrote nothing would be noticed.
        std::int32_t days = 12345;
        TCustomPgTimeStamp::InternalEncodeDate(days, c.Year, c.Month, c.Day);
        EXPECT_EQ(days, c.Days) << c.Year << "-" << c.Month << "-" << c.Day;
        int y, m, d;
        TCustomPgTimeStamp::InternalDecodeDate(c.Days, y, m, d);
        EXPECT_EQ(y, c.Year);
        EXPECT_EQ(m, c.Month);
        EXPECT_EQ(d, c.Day);
    }
}

TEST(PgTimeStampCalendar, EveryDayOfFourHundredYearsRoundTrips) {
    // Days from 1600 to 2400 and a stretch before Christ, each decoded and
    // encoded again, must come back unchanged and be consecutive dates.
    for (std::int32_t days : {-146097 * 3, -760000}) {
        // 400 Gregorian years have 365 * 400 + 97 = 146097 days, after which the leap years
        // repeat. Two such cycles are walked from each start, and the stretch from -760000 passes
        // the change of era at day -730119.
        for (std::int32_t d = days; d < days + 146097 * 2; ++d) {
            int y, m, dd;
            TCustomPgTimeStamp::InternalDecodeDate(d, y, m, dd);
            std::int32_t back;
            TCustomPgTimeStamp::InternalEncodeDate(back, y, m, dd);
            // Stops at the first day that differs; otherwise one mistake could print hundreds of
            // thousands of failures.
            ASSERT_EQ(back, d) << y << "-" << m << "-" << dd;
        }
    }
}

TEST(PgTimeStampCalendar, RefusesDatesOutsideTheCalendar) {
    // The first case is one day before the lowest valid date, 24 November -4714. 1900 divides by
    // 100 but not by 400, so it has no 29 February.
    struct Case {
        int Year, Month, Day;
        const char* Error;
    } cases[] = {
        {-4714, 11, 23, "Value is either too large or too small for PgTimeStamp"},
        {5874898, 1, 1, "Value is either too large or too small for PgTimeStamp"},
        {2020, 13, 1, "Month is out of range"},
        {2020, 0, 1, "Month is out of range"},
        {1900, 2, 29, "Day is out of range"},
        {2021, 4, 31, "Day is out of range"},
    };
    for (const Case& c : cases) {
        std::int32_t days;
        EXPECT_EQ(Message([&] { TCustomPgTimeStamp::InternalEncodeDate(days, c.Year, c.Month, c.Day); }),
                  c.Error);
    }
    std::int32_t days;
    // 2000 divides by 400 and has a 29 February: 31 days of January plus 28 gives 59, the day
    // before the 60 of 1 March.
    TCustomPgTimeStamp::InternalEncodeDate(days, 2000, 2, 29);
    EXPECT_EQ(days, 59);
    int y, m, d;
    // One below the lowest day. Decoding refuses it with an assertion, where encoding raises an
    // error with a message.
    EXPECT_THROW(TCustomPgTimeStamp::InternalDecodeDate(-2451546, y, m, d), EAssertionFailed);

    std::int64_t ticks;
    // Hour 24, minute 60 and second 60 are each one past the end of the clock. A leap second is
    // therefore refused, and so is 24:00 as the end of a day.
    EXPECT_EQ(Message([&] { TCustomPgTimeStamp::InternalEncodeTime(ticks, 24, 0, 0, 0); }),
              "Hour is out of range");
    EXPECT_EQ(Message([&] { TCustomPgTimeStamp::InternalEncodeTime(ticks, 1, 60, 0, 0); }),
              "Minute is out of range");
    EXPECT_EQ(Message([&] { TCustomPgTimeStamp::InternalEncodeTime(ticks, 1, 0, 60, 0); }),
              "Second is out of range");
    EXPECT_EQ(Message([&] { TCustomPgTimeStamp::InternalEncodeTime(ticks, 1, 0, 0, 1000); }),
              "Microsecond is out of range");
}

TEST(PgTimeStampCalendar, AddTimeSpanCarriesAndBorrowsOneDay) {
    std::int32_t days = 5;
    std::int64_t ticks = 86399000000;
    // Ticks are microseconds: 86399 s + 2 s = 86401 s, which is one day and 1 s, so the day goes
    // from 5 to 6 and 1000000 ticks remain.
    AddTimeSpan(days, ticks, 2000000);
    EXPECT_EQ(days, 6);
    EXPECT_EQ(ticks, 1000000);
    days = 5;
    ticks = 0;
    // Taking off exactly one day must leave the ticks at 0 on day 4, not at a full day's ticks on
    // day 3.
    AddTimeSpan(days, ticks, -McSecsPerDay);
    EXPECT_EQ(days, 4);
    EXPECT_EQ(ticks, 0);
    // A zone offset moves across midnight both ways.
    days = 0;
    ticks = 3600 * McSecsPerSec;
    // The offset is in seconds east of UTC, so going to UTC subtracts it: 01:00 on day 0 minus 3
    // hours is 22:00 on day -1. The call after it adds the hours again and returns to the start.
    LocalTimeToUTCTime(days, ticks, 3 * 3600);
    EXPECT_EQ(days, -1);
    EXPECT_EQ(ticks, 22 * 3600 * McSecsPerSec);
    UTCTimeToLocalTime(days, ticks, 3 * 3600);
    EXPECT_EQ(days, 0);
    EXPECT_EQ(ticks, 3600 * McSecsPerSec);
}

TEST(PgTimeStampCalendar, PlatformDateTimesKeepTheirDayAndTimeOnBothSidesOf1899) {
    // The platform's day zero is 30 December 1899, hence 36526.0 for 1 January 2000. Before it the
    // whole part counts days backwards while the fraction still runs forward from midnight: day -1
    // at 06:00 is -1.25, not -0.75.
    struct Case {
        std::int32_t Days;
        std::int64_t Ticks;
        double DateTime;
    } cases[] = {
        {0, 0, 36526.0},
        {0, McSecsPerDay / 4, 36526.25},
        {-36526, 0, 0.0},
        {-36527, McSecsPerDay / 4, -1.25}, // 29 December 1899 06:00
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(TPgTimeStamp::ToDateTime(c.Days, c.Ticks), c.DateTime);
        std::int32_t days;
        std::int64_t ticks;
        TPgTimeStamp::FromDateTime(c.DateTime, days, ticks);
        EXPECT_EQ(days, c.Days);
        EXPECT_EQ(ticks, c.Ticks);
    }
    // A timestamp's infinity is held in its ticks, so the day 0 given here plays no part in the
    // result.
    EXPECT_EQ(TPgTimeStamp::ToDateTime(0, PgTimeStampPosInfinity), MaxDateTime);
    EXPECT_EQ(TPgTimeStamp::ToDateTime(0, PgTimeStampNegInfinity), MinDateTime);
    EXPECT_EQ(TPgTimeStamp::ToDateTime(-800000, 0), MinDateTime); // before year 1
    // A date has no ticks to hold an infinity; its largest day number leads to the same end of the
    // range.
    EXPECT_EQ(TPgDate::ToDateTime(INT32_MAX), MaxDateTime);

    std::int64_t ticks;
    // Near 0.5 a double has steps of about 1.1e-16, far finer than a microsecond's 1.16e-11 of a
    // day, so the extra tick must survive the conversion.
    TPgTime::FromDateTime(0.5 + 1.0 / 86400e6, ticks); // noon and one microsecond
    EXPECT_EQ(ticks, McSecsPerDay / 2 + 1);
}

TEST(PgTimeStampCalendar, SQLTimeStampsClampWhatTheRecordCannotHold) {
    Owned<TPgTimeStamp> ts;
    // The record's years run from 1 to 9999. A year before Christ becomes the first moment of year
    // 1, and the year 10000 the last millisecond of 9999, the same ends the infinities get.
    ts->EncodeDateTime(-10, 5, 1, 1, 2, 3, 4);
    EXPECT_EQ(ts->AsSQLTimeStamp(), (TSQLTimeStamp{1, 1, 1, 0, 0, 0, 0}));
    ts->EncodeDateTime(10000, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(ts->AsSQLTimeStamp(), (TSQLTimeStamp{9999, 12, 31, 23, 59, 59, 999}));
    ts->SetIsPosInfinity(true);
    TSQLTimeStamp stamp;
    TPgTimeStamp::ToSQLTimeStamp(0, PgTimeStampPosInfinity, stamp);
    EXPECT_EQ(stamp, (TSQLTimeStamp{9999, 12, 31, 23, 59, 59, 999}));
    TPgTimeStamp::ToSQLTimeStamp(0, PgTimeStampNegInfinity, stamp);
    EXPECT_EQ(stamp, (TSQLTimeStamp{1, 1, 1, 0, 0, 0, 0}));
    // The object was set to infinity above; assigning an ordinary stamp has to clear that, or the
    // read would give the end of 9999 again.
    ts->SetAsSQLTimeStamp(TSQLTimeStamp{2024, 2, 29, 23, 59, 58, 250});
    EXPECT_EQ(ts->AsSQLTimeStamp(), (TSQLTimeStamp{2024, 2, 29, 23, 59, 58, 250}));

    Owned<TPgTime> t;
    t->EncodeTime(1, 2, 3, 456);
    // A time alone has no date, so year, month and day are 0 in the record instead of a made-up
    // day.
    EXPECT_EQ(t->AsSQLTimeStamp(), (TSQLTimeStamp{0, 0, 0, 1, 2, 3, 456}));
}

TEST(PgTimeStampCalendar, ComparesWithTheInfinitiesAtTheEnds) {
    Owned<TPgTimeStamp> a, b;
    a->SetDays(2000000);
    a->SetTicks(0);
    b->SetIsPosInfinity(true);
    EXPECT_EQ(a->Compare(*b.P), -1);
    EXPECT_EQ(b->Compare(*a.P), 1);
    b->SetIsNegInfinity(true);
    // The day number must not count for an infinite value: with 9999999 days this one is still
    // below the finite stamp.
    b->SetDays(9999999);
    EXPECT_EQ(a->Compare(*b.P), 1);
    Owned<TPgTimeStamp> c;
    c->SetIsNegInfinity(true);
    // Two negative infinities are equal although their day numbers differ.
    EXPECT_EQ(b->Compare(*c.P), 0);
    c->SetDays(2000000);
    // Setting the ticks replaces the infinity, which is kept in them. Both stamps now have day
    // 2000000 and differ by one tick, so the result is -1; a leftover infinity would have given 1.
    c->SetTicks(1);
    EXPECT_EQ(a->Compare(*c.P), -1);
}

// ---------------------------------------------------------------------------
// Text output
// ---------------------------------------------------------------------------

TEST(PgTimeStampText, FormatLanguage) {
    const std::int64_t t1234 = 45296789000; // 12:34:56.789
    const std::int64_t t1305 = (13 * 3600 + 5 * 60) * McSecsPerSec;
    // An m after an hour is minutes and after a day it is the month, as "hh:mm" and "d/m/yy" show.
    // An AM/PM marker anywhere in the format turns the hours to twelve, so 13:05 gives 01:05 and
    // midnight 12:00. Quoted text is copied as it stands.
    struct Case {
        std::int32_t Days;
        std::int64_t Ticks;
        // An empty format stands for the default date and time. Two things appear without being
        // asked for: " BC" after a year before Christ, and the word infinity in place of the whole
        // format.
        const char* Format;
        const char* Text;
    } cases[] = {
        {0, 0, "YYYY-MM-DD", "2000-01-01"},
        {-746117, 0, "YYYY-MM-DD", "0044-03-15 BC"},
        {0, t1234, "HH:NN:SS.ZZZ", "12:34:56.789"},
        {0, t1234, "HH:NN:SS.ZZZZZZ", "12:34:56.789000"},
        {0, t1234 + 123, "HH:NN:SS.ZZZZZZ", "12:34:56.789123"}, // every microsecond is shown
        {0, t1305, "hh:mm AM/PM", "01:05 PM"},
        {0, t1305, "h:mm a/p", "1:05 p"},
        {0, 0, "h:mm ampm", "12:00 AM"},
        {0, t1305, "hh:mm", "13:05"},
        {0, 0, "ddd dddd", "Sat Saturday"},
        {1, 0, "aaa", "Sun"},
        {0, 0, "d/m/yy 'at' \"h\"", "1/1/00 at h"},
        {31, 0, "mmm mmmm", "Feb February"},
        {0, 0, "", "01/01/2000 00:00:00"},
        {0, PgTimeStampPosInfinity, "YYYY", "infinity"},
        {0, PgTimeStampNegInfinity, "YYYY", "-infinity"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TCustomPgTimeStamp::ConvertToString(c.Days, c.Ticks, false, 0, c.Format), c.Text)
            << c.Format;
}

TEST(PgTimeStampText, ZoneSuffixShowsMinutesAndSecondsOnlyWhenNeeded) {
    // The leading 00 of each text is the minutes asked for with "NN"; the zone is added behind it.
    // 19815 is 5 * 3600 + 30 * 60 + 15. For 18015 the minutes are 0 but have to be written,
    // because seconds follow them.
    struct Case {
        std::int32_t Offset;
        const char* Text;
    } cases[] = {
        {0, "00+00"}, {10800, "00+03"}, {-12600, "00-03:30"}, {19815, "00+05:30:15"}, {18015, "00+05:00:15"}};
    for (const Case& c : cases)
        EXPECT_EQ(TCustomPgTimeStamp::ConvertToString(0, 0, true, c.Offset, "NN"), c.Text);
}

TEST(PgTimeStampText, NestedFormatsStopAtTheSecondLevel) {
    SettingsGuard guard;
    TFormatSettings fs = FormatSettings();
    // "C" is the short date, a blank and the long time. The short date gives "2000 " and drops its
    // own dddddd, then come the blank and "00" for the hour, hence the two blanks in the expected
    // text.
    fs.ShortDateFormat = "yyyy dddddd";
    fs.LongDateFormat = "yyyy";
    fs.LongTimeFormat = "hh";
    SetDefaultFormatSettings(fs);
    // "C" expands the short date format, whose dddddd would be a third level.
    EXPECT_EQ(TCustomPgTimeStamp::ConvertToString(0, 0, false, 0, "C"), "2000  00");
    // Asked for directly, dddddd is expanded once into the long date format and so stays within
    // the allowed depth.
    EXPECT_EQ(TCustomPgTimeStamp::ConvertToString(0, 0, false, 0, "dddddd"), "2000");
}

TEST(PgTimeStampText, InfiniteDatesOfTheServerReadAndPrint) {
    for (const char* text : {"infinity", " Infinity ", "-infinity"}) {
        Owned<TPgDate> d;
        // Blanks around the word and its case are ignored on reading; it is written back in lower
        // case without blanks.
        d->SetAsString(text);
        EXPECT_EQ(d->Days(), text[0] == '-' ? PgDateNegInfinity : PgDateInfinity);
        EXPECT_EQ(d->AsString(), text[0] == '-' ? "-infinity" : "infinity");
    }
}

TEST(PgTimeStampText, ObjectsWriteTheirLocaleText) {
    Owned<TPgDate> d;
    // A fresh object is null and has an empty text; setting the days makes it a value.
    EXPECT_EQ(d->AsString(), "");
    d->SetDays(-1);
    EXPECT_EQ(d->AsString(), "12/31/1999");
    Owned<TPgTime> t;
    t->SetTicks(45296789000);
    // The .789 of the ticks is not in the text, because the locale's time format ends at the
    // seconds. The value itself keeps it.
    EXPECT_EQ(t->AsString(), "12:34:56");
    Owned<TPgTimeStamp> ts;
    ts->SetDays(0);
    ts->SetTicks(45296789000);
    EXPECT_EQ(ts->AsString(), "01/01/2000 12:34:56");
}

// ---------------------------------------------------------------------------
// Text input
// ---------------------------------------------------------------------------

struct ParsedStamp {
    std::int32_t Days;
    std::int64_t Ticks;
    // Seconds east of UTC. A time without a zone gives PgNoTimeZoneOffset, which is different from
    // the 0 of UTC; a date without a time gives 0.
    std::int32_t Offset;
};

// With dsUnknown the text is read as the locale writes it, and the flag passed on says so; any
// other style reads a text of the server, with its fields in the given order.
ParsedStamp Parse(const std::string& text, bool date, bool time, TDateStyle style, TDateOrder order = doYMD) {
    ParsedStamp r{};
    TCustomPgTimeStamp::FromString(text, r.Days, r.Ticks, r.Offset, date, time, style != dsUnknown, style,
                                   order);
    return r;
}

// The expected days of the parsing tests come from the encoder that the calendar tests check
// against fixed numbers, so a mistake there shows up here too.
std::int32_t DaysOf(int y, int m, int d) {
    std::int32_t days;
    TCustomPgTimeStamp::InternalEncodeDate(days, y, m, d);
    return days;
}

// The hour is widened before the first product, so the sum is made in 64 bits: 23:59:59 is
// 86399000000 microseconds, more than 32 bits hold.
std::int64_t TicksOf(int h, int m, int s, std::int64_t micro = 0) {
    return ((std::int64_t(h) * 60 + m) * 60 + s) * McSecsPerSec + micro;
}

TEST(PgTimeStampParse, ReadsTheServersDateStyles) {
    // The ticks stay in the time that was written and the zone is just reported: 10:00 with +05:30
    // gives ten o'clock and 19800. An offset may have seconds, so +00:53:28 is 53 * 60 + 28 =
    // 3208.
    struct Case {
        const char* Text;
        TDateStyle Style;
        // The order decides texts that look alike: 05/01/2020 month first and 01/05/2020 day first
        // are both the first of May. A two-digit year up to 69 is taken as 20xx and from 70 as
        // 19xx.
        TDateOrder Order;
        std::int32_t Days;
        std::int64_t Ticks;
        std::int32_t Offset;
    } cases[] = {
        {"2020-05-01 10:00:00+05:30", dsISO, doYMD, DaysOf(2020, 5, 1), TicksOf(10, 0, 0), 19800},
        {"2020-05-01 10:00:00-03", dsISO, doYMD, DaysOf(2020, 5, 1), TicksOf(10, 0, 0), -10800},
        {"2020-05-01 10:00:00", dsISO, doYMD, DaysOf(2020, 5, 1), TicksOf(10, 0, 0), PgNoTimeZoneOffset},
        {"2020-05-01", dsISO, doYMD, DaysOf(2020, 5, 1), 0, 0},
        {"1999-12-31 23:59:59.123456", dsISO, doYMD, -1, TicksOf(23, 59, 59, 123456), PgNoTimeZoneOffset},
        {"0044-03-15 10:20:30.5+00:53:28 BC", dsISO, doYMD, DaysOf(-44, 3, 15), TicksOf(10, 20, 30, 500000),
         3208},
        {"05/01/2020 10:00:00 UTC", dsSQL, doMDY, DaysOf(2020, 5, 1), TicksOf(10, 0, 0), 0},
        {"01/05/2020 10:00:00 Europe/Berlin", dsSQL, doDMY, DaysOf(2020, 5, 1), TicksOf(10, 0, 0), 7200},
        {"01.05.2020 10:00", dsGerman, doDMY, DaysOf(2020, 5, 1), TicksOf(10, 0, 0), PgNoTimeZoneOffset},
        {"01/02/69", dsSQL, doMDY, DaysOf(2069, 1, 2), 0, 0},
        {"01/02/70", dsSQL, doMDY, DaysOf(1970, 1, 2), 0, 0},
        {"15-MAR-2021", dsRedwood, doDMY, DaysOf(2021, 3, 15), 0, 0},
    };
    for (const Case& c : cases) {
        const ParsedStamp r = Parse(c.Text, true, true, c.Style, c.Order);
        EXPECT_EQ(r.Days, c.Days) << c.Text;
        EXPECT_EQ(r.Ticks, c.Ticks) << c.Text;
        EXPECT_EQ(r.Offset, c.Offset) << c.Text;
    }
    int pos, y, m, d, h, n, s, ms;
    std::int32_t offset;
    bool dateFound, timeFound;
    // The parser itself is called here to see its separate parts. The fraction .123456 comes back
    // as 123 milliseconds, and the position counts from 1: the text has 15 characters, so 16 means
    // that all of it was read.
    TCustomPgTimeStamp::InternalParseDateTime("10:20:30.123456", dsISO, doYMD, pos, y, m, d, h, n, s, ms,
                                              offset, dateFound, timeFound);
    EXPECT_FALSE(dateFound);
    EXPECT_TRUE(timeFound);
    EXPECT_EQ(ms, 123);
    EXPECT_EQ(pos, 16);
}

TEST(PgTimeStampParse, ReadsLocaleTextsWithAmPm) {
    // Twelve is the special hour: 12:30 AM is 00:30 and 12:30 PM stays 12:30, while 1:00 pm adds
    // twelve. The marker may also stand before the time, and a lone number is the hour.
    struct Case {
        const char* Text;
        std::int64_t Ticks;
    } cases[] = {
        {"12:30 AM", TicksOf(0, 30, 0)},
        {"12:30 PM", TicksOf(12, 30, 0)},
        {"1:00 pm", TicksOf(13, 0, 0)},
        {"PM 1:00", TicksOf(13, 0, 0)},
        {"10:20", TicksOf(10, 20, 0)},
        {"7", TicksOf(7, 0, 0)},
        {"10:20:30.5", TicksOf(10, 20, 30, 500000)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.Text, false, true, dsUnknown).Ticks, c.Ticks) << c.Text;
    // An hour above twelve contradicts the marker and is refused; twelve hours are not added to
    // it.
    EXPECT_EQ(Message([] { Parse("13:00 PM", false, true, dsUnknown); }), "Invalid TIME string");
    // "AM" at the start of a zone name is no AM.
    EXPECT_EQ(Parse("10:00 America/Sao_Paulo", false, true, dsUnknown).Offset, -10800);
}

TEST(PgTimeStampParse, LocaleDatesUseTheShortDateOrderExceptForIsoYears) {
    // Four digits in front are recognised as a year, so this reads the same under any locale
    // order.
    EXPECT_EQ(Parse("2020-01-02", true, false, dsUnknown).Days, DaysOf(2020, 1, 2));
    EXPECT_EQ(Parse("01/02/2020", true, false, dsUnknown).Days, DaysOf(2020, 1, 2)); // MM/dd/yyyy
    SettingsGuard guard;
    SetDefaultFormatSettings(TFormatSettings::Brazil());
    // The same text as above now gives 1 February, since the Brazilian settings put the day first.
    EXPECT_EQ(Parse("01/02/2020", true, false, dsUnknown).Days, DaysOf(2020, 2, 1));
    // The locale's decimal separator applies to the seconds too: ",25" is 250000 microseconds.
    EXPECT_EQ(Parse("01/02/2020 10:20:30,25", true, true, dsUnknown).Ticks, TicksOf(10, 20, 30, 250000));
}

TEST(PgTimeStampParse, InfinityAndRefusals) {
    for (const char* text : {"infinity", " +Infinity ", "-INFINITY"}) {
        const ParsedStamp r = Parse(text, true, true, dsISO);
        // The sign may follow a blank, so the first two characters are looked at; " +Infinity "
        // has a plus there and counts as positive.
        EXPECT_EQ(r.Ticks,
                  text[1] == '-' || text[0] == '-' ? PgTimeStampNegInfinity : PgTimeStampPosInfinity);
        EXPECT_EQ(r.Days, 0);
    }
    // A text of the wrong shape is reported by the kind that was asked for, DATE, TIME or
    // TIMESTAMP. A text of the right shape with an impossible number names the field instead, as
    // 2020-02-30 does. A year too long for an integer counts as the wrong shape.
    struct Case {
        const char* Text;
        // The word infinity is taken just when both a date and a time are asked for. TPgDate reads
        // it nevertheless through its own SetAsString, as a test above shows.
        bool Date, Time;
        TDateStyle Style;
        const char* Error;
    } cases[] = {
        {"", true, true, dsUnknown, "Invalid TIMESTAMP string"},
        {"", true, false, dsUnknown, "Invalid DATE string"},
        {"", false, true, dsUnknown, "Invalid TIME string"},
        {"", true, true, dsISO, "Invalid TIMESTAMP string"},
        {"infinity", true, false, dsISO, "Invalid DATE string"},
        {"infinity", false, true, dsISO, "Invalid TIME string"},
        {"infinity x", true, true, dsISO, "Invalid TIMESTAMP string"},
        {"2020-05-01 10:00:00 Europe/Nowhere", true, true, dsISO, "Invalid TIMESTAMP string"},
        {"2020-13-01", true, false, dsISO, "Month is out of range"},
        {"2020-02-30", true, false, dsISO, "Day is out of range"},
        {"2020-05-01 25:00", true, true, dsISO, "Hour is out of range"},
        {"15-XYZ-2021", true, false, dsRedwood, "Month is out of range"},
        {"99999999999-01-01", true, false, dsISO, "Invalid DATE string"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            Message([&] { Parse(c.Text, c.Date, c.Time, c.Style, c.Style == dsRedwood ? doDMY : doYMD); }),
            c.Error)
            << c.Text;
}

TEST(PgTimeStampParse, TimestampFrontEndShiftsAGivenOffsetIntoLocalTime) {
    std::int32_t days, offset;
    std::int64_t ticks;
    TPgTimeStamp::FromString("2020-05-01 10:00:00+05:30", days, ticks, offset, dsISO, doYMD);
    EXPECT_EQ(offset, 19800);
    std::int32_t expectedDays = DaysOf(2020, 5, 1);
    std::int64_t expectedTicks = TicksOf(10, 0, 0);
    // Negating the offset takes it off: 10:00 at +05:30 becomes 04:30 UTC. The call after it adds
    // the offset of the machine's own zone, so the expected value fits whatever zone the test runs
    // in.
    UTCTimeToLocalTime(expectedDays, expectedTicks, -19800); // to UTC
    UTCTimeToLocalTime(expectedDays, expectedTicks);         // to local
    EXPECT_EQ(days, expectedDays);
    EXPECT_EQ(ticks, expectedTicks);

    // Without a date style the text is local time already.
    TPgTimeStamp::FromString("2020-05-01", days, ticks, offset, dsUnknown, doYMD);
    EXPECT_EQ(days, DaysOf(2020, 5, 1));
    EXPECT_EQ(ticks, 0);

    Owned<TPgTimeStamp> ts;
    EXPECT_THROW(ts->SetAsString("nonsense"), EConvertError);
    EXPECT_FALSE(ts->IsNull()); // a refused text still made the value not null
    // The refusal has not made the object unusable: a good text is taken afterwards, with all six
    // decimals.
    ts->SetAsString("2021-06-30 23:59:59.999999");
    EXPECT_EQ(ts->Days(), DaysOf(2021, 6, 30));
    EXPECT_EQ(ts->Ticks(), TicksOf(23, 59, 59, 999999));
}

// ---------------------------------------------------------------------------
// Time-zone table
// ---------------------------------------------------------------------------

TEST(PgTimeZoneTable, FindsNamesCaseInsensitively) {
    // The table holds one fixed offset for a name, whatever the date: Berlin has its summer value,
    // 7200. The Etc names have their sign the other way round, so GMT-14 lies 14 hours east of UTC
    // and gives +50400.
    struct Case {
        const char* Name;
        std::int32_t Offset;
    } cases[] = {
        {"UTC", 0},
        {"utc", 0},
        {"Zulu", 0},
        {"America/Sao_Paulo", -10800},
        {"Brazil/East", -10800},
        {"Asia/Kolkata", 19800},
        {"Asia/Kathmandu", 20700},
        {"Australia/Lord_Howe", 37800},
        {"Pacific/Kiritimati", 50400},
        {"Etc/GMT-14", 50400},
        {"Etc/GMT+12", -43200},
        {"America/St_Johns", -5400},
        {"KMT", 7324},
        {"-03", -10800},
        {"+0530", 19800},
        {"EUROPE/BERLIN", 7200},
    };
    const TPgTimeZones& zones = PgTimeZones();
    // An exact count, so a row lost from the table or added to it has to be matched here on
    // purpose.
    ASSERT_EQ(zones.Count(), 676);
    for (const Case& c : cases) {
        const int index = zones.IndexOf(c.Name);
        // Ends the test for a name not found, because the row of index -1 must not be read on the
        // next line.
        ASSERT_GE(index, 0) << c.Name;
        EXPECT_EQ(zones.Rows(index).Offset, c.Offset) << c.Name;
    }
    EXPECT_EQ(zones.IndexOf("Europe/Nowhere"), -1);
    EXPECT_EQ(zones.IndexOf(""), -1);
    EXPECT_GE(zones.IndexOf("CET"), 0); // one of its two rows
}

TEST(PgTimeZoneTable, ATextStartingWithASignIsAnOffsetNotAName) {
    // "-03" is a table name too, but after a time it is read as an offset.
    const ParsedStamp r = Parse("10:00:00 -03", false, true, dsISO);
    EXPECT_EQ(r.Offset, -10800);
    // Without a sign the text is looked up as a name: 5 hours 45 minutes are 5 * 3600 + 45 * 60 =
    // 20700.
    EXPECT_EQ(Parse("10:00:00 Asia/Kathmandu", false, true, dsISO).Offset, 20700);
}

// ---------------------------------------------------------------------------
// Intervals
// ---------------------------------------------------------------------------

TEST(PgIntervalText, WritesTheServersPostgresStyle) {
    // Months, days and seconds are separate and do not carry into each other: 100000 s is written
    // 27:46:40 and not as a day and some hours. Within the months twelve make a year, so 14 is 1
    // years 2 mons.
    struct Case {
        std::int32_t Months, Days;
        double Seconds;
        // After a negative part a positive one gets a plus, since its sign would otherwise be
        // unclear. Without a time the blank behind the last unit stays. 59.9999996 s rounds to 60
        // at six decimals and has to carry into the minutes, not print as 60 seconds.
        const char* Text;
    } cases[] = {
        {14, 3, 14706.5, "1 years 2 mons 3 days 04:05:06.5"},
        {0, 0, 90, "00:01:30"},
        {0, 1, 0, "1 days "},
        {0, 0, 0, ""},
        {-14, 3, 0, "-1 years -2 mons +3 days "},
        {0, -1, 3600, "-1 days +01:00:00"},
        {0, 0, -3600.25, "-01:00:00.25"},
        {0, 0, 100000, "27:46:40"},
        {-1, 0, 1, "-1 mons +00:00:01"},
        {0, 0, 0.000001, "00:00:00.000001"},
        {0, 0, 59.9999996, "00:01:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPgInterval::ConvertToString(c.Months, c.Days, c.Seconds), c.Text);
}

TEST(PgIntervalText, ReadsUnitsColonFormsAndFractions) {
    // Each part has its own sign, so -3 days does not make the time behind it negative; it needs
    // its own minus. A number without a unit is seconds, and 2 weeks become 14 days. The case of a
    // unit can matter: "5 min" is 300 seconds, "5 MIN" five months.
    struct Case {
        const char* Text;
        std::int32_t Months, Days;
        double Seconds;
    } cases[] = {
        {"1 years 2 mons 3 days 04:05:06.5", 14, 3, 14706.5},
        {"1 year 2 mons -3 days -04:05:06", 14, -3, -14706},
        {"-04:05:06", 0, 0, -14706},
        {"1 day 01:30", 0, 1, 5400},
        {"2 weeks", 0, 14, 0},
        {"5 min", 0, 0, 300},
        {"5 MIN", 5, 0, 0},
        {"3 millisecond", 0, 0, 0.003},
        {"7 microseconds", 0, 0, 0.000007},
        {"10", 0, 0, 10},
        {"-10", 0, 0, -10},
        {"3 hours ago", 0, 0, 10800},
        {"00:00:00.000001", 0, 0, 0.000001},
        {"-1 days +01:00:00", 0, -1, 3600},
    };
    for (const Case& c : cases) {
        std::int32_t months, days;
        double seconds;
        TPgInterval::FromString(c.Text, months, days, seconds);
        EXPECT_EQ(months, c.Months) << c.Text;
        EXPECT_EQ(days, c.Days) << c.Text;
        // Seconds are put together from fractions in a double, so they are compared with a
        // tolerance well below a microsecond.
        EXPECT_NEAR(seconds, c.Seconds, 1e-9) << c.Text;
    }
    // A dash between two numbers, a fourth field after colons and a sign inside a colon form are
    // all refused; a sign belongs in front of the whole time.
    for (const char* bad : {"1-2 days", "1:2:3:4", "01:-02", "1:-2:3"}) {
        std::int32_t months, days;
        double seconds;
        EXPECT_EQ(Message([&] { TPgInterval::FromString(bad, months, days, seconds); }),
                  "Invalid interval string")
            << bad;
    }
    std::int32_t months, days;
    double seconds;
    // The number is well formed but does not fit the 32 bits of the days, so it must raise an
    // error and not wrap around.
    EXPECT_THROW(TPgInterval::FromString("99999999999 days", months, days, seconds), EConvertError);
}

TEST(PgIntervalObject, SettersCompareAndDecode) {
    Owned<TPgInterval> zero;
    // Zero is a value: with its parts set to 0 the interval is not null, although its text is
    // empty. IsNull is therefore the way to ask, not the text.
    zero->SetMonthsFull(0);
    zero->SetDays(0);
    zero->SetSecondsFull(0);
    EXPECT_FALSE(zero->IsNull());
    EXPECT_EQ(zero->AsString(), "");

    Owned<TPgInterval> month, days30;
    month->SetMonthsFull(1);
    days30->SetDays(30);
    // A month compares as longer than 30 days. Were it counted as 30 days, both comparisons would
    // give 0.
    EXPECT_EQ(month->Compare(*days30.P), 1);
    EXPECT_EQ(days30->Compare(*month.P), -1);

    Owned<TPgInterval> i;
    i->SetMonthsFull(14);
    i->SetSecondsFull(3723.25);
    int y, m, d, h, n, s, us;
    // 14 months split into 1 year and 2 months, and 3723.25 s into 1 hour, 2 minutes, 3 seconds
    // and 250000 microseconds. The days were not set and read as 0.
    i->DecodeInterval(y, m, d, h, n, s, us);
    EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, us}), (std::vector<int>{1, 2, 0, 1, 2, 3, 250000}));

    Owned<TPgInterval> copy;
    copy->Assign(*i.P);
    EXPECT_EQ(copy->Compare(*i.P), 0);
    EXPECT_FALSE(copy->IsNull());
}

// ---------------------------------------------------------------------------
// Numerics
// ---------------------------------------------------------------------------

TEST(PgNumericText, ReadsIntoWordsAndPrintsBack) {
    struct Case {
        const char* Text;
        // A word holds four decimal digits, grouped outwards from the decimal point, so a fraction
        // is filled up on its right: .5 is 5000. Zero words at the end are dropped, which leaves
        // {1} for 10000.
        TDigitArray Words;
        // The power of 10000 that belongs to the first word. {10} with weight 1 is 10 * 10000 =
        // 100000, and {15} with weight -1 is 15 / 10000 = 0.0015. The 30 digits of the long number
        // need eight words before the point, hence weight 7.
        int Weight;
        const char* Printed;
    } cases[] = {
        {"10", {10}, 0, "10"},
        {"10000", {1}, 1, "10000"},
        {"-0.5", {0, 5000}, 0, "-0.5"},
        {"1.5e-3", {15}, -1, "0.0015"},
        {"1e5", {10}, 1, "100000"},
        {"  +12.50  ", {12, 5000}, 0, "12.5"},
        {".25", {2500}, -1, "0.25"},
        {"000123.4500", {123, 4500}, 0, "123.45"},
        {"0.00000001", {0, 0, 1}, 0, "0.00000001"}, // the word of weight 0 stays,
        {"123456789012345678901234567890.123456789",
         {12, 3456, 7890, 1234, 5678, 9012, 3456, 7890, 1234, 5678, 9000},
         7,
         "123456789012345678901234567890.123456789"},
        {"-0", {}, 0, "0"},
    };
    for (const Case& c : cases) {
        Owned<TPgNumeric> n;
        n->SetAsString(c.Text);
        EXPECT_EQ(n->Digits(), c.Words) << c.Text;
        EXPECT_EQ(n->Weight(), c.Weight) << c.Text;
        EXPECT_EQ(n->AsString(), c.Printed) << c.Text;
        EXPECT_FALSE(n->IsNull());
    }
    // An empty text, a lone point, an exponent without digits and a blank between digits are
    // refused. So is "nan" in lower case, while "NaN" is read in the next test.
    for (const char* bad : {"12.5.1", "abc", "", "1e", "1 2", "nan", "--1", "."}) {
        Owned<TPgNumeric> n;
        EXPECT_EQ(Message([&] { n->SetAsString(bad); }),
                  std::string("Invalid NUMERIC string: '") + bad + "'");
        // The refused text has not touched the fresh object, which is still null.
        EXPECT_TRUE(n->IsNull());
    }
    Owned<TPgNumeric> n;
    EXPECT_THROW(n->SetAsString("1e+"), EConvertError);
    // One digit more than the thousand that are taken below, so the two calls mark both sides of
    // the limit.
    EXPECT_EQ(Message([&] { n->SetAsString(std::string(1001, '7')); }), "Invalid numeric value");
    n->SetAsString(std::string(1000, '7')); // a thousand digits still fit
    EXPECT_EQ(n->AsString(), std::string(1000, '7'));
}

TEST(PgNumericText, SpecialValuesAndLocaleSeparator) {
    for (const char* name : {"NaN", "Infinity", "-Infinity"}) {
        Owned<TPgNumeric> n;
        n->SetAsString(name);
        EXPECT_EQ(n->AsString(), name);
        // A special value reads as plain 0 through the float and the packed decimal, so a caller
        // who must tell it from zero has to look at the text or ask for it.
        EXPECT_EQ(n->AsFloat(), 0.0);
        EXPECT_TRUE(IsBcdZero(n->AsBCD()));
    }
    Owned<TPgNumeric> empty;
    EXPECT_EQ(empty->AsString(), "");
    SettingsGuard guard;
    SetDefaultFormatSettings(TFormatSettings::Brazil());
    Owned<TPgNumeric> n;
    // Reading and writing both use the locale's separator, so a text written under one setting
    // need not be readable under another.
    n->SetAsString("1234,5");
    EXPECT_EQ(n->AsString(), "1234,5");
    EXPECT_EQ(n->AsFloat(), 1234.5);
}

TEST(PgNumericConversions, DoublesIntegersAndPackedDecimals) {
    struct FloatCase {
        double Value;
        TDigitArray Words;
        // The scale counts the decimals, not the words: 0.25 needs the word 2500 but has scale 2.
        // 1e36 is 10000 to the ninth power, so a single word with weight 9 is enough.
        int Weight, Scale;
    } floats[] = {
        {100, {100}, 0, 0},      {0.25, {0, 2500}, 0, 2}, {1e6, {100}, 1, 0},
        {-1.5, {1, 5000}, 0, 1}, {1e36, {1}, 9, 0},
    };
    for (const FloatCase& c : floats) {
        Owned<TPgNumeric> n;
        n->SetAsFloat(c.Value);
        EXPECT_EQ(n->Digits(), c.Words) << c.Value;
        EXPECT_EQ(n->Weight(), c.Weight) << c.Value;
        EXPECT_EQ(n->Scale(), c.Scale) << c.Value;
        // Compared exactly, without a tolerance: a double must come back as the same double.
        EXPECT_EQ(n->AsFloat(), c.Value);
    }
    Owned<TPgNumeric> n;
    n->SetAsFloat(std::nan(""));
    EXPECT_TRUE(n->IsNaN());

    n->SetAsString("0.5");
    EXPECT_EQ(n->AsFloat(), 0.5);
    // A number with a fraction is refused as an integer instead of being rounded.
    EXPECT_EQ(Message([&] { n->AsLargeint(); }), "Cannot convert type");

    // The lowest value has no positive counterpart in 64 bits, so code that turns the sign first
    // would overflow on it. Zero and a power of ten try the numbers with few or no words left.
    for (std::int64_t v : {std::int64_t(0), std::int64_t(3000000000), std::int64_t(-9223372036854775807),
                           INT64_MIN, INT64_MAX, std::int64_t(1000000000000000000)}) {
        n->SetAsLargeint(v);
        EXPECT_EQ(n->AsLargeint(), v);
        EXPECT_EQ(n->AsString(), std::to_string(v));
    }
    // Beyond 64 bits the value is refused, never cut.
    n->SetAsString("9223372036854775808");
    // One above the largest 64-bit value. The same digits with a minus are the smallest one and
    // must be taken, so the limit depends on the sign.
    EXPECT_THROW(n->AsLargeint(), EConvertError);
    n->SetAsString("-9223372036854775808");
    EXPECT_EQ(n->AsLargeint(), INT64_MIN);
    n->SetAsString("100000000000000000000");
    EXPECT_THROW(n->AsLargeint(), EConvertError);
    n->SetAsInteger(-7);
    EXPECT_EQ(n->AsString(), "-7");
    // Nor is a 32-bit read cut to its low bits.
    n->SetAsString("3000000000");
    // This fits 64 bits but not 32; its low 32 bits would read as -1294967296.
    EXPECT_THROW(n->AsInteger(), EConvertError);
    n->SetAsString("-2147483648");
    EXPECT_EQ(n->AsInteger(), INT32_MIN);

    // 24 digits are more than a double can keep, so the way through the packed decimal has to work
    // on digits.
    const TBcd bcd = StrToBcd("-12345678901234567890.0012");
    n->SetAsBCD(bcd);
    EXPECT_EQ(n->AsString(), "-12345678901234567890.0012");
    EXPECT_EQ(n->Scale(), 4);
    EXPECT_EQ(BcdCompare(n->AsBCD(), bcd), 0);
}

TEST(PgNumericConversions, ShortWayToADoubleAgreesWithTheDecimalText) {
    SettingsGuard guard;
    TFormatSettings fs = FormatSettings();
    fs.DecimalSeparator = '.';
    SetDefaultFormatSettings(fs);
    // The reference for the short way: from_chars gives the double nearest to the decimal text. It
    // reads a point whatever the locale, which is why the separator is set to one above.
    auto viaText = [](const TPgNumeric& n) {
        const std::string s = n.AsString();
        double v = 0;
        std::from_chars(s.data(), s.data() + s.size(), v);
        return v;
    };
    // Values at the edges of the short way: 2^53, 16 and 17 digits, powers
    // of ten beyond 22, fractions that no double holds exactly.
    const char* tricky[] = {"0.1",
                            "0.3",
                            "2.675",
                            "-0.5",
                            "123456.78",
                            "9007199254740992",
                            "9007199254740993",
                            "12345678901234567",
                            "99999999.99999999",
                            "0.000000000000000000001",
                            "0.0000000000000000000000001",
                            "10000000000000000000000",
                            "100000000000000000000000",
                            "-1234.5678",
                            "0.0001",
                            "1.7976931348623157e308"};
    // 9007199254740993 is 2^53 + 1 and lies halfway between two doubles, so both ways must round
    // it to the same one. The comparison is exact, as a difference in the last bit is what is
    // looked for.
    for (const char* t : tricky) {
        Owned<TPgNumeric> n;
        n->SetAsString(t);
        EXPECT_EQ(n->AsFloat(), viaText(*n.P)) << t;
    }
    // A fixed seed, so that a failing number comes up again on the next run with the same library.
    std::srand(7);
    for (int i = 0; i < 20000; ++i) {
        std::string text = std::rand() % 2 ? "-" : "";
        // The point may fall before the first digit, as in ".25"; when it equals the number of
        // digits the text gets none. Up to 18 digits take the numbers to both sides of 2^53.
        const int digits = 1 + std::rand() % 18, point = std::rand() % (digits + 1);
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += char('0' + std::rand() % 10);
        }
        Owned<TPgNumeric> n;
        n->SetAsString(text);
        ASSERT_EQ(n->AsFloat(), viaText(*n.P)) << text;
    }
    // Words as the server may send them, with zero words at either end.
    struct Wire {
        // The words are taken as they are, without the trimming a text gets. In {0, 0, 5000} with
        // weight 1 the third word has weight -1, so the value is 0.5; {12, 0, 0} with weight 2 is
        // 12 * 10000^2 = 12e8.
        TDigitArray Words;
        int Weight;
        // Compared just when the short way takes the words. The five-word entry is expected to be
        // refused, so its 0 is a filler and not its value.
        double Value;
    } wires[] = {{{0, 0, 5000}, 1, 0.5}, {{12, 0, 0}, 2, 12e8}, {{0, 0}, 0, 0.0}, {{1, 2, 3, 4, 5}, 0, 0}};
    for (const Wire& w : wires) {
        TPgNumeric* n = new TPgNumeric(w.Weight, 0, NUMERIC_POS, w.Words);
        double v = -1;
        const bool shortWay =
            TPgNumeric::TryWordsToFloat(w.Words.data(), int(w.Words.size()), w.Weight, NUMERIC_POS, v);
        if (shortWay) {
            EXPECT_EQ(v, w.Value);
        } else {
            EXPECT_EQ(w.Words.size(), 5u); // twenty digits: only the text way
        }
        // Checked whether or not the short way was taken, so AsFloat has to find the other way by
        // itself.
        EXPECT_EQ(n->AsFloat(), viaText(*n));
        n->Free();
    }
}

TEST(PgNumericConversions, ComparesByValue) {
    // The objects are created bare, so the loop below has to free both after each comparison.
    auto num = [](const char* text) {
        auto* n = new TPgNumeric(std::string(text));
        return n;
    };
    struct Case {
        const char *A, *B;
        // A comparison with NaN gives 49152 on whichever side it stands, so a caller may not
        // expect -1, 0 and 1 alone. Otherwise the value counts, not the writing: 123.4500 equals
        // 123.45, and 10000 is above 9999.9999 although it has fewer words.
        int Result;
    } cases[] = {
        {"1", "1.5", -1},    {"-2", "-1", -1},          {"Infinity", "Infinity", 0}, {"NaN", "1", 49152},
        {"1", "NaN", 49152}, {"-Infinity", "-5", -1},   {"10000", "9999.9999", 1},   {"0.001", "0.01", -1},
        {"0", "-0.0001", 1}, {"123.4500", "123.45", 0}, {"Infinity", "1e900", 1},
    };
    for (const Case& c : cases) {
        TPgNumeric* a = num(c.A);
        TPgNumeric* b = num(c.B);
        EXPECT_EQ(TPgNumeric::Compare(*a, *b), c.Result) << c.A << " vs " << c.B;
        a->Free();
        b->Free();
    }
}

} // namespace

namespace {

TEST(PgTimeStampParse, AnOffsetTextNextToADaylightChangeLandsOnItsInstant) {
    // 01:30 UTC on the night Berlin moves from +01 to +02 is 03:30 local;
    // taking 01:30 for local time first would give the wrong offset.
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    std::int32_t days, offset;
    std::int64_t ticks;
    // Berlin changes at 01:00 UTC that night, so 01:30 UTC is already at +02. The local offset has
    // to be looked up for the UTC instant.
    TPgTimeStamp::FromString("2024-03-31 01:30:00+00", days, ticks, offset, dsISO, doYMD);
    EXPECT_EQ(days, DaysOf(2024, 3, 31));
    EXPECT_EQ(ticks, TicksOf(3, 30, 0));
    // The offset reported is the one in the text, not Berlin's.
    EXPECT_EQ(offset, 0);
    // In October the clocks go back at 01:00 UTC. 00:30 UTC at +02 and 01:30 UTC at +01 are both
    // 02:30 local, so two instants an hour apart give the same ticks.
    TPgTimeStamp::FromString("2024-10-27 00:30:00+00", days, ticks, offset, dsISO, doYMD);
    EXPECT_EQ(ticks, TicksOf(2, 30, 0)); // still summer time
    TPgTimeStamp::FromString("2024-10-27 01:30:00+00", days, ticks, offset, dsISO, doYMD);
    EXPECT_EQ(ticks, TicksOf(2, 30, 0)); // the repeated hour, now winter time
}

} // namespace

namespace {

TEST(PgValueObjects, ATextThatFailsToParseLeavesTheValueAsItWas) {
    struct Case {
        TPgSharedObject* Object;
        const char* Good;
        std::vector<const char*> Bad;
    };
    // Longer than the thousand digits a numeric takes. It is static because the table keeps a bare
    // pointer into it, which must stay valid for the whole loop.
    static const std::string tooLong(1200, '9');
    Case cases[] = {
        {new TPgNumeric(), "-12.5", {"12.5.1", "abc", "", "1e", "- 5", "1 2", tooLong.c_str()}},
        {new TPgTimeStamp(), "2024-02-29 10:20:30", {"2024-02-30 10:00:00", "yesterday-ish", "2024-13-01"}},
        {new TPgDate(), "2024-02-29", {"2023-02-29", "not a date"}},
        {new TPgTime(), "10:20:30", {"25:61:00", "noon?"}},
        {new TPgInterval(), "1 day 02:00:00", {"1-2 days", "1:2:3:4", "01:-02"}},
    };
    for (Case& c : cases) {
        c.Object->SetAsString(c.Good);
        // Taken from the object itself, so the test does not depend on how each kind writes its
        // value.
        const std::string before = c.Object->GetAsString();
        for (const char* bad : c.Bad) {
            // Several of these begin well, such as 12.5.1 or 2024-02-30 10:00:00. A parser that
            // stored the parts as it read them would leave a half-changed value, which the next
            // line would show.
            EXPECT_THROW(c.Object->SetAsString(bad), Exception) << c.Good << " <- " << bad;
            EXPECT_EQ(c.Object->GetAsString(), before) << c.Good << " <- " << bad;
            EXPECT_FALSE(c.Object->IsNull()) << bad;
        }
        c.Object->Free();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Geometric values
// ---------------------------------------------------------------------------

namespace {

// A geometric object of a data type, freed with the test.
struct Geometric {
    TPgGeometric* P;
    // The data type picks the class behind the base pointer. The tests rely on this when they cast
    // P to TPgBox, TPgPath and the like, so such a cast must match the type given here.
    explicit Geometric(int DataType) : P(NewPgGeometric(DataType)) {}
    ~Geometric() { P->Free(); }
    TPgGeometric* operator->() const { return P; }
};

} // namespace

TEST(PgGeometricText, ReadsTheServersFormsAndWritesThemBack) {
    // What is written is one fixed form for each type: a segment's brackets become parentheses and
    // a box gets an outer pair. A path alone keeps its brackets, because they tell an open path
    // from a closed one.
    struct Case {
        int DataType;
        const char* Text;
        const char* Written;
    } cases[] = {
        {dtPgPoint, "(1.5,-2)", "(1.5,-2)"},
        {dtPgPoint, " ( 1.5 , -2 ) ", "(1.5,-2)"},
        {dtPgPoint, "1.5,-2", "(1.5,-2)"},
        {dtPgPoint, "(1e+300,1e-7)", "(1E300,1E-7)"},
        {dtPgPoint, "(1.2345678901234567,0.1)", "(1.2345678901234567,0.1)"}, // 17 digits kept
        {dtPgBox, "(3,4),(1,2)", "((3,4),(1,2))"},
        {dtPgLSeg, "[(0,0),(3,4)]", "((0,0),(3,4))"},
        {dtPgPath, "[(0,0),(1,1),(2,0)]", "[(0,0),(1,1),(2,0)]"},
        {dtPgPath, "((0,0),(1,1))", "((0,0),(1,1))"},
        {dtPgPolygon, "((0,0),(1,0),(1,1))", "((0,0),(1,0),(1,1))"},
        {dtPgCircle, "<(1,2),3>", "<(1,2),3>"},
        {dtPgCircle, "((1,2),3)", "<(1,2),3>"},
        {dtPgLine, "{1,-1,0}", "{1,-1,0}"},
    };
    for (const Case& c : cases) {
        Geometric g(c.DataType);
        g->SetAsString(c.Text);
        EXPECT_FALSE(g->IsNull()) << c.Text;
        EXPECT_EQ(g->GetAsString(), c.Written) << c.Text;
    }
    Geometric box(dtPgBox);
    box->SetAsString("(3,4),(1,2)");
    // The order of the two points has a meaning: (3,4) comes first and is the upper right corner,
    // (1,2) the lower left.
    auto* b = static_cast<TPgBox*>(box.P);
    EXPECT_EQ(b->UpperRight()->X(), 3);
    EXPECT_EQ(b->LowerLeft()->Y(), 2);
    Geometric path(dtPgPath);
    path->SetAsString("[(0,0),(1,1),(2,0)]");
    EXPECT_FALSE(static_cast<TPgPath*>(path.P)->IsClosedPath());
    EXPECT_EQ(static_cast<TPgPath*>(path.P)->GetCount(), 3);
}

TEST(PgGeometricText, RefusesBrokenTexts) {
    struct Case {
        int DataType;
        const char* Text;
        const char* Message; // null: the float conversion's own error
    } cases[] = {
        {dtPgPoint, "", "Invalid POINT string"},
        {dtPgPoint, "(1.5 -2)", "Invalid POINT string"},
        {dtPgPoint, "(1,2", "Invalid POINT string"},
        {dtPgPath, "[(0,0),(1,1)", "Invalid geometric string"},
        {dtPgPoint, "(a,2)", nullptr},
        {dtPgLine, "{1,x,0}", nullptr},
    };
    for (const Case& c : cases) {
        Geometric g(c.DataType);
        // Written out instead of EXPECT_THROW because the text of the error is compared too, for
        // the cases that name one.
        try {
            g->SetAsString(c.Text);
            ADD_FAILURE() << c.Text << " was accepted";
        } catch (const EConvertError& e) {
            if (c.Message) {
                EXPECT_STREQ(e.what(), c.Message) << c.Text;
            }
        }
    }
}

TEST(PgGeometricValues, NullnessCountAndAssign) {
    Geometric seg(dtPgLSeg);
    EXPECT_TRUE(seg->IsNull()); // two null points
    Geometric path(dtPgPath);
    EXPECT_TRUE(path->IsNull());
    // An empty text gives a path without points, and it counts as closed.
    path->SetAsString("");
    auto* p = static_cast<TPgPath*>(path.P);
    EXPECT_TRUE(p->IsClosedPath());
    EXPECT_EQ(p->GetCount(), 0);
    // The count grows with null points, so the path still has no value.
    p->SetCount(2);
    EXPECT_TRUE(path->IsNull());
    // One coordinate of one point is enough to make the whole path a value.
    p->GetPoint(1)->SetX(4);
    EXPECT_FALSE(path->IsNull());
    // Shrinking drops the last point, the one that held the coordinate, and the path is null
    // again.
    p->SetCount(1);
    EXPECT_TRUE(path->IsNull());

    Geometric circle(dtPgCircle), point(dtPgPoint);
    circle->SetAsString("<(1,2),3>");
    point->SetAsString("(7,8)");
    point->Assign(*circle.P); // another kind: nothing changes
    EXPECT_EQ(point->GetAsString(), "(7,8)");
    Geometric copy(dtPgCircle);
    copy->Assign(*circle.P);
    EXPECT_EQ(copy->GetAsString(), "<(1,2),3>");
    // Only Y is set; the missing X is written as 0, which gives (0,4) below.
    p->GetPoint(0)->SetY(4);
    Geometric polygon(dtPgPolygon);
    polygon->Assign(*p); // point lists copy each other
    EXPECT_EQ(polygon->GetAsString(), "((0,4))");
}

// A segment and a box are two points whatever list they are given: a list
// of another length is refused and the value stays as it was.
TEST(PgGeometricValues, SegmentsAndBoxesRefuseListsOfAnotherLength) {
    struct Case {
        int Target;
        int Source;
        const char* Text;
        const char* Message; // null: taken
        const char* Written;
    } cases[] = {
        {dtPgLSeg, dtPgPath, "[(5,6)]", "TPgLSeg holds exactly 2 points, not 1", "((0,0),(3,4))"},
        {dtPgLSeg, dtPgPolygon, "", "TPgLSeg holds exactly 2 points, not 0", "((0,0),(3,4))"},
        {dtPgBox, dtPgPath, "[(5,6)]", "TPgBox holds exactly 2 points, not 1", "((3,4),(0,0))"},
        {dtPgBox, dtPgPolygon, "", "TPgBox holds exactly 2 points, not 0", "((3,4),(0,0))"},
        {dtPgBox, dtPgPath, "[(1,1),(2,2),(3,3)]", "TPgBox holds exactly 2 points, not 3", "((3,4),(0,0))"},
        {dtPgLSeg, dtPgPath, "[(1,1),(2,2)]", nullptr, "((1,1),(2,2))"},
        {dtPgBox, dtPgPolygon, "((7,8),(5,6))", nullptr, "((7,8),(5,6))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        Geometric target(c.Target), source(c.Source);
        // The target starts with two known points, so a refused list can be told from one that was
        // taken in part. The expected texts of the refused cases repeat exactly these points.
        target->SetAsString(c.Target == dtPgLSeg ? "[(0,0),(3,4)]" : "(3,4),(0,0)");
        // The empty text makes a polygon without points, the source of the two cases that report
        // 0.
        source->SetAsString(c.Text);
        const std::string message = Message([&] { target->Assign(*source.P); });
        EXPECT_EQ(message, c.Message ? c.Message : "<no error>");
        auto* points = static_cast<TPgPointsArray*>(target.P);
        ASSERT_EQ(points->GetCount(), 2);
        EXPECT_EQ(target->GetAsString(), c.Written);
        // The comparison of the texts alone would not show whether the second point is a usable
        // one, since a missing coordinate is written as 0.
        EXPECT_FALSE(points->GetPoint(1)->IsNull());
    }
}

// A segment and a box keep their two points whatever count they are given,
// and no point list hands out a point it does not hold.
TEST(PgGeometricValues, SegmentsAndBoxesKeepTwoPointsAndPointsAreReadOnlyInRange) {
    struct Case {
        int DataType;
        int Count;
        // The refused counts lie on both sides of two and include a negative one; setting the
        // count a segment or box already has is allowed.
        const char* Message; // null: taken
    } cases[] = {
        {dtPgLSeg, 1, "TPgLSeg holds exactly 2 points, not 1"},
        {dtPgLSeg, 0, "TPgLSeg holds exactly 2 points, not 0"},
        {dtPgLSeg, 3, "TPgLSeg holds exactly 2 points, not 3"},
        {dtPgLSeg, -1, "TPgLSeg holds exactly 2 points, not -1"},
        {dtPgBox, 1, "TPgBox holds exactly 2 points, not 1"},
        {dtPgBox, 5, "TPgBox holds exactly 2 points, not 5"},
        {dtPgLSeg, 2, nullptr},
        {dtPgBox, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.DataType << " count " << c.Count);
        Geometric g(c.DataType);
        g->SetAsString(c.DataType == dtPgLSeg ? "[(0,0),(3,4)]" : "(3,4),(0,0)");
        auto* points = static_cast<TPgPointsArray*>(g.P);
        EXPECT_EQ(Message([&] { points->SetCount(c.Count); }), c.Message ? c.Message : "<no error>");
        ASSERT_EQ(points->GetCount(), 2);
        // A count of 2 must not reset the points either, so the same text is expected for the
        // cases that are taken.
        EXPECT_EQ(g->GetAsString(), c.DataType == dtPgLSeg ? "((0,0),(3,4))" : "((3,4),(0,0))");
    }
    Geometric seg(dtPgLSeg), path(dtPgPath);
    seg->SetAsString("[(0,0),(3,4)]");
    // Reads the last valid point, index 1, before the reads past the end below.
    EXPECT_EQ(static_cast<TPgLSeg*>(seg.P)->EndPoint()->Y(), 4);
    path->SetAsString("[(1,1)]");
    struct Read {
        TPgPointsArray* List;
        int Index;
    };
    // An index equal to the count is the first one refused: 2 for the segment and 1 for a path of
    // one point. A negative index gets the same error, with the number as it was given.
    for (const Read& r :
         {Read{static_cast<TPgPointsArray*>(seg.P), 2}, Read{static_cast<TPgPointsArray*>(seg.P), -1},
          Read{static_cast<TPgPointsArray*>(path.P), 1}})
        EXPECT_EQ(Message([&] { r.List->GetPoint(r.Index); }),
                  "List index out of bounds (" + std::to_string(r.Index) + ")");
}
