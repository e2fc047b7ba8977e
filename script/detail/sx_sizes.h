// How much one value of a script may hold: a text, a list, an array. A
// script that builds one past these bounds is a runaway one (a loop that
// doubles a text, say), and is stopped with an error the host lists before
// it takes the machine's memory, instead of failing a minute later with
// std::bad_alloc, or not at all while the system swaps.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/Exception.h"

class Variant;

namespace script_detail {

// Raised for a value past its bound; the script's own try blocks catch it
// as any other error.
MT_DECLARE_EXCEPTION(EOutOfMemory, Exception);

// The bytes of one text (256 MB) and the items of one list or array
// (16,777,216): far beyond what a report's script shows or keeps.
inline constexpr std::size_t kMaxTextBytes = std::size_t(1) << 28;
inline constexpr std::size_t kMaxItems = std::size_t(1) << 24;

[[noreturn]] void TextTooLong();
[[noreturn]] void TooManyItems();

inline void CheckTextSize(std::size_t Bytes) {
    if (Bytes > kMaxTextBytes) TextTooLong();
}
inline void CheckItemCount(std::size_t Items) {
    if (Items > kMaxItems) TooManyItems();
}
// Before two values are joined: their texts together (values that are no
// text hold none).
void CheckJoin(const Variant& A, const Variant& B);
// A joined to B as text, once their length is checked.
Variant JoinTexts(std::string A, const std::string& B);
// Before an array of these bounds (low, high per dimension) is made.
void CheckArrayBounds(std::span<const int> Bounds);

} // namespace script_detail
