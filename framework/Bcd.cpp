// Packed decimals: text, conversions and exact arithmetic on digit strings.
#include "framework/Bcd.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "framework/Currency.h"
#include "framework/FormatSettings.h"
#include "framework/MathErrors.h"
#include "framework/detail/Decimal.h"

namespace {

// The texts of packed-decimal failures.
constexpr const char* kInvalidBcd = "%s is not a valid BCD value";
constexpr const char* kBcdOverflow = "BCD overflow";
// Raised when a stored nibble is above 9, as opposed to a number that is too large.
constexpr const char* kDamagedBcd = "Invalid BCD value";

constexpr int kMaxDigits = 64;
// The places share a byte with the sign and are read through the mask 0x3F, so 63 is the largest
// count it can hold.
constexpr int kMaxPlaces = 63;

// value = (Negative ? -1 : 1) * Mag * 10^-Scale; Mag holds decimal digits
// without leading zeros ("" for zero).
struct Num {
    bool Negative = false;
    std::string Mag;
    // May be negative while a value is being built, which stands for trailing zeros not written
    // out; ToBcd expands them.
    int Scale = 0;
};

void StripLeading(std::string& s) {
    // An all-zero or empty text gives npos, which the minimum turns into the full length, so "000"
    // becomes "", the one form of zero used here.
    s.erase(0, std::min(s.find_first_not_of('0'), s.size()));
}

int CompareMag(const std::string& a, const std::string& b) {
    // Length may decide only because both magnitudes are free of leading zeros; at equal length
    // the text order is the numeric order. "99" is thus below "100".
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string AddMag(const std::string& a, const std::string& b) {
    std::string r;
    int carry = 0;
    // Runs from the last digit, and once more for a carry left at the end: "99" plus "1" yields 0,
    // 0, 1 and then "100" after the reversal. Both operands must already have the same scale.
    for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        int s = carry;
        if (i < a.size()) s += a[a.size() - 1 - i] - '0';
        if (i < b.size()) s += b[b.size() - 1 - i] - '0';
        r.push_back(char('0' + s % 10));
        carry = s / 10;
    }
    std::reverse(r.begin(), r.end());
    StripLeading(r);
    return r;
}

// a - b for a >= b.
std::string SubMag(const std::string& a, const std::string& b) {
    std::string r;
    int borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // s lies between -10 and 9, so adding 10 before the remainder gives the right digit with
        // or without a borrow. "100" minus "1" gives 9, 9, 0, which is "99" once reversed and
        // stripped. With a below b the last borrow would be lost.
        int s = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = s < 0;
        r.push_back(char('0' + (s + 10) % 10));
    }
    std::reverse(r.begin(), r.end());
    StripLeading(r);
    return r;
}

std::string MulMag(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return {};
    // A product has at most as many digits as both factors together. Column sums are collected
    // first and carried afterwards: "12" times "12" fills 0, 1, 4, 4, which is "144".
    std::vector<int> acc(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            acc[i + j + 1] += (a[i] - '0') * (b[j] - '0');
    for (size_t k = acc.size() - 1; k > 0; --k) {
        acc[k - 1] += acc[k] / 10;
        acc[k] %= 10;
    }
    std::string r;
    for (int d : acc)
        r.push_back(char('0' + d));
    StripLeading(r);
    return r;
}

// Long division: quotient of a / b (b non-zero) and whether a remainder is left.
std::string DivMag(const std::string& a, const std::string& b, bool& inexact) {
    std::string q, rem;
    for (char c : a) {
        rem.push_back(c);
        // A zero brought down onto an empty remainder must vanish again, because CompareMag relies
        // on stripped input.
        StripLeading(rem);
        int d = 0;
        // The remainder was below b before the new digit came down, so at most nine subtractions
        // follow. An empty b would never end this loop, hence the non-zero precondition. "700" by
        // "3" gives 2, 3, 3 and leaves 1.
        while (CompareMag(rem, b) >= 0) {
            rem = SubMag(rem, b);
            ++d;
        }
        q.push_back(char('0' + d));
    }
    StripLeading(q);
    inexact = !rem.empty();
    return q;
}

// Drops `count` trailing digits of the magnitude, rounding half away from zero.
void DropDigits(Num& n, int count) {
    if (count <= 0) return;
    // With more digits to drop than there are, the first dropped digit is an implied zero, so the
    // result is zero: 0.007 to whole units has one digit and drops three.
    if (size_t(count) > n.Mag.size()) {
        n.Mag.clear();
    } else {
        // Only the first dropped digit matters for half away from zero, and the sign is kept
        // apart, so -2.5 becomes -3. If the whole magnitude goes, 0.6 still rounds to "1", since
        // AddMag takes "" as zero.
        bool up = n.Mag[n.Mag.size() - size_t(count)] >= '5';
        n.Mag.resize(n.Mag.size() - size_t(count));
        if (up) n.Mag = AddMag(n.Mag, "1");
        StripLeading(n.Mag);
    }
    n.Scale -= count;
}

Num FromBcd(const TBcd& b) {
    Num n;
    // The low six bits are the places and 0x80 is the sign; bit 0x40 is ignored here.
    int places = b.SignSpecialPlaces & 0x3F;
    int precision = std::min<int>(b.Precision, kMaxDigits);
    for (int i = 0; i < precision; ++i) {
        int d = BcdDigit(b, i);
        // A nibble above 9 is a damaged record, not a number.
        if (d > 9) throw EBcdException(kDamagedBcd);
        n.Mag.push_back(char('0' + d));
    }
    // Places beyond the stored digits stand for leading zeros of the fraction.
    n.Scale = places;
    StripLeading(n.Mag);
    // Must follow the stripping: a stored minus zero becomes plain zero, which the sign tests in
    // BcdCompare and IsBcdNegative depend on.
    n.Negative = (b.SignSpecialPlaces & 0x80) != 0 && !n.Mag.empty();
    return n;
}

TBcd ToBcd(Num n) {
    StripLeading(n.Mag);
    // Writes out the zeros a negative scale stands for: "12" with scale -3 becomes "12000". For
    // zero the added digits are stripped again.
    if (n.Scale < 0) {
        n.Mag.append(size_t(-n.Scale), '0');
        n.Scale = 0;
        StripLeading(n.Mag);
    }
    // Too many places or digits: round the fraction off.
    int intDigits = std::max<int>(int(n.Mag.size()) - n.Scale, 0);
    if (intDigits > kMaxDigits) throw EBcdOverflowException(kBcdOverflow);
    // The larger of the two overruns decides. With 60 integer digits and 10 places, 6 places are
    // rounded off and 4 remain.
    int excess = std::max(n.Scale - kMaxPlaces, intDigits + n.Scale - kMaxDigits);
    if (excess > 0) {
        DropDigits(n, excess);
        // Rounding can carry into a new integer digit: 64 nines followed by .9 become a number of
        // 65 digits, which is refused.
        intDigits = std::max<int>(int(n.Mag.size()) - n.Scale, 0);
        if (intDigits > kMaxDigits) throw EBcdOverflowException(kBcdOverflow);
    }
    TBcd b;
    // At least one integer digit is stored, so 0.25 is kept as the digits 0, 2, 5 with precision
    // 3, and zero as a single 0.
    int shownInt = std::max(intDigits, 1);
    if (shownInt + n.Scale > kMaxDigits) shownInt = intDigits;
    int precision = shownInt + n.Scale;
    std::string digits(size_t(precision) - std::min(n.Mag.size(), size_t(precision)), '0');
    digits += n.Mag;
    b.Precision = uint8_t(precision);
    // The sign is set only for a non-zero magnitude, so a small negative value rounded away does
    // not become minus zero.
    b.SignSpecialPlaces = uint8_t(n.Scale) | ((n.Negative && !n.Mag.empty()) ? 0x80 : 0);
    for (int i = 0; i < precision; ++i) {
        uint8_t d = uint8_t(digits[size_t(i)] - '0');
        // Digits are OR-ed in, high nibble first, so Fraction must start zeroed. The digits 0, 2,
        // 5 give the bytes 0x02 and 0x50.
        b.Fraction[i / 2] |= (i % 2 == 0) ? uint8_t(d << 4) : d;
    }
    return b;
}

// Accepts outer spaces, one leading sign, digits and a single separator; an exponent or thousands
// mark fails. The length is not limited here, which is left to the caller. On failure n may be
// partly filled.
bool ParseBcd(std::string_view text, char decSep, Num& n) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' '))
        ++b;
    while (e > b && (text[e - 1] == ' '))
        --e;
    text = text.substr(b, e - b);
    n = Num();
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) n.Negative = text[i++] == '-';
    bool point = false, any = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            n.Mag.push_back(c);
            // Trailing zeros count too: "1.50" gives the magnitude "150" with scale 2.
            if (point) ++n.Scale;
            any = true;
        } else if (c == decSep && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // A lone sign or separator is no number, while ".5" and "5." pass.
    if (!any) return false;
    StripLeading(n.Mag);
    if (n.Mag.empty()) n.Negative = false;
    return true;
}

// Decimal text of a number with the given separator.
std::string NumText(Num n, char decSep) {
    // Trailing fraction zeros are not shown.
    while (n.Scale > 0 && !n.Mag.empty() && n.Mag.back() == '0') {
        n.Mag.pop_back();
        --n.Scale;
    }
    if (n.Mag.empty()) return "0";
    std::string digits = n.Mag;
    // Pads until one digit stands before the separator: "5" with scale 3 becomes "0005" and is
    // shown as 0.005.
    if (int(digits.size()) <= n.Scale) digits.insert(0, size_t(n.Scale - int(digits.size()) + 1), '0');
    std::string out = n.Negative ? "-" : "";
    out += digits.substr(0, digits.size() - size_t(n.Scale));
    if (n.Scale > 0) {
        out.push_back(decSep);
        out += digits.substr(digits.size() - size_t(n.Scale));
    }
    return out;
}

// Brings both to the larger scale without changing their values: 1.5 beside 0.25 becomes "150"
// with scale 2. Zero stays "", since padded zeros would break the comparison by length.
void Align(Num& a, Num& b) {
    if (a.Scale < b.Scale) {
        if (!a.Mag.empty()) a.Mag.append(size_t(b.Scale - a.Scale), '0');
        a.Scale = b.Scale;
    }
    if (b.Scale < a.Scale) {
        if (!b.Mag.empty()) b.Mag.append(size_t(a.Scale - b.Scale), '0');
        b.Scale = a.Scale;
    }
}

Num AddNum(Num a, Num b) {
    Align(a, b);
    Num r;
    r.Scale = a.Scale;
    if (a.Negative == b.Negative) {
        r.Mag = AddMag(a.Mag, b.Mag);
        r.Negative = a.Negative;
    } else if (CompareMag(a.Mag, b.Mag) >= 0) {
        r.Mag = SubMag(a.Mag, b.Mag);
        r.Negative = a.Negative;
    } else {
        r.Mag = SubMag(b.Mag, a.Mag);
        r.Negative = b.Negative;
    }
    if (r.Mag.empty()) r.Negative = false;
    return r;
}

framework_detail::Decimal ToDecimal(const Num& n) {
    framework_detail::Decimal d;
    d.Negative = n.Negative;
    d.Digits = n.Mag;
    // The exponent is the number of digits before the point: 2 for 12.5 and -1 for 0.05.
    // DoubleToBcd applies the inverse.
    d.Exponent = int(n.Mag.size()) - n.Scale;
    d.Strip();
    if (d.IsZero()) d.Negative = false;
    return d;
}

} // namespace

// Index 0 is the leftmost stored digit. The raw nibble is returned, possibly above 9, and the
// caller must keep i within the 64 nibbles.
int BcdDigit(const TBcd& value, int i) {
    uint8_t byte = value.Fraction[i / 2];
    return (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
}

bool TryStrToBcd(std::string_view text, TBcd& value) {
    return TryStrToBcd(text, value, FormatSettings());
}
// Unlike ToBcd, this refuses to round: digits that matter and do not fit give false, and value is
// then left as it was.
bool TryStrToBcd(std::string_view text, TBcd& value, const TFormatSettings& s) {
    Num n;
    if (!ParseBcd(text, s.DecimalSeparator, n)) return false;
    int intDigits = std::max<int>(int(n.Mag.size()) - n.Scale, 0);
    if (intDigits + n.Scale > kMaxDigits || n.Scale > kMaxPlaces) {
        // Only trailing zeros of the fraction may be given up.
        while (n.Scale > 0 && !n.Mag.empty() && n.Mag.back() == '0' &&
               (intDigits + n.Scale > kMaxDigits || n.Scale > kMaxPlaces)) {
            n.Mag.pop_back();
            --n.Scale;
        }
        // A zero has no digits to remove in the loop above, so its surplus places are simply
        // capped.
        if (n.Mag.empty()) n.Scale = std::min(n.Scale, kMaxPlaces);
        if (intDigits + n.Scale > kMaxDigits || n.Scale > kMaxPlaces) return false;
    }
    value = ToBcd(n);
    return true;
}

TBcd StrToBcd(std::string_view text) {
    return StrToBcd(text, FormatSettings());
}
TBcd StrToBcd(std::string_view text, const TFormatSettings& s) {
    Num n;
    // Parsing once here separates malformed text, which raises EBcdException, from a well-formed
    // number that does not fit, which raises the overflow below.
    if (!ParseBcd(text, s.DecimalSeparator, n)) {
        std::string msg = kInvalidBcd;
        throw EBcdException(msg.replace(msg.find("%s"), 2, std::string(text)));
    }
    TBcd b;
    if (!TryStrToBcd(text, b, s)) throw EBcdOverflowException(kBcdOverflow);
    return b;
}

std::string BcdToStr(const TBcd& value) {
    return BcdToStr(value, FormatSettings());
}
std::string BcdToStr(const TBcd& value, const TFormatSettings& s) {
    return NumText(FromBcd(value), s.DecimalSeparator);
}

std::string FormatBcd(std::string_view format, const TBcd& value) {
    // The digits go to the formatter as decimals and not through a double, so digits beyond double
    // precision are kept.
    return framework_detail::FormatDecimalPicture(format, ToDecimal(FromBcd(value)), FormatSettings(), false);
}

TBcd IntegerToBcd(int64_t value) {
    Num n;
    n.Negative = value < 0;
    // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude does not fit int64_t.
    uint64_t mag = n.Negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    n.Mag = mag ? std::to_string(mag) : "";
    return ToBcd(n);
}

int64_t BcdToInteger(const TBcd& value, bool truncate) {
    Num n = FromBcd(value);
    if (truncate) {
        // 0.005 has fewer digits than places, so the cut is limited to the digits present.
        // Truncation turns -2.5 into -2, the rounding branch into -3.
        int drop = std::min<int>(n.Scale, int(n.Mag.size()));
        n.Mag.resize(n.Mag.size() - size_t(drop));
        n.Scale = 0;
    } else {
        DropDigits(n, n.Scale);
    }
    StripLeading(n.Mag);
    // No int64_t has more than 19 digits, and 19 digits cannot overflow the 128-bit sum below.
    if (n.Mag.size() > 19) throw EBcdOverflowException(kBcdOverflow);
    unsigned __int128 m = 0;
    for (char c : n.Mag)
        m = m * 10 + unsigned(c - '0');
    // The negative range reaches one further than the positive one.
    if (n.Negative ? m > (unsigned __int128)INT64_MAX + 1 : m > (unsigned __int128)INT64_MAX)
        throw EBcdOverflowException(kBcdOverflow);
    return n.Negative ? int64_t(-(__int128)m) : int64_t(m);
}

TBcd DoubleToBcd(double value) {
    framework_detail::Decimal d = framework_detail::DecimalOfDouble(value);
    if (d.Nan || d.Inf) throw EBcdOverflowException(kBcdOverflow);
    // The digits the general text form shows, as the framework converts.
    d.RoundToDigits(15);
    Num n;
    n.Negative = d.Negative && !d.IsZero();
    n.Mag = d.Digits;
    // Negative for large values such as 1e20, where ToBcd supplies the zeros; from 1e64 on it
    // raises overflow.
    n.Scale = int(d.Digits.size()) - d.Exponent;
    return ToBcd(n);
}

double BcdToDouble(const TBcd& value) {
    // from_chars accepts only the point, so the separator is fixed and the format settings play no
    // part.
    std::string text = NumText(FromBcd(value), '.');
    double d = 0;
    std::from_chars(text.data(), text.data() + text.size(), d);
    return d;
}

bool CurrToBCD(const Currency& value, TBcd& bcd, int precision, int places) {
    Num n;
    n.Negative = value.Raw() < 0;
    uint64_t mag = n.Negative ? uint64_t(0) - uint64_t(value.Raw()) : uint64_t(value.Raw());
    n.Mag = mag ? std::to_string(mag) : "";
    // The raw value counts ten-thousandths, so 12.34 arrives as 123400 with four places.
    n.Scale = 4;
    return NormalizeBcd(ToBcd(n), bcd, precision, places);
}

TBcd CurrToBCD(const Currency& value, int precision, int places) {
    TBcd b;
    // Raised for illegal precision or places as well as for lost digits.
    if (!CurrToBCD(value, b, precision, places)) throw EBcdOverflowException(kBcdOverflow);
    return b;
}

bool BCDToCurr(const TBcd& value, Currency& curr) {
    Num n = FromBcd(value);
    if (n.Scale > 4) {
        // Half to even at the fourth place, as money rounds.
        int drop = n.Scale - 4;
        std::string tail = n.Mag.size() >= size_t(drop) ? n.Mag.substr(n.Mag.size() - size_t(drop)) : n.Mag;
        // A tie needs the 5 exactly at the fifth place. 0.000005 also has the tail "5", but fewer
        // digits than are dropped, so it is no tie.
        bool exactHalf = !tail.empty() && tail[0] == '5' &&
                         tail.find_first_not_of('0', 1) == std::string::npos && n.Mag.size() >= size_t(drop);
        bool keptEven =
            n.Mag.size() <= size_t(drop) || (n.Mag[n.Mag.size() - size_t(drop) - 1] - '0') % 2 == 0;
        // 1.00005 is a tie on an even 0 and is cut to 1.0000; 1.00015 is a tie on an odd 1 and
        // goes through DropDigits to 1.0002.
        if (exactHalf && keptEven) {
            n.Mag.resize(n.Mag.size() - size_t(drop));
            n.Scale = 4;
            StripLeading(n.Mag);
        } else {
            DropDigits(n, drop);
        }
    }
    // Brings fewer places up to ten-thousandths: 1.5 becomes the raw value 15000.
    if (n.Scale < 4 && !n.Mag.empty()) n.Mag.append(size_t(4 - n.Scale), '0');
    if (n.Mag.size() > 19) return false;
    unsigned __int128 m = 0;
    for (char c : n.Mag)
        m = m * 10 + unsigned(c - '0');
    if (n.Negative ? m > (unsigned __int128)INT64_MAX + 1 : m > (unsigned __int128)INT64_MAX) return false;
    curr = Currency::FromRaw(n.Negative ? int64_t(-(__int128)m) : int64_t(m));
    return true;
}

Currency BCDToCurr(const TBcd& value) {
    Currency c;
    if (!BCDToCurr(value, c)) throw EBcdOverflowException(kBcdOverflow);
    return c;
}

void BcdAdd(const TBcd& a, const TBcd& b, TBcd& result) {
    // Both operands are decoded before the assignment, so result may be the same object as a or b.
    // The sum keeps the larger scale: 1.50 plus 0.5 is stored as 2.00.
    result = ToBcd(AddNum(FromBcd(a), FromBcd(b)));
}

void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& result) {
    Num nb = FromBcd(b);
    // Zero keeps its plus sign, so that no minus zero enters AddNum.
    if (!nb.Mag.empty()) nb.Negative = !nb.Negative;
    result = ToBcd(AddNum(FromBcd(a), nb));
}

void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& result) {
    Num x = FromBcd(a), y = FromBcd(b), r;
    r.Mag = MulMag(x.Mag, y.Mag);
    // Scales add up: 15 times 25 gives 375 with scale 3 for 1.5 times 0.25. ToBcd rounds off
    // places beyond what a record holds.
    r.Scale = x.Scale + y.Scale;
    r.Negative = x.Negative != y.Negative && !r.Mag.empty();
    result = ToBcd(r);
}

void BcdDivide(const TBcd& dividend, const TBcd& divisor, TBcd& result) {
    Num x = FromBcd(dividend), y = FromBcd(divisor);
    if (y.Mag.empty()) {
        // Zero by zero is an invalid operation, any other number by zero a division by zero.
        if (x.Mag.empty()) throw EInvalidOp(framework::kInvalidOpText);
        throw EZeroDivide(framework::kZeroDivideText);
    }
    Num r;
    if (!x.Mag.empty()) {
        // Scale the dividend so that the quotient carries one digit more
        // than fits, then round that digit off.
        int extra = kMaxDigits + 2 + int(y.Mag.size()) - int(x.Mag.size());
        if (extra < 0) extra = 0;
        std::string num = x.Mag + std::string(size_t(extra), '0');
        bool inexact;
        r.Mag = DivMag(num, y.Mag, inexact);
        // The appended zeros count as places. For 1 by 3, extra is 66, the quotient is 66 threes
        // with scale 66, and three are rounded off below to leave 63.
        r.Scale = x.Scale - y.Scale + extra;
        r.Negative = x.Negative != y.Negative;
        // Fit to 64 digits with rounding, then drop trailing zeros.
        int intDigits = std::max<int>(int(r.Mag.size()) - r.Scale, 0);
        int excess = std::max(r.Scale - kMaxPlaces, intDigits + r.Scale - kMaxDigits);
        excess = std::max(excess, int(r.Mag.size()) - kMaxDigits);
        // Only fraction digits may go; integer digits beyond 64 are left for ToBcd to refuse.
        if (excess > 0) DropDigits(r, std::min(excess, r.Scale));
        while (r.Scale > 0 && !r.Mag.empty() && r.Mag.back() == '0') {
            r.Mag.pop_back();
            --r.Scale;
        }
        if (r.Mag.empty()) r.Negative = false;
    }
    result = ToBcd(r);
}

int BcdCompare(const TBcd& a, const TBcd& b) {
    Num x = FromBcd(a), y = FromBcd(b);
    if (x.Negative != y.Negative) return x.Negative ? -1 : 1;
    // Equal scales make 1.5 and 1.50 compare as equal. Among negatives the larger magnitude is the
    // smaller number, hence the sign change below.
    Align(x, y);
    int c = CompareMag(x.Mag, y.Mag);
    return x.Negative ? -c : c;
}

bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places) {
    // Illegal arguments return false with out untouched, whereas a loss of digits also returns
    // false but still writes the cut value.
    if (precision > kMaxDigits || precision < 0 || places < 0 || places > precision) return false;
    int inPlaces = in.SignSpecialPlaces & 0x3F;
    int inPrecision = std::min<int>(in.Precision, kMaxDigits);
    bool exact = true;
    TBcd r = in;
    if (precision != inPrecision || places != inPlaces) {
        std::memset(r.Fraction, 0, sizeof r.Fraction);
        // Dropped decimal places are cut, not rounded.
        for (int i = inPrecision - (inPlaces - places); i < inPrecision; ++i)
            if (i >= 0 && BcdDigit(in, i) != 0) exact = false;
        // The number of leading integer digits that no longer fit; negative when zeros must be
        // added in front. 12.34 to precision 6 and 3 places gives -1 and the digits 012340.
        int shift = (inPrecision - inPlaces) - (precision - places);
        for (int i = 0; i < shift && i < inPrecision; ++i)
            if (BcdDigit(in, i) != 0) exact = false;
        int keep = inPrecision - std::max(inPlaces - places, 0); // digits of `in` still wanted
        for (int i = 0; i < precision; ++i) {
            int src = i + shift;
            int d = (src >= 0 && src < keep) ? BcdDigit(in, src) : 0;
            r.Fraction[i / 2] |= (i % 2 == 0) ? uint8_t(d << 4) : uint8_t(d);
        }
    } else {
        // Clears the nibbles behind the last digit, so leftovers there do not reach out.
        for (int i = precision; i < 64; ++i)
            r.Fraction[i / 2] &= (i % 2 == 0) ? 0x0F : 0xF0;
    }
    r.Precision = uint8_t(precision);
    r.SignSpecialPlaces = uint8_t((in.SignSpecialPlaces & 0x80) | places);
    out = r;
    return exact;
}

int BcdPrecision(const TBcd& value) {
    Num n = FromBcd(value);
    // Counts from the first non-zero digit and includes trailing zeros: 1.50 gives 3, 0.05 gives 1
    // and zero gives 0.
    return int(n.Mag.size());
}

int BcdScale(const TBcd& value) {
    // The stored count, trailing zeros included: 1.50 gives 2, where GetBcdScale gives 1.
    return value.SignSpecialPlaces & 0x3F;
}

bool IsBcdNegative(const TBcd& value) {
    return FromBcd(value).Negative;
}

bool IsBcdZero(const TBcd& value) {
    return FromBcd(value).Mag.empty();
}

TBcd operator+(const TBcd& a, const TBcd& b) {
    TBcd r;
    BcdAdd(a, b, r);
    return r;
}
TBcd operator-(const TBcd& a, const TBcd& b) {
    TBcd r;
    BcdSubtract(a, b, r);
    return r;
}
TBcd operator*(const TBcd& a, const TBcd& b) {
    TBcd r;
    BcdMultiply(a, b, r);
    return r;
}
TBcd operator/(const TBcd& a, const TBcd& b) {
    TBcd r;
    BcdDivide(a, b, r);
    return r;
}

// ---- Digits of packed decimals ------------------------------------------------

namespace {

int Digit(const TBcd& bcd, int i) {
    const uint8_t b = bcd.Fraction[i / 2];
    return (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
}

// The digit count the record claims, kept within its 64 nibbles.
int DigitCount(const TBcd& bcd) {
    // The limit keeps the loops of the callers inside Fraction, whatever Precision says.
    return std::min<int>(bcd.Precision, 64);
}

} // namespace

long double Exponent10(int n) {
    static const long double power10[19] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                            1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                            1e14L, 1e15L, 1e16L, 1e17L, 1e18L};
    // Negative powers are not formed; they give 1 like zero does.
    if (n <= 0) return 1.0L;
    long double result = 1.0L;
    // Larger powers are built from steps of 18, the end of the table: 40 becomes 1e18 times 1e18
    // times 1e4.
    while (n > 18) {
        result *= power10[18];
        n -= 18;
    }
    return result * power10[n];
}

int GetBcdPrecision(const TBcd& bcd) {
    const int digits = DigitCount(bcd);
    int first = -1, last = -1;
    for (int i = 0; i < digits; ++i)
        if (Digit(bcd, i) != 0) {
            if (first < 0) first = i;
            last = i;
        }
    // Counts the span from the first to the last non-zero digit, so zeros at either end are left
    // out: 1.50 gives 2, and so does 1200.
    return first < 0 ? 0 : last - first + 1;
}

int GetBcdScale(const TBcd& bcd) {
    const int digits = DigitCount(bcd);
    const int places = bcd.SignSpecialPlaces & 0x7F;
    // A record claiming more places than digits gives 0, which also keeps intDigits from going
    // negative.
    if (places > digits) return 0;
    const int intDigits = digits - places;
    for (int i = digits - 1; i >= intDigits; --i)
        if (Digit(bcd, i) != 0) return i - intDigits + 1;
    return 0;
}

bool IsBcdInt(const TBcd& bcd) {
    const int digits = DigitCount(bcd);
    // The limit keeps the start index from going negative. 2.00 and zero both count as whole
    // numbers.
    const int places = std::min(bcd.SignSpecialPlaces & 0x7F, digits);
    for (int i = digits - places; i < digits; ++i)
        if (Digit(bcd, i) != 0) return false;
    return true;
}
