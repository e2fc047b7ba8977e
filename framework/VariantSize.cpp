// What a value holds beyond itself.
#include "framework/VariantSize.h"

#include <vector>

#include "framework/detail/VariantAccess.h"

std::size_t VarHeldBytes(const Variant& v) {
    // Arrays nest as deep as a script nests them: walked with a list of the
    // arrays still to see rather than the stack.
    std::size_t bytes = v.TextRef().size();
    std::vector<const framework_detail::VarArrayData*> left;
    if (const auto* a = VA::Array(v)) left.push_back(a);
    while (!left.empty()) {
        const framework_detail::VarArrayData* a = left.back();
        left.pop_back();
        bytes += a->Bytes.size() + a->Items.size() * sizeof(Variant);
        for (const Variant& item : a->Items) {
            bytes += item.TextRef().size();
            if (const auto* inner = VA::Array(item)) left.push_back(inner);
        }
    }
    return bytes;
}
