// The dataset framework's message texts, in one place. Placeholders are %s
// (filled by DatabaseErrorFmt in order).
#pragma once

namespace framework::dbconsts {

// Defines the wording of dataset and field errors as compile-time string constants. The field code
// passes a text without placeholders to DatabaseError, and one with %s to DatabaseErrorFmt
// together with a list of arguments. That list must supply one string per placeholder in the same
// order, so rewording a message may move words but not swap its placeholders.
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
// FieldByName fills this with the name it was asked for, since there is no field whose display
// name could be used.
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
// Takes the field's display name first, then the type name handed to TField::AccessError.
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* SFieldValueError = "Invalid value for field '%s'";
// Takes value, field, minimum, maximum in that order; the value comes before the field name,
// unlike in SFieldAccessError.
inline constexpr const char* SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
// The first argument is the text as entered, before trimming, so the user sees what was typed.
inline constexpr const char* SInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
// Also raised by the decimal fields, not just the floating-point ones.
inline constexpr const char* SInvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* SNotBrowsing = "Dataset not in browse mode";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SBookmarkNotFound = "Bookmark not found";
inline constexpr const char* SFieldNameMissing = "Field name missing";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* SFieldIndexError = "Field index out of range";
inline constexpr const char* SNoFieldDef = "No field definition for field '%s'";
inline constexpr const char* SNoDataSet = "Field '%s' has no dataset";
// Raised by TField::Bind when one of the four lookup settings is unset.
inline constexpr const char* SLookupInfoError = "Lookup information for field '%s' is incomplete";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* SNotConnectedDataSet = "Dataset is not set";
inline constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* SParameterNotFound = "Parameter '%s' not found";
inline constexpr const char* SInvalidVarByteArray = "Invalid variant type or value for field '%s'";
inline constexpr const char* SCircularReference = "Circular reference detected in calculated field '%s'";
inline constexpr const char* SDataSetUnidirectional = "Operation not allowed on a unidirectional dataset";
inline constexpr const char* SNotIndexField = "Field '%s' is not indexed and cannot be modified";
inline constexpr const char* SNoIndex = "No index currently active";
inline constexpr const char* SInvalidFieldSize = "Invalid field size";
inline constexpr const char* SDataSetMissing = "Field '%s' has no dataset";

} // namespace framework::dbconsts
