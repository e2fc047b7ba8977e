// Blob and memo source converters: a blob read as the raw image of a
// value, as UTF-16 text, as bytes or as a byte array; a memo or wide memo
// read as text and converted like text of its width.
#include "data/storage/AnsiText.h"
#include "data/types/detail/ConvertCore.h"

#include <algorithm>
#include <vector>

using namespace types_detail;
using namespace storage_detail;

namespace {

// Copies the blob from the given byte to its end. A start at or past the end gives an empty
// result; without that test the unsigned subtraction would wrap to a huge size.
std::vector<std::uint8_t> BlobBytes(TBlob& blob, std::uint32_t from) {
    const std::uint32_t size = blob.GetSize();
    std::vector<std::uint8_t> bytes(from < size ? size - from : 0);
    if (!bytes.empty()) blob.Read(from, std::uint32_t(bytes.size()), bytes.data());
    return bytes;
}

TConvertStatus FromPlainBlob(TConvertInfo& ci, TDataType D) {
    TBlob& blob = BlobAt(ci.Source);
    // A fixed-size value is read from the start of the blob: SourceOffset plays no part here,
    // unlike in the text, byte and variant cases.
    if (ImageSize(D) > 0) {
        const std::vector<std::uint8_t> bytes = BlobBytes(blob, 0);
        if (bytes.empty()) {
            // An empty blob is a zero value, not an error.
            const std::uint8_t zeros[34] = {};
            // The length passed is the image size itself, so the size check in ImageTo succeeds
            // while its checks of the value still apply. The 34 zeros must cover the largest image
            // any D can have.
            return ImageTo(ci, D, zeros, ImageSize(D), csInvalidBlobValue);
        }
        return ImageTo(ci, D, bytes.data(), int(bytes.size()), csInvalidBlobValue);
    }
    switch (D) {
    case dtWideString:
    case dtExtWideString: {
        std::u16string w;
        TDataConverters::InternalWideMemoToWStr(ci.Source, ci.SourceOffset, ci.SourceLen, ci.DestOffset,
                                                ci.DestLen, w, false);
        // The writer is told to take SourceLen units, so the text is grown to at least that many,
        // with zeros, and never shortened: 4 units against a SourceLen of 10 gain 6.
        w.resize(size_t(std::max<std::int32_t>(ci.SourceLen, std::int32_t(w.size()))));
        // The read has already applied SourceOffset, so the writer starts at 0; passing the offset
        // again would skip text twice.
        return D == dtWideString
                   ? TDataConverters::InternalWritePWChar(w.c_str(), 0, ci.SourceLen, ci.Dest, ci.DestOffset,
                                                          ci.DestLen, ci.IgnoreConvertErrors)
                   : TDataConverters::InternalWriteExtPWChar(ci.StringHeap, w.c_str(), 0, ci.SourceLen,
                                                             ci.Dest, ci.DestOffset, ci.DestLen,
                                                             ci.IgnoreConvertErrors);
    }
    case dtBytes:
    case dtVarBytes:
    case dtExtBytes:
    case dtExtVarBytes: {
        // A negative offset is raised to 0 before the cast, which would otherwise turn it into a
        // start far beyond the blob. The bytes begin at the offset, hence the 0 passed to each
        // copy below.
        const std::vector<std::uint8_t> bytes = BlobBytes(blob, std::uint32_t(std::max(ci.SourceOffset, 0)));
        ci.SourceLen = std::int32_t(bytes.size());
        const std::uint8_t* p = bytes.empty() ? nullptr : bytes.data();
        switch (D) {
        case dtBytes:
            return TDataConverters::InternalCopyToBytes(p, 0, ci.SourceLen, ci.Dest, ci.DestOffset,
                                                        ci.DestLen, ci.IgnoreConvertErrors);
        case dtVarBytes:
            return TDataConverters::InternalCopyToVarBytes(p, 0, ci.SourceLen, ci.Dest, ci.DestOffset,
                                                           ci.DestLen, ci.IgnoreConvertErrors);
        case dtExtBytes:
            return TDataConverters::InternalCopyToExtBytes(ci.StringHeap, p, 0, ci.SourceLen, ci.Dest,
                                                           ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
        // Only dtExtVarBytes is left here, as the outer case admits just these four types.
        default:
            return TDataConverters::InternalCopyToExtVarBytes(ci.StringHeap, p, 0, ci.SourceLen, ci.Dest,
                                                              ci.DestOffset, ci.DestLen,
                                                              ci.IgnoreConvertErrors);
        }
    }
    case dtVariant: {
        const std::vector<std::uint8_t> bytes = BlobBytes(blob, std::uint32_t(std::max(ci.SourceOffset, 0)));
        VariantAt(ci.Dest).Value = Variant::FromBytes(bytes);
        ci.SourceLen = std::int32_t(bytes.size());
        return csSuccess;
    }
    default:
        return csInvalidDataMapping;
    }
}

// The memo's bytes are characters, not an image, so every destination starts from text. S tells
// only the width of that text: anything but dtWideMemo is read as a narrow memo.
TConvertStatus FromMemo(TConvertInfo& ci, TDataType S, TDataType D) {
    const bool wideMemo = S == dtWideMemo;
    switch (D) {
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString: {
        std::string a;
        std::u16string w;
        // Decides which of the two strings is filled; the other stays empty and is not used. The
        // text is brought to the destination's width while reading, so each writer handles one
        // width.
        const bool toWide = D == dtWideString || D == dtExtWideString;
        TConvertStatus read;
        if (!toWide) {
            read = wideMemo
                       ? TDataConverters::InternalWideMemoToAStr(ci.Source, ci.SourceOffset, ci.SourceLen,
                                                                 ci.DestOffset, ci.DestLen, a, true)
                       : TDataConverters::InternalMemoToAStr(ci.Source, ci.SourceOffset, ci.SourceLen,
                                                             ci.DestOffset, ci.DestLen, a);
            // Grows the text, never cuts it, so that the writer finds the SourceLen characters it
            // is told to take. The wide branch does the same.
            a.resize(size_t(std::max<std::int32_t>(ci.SourceLen, std::int32_t(a.size()))));
        } else {
            read = wideMemo
                       ? TDataConverters::InternalWideMemoToWStr(ci.Source, ci.SourceOffset, ci.SourceLen,
                                                                 ci.DestOffset, ci.DestLen, w, true)
                       : TDataConverters::InternalMemoToWStr(ci.Source, ci.SourceOffset, ci.SourceLen,
                                                             ci.DestOffset, ci.DestLen, w, true);
            w.resize(size_t(std::max<std::int32_t>(ci.SourceLen, std::int32_t(w.size()))));
        }
        TConvertStatus write;
        switch (D) {
        case dtString:
            write = TDataConverters::InternalWritePAChar(a.c_str(), 0, ci.SourceLen, ci.Dest, ci.DestOffset,
                                                         ci.DestLen, ci.IgnoreConvertErrors);
            break;
        case dtExtString:
            write =
                TDataConverters::InternalWriteExtPAChar(ci.StringHeap, a.c_str(), 0, ci.SourceLen, ci.Dest,
                                                        ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
            break;
        case dtWideString:
            write = TDataConverters::InternalWritePWChar(w.c_str(), 0, ci.SourceLen, ci.Dest, ci.DestOffset,
                                                         ci.DestLen, ci.IgnoreConvertErrors);
            break;
        default:
            write =
                TDataConverters::InternalWriteExtPWChar(ci.StringHeap, w.c_str(), 0, ci.SourceLen, ci.Dest,
                                                        ci.DestOffset, ci.DestLen, ci.IgnoreConvertErrors);
            break;
        }
        // Text cut short by the read may then be written without complaint, so the truncation seen
        // there has to win. No other read status is passed on; the write decides in those cases.
        return read == csStringTruncated ? read : write;
    }
    case dtVariant: {
        if (wideMemo) {
            std::u16string w;
            // The destination's offset and length are not passed on, 0 and -1 standing in their
            // place, so the size of the field does not enter into the reading of a variant or of
            // text to be parsed.
            TDataConverters::InternalWideMemoToWStr(ci.Source, ci.SourceOffset, ci.SourceLen, 0, -1, w, true);
            VariantAt(ci.Dest).Value = Variant(std::u16string_view(w));
        } else {
            std::string a;
            TDataConverters::InternalMemoToAStr(ci.Source, ci.SourceOffset, ci.SourceLen, 0, -1, a);
            // A narrow memo enters the variant as ANSI text, a wide one as UTF-16, so neither is
            // converted here.
            VariantAt(ci.Dest).Value = Variant::FromAnsi(a);
        }
        return csSuccess;
    }
    // Numbers, booleans, dates and times are parsed from the text. A narrow memo is widened first,
    // so that one parser serves both kinds and sets the status.
    default: {
        std::u16string w;
        if (wideMemo) {
            TDataConverters::InternalWideMemoToWStr(ci.Source, ci.SourceOffset, ci.SourceLen, 0, -1, w, true);
        } else {
            std::string a;
            TDataConverters::InternalMemoToAStr(ci.Source, ci.SourceOffset, ci.SourceLen, 0, -1, a);
            w = AnsiToWide(a);
        }
        return ParseTextTo(ci, D, w);
    }
    }
}

// The same bytes mean different things by source: 31 32 in a narrow memo is the text 12 and parses
// to the integer 12, while in a blob it is a two-byte image, which a 4-byte integer refuses with
// csInvalidBlobValue.
template <TDataType S, TDataType D> struct BlobConv {
    static TConvertStatus Run(TConvertInfo& ci) {
        return S == dtBlob ? FromPlainBlob(ci, D) : FromMemo(ci, S, D);
    }
};

// The value types common to blobs and memos: a blob fills them through ImageTo, a memo through
// ParseTextTo.
#define MT_LARGE_DESTS                                                                                       \
    dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64, dtSingle, dtFloat, dtExtended, \
        dtBCD, dtFMTBCD, dtBoolean, dtDate, dtTime, dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset

} // namespace

// The rows differ after the shared list, in step with the switches above: a blob has byte
// destinations but no narrow text, a memo has text of both widths but no bytes. A destination
// added to a row needs its case in FromPlainBlob or FromMemo.
void types_detail::RegisterBlobConverters(ConverterTable& t) {
    AddRow<BlobConv, dtBlob, MT_LARGE_DESTS, dtWideString, dtExtWideString, dtBytes, dtVarBytes, dtExtBytes,
           dtExtVarBytes, dtVariant>(t);
    AddRow<BlobConv, dtMemo, MT_LARGE_DESTS, dtString, dtExtString, dtWideString, dtExtWideString, dtVariant>(
        t);
    AddRow<BlobConv, dtWideMemo, MT_LARGE_DESTS, dtString, dtExtString, dtWideString, dtExtWideString,
           dtVariant>(t);
}
