// Variant and GUID source converters: a variant through the platform's
// variant conversions (a refused conversion becomes a status), a GUID's
// braced text into text or its 16 bytes.
#include "data/storage/AnsiText.h"
#include "data/storage/MemData.h"
#include "data/types/detail/ConvertCore.h"

#include <cmath>

using namespace types_detail;
using namespace storage_detail;

namespace {

// Only Exception and its descendants become false; anything else passes through. The lambdas
// assign to captured variables after the conversion has succeeded, so a refused conversion leaves
// the variable at its starting value.
template <class F> bool Try(F f) {
    try {
        f();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// A null variant fails the numeric, Boolean and date conversions.
void NotNull(const Variant& v) {
    // Throwing lets a null take the same path through Try as a value the platform refuses, so both
    // give the same status. The text and byte branches do not call this.
    if (v.IsNull()) throw EVariantTypeCastError("Could not convert variant of type (Null)");
}

// Each branch reads the variant inside Try, then stores the result. When that fails, Dest is left
// alone unless IgnoreConvertErrors is set; then a zero or empty value is written and the error is
// still returned.
TConvertStatus FromVariant(TConvertInfo& ci, TDataType D) {
    const Variant& v = VariantAt(ci.Source).Value;
    const bool ignore = ci.IgnoreConvertErrors;
    if (IsIntegerType(D)) {
        __int128 n = 0;
        const bool ok = Try([&] {
            NotNull(v);
            // The accessor must be wide enough for the destination. An unsigned 32-bit value such
            // as 4294967295 does not fit a signed 32-bit integer, so dtUInt32 is read as 64 bits,
            // and dtUInt64 needs the unsigned accessor for values from 2^63 up.
            if (D == dtUInt64)
                n = v.AsUInt64();
            else if (D == dtUInt32 || D == dtInt64)
                n = v.AsInt64();
            else
                n = v.AsInteger();
        });
        if (!ok) {
            if (!ignore) return csInvalidIntegerValue;
            StoreIntegerTo(0, D, ci.Dest, true);
            return csInvalidIntegerValue;
        }
        // Values that were read but do not fit a smaller D are left to StoreIntegerTo, which is
        // given the caller's choice on errors.
        return StoreIntegerTo(n, D, ci.Dest, ignore);
    }
    switch (D) {
    case dtSingle:
    case dtFloat:
    case dtCurrency:
    case dtExtended:
    case dtBCD:
    case dtFMTBCD: {
        // All six kinds are read as one double and part ways only when stored. After a refused
        // conversion under IgnoreConvertErrors, the 0 goes through the same store as a real value.
        double x = 0;
        TConvertStatus status = csSuccess;
        if (!Try([&] {
                NotNull(v);
                x = v.AsDouble();
            })) {
            if (!ignore) return csInvalidNumericValue;
            status = csInvalidNumericValue;
            x = 0;
        }
        if (D == dtBCD)
            return First(status, FloatToBCDValue(x, ci.Dest, ci.DestLen, ci.DestScale, ignore, false));
        if (D == dtFMTBCD)
            return First(status, FloatToFMTBCDValue(x, ci.Dest, ci.DestLen, ci.DestScale, ignore));
        if (D == dtSingle && (std::isnan(x) || std::isinf(x) || std::fabs(x) > MaxSingle)) {
            // Out of a single's range, as from a float.
            if (!ignore) return csValueOutOfRange;
            // The value is clamped to the limit on its own side of zero: 1e39 stores MaxSingle and
            // -1e39 stores -MaxSingle.
            Store<float>(ci.Dest, float(x > 0 ? MaxSingle : -MaxSingle));
            return First(status, csValueOutOfRange);
        }
        StoreFloatTo(x, D, ci.Dest);
        return status;
    }
    case dtBoolean: {
        bool b = false;
        if (!Try([&] {
                NotNull(v);
                b = v.AsBoolean();
            })) {
            if (!ignore) return csInvalidBooleanValue;
            Store<std::int16_t>(ci.Dest, 0);
            return csInvalidBooleanValue;
        }
        // True is stored as -1, all 16 bits set, and false as 0.
        Store<std::int16_t>(ci.Dest, b ? -1 : 0);
        return csSuccess;
    }
    case dtDate:
    case dtTime:
    case dtDateTime:
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset: {
        double serial = 0;
        // A date off the calendar (before 1 January 0001 or after 31
        // December 9999) is refused like one that is no date.
        if (!Try([&] {
                NotNull(v);
                serial = v.AsDateTime();
            }) ||
            !(serial > -693594.0 && serial < 2958466.0)) {
            if (!ignore) return csInvalidDateTimeValue;
            // Serial 0 is the substitute for the two timestamp kinds. The others store a plain
            // zero in their own size: 32 bits for a date or time, a double for a date with time.
            TSQLTimeStamp t = DateTimeToSQLTimeStamp(0);
            switch (D) {
            case dtDate:
            case dtTime:
                Store<std::int32_t>(ci.Dest, 0);
                break;
            case dtDateTime:
                Store<double>(ci.Dest, 0);
                break;
            case dtSQLTimeStamp:
                Store(ci.Dest, t);
                break;
            default:
                TDataConverters::InternalSQLTimeStampToSQLTimeStampOffset(&t, ci.Dest);
                break;
            }
            return csInvalidDateTimeValue;
        }
        // Splits the serial into a day number, where 1 January 0001 is day 1, and milliseconds
        // since midnight. A serial of 1.5 gives Date 693595 and Time 43200000.
        const TTimeStamp ts = DateTimeToTimeStamp(serial);
        switch (D) {
        case dtDate:
            // A date has no room for a time of day, so any part of a day is reported as
            // csDataTruncated. Under IgnoreConvertErrors the date is stored without it.
            if (ts.Time != 0) {
                if (!ignore) return csDataTruncated;
                Store<std::int32_t>(ci.Dest, ts.Date);
                return csDataTruncated;
            }
            Store<std::int32_t>(ci.Dest, ts.Date);
            return csSuccess;
        case dtTime:
            // A variant holding only a time has day 0 of the serial, which is Date 693594 here; a
            // Date of 0 is also taken as no date. So 0.25 stores 21600000, while 1.25 carries a
            // real date and is reported as truncated.
            if (ts.Date != 0 && ts.Date != 693594) {
                if (!ignore) return csDataTruncated;
                Store<std::int32_t>(ci.Dest, ts.Time);
                return csDataTruncated;
            }
            Store<std::int32_t>(ci.Dest, ts.Time);
            return csSuccess;
        case dtDateTime:
            // Day and time are joined into one count of milliseconds: a serial of 1.5 is stored as
            // 59926651200000.
            Store<double>(ci.Dest, TimeStampToMSecs(ts));
            return csSuccess;
        default: {
            // Going back through the TTimeStamp rounds the value to whole milliseconds before the
            // fields are worked out, so it agrees with what the other date kinds store.
            const TSQLTimeStamp t = DateTimeToSQLTimeStamp(TimeStampToDateTime(ts));
            if (D == dtSQLTimeStamp)
                Store(ci.Dest, t);
            else
                TDataConverters::InternalSQLTimeStampToSQLTimeStampOffset(&t, ci.Dest);
            return csSuccess;
        }
        }
    }
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString: {
        // A variant without a text form (an array, or one the platform
        // refuses) gives empty text under IgnoreConvertErrors, and is still
        // reported.
        std::u16string text;
        // Kept apart from the writer's own status so that the empty text can still be written and
        // the failed conversion reported with it.
        TConvertStatus failed = csSuccess;
        if (v.IsArray() || !Try([&] { text = VarToWideStr(v); })) {
            if (!ignore) return csInvalidDataMapping;
            failed = csInvalidDataMapping;
            text.clear();
        }
        // Both forms stay alive to the end of this branch, because the writers are given pointers
        // into them. Each case sets SourceLen from the form it passes, in that form's own units.
        const std::string ansi = WideToAnsi(text);
        switch (D) {
        case dtString:
            ci.SourceLen = std::int32_t(ansi.size());
            return First(failed,
                         TDataConverters::InternalWritePAChar(ansi.c_str(), ci.SourceOffset, ci.SourceLen,
                                                              ci.Dest, ci.DestOffset, ci.DestLen, ignore));
        case dtExtString:
            ci.SourceLen = std::int32_t(ansi.size());
            return First(failed, TDataConverters::InternalWriteExtPAChar(
                                     ci.StringHeap, ansi.c_str(), ci.SourceOffset, ci.SourceLen, ci.Dest,
                                     ci.DestOffset, ci.DestLen, ignore));
        case dtWideString:
            ci.SourceLen = std::int32_t(text.size());
            return First(failed,
                         TDataConverters::InternalWritePWChar(text.c_str(), ci.SourceOffset, ci.SourceLen,
                                                              ci.Dest, ci.DestOffset, ci.DestLen, ignore));
        default:
            ci.SourceLen = std::int32_t(text.size());
            return First(failed, TDataConverters::InternalWriteExtPWChar(
                                     ci.StringHeap, text.c_str(), ci.SourceOffset, ci.SourceLen, ci.Dest,
                                     ci.DestOffset, ci.DestLen, ignore));
        }
    }
    case dtBytes:
    case dtVarBytes:
    case dtExtBytes:
    case dtExtVarBytes:
    case dtBlob: {
        const void* buf = nullptr;
        std::int32_t size = 0;
        // Text is copied with its terminator, in its own width.
        std::string ansi;
        // These buffers are declared ahead of the branches because buf points into one of them
        // until the copy below is done.
        std::u16string wide;
        TConvertStatus status;
        // The terminator makes "abc" 4 bytes here and 8 bytes in the wide case. Even an empty
        // string therefore has a size above zero and does not take the early return below.
        if (v.VType() == varString) {
            ansi = v.AsAnsiString();
            buf = ansi.c_str(), size = std::int32_t(ansi.size()) + 1, status = csSuccess;
        } else if (v.VType() == varOleStr || v.VType() == varUString) {
            wide = v.AsWideString();
            buf = wide.c_str(), size = std::int32_t(wide.size() + 1) * 2, status = csSuccess;
        } else {
            // Other variants supply their bytes through this call, which sets both buf and size.
            status = TDataConverters::InternalVariantToBytes(v, buf, size);
        }
        ci.SourceLen = size;
        // With nothing to copy, Dest is not touched and the status found so far is returned. For
        // the kinds other than a blob, DestLen is set to the offset, meaning that no bytes were
        // added after it.
        if (size == 0) {
            if (D != dtBlob) ci.DestLen = ci.DestOffset;
            return status;
        }
        switch (D) {
        case dtBytes:
            return TDataConverters::InternalCopyToBytes(buf, ci.SourceOffset, ci.SourceLen, ci.Dest,
                                                        ci.DestOffset, ci.DestLen, ignore);
        case dtVarBytes:
            return TDataConverters::InternalCopyToVarBytes(buf, ci.SourceOffset, ci.SourceLen, ci.Dest,
                                                           ci.DestOffset, ci.DestLen, ignore);
        case dtExtBytes:
            return TDataConverters::InternalCopyToExtBytes(ci.StringHeap, buf, ci.SourceOffset, ci.SourceLen,
                                                           ci.Dest, ci.DestOffset, ci.DestLen, ignore);
        case dtExtVarBytes:
            return TDataConverters::InternalCopyToExtVarBytes(ci.StringHeap, buf, ci.SourceOffset,
                                                              ci.SourceLen, ci.Dest, ci.DestOffset,
                                                              ci.DestLen, ignore);
        default:
            return TDataConverters::InternalCopyToBlob(buf, ci.SourceOffset, ci.SourceLen, ci.Dest,
                                                       ci.DestOffset, ci.DestLen, ignore);
        }
    }
    default:
        return csInvalidDataMapping;
    }
}

// The source is the GUID's narrow text, not its binary form. Text destinations copy it, and byte
// destinations parse it into 16 bytes.
TConvertStatus FromGuid(TConvertInfo& ci, TDataType D) {
    const auto* text = static_cast<const char*>(ci.Source);
    // A negative length means zero-terminated text. It is measured once here because the branches
    // below use it as a count.
    if (ci.SourceLen < 0) ci.SourceLen = std::int32_t(std::strlen(text));
    const bool ignore = ci.IgnoreConvertErrors;
    switch (D) {
    case dtString:
        return TDataConverters::InternalWritePAChar(text, ci.SourceOffset, ci.SourceLen, ci.Dest,
                                                    ci.DestOffset, ci.DestLen, ignore);
    case dtExtString:
        return TDataConverters::InternalWriteExtPAChar(ci.StringHeap, text, ci.SourceOffset, ci.SourceLen,
                                                       ci.Dest, ci.DestOffset, ci.DestLen, ignore);
    case dtWideString:
    case dtExtWideString: {
        // The widened text is a new buffer with its own length, and it must outlive the writer
        // called in the return statement.
        const std::u16string w = AnsiToWide(std::string_view(text, size_t(ci.SourceLen)));
        ci.SourceLen = std::int32_t(w.size());
        return D == dtWideString
                   ? TDataConverters::InternalWritePWChar(w.c_str(), 0, ci.SourceLen, ci.Dest, ci.DestOffset,
                                                          ci.DestLen, ignore)
                   : TDataConverters::InternalWriteExtPWChar(ci.StringHeap, w.c_str(), 0, ci.SourceLen,
                                                             ci.Dest, ci.DestOffset, ci.DestLen, ignore);
    }
    case dtBytes: {
        const TConvertStatus status =
            TDataConverters::InternalGuidToBytes(text, ci.SourceLen, ci.Dest, ci.DestLen, ignore);
        // Set only after the call, which still needs the length of the text. From here on it is
        // the count of binary bytes.
        ci.SourceLen = 16;
        return status;
    }
    case dtVarBytes: {
        // The length word never claims more than the room holds.
        const std::int32_t room = std::max(ci.DestLen, 0);
        // The bytes go in after the 2-byte length word, so Dest needs two bytes beyond DestLen.
        const TConvertStatus status = TDataConverters::InternalGuidToBytes(
            text, ci.SourceLen, static_cast<std::uint8_t*>(ci.Dest) + 2, ci.DestLen, ignore);
        // A reported failure leaves the length word unwritten unless errors are ignored.
        if (status != csSuccess && !ignore) return status;
        // With room for 40 bytes the word says 16, with room for 10 it says 10, and a negative
        // DestLen was already raised to 0.
        ci.SourceLen = std::min(16, room);
        Store<std::uint16_t>(ci.Dest, std::uint16_t(ci.SourceLen));
        return status;
    }
    case dtExtBytes:
    case dtExtVarBytes: {
        // The binary form is built on the stack first, because the heap writers copy from a
        // finished buffer. They get it with a source offset of 0 and a length of 16.
        std::uint8_t bytes[16];
        TDataConverters::InternalGuidToBytes(text, ci.SourceLen, bytes, 16, true);
        ci.SourceLen = 16;
        return D == dtExtBytes
                   ? TDataConverters::InternalCopyToExtBytes(ci.StringHeap, bytes, 0, ci.SourceLen, ci.Dest,
                                                             ci.DestOffset, ci.DestLen, ignore)
                   : TDataConverters::InternalCopyToExtVarBytes(ci.StringHeap, bytes, 0, ci.SourceLen,
                                                                ci.Dest, ci.DestOffset, ci.DestLen, ignore);
    }
    default:
        return csInvalidDataMapping;
    }
}

// Lets AddRow make one function for each pair of types. S is a constant, so the choice between the
// two sources is settled at compile time; any S other than dtVariant is treated as a GUID, so only
// those two may be registered with it.
template <TDataType S, TDataType D> struct VariantConv {
    static TConvertStatus Run(TConvertInfo& ci) {
        return S == dtVariant ? FromVariant(ci, D) : FromGuid(ci, D);
    }
};

} // namespace

// Fills two rows of the table. A destination added here also needs a case in FromVariant or
// FromGuid, or the conversion returns csInvalidDataMapping, except for integer kinds, which
// FromVariant handles before its switch.
void types_detail::RegisterVariantConverters(ConverterTable& t) {
    AddRow<VariantConv, dtVariant, dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64,
           dtSingle, dtFloat, dtExtended, dtBCD, dtFMTBCD, dtBoolean, dtDate, dtTime, dtDateTime,
           dtSQLTimeStamp, dtSQLTimeStampOffset, dtString, dtExtString, dtWideString, dtExtWideString,
           dtBytes, dtVarBytes, dtExtBytes, dtExtVarBytes, dtBlob>(t);
    AddRow<VariantConv, dtGuid, dtString, dtWideString, dtExtString, dtExtWideString, dtBytes, dtVarBytes,
           dtExtBytes, dtExtVarBytes>(t);
}
