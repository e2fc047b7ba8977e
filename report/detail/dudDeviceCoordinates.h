// Device coordinates of a view from its size and place times a scale,
// which a template or a script may make larger than an int holds.
#pragma once

#include <algorithm>
#include <cmath>

namespace report_detail {

// Held at the nearest end of a range in which the canvas can still offset
// a rectangle and take its width without overflow (NaN counts as 0), and
// rounded with halves to even.
constexpr double kCoordinateLimit = 1 << 29;
inline int DeviceCoordinate(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::nearbyint(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)));
}

} // namespace report_detail
