// Text forms of field values used by mixed-type comparisons.
#include "data/storage/detail/FieldText.h"
#include "data/storage/AnsiText.h"
#include "data/storage/MemData.h"
#include "framework/Bcd.h"
#include "framework/DateTime.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "framework/SQLTimeStamp.h"
#include "framework/Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace storage_detail {
namespace {

// Turns raw field buffers into text or numbers so that values of different types can be compared.
// FieldAsAnsiText picks the conversion by field type; FieldAsWideText handles wide text itself and
// sends every other type through it. Load copies the bytes out, since a value inside a record need
// not be aligned for its type. Both text functions may add to the caller's options, so the
// comparison has to read those after the call.
template <class T> T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

} // namespace

std::string FloatText(double value) {
    return Utf8ToCp1252(FloatToStr(value));
}

std::string DateTimeText(double dateTime, TDataType type) {
    // The locale's forms, as the process-wide settings give them.
    if (type == dtDate) return Utf8ToCp1252(DateToStr(dateTime));
    if (type == dtTime) return Utf8ToCp1252(TimeToStr(dateTime));
    // Every type other than dtDate and dtTime gets both parts.
    return Utf8ToCp1252(DateTimeToStr(dateTime));
}

// Digits lie two to a byte, high nibble first, and the low six bits of the second byte say how
// many are decimals. Precision 4, places 2 and bytes 12 34 (hex) build 1234, then divide by 100 to
// give 12.34.
double BcdToDouble(const void* bcd) {
    const auto* p = static_cast<const std::uint8_t*>(bcd);
    const int precision = p[0];
    const bool negative = (p[1] & 0x80) != 0;
    const int places = p[1] & 0x3F;
    long double v = 0;
    // The cap of 64 keeps the reads within the record's 32 bytes of nibbles.
    for (int i = 0; i < precision && i < 64; ++i) {
        const std::uint8_t byte = p[2 + i / 2];
        v = v * 10 + ((i % 2 == 0) ? (byte >> 4) : (byte & 0x0F));
    }
    v /= std::pow(10.0L, places);
    return double(negative ? -v : v);
}

std::string BcdToText(const void* bcd) {
    const auto* p = static_cast<const std::uint8_t*>(bcd);
    const int precision = std::min<int>(p[0], 64);
    // Held to the precision so that the split below never gets a negative position.
    const int places = std::min(p[1] & 0x3F, precision);
    std::string digits;
    for (int i = 0; i < precision; ++i) {
        const std::uint8_t byte = p[2 + i / 2];
        digits.push_back(char('0' + ((i % 2 == 0) ? (byte >> 4) : (byte & 0x0F))));
    }
    std::string intPart = digits.substr(0, size_t(precision - places));
    std::string frac = digits.substr(size_t(precision - places));
    // Zeros are dropped from the outer ends only: digits 01250 with two places split into "012"
    // and "50" and give "12.5". One integer digit stays, so a pure fraction reads "0.5".
    while (intPart.size() > 1 && intPart[0] == '0')
        intPart.erase(0, 1);
    if (intPart.empty()) intPart.push_back('0');
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    std::string s = ((p[1] & 0x80) ? "-" : "") + intPart;
    if (!frac.empty()) s += "." + frac;
    return s;
}

int CompareSQLTimeStamps(const void* a, const void* b, bool withOffset) {
    // Year (int16), month, day, hour, minute, second (uint16), fractions
    // (uint32) and, with offset, the zone's hour and minute (int16).
    auto key = [withOffset](const void* p) {
        const auto* s = static_cast<const std::uint8_t*>(p);
        // Counts every month as 31 days and a year as 372 (12 * 31). Valid dates still get rising
        // numbers, but the result is no real day count.
        std::int64_t days =
            Load<std::int16_t>(s) * 372LL + Load<std::uint16_t>(s + 2) * 31LL + Load<std::uint16_t>(s + 4);
        std::int64_t minutes = days * 1440 + Load<std::uint16_t>(s + 6) * 60LL + Load<std::uint16_t>(s + 8);
        if (withOffset) minutes -= Load<std::int16_t>(s + 16) * 60LL + Load<std::int16_t>(s + 18);
        // Seconds are scaled to make room for the fractions below them: 2 seconds and 500 give
        // 2000000500. The pair compares minutes first, and this part only breaks ties.
        return std::pair<std::int64_t, std::int64_t>(minutes, Load<std::uint16_t>(s + 10) * 1000000000LL +
                                                                  Load<std::uint32_t>(s + 12));
    };
    const auto ka = key(a), kb = key(b);
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

std::string FieldAsAnsiText(TData& data, const void* dataBuf, int dataLen, TDataType fieldType, bool isFixed,
                            TCompareOptions& opts) {
    // Applies to the string types alone; memo text is returned untrimmed.
    const bool trim = isFixed ? data.TrimFixedChar() : data.TrimVarChar();
    auto trimmed = [trim](std::string s) {
        if (trim)
            while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
                s.pop_back();
        return s;
    };
    switch (fieldType) {
    case dtString:
    case dtExtString:
        // Only the string cases accept a null buffer; the others read through the pointer at once.
        if (!dataBuf) return {};
        return trimmed(std::string(static_cast<const char*>(dataBuf), size_t(dataLen)));
    case dtWideString:
    case dtExtWideString:
        if (!dataBuf) return {};
        return trimmed(
            WideToAnsi(std::u16string_view(static_cast<const char16_t*>(dataBuf), size_t(dataLen))));
    case dtInt8:
        return std::to_string(Load<std::int8_t>(dataBuf));
    case dtInt16:
        return std::to_string(Load<std::int16_t>(dataBuf));
    case dtInt32:
        return std::to_string(Load<std::int32_t>(dataBuf));
    case dtInt64:
        return std::to_string(Load<std::int64_t>(dataBuf));
    case dtUInt8:
        return std::to_string(Load<std::uint8_t>(dataBuf));
    case dtUInt16:
        return std::to_string(Load<std::uint16_t>(dataBuf));
    case dtUInt32:
        return std::to_string(Load<std::uint32_t>(dataBuf));
    case dtUInt64:
        return std::to_string(Load<std::uint64_t>(dataBuf));
    case dtSingle:
        return FloatText(Load<float>(dataBuf));
    case dtFloat:
    case dtCurrency:
        return FloatText(Load<double>(dataBuf));
    case dtBCD:
        opts.Include(coCaseInsensitive);
        // The value is stored as an integer scaled by 10000, so 12500 becomes 1.25.
        return FloatText(double(Load<std::int64_t>(dataBuf)) / 10000.0);
    case dtFMTBCD:
        opts.Include(coCaseInsensitive);
        return BcdToStr(Load<TBcd>(dataBuf));
    case dtDate:
    case dtTime:
    case dtDateTime:
        return DateTimeText(Load<double>(dataBuf), fieldType);
    case dtGuid:
        opts.Include(coCaseInsensitive);
        // Read up to its terminating zero; dataLen is not used.
        return std::string(static_cast<const char*>(dataBuf));
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
        // The buffer holds a handle to the blob object, not the data itself, and a missing object
        // counts as empty text.
        auto* blob = static_cast<TBlob*>(TSharedObject::FromHandle(Load<void*>(dataBuf)));
        return blob ? blob->AsAnsiString() : std::string();
    }
    default:
        throw EConvertError("Cannot convert type");
    }
}

std::u16string FieldAsWideText(TData& data, const void* dataBuf, int dataLen, TDataType fieldType,
                               bool isFixed, TCompareOptions& opts) {
    // Wide text is kept out of the 8-bit route below, which would turn characters outside code
    // page 1252 into '?'.
    if (fieldType == dtWideString || fieldType == dtExtWideString) {
        if (!dataBuf) return {};
        // Here dataLen counts char16_t units, not bytes.
        std::u16string s(static_cast<const char16_t*>(dataBuf), size_t(dataLen));
        if (isFixed ? data.TrimFixedChar() : data.TrimVarChar())
            while (!s.empty() && (s.back() == u' ' || s.back() == 0))
                s.pop_back();
        return s;
    }
    if (fieldType == dtWideMemo) {
        auto* blob = static_cast<TBlob*>(TSharedObject::FromHandle(Load<void*>(dataBuf)));
        return blob ? blob->AsWideString() : std::u16string();
    }
    return AnsiToWide(FieldAsAnsiText(data, dataBuf, dataLen, fieldType, isFixed, opts));
}

} // namespace storage_detail
