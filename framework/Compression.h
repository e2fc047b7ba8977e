// The zlib entry points of blobs and stored pictures, and their failures.
#pragma once

#include <cstdint>

#include "platform/Exception.h"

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
