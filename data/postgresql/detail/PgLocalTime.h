// The local machine's UTC offsets as the value layer needs them.
#pragma once

#include <cstdint>

using TDateTime = double;

// The record store's shared routines (data/storage/CRFunctions.h). That
// header cannot sit beside platform/DateTime.h in one translation unit (both
// define MinDateTime differently), so the two are declared here as well.
std::int64_t GetUTCOffset(TDateTime localTime, bool useDaylight);
std::int64_t GetUTCOffsetByUTCTime(TDateTime utcTime, bool useDaylight);

namespace detail {
// Seconds east of UTC at a local moment, at a UTC moment, and now.
inline std::int32_t PgLocalOffset(TDateTime localTime) {
    return static_cast<std::int32_t>(GetUTCOffset(localTime, true));
}
inline std::int32_t PgLocalOffsetByUTC(TDateTime utcTime) {
    return static_cast<std::int32_t>(GetUTCOffsetByUTCTime(utcTime, true));
}
std::int32_t PgCurrentLocalOffset();
} // namespace detail
