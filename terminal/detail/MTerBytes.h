// Small byte-string routines the terminal protocols and log lines need:
// little-endian integers, zero padding, the decimal-code terminator notation
// and the readable rendering of control bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace detail {

// `width` bytes of `value`, least significant first.
std::string IntToLE(uint32_t value, int width);
// Inverse of IntToLE; an empty string gives 0. At most 4 bytes are read.
uint32_t LEToInt(std::string_view bytes);
// Decimal text of `value` padded on the left with '0' to `width`; a longer
// text keeps its leftmost `width` characters.
std::string ZeroPad(long long value, int width);
// Every character other than '0'..'9' removed.
std::string DigitsOnly(std::string_view text);
// Trims blanks and control characters from both ends.
std::string TrimControls(std::string_view text);
// Control bytes as bracketed names ("[STX]"), printable ASCII as is, other
// bytes as "[code]". Gives UTF-8 text.
std::string TranslateBytes(std::string_view bytes);
// The terminator notation ("#3 | ETX", "#13,#10", "#2,AB,#3") to raw bytes.
std::string NotationToBytes(std::string_view text);
// Raw bytes to the notation: "#65,#66".
std::string BytesToNotation(std::string_view bytes);
// Weight as "1.234,5000": four decimals, ',' decimal and '.' thousands.
std::string FormatWeightBr(double value);

} // namespace detail
