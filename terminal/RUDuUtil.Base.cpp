// Conversions of the terminal library.
#include "terminal/RUDuUtil.Base.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Text.h"
#include "terminal/RUDuUtil.Math.h"
#include "terminal/RUDuUtil.Strings.h"

namespace {

// A non-negative number rounded to `decimals` places, half away from zero,
// as its integer digits (no leading zeros; "" for zero) and exactly
// `decimals` fraction digits. Rounding works on the value's 15 significant
// digits, the precision a double holds, so binary noise (2.345 is stored as
// 2.34499999...) does not decide it.
struct DecimalDigits {
    // The digits before the decimal point; empty when the rounded number is below 1, so
    // FormatFloatBr's minimum digit count alone decides whether a "0" is shown.
    std::string whole;
    std::string fraction;
};

DecimalDigits RoundDecimal(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    // buf: d.dddddddddddddde[+-]XX
    std::string digits;
    digits += buf[0];
    // Skips buf[1], the decimal point, and takes the 14 digits after it.
    digits.append(buf + 2, 14);
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    int intDigits = exponent + 1;  // digits before the point
    // Pad so that there is one digit beyond the last kept one.
    int keep = intDigits + decimals;
    // Here even the first significant digit lies beyond the rounding digit, so the result is zero:
    // 0.0004 with 2 decimals has intDigits -3 and keep -1.
    if (keep < 0) return {std::string(), std::string(static_cast<size_t>(decimals), '0')};
    if (intDigits < 0) {
        // Writes out the zeros between the point and the first significant digit, so that indexes
        // count from the point: 0.006 becomes "006..." and rounds to "01" at 2 decimals.
        digits.insert(0, static_cast<size_t>(-intDigits), '0');
        intDigits = 0;
        keep = decimals;
    }
    if (static_cast<int>(digits.size()) < keep + 1) digits.append(static_cast<size_t>(keep + 1) - digits.size(), '0');
    const bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (up) {
        // Carries leftwards over nines. 9.995 at 2 decimals keeps "999", which turns to "000"; the
        // carry then runs off the front.
        int i = keep - 1;
        while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
        if (i >= 0) {
            ++digits[static_cast<size_t>(i)];
        } else {
            // The carry needs a new leading digit, which also moves the point: "000" becomes
            // "1000" with two integer digits, that is 10.00.
            digits.insert(digits.begin(), '1');
            ++intDigits;
        }
    }
    DecimalDigits d;
    d.whole = digits.substr(0, static_cast<size_t>(intDigits));
    d.fraction = digits.substr(static_cast<size_t>(intDigits));
    // Drops leading zeros; a whole part of zeros only becomes empty.
    const size_t nz = d.whole.find_first_not_of('0');
    d.whole = nz == std::string::npos ? std::string() : d.whole.substr(nz);
    return d;
}

// Reads the number of a "#" token: an optional sign, then decimal digits, or hexadecimal ones
// after "$" or "0x". The whole text must be consumed and the result must fit 32 signed bits; on
// failure `value` is left untouched.
bool ParseCode(std::string_view s, long long& value) {
    int base = 10;
    bool negative = false;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return false;
    long long v = 0;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    if (negative) v = -v;
    // Unsigned hexadecimal codes above $7FFFFFFF wrap to the negative 32-bit number with the same
    // bits: $FFFFFFFF becomes -1.
    if (base == 16 && !negative && v > 0x7FFFFFFFLL && v <= 0xFFFFFFFFLL) v -= 0x100000000LL;
    if (v < -2147483648LL || v > 2147483647LL) return false;
    value = v;
    return true;
}

} // namespace

std::string IntToStrZero(int64_t Number, size_t Length) { return Poem_Zeros(Number, Length); }

// Builds a picture for FormatFloatBr: 2 decimals with thousands give ",0.00". Without decimals the
// picture is "0" and Thousands has no effect.
std::string FloatMask(int Decimals, bool Thousands) {
    if (Decimals <= 0) return "0";
    return std::string(Thousands ? "," : "") + "0." + std::string(static_cast<size_t>(Decimals), '0');
}

// The picture is written with '.' for decimals and ',' for thousands, while the result has them
// the other way round: 1234.5 with ",0.00" gives "1.234,50". An empty picture means ",0.00".
std::string FormatFloatBr(double Value, std::string_view Format) {
    const std::string picture = Format.empty() ? FloatMask(2, true) : std::string(Format);
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";

    // The first and last placeholder bound the numeric part; text outside them is kept as prefix
    // and suffix. A picture without placeholders is returned as it is.
    const size_t first = picture.find_first_of("0#.,");
    const size_t last = picture.find_last_of("0#.,");
    if (first == std::string::npos) return picture;
    const std::string prefix = picture.substr(0, first);
    const std::string suffix = picture.substr(last + 1);
    const std::string body = picture.substr(first, last - first + 1);

    const size_t point = body.find('.');
    const std::string intPart = body.substr(0, point);
    const std::string fracPart = point == std::string::npos ? std::string() : body.substr(point + 1);
    const bool grouping = intPart.find(',') != std::string::npos;
    int minInt = 0;
    for (char c : intPart) minInt += c == '0';
    int minFrac = 0, maxFrac = 0;
    for (char c : fracPart) {
        // Each '0' raises the minimum to its own position, so a '#' before a '0' is also
        // mandatory, while those after the last '0' are optional: "0.0#" shows 1.5 as "1,5" and
        // 1.25 as "1,25".
        if (c == '0') minFrac = ++maxFrac;
        else if (c == '#') ++maxFrac;
    }

    DecimalDigits d = RoundDecimal(Value, maxFrac);
    while (static_cast<int>(d.fraction.size()) > minFrac && !d.fraction.empty() && d.fraction.back() == '0')
        d.fraction.pop_back();
    std::string whole = d.whole;
    if (static_cast<int>(whole.size()) < minInt) whole.insert(0, static_cast<size_t>(minInt) - whole.size(), '0');
    if (grouping && whole.size() > 3) {
        std::string grouped;
        for (size_t i = 0; i < whole.size(); ++i) {
            // A separator goes in wherever a multiple of three digits remains: "1234567" gets one
            // before '2' and one before '5'.
            if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
            grouped += whole[i];
        }
        whole = grouped;
    }
    std::string number = whole;
    if (!d.fraction.empty()) number += "," + d.fraction;
    if (number.empty()) number = "0";
    // Tests the rounded digits, not Value, so -0.001 at two decimals shows as "0,00" without a
    // sign. A sign that stays goes before the prefix.
    const bool isZero = d.whole.empty() && d.fraction.find_first_not_of('0') == std::string::npos;
    return (Value < 0 && !isZero ? "-" : "") + prefix + number + suffix;
}

// Gives the value scaled by a power of ten as integer text: 12.345 with 2 decimals gives "1235".
// The sign of Decimals is ignored.
std::string FloatToIntStr(double Value, int Decimals) {
    const long double power = std::pow(10.0L, std::abs(Decimals));
    // Clear the binary noise of the product first (12.345 * 100 is stored
    // as 1234.4999...), then round half away from zero.
    const long double clean = SimpleRoundToEX(static_cast<long double>(Value) * power, -9);
    const long double rounded = SimpleRoundToEX(clean, 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0Lf", rounded);
    // A small negative value can round to negative zero, which prints as "-0".
    return std::string(buf) == "-0" ? "0" : buf;
}

bool EstaVazio(std::string_view Text) { return Text.empty(); }
bool NaoEstaVazio(std::string_view Text) { return !Text.empty(); }

// Cuts off the readable remark before converting: of "#3 | ETX" only "#3" is read, giving the byte
// 3.
std::string TraduzComando(std::string_view Text) {
    const size_t bar = Text.find(" | ");
    return AscToString(bar == std::string_view::npos ? Text : Text.substr(0, bar));
}

// A comma ends a token only when one has begun; otherwise it starts the next token. So "#13,#10"
// gives CR LF, and "A,,B" gives "A,B".
std::string AscToString(std::string_view Text) {
    const std::string s = Trim(Text);
    std::string out, token;
    auto close = [&] {
        // The double modulo keeps negative codes in the range 0 to 255: #300 gives 44 and #-1
        // gives 255.
        long long code;
        if (token.size() > 1 && token[0] == '#' && ParseCode(std::string_view(token).substr(1), code))
            out += static_cast<char>(static_cast<unsigned char>(((code % 256) + 256) % 256));
        else
            out += token;
        token.clear();
    };
    for (char c : s) {
        if (c == ',' && !token.empty()) close();
        else token += c;
    }
    if (!token.empty()) close();
    return out;
}

// Writes each byte as a code, commas included (#44), so that AscToString reads the same bytes
// back.
std::string StringToAsc(std::string_view Bytes) {
    std::string out;
    for (size_t i = 0; i < Bytes.size(); ++i) {
        if (i > 0) out += ',';
        out += '#' + std::to_string(static_cast<unsigned char>(Bytes[i]));
    }
    return out;
}
