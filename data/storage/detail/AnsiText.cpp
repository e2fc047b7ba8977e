// The record store's 8-bit text (code page 1252) over the platform's text
// routines, which work on UTF-8.
#include "data/storage/detail/AnsiText.h"

#include "platform/Text.h"

namespace detail {

std::u16string AnsiToWide(std::string_view text) {
    return Cp1252ToUtf16(text);
}
std::string WideToAnsi(std::u16string_view text) {
    return Utf16ToCp1252(text);
}

std::string AnsiUpper(std::string_view text) {
    // The case routine expects UTF-8, where a code page 1252 byte above 0x7F can't stand alone, so
    // the text is converted both ways around the call.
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
    // Case-sensitive order comes straight from AnsiCompareStr, without the character tie-break
    // LocaleCompare adds in MemUtils.cpp. Sign reduces either result to -1, 0 or 1.
    return Sign(ignoreCase ? AnsiCompareText(a, b) : AnsiCompareStr(a, b));
}
} // namespace

int AnsiCollate(std::string_view a, std::string_view b, bool ignoreCase) {
    // Both operands become UTF-8 first, so 8-bit and wide texts share Collate8 and its ordering.
    return Collate8(Cp1252ToUtf8(a), Cp1252ToUtf8(b), ignoreCase);
}

int WideCollate(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    return Collate8(Utf16ToUtf8(a), Utf16ToUtf8(b), ignoreCase);
}

} // namespace detail
