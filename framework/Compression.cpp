// The zlib entry points (see Compression.h).
#include "framework/Compression.h"

#include <zlib.h>

#include <cstring>

#include "platform/ScopeExit.h"

namespace {
const char* const STargetTooSmall = "ZLib error: target buffer may be too small";
const char* const SZLibError = "Error";
} // namespace

TCompressProc CompressProc = &compress;
TCompressProc UncompressProc = &uncompress;

int CCheck(int code) {
    if (code < 0) throw EZCompressionError(SZLibError);
    return code;
}

int DCheck(int code) {
    if (code < 0) throw EZDecompressionError(SZLibError);
    return code;
}

void CheckZLib() {
    if (!CompressProc) throw Exception("Compressor function is not linked");
    if (!UncompressProc) throw Exception("Uncompressor function is not linked");
}

int DoCompress(void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen) {
    if (!CompressProc) throw Exception("Assertion failure (MemUtils): compressor not set");
    return CompressProc(dest, destLen, source, sourceLen);
}

int DoUncompress(void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen) {
    if (!UncompressProc) throw Exception("Assertion failure (MemUtils): uncompressor not set");
    return UncompressProc(dest, destLen, source, sourceLen);
}

int compress(void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen) {
    z_stream strm{};
    strm.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    strm.avail_in = sourceLen;
    strm.next_out = static_cast<Bytef*>(dest);
    strm.avail_out = destLen;
    CCheck(deflateInit(&strm, Z_DEFAULT_COMPRESSION));
    int code;
    {
        platform::ScopeFail undo([&] { deflateEnd(&strm); });
        code = CCheck(deflate(&strm, Z_FINISH));
        if (code != Z_STREAM_END) throw EZLibError(STargetTooSmall);
    }
    CCheck(deflateEnd(&strm));
    destLen = static_cast<uint32_t>(strm.total_out);
    return code;
}

int uncompress(void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen) {
    z_stream strm{};
    strm.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    strm.avail_in = sourceLen;
    strm.next_out = static_cast<Bytef*>(dest);
    strm.avail_out = destLen;
    DCheck(inflateInit(&strm));
    int code;
    {
        platform::ScopeFail undo([&] { inflateEnd(&strm); });
        code = DCheck(inflate(&strm, Z_FINISH));
        if (code != Z_STREAM_END) throw EZLibError(STargetTooSmall);
    }
    DCheck(inflateEnd(&strm));
    destLen = static_cast<uint32_t>(strm.total_out);
    return code;
}
