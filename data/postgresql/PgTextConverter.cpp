// The text wire form of values: column values read from text, and values
// written as SQL literals, text COPY fields and dump text.
#include "data/postgresql/PgConverters.h"
#include "data/postgresql/PgLargeObject.h"
#include "data/postgresql/PgObjectsRow.h"

#include "data/access/CRAccess.h"

#include "data/postgresql/detail/PgConvertSupport.h"
#include "data/postgresql/detail/PgLocalTime.h"
#include "data/postgresql/detail/PgValueTexts.h"
#include "data/storage/CLRClasses.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace txt = postgresql_detail::pgvaluetext;
using postgresql_detail::ObjectAt;
using postgresql_detail::OutOfRange;
using postgresql_detail::PgConnectionState;
using postgresql_detail::StateOf;
using postgresql_detail::Store;

namespace {

// Works on a copy of the current settings, so the process-wide ones stay as they are. Reading and
// writing both go through it because the server's numbers use a point even where the local
// separator is a comma.
TFormatSettings PointSettings() {
    TFormatSettings settings = FormatSettings();
    settings.DecimalSeparator = '.';
    settings.ThousandSeparator = ',';
    return settings;
}

// A float text of the server, its words for the special values included.
// The server's own plain form is read directly (correctly rounded, as the
// general conversion does); anything else goes through the general one.
double ParseFloat(const std::string& Text) {
    // These words are compared case-sensitively and before any number parsing; a text that matches
    // none of them falls through to the numeric paths.
    if (Text == "NaN") return std::nan("");
    if (Text == "Infinity") return HUGE_VAL;
    if (Text == "-Infinity") return -HUGE_VAL;
    double value = 0;
    const char* end = Text.data() + Text.size();
    const auto result = std::from_chars(Text.data(), end, value);
    // from_chars also reports success when it stops early, so the end pointer must be checked too:
    // "12 " stops after two characters and goes on to StrToFloat. A number out of double's range
    // fails the first test and takes the same way.
    if (result.ec == std::errc() && result.ptr == end && !Text.empty()) return value;
    return StrToFloat(Text, PointSettings());
}

// NaN and the infinities of a numeric: a decimal or an integer cannot hold
// them, and the binary form refuses them with the same message.
void RefuseSpecialNumeric(const std::string& Text, const char* Target) {
    // Callers run this before their own conversion, so these words end in a range error that names
    // the target instead of a plain syntax error.
    if (Text == SNumericNaN || Text == SNumericInfinity || Text == SNumericNegInfinity)
        OutOfRange(Text, Target);
}

// A timestamp text without a zone as the server writes timestamp values;
// a text that does carry an offset becomes local time at its instant.
void ParseStamp(const std::string& Text, std::int32_t& Days, std::int64_t& Ticks, TDateStyle Style,
                TDateOrder Order) {
    std::int32_t zone;
    TCustomPgTimeStamp::FromString(Text, Days, Ticks, zone, true, true, Style != dsUnknown, Style, Order);
    // Without an offset the clock reading is already the result. The infinities must leave here as
    // well: their Ticks are marker values, and shifting them by an offset would turn them into
    // ordinary times.
    if (zone == PgNoTimeZoneOffset || Ticks == PgTimeStampPosInfinity || Ticks == PgTimeStampNegInfinity)
        return;
    // Two steps: the text's own offset leads to UTC, then the local zone is applied. "12:00:00+02"
    // becomes 10:00 UTC and from there the local reading of that instant.
    LocalTimeToUTCTime(Days, Ticks, zone);
    UTCTimeToLocalTime(Days, Ticks);
}

// Infinity is marked in Ticks alone and Days is not consulted. Test this before each zone shift,
// since a shifted marker is no longer recognised.
bool IsInfinite(std::int64_t Ticks) {
    return Ticks == PgTimeStampPosInfinity || Ticks == PgTimeStampNegInfinity;
}

// The UTC instant of a timestamp text; a text without a zone is local time.
void ParseInstant(const std::string& Text, const PgConnectionState& State, std::int32_t& Days,
                  std::int64_t& Ticks) {
    std::int32_t zone;
    TCustomPgTimeStamp::FromString(Text, Days, Ticks, zone, true, true, State.FDateStyle != dsUnknown,
                                   State.FDateStyle, State.FDateOrder);
    // Returns the marker untouched. Callers that go on to convert to local time have to repeat
    // this test, because nothing else tells them that no instant was produced.
    if (IsInfinite(Ticks)) return;
    if (zone == PgNoTimeZoneOffset)
        LocalTimeToUTCTime(Days, Ticks);
    else
        LocalTimeToUTCTime(Days, Ticks, zone);
}

// The current date as a day count. It supplies the day that the zone conversions need when the
// value is a time without a date.
std::int32_t Today() {
    std::int32_t days;
    TPgDate::FromDateTime(Now(), days);
    return days;
}

// Bytea in escape form, decoded in place.
int DecodeEscapedBytea(std::uint8_t* Data, int Size) {
    // Decoding in place works because each step consumes at least as many bytes as it writes, so
    // out never passes i. Two backslashes become one, and \101 becomes 1*64 + 0*8 + 1 = 65, the
    // letter A.
    auto octal = [](std::uint8_t c) { return c >= '0' && c <= '7'; };
    int out = 0;
    for (int i = 0; i < Size;) {
        if (Data[i] == '\\' && i + 1 < Size && Data[i + 1] == '\\') {
            Data[out++] = '\\';
            i += 2;
        } else if (Data[i] == '\\' && i + 3 < Size + 0 && octal(Data[i + 1]) && octal(Data[i + 2]) &&
                   octal(Data[i + 3])) {
            Data[out++] = static_cast<std::uint8_t>((Data[i + 1] - '0') * 64 + (Data[i + 2] - '0') * 8 +
                                                    (Data[i + 3] - '0'));
            i += 4;
        } else {
            // Any other byte is copied as it stands, including a backslash that starts neither of
            // the two known sequences.
            Data[out++] = Data[i++];
        }
    }
    return out;
}

// Reads a bytea column into the blob at Dest as a single piece. Hex says which of the server's two
// output forms the text has; it comes from the connection state, not from looking at the text.
void ReadBlobText(TPgBufferProvider* Source, int Size, void* Dest, bool Hex) {
    TBlob* blob = ObjectAt<TBlob>(Dest);
    TCRBlobData* data = blob->GetData();
    data->FIsNull = false; // an empty bytea is a value, not NULL
    if (Size == 0) return;
    // The text is read whole before the blob takes its room: the length is
    // only what the server claims, and the bytes to come may never arrive.
    int count = Size;
    const std::uint8_t* text = Source->ReadStringAsBytes(count);
    TPieceHeader* piece = nullptr;
    if (Hex) {
        // The first two characters are the \x prefix and each byte after it takes two digits: a
        // count of 10 gives 4 bytes. A bare prefix gives 0, and the outer max keeps a shorter text
        // from going negative. The piece is still allocated with at least one byte.
        const int pairs = std::max((count - 2) / 2, 0);
        TCRBlobData::AllocPiece(piece, std::max(pairs, 1));
        piece->Used = HexBlobToBin(reinterpret_cast<const char*>(text) + 2, PieceData(piece), pairs);
    } else {
        // The escaped text is never shorter than what it decodes to, so count bytes are enough
        // room, and the decoding then shrinks Used to the real length.
        TCRBlobData::AllocPiece(piece, count);
        std::memcpy(PieceData(piece), text, static_cast<size_t>(count));
        piece->Used = DecodeEscapedBytea(PieceData(piece), count);
    }
    // Compression is skipped for a piece that decoded to nothing; the empty piece is still
    // appended.
    if (piece->Used != 0) data->CompressPiece(piece);
    data->AppendPiece(piece);
}

} // namespace

// Turns pairs of hex digits of either case into bytes, so "4a6B" gives 0x4A and 0x6B. Text must
// hold 2 * BufSize characters. The result is the number of bytes written, which is below BufSize
// when a character that is no hex digit ends the run, so callers must use it as the length.
int HexBlobToBin(const char* Text, std::uint8_t* Buffer, int BufSize) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    int produced = 0;
    for (; produced < BufSize; ++produced) {
        const int high = value(Text[2 * produced]), low = value(Text[2 * produced + 1]);
        if (high < 0 || low < 0) break;
        Buffer[produced] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return produced;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

void TPgTextConverter::ReadValue(TPgBufferProvider* Source, int& Size, void* Dest, TDataType DataType,
                                 TDataType SubDataType, bool Trim, const PgConnectionState* Connection,
                                 int DestSize) {
    // The value is read in two stages. The first switch serves types whose readers take the bytes
    // from Source themselves, and each of those cases returns. They must not reach the second
    // switch, which starts by reading the value as one string.
    const PgConnectionState& state = StateOf(Connection);
    switch (DataType) {
    case dtString:
    case dtExtString:
        ReadString(Source, Size, Dest, Trim, DestSize);
        return;
    case dtWideString:
    case dtExtWideString:
        ReadWideString(Source, Size, Dest, Trim, DestSize);
        return;
    case dtBlob:
        ReadBlobText(Source, Size, Dest, state.FByteaOutputAsHex);
        return;
    case dtMemo:
        ReadMemo(Source, Size, Dest, false);
        return;
    case dtWideMemo:
        ReadWideMemo(Source, Size, Dest, false);
        return;
    case dtGuid:
        ReadGuid(Source, Size, Dest, state.FUuidWithBraces, DestSize);
        return;
    default:
        break;
    }

    // Takes the value out of Source whatever the type, so a type that the switch below does not
    // know is still consumed before the default case returns.
    const std::string text = Source->ReadString(Size);
    const TDateStyle style = state.FDateStyle;
    const TDateOrder order = state.FDateOrder;
    switch (DataType) {
    case dtInt16:
    case dtInt32:
    case dtInt64: {
        // The words are refused ahead of StrToInt64, and the message names the integer width the
        // caller asked for.
        RefuseSpecialNumeric(text, DataType == dtInt16   ? "a 16-bit integer"
                                   : DataType == dtInt32 ? "a 32-bit integer"
                                                         : "a 64-bit integer");
        const std::int64_t v = StrToInt64(text);
        if (DataType == dtInt16) {
            if (v < INT16_MIN || v > INT16_MAX) OutOfRange(text, "a 16-bit integer");
            Store(Dest, static_cast<std::int16_t>(v));
        } else if (DataType == dtInt32) {
            // An oid beyond 2^31 keeps its 32 bits, as in the binary form.
            if (v < INT32_MIN || v > std::int64_t(UINT32_MAX)) OutOfRange(text, "a 32-bit integer");
            // The cast through uint32 keeps the bit pattern: oid 3000000000 is stored as
            // -1294967296, and an ordinary negative value comes out unchanged.
            Store(Dest, static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
        } else {
            Store(Dest, v);
        }
        return;
    }
    case dtSingle:
        Store(Dest, static_cast<float>(ParseFloat(text)));
        return;
    // SubDataType carries the column's server type. For a real column the text 0.1 arrives as
    // about 0.100000001490116, the float's own value, and for a double column as 0.1.
    case dtFloat:
        // A real column is read as the float it is, then widened, as in
        // the binary form.
        if (SubDataType == dtPgSingle)
            Store(Dest, static_cast<double>(static_cast<float>(ParseFloat(text))));
        else
            Store(Dest, ParseFloat(text));
        return;
    case dtCurrency: {
        // Digits only; the currency sign, group and decimal separators are
        // skipped, "(" or "-" makes it negative.
        double amount = 0;
        bool negative = false;
        for (char c : text) {
            if (c == '(' || c == '-')
                negative = true;
            else if (c >= '0' && c <= '9')
                amount = amount * 10 + (c - '0');
        }
        // The digits were gathered without their decimal point, so the unit puts it back. With a
        // unit of 100, "$1,234.56" gathers 123456 and gives 1234.56, and "($0.05)" gives -0.05.
        // The unit has to match the number of decimals the server prints.
        Store(Dest, (negative ? -amount : amount) / double(state.MoneyUnit()));
        return;
    }
    case dtBCD:
        RefuseSpecialNumeric(text, "a BCD field");
        // The field receives the raw form of the currency value, not a double, so its readers must
        // expect that layout.
        Store(Dest, StrToCurr(text, PointSettings()).Raw());
        return;
    case dtFMTBCD:
        RefuseSpecialNumeric(text, "a BCD field");
        Store(Dest, StrToBcd(text, PointSettings()));
        return;
    case dtDate: {
        std::int32_t days;
        TPgDate::FromString(text, days, style, order);
        Store(Dest, TPgDate::ToDateTime(days));
        return;
    }
    case dtTime: {
        std::int64_t ticks;
        std::int32_t zone;
        // FromString also reports a zone, but it is not applied here: the field gets the clock
        // reading as it stands in the text.
        TPgTime::FromString(text, ticks, zone, style, order);
        Store(Dest, TPgTime::ToDateTime(ticks));
        return;
    }
    case dtDateTime: {
        std::int32_t days;
        std::int64_t ticks;
        // The column's server type decides. With a zone the text is an instant that is shown in
        // local time; without one it is taken as written, apart from a text that carries its own
        // offset. The infinities skip the shift.
        if (SubDataType == dtPgTimeStampTZ) {
            ParseInstant(text, state, days, ticks);
            if (!IsInfinite(ticks)) UTCTimeToLocalTime(days, ticks);
        } else {
            ParseStamp(text, days, ticks, style, order);
        }
        Store(Dest, TPgTimeStamp::ToDateTime(days, ticks));
        return;
    }
    case dtSQLTimeStamp: {
        std::int32_t days;
        std::int64_t ticks;
        // The same two paths as for dtDateTime; only the form stored at the end differs.
        if (SubDataType == dtPgTimeStampTZ) {
            ParseInstant(text, state, days, ticks);
            if (!IsInfinite(ticks)) UTCTimeToLocalTime(days, ticks);
        } else {
            ParseStamp(text, days, ticks, style, order);
        }
        TSQLTimeStamp stamp;
        TPgTimeStamp::ToSQLTimeStamp(days, ticks, stamp);
        Store(Dest, stamp);
        return;
    }
    case dtBoolean:
        // Stored as a 16-bit 1 or 0. The server writes "t" for true, and every other text counts
        // as false.
        Store(Dest, static_cast<std::uint16_t>(text == "t" ? 1 : 0));
        return;
    case dtPgNumeric:
    case dtPgNumericFloating:
        ObjectAt<TPgNumeric>(Dest)->SetAsString(text);
        return;
    case dtPgDate: {
        std::int32_t days;
        TPgDate::FromString(text, days, style, order);
        ObjectAt<TPgDate>(Dest)->SetDays(days);
        return;
    }
    case dtPgTime:
    case dtPgTimeTZ: {
        auto* time = ObjectAt<TPgTime>(Dest);
        std::int64_t ticks;
        std::int32_t zone;
        TPgTime::FromString(text, ticks, zone, style, order);
        time->SetTicks(ticks);
        // SubDataType decides here, not DataType: unless the column itself has a zone, the ticks
        // just set are final and the object gets no zone.
        if (SubDataType != dtPgTimeTZ) return;
        time->SetHasTimeZone(true);
        // A text without an offset is taken to be in the current local one.
        if (zone == PgNoTimeZoneOffset) zone = postgresql_detail::PgCurrentLocalOffset();
        // A time alone cannot be shifted between zones because a zone's offset may depend on the
        // date, so today's date stands in. Afterwards only the ticks are kept and the day is
        // dropped.
        std::int32_t days = Today();
        if (state.FTimeKind == tkLocal) {
            ServerTimeToLocalTime(days, ticks, zone);
        } else {
            ServerTimeToUTCTime(days, ticks, zone);
            // The ticks are UTC by now, so the offset stored beside them must be zero.
            zone = 0;
        }
        time->SetTicks(ticks);
        time->FTimeZoneOffset = zone;
        return;
    }
    case dtPgTimeStamp:
    case dtPgTimeStampTZ: {
        auto* stamp = ObjectAt<TPgTimeStamp>(Dest);
        std::int32_t days;
        std::int64_t ticks;
        if (SubDataType != dtPgTimeStampTZ) {
            ParseStamp(text, days, ticks, style, order);
            stamp->SetDays(days);
            stamp->SetTicks(ticks);
            return;
        }
        ParseInstant(text, state, days, ticks);
        stamp->SetHasTimeZone(true);
        // An infinite stamp gets zero days and no offset; Ticks alone carries the meaning.
        if (IsInfinite(ticks)) {
            stamp->SetDays(0);
            stamp->SetTicks(ticks);
            return;
        }
        // ParseInstant has already delivered UTC, so days and ticks need no change in this mode.
        if (state.FTimeKind == tkUTC) {
            stamp->FTimeZoneOffset = 0;
        } else {
            // The offset is looked up for the value's own instant, not for now, so a winter and a
            // summer stamp each get theirs. It must be taken before the next step, which
            // overwrites days and ticks with local time.
            const std::int32_t offset =
                postgresql_detail::PgLocalOffsetByUTC(TPgTimeStamp::ToDateTime(days, ticks));
            UTCTimeToLocalTime(days, ticks, offset);
            stamp->FTimeZoneOffset = offset;
        }
        stamp->SetDays(days);
        stamp->SetTicks(ticks);
        return;
    }
    case dtPgInterval: {
        std::int32_t months, days;
        double seconds;
        // Months, days and seconds stay three separate parts from the text to the object: a month
        // has no fixed number of days, so they cannot be folded into one.
        TPgInterval::FromString(text, months, days, seconds);
        auto* interval = ObjectAt<TPgInterval>(Dest);
        interval->SetMonthsFull(months);
        interval->SetDays(days);
        interval->SetSecondsFull(seconds);
        return;
    }
    case dtPgPoint:
    case dtPgLSeg:
    case dtPgBox:
    case dtPgPath:
    case dtPgPolygon:
    case dtPgCircle:
    case dtPgLine:
        ObjectAt<TPgGeometric>(Dest)->SetAsString(text);
        return;
    case dtPgLargeObject: {
        auto* object = ObjectAt<TPgSQLLargeObject>(Dest);
        // An oid is unsigned, so the text is read as 64 bits and then narrowed: 4294967295 is
        // stored as -1 with the same 32 bits. UIntToStr in ValueToText reverses this.
        object->SetOID(static_cast<std::int32_t>(static_cast<std::uint32_t>(StrToInt64(text))));
        object->ResetOldOID(); // a fetched OID counts as unchanged
        return;
    }
    case dtCursor: {
        auto* cursor = ObjectAt<TPgRefCursor>(Dest);
        // The text is the cursor's name. The object keeps the connection it already has and takes
        // over just the name.
        cursor->Assign(cursor->Connection(), text);
        return;
    }
    case dtObject:
        ObjectAt<TPgRow>(Dest)->SetAsString(text);
        return;
    case dtPgGis:
        // The server writes a geometry as hex binary text.
        ObjectAt<TPgGisGeometry>(Dest)->SetAsString(text);
        return;
    default:
        return; // read, nothing to store
    }
}

// ---------------------------------------------------------------------------
// Making SQL text
// ---------------------------------------------------------------------------

namespace {

// Writes the year without its sign and hands the signed year back, because the BC mark belongs at
// the very end of the text, after any time and zone. Year -44 is printed as 0044 and the caller
// adds " BC".
std::string ServerDate(std::int32_t Days, int& Year) {
    int month, day;
    TCustomPgTimeStamp::InternalDecodeDate(Days, Year, month, day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", std::abs(Year), month, day);
    return buffer;
}

// The fraction is taken from Ticks itself, not from the decoded msec, so all six digits survive.
// With a million ticks a second, 3723000045 gives 01:02:03.000045.
std::string ServerTime(std::int64_t Ticks) {
    int hour, minute, second, msec;
    TCustomPgTimeStamp::InternalDecodeTime(Ticks, hour, minute, second, msec);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%06d", hour, minute, second,
                  static_cast<int>(Ticks % McSecsPerSec));
    return buffer;
}

// Offset is in seconds. The sign is written separately and the parts come from the magnitude,
// since dividing a negative number would give each part a minus: -12600 becomes -03:30:00.
std::string ServerZone(std::int32_t Offset) {
    const std::int64_t magnitude = std::llabs(Offset);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d:%02d", Offset < 0 ? '-' : '+', int(magnitude / 3600),
                  int(magnitude % 3600 / 60), int(magnitude % 60));
    return buffer;
}

// Date and time texts in the server's ISO form, whatever the local regional
// settings are.
std::string DateToText(const Variant& Value) {
    postgresql_detail::PgValueObject<TCustomPgTimeStamp> date;
    TPgBufferConverter::VarToPgDate(Value, date.Object, date.NeedFree);
    // The infinities are marker day counts and must be caught before ServerDate tries to decode
    // them as a calendar date.
    if (date->Days() == PgDateInfinity) return "infinity";
    if (date->Days() == PgDateNegInfinity) return "-infinity";
    int year;
    std::string text = ServerDate(date->Days(), year);
    if (year < 0) text += " BC";
    return text;
}

std::string TimeToText(const Variant& Value, bool HasTimeZone) {
    postgresql_detail::PgValueObject<TCustomPgTimeStamp> time;
    TPgBufferConverter::VarToPgTime(Value, HasTimeZone, time.NeedFree, time.Object);
    std::string text = ServerTime(time->Ticks());
    if (HasTimeZone) {
        // The converted object may be a time or a timestamp, and each keeps its offset in its own
        // class, hence the two casts. If neither supplies one, the current local offset is
        // written, so the text still ends in a zone.
        std::int32_t offset = PgNoTimeZoneOffset;
        if (const auto* t = dynamic_cast<const TPgTime*>(time.Object))
            offset = t->FTimeZoneOffset;
        else if (const auto* s = dynamic_cast<const TPgTimeStamp*>(time.Object))
            offset = s->FTimeZoneOffset;
        if (offset == PgNoTimeZoneOffset) offset = postgresql_detail::PgCurrentLocalOffset();
        text += ServerZone(offset);
    }
    return text;
}

std::string TimeStampToText(const Variant& Value, bool HasTimeZone) {
    postgresql_detail::PgValueObject<TCustomPgTimeStamp> stamp;
    TPgBufferConverter::VarToPgTimeStamp(Value, stamp.Object, stamp.NeedFree);
    // Tested before any decoding, as with dates; an infinite stamp is written as the bare word,
    // without time or zone.
    if (stamp->IsPosInfinity()) return "infinity";
    if (stamp->IsNegInfinity()) return "-infinity";
    int year;
    std::string text = ServerDate(stamp->Days(), year) + " " + ServerTime(stamp->Ticks());
    // The stamp is taken as local time, and the offset written is the local one at that date and
    // time, not today's.
    if (HasTimeZone)
        text += ServerZone(
            postgresql_detail::PgLocalOffset(TPgTimeStamp::ToDateTime(stamp->Days(), stamp->Ticks())));
    if (year < 0) text += " BC";
    return text;
}

// The shortest text that reads back as the same number.
template <class T> std::string ShortestFloat(T Value) {
    // The special values are written in the server's own spelling, the same words that ParseFloat
    // accepts.
    if (std::isnan(Value)) return "NaN";
    if (std::isinf(Value)) return Value > 0 ? "Infinity" : "-Infinity";
    // The longest shortest form of a double, such as -1.7976931348623157e+308, has 24 characters,
    // so to_chars cannot run out of room here and its error code is not checked.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
    return std::string(buffer, result.ptr);
}

std::string BlobToText(const Variant& Value, bool UseUnicode, bool UnicodeServer, bool StringQuote,
                       bool ByteaQuote, bool LoaderQuote, bool EscapeSign, Encoding* ClientEncoding) {
    TBytes bytes;
    if (!postgresql_detail::TextValueBytes(Value, ClientEncoding, ByteaQuote, bytes))
        throw Exception(txt::CannotConvertType);
    // The bytes were made with ClientEncoding already, so they go straight to EscapeBuffer;
    // EscapeString would encode them a second time.
    return TPgTextConverter::EscapeBuffer(bytes, UseUnicode, UnicodeServer, StringQuote, ByteaQuote,
                                          LoaderQuote, EscapeSign);
}

// An unsigned value of Bits bits; a negative value of the signed range is
// taken as its two's complement, anything else outside the range refused.
std::string UnsignedText(const Variant& Value, int Bits, const char* Target) {
    const std::int64_t v = Value.AsInt64();
    // The shift is done in 64 bits, so 32 bits fit as well. For 8 bits the span is 256 and -128 to
    // 255 is accepted: -1 is written as 255, while -129 and 256 are refused.
    const std::int64_t span = std::int64_t(1) << Bits;
    if (v < -(span / 2) || v >= span) OutOfRange(IntToStr(v), Target);
    return IntToStr(v < 0 ? v + span : v);
}

} // namespace

std::string TPgTextConverter::ValueToText(const Variant& Value, TDataType DataType, TDataType SubDataType,
                                          bool UseUnicode, bool UnicodeServer, bool Quote, bool LoaderQuote,
                                          bool EscapeSign, bool ForceTimezone, Encoding* ClientEncoding) {
    // Each case makes the plain text of the value, and the common end quotes and escapes it. Blobs
    // and memos return early because they are handled as bytes.
    std::string text;
    // Quoting is the default, and a case has to switch it off. Only do so for text that is a valid
    // bare number in SQL.
    bool keepQuote = true;
    switch (DataType) {
    case dtUnknown:
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
        text = VarToStr(Value);
        break;
    case dtInt8:
    case dtInt16: {
        const std::int64_t v = Value.AsInt64();
        if (v < INT16_MIN || v > INT16_MAX) OutOfRange(IntToStr(v), "a 16-bit integer");
        text = IntToStr(v);
        keepQuote = false;
        break;
    }
    case dtInt32:
        if (SubDataType == dtOID) {
            // The oid travels in a signed 32-bit variable and is printed as unsigned: -1294967296
            // is written as 3000000000.
            std::int32_t oid;
            VarToOID(Value, oid);
            text = UIntToStr(static_cast<std::uint32_t>(oid));
        } else {
            text = IntToStr(Value.AsInteger());
        }
        keepQuote = false;
        break;
    case dtInt64:
        text = IntToStr(Value.AsInt64());
        keepQuote = false;
        break;
    case dtUInt8:
        text = UnsignedText(Value, 8, "an 8-bit unsigned integer");
        keepQuote = false;
        break;
    case dtUInt16:
        text = UnsignedText(Value, 16, "a 16-bit unsigned integer");
        keepQuote = false;
        break;
    case dtUInt32:
        text = UnsignedText(Value, 32, "a 32-bit unsigned integer");
        keepQuote = false;
        break;
    case dtSingle:
    case dtPgSingle:
    case dtFloat: {
        const double v = Value.AsDouble();
        // A single is narrowed first so that the shortest text is that of the float: 0.1 is
        // written as "0.1" and not as 0.10000000149011612.
        text = DataType == dtFloat ? ShortestFloat(v) : ShortestFloat(static_cast<float>(v));
        // A word (NaN, Infinity) must stay a literal.
        keepQuote = !std::isfinite(v);
        break;
    }
    case dtCurrency:
        // Two decimals, a point and no group separators, whatever the regional settings: 1234.5
        // becomes 1234.50. The text stays quoted when Quote is on.
        text = FormatFloat("################0.00", Value.AsDouble(), PointSettings());
        break;
    case dtBCD:
        text = CurrToStr(Value.AsCurrency(), PointSettings());
        keepQuote = false;
        break;
    case dtFMTBCD: {
        TBcd bcd;
        VarToFmtBcd(Value, bcd);
        text = BcdToStr(bcd, PointSettings());
        keepQuote = false;
        break;
    }
    case dtDate:
    case dtPgDate:
        text = DateToText(Value);
        break;
    case dtTime:
    case dtPgTime:
    case dtPgTimeTZ:
        // The zone is written if either the parameter's type or its subtype asks for one.
        text = TimeToText(Value, SubDataType == dtPgTimeTZ || DataType == dtPgTimeTZ);
        break;
    case dtDateTime:
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset:
    case dtPgTimeStamp:
    case dtPgTimeStampTZ:
        // ForceTimezone adds the offset even to a type without a zone.
        text = TimeStampToText(Value, SubDataType == dtPgTimeStampTZ || DataType == dtPgTimeStampTZ ||
                                          ForceTimezone);
        break;
    case dtBoolean:
        // Stays quoted, since a bare t or f in a statement would be read as a name.
        text = Value.AsBoolean() ? "t" : "f";
        break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
        // Bytea rules apply to dtBlob alone. Memos are escaped as text, and UseUnicode counts just
        // for them.
        return BlobToText(Value, UseUnicode && DataType != dtBlob, UnicodeServer, Quote, DataType == dtBlob,
                          LoaderQuote, EscapeSign, ClientEncoding);
    case dtGuid:
        text = VarToStr(Value);
        break;
    case dtCursor:
        VarToCursor(Value, text);
        break;
    case dtPgNumeric:
    case dtPgNumericFloating: {
        postgresql_detail::PgValueObject<TPgNumeric> numeric;
        VarToPgNumeric(Value, numeric.Object, numeric.NeedFree);
        text = numeric->GetAsString();
        // GetAsString may write the regional separator while SQL needs a point. A number has one
        // separator at most, so replacing the first is enough. The text stays quoted, which also
        // covers NaN.
        const char point = FormatSettings().DecimalSeparator;
        if (point != '.')
            if (const size_t at = text.find(point); at != std::string::npos) text[at] = '.';
        break;
    }
    case dtPgLargeObject: {
        std::int32_t oid;
        VarToOID(Value, oid);
        text = UIntToStr(static_cast<std::uint32_t>(oid));
        keepQuote = false;
        break;
    }
    case dtPgInterval: {
        postgresql_detail::PgValueObject<TPgInterval> interval;
        VarToPgInterval(Value, interval.Object, interval.NeedFree);
        text = interval->GetAsString();
        if (text.empty()) text = "00:00:00"; // the server reads no empty interval
        break;
    }
    case dtPgPoint:
    case dtPgLSeg:
    case dtPgBox:
    case dtPgPath:
    case dtPgPolygon:
    case dtPgCircle:
    case dtPgLine: {
        postgresql_detail::PgValueObject<TPgGeometric> geometric;
        // DataType tells the conversion which of the seven shapes is wanted.
        VarToPgGeometric(Value, DataType, geometric.Object, geometric.NeedFree);
        text = geometric->GetAsString();
        break;
    }
    case dtPgGis: {
        // Sent as hex binary: the extended text keeps 15 digits of an
        // ordinate, the binary form all of them.
        postgresql_detail::PgValueObject<TPgGisGeometry> geometry;
        VarToPgGis(Value, geometry.Object, geometry.NeedFree);
        text = geometry->GetAsBinary();
        break;
    }
    case dtObject: {
        // The row itself must come: a text has no row type to be read by.
        auto* row = Value.VType() == varUnknown ? dynamic_cast<TPgRow*>(Value.AsObject()) : nullptr;
        if (!row) throw EAssertionFailed(txt::AssertPgClasses);
        text = row->GetAsString();
        break;
    }
    default:
        // A type without a case raises an error that carries its number, so a new type needs its
        // own case here before it can be written.
        throw EAssertionFailed(std::string(txt::AssertPgClasses) + ": " + std::to_string(DataType));
    }
    // Quotes need both the caller's wish and the case's consent. ByteaQuote is false because the
    // one bytea type has returned above.
    return EscapeString(text, UseUnicode, UnicodeServer, Quote && keepQuote, false, LoaderQuote, EscapeSign,
                        ClientEncoding);
}

std::string TPgTextConverter::EscapeString(const std::string& Value, bool UseUnicode, bool UnicodeServer,
                                           bool StringQuote, bool ByteaQuote, bool LoaderQuote,
                                           bool EscapeSign, Encoding* ClientEncoding) {
    // With no quoting asked for, the text goes back as it came, neither escaped nor converted to
    // ClientEncoding. In any other mode the result holds bytes of that encoding.
    if (!StringQuote && !ByteaQuote && !LoaderQuote) return Value;
    return EscapeBuffer(postgresql_detail::EncodeText(ClientEncoding, Value), UseUnicode, UnicodeServer,
                        StringQuote, ByteaQuote, LoaderQuote, EscapeSign);
}

// Escapes byte by byte for three targets: an SQL string literal (StringQuote), a load text
// (LoaderQuote) and bytea content (ByteaQuote), which can be combined with either. With none of
// them set the bytes pass through unchanged.
std::string TPgTextConverter::EscapeBuffer(const TBytes& Value, bool UseUnicode, bool UnicodeServer,
                                           bool StringQuote, bool ByteaQuote, bool LoaderQuote,
                                           bool EscapeSign) {
    if (!StringQuote && !ByteaQuote && !LoaderQuote) return std::string(Value.begin(), Value.end());
    std::string result;
    result.reserve(Value.size() + 8);
    if (StringQuote) result += '\'';
    // Bytea inside a literal or a load text is unescaped twice, first by the outer reader and then
    // by bytea's own input. Each backslash must survive the first pass, so a zero byte is written
    // as \\000 and one backslash as four.
    const bool doubled = ByteaQuote && (StringQuote || LoaderQuote);
    bool escaped = false;
    static const char hex[] = "0123456789ABCDEF";
    for (std::uint8_t b : Value) {
        // Control bytes and backslashes are escaped in every mode. Bytes above 126 pass unchanged
        // unless one of the three flags is set, and a single quote matters just inside a literal.
        const bool needs = b < 32 || (b > 126 && (UseUnicode || ByteaQuote || UnicodeServer)) || b == '\\' ||
                           (StringQuote && b == '\'');
        if (!needs) {
            result += static_cast<char>(b);
            continue;
        }
        // Also set for a doubled quote, so with EscapeSign the text it's becomes E'it''s', which
        // reads the same as without the E.
        escaped = true;
        if (b == '\\') {
            result += doubled ? "\\\\\\\\" : "\\\\";
        } else if (b == '\'') {
            result += "''";
        } else if (UnicodeServer || ByteaQuote) {
            // Bytea's escape form knows octal escapes only.
            result += doubled ? "\\\\" : "\\";
            // Three octal digits are written even for small values, so a digit that follows in the
            // data is not taken into the escape: byte 9 gives 011 and byte 233 gives 351.
            result += static_cast<char>('0' + b / 64);
            result += static_cast<char>('0' + b / 8 % 8);
            result += static_cast<char>('0' + b % 8);
        } else {
            result += doubled ? "\\\\x" : "\\x";
            // Both hex digits are written for the same reason; byte 233 gives E9.
            result += hex[b >> 4];
            result += hex[b & 15];
        }
    }
    if (StringQuote) {
        result += '\'';
        // The server may read backslashes in a plain literal as ordinary characters, and the E
        // prefix makes it interpret them. Whether it is needed is known only after the loop, so it
        // is inserted in front at the end.
        if (EscapeSign && escaped) result.insert(0, 1, 'E');
    }
    return result;
}
