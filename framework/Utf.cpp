// UTF-8 and UTF-16 conversions (see Utf.h).
#include "framework/Utf.h"

#include "framework/SharedExceptions.h"
#include "framework/Text.h"
#include "framework/detail/Utf.h"

// Converts the whole source into a temporary string first, so the size query and the cut work on
// finished UTF-8. A buffer of the queried size holds everything: the text then ends one byte short
// of the limit and neither cut below applies.
size_t UnicodeToUtf8(char* dest, size_t maxDestBytes, const char16_t* source, size_t sourceChars) {
    // A null source yields 0, while an empty one yields 1, for the zero alone.
    if (!source) return 0;
    const std::string bytes = framework_detail::Utf16ToUtf8Lenient(std::u16string_view(source, sourceChars));
    if (!dest) return bytes.size() + 1;
    // Without room even for the zero, the --n below would wrap around.
    if (maxDestBytes == 0) return 0;
    size_t n = std::min(bytes.size(), maxDestBytes);
    // Never split a character: step back to the lead byte of a cut sequence.
    if (n < bytes.size())
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
            --n;
    std::copy(bytes.data(), bytes.data() + n, dest);
    // With "aé" (61 C3 A9) and 3 bytes of room, n goes from 3 to 2, then past the continuation
    // byte A9 to 1, leaving "a" and the zero. If the cut above already freed a byte, no second
    // character is lost.
    if (n == maxDestBytes) {
        // The buffer is full: the last character gives way to the zero.
        --n;
        while (n > 0 && (static_cast<unsigned char>(dest[n]) & 0xC0) == 0x80)
            --n;
    }
    dest[n] = 0;
    return n + 1;
}

size_t Utf8ToUnicode(char16_t* dest, size_t maxDestChars, const char* source, size_t sourceBytes) {
    if (!source) return 0;
    const std::u16string units = framework_detail::Utf8ToUtf16Lenient(std::string_view(source, sourceBytes));
    if (!dest) return units.size() + 1;
    if (maxDestChars == 0) return 0;
    size_t n = std::min(units.size(), maxDestChars);
    // units[n] is the first unit left out; if it is a low surrogate, its high half would end the
    // copy alone, so that goes too.
    if (n < units.size() && n > 0 && units[n] >= 0xDC00 && units[n] <= 0xDFFF) --n;
    std::copy(units.data(), units.data() + n, dest);
    if (n == maxDestChars) {
        --n;
        if (n > 0 && dest[n] >= 0xDC00 && dest[n] <= 0xDFFF) --n;
    }
    dest[n] = 0;
    return n + 1;
}

std::string AnsiToUtf8(std::string_view ansi) {
    return Cp1252ToUtf8(ansi);
}
std::string Utf8ToAnsi(std::string_view text) {
    return Utf8ToCp1252(text);
}

std::string Utf8Encode(std::u16string_view text) {
    return framework_detail::Utf16ToUtf8Lenient(text);
}
std::u16string Utf8Decode(std::string_view text) {
    return framework_detail::Utf8ToUtf16Lenient(text);
}

// Walks back from the end to the last lead byte and compares the length it announces with the
// bytes present. A buffer ending in E2 82 gives 2: the lead sits two bytes from the end but needs
// three. An empty buffer, an ASCII ending or six continuation bytes in a row give 0.
int DetectUtf8LastBrockenChar(const void* buffer, size_t length) {
    const auto* p = static_cast<const unsigned char*>(buffer);
    for (size_t back = 1; back <= 6 && back <= length; ++back) {
        const unsigned char c = p[length - back];
        if (c < 0x80) return 0;
        if ((c & 0xC0) == 0x80) continue; // continuation byte
        int need;
        if ((c & 0xE0) == 0xC0)
            need = 2;
        else if ((c & 0xF0) == 0xE0)
            need = 3;
        else if ((c & 0xF8) == 0xF0)
            need = 4;
        else if ((c & 0xFC) == 0xFC)
            need = 6;
        else
            need = 5;
        return static_cast<int>(back) < need ? static_cast<int>(back) : 0;
    }
    return 0;
}

void ConvertBigEndianBuffer(void* buffer, size_t count) {
    ConvertBigEndianBuffer(buffer, buffer, count);
}

void ConvertBigEndianBuffer(const void* source, void* dest, size_t count) {
    const auto* s = static_cast<const unsigned char*>(source);
    auto* d = static_cast<unsigned char*>(dest);
    for (size_t i = 0; i + 1 < count; i += 2) {
        // Both bytes are read before either is written, which lets the in-place overload pass one
        // buffer as source and destination.
        const unsigned char lo = s[i], hi = s[i + 1];
        d[i] = hi;
        d[i + 1] = lo;
    }
    if (count % 2 != 0 && s != d) d[count - 1] = s[count - 1];
}

uint32_t ConvertToUtf32(std::u16string_view s, int index, int& charLength) {
    char text[256];
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (index < 1 || static_cast<size_t>(index) > s.size()) {
        std::snprintf(text, sizeof text, "String index out of range (%d).  Must be >= %d and <= %d", index, 1,
                      static_cast<int>(s.size()));
        throw EArgumentException(text);
    }
    const char16_t c = s[index - 1];
    if (c < 0xD800 || c > 0xDFFF) {
        charLength = 1;
        return c;
    }
    if (c <= 0xDBFF) {
        // As index is 1-based, s[index] is the unit after c.
        if (static_cast<size_t>(index) < s.size() && s[index] >= 0xDC00 && s[index] <= 0xDFFF) {
            charLength = 2;
            // D83D DE00 gives 10000 + 3D * 400 + 200 = 1F600, all in hex.
            return 0x10000u + (static_cast<uint32_t>(c) - 0xD800u) * 0x400u +
                   (static_cast<uint32_t>(s[index]) - 0xDC00u);
        }
        std::snprintf(
            text, sizeof text,
            "High surrogate char without a following low surrogate char at index: %d. Check that the "
            "string is encoded properly",
            index);
        throw EArgumentException(text);
    }
    // An index on the second half of a valid pair also ends here, so callers stepping through text
    // must advance by charLength.
    std::snprintf(
        text, sizeof text,
        "Low surrogate char without a preceding high surrogate char at index: %d. Check that the string "
        "is encoded properly",
        index);
    throw EArgumentException(text);
}
