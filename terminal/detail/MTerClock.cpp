// Wall-clock helpers of the terminal component.
#include "terminal/detail/MTerClock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace detail {

namespace {

// Calendar fields and milliseconds taken from one reading of the clock.
struct LocalNow {
    std::tm tm{};
    int ms = 0;
};

// Reads the clock once, so that the milliseconds belong to the second in `tm`; two readings could
// straddle a change of second.
LocalNow Local()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    LocalNow out;
    localtime_r(&t, &out.tm);
    out.ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return out;
}

} // namespace

double NowDateTime()
{
    const LocalNow n = Local();
    // Days from 1899-12-30 to the civil date (proleptic Gregorian).
    int y = n.tm.tm_year + 1900, m = n.tm.tm_mon + 1;
    const int d = n.tm.tm_mday;
    // Counts years from March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: 0 for 1 March, 306 for 1 January.
    const unsigned doy = static_cast<unsigned>((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 moves the origin to 1970-01-01, for which this
    // gives 0.
    const long days1970 = era * 146097L + static_cast<long>(doe) - 719468L;
    // 1970-01-01 is day 25569 when counted from 1899-12-30.
    const double days = static_cast<double>(days1970 + 25569);
    const double secs = n.tm.tm_hour * 3600.0 + n.tm.tm_min * 60.0 + n.tm.tm_sec + n.ms / 1000.0;
    // The time becomes a fraction of the day: noon is 43200 / 86400 = 0.5.
    return days + secs / 86400.0;
}

// tm_mon counts from 0 and tm_year from 1900, hence the + 1 and the remainder: 124 gives "24".
std::string NowLogStamp(bool withYear)
{
    const LocalNow n = Local();
    char buf[48];
    if (withYear)
        std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d:%03d", n.tm.tm_mday, n.tm.tm_mon + 1,
                      n.tm.tm_year % 100, n.tm.tm_hour, n.tm.tm_min, n.tm.tm_sec, n.ms);
    else
        std::snprintf(buf, sizeof buf, "%02d/%02d %02d:%02d:%02d:%03d", n.tm.tm_mday, n.tm.tm_mon + 1,
                      n.tm.tm_hour, n.tm.tm_min, n.tm.tm_sec, n.ms);
    return buf;
}

} // namespace detail
