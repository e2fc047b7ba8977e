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
#include "script/sx_budget.h"

class Variant;

namespace script_detail {

// Raised for a value past its bound; the script's own try blocks catch it
// as any other error.
MT_DECLARE_EXCEPTION(EOutOfMemory, Exception);

// The bytes of one text (256 MB) and the items of one list or array
// (16,777,216): far beyond what a report's script shows or keeps.
inline constexpr std::size_t kMaxTextBytes = std::size_t(1) << 28;
inline constexpr std::size_t kMaxItems = std::size_t(1) << 24;
// What one item of an array of values takes.
extern const std::size_t kValueBytes;

[[noreturn]] void TextTooLong();
[[noreturn]] void TooManyItems();

// Before a text of Bytes is made: its bound, then the run's budget (the
// new text is taken whole before an old one it replaces is given back).
inline void CheckTextSize(std::size_t Bytes) {
    if (Bytes > kMaxTextBytes) TextTooLong();
    CheckBudget(Bytes);
}
inline void CheckItemCount(std::size_t Items) {
    if (Items > kMaxItems) TooManyItems();
}
// Before two values are joined: their texts together (values that are no
// text hold none).
void CheckJoin(const Variant& A, const Variant& B);
// A joined to B as text, once their length is checked.
Variant JoinTexts(const std::string& A, const std::string& B);
// Before an array of these bounds (low, high per dimension) is made: its
// bound on items, then the run's budget for items of BytesEach (a byte
// array's take one byte, any other's a whole value).
void CheckArrayBounds(std::span<const int> Bounds, std::size_t BytesEach = kValueBytes);
// Before an array of Items values is made (SetLength): the same checks.
void CheckArrayItems(std::size_t Items);

} // namespace script_detail
