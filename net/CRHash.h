// The message digests MD4, MD5, SHA-1, SHA-256 and SHA-512 (RFC 1320,
// RFC 1321, FIPS 180-4) on the THashAlgorithm frame.
#pragma once

#include "net/CRHashAlgorithm.h"

#include <cstdint>

// MD4, and the 64-byte-block machinery that MD5, SHA-1 and SHA-256 share:
// block buffering, the byte counter and the little-endian padding.
class THash_MD4 : public THashAlgorithm {
public:
    THash_MD4();
    void Initialize() override;
    void HashCore(const void* Data, std::size_t Offset, std::size_t Count) override;

protected:
    TBytes HashFinal() override;
    int GetHashSize() const override { return 16; }
    // Compresses one 64-byte block into FDigest.
    virtual void Transform(const std::uint8_t* Block);
    // Compresses Blocks consecutive blocks; a class with a faster multi-block
    // routine overrides it.
    virtual void TransformBlocks(const std::uint8_t* Data, std::size_t Blocks);
    // Final padding and length.
    virtual void Done();

    std::uint64_t FCount = 0;
    std::uint8_t FBuffer[64] = {};
    std::uint32_t FDigest[8] = {};
};

class THash_MD5 : public THash_MD4 {
public:
    THash_MD5();

protected:
    void Transform(const std::uint8_t* Block) override;
    void TransformBlocks(const std::uint8_t* Data, std::size_t Blocks) override;
};

// Shares the big-endian padding between SHA-1 and SHA-256.
class THash_SHA : public THash_MD4 {
protected:
    using THash_MD4::THash_MD4;
    void Done() override;
};

class THash_SHA1 : public THash_SHA {
public:
    THash_SHA1();
    void Initialize() override;

protected:
    int GetHashSize() const override { return 20; }
    void Transform(const std::uint8_t* Block) override;
    bool FRotate = true;
};

class THash_SHA2_256 : public THash_SHA {
public:
    THash_SHA2_256();
    void Initialize() override;

protected:
    int GetHashSize() const override { return 32; }
    void Transform(const std::uint8_t* Block) override;
    void TransformBlocks(const std::uint8_t* Data, std::size_t Blocks) override;
};

class THash_SHA2_512 : public THashAlgorithm {
public:
    THash_SHA2_512();
    void Initialize() override;
    void HashCore(const void* Data, std::size_t Offset, std::size_t Count) override;

protected:
    TBytes HashFinal() override;
    int GetHashSize() const override { return 64; }
    virtual void Transform(const std::uint8_t* Block);
    virtual void Done();

    std::uint8_t FBuffer[128] = {};
    std::uint64_t FDigest[8] = {};
    // 128-bit byte count as two 64-bit halves, the carry going high.
    std::uint64_t FCountLo = 0;
    std::uint64_t FCountHi = 0;
};
