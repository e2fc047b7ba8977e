// Shared conversion primitives: bounded text and byte writes, heap buffers,
// blob and memo bridges, narrowing, decimal fitting, date and GUID text,
// time-stamp checks; and the cell helpers and output steps of the families.
#include "data/storage/AnsiText.h"
#include "data/storage/MemData.h"
#include "data/storage/MemHeap.h"
#include "data/storage/MemUtils.h"
#include "data/types/DataConverters.h"
#include "data/types/detail/ConvertCore.h"
#include "framework/Bcd.h"
#include "framework/DateTime.h"
#include "framework/Guid.h"
#include "framework/NumberFormat.h"
#include "framework/SharedExceptions.h"
#include "framework/Text.h"
#include "framework/TimeZones.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace types_detail;
using namespace storage_detail;

namespace {

// Moves values between caller buffers, string-heap cells, blobs and variants, and reports bad data
// as a status, with a clamped or replacement value stored under IgnoreConvertErrors. Bounded text
// and byte writes share one path: Bound works out how many units fit, then WriteText or CopyBytes
// fills a plain buffer or swaps in a new heap buffer; blobs and memos go through WriteBlob and
// ReadBlobText. The helpers in types_detail pick the writer that suits a target data type and
// refine its status. A cell that breaks a precondition, such as one without a blob, raises
// EAssertionFailed instead. Shared state is limited to two values built on first use and a buffer
// per thread for wide variant text.
[[noreturn]] void ContractBroken(const char* what) {
    throw EAssertionFailed(std::string(what) + " (CRDataTypeMap)");
}

// Leading and trailing blanks and control characters removed.
std::string TrimText(std::string_view s) {
    // The cast to unsigned char matters where char is signed: a byte from 0x80 up would otherwise
    // compare as negative and be trimmed like a blank, so accented letters at either end would
    // vanish. Text made only of blanks gives an empty string.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

// The settings a parse with Format uses: a private copy, so parses on two
// threads never see each other's formats.
TFormatSettings ParseSettings(const std::string& shortDate, const std::string& longTime,
                              const std::string& format) {
    TFormatSettings s = InternalFormatSettings();
    s.ShortDateFormat = shortDate;
    s.LongTimeFormat = longTime;
    // The separator is chosen from the whole format, not from its date half: "yyyy-mm-dd" parses
    // with '-', and a format without a hyphen, such as "dd.mm.yyyy", with '.'. The time separator
    // stays the one of the internal settings.
    s.DateSeparator = format.find('-') != std::string::npos ? '-' : '.';
    s.DecimalSeparator = '.';
    return s;
}

// The kind tells which half of the settings the format replaces: 0 the date pattern, 1 the time
// pattern, 2 both. The half that is not replaced for 0 and 1 comes from InternalFormatSettings. An
// empty format leaves the parse to the overload that takes no settings.
bool ParseDateTime(const std::string& str, const std::string& format, int kind, double& dt) {
    const std::string text = TrimText(str);
    if (format.empty()) return TryStrToDateTime(text, dt);
    std::string shortDate = format, longTime;
    if (kind == 1) {
        shortDate = InternalFormatSettings().ShortDateFormat;
        longTime = format;
    } else if (kind == 2) {
        // A combined format is split at its first blank: "yyyy-mm-dd hh:nn:ss" gives the date
        // pattern "yyyy-mm-dd" and the time pattern "hh:nn:ss". Without a blank the whole format
        // is the date pattern and the time pattern stays empty.
        const size_t blank = format.find(' ');
        if (blank != std::string::npos) {
            shortDate = format.substr(0, blank);
            longTime = format.substr(blank + 1);
        } else {
            longTime.clear();
        }
    } else {
        longTime = InternalFormatSettings().LongTimeFormat;
    }
    const TFormatSettings s = ParseSettings(shortDate, longTime, format);
    return TryStrToDateTime(text, dt, s);
}

// Date and time are judged separately, and a half that is all zero counts as absent. So 0-0-0
// 13:30:00 passes as a time alone and 2024-2-29 0:0:0 as a date alone, while 2023-2-29 fails, as
// does 0-5-1, because a date that is present needs a year above zero. Fractions of a second are
// not looked at.
bool ValidStampPart(const TSQLTimeStamp& t) {
    if (t.Year == 0 && t.Month == 0 && t.Day == 0 && t.Hour == 0 && t.Minute == 0 && t.Second == 0)
        return true;
    if (t.Year != 0 || t.Month != 0 || t.Day != 0) {
        if (t.Year <= 0 || t.Month < 1 || t.Month > 12 || t.Day < 1) return false;
        // Must stay behind the month check above, so that DaysInMonth is asked only about months 1
        // to 12.
        if (t.Day > DaysInMonth(t.Year, t.Month)) return false;
    }
    if (t.Hour != 0 || t.Minute != 0 || t.Second != 0)
        if (t.Hour > 23 || t.Minute > 59 || t.Second > 59) return false;
    return true;
}

// 30 December 1899 is day zero of TDateTime, so a replaced stamp denotes the same date as a
// date-time value of 0.
TSQLTimeStamp ReplacementStamp() {
    TSQLTimeStamp t;
    t.Year = 1899;
    t.Month = 12;
    t.Day = 30;
    return t;
}

// Counts units, not bytes, up to the terminator. The pointer must not be null; WriteText tests for
// that before it calls.
template <class Char> std::int32_t MeasureText(const Char* p) {
    std::int32_t n = 0;
    while (p[n] != 0)
        ++n;
    return n;
}

// The common head of the bounded writes: units to write and the room.
TConvertStatus Bound(std::int32_t SourceOffset, std::int32_t& SourceLen, std::int32_t DestOffset,
                     std::int32_t& DestLen, bool ignore, TConvertStatus cut, std::int32_t& count) {
    // Both lengths become net of their offsets here, even when the result is a cut, so callers
    // must not take them for the original values afterwards. With SourceLen 10, DestLen 6 and
    // DestOffset 2 the room is 4: the status is the cut, and count becomes 4 only when errors are
    // ignored.
    SourceLen -= SourceOffset;
    DestLen -= DestOffset;
    if (SourceLen > DestLen) {
        if (!ignore) return cut;
        // The room may be negative when DestOffset lies beyond DestLen, and count then is negative
        // too. Callers have to test for that before they copy.
        count = DestLen;
        return cut;
    }
    count = SourceLen;
    DestLen = SourceLen;
    return csSuccess;
}

// A new heap buffer of size bytes that keeps the first keep bytes of the
// old one (as far as the old one holds them); the old one goes back.
std::uint8_t* ReplaceHeapBuf(TStringHeap* heap, void* cell, std::int32_t size, std::int32_t oldSkip,
                             std::int32_t keep) {
    if (!heap) ContractBroken("No string heap for a heap value");
    // The new buffer is taken before the old one is given back, because the kept bytes are copied
    // from one to the other. The size asked for must cover oldSkip plus keep.
    auto* buf = static_cast<std::uint8_t*>(heap->NewBuf(size));
    void* old = LoadCell(cell);
    if (old) {
        if (keep > 0) {
            // The bytes before oldSkip are a header that is not carried over; the caller writes it
            // anew. The room is what the old buffer holds behind that header, which keeps the copy
            // from reading past a buffer shorter than the kept part.
            const std::int32_t room = std::max(0, TStringHeap::BufSize(old) - oldSkip);
            std::memcpy(buf + oldSkip, static_cast<std::uint8_t*>(old) + oldSkip,
                        static_cast<size_t>(std::min(keep, room)));
        }
        heap->DisposeBuf(old);
    }
    // The cell takes over the new buffer. Until this line it still holds the pointer just disposed
    // of, so nothing that reads the cell may come between.
    StoreCell(cell, buf);
    return buf;
}

// Lengths and offsets count units of Char; only the heap size and the copies are scaled to bytes.
// Dest is the text buffer itself, or with toHeap the cell that holds the pointer to it.
template <class Char>
TConvertStatus WriteText(TStringHeap* heap, bool toHeap, const Char* text, std::int32_t SourceOffset,
                         std::int32_t& SourceLen, void* Dest, std::int32_t DestOffset, std::int32_t& DestLen,
                         bool ignore) {
    // A negative length asks for zero-terminated text to be measured from its very start, before
    // SourceOffset is taken off. A null text counts as empty.
    if (SourceLen < 0) SourceLen = text ? MeasureText(text) : 0;
    std::int32_t count = 0;
    const TConvertStatus status =
        Bound(SourceOffset, SourceLen, DestOffset, DestLen, ignore, csStringTruncated, count);
    // Without the ignore flag a text that does not fit leaves the destination untouched.
    if (status != csSuccess && !ignore) return status;
    // A SourceOffset past the end of the source makes count negative as well: a length of 3 with
    // offset 5 gives -2. On this path nothing is written, not even a terminator.
    if (count < 0 || DestOffset < 0) {
        // A destination offset beyond the room: nothing fits.
        DestLen = std::max(DestOffset, 0);
        return status != csSuccess ? status : csSuccess;
    }
    Char* out;
    if (toHeap) {
        // The size is that of the joined text, not of this piece: appending 5 UTF-16 units at
        // offset 3 asks for (3 + 5 + 1) * 2 = 18 bytes and carries over the first 6 bytes of the
        // old buffer.
        out = reinterpret_cast<Char*>(ReplaceHeapBuf(heap, Dest,
                                                     (DestOffset + count + 1) * std::int32_t(sizeof(Char)), 0,
                                                     DestOffset * std::int32_t(sizeof(Char))));
    } else {
        out = static_cast<Char*>(Dest);
    }
    if (count > 0) std::memcpy(out + DestOffset, text + SourceOffset, size_t(count) * sizeof(Char));
    // The terminator goes behind the last unit and is not part of DestLen, so a plain destination
    // needs room for one unit more than its stated capacity.
    out[DestOffset + count] = 0;
    DestLen = count + DestOffset;
    return status;
}

// Plain is raw bytes in place, Var has a 16-bit length in front of the data, and the two Ext kinds
// keep the same images in a heap buffer that the cell points to.
enum class BytesKind { Plain, Var, Ext, ExtVar };

// Differs from WriteText in that SourceLen has to be a real length: bytes have no terminator to
// measure by. DestLen comes back as the full length including DestOffset, without the length
// prefix.
TConvertStatus CopyBytes(BytesKind kind, TStringHeap* heap, const void* Source, std::int32_t SourceOffset,
                         std::int32_t& SourceLen, void* Dest, std::int32_t DestOffset, std::int32_t& DestLen,
                         bool ignore) {
    std::int32_t count = 0;
    const TConvertStatus status =
        Bound(SourceOffset, SourceLen, DestOffset, DestLen, ignore, csBinaryTruncated, count);
    if (status != csSuccess && !ignore) return status;
    if (count < 0 || DestOffset < 0) {
        DestLen = std::max(DestOffset, 0);
        return status;
    }
    const auto* src = static_cast<const std::uint8_t*>(Source) + SourceOffset;
    switch (kind) {
    case BytesKind::Plain:
        if (count > 0) std::memcpy(static_cast<std::uint8_t*>(Dest) + DestOffset, src, size_t(count));
        break;
    case BytesKind::Var: {
        // The prefix holds the total, not the length of this piece: 4 bytes written at offset 6
        // give a prefix of 10. The data area starts behind the prefix, so offsets are counted from
        // byte 2.
        Store<std::uint16_t>(Dest, std::uint16_t(DestOffset + count));
        if (count > 0) std::memcpy(static_cast<std::uint8_t*>(Dest) + 2 + DestOffset, src, size_t(count));
        break;
    }
    case BytesKind::Ext: {
        std::uint8_t* buf = ReplaceHeapBuf(heap, Dest, DestOffset + count + 1, 0, DestOffset);
        if (count > 0) std::memcpy(buf + DestOffset, src, size_t(count));
        break;
    }
    case BytesKind::ExtVar: {
        // The 2 passed as oldSkip keeps the old prefix out of the copy, since the next line writes
        // the new total there. Only the DestOffset data bytes behind it are kept.
        std::uint8_t* buf = ReplaceHeapBuf(heap, Dest, DestOffset + count + 2, 2, DestOffset);
        Store<std::uint16_t>(buf, std::uint16_t(DestOffset + count));
        if (count > 0) std::memcpy(buf + 2 + DestOffset, src, size_t(count));
        break;
    }
    }
    DestLen = count + DestOffset;
    return status;
}

// SourceLen must already be net of SourceOffset; the three callers see to that. Offsets and
// lengths count units of the given size, 1 for bytes and 8-bit text or 2 for UTF-16, and are
// turned into bytes only for the write itself.
TConvertStatus WriteBlob(const void* src, int unit, std::int32_t SourceOffset, std::int32_t& SourceLen,
                         TBlob& blob, std::int32_t DestOffset, std::int32_t& DestLen, bool ignore,
                         TConvertStatus cut) {
    std::int32_t count = SourceLen;
    TConvertStatus status = csSuccess;
    // A DestLen of zero or less means no limit. With a limit of 10 and DestOffset 4, a source of 8
    // units is cut to 6 when errors are ignored, and otherwise refused before the blob is touched.
    if (DestLen > 0) {
        DestLen -= DestOffset;
        if (SourceLen > DestLen) {
            status = cut;
            if (!ignore) return status;
            count = std::max(DestLen, 0);
        }
    }
    DestOffset = std::max(DestOffset, 0);
    count = std::max(count, 0);
    // EnableRollback has to precede Clear and Write, which are the first changes to the contents.
    blob.EnableRollback();
    // A write at offset 0 replaces the value, and without the Clear a shorter value would keep the
    // tail of the longer one before it. A write at a higher offset continues what is already
    // there.
    if (DestOffset == 0) blob.Clear();
    if (count > 0)
        blob.Write(std::uint32_t(DestOffset * unit), std::uint32_t(count * unit),
                   static_cast<const std::uint8_t*>(src) + SourceOffset * unit);
    DestLen = count + DestOffset;
    return status;
}

// Stores the low bytes of the value once it is known to lie in lo to hi. With the ignore flag the
// nearest bound is stored, so 300 for an unsigned byte becomes 255 and -1 becomes 0, and the
// status still reports the range error. Without the flag the destination stays as it was.
TConvertStatus Narrow(std::int64_t v, std::int64_t lo, std::int64_t hi, void* dest, int size, bool ignore) {
    if (v < lo || v > hi) {
        if (!ignore) return csValueOutOfRange;
        v = v < lo ? lo : hi;
        std::memcpy(dest, &v, size_t(size));
        return csValueOutOfRange;
    }
    std::memcpy(dest, &v, size_t(size)); // little-endian: the low bytes
    return csSuccess;
}

} // namespace

// ---- unit-wide values ---------------------------------------------------------------

const TBcd& Bcd_0() {
    static const TBcd zero = [] {
        TBcd b;
        b.Precision = 8;
        b.SignSpecialPlaces = 2;
        return b;
    }();
    return zero;
}

// A snapshot of FormatSettings taken on the first call: later changes to the global settings do
// not reach the parses that use it. DecimalSeparator and the one-argument ChangeDecimalSeparator
// read the live settings instead, so the two may differ.
const TFormatSettings& InternalFormatSettings() {
    static const TFormatSettings settings = [] {
        const TFormatSettings& p = FormatSettings();
        TFormatSettings s;
        s.ShortDateFormat = p.ShortDateFormat;
        s.LongTimeFormat = p.LongTimeFormat;
        s.DateSeparator = p.DateSeparator;
        s.TimeSeparator = p.TimeSeparator;
        s.DecimalSeparator = p.DecimalSeparator;
        s.TimeAMString = p.TimeAMString;
        s.TimePMString = p.TimePMString;
        return s;
    }();
    return settings;
}

// ---- text to date and time ------------------------------------------------------------

bool TDataConverters::ConvertStrToDate(const std::string& Str, const std::string& Format, double& dt) {
    return ParseDateTime(Str, Format, 0, dt);
}
bool TDataConverters::ConvertStrToTime(const std::string& Str, const std::string& Format, double& dt) {
    return ParseDateTime(Str, Format, 1, dt);
}
bool TDataConverters::ConvertStrToDateTime(const std::string& Str, const std::string& Format, double& dt) {
    return ParseDateTime(Str, Format, 2, dt);
}

// The result is reset first and filled only after the parse and the range check have both passed,
// so after a false return the caller holds a default stamp and never a half-valid one.
bool TDataConverters::ConvertStrToSQLTimeStamp(const std::string& Str, const std::string& Format,
                                               TSQLTimeStamp& SQLTimeStamp) {
    double dt = 0;
    SQLTimeStamp = TSQLTimeStamp();
    if (!ParseDateTime(Str, Format, 2, dt)) return false;
    TSQLTimeStamp t = DateTimeToSQLTimeStamp(dt);
    if (!ValidStampPart(t)) return false;
    SQLTimeStamp = t;
    return true;
}

TConvertStatus TDataConverters::InternalStrToDate(const std::string& Str, const std::string& Format,
                                                  void* Dest, bool IgnoreConvertErrors) {
    double dt = 0;
    TConvertStatus status = csSuccess;
    if (ConvertStrToDate(Str, Format, dt)) {
        // A time part is cut off but does not stop the store: text that parses to noon gives a
        // fraction of 0.5, and the date is written with csDataTruncated whether or not errors are
        // ignored.
        if (dt != std::trunc(dt)) status = csDataTruncated;
    } else {
        if (!IgnoreConvertErrors) return csInvalidDateTimeValue;
        status = csInvalidDateTimeValue;
        dt = 0;
    }
    // The cell holds the day number of TTimeStamp, where 1 January 0001 is day 1. The replacement
    // value 0 is therefore stored as 693594, the number of 30 December 1899.
    Store<std::int32_t>(Dest, DateTimeToTimeStamp(dt).Date);
    return status;
}

TConvertStatus TDataConverters::InternalStrToTime(const std::string& Str, const std::string& Format,
                                                  void* Dest, bool IgnoreConvertErrors) {
    double dt = 0;
    TConvertStatus status = csSuccess;
    if (!ConvertStrToTime(Str, Format, dt)) {
        if (!IgnoreConvertErrors) return csInvalidDateTimeValue;
        status = csInvalidDateTimeValue;
        dt = 0;
    }
    // The cell holds milliseconds since midnight: 01:00:00 is stored as 3600000, and text that
    // fails to parse under IgnoreConvertErrors as 0, which is midnight.
    Store<std::int32_t>(Dest, DateTimeToTimeStamp(dt).Time);
    return status;
}

// ---- GUIDs ------------------------------------------------------------------------------

TConvertStatus TDataConverters::InternalStrToGuid(const std::string& Str, std::int32_t& SourceLen, void* Dest,
                                                  std::int32_t& DestLen, bool IgnoreConvertErrors) {
    std::string s = TrimText(Str);
    // Missing braces are added one side at a time, so the 36-character form becomes the
    // 38-character one. Text shorter than two characters is left alone and goes to the parser as
    // it is.
    if (s.size() >= 2) {
        if (s.front() != '{') s.insert(s.begin(), '{');
        if (s.back() != '}') s.push_back('}');
    }
    TConvertStatus status = csSuccess;
    TGUID guid;
    if (!TryStrToGUID(s, guid)) {
        if (!IgnoreConvertErrors) return csInvalidGUIDValue;
        status = csInvalidGUIDValue;
        s = "{00000000-0000-0000-0000-000000000000}";
    }
    SourceLen = std::int32_t(s.size());
    // The capacity passed in by the caller is overridden: Dest must have room for 38 characters
    // and the terminator. What is stored is the trimmed and braced input text with its letter
    // case, not a text rebuilt from the parsed GUID.
    DestLen = 38;
    const TConvertStatus write =
        InternalWritePAChar(s.c_str(), 0, SourceLen, Dest, 0, DestLen, IgnoreConvertErrors);
    return First(status, write);
}

// Takes the text form, not a TGUID. The bytes come out in the order in which the digits are
// written, so a text that starts with "12345678" gives 12 34 56 78, whereas a TGUID in
// little-endian memory would have that first group reversed.
TConvertStatus TDataConverters::InternalGuidToBytes(const void* Source, std::int32_t SourceLen, void* Dest,
                                                    std::int32_t DestLen, bool IgnoreConvertErrors) {
    if (DestLen < 16) {
        // Zeros under IgnoreConvertErrors, but still reported: a GUID cut
        // to less than its 16 bytes is no success.
        if (!IgnoreConvertErrors) return csBinaryTruncated;
        if (DestLen > 0) std::memset(Dest, 0, size_t(DestLen));
        return csBinaryTruncated;
    }
    std::string text(static_cast<const char*>(Source), size_t(std::max(SourceLen, 0)));
    // Starting at 1 and taking 36 characters drops both braces. Once the hyphens are gone too, 32
    // digits remain for a complete GUID.
    if (!text.empty() && text[0] == '{') text = text.substr(1, 36);
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    std::uint8_t bytes[16] = {};
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Each byte takes two digits. Decoding ends at the first pair that is incomplete or not
    // hexadecimal, and the bytes from there on keep the zeros they were initialised with, so 16
    // defined bytes are copied in any case.
    for (size_t i = 0; i < 16 && 2 * i + 1 < text.size(); ++i) {
        const int hi = hex(text[2 * i]), lo = hex(text[2 * i + 1]);
        if (hi < 0 || lo < 0) break;
        bytes[i] = std::uint8_t(hi << 4 | lo);
    }
    std::memcpy(Dest, bytes, 16);
    return csSuccess;
}

// ---- bounded text writes ------------------------------------------------------------------

TConvertStatus TDataConverters::InternalWritePAChar(const char* AStr, std::int32_t SourceOffset,
                                                    std::int32_t& SourceLen, void* Dest,
                                                    std::int32_t DestOffset, std::int32_t& DestLen,
                                                    bool IgnoreConvertErrors) {
    return WriteText<char>(nullptr, false, AStr, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                           IgnoreConvertErrors);
}
// Dest is a cell with a heap pointer, not a text buffer: WriteText puts a new buffer into the cell
// and gives the old one back, so a pointer read from the cell earlier is no longer valid after a
// successful call. StringHeap must not be null once something is to be written.
TConvertStatus TDataConverters::InternalWriteExtPAChar(TStringHeap* StringHeap, const char* AStr,
                                                       std::int32_t SourceOffset, std::int32_t& SourceLen,
                                                       void* Dest, std::int32_t DestOffset,
                                                       std::int32_t& DestLen, bool IgnoreConvertErrors) {
    return WriteText<char>(StringHeap, true, AStr, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                           IgnoreConvertErrors);
}
TConvertStatus TDataConverters::InternalWritePWChar(const char16_t* WStr, std::int32_t SourceOffset,
                                                    std::int32_t& SourceLen, void* Dest,
                                                    std::int32_t DestOffset, std::int32_t& DestLen,
                                                    bool IgnoreConvertErrors) {
    return WriteText<char16_t>(nullptr, false, WStr, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                               IgnoreConvertErrors);
}
TConvertStatus TDataConverters::InternalWriteExtPWChar(TStringHeap* StringHeap, const char16_t* WStr,
                                                       std::int32_t SourceOffset, std::int32_t& SourceLen,
                                                       void* Dest, std::int32_t DestOffset,
                                                       std::int32_t& DestLen, bool IgnoreConvertErrors) {
    return WriteText<char16_t>(StringHeap, true, WStr, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                               IgnoreConvertErrors);
}

// ---- reading text and bytes -------------------------------------------------------------

std::string TDataConverters::InternalReadAStr(const void* Source, std::int32_t SourceLen) {
    // A negative length gives empty text here; unlike the write functions, the read functions do
    // not measure. A caller with zero-terminated text has to know its length first.
    return std::string(static_cast<const char*>(Source), size_t(std::max(SourceLen, 0)));
}
std::string TDataConverters::InternalReadExtAStr(const void* Source, std::int32_t SourceLen) {
    // The cell holds a pointer to the text, and a null pointer reads as an empty string.
    const void* p = LoadCell(Source);
    return p ? InternalReadAStr(p, SourceLen) : std::string();
}
std::u16string TDataConverters::InternalReadWStr(const void* Source, std::int32_t SourceLen) {
    std::u16string s(size_t(std::max(SourceLen, 0)), u'\0');
    // Copying by bytes puts no alignment demand on Source, which may lie at an odd address inside
    // a record. The length counts UTF-16 units, hence the factor 2.
    if (!s.empty()) std::memcpy(s.data(), Source, s.size() * 2);
    return s;
}
std::u16string TDataConverters::InternalReadExtWStr(const void* Source, std::int32_t SourceLen) {
    const void* p = LoadCell(Source);
    return p ? InternalReadWStr(p, SourceLen) : std::u16string();
}

void TDataConverters::InternalBytesToAStr(const void* Source, std::int32_t& SourceLen, std::string& AStr) {
    const auto* p = static_cast<const char*>(Source);
    // Zero bytes at the end are taken as padding and dropped, while those inside are kept: 'A', 0,
    // 'B', 0, 0 gives a SourceLen of 3. The shortened length goes back to the caller.
    if (SourceLen > 0)
        while (SourceLen > 0 && p[SourceLen - 1] == 0)
            --SourceLen;
    AStr.assign(p, size_t(std::max(SourceLen, 0)));
}

void TDataConverters::InternalVarBytesToAStr(const void* Source, std::string& AStr, std::int32_t& SourceLen) {
    // The length comes from the value's own 16-bit prefix. Whatever the caller passed in SourceLen
    // is overwritten.
    SourceLen = Load<std::int16_t>(Source);
    AStr.assign(static_cast<const char*>(Source) + 2, size_t(std::max(SourceLen, 0)));
}

// ---- bytes --------------------------------------------------------------------------------

TConvertStatus TDataConverters::InternalCopyToBytes(const void* Source, std::int32_t SourceOffset,
                                                    std::int32_t& SourceLen, void* Dest,
                                                    std::int32_t DestOffset, std::int32_t& DestLen,
                                                    bool IgnoreConvertErrors) {
    return CopyBytes(BytesKind::Plain, nullptr, Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                     IgnoreConvertErrors);
}
TConvertStatus TDataConverters::InternalCopyToVarBytes(const void* Source, std::int32_t SourceOffset,
                                                       std::int32_t& SourceLen, void* Dest,
                                                       std::int32_t DestOffset, std::int32_t& DestLen,
                                                       bool IgnoreConvertErrors) {
    return CopyBytes(BytesKind::Var, nullptr, Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                     IgnoreConvertErrors);
}
TConvertStatus TDataConverters::InternalCopyToExtBytes(TStringHeap* StringHeap, const void* Source,
                                                       std::int32_t SourceOffset, std::int32_t& SourceLen,
                                                       void* Dest, std::int32_t DestOffset,
                                                       std::int32_t& DestLen, bool IgnoreConvertErrors) {
    return CopyBytes(BytesKind::Ext, StringHeap, Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen,
                     IgnoreConvertErrors);
}
TConvertStatus TDataConverters::InternalCopyToExtVarBytes(TStringHeap* StringHeap, const void* Source,
                                                          std::int32_t SourceOffset, std::int32_t& SourceLen,
                                                          void* Dest, std::int32_t DestOffset,
                                                          std::int32_t& DestLen, bool IgnoreConvertErrors) {
    return CopyBytes(BytesKind::ExtVar, StringHeap, Source, SourceOffset, SourceLen, Dest, DestOffset,
                     DestLen, IgnoreConvertErrors);
}

// ---- blobs and memos -----------------------------------------------------------------------

TConvertStatus TDataConverters::InternalCopyToBlob(const void* Source, std::int32_t SourceOffset,
                                                   std::int32_t& SourceLen, void* Dest,
                                                   std::int32_t DestOffset, std::int32_t& DestLen,
                                                   bool IgnoreConvertErrors) {
    // WriteBlob expects the length without the skipped part, so the offset comes off here. The
    // memo functions below reach the same by computing the length from the string.
    SourceLen -= SourceOffset;
    return WriteBlob(Source, 1, SourceOffset, SourceLen, BlobAt(Dest), DestOffset, DestLen,
                     IgnoreConvertErrors, csBinaryTruncated);
}

TConvertStatus TDataConverters::InternalAStrToMemo(const std::string& AStr, std::int32_t SourceOffset,
                                                   std::int32_t& SourceLen, void* Dest,
                                                   std::int32_t DestOffset, std::int32_t& DestLen,
                                                   bool IgnoreConvertErrors) {
    SourceLen = std::int32_t(AStr.size()) - SourceOffset;
    TBlob& blob = BlobAt(Dest);
    // An empty blob may switch to 8-bit text, but one with contents must already hold it, since
    // one blob cannot mix both widths. The test runs before any Clear, so replacing a non-empty
    // UTF-16 memo from offset 0 raises as well.
    if (blob.GetSize() == 0)
        blob.SetIsUnicode(false);
    else if (blob.IsUnicode())
        ContractBroken("A memo holds UTF-16 text");
    return WriteBlob(AStr.data(), 1, SourceOffset, SourceLen, blob, DestOffset, DestLen, IgnoreConvertErrors,
                     csStringTruncated);
}

TConvertStatus TDataConverters::InternalWStrToWideMemo(const std::u16string& WStr, std::int32_t SourceOffset,
                                                       std::int32_t& SourceLen, void* Dest,
                                                       std::int32_t DestOffset, std::int32_t& DestLen,
                                                       bool IgnoreConvertErrors, bool IsMemo) {
    SourceLen = std::int32_t(WStr.size()) - SourceOffset;
    TBlob& blob = BlobAt(Dest);
    // With IsMemo false the blob is taken as plain storage: its text kind is neither checked nor
    // set, but the text is still written as two bytes per unit.
    if (IsMemo) {
        if (blob.GetSize() == 0)
            blob.SetIsUnicode(true);
        else if (!blob.IsUnicode())
            ContractBroken("A wide memo holds 8-bit text");
    }
    return WriteBlob(WStr.data(), 2, SourceOffset, SourceLen, blob, DestOffset, DestLen, IgnoreConvertErrors,
                     csStringTruncated);
}

namespace {

// Reads from SourceOffset up to the end or up to the room of the destination, whichever comes
// first. A blob of 20 bytes read as UTF-16 from offset 3 has 7 units left; with DestLen 5 and
// DestOffset 0 it yields 5 units and csStringTruncated. The shortened text is delivered along with
// that status, since there is no ignore flag here and the decision is left to the caller.
template <class Str>
TConvertStatus ReadBlobText(TBlob& blob, int unit, std::int32_t& SourceOffset, std::int32_t& SourceLen,
                            std::int32_t DestOffset, std::int32_t DestLen, Str& out) {
    SourceLen = std::int32_t(blob.GetSize() / std::uint32_t(unit)) - SourceOffset;
    const std::int32_t limit = DestLen - DestOffset;
    std::int32_t count = SourceLen;
    TConvertStatus status = csSuccess;
    // A DestLen of -1 means no limit. Other values are capacities, so 0 lets nothing through,
    // unlike in WriteBlob, where 0 lifts the limit.
    if (DestLen != -1 && limit < SourceLen) {
        count = limit;
        status = csStringTruncated;
    }
    out.clear();
    if (count > 0) {
        out.resize(size_t(count));
        blob.Read(std::uint32_t(SourceOffset * unit), std::uint32_t(count * unit), out.data());
    }
    // The offset has been used up, as out begins at the requested unit. Left as it was, it would
    // make a following write skip the same units again.
    SourceOffset = 0;
    return status;
}

} // namespace

TConvertStatus TDataConverters::InternalMemoToAStr(const void* Source, std::int32_t& SourceOffset,
                                                   std::int32_t& SourceLen, std::int32_t DestOffset,
                                                   std::int32_t DestLen, std::string& AStr) {
    TBlob& blob = BlobAt(Source);
    if (blob.IsUnicode()) ContractBroken("A memo holds UTF-16 text");
    return ReadBlobText(blob, 1, SourceOffset, SourceLen, DestOffset, DestLen, AStr);
}

TConvertStatus TDataConverters::InternalWideMemoToWStr(const void* Source, std::int32_t& SourceOffset,
                                                       std::int32_t& SourceLen, std::int32_t DestOffset,
                                                       std::int32_t DestLen, std::u16string& WStr,
                                                       bool IsMemo) {
    TBlob& blob = BlobAt(Source);
    if (IsMemo && !blob.IsUnicode()) ContractBroken("A wide memo holds 8-bit text");
    return ReadBlobText(blob, 2, SourceOffset, SourceLen, DestOffset, DestLen, WStr);
}

TConvertStatus TDataConverters::InternalMemoToWStr(const void* Source, std::int32_t& SourceOffset,
                                                   std::int32_t& SourceLen, std::int32_t DestOffset,
                                                   std::int32_t DestLen, std::u16string& WStr,
                                                   bool /*IsMemo*/) {
    // The ANSI code page here is single-byte: a character is a byte.
    std::string a;
    const TConvertStatus status = InternalMemoToAStr(Source, SourceOffset, SourceLen, DestOffset, DestLen, a);
    WStr = AnsiToWide(a);
    // After the read SourceLen still counts what the blob had left, not what was delivered. Here
    // it is set to the length of the converted and possibly shortened text, which is what a
    // following write needs.
    SourceLen = std::int32_t(WStr.size());
    SourceOffset = 0;
    return status;
}

TConvertStatus TDataConverters::InternalWideMemoToAStr(const void* Source, std::int32_t& SourceOffset,
                                                       std::int32_t& SourceLen, std::int32_t DestOffset,
                                                       std::int32_t DestLen, std::string& AStr, bool IsMemo) {
    std::u16string w;
    const TConvertStatus status =
        InternalWideMemoToWStr(Source, SourceOffset, SourceLen, DestOffset, DestLen, w, IsMemo);
    AStr = WideToAnsi(w);
    SourceLen = std::int32_t(AStr.size());
    SourceOffset = 0;
    return status;
}

// ---- integers and decimals ------------------------------------------------------------------

TConvertStatus TDataConverters::InternalInt64ToInt8(std::int64_t Value, void* Dest, bool Ignore) {
    return Narrow(Value, -128, 127, Dest, 1, Ignore);
}
TConvertStatus TDataConverters::InternalInt64ToUInt8(std::int64_t Value, void* Dest, bool Ignore) {
    return Narrow(Value, 0, 255, Dest, 1, Ignore);
}
TConvertStatus TDataConverters::InternalInt64ToInt16(std::int64_t Value, void* Dest, bool Ignore) {
    return Narrow(Value, -32768, 32767, Dest, 2, Ignore);
}
TConvertStatus TDataConverters::InternalInt64ToUInt16(std::int64_t Value, void* Dest, bool Ignore) {
    return Narrow(Value, 0, 65535, Dest, 2, Ignore);
}
TConvertStatus TDataConverters::InternalInt64ToInt32(std::int64_t Value, void* Dest, bool Ignore) {
    return Narrow(Value, INT32_MIN, INT32_MAX, Dest, 4, Ignore);
}
TConvertStatus TDataConverters::InternalInt64ToUInt32(std::int64_t Value, void* Dest, bool Ignore) {
    return Narrow(Value, 0, UINT32_MAX, Dest, 4, Ignore);
}

// Value is a decimal scaled by 10,000, so 12.5 arrives as 125000. Four decimals are all this form
// can hold, which is why only scales 0 to 3 need a check. DestLen merely helps to tell whether a
// size was given at all; the number of digits is not checked against it.
TConvertStatus TDataConverters::WriteInt64AsBCD(std::int64_t Value, void* Dest, std::int32_t DestLen,
                                                std::int32_t DestScale, bool IgnoreConvertErrors) {
    TConvertStatus status = csSuccess;
    if ((DestLen > 0 || DestScale > 0) && DestScale >= 0 && DestScale <= 3) {
        const std::int64_t step = DecValue[DestScale];
        if (Value % step != 0) {
            if (!IgnoreConvertErrors) return csInvalidValueScale;
            status = csInvalidValueScale;
            // The division truncates toward zero, so digits are dropped and not rounded: with a
            // step of 100 the value 12399 becomes 12300 and -12399 becomes -12300.
            Value = Value / step * step;
        }
    }
    Store<std::int64_t>(Dest, Value);
    return status;
}

// Turns a digit-wise decimal into the 64-bit form scaled by 10,000. For 12.5 the integer digits
// give 12, then the four decimal places add 5, 0, 0 and 0, which makes 125000. More than four
// decimals are refused, or cut off first when errors are ignored.
TConvertStatus TDataConverters::InternalFMTBCDToBCDAsInt64(const TBcd& Bcd, void* Dest, std::int32_t DestLen,
                                                           std::int32_t DestScale, bool IgnoreConvertErrors) {
    TConvertStatus fraction = csSuccess;
    TBcd value = Bcd;
    if (GetBcdScale(Bcd) > 4) {
        if (!IgnoreConvertErrors) return csFractionTruncated;
        fraction = csFractionTruncated;
        TBcd cut;
        NormalizeBcd(Bcd, cut, std::max(GetBcdPrecision(Bcd), 1) + 4, 4);
        value = cut;
    }
    // The value times 10,000, digit by digit, with the 64-bit range checked.
    const int places = value.SignSpecialPlaces & 0x3F;
    const bool negative = (value.SignSpecialPlaces & 0x80) != 0;
    const int intDigits = std::max(value.Precision - places, 0);
    // The 128-bit accumulator stops at 2^64, above both signed limits. Without the stop a long run
    // of digits could wrap around and look like a small, valid number.
    const unsigned __int128 cap = (unsigned __int128)(1) << 64;
    unsigned __int128 raw = 0;
    auto push = [&](int digit) {
        raw = raw * 10 + unsigned(digit);
        if (raw > cap) raw = cap; // beyond any 64-bit value; stays there
    };
    for (int i = 0; i < intDigits; ++i)
        push(BcdDigit(value, i));
    for (int k = 0; k < 4; ++k)
        push(k < places && intDigits + k < value.Precision ? BcdDigit(value, intDigits + k) : 0);
    const bool overflow = raw == cap;
    TConvertStatus range = csSuccess;
    std::int64_t v;
    // The negative side reaches one further than the positive one: 2^63 is allowed with a minus
    // sign, 2^63 - 1 without.
    const unsigned __int128 limit =
        negative ? (unsigned __int128)(1) << 63 : ((unsigned __int128)(1) << 63) - 1;
    if (overflow || raw > limit) {
        range = csValueOutOfRange;
        v = negative ? INT64_MIN : INT64_MAX;
    } else {
        // Subtracting 1 before the negation and again after it reaches INT64_MIN without ever
        // forming +2^63, which a signed 64-bit integer cannot hold.
        v = negative ? -std::int64_t(raw - 1) - 1 : std::int64_t(raw);
        if (negative && raw == 0) v = 0;
    }
    const TConvertStatus scale = WriteInt64AsBCD(v, Dest, DestLen, DestScale, IgnoreConvertErrors);
    // When several things went wrong the most serious is reported: the range before the lost
    // fraction, and that before the scale of the destination.
    if (range != csSuccess) return range;
    if (fraction != csSuccess) return fraction;
    return scale;
}

TConvertStatus TDataConverters::InternalBCDToFMTBCD(const TBcd& Bcd, void* Dest, std::int32_t DestLen,
                                                    std::int32_t DestScale, bool IgnoreConvertErrors) {
    // Neither a length nor a scale means that no size was declared, and the value is stored digit
    // for digit.
    if (DestLen <= 0 && DestScale <= 0) {
        Store<TBcd>(Dest, Bcd);
        return csSuccess;
    }
    TBcd value = Bcd;
    TConvertStatus status = csSuccess;
    int p = GetBcdPrecision(value);
    const int s = GetBcdScale(value);
    if (DestScale >= 0 && DestScale < s) {
        if (!IgnoreConvertErrors) return csInvalidValueScale;
        status = csInvalidValueScale;
        TBcd cut;
        // The precision asked for is that of the integer digits plus the wanted scale, and at
        // least 1, so that a value without integer digits keeps a digit position.
        NormalizeBcd(value, cut, std::max(p - s + DestScale, 1), DestScale);
        value = cut;
        p = GetBcdPrecision(value);
    }
    // The integer digits must fit beside the scale too: 1234.5 has five
    // digits but no place in five digits with two decimals.
    const int intDigits = p - GetBcdScale(value);
    if (DestLen >= 0 && (DestLen < p || (DestScale >= 0 && intDigits > DestLen - DestScale))) {
        if (!IgnoreConvertErrors) return csValueOutOfRange;
        status = csValueOutOfRange;
        // An oversized value is replaced by the largest one the size can show, with the sign of
        // the original. For 1234.5 in five digits with two decimals, whole is 3 and the text
        // becomes "999.99"; for -1234.5 it is "-999.99". If no integer place is left, the text
        // starts with "0".
        if (DestLen == 0) {
            value = Bcd_0();
        } else {
            const int whole = DestLen - std::max(DestScale, 0);
            std::string text = whole > 0 ? std::string(size_t(whole), '9') : std::string("0");
            if (DestScale > 0) text += '.' + std::string(size_t(DestScale), '9');
            if (IsBcdNegative(Bcd)) text.insert(text.begin(), '-');
            // The text above is built with a dot, so it must also be parsed with one. Under a
            // comma setting the global format would not accept it.
            TFormatSettings dot = FormatSettings();
            dot.DecimalSeparator = '.';
            value = StrToBcd(text, dot);
        }
    }
    Store<TBcd>(Dest, value);
    return status;
}

// ---- variants ------------------------------------------------------------------------------

TConvertStatus TDataConverters::InternalVariantToBytes(const Variant& v, const void*& Buf,
                                                       std::int32_t& Size) {
    Buf = nullptr;
    Size = 0;
    const TVarType t = v.VType();
    if (v.IsArray()) {
        const auto bytes = v.ByteData();
        Buf = bytes.data();
        Size = std::int32_t(bytes.size());
        return csSuccess;
    }
    switch (t) {
    case varEmpty:
    case varNull:
        return csSuccess;
    case varSmallint:
    case varWord:
        Buf = v.DataPtr(), Size = 2;
        return csSuccess;
    case varInteger:
    case varSingle:
    case varLongWord:
        Buf = v.DataPtr(), Size = 4;
        return csSuccess;
    case varDouble:
    case varCurrency:
    case varDate:
    case varInt64:
    case varUInt64:
        Buf = v.DataPtr(), Size = 8;
        return csSuccess;
    case varBoolean:
    case varShortInt:
    case varByte:
        Buf = v.DataPtr(), Size = 1;
        return csSuccess;
    case varString:
        // 8-bit text is held as its bytes: they and their terminator.
        Buf = v.TextRef().c_str(), Size = std::int32_t(v.TextRef().size()) + 1;
        return csSuccess;
    case varOleStr:
    case varUString: {
        // Wide text is held as UTF-8: its UTF-16 form is made here and
        // kept for the calling thread until its next call.
        thread_local std::u16string wide;
        wide = v.AsWideString();
        // The size is in bytes and includes the terminator: a text of two UTF-16 units gives (2 +
        // 1) * 2 = 6.
        Buf = wide.c_str(), Size = std::int32_t(wide.size() + 1) * 2;
        return csSuccess;
    }
    default:
        return csInvalidDataMapping;
    }
}

// ---- time stamps -----------------------------------------------------------------------------

void TDataConverters::InternalSQLTimeStampToSQLTimeStampOffset(const void* Source, void* Dest) {
    TSQLTimeStampOffset o;
    // Both structures must share their first 16 bytes, date, time and fraction, with the offset
    // behind them. The same layout is relied on when an offset stamp is read.
    std::memcpy(static_cast<void*>(&o), Source, 16);
    // The offset in force at the stamp's own local time; a stamp without a
    // date takes today's.
    int m = GetLocalTimeZoneOffset();
    TSQLTimeStamp t;
    std::memcpy(&t, Source, 16);
    TDateTime local;
    // The year is tested separately because ValidStampPart accepts a stamp without a date, which
    // has no day to look up an offset for. An invalid stamp also keeps the current offset taken
    // above.
    if (t.Year != 0 && ValidStampPart(t) &&
        TryEncodeDateTime(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, 0, local))
        m = int(GetUTCOffset(local) / 60);
    // The offset is in minutes and is split so that the minutes stay within 0 to 59: 330 gives 5
    // and 30, and -210 gives -3 and 30. InternalReadSQLTimeStampOffset insists on that range.
    o.TimeZoneHour = std::int16_t(m / 60);
    o.TimeZoneMinute = std::int16_t(std::abs(m) % 60);
    Store(Dest, o);
}

// Source is a double that counts milliseconds, with whole days in front: 172801000 is day 2 and
// 1000 ms. The result is filled in on errors as well, so a caller that ignores errors can go on
// with it.
TConvertStatus TDataConverters::InternalReadTimeStamp(const void* Source, TTimeStamp& ts) {
    const double ms = std::nearbyint(Load<double>(Source));
    // A count off the calendar (past 31 December 9999, or not a number)
    // is no time stamp.
    if (!(std::fabs(ms) < 3652060.0 * 86400000)) {
        ts.Date = 693594, ts.Time = 0;
        return csInvalidDateTimeValue;
    }
    const auto whole = std::int64_t(ms);
    ts.Date = std::int32_t(whole / 86400000);
    ts.Time = std::int32_t(whole % 86400000);
    TConvertStatus status = csSuccess;
    // Division and remainder truncate toward zero, so a negative count can show in either part: -5
    // ms gives day 0 and time -5, and only the time is replaced. Both parts therefore need their
    // own test.
    if (ts.Date < 0) ts.Date = 693594, status = csInvalidDateTimeValue;
    if (ts.Time < 0) ts.Time = 0, status = csInvalidDateTimeValue;
    return status;
}

TConvertStatus TDataConverters::InternalReadSQLTimeStamp(const void* Source, TSQLTimeStamp& SQLTimeStamp) {
    std::memcpy(&SQLTimeStamp, Source, 16);
    if (ValidStampPart(SQLTimeStamp)) return csSuccess;
    // The caller gets a usable date along with the error status and decides by its own ignore flag
    // whether to use it.
    SQLTimeStamp = ReplacementStamp();
    return csInvalidSQLTimeStampValue;
}

TConvertStatus TDataConverters::InternalReadSQLTimeStampOffset(const void* Source,
                                                               TSQLTimeStampOffset& SQLTimeStampOffset) {
    std::memcpy(&SQLTimeStampOffset, Source, 20);
    TSQLTimeStamp t;
    std::memcpy(&t, Source, 16);
    if (!ValidStampPart(t)) {
        t = ReplacementStamp();
        // Only the 16 bytes of date and time are replaced; the offset behind them stays as it was
        // read.
        std::memcpy(static_cast<void*>(&SQLTimeStampOffset), &t, 16);
        return csInvalidSQLTimeStampValue;
    }
    if (SQLTimeStampOffset.TimeZoneMinute < 0 || SQLTimeStampOffset.TimeZoneMinute > 59) {
        SQLTimeStampOffset.TimeZoneMinute = 0;
        return csInvalidSQLTimeStampValue;
    }
    return csSuccess;
}

// ---- other -------------------------------------------------------------------------------------

void TDataConverters::ChangeDecimalSeparator(std::string& Num, char NewDecimalSeparator) {
    // Only the first comma or dot is exchanged, so the number must not contain group separators:
    // "1234,5" becomes "1234.5", but in "1,234.5" the grouping comma would be the one changed.
    const size_t p = Num.find_first_of(",.");
    if (p != std::string::npos) Num[p] = NewDecimalSeparator;
}
void TDataConverters::ChangeDecimalSeparator(std::string& Num) {
    ChangeDecimalSeparator(Num, FormatSettings().DecimalSeparator);
}

// This and the copies below serve types whose source and destination images are identical. They
// move a fixed number of bytes, look at no length or offset, and leave the lengths in ci alone.
TConvertStatus TDataConverters::CopyByte(TConvertInfo& ci) {
    std::memcpy(ci.Dest, ci.Source, 1);
    return csSuccess;
}
TConvertStatus TDataConverters::CopyInt16(TConvertInfo& ci) {
    std::memcpy(ci.Dest, ci.Source, 2);
    return csSuccess;
}
TConvertStatus TDataConverters::CopyInt32(TConvertInfo& ci) {
    std::memcpy(ci.Dest, ci.Source, 4);
    return csSuccess;
}
TConvertStatus TDataConverters::CopyInt64(TConvertInfo& ci) {
    std::memcpy(ci.Dest, ci.Source, 8);
    return csSuccess;
}
TConvertStatus TDataConverters::CopyPtr(TConvertInfo& ci) {
    // Copies the pointer only, so both cells then refer to the same object. No reference is
    // counted here.
    std::memcpy(ci.Dest, ci.Source, sizeof(void*));
    return csSuccess;
}

// ============================================================ family helpers

namespace types_detail {
using namespace storage_detail;

long double LoadExtended(const void* p) {
    // An extended value takes 10 bytes in a record, while a long double in memory is larger.
    // Starting from 0 gives the padding bytes that the copy does not reach a defined value.
    long double v = 0;
    std::memcpy(&v, p, 10);
    return v;
}
void StoreExtended(void* p, long double v) {
    std::memcpy(p, &v, 10);
}

// The cell must hold a blob already; none is created on demand, and a null pointer raises
// EAssertionFailed. The reference is borrowed from the cell.
TBlob& BlobAt(const void* cell) {
    auto* blob = static_cast<TBlob*>(LoadCell(cell));
    if (!blob) ContractBroken("No blob in a blob cell");
    return *blob;
}
TVariantObject& VariantAt(const void* cell) {
    auto* v = static_cast<TVariantObject*>(LoadCell(cell));
    if (!v) ContractBroken("No variant object in a variant cell");
    return *v;
}

bool IsIntegerType(TDataType t) {
    // Relies on the order of TDataType: the signed types and the unsigned types each have to stay
    // one unbroken run. The text and bytes tests below depend on the order in the same way, so a
    // type inserted into a run becomes part of it.
    return (t >= dtInt8 && t <= dtInt64) || (t >= dtUInt8 && t <= dtUInt64);
}
bool IsFloatType(TDataType t) {
    return t == dtSingle || t == dtFloat || t == dtCurrency || t == dtExtended;
}
bool IsTextType(TDataType t) {
    return t >= dtString && t <= dtExtWideString;
}
bool IsWideType(TDataType t) {
    return t == dtWideString || t == dtExtWideString || t == dtWideMemo;
}
bool IsBytesType(TDataType t) {
    return t >= dtBytes && t <= dtExtVarBytes;
}

// The number of bytes a value occupies in its cell; 0 means that the type has no fixed image
// listed here, as with text, bytes and blobs. StoreIntegerTo copies this many bytes, so the
// integer sizes must match the cells exactly.
int ImageSize(TDataType t) {
    switch (t) {
    case dtInt8:
    case dtUInt8:
        return 1;
    case dtInt16:
    case dtUInt16:
    case dtBoolean:
        return 2;
    case dtInt32:
    case dtUInt32:
    case dtSingle:
    case dtDate:
    case dtTime:
        return 4;
    case dtInt64:
    case dtUInt64:
    case dtFloat:
    case dtCurrency:
    case dtBCD:
    case dtDateTime:
        return 8;
    case dtExtended:
        return 10;
    case dtSQLTimeStamp:
        return 16;
    case dtSQLTimeStampOffset:
        return 20;
    case dtFMTBCD:
        return 34;
    default:
        return 0;
    }
}

bool WellFormedBcd(const TBcd& b) {
    // The precision has to be checked before the loop, because it sets how far Fraction is read.
    // The low six bits of SignSpecialPlaces are the number of decimals, which cannot exceed the
    // number of digits.
    if (b.Precision > MaxFMTBcdFractionSize || (b.SignSpecialPlaces & 0x3F) > b.Precision) return false;
    for (int i = 0; i < b.Precision; ++i)
        if ((i % 2 == 0 ? b.Fraction[i / 2] >> 4 : b.Fraction[i / 2] & 0x0F) > 9) return false;
    return true;
}

char DecimalSeparator() {
    return FormatSettings().DecimalSeparator;
}

std::string FloatText(long double v) {
    // The text is made from a double, so digits that only an extended value can carry are lost
    // here.
    return FloatToStr(double(v));
}

// Targets that are not 8-bit text go to WriteWideTo, which in turn hands 8-bit targets back. The
// two cannot call each other endlessly, because each handles its own three types itself and a type
// known to neither ends in WriteWideTo with csInvalidDataMapping.
TConvertStatus WriteAnsiTo(TConvertInfo& ci, TDataType D, const std::string& ansi, bool overflowStatus) {
    TConvertStatus status;
    ci.SourceLen = std::int32_t(ansi.size());
    switch (D) {
    case dtString:
        status = TDataConverters::InternalWritePAChar(ansi.c_str(), 0, ci.SourceLen, ci.Dest, ci.DestOffset,
                                                      ci.DestLen, ci.IgnoreConvertErrors);
        break;
    case dtExtString:
        status =
            TDataConverters::InternalWriteExtPAChar(ci.StringHeap, ansi.c_str(), 0, ci.SourceLen, ci.Dest,
                                                    ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
        break;
    case dtMemo:
        return TDataConverters::InternalAStrToMemo(ansi, ci.SourceOffset, ci.SourceLen, ci.Dest,
                                                   ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
    default:
        return WriteWideTo(ci, D, AnsiToWide(ansi), overflowStatus);
    }
    // For values that make no sense when cut, the caller asks for a cut to be reported as
    // csValueOverflow. Memo targets have already returned above and keep csStringTruncated.
    return overflowStatus && status == csStringTruncated ? csValueOverflow : status;
}

TConvertStatus WriteWideTo(TConvertInfo& ci, TDataType D, const std::u16string& wide, bool overflowStatus) {
    TConvertStatus status;
    ci.SourceLen = std::int32_t(wide.size());
    switch (D) {
    case dtWideString:
        status = TDataConverters::InternalWritePWChar(wide.c_str(), 0, ci.SourceLen, ci.Dest, ci.DestOffset,
                                                      ci.DestLen, ci.IgnoreConvertErrors);
        break;
    case dtExtWideString:
        status =
            TDataConverters::InternalWriteExtPWChar(ci.StringHeap, wide.c_str(), 0, ci.SourceLen, ci.Dest,
                                                    ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
        break;
    case dtWideMemo:
        return TDataConverters::InternalWStrToWideMemo(wide, ci.SourceOffset, ci.SourceLen, ci.Dest,
                                                       ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors,
                                                       true);
    case dtString:
    case dtExtString:
    case dtMemo:
        return WriteAnsiTo(ci, D, WideToAnsi(wide), overflowStatus);
    default:
        return csInvalidDataMapping;
    }
    return overflowStatus && status == csStringTruncated ? csValueOverflow : status;
}

TConvertStatus WriteUtf8To(TConvertInfo& ci, TDataType D, const std::string& utf8, bool overflowStatus) {
    // The width of the target decides the conversion, so text goes from UTF-8 to its final form in
    // one step and not by way of the other width.
    if (IsWideType(D)) return WriteWideTo(ci, D, Utf8ToUtf16(utf8), overflowStatus);
    return WriteAnsiTo(ci, D, Utf8ToCp1252(utf8), overflowStatus);
}

TConvertStatus WriteNumericText(TConvertInfo& ci, TDataType D, const std::string& text) {
    TConvertStatus pre = csSuccess;
    const bool memo = D == dtMemo || D == dtWideMemo;
    // Has to run before the write, which overwrites ci.DestLen with the resulting length. A memo
    // with a DestLen of zero or less has no limit and is let through.
    if (ci.DestLen < std::int32_t(text.size()) && !(memo && ci.DestLen <= 0)) {
        const size_t p = text.find(DecimalSeparator());
        // A cut behind the integer digits costs only decimals, one within them changes the number.
        // With "123.45" the separator is at 3: a DestLen of 4 gives csFractionTruncated, a DestLen
        // of 2 gives csValueOverflow. This status is passed to First ahead of the writer's plain
        // csStringTruncated.
        pre = p != std::string::npos && ci.DestLen >= std::int32_t(p) ? csFractionTruncated : csValueOverflow;
    }
    const TConvertStatus write = WriteUtf8To(ci, D, text, false);
    return First(pre, write);
}

TConvertStatus WriteRawBytes(TConvertInfo& ci, TDataType D, const void* p, int n) {
    ci.SourceLen = n;
    // The capacity is copied so that ci.DestLen keeps its value for the targets that take the
    // copy. Only dtExtBytes passes ci.DestLen itself and so hands the written length back. Offsets
    // are 0 throughout: the bytes always replace the whole value.
    std::int32_t destLen = ci.DestLen;
    switch (D) {
    case dtBytes:
        return TDataConverters::InternalCopyToBytes(p, 0, ci.SourceLen, ci.Dest, 0, destLen,
                                                    ci.IgnoreConvertErrors);
    case dtVarBytes:
        return TDataConverters::InternalCopyToVarBytes(p, 0, ci.SourceLen, ci.Dest, 0, destLen,
                                                       ci.IgnoreConvertErrors);
    case dtExtBytes:
        return TDataConverters::InternalCopyToExtBytes(ci.StringHeap, p, 0, ci.SourceLen, ci.Dest, 0,
                                                       ci.DestLen, ci.IgnoreConvertErrors);
    case dtExtVarBytes:
        return TDataConverters::InternalCopyToExtVarBytes(ci.StringHeap, p, 0, ci.SourceLen, ci.Dest, 0,
                                                          destLen, ci.IgnoreConvertErrors);
    case dtBlob:
        return TDataConverters::InternalCopyToBlob(p, 0, ci.SourceLen, ci.Dest, 0, destLen,
                                                   ci.IgnoreConvertErrors);
    default:
        return csInvalidDataMapping;
    }
}

// A 128-bit parameter covers the signed and the unsigned 64-bit range at once, so one comparison
// serves all eight types. Out of range, the nearest bound is stored under the ignore flag: -5 for
// dtUInt16 becomes 0, with csValueOutOfRange as the status.
TConvertStatus StoreIntegerTo(__int128 v, TDataType D, void* dest, bool ignore) {
    __int128 lo, hi;
    switch (D) {
    case dtInt8:
        lo = INT8_MIN, hi = INT8_MAX;
        break;
    case dtUInt8:
        lo = 0, hi = UINT8_MAX;
        break;
    case dtInt16:
        lo = INT16_MIN, hi = INT16_MAX;
        break;
    case dtUInt16:
        lo = 0, hi = UINT16_MAX;
        break;
    case dtInt32:
        lo = INT32_MIN, hi = INT32_MAX;
        break;
    case dtUInt32:
        lo = 0, hi = UINT32_MAX;
        break;
    case dtInt64:
        lo = INT64_MIN, hi = INT64_MAX;
        break;
    case dtUInt64:
        lo = 0, hi = UINT64_MAX;
        break;
    default:
        return csInvalidDataMapping;
    }
    TConvertStatus status = csSuccess;
    if (v < lo || v > hi) {
        if (!ignore) return csValueOutOfRange;
        status = csValueOutOfRange;
        v = v < lo ? lo : hi;
    }
    // The conversion to unsigned keeps the two's complement bits, so the low bytes are right for
    // negative values too: -2 as dtInt16 is stored as FE FF.
    const auto bits = static_cast<unsigned __int128>(v);
    std::memcpy(dest, &bits, size_t(ImageSize(D))); // little-endian: the low bytes
    return status;
}

void StoreFloatTo(long double v, TDataType D, void* dest) {
    switch (D) {
    case dtSingle:
        Store<float>(dest, float(v));
        break;
    case dtExtended:
        StoreExtended(dest, v);
        break;
    // dtFloat and dtCurrency share this branch: a currency value is held as a double, not as a
    // scaled integer.
    default:
        Store<double>(dest, double(v));
        break;
    }
}

TConvertStatus FloatToBCDValue(long double v, void* dest, std::int32_t destLen, std::int32_t destScale,
                               bool ignore, bool currency) {
    // The largest whole number that still fits a signed 64-bit integer after multiplication by
    // 10,000: it gives 9223372036854770000. A NaN is treated like a value below the lower bound.
    constexpr long double bound = 922337203685477.0L;
    TConvertStatus status = csSuccess;
    if (std::isnan(v) || v < -bound) {
        if (!ignore) return csValueOutOfRange;
        status = csValueOutOfRange;
        v = -bound;
    } else if (v > bound) {
        if (!ignore) return csValueOutOfRange;
        status = csValueOutOfRange;
        v = bound;
    }
    const long double whole = std::trunc(v);
    // Rounding the fraction to eight decimals removes binary noise before the digits are judged,
    // so 0.1 gives exactly 10000000 and does not count as cut. A fraction that rounds up to a
    // whole gives 100000000 and carries correctly: 1.999999999 ends as 20000.
    const long double f = std::nearbyint((v - whole) * 1e8L);
    const long double f4 = f / 1e4L;
    // f4 is the fraction in units of the fourth decimal, and what lies behind its point would be
    // lost: 1.23456 gives 2345.6 and a raw value of 12345. Currency values tolerate a rest of up
    // to 0.09 such units, so 1.234505 with its rest of 0.05 is not reported.
    const bool cut = currency ? std::fabs(f4 - std::trunc(f4)) > 0.09L : f4 != std::trunc(f4);
    if (cut && status == csSuccess) {
        status = csFractionTruncated;
        if (!ignore) return status;
    }
    const std::int64_t raw = std::int64_t(whole) * 10000 + std::int64_t(std::trunc(f4));
    return First(status, TDataConverters::WriteInt64AsBCD(raw, dest, destLen, destScale, ignore));
}

namespace {

// A number's general text with its exponent, if any, worked into the
// digits ("1E20" gives "100000000000000000000", "-2.5E-7" "-0.00000025").
std::string PlainDecimalText(const std::string& text, char separator) {
    const size_t e = text.find_first_of("eE");
    if (e == std::string::npos) return text;
    std::string digits = text.substr(0, e);
    const int exponent = std::atoi(text.c_str() + e + 1);
    const bool negative = !digits.empty() && digits[0] == '-';
    // The sign is set aside so that positions in the string count digits only; it is put back at
    // the end.
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.erase(0, 1);
    const size_t dot = digits.find(separator);
    long intDigits = long(dot == std::string::npos ? digits.size() : dot);
    if (dot != std::string::npos) digits.erase(dot, 1);
    // The exponent just moves the point within the bare digits. "1.5E3" has digits "15" and the
    // point at 1 + 3 = 4, which pads to "1500"; "1.25E1" puts it at 2 and gives "12.5"; "2.5E-7"
    // puts it at -6, so six zeros follow the leading "0" and separator.
    intDigits += exponent;
    std::string out;
    if (intDigits <= 0)
        out = std::string("0") + separator + std::string(size_t(-intDigits), '0') + digits;
    else if (size_t(intDigits) >= digits.size())
        out = digits + std::string(size_t(intDigits) - digits.size(), '0');
    else
        out = digits.substr(0, size_t(intDigits)) + separator + digits.substr(size_t(intDigits));
    return negative ? "-" + out : out;
}

} // namespace

// Goes through text, so the decimal gets the digits the number is displayed with and not its
// binary expansion. NaN and infinity are sorted out first because they have no digits; under the
// ignore flag they are stored as zero with csValueOutOfRange, as is text that the parser refuses.
TConvertStatus FloatToFMTBCDValue(long double v, void* dest, std::int32_t destLen, std::int32_t destScale,
                                  bool ignore) {
    TBcd bcd;
    TConvertStatus status = csSuccess;
    if (std::isnan(v) || std::isinf(v) ||
        !TryStrToBcd(PlainDecimalText(FloatText(v), DecimalSeparator()), bcd)) {
        if (!ignore) return csValueOutOfRange;
        status = csValueOutOfRange;
        bcd = Bcd_0();
    }
    return First(status, TDataConverters::InternalBCDToFMTBCD(bcd, dest, destLen, destScale, ignore));
}

} // namespace types_detail

// Makes the checked access of VariantAt available outside types_detail; an empty cell raises here
// as well.
TVariantObject& VariantCellObject(const void* cell) {
    return types_detail::VariantAt(cell);
}
