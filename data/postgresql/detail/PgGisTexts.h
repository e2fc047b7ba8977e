// Every message and fixed text of the PostGIS geometry values, in one place.
#pragma once

namespace postgresql_detail::pggistext {

inline constexpr const char* NullNotAllowed = "Variable not allow the null value";
inline constexpr const char* InvalidLength = "Invalid value length: %s";
inline constexpr const char* InvalidValue = "Invalid variable value: %s";
inline constexpr const char* InvalidType = "Invalid type of variable";
inline constexpr const char* InvalidCommand = "Invalid command format: %s";
inline constexpr const char* InvalidBrackets = "Invalid count of bracket";
inline constexpr const char* InvalidCommas = "Invalid count of commas";
inline constexpr const char* IndexOutOfRange = "Index out of range";
inline constexpr const char* NotSupported = "Operation not supported";
inline constexpr const char* FirstLastElement = "You cannot work with last and first element";
inline constexpr const char* NotClosed = "The first and last points must be equal";
inline constexpr const char* NotContinuous =
    "The last point of the previos line must be equal to the first point of the next line";
inline constexpr const char* OddPoints = "There must be an odd number of points greater than one";
// Collections nested deeper than a server ever sends them.
inline constexpr const char* TooDeep = "Geometry collections are nested deeper than %d levels";

// The platform's number conversion messages.
inline constexpr const char* NotAFloat = "'%s' is not a valid floating point value";
inline constexpr const char* NotAnInteger = "'%s' is not a valid integer value";

// Fixed texts of the two forms.
inline constexpr const char* NullText = "[null]";
inline constexpr const char* EmptyWord = "EMPTY";
inline constexpr const char* SRIDWord = "SRID";
// A null ordinate in the binary form: the quiet NaN, little-endian.
inline constexpr const char* NaNBinary = "000000000000F87F";

// Catalogue query for the PostGIS base types an OID may be.
inline constexpr const char* DescribeGisType =
    "select t.typname from pg_catalog.pg_type t where t.oid = %u and "
    "t.typtype = 'b' and t.typname = '%s'";

} // namespace postgresql_detail::pggistext
