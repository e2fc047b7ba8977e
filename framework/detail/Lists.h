// What the key/value lists, the owning list and the word tables share: key
// comparison without ASCII case and the index error.
#pragma once

#include <string_view>

namespace framework_detail {
// Ordinal comparison after raising ASCII "a"-"z"; other bytes by code.
int CompareKeys(std::string_view a, std::string_view b);
// Raises EListError "List index out of bounds (%d)".
[[noreturn]] void RaiseListIndexError(int index);
} // namespace framework_detail
