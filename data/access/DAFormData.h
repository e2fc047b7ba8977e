// Form data of the data-access components: the parameter, macro and
// condition lists as the defined properties "ParamData", "MacroData" and
// "Conditions", shared by datasets and SQL components.
#pragma once

#include <functional>
#include <string>

class TFiler;
class TReader;
class TWriter;
class TDAParams;
class TMacros;
class TDAConditions;
class TDAMapRules;
class TCustomDADataSet;
class TCustomDAConnection;

// Each list is written as a collection: one item per entry with its stored
// properties. Reading first takes the whole collection from the stream and
// only then replaces the list, so a damaged entry leaves the list as it was
// (EReadError names the property); while the reader is only checking, the
// list is not replaced at all.
//
// Parameters: DataType (as "ftXxx", or "ExtDataType" for codes above 51),
// Precision, NumericScale, Name, ParamType, Size and Value (bound,
// single-valued parameters only; never set is nil). A value read back for a
// number, money, date or packed-decimal parameter is given the parameter's
// own kind, so it compares equal to what was written.
void WriteParamData(TWriter& Writer, TDAParams& Params);
void ReadParamData(TReader& Reader, TDAParams& Params);

// Macros: Name, Value, Active.
void WriteMacroData(TWriter& Writer, TMacros& Macros);
void ReadMacroData(TReader& Reader, TMacros& Macros);

// Data type mapping rules: FieldName, DBType, the four bounds, FieldType (as
// "ftXxx", or "ExtFieldType" for codes above 51), FieldLength, FieldScale,
// IgnoreErrors, Format. Read rules are checked as they are added, while the
// reader only checks too; an invalid one raises EReadError and leaves the
// list as it was.
void WriteMapRules(TWriter& Writer, TDAMapRules& Rules);
void ReadMapRules(TReader& Reader, TCustomDADataSet& DataSet);
void ReadMapRules(TReader& Reader, TCustomDAConnection& Connection);

// Conditions: Name, Value, Enabled. The list is read disabled.
void WriteConditions(TWriter& Writer, TDAConditions& Conditions);
void ReadConditions(TReader& Reader, TDAConditions& Conditions);

// Stored scalar properties with the usual rule: written when they differ
// from the value a new component has (text: when not empty); read values
// go to Set, and nothing is set while the reader is only checking.
void StringProperty(TFiler& Filer, const char* Name, const std::string& Current,
                    std::function<void(const std::string&)> Set);
void BooleanProperty(TFiler& Filer, const char* Name, bool Current, bool Default,
                     std::function<void(bool)> Set);
void IntegerProperty(TFiler& Filer, const char* Name, int Current, int Default, std::function<void(int)> Set);
// A text property of older forms under a name no longer written: read into
// Set, never written.
void OldStringProperty(TFiler& Filer, const char* Name, std::function<void(const std::string&)> Set);
