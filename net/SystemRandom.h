// Random bytes from the operating system's generator, for keys, salts and
// nonces that must not be guessable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace net {

// Fills Buffer with Count bytes from the system's cryptographic generator;
// raises EOSError when the generator cannot be read.
void SystemRandomBytes(void* Buffer, std::size_t Count);
std::vector<std::uint8_t> SystemRandomBytes(std::size_t Count);

} // namespace net
