// The lookup3 hash of a byte block.
#pragma once

#include <cstddef>
#include <cstdint>

// The lookup3 "hashlittle" of a byte block.
uint32_t HashLittle(const void* data, size_t length, uint32_t initVal);
uint32_t BobJenkinsHash(const void* data, size_t length, uint32_t initVal);
