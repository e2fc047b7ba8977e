// Every converter of the stock table fed the values its source type cannot
// hold or no calendar knows: each reports a status (or converts), in both
// error modes, and none raises anything but an assertion failure.
#include "ConverterCells.h"
#include "data/storage/MemData.h"
#include "data/types/CRConverterManager.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <vector>

namespace {

// Literal images (ConverterCells' notation) per source type.
const std::map<TDataType, std::vector<std::string>>& LiteralImages() {
    // Mixes dates that do not exist (29 February 2021, month 13, a negative year), a time past its
    // limits, zero dates with a time or a fraction, and the first and last days of the four-digit
    // calendar, which are valid but leave no room for shifting.
    static const std::vector<std::string> stamps = {
        "0000-00-00 12:30:00.000", "2021-03-04 05:06:07.1500", "2021-02-29 00:00:00.000",
        "2021-13-01 00:00:00.000", "2021-01-01 25:61:61.000",  "0000-00-00 00:00:00.500",
        "0001-01-01 00:00:00.000", "9999-12-31 23:59:59.999",  "-1-01-01 00:00:00.000"};
    // 3.5e38 is fine as a double but beyond a single, and 1e-300 is too small for one, so
    // narrowing is tested at both ends.
    static const std::vector<std::string> floats = {"nan",    "inf",    "-inf",  "1e300",
                                                    "-1e300", "1e-300", "3.5e38"};
    // Each text is close to some target's format without being a good value for all of them:
    // "24:00:00" is one second past the last time of a day, "1e999" overflows a double, and "{zz}"
    // has a GUID's braces without its digits.
    static const std::vector<std::string> texts = {
        "abc",
        "1e999",
        "",
        "9999-99-99",
        "0000-00-00 12:30",
        "{zz}",
        "24:00:00",
        "-0",
        "1e20",
        "-2.5e-7",
        "123456789012345678901234567890123456789012345678901234567890123456789"};
    // Runs of FF growing from nothing, so converters expecting a fixed size, such as a four-byte
    // integer, meet both too few and too many bytes.
    static const std::vector<std::string> bytes = {
        "",
        "FF",
        "FF FF FF",
        "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
        "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
        "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
        "FF"};
    // The lambda runs once, on the first call, and later calls share the finished map.
    static const std::map<TDataType, std::vector<std::string>> images = [] {
        std::map<TDataType, std::vector<std::string>> m;
        m[dtDate] = {"0", "-5", "2147483647", "3652060"};
        // 86400000 is the number of milliseconds in a day, one past the last valid time.
        m[dtTime] = {"-1", "86400000", "2147483647"};
        m[dtDateTime] = {"0",   "3600000", "-1",    "-86400001", "-3600000",
                         "nan", "inf",     "1e300", "-1e300",    "315537984000000000"};
        m[dtSQLTimeStamp] = stamps;
        // Nine stamps with two offsets each give eighteen images. Near the calendar's ends the
        // offset can push a valid stamp outside it.
        for (const std::string& s : stamps) {
            m[dtSQLTimeStampOffset].push_back(s + " +00:00");
            m[dtSQLTimeStampOffset].push_back(s + " -14:59");
        }
        // The last two have a valid date but an impossible offset: 75 minutes, then 300 hours.
        m[dtSQLTimeStampOffset].push_back("2021-01-01 00:00:00.000 +00:75");
        m[dtSQLTimeStampOffset].push_back("2021-01-01 00:00:00.000 +300:00");
        m[dtSingle] = m[dtFloat] = m[dtCurrency] = m[dtExtended] = floats;
        m[dtBCD] = {"9223372036854775807", "-9223372036854775807"};
        m[dtInt64] = {"9223372036854775807", "-9223372036854775807"};
        m[dtUInt64] = {"18446744073709551615"};
        // Both types get both numbers, so each receives one from the other's range: 4294967295
        // does not fit Int32 and -2147483648 does not fit UInt32.
        m[dtInt32] = m[dtUInt32] = {"4294967295", "-2147483648"};
        m[dtBoolean] = {"5", "-1"};
        m[dtFMTBCD] = {"99999999999999999999999999999999.99999999999999999999999999999999", "-0.0000001"};
        for (TDataType t : {dtString, dtWideString, dtExtString, dtExtWideString, dtMemo, dtWideMemo, dtGuid})
            m[t] = texts;
        for (TDataType t : {dtBytes, dtVarBytes, dtExtBytes, dtExtVarBytes, dtBlob})
            m[t] = bytes;
        return m;
    }();
    // The caller compares find() from one call with end() from another, which is valid only
    // because both refer to this one map.
    return images;
}

// With the scale of 2 that callers pass, decimals get ten digits, eight of them before the point.
// Other types get a length of 20, short enough to cut the longer images.
int DestLenFor(TDataType d) {
    return d == dtBCD || d == dtFMTBCD ? 10 : 20;
}

// Builds the label for a failure message, for example "BoolToInt8(5, ignoring)".
std::string Name(TDataType s, TDataType d, const std::string& image, bool ignore) {
    return std::string(TDataConverters::Word(s)) + "To" + std::string(TDataConverters::Word(d)) + "(" +
           image + (ignore ? ", ignoring)" : ")");
}

// Runs one converter; anything but a status or an assertion failure fails
// the test.
void Expect(const TConvertProcedure& convert, TConvertInfo& ci, const std::string& what) {
    try {
        // The returned status is dropped on purpose: any status passes, since the test is about
        // not raising. Handlers are tried in order, so the assertion clause must stay ahead of the
        // std::exception one.
        convert(ci);
    } catch (const EAssertionFailed&) {
        // An assertion failure is one of the expected outcomes.
    } catch (const std::exception& e) {
        // This failure is not fatal, so the sweep goes on and one run can list several converters.
        ADD_FAILURE() << what << " raised " << e.what();
    }
}

} // namespace

TEST(InvalidImages, EveryStockConverterReportsInsteadOfRaising) {
    TConverterManager m;
    int runs = 0;
    for (const auto& item : m.OnDemandConverters().Items()) {
        // Items() also yields empty slots of the table.
        if (!item.Value) continue;
        const TDataType s = item.Value->SourceDataType(), d = item.Value->DestDataType();
        // Just the get converter of an entry is run; the opposite direction is reached through the
        // reversed pair's own entry, where the table has one.
        const TConvertProcedure convert = item.Value->GetDataConverter();
        if (!convert) continue;
        for (bool ignore : {false, true}) {
            // Variants have no literal notation in the map, so they are built here, and the
            // continue below skips the literal images.
            if (s == dtVariant) {
                const Variant variants[] = {Variant::FromDate(-700000),
                                            Variant::FromDate(1e10),
                                            Variant::FromDate(-693594.5),
                                            Variant(std::numeric_limits<double>::quiet_NaN()),
                                            Variant(std::numeric_limits<double>::infinity()),
                                            Variant(1e300),
                                            Variant(std::string("abc")),
                                            Null()};
                for (const Variant& v : variants) {
                    cells::Run run;
                    TVariantObject* source = new TVariantObject;
                    source->Value = v;
                    run.ci.StringHeap = &run.Heap;
                    // The source is the address of the object pointer, not the object, so the
                    // pointer variable has to stay alive until the converter returns.
                    run.ci.Source = &source;
                    run.ci.SourceLen = 0;
                    run.Dest(d, DestLenFor(d), 2);
                    run.ci.IgnoreConvertErrors = ignore;
                    Expect(convert, run.ci, Name(s, d, "variant", ignore));
                    // Freed after the call that reads it. Expect catches standard exceptions, so
                    // this line is still reached when a converter raises one.
                    source->Free();
                    ++runs;
                }
                continue;
            }
            if (s == dtFMTBCD) {
                // Packed decimals that break their own rules.
                TBcd bad[3];
                std::memset(static_cast<void*>(&bad[0]), 0xFF, sizeof bad[0]);
                bad[1].Precision = 70;
                bad[2].Precision = 4;
                bad[2].SignSpecialPlaces = 9;
                for (TBcd& b : bad) {
                    cells::Run run;
                    run.ci.StringHeap = &run.Heap;
                    run.ci.Source = &b;
                    // Taken from the broken Precision, so the length handed over is as wrong as
                    // the value itself.
                    run.ci.SourceLen = b.Precision;
                    run.Dest(d, DestLenFor(d), 2);
                    run.ci.IgnoreConvertErrors = ignore;
                    Expect(convert, run.ci, Name(s, d, "malformed packed decimal", ignore));
                    ++runs;
                }
            }
            const auto images = LiteralImages().find(s);
            // Source types without an entry, such as dtInt8, are passed over.
            if (images == LiteralImages().end()) continue;
            for (const std::string& image : images->second) {
                cells::Run run;
                run.Source(s, image);
                run.Dest(d, DestLenFor(d), 2);
                run.ci.IgnoreConvertErrors = ignore;
                Expect(convert, run.ci, Name(s, d, image, ignore));
                ++runs;
            }
        }
    }
    // Guards against an empty sweep: if the table or the images came back empty, no converter
    // would run and the test would otherwise pass.
    EXPECT_GT(runs, 5000);
}
