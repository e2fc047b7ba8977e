// The texts of the dataset, parameter, macro, update and universal
// components of the data-access layer, kept in one place.
#pragma once

namespace damsg {

// Universal SQL formatter
inline constexpr const char* SUnexpectedChar = "Unexpected character";
inline constexpr const char* SEmptyMacroOrFunction = "Empty macro or function name";
inline constexpr const char* SUnexpectedElse = "Unexpected {else}";
inline constexpr const char* SUnexpectedEndif = "Unexpected {endif}";
inline constexpr const char* SIfNotCompleted = "{if} statement not completed";
inline constexpr const char* SEmptyFunctionName = "Empty function name";
inline constexpr const char* SInvalidBracketCount = "Invalid bracket count in function call";
inline constexpr const char* SUnknownFunction = "Unknown function: %s";
inline constexpr const char* SWrongArgCount = "Wrong argument count for function: %s";
inline constexpr const char* SInvalidDate = "Invalid year-month-day string. The format is {date 'yyyy-mm-dd'}";
inline constexpr const char* SInvalidTime = "Invalid hour-minute-second string. The format is {time 'hh:mm:ss'}";
inline constexpr const char* SInvalidTimestamp =
    "Invalid timestamp string. The format is {timestamp 'yyyy-mm-dd hh:mm:ss'}";
inline constexpr const char* SMacroTooDeep = "Macro %s refers to itself";


// Macros
inline constexpr const char* SMacroNotFound = "Macro %s not found";


// Parameters
inline constexpr const char* SParamDataTypeDiffers = "The parameter has different data type";
inline constexpr const char* SDMLArrayAccess = "Can not access a DML array as a single value";
inline constexpr const char* SDMLArrayDataType = "Data type is not allowed for a DML array";
inline constexpr const char* SDataTypeNotSupported = "Data type is not supported";


// Update SQL generator
inline constexpr const char* STableInfoNameRequired = "TableInfo name must be provided";
inline constexpr const char* SBadStatementType = "Bad statement type";
inline constexpr const char* SGenKeyFieldsNotFound = "Key fields not found";
inline constexpr const char* SNoSQLStatement = "No SQL statement provided";
inline constexpr const char* SOnlySelectAllowed = "Only SELECT statement is allowed";

} // namespace damsg
