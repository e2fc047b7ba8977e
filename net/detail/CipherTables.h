// Constant tables of the ciphers, shared between their key schedules and rounds.
#pragma once

#include <cstdint>

namespace cipher_tables {

extern const std::uint32_t Blowfish_PArray[18];
extern const std::uint32_t Blowfish_SBox[4][256];
extern const std::uint32_t Cast128_Data[4][256];
extern const std::uint32_t Cast128_Key[4][256];

} // namespace cipher_tables
