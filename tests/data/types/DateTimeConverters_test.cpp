// Date, time and SQL time-stamp source converters.
#include "ConverterCells.h"
#include "data/types/detail/ConvertCore.h"
#include "framework/DateTime.h"
#include "framework/TimeZones.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using cells::Case;

namespace {

// EncodeDate counts from 30 December 1899, while the cells count from the start of year 1, where 1
// January is day 1. Adding 693594 moves between the two: 6 May 2021 is 44322 + 693594 = 737916.
std::string Day(int y, int m, int d) {
    return std::to_string(std::int64_t(EncodeDate(y, m, d)) + 693594);
}

// The stamp of a local wall-clock time L minutes east of UTC shifted by
// minutes.
std::string Shifted(int y, int mo, int d, int h, int mi, int minutes, const char* fractions) {
    // A date-time counts in days, so minutes are divided by 1440. The divisor is a double because
    // integer division would drop every shift shorter than a day. The fraction of a second is not
    // affected by the shift and is passed through as text.
    const TSQLTimeStamp t = DateTimeToSQLTimeStamp(EncodeDateTime(y, mo, d, h, mi, 0, 0) + minutes / 1440.0);
    char b[64];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%s", int(t.Year), t.Month, t.Day, t.Hour,
                  t.Minute, t.Second, fractions);
    return b;
}

std::string Zone(int minutes) {
    char b[16];
    // The sign follows the whole hours, as in the stamp text of Run, and the leading space belongs
    // to that text too. For -210 minutes the hours are -3 and the rest is 30, which gives "
    // -03:30".
    std::snprintf(b, sizeof b, " %c%02d:%02d", minutes < 0 && minutes / 60 < 0 ? '-' : '+',
                  std::abs(minutes / 60), std::abs(minutes) % 60);
    return b;
}

} // namespace

TEST(DateTimeConverters, CalendarValuesBetweenTheirForms) {
    // Despite the name the time is 10:00, which is 36000000 milliseconds into the day. A
    // dtDateTime cell counts milliseconds, so the day number is multiplied by 86400000 first.
    const std::string noon2026 = std::to_string((std::stod(Day(2026, 12, 9)) * 86400000.0) + 36000000.0);
    // Most inputs come in pairs that differ in the error mode. Day 0 is no date: without ignoring
    // nothing is written, and with it the cell gets 30 December 1899, which is 693594 * 86400000 =
    // 59926521600000. Taking only the date or only the time of a full value counts as truncation,
    // except that a time on 30 December 1899 converts to dtTime with success, because that day
    // stands for no date.
    const Case cases[] = {
        {dtDate, "0", dtDateTime, 0, 0, false, csInvalidDateTimeValue, "-"},
        {dtDate, "0", dtDateTime, 0, 0, true, csInvalidDateTimeValue, "59926521600000"},
        {dtDate, Day(2021, 5, 6), dtSQLTimeStamp, 0, 0, false, csSuccess, "2021-05-06 00:00:00.000"},
        {dtTime, "-1", dtSQLTimeStamp, 0, 0, false, csInvalidDateTimeValue, "-"},
        {dtTime, "-1", dtSQLTimeStamp, 0, 0, true, csInvalidDateTimeValue, "1899-12-30 00:00:00.000"},
        {dtTime, "86400000", dtSQLTimeStamp, 0, 0, false, csSuccess, "1899-12-31 00:00:00.000"},
        {dtTime, "50709250", dtDateTime, 0, 0, false, csSuccess,
         std::to_string(693594LL * 86400000 + 50709250)},
        {dtDateTime, noon2026, dtDate, 0, 0, false, csDataTruncated, "-"},
        {dtDateTime, noon2026, dtDate, 0, 0, true, csDataTruncated, Day(2026, 12, 9)},
        {dtDateTime, noon2026, dtTime, 0, 0, false, csDataTruncated, "-"},
        {dtDateTime, noon2026, dtTime, 0, 0, true, csDataTruncated, "36000000"},
        {dtDateTime, std::to_string(693594.0 * 86400000 + 36000000), dtTime, 0, 0, false, csSuccess,
         "36000000"},
        {dtDateTime, "-86400001", dtSQLTimeStamp, 0, 0, true, csInvalidDateTimeValue,
         "1899-12-30 00:00:00.000"},
    };
    // Each case gets a Run of its own, so no cell or option carries over to the next one. The
    // macro is a complete loop with its own scope and can be used more than once in a test.
    EXPECT_CONVERSIONS(cases);
    // The expected bytes are taken from a 32-bit integer in memory, so they follow the byte order
    // of the machine. Day 737916 is 7C 42 0B 00 on a little-endian one.
    const std::int32_t day = std::stoi(Day(2021, 5, 6));
    const Case bytes[] = {{dtDate, Day(2021, 5, 6), dtBytes, 4, 0, false, csSuccess,
                           cells::Hex(reinterpret_cast<const std::uint8_t*>(&day), 4)}};
    EXPECT_CONVERSIONS(bytes);
}

// Values no calendar holds are reported with their replacement, never
// raised: a whole day of milliseconds as a time of day, a count of less
// than a day as a date, a stamp with a time on no date or a second's
// worth of fractions, an impossible date behind a zone offset.
TEST(DateTimeConverters, ValuesOffTheCalendarAreReportedNotRaised) {
    // Midnight of 30 December 1899 in milliseconds, the replacement expected from a dtDateTime
    // destination.
    const std::string day1899 = std::to_string(693594LL * 86400000);
    // The status stays an error even when a replacement is written. What is written depends on the
    // destination: 3600000 milliseconds is one hour on day 0, so a stamp keeps 01:00 on the
    // replacement date and text becomes empty. The same value is a plain success for dtTime, which
    // needs no date. A whole day of 86400000 milliseconds is refused by dtDateTime here, although
    // the test above expects dtSQLTimeStamp to accept it as the next day.
    const Case cases[] = {
        {dtDate, "0", dtVariant, 0, 0, false, csInvalidDateTimeValue, "-"},
        {dtDate, "0", dtVariant, 0, 0, true, csInvalidDateTimeValue, "12/30/1899"},
        {dtTime, "-1", dtVariant, 0, 0, false, csInvalidDateTimeValue, "-"},
        {dtTime, "86400000", dtDateTime, 0, 0, false, csInvalidDateTimeValue, "-"},
        {dtTime, "86400000", dtDateTime, 0, 0, true, csInvalidDateTimeValue, day1899},
        {dtDateTime, "0", dtSQLTimeStamp, 0, 0, false, csInvalidDateTimeValue, "-"},
        {dtDateTime, "0", dtSQLTimeStamp, 0, 0, true, csInvalidDateTimeValue, "1899-12-30 00:00:00.000"},
        {dtDateTime, "3600000", dtSQLTimeStamp, 0, 0, true, csInvalidDateTimeValue,
         "1899-12-30 01:00:00.000"},
        {dtDateTime, "3600000", dtString, 30, 0, true, csInvalidDateTimeValue, ""},
        {dtDateTime, "0", dtVariant, 0, 0, false, csInvalidDateTimeValue, "-"},
        {dtDateTime, "3600000", dtTime, 0, 0, false, csSuccess, "3600000"},
        {dtDateTime, "nan", dtDate, 0, 0, true, csInvalidDateTimeValue, "693594"},
        {dtSQLTimeStamp, "0000-00-00 12:30:00.000", dtDate, 0, 0, false, csInvalidSQLTimeStampValue, "-"},
        {dtSQLTimeStamp, "0000-00-00 12:30:00.000", dtDateTime, 0, 0, true, csInvalidSQLTimeStampValue,
         day1899},
        {dtSQLTimeStamp, "2021-03-04 05:06:07.1500", dtDateTime, 0, 0, false, csInvalidSQLTimeStampValue,
         "-"},
        {dtSQLTimeStamp, "2021-03-04 05:06:07.1500", dtDate, 0, 0, true, csInvalidSQLTimeStampValue,
         "693594"},
        {dtSQLTimeStampOffset, "2021-02-29 00:00:00.000 +00:00", dtDate, 0, 0, false,
         csInvalidSQLTimeStampValue, "-"},
        {dtSQLTimeStampOffset, "2021-02-29 00:00:00.000 +00:00", dtDate, 0, 0, true,
         csInvalidSQLTimeStampValue, "693594"},
        {dtSQLTimeStampOffset, "2021-02-29 00:00:00.000 +00:00", dtSQLTimeStamp, 0, 0, true,
         csInvalidSQLTimeStampValue, "1899-12-30 00:00:00.000"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(DateTimeConverters, TextFitsTheFormatToTheDestination) {
    const std::string day = Day(2021, 5, 6);
    // The source 50709250 is 14:05:09.250, and the destination length decides how much of it is
    // formatted. A date format is not shortened: ten characters do not fit into eight, so the
    // result is an overflow, and ignoring it keeps the first eight, "2021-05-". The length of 0
    // for the memo sets no limit.
    const Case cases[] = {
        {dtTime, "50709250", dtString, 8, 0, false, csSuccess, "14:05:09"},
        {dtTime, "50709250", dtWideString, 12, 0, false, csSuccess, "14:05:09.250"},
        {dtTime, "50709250", dtExtString, 5, 0, false, csSuccess, "14:05"},
        {dtDate, day, dtString, 8, 0, false, csValueOverflow, "-"},
        {dtDate, day, dtString, 8, 0, true, csValueOverflow, "2021-05-"},
        {dtDate, "0", dtString, 20, 0, false, csInvalidDateTimeValue, "-"},
        {dtDate, "0", dtString, 20, 0, true, csInvalidDateTimeValue, ""},
        {dtDate, day, dtMemo, 0, 0, false, csSuccess, "2021-05-06"},
    };
    // Matched to the cases by position, so a case added or moved above needs the same change here.
    const char* formats[] = {"hh:nn:ss.zzz", "hh:nn:ss.zzz", "hh:nn AM/PM", "yyyy-mm-dd",
                             "yyyy-mm-dd",   "yyyy-mm-dd",   "yyyy-mm-dd",  "yyyy-mm-dd"};
    // Written out instead of using EXPECT_CONVERSIONS because the macro has no place to set a
    // format.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        cells::Run run;
        run.Source(c.S, c.Source);
        run.Dest(c.D, c.DestLen, c.DestScale);
        run.ci.IgnoreConvertErrors = c.Ignore;
        // Has to be set before Convert, which passes ci to the converter.
        run.ci.Format = formats[i];
        EXPECT_EQ(int(run.Convert(c.S, c.D)), int(c.Status)) << cells::Describe(c);
        EXPECT_EQ(run.Result(), c.Result) << cells::Describe(c);
    }
    // Checks the shortening of the format by itself, apart from any conversion. For a string
    // destination whole parts are dropped: length 8 removes the milliseconds and length 5 removes
    // any of the AM/PM markers. A date format comes back unchanged even when it is too long, which
    // leads to the overflow in the cases above. A memo format is cut at the exact length, so 10
    // leaves "hh:nn:ss.z", and 0 leaves it whole.
    struct Fit {
        const char* format;
        int destLen;
        bool memo;
        const char* fitted;
    } fits[] = {
        {"hh:nn:ss.zzz", 8, false, "hh:nn:ss"},
        {"hh:nn AM/PM", 5, false, "hh:nn"},
        {"hh:nn AMPM", 5, false, "hh:nn"},
        {"hh:nn A/P", 5, false, "hh:nn"},
        {"yyyy-mm-dd", 8, false, "yyyy-mm-dd"},
        {"hh:nn:ss.zzz", 0, true, "hh:nn:ss.zzz"},
        {"hh:nn:ss.zzz", 10, true, "hh:nn:ss.z"},
        {"yyyy-mm-dd hh:nn:ss.zzz", 19, false, "yyyy-mm-dd hh:nn:ss"},
    };
    for (const Fit& f : fits)
        EXPECT_EQ(types_detail::FitDateTimeFormat(f.format, f.destLen, f.memo), f.fitted)
            << f.format << " " << f.destLen;
}

TEST(SQLTimeStampConverters, ValidationReplacesImpossibleStamps) {
    // A stamp with every field zero is accepted as no date and gives day 693594, whereas an
    // impossible date such as 29 February 2023 is an error that gives the same day only when
    // ignored. Time on a real date is lost in dtDate and the date is lost in dtTime, so both
    // report truncation. The dtBytes case fails because a plain stamp takes 16 bytes and only 10
    // are offered. The last case is refused for its zone minutes, 75.
    const Case cases[] = {
        {dtSQLTimeStamp, "0000-00-00 00:00:00.000", dtDate, 0, 0, false, csSuccess, "693594"},
        {dtSQLTimeStamp, "0000-00-00 00:00:00.000", dtDateTime, 0, 0, false, csSuccess, "59926521600000"},
        {dtSQLTimeStamp, "2023-02-29 00:00:00.000", dtDate, 0, 0, false, csInvalidSQLTimeStampValue, "-"},
        {dtSQLTimeStamp, "2023-02-29 00:00:00.000", dtDate, 0, 0, true, csInvalidSQLTimeStampValue, "693594"},
        {dtSQLTimeStamp, "2020-02-29 00:00:00.000", dtDate, 0, 0, false, csSuccess, Day(2020, 2, 29)},
        {dtSQLTimeStamp, "2020-13-01 00:00:00.000", dtTime, 0, 0, true, csInvalidSQLTimeStampValue, "0"},
        {dtSQLTimeStamp, "2020-05-17 10:00:00.000", dtDate, 0, 0, false, csDataTruncated, "-"},
        {dtSQLTimeStamp, "2020-05-17 10:00:00.000", dtDate, 0, 0, true, csDataTruncated, Day(2020, 5, 17)},
        {dtSQLTimeStamp, "1899-12-30 10:00:00.000", dtTime, 0, 0, false, csSuccess, "36000000"},
        {dtSQLTimeStamp, "2020-05-17 10:00:00.000", dtTime, 0, 0, false, csDataTruncated, "-"},
        {dtSQLTimeStamp, "2020-05-17 10:00:00.250", dtDateTime, 0, 0, false, csSuccess,
         std::to_string(std::stoll(Day(2020, 5, 17)) * 86400000 + 36000250)},
        {dtSQLTimeStamp, "2021-02-30 00:00:00.000", dtVariant, 0, 0, false, csInvalidSQLTimeStampValue, "-"},
        {dtSQLTimeStamp, "2021-03-04 05:06:07.000", dtBytes, 10, 0, false, csBinaryTruncated, "-"},
        {dtSQLTimeStampOffset, "2021-03-04 05:06:07.000 +00:75", dtSQLTimeStamp, 0, 0, false,
         csInvalidSQLTimeStampValue, "-"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(SQLTimeStampConverters, TextHasTheFittedFormatAndTheOffset) {
    // Case has no field for a format, so this table has its own structure. Every row runs without
    // asking for errors to be ignored.
    struct TextCase {
        TDataType s;
        const char* stamp;
        const char* format;
        TDataType d;
        int destLen;
        TConvertStatus status;
        const char* text;
    } cases[] = {
        {dtSQLTimeStamp, "2021-03-04 05:06:07.890", "yyyy-mm-dd hh:nn:ss.zzz", dtString, 19, csSuccess,
         "2021-03-04 05:06:07"},
        {dtSQLTimeStamp, "2021-03-04 05:06:07.890", "yyyy-mm-dd hh:nn:ss.zzz", dtString, 18, csValueOverflow,
         "-"},
        {dtSQLTimeStamp, "2021-03-04 05:06:07.890", "yyyy-mm-dd hh:nn:ss.zzz", dtMemo, 0, csSuccess,
         "2021-03-04 05:06:07.890"},
        {dtSQLTimeStampOffset, "2021-03-04 05:06:07.000 -03:00", "yyyy-mm-dd hh:nn:ss", dtWideString, 30,
         csSuccess, "2021-03-04 05:06:07 -03:00"},
        {dtSQLTimeStampOffset, "2021-03-04 05:06:07.000 +05:30", "hh:nn", dtExtString, 30, csSuccess,
         "05:06 +05:30"},
        {dtSQLTimeStampOffset, "2021-03-04 05:06:07.000 +11:00", "hh:nn", dtWideMemo, 5, csStringTruncated,
         "-"},
    };
    for (const TextCase& c : cases) {
        cells::Run run;
        run.Source(c.s, c.stamp);
        run.Dest(c.d, c.destLen);
        run.ci.Format = c.format;
        EXPECT_EQ(int(run.Convert(c.s, c.d)), int(c.status)) << c.stamp << " " << c.format;
        EXPECT_EQ(run.Result(), c.text) << c.stamp << " " << c.format;
    }
}

TEST(SQLTimeStampConverters, ZonesFollowTheLocalOffset) {
    // The expected stamps are computed from the offset of the machine that runs the test, in
    // minutes east of UTC, so the table names no zone.
    const int local = GetLocalTimeZoneOffset();
    // A plain stamp keeps its clock time and gains the local offset. An offset stamp is moved:
    // 12:00 at -03:00 is 15:00 UTC, hence 180 minutes are added before the local offset. Text that
    // names no zone gets +00:00 and not the local offset.
    const Case cases[] = {
        {dtSQLTimeStamp, "2021-01-01 12:00:00.123", dtSQLTimeStampOffset, 0, 0, false, csSuccess,
         "2021-01-01 12:00:00.123" + Zone(local)},
        {dtSQLTimeStampOffset, "2021-01-01 12:00:00.123 +00:00", dtSQLTimeStamp, 0, 0, false, csSuccess,
         Shifted(2021, 1, 1, 12, 0, local, "123")},
        {dtSQLTimeStampOffset, "2021-01-01 12:00:00.000 -03:00", dtSQLTimeStamp, 0, 0, false, csSuccess,
         Shifted(2021, 1, 1, 12, 0, local + 180, "000")},
        {dtString, "2021-01-01 12:00:00", dtSQLTimeStampOffset, 0, 0, false, csSuccess,
         "2021-01-01 12:00:00.000 +00:00"},
    };
    for (const Case& c : cases) {
        cells::Run run;
        run.Source(c.S, c.Source);
        run.Dest(c.D);
        // Describes the layout of the text source in the last case.
        run.ci.Format = "yyyy-mm-dd hh:nn:ss";
        EXPECT_EQ(int(run.Convert(c.S, c.D)), int(c.Status)) << cells::Describe(c);
        EXPECT_EQ(run.Result(), c.Result) << cells::Describe(c);
    }
}

namespace {

// Runs a check under a named zone, restoring the process's zone after.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        // Read and copied before setenv, which may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TZ")) FOld = old, FHadOld = true;
        // TZ belongs to the whole process, so two guards must not be active on different threads.
        // The named zones also need the time zone data of the system.
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; changing the variable alone may leave the former
        // rules in use.
        tzset();
    }
    // A variable that was absent before is removed again, not set to an empty value, because the C
    // library treats the two differently.
    ~ZoneGuard() {
        if (FHadOld)
            setenv("TZ", FOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore the zone a second time, possibly while another guard is active.
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::string FOld;
    // Tells a TZ that was set to an empty value from one that was not set.
    bool FHadOld = false;
};

} // namespace

// An offset stamp moves to local time by the offset in force at its own
// instant (summer time in July whatever today is, the local mean time
// before a zone had standard time), also before 30 December 1899; a local
// stamp takes the offset of its own date.
TEST(SQLTimeStampConverters, ZoneShiftUsesTheOffsetAtTheStampsInstant) {
    {
        // The enclosing block ends the guard before the next zone is set, so each block starts
        // from the zone of the process.
        ZoneGuard zone("America/Sao_Paulo");
        // Noon UTC less 3:06:28 is 08:53:32. One o'clock on 30 December 1899 falls back to the
        // evening of the 29th, which is day 693593, one below the usual replacement, and a valid
        // date. It is reported as truncated only because the time is dropped. In 2021 the offset
        // is -03:00, so a stamp that already has it keeps its 12:00, or 43200000 milliseconds.
        const Case cases[] = {
            // Local mean time, 3:06:28 behind UTC until 1914.
            {dtSQLTimeStampOffset, "1800-06-01 12:00:00.000 +00:00", dtSQLTimeStamp, 0, 0, false, csSuccess,
             "1800-06-01 08:53:32.000"},
            {dtSQLTimeStampOffset, "1899-12-30 01:00:00.250 +00:00", dtSQLTimeStamp, 0, 0, false, csSuccess,
             "1899-12-29 21:53:32.250"},
            {dtSQLTimeStampOffset, "1899-12-30 01:00:00.000 +00:00", dtDate, 0, 0, true, csDataTruncated,
             "693593"},
            {dtSQLTimeStampOffset, "2021-01-01 12:00:00.000 +00:00", dtSQLTimeStamp, 0, 0, false, csSuccess,
             "2021-01-01 09:00:00.000"},
            {dtSQLTimeStampOffset, "2021-01-01 12:00:00.000 -03:00", dtTime, 0, 0, true, csDataTruncated,
             "43200000"},
        };
        EXPECT_CONVERSIONS(cases);
    }
    {
        ZoneGuard zone("Europe/Berlin");
        // The same UTC noon becomes 14:00 in July and 13:00 in December. With +05:30, noon is
        // 06:30 UTC and 08:30 in Berlin, which is 30600000 milliseconds into the day. In the last
        // case 00:30 at +05:00 is 19:30 UTC on the day before 1 January of year 1; the stamp is
        // valid as written, but no date can hold the shifted one, so the replacement is used.
        const Case cases[] = {
            {dtSQLTimeStampOffset, "2021-07-01 12:00:00.000 +00:00", dtSQLTimeStamp, 0, 0, false, csSuccess,
             "2021-07-01 14:00:00.000"},
            {dtSQLTimeStampOffset, "2021-12-01 12:00:00.000 +00:00", dtSQLTimeStamp, 0, 0, false, csSuccess,
             "2021-12-01 13:00:00.000"},
            {dtSQLTimeStampOffset, "2021-07-01 12:00:00.000 +05:30", dtDateTime, 0, 0, false, csSuccess,
             std::to_string(std::stoll(Day(2021, 7, 1)) * 86400000 + 30600000)},
            {dtSQLTimeStamp, "2021-07-01 12:00:00.000", dtSQLTimeStampOffset, 0, 0, false, csSuccess,
             "2021-07-01 12:00:00.000 +02:00"},
            {dtSQLTimeStamp, "2021-12-01 12:00:00.000", dtSQLTimeStampOffset, 0, 0, false, csSuccess,
             "2021-12-01 12:00:00.000 +01:00"},
            // Shifted off the calendar.
            {dtSQLTimeStampOffset, "0001-01-01 00:30:00.000 +05:00", dtSQLTimeStamp, 0, 0, true,
             csInvalidSQLTimeStampValue, "1899-12-30 00:00:00.000"},
        };
        EXPECT_CONVERSIONS(cases);
    }
}

// The value that replaces an offset stamp no calendar holds is one and the
// same in every zone, for each destination that takes it.
TEST(SQLTimeStampConverters, TheReplacementOfAnInvalidOffsetStampDoesNotMoveWithTheZone) {
    const std::string epochMs = std::to_string(693594LL * 86400000);
    // One zone without an offset, one to the west and one to the east with a half hour. A
    // replacement that was shifted like an ordinary stamp would differ between them.
    for (const char* name : {"UTC", "America/Sao_Paulo", "Asia/Kolkata"}) {
        // Adds the zone to failure messages, since Describe names only the case.
        SCOPED_TRACE(name);
        // Created inside the loop, so the zone is restored before the next one is set.
        ZoneGuard zone(name);
        // The offset of the stamp itself must not move the replacement either, which is why -03:00
        // and +05:30 appear beside +00:00. The one case that does not ignore errors shows that
        // nothing is written then. The replacement is midnight of 30 December 1899 in each form: a
        // stamp, milliseconds, day 693594, and time 0.
        const Case cases[] = {
            {dtSQLTimeStampOffset, "2021-02-29 00:00:00.000 +00:00", dtSQLTimeStamp, 0, 0, true,
             csInvalidSQLTimeStampValue, "1899-12-30 00:00:00.000"},
            {dtSQLTimeStampOffset, "2021-02-29 00:00:00.000 -03:00", dtSQLTimeStamp, 0, 0, true,
             csInvalidSQLTimeStampValue, "1899-12-30 00:00:00.000"},
            {dtSQLTimeStampOffset, "2021-13-01 10:00:00.000 +05:30", dtSQLTimeStamp, 0, 0, true,
             csInvalidSQLTimeStampValue, "1899-12-30 00:00:00.000"},
            {dtSQLTimeStampOffset, "2021-02-29 00:00:00.000 +00:00", dtSQLTimeStamp, 0, 0, false,
             csInvalidSQLTimeStampValue, "-"},
            {dtSQLTimeStampOffset, "2021-02-29 00:00:00.000 +00:00", dtDateTime, 0, 0, true,
             csInvalidSQLTimeStampValue, epochMs},
            {dtSQLTimeStampOffset, "2021-02-29 00:00:00.000 +00:00", dtDate, 0, 0, true,
             csInvalidSQLTimeStampValue, "693594"},
            {dtSQLTimeStampOffset, "2021-02-29 00:00:00.000 +00:00", dtTime, 0, 0, true,
             csInvalidSQLTimeStampValue, "0"},
        };
        EXPECT_CONVERSIONS(cases);
    }
}
