// The bounds on what one value of a script may hold.
#include "script/detail/sx_sizes.h"

#include <cstdint>
#include <string>

#include "framework/Variant.h"

namespace script_detail {

void TextTooLong() {
    throw EOutOfMemory("Script text longer than " + std::to_string(kMaxTextBytes) + " bytes");
}

void TooManyItems() {
    throw EOutOfMemory("Script list or array longer than " + std::to_string(kMaxItems) + " items");
}

void CheckJoin(const Variant& A, const Variant& B) {
    CheckTextSize(A.TextRef().size() + B.TextRef().size());
}

Variant JoinTexts(std::string A, const std::string& B) {
    CheckTextSize(A.size() + B.size());
    A += B;
    return Variant(A);
}

void CheckArrayBounds(std::span<const int> Bounds) {
    std::uint64_t items = 1;
    for (std::size_t i = 0; i + 1 < Bounds.size(); i += 2) {
        const std::int64_t count = std::int64_t(Bounds[i + 1]) - Bounds[i] + 1;
        if (count <= 0) return; // an empty array, or bounds the array itself refuses
        items *= static_cast<std::uint64_t>(count);
        CheckItemCount(items);
    }
}

} // namespace script_detail
