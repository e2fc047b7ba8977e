// Character-level helpers on UTF-8 script text.
#include "script/detail/sx_text.h"

#include "script/sx_iparser.h"

namespace script_detail {

namespace {
// The length comes from the lead byte alone; the bytes after it are not looked at. 0xC3 masked
// with 0xE0 gives 0xC0, so 2. A stray continuation byte (0x80 to 0xBF) or one from 0xF8 up counts
// as a character of one byte, so the result is never 0 and the loops below always advance.
size_t SeqLen(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}
} // namespace

// Walks from the start of the text, so the cost grows with index. In "aéb", index 2 passes 1 and
// then 2 bytes and gives offset 3.
size_t CharOffset(const std::string& s, size_t index) {
    size_t off = 0;
    while (index > 0 && off < s.size()) {
        size_t n = SeqLen(static_cast<unsigned char>(s[off]));
        // A sequence cut off at the end of the text would step past it; clipped, the offset stays
        // valid for substr and replace.
        off = off + n > s.size() ? s.size() : off + n;
        --index;
    }
    return off;
}

// The offset must be the start of a character: on a continuation byte this returns 1 and the
// caller is out of step with the characters.
size_t CharSize(const std::string& s, size_t offset) {
    if (offset >= s.size()) return 0;
    const size_t n = SeqLen(static_cast<unsigned char>(s[offset]));
    return offset + n > s.size() ? s.size() - offset : n;
}

size_t CharCount(const std::string& s) {
    size_t n = 0;
    // No clipping is needed here: a last sequence that is cut off carries off past the size, which
    // ends the loop with that character counted once.
    for (size_t off = 0; off < s.size(); ++n)
        off += SeqLen(static_cast<unsigned char>(s[off]));
    return n;
}

std::string CharAt(const std::string& s, long index) {
    if (index < 1) return std::string();
    size_t b = CharOffset(s, static_cast<size_t>(index - 1));
    // CharOffset returns the size for an index past the end, so this test also covers the empty
    // text.
    if (b >= s.size()) return std::string();
    size_t n = SeqLen(static_cast<unsigned char>(s[b]));
    // substr stops at the end of the text by itself, so n may be too long for a sequence that is
    // cut off.
    return s.substr(b, n);
}

void ReplaceChar(std::string& s, long index, const std::string& ch) {
    if (index < 1) return;
    size_t b = CharOffset(s, static_cast<size_t>(index - 1));
    if (b >= s.size()) return;
    size_t n = SeqLen(static_cast<unsigned char>(s[b]));
    // Only the first character of ch goes in, and its byte length may differ from the old one, so
    // the text can grow or shrink and byte offsets behind it move. An empty ch removes the
    // character.
    s.replace(b, n, FirstChar(ch));
}

std::string FirstChar(const std::string& s) {
    if (s.empty()) return std::string();
    // Safe to read s[0] only after the test for empty text, since SeqLen would take the
    // terminating zero for a character of one byte.
    return s.substr(0, SeqLen(static_cast<unsigned char>(s[0])));
}

std::string CopyChars(const std::string& s, long from, long count) {
    if (count <= 0) return std::string();
    // A start before the text moves to 1 without shortening count: from -1 with count 2 on "abc"
    // gives "ab".
    if (from < 1) from = 1;
    size_t b = CharOffset(s, static_cast<size_t>(from - 1));
    // The end is the offset of the first character not copied. For "héllo" with from 2 and count
    // 3, b is 1 and e is 5, so the four bytes of "éll" are copied. A count past the end makes e
    // the size.
    size_t e = CharOffset(s, static_cast<size_t>(from - 1 + count));
    if (b >= s.size()) return std::string();
    return s.substr(b, e - b);
}

unsigned FirstCode(const std::string& s) {
    // Only the first character is decoded, so the cost does not depend on the length of the text.
    std::u32string u = TsxParser::Decode(FirstChar(s));
    return u.empty() ? 0 : static_cast<unsigned>(u[0]);
}

std::string FromCode(unsigned code) {
    // The string is built by count, so code 0 also makes one element and not an empty string.
    return TsxParser::Encode(std::u32string(1, static_cast<char32_t>(code)));
}

} // namespace script_detail
