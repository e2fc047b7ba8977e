// User types described from the server's catalogue and composite row values
// with their text form.
#include "data/postgresql/PgObjectsRow.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRMetaData.h"
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgConverters.h"
#include "data/postgresql/PgGis.h"
#include "data/postgresql/PgLargeObject.h"
#include "data/postgresql/PgObjectsUni.h"
#include "data/postgresql/PgSQLMetaData.h"
#include "data/postgresql/detail/PgValueTexts.h"
#include "data/storage/MemData.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/Exception.h"

#include <cstdlib>
#include <cstring>

namespace vtxt = postgresql_detail::pgvaluetext;

namespace {

MT_DECLARE_EXCEPTION(EInvalidCast, Exception);

constexpr const char* RowTypeNotSet = "Row type not set";
constexpr const char* InvalidRowString = "Invalid ROW string";
// Value of an indicator byte for a null attribute; 0 marks a value. The indicators follow the
// attribute data in a row's buffer, one byte for each attribute.
constexpr std::uint8_t NullIndicator = 255;

[[noreturn]] void CannotConvert() {
    throw EConvertError(vtxt::CannotConvertType);
}

[[noreturn]] void BadRowText() {
    throw EConvertError(InvalidRowString);
}

bool IsStringType(TDataType t) {
    return t == dtString || t == dtExtString || t == dtWideString || t == dtExtWideString;
}

// Used where an attribute is to be emptied as a TBlob. Large objects count here, although the
// plain blob branches elsewhere leave them out.
bool IsBlobType(TDataType t) {
    return t == dtBlob || t == dtMemo || t == dtWideMemo || t == dtPgLargeObject;
}

// Attributes whose storage is a reference to a value object.
bool IsObjectAttribute(TDataType t) {
    // The range test depends on the order of the TDataType enumerators, so a type inserted between
    // dtPgLargeObject and dtPgInterval counts as an object attribute too.
    return t == dtBlob || t == dtMemo || t == dtWideMemo || t == dtObject || t == dtCursor ||
           (t >= dtPgLargeObject && t <= dtPgInterval) || t == dtPgTimeStampTZ || t == dtPgNumeric ||
           t == dtPgNumericFloating || IsPgGeometricType(t) || t == dtPgGis;
}

// A value object used for one conversion and dropped after it.
template <class T> struct Scratch {
    T* P = new T;
    Scratch() = default;
    ~Scratch() { P->Free(); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* operator->() const { return P; }
};

// The object a variant carries, or nullptr.
TSharedObject* CarriedObject(const Variant& Value) {
    return Value.VType() == varUnknown ? dynamic_cast<TSharedObject*>(Value.AsObject()) : nullptr;
}

// An object attribute's slot holds a handle rather than a plain pointer, so it must be turned back
// through FromHandle.
TSharedObject* ObjectIn(const std::uint8_t* Data) {
    return TSharedObject::FromHandle(storage_detail::LoadSlot(Data));
}

// Copies bytes instead of casting the pointer, because attributes lie one after another without
// padding and may be unaligned.
template <class T> T Load(const std::uint8_t* Data) {
    T v;
    std::memcpy(&v, Data, sizeof v);
    return v;
}

template <class T> void Put(std::uint8_t* Data, T Value) {
    std::memcpy(Data, &Value, sizeof Value);
}

// Reads one field of the "DataTypes" or "Columns" result by name.
class ResultRows {
public:
    explicit ResultRows(TData* Data) : FData(Data), FHelper(*Data) {}
    bool Next() { return FHelper.NextRecord(); }
    // A column that the result does not have gives an empty variant, which Text turns into an
    // empty string and OID into 0.
    Variant Value(const std::string& Column) {
        TFieldDesc* f = FData->FindField(Column);
        return f ? FHelper.GetFieldValue(f->FieldNo()) : Variant();
    }
    std::string Text(const std::string& Column) {
        const Variant v = Value(Column);
        return VarIsNull(v) || VarIsEmpty(v) ? std::string() : v.AsString();
    }
    std::uint32_t OID(const std::string& Column) {
        const Variant v = Value(Column);
        return VarIsNull(v) || VarIsEmpty(v) ? 0 : static_cast<std::uint32_t>(v.AsInt64());
    }

private:
    TData* FData;
    TDataHelper FHelper;
};

// The catalogue result of one metadata kind on the connection's internal
// transaction; the reader keeps the rows until it goes.
TData* CatalogueRows(TPgSQLMetaData& Reader, TPgSQLConnection* Connection, const std::string& Kind,
                     const std::string& Restrictions) {
    // Splits the restrictions at each line end into list entries and drops empty ones. Without a
    // further line end the rest is taken, and start then moves past the end of the text and stops
    // the loop.
    TStringList list;
    size_t start = 0;
    while (start <= Restrictions.size()) {
        size_t end = Restrictions.find("\r\n", start);
        if (end == std::string::npos) end = Restrictions.size();
        if (end > start) list.Add(Restrictions.substr(start, end - start));
        start = end + 2;
    }
    return Reader.GetMetaData(Connection, Connection->GetInternalTransaction(), Kind, list);
}

} // namespace

// ---------------------------------------------------------------------------
// TPgType
// ---------------------------------------------------------------------------

std::string TPgType::NameRestrictions(TPgSQLConnection* Connection, const std::string& TypeName) const {
    std::string schema, name;
    const size_t dot = TypeName.find('.');
    // Restrictions are read as SQL names: an exact name that would read
    // otherwise unquoted (capitals, blanks) goes quoted.
    if (dot != std::string::npos) {
        schema = PgSQLInfo().QuoteIfNeed(PgSQLInfo().NormalizeName(TypeName.substr(0, dot), false, true));
        name = PgSQLInfo().QuoteIfNeed(PgSQLInfo().NormalizeName(TypeName.substr(dot + 1), false, true));
    } else {
        schema = PgSQLInfo().QuoteIfNeed(Connection->GetCachedSchema());
        name = PgSQLInfo().QuoteIfNeed(PgSQLInfo().NormalizeName(TypeName, false, true));
    }
    // The type code narrows the search to the kind of type the object describes, so another kind
    // with the same name is not matched.
    return "DATATYPE_SCHEMA=" + schema + "\r\nDATATYPE_NAME=" + name + "\r\nDATATYPE_TYPE=" + TypeCodeChar();
}

std::string TPgType::OIDRestrictions(std::uint32_t TypeOID) const {
    return "DATATYPE_OID=" + std::to_string(TypeOID) + "\r\nDATATYPE_TYPE=" + TypeCodeChar();
}

// Both Describe forms differ only in the restrictions they build; the reading of the catalogue is
// shared.
bool TPgType::Describe(TPgSQLConnection* Connection, const std::string& TypeName) {
    return InternalDescribe(Connection, NameRestrictions(Connection, TypeName));
}

bool TPgType::Describe(TPgSQLConnection* Connection, std::uint32_t TypeOID) {
    return InternalDescribe(Connection, OIDRestrictions(TypeOID));
}

// Takes the first row of the result only. When there is none, FIsDescribed turns false while the
// OIDs and the name keep their earlier values, so they count only while FIsDescribed is true.
bool TPgType::InternalDescribe(TPgSQLConnection* Connection, const std::string& Restrictions) {
    TPgSQLMetaData reader;
    ResultRows rows(CatalogueRows(reader, Connection, "DataTypes", Restrictions));
    if (!rows.Next()) {
        FIsDescribed = false;
        return false;
    }
    FTypeOID = rows.OID("DATATYPE_OID");
    FTableOID = rows.OID("TABLE_OID");
    const std::string schema = rows.Text("DATATYPE_SCHEMA");
    const std::string name = rows.Text("DATATYPE_NAME");
    FBaseTypeOID = rows.OID("DATATYPE_BASETYPE");
    // Each part quoted exactly when it needs quotes (the catalogue's names
    // keep their case).
    FName = PgSQLInfo().QuoteIfNeed(schema) + "." + PgSQLInfo().QuoteIfNeed(name);
    FIsDescribed = true;
    return true;
}

// ---------------------------------------------------------------------------
// TPgRowType
// ---------------------------------------------------------------------------

bool TPgRowType::InternalDescribe(TPgSQLConnection* Connection, const std::string& Restrictions) {
    // Must run first, since it sets the FTableOID by which the attributes are then looked up. The
    // result reports only whether the type itself was found.
    const bool found = TPgType::InternalDescribe(Connection, Restrictions);
    DescribeAttributes(Connection);
    return found;
}

// Rebuilds the attribute list and the layout of the row buffer. Rows that already hold a buffer
// laid out by the old offsets would no longer match, so a type should be described before rows are
// made from it.
void TPgRowType::DescribeAttributes(TPgSQLConnection* Connection) {
    ClearAttributes();
    FSize = 0;
    // The reader owns the rows and must outlive the ResultRows that walks over them.
    TPgSQLMetaData reader;
    ResultRows rows(CatalogueRows(reader, Connection, "Columns", "TABLE_OID=" + std::to_string(FTableOID)));
    int count = 0;
    while (rows.Next()) {
        auto attr = std::make_unique<TPgAttribute>();
        // Numbers run from 1 without gaps in the order of the result. Resolve relies on this when
        // it finds an indicator byte from the number.
        attr->FAttributeNo = static_cast<std::uint16_t>(++count);
        attr->FName = rows.Text("COLUMN_NAME");
        attr->FTypeOID = rows.OID("DATA_TYPE");
        const Variant modifier = rows.Value("TYPE_MODIFIER");
        int length = 0, scale = 0, size = 0;
        // A null modifier is passed on as -1.
        TPgSQLTypes::DecodeTypeLength(
            attr->FTypeOID, VarIsNull(modifier) ? -1 : static_cast<std::int32_t>(modifier.AsInt64()), length,
            scale);
        TDataType type = dtUnknown, sub = dtUnknown;
        bool fixed = false;
        TObjectType* objectType = nullptr;
        TPgSQLTypes::TDetectOptions options;
        options.LongStrings = true;
        options.OIDAsInt = true;
        Connection->GetTypes()->DetectDataType(attr->FTypeOID, nullptr, type, sub, length, length, scale,
                                               size, fixed, objectType, options);
        // A nested composite is a row of its own even where the connection
        // reads composite columns as text: the binary form of the outer row
        // holds it in binary.
        if (sub == dtUnknown && attr->FTypeOID >= 10000) {
            // A nested type that is not described leaves the attribute with the type detected
            // above.
            TPgRowType* nested = Connection->GetTypes()->GetRowType(attr->FTypeOID);
            if (nested && nested->IsDescribed()) {
                type = sub = dtObject;
                objectType = nested;
                // The outer row holds only a slot for the nested row, whatever the size of that
                // row's own buffer.
                size = TPgDataTypeClass::Instance().GetBufferSize(dtObject, 0);
            }
        }
        attr->FDataType = type;
        attr->FSubDataType = sub;
        attr->FSize = size;
        attr->FLength = static_cast<std::uint16_t>(length);
        attr->FScale = static_cast<std::uint16_t>(scale);
        attr->FFixed = fixed;
        attr->SetObjectType(objectType);
        // Offsets are a running sum of the sizes: sizes 4, 8 and 2 give the offsets 0, 4 and 12
        // and an FSize of 14.
        attr->FOffset = FSize;
        FSize += size;
        AddAttribute(std::move(attr));
    }
    if (count > 0) {
        FDataType = dtObject;
        // One indicator byte for each attribute follows the data, so an FSize of 14 with three
        // attributes makes 17.
        FBufferSize = FSize + count;
    }
}

// ---------------------------------------------------------------------------
// TPgRow: buffer
// ---------------------------------------------------------------------------

TPgRow::TPgRow(TPgRowType* RowType) {
    SetRowType(RowType);
    if (RowType) AllocBuffer();
}

TPgRow::~TPgRow() {
    FreeBuffer();
}

void TPgRow::SetRowType(TPgRowType* Value) {
    SetObjectType(Value);
}

// Setting the type the row already has keeps its values; any other type drops them.
void TPgRow::SetObjectType(TObjectType* Value) {
    if (Value == FObjectType) return;
    ACCESS_ASSERT(!Value || dynamic_cast<TPgRowType*>(Value), vtxt::AssertPgObjects, "PgObjects");
    // Has to come before the type changes, because FreeBuffer uses the old type's offsets to find
    // the strings and objects it releases.
    FreeBuffer();
    TDBObject::SetObjectType(Value);
}

// Makes the buffer on first use, and returns null only while the row has no type.
std::uint8_t* TPgRow::Buffer() {
    if (!FBuffer && FObjectType) AllocBuffer();
    return FBuffer;
}

// Sets up a buffer in which every attribute is null but each object attribute already has its
// object, so that setters can fill it in place.
void TPgRow::AllocBuffer() {
    if (FBuffer || !FObjectType) return;
    const TPgRowType* type = RowType();
    const size_t size = static_cast<size_t>(std::max(type->BufferSize(), type->FSize)) + 1;
    // Zeroed memory gives extended strings a length of 0 and a null pointer, which reading and
    // releasing both expect.
    auto* buffer = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (!buffer) throw std::bad_alloc();
    const int count = type->GetAttributeCount();
    // The indicators start right after the attribute data, at FSize.
    std::memset(buffer + type->FSize, NullIndicator, static_cast<size_t>(count));
    FBuffer = buffer;
    for (int i = 0; i < count; ++i) {
        const auto* attr = static_cast<const TPgAttribute*>(type->GetAttributes(i));
        CreateAttributeObject(*attr, FBuffer + attr->FOffset);
    }
}

// Puts a new object into the slot of an attribute that needs one. The row holds that reference
// until ReleaseAttribute or SetAsObject lets it go.
void TPgRow::CreateAttributeObject(const TPgAttribute& Attr, std::uint8_t* Data) {
    if (!IsObjectAttribute(Attr.FDataType)) return;
    TSharedObject* made = TPgSQLRecordSet::InternalCreateComplexField(
        Attr.FDataType, Attr.FSubDataType, nullptr, nullptr, true, Attr.FObjectType);
    storage_detail::StoreSlot(Data, made ? made->GetGCHandle() : nullptr);
}

void TPgRow::ReleaseAttribute(const TPgAttribute& Attr, std::uint8_t* Data) {
    const TDataType t = Attr.FDataType;
    // An extended string is a 16-bit length followed at offset 2 by a pointer to text on the heap.
    // Strings kept within the buffer have nothing to free.
    if (t == dtExtString || t == dtExtWideString) {
        std::free(storage_detail::LoadSlot(Data + 2));
        storage_detail::StoreSlot(Data + 2, nullptr);
    } else if (IsObjectAttribute(t)) {
        TSharedObject::Free(ObjectIn(Data));
        // The slot is cleared after its object is released, so no stale handle stays in the
        // buffer.
        storage_detail::StoreSlot(Data, nullptr);
    }
}

// Needs the type that the buffer was laid out by; SetObjectType therefore calls it before it
// switches types.
void TPgRow::FreeBuffer() {
    if (!FBuffer) return;
    const TPgRowType* type = RowType();
    for (int i = 0; type && i < type->GetAttributeCount(); ++i) {
        const auto* attr = static_cast<const TPgAttribute*>(type->GetAttributes(i));
        ReleaseAttribute(*attr, FBuffer + attr->FOffset);
    }
    std::free(FBuffer);
    FBuffer = nullptr;
}

// Finds the place of an attribute by a name that may lead through nested rows. For addr.city it
// looks up addr in this row, moves to the row in its slot and returns the data and the indicator
// of city there. The Place points into that row's buffer and is valid only as long as the buffer
// is.
TPgRow::Place TPgRow::Resolve(const std::string& Name) {
    if (!FObjectType) throw Exception(RowTypeNotSet);
    TAttributeChain* chain = FObjectType->GetAttributeChain(Name);
    // Frees the chain on every way out, including the throws in the loop.
    struct ChainOwner {
        TAttributeChain* P;
        ~ChainOwner() { TAttributeChain::FreeChain(P); }
    } owner{chain};
    TPgRow* row = this;
    for (TAttributeChain* step = chain; step; step = step->FNext) {
        auto* attr = static_cast<TPgAttribute*>(step->FAttribute);
        // Rows have no array members: an index is no attribute of theirs.
        if (step->FIndex >= 0) throw Exception("Attribute " + Name + " not found");
        // Makes the buffer of the row reached, if it has none yet, so even a read through Resolve
        // may allocate.
        std::uint8_t* buffer = row->Buffer();
        std::uint8_t* data = buffer + attr->FOffset;
        if (step->FNext) {
            // A name can go on only through an attribute that is itself a row; after any other
            // kind the rest of the name cannot be found.
            auto* nested = dynamic_cast<TPgRow*>(ObjectIn(data));
            if (attr->FDataType != dtObject || !nested) throw Exception("Attribute " + Name + " not found");
            row = nested;
            continue;
        }
        // Attribute numbers start at 1, so the third attribute of a row with an FSize of 14 has
        // its indicator at byte 16.
        return {row, attr, data, buffer + row->RowType()->FSize + attr->FAttributeNo - 1};
    }
    throw Exception("Attribute " + Name + " not found");
}

// Copies values, not references: strings get memory of their own and objects are filled from the
// source's objects. Both rows must share the same type object, because one set of offsets serves
// both buffers.
void TPgRow::Assign(const TPgRow& Source) {
    ACCESS_ASSERT(Source.FObjectType == FObjectType, vtxt::AssertPgObjects, "PgObjects");
    // A source without a buffer is wholly null, and dropping the own buffer gives the same state.
    if (!Source.FBuffer) {
        FreeBuffer();
        return;
    }
    Buffer();
    const TPgRowType* type = RowType();
    const int count = type->GetAttributeCount();
    // The null states are copied in one block, since both rows have them at the same place.
    std::memcpy(FBuffer + type->FSize, Source.FBuffer + type->FSize, static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto* attr = static_cast<const TPgAttribute*>(type->GetAttributes(i));
        std::uint8_t* dest = FBuffer + attr->FOffset;
        const std::uint8_t* src = Source.FBuffer + attr->FOffset;
        const TDataType t = attr->FDataType;
        if (t == dtExtString || t == dtExtWideString) {
            const std::uint16_t len = Load<std::uint16_t>(src);
            // The terminator is copied along: five characters take 6 bytes as dtExtString and 12
            // as dtExtWideString.
            const size_t bytes = t == dtExtString ? len + 1u : 2u * len + 2u;
            void* copy = nullptr;
            if (const void* text = storage_detail::LoadSlot(src + 2)) {
                copy = std::malloc(bytes);
                if (!copy) throw std::bad_alloc();
                std::memcpy(copy, text, bytes);
            }
            // The old text is freed only after the copy is complete, so a failed allocation leaves
            // this attribute's old text in place, and a row assigned to itself does not lose its
            // source.
            std::free(storage_detail::LoadSlot(dest + 2));
            Put(dest, len);
            storage_detail::StoreSlot(dest + 2, copy);
        } else if (t == dtBlob || t == dtMemo || t == dtWideMemo) {
            auto* to = dynamic_cast<TBlob*>(ObjectIn(dest));
            auto* from = dynamic_cast<TBlob*>(ObjectIn(src));
            // The slot keeps its own object and only the content is taken over. The same holds for
            // nested rows and value objects below.
            if (to && from) to->Assign(*from);
        } else if (t == dtObject) {
            auto* to = dynamic_cast<TPgRow*>(ObjectIn(dest));
            auto* from = dynamic_cast<TPgRow*>(ObjectIn(src));
            if (to && from) to->Assign(*from);
        } else if (IsObjectAttribute(t)) {
            auto* to = dynamic_cast<TPgSharedObject*>(ObjectIn(dest));
            auto* from = dynamic_cast<TPgSharedObject*>(ObjectIn(src));
            if (to && from) {
                to->Assign(*from);
            } else if (auto* fromCursor = dynamic_cast<TPgRefCursor*>(ObjectIn(src))) {
                if (auto* toCursor = dynamic_cast<TPgRefCursor*>(ObjectIn(dest)))
                    toCursor->Assign(fromCursor->Connection(), fromCursor->CursorName());
            }
        } else {
            // The remaining types lie wholly within the buffer, so their bytes are the value.
            // Strings of fixed storage carry their length along.
            std::memcpy(dest, src, static_cast<size_t>(attr->FSize));
        }
    }
}

// ---------------------------------------------------------------------------
// TPgRow: null state and native access
// ---------------------------------------------------------------------------

bool TPgRow::GetIsNull() const {
    // A row is null when it has no type, no buffer or no attribute marked as having a value. Only
    // the indicators are looked at, and no buffer is made for the test.
    if (!FObjectType || !FBuffer) return true;
    const TPgRowType* type = RowType();
    for (int i = 0; i < type->GetAttributeCount(); ++i)
        if (FBuffer[type->FSize + i] != NullIndicator) return false;
    return true;
}

// Hands out the address of the stored value itself, not a copy, so it may be used only while the
// row keeps its buffer.
void TPgRow::GetAttributeValue(const std::string& Name, void*& AttrBuf, std::uint16_t& Len, bool& IsBlank,
                               bool& NativeBuffer) {
    NativeBuffer = true;
    const Place p = Resolve(Name);
    IsBlank = *p.Indicator == NullIndicator;
    if (IsStringType(p.Attr->FDataType)) {
        Len = Load<std::uint16_t>(p.Data);
        // Points past the length word. For dtString and dtWideString that is the text; for the
        // extended strings it is the slot with the pointer to the text.
        AttrBuf = p.Data + 2;
    } else {
        Len = static_cast<std::uint16_t>(p.Attr->FSize);
        AttrBuf = p.Data;
    }
}

// Goes by the indicator first. An attribute marked as having a value can still be null through its
// object.
bool TPgRow::GetAttrIsNull(const std::string& Name) {
    const Place p = Resolve(Name);
    if (*p.Indicator == NullIndicator) return true;
    // A value object without a value is null as well.
    if (IsObjectAttribute(p.Attr->FDataType)) {
        TSharedObject* object = ObjectIn(p.Data);
        if (auto* row = dynamic_cast<TPgRow*>(object)) return row->GetIsNull();
        if (auto* value = dynamic_cast<TPgSharedObject*>(object)) return value->IsNull();
    }
    return false;
}

void TPgRow::SetAttrIsNull(const std::string& Name, bool Value) {
    // Without a buffer every attribute is null already, so there is nothing to mark. The name is
    // not checked in that case.
    if (!FBuffer) return;
    const Place p = Resolve(Name);
    *p.Indicator = Value ? NullIndicator : 0;
    // Marking as not null changes the indicator only and leaves the stored data as it is.
    if (!Value) return;
    if (IsBlobType(p.Attr->FDataType)) {
        // The object stays in its slot and is emptied, so that a later value can be written into
        // it.
        if (auto* blob = dynamic_cast<TBlob*>(ObjectIn(p.Data))) blob->Clear();
    } else if (IsObjectAttribute(p.Attr->FDataType)) {
        if (auto* value = dynamic_cast<TPgSharedObject*>(ObjectIn(p.Data))) value->SetIsNull(true);
    }
}

// Stores raw data in the attribute's own form. Len counts characters for the string types and is
// not used for the others, where the attribute's type decides how much is read from ValuePtr.
void TPgRow::SetAttributeValue(const std::string& Name, const void* ValuePtr, std::uint16_t Len) {
    const Place p = Resolve(Name);
    const TPgAttribute& attr = *p.Attr;
    const TDataType t = attr.FDataType;
    if (!ValuePtr) {
        if (t == dtBlob || t == dtMemo || t == dtWideMemo) {
            // A blob is filled through its object, so a call without data only brings the
            // indicator into line with the blob's current size.
            auto* blob = dynamic_cast<TBlob*>(ObjectIn(p.Data));
            *p.Indicator = !blob || blob->GetSize() == 0 ? NullIndicator : 0;
        } else {
            *p.Indicator = NullIndicator;
        }
        return;
    }
    // Longer text is cut to the declared length, which protects the fixed room of dtString and
    // dtWideString.
    const size_t n = std::min<size_t>(Len, attr.FLength);
    switch (t) {
    case dtExtString: {
        // The new text is built before the old one is freed, so a failed allocation leaves the
        // attribute unchanged.
        auto* copy = static_cast<char*>(std::malloc(n + 1));
        if (!copy) throw std::bad_alloc();
        std::memcpy(copy, ValuePtr, n);
        copy[n] = 0;
        std::free(storage_detail::LoadSlot(p.Data + 2));
        storage_detail::StoreSlot(p.Data + 2, copy);
        Put(p.Data, static_cast<std::uint16_t>(n));
        break;
    }
    case dtExtWideString: {
        // n counts 16-bit units here, so the text takes twice as many bytes and the terminator two
        // more.
        auto* copy = static_cast<char16_t*>(std::malloc(2 * n + 2));
        if (!copy) throw std::bad_alloc();
        std::memcpy(copy, ValuePtr, 2 * n);
        copy[n] = 0;
        std::free(storage_detail::LoadSlot(p.Data + 2));
        storage_detail::StoreSlot(p.Data + 2, copy);
        Put(p.Data, static_cast<std::uint16_t>(n));
        break;
    }
    case dtString:
        // The text abc is stored as the length 3 in bytes 0 and 1, the characters in bytes 2 to 4
        // and a zero in byte 5.
        std::memcpy(p.Data + 2, ValuePtr, n);
        p.Data[2 + n] = 0;
        Put(p.Data, static_cast<std::uint16_t>(n));
        break;
    case dtWideString:
        std::memcpy(p.Data + 2, ValuePtr, 2 * n);
        // Written through Put because this address need not be aligned for a 16-bit unit.
        Put(p.Data + 2 + 2 * n, char16_t(0));
        Put(p.Data, static_cast<std::uint16_t>(n));
        break;
    case dtDate:
        // The source differs by type: SetAttrValue passes a 32-bit day number for dates, 32-bit
        // milliseconds for times and a double in milliseconds for both together.
        TData::PutDateToBuf(p.Data, ValuePtr, true, dfDate);
        break;
    case dtTime:
        TData::PutDateToBuf(p.Data, ValuePtr, true, dfTime);
        break;
    case dtDateTime:
        TData::PutDateToBuf(p.Data, ValuePtr, true, dfMSecs);
        break;
    default:
        // Value objects are filled in place by their callers; the others are
        // plain bytes of the attribute's size.
        if (!IsObjectAttribute(t)) std::memcpy(p.Data, ValuePtr, static_cast<size_t>(attr.FSize));
        break;
    }
    *p.Indicator = 0;
}

// ---------------------------------------------------------------------------
// TPgRow: values
// ---------------------------------------------------------------------------

Variant TPgRow::AttrValueEx(const std::string& Name, bool AllowObject) {
    if (!FObjectType) throw Exception(RowTypeNotSet);
    if (GetAttrIsNull(Name)) return Null();
    const Place p = Resolve(Name);
    const TDataType t = p.Attr->FDataType;
    const std::uint8_t* d = p.Data;
    switch (t) {
    case dtString:
        // The length is stored, so the text is built from it rather than from the terminator and
        // may contain zero characters.
        return Variant(std::string(reinterpret_cast<const char*>(d + 2), Load<std::uint16_t>(d)));
    case dtExtString: {
        const auto* text = static_cast<const char*>(storage_detail::LoadSlot(d + 2));
        return Variant(text ? std::string(text, Load<std::uint16_t>(d)) : std::string());
    }
    case dtWideString:
        return Variant(std::u16string(reinterpret_cast<const char16_t*>(d + 2), Load<std::uint16_t>(d)));
    case dtExtWideString: {
        const auto* text = static_cast<const char16_t*>(storage_detail::LoadSlot(d + 2));
        return Variant(text ? std::u16string(text, Load<std::uint16_t>(d)) : std::u16string());
    }
    case dtInt16:
        return Variant(Load<std::int16_t>(d));
    case dtInt32:
        return Variant(Load<std::int32_t>(d));
    case dtInt64:
        return Variant(static_cast<long long>(Load<std::int64_t>(d)));
    case dtFloat:
        return Variant(Load<double>(d));
    // dtCurrency is kept as a double and dtBCD as the raw 64-bit integer of a Currency, so the two
    // need different ways back. SetAttrValue writes them in the same forms.
    case dtCurrency:
        return Variant(Currency::FromDouble(Load<double>(d)));
    case dtBCD:
        return Variant(Currency::FromRaw(Load<std::int64_t>(d)));
    case dtFMTBCD:
        return Variant(Load<TBcd>(d));
    case dtDate:
    case dtTime:
    case dtDateTime:
        return Variant::FromDate(Load<double>(d));
    case dtBoolean:
        // Booleans take a 16-bit word, and any value but 0 reads as true.
        return Variant(Load<std::uint16_t>(d) != 0);
    default:
        break;
    }
    if (!IsObjectAttribute(t)) CannotConvert();
    TSharedObject* object = ObjectIn(d);
    // The variant carries the object in the slot itself, so changes made through it show in the
    // row.
    if (AllowObject) return Variant::FromObject(object);
    // Without AllowObject each object gives its plain content: a blob its text, a nested row its
    // row text, a cursor its name and other value objects their text.
    if (auto* blob = dynamic_cast<TBlob*>(object))
        return blob->IsUnicode() ? Variant(blob->AsWideString()) : Variant(blob->AsAnsiString());
    if (auto* row = dynamic_cast<TPgRow*>(object)) return Variant(row->GetAsString());
    if (auto* cursor = dynamic_cast<TPgRefCursor*>(object)) return Variant(cursor->CursorName());
    if (auto* value = dynamic_cast<TPgSharedObject*>(object)) return Variant(value->GetAsString());
    CannotConvert();
}

// Converts a variant to the attribute's stored form. Objects are filled in place, while plain
// types go through SetAttributeValue, which writes the data and the indicator.
void TPgRow::SetAttrValue(const std::string& Name, const Variant& Value) {
    if (!FObjectType) throw Exception(RowTypeNotSet);
    const Place p = Resolve(Name);
    const TDataType t = p.Attr->FDataType;
    if (VarIsNull(Value) || VarIsEmpty(Value)) {
        // Also empties a blob or value object, so that no old content stays behind the null mark.
        SetAttrIsNull(Name, true);
        *p.Indicator = NullIndicator;
        return;
    }
    if (IsObjectAttribute(t)) {
        TSharedObject* object = ObjectIn(p.Data);
        if (auto* blob = dynamic_cast<TBlob*>(object)) {
            // The blob's own kind decides the conversion, not the kind of text in the variant.
            if (blob->IsUnicode())
                blob->SetAsWideString(Value.AsWideString());
            else
                blob->SetAsAnsiString(Value.AsString());
        } else if (auto* row = dynamic_cast<TPgRow*>(object)) {
            // A row carried by the variant is copied attribute by attribute and must have the same
            // row type, as Assign demands. Other variants are read as row text.
            if (auto* carried = dynamic_cast<TPgRow*>(CarriedObject(Value)); carried && carried != row)
                row->Assign(*carried);
            else
                row->SetAsString(Value.AsString());
        } else if (auto* value = dynamic_cast<TPgSharedObject*>(object);
                   value && (t != dtCursor && t != dtPgLargeObject)) {
            // A carried value object is copied directly, which spares the way through its text.
            if (auto* carried = dynamic_cast<TPgSharedObject*>(CarriedObject(Value)))
                value->Assign(*carried);
            else
                value->SetAsString(Value.AsString());
        } else {
            CannotConvert();
        }
        *p.Indicator = 0;
        return;
    }
    switch (t) {
    case dtString:
    case dtExtString: {
        const std::string text = Value.AsString();
        SetAttributeValue(Name, text.data(),
                          static_cast<std::uint16_t>(std::min<size_t>(text.size(), 65535)));
        return;
    }
    case dtWideString:
    case dtExtWideString: {
        const std::u16string text = Value.AsWideString();
        SetAttributeValue(Name, text.data(),
                          static_cast<std::uint16_t>(std::min<size_t>(text.size(), 65535)));
        return;
    }
    case dtInt16: {
        const auto v = static_cast<std::int16_t>(Value.AsInteger());
        SetAttributeValue(Name, &v, sizeof v);
        return;
    }
    case dtInt32: {
        // SetAttributeValue copies as many bytes as the attribute's size from v, not sizeof v. The
        // local variable in each of these cases must therefore be as wide as the attribute.
        const std::int32_t v = Value.AsInteger();
        SetAttributeValue(Name, &v, sizeof v);
        return;
    }
    case dtInt64: {
        const std::int64_t v = Value.AsInt64();
        SetAttributeValue(Name, &v, sizeof v);
        return;
    }
    case dtFloat: {
        const double v = Value.AsDouble();
        SetAttributeValue(Name, &v, sizeof v);
        return;
    }
    case dtCurrency: {
        const double v = Value.AsCurrency().ToDouble();
        SetAttributeValue(Name, &v, sizeof v);
        return;
    }
    case dtBCD: {
        const std::int64_t v = Value.AsCurrency().Raw();
        SetAttributeValue(Name, &v, sizeof v);
        return;
    }
    case dtFMTBCD: {
        TBcd v;
        // Other numeric kinds are brought to a TBcd first, because the whole structure is what the
        // buffer holds.
        TPgBufferConverter::VarToFmtBcd(Value, v);
        SetAttributeValue(Name, &v, sizeof v);
        return;
    }
    case dtBoolean: {
        // Held as a 16-bit word of 0 or 1, the width AttrValueEx reads back.
        const std::uint16_t v = Value.AsBoolean() ? 1 : 0;
        SetAttributeValue(Name, &v, sizeof v);
        return;
    }
    case dtDate: {
        // The date and time cases each prepare the form that PutDateToBuf takes for their type;
        // they are not the doubles that AttrValueEx later reads from the buffer.
        const std::int32_t v = DateTimeToTimeStamp(Value.AsDouble()).Date;
        SetAttributeValue(Name, &v, sizeof v);
        return;
    }
    case dtTime: {
        const std::int32_t v = DateTimeToTimeStamp(Value.AsDouble()).Time;
        SetAttributeValue(Name, &v, sizeof v);
        return;
    }
    case dtDateTime: {
        const double v = TimeStampToMSecs(DateTimeToTimeStamp(Value.AsDouble()));
        SetAttributeValue(Name, &v, sizeof v);
        return;
    }
    default:
        CannotConvert();
    }
}

std::string TPgRow::GetAsAnsiString(const std::string& Name) {
    // A null attribute reads as an empty string, so a caller that must tell the two apart has to
    // ask GetAttrIsNull.
    if (GetAttrIsNull(Name)) return std::string();
    return AttrValueEx(Name, false).AsString();
}

void TPgRow::SetAsAnsiString(const std::string& Name, const std::string& Value) {
    SetAttrValue(Name, Variant(Value));
}

std::u16string TPgRow::GetAsWideString(const std::string& Name) {
    if (GetAttrIsNull(Name)) return std::u16string();
    return AttrValueEx(Name, false).AsWideString();
}

void TPgRow::SetAsWideString(const std::string& Name, const std::u16string& Value) {
    // The text is handed over as UTF-16, and SetAttrValue converts it further only if the
    // attribute needs another form.
    SetAttrValue(Name, Variant(std::u16string_view(Value)));
}

std::string TPgRow::GetAttrAsString(const std::string& Name) {
    // Goes through UTF-16, so the result is UTF-8 for every attribute type; SetAttrAsString takes
    // the opposite way.
    return Utf16ToUtf8(GetAsWideString(Name));
}

void TPgRow::SetAttrAsString(const std::string& Name, const std::string& Value) {
    SetAsWideString(Name, Utf8ToUtf16(Value));
}

// Returns the object in the slot without adding a reference. A caller that keeps it beyond the
// life of the row needs a reference of its own. The requested type must equal the attribute's type
// exactly.
TSharedObject* TPgRow::GetAsObject(const std::string& Name, TDataType DataType) {
    const Place p = Resolve(Name);
    if (p.Attr->FDataType != DataType) CannotConvert();
    return ObjectIn(p.Data);
}

// Replaces the object in the slot, unlike SetAttrValue, which fills the one that is there. The row
// takes a reference of its own, and the caller keeps the one it had.
void TPgRow::SetAsObject(const std::string& Name, TDataType DataType, TSharedObject* Obj) {
    const Place p = Resolve(Name);
    if (p.Attr->FDataType != DataType) CannotConvert();
    TSharedObject* old = ObjectIn(p.Data);
    if (old != Obj) {
        // The new object is referenced before the old one is released, so it survives even if only
        // the old one was keeping it. Setting the object already in the slot changes no count.
        if (Obj) Obj->AddRef();
        TSharedObject::Free(old);
        storage_detail::StoreSlot(p.Data, Obj ? Obj->GetGCHandle() : nullptr);
    }
    *p.Indicator = 0;
}

namespace {
// The object of an attribute as the class its accessor names.
template <class T> T* TypedObject(TSharedObject* Object) {
    auto* typed = dynamic_cast<T*>(Object);
    // An empty slot passes through as null, and only an object of another class is refused.
    if (Object && !typed) throw EInvalidCast("Invalid class typecast");
    return typed;
}
} // namespace

// Makes the getter and setter of one value class. The getter checks the attribute's type and then
// the object's class; the setter passes the object on to SetAsObject.
#define PG_ROW_TYPED_ACCESSORS(Suffix, Class, Type)                                                          \
    Class* TPgRow::GetAs##Suffix(const std::string& Name) {                                                  \
        return TypedObject<Class>(GetAsObject(Name, Type));                                                  \
    }                                                                                                        \
    void TPgRow::SetAs##Suffix(const std::string& Name, Class* Value) {                                      \
        SetAsObject(Name, Type, Value);                                                                      \
    }

PG_ROW_TYPED_ACCESSORS(PgDate, TPgDate, dtPgDate)
PG_ROW_TYPED_ACCESSORS(PgTime, TPgTime, dtPgTime)
PG_ROW_TYPED_ACCESSORS(PgTimeStamp, TPgTimeStamp, dtPgTimeStamp)
PG_ROW_TYPED_ACCESSORS(PgInterval, TPgInterval, dtPgInterval)
PG_ROW_TYPED_ACCESSORS(PgLargeObject, TPgSQLLargeObject, dtPgLargeObject)
PG_ROW_TYPED_ACCESSORS(PgPoint, TPgPoint, dtPgPoint)
PG_ROW_TYPED_ACCESSORS(PgLSeg, TPgLSeg, dtPgLSeg)
PG_ROW_TYPED_ACCESSORS(PgBox, TPgBox, dtPgBox)
PG_ROW_TYPED_ACCESSORS(PgPath, TPgPath, dtPgPath)
PG_ROW_TYPED_ACCESSORS(PgPolygon, TPgPolygon, dtPgPolygon)
PG_ROW_TYPED_ACCESSORS(PgCircle, TPgCircle, dtPgCircle)
PG_ROW_TYPED_ACCESSORS(PgLine, TPgLine, dtPgLine)
PG_ROW_TYPED_ACCESSORS(PgCursor, TPgCursor, dtCursor)
PG_ROW_TYPED_ACCESSORS(PgGis, TPgGisGeometry, dtPgGis)

#undef PG_ROW_TYPED_ACCESSORS

TPgRow* TPgRow::GetAsPgRow(const std::string& Name) {
    // The object in the slot is the nested row itself, so changes made through it reach this row.
    return TypedObject<TPgRow>(GetAsObject(Name, dtObject));
}

// ---------------------------------------------------------------------------
// TPgRow: text form
// ---------------------------------------------------------------------------

std::string postgresql_detail::PgRowQuoteField(const std::string& Value) {
    // An empty text must be quoted, because nothing between two commas stands for null.
    bool quote = Value.empty();
    for (char c : Value)
        if (c == ' ' || c == '"' || c == '(' || c == ')' || c == ',' || c == '\\') quote = true;
    if (!quote) return Value;
    std::string out;
    out.reserve(Value.size() + 2);
    out += '"';
    for (char c : Value) {
        // A quote or backslash inside gets a backslash in front, which SetAsString takes off
        // again: a"b is written as "a\"b".
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Writes the row as (1,,"a b"), here with a null second attribute. A row without a type gives an
// empty string, and one without values gives only the commas in parentheses.
std::string TPgRow::GetAsString() const {
    if (!FObjectType) return std::string();
    // The attribute accessors are not const, since they may make the buffer on first use.
    auto* self = const_cast<TPgRow*>(this);
    const TPgRowType* type = RowType();
    std::string out;
    out.reserve(1024);
    out += '(';
    for (int i = 0; i < type->GetAttributeCount(); ++i) {
        const auto* attr = static_cast<const TPgAttribute*>(type->GetAttributes(i));
        if (i > 0) out += ',';
        // A null leaves its place empty, after the comma has been written, so later attributes
        // keep their position.
        if (self->GetAttrIsNull(attr->FName)) continue;
        const Variant value = self->GetAttrValue(attr->FName);
        out += postgresql_detail::PgRowQuoteField(TPgTextConverter::ValueToText(
            value, attr->FDataType, attr->FSubDataType, true, true, false, false, false, false, nullptr));
    }
    out += ')';
    return out;
}

// Stores the text of one field. Types whose server text needs its own reader are converted here,
// and the rest go to SetAttrValue as text.
void TPgRow::SetAttrFromText(const std::string& Name, const std::string& Text) {
    const Place p = Resolve(Name);
    // The server's own texts of the simple types that a plain variant
    // conversion would not read: Booleans as t or f, dates and times as the
    // server writes them.
    switch (p.Attr->FDataType) {
    case dtBoolean:
        // Any other Boolean text is left to the variant's own conversion.
        if (Text == "t" || Text == "f") {
            SetAttrValue(Name, Variant(Text == "t"));
            return;
        }
        break;
    case dtDate: {
        Scratch<TPgDate> date;
        date->SetAsString(Text);
        SetAttrValue(Name, Variant::FromDate(date->GetAsDateTime()));
        return;
    }
    case dtTime: {
        Scratch<TPgTime> time;
        // Set before the text is read, so that the reader knows whether to expect a time zone. The
        // timestamp case does the same.
        time->SetHasTimeZone(p.Attr->FSubDataType == dtPgTimeTZ);
        time->SetAsString(Text);
        SetAttrValue(Name, Variant::FromDate(time->GetAsDateTime()));
        return;
    }
    case dtDateTime: {
        Scratch<TPgTimeStamp> stamp;
        stamp->SetHasTimeZone(p.Attr->FSubDataType == dtPgTimeStampTZ);
        stamp->SetAsString(Text);
        SetAttrValue(Name, Variant::FromDate(stamp->GetAsDateTime()));
        return;
    }
    case dtBlob: {
        // bytea in its hex text form
        if (Text.size() >= 2 && Text[0] == '\\' && Text[1] == 'x') {
            // Two hex digits make one byte: \x4142 has six characters and gives room for two
            // bytes. The string is then cut to the number of bytes HexBlobToBin reports.
            std::string bytes((Text.size() - 2) / 2, '\0');
            bytes.resize(static_cast<size_t>(HexBlobToBin(Text.c_str() + 2,
                                                          reinterpret_cast<std::uint8_t*>(bytes.data()),
                                                          static_cast<int>(bytes.size()))));
            SetAttrValue(Name, Variant::FromAnsi(bytes));
            return;
        }
        break;
    }
    default:
        break;
    }
    // Reached by the types without a case above and by Boolean or blob text in another form. A
    // nested row's text also comes this way and is parsed by that row's own SetAsString.
    SetAttrValue(Name, Variant(Text));
}

// Reads the text form that GetAsString writes, and also quotes that are doubled instead of marked
// by a backslash. Fields belong to attributes by position.
void TPgRow::SetAsString(const std::string& Value) {
    // An empty text is accepted only while there is no type. With a type that has attributes it is
    // refused, as it lacks the opening parenthesis.
    if (Value.empty() && !FObjectType) return;
    if (!FObjectType) throw Exception(RowTypeNotSet);
    const TPgRowType* type = RowType();
    const int count = type->GetAttributeCount();
    if (count == 0) return;
    // Parsed completely before anything is stored, so a malformed text
    // changes nothing.
    struct Field {
        std::string Text;
        bool IsNull;
    };
    std::vector<Field> fields;
    size_t i = Value.find_first_not_of(' ');
    if (i == std::string::npos || Value[i] != '(') BadRowText();
    ++i;
    bool closed = false;
    while (!closed) {
        std::string text;
        // These flags tell null from empty: (a,,"") gives the text a, a null and an empty text.
        bool quoted = false, inQuotes = false, any = false;
        for (;;) {
            if (i >= Value.size()) BadRowText();
            const char c = Value[i++];
            if (c == '"') {
                if (i >= Value.size()) BadRowText();
                if (!inQuotes) {
                    // Quotes may open anywhere in a field, so ab"c,d" reads as abc,d.
                    inQuotes = quoted = true;
                } else if (Value[i] == '"') {
                    text += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
                any = true;
            } else if (c == '\\') {
                if (i >= Value.size()) BadRowText();
                // The character after a backslash is taken as it is, inside quotes or outside, so
                // an escaped comma or parenthesis does not end the field.
                text += Value[i++];
                any = true;
            } else if (!inQuotes && (c == ',' || c == ')')) {
                closed = c == ')';
                break;
            } else {
                // Blanks within a field belong to its text and are kept; only those around the
                // parentheses of the whole row are skipped.
                text += c;
                any = true;
            }
        }
        // More fields than attributes make the text invalid, while fewer are accepted.
        if (static_cast<int>(fields.size()) >= count) BadRowText();
        fields.push_back({text, !any && !quoted});
    }
    // Only blanks may follow the closing parenthesis.
    if (Value.find_first_not_of(' ', i) != std::string::npos) BadRowText();
    Buffer();
    for (int k = 0; k < count; ++k) {
        const std::string& name = type->GetAttributes(k)->FName;
        // Attributes beyond the last field become null instead of keeping an old value, so the
        // text always sets the whole row.
        if (k >= static_cast<int>(fields.size()) || fields[static_cast<size_t>(k)].IsNull)
            SetAttrValue(name, Null());
        else
            SetAttrFromText(name, fields[static_cast<size_t>(k)].Text);
    }
}
