// Numeric values in the server's base-10000 form: text, double, packed
// decimal and 64-bit integer conversions, and comparison.
#include "data/postgresql/PgObjectsUni.h"

#include "data/postgresql/detail/PgValueTexts.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace txt = postgresql_detail::pgvaluetext;

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The refused text goes into the message as it was given, so the caller sees exactly what could
// not be read.
[[noreturn]] void InvalidNumericString(const std::string& Value) {
    throw EConvertError(Format(txt::InvalidNumericString, {Value}));
}

} // namespace

TPgNumeric::TPgNumeric(const std::string& Value) {
    SetAsString(Value);
}

TPgNumeric::TPgNumeric(double Value) {
    SetAsFloat(Value);
}

TPgNumeric::TPgNumeric(std::int64_t Value) {
    SetAsLargeint(Value);
}

// Makes a value with ADigitCount zero words, to be filled afterwards. The count is checked by
// SetDigitCount before the other fields are set.
TPgNumeric::TPgNumeric(int ADigitCount, int AWeight, int AScale, int ASign) {
    SetDigitCount(ADigitCount);
    FWeight = AWeight;
    FScale = AScale;
    FSign = ASign;
    FIsNull = false;
}

// The words are taken as given and not stripped, so a value made here may carry zero words at
// either end. SetDigitCount runs first for its limit check.
TPgNumeric::TPgNumeric(int AWeight, int AScale, int ASign, const TDigitArray& ADigits) {
    SetDigitCount(static_cast<int>(ADigits.size()));
    FDigits = ADigits;
    FWeight = AWeight;
    FScale = AScale;
    FSign = ASign;
    FIsNull = false;
}

TPgNumeric::~TPgNumeric() {
    Clear();
}

// Leaves FIsNull alone. The setters that use Clear for zero, NaN or the infinities therefore set
// FIsNull to false themselves afterwards.
void TPgNumeric::Clear() {
    FDigits.clear();
    FDigitCount = 0;
    FWeight = 0;
    FSign = NUMERIC_POS;
    FScale = 0;
}

// A source of another class is refused before any field changes.
void TPgNumeric::Assign(const TPgSharedObject& Source) {
    const auto* source = dynamic_cast<const TPgNumeric*>(&Source);
    if (!source) throw Exception(txt::CannotConvertType);
    TPgSharedObject::Assign(Source);
    FDigitCount = source->FDigitCount;
    FWeight = source->FWeight;
    FSign = source->FSign;
    FScale = source->FScale;
    FDigits = source->FDigits;
}

// Keeps FDigitCount equal to the size of FDigits. The range check comes before any change, so a
// refused count leaves the value as it was. Growing adds zero words at the end and keeps those
// already there.
void TPgNumeric::SetDigitCount(int Value) {
    if (Value == FDigitCount && static_cast<int>(FDigits.size()) == Value) return;
    if (Value < 0 || Value > MaxNumericWords) throw EConvertError(txt::InvalidNumericValue);
    FDigitCount = Value;
    FDigits.resize(static_cast<size_t>(Value), 0);
}

// Brings the words to the shortest form the setters store. Words 0, 12, 0 with weight 1 become the
// single word 12 with weight 0. FScale is not touched.
void TPgNumeric::Strip() {
    // Leading zero words above weight 0 (the word of weight 0 stays, so 0.5
    // keeps the words 0, 5000).
    size_t lead = 0;
    // Each dropped word lowers the weight by one, so the words that stay keep their power of
    // 10000.
    while (lead < FDigits.size() && FWeight > 0 && FDigits[lead] == 0) {
        ++lead;
        --FWeight;
    }
    if (lead > 0) FDigits.erase(FDigits.begin(), FDigits.begin() + static_cast<std::ptrdiff_t>(lead));
    // Trailing zeros go without a change of weight, because the weight belongs to the first word.
    // 50000 is thus stored as the word 5 with weight 1.
    while (!FDigits.empty() && FDigits.back() == 0)
        FDigits.pop_back();
    FDigitCount = static_cast<std::int32_t>(FDigits.size());
    // Zero has no words and is always positive here, so a text such as -0 ends up as plain zero.
    if (FDigits.empty()) {
        FSign = NUMERIC_POS;
        FWeight = 0;
    }
}

// Decimal digits into words: the first collected digit stands at the power
// 10^DWeight; DScale is the display scale. Four zero places in front of the
// digits and three behind let every word be cut from whole places.
void TPgNumeric::SetFromDecimalDigits(const std::string& Digits, int DWeight, bool Negative, int DScale) {
    // For 12345 with DWeight 4 the weight is 1, the offset 3 and the count 2. The places are
    // 000012345000, and the cuts at 1 and 5 give the words 1 and 2345.
    std::string places = "0000" + Digits + "000";
    // Division rounded down, which C++ does not do for negative numbers. Powers -1 to -4 belong to
    // the word of weight -1, and -5 starts weight -2.
    const int weight = DWeight >= 0 ? DWeight / DEC_DIGITS : -((-DWeight - 1) / DEC_DIGITS + 1);
    // Zero places that stand before the first digit inside its word, from 0 to 3.
    const int offset = (weight + 1) * DEC_DIGITS - (DWeight + 1);
    const int count = (static_cast<int>(Digits.size()) + offset + 3) / DEC_DIGITS;
    TDigitArray words(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        const size_t p = static_cast<size_t>(4 - offset + 4 * k);
        words[size_t(k)] = static_cast<std::uint16_t>((places[p] - '0') * 1000 + (places[p + 1] - '0') * 100 +
                                                      (places[p + 2] - '0') * 10 + (places[p + 3] - '0'));
    }
    // Throws for too many words before anything else is stored, so a value that is too long leaves
    // the old one in place.
    SetDigitCount(count);
    FDigits = std::move(words);
    FWeight = weight;
    FSign = Negative ? NUMERIC_NEG : NUMERIC_POS;
    FScale = DScale;
    Strip();
    FIsNull = false;
}

// Reads blanks, a sign, digits with at most one point, an exponent and blanks again. The names of
// NaN and the infinities must match the whole text. All checks come before the value is stored, so
// a refused text leaves the old value.
void TPgNumeric::SetAsString(const std::string& Value) {
    if (Value == SNumericNaN || Value == SNumericInfinity || Value == SNumericNegInfinity) {
        Clear();
        FSign =
            Value == SNumericNaN ? NUMERIC_NAN : (Value == SNumericInfinity ? NUMERIC_INF : NUMERIC_NEGINF);
        FIsNull = false;
        return;
    }
    const char localPoint = FormatSettings().DecimalSeparator;
    // Both the point and the local decimal separator are accepted, whichever the text uses.
    auto isPoint = [&](char c) { return c == '.' || c == localPoint; };
    size_t i = 0;
    const size_t n = Value.size();
    while (i < n && Value[i] == ' ')
        ++i;
    if (i == n) InvalidNumericString(Value);
    bool negative = false;
    if (Value[i] == '+') {
        ++i;
    } else if (Value[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == n) InvalidNumericString(Value);
    bool havePoint = false;
    if (isPoint(Value[i])) {
        havePoint = true;
        ++i;
    }
    // At least one digit must follow the sign and an optional point, so ".5" and "5." are read but
    // "." is refused.
    if (i == n || !IsDigit(Value[i])) InvalidNumericString(Value);

    std::string digits;
    // dweight is the power of ten of the first digit collected and dscale the number of digits
    // after the point. 123.45 gives 2 and 2, and .5 gives -1 and 1. Leading zeros count as digits
    // too.
    int dweight = -1, dscale = 0;
    for (; i < n; ++i) {
        const char c = Value[i];
        if (IsDigit(c)) {
            if (static_cast<int>(digits.size()) >= MaxDigits) throw EConvertError(txt::InvalidNumericValue);
            digits += c;
            if (havePoint)
                ++dscale;
            else
                ++dweight;
        } else if (isPoint(c)) {
            if (havePoint) InvalidNumericString(Value);
            havePoint = true;
        } else {
            break;
        }
    }
    if (i < n && (Value[i] == 'e' || Value[i] == 'E')) {
        ++i;
        const size_t start = i;
        if (i < n && (Value[i] == '+' || Value[i] == '-')) ++i;
        while (i < n && IsDigit(Value[i]))
            ++i;
        if (i == start) InvalidNumericString(Value);
        const int exponent = StrToInt(Value.substr(start, i - start));
        // The sum is formed in 64 bits so that a large exponent cannot overflow it, and it is
        // bounded before dweight takes it.
        if (std::abs(static_cast<long long>(dweight) + exponent) > 4 * (MaxNumericWords + 1) + MaxDigits)
            throw EConvertError(txt::InvalidNumericValue);
        // An exponent moves the point only: 1.5e3 gets dweight 3 and dscale 0, while 1.5e-3 gets
        // dweight -3 and dscale 4.
        dweight += exponent;
        dscale = std::max(dscale - exponent, 0);
    }
    while (i < n && Value[i] == ' ')
        ++i;
    if (i < n) InvalidNumericString(Value);
    SetFromDecimalDigits(digits, dweight, negative, dscale);
}

namespace {

// Four decimal places of a word, or its digits without leading zeros.
void AppendWord(std::string& Out, int Word, bool Pad) {
    // The word 7 gives 0007 when padded and 7 when not. An unpadded zero still gives one 0, since
    // the search stops at the last place.
    char digits[4] = {char('0' + Word / 1000), char('0' + Word / 100 % 10), char('0' + Word / 10 % 10),
                      char('0' + Word % 10)};
    int first = 0;
    if (!Pad)
        while (first < 3 && digits[first] == '0')
            ++first;
    Out.append(digits + first, digits + 4);
}

// The text of the words with the given decimal point.
std::string WordsToText(const TDigitArray& Digits, int Weight, int Sign, char Point) {
    // Words 1, 2345, 5000 with weight 1 give 12345.5. The display scale plays no part, so zeros at
    // the end of a fraction are not shown.
    std::string result;
    const int count = static_cast<int>(Digits.size());
    result.reserve(static_cast<size_t>(4 * (count + std::max(Weight, 0)) + 4));
    if (Sign == NUMERIC_NEG) result += '-';
    // Places without a stored word read as zero. This fills both the words stripped from the end
    // of a whole number and the gap between the point and a first word of weight below -1.
    auto word = [&](int index) -> int { return index >= 0 && index < count ? Digits[size_t(index)] : 0; };
    if (Weight < 0) {
        result += '0';
    } else {
        // Only the first word goes without padding; the later ones need all four places to keep
        // their value.
        for (int w = Weight; w >= 0; --w)
            AppendWord(result, word(Weight - w), w != Weight);
    }
    // A negative weight of the last word means that there is a fraction.
    const int lastWeight = Weight - count + 1;
    if (lastWeight < 0) {
        const size_t point = result.size();
        result += Point;
        for (int w = -1; w >= lastWeight; --w)
            AppendWord(result, word(Weight - w), true);
        while (result.size() > point + 1 && result.back() == '0')
            result.pop_back();
        // When every fraction digit was a trimmed zero, the point goes as well.
        if (result.size() == point + 1) result.pop_back();
    }
    return result;
}

} // namespace

std::string TPgNumeric::GetAsString() const {
    // Without words the sign tells zero from NaN and the infinities, and FIsNull comes before
    // both.
    if (FDigitCount == 0) {
        if (FIsNull) return std::string();
        if (FSign == NUMERIC_NAN) return SNumericNaN;
        if (FSign == NUMERIC_INF) return SNumericInfinity;
        if (FSign == NUMERIC_NEGINF) return SNumericNegInfinity;
        return "0";
    }
    return WordsToText(FDigits, FWeight, FSign, FormatSettings().DecimalSeparator);
}

std::int32_t TPgNumeric::AsInteger() const {
    // AsLargeint has already refused fractions, so only the narrower range is left to test.
    const std::int64_t value = AsLargeint();
    if (value < INT32_MIN || value > INT32_MAX)
        throw EConvertError(Format(txt::ValueOutOfRange, {GetAsString(), "a 32-bit integer"}));
    return static_cast<std::int32_t>(value);
}

// Returns false whenever the result might not be exact, and the caller then has to convert by
// text. Words 1, 2345, 5000 with weight 1 give the mantissa 123455000 and the exponent -4, hence
// 12345.5.
bool TPgNumeric::TryWordsToFloat(const std::uint16_t* Words, int Count, int Weight, int Sign, double& Value) {
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (Sign != NUMERIC_POS && Sign != NUMERIC_NEG) return false;
    // Zero words at either end carry no digits (the first word keeps its
    // weight, so the last one's rises as trailing zeros go).
    while (Count > 0 && Words[Count - 1] == 0)
        --Count;
    int first = 0;
    while (first < Count && Words[first] == 0)
        ++first;
    if (first == Count) {
        Value = Sign == NUMERIC_NEG ? -0.0 : 0.0;
        return true;
    }
    if (Count - first > 4) return false; // up to 16 digits: no overflow in 64 bits
    std::uint64_t mantissa = 0;
    for (int i = first; i < Count; ++i) {
        if (Words[i] > 9999) return false;
        mantissa = mantissa * 10000 + Words[i];
    }
    // Integers up to 2^53 and powers of ten up to 1e22 are exact doubles, so the single
    // multiplication or division below is rounded only once.
    if (mantissa > (std::uint64_t(1) << 53)) return false;
    // Count still includes leading zero words, which is right because Weight belongs to the word
    // at index 0.
    const int exponent = 4 * (Weight - Count + 1); // power of ten of the last word
    double v = static_cast<double>(mantissa);
    if (exponent >= 0 && exponent <= 22)
        v *= powers[exponent];
    else if (exponent < 0 && exponent >= -22)
        v /= powers[-exponent];
    else
        return false;
    Value = Sign == NUMERIC_NEG ? -v : v;
    return true;
}

// Read from the exact decimal text, so the double is the one nearest to
// the value (folding words in double arithmetic could be off by a unit);
// values that one IEEE operation gives exactly take the short way.
double TPgNumeric::AsFloat() const {
    if (FDigitCount == 0) return 0.0;
    double fast;
    if (TryWordsToFloat(FDigits.data(), FDigitCount, FWeight, FSign, fast)) return fast;
    // from_chars reads a point whatever the locale, so the local separator must not be used here.
    const std::string text = WordsToText(FDigits, FWeight, FSign, '.');
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return FSign == NUMERIC_NEG ? -HUGE_VAL : (FWeight < 0 ? 0.0 : HUGE_VAL);
    return value;
}

void TPgNumeric::SetAsFloat(double Value) {
    if (std::isnan(Value) || std::isinf(Value)) {
        Clear();
        FSign = std::isnan(Value) ? NUMERIC_NAN : (Value > 0 ? NUMERIC_INF : NUMERIC_NEGINF);
        FIsNull = false;
        return;
    }
    // Negative zero compares equal to 0 as well and loses its sign here.
    if (Value == 0) {
        Clear();
        FIsNull = false;
        return;
    }
    // 18 significant digits for whole numbers, 15 when there is a fraction.
    const double magnitude = std::fabs(Value);
    const int significant = (std::trunc(magnitude) == magnitude && magnitude < 1e18) ? 18 : 15;
    char buffer[64];
    // One digit stands before the point in this form, hence one less than the wanted digits.
    // Picking out only the digits below skips any separator the C locale writes.
    std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, magnitude);
    std::string digits;
    const char* p = buffer;
    for (; *p && *p != 'e'; ++p)
        if (IsDigit(*p)) digits += *p;
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // 1500 leaves the digits 15 with exponent 3 and scale 0; 0.05 leaves 5 with exponent -2 and
    // scale 2.
    const int scale = std::max(0, static_cast<int>(digits.size()) - 1 - exponent);
    // Without integer digits the value keeps a zero word of weight 0.
    if (exponent < 0) {
        // 0.05 becomes the digits 005 with the first at 10^0, which gives the words 0 and 500.
        digits.insert(0, size_t(-exponent), '0');
        SetFromDecimalDigits(digits, 0, Value < 0, scale);
        return;
    }
    SetFromDecimalDigits(digits, exponent, Value < 0, scale);
}

TBcd TPgNumeric::AsBCD() const {
    if (FDigitCount == 0) return StrToBcd("0");
    TFormatSettings settings = FormatSettings();
    // The text is written with a point, so the settings used to read it back must name the same
    // separator.
    settings.DecimalSeparator = '.';
    return StrToBcd(WordsToText(FDigits, FWeight, FSign, '.'), settings);
}

void TPgNumeric::SetAsBCD(const TBcd& Value) {
    // The low six bits hold the number of decimal places.
    const int places = Value.SignSpecialPlaces & 0x3F;
    const int precision = Value.Precision;
    std::string digits;
    for (int i = 0; i < precision; ++i)
        digits += static_cast<char>('0' + BcdDigit(Value, i));
    if (digits.empty()) digits.push_back('0');
    // Digits 12345 with 2 places leave 3 integer digits and read 123.45. Digits 15 with 3 places
    // leave -1, so two zeros are put in front and 0015 reads as 0.015.
    int intDigits = precision - places;
    // Without integer digits the value keeps a zero word of weight 0.
    if (intDigits <= 0) {
        digits.insert(0, size_t(1 - intDigits), '0');
        intDigits = 1;
    }
    SetFromDecimalDigits(digits, intDigits - 1, IsBcdNegative(Value), std::max(places, 0));
}

// Exact: a value outside the 64-bit range is refused rather than cut.
std::int64_t TPgNumeric::AsLargeint() const {
    if (FDigitCount == 0) return 0;
    // The setters strip trailing zero words, so a word beyond weight 0 means a fraction, which an
    // integer cannot hold.
    if (FDigitCount > FWeight + 1) throw EConvertError(txt::CannotConvertType);
    const bool negative = FSign == NUMERIC_NEG;
    // The negative side reaches one further, to 2^63.
    const std::uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    std::uint64_t value = 0;
    for (int w = FWeight; w >= 0; --w) {
        const int index = FWeight - w;
        const std::uint64_t word = index < FDigitCount ? FDigits[size_t(index)] : 0;
        // Tests the next step before it is taken: value * 10000 + word stays within the limit
        // exactly when this comparison is false.
        if (value > (limit - word) / 10000)
            throw EConvertError(Format(txt::ValueOutOfRange, {GetAsString(), "a 64-bit integer"}));
        value = value * 10000 + word;
    }
    // Negating in unsigned arithmetic also covers 2^63, which has no positive signed form.
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

void TPgNumeric::SetAsLargeint(std::int64_t Value) {
    const bool negative = Value < 0;
    // The magnitude is formed unsigned because the lowest 64-bit value cannot be negated as a
    // signed one.
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(Value) : static_cast<std::uint64_t>(Value);
    TDigitArray words;
    // Words come out lowest first and are put in front: 12345678 gives 1234, 5678. Zero yields one
    // zero word, which Strip removes.
    do {
        words.insert(words.begin(), static_cast<std::uint16_t>(magnitude % 10000));
        magnitude /= 10000;
    } while (magnitude != 0);
    SetDigitCount(static_cast<int>(words.size()));
    FDigits = std::move(words);
    FWeight = FDigitCount - 1;
    FScale = 0;
    FSign = negative ? NUMERIC_NEG : NUMERIC_POS;
    Strip();
    FIsNull = false;
}

// Returns -1, 0 or 1, but NUMERIC_NAN when either side is NaN, so callers must test for that
// before using the result as an order.
int TPgNumeric::Compare(const TPgNumeric& Numeric1, const TPgNumeric& Numeric2) {
    if (Numeric1.IsNaN() || Numeric2.IsNaN()) return NUMERIC_NAN;
    auto positive = [](const TPgNumeric& n) { return n.FSign == NUMERIC_POS || n.FSign == NUMERIC_INF; };
    const bool p1 = positive(Numeric1), p2 = positive(Numeric2);
    // Different signs settle the order. From here on both values lie on the same side, so the
    // infinity tests need to handle one sign each.
    if (p1 != p2) return p1 ? 1 : -1;
    if (Numeric1.IsInfinity() || Numeric2.IsInfinity())
        return Numeric1.FSign == Numeric2.FSign ? 0 : (Numeric1.IsInfinity() ? 1 : -1);
    if (Numeric1.IsNegInfinity() || Numeric2.IsNegInfinity())
        return Numeric1.FSign == Numeric2.FSign ? 0 : (Numeric1.IsNegInfinity() ? -1 : 1);
    // Magnitudes, word by word from the highest weight; a missing word is 0.
    auto word = [](const TPgNumeric& n, int weight) -> int {
        // Looking words up by weight makes differently stored equals match: 0, 5000 with weight 0
        // equals 5000 with weight -1.
        const int index = n.FWeight - weight;
        return index >= 0 && index < n.FDigitCount ? n.FDigits[size_t(index)] : 0;
    };
    auto lowest = [](const TPgNumeric& n) { return n.FDigitCount == 0 ? 0 : n.FWeight - n.FDigitCount + 1; };
    const int high =
        std::max(Numeric1.FDigitCount ? Numeric1.FWeight : 0, Numeric2.FDigitCount ? Numeric2.FWeight : 0);
    const int low = std::min(lowest(Numeric1), lowest(Numeric2));
    int result = 0;
    for (int w = high; w >= low && result == 0; --w) {
        const int a = word(Numeric1, w), b = word(Numeric2, w);
        if (a != b) result = a < b ? -1 : 1;
    }
    // Among negatives the larger magnitude is the smaller value: -2 against -1 gives 1 for the
    // magnitudes and -1 as the result.
    return p1 ? result : -result;
}
