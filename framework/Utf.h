// UTF-8 and UTF-16 conversions over buffers and strings, and the ANSI code
// page (1252) to UTF-8 and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-16 to UTF-8 into a byte buffer with a terminating zero; a full buffer
// gives up its last whole character for the zero. Returns the bytes written
// including the zero; with no destination, the bytes the source needs.
size_t UnicodeToUtf8(char* dest, size_t maxDestBytes, const char16_t* source, size_t sourceChars);
// UTF-8 to UTF-16 alike; a surrogate pair gives way as a whole.
size_t Utf8ToUnicode(char16_t* dest, size_t maxDestChars, const char* source, size_t sourceBytes);
std::string Utf8Encode(std::u16string_view text);
std::u16string Utf8Decode(std::string_view text);
// Bytes at the end of a buffer that begin an incomplete UTF-8 sequence.
int DetectUtf8LastBrockenChar(const void* buffer, size_t length);
// Swaps the bytes of every 16-bit unit of count bytes (an odd last byte stays).
void ConvertBigEndianBuffer(void* buffer, size_t count);
void ConvertBigEndianBuffer(const void* source, void* dest, size_t count);
// The code point at a 1-based index of UTF-16 text and its length in units.
// Raises EArgumentException for an index outside the text or a lone surrogate.
uint32_t ConvertToUtf32(std::u16string_view s, int index, int& charLength);
inline size_t LengthA(std::string_view s) {
    return s.size();
}
// 8-bit text of the ANSI code page (1252) to UTF-8 and back; characters the
// code page lacks become '?'.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view text);
