// The wire value codecs without a server: the edge cases of the binary and
// text forms, lengths that do not fit, SQL literals and escaping, and the
// conversions of parameter variants.
#include "data/postgresql/PgConverters.h"

#include "data/access/CRAccess.h"

#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "support/FakeVio.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Gives the low bytes of v, most significant first: BE(0x1234, 4) is 00 00 12 34. Positions from
// the eighth byte up are written as zero, because shifting a 64-bit value by 64 or more is
// undefined; that allows blocks such as BE(0, 16). Negative values are cast to the unsigned type
// of their width by the callers.
std::string BE(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i)
        s += static_cast<char>(i >= 8 ? 0 : (v >> (8 * i)) & 0xFF);
    return s;
}

// The wire form of a numeric: count, weight, sign, scale, words.
std::string Numeric(std::initializer_list<int> words, int weight, int sign = 0, int scale = 0) {
    // The words are digits in base 10000 and the weight is the power of 10000 of the first one.
    // Words 1 and 2345 with weight -1 are 1/10000 + 2345/100000000 = 0.00012345. The cast keeps a
    // negative weight in its two bytes.
    std::string s = BE(words.size(), 2) + BE(std::uint16_t(weight), 2) + BE(sign, 2) + BE(scale, 2);
    for (int w : words)
        s += BE(w, 2);
    return s;
}

// One value on the wire, followed by a marker byte: after a read the marker
// must come next, or the row would be out of step.
struct Wire {
    // Source is initialised with the address of Net, so Net has to be declared first.
    TPgSQLNet Net;
    TPgNetBufferProvider Source{&Net};
    // The bytes are queued before the connection object goes to Net, which owns it from then on.
    // The marker directly follows the value, with no length in front: the length is passed to the
    // reader separately.
    explicit Wire(const std::string& bytes) {
        auto vio = std::make_unique<testsupport::FakeVio>();
        vio->Feed(bytes + "~");
        Net.SetVio(std::move(vio));
    }
    // Takes the marker off the wire, so it can be asked once for one value. A reader that took too
    // few bytes leaves a byte of the value here, one that took too many has already passed the
    // marker.
    bool InStep() { return Net.ReadByte() == '~'; }
};

// Stands in for one field of a record buffer: zeroed, aligned for eight-byte values, and large
// enough for the fixed-size types read here. Object types do not lie in it themselves; the cell
// then holds a reference to an object that the reader fills.
struct Cell {
    alignas(8) unsigned char Data[128] = {};
    // Copies the bytes out instead of casting the pointer, which would break the aliasing rules.
    // The caller names the type the reader stored; nothing checks that it is the right one.
    template <class T> T As() const {
        T v;
        std::memcpy(&v, Data, sizeof v);
        return v;
    }
    // Has to be called before the read for object types, since the reader fills the object it
    // finds in the slot.
    void SetObject(TSharedObject* o) { storage_detail::StoreSlot(Data, o); }
};

// Owns one value object for a test and releases it through Free when the scope ends, also when an
// exception leaves it. It must not be copied: both copies would call Free on the same object.
template <class T> struct Object {
    T* P = new T;
    ~Object() { P->Free(); }
    T* operator->() const { return P; }
};

// Reads Bytes with the binary codec into a fresh cell.
Cell ReadBinary(const std::string& bytes, TDataType type, TDataType sub,
                const postgresql_detail::PgConnectionState* state = nullptr, bool trim = false,
                int* sizeOut = nullptr, TSharedObject* object = nullptr) {
    Wire wire(bytes);
    Cell cell;
    if (object) cell.SetObject(object);
    // Goes in as the number of bytes on the wire and comes back as the length of the result, which
    // trimming or cutting can make smaller.
    int size = static_cast<int>(bytes.size());
    // The last argument is the room in the cell. It bounds what a string reader may write, however
    // long the value on the wire is.
    TPgBinaryConverter::ReadValue(&wire.Source, size, cell.Data, type, sub, trim, state, sizeof cell.Data);
    // Checked on each successful read, so every test that goes through this helper also covers the
    // step of the row. Tests for refused values build their own Wire, because an exception leaves
    // this function before the check.
    EXPECT_TRUE(wire.InStep());
    if (sizeOut) *sizeOut = size;
    return cell;
}

Cell ReadText(const std::string& text, TDataType type, TDataType sub,
              const postgresql_detail::PgConnectionState* state = nullptr, TSharedObject* object = nullptr,
              int destSize = sizeof(Cell::Data), int* sizeOut = nullptr) {
    // The counterpart of ReadBinary for the text form. Trimming is fixed to on, and destSize can
    // be set below the cell's real size to try a short field.
    Wire wire(text);
    Cell cell;
    if (object) cell.SetObject(object);
    int size = static_cast<int>(text.size());
    TPgTextConverter::ReadValue(&wire.Source, size, cell.Data, type, sub, true, state, destSize);
    EXPECT_TRUE(wire.InStep());
    if (sizeOut) *sizeOut = size;
    return cell;
}

std::string Written(const Variant& value, TDataType type, TDataType sub, bool binary = true,
                    const postgresql_detail::PgConnectionState* state = nullptr) {
    // A buffer of its own and no connection: the bytes stay in the write buffer and are returned
    // as they would be sent, a four-byte length followed by the value. Expected strings therefore
    // begin with BE(length, 4).
    TPgSQLNet net;
    TPgBinaryConverter::WriteValue(value, &net, type, sub, nullptr, state, binary);
    return std::string(reinterpret_cast<const char*>(net.WriteBufferData()),
                       size_t(net.GetWriteBufferSize()));
}

// ---------------------------------------------------------------------------
// Binary reading
// ---------------------------------------------------------------------------

TEST(PgBinaryRead, NumericsIntoDecimals) {
    // Word 100 with weight 1 is 100 * 10000 = 1000000, seven digits and no decimals. A numeric
    // without words is zero, held with precision 1. Words 12 and 3400 are 12.3400, and the
    // expected decimal has two places, not the four the word brings.
    struct Case {
        std::string Wire;
        int Precision, Places;
        bool Negative;
        const char* Text;
    } cases[] = {
        {Numeric({100}, 1), 7, 0, false, "1000000"},
        {Numeric({1, 2345}, -1), 8, 8, false, "0.00012345"},
        {Numeric({}, 0), 1, 0, false, "0"},
        {Numeric({12, 3400}, 0, 0x4000, 2), 4, 2, true, "-12.34"},
    };
    for (const Case& c : cases) {
        const TBcd bcd = ReadBinary(c.Wire, dtFMTBCD, dtPgNumeric).As<TBcd>();
        EXPECT_EQ(bcd.Precision, c.Precision) << c.Text;
        // The low six bits of this byte count the decimal places and the top bit is the sign, so
        // the two are masked apart.
        EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, c.Places) << c.Text;
        EXPECT_EQ((bcd.SignSpecialPlaces & 0x80) != 0, c.Negative) << c.Text;
        EXPECT_EQ(BcdCompare(bcd, StrToBcd(c.Text)), 0) << c.Text;
    }
    // 64 integer digits fit; more cannot be held and are refused.
    std::string words;
    // Sixteen words of four digits, the first with weight 15, make 64 integer digits. A lone 1
    // with weight 16 is a one followed by 64 zeros, one digit more.
    EXPECT_EQ(BcdToStr(ReadBinary(Numeric({9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999,
                                           9999, 9999, 9999, 9999, 9999},
                                          15),
                                  dtFMTBCD, dtPgNumeric)
                           .As<TBcd>()),
              std::string(64, '9'));
    EXPECT_THROW(ReadBinary(Numeric({1}, 16), dtFMTBCD, dtPgNumeric), EBcdOverflowException);

    // Currency-scaled: digits past the fourth decimal are cut.
    EXPECT_EQ(ReadBinary(Numeric({1, 2345}, -1), dtBCD, dtPgNumeric).As<std::int64_t>(), 1);
    // 12.34567890 gives 123456.789 ten-thousandths. The digits are dropped, not rounded, and the
    // sign is put on afterwards, so the cut goes towards zero.
    EXPECT_EQ(ReadBinary(Numeric({12, 3456, 7890}, 0, 0x4000), dtBCD, dtPgNumeric).As<std::int64_t>(),
              -123456);
    // These words spell 922337203685477.5807, the largest amount a signed 64-bit count of
    // ten-thousandths can hold; the sum must reach the limit without overflowing on the way.
    EXPECT_EQ(ReadBinary(Numeric({922, 3372, 368, 5477, 5807}, 3), dtBCD, dtPgNumeric).As<std::int64_t>(),
              INT64_MAX);
    // Nine integer groups do not fit 64 bits: refused, not cut.
    EXPECT_THROW(ReadBinary(Numeric({1, 0, 0, 0, 0, 0, 0, 0, 0}, 8), dtBCD, dtPgNumeric), EConvertError);
}

// NaN and the infinities never become a number they are not: a double holds
// them, a decimal or an integer refuses them, in binary as in text.
TEST(PgBinaryRead, SpecialNumericsAgreeWithTheirText) {
    // The special values have no digit words; the sign word alone tells them from zero.
    struct Special {
        std::uint16_t Sign;
        const char* Text;
    } specials[] = {{0xC000, "NaN"}, {0xD000, "Infinity"}, {0xF000, "-Infinity"}};
    for (const Special& sp : specials) {
        const double binary = ReadBinary(Numeric({}, 0, sp.Sign), dtFloat, dtPgNumericFloating).As<double>();
        const double text = ReadText(sp.Text, dtFloat, dtPgNumericFloating).As<double>();
        // With no words to add up, a reader that overlooked the sign would return 0. This line
        // catches that on its own, whatever the text reader returns.
        EXPECT_FALSE(binary == 0) << sp.Text;
        // NaN is unequal to itself, so it needs isnan in place of a comparison.
        if (std::isnan(text))
            EXPECT_TRUE(std::isnan(binary)) << sp.Text;
        else
            EXPECT_EQ(binary, text) << sp.Text;
        for (TDataType type : {dtInt16, dtInt32, dtInt64, dtBCD, dtFMTBCD}) {
            // Both messages start empty. If a reader accepts the value, its message stays empty
            // and the checks below fail, so a missing exception cannot pass unnoticed.
            std::string binaryError, textError;
            try {
                ReadBinary(Numeric({}, 0, sp.Sign), type, dtPgNumeric);
            } catch (const EConvertError& e) {
                binaryError = e.what();
            }
            try {
                ReadText(sp.Text, type, dtPgNumeric);
            } catch (const EConvertError& e) {
                textError = e.what();
            }
            // The refusal has to name the value, so that the user sees NaN or Infinity rather than
            // a bare conversion error.
            EXPECT_NE(binaryError.find(sp.Text), std::string::npos) << sp.Text << " " << type;
            EXPECT_EQ(binaryError, textError) << sp.Text << " " << type;
        }
    }
}

TEST(PgBinaryRead, NumericsIntoIntegersAreRangeChecked) {
    // 3 * 10000 + 2767 = 32767, the last value that fits 16 bits. The next line's 7 * 10000 =
    // 70000 would come out as 4464 if it were cut to two bytes.
    EXPECT_EQ(ReadBinary(Numeric({3, 2767}, 1), dtInt16, dtPgNumeric).As<std::int16_t>(), 32767);
    EXPECT_THROW(ReadBinary(Numeric({7}, 1), dtInt16, dtPgNumeric), EConvertError);
    // 21 * 100000000 + 4748 * 10000 + 3648 = 2147483648, one above the 32-bit maximum.
    EXPECT_THROW(ReadBinary(Numeric({21, 4748, 3648}, 2), dtInt32, dtPgNumeric), EConvertError);
    // A single word with a high weight: the four missing words count as zeros, so 100 * 10000^4 is
    // 10^18.
    EXPECT_EQ(ReadBinary(Numeric({100}, 4), dtInt64, dtPgNumeric).As<std::int64_t>(), 1000000000000000000);
    // A leading zero word is valid; the 5000 after it has weight -1 and stands for 5000/10000.
    EXPECT_DOUBLE_EQ(ReadBinary(Numeric({0, 5000}, 0), dtFloat, dtPgNumericFloating).As<double>(), 0.5);
}

TEST(PgBinaryRead, LengthsThatDoNotFitTheTypeAreRefusedInStep) {
    // Too long and too short values are both covered: eight bytes for a 32-bit integer, two for a
    // 64-bit one, twelve for an interval that needs sixteen. The numeric is cut to ten bytes, its
    // eight-byte header and one word.
    struct Case {
        std::string Bytes;
        TDataType Type, Sub;
    } cases[] = {
        {BE(1, 8), dtInt32, dtInt32},
        {BE(1, 2), dtInt64, dtInt64},
        {BE(1, 3), dtDate, dtDate},
        {Numeric({1, 2}, 0).substr(0, 10), dtPgNumeric, dtPgNumeric}, // says two words, brings one
        {BE(0, 5), dtBCD, dtPgNumeric},
        {BE(0, 12), dtPgInterval, dtPgInterval},
    };
    for (const Case& c : cases) {
        Wire wire(c.Bytes);
        Cell cell;
        Object<TPgNumeric> numeric;
        Object<TPgInterval> interval;
        // The numeric and interval rows need an object of their own kind in the slot. The other
        // rows get the interval as a filler.
        cell.SetObject(c.Type == dtPgNumeric ? static_cast<TSharedObject*>(numeric.P) : interval.P);
        int size = static_cast<int>(c.Bytes.size());
        EXPECT_THROW(
            TPgBinaryConverter::ReadValue(&wire.Source, size, cell.Data, c.Type, c.Sub, false, nullptr),
            EConvertError)
            << c.Type;
        // The reader has to take exactly the announced bytes before it throws. Otherwise an
        // application that catches the error and reads on would take the rest of this value for
        // the next field.
        EXPECT_TRUE(wire.InStep()) << c.Type;
    }
    // A composite that is not one is refused in step too.
    Wire wire(BE(0, 16));
    Cell cell;
    // Sixteen zero bytes, read without a connection state. The refusal may be any Exception here,
    // but the bytes must be gone from the wire all the same.
    int size = 16;
    EXPECT_THROW(
        TPgBinaryConverter::ReadValue(&wire.Source, size, cell.Data, dtObject, dtObject, false, nullptr),
        Exception);
    EXPECT_TRUE(wire.InStep());
}

TEST(PgBinaryRead, MoneyDatesAndTimestamps) {
    // Without a connection state money has two decimals, so 1234 units are 12.34.
    EXPECT_DOUBLE_EQ(ReadBinary(BE(1234, 8), dtCurrency, dtCurrency).As<double>(), 12.34);
    // Money can also come in four bytes. The value must be sign-extended from 32 bits, or -5 would
    // turn into a huge positive amount.
    EXPECT_DOUBLE_EQ(ReadBinary(BE(std::uint32_t(-5), 4), dtCurrency, dtCurrency).As<double>(), -0.05);

    EXPECT_EQ(ReadBinary(BE(0x80000000u, 4), dtDate, dtDate).As<double>(), MinDateTime); // -infinity
    // A date's positive infinity lies above MaxDateTime, while a timestamp's is read as
    // MaxDateTime itself, as the lines below show.
    EXPECT_GT(ReadBinary(BE(0x7FFFFFFFu, 4), dtDate, dtDate).As<double>(), MaxDateTime); // +infinity
    // The server counts days from 1 January 2000, which is day 36526 of the date-time type.
    EXPECT_EQ(ReadBinary(BE(0, 4), dtDate, dtDate).As<double>(), 36526.0);

    EXPECT_EQ(ReadBinary(BE(0x7FFFFFFFFFFFFFFFull, 8), dtDateTime, dtDateTime).As<double>(), MaxDateTime);
    EXPECT_EQ(ReadBinary(BE(0x8000000000000000ull, 8), dtDateTime, dtDateTime).As<double>(), MinDateTime);

    Object<TPgTimeStamp> stamp;
    // One microsecond before the server's epoch. The split into days and ticks rounds down, so it
    // is day -1 with 86400000000 - 1 ticks; ticks stay positive for a finite value.
    ReadBinary(BE(std::uint64_t(-1), 8), dtPgTimeStamp, dtPgTimeStamp, nullptr, false, nullptr, stamp.P);
    EXPECT_EQ(stamp->Days(), -1);
    EXPECT_EQ(stamp->Ticks(), 86399999999);
    Object<TPgTimeStamp> infinite;
    ReadBinary(BE(0x7FFFFFFFFFFFFFFFull, 8), dtPgTimeStamp, dtPgTimeStamp, nullptr, false, nullptr,
               infinite.P);
    EXPECT_TRUE(infinite->IsPosInfinity());
    // An infinite timestamp is marked in its ticks, and its days are set to 0 rather than to the
    // result of dividing the marker.
    EXPECT_EQ(infinite->Days(), 0);

    // Floating date-times: seconds as a double.
    postgresql_detail::PgConnectionState floating;
    floating.FIntegerDateTimes = false;
    // The same instant as above, now as seconds. It must give the same day and ticks, so the
    // fraction has to be rounded to whole microseconds before the split.
    double minusOne = -1e-6;
    std::uint64_t bits;
    std::memcpy(&bits, &minusOne, 8);
    Object<TPgTimeStamp> f;
    ReadBinary(BE(bits, 8), dtPgTimeStamp, dtPgTimeStamp, &floating, false, nullptr, f.P);
    EXPECT_EQ(f->Days(), -1);
    EXPECT_EQ(f->Ticks(), 86399999999);

    // A time read as a time stamp record carries the server's day 0.
    const TSQLTimeStamp stampOfTime =
        ReadBinary(BE(3600000000ull, 8), dtSQLTimeStamp, dtPgTime).As<TSQLTimeStamp>();
    EXPECT_EQ(stampOfTime, (TSQLTimeStamp{2000, 1, 1, 1, 0, 0, 0}));
}

TEST(PgBinaryRead, TextsMemosAndUuids) {
    int size = 0;
    // With trimming on, the blanks that pad a fixed-length column are dropped and the size reports
    // the shortened length.
    Cell cell = ReadBinary("ab  ", dtString, dtFixedChar, nullptr, true, &size);
    EXPECT_STREQ(reinterpret_cast<const char*>(cell.Data), "ab");
    EXPECT_EQ(size, 2);
    // A value of nothing but blanks shrinks to length 0; the search for the last character has to
    // stop at the start of the text.
    cell = ReadBinary("    ", dtString, dtFixedChar, nullptr, true, &size);
    EXPECT_EQ(size, 0);

    // A value longer than its field is cut to the room, never written past it.
    Wire wire("0123456789");
    // One byte more than the room of five that the reader is told about, filled with x so that a
    // write past the room becomes visible.
    char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    size = 10;
    // Five bytes of room hold four characters and the closing zero. The other six characters still
    // have to be taken off the wire, which InStep checks.
    TPgBufferConverter::ReadString(&wire.Source, size, small, false, 5);
    EXPECT_STREQ(small, "0123");
    EXPECT_EQ(small[5], 'x');
    EXPECT_TRUE(wire.InStep());

    Object<TCompressedBlob> memo;
    // The first byte of a binary jsonb value is its format version and not part of the text.
    ReadBinary("\x01{\"a\":1}", dtMemo, dtPgJsonb, nullptr, false, nullptr, memo.P);
    EXPECT_EQ(memo->AsAnsiString(), "{\"a\":1}");
    Object<TCompressedBlob> empty;
    // An empty value has no version byte to strip: the memo ends up empty, and not null, so the
    // reader must not take a byte that is not there.
    ReadBinary("", dtMemo, dtPgJsonb, nullptr, false, nullptr, empty.P);
    EXPECT_EQ(empty->Size(), 0u);
    EXPECT_FALSE(empty->IsNull());

    postgresql_detail::PgConnectionState braces;
    // The switch adds braces to a plain uuid, and the second read shows that a value which already
    // has them is not wrapped twice.
    braces.FUuidWithBraces = true;
    cell = ReadBinary("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", dtGuid, dtGuid, &braces);
    EXPECT_STREQ(reinterpret_cast<const char*>(cell.Data), "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}");
    cell = ReadBinary("{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}", dtGuid, dtGuid, &braces);
    EXPECT_STREQ(reinterpret_cast<const char*>(cell.Data), "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}");
}

TEST(PgRead, TextStartingWithAZeroByteIsAnEmptyWideMemo) {
    // Both forms hand the bytes to the same memo reader; a zero byte ends
    // the text, so nothing at all is left of it.
    for (const bool binary : {true, false}) {
        // The length is given explicitly, since a plain literal would end at its first zero byte.
        // The second value is a lone zero byte, the shortest input with this property.
        for (const std::string& bytes : {std::string("\0abc", 4), std::string(1, '\0')}) {
            SCOPED_TRACE(binary ? "binary" : "text");
            Object<TCompressedBlob> memo;
            // Set before the read, because the memo itself decides whether the bytes are stored as
            // wide text.
            memo->SetIsUnicode(true);
            if (binary)
                ReadBinary(bytes, dtWideMemo, dtWideMemo, nullptr, false, nullptr, memo.P);
            else
                ReadText(bytes, dtWideMemo, dtWideMemo, nullptr, memo.P);
            EXPECT_EQ(memo->Size(), 0u);
            // Empty is not the same as null: the server did send a value.
            EXPECT_FALSE(memo->IsNull());
        }
    }
}

// What a date-time reader left in its cell, as text: the value objects
// through their own text (and their conversions to a date-time and a SQL
// time stamp, which must not fail on what was read), the plain types as
// their numbers.
std::string Shown(TDataType type, const Cell& cell, TPgSharedObject* object) {
    char b[96];
    if (object) {
        std::string text = object->AsString();
        if (auto* stamp = dynamic_cast<TCustomPgTimeStamp*>(object)) {
            // The results are dropped; the calls are here to run both conversions on the value
            // that was read. An exception from them becomes the recorded outcome, so some refusals
            // in the table come from here and not from the reader.
            stamp->AsDateTime();
            stamp->AsSQLTimeStamp();
        }
        return text;
    }
    // A date cell holds a double, and this prints the first four bytes of it as an integer. On a
    // little-endian machine the positive date infinity, 2147483647 + 36526 = 2147520173, shows as
    // -710934528. The number is a fingerprint of the stored bits, not a day count.
    switch (type) {
    case dtDate:
    case dtTime:
        std::snprintf(b, sizeof b, "%d", cell.As<std::int32_t>());
        break;
    case dtDateTime:
        // Seventeen digits tell any two doubles apart, so a change in the last bit shows in the
        // text.
        std::snprintf(b, sizeof b, "%.17g", cell.As<double>());
        break;
    default: {
        const auto o = cell.As<TSQLTimeStamp>();
        std::snprintf(b, sizeof b, "%d-%02d-%02d %02d:%02d:%02d.%u", int(o.Year), o.Month, o.Day, o.Hour,
                      o.Minute, o.Second, o.Fractions);
    }
    }
    return b;
}

// Values no server sends, at the ends of every date-time form: each is
// read to a known value or refused with a known message, and what was read
// converts on without undefined arithmetic (the sanitizer build checks the
// latter).
TEST(PgRead, ExtremeDateTimeValuesAreReadOrRefused) {
    // Turns a double into its eight wire bytes. The bits are copied, so NaN and the infinities
    // survive unchanged.
    auto dbl = [](double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return BE(bits, 8);
    };
    // The two ends are the infinity markers, the next two are the outermost finite values, and the
    // last is -1, one microsecond before the epoch.
    const std::string ints[] = {BE(0x7FFFFFFFFFFFFFFFull, 8), BE(0x8000000000000000ull, 8),
                                BE(0x7FFFFFFFFFFFFFFEull, 8), BE(0x8000000000000001ull, 8),
                                BE(0xFFFFFFFFFFFFFFFFull, 8)};
    // NaN, both infinities, and finite values that a 64-bit count cannot take: 9.3e12 seconds are
    // 9.3e18 microseconds, just above the limit of about 9.22e18.
    const std::string doubles[] = {dbl(std::nan("")), dbl(HUGE_VAL), dbl(-HUGE_VAL), dbl(1e300),
                                   dbl(-1e300),       dbl(9.3e12),   dbl(-9.3e12)};
    const std::string zones[] = {BE(0x80000000u, 4), BE(0x7FFFFFFFu, 4), BE(0, 4)};
    const std::string dates[] = {BE(0x80000000u, 4), BE(0x7FFFFFFFu, 4), BE(0x80000001u, 4),
                                 BE(0x7FFFFFFEu, 4)};
    // Outcomes in the order of the values below: what was read, or "! " and
    // the refusal. A day before the first Julian day fails the date
    // arithmetic's own check. The floating column is empty where the values
    // are the same as for integer time stamps.
    struct Type {
        TDataType type, sub;
        int width; // 4: date, 8: time or stamp, 12: time with zone, 16: interval
        // The number of outcomes follows from the width. A date has 4. Eight bytes give 5 integer
        // or 7 floating ones. Twelve and sixteen bytes combine these with the three zones, the
        // zone changing fastest, which makes 15 and 21. A new input value above needs a new
        // outcome at the same place in every row that uses it.
        std::vector<std::string> integer, floating;
    } types[] = {
        {dtDate, dtDate, 4, {"0", "-710934528", "0", "-713031680"}, {}},
        {dtPgDate,
         dtPgDate,
         4,
         {"! Assertion failure (PgObjects)", "infinity", "! Assertion failure (PgObjects)", "07/10/5881610"},
         {}},
        {dtTime,
         dtTime,
         8,
         {"! Value infinity is out of range for a time", "! Value -infinity is out of range for a time",
          "-592752420", "-592752420", "-592752420"},
         {"! Value NAN is out of range for a time", "! Value INF is out of range for a time",
          "! Value -INF is out of range for a time", "! Value 1E300 is out of range for a time",
          "! Value -1E300 is out of range for a time", "! Value 9300000000000 is out of range for a time",
          "! Value -9300000000000 is out of range for a time"}},
        {dtTime,
         dtPgTimeTZ,
         12,
         {"! Value infinity is out of range for a time", "! Value infinity is out of range for a time",
          "! Value infinity is out of range for a time", "! Value -infinity is out of range for a time",
          "! Value -infinity is out of range for a time", "! Value -infinity is out of range for a time",
          "-592752420", "-592752420", "-592752420", "-592752420", "-592752420", "-592752420", "-592752420",
          "-592752420", "-592752420"},
         {"! Value NAN is out of range for a time",
          "! Value NAN is out of range for a time",
          "! Value NAN is out of range for a time",
          "! Value INF is out of range for a time",
          "! Value INF is out of range for a time",
          "! Value INF is out of range for a time",
          "! Value -INF is out of range for a time",
          "! Value -INF is out of range for a time",
          "! Value -INF is out of range for a time",
          "! Value 1E300 is out of range for a time",
          "! Value 1E300 is out of range for a time",
          "! Value 1E300 is out of range for a time",
          "! Value -1E300 is out of range for a time",
          "! Value -1E300 is out of range for a time",
          "! Value -1E300 is out of range for a time",
          "! Value 9300000000000 is out of range for a time",
          "! Value 9300000000000 is out of range for a time",
          "! Value 9300000000000 is out of range for a time",
          "! Value -9300000000000 is out of range for a time",
          "! Value -9300000000000 is out of range for a time",
          "! Value -9300000000000 is out of range for a time"}},
        {dtDateTime,
         dtDateTime,
         8,
         {"2958465.9999899999", "-693593", "2958465.9999899999", "-693593", "36525.999999999985"},
         {"! Value NAN is out of range for a timestamp", "2958465.9999899999", "-693593",
          "! Value 1E300 is out of range for a timestamp", "! Value -1E300 is out of range for a timestamp",
          "2958465.9999899999", "-693593"}},
        {dtDateTime,
         dtPgTimeStampTZ,
         8,
         {"2958465.9999899999", "-693593", "2958465.9999899999", "-693593", "36525.999999999985"},
         {"! Value NAN is out of range for a timestamp", "2958465.9999899999", "-693593",
          "! Value 1E300 is out of range for a timestamp", "! Value -1E300 is out of range for a timestamp",
          "2958465.9999899999", "-693593"}},
        {dtSQLTimeStamp,
         dtPgTimeStamp,
         8,
         {"9999-12-31 23:59:59.999", "1-01-01 00:00:00.0", "32133-01-09 04:00:54.775",
          "! Assertion failure (PgObjects)", "1999-12-31 23:59:59.999"},
         {"! Value NAN is out of range for a timestamp", "9999-12-31 23:59:59.999", "1-01-01 00:00:00.0",
          "! Value 1E300 is out of range for a timestamp", "! Value -1E300 is out of range for a timestamp",
          "-30975-04-08 21:20:00.0", "! Assertion failure (PgObjects)"}},
        {dtSQLTimeStamp,
         dtPgTimeStampTZ,
         8,
         {"9999-12-31 23:59:59.999", "1-01-01 00:00:00.0", "32133-01-09 04:00:54.775",
          "! Assertion failure (PgObjects)", "1999-12-31 23:59:59.999"},
         {"! Value NAN is out of range for a timestamp", "9999-12-31 23:59:59.999", "1-01-01 00:00:00.0",
          "! Value 1E300 is out of range for a timestamp", "! Value -1E300 is out of range for a timestamp",
          "-30975-04-08 21:20:00.0", "! Assertion failure (PgObjects)"}},
        {dtSQLTimeStamp,
         dtPgTimeTZ,
         12,
         {"! Value infinity is out of range for a time", "! Value infinity is out of range for a time",
          "! Value infinity is out of range for a time", "! Value -infinity is out of range for a time",
          "! Value -infinity is out of range for a time", "! Value -infinity is out of range for a time",
          "32064-12-22 00:46:46.775", "32201-01-28 07:15:01.775", "32133-01-09 04:00:54.775",
          "! Assertion failure (PgObjects)", "! Assertion failure (PgObjects)",
          "! Assertion failure (PgObjects)", "1931-12-13 20:45:51.999", "2068-01-19 03:14:06.999",
          "1999-12-31 23:59:59.999"},
         {"! Value NAN is out of range for a time",
          "! Value NAN is out of range for a time",
          "! Value NAN is out of range for a time",
          "! Value INF is out of range for a time",
          "! Value INF is out of range for a time",
          "! Value INF is out of range for a time",
          "! Value -INF is out of range for a time",
          "! Value -INF is out of range for a time",
          "! Value -INF is out of range for a time",
          "! Value 1E300 is out of range for a time",
          "! Value 1E300 is out of range for a time",
          "! Value 1E300 is out of range for a time",
          "! Value -1E300 is out of range for a time",
          "! Value -1E300 is out of range for a time",
          "! Value -1E300 is out of range for a time",
          "! Value 9300000000000 is out of range for a time",
          "! Value 9300000000000 is out of range for a time",
          "! Value 9300000000000 is out of range for a time",
          "! Value -9300000000000 is out of range for a time",
          "! Value -9300000000000 is out of range for a time",
          "! Value -9300000000000 is out of range for a time"}},
        {dtPgTime,
         dtPgTime,
         8,
         {"! Value infinity is out of range for a time", "! Value -infinity is out of range for a time",
          "-1732919508:00:54", "1732919508:00:-54", "00:00:00"},
         {"! Value NAN is out of range for a time", "! Value INF is out of range for a time",
          "! Value -INF is out of range for a time", "! Value 1E300 is out of range for a time",
          "! Value -1E300 is out of range for a time", "! Value 9300000000000 is out of range for a time",
          "! Value -9300000000000 is out of range for a time"}},
        {dtPgTime,
         dtPgTimeTZ,
         12,
         {"! Value infinity is out of range for a time", "! Value infinity is out of range for a time",
          "! Value infinity is out of range for a time", "! Value -infinity is out of range for a time",
          "! Value -infinity is out of range for a time", "! Value -infinity is out of range for a time",
          "! Value -2147483648 is out of range for a time zone",
          "! Value 2147483647 is out of range for a time zone", "04:00:54+00",
          "! Value -2147483648 is out of range for a time zone",
          "! Value 2147483647 is out of range for a time zone", "19:59:05+00",
          "! Value -2147483648 is out of range for a time zone",
          "! Value 2147483647 is out of range for a time zone", "23:59:59+00"},
         {"! Value NAN is out of range for a time",
          "! Value NAN is out of range for a time",
          "! Value NAN is out of range for a time",
          "! Value INF is out of range for a time",
          "! Value INF is out of range for a time",
          "! Value INF is out of range for a time",
          "! Value -INF is out of range for a time",
          "! Value -INF is out of range for a time",
          "! Value -INF is out of range for a time",
          "! Value 1E300 is out of range for a time",
          "! Value 1E300 is out of range for a time",
          "! Value 1E300 is out of range for a time",
          "! Value -1E300 is out of range for a time",
          "! Value -1E300 is out of range for a time",
          "! Value -1E300 is out of range for a time",
          "! Value 9300000000000 is out of range for a time",
          "! Value 9300000000000 is out of range for a time",
          "! Value 9300000000000 is out of range for a time",
          "! Value -9300000000000 is out of range for a time",
          "! Value -9300000000000 is out of range for a time",
          "! Value -9300000000000 is out of range for a time"}},
        {dtPgTimeStamp,
         dtPgTimeStamp,
         8,
         {"infinity", "-infinity", "01/09/294277 04:00:54", "! Assertion failure (PgObjects)",
          "12/31/1999 23:59:59"},
         {"! Value NAN is out of range for a timestamp", "infinity", "-infinity",
          "! Value 1E300 is out of range for a timestamp", "! Value -1E300 is out of range for a timestamp",
          "04/08/296705 21:20:00", "! Assertion failure (PgObjects)"}},
        {dtPgTimeStampTZ,
         dtPgTimeStampTZ,
         8,
         {"infinity", "-infinity", "01/09/294277 04:00:54+00", "! Assertion failure (PgObjects)",
          "12/31/1999 23:59:59+00"},
         {"! Value NAN is out of range for a timestamp", "infinity", "-infinity",
          "! Value 1E300 is out of range for a timestamp", "! Value -1E300 is out of range for a timestamp",
          "04/08/296705 21:20:00+00", "! Assertion failure (PgObjects)"}},
        {dtPgInterval,
         dtPgInterval,
         16,
         {"-178956970 years -8 mons -2147483648 days +2562047788:00:54",
          "178956970 years 7 mons 2147483647 days 2562047788:00:54",
          "-178956970 years -7 mons +2562047788:00:54",
          "-178956970 years -8 mons -2147483648 days -2562047788:00:54",
          "178956970 years 7 mons 2147483647 days -2562047788:00:54",
          "-178956970 years -7 mons -2562047788:00:54",
          "-178956970 years -8 mons -2147483648 days +2562047788:00:54",
          "178956970 years 7 mons 2147483647 days 2562047788:00:54",
          "-178956970 years -7 mons +2562047788:00:54",
          "-178956970 years -8 mons -2147483648 days -2562047788:00:54",
          "178956970 years 7 mons 2147483647 days -2562047788:00:54",
          "-178956970 years -7 mons -2562047788:00:54",
          "-178956970 years -8 mons -2147483648 days -00:00:00.000001",
          "178956970 years 7 mons 2147483647 days -00:00:00.000001",
          "-178956970 years -7 mons -00:00:00.000001"},
         {"! Value NAN is out of range for an interval",
          "! Value NAN is out of range for an interval",
          "! Value NAN is out of range for an interval",
          "! Value INF is out of range for an interval",
          "! Value INF is out of range for an interval",
          "! Value INF is out of range for an interval",
          "! Value -INF is out of range for an interval",
          "! Value -INF is out of range for an interval",
          "! Value -INF is out of range for an interval",
          "-178956970 years -8 mons -2147483648 days +2562047788015215:30:07",
          "178956970 years 7 mons 2147483647 days 2562047788015215:30:07",
          "-178956970 years -7 mons +2562047788015215:30:07",
          "-178956970 years -8 mons -2147483648 days -2562047788015215:30:07",
          "178956970 years 7 mons 2147483647 days -2562047788015215:30:07",
          "-178956970 years -7 mons -2562047788015215:30:07",
          "-178956970 years -8 mons -2147483648 days +2583333333:20:00",
          "178956970 years 7 mons 2147483647 days 2583333333:20:00",
          "-178956970 years -7 mons +2583333333:20:00",
          "-178956970 years -8 mons -2147483648 days -2583333333:20:00",
          "178956970 years 7 mons 2147483647 days -2583333333:20:00",
          "-178956970 years -7 mons -2583333333:20:00"}},
    };
    // The third state keeps integer date-times and differs in its time kind alone; it is held to
    // the same outcomes as the first.
    postgresql_detail::PgConnectionState integer, floating, utc;
    floating.FIntegerDateTimes = false;
    utc.FTimeKind = 1;
    for (const Type& t : types) {
        for (const auto* state : {&integer, &floating, &utc}) {
            std::vector<std::string> values;
            // The reference binds to a temporary vector, whose life is thereby extended to the end
            // of the loop body.
            const auto& eights = state == &floating
                                     ? std::vector<std::string>(std::begin(doubles), std::end(doubles))
                                     : std::vector<std::string>(std::begin(ints), std::end(ints));
            // Dates have no eight-byte part. For them the loops below add nothing.
            if (t.width == 4) values.assign(std::begin(dates), std::end(dates));
            for (const auto& e : eights) {
                if (t.width == 8) values.push_back(e);
                for (const auto& z : zones) {
                    if (t.width == 12) values.push_back(e + z);
                    // An interval is time, days and months. The zone values serve as days, and the
                    // month is taken by the same index: lowest with lowest, highest with highest,
                    // and 0 days with -2147483647 months, which prints as -178956970 years -7
                    // mons.
                    if (t.width == 16) values.push_back(e + z + dates[size_t(&z - zones) % 4]);
                }
            }
            const std::vector<std::string>& expected =
                state == &floating && !t.floating.empty() ? t.floating : t.integer;
            // Ends the test on a table of the wrong length before the index further down could run
            // past its end.
            ASSERT_EQ(expected.size(), values.size()) << int(t.type) << "/" << int(t.sub);
            for (const std::string& v : values) {
                SCOPED_TRACE(testing::Message() << "type " << int(t.type) << "/" << int(t.sub) << " bytes "
                                                << testing::PrintToString(v));
                // Object types need an object of their own class in the cell. For the plain types
                // the pointer stays null, which also tells Shown to print the cell.
                TPgSharedObject* object = nullptr;
                if (t.type == dtPgDate) object = new TPgDate;
                if (t.type == dtPgTime) object = new TPgTime;
                if (t.type == dtPgTimeStamp || t.type == dtPgTimeStampTZ) object = new TPgTimeStamp;
                if (t.type == dtPgInterval) object = new TPgInterval;
                std::string outcome;
                // The object is created outside the block and freed after it, so a refused value
                // does not leak it. Reading and showing share the block, since either may refuse.
                try {
                    Wire wire(v);
                    Cell cell;
                    if (object) cell.SetObject(object);
                    int size = static_cast<int>(v.size());
                    TPgBinaryConverter::ReadValue(&wire.Source, size, cell.Data, t.type, t.sub, false, state,
                                                  sizeof cell.Data);
                    outcome = Shown(t.type, cell, object);
                } catch (const Exception& e) {
                    outcome = "! " + e.Message();
                }
                // v refers to the element inside values, so the distance from the start is its
                // index, and the same index picks the outcome.
                EXPECT_EQ(outcome, expected[size_t(&v - values.data())]);
                if (object) object->Free();
            }
        }
    }
}

// A time whose seconds are refused still has its zone on the wire: the
// reader takes it too, or the rest of the row would be read out of step.
TEST(PgBinaryRead, RefusedTimesWithAZoneLeaveTheRowInStep) {
    postgresql_detail::PgConnectionState floating;
    floating.FIntegerDateTimes = false;
    auto dbl = [](double v) { return BE(std::bit_cast<std::uint64_t>(v), 8); };
    // One hour in seconds, a zone that is valid by itself: the refusal can come from the seconds
    // alone.
    const std::string zone = BE(3600, 4);
    const struct Case {
        TDataType Type, Sub;
        std::string Bytes;
    } cases[] = {
        {dtPgTime, dtPgTimeTZ, dbl(std::nan("")) + zone},
        {dtPgTime, dtPgTimeTZ, dbl(1e300) + zone},
        {dtSQLTimeStamp, dtPgTimeTZ, dbl(-std::nan("")) + zone},
        {dtSQLTimeStamp, dtPgTimeTZ, dbl(1e300) + zone},
    };
    for (const Case& c : cases) {
        Wire wire(c.Bytes);
        Cell cell;
        Object<TPgTime> time;
        // The time object is in the cell for the SQL time stamp rows as well, so one loop can
        // serve both types.
        cell.SetObject(time.P);
        int size = static_cast<int>(c.Bytes.size());
        // Twelve bytes are announced and the first eight already decide the refusal.
        EXPECT_THROW(
            TPgBinaryConverter::ReadValue(&wire.Source, size, cell.Data, c.Type, c.Sub, false, &floating),
            EConvertError)
            << int(c.Type);
        // If the four zone bytes were left behind, the next byte would be the first of the zone, a
        // zero, and not the marker.
        EXPECT_TRUE(wire.InStep()) << int(c.Type);
    }
}

// A time of day has no infinities: the timestamp markers (integer time
// stamps) and infinite seconds (floating ones) are refused as a time, with
// the zone still read, while a timestamp keeps them.
TEST(PgBinaryRead, InfiniteTimesAreRefusedButTimestampsKeepThem) {
    postgresql_detail::PgConnectionState integer, floating;
    floating.FIntegerDateTimes = false;
    auto dbl = [](double v) { return BE(std::bit_cast<std::uint64_t>(v), 8); };
    // Each pair ties a bit pattern to the state that gives it its meaning: the same eight bytes
    // would be an ordinary value under the other date-time format.
    const std::pair<const postgresql_detail::PgConnectionState*, std::string> infinities[] = {
        {&integer, BE(0x7FFFFFFFFFFFFFFFull, 8)},
        {&integer, BE(0x8000000000000000ull, 8)},
        {&floating, dbl(HUGE_VAL)},
        {&floating, dbl(-HUGE_VAL)},
    };
    // The six ways a time of day is read here: into a number, a time object and a SQL time stamp,
    // with and without a zone.
    const struct Type {
        TDataType Type, Sub;
    } times[] = {{dtTime, dtTime},       {dtTime, dtPgTimeTZ},       {dtPgTime, dtPgTime},
                 {dtPgTime, dtPgTimeTZ}, {dtSQLTimeStamp, dtPgTime}, {dtSQLTimeStamp, dtPgTimeTZ}};
    for (const auto& [state, eight] : infinities) {
        for (const Type& t : times) {
            SCOPED_TRACE(testing::Message() << "type " << int(t.Type) << "/" << int(t.Sub) << " bytes "
                                            << testing::PrintToString(eight));
            // The zone is added just for the types that carry one. Four extra bytes on a plain
            // time would make its length wrong, and the refusal would then prove nothing about the
            // infinity.
            const std::string bytes = t.Sub == dtPgTimeTZ ? eight + BE(3600, 4) : eight;
            Wire wire(bytes);
            Cell cell;
            Object<TPgTime> time;
            cell.SetObject(time.P);
            int size = static_cast<int>(bytes.size());
            EXPECT_THROW(
                TPgBinaryConverter::ReadValue(&wire.Source, size, cell.Data, t.Type, t.Sub, false, state),
                EConvertError);
            EXPECT_TRUE(wire.InStep());
        }
        Object<TPgTimeStamp> stamp;
        // The same bytes again, now as a timestamp: this shows that the refusal depends on the
        // type and not on the bit pattern.
        ReadBinary(eight, dtPgTimeStamp, dtPgTimeStamp, state, false, nullptr, stamp.P);
        EXPECT_TRUE(stamp->IsInfinity());
    }
}

// Texts no server sends, with numbers past every field's range: read or
// refused with an error, never converted with undefined arithmetic (the
// sanitizer build checks the latter).
TEST(PgTextRead, ExtremeDateTimeTextsAreReadOrRefused) {
    // Years, months, days, hours, minutes, seconds and zones past 32 bits, then years beyond the
    // timestamp and date ranges, a fraction with more digits than microseconds hold, and intervals
    // whose parts overflow when they are multiplied or added up.
    const char* texts[] = {"99999999999-01-01",
                           "2147483647-12-31",
                           "-2147483648-01-01 BC",
                           "2000-99999999999-01",
                           "2000-01-99999999999",
                           "2000-01-01 99999999999:00:00",
                           "2000-01-01 00:99999999999:00",
                           "2000-01-01 00:00:99999999999.999999999999",
                           "2000-01-01 00:00:00+99999999999",
                           "2000-01-01 00:00:00-2147483648:59",
                           "294277-01-01 00:00:00",
                           "5874898-01-01",
                           "99999999999:00:00",
                           "24:00:00.9999999999999999999",
                           "9223372036854775807 days 9223372036854775807 hours",
                           "2147483647 years 2147483647 mons 2147483647 days 2562047788:00:54.775807",
                           "-2147483648 days -9223372036854775808 seconds",
                           "1e308 seconds"};
    const TDataType types[] = {dtDate,   dtTime,        dtDateTime,      dtSQLTimeStamp, dtPgDate,
                               dtPgTime, dtPgTimeStamp, dtPgTimeStampTZ, dtPgInterval};
    // Every text is read as every type, so most pairs do not fit together. No value is checked:
    // the test fails when something other than an Exception escapes, or when the sanitizer
    // reports.
    for (const char* text : texts) {
        for (const TDataType type : types) {
            TPgSharedObject* object = nullptr;
            if (type == dtPgDate) object = new TPgDate;
            if (type == dtPgTime) object = new TPgTime;
            if (type == dtPgTimeStamp || type == dtPgTimeStampTZ) object = new TPgTimeStamp;
            if (type == dtPgInterval) object = new TPgInterval;
            try {
                ReadText(text, type, type, nullptr, object);
                // The cast gives null for a null pointer and for a time or interval, so the block
                // is entered for dates and timestamps alone.
                if (auto* stamp = dynamic_cast<TCustomPgTimeStamp*>(object)) {
                    stamp->AsDateTime();
                    stamp->AsSQLTimeStamp();
                }
                if (object) object->AsString();
            } catch (const Exception&) {
                // A clean refusal is one of the expected outcomes.
            }
            if (object) object->Free();
        }
    }
}

TEST(PgTextRead, IntervalTextsBeyondTheRangeAreRefused) {
    // Months are held in 32 bits: 178956971 years are 2147483652 months, above 2147483647. The
    // sums are checked as well as the parts, as in 2147483647 days plus 1 day, and so are
    // products: 306783379 weeks are 2147483653 days.
    const char* texts[] = {"2147483647 years",      "178956971 years",       "-178956971 years",
                           "2147483647 mons 1 mon", "2147483647 days 1 day", "306783379 weeks"};
    for (const char* text : texts) {
        Object<TPgInterval> interval;
        EXPECT_THROW(ReadText(text, dtPgInterval, dtPgInterval, nullptr, interval.P), EConvertError) << text;
    }
    Object<TPgInterval> interval;
    // The lowest value that still fits: -178956970 * 12 - 8 = -2147483648. The negative side
    // reaches one month further than the positive one, so a check against the positive limit alone
    // would refuse it.
    ReadText("-178956970 years -8 mons -2147483648 days", dtPgInterval, dtPgInterval, nullptr, interval.P);
    EXPECT_EQ(interval->MonthsFull(), INT32_MIN);
    EXPECT_EQ(interval->Days(), INT32_MIN);
    // Seconds set from outside print without undefined conversions.
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{std::nan(""), "NaN"}, {HUGE_VAL, "Infinity"}, {-HUGE_VAL, "-Infinity"}};
    for (const Case& c : cases) {
        // Months and days are cleared first, because they would otherwise be printed in front of
        // the seconds.
        interval->SetMonthsFull(0);
        interval->SetDays(0);
        interval->SetSecondsFull(c.seconds);
        EXPECT_EQ(interval->AsString(), c.text);
        int y, mo, d, h, mi, sec, us;
        // The decoded parts are not compared; the call is made to run the split into whole numbers
        // on seconds that have none.
        interval->DecodeInterval(y, mo, d, h, mi, sec, us);
    }
    interval->SetSecondsFull(1e300);
    EXPECT_FALSE(interval->AsString().empty());
}

// ---------------------------------------------------------------------------
// Text reading
// ---------------------------------------------------------------------------

TEST(PgTextRead, MoneyBooleansAndFloats) {
    // Parentheses mean a negative amount. The reader copes with either separator style: in
    // 1,234.56 the comma groups and in 1.234,56 it is the decimal sign, and both give the same
    // number.
    struct Money {
        const char* Text;
        double Value;
    } money[] = {{"$1,234.56", 1234.56}, {"($12.00)", -12}, {"-0.05", -0.05}, {"R$ 1.234,56", 1234.56}};
    for (const Money& m : money)
        EXPECT_DOUBLE_EQ(ReadText(m.Text, dtCurrency, dtCurrency).As<double>(), m.Value);
    EXPECT_EQ(ReadText("t", dtBoolean, dtBoolean).As<std::uint16_t>(), 1);
    // The server's text form of true is the single letter t. The full word is not taken for it and
    // reads as 0.
    EXPECT_EQ(ReadText("true", dtBoolean, dtBoolean).As<std::uint16_t>(), 0);
    EXPECT_TRUE(std::isnan(ReadText("NaN", dtFloat, dtFloat).As<double>()));
    EXPECT_EQ(ReadText("-Infinity", dtFloat, dtFloat).As<double>(), -HUGE_VAL);
    EXPECT_EQ(ReadText("1.5e3", dtFloat, dtFloat).As<double>(), 1500.0);
    // Refused rather than cut to its low 16 bits; the next line is the lowest value that fits.
    EXPECT_THROW(ReadText("70000", dtInt16, dtInt16), EConvertError);
    EXPECT_EQ(ReadText("-32768", dtInt16, dtInt16).As<std::int16_t>(), -32768);
}

TEST(PgTextRead, ByteaInBothForms) {
    postgresql_detail::PgConnectionState escape;
    // The two text forms both begin with a backslash, so the connection state decides which one
    // the reader expects.
    escape.FByteaOutputAsHex = false;
    // In the escape form a doubled backslash is one backslash and three octal digits are one byte:
    // \101 is 65 and \000 is a zero byte inside the value. In the hex form the prefix alone is a
    // value of no bytes, which is empty but not null.
    struct Case {
        std::string Text;
        bool Hex;
        std::vector<std::uint8_t> Bytes;
    } cases[] = {
        {"\\\\a", false, {'\\', 'a'}},
        {"\\101\\000z", false, {65, 0, 'z'}},
        {"\\x00ff41", true, {0, 255, 'A'}},
        {"\\x", true, {}},
    };
    for (const Case& c : cases) {
        Object<TCompressedBlob> blob;
        // A state left at its defaults expects the hex form.
        postgresql_detail::PgConnectionState hex;
        ReadText(c.Text, dtBlob, dtBlob, c.Hex ? &hex : &escape, blob.P);
        EXPECT_EQ(blob->AsBytes(), c.Bytes) << c.Text;
        EXPECT_FALSE(blob->IsNull()) << c.Text;
    }
    std::uint8_t out[4] = {};
    // Reads pairs in either case and stops at the first character that is not a hex digit: three
    // bytes are asked for and two are delivered, so callers have to use the returned count.
    EXPECT_EQ(HexBlobToBin("0aFfzz", out, 3), 2);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
}

TEST(PgTextRead, DateTimeTextsAndTheirInfinities) {
    Object<TPgDate> date;
    ReadText("infinity", dtPgDate, dtPgDate, nullptr, date.P);
    // The infinity marker of a date is the highest day number, the same one the binary form uses.
    EXPECT_EQ(date->Days(), INT32_MAX);
    ReadText("0044-03-15 BC", dtPgDate, dtPgDate, nullptr, date.P);
    int y, m, d;
    date->DecodeDate(y, m, d);
    // A year before Christ is its plain negative number: 44 BC is -44, without the shift by one
    // that counting a year 0 would bring.
    EXPECT_EQ(y, -44);
    EXPECT_EQ(ReadText("-infinity", dtDate, dtDate).As<double>(), MinDateTime);
    EXPECT_EQ(ReadText("infinity", dtDateTime, dtDateTime).As<double>(), MaxDateTime);

    Object<TPgInterval> interval;
    ReadText("1 year 2 mons 3 days 04:05:06.5", dtPgInterval, dtPgInterval, nullptr, interval.P);
    // Years are folded into the months, 1 * 12 + 2, while days stay apart, since a month has no
    // fixed number of days.
    EXPECT_EQ(interval->MonthsFull(), 14);
    EXPECT_EQ(interval->Days(), 3);
    // 4 * 3600 + 5 * 60 + 6.5.
    EXPECT_DOUBLE_EQ(interval->SecondsFull(), 14706.5);

    Object<TPgTimeStamp> stamp;
    ReadText("2021-02-03 04:05:06.123456", dtPgTimeStamp, dtPgTimeStamp, nullptr, stamp.P);
    // Ticks are microseconds within the day, so the remainder by one second is the fraction,
    // complete to its sixth digit.
    EXPECT_EQ(stamp->Ticks() % McSecsPerSec, 123456);

    // A field shorter than the text keeps what fits.
    int size = 0;
    // Four bytes of room are three characters and the closing zero, and the size reports the three
    // that were kept.
    const Cell cell = ReadText("abcdef", dtString, dtString, nullptr, nullptr, 4, &size);
    EXPECT_STREQ(reinterpret_cast<const char*>(cell.Data), "abc");
    EXPECT_EQ(size, 3);
}

TEST(PgTextRead, TimestampAndFloatTextsReadAsTheGeneralParsersDo) {
    // The codec reads timestamp texts without asking for the current zone
    // offset and float texts without the locale-aware parser: the values
    // must stay those of the general routines.
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // Chosen around the zone's clock changes: 02:30 on 31 March does not exist there and 02:30 on
    // 27 October happens twice. A reader that went through local time would shift them. The day
    // 1899-12-30 is zero in the date-time type, and the others cover BC, microseconds, explicit
    // zones and infinities.
    const char* stamps[] = {"2024-03-31 02:30:00",
                            "2024-10-27 02:30:00",
                            "1899-12-30 00:00:00",
                            "0044-03-15 12:00:00 BC",
                            "2021-02-03 04:05:06.123456",
                            "2024-03-31 01:30:00+00",
                            "2024-10-27 01:30:00+00",
                            "infinity",
                            "-infinity",
                            "1900-01-01 00:00:00.5"};
    for (const char* text : stamps) {
        std::int32_t days, zone;
        std::int64_t ticks;
        // The general routine supplies the expected parts, so the test has no numbers of its own
        // to keep up to date.
        TPgTimeStamp::FromString(text, days, ticks, zone, dsISO, doYMD);
        // An infinity lives in the ticks alone. Its days carry no meaning and a conversion from
        // the parts would not be one, so both are left out of the comparison.
        const bool infinite = ticks == PgTimeStampPosInfinity || ticks == PgTimeStampNegInfinity;
        Object<TPgTimeStamp> stamp;
        ReadText(text, dtPgTimeStamp, dtPgTimeStamp, nullptr, stamp.P);
        EXPECT_EQ(stamp->Ticks(), ticks) << text;
        if (!infinite) {
            EXPECT_EQ(stamp->Days(), days) << text;
            EXPECT_EQ(ReadText(text, dtDateTime, dtDateTime).As<double>(),
                      TPgTimeStamp::ToDateTime(days, ticks))
                << text;
        }
    }
    // Covers a negative zero, the smallest value above zero, more digits than a double keeps,
    // either exponent letter, a leading blank and a plus sign.
    const char* floats[] = {"0.1", "-0", "1e+300", "4.9e-324", "123456789.123456789", "1.5E3", " 7", "+2"};
    for (const char* text : floats)
        EXPECT_EQ(ReadText(text, dtFloat, dtFloat).As<double>(), StrToFloat(text,
                                                                            [] {
                                                                                // Works on a copy of the settings with the point as
                                                                                // decimal sign, since the general parser follows the
                                                                                // settings in force and the server writes a point.
                                                                                TFormatSettings f =
                                                                                    FormatSettings();
                                                                                f.DecimalSeparator = '.';
                                                                                return f;
                                                                            }()))
            << text;
}

// ---------------------------------------------------------------------------
// Binary writing
// ---------------------------------------------------------------------------

TEST(PgBinaryWrite, NullsAndLengths) {
    // A length of -1 stands for null, and no value bytes follow it.
    const std::string none = BE(0xFFFFFFFFu, 4);
    EXPECT_EQ(Written(Null(), dtInt32, dtInt32), none);
    EXPECT_EQ(Written(Unassigned(), dtString, dtString), none);
    // A cursor parameter goes out as null even when the variant carries a name.
    EXPECT_EQ(Written(Variant("c1"), dtCursor, dtCursor), none);
    // The length counts the value alone, not its own four bytes.
    EXPECT_EQ(Written(Variant(7), dtInt32, dtInt32), BE(4, 4) + BE(7, 4));
    EXPECT_EQ(Written(Variant(-2), dtInt16, dtInt16), BE(2, 4) + BE(0xFFFE, 2));
    EXPECT_EQ(Written(Variant(true), dtBoolean, dtBoolean), BE(1, 4) + "\x01");
    // A single or bytes parameter is written, not sent empty.
    EXPECT_EQ(Written(Variant(1.5), dtSingle, dtSingle), BE(4, 4) + BE(0x3FC00000, 4));
    // The zero byte in the middle must count as data, so both the value and the expected string
    // are built with an explicit length.
    EXPECT_EQ(Written(Variant::FromBytes(std::vector<std::uint8_t>{1, 0, 2}), dtBytes, dtBytes),
              BE(3, 4) + std::string("\x01\x00\x02", 3));
    // A value that does not fit its column is refused, not cut.
    EXPECT_THROW(Written(Variant(70000), dtInt16, dtInt16), EConvertError);

    // A failed value leaves its length block closed: the message stays well formed.
    TPgSQLNet net;
    // Something already in the message, to show that a failing value leaves what came before it in
    // place.
    net.WriteInt32(0x11111111);
    EXPECT_THROW(TPgBinaryConverter::WriteValue(Variant(3.5), &net, dtPgInterval, dtPgInterval, nullptr,
                                                nullptr, true),
                 Exception);
    net.WriteByte('~');
    // The first integer, the length field of the failed value and the marker: no part of the value
    // itself stays in the buffer.
    EXPECT_EQ(net.GetWriteBufferSize(), 4 + 4 + 1);
    // The length reads 0, so a reader of this message would find an empty value and then the
    // marker.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(net.WriteBufferData()) + 4, 4), BE(0, 4));
}

TEST(PgBinaryWrite, JsonbCarriesItsVersionOnlyInBinaryForm) {
    // The version byte counts in the length: one byte and two characters make 3.
    EXPECT_EQ(Written(Variant("{}"), dtString, dtPgJsonb), BE(3, 4) + "\x01{}");
    // The literal is split because a hex escape takes in all hex digits that follow; in one piece
    // the digits of 42 would become part of the escape.
    EXPECT_EQ(Written(Variant("42"), dtString, dtPgJsonb), BE(3, 4) + "\x01"
                                                                      "42");
    // An empty document still carries its version byte, so the length is 1 and not 0.
    EXPECT_EQ(Written(Variant(""), dtMemo, dtPgJsonb), BE(1, 4) + "\x01");
    EXPECT_EQ(Written(Variant("{}"), dtString, dtPgJsonb, false), BE(2, 4) + "{}");
}

// Money counts the server's smallest units: cents for two decimals, whole
// units for a currency without decimals, thousandths for three.
TEST(PgMoney, FollowsTheServersDecimals) {
    // The same text can mean different amounts: with no decimals the comma in 1,234 groups
    // thousands, and with three decimals the comma in 1.234,567 is the decimal sign. Some literals
    // are split so that a hex escape ends before the digits that follow it.
    struct Case {
        int Decimals;
        const char* Text;
        double Value;
        std::int64_t Units;   // the same value on the wire
        // Raw counts ten-thousandths, and the rows are ties where possible. 12.3450 is 1234.5
        // cents and goes to the even 1234; 12.5 whole units go to 12 but 13.5 to 14; 12.3455 is
        // 12345.5 thousandths and goes to 12346. With four decimals the units are equal and
        // nothing is rounded.
        std::int64_t Raw;     // a currency to write ...
        std::int64_t Written; // ... and the units written, half to even
    } cases[] = {
        {2, "$1,234.56", 1234.56, 123456, 123450, 1234},
        {0,
         "\xEF\xBF\xA5"
         "1,234",
         1234, 1234, 125000, 12},
        {0,
         "-\xEF\xBF\xA5"
         "7",
         -7, -7, 135000, 14},
        {3, "1.234,567 BD", 1234.567, 1234567, 123455, 12346},
        {4, "1.2345", 1.2345, 12345, 12345, 12345},
    };
    for (const Case& c : cases) {
        postgresql_detail::PgConnectionState state;
        // This one setting steers the text reader, the binary reader and the writer, so the three
        // have to agree on the scale.
        state.FMoneyDecimals = c.Decimals;
        EXPECT_DOUBLE_EQ(ReadText(c.Text, dtCurrency, dtCurrency, &state).As<double>(), c.Value) << c.Text;
        EXPECT_DOUBLE_EQ(
            ReadBinary(BE(std::uint64_t(c.Units), 8), dtCurrency, dtCurrency, &state).As<double>(), c.Value)
            << c.Text;
        EXPECT_EQ(Written(Variant(Currency::FromRaw(c.Raw)), dtCurrency, dtCurrency, true, &state),
                  BE(8, 4) + BE(std::uint64_t(c.Written), 8))
            << c.Text;
    }
}

TEST(PgBinaryWrite, MoneyTimestampsAndUuids) {
    // A tie in either direction: 1234.5 cents go down to 1234, and 1235.5 cents on the next line
    // go up to 1236, both to the even neighbour.
    EXPECT_EQ(Written(Variant(Currency::FromRaw(123450)), dtCurrency, dtCurrency), BE(8, 4) + BE(1234, 8));
    EXPECT_EQ(Written(Variant(Currency::FromRaw(123550)), dtCurrency, dtCurrency), BE(8, 4) + BE(1236, 8));
    postgresql_detail::PgConnectionState old;
    // Under version 8.2 money is written in four bytes; with no state given it takes eight.
    old.FMajorServerVersion = 8;
    old.FMinorServerVersion = 2;
    EXPECT_EQ(Written(Variant(Currency::FromRaw(123450)), dtCurrency, dtCurrency, true, &old),
              BE(4, 4) + BE(1234, 4));

    Object<TPgTimeStamp> infinite;
    infinite->SetIsPosInfinity(true);
    const Variant inf = Variant::FromObject(infinite.P);
    // The marker is sent as it is. Passing it through the sum of days and ticks or a zone shift
    // would make an ordinary instant of it.
    EXPECT_EQ(Written(inf, dtPgTimeStampTZ, dtPgTimeStampTZ), BE(8, 4) + BE(0x7FFFFFFFFFFFFFFFull, 8));
    postgresql_detail::PgConnectionState floating;
    floating.FIntegerDateTimes = false;
    const double huge = HUGE_VAL;
    std::uint64_t bits;
    std::memcpy(&bits, &huge, 8);
    // With floating date-times the integer marker would be an unrelated number, so the infinity
    // goes as an infinite double.
    EXPECT_EQ(Written(inf, dtPgTimeStamp, dtPgTimeStamp, true, &floating), BE(8, 4) + BE(bits, 8));

    // A local date-time for a with-time-zone column goes as its UTC instant,
    // unless the connection works in UTC already.
    Object<TPgTimeStamp> local;
    // Day 8000 at noon, 43200 seconds into the day.
    local->SetDays(8000);
    local->SetTicks(43200 * McSecsPerSec);
    std::int32_t days = 8000;
    std::int64_t ticks = 43200 * McSecsPerSec;
    // The expected instant is computed with the library's own conversion, so the test holds in
    // whatever time zone it runs. Days and ticks are both passed on, as the shift can cross
    // midnight.
    LocalTimeToUTCTime(days, ticks);
    EXPECT_EQ(Written(Variant::FromObject(local.P), dtDateTime, dtPgTimeStampTZ),
              BE(8, 4) + BE(std::uint64_t(days * McSecsPerDay + ticks), 8));
    postgresql_detail::PgConnectionState utc;
    utc.FTimeKind = tkUTC;
    // No shift here: 8000 days of 86400000000 microseconds plus 43200000000 are 691243200000000.
    EXPECT_EQ(Written(Variant::FromObject(local.P), dtDateTime, dtPgTimeStampTZ, true, &utc),
              BE(8, 4) + BE(std::uint64_t(8000 * McSecsPerDay + 43200 * McSecsPerSec), 8));

    const std::string uuidBytes = "\xa0\xee\xbc\x99\x9c\x0b\x4e\xf8\xbb\x6d\x6b\xb9\xbd\x38\x0a\x11";
    // Sixteen raw bytes, not the text. Braces and upper case in the parameter make no difference
    // to them.
    EXPECT_EQ(Written(Variant("{A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11}"), dtGuid, dtGuid),
              BE(16, 4) + uuidBytes);
    EXPECT_EQ(Written(Variant("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"), dtGuid, dtGuid),
              BE(16, 4) + uuidBytes);
    EXPECT_THROW(Written(Variant("not a uuid"), dtGuid, dtGuid), EConvertError);
}

// ---------------------------------------------------------------------------
// SQL text
// ---------------------------------------------------------------------------

std::string Escape(const std::string& s, bool unicodeServer, bool quote, bool bytea, bool loader, bool sign) {
    // Fixes the client's UTF-8 flag to off, leaving the five other switches to the table below;
    // the two checks after the table set that flag themselves. Going through TBytes keeps zero
    // bytes in the value.
    return TPgTextConverter::EscapeBuffer(TBytes(s.begin(), s.end()), false, unicodeServer, quote, bytea,
                                          loader, sign);
}

TEST(PgTextWrite, Escaping) {
    // A quote is doubled inside a literal, and Sign puts an E in front. A tab becomes \x09 in the
    // row with Sign and \011 in the row with UnicodeServer. A quoted bytea is parsed twice by the
    // server, as a literal and as a bytea, so one backslash becomes four. Without Quote, Bytea and
    // Loader the text passes unchanged, even with Sign on.
    struct Case {
        std::string Value;
        bool UnicodeServer, Quote, Bytea, Loader, Sign;
        std::string Result;
    } cases[] = {
        {"O'Hara", false, true, false, false, false, "'O''Hara'"},
        {"O'Hara", false, true, false, false, true, "E'O''Hara'"},
        {"a\tb", false, true, false, false, true, "E'a\\x09b'"},
        {"a\tb", true, true, false, false, false, "'a\\011b'"},
        {"a\\b", false, true, false, false, false, "'a\\\\b'"},
        {std::string("\0", 1), false, true, true, false, false, "'\\\\000'"},
        {std::string("\0", 1), false, false, true, true, false, "\\\\000"},
        {std::string("\0", 1), false, false, true, false, false, "\\000"},
        {"\\", false, true, true, false, false, "'\\\\\\\\'"},
        {"any 'thing' \\ \t", false, false, false, false, true, "any 'thing' \\ \t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Escape(c.Value, c.UnicodeServer, c.Quote, c.Bytea, c.Loader, c.Sign), c.Result) << c.Value;
    // Bytes above 126 are escaped for a UTF-8 client.
    EXPECT_EQ(TPgTextConverter::EscapeBuffer({0xC3, 0xA7}, true, false, true, false, false, false),
              "'\\xC3\\xA7'");
    EXPECT_EQ(TPgTextConverter::EscapeBuffer({0xC3, 0xA7}, false, false, true, false, false, false),
              "'\xC3\xA7'");
}

std::string Sql(const Variant& v, TDataType type, TDataType sub = 0, bool quote = true) {
    // Leaves out everything but the value, its types and the quoting. A sub type of 0 means the
    // same as the main type.
    return TPgTextConverter::ValueToText(v, type, sub ? sub : type, false, false, quote, false, false, false,
                                         nullptr);
}

TEST(PgTextWrite, ValuesAsSqlLiterals) {
    // The default settings are shared by the whole process, so they are saved here and put back
    // below, before the checks that do not depend on them.
    TFormatSettings saved = FormatSettings();
    // A locale with a decimal comma. SQL needs a point, so a literal built with these settings
    // would be wrong or read as two values.
    SetDefaultFormatSettings(TFormatSettings::Brazil());
    EXPECT_EQ(Sql(Variant(1.5), dtFloat), "1.5");
    // All seventeen digits are written, because fewer would read back as a different double.
    EXPECT_EQ(Sql(Variant(0.1 + 0.2), dtFloat), "0.30000000000000004");
    // NaN is not a number token in SQL, so it is quoted while ordinary floats are not.
    EXPECT_EQ(Sql(Variant(std::nan("")), dtFloat), "'NaN'");
    EXPECT_EQ(Sql(Variant(3), dtCurrency), "'3.00'");
    Object<TPgNumeric> numeric;
    // The object's own text does follow the settings and takes the comma; the literal made from it
    // has a point again.
    numeric->SetAsString("-1234,5");
    EXPECT_EQ(Sql(Variant::FromObject(numeric.P), dtPgNumeric), "'-1234.5'");
    EXPECT_EQ(Sql(Variant("7.25"), dtPgNumeric), "'7.25'");
    SetDefaultFormatSettings(saved);

    Object<TPgTimeStamp> infinite;
    infinite->SetIsPosInfinity(true);
    EXPECT_EQ(Sql(Variant::FromObject(infinite.P), dtPgTimeStamp), "'infinity'");
    EXPECT_EQ(Sql(Variant::FromObject(infinite.P), dtPgTimeStamp, 0, false), "infinity");
    Object<TPgTimeStamp> bc;
    bc->EncodeDateTime(-44, 3, 15, 10, 20, 30, 0);
    // Ticks are microseconds: 123 of them must show as .000123 with the leading zeros, not as
    // .123.
    bc->SetTicks(bc->Ticks() + 123);
    EXPECT_EQ(Sql(Variant::FromObject(bc.P), dtPgTimeStamp), "'0044-03-15 10:20:30.000123 BC'");
    // A timestamp object is taken where a date is asked for.
    EXPECT_EQ(Sql(Variant::FromObject(bc.P), dtPgDate), "'0044-03-15 BC'");
    Object<TPgInterval> zero;
    zero->SetSecondsFull(0);
    // A zero interval has no parts to print, and an empty text would not be a valid literal, so
    // the time is written out.
    EXPECT_EQ(Sql(Variant::FromObject(zero.P), dtPgInterval), "'00:00:00'");
    EXPECT_EQ(Sql(Variant(true), dtBoolean), "'t'");
    EXPECT_EQ(Sql(Variant(-5), dtInt32), "-5");
    // -1 is taken as the unsigned byte with the same bits, while 300 needs more than eight bits
    // and is refused.
    EXPECT_EQ(Sql(Variant(-1), dtUInt8), "255");
    EXPECT_THROW(Sql(Variant(300), dtUInt8), EConvertError);
    // A type number the writer has no branch for ends in an assertion rather than in a guessed
    // literal.
    EXPECT_THROW(Sql(Variant(0), 250), EAssertionFailed);
}

// ---------------------------------------------------------------------------
// Parameter variants to value objects
// ---------------------------------------------------------------------------

TEST(PgVariantConversions, AcceptedAndRefusedValues) {
    TPgNumeric* numeric = nullptr;
    // Tells who owns the result. True means that the conversion made a new object, which the
    // caller has to free; false means that the pointer is the object inside the variant and must
    // be left alone.
    bool needFree = false;
    // 15000 ten-thousandths are 1.5; the fraction must arrive without trailing zeros.
    TPgBufferConverter::VarToPgNumeric(Variant(Currency::FromRaw(15000)), numeric, needFree);
    EXPECT_TRUE(needFree);
    EXPECT_EQ(numeric->AsString(), "1.5");
    numeric->Free();
    TPgBufferConverter::VarToPgNumeric(Variant(true), numeric, needFree);
    // A true variant counts as -1 when it is taken as a number.
    EXPECT_EQ(numeric->AsString(), "-1");
    numeric->Free();
    EXPECT_THROW(TPgBufferConverter::VarToPgNumeric(Variant(std::uint64_t(5)), numeric, needFree), Exception);
    // The pointer is cleared on a refusal, so it does not keep the address of the object freed
    // just above.
    EXPECT_EQ(numeric, nullptr);

    Object<TPgNumeric> carried;
    carried->SetAsInteger(9);
    TPgBufferConverter::VarToPgNumeric(Variant::FromObject(carried.P), numeric, needFree);
    // The variant's own object is passed through, not copied, hence no release by the caller.
    EXPECT_EQ(numeric, carried.P);
    EXPECT_FALSE(needFree);
    Object<TPgInterval> wrong;
    // An object of another class is refused by its type, not reinterpreted as a numeric.
    EXPECT_THROW(TPgBufferConverter::VarToPgNumeric(Variant::FromObject(wrong.P), numeric, needFree),
                 Exception);

    TCustomPgTimeStamp* stamp = nullptr;
    // A text is parsed into a new object, so this caller frees it after use.
    TPgBufferConverter::VarToPgDate(Variant("2020-01-02"), stamp, needFree);
    EXPECT_TRUE(needFree);
    int y, m, d;
    stamp->DecodeDate(y, m, d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{2020, 1, 2}));
    stamp->Free();
    // A plain number is not taken as a day count, and a day that the calendar does not have is
    // refused rather than moved into March.
    EXPECT_THROW(TPgBufferConverter::VarToPgDate(Variant(5), stamp, needFree), Exception);
    EXPECT_THROW(TPgBufferConverter::VarToPgDate(Variant("2020-02-30"), stamp, needFree), EConvertError);

    TPgInterval* interval = nullptr;
    EXPECT_THROW(TPgBufferConverter::VarToPgInterval(Variant(2.5), interval, needFree), Exception);

    TBcd bcd;
    // 2 to the power of 40 does not fit 32 bits, so a conversion by way of a smaller integer would
    // lose it.
    TPgBufferConverter::VarToFmtBcd(Variant(std::int64_t(1) << 40), bcd);
    EXPECT_EQ(BcdToStr(bcd), "1099511627776");
    EXPECT_THROW(TPgBufferConverter::VarToFmtBcd(Variant(true), bcd), EConvertError);

    std::int32_t oid = 0;
    // Object ids are unsigned 32-bit numbers kept in a signed variable. 4294967295 has all 32 bits
    // set, which reads as -1; the bits are what gets sent, so the highest ids survive.
    TPgBufferConverter::VarToOID(Variant(std::int64_t(4294967295)), oid);
    EXPECT_EQ(oid, -1);
}

} // namespace

// ---------------------------------------------------------------------------
// PostGIS geometries
// ---------------------------------------------------------------------------

TEST(PgGisWire, GeometriesTravelAsTheirBinaryForm) {
    // Fifty characters for 25 bytes. The same value serves as the expected text and, decoded
    // further down, as the binary input, so the forms are checked against one another.
    const std::string hex = "0101000020E6100000000000000000F03F0000000000000040";
    // A parameter in binary: the hex text as varchar bytes, exactly as many
    // as its length says, so the next parameter stays in step.
    EXPECT_EQ(Written(Variant("SRID=4326;POINT(1 2)"), dtPgGis, dtPgGis), BE(hex.size(), 4) + hex);
    // In text: the same hex text.
    Object<TPgGisGeometry> point;
    point->SetAsString("SRID=4326;POINT(1 2)");
    // Quoting is off, so the bare hex text can be compared.
    EXPECT_EQ(TPgTextConverter::ValueToText(point.P->ToVariant(), dtPgGis, dtPgGis, false, false, false,
                                            false, false, false, nullptr),
              hex);
    // A server value in text is the hex form; in binary its raw bytes.
    Object<TPgGisGeometry> fromText;
    ReadText(hex, dtPgGis, dtPgGis, nullptr, fromText.P);
    EXPECT_EQ(fromText->AsString(), "SRID=4326;POINT(1 2)");
    std::string raw;
    // Two hex digits make one byte, which yields the raw form that a binary result brings.
    for (size_t i = 0; i < hex.size(); i += 2)
        raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    Object<TPgGisGeometry> fromBinary;
    ReadBinary(raw, dtPgGis, dtPgGis, nullptr, false, nullptr, fromBinary.P);
    // AsBinary returns the hex text although the object was filled from raw bytes, so the value
    // has come full circle.
    EXPECT_EQ(fromBinary->AsBinary(), hex);
}
