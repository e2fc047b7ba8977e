// Connection strings: splitting a text into pairs, reading the pairs into a
// component through its callbacks, and writing the text back.
#include "data/access/CRConnectionString.h"

#include <algorithm>

#include "data/access/AccessAssert.h"
#include "data/access/DAConsts.h"
#include "data/access/UniProvider.h"
#include "data/storage/CRParser.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace {

// The lexer of connection strings: only the double quotation mark quotes,
// "//" starts nothing, and blanks and block comments come back as lexemes.
class TConnectionStringParser : public TParser {
public:
    // Names such as "User ID" and values such as "my db" contain blanks, so blanks must arrive as
    // lexemes; Parse joins the pieces back together and trims only the ends.
    explicit TConnectionStringParser(std::string_view text) : TParser(text) {
        SetOmitBlank(false);
        SetOmitComment(false);
        SetOmitInlineComment(true);
        SetQuotedString(true);
        SetUppered(false);
    }

protected:
    // An apostrophe is an ordinary character here: in "Password=it's;Port=1" the semicolon still
    // ends the password.
    bool IsStringQuote(char c) const override { return c == '"'; }
};

// Accepts the two words in any case, or an integer where zero is false: "0" gives false, "1" and
// "-1" give true. Other text, the empty one included, raises EConvertError, which ReadParam turns
// into an error naming the key.
bool StrToBoolean(const std::string& text) {
    const std::string t = Trim(text);
    if (SameText(t, "True")) return true;
    if (SameText(t, "False")) return false;
    int v = 0;
    if (TryStrToInt(t, v)) return v != 0;
    throw EConvertError("'" + text + "' is not a valid boolean value");
}

// Raises a plain Exception without the key's name; ReadParam and WriteParam catch it and add the
// name. Being noreturn, it lets the default branches of the conversions end without a return
// value.
[[noreturn]] void Fail(const char* message) {
    throw Exception(message);
}

} // namespace

// Compares against the upper-case copies that AddParam prepares, so a change to Name or
// SupportedNames alone does not change what matches.
bool TConnectionStringParam::Matches(const std::string& AName) const {
    const std::string upper = UpperCase(AName);
    if (upper == NameUpper) return true;
    for (const auto& n : SupportedNamesUpper)
        if (upper == n) return true;
    return false;
}

// ---- TConnectionStringBuilder ---------------------------------------------------

TConnectionStringBuilder::TConnectionStringBuilder(TConnectionStringSetProp SetPropMethod,
                                                   TConnectionStringGetProp GetPropMethod)
    : FSetPropMethod(std::move(SetPropMethod)), FGetPropMethod(std::move(GetPropMethod)) {
    // Tests the fields and not the parameters, which have been moved from by now.
    ACCESS_ASSERT(FSetPropMethod && FGetPropMethod, dacons::SAssertionFailure, "CRConnectionString");
}

TConnectionStringBuilder::~TConnectionStringBuilder() = default;

// Keys are made on first use: InitParams is the class's own and cannot run
// inside the base constructor.
void TConnectionStringBuilder::EnsureParams() {
    if (FParamsInited) return;
    // Set before the call, so that an InitParams which looks up a key, and so comes back here,
    // does not start itself again.
    FParamsInited = true;
    InitParams();
}

// Registers a key under its code, which is unique within one builder. It does not call
// EnsureParams, since InitParams is where it is normally called from.
void TConnectionStringBuilder::AddParam(TConnectionStringParamPriotity Priority, const std::string& Name,
                                        const std::vector<std::string>& SupportedNames, int Code,
                                        TVarType DataType, const Variant& DefaultValue,
                                        const TEnumTypeInfo& TypeInfo, const std::string& EnumPrefix,
                                        const std::vector<Variant>& SkipValues) {
    auto param = std::make_unique<TConnectionStringParam>();
    param->Priority = Priority;
    param->Name = Name;
    param->NameUpper = UpperCase(Name);
    param->SupportedNames = SupportedNames;
    for (const auto& n : SupportedNames)
        param->SupportedNamesUpper.push_back(UpperCase(n));
    param->Code = Code;
    param->DataType = DataType;
    param->DefaultValue = DefaultValue;
    param->SkipValues = SkipValues;
    param->TypeInfo = TypeInfo;
    param->EnumPrefix = EnumPrefix;
    for (auto& existing : FParamList)
        if (existing->Code == Code) {
            // A second key with the same code takes the place of the first, so a derived
            // InitParams can redefine an inherited key without moving it in the writing order.
            // Pointers to the replaced key, as returned by GetParam or the Find methods, are no
            // longer valid.
            existing = std::move(param);
            return;
        }
    FParamList.push_back(std::move(param));
}

TConnectionStringParam* TConnectionStringBuilder::GetParam(int Index) {
    EnsureParams();
    // Covers this builder's own keys only, like GetParamCount. A bad index raises
    // std::out_of_range; a negative one becomes a huge size_t and fails the same way.
    return FParamList.at(static_cast<size_t>(Index)).get();
}

int TConnectionStringBuilder::GetParamCount() {
    EnsureParams();
    return static_cast<int>(FParamList.size());
}

TConnectionStringParam* TConnectionStringBuilder::FindParamByCode(int Code) {
    EnsureParams();
    // The decrement sits in the condition because size_t cannot go below zero: the test sees 0 and
    // ends the loop before an index is used.
    for (size_t i = FParamList.size(); i-- > 0;)
        if (FParamList[i]->Code == Code) return FParamList[i].get();
    // The extension is asked only when no own key fits, so an own key hides an extension key with
    // the same code. The result is null when neither has it.
    return FExtStringBuilder ? FExtStringBuilder->FindParamByCode(Code) : nullptr;
}

TConnectionStringParam* TConnectionStringBuilder::FindParamByName(const std::string& Name) {
    EnsureParams();
    for (const auto& p : FParamList)
        if (p->Matches(Name)) return p.get();
    // Same order as in ReadParams: own keys win over the extension's when both know the name.
    return FExtStringBuilder ? FExtStringBuilder->FindParamByName(Name) : nullptr;
}

// The pointers stay owned by the two builders, so the extension's part of the list is valid only
// until that extension is replaced.
std::vector<TConnectionStringParam*> TConnectionStringBuilder::GetFullParamList() {
    EnsureParams();
    std::vector<TConnectionStringParam*> list;
    for (const auto& p : FParamList)
        list.push_back(p.get());
    if (FExtStringBuilder)
        for (TConnectionStringParam* p : FExtStringBuilder->GetFullParamList())
            list.push_back(p);
    return list;
}

void TConnectionStringBuilder::SetExtStringBuilderClass(TConnectionStringBuilderClass Value) {
    // The same class is no reason to rebuild the extension, unless a class is set and its builder
    // is absent, as after a Create that raised. A null class with no extension is also left alone.
    if (Value == FExtStringBuilderClass && (FExtStringBuilder || !Value)) return;
    InitExtStringBuilder(Value);
}

void TConnectionStringBuilder::InitExtStringBuilder(TConnectionStringBuilderClass Value) {
    // The old extension goes first, so the two never exist together; if Create raises, there is no
    // extension at all.
    ReleaseExtStringBuilder();
    FExtStringBuilderClass = Value;
    // The extension works on the same component, through the same two callbacks.
    if (Value) FExtStringBuilder = Value.Create(FSetPropMethod, FGetPropMethod);
}

void TConnectionStringBuilder::ReleaseExtStringBuilder() {
    FExtStringBuilder.reset();
}

Variant TConnectionStringBuilder::GetParamValue(TConnectionStringParam& Param) {
    return FGetPropMethod(Param.Code);
}

void TConnectionStringBuilder::SetParamValue(TConnectionStringParam& Param, const Variant& Value) {
    FSetPropMethod(Param.Code, Value);
}

// Hook for writing. WriteParam compares its result with GetAsString of the default, so an override
// must produce the same text as GetAsString for a default value, or defaults will appear in the
// string.
std::string TConnectionStringBuilder::ConvertVarToStr(TConnectionStringParam& Param, const Variant& Value) {
    return GetAsString(Param, Value);
}

Variant TConnectionStringBuilder::ConvertStrToVar(TConnectionStringParam& Param, const std::string& Text) {
    return GetAsVariant(Param, Text);
}

Variant TConnectionStringBuilder::GetAsVariant(const TConnectionStringParam& Param, const std::string& Text) {
    switch (Param.DataType) {
    case varInteger:
        return Variant(StrToInt(Text));
    case varBoolean:
        return Variant(StrToBoolean(Text));
    case varString:
        return Variant(Text);
    case varEnum: {
        const auto& names = Param.TypeInfo.ValueNames;
        // Full names are tried over the whole list before the prefix is considered, so a full
        // match wins wherever it stands. The value is the position plus MinValue: the third name
        // with a MinValue of 1 gives 3.
        for (size_t i = 0; i < names.size(); ++i)
            if (SameText(names[i], Text)) return Variant(static_cast<int>(i) + Param.TypeInfo.MinValue);
        for (size_t i = 0; i < names.size(); ++i)
            if (SameText(names[i], Param.EnumPrefix + Text))
                return Variant(static_cast<int>(i) + Param.TypeInfo.MinValue);
        // An unknown name quietly becomes the key's default, while bad integer or boolean text
        // raises.
        return Param.DefaultValue;
    }
    default:
        Fail(dacons::SUnknownParamType);
    }
}

std::string TConnectionStringBuilder::GetAsString(const TConnectionStringParam& Param, const Variant& Value) {
    // These checks come before the type switch, so a value that has no text form is refused for
    // every key type.
    if (Value.IsEmpty()) Fail(dacons::SValueCantBeEmpty);
    if (Value.IsNull()) Fail(dacons::SValueCantBeNull);
    if (Value.VType() == varUnknown || Value.VType() == varDispatch) Fail(dacons::SValueCantBeUnknown);
    // A string is passed on unchanged whatever the key's type, so an integer key whose callback
    // returns "5" is written as 5 without a check.
    if (VarIsStr(Value)) return Value.AsString();
    switch (Param.DataType) {
    case varInteger:
        if (!VarIsOrdinal(Value)) Fail(dacons::SCantConvertToOrdinal);
        return std::to_string(Value.AsInt64());
    case varBoolean:
        if (Value.VType() != varBoolean) Fail(dacons::SCantConvertToBoolean);
        return Value.AsBoolean() ? "True" : "False";
    case varString:
        return VarToStr(Value);
    case varEnum: {
        if (!VarIsOrdinal(Value)) Fail(dacons::SCantConvertToEnum);
        // Undoes the shift made in GetAsVariant: with a MinValue of 1, the value 3 is position 2.
        // Values outside the name list raise in the next step.
        const int i = Value.AsInteger() - Param.TypeInfo.MinValue;
        if (i < 0 || i >= static_cast<int>(Param.TypeInfo.ValueNames.size()))
            Fail(dacons::SCantConvertToEnum);
        std::string name = Param.TypeInfo.ValueNames[static_cast<size_t>(i)];
        // rfind with position 0 tests for a leading prefix only. "amAuto" is written as "Auto",
        // which GetAsVariant finds again through its second loop.
        if (!Param.EnumPrefix.empty() && name.rfind(Param.EnumPrefix, 0) == 0)
            name = name.substr(Param.EnumPrefix.size());
        return name;
    }
    default:
        Fail(dacons::SUnknownParamType);
    }
}

bool TConnectionStringBuilder::IsQuotedValue(const std::string& Value) {
    // The length test keeps a single quotation mark from counting as both the opening and the
    // closing one.
    return Value.size() >= 2 && Value.front() == '"' && Value.back() == '"';
}

namespace {

// A value in double quotation marks whose inner marks are all doubled: the
// quoted form of some text, which reads back as that text.
bool WellQuoted(const std::string& Value) {
    // The inner text is Value[1 .. size - 2]; a mark there needs its twin
    // inside it too, not the closing mark.
    for (size_t i = 1; i + 1 < Value.size(); ++i) {
        if (Value[i] != '"') continue;
        // In "a";"b" the mark after a is followed by a semicolon, so the text is not one quoted
        // whole. In """ the middle mark could pair only with the closing one, which the length
        // test rules out.
        if (i + 2 >= Value.size() || Value[i + 1] != '"') return false;
        // Steps over the twin, so that it is not taken for the first mark of another pair.
        ++i;
    }
    return true;
}

} // namespace

std::string TConnectionStringBuilder::QuoteValue(const std::string& Value) {
    // A value quoted already is written as it is, but only when it is
    // quoted whole: "a";"b" is a text of its own that needs quoting.
    if (IsQuotedValue(Value) && WellQuoted(Value)) return Value;
    // Besides ";" and "=", a double quotation mark needs quoting too (read
    // bare, it would open a quoted text that swallows the keys after it),
    // and so do control characters, which the lexer reads only in quotes.
    const bool plain = std::none_of(Value.begin(), Value.end(), [](char c) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there, and
        // all non-ASCII text would count as control characters.
        return c == ';' || c == '=' || c == '"' || static_cast<unsigned char>(c) < 0x20;
    });
    if (plain) return Value;
    // Wraps the text and doubles each inner mark: a;b becomes "a;b", and 5"x becomes "5""x".
    std::string result = "\"";
    for (char c : Value) {
        if (c == '"') result += '"';
        result += c;
    }
    return result + "\"";
}

void TConnectionStringBuilder::AppendParam(std::string& Text, const std::string& Name,
                                           const std::string& Value) {
    // Only the value is quoted; the name is written as given, so it must not hold a semicolon or
    // an equals sign itself.
    if (!Text.empty()) Text += ';';
    Text += Name + "=" + QuoteValue(Value);
}

// Adds a finished piece as it is, without quoting, so the caller must have quoted its values. An
// empty piece adds no separator.
void TConnectionStringBuilder::AppendParamStr(std::string& Text, const std::string& Piece) {
    if (Piece.empty()) return;
    if (!Text.empty()) Text += ';';
    Text += Piece;
}

std::string TConnectionStringBuilder::UnQuoteValue(const std::string& Value, bool& WasQuoted) {
    WasQuoted = false;
    if (!IsQuotedValue(Value)) return Value;
    WasQuoted = true;
    const std::string inner = Trim(Value.substr(1, Value.size() - 2));
    std::string result;
    for (size_t i = 0; i < inner.size(); ++i) {
        result += inner[i];
        // Skips the second mark of a doubled pair after the first has been copied, so a""b is read
        // as a"b.
        if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    return result;
}

std::unique_ptr<TStrValueStringList> TConnectionStringBuilder::Parse(const std::string& Value,
                                                                     bool AllowDuplicate) {
    auto list = std::make_unique<TStrValueStringList>();
    // The parser works on a view of this text and raw() cuts pieces out of it by the parser's
    // positions, so it must outlive the parser and stay unchanged.
    const std::string text = Trim(Value);
    TConnectionStringParser parser(text);
    std::string lexem;
    // Takes the current lexeme as it stands in the source, quotation marks included, because
    // UnQuoteValue needs them to tell a quoted value from a bare one.
    auto raw = [&] {
        const auto start = static_cast<size_t>(parser.PrevPos());
        return text.substr(start, static_cast<size_t>(parser.CurrPos()) - start);
    };
    int code = parser.GetNext(lexem);
    while (code != lcEnd) {
        std::string name;
        // A name may consist of several lexemes, such as "Max", a blank, "Pool", and so on; they
        // are joined until a separator or the end.
        while (code != lcEnd && code != lxEqual && code != lxSemicolon) {
            name += raw();
            code = parser.GetNext(lexem);
        }
        // "=5" is an error, while an empty stretch between semicolons is simply passed over below.
        if (code == lxEqual && Trim(name).empty())
            throw EConnectionStringError(dacons::SConnectParamNameMissing);
        name = Trim(name);
        if (name.empty()) {
            // Two ";" in a row or a trailing one: nothing to read here.
            if (code == lxSemicolon) code = parser.GetNext(lexem);
            continue;
        }
        std::string value;
        // Only "=" starts a value: a bare name before ";" has none, and the
        // next pair stays a pair of its own.
        if (code == lxEqual) {
            code = parser.GetNext(lexem);
            // Only a semicolon ends the value, so further equals signs belong to it: "a=b=c" gives
            // the name a and the value b=c. A semicolon inside quotation marks is part of the
            // quoted lexeme and does not end it.
            while (code != lcEnd && code != lxSemicolon) {
                value += raw();
                code = parser.GetNext(lexem);
            }
        }
        if (code == lxSemicolon) code = parser.GetNext(lexem);
        value = Trim(value);
        bool wasQuoted = false;
        value = UnQuoteValue(value, wasQuoted);
        // Called before the duplicate check and told whether quotes were present, which can no
        // longer be seen from the value itself.
        CheckParamValue(name, value, wasQuoted);
        // Compares the names as spelled and not the keys behind them, so "Server=a;Data Source=b"
        // passes here although both names belong to one key.
        if (!AllowDuplicate && list->IndexOf(name) >= 0)
            throw EConnectionStringError(Format(dacons::SConnectParamAddedTwice, {name}));
        list->Add(name, value);
    }
    return list;
}

void TConnectionStringBuilder::ResetParams() {
    EnsureParams();
    // Keys with a Null default have nothing to go back to and keep their current value. The values
    // go through SetParamValue, so an override sees resets as well as parsed values.
    for (const auto& p : FParamList)
        if (!IgnoreParam(p->Code) && !p->DefaultValue.IsNull()) SetParamValue(*p, p->DefaultValue);
}

void TConnectionStringBuilder::ReadParam(TConnectionStringParam& Param, const std::string& Text) {
    try {
        SetParamValue(Param, ConvertStrToVar(Param, Text));
    } catch (const EConnectionStringError&) {
        // Already a connection string error, so it is passed on without a second layer of message;
        // other exceptions are wrapped with the key's name and text.
        throw;
    } catch (const std::exception& e) {
        throw EConnectionStringError(Format(dacons::SConnectParamInvalid, {Param.Name, Text}) + "\r\n" +
                                     e.what());
    }
}

void TConnectionStringBuilder::ReadParams(TStrValueStringList& List) {
    EnsureParams();
    // The counter is an int because it must reach -1 to end the loop. The outer loop makes a key's
    // priority decide when it is set, not its place in the text; keys of equal priority follow the
    // text.
    for (int priority = ppHighest; priority >= ppLowest; --priority) {
        for (int i = 0; i < List.Count();) {
            TConnectionStringParam* match = nullptr;
            for (const auto& p : FParamList)
                if (p->Priority == priority && p->Matches(List.GetKey(i))) {
                    match = p.get();
                    break;
                }
            if (!match) {
                ++i;
                continue;
            }
            // The value is copied before its entry is deleted. After the deletion the next entry
            // has moved to index i, so i is not advanced.
            const std::string value = List.GetValue(i);
            List.Delete(i);
            // An ignored key has left the list by now, so it is accepted without effect and not
            // reported as unknown.
            if (!IgnoreParam(match->Code)) ReadParam(*match, value);
        }
    }
}

void TConnectionStringBuilder::ReadUnknownParams(TStrValueStringList& List) {
    for (int i = 0; i < List.Count();) {
        if (ReadUnknownParam(List.GetKey(i), List.GetValue(i)))
            List.Delete(i);
        else
            ++i;
    }
}

void TConnectionStringBuilder::ProcessParams(const std::string& Text) {
    // Each step removes the entries it understands, so whatever is left at the end is a key that
    // nobody knows; the error names the first one. By then the known keys have been set already,
    // and SetConnectionString is what takes them back.
    std::unique_ptr<TStrValueStringList> list = Parse(Text, false);
    ReadParams(*list);
    // The extension is looked up only after the own keys are read, because setting one of them may
    // have brought in another extension.
    if (FExtStringBuilder) FExtStringBuilder->ReadParams(*list);
    ReadUnknownParams(*list);
    if (FExtStringBuilder) FExtStringBuilder->ReadUnknownParams(*list);
    if (list->Count() > 0)
        throw EConnectionStringError(Format(dacons::SConnectParamNameUnknown, {list->GetKey(0)}));
}

void TConnectionStringBuilder::InternalSetConnectionString(const std::string& Value) {
    // The extension is reset first, while it is still in place: resetting the own keys may run a
    // callback that replaces it.
    if (FExtStringBuilder) FExtStringBuilder->ResetParams();
    ResetParams();
    ProcessParams(Value);
}

void TConnectionStringBuilder::SetConnectionString(const std::string& Value) {
    // Taken before anything changes, since it is the only record of the old settings. An equal
    // text returns early and sets no key.
    const std::string old = GetConnectionString();
    if (Value == old) return;
    // Runs only when an exception leaves the method. Reading the old text back resets all keys
    // with defaults first, which also clears what the failed text had set.
    platform::ScopeFail undo([&] {
        try {
            InternalSetConnectionString(old);
        } catch (...) {
            // The old text was produced by this builder; if it cannot be read
            // back, the first failure is still the one to report.
        }
    });
    InternalSetConnectionString(Value);
}

void TConnectionStringBuilder::WriteParam(std::string& Text, TConnectionStringParam& Param) {
    try {
        const Variant value = GetParamValue(Param);
        if (value.IsNull() || value.IsEmpty()) return;
        // An empty string from the callback means "not set" for integer, boolean and enumeration
        // keys, which could not read it back. A string key may still be written with an empty
        // value.
        if (Param.DataType != varString && VarIsStr(value) && value.AsString().empty()) return;
        const std::string valueText = ConvertVarToStr(Param, value);
        if (!Param.DefaultValue.IsNull()) {
            // Compared as text, so 100 and "100" count as equal. With a default of 100, a Max Pool
            // Size of 100 is left out and 50 is written as "Max Pool Size=50".
            if (valueText == GetAsString(Param, Param.DefaultValue)) return;
            for (const Variant& skip : Param.SkipValues)
                if (valueText == GetAsString(Param, skip)) return;
        }
        AppendParam(Text, Param.Name, valueText);
    } catch (const EConnectionStringError&) {
        throw;
    } catch (const std::exception& e) {
        throw EConnectionStringError(Format(dacons::SConnectParamInternalError, {Param.Name}) + "\r\n" +
                                     e.what());
    }
}

void TConnectionStringBuilder::WriteParams(std::string& Text) {
    EnsureParams();
    // Order is by priority, then by registration. In the default extension, "Data Source"
    // therefore comes before "Login Prompt", though the latter is registered first.
    for (int priority = ppHighest; priority >= ppLowest; --priority)
        for (const auto& p : FParamList)
            if (p->Priority == priority && !IgnoreParam(p->Code)) WriteParam(Text, *p);
}

std::string TConnectionStringBuilder::GetConnectionString() {
    std::string text;
    WriteParams(text);
    // Follows the order of ProcessParams: known keys of both builders first, then the unknown ones
    // of both.
    if (FExtStringBuilder) FExtStringBuilder->WriteParams(text);
    WriteUnknownParams(text);
    if (FExtStringBuilder) FExtStringBuilder->WriteUnknownParams(text);
    return text;
}

// ---- the component builders ------------------------------------------------------

void TCRConnectionStringBuilder::InitParams() {
    AddParam(ppLow, "Login Prompt", {"LoginPrompt"}, cpLoginPrompt, varBoolean, true);
    AddParam(ppLow, "Pooling", {}, cpPooling, varBoolean, false);
    AddParam(ppLow, "Pool Id", {"PoolId"}, cpPoolId, varInteger, 0);
    AddParam(ppLow, "Min Pool Size", {"MinPoolSize"}, cpMinPoolSize, varInteger, 0);
    AddParam(ppLow, "Max Pool Size", {"MaxPoolSize"}, cpMaxPoolSize, varInteger, 100);
    AddParam(ppLow, "Connection LifeTime", {"ConnectionLifeTime"}, cpConnectionLifetime, varInteger, 0);
    AddParam(ppLow, "Validate Connection", {"ValidateConnection"}, cpValidateConnection, varBoolean, false);
    // Registered so that the name is recognised; IgnoreParam then keeps it from being read, reset
    // or written.
    AddParam(ppLow, "Persist Security Info", {"PersistSecurityInfo"}, cpPersistSecurityInfo, varString,
             Null());
}

void TUniConnectionDefStringBuilder::InitParams() {
    // The common keys must be registered first, so that a later AddParam with the same code would
    // replace the common one.
    TCRConnectionStringBuilder::InitParams();
    AddParam(ppNormal, "Data Source", {"Server"}, prServer, varString, "");
    AddParam(ppNormal, "User ID", {"UserID", "UID", "User", "User Name", "UserName"}, prUsername, varString,
             "");
    AddParam(ppNormal, "Password", {"PWD"}, prPassword, varString, "");
    AddParam(ppNormal, "Database", {}, prDatabase, varString, "");
    AddParam(ppNormal, "Port", {}, prPort, varInteger, 0);
}

TUniConnectionStringBuilder::TUniConnectionStringBuilder(TConnectionStringSetProp SetPropMethod,
                                                         TConnectionStringGetProp GetPropMethod)
    : TConnectionStringBuilder(std::move(SetPropMethod), std::move(GetPropMethod)) {
    // An empty class reference selects the default extension, so server, user and the like are
    // understood before a provider is chosen. During construction the call reaches this class's
    // own override, not one of a class derived from it.
    InitExtStringBuilder(TConnectionStringBuilderClass());
}

void TUniConnectionStringBuilder::InitParams() {
    // The highest priority has the provider read and written before any other own key added at a
    // lower one.
    AddParam(ppHighest, "Provider Name", {"ProviderName"}, cpProviderName, varString, "");
}

void TUniConnectionStringBuilder::InitExtStringBuilder(TConnectionStringBuilderClass Value) {
    // This builder is never switched to "no extension": a null class means the default builder.
    if (!Value)
        Value = ClassRefOf<TUniConnectionDefStringBuilder, TConnectionStringBuilder, TConnectionStringSetProp,
                           TConnectionStringGetProp>();
    TConnectionStringBuilder::InitExtStringBuilder(Value);
}

void TUniConnectionStringBuilder::SetParamValue(TConnectionStringParam& Param, const Variant& Value) {
    if (Param.Code != cpProviderName) {
        TConnectionStringBuilder::SetParamValue(Param, Value);
        return;
    }
    const std::string name = Trim(VarToStr(Value));
    // The description is not used; the lookup comes before the callback, so if it raises, the
    // provider setting is not touched. The empty name, which is the key's default and arrives on
    // each reset, skips it.
    if (!name.empty()) UniProviders().GetProviderDesc(name);
    TConnectionStringBuilder::SetParamValue(Param, Variant(name));
    // Asked for after the callback, which may have installed another extension: it is the current
    // one whose keys must start from their defaults before ProcessParams reads the rest of the
    // text into them.
    if (ExtStringBuilder()) ExtStringBuilder()->ResetParams();
}
