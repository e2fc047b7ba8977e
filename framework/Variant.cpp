// Variant values: storage, construction, inspection and arrays.
#include "framework/Variant.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "framework/MathErrors.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "framework/detail/VariantAccess.h"

namespace framework_detail {

// Stores, copies, inspects and indexes tagged variant values. A constructor or factory sets the
// type tag together with the one storage slot that tag selects: the 64-bit data union, the text,
// or the owned array block. Copies duplicate text and arrays but share objects, whose reference
// count is raised on copy and dropped by ReleaseObject. Array routines turn an index list into one
// flat position through FlatIndex and then reach either packed bytes or variant items, depending
// on the element type. Reads must follow the tag, because the union does not record which member
// was written last.
void VarArrayDeleter::operator()(VarArrayData* data) const noexcept {
    delete data;
}

} // namespace framework_detail

using framework_detail::IsIntegerKind;
using framework_detail::IsObjectKind;
using framework_detail::IsOrdinalKind;
using framework_detail::IsText;
using framework_detail::kInvalidArg;
using framework_detail::MakeInt;
using framework_detail::VarArrayData;
using framework_detail::VarArrayPtr;

namespace {

// The texts of variant failures.
constexpr const char* kArrayBounds = "Variant or safe array index out of bounds";
// Shared by malformed bounds, unsupported element types, oversized arrays and failed allocations,
// so the text alone does not tell these cases apart.
constexpr const char* kArrayCreate = "Error creating variant or safe array";
constexpr const char* kNotArray = "Variant is not an array";

// Currency counts as floating here although it is held as a scaled integer, so code that reads
// FData.Double must not rely on this test.
bool IsFloatKind(TVarType t) {
    return t == varSingle || t == varDouble || t == varCurrency;
}

// Sets the tag first and then the Double slot, which lets a kind that shares the double layout,
// such as varDate, be built without the varDouble constructor.
Variant MakeDouble(TVarType t, double value) {
    Variant v = VA::Make(t);
    VA::Data(v).Double = value;
    return v;
}
// The tag decides how the bytes are later read: varString as code page 1252, the other text kinds
// as UTF-8. The caller must pass bytes already in that encoding.
Variant MakeText(TVarType t, std::string text) {
    Variant v = VA::Make(t);
    VA::Text(v) = std::move(text);
    return v;
}

} // namespace

// ---- Construction -----------------------------------------------------------

Variant::Variant(const Variant& other) : FType(other.FType), FData(other.FData), FText(other.FText) {
    // The array block has a single owner, so a copy needs its own block; sharing the pointer would
    // free it twice.
    if (other.FArray) FArray.reset(new VarArrayData(*other.FArray));
    // The union copy duplicated the raw pointer, so this variant takes its own count, which its
    // destructor or Clear gives back.
    if (IsObjectKind(FType) && FData.Object) FData.Object->AddRef();
}

// The full copy is made before the old value is dropped. If copying throws, this variant is
// unchanged, and assigning an element of the variant's own array works because the element is
// copied before that array goes.
Variant& Variant::operator=(const Variant& other) {
    if (this != &other) {
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Requires a non-null object; the callers in the class test HoldsObject first. Setting the pointer
// to null makes HoldsObject false, so the same count cannot be given back twice.
void Variant::ReleaseObject() {
    FData.Object->Release();
    FData.Object = nullptr;
}

// The whole 64-bit slot is cleared before the one-byte member is written, so the rest of the slot
// starts from zero. The flag is kept as 0 or 1; reading true as -1 is left to the conversions.
Variant::Variant(bool value) : FType(varBoolean) {
    FData.Int = 0;
    FData.Bool = value;
}
// Signed and narrow integer kinds are widened into the 64-bit Int member, so readers can use Int
// without caring about the width. A signed char of -5 is stored as the 64-bit value -5.
Variant::Variant(signed char value) : FType(varShortInt) {
    FData.Int = value;
}
Variant::Variant(unsigned char value) : FType(varByte) {
    FData.Int = value;
}
Variant::Variant(short value) : FType(varSmallint) {
    FData.Int = value;
}
Variant::Variant(unsigned short value) : FType(varWord) {
    FData.Int = value;
}
Variant::Variant(int value) : FType(varInteger) {
    FData.Int = value;
}
// Widening an unsigned 32-bit value keeps it positive: 4000000000 stays 4000000000 in Int.
Variant::Variant(unsigned value) : FType(varLongWord) {
    FData.Int = value;
}
Variant::Variant(long value) : FType(varInt64) {
    FData.Int = value;
}
Variant::Variant(long long value) : FType(varInt64) {
    FData.Int = value;
}
// The unsigned 64-bit kind uses UInt. Values above INT64_MAX would look negative through Int, so
// readers must check for varUInt64 first.
Variant::Variant(unsigned long value) : FType(varUInt64) {
    FData.UInt = value;
}
Variant::Variant(unsigned long long value) : FType(varUInt64) {
    FData.UInt = value;
}
// Clears the slot first because the float fills just four of its eight bytes.
Variant::Variant(float value) : FType(varSingle) {
    FData.Int = 0;
    FData.Single = value;
}
Variant::Variant(double value) : FType(varDouble) {
    FData.Double = value;
}
// Holds the raw ten-thousandths, so 1.5 is stored as the integer 15000 and no binary fraction is
// involved.
Variant::Variant(Currency value) : FType(varCurrency) {
    FData.Int = value.Raw();
}
// The record is copied bytewise into Raw, which is sized for the larger of the packed decimal and
// the offset timestamp. Clearing first leaves zeros in the tail when the record is shorter.
Variant::Variant(const TBcd& value) : FType(varFMTBcd) {
    std::memset(FData.Raw, 0, sizeof FData.Raw);
    std::memcpy(FData.Raw, &value, sizeof value);
}
Variant::Variant(const TSQLTimeStamp& value) : FType(varSQLTimeStamp) {
    std::memset(FData.Raw, 0, sizeof FData.Raw);
    std::memcpy(FData.Raw, &value, sizeof value);
}
Variant::Variant(const TSQLTimeStampOffset& value) : FType(varSQLTimeStampOffset) {
    std::memset(FData.Raw, 0, sizeof FData.Raw);
    std::memcpy(FData.Raw, &value, sizeof value);
}
// A null pointer is accepted and becomes empty text, since building a std::string from null is
// undefined.
Variant::Variant(const char* text) : FType(varUString), FText(text ? text : "") {
    FData.Int = 0;
}
Variant::Variant(std::string_view text) : FType(varUString), FText(text) {
    FData.Int = 0;
}
Variant::Variant(const std::string& text) : FType(varUString), FText(text) {
    FData.Int = 0;
}
// Text is kept as UTF-8 internally, so UTF-16 input is converted once here.
Variant::Variant(std::u16string_view text) : FType(varUString), FText(Utf16ToUtf8(text)) {
    FData.Int = 0;
}
Variant::Variant(const char16_t* text) : Variant(std::u16string_view(text ? text : u"")) {}

Variant Variant::FromDate(TDateTime value) {
    return MakeDouble(varDate, value);
}
Variant Variant::FromAnsi(std::string_view bytes) {
    return MakeText(varString, std::string(bytes));
}
// Taking the string by value and moving it on lets a caller who passes a temporary avoid a copy.
Variant Variant::FromAnsiString(std::string bytes) {
    return MakeText(varString, std::move(bytes));
}
Variant Variant::FromOleStr(std::string_view text) {
    return MakeText(varOleStr, std::string(text));
}
Variant Variant::FromError(int32_t code) {
    return MakeInt(varError, code);
}

// Three bytes give bounds 0 to 2. An empty span gives bounds 0 to -1, the form of an empty
// dimension, and the copy is skipped because its data pointer may be null.
Variant Variant::FromBytes(std::span<const uint8_t> bytes) {
    Variant v = VarArrayCreate({0, int(bytes.size()) - 1}, varByte);
    if (!bytes.empty()) std::memcpy(v.FArray->Bytes.data(), bytes.data(), bytes.size());
    return v;
}

// A null object is allowed and gives a varUnknown value that VarIsClear reports as clear. The
// count taken here pairs with the one ReleaseObject gives back.
Variant Variant::FromObject(framework::RefCounted* object) {
    Variant v = VA::Make(varUnknown);
    v.FData.Object = object;
    if (object) object->AddRef();
    return v;
}

Variant Null() {
    return VA::Make(varNull);
}
Variant Unassigned() {
    return Variant();
}

// ---- Inspection -------------------------------------------------------------

TVarType VarType(const Variant& v) {
    return v.VType();
}
bool VarIsNull(const Variant& v) {
    return v.VType() == varNull;
}
bool VarIsEmpty(const Variant& v) {
    return v.VType() == varEmpty;
}
bool VarIsClear(const Variant& v) {
    return v.VType() == varEmpty || (IsObjectKind(v.VType()) && VA::Data(v).Object == nullptr);
}
bool VarIsOrdinal(const Variant& v) {
    return IsOrdinalKind(v.VType());
}
bool VarIsFloat(const Variant& v) {
    return IsFloatKind(v.VType());
}
bool VarTypeIsNumeric(TVarType type) {
    return IsIntegerKind(type) || IsFloatKind(type) || type == varFMTBcd;
}
// Adds Boolean to the numeric kinds; VarTypeIsNumeric alone leaves it out.
bool VarIsNumeric(const Variant& v) {
    return VarTypeIsNumeric(v.VType()) || v.VType() == varBoolean;
}
bool VarIsStr(const Variant& v) {
    return IsText(v.VType());
}
bool VarIsArray(const Variant& v) {
    return v.IsArray();
}
// Compares the full code including the flag bits, so a byte array matches varArray | varByte but
// not varByte.
bool VarIsType(const Variant& v, TVarType type) {
    return v.VType() == type;
}

// Names the base type first and then puts the flags in front, so 0x2011 gives "Array Byte" and
// 0x6003 gives "Ref Array Integer".
std::string VarTypeAsText(TVarType type) {
    std::string name;
    switch (type & varTypeMask) {
    case varEmpty:
        name = "Empty";
        break;
    case varNull:
        name = "Null";
        break;
    case varSmallint:
        name = "Smallint";
        break;
    case varInteger:
        name = "Integer";
        break;
    case varSingle:
        name = "Single";
        break;
    case varDouble:
        name = "Double";
        break;
    case varCurrency:
        name = "Currency";
        break;
    case varDate:
        name = "Date";
        break;
    case varOleStr:
        name = "OleStr";
        break;
    case varDispatch:
        name = "Dispatch";
        break;
    case varError:
        name = "Error";
        break;
    case varBoolean:
        name = "Boolean";
        break;
    case varVariant:
        name = "Variant";
        break;
    case varUnknown:
        name = "Unknown";
        break;
    // The header defines no constant for this code, hence the literal; it can be named here but is
    // not accepted as an array element type.
    case 0x000E:
        name = "Decimal";
        break;
    case varShortInt:
        name = "ShortInt";
        break;
    case varByte:
        name = "Byte";
        break;
    case varWord:
        name = "Word";
        break;
    case varLongWord:
        name = "LongWord";
        break;
    case varInt64:
        name = "Int64";
        break;
    case varUInt64:
        name = "UInt64";
        break;
    case varString:
        name = "String";
        break;
    case varAny:
        name = "Any";
        break;
    case varUString:
        name = "UnicodeString";
        break;
    case varSQLTimeStamp:
        name = "SQLTimeStamp";
        break;
    case varFMTBcd:
        name = "FMTBcd";
        break;
    case varSQLTimeStampOffset:
        name = "SQLTimeStampOffset";
        break;
    default:
        // A code without a name is shown in hexadecimal, so error messages can still identify it.
        name = "$" + IntToHex(uint32_t(type & varTypeMask), 4);
        break;
    }
    if (type & varArray) name = "Array " + name;
    if (type & varByRef) name = "Ref " + name;
    return name;
}

// ---- Arrays -----------------------------------------------------------------

namespace {

// Guards VarArrayCreate. Empty, Null, the packed decimal and the timestamp kinds are refused as
// element types; such values can still be put in an array of varVariant.
bool ValidElementType(TVarType t) {
    switch (t) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varOleStr:
    case varDispatch:
    case varError:
    case varBoolean:
    case varVariant:
    case varUnknown:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
    case varString:
    case varUString:
        return true;
    default:
        return false;
    }
}

// The blank element of an array of the given type.
Variant BlankElement(TVarType t) {
    switch (t) {
    case varVariant:
        return Variant();
    case varOleStr:
    case varString:
    case varUString:
        // Converting 0 to a text kind would give "0" rather than an empty element, so text is
        // built directly.
        return MakeText(t, {});
    case varBoolean:
        return Variant(false);
    case varUnknown:
    case varDispatch:
        // Objects are made directly because VarAsType raises a cast error when asked to turn an
        // integer into an object kind.
        return VA::Make(t);
    default:
        // Going through VarAsType gives the blank the element's own tag, so a varDouble array is
        // filled with 0.0 tagged as Double.
        return VarAsType(Variant(0), t);
    }
}

// For routines that take an array argument, and so raise EVariantInvalidArgError; element access
// makes its own check and raises EVariantNotAnArrayError. The reference is borrowed from the
// variant.
const VarArrayData& ArrayOf(const Variant& v) {
    if (!v.IsArray()) throw EVariantInvalidArgError(kInvalidArg);
    return *VA::Array(v);
}

// The first index varies fastest. With bounds 0..2 and 1..4, indices {2, 3} give 2 * 1 + (3 - 1) *
// 3 = 8 of 12 elements. The number of indices must equal the number of dimensions.
size_t FlatIndex(const VarArrayData& a, std::span<const int> indices) {
    if (indices.size() != a.Bounds.size()) throw EVariantBadIndexError(kArrayBounds);
    size_t flat = 0, stride = 1;
    for (size_t i = 0; i < indices.size(); ++i) {
        auto [lo, hi] = a.Bounds[i];
        if (indices[i] < lo || indices[i] > hi) throw EVariantBadIndexError(kArrayBounds);
        flat += size_t(indices[i] - lo) * stride;
        stride *= size_t(hi - lo + 1);
    }
    return flat;
}

// Dimensions are counted from 1, while Bounds is indexed from 0; callers subtract one after this
// check.
void CheckDim(const VarArrayData& a, int dim) {
    if (dim < 1 || dim > int(a.Bounds.size())) throw EVariantBadIndexError(kArrayBounds);
}

} // namespace

// Checks the arguments, works out the element count, fills the storage and attaches it to the
// variant last, so a failure on the way leaves nothing half built.
Variant VarArrayCreate(std::span<const int> bounds, TVarType elementType) {
    if (bounds.empty() || bounds.size() % 2 != 0) throw EVariantArrayCreateError(kArrayCreate);
    if (!ValidElementType(elementType)) throw EVariantArrayCreateError(kArrayCreate);
    VarArrayPtr data(new VarArrayData());
    data->ElementType = elementType;
    for (size_t i = 0; i < bounds.size(); i += 2) {
        // An empty dimension has high = low - 1.
        if (bounds[i + 1] < bounds[i] - 1) throw EVariantArrayCreateError(kArrayCreate);
        data->Bounds.emplace_back(bounds[i], bounds[i + 1]);
    }
    // Element counts past 2^31 (or memory running out) fail like the
    // framework's array creation instead of wrapping around.
    size_t n = 1;
    for (auto& [lo, hi] : data->Bounds) {
        // Widening to 64 bits before subtracting keeps the span of two ints from overflowing.
        // Checking after each factor keeps n at 2^31 or less, so the next product still fits in 64
        // bits.
        n *= size_t(int64_t(hi) - lo + 1);
        if (n > (size_t(1) << 31)) throw EVariantArrayCreateError(kArrayCreate);
    }
    try {
        if (data->IsBytes())
            data->Bytes.assign(n, 0);
        else
            data->Items.assign(n, BlankElement(elementType));
    } catch (const std::bad_alloc&) {
        // Reports lack of memory as a variant error, so callers need to handle just one kind of
        // failure for creation.
        throw EVariantArrayCreateError(kArrayCreate);
    }
    Variant v = VA::Make(varArray | elementType);
    VA::Array(v) = std::move(data);
    return v;
}

Variant VarArrayCreate(std::initializer_list<int> bounds, TVarType elementType) {
    return VarArrayCreate(std::span<const int>(bounds.begin(), bounds.size()), elementType);
}

// An empty list gives the bounds 0 to -1 and therefore an array without elements.
Variant VarArrayOf(std::span<const Variant> values) {
    Variant v = VarArrayCreate({0, int(values.size()) - 1}, varVariant);
    for (size_t i = 0; i < values.size(); ++i)
        VA::Array(v)->Items[i] = values[i];
    return v;
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
    return VarArrayOf(std::span<const Variant>(values.begin(), values.size()));
}

// Returns 0 for a value that is not an array, whereas the bound functions raise an error.
int VarArrayDimCount(const Variant& v) {
    return v.IsArray() ? int(VA::Array(v)->Bounds.size()) : 0;
}

int VarArrayLowBound(const Variant& v, int dim) {
    auto& a = ArrayOf(v);
    CheckDim(a, dim);
    return a.Bounds[dim - 1].first;
}

int VarArrayHighBound(const Variant& v, int dim) {
    auto& a = ArrayOf(v);
    CheckDim(a, dim);
    return a.Bounds[dim - 1].second;
}

int VarArrayLength(const Variant& v) {
    return VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1;
}

Variant VarArrayGet(const Variant& v, std::span<const int> indices) {
    if (!v.IsArray()) throw EVariantNotAnArrayError(kNotArray);
    auto& a = *VA::Array(v);
    size_t i = FlatIndex(a, indices);
    // Byte arrays hold plain bytes, not variants, so the element is wrapped as varByte on the way
    // out.
    if (a.IsBytes()) return Variant(static_cast<unsigned char>(a.Bytes[i]));
    return a.Items[i];
}

Variant VarArrayGet(const Variant& v, std::initializer_list<int> indices) {
    return VarArrayGet(v, std::span<const int>(indices.begin(), indices.size()));
}

// The index is checked and the value converted before anything is stored, so a failure in either
// leaves the element as it was. Putting text "7" into an Integer array stores the number 7.
void VarArrayPut(Variant& v, const Variant& value, std::span<const int> indices) {
    if (!v.IsArray()) throw EVariantNotAnArrayError(kNotArray);
    auto& a = *VA::Array(v);
    size_t i = FlatIndex(a, indices);
    if (a.IsBytes())
        a.Bytes[i] = uint8_t(VarAsType(value, varByte).AsInteger());
    else if (a.ElementType == varVariant)
        a.Items[i] = value;
    else
        a.Items[i] = VarAsType(value, a.ElementType);
}

void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<int> indices) {
    VarArrayPut(v, value, std::span<const int>(indices.begin(), indices.size()));
}

void VarArrayRedim(Variant& v, int highBound) {
    if (!v.IsArray()) throw EVariantInvalidArgError(kInvalidArg);
    auto& a = *VA::Array(v);
    auto& last = a.Bounds.back();
    // One below the low bound is allowed and empties the last dimension.
    if (highBound < last.first - 1) throw EVariantBadIndexError(kArrayBounds);
    size_t others = 1;
    for (size_t i = 0; i + 1 < a.Bounds.size(); ++i)
        others *= size_t(a.Bounds[i].second - a.Bounds[i].first + 1);
    if (others * size_t(int64_t(highBound) - last.first + 1) > (size_t(1) << 31))
        throw EVariantArrayCreateError(kArrayCreate);
    // The last dimension varies slowest, so growing or shrinking it only
    // appends or drops whole slices at the end.
    last.second = highBound;
    size_t n = a.Count();
    if (a.IsBytes())
        a.Bytes.resize(n, 0);
    else
        a.Items.resize(n, BlankElement(a.ElementType));
}

Variant Variant::GetElement(int index) const {
    return VarArrayGet(*this, {index});
}
void Variant::PutElement(int index, const Variant& value) {
    VarArrayPut(*this, value, {index});
}
