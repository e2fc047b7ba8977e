// The texts of the dataset, parameter, macro, update and universal
// components of the data-access layer, kept in one place.
#pragma once

namespace damsg {

// Universal SQL formatter
inline constexpr const char* SUnexpectedChar = "Unexpected character";
// Also the result of "{}" or of a blank right after the brace, unless the provider's
// IsServerKeywordLexem accepts it.
inline constexpr const char* SEmptyMacroOrFunction = "Empty macro or function name";
// Covers an {else} outside any section as well as a second one in the same section.
inline constexpr const char* SUnexpectedElse = "Unexpected {else}";
// Sections are counted separately for each escape body and macro value, so an {endif} there cannot
// close an {if} opened outside.
inline constexpr const char* SUnexpectedEndif = "Unexpected {endif}";
// Detected when the text, body or macro value ends, not at the {if} itself.
inline constexpr const char* SIfNotCompleted = "{if} statement not completed";
// Raised when {fn is followed by a number, string, comment or symbol, as in {fn 1}.
inline constexpr const char* SEmptyFunctionName = "Empty function name";
// Raised for text after the closing bracket too, as in {fn f(a) b}.
inline constexpr const char* SInvalidBracketCount = "Invalid bracket count in function call";
// Takes the function name as it was written in the SQL.
inline constexpr const char* SUnknownFunction = "Unknown function: %s";
// Raised for more than three arguments to a function that has a template.
inline constexpr const char* SWrongArgCount = "Wrong argument count for function: %s";
// Raised when the single quotes are missing; a quoted value in another format does not raise it.
inline constexpr const char* SInvalidDate =
    "Invalid year-month-day string. The format is {date 'yyyy-mm-dd'}";
inline constexpr const char* SInvalidTime =
    "Invalid hour-minute-second string. The format is {time 'hh:mm:ss'}";
inline constexpr const char* SInvalidTimestamp =
    "Invalid timestamp string. The format is {timestamp 'yyyy-mm-dd hh:mm:ss'}";
// Raised by the depth limit of 64, so a very long chain of macros without a cycle gets it too. The
// name is the macro at which the limit was met, in upper case, which need not be the one that
// began the cycle.
inline constexpr const char* SMacroTooDeep = "Macro %s refers to itself";

// A second Execute while the first still runs (non-blocking execution):
// it would otherwise be dropped with the caller believing it ran.
inline constexpr const char* SExecutionInProgress = "The previous execution has not ended yet";

// Update objects
inline constexpr const char* SUpdateObjectEmptySQL =
    "SQL property of InsertObject, ModifyObject, DeleteObject or RefreshObject can't be empty";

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

// Components
inline constexpr const char* SConnectionNotDefined = "Connection is not defined";
// Differs from the text above: here a connection exists but is not open.
inline constexpr const char* SConnectionNotConnected = "Connection is not connected";
inline constexpr const char* STransactionNotAssigned = "Transaction not assigned";
inline constexpr const char* SStoredProcNameRequired = "StoredProcName must be defined";
// The upper bound is the largest unsigned 16-bit value; keep the text in step with the check that
// raises it.
inline constexpr const char* SInvalidFetchRows = "FetchRows must be 1..65535";
inline constexpr const char* SSmartFetchMode = "%s can't be called in the SmartFetch mode";
inline constexpr const char* SNoKeyFieldsForFindKey = "Key fields required to call FindKey or FindNearest";
// The quotes around the placeholder belong to the text, so pass the bare field name.
inline constexpr const char* SInvalidKeyValue = "Invalid value for field '%s'";
inline constexpr const char* SFilterWithClone = "Filter cannot be used with a cloned cursor";
inline constexpr const char* SIndexWithClone = "IndexFieldNames cannot be used with a cloned cursor";
inline constexpr const char* SIndexWithLiveBlock =
    "IndexFieldNames must be empty when LiveBlock is True in SmartFetch mode";
// About the cursor being cloned; the next text is about setting the property on the clone.
inline constexpr const char* SCloneUniDirectional = "Cannot clone a uni-directional cursor";
inline constexpr const char* SUniDirectionalClone = "UniDirectional cannot be used in a cloned cursor";
inline constexpr const char* SFieldNotFoundFmt = "Field %s not found";
inline constexpr const char* SFieldNotBlob = "Field is not BLOB";
inline constexpr const char* SMasterDetailCachedUpdates = "Can not use Master/Detail with CachedUpdates";
inline constexpr const char* SOperationNotSupported = "Operation is not supported by the database";

// Updater
inline constexpr const char* SUpdateFailed = "Update failed. Found %d records";
// The placeholder is %d, so pass the record count as an integer, not as a string.
inline constexpr const char* SRefreshFailed = "Refresh failed. Found %d records";
inline constexpr const char* SRecordChanged = "Record was changed by another user";
inline constexpr const char* SUnknownParamDataType = "Unknown data type of parameter %s";
// The placeholder is the parameter's name, not the name of the field that was looked for.
inline constexpr const char* SNoCorrespondParam = "Not found field corresponding parameter %s";
// Same wording as SUpdateObjectEmptySQL, but a separate constant: a change to one must be repeated
// in the other.
inline constexpr const char* SUpdateObjectSQLEmpty =
    "SQL property of InsertObject, ModifyObject, DeleteObject or RefreshObject can't be empty";
inline constexpr const char* SUniqueKeyRequired = "Unique key fields required";
inline constexpr const char* SUpdateObjectSQLReturnsNoRows =
    "LockObject and RefreshObject must be datasets: an SQL component returns no rows";

// Universal layer
inline constexpr const char* SNotAllowedOnActiveConnection =
    "This operation is not allowed on active connection";
inline constexpr const char* SCyclicMacroConditions = "Cyclic macros conditions";
inline constexpr const char* SFieldTypeShouldBeObject = "Field type should be Object";
inline constexpr const char* SFieldTypeShouldBeArray = "Field type should be Array";
// A cursor parameter whose statement has not run holds no server cursor yet.
inline constexpr const char* SCursorNotOpened = "The cursor is not opened on the server";

} // namespace damsg
