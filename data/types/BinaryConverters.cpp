// Binary source converters: byte strings read as the raw image of a value,
// as characters, as GUID bytes, or copied into other byte forms, blobs and
// byte-array variants.
#include "data/storage/MemData.h"
#include "data/types/detail/ConvertCore.h"

#include <algorithm>
#include <vector>

using namespace types_detail;
using namespace storage_detail;

// Stores n bytes at p as the raw image of a D value. A length other than the image size gives
// sizeError, which the caller picks to suit its source (FromPlainBlob passes its own). Without
// ignore a wrong length stops before the destination is touched; with ignore what fits is used and
// the error is still returned.
TConvertStatus types_detail::ImageTo(TConvertInfo& ci, TDataType D, const std::uint8_t* p, int n,
                                     TConvertStatus sizeError) {
    const bool ignore = ci.IgnoreConvertErrors;
    const int s = ImageSize(D);
    TConvertStatus status = n == s ? csSuccess : sizeError;
    if (status != csSuccess && !ignore) return status;
    // A negative length, possible from a signed length prefix, counts as 0, and bytes beyond the
    // image are dropped: 6 bytes for a 4-byte image copy 4.
    const int m = std::clamp(n, 0, s);
    switch (D) {
    case dtBoolean: {
        // Starts at zero so that a one-byte image leaves the other byte clear; any set bit then
        // makes the value true, stored as -1.
        std::uint16_t word = 0;
        if (m > 0) std::memcpy(&word, p, size_t(m));
        Store<std::int16_t>(ci.Dest, word != 0 ? -1 : 0);
        return status;
    }
    case dtDate:
    case dtTime: {
        // Starts from what the destination holds, so that a short image under ignore replaces only
        // its first m bytes. The sign test below therefore judges the combined value.
        std::int32_t v = Load<std::int32_t>(ci.Dest);
        if (m > 0) std::memcpy(&v, p, size_t(m));
        if (v < 0) {
            status = First(status, csInvalidDateTimeValue);
            if (!ignore) return status;
            // A negative value is never stored: under ignore a date becomes 693594 and a time 0.
            v = D == dtDate ? 693594 : 0;
        }
        Store(ci.Dest, v);
        return status;
    }
    case dtDateTime: {
        double v = Load<double>(ci.Dest);
        if (m > 0) std::memcpy(&v, p, size_t(m));
        TTimeStamp ts;
        // The read serves only as a check: ts is not used afterwards, and an image of the wrong
        // size skips it, having failed already.
        if (status == csSuccess && TDataConverters::InternalReadTimeStamp(&v, ts) != csSuccess)
            status = csInvalidDateTimeValue;
        if (status != csSuccess) {
            if (!ignore) return status;
            // Unlike a date or time, a value of the wrong size is not kept in part: any failure
            // replaces the whole of it. The fallback is the number used for dtDate times the
            // milliseconds of a day.
            v = 693594.0 * 86400000.0;
        }
        Store(ci.Dest, v);
        return status;
    }
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset: {
        // Large enough for both forms, 16 bytes and 20, and zeroed so that a short image is filled
        // up with zeros rather than with old destination bytes.
        std::uint8_t work[20] = {};
        if (m > 0) std::memcpy(work, p, size_t(m));
        TConvertStatus check;
        if (D == dtSQLTimeStamp) {
            TSQLTimeStamp t;
            check = TDataConverters::InternalReadSQLTimeStamp(work, t);
            // What the reader returned replaces the input bytes, so the record gets the reader's
            // form of the value. The same holds for the form with an offset.
            std::memcpy(work, &t, 16);
        } else {
            TSQLTimeStampOffset t;
            check = TDataConverters::InternalReadSQLTimeStampOffset(work, t);
            std::memcpy(work, &t, 20);
        }
        // Without ignore nothing has reached the destination yet, as all work was done in the
        // buffer.
        if (check != csSuccess && !ignore) return First(status, check);
        std::memcpy(ci.Dest, work, size_t(s));
        return First(status, check);
    }
    case dtFMTBCD: {
        // Only a well-formed packed decimal enters a record: at most 64
        // digits, no more places than digits, every digit a decimal one.
        TBcd b;
        if (m > 0) std::memcpy(static_cast<void*>(&b), p, size_t(m));
        if (!WellFormedBcd(b)) {
            // A malformed decimal of the right length is reported with the same code as one of the
            // wrong length.
            status = First(status, sizeError);
            if (!ignore) return status;
            b = Bcd_0();
        }
        std::memcpy(ci.Dest, &b, sizeof b);
        return status;
    }
    default:
        // The other types have no bit patterns checked here; the bytes are stored as they are.
        if (m > 0) std::memcpy(ci.Dest, p, size_t(m));
        return status;
    }
}

// Needs 16 readable bytes at b. They are written in memory order, with no swapping within the
// groups, and the dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form, 38 characters with
// the braces.
std::string types_detail::GuidText(const std::uint8_t* b) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += hex[b[i] >> 4];
        text += hex[b[i] & 15];
    }
    return text + "}";
}

namespace {

// The first switch brings the four source forms down to a pointer and a length; everything after
// it works on those two, save for the difference that plain marks.
TConvertStatus FromBinary(TConvertInfo& ci, TDataType S, TDataType D) {
    const std::uint8_t* p;
    int n;
    switch (S) {
    case dtBytes:
        p = static_cast<const std::uint8_t*>(ci.Source), n = ci.SourceLen;
        break;
    case dtVarBytes:
        p = static_cast<const std::uint8_t*>(ci.Source) + 2;
        // The two bytes before the data are their length, read as signed except for a GUID: FF FF
        // is -1 here and 65535 there. Neither is 16, so such a GUID is refused, while the image,
        // text and variant branches count -1 as 0.
        n = D == dtGuid ? Load<std::uint16_t>(ci.Source) : Load<std::int16_t>(ci.Source);
        break;
    case dtExtBytes:
        // The Ext forms keep a pointer in the cell; a null one is an empty value, whatever
        // SourceLen says.
        p = static_cast<const std::uint8_t*>(LoadCell(ci.Source)), n = p ? ci.SourceLen : 0;
        break;
    default: {
        const auto* buf = static_cast<const std::uint8_t*>(LoadCell(ci.Source));
        n = !buf ? 0 : D == dtGuid ? Load<std::uint16_t>(buf) : Load<std::int16_t>(buf);
        p = buf ? buf + 2 : nullptr;
        break;
    }
    }
    static const std::uint8_t none[1] = {0};
    // Gives the code below a real address to work with when there are no bytes, so that it need
    // not test for null.
    if (!p) p = none;
    // True for the forms that carry no length of their own. For wide text their zeros at the end
    // are taken as filling and cut off, while the other forms keep every byte.
    const bool plain = S == dtBytes || S == dtExtBytes;
    // Comes before the switch, so a destination with a fixed image never reaches the cases below.
    if (ImageSize(D) > 0) return ImageTo(ci, D, p, n, csInvalidBinaryValue);
    switch (D) {
    case dtString:
    case dtExtString: {
        std::string text;
        std::int32_t len = n;
        if (plain)
            TDataConverters::InternalBytesToAStr(p, len, text);
        else
            text.assign(reinterpret_cast<const char*>(p), size_t(std::max(n, 0)));
        ci.SourceLen = std::int32_t(text.size());
        return D == dtString
                   ? TDataConverters::InternalWritePAChar(text.c_str(), ci.SourceOffset, ci.SourceLen,
                                                          ci.Dest, ci.DestOffset, ci.DestLen,
                                                          ci.IgnoreConvertErrors)
                   : TDataConverters::InternalWriteExtPAChar(ci.StringHeap, text.c_str(), ci.SourceOffset,
                                                             ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen,
                                                             ci.IgnoreConvertErrors);
    }
    case dtWideString:
    case dtExtWideString: {
        std::u16string text;
        const int count = std::max(n, 0);
        // An odd last byte that is not zero becomes a character of its own: 41 00 42 gives the
        // units 0041 and 0042. Ending in a nonzero unit, this text needs no trimming.
        if (plain && count % 2 == 1 && p[count - 1] != 0) {
            text.resize(size_t(count + 1) / 2);
            std::memcpy(text.data(), p, size_t(count - 1));
            text.back() = p[count - 1];
        } else if (plain) {
            // An odd last byte is zero here and is dropped by the division, so 41 00 00 gives just
            // 0041.
            text.resize(size_t(count / 2));
            std::memcpy(text.data(), p, text.size() * 2);
            while (!text.empty() && text.back() == 0)
                text.pop_back();
        } else {
            // The stored length is trusted to the byte: 5 bytes give 3 units, two copied whole and
            // the last made from the single byte. Zero units at the end stay.
            text.resize(size_t(count + 1) / 2);
            std::memcpy(text.data(), p, size_t(count / 2) * 2);
            if (count % 2 == 1) text.back() = p[count - 1];
        }
        // From here on the length counts UTF-16 units, not bytes, and SourceOffset is applied to
        // the converted text.
        ci.SourceLen = std::int32_t(text.size());
        return D == dtWideString
                   ? TDataConverters::InternalWritePWChar(text.c_str(), ci.SourceOffset, ci.SourceLen,
                                                          ci.Dest, ci.DestOffset, ci.DestLen,
                                                          ci.IgnoreConvertErrors)
                   : TDataConverters::InternalWriteExtPWChar(ci.StringHeap, text.c_str(), ci.SourceOffset,
                                                             ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen,
                                                             ci.IgnoreConvertErrors);
    }
    case dtBytes:
        // The copy takes its length from ci.SourceLen, so the length found above has to be written
        // there first; for the forms with a prefix it replaces what the caller passed. The other
        // byte and blob cases do the same.
        ci.SourceLen = n;
        return TDataConverters::InternalCopyToBytes(p, ci.SourceOffset, ci.SourceLen, ci.Dest, ci.DestOffset,
                                                    ci.DestLen, ci.IgnoreConvertErrors);
    case dtVarBytes:
        ci.SourceLen = n;
        return TDataConverters::InternalCopyToVarBytes(p, ci.SourceOffset, ci.SourceLen, ci.Dest,
                                                       ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
    case dtExtBytes:
        ci.SourceLen = n;
        return TDataConverters::InternalCopyToExtBytes(ci.StringHeap, p, ci.SourceOffset, ci.SourceLen,
                                                       ci.Dest, ci.DestOffset, ci.DestLen,
                                                       ci.IgnoreConvertErrors);
    case dtExtVarBytes:
        ci.SourceLen = n;
        return TDataConverters::InternalCopyToExtVarBytes(ci.StringHeap, p, ci.SourceOffset, ci.SourceLen,
                                                          ci.Dest, ci.DestOffset, ci.DestLen,
                                                          ci.IgnoreConvertErrors);
    case dtBlob:
        ci.SourceLen = n;
        return TDataConverters::InternalCopyToBlob(p, ci.SourceOffset, ci.SourceLen, ci.Dest, ci.DestOffset,
                                                   ci.DestLen, ci.IgnoreConvertErrors);
    case dtVariant: {
        // With 10 bytes, offset 4 leaves 6 and offset 12 leaves none; in the latter case the
        // pointer stays at p instead of moving past the data.
        const int m = std::max(n - ci.SourceOffset, 0);
        VariantAt(ci.Dest).Value =
            Variant::FromBytes(std::span<const std::uint8_t>(p + (m > 0 ? ci.SourceOffset : 0), size_t(m)));
        ci.SourceLen = m;
        return csSuccess;
    }
    case dtGuid: {
        // Other than 16 bytes is no GUID: the zero GUID under
        // IgnoreConvertErrors, still reported.
        std::string text;
        TConvertStatus status = csSuccess;
        if (n == 16) {
            text = GuidText(p);
        } else {
            if (!ci.IgnoreConvertErrors) return csInvalidGUIDValue;
            status = csInvalidGUIDValue;
            text = "{00000000-0000-0000-0000-000000000000}";
        }
        ci.SourceLen = std::int32_t(text.size());
        // Going through the text lets the GUID writer apply its own checks on the destination.
        return First(status, TDataConverters::InternalStrToGuid(text, ci.SourceLen, ci.Dest, ci.DestLen,
                                                                ci.IgnoreConvertErrors));
    }
    default:
        return csInvalidDataMapping;
    }
}

// Binds both types at compile time; D has to reach FromBinary early, as it already decides how a
// length prefix is read.
template <TDataType S, TDataType D> struct BinaryConv {
    static TConvertStatus Run(TConvertInfo& ci) { return FromBinary(ci, S, D); }
};

template <TDataType S, TDataType... Ds> void AddBinaryRow(ConverterTable& t) {
    (t.Set(S, Ds, &BinaryConv<S, Ds>::Run), ...);
}

// A type added here needs either an image size or a case in FromBinary; otherwise its entry
// returns csInvalidDataMapping.
#define MT_BINARY_DESTS                                                                                      \
    dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64, dtSingle, dtFloat, dtExtended, \
        dtBCD, dtFMTBCD, dtBoolean, dtDate, dtTime, dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset,        \
        dtString, dtExtString, dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtBytes,               \
        dtExtVarBytes, dtVariant, dtBlob, dtGuid

} // namespace

// One list serves all four sources, so each binary form also converts to itself, which fits the
// value to another length.
void types_detail::RegisterBinaryConverters(ConverterTable& t) {
    AddBinaryRow<dtBytes, MT_BINARY_DESTS>(t);
    AddBinaryRow<dtVarBytes, MT_BINARY_DESTS>(t);
    AddBinaryRow<dtExtBytes, MT_BINARY_DESTS>(t);
    AddBinaryRow<dtExtVarBytes, MT_BINARY_DESTS>(t);
}
