// The THashAlgorithm frame: argument checks and the one-call digest.
#include "net/CRHashAlgorithm.h"

#include "platform/Exception.h"

#include <cstring>

namespace {

// The negative tests come first because the casts would turn a negative int into a huge size. For
// a size of 10, Offset 4 with Count 6 passes (10 > 10 is false) and Count 7 throws.
void CheckRange(std::size_t size, int Offset, int Count) {
    if (Offset < 0 || Count < 0 || static_cast<std::size_t>(Offset) + static_cast<std::size_t>(Count) > size)
        throw EArgumentException("Offset and count exceed the buffer");
}

} // namespace

void THashAlgorithm::TransformBlock(const TBytes& Data, int Offset, int Count) {
    // An empty piece returns before the range check, so its Offset is not looked at.
    if (Count <= 0) return;
    CheckRange(Data.size(), Offset, Count);
    HashCore(Data.data(), static_cast<std::size_t>(Offset), static_cast<std::size_t>(Count));
}

// Hashes before copying, because the output may overlap the input and memmove would then change
// bytes not yet hashed. Nothing is copied when source and destination are the same place. The
// result is InputCount even if nothing was absorbed.
int THashAlgorithm::TransformBlock(const void* InputBuffer, int InputOffset, int InputCount,
                                   void* OutputBuffer, int OutputOffset) {
    if (InputBuffer != nullptr && InputCount > 0) {
        HashCore(InputBuffer, static_cast<std::size_t>(InputOffset), static_cast<std::size_t>(InputCount));
        const auto* src = static_cast<const std::uint8_t*>(InputBuffer) + InputOffset;
        auto* dst = static_cast<std::uint8_t*>(OutputBuffer);
        if (dst != nullptr && (OutputBuffer != InputBuffer || OutputOffset != InputOffset))
            std::memmove(dst + OutputOffset, src, static_cast<std::size_t>(InputCount));
    }
    return InputCount;
}

void THashAlgorithm::TransformFinalBlock(const TBytes& InputBuffer, int InputOffset, int InputCount) {
    // With a count of zero this absorbs nothing, and the call just finishes the message.
    TransformBlock(InputBuffer, InputOffset, InputCount);
    FHashBlock = HashFinal();
}

void THashAlgorithm::TransformFinalBlock(const void* InputBuffer, int InputCount) {
    if (InputBuffer != nullptr && InputCount > 0)
        HashCore(InputBuffer, 0, static_cast<std::size_t>(InputCount));
    FHashBlock = HashFinal();
}

TBytes THashAlgorithm::ComputeHash(const TBytes& Buffer) {
    if (!Buffer.empty()) HashCore(Buffer.data(), 0, Buffer.size());
    FHashBlock = HashFinal();
    // Comes after HashFinal, since it discards the running state; the digest stays in FHashBlock
    // for the return below.
    Initialize();
    return FHashBlock;
}

TBytes THashAlgorithm::ComputeHash(const void* Buffer, int Offset, int Count) {
    if (Buffer != nullptr && Count > 0)
        HashCore(Buffer, static_cast<std::size_t>(Offset), static_cast<std::size_t>(Count));
    FHashBlock = HashFinal();
    Initialize();
    return FHashBlock;
}
