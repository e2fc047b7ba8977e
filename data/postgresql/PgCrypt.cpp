// MD5 (RFC 1321) and the DES-based Unix crypt(3) for password answers.
#include "data/postgresql/PgCrypt.h"
#include "net/DesSBoxes.h"

#include <cstring>

// ---------------------------------------------------------------- MD5

namespace {

// Computes MD5 digests and DES-based crypt hashes. TMD5 carries a running state: Init loads it,
// Calc gathers input in a 64-byte buffer and hands each full block to Transform, Done pads and
// feeds the last one or two blocks, and Digest only reads the result, so the calls must come in
// that order. On the DES side KeySchedule derives 16 round keys and DesBlock runs the rounds with
// an expansion table chosen by its caller. DesEncryptBlock passes the standard table,
// TUnixCrypt::Crypt a copy altered by the salt.
inline std::uint32_t Rol(std::uint32_t x, int n) {
    // The counts come from Md5S and lie between 4 and 23, so neither shift reaches 32, which would
    // be undefined for a 32-bit value.
    return (x << n) | (x >> (32 - n));
}

const std::uint32_t Md5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

const int Md5S[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                      14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                      4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

} // namespace

void TMD5::Init() {
    std::memset(FBuffer, 0, sizeof FBuffer);
    FDigest[0] = 0x67452301;
    FDigest[1] = 0xEFCDAB89;
    FDigest[2] = 0x98BADCFE;
    FDigest[3] = 0x10325476;
    FCount = 0;
}

void TMD5::Transform(const std::uint8_t* Block) {
    std::uint32_t m[16];
    // Words are assembled byte by byte, lowest first, so the result does not depend on the
    // machine's byte order or on alignment: bytes 01 02 03 04 give 0x04030201.
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t(Block[i * 4]) | std::uint32_t(Block[i * 4 + 1]) << 8 |
               std::uint32_t(Block[i * 4 + 2]) << 16 | std::uint32_t(Block[i * 4 + 3]) << 24;
    std::uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each group of 16 steps visits all 16 words in its own order; here step 16 takes word
            // 1 and step 17 word 6.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The old d must be saved before the shift below overwrites it, because it becomes the
        // next a.
        const std::uint32_t t = d;
        d = c;
        c = b;
        b = b + Rol(a + f + Md5K[i] + m[g], Md5S[i]);
        a = t;
    }
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
}

void TMD5::Calc(const void* Data, int Offset, int Count) {
    const auto* p = static_cast<const std::uint8_t*>(Data) + Offset;
    while (Count > 0) {
        const int used = static_cast<int>(FCount % 64);
        const int take = Count < 64 - used ? Count : 64 - used;
        std::memcpy(FBuffer + used, p, static_cast<size_t>(take));
        FCount += static_cast<std::uint64_t>(take);
        p += take;
        Count -= take;
        // A block is processed as soon as it is full, so fewer than 64 bytes are pending on return
        // and Done has room for its marker byte. With 60 bytes pending, 10 new ones split into 4
        // that complete the block and 6 that start the next.
        if (used + take == 64) Transform(FBuffer);
    }
}

void TMD5::Done() {
    // The length is taken before padding, which goes straight into FBuffer and is not counted.
    const std::uint64_t bits = FCount * 8;
    int used = static_cast<int>(FCount % 64);
    FBuffer[used++] = 0x80;
    // The length needs the last 8 bytes of a block. After 55 pending bytes the marker brings used
    // to 56 and all fits; after 56 it is 57, so this block is zero-filled and the length goes into
    // another.
    if (used > 56) {
        std::memset(FBuffer + used, 0, static_cast<size_t>(64 - used));
        Transform(FBuffer);
        used = 0;
    }
    std::memset(FBuffer + used, 0, static_cast<size_t>(56 - used));
    for (int i = 0; i < 8; ++i)
        FBuffer[56 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    Transform(FBuffer);
    std::memset(FBuffer, 0, sizeof FBuffer);
}

TBytes TMD5::Digest() const {
    TBytes out(16);
    for (int i = 0; i < 16; ++i)
        out[static_cast<size_t>(i)] = static_cast<std::uint8_t>(FDigest[i / 4] >> (8 * (i % 4)));
    return out;
}

// Init comes first, so one object can hash many messages, and any unfinished Calc sequence on it
// is lost.
TBytes TMD5::ComputeHash(const TBytes& Data) {
    Init();
    Calc(Data.data(), 0, static_cast<int>(Data.size()));
    Done();
    return Digest();
}

// ---------------------------------------------------------------- DES / crypt

namespace {

// The tables of FIPS 46, bit positions counted from 1 at the most
// significant bit.
const std::uint8_t IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// The inverse of IP: IP sends input bit 58 to place 1, and entry 58 here is 1.
const std::uint8_t FP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                             38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                             36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                             34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
const std::uint8_t EBase[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
const std::uint8_t P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Multiples of 8 do not occur, so the lowest bit of each key byte has no effect.
const std::uint8_t PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const std::uint8_t PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, a full turn of each 28-bit half.
const std::uint8_t Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Bits are kept one per byte (value 0 or 1), index 0 = bit 1 of the tables.
struct DesKeySchedule {
    std::uint8_t K[16][48];
};

void KeySchedule(const std::uint8_t KeyBits[64], DesKeySchedule& ks) {
    std::uint8_t cd[56];
    for (int i = 0; i < 56; ++i)
        cd[i] = KeyBits[PC1[i] - 1];
    for (int round = 0; round < 16; ++round) {
        // Both halves rotate left together by one place per pass, c in cd[0..27] and d in
        // cd[28..55]; the saved first bits wrap to the ends.
        for (int s = 0; s < Shifts[round]; ++s) {
            const std::uint8_t c0 = cd[0], d0 = cd[28];
            for (int i = 0; i < 27; ++i) {
                cd[i] = cd[i + 1];
                cd[28 + i] = cd[29 + i];
            }
            cd[27] = c0;
            cd[55] = d0;
        }
        for (int i = 0; i < 48; ++i)
            ks.K[round][i] = cd[PC2[i] - 1];
    }
}

// Encrypts Block in place. E is a parameter because crypt changes the expansion, and its entries
// must stay within 1 to 32.
void DesBlock(const DesKeySchedule& ks, const std::uint8_t E[48], std::uint8_t Block[64]) {
    std::uint8_t lr[64];
    for (int i = 0; i < 64; ++i)
        lr[i] = Block[IP[i] - 1];
    std::uint8_t* l = lr;
    std::uint8_t* r = lr + 32;
    for (int round = 0; round < 16; ++round) {
        std::uint8_t x[48];
        for (int i = 0; i < 48; ++i)
            x[i] = r[E[i] - 1] ^ ks.K[round][i];
        std::uint8_t f[32];
        for (int box = 0; box < 8; ++box) {
            const std::uint8_t* b = x + box * 6;
            // The outer two bits choose the row and the inner four the column: 101101 gives row 3,
            // column 6, entry 54.
            const int row = (b[0] << 1) | b[5];
            const int col = (b[1] << 3) | (b[2] << 2) | (b[3] << 1) | b[4];
            const int v = DesSBoxes[box][row * 16 + col];
            for (int j = 0; j < 4; ++j)
                f[box * 4 + j] = static_cast<std::uint8_t>((v >> (3 - j)) & 1);
        }
        std::uint8_t newR[32];
        for (int i = 0; i < 32; ++i)
            newR[i] = l[i] ^ f[P[i] - 1];
        std::memcpy(l, r, 32);
        std::memcpy(r, newR, 32);
    }
    // The last round's halves are not swapped back: R16 L16 goes through FP.
    std::uint8_t preout[64];
    std::memcpy(preout, r, 32);
    std::memcpy(preout + 32, l, 32);
    for (int i = 0; i < 64; ++i)
        Block[i] = preout[FP[i] - 1];
}

int SaltValue(std::uint8_t c) {
    // The crypt alphabet's order; other bytes map the way the traditional
    // routine computes them, cut to 6 bits.
    int v = c;
    // Letters close the gaps in ASCII: 'a' (97) loses 6, then 7, then 46 and gives 38, just after
    // 'Z' at 37. The order matters, as the second test sees the reduced value.
    if (v > 'Z') v -= 6;
    if (v > '9') v -= 7;
    v -= '.';
    return v & 0x3F;
}

} // namespace

void postgresql_detail::DesEncryptBlock(const std::uint8_t Key[8], const std::uint8_t In[8],
                                        std::uint8_t Out[8]) {
    std::uint8_t keyBits[64], block[64];
    for (int i = 0; i < 64; ++i) {
        keyBits[i] = (Key[i / 8] >> (7 - i % 8)) & 1;
        block[i] = (In[i / 8] >> (7 - i % 8)) & 1;
    }
    DesKeySchedule ks;
    KeySchedule(keyBits, ks);
    DesBlock(ks, EBase, block);
    for (int i = 0; i < 8; ++i) {
        std::uint8_t b = 0;
        for (int j = 0; j < 8; ++j)
            b = static_cast<std::uint8_t>((b << 1) | block[i * 8 + j]);
        Out[i] = b;
    }
}

TBytes TUnixCrypt::Crypt(const TBytes& Salt, const TBytes& Password) {
    std::uint8_t salt[2] = {'A', 'A'};
    for (size_t i = 0; i < 2 && i < Salt.size(); ++i)
        salt[i] = Salt[i];

    // The key is the first 8 password bytes, each moved up one bit so that
    // its low 7 bits fill the key bits DES uses.
    std::uint8_t keyBits[64] = {};
    // The top bit of a password byte is dropped and every eighth key bit stays 0. 'a' (0x61)
    // becomes 11000010.
    for (size_t i = 0; i < 8 && i < Password.size(); ++i)
        for (int j = 0; j < 7; ++j)
            keyBits[i * 8 + static_cast<size_t>(j)] = (Password[i] >> (6 - j)) & 1;
    DesKeySchedule ks;
    KeySchedule(keyBits, ks);

    // Each set salt bit swaps two entries of the expansion.
    std::uint8_t e[48];
    std::memcpy(e, EBase, sizeof e);
    // The first salt character governs entries 0 to 5 and the second 6 to 11, each paired with the
    // entry 24 places on. 'A' has value 12, bits 2 and 3, so as first character it swaps e[2] with
    // e[26] and e[3] with e[27].
    for (int i = 0; i < 2; ++i) {
        const int v = SaltValue(salt[i]);
        for (int j = 0; j < 6; ++j)
            if ((v >> j) & 1) {
                const int k = 6 * i + j;
                const std::uint8_t t = e[k];
                e[k] = e[k + 24];
                e[k + 24] = t;
            }
    }

    // Eleven characters of 6 bits need 66 bits; DesBlock touches only the first 64, so the last
    // character always ends in two zero bits.
    std::uint8_t block[66] = {};
    for (int n = 0; n < 25; ++n)
        DesBlock(ks, e, block);

    TBytes out(13);
    out[0] = salt[0];
    out[1] = salt[1];
    for (int i = 0; i < 11; ++i) {
        int c = 0;
        for (int j = 0; j < 6; ++j)
            c = (c << 1) | block[6 * i + j];
        out[static_cast<size_t>(2 + i)] = static_cast<std::uint8_t>(CovToChar[c]);
    }
    return out;
}
