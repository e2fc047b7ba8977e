// Low-level helpers of the record store: the compression entry points,
// date-and-milliseconds time stamps, fixed-width text trimming, locale
// comparison of UTF-16 text and hexadecimal conversion of byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Exception.h"

class Variant;

// ---- Compression ------------------------------------------------------------

MT_DECLARE_EXCEPTION(EZLibError, Exception);
MT_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
MT_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

// Blobs shorter than this are not worth compressing.
inline constexpr int MIN_COMPRESS_LENGTH = 50;
inline constexpr bool IsWin9x = false;

// All compression runs through these two; they are set to compress and
// uncompress below at start-up.
using TCompressProc = int (*)(void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen);
extern TCompressProc CompressProc;
extern TCompressProc UncompressProc;

// Raises Exception "Compressor function is not linked" / "Uncompressor
// function is not linked" when a procedure is missing.
void CheckZLib();
int DoCompress(void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen);
int DoUncompress(void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen);

// Deflates sourceLen bytes into dest (room destLen) in one call at the
// default level; destLen becomes the compressed size. Raises
// EZCompressionError "Error" for a zlib failure and EZLibError "ZLib error:
// target buffer may be too small" when one call cannot finish the stream.
int compress(void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen);
// Inflates into dest (room destLen) in one call; destLen becomes the number
// of bytes produced, so a caller can check it against the size it expected.
// Raises EZDecompressionError "Error" for damaged data and EZLibError as
// above when the output does not fit.
int uncompress(void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen);
// A negative zlib code raises EZCompressionError / EZDecompressionError
// "Error"; otherwise the code is returned.
int CCheck(int code);
int DCheck(int code);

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
