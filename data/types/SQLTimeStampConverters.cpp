// SQL time-stamp source converters: time stamps with and without a zone
// offset into dates, times, the other stamp, text, bytes and variants. An
// offset stamp shifts to local time on the way.
#include "data/storage/CRTimeStamp.h"
#include "data/storage/MemData.h"
#include "data/types/detail/ConvertCore.h"
#include "framework/DateTime.h"
#include "framework/TimeZones.h"

#include <cstdio>
#include <cstdlib>

using namespace types_detail;
using namespace storage_detail;

namespace {

int ZoneMinutes(const TSQLTimeStampOffset& o) {
    return o.TimeZoneHour >= 0 ? o.TimeZoneHour * 60 + o.TimeZoneMinute
                               : o.TimeZoneHour * 60 - o.TimeZoneMinute;
}

TSQLTimeStamp StampPart(const void* p) {
    TSQLTimeStamp t;
    std::memcpy(&t, p, 16);
    return t;
}

constexpr std::int64_t kMsDay = 86400000;
constexpr std::int64_t kDay1899 = 693594;
// 31 December 9999, the last day a stamp holds.
constexpr std::int64_t kLastDay = 3652059;

// The millisecond count (day number times a day plus the time of day) of
// a stamp part; false for one no calendar holds: a bad field, a time of
// day on no date, or Fractions of a whole second or more. The stamp of
// all zeros is 30 December 1899.
bool StampMSecs(const TSQLTimeStamp& source, std::int64_t& ms) {
    TSQLTimeStamp t;
    if (TDataConverters::InternalReadSQLTimeStamp(&source, t) != csSuccess || t.Fractions > 999) return false;
    if (t.Year == 0 && t.Month == 0 && t.Day == 0) {
        if (t.Hour != 0 || t.Minute != 0 || t.Second != 0 || t.Fractions != 0) return false;
        ms = kDay1899 * kMsDay;
        return true;
    }
    TDateTime date;
    if (!TryEncodeDate(t.Year, t.Month, t.Day, date)) return false;
    ms = (std::int64_t(date) + kDay1899) * kMsDay + ((t.Hour * 60 + t.Minute) * 60 + t.Second) * 1000LL +
         t.Fractions;
    return true;
}

// The stamp of a millisecond count within the calendar (days 1 to kLastDay).
TSQLTimeStamp StampOfMSecs(std::int64_t ms) {
    const std::int64_t day = ms / kMsDay, time = ms % kMsDay;
    int y, m, d;
    DecodeDate(TDateTime(day - kDay1899), y, m, d);
    TSQLTimeStamp t;
    t.Year = std::int16_t(y), t.Month = std::uint16_t(m), t.Day = std::uint16_t(d);
    t.Hour = std::uint16_t(time / 3600000), t.Minute = std::uint16_t(time / 60000 % 60);
    t.Second = std::uint16_t(time / 1000 % 60), t.Fractions = std::uint32_t(time % 1000);
    return t;
}

// The local zone's offset in milliseconds at a UTC instant given as a
// millisecond count.
std::int64_t LocalOffsetAt(std::int64_t utcMs) {
    TTimeStamp ts;
    ts.Date = std::int32_t(utcMs / kMsDay), ts.Time = std::int32_t(utcMs % kMsDay);
    return GetUTCOffsetByUTCTime(TimeStampToDateTime(ts)) * 1000;
}

// The stamp part moved from its zone to local time through the
// millisecond count, with the local offset in force at that instant; the
// fractions stay. A stamp no calendar holds, or one the move takes off
// the calendar, gives the replacement stamp and csInvalidSQLTimeStampValue.
TConvertStatus ShiftToLocal(const TSQLTimeStampOffset& o, TSQLTimeStamp& shifted) {
    TSQLTimeStamp t;
    std::memcpy(static_cast<void*>(&t), &o, 16);
    std::int64_t ms;
    if (StampMSecs(t, ms)) {
        const std::int64_t utc = ms - std::int64_t(ZoneMinutes(o)) * 60000;
        if (utc >= kMsDay && utc < (kLastDay + 1) * kMsDay) {
            const std::int64_t local = utc + LocalOffsetAt(utc);
            if (local >= kMsDay && local < (kLastDay + 1) * kMsDay) {
                shifted = StampOfMSecs(local);
                return csSuccess;
            }
        }
    }
    shifted = DateTimeToSQLTimeStamp(0);
    return csInvalidSQLTimeStampValue;
}

// Day number and milliseconds of a validated stamp (the replacement for
// an invalid one).
TConvertStatus StampToTimeStamp(const TSQLTimeStamp& source, TTimeStamp& ts) {
    std::int64_t ms;
    TConvertStatus status = csSuccess;
    if (!StampMSecs(source, ms)) {
        status = csInvalidSQLTimeStampValue;
        ms = kDay1899 * kMsDay;
    }
    ts.Date = std::int32_t(ms / kMsDay), ts.Time = std::int32_t(ms % kMsDay);
    return status;
}

std::string OffsetSuffix(const TSQLTimeStampOffset& o) {
    char text[32];
    std::snprintf(text, sizeof text, " %c%02d:%02d", o.TimeZoneHour >= 0 ? '+' : '-',
                  std::abs(o.TimeZoneHour), int(o.TimeZoneMinute));
    return text;
}

TConvertStatus FromStamp(TConvertInfo& ci, TDataType S, TDataType D) {
    const bool ignore = ci.IgnoreConvertErrors;
    const bool offset = S == dtSQLTimeStampOffset;
    TSQLTimeStampOffset so;
    std::memcpy(&so, ci.Source, offset ? 20 : 16);
    switch (D) {
    case dtDate:
    case dtTime:
    case dtDateTime: {
        TSQLTimeStamp t = StampPart(ci.Source);
        const TConvertStatus shift = offset ? ShiftToLocal(so, t) : csSuccess;
        TTimeStamp ts;
        const TConvertStatus read = First(shift, StampToTimeStamp(t, ts));
        if (read != csSuccess && !ignore) return read;
        TConvertStatus status = read;
        if (D == dtDate) {
            if (status == csSuccess && ts.Time != 0) status = csDataTruncated;
            if (status != csSuccess && !ignore) return status;
            Store<std::int32_t>(ci.Dest, ts.Date);
        } else if (D == dtTime) {
            if (status == csSuccess && ts.Date != 0 && ts.Date != 693594) status = csDataTruncated;
            if (status != csSuccess && !ignore) return status;
            Store<std::int32_t>(ci.Dest, ts.Time);
        } else {
            Store<double>(ci.Dest, TimeStampToMSecs(ts));
        }
        return status;
    }
    case dtSQLTimeStampOffset: {
        TSQLTimeStamp t;
        const TConvertStatus status = TDataConverters::InternalReadSQLTimeStamp(ci.Source, t);
        if (status != csSuccess && !ignore) return status;
        TDataConverters::InternalSQLTimeStampToSQLTimeStampOffset(&t, ci.Dest);
        return status;
    }
    case dtSQLTimeStamp: {
        TSQLTimeStampOffset o;
        TConvertStatus status = TDataConverters::InternalReadSQLTimeStampOffset(ci.Source, o);
        if (status != csSuccess && !ignore) return status;
        TSQLTimeStamp t;
        TSQLTimeStamp part;
        if (TDataConverters::InternalReadSQLTimeStamp(ci.Source, part) != csSuccess)
            // The replacement of a stamp no calendar holds is the same in
            // every zone: it is not a time that moves.
            t = DateTimeToSQLTimeStamp(0);
        else
            status = First(status, ShiftToLocal(o, t));
        if (status != csSuccess && !ignore) return status;
        Store(ci.Dest, t);
        return status;
    }
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtMemo:
    case dtWideMemo: {
        const bool memo = D == dtMemo || D == dtWideMemo;
        std::string text;
        DateTimeToString(text, FitDateTimeFormat(ci.Format, ci.DestLen, memo), StampPart(ci.Source),
                         FormatSettings());
        if (offset) text += OffsetSuffix(so);
        return WriteUtf8To(ci, D, text, true);
    }
    case dtBytes:
    case dtVarBytes:
    case dtExtBytes:
    case dtExtVarBytes:
    case dtBlob:
        return WriteRawBytes(ci, D, ci.Source, offset ? 20 : 16);
    case dtVariant: {
        double dt;
        TConvertStatus status;
        if (offset) {
            TSQLTimeStampOffset o;
            status = TDataConverters::InternalReadSQLTimeStampOffset(ci.Source, o);
            TSQLTimeStamp t;
            status = First(status, ShiftToLocal(o, t));
            TTimeStamp ts;
            StampToTimeStamp(t, ts);
            dt = TimeStampToDateTime(ts);
        } else {
            TTimeStamp ts;
            status = StampToTimeStamp(StampPart(ci.Source), ts);
            dt = TimeStampToDateTime(ts);
        }
        if (status != csSuccess) {
            if (!ignore) return status;
            dt = 0;
        }
        VariantAt(ci.Dest).Value = Variant::FromDate(dt);
        return status;
    }
    default:
        return csInvalidDataMapping;
    }
}

template <TDataType S, TDataType D> struct StampConv {
    static TConvertStatus Run(TConvertInfo& ci) { return FromStamp(ci, S, D); }
};

#define MT_STAMP_DESTS                                                                                       \
    dtDate, dtTime, dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset, dtString, dtWideString, dtExtString,   \
        dtExtWideString, dtMemo, dtWideMemo, dtBytes, dtVarBytes, dtExtBytes, dtExtVarBytes, dtVariant,      \
        dtBlob

} // namespace

void types_detail::RegisterSQLTimeStampConverters(ConverterTable& t) {
    AddRow<StampConv, dtSQLTimeStamp, MT_STAMP_DESTS>(t);
    AddRow<StampConv, dtSQLTimeStampOffset, MT_STAMP_DESTS>(t);
}
