// Generator of unpredictable bytes for the field encryptor's IVs and fill:
// a linear congruential or 128-bit LFSR core whose every output and seed
// state goes through a private Blowfish cipher keyed from the kernel.
#pragma once

#include "net/CRCipher.h"

#include <memory>
#include <mutex>

class IScRandom {
public:
    virtual ~IScRandom() = default;
    virtual void Randomize(const TBytes& Seed) = 0;
    virtual void Random(TBytes& buf, int Offset, int Count) = 0;
    virtual void Random(void* buf, int Count) = 0;
};

// 32-bit linear congruential core. Created seeded from the kernel's random
// generator with a whitening key drawn from it too; Randomize with seed
// bytes makes the stream reproducible for the same whitening key. Every
// seeding and output runs under one lock, so any thread may call it.
class TScRandom : public IScRandom {
public:
    TScRandom();
    ~TScRandom() override;
    TScRandom(const TScRandom&) = delete;
    TScRandom& operator=(const TScRandom&) = delete;

    virtual void SetSize(int Value);
    // Count > 0 with a seed: seed from Seed[Offset..]; Count < 0: from the
    // kernel's generator; otherwise back to the basic seed.
    virtual void Randomize(const std::uint8_t* Seed, int Offset, int Count);
    void Randomize(const TBytes& Seed) override;
    // Fills Count bytes; nothing happens for Count <= 0.
    void Random(void* buf, int Count) override;
    void Random(TBytes& buf, int Offset, int Count) override;

    // Bytes produced so far.
    std::uint32_t Produced() const;
    // The whitening cipher (Blowfish, CBC); callers that must reproduce a
    // stream give two generators the same key through it.
    TSymmetricAlgorithm& Protection() { return *FProtection; }

    static constexpr std::uint32_t DefaultSeed = 0x5EED1CE5;

protected:
    std::unique_ptr<TSymmetricAlgorithm> FProtection;
    std::uint32_t FCount = 0;
    int FSize = 0;
    std::uint32_t FBasicSeed = DefaultSeed;
    mutable std::mutex FLock;

private:
    std::uint32_t FRegister = 0;
};

// 128-bit linear feedback shift register driven through a 256-entry table.
class TScRandomLFSR : public TScRandom {
public:
    TScRandomLFSR();

    void SetSize(int Value) override;
    void Randomize(const std::uint8_t* Seed, int Offset, int Count) override;
    using TScRandom::Randomize;
    void Random(void* buf, int Count) override;
    using TScRandom::Random;

private:
    void CalcLFSRTable(std::uint8_t Poly);
    void LFSRBuf128(std::uint8_t* Buffer, int Size);

    int FPtr = 0;
    int FLast = 15;
    std::uint16_t FTable[256] = {};
    std::uint8_t FRegister[256] = {};
};

// The process-wide generator, created on first use.
TScRandom& GlobalRandom();
