// The converter registry: hashing, table growth, duplicate keys, lookups
// with bounds, cloning, and converters of different contexts side by side.
#include "data/types/CRConverterManager.h"

#include <gtest/gtest.h>

namespace {

using Dict = TOnDemandConverterDictionary;

// Ignores its argument, so entries built from it can be registered and called without a filled
// TConvertInfo.
TConvertStatus Succeed(TConvertInfo&) {
    return csSuccess;
}

// Uses the same routine for both converter slots, as the table tests care about keys and not about
// what a conversion does.
std::unique_ptr<TOnDemandConverter> Entry(TDataType s, TDataType d) {
    return std::make_unique<TOnDemandConverter>(s, d, Succeed, Succeed);
}

// A provider's converters: methods of an object that keeps state, registered
// beside plain routines.
struct ProviderConverters {
    // Proves that the registered closure reaches this very object and not a copy of it.
    int calls = 0;
    TConvertStatus Int32ToInt64(TConvertInfo& info) {
        ++calls;
        *static_cast<std::int64_t*>(info.Dest) = *static_cast<const std::int32_t*>(info.Source);
        return csSuccess;
    }
};

} // namespace

// Pins the hash to exact numbers, so a change to the mixing steps shows up here even if lookups
// still work.
TEST(ConverterRegistry, HashOfKeyPairs) {
    EXPECT_EQ(Dict::Hash(0, 0), 43);
    // The constants fold to 0x1A8A5, or 108709, so the pair below hashes to 108710.
    const std::int32_t c = 29 ^ 56 ^ 1664 ^ 3584 ^ 106496;
    EXPECT_EQ(Dict::Hash(dtBoolean, dtInt8), c + 1);
    // A table of 2048 slots keeps the low 11 bits: 108710 is 0x1A8A6, and masking with 2047 leaves
    // 0xA6, which is 166.
    EXPECT_EQ((c + 1) & 2047, 166);
    for (int s = 0; s < 42; ++s)
        for (int d = 0; d < 42; ++d)
            EXPECT_GT(Dict::Hash(static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(d)), 0);
    // The largest key pair must stay positive too; a sign bit left in the result would make it
    // negative.
    EXPECT_GT(Dict::Hash(0xFFFF, 0xFFFF), 0);
}

TEST(ConverterRegistry, TableGrowsAtHalfAndCapacityRoundsUp) {
    Dict d;
    EXPECT_EQ(d.SlotCount(), 0);
    d.Add(Entry(1, 2));
    EXPECT_EQ(d.SlotCount(), 4);
    // Four slots take two entries. The third one below pushes the count past this threshold, so
    // the table doubles to eight slots and its entries have to be placed anew.
    EXPECT_EQ(d.GrowThreshold(), 2);
    d.Add(Entry(1, 3));
    EXPECT_EQ(d.SlotCount(), 4);
    d.Add(Entry(1, 4));
    EXPECT_EQ(d.SlotCount(), 8);
    EXPECT_EQ(d.Count(), 3);
    for (TDataType t : {2, 3, 4})
        EXPECT_NE(d.Find(1, t), nullptr) << "entries survive a rehash";

    struct Case {
        int capacity, slots;
    } cases[] = {{1, 4}, {3, 4}, {4, 8}, {6, 8}, {7, 16}, {256, 512}, {1024, 2048}};
    // Slot counts are powers of two with a minimum of 4, and they leave spare room: capacity 6
    // gets 8 slots, but 7 already gets 16.
    for (const auto& c : cases)
        EXPECT_EQ(Dict(c.capacity).SlotCount(), c.slots) << c.capacity;

    EXPECT_THROW(Dict(-1), EDataTypeMappingError);
    try {
        // The dictionary holds three entries, so a capacity of 2 would have to drop one and is
        // refused.
        d.SetCapacity(2);
        FAIL();
    } catch (const EDataTypeMappingError& e) {
        EXPECT_STREQ(e.what(), "List capacity out of bounds");
    }
    Dict empty(16);
    // With no entries, zero is a valid capacity and releases the slots that the constructor
    // reserved.
    empty.SetCapacity(0);
    EXPECT_EQ(empty.SlotCount(), 0);
}

TEST(ConverterRegistry, DuplicatePairIsRefusedAndFirstStays) {
    TConverterManager m;
    m.ClearOnDemandConverters(); // these cases build their own table
    int firstCalls = 0, secondCalls = 0;
    // Each registration counts its own calls, so the test can tell which of the two closures the
    // table kept after the refusal.
    m.AddOnDemandConverter(
        dtBoolean, dtInt8,
        [&](TConvertInfo&) {
            ++firstCalls;
            return csSuccess;
        },
        Succeed);
    try {
        m.AddOnDemandConverter(
            dtBoolean, dtInt8,
            [&](TConvertInfo&) {
                ++secondCalls;
                return csSuccess;
            },
            Succeed);
        FAIL();
    } catch (const EDataTypeMappingError& e) {
        EXPECT_STREQ(e.what(), "List does not allow duplicates");
    }
    TConvertInfo info;
    // Running the stored converter is the real check: the exception alone wouldn't show whether
    // the first entry had been overwritten before it was thrown.
    m.DetectOnDemandConverter(dtBoolean, dtInt8)->GetDataConverter()(info);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(m.DetectOnDemandConverter(dtInt8, dtBoolean), nullptr) << "pairs are ordered";
}

TEST(ConverterRegistry, FetchLookupHonoursBoundsInOrderOfAdding) {
    TConverterManager m;
    // After the type code come minimum and maximum length, then minimum and maximum scale, where
    // -1 means no bound. This entry covers just length 0 and the next one any length, so their
    // order matters: with the two swapped, the general entry would hide this one.
    m.AddFetchConverter(501, 0, 0, -1, -1, dtString, dtMemo, nullptr, nullptr);
    m.AddFetchConverter(501, -1, -1, -1, -1, dtString, dtExtString, TSizeConverters::SizeX2, nullptr);
    m.AddFetchConverter(512, -1, 9, 0, 4, dtBCD);
    // The short form sets no bounds and uses one type both as the rule's type and as the fetched
    // type. The form with two types, as for 508, separates them.
    m.AddFetchConverter(507, dtInt64);
    m.AddFetchConverter(508, dtFloat, dtCurrency);

    struct Case {
        std::uint16_t type;
        int length, scale;
        TDataType rule;
        TDataType fetched; // dtUnknown: no entry
    } cases[] = {
        {501, 0, -1, dtString, dtMemo},         {501, 40, -1, dtString, dtExtString},
        {501, -1, -1, dtString, dtMemo}, // an unknown length is covered by the first
        {501, 40, -1, dtWideString, dtUnknown}, {512, 9, 4, dtBCD, dtBCD},
        {512, 10, 4, dtBCD, dtUnknown},         {512, 5, 5, dtBCD, dtUnknown},
        {507, 123, 7, dtInt64, dtInt64},        {508, -1, -1, dtFloat, dtCurrency},
        {509, -1, -1, dtFloat, dtUnknown},
    };
    for (const auto& c : cases) {
        // Length 40 misses the 0 to 0 bounds of the first entry and falls through to the second,
        // which gives dtExtString. For 512 the limits are inclusive: length 9 with scale 4
        // matches, while length 10 or scale 5 doesn't.
        const TFetchConverter* f = m.DetectFetchConverter(c.type, c.length, c.scale, c.rule);
        if (c.fetched == dtUnknown)
            EXPECT_EQ(f, nullptr) << c.type << "/" << c.length;
        else {
            ASSERT_NE(f, nullptr) << c.type << "/" << c.length;
            EXPECT_EQ(f->InternalDataType(), c.fetched) << c.type << "/" << c.length;
        }
    }
    EXPECT_EQ(m.DetectFetchConverter(501, 40, -1, dtString)->CalcLength()(25), 50);
    // Same key and bounds again: refused.
    EXPECT_THROW(m.AddFetchConverter(501, 0, 0, -1, -1, dtString, dtWideMemo, nullptr, nullptr),
                 EDataTypeMappingError);
}

TEST(ConverterRegistry, ClearingEmptiesAndAddingWorksAgain) {
    TConverterManager m;
    m.ClearOnDemandConverters(); // these cases build their own table
    for (TDataType d = 1; d < 30; ++d)
        m.AddOnDemandConverter(Entry(dtString, d));
    m.ClearOnDemandConverters();
    for (TDataType d = 1; d < 30; ++d)
        EXPECT_EQ(m.DetectOnDemandConverter(dtString, d), nullptr);
    // Clearing gives up the slots as well as the entries, so the next Add has to build a table
    // from nothing.
    EXPECT_EQ(m.OnDemandConverters().SlotCount(), 0);
    m.AddOnDemandConverter(Entry(dtString, dtInt32));
    EXPECT_NE(m.DetectOnDemandConverter(dtString, dtInt32), nullptr);
    m.AddFetchConverter(507, dtInt64);
    m.ClearFetchMappers();
    EXPECT_EQ(m.DetectFetchConverter(507, -1, -1, dtInt64), nullptr);
}

TEST(ConverterRegistry, CloningCopiesEntriesUnderNewKeys) {
    TConverterManager m;
    m.ClearOnDemandConverters(); // these cases build their own table
    // This entry carries a length calculator, so the clone made below can show that calculators
    // are copied along with the converters.
    m.AddOnDemandConverter(dtString, dtInt32, Succeed, Succeed, TSizeConverters::Size20);
    m.AddOnDemandConverter(dtInt32, dtString, Succeed, Succeed);
    m.AddOnDemandConverter(dtString, dtString, Succeed, Succeed);
    m.AddOnDemandConverter(dtInt8, dtInt16, Succeed, Succeed);

    m.CloneOnDemandSourceConverter(dtString, dtInt32, dtExtString);
    ASSERT_NE(m.DetectOnDemandConverter(dtExtString, dtInt32), nullptr);
    EXPECT_EQ(m.DetectOnDemandConverter(dtExtString, dtInt32)->CalcLength()(0), 20);
    m.CloneOnDemandDestConverter(dtInt32, dtString, dtFixedChar);
    EXPECT_NE(m.DetectOnDemandConverter(dtInt32, dtFixedChar), nullptr);
    // A missing original isn't an error: no dtBlob entry exists in this table, so the call adds
    // nothing and doesn't throw.
    m.CloneOnDemandSourceConverter(dtBlob, dtInt32, dtMemo); // nothing to copy
    EXPECT_EQ(m.DetectOnDemandConverter(dtMemo, dtInt32), nullptr);

    // Copies entries that have dtString on either side. The pair string to string matches on both
    // sides and yields one copy, wide string to string; string to wide string isn't made.
    m.CloneOnDemandConverters(dtString, dtWideString);
    EXPECT_NE(m.DetectOnDemandConverter(dtWideString, dtInt32), nullptr);
    EXPECT_NE(m.DetectOnDemandConverter(dtInt32, dtWideString), nullptr);
    EXPECT_NE(m.DetectOnDemandConverter(dtWideString, dtString), nullptr)
        << "both sides: only the source changes";
    EXPECT_EQ(m.DetectOnDemandConverter(dtString, dtWideString), nullptr);
    EXPECT_EQ(m.DetectOnDemandConverter(dtWideString, dtInt16), nullptr);
    // Doing it again meets the copies already there.
    EXPECT_THROW(m.CloneOnDemandConverters(dtString, dtWideString), EDataTypeMappingError);
}

TEST(ConverterRegistry, ConvertersOfDifferentContextsSideBySide) {
    TConverterManager m;
    m.ClearOnDemandConverters(); // these cases build their own table
    ProviderConverters provider;
    m.AddOnDemandConverter(
        dtInt32, dtInt64, [&provider](TConvertInfo& i) { return provider.Int32ToInt64(i); }, Succeed,
        TSizeConverters::CopySize, nullptr);
    m.AddOnDemandConverter(dtInt8, dtInt16, Succeed, Succeed);
    const TOnDemandConverter* e = m.DetectOnDemandConverter(dtInt32, dtInt64);
    ASSERT_NE(e, nullptr);
    std::int32_t in = -7;
    std::int64_t out = 0;
    TConvertInfo info;
    info.Source = &in;
    info.Dest = &out;
    EXPECT_EQ(e->GetDataConverter()(info), csSuccess);
    EXPECT_EQ(out, -7);
    EXPECT_EQ(provider.calls, 1);
    // A null calculator is stored as an empty function. Callers must test it before calling, since
    // calling an empty std::function throws.
    EXPECT_FALSE(static_cast<bool>(e->CalcScale())) << "a calculator may be absent";
    // A plain manager belongs to no provider and has no default format; derived managers override
    // these.
    EXPECT_EQ(m.GetDBProvider(), 0);
    EXPECT_EQ(m.GetDateFormat(), "");
}

TEST(ConverterRegistry, ManyEntriesStayFindable) {
    TConverterManager m;
    m.ClearOnDemandConverters(); // these cases build their own table
    int added = 0;
    for (TDataType s = 0; s <= dtXML; ++s)
        for (TDataType d = 0; d <= dtXML; ++d) {
            m.AddOnDemandConverter(Entry(s, d));
            ++added;
        }
    EXPECT_EQ(m.OnDemandConverters().Count(), added);
    // The load stays at half or below however many times the table has grown, so a probe for a
    // missing key finds a free slot.
    EXPECT_LE(m.OnDemandConverters().Count() * 2, m.OnDemandConverters().SlotCount());
    // Looks the pairs up in a second pass, after the last rehash, and compares the keys of each
    // hit, since a collision could return a neighbour's entry.
    for (TDataType s = 0; s <= dtXML; ++s)
        for (TDataType d = 0; d <= dtXML; ++d) {
            const TOnDemandConverter* e = m.DetectOnDemandConverter(s, d);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->SourceDataType(), s);
            EXPECT_EQ(e->DestDataType(), d);
        }
}
