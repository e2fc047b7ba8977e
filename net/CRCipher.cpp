// Blowfish, AES, DES, triple DES, CAST-128 and RC4 on the cipher frame.
#include "net/CRCipher.h"

#include "net/DesSBoxes.h"
#include "net/detail/AesAccel.h"
#include "net/detail/CipherTables.h"

#include <array>
#include <cassert>
#include <cstring>

using namespace cipher_tables;

namespace {

// Five block ciphers and RC4 follow one pattern: a constructor gives the base class the block
// size, the size in bytes of a user area and the key lengths in bits. Init expands the key into
// that area between InitBegin and InitEnd, and Encode and Decode then transform data in place from
// it, so Init has to run first. Each cipher casts User() to its own layout. The block ciphers only
// read the area after Init, while RC4 changes it with every byte. AES also keeps its round keys in
// byte order for the accelerated multi-block routines.
inline std::uint32_t LoadBE(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline void StoreBE(std::uint32_t v, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
// The count is reduced to 0..31, and 0 returns early because shifting a 32-bit value right by 32
// is undefined. CAST-128 rotation keys can be 0, so that case does occur.
inline std::uint32_t Rol(std::uint32_t v, unsigned s) {
    s &= 31;
    return s == 0 ? v : (v << s) | (v >> (32 - s));
}
// A count of 0 becomes Rol by 32, which Rol reduces to 0 again.
inline std::uint32_t Ror(std::uint32_t v, unsigned s) {
    return Rol(v, 32 - (s & 31));
}
// Index counts 32-bit words, not bytes or blocks: Index 2 is byte 8, the second block of a cipher
// with 8-byte blocks.
inline std::uint8_t* BlockAt(void* Data, int Index) {
    return static_cast<std::uint8_t*>(Data) + 4 * Index;
}

// ------------------------------------------------------------ AES tables
// The S-box is the multiplicative inverse in GF(2^8) followed by the affine
// map; the round tables fold SubBytes and MixColumns into 32-bit lookups.

constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        // Doubles a in the field. A bit pushed out at the top is folded back as 0x1B, the low byte
        // of the AES polynomial 0x11B: 0x57 becomes 0xAE, but 0x80 becomes 0x1B.
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return r;
}

// Te serves encryption and Td decryption. Table k is table 0 rotated right by 8 * k bits, so each
// byte position of a column has its own table and a round needs only lookups and XORs.
struct RijndaelTables {
    std::uint8_t S[256], InvS[256];
    std::uint32_t Te[4][256], Td[4][256];
    std::uint8_t Rcon[10];
};

// The first loop has to finish before the second starts: InvS is filled in the scattered order of
// the S-box outputs, and the second loop reads it in order.
constexpr RijndaelTables MakeRijndaelTables() {
    RijndaelTables t{};
    for (int x = 0; x < 256; ++x) {
        // x^254 is the inverse of x (and 0 for 0): few enough steps for
        // every compiler's constant evaluation.
        std::uint8_t inv = x ? 1 : 0, p = static_cast<std::uint8_t>(x);
        // Square-and-multiply: p runs through x, x^2, x^4 and so on, and is multiplied in for each
        // set bit of 254. For x = 0 the loop is skipped and inv stays 0.
        for (int e = 254; e && x; e >>= 1, p = GfMul(p, p))
            if (e & 1) inv = GfMul(inv, p);
        std::uint8_t s = inv;
        // Affine map: inv is XORed with its own rotations by 1 to 4 bits, then with 0x63. For x =
        // 1 that is 0x1F ^ 0x63 = 0x7C; for x = 0 only 0x63 remains.
        for (int r = 1; r <= 4; ++r)
            s ^= static_cast<std::uint8_t>((inv << r) | (inv >> (8 - r)));
        s ^= 0x63;
        t.S[x] = s;
        t.InvS[s] = static_cast<std::uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = t.S[x], i = t.InvS[x];
        // One column of MixColumns, applied to the substituted byte with the factors 2, 1, 1, 3
        // from the top byte down. S[0] = 0x63 gives 0xC66363A5.
        std::uint32_t e = (std::uint32_t(GfMul(s, 2)) << 24) | (std::uint32_t(s) << 16) |
                          (std::uint32_t(s) << 8) | GfMul(s, 3);
        // The inverse column has the factors 14, 9, 13, 11 and is applied to the InvS output, so a
        // Td lookup undoes SubBytes and MixColumns together.
        std::uint32_t d = (std::uint32_t(GfMul(i, 14)) << 24) | (std::uint32_t(GfMul(i, 9)) << 16) |
                          (std::uint32_t(GfMul(i, 13)) << 8) | GfMul(i, 11);
        for (int k = 0; k < 4; ++k) {
            t.Te[k][x] = e;
            t.Td[k][x] = d;
            e = (e >> 8) | (e << 24);
            d = (d >> 8) | (d << 24);
        }
    }
    // Round constants are successive doublings in the field: 1, 2, 4 up to 0x80, then 0x1B and
    // 0x36. Ten are enough, since a 128-bit key uses the most and stops at index 9.
    std::uint8_t rc = 1;
    for (int k = 0; k < 10; ++k, rc = GfMul(rc, 2))
        t.Rcon[k] = rc;
    return t;
}

const RijndaelTables& Rijndael() {
    static constexpr RijndaelTables tables = MakeRijndaelTables();
    return tables;
}

// ------------------------------------------------------------ DES tables

// The permutation P, bit numbers 1..32 from the most significant.
constexpr std::uint8_t DES_P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The permuted choices, as 0-based key bit numbers from the most significant.
constexpr std::uint8_t DES_PC1[56] = {56, 48, 40, 32, 24, 16, 8,  0,  57, 49, 41, 33, 25, 17,
                                      9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43, 35,
                                      62, 54, 46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21,
                                      13, 5,  60, 52, 44, 36, 28, 20, 12, 4,  27, 19, 11, 3};
constexpr std::uint8_t DES_PC2[48] = {13, 16, 10, 23, 0,  4,  2,  27, 14, 5,  20, 9,  22, 18, 11, 3,
                                      25, 7,  15, 6,  26, 19, 12, 1,  40, 51, 30, 36, 46, 54, 29, 39,
                                      50, 44, 32, 47, 43, 48, 38, 55, 33, 52, 45, 41, 49, 35, 28, 31};
// Cumulative left rotations, counted from the unrotated halves and not from the previous round.
// The last entry, 28, is a full turn, so round 16 uses the halves as PC1 left them.
constexpr std::uint8_t ROT[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};

// DES_Data[k][v]: S-box k+1 of the six bits v, pushed through P and kept
// rotated left by one, the form the halves have between the permutations.
struct DesTables {
    std::uint32_t SP[8][64];
};

constexpr DesTables MakeDesTables() {
    DesTables t{};
    for (int k = 0; k < 8; ++k)
        for (int v = 0; v < 64; ++v) {
            // The outer two of the six bits select the row and the middle four the column: v = 33
            // (100001) gives row 3, column 0, entry 48 of the box.
            const int row = ((v >> 4) & 2) | (v & 1), col = (v >> 1) & 15;
            // Box 1 supplies the top four bits and box 8 the lowest four, the order in which P
            // numbers its input bits.
            const std::uint32_t s = std::uint32_t(DesSBoxes[k][row * 16 + col]) << (28 - 4 * k);
            std::uint32_t p = 0;
            // Output bit j + 1 of P is taken from input bit DES_P[j]: the top output bit comes
            // from bit 16.
            for (int j = 0; j < 32; ++j)
                if (s & (0x80000000u >> (DES_P[j] - 1))) p |= 0x80000000u >> j;
            t.SP[k][v] = (p << 1) | (p >> 31);
        }
    return t;
}

// Returns a reference to the whole array, so both indexes keep their bounds in the type and
// nothing is copied.
const std::uint32_t (&DES_Data())[8][64] {
    static constexpr DesTables tables = MakeDesTables();
    return tables.SP;
}

} // namespace

// ============================================================ Blowfish

TCipher_Blowfish::TCipher_Blowfish() : TSymmetricAlgorithm(8, 4168, {32, 448, 8}) {}

namespace {
// Laid directly over the user area. The assertion below ties its size to the 4168 bytes given to
// the constructor: 4 * 256 * 4 for S plus 18 * 4 for P.
struct BlowfishState {
    std::uint32_t S[4][256];
    std::uint32_t P[18];
};
static_assert(sizeof(BlowfishState) == 4168);

// The additions wrap modulo 2^32 as the cipher requires, and mixing them with XOR makes the order
// of the four lookups significant.
inline std::uint32_t BlowfishF(const BlowfishState& b, std::uint32_t x) {
    return ((b.S[0][x >> 24] + b.S[1][(x >> 16) & 0xFF]) ^ b.S[2][(x >> 8) & 0xFF]) + b.S[3][x & 0xFF];
}

// Each pass does two rounds with the halves in alternating roles, which saves a swap per round.
// After 16 rounds the halves are therefore stored crossed, with P[17] going to the left one and
// P[16] to the right.
inline void BlowfishEncrypt(const BlowfishState& b, std::uint32_t& L, std::uint32_t& R) {
    std::uint32_t l = L, r = R;
    for (int i = 0; i < 16; i += 2) {
        l ^= b.P[i];
        r ^= BlowfishF(b, l);
        r ^= b.P[i + 1];
        l ^= BlowfishF(b, r);
    }
    L = r ^ b.P[17];
    R = l ^ b.P[16];
}
} // namespace

void TCipher_Blowfish::Init(const TBytes& Key, const void* IVector) {
    InitBegin(static_cast<int>(Key.size()));
    // In bytes, the same range as the 32 to 448 bits given to the constructor.
    assert(Key.size() >= 4 && Key.size() <= 56);
    auto* b = reinterpret_cast<BlowfishState*>(User());
    std::memcpy(b->S, Blowfish_SBox, sizeof b->S);
    std::memcpy(b->P, Blowfish_PArray, sizeof b->P);
    // The key bytes are repeated cyclically over the 18 words, and k carries on from word to word.
    // A 5-byte key gives bytes 0 1 2 3 for the first word and 4 0 1 2 for the second.
    std::size_t k = 0;
    for (int i = 0; i < 18; ++i) {
        std::uint32_t w = 0;
        for (int j = 0; j < 4; ++j, k = (k + 1) % Key.size())
            w = (w << 8) | Key[k];
        b->P[i] ^= w;
    }
    // Starting from a zero block, each result is both stored and used as the next input. Each
    // encryption must see the words replaced so far, so P comes first, then the four S-boxes in
    // order: 9 + 512 = 521 encryptions in all.
    std::uint32_t L = 0, R = 0;
    for (int i = 0; i < 18; i += 2) {
        BlowfishEncrypt(*b, L, R);
        b->P[i] = L;
        b->P[i + 1] = R;
    }
    for (auto& box : b->S)
        for (int i = 0; i < 256; i += 2) {
            BlowfishEncrypt(*b, L, R);
            box[i] = L;
            box[i + 1] = R;
        }
    InitEnd(IVector);
}

void TCipher_Blowfish::Encode(void* Data, int Index, int) {
    std::uint8_t* p = BlockAt(Data, Index);
    std::uint32_t L = LoadBE(p), R = LoadBE(p + 4);
    BlowfishEncrypt(*reinterpret_cast<const BlowfishState*>(User()), L, R);
    StoreBE(L, p);
    StoreBE(R, p + 4);
}

// The same rounds as BlowfishEncrypt with P taken backwards: the loop uses P[17] down to P[2], and
// P[1] and P[0] are left for the output.
void TCipher_Blowfish::Decode(void* Data, int Index, int) {
    const auto& b = *reinterpret_cast<const BlowfishState*>(User());
    std::uint8_t* p = BlockAt(Data, Index);
    std::uint32_t l = LoadBE(p), r = LoadBE(p + 4);
    for (int i = 17; i > 1; i -= 2) {
        l ^= b.P[i];
        r ^= BlowfishF(b, l);
        r ^= b.P[i - 1];
        l ^= BlowfishF(b, r);
    }
    StoreBE(r ^ b.P[0], p);
    StoreBE(l ^ b.P[1], p + 4);
}

// ============================================================ AES

TCipher_Rijndael::TCipher_Rijndael() : TSymmetricAlgorithm(16, 480, {128, 256, 64}) {}

// The qualified call names this class's version. FRoundKeys is a member of this class, so it has
// to be cleared here, before the base part is destroyed.
TCipher_Rijndael::~TCipher_Rijndael() {
    TCipher_Rijndael::Protect();
}

// FRoundKeys lies outside the user area, so it is cleared in addition to what the base version
// does.
void TCipher_Rijndael::Protect() {
    TSymmetricAlgorithm::Protect();
    std::memset(FRoundKeys, 0, sizeof FRoundKeys);
}

void TCipher_Rijndael::Init(const TBytes& Key, const void* IVector) {
    InitBegin(static_cast<int>(Key.size()));
    assert(Key.size() == 16 || Key.size() == 24 || Key.size() == 32);
    const auto& t = Rijndael();
    // Key words 4, 6 or 8 give 10, 12 or 14 rounds and 44, 52 or 60 schedule words. The 480-byte
    // user area holds two schedules of 60 words, so dec starts at word 60 whatever the key length.
    const int nk = static_cast<int>(Key.size()) / 4;
    FRounds = nk + 6;
    auto* enc = reinterpret_cast<std::uint32_t*>(User());
    auto* dec = enc + 60;
    const int words = 4 * (FRounds + 1);
    for (int i = 0; i < nk; ++i)
        enc[i] = LoadBE(Key.data() + 4 * i);
    for (int i = nk; i < words; ++i) {
        std::uint32_t w = enc[i - 1];
        const auto sub = [&t](std::uint32_t x) {
            return (std::uint32_t(t.S[x >> 24]) << 24) | (std::uint32_t(t.S[(x >> 16) & 0xFF]) << 16) |
                   (std::uint32_t(t.S[(x >> 8) & 0xFF]) << 8) | t.S[x & 0xFF];
        };
        // The first word of each key-length group is rotated, substituted and given a round
        // constant. With a 256-bit key the word in the middle of the group is also substituted,
        // but neither rotated nor given a constant.
        if (i % nk == 0)
            w = sub(Rol(w, 8)) ^ (std::uint32_t(t.Rcon[i / nk - 1]) << 24);
        else if (nk > 6 && i % nk == 4)
            w = sub(w);
        enc[i] = enc[i - nk] ^ w;
    }
    // The equivalent inverse cipher: the same round keys, with InvMixColumns
    // applied to those of the inner rounds.
    for (int i = 0; i < words; ++i) {
        // Td contains InvS, so looking up S[byte] cancels the substitution and leaves
        // InvMixColumns alone. The first and last round keys are not changed, as those rounds have
        // no column mixing to move the key past.
        const std::uint32_t w = enc[i];
        if (i < 4 || i >= words - 4)
            dec[i] = w;
        else
            dec[i] = t.Td[0][t.S[w >> 24]] ^ t.Td[1][t.S[(w >> 16) & 0xFF]] ^ t.Td[2][t.S[(w >> 8) & 0xFF]] ^
                     t.Td[3][t.S[w & 0xFF]];
    }
    // Byte-order copies for the accelerated routines. The second reverses the order of the round
    // keys but not of the words within one, so it is read forwards: with 44 words, i = 0 takes
    // dec[40] and i = 5 takes dec[37].
    for (int i = 0; i < words; ++i) {
        StoreBE(enc[i], FRoundKeys[0] + 4 * i);
        StoreBE(dec[words - 4 - (i & ~3) + (i & 3)], FRoundKeys[1] + 4 * i);
    }
    InitEnd(IVector);
}

void TCipher_Rijndael::Encode(void* Data, int Index, int) {
    const auto& t = Rijndael();
    const auto* rk = reinterpret_cast<const std::uint32_t*>(User());
    std::uint8_t* p = BlockAt(Data, Index);
    std::uint32_t s0 = LoadBE(p) ^ rk[0], s1 = LoadBE(p + 4) ^ rk[1], s2 = LoadBE(p + 8) ^ rk[2],
                  s3 = LoadBE(p + 12) ^ rk[3];
    // Each output column takes its four bytes from four different input columns, which is
    // ShiftRows. All four new columns are computed before s0..s3 are replaced, because each of
    // them reads all the old ones.
    for (int r = 1; r < FRounds; ++r) {
        rk += 4;
        const std::uint32_t t0 = t.Te[0][s0 >> 24] ^ t.Te[1][(s1 >> 16) & 0xFF] ^ t.Te[2][(s2 >> 8) & 0xFF] ^
                                 t.Te[3][s3 & 0xFF] ^ rk[0];
        const std::uint32_t t1 = t.Te[0][s1 >> 24] ^ t.Te[1][(s2 >> 16) & 0xFF] ^ t.Te[2][(s3 >> 8) & 0xFF] ^
                                 t.Te[3][s0 & 0xFF] ^ rk[1];
        const std::uint32_t t2 = t.Te[0][s2 >> 24] ^ t.Te[1][(s3 >> 16) & 0xFF] ^ t.Te[2][(s0 >> 8) & 0xFF] ^
                                 t.Te[3][s1 & 0xFF] ^ rk[2];
        const std::uint32_t t3 = t.Te[0][s3 >> 24] ^ t.Te[1][(s0 >> 16) & 0xFF] ^ t.Te[2][(s1 >> 8) & 0xFF] ^
                                 t.Te[3][s2 & 0xFF] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns, so it uses the plain S-box, not the Te tables.
    const auto last = [&t](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return (std::uint32_t(t.S[a >> 24]) << 24) | (std::uint32_t(t.S[(b >> 16) & 0xFF]) << 16) |
               (std::uint32_t(t.S[(c >> 8) & 0xFF]) << 8) | t.S[d & 0xFF];
    };
    StoreBE(last(s0, s1, s2, s3) ^ rk[0], p);
    StoreBE(last(s1, s2, s3, s0) ^ rk[1], p + 4);
    StoreBE(last(s2, s3, s0, s1) ^ rk[2], p + 8);
    StoreBE(last(s3, s0, s1, s2) ^ rk[3], p + 12);
}

void TCipher_Rijndael::Decode(void* Data, int Index, int) {
    const auto& t = Rijndael();
    // Starts at the last round key of the decryption schedule and steps back. With 10 rounds it
    // begins at dec[40] and finishes with dec[0..3], the original first round key.
    const auto* rk = reinterpret_cast<const std::uint32_t*>(User()) + 60 + 4 * FRounds;
    std::uint8_t* p = BlockAt(Data, Index);
    std::uint32_t s0 = LoadBE(p) ^ rk[0], s1 = LoadBE(p + 4) ^ rk[1], s2 = LoadBE(p + 8) ^ rk[2],
                  s3 = LoadBE(p + 12) ^ rk[3];
    for (int r = 1; r < FRounds; ++r) {
        rk -= 4;
        // InvShiftRows: the source columns run 0, 3, 2, 1, the opposite way round from Encode.
        const std::uint32_t t0 = t.Td[0][s0 >> 24] ^ t.Td[1][(s3 >> 16) & 0xFF] ^ t.Td[2][(s2 >> 8) & 0xFF] ^
                                 t.Td[3][s1 & 0xFF] ^ rk[0];
        const std::uint32_t t1 = t.Td[0][s1 >> 24] ^ t.Td[1][(s0 >> 16) & 0xFF] ^ t.Td[2][(s3 >> 8) & 0xFF] ^
                                 t.Td[3][s2 & 0xFF] ^ rk[1];
        const std::uint32_t t2 = t.Td[0][s2 >> 24] ^ t.Td[1][(s1 >> 16) & 0xFF] ^ t.Td[2][(s0 >> 8) & 0xFF] ^
                                 t.Td[3][s3 & 0xFF] ^ rk[2];
        const std::uint32_t t3 = t.Td[0][s3 >> 24] ^ t.Td[1][(s2 >> 16) & 0xFF] ^ t.Td[2][(s1 >> 8) & 0xFF] ^
                                 t.Td[3][s0 & 0xFF] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk -= 4;
    const auto last = [&t](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return (std::uint32_t(t.InvS[a >> 24]) << 24) | (std::uint32_t(t.InvS[(b >> 16) & 0xFF]) << 16) |
               (std::uint32_t(t.InvS[(c >> 8) & 0xFF]) << 8) | t.InvS[d & 0xFF];
    };
    StoreBE(last(s0, s3, s2, s1) ^ rk[0], p);
    StoreBE(last(s1, s0, s3, s2) ^ rk[1], p + 4);
    StoreBE(last(s2, s1, s0, s3) ^ rk[2], p + 8);
    StoreBE(last(s3, s2, s1, s0) ^ rk[3], p + 12);
}

// Acceleration is checked on each call, and without it the base class does the work. The
// accelerated routines read FRoundKeys, not the user area, so Init must keep the two in step.
void TCipher_Rijndael::EncodeBlocks(TCipherMode Mode, std::uint8_t* p, std::size_t Blocks,
                                    std::uint8_t* Chain) {
    if (!net_detail::AesAccelInUse()) {
        TSymmetricAlgorithm::EncodeBlocks(Mode, p, Blocks, Chain);
        return;
    }
    switch (Mode) {
    case cmCBC:
        net_detail::AesAccelEncodeCbc(FRoundKeys[0], FRounds, p, Blocks, Chain);
        break;
    case cmCTR:
        net_detail::AesAccelCtr(FRoundKeys[0], FRounds, p, Blocks, Chain);
        break;
    // Modes other than CBC and CTR come here, and Chain is neither read nor updated.
    default:
        net_detail::AesAccelEncodeEcb(FRoundKeys[0], FRounds, p, Blocks);
        break;
    }
}

void TCipher_Rijndael::DecodeBlocks(TCipherMode Mode, std::uint8_t* p, std::size_t Blocks,
                                    std::uint8_t* Chain) {
    if (!net_detail::AesAccelInUse()) {
        TSymmetricAlgorithm::DecodeBlocks(Mode, p, Blocks, Chain);
        return;
    }
    switch (Mode) {
    case cmCBC:
        net_detail::AesAccelDecodeCbc(FRoundKeys[1], FRounds, p, Blocks, Chain);
        break;
    // CTR decrypts by producing the same key stream as for encryption, so it needs the encryption
    // keys; CBC and ECB take the decryption keys.
    case cmCTR:
        net_detail::AesAccelCtr(FRoundKeys[0], FRounds, p, Blocks, Chain);
        break;
    default:
        net_detail::AesAccelDecodeEcb(FRoundKeys[1], FRounds, p, Blocks);
        break;
    }
}

// False means that nothing was processed and the caller has to code the blocks another way. GCM
// runs the cipher forwards in both directions, so the encryption keys always apply; Encoding
// matters because the hash covers the ciphertext, which is the output when encoding and the input
// when decoding.
bool TCipher_Rijndael::CodeBlocksGCM(std::uint8_t* p, std::size_t Blocks, std::uint8_t* Counter,
                                     std::uint8_t* Hash, const std::uint8_t* Powers, bool Encoding) {
    if (!net_detail::AesAccelInUse()) return false;
    net_detail::AesAccelGcm(FRoundKeys[0], FRounds, Powers, p, Blocks, Counter, Hash, Encoding);
    return true;
}

// ============================================================ DES

TCipher_1DES::TCipher_1DES() : TSymmetricAlgorithm(8, 256, {64, 64, 0}) {}
// For derived ciphers that need more schedules: one takes 32 words or 128 bytes, so triple DES
// asks for 768 bytes to hold six.
TCipher_1DES::TCipher_1DES(int UserSize, TKeySizes KeySizes) : TSymmetricAlgorithm(8, UserSize, KeySizes) {}

// Writes 32 words, two per round. Each entry of pc1m and pcr holds a single bit. PC1 never selects
// the lowest bit of a key byte, so the parity bits have no effect and are not checked.
void TCipher_1DES::MakeKey(const std::uint8_t* Key, std::uint32_t* Schedule, bool Reverse) {
    std::uint8_t pc1m[56], pcr[56];
    for (int j = 0; j < 56; ++j)
        pc1m[j] = (Key[DES_PC1[j] >> 3] >> (7 - (DES_PC1[j] & 7))) & 1;
    for (int i = 0; i < 16; ++i) {
        // The two 28-bit halves rotate separately.
        for (int j = 0; j < 56; ++j) {
            const int half = j < 28 ? 0 : 28;
            // Wraps within its own half: in round 1, entry 27 comes from entry 0 and entry 55 from
            // entry 28.
            pcr[j] = pc1m[half + (j - half + ROT[i]) % 28];
        }
        std::uint32_t left = 0, right = 0; // subkey bits 1..24 and 25..48
        for (int j = 0; j < 24; ++j) {
            left = (left << 1) | pcr[DES_PC2[j]];
            right = (right << 1) | pcr[DES_PC2[j + 24]];
        }
        // Pack the eight six-bit groups the way the round indexes DES_Data:
        // groups 1, 3, 5, 7 in the first word, 2, 4, 6, 8 in the second.
        const std::uint32_t w0 = ((left & 0x00FC0000) << 6) | ((left & 0x00000FC0) << 10) |
                                 ((right & 0x00FC0000) >> 10) | ((right & 0x00000FC0) >> 6);
        const std::uint32_t w1 = ((left & 0x0003F000) << 12) | ((left & 0x0000003F) << 16) |
                                 ((right & 0x0003F000) >> 4) | (right & 0x0000003F);
        // Reversing the order of the rounds is all that distinguishes decryption, so DES_Func
        // serves both directions.
        const int slot = Reverse ? 15 - i : i;
        Schedule[2 * slot] = w0;
        Schedule[2 * slot + 1] = w1;
    }
}

// Codes one 8-byte block in place; the schedule alone decides between encryption and decryption.
void TCipher_1DES::DES_Func(std::uint8_t* Data, const std::uint32_t* Schedule) {
    const auto& SP = DES_Data();
    std::uint32_t left = LoadBE(Data), right = LoadBE(Data + 4), work;
    // Initial permutation as a sequence of masked swaps.
    work = ((left >> 4) ^ right) & 0x0F0F0F0F, right ^= work, left ^= work << 4;
    work = ((left >> 16) ^ right) & 0x0000FFFF, right ^= work, left ^= work << 16;
    work = ((right >> 2) ^ left) & 0x33333333, left ^= work, right ^= work << 2;
    work = ((right >> 8) ^ left) & 0x00FF00FF, left ^= work, right ^= work << 8;
    right = Rol(right, 1);
    work = (left ^ right) & 0xAAAAAAAA, left ^= work, right ^= work;
    left = Rol(left, 1);
    for (int round = 0; round < 8; ++round) {
        // Two rounds per pass: left is changed from right, then right from left, so the halves
        // need no swap.
        for (int half = 0; half < 2; ++half) {
            std::uint32_t& a = half == 0 ? left : right;
            const std::uint32_t b = half == 0 ? right : left;
            // The halves are held rotated left by one, so plain six-bit windows give the DES
            // expansion. The lowest window of b holds bits 28..32 and 1, the input of box 8; after
            // turning b right by 4 it holds bits 24..29, the input of box 7.
            work = Ror(b, 4) ^ *Schedule++;
            std::uint32_t f = SP[6][work & 0x3F] | SP[4][(work >> 8) & 0x3F] | SP[2][(work >> 16) & 0x3F] |
                              SP[0][(work >> 24) & 0x3F];
            work = b ^ *Schedule++;
            // OR is enough to combine the lookups, since P sends the outputs of the eight boxes to
            // separate bits.
            f |= SP[7][work & 0x3F] | SP[5][(work >> 8) & 0x3F] | SP[3][(work >> 16) & 0x3F] |
                 SP[1][(work >> 24) & 0x3F];
            a ^= f;
        }
    }
    // The initial steps undone in reverse order with the halves exchanged. Storing right before
    // left completes the swap that DES makes after its last round.
    right = Ror(right, 1);
    work = (left ^ right) & 0xAAAAAAAA, left ^= work, right ^= work;
    left = Ror(left, 1);
    work = ((left >> 8) ^ right) & 0x00FF00FF, right ^= work, left ^= work << 8;
    work = ((left >> 2) ^ right) & 0x33333333, right ^= work, left ^= work << 2;
    work = ((right >> 16) ^ left) & 0x0000FFFF, left ^= work, right ^= work << 16;
    work = ((right >> 4) ^ left) & 0x0F0F0F0F, left ^= work, right ^= work << 4;
    StoreBE(right, Data);
    StoreBE(left, Data + 4);
}

void TCipher_1DES::Init(const TBytes& Key, const void* IVector) {
    InitBegin(static_cast<int>(Key.size()));
    assert(Key.size() == 8);
    auto* k = reinterpret_cast<std::uint32_t*>(User());
    // Words 0..31 hold the encryption schedule and words 32..63 the same round keys reversed for
    // Decode.
    MakeKey(Key.data(), k, false);
    MakeKey(Key.data(), k + 32, true);
    InitEnd(IVector);
}

void TCipher_1DES::Encode(void* Data, int Index, int) {
    DES_Func(BlockAt(Data, Index), reinterpret_cast<const std::uint32_t*>(User()));
}

void TCipher_1DES::Decode(void* Data, int Index, int) {
    DES_Func(BlockAt(Data, Index), reinterpret_cast<const std::uint32_t*>(User()) + 32);
}

// ============================================================ triple DES

TCipher_3DES::TCipher_3DES() : TCipher_1DES(768, {128, 192, 64}) {}

void TCipher_3DES::Init(const TBytes& Key, const void* IVector) {
    InitBegin(static_cast<int>(Key.size()));
    assert(Key.size() == 16 || Key.size() == 24);
    const std::uint8_t* k1 = Key.data();
    const std::uint8_t* k2 = Key.data() + 8;
    // A 16-byte key uses its first half again as the third key.
    const std::uint8_t* k3 = Key.size() == 24 ? Key.data() + 16 : k1;
    auto* s = reinterpret_cast<std::uint32_t*>(User());
    // Encrypt, decrypt, encrypt: the first three schedules are for Encode. The last three undo
    // them in the opposite order, starting with the third key, so Decode also just walks forwards.
    MakeKey(k1, s, false);
    MakeKey(k2, s + 32, true);
    MakeKey(k3, s + 64, false);
    MakeKey(k3, s + 96, true);
    MakeKey(k2, s + 128, false);
    MakeKey(k1, s + 160, true);
    InitEnd(IVector);
}

void TCipher_3DES::Encode(void* Data, int Index, int) {
    const auto* s = reinterpret_cast<const std::uint32_t*>(User());
    std::uint8_t* p = BlockAt(Data, Index);
    DES_Func(p, s);
    DES_Func(p, s + 32);
    DES_Func(p, s + 64);
}

void TCipher_3DES::Decode(void* Data, int Index, int) {
    const auto* s = reinterpret_cast<const std::uint32_t*>(User());
    std::uint8_t* p = BlockAt(Data, Index);
    DES_Func(p, s + 96);
    DES_Func(p, s + 128);
    DES_Func(p, s + 160);
}

// ============================================================ CAST-128

TCipher_Cast128::TCipher_Cast128() : TSymmetricAlgorithm(8, 128, {40, 128, 8}) {}

void TCipher_Cast128::Init(const TBytes& Key, const void* IVector) {
    InitBegin(static_cast<int>(Key.size()));
    assert(Key.size() >= 5 && Key.size() <= 16);
    // Keys up to 10 bytes (80 bits) use 12 rounds and longer ones 16. All 16 key pairs are derived
    // either way, and with 12 rounds the last four go unused.
    FRounds = Key.size() <= 10 ? 12 : 16;
    const auto& S5 = Cast128_Key[0];
    const auto& S6 = Cast128_Key[1];
    const auto& S7 = Cast128_Key[2];
    const auto& S8 = Cast128_Key[3];
    // A short key is padded with zero bytes at the end: after a 5-byte key, x[5] to x[15] are 0.
    std::uint8_t x[16] = {}, z[16];
    std::memcpy(x, Key.data(), Key.size());
    const auto put = [](std::uint8_t* b, std::uint32_t v) { StoreBE(v, b); };
    std::uint32_t K[32];
    // The first pass yields the masking keys and the second the rotation keys. x is not reset in
    // between, so the second pass continues from where the first ended.
    for (int pass = 0; pass < 2; ++pass) {
        std::uint32_t* k = K + 16 * pass;
        for (int half = 0; half < 2; ++half) {
            // The order of these four is fixed: each later one looks up bytes of z that an earlier
            // one has just written. The same holds for x further down, which is rebuilt from z.
            put(z, LoadBE(x) ^ S5[x[13]] ^ S6[x[15]] ^ S7[x[12]] ^ S8[x[14]] ^ S7[x[8]]);
            put(z + 4, LoadBE(x + 8) ^ S5[z[0]] ^ S6[z[2]] ^ S7[z[1]] ^ S8[z[3]] ^ S8[x[10]]);
            put(z + 8, LoadBE(x + 12) ^ S5[z[7]] ^ S6[z[6]] ^ S7[z[5]] ^ S8[z[4]] ^ S5[x[9]]);
            put(z + 12, LoadBE(x + 4) ^ S5[z[10]] ^ S6[z[9]] ^ S7[z[11]] ^ S8[z[8]] ^ S6[x[11]]);
            if (half == 0) {
                k[0] = S5[z[8]] ^ S6[z[9]] ^ S7[z[7]] ^ S8[z[6]] ^ S5[z[2]];
                k[1] = S5[z[10]] ^ S6[z[11]] ^ S7[z[5]] ^ S8[z[4]] ^ S6[z[6]];
                k[2] = S5[z[12]] ^ S6[z[13]] ^ S7[z[3]] ^ S8[z[2]] ^ S7[z[9]];
                k[3] = S5[z[14]] ^ S6[z[15]] ^ S7[z[1]] ^ S8[z[0]] ^ S8[z[12]];
            } else {
                k[8] = S5[z[3]] ^ S6[z[2]] ^ S7[z[12]] ^ S8[z[13]] ^ S5[z[9]];
                k[9] = S5[z[1]] ^ S6[z[0]] ^ S7[z[14]] ^ S8[z[15]] ^ S6[z[12]];
                k[10] = S5[z[7]] ^ S6[z[6]] ^ S7[z[8]] ^ S8[z[9]] ^ S7[z[2]];
                k[11] = S5[z[5]] ^ S6[z[4]] ^ S7[z[10]] ^ S8[z[11]] ^ S8[z[6]];
            }
            put(x, LoadBE(z + 8) ^ S5[z[5]] ^ S6[z[7]] ^ S7[z[4]] ^ S8[z[6]] ^ S7[z[0]]);
            put(x + 4, LoadBE(z) ^ S5[x[0]] ^ S6[x[2]] ^ S7[x[1]] ^ S8[x[3]] ^ S8[z[2]]);
            put(x + 8, LoadBE(z + 4) ^ S5[x[7]] ^ S6[x[6]] ^ S7[x[5]] ^ S8[x[4]] ^ S5[z[1]]);
            put(x + 12, LoadBE(z + 12) ^ S5[x[10]] ^ S6[x[9]] ^ S7[x[11]] ^ S8[x[8]] ^ S6[z[3]]);
            if (half == 0) {
                k[4] = S5[x[3]] ^ S6[x[2]] ^ S7[x[12]] ^ S8[x[13]] ^ S5[x[8]];
                k[5] = S5[x[1]] ^ S6[x[0]] ^ S7[x[14]] ^ S8[x[15]] ^ S6[x[13]];
                k[6] = S5[x[7]] ^ S6[x[6]] ^ S7[x[8]] ^ S8[x[9]] ^ S7[x[3]];
                k[7] = S5[x[5]] ^ S6[x[4]] ^ S7[x[10]] ^ S8[x[11]] ^ S8[x[7]];
            } else {
                k[12] = S5[x[8]] ^ S6[x[9]] ^ S7[x[7]] ^ S8[x[6]] ^ S5[x[3]];
                k[13] = S5[x[10]] ^ S6[x[11]] ^ S7[x[5]] ^ S8[x[4]] ^ S6[x[7]];
                k[14] = S5[x[12]] ^ S6[x[13]] ^ S7[x[3]] ^ S8[x[2]] ^ S7[x[8]];
                k[15] = S5[x[14]] ^ S6[x[15]] ^ S7[x[1]] ^ S8[x[0]] ^ S8[x[13]];
            }
        }
    }
    auto* u = reinterpret_cast<std::uint32_t*>(User());
    // Masking keys go to words 0..15 and rotation keys to words 16..31, of which only the low five
    // bits are kept as a rotation count.
    for (int i = 0; i < 16; ++i) {
        u[i] = K[i];
        u[16 + i] = K[16 + i] & 31;
    }
    std::memset(x, 0, sizeof x);
    std::memset(z, 0, sizeof z);
    std::memset(K, 0, sizeof K);
    InitEnd(IVector);
}

namespace {
// The three round types differ in how the masking key enters and in the order of the add, subtract
// and XOR that join the lookups. Unsigned arithmetic gives the wrap modulo 2^32 they rely on.
inline std::uint32_t CastF(int Type, std::uint32_t D, std::uint32_t Km, std::uint32_t Kr) {
    const auto& S = Cast128_Data;
    std::uint32_t I;
    switch (Type) {
    case 0:
        I = Rol(Km + D, Kr);
        return ((S[0][I >> 24] ^ S[1][(I >> 16) & 0xFF]) - S[2][(I >> 8) & 0xFF]) + S[3][I & 0xFF];
    case 1:
        I = Rol(Km ^ D, Kr);
        return ((S[0][I >> 24] - S[1][(I >> 16) & 0xFF]) + S[2][(I >> 8) & 0xFF]) ^ S[3][I & 0xFF];
    default:
        I = Rol(Km - D, Kr);
        return ((S[0][I >> 24] + S[1][(I >> 16) & 0xFF]) ^ S[2][(I >> 8) & 0xFF]) - S[3][I & 0xFF];
    }
}
} // namespace

void TCipher_Cast128::Encode(void* Data, int Index, int) {
    const auto* u = reinterpret_cast<const std::uint32_t*>(User());
    std::uint8_t* p = BlockAt(Data, Index);
    std::uint32_t L = LoadBE(p), R = LoadBE(p + 4);
    for (int i = 0; i < FRounds; ++i) {
        // The round type follows the round number, cycling through 0, 1, 2.
        const std::uint32_t t = L ^ CastF(i % 3, R, u[i], u[16 + i]);
        L = R;
        R = t;
    }
    // The halves are stored crossed, which cancels the swap made by the last round.
    StoreBE(R, p);
    StoreBE(L, p + 4);
}

void TCipher_Cast128::Decode(void* Data, int Index, int) {
    const auto* u = reinterpret_cast<const std::uint32_t*>(User());
    std::uint8_t* p = BlockAt(Data, Index);
    // Encode stored R first, so it is read first here. The rounds then run down with the types
    // tied to i: a 12-round key starts with round 11, type 2.
    std::uint32_t R = LoadBE(p), L = LoadBE(p + 4);
    for (int i = FRounds - 1; i >= 0; --i) {
        const std::uint32_t t = R ^ CastF(i % 3, L, u[i], u[16 + i]);
        R = L;
        L = t;
    }
    StoreBE(L, p);
    StoreBE(R, p + 4);
}

// ============================================================ RC4

TCipher_RC4::TCipher_RC4() : TSymmetricAlgorithm(32, 512, {40, 2048, 8}) {}

void TCipher_RC4::Init(const TBytes& Key, const void* IVector) {
    InitBegin(static_cast<int>(Key.size()));
    assert(Key.size() >= 5 && Key.size() <= 256);
    std::uint8_t* s = User();
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + Key[i % Key.size()]);
        std::swap(s[i], s[j]);
    }
    // The first 256 bytes are the working permutation, which Encode alters; the second 256 keep
    // the state just after key setup so that Done can restore it. IVector has no part in this
    // setup.
    std::memcpy(s + 256, s, 256);
    FI = FJ = FSI = FSJ = 0;
    InitEnd(IVector);
}

// Count is in bytes, and 0 stands for a full block of 32. The key stream continues from the
// previous call, so data must be passed in its original order, in pieces of any length.
void TCipher_RC4::Encode(void* Data, int Index, int Count) {
    std::uint8_t* p = BlockAt(Data, Index);
    std::uint8_t* s = User();
    const int n = Count == 0 ? 32 : Count;
    std::uint8_t i = FI, j = FJ;
    for (int k = 0; k < n; ++k) {
        // i moves on before it is used, so the first byte after Init uses s[1]. The byte casts
        // wrap both indexes from 255 to 0.
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        p[k] ^= s[static_cast<std::uint8_t>(s[i] + s[j])];
    }
    FI = i;
    FJ = j;
}

// Rewinds to the state after Init, so the next data starts at the beginning of the same key stream
// without a new key setup. The permutation and both indexes have to go back together, since the
// stream depends on all of them.
void TCipher_RC4::Done() {
    TSymmetricAlgorithm::Done();
    FI = FSI;
    FJ = FSJ;
    std::memcpy(User(), User() + 256, 256);
}
