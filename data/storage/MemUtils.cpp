// Low-level helpers of the record store (see MemUtils.h).
#include "data/storage/MemUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/Text.h"
#include "framework/Variant.h"
#include "platform/ScopeExit.h"

// ---- Time stamps ------------------------------------------------------------

double TimeStampToDateTime(const TTimeStamp& stamp) {
    // The check precedes all arithmetic, so a bad stamp raises instead of yielding a number. Day
    // number and milliseconds appear in the message in that order, though Time is declared first.
    if (stamp.Time < 0 || stamp.Date <= 0) {
        char text[96];
        std::snprintf(text, sizeof text, "'%d.%d' is not a valid timestamp", stamp.Date, stamp.Time);
        throw EConvertError(text);
    }
    const double days = static_cast<double>(stamp.Date) - 693594.0;
    // One day has 24 * 60 * 60 * 1000 = 86400000 milliseconds, so Time 43200000 becomes 0.5.
    const double time = static_cast<double>(stamp.Time) / 86400000.0;
    // The whole part keeps naming the day on both sides of zero. Date 693593 with Time 21600000
    // gives -1 and 0.25, hence -1.25; adding would give -0.75 and lose the day.
    return days >= 0 ? days + time : days - time;
}

// ---- Values -----------------------------------------------------------------

namespace {
bool IsWideText(const Variant& v) {
    return v.VType() == varOleStr || v.VType() == varUString;
}
bool IsText(const Variant& v) {
    return IsWideText(v) || v.VType() == varString;
}
bool IsByteArray(const Variant& v) {
    return v.VType() == (varArray | varByte);
}
} // namespace

bool VarEqual(const Variant& v1, const Variant& v2) {
    // Text of different widths meets here as UTF-16. Two varString values don't enter this branch
    // and are settled further down.
    if ((IsWideText(v1) && IsText(v2)) || (IsWideText(v2) && IsText(v1)))
        return v1.AsWideString() == v2.AsWideString();
    if (v1.IsNull() && v2.IsNull()) return true;
    if (v1.IsNull() || v2.IsNull()) return false;
    const bool empty1 = IsText(v1) && v1.TextRef().empty();
    const bool empty2 = IsText(v2) && v2.TextRef().empty();
    // An empty text is decided before the variants' own comparison, so an empty varString against
    // the number 0 is simply unequal.
    if (empty1 || empty2) return empty1 && empty2;
    if (IsByteArray(v1) || IsByteArray(v2)) {
        if (!IsByteArray(v1) || !IsByteArray(v2)) return false;
        const auto a = v1.ByteData(), b = v2.ByteData();
        // The size test must come first, because this form of std::equal reads as many bytes from
        // b as a holds.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    return v1 == v2;
}

// ---- Memory -----------------------------------------------------------------

void CopyBuffer(const void* source, void* dest, size_t count) {
    // memmove requires valid pointers even for zero bytes; the test lets callers pass null with
    // count 0.
    if (count > 0) std::memmove(dest, source, count);
}

void FillChar(void* dest, size_t count, uint8_t value) {
    if (count > 0) std::memset(dest, value, count);
}

// ---- Fixed-width text -------------------------------------------------------

size_t StrLenW(const char16_t* p) {
    size_t n = 0;
    if (p)
        while (p[n] != 0)
            ++n;
    return n;
}

namespace {

// Only the tail is trimmed, in any mix of blanks and zeros; a zero between other characters stays
// when a length is given. A negative length is first replaced by the distance to the terminator.
template <class CharT> int TrimmedLength(const CharT* p, int length) {
    if (!p) return 0;
    if (length < 0) {
        length = 0;
        while (p[length] != 0)
            ++length;
    }
    while (length > 0 && (p[length - 1] == CharT(' ') || p[length - 1] == CharT(0)))
        --length;
    return length;
}

template <class CharT> int TrimInPlace(CharT* p, int length) {
    const int kept = TrimmedLength(p, length);
    // Writing the zero past the end of an untrimmed buffer would overrun it.
    if (kept < length) p[kept] = 0;
    // Callers must go by this count: "ab  " with length 4 returns 2 and gets a zero at index 2,
    // while "abcd" returns 4 and gets no terminator.
    return kept;
}

} // namespace

int StrTrim(char* p, int length) {
    return TrimInPlace(p, length);
}
int StrTrimW(char16_t* p, int length) {
    return TrimInPlace(p, length);
}

std::string StrTrimmed(const char* p, int length) {
    // A string can't be built from a null pointer, so null is swapped for an empty literal,
    // matching the length 0 TrimmedLength returns for it.
    return std::string(p ? p : "", static_cast<size_t>(TrimmedLength(p, length)));
}

std::u16string StrTrimmedW(const char16_t* p, int length) {
    return std::u16string(p ? p : u"", static_cast<size_t>(TrimmedLength(p, length)));
}

// ---- Locale comparison ------------------------------------------------------

namespace {

int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// String-sort order: letters compare ignoring case first; only texts equal
// that way are ordered by their characters.
int LocaleCompare(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    const std::string ua = Utf16ToUtf8(a), ub = Utf16ToUtf8(b);
    const int folded = Sign(AnsiCompareText(ua, ub));
    // Case matters only as a tie-break: "ab" against "Ab" folds to 0, then 'a' has the higher code
    // and yields -1.
    if (folded != 0 || ignoreCase) return folded;
    // Same letters: lower case sorts before upper case.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return a[i] > b[i] ? -1 : 1;
    // With no difference in the shared part, the shorter text sorts first.
    return Sign(static_cast<int>(a.size()) - static_cast<int>(b.size()));
}

} // namespace

int AnsiStrCompWS(std::u16string_view s1, std::u16string_view s2) {
    return LocaleCompare(s1, s2, false);
}
int AnsiStrICompWS(std::u16string_view s1, std::u16string_view s2) {
    return LocaleCompare(s1, s2, true);
}
int AnsiStrLCompWS(std::u16string_view s1, std::u16string_view s2, size_t maxLen) {
    // substr clamps maxLen to the text's length, so short texts are fine; the limit counts UTF-16
    // units.
    return LocaleCompare(s1.substr(0, maxLen), s2.substr(0, maxLen), false);
}
int AnsiStrLICompWS(std::u16string_view s1, std::u16string_view s2, size_t maxLen) {
    return LocaleCompare(s1.substr(0, maxLen), s2.substr(0, maxLen), true);
}

// ---- Hexadecimal ------------------------------------------------------------

namespace {

const char HexDigits[] = "0123456789ABCDEF";

// Writes exactly 2 * length characters and no terminating zero.
template <class CharT> void BinToHex(const void* bytes, CharT* dest, size_t length) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t v = b[i];
        dest[2 * i] = static_cast<CharT>(HexDigits[v >> 4]);
        dest[2 * i + 1] = static_cast<CharT>(HexDigits[v & 0x0F]);
    }
}

template <class CharT> int HexValue(CharT c) {
    if (c >= CharT('0') && c <= CharT('9')) return static_cast<int>(c - CharT('0'));
    if (c >= CharT('A') && c <= CharT('F')) return static_cast<int>(c - CharT('A')) + 10;
    if (c >= CharT('a') && c <= CharT('f')) return static_cast<int>(c - CharT('a')) + 10;
    return -1;
}

template <class CharT> int HexToBin(const CharT* text, void* buffer, size_t length) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t i = 0;
    for (; i < length; ++i) {
        // Read both digits before writing: text and buffer may overlap.
        const int hi = HexValue(text[2 * i]);
        // Stopping here leaves the second digit unread, so a terminator in the high position ends
        // the loop without reading past it.
        if (hi < 0) break;
        const int lo = HexValue(text[2 * i + 1]);
        if (lo < 0) break;
        // Output index i never passes input index 2 * i, so converting in place leaves unread
        // pairs intact. "3F" gives 48 | 15 = 63.
        out[i] = static_cast<uint8_t>((hi << 4) | lo);
    }
    // Counts complete pairs only: "4A7" yields 1, and the lone digit is dropped.
    return static_cast<int>(i);
}

} // namespace

void BinToHexA(const void* bytes, char* dest, size_t length) {
    BinToHex(bytes, dest, length);
}
void BinToHexW(const void* bytes, char16_t* dest, size_t length) {
    BinToHex(bytes, dest, length);
}
int HexToBinA(const char* text, void* buffer, size_t length) {
    return HexToBin(text, buffer, length);
}
int HexToBinW(const char16_t* text, void* buffer, size_t length) {
    return HexToBin(text, buffer, length);
}
