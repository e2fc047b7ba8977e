// Fixed-point money value: a 64-bit integer counting ten-thousandths, so that
// sums of prices stay exact where a double would drift.
#pragma once

#include <cstdint>
#include <string>

class TFormatSettings;

// A money amount with four decimal places. Sums and differences are exact;
// products and quotients are rounded to four places, a value lying exactly
// half-way going to the even neighbour (banker's rounding). Leaving the
// 64-bit range raises EOverflow; dividing by zero raises EZeroDivide.
class Currency {
public:
    static constexpr int64_t Scale = 10000;

    constexpr Currency() = default;
    // From a whole number of units (Currency(5) is 5.0000).
    constexpr Currency(int units) : FRaw(int64_t(units) * Scale) {}
    // From a double, rounded to the nearest ten-thousandth (half to even);
    // raises EOverflow outside the range and for NaN.
    static Currency FromDouble(double value);
    static Currency FromInt64(int64_t units);
    static constexpr Currency FromRaw(int64_t raw) {
        Currency c;
        c.FRaw = raw;
        return c;
    }

    constexpr int64_t Raw() const { return FRaw; }
    double ToDouble() const { return double(FRaw) / double(Scale); }
    // The whole part, truncated toward zero.
    constexpr int64_t Trunc() const { return FRaw / Scale; }
    // The nearest whole number, half to even.
    int64_t Round() const;

    Currency operator-() const;
    Currency operator+(Currency other) const;
    Currency operator-(Currency other) const;
    Currency operator*(Currency other) const;
    Currency operator/(Currency other) const;
    Currency& operator+=(Currency other) { return *this = *this + other; }
    Currency& operator-=(Currency other) { return *this = *this - other; }
    Currency& operator*=(Currency other) { return *this = *this * other; }
    Currency& operator/=(Currency other) { return *this = *this / other; }

    friend constexpr bool operator==(Currency a, Currency b) { return a.FRaw == b.FRaw; }
    friend constexpr auto operator<=>(Currency a, Currency b) { return a.FRaw <=> b.FRaw; }

private:
    int64_t FRaw = 0;
};

// Largest and smallest values: +-922337203685477.5807.
inline constexpr Currency MaxCurrency = Currency::FromRaw(INT64_MAX);
inline constexpr Currency MinCurrency = Currency::FromRaw(INT64_MIN);
