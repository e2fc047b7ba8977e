// Date and time as separate fields, the record in which SQL time stamps
// travel between the data layer and the database provider.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/DateTime.h"

class TFormatSettings;

// Fractions count milliseconds, as the data layer stores them.
struct TSQLTimeStamp {
    int16_t Year = 0;
    uint16_t Month = 0;
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint32_t Fractions = 0;
};

// A time stamp with its zone: offset from UTC in hours and minutes (both
// carry the sign of the offset).
struct TSQLTimeStampOffset {
    int16_t Year = 0;
    uint16_t Month = 0;
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint32_t Fractions = 0;
    int16_t TimeZoneHour = 0;
    int16_t TimeZoneMinute = 0;
};

// Record cells hold these as 16 and 20 bytes.
static_assert(sizeof(TSQLTimeStamp) == 16);
static_assert(sizeof(TSQLTimeStampOffset) == 20);

inline bool operator==(const TSQLTimeStamp& a, const TSQLTimeStamp& b) {
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
           a.Minute == b.Minute && a.Second == b.Second && a.Fractions == b.Fractions;
}

inline constexpr TSQLTimeStamp NullSQLTimeStamp{};

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);
// Raises EConvertError "Invalid argument to date encode" / "... time encode"
// for fields out of range; the all-zero stamp gives 0.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& value);
bool TryDateTimeFromSQLTimeStamp(const TSQLTimeStamp& value, TDateTime& result);
// Raises EConvertError "Invalid SQL date/time values" unless the fields
// form a valid date and time (the all-zero stamp passes).
void CheckSqlTimeStamp(const TSQLTimeStamp& value);
// Text through FormatDateTime; an empty format is "c" (short date, and the
// long time unless midnight). Reading raises EConvertError "Could not parse
// SQL TimeStamp string".
std::string SQLTimeStampToStr(std::string_view format, const TSQLTimeStamp& value);
TSQLTimeStamp StrToSQLTimeStamp(std::string_view text);
TSQLTimeStamp StrToSQLTimeStamp(std::string_view text, const TFormatSettings& settings);
bool TryStrToSQLTimeStamp(std::string_view text, TSQLTimeStamp& value);
bool TryStrToSQLTimeStamp(std::string_view text, TSQLTimeStamp& value, const TFormatSettings& settings);

TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime value, int tzHour = 0, int tzMinute = 0);
// The local time of the stamp (offset ignored), as the framework gives it.
TDateTime SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset& value);
TSQLTimeStamp SQLTimeStampOffsetToSQLTimeStamp(const TSQLTimeStampOffset& value);
TSQLTimeStampOffset SQLTimeStampToSQLTimeStampOffset(const TSQLTimeStamp& value);
