// The INI-file library module: registrations and the one dispatcher that
// serves every member.
#include "script/sx_iinirtti.h"
#include "script/detail/sx_hostobjects.h"

#include <mutex>

#include "framework/DateTime.h"
#include "framework/IniFiles.h"
#include "framework/NumberFormat.h"
#include "framework/Reflection.h"
#include "framework/Streams.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "script/sx_iclassesrtti.h"

using framework::ClassInfo;

using script_detail::DestroyObject;

namespace {

// The INI classes are built by their constructors, which need a file name.
const ClassInfo& CustomIniFileClass() {
    // Each class description is a function-local static, built once on the first call and kept at
    // one address. CallMethod and GetProp rely on that, because they tell classes apart by
    // comparing pointers.
    static const ClassInfo c("TCustomIniFile", sxTObjectClass(), nullptr, DestroyObject);
    return c;
}
const ClassInfo& MemIniFileClass() {
    // Asking CustomIniFileClass() for the parent makes sure the parent is built first, whichever
    // of these functions is called first.
    static const ClassInfo c("TMemIniFile", &CustomIniFileClass(), nullptr, DestroyObject);
    return c;
}
const ClassInfo& IniFileClass() {
    static const ClassInfo c("TIniFile", &CustomIniFileClass(), nullptr, DestroyObject);
    return c;
}

// The void pointer has to go back through TObject*, the type Create hands the new object over as,
// before dynamic_cast can test it. A null instance and an object of another class both end in the
// same exception.
TCustomIniFile* Ini(void* instance) {
    auto* ini = dynamic_cast<TCustomIniFile*>(static_cast<TObject*>(instance));
    if (!ini) throw EInvalidPointer("Invalid object reference");
    return ini;
}

// An object argument of the classes module's family (lists, streams); 0
// gives nullptr.
template <class T> T* ObjectArg(TsxMethodHelper* c, int i) {
    // Null is a valid result that callers must handle, while an object of the wrong class raises.
    // The two cases are kept apart so that a mistyped argument isn't taken for an omitted one.
    TObject* o = sxObjectArg(c->GetVParam(i));
    if (!o) return nullptr;
    auto* t = dynamic_cast<T*>(o);
    if (!t) throw EInvalidCast(SInvalidCast);
    return t;
}

// For members that can't work without the object: null raises here, so the reference returned
// always refers to a real object.
template <class T> T& RequiredArg(TsxMethodHelper* c, int i) {
    T* t = ObjectArg<T>(c, i);
    if (!t) throw EInvalidPointer("Invalid object reference");
    return *t;
}

// A key read as text, or nothing when it is missing.
bool ReadText(TCustomIniFile* ini, const std::string& section, const std::string& key, std::string& text) {
    // Existence is tested first because ReadString with an empty default can't tell a missing key
    // from an empty one. On false, text is left untouched.
    if (!ini->ValueExists(section, key)) return false;
    text = ini->ReadString(section, key, "");
    return true;
}

// Shared by the three date and time readers, which differ only in the parser passed in. Arguments
// 0 and 1 are section and key. A missing key or text that doesn't parse gives the script's
// default, argument 2, instead of an error.
Variant ReadDateValue(TCustomIniFile* ini, TsxMethodHelper* c, bool (*parse)(std::string_view, TDateTime&)) {
    std::string text;
    TDateTime value;
    if (ReadText(ini, c->GetVParam(0).AsString(), c->GetVParam(1).AsString(), text) && parse(text, value))
        return Variant(value);
    return Variant(c->GetVParam(2).AsDouble());
}

// This wrapper and the two after it have exactly the signature ReadDateValue expects of its
// function pointer.
bool ParseDate(std::string_view t, TDateTime& v) {
    return TryStrToDate(t, v);
}
bool ParseTime(std::string_view t, TDateTime& v) {
    return TryStrToTime(t, v);
}
bool ParseDateTime(std::string_view t, TDateTime& v) {
    return TryStrToDateTime(t, v);
}

// Writes two upper-case digits per byte, high half first, which is the order FromHex reads: byte
// 31 becomes "1F". The loop variable is unsigned so that bytes above 127 can't give a negative
// index.
std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Accepts both cases, although ToHex writes only upper case, so values edited by hand still
// decode. Returns -1 for any other character.
int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

// A damaged value is reported, never written into the stream half decoded.
std::string FromHex(const std::string& hex, const std::string& key) {
    // An odd length fails before the loop starts, so hex[i + 1] stays in range. For "1F" the
    // digits are 1 and 15, giving 1 * 16 + 15 = 31. The byte appended for a bad pair is never
    // seen, since the exception discards the whole string. Zero-length input decodes to zero
    // bytes.
    std::string bytes;
    bool ok = hex.size() % 2 == 0;
    for (size_t i = 0; ok && i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        ok = hi >= 0 && lo >= 0;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    if (!ok) throw EConvertError("Invalid hexadecimal data in key '" + key + "'");
    return bytes;
}

// The whole file as lines: the memory content, or the file as it is on disk.
void FileLines(TCustomIniFile* ini, TStrings& lines) {
    if (auto* mem = dynamic_cast<TMemIniFile*>(ini)) {
        mem->GetStrings(lines);
    } else if (FileExists(ini->FileName())) {
        // When the file doesn't exist, lines stays as the caller passed it; the caller here passes
        // a new, empty list.
        lines.LoadFromFile(ini->FileName());
    }
}

// Members of TMemIniFile that TIniFile has too.
Variant CallFileMethod(TCustomIniFile* ini, const std::string& m, TsxMethodHelper* c) {
    // Arguments are read only inside the matching branch, since the members take different numbers
    // of them and arg(2) exists for just some.
    auto arg = [c](int i) { return c->GetVParam(i).AsString(); };
    if (m == "WRITESTRING")
        ini->WriteString(arg(0), arg(1), arg(2));
    else if (m == "READSTRING")
        return Variant(ini->ReadString(arg(0), arg(1), arg(2)));
    else if (m == "DELETEKEY")
        ini->DeleteKey(arg(0), arg(1));
    else if (m == "ERASESECTION")
        ini->EraseSection(arg(0));
    else if (m == "READSECTION")
        ini->ReadSection(arg(0), RequiredArg<TStrings>(c, 1));
    else if (m == "READSECTIONS")
        ini->ReadSections(RequiredArg<TStrings>(c, 0));
    else if (m == "READSECTIONVALUES")
        ini->ReadSectionValues(arg(0), RequiredArg<TStrings>(c, 1));
    else if (m == "READSECTIONVALUESEX") {
        // Fills the list with the values alone: a line "Width=80" adds "80". The lines are
        // collected in a local list first, so the script's list is cleared only after the section
        // has been read.
        TStrings& list = RequiredArg<TStrings>(c, 1);
        TStringList lines;
        ini->ReadSectionValues(arg(0), lines);
        list.Clear();
        for (int i = 0; i < lines.Count(); ++i)
            list.Add(lines.Values(lines.Names(i)));
    } else if (m == "SAVEINIFILETOSTREAM") {
        // A null stream makes the save a silent no-op, unlike the list arguments above, which
        // raise on null.
        if (TStream* stream = ObjectArg<TStream>(c, 0)) {
            TStringList lines;
            FileLines(ini, lines);
            lines.SaveToStream(*stream);
        }
    } else if (m == "LOADINIFILEFROMSTREAM") {
        if (TStream* stream = ObjectArg<TStream>(c, 0)) {
            TStringList lines;
            lines.LoadFromStream(*stream);
            // The two kinds differ in where the text goes: a memory file takes the lines as its
            // new content, while the other kind has its file on disk replaced at once.
            if (auto* mem = dynamic_cast<TMemIniFile*>(ini))
                mem->SetStrings(lines);
            else
                lines.SaveToFile(ini->FileName());
        }
    }
    // Procedures end here with a placeholder result, and so does a name that matched no branch.
    return Variant(0);
}

// Chooses the C++ type from the script class being constructed. The memory flag says the call came
// through TMemIniFile's own constructor, and it decides only when the class doesn't descend from
// TIniFile. Asking for TCustomIniFile itself through the base constructor raises.
Variant Create(TsxMethodHelper* c, bool memory) {
    TsxClassRef cls = sxConstructedClass(c);
    std::string name = c->GetVParam(0).AsString();
    // The file reads as empty when it is no regular file; a script that
    // names a device or a FIFO is told so instead (and nothing would be
    // written over it).
    framework::RequireRegularFile(name);
    TCustomIniFile* ini;
    if (cls->InheritsFrom(&MemIniFileClass()) || (memory && !cls->InheritsFrom(&IniFileClass())))
        ini = new TMemIniFile(name);
    else if (cls->InheritsFrom(&IniFileClass()))
        ini = new TIniFile(name);
    else
        throw Exception("Cannot create an object of the abstract class " + cls->Name() +
                        "; use TIniFile or TMemIniFile");
    return sxConstructed(c, static_cast<TObject*>(ini));
}

// The single entry point for constructors and methods. Its branches mirror the registrations in
// TsxIniRTTI: a member is looked for under the class it was registered with, and m is compared in
// upper case.
Variant CallMethod(void* instance, TsxClassRef cls, const std::string& m, TsxMethodHelper* c) {
    // Must come before the Ini call, which would raise because there is no object yet to check.
    if (m == "CREATE") return Create(c, cls == &MemIniFileClass());
    TCustomIniFile* ini = Ini(instance);
    auto text = [c](int i) { return c->GetVParam(i).AsString(); };
    if (cls == &CustomIniFileClass()) {
        // Each member of this branch takes the section first, so it is read once here.
        // SectionExists has no second argument, hence the count check. The two TStrings members
        // have a list in second place and don't use key.
        const std::string section = text(0), key = c->ParamsCount() > 1 ? text(1) : std::string();
        if (m == "READINTEGER") return Variant(ini->ReadInteger(section, key, c->GetVParam(2).AsInteger()));
        if (m == "WRITEINTEGER")
            ini->WriteInteger(section, key, c->GetVParam(2).AsInteger());
        else if (m == "READBOOL")
            return Variant(ini->ReadBool(section, key, c->GetVParam(2).AsBoolean()));
        else if (m == "WRITEBOOL")
            ini->WriteBool(section, key, c->GetVParam(2).AsBoolean());
        else if (m == "READFLOAT") {
            // Text that isn't a number counts as missing, so the script gets its default back in
            // both cases.
            std::string t;
            double v;
            if (ReadText(ini, section, key, t) && TryStrToFloat(t, v)) return Variant(v);
            return Variant(c->GetVParam(2).AsDouble());
        } else if (m == "WRITEFLOAT")
            ini->WriteString(section, key, FloatToStr(c->GetVParam(2).AsDouble()));
        else if (m == "READDATE")
            return ReadDateValue(ini, c, ParseDate);
        else if (m == "READTIME")
            return ReadDateValue(ini, c, ParseTime);
        else if (m == "READDATETIME")
            return ReadDateValue(ini, c, ParseDateTime);
        else if (m == "WRITEDATE")
            ini->WriteString(section, key, DateToStr(c->GetVParam(2).AsDouble()));
        else if (m == "WRITETIME")
            ini->WriteString(section, key, TimeToStr(c->GetVParam(2).AsDouble()));
        else if (m == "WRITEDATETIME")
            ini->WriteString(section, key, DateTimeToStr(c->GetVParam(2).AsDouble()));
        else if (m == "READBINARYSTREAM") {
            // The stream argument is checked and the text fully decoded before anything is
            // written, so a failure leaves the stream unchanged. The result is the number of
            // bytes, half the number of digits: 8 digits give 4.
            TStream& stream = RequiredArg<TStream>(c, 2);
            std::string bytes = FromHex(ini->ReadString(section, key, ""), key);
            stream.WriteString(bytes);
            return Variant(static_cast<int32_t>(bytes.size()));
        } else if (m == "WRITEBINARYSTREAM")
            ini->WriteString(section, key, ToHex(RequiredArg<TStream>(c, 2).ReadRemaining()));
        else if (m == "SECTIONEXISTS")
            return Variant(ini->SectionExists(section));
        else if (m == "VALUEEXISTS")
            return Variant(ini->ValueExists(section, key));
        else if (m == "WRITETSTRINGS") {
            // Stores a list as numbered keys plus a count: the lines "a" and "b" become Items0=a,
            // Items1=b and Count=2. READTSTRINGS depends on these key names.
            TStrings& list = RequiredArg<TStrings>(c, 1);
            // Clearing removes every key of the section, not only the items. Without it, saving 2
            // lines over an earlier 5 leaves Items2 to Items4 behind, but the new Count keeps
            // READTSTRINGS from reading them.
            if (c->GetVParam(2).AsBoolean()) ini->EraseSection(section);
            for (int i = 0; i < list.Count(); ++i)
                ini->WriteString(section, "Items" + std::to_string(i), list.Strings(i));
            ini->WriteInteger(section, "Count", list.Count());
        } else if (m == "READTSTRINGS") {
            TStrings& list = RequiredArg<TStrings>(c, 1);
            // With no Count the loop doesn't run and no lines are added. A missing item inside the
            // range adds an empty line, so later items keep their positions.
            int count = ini->ReadInteger(section, "Count", 0);
            // When IsClear is false, the lines read are appended to what the list already holds.
            if (c->GetVParam(2).AsBoolean()) list.Clear();
            for (int i = 0; i < count; ++i)
                list.Add(ini->ReadString(section, "Items" + std::to_string(i), ""));
            // Declared as a function; it has no text of its own to give.
            return Variant(std::string());
        }
        return Variant(0);
    }
    if (cls == &MemIniFileClass()) {
        // CLEAR, GETSTRINGS and SETSTRINGS need the memory type; the other members registered for
        // TMemIniFile fall through to CallFileMethod.
        auto* mem = dynamic_cast<TMemIniFile*>(ini);
        if (mem && m == "CLEAR") {
            mem->Clear();
            return Variant(0);
        }
        if (mem && m == "GETSTRINGS") {
            mem->GetStrings(RequiredArg<TStrings>(c, 0));
            return Variant(0);
        }
        if (mem && m == "SETSTRINGS") {
            mem->SetStrings(RequiredArg<TStrings>(c, 0));
            return Variant(0);
        }
    }
    // Reached for both file classes, whose shared members behave alike apart from the stream pair,
    // which tests the object's type itself.
    return CallFileMethod(ini, m, c);
}

// FileName is the only property registered, and only on the base class, so any other combination
// gives the placeholder 0.
Variant GetProp(void* instance, TsxClassRef cls, const std::string& p) {
    if (cls == &CustomIniFileClass() && p == "FILENAME") return Variant(Ini(instance)->FileName());
    return Variant(0);
}

// A module is created per script, but the classes are registered once for the whole process, even
// when scripts are created on several threads. The base class goes first, ahead of its
// descendants.
void RegisterAll() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const ClassInfo* c : {&CustomIniFileClass(), &MemIniFileClass(), &IniFileClass()})
            framework::RegisterClass(c);
    });
}

// The members TMemIniFile and TIniFile share, in registration order.
const char* const kFileMethods[] = {
    "procedure WriteString(const Section, Ident, Value: String)",
    "function ReadString(const Section, Ident, Default: String): String;",
    "procedure ReadSectionValuesEx(const Section: String; Strings: TStrings)",
    "procedure DeleteKey(const Section, Ident: String)",
    "procedure ReadSection(const Section: String; Strings: TStrings)",
    "procedure ReadSections(Strings: TStrings)",
    "procedure ReadSectionValues(const Section: String; Strings: TStrings)",
    "procedure EraseSection(const Section: String)",
};

} // namespace

// This accessor and the next two return the same addresses the dispatcher compares against, so
// other code can use them as class identities.
TsxClassRef sxTCustomIniFileClass() {
    return &CustomIniFileClass();
}
TsxClassRef sxTIniFileClass() {
    return &IniFileClass();
}
TsxClassRef sxTMemIniFileClass() {
    return &MemIniFileClass();
}

// TCustomIniFile is added first because the two classes after it name it as their ancestor. A
// class is filled in only when AddClass returns one.
TsxIniRTTI::TsxIniRTTI(TsxScript* AScript) : TsxRTTIModule(AScript) {
    RegisterAll();
    TsxScript* s = AScript;
    TsxCallMethodNewEvent call = CallMethod;
    TsxGetValueEvent get = GetProp;
    if (TsxClassVariable* c = s->AddClass(&CustomIniFileClass(), "TObject")) {
        // TIniFile registers no constructor of its own and is built through this one; Create then
        // sees from the constructed class that a TIniFile is wanted.
        c->AddConstructor("constructor Create(const FileName: String)", call);
        // Each declaration needs a branch in CallMethod under the same name in upper case. Without
        // one, the call does nothing and returns 0. The order and types of the parameters must
        // match the GetVParam indexes used there.
        for (const char* syntax : {
                 "function ReadInteger(const Section, Ident: String; Default: LongInt): LongInt",
                 "procedure WriteInteger(const Section, Ident: String; Value: LongInt)",
                 "function ReadBool(const Section, Ident: String; Default: Boolean): Boolean",
                 "procedure WriteBool(const Section, Ident: String; Value: Boolean)",
                 "function ReadDate(const Section, Name: String; Default: TDateTime): TDateTime",
                 "procedure WriteDate(const Section, Name: String; Value: TDateTime)",
                 "function ReadDateTime(const Section, Name: String; Default: TDateTime): TDateTime",
                 "procedure WriteDateTime(const Section, Name: String; Value: TDateTime)",
                 "function ReadFloat(const Section, Name: String; Default: Double): Double",
                 "procedure WriteFloat(const Section, Name: String; Value: Double)",
                 "function ReadTime(const Section, Name: String; Default: TDateTime): TDateTime",
                 "procedure WriteTime(const Section, Name: String; Value: TDateTime);",
                 "function ReadBinaryStream(const Section, Name: String; Value: TStream): Integer",
                 "procedure WriteBinaryStream(const Section, Name: String; Value: TStream)",
                 "function SectionExists(const Section: String): Boolean",
                 "function ValueExists(const Section, Ident: String): Boolean",
                 "procedure WriteTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True)",
                 "function ReadTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True): "
                 "String;",
             })
            c->AddMethod(syntax, call);
        // Registered with a getter and no setter.
        c->AddProperty("FileName", "String", get);
    }
    if (TsxClassVariable* c = s->AddClass(&MemIniFileClass(), "TCustomIniFile")) {
        // Registering the constructor again under this class is what makes CallMethod pass true
        // for memory to Create.
        c->AddConstructor("constructor Create(const FileName: String)", call);
        for (const char* syntax : kFileMethods)
            c->AddMethod(syntax, call);
        c->AddMethod("procedure Clear", call);
        c->AddMethod("procedure GetStrings(List: TStrings)", call);
        c->AddMethod("procedure SetStrings(List: TStrings)", call);
        c->AddMethod("procedure SaveIniFileToStream(oStream: TStream)", call);
        c->AddMethod("procedure LoadIniFileFromStream(oStream: TStream)", call);
    }
    // The stream methods are listed separately for each file class because kFileMethods doesn't
    // contain them; both registrations lead to the same code in CallFileMethod.
    if (TsxClassVariable* c = s->AddClass(&IniFileClass(), "TCustomIniFile")) {
        for (const char* syntax : kFileMethods)
            c->AddMethod(syntax, call);
        c->AddMethod("procedure SaveIniFileToStream(oStream: TStream)", call);
        c->AddMethod("procedure LoadIniFileFromStream(oStream: TStream)", call);
    }
}

namespace script_detail {
// Returns the module through its base type, with ownership passing to the caller.
std::unique_ptr<TsxRTTIModule> CreateIniModule(TsxScript* script) {
    return std::make_unique<TsxIniRTTI>(script);
}
} // namespace script_detail
