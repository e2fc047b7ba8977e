// The texts of the data-access layer: every message its components raise,
// kept in one place so they can be checked at a glance.
#pragma once

namespace dacons {

// Provider layer
inline constexpr const char* SOperationNotSupported = "Operation is not supported by the database";
// These are inline constexpr pointers to literals, so the header can be included by many source
// files without duplicate definitions. A text with no placeholder, like this one, can be raised as
// it stands.
inline constexpr const char* SMTSNotSupported = "MS DTC transactions not supported";
inline constexpr const char* SMustBeOverrided = "Must be overrided";
inline constexpr const char* SNotAllowableBulkSQL = "The SQL statement is not allowable for a bulk operation";
inline constexpr const char* SInvalidBatchParamsCount = "Invalid batch parameters count";
inline constexpr const char* SArrayIndexOutOfRange = "Array index out of range";
// One string argument fills the %s. Texts with a placeholder have to go through a formatting call,
// or the user sees the %s itself.
inline constexpr const char* SDataTypeCantBeEncrypted = "Data type can't be encrypted: %s";
// The argument is the name of the required state, set in the middle of the sentence, so it has to
// read well there.
inline constexpr const char* SDataSetNotInState = "DataSet must be in the %s state";
inline constexpr const char* SDataSetHasPendingUpdates = "DataSet must not have pending updates";
inline constexpr const char* SEncryptorNotDefined = "Encryptor is not defined";
inline constexpr const char* SEncryptedFieldsNotDefined = "Fields for encryption are not defined";
// The only text here that takes a number: its argument is an integer, while the other placeholders
// in this header are strings. Passing a string here would not match the %d.
inline constexpr const char* SListIndexOutOfBounds = "List index out of bounds (%d)";
inline constexpr const char* SCantExecuteOnActiveTransaction =
    "Can't perform operation on active transaction";
inline constexpr const char* SCantExecuteOnInactiveTransaction =
    "Can't perform operation on inactive transaction";
inline constexpr const char* SConnectionInTransactionNotActive =
    "One of the connections in the transaction is not active";
inline constexpr const char* SMTSIsolationLevelNotSupported =
    "Transaction isolation level is not supported with MTS";
inline constexpr const char* SMultipleTransactionsNotSupported =
    "Multiple transactions are not supported by the database";
inline constexpr const char* SFetchCanceled = "Query opening was canceled during data fetching";
inline constexpr const char* SIndexFieldNamesWithUniDirectional =
    "IndexFieldNames must be empty when UniDirectional is True";
inline constexpr const char* SFieldNotFound = "Field %s not found";
// The argument is the table name that was given as the UpdatingTable value, so the user sees the
// name that could not be matched.
inline constexpr const char* SWrongUpdatingTable = "Wrong UpdatingTable value - table %s is unknown";
inline constexpr const char* SKeyFieldsNotFound = "Key fields not found";
inline constexpr const char* SFieldsNotCorresponding =
    "Fields of received result set do not correspond to fields of source dataset";
inline constexpr const char* SRecordNotFound = "Record is not found";
inline constexpr const char* SNoDataToFetch = "There is no data to fetch";
inline constexpr const char* SOnlySelectAllowed = "Only SELECT statement is allowed";
inline constexpr const char* SUnknownSmartFetchMode = "Unknown smart fetch mode";
inline constexpr const char* SUnsupportedMetaDataKind = "Unsupported metadata kind";
inline constexpr const char* SAssertionFailure = "Assertion failure";

// Components
inline constexpr const char* SConnectionOpen = "Cannot perform this operation on an opened connection";
inline constexpr const char* SOperationNotAllowedWithPooling =
    "Operation is not allowed when Pooling is True";
inline constexpr const char* SCannotConnect = "Cannot connect to database";
inline constexpr const char* SConnectionParameterUnknown = "Connection parameter is unknown";
// Names and values alternate, so an array that fits the format has an even number of items and at
// least one pair: 2, 4, 6 and so on. The square brackets mark the optional further pairs.
inline constexpr const char* SInvalidParamsArray =
    "Invalid Params array. Valid format: <Name1>,<Value1>[,<Name2>,<Value2>[...]]";
// Two strings in a fixed order: first the dataset that cannot be updated, then the owner it was
// expected to have. Swapping them still formats, but turns the meaning round.
inline constexpr const char* SNotOwnedDataSet = "Cannot update, %s is not owned by %s";
inline constexpr const char* STransactionNotAssigned = "Transaction not assigned";
// This and the next two are bare upper-case words rather than sentences, and they take no
// arguments.
inline constexpr const char* SServer = "SERVER";
inline constexpr const char* SUsername = "USERNAME";
inline constexpr const char* SPassword = "PASSWORD";

// Connection strings
inline constexpr const char* SConnectParamNameMissing = "Connection parameter name missing";
inline constexpr const char* SConnectParamAddedTwice = "Connection parameter can't be added twice: %s";
inline constexpr const char* SConnectParamNameUnknown = "Connection parameter name is unknown: %s";
// Two strings, the name first and then the value, shown on a line of their own after the line
// break. Name "Port" with value "abc" gives "  Port=abc" on the second line.
inline constexpr const char* SConnectParamInvalid = "Invalid connection parameter or value:\r\n  %s=%s";
inline constexpr const char* SConnectParamInternalError = "Internal error\r\nConnection parameter: %s";
inline constexpr const char* SValueCantBeEmpty = "Value can't be Empty";
inline constexpr const char* SValueCantBeNull = "Value can't be Null";
inline constexpr const char* SValueCantBeUnknown = "Value can't be Unknown";
inline constexpr const char* SCantConvertToOrdinal = "Could not convert into ordinal value";
inline constexpr const char* SCantConvertToBoolean = "Could not convert into boolean value";
inline constexpr const char* SCantConvertToEnum = "Could not convert into enumeration";
inline constexpr const char* SUnknownParamType = "Unknown parameter type";

// Provider registry and options
inline constexpr const char* SInvalidProviderName = "%s is not a valid provider name";
inline constexpr const char* SProviderNotDefined = "Provider is not defined";
// Three strings in order: the provider, the unit to add and the component to place. The compiler
// joins the adjacent literals, so the space that ends the first piece is what keeps "your" and
// "project" apart.
inline constexpr const char* SProviderNotRegistered =
    "%s provider is not registered. You should add the %s unit to the uses clause of any unit in your "
    "project or place the %s component on the form.";
// Two strings: the option name, which is put in quotes, and then the provider name, which is
// followed by the word UniProvider.
inline constexpr const char* SInvalidOptionName = "\"%s\" is not a valid option name for %s UniProvider";
// The value comes first here and the option second, the reverse of SConnectParamInvalid, where the
// name comes before the value. Both are strings, so a swap would go unnoticed by the compiler.
inline constexpr const char* SInvalidOptionValue = "Invalid value: %s for option %s";
inline constexpr const char* SUnknownDataType = "Unknown data type";
inline constexpr const char* SEventsNotSupported = "Event notification is not supported by DBMS or provider";

// Bulk loader
inline constexpr const char* STableNameNotDefined = "TableName must be defined";
inline constexpr const char* SInvalidColumnNumber = "Invalid column number";
inline constexpr const char* SInvalidRowNumber = "Invalid row number";
// Names both the method and the event it is tied to, so a rename of either has to be carried into
// this text by hand.
inline constexpr const char* SPutDataOutsideEvent =
    "The PutColumnData method must be called from the OnPutData event only";
inline constexpr const char* SInvalidColumnName = "Invalid column name";

} // namespace dacons
