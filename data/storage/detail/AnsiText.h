// The record store's 8-bit text: code page 1252 to and from UTF-16, and the
// case mapping and comparison its filters and sorts use.
#pragma once

#include <string>
#include <string_view>

namespace detail {

std::u16string AnsiToWide(std::string_view text);
// Characters with no 8-bit form become '?'.
std::string WideToAnsi(std::u16string_view text);
char16_t AnsiCharToWide(unsigned char c);

std::string AnsiUpper(std::string_view text);
std::string AnsiLower(std::string_view text);
std::u16string WideUpper(std::u16string_view text);

// Collation of the record store's locale-aware comparisons: letters compare
// by their base letter first (accents and case only break ties), so "a" < "B"
// and "é" sorts beside "e". Results are -1, 0 or 1.
int AnsiCollate(std::string_view a, std::string_view b, bool ignoreCase);
int WideCollate(std::u16string_view a, std::u16string_view b, bool ignoreCase);

} // namespace detail
