// MD4, MD5, SHA-1, SHA-256 and SHA-512 on the THashAlgorithm frame.
#include "net/CRHash.h"

#include "net/CRDECUtil.h"
#include "net/detail/HashCompress.h"

#include <atomic>
#include <cstring>

namespace {

// The shift count must stay within 1 to 31: with 0 the second shift would be by 32, which C++
// leaves undefined. The round code below passes only constants from 1 to 30. Ror and Ror64 have
// the same limit, with 63 as the top for the latter.
inline std::uint32_t Rol(std::uint32_t v, unsigned s) {
    return (v << s) | (v >> (32 - s));
}
inline std::uint32_t Ror(std::uint32_t v, unsigned s) {
    return (v >> s) | (v << (32 - s));
}
inline std::uint64_t Ror64(std::uint64_t v, unsigned s) {
    return (v >> s) | (v << (64 - s));
}

// Copying with memcpy lets p sit at any alignment, which matters because whole blocks are read
// straight from the caller's memory at an arbitrary offset.
inline std::uint32_t LoadLE32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // the supported targets are little-endian
}
// The SHA family reads its message words most significant byte first, so the bytes 00 00 00 18
// give 0x18 here, while LoadLE32 would give 0x18000000.
inline std::uint32_t LoadBE32(const std::uint8_t* p) {
    return SwapInteger(LoadLE32(p));
}
inline std::uint64_t LoadBE64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return SwapInt64(v);
}

// Added one per MD5 step and indexed by the step number 0 to 63, not by the message word index,
// which follows a different order from the second round on.
const std::uint32_t Md5K[64] = {
    0xD76AA478u, 0xE8C7B756u, 0x242070DBu, 0xC1BDCEEEu, 0xF57C0FAFu, 0x4787C62Au, 0xA8304613u, 0xFD469501u,
    0x698098D8u, 0x8B44F7AFu, 0xFFFF5BB1u, 0x895CD7BEu, 0x6B901122u, 0xFD987193u, 0xA679438Eu, 0x49B40821u,
    0xF61E2562u, 0xC040B340u, 0x265E5A51u, 0xE9B6C7AAu, 0xD62F105Du, 0x02441453u, 0xD8A1E681u, 0xE7D3FBC8u,
    0x21E1CDE6u, 0xC33707D6u, 0xF4D50D87u, 0x455A14EDu, 0xA9E3E905u, 0xFCEFA3F8u, 0x676F02D9u, 0x8D2A4C8Au,
    0xFFFA3942u, 0x8771F681u, 0x6D9D6122u, 0xFDE5380Cu, 0xA4BEEA44u, 0x4BDECFA9u, 0xF6BB4B60u, 0xBEBFBC70u,
    0x289B7EC6u, 0xEAA127FAu, 0xD4EF3085u, 0x04881D05u, 0xD9D4D039u, 0xE6DB99E5u, 0x1FA27CF8u, 0xC4AC5665u,
    0xF4292244u, 0x432AFF97u, 0xAB9423A7u, 0xFC93A039u, 0x655B59C3u, 0x8F0CCC92u, 0xFFEFF47Du, 0x85845DD1u,
    0x6FA87E4Fu, 0xFE2CE6E0u, 0xA3014314u, 0x4E0811A1u, 0xF7537E82u, 0xBD3AF235u, 0x2AD7D2BBu, 0xEB86D391u,
};

// Round constants of SHA-512, one for each of its 80 steps. The upper halves of the first 64 equal
// Sha256K, so a change to one table shows up against the other.
const std::uint64_t K[80] = {
    0x428A2F98D728AE22ull, 0x7137449123EF65CDull, 0xB5C0FBCFEC4D3B2Full, 0xE9B5DBA58189DBBCull,
    0x3956C25BF348B538ull, 0x59F111F1B605D019ull, 0x923F82A4AF194F9Bull, 0xAB1C5ED5DA6D8118ull,
    0xD807AA98A3030242ull, 0x12835B0145706FBEull, 0x243185BE4EE4B28Cull, 0x550C7DC3D5FFB4E2ull,
    0x72BE5D74F27B896Full, 0x80DEB1FE3B1696B1ull, 0x9BDC06A725C71235ull, 0xC19BF174CF692694ull,
    0xE49B69C19EF14AD2ull, 0xEFBE4786384F25E3ull, 0x0FC19DC68B8CD5B5ull, 0x240CA1CC77AC9C65ull,
    0x2DE92C6F592B0275ull, 0x4A7484AA6EA6E483ull, 0x5CB0A9DCBD41FBD4ull, 0x76F988DA831153B5ull,
    0x983E5152EE66DFABull, 0xA831C66D2DB43210ull, 0xB00327C898FB213Full, 0xBF597FC7BEEF0EE4ull,
    0xC6E00BF33DA88FC2ull, 0xD5A79147930AA725ull, 0x06CA6351E003826Full, 0x142929670A0E6E70ull,
    0x27B70A8546D22FFCull, 0x2E1B21385C26C926ull, 0x4D2C6DFC5AC42AEDull, 0x53380D139D95B3DFull,
    0x650A73548BAF63DEull, 0x766A0ABB3C77B2A8ull, 0x81C2C92E47EDAEE6ull, 0x92722C851482353Bull,
    0xA2BFE8A14CF10364ull, 0xA81A664BBC423001ull, 0xC24B8B70D0F89791ull, 0xC76C51A30654BE30ull,
    0xD192E819D6EF5218ull, 0xD69906245565A910ull, 0xF40E35855771202Aull, 0x106AA07032BBD1B8ull,
    0x19A4C116B8D2D0C8ull, 0x1E376C085141AB53ull, 0x2748774CDF8EEB99ull, 0x34B0BCB5E19B48A8ull,
    0x391C0CB3C5C95A63ull, 0x4ED8AA4AE3418ACBull, 0x5B9CCA4F7763E373ull, 0x682E6FF3D6B2B8A3ull,
    0x748F82EE5DEFB2FCull, 0x78A5636F43172F60ull, 0x84C87814A1F0AB72ull, 0x8CC702081A6439ECull,
    0x90BEFFFA23631E28ull, 0xA4506CEBDE82BDE9ull, 0xBEF9A3F7B2C67915ull, 0xC67178F2E372532Bull,
    0xCA273ECEEA26619Cull, 0xD186B8C721C0C207ull, 0xEADA7DD6CDE0EB1Eull, 0xF57D4F7FEE6ED178ull,
    0x06F067AA72176FBAull, 0x0A637DC5A2C898A6ull, 0x113F9804BEF90DAEull, 0x1B710B35131C471Bull,
    0x28DB77F523047D84ull, 0x32CAAB7B40C72493ull, 0x3C9EBE0A15C9BEBCull, 0x431D67C49C100D4Cull,
    0x4CC5D4BECB3E42B6ull, 0x597F299CFC657E2Aull, 0x5FCB6FAB3AD6FAECull, 0x6C44198C4A475817ull,
};

// One setting for the whole process, shared by all SHA-256 objects. It is atomic because it may be
// stored on one thread while others are hashing.
std::atomic<net_detail::Sha256Engine> sha256Engine{net_detail::Sha256Engine::Auto};

} // namespace

namespace net_detail {

const std::uint32_t Sha256K[64] = {
    0x428A2F98u, 0x71374491u, 0xB5C0FBCFu, 0xE9B5DBA5u, 0x3956C25Bu, 0x59F111F1u, 0x923F82A4u, 0xAB1C5ED5u,
    0xD807AA98u, 0x12835B01u, 0x243185BEu, 0x550C7DC3u, 0x72BE5D74u, 0x80DEB1FEu, 0x9BDC06A7u, 0xC19BF174u,
    0xE49B69C1u, 0xEFBE4786u, 0x0FC19DC6u, 0x240CA1CCu, 0x2DE92C6Fu, 0x4A7484AAu, 0x5CB0A9DCu, 0x76F988DAu,
    0x983E5152u, 0xA831C66Du, 0xB00327C8u, 0xBF597FC7u, 0xC6E00BF3u, 0xD5A79147u, 0x06CA6351u, 0x14292967u,
    0x27B70A85u, 0x2E1B2138u, 0x4D2C6DFCu, 0x53380D13u, 0x650A7354u, 0x766A0ABBu, 0x81C2C92Eu, 0x92722C85u,
    0xA2BFE8A1u, 0xA81A664Bu, 0xC24B8B70u, 0xC76C51A3u, 0xD192E819u, 0xD6990624u, 0xF40E3585u, 0x106AA070u,
    0x19A4C116u, 0x1E376C08u, 0x2748774Cu, 0x34B0BCB5u, 0x391C0CB3u, 0x4ED8AA4Au, 0x5B9CCA4Fu, 0x682E6FF3u,
    0x748F82EEu, 0x78A5636Fu, 0x84C87814u, 0x8CC70208u, 0x90BEFFFAu, 0xA4506CEBu, 0xBEF9A3F7u, 0xC67178F2u,
};

// Takes effect at the next TransformBlocks call of any SHA-256 object, even in the middle of a
// message. That works because both engines take the same arguments and keep the state between
// calls in FDigest alone.
void SetSha256Engine(Sha256Engine engine) {
    sha256Engine.store(engine);
}

// Folds whole 64-byte blocks into state, whose eight words are in host order. Padding and the
// final byte swap are left to THash_SHA::Done. With blocks at 0 the state stays as it is.
void Sha256Portable(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[64];
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBE32(data + 4 * t);
        // Stretches the 16 message words to 64, each built from four earlier ones, so the loop
        // must run upwards. For example, w[16] comes from w[0], w[1], w[9] and w[14].
        for (int t = 16; t < 64; ++t) {
            const std::uint32_t s0 = Ror(w[t - 15], 7) ^ Ror(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const std::uint32_t s1 = Ror(w[t - 2], 17) ^ Ror(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 64
        for (int t = 0; t < 64; ++t) {
            // The expression g ^ (e & (f ^ g)) picks the bit of f where e has a 1 and the bit of g
            // where it has a 0, without a branch. Sums wrap modulo 2^32 by design, hence the
            // unsigned types.
            const std::uint32_t t1 =
                h + (Ror(e, 6) ^ Ror(e, 11) ^ Ror(e, 25)) + (g ^ (e & (f ^ g))) + Sha256K[t] + w[t];
            // The last term is the bitwise majority of a, b and c. Both temporaries must be
            // computed before the variables shift down, since they read the old values.
            const std::uint32_t t2 = (Ror(a, 2) ^ Ror(a, 13) ^ Ror(a, 22)) + ((a & b) | (c & (a | b)));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding the working variables to the previous state, instead of replacing it, chains the
        // blocks: the result is the starting state of the next one.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

} // namespace net_detail

// ---- THash_MD4: the 64-byte-block frame --------------------------------------

THash_MD4::THash_MD4() {
    THash_MD4::Initialize();
}

// Starts a new message. MD5 relies on this method as it stands, SHA-1 uses the fifth word too, and
// SHA-256 overwrites all eight afterwards. MD4 and MD5 never read the fifth word in their
// transforms.
void THash_MD4::Initialize() {
    FCount = 0;
    std::memset(FBuffer, 0, sizeof FBuffer);
    std::memset(FDigest, 0, sizeof FDigest);
    FDigest[0] = 0x67452301u;
    FDigest[1] = 0xEFCDAB89u;
    FDigest[2] = 0x98BADCFEu;
    FDigest[3] = 0x10325476u;
    FDigest[4] = 0xC3D2E1F0u;
}

// Default for classes that supply only Transform. MD5 and SHA-256 turn this round and make
// Transform call TransformBlocks with one block. Such a class must override both, or the two would
// call each other without end.
void THash_MD4::TransformBlocks(const std::uint8_t* Data, std::size_t Blocks) {
    for (; Blocks > 0; --Blocks, Data += 64)
        Transform(Data);
}

// Between calls FBuffer holds the FCount % 64 bytes not yet transformed, so a message may arrive
// in pieces of any size. With 10 bytes pending and 150 arriving, 54 complete the buffer, 64 are
// transformed in place and 32 are kept. Null data or a zero count changes nothing.
void THash_MD4::HashCore(const void* Data, std::size_t Offset, std::size_t Count) {
    if (Data == nullptr || Count == 0) return;
    const auto* p = static_cast<const std::uint8_t*>(Data) + Offset;
    // Must be taken before FCount grows, since it is the fill level left by the earlier calls.
    const std::size_t pos = static_cast<std::size_t>(FCount % 64);
    FCount += Count;
    if (pos > 0) {
        // Strictly less: a piece that exactly fills the buffer has to go on to the transform, or a
        // full block would be left pending and the fill level would read as 0.
        if (Count < 64 - pos) {
            std::memcpy(FBuffer + pos, p, Count);
            return;
        }
        std::memcpy(FBuffer + pos, p, 64 - pos);
        Transform(FBuffer);
        p += 64 - pos;
        Count -= 64 - pos;
    }
    // Whole blocks straight from the caller's memory.
    if (Count >= 64) {
        TransformBlocks(p, Count / 64);
        p += Count & ~std::size_t(63);
        Count &= 63;
    }
    // The rest goes to the start of the buffer, which at this point is either untouched or has
    // just been consumed.
    if (Count > 0) std::memcpy(FBuffer, p, Count);
}

// Pads and transforms the last block or two. FCount and FDigest are not reset, so Initialize has
// to run before the object takes another message.
void THash_MD4::Done() {
    const std::size_t pos = static_cast<std::size_t>(FCount % 64);
    // There is always room for this marker byte, because a full buffer is never left pending and
    // pos is at most 63.
    FBuffer[pos] = 0x80;
    std::memset(FBuffer + pos + 1, 0, 63 - pos);
    // The 8-byte length needs offsets 56 to 63. With 55 bytes pending the marker lands at 55 and
    // one block is enough; with 56 it takes the length's place, so this block goes out and a
    // zeroed one carries the length.
    if (pos + 1 > 56) {
        Transform(FBuffer);
        std::memset(FBuffer, 0, sizeof FBuffer);
    }
    // The bit count modulo 2^64, little-endian.
    const std::uint64_t bits = FCount << 3;
    std::memcpy(FBuffer + 56, &bits, 8);
    Transform(FBuffer);
}

// Copies the leading GetHashSize() bytes of FDigest, which must not exceed that array. MD4 and MD5
// words are already in output order on a little-endian machine; the SHA classes swap theirs in
// Done first.
TBytes THash_MD4::HashFinal() {
    Done();
    TBytes result(static_cast<std::size_t>(GetHashSize()));
    std::memcpy(result.data(), FDigest, result.size());
    return result;
}

void THash_MD4::Transform(const std::uint8_t* Block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(Block + 4 * i);
    std::uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];

// The steps pass a, b, c and d in rotated positions instead of moving values between variables.
// After four steps the roles are back where they began, which is why the loops below advance in
// groups of four.
#define MD4_R1(a, b, c, d, k, s) a = Rol(a + (d ^ (b & (c ^ d))) + x[k], s)
#define MD4_R2(a, b, c, d, k, s) a = Rol(a + ((b & c) | (d & (b | c))) + x[k] + 0x5A827999u, s)
#define MD4_R3(a, b, c, d, k, s) a = Rol(a + (b ^ c ^ d) + x[k] + 0x6ED9EBA1u, s)
    for (int k = 0; k < 16; k += 4) {
        MD4_R1(a, b, c, d, k, 3);
        MD4_R1(d, a, b, c, k + 1, 7);
        MD4_R1(c, d, a, b, k + 2, 11);
        MD4_R1(b, c, d, a, k + 3, 19);
    }
    // Reads the message words by columns: 0, 4, 8, 12, then 1, 5, 9, 13 and so on.
    for (int k = 0; k < 4; ++k) {
        MD4_R2(a, b, c, d, k, 3);
        MD4_R2(d, a, b, c, k + 4, 5);
        MD4_R2(c, d, a, b, k + 8, 9);
        MD4_R2(b, c, d, a, k + 12, 13);
    }
    // Start index of each group in the third round. With the offsets 0, 8, 4 and 12 below, the
    // words are read as 0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15.
    static const int order3[4] = {0, 2, 1, 3};
    for (int k : order3) {
        MD4_R3(a, b, c, d, k, 3);
        MD4_R3(d, a, b, c, k + 8, 9);
        MD4_R3(c, d, a, b, k + 4, 11);
        MD4_R3(b, c, d, a, k + 12, 15);
    }
#undef MD4_R1
#undef MD4_R2
#undef MD4_R3
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
}

// ---- MD5 -----------------------------------------------------------------------

THash_MD5::THash_MD5() = default;

// Done hands over its padded buffer through Transform, so this sends single blocks through the
// same code as bulk data.
void THash_MD5::Transform(const std::uint8_t* Block) {
    TransformBlocks(Block, 1);
}

// Keeps the chaining values in locals over the whole run and writes them to FDigest once at the
// end; until then FDigest holds the values from before the call.
void THash_MD5::TransformBlocks(const std::uint8_t* Data, std::size_t Blocks) {
    std::uint32_t a0 = FDigest[0], b0 = FDigest[1], c0 = FDigest[2], d0 = FDigest[3];
    for (; Blocks > 0; --Blocks, Data += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLE32(Data + 4 * i);
        std::uint32_t a = a0, b = b0, c = c0, d = d0;
// Here k selects the message word, s the rotation and i the constant. The function f is expanded
// before the assignment, so it sees the old values of all four variables.
#define MD5_STEP(f, a, b, c, d, k, s, i) a = b + Rol(a + (f) + x[k] + Md5K[i], s)
#define F1(b, c, d) (d ^ (b & (c ^ d)))
#define F2(b, c, d) (c ^ (d & (b ^ c)))
#define F3(b, c, d) (b ^ c ^ d)
#define F4(b, c, d) (c ^ (b | ~d))
#pragma GCC unroll 4
        for (int i = 0; i < 16; i += 4) {
            MD5_STEP(F1(b, c, d), a, b, c, d, i, 7, i);
            MD5_STEP(F1(a, b, c), d, a, b, c, i + 1, 12, i + 1);
            MD5_STEP(F1(d, a, b), c, d, a, b, i + 2, 17, i + 2);
            MD5_STEP(F1(c, d, a), b, c, d, a, i + 3, 22, i + 3);
        }
#pragma GCC unroll 4
        // The word index is (5 * step + 1) modulo 16, written out for four steps at a time. At i =
        // 16 the values 81, 86, 91 and 96 give words 1, 6, 11 and 0.
        for (int i = 16; i < 32; i += 4) {
            MD5_STEP(F2(b, c, d), a, b, c, d, (5 * i + 1) & 15, 5, i);
            MD5_STEP(F2(a, b, c), d, a, b, c, (5 * i + 6) & 15, 9, i + 1);
            MD5_STEP(F2(d, a, b), c, d, a, b, (5 * i + 11) & 15, 14, i + 2);
            MD5_STEP(F2(c, d, a), b, c, d, a, (5 * i + 16) & 15, 20, i + 3);
        }
#pragma GCC unroll 4
        // Same scheme with (3 * step + 5) modulo 16: at i = 32 the words are 5, 8, 11 and 14.
        for (int i = 32; i < 48; i += 4) {
            MD5_STEP(F3(b, c, d), a, b, c, d, (3 * i + 5) & 15, 4, i);
            MD5_STEP(F3(a, b, c), d, a, b, c, (3 * i + 8) & 15, 11, i + 1);
            MD5_STEP(F3(d, a, b), c, d, a, b, (3 * i + 11) & 15, 16, i + 2);
            MD5_STEP(F3(c, d, a), b, c, d, a, (3 * i + 14) & 15, 23, i + 3);
        }
#pragma GCC unroll 4
        // Here the index is 7 * step modulo 16: at i = 48 the words are 0, 7, 14 and 5.
        for (int i = 48; i < 64; i += 4) {
            MD5_STEP(F4(b, c, d), a, b, c, d, (7 * i) & 15, 6, i);
            MD5_STEP(F4(a, b, c), d, a, b, c, (7 * i + 7) & 15, 10, i + 1);
            MD5_STEP(F4(d, a, b), c, d, a, b, (7 * i + 14) & 15, 15, i + 2);
            MD5_STEP(F4(c, d, a), b, c, d, a, (7 * i + 21) & 15, 21, i + 3);
        }
#undef MD5_STEP
#undef F1
#undef F2
#undef F3
#undef F4
        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    FDigest[0] = a0;
    FDigest[1] = b0;
    FDigest[2] = c0;
    FDigest[3] = d0;
}

// ---- SHA-1 and SHA-256 ------------------------------------------------------------

void THash_SHA::Done() {
    // Padding follows the same layout as in THash_MD4::Done, with a second block once 56 or more
    // bytes are pending. Only the byte order of the length and of the digest differs.
    const std::size_t pos = static_cast<std::size_t>(FCount % 64);
    FBuffer[pos] = 0x80;
    std::memset(FBuffer + pos + 1, 0, 63 - pos);
    if (pos + 1 > 56) {
        Transform(FBuffer);
        std::memset(FBuffer, 0, sizeof FBuffer);
    }
    // The length is stored most significant byte first. A 3-byte message has 24 bits, so the block
    // ends in seven zero bytes and 0x18.
    const std::uint64_t bits = SwapInt64(FCount << 3);
    std::memcpy(FBuffer + 56, &bits, 8);
    Transform(FBuffer);
    // Turns the words into output byte order in place. All eight are swapped for SHA-1 too, where
    // the last three are still zero. Afterwards FDigest is no longer a valid chaining state, so
    // hashing cannot go on without Initialize.
    SwapIntegerBuffer(FDigest, FDigest, 8);
}

THash_SHA1::THash_SHA1() {
    THash_SHA1::Initialize();
}

// Sets FRotate back to true each time, so a false value lasts only until the next Initialize.
void THash_SHA1::Initialize() {
    FRotate = true;
    THash_MD4::Initialize();
}

void THash_SHA1::Transform(const std::uint8_t* Block) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBE32(Block + 4 * t);
    // Each word mixes four earlier ones, for example w[16] from w[13], w[8], w[2] and w[0]. The
    // one-bit rotation is applied only while FRotate is set, and the digest differs without it.
    for (int t = 16; t < 80; ++t) {
        const std::uint32_t v = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
        w[t] = FRotate ? Rol(v, 1) : v;
    }
    std::uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3], e = FDigest[4];
#pragma GCC unroll 20
    // The 80 steps are split into four loops of 20 that differ only in the mixing function and the
    // constant. In this one b selects between c and d bit by bit.
    for (int t = 0; t < 20; ++t) {
        const std::uint32_t tmp = Rol(a, 5) + (d ^ (b & (c ^ d))) + e + w[t] + 0x5A827999u;
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = tmp;
    }
#pragma GCC unroll 20
    for (int t = 20; t < 40; ++t) {
        const std::uint32_t tmp = Rol(a, 5) + (b ^ c ^ d) + e + w[t] + 0x6ED9EBA1u;
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = tmp;
    }
#pragma GCC unroll 20
    // Uses the bitwise majority of b, c and d; the loops before and after it use a plain XOR of
    // the three.
    for (int t = 40; t < 60; ++t) {
        const std::uint32_t tmp = Rol(a, 5) + ((b & c) | (d & (b | c))) + e + w[t] + 0x8F1BBCDCu;
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = tmp;
    }
#pragma GCC unroll 20
    for (int t = 60; t < 80; ++t) {
        const std::uint32_t tmp = Rol(a, 5) + (b ^ c ^ d) + e + w[t] + 0xCA62C1D6u;
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = tmp;
    }
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
    FDigest[4] += e;
}

THash_SHA2_256::THash_SHA2_256() {
    THash_SHA2_256::Initialize();
}

// The base call must come first: it clears the count and buffer but also writes its own start
// values to FDigest, which the copy then replaces.
void THash_SHA2_256::Initialize() {
    THash_MD4::Initialize();
    static const std::uint32_t iv[8] = {
        0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
        0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u,
    };
    std::memcpy(FDigest, iv, sizeof iv);
}

void THash_SHA2_256::Transform(const std::uint8_t* Block) {
    TransformBlocks(Block, 1);
}

// The engine is chosen anew on each call: the accelerated one needs both the Auto setting and a
// processor that supports it, and anything else ends in the portable code. A relaxed load is
// enough, as the flag guards no other data.
void THash_SHA2_256::TransformBlocks(const std::uint8_t* Data, std::size_t Blocks) {
    if (sha256Engine.load(std::memory_order_relaxed) == net_detail::Sha256Engine::Auto &&
        net_detail::Sha256AccelAvailable())
        net_detail::Sha256Accel(FDigest, Data, Blocks);
    else
        net_detail::Sha256Portable(FDigest, Data, Blocks);
}

// ---- SHA-512 ------------------------------------------------------------------------

THash_SHA2_512::THash_SHA2_512() {
    THash_SHA2_512::Initialize();
}

// Sets up everything itself, since this class works with 64-bit words, a 128-byte buffer and a
// byte count split over two words.
void THash_SHA2_512::Initialize() {
    static const std::uint64_t iv[8] = {
        0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull, 0x3C6EF372FE94F82Bull, 0xA54FF53A5F1D36F1ull,
        0x510E527FADE682D1ull, 0x9B05688C2B3E6C1Full, 0x1F83D9ABFB41BD6Bull, 0x5BE0CD19137E2179ull,
    };
    std::memcpy(FDigest, iv, sizeof iv);
    std::memset(FBuffer, 0, sizeof FBuffer);
    FCountLo = 0;
    FCountHi = 0;
}

// Same buffering as the 64-byte frame, with FCountLo % 128 bytes pending between calls. With 100
// pending and 300 arriving, 28 complete the buffer, two blocks are transformed in place and 16
// bytes are kept.
void THash_SHA2_512::HashCore(const void* Data, std::size_t Offset, std::size_t Count) {
    if (Data == nullptr || Count == 0) return;
    const auto* p = static_cast<const std::uint8_t*>(Data) + Offset;
    const std::size_t pos = static_cast<std::size_t>(FCountLo % 128);
    const std::uint64_t before = FCountLo;
    FCountLo += Count;
    // An unsigned sum smaller than the old value means the low word wrapped, so one is carried
    // into the high word. The fill level stays right after a wrap because 2^64 is a multiple of
    // 128.
    if (FCountLo < before) ++FCountHi;
    if (pos > 0) {
        if (Count < 128 - pos) {
            std::memcpy(FBuffer + pos, p, Count);
            return;
        }
        std::memcpy(FBuffer + pos, p, 128 - pos);
        Transform(FBuffer);
        p += 128 - pos;
        Count -= 128 - pos;
    }
    for (; Count >= 128; Count -= 128, p += 128)
        Transform(p);
    if (Count > 0) std::memcpy(FBuffer, p, Count);
}

void THash_SHA2_512::Done() {
    const std::size_t pos = static_cast<std::size_t>(FCountLo % 128);
    FBuffer[pos] = 0x80;
    std::memset(FBuffer + pos + 1, 0, 127 - pos);
    // The 16-byte length starts at offset 112. With 111 bytes pending the marker takes the last
    // free place and one block is enough; with 112 a second block is needed.
    if (pos > 111) {
        Transform(FBuffer);
        std::memset(FBuffer, 0, sizeof FBuffer);
    }
    // 128-bit bit count, big-endian.
    const std::uint64_t hi = SwapInt64((FCountHi << 3) | (FCountLo >> 61));
    // Multiplying the byte count by 8 pushes its top three bits out of the low word; the line
    // above has already moved them into hi.
    const std::uint64_t lo = SwapInt64(FCountLo << 3);
    std::memcpy(FBuffer + 112, &hi, 8);
    std::memcpy(FBuffer + 120, &lo, 8);
    Transform(FBuffer);
    // Puts the eight words into output byte order, which ends their use as a chaining state until
    // Initialize runs again.
    SwapInt64Buffer(FDigest, FDigest, 8);
}

TBytes THash_SHA2_512::HashFinal() {
    Done();
    TBytes result(64);
    std::memcpy(result.data(), FDigest, 64);
    return result;
}

void THash_SHA2_512::Transform(const std::uint8_t* Block) {
    std::uint64_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBE64(Block + 8 * t);
    // Works like the SHA-256 schedule but on 64-bit words, up to 80 of them, and with its own
    // rotation counts.
    for (int t = 16; t < 80; ++t) {
        const std::uint64_t s0 = Ror64(w[t - 15], 1) ^ Ror64(w[t - 15], 8) ^ (w[t - 15] >> 7);
        const std::uint64_t s1 = Ror64(w[t - 2], 19) ^ Ror64(w[t - 2], 61) ^ (w[t - 2] >> 6);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint64_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
    std::uint64_t e = FDigest[4], f = FDigest[5], g = FDigest[6], h = FDigest[7];
#pragma GCC unroll 80
    // Each step uses one constant and one schedule word. The assignments run from h down to a so
    // that each variable takes its neighbour's value before that one is overwritten.
    for (int t = 0; t < 80; ++t) {
        const std::uint64_t t1 =
            h + (Ror64(e, 14) ^ Ror64(e, 18) ^ Ror64(e, 41)) + (g ^ (e & (f ^ g))) + K[t] + w[t];
        const std::uint64_t t2 = (Ror64(a, 28) ^ Ror64(a, 34) ^ Ror64(a, 39)) + ((a & b) | (c & (a | b)));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
    FDigest[4] += e;
    FDigest[5] += f;
    FDigest[6] += g;
    FDigest[7] += h;
}
