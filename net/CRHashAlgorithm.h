// Abstract message digest: incremental absorption, finishing, and the one-call
// ComputeHash that always leaves the object ready for the next message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

// What callers that only want a digest need of a hash object.
class IHashTransform {
public:
    virtual ~IHashTransform() = default;
    virtual TBytes ComputeHash(const TBytes& Buffer) = 0;
    virtual TBytes ComputeHash(const void* Buffer, int Offset, int Count) = 0;
    virtual int Get_HashSize() const = 0;
};

// Base of every digest. A new object is ready to hash (the concrete
// constructors call Initialize). TransformBlock absorbs, TransformFinalBlock
// finishes and stores the digest in Hash without resetting; ComputeHash does
// absorb, finish and Initialize in one go. No lock: one thread at a time.
// Lengths are counted in 64 bits, so messages beyond 4 GiB hash correctly.
class THashAlgorithm : public IHashTransform {
public:
    ~THashAlgorithm() override = default;
    THashAlgorithm(const THashAlgorithm&) = delete;
    THashAlgorithm& operator=(const THashAlgorithm&) = delete;

    // Resets to the start of a new message; Hash keeps its value.
    virtual void Initialize() = 0;

    void TransformBlock(const TBytes& Data, int Offset, int Count);
    int TransformBlock(const void* InputBuffer, int InputOffset, int InputCount, void* OutputBuffer,
                       int OutputOffset);
    void TransformFinalBlock(const TBytes& InputBuffer, int InputOffset, int InputCount);
    void TransformFinalBlock(const void* InputBuffer, int InputCount);

    TBytes ComputeHash(const TBytes& Buffer) override;
    TBytes ComputeHash(const void* Buffer, int Offset, int Count) override;

    int Get_HashSize() const override { return GetHashSize(); }
    int HashSize() const { return Get_HashSize(); }
    const TBytes& Hash() const { return FHashBlock; }

    // Absorbs Count bytes at Data + Offset; the 64-bit form for callers that
    // feed buffers larger than an Integer can count.
    virtual void HashCore(const void* Data, std::size_t Offset, std::size_t Count) = 0;

protected:
    THashAlgorithm() = default;
    // Pads, finishes and returns the digest.
    virtual TBytes HashFinal() = 0;
    virtual int GetHashSize() const { return 0; }

private:
    TBytes FHashBlock;
};
