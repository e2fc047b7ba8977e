// Dates and times as day counts from 30 December 1899 with the time of day as
// the fraction: building, splitting, calendar arithmetic, text in and out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TFormatSettings;

using TDateTime = double;

// Day 1 January 0001 and 31 December 9999 23:59:59.999.
inline constexpr TDateTime MinDateTime = -693593.0;
inline constexpr TDateTime MaxDateTime = 2958465.99999;
// Days between 1 January 0001 (day 1) and 30 December 1899.
inline constexpr int DateDelta = 693594;
inline constexpr double MSecsPerDay = 86400000.0;
inline constexpr int SecsPerDay = 86400;

// Building and splitting. Encode* raise EConvertError "Invalid argument to
// date encode" / "Invalid argument to time encode" for fields out of range.
// A value before 30 December 1899 is a negative day number minus the time of
// day: -1.25 is 29 December 1899 06:00.
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& result);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
// Also answers true for a leap year and gives the day of the week (1 = Sunday).
bool DecodeDateFully(TDateTime value, int& year, int& month, int& day, int& dow);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
// Whole day and time of day, for either sign of the date.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
// Moves by whole months, keeping the time; the day is cut to the month's end.
TDateTime IncMonth(TDateTime value, int months = 1);
// Adds a span in days correctly on both sides of day 0.
TDateTime IncMilliSecond(TDateTime value, int64_t msecs);
// Milliseconds since 1 January 0001 (the framework's time stamp) and back.
int64_t DateTimeToMSecs(TDateTime value);
TDateTime MSecsToDateTime(int64_t msecs);

// The clock, in local time.
TDateTime Now();
TDateTime Date();
TDateTime Time();
// Local time minus UTC, in minutes, at the given local time (or now).
int LocalUtcOffsetMinutes(TDateTime localTime);
int LocalUtcOffsetMinutes();
TDateTime LocalTimeToUtc(TDateTime localTime);
TDateTime UtcToLocalTime(TDateTime utcTime);
TDateTime NowUtc();

// Text. The format letters: c, d dd ddd dddd ddddd dddddd, m mm mmm mmmm,
// yy yyyy, h hh, n nn, s ss, z zzz, t tt, am/pm a/p ampm, "/" and ":" as
// the settings' separators, quoted text; m after h means minutes.
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings);
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);
// The short date, and the long time unless it is midnight.
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Reading: the order of day, month and year comes from the short date format;
// two-digit years follow the century window. Bad text raises EConvertError
// "'%s' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(std::string_view text);
TDateTime StrToDate(std::string_view text, const TFormatSettings& settings);
bool TryStrToDate(std::string_view text, TDateTime& value);
bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDateDef(std::string_view text, TDateTime def);
TDateTime StrToTime(std::string_view text);
TDateTime StrToTime(std::string_view text, const TFormatSettings& settings);
bool TryStrToTime(std::string_view text, TDateTime& value);
bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToTimeDef(std::string_view text, TDateTime def);
TDateTime StrToDateTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings);
bool TryStrToDateTime(std::string_view text, TDateTime& value);
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDateTimeDef(std::string_view text, TDateTime def);
