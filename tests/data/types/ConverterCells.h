// A converter run for the family tests: source and destination cells of
// any internal type written from and read back as short literals, so a
// case is one line of a table.
//
// Literals: integers, floats, day numbers and milliseconds in decimal;
// dtBCD as its raw count of ten-thousandths; dtFMTBCD as decimal text;
// time stamps as "YYYY-MM-DD HH:NN:SS.FFF" (with " +HH:MM" for the offset
// form); text and memos as the text; bytes and blobs as hexadecimal pairs
// "01 02"; GUIDs as their text. A destination the converter left alone
// reads "-" (its cells start filled with a pattern, memos and blobs with
// the text "old").
#pragma once

#include "data/storage/AnsiText.h"
#include "data/storage/MemBlob.h"
#include "data/storage/MemHeap.h"
#include "data/types/DataConverters.h"
#include "framework/Bcd.h"
#include "framework/Text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace cells {

// Dest() fills the cell with this byte and Show() looks for it. A table cannot expect a value made
// only of it: 165 as dtUInt8 would read back as "-".
inline constexpr std::uint8_t kFill = 0xA5;

// A space goes before every byte but the first, so b needs room for a space, two digits and the
// terminator. With n at 0 the result is empty and p is not read.
inline std::string Hex(const std::uint8_t* p, int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", p[i]);
        s += b;
    }
    return s;
}

// The inverse of Hex. Pairs are read in base 16 and spaces are skipped, so "01 02" and "0102" both
// give the bytes 1 and 2. A pair that does not start with a hexadecimal digit makes std::stoi
// throw.
inline std::string Unhex(const std::string& s) {
    std::string out;
    for (size_t i = 0; i + 1 < s.size() + 1 && i < s.size();) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        out += char(std::stoi(s.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

// The separator is set explicitly so that decimal literals parse the same whatever a new
// TFormatSettings starts with. DecimalText does the same on the way back.
inline TBcd Decimal(const std::string& s) {
    TFormatSettings dot;
    dot.DecimalSeparator = '.';
    return StrToBcd(s, dot);
}

inline std::string DecimalText(const TBcd& b) {
    TFormatSettings dot;
    dot.DecimalSeparator = '.';
    return BcdToStr(b, dot);
}

// Holds the cells and the objects of one conversion. Call Source and Dest first, set further
// options on ci, then call Convert and Result. Text and bytes held by pointer come from Heap,
// blobs and variants are listed in FObjects, and both last as long as the Run.
class Run {
public:
    Run() {
        std::memset(FSource, 0, sizeof FSource);
        std::memset(FDest, kFill, sizeof FDest);
    }
    // The cells hold plain pointers, so the blobs and variants made by Put and Dest are released
    // through this list.
    ~Run() {
        for (TSharedObject* o : FObjects)
            o->Free();
    }
    // A copy would free the same objects twice, and its ci would still point at the cells of the
    // first Run.
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    TConvertInfo ci;
    TStringHeap Heap;

    // Writes the source value and points the record at it.
    void Source(TDataType t, const std::string& literal) {
        ci.StringHeap = &Heap;
        ci.Source = FSource;
        // The length counts characters for text and bytes for binary types. It is 0 for fixed-size
        // values and blobs.
        ci.SourceLen = Put(t, literal, FSource, true);
    }
    // Prepares an untouched destination of type t.
    void Dest(TDataType t, int destLen = 0, int destScale = 0) {
        FDestType = t;
        ci.Dest = FDest;
        // Show also needs this length: dtBytes and dtExtBytes keep no count of their own, so it
        // decides how many bytes are read back.
        ci.DestLen = destLen;
        ci.DestScale = destScale;
        std::memset(FDest, kFill, sizeof FDest);
        // These cells hold a pointer, and the fill pattern would be an invalid one. Null stands
        // for an untouched string or byte buffer, while blobs and variants get a real object
        // below.
        if (IsCellType(t)) {
            std::memset(FDest, 0, sizeof(void*));
            if (t == dtBlob || t == dtMemo || t == dtWideMemo) {
                // The wide form is chosen at construction and has to match the setter used next.
                // Show treats a blob that still holds "old" as untouched, so no case can expect
                // that text.
                auto* blob = new TBlob(t == dtWideMemo);
                FObjects.push_back(blob);
                if (t == dtWideMemo)
                    blob->SetAsWideString(u"old");
                else
                    blob->SetAsAnsiString("old");
                // The cell takes the address of the object, not its contents, hence the copy from
                // &blob.
                std::memcpy(FDest, &blob, sizeof blob);
            } else if (t == dtVariant) {
                // A new variant is empty, and Show reports an empty one as "-".
                auto* v = new TVariantObject;
                FObjects.push_back(v);
                std::memcpy(FDest, &v, sizeof v);
            }
        }
    }
    TConvertStatus Convert(TDataType s, TDataType d) {
        const TConvertFunc f = TDataConverters::Converter(s, d);
        // A type pair with no converter ends the test with an exception instead of a call through
        // a null pointer.
        if (!f) throw std::runtime_error("no converter");
        return f(ci);
    }
    // The destination read back as a literal ("-" when untouched).
    std::string Result() const { return Show(FDestType, FDest); }

    void* DestCell() { return FDest; }

    static bool IsCellType(TDataType t) {
        return t == dtExtString || t == dtExtWideString || t == dtExtBytes || t == dtExtVarBytes ||
               t == dtBlob || t == dtMemo || t == dtWideMemo || t == dtVariant;
    }

private:
    // Writes a literal into a cell; returns the value length for types that
    // keep one.
    int Put(TDataType t, const std::string& s, std::uint8_t* cell, bool) {
        switch (t) {
        case dtInt8:
        case dtUInt8:
        case dtInt16:
        case dtUInt16:
        case dtInt32:
        case dtUInt32:
        case dtInt64:
        case dtBoolean:
        case dtDate:
        case dtTime:
        case dtBCD: {
            // All eight bytes are written even for narrow types. On a little-endian machine the
            // low-order bytes come first, so a converter that reads one, two or four bytes still
            // finds the value: -1 gives FF in each of them.
            const long long v = std::stoll(s);
            std::memcpy(cell, &v, 8);
            return 0;
        }
        case dtUInt64: {
            // Kept apart from the signed types because std::stoll throws above
            // 9223372036854775807, while this type goes up to 18446744073709551615.
            const unsigned long long v = std::stoull(s);
            std::memcpy(cell, &v, 8);
            return 0;
        }
        case dtSingle: {
            // Parsed straight to float, so the literal is rounded once and not first to double.
            // Unlike std::stoll, the strto functions accept "nan" and give 0 for text they cannot
            // read.
            const float v = std::strtof(s.c_str(), nullptr);
            std::memcpy(cell, &v, 4);
            return 0;
        }
        case dtFloat:
        case dtCurrency:
        case dtDateTime: {
            const double v = std::strtod(s.c_str(), nullptr);
            std::memcpy(cell, &v, 8);
            return 0;
        }
        case dtExtended: {
            const long double v = std::strtold(s.c_str(), nullptr);
            // Only the ten bytes that carry the value in the x87 format are copied, without the
            // padding a long double has after them.
            std::memcpy(cell, &v, 10);
            return 0;
        }
        case dtFMTBCD: {
            const TBcd b = Decimal(s);
            std::memcpy(cell, &b, sizeof b);
            return 0;
        }
        case dtSQLTimeStamp:
        case dtSQLTimeStampOffset: {
            // Both stamp types are written through the longer structure. The plain form simply has
            // the zone fields behind its own 16 bytes.
            TSQLTimeStampOffset o;
            int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, f = 0, zh = 0, zm = 0;
            char sign = '+';
            // Fields absent from the literal keep their defaults, so a stamp without a zone gets
            // +00:00. The fraction is read as a whole number, not as decimals: ".250" gives 250
            // and ".1500" gives 1500, which is how a table writes a fraction beyond 999.
            std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d.%d %c%d:%d", &y, &mo, &d, &h, &mi, &se, &f, &sign, &zh,
                        &zm);
            o.Year = std::int16_t(y), o.Month = std::uint16_t(mo), o.Day = std::uint16_t(d);
            o.Hour = std::uint16_t(h), o.Minute = std::uint16_t(mi), o.Second = std::uint16_t(se);
            o.Fractions = std::uint32_t(f);
            // The sign goes on the hour alone and the minutes stay as written: "-03:30" becomes -3
            // and 30.
            o.TimeZoneHour = std::int16_t(sign == '-' ? -zh : zh), o.TimeZoneMinute = std::int16_t(zm);
            std::memcpy(cell, &o, sizeof o);
            return 0;
        }
        case dtString:
        case dtGuid: {
            const std::string a = Utf8ToCp1252(s);
            // The terminator is copied too, but the returned length leaves it out.
            std::memcpy(cell, a.c_str(), a.size() + 1);
            return int(a.size());
        }
        case dtWideString: {
            const std::u16string w = Utf8ToUtf16(s);
            std::memcpy(cell, w.c_str(), (w.size() + 1) * 2);
            // The length is in UTF-16 units, not bytes.
            return int(w.size());
        }
        case dtExtString: {
            const std::string a = Utf8ToCp1252(s);
            // The text lives in Heap and the cell gets only its address.
            void* buf = Heap.AllocStr(a.c_str(), int(a.size()));
            std::memcpy(cell, &buf, sizeof buf);
            return int(a.size());
        }
        case dtExtWideString: {
            const std::u16string w = Utf8ToUtf16(s);
            void* buf = Heap.AllocWideStr(w.c_str(), int(w.size()));
            std::memcpy(cell, &buf, sizeof buf);
            return int(w.size());
        }
        case dtBytes: {
            const std::string b = Unhex(s);
            std::memcpy(cell, b.data(), b.size());
            return int(b.size());
        }
        case dtVarBytes: {
            const std::string b = Unhex(s);
            const std::uint16_t n = std::uint16_t(b.size());
            // The count comes first and is not part of the returned length: "01 02" is stored as
            // 02 00 01 02 on a little-endian machine, with length 2.
            std::memcpy(cell, &n, 2);
            std::memcpy(cell + 2, b.data(), b.size());
            return int(b.size());
        }
        case dtExtBytes:
        case dtExtVarBytes: {
            const std::string b = Unhex(s);
            const bool var = t == dtExtVarBytes;
            // Two extra bytes are reserved for both types, though only dtExtVarBytes puts a count
            // there.
            auto* buf = static_cast<std::uint8_t*>(Heap.NewBuf(int(b.size()) + 2));
            const std::uint16_t n = std::uint16_t(b.size());
            if (var) std::memcpy(buf, &n, 2);
            std::memcpy(buf + (var ? 2 : 0), b.data(), b.size());
            std::memcpy(cell, &buf, sizeof buf);
            return int(b.size());
        }
        case dtBlob:
        case dtMemo:
        case dtWideMemo: {
            auto* blob = new TBlob(t == dtWideMemo);
            FObjects.push_back(blob);
            if (t == dtWideMemo)
                blob->SetAsWideString(Utf8ToUtf16(s));
            else if (t == dtMemo)
                blob->SetAsAnsiString(Utf8ToCp1252(s));
            else {
                const std::string b = Unhex(s);
                // An empty literal writes nothing and leaves the blob as it was created.
                if (!b.empty()) blob->Write(0, std::uint32_t(b.size()), b.data());
            }
            std::memcpy(cell, &blob, sizeof blob);
            return 0;
        }
        default:
            // Reached for dtVariant among others, so a variant can be a destination here but not a
            // source.
            throw std::runtime_error("no literal for this type");
        }
    }

    std::string Show(TDataType t, const std::uint8_t* cell) const {
        // A fixed-size image left as the fill pattern was not written; the
        // sizes are the in-memory widths of each type.
        auto untouched = [&](int image) {
            for (int i = 0; i < image; ++i)
                if (cell[i] != kFill) return false;
            return true;
        };
        // The text argument is built before the check, even from fill bytes. That suits plain
        // numbers; types whose formatting should not see the pattern test untouched themselves, as
        // dtFMTBCD does.
        const auto shown = [&](int image, std::string text) { return untouched(image) ? "-" : text; };
        auto cellPtr = [&] {
            void* p;
            std::memcpy(&p, cell, sizeof p);
            return p;
        };
        switch (t) {
        case dtInt8:
            return shown(1, std::to_string(std::int8_t(cell[0])));
        case dtUInt8:
            return shown(1, std::to_string(cell[0]));
        case dtInt16:
        case dtBoolean:
            return shown(2, std::to_string(Get<std::int16_t>(cell)));
        case dtUInt16:
            return shown(2, std::to_string(Get<std::uint16_t>(cell)));
        case dtInt32:
        case dtDate:
        case dtTime:
            return shown(4, std::to_string(Get<std::int32_t>(cell)));
        case dtUInt32:
            return shown(4, std::to_string(Get<std::uint32_t>(cell)));
        case dtInt64:
        case dtBCD:
            return shown(8, std::to_string(Get<std::int64_t>(cell)));
        case dtUInt64:
            return shown(8, std::to_string(Get<std::uint64_t>(cell)));
        case dtSingle:
            return shown(4, Number(Get<float>(cell)));
        case dtFloat:
        case dtCurrency:
        case dtDateTime:
            return shown(8, Number(Get<double>(cell)));
        case dtExtended: {
            // Cleared first because only ten bytes are copied in. The value is then shown with the
            // precision of a double.
            long double v = 0;
            std::memcpy(&v, cell, 10);
            return shown(10, Number(double(v)));
        }
        case dtFMTBCD:
            return untouched(34) ? "-" : DecimalText(Get<TBcd>(cell));
        case dtSQLTimeStamp:
        case dtSQLTimeStampOffset: {
            if (untouched(t == dtSQLTimeStamp ? 16 : 20)) return "-";
            // For a plain stamp the zone fields read here are leftover bytes, which is why they
            // are printed only for the offset type.
            const auto o = Get<TSQLTimeStampOffset>(cell);
            char b[64];
            std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03u", int(o.Year), o.Month, o.Day,
                          o.Hour, o.Minute, o.Second, o.Fractions);
            std::string r = b;
            if (t == dtSQLTimeStampOffset) {
                // The sign is taken from the hour field, and Zone in the date tests builds its
                // expected text by the same rule.
                std::snprintf(b, sizeof b, " %c%02d:%02d", o.TimeZoneHour < 0 ? '-' : '+',
                              std::abs(o.TimeZoneHour), int(o.TimeZoneMinute));
                r += b;
            }
            return r;
        }
        case dtString:
        case dtGuid:
            // An empty string that was written has a zero first byte and reads as "", which keeps
            // it apart from "-".
            return cell[0] == kFill ? "-" : Cp1252ToUtf8(reinterpret_cast<const char*>(cell));
        case dtWideString:
            return cell[0] == kFill && cell[1] == kFill
                       ? "-"
                       : Utf16ToUtf8(reinterpret_cast<const char16_t*>(cell));
        case dtExtString: {
            const void* p = cellPtr();
            return p ? Cp1252ToUtf8(static_cast<const char*>(p)) : "-";
        }
        case dtExtWideString: {
            const void* p = cellPtr();
            return p ? Utf16ToUtf8(static_cast<const char16_t*>(p)) : "-";
        }
        case dtBytes:
            // With a length of 0 there is no byte to check, so the result is "" and never "-".
            return ci.DestLen > 0 && cell[0] == kFill ? "-" : Hex(cell, std::max(ci.DestLen, 0));
        case dtVarBytes: {
            if (cell[0] == kFill && cell[1] == kFill) return "-";
            return Hex(cell + 2, Get<std::uint16_t>(cell));
        }
        case dtExtBytes: {
            const void* p = cellPtr();
            return p ? Hex(static_cast<const std::uint8_t*>(p), ci.DestLen) : "-";
        }
        case dtExtVarBytes: {
            const auto* p = static_cast<const std::uint8_t*>(cellPtr());
            return p ? Hex(p + 2, Get<std::uint16_t>(p)) : "-";
        }
        case dtMemo:
        case dtWideMemo:
        case dtBlob: {
            auto* blob = static_cast<TBlob*>(cellPtr());
            if (t == dtBlob) {
                std::vector<std::uint8_t> b = blob->AsBytes();
                // Compared as raw bytes, since a blob is shown as hexadecimal and not as text.
                return b == std::vector<std::uint8_t>{'o', 'l', 'd'} ? "-" : Hex(b.data(), int(b.size()));
            }
            const std::string text =
                t == dtMemo ? Cp1252ToUtf8(blob->AsAnsiString()) : Utf16ToUtf8(blob->AsWideString());
            return text == "old" ? "-" : text;
        }
        case dtVariant: {
            auto* v = static_cast<TVariantObject*>(cellPtr());
            return v->Value.IsEmpty() ? "-" : VarToStr(v->Value);
        }
        default:
            return "?";
        }
    }

    // Copying avoids reading through a cast pointer, which could break alignment and aliasing
    // rules. T must be a type that can be copied byte by byte.
    template <class T> static T Get(const void* p) {
        T v;
        std::memcpy(static_cast<void*>(&v), p, sizeof v);
        return v;
    }
    static std::string Number(double v) {
        // Handled first because printf may write a sign before nan.
        if (std::isnan(v)) return "nan";
        char b[64];
        // Seventeen digits are enough to tell any two doubles apart, and whole numbers print
        // without a decimal point, such as 59926521600000.
        std::snprintf(b, sizeof b, "%.17g", v);
        return b;
    }

    // Nothing checks a literal against this size. Including the terminator, text must fit 256
    // bytes, which is 127 characters plus the terminator for dtWideString.
    alignas(16) std::uint8_t FSource[256];
    alignas(16) std::uint8_t FDest[256];
    TDataType FDestType = dtUnknown;
    std::vector<TSharedObject*> FObjects;
};

// One conversion of a table: from a literal of type S into a fresh
// destination of type D.
struct Case {
    TDataType S;
    std::string Source;
    TDataType D;
    int DestLen;
    int DestScale;
    // Goes to ci.IgnoreConvertErrors. The tables expect the same status either way; what differs
    // is whether a replacement is written or the destination stays "-".
    bool Ignore;
    TConvertStatus Status;
    std::string Result;
};

// Names the failing case in the test output, since all cases of a table share the same EXPECT
// lines.
inline std::string Describe(const Case& c) {
    return std::string(TDataConverters::Word(c.S)) + "To" + std::string(TDataConverters::Word(c.D)) + "(" +
           c.Source + ", len " + std::to_string(c.DestLen) + ", scale " + std::to_string(c.DestScale) +
           (c.Ignore ? ", ignoring" : "") + ")";
}

} // namespace cells

// Runs every case of a table in both error modes it names.
#define EXPECT_CONVERSIONS(cases)                                                                            \
    for (const cells::Case& c : cases) {                                                                     \
        cells::Run run;                                                                                      \
        run.Source(c.S, c.Source);                                                                           \
        run.Dest(c.D, c.DestLen, c.DestScale);                                                               \
        run.ci.IgnoreConvertErrors = c.Ignore;                                                               \
        const TConvertStatus status = run.Convert(c.S, c.D);                                                 \
        EXPECT_EQ(int(status), int(c.Status)) << cells::Describe(c);                                         \
        EXPECT_EQ(run.Result(), c.Result) << cells::Describe(c);                                             \
    }
