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

Variant JoinTexts(const std::string& A, const std::string& B) {
    CheckTextSize(A.size() + B.size());
    // Taken at its size: grown by appending, the text would take twice.
    std::string joined;
    joined.reserve(A.size() + B.size());
    joined += A;
    joined += B;
    return Variant(std::move(joined));
}

const std::size_t kValueBytes = sizeof(Variant);

void CheckArrayBounds(std::span<const int> Bounds, std::size_t BytesEach) {
    std::uint64_t items = 1;
    for (std::size_t i = 0; i + 1 < Bounds.size(); i += 2) {
        const std::int64_t count = std::int64_t(Bounds[i + 1]) - Bounds[i] + 1;
        if (count <= 0) return; // an empty array, or bounds the array itself refuses
        items *= static_cast<std::uint64_t>(count);
        CheckItemCount(items);
    }
    CheckBudget(items * BytesEach);
}

void CheckArrayItems(std::size_t Items) {
    CheckItemCount(Items);
    CheckBudget(Items * sizeof(Variant));
}

} // namespace script_detail
