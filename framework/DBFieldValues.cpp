// Fields of dates and times, variants, bytes, blobs and structured values:
// their text and variant conversions.
#include "framework/DB.h"
#include "platform/ScopeExit.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/DBConsts.h"
#include "framework/DateTime.h"
#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "framework/detail/DBHelpers.h"

using namespace framework::dbconsts;

using framework_detail::ToUtf8;

namespace {

// Converts dates, times, variants, bytes, blobs and structured values between their stored form
// and the types callers use. The non-blob value fields read through GetData into a local buffer,
// where false means null, and write a prepared buffer through SetData. Blob fields go through the
// dataset's blob calls instead, mostly by way of ReadAll and WriteAll, and the memo classes add
// character conversion on top. Structured fields build their value from the child fields in the
// dataset's list. The two helpers here split a millisecond count into a day number and a time of
// day for date and time fields.
std::int64_t DateOfMSecs(TDateTime value) {
    return DateTimeToMSecs(value) / std::int64_t(MSecsPerDay);
}
// The remainder after whole days: a value at noon gives 43,200,000.
std::int64_t TimeOfMSecs(TDateTime value) {
    return DateTimeToMSecs(value) % std::int64_t(MSecsPerDay);
}

} // namespace

// ---------------------------------------------------------------------------
// Dates and times
// ---------------------------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftDateTime) {}
// The date and time classes share this constructor; the type it sets decides the buffer layout and
// the text conversions used below.
TDateTimeField::TDateTimeField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
    SetDataType(Type);
}
TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner, ftDate) {}
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftTime) {}

// Returns false for null. The stored form depends on the type: a 32-bit day number, 32-bit
// milliseconds since midnight, or a double holding milliseconds. Value is zeroed first, so callers
// may ignore the result and read null as 0.
bool TDateTimeField::GetValue(TDateTime& Value) const {
    Value = 0;
    switch (DataType()) {
    case ftDate: {
        std::int32_t days = 0;
        if (!GetData(&days)) return false;
        // The product needs 64 bits: day 738,000 is 63,763,200,000,000 milliseconds, far beyond a
        // 32-bit integer.
        Value = MSecsToDateTime(std::int64_t(days) * std::int64_t(MSecsPerDay));
        return true;
    }
    case ftTime: {
        std::int32_t ms = 0;
        if (!GetData(&ms)) return false;
        // Yields a fraction of a day with no date part: 21,600,000 ms (06:00) becomes 0.25.
        Value = double(ms) / MSecsPerDay;
        return true;
    }
    default: {
        double ms = 0;
        if (!GetData(&ms)) return false;
        // Rounds to the nearest millisecond; a plain cast would cut off a stored fraction.
        Value = MSecsToDateTime(std::int64_t(std::llround(ms)));
        return true;
    }
    }
}

// The counterpart of GetValue; it must write the same three layouts that GetValue reads.
void TDateTimeField::SetAsDateTimeValue(TDateTime Value) {
    switch (DataType()) {
    case ftDate: {
        // A whole day (most dates) is its day number without the trip
        // through milliseconds.
        // (The range check comes first: a value outside it, or not a
        // number, has no integer form.)
        const bool wholeDay =
            Value > MinDateTime - 1 && Value < MaxDateTime + 1 && double(std::int64_t(Value)) == Value;
        // 2.0 is stored as 2 + DateDelta directly. 2.75 takes the path through milliseconds, where
        // the integer division drops the time of day and leaves the same day number.
        const std::int32_t days =
            wholeDay ? std::int32_t(std::int64_t(Value) + DateDelta) : std::int32_t(DateOfMSecs(Value));
        SetData(&days);
        break;
    }
    case ftTime: {
        // The date part is dropped. The remainder stays below 86,400,000 in size and so fits 32
        // bits.
        const std::int32_t ms = std::int32_t(TimeOfMSecs(Value));
        SetData(&ms);
        break;
    }
    default: {
        const double ms = double(DateTimeToMSecs(Value));
        SetData(&ms);
        break;
    }
    }
}

// Null reads as 0, which is also a valid date and time; callers that care must test IsNull.
TDateTime TDateTimeField::GetAsDateTime() const {
    TDateTime v;
    GetValue(v);
    return v;
}

// A TDateTime is already a number of days, so no conversion is needed.
double TDateTimeField::GetAsFloat() const {
    return GetAsDateTime();
}

// Tests the result of GetValue so that null maps to the null time stamp and not to the date for 0.
TSQLTimeStamp TDateTimeField::GetAsSQLTimeStamp() const {
    TDateTime v;
    if (!GetValue(v)) return NullSQLTimeStamp;
    return DateTimeToSQLTimeStamp(v);
}

void TDateTimeField::SetAsSQLTimeStampValue(const TSQLTimeStamp& Value) {
    SetAsDateTimeValue(SQLTimeStampToDateTime(Value));
}

// Null gives empty text even when a display format is set.
void TDateTimeField::GetText(std::string& Text, bool DisplayText) const {
    TDateTime v;
    if (!GetValue(v)) {
        Text.clear();
        return;
    }
    // The custom format applies to display alone. Text for editing takes the standard form for the
    // field's type.
    if (DisplayText && !FDisplayFormat.empty()) {
        Text = FormatDateTime(FDisplayFormat, v);
        return;
    }
    switch (DataType()) {
    case ftDate:
        Text = DateToStr(v);
        break;
    case ftTime:
        Text = TimeToStr(v);
        break;
    default:
        Text = DateTimeToStr(v);
        break;
    }
}

// Asks for the non-display text, so FDisplayFormat has no influence on the string value.
std::string TDateTimeField::GetAsString() const {
    std::string text;
    GetText(text, false);
    return text;
}

void TDateTimeField::SetAsStringValue(const std::string& Value) {
    // Empty text means null and must not reach the parsers.
    if (Value.empty()) {
        Clear();
        return;
    }
    switch (DataType()) {
    case ftDate:
        SetAsDateTimeValue(StrToDate(Value));
        break;
    case ftTime:
        SetAsDateTimeValue(StrToTime(Value));
        break;
    default:
        SetAsDateTimeValue(StrToDateTime(Value));
        break;
    }
}

Variant TDateTimeField::GetAsVariant() const {
    TDateTime v;
    if (!GetValue(v)) return Null();
    return Variant::FromDate(v);
}

// Strings go through the parser for the field's type, so an empty string clears the field.
void TDateTimeField::SetVarValue(const Variant& Value) {
    if (VarIsStr(Value))
        SetAsStringValue(Value.AsString());
    else
        SetAsDateTimeValue(Value.AsDateTime());
}

TSQLTimeStampField::TSQLTimeStampField(TComponent* AOwner) : TSQLTimeStampField(AOwner, ftTimeStamp) {}
TSQLTimeStampField::TSQLTimeStampField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
    SetDataType(Type);
}

// Null becomes NullSQLTimeStamp; GetAsString and GetAsVariant call GetData themselves to keep null
// apart.
TSQLTimeStamp TSQLTimeStampField::GetAsSQLTimeStamp() const {
    TSQLTimeStamp ts;
    if (!GetData(&ts)) return NullSQLTimeStamp;
    return ts;
}

void TSQLTimeStampField::SetAsSQLTimeStampValue(const TSQLTimeStamp& Value) {
    SetData(&Value);
}
TDateTime TSQLTimeStampField::GetAsDateTime() const {
    // Null is answered first, so that the null time stamp is not put through the date conversion.
    if (IsNull()) return 0;
    return SQLTimeStampToDateTime(GetAsSQLTimeStamp());
}
void TSQLTimeStampField::SetAsDateTimeValue(TDateTime Value) {
    SetAsSQLTimeStampValue(DateTimeToSQLTimeStamp(Value));
}

std::string TSQLTimeStampField::GetAsString() const {
    TSQLTimeStamp ts;
    if (!GetData(&ts)) return {};
    return SQLTimeStampToStr("", ts);
}

// As in the date fields, empty text stores null.
void TSQLTimeStampField::SetAsStringValue(const std::string& Value) {
    if (Value.empty())
        Clear();
    else
        SetAsSQLTimeStampValue(StrToSQLTimeStamp(Value));
}

Variant TSQLTimeStampField::GetAsVariant() const {
    TSQLTimeStamp ts;
    if (!GetData(&ts)) return Null();
    return Variant(ts);
}

// String variants are parsed here; others rely on the variant's own time stamp conversion.
void TSQLTimeStampField::SetVarValue(const Variant& Value) {
    if (VarIsStr(Value))
        SetAsStringValue(Value.AsString());
    else
        SetAsSQLTimeStampValue(Value.AsSQLTimeStamp());
}

TSQLTimeStampOffsetField::TSQLTimeStampOffsetField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftTimeStampOffset);
}

// The buffer holds a time stamp with an offset, which has to be converted before it can be
// returned as a plain one.
TSQLTimeStamp TSQLTimeStampOffsetField::GetAsSQLTimeStamp() const {
    TSQLTimeStampOffset ts;
    if (!GetData(&ts)) return NullSQLTimeStamp;
    return SQLTimeStampOffsetToSQLTimeStamp(ts);
}

// The plain stamp carries no offset, so the conversion supplies one before storing.
void TSQLTimeStampOffsetField::SetAsSQLTimeStampValue(const TSQLTimeStamp& Value) {
    const TSQLTimeStampOffset ts = SQLTimeStampToSQLTimeStampOffset(Value);
    SetData(&ts);
}

// Null reads as 0 without a conversion.
TDateTime TSQLTimeStampOffsetField::GetAsDateTime() const {
    TSQLTimeStampOffset ts;
    if (!GetData(&ts)) return 0;
    return SQLTimeStampOffsetToDateTime(ts);
}

void TSQLTimeStampOffsetField::SetAsDateTimeValue(TDateTime Value) {
    const TSQLTimeStampOffset ts = DateTimeToSQLTimeStampOffset(Value);
    SetData(&ts);
}

std::string TSQLTimeStampOffsetField::GetAsString() const {
    TSQLTimeStampOffset ts;
    if (!GetData(&ts)) return {};
    // The text form is the one Variant uses for this type; SetAsStringValue also goes through
    // Variant in the other direction.
    return Variant(ts).AsString();
}

// Empty text clears the field. Other text is wrapped in a variant and parsed by the conversion in
// SetVarValue.
void TSQLTimeStampOffsetField::SetAsStringValue(const std::string& Value) {
    if (Value.empty())
        Clear();
    else
        SetVarValue(Variant(Value));
}

Variant TSQLTimeStampOffsetField::GetAsVariant() const {
    TSQLTimeStampOffset ts;
    if (!GetData(&ts)) return Null();
    return Variant(ts);
}

// Strings need no branch of their own here, because AsSQLTimeStampOffset is asked to convert
// whatever the variant holds.
void TSQLTimeStampOffsetField::SetVarValue(const Variant& Value) {
    const TSQLTimeStampOffset ts = Value.AsSQLTimeStampOffset();
    SetData(&ts);
}

// ---------------------------------------------------------------------------
// Variants
// ---------------------------------------------------------------------------

TVariantField::TVariantField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftVariant);
}

Variant TVariantField::GetAsVariant() const {
    // The buffer is a live Variant object, not raw bytes. TField::GetData assigns to it during
    // validation, so it must be constructed beforehand.
    Variant v;
    if (!GetData(&v)) return Null();
    return v;
}

// Passes the address of the Variant itself, the same form GetAsVariant reads.
void TVariantField::SetVarValue(const Variant& Value) {
    SetData(&Value);
}

// ---------------------------------------------------------------------------
// Bytes
// ---------------------------------------------------------------------------

TBytesField::TBytesField(TComponent* AOwner) : TBytesField(AOwner, ftBytes) {}
TBytesField::TBytesField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
    SetDataType(Type);
    // Sixteen bytes is the starting size. The qualified call runs the base version, whatever a
    // derived class defines.
    TField::SetSize(16);
}
TVarBytesField::TVarBytesField(TComponent* AOwner) : TBytesField(AOwner, ftVarBytes) {}

// Returns Size() bytes for a non-null value, including zero padding, and an empty vector for null.
// A negative size counts as 0.
std::vector<std::uint8_t> TBytesField::GetAsBytes() const {
    std::vector<std::uint8_t> buf(size_t(std::max(Size(), 0)));
    if (!GetData(buf.data())) return {};
    return buf;
}

void TBytesField::SetAsBytesValue(const std::vector<std::uint8_t>& Value) {
    std::vector<std::uint8_t> buf(size_t(std::max(Size(), 0)));
    // Shorter input is padded with zeros, longer input is cut. With size 4, {1, 2} is stored as 1,
    // 2, 0, 0, and six bytes keep their first four.
    std::memcpy(buf.data(), Value.data(), std::min(Value.size(), buf.size()));
    SetData(buf.data());
}

// The buffer starts with a 16-bit length, followed by room for Size() data bytes; just the used
// part is returned.
std::vector<std::uint8_t> TVarBytesField::GetAsBytes() const {
    std::vector<std::uint8_t> buf(size_t(std::max(Size(), 0)) + 2);
    if (!GetData(buf.data())) return {};
    std::uint16_t len;
    std::memcpy(&len, buf.data(), 2);
    // Limits a stored length to the field size, so the copy below stays inside the buffer: 300 in
    // a 16-byte field becomes 16.
    len = std::uint16_t(std::min<int>(len, Size()));
    return std::vector<std::uint8_t>(buf.begin() + 2, buf.begin() + 2 + len);
}

void TVarBytesField::SetAsBytesValue(const std::vector<std::uint8_t>& Value) {
    std::vector<std::uint8_t> buf(size_t(std::max(Size(), 0)) + 2);
    // The stored length is that of the data after cutting. With size 4, two bytes are stored as
    // length 2, the two bytes and two zeros.
    const std::uint16_t len = std::uint16_t(std::min(Value.size(), size_t(Size())));
    std::memcpy(buf.data(), &len, 2);
    std::memcpy(buf.data() + 2, Value.data(), len);
    SetData(buf.data());
}

// Bytes become characters one for one, without any encoding conversion; SetAsStringValue does the
// reverse.
std::string TBytesField::GetAsString() const {
    const auto b = GetAsBytes();
    return std::string(b.begin(), b.end());
}

void TBytesField::SetAsStringValue(const std::string& Value) {
    SetAsBytesValue(std::vector<std::uint8_t>(Value.begin(), Value.end()));
}

Variant TBytesField::GetAsVariant() const {
    // Null must be tested separately: GetAsBytes returns an empty vector for null, which would
    // look like an empty value.
    if (IsNull()) return Null();
    const auto b = GetAsBytes();
    return Variant::FromBytes(b);
}

void TBytesField::SetVarValue(const Variant& Value) {
    SetAsBytesValue(Value.AsBytes());
}

// ---------------------------------------------------------------------------
// Blobs
// ---------------------------------------------------------------------------

TBlobField::TBlobField(TComponent* AOwner) : TBlobField(AOwner, ftBlob) {}
TBlobField::TBlobField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
    SetDataType(Type);
}
TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner, ftMemo) {}
TWideMemoField::TWideMemoField(TComponent* AOwner) : TBlobField(AOwner, ftWideMemo) {}
TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner, ftGraphic) {}

// Raises an error when the field has no dataset. The casts are needed because the dataset's calls
// take a non-const field.
std::string TBlobField::ReadAll() const {
    if (!DataSet()) DatabaseErrorFmt(SNoDataSet, {DisplayName()});
    std::string bytes;
    // The dataset may hand over the bytes directly; a stream is opened just when it declines.
    if (DataSet()->GetBlobBytes(const_cast<TBlobField*>(this), bytes)) return bytes;
    auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    // Without a stream the value reads as empty and no error is raised.
    if (!stream) return {};
    return stream->ReadRemaining();
}

// Replaces the value through a write stream. If the dataset supplies no stream, nothing is written
// and no error is raised.
void TBlobField::WriteAll(const std::string& Bytes) {
    if (!DataSet()) DatabaseErrorFmt(SNoDataSet, {DisplayName()});
    auto stream = DataSet()->CreateBlobStream(this, bmWrite);
    if (stream) stream->WriteBuffer(Bytes.data(), std::int64_t(Bytes.size()));
}

// Opens a read stream just to ask for its size. A missing dataset or stream counts as size 0.
int TBlobField::BlobSize() const {
    if (!DataSet()) return 0;
    auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    return stream ? int(stream->Size()) : 0;
}

// Copies from stream to stream, so the content is not first collected in a string as WriteAll
// would need.
void TBlobField::LoadFromStream(TStream& Stream) {
    auto stream = DataSet()->CreateBlobStream(this, bmWrite);
    if (stream) stream->CopyFrom(Stream, 0);
}

// The whole value is read into memory before the first byte goes to the target.
void TBlobField::SaveToStream(TStream& Stream) const {
    const std::string bytes = ReadAll();
    Stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
}

void TBlobField::LoadFromFile(const std::string& FileName) {
    // The file is read before WriteAll opens the blob's write stream, so a read that throws leaves
    // the field as it was.
    WriteAll(framework::ReadFileBytes(FileName));
}
void TBlobField::SaveToFile(const std::string& FileName) const {
    // The field is read first, so a missing dataset raises its error before the file is touched.
    framework::WriteFileBytes(FileName, ReadAll());
}

std::string TBlobField::GetAsString() const {
    return ReadAll();
}
void TBlobField::SetAsStringValue(const std::string& Value) {
    WriteAll(Value);
}

std::vector<std::uint8_t> TBlobField::GetAsBytes() const {
    if (DataSet()) {
        std::vector<std::uint8_t> bytes;
        // Tries the direct call with a byte vector, which saves the copy out of ReadAll's string.
        // Without a dataset the code falls through to ReadAll, which raises the error.
        if (DataSet()->GetBlobBytes(const_cast<TBlobField*>(this), bytes)) return bytes;
    }
    const std::string s = ReadAll();
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

void TBlobField::SetAsBytesValue(const std::vector<std::uint8_t>& Value) {
    WriteAll(std::string(Value.begin(), Value.end()));
}

Variant TBlobField::GetAsVariant() const {
    // Keeps null apart from an empty blob; ReadAll returns an empty string for an empty one.
    if (IsNull()) return Null();
    const std::string s = ReadAll();
    // The span points into s, so s has to stay alive during the call.
    return Variant::FromBytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

void TBlobField::SetVarValue(const Variant& Value) {
    // An array variant is stored byte for byte; other values are stored as their 8-bit text.
    if (Value.IsArray())
        SetAsBytesValue(Value.AsBytes());
    else
        WriteAll(Value.AsAnsiString());
}

// Display shows a marker instead of the content, and its case tells the state: lower case for
// null, upper case for a value.
void TBlobField::GetText(std::string& Text, bool DisplayText) const {
    if (DisplayText)
        Text = IsNull() ? "(blob)" : "(BLOB)";
    else
        Text = GetAsString();
}

// The memo is stored in the 8-bit code page, while the string value is UTF-8.
std::string TMemoField::GetAsString() const {
    return ToUtf8(ReadAll());
}
void TMemoField::SetAsStringValue(const std::string& Value) {
    // ASCII is the same in both encodings and is written as it stands. Other text is converted:
    // "é" arrives as two UTF-8 bytes and is stored as the single byte 0xE9.
    if (IsAsciiText(Value))
        WriteAll(Value);
    else
        WriteAll(Utf8ToCp1252(Value));
}

Variant TMemoField::GetAsVariant() const {
    if (IsNull()) return Null();
    // The variant is built from the stored code page bytes, not from the UTF-8 form GetAsString
    // returns.
    return Variant::FromAnsiString(ReadAll());
}

void TMemoField::SetVarValue(const Variant& Value) {
    WriteAll(Value.AsAnsiString());
}

// Same convention as for blobs: the marker's case separates null from a value.
void TMemoField::GetText(std::string& Text, bool DisplayText) const {
    if (DisplayText)
        Text = IsNull() ? "(memo)" : "(MEMO)";
    else
        Text = GetAsString();
}

std::u16string TWideMemoField::GetAsWideString() const {
    const std::string bytes = ReadAll();
    // Two bytes make one UTF-16 unit. An odd last byte is left out: five bytes give two units.
    std::u16string w(bytes.size() / 2, u'\0');
    std::memcpy(w.data(), bytes.data(), w.size() * 2);
    return w;
}

void TWideMemoField::SetAsWideStringValue(const std::u16string& Value) {
    // Stores the bare UTF-16 units, two bytes each, with no terminator and no length prefix.
    WriteAll(std::string(reinterpret_cast<const char*>(Value.data()), Value.size() * 2));
}

std::string TWideMemoField::GetAsString() const {
    return Utf16ToUtf8(GetAsWideString());
}
void TWideMemoField::SetAsStringValue(const std::string& Value) {
    SetAsWideStringValue(Utf8ToUtf16(Value));
}
// The 8-bit accessors convert by way of UTF-16; characters the code page lacks depend on what
// Utf16ToCp1252 does with them.
std::string TWideMemoField::GetAsAnsiString() const {
    return Utf16ToCp1252(GetAsWideString());
}
void TWideMemoField::SetAsAnsiStringValue(const std::string& Value) {
    SetAsWideStringValue(Cp1252ToUtf16(Value));
}

Variant TWideMemoField::GetAsVariant() const {
    // GetAsWideString returns an empty string for an empty memo, so null is tested before it is
    // called.
    if (IsNull()) return Null();
    const std::u16string w = GetAsWideString();
    return Variant(std::u16string_view(w));
}

void TWideMemoField::SetVarValue(const Variant& Value) {
    SetAsWideStringValue(Value.AsWideString());
}

void TWideMemoField::GetText(std::string& Text, bool DisplayText) const {
    if (DisplayText)
        Text = IsNull() ? "(widememo)" : "(WIDEMEMO)";
    else
        Text = GetAsString();
}

// ---------------------------------------------------------------------------
// Structured values
// ---------------------------------------------------------------------------

TObjectField::TObjectField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
    SetDataType(Type);
}

// The dataset keeps parents and children in one list, so children are picked out by their
// ParentField, in list order. Two children holding Main and 12 give "(Main, 12)". A nested
// structured child adds its own parentheses.
std::string TObjectField::GetAsString() const {
    std::string text = "(";
    bool first = true;
    // Without a dataset there are no children to visit, and the result is an empty pair of
    // parentheses.
    if (!DataSet()) return "()";
    for (TField* f : DataSet()->Fields()) {
        if (f->ParentField() != this) continue;
        if (!first) text += ", ";
        text += f->AsString();
        first = false;
    }
    return text + ")";
}

// Collects the same children as GetAsString, but as variants in an array. Without a dataset the
// result is null.
Variant TObjectField::GetAsVariant() const {
    if (!DataSet()) return Null();
    std::vector<Variant> values;
    for (TField* f : DataSet()->Fields())
        if (f->ParentField() == this) values.push_back(f->AsVariant());
    return VarArrayOf(std::span<const Variant>(values));
}
