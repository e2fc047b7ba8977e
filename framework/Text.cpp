// Text encodings, case folding, string editing and file-name routines.
#include "framework/Text.h"

#include "framework/Work.h"
#include "platform/Files.h"

#include <algorithm>

namespace {

// Code points of bytes 0x80..0x9F in code page 1252. The five bytes the code
// page leaves unassigned map to the C1 control with the same value, so every
// byte survives a round trip.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Outside 0x80..0x9F a code page 1252 byte has the same value as its code point, so the table
// covers just those 32 bytes.
char32_t Cp1252ToCodePoint(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) return kCp1252High[b - 0x80];
    return b;
}

// The code page byte for a code point, or -1 when the code page lacks it.
int CodePointToCp1252(char32_t cp) {
    // These two ranges match the code page byte for byte. Other code points are searched in the
    // table: 0x20AC sits at index 0 and gives 0x80, while 0x80 itself is not in the table and
    // gives -1.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == cp) return 0x80 + i;
    return -1;
}

// Decodes one UTF-8 sequence at s[i]. Returns its length in bytes (1..4), or
// 0 when the bytes there are not a valid sequence.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
    // The caller must pass i < s.size(). On a 0 return cp may hold a partial value, so callers
    // test the length before they use cp.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    // The smallest code point that needs this many bytes. The check after the loop uses it to
    // reject overlong forms, such as C0 80 for zero.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        // A continuation byte (0x80..0xBF) or a byte from 0xF8 up cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this test also keeps the loop below
    // inside s.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Surrogates are refused because they have meaning only in UTF-16; a decoded code point
    // therefore always converts to a well-formed UTF-16 unit or pair.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // What remains after the subtraction fits in 20 bits, split into two halves of ten. For
        // U+1F600 it is 0xF600, which gives D83D and DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Walks UTF-16 text; lone surrogates come out as `bad`.
template <typename F> void ForEachUtf16(std::u16string_view s, char32_t bad, F f) {
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A high surrogate counts as half of a pair only if a low one follows directly; the bound
        // is tested before s[i + 1] is read.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            f(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            // The low half has been used up here, so the loop must not visit it again as a lone
            // surrogate.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            f(bad);
        } else {
            f(c);
        }
    }
}

// Reads one character of text that should be UTF-8; a byte that does not
// start a valid sequence is taken as a code page 1252 character.
char32_t NextChar(std::string_view s, size_t& i) {
    char32_t cp;
    // The index moves on by at least one byte whatever the input, which is what ends the loop in
    // CompareBy.
    size_t len = DecodeUtf8(s, i, cp);
    if (len == 0) {
        cp = Cp1252ToCodePoint(static_cast<unsigned char>(s[i]));
        len = 1;
    }
    i += len;
    return cp;
}

// Folds ASCII, the Latin-1 letters and the few further letters of code page 1252; other scripts
// come back unchanged. A changed character keeps its UTF-8 length (0x178 and 0xFF both take two
// bytes), and StringReplace depends on that.
char32_t FoldLower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // Capitals and small letters lie 32 apart here. 0xD7 is the multiplication sign in the middle
    // of the letters and has no case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    switch (c) {
    case 0x160:
        return 0x161;
    case 0x152:
        return 0x153;
    case 0x17D:
        return 0x17E;
    case 0x178:
        return 0xFF;
    default:
        return c;
    }
}

// The reverse of FoldLower over the same letters. 0xF7, the division sign, is skipped, and 0xDF
// stays as it is because it has no single capital in this range.
char32_t FoldUpper(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    switch (c) {
    case 0x161:
        return 0x160;
    case 0x153:
        return 0x152;
    case 0x17E:
        return 0x17D;
    case 0xFF:
        return 0x178;
    default:
        return c;
    }
}

// The unaccented capital a letter sorts with, for the dictionary order of
// AnsiCompareText ("ação" before "acre").
char32_t BaseLetter(char32_t c) {
    // Folding first lets small letters share the table of capitals: 0xE7 becomes 0xC7, index 7,
    // which is 'C'.
    c = FoldUpper(c);
    if (c >= 0xC0 && c <= 0xDD) {
        static constexpr char kBase[] = "AAAAAAACEEEEIIIIDNOOOOO*OUUUUY";
        const char b = kBase[c - 0xC0];
        // The '*' stands at the place of 0xD7, which is no letter; it falls through to the switch
        // and is returned unchanged.
        if (b != '*') return static_cast<unsigned char>(b);
    }
    switch (c) {
    case 0x160:
        return 'S';
    case 0x152:
        return 'O';
    case 0x17D:
        return 'Z';
    case 0x178:
        return 'Y';
    default:
        return c;
    }
}

int Sign(long long v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Compares character by character after passing each through key. Both sides keep their own index
// because equal characters can differ in byte length: a stray byte E9 equals the UTF-8 pair C3 A9.
template <typename Key> int CompareBy(std::string_view a, std::string_view b, Key key) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
        char32_t ca, cb;
        // The combined value stays below 0x80 only when neither byte has its high bit set, so one
        // test covers both sides.
        if ((x | y) < 0x80) {
            // Names and keywords are mostly ASCII: no decoding for them.
            ca = key(x);
            cb = key(y);
            ++i;
            ++j;
        } else {
            ca = key(NextChar(a, i));
            cb = key(NextChar(b, j));
        }
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // All shared characters matched, so the longer text sorts after its own prefix.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// Maps letters of UTF-8 text (or, byte by byte, of code page 1252 bytes that
// are not valid UTF-8) with `fold`, keeping every other byte as it was.
// Long texts check the work's limits as they go (a script's time limit and
// budget, see framework/Work.h), between pieces of 4 KB: names and short
// texts, mapped by the thousand, pay nothing for it.
template <typename Fold> std::string MapCase(std::string_view s, Fold fold) {
    constexpr size_t kPiece = 4096;
    std::string out;
    size_t i = 0;
    // Works on i and out of the enclosing function, so each call carries on where the last one
    // stopped. A character that straddles end is still decoded whole from s, and i may then finish
    // slightly past end.
    const auto mapUpTo = [&](size_t end) __attribute__((always_inline)) {
        while (i < end) {
            char32_t cp;
            const size_t len = DecodeUtf8(s, i, cp);
            if (len == 0) {
                // A byte that is not valid UTF-8 is folded within the code page and written back
                // as one byte, so E9 becomes C9 and not a two-byte sequence.
                const int b = CodePointToCp1252(fold(Cp1252ToCodePoint(static_cast<unsigned char>(s[i]))));
                out += b >= 0 ? static_cast<char>(b) : s[i];
                ++i;
                continue;
            }
            const char32_t m = fold(cp);
            if (m == cp)
                out.append(s.substr(i, len));
            else
                AppendUtf8(out, m);
            i += len;
        }
    };
    if (s.size() <= kPiece) {
        out.reserve(s.size());
        mapUpTo(s.size());
        return out;
    }
    // The full size is reported before the output buffer is reserved.
    framework::CheckWork(s.size());
    out.reserve(s.size());
    while (i < s.size()) {
        mapUpTo(std::min(s.size(), i + kPiece));
        framework::CheckWork();
    }
    return out;
}

bool IsDelimiter(char c) {
    return c == '/' || c == '\\';
}

// The loop counts from size down to 1 and looks at i - 1, since an unsigned index could never drop
// below zero to end it.
size_t LastDelimiter(std::string_view s) {
    for (size_t i = s.size(); i > 0; --i)
        if (IsDelimiter(s[i - 1])) return i - 1;
    return std::string_view::npos;
}

} // namespace

// Writes cp as given, without a range or surrogate check; that is up to the caller. Example: 0xE9
// has top bits 3 and low bits 0x29, giving C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// ---- Encodings -------------------------------------------------------------

std::string Cp1252ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

// A valid character that the code page lacks becomes one '?' whatever its length, whereas invalid
// input gives one '?' for each byte.
std::string Utf8ToCp1252(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        const size_t len = DecodeUtf8(s, i, cp);
        if (len == 0) {
            out += '?';
            ++i;
            continue;
        }
        const int b = CodePointToCp1252(cp);
        out += b >= 0 ? static_cast<char>(b) : '?';
        i += len;
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // UTF-16 never needs more units than the UTF-8 text has bytes (four bytes give two units), so
    // this one reservation is enough.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        // Runs of ASCII, the bulk of names and statements, widen directly.
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            out.push_back(static_cast<char16_t>(s[i]));
            ++i;
            continue;
        }
        char32_t cp;
        const size_t len = DecodeUtf8(s, i, cp);
        if (len == 0) {
            // Invalid bytes are marked one by one here, unlike in NextChar, which reads them as
            // code page 1252.
            out += u'\uFFFD';
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    // The leading ASCII run is copied unit by unit; decoding starts at the first other unit. The
    // cut cannot split a surrogate pair, because the units before it are all below 0x80.
    size_t ascii = 0;
    while (ascii < s.size() && s[ascii] < 0x80)
        ++ascii;
    for (size_t i = 0; i < ascii; ++i)
        out.push_back(static_cast<char>(s[i]));
    if (ascii == s.size()) return out;
    ForEachUtf16(s.substr(ascii), 0xFFFD, [&](char32_t cp) { AppendUtf8(out, cp); });
    return out;
}

// Every code point of the code page lies below 0x10000, so one byte gives exactly one unit and the
// cast loses nothing.
std::u16string Cp1252ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char c : s)
        out += static_cast<char16_t>(Cp1252ToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf16ToCp1252(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    // A surrogate pair arrives as one code point and so yields a single '?', as does a lone
    // surrogate.
    ForEachUtf16(s, U'?', [&](char32_t cp) {
        const int b = CodePointToCp1252(cp);
        out += b >= 0 ? static_cast<char>(b) : '?';
    });
    return out;
}

// Counts characters, not bytes; a byte that is not valid UTF-8 counts as one character.
size_t Utf8Length(std::string_view s) {
    size_t n = 0;
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        const size_t len = DecodeUtf8(s, i, cp);
        i += len ? len : 1;
        ++n;
    }
    return n;
}

// start counts from 0, and both start and count are in characters. Characters 1 and 2 of "ação"
// are the four bytes of "çã". A start past the end gives an empty text, and invalid bytes are
// copied as they are.
std::string Utf8Copy(std::string_view s, size_t start, size_t count) {
    size_t i = 0, n = 0;
    auto step = [&] {
        char32_t cp;
        const size_t len = DecodeUtf8(s, i, cp);
        i += len ? len : 1;
    };
    while (i < s.size() && n < start) {
        step();
        ++n;
    }
    const size_t from = i;
    n = 0;
    while (i < s.size() && n < count) {
        step();
        ++n;
    }
    return std::string(s.substr(from, i - from));
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        const size_t len = DecodeUtf8(s, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// ---- Comparing and case ----------------------------------------------------

int CompareText(std::string_view a, std::string_view b) {
    // Folding to capitals also fixes where signs sort: '_' (0x5F) comes after the letters, not
    // before them.
    return CompareBy(a, b, FoldUpper);
}

bool SameText(std::string_view a, std::string_view b) {
    // Names are compared here by the hundred on every open: ASCII is
    // settled in place, the first other character hands over to the full
    // comparison from there (everything before it matched).
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // One index serves both texts because everything before it was ASCII, and so i is a
        // character boundary in each.
        if ((x | y) >= 0x80) return CompareText(a.substr(i), b.substr(i)) == 0;
        if (x == y) continue;
        const unsigned char lower = x | 0x20;
        // Differing in bit 0x20 alone is not enough: '@' and '`' do so too, hence the test that
        // the byte is a letter.
        if ((x ^ y) != 0x20 || lower < 'a' || lower > 'z') return false;
    }
    return a.size() == b.size();
}

int AnsiCompareText(std::string_view a, std::string_view b) {
    // Accents are ignored at first and decide only between texts otherwise equal: "acao" and
    // "ação" tie here, then CompareText puts "acao" first.
    const int primary = CompareBy(a, b, BaseLetter);
    return primary != 0 ? primary : CompareText(a, b);
}

bool AnsiSameText(std::string_view a, std::string_view b) {
    // Characters that fold to the same capital also share a base letter, so this agrees with
    // AnsiCompareText returning 0 without the extra pass.
    return CompareText(a, b) == 0;
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
    const int r = AnsiCompareText(a, b);
    // Texts that differ just in case are ordered by code point, reversed so that small letters
    // come first: "a" (0x61) sorts before "A" (0x41).
    return r != 0 ? r : -CompareBy(a, b, [](char32_t c) { return c; });
}

int CompareStr(std::string_view a, std::string_view b) {
    // Compares bytes as unsigned values, with no folding or decoding, and reduces the result to
    // -1, 0 or 1.
    return Sign(a.compare(b));
}

// Changes ASCII letters only. The bytes of a multi-byte UTF-8 character are all 0x80 or above and
// stay untouched.
std::string UpperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

std::string LowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::string AnsiUpperCase(std::string_view s) {
    return MapCase(s, FoldUpper);
}
std::string AnsiLowerCase(std::string_view s) {
    return MapCase(s, FoldLower);
}

// ---- Editing ---------------------------------------------------------------

namespace {
bool IsBlank(char c) {
    // Control characters count as blanks along with the space. Without the cast, a signed char
    // would make the bytes of accented letters negative and trim them away.
    return static_cast<unsigned char>(c) <= ' ';
}
} // namespace

std::string TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1]))
        --n;
    return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) {
    return TrimLeft(TrimRight(s));
}

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags) {
    // An empty pattern would match at every position without moving forward, so replacing all
    // would never end.
    if (oldPattern.empty()) return std::string(s);
    // Lower-casing keeps every character's byte length, so positions found in
    // the folded copies are positions in the originals.
    std::string foldedS, foldedOld;
    std::string_view hay = s, needle = oldPattern;
    if (flags & rfIgnoreCase) {
        foldedS = AnsiLowerCase(s);
        foldedOld = AnsiLowerCase(oldPattern);
        // The views point into strings declared outside this block, which must outlive the search
        // loop.
        hay = foldedS;
        needle = foldedOld;
    }
    std::string out;
    size_t from = 0;
    while (true) {
        const size_t at = hay.find(needle, from);
        if (at == std::string_view::npos) break;
        // The copy comes from s and not from the folded text, so the parts between matches keep
        // their case.
        out.append(s.substr(from, at - from));
        out.append(newPattern);
        // The search goes on behind the match and never looks at inserted text: replacing all "aa"
        // in "aaa" by "b" gives "ba".
        from = at + needle.size();
        if (!(flags & rfReplaceAll)) break;
    }
    out.append(s.substr(from));
    return out;
}

// Returns a position in bytes counted from 1, with 0 for no match or an empty sub: "b" in "éb" is
// at 3.
size_t Pos(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    const size_t at = s.find(sub);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string StringOfChar(char c, size_t count) {
    return std::string(count, c);
}

std::string QuotedStr(std::string_view s) {
    return AnsiQuotedStr(s, '\'');
}

std::string AnsiQuotedStr(std::string_view s, char quote) {
    std::string out;
    out.reserve(s.size() + 2);
    out += quote;
    for (char c : s) {
        out += c;
        // Inner quotes are doubled so that AnsiDequotedStr can tell them from the closing one:
        // it's becomes 'it''s'.
        if (c == quote) out += quote;
    }
    out += quote;
    return out;
}

// Either the whole text is one quoted piece and is unpacked, or it comes back unchanged: 'it''s'
// gives it's, but 'a'b stays as it is.
std::string AnsiDequotedStr(std::string_view s, char quote) {
    if (s.size() < 2 || s.front() != quote) return std::string(s);
    std::string out;
    size_t i = 1;
    while (i < s.size()) {
        if (s[i] != quote) {
            out += s[i++];
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == quote) {
            out += quote;
            i += 2;
            continue;
        }
        // A closing quote: the whole text must end here.
        return i + 1 == s.size() ? out : std::string(s);
    }
    // The text ended without a closing quote, so what was gathered in out is dropped.
    return std::string(s);
}

// ---- File names ------------------------------------------------------------

std::string ExtractFilePath(std::string_view fileName) {
    const size_t at = LastDelimiter(fileName);
    // The delimiter stays with the path, so path and ExtractFileName joined give the original name
    // again.
    return at == std::string_view::npos ? std::string() : std::string(fileName.substr(0, at + 1));
}

std::string ExtractFileName(std::string_view fileName) {
    const size_t at = LastDelimiter(fileName);
    return std::string(at == std::string_view::npos ? fileName : fileName.substr(at + 1));
}

std::string ExtractFileExt(std::string_view fileName) {
    const std::string_view name = LastDelimiter(fileName) == std::string_view::npos
                                      ? fileName
                                      : fileName.substr(LastDelimiter(fileName) + 1);
    // The dot is sought in the last name alone: "a.b/c" has no extension. The result includes the
    // dot, and a name such as ".profile" counts wholly as extension.
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string ChangeFileExt(std::string_view fileName, std::string_view extension) {
    const std::string ext = ExtractFileExt(fileName);
    // The extension is always the tail of fileName, so cutting its length leaves the rest. The new
    // one is appended as given and must bring its own dot: "a.txt" with ".bak" gives "a.bak".
    std::string out(fileName.substr(0, fileName.size() - ext.size()));
    out.append(extension);
    return out;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    // An existing backslash is accepted and kept; an empty path becomes "/".
    if (out.empty() || !IsDelimiter(out.back())) out += '/';
    return out;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    // A path of one character is left alone so that the root "/" does not turn into an empty text.
    // At most one delimiter is removed.
    if (out.size() > 1 && IsDelimiter(out.back())) out.pop_back();
    return out;
}

bool FileExists(const std::string& fileName) {
    return platform::files::IsRegularFile(fileName);
}

bool DirectoryExists(const std::string& directory) {
    return platform::files::IsDirectory(directory);
}
