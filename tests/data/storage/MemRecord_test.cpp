// Record-buffer layout, null indicators and reading and writing field values
// in native form and as variants.
#include "MemTestTable.h"

#include "framework/Bcd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

using memtest::Table;

// Declared here by hand, so the signature must stay in step with the definition or the test will
// not link.
double MemDataSetScale(double value, int scale);

namespace {
// A bare record store with fields and no rows.
struct Store : TMemData {
    // Turns off automatic field setup: the tests add their fields themselves and then call
    // InitFields.
    Store() { SetAutoInitFields(false); }
};
} // namespace

// Follows the layout rules with fields whose sizes are odd on purpose, so that each kind of
// padding occurs at least once.
TEST(RecordLayout, PadsWideTextAndPlacesIndicatorsAfterTheData) {
    Store s;
    TFieldDesc& str = s.AddField("S", dtString, 10);
    TFieldDesc& wide = s.AddField("W", dtWideString, 5);
    TFieldDesc& num = s.AddField("I", dtInt32);
    TFieldDesc& calc1 = s.AddField("C1", dtFloat, 0, fdkCalculated);
    TFieldDesc& calc2 = s.AddField("C2", dtInt8, 0, fdkCalculated);
    // Replaces the size that goes with the type. 8 + 3 = 11 bytes of calculated data make the
    // later pad byte necessary.
    calc2.SetSize(3);
    s.InitFields();
    struct Case {
        TFieldDesc* f;
        int offset, dataOffset, size;
    } cases[] = {
        {&str, 0, 2, 13}, {&wide, 14, 16, 14}, {&num, 28, 28, 4}, {&calc1, 38, 38, 8}, {&calc2, 46, 46, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f->Name());
        EXPECT_EQ(c.f->Offset(), c.offset);
        EXPECT_EQ(c.f->DataOffset(), c.dataOffset);
        EXPECT_EQ(c.f->Size(), c.size);
    }
    // Five indicator bytes (32..36) make 37, padded to 38.
    EXPECT_EQ(s.DataSize(), 32);
    EXPECT_EQ(s.RecordSize(), 38);
    // Calculated area: 8 + 3 bytes, two indicators, one pad byte.
    EXPECT_EQ(s.CalcRecordSize(), 14);
    // Calculated fields are numbered from 1 again, which is what finds their indicators in their
    // own area.
    EXPECT_EQ(calc1.ActualFieldNo(), 1);
    EXPECT_EQ(calc2.ActualFieldNo(), 2);

    // 38 + 14 = 52 bytes. The filler is neither 0 nor 1, so an indicator that was never written
    // can be told from one that was.
    std::vector<std::uint8_t> rec(size_t(s.RecordSize() + s.CalcRecordSize()), 0xAB);
    s.InitRecord(rec.data());
    EXPECT_EQ(rec[32], 1); // S
    EXPECT_EQ(rec[33], 1); // W
    EXPECT_EQ(rec[34], 1); // I
    // Calculated indicators live at RecordSize + CalcDataSize + n - 1 and
    // InitRecord leaves them alone.
    EXPECT_EQ(rec[38 + 11 + 0], 0xAB);
    EXPECT_EQ(rec[38 + 11 + 1], 0xAB);
    // C2 is the second calculated field, so its indicator is at 38 + 11 + 1 = 50.
    s.SetNull(calc2, rec.data(), false);
    EXPECT_EQ(rec[38 + 11 + 1], 0);
    EXPECT_FALSE(s.GetNull(calc2, rec.data()));
}

// A repeated name gets a number starting at _1, while empty names have a count of their own
// starting at _0. The first holder of a name keeps it, and the comparison ignores case, including
// that of accented letters.
TEST(RecordLayout, DuplicateAndEmptyNamesBecomeUnique) {
    struct Case {
        std::vector<std::string> given, expected;
    };
    const Case cases[] = {
        {{"ID", "ID", "", "ID", ""}, {"ID", "ID_1", "_0", "ID_2", "_1"}},
        {{"Id", "ID", "name"}, {"Id", "ID_1", "name"}},         // alike but for case
        {{"PRE\xC7O", "pre\xE7o"}, {"PRE\xC7O", "pre\xE7o_1"}}, // code page letters fold too
        {{"ID", "NAME", "CODE"}, {"ID", "NAME", "CODE"}},       // nothing to do
    };
    for (const Case& c : cases) {
        // Describes its fields in CreateFieldDescs, so InitFields builds them itself and the names
        // go through its check for duplicates.
        struct NamedStore : TMemData {
            explicit NamedStore(const std::vector<std::string>& Names) : FNames(Names) {}
            void CreateFieldDescs() override {
                for (const std::string& n : FNames)
                    AddField(n, dtInt32);
            }
            std::vector<std::string> FNames;
        } s(c.given);
        s.InitFields();
        std::vector<std::string> names;
        for (const auto& f : s.Fields())
            names.push_back(f->Name());
        EXPECT_EQ(names, c.expected);
    }
}

TEST(FieldAccess, RoundTripsEveryFixedType) {
    Table t({{"I8", dtInt8},
             {"I16", dtInt16},
             {"I32", dtInt32},
             {"I64", dtInt64},
             {"U8", dtUInt8},
             {"U16", dtUInt16},
             {"U32", dtUInt32},
             {"U64", dtUInt64},
             {"SG", dtSingle},
             {"FL", dtFloat},
             {"CU", dtCurrency},
             {"BCD", dtBCD},
             {"BO", dtBoolean},
             {"EX", dtExtended},
             {"FB", dtFMTBCD},
             {"TS", dtSQLTimeStamp}});
    // The expected column fixes the variant type that comes back, not just the value: an int put
    // into I8 returns as signed char. The unsigned values exceed the signed range of the same
    // width, so a signed read would turn them negative.
    struct Case {
        const char* name;
        Variant value;
        Variant expected;
    } cases[] = {
        {"I8", Variant(-5), Variant((signed char)-5)},
        {"I16", Variant(-300), Variant(short(-300))},
        {"I32", Variant(-70000), Variant(-70000)},
        {"I64", Variant(9000000000LL), Variant(9000000000LL)},
        {"U8", Variant(200), Variant((unsigned char)200)},
        {"U16", Variant(60000), Variant((unsigned short)60000)},
        {"U32", Variant(4000000000u), Variant(4000000000u)},
        {"U64", Variant(18000000000000000000ull), Variant(18000000000000000000ull)},
        {"SG", Variant(1.5), Variant(1.5)},
        {"FL", Variant(-2.25), Variant(-2.25)},
        {"CU", Variant(10.5), Variant(10.5)},
        {"BCD", Variant(Currency::FromRaw(123456)), Variant(Currency::FromRaw(123456))},
        {"BO", Variant(true), Variant(true)},
        {"EX", Variant(3.75), Variant(3.75)},
        {"FB", Variant(StrToBcd("12.345")), Variant(StrToBcd("12.345"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFieldDesc& f = t.F(c.name);
        // Each field goes from null to a value and back to null in the same record buffer.
        EXPECT_TRUE(t.data.GetNull(f, t.buf));
        t.data.PutFieldAsVariant(f, t.buf, c.value);
        EXPECT_FALSE(t.data.GetNull(f, t.buf));
        Variant back;
        t.data.GetFieldAsVariant(f, t.buf, back);
        // The type is compared as well, since equal text would hide a number that came back in the
        // wrong width.
        EXPECT_EQ(back.VType(), c.expected.VType());
        EXPECT_EQ(back.AsString(), c.expected.AsString());
        // A null variant must set the indicator again, and the read must then replace the old
        // content of back.
        t.data.PutFieldAsVariant(f, t.buf, Null());
        EXPECT_TRUE(t.data.GetNull(f, t.buf));
        t.data.GetFieldAsVariant(f, t.buf, back);
        EXPECT_TRUE(back.IsNull());
    }
}

TEST(FieldAccess, TextKindsStoreTheirLengthAndCutToTheFieldLength) {
    Table t({{"S", dtString, 5},
             {"ES", dtExtString, 5},
             {"W", dtWideString, 5},
             {"EW", dtExtWideString, 5},
             {"G", dtGuid, 38}});
    // Inline and heap text, narrow and wide, have to behave alike here.
    for (const char* name : {"S", "ES", "W", "EW"}) {
        SCOPED_TRACE(name);
        t.Str(name, "abcdefgh");
        EXPECT_EQ(t.GetStr(name), "abcde");
        // GetDataBuf also returns where the stored length is kept. The length counts characters,
        // so the wide fields show 5 as well and not 10.
        std::uint16_t* lenPtr;
        TData::GetDataBuf(t.buf, t.F(name), lenPtr);
        EXPECT_EQ(*lenPtr, 5);
        Variant v;
        t.data.GetFieldAsVariant(t.F(name), t.buf, v);
        EXPECT_EQ(v.AsString(), "abcde");
        // The two UTF-8 bytes of the variant become one character in the field, and the narrow
        // read gives it back as one byte.
        t.data.PutFieldAsVariant(t.F(name), t.buf, Variant("x\xC3\xA7")); // "xç" as UTF-8
        EXPECT_EQ(t.GetStr(name), "x\xE7");                               // code page 1252
    }
    Variant guid;
    // An empty text is stored as a complete zero GUID of 38 characters: 32 digits, 4 hyphens and 2
    // braces.
    t.data.PutFieldAsVariant(t.F("G"), t.buf, Variant(""));
    t.data.GetFieldAsVariant(t.F("G"), t.buf, guid);
    EXPECT_EQ(guid.AsString(), "{00000000-0000-0000-0000-000000000000}");
}

// The switch acts on text put in native form. An empty string put as a variant stays an empty
// string even while the switch is on.
TEST(FieldAccess, EmptyTextBecomesNullOnlyWhenAsked) {
    Table t({{"S", dtString, 5}, {"ES", dtExtString, 5}});
    for (const char* name : {"S", "ES"}) {
        t.Str(name, "");
        EXPECT_FALSE(t.IsNull(name));
        t.data.SetSetEmptyStrToNull(true);
        t.Str(name, "");
        EXPECT_TRUE(t.IsNull(name));
        t.data.PutFieldAsVariant(t.F(name), t.buf, Variant(""));
        EXPECT_FALSE(t.IsNull(name));
        // Switched off again because the next field starts by expecting an empty text that is not
        // null.
        t.data.SetSetEmptyStrToNull(false);
    }
}

TEST(FieldAccess, TrimsTrailingBlanksOnReadWhenAsked) {
    Table t({{"V", dtString, 8}, {"F", dtString, 8}});
    // Marks F as fixed-length text. The two trim switches are separate, so the first one must
    // shorten F and leave V alone.
    t.F("F").SetFixed(true);
    t.Str("V", "ab  ").Str("F", "cd  ");
    t.data.SetTrimFixedChar(true);
    EXPECT_EQ(t.GetStr("V"), "ab  ");
    EXPECT_EQ(t.GetStr("F"), "cd");
    // The blanks are cut while reading, so V returns without them although it was stored before
    // the switch was set.
    t.data.SetTrimVarChar(true);
    EXPECT_EQ(t.GetStr("V"), "ab");
}

TEST(FieldAccess, DatesTravelAsTimeStampsInNativeForm) {
    Table t({{"D", dtDate}, {"T", dtTime}, {"DT", dtDateTime}});
    const double when = 45000.75; // 2023-03-15 18:00
    // In native form a date is a whole number of days counted from another start than a date-time
    // value; DateDelta is the distance between the two.
    std::int32_t day = 45000 + DateDelta;
    t.data.PutField(t.F("D"), t.buf, &day, 4);
    // A native time is milliseconds since midnight: 64,800,000 of 86,400,000 is 0.75 of a day.
    std::int32_t ms = 18 * 3600000;
    t.data.PutField(t.F("T"), t.buf, &ms, 4);
    t.DateTime("DT", when);
    EXPECT_DOUBLE_EQ(t.GetDbl("D"), 45000.0);
    EXPECT_DOUBLE_EQ(t.GetDbl("T"), 0.75);
    EXPECT_DOUBLE_EQ(t.GetDbl("DT"), when);

    double native = 0;
    int len = 0;
    bool blank = true;
    // The native read returns the stored forms: milliseconds as a double for DT and a day number
    // for D. The variant read below converts to a date value instead.
    t.data.GetField(t.F("DT"), t.buf, &native, len, false, blank);
    EXPECT_DOUBLE_EQ(native, memtest::MSecsOf(when));
    std::int32_t nativeDay = 0;
    t.data.GetField(t.F("D"), t.buf, &nativeDay, len, false, blank);
    EXPECT_EQ(nativeDay, day);
    Variant v;
    t.data.GetFieldAsVariant(t.F("DT"), t.buf, v);
    EXPECT_EQ(v.VType(), varDate);
    EXPECT_DOUBLE_EQ(v.AsDateTime(), when);
}

TEST(FieldAccess, BinaryFieldsKeepTheirLengths) {
    Table t({{"B", dtBytes, 4}, {"VB", dtVarBytes, 4}, {"EVB", dtExtVarBytes, 4}});
    const std::uint8_t bytes[] = {1, 2, 3};
    // Three bytes go into a field of four. The length comes back as 3, and the byte after them
    // reads as 0.
    t.data.PutField(t.F("B"), t.buf, bytes, 3);
    std::uint8_t out[8] = {};
    int len = 0;
    bool blank = true;
    t.data.GetField(t.F("B"), t.buf, out, len, false, blank);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(out[3], 0); // padded to the field length

    // The first two bytes are the length, low byte first. Cutting must lower it from 6 to 4 as
    // well, so the data 9, 8, 7, 6 sits at got[2] to got[5].
    const std::uint8_t var[] = {6, 0, 9, 8, 7, 6, 5, 4}; // 6 bytes, cut to 4
    for (const char* name : {"VB", "EVB"}) {
        SCOPED_TRACE(name);
        t.data.PutField(t.F(name), t.buf, var, 8);
        std::uint8_t got[8] = {};
        t.data.GetField(t.F(name), t.buf, got, len, false, blank);
        EXPECT_EQ(len, 4);
        EXPECT_EQ(got[0], 4);
        EXPECT_EQ(got[2], 9);
        EXPECT_EQ(got[5], 6);
        Variant v;
        t.data.GetFieldAsVariant(t.F(name), t.buf, v);
        EXPECT_EQ(v.AsBytes(), (std::vector<std::uint8_t>{9, 8, 7, 6}));
    }
    const std::uint8_t five[] = {1, 2, 3, 4, 5};
    // Native input is cut to the field, but a variant with 5 bytes for a field of 4 is refused,
    // and so is a variant that holds no bytes at all.
    EXPECT_THROW(t.data.PutFieldAsVariant(t.F("VB"), t.buf, Variant::FromBytes(five)), EAssertionFailed);
    EXPECT_THROW(t.data.PutFieldAsVariant(t.F("VB"), t.buf, Variant(5)), EAssertionFailed);
}

TEST(FieldAccess, VariantTextIntoIntegersIsParsedInFull) {
    Table t({{"I32", dtInt32}, {"I64", dtInt64}, {"U64", dtUInt64}});
    // Covers values past 32 bits, the largest unsigned 64-bit value, trailing text and a number
    // too large for its field. The last two must raise an error and not store the part that fits.
    struct Case {
        const char* field;
        const char* text;
        const char* expected; // nullptr: a conversion error
    } cases[] = {
        {"I32", "123", "123"},
        {"I64", "3000000000", "3000000000"},
        {"I64", "-9000000000000", "-9000000000000"},
        {"U64", "18446744073709551615", "18446744073709551615"},
        {"I32", "12x", nullptr},
        {"I32", "3000000000", nullptr}, // beyond 32 bits: an error, not a cut value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.expected) {
            EXPECT_THROW(t.data.PutFieldAsVariant(t.F(c.field), t.buf, Variant(c.text)), Exception);
            continue;
        }
        t.data.PutFieldAsVariant(t.F(c.field), t.buf, Variant(c.text));
        Variant v;
        t.data.GetFieldAsVariant(t.F(c.field), t.buf, v);
        EXPECT_EQ(v.AsString(), c.expected);
    }
    EXPECT_THROW(t.data.PutFieldAsVariant(t.F("I32"), t.buf, Variant::FromDate(1.0)), EConvertError);
    // A number gets the same range check as text: 5,000,000,000 is above 2,147,483,647.
    EXPECT_THROW(t.data.PutFieldAsVariant(t.F("I32"), t.buf, Variant(5000000000LL)), Exception);
    // A packed decimal is a number like any other for the integer fields.
    t.data.PutFieldAsVariant(t.F("I64"), t.buf, Variant(StrToBcd("4000000000")));
    Variant v;
    t.data.GetFieldAsVariant(t.F("I64"), t.buf, v);
    EXPECT_EQ(v.AsString(), "4000000000");
    EXPECT_THROW(t.data.PutFieldAsVariant(t.F("I32"), t.buf, Variant(true)), EConvertError)
        << "a Boolean is not a number for the store";
}

TEST(FieldAccess, FloatsAreRoundedToTheFieldScaleUnlessFromTheDatabase) {
    // Halves round away from zero, so -0.125 gives -0.13. 1.005 gives 1.0 because the nearest
    // double lies just below it. Scale 0 means no rounding. Near 2^51 doubles are 0.5 apart, and
    // multiplied by 100 the value would lose its fraction, so it has to stay as it is.
    struct Case {
        double value;
        int scale;
        double expected;
    } cases[] = {{0.125, 2, 0.13},  {-0.125, 2, -0.13},
                 {2.5, 2, 2.5},     {1.005, 2, 1.0},
                 {0.125, 0, 0.125}, {std::ldexp(1.0, 51) + 0.5, 2, std::ldexp(1.0, 51) + 0.5}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(MemDataSetScale(c.value, c.scale), c.expected) << c.value;

    Table t({{"F", dtFloat}});
    t.F("F").SetScale(2);
    t.Dbl("F", 0.125);
    EXPECT_DOUBLE_EQ(t.GetDbl("F"), 0.13);
    double raw = 0.125;
    // The last argument marks the value as coming from the database, so the third decimal survives
    // although the scale is 2.
    t.data.PutField(t.F("F"), t.buf, &raw, 8, false, true);
    EXPECT_DOUBLE_EQ(t.GetDbl("F"), 0.125);
}

TEST(FieldAccess, BlobFieldsAndTheirNullFlag) {
    Table t({{"M", dtMemo}, {"WM", dtWideMemo}, {"S", dtExtString, 10}});
    // A null memo still hands out its blob; a null Ext string gives nothing.
    void* handle = nullptr;
    int len = 0;
    bool blank = false;
    // For a blob field the output is a pointer to the blob, not its content, so it is filled even
    // when the field is null.
    t.data.GetField(t.F("M"), t.buf, &handle, len, false, blank);
    EXPECT_TRUE(blank);
    EXPECT_NE(handle, nullptr);
    char text[16] = "unchanged";
    t.data.GetField(t.F("S"), t.buf, text, len, false, blank);
    EXPECT_TRUE(blank);
    EXPECT_EQ(len, 0);
    EXPECT_STREQ(text, "unchanged");

    // Data written straight into the blob makes the field read as not null
    // and clears its indicator.
    TBlob* blob = t.data.GetBlob(t.F("M"), t.buf);
    blob->SetAsAnsiString("memo");
    // Field numbers start at 1 and the indicators follow the data, hence the - 1.
    const int indicator = t.data.DataSize() + t.F("M").FieldNo() - 1;
    EXPECT_EQ(static_cast<std::uint8_t*>(t.buf)[indicator], 1);
    // Writing to the blob directly bypasses the indicator, which still says null above. The null
    // check looks at the blob, finds data and corrects the byte, so a plain read of the field
    // state can change the record.
    EXPECT_FALSE(t.IsNull("M"));
    EXPECT_EQ(static_cast<std::uint8_t*>(t.buf)[indicator], 0);
    EXPECT_EQ(t.data.GetBlobSize(t.F("M"), t.buf), 4u);
    // Four characters at two bytes each.
    EXPECT_EQ(t.data.GetBlobSize(t.F("M"), t.buf, false, true), 8u); // as UTF-16

    t.data.WriteBlob(t.F("WM"), t.buf, 0, 3, "abc"); // 8-bit text into a wide memo
    EXPECT_EQ(t.data.GetBlob(t.F("WM"), t.buf)->AsWideString(), u"abc");
    char back[8] = {};
    // A count of 0 reads the whole blob. The wide text comes back in 8-bit form, so the result is
    // 3 bytes and not 6.
    EXPECT_EQ(t.data.ReadBlob(t.F("WM"), t.buf, 0, 0, back), 3u);
    EXPECT_STREQ(back, "abc");

    // The blob object stays in the record and is merely emptied, so the pointer taken earlier can
    // still be asked for its size.
    t.data.SetNull(t.F("M"), t.buf, true); // also empties the blob
    EXPECT_EQ(blob->GetSize(), 0u);
    EXPECT_THROW(t.data.GetBlob(t.F("S"), t.buf), Exception);
}

TEST(FieldAccess, VariantFieldsHoldAnyValue) {
    Table t({{"V", dtVariant}});
    t.data.PutFieldAsVariant(t.F("V"), t.buf, Variant("hello"));
    Variant v;
    t.data.GetFieldAsVariant(t.F("V"), t.buf, v);
    EXPECT_EQ(v.AsString(), "hello");
    Variant moved(42);
    // The native form of a variant field is a Variant itself, so no byte length is needed. The
    // source is emptied by the call and must not be expected to keep its value.
    t.data.PutField(t.F("V"), t.buf, &moved, 0);
    EXPECT_TRUE(moved.IsEmpty()); // the value moved into the field
    t.data.GetFieldAsVariant(t.F("V"), t.buf, v);
    EXPECT_EQ(v.AsInteger(), 42);
}

TEST(FieldAccess, LineEndsWidenWhenTheStoreAsks) {
    struct EolStore : TMemData {
        bool NeedConvertEOL() const override { return true; }
    } s;
    s.SetAutoInitFields(false);
    TFieldDesc& f = s.AddField("S", dtString, 10);
    s.InitFields();
    void* rec = s.AllocRecBuf();
    s.InitRecord(rec);
    // Three characters go in and four come out, because the line feed gains a carriage return. The
    // caller's buffer must have room for the longer text.
    s.PutField(f, rec, "a\nb", 3);
    char out[16] = {};
    int len = 0;
    bool blank = true;
    s.GetField(f, rec, out, len, false, blank);
    EXPECT_EQ(len, 4);
    EXPECT_STREQ(out, "a\r\nb");
    TData::FreeRecBuf(rec);
}

namespace {
// A structured value with integer members kept by name.
class Point : public TDBObject {
public:
    // Map nodes do not move when other members are added, so a pointer to a value holds until that
    // member is erased.
    std::map<std::string, std::int32_t> members;
    bool GetIsNull() const override { return members.empty(); }
    // Points buf at the value inside the map instead of copying it. For an unknown name it reports
    // blank with a null pointer.
    void GetAttributeValue(const std::string& name, void*& buf, std::uint16_t& len, bool& isBlank,
                           bool& nativeBuffer) override {
        auto it = members.find(name);
        isBlank = it == members.end();
        nativeBuffer = true;
        buf = isBlank ? nullptr : &it->second;
        len = 4;
    }
    // A null value erases the member, which makes it read as null. Otherwise 4 bytes are copied
    // whatever length is passed, so the value must be a 32-bit integer.
    void SetAttributeValue(const std::string& name, const void* value, std::uint16_t) override {
        if (!value)
            members.erase(name);
        else
            std::memcpy(&members[name], value, 4);
    }
    bool GetAttrIsNull(const std::string& name) override { return !members.count(name); }
};
} // namespace

TEST(FieldAccess, ChildFieldsGoThroughTheParentsObject) {
    Store s;
    TFieldDesc& pos = s.AddField("POS", dtObject);
    TFieldDesc& x = s.AddField("X", dtInt32);
    // Has to be set before InitFields, which decides there that X gets no space in the record.
    x.SetParentField(&pos);
    s.InitFields();
    EXPECT_EQ(s.RecordSize(), int(sizeof(void*)) + 2); // the child has no cell of its own
    const TFieldDesc* root = nullptr;
    std::string path;
    // Gives the outermost field and the path below it, so the path is "X" without the name of the
    // parent.
    TData::GetChildFieldInfo(x, root, path);
    EXPECT_EQ(root, &pos);
    EXPECT_EQ(path, "X");

    std::vector<std::uint8_t> rec(size_t(s.RecordSize()), 0);
    auto* point = new Point();
    // Puts the object's handle into the cell of POS, where access to X will find it.
    storage_detail::StoreSlot(rec.data() + pos.DataOffset(), point->GetGCHandle());
    // The record is zeroed, so no indicator says null. The answer comes from the object, which has
    // no member X yet.
    EXPECT_TRUE(s.GetNull(x, rec.data()));
    const std::int32_t seven = 7;
    // Ends up in SetAttributeValue of the object, and the calls below read and erase the same map
    // entry.
    s.PutField(x, rec.data(), &seven, 4);
    EXPECT_FALSE(s.GetNull(x, rec.data()));
    std::int32_t back = 0;
    int len = 0;
    bool blank = true;
    s.GetField(x, rec.data(), &back, len, false, blank);
    EXPECT_EQ(back, 7);
    s.SetNull(x, rec.data(), true);
    EXPECT_TRUE(point->members.empty());
    // The record is a plain byte vector that does not release the object, so the test frees it.
    point->Free();
}

TEST(FieldAccess, BlobsAsVariantsAndTheirOldValues) {
    Table t({{"B", dtBlob}, {"M", dtMemo}, {"WM", dtWideMemo}});
    const std::uint8_t bytes[] = {0, 1, 2};
    t.data.PutFieldAsVariant(t.F("B"), t.buf, Variant::FromBytes(bytes));
    t.data.PutFieldAsVariant(t.F("M"), t.buf, Variant("caf\xC3\xA9")); // UTF-8 in, code page 1252 inside
    t.data.PutFieldAsVariant(t.F("WM"), t.buf, Variant(u"\u20AC1"));
    Variant v;
    t.data.GetFieldAsVariant(t.F("B"), t.buf, v);
    EXPECT_EQ(v.AsBytes(), (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_EQ(t.data.GetBlob(t.F("M"), t.buf)->AsAnsiString(), "caf\xE9");
    t.data.GetFieldAsVariant(t.F("WM"), t.buf, v);
    EXPECT_EQ(v.AsWideString(), u"\u20AC1");

    // A change keeps the committed value readable until it is posted.
    t.data.GetBlob(t.F("M"), t.buf)->Commit();
    t.data.WriteBlob(t.F("M"), t.buf, 0, 4, "CAFE");
    // The last argument asks for the old value: the committed text, returned as UTF-8. Without it
    // the same call gives the pending "CAFE".
    t.data.GetFieldAsVariant(t.F("M"), t.buf, v, true);
    EXPECT_EQ(v.AsString(), "caf\xC3\xA9");
    t.data.GetFieldAsVariant(t.F("M"), t.buf, v);
    EXPECT_EQ(v.AsString(), "CAFE");

    t.data.PutFieldAsVariant(t.F("M"), t.buf, Null());
    t.data.GetFieldAsVariant(t.F("M"), t.buf, v);
    EXPECT_TRUE(v.IsNull());
}
