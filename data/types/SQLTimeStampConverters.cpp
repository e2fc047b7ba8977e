// SQL time-stamp source converters: time stamps with and without a zone
// offset into dates, times, the other stamp, text, bytes and variants. An
// offset stamp shifts to local time on the way.
#include "framework/TimeZones.h"
#include "data/storage/CRTimeStamp.h"
#include "data/storage/MemData.h"
#include "data/types/detail/ConvertCore.h"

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

// The stamp part moved from its zone to the local one; the fractions stay.
TSQLTimeStamp ShiftToLocal(const TSQLTimeStampOffset& o) {
    TSQLTimeStamp t;
    std::memcpy(static_cast<void*>(&t), &o, 16);
    const double dt = SQLTimeStampToDateTime(t) + double(GetLocalTimeZoneOffset() - ZoneMinutes(o)) / 1440.0;
    TSQLTimeStamp shifted = DateTimeToSQLTimeStamp(dt);
    shifted.Fractions = t.Fractions;
    return shifted;
}

// Day number and milliseconds of a validated stamp (the replacement for
// an invalid one).
TConvertStatus StampToTimeStamp(const TSQLTimeStamp& source, TTimeStamp& ts) {
    TSQLTimeStamp t;
    const TConvertStatus status = TDataConverters::InternalReadSQLTimeStamp(&source, t);
    ts = DateTimeToTimeStamp(SQLTimeStampToDateTime(t));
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
        const TSQLTimeStamp t = offset ? ShiftToLocal(so) : StampPart(ci.Source);
        TTimeStamp ts;
        const TConvertStatus read = StampToTimeStamp(t, ts);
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
        const TConvertStatus status = TDataConverters::InternalReadSQLTimeStampOffset(ci.Source, o);
        if (status != csSuccess && !ignore) return status;
        Store(ci.Dest, ShiftToLocal(o));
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
            std::memcpy(static_cast<void*>(&t), &o, 16);
            dt = SQLTimeStampToDateTime(t) + double(GetLocalTimeZoneOffset() - ZoneMinutes(o)) / 1440.0;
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
