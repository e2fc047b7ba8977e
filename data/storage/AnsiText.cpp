// The record store's 8-bit text (code page 1252) over the platform's text
// routines, which work on UTF-8.
#include "data/storage/AnsiText.h"

#include "framework/Text.h"

#include <algorithm>
#include <type_traits>

std::u16string AnsiToWide(std::string_view text) {
    return Cp1252ToUtf16(text);
}
std::string WideToAnsi(std::u16string_view text) {
    return Utf16ToCp1252(text);
}

std::string AnsiUpper(std::string_view text) {
    return Utf8ToCp1252(AnsiUpperCase(Cp1252ToUtf8(text)));
}
std::string AnsiLower(std::string_view text) {
    return Utf8ToCp1252(AnsiLowerCase(Cp1252ToUtf8(text)));
}
std::u16string WideUpper(std::u16string_view text) {
    return Utf8ToUtf16(AnsiUpperCase(Utf16ToUtf8(text)));
}

namespace {
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}
int Collate8(const std::string& a, const std::string& b, bool ignoreCase) {
    return Sign(ignoreCase ? AnsiCompareText(a, b) : AnsiCompareStr(a, b));
}

// The platform's dictionary order compares three ways in turn: by letters
// without accents or case, then without case, then (case-sensitive only) by
// the characters themselves, lower case first. On ASCII letters the first two
// are the same upper-case letter. So while both texts are ASCII the answer
// is known without converting them: at the first position whose upper-case
// letters differ, or by the lengths when one text is a prefix of the other,
// or else by the first difference in case. Anything else (two different
// characters, one of them above ASCII, before the answer is known) is left to
// the platform. Returns 2 when the platform must decide.
template <class Ch>
int AsciiCollate(std::basic_string_view<Ch> a, std::basic_string_view<Ch> b, bool ignoreCase) {
    const size_t n = std::min(a.size(), b.size());
    int caseOrder = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<std::make_unsigned_t<Ch>>(a[i]);
        const auto y = static_cast<std::make_unsigned_t<Ch>>(b[i]);
        // Equal characters weigh nothing at any of the three levels; in
        // UTF-16 a unit above ASCII may be half a character, so only ASCII
        // units are skipped there.
        if (x == y) {
            if (x >= 0x80 && sizeof(Ch) > 1) return 2;
            continue;
        }
        if (x >= 0x80 || y >= 0x80) return 2;
        const unsigned ux = (x >= 'a' && x <= 'z') ? x - 32u : x;
        const unsigned uy = (y >= 'a' && y <= 'z') ? y - 32u : y;
        if (ux != uy) return ux < uy ? -1 : 1;
        if (caseOrder == 0) caseOrder = x < y ? 1 : -1; // lower case (the greater code) first
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return ignoreCase ? 0 : caseOrder;
}

} // namespace

// The platform's answer for zero-terminated texts, kept out of line so that
// the quick answers of AnsiCollateAscii do not pay for its strings.
int AnsiCollateSlow(const char* a, const char* b, bool ignoreCase) {
    return Collate8(Cp1252ToUtf8(a), Cp1252ToUtf8(b), ignoreCase);
}

int AnsiCollate(std::string_view a, std::string_view b, bool ignoreCase) {
    const int quick = AsciiCollate(a, b, ignoreCase);
    if (quick != 2) return quick;
    return Collate8(Cp1252ToUtf8(a), Cp1252ToUtf8(b), ignoreCase);
}

int WideCollate(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    const int quick = AsciiCollate(a, b, ignoreCase);
    if (quick != 2) return quick;
    return Collate8(Utf16ToUtf8(a), Utf16ToUtf8(b), ignoreCase);
}
