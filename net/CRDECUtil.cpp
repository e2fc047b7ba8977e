// Byte order, rotation, buffer XOR and comparison routines of the crypto code.
#include "net/CRDECUtil.h"

#include <cstring>

// Small helpers that work on plain values or on memory the caller owns, keeping nothing between
// calls. The buffer routines take raw pointers and trust the counts given, so the caller must
// provide that much room; a zero count leaves memory untouched.
std::uint32_t ROL(std::uint32_t Value, int Shift) {
    const unsigned s = static_cast<unsigned>(Shift) & 31u;
    // Zero is handled apart because shifting a 32-bit value by 32 is undefined; a Shift of 33 is
    // masked to 1.
    return s == 0 ? Value : (Value << s) | (Value >> (32u - s));
}

// Mirrors the low four bits and drops the rest: 3 (0011) becomes 12 (1100).
std::uint32_t ReverseInt4(std::uint32_t Value) {
    return ((Value & 1u) << 3) | ((Value & 2u) << 1) | ((Value & 4u) >> 1) | ((Value & 8u) >> 3);
}

std::uint32_t SwapInteger(std::uint32_t Value) {
    return __builtin_bswap32(Value);
}

std::uint64_t SwapInt64(std::uint64_t Value) {
    return __builtin_bswap64(Value);
}

void SwapIntegerBuffer(const std::uint32_t* Source, std::uint32_t* Dest, int Count) {
    for (int i = Count - 1; i >= 0; --i)
        Dest[i] = SwapInteger(Source[i]);
}

void SwapInt64Buffer(const std::uint64_t* Source, std::uint64_t* Dest, int Count) {
    for (int i = 0; i < Count; ++i)
        Dest[i] = SwapInt64(Source[i]);
}

void XORBuffers(std::uint32_t* Dest, int DestIndex, const void* Source, int Count) {
    if (Count <= 0) return;
    auto* d = reinterpret_cast<std::uint8_t*>(Dest + DestIndex);
    const auto* s = static_cast<const std::uint8_t*>(Source);
    // The odd tail first, then whole words from the last to the first.
    while (Count % 4 != 0) {
        // With Count 7 this handles bytes 6, 5 and 4, leaving one word at offset 0.
        --Count;
        d[Count] ^= s[Count];
    }
    for (int i = Count - 4; i >= 0; i -= 4) {
        std::uint32_t a, b;
        // Copying through memcpy lets Source have any alignment.
        std::memcpy(&a, d + i, 4);
        std::memcpy(&b, s + i, 4);
        a ^= b;
        std::memcpy(d + i, &a, 4);
    }
}

std::uint32_t RndXORBuffer(std::uint32_t Seed, void* Buffer, int Size) {
    if (Buffer == nullptr || Size <= 0) return Seed;
    auto* p = static_cast<std::uint8_t*>(Buffer);
    std::uint32_t s = Seed;
    for (int i = 0; i < Size; ++i) {
        // The old byte enters the state before it is replaced, so the output depends on Seed and
        // on the previous contents.
        s = (s ^ p[i]) * 0x08088405u + 1u;
        p[i] = static_cast<std::uint8_t>(s >> 24);
    }
    return s;
}

int MemCompare(const void* P1, const void* P2, int Size) {
    const auto* a = static_cast<const std::uint8_t*>(P1);
    const auto* b = static_cast<const std::uint8_t*>(P2);
    for (int k = 0; k < Size; ++k)
        if (a[k] != b[k]) return int(a[k]) - int(b[k]);
    return 0;
}

// Offset counts bytes; 0x01020304 is stored as 01 02 03 04 on any host.
void PutIntBE(std::uint32_t Value, void* Buffer, int Offset) {
    auto* p = static_cast<std::uint8_t*>(Buffer) + Offset;
    p[0] = static_cast<std::uint8_t>(Value >> 24);
    p[1] = static_cast<std::uint8_t>(Value >> 16);
    p[2] = static_cast<std::uint8_t>(Value >> 8);
    p[3] = static_cast<std::uint8_t>(Value);
}
