// Component form data: writer and reader of the binary component stream.
#include "framework/Filer.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>

#include "framework/Cleanup.h"
#include "framework/FormatSettings.h"
#include "framework/Streams.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace {

// Writes a component tree as tagged binary data and reads it back into live components. Both
// directions run over the same declarations: DefinePublished and DefineProperties present an
// object's properties to the filer, TWriter emits each name and value, and TReader acts on the
// declaration whose name it has just read from the stream. A component is stored as class, name, a
// property list and a child list. ReadRootComponent goes through the stream twice, first checking,
// then applying, and references wait in FFixups until the components they name have been read.
constexpr char Signature[4] = {'T', 'P', 'F', '0'};
constexpr char InvalidStreamFormat[] = "Invalid stream format";
// How deep lists, collections and child components may nest in a stream.
// Forms nest a few levels; a stream that goes on nesting is damaged (or
// made to exhaust the stack), and reading it is an error.
constexpr int MaxNesting = 128;
constexpr char NestedTooDeeply[] = "Invalid stream format: nested more than 128 levels deep";

// 80-bit extended values: 64-bit mantissa with its integer bit, 15-bit
// exponent biased by 16383, sign on top. Older forms store every floating
// property this way, so both directions are needed.
void DoubleToExtended(double value, unsigned char out[10]) {
    // A double keeps its fraction in the low 52 bits, the exponent in the next 11 and the sign on
    // top. Zero matches none of the branches below, so it is stored as its sign alone.
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    std::uint16_t sign = (bits >> 63) ? 0x8000 : 0;
    int exp = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t frac = bits & ((std::uint64_t(1) << 52) - 1);
    std::uint64_t mant = 0;
    std::uint16_t e = 0;
    if (exp == 0x7FF) { // infinity and NaN
        e = 0x7FFF;
        mant = (std::uint64_t(1) << 63) | (frac << 11);
    } else if (exp != 0) {
        // Moves the exponent from bias 1023 to 16383. The leading 1 that a double implies is
        // stored outright as bit 63, and the 52 fraction bits shift up by 11 to sit right below
        // it: 1.0 gives e 16383 and mantissa 2^63.
        e = static_cast<std::uint16_t>(exp - 1023 + 16383);
        mant = (std::uint64_t(1) << 63) | (frac << 11);
    } else if (frac != 0) { // subnormal double: normal as an extended
        // A subnormal counts units of 2^-1074, and top is its highest set bit. Moving that bit to
        // position 63 normalises it: the smallest one, frac 1, has top 0 and gets mantissa 2^63
        // with e 15309.
        int top = 63 - std::countl_zero(frac);
        mant = frac << (63 - top);
        e = static_cast<std::uint16_t>(top - 1074 + 16383);
    }
    std::memcpy(out, &mant, 8); // little-endian host
    std::uint16_t se = sign | e;
    std::memcpy(out + 8, &se, 2);
}

double ExtendedToDouble(const unsigned char in[10]) {
    std::uint64_t mant;
    std::uint16_t se;
    std::memcpy(&mant, in, 8);
    std::memcpy(&se, in + 8, 2);
    bool negative = (se & 0x8000) != 0;
    int e = se & 0x7FFF;
    double value;
    // With the integer bit shifted out, a zero fraction means infinity and anything else NaN.
    // Otherwise the mantissa counts units of 2^(e-16383-63): 2^63 with e 16383 is scaled by -63 to
    // 1.0. The cast rounds 64 mantissa bits to the 53 of a double, and a value too large for a
    // double becomes infinity.
    if (e == 0 && mant == 0)
        value = 0.0;
    else if (e == 0x7FFF)
        value = (mant << 1) == 0 ? HUGE_VAL : std::nan("");
    else
        value = std::ldexp(static_cast<double>(mant), e - 16383 - 63);
    return negative ? -value : value;
}

bool IsIntegerValue(TValueType t) {
    return t == vaInt8 || t == vaInt16 || t == vaInt32 || t == vaInt64;
}

// Chooses between the 8-bit and UTF-8 tags in WriteString, and in ReadStringOf tells whether 8-bit
// text needs converting: bytes below 0x80 mean the same in code page 1252 and UTF-8. Empty text
// counts as plain.
bool IsPlainAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

} // namespace

// ===========================================================================
// Named methods and component classes
// ===========================================================================

namespace {

bool IsIdentifier(const std::string& s) {
    if (s.empty()) return false;
    const auto letter = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (!letter(static_cast<unsigned char>(s[0]))) return false;
    for (unsigned char c : s)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

struct ClassRegistry {
    std::mutex Lock;
    std::vector<std::pair<std::string, TComponentFactory>> Classes;
};

ClassRegistry& Registry() {
    // Built on the first call, so classes can be registered from static initialisers in any order.
    // The language guarantees one construction even with several threads; after that, Lock guards
    // the list.
    static ClassRegistry registry;
    return registry;
}

} // namespace

void TMethodTable::AddAnyMethod(const std::string& Name, std::any Method) {
    // A stored name is a length-prefixed identifier.
    if (!IsIdentifier(Name) || Name.size() > 255)
        throw EComponentError("'" + Name + "' is not a valid method name");
    if (FindMethod(Name)) throw EComponentError("A method named " + Name + " already exists");
    FMethods.emplace_back(Name, std::move(Method));
}

// The result points to the entry held in the table, not to a copy, so it must not be kept beyond
// the table's life. Null means no such method.
const std::any* TMethodTable::FindMethod(const std::string& Name) const {
    for (const auto& [name, method] : FMethods)
        if (SameText(name, Name)) return &method;
    return nullptr;
}

// Gives the spelling the method was registered with, so that the stream and the binding both carry
// that one whatever spelling was passed in. An unknown name comes back unchanged.
std::string TMethodTable::MethodName(const std::string& Name) const {
    for (const auto& [name, method] : FMethods)
        if (SameText(name, Name)) return name;
    return Name;
}

void RegisterComponentClass(const std::string& ClassName, TComponentFactory Factory) {
    ClassRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.Lock);
    for (auto& [name, factory] : registry.Classes)
        if (SameText(name, ClassName)) {
            factory = std::move(Factory);
            return;
        }
    registry.Classes.emplace_back(ClassName, std::move(Factory));
}

// Returns a copy of the factory, so the lock is already released when the caller runs it, and a
// factory may itself use the registry. An empty result means the class is unknown.
TComponentFactory FindComponentClass(const std::string& ClassName) {
    ClassRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.Lock);
    for (const auto& [name, factory] : registry.Classes)
        if (SameText(name, ClassName)) return factory;
    return nullptr;
}

// ===========================================================================
// TFiler
// ===========================================================================

void TFiler::DefineStrings(const std::string& Name, TStrings& Strings) {
    // A string list goes the way of a nested object; both filers recognise TStrings there and
    // store or read it as Name.Strings.
    DefineObject(Name, &Strings);
}

void TFiler::DefineReference(const std::string& Name, TComponent* Current,
                             const std::function<bool(TComponent*)>& Accepts,
                             const std::function<void(TComponent*)>& Set) {
    DefineReferenceBinding(Name, Current, Accepts, Set);
}

// ===========================================================================
// TWriter
// ===========================================================================

void TWriter::WriteBytes(const void* Data, std::size_t Count) {
    FStream.WriteBuffer(Data, static_cast<std::int64_t>(Count));
}

void TWriter::WriteValue(TValueType Value) {
    auto b = static_cast<std::uint8_t>(Value);
    WriteBytes(&b, 1);
}

void TWriter::WriteStr(const std::string& Value) {
    // The length takes one byte, so a longer name is refused rather than cut. An empty string is a
    // lone zero byte, which WriteSet uses as its end mark.
    if (Value.size() > 255) throw EWriteError("Name too long for form data: " + Value);
    auto n = static_cast<std::uint8_t>(Value.size());
    WriteBytes(&n, 1);
    WriteBytes(Value.data(), Value.size());
}

void TWriter::WriteInteger(std::int64_t Value) {
    // Picks the narrowest tag that holds the value: with the tag byte, 127 takes two bytes, 128
    // takes three and 40000 takes five. Readers must therefore accept any width, whatever the
    // property's own type.
    if (Value >= INT8_MIN && Value <= INT8_MAX) {
        WriteValue(vaInt8);
        auto v = static_cast<std::int8_t>(Value);
        WriteBytes(&v, 1);
    } else if (Value >= INT16_MIN && Value <= INT16_MAX) {
        WriteValue(vaInt16);
        auto v = static_cast<std::int16_t>(Value);
        WriteBytes(&v, 2);
    } else if (Value >= INT32_MIN && Value <= INT32_MAX) {
        WriteValue(vaInt32);
        auto v = static_cast<std::int32_t>(Value);
        WriteBytes(&v, 4);
    } else {
        WriteValue(vaInt64);
        WriteBytes(&Value, 8);
    }
}

void TWriter::WriteString(const std::string& Value) {
    // Text beyond ASCII needs the UTF-8 tag, because ReadStringOf takes the other two 8-bit tags
    // as code page 1252 and would turn each byte of a multi-byte character into a character of its
    // own. ASCII text of 255 bytes still has a one-byte length; 256 bytes needs vaLString.
    if (IsPlainAscii(Value)) {
        if (Value.size() <= 255) {
            WriteValue(vaString);
            WriteStr(Value);
            return;
        }
        WriteValue(vaLString);
    } else {
        WriteValue(vaUTF8String);
    }
    auto n = static_cast<std::uint32_t>(Value.size());
    WriteBytes(&n, 4);
    WriteBytes(Value.data(), Value.size());
}

void TWriter::WriteIdent(const std::string& Ident) {
    // Identifiers with a value tag of their own.
    if (SameText(Ident, "nil"))
        WriteValue(vaNil);
    else if (SameText(Ident, "false"))
        WriteValue(vaFalse);
    else if (SameText(Ident, "true"))
        WriteValue(vaTrue);
    else if (SameText(Ident, "null"))
        WriteValue(vaNull);
    else {
        WriteValue(vaIdent);
        WriteStr(Ident);
    }
}

// The 64-bit mantissa holds the 53 bits of a double exactly, so a finite value comes back from
// ReadFloat unchanged.
void TWriter::WriteFloat(double Value) {
    WriteValue(vaExtended);
    unsigned char ext[10];
    DoubleToExtended(Value, ext);
    WriteBytes(ext, 10);
}

void TWriter::WriteSingle(float Value) {
    WriteValue(vaSingle);
    WriteBytes(&Value, 4);
}

void TWriter::WriteCurrency(Currency Value) {
    WriteValue(vaCurrency);
    // The raw 64-bit integer is stored, so ReadCurrency can restore the amount through FromRaw
    // without rounding it through a double.
    std::int64_t raw = Value.Raw();
    WriteBytes(&raw, 8);
}

void TWriter::WriteDate(TDateTime Value) {
    WriteValue(vaDate);
    double d = Value;
    WriteBytes(&d, 8);
}

void TWriter::WriteBinary(const std::string& Bytes) {
    WriteValue(vaBinary);
    auto n = static_cast<std::uint32_t>(Bytes.size());
    WriteBytes(&n, 4);
    WriteBytes(Bytes.data(), Bytes.size());
}

// The names must not be empty, since an empty one is the end mark ReadSet stops at. An empty set
// is the tag followed by that mark.
void TWriter::WriteSet(const std::vector<std::string>& Names) {
    WriteValue(vaSet);
    for (const auto& n : Names)
        WriteStr(n);
    WriteStr(std::string());
}

void TWriter::WriteVariant(const Variant& Value) {
    TVarType t = VarType(Value);
    // An array's type combines two flags, so it is tested ahead of the switch. Arrays of other
    // element types fall through to the error at the end.
    if (t == (varArray | varByte)) {
        auto bytes = Value.AsBytes();
        WriteBinary(std::string(bytes.begin(), bytes.end()));
        return;
    }
    switch (t) {
    case varEmpty:
        WriteValue(vaNil);
        return;
    case varNull:
        // vaNull is also the byte EndOfList takes for the end. Null can therefore stand as a
        // property's value, which is read right after its name, but not as an element of a list.
        WriteValue(vaNull);
        return;
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varLongWord:
    case varInt64:
        WriteInteger(Value.AsInt64());
        return;
    case varUInt64:
        // The stream has no unsigned tag, and a value above INT64_MAX would read back as negative;
        // it leaves the switch and raises the error below.
        if (Value.AsUInt64() > static_cast<std::uint64_t>(INT64_MAX)) break;
        WriteInteger(Value.AsInt64());
        return;
    case varSingle:
        WriteSingle(static_cast<float>(Value.AsDouble()));
        return;
    case varDouble:
        WriteFloat(Value.AsDouble());
        return;
    case varCurrency:
        WriteCurrency(Value.AsCurrency());
        return;
    case varDate:
        WriteDate(Value.AsDateTime());
        return;
    case varBoolean:
        WriteBoolean(Value.AsBoolean());
        return;
    case varOleStr:
    case varUString:
    case varString:
        WriteString(Value.AsString());
        return;
    case varFMTBcd:
        // No tag of its own: the exact digits as text, which a reader that
        // knows the value's type turns back into a packed decimal.
        WriteString(BcdToStr(Value.AsBcd(), TFormatSettings::Invariant()));
        return;
    case varSQLTimeStamp:
        WriteDate(SQLTimeStampToDateTime(Value.AsSQLTimeStamp()));
        return;
    case varSQLTimeStampOffset:
        WriteString(Value.AsString());
        return;
    default:
        break;
    }
    throw EWriteError("Unsupported variant type for form data: " + VarTypeAsText(t));
}

void TWriter::WriteCollection(TCollection& Collection) {
    WriteValue(vaCollection);
    for (int i = 0; i < Collection.Count(); ++i) {
        // Each item is a list of its own holding names and values, without the item's class. The
        // list begin also lets the reader tell another item from the end of the collection.
        WriteListBegin();
        WriteProperties(*Collection.Items(i));
        WriteListEnd();
    }
    WriteListEnd();
}

void TWriter::DefineCheckedProperty(const std::string& Name, const TReaderProc& ReadData,
                                    const TWriterProc& WriteData, bool HasData) {
    DefineProperty(Name, ReadData, WriteData, HasData);
}

void TWriter::DefineProperty(const std::string& Name, const TReaderProc&, const TWriterProc& WriteData,
                             bool HasData) {
    // A property without data leaves no trace in the stream, so reading the form back does not
    // touch that property and the object keeps the value it had.
    if (!HasData || !WriteData) return;
    WriteStr(FPrefix + Name);
    WriteData(*this);
}

void TWriter::DefineBinaryProperty(const std::string& Name, const TStreamProc&, const TStreamProc& WriteData,
                                   bool HasData) {
    if (!HasData || !WriteData) return;
    WriteStr(FPrefix + Name);
    // WriteBinary puts the length ahead of the bytes, so the data is gathered in memory first. The
    // position then goes back to 0, because writing left it behind the data.
    TMemoryStream data;
    WriteData(data);
    data.SetPosition(0);
    WriteBinary(data.ReadRemaining());
}

void TWriter::DefineObject(const std::string& Name, TPersistent* Object) {
    if (!Object) return;
    std::string saved = FPrefix;
    // Nested properties share the owner's flat property list under dotted names: Name inside an
    // object declared as Font is stored as Font.Name, and each deeper object adds a step.
    // TReader::DispatchProperty takes these names apart again.
    FPrefix += Name + ".";
    if (auto* strings = dynamic_cast<TStrings*>(Object)) {
        // An empty list is not written at all, so it does not clear lines already present in the
        // object read into. The read procedure is null because TReader fills string lists in
        // DispatchProperty instead.
        DefineProperty(
            "Strings", nullptr,
            [strings](TWriter& w) {
                w.WriteListBegin();
                for (int i = 0; i < strings->Count(); ++i)
                    w.WriteString(strings->Get(i));
                w.WriteListEnd();
            },
            strings->Count() > 0);
    } else if (auto* streamed = dynamic_cast<IStreamedProperties*>(Object)) {
        streamed->DefinePublished(*this);
        streamed->DefineProperties(*this);
    }
    FPrefix = saved;
}

void TWriter::WriteProperties(TPersistent& Instance) {
    if (auto* streamed = dynamic_cast<IStreamedProperties*>(&Instance)) WriteProperties(*streamed);
}

void TWriter::WriteProperties(IStreamedProperties& Instance) {
    std::string saved = FPrefix;
    // A collection inside a nested object is written while the prefix is still, say, "Options.";
    // its items' names must start afresh, since the reader looks them up from the item itself. The
    // old prefix returns for the owner's remaining properties.
    FPrefix.clear();
    Instance.DefinePublished(*this);
    Instance.DefineProperties(*this);
    FPrefix = saved;
}

void TWriter::PropertyError(const std::string& Name, const std::string& Reason) const {
    throw EWriteError("Error writing " + (FComponentName.empty() ? std::string() : FComponentName + ".") +
                      FPrefix + Name + ": " + Reason);
}

namespace {
std::string RootText(const TComponent* Root) {
    if (!Root) return "a form without a root component";
    return Root->Name().empty() ? std::string(Root->ClassName()) : Root->Name();
}
} // namespace

void TWriter::DefineReferenceBinding(const std::string& Name, TComponent* Current,
                                     const std::function<bool(TComponent*)>&,
                                     const std::function<void(TComponent*)>&) {
    if (!Current) return;
    // Only the root and the components it owns are found again by name
    // when the form is read; anything else would come back unassigned.
    if (!FRoot || (Current != FRoot && Current->Owner() != FRoot))
        PropertyError(Name,
                      (Current->Name().empty() ? std::string("a ") + Current->ClassName() : Current->Name()) +
                          " is not a component of " + RootText(FRoot));
    if (Current->Name().empty())
        PropertyError(Name, std::string("the ") + Current->ClassName() + " it refers to has no name");
    WriteStr(FPrefix + Name);
    // The tag is written directly rather than through WriteIdent, which would store a component
    // named Nil as vaNil, and the reader takes that tag as no reference at all.
    WriteValue(vaIdent);
    WriteStr(Current->Name());
}

void TWriter::DefineEventBinding(const std::string& Name, bool Assigned, const std::string& MethodName,
                                 const std::function<bool(const std::any&)>&,
                                 const std::function<void(const std::string&, const std::any*)>&) {
    if (!Assigned) return;
    if (MethodName.empty()) PropertyError(Name, "its handler is not a named method of " + RootText(FRoot));
    // Handlers are stored by name, so the root must be a method table that knows the method.
    // Without a root the cast gives null, and an assigned event is an error.
    const auto* methods = dynamic_cast<const TMethodTable*>(FRoot);
    if (!methods || !methods->FindMethod(MethodName))
        PropertyError(Name, "method " + MethodName + " is not a method of " + RootText(FRoot));
    WriteStr(FPrefix + Name);
    WriteValue(vaIdent);
    WriteStr(methods->MethodName(MethodName));
}

void TWriter::WriteComponent(TComponent& Component) {
    // A component written on its own is the root of its form.
    TComponent* savedRoot = FRoot;
    // Children reach this method again with the root already set, so references anywhere in the
    // tree are checked against the same root and not against their immediate parent.
    if (!FRoot) FRoot = &Component;
    std::string savedName = FComponentName;
    platform::ScopeExit restore([&] {
        FRoot = savedRoot;
        FComponentName = savedName;
    });
    FComponentName = Component.Name().empty() ? std::string(Component.ClassName()) : Component.Name();
    WriteStr(Component.ClassName());
    WriteStr(Component.Name());
    WriteProperties(Component);
    // Ends the property list; the child list starts right after it and has its own end below. Both
    // ends are written even when the lists are empty, as ReadComponentBody expects them.
    WriteListEnd();
    // The children the component names (by default its named owned ones).
    Component.GetChildren([this](TComponent* child) { WriteComponent(*child); }, FRoot);
    WriteListEnd();
}

void TWriter::WriteRootComponent(TComponent& Root) {
    WriteBytes(Signature, sizeof Signature);
    TComponent* savedRoot = FRoot;
    FRoot = &Root;
    platform::ScopeExit restore([&] { FRoot = savedRoot; });
    WriteComponent(Root);
}

// ===========================================================================
// TReader
// ===========================================================================

void TReader::ReadBytes(void* Data, std::size_t Count) {
    // The stream raises EReadError "Stream read error" when it ends early.
    FStream.ReadBuffer(Data, static_cast<std::int64_t>(Count));
}

TValueType TReader::ReadValue() {
    std::uint8_t b;
    ReadBytes(&b, 1);
    // A byte beyond the last tag is refused before the cast, so callers switch over known values
    // only.
    if (b > vaDouble) throw EReadError(InvalidStreamFormat);
    return static_cast<TValueType>(b);
}

TValueType TReader::NextValue() {
    TValueType t = ReadValue();
    FStream.Seek(-1, soCurrent);
    return t;
}

bool TReader::EndOfList() {
    std::uint8_t b;
    // Reads the raw byte instead of calling NextValue, because what follows may be a name: its
    // length byte can be larger than any tag, and ReadValue would reject it. The step back needs a
    // stream that can seek.
    ReadBytes(&b, 1);
    FStream.Seek(-1, soCurrent);
    return b == vaNull;
}

void TReader::CheckValue(TValueType Expected) {
    if (ReadValue() != Expected) throw EReadError(InvalidStreamFormat);
}

std::string TReader::ReadStr() {
    std::uint8_t n;
    ReadBytes(&n, 1);
    std::string s(n, '\0');
    ReadBytes(s.data(), n);
    return s;
}

std::int64_t TReader::ReadIntegerOf(TValueType Type) {
    switch (Type) {
    case vaInt8: {
        // The tag has already been read by the caller. The signed local of the stored width makes
        // the return extend the sign: byte 0xFF here gives -1.
        std::int8_t v;
        ReadBytes(&v, 1);
        return v;
    }
    case vaInt16: {
        std::int16_t v;
        ReadBytes(&v, 2);
        return v;
    }
    case vaInt32: {
        std::int32_t v;
        ReadBytes(&v, 4);
        return v;
    }
    case vaInt64: {
        std::int64_t v;
        ReadBytes(&v, 8);
        return v;
    }
    default:
        PropertyError("Invalid property value");
    }
}

std::int64_t TReader::ReadInteger() {
    return ReadIntegerOf(ReadValue());
}

bool TReader::ReadBoolean() {
    TValueType t = ReadValue();
    if (t == vaTrue) return true;
    if (t == vaFalse) return false;
    PropertyError("Invalid property value");
}

// A length that the rest of the stream cannot hold is a damaged stream, not
// a reason to allocate gigabytes.
static std::uint32_t CheckedLength(TStream& stream, std::uint32_t n, std::uint32_t unit) {
    // The product is taken in 64 bits, so a large count cannot wrap round and pass: 3000000000
    // units of 2 bytes are compared as 6000000000. Callers allocate after this check.
    std::int64_t left = stream.Size() - stream.Position();
    if (static_cast<std::int64_t>(n) * unit > left) throw EReadError("Stream read error");
    return n;
}

std::string TReader::ReadStringOf(TValueType Type) {
    switch (Type) {
    case vaString:
    case vaLString: {
        std::uint32_t n;
        if (Type == vaString) {
            std::uint8_t b;
            ReadBytes(&b, 1);
            n = b;
        } else {
            ReadBytes(&n, 4);
        }
        std::string s(CheckedLength(FStream, n, 1), '\0');
        ReadBytes(s.data(), n);
        // 8-bit text of older forms is in code page 1252.
        return IsPlainAscii(s) ? s : Cp1252ToUtf8(s);
    }
    case vaUTF8String: {
        std::uint32_t n;
        ReadBytes(&n, 4);
        std::string s(CheckedLength(FStream, n, 1), '\0');
        ReadBytes(s.data(), n);
        return s;
    }
    case vaWString: {
        std::uint32_t n;
        // This length counts UTF-16 units, not bytes, hence the unit of 2 in the check and the
        // doubled byte count in the read.
        ReadBytes(&n, 4);
        std::u16string s(CheckedLength(FStream, n, 2), u'\0');
        ReadBytes(s.data(), static_cast<std::size_t>(n) * 2);
        return Utf16ToUtf8(s);
    }
    default:
        PropertyError("Invalid property value");
    }
}

std::string TReader::ReadString() {
    return ReadStringOf(ReadValue());
}

std::string TReader::ReadIdent() {
    switch (ReadValue()) {
    case vaIdent:
        return ReadStr();
    case vaFalse:
        return "False";
    case vaTrue:
        return "True";
    case vaNil:
        return "nil";
    case vaNull:
        return "Null";
    default:
        PropertyError("Invalid property value");
    }
}

double TReader::ReadFloat() {
    TValueType t = ReadValue();
    switch (t) {
    case vaExtended: {
        unsigned char ext[10];
        ReadBytes(ext, 10);
        return ExtendedToDouble(ext);
    }
    case vaDouble: {
        double d;
        ReadBytes(&d, 8);
        return d;
    }
    case vaSingle: {
        float f;
        ReadBytes(&f, 4);
        return f;
    }
    default:
        // A whole number may have been stored under an integer tag and is accepted here; beyond
        // 2^53 it is rounded to the nearest double.
        if (IsIntegerValue(t)) return static_cast<double>(ReadIntegerOf(t));
        PropertyError("Invalid property value");
    }
}

Currency TReader::ReadCurrency() {
    // Peeks first, because ReadFloat reads the tag for itself. Amounts under any other numeric tag
    // go through a double; ReadDate works the same way.
    if (NextValue() != vaCurrency) return Currency::FromDouble(ReadFloat());
    ReadValue();
    std::int64_t raw;
    ReadBytes(&raw, 8);
    return Currency::FromRaw(raw);
}

TDateTime TReader::ReadDate() {
    if (NextValue() != vaDate) return ReadFloat();
    ReadValue();
    double d;
    ReadBytes(&d, 8);
    return d;
}

std::vector<std::string> TReader::ReadSet() {
    CheckValue(vaSet);
    std::vector<std::string> names;
    for (;;) {
        std::string n = ReadStr();
        if (n.empty()) return names;
        names.push_back(n);
    }
}

Variant TReader::ReadVariant() {
    // The tag is only peeked at, since the typed readers below consume it themselves. Cases
    // without such a reader must call ReadValue first, or the next read would start on the tag
    // again.
    TValueType t = NextValue();
    switch (t) {
    case vaNil:
        ReadValue();
        return Unassigned();
    case vaNull:
        ReadValue();
        return Null();
    case vaInt8:
        // The variant takes the width found in the stream, not the one it was written from: an
        // integer variant holding 5 was stored as vaInt8 and comes back as a signed char.
        return Variant(static_cast<signed char>(ReadInteger()));
    case vaInt16:
        return Variant(static_cast<short>(ReadInteger()));
    case vaInt32:
        return Variant(static_cast<int>(ReadInteger()));
    case vaInt64:
        return Variant(static_cast<long long>(ReadInteger()));
    case vaExtended:
    case vaDouble:
        return Variant(ReadFloat());
    case vaSingle:
        return Variant(static_cast<float>(ReadFloat()));
    case vaCurrency:
        return Variant(ReadCurrency());
    case vaDate:
        return Variant::FromDate(ReadDate());
    case vaFalse:
    case vaTrue:
        return Variant(ReadBoolean());
    case vaString:
    case vaLString:
    case vaWString:
    case vaUTF8String:
        return Variant(ReadString());
    case vaBinary: {
        ReadValue();
        std::uint32_t n;
        ReadBytes(&n, 4);
        std::vector<std::uint8_t> bytes(CheckedLength(FStream, n, 1));
        ReadBytes(bytes.data(), n);
        return Variant::FromBytes(bytes);
    }
    default:
        PropertyError("Invalid property value");
    }
}

void TReader::SkipValue() {
    SkipValueAt(0);
}

void TReader::SkipValueAt(int Depth) {
    // Depth grows by one for each list or collection entered, and this test stops runaway
    // recursion before it uses up the stack: depth 128 still passes, 129 raises.
    if (Depth > MaxNesting) throw EReadError(NestedTooDeeply);
    TValueType t = ReadValue();
    switch (t) {
    case vaNull:
    case vaFalse:
    case vaTrue:
    case vaNil:
        return;
    case vaList:
        while (!EndOfList())
            SkipValueAt(Depth + 1);
        ReadListEnd();
        return;
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64:
        ReadIntegerOf(t);
        return;
    case vaExtended:
        FStream.Seek(10, soCurrent);
        break;
    case vaSingle:
        FStream.Seek(4, soCurrent);
        break;
    case vaCurrency:
    case vaDate:
    case vaDouble:
        FStream.Seek(8, soCurrent);
        break;
    case vaString:
    case vaLString:
    case vaWString:
    case vaUTF8String:
        ReadStringOf(t);
        return;
    case vaIdent:
        ReadStr();
        return;
    case vaBinary: {
        std::uint32_t n;
        ReadBytes(&n, 4);
        // The length was checked against what is left, so this seek cannot pass the end and needs
        // no further test.
        FStream.Seek(CheckedLength(FStream, n, 1), soCurrent);
        return;
    }
    case vaSet:
        while (!ReadStr().empty()) {
        }
        return;
    case vaCollection:
        while (!EndOfList()) {
            if (IsIntegerValue(NextValue())) ReadInteger(); // the item's order
            ReadListBegin();
            while (!EndOfList()) {
                ReadStr();
                SkipValueAt(Depth + 1);
            }
            ReadListEnd();
        }
        ReadListEnd();
        return;
    }
    // Fixed-size values were passed by seeking, which does not notice the end.
    if (FStream.Position() > FStream.Size()) throw EReadError("Stream read error");
}

void TReader::ReadCollection(TCollection& Collection) {
    // The vaCollection tag must already have been read, as the loop starts at the first item. The
    // stored items replace the present ones, and the update is closed even when an item fails to
    // read.
    Collection.BeginUpdate();
    platform::ScopeExit endUpdate([&] { Collection.EndUpdate(); });
    Collection.Clear();
    while (!EndOfList()) {
        if (IsIntegerValue(NextValue())) ReadInteger(); // the item's order
        TCollectionItem* item = Collection.Add();
        ReadListBegin();
        while (!EndOfList())
            ReadProperty(*item);
        ReadListEnd();
    }
    ReadListEnd();
}

void TReader::PropertyError(const std::string& Reason) const {
    if (FFullPropName.empty()) throw EReadError(Reason);
    throw EReadError("Error reading " + (FComponentName.empty() ? std::string() : FComponentName + ".") +
                     FFullPropName + ": " + Reason);
}

void TReader::ReadDefined(const std::string& Name, const TReaderProc& ReadData, bool ReadsWhileChecking) {
    // An object's declarations all run for each stored property, and this test lets one through:
    // FFound shuts out those after the match, FWantObject those of plain properties while a nested
    // object is sought, and FPropName is the name wanted.
    if (FFound || FWantObject || !ReadData || !SameText(Name, FPropName)) return;
    FFound = true;
    // In the checking pass the value is stepped over, which moves the stream on just as reading
    // would but changes nothing. A property declared through DefineCheckedProperty has its
    // ReadData run in both passes, so that procedure must cope with being called twice.
    if (FChecking && !ReadsWhileChecking)
        SkipValue();
    else
        ReadData(*this);
}

void TReader::DefineProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc&, bool) {
    ReadDefined(Name, ReadData, false);
}

void TReader::DefineCheckedProperty(const std::string& Name, const TReaderProc& ReadData, const TWriterProc&,
                                    bool) {
    ReadDefined(Name, ReadData, true);
}

void TReader::DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData, const TStreamProc&,
                                   bool) {
    if (FFound || FWantObject || !ReadData || !SameText(Name, FPropName)) return;
    FFound = true;
    if (ReadValue() != vaBinary) PropertyError("Invalid property value");
    std::uint32_t n;
    ReadBytes(&n, 4);
    std::string bytes(CheckedLength(FStream, n, 1), '\0');
    ReadBytes(bytes.data(), n);
    // The length and bytes have been tested by now; the checking pass stops short of handing them
    // to the object.
    if (FChecking) return;
    TStringStream data(bytes);
    ReadData(data);
}

void TReader::DefineObject(const std::string& Name, TPersistent* Object) {
    // Reads nothing from the stream: it leaves the object in FNested for DispatchProperty, which
    // goes on from there with the rest of the dotted name.
    if (FFound || !FWantObject || !Object) return;
    // Only the first step of a dotted name selects a nested object.
    if (SameText(Name, FPropName)) {
        FFound = true;
        FNested = Object;
    }
}

// Finds the declared property at Path (dotted) within Instance and reads its
// value. False when no such property is declared.
bool TReader::DispatchProperty(IStreamedProperties* Streamed, const std::string& Path) {
    if (!Streamed) return false;
    auto dot = Path.find('.');
    // Takes one step of the path per call. For Font.Name this call looks for an object declared as
    // Font, and the recursive call then looks for Name within it; a name without a dot is matched
    // as a whole.
    FPropName = dot == std::string::npos ? Path : Path.substr(0, dot);
    // The Define methods report back through these two members, so both must be cleared before
    // each search, including the recursive one, or the previous match would shut out the new
    // declarations.
    FFound = false;
    FNested = nullptr;
    if (dot != std::string::npos) {
        // Look for the nested object only; its properties are the rest.
        {
            IStreamedProperties* streamed = Streamed;
            // Declarations of plain properties do not match while a nested
            // object is looked for.
            std::string rest = Path.substr(dot + 1);
            FWantObject = true;
            platform::ScopeExit wantValue([&] { FWantObject = false; });
            streamed->DefinePublished(*this);
            if (!FFound) streamed->DefineProperties(*this);
            // The flag has to be down before the recursive call, whose last step must match plain
            // properties again. The scope guard above would lower it only after that call, and is
            // there for declarations that throw.
            FWantObject = false;
            if (!FFound || !FNested) return false;
            TPersistent* nested = FNested;
            if (auto* strings = dynamic_cast<TStrings*>(nested)) {
                if (!SameText(rest, "Strings")) return false;
                // One change for the owner (a query rescans its parameters
                // once, not once per line).
                TStringList lines;
                ReadListBegin();
                while (!EndOfList())
                    lines.Add(ReadString());
                ReadListEnd();
                // The lines are read in both passes, which tests them and moves the stream past
                // them; the object receives them in the applying pass.
                if (!FChecking) strings->Assign(&lines);
                return true;
            }
            return DispatchProperty(dynamic_cast<IStreamedProperties*>(nested), rest);
        }
    }
    Streamed->DefinePublished(*this);
    if (!FFound) Streamed->DefineProperties(*this);
    // A bare name that selects a nested object has no value of its own.
    return FFound && !FNested;
}

void TReader::ReadProperty(TPersistent& Instance) {
    ReadPropertyOf(dynamic_cast<IStreamedProperties*>(&Instance));
}

void TReader::ReadPropertyOf(IStreamedProperties* Instance) {
    std::string name = ReadStr();
    std::string savedName = FFullPropName;
    // Holds the full dotted name for error messages. It is saved because a collection's items read
    // their own properties while the collection property is still being read.
    FFullPropName = name;
    if (!DispatchProperty(Instance, name)) PropertyError("Property " + name + " does not exist");
    FFullPropName = savedName;
}

void TReader::ReadProperties(IStreamedProperties& Instance) {
    while (!EndOfList())
        ReadPropertyOf(&Instance);
    ReadListEnd();
    // An object read on its own has no form to find references in: they
    // fail here rather than stay unassigned.
    if (!FRoot) ResolveFixups();
}

void TReader::DefineReferenceBinding(const std::string& Name, TComponent*,
                                     const std::function<bool(TComponent*)>& Accepts,
                                     const std::function<void(TComponent*)>& Set) {
    if (FFound || FWantObject || !SameText(Name, FPropName)) return;
    FFound = true;
    if (NextValue() == vaNil) {
        ReadValue();
        if (!FChecking) Set(nullptr);
        return;
    }
    std::string target = ReadIdent();
    // The target may come later in the stream, so its name is queued together with the text an
    // error would need. In the checking pass the setter is left out: ResolveFixups then tests that
    // the target exists and is accepted, without assigning it.
    FFixups.push_back({target,
                       (FComponentName.empty() ? std::string() : FComponentName + ".") + FFullPropName,
                       Accepts, FChecking ? nullptr : Set});
}

void TReader::DefineEventBinding(const std::string& Name, bool, const std::string&,
                                 const std::function<bool(const std::any&)>& Fits,
                                 const std::function<void(const std::string&, const std::any*)>& Bind) {
    if (FFound || FWantObject || !SameText(Name, FPropName)) return;
    FFound = true;
    if (NextValue() == vaNil) {
        ReadValue();
        if (!FChecking) Bind(std::string(), nullptr);
        return;
    }
    std::string method = ReadIdent();
    // Unlike a component, a method is looked up at once, as the root's table does not come from
    // the stream. Both passes test that it exists and fits; the applying pass also binds it.
    const auto* methods = dynamic_cast<const TMethodTable*>(FRoot);
    const std::any* found = methods ? methods->FindMethod(method) : nullptr;
    if (!found) PropertyError("Method " + method + " not found");
    if (!Fits(*found)) PropertyError("Method " + method + " does not fit this event");
    if (!FChecking) Bind(methods->MethodName(method), found);
}

TComponent* TReader::FindStoredComponent(const std::string& Name) const {
    // Names from the stream come first, because during the checking pass no component has been
    // renamed or created yet and the root may not know them. The root's own search then covers
    // components that are present but not in the stream.
    for (const auto& [name, component] : FStored)
        if (SameText(name, Name)) return component;
    return FRoot ? FRoot->FindComponent(Name) : nullptr;
}

void TReader::ResolveFixups() {
    std::vector<TFixup> fixups;
    // Taking the entries out first leaves FFixups empty even when one of them fails.
    fixups.swap(FFixups);
    for (const TFixup& f : fixups) {
        TComponent* target = FindStoredComponent(f.Target);
        if (!target)
            throw EReadError("Error reading " + f.Context + ": Component " + f.Target + " not found");
        if (f.Accepts && !f.Accepts(target))
            throw EReadError("Error reading " + f.Context + ": Invalid property value: " + f.Target +
                             " is a " + target->ClassName());
        if (!f.Set) continue;
        try {
            f.Set(target);
        } catch (const EReadError&) {
            // Handlers are tried in order, so this one stands ahead of the broader one to let an
            // error already worded for reading pass unchanged.
            throw;
        } catch (const Exception& e) {
            // A setter's own refusal, told as the property it came from.
            throw EReadError("Error reading " + f.Context + ": " + e.Message());
        }
    }
}

void TReader::ReadComponentBody(TComponent& Component, bool Checking, int Depth) {
    if (Depth > MaxNesting) throw EReadError(NestedTooDeeply);
    // An optional prefix of flags (inherited, child position, inline).
    std::uint8_t first;
    ReadBytes(&first, 1);
    // A high half of F marks a flag byte; 0xF2, for example, has bit 0x02 set and is followed by
    // an integer. Any other byte is the length of the class name and is given back, so a class
    // name must stay below 240 characters.
    if ((first & 0xF0) == 0xF0) {
        if (first & 0x02) ReadInteger(); // child position
    } else {
        FStream.Seek(-1, soCurrent);
    }
    std::string className = ReadStr();
    std::string name = ReadStr();
    if (!SameText(className, Component.ClassName()))
        throw EReadError(std::string(InvalidStreamFormat) + ": a " + className + " where a " +
                         Component.ClassName() + " is read");
    // An empty stored name keeps the component's present one. The checking pass must not rename,
    // which is why FStored records the name separately.
    if (!Checking && !name.empty() && name != Component.Name()) Component.SetName(name);
    // References name the root and its own components.
    if (Depth <= 1 && !name.empty()) FStored.emplace_back(name, &Component);
    std::string savedComponent = FComponentName;
    FComponentName = name.empty() ? Component.ClassName() : name;
    while (!EndOfList())
        ReadProperty(Component);
    ReadListEnd();
    while (!EndOfList()) {
        // Peek at the child's class and name to find the owned component it
        // belongs to, or the class to create it from.
        std::int64_t start = FStream.Position();
        std::uint8_t b;
        ReadBytes(&b, 1);
        if ((b & 0xF0) == 0xF0) {
            if (b & 0x02) ReadInteger();
        } else {
            FStream.Seek(-1, soCurrent);
        }
        std::string childClass = ReadStr();
        std::string childName = ReadStr();
        // Goes back to the flag byte, since the recursive call reads the whole header again for
        // itself.
        FStream.Seek(start, soBeginning);
        // A child that already exists is updated in place; the class registry is consulted only
        // when no child of that name is found.
        TComponent* child = Component.FindChild(childName);
        if (!child) {
            TComponentFactory factory = FindComponentClass(childClass);
            if (!factory) throw EReadError("Class " + childClass + " not found");
            if (Checking) {
                // A stand-in that no one owns: the stored properties are
                // checked against it, and its name must be one a component
                // can take.
                FStandIns.push_back(factory(nullptr));
                // FStandIns keeps the object alive for the rest of the pass. FStored may hold a
                // plain pointer to it, which ResolveFixups uses after this method has returned.
                child = FStandIns.back().get();
                try {
                    child->SetName(childName);
                } catch (const EComponentError& e) {
                    throw EReadError(e.Message());
                }
            } else {
                // The factory ties the new child to its owner, so the smart pointer lets go of it
                // here. FCreated remembers it so that a failed read can take it back.
                child = factory(&Component).release(); // owned by Component
                FCreated.push_back(child);
            }
        }
        if (!Checking) {
            // Loading begins before the child's first property is applied. FLoaded is what
            // ReadRootComponent later walks to call the matching EndLoading.
            child->BeginLoading();
            FLoaded.push_back(child);
        }
        ReadComponentBody(*child, Checking, Depth + 1);
    }
    ReadListEnd();
    FComponentName = savedComponent;
}

void TReader::ReadRootComponent(TComponent& Root) {
    char sig[4];
    ReadBytes(sig, 4);
    if (std::memcmp(sig, Signature, 4) != 0) throw EReadError(InvalidStreamFormat);
    std::int64_t start = FStream.Position();
    FRoot = &Root;
    platform::ScopeExit forget([&] {
        FRoot = nullptr;
        FStored.clear();
        FFixups.clear();
        FStandIns.clear();
        FCreated.clear();
    });
    // First pass: the whole component must be readable, and every reference
    // and method found, before anything is changed, so a damaged stream
    // leaves the component as it was.
    {
        FChecking = true;
        platform::ScopeExit checked([&] {
            FChecking = false;
            FStored.clear();
            FFixups.clear();
            FStandIns.clear();
        });
        ReadComponentBody(Root, true, 0);
        ResolveFixups();
    }
    FStream.Seek(start, soBeginning);
    // Every component read ends its loading (and hears Loaded) once the
    // whole form is in, the root first. One Loaded that fails does not keep
    // the others loading; the first failure is the one raised.
    FLoaded.assign(1, &Root);
    Root.BeginLoading();
    platform::ScopeExit endLoading([&] {
        std::vector<TComponent*> loaded;
        loaded.swap(FLoaded);
        TFirstError first;
        for (TComponent* c : loaded)
            first.Run([&] { c->EndLoading(); });
        first.Rethrow();
    });
    // A form that fails while it is applied takes back the components it
    // created (the ones that were there keep what was applied to them).
    platform::ScopeFail dropCreated([&] {
        // Goes from the newest to the oldest, so children go before the component that owns them;
        // the other way round, an owner would delete its children and leave dead pointers further
        // along in FCreated.
        for (auto it = FCreated.rbegin(); it != FCreated.rend(); ++it) {
            std::erase(FLoaded, *it);
            delete *it;
        }
        FCreated.clear();
    });
    ReadComponentBody(Root, false, 0);
    // References are set once all components exist, so one may point to a component stored after
    // it, and before the guards run EndLoading, so that Loaded finds them in place.
    ResolveFixups();
}
