// Byte order, rotation, buffer XOR and comparison routines shared by the
// hashes, ciphers and random generator. Stateless; they never fail or allocate.
#pragma once

#include <cstdint>

std::uint32_t ROL(std::uint32_t Value, int Shift);
std::uint32_t ReverseInt4(std::uint32_t Value);
std::uint32_t SwapInteger(std::uint32_t Value);
std::uint64_t SwapInt64(std::uint64_t Value);

// Dest[i] = SwapInteger(Source[i]) for Count words; Source and Dest may alias.
void SwapIntegerBuffer(const std::uint32_t* Source, std::uint32_t* Dest, int Count);
void SwapInt64Buffer(const std::uint64_t* Source, std::uint64_t* Dest, int Count);

// XORs Count bytes of Source into Dest starting at word DestIndex.
void XORBuffers(std::uint32_t* Dest, int DestIndex, const void* Source, int Count);

// Rewrites each byte of Buffer from a linear congruential state seeded by
// Seed and returns the final state.
std::uint32_t RndXORBuffer(std::uint32_t Seed, void* Buffer, int Size);

// 0 when equal, else the difference of the first unequal unsigned bytes.
int MemCompare(const void* P1, const void* P2, int Size);

void PutIntBE(std::uint32_t Value, void* Buffer, int Offset);
