// Code page 1252 conversions and the collation of the record store's text.
#include "data/storage/detail/AnsiText.h"

#include <algorithm>
#include <cstdint>

namespace detail {
namespace {

// 0x80..0x9F of code page 1252; 0 marks the five unassigned bytes, which map
// to the same code point as Windows does.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool WideToAnsiChar(char16_t w, unsigned char& out) {
    if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) {
        out = static_cast<unsigned char>(w);
        return true;
    }
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == w) {
            out = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    return false;
}

// Base letter (upper case) of a Latin-1 letter, or 0 when it is no letter.
char16_t BaseLetter(char16_t c) {
    if (c >= 'a' && c <= 'z') return char16_t(c - 32);
    if (c >= 'A' && c <= 'Z') return c;
    static const char* const kLatin1 = // 0xC0..0xFF
        "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTSAAAAAAACEEEEIIIIDNOOOOO/OUUUUYTY";
    if (c >= 0xC0 && c <= 0xFF) {
        char b = kLatin1[c - 0xC0];
        return (b >= 'A' && b <= 'Z') ? char16_t(b) : 0;
    }
    switch (c) {
    case 0x0160: case 0x0161: return 'S';
    case 0x017D: case 0x017E: return 'Z';
    case 0x0152: case 0x0153: return 'O';
    case 0x0178: return 'Y';
    default: return 0;
    }
}

char16_t UpperChar(char16_t c) {
    if (c >= 'a' && c <= 'z') return char16_t(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
    if (c == 0xFF) return 0x0178;
    if (c == 0x0161) return 0x0160;
    if (c == 0x017E) return 0x017D;
    if (c == 0x0153) return 0x0152;
    return c;
}

char16_t LowerChar(char16_t c) {
    if (c >= 'A' && c <= 'Z') return char16_t(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
    if (c == 0x0178) return 0xFF;
    if (c == 0x0160) return 0x0161;
    if (c == 0x017D) return 0x017E;
    if (c == 0x0152) return 0x0153;
    return c;
}

// Primary weight: punctuation and blanks first, then digits, then letters by
// their base letter; characters beyond Latin-1 after all of them.
std::uint32_t PrimaryWeight(char16_t c) {
    if (char16_t b = BaseLetter(c)) return 0x10000 + std::uint32_t(b) * 4;
    if (c >= '0' && c <= '9') return 0x8000 + c;
    return c < 0x100 ? c : 0x20000 + c;
}

template <class Str, class Conv>
int Collate(const Str& a, const Str& b, bool ignoreCase, Conv toWide) {
    const size_t n = std::min(a.size(), b.size());
    // Primary pass decides first, then accents, then (unless ignored) case.
    for (size_t i = 0; i < n; ++i) {
        auto pa = PrimaryWeight(toWide(a[i])), pb = PrimaryWeight(toWide(b[i]));
        if (pa != pb) return pa < pb ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < n; ++i) {
        char16_t ua = UpperChar(toWide(a[i])), ub = UpperChar(toWide(b[i]));
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    if (ignoreCase) return 0;
    for (size_t i = 0; i < n; ++i) {
        char16_t ca = toWide(a[i]), cb = toWide(b[i]);
        if (ca != cb) {
            // Lower case sorts before upper case.
            bool la = LowerChar(ca) == ca, lb = LowerChar(cb) == cb;
            if (la != lb) return la ? -1 : 1;
            return ca < cb ? -1 : 1;
        }
    }
    return 0;
}

} // namespace

char16_t AnsiCharToWide(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80];
    return c;
}

std::u16string AnsiToWide(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    for (size_t i = 0; i < text.size(); ++i) out[i] = AnsiCharToWide(static_cast<unsigned char>(text[i]));
    return out;
}

std::string WideToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t w : text) {
        unsigned char c;
        out.push_back(WideToAnsiChar(w, c) ? static_cast<char>(c) : '?');
    }
    return out;
}

std::string AnsiUpper(std::string_view text) { return WideToAnsi(WideUpper(AnsiToWide(text))); }

std::string AnsiLower(std::string_view text) {
    std::u16string w = AnsiToWide(text);
    for (auto& c : w) c = LowerChar(c);
    return WideToAnsi(w);
}

std::u16string WideUpper(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = UpperChar(c);
    return out;
}

int AnsiCollate(std::string_view a, std::string_view b, bool ignoreCase) {
    return Collate(a, b, ignoreCase, [](char c) { return AnsiCharToWide(static_cast<unsigned char>(c)); });
}

int WideCollate(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    return Collate(a, b, ignoreCase, [](char16_t c) { return c; });
}

} // namespace detail
