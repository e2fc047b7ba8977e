// The record store's 8-bit text: code page 1252 to and from UTF-16, and the
// case mapping and comparison its filters and sorts use.
#pragma once

#include <string>
#include <string_view>

std::u16string AnsiToWide(std::string_view text);
// Characters with no 8-bit form become '?'.
std::string WideToAnsi(std::u16string_view text);

std::string AnsiUpper(std::string_view text);
std::string AnsiLower(std::string_view text);
std::u16string WideUpper(std::u16string_view text);

// The record store's locale-aware comparisons (dictionary order of the
// platform, with or without case). Results are -1, 0 or 1.
int AnsiCollate(std::string_view a, std::string_view b, bool ignoreCase);
// Zero-terminated texts.
int AnsiCollate(const char* a, const char* b, bool ignoreCase);
int AnsiCollateSlow(const char* a, const char* b, bool ignoreCase);
int WideCollate(std::u16string_view a, std::u16string_view b, bool ignoreCase);
