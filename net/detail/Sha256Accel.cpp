// SHA-256 compression with the x86 SHA extensions (SHA-NI), selected at run
// time; the portable routine serves every other processor.
#include "net/detail/HashCompress.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

namespace net_detail {

namespace {

// Asks the processor itself: not every compiler knows "sha" as a feature
// name for __builtin_cpu_supports.
bool ProcessorHasShaExtensions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 7 carries the SHA bit, so a processor whose highest leaf is lower cannot report it.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, eax, ebx, ecx, edx);
    // Both bits must be taken out now, because the next query overwrites ecx.
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const bool sha = (ebx & bit_SHA) != 0;
    return sha && sse41 && ssse3;
}

} // namespace

bool Sha256AccelAvailable() {
    // Asked once and kept; initialising the static is thread-safe.
    static const bool available = ProcessorHasShaExtensions();
    return available;
}

__attribute__((target("sha,sse4.1,ssse3"))) void Sha256Accel(std::uint32_t state[8], const std::uint8_t* data,
                                                             std::size_t blocks) {
    // Reverses the bytes within each 32-bit word, as the message is big-endian: bytes 61 62 63 80
    // become 0x61626380.
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);               // CDAB
    state1 = _mm_shuffle_epi32(state1, 0x1B);         // EFGH
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8); // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);      // CDGH

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abefSave = state0;
        const __m128i cdghSave = state1;
        // A ring of four vectors holds the latest 16 schedule words; each new vector replaces the
        // oldest.
        __m128i w[4];
#pragma GCC unroll 16
        // Sixteen passes of four rounds make the 64 rounds.
        for (int i = 0; i < 16; ++i) {
            if (i < 4)
                w[i] =
                    _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), mask);
            __m128i msg =
                _mm_add_epi32(w[i & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&Sha256K[4 * i])));
            // Does two rounds with the low two words of msg. The result is the new ABEF, while the
            // old ABEF serves as CDGH, so the second call below swaps the roles back.
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            // Passes 3 to 14 make words 16 to 63; pass 3 makes 16 to 19, with t holding words 9 to
            // 12.
            if (i >= 3 && i <= 14) {
                const __m128i t = _mm_alignr_epi8(w[i & 3], w[(i - 1) & 3], 4);
                w[(i + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(w[(i + 1) & 3], t), w[i & 3]);
            }
            msg = _mm_shuffle_epi32(msg, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
            // Must follow the step above, which still reads this vector unaltered for t.
            if (i >= 1 && i <= 12) w[(i - 1) & 3] = _mm_sha256msg1_epu32(w[(i - 1) & 3], w[i & 3]);
        }
        // Adds the state from before the block, as SHA-256 requires.
        state0 = _mm_add_epi32(state0, abefSave);
        state1 = _mm_add_epi32(state1, cdghSave);
    }

    tmp = _mm_shuffle_epi32(state0, 0x1B);       // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);    // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0); // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);    // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

} // namespace net_detail

#else

namespace net_detail {
bool Sha256AccelAvailable() {
    return false;
}
void Sha256Accel(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
    // Falls back to the portable routine, so the result is right even without the check.
    Sha256Portable(state, data, blocks);
}
} // namespace net_detail

#endif
