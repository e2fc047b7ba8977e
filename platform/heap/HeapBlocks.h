// What the program's allocator tells the heap accounts of each block: its
// account's mark when taken, the mark and its size when given back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/HeapAccounting.h"

namespace platform_detail {

// What a block of Bytes asked for takes of the heap: the bytes with what
// the allocator keeps beside them (its own header, the accounting's, the
// rounding to 16), as the C library's allocator lays a block out.
inline std::int64_t BlockCharge(std::size_t Bytes, std::size_t Extra) {
    const std::size_t whole = (Bytes + Extra + 8 + 15) & ~std::size_t(15);
    return static_cast<std::int64_t>(whole < 32 ? 32 : whole);
}

// Adds Delta to the account marked Tag, unless that account was restarted
// or closed since the mark was given.
void AddToAccount(std::uint64_t Tag, std::int64_t Delta);

// A block of Charge bytes taken by the calling thread: the mark it gets
// (0: no account counts).
inline std::uint64_t TakeBlock(std::int64_t Charge) {
    HeapThread& t = tHeap;
    if (t.Tag) t.Taken += Charge;
    return t.Tag;
}

// A block marked Tag of Charge bytes freed by the calling thread.
inline void GiveBackBlock(std::uint64_t Tag, std::int64_t Charge) {
    if (!Tag) return;
    HeapThread& t = tHeap;
    if (Tag == t.Tag)
        t.Taken -= Charge;
    else
        AddToAccount(Tag, -Charge);
}

} // namespace platform_detail
