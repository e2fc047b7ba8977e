// Conversions of the terminal library: zero-padded numbers, Brazilian number
// formatting and the decimal-code notation of terminator settings ("#3 | ETX").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decimal digits padded on the left with '0'; a longer result keeps its
// leftmost Length characters.
std::string IntToStrZero(int64_t Number, size_t Length);

// The picture for FormatFloatBr: "0" for Decimals <= 0, otherwise
// (",", when Thousands) + "0." + Decimals zeros.
std::string FloatMask(int Decimals = 2, bool Thousands = true);

// Formats with the picture language of FormatFloat, using the start-up
// regional settings with "," as decimal and "." as thousands separator:
// 1234.5 gives "1.234,50". An empty picture is FloatMask(2, true).
std::string FormatFloatBr(double Value, std::string_view Format = {});

// Value times 10^abs(Decimals), rounded half away from zero, as decimal
// text: 12.345 with 2 gives "1235".
std::string FloatToIntStr(double Value, int Decimals = 2);

bool EstaVazio(std::string_view Text);
bool NaoEstaVazio(std::string_view Text);

// The terminator notation to bytes: the text before the first " | " (the
// rest is a comment) through AscToString. "#3 | ETX" gives byte 3.
std::string TraduzComando(std::string_view Text);
// Decimal-code notation to bytes: tokens separated by ','; a token "#n"
// (decimal, or hexadecimal after '$') is the byte n mod 256, any other token
// is copied; a ',' arriving while the token is empty belongs to the token, so
// ",," gives one comma. "#13,#10" gives CR LF; "#xyz" stays as it is.
std::string AscToString(std::string_view Text);
// Bytes to the notation: "#" + code per byte, joined by ','. "ABC" gives
// "#65,#66,#67"; "" gives "".
std::string StringToAsc(std::string_view Bytes);
