// The memory dataset's message texts, in one place (%s placeholders are
// filled in order).
#pragma once

namespace memds {

// Keeps the dataset's error and assertion texts as constants that any unit can include, since
// inline gives the whole program one definition of each.
inline constexpr const char* SNotInCachedUpdate = "Not in cached update mode";
inline constexpr const char* SDataSetNotPrepared = "DataSet is not prepared";
// The one text here with a placeholder: it has to be formatted with the field's name before it is
// shown.
inline constexpr const char* SFieldNotFound = "Field %s not found";
inline constexpr const char* SFieldIsNotBlob = "Field is not BLOB";
inline constexpr const char* SUpdateFailed = "Update failed";
inline constexpr const char* SDataTypeNotSupported = "Data type is not supported";
inline constexpr const char* SMasterNotMemDataSet = "Master dataset must be inherited from TMemDataSet";
inline constexpr const char* SNoIndex = "No index currently active";
// FieldAsAnsiText throws the same words from its own literal, so a change here does not reach that
// error.
inline constexpr const char* SCannotConvertType = "Cannot convert type";
// Assertions.
inline constexpr const char* SRecordSetNotSet = "FIRecordSet must be setted to this time";
inline constexpr const char* SFieldNil = "Field cannot be nil";
inline constexpr const char* SWrongDataSet = "Wrong DataSet";
inline constexpr const char* SUnknownDataType = "Unknown data type";
inline constexpr const char* SNoPropsInBase = "No provider properties in the base dataset service";

} // namespace memds
