// Providers: option kinds and option tables, the provider base with its
// class getters and option application, and the provider registry.
#include "data/access/UniProvider.h"

#include "data/access/DADataTypeMap.h"

#include "data/access/AccessAssert.h"
#include "data/access/DAConsts.h"
#include "data/access/detail/PoolKeyRecorder.h"
#include "data/storage/MemBlob.h"
#include "framework/DBParams.h"
#include "framework/NumberFormat.h"
#include "framework/Strings.h"
#include "framework/Text.h"

#include <algorithm>
#include <climits>

namespace {

// Stands in for the class getters that a provider has to override. Being noreturn, it lets them do
// without a return statement.
[[noreturn]] void Abstract() {
    throw EAbstractError("Abstract Error");
}

// Accepts blanks around an optional sign and decimal digits, within the 32-bit range. Empty text,
// a lone sign or any other character gives false, which lets callers choose between an exception
// and a plain refusal. The output may be written even then, so use it only after a true result.
bool ParseDecimalInt(const std::string& text, long long& value) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
        // Stopping here keeps v from overflowing however many digits follow. 2147483648 itself is
        // let through because its negative is the smallest int: "-2147483648" passes the range
        // check at the end, "2147483648" fails it.
        if (v > 2147483648LL) return false;
    }
    value = negative ? -v : v;
    return value >= INT32_MIN && value <= INT32_MAX;
}

} // namespace

// ---- options ------------------------------------------------------------------

TOption::TOption(std::string OptionName, int InternalIndex, TOptionClasses InternalClasses,
                 Variant DefaultValue, TOptionAssignValueEvent OnAssignValue)
    : FOptionName(std::move(OptionName)), FInternalIndex(InternalIndex),
      FInternalClasses(std::move(InternalClasses)), FDefaultValue(std::move(DefaultValue)),
      FOnAssignValue(std::move(OnAssignValue)) {}

std::string TOption::GetAsString(const Variant& Value) const {
    return VarToStr(Value);
}

Variant TOption::GetAsNative(const std::string& Value) const {
    return Variant(Value);
}

bool TOption::CheckValue(const std::string&) const {
    return true;
}

void TOption::GetValuesList(TStrings& List) const {
    if (OnGetValuesList)
        OnGetValuesList(List);
    else
        InternalGetValuesList(List);
}

// An assigned OnGetValuesList replaces the option's own check: the text must then equal one of the
// listed values, letter case aside, and CheckValue is not asked. Otherwise the option kind
// decides, and the base kind accepts any text.
void TOption::Validate(const std::string& Value) const {
    bool ok;
    if (OnGetValuesList) {
        TStringList list;
        OnGetValuesList(list);
        ok = false;
        for (int i = 0; i < list.Count() && !ok; ++i)
            ok = SameText(list[i], Value);
    } else {
        ok = CheckValue(Value);
    }
    if (!ok) throw Exception("Invalid value: " + Value + " for option " + FOptionName);
}

std::string TIntegerOption::GetAsString(const Variant& Value) const {
    return std::to_string(Value.AsInt64());
}

Variant TIntegerOption::GetAsNative(const std::string& Value) const {
    long long v = 0;
    if (!ParseDecimalInt(Value, v)) throw EConvertError("'" + Value + "' is not a valid integer value");
    return Variant(static_cast<int>(v));
}

bool TIntegerOption::CheckValue(const std::string& Value) const {
    long long v = 0;
    // -2147483647 is the conversion's "invalid" marker, so it is refused.
    return ParseDecimalInt(Value, v) && v != -2147483647LL;
}

std::string TBooleanOption::GetAsString(const Variant& Value) const {
    return Value.AsBoolean() ? "True" : "False";
}

Variant TBooleanOption::GetAsNative(const std::string& Value) const {
    // Text other than "True" reads as false here, "yes" included. Refusing such text is the work
    // of CheckValue, so Validate has to come first, as it does in ImportOptions.
    return Variant(SameText(Trim(Value), "True"));
}

bool TBooleanOption::CheckValue(const std::string& Value) const {
    const std::string t = Trim(Value);
    return SameText(t, "True") || SameText(t, "False");
}

void TBooleanOption::InternalGetValuesList(TStrings& List) const {
    List.Add("False");
    List.Add("True");
}

// Names are numbered upwards from MinValue: with MinValue 1 and three names, FMaxValue is 1 + 3 -
// 1 = 3. A type name that starts with an underscore marks an internal type, whose value names must
// each begin with one extra character, an underscore, that the conversions strip and add.
TEnumeratorOption::TEnumeratorOption(std::string OptionName, int InternalIndex,
                                     TOptionClasses InternalClasses, Variant DefaultValue,
                                     TEnumTypeInfo TypeInfo)
    : TOption(std::move(OptionName), InternalIndex, std::move(InternalClasses), std::move(DefaultValue)),
      FTypeInfo(std::move(TypeInfo)), FMinValue(FTypeInfo.MinValue),
      FMaxValue(FTypeInfo.MinValue + static_cast<int>(FTypeInfo.ValueNames.size()) - 1),
      FInternalType(!FTypeInfo.TypeName.empty() && FTypeInfo.TypeName[0] == '_') {}

// Gives the position in the name list, not the enumeration value; the caller adds FMinValue. For
// an internal type the underscore is put back before comparing, so "b" finds "_B". An unknown name
// gives -1.
int TEnumeratorOption::IndexOfName(const std::string& Value) const {
    std::string name = Trim(Value);
    if (FInternalType) name = "_" + name;
    for (size_t i = 0; i < FTypeInfo.ValueNames.size(); ++i)
        if (SameText(FTypeInfo.ValueNames[i], name)) return static_cast<int>(i);
    return -1;
}

std::string TEnumeratorOption::GetAsString(const Variant& Value) const {
    const int i = Value.AsInteger() - FMinValue;
    // A value outside the names is written as a number instead of being refused. For an internal
    // type with FMinValue 1 and the names "_A" and "_B", 2 becomes index 1 and the text "B", while
    // 7 becomes "7".
    if (i < 0 || i >= static_cast<int>(FTypeInfo.ValueNames.size())) return std::to_string(Value.AsInteger());
    const std::string& name = FTypeInfo.ValueNames[static_cast<size_t>(i)];
    return FInternalType ? name.substr(1) : name;
}

Variant TEnumeratorOption::GetAsNative(const std::string& Value) const {
    // The result is stored in a single byte, so the largest value has to stay below 256.
    ACCESS_ASSERT(FMaxValue < 256, dacons::SAssertionFailure, "UniProvider");
    const int i = IndexOfName(Value);
    if (i < 0) throw EConvertError("Invalid value: " + Value + " for option " + FOptionName);
    // Reverses GetAsString: with FMinValue 1, a name at index 1 gives the value 2.
    return Variant(static_cast<unsigned char>(i + FMinValue));
}

bool TEnumeratorOption::CheckValue(const std::string& Value) const {
    return IndexOfName(Value) >= 0;
}

void TEnumeratorOption::InternalGetValuesList(TStrings& List) const {
    for (const auto& n : FTypeInfo.ValueNames)
        List.Add(FInternalType ? n.substr(1) : n);
}

// Splits a line of the form "Prefix.Name=Value" at its first '='. A dot separates a prefix only
// when it stands before that sign: "Oracle.Mode=a.b" gives "Oracle", "Mode" and "a.b", while
// "Path=a.b" has no prefix. A line without '=' leaves the three results empty. Nothing is trimmed,
// and since the outputs are cleared before the line is read, none of them may be the same string
// as Line.
void ExtractOption(const std::string& Line, std::string& Prefix, std::string& Name, std::string& Value) {
    Prefix.clear();
    Name.clear();
    Value.clear();
    const size_t d = Line.find('.');
    const size_t e = Line.find('=');
    if (e == std::string::npos) return;
    const bool hasPrefix = d != std::string::npos && d < e;
    if (hasPrefix) Prefix = Line.substr(0, d);
    const size_t nameStart = hasPrefix ? d + 1 : 0;
    Name = Line.substr(nameStart, e - nameStart);
    Value = Line.substr(e + 1);
}

void TOptionsList::Add(std::unique_ptr<TOption> Option) {
    // The first registration wins. An option whose name is already taken, be it by a current or a
    // deprecated name, is destroyed on return, so a raw pointer taken before the call may not be
    // used after it without a lookup.
    if (OptionByName(Option->OptionName())) return;
    // Inserting at the lower bound keeps the list sorted by name without regard to case.
    // ImportOptions applies options, and ExportDefOptions writes them, in this order.
    auto pos = std::lower_bound(FItems.begin(), FItems.end(), Option->OptionName(),
                                [](const std::unique_ptr<TOption>& o, const std::string& n) {
                                    return CompareText(o->OptionName(), n) < 0;
                                });
    FItems.insert(pos, std::move(Option));
}

// The option is not owned through this entry and should be one held in this list. Several old
// names may point to the same option.
void TOptionsList::AddDeprecated(const std::string& DeprecatedName, TOption* Option) {
    FDeprecatedOptions.emplace_back(DeprecatedName, Option);
}

void TOptionsList::Remove(const std::string& Name) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (SameText((*it)->OptionName(), Name)) {
            TOption* gone = it->get();
            // Aliases of the option go before the option itself, so that none is left with a
            // dangling pointer. The name given must be the current one, as aliases are not
            // searched.
            FDeprecatedOptions.erase(std::remove_if(FDeprecatedOptions.begin(), FDeprecatedOptions.end(),
                                                    [gone](const auto& d) { return d.second == gone; }),
                                     FDeprecatedOptions.end());
            FItems.erase(it);
            return;
        }
}

TOption* TOptionsList::GetOption(int Index) const {
    // An index out of range raises std::out_of_range. A negative one turns into a very large
    // size_t and is refused the same way.
    return FItems.at(static_cast<size_t>(Index)).get();
}

TOption* TOptionsList::OptionByName(const std::string& Name) const {
    // Current names are tried before deprecated ones, so an alias cannot hide an option of that
    // name.
    for (const auto& o : FItems)
        if (SameText(o->OptionName(), Name)) return o.get();
    return OptionByDeprecatedName(Name);
}

TOption* TOptionsList::OptionByDeprecatedName(const std::string& Name) const {
    for (const auto& d : FDeprecatedOptions)
        if (SameText(d.first, Name)) return d.second;
    return nullptr;
}

TOption* TOptionsList::OptionByCode(int Code) const {
    // Should two options carry the same code, the first in name order is returned.
    for (const auto& o : FItems)
        if (o->InternalIndex() == Code) return o.get();
    return nullptr;
}

// Loads into one provider object the options meant for its class. Each fitting option is applied,
// from its line or else from its default, so deleting a line brings the default back at the next
// import. When a name occurs twice, as in "A=1" followed by "A=2", the first line counts.
void TOptionsList::ImportOptions(
    TStrings& Source, void* DestObject, const std::type_info& DestClass,
    const std::function<bool(int Prop, const Variant& Value)>& SetPropFunc) const {
    for (const auto& option : FItems) {
        bool applies = false;
        // The type must match exactly: a class derived from a listed one is not covered and has to
        // be listed itself.
        for (const std::type_info* c : option->InternalClasses())
            if (c && *c == DestClass) {
                applies = true;
                break;
            }
        if (!applies) continue;
        Variant value = option->GetDefaultValue();
        for (int i = 0; i < Source.Count(); ++i) {
            std::string prefix, name, text;
            ExtractOption(Source[i], prefix, name, text);
            // A line without a prefix applies whichever provider is in use. One with the prefix of
            // another provider is passed over, so lines for several providers can stand in one
            // list.
            if (!prefix.empty() && !SameText(prefix, FPrefix)) continue;
            if (!SameText(name, option->OptionName())) continue;
            // Checked before conversion, because some kinds convert any text without complaint. A
            // refused value ends the import by an exception, with the options earlier in the order
            // already set.
            option->Validate(text);
            value = option->GetAsNative(text);
            break;
        }
        // An option with its own handler gets the raw object and bypasses SetPropFunc. The handler
        // has to know the real type behind the void pointer, which the class test above has fixed.
        if (option->OnAssignValue())
            option->OnAssignValue()(DestObject, value);
        else
            SetPropFunc(option->InternalIndex(), value);
    }
}

void TOptionsList::ExportDefOptions(TStrings& Dest) const {
    for (const auto& o : FItems)
        Dest.Add(FPrefix + "." + o->OptionName() + "=" + o->GetAsString(o->GetDefaultValue()));
}

// Reads one option by the rules of ImportOptions: the first fitting line, validated, or else the
// default. An unknown name gives an empty Variant and no exception, so a caller that wants to
// report it must check the name first, as the dump does.
Variant TOptionsList::GetValueByName(TStrings& Source, const std::string& Name) const {
    TOption* option = OptionByName(Name);
    if (!option) return Variant();
    for (int i = 0; i < Source.Count(); ++i) {
        std::string prefix, name, text;
        ExtractOption(Source[i], prefix, name, text);
        if (!prefix.empty() && !SameText(prefix, FPrefix)) continue;
        if (!SameText(name, Name)) continue;
        option->Validate(text);
        return option->GetAsNative(text);
    }
    return option->GetDefaultValue();
}

// ---- connect dialog service --------------------------------------------------------

bool TConnectDialogService::SetProp(int Prop, const Variant&) {
    ::UnknownProp(Prop, "UniProvider");
}

bool TConnectDialogService::GetProp(int Prop, Variant&) {
    ::UnknownProp(Prop, "UniProvider");
}

// ---- TUniProvider ---------------------------------------------------------------------

TUniProvider::TUniProvider(TComponent* Owner) : TComponent(Owner) {}

TUniProvider::~TUniProvider() = default;

void TUniProvider::Init() {
    if (FInited) return;
    // Set before the tables are built, so that a further call, even one made while building them,
    // returns at once.
    FInited = true;
    CreateConnectionOptions();
    CreateSQLOptions();
    CreateDataSetOptions();
    CreateScriptOptions();
    CreateLoaderOptions();
    CreateDumpOptions();
    CreateAlerterOptions();
    CreateTransactionOptions();
}

std::string TUniProvider::GetProviderName() {
    ::AccessAssertFailed(dacons::SAssertionFailure, "UniProvider");
}

TConnectionStringBuilderClass TUniProvider::GetConnectionStringClass() {
    ::AccessAssertFailed(dacons::SAssertionFailure, "UniProvider");
}

// The provider's name becomes the prefix that option lines are compared with and that
// ExportDefOptions writes.
std::unique_ptr<TOptionsList> TUniProvider::NewOptionsList() const {
    return std::make_unique<TOptionsList>(ProviderName());
}

void TUniProvider::CreateScriptOptions() {
    // A table that exists already is kept, here and in the four methods below, so one filled
    // earlier is not lost. Otherwise the table starts empty, and an empty table knows no option
    // names.
    if (!FScriptOptions) FScriptOptions = NewOptionsList();
}
void TUniProvider::CreateLoaderOptions() {
    if (!FLoaderOptions) FLoaderOptions = NewOptionsList();
}
void TUniProvider::CreateDumpOptions() {
    if (!FDumpOptions) FDumpOptions = NewOptionsList();
}
void TUniProvider::CreateAlerterOptions() {
    if (!FAlerterOptions) FAlerterOptions = NewOptionsList();
}
void TUniProvider::CreateTransactionOptions() {
    if (!FTransactionOptions) FTransactionOptions = NewOptionsList();
}

// The base rule looks at the declared type alone; TUniParam and its native blobs take their answer
// from here.
bool TUniProvider::NeedBlobUnicode(const TParam& Param) {
    return Param.DataType() == ftWideMemo;
}

TCRConnectionParametersClass TUniProvider::GetConnectionParametersClass() {
    Abstract();
}
TCRConnectionPoolManagerClass TUniProvider::GetConnectionPoolingManagerClass() {
    Abstract();
}
TCRConnectionClass TUniProvider::GetConnectionClass() {
    Abstract();
}
TCRServerEnumeratorClass TUniProvider::GetServerEnumeratorClass() {
    Abstract();
}
TSQLParserClass TUniProvider::GetParserClass() {
    Abstract();
}
TDADataSetServiceClass TUniProvider::GetDataSetServiceClass() {
    Abstract();
}
TDAScriptProcessorClass TUniProvider::GetScriptProcessorClass() {
    Abstract();
}
TCRAlerterClass TUniProvider::GetAlerterClass() {
    // The default alerter of a provider without event notification is not
    // part of this system yet; a provider answers its own class.
    Abstract();
}
TDADumpProcessorClass TUniProvider::GetDumpProcessorClass() {
    Abstract();
}
TDAFieldTypeMapClass TUniProvider::GetFieldTypeMapClass() {
    // A provider without field types of its own has the dataset layer's.
    return ClassRefOf<TDAFieldTypeMap, TDAFieldTypeMap>();
}
TConnectDialogServiceClass TUniProvider::GetConnectDialogServiceClass() {
    Abstract();
}
TUniSqlFormatterClass TUniProvider::GetSqlFormatterClass() {
    Abstract();
}
TConverterManagerClass TUniProvider::GetConverterManagerClass() {
    Abstract();
}

// Answers true or throws; there is no false. CreateParamObject relies on that and does not test
// the result. ftCursor is among the types that end in the exception, so a provider with cursor
// parameters needs its own version of that method.
bool TUniProvider::IsParamObjectType(const TParam& Param) {
    switch (Param.DataType()) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo:
        return true;
    default:
        throw Exception(dacons::SUnknownDataType);
    }
}

TSharedObject* TUniProvider::CreateParamObject(const TParam& Param, bool IsUnicode) {
    IsParamObjectType(Param);
    return new TCompressedBlob(IsUnicode); // the caller holds its one reference
}

void TUniProvider::SetObjectProps(void* Obj, const std::type_info& ObjClass, TStrings& Options) {
    // Kinds of provider object this layer does not define yet are ignored.
    (void)Obj;
    (void)ObjClass;
    (void)Options;
}

void TUniProvider::SetObjectProps(TCRConnection* Obj, TStrings& Options) {
    // A pool key being recorded takes the options of the connection class
    // it stands for, so a pooled connection gets them as the component's
    // own connection would.
    const std::type_info* type = &typeid(*Obj);
    if (const auto* recorder = dynamic_cast<const access_detail::TPoolKeyRecorder*>(Obj);
        recorder && recorder->ConnectorType())
        type = recorder->ConnectorType();
    // The class is passed separately from the object because the two differ for a recorder: the
    // options are picked for the connection class, while the values still go to the recorder's
    // SetProp.
    GetConnectionOptions()->ImportOptions(Options, Obj, *type,
                                          [Obj](int p, const Variant& v) { return Obj->SetProp(p, v); });
}

void TUniProvider::SetObjectProps(TCRCommand* Obj, TStrings& Options) {
    // Applying typeid to the object, here and in the overloads below, gives its run-time class, so
    // options are picked by what the provider really made and not by the declared type. The object
    // must not be null.
    GetSQLOptions()->ImportOptions(Options, Obj, typeid(*Obj),
                                   [Obj](int p, const Variant& v) { return Obj->SetProp(p, v); });
}

void TUniProvider::SetObjectProps(TCRRecordSet* Obj, TStrings& Options) {
    GetDataSetOptions()->ImportOptions(Options, Obj, typeid(*Obj),
                                       [Obj](int p, const Variant& v) { return Obj->SetProp(p, v); });
    // The command behind the record set draws on the same table: an option listing the record
    // set's class is applied by the first import, one listing the command's class by the second.
    // The command must exist already, as typeid reads the object itself.
    TCRCommand* cmd = Obj->GetCommand();
    GetDataSetOptions()->ImportOptions(Options, cmd, typeid(*cmd),
                                       [cmd](int p, const Variant& v) { return cmd->SetProp(p, v); });
}

void TUniProvider::SetObjectProps(TCRTransaction* Obj, TStrings& Options) {
    GetTransactionOptions()->ImportOptions(Options, Obj, typeid(*Obj),
                                           [Obj](int p, const Variant& v) { return Obj->SetProp(p, v); });
}

void TUniProvider::SetObjectProps(TConnectDialogService* Obj, TStrings& Options) {
    GetConnectionOptions()->ImportOptions(Options, Obj, typeid(*Obj),
                                          [Obj](int p, const Variant& v) { return Obj->SetProp(p, v); });
}

// Gives null both for a component that is no options user and for a kind without a case here.
// ValidateOption then hands the name back unchecked.
TOptionsList* TUniProvider::GetComponentOptionsList(TComponent* Component) {
    const auto* user = dynamic_cast<const TProviderOptionsUser*>(Component);
    if (!user) return nullptr;
    switch (user->ProviderOptionsKind()) {
    case TOptionsKind::Connection:
        return GetConnectionOptions();
    case TOptionsKind::SQL:
        return GetSQLOptions();
    case TOptionsKind::DataSet:
        return GetDataSetOptions();
    case TOptionsKind::Script:
        return GetScriptOptions();
    case TOptionsKind::Dump:
        return GetDumpOptions();
    case TOptionsKind::Transaction:
        return GetTransactionOptions();
    default:
        return nullptr;
    }
}

std::string TUniProvider::ValidateOption(TComponent* Component, const std::string& Prefix,
                                         const std::string& Name, const std::string& Value) {
    TOptionsList* list = GetComponentOptionsList(Component);
    if (!list) return Name;
    TOption* option = list->OptionByName(Name);
    if (!option) throw Exception(Format(dacons::SInvalidOptionName, {Name, Prefix}));
    option->Validate(Value);
    // The table's own spelling is returned, so a deprecated name or one in other letter case comes
    // back as the current name. The prefix serves only the error text.
    return option->OptionName();
}

std::string TUniProvider::ValidateOption(TComponent* Component, const std::string& Prefix,
                                         const std::string& Name) {
    // Checks the name alone, for a caller that has no value to test.
    TOptionsList* list = GetComponentOptionsList(Component);
    if (!list) return Name;
    TOption* option = list->OptionByName(Name);
    if (!option) throw Exception(Format(dacons::SInvalidOptionName, {Name, Prefix}));
    return option->OptionName();
}

// ---- registry -------------------------------------------------------------------------

TUniProviderDesc::TUniProviderDesc(std::string ProviderName, std::string ProviderShortName,
                                   std::string PackageName, std::string AssemblyName,
                                   std::string SiblingProduct)
    : FProviderName(std::move(ProviderName)), FProviderShortName(std::move(ProviderShortName)),
      FPackageName(std::move(PackageName)), FAssemblyName(std::move(AssemblyName)),
      FSiblingProduct(std::move(SiblingProduct)) {}

namespace {

// Folds only the letters a to z, so the result does not depend on the locale: 'q' is 113 and
// becomes 81, which is 'Q'. Other bytes, accented letters included, must match exactly.
bool SameAsciiText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Holds only literals and a flag, so the table needs no code to run at start-up. HasAssembly
// decides whether an assembly name is built from the short name or left empty.
struct DescRow {
    const char* Name;
    const char* ShortName;
    const char* Sibling;
    bool HasAssembly;
};

// The database systems the universal layer knows by name, in table order.
const DescRow DescRows[] = {
    {"Access", "Access", "", true},
    {"Advantage", "Advantage", "", true},
    {"ASE", "ASE", "", true},
    {"DB2", "DB2", "", true},
    {"DBF", "DBF", "", true},
    {"InterBase", "InterBase", "InterBase data access", true},
    {"MySQL", "MySQL", "MySQL data access", true},
    {"MongoDB", "MongoDB", "", false},
    {"NexusDB", "NexusDB", "", true},
    {"ODBC", "ODBC", "", true},
    {"Oracle", "Oracle", "Oracle data access", true},
    {"PostgreSQL", "PostgreSQL", "PostgreSQL data access", true},
    {"Redshift", "Redshift", "", false},
    {"SQL Server", "SQLServer", "SQL Server data access", true},
    {"SQLite", "SQLite", "SQLite data access", true},
    {"BigCommerce", "BigCommerce", "", false},
    {"BigQuery", "BigQuery", "", false},
    {"Dynamics 365", "DynamicsCRM", "", false},
    {"FreshBooks", "FreshBooks", "", false},
    {"HubSpot", "HubSpot", "", false},
    {"Magento", "Magento", "", false},
    {"MailChimp", "MailChimp", "", false},
    {"NetSuite", "NetSuite", "", false},
    {"OData", "OData", "", false},
    {"QuickBooks", "QuickBooks", "", false},
    {"Salesforce", "Salesforce", "", false},
    {"Salesforce MC", "SalesforceMC", "", false},
    {"SugarCRM", "SugarCRM", "", false},
    {"Zoho CRM", "ZohoCRM", "", false},
};

} // namespace

TUniProviders::TUniProviders() = default;

TUniProviders::~TUniProviders() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FList.clear();
}

void TUniProviders::RegisterProviderDesc(const std::string& ProviderName,
                                         const std::string& ProviderShortName, const std::string& PackageName,
                                         const std::string& AssemblyName, const std::string& SiblingProduct) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // A name already described is left as it is, without an error. The search takes the lock a
    // second time, which is why the mutex has to be recursive.
    if (FindProviderDesc(ProviderName)) return;
    FList.push_back(std::make_unique<TUniProviderDesc>(ProviderName, ProviderShortName, PackageName,
                                                       AssemblyName, SiblingProduct));
}

TUniProviderDesc* TUniProviders::FindProviderDesc(const std::string& ProviderName) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // The pointer returned stays good after the lock is released: descriptors sit behind
    // unique_ptr and do not move when the list grows.
    for (const auto& d : FList)
        if (SameAsciiText(d->FProviderName, ProviderName)) return d.get();
    return nullptr;
}

TUniProviderDesc* TUniProviders::GetProviderDesc(const std::string& ProviderName) {
    // Use this where an unknown name is an error; FindProviderDesc answers null instead.
    TUniProviderDesc* d = FindProviderDesc(ProviderName);
    if (!d) throw Exception(Format(dacons::SInvalidProviderName, {ProviderName}));
    return d;
}

TUniProvider* TUniProviders::GetProvider(const std::string& ProviderName) {
    TUniProviderDesc* d = FindProviderDesc(ProviderName);
    // Null means either an unknown name or a known system whose provider is not registered. A
    // pointer from here ends when that provider is registered anew or unregistered.
    return d ? d->Provider() : nullptr;
}

void TUniProviders::RegisterProvider(const TUniProviderClass& ProviderClass) {
    const std::string name = ProviderClass.GetProviderName();
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // A provider can be registered only under a name that has a descriptor; any other name raises
    // the error of GetProviderDesc.
    TUniProviderDesc* d = GetProviderDesc(name);
    // The former provider is destroyed before its successor is made, so the two do not exist side
    // by side. The new one is stored only after Init: if making it or Init throws, the descriptor
    // is left without a provider instead of with a half-built one.
    d->FProvider.reset();
    std::unique_ptr<TUniProvider> provider = ProviderClass.Create(nullptr);
    provider->Init();
    d->FProvider = std::move(provider);
}

void TUniProviders::UnRegisterProvider(const TUniProviderClass& ProviderClass) {
    const std::string name = ProviderClass.GetProviderName();
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Only the provider goes. Its descriptor stays in the list, so the same name can be registered
    // again.
    GetProviderDesc(name)->FProvider.reset();
}

void TUniProviders::GetProviderNames(TStrings& Names) {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    Names.Clear();
    // Names only the systems whose provider is registered, while Count counts the descriptors,
    // registered or not.
    for (const auto& d : FList)
        if (d->FProvider) Names.Add(d->FProviderName);
}

int TUniProviders::Count() {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return static_cast<int>(FList.size());
}

TUniProviders& UniProviders() {
    // A local static is initialised once, on first use, even when several threads arrive together.
    // Code that registers a provider during start-up therefore finds the table filled, whatever
    // the order of initialisation between units.
    static TUniProviders* providers = [] {
        auto* p = new TUniProviders(); // lives for the process; providers unregister at their shut-down
        for (const DescRow& r : DescRows) {
            // Built from the short name, which has no blanks: the row "SQL Server" has the short
            // name "SQLServer" and gives the package "sqlserverprovider".
            std::string package = LowerCase(r.ShortName) + "provider";
            std::string assembly =
                r.HasAssembly ? std::string("MicroTerminal.Data.") + r.ShortName : std::string();
            p->RegisterProviderDesc(r.Name, r.ShortName, package, assembly, r.Sibling);
        }
        return p;
    }();
    return *providers;
}

// Picks the right error for a provider that cannot be used, and does not return normally. An empty
// name, a name without a descriptor and a known system each get their own message. Registration
// itself is not tested, so call it only after the lookup of a provider has failed.
void CheckProviderName(const std::string& ProviderName) {
    if (ProviderName.empty()) throw EDatabaseError(dacons::SProviderNotDefined);
    TUniProviderDesc* d = UniProviders().GetProviderDesc(ProviderName);
    throw Exception(Format(dacons::SProviderNotRegistered,
                           {d->ProviderName(), d->GetUnitName(), d->GetProviderComponentName()}));
}
