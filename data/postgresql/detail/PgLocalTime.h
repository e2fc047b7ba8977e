// The local machine's UTC offsets as the value layer needs them.
#pragma once

#include <cstdint>

#include "framework/TimeZones.h"

namespace postgresql_detail {
// Seconds east of UTC at a local moment, at a UTC moment, and now.
inline std::int32_t PgLocalOffset(TDateTime localTime) {
    return static_cast<std::int32_t>(GetUTCOffset(localTime, true));
}
inline std::int32_t PgLocalOffsetByUTC(TDateTime utcTime) {
    return static_cast<std::int32_t>(GetUTCOffsetByUTCTime(utcTime, true));
}
std::int32_t PgCurrentLocalOffset();
} // namespace postgresql_detail
