// Form data of the data-access components: parameter, macro and condition
// lists written as collections and read back whole before they replace the
// component's lists.
#include "data/access/DAFormData.h"

#include <functional>
#include <optional>

#include "data/access/DAConditions.h"
#include "data/access/DADataSet.h"
#include "data/access/DADataTypeMap.h"
#include "data/access/DAFormLinks.h"
#include "data/access/DAMacros.h"
#include "data/access/DAParams.h"
#include "framework/Bcd.h"
#include "framework/Filer.h"
#include "framework/FormatSettings.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace {

// Type codes above this have no name in older forms and are stored as the
// number "ExtDataType" instead.
constexpr int LastNamedFieldType = 51;

const char* const ParamTypeNames[] = {"ptUnknown", "ptInput", "ptOutput", "ptInputOutput", "ptResult"};

std::string FieldTypeIdent(TFieldType Type) {
    return std::string("ft") + FieldTypeName(Type);
}

TFieldType FieldTypeFromIdent(const std::string& Ident) {
    for (int t = 0; t < FieldTypeCount; ++t)
        if (SameText(Ident, FieldTypeIdent(static_cast<TFieldType>(t)))) return static_cast<TFieldType>(t);
    throw EReadError("Invalid property value: " + Ident);
}

TParamType ParamTypeFromIdent(const std::string& Ident) {
    for (int t = 0; t <= ptResult; ++t)
        if (SameText(Ident, ParamTypeNames[t])) return static_cast<TParamType>(t);
    throw EReadError("Invalid property value: " + Ident);
}

// Reads every item of a stored collection (the vaCollection tag included),
// calling ReadProp for each stored property of an item after NewItem; a
// property ReadProp does not know is an error.
template <class NewItemFn, class ReadPropFn>
void ReadItems(TReader& Reader, NewItemFn NewItem, ReadPropFn ReadProp) {
    if (Reader.ReadValue() != vaCollection) throw EReadError("Invalid property value");
    while (!Reader.EndOfList()) {
        TValueType next = Reader.NextValue();
        if (next == vaInt8 || next == vaInt16 || next == vaInt32 || next == vaInt64) Reader.ReadInteger();
        NewItem();
        Reader.ReadListBegin();
        while (!Reader.EndOfList()) {
            std::string name = Reader.ReadStr();
            if (!ReadProp(name)) throw EReadError("Property " + name + " does not exist");
        }
        Reader.ReadListEnd();
    }
    Reader.ReadListEnd();
}

// The variant kind a parameter of this type holds its value in; 0 for types
// whose stored value is kept as read (text, bytes, blobs).
TVarType ValueKindOf(TFieldType Type) {
    switch (Type) {
    case ftSmallint:
        return varSmallint;
    case ftInteger:
        return varInteger;
    case ftWord:
        return varWord;
    case ftShortint:
        return varShortInt;
    case ftByte:
        return varByte;
    case ftLongWord:
        return varLongWord;
    case ftLargeint:
        return varInt64;
    case ftBoolean:
        return varBoolean;
    case ftFloat:
        return varDouble;
    case ftSingle:
        return varSingle;
    case ftCurrency:
    case ftBCD:
        return varCurrency;
    case ftFMTBcd:
        return varFMTBcd;
    case ftDate:
    case ftTime:
    case ftDateTime:
        return varDate;
    case ftTimeStamp:
        return varSQLTimeStamp;
    case ftTimeStampOffset:
        return varSQLTimeStampOffset;
    default:
        return 0;
    }
}

Variant AsParamValue(const Variant& Stored, TFieldType Type) {
    TVarType kind = ValueKindOf(Type);
    if (kind == 0 || Stored.IsNull() || Stored.IsEmpty() || VarType(Stored) == kind) return Stored;
    if (kind == varFMTBcd && VarIsStr(Stored))
        return Variant(StrToBcd(Stored.AsString(), TFormatSettings::Invariant()));
    return VarAsType(Stored, kind);
}

struct StoredParam {
    TFieldType DataType = ftUnknown;
    int Precision = 0;
    int NumericScale = 0;
    std::string Name;
    TParamType ParamType = ptUnknown;
    std::uint32_t Size = 0;
    std::optional<Variant> Value;
};

struct StoredMacro {
    std::string Name, Value;
    bool Active = true;
};

struct StoredRule {
    std::string FieldName;
    int DBType = 0;
    int DBLengthMin = -1, DBLengthMax = -1, DBScaleMin = -1, DBScaleMax = -1;
    TFieldType FieldType = ftUnknown;
    int FieldLength = -1, FieldScale = -1;
    bool IgnoreErrors = false;
    std::string Format;
};

struct StoredCondition {
    std::string Name, Value;
    bool Enabled = true;
};

} // namespace

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

void WriteParamData(TWriter& Writer, TDAParams& Params) {
    Writer.WriteValue(vaCollection);
    for (int i = 0; i < Params.Count(); ++i) {
        TDAParam* p = Params.Items(i);
        Writer.WriteListBegin();
        TFieldType type = p->DataType();
        if (type % 128 <= LastNamedFieldType) {
            Writer.WriteStr("DataType");
            Writer.WriteIdent(FieldTypeIdent(type));
        }
        if (p->Precision() != 0) {
            Writer.WriteStr("Precision");
            Writer.WriteInteger(p->Precision());
        }
        if (p->NumericScale() != 0) {
            Writer.WriteStr("NumericScale");
            Writer.WriteInteger(p->NumericScale());
        }
        if (!p->Name().empty()) {
            Writer.WriteStr("Name");
            Writer.WriteString(p->Name());
        }
        if (p->ParamType() != ptUnknown) {
            Writer.WriteStr("ParamType");
            Writer.WriteIdent(ParamTypeNames[p->ParamType()]);
        }
        if (p->Size() != 0) {
            Writer.WriteStr("Size");
            Writer.WriteInteger(p->Size());
        }
        if (p->Bound() && p->ValueCount() == 1) {
            Writer.WriteStr("Value");
            Writer.WriteVariant(p->Value());
        }
        if (type % 128 > LastNamedFieldType) {
            Writer.WriteStr("ExtDataType");
            Writer.WriteInteger(type);
        }
        Writer.WriteListEnd();
    }
    Writer.WriteListEnd();
}

void ReadParamData(TReader& Reader, TDAParams& Params) {
    std::vector<StoredParam> stored;
    ReadItems(
        Reader, [&] { stored.emplace_back(); },
        [&](const std::string& name) {
            StoredParam& p = stored.back();
            if (SameText(name, "DataType"))
                p.DataType = FieldTypeFromIdent(Reader.ReadIdent());
            else if (SameText(name, "ExtDataType"))
                p.DataType = static_cast<TFieldType>(Reader.ReadInteger());
            else if (SameText(name, "Precision"))
                p.Precision = static_cast<int>(Reader.ReadInteger());
            else if (SameText(name, "NumericScale"))
                p.NumericScale = static_cast<int>(Reader.ReadInteger());
            else if (SameText(name, "Name"))
                p.Name = Reader.ReadString();
            else if (SameText(name, "ParamType"))
                p.ParamType = ParamTypeFromIdent(Reader.ReadIdent());
            else if (SameText(name, "Size"))
                p.Size = static_cast<std::uint32_t>(Reader.ReadInteger());
            else if (SameText(name, "Value"))
                p.Value = Reader.ReadVariant();
            else
                return false;
            return true;
        });
    // Values are converted before the list is touched: a value that does
    // not fit its type fails here and the list stays as it was.
    for (auto& p : stored)
        if (p.Value) p.Value = AsParamValue(*p.Value, p.DataType);
    if (Reader.Checking()) return;

    Params.BeginUpdate();
    platform::ScopeExit endUpdate([&] { Params.EndUpdate(); });
    Params.Clear();
    for (const auto& s : stored) {
        TDAParam* p = Params.CreateParam(s.DataType, s.Name, s.ParamType);
        p->SetPrecision(s.Precision);
        p->SetNumericScale(s.NumericScale);
        p->SetSize(s.Size);
        if (s.Value) p->SetValue(*s.Value);
    }
}

// ---------------------------------------------------------------------------
// Macros
// ---------------------------------------------------------------------------

void WriteMacroData(TWriter& Writer, TMacros& Macros) {
    Writer.WriteValue(vaCollection);
    for (int i = 0; i < Macros.Count(); ++i) {
        TMacro* m = Macros.Items(i);
        Writer.WriteListBegin();
        Writer.WriteStr("Name");
        Writer.WriteString(m->Name());
        Writer.WriteStr("Value");
        Writer.WriteString(m->Value());
        Writer.WriteStr("Active");
        Writer.WriteBoolean(m->Active());
        Writer.WriteListEnd();
    }
    Writer.WriteListEnd();
}

void ReadMacroData(TReader& Reader, TMacros& Macros) {
    std::vector<StoredMacro> stored;
    ReadItems(
        Reader, [&] { stored.emplace_back(); },
        [&](const std::string& name) {
            StoredMacro& m = stored.back();
            if (SameText(name, "Name"))
                m.Name = Reader.ReadString();
            else if (SameText(name, "Value"))
                m.Value = Reader.ReadString();
            else if (SameText(name, "Active"))
                m.Active = Reader.ReadBoolean();
            else
                return false;
            return true;
        });
    if (Reader.Checking()) return;
    Macros.BeginUpdate();
    platform::ScopeExit endUpdate([&] { Macros.EndUpdate(); });
    Macros.Clear();
    for (const auto& s : stored) {
        TMacro* m = Macros.Add();
        m->SetName(s.Name);
        m->SetValue(s.Value);
        m->SetActive(s.Active);
    }
}

// ---------------------------------------------------------------------------
// Data type mapping rules
// ---------------------------------------------------------------------------

void WriteMapRules(TWriter& Writer, TDAMapRules& Rules) {
    Writer.WriteValue(vaCollection);
    for (int i = 0; i < Rules.Count(); ++i) {
        const TDAMapRule& r = Rules.Items(i);
        Writer.WriteListBegin();
        const auto integer = [&](const char* name, int value, int def) {
            if (value == def) return;
            Writer.WriteStr(name);
            Writer.WriteInteger(value);
        };
        if (!r.FieldName().empty()) {
            Writer.WriteStr("FieldName");
            Writer.WriteString(r.FieldName());
        }
        integer("DBType", r.DBType(), 0);
        integer("DBLengthMin", r.DBLengthMin(), -1);
        integer("DBLengthMax", r.DBLengthMax(), -1);
        integer("DBScaleMin", r.DBScaleMin(), -1);
        integer("DBScaleMax", r.DBScaleMax(), -1);
        if (r.FieldType() != ftUnknown && r.FieldType() <= LastNamedFieldType) {
            Writer.WriteStr("FieldType");
            Writer.WriteIdent(FieldTypeIdent(r.FieldType()));
        }
        integer("FieldLength", r.FieldLength(), -1);
        integer("FieldScale", r.FieldScale(), -1);
        if (r.IgnoreErrors()) {
            Writer.WriteStr("IgnoreErrors");
            Writer.WriteBoolean(true);
        }
        if (!r.Format().empty()) {
            Writer.WriteStr("Format");
            Writer.WriteString(r.Format());
        }
        integer("ExtFieldType", r.FieldType() > LastNamedFieldType ? r.FieldType() : 0, 0);
        Writer.WriteListEnd();
    }
    Writer.WriteListEnd();
}

void ReadMapRules(TReader& Reader, TCustomDADataSet& DataSet) {
    std::vector<StoredRule> stored;
    ReadItems(
        Reader, [&] { stored.emplace_back(); },
        [&](const std::string& name) {
            StoredRule& r = stored.back();
            const auto integer = [&] { return static_cast<int>(Reader.ReadInteger()); };
            if (SameText(name, "FieldName"))
                r.FieldName = Reader.ReadString();
            else if (SameText(name, "DBType"))
                r.DBType = integer();
            else if (SameText(name, "DBLengthMin"))
                r.DBLengthMin = integer();
            else if (SameText(name, "DBLengthMax"))
                r.DBLengthMax = integer();
            else if (SameText(name, "DBScaleMin"))
                r.DBScaleMin = integer();
            else if (SameText(name, "DBScaleMax"))
                r.DBScaleMax = integer();
            else if (SameText(name, "FieldType"))
                r.FieldType = FieldTypeFromIdent(Reader.ReadIdent());
            else if (SameText(name, "ExtFieldType"))
                r.FieldType = static_cast<TFieldType>(integer());
            else if (SameText(name, "FieldLength"))
                r.FieldLength = integer();
            else if (SameText(name, "FieldScale"))
                r.FieldScale = integer();
            else if (SameText(name, "IgnoreErrors"))
                r.IgnoreErrors = Reader.ReadBoolean();
            else if (SameText(name, "Format"))
                r.Format = Reader.ReadString();
            else
                return false;
            return true;
        });
    if (Reader.Checking()) return;
    // The rules are checked as they are added: into a list of the same
    // kind first, so an invalid one leaves the component's list alone.
    TDAMapRules& rules = DataSet.DataTypeMap();
    TDADataSetMapRules checked(&DataSet);
    checked.SetIgnoreInvalidRules(rules.IgnoreInvalidRules());
    for (const auto& r : stored)
        checked.AddRule(r.FieldName, static_cast<std::uint16_t>(r.DBType), r.DBLengthMin, r.DBLengthMax,
                        r.DBScaleMin, r.DBScaleMax, r.FieldType, r.FieldLength, r.FieldScale, r.IgnoreErrors,
                        r.Format);
    rules.Assign(checked);
}

// ---------------------------------------------------------------------------
// Conditions
// ---------------------------------------------------------------------------

void WriteConditions(TWriter& Writer, TDAConditions& Conditions) {
    Writer.WriteValue(vaCollection);
    for (int i = 0; i < Conditions.Count(); ++i) {
        TDACondition* c = Conditions.Items(i);
        Writer.WriteListBegin();
        if (!c->Name().empty()) {
            Writer.WriteStr("Name");
            Writer.WriteString(c->Name());
        }
        Writer.WriteStr("Value");
        Writer.WriteString(c->Value());
        // Always written: a new condition starts enabled, so leaving out
        // False would bring a disabled condition back enabled.
        Writer.WriteStr("Enabled");
        Writer.WriteBoolean(c->Enabled());
        Writer.WriteListEnd();
    }
    Writer.WriteListEnd();
}

void ReadConditions(TReader& Reader, TDAConditions& Conditions) {
    std::vector<StoredCondition> stored;
    ReadItems(
        Reader, [&] { stored.emplace_back(); },
        [&](const std::string& name) {
            StoredCondition& c = stored.back();
            if (SameText(name, "Name"))
                c.Name = Reader.ReadString();
            else if (SameText(name, "Value"))
                c.Value = Reader.ReadString();
            else if (SameText(name, "Enabled"))
                c.Enabled = Reader.ReadBoolean();
            else
                return false;
            return true;
        });
    if (Reader.Checking()) return;
    Conditions.Clear();
    // Appended one by one in stored order; two stored conditions of the same
    // name are both kept, as they were in the list that was written.
    for (const auto& s : stored) {
        TDACondition* c = Conditions.Add(s.Value, s.Enabled);
        c->SetName(s.Name);
    }
}

// ---------------------------------------------------------------------------
// The components' stored properties
// ---------------------------------------------------------------------------

namespace {

// Stored properties with the usual rule: written when they differ from the
// value a new component has.
void StringProperty(TFiler& Filer, const char* Name, const std::string& Current,
                    std::function<void(const std::string&)> Set) {
    Filer.DefineCheckedProperty(
        Name,
        [Set = std::move(Set)](TReader& r) {
            std::string v = r.ReadString();
            if (!r.Checking()) Set(v);
        },
        [&Current](TWriter& w) { w.WriteString(Current); }, !Current.empty());
}

void BooleanProperty(TFiler& Filer, const char* Name, bool Current, bool Default,
                     std::function<void(bool)> Set) {
    Filer.DefineCheckedProperty(
        Name,
        [Set = std::move(Set)](TReader& r) {
            bool v = r.ReadBoolean();
            if (!r.Checking()) Set(v);
        },
        [Current](TWriter& w) { w.WriteBoolean(Current); }, Current != Default);
}

void IntegerProperty(TFiler& Filer, const char* Name, int Current, int Default,
                     std::function<void(int)> Set) {
    Filer.DefineCheckedProperty(
        Name,
        [Set = std::move(Set)](TReader& r) {
            auto v = static_cast<int>(r.ReadInteger());
            if (!r.Checking()) Set(v);
        },
        [Current](TWriter& w) { w.WriteInteger(Current); }, Current != Default);
}

// The defined properties shared by datasets and SQL components.
void DefineCommandProperties(TFiler& Filer, TCustomDASQL& Command) {
    Filer.DefineCheckedProperty(
        "ParamData", [&Command](TReader& r) { ReadParamData(r, Command.Params()); },
        [&Command](TWriter& w) { WriteParamData(w, Command.Params()); }, Command.Params().Count() > 0);
    Filer.DefineCheckedProperty(
        "MacroData", [&Command](TReader& r) { ReadMacroData(r, Command.Macros()); },
        [&Command](TWriter& w) { WriteMacroData(w, Command.Macros()); }, Command.Macros().Count() > 0);
    StringProperty(Filer, "CommandStoredProcName", Command.StoredProcName(),
                   [&Command](const std::string& v) { Command.SetStoredProcName(v); });
    BooleanProperty(Filer, "StoredProcIsQuery", Command.StoredProcIsQuery(), false,
                    [&Command](bool v) { Command.SetStoredProcIsQuery(v); });
}

} // namespace

void TMacros::DefineProperties(TFiler& Filer) {
    Filer.DefineBinaryProperty(
        "Data", [this](TStream& s) { ReadLegacyData(s); }, nullptr, false);
}

void TCustomDASQL::DefinePublished(TFiler& Filer) {
    BooleanProperty(Filer, "ParamCheck", ParamCheck(), true, [this](bool v) { SetParamCheck(v); });
    Filer.DefineStrings("SQL", SQL());
    BooleanProperty(Filer, "Debug", Debug(), false, [this](bool v) { SetDebug(v); });
    Filer.DefineObject("Macros", &Macros());
}

void TCustomDASQL::DefineProperties(TFiler& Filer) {
    DefineCommandProperties(Filer, *this);
    DefineSQLLinks(Filer, *this);
}

void TCustomDADataSet::DefinePublished(TFiler& Filer) {
    StringProperty(Filer, "UpdatingTable", UpdatingTable(),
                   [this](const std::string& v) { SetUpdatingTable(v); });
    StringProperty(Filer, "KeyFields", KeyFields(), [this](const std::string& v) { SetKeyFields(v); });
    static const std::pair<const char*, TStatementType> updateTexts[] = {
        {"SQLInsert", stInsert}, {"SQLDelete", stDelete},   {"SQLUpdate", stUpdate},
        {"SQLLock", stLock},     {"SQLRefresh", stRefresh}, {"SQLRecCount", stRecCount}};
    for (const auto& [name, type] : updateTexts)
        if (HasUpdateSQL(type)) Filer.DefineStrings(name, UpdateSQL(type));
    Filer.DefineCheckedProperty(
        "DataTypeMap", [this](TReader& r) { ReadMapRules(r, *this); },
        [this](TWriter& w) { WriteMapRules(w, DataTypeMap()); }, DataTypeMap().Count() > 0);
    BooleanProperty(Filer, "ParamCheck", ParamCheck(), true, [this](bool v) { SetParamCheck(v); });
    // While conditions are applied the SQL holds them; the form keeps the
    // text without them, as the conditions are kept apart (and come back
    // disabled).
    TStringList baseSQL;
    const bool writing = dynamic_cast<TWriter*>(&Filer) != nullptr;
    if (writing && FConditions && FConditions->Enabled()) baseSQL.SetText(FConditions->BaseSQL());
    Filer.DefineStrings("SQL", writing && FConditions && FConditions->Enabled() ? baseSQL : SQL());
    StringProperty(Filer, "MasterFields", MasterFields(),
                   [this](const std::string& v) { SetMasterFields(v); });
    StringProperty(Filer, "DetailFields", DetailFields(),
                   [this](const std::string& v) { SetDetailFields(v); });
    BooleanProperty(Filer, "Debug", Debug(), false, [this](bool v) { SetDebug(v); });
    Filer.DefineObject("Macros", &Macros());
    IntegerProperty(Filer, "FetchRows", FetchRows(), 25, [this](int v) { SetFetchRows(v); });
    BooleanProperty(Filer, "ReadOnly", ReadOnly(), false, [this](bool v) { SetReadOnly(v); });
    BooleanProperty(Filer, "UniDirectional", UniDirectional(), false,
                    [this](bool v) { SetUniDirectional(v); });
    BooleanProperty(Filer, "CachedUpdates", CachedUpdates(), false, [this](bool v) { SetCachedUpdates(v); });
    StringProperty(Filer, "FilterSQL", FilterSQL(), [this](const std::string& v) { SetFilterSQL(v); });
    BooleanProperty(Filer, "DMLRefresh", DMLRefresh(), false, [this](bool v) { SetDMLRefresh(v); });
    BooleanProperty(Filer, "Filtered", Filtered(), false, [this](bool v) { SetFiltered(v); });
    StringProperty(Filer, "Filter", Filter(), [this](const std::string& v) { SetFilter(v); });
    StringProperty(Filer, "IndexFieldNames", IndexFieldNames(),
                   [this](const std::string& v) { SetIndexFieldNames(v); });
}

void TCustomDADataSet::DefineProperties(TFiler& Filer) {
    DefineCommandProperties(Filer, Command());
    Filer.DefineCheckedProperty(
        "Conditions", [this](TReader& r) { ReadConditions(r, Conditions()); },
        [this](TWriter& w) { WriteConditions(w, Conditions()); }, Conditions().Count() > 0);
    DefineDataSetLinks(Filer, *this);
}
