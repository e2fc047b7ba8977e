// The PostgreSQL provider's own internal data-type codes (beside the record
// store's dtUnknown..dtXML) and the server type OIDs the provider names.
#pragma once

#include "data/storage/MemDataTypes.h"

#include <cstdint>

// --- internal data-type codes of the provider (103 and 104 are not used)
constexpr TDataType dtVoid = 100;
constexpr TDataType dtPgName = 101;
constexpr TDataType dtPgChar = 102;
constexpr TDataType dtPgNumeric = 105;
constexpr TDataType dtPgSingle = 106;
constexpr TDataType dtOID = 107;
constexpr TDataType dtPgLargeObject = 108;
constexpr TDataType dtPgDate = 109;
constexpr TDataType dtPgTime = 110;
constexpr TDataType dtPgTimeStamp = 111;
constexpr TDataType dtPgInterval = 112;
constexpr TDataType dtPgTimeStampTZ = 113;
constexpr TDataType dtPgTimeTZ = 114;
// Keep 115 to 120 an unbroken run of geometric types. IsPgGeometricType tests dtPgPoint to
// dtPgCircle as a range, so a code of another kind placed between them would count as geometric.
constexpr TDataType dtPgPoint = 115;
constexpr TDataType dtPgLSeg = 116;
constexpr TDataType dtPgBox = 117;
constexpr TDataType dtPgPath = 118;
constexpr TDataType dtPgPolygon = 119;
constexpr TDataType dtPgCircle = 120;
constexpr TDataType dtPgBit = 121;
constexpr TDataType dtPgVarBit = 122;
// A numeric column without declared precision and scale (only as sub type).
constexpr TDataType dtPgNumericFloating = 123;
constexpr TDataType dtPgJsonb = 124;
// Lies outside the run 115 to 120, so IsPgGeometricType has to name it separately. A further
// geometric type added after it needs the same treatment.
constexpr TDataType dtPgLine = 125;

// PostGIS geometry and geography values.
constexpr TDataType dtPgGis = 200;
// The codes from 200 up are a block of their own, and IsPgGeometricType returns false for them:
// PostGIS values are not the server's built-in geometric types.
constexpr TDataType dtPgGisPoint = 201;
constexpr TDataType dtPgGisPointZ = 202;
constexpr TDataType dtPgGisPointM = 203;
constexpr TDataType dtPgGisPointZM = 204;
constexpr TDataType dtPgGisLine = 205;
constexpr TDataType dtPgGisLineString = 206;
constexpr TDataType dtPgGisCircularString = 207;
constexpr TDataType dtPgGisTriangle = 208;
constexpr TDataType dtPgGisLinearRing = 209;
constexpr TDataType dtPgGisMultiPoint = 210;
constexpr TDataType dtPgGisPolygon = 211;
constexpr TDataType dtPgGisMultiLine = 212;
constexpr TDataType dtPgGisMultiPolygon = 213;
constexpr TDataType dtPgGisCollection = 214;
constexpr TDataType dtPgGisTIN = 215;
constexpr TDataType dtPgGisPolyhedralSurface = 216;
constexpr TDataType dtPgGisCompoundCurve = 217;
constexpr TDataType dtPgGisMultiCurve = 218;
constexpr TDataType dtPgGisCurvePolygon = 219;
constexpr TDataType dtPgGisMultiSurface = 220;

// Whether a code is one of the geometric value types (point .. circle, line).
constexpr bool IsPgGeometricType(TDataType DataType) {
    // For example dtPgPath (118) passes the range test and dtPgLine (125) the second test, while
    // dtPgBit (121) and dtPgGisPoint (201) fail both.
    return (DataType >= dtPgPoint && DataType <= dtPgCircle) || DataType == dtPgLine;
}

// The version byte in front of a binary jsonb value.
constexpr std::uint8_t JsonbVersion = 1;

// --- server type OIDs
constexpr std::uint32_t SQL_PG_ROW = 1;
// PostgreSQL gives its built-in types fixed OIDs, so they can be compiled in as constants. Types
// created by an extension get their OID when they are created, which is why the PostGIS types have
// internal codes above but no OID here.
constexpr std::uint32_t SQL_PG_BOOLEAN = 16;
constexpr std::uint32_t SQL_PG_BYTEA = 17;
constexpr std::uint32_t SQL_PG_CHARACTER = 18; // "char"
constexpr std::uint32_t SQL_PG_NAME = 19;
constexpr std::uint32_t SQL_PG_BIGINT = 20;
constexpr std::uint32_t SQL_PG_SMALLINT = 21;
constexpr std::uint32_t SQL_PG_INT2VECTOR = 22;
constexpr std::uint32_t SQL_PG_INT = 23;
constexpr std::uint32_t SQL_PG_TEXT = 25;
// The server's oid type is an unsigned four-byte number; columns of this type are also the usual
// way to refer to large objects.
constexpr std::uint32_t SQL_PG_OID = 26;
constexpr std::uint32_t SQL_PG_CID = 29;
constexpr std::uint32_t SQL_PG_OIDVECTOR = 30;
constexpr std::uint32_t SQL_PG_FLOAT4 = 188;
constexpr std::uint32_t SQL_PG_POINT = 600;
constexpr std::uint32_t SQL_PG_LSEG = 601;
constexpr std::uint32_t SQL_PG_PATH = 602;
constexpr std::uint32_t SQL_PG_BOX = 603;
constexpr std::uint32_t SQL_PG_POLYGON = 604;
constexpr std::uint32_t SQL_PG_LINE = 628;
constexpr std::uint32_t SQL_PG_CIDR = 650;
constexpr std::uint32_t SQL_PG_REAL = 700;
constexpr std::uint32_t SQL_PG_DOUBLE = 701;
// The server's pseudo-type for a literal whose type has not been resolved, such as a bare quoted
// string.
constexpr std::uint32_t SQL_PG_UNKNOWN = 705;
constexpr std::uint32_t SQL_PG_CIRCLE = 718;
constexpr std::uint32_t SQL_PG_MONEY = 790;
constexpr std::uint32_t SQL_PG_MACADDR = 829;
constexpr std::uint32_t SQL_PG_INET = 869;
// The array type of int4. An array type has an OID separate from that of its element type, here
// 1007 against 23.
constexpr std::uint32_t SQL_PG_INT_ARRAY = 1007;
constexpr std::uint32_t SQL_PG_CHAR = 1042; // bpchar
constexpr std::uint32_t SQL_PG_VARCHAR = 1043;
constexpr std::uint32_t SQL_PG_DATE = 1082;
constexpr std::uint32_t SQL_PG_TIME = 1083;
constexpr std::uint32_t SQL_PG_TIMESTAMP = 1114;
constexpr std::uint32_t SQL_PG_TIMESTAMPTZ = 1184;
constexpr std::uint32_t SQL_PG_INTERVAL = 1186;
constexpr std::uint32_t SQL_PG_TIMETZ = 1266;
constexpr std::uint32_t SQL_PG_BIT = 1560;
constexpr std::uint32_t SQL_PG_VARBIT = 1562;
constexpr std::uint32_t SQL_PG_NUMERIC = 1700;
// A refcursor value is the name of an open cursor, not its rows; the rows have to be fetched
// through that name.
constexpr std::uint32_t SQL_PG_REFCURSOR = 1790;
constexpr std::uint32_t SQL_PG_VOID = 2278;
constexpr std::uint32_t SQL_PG_UUID = 2950;
constexpr std::uint32_t SQL_PG_JSONB = 3802;
constexpr std::uint32_t SQL_PG_INTERVAL12 = 10000;
constexpr std::uint32_t SQL_PG_OIDVECTOR801 = 10001;
// Row types of the system catalogs pg_type, pg_attribute, pg_proc and pg_class, in that order.
// They are composite types, unlike the scalar types above.
constexpr std::uint32_t PG_TYPE_RELTYPE_OID = 71;
constexpr std::uint32_t PG_ATTRIBUTE_RELTYPE_OID = 75;
constexpr std::uint32_t PG_PROC_RELTYPE_OID = 81;
constexpr std::uint32_t PG_CLASS_RELTYPE_OID = 83;
