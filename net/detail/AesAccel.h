// AES and GHASH through the processor's AES and carry-less multiplication
// instructions, chosen at run time; the portable routines serve every other
// processor and stay the reference the tests hold these to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace net_detail {

// Which AES and GHASH routines the ciphers use; tests switch it to check both.
enum class CipherEngine { Auto, Portable };
void SetCipherEngine(CipherEngine engine);

// True when the processor has AES, PCLMULQDQ and SSE4.1 and the engine is Auto.
bool AesAccelInUse();
bool AesAccelAvailable();

// Round keys are Rounds + 1 blocks of 16 bytes in the order the block's bytes
// are XORed: for decoding, the equivalent inverse cipher's keys, last round
// first. Only call these when AesAccelAvailable().
void AesAccelEncodeEcb(const std::uint8_t* keys, int rounds, std::uint8_t* p, std::size_t blocks);
void AesAccelDecodeEcb(const std::uint8_t* keys, int rounds, std::uint8_t* p, std::size_t blocks);
// Chain is the feedback block; it is left at the last cipher block.
void AesAccelEncodeCbc(const std::uint8_t* keys, int rounds, std::uint8_t* p, std::size_t blocks,
                       std::uint8_t chain[16]);
void AesAccelDecodeCbc(const std::uint8_t* keys, int rounds, std::uint8_t* p, std::size_t blocks,
                       std::uint8_t chain[16]);
// XORs the keystream E(counter), E(counter + 1), ... into p; the counter's
// bytes 15 down to 1 count (byte 0 never takes a carry), as the frame's own
// counter does. Counter is left past the last block.
void AesAccelCtr(const std::uint8_t* keys, int rounds, std::uint8_t* p, std::size_t blocks,
                 std::uint8_t counter[16]);

// GHASH: Powers receives H, H^2, ... H^8 (128 bytes) from H = E(K, 0).
constexpr std::size_t GhashPowersSize = 128;
void GhashAccelInit(const std::uint8_t h[16], std::uint8_t* powers);
// Absorbs Blocks whole 16-byte blocks of Data into X.
void GhashAccel(std::uint8_t x[16], const std::uint8_t* powers, const std::uint8_t* data, std::size_t blocks);

// GCM's whole blocks in one pass, enciphering (CTR as AesAccelCtr) and
// absorbing the cipher text into the GHASH value X side by side.
void AesAccelGcm(const std::uint8_t* keys, int rounds, const std::uint8_t* powers, std::uint8_t* p,
                 std::size_t blocks, std::uint8_t counter[16], std::uint8_t x[16], bool encoding);

} // namespace net_detail
