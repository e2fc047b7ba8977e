// Form data of the data-access components: parameter, macro and condition
// lists written as collections and read back whole before they replace the
// component's lists; the settings objects of datasets, connections,
// transactions and update-SQL components.
#include "data/access/DAFormData.h"

#include <functional>
#include <optional>
#include <type_traits>

#include "data/access/DAConditions.h"
#include "data/access/DAConnectDialog.h"
#include "data/access/DADataSet.h"
#include "data/access/DADataTypeMap.h"
#include "data/access/DAEncryption.h"
#include "data/access/DAFormLinks.h"
#include "data/access/DAMacros.h"
#include "data/access/DAParams.h"
#include "data/access/DAUpdateSQL.h"
#include "data/access/Uni.h"
#include "framework/Bcd.h"
#include "framework/Filer.h"
#include "framework/FormatSettings.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace {

// Type codes above this have no name in older forms and are stored as the
// number "ExtDataType" instead.
constexpr int LastNamedFieldType = 51;

// Indexed by TParamType in both directions: WriteParamData takes the name at the value,
// ParamTypeFromIdent the value at the name. The order must follow the enumeration, from ptUnknown
// at 0 to ptResult.
const char* const ParamTypeNames[] = {"ptUnknown", "ptInput", "ptOutput", "ptInputOutput", "ptResult"};

// FieldTypeFromIdent compares against the result of this same function, so an identifier written
// to a form is found again on reading. A change to the prefix would make stored forms unreadable.
std::string FieldTypeIdent(TFieldType Type) {
    return std::string("ft") + FieldTypeName(Type);
}

// Tries the type codes from 0 to FieldTypeCount - 1 and takes the first whose identifier matches,
// ignoring case. An unknown identifier raises EReadError, so it is not silently turned into
// ftUnknown.
TFieldType FieldTypeFromIdent(const std::string& Ident) {
    for (int t = 0; t < FieldTypeCount; ++t)
        if (SameText(Ident, FieldTypeIdent(static_cast<TFieldType>(t)))) return static_cast<TFieldType>(t);
    throw EReadError("Invalid property value: " + Ident);
}

// The position of the matching name is the value: "ptOutput" is found at index 2 and becomes
// ptOutput. Case does not matter, and an identifier outside the table fails the read.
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
    // The Write functions here put this tag first. Any other value fails the read before an item
    // has been made.
    if (Reader.ReadValue() != vaCollection) throw EReadError("Invalid property value");
    while (!Reader.EndOfList()) {
        TValueType next = Reader.NextValue();
        // An integer may stand before an item. It is read only to get past it and its value is
        // dropped; the Write functions here do not produce one.
        if (next == vaInt8 || next == vaInt16 || next == vaInt32 || next == vaInt64) Reader.ReadInteger();
        // The item must exist before its properties are read, because the ReadProp callbacks fill
        // the last element of their list. An item without properties is kept too, with its
        // starting values.
        NewItem();
        Reader.ReadListBegin();
        while (!Reader.EndOfList()) {
            std::string name = Reader.ReadStr();
            // ReadProp returns false without having read the property's value, so the reader
            // stands in front of data of unknown meaning. The read cannot go on from there and
            // ends with the property's name in the message.
            if (!ReadProp(name)) throw EReadError("Property " + name + " does not exist");
        }
        // Takes the end mark of the item; the call after the outer loop takes that of the
        // collection. Left unread, the item's mark would look like the end of the whole collection
        // to the outer EndOfList.
        Reader.ReadListEnd();
    }
    Reader.ReadListEnd();
}

// The variant kind a parameter of this type holds its value in; 0 for types
// whose stored value is kept as read (text, bytes, blobs).
TVarType ValueKindOf(TFieldType Type) {
    // Several types share one kind: ftCurrency and ftBCD both give varCurrency, and ftDate, ftTime
    // and ftDateTime all give varDate. AsParamValue compares this kind with that of the value
    // read, so a type missing here has its value passed through unconverted.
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

// Brings a value read from a form to the kind its parameter type uses. For example, an integer
// variant stored for an ftFloat parameter becomes varDouble. A conversion error leaves this
// function as an exception, which ReadParamData relies on.
Variant AsParamValue(const Variant& Stored, TFieldType Type) {
    TVarType kind = ValueKindOf(Type);
    // Null and empty values are returned unchanged, since they carry no type that would need
    // converting. A value already of the right kind skips the conversion as well.
    if (kind == 0 || Stored.IsNull() || Stored.IsEmpty() || VarType(Stored) == kind) return Stored;
    // Text for an ftFMTBcd parameter is parsed with invariant format settings, so a form reads the
    // same whatever decimal separator the machine uses.
    if (kind == varFMTBcd && VarIsStr(Stored))
        return Variant(StrToBcd(Stored.AsString(), TFormatSettings::Invariant()));
    return VarAsType(Stored, kind);
}

// Holds one parameter between reading and applying. The starting values are those WriteParamData
// leaves out, so a property missing from the form reads back as it was. Value is optional because
// a missing value has to stay distinct from a stored Null.
struct StoredParam {
    TFieldType DataType = ftUnknown;
    int Precision = 0;
    int NumericScale = 0;
    std::string Name;
    TParamType ParamType = ptUnknown;
    std::uint32_t Size = 0;
    std::optional<Variant> Value;
};

// Holds one macro until the whole collection has been read. An item without "Active" counts as
// active.
struct StoredMacro {
    std::string Name, Value;
    bool Active = true;
};

// Holds one mapping rule as read. The starting values, 0 for DBType, -1 for lengths and scales,
// ftUnknown and False, match what WriteMapRules omits; changing one side alone would alter rules
// on their way through a form.
struct StoredRule {
    std::string FieldName;
    int DBType = 0;
    int DBLengthMin = -1, DBLengthMax = -1, DBScaleMin = -1, DBScaleMax = -1;
    TFieldType FieldType = ftUnknown;
    int FieldLength = -1, FieldScale = -1;
    bool IgnoreErrors = false;
    std::string Format;
};

// Holds one condition as read; an item that has no "Enabled" property comes out enabled.
struct StoredCondition {
    std::string Name, Value;
    bool Enabled = true;
};

} // namespace

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

void WriteParamData(TWriter& Writer, TDAParams& Params) {
    // The layout ReadItems expects: the collection tag, then for each parameter a list of property
    // names with their values closed by an end mark, and a last end mark for the collection. An
    // empty list still writes the tag and its end.
    Writer.WriteValue(vaCollection);
    for (int i = 0; i < Params.Count(); ++i) {
        TDAParam* p = Params.Items(i);
        Writer.WriteListBegin();
        TFieldType type = p->DataType();
        // This test and the one for ExtDataType below are exact opposites, so a parameter gets one
        // of the two properties and not both. The remainder decides: code 51 is stored by name, 52
        // as a number, and 130 by name again, since 130 % 128 is 2.
        if (type % 128 <= LastNamedFieldType) {
            Writer.WriteStr("DataType");
            Writer.WriteIdent(FieldTypeIdent(type));
        }
        // Properties at their starting value are left out, here and below; StoredParam supplies
        // the same value again on reading.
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
        // Only a bound parameter with exactly one value stores it. An unbound one, or one holding
        // several values, is written without "Value" and comes back with no value assigned.
        if (p->Bound() && p->ValueCount() == 1) {
            Writer.WriteStr("Value");
            Writer.WriteVariant(p->Value());
        }
        // The full code is written, not the remainder. It stands after "Value", which is why
        // ReadParamData cannot convert a value at the moment it reads it.
        if (type % 128 > LastNamedFieldType) {
            Writer.WriteStr("ExtDataType");
            Writer.WriteInteger(type);
        }
        Writer.WriteListEnd();
    }
    Writer.WriteListEnd();
}

void ReadParamData(TReader& Reader, TDAParams& Params) {
    // The items are collected here first and Params is changed only after the last one has been
    // read, so an error in the middle of the collection leaves the component's list alone.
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
    // In a checking pass the data has been read and converted by now, so errors have shown
    // themselves, and the list must stay as it is.
    if (Reader.Checking()) return;

    Params.BeginUpdate();
    // Ends the update even when one of the calls below throws; otherwise the list would stay in
    // its updating state.
    platform::ScopeExit endUpdate([&] { Params.EndUpdate(); });
    Params.Clear();
    for (const auto& s : stored) {
        // The type is given at creation and the value is set last, after precision, scale and
        // size. A stored Null is still assigned, while a parameter without a stored value gets no
        // SetValue call.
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
    // All three properties are written for each macro, even an empty value or an active state, so
    // reading does not depend on the starting values of StoredMacro for forms written here.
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
    // Read in full before the macro list is cleared: an unknown property or a wrong value type
    // ends the read with the old macros still in place.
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
    // Pairs with BeginUpdate on each way out, including an exception from a setter below.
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
    // Writes a rule by its differences from StoredRule. A rule on DBType 5 with no other setting,
    // for instance, produces the single property "DBType"; a rule with nothing set becomes an
    // empty item that still counts as a rule.
    Writer.WriteValue(vaCollection);
    for (int i = 0; i < Rules.Count(); ++i) {
        const TDAMapRule& r = Rules.Items(i);
        Writer.WriteListBegin();
        // Writes a number only when it differs from def. The def passed in each call has to equal
        // the starting value of the matching StoredRule member, because that is what a reader will
        // assume.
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
        // An unset type is not written at all, and a code above the last named one is left to
        // "ExtFieldType" below. Type 51 is therefore stored by name and type 52 as a number.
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
        // Codes up to LastNamedFieldType are turned into 0, which equals the default and
        // suppresses the property. Only a higher code, such as 52, gets through to the form.
        integer("ExtFieldType", r.FieldType() > LastNamedFieldType ? r.FieldType() : 0, 0);
        Writer.WriteListEnd();
    }
    Writer.WriteListEnd();
}

namespace {

// A list that checks rules as its owner's list would, without telling the
// owner (which would close or disconnect) while it fills.
template <class Rules, class Owner> class CheckedRules : public Rules {
public:
    // Passes the real owner to the base list, so that rules are judged in the same setting as
    // those of the target list.
    explicit CheckedRules(Owner* O) : Rules(O) {}

protected:
    // Left empty on purpose: the base class reports changes here, and a report from this temporary
    // list would reach the live dataset or connection, even in a checking pass.
    void DoRulesChanged() override {}
};

// Shared by datasets and connections. Rules is the list class belonging to Owner. The path is form
// data to StoredRule, StoredRule to the temporary checked list, and from there in one step to
// Target.
template <class Rules, class Owner> void ReadMapRulesOf(TReader& Reader, TDAMapRules& Target, Owner& O) {
    std::vector<StoredRule> stored;
    ReadItems(
        Reader, [&] { stored.emplace_back(); },
        [&](const std::string& name) {
            StoredRule& r = stored.back();
            // Both type properties end in the same member: "FieldType" by identifier and
            // "ExtFieldType" by number. WriteMapRules stores at most one of them for a rule.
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
    // The rules are checked as they are added, in the checking pass too:
    // into a list of the same kind first, so an invalid one fails the read
    // before anything changed.
    CheckedRules<Rules, Owner> checked(&O);
    // Taken over before the first rule is added, so the trial list is exactly as strict or lenient
    // as the target list.
    checked.SetIgnoreInvalidRules(Target.IgnoreInvalidRules());
    try {
        for (const auto& r : stored)
            checked.AddRule(r.FieldName, static_cast<std::uint16_t>(r.DBType), r.DBLengthMin, r.DBLengthMax,
                            r.DBScaleMin, r.DBScaleMax, r.FieldType, r.FieldLength, r.FieldScale,
                            r.IgnoreErrors, r.Format);
    } catch (const EReadError&) {
        // Already in the form a reader reports, so it goes on unchanged and does not get the
        // prefix added below.
        throw;
    } catch (const Exception& e) {
        // An error from checking a rule is turned into a read error with its text kept, so callers
        // see one kind of exception for bad form data.
        throw EReadError("Invalid property value: " + e.Message());
    }
    if (Reader.Checking()) return;
    // The target is replaced as a whole, so an empty stored collection clears its rules. Here the
    // owner does hear of the change, once the rules have been accepted.
    Target.Assign(checked);
}

} // namespace

void ReadMapRules(TReader& Reader, TCustomDADataSet& DataSet) {
    // Picks the list class that belongs to a dataset; the overload below does the same for a
    // connection. The owner is passed as well because the trial list is built on it.
    ReadMapRulesOf<TDADataSetMapRules>(Reader, DataSet.DataTypeMap(), DataSet);
}

void ReadMapRules(TReader& Reader, TCustomDAConnection& Connection) {
    ReadMapRulesOf<TDAConnectionMapRules>(Reader, Connection.DataTypeMap(), Connection);
}

// ---------------------------------------------------------------------------
// Conditions
// ---------------------------------------------------------------------------

void WriteConditions(TWriter& Writer, TDAConditions& Conditions) {
    Writer.WriteValue(vaCollection);
    for (int i = 0; i < Conditions.Count(); ++i) {
        TDACondition* c = Conditions.Items(i);
        Writer.WriteListBegin();
        // Only the name may be left out, as StoredCondition starts with an empty one. The value is
        // written even when empty.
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
    // Collected first, so a failing read leaves the component's conditions, and the SQL they may
    // be applied to, unchanged.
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
        // Add receives the value and the state; the name is given in a second step. An item stored
        // without a name therefore ends up with an empty one.
        TDACondition* c = Conditions.Add(s.Value, s.Enabled);
        c->SetName(s.Name);
    }
}

// ---------------------------------------------------------------------------
// Check constraints of a dataset
// ---------------------------------------------------------------------------

namespace {

void WriteConstraints(TWriter& Writer, const TCheckConstraints& Constraints) {
    Writer.WriteValue(vaCollection);
    for (const TCheckConstraint& c : Constraints) {
        Writer.WriteListBegin();
        // Skips empty texts, which a newly made TCheckConstraint is expected to hold anyway when
        // ReadConstraints creates it.
        const auto text = [&](const char* name, const std::string& value) {
            if (value.empty()) return;
            Writer.WriteStr(name);
            Writer.WriteString(value);
        };
        text("CustomConstraint", c.CustomConstraint);
        text("ErrorMessage", c.ErrorMessage);
        if (c.FromDictionary) {
            Writer.WriteStr("FromDictionary");
            Writer.WriteBoolean(true);
        }
        text("ImportedConstraint", c.ImportedConstraint);
        Writer.WriteListEnd();
    }
    Writer.WriteListEnd();
}

void ReadConstraints(TReader& Reader, TCheckConstraints& Constraints) {
    // The final element type serves as the holding type here, so no separate stored structure is
    // needed and the finished list can be moved into place.
    TCheckConstraints stored;
    ReadItems(
        Reader, [&] { stored.emplace_back(); },
        [&](const std::string& name) {
            TCheckConstraint& c = stored.back();
            if (SameText(name, "CustomConstraint"))
                c.CustomConstraint = Reader.ReadString();
            else if (SameText(name, "ErrorMessage"))
                c.ErrorMessage = Reader.ReadString();
            else if (SameText(name, "FromDictionary"))
                c.FromDictionary = Reader.ReadBoolean();
            else if (SameText(name, "ImportedConstraint"))
                c.ImportedConstraint = Reader.ReadString();
            else
                return false;
            return true;
        });
    // The move replaces the old constraints in one step and happens only outside a checking pass.
    // After a failed read this line is not reached.
    if (!Reader.Checking()) Constraints = std::move(stored);
}

} // namespace

// ---------------------------------------------------------------------------
// The components' stored properties
// ---------------------------------------------------------------------------

void StringProperty(TFiler& Filer, const char* Name, const std::string& Current,
                    std::function<void(const std::string&)> Set) {
    // The common pattern of these helpers: the value is read in both passes, since the reader must
    // move past it, but Set runs only in the real one. An empty text is not stored. The writer
    // keeps a reference to Current, so Current must live until the writer has run.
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
    // Default must be the value a newly created component has. Since a value equal to it is not
    // written, a wrong default would lose the setting: with True given for a switch that starts
    // False, a stored True would come back False.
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
    // Works like the Boolean helper, with the number narrowed to int on reading. FetchRows, for
    // example, has the default 25 and appears in a form only when it differs.
    Filer.DefineCheckedProperty(
        Name,
        [Set = std::move(Set)](TReader& r) {
            auto v = static_cast<int>(r.ReadInteger());
            if (!r.Checking()) Set(v);
        },
        [Current](TWriter& w) { w.WriteInteger(Current); }, Current != Default);
}

void OldStringProperty(TFiler& Filer, const char* Name, std::function<void(const std::string&)> Set) {
    // The null writer and the False condition make this a one-way property: forms that contain the
    // name can still be read, and saving drops it in favour of whatever property now holds the
    // value.
    Filer.DefineCheckedProperty(
        Name,
        [Set = std::move(Set)](TReader& r) {
            std::string v = r.ReadString();
            if (!r.Checking()) Set(v);
        },
        nullptr, false);
}

namespace {

// Identifiers of the stored enumerations and sets, in the order of their
// values.
const char* const LockModeNames[] = {"lmNone", "lmPessimistic", "lmOptimistic"};
// As with the other tables here, the position is the stored meaning: cmRefresh must stand at index
// 2 because EnumProperty casts the index to the enumeration.
const char* const CheckModeNames[] = {"cmNone", "cmException", "cmRefresh"};
// Used with SetProperty, where the position is a bit number: roAfterInsert is bit 0, roAfterUpdate
// bit 1 and roBeforeEdit bit 2.
const char* const RefreshOptionNames[] = {"roAfterInsert", "roAfterUpdate", "roBeforeEdit"};
const char* const FilterOptionNames[] = {"foCaseInsensitive", "foNoPartialCompare"};
const char* const CompressBlobModeNames[] = {"cbNone", "cbClient", "cbServer", "cbClientServer"};
const char* const FieldOriginsNames[] = {"foNone", "foField", "foTableAndField", "foTableAliasAndField"};
const char* const SortTypeNames[] = {"stCaseSensitive", "stCaseInsensitive", "stBinary"};
const char* const TransactionTypeNames[] = {"ttNative", "ttMTS"};
const char* const IsolationLevelNames[] = {"ilReadCommitted", "ilReadUnCommitted", "ilRepeatableRead",
                                           "ilIsolated",      "ilSnapshot",        "ilCustom"};
const char* const TransactionActionNames[] = {"taCommit", "taRollback"};

// An enumeration stored as its identifier (Names in the order of its
// values); an identifier the type does not have fails the read while it is
// only checked.
template <class E, std::size_t N>
void EnumProperty(TFiler& Filer, const char* Name, E Current, E Default, const char* const (&Names)[N],
                  std::type_identity_t<std::function<void(E)>> Set) {
    // The condition has two parts: the value must differ from the default, and it must lie within
    // Names. The second keeps the writer from indexing past the table; a value outside it is not
    // stored.
    Filer.DefineCheckedProperty(
        Name,
        [Set = std::move(Set), &Names](TReader& r) {
            const std::string ident = r.ReadIdent();
            for (std::size_t i = 0; i < N; ++i)
                if (SameText(ident, Names[i])) {
                    // Setting is left out in a checking pass, but the return is taken in both, so
                    // that a known identifier does not run on into the error below.
                    if (!r.Checking()) Set(static_cast<E>(i));
                    return;
                }
            throw EReadError("Invalid property value: " + ident);
        },
        [Current, &Names](TWriter& w) { w.WriteIdent(Names[static_cast<std::size_t>(Current)]); },
        Current != Default && static_cast<std::size_t>(Current) < N);
}

// A set of small enumeration values (bit i for Names[i]), stored by name;
// the empty set is the default and is not written.
template <std::size_t N>
void SetProperty(TFiler& Filer, const char* Name, unsigned Current, const char* const (&Names)[N],
                 std::function<void(unsigned)> Set) {
    Filer.DefineCheckedProperty(
        Name,
        [Set = std::move(Set), &Names](TReader& r) {
            // Collects the bits of the named elements; the order in which they are stored does not
            // matter, and a repeated name changes nothing. With RefreshOptionNames, roAfterInsert
            // and roBeforeEdit give 1 | 4 = 5.
            unsigned bits = 0;
            for (const std::string& element : r.ReadSet()) {
                std::size_t i = 0;
                while (i < N && !SameText(element, Names[i]))
                    ++i;
                // The search ran through the table without a match. The error comes before Set, so
                // a set with one unknown name is refused whole instead of being applied in part.
                if (i == N) throw EReadError("Invalid property value: " + element);
                bits |= 1u << i;
            }
            if (!r.Checking()) Set(bits);
        },
        [Current, &Names](TWriter& w) {
            std::vector<std::string> names;
            // The reverse of the reader: bits 0 and 2 of a value 5 give the first and third names.
            // Bits at or above N have no name and are not stored.
            for (std::size_t i = 0; i < N; ++i)
                if (Current & (1u << i)) names.emplace_back(Names[i]);
            w.WriteSet(names);
        },
        Current != 0);
}

// The defined properties shared by datasets and SQL components.
void DefineCommandProperties(TFiler& Filer, TCustomDASQL& Command) {
    // The list is stored when it has entries, and an empty one also when TextMakesParams says so;
    // leaving that out would hide from the reader that the list had been empty. After a real read,
    // KeepFormParams tells the command that its parameters came from the form.
    Filer.DefineCheckedProperty(
        "ParamData",
        [&Command](TReader& r) {
            ReadParamData(r, Command.Params());
            if (!r.Checking()) Command.KeepFormParams();
        },
        [&Command](TWriter& w) { WriteParamData(w, Command.Params()); },
        Command.Params().Count() > 0 || Command.TextMakesParams());
    // Follows the same rule as the parameters, but with no further call after reading.
    Filer.DefineCheckedProperty(
        "MacroData", [&Command](TReader& r) { ReadMacroData(r, Command.Macros()); },
        [&Command](TWriter& w) { WriteMacroData(w, Command.Macros()); },
        Command.Macros().Count() > 0 || Command.TextMakesMacros());
    StringProperty(Filer, "CommandStoredProcName", Command.StoredProcName(),
                   [&Command](const std::string& v) { Command.SetStoredProcName(v); });
    BooleanProperty(Filer, "StoredProcIsQuery", Command.StoredProcIsQuery(), false,
                    [&Command](bool v) { Command.SetStoredProcIsQuery(v); });
}

} // namespace

void TMacros::DefineProperties(TFiler& Filer) {
    // Read only: old binary macro data goes to ReadLegacyData, and the missing writer with the
    // False condition keeps it out of new forms.
    Filer.DefineBinaryProperty(
        "Data", [this](TStream& s) { ReadLegacyData(s); }, nullptr, false);
}

void TCustomDASQL::DefinePublished(TFiler& Filer) {
    // Defined ahead of SQL, so a form holds ParamCheck before the text, and a reader working in
    // stored order has the setting in place when the text arrives.
    BooleanProperty(Filer, "ParamCheck", ParamCheck(), true, [this](bool v) { SetParamCheck(v); });
    Filer.DefineStrings("SQL", SQL());
    BooleanProperty(Filer, "Debug", Debug(), false, [this](bool v) { SetDebug(v); });
    Filer.DefineObject("Macros", &Macros());
}

void TCustomDASQL::DefineProperties(TFiler& Filer) {
    // Parameters and macros go through the function shared with datasets; a dataset calls it with
    // its inner Command().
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
    // A statement kind for which HasUpdateSQL is false is not defined at all, so its property is
    // neither written nor accepted from a form for that dataset.
    for (const auto& [name, type] : updateTexts)
        if (HasUpdateSQL(type)) Filer.DefineStrings(name, UpdateSQL(type));
    BooleanProperty(Filer, "LocalUpdate", LocalUpdate(), false, [this](bool v) { SetLocalUpdate(v); });
    Filer.DefineCheckedProperty(
        "DataTypeMap", [this](TReader& r) { ReadMapRules(r, *this); },
        [this](TWriter& w) { WriteMapRules(w, DataTypeMap()); }, DataTypeMap().Count() > 0);
    Filer.DefineObject("Encryption", &Encryption());
    Filer.DefineObject("SmartFetch", &SmartFetch());
    BooleanProperty(Filer, "ParamCheck", ParamCheck(), true, [this](bool v) { SetParamCheck(v); });
    // While conditions are applied the SQL holds them; the form keeps the
    // text without them, as the conditions are kept apart (and come back
    // disabled).
    TStringList baseSQL;
    // The same method serves reading and writing, and only the type of the filer tells which. The
    // difference matters for the SQL text alone.
    const bool writing = dynamic_cast<TWriter*>(&Filer) != nullptr;
    // While writing with enabled conditions, a temporary list takes the text without them. While
    // reading, SQL() itself is passed below, since filling baseSQL would lose the text when this
    // method returns.
    if (writing && FConditions && FConditions->Enabled()) baseSQL.SetText(FConditions->BaseSQL());
    Filer.DefineStrings("SQL", writing && FConditions && FConditions->Enabled() ? baseSQL : SQL());
    StringProperty(Filer, "MasterFields", MasterFields(),
                   [this](const std::string& v) { SetMasterFields(v); });
    StringProperty(Filer, "DetailFields", DetailFields(),
                   [this](const std::string& v) { SetDetailFields(v); });
    BooleanProperty(Filer, "Debug", Debug(), false, [this](bool v) { SetDebug(v); });
    Filer.DefineObject("Macros", &Macros());
    // With 25 as the default, a dataset left at that value stores nothing here.
    IntegerProperty(Filer, "FetchRows", FetchRows(), 25, [this](int v) { SetFetchRows(v); });
    BooleanProperty(Filer, "ReadOnly", ReadOnly(), false, [this](bool v) { SetReadOnly(v); });
    BooleanProperty(Filer, "UniDirectional", UniDirectional(), false,
                    [this](bool v) { SetUniDirectional(v); });
    BooleanProperty(Filer, "CachedUpdates", CachedUpdates(), false, [this](bool v) { SetCachedUpdates(v); });
    StringProperty(Filer, "FilterSQL", FilterSQL(), [this](const std::string& v) { SetFilterSQL(v); });
    BooleanProperty(Filer, "DMLRefresh", DMLRefresh(), false, [this](bool v) { SetDMLRefresh(v); });
    EnumProperty(Filer, "LockMode", LockMode(), lmNone, LockModeNames,
                 [this](TLockMode v) { SetLockMode(v); });
    SetProperty(Filer, "RefreshOptions", RefreshOptions(), RefreshOptionNames,
                [this](unsigned v) { SetRefreshOptions(static_cast<TRefreshOptions>(v)); });
    Filer.DefineObject("Options", &Options());
    // Read while the form loads, the value waits for Loaded, where the
    // connection's KeepDesignConnected decides (SetActive).
    Filer.DefineCheckedProperty(
        "Active",
        [this](TReader& r) {
            const bool v = r.ReadBoolean();
            if (r.Checking()) return;
            // During loading other properties and linked components may not be there yet, so only
            // the wish is noted in FStreamedActive. Outside loading the dataset is opened or
            // closed at once.
            if (ComponentState() & csLoading)
                FStreamedActive = v;
            else
                SetActive(v);
        },
        [](TWriter& w) { w.WriteBoolean(true); }, Active());
    BooleanProperty(Filer, "AutoCalcFields", AutoCalcFields(), true,
                    [this](bool v) { SetAutoCalcFields(v); });
    // Reading replaces the whole list through ReadConstraints. An empty list is not stored, so the
    // property is missing from the form in that case.
    Filer.DefineCheckedProperty(
        "Constraints", [this](TReader& r) { ReadConstraints(r, Constraints()); },
        [this](TWriter& w) { WriteConstraints(w, Constraints()); }, !Constraints().empty());
    BooleanProperty(Filer, "Filtered", Filtered(), false, [this](bool v) { SetFiltered(v); });
    StringProperty(Filer, "Filter", Filter(), [this](const std::string& v) { SetFilter(v); });
    SetProperty(Filer, "FilterOptions", FilterOptions(), FilterOptionNames,
                [this](unsigned v) { SetFilterOptions(static_cast<TFilterOptions>(v)); });
    StringProperty(Filer, "IndexFieldNames", IndexFieldNames(),
                   [this](const std::string& v) { SetIndexFieldNames(v); });
    BooleanProperty(Filer, "ObjectView", ObjectView(), false, [this](bool v) { SetObjectView(v); });
    EnumProperty(Filer, "CheckMode", CheckMode(), cmException, CheckModeNames,
                 [this](TCheckMode v) { SetCheckMode(v); });
}

void TCustomDADataSet::DefineProperties(TFiler& Filer) {
    // The parameters and macros of a dataset live in its command object, so they are read and
    // written there under the same names a SQL component uses.
    DefineCommandProperties(Filer, Command());
    // Stored apart from the SQL, which DefinePublished writes without the applied conditions;
    // saving both together would put the conditions in twice after a load.
    Filer.DefineCheckedProperty(
        "Conditions", [this](TReader& r) { ReadConditions(r, Conditions()); },
        [this](TWriter& w) { WriteConditions(w, Conditions()); }, Conditions().Count() > 0);
    DefineDataSetLinks(Filer, *this);
}

void TCustomUniDataSet::DefinePublished(TFiler& Filer) {
    // Inherited properties come first, followed by the nested object. Leaving out this call would
    // drop everything the base class stores.
    TCustomDADataSet::DefinePublished(Filer);
    Filer.DefineObject("SpecificOptions", FSpecificOptions.get());
}

void TUniSQL::DefinePublished(TFiler& Filer) {
    TCustomDASQL::DefinePublished(Filer);
    Filer.DefineObject("SpecificOptions", FSpecificOptions.get());
}

// ---------------------------------------------------------------------------
// Dataset settings objects
// ---------------------------------------------------------------------------

void TDADataSetOptions::DefinePublished(TFiler& Filer) {
    // One row per Boolean option: its stored name, getter, setter and default. A new option needs
    // only a row, provided Default equals the value the option starts with.
    struct Switch {
        const char* Name;
        bool (TDADataSetOptions::*Get)() const;
        void (TDADataSetOptions::*Set)(bool);
        bool Default;
    };
    // In the order of the options; every one goes through its setter, so a
    // read value reaches the record set like a value set in code.
    static const Switch first[] = {
        {"SetFieldsReadOnly", &TDADataSetOptions::SetFieldsReadOnly, &TDADataSetOptions::SetSetFieldsReadOnly,
         true},
        {"RequiredFields", &TDADataSetOptions::RequiredFields, &TDADataSetOptions::SetRequiredFields, true},
        {"StrictUpdate", &TDADataSetOptions::StrictUpdate, &TDADataSetOptions::SetStrictUpdate, true},
        {"NumberRange", &TDADataSetOptions::NumberRange, &TDADataSetOptions::SetNumberRange, false},
        {"QueryRecCount", &TDADataSetOptions::QueryRecCount, &TDADataSetOptions::SetQueryRecCount, false},
        {"AutoPrepare", &TDADataSetOptions::AutoPrepare, &TDADataSetOptions::SetAutoPrepare, false},
        {"ReturnParams", &TDADataSetOptions::ReturnParams, &TDADataSetOptions::SetReturnParams, false},
        {"TrimFixedChar", &TDADataSetOptions::TrimFixedChar, &TDADataSetOptions::SetTrimFixedChar, true},
        {"TrimVarChar", &TDADataSetOptions::TrimVarChar, &TDADataSetOptions::SetTrimVarChar, false},
        {"SetEmptyStrToNull", &TDADataSetOptions::SetEmptyStrToNull, &TDADataSetOptions::SetSetEmptyStrToNull,
         false},
        {"LongStrings", &TDADataSetOptions::LongStrings, &TDADataSetOptions::SetLongStrings, true},
        {"RemoveOnRefresh", &TDADataSetOptions::RemoveOnRefresh, &TDADataSetOptions::SetRemoveOnRefresh,
         true},
        {"FlatBuffers", &TDADataSetOptions::FlatBuffers, &TDADataSetOptions::SetFlatBuffers, false},
        {"QuoteNames", &TDADataSetOptions::QuoteNames, &TDADataSetOptions::SetQuoteNames, false},
    };
    // The switches are split into four lists because a few options of other types stand between
    // them in the stored order.
    static const Switch second[] = {
        {"FullRefresh", &TDADataSetOptions::FullRefresh, &TDADataSetOptions::SetFullRefresh, false},
        {"LocalMasterDetail", &TDADataSetOptions::LocalMasterDetail, &TDADataSetOptions::SetLocalMasterDetail,
         false},
        {"CacheCalcFields", &TDADataSetOptions::CacheCalcFields, &TDADataSetOptions::SetCacheCalcFields,
         false},
    };
    static const Switch third[] = {
        {"DefaultValues", &TDADataSetOptions::DefaultValues, &TDADataSetOptions::SetDefaultValues, false},
        {"ExtendedFieldsInfo", &TDADataSetOptions::ExtendedFieldsInfo,
         &TDADataSetOptions::SetExtendedFieldsInfo, false},
    };
    static const Switch fourth[] = {
        {"UpdateAllFields", &TDADataSetOptions::UpdateAllFields, &TDADataSetOptions::SetUpdateAllFields,
         false},
        {"PrepareUpdateSQL", &TDADataSetOptions::PrepareUpdateSQL, &TDADataSetOptions::SetPrepareUpdateSQL,
         false},
        {"EnableBCD", &TDADataSetOptions::EnableBCD, &TDADataSetOptions::SetEnableBCD, false},
        {"EnableFMTBCD", &TDADataSetOptions::EnableFMTBCD, &TDADataSetOptions::SetEnableFMTBCD, false},
        {"MasterFieldsNullable", &TDADataSetOptions::MasterFieldsNullable,
         &TDADataSetOptions::SetMasterFieldsNullable, false},
        {"InsertAllSetFields", &TDADataSetOptions::InsertAllSetFields,
         &TDADataSetOptions::SetInsertAllSetFields, false},
    };
    // Turns each row into a BooleanProperty call. The setter pointer is copied into the handler,
    // which applies it to this object. TrimFixedChar, whose default is True, is therefore stored
    // only when it is False.
    const auto switches = [&](const auto& list) {
        for (const Switch& o : list)
            BooleanProperty(Filer, o.Name, (this->*o.Get)(), o.Default,
                            [this, set = o.Set](bool v) { (this->*set)(v); });
    };
    // From here on the order of the calls is the order of storing: DetailDelay and
    // CompressBlobMode follow the first list, FieldOrigins the second and UpdateBatchSize the
    // third.
    switches(first);
    IntegerProperty(Filer, "DetailDelay", DetailDelay(), 0, [this](int v) { SetDetailDelay(v); });
    EnumProperty(Filer, "CompressBlobMode", CompressBlobMode(), cbNone, CompressBlobModeNames,
                 [this](TCompressBlobMode v) { SetCompressBlobMode(v); });
    switches(second);
    EnumProperty(Filer, "FieldOrigins", FieldOrigins(), foNone, FieldOriginsNames,
                 [this](TFieldOrigins v) { SetFieldOrigins(v); });
    switches(third);
    // The default is 1, not 0, so a batch size of 0 would be written to the form.
    IntegerProperty(Filer, "UpdateBatchSize", UpdateBatchSize(), 1, [this](int v) { SetUpdateBatchSize(v); });
    switches(fourth);
}

void TDADataSetOptions::DefineProperties(TFiler& Filer) {
    // Older forms kept the origins as a Boolean.
    Filer.DefineCheckedProperty(
        "FieldsOrigin",
        [this](TReader& r) {
            // True becomes foTableAndField and False foNone. The value is read in the checking
            // pass too, and with no writer the old name disappears on the next save.
            const bool v = r.ReadBoolean();
            if (!r.Checking()) SetFieldOrigins(v ? foTableAndField : foNone);
        },
        nullptr, false);
}

void TSmartFetchOptions::DefinePublished(TFiler& Filer) {
    BooleanProperty(Filer, "Enabled", Enabled(), false, [this](bool v) { SetEnabled(v); });
    // LiveBlock starts True, so unlike Enabled it appears in a form only when it has been switched
    // off.
    BooleanProperty(Filer, "LiveBlock", LiveBlock(), true, [this](bool v) { SetLiveBlock(v); });
    StringProperty(Filer, "PrefetchedFields", PrefetchedFields(),
                   [this](const std::string& v) { SetPrefetchedFields(v); });
    Filer.DefineStrings("SQLGetKeyValues", SQLGetKeyValues());
}

void TDAEncryption::DefinePublished(TFiler& Filer) {
    // Handled as a reference to another component, so the encryptor itself is not stored within
    // the dataset. The value arrives through SetEncryptor, which also registers for the notice of
    // its destruction.
    Filer.DefineReference<TUniEncryptor>("Encryptor", Encryptor(),
                                         [this](TUniEncryptor* v) { SetEncryptor(v); });
    // SetFields insists on a closed dataset. Loading meets this because an "Active" read during
    // loading is only noted and does not open the dataset.
    StringProperty(Filer, "Fields", Fields(), [this](const std::string& v) { SetFields(v); });
}

// ---------------------------------------------------------------------------
// Connection settings objects
// ---------------------------------------------------------------------------

void TDAConnectionOptions::DefinePublished(TFiler& Filer) {
    // AllowImplicitConnect and KeepDesignConnected start True and are stored only when False; the
    // other switches here work the opposite way round.
    BooleanProperty(Filer, "AllowImplicitConnect", AllowImplicitConnect(), true,
                    [this](bool v) { SetAllowImplicitConnect(v); });
    BooleanProperty(Filer, "DisconnectedMode", DisconnectedMode(), false,
                    [this](bool v) { SetDisconnectedMode(v); });
    BooleanProperty(Filer, "KeepDesignConnected", KeepDesignConnected(), true,
                    [this](bool v) { SetKeepDesignConnected(v); });
    BooleanProperty(Filer, "LocalFailover", LocalFailover(), false, [this](bool v) { SetLocalFailover(v); });
    EnumProperty(Filer, "DefaultSortType", DefaultSortType(), stCaseSensitive, SortTypeNames,
                 [this](TSortType v) { SetDefaultSortType(v); });
    BooleanProperty(Filer, "EnableBCD", EnableBCD(), false, [this](bool v) { SetEnableBCD(v); });
    BooleanProperty(Filer, "EnableFMTBCD", EnableFMTBCD(), false, [this](bool v) { SetEnableFMTBCD(v); });
}

void TUniConnectionOptions::DefinePublished(TFiler& Filer) {
    // The universal connection adds a single option, ConvertEOL, to those of the base class, which
    // must still be defined through this call.
    TDAConnectionOptions::DefinePublished(Filer);
    BooleanProperty(Filer, "ConvertEOL", ConvertEOL(), false, [this](bool v) { SetConvertEOL(v); });
}

void TPoolingOptions::DefinePublished(TFiler& Filer) {
    // The pooling settings are plain members, so the handlers assign them directly and no setter
    // checks the numbers. MaxPoolSize is left out of the form at 100, the others at 0 or False.
    IntegerProperty(Filer, "ConnectionLifetime", ConnectionLifetime, 0,
                    [this](int v) { ConnectionLifetime = v; });
    IntegerProperty(Filer, "MaxPoolSize", MaxPoolSize, 100, [this](int v) { MaxPoolSize = v; });
    IntegerProperty(Filer, "MinPoolSize", MinPoolSize, 0, [this](int v) { MinPoolSize = v; });
    IntegerProperty(Filer, "PoolId", PoolId, 0, [this](int v) { PoolId = v; });
    BooleanProperty(Filer, "Validate", Validate, false, [this](bool v) { Validate = v; });
}

void TDAConnectionSSLOptions::DefinePublished(TFiler& Filer) {
    StringProperty(Filer, "CipherList", CipherList(), [this](const std::string& v) { SetCipherList(v); });
    StringProperty(Filer, "CACert", CACert(), [this](const std::string& v) { SetCACert(v); });
    StringProperty(Filer, "Key", Key(), [this](const std::string& v) { SetKey(v); });
    StringProperty(Filer, "Cert", Cert(), [this](const std::string& v) { SetCert(v); });
}

void TDAConnectionSSLOptions::DefineProperties(TFiler& Filer) {
    // The misspelt name of older forms: read, never written.
    OldStringProperty(Filer, "ChipherList", [this](const std::string& v) { SetCipherList(v); });
}

void TCustomDAConnection::DefinePublished(TFiler& Filer) {
    Filer.DefineObject("PoolingOptions", &PoolingOptions());
    Filer.DefineObject("Options", &Options());
    // Defined only when the connection has such an object; the pointer is tested because it may be
    // null.
    if (FSSLOptions) Filer.DefineObject("SSLOptions", FSSLOptions.get());
    // Reading goes through the overload for connections, which checks the rules against the
    // connection's own kind of list.
    Filer.DefineCheckedProperty(
        "DataTypeMap", [this](TReader& r) { ReadMapRules(r, *this); },
        [this](TWriter& w) { WriteMapRules(w, DataTypeMap()); }, DataTypeMap().Count() > 0);
}

void TUniConnection::DefinePublished(TFiler& Filer) {
    TCustomDAConnection::DefinePublished(Filer);
    Filer.DefineObject("SpecificOptions", FSpecificOptions.get());
    // Universal macros: Name, Value and Condition of each, in order.
    Filer.DefineCheckedProperty(
        "Macros",
        [this](TReader& r) {
            // A local holding type, since a universal macro has a condition where the macros of a
            // dataset have an active state. Its empty strings stand for the properties the writer
            // leaves out.
            struct StoredUniMacro {
                std::string Name, Value, Condition;
            };
            std::vector<StoredUniMacro> stored;
            ReadItems(
                r, [&] { stored.emplace_back(); },
                [&](const std::string& name) {
                    StoredUniMacro& m = stored.back();
                    if (SameText(name, "Name"))
                        m.Name = r.ReadString();
                    else if (SameText(name, "Value"))
                        m.Value = r.ReadString();
                    else if (SameText(name, "Condition"))
                        m.Condition = r.ReadString();
                    else
                        return false;
                    return true;
                });
            // The old macros are still intact here; clearing starts only after the collection has
            // been read without an error and outside a checking pass.
            if (r.Checking()) return;
            FMacros->BeginUpdate();
            platform::ScopeExit endUpdate([&] { FMacros->EndUpdate(); });
            FMacros->Clear();
            for (const auto& m : stored)
                FMacros->Add(m.Name, m.Value, m.Condition);
        },
        [this](TWriter& w) {
            w.WriteValue(vaCollection);
            for (int i = 0; i < FMacros->Count(); ++i) {
                const TUniMacro* m = FMacros->Items(i);
                w.WriteListBegin();
                // Goes through the three texts in a fixed order and skips empty ones. A macro with
                // a name and a value but no condition is written with two properties and reads
                // back with an empty condition.
                for (const auto& [name, value] :
                     {std::pair<const char*, const std::string&>{"Name", m->Name()},
                      {"Value", m->Value()},
                      {"Condition", m->Condition()}})
                    if (!value.empty()) {
                        w.WriteStr(name);
                        w.WriteString(value);
                    }
                w.WriteListEnd();
            }
            w.WriteListEnd();
        },
        FMacros->Count() > 0);
}

// ---------------------------------------------------------------------------
// Transactions and update-SQL components
// ---------------------------------------------------------------------------

void TDATransaction::DefinePublished(TFiler& Filer) {
    // Each setting has its default here: native type, read committed, not read-only, rollback on
    // close. A transaction with just these values stores none of the four.
    EnumProperty(Filer, "TransactionType", TransactionType(), ttNative, TransactionTypeNames,
                 [this](TTransactionType v) { SetTransactionType(v); });
    EnumProperty(Filer, "IsolationLevel", IsolationLevel(), ilReadCommitted, IsolationLevelNames,
                 [this](TCRIsolationLevel v) { SetIsolationLevel(v); });
    BooleanProperty(Filer, "ReadOnly", ReadOnly(), false, [this](bool v) { SetReadOnly(v); });
    EnumProperty(Filer, "DefaultCloseAction", DefaultCloseAction(), taRollback, TransactionActionNames,
                 [this](TCRTransactionAction v) { SetDefaultCloseAction(v); });
}

void TUniTransaction::DefinePublished(TFiler& Filer) {
    TDATransaction::DefinePublished(Filer);
    Filer.DefineObject("SpecificOptions", FSpecificOptions.get());
}

namespace {

// A text's lines split at line feeds only, so joining them with line feeds
// gives the text back exactly (carriage returns stay in their lines).
void SplitLines(const std::string& Text, TStrings& Lines) {
    // Clearing and adding count as one update, closed by the guard on each way out, including the
    // early return for an empty text.
    Lines.BeginUpdate();
    platform::ScopeExit endUpdate([&] { Lines.EndUpdate(); });
    Lines.Clear();
    // An empty text gives no lines at all, and JoinLines makes an empty text of no lines again.
    if (Text.empty()) return;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = Text.find('\n', start);
        // The last piece is added even when it is empty: "a\n" gives "a" and "", which join to
        // "a\n" again. "a\r\nb" gives "a\r" and "b", so the carriage return survives.
        Lines.Add(Text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

std::string JoinLines(const TStrings& Lines) {
    std::string text;
    for (int i = 0; i < Lines.Count(); ++i) {
        // The line feed goes between lines and not after the last one; a feed at the end would
        // make the text grow with each save and load.
        if (i > 0) text += '\n';
        text += Lines.Get(i);
    }
    return text;
}

} // namespace

// Creates the list for a statement on first use and ties it to FSQLText: a later change to the
// list is joined and copied into the text. The list is only a view for the filer, while the text
// is what counts.
TStringList& TCustomDAUpdateSQL::StoredLines(TStatementType Index) {
    // A reference into FStoredLines, so the list made below stays there and the next call returns
    // the same one.
    auto& lines = FStoredLines[Index];
    if (!lines) {
        lines = std::make_unique<TStringList>();
        lines->OnChange = [this, Index](TObject*) {
            // Skipped while DefinePublished fills the list from the text, as the copy would then
            // run backwards into the string being split.
            if (!FSyncingLines) FSQLText[Index] = JoinLines(*FStoredLines[Index]);
        };
    }
    return *lines;
}

void TCustomDAUpdateSQL::DefinePublished(TFiler& Filer) {
    static const std::pair<const char*, TStatementType> texts[] = {{"InsertSQL", stInsert},
                                                                   {"ModifySQL", stUpdate},
                                                                   {"DeleteSQL", stDelete},
                                                                   {"LockSQL", stLock},
                                                                   {"RefreshSQL", stRefresh}};
    // Only writing needs the lists refreshed from the texts. While reading, the filer fills the
    // lists and their OnChange handler carries the content into FSQLText.
    const bool writing = dynamic_cast<TWriter*>(&Filer) != nullptr;
    for (const auto& [name, type] : texts) {
        TStringList& lines = StoredLines(type);
        if (writing) {
            // Raised for the filling alone and lowered at the end of this block, before
            // DefineStrings runs. Were it left up, later changes to the lists would no longer
            // reach the texts.
            FSyncingLines = true;
            platform::ScopeExit synced([&] { FSyncingLines = false; });
            SplitLines(FSQLText[type], lines);
        }
        Filer.DefineStrings(name, lines);
    }
}

// ---------------------------------------------------------------------------
// The connect dialog
// ---------------------------------------------------------------------------

namespace {
// The position is the value of the label set, with lsCustom at 0 as the default that is not
// stored.
const char* const LabelSetNames[] = {"lsCustom", "lsEnglish",    "lsFrench",  "lsGerman", "lsItalian",
                                     "lsPolish", "lsPortuguese", "lsRussian", "lsSpanish"};
const int DefaultOrders[] = {0, 1, 2}; // server, user name, password
} // namespace

void TConnectDialogOption::DefinePublished(TFiler& Filer) {
    StringProperty(Filer, "Caption", FCaption, [this](const std::string& v) { SetCaption(v); });
    BooleanProperty(Filer, "Visible", FVisible, true, [this](bool v) { SetVisible(v); });
    // The default depends on the kind of option: the user name starts at 1, so an order of 1 is
    // not stored for it but is for the password. A kind beyond okPassword has -1 as default, so an
    // order of 0 or more is written for it.
    const int defaultOrder = FKind <= okPassword ? DefaultOrders[FKind] : -1;
    IntegerProperty(Filer, "Order", FOrder, defaultOrder, [this](int v) { SetOrder(v); });
}

void TCustomConnectDialog::DefinePublished(TFiler& Filer) {
    StringProperty(Filer, "DialogClass", FDialogClass, [this](const std::string& v) { SetDialogClass(v); });
    IntegerProperty(Filer, "Retries", FRetries, 3, [this](int v) { SetRetries(v); });
    BooleanProperty(Filer, "StoreLogInfo", FStoreLogInfo, true, [this](bool v) { SetStoreLogInfo(v); });
    // Stands before the caption and button texts in the form, so on reading in stored order those
    // texts are set after the label set has been chosen.
    EnumProperty(Filer, "LabelSet", FLabelSet, lsCustom, LabelSetNames,
                 [this](TLabelSet v) { SetLabelSet(v); });
    StringProperty(Filer, "Caption", FCaption, [this](const std::string& v) { SetCaption(v); });
    StringProperty(Filer, "ConnectButton", FConnectButton,
                   [this](const std::string& v) { SetConnectButton(v); });
    StringProperty(Filer, "CancelButton", FCancelButton,
                   [this](const std::string& v) { SetCancelButton(v); });
    // The three options are nested objects, each storing its caption, visibility and order by the
    // method above.
    Filer.DefineObject("Server", FServerOption.get());
    Filer.DefineObject("UserName", FUserNameOption.get());
    Filer.DefineObject("Password", FPasswordOption.get());
}

void TCustomConnectDialog::DefineProperties(TFiler& Filer) {
    // Older forms kept the three labels as properties of the dialog itself. They are accepted
    // through setters of the dialog and not written again.
    OldStringProperty(Filer, "ServerLabel", [this](const std::string& v) { SetServerLabel(v); });
    OldStringProperty(Filer, "UsernameLabel", [this](const std::string& v) { SetUsernameLabel(v); });
    OldStringProperty(Filer, "PasswordLabel", [this](const std::string& v) { SetPasswordLabel(v); });
    // The value is read and dropped. Without this entry a form that still has the name would meet
    // an unknown property, and without the read the reader would not get past the value.
    Filer.DefineCheckedProperty(
        "SavePassword", [](TReader& r) { r.ReadBoolean(); }, nullptr, false);
}
