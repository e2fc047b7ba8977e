// UTC offsets of the local zone (see TimeZones.h).
#include "framework/TimeZones.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>

#include "framework/CivilDate.h"

using framework::Join;
using framework::Split;
using framework::SplitDateTime;

namespace {

// Seconds since 1970 of a date-time read as UTC (rounded to the second).
int64_t ToUnixSeconds(TDateTime value) {
    const SplitDateTime s = Split(value);
    const int64_t secs = static_cast<int64_t>(std::llround(s.TimeOfDay * 86400.0));
    return (s.Day + framework::DateTimeEpoch) * 86400 + secs;
}

int64_t BrokenDownSeconds(const std::tm& t) {
    return framework::DaysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                                    static_cast<unsigned>(t.tm_mday)) *
               86400 +
           t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

// The zone's rules are read again (a changed TZ or zone file) at most once
// a minute, not at every conversion: each reading asks the file system.
void RefreshZoneRules() {
    static std::atomic<int64_t> lastRead{INT64_MIN};
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    int64_t last = lastRead.load(std::memory_order_relaxed);
    if (last != INT64_MIN && now - last < 60) return;
    if (lastRead.compare_exchange_strong(last, now)) tzset();
}

// Offset of the zone at a UTC instant (seconds since 1970), and whether
// daylight-saving time is in force then.
int64_t OffsetAtInstant(std::time_t instant, bool& isDst) {
    RefreshZoneRules();
    std::tm local{};
    localtime_r(&instant, &local);
    isDst = local.tm_isdst > 0;
    return BrokenDownSeconds(local) - static_cast<int64_t>(instant);
}

// The zone's standard offset in a year: daylight time only ever adds, so
// the smaller of the January and July offsets.
int64_t StandardOffset(int64_t year) {
    bool dst;
    const int64_t jan =
        OffsetAtInstant(static_cast<std::time_t>(framework::DaysFromCivil(year, 1, 1) * 86400), dst);
    const int64_t jul =
        OffsetAtInstant(static_cast<std::time_t>(framework::DaysFromCivil(year, 7, 1) * 86400), dst);
    return std::min(jan, jul);
}

int64_t YearOf(TDateTime value) {
    return framework::DecodeDay(Split(value).Day).Year;
}

} // namespace

TDateTime GetDayOfWeek(int year, int month, int dayOfWeek, int week, int hour, int minute, int second,
                       int msec) {
    const double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
    int64_t day;
    if (week >= 5) {
        if (!framework::TryEncodeDay(year, month, framework::DaysInMonth(year, month), day)) return 0;
        while ((framework::DayOfWeekOfDay(day) - 1) != dayOfWeek)
            --day;
        return Join(day, time);
    }
    if (!framework::TryEncodeDay(year, month, 1, day)) return 0;
    int delta = dayOfWeek - (framework::DayOfWeekOfDay(day) - 1);
    if (delta < 0) delta += 7;
    return Join(day + delta + 7 * (week - 1), time);
}

namespace {

bool IsDstAt(int64_t instant) {
    bool dst;
    OffsetAtInstant(static_cast<std::time_t>(instant), dst);
    return dst;
}

// The first second at which daylight time is in force (or not) after
// `from`, given that it changes before `to`.
int64_t FindSwitch(int64_t from, int64_t to) {
    const bool before = IsDstAt(from);
    while (to - from > 1) {
        const int64_t mid = from + (to - from) / 2;
        if (IsDstAt(mid) == before)
            from = mid;
        else
            to = mid;
    }
    return to;
}

} // namespace

void GetDaylightChanges(int year, TDateTime& daylightStart, TDateTime& standardStart, bool useDaylight) {
    daylightStart = standardStart = std::nan("");
    if (!useDaylight) return;
    const int64_t first = framework::DaysFromCivil(year, 1, 1) * 86400;
    const int64_t last = framework::DaysFromCivil(year + 1, 1, 1) * 86400;
    const int64_t standard = StandardOffset(year);
    int64_t dstOn = -1, dstOff = -1;
    for (int64_t t = first; t < last; t += 86400) {
        const int64_t next = std::min(t + 86400, last);
        if (IsDstAt(t) == IsDstAt(next)) continue;
        const int64_t at = FindSwitch(t, next);
        if (IsDstAt(at))
            dstOn = at;
        else
            dstOff = at;
    }
    if (dstOn < 0 || dstOff < 0) return;
    bool dst;
    const int64_t daylight = OffsetAtInstant(static_cast<std::time_t>(dstOn), dst);
    auto toDateTime = [](int64_t unixSeconds) {
        return static_cast<double>(unixSeconds) / 86400.0 - static_cast<double>(framework::DateTimeEpoch);
    };
    daylightStart = toDateTime(dstOn + standard);
    standardStart = toDateTime(dstOff + daylight);
}

int64_t GetUTCOffset(TDateTime localTime, bool useDaylight) {
    // The local wall-clock time read as UTC, shifted by the offset that
    // applies near it, lands on the instant; a second pass settles moments
    // close to a transition.
    const int64_t wall = ToUnixSeconds(localTime);
    bool dst;
    int64_t offset = OffsetAtInstant(static_cast<std::time_t>(wall), dst);
    offset = OffsetAtInstant(static_cast<std::time_t>(wall - offset), dst);
    if (!useDaylight) return StandardOffset(YearOf(localTime));
    return offset;
}

int64_t GetUTCOffsetByUTCTime(TDateTime utcTime, bool useDaylight) {
    if (!useDaylight) return StandardOffset(YearOf(utcTime));
    bool dst;
    return OffsetAtInstant(static_cast<std::time_t>(ToUnixSeconds(utcTime)), dst);
}

TDateTime AddTimeSpan(TDateTime dateTime, double span) {
    int64_t days = static_cast<int64_t>(std::trunc(dateTime)) + static_cast<int64_t>(std::trunc(span));
    double fraction = std::fabs(dateTime - std::trunc(dateTime)) + (span - std::trunc(span));
    if (fraction < 0) {
        fraction += 1;
        --days;
    } else if (fraction >= 1) {
        fraction -= 1;
        ++days;
    }
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

TDateTime UTCTimeToTimeZoneByOffset(TDateTime utcTime, double offsetDays) {
    const TDateTime result = AddTimeSpan(utcTime, offsetDays);
    return result < CRFunctions::MinDateTime ? CRFunctions::MinDateTime : result;
}

TDateTime UTCTimeToLocalTime(TDateTime utcTime, bool useDaylight) {
    return UTCTimeToTimeZoneByOffset(
        utcTime, static_cast<double>(GetUTCOffsetByUTCTime(utcTime, useDaylight)) / 86400.0);
}

int GetLocalTimeZoneOffset() {
    bool dst;
    return static_cast<int>(OffsetAtInstant(std::time(nullptr), dst) / 60);
}
