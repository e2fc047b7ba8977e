// How the record set keeps the provider's values in record buffers: which
// types hold a value object, how objects are made, copied and released with
// a record, nullness, rounding of stored times, comparison of search keys
// and the portable stand-in types.
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgLargeObject.h"

#include "data/access/AccessAssert.h"
#include "data/postgresql/detail/PgProviderTexts.h"
#include "framework/Text.h"

#include <cmath>
#include <cstring>

namespace txt = postgresql_detail::pgprov;

namespace {

// The range test rests on the order of the enumerators: whatever sits between dtPgDate and
// dtPgTimeTZ is taken in, so a type added there joins without a change here. GetNull and
// CopyComplexField use the answer to pick their generic path through TPgSharedObject.
bool IsValueObjectType(TDataType t) {
    return t == dtPgNumeric || t == dtPgNumericFloating || (t >= dtPgDate && t <= dtPgTimeTZ);
}

// Types whose slot holds an object of the provider (made here or by a hook).
bool IsProviderObjectType(TDataType t) {
    // Wider than the value object test: rows, cursors and large objects count too, since their
    // slots also hold a handle. CreateComplexField sends a type it rejects to the base class,
    // apart from blobs and memos, which it makes itself.
    return t == dtObject || t == dtCursor || t == dtPgNumeric ||
           (t >= dtPgLargeObject && t <= dtPgTimeStampTZ) || IsPgGeometricType(t) || t == dtPgGis;
}

// Numerics order by value (10 after 9, 1.50 equal to 1.5), as the server
// orders them: NaN equal to itself and after every other value.
int CompareNumerics(const TPgNumeric& Key, const TPgNumeric& Stored) {
    // With a NaN on either side the result comes from the flags alone: NaN against NaN gives 0,
    // NaN against 5 gives 1, and 5 against NaN gives -1. Only two ordinary numbers reach
    // TPgNumeric::Compare.
    if (Key.IsNaN() || Stored.IsNaN()) return Key.IsNaN() == Stored.IsNaN() ? 0 : (Key.IsNaN() ? 1 : -1);
    return TPgNumeric::Compare(Key, Stored);
}

// Being noreturn lets the comparison code use a pointer right after its null check, and lets a
// lambda that returns a string end in this call without a return statement.
[[noreturn]] void CompareAssertion() {
    ::AccessAssertFailed(txt::AssertionFailure, txt::UnitPgClasses);
}

} // namespace

// ---- classification ------------------------------------------------------------------------

bool TPgDataTypeClass::IsBlobDataType(TDataType t) const {
    // Adds the large object to what the base class counts as a blob; the answers for other types
    // stay as the base gives them.
    return t == dtPgLargeObject || TDataTypeClass::IsBlobDataType(t);
}

bool TPgDataTypeClass::IsComplexDataType(TDataType t) const {
    // Widens the base answer by the types whose slot holds a provider object. A type added to
    // IsProviderObjectType becomes complex here as well, so the two views cannot drift apart.
    return TDataTypeClass::IsComplexDataType(t) || IsProviderObjectType(t);
}

const TPgDataTypeClass& TPgDataTypeClass::Instance() {
    // Built on the first call and shared by all callers from then on. The language makes this
    // initialisation safe when several threads arrive at once, and the const reference keeps
    // callers from changing it.
    static const TPgDataTypeClass instance;
    return instance;
}

bool TPgSQLRecordSet::IsSupportedDataType(TDataType DataType) const {
    // Two ranges over the enumerator order plus dtPgGis, which is tested by itself. Moving or
    // inserting a type in the enumeration changes what is supported.
    return (DataType >= dtString && DataType <= dtWideMemo) ||
           (DataType >= dtPgDate && DataType <= dtPgLine) || DataType == dtPgGis;
}

bool TPgSQLRecordSet::IsSpecificType(const TFieldDesc& Field, TDataType& DataType, std::string& DataTypeName,
                                     int& Len, int& Scale) const {
    // The outputs are written only on the paths that return true here; other types leave both the
    // outputs and the result to the base class. Dates and times are described as text of at most
    // 255 characters, while geometric and geometry values become a memo with -1 for length and
    // scale.
    const TDataType t = Field.DataType();
    if (t >= dtPgDate && t <= dtPgTimeStampTZ) {
        DataType = dtString;
        DataTypeName = "VARCHAR";
        Len = 255;
        Scale = -1;
        return true;
    }
    if (IsPgGeometricType(t) || t == dtPgGis) {
        DataType = dtMemo;
        DataTypeName = "MEMO";
        Len = -1;
        Scale = -1;
        return true;
    }
    return TCRRecordSet::IsSpecificType(Field, DataType, DataTypeName, Len, Scale);
}

TCompareOptions TPgSQLRecordSet::GetSortOptions(const TSortColumn& SortColumn) const {
    TCompareOptions options = TCRRecordSet::GetSortOptions(SortColumn);
    // The option is added to what the base chose for the column, so the column's other sort
    // settings stay in force.
    options.Include(coInvertNullOrder);
    return options;
}

// ---- objects in record buffers -----------------------------------------------------------------

TSharedObject* TPgSQLRecordSet::FieldObject(const void* RecBuf, const TFieldDesc& Field) {
    // The slot holds a handle and not a plain object pointer, so it has to go through FromHandle.
    // Callers in this code borrow the result: they cast it with dynamic_cast, treat a null as no
    // value, and do not free it.
    return TSharedObject::FromHandle(
        storage_detail::LoadSlot(static_cast<const std::uint8_t*>(RecBuf) + Field.DataOffset()));
}

TSharedObject* TPgSQLRecordSet::InternalCreateComplexField(
    TDataType DataType, TDataType SubDataType, const TCreateFieldObjectFunc& CreateFieldObjectFunc,
    TPgSQLConnection* Connection, bool CacheBlobs, TObjectType* ObjectType) {
    // The hook is asked before the type is looked at, so from here on its object must either be
    // returned or freed on each path. The large object case and the default case can return it;
    // the remaining cases replace it.
    TSharedObject* hooked = CreateFieldObjectFunc ? CreateFieldObjectFunc(DataType) : nullptr;
    // Each object below belongs to the record slot it is stored in; the slot
    // drops it with FreeComplexField.
    TSharedObject* made = nullptr;
    switch (DataType) {
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
        // The flag is true for dtWideMemo alone, so blobs and narrow memos share the other form.
        auto* blob = new TCompressedBlob(DataType == dtWideMemo);
        blob->EnableRollback();
        made = blob;
        break;
    }
    case dtPgLargeObject: {
        // The hook may supply the large object; it is cached as asked.
        auto* object = dynamic_cast<TPgSQLLargeObject*>(hooked);
        if (!object) {
            if (hooked) hooked->Free();
            object = new TPgSQLLargeObject(Connection);
        }
        object->SetCached(CacheBlobs);
        // Returns at once instead of leaving the switch, because this object may be the hooked one
        // itself and the Free after the switch would release what the slot is about to hold.
        return object;
    }
    case dtCursor: {
        auto* cursor = new TPgRefCursor();
        cursor->Assign(Connection, std::string());
        made = cursor;
        break;
    }
    case dtObject:
        // An ObjectType that is null or not a TPgRowType reaches the row as a null type.
        made = new TPgRow(dynamic_cast<TPgRowType*>(ObjectType));
        break;
    case dtPgNumeric:
    case dtPgNumericFloating:
        made = new TPgNumeric();
        break;
    case dtPgDate:
        made = new TPgDate();
        break;
    case dtPgTime: {
        auto* time = new TPgTime();
        // The zone flag follows the sub type, as the case label covers times both with and without
        // a zone. Timestamps below are handled the same way.
        time->SetHasTimeZone(SubDataType == dtPgTimeTZ);
        made = time;
        break;
    }
    case dtPgTimeStamp:
    case dtPgTimeStampTZ: {
        auto* stamp = new TPgTimeStamp();
        stamp->SetHasTimeZone(SubDataType == dtPgTimeStampTZ);
        made = stamp;
        break;
    }
    case dtPgInterval:
        made = new TPgInterval();
        break;
    case dtPgPoint:
    case dtPgLSeg:
    case dtPgBox:
    case dtPgPath:
    case dtPgPolygon:
    case dtPgCircle:
    case dtPgLine:
        // The seven figures differ in class, so the choice is left to NewPgGeometric, which
        // SetNull also uses to get an empty value of the same kind.
        made = NewPgGeometric(DataType);
        break;
    case dtPgGis:
        made = new TPgGisGeometry();
        break;
    default:
        // Types without a value object of this build keep what the hook gave.
        return hooked;
    }
    if (hooked) hooked->Free(); // a type with a class of its own does not take it
    return made;
}

void TPgSQLRecordSet::CreateComplexField(void* RecBuf, const TFieldDesc& Field) {
    const TDataType t = Field.DataType();
    auto* slot = static_cast<std::uint8_t*>(RecBuf) + Field.DataOffset();
    // These types start with an empty slot. Storing null matters because the buffer may hold
    // leftover bytes that would otherwise be read as a handle.
    if (t == dtExtString || t == dtExtWideString || t == dtExtVarBytes) {
        storage_detail::StoreSlot(slot, nullptr);
        return;
    }
    // Blobs and memos are named here because IsProviderObjectType does not cover them, yet
    // InternalCreateComplexField makes them with rollback enabled. The rest goes to the base
    // class.
    if (!IsProviderObjectType(t) && t != dtBlob && t != dtMemo && t != dtWideMemo) {
        TCRRecordSet::CreateComplexField(RecBuf, Field);
        return;
    }
    TSharedObject* object = InternalCreateComplexField(t, Field.SubDataType(), OnCreateFieldObject,
                                                       UsedConnection(), FCacheBlobs, Field.ObjectType());
    // The slot receives the handle and with it the duty to release the object. Creation may yield
    // nothing when the type has no class here and the hook gave none; the slot is then null, which
    // the readers must allow for.
    storage_detail::StoreSlot(slot, object ? object->GetGCHandle() : nullptr);
}

void TPgSQLRecordSet::FreeComplexField(void* RecBuf, const TFieldDesc& Field) {
    TCRRecordSet::FreeComplexField(RecBuf, Field);
}

void TPgSQLRecordSet::AddRefComplexFields(void* RecBuf, bool CreateBlob) {
    TCRRecordSet::AddRefComplexFields(RecBuf, CreateBlob);
}

// Copies contents between objects that already exist; the handles in both slots stay as they are,
// so two records do not end up sharing one object. The destination therefore needs
// CreateComplexField first. For the types handled here, a missing object on either side means
// nothing is copied.
void TPgSQLRecordSet::CopyComplexField(void* SourceRecBuf, void* DestRecBuf, const TFieldDesc& Field) {
    if (Field.DataType() == dtPgGis) {
        auto* source = dynamic_cast<TPgGisGeometry*>(FieldObject(SourceRecBuf, Field));
        auto* dest = dynamic_cast<TPgGisGeometry*>(FieldObject(DestRecBuf, Field));
        if (!source || !dest) return;
        // The destination takes the source's kind too: a record's geometry
        // may have been edited into another kind than the one copied back.
        dest->Clear();
        dest->Assign(*source);
        return;
    }
    if (Field.DataType() == dtObject) {
        auto* source = dynamic_cast<TPgRow*>(FieldObject(SourceRecBuf, Field));
        auto* dest = dynamic_cast<TPgRow*>(FieldObject(DestRecBuf, Field));
        if (source && dest) dest->Assign(*source);
        return;
    }
    // One path serves all these types because Assign is called through the common base
    // TPgSharedObject. Both slots belong to the same field and so are expected to hold the same
    // class.
    if (IsValueObjectType(Field.DataType()) || IsPgGeometricType(Field.DataType())) {
        auto* source = dynamic_cast<TPgSharedObject*>(FieldObject(SourceRecBuf, Field));
        auto* dest = dynamic_cast<TPgSharedObject*>(FieldObject(DestRecBuf, Field));
        if (source && dest) dest->Assign(*source);
        return;
    }
    TCRRecordSet::CopyComplexField(SourceRecBuf, DestRecBuf, Field);
}

// ---- values ---------------------------------------------------------------------------------------

bool TPgSQLRecordSet::GetNull(const TFieldDesc& Field, void* RecBuf) {
    // For these types the object itself decides nullness. Fields with a parent are left to the
    // base class, since the slot lookup below uses the field's own offset in this record buffer.
    if (!Field.HasParent() && (IsValueObjectType(Field.DataType()) || Field.DataType() == dtObject ||
                               Field.DataType() == dtPgGis || IsPgGeometricType(Field.DataType()))) {
        // Runs before the slot is read, so that the nullness reported is that of the object after
        // the fetch check and not before it.
        CheckFetched(RecBuf, &Field);
        if (Field.DataType() == dtObject) {
            auto* row = dynamic_cast<TPgRow*>(FieldObject(RecBuf, Field));
            // A slot without a row counts as null, so callers need no separate test for a missing
            // object. The same holds for the other objects below.
            return !row || row->IsNull();
        }
        auto* object = dynamic_cast<TPgSharedObject*>(FieldObject(RecBuf, Field));
        return !object || object->IsNull();
    }
    return TCRRecordSet::GetNull(Field, RecBuf);
}

void TPgSQLRecordSet::SetNull(const TFieldDesc& Field, void* RecBuf, bool Value) {
    // Only setting to null needs extra work on the object. With Value false both blocks are
    // skipped and the base call at the end does everything.
    if (Value && !Field.HasParent() && Field.DataType() == dtPgGis)
        if (auto* geometry = dynamic_cast<TPgGisGeometry*>(FieldObject(RecBuf, Field))) geometry->Clear();
    // A point list is null only when it holds no value point: it takes the
    // state of a new value.
    if (Value && !Field.HasParent() && IsPgGeometricType(Field.DataType()))
        if (auto* stored = dynamic_cast<TPgGeometric*>(FieldObject(RecBuf, Field))) {
            postgresql_detail::PgValueObject<TPgGeometric> empty;
            empty.Object = NewPgGeometric(Field.DataType());
            // Marks the temporary as owned by its holder, which releases it at the end of the
            // block. Assign copies from it, so the stored object keeps its place in the slot.
            empty.NeedFree = true;
            stored->Assign(*empty.Object);
        }
    // Runs in all cases, after the object has been emptied, so the base class's own handling of
    // null is kept as well.
    TCRRecordSet::SetNull(Field, RecBuf, Value);
}

void TPgSQLRecordSet::GetDataAsVariant(const void* DataBuf, int DataLen, TDataType DataType,
                                       TDataType SubDataType, bool HasParent, bool IsFixed, Variant& Value,
                                       bool UseRollback) {
    // Geometry and geometric values read as their text; Null without a value.
    const auto textOf = [&](auto* Object) {
        // The missing object is tested before IsNull is called on it. The lambda is generic
        // because the two callers pass different classes that share only these member names.
        Value = !Object || Object->IsNull() ? Null() : Variant(Object->AsString());
    };
    if (DataType == dtPgGis) {
        // DataBuf already points at the slot, not at the start of the record, so no field offset
        // is added as FieldObject does.
        textOf(dynamic_cast<TPgGisGeometry*>(TSharedObject::FromHandle(storage_detail::LoadSlot(DataBuf))));
        return;
    }
    if (IsPgGeometricType(DataType)) {
        textOf(dynamic_cast<TPgGeometric*>(TSharedObject::FromHandle(storage_detail::LoadSlot(DataBuf))));
        return;
    }
    TCRRecordSet::GetDataAsVariant(DataBuf, DataLen, DataType, SubDataType, HasParent, IsFixed, Value,
                                   UseRollback);
}

void TPgSQLRecordSet::PutDataAsVariant(void* DataBuf, std::uint16_t* DataLenPtr, TDataType DataType, int Len,
                                       int Scale, bool HasParent, const Variant& Value,
                                       bool IsDatabaseValue) {
    if (DataType == dtPgGis) {
        auto* stored =
            dynamic_cast<TPgGisGeometry*>(TSharedObject::FromHandle(storage_detail::LoadSlot(DataBuf)));
        // A put changes the object in the slot and does not create one, so the record must have
        // been prepared by CreateComplexField. Without an object the value is refused with an
        // exception instead of being dropped silently.
        if (!stored) throw EConvertError("Cannot convert type " + std::to_string(DataType));
        // Read completely before the stored geometry changes: a text that
        // does not read leaves the record's value as it was.
        postgresql_detail::PgValueObject<TPgGisGeometry> geometry;
        TPgBufferConverter::VarToPgGis(Value, geometry.Object, geometry.NeedFree);
        // The variant may carry the very object this slot holds. Clearing it would then destroy
        // the value before it could be copied, so in that case nothing is done.
        if (geometry.Object != stored) {
            stored->Clear();
            stored->Assign(*geometry.Object);
        }
        return;
    }
    if (IsPgGeometricType(DataType)) {
        auto* stored =
            dynamic_cast<TPgGeometric*>(TSharedObject::FromHandle(storage_detail::LoadSlot(DataBuf)));
        if (!stored) throw EConvertError("Cannot convert type " + std::to_string(DataType));
        // Read into a value of its own first, as above.
        postgresql_detail::PgValueObject<TPgGeometric> geometric;
        // The target type is passed along because the text alone does not settle which figure is
        // wanted; the result has to match the class already in the slot.
        TPgBufferConverter::VarToPgGeometric(Value, DataType, geometric.Object, geometric.NeedFree);
        if (geometric.Object != stored) stored->Assign(*geometric.Object);
        return;
    }
    TCRRecordSet::PutDataAsVariant(DataBuf, DataLenPtr, DataType, Len, Scale, HasParent, Value,
                                   IsDatabaseValue);
}

void TPgSQLRecordSet::GetFieldData(const TFieldDesc& Field, void* DataBuf, int& DataLen, void* Dest,
                                   bool NeedConvert) {
    const TDataType t = Field.DataType();
    // A geometry a mapping rule presents as another type goes through the
    // rule's converter, which reads the value object of the slot.
    const TCRFieldDesc* mapped = NeedConvert ? Field.AsCRFieldDesc() : nullptr;
    // The mapped pointer is null when no conversion is asked for, so such a call skips this branch
    // and receives the raw handle below.
    if (mapped && mapped->OnDemandConverter() && t == dtPgGis) {
        TCRRecordSet::GetFieldData(Field, DataBuf, DataLen, Dest, NeedConvert);
        return;
    }
    if (t == dtObject || t == dtPgLargeObject || t == dtPgInterval || IsPgGeometricType(t) || t == dtPgGis) {
        // Hands out the handle, not the value: Dest must have room for one pointer, and DataLen
        // reports that size, 8 on a 64-bit build. The object still belongs to the record slot, so
        // the caller holds a borrowed handle.
        std::memcpy(Dest, DataBuf, sizeof(void*));
        DataLen = static_cast<int>(sizeof(void*));
        return;
    }
    TCRRecordSet::GetFieldData(Field, DataBuf, DataLen, Dest, NeedConvert);
}

void TPgSQLRecordSet::PutFieldData(const TFieldDesc& Field, void* DataBuf, std::uint16_t* DataLenPtr,
                                   const void* ValuePtr, int ValueLen, bool NeedConvert,
                                   bool IsDatabaseValue) {
    // A null ValuePtr gives the converter nothing to read, so it takes the ordinary base path even
    // for a mapped geometry.
    const TCRFieldDesc* mapped = NeedConvert && ValuePtr ? Field.AsCRFieldDesc() : nullptr;
    if (mapped && mapped->OnDemandConverter() && Field.DataType() == dtPgGis && !Field.HasParent()) {
        PutMappedGeometry(*mapped, DataBuf, ValuePtr, ValueLen);
        return;
    }
    // The base stores the value first; the rest of the method only corrects the stored double in
    // place. Each early return below therefore leaves a complete, unrounded value.
    TCRRecordSet::PutFieldData(Field, DataBuf, DataLenPtr, ValuePtr, ValueLen, NeedConvert, IsDatabaseValue);
    const TDataType t = Field.DataType();
    const TDataType sub = Field.SubDataType();
    // Narrowing to 16 signed bits brings back a negative scale that was kept unsigned: 65532 reads
    // as -4. Negative scales are the ones that carry a reduced precision here.
    const int scale = static_cast<std::int16_t>(Field.Scale());
    if (!ValuePtr || (t != dtTime && t != dtDateTime) || scale >= 0) return;
    if (sub != dtPgTime && sub != dtPgTimeStamp && sub != dtPgTimeStampTZ && sub != dtPgTimeTZ) return;
    // Fewer than six digits of a second: the stored value is rounded to the
    // column's precision (half to even), as the server would store it.
    const int digits = scale + 6;
    // The double counts days, so 86400 turns it into seconds and each further factor of ten adds
    // one decimal digit. Scale -4 gives 2 digits and d = 8640000, the number of hundredths of a
    // second in a day. Scale -6 gives 0 digits and rounds to whole seconds.
    std::int64_t d = 86400;
    for (int i = 0; i < digits; ++i)
        d *= 10;
    double v;
    std::memcpy(&v, DataBuf, sizeof v);
    // With 2 digits a time of 1.239 seconds becomes about 123.9 units, rounds to 124 and is stored
    // as 1.24 seconds. The half-to-even rule comes from nearbyint under the default rounding mode,
    // so changing that mode would change the stored values.
    v = std::nearbyint(v * static_cast<double>(d)) / static_cast<double>(d);
    std::memcpy(DataBuf, &v, sizeof v);
}

void TPgSQLRecordSet::PutMappedGeometry(const TCRFieldDesc& Field, void* DataBuf, const void* ValuePtr,
                                        int ValueLen) {
    // The rule's put converter writes into the geometry the record slot
    // holds, not into a value of its own that the slot would copy.
    TConvertInfo ci;
    // The converter gets the record set's own string heap, so any string it allocates lives with
    // the record set's other strings.
    ci.StringHeap = &StringHeap();
    ci.Source = const_cast<void*>(ValuePtr);
    ci.SourceOffset = 0;
    ci.SourceLen = ValueLen;
    ci.SourceScale = Field.MapScale();
    // The destination is the slot itself with offset 0; the converter finds the geometry through
    // the handle stored there, so the slot must be filled before this call.
    ci.Dest = DataBuf;
    ci.DestOffset = 0;
    ci.DestLen = Field.Length();
    ci.DestScale = Field.Scale();
    // A field without a map rule counts as strict and has no format. The flag is passed to the
    // converter, but the status check below applies whatever it says.
    ci.IgnoreConvertErrors = Field.MapRule() && Field.MapRule()->IgnoreErrors();
    ci.Format = Field.MapRule() ? Field.MapRule()->Format() : std::string();
    const TConvertStatus status = Field.OnDemandConverter()->PutDataConverter()(ci);
    // A value that is no geometry is refused even where conversion errors
    // are ignored: there is no substitute geometry to store.
    if (status == csSuccess) return;
    Variant value;
    // The rejected value is read as the mapped type, the one the caller supplied, and not as a
    // geometry. The qualified call goes straight to the base reader, past the override in this
    // class.
    TCRRecordSet::GetDataAsVariant(ValuePtr, ValueLen, Field.GetMapDataType(), Field.SubDataType(), false,
                                   Field.Fixed(), value, false);
    std::string shown;
    // Binary input arrives as an array and is copied byte for byte into the message text; other
    // values take their usual string form.
    if (VarIsArray(value)) {
        const std::vector<std::uint8_t> bytes = value.AsBytes();
        shown.assign(bytes.begin(), bytes.end());
    } else {
        shown = VarToStr(value);
    }
    throw EDataMappingError("Field: " + Field.Name() + "\r\n" + ConvertStatusMessage(status, shown));
}

// The result is the key compared with the stored value: negative when the key sorts first, 0 when
// equal, positive when it sorts after. The field type picks the case, and within it the key is
// either an object handle of a matching type or something converted to one. Types not listed go to
// the base class.
int TPgSQLRecordSet::InternalCompareFieldValue(const void* ValuePtr, int ValueLen, TDataType ValueType,
                                               const void* DataBuf, int DataLen, TDataType FieldType,
                                               bool HasParent, bool IsFixed, TCompareOptions Options) {
    auto keyText = [&]() -> std::string {
        // Text keys are read up to their terminating zero and not by ValueLen, so callers must
        // pass terminated strings, in char16_t units for the wide form. A key type with no text
        // form ends in the assertion.
        if (ValueType == dtString || ValueType == dtGuid)
            return std::string(static_cast<const char*>(ValuePtr));
        if (ValueType == dtWideString) {
            const auto* w = static_cast<const char16_t*>(ValuePtr);
            return Variant(std::u16string_view(w)).AsString();
        }
        CompareAssertion();
    };
    auto slotObject = [&](const void* Ptr) {
        return TSharedObject::FromHandle(storage_detail::LoadSlot(Ptr));
    };

    switch (FieldType) {
    case dtGuid: {
        std::string key = keyText();
        TPgSQLConnection* c = Command()->UsedConnection();
        // Stored values carry braces when the connection asks for them, so a bare key such as ab12
        // becomes {ab12} before comparing. An empty key is left alone, and the test for it also
        // guards the access to key[0].
        if (c && c->UuidWithBraces() && !key.empty() && key[0] != '{') key = "{" + key + "}";
        const std::string stored(static_cast<const char*>(DataBuf));
        // Both sides are upper-cased, so ab12 and AB12 count as the same identifier.
        return AnsiCompareStr(AnsiUpperCase(key), AnsiUpperCase(stored));
    }
    case dtPgNumeric:
    case dtPgNumericFloating: {
        auto* stored = dynamic_cast<TPgNumeric*>(slotObject(DataBuf));
        // A missing stored object is an assertion and not a null result: nulls must have been
        // sorted out before this method is called.
        if (!stored) CompareAssertion();
        if (ValueType == dtPgNumeric || ValueType == dtPgNumericFloating) {
            auto* key = dynamic_cast<TPgNumeric*>(slotObject(ValuePtr));
            if (!key) CompareAssertion();
            return CompareNumerics(*key, *stored);
        }
        postgresql_detail::PgValueObject<TPgNumeric> key;
        // A text key is turned into a number first, so 1.50 finds a stored 1.5 and 10 sorts after
        // 9; as plain text both would come out wrong.
        TPgBufferConverter::VarToPgNumeric(Variant(keyText()), key.Object, key.NeedFree);
        return CompareNumerics(*key.Object, *stored);
    }
    case dtPgDate:
    case dtPgTime:
    case dtPgTimeStamp:
    case dtPgTimeStampTZ: {
        auto* stored = dynamic_cast<TCustomPgTimeStamp*>(slotObject(DataBuf));
        if (!stored) CompareAssertion();
        if (ValueType == dtPgDate || ValueType == dtPgTime || ValueType == dtPgTimeStamp ||
            ValueType == dtPgTimeStampTZ) {
            // Key and stored value are cast to their common base, so the two need not be of the
            // same date or time type; a date key can be set against a stored timestamp.
            auto* key = dynamic_cast<TCustomPgTimeStamp*>(slotObject(ValuePtr));
            if (!key) CompareAssertion();
            return key->Compare(*stored);
        }
        Variant value;
        if (ValueType == dtDate || ValueType == dtTime || ValueType == dtDateTime) {
            // The key is a raw double behind an untyped pointer; copying the bytes avoids relying
            // on its alignment.
            double d;
            std::memcpy(&d, ValuePtr, sizeof d);
            value = Variant::FromDate(d);
        } else {
            value = Variant(keyText());
        }
        // The stored type decides which converter runs, so the key gets the class that belongs to
        // the column. A time key also takes over the stored value's zone flag. The holder releases
        // the key on return, or when a later step throws.
        postgresql_detail::PgValueObject<TCustomPgTimeStamp> key;
        if (FieldType == dtPgDate)
            TPgBufferConverter::VarToPgDate(value, key.Object, key.NeedFree);
        else if (FieldType == dtPgTime)
            TPgBufferConverter::VarToPgTime(value, stored->HasTimeZone(), key.NeedFree, key.Object);
        else
            TPgBufferConverter::VarToPgTimeStamp(value, key.Object, key.NeedFree);
        return key->Compare(*stored);
    }
    case dtPgGis: {
        auto* stored = dynamic_cast<TPgGisGeometry*>(slotObject(DataBuf));
        if (!stored) CompareAssertion();
        if (ValueType == dtPgGis) {
            auto* key = dynamic_cast<TPgGisGeometry*>(slotObject(ValuePtr));
            if (!key) CompareAssertion();
            // Geometries are ordered by their text form, which gives a stable order for searching
            // but says nothing about size or position. Two geometries are equal here only when
            // their texts compare equal.
            return AnsiCompareStr(key->AsString(), stored->AsString());
        }
        postgresql_detail::PgValueObject<TPgGisGeometry> key;
        // The key text is read into a geometry and written out again before comparing, so both
        // sides have the same notation even if the caller wrote the key differently.
        TPgBufferConverter::VarToPgGis(Variant(keyText()), key.Object, key.NeedFree);
        return AnsiCompareStr(key->AsString(), stored->AsString());
    }
    case dtPgPoint:
    case dtPgLSeg:
    case dtPgBox:
    case dtPgPath:
    case dtPgPolygon:
    case dtPgCircle:
    case dtPgLine: {
        auto* stored = dynamic_cast<TPgGeometric*>(slotObject(DataBuf));
        if (!stored) CompareAssertion();
        // The key may be a figure of another kind than the stored one; the texts are compared all
        // the same.
        if (IsPgGeometricType(ValueType)) {
            auto* key = dynamic_cast<TPgGeometric*>(slotObject(ValuePtr));
            if (!key) CompareAssertion();
            return AnsiCompareStr(key->AsString(), stored->AsString());
        }
        postgresql_detail::PgValueObject<TPgGeometric> key;
        // The kind of figure comes from the field, as a text key does not carry its own type.
        TPgBufferConverter::VarToPgGeometric(Variant(keyText()), FieldType, key.Object, key.NeedFree);
        return AnsiCompareStr(key->AsString(), stored->AsString());
    }
    case dtPgInterval: {
        auto* stored = dynamic_cast<TPgInterval*>(slotObject(DataBuf));
        if (!stored) CompareAssertion();
        if (ValueType == dtPgInterval) {
            auto* key = dynamic_cast<TPgInterval*>(slotObject(ValuePtr));
            if (!key) CompareAssertion();
            return key->Compare(*stored);
        }
        postgresql_detail::PgValueObject<TPgInterval> key;
        TPgBufferConverter::VarToPgInterval(Variant(keyText()), key.Object, key.NeedFree);
        // Intervals are compared as values by their own Compare, unlike the geometric types above,
        // which go by text.
        return key->Compare(*stored);
    }
    default:
        return TCRRecordSet::InternalCompareFieldValue(ValuePtr, ValueLen, ValueType, DataBuf, DataLen,
                                                       FieldType, HasParent, IsFixed, Options);
    }
}
