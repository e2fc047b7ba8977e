// Text in the code pages the system's own tables do not cover (Central
// European, Cyrillic, Greek, the ISO 8859 family, the East Asian double-byte
// pages, ...), converted through the C library's iconv.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Whether text in the code page can be converted here.
bool CodePageSupported(std::uint32_t codePage);
// Whether every character of the code page takes one byte.
bool CodePageIsSingleByte(std::uint32_t codePage);
// UTF-16 text in the code page; characters it lacks become '?'. Raises
// EOSError for a code page this system cannot convert.
std::string Utf16ToCodePage(std::uint32_t codePage, std::u16string_view text);
// Bytes of the code page as UTF-16; invalid sequences become U+FFFD.
// Raises EOSError for a code page this system cannot convert.
std::u16string CodePageToUtf16(std::uint32_t codePage, std::string_view bytes);

} // namespace platform
