// AES modes and GHASH with the x86 AES-NI and PCLMULQDQ instructions,
// selected at run time; the portable routines serve every other processor.
#include "net/detail/AesAccel.h"

#include <atomic>

namespace net_detail {

namespace {
// Runs AES in ECB, CBC, CTR and GCM modes, and GHASH, over whole 16-byte blocks. Each AES entry
// point turns its round count into a template argument; the chosen routine loads the round keys,
// and all but CBC encoding work on eight blocks at once and finish the remainder singly. Feedback
// block, counter and hash value are read from the caller's bytes at the start and written back at
// the end, so a message can continue over several calls. GhashAccelInit must fill the powers
// before GhashAccel or AesAccelGcm uses them. The entry points do not check the processor
// themselves.
std::atomic<CipherEngine> cipherEngine{CipherEngine::Auto};
} // namespace

// Changes only what later AesAccelInUse calls answer; the cipher routines never look at the
// engine, so an operation already running finishes as it began.
void SetCipherEngine(CipherEngine engine) {
    cipherEngine.store(engine);
}

// A relaxed load is enough because no other data is published through the flag.
bool AesAccelInUse() {
    return cipherEngine.load(std::memory_order_relaxed) == CipherEngine::Auto && AesAccelAvailable();
}

} // namespace net_detail

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

// Only these functions may use the instructions: the rest of the library is
// built for the plain x86-64 baseline and must run on any processor.
#define MT_AES_TARGET __attribute__((target("aes,pclmul,sse4.1")))
// An always_inline helper can only be inlined where the caller's target covers its own, so helpers
// and the routines using them carry the same list.
#define MT_AES_INLINE __attribute__((target("aes,pclmul,sse4.1"), always_inline)) inline

namespace net_detail {

namespace {

bool ProcessorHasAes() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Zero means the processor does not offer leaf 1, and then the registers hold nothing to test.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    // All three are needed together, since one answer covers both the AES and the GHASH routines.
    return (ecx & bit_AES) != 0 && (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
}

// Blocks in flight at once: enough to hide the latency of one AES round.
constexpr std::size_t Lanes = 8;

// Unaligned access, so data, keys and chaining values may start at any address.
MT_AES_INLINE __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
MT_AES_INLINE void Store(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Reads R + 1 keys, both ends included: 11 keys or 176 bytes for R = 10. The array k must have
// that many elements.
template <int R> MT_AES_INLINE void LoadKeys(const std::uint8_t* keys, __m128i* k) {
    for (int i = 0; i <= R; ++i)
        k[i] = Load(keys + 16 * i);
}

// Key 0 is only XORed in, keys 1 to R - 1 drive full rounds, and key R the last round, which has
// no MixColumns step. With R = 10 that is nine aesenc and one aesenclast.
template <int R> MT_AES_INLINE __m128i EncodeOne(const __m128i* k, __m128i b) {
    b = _mm_xor_si128(b, k[0]);
    for (int i = 1; i < R; ++i)
        b = _mm_aesenc_si128(b, k[i]);
    return _mm_aesenclast_si128(b, k[R]);
}

// Walks the keys upward just as EncodeOne does, which decodes only because the caller supplies
// them already reversed and transformed for aesdec; the encoding keys would give wrong output.
template <int R> MT_AES_INLINE __m128i DecodeOne(const __m128i* k, __m128i b) {
    b = _mm_xor_si128(b, k[0]);
    for (int i = 1; i < R; ++i)
        b = _mm_aesdec_si128(b, k[i]);
    return _mm_aesdeclast_si128(b, k[R]);
}

// Lanes blocks through the cipher side by side, in place in b.
template <int R, bool Decoding> MT_AES_INLINE void CodeLanes(const __m128i* k, __m128i* b) {
    for (std::size_t j = 0; j < Lanes; ++j)
        b[j] = _mm_xor_si128(b[j], k[0]);
    // Rounds outside, lanes inside: the eight instructions of one round do not depend on each
    // other and can overlap. Swapping the loops would give the same bytes, but each instruction
    // would wait for the one before.
    for (int i = 1; i < R; ++i)
        for (std::size_t j = 0; j < Lanes; ++j)
            b[j] = Decoding ? _mm_aesdec_si128(b[j], k[i]) : _mm_aesenc_si128(b[j], k[i]);
    for (std::size_t j = 0; j < Lanes; ++j)
        b[j] = Decoding ? _mm_aesdeclast_si128(b[j], k[R]) : _mm_aesenclast_si128(b[j], k[R]);
}

// Works in place; 19 blocks go as two groups of eight and three single ones, and zero blocks touch
// nothing. Decoding is a template argument, so the choice of instruction costs no test inside the
// loops.
template <int R, bool Decoding>
MT_AES_TARGET void EcbRounds(const std::uint8_t* keys, std::uint8_t* p, std::size_t blocks) {
    __m128i k[R + 1];
    LoadKeys<R>(keys, k);
    for (; blocks >= Lanes; blocks -= Lanes, p += 16 * Lanes) {
        __m128i b[Lanes];
        for (std::size_t j = 0; j < Lanes; ++j)
            b[j] = Load(p + 16 * j);
        CodeLanes<R, Decoding>(k, b);
        for (std::size_t j = 0; j < Lanes; ++j)
            Store(p + 16 * j, b[j]);
    }
    for (; blocks > 0; --blocks, p += 16)
        Store(p, Decoding ? DecodeOne<R>(k, Load(p)) : EncodeOne<R>(k, Load(p)));
}

// Each block needs the one before it: no two blocks can be in flight.
template <int R>
MT_AES_TARGET void CbcEncodeRounds(const std::uint8_t* keys, std::uint8_t* p, std::size_t blocks,
                                   std::uint8_t* chain) {
    __m128i k[R + 1];
    LoadKeys<R>(keys, k);
    __m128i feedback = Load(chain);
    for (; blocks > 0; --blocks, p += 16) {
        // The cipher text just produced is both the output and the value XORed into the next plain
        // block.
        feedback = EncodeOne<R>(k, _mm_xor_si128(Load(p), feedback));
        Store(p, feedback);
    }
    // Lets the next call carry on the chain; with zero blocks the caller's value is written back
    // unchanged.
    Store(chain, feedback);
}

// Unlike encoding, this can run in lanes: each block is deciphered on its own and then XORed with
// the cipher text before it, which is already known.
template <int R>
MT_AES_TARGET void CbcDecodeRounds(const std::uint8_t* keys, std::uint8_t* p, std::size_t blocks,
                                   std::uint8_t* chain) {
    __m128i k[R + 1];
    LoadKeys<R>(keys, k);
    __m128i feedback = Load(chain);
    for (; blocks >= Lanes; blocks -= Lanes, p += 16 * Lanes) {
        __m128i c[Lanes], b[Lanes];
        // The copy in c is needed because CodeLanes overwrites b and the stores overwrite p, while
        // the cipher text still serves as XOR input for the following block.
        for (std::size_t j = 0; j < Lanes; ++j)
            b[j] = c[j] = Load(p + 16 * j);
        CodeLanes<R, true>(k, b);
        // Only the first lane reaches back to the previous group, or to the caller's chain in the
        // first group.
        Store(p, _mm_xor_si128(b[0], feedback));
        for (std::size_t j = 1; j < Lanes; ++j)
            Store(p + 16 * j, _mm_xor_si128(b[j], c[j - 1]));
        feedback = c[Lanes - 1];
    }
    for (; blocks > 0; --blocks, p += 16) {
        // Kept before the store replaces it in place, as it is the next block's feedback.
        const __m128i c = Load(p);
        Store(p, _mm_xor_si128(DecodeOne<R>(k, c), feedback));
        feedback = c;
    }
    Store(chain, feedback);
}

// The frame's counter: bytes 1 to 15 are one big-endian number, byte 0 is
// left alone.
struct Counter {
    std::uint64_t High, Low; // bytes 0-7 and 8-15, big-endian

    static std::uint64_t LoadBE(const std::uint8_t* p) {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    static void StoreBE(std::uint64_t v, std::uint8_t* p) {
        for (int i = 7; i >= 0; --i, v >>= 8)
            p[i] = static_cast<std::uint8_t>(v);
    }
    explicit Counter(const std::uint8_t* p) : High(LoadBE(p)), Low(LoadBE(p + 8)) {}
    void Save(std::uint8_t* p) const {
        StoreBE(High, p);
        StoreBE(Low, p + 8);
    }
    // Low wraps to zero only after 2^64 steps, and then the carry goes into High with its top byte
    // masked off. High = 0x12FFFFFFFFFFFFFF becomes 0x1200000000000000: the sum's 0x13 is
    // discarded and the old 0x12 put back.
    void Next() {
        constexpr std::uint64_t byte0 = 0xFF00000000000000ull;
        if (++Low == 0) High = (High & byte0) | ((High + 1) & ~byte0);
    }
    // The register is little-endian, so both halves are byte-swapped and High goes into the lower
    // half; stored to memory, the block has the same bytes as Save writes.
    MT_AES_INLINE __m128i Block() const {
        return _mm_set_epi64x(static_cast<long long>(__builtin_bswap64(Low)),
                              static_cast<long long>(__builtin_bswap64(High)));
    }
};

// Enciphers and deciphers alike, since both XOR the same keystream. Needs the encoding keys in
// either direction.
template <int R>
MT_AES_TARGET void CtrRounds(const std::uint8_t* keys, std::uint8_t* p, std::size_t blocks,
                             std::uint8_t* counterBytes) {
    __m128i k[R + 1];
    LoadKeys<R>(keys, k);
    Counter counter(counterBytes);
    for (; blocks >= Lanes; blocks -= Lanes, p += 16 * Lanes) {
        __m128i b[Lanes];
        for (std::size_t j = 0; j < Lanes; ++j) {
            // The block is taken before the step, so the caller's counter value itself is the
            // first one used.
            b[j] = counter.Block();
            counter.Next();
        }
        CodeLanes<R, false>(k, b);
        for (std::size_t j = 0; j < Lanes; ++j)
            Store(p + 16 * j, _mm_xor_si128(b[j], Load(p + 16 * j)));
    }
    for (; blocks > 0; --blocks, p += 16) {
        Store(p, _mm_xor_si128(EncodeOne<R>(k, counter.Block()), Load(p)));
        counter.Next();
    }
    // Saves the first unused counter value; a following call goes on without repeating or skipping
    // keystream.
    counter.Save(counterBytes);
}

// ---- GHASH
// Blocks are byte-reversed into the registers; the product of two such
// values, shifted left by one bit, is GHASH's product in the same form, so
// the reduction works on the 256-bit product shifted by one (the method of
// the processor maker's white paper on carry-less multiplication).

MT_AES_INLINE __m128i ByteReverse(__m128i v) {
    // The arguments run from byte 15 down to byte 0, so result byte 15 takes source byte 0. Doing
    // it twice restores the input, which is why the same helper serves loading and storing.
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// Adds a * b, unreduced, into lo, mid and hi.
MT_AES_INLINE void MulAdd(__m128i a, __m128i b, __m128i& lo, __m128i& mid, __m128i& hi) {
    // The constant picks the halves: 0x00 low by low, 0x11 high by high, 0x10 and 0x01 the two
    // cross products. The full product is lo + mid * x^64 + hi * x^128.
    lo = _mm_xor_si128(lo, _mm_clmulepi64_si128(a, b, 0x00));
    hi = _mm_xor_si128(hi, _mm_clmulepi64_si128(a, b, 0x11));
    mid =
        _mm_xor_si128(mid, _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01)));
}

// The same with one multiplication fewer (Karatsuba): the middle term from
// (a.hi + a.lo)(b.hi + b.lo), where bFold holds b.hi + b.lo in its low half;
// KaratsubaMiddle turns the sums into MulAdd's middle term before Reduce.
MT_AES_INLINE void MulAddFolded(__m128i a, __m128i b, __m128i bFold, __m128i& lo, __m128i& mid, __m128i& hi) {
    lo = _mm_xor_si128(lo, _mm_clmulepi64_si128(a, b, 0x00));
    hi = _mm_xor_si128(hi, _mm_clmulepi64_si128(a, b, 0x11));
    // 0x4E swaps the 64-bit halves, so the XOR leaves a.hi + a.lo in both of them.
    const __m128i aFold = _mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E));
    mid = _mm_xor_si128(mid, _mm_clmulepi64_si128(aFold, bFold, 0x00));
}
MT_AES_INLINE __m128i Fold(__m128i b) {
    return _mm_xor_si128(b, _mm_shuffle_epi32(b, 0x4E));
}
// The folded product equals cross terms + lo + hi, and XOR both adds and subtracts here, so XORing
// lo and hi removes them. As everything is linear, one call is enough for the sums of many
// products.
MT_AES_INLINE __m128i KaratsubaMiddle(__m128i lo, __m128i mid, __m128i hi) {
    return _mm_xor_si128(mid, _mm_xor_si128(lo, hi));
}

// Expects mid in MulAdd's form. Since reduction is linear, the products of several blocks can be
// summed first and reduced once.
MT_AES_INLINE __m128i Reduce(__m128i lo, __m128i mid, __m128i hi) {
    // mid straddles the middle of the 256 bits: its low half joins the top of t3, its high half
    // the bottom of t6.
    __m128i t3 = _mm_xor_si128(lo, _mm_slli_si128(mid, 8));
    __m128i t6 = _mm_xor_si128(hi, _mm_srli_si128(mid, 8));
    // The 256-bit product t6:t3 shifted left by one bit.
    __m128i t7 = _mm_srli_epi32(t3, 31);
    // Shifting 32-bit lanes loses each lane's top bit, so these bits are saved first and then
    // moved up one lane. The bit leaving the top of t3 passes through t9 into the bottom of t6.
    __m128i t8 = _mm_srli_epi32(t6, 31);
    t3 = _mm_slli_epi32(t3, 1);
    t6 = _mm_slli_epi32(t6, 1);
    __m128i t9 = _mm_srli_si128(t7, 12);
    t8 = _mm_slli_si128(t8, 4);
    t7 = _mm_slli_si128(t7, 4);
    t3 = _mm_or_si128(t3, t7);
    t6 = _mm_or_si128(_mm_or_si128(t6, t8), t9);
    // Reduction modulo x^128 + x^7 + x^2 + x + 1, first and second phase.
    t7 = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(t3, 31), _mm_slli_epi32(t3, 30)), _mm_slli_epi32(t3, 25));
    // The left shifts by 31, 30 and 25 gather the bits that right shifts by 1, 2 and 7 push out of
    // a 32-bit lane. The lowest lane goes to the top of t3 now; the other three wait in t8 for the
    // second phase.
    t8 = _mm_srli_si128(t7, 4);
    t7 = _mm_slli_si128(t7, 12);
    t3 = _mm_xor_si128(t3, t7);
    // The shifts go right because the bits are reflected: the exponents 1, 2 and 7 of the
    // polynomial appear as shifts to the right.
    __m128i t2 =
        _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(t3, 1), _mm_srli_epi32(t3, 2)), _mm_srli_epi32(t3, 7));
    t2 = _mm_xor_si128(t2, t8);
    t3 = _mm_xor_si128(t3, t2);
    return _mm_xor_si128(t6, t3);
}

MT_AES_INLINE __m128i Mul(__m128i a, __m128i b) {
    __m128i lo = _mm_setzero_si128(), mid = lo, hi = lo;
    MulAdd(a, b, lo, mid, hi);
    return Reduce(lo, mid, hi);
}

// Slot i holds H^(i + 1), stored in register order, so readers load the powers without
// ByteReverse.
MT_AES_TARGET void GhashInit(const std::uint8_t* h, std::uint8_t* powers) {
    const __m128i h1 = ByteReverse(Load(h));
    __m128i power = h1;
    for (int i = 0; i < 8; ++i) {
        Store(powers + 16 * i, power);
        power = Mul(power, h1);
    }
}

// Four blocks at a time with one reduction: X' = (X + D0) H^4 + D1 H^3 + D2 H^2 + D3 H.
MT_AES_TARGET void GhashBlocks(std::uint8_t* xBytes, const std::uint8_t* powers, const std::uint8_t* data,
                               std::size_t blocks) {
    const __m128i h1 = Load(powers), h2 = Load(powers + 16), h3 = Load(powers + 32), h4 = Load(powers + 48);
    __m128i x = ByteReverse(Load(xBytes));
    for (; blocks >= 4; blocks -= 4, data += 64) {
        __m128i lo = _mm_setzero_si128(), mid = lo, hi = lo;
        // The running hash joins the first block only. Block by block the sum would be ((((X +
        // D0)H + D1)H + D2)H + D3)H, so the earliest block meets the highest power.
        MulAdd(_mm_xor_si128(x, ByteReverse(Load(data))), h4, lo, mid, hi);
        MulAdd(ByteReverse(Load(data + 16)), h3, lo, mid, hi);
        MulAdd(ByteReverse(Load(data + 32)), h2, lo, mid, hi);
        MulAdd(ByteReverse(Load(data + 48)), h1, lo, mid, hi);
        x = Reduce(lo, mid, hi);
    }
    for (; blocks > 0; --blocks, data += 16)
        x = Mul(_mm_xor_si128(x, ByteReverse(Load(data))), h1);
    Store(xBytes, ByteReverse(x));
}

// Eight blocks at a time: while the AES unit works on one slice's keystream
// the carry-less multiplier hashes a slice of cipher text (the same slice
// when decoding; when encoding the one before, whose cipher text is ready).
// X' = (X + D0) H^8 + D1 H^7 + ... + D7 H with one reduction per slice.
template <int R, bool Decoding>
MT_AES_TARGET void GcmRounds(const std::uint8_t* keys, const std::uint8_t* powers, std::uint8_t* p,
                             std::size_t blocks, std::uint8_t* counterBytes, std::uint8_t* xBytes) {
    // With 10 rounds there are nine inner rounds for eight multiplications, the tightest case.
    static_assert(R - 1 >= int(Lanes), "one multiplication per inner round");
    __m128i k[R + 1];
    LoadKeys<R>(keys, k);
    __m128i h[Lanes], hFold[Lanes]; // h[i] = H^(i + 1)
    for (std::size_t i = 0; i < Lanes; ++i) {
        h[i] = Load(powers + 16 * i);
        // The folded powers do not change during the call, so they are computed once rather than
        // for each slice.
        hFold[i] = Fold(h[i]);
    }
    Counter counter(counterBytes);
    __m128i x = ByteReverse(Load(xBytes));
    __m128i pending[Lanes];
    bool hashPending = false;
    for (; blocks >= Lanes; blocks -= Lanes, p += 16 * Lanes) {
        __m128i b[Lanes], d[Lanes];
        for (std::size_t j = 0; j < Lanes; ++j) {
            // Key 0 is applied here, which lets the interleaved loop start at round 1.
            b[j] = _mm_xor_si128(counter.Block(), k[0]);
            counter.Next();
        }
        // The first slice of an encoding has no finished cipher text to hash yet.
        const bool hashing = Decoding || hashPending;
        // When decoding, the cipher text must be fetched before the stores below overwrite it with
        // plain text.
        for (std::size_t j = 0; j < Lanes; ++j)
            d[j] = Decoding ? ByteReverse(Load(p + 16 * j)) : pending[j];
        __m128i lo = _mm_setzero_si128(), mid = lo, hi = lo;
        for (int r = 1; r < R; ++r) {
            for (std::size_t j = 0; j < Lanes; ++j)
                b[j] = _mm_aesenc_si128(b[j], k[r]);
            // Round r hashes block r - 1: round 1 pairs d[0] with H^8, round 8 pairs d[7] with H,
            // and later rounds only encipher.
            const std::size_t j = std::size_t(r - 1);
            if (hashing && j < Lanes)
                MulAddFolded(j == 0 ? _mm_xor_si128(x, d[0]) : d[j], h[Lanes - 1 - j], hFold[Lanes - 1 - j],
                             lo, mid, hi);
        }
        if (hashing) x = Reduce(lo, KaratsubaMiddle(lo, mid, hi), hi);
        for (std::size_t j = 0; j < Lanes; ++j) {
            const __m128i c = _mm_xor_si128(_mm_aesenclast_si128(b[j], k[R]), Load(p + 16 * j));
            Store(p + 16 * j, c);
            // When encoding, c is the cipher text; it waits here to be hashed alongside the next
            // slice.
            if (!Decoding) pending[j] = ByteReverse(c);
        }
        hashPending = !Decoding;
    }
    // Encoding runs one slice behind in hashing. The last slice must be absorbed before the single
    // blocks below, because GHASH depends on the order of blocks.
    if (hashPending) {
        __m128i lo = _mm_setzero_si128(), mid = lo, hi = lo;
        MulAdd(_mm_xor_si128(x, pending[0]), h[Lanes - 1], lo, mid, hi);
        for (std::size_t j = 1; j < Lanes; ++j)
            MulAdd(pending[j], h[Lanes - 1 - j], lo, mid, hi);
        x = Reduce(lo, mid, hi);
    }
    for (; blocks > 0; --blocks, p += 16) {
        // Hashing always takes the cipher text: before the store when decoding, after enciphering
        // when encoding.
        if (Decoding) x = Mul(_mm_xor_si128(x, ByteReverse(Load(p))), h[0]);
        const __m128i c = _mm_xor_si128(EncodeOne<R>(k, counter.Block()), Load(p));
        counter.Next();
        Store(p, c);
        if (!Decoding) x = Mul(_mm_xor_si128(x, ByteReverse(c)), h[0]);
    }
    Store(xBytes, ByteReverse(x));
    counter.Save(counterBytes);
}

} // namespace

bool AesAccelAvailable() {
    // The static is initialised once, even with several threads calling, so the processor is
    // queried a single time.
    static const bool available = ProcessorHasAes();
    return available;
}

void AesAccelEncodeEcb(const std::uint8_t* keys, int rounds, std::uint8_t* p, std::size_t blocks) {
    // A count other than 10 or 12 runs as 14 and reads 15 round keys, 240 bytes.
    rounds == 10   ? EcbRounds<10, false>(keys, p, blocks)
    : rounds == 12 ? EcbRounds<12, false>(keys, p, blocks)
                   : EcbRounds<14, false>(keys, p, blocks);
}

void AesAccelDecodeEcb(const std::uint8_t* keys, int rounds, std::uint8_t* p, std::size_t blocks) {
    rounds == 10   ? EcbRounds<10, true>(keys, p, blocks)
    : rounds == 12 ? EcbRounds<12, true>(keys, p, blocks)
                   : EcbRounds<14, true>(keys, p, blocks);
}

void AesAccelEncodeCbc(const std::uint8_t* keys, int rounds, std::uint8_t* p, std::size_t blocks,
                       std::uint8_t chain[16]) {
    rounds == 10   ? CbcEncodeRounds<10>(keys, p, blocks, chain)
    : rounds == 12 ? CbcEncodeRounds<12>(keys, p, blocks, chain)
                   : CbcEncodeRounds<14>(keys, p, blocks, chain);
}

void AesAccelDecodeCbc(const std::uint8_t* keys, int rounds, std::uint8_t* p, std::size_t blocks,
                       std::uint8_t chain[16]) {
    rounds == 10   ? CbcDecodeRounds<10>(keys, p, blocks, chain)
    : rounds == 12 ? CbcDecodeRounds<12>(keys, p, blocks, chain)
                   : CbcDecodeRounds<14>(keys, p, blocks, chain);
}

void AesAccelCtr(const std::uint8_t* keys, int rounds, std::uint8_t* p, std::size_t blocks,
                 std::uint8_t counter[16]) {
    rounds == 10   ? CtrRounds<10>(keys, p, blocks, counter)
    : rounds == 12 ? CtrRounds<12>(keys, p, blocks, counter)
                   : CtrRounds<14>(keys, p, blocks, counter);
}

// Keys are the encoding ones in both directions, since GCM deciphers with the same keystream;
// encoding only decides which side of the XOR is hashed.
void AesAccelGcm(const std::uint8_t* keys, int rounds, const std::uint8_t* powers, std::uint8_t* p,
                 std::size_t blocks, std::uint8_t counter[16], std::uint8_t x[16], bool encoding) {
    if (encoding)
        rounds == 10   ? GcmRounds<10, false>(keys, powers, p, blocks, counter, x)
        : rounds == 12 ? GcmRounds<12, false>(keys, powers, p, blocks, counter, x)
                       : GcmRounds<14, false>(keys, powers, p, blocks, counter, x);
    else
        rounds == 10   ? GcmRounds<10, true>(keys, powers, p, blocks, counter, x)
        : rounds == 12 ? GcmRounds<12, true>(keys, powers, p, blocks, counter, x)
                       : GcmRounds<14, true>(keys, powers, p, blocks, counter, x);
}

void GhashAccelInit(const std::uint8_t h[16], std::uint8_t* powers) {
    GhashInit(h, powers);
}

// Uses only the first four of the eight powers.
void GhashAccel(std::uint8_t x[16], const std::uint8_t* powers, const std::uint8_t* data,
                std::size_t blocks) {
    GhashBlocks(x, powers, data, blocks);
}

} // namespace net_detail

#else

namespace net_detail {
// Other processors have no such instructions here: callers check first.
bool AesAccelAvailable() {
    return false;
}
// The empty bodies let callers link on such processors; a call would return with the data
// unchanged, so the availability check cannot be left out.
void AesAccelEncodeEcb(const std::uint8_t*, int, std::uint8_t*, std::size_t) {}
void AesAccelDecodeEcb(const std::uint8_t*, int, std::uint8_t*, std::size_t) {}
void AesAccelEncodeCbc(const std::uint8_t*, int, std::uint8_t*, std::size_t, std::uint8_t[16]) {}
void AesAccelDecodeCbc(const std::uint8_t*, int, std::uint8_t*, std::size_t, std::uint8_t[16]) {}
void AesAccelCtr(const std::uint8_t*, int, std::uint8_t*, std::size_t, std::uint8_t[16]) {}
void AesAccelGcm(const std::uint8_t*, int, const std::uint8_t*, std::uint8_t*, std::size_t, std::uint8_t[16],
                 std::uint8_t[16], bool) {}
void GhashAccelInit(const std::uint8_t[16], std::uint8_t*) {}
void GhashAccel(std::uint8_t[16], const std::uint8_t*, const std::uint8_t*, std::size_t) {}
} // namespace net_detail

#endif
