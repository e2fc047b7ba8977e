// Packed decimal numbers of up to 64 digits with exact arithmetic, the form
// in which numeric columns of any precision travel through the data layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Exception.h"

class Currency;
class TFormatSettings;

MT_DECLARE_EXCEPTION(EBcdException, Exception);
MT_DECLARE_EXCEPTION(EBcdOverflowException, EBcdException);

// The 34-byte record: Precision digits, sign bit 7 and places in the low six
// bits of SignSpecialPlaces, and the digits left-aligned in Fraction, two per
// byte, high nibble first. Stored as is in record buffers, so keep the layout.
struct TBcd {
    uint8_t Precision = 0;
    uint8_t SignSpecialPlaces = 0;
    uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34);

inline constexpr int MaxFMTBcdFractionSize = 64;

// Text: "." or the settings' decimal separator, an optional sign, digits.
// Bad text raises EBcdException "%s is not a valid BCD value"; more than
// 64 digits raise EBcdOverflowException "BCD overflow".
TBcd StrToBcd(std::string_view text);
TBcd StrToBcd(std::string_view text, const TFormatSettings& settings);
bool TryStrToBcd(std::string_view text, TBcd& value);
bool TryStrToBcd(std::string_view text, TBcd& value, const TFormatSettings& settings);
// Plain decimal text with the settings' decimal separator, no exponent,
// no superfluous zeros ("-12.5", "0.001", "100").
std::string BcdToStr(const TBcd& value);
std::string BcdToStr(const TBcd& value, const TFormatSettings& settings);
// Formats through FormatFloat's picture syntax, exactly (no detour through
// double) for pictures of digits, separators and sections.
std::string FormatBcd(std::string_view format, const TBcd& value);

TBcd IntegerToBcd(int64_t value);
// The fraction is dropped (truncate) or rounded half away from zero; an
// integer part beyond 64 bits raises EBcdOverflowException.
int64_t BcdToInteger(const TBcd& value, bool truncate = true);
TBcd DoubleToBcd(double value);
double BcdToDouble(const TBcd& value);
TBcd CurrToBCD(const Currency& value, int precision = 32, int places = 4);
bool CurrToBCD(const Currency& value, TBcd& bcd, int precision = 32, int places = 4);
Currency BCDToCurr(const TBcd& value);
bool BCDToCurr(const TBcd& value, Currency& curr);

// Exact arithmetic. Results keep every digit that fits in 64; digits beyond
// that are rounded off the fraction, and an integer part of more than 64
// digits raises EBcdOverflowException. Division keeps up to 64 digits,
// trailing zeros dropped; a zero divisor raises EZeroDivide.
void BcdAdd(const TBcd& a, const TBcd& b, TBcd& result);
void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& result);
void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& result);
void BcdDivide(const TBcd& dividend, const TBcd& divisor, TBcd& result);
// Negative, zero or positive as a is below, equal to or above b.
int BcdCompare(const TBcd& a, const TBcd& b);

// Fits the value to precision and places; false (OutBcd still set to the
// cut value) when a non-zero digit is lost, untouched for precision > 64.
bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places);
// Digits from the first non-zero one to the last stored place; 0 for zero.
int BcdPrecision(const TBcd& value);
// Places stored in the record.
int BcdScale(const TBcd& value);
bool IsBcdNegative(const TBcd& value);
bool IsBcdZero(const TBcd& value);
// The digit at index i (0-based, from the left), 0..9.
int BcdDigit(const TBcd& value, int i);

TBcd operator+(const TBcd& a, const TBcd& b);
TBcd operator-(const TBcd& a, const TBcd& b);
TBcd operator*(const TBcd& a, const TBcd& b);
TBcd operator/(const TBcd& a, const TBcd& b);
inline bool operator==(const TBcd& a, const TBcd& b) {
    return BcdCompare(a, b) == 0;
}
inline bool operator<(const TBcd& a, const TBcd& b) {
    return BcdCompare(a, b) < 0;
}

// ---- Digits of packed decimals ------------------------------------------------

// 10^n for n >= 0.
long double Exponent10(int n);
// Digits from the first to the last non-zero digit; 0 for zero.
int GetBcdPrecision(const TBcd& bcd);
// Decimal places up to the last non-zero decimal digit; 0 when they are all
// zero or the places exceed the precision.
int GetBcdScale(const TBcd& bcd);
bool IsBcdInt(const TBcd& bcd);
// NormalizeBcd (re-scaling by moving digits, never rounding) is the
// platform's: framework/Bcd.h.
