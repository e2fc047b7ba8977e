// Key comparison without ASCII case and the index error (see Lists.h).
#include "framework/detail/Lists.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "framework/Classes.h"

namespace framework_detail {

// Orders two keys byte by byte with ASCII letters raised to capitals, and provides the error
// thrown for a bad list index.
int CompareKeys(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        // Raising rather than lowering puts "_" after the letters.
        if (ca >= 'a' && ca <= 'z') ca -= 32;
        if (cb >= 'a' && cb <= 'z') cb -= 32;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With equal beginnings the shorter key comes first, "AB" before "abc".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

[[noreturn]] void RaiseListIndexError(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

} // namespace framework_detail
