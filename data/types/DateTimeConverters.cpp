// Date and time source converters: the converter forms of dtDate (day
// number), dtTime (milliseconds of the day) and dtDateTime (millisecond
// count) into the other calendar types, text, bytes and variants.
#include "data/storage/MemData.h"
#include "data/storage/MemUtils.h"
#include "data/types/detail/ConvertCore.h"
#include "framework/DateTime.h"

#include <cmath>

using namespace types_detail;
using namespace storage_detail;

namespace {

// Converts dates, times of day and date-times by bringing the source into a TTimeStamp, a day
// number plus milliseconds, and writing the destination from that. RegisterDateTimeConverters
// fills the table with DateTimeConv instances, whose Run hands its two types to FromDateTime. Byte
// destinations branch off there before ReadStamp and take the source image as it stands. A bad
// source ends the conversion unless IgnoreConvertErrors is set; then a replacement value or empty
// text is written and the error status is still returned. Day 693594 is 30 December 1899, the date
// given to a source that has none.
constexpr std::int32_t kDay1899 = 693594;
// 31 December 9999, the last day a calendar value holds.
constexpr std::int32_t kLastDay = 3652059;

// The source as a time stamp, with the status of its check; invalid parts
// are already replaced.
TConvertStatus ReadStamp(TDataType S, const void* p, TTimeStamp& ts) {
    switch (S) {
    case dtDate:
        ts.Date = Load<std::int32_t>(p);
        ts.Time = 0;
        // Day numbers start at 1, so 0 is as invalid as a negative one; the replacement keeps a
        // caller that ignores errors inside the calendar.
        if (ts.Date <= 0 || ts.Date > kLastDay) {
            ts.Date = kDay1899;
            return csInvalidDateTimeValue;
        }
        return csSuccess;
    case dtTime:
        ts.Date = kDay1899;
        ts.Time = Load<std::int32_t>(p);
        if (ts.Time < 0) {
            ts.Time = 0;
            return csInvalidDateTimeValue;
        }
        return csSuccess;
    default:
        return TDataConverters::InternalReadTimeStamp(p, ts);
    }
}

} // namespace

// Shortens a format that is longer than the destination by dropping an AM/PM marker or trailing z
// digits, then trimming blanks. The result can still exceed destLen, as nothing else is cut.
std::string types_detail::FitDateTimeFormat(const std::string& format, std::int32_t destLen, bool memo) {
    std::string f = format;
    const auto n = std::int32_t(f.size());
    // A memo with no positive length has no limit to fit, so its format stays whole.
    if (destLen >= n || (memo && destLen <= 0)) return f;
    auto endsWith = [&](std::string_view s) {
        return f.size() > s.size() && f.compare(f.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith("AM/PM"))
        f.resize(f.size() - 5);
    else if (endsWith("AMPM"))
        f.resize(f.size() - 4);
    else if (endsWith("A/P"))
        f.resize(f.size() - 3);
    else {
        // Digits go one at a time until the format fits: "hh:nn:ss.zzz" with destLen 10 becomes
        // "hh:nn:ss.z". With destLen 8 or 9 all three go, and the point left at the end goes too.
        while (!f.empty() && f.back() == 'z' && std::int32_t(f.size()) > destLen)
            f.pop_back();
        if (!f.empty() && f.back() == '.') f.pop_back();
    }
    size_t b = 0, e = f.size();
    // The unsigned cast keeps UTF-8 bytes above 127 from comparing as negative and being trimmed
    // as blanks.
    while (b < e && static_cast<unsigned char>(f[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(f[e - 1]) <= ' ')
        --e;
    return f.substr(b, e - b);
}

namespace {

TConvertStatus FromDateTime(TConvertInfo& ci, TDataType S, TDataType D) {
    const bool ignore = ci.IgnoreConvertErrors;
    TTimeStamp ts;
    switch (D) {
    case dtBytes:
    case dtVarBytes:
    case dtExtBytes:
    case dtExtVarBytes:
    case dtBlob:
        return WriteRawBytes(ci, D, ci.Source, ImageSize(S));
    default:
        break;
    }
    TConvertStatus read = ReadStamp(S, ci.Source, ts);
    // A count of less than a day has no date: only a time of day takes it.
    if (S == dtDateTime && D != dtTime && ts.Date == 0) {
        ts.Date = kDay1899;
        read = csInvalidDateTimeValue;
    }
    // A whole day or more of milliseconds is no time of day.
    if (D == dtDateTime && ts.Time >= 86400000) {
        ts.Time = 0;
        read = csInvalidDateTimeValue;
    }
    // Beyond this point a status other than csSuccess means errors are ignored and ts holds
    // replacement parts.
    if (read != csSuccess && !ignore) return read;
    switch (D) {
    case dtDate:
        // Dropping a time other than midnight counts as truncation: without ignore the destination
        // stays untouched, with it the date is stored and the status still tells of the loss.
        if (read == csSuccess && ts.Time != 0) {
            if (!ignore) return csDataTruncated;
            Store<std::int32_t>(ci.Dest, ts.Date);
            return csDataTruncated;
        }
        Store<std::int32_t>(ci.Dest, ts.Date);
        return read;
    case dtTime:
        // Day 0 and 30 December 1899 both stand for "no date", so leaving them out loses nothing.
        if (read == csSuccess && ts.Date != 0 && ts.Date != kDay1899) {
            if (!ignore) return csDataTruncated;
            Store<std::int32_t>(ci.Dest, ts.Time);
            return csDataTruncated;
        }
        Store<std::int32_t>(ci.Dest, ts.Time);
        return read;
    case dtDateTime:
        Store<double>(ci.Dest, TimeStampToMSecs(ts));
        return read;
    case dtSQLTimeStamp:
        Store(ci.Dest, DateTimeToSQLTimeStamp(TimeStampToDateTime(ts)));
        return read;
    case dtSQLTimeStampOffset: {
        const TSQLTimeStamp t = DateTimeToSQLTimeStamp(TimeStampToDateTime(ts));
        TDataConverters::InternalSQLTimeStampToSQLTimeStampOffset(&t, ci.Dest);
        return read;
    }
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtMemo:
    case dtWideMemo: {
        const bool memo = D == dtMemo || D == dtWideMemo;
        std::string text;
        // After a bad read the text stays empty instead of showing the replacement date.
        if (read == csSuccess) {
            const std::string f = FitDateTimeFormat(ci.Format, ci.DestLen, memo);
            const double dt = TimeStampToDateTime(ts);
            if (!f.empty())
                text = FormatDateTime(f, dt);
            else
                text = S == dtDate ? DateToStr(dt) : S == dtTime ? TimeToStr(dt) : DateTimeToStr(dt);
        }
        return First(read, WriteUtf8To(ci, D, text, true));
    }
    case dtVariant:
        VariantAt(ci.Dest).Value = Variant::FromDate(TimeStampToDateTime(ts));
        return read;
    default:
        return csInvalidDataMapping;
    }
}

// Binds the pair at compile time, so each table entry is a plain function taking only
// TConvertInfo.
template <TDataType S, TDataType D> struct DateTimeConv {
    static TConvertStatus Run(TConvertInfo& ci) { return FromDateTime(ci, S, D); }
};

#define MT_CALENDAR_DESTS                                                                                    \
    dtSQLTimeStamp, dtSQLTimeStampOffset, dtString, dtWideString, dtExtString, dtExtWideString, dtMemo,      \
        dtWideMemo, dtBytes, dtVarBytes, dtExtBytes, dtExtVarBytes, dtVariant, dtBlob

} // namespace

void types_detail::RegisterDateTimeConverters(ConverterTable& t) {
    AddRow<DateTimeConv, dtDate, dtDateTime, MT_CALENDAR_DESTS>(t);
    AddRow<DateTimeConv, dtTime, dtDateTime, MT_CALENDAR_DESTS>(t);
    AddRow<DateTimeConv, dtDateTime, dtDate, dtTime, MT_CALENDAR_DESTS>(t);
}
