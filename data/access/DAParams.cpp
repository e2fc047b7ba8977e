// Parameters: single values, shared value objects, arrays and copying.
#include "data/access/DAParams.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRAccess.h"
#include "data/access/DAConsts.h"
#include "data/access/detail/ComponentLinks.h"
#include "data/access/detail/DAMessages.h"
#include "data/storage/MemBlob.h"
#include "framework/DB.h"
#include "framework/DateTime.h"
#include "framework/Streams.h"
#include "framework/Strings.h"
#include "framework/Text.h"

// Keeps statement parameters in one of three forms: a plain value in FData, a reference-counted
// object in FParamObject for blobs and cursors, or, when FValueCount is above one, variants in
// FDataArr. TDAParam moves between the forms through SetDataTypeValue and SetValueCountValue,
// which release what the old form held. TDAParamValue addresses one element: it forwards to the
// parameter while that is single and works on the array entry otherwise. TDAParams creates the
// parameters and finds the connection that decides which types may form arrays.
bool BoundParams = true;
// When true, SetAsString stores text as an ANSI string (ftString, or ftFixedChar if the parameter
// has that type) instead of a wide string.
bool ParamStringAsAnsiString = false;

namespace {

// True for an array of bytes alone. Such a value counts as one binary value, not as a list of
// parameter elements.
bool IsTextOrByteArrayElement(const Variant& V) {
    return V.VType() == (varArray | varByte);
}

// Text for an ANSI string parameter: code page 1252 bytes when every
// character has one, else the text itself, so that no character is lost.
Variant AnsiValue(const std::string& Utf8) {
    const std::string ansi = Utf8ToCp1252(Utf8);
    // The round trip is the test: "é" has a byte in code page 1252 and comes back equal, while a
    // Cyrillic letter does not, so that text stays in UTF-8.
    if (Cp1252ToUtf8(ansi) == Utf8) return Variant::FromAnsi(ansi);
    return Variant(Utf8);
}

// TDAParam and TDAParamValue both format through here, so a date reads the same as a single value
// and as an array element.
std::string DateText(TFieldType Type, TDateTime Value) {
    switch (Type) {
    case ftDate:
        return DateToStr(Value);
    case ftTime:
        return TimeToStr(Value);
    default:
        return DateTimeToStr(Value);
    }
}

bool IsDateType(TFieldType Type) {
    return Type == ftDate || Type == ftTime || Type == ftDateTime;
}

std::string ReadAll(TStream& Stream) {
    // Rewinds first, so the whole stream is read wherever its position stood.
    Stream.SetPosition(0);
    return Stream.ReadRemaining();
}

} // namespace

// ===========================================================================
// TDAParam
// ===========================================================================

TDAParam::TDAParam(TCollection* Collection) : TParam(Collection) {
    SetBound(BoundParams);
    // Entry 0 exists even for a single parameter, whose value lives in FData or FParamObject
    // instead.
    FDataArr.resize(1);
}

TDAParam::~TDAParam() {
    // One of these two calls finds nothing to do: FreeObject without an object, FreeValues while
    // the parameter is single.
    FreeObject();
    FreeValues(0);
}

TDAParams* TDAParam::DAParams() const {
    return dynamic_cast<TDAParams*>(Collection());
}

// Names the types whose value lives in an object created on demand. ftCursor is not among them, so
// a cursor is present only after SetAsCursor stored one.
bool TDAParam::IsSharedObjectDataType(TFieldType DataType) const {
    return IsBlobDataType(DataType);
}

bool TDAParam::IsBlobDataType(TFieldType DataType) const {
    // Relies on the order of TFieldType between ftBlob and ftFmtMemo; ftWideMemo lies outside that
    // range and is tested by itself.
    return (DataType >= ftBlob && DataType <= ftFmtMemo) || DataType == ftWideMemo;
}

// The platform's table (TParam::VarTypeToDataType) with the two places
// where these parameters depart from it: a currency is kept as a BCD, and
// a byte array is typed by its element like a single byte.
TFieldType TDAParam::GetVarType(TVarType VarType) {
    // The mask removes the array flag: varArray | varByte becomes varByte and gives ftByte.
    switch (VarType & varTypeMask) {
    case varCurrency:
        return ftBCD;
    case varByte:
        return ftByte;
    default:
        return TParam::VarTypeToDataType(VarType);
    }
}

// ---- type and objects -------------------------------------------------------------

void TDAParam::SetDataTypeValue(TFieldType Value) {
    if (Value == FDataType) return;
    // An array may change type only if the connection allows arrays of the new one; when the check
    // throws, nothing has changed yet. Object elements are dropped, while plain elements stay as
    // they are.
    if (FValueCount > 1) {
        CheckArrayType(Value);
        if (IsSharedObjectDataType(FDataType)) FreeValues(0);
    }
    // Objects go before FDataType changes, because FreeValues and the test here judge by the old
    // type.
    if (IsSharedObjectDataType(FDataType)) FreeObject();
    FDataType = Value;
    FSubDataType = 0;
    // A single blob parameter has its object from the start; array elements get theirs on the
    // first write, in AllocValueObject.
    if (IsSharedObjectDataType(Value) && FValueCount == 1) FParamObject = CreateObject();
}

// The new object carries one reference, which passes to the caller. SetDataTypeValue stores it
// without AddRef for that reason, and CreateValueObject releases it once the element holds its
// own.
TSharedObject* TDAParam::CreateObject() {
    if (!IsBlobDataType(DataType())) return nullptr;
    return new TBlob(NeedBlobUnicode());
}

void TDAParam::FreeObject() {
    if (FParamObject) {
        // The field is cleared before Release, so code that runs during the release finds no
        // pointer to a dying object.
        TSharedObject* obj = FParamObject;
        FParamObject = nullptr;
        obj->Release();
    }
}

void TDAParam::CheckArrayType(TFieldType DataType) {
    TDAParams* params = DAParams();
    ACCESS_ASSERT(params != nullptr, "Parameter does not belong to a parameter list", "DBAccess");
    TCustomDAConnection* connection = params->GetConnection();
    // Without a connection there is nothing to ask, so each type passes.
    if (!connection) return;
    if (!access_detail::ConnectionAllowsArrayType(connection, DataType))
        throw Exception(damsg::SDMLArrayDataType);
}

// Creates the blob on first use. A plain value still waiting in FData is moved into it: the value
// is copied out, FData is nulled and SetAsVariant writes it to the blob. FParamObject is set by
// then, so the nested call comes straight back with it.
TSharedObject* TDAParam::GetParamObject() {
    if (!FParamObject && IsSharedObjectDataType(DataType()) && FValueCount == 1) {
        FParamObject = CreateObject();
        if (FParamObject && IsBlobDataType(DataType()) && FData.VType() > varNull) {
            const Variant plain = FData;
            FData = Null();
            SetAsVariant(plain);
        }
    }
    return FParamObject;
}

void TDAParam::SetParamObject(TSharedObject* Value) {
    // Storing the object already held must stop here, since FreeObject could drop its last
    // reference before AddRef ran. Otherwise the parameter takes a reference of its own and the
    // caller keeps the one it had.
    if (Value == FParamObject) return;
    FreeObject();
    if (Value) {
        FParamObject = Value;
        Value->AddRef();
        // The platform must not see the parameter as null.
        FData = Variant("Object");
    } else {
        FData = Null();
    }
}

// Null when the parameter holds no object or holds one of another kind, such as a cursor.
TBlob* TDAParam::Blob() {
    return dynamic_cast<TBlob*>(GetParamObject());
}

std::string TDAParam::BlobText() const {
    // The cast is needed because even a read may create the blob. A Unicode blob holds UTF-16 and
    // any other code page 1252; both leave here as UTF-8.
    TBlob* blob = const_cast<TDAParam*>(this)->Blob();
    if (!blob) return std::string();
    if (blob->IsUnicode()) return Utf16ToUtf8(blob->AsWideString());
    return Cp1252ToUtf8(blob->AsAnsiString());
}

void TDAParam::SetBlobText(const std::string& Value) {
    TBlob* blob = Blob();
    ACCESS_ASSERT(blob != nullptr, "Blob parameter without a blob", "DBAccess");
    if (blob->IsUnicode())
        blob->SetAsWideString(Utf8ToUtf16(Value));
    else
        blob->SetAsAnsiString(Utf8ToCp1252(Value));
    SetBound(true);
}

TSharedObject* TDAParam::GetNativeParamObject() {
    return GetNativeParamObject(GetAsBlobRef());
}

// Has a side effect on an untyped parameter: it becomes ftBlob, so the caller receives a blob it
// can fill. Parameters of a type other than a blob give null.
TBlob* TDAParam::GetAsBlobRef() {
    if (DataType() == ftUnknown) SetDataTypeValue(ftBlob);
    return IsBlobDataType(DataType()) ? Blob() : nullptr;
}

void TDAParam::SetAsBlobRef(TBlob* Value) {
    MakeSingle();
    if (FDataType != ftBlob && IsSharedObjectDataType(FDataType)) FreeObject();
    // Assigned directly, because SetDataTypeValue would create a blob that SetParamObject releases
    // at once.
    FDataType = ftBlob;
    SetParamObject(Value);
    SetBound(true);
}

TBlob* TDAParam::GetAsMemoRef() {
    if (DataType() == ftUnknown) SetDataTypeValue(ftMemo);
    return IsBlobDataType(DataType()) ? Blob() : nullptr;
}

void TDAParam::SetAsMemoRef(TBlob* Value) {
    MakeSingle();
    // The type follows the blob: a Unicode one makes the parameter ftWideMemo, any other one, or
    // null, makes it ftMemo.
    const TFieldType type = Value && Value->IsUnicode() ? ftWideMemo : ftMemo;
    if (FDataType != type && IsSharedObjectDataType(FDataType)) FreeObject();
    FDataType = type;
    SetParamObject(Value);
    SetBound(true);
}

TCRCursor* TDAParam::GetAsCursor() {
    // Turns an untyped parameter into a cursor one, yet creates no cursor; the result is null
    // until SetAsCursor has supplied it.
    if (DataType() == ftUnknown) SetDataTypeValue(ftCursor);
    return DataType() == ftCursor ? dynamic_cast<TCRCursor*>(GetParamObject()) : nullptr;
}

void TDAParam::SetAsCursor(TCRCursor* Value) {
    MakeSingle();
    if (FDataType != ftCursor && IsSharedObjectDataType(FDataType)) FreeObject();
    FDataType = ftCursor;
    SetParamObject(Value);
    SetBound(true);
}

// ---- single values ------------------------------------------------------------------

void TDAParam::CheckSingle() const {
    if (FValueCount > 1) throw Exception(damsg::SDMLArrayAccess);
}

Variant TDAParam::GetAsVariant() const {
    // An array is returned as a one-dimensional variant array holding copies of the first
    // FValueCount elements.
    if (FValueCount > 1) {
        std::vector<Variant> items(FDataArr.begin(), FDataArr.begin() + FValueCount);
        return VarArrayOf(std::span<const Variant>(items));
    }
    if (IsBlobDataType(DataType())) {
        TBlob* blob = const_cast<TDAParam*>(this)->Blob();
        // A null blob reads as Null, which keeps it apart from a blob whose text is empty.
        if (!blob || blob->IsNull()) return Null();
        return Variant(BlobText());
    }
    return FData;
}

void TDAParam::SetAsVariant(const Variant& Value) {
    // A byte array takes this branch with the plain values; other arrays set the value count
    // below.
    if (!Value.IsArray() || IsTextOrByteArrayElement(Value)) {
        MakeSingle();
        if (!IsBlobDataType(DataType())) {
            // The base may choose a type for an untyped parameter. If that is a blob type, the
            // value is sent through once more so that it lands in the blob object and not in
            // FData; the type is a blob by then, so this happens once.
            TParam::SetAsVariant(Value);
            // An untyped parameter may just have become a blob (a byte array).
            if (IsBlobDataType(DataType())) {
                FData = Null();
                SetAsVariant(Value);
            }
        } else if (Value.IsEmpty() || Value.IsNull()) {
            if (TBlob* blob = Blob()) blob->Clear();
        } else if (IsTextOrByteArrayElement(Value)) {
            TBlob* blob = Blob();
            // Old contents go first, since Write at offset 0 would leave the tail of a longer
            // value behind.
            blob->Clear();
            const std::vector<std::uint8_t> bytes = Value.AsBytes();
            if (!bytes.empty()) blob->Write(0, std::uint32_t(bytes.size()), bytes.data());
        } else {
            SetBlobText(VarToStr(Value));
        }
    } else {
        const int low = VarArrayLowBound(Value, 1);
        const int high = VarArrayHighBound(Value, 1);
        // The bounds need not start at zero: an array indexed 1 to 3 gives 3 values, and its
        // elements 1, 2 and 3 go to parameter elements 0, 1 and 2.
        SetValueCountValue(high - low + 1);
        if ((Value.VType() & varTypeMask) == varVariant) {
            // The elements of a variant array may differ in type, so the type is left open here.
            SetDataTypeValue(ftUnknown);
        } else {
            TFieldType type = ftUnknown;
            // The first element that is neither empty nor null decides the type for all; if there
            // is none, the type stays unknown.
            for (int i = low; i <= high; ++i) {
                const Variant e = Value.GetElement(i);
                if (e.VType() > varNull) {
                    type = GetVarType(e.VType());
                    break;
                }
            }
            SetDataTypeValue(type);
        }
        for (int i = 0; i <= high - low; ++i)
            GetParamValue(i)->SetValue(Value.GetElement(low + i));
    }
    SetBound(true);
}

bool TDAParam::GetIsNull() const {
    // An array as a whole does not count as null, even if its elements do; ask TDAParamValue about
    // one element.
    if (FValueCount > 1) return false;
    if (!IsBlobDataType(DataType())) return TParam::GetIsNull();
    TBlob* blob = const_cast<TDAParam*>(this)->Blob();
    return !blob || blob->IsNull();
}

void TDAParam::SetIsNull(bool Value) {
    // Setting null collapses an array to a single value before clearing it, while setting "not
    // null" leaves an array untouched.
    if (FValueCount > 1) {
        if (Value)
            MakeSingle();
        else
            return;
    }
    if (Value) {
        if (IsBlobDataType(DataType())) {
            if (TBlob* blob = Blob()) blob->Clear();
        } else {
            FData = Null();
        }
    } else if (!IsBlobDataType(DataType())) {
        // A plain parameter made not null holds an empty string from then on.
        FData = Variant("");
    }
}

void TDAParam::Clear() {
    MakeSingle();
    if (IsBlobDataType(DataType())) {
        TBlob* blob = Blob();
        ACCESS_ASSERT(blob != nullptr, "Blob parameter without a blob", "DBAccess");
        // Only the contents go; the type and the blob object stay. Another parameter that shares
        // the object through SetParamObject sees it emptied too.
        blob->Clear();
    } else {
        TParam::Clear();
    }
}

std::string TDAParam::GetAsString() const {
    CheckSingle();
    if (GetIsNull()) return std::string();
    if (IsBlobDataType(DataType())) return BlobText();
    // Dates are formatted here and not by the base, so the text depends on the declared type: a
    // date alone, a time alone, or both.
    if (IsDateType(DataType())) return DateText(DataType(), FData.AsDateTime());
    return TParam::GetAsString();
}

// Blob text goes into the blob. Otherwise ftString, ftFixedChar or the global switch select ANSI
// storage, and any remaining type ends as wide text: with the switch off, an untyped or ftInteger
// parameter becomes ftWideString.
void TDAParam::SetAsString(const std::string& Value) {
    MakeSingle();
    const TFieldType type = DataType();
    if (IsBlobDataType(type)) {
        SetBlobText(Value);
    } else if (type == ftString || type == ftFixedChar || ParamStringAsAnsiString) {
        SetTypedValue(type == ftFixedChar ? ftFixedChar : ftString, AnsiValue(Value));
    } else {
        SetAsWideString(Utf8ToUtf16(Value));
    }
}

std::string TDAParam::GetAsAnsiString() const {
    return Utf8ToCp1252(GetAsString());
}

// The input is code page 1252. Blobs and wide types receive it decoded, so a parameter declared
// wide stays wide.
void TDAParam::SetAsAnsiString(const std::string& Value) {
    MakeSingle();
    const TFieldType type = DataType();
    if (IsBlobDataType(type))
        SetBlobText(Cp1252ToUtf8(Value));
    else if (type == ftWideString || type == ftFixedWideChar)
        SetAsWideString(Cp1252ToUtf16(Value));
    else
        TParam::SetAsAnsiString(Value);
}

std::u16string TDAParam::GetAsWideString() const {
    return Utf8ToUtf16(GetAsString());
}

void TDAParam::SetAsWideString(const std::u16string& Value) {
    MakeSingle();
    if (IsBlobDataType(DataType())) {
        SetBlobText(Utf16ToUtf8(Value));
        return;
    }
    // Fixed length survives the move to wide text: ftFixedChar becomes ftFixedWideChar,
    // ftFixedWideChar stays, and other types become ftWideString.
    if (DataType() == ftFixedChar)
        SetDataTypeValue(ftFixedWideChar);
    else if (DataType() != ftFixedWideChar)
        SetDataTypeValue(ftWideString);
    TParam::SetAsWideString(Value);
}

std::vector<std::uint8_t> TDAParam::GetAsBytes() const {
    CheckSingle();
    if (GetIsNull()) return {};
    // Blob() cannot be null here, as GetIsNull reports a missing blob as null and the method has
    // already returned.
    if (IsBlobDataType(DataType())) return const_cast<TDAParam*>(this)->Blob()->AsBytes();
    return TParam::GetAsBytes();
}

// A blob keeps its type and takes the bytes into its object; any other parameter becomes
// ftVarBytes.
void TDAParam::SetAsBytes(const std::vector<std::uint8_t>& Value) {
    MakeSingle();
    if (IsBlobDataType(DataType())) {
        Blob()->SetAsBytes(Value);
        SetBound(true);
        return;
    }
    SetDataTypeValue(ftVarBytes);
    TParam::SetAsBytes(Value);
}

// The platform setters also set their type; the type goes through
// SetDataTypeValue first so that a value object of the old type is freed.
#define DA_TYPED_SETTER(Name, ArgType, FieldType)                                                            \
    void TDAParam::Name(ArgType Value) {                                                                     \
        MakeSingle();                                                                                        \
        SetDataTypeValue(FieldType);                                                                         \
        TParam::Name(Value);                                                                                 \
    }

// The small integer types all take a 32-bit argument. SetAsBCD takes a Currency and so carries
// four decimal places, while SetAsFMTBCD takes a full TBcd.
DA_TYPED_SETTER(SetAsInteger, std::int32_t, ftInteger)
DA_TYPED_SETTER(SetAsSmallInt, std::int32_t, ftSmallint)
DA_TYPED_SETTER(SetAsWord, std::int32_t, ftWord)
DA_TYPED_SETTER(SetAsShortInt, std::int32_t, ftShortint)
DA_TYPED_SETTER(SetAsByte, std::int32_t, ftByte)
DA_TYPED_SETTER(SetAsLongWord, std::uint32_t, ftLongWord)
DA_TYPED_SETTER(SetAsLargeInt, std::int64_t, ftLargeint)
DA_TYPED_SETTER(SetAsFloat, double, ftFloat)
DA_TYPED_SETTER(SetAsSingle, float, ftSingle)
DA_TYPED_SETTER(SetAsCurrency, Currency, ftCurrency)
DA_TYPED_SETTER(SetAsBCD, Currency, ftBCD)
DA_TYPED_SETTER(SetAsFMTBCD, const TBcd&, ftFMTBcd)
DA_TYPED_SETTER(SetAsBoolean, bool, ftBoolean)
DA_TYPED_SETTER(SetAsDateTime, TDateTime, ftDateTime)
DA_TYPED_SETTER(SetAsDate, TDateTime, ftDate)
DA_TYPED_SETTER(SetAsTime, TDateTime, ftTime)
DA_TYPED_SETTER(SetAsSQLTimeStamp, const TSQLTimeStamp&, ftTimeStamp)
DA_TYPED_SETTER(SetAsSQLTimeStampOffset, const TSQLTimeStampOffset&, ftTimeStampOffset)
#undef DA_TYPED_SETTER

#define DA_SINGLE_GETTER(Name, Result)                                                                       \
    Result TDAParam::Name() const {                                                                          \
        CheckSingle();                                                                                       \
        return TParam::Name();                                                                               \
    }

DA_SINGLE_GETTER(GetAsInteger, std::int32_t)
DA_SINGLE_GETTER(GetAsLongWord, std::uint32_t)
DA_SINGLE_GETTER(GetAsLargeInt, std::int64_t)
DA_SINGLE_GETTER(GetAsFloat, double)
DA_SINGLE_GETTER(GetAsSingle, float)
DA_SINGLE_GETTER(GetAsCurrency, Currency)
DA_SINGLE_GETTER(GetAsFMTBCD, TBcd)
DA_SINGLE_GETTER(GetAsBoolean, bool)
DA_SINGLE_GETTER(GetAsDateTime, TDateTime)
DA_SINGLE_GETTER(GetAsSQLTimeStamp, TSQLTimeStamp)
DA_SINGLE_GETTER(GetAsSQLTimeStampOffset, TSQLTimeStampOffset)
#undef DA_SINGLE_GETTER

void TDAParam::SetAsBlob(const std::vector<std::uint8_t>& Value) {
    MakeSingle();
    // The type comes first because it provides the blob that the next line dereferences.
    SetDataTypeValue(ftBlob);
    Blob()->SetAsBytes(Value);
    // Writing to the blob directly does not touch the bound flag, so it is set here; SetAsMemo
    // gets this from SetBlobText.
    SetBound(true);
}

void TDAParam::SetAsMemo(const std::string& Value) {
    MakeSingle();
    SetDataTypeValue(ftMemo);
    SetBlobText(Value);
}

void TDAParam::SetText(const std::string& Value) {
    MakeSingle();
    if (IsBlobDataType(DataType()))
        SetBlobText(Value);
    else
        TParam::SetText(Value);
}

// ---- blob loading ---------------------------------------------------------------

void TDAParam::LoadFromFile(const std::string& FileName, TFieldType BlobType) {
    TFileStream stream(FileName, fmOpenRead);
    LoadFromStream(stream, BlobType);
}

// Stores the stream's bytes unchanged, for memo types as well; no text conversion takes place. A
// type outside the list raises the exception before the parameter or the stream is touched.
void TDAParam::LoadFromStream(TStream& Stream, TFieldType BlobType) {
    switch (BlobType) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo: {
        MakeSingle();
        SetDataTypeValue(BlobType);
        TBlob* blob = Blob();
        // The type was accepted by the list but gave no blob object to load into.
        if (!blob) throw Exception(damsg::SDataTypeNotSupported);
        const std::string bytes = ReadAll(Stream);
        blob->SetAsBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        SetBound(true);
        break;
    }
    default:
        throw Exception(damsg::SDataTypeNotSupported);
    }
}

void TDAParam::SetBlobData(const void* Buffer, int Size) {
    const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
    // A size of zero or less gives an empty blob: with -1 the end pointer equals the start.
    SetAsBlob(std::vector<std::uint8_t>(bytes, bytes + (Size > 0 ? Size : 0)));
}

// Blob data is bytes: a zero byte is data like any other, never an end mark.
void TDAParam::SetBlobData(const std::vector<std::uint8_t>& Buffer) {
    SetAsBlob(Buffer);
}

// ---- arrays -------------------------------------------------------------------------

void TDAParam::SetValueCountValue(int Value) {
    // Zero and negative counts mean a single value.
    if (Value <= 0) Value = 1;
    if (Value == FValueCount) return;
    if (Value > 1) {
        CheckArrayType(DataType());
        if (FValueCount == 1) {
            // The single value is read before its storage is released and becomes element 0. Going
            // from 1 to 3 with the value 7 gives 7 and two empty elements. FValueCount is raised
            // before GetParamValue, so that the write goes to the array and not back to FData.
            const Variant single = GetAsVariant();
            FDataArr.assign(size_t(Value), Variant());
            FreeObject();
            FData = Null();
            FValueCount = Value;
            GetParamValue(0)->SetValue(single);
        } else {
            // Between two array sizes the common elements stay: from 5 to 3, elements 0 to 2
            // survive and the objects of 3 and 4 are released.
            FreeValues(Value);
            FDataArr.resize(size_t(Value));
            FValueCount = Value;
        }
    } else {
        // Only the first element survives: 4, 5, 6 becomes 4. It is read before the array is
        // emptied and stored after FValueCount is 1, since GetParamObject creates a blob only for
        // a single parameter.
        const Variant first = GetParamValue(0)->GetAsVariant();
        FreeValues(0);
        FDataArr.assign(1, Variant());
        FValueCount = 1;
        SetAsVariant(first);
    }
}

void TDAParam::FreeValues(int From) {
    // Does nothing for plain types, whose elements hold no objects, for a single parameter, or
    // when From lies past the end.
    if (!IsSharedObjectDataType(DataType()) || FValueCount <= 1 || From >= FValueCount) return;
    for (int i = From; i < FValueCount && i < int(FDataArr.size()); ++i)
        FDataArr[size_t(i)] = Variant();
}

// Every index shares one accessor object, which is merely moved to Index. A pointer from
// GetParamValue(0) addresses element 1 after GetParamValue(1), so use it before asking for the
// next. The parameter owns it.
TDAParamValue* TDAParam::GetParamValue(int Index) {
    if (Index < 0 || Index >= GetValueCount()) throw ERangeError(dacons::SArrayIndexOutOfRange);
    if (!FParamValue) FParamValue = CreateParamValue();
    FParamValue->SetIndex(Index);
    return FParamValue.get();
}

// ---- copying --------------------------------------------------------------------------

void TDAParam::AssignParam(const TParam* Param) {
    if (!Param) return;
    const auto* da = dynamic_cast<const TDAParam*>(Param);
    // The type is set before the value, because it decides whether the value belongs in a blob or
    // in FData.
    SetDataTypeValue(Param->DataType());
    if (Param->IsNull())
        Clear();
    else if (IsBlobDataType(DataType()) && !da)
        SetAsVariant(Param->Value());
    else if (da)
        FData = da->FData;
    else
        FData = Param->Value();
    SetBound(Param->Bound());
    SetName(Param->Name());
    // A direction already chosen here is kept; the source's counts only while this one is unknown.
    if (ParamType() == ptUnknown) SetParamType(Param->ParamType());
    SetPrecision(Param->Precision());
    SetNumericScale(Param->NumericScale());
}

void TDAParam::Assign(const TPersistent* Source) {
    // Tested before TParam: a TDAParam is a TParam as well, and the general branch would lose its
    // value count, elements and value object.
    if (const auto* src = dynamic_cast<const TDAParam*>(Source)) {
        if (src == this) return;
        AssignParam(src);
        // Follows AssignParam, so the array check in SetValueCountValue sees the type taken from
        // the source.
        SetValueCountValue(src->FValueCount);
        TParam::SetSize(src->TParam::Size());
        FSize = src->FSize;
        FSubDataType = src->FSubDataType;
        if (FValueCount > 1) {
            if (IsSharedObjectDataType(src->DataType())) {
                for (int i = 0; i < FValueCount; ++i) {
                    const Variant& e = src->FDataArr[size_t(i)];
                    // Object elements are shared with the source by reference; an element that
                    // holds no object becomes null.
                    FDataArr[size_t(i)] = e.VType() == varUnknown ? e : Null();
                }
            } else {
                FDataArr = src->FDataArr;
            }
        } else if (IsSharedObjectDataType(src->DataType())) {
            // Both parameters now hold the same object, so a change to its contents through one is
            // visible through the other.
            SetParamObject(src->FParamObject);
        }
        FNational = src->FNational;
        FEncryptor = src->FEncryptor;
        return;
    }
    if (const auto* p = dynamic_cast<const TParam*>(Source)) {
        AssignParam(p);
        return;
    }
    if (const auto* f = dynamic_cast<const TField*>(Source)) {
        AssignField(f);
        return;
    }
    if (const auto* s = dynamic_cast<const TStrings*>(Source)) {
        SetAsMemo(s->Text());
        return;
    }
    TParam::Assign(Source);
}

void TDAParam::AssignTo(TPersistent* Dest) const {
    if (auto* f = dynamic_cast<TField*>(Dest)) {
        f->SetAsVariant(GetAsVariant());
        return;
    }
    TParam::AssignTo(Dest);
}

// Takes the field's value and also its name; AssignFieldValue alone leaves the name as it is.
void TDAParam::AssignField(const TField* Field) {
    if (!Field) return;
    AssignFieldValue(Field, Field->AsVariant());
    SetName(access_detail::ParamNameOfField(Field));
}

void TDAParam::AssignFieldValue(const TField* Field, const Variant& Value) {
    if (!Field) return;
    TFieldType type = Field->DataType();
    const auto* str = dynamic_cast<const TStringField*>(Field);
    // Picks a parameter type closer to the field than its own type: fixed-length strings keep that
    // trait, and a memo field with a size of 256 or more counts as a long string. So an ftMemo
    // field of size 4000 gives ftString, while one of size 0 stays ftMemo.
    if (type == ftString && str && str->FixedChar())
        type = ftFixedChar;
    else if (type == ftWideString && str && str->FixedChar())
        type = ftFixedWideChar;
    else if (type == ftMemo && Field->Size() >= 256)
        type = ftString;
    else if (type == ftWideMemo && Field->Size() >= 256)
        type = ftWideString;
    MakeSingle();
    // Set even for a null value, so that the parameter is typed although it carries nothing.
    SetDataTypeValue(type);
    if (Value.IsNull() || Value.IsEmpty())
        Clear();
    else
        SetAsVariant(Value);
    SetBound(true);
}

// ===========================================================================
// TDAParamValue
// ===========================================================================

bool TDAParamValue::IsArray() const {
    return FParam->FValueCount > 1;
}

// No range check here: the index was checked by GetParamValue, and shrinking the array afterwards
// can make it stale.
Variant& TDAParamValue::Element() {
    return FParam->FDataArr[size_t(FIndex)];
}

// All elements share the parameter's type, so a write must fit it. An untyped parameter takes the
// setter's own type; a listed type is accepted as it is. SetAsInteger, for example, works on
// ftLargeint and raises the exception on ftFloat.
void TDAParamValue::CheckDataType(TFieldType OwnType, std::initializer_list<TFieldType> Allowed) {
    const TFieldType type = FParam->DataType();
    if (type == OwnType) return;
    for (TFieldType t : Allowed)
        if (t == type) return;
    if (type == ftUnknown)
        FParam->SetDataTypeValue(OwnType);
    else
        throw Exception(damsg::SParamDataTypeDiffers);
}

void TDAParamValue::CheckBlobDataType(TFieldType DataType) {
    const TFieldType type = FParam->DataType();
    // Any blob type will do, so memo text may go into an ftBlob parameter and bytes into a memo
    // one.
    if (type == DataType || FParam->IsBlobDataType(type)) return;
    if (type == ftUnknown)
        FParam->SetDataTypeValue(DataType);
    else
        throw Exception(damsg::SParamDataTypeDiffers);
}

void TDAParamValue::StoreElement(const Variant& Value) {
    Element() = Value;
    FParam->SetBound(true);
}

TSharedObject* TDAParamValue::GetValueObject() {
    if (!IsArray()) return FParam->GetParamObject();
    const Variant& e = Element();
    // Object elements are stored as varUnknown variants. The pointer is borrowed: the element
    // keeps the reference, and callers must not release it.
    return e.VType() == varUnknown ? TSharedObject::FromVariant(e) : nullptr;
}

void TDAParamValue::SetValueObject(TSharedObject* Value) {
    if (!IsArray()) {
        FParam->SetParamObject(Value);
        return;
    }
    if (GetValueObject() == Value && Value) return;
    // The variant holds the object for the element; null leaves the element empty.
    Element() = Value ? Value->ToVariant() : Variant();
}

void TDAParamValue::FreeValueObject() {
    if (!IsArray()) {
        FParam->FreeObject();
        return;
    }
    Element() = Null();
}

TSharedObject* TDAParamValue::CreateValueObject() {
    TSharedObject* obj = FParam->CreateObject();
    if (!obj) return nullptr;
    Element() = obj->ToVariant();
    obj->Release(); // the element holds it now
    return obj;
}

// Write access to the object of an array element: it is created by the first write, whereas
// GetValueObject returns null until then.
TSharedObject* TDAParamValue::AllocValueObject() {
    if (TSharedObject* obj = GetValueObject()) return obj;
    return CreateValueObject();
}

// ---- typed setters ---------------------------------------------------------------

#define DA_ELEMENT_SETTER(Name, ArgType, OwnType, AllowedList, MakeVariant)                                  \
    void TDAParamValue::Name(ArgType Value) {                                                                \
        CheckDataType(OwnType, AllowedList);                                                                 \
        if (!IsArray())                                                                                      \
            FParam->Name(Value);                                                                             \
        else                                                                                                 \
            StoreElement(MakeVariant);                                                                       \
    }
// Wraps a type list in parentheses, because the commas of a bare braced list would split it into
// several macro arguments.
#define LIST(...)                                                                                            \
    { __VA_ARGS__ }

// An array keeps its type and stores the variant; a single parameter goes through the TDAParam
// setter, which imposes its own type. After SetAsSmallInt an ftLargeint array is still ftLargeint,
// but a single ftLargeint parameter becomes ftSmallint.
DA_ELEMENT_SETTER(SetAsSmallInt, std::int32_t, ftSmallint, LIST(ftWord, ftInteger, ftLargeint, ftLongWord),
                  Variant(int(Value)))
DA_ELEMENT_SETTER(SetAsInteger, std::int32_t, ftInteger, LIST(ftLargeint, ftLongWord), Variant(int(Value)))
DA_ELEMENT_SETTER(SetAsWord, std::int32_t, ftWord, LIST(ftSmallint, ftInteger, ftLargeint, ftLongWord),
                  Variant(int(Value)))
DA_ELEMENT_SETTER(SetAsShortInt, std::int32_t, ftShortint,
                  LIST(ftByte, ftWord, ftInteger, ftLargeint, ftLongWord), Variant(int(Value)))
DA_ELEMENT_SETTER(SetAsByte, std::int32_t, ftByte,
                  LIST(ftShortint, ftWord, ftInteger, ftLargeint, ftLongWord), Variant(int(Value)))
DA_ELEMENT_SETTER(SetAsLargeInt, std::int64_t, ftLargeint, LIST(ftLongWord),
                  Variant(static_cast<long long>(Value)))
DA_ELEMENT_SETTER(SetAsLongWord, std::uint32_t, ftLongWord, LIST(ftLargeint), Variant(unsigned(Value)))
DA_ELEMENT_SETTER(SetAsBoolean, bool, ftBoolean, LIST(), Variant(Value))
DA_ELEMENT_SETTER(SetAsFloat, double, ftFloat, LIST(), Variant(Value))
DA_ELEMENT_SETTER(SetAsSingle, float, ftSingle, LIST(ftFloat), Variant(Value))
DA_ELEMENT_SETTER(SetAsCurrency, Currency, ftCurrency, LIST(), Variant(Value))
DA_ELEMENT_SETTER(SetAsBCD, Currency, ftBCD, LIST(), Variant(Value))
DA_ELEMENT_SETTER(SetAsFMTBCD, const TBcd&, ftFMTBcd, LIST(), Variant(Value))
DA_ELEMENT_SETTER(SetAsDate, TDateTime, ftDate, LIST(ftTime, ftDateTime), Variant::FromDate(Value))
DA_ELEMENT_SETTER(SetAsTime, TDateTime, ftTime, LIST(ftDate, ftDateTime), Variant::FromDate(Value))
DA_ELEMENT_SETTER(SetAsDateTime, TDateTime, ftDateTime, LIST(ftDate, ftTime), Variant::FromDate(Value))
DA_ELEMENT_SETTER(SetAsSQLTimeStamp, const TSQLTimeStamp&, ftTimeStamp, LIST(), Variant(Value))
DA_ELEMENT_SETTER(SetAsSQLTimeStampOffset, const TSQLTimeStampOffset&, ftTimeStampOffset, LIST(),
                  Variant(Value))
#undef DA_ELEMENT_SETTER
#undef LIST

void TDAParamValue::SetAsAnsiString(const std::string& Value) {
    if (FParam->IsBlob()) {
        if (!IsArray())
            FParam->SetAsAnsiString(Value);
        else if (auto* blob = dynamic_cast<TBlob*>(AllocValueObject()))
            blob->SetAsAnsiString(Value);
        return;
    }
    CheckDataType(ftString, {ftFixedChar});
    if (!IsArray())
        FParam->SetAsAnsiString(Value);
    else
        StoreElement(Variant::FromAnsi(Value));
}

void TDAParamValue::SetAsWideString(const std::u16string& Value) {
    if (FParam->IsBlob()) {
        if (!IsArray())
            FParam->SetAsWideString(Value);
        else if (auto* blob = dynamic_cast<TBlob*>(AllocValueObject()))
            blob->SetAsWideString(Value);
        return;
    }
    CheckDataType(ftWideString, {ftFixedWideChar});
    if (!IsArray())
        FParam->SetAsWideString(Value);
    else
        StoreElement(Variant(std::u16string_view(Value)));
}

void TDAParamValue::SetAsString(const std::string& Value) {
    if (FParam->IsBlob()) {
        if (!IsArray())
            FParam->SetAsString(Value);
        else if (auto* blob = dynamic_cast<TBlob*>(AllocValueObject())) {
            if (blob->IsUnicode())
                blob->SetAsWideString(Utf8ToUtf16(Value));
            else
                blob->SetAsAnsiString(Utf8ToCp1252(Value));
        }
        return;
    }
    // Any of the four text types is accepted, then the parameter is moved to the family
    // ParamStringAsAnsiString selects. With the switch off, an untyped parameter passes through
    // ftString and ends as ftWideString. The type changes for the whole array, not for one
    // element.
    CheckDataType(ftString, {ftFixedChar, ftWideString, ftFixedWideChar});
    const TFieldType type = FParam->DataType();
    if (ParamStringAsAnsiString) {
        if (type != ftString && type != ftFixedChar) FParam->SetDataTypeValue(ftString);
        SetAsAnsiString(Utf8ToCp1252(Value));
    } else {
        if (type != ftWideString && type != ftFixedWideChar) FParam->SetDataTypeValue(ftWideString);
        SetAsWideString(Utf8ToUtf16(Value));
    }
}

void TDAParamValue::SetAsBytes(const std::vector<std::uint8_t>& Value) {
    if (FParam->IsBlob()) {
        if (!IsArray())
            FParam->SetAsBytes(Value);
        else if (auto* blob = dynamic_cast<TBlob*>(AllocValueObject()))
            blob->SetAsBytes(Value);
        return;
    }
    // Other types raise the exception. A single parameter then ends as ftVarBytes, which
    // TDAParam::SetAsBytes sets.
    CheckDataType(ftBytes, {ftVarBytes});
    if (!IsArray())
        FParam->SetAsBytes(Value);
    else
        StoreElement(Variant::FromBytes(Value));
}

void TDAParamValue::SetAsMemo(const std::string& Value) {
    CheckBlobDataType(ftMemo);
    if (!IsArray()) {
        FParam->SetAsMemo(Value);
    } else if (auto* blob = dynamic_cast<TBlob*>(AllocValueObject())) {
        // The element's blob decides the encoding, so text is converted to what that blob holds.
        if (blob->IsUnicode())
            blob->SetAsWideString(Utf8ToUtf16(Value));
        else
            blob->SetAsAnsiString(Utf8ToCp1252(Value));
    }
}

void TDAParamValue::SetAsBlob(const std::vector<std::uint8_t>& Value) {
    CheckBlobDataType(ftBlob);
    if (!IsArray())
        FParam->SetAsBlob(Value);
    else if (auto* blob = dynamic_cast<TBlob*>(AllocValueObject()))
        blob->SetAsBytes(Value);
}

TBlob* TDAParamValue::GetAsBlobRef() {
    // A single parameter creates its blob on request, but an array element without an object gives
    // null.
    if (!IsArray()) return FParam->GetAsBlobRef();
    return dynamic_cast<TBlob*>(GetValueObject());
}

void TDAParamValue::SetAsBlobRef(TBlob* Value) {
    CheckBlobDataType(ftBlob);
    if (!IsArray())
        FParam->SetAsBlobRef(Value);
    else
        SetValueObject(Value);
}

// ---- getters ------------------------------------------------------------------------

std::int32_t TDAParamValue::GetAsInteger() {
    return IsArray() ? Element().AsInteger() : FParam->GetAsInteger();
}

std::int64_t TDAParamValue::GetAsLargeInt() {
    return IsArray() ? Element().AsInt64() : FParam->GetAsLargeInt();
}

std::uint32_t TDAParamValue::GetAsLongWord() {
    // Read through 64 bits, so a value above 2147483647, such as 4000000000, is not cut.
    return IsArray() ? std::uint32_t(Element().AsInt64()) : FParam->GetAsLongWord();
}

// A null gives the listed neutral value without any conversion being tried; otherwise the array
// element or the single parameter is read.
#define DA_NULLABLE_GETTER(Name, Result, NullValue, Convert)                                                 \
    Result TDAParamValue::Name() {                                                                           \
        if (GetIsNull()) return NullValue;                                                                   \
        return IsArray() ? Element().Convert() : FParam->Name();                                             \
    }

DA_NULLABLE_GETTER(GetAsBCD, Currency, Currency(), AsCurrency)
DA_NULLABLE_GETTER(GetAsFMTBCD, TBcd, TBcd(), AsBcd)
DA_NULLABLE_GETTER(GetAsCurrency, Currency, Currency(), AsCurrency)
DA_NULLABLE_GETTER(GetAsBoolean, bool, false, AsBoolean)
DA_NULLABLE_GETTER(GetAsDateTime, TDateTime, 0, AsDateTime)
DA_NULLABLE_GETTER(GetAsFloat, double, 0, AsDouble)
DA_NULLABLE_GETTER(GetAsSQLTimeStamp, TSQLTimeStamp, NullSQLTimeStamp, AsSQLTimeStamp)
DA_NULLABLE_GETTER(GetAsSQLTimeStampOffset, TSQLTimeStampOffset, TSQLTimeStampOffset{}, AsSQLTimeStampOffset)
#undef DA_NULLABLE_GETTER

float TDAParamValue::GetAsSingle() {
    if (GetIsNull()) return 0;
    return IsArray() ? float(Element().AsDouble()) : FParam->GetAsSingle();
}

std::string TDAParamValue::GetAsString() {
    if (!IsArray()) return FParam->GetAsString();
    if (FParam->IsBlob()) {
        auto* blob = dynamic_cast<TBlob*>(GetValueObject());
        if (!blob) return std::string();
        return blob->IsUnicode() ? Utf16ToUtf8(blob->AsWideString()) : Cp1252ToUtf8(blob->AsAnsiString());
    }
    const Variant& e = Element();
    // An empty or null element reads as empty text, as a null single parameter does.
    if (e.IsEmpty() || e.IsNull()) return std::string();
    if (IsDateType(FParam->DataType())) return DateText(FParam->DataType(), e.AsDateTime());
    return e.AsString();
}

std::string TDAParamValue::GetAsAnsiString() {
    return Utf8ToCp1252(GetAsString());
}

std::u16string TDAParamValue::GetAsWideString() {
    return Utf8ToUtf16(GetAsString());
}

std::vector<std::uint8_t> TDAParamValue::GetAsBytes() {
    // Even a read settles the type: an untyped parameter becomes ftBytes, and one that is neither
    // bytes nor a blob raises the exception.
    if (!FParam->IsBlob()) CheckDataType(ftBytes, {ftVarBytes});
    if (!IsArray()) return FParam->GetAsBytes();
    if (FParam->IsBlob()) {
        auto* blob = dynamic_cast<TBlob*>(GetValueObject());
        return blob ? blob->AsBytes() : std::vector<std::uint8_t>();
    }
    const Variant& e = Element();
    if (e.IsEmpty() || e.IsNull()) return {};
    return e.AsBytes();
}

Variant TDAParamValue::GetAsVariant() {
    if (!IsArray()) return FParam->GetAsVariant();
    if (FParam->IsBlob()) {
        auto* blob = dynamic_cast<TBlob*>(GetValueObject());
        // An element that has had no object yet reads as unassigned, while one whose blob exists
        // but is null reads as Null.
        if (!blob) return Unassigned();
        if (blob->IsNull()) return Null();
        return Variant(blob->IsUnicode() ? Utf16ToUtf8(blob->AsWideString())
                                         : Cp1252ToUtf8(blob->AsAnsiString()));
    }
    return Element();
}

void TDAParamValue::SetAsVariant(const Variant& Value) {
    // Null and empty are handled before the type is looked at, so they do not give an untyped
    // parameter a type.
    if (Value.IsEmpty() || Value.IsNull()) {
        SetIsNull(true);
        return;
    }
    // The first real value settles the type of an untyped parameter, and later elements are
    // converted to it by the cases below.
    if (FParam->DataType() == ftUnknown) FParam->SetDataTypeValue(TDAParam::GetVarType(Value.VType()));
    switch (FParam->DataType()) {
    case ftString:
    case ftFixedChar:
        SetAsAnsiString(Value.AsAnsiString());
        break;
    case ftWideString:
    case ftFixedWideChar:
        SetAsWideString(Value.AsWideString());
        break;
    case ftUnknown:
        // Reached when the variant's type has no field type of its own; the value is then kept as
        // text.
        SetAsString(VarToStr(Value));
        break;
    case ftSmallint:
        SetAsSmallInt(Value.AsInteger());
        break;
    case ftInteger:
        SetAsInteger(Value.AsInteger());
        break;
    case ftWord:
        SetAsWord(Value.AsInteger());
        break;
    case ftShortint:
        SetAsShortInt(Value.AsInteger());
        break;
    case ftByte:
        SetAsByte(Value.AsInteger());
        break;
    case ftLargeint:
        SetAsLargeInt(Value.AsInt64());
        break;
    case ftLongWord:
        // Taken through 64 bits so that the upper half of the unsigned range survives.
        SetAsLongWord(std::uint32_t(Value.AsInt64()));
        break;
    case ftBoolean:
        SetAsBoolean(Value.AsBoolean());
        break;
    case ftFloat:
        SetAsFloat(Value.AsDouble());
        break;
    case ftSingle:
        SetAsSingle(float(Value.AsDouble()));
        break;
    case ftCurrency:
        SetAsCurrency(Value.AsCurrency());
        break;
    case ftBCD:
        SetAsBCD(Value.AsCurrency());
        break;
    case ftFMTBcd:
        SetAsFMTBCD(Value.AsBcd());
        break;
    case ftDate:
        SetAsDate(Value.AsDateTime());
        break;
    case ftTime:
        SetAsTime(Value.AsDateTime());
        break;
    case ftDateTime:
        SetAsDateTime(Value.AsDateTime());
        break;
    case ftTimeStamp:
        SetAsSQLTimeStamp(Value.AsSQLTimeStamp());
        break;
    case ftTimeStampOffset:
        SetAsSQLTimeStampOffset(Value.AsSQLTimeStampOffset());
        break;
    case ftBytes:
    case ftVarBytes:
        SetAsBytes(Value.AsBytes());
        break;
    case ftBlob:
    case ftOraBlob:
        // A varUnknown value carries an object, which is stored by reference and not copied. A
        // byte array goes in byte for byte, and anything else is written as text.
        if (Value.VType() == varUnknown)
            SetValueObject(TSharedObject::FromVariant(Value));
        else if (IsTextOrByteArrayElement(Value))
            SetAsBlob(Value.AsBytes());
        else
            SetAsString(VarToStr(Value));
        break;
    case ftMemo:
    case ftOraClob:
    case ftWideMemo:
        if (Value.VType() == varUnknown)
            SetValueObject(TSharedObject::FromVariant(Value));
        else
            SetAsMemo(VarToStr(Value));
        break;
    default:
        // Types without a setter above store the variant unchanged in an array; for a single
        // parameter the platform's version is called by name, passing over the override in
        // TDAParam.
        if (!IsArray())
            FParam->TParam::SetAsVariant(Value);
        else
            StoreElement(Value);
        break;
    }
}

bool TDAParamValue::GetIsNull() {
    if (!IsArray()) return FParam->GetIsNull();
    const Variant& e = Element();
    if (e.IsEmpty() || e.IsNull()) return true;
    // For object types a filled element is not enough: it must hold an object, and a blob must
    // itself report that it is not null.
    if (FParam->IsSharedObject()) {
        TSharedObject* obj = GetValueObject();
        if (!obj) return true;
        if (auto* blob = dynamic_cast<TBlob*>(obj); blob && FParam->IsBlob()) return blob->IsNull();
    }
    return false;
}

void TDAParamValue::SetIsNull(bool Value) {
    if (!IsArray()) {
        FParam->SetIsNull(Value);
        return;
    }
    // "Not null" has no effect on an array element, which stops being null when a value is
    // written.
    if (!Value) return;
    if (FParam->IsBlob()) {
        // The blob is emptied but stays attached to the element, so anyone sharing it sees the
        // change.
        if (auto* blob = dynamic_cast<TBlob*>(GetValueObject())) blob->Clear();
    } else {
        Element() = Variant();
    }
}

// ===========================================================================
// TDAParams
// ===========================================================================

TDAParams::TDAParams(TPersistent* Owner, TItemFactory Factory)
    : TParams(
          Owner,
          Factory ? std::move(Factory) : [](TCollection* c) -> TCollectionItem* { return new TDAParam(c); }) {
}

TDAParam* TDAParams::CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType) {
    // Created untyped and given its type afterwards, on the finished TDAParam. The cast requires a
    // factory passed to the constructor to make TDAParam objects or descendants.
    TDAParam* p = static_cast<TDAParam*>(TParams::CreateParam(ftUnknown, ParamName, ParamType));
    p->SetDataType(FldType);
    return p;
}

int TDAParams::ValueCount() const {
    // The first parameter speaks for the whole list, and an empty list counts as one value.
    return Count() == 0 ? 1 : Items(0)->ValueCount();
}

void TDAParams::SetValueCount(int Value) {
    for (int i = 0; i < Count(); ++i)
        Items(i)->SetValueCount(Value);
}

TCustomDAConnection* TDAParams::GetConnection() const {
    // Found through the owner of the list; a null result makes CheckArrayType accept each type.
    return access_detail::ParamsOwnerConnection(Owner());
}

// Passes the disconnect on to the value objects of all parameters; the objects stay where they
// are. Parameters without shared objects are skipped.
void TDAParams::Disconnect() {
    const int count = ValueCount();
    for (int i = 0; i < Count(); ++i) {
        TDAParam* p = Items(i);
        if (!p->IsSharedObject()) continue;
        if (p->ValueCount() == 1) {
            if (TSharedObject* obj = p->ParamObject()) obj->Disconnect();
        } else {
            // Bounded by the list's count as well as the parameter's own, as the two can differ
            // when counts were set one by one.
            for (int j = 0; j < count && j < p->ValueCount(); ++j)
                if (TSharedObject* obj = p->GetParamValue(j)->GetValueObject()) obj->Disconnect();
        }
    }
}

void TDAParams::Update(TCollectionItem* Item) {
    // Any change to the list takes back the checked mark, even when FNeedsUpdateItem holds back
    // the base notification.
    if (FParamsChangeType == ctUserChecked) FParamsChangeType = ctUsers;
    if (FNeedsUpdateItem) TParams::Update(Item);
}
