// Block compression routines of the digests, kept apart so that the
// SHA-256 routine can use the processor's SHA instructions where present.
#pragma once

#include <cstddef>
#include <cstdint>

namespace net_detail {

extern const std::uint32_t Sha256K[64];

// Portable SHA-256 compression of Blocks consecutive 64-byte blocks.
void Sha256Portable(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);
// The same with the x86 SHA extensions; only call when Sha256AccelAvailable().
void Sha256Accel(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);
bool Sha256AccelAvailable();

// Which SHA-256 routine THash_SHA2_256 uses; tests switch it to check both.
enum class Sha256Engine { Auto, Portable };
void SetSha256Engine(Sha256Engine engine);

} // namespace net_detail
