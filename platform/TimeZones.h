// Named time zones of the system's time-zone database: the offset from UTC
// a zone such as "Europe/Berlin" has at a given moment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Seconds east of UTC in the zone Name at the UTC moment UtcSeconds (seconds
// since 1970-01-01 00:00 UTC); none when the system has no such zone. A
// name that would leave the database's folder ("..", a leading '/') is no
// zone. Zone files are read once per process and kept; any thread may call.
std::optional<std::int32_t> ZoneOffsetAtUTC(const std::string& Name, std::int64_t UtcSeconds);

// The same for a wall-clock moment of the zone (seconds since 1970-01-01
// 00:00 of the zone's own clock). A moment that the clock skips or passes
// twice takes the offset in force before the change.
std::optional<std::int32_t> ZoneOffsetAtLocal(const std::string& Name, std::int64_t LocalSeconds);

} // namespace platform
