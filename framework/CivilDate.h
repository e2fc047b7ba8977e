// Calendar arithmetic on day numbers (days from 30 December 1899) for the
// units that need it without a full date library.
#pragma once

#include <cmath>
#include <cstdint>

namespace framework {

// Days from 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct CivilDate {
    int64_t Year;
    unsigned Month;
    unsigned Day;
};

constexpr CivilDate CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// Day 0 of the date-time scale (30 December 1899) in days from 1970.
inline constexpr int64_t DateTimeEpoch = -25569;

constexpr bool IsLeapYear(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
constexpr unsigned DaysInMonth(int64_t y, unsigned m) {
    constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Day number (days from 30 December 1899) of a date; false for no valid date.
constexpr bool TryEncodeDay(int64_t y, unsigned m, unsigned d, int64_t& day) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
    day = DaysFromCivil(y, m, d) - DateTimeEpoch;
    return true;
}

constexpr CivilDate DecodeDay(int64_t day) {
    return CivilFromDays(day + DateTimeEpoch);
}

// 1 = Sunday .. 7 = Saturday.
constexpr int DayOfWeekOfDay(int64_t day) {
    // 30 December 1899 was a Saturday.
    int64_t w = (day + 6) % 7;
    if (w < 0) w += 7;
    return static_cast<int>(w) + 1;
}

// A date-time as its day number (the value truncated) and the fraction of
// the day (0 <= t < 1), and back; right on both sides of day 0, where dates
// before 30 December 1899 keep their time as a subtracted fraction.
struct SplitDateTime {
    int64_t Day;
    double TimeOfDay;
};

inline SplitDateTime Split(double value) {
    const double day = std::trunc(value);
    return {static_cast<int64_t>(day), std::fabs(value - day)};
}

inline double Join(int64_t day, double timeOfDay) {
    return day >= 0 ? static_cast<double>(day) + timeOfDay : static_cast<double>(day) - timeOfDay;
}

} // namespace framework
