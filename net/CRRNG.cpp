// Random generator: LCG and LFSR cores whitened by Blowfish.
#include "net/CRRNG.h"

#include "net/CRDECUtil.h"
#include "net/SystemRandom.h"

#include <cstring>

// ------------------------------------------------------------ TScRandom

TScRandom::TScRandom() : FProtection(std::make_unique<TCipher_Blowfish>()) {
    // Key and IV must exist before Randomize runs, because it passes the new register through this
    // cipher.
    FProtection->GenerateKey();
    FProtection->GenerateIV();
    TScRandom::SetSize(0);
    TScRandom::Randomize(nullptr, 0, -1);
}

TScRandom::~TScRandom() {
    std::lock_guard<std::mutex> guard(FLock);
    FRegister = FBasicSeed;
}

void TScRandom::SetSize(int) {
    FSize = 32;
}

void TScRandom::Randomize(const TBytes& Seed) {
    // An empty seed arrives as Count 0 and so selects the basic seed.
    Randomize(Seed.data(), 0, static_cast<int>(Seed.size()));
}

void TScRandom::Randomize(const std::uint8_t* Seed, int Offset, int Count) {
    std::lock_guard<std::mutex> guard(FLock);
    if (Count > 0 && Seed != nullptr) {
        // Seed bytes are added in little-endian groups of four, modulo 2^32: 1, 2, 3, 4, 5 gives
        // 0x04030201 + 5 = 0x04030206.
        std::uint32_t r = 0;
        for (int i = 0; i < Count; ++i)
            r += std::uint32_t(Seed[Offset + i]) << (8 * (i % 4));
        FRegister = r;
    } else if (Count < 0) {
        // The kernel's generator rather than the clock: a seed an attacker
        // could guess from the start time would make every IV guessable.
        std::uint32_t k;
        net::SystemRandomBytes(&k, sizeof k);
        FRegister = k + FCount + 1;
    } else {
        FRegister = FBasicSeed;
    }
    FProtection->CodeBuffer(&FRegister, sizeof FRegister);
}

void TScRandom::Random(void* buf, int Count) {
    if (Count <= 0 || buf == nullptr) return;
    // RndXORBuffer works on the buffer's contents, so zeroing it keeps the caller's old bytes out
    // of the output. The value it returns becomes the register, which lets the next call continue
    // the stream.
    std::memset(buf, 0, static_cast<std::size_t>(Count));
    std::lock_guard<std::mutex> guard(FLock);
    FRegister = RndXORBuffer(FRegister, buf, Count);
    FCount += static_cast<std::uint32_t>(Count);
    FProtection->CodeBuffer(buf, static_cast<std::size_t>(Count));
}

void TScRandom::Random(TBytes& buf, int Offset, int Count) {
    // An empty request returns before the range check, so its offset is not examined.
    if (Count <= 0) return;
    if (Offset < 0 || static_cast<std::size_t>(Offset) + Count > buf.size())
        throw EArgumentException("Offset and count lie outside the buffer");
    Random(buf.data() + Offset, Count);
}

std::uint32_t TScRandom::Produced() const {
    // The count is 32 bits wide and wraps to 0 after 2^32 bytes.
    std::lock_guard<std::mutex> guard(FLock);
    return FCount;
}

// ------------------------------------------------------------ TScRandomLFSR

TScRandomLFSR::TScRandomLFSR() {
    // The base constructor ran its own SetSize and seeding; this class's
    // register is configured and seeded here.
    SetSize(0);
    Randomize(nullptr, 0, -1);
}

void TScRandomLFSR::SetSize(int) {
    // The base constructor left FSize at 32, so the first call does the setup. Later calls return
    // here and keep the current seed.
    if (FSize == 128) return;
    FSize = 128;
    FLast = 15;
    CalcLFSRTable(0xE1);
    // Randomize takes FLock itself and the mutex is not recursive, so SetSize must not hold it
    // here.
    Randomize(nullptr, 0, 0);
}

// Entry v is the carry-less product of v and the bit-reversed Poly. 0xE1 reversed is 0x87, so
// entry 1 is 0x87, entry 2 is 0x10E and entry 3 is their XOR, 0x189.
void TScRandomLFSR::CalcLFSRTable(std::uint8_t Poly) {
    std::uint8_t p = 0;
    for (int b = 0; b < 8; ++b)
        if (Poly & (1 << b)) p |= static_cast<std::uint8_t>(0x80 >> b);
    for (int v = 0; v < 256; ++v) {
        std::uint16_t t = 0;
        for (int b = 7; b >= 0; --b) {
            t = static_cast<std::uint16_t>(t << 1);
            if (v & (1 << b)) t ^= p;
        }
        FTable[v] = t;
    }
}

// Fills Buffer from its end. Each register byte is output, then replaced by the low half of its
// table entry, while the high half is XORed into the byte before it in the ring of 16. For index 0
// that neighbour is (0 + 15) % 16 = 15. FPtr keeps the position for the next call.
void TScRandomLFSR::LFSRBuf128(std::uint8_t* Buffer, int Size) {
    int i = FPtr;
    for (int k = Size - 1; k >= 0; --k) {
        const std::uint8_t b = FRegister[i];
        Buffer[k] = b;
        const std::uint16_t t = FTable[b];
        FRegister[i] = static_cast<std::uint8_t>(t);
        FRegister[(i + FLast) % (FLast + 1)] ^= static_cast<std::uint8_t>(t >> 8);
        i = (i + 1) % (FLast + 1);
    }
    FPtr = i;
}

void TScRandomLFSR::Randomize(const std::uint8_t* Seed, int Offset, int Count) {
    std::lock_guard<std::mutex> guard(FLock);
    FPtr = 0;
    if (Count > 0 && Seed != nullptr) {
        std::memset(FRegister, 0, sizeof FRegister);
        // Longer seeds fold onto the 16 bytes that LFSRBuf128 uses: seed byte 16 is added to
        // register byte 0, modulo 256.
        for (int i = 0; i < Count; ++i)
            FRegister[i % 16] = static_cast<std::uint8_t>(FRegister[i % 16] + Seed[Offset + i]);
    } else if (Count < 0) {
        std::uint8_t k[sizeof FRegister];
        net::SystemRandomBytes(k, sizeof k);
        // The kernel bytes are XORed into the old state instead of replacing it.
        for (std::size_t i = 0; i < sizeof k; ++i)
            FRegister[i] ^= k[i];
        std::memset(k, 0, sizeof k);
    } else {
        std::memset(FRegister, 0, sizeof FRegister);
    }
    // An all-zero register would produce only zeros, since FTable[0] is 0. After the last branch
    // above, these two steps are all that changes it.
    RndXORBuffer(FBasicSeed, FRegister, sizeof FRegister);
    FProtection->CodeBuffer(FRegister, sizeof FRegister);
}

void TScRandomLFSR::Random(void* buf, int Count) {
    if (Count <= 0 || buf == nullptr) return;
    std::lock_guard<std::mutex> guard(FLock);
    // LFSRBuf128 assigns every byte, so the buffer needs no clearing first.
    LFSRBuf128(static_cast<std::uint8_t*>(buf), Count);
    FProtection->CodeBuffer(buf, static_cast<std::size_t>(Count));
    FCount += static_cast<std::uint32_t>(Count);
}

TScRandom& GlobalRandom() {
    // C++ initializes a local static once, even when several threads make the first call together.
    static TScRandomLFSR instance;
    return instance;
}
