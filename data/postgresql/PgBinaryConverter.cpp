// The binary wire form of values: DataRow values read into record buffers
// and value objects, parameter values written into Bind and COPY messages.
#include "data/postgresql/PgConverters.h"
#include "data/postgresql/PgLargeObject.h"

#include "data/access/CRAccess.h"

#include "data/postgresql/detail/PgConvertSupport.h"
#include "data/postgresql/detail/PgLocalTime.h"
#include "data/postgresql/detail/PgValueTexts.h"
#include "data/storage/CLRClasses.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace txt = postgresql_detail::pgvaluetext;
using postgresql_detail::ObjectAt;
using postgresql_detail::OutOfRange;
using postgresql_detail::PgConnectionState;
using postgresql_detail::StateOf;
using postgresql_detail::Store;

namespace {

// ---------------------------------------------------------------------------
// Numeric wire form
// ---------------------------------------------------------------------------

struct WireNumeric {
    int Weight = 0, Sign = 0, Scale = 0;
    TDigitArray Digits;
};

// The words of a numeric value; the count must fill the value exactly. The
// result lives in a buffer of the thread's own, valid until the thread's
// next numeric: a fetch of a numeric column then allocates nothing a row.
const WireNumeric& ReadWireNumeric(TPgBufferProvider* Source, int Size) {
    if (Size < 8) {
        if (Size > 0) Source->ReadStringAsBytes(Size);
        throw EConvertError(Format(txt::BadValueLength, {Size, "numeric"}));
    }
    thread_local WireNumeric n;
    const int count = Source->ReadWord();
    n.Weight = Source->ReadInt16();
    n.Sign = Source->ReadWord();
    n.Scale = Source->ReadWord();
    if (Size != 8 + 2 * count) {
        int rest = Size - 8;
        if (rest > 0) Source->ReadStringAsBytes(rest);
        throw EConvertError(Format(txt::BadValueLength, {Size, "numeric"}));
    }
    n.Digits.resize(static_cast<size_t>(count));
    for (auto& d : n.Digits)
        d = Source->ReadWord();
    return n;
}

struct NumericHolder {
    TPgNumeric* Object;
    explicit NumericHolder(const WireNumeric& n)
        : Object(new TPgNumeric(n.Weight, n.Scale, n.Sign, n.Digits)) {}
    ~NumericHolder() { Object->Free(); }
};

// NaN and the infinities carry no digits; read as they are they would give
// a silent 0 (or a negative zero), so a destination that cannot hold them
// refuses them, as the text form does.
void RefuseSpecialNumeric(const WireNumeric& n, const char* Target) {
    if (n.Sign == NUMERIC_NAN) OutOfRange(SNumericNaN, Target);
    if (n.Sign == NUMERIC_INF) OutOfRange(SNumericInfinity, Target);
    if (n.Sign == NUMERIC_NEGINF) OutOfRange(SNumericNegInfinity, Target);
}

// NaN and the infinities as the double that holds them.
bool SpecialNumericToFloat(const WireNumeric& n, double& Value) {
    if (n.Sign == NUMERIC_NAN)
        Value = std::nan("");
    else if (n.Sign == NUMERIC_INF)
        Value = HUGE_VAL;
    else if (n.Sign == NUMERIC_NEGINF)
        Value = -HUGE_VAL;
    else
        return false;
    return true;
}

// The value times 10^4 in 64 bits; digits after the fourth decimal place
// are cut, a value beyond the range is refused.
std::int64_t NumericToBCD(const WireNumeric& n) {
    RefuseSpecialNumeric(n, "a BCD field");
    __int128 acc = 0;
    const __int128 limit = (__int128(1) << 63);
    const int count = static_cast<int>(n.Digits.size());
    for (int i = 0; i < count; ++i) {
        const int w = n.Weight - i;
        const int d = n.Digits[size_t(i)];
        if (w >= 0) {
            if (d == 0) continue;
            if (w > 4) OutOfRange(NumericHolder(n).Object->GetAsString(), "a BCD field");
            __int128 scale = 10000;
            for (int k = 0; k < w; ++k)
                scale *= 10000;
            acc += d * scale;
            if (acc > limit) OutOfRange(NumericHolder(n).Object->GetAsString(), "a BCD field");
        } else if (w == -1) {
            acc += d;
        }
    }
    if (n.Sign != 0) acc = -acc;
    if (acc >= limit) OutOfRange(NumericHolder(n).Object->GetAsString(), "a BCD field");
    return static_cast<std::int64_t>(acc);
}

// The 34-byte decimal of a numeric: integer digits without leading zeros,
// fraction digits up to the 64-digit capacity without trailing zeros. More
// than 64 integer digits cannot be held and are refused.
TBcd NumericToFmtBcd(const WireNumeric& n) {
    RefuseSpecialNumeric(n, "a BCD field");
    TBcd bcd;
    std::string intDigits, fracDigits;
    const int count = static_cast<int>(n.Digits.size());
    auto word = [&](int w) -> int {
        const int index = n.Weight - w;
        return index >= 0 && index < count ? n.Digits[size_t(index)] : 0;
    };
    char group[8];
    if (count > 0) {
        for (int w = n.Weight; w >= 0; --w) {
            std::snprintf(group, sizeof group, "%04d", word(w));
            intDigits += group;
        }
        for (int w = -1; w >= n.Weight - count + 1; --w) {
            std::snprintf(group, sizeof group, "%04d", word(w));
            fracDigits += group;
        }
    }
    const size_t firstDigit = intDigits.find_first_not_of('0');
    intDigits = firstDigit == std::string::npos ? std::string() : intDigits.substr(firstDigit);
    if (intDigits.size() > size_t(MaxFMTBcdFractionSize)) throw EBcdOverflowException("BCD overflow");
    if (fracDigits.size() > MaxFMTBcdFractionSize - intDigits.size())
        fracDigits.resize(MaxFMTBcdFractionSize - intDigits.size());
    while (!fracDigits.empty() && fracDigits.back() == '0')
        fracDigits.pop_back();
    std::string digits = intDigits + fracDigits;
    if (digits.empty()) digits.push_back('0');
    for (size_t k = 0; k < digits.size(); ++k) {
        const std::uint8_t d = static_cast<std::uint8_t>(digits[k] - '0');
        bcd.Fraction[k / 2] |= k % 2 == 0 ? std::uint8_t(d << 4) : d;
    }
    bcd.Precision = static_cast<std::uint8_t>(digits.size());
    bcd.SignSpecialPlaces = static_cast<std::uint8_t>(fracDigits.size() | (n.Sign != 0 ? 0x80 : 0));
    return bcd;
}

// ---------------------------------------------------------------------------
// Geometric wire forms: doubles, points as X then Y
// ---------------------------------------------------------------------------

void ReadPoint(TPgBufferProvider* Source, TPgPoint& Point) {
    Point.SetX(Source->ReadDouble());
    Point.SetY(Source->ReadDouble());
}

void WritePoint(TPgSQLNet* Dest, const TPgPoint& Point) {
    Dest->WriteDouble(Point.X());
    Dest->WriteDouble(Point.Y());
}

// The width of a geometric value follows from its kind (and its point
// count); a value of another width is refused before anything is read.
[[noreturn]] void BadGeometricLength(TPgBufferProvider* Source, int Size, int Consumed,
                                     const char* TypeName) {
    int rest = Size - Consumed;
    if (rest > 0) Source->ReadStringAsBytes(rest);
    throw EConvertError(Format(txt::BadValueLength, {Size, TypeName}));
}

void ReadPgGeometric(TPgBufferProvider* Source, int Size, TPgGeometric* Object, TDataType DataType) {
    auto expect = [&](bool ok, const char* name) {
        if (!ok) BadGeometricLength(Source, Size, 0, name);
    };
    if (auto* point = dynamic_cast<TPgPoint*>(Object)) {
        expect(Size == 16, "point");
        ReadPoint(Source, *point);
    } else if (auto* circle = dynamic_cast<TPgCircle*>(Object)) {
        expect(Size == 24, "circle");
        ReadPoint(Source, *circle->Center());
        circle->SetRadius(Source->ReadDouble());
    } else if (auto* line = dynamic_cast<TPgLine*>(Object)) {
        expect(Size == 24, "line");
        line->SetA(Source->ReadDouble());
        line->SetB(Source->ReadDouble());
        line->SetC(Source->ReadDouble());
    } else if (auto* list = dynamic_cast<TPgPointsArray*>(Object)) {
        int consumed = 0;
        int count = 2;
        if (DataType == dtPgPath || DataType == dtPgPolygon) {
            const bool path = DataType == dtPgPath;
            expect(Size >= (path ? 5 : 4), path ? "path" : "polygon");
            if (path) {
                list->SetIsClosed(Source->ReadByte() != 0);
                ++consumed;
            }
            count = Source->ReadInt32();
            consumed += 4;
            if (count < 0 || Size - consumed != std::int64_t(count) * 16)
                BadGeometricLength(Source, Size, consumed, path ? "path" : "polygon");
        } else {
            expect(Size == 32, DataType == dtPgBox ? "box" : "lseg");
        }
        list->SetCount(count);
        for (int i = 0; i < count; ++i)
            ReadPoint(Source, *list->GetPoint(i));
    } else {
        BadGeometricLength(Source, Size, 0, "geometric");
    }
}

// The value's bytes; the caller writes the length before them.
void WritePgGeometric(TPgSQLNet* Dest, const TPgGeometric& Object) {
    if (auto* point = dynamic_cast<const TPgPoint*>(&Object)) {
        WritePoint(Dest, *point);
    } else if (auto* circle = dynamic_cast<const TPgCircle*>(&Object)) {
        WritePoint(Dest, *circle->Center());
        Dest->WriteDouble(circle->Radius());
    } else if (auto* line = dynamic_cast<const TPgLine*>(&Object)) {
        Dest->WriteDouble(line->A());
        Dest->WriteDouble(line->B());
        Dest->WriteDouble(line->C());
    } else if (auto* list = dynamic_cast<const TPgPointsArray*>(&Object)) {
        const bool path = dynamic_cast<const TPgPath*>(list) != nullptr;
        const bool counted = path || dynamic_cast<const TPgPolygon*>(list) != nullptr;
        const int count = list->GetCount();
        if (!counted && count < 2) throw EConvertError(txt::InvalidGeometric);
        const int points = counted ? count : 2;
        if (path) Dest->WriteByte(list->GetIsClosed() ? 1 : 0);
        if (counted) Dest->WriteInt32(count);
        for (int i = 0; i < points; ++i)
            WritePoint(Dest, *list->GetPoint(i));
    } else {
        throw EConvertError(txt::InvalidGeometric);
    }
}

// ---------------------------------------------------------------------------
// Date-time wire forms
// ---------------------------------------------------------------------------

// Seconds of a time or an interval, in either representation.
double ReadSeconds(TPgBufferProvider* Source, const PgConnectionState& State) {
    if (State.FIntegerDateTimes) return double(Source->ReadInt64()) / 1e6;
    return Source->ReadDouble();
}

// The 8 bytes of a time or timestamp (microseconds, or seconds as a
// double); read before anything else of the value is checked, so that a
// refused value still leaves the row in step.
std::int64_t ReadRawTime(TPgBufferProvider* Source) {
    return Source->ReadInt64();
}

double RawSeconds(std::int64_t Raw) {
    return std::bit_cast<double>(Raw);
}

// A time of day has no infinities: the two markers (and an infinite or
// not-a-number double) belong to timestamps, and as a time they are refused
// rather than kept as a time that prints "infinity" or lies days away. So
// is a double beyond what 64-bit microseconds hold, as the integer form
// has no such time either.
void RefuseInfiniteTime(std::int64_t Raw, const PgConnectionState& State) {
    if (State.FIntegerDateTimes) {
        if (Raw == PgTimeStampPosInfinity) OutOfRange("infinity", "a time");
        if (Raw == PgTimeStampNegInfinity) OutOfRange("-infinity", "a time");
        return;
    }
    const double x = RawSeconds(Raw);
    if (!(std::fabs(x) < 9.2e12)) OutOfRange(FloatToStr(x), "a time");
}

std::int64_t TicksOf(std::int64_t Raw, const PgConnectionState& State) {
    RefuseInfiniteTime(Raw, State);
    if (State.FIntegerDateTimes) return Raw;
    const double x = RawSeconds(Raw);
    return static_cast<std::int64_t>(std::nearbyint(x * 1e6));
}

// A timestamp as days from 2000-01-01 and microseconds; an infinite value
// only sets the ticks.
void SplitTimeStamp(std::int64_t Raw, const PgConnectionState& State, std::int32_t& Days,
                    std::int64_t& Ticks) {
    if (State.FIntegerDateTimes) {
        const std::int64_t t = Raw;
        if (t == PgTimeStampPosInfinity || t == PgTimeStampNegInfinity) {
            Ticks = t;
            return;
        }
        // Floor division that cannot overflow at the ends of the range.
        std::int64_t days = t / McSecsPerDay;
        Ticks = t % McSecsPerDay;
        if (Ticks < 0) {
            Ticks += McSecsPerDay;
            --days;
        }
        Days = static_cast<std::int32_t>(days);
        return;
    }
    const double x = RawSeconds(Raw);
    if (std::isinf(x)) {
        Ticks = x > 0 ? PgTimeStampPosInfinity : PgTimeStampNegInfinity;
        return;
    }
    const double days = std::floor(x / 86400);
    // A day count beyond 32 bits (or not a number) is no time stamp.
    if (!(days >= INT32_MIN && days <= INT32_MAX)) OutOfRange(FloatToStr(x), "a timestamp");
    Days = static_cast<std::int32_t>(days);
    Ticks = static_cast<std::int64_t>(std::nearbyint((x - days * 86400) * 1e6));
}

void ReadTimeStamp(TPgBufferProvider* Source, const PgConnectionState& State, std::int32_t& Days,
                   std::int64_t& Ticks) {
    SplitTimeStamp(ReadRawTime(Source), State, Days, Ticks);
}

bool IsInfinite(std::int64_t Ticks) {
    return Ticks == PgTimeStampPosInfinity || Ticks == PgTimeStampNegInfinity;
}

// Today's day number (from 2000-01-01), for times with a zone.
std::int32_t Today() {
    std::int32_t days;
    TPgDate::FromDateTime(Now(), days);
    return days;
}

} // namespace

namespace {

// A member of a composite kept as text whose binary form is not its text:
// geometric values, intervals and uuids read as strings.
bool IsBinaryStandIn(TDataType DataType, TDataType SubDataType) {
    const bool text = DataType == dtString || DataType == dtExtString || DataType == dtWideString ||
                      DataType == dtExtWideString || DataType == dtMemo || DataType == dtWideMemo;
    return text && (IsPgGeometricType(SubDataType) || SubDataType == dtPgInterval || SubDataType == dtGuid);
}

// The text of a value whose binary form is read as its own type.
std::string ReadStandInText(TPgBufferProvider* Source, int Size, TDataType Type,
                            const postgresql_detail::PgConnectionState* Connection) {
    if (Type == dtGuid) {
        char guid[48] = {};
        TPgBinaryConverter::ReadValue(Source, Size, guid, dtGuid, dtGuid, false, Connection,
                                      int(sizeof guid));
        return std::string(guid, size_t(Size));
    }
    TSharedObject* object = IsPgGeometricType(Type) ? static_cast<TSharedObject*>(NewPgGeometric(Type))
                                                    : static_cast<TSharedObject*>(new TPgInterval());
    const platform::ScopeExit drop([&] { object->Free(); });
    alignas(void*) std::uint8_t slot[sizeof(void*)];
    storage_detail::StoreSlot(slot, object);
    TPgBinaryConverter::ReadValue(Source, Size, slot, Type, Type, false, Connection);
    return static_cast<TPgSharedObject*>(object)->GetAsString();
}

// Stores text into a string or memo member of a row.
void StoreText(std::uint8_t* Place, const TAttribute& Attr, const std::string& Text) {
    const TDataType t = Attr.FDataType;
    if (t == dtMemo || t == dtWideMemo) {
        auto* blob = ObjectAt<TBlob>(Place);
        if (blob->IsUnicode())
            blob->SetAsWideString(Utf8ToUtf16(Text));
        else
            blob->SetAsAnsiString(Text);
        return;
    }
    const bool wide = t == dtWideString || t == dtExtWideString;
    const std::u16string wideText = wide ? Utf8ToUtf16(Text) : std::u16string();
    size_t n = wide ? wideText.size() : Text.size();
    if (t == dtString || t == dtWideString) n = std::min<size_t>(n, Attr.FLength);
    const size_t bytes = wide ? 2 * n + 2 : n + 1;
    std::uint8_t* dest = Place + 2;
    if (t == dtExtString || t == dtExtWideString) {
        void* block = std::calloc(bytes, 1);
        if (!block) throw std::bad_alloc();
        std::free(storage_detail::LoadSlot(Place + 2));
        storage_detail::StoreSlot(Place + 2, block);
        dest = static_cast<std::uint8_t*>(block);
    }
    std::memset(dest, 0, bytes);
    std::memcpy(dest, wide ? static_cast<const void*>(wideText.data()) : Text.data(), bytes - (wide ? 2 : 1));
    Store(Place, static_cast<std::uint16_t>(n));
}

} // namespace

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

void TPgBinaryConverter::ReadRow(TPgBufferProvider* Source, int Size, TPgRow* Row, bool Trim,
                                 const PgConnectionState* Connection) {
    // The value is consumed whole even when a part of it is refused, so the
    // message stays in step.
    int left = Size;
    const platform::ScopeFail skip([&] {
        if (left > 0) Source->ReadStringAsBytes(left);
    });
    auto bad = [&] { throw EConvertError(Format(txt::BadValueLength, {Size, "composite"})); };
    auto take = [&](int n) {
        if (n > left) bad();
        left -= n;
    };
    TPgRowType* type = Row ? Row->RowType() : nullptr;
    if (!type) throw EAssertionFailed(txt::AssertPgClasses);
    std::uint8_t* buffer = Row->Buffer();
    take(4);
    const int count = Source->ReadInt32();
    if (count != type->GetAttributeCount()) bad();
    for (int i = 0; i < count; ++i) {
        const auto* attr = static_cast<const TPgAttribute*>(type->GetAttributes(i));
        take(8);
        Source->ReadInt32(); // the attribute's type OID
        int length = Source->ReadInt32();
        std::uint8_t* indicator = buffer + type->FSize + i;
        if (length < 0) {
            *indicator = 255;
            continue;
        }
        take(length);
        std::uint8_t* place = buffer + attr->FOffset;
        const TDataType t = attr->FDataType;
        const bool isText = t == dtString || t == dtExtString || t == dtWideString || t == dtExtWideString;
        if (IsBinaryStandIn(t, attr->FSubDataType)) {
            // Kept as text, sent in its own binary form: read as its type,
            // stored as its text.
            StoreText(place, *attr, ReadStandInText(Source, length, attr->FSubDataType, Connection));
            *indicator = 0;
            continue;
        }
        void* into = isText ? place + 2 : place;
        if (t == dtExtString || t == dtExtWideString) {
            // A block of its own, as long as the value with its terminator.
            const size_t bytes = t == dtExtString ? size_t(length) + 1 : 2 * size_t(length) + 2;
            void* block = std::calloc(bytes, 1);
            if (!block) throw std::bad_alloc();
            std::free(storage_detail::LoadSlot(place + 2));
            storage_detail::StoreSlot(place + 2, block);
            ReadValue(Source, length, block, t, attr->FSubDataType, Trim, Connection, int(bytes));
        } else if (isText) {
            ReadValue(Source, length, into, t, attr->FSubDataType, Trim, Connection, attr->FSize - 2);
        } else {
            ReadValue(Source, length, into, t, attr->FSubDataType, Trim, Connection);
        }
        if (isText) Store(place, static_cast<std::uint16_t>(length));
        *indicator = 0;
    }
    if (left > 0) bad();
}

void TPgBinaryConverter::ReadValue(TPgBufferProvider* Source, int& Size, void* Dest, TDataType DataType,
                                   TDataType SubDataType, bool Trim, const PgConnectionState* Connection,
                                   int DestSize) {
    const PgConnectionState& state = StateOf(Connection);
    const bool numericSource = SubDataType == dtPgNumeric || SubDataType == dtPgNumericFloating;
    // Fixed-width values must come with their own width, or the row would
    // be read out of step.
    auto expect = [&](int width, const char* name) {
        if (Size != width) BadLength(Source, Size, 0, name);
    };
    const bool withZone = SubDataType == dtPgTimeTZ;
    const int timeWidth = withZone ? 12 : 8;

    switch (DataType) {
    case dtString:
    case dtExtString:
        ReadString(Source, Size, Dest, Trim, DestSize);
        return;
    case dtWideString:
    case dtExtWideString:
        ReadWideString(Source, Size, Dest, Trim, DestSize);
        return;
    case dtInt16:
    case dtInt32:
    case dtInt64: {
        if (numericSource) {
            const WireNumeric& wire = ReadWireNumeric(Source, Size);
            RefuseSpecialNumeric(wire, DataType == dtInt16   ? "a 16-bit integer"
                                       : DataType == dtInt32 ? "a 32-bit integer"
                                                             : "a 64-bit integer");
            NumericHolder n(wire);
            const std::int64_t v = n.Object->AsLargeint();
            if (DataType == dtInt16) {
                if (v < INT16_MIN || v > INT16_MAX) OutOfRange(n.Object->GetAsString(), "a 16-bit integer");
                Store(Dest, static_cast<std::int16_t>(v));
            } else if (DataType == dtInt32) {
                if (v < INT32_MIN || v > INT32_MAX) OutOfRange(n.Object->GetAsString(), "a 32-bit integer");
                Store(Dest, static_cast<std::int32_t>(v));
            } else {
                Store(Dest, v);
            }
            return;
        }
        if (DataType == dtInt16) {
            expect(2, "smallint");
            Store(Dest, Source->ReadInt16());
        } else if (DataType == dtInt32) {
            expect(4, "integer");
            Store(Dest, Source->ReadInt32());
        } else {
            expect(8, "bigint");
            Store(Dest, Source->ReadInt64());
        }
        return;
    }
    case dtUInt32:
        // An OID: four bytes read unsigned.
        expect(4, "oid");
        Store(Dest, static_cast<std::uint32_t>(Source->ReadInt32()));
        return;
    case dtSingle:
        expect(4, "real");
        Store(Dest, Source->ReadInt32()); // the float4's bits as they are
        return;
    case dtFloat:
        if (numericSource) {
            const WireNumeric& wire = ReadWireNumeric(Source, Size);
            double value;
            if (!SpecialNumericToFloat(wire, value) &&
                (wire.Digits.empty() ||
                 !TPgNumeric::TryWordsToFloat(wire.Digits.data(), static_cast<int>(wire.Digits.size()),
                                              wire.Weight, wire.Sign, value))) {
                NumericHolder n(wire);
                value = n.Object->AsFloat();
            }
            Store(Dest, value);
        } else if (SubDataType == dtPgSingle) {
            expect(4, "real");
            Store(Dest, static_cast<double>(Source->ReadSingle()));
        } else {
            expect(8, "double precision");
            Store(Dest, Source->ReadDouble());
        }
        return;
    case dtCurrency:
        // 64-bit smallest units (cents for two decimals) from server 8.3
        // on, 32-bit before; the width says which.
        if (Size == 8)
            Store(Dest, double(Source->ReadInt64()) / double(state.MoneyUnit()));
        else if (Size == 4)
            Store(Dest, double(Source->ReadInt32()) / double(state.MoneyUnit()));
        else
            BadLength(Source, Size, 0, "money");
        return;
    case dtBCD:
        Store(Dest, NumericToBCD(ReadWireNumeric(Source, Size)));
        return;
    case dtFMTBCD:
        Store(Dest, NumericToFmtBcd(ReadWireNumeric(Source, Size)));
        return;
    case dtDate:
        expect(4, "date");
        Store(Dest, std::max(double(Source->ReadInt32()) + PostgresBaseDate, MinDateTime));
        return;
    case dtTime: {
        expect(timeWidth, "time");
        const std::int64_t raw = ReadRawTime(Source);
        if (withZone) Source->ReadInt32();
        RefuseInfiniteTime(raw, state);
        const double seconds = state.FIntegerDateTimes ? double(raw) / 1e6 : RawSeconds(raw);
        Store(Dest, seconds / 86400);
        return;
    }
    case dtDateTime: {
        expect(8, "timestamp");
        std::int32_t days = 0;
        std::int64_t ticks = 0;
        ReadTimeStamp(Source, state, days, ticks);
        if (SubDataType == dtPgTimeStampTZ && !IsInfinite(ticks)) UTCTimeToLocalTime(days, ticks);
        Store(Dest, TPgTimeStamp::ToDateTime(days, ticks));
        return;
    }
    case dtSQLTimeStamp: {
        const bool isTime = SubDataType == dtTime || SubDataType == dtPgTime || withZone;
        expect(isTime ? timeWidth : 8, "timestamp");
        std::int32_t days = 0;
        std::int64_t ticks = 0;
        const std::int64_t raw = ReadRawTime(Source);
        const std::int64_t west = withZone ? Source->ReadInt32() : 0;
        if (isTime) RefuseInfiniteTime(raw, state);
        SplitTimeStamp(raw, state, days, ticks);
        if (withZone) {
            // The time is the wall time of its zone (seconds west of UTC):
            // moved to UTC first, so that it turns into local time below.
            AddTimeSpan(days, ticks, west * McSecsPerSec);
        }
        if ((SubDataType == dtPgTimeStampTZ || withZone) && !IsInfinite(ticks))
            UTCTimeToLocalTime(days, ticks);
        TSQLTimeStamp stamp;
        TPgTimeStamp::ToSQLTimeStamp(days, ticks, stamp);
        Store(Dest, stamp);
        return;
    }
    case dtBoolean:
        expect(1, "boolean");
        Store(Dest, static_cast<std::uint16_t>(Source->ReadByte() != 0 ? 1 : 0));
        return;
    case dtBlob: {
        TBlob* blob = ObjectAt<TBlob>(Dest);
        TCRBlobData* data = blob->GetData();
        data->FIsNull = false; // an empty bytea is a value, not NULL
        if (Size == 0) return;
        // The bytes first, the blob's room after: the length is only what
        // the server claims.
        int count = Size;
        const std::uint8_t* bytes = Source->ReadStringAsBytes(count);
        TPieceHeader* piece = nullptr;
        TCRBlobData::AllocPiece(piece, count);
        std::memcpy(PieceData(piece), bytes, static_cast<size_t>(count));
        piece->Used = count;
        data->AppendPiece(piece);
        return;
    }
    case dtMemo:
        ReadMemo(Source, Size, Dest, SubDataType == dtPgJsonb);
        return;
    case dtWideMemo:
        ReadWideMemo(Source, Size, Dest, SubDataType == dtPgJsonb);
        return;
    case dtGuid:
        if (Size == 16) {
            // The uuid's own binary form (its text is 36 characters).
            std::uint8_t bytes[16];
            Source->ReadBytes(bytes, 0, 16);
            char text[40];
            std::snprintf(text, sizeof text,
                          "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                          bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                          bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
            std::string value = state.FUuidWithBraces ? "{" + std::string(text) + "}" : std::string(text);
            int n = static_cast<int>(value.size());
            if (DestSize >= 0) n = std::min(n, std::max(DestSize - 1, 0));
            if (DestSize != 0) {
                std::memcpy(Dest, value.data(), static_cast<size_t>(n));
                static_cast<char*>(Dest)[n] = '\0';
            }
            Size = n;
            return;
        }
        ReadGuid(Source, Size, Dest, state.FUuidWithBraces, DestSize);
        return;
    case dtPgNumeric:
    case dtPgNumericFloating: {
        NumericHolder n(ReadWireNumeric(Source, Size));
        ObjectAt<TPgNumeric>(Dest)->Assign(*n.Object);
        return;
    }
    case dtPgDate:
        expect(4, "date");
        ObjectAt<TPgDate>(Dest)->SetDays(Source->ReadInt32());
        return;
    case dtPgTime: {
        expect(timeWidth, "time");
        auto* time = ObjectAt<TPgTime>(Dest);
        const std::int64_t raw = ReadRawTime(Source);
        // Seconds west of UTC; a server's zones stay within a day.
        const std::int64_t west = withZone ? Source->ReadInt32() : 0;
        std::int64_t ticks = TicksOf(raw, state);
        if (!withZone) {
            time->SetTicks(ticks);
            return;
        }
        if (west <= -SecsPerDay || west >= SecsPerDay) OutOfRange(std::to_string(west), "a time zone");
        std::int32_t zone = static_cast<std::int32_t>(-west);
        std::int32_t days = Today();
        time->SetHasTimeZone(true);
        if (state.FTimeKind == tkLocal) {
            ServerTimeToLocalTime(days, ticks, zone);
            time->SetTicks(ticks);
            time->FTimeZoneOffset = zone;
        } else {
            ServerTimeToUTCTime(days, ticks, zone);
            time->SetTicks(ticks);
            time->FTimeZoneOffset = 0;
        }
        return;
    }
    case dtPgTimeStamp:
    case dtPgTimeStampTZ: {
        expect(8, "timestamp");
        auto* stamp = ObjectAt<TPgTimeStamp>(Dest);
        std::int32_t days = stamp->Days();
        std::int64_t ticks = 0;
        ReadTimeStamp(Source, state, days, ticks);
        if (IsInfinite(ticks)) {
            stamp->SetTicks(ticks);
        } else {
            stamp->SetDays(days);
            stamp->SetTicks(ticks);
        }
        if (SubDataType == dtPgTimeStampTZ) {
            stamp->SetHasTimeZone(true);
            if (!IsInfinite(ticks) && state.FTimeKind == tkLocal) {
                const std::int32_t offset =
                    postgresql_detail::PgLocalOffsetByUTC(TPgTimeStamp::ToDateTime(days, ticks));
                stamp->FTimeZoneOffset = offset;
                UTCTimeToLocalTime(days, ticks, offset);
                stamp->SetDays(days);
                stamp->SetTicks(ticks);
            }
        }
        return;
    }
    case dtPgInterval: {
        expect(16, "interval");
        auto* interval = ObjectAt<TPgInterval>(Dest);
        // The whole value is read before any part of it is checked.
        const double seconds = ReadSeconds(Source, state);
        const std::int32_t days = Source->ReadInt32();
        const std::int32_t months = Source->ReadInt32();
        // Seconds that are no number, or infinite, make no interval.
        if (!std::isfinite(seconds)) OutOfRange(FloatToStr(seconds), "an interval");
        interval->SetSecondsFull(seconds);
        interval->SetDays(days);
        interval->SetMonthsFull(months);
        return;
    }
    case dtPgGis:
        if (auto* geometry = dynamic_cast<TPgGisGeometry*>(ObjectAt<TSharedObject>(Dest))) {
            // The binary form of a geometry is its raw extended binary.
            std::string hex;
            if (Size > 0) {
                int count = Size;
                const std::uint8_t* bytes = Source->ReadStringAsBytes(count);
                static const char digits[] = "0123456789ABCDEF";
                hex.reserve(size_t(count) * 2);
                for (int i = 0; i < count; ++i) {
                    hex += digits[bytes[i] >> 4];
                    hex += digits[bytes[i] & 0xF];
                }
            }
            geometry->SetAsString(hex);
            return;
        }
        TPgBufferConverter::ReadMemo(Source, Size, Dest, false);
        return;
    case dtPgPoint:
    case dtPgLSeg:
    case dtPgBox:
    case dtPgPath:
    case dtPgPolygon:
    case dtPgCircle:
    case dtPgLine:
        ReadPgGeometric(Source, Size, ObjectAt<TPgGeometric>(Dest), DataType);
        return;
    case dtPgLargeObject: {
        expect(4, "oid");
        auto* object = ObjectAt<TPgSQLLargeObject>(Dest);
        object->SetOID(Source->ReadInt32());
        object->ResetOldOID(); // a fetched OID counts as unchanged
        return;
    }
    case dtCursor: {
        // The cursor's name, as the server sends it in either format.
        std::string name;
        if (Size > 0) {
            int count = Size;
            const std::uint8_t* bytes = Source->ReadStringAsBytes(count);
            name.assign(reinterpret_cast<const char*>(bytes), size_t(count));
        }
        auto* cursor = ObjectAt<TPgRefCursor>(Dest);
        cursor->Assign(cursor->Connection(), name);
        return;
    }
    case dtObject:
        ReadRow(Source, Size, ObjectAt<TPgRow>(Dest), Trim, Connection);
        return;
    default:
        // Nothing to store, but the row stays in step.
        if (Size > 0) Source->ReadStringAsBytes(Size);
        return;
    }
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

namespace {

// The 32-bit length before a value, filled in when the value is written
// (also when writing fails, so the message stays well formed).
class SizeBlock {
public:
    explicit SizeBlock(TPgSQLNet* Net) : FNet(Net) { FNet->EnterSizeBlock(); }
    ~SizeBlock() { FNet->LeaveSizeBlock(false); }
    SizeBlock(const SizeBlock&) = delete;
    SizeBlock& operator=(const SizeBlock&) = delete;

private:
    TPgSQLNet* FNet;
};

// Text, bytes or blob content. A jsonb value in binary form starts with its
// version byte; the text form has none.
void WriteTextValue(const Variant& Value, TPgSQLNet* Dest, Encoding* ClientEncoding, bool IsJsonb,
                    bool IsBlob, bool UseBinaryFormat) {
    if (VarIsStr(Value) && (!ClientEncoding || ClientEncoding->CodePage() == 65001)) {
        // UTF-8 text to a UTF-8 session: valid text goes as it is, which is
        // what the conversion would give, without the copies it makes.
        const std::string text = Value.AsString();
        if (!ClientEncoding || IsValidUtf8(text)) {
            if (IsJsonb && UseBinaryFormat) Dest->WriteByte(JsonbVersion);
            Dest->WriteBytes(text.data(), 0, static_cast<int>(text.size()));
            return;
        }
    }
    TBytes bytes;
    if (!postgresql_detail::TextValueBytes(Value, ClientEncoding, IsBlob, bytes))
        bytes = postgresql_detail::EncodeText(ClientEncoding, VarToStr(Value));
    if (IsJsonb && UseBinaryFormat) Dest->WriteByte(JsonbVersion);
    Dest->WriteBytes(bytes);
}

std::int16_t SmallIntOf(const Variant& Value) {
    const std::int64_t v = Value.AsInt64();
    if (v < INT16_MIN || v > INT16_MAX) OutOfRange(IntToStr(v), "a 16-bit integer");
    return static_cast<std::int16_t>(v);
}

// The zone offset a time value carries (seconds east of UTC); the local one
// when it carries none.
std::int32_t ZoneOffsetOf(const TCustomPgTimeStamp* Value) {
    std::int32_t offset = PgNoTimeZoneOffset;
    if (const auto* time = dynamic_cast<const TPgTime*>(Value))
        offset = time->FTimeZoneOffset;
    else if (const auto* stamp = dynamic_cast<const TPgTimeStamp*>(Value))
        offset = stamp->FTimeZoneOffset;
    return offset == PgNoTimeZoneOffset ? postgresql_detail::PgCurrentLocalOffset() : offset;
}

void WriteTime(const Variant& Value, TPgSQLNet* Dest, bool WithZone, const PgConnectionState& State) {
    postgresql_detail::PgValueObject<TCustomPgTimeStamp> time;
    TPgBufferConverter::VarToPgTime(Value, WithZone, time.NeedFree, time.Object);
    if (State.FIntegerDateTimes)
        Dest->WriteInt64(time->Ticks());
    else
        Dest->WriteDouble(double(time->Ticks()) / 1e6);
    if (WithZone) Dest->WriteInt32(-ZoneOffsetOf(time.Object));
}

void WriteTimeStamp(const Variant& Value, TPgSQLNet* Dest, bool InUTC, const PgConnectionState& State) {
    postgresql_detail::PgValueObject<TCustomPgTimeStamp> stamp;
    TPgBufferConverter::VarToPgTimeStamp(Value, stamp.Object, stamp.NeedFree);
    std::int32_t days = stamp->Days();
    std::int64_t ticks = stamp->Ticks();
    const bool infinite = IsInfinite(ticks);
    // Values of a connection that works in UTC are UTC already.
    if (InUTC && !infinite && State.FTimeKind == tkLocal) LocalTimeToUTCTime(days, ticks);
    if (State.FIntegerDateTimes) {
        Dest->WriteInt64(infinite ? ticks : std::int64_t(days) * McSecsPerDay + ticks);
    } else if (infinite) {
        Dest->WriteDouble(ticks == PgTimeStampPosInfinity ? HUGE_VAL : -HUGE_VAL);
    } else {
        Dest->WriteDouble(double(days) * 86400 + double(ticks) / 1e6);
    }
}

void WriteNumeric(const Variant& Value, TPgSQLNet* Dest) {
    postgresql_detail::PgValueObject<TPgNumeric> numeric;
    TPgBufferConverter::VarToPgNumeric(Value, numeric.Object, numeric.NeedFree);
    Dest->WriteWord(static_cast<std::uint16_t>(numeric->DigitCount()));
    Dest->WriteInt16(static_cast<std::int16_t>(numeric->Weight()));
    Dest->WriteWord(static_cast<std::uint16_t>(numeric->Sign()));
    Dest->WriteWord(static_cast<std::uint16_t>(numeric->Scale()));
    for (std::uint16_t word : numeric->Digits())
        Dest->WriteWord(word);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 16 bytes of a uuid text, with or without braces.
void WriteGuid(const std::string& Text, TPgSQLNet* Dest) {
    std::string hex;
    const bool braced = Text.size() == 38 && Text.front() == '{' && Text.back() == '}';
    const std::string body = braced ? Text.substr(1, 36) : Text;
    bool ok = body.size() == 36;
    for (size_t i = 0; ok && i < body.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            ok = body[i] == '-';
        else if (HexValue(body[i]) >= 0)
            hex += body[i];
        else
            ok = false;
    }
    if (!ok) throw EConvertError(Format("'%s' is not a valid GUID value", {Text}));
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] =
            static_cast<std::uint8_t>(HexValue(hex[size_t(2 * i)]) * 16 + HexValue(hex[size_t(2 * i + 1)]));
    Dest->WriteBytes(bytes, 0, 16);
}

} // namespace

void TPgBinaryConverter::WriteValue(const Variant& Value, TPgSQLNet* Dest, TDataType DataType,
                                    TDataType SubDataType, TObjectType* ObjectType,
                                    const PgConnectionState* Connection, bool UseBinaryFormat) {
    const PgConnectionState& state = StateOf(Connection);
    if (Value.IsNull() || Value.IsEmpty() || DataType == dtCursor) {
        Dest->WriteInt32(-1);
        return;
    }
    if (DataType == dtPgTimeStampTZ) {
        DataType = dtDateTime;
        SubDataType = dtPgTimeStampTZ;
    } else if (DataType == dtPgTimeTZ) {
        DataType = dtTime;
        SubDataType = dtPgTimeTZ;
    }
    const bool isJsonb = SubDataType == dtPgJsonb;
    Encoding* encoding = state.FEncoding;

    SizeBlock block(Dest);
    switch (DataType) {
    case dtUnknown:
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtFixedChar:
    case dtFixedWideChar:
    case dtMemo:
    case dtWideMemo:
    case dtVariant:
    case dtXML:
        WriteTextValue(Value, Dest, encoding, isJsonb, false, UseBinaryFormat);
        return;
    case dtBlob:
    case dtBytes:
    case dtVarBytes:
    case dtExtBytes:
    case dtExtVarBytes:
        WriteTextValue(Value, Dest, encoding, isJsonb, true, UseBinaryFormat);
        return;
    case dtInt8:
    case dtUInt8:
    case dtInt16:
        Dest->WriteInt16(SmallIntOf(Value));
        return;
    case dtInt32:
        if (SubDataType == dtOID) {
            std::int32_t oid;
            VarToOID(Value, oid);
            Dest->WriteInt32(oid);
        } else {
            Dest->WriteInt32(Value.AsInteger());
        }
        return;
    case dtUInt16:
        Dest->WriteInt32(Value.AsInteger());
        return;
    case dtInt64:
    case dtUInt32:
        Dest->WriteInt64(Value.AsInt64());
        return;
    case dtSingle:
    case dtFloat:
    case dtExtended:
    case dtBCD:
    case dtFMTBCD:
        if (SubDataType == dtPgNumeric || SubDataType == dtPgNumericFloating) {
            WriteNumeric(Value, Dest);
        } else if (SubDataType == dtPgSingle || DataType == dtSingle) {
            if (UseBinaryFormat) {
                Dest->WriteSingle(static_cast<float>(Value.AsDouble()));
            } else {
                TFormatSettings settings = FormatSettings();
                settings.DecimalSeparator = '.';
                WriteTextValue(Variant(FloatToStr(Value.AsDouble(), settings)), Dest, encoding, false, false,
                               false);
            }
        } else {
            Dest->WriteDouble(Value.AsDouble());
        }
        return;
    case dtCurrency: {
        const Currency money = Value.AsCurrency();
        // The server's smallest units (cents for two decimals), half to
        // even: the raw value counts ten-thousandths.
        const std::int64_t raw = money.Raw();
        std::int64_t cents;
        if (state.FMoneyDecimals >= 4) {
            const std::int64_t scale = state.MoneyUnit() / 10000;
            if (raw != 0 && (raw > INT64_MAX / scale || raw < INT64_MIN / scale))
                OutOfRange(CurrToStr(money), "money");
            cents = raw * scale;
        } else {
            const std::int64_t divisor = 10000 / state.MoneyUnit();
            cents = raw / divisor;
            const std::int64_t rest = (raw % divisor) * 2;
            if (rest > divisor || (rest == divisor && cents % 2 != 0))
                ++cents;
            else if (rest < -divisor || (rest == -divisor && cents % 2 != 0))
                --cents;
        }
        if (state.VersionIsEqualOrHigher(8, 3)) {
            Dest->WriteInt64(cents);
        } else {
            if (cents < INT32_MIN || cents > INT32_MAX) OutOfRange(CurrToStr(money), "money");
            Dest->WriteInt32(static_cast<std::int32_t>(cents));
        }
        return;
    }
    case dtDate:
    case dtPgDate: {
        postgresql_detail::PgValueObject<TCustomPgTimeStamp> date;
        VarToPgDate(Value, date.Object, date.NeedFree);
        Dest->WriteInt32(date->Days());
        return;
    }
    case dtTime:
    case dtPgTime:
        WriteTime(Value, Dest, SubDataType == dtPgTimeTZ, state);
        return;
    case dtDateTime:
    case dtPgTimeStamp:
        WriteTimeStamp(Value, Dest, SubDataType == dtPgTimeStampTZ, state);
        return;
    case dtSQLTimeStamp:
        if (SubDataType == dtTime || SubDataType == dtPgTime || SubDataType == dtPgTimeTZ)
            WriteTime(Value, Dest, SubDataType == dtPgTimeTZ, state);
        else
            WriteTimeStamp(Value, Dest, SubDataType == dtPgTimeStampTZ, state);
        return;
    case dtBoolean:
        Dest->WriteByte(Value.AsBoolean() ? 1 : 0);
        return;
    case dtGuid:
        if (UseBinaryFormat)
            WriteGuid(VarToStr(Value), Dest);
        else
            Dest->WriteBytes(Encoding::Default()->GetBytes(std::string_view(VarToStr(Value))));
        return;
    case dtPgNumeric:
    case dtPgNumericFloating:
        WriteNumeric(Value, Dest);
        return;
    case dtPgLargeObject: {
        std::int32_t oid;
        VarToOID(Value, oid);
        Dest->WriteInt32(oid);
        return;
    }
    case dtPgPoint:
    case dtPgLSeg:
    case dtPgBox:
    case dtPgPath:
    case dtPgPolygon:
    case dtPgCircle:
    case dtPgLine: {
        postgresql_detail::PgValueObject<TPgGeometric> geometric;
        VarToPgGeometric(Value, DataType, geometric.Object, geometric.NeedFree);
        WritePgGeometric(Dest, *geometric.Object);
        return;
    }
    case dtPgGis: {
        // Sent as the hex binary text of a varchar parameter: its bytes
        // only, as many as the length says.
        postgresql_detail::PgValueObject<TPgGisGeometry> geometry;
        VarToPgGis(Value, geometry.Object, geometry.NeedFree);
        const std::string hex = geometry->GetAsBinary();
        Dest->WriteBytes(hex.data(), 0, static_cast<int>(hex.size()));
        return;
    }
    case dtPgInterval: {
        postgresql_detail::PgValueObject<TPgInterval> interval;
        VarToPgInterval(Value, interval.Object, interval.NeedFree);
        if (state.FIntegerDateTimes)
            Dest->WriteInt64(static_cast<std::int64_t>(std::nearbyint(interval->SecondsFull() * 1e6)));
        else
            Dest->WriteDouble(interval->SecondsFull());
        Dest->WriteInt32(interval->Days());
        Dest->WriteInt32(interval->MonthsFull());
        return;
    }
    case dtObject: {
        // The attribute count, then per attribute its type OID and its
        // length-prefixed value (-1 for null).
        auto* rowType = dynamic_cast<TPgRowType*>(ObjectType);
        if (!rowType) throw EAssertionFailed(txt::AssertPgClasses);
        postgresql_detail::PgValueObject<TPgRow> row;
        VarToPgRow(Value, rowType, row.NeedFree, row.Object);
        const int count = rowType->GetAttributeCount();
        Dest->WriteInt32(count);
        for (int i = 0; i < count; ++i) {
            const auto* attr = static_cast<const TPgAttribute*>(rowType->GetAttributes(i));
            Dest->WriteInt32(static_cast<std::int32_t>(attr->FTypeOID));
            // Every member in its binary form: one kept as text is written
            // as the type it stands for.
            const bool standIn = IsBinaryStandIn(attr->FDataType, attr->FSubDataType);
            WriteValue(row->AttrValueEx(attr->FName, !standIn), Dest,
                       standIn ? attr->FSubDataType : attr->FDataType, attr->FSubDataType, attr->FObjectType,
                       Connection, true);
        }
        return;
    }
    default:
        // A type without a binary form of its own: refused rather than
        // sent empty.
        throw EConvertError(Format(txt::UnsupportedValueType, {int(DataType)}));
    }
}
