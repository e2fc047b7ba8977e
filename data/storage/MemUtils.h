// Low-level helpers of the record store: the compression entry points
// (framework/Compression.h), date-and-milliseconds time stamps, fixed-width text trimming, locale
// comparison of UTF-16 text and hexadecimal conversion of byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/Compression.h"
#include "platform/Exception.h"

class Variant;

// ---- Time stamps ------------------------------------------------------------

// Day number (1 January of year 1 is day 1) and milliseconds of the day.
struct TTimeStamp {
    int32_t Time = 0;
    int32_t Date = 0;
};

// Raises EConvertError "'%d.%d' is not a valid timestamp" (day number,
// milliseconds) for negative milliseconds or a day number below 1.
double TimeStampToDateTime(const TTimeStamp& stamp);

// ---- Values -----------------------------------------------------------------

// Equality of two field values as the datasets use it to detect changes:
// texts compare exactly, Null equals only Null, an empty text only an empty
// text, byte arrays byte by byte; otherwise the variants' own equality.
bool VarEqual(const Variant& v1, const Variant& v2);

// ---- Memory -----------------------------------------------------------------

void CopyBuffer(const void* source, void* dest, size_t count); // overlap allowed
void FillChar(void* dest, size_t count, uint8_t value);
// An object's handle is its own address.
inline void* AllocGCHandle(void* object, bool /*pinned*/ = false) {
    return object;
}
inline void* GetGCHandleTarget(void* handle) {
    return handle;
}
inline void FreeGCHandle(void*) {}

// ---- Fixed-width text -------------------------------------------------------

size_t StrLenW(const char16_t* p);
// Removes trailing blanks and zeros in place and returns the kept length; a
// zero is written after the kept text when anything was removed.
int StrTrim(char* p, int length);
int StrTrimW(char16_t* p, int length);
// The buffer up to its last character that is neither blank nor zero;
// length -1 means zero-terminated.
std::string StrTrimmed(const char* p, int length = -1);
std::u16string StrTrimmedW(const char16_t* p, int length = -1);

// ---- Locale comparison of UTF-16 text (-1, 0 or 1) ----------------------------

int AnsiStrCompWS(std::u16string_view s1, std::u16string_view s2);
int AnsiStrICompWS(std::u16string_view s1, std::u16string_view s2);
int AnsiStrLCompWS(std::u16string_view s1, std::u16string_view s2, size_t maxLen);
int AnsiStrLICompWS(std::u16string_view s1, std::u16string_view s2, size_t maxLen);

// ---- Hexadecimal ------------------------------------------------------------

// Two upper-case digits per byte, high nibble first; the caller sizes dest.
void BinToHexA(const void* bytes, char* dest, size_t length);
void BinToHexW(const void* bytes, char16_t* dest, size_t length);
// Up to length digit pairs (either case) into bytes, stopping at the first
// pair with a character that is no hexadecimal digit; returns the bytes
// written. text and buffer may be the same memory.
int HexToBinA(const char* text, void* buffer, size_t length);
int HexToBinW(const char16_t* text, void* buffer, size_t length);
