// The record store's 8-bit text: code page 1252 to and from UTF-16, and the
// case mapping and comparison its filters and sorts use.
#pragma once

#include <cstddef>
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
int AnsiCollateSlow(const char* a, const char* b, bool ignoreCase);
int WideCollate(std::u16string_view a, std::u16string_view b, bool ignoreCase);

// The dictionary order of two zero-terminated texts while it is known from
// ASCII alone, without converting them: at the first position whose
// upper-case letters differ, or by the lengths when one text is a prefix of
// the other, or else by the first difference in case (lower case first).
// Returns 2 when a character above ASCII must be weighed by the platform.
// Inline, as a locate calls it once per row it scans.
inline int AnsiCollateAscii(const char* a, const char* b, bool ignoreCase) {
    int caseOrder = 0;
    for (size_t i = 0;; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x == y) {
            if (x == 0) return ignoreCase ? 0 : caseOrder;
            continue;
        }
        if (x == 0 || y == 0) return x == 0 ? -1 : 1; // one is a prefix of the other
        if (x >= 0x80 || y >= 0x80) return 2;
        const unsigned ux = (x >= 'a' && x <= 'z') ? x - 32u : x;
        const unsigned uy = (y >= 'a' && y <= 'z') ? y - 32u : y;
        if (ux != uy) return ux < uy ? -1 : 1;
        if (caseOrder == 0) caseOrder = x < y ? 1 : -1;
    }
}

// Zero-terminated texts.
inline int AnsiCollate(const char* a, const char* b, bool ignoreCase) {
    const int quick = AnsiCollateAscii(a, b, ignoreCase);
    return quick != 2 ? quick : AnsiCollateSlow(a, b, ignoreCase);
}
