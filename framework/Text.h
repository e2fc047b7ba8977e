// Text encodings (UTF-8, UTF-16, code page 1252) and the string, compare and
// file-name routines the rest of the system uses on std::string text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// ---- Encodings -------------------------------------------------------------
// std::string holds UTF-8 text; terminals and some stored formats speak code
// page 1252. A byte sequence that is not valid UTF-8 (overlong forms, encoded
// surrogates, values past U+10FFFF, truncated sequences) is decoded one byte at
// a time, each such byte standing for one character.

// Every one of the 256 bytes maps to a code point (0x81, 0x8D, 0x8F, 0x90 and
// 0x9D, unassigned in the code page, map to the same code points), so this
// never loses a byte and Utf8ToCp1252 turns the result back into the input.
std::string Cp1252ToUtf8(std::string_view s);
// Characters the code page lacks, and invalid UTF-8 bytes, become '?'.
std::string Utf8ToCp1252(std::string_view s);
// Invalid UTF-8 bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
std::u16string Cp1252ToUtf16(std::string_view s);
// Characters the code page lacks, and lone surrogates, become '?'.
std::string Utf16ToCp1252(std::u16string_view s);

// Number of characters (code points) in UTF-8 text.
size_t Utf8Length(std::string_view s);
// Appends one code point as UTF-8 (the caller keeps it within U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);
// `count` characters from character `start` (0-based); clipped to the text.
std::string Utf8Copy(std::string_view s, size_t start, size_t count);
bool IsValidUtf8(std::string_view s);
// No byte above 0x7F: the text reads the same in UTF-8 and in code page
// 1252, and two such texts of different lengths are never SameText.
inline bool IsAsciiText(std::string_view s) {
    // No early exit: the loop stays branch-free (and vectorised on long text).
    unsigned char bits = 0;
    for (const char c : s)
        bits |= static_cast<unsigned char>(c);
    return (bits & 0x80) == 0;
}

// ---- Comparing and case ----------------------------------------------------
// CompareText/SameText/AnsiCompareText ignore the case of ASCII letters and of
// the accented letters of Latin-1 (and the few extra letters of code page
// 1252: Š Œ Ž Ÿ), so "AÇÃO" equals "ação". They order by code point after
// folding and return <0, 0 or >0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
// Dictionary order like AnsiCompareText; texts that differ only in case
// order lower case first.
int AnsiCompareStr(std::string_view a, std::string_view b);
// Byte-wise, case-sensitive; <0, 0 or >0.
int CompareStr(std::string_view a, std::string_view b);

// ASCII letters only.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// ASCII and accented letters; bytes that are not valid UTF-8 are taken as
// code page 1252 characters and mapped in place.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// ---- Editing ---------------------------------------------------------------
// Remove leading/trailing spaces and control characters (bytes <= ' ').
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

using TReplaceFlags = unsigned;
constexpr TReplaceFlags rfReplaceAll = 1;
constexpr TReplaceFlags rfIgnoreCase = 2;
// Replaces the first (or, with rfReplaceAll, every) occurrence of `oldPattern`.
// rfIgnoreCase matches as CompareText does. An empty pattern changes nothing.
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags = 0);

// 1-based byte position of the first `sub` in `s`; 0 when absent or `sub` is
// empty. Use s.substr(Pos(...) - 1) to cut there.
size_t Pos(std::string_view sub, std::string_view s);
std::string StringOfChar(char c, size_t count);

// 'text' with every ' doubled.
std::string QuotedStr(std::string_view s);
// `s` between `quote` characters, every `quote` inside doubled.
std::string AnsiQuotedStr(std::string_view s, char quote);
// Reverses AnsiQuotedStr. Text that is not one properly quoted string is
// returned unchanged.
std::string AnsiDequotedStr(std::string_view s, char quote);

// ---- File names ------------------------------------------------------------
// Both '/' and '\' separate folders, so names written on Windows still split.
std::string ExtractFilePath(std::string_view fileName); // with the trailing delimiter
std::string ExtractFileName(std::string_view fileName);
std::string ExtractFileExt(std::string_view fileName); // with the dot; "" when none
std::string ChangeFileExt(std::string_view fileName, std::string_view extension);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
bool FileExists(const std::string& fileName); // a file, not a folder
bool DirectoryExists(const std::string& directory);
