// The stock on-demand table every converter manager starts with (752 pairs
// of internal types, each with its get and put converters and size
// calculators), and the lookup of converters by pair and by name.
#include "data/types/CRConverterManager.h"
#include "data/types/detail/ConvertCore.h"

#include <algorithm>
#include <vector>

using namespace types_detail;
using namespace storage_detail;

namespace {

// Keeps one constant table of converter functions, built on first use from the Register functions
// of the type families, and answers lookups from it. RegisterStockOnDemandConverters walks the
// source types, takes the destinations of each from Destinations, and gives the manager a get
// converter, a put converter and size calculators for every pair. GetConverter and PutConverter
// settle the pairs with special routes before they turn to the table. Converter looks up by type
// pair, and Find takes a name apart into the same two types.
const ConverterTable& Table() {
    static const ConverterTable table = [] {
        ConverterTable t;
        RegisterIntegerConverters(t);
        RegisterFloatConverters(t);
        RegisterBCDConverters(t);
        RegisterBoolConverters(t);
        RegisterDateTimeConverters(t);
        RegisterSQLTimeStampConverters(t);
        RegisterTextConverters(t);
        RegisterBlobConverters(t);
        RegisterBinaryConverters(t);
        RegisterVariantConverters(t);
        return t;
    }();
    return table;
}

// Currency has no converters of its own: it travels as a double.
TDataType WordType(TDataType t) {
    return t == dtCurrency ? dtFloat : t;
}

// A converter found by its full name, outside the "source To destination" scheme that Find takes
// apart.
struct Special {
    const char* Name;
    TConvertFunc Func;
};
// CurrencyToBCD must be listed because Word calls currency "Float" and Find passes over
// dtCurrency, so its name could not be resolved from the types.
const Special kSpecials[] = {
    {"CopyByte", &TDataConverters::CopyByte},   {"CopyInt16", &TDataConverters::CopyInt16},
    {"CopyInt32", &TDataConverters::CopyInt32}, {"CopyInt64", &TDataConverters::CopyInt64},
    {"CopyPtr", &TDataConverters::CopyPtr},     {"CurrencyToBCD", &TDataConverters::CurrencyToBCD},
};

// --- the type groups of the table
const std::vector<TDataType> kNumbers = {dtInt8,     dtUInt8,    dtInt16,  dtUInt16, dtInt32,
                                         dtUInt32,   dtInt64,    dtUInt64, dtSingle, dtFloat,
                                         dtCurrency, dtExtended, dtBCD,    dtFMTBCD};
const std::vector<TDataType> kTexts = {dtString, dtExtString, dtWideString, dtExtWideString};
// Leaves out dtExtBytes. Only the memo and byte sources use the full kBytes list, so for other
// sources the table may hold a dtExtBytes converter that is not registered with the manager.
const std::vector<TDataType> kShortBytes = {dtBytes, dtVarBytes, dtExtVarBytes};
const std::vector<TDataType> kBytes = {dtBytes, dtVarBytes, dtExtBytes, dtExtVarBytes};
const std::vector<TDataType> kCalendar = {dtDate, dtTime, dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset};

// The default exception is in none of the groups, so without a third argument the whole group is
// added.
void Append(std::vector<TDataType>& to, const std::vector<TDataType>& group, TDataType except = dtUnknown) {
    for (TDataType t : group)
        if (t != except) to.push_back(t);
}

// The destinations a field stored as source may be presented as.
std::vector<TDataType> Destinations(TDataType s) {
    // The branches are tested in order and the first match wins. Their list lengths add up to the
    // 752 stock pairs: dtBoolean, for example, gives 14 numbers, 4 texts, 3 byte types and the
    // variant, 22 in all. Any change to a group or branch changes that total.
    std::vector<TDataType> d;
    auto isIn = [s](const std::vector<TDataType>& g) { return std::find(g.begin(), g.end(), s) != g.end(); };
    if (s == dtBoolean) {
        Append(d, kNumbers), Append(d, kTexts), Append(d, kShortBytes), d.push_back(dtVariant);
    } else if (s == dtBCD || s == dtFMTBCD) {
        // The decimals are also in kNumbers, so they must be caught before that test. Unlike the
        // other numbers they keep the pair with themselves, for which SizeCalculators copies
        // length and scale.
        d.push_back(dtBoolean), Append(d, kNumbers), Append(d, kTexts), Append(d, kShortBytes);
        d.push_back(dtVariant);
    } else if (isIn(kNumbers)) {
        d.push_back(dtBoolean), Append(d, kNumbers, s), Append(d, kTexts), Append(d, kShortBytes);
        d.push_back(dtVariant);
    } else if (s == dtDate || s == dtTime) {
        // Tested before kCalendar, which contains both types: a date is not offered as a time, nor
        // a time as a date.
        d = {dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset};
        Append(d, kTexts), Append(d, kShortBytes), d.push_back(dtVariant);
    } else if (isIn(kCalendar)) {
        Append(d, kCalendar, s), Append(d, kTexts), Append(d, kShortBytes), d.push_back(dtVariant);
    } else if (isIn(kTexts)) {
        // Nothing is excepted, so a text type is also paired with itself.
        d.push_back(dtBoolean), Append(d, kNumbers), Append(d, kCalendar), Append(d, kTexts);
        Append(d, kShortBytes), d.push_back(dtVariant), d.push_back(dtGuid);
    } else if (s == dtMemo || s == dtWideMemo) {
        d.push_back(dtBoolean), Append(d, kNumbers), Append(d, kCalendar), Append(d, kTexts);
        // A memo is paired with the other memo type but not with itself, and gets neither a
        // variant nor a blob destination.
        d.push_back(s == dtMemo ? dtWideMemo : dtMemo), Append(d, kBytes);
    } else if (s == dtBlob) {
        d.push_back(dtBoolean), Append(d, kNumbers), Append(d, kCalendar), Append(d, kTexts);
        d.push_back(dtMemo), d.push_back(dtWideMemo), Append(d, kShortBytes), d.push_back(dtVariant);
    } else if (isIn(kBytes)) {
        d.push_back(dtBoolean), Append(d, kNumbers), Append(d, kCalendar), Append(d, kTexts),
            Append(d, kBytes);
        d.push_back(dtVariant), d.push_back(dtBlob), d.push_back(dtGuid);
    } else if (s == dtVariant) {
        d.push_back(dtBoolean), Append(d, kNumbers), Append(d, kCalendar), Append(d, kTexts);
        Append(d, kShortBytes);
    } else if (s == dtGuid) {
        Append(d, kTexts), Append(d, kShortBytes);
    }
    // A type that matches no branch yields an empty list, so nothing is registered for it.
    return d;
}

bool InGroup(const std::vector<TDataType>& g, TDataType t) {
    return std::find(g.begin(), g.end(), t) != g.end();
}

// The size calculators of a pair.
void SizeCalculators(TDataType s, TDataType d, TCalcSizeFunc& length, TCalcSizeFunc& scale) {
    const bool sDecimal = s == dtBCD || s == dtFMTBCD, dDecimal = d == dtBCD || d == dtFMTBCD;
    const bool sText = InGroup(kTexts, s), dText = InGroup(kTexts, d);
    const bool sBytes = InGroup(kBytes, s), dBytes = InGroup(kBytes, d);
    const bool sAnsi = s == dtString || s == dtExtString, dAnsi = d == dtString || d == dtExtString;
    // Both decimals are in kNumbers too, so this test has to come before the next one, which would
    // give the pair Size0.
    if (dDecimal && sDecimal) {
        length = TSizeConverters::CopySize, scale = TSizeConverters::CopySize;
    } else if (dDecimal && (s == dtBoolean || InGroup(kNumbers, s) || sText || sBytes)) {
        length = TSizeConverters::Size0, scale = TSizeConverters::Size0;
    } else if ((sText && dText) || (sAnsi && dBytes) || (sBytes && dBytes) || (sBytes && dAnsi)) {
        // One-byte text and byte types carry their length over unchanged, as do two text types.
        // This must come before the next two tests, which are then left with wide text only.
        length = TSizeConverters::CopySize;
    } else if (sText && dBytes) {
        // With two bytes to a wide character, 10 characters take 20 bytes; the opposite direction
        // below halves the length.
        length = TSizeConverters::SizeX2;
    } else if (sBytes && dText) {
        length = TSizeConverters::SizeDiv2;
    } else if (((sText || sBytes) && d == dtGuid) || (s == dtGuid && (dText || dBytes))) {
        length = TSizeConverters::GuidSize;
    }
}

// Picks the function that takes a value of stored type s to type d. The special pairs come first
// because the lookup in the last line would also accept many of them and return another function.
// Float and currency are both doubles, so an 8-byte copy is enough.
TConvertFunc GetConverter(TDataType s, TDataType d) {
    // The entries that do not follow the naming scheme.
    if ((s == dtFloat && d == dtCurrency) || (s == dtCurrency && d == dtFloat))
        return &TDataConverters::CopyInt64;
    // WordType would turn this pair into dtFloat to dtBCD and miss the currency function.
    if (s == dtCurrency && d == dtBCD) return &TDataConverters::CurrencyToBCD;
    const bool sLarge = s == dtBlob || s == dtMemo || s == dtWideMemo;
    const bool dLarge = d == dtBlob || d == dtMemo || d == dtWideMemo;
    // Memos and blobs are joined by CopyPtr in both directions, whatever their character width.
    if (sLarge && dLarge) return &TDataConverters::CopyPtr;
    // Memos borrow the blob row for byte destinations, and in the next line a blob borrows the
    // memo row for one-byte text. A blob going to wide text uses its own row.
    if ((s == dtMemo || s == dtWideMemo) && InGroup(kBytes, d)) return Table().Get(dtBlob, d);
    if (s == dtBlob && (d == dtString || d == dtExtString)) return Table().Get(dtMemo, d);
    return Table().Get(WordType(s), WordType(d));
}

// Mirrors GetConverter for the way back, from d to s, so the table is asked with the types
// swapped. For s = dtInt32 and d = dtString the get entry is integer to text and this one text to
// integer. A special route changed in one function needs its counterpart here.
TConvertFunc PutConverter(TDataType s, TDataType d) {
    if ((s == dtFloat && d == dtCurrency) || (s == dtCurrency && d == dtFloat))
        return &TDataConverters::CopyInt64;
    // Only the get direction has a currency function; coming back, the value is stored as a float.
    if (s == dtCurrency && d == dtBCD) return Table().Get(dtBCD, dtFloat);
    const bool sLarge = s == dtBlob || s == dtMemo || s == dtWideMemo;
    const bool dLarge = d == dtBlob || d == dtMemo || d == dtWideMemo;
    if (sLarge && dLarge) return &TDataConverters::CopyPtr;
    if ((s == dtMemo || s == dtWideMemo) && InGroup(kBytes, d)) return Table().Get(d, dtBlob);
    if (s == dtBlob && (d == dtString || d == dtExtString)) return Table().Get(d, dtMemo);
    return Table().Get(WordType(d), WordType(s));
}

// The source types in the order in which their pairs reach the manager. A type missing here gets
// no pairs as a source, though it can still be a destination.
const TDataType kRegistrationOrder[] = {
    dtBoolean,     dtInt8,       dtUInt8,     dtInt16,         dtUInt16,
    dtInt32,       dtUInt32,     dtInt64,     dtUInt64,        dtSingle,
    dtFloat,       dtCurrency,   dtExtended,  dtBCD,           dtFMTBCD,
    dtDate,        dtTime,       dtDateTime,  dtSQLTimeStamp,  dtSQLTimeStampOffset,
    dtString,      dtWideString, dtExtString, dtExtWideString, dtMemo,
    dtWideMemo,    dtBlob,       dtBytes,     dtVarBytes,      dtExtBytes,
    dtExtVarBytes, dtVariant,    dtGuid};

} // namespace

// ---- lookup --------------------------------------------------------------------------------

TConvertFunc TDataConverters::Converter(TDataType Source, TDataType Dest) {
    // Asks the table directly, without the special routes of GetConverter: dtCurrency to dtBCD
    // gives the dtFloat entry here, not CurrencyToBCD.
    return Table().Get(WordType(Source), WordType(Dest));
}

// Gives the word a type has in converter names. Find depends on these spellings, so changing one
// changes the names it accepts. The views point to literals and stay valid.
std::string_view TDataConverters::Word(TDataType DataType) {
    switch (DataType) {
    case dtString:
        return "AStr";
    case dtExtString:
        return "ExtAStr";
    case dtWideString:
        return "WStr";
    case dtExtWideString:
        return "ExtWStr";
    case dtInt8:
        return "Int8";
    case dtInt16:
        return "Int16";
    case dtInt32:
        return "Int32";
    case dtInt64:
        return "Int64";
    case dtUInt8:
        return "UInt8";
    case dtUInt16:
        return "UInt16";
    case dtUInt32:
        return "UInt32";
    case dtUInt64:
        return "UInt64";
    case dtSingle:
        return "Single";
    case dtFloat:
    case dtCurrency:
        return "Float";
    case dtExtended:
        return "Extended";
    case dtBCD:
        return "BCD";
    case dtFMTBCD:
        return "FMTBCD";
    case dtDate:
        return "Date";
    case dtTime:
        return "Time";
    case dtDateTime:
        return "DateTime";
    case dtSQLTimeStamp:
        return "SQLTimeStamp";
    case dtSQLTimeStampOffset:
        return "SQLTimeStampOffset";
    case dtBoolean:
        return "Bool";
    case dtBytes:
        return "Bytes";
    case dtVarBytes:
        return "VarBytes";
    case dtExtBytes:
        return "ExtBytes";
    case dtExtVarBytes:
        return "ExtVarBytes";
    case dtBlob:
        return "Blob";
    case dtMemo:
        return "Memo";
    case dtWideMemo:
        return "WideMemo";
    case dtVariant:
        return "Variant";
    case dtGuid:
        return "Guid";
    default:
        return {};
    }
}

// Resolves names such as "Int16ToWStr": the source word must be a prefix, "To" must follow, and
// the rest must equal the destination word. It returns null if no pair fits or the table has no
// converter for it.
TConvertFunc TDataConverters::Find(std::string_view Name) {
    for (const Special& s : kSpecials)
        if (Name == s.Name) return s.Func;
    // Both loops rely on the type numbers running from 0 up to dtGuid; a type numbered above it
    // would not be found.
    for (int s = 0; s <= dtGuid; ++s) {
        const std::string_view from = Word(TDataType(s));
        if (from.empty() || s == dtCurrency || Name.substr(0, from.size()) != from) continue;
        const std::string_view rest = Name.substr(from.size());
        // Some words begin with another: "DateTimeToAStr" also starts with "Date", but "Time"
        // follows instead of "To", so the search goes on to dtDateTime.
        if (rest.substr(0, 2) != "To") continue;
        for (int d = 0; d <= dtGuid; ++d) {
            // Currency shares the word "Float", and skipping it makes that word mean dtFloat
            // alone.
            if (d == dtCurrency || Word(TDataType(d)) != rest.substr(2)) continue;
            if (TConvertFunc f = Table().Get(TDataType(s), TDataType(d))) return f;
        }
    }
    return nullptr;
}

// ---- the stock table -----------------------------------------------------------------------

namespace types_detail {
using namespace storage_detail;

// The get converter runs from s to d and the put converter from d back to s, while the size
// calculators are chosen for the direction s to d.
void RegisterStockOnDemandConverters(TConverterManager& Manager) {
    for (TDataType s : kRegistrationOrder)
        for (TDataType d : Destinations(s)) {
            TCalcSizeFunc length, scale;
            SizeCalculators(s, d, length, scale);
            Manager.AddOnDemandConverter(s, d, GetConverter(s, d), PutConverter(s, d), length, scale);
        }
}

} // namespace types_detail
