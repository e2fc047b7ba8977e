// The wire value codecs of the PostgreSQL provider: values of DataRow, Bind
// and COPY messages in binary and text form, read into record buffers and
// value objects, and written from variants; with the conversions of
// parameter variants into the provider's value objects.
#pragma once

#include "data/postgresql/PgGis.h"
#include "data/postgresql/PgObjectsUni.h"
#include "data/postgresql/PgSQLNet.h"
#include "data/postgresql/PgTypes.h"
#include "framework/Variant.h"

#include <cstdint>
#include <string>

class Encoding;
class TObjectType;
class TPgRow;
// The connection's time kind (data/access/CRAccess.h): tkLocal 0, tkUTC 1.
enum TTimeKind : std::uint8_t;

namespace postgresql_detail {

// What the codecs read of a connection: the session settings that change
// how values travel. The connection keeps them up to date (a connection
// class may derive from this) and passes them with every value; a null
// pointer means these defaults.
struct PgConnectionState {
    bool FIntegerDateTimes = true; // date-times are 64-bit microsecond counts
    Encoding* FEncoding = nullptr; // client encoding; null is UTF-8
    bool FUseUnicode = false;      // the client encoding is UTF-8
    int FMajorServerVersion = 15;
    int FMinorServerVersion = 0;
    bool FUuidWithBraces = false; // uuids are read as {...}
    std::uint8_t FTimeKind = 0;   // TTimeKind: 0 local, 1 UTC
    TDateStyle FDateStyle = DefDateStyle;
    TDateOrder FDateOrder = DefDateOrder;
    bool FByteaOutputAsHex = true; // the server writes bytea as \x...
    int FMoneyDecimals = 2;        // decimals of the server's money (its lc_monetary)

    // 10 to the power of the money decimals: one money unit in the
    // smallest units the server counts.
    std::int64_t MoneyUnit() const {
        std::int64_t unit = 1;
        for (int i = 0; i < FMoneyDecimals; ++i)
            unit *= 10;
        return unit;
    }

    bool VersionIsEqualOrHigher(int Major, int Minor) const {
        return FMajorServerVersion > Major || (FMajorServerVersion == Major && FMinorServerVersion >= Minor);
    }
};

// Holds a value object that a VarTo... operation handed out, and releases
// it on scope exit when the operation made it (NeedFree).
template <class T> class PgValueObject {
public:
    PgValueObject() = default;
    ~PgValueObject() {
        if (NeedFree && Object) Object->Free();
    }
    PgValueObject(const PgValueObject&) = delete;
    PgValueObject& operator=(const PgValueObject&) = delete;
    T* operator->() const { return Object; }
    T* Object = nullptr;
    bool NeedFree = false;
};

} // namespace postgresql_detail

// ---------------------------------------------------------------------------
// TPgBufferConverter: what both codecs share. Class operations only.
//
// Reading: Source is positioned at a value of Size bytes (never NULL) and
// the reader consumes exactly Size bytes, also when it fails. Dest is the
// value's place in a record buffer: the value itself for plain types, the
// address of a value object or blob the caller created for the others.
// DestSize, where given, is the room at Dest for a string value including
// its terminator; a longer value is cut to fit.
// ---------------------------------------------------------------------------
class TPgBufferConverter {
public:
    TPgBufferConverter() = delete;

    // --- shared readers
    // 8-bit text and a zero byte; Size becomes the bytes stored. With Trim
    // trailing blanks and zero bytes are cut.
    static void ReadString(TPgBufferProvider* Source, int& Size, void* Dest, bool Trim, int DestSize = -1);
    // UTF-16 text and a zero character; Size becomes the characters stored.
    static void ReadWideString(TPgBufferProvider* Source, int& Size, void* Dest, bool Trim,
                               int DestSize = -1);
    // The blob whose address is at Dest receives the text as one piece;
    // IsJsonb drops the version byte of binary jsonb.
    static void ReadMemo(TPgBufferProvider* Source, int Size, void* Dest, bool IsJsonb);
    static void ReadWideMemo(TPgBufferProvider* Source, int Size, void* Dest, bool IsJsonb);
    // The uuid as 8-bit text, in braces when WithBraces.
    static void ReadGuid(TPgBufferProvider* Source, int& Size, void* Dest, bool WithBraces,
                         int DestSize = -1);

    // --- variants to value objects. A refused variant raises Exception
    // "Cannot convert type" (EConvertError for VarToFmtBcd); text is parsed
    // with the local settings in year-month-day order.
    static void VarToFmtBcd(const Variant& Value, TBcd& Bcd);
    static void VarToPgDate(const Variant& Value, TCustomPgTimeStamp*& PgDate, bool& NeedFree);
    static void VarToPgTime(const Variant& Value, bool WithTimeZone, bool& NeedFree,
                            TCustomPgTimeStamp*& PgTime);
    static void VarToPgTimeStamp(const Variant& Value, TCustomPgTimeStamp*& PgTimeStamp, bool& NeedFree);
    static void VarToPgInterval(const Variant& Value, TPgInterval*& PgInterval, bool& NeedFree);
    // A geometric object variant as it is (its class is not checked against
    // DataType); a text read into a new object of DataType.
    static void VarToPgGeometric(const Variant& Value, int DataType, TPgGeometric*& PgGeometric,
                                 bool& NeedFree);
    static void VarToPgNumeric(const Variant& Value, TPgNumeric*& PgNumeric, bool& NeedFree);
    // A geometry variant as it is; a text, or a blob's text, read into a
    // new geometry (PgGisGeometry.cpp).
    static void VarToPgGis(const Variant& Value, TPgGisGeometry*& PgGis, bool& NeedFree);
    static void VarToOID(const Variant& Value, std::int32_t& OID);
    static void VarToCursor(const Variant& Value, std::string& CursorName);
    // A row variant as it is (refused when RowType is given and is not the
    // row's own); a text read into a new row of RowType.
    static void VarToPgRow(const Variant& Value, TObjectType* RowType, bool& NeedFree, TPgRow*& PgRow);

protected:
    // Skips what is left of a value and raises EConvertError for a wire
    // length that does not fit the type.
    [[noreturn]] static void BadLength(TPgBufferProvider* Source, int Size, int Consumed,
                                       const char* TypeName);
};

// ---------------------------------------------------------------------------
// TPgBinaryConverter: the binary wire form.
// ---------------------------------------------------------------------------
class TPgBinaryConverter : public TPgBufferConverter {
public:
    // Reads one value into Dest (see TPgBufferConverter). Types this build
    // has no value objects for are skipped and refused with EConvertError.
    static void ReadValue(TPgBufferProvider* Source, int& Size, void* Dest, TDataType DataType,
                          TDataType SubDataType, bool Trim,
                          const postgresql_detail::PgConnectionState* Connection, int DestSize = -1);
    // Writes the value with its 32-bit length (-1 for Null, Empty and
    // cursors). UseBinaryFormat: the parameter's format code is binary.
    static void WriteValue(const Variant& Value, TPgSQLNet* Dest, TDataType DataType, TDataType SubDataType,
                           TObjectType* ObjectType, const postgresql_detail::PgConnectionState* Connection,
                           bool UseBinaryFormat);

private:
    // A composite value into the row's buffer, attribute by attribute.
    static void ReadRow(TPgBufferProvider* Source, int Size, TPgRow* Row, bool Trim,
                        const postgresql_detail::PgConnectionState* Connection);
};

// ---------------------------------------------------------------------------
// TPgTextConverter: the text wire form and SQL literals.
// ---------------------------------------------------------------------------
class TPgTextConverter : public TPgBufferConverter {
public:
    static void ReadValue(TPgBufferProvider* Source, int& Size, void* Dest, TDataType DataType,
                          TDataType SubDataType, bool Trim,
                          const postgresql_detail::PgConnectionState* Connection, int DestSize = -1);

    // The SQL text of a value: quoted and escaped as the flags ask (see
    // EscapeBuffer). ClientEncoding null is UTF-8.
    static std::string ValueToText(const Variant& Value, TDataType DataType, TDataType SubDataType,
                                   bool UseUnicode, bool UnicodeServer, bool Quote, bool LoaderQuote,
                                   bool EscapeSign, bool ForceTimezone, Encoding* ClientEncoding);
    static std::string EscapeString(const std::string& Value, bool UseUnicode, bool UnicodeServer,
                                    bool StringQuote, bool ByteaQuote, bool LoaderQuote, bool EscapeSign,
                                    Encoding* ClientEncoding);
    // The bytes as a literal: StringQuote adds single quotes (doubling inner
    // ones), ByteaQuote escapes bytea data, LoaderQuote escapes for a text
    // COPY row, EscapeSign puts "E" before a quoted literal with escapes.
    static std::string EscapeBuffer(const TBytes& Value, bool UseUnicode, bool UnicodeServer,
                                    bool StringQuote, bool ByteaQuote, bool LoaderQuote, bool EscapeSign);
};

// Decodes hex digit pairs into Buffer (at most BufSize bytes), stopping at
// the first character that is no hex digit; returns the bytes produced.
int HexBlobToBin(const char* Text, std::uint8_t* Buffer, int BufSize);
