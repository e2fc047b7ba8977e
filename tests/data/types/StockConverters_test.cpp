// The stock on-demand table: exactly the pairs a mapping rule may ask for,
// each with the converters named after its types and its size calculators.
#include "data/types/CRConverterManager.h"
#include "data/types/DataConverters.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

using Pair = std::pair<TDataType, TDataType>;

// Collects the pairs the table holds, skipping empty slots. Being a set, it would merge two
// entries for one pair, and the total checked below would then fall short.
std::set<Pair> Registered(const TConverterManager& m) {
    std::set<Pair> pairs;
    for (const auto& item : m.OnDemandConverters().Items())
        if (item.Value) pairs.insert({item.Value->SourceDataType(), item.Value->DestDataType()});
    return pairs;
}

// Unwraps the plain function pointer so two converters can be compared by address. target() gives
// null unless the stored callable is exactly a TConvertFunc, so an empty wrapper or a lambda
// yields nullptr.
TConvertFunc Target(const TConvertProcedure& p) {
    const auto* f = p.target<TConvertFunc>();
    return f ? *f : nullptr;
}

// Gives the name a pair's converter should have, such as "Int8ToBool" for dtInt8 and dtBoolean.
// Swapping the arguments gives the name for the way back.
std::string Name(TDataType s, TDataType d) {
    return std::string(TDataConverters::Word(s)) + "To" + std::string(TDataConverters::Word(d));
}

std::string PairText(Pair p) {
    return std::to_string(p.first) + "->" + std::to_string(p.second);
}

} // namespace

TEST(StockTable, HoldsTheEntriesOfEachSourceAndTheirReverses) {
    TConverterManager m;
    const std::set<Pair> pairs = Registered(m);
    // This equals the sum of the per-source counts below, so adding or removing a pair means
    // changing both.
    EXPECT_EQ(pairs.size(), 752u);
    // The slot count is fixed here as well because a table that had to grow would show a different
    // number; 752 entries fill well under half of 2048.
    EXPECT_EQ(m.OnDemandConverters().SlotCount(), 2048) << "the table never grew";

    const std::map<TDataType, int> perSource = {
        {dtBoolean, 22},  {dtInt8, 22},       {dtUInt8, 22},        {dtInt16, 22},
        {dtUInt16, 22},   {dtInt32, 22},      {dtUInt32, 22},       {dtInt64, 22},
        {dtUInt64, 22},   {dtSingle, 22},     {dtFloat, 22},        {dtCurrency, 22},
        {dtExtended, 22}, {dtBCD, 23},        {dtFMTBCD, 23},       {dtDate, 11},
        {dtTime, 11},     {dtDateTime, 12},   {dtSQLTimeStamp, 12}, {dtSQLTimeStampOffset, 12},
        {dtString, 29},   {dtWideString, 29}, {dtExtString, 29},    {dtExtWideString, 29},
        {dtMemo, 29},     {dtWideMemo, 29},   {dtBlob, 30},         {dtBytes, 31},
        {dtVarBytes, 31}, {dtExtBytes, 31},   {dtExtVarBytes, 31},  {dtVariant, 27},
        {dtGuid, 7}};
    std::map<TDataType, int> counted;
    for (const Pair& p : pairs)
        ++counted[p.first];
    // Reading counted[source] inserts a zero for a source the table lacks, so a missing one fails
    // here by its count.
    for (const auto& [source, n] : perSource)
        EXPECT_EQ(counted[source], n) << "source " << source;
    // After the loop counted contains each expected source, so a difference in size now means the
    // table has a source not listed above.
    EXPECT_EQ(counted.size(), perSource.size());

    // Every pair has its reverse, except where the presented type is one a
    // field is only shown as from a few stored types.
    auto isBytes = [](TDataType t) { return t >= dtBytes && t <= dtExtVarBytes; };
    auto isLarge = [](TDataType t) { return t == dtBlob || t == dtMemo || t == dtWideMemo; };
    // Looks for pairs without a way back and accepts them only when they match one of three forms.
    // The check runs one way: it does not require such pairs to lack a reverse.
    for (const Pair& p : pairs) {
        const auto [s, d] = p;
        if (pairs.count({d, s})) continue;
        // The forms are dtExtBytes to anything but bytes and memos, dtBlob to anything but bytes,
        // and a memo to anything that is not a blob or memo. Blob to string, for instance, falls
        // under the second, as the table has no string to blob entry. The byte test is a range
        // comparison, so it depends on the byte types being consecutive in the enum.
        const bool oneWay = (s == dtExtBytes && !isBytes(d) && d != dtMemo && d != dtWideMemo) ||
                            (s == dtBlob && !isBytes(d)) || ((s == dtMemo || s == dtWideMemo) && !isLarge(d));
        EXPECT_TRUE(oneWay) << "no reverse for " << PairText(p);
    }
}

TEST(StockTable, EachEntryHasTheConvertersNamedAfterItsTypes) {
    TConverterManager m;
    // The entries that do not follow the naming scheme.
    const std::map<Pair, std::pair<std::string, std::string>> special = {
        {{dtFloat, dtCurrency}, {"CopyInt64", "CopyInt64"}},
        {{dtCurrency, dtFloat}, {"CopyInt64", "CopyInt64"}},
        {{dtCurrency, dtBCD}, {"CurrencyToBCD", "BCDToFloat"}},
        {{dtMemo, dtWideMemo}, {"CopyPtr", "CopyPtr"}},
        {{dtWideMemo, dtMemo}, {"CopyPtr", "CopyPtr"}},
        {{dtBlob, dtMemo}, {"CopyPtr", "CopyPtr"}},
        {{dtBlob, dtWideMemo}, {"CopyPtr", "CopyPtr"}},
        {{dtMemo, dtBytes}, {"BlobToBytes", "BytesToBlob"}},
        {{dtWideMemo, dtBytes}, {"BlobToBytes", "BytesToBlob"}},
        {{dtMemo, dtVarBytes}, {"BlobToVarBytes", "VarBytesToBlob"}},
        {{dtWideMemo, dtVarBytes}, {"BlobToVarBytes", "VarBytesToBlob"}},
        {{dtMemo, dtExtBytes}, {"BlobToExtBytes", "ExtBytesToBlob"}},
        {{dtWideMemo, dtExtBytes}, {"BlobToExtBytes", "ExtBytesToBlob"}},
        {{dtMemo, dtExtVarBytes}, {"BlobToExtVarBytes", "ExtVarBytesToBlob"}},
        {{dtWideMemo, dtExtVarBytes}, {"BlobToExtVarBytes", "ExtVarBytesToBlob"}},
        {{dtBlob, dtString}, {"MemoToAStr", "AStrToMemo"}},
        {{dtBlob, dtExtString}, {"MemoToExtAStr", "ExtAStrToMemo"}},
    };
    // Walks the pairs found in the table, so an entry in the special list that is not registered
    // is not noticed here.
    for (const Pair& p : Registered(m)) {
        const TOnDemandConverter* e = m.DetectOnDemandConverter(p.first, p.second);
        // Stops the test at once, because the entry is dereferenced below.
        ASSERT_NE(e, nullptr);
        // Get converts from the first type to the second and put goes back, so for dtInt8 and
        // dtBoolean they are "Int8ToBool" and "BoolToInt8". A special entry replaces both names
        // together.
        std::string get = Name(p.first, p.second), put = Name(p.second, p.first);
        if (auto it = special.find(p); it != special.end()) get = it->second.first, put = it->second.second;
        const TConvertFunc expectedGet = TDataConverters::Find(get), expectedPut = TDataConverters::Find(put);
        // Both lookups must be proved non-null first. Target also returns nullptr for a callable
        // it cannot unwrap, so an unknown name and such a callable would otherwise compare equal
        // and pass.
        ASSERT_NE(expectedGet, nullptr) << get;
        ASSERT_NE(expectedPut, nullptr) << put;
        EXPECT_EQ(Target(e->GetDataConverter()), expectedGet) << PairText(p) << " get " << get;
        EXPECT_EQ(Target(e->PutDataConverter()), expectedPut) << PairText(p) << " put " << put;
    }
    // Converters of different pairs are different routines.
    EXPECT_NE(TDataConverters::Find("Int8ToBool"), TDataConverters::Find("BoolToInt8"));
    // An unknown name gives nullptr instead of raising, which the assertions in the loop above
    // depend on.
    EXPECT_EQ(TDataConverters::Find("Int8ToNothing"), nullptr);
    EXPECT_EQ(TDataConverters::Find("CurrencyToInt8"), nullptr) << "currency travels as Float";
}

TEST(StockTable, SizeCalculatorsFollowTheTypeGroups) {
    TConverterManager m;
    // Each row maps a field of length 11 and scale 3. Non-decimal sources give 0, 0 for decimals,
    // while decimal to decimal keeps 11 and 3. Wide text to bytes doubles the length to 22, and
    // bytes to wide text halves it, rounding 5.5 down to 5. Pairs with dtGuid give 38 whatever the
    // input, the length of a GUID written with hyphens and braces.
    struct Case {
        TDataType s, d;
        int length; // the mapped length of a field of length 11; -1: no calculator
        int scale;  // the mapped scale of a field of scale 3; -1: no calculator
    } cases[] = {
        {dtInt32, dtBCD, 0, 0},           {dtBoolean, dtFMTBCD, 0, 0},
        {dtString, dtFMTBCD, 0, 0},       {dtBytes, dtBCD, 0, 0},
        {dtBCD, dtFMTBCD, 11, 3},         {dtFMTBCD, dtFMTBCD, 11, 3},
        {dtString, dtWideString, 11, -1}, {dtExtString, dtBytes, 11, -1},
        {dtVarBytes, dtExtBytes, 11, -1}, {dtBytes, dtExtString, 11, -1},
        {dtWideString, dtBytes, 22, -1},  {dtExtWideString, dtVarBytes, 22, -1},
        {dtBytes, dtWideString, 5, -1},   {dtString, dtGuid, 38, -1},
        {dtBytes, dtGuid, 38, -1},        {dtGuid, dtWideString, 38, -1},
        {dtGuid, dtExtVarBytes, 38, -1},  {dtInt32, dtString, -1, -1},
        {dtDate, dtString, -1, -1},       {dtMemo, dtBytes, -1, -1},
        {dtBCD, dtInt32, -1, -1},
    };
    for (const auto& c : cases) {
        const TOnDemandConverter* e = m.DetectOnDemandConverter(c.s, c.d);
        ASSERT_NE(e, nullptr) << PairText({c.s, c.d});
        // A calculator may be missing, so it is tested before the call. Using -1 for that case
        // keeps it apart from a calculator that returns 0.
        EXPECT_EQ(e->CalcLength() ? e->CalcLength()(11) : -1, c.length) << PairText({c.s, c.d});
        EXPECT_EQ(e->CalcScale() ? e->CalcScale()(3) : -1, c.scale) << PairText({c.s, c.d});
    }
}

TEST(StockTable, PairsOutsideTheTableAreAbsent) {
    TConverterManager m;
    // Includes a type paired with itself, and reverses such as string to blob, whose opposite
    // direction may be registered; a lookup must not answer with the entry for the other
    // direction.
    const Pair absent[] = {{dtDate, dtTime},        {dtString, dtMemo}, {dtVariant, dtGuid},
                           {dtFixedChar, dtString}, {dtInt8, dtInt8},   {dtMemo, dtVariant},
                           {dtInt32, dtDate},       {dtGuid, dtInt32},  {dtString, dtBlob},
                           {dtInt32, dtExtBytes}};
    for (const Pair& p : absent)
        EXPECT_EQ(m.DetectOnDemandConverter(p.first, p.second), nullptr) << PairText(p);
    // A counterpart that must be found, so the nulls above cannot come from a lookup that fails
    // for everything. It also shows that a time can be taken from dtDateTime though not from
    // dtDate.
    EXPECT_NE(m.DetectOnDemandConverter(dtDateTime, dtTime), nullptr);
}
