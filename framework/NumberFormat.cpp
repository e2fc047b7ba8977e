// Integer, floating-point and money text, picture formats and Format.
#include "framework/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "framework/FormatSettings.h"
#include "framework/Text.h"
#include "framework/Variant.h"
#include "framework/Work.h"
#include "framework/detail/Decimal.h"
#include "platform/Exception.h"

using framework_detail::Decimal;

namespace {

// The texts of conversion failures.
constexpr const char* kInvalidInteger = "'%s' is not a valid integer value";
// Money parsing raises this text too, since StrToCurr shares the floating-point message.
constexpr const char* kInvalidFloat = "'%s' is not a valid floating point value";
constexpr const char* kInvalidFormat = "Format '%s' invalid or incompatible with argument";

// Copies the pattern and puts the text in place of each "%s". Inserted text is not scanned again,
// so a "%s" inside the user's own text stays as it is, and a percent sign before any other
// character is copied unchanged.
std::string Quoted(const char* pattern, std::string_view text) {
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += text;
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

// Reads an integer the way the framework does: leading blanks, a sign,
// decimal digits or hex after "$" (or "0x" and "x" when the prefixes allow
// them); nothing may follow.
bool ParseInteger(std::string_view text, unsigned __int128& magnitude, bool& negative, bool& hex,
                  THexPrefixes prefixes = THexPrefixes::DollarOrX) {
    // On success the magnitude carries no sign and fits in 64 bits; callers apply the sign and
    // their own range. On failure it may not have been set at all, so it must not be read.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    negative = false;
    hex = false;
    // The sign comes before the prefix: "-$10" is read as hex and negative, while "$-10" fails at
    // the digit loop.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (prefixes == THexPrefixes::DollarOnly) {
        // decimal digits only from here
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    }
    // Refuses empty text, blanks alone, a bare sign and a bare prefix such as "$", which would
    // otherwise pass as zero.
    if (i >= text.size()) return false;
    magnitude = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + unsigned(digit);
        // Testing after each digit keeps the magnitude within 64 bits before the next
        // multiplication, so the 128-bit product cannot wrap however long the text is. Leading
        // zeros cost nothing.
        if (magnitude > (unsigned __int128)UINT64_MAX) return false;
    }
    return true;
}

} // namespace

std::string IntToStr(int64_t value) {
    return std::to_string(value);
}
std::string UIntToStr(uint64_t value) {
    return std::to_string(value);
}

std::string IntToHex(int32_t value, int digits) {
    // Going through uint32_t first stops sign extension: -1 gives "FFFFFFFF", where a direct
    // widening would give sixteen F digits.
    return IntToHex(uint64_t(uint32_t(value)), digits);
}
std::string IntToHex(uint32_t value, int digits) {
    return IntToHex(uint64_t(value), digits);
}
std::string IntToHex(int64_t value, int digits) {
    return IntToHex(uint64_t(value), digits);
}

std::string IntToHex(uint64_t u, int digits) {
    static const char hexDigits[] = "0123456789ABCDEF";
    std::string out;
    // The body runs before the test, so zero still yields one digit, "0". Digits come out lowest
    // first and are each put at the front.
    do {
        out.insert(out.begin(), hexDigits[u & 15]);
        u >>= 4;
    } while (u);
    // The digit count is a minimum: 0x1234 with 2 digits stays "1234", with 6 it becomes "001234".
    // A zero or negative count adds nothing.
    if (int(out.size()) < digits) out.insert(0, size_t(digits - int(out.size())), '0');
    return out;
}

bool TryStrToInt(std::string_view text, int& value) {
    return TryStrToInt(text, value, THexPrefixes::DollarOrX);
}

bool TryStrToInt(std::string_view text, int& value, THexPrefixes prefixes) {
    unsigned __int128 m;
    bool neg, hex;
    if (!ParseInteger(text, m, neg, hex, prefixes)) return false;
    // Only unsigned hex text of up to 32 bits is taken as a bit pattern. "-$10" goes on to the
    // signed range test and gives -16, and "$100000000" fails there.
    if (hex && !neg && m <= 0xFFFFFFFFu) {
        value = int(uint32_t(m)); // "$FFFFFFFF" is -1, as 32-bit hex reads
        return true;
    }
    // The negative side reaches one further, so "-2147483648" is accepted and "2147483648" is not.
    // Negating in 64 bits avoids overflow for that lowest value. On failure the caller's variable
    // keeps its old content.
    if (neg ? m > 2147483648u : m > 2147483647u) return false;
    value = neg ? int(-(int64_t)m) : int(m);
    return true;
}

int StrToInt(std::string_view text) {
    return StrToInt(text, THexPrefixes::DollarOrX);
}

int StrToInt(std::string_view text, THexPrefixes prefixes) {
    int v;
    if (!TryStrToInt(text, v, prefixes)) throw EConvertError(Quoted(kInvalidInteger, text));
    return v;
}

int StrToIntDef(std::string_view text, int def) {
    int v;
    // The default stands in for malformed text and for numbers out of range alike; v has no value
    // unless the conversion succeeded.
    return TryStrToInt(text, v) ? v : def;
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
    return TryStrToInt64(text, value, THexPrefixes::DollarOrX);
}

bool TryStrToInt64(std::string_view text, int64_t& value, THexPrefixes prefixes) {
    unsigned __int128 m;
    bool neg, hex;
    if (!ParseInteger(text, m, neg, hex, prefixes)) return false;
    // ParseInteger has already limited the magnitude to 64 bits, so every unsigned hex text fits:
    // "$FFFFFFFFFFFFFFFF" becomes -1.
    if (hex && !neg) {
        value = int64_t(uint64_t(m));
        return true;
    }
    // The limit and the negation are worked out in 128 bits because INT64_MAX + 1, the magnitude
    // of the lowest value, does not fit in int64_t.
    if (neg ? m > (unsigned __int128)INT64_MAX + 1 : m > (unsigned __int128)INT64_MAX) return false;
    value = neg ? int64_t(-(__int128)m) : int64_t(m);
    return true;
}

int64_t StrToInt64(std::string_view text) {
    return StrToInt64(text, THexPrefixes::DollarOrX);
}

int64_t StrToInt64(std::string_view text, THexPrefixes prefixes) {
    int64_t v;
    if (!TryStrToInt64(text, v, prefixes)) throw EConvertError(Quoted(kInvalidInteger, text));
    return v;
}

int64_t StrToInt64Def(std::string_view text, int64_t def) {
    int64_t v;
    return TryStrToInt64(text, v) ? v : def;
}

bool TryStrToUInt64(std::string_view text, uint64_t& value) {
    unsigned __int128 m;
    bool neg, hex;
    if (!ParseInteger(text, m, neg, hex)) return false;
    // "-0" passes as zero; any other negative number is refused instead of wrapping round to a
    // large unsigned one.
    if (neg && m != 0) return false;
    value = uint64_t(m);
    return true;
}

uint64_t StrToUInt64(std::string_view text) {
    uint64_t v;
    if (!TryStrToUInt64(text, v)) throw EConvertError(Quoted(kInvalidInteger, text));
    return v;
}

// ---- Floating point ----------------------------------------------------------

std::string FloatToStr(double value) {
    return FloatToStr(value, FormatSettings());
}
std::string FloatToStr(double value, const TFormatSettings& s) {
    return framework_detail::FormatDecimalF(framework_detail::DecimalOfDouble(value), ffGeneral, 15, 0, s);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    return FloatToStrF(value, format, precision, digits, FormatSettings());
}
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& s) {
    return framework_detail::FormatDecimalF(framework_detail::DecimalOfDouble(value), format, precision,
                                            digits, s);
}

std::string FormatFloat(std::string_view format, double value) {
    return FormatFloat(format, value, FormatSettings());
}
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& s) {
    return framework_detail::FormatDecimalPicture(format, framework_detail::DecimalOfDouble(value), s, true);
}

namespace {

// Decimal text with the settings' separator, blanks around it allowed, an
// optional exponent; rewritten for the locale-free parser.
bool ParseFloatText(std::string_view text, const TFormatSettings& s, std::string& plain) {
    // Turns the text into what std::from_chars reads: with "," as the separator, " +1,5E+3 "
    // becomes "1.5e+3". Thousands separators are not accepted. The output may be half filled when
    // the result is false.
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    text = text.substr(b, e - b);
    plain.clear();
    size_t i = 0;
    // A leading plus is dropped because std::from_chars refuses one there; a minus is kept.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') plain.push_back('-');
        ++i;
    }
    // Counts digits on both sides of the separator, so "5." and ".5" both pass while "." or a bare
    // sign does not.
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            plain.push_back(c);
            ++digits;
        } else if (c == s.DecimalSeparator && !point) {
            plain.push_back('.');
            point = true;
        } else {
            // A second separator also ends up here, and the final test for leftover text then
            // rejects it.
            break;
        }
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain.push_back('e');
        ++i;
        // The exponent keeps its plus sign, so a caller that reads the exponent as an integer has
        // to step over it.
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain.push_back(text[i++]);
        int expDigits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++expDigits)
            plain.push_back(text[i]);
        // An "e" needs at least one digit after it; TryStrToCurr relies on this when it looks at
        // the character behind the "e".
        if (expDigits == 0) return false;
    }
    return i == text.size();
}

} // namespace

bool TryStrToFloat(std::string_view text, double& value) {
    return TryStrToFloat(text, value, FormatSettings());
}
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& s) {
    std::string plain;
    if (!ParseFloatText(text, s, plain)) return false;
    double v;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    // A number beyond the range of double, such as "1e999", is reported by the error code and
    // counts as a failure. The result is written only after this test, so a failed call leaves the
    // caller's value alone.
    if (ec != std::errc() || end != plain.data() + plain.size()) return false;
    value = v;
    return true;
}

double StrToFloat(std::string_view text) {
    return StrToFloat(text, FormatSettings());
}
double StrToFloat(std::string_view text, const TFormatSettings& s) {
    double v;
    // The message quotes the text as the caller gave it, not the rewritten form.
    if (!TryStrToFloat(text, v, s)) throw EConvertError(Quoted(kInvalidFloat, text));
    return v;
}

double StrToFloatDef(std::string_view text, double def) {
    return StrToFloatDef(text, def, FormatSettings());
}
double StrToFloatDef(std::string_view text, double def, const TFormatSettings& s) {
    double v;
    return TryStrToFloat(text, v, s) ? v : def;
}

// ---- Money -------------------------------------------------------------------

namespace {
Decimal DecimalOfCurrency(Currency c) {
    // The raw value counts ten-thousandths, hence the scale of 4: raw 15000 stands for 1.5. Money
    // never passes through double on its way to text, so no binary rounding creeps in.
    return framework_detail::DecimalOfInt(c.Raw(), 4);
}
} // namespace

std::string CurrToStr(Currency value) {
    return CurrToStr(value, FormatSettings());
}
std::string CurrToStr(Currency value, const TFormatSettings& s) {
    // Nineteen digits are as many as a 64-bit raw value can have, so the general form need not
    // drop one.
    return framework_detail::FormatDecimalF(DecimalOfCurrency(value), ffGeneral, 19, 0, s);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits) {
    return CurrToStrF(value, format, digits, FormatSettings());
}
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& s) {
    return framework_detail::FormatDecimalF(DecimalOfCurrency(value), format, 18, digits, s);
}

std::string FormatCurr(std::string_view format, Currency value) {
    return FormatCurr(format, value, FormatSettings());
}
std::string FormatCurr(std::string_view format, Currency value, const TFormatSettings& s) {
    // An empty picture gives the plain general text. FormatFloat has no such branch and hands an
    // empty picture on to the picture formatter.
    if (format.empty()) return CurrToStr(value, s);
    return framework_detail::FormatDecimalPicture(format, DecimalOfCurrency(value), s, false);
}

bool TryStrToCurr(std::string_view text, Currency& value) {
    return TryStrToCurr(text, value, FormatSettings());
}
bool TryStrToCurr(std::string_view text, Currency& value, const TFormatSettings& s) {
    std::string plain;
    if (!ParseFloatText(text, s, plain)) return false;
    // Exact: digits and the exponent place the point; the fifth decimal and
    // beyond round half to even.
    bool neg = !plain.empty() && plain[0] == '-';
    // Collects the digits without the point and remembers where the point stood: "12.34" gives
    // "1234" with the point after 2.
    std::string digits;
    int pointPos = -1, exp10 = 0;
    size_t i = neg ? 1 : 0;
    for (; i < plain.size() && plain[i] != 'e'; ++i) {
        if (plain[i] == '.')
            pointPos = int(digits.size());
        else
            digits.push_back(plain[i]);
    }
    if (i < plain.size()) {
        int e = 0;
        // Reading an integer, std::from_chars takes a minus but no plus, so a plus is stepped
        // over. An exponent too large for int fails here, even when all digits are zero.
        auto r =
            std::from_chars(plain.data() + i + 1 + (plain[i + 1] == '+'), plain.data() + plain.size(), e);
        if (r.ec != std::errc()) return false;
        exp10 = e;
    }
    if (pointPos < 0) pointPos = int(digits.size());
    Decimal d;
    d.Negative = neg;
    d.Digits = digits;
    // The number is read as 0.DIGITS times ten to the Exponent: "12.34" has Exponent 2, and
    // "12.34e1" has 3.
    d.Exponent = pointPos + exp10;
    d.Strip();
    // Zero leaves early, which also turns "-0" into a plain zero.
    if (d.IsZero()) {
        value = Currency();
        return true;
    }
    // Half to even at the fourth place.
    int keep = d.Exponent + 4;
    // The digits to keep are those before the point plus four decimals. With no more digits than
    // that, the value is already exact and is not rounded.
    if (keep < int(d.Digits.size())) {
        // An exact half is a 5 in the first dropped place with nothing behind it. "1.00005" has
        // digits "100005" and keeps 5, so the dropped digit is that 5.
        bool exactHalf = keep >= 0 && d.Digits[size_t(keep)] == '5' && d.Digits.size() == size_t(keep) + 1;
        // With no digit kept, the kept part is zero and so counts as even: "0.00005" comes to
        // zero.
        bool lastEven = keep <= 0 || ((d.Digits[size_t(keep - 1)] - '0') % 2 == 0);
        // For a half after an even digit, the 5 is cut off first so that RoundToDigits finds
        // nothing to round: "1.00005" becomes 1.0000. In "1.00015" the last kept digit is an odd
        // 1, so the 5 stays for RoundToDigits.
        if (exactHalf && lastEven) d.Digits.resize(size_t(keep));
        d.RoundToDigits(keep);
        d.Strip();
    }
    // Tested again because rounding can leave nothing of a very small amount.
    if (d.IsZero()) {
        value = Currency();
        return true;
    }
    // The largest amount, 922337203685477.5807, has 15 digits before the point. The bound also
    // limits the loop below to 19 digits, which 128 bits hold easily.
    if (d.Exponent > 15) return false;
    unsigned __int128 raw = 0;
    // Builds the count of ten-thousandths, reading places past the last digit as zero: "1.5" has
    // digits "15" and Exponent 1, so five places give 15000.
    for (int k = 0; k < d.Exponent + 4; ++k)
        raw = raw * 10 + unsigned(k < int(d.Digits.size()) ? d.Digits[size_t(k)] - '0' : 0);
    if (neg ? raw > (unsigned __int128)INT64_MAX + 1 : raw > (unsigned __int128)INT64_MAX) return false;
    value = Currency::FromRaw(neg ? int64_t(-(__int128)raw) : int64_t(raw));
    return true;
}

Currency StrToCurr(std::string_view text) {
    return StrToCurr(text, FormatSettings());
}
Currency StrToCurr(std::string_view text, const TFormatSettings& s) {
    Currency c;
    if (!TryStrToCurr(text, c, s)) throw EConvertError(Quoted(kInvalidFloat, text));
    return c;
}

Currency StrToCurrDef(std::string_view text, Currency def) {
    Currency c;
    return TryStrToCurr(text, c) ? c : def;
}

// std::nearbyint follows the current rounding mode, which by default is half to even: 2.5 gives 2
// and 3.5 gives 4. The value must fit in int64_t, as C++ defines no result for converting one that
// does not.
int64_t Round(double value) {
    return int64_t(std::nearbyint(value));
}
// Cuts toward zero, so -2.7 gives -2. The same range condition applies as for Round.
int64_t Trunc(double value) {
    return int64_t(std::trunc(value));
}

// ---- Format ------------------------------------------------------------------

namespace {

// Quotes the whole format string, not just the failing specifier. Being noreturn, it lets callers
// carry on as if the condition it guards were met.
[[noreturn]] void FormatError(std::string_view format) {
    throw EConvertError(Quoted(kInvalidFormat, format));
}

// Gives the integer and whether it counts as 64 bits wide, which decides how "%u" and "%x" write a
// negative one. Floating, currency and boolean arguments are refused, not converted.
bool IntegerArg(const TVarRec& a, int64_t& out, bool& is64) {
    switch (a.VType()) {
    case TVarRec::vtInteger:
        out = a.AsInt();
        is64 = false;
        return true;
    case TVarRec::vtInt64:
        out = a.AsInt();
        is64 = true;
        return true;
    case TVarRec::vtVariant: {
        const Variant& v = a.AsVariant();
        if (!VarIsOrdinal(v) && !VarIsStr(v)) return false;
        try {
            out = v.AsInt64();
        } catch (const Exception&) {
            return false;
        }
        // A variant's width is judged by its value, not its type: -1 counts as 32 bits and prints
        // as FFFFFFFF under "%x".
        is64 = !(out >= INT32_MIN && out <= INT32_MAX);
        return true;
    }
    default:
        return false;
    }
}

// Plain integer arguments are refused, so "%f" with the int 1 raises an error; an integer held in
// a variant goes through its conversion to double instead.
bool FloatArg(const TVarRec& a, Decimal& out) {
    switch (a.VType()) {
    case TVarRec::vtExtended:
        out = framework_detail::DecimalOfDouble(a.AsDouble());
        return true;
    case TVarRec::vtCurrency:
        out = framework_detail::DecimalOfInt(a.AsCurrency().Raw(), 4);
        return true;
    case TVarRec::vtVariant: {
        const Variant& v = a.AsVariant();
        try {
            // A currency variant takes the exact route through its raw value; converting it to
            // double could disturb its decimals.
            if (v.VType() == varCurrency)
                out = framework_detail::DecimalOfInt(v.AsCurrency().Raw(), 4);
            else
                out = framework_detail::DecimalOfDouble(v.AsDouble());
        } catch (const Exception&) {
            return false;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

std::string Format(std::string_view format, std::initializer_list<TVarRec> args) {
    // The span only points at the list's array, which lives until the call is over. TVarRec
    // likewise holds views and pointers, so texts and variants passed as arguments must outlive
    // the call.
    return Format(format, std::span<const TVarRec>(args.begin(), args.size()), FormatSettings());
}

std::string Format(std::string_view format, std::span<const TVarRec> args) {
    return Format(format, args, FormatSettings());
}

std::string Format(std::string_view format, std::span<const TVarRec> args, const TFormatSettings& s) {
    std::string out;
    framework::WorkSteps steps;
    size_t argIndex = 0;
    size_t i = 0;
    // Hands out arguments in order and is the one place that checks for running out, including
    // after an explicit index.
    auto nextArg = [&]() -> const TVarRec& {
        if (argIndex >= args.size()) FormatError(format);
        return args[argIndex++];
    };
    // A number in the specifier, or "*" taking an integer argument.
    auto readNumber = [&](int& value) -> bool {
        if (i < format.size() && format[i] == '*') {
            ++i;
            int64_t v;
            bool is64;
            if (!IntegerArg(nextArg(), v, is64)) FormatError(format);
            // As bounded as one written out: a width of 2e9 is a 2 GB text.
            if (v > 1000000 || v < -1000000) FormatError(format);
            value = int(v);
            return true;
        }
        // Returns false without moving when no number stands here, so callers can try it for
        // optional parts.
        if (i >= format.size() || format[i] < '0' || format[i] > '9') return false;
        value = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            value = value * 10 + (format[i] - '0');
            // Checked after each digit, so the value cannot overflow int before the limit stops
            // it.
            if (value > 1000000) FormatError(format); // no runaway padding
            ++i;
        }
        return true;
    };
    while (i < format.size()) {
        char c = format[i++];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i >= format.size()) FormatError(format);
        if (format[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        int number = 0;
        bool left = false;
        int width = -1, precision = -1;
        // An argument index "n:" (digits only; "*" is a width).
        size_t save = i;
        // Digits may be an index or a width, and only a ":" tells which. In "%10d" none follows,
        // so the position goes back and 10 is read again as the width; "%1:5d" takes argument 1
        // with width 5. Testing for a digit first keeps "*" out of this trial, because going back
        // would not return the argument it used.
        if (i < format.size() && format[i] >= '0' && format[i] <= '9' && readNumber(number) &&
            i < format.size() && format[i] == ':') {
            ++i;
            // The index also moves the running position: after "%1:s" a plain "%s" takes argument
            // 2, and "%0:d %0:d" prints the same argument twice.
            argIndex = size_t(number);
        } else {
            i = save;
        }
        if (i < format.size() && format[i] == '-') {
            left = true;
            ++i;
        }
        if (int w; readNumber(w)) width = w;
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A point with no number after it means precision 0, so "%.f" prints no decimals,
            // unlike "%f" with its default of two.
            if (int p; readNumber(p))
                precision = p;
            else
                precision = 0;
        }
        if (i >= format.size()) FormatError(format);
        // Setting this bit lower-cases an ASCII letter, so "%D" equals "%d". Hex digits are upper
        // case for "%x" and "%X" alike.
        char type = char(format[i++] | 0x20);
        // Taken only after width and precision, so "%*.*f" uses its arguments in the order width,
        // precision, value.
        const TVarRec& arg = nextArg();
        std::string text;
        int64_t iv;
        bool is64;
        Decimal d;
        switch (type) {
        case 'd':
        case 'u': {
            if (!IntegerArg(arg, iv, is64)) FormatError(format);
            bool neg = false;
            uint64_t mag;
            // A negative value under "%u" shows its two's complement in its own width: -1 gives
            // 4294967295 as an int and 18446744073709551615 as 64 bits. This also restores large
            // unsigned 64-bit arguments, which TVarRec stores as signed.
            if (type == 'u' && iv < 0)
                mag = is64 ? uint64_t(iv) : uint64_t(uint32_t(iv));
            else if (iv < 0) {
                neg = true;
                // Subtracting in unsigned arithmetic gives the right magnitude even for INT64_MIN,
                // whose signed negation would overflow.
                mag = uint64_t(0) - uint64_t(iv);
            } else
                mag = uint64_t(iv);
            text = std::to_string(mag);
            // For integers the precision is a minimum number of digits. Zeros go in before the
            // sign, so "%.5d" of -42 gives "-00042".
            if (precision > int(text.size())) text.insert(0, size_t(precision - int(text.size())), '0');
            if (neg) text = "-" + text;
            break;
        }
        case 'x': {
            if (!IntegerArg(arg, iv, is64)) FormatError(format);
            // The cast picks the 32-bit overload, so a negative int shows 8 digits, not 16.
            text = is64 ? IntToHex(iv, precision < 0 ? 0 : precision)
                        : IntToHex(int32_t(iv), precision < 0 ? 0 : precision);
            break;
        }
        case 'e':
            if (!FloatArg(arg, d)) FormatError(format);
            text = framework_detail::FormatDecimalF(d, ffExponent, precision < 0 ? 15 : precision, 3, s);
            break;
        case 'f':
            if (!FloatArg(arg, d)) FormatError(format);
            // The fixed, number and money forms pass the specifier's precision as the digits
            // argument, while "e" and "g" pass it as the precision. A negative one, whether the
            // initial -1 or taken from "*", selects the default.
            text = framework_detail::FormatDecimalF(d, ffFixed, 18, precision < 0 ? 2 : precision, s);
            break;
        case 'g':
            if (!FloatArg(arg, d)) FormatError(format);
            text = framework_detail::FormatDecimalF(d, ffGeneral, precision < 0 ? 15 : precision, 0, s);
            break;
        case 'n':
            if (!FloatArg(arg, d)) FormatError(format);
            text = framework_detail::FormatDecimalF(d, ffNumber, 18, precision < 0 ? 2 : precision, s);
            break;
        case 'm':
            if (!FloatArg(arg, d)) FormatError(format);
            text = framework_detail::FormatDecimalF(d, ffCurrency, 18,
                                                    precision < 0 ? s.CurrencyDecimals : precision, s);
            break;
        case 'p':
            // Only pointer arguments qualify; a const char* becomes a text argument in TVarRec and
            // is refused here.
            if (arg.VType() != TVarRec::vtPointer) FormatError(format);
            text = IntToHex(uint64_t(reinterpret_cast<uintptr_t>(arg.AsPointer())), 16);
            break;
        case 's':
            // Numbers passed directly are refused for "%s"; inside a variant they go through
            // VarToStr.
            if (arg.VType() == TVarRec::vtString) {
                text = std::string(arg.AsText());
            } else if (arg.VType() == TVarRec::vtVariant) {
                try {
                    text = VarToStr(arg.AsVariant());
                } catch (const Exception&) {
                    FormatError(format);
                }
            } else {
                FormatError(format);
            }
            // For text the precision is a maximum length: "%.3s" of "abcdef" gives "abc". It is
            // measured with Utf8Length, not in bytes, so the cut does not count the bytes of a
            // multi-byte character separately.
            if (precision >= 0 && Utf8Length(text) > size_t(precision))
                text = Utf8Copy(text, 0, size_t(precision));
            break;
        default:
            FormatError(format);
        }
        size_t len = Utf8Length(text);
        // Width is a minimum and never shortens the text: "%-6s" of "abc" adds three blanks behind
        // it, "%6s" puts them in front. A width of zero or less pads nothing.
        if (width > 0 && len < size_t(width)) {
            // Many wide specifiers make a long text: the host that bounds
            // its thread's memory is asked before each piece is taken.
            framework::CheckWork(out.size() + 2 * size_t(width));
            std::string pad(size_t(width) - len, ' ');
            text = left ? text + pad : pad + text;
        }
        steps.Step();
        out += text;
    }
    return out;
}
