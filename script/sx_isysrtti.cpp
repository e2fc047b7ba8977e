// The system library: registrations and the built-in functions.
#include "script/sx_isysrtti.h"

#include <cmath>
#include <iostream>
#include <random>

#include "framework/DateTime.h"
#include "framework/FormatSettings.h"
#include "framework/MathErrors.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "framework/Work.h"
#include "script/detail/sx_sizes.h"
#include "script/detail/sx_text.h"
#include "script/sx_idisp.h"
#include "script/sx_iexpression.h"
#include "script/sx_itools.h"
#include "script/sx_timelimit.h"

namespace {

// Gives a script its built-in library: type names, constants, two variables and a table of
// functions. The TsxSysFunctions constructor registers them on the script, wrapping each table row
// in an event that hands the call's TsxMethodHelper to the row's lambda. A lambda reads its
// arguments by position through Arg, Num, Str or Int, writes var parameters back with SetVParam,
// and returns a Variant, which is Null for a procedure that finishes. Failures leave as
// exceptions. The message handler and the random generator are function-local statics, so scripts
// in one process share them.
TsxShowMessageHandler& ShowMessageHandler() {
    static TsxShowMessageHandler h = [](const std::string& text) { std::cerr << text << std::endl; };
    return h;
}

// One generator for the whole process, built on first use. The seed is fixed, so Random gives the
// same sequence in each run until a script calls Randomize, which reseeds this same object for the
// other scripts too.
std::mt19937_64& Rng() {
    static std::mt19937_64 rng(5489u);
    return rng;
}

using Fn = Variant (*)(TsxMethodHelper* c);

// The index counts from 0 in the order of the declaration in the Syntax text, and SetVParam uses
// the same numbering: for DecodeDate, 0 is the date and 1 to 3 are the year, month and day.
Variant Arg(TsxMethodHelper* c, int i) {
    return c->GetVParam(i);
}
// Numbers for the math functions: multiplied by 1.0 first, so texts are read as numbers.
double Num(TsxMethodHelper* c, int i) {
    return VarMul(Arg(c, i), Variant(1.0)).AsDouble();
}
std::string Str(TsxMethodHelper* c, int i) {
    return Arg(c, i).AsString();
}
long Int(TsxMethodHelper* c, int i) {
    return Arg(c, i).AsInteger();
}

// Does not return, so callers use it as a guard and the code after the test may rely on the value
// being in range.
void InvalidOp() {
    throw EInvalidOp("Invalid floating point operation");
}

// A whole number as an Integer when it fits, else as an Int64, so that large
// amounts are not cut to their low 32 bits; beyond Int64 (or NaN) it is an error.
Variant WholeNumber(double x) {
    // The test is negated so that NaN, for which both comparisons are false, fails as well. The
    // upper bound is exclusive because 2^63 is a double but does not fit an Int64, while -2^63
    // does. Round and Trunc pass a value that is already whole; in the default rounding mode Round
    // sends halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) InvalidOp();
    // Both ends are included: 2147483647 stays an Integer, 2147483648 becomes an Int64. The range
    // test has to come before the cast, as casting a double outside the target's range is
    // undefined.
    if (x >= -2147483648.0 && x <= 2147483647.0) return Variant(static_cast<int32_t>(x));
    return Variant(static_cast<long long>(x));
}

// Fills the placeholders of a mask with the bytes of value in turn: "00-00" with "1234" gives
// "12-34". A value too short is padded with blanks ("123" gives "12-3 "), and what is left of a
// longer one is dropped. The kind of placeholder is not compared with the character put there.
std::string FormatMask(const std::string& mask, const std::string& value) {
    std::string m = mask;
    // The mask proper ends at the first semicolon; the fields after it have no effect on the
    // result.
    size_t semi = m.find(';');
    if (semi != std::string::npos) m = m.substr(0, semi);
    std::string out;
    size_t vi = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        char c = m[i];
        // A backslash makes the next mask character a literal, even one that would be a
        // placeholder. As the last character of the mask it has nothing to escape and is copied
        // itself further down.
        if (c == '\\' && i + 1 < m.size()) {
            out += m[++i];
            continue;
        }
        // These marks put out nothing and use up no character of value.
        if (c == '>' || c == '<' || c == '!') continue;
        if (std::string("09#LlAaCc").find(c) != std::string::npos) {
            if (vi < value.size())
                out += value[vi++];
            else
                out += ' ';
        } else {
            // A literal does not advance vi, so value has to come without the literals: "12-34" in
            // the mask "00-00" gives "12--3".
            out += c;
        }
    }
    return out;
}

// One built-in function. Syntax is the declaration given to AddMethod, and the positions Call
// reads and writes must follow its parameter order. Call is a plain function pointer, so the
// lambdas in the table cannot capture anything.
struct FunctionDef {
    const char* Syntax;
    const char* Category;
    Fn Call;
};

// The constructor walks this table, so a new function needs just a row here. A parameter that a
// lambda sets with SetVParam is declared var in its Syntax.
const FunctionDef kFunctions[] = {
    // Conversions
    {"function IntToStr(i: Integer): String", "ctConv",
     [](TsxMethodHelper* c) { return Variant(IntToStr(Arg(c, 0).AsInt64())); }},
    {"function FloatToStr(e: Extended): String", "ctConv",
     [](TsxMethodHelper* c) { return Variant(FloatToStr(Arg(c, 0).AsDouble())); }},
    {"function DateToStr(e: Extended): String", "ctConv",
     [](TsxMethodHelper* c) { return Variant(DateToStr(Arg(c, 0).AsDouble())); }},
    {"function TimeToStr(e: Extended): String", "ctConv",
     [](TsxMethodHelper* c) { return Variant(TimeToStr(Arg(c, 0).AsDouble())); }},
    {"function DateTimeToStr(e: Extended): String", "ctConv",
     [](TsxMethodHelper* c) { return Variant(DateTimeToStr(Arg(c, 0).AsDouble())); }},
    {"function BoolToStr(B: Boolean): string;", "ctConv",
     [](TsxMethodHelper* c) { return Variant(std::string(Arg(c, 0).AsBoolean() ? "-1" : "0")); }},
    {"function StrToInt(s: String): Integer", "ctConv",
     [](TsxMethodHelper* c) { return Variant(StrToInt(Str(c, 0), THexPrefixes::DollarOnly)); }},
    {"function StrToInt64(s: String): Int64", "ctConv",
     [](TsxMethodHelper* c) {
         return Variant(static_cast<long long>(StrToInt64(Str(c, 0), THexPrefixes::DollarOnly)));
     }},
    {"function StrToFloat(s: String): Extended", "ctConv",
     [](TsxMethodHelper* c) { return Variant(StrToFloat(Str(c, 0))); }},
    {"function StrToDate(s: String): Extended", "ctConv",
     [](TsxMethodHelper* c) { return Variant::FromDate(StrToDate(Str(c, 0))); }},
    {"function StrToTime(s: String): Extended", "ctConv",
     [](TsxMethodHelper* c) { return Variant::FromDate(StrToTime(Str(c, 0))); }},
    {"function StrToDateTime(s: String): Extended", "ctConv",
     [](TsxMethodHelper* c) { return Variant::FromDate(StrToDateTime(Str(c, 0))); }},
    {"function StrToBool(const S: string): Boolean;", "ctConv",
     [](TsxMethodHelper* c) { return Variant(Arg(c, 0).AsBoolean()); }},
    // Formatting
    {"function Format(Fmt: String; Args: array): String", "ctFormat",
     [](TsxMethodHelper* c) { return Variant(FormatV(Str(c, 0), Arg(c, 1))); }},
    {"function FormatFloat(Fmt: String; Value: Extended): String", "ctFormat",
     [](TsxMethodHelper* c) { return Variant(FormatFloat(Str(c, 0), Num(c, 1))); }},
    {"function FormatDateTime(Fmt: String; DateTime: TDateTime): String", "ctFormat",
     [](TsxMethodHelper* c) { return Variant(FormatDateTime(Str(c, 0), Arg(c, 1).AsDouble())); }},
    {"function FormatMaskText(EditMask: string; Value: string): string", "ctFormat",
     [](TsxMethodHelper* c) { return Variant(FormatMask(Str(c, 0), Str(c, 1))); }},
    // Dates
    {"function EncodeDate(Year, Month, Day: Word): TDateTime", "ctDate",
     [](TsxMethodHelper* c) { return Variant::FromDate(EncodeDate(Int(c, 0), Int(c, 1), Int(c, 2))); }},
    {"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", "ctDate",
     [](TsxMethodHelper* c) {
         int y, m, d;
         DecodeDate(Arg(c, 0).AsDouble(), y, m, d);
         // The parts go back as Words, the type the declaration gives these parameters; position 0
         // is the date itself and stays untouched.
         c->SetVParam(1, Variant(static_cast<unsigned short>(y)));
         c->SetVParam(2, Variant(static_cast<unsigned short>(m)));
         c->SetVParam(3, Variant(static_cast<unsigned short>(d)));
         return Null();
     }},
    {"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime", "ctDate",
     [](TsxMethodHelper* c) {
         return Variant::FromDate(EncodeTime(Int(c, 0), Int(c, 1), Int(c, 2), Int(c, 3)));
     }},
    {"procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)", "ctDate",
     [](TsxMethodHelper* c) {
         int h, n, s, ms;
         DecodeTime(Arg(c, 0).AsDouble(), h, n, s, ms);
         c->SetVParam(1, Variant(static_cast<unsigned short>(h)));
         c->SetVParam(2, Variant(static_cast<unsigned short>(n)));
         c->SetVParam(3, Variant(static_cast<unsigned short>(s)));
         c->SetVParam(4, Variant(static_cast<unsigned short>(ms)));
         return Null();
     }},
    {"function Date: TDateTime", "ctDate", [](TsxMethodHelper*) { return Variant::FromDate(Date()); }},
    {"function Time: TDateTime", "ctDate", [](TsxMethodHelper*) { return Variant::FromDate(Time()); }},
    {"function Now: TDateTime", "ctDate", [](TsxMethodHelper*) { return Variant::FromDate(Now()); }},
    {"function DayOfWeek(aDate: TDateTime): Integer", "ctDate",
     [](TsxMethodHelper* c) { return Variant(DayOfWeek(Arg(c, 0).AsDouble())); }},
    {"function IsLeapYear(Year: Word): Boolean", "ctDate",
     [](TsxMethodHelper* c) { return Variant(IsLeapYear(Int(c, 0))); }},
    {"function DaysInMonth(nYear, nMonth: Integer): Integer", "ctDate",
     [](TsxMethodHelper* c) {
         long m = Int(c, 1);
         // A month outside 1 to 12 answers 0 here and does not reach DaysInMonth.
         if (m < 1 || m > 12) return Variant(0);
         return Variant(DaysInMonth(Int(c, 0), m));
     }},
    // Strings
    {"function Length(s: Variant): Integer", "ctString",
     [](TsxMethodHelper* c) {
         Variant v = Arg(c, 0);
         // For an array, the number of items in its first dimension: bounds 1 to 5 give 5 - 1 + 1
         // = 5. Further dimensions are not counted.
         if (v.IsArray()) return Variant(VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1);
         return Variant(static_cast<int>(script_detail::CharCount(v.AsString())));
     }},
    {"function Copy(s: String; from, count: Integer): String", "ctString",
     [](TsxMethodHelper* c) { return Variant(script_detail::CopyChars(Str(c, 0), Int(c, 1), Int(c, 2))); }},
    {"function Pos(substr, s: String): Integer", "ctString",
     [](TsxMethodHelper* c) {
         std::string sub = Str(c, 0), s = Str(c, 1);
         // find would report an empty text at offset 0, which would come out as position 1; a
         // script gets 0, the same answer as for a text not found.
         if (sub.empty()) return Variant(0);
         size_t p = s.find(sub);
         if (p == std::string::npos) return Variant(0);
         // find gives a byte offset, while scripts count characters from 1. Counting the
         // characters in front of the match converts it: "cd" in "abcd" is at offset 2, so the
         // result is 2 + 1 = 3.
         return Variant(static_cast<int>(script_detail::CharCount(s.substr(0, p))) + 1);
     }},
    {"procedure Delete(var s: String; from, count: Integer)", "ctString",
     [](TsxMethodHelper* c) {
         std::string s = Str(c, 0);
         long from = Int(c, 1), count = Int(c, 2), len = static_cast<long>(script_detail::CharCount(s));
         // With a start outside the text or nothing to remove, the variable is not written at all.
         if (from < 1 || from > len || count <= 0) return Null();
         // Joins what stands before the cut and what follows it: "abcdef" from 2, count 3 takes 1
         // character from position 1 and the rest from position 5, giving "aef". Passing len as
         // the count is enough for whatever remains.
         c->SetVParam(0, Variant(script_detail::CopyChars(s, 1, from - 1) +
                                 script_detail::CopyChars(s, from + count, len)));
         return Null();
     }},
    {"procedure DeleteStr(var s: String; from, count: Integer)", "ctString",
     [](TsxMethodHelper* c) {
         // The same steps as Delete under a second name; a change to one belongs in the other too.
         std::string s = Str(c, 0);
         long from = Int(c, 1), count = Int(c, 2), len = static_cast<long>(script_detail::CharCount(s));
         if (from < 1 || from > len || count <= 0) return Null();
         c->SetVParam(0, Variant(script_detail::CopyChars(s, 1, from - 1) +
                                 script_detail::CopyChars(s, from + count, len)));
         return Null();
     }},
    {"procedure Insert(s: String; var s2: String; pos: Integer)", "ctString",
     [](TsxMethodHelper* c) {
         std::string s = Str(c, 0), s2 = Str(c, 1);
         // Checked on the byte sizes before the joined text is built, so a text over the limit is
         // refused before memory is taken for it.
         script_detail::CheckTextSize(s.size() + s2.size());
         long pos = Int(c, 2), len = static_cast<long>(script_detail::CharCount(s2));
         if (s.empty()) return Null();
         // A position outside the text is moved to the nearest end: for "abc", 0 becomes 1 and
         // puts s in front, 10 becomes 4 and appends it. Position 2 with "X" gives "aXbc".
         if (pos < 1) pos = 1;
         if (pos > len + 1) pos = len + 1;
         c->SetVParam(1, Variant(script_detail::CopyChars(s2, 1, pos - 1) + s +
                                 script_detail::CopyChars(s2, pos, len)));
         return Null();
     }},
    {"function Uppercase(s: String): String", "ctString",
     [](TsxMethodHelper* c) { return Variant(AnsiUpperCase(Str(c, 0))); }},
    {"function Lowercase(s: String): String", "ctString",
     [](TsxMethodHelper* c) { return Variant(AnsiLowerCase(Str(c, 0))); }},
    {"function Trim(s: String): String", "ctString",
     [](TsxMethodHelper* c) { return Variant(Trim(Str(c, 0))); }},
    {"function NameCase(s: String): String", "ctString",
     [](TsxMethodHelper* c) { return Variant(NameCase(Str(c, 0))); }},
    {"function CompareText(s, s1: String): Integer", "ctString",
     [](TsxMethodHelper* c) { return Variant(AnsiCompareText(Str(c, 0), Str(c, 1))); }},
    {"function Chr(i: Integer): Char", "ctString",
     [](TsxMethodHelper* c) {
         // Keeps the low 16 bits of the code: 65601 is 65536 + 65 and so gives the character of
         // code 65, and -1 becomes 65535.
         return Variant(script_detail::FromCode(static_cast<unsigned>(Int(c, 0)) & 0xFFFF));
     }},
    {"function Ord(ch: Char): Integer", "ctString",
     [](TsxMethodHelper* c) { return Variant(static_cast<int>(script_detail::FirstCode(Str(c, 0)))); }},
    {"procedure SetLength(var S: Variant; L: Integer)", "ctString",
     [](TsxMethodHelper* c) {
         Variant v = Arg(c, 0);
         long l = Int(c, 1);
         // A text is cut or extended in characters; any other value is taken as an array and its
         // last dimension is resized. Either way the result goes back through parameter 0.
         if (VarIsStr(v)) {
             std::string s = v.AsString();
             long len = static_cast<long>(script_detail::CharCount(s));
             if (l <= len) {
                 s = script_detail::CopyChars(s, 1, l);
             } else {
                 // Each added character is a zero byte, so the byte size grows by exactly l - len;
                 // going from 3 characters to 10 adds 7. The check must precede the append to stop
                 // an oversized request before it allocates.
                 script_detail::CheckTextSize(s.size() + static_cast<size_t>(l - len));
                 s.append(static_cast<size_t>(l - len), '\0');
             }
             c->SetVParam(0, Variant(s));
         } else {
             // The guard keeps a negative length from turning into a huge number in the cast to
             // size_t.
             if (l > 0) script_detail::CheckArrayItems(static_cast<size_t>(l));
             // VarArrayRedim takes a high bound, not a count: length 5 gives 4 when the dimension
             // starts at 0 and 5 when it starts at 1.
             VarArrayRedim(v, static_cast<int>(l) - 1 + VarArrayLowBound(v, VarArrayDimCount(v)));
             c->SetVParam(0, v);
         }
         return Null();
     }},
    // Mathematics
    {"function Round(e: Extended): Integer", "ctMath",
     [](TsxMethodHelper* c) { return WholeNumber(std::nearbyint(Num(c, 0))); }},
    {"function Trunc(e: Extended): Integer", "ctMath",
     [](TsxMethodHelper* c) { return WholeNumber(std::trunc(Num(c, 0))); }},
    {"function Int(e: Extended): Integer", "ctMath",
     [](TsxMethodHelper* c) { return Variant(std::trunc(Num(c, 0))); }},
    {"function Frac(X: Extended): Extended", "ctMath",
     [](TsxMethodHelper* c) {
         double x = Num(c, 0);
         // The sign stays with the fraction: -2.75 gives -2.75 - (-2) = -0.75.
         return Variant(x - std::trunc(x));
     }},
    {"function Sqrt(e: Extended): Extended", "ctMath",
     [](TsxMethodHelper* c) {
         double x = Num(c, 0);
         // Raises a script error where std::sqrt would quietly return NaN.
         if (x < 0) InvalidOp();
         return Variant(std::sqrt(x));
     }},
    {"function Abs(e: Extended): Extended", "ctMath",
     [](TsxMethodHelper* c) { return Variant(std::fabs(Num(c, 0))); }},
    {"function Sin(e: Extended): Extended", "ctMath",
     [](TsxMethodHelper* c) { return Variant(std::sin(Num(c, 0))); }},
    {"function Cos(e: Extended): Extended", "ctMath",
     [](TsxMethodHelper* c) { return Variant(std::cos(Num(c, 0))); }},
    {"function ArcTan(X: Extended): Extended", "ctMath",
     [](TsxMethodHelper* c) { return Variant(std::atan(Num(c, 0))); }},
    {"function Tan(X: Extended): Extended", "ctMath",
     [](TsxMethodHelper* c) {
         double x = Num(c, 0);
         return Variant(std::sin(x) / std::cos(x));
     }},
    {"function Exp(X: Extended): Extended", "ctMath",
     [](TsxMethodHelper* c) { return Variant(std::exp(Num(c, 0))); }},
    {"function Ln(X: Extended): Extended", "ctMath",
     [](TsxMethodHelper* c) {
         double x = Num(c, 0);
         // Zero is refused along with negative numbers, since std::log(0) would give minus
         // infinity.
         if (x <= 0) InvalidOp();
         return Variant(std::log(x));
     }},
    {"function Pi: Extended", "ctMath", [](TsxMethodHelper*) { return Variant(3.1415926535897932385); }},
    // Other
    {"procedure Inc(var i: Integer; incr: Integer = 1)", "ctOther",
     [](TsxMethodHelper* c) {
         // The sum is stored as VarAdd returns it, with no conversion to Integer here.
         c->SetVParam(0, VarAdd(Arg(c, 0), Arg(c, 1)));
         return Null();
     }},
    {"procedure Dec(var i: Integer; decr: Integer = 1)", "ctOther",
     [](TsxMethodHelper* c) {
         c->SetVParam(0, VarSub(Arg(c, 0), Arg(c, 1)));
         return Null();
     }},
    {"procedure RaiseException(Param: String)", "ctOther",
     [](TsxMethodHelper* c) -> Variant { throw Exception(Str(c, 0)); }},
    {"procedure ShowMessage(Msg: Variant)", "ctOther",
     [](TsxMethodHelper* c) {
         const std::string text = Str(c, 0);
         // Lives until the lambda returns, so it spans the whole handler call and must be declared
         // before it. The text is converted earlier, outside that span.
         TsxUserWait answering; // the host may show it in a window
         ShowMessageHandler()(text);
         return Null();
     }},
    {"procedure Randomize", "ctOther",
     [](TsxMethodHelper*) {
         // Now counts in days, and a day has 86400000 milliseconds, so the seed is the current
         // time in milliseconds. Two calls within the same millisecond restart the same sequence.
         Rng().seed(static_cast<uint64_t>(Now() * 86400000.0));
         return Null();
     }},
    {"function Random: Extended", "ctOther",
     [](TsxMethodHelper*) { return Variant(std::uniform_real_distribution<double>(0.0, 1.0)(Rng())); }},
    {"function ValidInt(cInt: String): Boolean", "ctOther",
     [](TsxMethodHelper* c) { return Variant(ValidInt(Str(c, 0))); }},
    {"function ValidFloat(cFlt: String): Boolean", "ctOther",
     [](TsxMethodHelper* c) { return Variant(ValidFloat(Str(c, 0))); }},
    {"function ValidDate(cDate: String): Boolean", "ctOther",
     [](TsxMethodHelper* c) {
         Variant v = Arg(c, 0);
         // A date value is first written as date text, without its time of day, because ValidDate
         // parses text that holds a date.
         if (VarType(v) == varDate) return Variant(ValidDate(DateToStr(v.AsDouble())));
         return Variant(ValidDate(v.AsString()));
     }},
    {"function CreateOleObject(ClassName: String): Variant", "ctOther",
     [](TsxMethodHelper* c) -> Variant {
         throw EOleError(sxOleUnavailable("cannot create the object '" + Str(c, 0) + "'"));
     }},
    {"function VarArrayCreate(Bounds: Array; Typ: Integer): Variant", "ctOther",
     [](TsxMethodHelper* c) { return VArrayCreate(Arg(c, 0), Int(c, 1)); }},
    {"function VarToStr(v: Variant): String", "ctOther",
     [](TsxMethodHelper* c) { return Variant(VarToStr(Arg(c, 0))); }},
    {"function VarType(V: Variant): Integer", "ctOther",
     [](TsxMethodHelper* c) { return Variant(static_cast<int>(VarType(Arg(c, 0)))); }},
    {"function ExtractFilePath(const FileName: string): string;", "ctOther",
     [](TsxMethodHelper* c) {
         std::string s = Str(c, 0);
         size_t p = s.find_last_of("\\:/");
         // The separator stays in the result: "C:\dir\a.txt" gives "C:\dir\" and "C:a.txt" gives
         // "C:". A bare file name gives an empty text.
         return Variant(p == std::string::npos ? std::string() : s.substr(0, p + 1));
     }},
};

} // namespace

// Replaces the handler for the whole process and returns the former one, so that a caller can put
// it back later. The old handler is moved out before its place is filled again.
TsxShowMessageHandler sxSetShowMessageHandler(TsxShowMessageHandler handler) {
    TsxShowMessageHandler old = std::move(ShowMessageHandler());
    ShowMessageHandler() = std::move(handler);
    return old;
}

// Capitalizes words and lower-cases the rest: "hELLO wORLD" becomes "Hello World".
std::string NameCase(const std::string& s) {
    // One walk over the lower-cased text and the text beside it (their
    // characters may differ in bytes), checking the limits as it goes: a
    // character is a capital first and after a blank of the text.
    const std::string lower = AnsiLowerCase(s);
    std::string result;
    result.reserve(lower.size());
    framework::WorkSteps steps;
    bool capital = true;
    // The two offsets move one character per round, each by its own byte size, which pairs the
    // texts as long as lower-casing keeps the number of characters.
    for (size_t at = 0, atText = 0; at < lower.size();) {
        steps.Step();
        const size_t n = script_detail::CharSize(lower, at);
        const std::string_view ch(lower.data() + at, n);
        if (capital)
            result += AnsiUpperCase(ch);
        else
            result += ch;
        at += n;
        const size_t m = script_detail::CharSize(s, atText);
        // Just a plain blank starts a new word, not a tab or a hyphen: "anna-maria" becomes
        // "Anna-maria".
        capital = m == 1 && s[atText] == ' ';
        atText += m;
    }
    return result;
}

// Parses with the same prefix rule as the script's StrToInt and into an int, so it answers for
// StrToInt and not for StrToInt64. The parsed number is thrown away.
bool ValidInt(const std::string& s) {
    int v;
    return TryStrToInt(s, v, THexPrefixes::DollarOnly);
}

bool ValidFloat(const std::string& s) {
    double v;
    return TryStrToFloat(s, v);
}

bool ValidDate(const std::string& s) {
    TDateTime v;
    return TryStrToDate(s, v);
}

std::string FormatV(const std::string& Fmt, const Variant& Args) {
    std::vector<TVarRec> args;
    // Declared beside args so that strings the records may refer to stay alive until Format has
    // returned.
    std::vector<std::string> texts;
    VariantToVarRec(Args, args, texts);
    return Format(Fmt, std::span<const TVarRec>(args));
}

// Bounds is a flat list of low and high pairs, one per dimension: 0, 4 asks for five items. A
// value that is not an array leaves the list empty.
Variant VArrayCreate(const Variant& Bounds, int Typ) {
    std::vector<int> bounds;
    if (Bounds.IsArray()) {
        // Walks the list by its own bounds, so it need not start at 0.
        int lo = VarArrayLowBound(Bounds, 1), hi = VarArrayHighBound(Bounds, 1);
        for (int i = lo; i <= hi; ++i)
            bounds.push_back(VarArrayGet(Bounds, {i}).AsInteger());
    }
    // The size is checked before the array is created, counting one byte per item for varByte and
    // kValueBytes for the other types.
    script_detail::CheckArrayBounds(bounds, Typ == varByte ? 1 : script_detail::kValueBytes);
    return VarArrayCreate(std::span<const int>(bounds), static_cast<TVarType>(Typ));
}

// Types come first, because the constants, variables and function declarations after them refer to
// these names.
TsxSysFunctions::TsxSysFunctions(TsxScript* AScript) : TsxRTTIModule(AScript) {
    TsxScript* s = AScript;
    // These names share one kind, so declaring a Byte sets no narrower range here than declaring
    // an Integer.
    for (const char* n : {"Byte", "Word", "Integer", "Longint", "Cardinal", "TColor", "TAlphaColor"})
        s->AddType(n, fvtInt);
    s->AddType("Int64", fvtInt64);
    s->AddType("Boolean", fvtBool);
    // Dates are floating-point numbers to the script, which is why StrToDate can be declared as
    // Extended and still return a date value.
    for (const char* n : {"Real", "Single", "Double", "Extended", "Currency", "TDate", "TTime", "TDateTime"})
        s->AddType(n, fvtFloat);
    s->AddType("Char", fvtChar);
    s->AddType("String", fvtString);
    s->AddType("Variant", fvtVariant);
    s->AddType("Pointer", fvtVariant);
    s->AddType("Array", fvtArray);
    s->AddType("Constructor", fvtConstructor);

    s->AddConst("True", "Boolean", Variant(true));
    s->AddConst("False", "Boolean", Variant(false));
    // nil is the number 0, whereas Null is the null variant, though both are declared Variant.
    s->AddConst("nil", "Variant", Variant(0));
    s->AddConst("Null", "Variant", Null());

    s->AddItem("__StringHelper", std::make_unique<TsxStringHelper>());
    s->AddItem("__ArrayHelper", std::make_unique<TsxArrayHelper>("__ArrayHelper", -1, fvtVariant, ""));

    s->AddVariable("ExceptionClassName", "String", Variant(std::string()));
    s->AddVariable("ExceptionMessage", "String", Variant(std::string()));

    for (const auto& f : kFunctions) {
        // The event captures the function pointer by value and ignores the object, class and name
        // it is called with; the helper carries what a built-in needs.
        Fn call = f.Call;
        s->AddMethod(f.Syntax,
                     TsxCallMethodNewEvent([call](void*, TsxClassRef, const std::string&,
                                                  TsxMethodHelper* caller) { return call(caller); }),
                     f.Category, "");
    }

    // The codes must agree with TVarType, since the script's VarType returns its numbers and
    // VArrayCreate casts them back. varArray is a flag added to an item type: 8192 + 12 marks an
    // array of variants, and masking 8204 with varTypeMask gives 12 again.
    const struct {
        const char* Name;
        int Value;
    } varCodes[] = {{"varEmpty", 0},    {"varNull", 1},      {"varSmallint", 2},    {"varInteger", 3},
                    {"varSingle", 4},   {"varDouble", 5},    {"varCurrency", 6},    {"varDate", 7},
                    {"varOleStr", 8},   {"varDispatch", 9},  {"varError", 10},      {"varBoolean", 11},
                    {"varVariant", 12}, {"varUnknown", 13},  {"varShortInt", 16},   {"varByte", 17},
                    {"varWord", 18},    {"varLongWord", 19}, {"varInt64", 20},      {"varStrArg", 72},
                    {"varString", 256}, {"varAny", 257},     {"varTypeMask", 4095}, {"varArray", 8192},
                    {"varByRef", 16384}};
    for (const auto& v : varCodes)
        s->AddConst(v.Name, "Integer", Variant(v.Value));
}

namespace script_detail {
// Registration happens in the constructor, so the script already has the library when this
// returns. The caller owns the module.
std::unique_ptr<TsxRTTIModule> CreateSysFunctions(TsxScript* script) {
    return std::make_unique<TsxSysFunctions>(script);
}
} // namespace script_detail
