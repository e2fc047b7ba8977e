// Decimal digit strings shared by the number, money and packed-decimal
// formatters, so that each value is rounded once and exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TFormatSettings;

namespace framework_detail {

// value = (Negative ? -1 : 1) * 0.Digits * 10^Exponent. No leading or
// trailing zeros in Digits; zero has empty Digits.
struct Decimal {
    bool Negative = false;
    std::string Digits;
    int Exponent = 0;
    bool Nan = false;
    bool Inf = false;

    bool IsZero() const { return Digits.empty(); }
    // Keeps `count` significant digits, rounding the rest half away from
    // zero (count <= 0 may round up to one digit or down to zero).
    void RoundToDigits(int count);
    // Keeps `places` digits after the decimal point.
    void RoundToPlaces(int places) { RoundToDigits(Exponent + places); }
    void Strip();
};

// The 17 significant digits that identify a double exactly.
Decimal DecimalOfDouble(double value);
Decimal DecimalOfInt(__int128 value, int scale = 0);

// A picture format ("#,##0.00;(#,##0.00);zero") applied to a decimal.
std::string FormatDecimalPicture(std::string_view format, const Decimal& value, const TFormatSettings& s,
                                 bool fallbackGeneral);
// The general, exponent, fixed, number and currency forms.
std::string FormatDecimalF(Decimal value, int form, int precision, int digits, const TFormatSettings& s);

} // namespace framework_detail
