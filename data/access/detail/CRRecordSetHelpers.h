// Small helpers shared by the provider record set's sources.
#pragma once

#include "data/storage/MemDataTypes.h"

#include <cstdint>
#include <cstring>

namespace access_detail {

inline bool IsDataFieldDesc(const TFieldDesc& f) {
    return f.FieldDescKind() != fdkCalculated && !f.HasParent();
}

inline void ClearSlot(void* recBuf, const TFieldDesc& f) {
    void* null = nullptr;
    std::memcpy(static_cast<std::uint8_t*>(recBuf) + f.DataOffset(), &null, sizeof null);
}

} // namespace access_detail
