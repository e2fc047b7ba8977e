// SQL time stamps: conversion to and from day counts and text.
#include "framework/SQLTimeStamp.h"

#include "framework/FormatSettings.h"
#include "platform/Exception.h"

namespace {

// Converts SQL time stamps, kept as separate fields, to and from TDateTime day counts and text.
// Text passes through the day count both ways: reading parses to a TDateTime and splits it,
// writing encodes the fields and formats the result. The all-zero stamp is answered with 0 before
// the fields are encoded. Stamps with a zone reuse the plain conversions, and the zone takes no
// part in the arithmetic.
constexpr const char* kDateEncode = "Invalid argument to date encode";
constexpr const char* kTimeEncode = "Invalid argument to time encode";
constexpr const char* kInvalidStamp = "Invalid SQL date/time values";
constexpr const char* kCannotParse = "Could not parse SQL TimeStamp string";

// Month 0 and day 0 name no calendar date, so the conversions ask this before they encode the
// fields.
bool IsZero(const TSQLTimeStamp& v) {
    return v.Year == 0 && v.Month == 0 && v.Day == 0 && v.Hour == 0 && v.Minute == 0 && v.Second == 0 &&
           v.Fractions == 0;
}

} // namespace

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    TSQLTimeStamp r;
    r.Year = int16_t(y);
    r.Month = uint16_t(mo);
    r.Day = uint16_t(d);
    r.Hour = uint16_t(h);
    r.Minute = uint16_t(mi);
    r.Second = uint16_t(s);
    r.Fractions = uint32_t(ms);
    return r;
}

// result is written on success alone; after false it still holds the caller's value.
bool TryDateTimeFromSQLTimeStamp(const TSQLTimeStamp& v, TDateTime& result) {
    if (IsZero(v)) {
        result = 0;
        return true;
    }
    TDateTime d, t;
    if (!TryEncodeDate(v.Year, v.Month, v.Day, d)) return false;
    // Fractions is compared while unsigned: a very large value could turn negative in the cast to
    // int.
    if (v.Fractions > 999 || !TryEncodeTime(v.Hour, v.Minute, v.Second, int(v.Fractions), t)) return false;
    // Before day 0 the time is taken away, as the fraction counts away from zero: day -1 at 06:00
    // is -1 - 0.25 = -1.25. Adding would give -0.75, whose whole part is 0.
    result = d < 0 ? d - t : d + t;
    return true;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& v) {
    if (IsZero(v)) return 0;
    TDateTime d, t;
    // The date is encoded first, so a stamp wrong in both parts reports the date.
    if (!TryEncodeDate(v.Year, v.Month, v.Day, d)) throw EConvertError(kDateEncode);
    if (v.Fractions > 999 || !TryEncodeTime(v.Hour, v.Minute, v.Second, int(v.Fractions), t))
        throw EConvertError(kTimeEncode);
    return d < 0 ? d - t : d + t;
}

void CheckSqlTimeStamp(const TSQLTimeStamp& v) {
    TDateTime ignored;
    if (!TryDateTimeFromSQLTimeStamp(v, ignored)) throw EConvertError(kInvalidStamp);
}

std::string SQLTimeStampToStr(std::string_view format, const TSQLTimeStamp& value) {
    return FormatDateTime(format.empty() ? std::string_view("c") : format, SQLTimeStampToDateTime(value));
}

bool TryStrToSQLTimeStamp(std::string_view text, TSQLTimeStamp& value) {
    return TryStrToSQLTimeStamp(text, value, FormatSettings());
}

bool TryStrToSQLTimeStamp(std::string_view text, TSQLTimeStamp& value, const TFormatSettings& settings) {
    TDateTime d;
    if (!TryStrToDateTime(text, d, settings)) return false;
    value = DateTimeToSQLTimeStamp(d);
    return true;
}

TSQLTimeStamp StrToSQLTimeStamp(std::string_view text) {
    return StrToSQLTimeStamp(text, FormatSettings());
}

TSQLTimeStamp StrToSQLTimeStamp(std::string_view text, const TFormatSettings& settings) {
    TSQLTimeStamp r;
    if (!TryStrToSQLTimeStamp(text, r, settings)) throw EConvertError(kCannotParse);
    return r;
}

TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime value, int tzHour, int tzMinute) {
    TSQLTimeStampOffset r;
    TSQLTimeStamp t = DateTimeToSQLTimeStamp(value);
    r.Year = t.Year;
    r.Month = t.Month;
    r.Day = t.Day;
    r.Hour = t.Hour;
    r.Minute = t.Minute;
    r.Second = t.Second;
    r.Fractions = t.Fractions;
    // The zone is stored beside the fields without shifting them: 10:00 with zone hour 2 stays
    // 10:00.
    r.TimeZoneHour = int16_t(tzHour);
    r.TimeZoneMinute = int16_t(tzMinute);
    return r;
}

TSQLTimeStamp SQLTimeStampOffsetToSQLTimeStamp(const TSQLTimeStampOffset& v) {
    return TSQLTimeStamp{v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second, v.Fractions};
}

TSQLTimeStampOffset SQLTimeStampToSQLTimeStampOffset(const TSQLTimeStamp& v) {
    TSQLTimeStampOffset r;
    r.Year = v.Year;
    r.Month = v.Month;
    r.Day = v.Day;
    r.Hour = v.Hour;
    r.Minute = v.Minute;
    r.Second = v.Second;
    r.Fractions = v.Fractions;
    // The zone fields keep their initial 0.
    return r;
}

TDateTime SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset& v) {
    return SQLTimeStampToDateTime(SQLTimeStampOffsetToSQLTimeStamp(v));
}
