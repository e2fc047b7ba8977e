// Language registry, type compatibility, token values and method headings.
#include "script/sx_itools.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "framework/Text.h"
#include "script/detail/sx_grammars.h"
#include "script/sx_iconst.h"

namespace {

// Keeps the list of script languages and supplies the type and value conversions used around them.
// Lookups by name first make sure the built-in grammars are registered, then search one shared
// list ignoring case. The compatibility checks build on each other: assignment asks for type
// compatibility, which asks for class ancestry when both sides are classes. Host method headings
// are turned into routine objects, with literal defaults going through the same token conversion
// that is offered to callers. The remaining functions carry values between variants and format
// arguments and read text positions.
struct Language {
    std::string Name;
    std::string Grammar;
};

// The list is a local static, so it is constructed on the first call and can be filled even from
// another file's static initializer.
std::vector<Language>& Languages() {
    static std::vector<Language> list;
    return list;
}

// The built-in grammars are registered on first use of the registry.
void EnsureBuiltIn() {
    static std::once_flag once;
    std::call_once(once, [] {
        sxRegisterLanguage("PascalScript", script_detail::PascalScriptGrammar());
        sxRegisterLanguage("C++Script", script_detail::CppScriptGrammar());
        sxRegisterLanguage("BasicScript", script_detail::BasicScriptGrammar());
        sxRegisterLanguage("JScript", script_detail::JScriptGrammar());
    });
}

} // namespace

// An existing name keeps its place in the list and gets the new grammar. EnsureBuiltIn must not be
// called from here: it calls this function inside call_once, and re-entering the same flag would
// deadlock.
void sxRegisterLanguage(const std::string& Name, const std::string& Grammar) {
    for (auto& l : Languages())
        if (SameText(l.Name, Name)) {
            l.Grammar = Grammar;
            return;
        }
    Languages().push_back({Name, Grammar});
}

std::string sxGetLanguage(const std::string& Name) {
    EnsureBuiltIn();
    for (const auto& l : Languages())
        if (SameText(l.Name, Name)) return l.Grammar;
    throw Exception(sxFormatMessage(SLangNotFound, Name));
}

std::vector<std::string> sxLanguageNames() {
    EnsureBuiltIn();
    std::vector<std::string> names;
    for (const auto& l : Languages())
        names.push_back(l.Name);
    return names;
}

// Replaces the first "%s" only, and text without one comes back unchanged. Arg is not scanned
// again, so a "%s" inside it stays as it is.
std::string sxFormatMessage(const std::string& Fmt, const std::string& Arg) {
    size_t p = Fmt.find("%s");
    if (p == std::string::npos) return Fmt;
    return Fmt.substr(0, p) + Arg + Fmt.substr(p + 2);
}

TsxVarType StrToVarType(const std::string& TypeName, const TsxScript* Script) {
    const TsxCustomVariable* v = Script ? Script->Find(TypeName) : nullptr;
    return v ? v->Typ : fvtClass;
}

// True when Source is Target itself or descends from it, so the order of the arguments matters.
// Classes are compared by the object found in Script, which must not be null. An unknown class on
// either side gives false, and the bound of 64 steps ends the walk if the ancestry forms a loop.
bool ClassesCompatible(const std::string& Target, const std::string& Source, const TsxScript* Script) {
    TsxClassVariable* t = Script->FindClass(Target);
    TsxClassVariable* s = Script->FindClass(Source);
    if (!t || !s) return false;
    // Walk the script-side ancestry of the source.
    for (int guard = 0; s && guard < 64; ++guard) {
        if (s == t) return true;
        if (s->Ancestor.empty()) break;
        s = Script->FindClass(s->Ancestor);
    }
    return false;
}

// The relation is not symmetric: a variant target takes everything, while an fvtBool target takes
// only fvtBool and fvtVariant. Script is used only when both sides are classes.
bool TypesCompatible(const TsxTypeRec& Target, const TsxTypeRec& Source, const TsxScript* Script) {
    TsxVarType s = Source.Typ;
    switch (Target.Typ) {
    case fvtInt:
    case fvtInt64:
        return s == fvtInt || s == fvtFloat || s == fvtVariant || s == fvtEnum || s == fvtInt64;
    case fvtBool:
        return s == fvtBool || s == fvtVariant;
    case fvtFloat:
        return s == fvtInt || s == fvtFloat || s == fvtVariant;
    case fvtChar:
    case fvtString:
        return s == fvtChar || s == fvtString || s == fvtVariant;
    case fvtClass:
        return s == fvtVariant ||
               (s == fvtClass && ClassesCompatible(Target.TypeName, Source.TypeName, Script));
    case fvtArray:
        return s == fvtArray || s == fvtVariant;
    case fvtVariant:
        return true;
    // Integers convert to any enumeration, but one enumeration goes into another only when their
    // type names match.
    case fvtEnum:
        return s == fvtInt || s == fvtVariant || s == fvtInt64 ||
               (s == fvtEnum && SameText(Target.TypeName, Source.TypeName));
    case fvtConstructor:
        return false;
    }
    return false;
}

bool AssignCompatible(const TsxCustomVariable* Target, const TsxCustomVariable* Source,
                      const TsxScript* Script) {
    if (!TypesCompatible({Target->Typ, Target->TypeName}, {Source->Typ, Source->TypeName}, Script))
        return false;
    // TypesCompatible lets a real stand where an integer is expected; assigning one to an fvtInt
    // variable is still refused.
    return !(Target->Typ == fvtInt && Source->Typ == fvtFloat);
}

// Tries the forms in turn: empty gives Null, a leading quote gives a string, then integer, then
// real. The outer quotes are cut off and the text between them is kept unchanged; a lone quote
// gives an empty string.
Variant ParserStringToVariant(const std::string& Token) {
    if (Token.empty()) return Null();
    if (Token[0] == '\'')
        return Variant(Token.size() >= 2 ? Token.substr(1, Token.size() - 2) : std::string());
    // An integer: decimal, or hexadecimal after "$".
    const char* s = Token.c_str();
    bool hex = Token[0] == '$';
    const char* digits = hex ? s + 1 : s;
    // A "$" with nothing after it is no integer. A sign is not a digit either, so "-5" skips this
    // branch and becomes the real -5.0.
    bool allDigits = *digits != 0;
    for (const char* p = digits; *p; ++p)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(*p))
                  : std::isdigit(static_cast<unsigned char>(*p))))
            allDigits = false;
    if (allDigits) {
        errno = 0;
        unsigned long long v = std::strtoull(digits, nullptr, hex ? 16 : 10);
        // strtoull reports overflow through errno, which is why it is cleared first. A decimal
        // number too large for 64 bits then falls through to the real conversion, while a
        // hexadecimal one fails there because of its "$".
        if (errno == 0) {
            // A hexadecimal literal keeps its value: $FFFFFFFF is 4294967295, not
            // -1. Only sixteen digits wrap, as a 64-bit pattern.
            if (v <= 2147483647ULL) return Variant(static_cast<int32_t>(v));
            // $80000000 becomes the 64-bit value 2147483648, and $FFFFFFFFFFFFFFFF wraps to -1.
            // The decimal 9223372036854775808 passes neither this test nor the next and ends up as
            // a real.
            if (hex && Token.size() - 1 <= 16) return Variant(static_cast<long long>(v));
            if (v <= 9223372036854775807ULL) return Variant(static_cast<long long>(v));
        }
    }
    // A real number, "." as decimal separator whatever the locale.
    char* end = nullptr;
    double d = std::strtod(s, &end);
    bool ok = end && *end == 0 && end != s;
    // strtod also accepts forms such as "inf", "nan", hexadecimal reals and leading blanks; this
    // pass over the characters rejects them.
    for (const char* p = s; ok && *p; ++p)
        if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == 'e' || *p == 'E' ||
              *p == '+' || *p == '-'))
            ok = false;
    if (!ok) throw EConvertError("'" + Token + "' is not a valid floating point value");
    return Variant(d);
}

// Reads the heading from left to right with one parser, except for the result type, which is taken
// from the end of the text beforehand. Script may be null; named types then resolve to fvtClass
// and named defaults to Null.
std::unique_ptr<TsxCustomVariable> ParseMethodSyntax(const std::string& Syntax, const TsxScript* Script) {
    TsxParser p;
    if (Script && Script->ExtendedCharset())
        for (int c = 128; c < 256; ++c)
            p.IdentifierCharset().set(static_cast<size_t>(c));
    p.SetText(Syntax);
    std::string first = p.GetIdent();
    bool isMacro = false;
    // The marker is a prefix joined to the keyword: "macrofunction" sets the flag and leaves
    // "function" to be tested below.
    if (first.size() >= 5 && SameText(first.substr(0, 5), "macro")) {
        isMacro = true;
        first = first.substr(5);
    }
    bool isFunc = SameText(first, "function");
    std::string name = p.GetIdent();
    std::string resultType;
    if (isFunc) {
        // Parameters have colons of their own, so the last one is used: in "function Get(Name:
        // String): Variant" it yields Variant. A function without any colon returns Variant.
        size_t colon = Syntax.rfind(':');
        if (colon != std::string::npos) {
            TsxParser q;
            q.SetText(Syntax.substr(colon + 1));
            resultType = q.GetIdent();
        }
        if (resultType.empty()) resultType = "Variant";
    }
    // A routine that is not a function has an empty type name and the type code fvtInt.
    auto routine = std::make_unique<TsxCustomVariable>(
        name, resultType.empty() ? fvtInt : StrToVarType(resultType, Script), resultType);
    if (!isFunc) routine->Typ = fvtInt;
    routine->IsMacro = isMacro;

    p.SkipSpaces();
    if (p.GetChar() == "(") {
        // Each pass reads one group of names sharing a type, such as "var A, B: Integer". The
        // flags are declared inside the loop, so "var" covers both A and B but not the group after
        // the next ";".
        for (;;) {
            std::vector<std::string> names;
            bool byRef = false;
            std::string typeName;
            Variant def;
            bool hasDefault = false;
            std::string ch;
            for (;;) {
                std::string w = p.GetIdent();
                if (SameText(w, "var")) {
                    byRef = true;
                    continue;
                }
                if (SameText(w, "const")) continue;
                if (!w.empty()) names.push_back(w);
                p.SkipSpaces();
                ch = p.GetChar();
                // A comma continues the group. Stopping on an empty word as well lets "()" end
                // with no parameters.
                if (ch != "," || w.empty()) break;
            }
            if (ch == ":") {
                typeName = p.GetIdent();
                p.SkipSpaces();
                int save = p.Position();
                ch = p.GetChar();
                if (ch == "=") {
                    // The default is tried as a number, then a quoted string, then a minus sign
                    // with a number, and finally as an identifier.
                    std::string tok = p.GetNumber();
                    if (tok.empty()) tok = p.GetString();
                    if (!tok.empty()) {
                        def = ParserStringToVariant(tok);
                    } else {
                        p.SkipSpaces();
                        int s2 = p.Position();
                        if (p.GetChar() == "-") {
                            tok = p.GetNumber();
                            // The sign is joined to the number before conversion, so a default of
                            // -1 is stored as the real -1.0.
                            def = ParserStringToVariant("-" + tok);
                            if (tok.empty()) throw EConvertError("'-' is not a valid floating point value");
                        } else {
                            p.SetPosition(s2);
                            std::string id = p.GetIdent();
                            const TsxCustomVariable* v = Script ? Script->Find(id) : nullptr;
                            // A named default is read once, while the heading is parsed; later
                            // changes to that variable do not reach the parameter. An unknown name
                            // gives Null.
                            def = v ? const_cast<TsxCustomVariable*>(v)->GetValue() : Null();
                        }
                    }
                    hasDefault = true;
                    p.SkipSpaces();
                    ch = p.GetChar();
                } else if (ch.empty()) {
                    p.SetPosition(save);
                }
                TsxVarType t = StrToVarType(typeName, Script);
                for (size_t i = 0; i < names.size(); ++i) {
                    // Only the last name of a group receives the default: in "A, B: Integer = 1",
                    // B is optional and A is not.
                    bool last = i + 1 == names.size();
                    auto prm =
                        std::make_unique<TsxParamItem>(names[i], t, typeName, last && hasDefault, byRef);
                    if (last && hasDefault) prm->DefValue = def;
                    routine->Add(std::move(prm));
                }
            }
            // A closing bracket or the end of the text finishes the list; any other character,
            // normally ";", leads to the next group.
            if (ch == ")" || ch.empty()) break;
        }
    }
    return routine;
}

// Integers are narrowed to 32 bits, 64-bit ones keep their width, and currency becomes a double.
// Text is copied into a string of its own.
Variant VarRecToVariant(const TVarRec& Value) {
    switch (Value.VType()) {
    case TVarRec::vtInteger:
        return Variant(static_cast<int32_t>(Value.AsInt()));
    case TVarRec::vtInt64:
        return Variant(static_cast<long long>(Value.AsInt()));
    case TVarRec::vtBoolean:
        return Variant(Value.AsInt() != 0);
    case TVarRec::vtExtended:
        return Variant(Value.AsDouble());
    case TVarRec::vtCurrency:
        return Variant(Value.AsCurrency().ToDouble());
    case TVarRec::vtString:
        return Variant(std::string(Value.AsText()));
    case TVarRec::vtVariant:
        return Value.AsVariant();
    default:
        return Null(); // pointers and the like have no script value
    }
}

// Both outputs are emptied first, so a value that is not an array yields no arguments. Each
// element of the first dimension adds exactly one argument, which keeps positions in line with the
// format text.
void VariantToVarRec(const Variant& Values, std::vector<TVarRec>& Args, std::vector<std::string>& Storage) {
    Args.clear();
    Storage.clear();
    if (!Values.IsArray()) return;
    int lo = VarArrayLowBound(Values, 1), hi = VarArrayHighBound(Values, 1);
    // Texts are kept first so that the views into them stay valid.
    Storage.reserve(static_cast<size_t>(hi - lo + 1));
    for (int i = lo; i <= hi; ++i) {
        Variant v = VarArrayGet(Values, {i});
        switch (VarType(v)) {
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
            Args.emplace_back(static_cast<int>(v.AsInteger()));
            break;
        // An unsigned 32-bit value can exceed the range of int, so it travels as a 64-bit integer.
        case varLongWord:
            Args.emplace_back(static_cast<long long>(v.AsInt64()));
            break;
        case varSingle:
        case varDouble:
        case varCurrency:
        case varDate:
            Args.emplace_back(v.AsDouble());
            break;
        case varInt64:
            Args.emplace_back(static_cast<long long>(v.AsInt64()));
            break;
        case varBoolean:
            Args.emplace_back(v.AsBoolean());
            break;
        case varOleStr:
        case varUString:
        case varString:
            // At most one text is added per element and room for all was reserved, so this never
            // reallocates. A reallocation would move the strings and leave earlier views dangling.
            Storage.push_back(v.AsString());
            Args.emplace_back(std::string_view(Storage.back()));
            break;
        default:
            // Null, nested arrays and other kinds without a case above are passed as the integer 0
            // rather than skipped, so later arguments keep their index.
            Args.emplace_back(0);
            break;
        }
    }
}

// The arguments go first because they hold views into Storage.
void ClearVarRec(std::vector<TVarRec>& Args, std::vector<std::string>& Storage) {
    Args.clear();
    Storage.clear();
}

// The line comes before the column: "12:5" gives Y = 12 and X = 5, and "12" alone gives X = 0. An
// empty text returns a default TsxPoint, and a part that does not start with a number reads as 0.
TsxPoint sxPosToPoint(const std::string& Pos) {
    TsxPoint pt;
    if (Pos.empty()) return pt;
    size_t c = Pos.find(':');
    pt.Y = std::atoi(Pos.substr(0, c).c_str());
    pt.X = c == std::string::npos ? 0 : std::atoi(Pos.substr(c + 1).c_str());
    return pt;
}
