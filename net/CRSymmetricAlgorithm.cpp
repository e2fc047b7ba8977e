// Symmetric cipher frame: key checks, IV handling and the four modes.
#include "net/CRSymmetricAlgorithm.h"

#include "net/SystemRandom.h"
#include "net/detail/AesAccel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Every text this frame raises.
constexpr const char* SInvalidKeySize =
    "Length from Encryption key is invalid.\r\nKeysize for %s must be %d-%d bytes";
constexpr const char* SNotInitialized = "%s is not initialized. Set Key first";
constexpr const char* SInvalidIV = "Invalid Initialization Vector";
constexpr const char* SGcmBlockSize =
    "GCM supports only symmetric block ciphers whose block size is 128 bits";
constexpr const char* SGcmModeNeeded = "GCM mode must be used";
constexpr const char* SDataCorrupt = "Encrypted data is corrupt";
constexpr const char* SGcmTooLong = "GCM message or additional data longer than 512 MiB";

// A text longer than 255 characters is cut. Patterns with only %s ignore A and B.
std::string Format(const char* Pattern, const char* Name, int A = 0, int B = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, Pattern, Name, A, B);
    return buf;
}

void XorInto(std::uint8_t* Dest, const std::uint8_t* Source, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        Dest[i] ^= Source[i];
}

std::uint64_t LoadBE64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}
void StoreBE64(std::uint64_t v, std::uint8_t* p) {
    for (int i = 7; i >= 0; --i, v >>= 8)
        p[i] = static_cast<std::uint8_t>(v);
}

// Reduction of the four bits shifted out of the GHASH accumulator, placed
// in the top 16 bits of its high word.
constexpr std::uint64_t GCM_Shift[16] = {0x0000, 0x1C20, 0x3840, 0x2460, 0x7080, 0x6CA0, 0x48C0, 0x54E0,
                                         0xE100, 0xFD20, 0xD940, 0xC560, 0x9180, 0x8DA0, 0xA9C0, 0xB5E0};

// GHASH absorbs lengths in bits as 32-bit numbers.
constexpr std::size_t MaxGcmBytes = 0xFFFFFFFFu / 8;

// Bytes B - 1 down to 1 of a counter block count; byte 0 never takes a carry.
void AdvanceCounter(std::uint8_t* Counter, std::size_t B, std::uint64_t By = 1) {
    // By is added from the last byte leftwards, and the carry of each sum joins what is left of
    // By. Adding 1 to a counter ending in 00 FF gives the sum 256: 00 is stored, 1 is carried, and
    // the end becomes 01 00. A carry out of byte 1 is dropped.
    for (std::size_t i = B - 1; i >= 1 && By != 0; --i) {
        const std::uint64_t sum = Counter[i] + (By & 0xFF);
        Counter[i] = static_cast<std::uint8_t>(sum);
        By = (By >> 8) + (sum >> 8);
    }
}

// GCM goes over the text in slices of this many blocks, enciphering and
// hashing each while it is still in the first-level cache.
constexpr std::size_t GcmSliceBlocks = 256;

} // namespace

bool TKeySizes::IsLegal(int Bits) const {
    if (Bits < MinSize || Bits > MaxSize) return false;
    // A step of 0 means a single legal size; testing it here also keeps the modulo below from
    // dividing by zero.
    if (SkipSize == 0) return Bits == MinSize;
    // With sizes 128 to 256 in steps of 64, 192 passes (64 % 64 is 0) and 160 fails (32 % 64 is
    // 32).
    return (Bits - MinSize) % SkipSize == 0;
}

// FKeySize counts bytes and starts at the largest legal size, so GenerateKey works before any key
// was set.
TSymmetricAlgorithm::TSymmetricAlgorithm(int BlockSize, int UserSize, TKeySizes KeySizes)
    : FLegalKeySizes(KeySizes), FBlockSize(BlockSize), FKeySize(KeySizes.MaxSize / 8), FBuffer(BlockSize),
      FFeedback(BlockSize), FVector(BlockSize), FTag(BlockSize), FGHASH(BlockSize), FUser(UserSize) {}

TSymmetricAlgorithm::~TSymmetricAlgorithm() {
    // Non-virtual here on purpose: the derived part is gone already.
    TSymmetricAlgorithm::Protect();
}

// The buffers are zeroed in place and keep their sizes, so the object can be keyed again. FAAD and
// FReceivedTag are not touched.
void TSymmetricAlgorithm::Protect() {
    FInitialized = false;
    for (TBytes* b : {&FVector, &FFeedback, &FBuffer, &FTag, &FGHASH, &FUser})
        std::fill(b->begin(), b->end(), 0);
    std::fill(std::begin(FGcmHigh), std::end(FGcmHigh), 0);
    std::fill(std::begin(FGcmLow), std::end(FGcmLow), 0);
    std::fill(std::begin(FGcmPowers), std::end(FGcmPowers), 0);
}

// FInitialized and the GCM tables stay as they are, so the key remains usable with a zero IV.
void TSymmetricAlgorithm::ClearIV() {
    for (TBytes* b : {&FVector, &FFeedback, &FTag, &FGHASH})
        std::fill(b->begin(), b->end(), 0);
}

void TSymmetricAlgorithm::SetKey(const TBytes& Value) {
    FKeySize = static_cast<int>(Value.size());
    // The IV passed is FVector's own storage, a case that InitEnd recognises by its address.
    Init(Value, FVector.data());
}

void TSymmetricAlgorithm::InitBegin(int Size) {
    FInitialized = false;
    // The old state goes before the size is checked, so a key of an illegal size leaves the object
    // uninitialized rather than still holding the previous key.
    Protect();
    if (!FLegalKeySizes.IsLegal(8 * Size))
        throw Exception(
            Format(SInvalidKeySize, ClassName(), FLegalKeySizes.MinSize / 8, FLegalKeySizes.MaxSize / 8));
}

// IVector has three cases: null derives the IV from the key, FVector's own storage is taken as it
// stands, and any other pointer must give a full block of FBlockSize bytes. The cipher's key
// schedule must be ready, because the null case and InitGCM both call Encode.
void TSymmetricAlgorithm::InitEnd(const void* IVector) {
    if (IVector == nullptr)
        Encode(FVector.data(), 0, 0); // FVector was wiped: it becomes E(K, 0)
    else if (IVector != FVector.data())
        std::memcpy(FVector.data(), IVector, FBlockSize);
    FFeedback = FVector;
    // This must come before InitGCM, which throws on an uninitialized object.
    FInitialized = true;
    if (FMode == cmGCM) InitGCM();
}

void TSymmetricAlgorithm::CheckInitialized() const {
    if (!FInitialized) throw Exception(Format(SNotInitialized, ClassName()));
}

void TSymmetricAlgorithm::SetIV(const void* Value, int Offset, int Count) {
    // With an output block size of 1 an empty IV is accepted and changes nothing; otherwise the
    // next line rejects it.
    if (Get_OutputBlockSize() == 1 && Count == 0) return;
    if (Count <= 0 || Count > FBlockSize || (Value == nullptr)) throw Exception(SInvalidIV);
    const auto* iv = static_cast<const std::uint8_t*>(Value) + Offset;
    if (FMode != cmGCM) {
        // An IV shorter than the block replaces only the first Count bytes; the rest of FVector
        // keeps its earlier value.
        std::memcpy(FVector.data(), iv, Count);
        FFeedback = FVector;
        return;
    }
    // Twelve bytes form the first counter block J0 directly: the IV followed by the 32-bit number
    // 1. CodeGCM spends J0 on the tag and starts the text at J0 + 1.
    if (Count == 12) {
        std::memcpy(FVector.data(), iv, 12);
        FVector[12] = FVector[13] = FVector[14] = 0;
        FVector[15] = 1;
    } else {
        CheckInitialized(); // the GHASH of any other length needs H
        std::fill(FVector.begin(), FVector.end(), 0);
        XorInto(FVector.data(), iv, Count);
        GcmMulH(FVector.data());
        // Count is at most 16 here, so the IV fills one zero-padded hash block and its length in
        // bits makes the second. For 8 bytes the length is 64, which puts 40 hex in the last byte.
        std::uint8_t len[16] = {};
        StoreBE64(static_cast<std::uint64_t>(Count) * 8 & 0xFFFFFFFFu, len + 8);
        XorInto(FVector.data(), len, 16);
        GcmMulH(FVector.data());
    }
    // Both are equal at the start of a message: CBC then moves FFeedback and the counter modes
    // move FVector.
    FFeedback = FVector;
}

void TSymmetricAlgorithm::GenerateIV() {
    Set_IV(net::SystemRandomBytes(FBlockSize));
}

void TSymmetricAlgorithm::GenerateKey() {
    // The length is that of the last key set, or the largest legal one when there was none.
    SetKey(net::SystemRandomBytes(FKeySize));
}

void TSymmetricAlgorithm::SetMode(TCipherMode Value) {
    if (Value == FMode) return;
    if (Value == cmGCM) {
        // The check comes before FMode changes, so a refused switch leaves the old mode in force.
        if (FBlockSize != 16) throw Exception(SGcmBlockSize);
        // Without a key the hash tables cannot be computed yet; InitEnd builds them when the key
        // arrives.
        if (FInitialized) {
            FMode = Value;
            InitGCM();
        }
    }
    FMode = Value;
}

TBytes TSymmetricAlgorithm::GetTag() const {
    if (FMode != cmGCM) throw Exception(SGcmModeNeeded);
    return FTag;
}

void TSymmetricAlgorithm::SetReceivedTag(const void* Value, int Offset, int Count) {
    // Without a received tag every GCM decoding fails, because CodeGCM demands exactly 16 bytes.
    if (Count <= 0) {
        FReceivedTag.clear();
        return;
    }
    const auto* p = static_cast<const std::uint8_t*>(Value) + Offset;
    FReceivedTag.assign(p, p + Count);
}

void TSymmetricAlgorithm::Done() {
    // After CBC this puts the chain back to the IV, so the next message starts from the same IV.
    // After CTR or GCM it is FVector that has moved: FFeedback merely catches up and the counter
    // is not rewound.
    if (FVector != FFeedback) {
        FBuffer = FFeedback;
        FFeedback = FVector;
    }
}

// ---------------------------------------------------------------- buffers

void TSymmetricAlgorithm::EncodeBuffer(const void* Source, void* Dest, std::size_t DataSize) {
    CheckInitialized();
    auto* p = static_cast<std::uint8_t*>(Dest);
    // The modes work in place on Dest, so the text is moved there first; the two ranges may
    // overlap.
    if (Source != Dest && DataSize > 0) std::memmove(p, Source, DataSize);
    switch (FMode) {
    case cmECB:
        EncodeECB(p, DataSize, true);
        break;
    case cmCBC:
        EncodeCBC(p, DataSize);
        break;
    case cmCTR:
        CodeCTR(p, DataSize);
        break;
    case cmGCM:
        // Each call is one complete GCM message with its own tag, whereas CBC and CTR carry on
        // from where the previous call stopped.
        CodeGCM(p, DataSize, true);
        break;
    }
}

void TSymmetricAlgorithm::DecodeBuffer(const void* Source, void* Dest, std::size_t DataSize) {
    CheckInitialized();
    auto* p = static_cast<std::uint8_t*>(Dest);
    if (Source != Dest && DataSize > 0) std::memmove(p, Source, DataSize);
    switch (FMode) {
    case cmECB:
        EncodeECB(p, DataSize, false);
        break;
    case cmCBC:
        DecodeCBC(p, DataSize);
        break;
    case cmCTR:
        // Encoding and decoding are the same step here, an XOR with the same keystream.
        CodeCTR(p, DataSize);
        break;
    case cmGCM:
        CodeGCM(p, DataSize, false);
        break;
    }
}

void TSymmetricAlgorithm::EncodeBuffer(const void* Source, int SrcOffset, int DataSize, void* Dest,
                                       int DstOffset) {
    // A negative DataSize counts as 0; converted directly it would become a huge length.
    EncodeBuffer(static_cast<const std::uint8_t*>(Source) + SrcOffset,
                 static_cast<std::uint8_t*>(Dest) + DstOffset,
                 static_cast<std::size_t>(std::max(DataSize, 0)));
}

void TSymmetricAlgorithm::DecodeBuffer(const void* Source, int SrcOffset, int DataSize, void* Dest,
                                       int DstOffset) {
    DecodeBuffer(static_cast<const std::uint8_t*>(Source) + SrcOffset,
                 static_cast<std::uint8_t*>(Dest) + DstOffset,
                 static_cast<std::size_t>(std::max(DataSize, 0)));
}

void TSymmetricAlgorithm::CodeBuffer(void* Buffer, std::size_t BufferSize) {
    EncodeBuffer(Buffer, Buffer, BufferSize);
    // Resets the CBC chain, so each call stands alone as a message.
    Done();
}

// Handles whole blocks in place and leaves Chain ready for the next call: the last cipher block in
// CBC, the next unused counter in CTR. ECB does not read Chain, so it may be null there.
void TSymmetricAlgorithm::EncodeBlocks(TCipherMode Mode, std::uint8_t* p, std::size_t Blocks,
                                       std::uint8_t* Chain) {
    const std::size_t B = FBlockSize;
    for (; Blocks > 0; --Blocks, p += B)
        switch (Mode) {
        case cmCBC:
            XorInto(p, Chain, B);
            Encode(p, 0, 0);
            std::memcpy(Chain, p, B);
            break;
        case cmCTR:
            // The counter is enciphered in a copy, because Chain itself has to survive to be
            // advanced.
            std::memcpy(FBuffer.data(), Chain, B);
            Encode(FBuffer.data(), 0, 0);
            XorInto(p, FBuffer.data(), B);
            AdvanceCounter(Chain, B);
            break;
        default:
            Encode(p, 0, 0);
            break;
        }
}

void TSymmetricAlgorithm::DecodeBlocks(TCipherMode Mode, std::uint8_t* p, std::size_t Blocks,
                                       std::uint8_t* Chain) {
    const std::size_t B = FBlockSize;
    if (Mode == cmCTR) {
        EncodeBlocks(Mode, p, Blocks, Chain);
        return;
    }
    for (; Blocks > 0; --Blocks, p += B) {
        if (Mode == cmCBC) {
            // Decoding overwrites the cipher block, but the next block needs it as its Chain, so
            // it is saved first.
            std::memcpy(FBuffer.data(), p, B);
            Decode(p, 0, 0);
            XorInto(p, Chain, B);
            std::memcpy(Chain, FBuffer.data(), B);
        } else {
            Decode(p, 0, 0);
        }
    }
}

// False tells CodeGCM that nothing was done and that it must run its own loop. An implementation
// returning true must have coded all the blocks and absorbed their cipher text into the hash,
// since CodeGCM then goes straight to the tail.
bool TSymmetricAlgorithm::CodeBlocksGCM(std::uint8_t*, std::size_t, std::uint8_t*, std::uint8_t*,
                                        const std::uint8_t*, bool) {
    return false;
}

void TSymmetricAlgorithm::EncodeECB(std::uint8_t* p, std::size_t n, bool Encoding) {
    const std::size_t B = FBlockSize;
    Encoding ? EncodeBlocks(cmECB, p, n / B, nullptr) : DecodeBlocks(cmECB, p, n / B, nullptr);
    p += n / B * B;
    n %= B;
    if (n == 0) return;
    // The tail passes through FBuffer so that nothing beyond the caller's data is touched. With
    // 16-byte blocks, 20 bytes are one block in place and 4 bytes here.
    std::memcpy(FBuffer.data(), p, n);
    const int count = static_cast<int>(n);
    Encoding ? Encode(FBuffer.data(), 0, count) : Decode(FBuffer.data(), 0, count);
    std::memcpy(p, FBuffer.data(), n);
}

// A tail shorter than a block is XORed with the enciphered feedback, the same
// way in both directions, so it comes back after encode then decode.
void TSymmetricAlgorithm::PartialCBC(std::uint8_t* p, std::size_t n) {
    FBuffer = FFeedback;
    Encode(FBuffer.data(), 0, static_cast<int>(n));
    XorInto(p, FBuffer.data(), n);
    // The new feedback depends on the old feedback and the mask, not on the text, so both
    // directions reach the same state.
    XorInto(FFeedback.data(), FBuffer.data(), FBlockSize);
}

void TSymmetricAlgorithm::EncodeCBC(std::uint8_t* p, std::size_t n) {
    const std::size_t B = FBlockSize;
    // FFeedback carries the chain across calls until Done resets it.
    EncodeBlocks(cmCBC, p, n / B, FFeedback.data());
    if (n % B > 0) PartialCBC(p + n / B * B, n % B);
}

void TSymmetricAlgorithm::DecodeCBC(std::uint8_t* p, std::size_t n) {
    const std::size_t B = FBlockSize;
    DecodeBlocks(cmCBC, p, n / B, FFeedback.data());
    if (n % B > 0) PartialCBC(p + n / B * B, n % B);
}

void TSymmetricAlgorithm::IncrementCounter() {
    AdvanceCounter(FVector.data(), FBlockSize);
}

void TSymmetricAlgorithm::CodeCTR(std::uint8_t* p, std::size_t n) {
    const std::size_t B = FBlockSize;
    EncodeBlocks(cmCTR, p, n / B, FVector.data());
    p += n / B * B;
    n %= B;
    if (n == 0) return;
    // A tail uses up a whole counter value and the rest of its keystream is dropped. A stream
    // coded in pieces must therefore be cut at block boundaries: 20 then 12 bytes take three
    // counters, while 32 bytes at once take two.
    FBuffer = FVector;
    Encode(FBuffer.data(), 0, 0);
    XorInto(p, FBuffer.data(), n);
    IncrementCounter();
}

// ---------------------------------------------------------------- GCM

void TSymmetricAlgorithm::InitGCM() {
    CheckInitialized();
    std::uint8_t h[16] = {};
    Encode(h, 0, 0);
    // The 4-bit table method: entry k holds k * H in GHASH's reflected bit
    // order, so entry 8 is H itself and each halving is one shift right.
    std::uint64_t vh = LoadBE64(h), vl = LoadBE64(h + 8);
    FGcmHigh[0] = FGcmLow[0] = 0;
    FGcmHigh[8] = vh;
    FGcmLow[8] = vl;
    // Halving entry 8 three times gives entries 4, 2 and 1. A bit that falls off the low end is
    // folded back in as the reduction constant at the top.
    for (int i = 4; i > 0; i >>= 1) {
        const std::uint64_t reduce = (vl & 1) ? 0xE100000000000000ull : 0;
        vl = (vh << 63) | (vl >> 1);
        vh = (vh >> 1) ^ reduce;
        FGcmHigh[i] = vh;
        FGcmLow[i] = vl;
    }
    // Multiplication by H is linear over XOR, so the other entries are sums of finished ones:
    // entry 3 is 2 ^ 1, and entry 11 is then 8 ^ 3. The rising order of i makes each part ready
    // before it is used.
    for (int i = 2; i <= 8; i *= 2)
        for (int j = 1; j < i; ++j) {
            FGcmHigh[i + j] = FGcmHigh[i] ^ FGcmHigh[j];
            FGcmLow[i + j] = FGcmLow[i] ^ FGcmLow[j];
        }
    // Built whenever the acceleration is available, even if not in use now, so that the powers are
    // ready when GhashAbsorb finds it in use.
    if (net_detail::AesAccelAvailable()) net_detail::GhashAccelInit(h, FGcmPowers);
    std::memset(h, 0, sizeof h);
}

// Replaces X by X * H, taking its 32 nibbles from the last byte to the first, low nibble before
// high. Between nibbles the product moves four bits right, and the nibble shifted out selects the
// GCM_Shift entry that is folded into the top: a dropped 1 XORs in 1C20 hex. InitGCM must have
// filled the tables.
void TSymmetricAlgorithm::GcmMulH(std::uint8_t* X) const {
    std::uint64_t zh = 0, zl = 0;
    bool first = true;
    for (int i = 15; i >= 0; --i) {
        for (int nibble : {X[i] & 0x0F, X[i] >> 4}) {
            if (!first) {
                const unsigned rem = static_cast<unsigned>(zl & 0x0F);
                zl = (zh << 60) | (zl >> 4);
                zh = (zh >> 4) ^ (GCM_Shift[rem] << 48);
            }
            first = false;
            zh ^= FGcmHigh[nibble];
            zl ^= FGcmLow[nibble];
        }
    }
    StoreBE64(zh, X);
    StoreBE64(zl, X + 8);
}

void TSymmetricAlgorithm::GhashAbsorb(const std::uint8_t* Data, std::size_t Count) {
    // The accelerated path takes whole blocks only. Of 40 bytes it absorbs 32 and leaves 8 to the
    // loop below.
    if (Count >= 16 && net_detail::AesAccelInUse()) {
        net_detail::GhashAccel(FGHASH.data(), FGcmPowers, Data, Count / 16);
        Data += Count / 16 * 16;
        Count %= 16;
    }
    // A short last piece is XORed into the front of the hash block, which amounts to padding it
    // with zeros. Data split over several calls must therefore come in multiples of 16 bytes
    // except for the last call.
    for (; Count > 0; Data += 16, Count -= std::min<std::size_t>(Count, 16)) {
        XorInto(FGHASH.data(), Data, std::min<std::size_t>(Count, 16));
        GcmMulH(FGHASH.data());
    }
}

void TSymmetricAlgorithm::CodeGCM(std::uint8_t* p, std::size_t n, bool Encoding) {
    // Lengths are tested before the tag or hash state changes.
    if (n > MaxGcmBytes || FAAD.size() > MaxGcmBytes) throw Exception(SGcmTooLong);
    const std::size_t dataLength = n;
    std::uint8_t* const start = p;
    // FVector still holds J0 here. Its encipherment masks the hash at the end, so it has to be
    // taken before the counter moves.
    FTag = FVector;
    Encode(FTag.data(), 0, 0);
    std::fill(FGHASH.begin(), FGHASH.end(), 0);
    GhashAbsorb(FAAD.data(), FAAD.size());
    // Block i of the text takes the keystream of the counter J0 + 1 + i.
    const std::size_t whole = n / 16;
    // The block coders advance the counter they are given, so they get a copy and FVector is moved
    // separately below.
    std::uint8_t counter[16];
    std::memcpy(counter, FVector.data(), 16);
    AdvanceCounter(counter, 16);
    if (whole > 0 && !CodeBlocksGCM(p, whole, counter, FGHASH.data(), FGcmPowers, Encoding)) {
        std::uint8_t* q = p;
        for (std::size_t done = 0; done < whole;) {
            // A text of 10000 bytes has 625 whole blocks, which go in slices of 256, 256 and 113.
            const std::size_t blocks = std::min(whole - done, GcmSliceBlocks);
            // The hash covers cipher text, so decoding absorbs a slice before it is turned into
            // plain text, and encoding afterwards.
            if (!Encoding) GhashAbsorb(q, 16 * blocks);
            EncodeBlocks(cmCTR, q, blocks, counter);
            if (Encoding) GhashAbsorb(q, 16 * blocks);
            done += blocks;
            q += 16 * blocks;
        }
    }
    p += 16 * whole;
    std::memset(counter, 0, sizeof counter);
    // FVector now stands at the last counter used, and the tail takes the next one. For 40 bytes
    // the two blocks use J0 + 1 and J0 + 2, and the 8-byte tail uses J0 + 3. FVector no longer
    // holds J0 after a non-empty text, so the IV must be set again before the next message.
    AdvanceCounter(FVector.data(), 16, whole);
    n %= 16;
    if (n > 0) {
        if (!Encoding) GhashAbsorb(p, n);
        IncrementCounter();
        FBuffer = FVector;
        Encode(FBuffer.data(), 0, 0);
        XorInto(p, FBuffer.data(), n);
        if (Encoding) GhashAbsorb(p, n);
    }
    std::uint8_t len[16] = {};
    // The closing hash block holds both lengths in bits, each as a 64-bit number: 20 bytes of
    // additional data and 40 of text give 160 and 320.
    StoreBE64(FAAD.size() * 8, len);
    StoreBE64(dataLength * 8, len + 8);
    XorInto(FGHASH.data(), len, 16);
    GcmMulH(FGHASH.data());
    XorInto(FTag.data(), FGHASH.data(), 16);
    // A missing or shortened received tag fails just like a wrong one.
    if (!Encoding && (FReceivedTag.size() != 16 || std::memcmp(FReceivedTag.data(), FTag.data(), 16) != 0)) {
        // Text that fails its tag is nobody's to read: none of it is left.
        if (dataLength > 0) std::memset(start, 0, dataLength);
        throw Exception(SDataCorrupt);
    }
}

// ---------------------------------------------------------------- ICryptoTransform

ICryptoTransform& TSymmetricAlgorithm::CreateEncryptor() {
    // No new object is made: encryptor and decryptor are this same instance with one key and IV,
    // and the latest of the two calls sets the direction for both.
    FEncrypting = true;
    return *this;
}

ICryptoTransform& TSymmetricAlgorithm::CreateDecryptor() {
    FEncrypting = false;
    return *this;
}

void TSymmetricAlgorithm::TransformBlock(TBytes& Data, int Offset, int Count) {
    // Negative values are ruled out first; the sum is then made in size_t, where two large int
    // values do not overflow.
    if (Offset < 0 || Count < 0 || static_cast<std::size_t>(Offset) + Count > Data.size())
        throw EArgumentException("Offset and count lie outside the buffer");
    TransformBlock(Data.data(), Offset, Count, Data.data(), Offset);
}

int TSymmetricAlgorithm::TransformBlock(const void* InputBuffer, int InputOffset, int InputCount,
                                        void* OutputBuffer, int OutputOffset) {
    if (FEncrypting)
        EncodeBuffer(InputBuffer, InputOffset, InputCount, OutputBuffer, OutputOffset);
    else
        DecodeBuffer(InputBuffer, InputOffset, InputCount, OutputBuffer, OutputOffset);
    return InputCount;
}

void TSymmetricAlgorithm::TransformFinalBlock(TBytes& InputBuffer, int InputOffset, int InputCount) {
    // No data is held back between calls, so the last piece is coded like any other: no padding is
    // added or removed, and the CBC chain is not reset.
    TransformBlock(InputBuffer, InputOffset, InputCount);
}
