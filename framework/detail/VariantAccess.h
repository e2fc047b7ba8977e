// The implementation's access to a variant's raw storage and array storage,
// and the few helpers that the sources of the variant share.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/Variant.h"

namespace framework_detail {

// Array storage: bounds per dimension; the first index runs fastest. Byte
// arrays keep their bytes packed so that blobs stay cheap.
struct VarArrayData {
    TVarType ElementType = varVariant;
    std::vector<std::pair<int, int>> Bounds;
    std::vector<Variant> Items;
    std::vector<uint8_t> Bytes;

    size_t Count() const {
        size_t n = 1;
        for (auto& b : Bounds)
            n *= size_t(b.second - b.first + 1);
        return Bounds.empty() ? 0 : n;
    }
    bool IsBytes() const { return ElementType == varByte; }
};

} // namespace framework_detail

// Gives the implementation access to the raw storage.
class VariantAccess {
public:
    static Variant::Data& Data(Variant& v) { return v.FData; }
    static const Variant::Data& Data(const Variant& v) { return v.FData; }
    static std::string& Text(Variant& v) { return v.FText; }
    static framework_detail::VarArrayPtr& Array(Variant& v) { return v.FArray; }
    static const framework_detail::VarArrayData* Array(const Variant& v) { return v.FArray.get(); }
    static void SetType(Variant& v, TVarType t) { v.FType = t; }
    static Variant Make(TVarType t) {
        Variant v;
        v.FType = t;
        return v;
    }
};

using VA = VariantAccess;

namespace framework_detail {

inline constexpr const char* kInvalidArg = "Invalid argument";

inline bool IsText(TVarType t) {
    return t == varString || t == varUString || t == varOleStr;
}
inline bool IsObjectKind(TVarType t) {
    return t == varUnknown || t == varDispatch;
}
inline bool IsOrdinalKind(TVarType t) {
    switch (t) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
        return true;
    default:
        return false;
    }
}
inline bool IsIntegerKind(TVarType t) {
    return IsOrdinalKind(t) && t != varBoolean;
}

inline Variant MakeInt(TVarType t, int64_t value) {
    Variant v = VA::Make(t);
    VA::Data(v).Int = value;
    return v;
}

} // namespace framework_detail
