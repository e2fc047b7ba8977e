// Wall-clock helpers of the terminal component: the date-time of events and
// the time stamps of its log lines.
#pragma once

#include <string>

namespace detail {

// Now as a day count from 1899-12-30 with the time as the fraction (local).
double NowDateTime();
// Now as "dd/mm hh:nn:ss:zzz" (log lines) or "dd/mm/yy hh:nn:ss:zzz" (banner).
std::string NowLogStamp(bool withYear);

} // namespace detail
