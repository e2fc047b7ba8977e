// SQL time stamps kept as broken-down fields: comparison (sorting, locating,
// filtering) and formatting with the date-time format letters, including
// fractions of up to seven digits.
#pragma once

#include <string>
#include <string_view>

#include "framework/SQLTimeStamp.h"

class TFormatSettings;

// -1, 0 or 1 comparing year, month, day, hour, minute, second, fractions.
int SQLTimeStampCompare(const TSQLTimeStamp& a, const TSQLTimeStamp& b);
// Both values in UTC first; negative, zero or positive.
int SQLTimeStampOffsetCompare(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b);
// The UTC time stamp of a value with a zone. Raises EConvertError "Invalid
// argument to date encode" when a zone is set and the fields form no date.
TSQLTimeStamp ConvertToUTC(const TSQLTimeStampOffset& value);

// Formats with the date-time format letters (C, D..DDDDDD, M..MMMM, Y, H, N,
// S, Z..ZZZZZZZ, T, TT, AM/PM, A/P, AMPM, AAA, AAAA, quoted text, "/" and
// ":" as the settings' separators); an empty format is "C". The numeric
// letters write the fields as they are; only day names need a valid date
// (EConvertError "Invalid argument to date encode" otherwise). The letters
// G and E write no era and the plain year: there is no alternative calendar.
void DateTimeToString(std::string& result, std::string_view format, const TSQLTimeStamp& value,
                      const TFormatSettings& settings);
