// Arithmetic of the terminal library: rounding (including the Brazilian
// ABNT NBR 5891 rule), bit tests and little-endian byte strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Rounds to a multiple of 10 to the power ADigit (-2: hundredths), half away
// from zero, in extended precision.
long double SimpleRoundToEX(long double AValue, int ADigit = -2);

// Rounding by ABNT NBR 5891 to abs(Digits) decimals: above 5 goes up, below
// stays; an exact 5 goes up when the kept digit is odd or something follows
// the 5 (beyond Delta). The caller's floating-point rounding mode is kept.
// Values too large to hold a fraction, infinities and NaN come back as they
// are.
double RoundABNT(double AValue, int Digits, double Delta = 0.00001);

// True when bit number Bit (0..31) of the 32-bit value is set.
bool TestBit(uint32_t Value, int Bit);

// Value as Width bytes, least significant first. Callers pass non-negative
// values that fit in Width bytes.
std::string IntToLEStr(int64_t Value, int Width);
// The inverse: bytes read least significant first; "" gives 0. More than 4
// bytes raise EConvertError.
int32_t LEStrToInt(std::string_view Bytes);
