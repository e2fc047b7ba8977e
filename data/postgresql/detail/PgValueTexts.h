// Every message text of the provider's value layer (value objects, type map
// and wire codecs), in one place so they can be checked at a glance.
#pragma once

namespace postgresql_detail::pgvaluetext {

// Internal invariants, with the unit they guard.
inline constexpr const char* AssertPgObjects = "Assertion failure (PgObjects)";
inline constexpr const char* AssertPgClasses = "Assertion failure (PgClasses)";

// Date, time and timestamp values.
inline constexpr const char* DateRange = "Value is either too large or too small for PgTimeStamp";
inline constexpr const char* MonthRange = "Month is out of range";
inline constexpr const char* DayRange = "Day is out of range";
inline constexpr const char* HourRange = "Hour is out of range";
inline constexpr const char* MinuteRange = "Minute is out of range";
inline constexpr const char* SecondRange = "Second is out of range";
inline constexpr const char* MicrosecondRange = "Microsecond is out of range";
inline constexpr const char* MilliSecondRange = "MilliSecond is out of range";
inline constexpr const char* InvalidDate = "Invalid DATE string";
inline constexpr const char* InvalidTime = "Invalid TIME string";
inline constexpr const char* InvalidTimeStamp = "Invalid TIMESTAMP string";

// Intervals and numerics.
inline constexpr const char* InvalidInterval = "Invalid interval string";
inline constexpr const char* InvalidPoint = "Invalid POINT string";
inline constexpr const char* InvalidGeometric = "Invalid geometric string";
// A segment or a box given another number of points.
inline constexpr const char* FixedPointCount = "%s holds exactly %d points, not %d";
inline constexpr const char* InvalidNumericString = "Invalid NUMERIC string: '%s'";
inline constexpr const char* InvalidNumericValue = "Invalid numeric value";
// A value that does not fit the integer or decimal it is read into.
inline constexpr const char* ValueOutOfRange = "Value %s is out of range for %s";

// Conversions of parameter and field values.
inline constexpr const char* CannotConvertType = "Cannot convert type";
inline constexpr const char* OutputParamType =
    "DataType of %s output parameter does not correspond to the type returned by query";
// A wire value whose length does not fit its type.
inline constexpr const char* BadValueLength = "Invalid length %d of a binary %s value";
// Types that have no binary form to write.
inline constexpr const char* UnsupportedValueType = "Values of data type %d are not supported";

} // namespace postgresql_detail::pgvaluetext
