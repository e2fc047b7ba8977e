// Every value type the provider reads and writes, sent to the real server
// and read back through the session's extended query flow: parameters bound
// in binary and in text, results in binary and in text. The server itself
// checks that it received the value meant (IS NOT DISTINCT FROM a literal),
// and the value read back must equal it.
#include "data/postgresql/PgConverters.h"
#include "data/postgresql/PgSQLProtocolUni.h"

#include "framework/Text.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>

using testsupport::TestDb;

namespace {

// The local zone of this process has daylight saving and a historic offset,
// and the session's zone is another one, so conversions are really made.
const bool zoneSet = [] {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // The value means nothing in itself. Initialising a namespace-scope constant is what gets the
    // lambda run before the tests, so the zone is already in force when the converters first turn
    // UTC into local time.
    return true;
}();

// One connection shared by the tests, together with the State the converters read. State is filled
// by hand here and does not follow the server: a test that changes a session setting has to change
// the matching flag too, and put both back before it ends.
struct Session {
    std::unique_ptr<TPgSQLProtocol30> P = std::make_unique<TPgSQLProtocol30>();
    postgresql_detail::PgConnectionState State;

    Session() {
        P->SetUseUnicode(true);
        P->Connect(TestDb().Host, TestDb().Port, 15, TestDb().Database, TestDb().ScramUser,
                   TestDb().ScramPassword, "pgtypes");
        P->SetTimeout(60);
        Exec("set TimeZone = 'America/Sao_Paulo'");
        Exec("set DateStyle = 'ISO, DMY'");
        // The server prints money, and decides how many fraction digits it has, by lc_monetary.
        // Fixing it makes the text results and the cents in the money test the same on every
        // cluster.
        Exec("set lc_monetary = 'C'");
        State.FUseUnicode = true;
        // The server says whether its binary dates and times are 64-bit microsecond counts or
        // floating-point seconds. The binary converter gets the answer through State, since the
        // bytes alone do not tell the two apart.
        State.FIntegerDateTimes = P->GetServerParameter("integer_datetimes") == "on";
        State.FDateStyle = dsISO;
        // With the ISO style the server writes year, month, day whatever order is set. The DMY set
        // above governs how it reads ambiguous input, so the texts it returns are still in YMD
        // order.
        State.FDateOrder = doYMD;
    }
    // The statement is a local object, so the protocol is told to forget it before it goes out of
    // scope.
    void Exec(const std::string& sql) {
        TPgSQLStatement stmt;
        P->ExecuteStmt(&stmt, sql, qtUnknown);
        P->ForgetStmt(&stmt);
    }
};

// The session is built at the first call, so the connection is opened by the first test that needs
// it and then kept for the rest of the run. Tests are therefore not isolated from each other's
// session settings.
Session& S() {
    static Session session;
    return session;
}

// How a value travels: parameter and result formats.
enum Route { BinaryBinary, BinaryText, TextBinary, TextText };
// The enumerators also index the names in RouteName, so a new route must be added at the same
// position in the enum and the name table, and here for the tests to cover it.
const Route AllRoutes[] = {BinaryBinary, BinaryText, TextBinary, TextText};
const char* RouteName(Route r) {
    static const char* names[] = {"binary param/binary result", "binary param/text result",
                                  "text param/binary result", "text param/text result"};
    return names[r];
}

// One record cell: room for any plain value, or the address of a value
// object or blob the caller made.
struct Cell {
    // Reusing a cell does not clear this buffer: bytes of an earlier value stay until the next
    // read overwrites them. The alignment lets the tests look at it as an array of char16_t and
    // lets it hold an object's address.
    alignas(8) unsigned char Data[256] = {};
    // Goes in as the number of bytes on the wire and is passed to the reader, which leaves the
    // length of the stored value in it. For "ab" read from a char(6) with trimming, six bytes
    // arrive and 2 remains here.
    int Size = 0;
    bool Null = false;
    // Starts false, so a fresh cell whose row never arrives fails the check instead of passing it
    // by accident.
    bool ServerEqual = false;
    // Puts the object's address in the slot, for column types whose reader fills an existing
    // object. The caller still frees the object and must keep it alive until RoundTrip has
    // returned.
    void SetObject(TSharedObject* Object) { storage_detail::StoreSlot(Data, Object); }
    // Copies the bytes out rather than casting the address, which avoids reading the buffer
    // through a pointer of an unrelated type. T must have the size and layout the column's
    // DataType stores, such as int64 for dtBCD.
    template <class T> T As() const {
        T v;
        std::memcpy(&v, Data, sizeof v);
        return v;
    }
    // Reads up to the first zero byte, so it depends on the reader ending its string. The uuid
    // test shows this: 36 characters are read over an earlier 38 in the same cell, and without the
    // new end the last two old ones would still show.
    std::string Text() const { return reinterpret_cast<const char*>(Data); }
};

// DataType chooses the form the value has in the record, SubDataType the kind of server value
// behind it. The pair {dtInt16, dtPgNumeric} thus reads a numeric column into a 16-bit integer.
struct Codec {
    TDataType DataType, SubDataType;
};

// Sends Value as the parameter of "select $1::Type" and reads the column
// back with the codec. Compare is the SQL that the server evaluates to tell
// whether $1 is the value meant.
void RoundTrip(Route route, const std::string& type, std::uint32_t oid, const Variant& value, Codec param,
               Codec column, const std::string& compare, Cell& cell, bool trim = false) {
    Session& s = S();
    const bool binaryParam = route == BinaryBinary || route == BinaryText;
    const bool binaryResult = route == BinaryBinary || route == TextBinary;
    TPgSQLStatement stmt;
    // For an int2 the text becomes "select $1::int2, ($1::int2 is not distinct from
    // '32767'::int2)::text". The declared oid fixes how the server decodes the parameter's bytes.
    // The cast of the second column makes it "true" or "false"; a plain boolean would arrive in
    // text as "t" or "f".
    s.P->PrepareStmt(&stmt, "select $1::" + type + ", (" + compare + ")::text", qtSelect,
                     {std::int32_t(oid)});
    // In the protocol 1 asks for binary and 0 for text, separately for the parameter and for each
    // column. The verdict column stays in text on all routes, so it does not depend on the codec
    // being tested.
    stmt.Params()[0].FormatCode = binaryParam ? 1 : 0;
    stmt.Fields()[0].FormatCode = binaryResult ? 1 : 0;
    stmt.Fields()[1].FormatCode = 0;
    const TBindParamProc bind = [&](TPgSQLNet* net, int, TPgSQLItemDesc&) {
        if (binaryParam) {
            // The binary writer puts out the length as well as the value, and it is handed nulls
            // too. That is why this branch comes before the null test below, which serves the text
            // route.
            TPgBinaryConverter::WriteValue(value, net, param.DataType, param.SubDataType, nullptr, &s.State,
                                           true);
        } else if (value.IsNull() || value.IsEmpty()) {
            // A length of -1 is the protocol's null and no bytes follow it. An empty string is a
            // different thing: it takes the branch below and goes out with length 0, which the
            // test with the text "" relies on.
            net->WriteInt32(-1);
        } else {
            const std::string text = TPgTextConverter::ValueToText(
                value, param.DataType, param.SubDataType, true, false, false, false, false, false, nullptr);
            // The length stands in front of the bytes but is known after they are written, so the
            // block is opened first and its size filled in when it is left.
            net->EnterSizeBlock();
            net->WriteBytes(text.data(), 0, static_cast<int>(text.size()));
            net->LeaveSizeBlock(false);
        }
    };
    // A refused value must leave the row in step: the error is kept and
    // raised once the row is read.
    std::exception_ptr error;
    // Called for each field of the row, with the value in field 0 and the server's verdict in
    // field 1. Each call has to take its own field's bytes from the provider, or the next field
    // would be read from the wrong place.
    const TFetchFieldProc fetch = [&](TPgBufferProvider* src, int size, void*, int, int field) {
        if (field == 1) {
            cell.ServerEqual = src->ReadString(size) == "true";
            return;
        }
        // A negative size marks a null. There is nothing to read then, so the cell's Data and Size
        // keep what they held before and callers must look at Null first.
        cell.Null = size < 0;
        if (size < 0) return;
        cell.Size = size;
        try {
            if (binaryResult)
                TPgBinaryConverter::ReadValue(src, cell.Size, cell.Data, column.DataType, column.SubDataType,
                                              trim, &s.State, sizeof cell.Data);
            else
                TPgTextConverter::ReadValue(src, cell.Size, cell.Data, column.DataType, column.SubDataType,
                                            trim, &s.State, sizeof cell.Data);
        } catch (...) {
            error = std::current_exception();
        }
    };
    s.P->BindExecutePreparedStmt(&stmt, bind, true);
    // Up to ten rows are asked for although one is expected, so that a surplus row would show in
    // the count below.
    const int rows = s.P->FetchStmt(&stmt, 10, 0, nullptr, fetch);
    // The statement is released before a kept error is raised again. Otherwise a refused value
    // would leave it prepared, and the next round trip on the shared connection would not start
    // from a clean point.
    s.P->UnPrepareStmt(&stmt);
    if (error) std::rethrow_exception(error);
    // A fatal assertion returns from this function alone, which must return void for it to
    // compile. The calling test goes on and looks at the cell.
    ASSERT_EQ(rows, 1);
}

// Unlike "=", this comparison gives true or false even when one side is null, so a value that went
// out as null by mistake is reported as "false" rather than as another null.
std::string Is(const std::string& type, const std::string& literal) {
    return "$1::" + type + " is not distinct from " + literal + "::" + type;
}

// A value object in a cell, freed with the test.
template <class T> struct Object {
    // The object is released through its own Free, not with delete. Tests declare these holders
    // before the cell that stores the address, so the object outlives the cell's use of it.
    T* P = new T;
    ~Object() { P->Free(); }
    T* operator->() const { return P; }
    Variant AsVariant() const { return Variant::FromObject(P); }
};

// ---------------------------------------------------------------------------

TEST(PgValueCodecsDb, IntegersAtTheirExtremes) {
    // The ends of each integer range, where a lost sign or a cut high byte shows. The int4 minimum
    // is written as a subtraction because 2147483648 is not an int literal that could be negated.
    // The largest oid does not fit a signed 32-bit integer, which is why its Value column is 64
    // bits wide.
    struct Case {
        const char* Type;
        std::uint32_t Oid;
        Codec C;
        std::int64_t Value;
    } cases[] = {
        {"int2", 21, {dtInt16, dtInt16}, 32767},      {"int2", 21, {dtInt16, dtInt16}, -32768},
        {"int4", 23, {dtInt32, dtInt32}, 2147483647}, {"int4", 23, {dtInt32, dtInt32}, -2147483647 - 1},
        {"int8", 20, {dtInt64, dtInt64}, INT64_MAX},  {"int8", 20, {dtInt64, dtInt64}, INT64_MIN},
        {"oid", 26, {dtInt32, dtOID}, 4294967295LL},
    };
    for (const Case& c : cases)
        for (Route r : AllRoutes) {
            Cell cell;
            const Variant v = c.Value;
            // The number is quoted because in SQL the cast binds tighter than the minus sign:
            // -32768::int2 would first cast 32768, which is out of range, whereas '-32768'::int2
            // is read as a whole.
            RoundTrip(r, c.Type, c.Oid, v, c.C, c.C, Is(c.Type, "'" + std::to_string(c.Value) + "'"), cell);
            ASSERT_FALSE(cell.Null);
            EXPECT_TRUE(cell.ServerEqual) << c.Type << " " << c.Value << " " << RouteName(r);
            // The cell holds only as many bytes as the column type has, so it is read at that
            // width and then widened. An oid must go through the unsigned type: 4294967295 has all
            // 32 bits set and would come back as -1 from a signed one.
            const std::int64_t back = c.C.DataType == dtInt16 ? cell.As<std::int16_t>()
                                      : c.C.DataType == dtInt32
                                          ? (c.C.SubDataType == dtOID ? std::int64_t(cell.As<std::uint32_t>())
                                                                      : cell.As<std::int32_t>())
                                          : cell.As<std::int64_t>();
            EXPECT_EQ(back, c.Value) << c.Type << " " << RouteName(r);
        }
}

TEST(PgValueCodecsDb, FloatsWithTheirSpecialValues) {
    // The float4 rows hold the double that equals the float exactly, so the value can be compared
    // without a tolerance after widening. The literal beside it is the short decimal for the same
    // float: 0.1f is about 0.10000000149 as a double, yet '0.1' as float4 is that very float.
    struct Case {
        const char* Type;
        std::uint32_t Oid;
        TDataType Sub;
        double Value;
        const char* Literal;
    } cases[] = {
        {"float8", 701, dtFloat, 0.30000000000000004, "'0.30000000000000004'"},
        {"float8", 701, dtFloat, DBL_MAX, "'1.7976931348623157e308'"},
        {"float8", 701, dtFloat, 5e-324, "'5e-324'"},
        {"float8", 701, dtFloat, -0.0, "'-0'"},
        {"float8", 701, dtFloat, HUGE_VAL, "'Infinity'"},
        {"float8", 701, dtFloat, -HUGE_VAL, "'-Infinity'"},
        {"float8", 701, dtFloat, std::nan(""), "'NaN'"},
        {"float4", 700, dtPgSingle, 3.4028234663852886e38, "'3.4028235e38'"},
        {"float4", 700, dtPgSingle, 0.1f, "'0.1'"},
        {"float4", 700, dtPgSingle, std::nan(""), "'NaN'"},
        {"float4", 700, dtPgSingle, -HUGE_VAL, "'-Infinity'"},
    };
    for (const Case& c : cases)
        for (Route r : AllRoutes) {
            Cell cell;
            RoundTrip(r, c.Type, c.Oid, Variant(c.Value), {dtFloat, c.Sub}, {dtFloat, c.Sub},
                      Is(c.Type, c.Literal), cell);
            EXPECT_TRUE(cell.ServerEqual) << c.Type << " " << c.Literal << " " << RouteName(r);
            const double back = cell.As<double>();
            // In C++ a NaN is unequal to itself, so it needs its own test here. The server counts
            // NaN as equal to NaN, which is why the verdict above needs no exception.
            if (std::isnan(c.Value))
                EXPECT_TRUE(std::isnan(back));
            else
                EXPECT_EQ(back, c.Value) << c.Type << " " << c.Literal << " " << RouteName(r);
        }
    // A float4 column read into a single field keeps the float's bits.
    Cell cell;
    // 1.5 and, below, -2.25 are exact in binary, so the float can be compared directly.
    RoundTrip(BinaryBinary, "float4", 700, Variant(1.5), {dtFloat, dtPgSingle}, {dtSingle, dtPgSingle},
              Is("float4", "'1.5'"), cell);
    EXPECT_EQ(cell.As<float>(), 1.5f);
    RoundTrip(TextText, "float4", 700, Variant(-2.25), {dtFloat, dtPgSingle}, {dtSingle, dtPgSingle},
              Is("float4", "'-2.25'"), cell);
    EXPECT_EQ(cell.As<float>(), -2.25f);
}

TEST(PgValueCodecsDb, NumericsKeepEveryDigit) {
    // The binary form is made of groups of four decimal digits with the position of the first one.
    // The values test its edges: 0 has no groups, 10000 is the single group 1 one place up, 0.5 is
    // the single group 5000 below the point, and the special values have no digits at all. The
    // texts are in the form AsString gives, since they are compared letter for letter.
    const char* values[] = {
        "123456789012345678901234567890.12345678901234567890123456789",
        "-0.000000000000000000001",
        "0",
        "10000",
        "-99999999999999999999999999999999999999999999999999999999999999999999",
        "0.5",
        "NaN",
        "Infinity",
        "-Infinity",
    };
    for (const char* text : values)
        for (Route r : AllRoutes) {
            Object<TPgNumeric> sent, back;
            sent->SetAsString(text);
            Cell cell;
            cell.SetObject(back.P);
            RoundTrip(r, "numeric", 1700, sent.AsVariant(), {dtPgNumeric, dtPgNumeric},
                      {dtPgNumeric, dtPgNumeric}, Is("numeric", std::string("'") + text + "'"), cell);
            EXPECT_TRUE(cell.ServerEqual) << text << " " << RouteName(r);
            EXPECT_EQ(back->AsString(), text) << RouteName(r);
        }
    // Text and numbers as parameters of a numeric column.
    for (Route r : AllRoutes) {
        Object<TPgNumeric> back;
        Cell cell;
        cell.SetObject(back.P);
        RoundTrip(r, "numeric", 1700, Variant("-12.50"), {dtPgNumeric, dtPgNumeric},
                  {dtPgNumeric, dtPgNumeric}, Is("numeric", "'-12.5'"), cell);
        EXPECT_TRUE(cell.ServerEqual) << RouteName(r);
        // The server counts -12.50 and -12.5 as the same number, so its verdict does not depend on
        // the scale. The text expected back has no trailing zero on any of the routes.
        EXPECT_EQ(back->AsString(), "-12.5");
    }
}

TEST(PgValueCodecsDb, NumericsIntoDecimalsAndIntegers) {
    for (Route r : AllRoutes) {
        Cell cell;
        // Comparing with "true" switches the server's verdict off: these trips test how a column
        // is read into another type, and the parameter side is covered by the test before.
        RoundTrip(r, "numeric", 1700, Variant("123456789012345678901234567890.0123456789"),
                  {dtPgNumeric, dtPgNumeric}, {dtFMTBCD, dtPgNumeric}, "true", cell);
        EXPECT_EQ(BcdToStr(cell.As<TBcd>()), "123456789012345678901234567890.0123456789") << RouteName(r);

        RoundTrip(r, "numeric", 1700, Variant("-922337203685477.5807"), {dtPgNumeric, dtPgNumeric},
                  {dtBCD, dtPgNumeric}, "true", cell);
        // A dtBCD cell is a 64-bit integer counting ten-thousandths, so -922337203685477.5807 is
        // stored as -9223372036854775807, one above the smallest value that fits.
        EXPECT_EQ(cell.As<std::int64_t>(), INT64_MIN + 1) << RouteName(r);

        RoundTrip(r, "numeric", 1700, Variant("9223372036854775807"), {dtPgNumeric, dtPgNumeric},
                  {dtInt64, dtPgNumeric}, "true", cell);
        EXPECT_EQ(cell.As<std::int64_t>(), INT64_MAX) << RouteName(r);
    }
    // Values that do not fit are refused, never cut.
    Cell cell;
    // Scaled by 10000 this becomes 10^19, beyond the 64-bit limit of about 9.22 * 10^18.
    EXPECT_THROW(RoundTrip(BinaryBinary, "numeric", 1700, Variant("1000000000000000"),
                           {dtPgNumeric, dtPgNumeric}, {dtBCD, dtPgNumeric}, "true", cell),
                 EConvertError);
    // 70000 is above the int16 limit of 32767; keeping the low 16 bits would silently give 4464.
    EXPECT_THROW(RoundTrip(BinaryBinary, "numeric", 1700, Variant("70000"), {dtPgNumeric, dtPgNumeric},
                           {dtInt16, dtPgNumeric}, "true", cell),
                 EConvertError);
    // The session is still usable after a refused value.
    RoundTrip(BinaryBinary, "numeric", 1700, Variant("7"), {dtPgNumeric, dtPgNumeric}, {dtInt16, dtPgNumeric},
              "true", cell);
    EXPECT_EQ(cell.As<std::int16_t>(), 7);
}

// The list goes where rounding is hard. 9007199254740993 is 2^53 + 1, half-way between two
// doubles; 1e22 is the largest power of ten a double holds exactly and 1e23 the first it does not.
// Multiplying or dividing by an inexact power of ten would round twice and could miss the nearest
// double.
TEST(PgValueCodecsDb, NumericsIntoDoublesAreTheNearestDouble) {
    // Short values take a quicker way than the decimal text; both must give
    // the double nearest to the value.
    const char* values[] = {"0.1",
                            "2.675",
                            "-1234.5678",
                            "9007199254740993",
                            "1e22",
                            "1e23",
                            "0.0000000000000000000000001",
                            "99999999.99999999",
                            "12345.6789",
                            "-0.000001",
                            "123456789012345678901234567890.5"};
    for (const char* text : values)
        for (Route r : AllRoutes) {
            Cell cell;
            RoundTrip(r, "numeric", 1700, Variant(text), {dtPgNumeric, dtPgNumeric}, {dtFloat, dtPgNumeric},
                      "true", cell);
            EXPECT_EQ(cell.As<double>(), std::strtod(text, nullptr)) << text << " " << RouteName(r);
        }
}

TEST(PgValueCodecsDb, BooleansMoneyAndUuids) {
    for (Route r : AllRoutes) {
        for (bool b : {true, false}) {
            Cell cell;
            RoundTrip(r, "bool", 16, Variant(b), {dtBoolean, dtBoolean}, {dtBoolean, dtBoolean},
                      Is("bool", b ? "true" : "false"), cell);
            EXPECT_TRUE(cell.ServerEqual);
            // A boolean takes 16 bits in the record, so it is read as such and true must be
            // exactly 1.
            EXPECT_EQ(cell.As<std::uint16_t>(), b ? 1 : 0) << RouteName(r);
        }
        Cell cell;
        // Currency counts ten-thousandths, so -12345600 is -1234.56, while the server's money
        // counts cents and gets -123456. The value read back is a double, hence the comparison
        // that allows for its last digits.
        RoundTrip(r, "money", 790, Variant(Currency::FromRaw(-12345600)), {dtCurrency, dtCurrency},
                  {dtCurrency, dtCurrency}, Is("money", "'-1234.56'"), cell);
        EXPECT_TRUE(cell.ServerEqual) << RouteName(r);
        EXPECT_DOUBLE_EQ(cell.As<double>(), -1234.56) << RouteName(r);

        const char* uuid = "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11";
        S().State.FUuidWithBraces = true;
        RoundTrip(r, "uuid", 2950, Variant(uuid), {dtGuid, dtGuid}, {dtGuid, dtGuid},
                  Is("uuid", std::string("'") + uuid + "'"), cell);
        // Put back before the checks: the flag belongs to the shared session, and the next trip in
        // this loop expects the uuid without braces.
        S().State.FUuidWithBraces = false;
        EXPECT_TRUE(cell.ServerEqual) << RouteName(r);
        EXPECT_EQ(cell.Text(), std::string("{") + uuid + "}");
        // A uuid read with braces goes back as it is.
        RoundTrip(r, "uuid", 2950, Variant("{" + std::string(uuid) + "}"), {dtGuid, dtGuid}, {dtGuid, dtGuid},
                  Is("uuid", std::string("'") + uuid + "'"), cell);
        EXPECT_TRUE(cell.ServerEqual) << RouteName(r);
        EXPECT_EQ(cell.Text(), uuid);
    }
    // Money half-way between cents goes to the even cent.
    Cell cell;
    // Raw 123450 is 12.345, or 1234.5 cents, and goes down to the even 1234. Raw 123550 below is
    // 12.355, or 1235.5 cents, and goes up to the even 1236. Rounding halves upwards would fail
    // the first, cutting them the second.
    RoundTrip(BinaryBinary, "money", 790, Variant(Currency::FromRaw(123450)), {dtCurrency, dtCurrency},
              {dtCurrency, dtCurrency}, Is("money", "'12.34'"), cell);
    EXPECT_TRUE(cell.ServerEqual);
    RoundTrip(BinaryBinary, "money", 790, Variant(Currency::FromRaw(123550)), {dtCurrency, dtCurrency},
              {dtCurrency, dtCurrency}, Is("money", "'12.36'"), cell);
    EXPECT_TRUE(cell.ServerEqual);
}

TEST(PgValueCodecsDb, TextsWithQuotesBackslashesAndNonAscii) {
    const std::string texts[] = {"O'Hara said \"hi\"",
                                 "back\\slash \\x41 \\\\",
                                 "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xC3\xBC",
                                 "",
                                 "tab\there\nnew line",
                                 "\xF0\x9F\x98\x80 outside the BMP"};
    for (const std::string& text : texts)
        for (Route r : AllRoutes)
            for (const char* type : {"text", "varchar", "bpchar"}) {
                const std::uint32_t oid = std::string(type) == "text"      ? 25
                                          : std::string(type) == "varchar" ? 1043
                                                                           : 1042;
                // The literal is escaped by the library's own routine, so quotes, backslashes and
                // line breaks in the text reach the server as data in the comparison.
                const std::string literal =
                    TPgTextConverter::EscapeString(text, true, false, true, false, false, true, nullptr);
                Cell cell;
                RoundTrip(r, type, oid, Variant(text), {dtWideString, dtString}, {dtWideString, dtString},
                          Is(type, literal), cell, std::string(type) == "bpchar");
                EXPECT_TRUE(cell.ServerEqual) << type << " [" << text << "] " << RouteName(r);
                // Size counts UTF-16 units here, not bytes. The last text arrives as 20 UTF-8
                // bytes, and its first character takes four of them but two units, so 18 units are
                // expected.
                std::u16string back(reinterpret_cast<const char16_t*>(cell.Data), size_t(cell.Size));
                EXPECT_EQ(Utf16ToUtf8(back), text) << type << " " << RouteName(r);

                Object<TCompressedBlob> memo;
                memo->SetIsUnicode(true);
                // From here the same cell holds the memo's address in place of the text read
                // before, so the text had to be checked first.
                cell.SetObject(memo.P);
                RoundTrip(r, type, oid, Variant(text), {dtWideMemo, dtMemo}, {dtWideMemo, dtMemo},
                          Is(type, literal), cell);
                EXPECT_EQ(Utf16ToUtf8(memo->AsWideString()), text) << type << " " << RouteName(r);
            }
    // Into 8-bit fields: plain ASCII is copied, other text becomes code page
    // 1252 the same way in both result formats.
    for (const std::string text :
         {"plain ascii text", "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC", "\xCE\xA9 omega", ""})
        for (Route r : AllRoutes) {
            // The expected bytes come from the conversion routine instead of being spelled out,
            // because the omega has no place in code page 1252 and what stands for it is that
            // routine's choice. The euro sign shrinks from three bytes to one.
            const std::string expected = Utf8ToCp1252(text);
            Cell cell;
            RoundTrip(r, "text", 25, Variant(text), {dtWideString, dtString}, {dtString, dtString}, "true",
                      cell);
            EXPECT_EQ(std::string(cell.Text()), expected) << text << " " << RouteName(r);
            Object<TCompressedBlob> memo;
            cell.SetObject(memo.P);
            RoundTrip(r, "text", 25, Variant(text), {dtWideString, dtString}, {dtMemo, dtString}, "true",
                      cell);
            EXPECT_EQ(memo->AsAnsiString(), expected) << text << " " << RouteName(r);
        }
    // A fixed-length value is read without its padding.
    Cell cell;
    // The cast to char(6) makes the server pad "ab" with four blanks. The last argument asks the
    // reader to trim them, and Size must then count the trimmed text.
    RoundTrip(BinaryText, "char(6)", 1042, Variant("ab"), {dtString, dtString}, {dtString, dtFixedChar},
              Is("char(6)", "'ab'"), cell, true);
    EXPECT_EQ(cell.Text(), "ab");
    EXPECT_EQ(cell.Size, 2);
}

TEST(PgValueCodecsDb, ByteaWithZeroBytes) {
    std::vector<std::uint8_t> bytes;
    // All 256 byte values in order, then once more a zero, a backslash and a quote, which are the
    // bytes that text forms and string literals have to treat specially.
    for (int i = 0; i < 256; ++i)
        bytes.push_back(std::uint8_t(i));
    bytes.push_back(0);
    bytes.push_back('\\');
    bytes.push_back('\'');
    for (const auto& data : {bytes, std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0, 0, 0}}) {
        const std::string literal =
            TPgTextConverter::EscapeBuffer(data, true, false, true, true, false, true);
        for (bool hex : {true, false})
            for (Route r : AllRoutes) {
                // The flag and the server setting change together because the text reader sees the
                // setting only through State. A zero byte arrives as the digits 00 in hex output
                // and as \000 in escape output.
                S().State.FByteaOutputAsHex = hex;
                S().Exec(hex ? "set bytea_output = 'hex'" : "set bytea_output = 'escape'");
                Object<TCompressedBlob> blob;
                Cell cell;
                cell.SetObject(blob.P);
                RoundTrip(r, "bytea", 17, Variant::FromBytes(data), {dtBlob, dtBlob}, {dtBlob, dtBlob},
                          Is("bytea", literal), cell);
                EXPECT_TRUE(cell.ServerEqual) << data.size() << " " << RouteName(r);
                EXPECT_EQ(blob->AsBytes(), data) << (hex ? "hex " : "escape ") << RouteName(r);
                // An empty bytea is a value of length 0, not a null, and the blob must keep the
                // two apart.
                EXPECT_FALSE(blob->IsNull());
            }
    }
    // The session outlives this test, so the server and the flag are returned to the same form.
    S().Exec("set bytea_output = 'hex'");
    S().State.FByteaOutputAsHex = true;
}

// Gives the day number counted from 2000-01-01, so 2024-02-29 is 8825 and earlier dates are
// negative. Years before Christ are passed as negative numbers: -44 stands for 44 BC.
std::int32_t DaysOf(int y, int m, int d) {
    std::int32_t days;
    TCustomPgTimeStamp::InternalEncodeDate(days, y, m, d);
    return days;
}

// Microseconds since midnight. The hour is widened to 64 bits before the first multiplication,
// since 23:59:59.999999 is 86399999999 and would not fit 32 bits.
std::int64_t TicksOf(int h, int m, int s, std::int64_t micro = 0) {
    return ((std::int64_t(h) * 60 + m) * 60 + s) * McSecsPerSec + micro;
}

TEST(PgValueCodecsDb, DatesBeforeChristBefore1900AndInfinite) {
    // 4714-11-24 BC is the earliest date the server accepts. The infinite dates have no day of
    // their own: the protocol uses the two ends of the 32-bit range for them, and these must pass
    // through without any arithmetic.
    struct Case {
        const char* Literal;
        std::int32_t Days;
    } cases[] = {
        {"'2024-02-29'", DaysOf(2024, 2, 29)},
        {"'1899-12-30'", DaysOf(1899, 12, 30)},
        {"'0044-03-15 BC'", DaysOf(-44, 3, 15)},
        {"'4714-11-24 BC'", DaysOf(-4714, 11, 24)},
        {"'infinity'", INT32_MAX},
        {"'-infinity'", INT32_MIN},
    };
    for (const Case& c : cases)
        for (Route r : AllRoutes) {
            Object<TPgDate> sent, back;
            sent->SetDays(c.Days);
            Cell cell;
            cell.SetObject(back.P);
            RoundTrip(r, "date", 1082, sent.AsVariant(), {dtPgDate, dtPgDate}, {dtPgDate, dtPgDate},
                      Is("date", c.Literal), cell);
            EXPECT_TRUE(cell.ServerEqual) << c.Literal << " " << RouteName(r);
            EXPECT_EQ(back->Days(), c.Days) << c.Literal << " " << RouteName(r);
        }
    // A platform date goes as the day it is.
    Cell cell;
    for (Route r : AllRoutes) {
        RoundTrip(r, "date", 1082, Variant::FromDate(EncodeDate(1850, 7, 4)), {dtDate, dtDate},
                  {dtDate, dtDate}, Is("date", "'1850-07-04'"), cell);
        EXPECT_TRUE(cell.ServerEqual) << RouteName(r);
        // A whole number of days is exact in a double, so no tolerance is needed here, unlike for
        // the date-times further down.
        EXPECT_EQ(cell.As<double>(), EncodeDate(1850, 7, 4)) << RouteName(r);
    }
}

TEST(PgValueCodecsDb, TimesWithMicrosecondsAndZones) {
    for (std::int64_t ticks :
         {std::int64_t(0), TicksOf(23, 59, 59, 999999), TicksOf(12, 34, 56, 123456), McSecsPerDay})
        for (Route r : AllRoutes) {
            Object<TPgTime> sent, back;
            sent->SetTicks(ticks);
            Cell cell;
            cell.SetObject(back.P);
            // A full day of ticks is a valid time for the server, 24:00:00, and differs from
            // 00:00:00. It is written out by hand so that the literal does not depend on how the
            // formatter treats an hour of 24.
            const std::string literal =
                ticks == McSecsPerDay
                    ? "'24:00:00'"
                    : "'" + TPgTime::ConvertToString(ticks, false, 0, "hh:nn:ss.zzzzzz") + "'";
            RoundTrip(r, "time", 1083, sent.AsVariant(), {dtPgTime, dtPgTime}, {dtPgTime, dtPgTime},
                      Is("time", literal), cell);
            EXPECT_TRUE(cell.ServerEqual) << literal << " " << RouteName(r);
            EXPECT_EQ(back->Ticks(), ticks) << literal << " " << RouteName(r);
        }
    // Offsets are seconds east of UTC: 10800 is +03 and -19800 is -05:30, the latter to cover a
    // zone that is not a whole number of hours away.
    struct ZoneCase {
        std::int64_t Ticks;
        std::int32_t Offset;
        const char* Literal;
    } zones[] = {{TicksOf(10, 0, 0), 10800, "'10:00:00+03'"},
                 {TicksOf(23, 59, 59, 999999), -19800, "'23:59:59.999999-05:30'"},
                 {TicksOf(1, 2, 3), 0, "'01:02:03+00'"}};
    for (const ZoneCase& z : zones)
        for (Route r : AllRoutes) {
            Object<TPgTime> sent, back;
            sent->SetTicks(z.Ticks);
            sent->SetHasTimeZone(true);
            sent->FTimeZoneOffset = z.Offset;
            back->SetHasTimeZone(true);
            Cell cell;
            cell.SetObject(back.P);
            RoundTrip(r, "timetz", 1266, sent.AsVariant(), {dtPgTime, dtPgTimeTZ}, {dtPgTime, dtPgTimeTZ},
                      "$1::timetz = " + std::string(z.Literal) + "::timetz", cell);
            EXPECT_TRUE(cell.ServerEqual) << z.Literal << " " << RouteName(r);
            // Read back in local time: the same instant of the day.
            auto utc = [](std::int64_t ticks, std::int32_t offset) {
                // Subtracting the offset can leave the day on either side, so the result is
                // brought back into it; the day is added before the second remainder because C++
                // keeps the sign of a negative one. 23:59:59.999999 at -05:30 becomes
                // 29:29:59.999999 and then 05:29:59.999999.
                return ((ticks - offset * McSecsPerSec) % McSecsPerDay + McSecsPerDay) % McSecsPerDay;
            };
            EXPECT_EQ(utc(back->Ticks(), back->FTimeZoneOffset), utc(z.Ticks, z.Offset))
                << z.Literal << " " << RouteName(r);
        }
}

TEST(PgValueCodecsDb, TimestampsFromBeforeChristToInfinity) {
    struct Case {
        const char* Literal;
        std::int32_t Days;
        std::int64_t Ticks;
    } cases[] = {
        {"'2024-02-29 23:59:59.999999'", DaysOf(2024, 2, 29), TicksOf(23, 59, 59, 999999)},
        {"'1899-12-30 00:00:00'", DaysOf(1899, 12, 30), 0},
        {"'1500-06-01 12:00:00.5'", DaysOf(1500, 6, 1), TicksOf(12, 0, 0, 500000)},
        {"'0044-03-15 10:20:30.25 BC'", DaysOf(-44, 3, 15), TicksOf(10, 20, 30, 250000)},
        {"'infinity'", 0, PgTimeStampPosInfinity},
        {"'-infinity'", 0, PgTimeStampNegInfinity},
    };
    for (const Case& c : cases)
        for (Route r : AllRoutes) {
            Object<TPgTimeStamp> sent, back;
            sent->SetDays(c.Days);
            sent->SetTicks(c.Ticks);
            Cell cell;
            cell.SetObject(back.P);
            RoundTrip(r, "timestamp", 1114, sent.AsVariant(), {dtPgTimeStamp, dtPgTimeStamp},
                      {dtPgTimeStamp, dtPgTimeStamp}, Is("timestamp", c.Literal), cell);
            EXPECT_TRUE(cell.ServerEqual) << c.Literal << " " << RouteName(r);
            EXPECT_EQ(back->Ticks(), c.Ticks) << c.Literal << " " << RouteName(r);
            // The infinities are carried by the tick count alone, so the day beside them is not
            // compared.
            if (c.Ticks != PgTimeStampPosInfinity && c.Ticks != PgTimeStampNegInfinity) {
                EXPECT_EQ(back->Days(), c.Days) << c.Literal << " " << RouteName(r);
            }
        }
    // Platform date-times and time stamp records go as the moment they are.
    for (Route r : AllRoutes) {
        Cell cell;
        const double moment = EncodeDateTime(1890, 1, 2, 3, 4, 5, 678);
        RoundTrip(r, "timestamp", 1114, Variant::FromDate(moment), {dtDateTime, dtDateTime},
                  {dtDateTime, dtDateTime}, Is("timestamp", "'1890-01-02 03:04:05.678'"), cell);
        EXPECT_TRUE(cell.ServerEqual) << RouteName(r);
        // The date-time is a double counting days, so a fraction of a day is rounded. The
        // tolerance of 1e-9 days is about 86 microseconds, well below the millisecond that was
        // sent.
        EXPECT_NEAR(cell.As<double>(), moment, 1e-9) << RouteName(r);
        const TSQLTimeStamp stamp{2021, 12, 31, 23, 59, 58, 999};
        RoundTrip(r, "timestamp", 1114, Variant(stamp), {dtSQLTimeStamp, dtPgTimeStamp},
                  {dtSQLTimeStamp, dtPgTimeStamp}, Is("timestamp", "'2021-12-31 23:59:58.999'"), cell);
        EXPECT_TRUE(cell.ServerEqual) << RouteName(r);
        EXPECT_EQ(cell.As<TSQLTimeStamp>(), stamp) << RouteName(r);
    }
}

TEST(PgValueCodecsDb, TimestampsWithTimeZoneAreInstants) {
    // Each literal names an instant; the value read back is local time of
    // this process and must name the same instant.
    struct Case {
        // The expected instant is kept in UTC, apart from any zone. In the second case 23:30 at
        // -03 is 02:30 UTC on the following day, so a conversion that forgets to carry the day
        // fails.
        const char* Literal;
        std::int32_t UtcDays;
        std::int64_t UtcTicks;
    } cases[] = {
        {"'2024-07-01 12:00:00+00'", DaysOf(2024, 7, 1), TicksOf(12, 0, 0)},
        {"'2024-01-15 23:30:00.000001-03'", DaysOf(2024, 1, 16), TicksOf(2, 30, 0, 1)},
        {"'1900-01-01 00:00:00+00'", DaysOf(1900, 1, 1), 0}, // old local mean time offsets on both sides
        {"'infinity'", 0, PgTimeStampPosInfinity},
        {"'-infinity'", 0, PgTimeStampNegInfinity},
    };
    for (const Case& c : cases)
        for (Route r : AllRoutes) {
            Object<TPgTimeStamp> sent, back;
            std::int32_t days = c.UtcDays;
            std::int64_t ticks = c.UtcTicks;
            const bool infinite = ticks == PgTimeStampPosInfinity || ticks == PgTimeStampNegInfinity;
            // The conversion changes its arguments in place, which is why it works on copies. The
            // object has to hold this process's local time: 12:00 UTC on 2024-07-01 is 14:00 in
            // the zone set above. An infinite tick count must be left alone, as adding an offset
            // would turn it into an ordinary or overflowing number.
            if (!infinite) UTCTimeToLocalTime(days, ticks);
            sent->SetDays(days);
            sent->SetTicks(ticks);
            sent->SetHasTimeZone(true);
            back->SetHasTimeZone(true);
            Cell cell;
            cell.SetObject(back.P);
            RoundTrip(r, "timestamptz", 1184, sent.AsVariant(), {dtPgTimeStampTZ, dtPgTimeStampTZ},
                      {dtPgTimeStampTZ, dtPgTimeStampTZ}, Is("timestamptz", c.Literal), cell);
            EXPECT_TRUE(cell.ServerEqual) << c.Literal << " " << RouteName(r);
            std::int32_t backDays = back->Days();
            std::int64_t backTicks = back->Ticks();
            // Undone with the offset stored in the object that was read, so the check covers that
            // offset as well as the local time.
            if (!infinite) LocalTimeToUTCTime(backDays, backTicks, back->FTimeZoneOffset);
            EXPECT_EQ(backTicks, c.UtcTicks) << c.Literal << " " << RouteName(r);
            if (!infinite) {
                EXPECT_EQ(backDays, c.UtcDays) << c.Literal << " " << RouteName(r);
            }
        }
}

TEST(PgValueCodecsDb, GeometricValuesOfEveryKind) {
    // Point has no equality operator and box equality compares areas: the
    // server compares its own texts instead.
    struct Case {
        // The literals are spelled as the server prints them. Comparing texts is also stricter on
        // signs: -0 and 0 are equal as numbers but differ once printed.
        const char* Type;
        std::uint32_t Oid;
        TDataType DataType;
        const char* Literal;
    } cases[] = {
        {"point", 600, dtPgPoint, "(1.5,-2)"},
        {"point", 600, dtPgPoint, "(0.1,1e+300)"},
        {"point", 600, dtPgPoint, "(1.2345678901234567,-0)"},
        {"lseg", 601, dtPgLSeg, "[(0,0),(3.25,4)]"},
        {"box", 603, dtPgBox, "(3,4),(1,2)"},
        {"path", 602, dtPgPath, "[(0,0),(1,1),(2,0)]"},
        {"path", 602, dtPgPath, "((0,0),(1,1))"},
        {"polygon", 604, dtPgPolygon, "((0,0),(1,0),(1,1))"},
        {"circle", 718, dtPgCircle, "<(1,2),3>"},
        {"line", 628, dtPgLine, "{1,-1,0.5}"},
    };
    for (const Case& c : cases) {
        for (Route r : AllRoutes) {
            Cell cell;
            // Made for each trip and freed by hand at the end of the loop body. This object is the
            // result of the first trip and the parameter of the second, so it may be freed only
            // after both.
            TPgGeometric* object = NewPgGeometric(c.DataType);
            cell.SetObject(object);
            const std::string type = c.Type;
            // The value goes in as a string on all routes, so on the binary ones the converter has
            // to parse it before it can write the coordinates.
            RoundTrip(r, type, c.Oid, Variant(c.Literal), {c.DataType, c.DataType}, {c.DataType, c.DataType},
                      "$1::" + type + "::text = '" + std::string(c.Literal) + "'::" + type + "::text", cell);
            EXPECT_TRUE(cell.ServerEqual) << c.Literal << " " << RouteName(r);
            EXPECT_FALSE(object->IsNull()) << c.Literal;
            // Read back, the object writes the value the server holds.
            Cell again;
            TPgGeometric* copy = NewPgGeometric(c.DataType);
            again.SetObject(copy);
            RoundTrip(r, type, c.Oid, Variant::FromObject(object), {c.DataType, c.DataType},
                      {c.DataType, c.DataType},
                      "$1::" + type + "::text = '" + std::string(c.Literal) + "'::" + type + "::text", again);
            EXPECT_TRUE(again.ServerEqual) << c.Literal << " " << object->AsString() << " " << RouteName(r);
            EXPECT_EQ(copy->AsString(), object->AsString()) << RouteName(r);
            copy->Free();
            object->Free();
        }
    }
}

TEST(PgValueCodecsDb, IntervalsKeepMonthsDaysAndMicroseconds) {
    struct Case {
        // The three parts are separate and must not be carried into each other. The first row has
        // 14 months for 1 year 2 months and 14706.5 seconds for 04:05:06.5; the -178000000 years
        // are -2136000000 months, close to the 32-bit limit.
        std::int32_t Months, Days;
        double Seconds;
        const char* Literal;
    } cases[] = {
        {14, 3, 14706.5, "'1 year 2 mons 3 days 04:05:06.5'"},
        {0, -1, 3600, "'-1 days +01:00:00'"},
        {0, 0, 0.000001, "'00:00:00.000001'"},
        {0, 0, 0, "'0'"},
        {-2136000000, 0, -100000.25, "'-178000000 years -27:46:40.25'"},
        {1, 0, 0, "'1 mon'"},
    };
    for (const Case& c : cases)
        for (Route r : AllRoutes) {
            Object<TPgInterval> sent, back;
            sent->SetMonthsFull(c.Months);
            sent->SetDays(c.Days);
            sent->SetSecondsFull(c.Seconds);
            Cell cell;
            cell.SetObject(back.P);
            // Interval equality counts a day as 24 hours and a month as 30 days, so '-1 days
            // +01:00:00' equals '-23:00:00'. The extra comparison of the day field catches a codec
            // that folds days into the time.
            RoundTrip(r, "interval", 1186, sent.AsVariant(), {dtPgInterval, dtPgInterval},
                      {dtPgInterval, dtPgInterval},
                      "$1::interval = " + std::string(c.Literal) +
                          "::interval and extract(day from $1::interval) = extract(day from " + c.Literal +
                          "::interval)",
                      cell);
            EXPECT_TRUE(cell.ServerEqual) << c.Literal << " " << RouteName(r);
            EXPECT_EQ(back->MonthsFull(), c.Months) << c.Literal << " " << RouteName(r);
            EXPECT_EQ(back->Days(), c.Days) << c.Literal << " " << RouteName(r);
            // Seconds are a double, so a tolerance is needed; 1e-7 is a tenth of a microsecond,
            // the smallest step an interval has, so a lost microsecond still fails.
            EXPECT_NEAR(back->SecondsFull(), c.Seconds, 1e-7) << c.Literal << " " << RouteName(r);
        }
}

TEST(PgValueCodecsDb, JsonJsonbAndXmlAsText) {
    // The jsonb values are already spaced as the server prints them, because it stores the parsed
    // document and writes it anew. The json value has odd spacing on purpose: that type returns
    // the text it was given.
    struct Case {
        const char* Type;
        std::uint32_t Oid;
        TDataType Sub;
        const char* Value;
    } cases[] = {
        {"jsonb", 3802, dtPgJsonb, "{\"a\": [1, 2, \"x\\\"y\"], \"\xC3\xA7\": null}"},
        {"jsonb", 3802, dtPgJsonb, "42"},
        {"jsonb", 3802, dtPgJsonb, "\"text\""},
        {"json", 114, dtMemo, "{ \"kept\" :  \"as written\" }"},
        {"xml", 142, dtMemo, "<a b=\"1\">O'Hara &amp; \xC3\xA7</a>"},
    };
    for (const Case& c : cases)
        for (Route r : AllRoutes) {
            Object<TCompressedBlob> memo;
            memo->SetIsUnicode(true);
            Cell cell;
            cell.SetObject(memo.P);
            const std::string literal =
                TPgTextConverter::EscapeString(c.Value, true, false, true, false, false, true, nullptr);
            // json and xml have no equality operator, so both sides are cast to text before they
            // are compared. In binary a jsonb value has a version byte in front of its text, which
            // json and xml do not; the sub-type tells the codec which one it has.
            RoundTrip(r, c.Type, c.Oid, Variant(c.Value), {dtWideMemo, c.Sub}, {dtWideMemo, c.Sub},
                      "$1::" + std::string(c.Type) + "::text = " + literal + "::" + c.Type + "::text", cell);
            EXPECT_TRUE(cell.ServerEqual) << c.Type << " " << c.Value << " " << RouteName(r);
            EXPECT_EQ(Utf16ToUtf8(memo->AsWideString()), c.Value) << c.Type << " " << RouteName(r);
        }
}

TEST(PgValueCodecsDb, NullsOfEveryType) {
    struct Case {
        const char* Type;
        std::uint32_t Oid;
        Codec C;
    } cases[] = {
        {"int4", 23, {dtInt32, dtInt32}},
        {"float8", 701, {dtFloat, dtFloat}},
        {"numeric", 1700, {dtPgNumeric, dtPgNumeric}},
        {"text", 25, {dtString, dtString}},
        {"bytea", 17, {dtBlob, dtBlob}},
        {"date", 1082, {dtPgDate, dtPgDate}},
        {"timestamptz", 1184, {dtPgTimeStampTZ, dtPgTimeStampTZ}},
        {"interval", 1186, {dtPgInterval, dtPgInterval}},
        {"uuid", 2950, {dtGuid, dtGuid}},
        {"jsonb", 3802, {dtMemo, dtPgJsonb}},
    };
    for (const Case& c : cases)
        for (Route r : AllRoutes)
            for (const Variant& none : {Null(), Unassigned()}) {
                // No value object is put in the cell even for the types that need one, because the
                // fetch callback returns at a null before any reader would use the address. Null
                // and unassigned variants must both reach the server as SQL null.
                Cell cell;
                RoundTrip(r, c.Type, c.Oid, none, c.C, c.C, "$1::" + std::string(c.Type) + " is null", cell);
                EXPECT_TRUE(cell.Null) << c.Type << " " << RouteName(r);
                EXPECT_TRUE(cell.ServerEqual) << c.Type << " " << RouteName(r);
            }
}

} // namespace

// A zone name in a time stamp text has the offset the zone has at that
// date, as the server reads it: winter and summer, both hemispheres, and
// a zone that has since changed its rules.
TEST(PgValueCodecsDb, ZoneNamesTakeTheOffsetOfTheirOwnDate) {
    // The two Sao Paulo dates fall in the same season but differ by an hour, -02 in 2015 and -03
    // in 2024. The two times on 2024-03-31 stand on either side of the change in Berlin, where
    // 02:00 became 03:00, so they are one real hour apart. The last name checks that letter case
    // does not matter.
    const char* const texts[] = {
        "2024-01-15 12:00 Europe/Berlin",
        "2024-07-15 12:00 Europe/Berlin",
        "2024-01-15 12:00 America/New_York",
        "2024-07-15 12:00 America/New_York",
        "2024-01-15 12:00 Australia/Sydney",
        "2024-07-15 12:00 Australia/Sydney",
        "2015-01-15 12:00 America/Sao_Paulo",
        "2024-01-15 12:00 America/Sao_Paulo",
        "2024-03-31 01:30 Europe/Berlin",
        "2024-03-31 03:30 Europe/Berlin",
        "2024-01-15 12:00 UTC",
        "2024-01-15 12:00 europe/berlin",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::int32_t days = 0, offset = 0;
        std::int64_t ticks = 0;
        // Gives the local day, the ticks of that day and the zone's offset in seconds. For noon in
        // Berlin on 2024-01-15 that is day 8780, 43200 seconds and 3600, so the sum below is
        // 758592000 + 43200 + 946684800 - 3600 = 1705316400.
        TCustomPgTimeStamp::FromString(text, days, ticks, offset, true, true, true, dsISO, doYMD);
        // Seconds since 1970 in UTC: the parsed day counts from 2000-01-01.
        const std::int64_t utc = std::int64_t(days) * 86400 + ticks / 1000000 + 946684800 - offset;
        // The query's answer comes back as text, so the number is compared as text. The cast to
        // bigint in the query drops the decimals the server would otherwise print after the
        // seconds.
        EXPECT_EQ(std::to_string(utc),
                  testsupport::RunSuperuserSql(std::string("select extract(epoch from timestamptz '") + text +
                                               "')::bigint"));
    }
}
