// What both wire codecs share: the string, memo and uuid readers, and the
// conversions of parameter variants into the provider's value objects.
#include "data/postgresql/PgConverters.h"
#include "data/postgresql/PgLargeObject.h"
#include "data/postgresql/PgObjectsRow.h"

#include "data/postgresql/detail/PgConvertSupport.h"
#include "data/postgresql/detail/PgLocalTime.h"
#include "data/postgresql/detail/PgValueTexts.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace txt = postgresql_detail::pgvaluetext;

namespace {

// A new value object that frees itself unless handed out.
template <class T> struct NewObject {
    // Created at once, so the guard must be declared before any conversion that can throw; the
    // destructor then covers every later exit.
    T* Object = new T;
    ~NewObject() {
        // Released through Free rather than delete. After Release the pointer is null and nothing
        // happens here.
        if (Object) Object->Free();
    }
    T* Release() {
        T* result = Object;
        // Clearing the member is what passes ownership on; without it the destructor would free
        // the object the caller has just received.
        Object = nullptr;
        return result;
    }
};

// The value object a variant carries, of class T or derived, or nullptr
// when it carries none; another object is refused.
template <class T> T* CarriedObject(const Variant& Value) {
    // Only varUnknown is treated as carrying an object, so nullptr tells the caller to go on and
    // convert the plain value.
    if (Value.VType() != varUnknown) return nullptr;
    // A varUnknown variant with a null object also fails the cast, so it is refused and not
    // mistaken for a plain value.
    T* object = dynamic_cast<T*>(Value.AsObject());
    if (!object) throw Exception(txt::CannotConvertType);
    return object;
}

[[noreturn]] void Refuse() {
    throw Exception(txt::CannotConvertType);
}

} // namespace

// Always throws, so a codec can call it as its last step once a value's length turns out wrong.
// Consumed is how many bytes of the value were already read.
void TPgBufferConverter::BadLength(TPgBufferProvider* Source, int Size, int Consumed, const char* TypeName) {
    int rest = Size - Consumed;
    // The unread bytes are taken off the stream first, as the next read would otherwise start
    // inside this value. With Size 6 and Consumed 4, two bytes are dropped.
    if (rest > 0) Source->ReadStringAsBytes(rest);
    throw EConvertError(Format(txt::BadValueLength, {Size, TypeName}));
}

// ---------------------------------------------------------------------------
// Shared readers
// ---------------------------------------------------------------------------

void TPgBufferConverter::ReadString(TPgBufferProvider* Source, int& Size, void* Dest, bool Trim,
                                    int DestSize) {
    char* dest = static_cast<char*>(Dest);
    int n;
    // The direct read needs room for Size bytes and a terminator, hence DestSize must be greater
    // than Size, not equal to it: 10 bytes of text need a DestSize of 11.
    if (DestSize < 0 || DestSize > Size) {
        n = Source->ReadAnsiString(dest, Size, true);
    } else {
        // The room is smaller than the wire length: take the text whole and
        // keep what fits rather than write past the field.
        const std::string text = Source->ReadAnsiString(Size);
        // One byte is kept back for the terminator. Text of 10 characters with DestSize 8 gives n
        // = 7; DestSize 0 gives 0 rather than -1.
        n = std::min(static_cast<int>(text.size()), std::max(DestSize - 1, 0));
        if (DestSize > 0) {
            std::memcpy(dest, text.data(), static_cast<size_t>(n));
            dest[n] = '\0';
        }
    }
    if (Trim) {
        // Trailing zero bytes count as padding along with blanks. With DestSize 0, n is already 0,
        // so dest is not read.
        while (n > 0 && (dest[n - 1] == ' ' || dest[n - 1] == '\0'))
            --n;
        if (DestSize != 0) dest[n] = '\0';
    }
    Size = n;
}

// The UTF-16 counterpart of ReadString: Size goes in as wire bytes and comes out as UTF-16 units,
// while DestSize stays in bytes.
void TPgBufferConverter::ReadWideString(TPgBufferProvider* Source, int& Size, void* Dest, bool Trim,
                                        int DestSize) {
    char* dest = static_cast<char*>(Dest);
    int units;
    // A wire byte yields at most one UTF-16 unit, so 2 * Size bytes plus a two-byte terminator
    // hold the longest result: 5 wire bytes need 12 bytes of room.
    if (DestSize < 0 || DestSize >= 2 * Size + 2) {
        units = Source->ReadWideString(dest, Size, true) / 2;
    } else {
        const std::u16string text = Source->ReadWideString(Size);
        // Halving rounds an odd room down and one unit is kept for the terminator: DestSize 7
        // gives 2 units, 6 bytes written in all.
        units = std::min(static_cast<int>(text.size()), std::max(DestSize / 2 - 1, 0));
        if (DestSize >= 2) {
            std::memcpy(dest, text.data(), static_cast<size_t>(units) * 2);
            std::memset(dest + units * 2, 0, 2);
        }
    }
    if (Trim) {
        auto unit = [&](int i) {
            char16_t c;
            // Copied out byte by byte because dest is a plain char buffer that need not be aligned
            // for char16_t.
            std::memcpy(&c, dest + i * 2, 2);
            return c;
        };
        while (units > 0 && (unit(units - 1) == u' ' || unit(units - 1) == u'\0'))
            --units;
        // A room of 0 or 1 byte cannot hold even the terminator, so it is left untouched.
        if (DestSize < 0 || DestSize >= 2) std::memset(dest + units * 2, 0, 2);
    }
    Size = units;
}

// Dest holds a reference to a blob, not character room. The text becomes a single piece appended
// to the blob's data.
void TPgBufferConverter::ReadMemo(TPgBufferProvider* Source, int Size, void* Dest, bool IsJsonb) {
    TBlob* blob = postgresql_detail::ObjectAt<TBlob>(Dest);
    if (IsJsonb && Size > 0) {
        // The binary form of jsonb starts with a version byte that is not part of the text. It
        // must be read off and taken out of Size, or the text read would run one byte too far.
        Source->ReadByte();
        --Size;
    }
    if (Size <= 0) {
        // An empty value goes through the setter, so no zero-length piece is allocated.
        blob->SetAsAnsiString(std::string());
        return;
    }
    // The length is only what the server claims: the text is read whole
    // (its room growing as the bytes arrive) before the blob takes its own.
    const std::string text = Source->ReadAnsiString(Size);
    if (text.empty()) {
        blob->SetAsAnsiString(std::string());
        return;
    }
    TCRBlobData* data = blob->GetData();
    TPieceHeader* piece = nullptr;
    // Sized from the text actually read, not from Size, since the two can differ.
    TCRBlobData::AllocPiece(piece, static_cast<int>(text.size()));
    std::memcpy(PieceData(piece), text.data(), text.size());
    // Used must be set before the piece is appended, as it states how many bytes of the piece hold
    // data.
    piece->Used = static_cast<int>(text.size());
    data->AppendPiece(piece);
    // The piece is appended to the data directly, so the null flag has to be cleared here as well.
    data->FIsNull = false;
}

void TPgBufferConverter::ReadWideMemo(TPgBufferProvider* Source, int Size, void* Dest, bool IsJsonb) {
    TBlob* blob = postgresql_detail::ObjectAt<TBlob>(Dest);
    if (IsJsonb && Size > 0) {
        Source->ReadByte();
        --Size;
    }
    if (Size <= 0) {
        blob->SetAsWideString(std::u16string());
        return;
    }
    // Read whole before the blob takes its room, as in ReadMemo. A text
    // that ends at once (a leading zero byte) is an empty text.
    const std::u16string text = Source->ReadWideString(Size);
    if (text.empty()) {
        blob->SetAsWideString(std::u16string());
        return;
    }
    TCRBlobData* data = blob->GetData();
    TPieceHeader* piece = nullptr;
    // Pieces are measured in bytes, so the count of UTF-16 units is doubled: 3 units take 6 bytes.
    const int bytes = static_cast<int>(text.size() * 2);
    TCRBlobData::AllocPiece(piece, bytes);
    std::memcpy(PieceData(piece), text.data(), static_cast<size_t>(bytes));
    piece->Used = bytes;
    data->AppendPiece(piece);
    data->FIsNull = false;
}

// Size comes out as the characters stored, braces included and terminator excluded. As in
// ReadString, a negative DestSize sets no limit and zero writes nothing.
void TPgBufferConverter::ReadGuid(TPgBufferProvider* Source, int& Size, void* Dest, bool WithBraces,
                                  int DestSize) {
    std::string text = Source->ReadAnsiString(Size);
    // Braces go on before the length is worked out, so 36 characters become 38 and need a DestSize
    // of 39. Text that already opens with a brace is left alone.
    if (WithBraces && !text.empty() && text[0] != '{') text = "{" + text + "}";
    int n = static_cast<int>(text.size());
    if (DestSize >= 0) n = std::min(n, std::max(DestSize - 1, 0));
    char* dest = static_cast<char*>(Dest);
    if (DestSize != 0) {
        std::memcpy(dest, text.data(), static_cast<size_t>(n));
        dest[n] = '\0';
    }
    Size = n;
}

// ---------------------------------------------------------------------------
// Variants to value objects
// ---------------------------------------------------------------------------

void TPgBufferConverter::VarToFmtBcd(const Variant& Value, TBcd& Bcd) {
    switch (Value.VType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
        Bcd = IntegerToBcd(Value.AsInteger());
        return;
    case varSingle:
    case varDouble:
    case varCurrency:
        Bcd = DoubleToBcd(Value.AsDouble());
        return;
    case varLongWord:
    case varInt64:
        // These types can exceed a 32-bit integer, so they are read as 64-bit and passed on as
        // decimal text, which keeps every digit.
        Bcd = StrToBcd(IntToStr(Value.AsInt64()));
        return;
    case varFMTBcd:
        Bcd = Value.AsBcd();
        return;
    default:
        if (VarIsStr(Value)) {
            Bcd = StrToBcd(Value.AsString());
            return;
        }
        throw EConvertError(txt::CannotConvertType);
    }
}

// The contract shared by the converters that return an object: NeedFree false means the object
// still belongs to the variant, true means the caller must free it. Both outputs are reset first
// and set last, so after an exception the caller holds nothing.
void TPgBufferConverter::VarToPgDate(const Variant& Value, TCustomPgTimeStamp*& PgDate, bool& NeedFree) {
    PgDate = nullptr;
    NeedFree = false;
    // The check is against the common base class, so a carried time or timestamp object is
    // accepted here too and handed on as it is.
    if (auto* carried = CarriedObject<TCustomPgTimeStamp>(Value)) {
        PgDate = carried;
        return;
    }
    NewObject<TPgDate> date;
    std::int32_t days;
    switch (Value.VType()) {
    case varDouble:
    case varDate:
        TPgDate::FromDateTime(Value.AsDateTime(), days);
        break;
    case varSQLTimeStamp:
        TPgDate::FromSQLTimeStamp(Value.AsSQLTimeStamp(), days);
        break;
    default:
        if (!VarIsStr(Value)) Refuse();
        TPgDate::FromString(Value.AsString(), days, dsUnknown, doYMD);
        break;
    }
    date.Object->SetDays(days);
    PgDate = date.Release();
    NeedFree = true;
}

void TPgBufferConverter::VarToPgTime(const Variant& Value, bool WithTimeZone, bool& NeedFree,
                                     TCustomPgTimeStamp*& PgTime) {
    PgTime = nullptr;
    NeedFree = false;
    if (auto* carried = CarriedObject<TCustomPgTimeStamp>(Value)) {
        PgTime = carried;
        return;
    }
    NewObject<TPgTime> time;
    std::int64_t ticks;
    // Starts as "no zone", which is what date values keep unless WithTimeZone is set.
    std::int32_t offset = PgNoTimeZoneOffset;
    switch (Value.VType()) {
    case varDouble:
    case varDate:
        TPgTime::FromDateTime(Value.AsDateTime(), ticks);
        // A date-time value carries no zone of its own, so the current local offset is supplied.
        if (WithTimeZone) offset = postgresql_detail::PgCurrentLocalOffset();
        break;
    case varSQLTimeStamp:
        TPgTime::FromSQLTimeStamp(Value.AsSQLTimeStamp(), ticks);
        if (WithTimeZone) offset = postgresql_detail::PgCurrentLocalOffset();
        break;
    default:
        if (!VarIsStr(Value)) Refuse();
        // For text the offset is whatever the parser leaves in it; WithTimeZone plays no part in
        // this branch.
        TPgTime::FromString(Value.AsString(), ticks, offset, dsUnknown, doYMD);
        break;
    }
    time.Object->SetTicks(ticks);
    time.Object->FTimeZoneOffset = offset;
    PgTime = time.Release();
    NeedFree = true;
}

void TPgBufferConverter::VarToPgTimeStamp(const Variant& Value, TCustomPgTimeStamp*& PgTimeStamp,
                                          bool& NeedFree) {
    PgTimeStamp = nullptr;
    NeedFree = false;
    if (auto* carried = CarriedObject<TCustomPgTimeStamp>(Value)) {
        PgTimeStamp = carried;
        return;
    }
    NewObject<TPgTimeStamp> stamp;
    std::int32_t days;
    std::int64_t ticks;
    switch (Value.VType()) {
    case varDouble:
    case varDate:
        TPgTimeStamp::FromDateTime(Value.AsDateTime(), days, ticks);
        break;
    case varSQLTimeStamp:
        TPgTimeStamp::FromSQLTimeStamp(Value.AsSQLTimeStamp(), days, ticks);
        break;
    default: {
        if (!VarIsStr(Value)) Refuse();
        std::int32_t offset;
        TPgTimeStamp::FromString(Value.AsString(), days, ticks, offset, dsUnknown, doYMD);
        break;
    }
    }
    // Days and ticks are separate parts of one timestamp, so both have to be set before the object
    // is released.
    stamp.Object->SetDays(days);
    stamp.Object->SetTicks(ticks);
    PgTimeStamp = stamp.Release();
    NeedFree = true;
}

void TPgBufferConverter::VarToPgInterval(const Variant& Value, TPgInterval*& PgInterval, bool& NeedFree) {
    PgInterval = nullptr;
    NeedFree = false;
    if (auto* carried = CarriedObject<TPgInterval>(Value)) {
        PgInterval = carried;
        return;
    }
    // No number or date stands for an interval here: only a carried interval or text is taken, and
    // the rest is refused before anything is allocated.
    if (!VarIsStr(Value)) Refuse();
    NewObject<TPgInterval> interval;
    // The three parts stay separate, as PostgreSQL keeps them, because a month has no fixed number
    // of days nor a day a fixed number of seconds.
    std::int32_t months, days;
    double seconds;
    TPgInterval::FromString(Value.AsString(), months, days, seconds);
    interval.Object->SetMonthsFull(months);
    interval.Object->SetDays(days);
    interval.Object->SetSecondsFull(seconds);
    PgInterval = interval.Release();
    NeedFree = true;
}

void TPgBufferConverter::VarToPgGeometric(const Variant& Value, int DataType, TPgGeometric*& PgGeometric,
                                          bool& NeedFree) {
    PgGeometric = nullptr;
    NeedFree = false;
    if (auto* carried = CarriedObject<TPgGeometric>(Value)) {
        PgGeometric = carried;
        return;
    }
    if (!VarIsStr(Value)) Refuse();
    // DataType picks the concrete class to build from text; a null result means it names no
    // geometric type and the value is refused.
    TPgGeometric* made = NewPgGeometric(DataType);
    if (!made) Refuse();
    {
        // Text that fails to parse throws out of this block, and the guard then frees the new
        // object. On success the block ends and ownership passes to the caller below.
        platform::ScopeFail undo([&] { made->Free(); });
        made->SetAsString(Value.AsString());
    }
    PgGeometric = made;
    NeedFree = true;
}

void TPgBufferConverter::VarToPgNumeric(const Variant& Value, TPgNumeric*& PgNumeric, bool& NeedFree) {
    PgNumeric = nullptr;
    NeedFree = false;
    if (auto* carried = CarriedObject<TPgNumeric>(Value)) {
        PgNumeric = carried;
        return;
    }
    NewObject<TPgNumeric> numeric;
    switch (Value.VType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        numeric.Object->SetAsLargeint(Value.AsInt64());
        break;
    case varSingle:
    case varDouble:
        numeric.Object->SetAsFloat(Value.AsDouble());
        break;
    case varCurrency:
        // Goes through decimal text rather than a double, so the currency's decimal places are not
        // rounded to a binary fraction.
        numeric.Object->SetAsString(CurrToStr(Value.AsCurrency()));
        break;
    case varBoolean:
        numeric.Object->SetAsInteger(Value.AsInteger());
        break;
    case varFMTBcd:
        numeric.Object->SetAsBCD(Value.AsBcd());
        break;
    default:
        if (!VarIsStr(Value)) Refuse();
        numeric.Object->SetAsString(Value.AsString());
        break;
    }
    PgNumeric = numeric.Release();
    NeedFree = true;
}

// A variant carrying a large object gives that object's OID; one carrying
// any other object is refused, and any other value gives its number (an
// oid is unsigned 32-bit).
void TPgBufferConverter::VarToOID(const Variant& Value, std::int32_t& OID) {
    if (auto* object = CarriedObject<TPgSQLLargeObject>(Value)) {
        OID = object->OID();
        return;
    }
    if (Value.VType() == varUnknown) Refuse();
    const std::int64_t value = Value.AsInt64();
    // Both signed and unsigned readings of 32 bits are accepted, so -1 and 4294967295 give the
    // same OID, while 4294967296 is refused.
    if (value < INT32_MIN || value > std::int64_t(UINT32_MAX)) Refuse();
    // Keeps the bit pattern, so an OID above INT32_MAX is stored as negative: 3000000000 becomes
    // -1294967296.
    OID = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

void TPgBufferConverter::VarToCursor(const Variant& Value, std::string& CursorName) {
    // An object has no meaning as a cursor name; any other value is taken as its text.
    if (Value.VType() == varUnknown) Refuse();
    CursorName = VarToStr(Value);
}

void TPgBufferConverter::VarToPgRow(const Variant& Value, TObjectType* RowType, bool& NeedFree,
                                    TPgRow*& PgRow) {
    PgRow = nullptr;
    NeedFree = false;
    if (auto* carried = CarriedObject<TPgRow>(Value)) {
        // Row types are compared by identity, not by structure. With a null RowType any carried
        // row passes.
        if (RowType && carried->ObjectType() != RowType) Refuse();
        PgRow = carried;
        return;
    }
    if (!VarIsStr(Value)) Refuse();
    // Text can be parsed only against a known row type, so a null RowType, harmless for a carried
    // row, raises an assertion error here.
    auto* rowType = dynamic_cast<TPgRowType*>(RowType);
    if (!rowType) throw EAssertionFailed(txt::AssertPgClasses);
    auto* made = new TPgRow(rowType);
    // Frees the row if parsing its text throws; PgRow is assigned only afterwards, so it never
    // points at a freed row.
    const platform::ScopeFail drop([&] { made->Free(); });
    made->SetAsString(Value.AsString());
    PgRow = made;
    NeedFree = true;
}
