// Value objects of the provider: the shared base, and the calendar, tick and
// platform conversions of dates, times and timestamps (their text forms are
// in PgObjectsDateText.cpp).
#include "data/postgresql/PgObjectsUni.h"

#include "data/postgresql/detail/PgLocalTime.h"
#include "data/postgresql/detail/PgValueTexts.h"
#include "framework/DateTime.h"

#include <cmath>

namespace txt = postgresql_detail::pgvaluetext;

// Converts date, time and timestamp values between the server's form, a day number from 2000-01-01
// plus microseconds since midnight, and calendar fields, TDateTime and TSQLTimeStamp. The objects'
// getters and setters are thin: they pass FDays and FTicks to static functions that do the
// arithmetic on plain numbers. Setters for platform values clear the null flag through the base
// class before they convert, so a conversion that raises leaves the object not null. Infinite
// timestamps exist only as two marker values in the ticks, which have to be tested before any
// arithmetic on them. Shifts between zones all end in AddTimeSpan, which carries across midnight.
const char* const MonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

std::int32_t postgresql_detail::PgCurrentLocalOffset() {
    return PgLocalOffset(Now());
}

// ---------------------------------------------------------------------------
// TPgSharedObject
// ---------------------------------------------------------------------------

void TPgSharedObject::SetAsString(const std::string&) {
    FIsNull = false;
}

void TPgSharedObject::Assign(const TPgSharedObject& Source) {
    FIsNull = Source.FIsNull;
}

// ---------------------------------------------------------------------------
// TCustomPgTimeStamp
// ---------------------------------------------------------------------------

namespace {

// Expects astronomical numbering, where 1 BC is year 0. The remainder tests also hold for negative
// years: 0 and -4 are both leap.
bool IsLeap(std::int64_t Year) {
    return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

// Month must already be within 1 to 12, since it indexes the table directly.
int MonthLength(std::int64_t Year, int Month) {
    static const int Lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return Month == 2 && IsLeap(Year) ? 29 : Lengths[Month - 1];
}

// Casts through a pointer so that a source of another family gives the provider's own error text
// instead of std::bad_cast. Dates, times and timestamps all pass, so each can be assigned from
// another.
const TCustomPgTimeStamp& AsTimeStampFamily(const TPgSharedObject& Source) {
    const auto* source = dynamic_cast<const TCustomPgTimeStamp*>(&Source);
    if (!source) throw Exception(txt::CannotConvertType);
    return *source;
}

} // namespace

// Writing a day or tick count makes the value not null, whereas the Encode methods below write the
// same fields and leave the flag alone.
void TCustomPgTimeStamp::SetDays(std::int32_t Value) {
    FDays = Value;
    FIsNull = false;
}

void TCustomPgTimeStamp::SetTicks(std::int64_t Value) {
    FTicks = Value;
    FIsNull = false;
}

void TCustomPgTimeStamp::SetIsPosInfinity(bool Value) {
    // Returns before the null flag is touched, so writing false to a null object keeps it null.
    // FDays is not changed when a value becomes infinite.
    if (!Value) return;
    FTicks = PgTimeStampPosInfinity;
    FIsNull = false;
}

void TCustomPgTimeStamp::SetIsNegInfinity(bool Value) {
    if (!Value) return;
    FTicks = PgTimeStampNegInfinity;
    FIsNull = false;
}

std::int32_t TCustomPgTimeStamp::GetTimeZoneOffset() const {
    // GetAsDateTime is virtual, so the offset is looked up for the date the concrete class
    // reports, and it can differ between summer and winter values.
    return FHasTimeZone ? postgresql_detail::PgLocalOffset(GetAsDateTime()) : 0;
}

void TCustomPgTimeStamp::SetAsDateTime(TDateTime) {
    FIsNull = false;
}

void TCustomPgTimeStamp::SetAsSQLTimeStamp(const TSQLTimeStamp&) {
    FIsNull = false;
}

void TCustomPgTimeStamp::Assign(const TPgSharedObject& Source) {
    // The cast comes first because it may raise; at that point no field of this object has
    // changed.
    const TCustomPgTimeStamp& source = AsTimeStampFamily(Source);
    TPgSharedObject::Assign(source);
    FDays = source.FDays;
    FTicks = source.FTicks;
    FHasTimeZone = source.FHasTimeZone;
}

void TCustomPgTimeStamp::DecodeDate(int& Year, int& Month, int& Day) const {
    InternalDecodeDate(FDays, Year, Month, Day);
}

void TCustomPgTimeStamp::DecodeTime(int& Hour, int& Minute, int& Second, int& Microsecond) const {
    InternalDecodeTime(FTicks, Hour, Minute, Second, Microsecond);
}

void TCustomPgTimeStamp::DecodeDateTime(int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second,
                                        int& Microsecond) const {
    InternalDecodeDateTime(FDays, FTicks, Year, Month, Day, Hour, Minute, Second, Microsecond);
}

void TCustomPgTimeStamp::EncodeDate(int Year, int Month, int Day) {
    InternalEncodeDate(FDays, Year, Month, Day);
}

void TCustomPgTimeStamp::EncodeTime(int Hour, int Minute, int Second, int Microsecond) {
    InternalEncodeTime(FTicks, Hour, Minute, Second, Microsecond);
}

void TCustomPgTimeStamp::EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                                        int Microsecond) {
    InternalEncodeDateTime(FDays, FTicks, Year, Month, Day, Hour, Minute, Second, Microsecond);
}

// The Julian-day algorithm of the proleptic Gregorian calendar, in unsigned
// 32-bit arithmetic as the server itself does it.
void TCustomPgTimeStamp::InternalDecodeDate(std::int32_t Days, int& Year, int& Month, int& Day) {
    // Day -2451545 is Julian day 0. Anything lower would turn negative in the sum below and wrap
    // to a huge unsigned number.
    if (Days < -POSTGRES_EPOCH_JDATE) throw EAssertionFailed(txt::AssertPgObjects);
    std::uint32_t julian = static_cast<std::uint32_t>(Days) + std::uint32_t(POSTGRES_EPOCH_JDATE) + 32044u;
    // 146097 is the number of days in 400 Gregorian years. Day 0 gives julian 2483589 and quad 16.
    std::uint32_t quad = julian / 146097u;
    const std::uint32_t extra = (julian - quad * 146097u) * 4u + 3u;
    // Puts back the leap days that century years skip, three for each full 400 years and up to
    // three for the rest, so that every four-year block has 1461 days. For day 0 this adds 60 + 48
    // + 3, giving 2483700, which is exactly 1700 blocks.
    julian += 60u + quad * 3u + extra / 146097u;
    quad = julian / 1461u;
    julian -= quad * 1461u;
    std::int64_t y = static_cast<std::int64_t>(julian * 4u / 1461u);
    // Rotates the year to start in March, so the leap day comes last and month lengths follow one
    // formula. The first year of a block is the leap one, hence 366 when y is 0. Day 0 gives 306 +
    // 123 = 429.
    julian = (y != 0 ? (julian + 305u) % 365u : (julian + 306u) % 366u) + 123u;
    y += static_cast<std::int64_t>(quad) * 4;
    Year = static_cast<int>(y - 4800);
    // Multiplying by 2141 / 65536 divides by the average month length of about 30.6 days. 429
    // gives month index 14, then day 429 - 428 = 1 and month (14 + 10) % 12 + 1 = 1, so day 0
    // decodes to 2000-01-01.
    quad = julian * 2141u / 65536u;
    Day = static_cast<int>(julian - 7834u * quad / 256u);
    Month = static_cast<int>((quad + 10u) % 12u + 1u);
    if (Year <= 0) --Year; // year 0 is 1 BC
}

void TCustomPgTimeStamp::InternalDecodeTime(std::int64_t Ticks, int& Hour, int& Minute, int& Second,
                                            int& MSec) {
    // Expects an ordinary tick count, not an infinity marker. Digits finer than a millisecond are
    // dropped, so 999999 microseconds give MSec 999, and a full day of ticks decodes as hour 24.
    Hour = static_cast<int>(Ticks / McSecsPerHour);
    Minute = static_cast<int>((Ticks % McSecsPerHour) / McSecsPerMin);
    Second = static_cast<int>((Ticks % McSecsPerMin) / McSecsPerSec);
    MSec = static_cast<int>((Ticks % McSecsPerSec) / 1000);
}

void TCustomPgTimeStamp::InternalDecodeDateTime(std::int32_t Days, std::int64_t Ticks, int& Year, int& Month,
                                                int& Day, int& Hour, int& Minute, int& Second, int& MSec) {
    InternalDecodeDate(Days, Year, Month, Day);
    InternalDecodeTime(Ticks, Hour, Minute, Second, MSec);
}

void TCustomPgTimeStamp::InternalEncodeDate(std::int32_t& Days, int Year, int Month, int Day) {
    // 64 bits are needed because near the upper year limit year * 365 is already about 2.146
    // billion, and adding year / 4 exceeds a 32-bit integer.
    std::int64_t year = Year;
    if (year < 0) ++year; // astronomical numbering: 1 BC is year 0
    // The limits are compared after the shift to astronomical years, so the earliest date accepted
    // is 24 November of input year -4714, which the formula below turns into Julian day 0. The
    // upper year is exclusive.
    const bool afterMin = year > JulianMinYear ||
                          (year == JulianMinYear &&
                           (Month > JulianMinMonth || (Month == JulianMinMonth && Day >= JulianMinDay)));
    if (!afterMin || year >= JulianMaxYear) throw EConvertError(txt::DateRange);
    // Has to precede the day check, because MonthLength indexes its table with the month.
    if (Month < 1 || Month > 12) throw EConvertError(txt::MonthRange);
    if (Day < 1 || Day > MonthLength(year, Month)) throw EConvertError(txt::DayRange);
    std::int64_t month = Month;
    // January and February count as months 14 and 15 of the previous year, which puts the leap day
    // at the end. Adding about 4800 keeps the year positive, so the truncating divisions below
    // round down.
    if (month > 2) {
        month += 1;
        year += 4800;
    } else {
        month += 13;
        year += 4799;
    }
    const std::int64_t century = year / 100;
    // For 2000-01-01 the year is 6799, the month 14 and the century 67: 2481635 - 32167 + 1699 -
    // 67 + 16 + 428 + 1 = 2451545, the epoch itself, so Days becomes 0.
    const std::int64_t julian =
        year * 365 - 32167 + year / 4 - century + century / 4 + 7834 * month / 256 + Day;
    Days = static_cast<std::int32_t>(julian - POSTGRES_EPOCH_JDATE);
}

void TCustomPgTimeStamp::InternalEncodeTime(std::int64_t& Ticks, int Hour, int Minute, int Second, int MSec) {
    // All checks run before Ticks is written, so a refused time leaves it unchanged. Hour 24 and
    // second 60 are refused.
    if (Hour < 0 || Hour > 23) throw EConvertError(txt::HourRange);
    if (Minute < 0 || Minute > 59) throw EConvertError(txt::MinuteRange);
    if (Second < 0 || Second > 59) throw EConvertError(txt::SecondRange);
    if (MSec < 0 || MSec > 999) throw EConvertError(txt::MicrosecondRange);
    // MSec is in milliseconds, hence the factor 1000: 01:02:03.004 becomes 3723004000.
    Ticks = ((std::int64_t(Hour) * 60 + Minute) * 60 + Second) * McSecsPerSec + std::int64_t(MSec) * 1000;
}

void TCustomPgTimeStamp::InternalEncodeDateTime(std::int32_t& Days, std::int64_t& Ticks, int Year, int Month,
                                                int Day, int Hour, int Minute, int Second, int MSec) {
    // The date is stored before the time is checked, so a bad hour raises with Days already
    // changed.
    InternalEncodeDate(Days, Year, Month, Day);
    InternalEncodeTime(Ticks, Hour, Minute, Second, MSec);
}

// ---------------------------------------------------------------------------
// TPgTimeStamp
// ---------------------------------------------------------------------------

namespace {

// The platform date-time of a day number (from 2000-01-01) and a fraction of
// a day, in the platform's form for dates before 30 December 1899 (the time
// subtracted from the day), clamped to the platform's range.
TDateTime DayAndFractionToDateTime(std::int64_t Days, double Fraction) {
    // Summed in 64 bits so that even the extreme day numbers reach the range tests without
    // overflow.
    const std::int64_t day = Days + PostgresBaseDate;
    if (day < static_cast<std::int64_t>(MinDateTime)) return MinDateTime;
    if (day > static_cast<std::int64_t>(MaxDateTime)) return MaxDateTime;
    // With day -1 and a fraction of 0.25 the result is -1.25, which means 06:00 on 29 December
    // 1899; adding would give -0.75, a different day and time.
    const double result = day >= 0 ? double(day) + Fraction : double(day) - Fraction;
    if (std::isnan(result)) return MinDateTime;
    // A day equal to the upper limit passes the integer test above, so the sum with its fraction
    // is clamped once more.
    return std::min(result, MaxDateTime);
}

} // namespace

TDateTime TPgTimeStamp::ToDateTime(std::int32_t Days, std::int64_t Ticks) {
    // The markers are tested first and Days is ignored for them; divided as ordinary ticks they
    // would come out as a span of over a hundred million days.
    if (Ticks == PgTimeStampPosInfinity) return MaxDateTime;
    if (Ticks == PgTimeStampNegInfinity) return MinDateTime;
    return DayAndFractionToDateTime(Days, double(Ticks) / double(McSecsPerDay));
}

void TPgTimeStamp::FromDateTime(TDateTime Value, std::int32_t& Days, std::int64_t& Ticks) {
    // Truncation towards zero matches the platform's negative form: -1.25 belongs to day -1, where
    // rounding down would give -2. 36526.5 gives day 0 and 43200000000 ticks.
    Days = static_cast<std::int32_t>(std::trunc(Value)) - PostgresBaseDate;
    int hour, minute, second, msec;
    ::DecodeTime(Value, hour, minute, second, msec);
    Ticks = hour * McSecsPerHour + minute * McSecsPerMin + second * McSecsPerSec + std::int64_t(msec) * 1000;
}

// Fractions is taken as milliseconds. A record with no date, such as TPgTime produces, has month 0
// and is refused with the month error.
void TPgTimeStamp::FromSQLTimeStamp(const TSQLTimeStamp& Value, std::int32_t& Days, std::int64_t& Ticks) {
    InternalEncodeDateTime(Days, Ticks, Value.Year, Value.Month, Value.Day, Value.Hour, Value.Minute,
                           Value.Second, static_cast<int>(Value.Fractions));
}

void TPgTimeStamp::ToSQLTimeStamp(std::int32_t Days, std::int64_t Ticks, TSQLTimeStamp& Value) {
    // The infinities have no fields of their own: they take the ends of the
    // range a time stamp record can carry, as AsSQLTimeStamp does.
    if (Ticks == PgTimeStampNegInfinity) {
        Value = TSQLTimeStamp{1, 1, 1, 0, 0, 0, 0};
        return;
    }
    if (Ticks == PgTimeStampPosInfinity) {
        Value = TSQLTimeStamp{9999, 12, 31, 23, 59, 59, 999};
        return;
    }
    int year, month, day, hour, minute, second, msec;
    InternalDecodeDateTime(Days, Ticks, year, month, day, hour, minute, second, msec);
    // The year is narrowed to 16 bits without a range test here; GetAsSQLTimeStamp checks it
    // before calling.
    Value.Year = static_cast<std::int16_t>(year);
    Value.Month = static_cast<std::uint16_t>(month);
    Value.Day = static_cast<std::uint16_t>(day);
    Value.Hour = static_cast<std::uint16_t>(hour);
    Value.Minute = static_cast<std::uint16_t>(minute);
    Value.Second = static_cast<std::uint16_t>(second);
    Value.Fractions = static_cast<std::uint32_t>(msec);
}

TDateTime TPgTimeStamp::GetAsDateTime() const {
    return ToDateTime(FDays, FTicks);
}

void TPgTimeStamp::SetAsDateTime(TDateTime Value) {
    TCustomPgTimeStamp::SetAsDateTime(Value);
    // MaxDateTime written here is stored as an ordinary date and time, not as the infinity marker,
    // so reading an infinite value and writing it back does not restore it.
    FromDateTime(Value, FDays, FTicks);
}

TSQLTimeStamp TPgTimeStamp::GetAsSQLTimeStamp() const {
    // The markers must be handled before decoding, which would treat them as real ticks. After
    // that, BC years and years above 9999 are moved to the nearest end of the record's range.
    if (FTicks == PgTimeStampNegInfinity) return TSQLTimeStamp{1, 1, 1, 0, 0, 0, 0};
    if (FTicks == PgTimeStampPosInfinity) return TSQLTimeStamp{9999, 12, 31, 23, 59, 59, 999};
    int year, month, day, hour, minute, second, msec;
    InternalDecodeDateTime(FDays, FTicks, year, month, day, hour, minute, second, msec);
    if (year < 0) return TSQLTimeStamp{1, 1, 1, 0, 0, 0, 0};
    if (year > 9999) return TSQLTimeStamp{9999, 12, 31, 23, 59, 59, 999};
    TSQLTimeStamp result;
    ToSQLTimeStamp(FDays, FTicks, result);
    return result;
}

void TPgTimeStamp::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
    TCustomPgTimeStamp::SetAsSQLTimeStamp(Value);
    FromSQLTimeStamp(Value, FDays, FTicks);
}

void TPgTimeStamp::Assign(const TPgSharedObject& Source) {
    // The base call rejects foreign types. A date or time source then passes but fails the cast
    // below, and this object keeps its old zone offset.
    TCustomPgTimeStamp::Assign(Source);
    if (const auto* source = dynamic_cast<const TPgTimeStamp*>(&Source))
        FTimeZoneOffset = source->FTimeZoneOffset;
}

int TPgTimeStamp::Compare(const TCustomPgTimeStamp& Value) const {
    // Infinities are settled on ticks alone, so two values with the same marker are equal whatever
    // their day numbers. Finite values compare by day, then ticks; null flags and zone offsets
    // play no part.
    const std::int64_t a = FTicks, b = Value.Ticks();
    if (a == PgTimeStampPosInfinity || b == PgTimeStampPosInfinity)
        return a == b ? 0 : (a == PgTimeStampPosInfinity ? 1 : -1);
    if (a == PgTimeStampNegInfinity || b == PgTimeStampNegInfinity)
        return a == b ? 0 : (a == PgTimeStampNegInfinity ? -1 : 1);
    if (FDays != Value.Days()) return FDays < Value.Days() ? -1 : 1;
    if (a != b) return a < b ? -1 : 1;
    return 0;
}

// ---------------------------------------------------------------------------
// TPgDate
// ---------------------------------------------------------------------------

TDateTime TPgDate::ToDateTime(std::int32_t Days) {
    // Infinite dates need no test of their own, as their extreme day numbers fall outside the
    // platform's range and are clamped.
    return DayAndFractionToDateTime(Days, 0.0);
}

void TPgDate::FromDateTime(TDateTime Value, std::int32_t& Days) {
    Days = static_cast<std::int32_t>(std::trunc(Value)) - PostgresBaseDate;
}

void TPgDate::FromSQLTimeStamp(const TSQLTimeStamp& Value, std::int32_t& Days) {
    InternalEncodeDate(Days, Value.Year, Value.Month, Value.Day);
}

TDateTime TPgDate::GetAsDateTime() const {
    return ToDateTime(FDays);
}

void TPgDate::SetAsDateTime(TDateTime Value) {
    TCustomPgTimeStamp::SetAsDateTime(Value);
    // Only FDays is written; the time of day in Value is dropped and FTicks keeps what it held.
    FromDateTime(Value, FDays);
}

TSQLTimeStamp TPgDate::GetAsSQLTimeStamp() const {
    int year, month, day;
    InternalDecodeDate(FDays, year, month, day);
    if (year < 0) return TSQLTimeStamp{1, 1, 1, 0, 0, 0, 0};
    // The upper end is the start of the last day, since a date has no time, unlike the timestamp's
    // 23:59:59.999.
    if (year > 9999) return TSQLTimeStamp{9999, 12, 31, 0, 0, 0, 0};
    return TSQLTimeStamp{static_cast<std::int16_t>(year),
                         static_cast<std::uint16_t>(month),
                         static_cast<std::uint16_t>(day),
                         0,
                         0,
                         0,
                         0};
}

void TPgDate::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
    TCustomPgTimeStamp::SetAsSQLTimeStamp(Value);
    FromSQLTimeStamp(Value, FDays);
}

int TPgDate::Compare(const TCustomPgTimeStamp& Value) const {
    // Ticks are ignored, so a date equals any timestamp on the same day.
    return FDays == Value.Days() ? 0 : (FDays < Value.Days() ? -1 : 1);
}

// ---------------------------------------------------------------------------
// TPgTime
// ---------------------------------------------------------------------------

TDateTime TPgTime::ToDateTime(std::int64_t Ticks) {
    // The result is a bare fraction on the platform's day 0: 06:00 gives 0.25.
    return double(Ticks) / double(McSecsPerDay);
}

void TPgTime::FromDateTime(TDateTime Value, std::int64_t& Ticks) {
    double whole;
    // The absolute value handles dates before the platform's day 0, where the time is subtracted:
    // -1.25 still means 06:00.
    const double fraction = std::fabs(std::modf(Value, &whole));
    // Rounds to the nearest microsecond, finer than the milliseconds TPgTimeStamp keeps from a
    // TDateTime. A fraction just under 1 can round up to McSecsPerDay itself.
    Ticks = static_cast<std::int64_t>(std::nearbyint(fraction * double(McSecsPerDay)));
}

void TPgTime::FromSQLTimeStamp(const TSQLTimeStamp& Value, std::int64_t& Ticks) {
    InternalEncodeTime(Ticks, Value.Hour, Value.Minute, Value.Second, static_cast<int>(Value.Fractions));
}

TDateTime TPgTime::GetAsDateTime() const {
    return ToDateTime(FTicks);
}

void TPgTime::SetAsDateTime(TDateTime Value) {
    TCustomPgTimeStamp::SetAsDateTime(Value);
    FromDateTime(Value, FTicks);
}

TSQLTimeStamp TPgTime::GetAsSQLTimeStamp() const {
    int hour, minute, second, msec;
    InternalDecodeTime(FTicks, hour, minute, second, msec);
    return TSQLTimeStamp{0,
                         0,
                         0,
                         static_cast<std::uint16_t>(hour),
                         static_cast<std::uint16_t>(minute),
                         static_cast<std::uint16_t>(second),
                         static_cast<std::uint32_t>(msec)};
}

void TPgTime::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
    TCustomPgTimeStamp::SetAsSQLTimeStamp(Value);
    FromSQLTimeStamp(Value, FTicks);
}

void TPgTime::Assign(const TPgSharedObject& Source) {
    TCustomPgTimeStamp::Assign(Source);
    if (const auto* source = dynamic_cast<const TPgTime*>(&Source)) FTimeZoneOffset = source->FTimeZoneOffset;
}

int TPgTime::Compare(const TCustomPgTimeStamp& Value) const {
    // Compares the stored ticks only: times read with different zone offsets are not brought to a
    // common zone first.
    return FTicks == Value.Ticks() ? 0 : (FTicks < Value.Ticks() ? -1 : 1);
}

std::int32_t TPgTime::GetTimeZoneOffset() const {
    // A time of day has no date to look an offset up for, so the present moment's offset stands
    // in.
    return FHasTimeZone ? postgresql_detail::PgCurrentLocalOffset() : 0;
}

// ---------------------------------------------------------------------------
// Moving (day, tick) pairs between UTC, local and server time
// ---------------------------------------------------------------------------

// The ticks and the span may be anything a server sent: whole days are
// carried in 64 bits, so nothing overflows, and a day beyond 32 bits is an
// error rather than a wrapped date.
void AddTimeSpan(std::int32_t& Days, std::int64_t& Ticks, std::int64_t Span) {
    // Whole days are split off both numbers before the remainders are added, because Ticks + Span
    // could overflow. The infinity markers are treated like any other count here, so callers have
    // to sort them out beforehand.
    std::int64_t days = std::int64_t(Days) + Ticks / McSecsPerDay + Span / McSecsPerDay;
    std::int64_t ticks = Ticks % McSecsPerDay + Span % McSecsPerDay;
    // Each remainder is under a day in size, so this runs at most twice. 01:00 on day 0 with a
    // span of minus two hours gives -3600000000, which becomes day -1 at 82800000000, or 23:00.
    while (ticks < 0) {
        --days;
        ticks += McSecsPerDay;
    }
    while (ticks >= McSecsPerDay) {
        ++days;
        ticks -= McSecsPerDay;
    }
    // Checked before either output is written, so a failed shift leaves the pair as it was.
    if (days < INT32_MIN || days > INT32_MAX) throw EConvertError(txt::DateRange);
    Days = static_cast<std::int32_t>(days);
    Ticks = ticks;
}

void UTCTimeToLocalTime(std::int32_t& Days, std::int64_t& Ticks, std::int32_t Offset) {
    // Widened before multiplying, since an offset of 7200 seconds is already 7200000000
    // microseconds, beyond 32 bits.
    AddTimeSpan(Days, Ticks, std::int64_t(Offset) * McSecsPerSec);
}

void UTCTimeToLocalTime(std::int32_t& Days, std::int64_t& Ticks) {
    // The offset is looked up from the unshifted pair, before the call changes it, and by the
    // UTC-based function because the pair is still UTC.
    UTCTimeToLocalTime(Days, Ticks,
                       postgresql_detail::PgLocalOffsetByUTC(TPgTimeStamp::ToDateTime(Days, Ticks)));
}

void LocalTimeToUTCTime(std::int32_t& Days, std::int64_t& Ticks, std::int32_t Offset) {
    AddTimeSpan(Days, Ticks, -std::int64_t(Offset) * McSecsPerSec);
}

void LocalTimeToUTCTime(std::int32_t& Days, std::int64_t& Ticks) {
    // The pair is local time here, so the lookup by local moment is used rather than the one by
    // UTC.
    LocalTimeToUTCTime(Days, Ticks, postgresql_detail::PgLocalOffset(TPgTimeStamp::ToDateTime(Days, Ticks)));
}

void ServerTimeToUTCTime(std::int32_t& Days, std::int64_t& Ticks, std::int32_t Offset) {
    LocalTimeToUTCTime(Days, Ticks, Offset);
}

void ServerTimeToLocalTime(std::int32_t& Days, std::int64_t& Ticks, std::int32_t& Offset) {
    // The order matters: the incoming server offset is needed to reach UTC, and only the UTC
    // moment tells which local offset applies. With a server offset of 3600 and a local one of
    // -18000, 12:00 becomes 11:00 UTC, then 06:00, and Offset returns -18000.
    LocalTimeToUTCTime(Days, Ticks, Offset);
    Offset = postgresql_detail::PgLocalOffsetByUTC(TPgTimeStamp::ToDateTime(Days, Ticks));
    UTCTimeToLocalTime(Days, Ticks, Offset);
}
