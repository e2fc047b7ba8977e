// The lookup3 hash of a byte block (see Hash.h).
#include "framework/Hash.h"

#include <algorithm>
#include <cstring>

namespace {
// Hashes a byte block into 32 bits by adding it to three running words, twelve bytes at a time,
// and mixing them with Rot after each group. The last one to twelve bytes go through a separate
// closing mix. Rot needs a k from 1 to 31, since a shift by 32 is undefined.
inline uint32_t Rot(uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
}
} // namespace

uint32_t HashLittle(const void* data, size_t length, uint32_t initVal) {
    const auto* k = static_cast<const uint8_t*>(data);
    uint32_t a, b, c;
    a = b = c = 0xDEADBEEFu + 4u * static_cast<uint32_t>(length) + initVal;
    // Builds the word low byte first, so the result depends neither on the machine's byte order
    // nor on alignment.
    auto word = [](const uint8_t* p, size_t n) {
        uint32_t w = 0;
        for (size_t i = 0; i < n; ++i)
            w |= static_cast<uint32_t>(p[i]) << (8 * i);
        return w;
    };
    // A last group of exactly 12 bytes is left for the closing mix.
    while (length > 12) {
        a += word(k, 4);
        b += word(k + 4, 4);
        c += word(k + 8, 4);
        a -= c;
        a ^= Rot(c, 4);
        c += b;
        b -= a;
        b ^= Rot(a, 6);
        a += c;
        c -= b;
        c ^= Rot(b, 8);
        b += a;
        a -= c;
        a ^= Rot(c, 16);
        c += b;
        b -= a;
        b ^= Rot(a, 19);
        a += c;
        c -= b;
        c ^= Rot(b, 4);
        b += a;
        length -= 12;
        k += 12;
    }
    // Reached with zero only for an empty block.
    if (length == 0) return c;
    a += word(k, std::min<size_t>(length, 4));
    if (length > 4) b += word(k + 4, std::min<size_t>(length - 4, 4));
    if (length > 8) c += word(k + 8, length - 8);
    c ^= b;
    c -= Rot(b, 14);
    a ^= c;
    a -= Rot(c, 11);
    b ^= a;
    b -= Rot(a, 25);
    c ^= b;
    c -= Rot(b, 16);
    a ^= c;
    a -= Rot(c, 4);
    b ^= a;
    b -= Rot(a, 14);
    c ^= b;
    c -= Rot(b, 24);
    return c;
}

uint32_t BobJenkinsHash(const void* data, size_t length, uint32_t initVal) {
    return HashLittle(data, length, initVal);
}
