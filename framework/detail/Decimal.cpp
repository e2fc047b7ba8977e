// Decimal digit strings: exact rounding and the framework's number forms.
#include "framework/detail/Decimal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "framework/FormatSettings.h"

namespace framework_detail {

// Turns numbers into digit strings and digit strings into display text. Doubles and scaled
// integers become a Decimal, whose value is 0.Digits times a power of ten; the formatters round a
// copy of it and lay it out by a numbered form or by a picture. Strip restores the shape that the
// zero test relies on: each leading zero dropped lowers Exponent by one, trailing zeros go without
// touching it, so 00120 with Exponent 3 becomes 12 with Exponent 1, still 1.2. All zeros become
// empty Digits with Exponent 0.
void Decimal::Strip() {
    size_t first = Digits.find_first_not_of('0');
    if (first == std::string::npos) {
        Digits.clear();
        Exponent = 0;
        return;
    }
    Digits.erase(0, first);
    Exponent -= int(first);
    Digits.erase(Digits.find_last_not_of('0') + 1);
}

// Only the first dropped digit decides, and the sign is not consulted, so halves go away from
// zero. Negative stays set even when the result is zero; the formatters deal with that themselves.
void Decimal::RoundToDigits(int count) {
    if (IsZero() || Nan || Inf || count >= int(Digits.size())) return;
    // The cut lies at least one place left of the first digit, so the value is below half a unit:
    // 0.04 to 0 places gives count -1 and becomes zero.
    if (count < 0) {
        Digits.clear();
        Exponent = 0;
        return;
    }
    bool up = Digits[size_t(count)] >= '5';
    Digits.resize(size_t(count));
    if (up) {
        // The carry runs left through nines. With count 0 there is no digit to raise, i starts at
        // -1, and 0.7 to 0 places becomes the digit 1 with Exponent 1.
        int i = count - 1;
        while (i >= 0 && Digits[size_t(i)] == '9')
            Digits[size_t(i--)] = '0';
        // The carry left the number: 9.96 to two digits turns 99 into 00, then 100 with Exponent
        // 2, which Strip shortens to 1, that is 10.
        if (i < 0) {
            Digits.insert(Digits.begin(), '1');
            ++Exponent;
        } else {
            ++Digits[size_t(i)];
        }
    }
    // A carry leaves zeros at the end, and a plain cut can expose some, so the no-trailing-zeros
    // rule is restored here.
    Strip();
}

// Prints the magnitude in scientific form and takes the digits from the text. NaN and infinity
// leave Digits empty, so IsZero is true for them too and callers must test Nan and Inf first.
Decimal DecimalOfDouble(double value) {
    Decimal d;
    if (std::isnan(value)) {
        d.Nan = true;
        return d;
    }
    d.Negative = std::signbit(value);
    if (std::isinf(value)) {
        d.Inf = true;
        return d;
    }
    // Negative zero loses its sign here, so it cannot print as "-0".
    if (value == 0) {
        d.Negative = false;
        return d;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.16e", std::fabs(value));
    // buf: d.dddddddddddddddde[+-]xx
    d.Digits.push_back(buf[0]);
    // Skips the first digit and the one character of the decimal point, whatever that character
    // is.
    const char* p = buf + 2;
    while (*p && *p != 'e')
        d.Digits.push_back(*p++);
    // The text has one digit before the point, the Decimal none, hence the 1 added: 2.5 prints
    // with e+00 and becomes 25 with Exponent 1.
    d.Exponent = std::atoi(p + 1) + 1;
    d.Strip();
    return d;
}

// The value stands for value / 10^scale: 12345 with scale 4 gets Exponent 5 - 4 = 1 and means
// 1.2345.
Decimal DecimalOfInt(__int128 value, int scale) {
    Decimal d;
    d.Negative = value < 0;
    // Negating after the conversion to unsigned keeps the smallest __int128 defined; its magnitude
    // does not fit the signed type.
    unsigned __int128 u = d.Negative ? -(unsigned __int128)value : (unsigned __int128)value;
    std::string s;
    while (u) {
        s.insert(s.begin(), char('0' + int(u % 10)));
        u /= 10;
    }
    d.Digits = s;
    d.Exponent = int(s.size()) - scale;
    d.Strip();
    if (d.IsZero()) d.Negative = false;
    return d;
}

namespace {

// The integer and fraction digit strings of a rounded decimal.
void Split(const Decimal& v, std::string& intPart, std::string& fracPart) {
    // intPart stays empty for values below 1, and both parts stay empty for zero; callers add the
    // "0" they want. 0.00123 (123, Exponent -2) gives the fraction 00123, and 1200 (12, Exponent
    // 4) gives the integer part 1200.
    intPart.clear();
    fracPart.clear();
    if (v.IsZero()) return;
    if (v.Exponent <= 0) {
        fracPart.assign(size_t(-v.Exponent), '0');
        fracPart += v.Digits;
        return;
    }
    if (size_t(v.Exponent) >= v.Digits.size()) {
        intPart = v.Digits + std::string(size_t(v.Exponent) - v.Digits.size(), '0');
        return;
    }
    intPart = v.Digits.substr(0, size_t(v.Exponent));
    fracPart = v.Digits.substr(size_t(v.Exponent));
}

std::string Group(const std::string& intPart, char sep) {
    std::string out;
    for (size_t i = 0; i < intPart.size(); ++i) {
        // Counts from the right, so 1234567 gets separators before 4 and before 7. A zero
        // separator character turns grouping off.
        if (i > 0 && (intPart.size() - i) % 3 == 0 && sep) out.push_back(sep);
        out.push_back(intPart[i]);
    }
    return out;
}

std::string Special(const Decimal& v) {
    if (v.Nan) return "NAN";
    return v.Negative ? "-INF" : "INF";
}

std::string ExponentForm(const Decimal& v, int mantissaDigits, bool plusSign, int expDigits, char decSep) {
    std::string m = v.IsZero() ? std::string("0") : v.Digits;
    if (int(m.size()) < mantissaDigits) m.append(size_t(mantissaDigits - int(m.size())), '0');
    std::string out;
    if (v.Negative) out.push_back('-');
    out.push_back(m[0]);
    if (m.size() > 1) {
        out.push_back(decSep);
        out.append(m, 1, std::string::npos);
    }
    // The mantissa shows one digit before the point while Digits has none, so the exponent is one
    // lower.
    int e = v.IsZero() ? 0 : v.Exponent - 1;
    out.push_back('E');
    if (e < 0)
        out.push_back('-');
    else if (plusSign)
        out.push_back('+');
    std::string digits = std::to_string(std::abs(e));
    if (int(digits.size()) < expDigits) digits.insert(0, size_t(expDigits - int(digits.size())), '0');
    return out + digits;
}

// number is the magnitude without a sign; the pattern chosen here places any minus sign or
// brackets. Values outside the listed cases act as pattern 0.
std::string ApplyCurrency(const std::string& number, bool negative, const TFormatSettings& s) {
    const std::string& c = s.CurrencyString;
    if (!negative) {
        switch (s.CurrencyFormat) {
        case 1:
            return number + c;
        case 2:
            return c + " " + number;
        case 3:
            return number + " " + c;
        default:
            return c + number;
        }
    }
    switch (s.NegCurrFormat) {
    case 1:
        return "-" + c + number;
    case 2:
        return c + "-" + number;
    case 3:
        return c + number + "-";
    case 4:
        return "(" + number + c + ")";
    case 5:
        return "-" + number + c;
    case 6:
        return number + "-" + c;
    case 7:
        return number + c + "-";
    case 8:
        return "-" + number + " " + c;
    case 9:
        return "-" + c + " " + number;
    case 10:
        return number + " " + c + "-";
    case 11:
        return c + " " + number + "-";
    case 12:
        return c + " -" + number;
    case 13:
        return number + "- " + c;
    case 14:
        return "(" + c + " " + number + ")";
    case 15:
        return "(" + number + " " + c + ")";
    default:
        return "(" + c + number + ")";
    }
}

} // namespace

// Rounds to precision significant digits first, then, for the fixed, number and money forms, to
// digits places. In the exponent and general forms digits is instead the minimum width of the
// exponent.
std::string FormatDecimalF(Decimal v, int form, int precision, int digits, const TFormatSettings& s) {
    if (v.Nan || v.Inf) return Special(v);
    if (precision < 1) precision = 1;
    if (precision > 19) precision = 19;
    v.RoundToDigits(precision);
    if (v.IsZero()) v.Negative = false;
    const char dec = s.DecimalSeparator;
    enum { General, Exponent, Fixed, Number, Money };
    if (form == Exponent) {
        if (digits < 0) digits = 0;
        if (digits > 4) digits = 4;
        return ExponentForm(v, precision, true, digits, dec);
    }
    // The fixed, number and money forms also come here when the integer part needs more than
    // precision digits, and then get neither grouping nor currency. The test follows the rounding
    // on purpose: 999.9 at precision 3 has become 1 with Exponent 4, and with digits 0 prints as
    // 1E3.
    if (form == General || v.Exponent > precision) {
        if (v.IsZero()) return "0";
        // Plain digits from 0.00001 up to `precision` integer digits.
        if (v.Exponent > precision || v.Exponent < -4) return ExponentForm(v, 0, false, digits, dec);
        std::string intPart, fracPart, out;
        Split(v, intPart, fracPart);
        if (v.Negative) out.push_back('-');
        out += intPart.empty() ? "0" : intPart;
        if (!fracPart.empty()) out += dec + fracPart;
        return out;
    }
    if (digits < 0) digits = 0;
    if (digits > 18) digits = 18;
    v.RoundToPlaces(digits);
    // Rounding to places can reach zero, so -0.004 at two places prints 0.00 without a minus sign.
    if (v.IsZero()) v.Negative = false;
    std::string intPart, fracPart;
    Split(v, intPart, fracPart);
    if (intPart.empty()) intPart = "0";
    // Only pads, since the rounding left at most digits places: 1.5 at two places turns 5 into 50.
    fracPart.resize(size_t(digits), '0');
    std::string number = form == Fixed ? intPart : Group(intPart, s.ThousandSeparator);
    if (digits > 0) number += dec + fracPart;
    if (form == Money) return ApplyCurrency(number, v.Negative, s);
    return v.Negative ? "-" + number : number;
}

// ---- Picture formats ---------------------------------------------------------

namespace {

// The sections of a picture, split at ";" outside quotes.
std::vector<std::string_view> Sections(std::string_view format) {
    // The result has one to three views into format, which must outlive them. An unclosed quote
    // hides the separators after it.
    std::vector<std::string_view> out;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            out.push_back(format.substr(start, i - start));
            start = i + 1;
            // After two separators the rest is the third section, further semicolons included.
            if (out.size() == 2) break;
        }
    }
    out.push_back(format.substr(start));
    return out;
}

// What one section asks for, counted by Analyse before output begins, because both the rounding
// and the digit alignment in Render need the totals.
struct Picture {
    int IntPlaces = 0;    // placeholders before the point
    int IntRequired = 0;  // from the first '0' before the point
    int FracPlaces = 0;   // placeholders after the point
    int FracRequired = 0; // up to the last '0' after the point
    // Set by a comma anywhere before the point; its position does not matter.
    bool Thousands = false;
    bool Scientific = false;
    bool HasPoint = false;
};

// "#,##0.0#" gives IntPlaces 4, IntRequired 1, FracPlaces 2 and FracRequired 1. Quoted text is
// skipped, and Render must read quotes and exponents the same way or the counts would not match.
Picture Analyse(std::string_view f) {
    Picture p;
    char quote = 0;
    bool afterPoint = false, seenZero = false;
    for (size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        switch (c) {
        case '"':
        case '\'':
            quote = c;
            break;
        case '0':
        case '#':
            if (afterPoint) {
                ++p.FracPlaces;
                if (c == '0') p.FracRequired = p.FracPlaces;
            } else {
                ++p.IntPlaces;
                if (c == '0') seenZero = true;
                // After the first 0, a # counts as required as well: "0##" needs three digits.
                if (seenZero) ++p.IntRequired;
            }
            break;
        case '.':
            if (!afterPoint) {
                afterPoint = true;
                p.HasPoint = true;
            }
            break;
        case ',':
            if (!afterPoint) p.Thousands = true;
            break;
        case 'E':
        case 'e':
            // Without a sign after it, the letter is literal text.
            if (i + 1 < f.size() && (f[i + 1] == '+' || f[i + 1] == '-')) {
                p.Scientific = true;
                // Exponent digits do not count as placeholders.
                i += 2;
                while (i < f.size() && f[i] == '0')
                    ++i;
                // Steps back because the loop's own increment moves on to the next character.
                --i;
            }
            break;
        default:
            break;
        }
    }
    return p;
}

std::string Render(std::string_view f, const Picture& p, Decimal v, bool writeSign,
                   const TFormatSettings& s) {
    int exponent = 0;
    if (p.Scientific) {
        // Rounds before reading the exponent, as a carry may raise it. With "0.00E+00", 12345
        // becomes 123, exponent 5 - 1 = 4, and prints 1.23E+04; 9996 carries and prints 1.00E+04.
        if (!v.IsZero()) {
            v.RoundToDigits(p.IntPlaces + p.FracPlaces);
            exponent = v.Exponent - p.IntPlaces;
            v.Exponent = p.IntPlaces;
        }
    } else {
        v.RoundToPlaces(p.FracPlaces);
    }
    std::string intPart, fracPart;
    Split(v, intPart, fracPart);
    // With no required place the integer part may stay empty, so 0.5 in "#.##" prints .5.
    if (int(intPart.size()) < p.IntRequired)
        intPart.insert(0, size_t(p.IntRequired - int(intPart.size())), '0');
    fracPart.resize(std::min(fracPart.size(), size_t(p.FracPlaces)));
    while (int(fracPart.size()) > p.FracRequired && fracPart.back() == '0')
        fracPart.pop_back();
    if (int(fracPart.size()) < p.FracRequired)
        fracPart.append(size_t(p.FracRequired - int(fracPart.size())), '0');

    std::string out;
    // The sign goes before any literal text: -5 in "$0" gives -$5.
    if (writeSign && v.Negative && !v.IsZero()) out.push_back('-');
    // Negative when there are fewer digits than placeholders; the leading placeholders then print
    // nothing.
    int extra = int(intPart.size()) - p.IntPlaces; // digits beyond the placeholders
    int intSeen = 0, fracSeen = 0;
    bool afterPoint = false;
    char quote = 0;
    auto emitInt = [&](size_t idx) {
        out.push_back(intPart[idx]);
        // Separators follow from the digits still to come, zero padding included: 5 in "0,000"
        // prints 0,005.
        size_t left = intPart.size() - idx - 1;
        if (p.Thousands && left > 0 && left % 3 == 0 && s.ThousandSeparator)
            out.push_back(s.ThousandSeparator);
    };
    for (size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                out.push_back(c);
            continue;
        }
        switch (c) {
        case '"':
        case '\'':
            quote = c;
            break;
        case '0':
        case '#':
            if (!afterPoint) {
                // The first placeholder also prints the surplus digits, so none is lost: 12345 in
                // "00-00" has extra 1 and prints 123-45.
                if (intSeen == 0)
                    for (int k = 0; k < extra; ++k)
                        emitInt(size_t(k));
                int idx = intSeen + extra;
                if (idx >= 0) emitInt(size_t(idx));
                ++intSeen;
            } else {
                if (fracSeen < int(fracPart.size())) out.push_back(fracPart[size_t(fracSeen)]);
                ++fracSeen;
            }
            break;
        case '.':
            if (!afterPoint) {
                afterPoint = true;
                // With no placeholder before the point, the integer digits are written here: 12.5
                // in ".00" prints 12.50.
                if (p.IntPlaces == 0 && extra > 0)
                    for (int k = 0; k < extra; ++k)
                        emitInt(size_t(k));
                // The point appears only when a fraction digit follows, so 3 in "0.##" prints 3.
                if (!fracPart.empty()) out.push_back(s.DecimalSeparator);
            }
            break;
        case ',':
            break;
        case 'E':
        case 'e':
            if (p.Scientific && i + 1 < f.size() && (f[i + 1] == '+' || f[i + 1] == '-')) {
                out.push_back(c);
                // A negative exponent shows its sign even if the picture has "E-"; a plus sign
                // appears only for "E+".
                if (exponent < 0)
                    out.push_back('-');
                else if (f[i + 1] == '+')
                    out.push_back('+');
                i += 2;
                int zeros = 0;
                while (i < f.size() && f[i] == '0') {
                    ++zeros;
                    ++i;
                }
                --i;
                std::string e = std::to_string(std::abs(exponent));
                if (int(e.size()) < zeros) e.insert(0, size_t(zeros - int(e.size())), '0');
                out += e;
            } else {
                out.push_back(c);
            }
            break;
        default:
            out.push_back(c);
            break;
        }
    }
    return out;
}

} // namespace

// Picks a section by sign, then corrects the choice if the value rounds to zero in it. An empty
// picture means the general form with 15 digits.
std::string FormatDecimalPicture(std::string_view format, const Decimal& value, const TFormatSettings& s,
                                 bool fallbackGeneral) {
    if (value.Nan || value.Inf) return Special(value);
    if (format.empty()) return FormatDecimalF(value, 0, 15, 0, s);
    auto sections = Sections(format);
    std::string_view section = sections[0];
    bool writeSign = true;
    if (value.Negative && sections.size() > 1 && !sections[1].empty()) {
        section = sections[1];
        // The negative section shows the sign in its own way, such as brackets, so Render adds
        // none.
        writeSign = false;
    }
    Picture p = Analyse(section);
    // Round with the chosen section to learn whether the value shows as zero.
    Decimal rounded = value;
    if (p.Scientific)
        rounded.RoundToDigits(p.IntPlaces + p.FracPlaces);
    else
        rounded.RoundToPlaces(p.FracPlaces);
    if (rounded.IsZero()) {
        if (sections.size() > 2 && !sections[2].empty()) {
            section = sections[2];
            p = Analyse(section);
        } else if (!writeSign) {
            // The value rounds to zero in the negative section and no zero section exists: -0.001
            // in "0.00;(0.00)" prints 0.00, not (0.00).
            section = sections[0];
            p = Analyse(section);
        }
        writeSign = false;
    }
    // Values too large for a plain picture fall back to the general form.
    if (fallbackGeneral && !p.Scientific && !value.IsZero() && value.Exponent > 18)
        return FormatDecimalF(value, 0, 15, 0, s);
    // Takes the unrounded value, since the section finally chosen may have other places than the
    // one used for the zero test.
    return Render(section, p, value, writeSign, s);
}

} // namespace framework_detail
