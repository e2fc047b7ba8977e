// UTC offsets of the local zone and date-time arithmetic across day 0.
#pragma once

#include <cstdint>

using TDateTime = double;

// Offsets are local time minus UTC.
// The date and time of the Week-th (1..4; 5 or more: the last) weekday
// (0 = Sunday) of a month.
TDateTime GetDayOfWeek(int year, int month, int dayOfWeek, int week, int hour, int minute, int second,
                       int msec);
// The year's two transition moments of the local zone: the local standard
// time at which daylight-saving time starts and the local daylight time at
// which it ends. Both NaN when the zone has no daylight time that year or
// useDaylight is false.
void GetDaylightChanges(int year, TDateTime& daylightStart, TDateTime& standardStart,
                        bool useDaylight = true);
// Offset in seconds of the local machine's zone at a local moment and at a
// UTC moment, with the zone's daylight-saving rules when useDaylight is set.
int64_t GetUTCOffset(TDateTime localTime, bool useDaylight = true);
int64_t GetUTCOffsetByUTCTime(TDateTime utcTime, bool useDaylight = true);
// The sum of a date-time and a span in days, right on both sides of day 0
// (dates before 30 December 1899 keep their time as a subtracted fraction).
TDateTime AddTimeSpan(TDateTime dateTime, double span);
// The data side's earliest date (1 January 100) is not the platform's
// (1 January 1); it lives in the unit's own namespace so both can be seen.
namespace CRFunctions {
inline constexpr TDateTime MinDateTime = -657434.0;
}
TDateTime UTCTimeToTimeZoneByOffset(TDateTime utcTime, double offsetDays);
TDateTime UTCTimeToLocalTime(TDateTime utcTime, bool useDaylight = true);
// The current offset in minutes, read anew at every call.
int GetLocalTimeZoneOffset();
