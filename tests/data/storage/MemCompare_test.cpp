// Comparing key values with field values and the same field of two records.
#include "MemTestTable.h"

#include <gtest/gtest.h>

using memtest::Table;

namespace {
// Reduces a comparison result to -1, 0 or 1, so the tables of cases depend on its sign and not on
// its size.
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}
} // namespace

TEST(Compare, TextKeysWithEachOption) {
    Table t({{"S", dtString, 20}});
    TMemData& d = t.data;
    // The result is seen from the key: 1 means the key sorts after the field value. With
    // coPartialKey the key must be a prefix of the value, so "ab" matches "abc" but sorts after
    // the shorter "a". With coPartialCompare it may sit anywhere inside, as "ab" does in "xaby".
    struct Case {
        const char* key;
        const char* field;
        TCompareOptions options;
        int expected;
    } cases[] = {
        {"ab", "abc", {coPartialKey}, 0},
        {"ab", "a", {coPartialKey}, 1},
        {"", "abc", {coPartialKey}, -1}, // an empty 8-bit key matches only an empty value
        {"", "", {coPartialKey}, 0},
        {"ab", "xaby", {coPartialCompare}, 0},
        {"AB", "xaby", {coPartialCompare}, 1},
        {"AB", "xaby", {coPartialCompare, coCaseInsensitive}, 0},
        {"abc", "ABC", {coCaseInsensitive}, 0},
        {"abc", "ABC", {}, -1}, // lower case first
        {"b", "B", {coOrdinalCompare}, 1},
        {"a", "B", {}, -1}, // dictionary order, not byte order
        {"a", "B", {coOrdinalCompare}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " vs " + c.field);
        // Only the record buffer is written and no row is appended, so each case replaces the
        // value of the one before.
        t.Str("S", c.field);
        EXPECT_EQ(
            Sign(d.CompareFieldValue(c.key, int(std::strlen(c.key)), dtString, t.F("S"), t.buf, c.options)),
            c.expected);
    }
    // Wide keys: an empty key with coPartialKey matches every value.
    EXPECT_EQ(d.CompareWideStrValues(u"", u"abc", {coPartialKey}), 0);
}

TEST(Compare, TextKeyAgainstANumberComparesAsText) {
    Table t({{"I", dtInt32}});
    t.Int("I", 10);
    // As numbers 9 would sort before 10; as text '9' sorts after '1', which gives 1.
    EXPECT_EQ(Sign(t.data.CompareFieldValue("9", 1, dtString, t.F("I"), t.buf, {})), 1);
    EXPECT_EQ(t.data.CompareFieldValue("10", 2, dtString, t.F("I"), t.buf, {}), 0);
}

TEST(Compare, TextKeyAgainstADateUsesTheLocaleForm) {
    Table t({{"D", dtDate}});
    // The field holds a whole day number shifted by DateDelta, so PutField is given that native
    // form and not a date-time.
    std::int32_t day = 45000 + DateDelta; // 15 March 2023
    t.data.PutField(t.F("D"), t.buf, &day, 4);
    EXPECT_EQ(t.data.CompareFieldValue("03/15/2023", 10, dtString, t.F("D"), t.buf, {}), 0);
    EXPECT_EQ(t.data.CompareFieldValue("03/16/2023", 10, dtString, t.F("D"), t.buf, {}), 1);
}

TEST(Compare, BinaryValues) {
    // With coPartialCompare {2, 3} is found at offset 1 of {1, 2, 3}, while a key longer than the
    // data cannot match and sorts after it. Without options the first differing byte decides, so
    // {1, 3} sorts after {1, 2, 3} although it is shorter; length counts only when one value
    // begins the other.
    struct Case {
        std::vector<std::uint8_t> key, data;
        TCompareOptions options;
        int expected;
    } cases[] = {
        {{1, 2}, {1, 2}, {coPartialCompare}, 0},
        {{2, 3}, {1, 2, 3}, {coPartialCompare}, 0},
        {{2, 4}, {1, 2, 3}, {coPartialCompare}, 1},
        {{1, 2, 3}, {1, 2}, {coPartialCompare}, 1},
        {{1, 2}, {1, 2, 3}, {coPartialKey}, 0},
        {{1, 2}, {1, 2, 3}, {}, -1},
        {{1, 3}, {1, 2, 3}, {}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sign(TData::CompareBinValues(c.key.data(), int(c.key.size()), c.data.data(),
                                               int(c.data.size()), c.options)),
                  c.expected);

    // Fixed-length binaries ignore trailing zero padding.
    Table t({{"B", dtBytes, 4}});
    const std::uint8_t stored[] = {0x41, 0x42};
    t.data.PutField(t.F("B"), t.buf, stored, 2);
    const std::uint8_t padded[] = {0x41, 0x42, 0, 0};
    EXPECT_EQ(t.data.CompareFieldValue(padded, 4, dtBytes, t.F("B"), t.buf, {}), 0);
    // The zero here is followed by 0x43, so it is not padding and the key stays greater than the
    // single stored byte.
    const std::uint8_t longer[] = {0x41, 0x00, 0x43};
    const std::uint8_t shortOne[] = {0x41};
    t.data.PutField(t.F("B"), t.buf, shortOne, 1);
    EXPECT_EQ(t.data.CompareFieldValue(longer, 3, dtBytes, t.F("B"), t.buf, {}), 1);
}

TEST(Compare, MappedComparisonOfABlankFieldDoesNotReadIt) {
    Table t({{"I", dtInt32}, {"S", dtExtString, 5}});
    const std::int32_t one = 1;
    // Nothing has been written to the buffer yet, so the field is blank and the key sorts after
    // it. The last argument selects the mapped comparison.
    EXPECT_EQ(t.data.CompareFieldValue(&one, 4, dtInt32, t.F("I"), t.buf, {}, true), 1);
    // In the mapped form a dtExtString key is passed as the address of a pointer to the text, here
    // a null one. It still sorts after the blank field.
    void* key = nullptr;
    EXPECT_EQ(t.data.CompareFieldValue(&key, 0, dtExtString, t.F("S"), t.buf, {}, true), 1);
    t.Int("I", 1);
    EXPECT_EQ(t.data.CompareFieldValue(&one, 4, dtInt32, t.F("I"), t.buf, {}, true), 0);
}

TEST(Compare, NumbersDatesAndBooleans) {
    Table t({{"I64", dtInt64}, {"U32", dtUInt32}, {"DT", dtDateTime}, {"F", dtFloat}, {"B", dtBoolean}});
    TMemData& d = t.data;
    t.Int64("I64", -5);
    const std::int64_t i64 = 3;
    EXPECT_EQ(d.CompareFieldValue(&i64, 0, dtInt64, t.F("I64"), t.buf, {}), 1);
    // Read as a signed 32-bit value this would be -294967296 and sort before 1, so the -1 expected
    // below holds only for an unsigned comparison.
    std::uint32_t big = 4000000000u;
    d.PutField(t.F("U32"), t.buf, &big, 4);
    const std::uint32_t small = 1;
    EXPECT_EQ(d.CompareFieldValue(&small, 0, dtUInt32, t.F("U32"), t.buf, {}), -1); // unsigned

    const double when = 45000.5;
    t.DateTime("DT", when);
    // The two keys lie on either side of the date tolerance: half a millisecond away counts as
    // equal, two milliseconds as later.
    const double halfMs = when + 0.5 / MSecsPerDay, twoMs = when + 2 / MSecsPerDay;
    EXPECT_EQ(d.CompareFieldValue(&halfMs, 0, dtDateTime, t.F("DT"), t.buf, {}), 0);
    EXPECT_EQ(d.CompareFieldValue(&twoMs, 0, dtDateTime, t.F("DT"), t.buf, {}), 1);
    // A float key against a date field uses the date tolerance too.
    EXPECT_EQ(d.CompareFieldValue(&halfMs, 0, dtFloat, t.F("DT"), t.buf, {}), 0);

    t.Bool("B", true);
    // A boolean key is passed as a 16-bit integer, and false sorts before true.
    const std::int16_t no = 0;
    EXPECT_EQ(d.CompareFieldValue(&no, 0, dtBoolean, t.F("B"), t.buf, {}), -1);
}

TEST(Compare, NullsSortFirstUnlessInverted) {
    Table t({{"I", dtInt32}});
    void* a = t.data.AllocRecBuf();
    void* b = t.data.AllocRecBuf();
    t.data.InitRecord(a);
    t.data.InitRecord(b);
    const std::int32_t v = 1;
    t.data.PutField(t.F("I"), b, &v, 4);
    // Record a is blank and b holds 1. Swapping the records or inverting the null order each turns
    // the result round, while two nulls are equal.
    EXPECT_EQ(t.data.CompareFields(a, b, t.F("I"), {}), -1);
    EXPECT_EQ(t.data.CompareFields(a, b, t.F("I"), {coInvertNullOrder}), 1);
    EXPECT_EQ(t.data.CompareFields(b, a, t.F("I"), {}), 1);
    EXPECT_EQ(t.data.CompareFields(a, a, t.F("I"), {}), 0);
    TData::FreeRecBuf(a);
    TData::FreeRecBuf(b);
}

TEST(Compare, PackedDecimalsByValue) {
    Table t({{"FB", dtFMTBCD}});
    t.data.PutFieldAsVariant(t.F("FB"), t.buf, Variant(StrToBcd("0.25")));
    // 0.5 has fewer digits than 0.25 but is greater, and 0.250 equals it in spite of the extra
    // zero, so neither digit count nor scale may decide.
    const TBcd half = StrToBcd("0.5");
    EXPECT_EQ(t.data.CompareFieldValue(&half, 0, dtFMTBCD, t.F("FB"), t.buf, {}), 1);
    const TBcd same = StrToBcd("0.250");
    EXPECT_EQ(t.data.CompareFieldValue(&same, 0, dtFMTBCD, t.F("FB"), t.buf, {}), 0);
}

TEST(Compare, VariantValues) {
    Table t({{"V", dtVariant}});
    const std::uint8_t ab[] = {1, 2}, abc[] = {1, 2, 3};
    // Numbers of different kinds compare by value, as 2 with 10.5, but "10" against 9 compares '1'
    // with '9' and sorts first. A null sorts before binary data on either side. The largest
    // unsigned value would be -1 if read as signed, and would then wrongly sort before 1.
    struct Case {
        Variant key, field;
        int expected;
    } cases[] = {
        {Variant(2), Variant(10.5), -1},
        {Variant("abc"), Variant("ABD"), -1},
        {Variant("10"), Variant(9), -1}, // text against a number compares as text
        {Variant::FromBytes(ab), Variant::FromBytes(abc), -1},
        {Variant::FromBytes(abc), Null(), 1},
        {Null(), Variant::FromBytes(ab), -1},
        {Variant::FromBytes(ab), Variant::FromBytes(ab), 0},
        // Unsigned 64-bit and packed decimals compare by value with the
        // other numbers, not by their kind.
        {Variant(5ULL), Variant(7LL), -1},
        {Variant(18446744073709551615ULL), Variant(1), 1},
        {Variant(StrToBcd("2.5")), Variant(10ULL), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.data.CompareVariantFieldValues(c.key, c.field, {}), c.expected);
    // Through the record: the key's variant object against the field's.
    t.data.PutFieldAsVariant(t.F("V"), t.buf, Variant(5));
    void* other = t.data.AllocRecBuf();
    t.data.InitRecord(other);
    // A variant field keeps its value in an object of its own, so the second record needs these
    // objects after InitRecord and before the field is written.
    t.data.CreateComplexFields(other, true);
    t.data.PutFieldAsVariant(t.F("V"), other, Variant(7));
    EXPECT_EQ(t.data.CompareFields(t.buf, other, t.F("V"), {}), -1);
    // The objects are released while the buffer that refers to them still exists; freeing the
    // buffer first would leave no way to reach them.
    t.data.FreeComplexFields(other, true);
    TData::FreeRecBuf(other);
}
