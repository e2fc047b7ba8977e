// Byte and word routines: rotation, byte order, XOR of buffers, comparison
// and the linear congruential rewrite.
#include "net/CRDECUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(ByteRoutines, RotationAndNibbleMirror) {
    EXPECT_EQ(ROL(0x12345678u, 0), 0x12345678u);
    // Rotation counts work modulo 32, so 32 behaves like 0 and 33 like 1. A plain C++ shift by 32
    // would be undefined, which is why the full turn is checked.
    EXPECT_EQ(ROL(0x12345678u, 32), 0x12345678u);
    EXPECT_EQ(ROL(0x80000001u, 1), 0x00000003u);
    EXPECT_EQ(ROL(0x80000001u, 33), 0x00000003u);
    EXPECT_EQ(ReverseInt4(1), 8u);
    EXPECT_EQ(ReverseInt4(8), 1u);
    EXPECT_EQ(ReverseInt4(6), 6u);
    EXPECT_EQ(ReverseInt4(0xFFFFFFF1u), 8u) << "higher bits must be dropped";
}

TEST(ByteRoutines, SwapsWordsAndBuffersInPlace) {
    EXPECT_EQ(SwapInteger(0x11223344u), 0x44332211u);
    EXPECT_EQ(SwapInt64(0x1122334455667788ull), 0x8877665544332211ull);
    std::uint32_t words[3] = {0x01020304u, 0xA0B0C0D0u, 0xFFu};
    // Source and destination are the same array, and the count is in words, not bytes.
    SwapIntegerBuffer(words, words, 3);
    EXPECT_EQ(words[0], 0x04030201u);
    EXPECT_EQ(words[1], 0xD0C0B0A0u);
    EXPECT_EQ(words[2], 0xFF000000u);
    std::uint64_t longs[2] = {1, 0x0102030405060708ull};
    SwapInt64Buffer(longs, longs, 2);
    EXPECT_EQ(longs[0], 0x0100000000000000ull);
    EXPECT_EQ(longs[1], 0x0807060504030201ull);
}

TEST(ByteRoutines, XorBuffersEqualsBytewiseXorForEveryCount) {
    for (int index : {0, 1}) {
        // `index` counts 32-bit words and `count` counts bytes. Thirteen bytes are three words and
        // one odd byte, so whole words and tails of each length occur. The furthest write ends at
        // byte 4 + 13 = 17 of 24, and comparing all 24 also shows that nothing past it changes.
        for (int count = 0; count <= 13; ++count) {
            std::uint32_t dest[6];
            std::uint8_t src[16];
            for (int i = 0; i < 16; ++i)
                src[i] = static_cast<std::uint8_t>(0x5A + 17 * i);
            for (int i = 0; i < 6; ++i)
                dest[i] = 0x01234567u * static_cast<std::uint32_t>(i + 1);
            std::uint8_t expected[24];
            std::memcpy(expected, dest, 24);
            for (int i = 0; i < count; ++i)
                expected[4 * index + i] ^= src[i];
            XORBuffers(dest, index, src, count);
            EXPECT_EQ(std::memcmp(dest, expected, 24), 0) << "index " << index << " count " << count;
        }
    }
}

TEST(ByteRoutines, MemCompareGivesDifferenceOfFirstUnequalByte) {
    const std::uint8_t a[] = {1, 2, 0x01, 9};
    const std::uint8_t b[] = {1, 2, 0xFF, 0};
    // Bytes compare as unsigned: 0x01 - 0xFF is 1 - 255 = -254, where signed bytes would give 2.
    EXPECT_EQ(MemCompare(a, b, 4), -254);
    EXPECT_EQ(MemCompare(b, a, 4), 254);
    EXPECT_EQ(MemCompare(a, b, 2), 0);
    EXPECT_EQ(MemCompare(a, b, 0), 0);
}

TEST(ByteRoutines, RndXorBufferFollowsTheCongruentialState) {
    std::uint8_t buf[3] = {7, 8, 9};
    // A zero count or a null buffer returns the seed unchanged.
    EXPECT_EQ(RndXORBuffer(0xDEADBEEFu, buf, 0), 0xDEADBEEFu);
    EXPECT_EQ(RndXORBuffer(0xDEADBEEFu, nullptr, 3), 0xDEADBEEFu);
    EXPECT_EQ(buf[0], 7);

    std::uint32_t s = 0x12345678u;
    std::uint8_t expected[3];
    for (int i = 0; i < 3; ++i) {
        // The input byte enters the state before the step, so each output depends on the bytes
        // before it. This runs before the call because RndXORBuffer overwrites `buf`.
        s = (s ^ buf[i]) * 134775813u + 1u;
        expected[i] = static_cast<std::uint8_t>(s >> 24);
    }
    EXPECT_EQ(RndXORBuffer(0x12345678u, buf, 3), s);
    EXPECT_EQ(std::memcmp(buf, expected, 3), 0);
}

TEST(ByteRoutines, PutIntBEWritesAtOffset) {
    std::uint8_t buf[6] = {};
    PutIntBE(0xA1B2C3D4u, buf, 1);
    const std::uint8_t expected[6] = {0, 0xA1, 0xB2, 0xC3, 0xD4, 0};
    EXPECT_EQ(std::memcmp(buf, expected, 6), 0);
}
