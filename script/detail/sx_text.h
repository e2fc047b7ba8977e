// Character-level helpers on UTF-8 script text: positions count characters.
#pragma once

#include <string>

namespace script_detail {

// Byte offset of character `index` (0-based); the text's size past the end.
size_t CharOffset(const std::string& s, size_t index);
// The bytes of the character at byte `offset` (clipped to the text; 0 past
// its end).
size_t CharSize(const std::string& s, size_t offset);
size_t CharCount(const std::string& s);
// Character `index` (1-based) as text; empty outside the text.
std::string CharAt(const std::string& s, long index);
// Replaces character `index` (1-based) with `ch`; nothing outside the text.
void ReplaceChar(std::string& s, long index, const std::string& ch);
// The first character of a text (empty for empty text).
std::string FirstChar(const std::string& s);
// `count` characters from `from` (1-based), clipped to the text.
std::string CopyChars(const std::string& s, long from, long count);
// The code point of the first character; 0 for empty text.
unsigned FirstCode(const std::string& s);
std::string FromCode(unsigned code);

} // namespace script_detail
