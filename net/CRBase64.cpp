// Base64 coding of byte arrays.
#include "net/CRBase64.h"

#include "framework/Streams.h"
#include "platform/Exception.h"

#include <cstring>

namespace {

constexpr char _toBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr int PAD = 64;

struct FromTable {
    int values[128];
    constexpr FromTable() : values() {
        for (int& v : values)
            v = -1;
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(_toBase64[i])] = i;
    }
};
constexpr FromTable _fromBase64;

void CheckRange(std::size_t size, int Offset, int Count) {
    if (Offset < 0 || Count < 0 || static_cast<std::size_t>(Offset) + static_cast<std::size_t>(Count) > size)
        throw EArgumentException("Offset and count exceed the buffer");
}

} // namespace

void TBase64::InternalEncode(const std::uint8_t* Data, int Offset, int Count, std::uint8_t* OutBuf,
                             int OutOffset, int& OutCount) {
    const std::uint8_t* in = Data + Offset;
    std::uint8_t* out = OutBuf + OutOffset;
    int i = 0;
    for (; i + 3 <= Count; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        *out++ = _toBase64[(v >> 18) & 63];
        *out++ = _toBase64[(v >> 12) & 63];
        *out++ = _toBase64[(v >> 6) & 63];
        *out++ = _toBase64[v & 63];
    }
    const int rest = Count - i;
    if (rest > 0) {
        const std::uint32_t v =
            (std::uint32_t(in[i]) << 16) | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0u);
        *out++ = _toBase64[(v >> 18) & 63];
        *out++ = _toBase64[(v >> 12) & 63];
        *out++ = rest == 2 ? _toBase64[(v >> 6) & 63] : _toBase64[PAD];
        *out++ = _toBase64[PAD];
    }
    OutCount = static_cast<int>(out - (OutBuf + OutOffset));
}

namespace {

struct DecodeResult {
    int produced = 0;        // every byte written, the partial last group's included
    int producedAtGroup = 0; // bytes of complete 4-character groups
    int consumedAtGroup = 0; // input characters up to the last complete group
    bool finished = false;   // an "=" was met
};

DecodeResult DecodeCore(const std::uint8_t* in, int count, std::uint8_t* out) {
    DecodeResult r;
    std::uint32_t acc = 0;
    int bits = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t c = in[i];
        if (c > 127) continue;
        const int v = _fromBase64.values[c];
        if (v < 0) {
            if (c == '=') {
                r.finished = true;
                break;
            }
            continue; // blanks, line breaks and other strays
        }
        acc = ((acc << 6) | static_cast<std::uint32_t>(v)) & 0xFFFFu;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[r.produced++] = static_cast<std::uint8_t>(acc >> bits);
        }
        if (bits == 0) {
            r.producedAtGroup = r.produced;
            r.consumedAtGroup = i + 1;
        }
    }
    return r;
}

} // namespace

void TBase64::InternalDecode(const std::uint8_t* InBuf, int InOffset, int InCount, std::uint8_t* OutBuf,
                             int OutOffset, int& OutCount, int& UnReadCount, bool& IsFinished) {
    const DecodeResult r = DecodeCore(InBuf + InOffset, InCount, OutBuf + OutOffset);
    IsFinished = r.finished;
    OutCount = r.finished ? r.produced : r.producedAtGroup;
    UnReadCount = InCount - r.consumedAtGroup;
}

TBytes TBase64::Encode(const TBytes& Data) {
    return Encode(Data, 0, static_cast<int>(Data.size()));
}

TBytes TBase64::Encode(const TBytes& Data, int Offset, int Count) {
    CheckRange(Data.size(), Offset, Count);
    TBytes result(4 * static_cast<std::size_t>(Count / 3) + (Count % 3 != 0 ? 4 : 0));
    int outCount = 0;
    if (Count > 0) InternalEncode(Data.data(), Offset, Count, result.data(), 0, outCount);
    return result;
}

TBytes TBase64::Decode(const TBytes& Data) {
    return Decode(Data, 0, static_cast<int>(Data.size()));
}

TBytes TBase64::Decode(const TBytes& Data, int Offset, int Count) {
    CheckRange(Data.size(), Offset, Count);
    TBytes result(static_cast<std::size_t>(Count) * 3 / 4);
    if (Count <= 0) return result;
    // The array is the whole input, so a last group without padding counts.
    const DecodeResult r = DecodeCore(Data.data() + Offset, Count, result.data());
    result.resize(static_cast<std::size_t>(r.produced));
    return result;
}

// ------------------------------------------------------------ streams

namespace {

// Pieces of 65535 input bytes: a multiple of 3, so only the last encoded
// piece can carry "=" padding.
constexpr int kPieceSize = 65535;
constexpr int kEncodedPieceSize = 87380;

void CheckStreams(TStream* InStream, TStream* OutStream) {
    if (InStream == nullptr || OutStream == nullptr || InStream == OutStream)
        throw Exception("Invalid input arguments");
}

// Reads until Count bytes are in or the stream ends.
int ReadPiece(TStream& stream, std::uint8_t* buffer, int count) {
    int total = 0;
    while (total < count) {
        const auto n = stream.Read(buffer + total, count - total);
        if (n <= 0) break;
        total += static_cast<int>(n);
    }
    return total;
}

} // namespace

void TBase64::Encode(TStream* InStream, TStream* OutStream) {
    CheckStreams(InStream, OutStream);
    std::vector<std::uint8_t> in(kPieceSize);
    std::vector<std::uint8_t> out(kEncodedPieceSize);
    for (;;) {
        const int n = ReadPiece(*InStream, in.data(), kPieceSize);
        if (n <= 0) break;
        int outCount = 0;
        InternalEncode(in.data(), 0, n, out.data(), 0, outCount);
        OutStream->WriteBuffer(out.data(), outCount);
        if (n < kPieceSize) break;
    }
}

void TBase64::Decode(TStream* InStream, TStream* OutStream) {
    CheckStreams(InStream, OutStream);
    // The characters of a group left incomplete at the end of a piece are
    // carried into the next one (at most three alphabet characters), so the
    // decoder always moves forward, even through a piece that holds no
    // complete group at all.
    std::vector<std::uint8_t> in(kPieceSize + 4);
    std::vector<std::uint8_t> out(kPieceSize);
    int carried = 0;
    for (;;) {
        const int n = ReadPiece(*InStream, in.data() + carried, kPieceSize);
        const bool last = n < kPieceSize;
        const int available = carried + n;
        const DecodeResult r = DecodeCore(in.data(), available, out.data());
        const int produced = (r.finished || last) ? r.produced : r.producedAtGroup;
        if (produced > 0) OutStream->WriteBuffer(out.data(), produced);
        if (r.finished || last) break;
        // Keep only the alphabet characters of the unfinished group.
        int keep = 0;
        for (int i = r.consumedAtGroup; i < available; ++i) {
            const std::uint8_t c = in[static_cast<std::size_t>(i)];
            if (c <= 127 && _fromBase64.values[c] >= 0) in[static_cast<std::size_t>(keep++)] = c;
        }
        carried = keep;
    }
    OutStream->SetSize(OutStream->Position());
}
