// The picture cache of prepared reports.
#include "report/preview/dudPictureCache.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>

#include "framework/Cleanup.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "gui/Images.h"
#include "platform/ScopeExit.h"
#include "report/dudUtils.h"
#include "report/dudViews.h"
#include "report/dudXML.h"

namespace {

// Segments stop taking pictures beyond this size, so that every offset
// stays well inside 32 bits.
constexpr int64_t SegmentLimit = 1789569706;

// A new empty file "frPic....tmp" in Folder.
std::string CreatePictureFile(const std::string& Folder) {
    // An empty Folder selects the system's temporary folder.
    std::string dir = Folder.empty() ? GetTemporaryFolder() : Folder;
    dir = IncludeTrailingPathDelimiter(dir);
    static std::mutex lock;
    static std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        unsigned n;
        {
            // The generator is shared by all callers and is not thread-safe by itself, so each
            // draw takes the lock.
            std::lock_guard<std::mutex> guard(lock);
            n = random() & 0xFFFF;
        }
        const std::string name = dir + "frPic" + IntToHex(static_cast<int32_t>(n), 4) + ".tmp";
        // "x": made here, never an existing file.
        if (FILE* f = std::fopen(name.c_str(), "wbx")) {
            // The file is closed again but stays on disk, which reserves the name until AddSegment
            // opens it for reading and writing.
            std::fclose(f);
            return name;
        }
    }
    // Reached after 1000 failed tries, for instance when the folder does not exist or cannot be
    // written.
    throw EFCreateError("Cannot create a temporary file in \"" + dir + "\"");
}

// Moves the pretended end of a cache segment.
void SetSz(TStream& Stream, uint32_t Value) {
    // A value of 0 ends the pretence and brings the real end back. A stream of any other type is
    // left as it is.
    if (auto* m = dynamic_cast<TdudMemoryStream*>(&Stream))
        m->FSz = Value;
    else if (auto* f = dynamic_cast<TdudFileStream*>(&Stream))
        f->FSz = Value;
}

// Size answers the pretended end while one is set, so it is lifted for the question and put back
// afterwards.
int64_t RealSize(TStream& Stream) {
    const uint32_t saved = [&] {
        if (auto* m = dynamic_cast<TdudMemoryStream*>(&Stream)) return m->FSz;
        if (auto* f = dynamic_cast<TdudFileStream*>(&Stream)) return f->FSz;
        return 0u;
    }();
    SetSz(Stream, 0);
    const int64_t size = Stream.Size();
    SetSz(Stream, saved);
    return size;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Writes the bytes of a hexadecimal text at the stream's position (where
// the picture's entry begins), up to the first character that is not a
// hexadecimal digit.
void WriteHexBytes(const std::string& Hex, TStream& Stream) {
    // The bytes are gathered first and written in one go. A single digit left at the end is
    // dropped: "4D5A7" writes the two bytes 4D and 5A.
    std::string bytes;
    bytes.reserve(Hex.size() / 2);
    for (size_t i = 0; i + 1 < Hex.size(); i += 2) {
        const int hi = HexDigit(Hex[i]), lo = HexDigit(Hex[i + 1]);
        if (hi < 0 || lo < 0) break;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

} // namespace

// ---- Streams that end early ------------------------------------------------------

int64_t TdudMemoryStream::Seek(int64_t Offset, int Origin) {
    // Only a seek to the very end is redirected, which is how a reader finds out the length. Other
    // seeks use real offsets in the segment.
    if (FSz != 0 && Origin == soEnd && Offset == 0) return TMemoryStream::Seek(FSz, soBeginning);
    return TMemoryStream::Seek(Offset, Origin);
}

int64_t TdudMemoryStream::Size() {
    return FSz != 0 ? FSz : TMemoryStream::Size();
}

int64_t TdudFileStream::Seek(int64_t Offset, int Origin) {
    if (FSz != 0 && Origin == soEnd && Offset == 0) return TFileStream::Seek(FSz, soBeginning);
    return TFileStream::Seek(Offset, Origin);
}

int64_t TdudFileStream::Size() {
    return FSz != 0 ? FSz : TFileStream::Size();
}

// ---- TdudCacheList --------------------------------------------------------------------

TdudCacheItem* TdudCacheList::Add() {
    // Items live on the heap behind unique_ptr, so the returned pointer stays good while the list
    // grows, until it is cleared.
    FItems.push_back(std::make_unique<TdudCacheItem>());
    return FItems.back().get();
}

TdudCacheItem* TdudCacheList::Get(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FItems[static_cast<size_t>(Index)].get();
}

// ---- TdudPictureCache --------------------------------------------------------------------

TdudPictureCache::TdudPictureCache() : FItems(std::make_unique<TdudCacheList>()) {}

// Clear throws when a file cannot be removed, and an exception must not escape a destructor, hence
// the wrapper.
TdudPictureCache::~TdudPictureCache() {
    RunInDestructor([&] { Clear(); });
}

void TdudPictureCache::Clear() {
    // The streams go first, because some platforms refuse to remove a file that is still open.
    FCacheStreamList.clear();
    // Every file is tried and the cache is empty whatever the outcome; a
    // file left behind is then said, not forgotten in the temporary folder.
    std::string kept;
    // A file that is already gone (ENOENT) counts as removed.
    for (const std::string& name : FTempFile)
        if (std::remove(name.c_str()) != 0 && errno != ENOENT)
            kept += (kept.empty() ? "\"" : ", \"") + name + "\"";
    FTempFile.clear();
    FItems->Clear();
    if (!kept.empty()) throw EStreamError("Cannot remove the temporary picture file(s) " + kept);
}

// Ignored once a segment exists, so the segments of one filling are all of one kind. After Clear
// the choice is open again.
void TdudPictureCache::SetUseFileCache(bool Value) {
    if (FCacheStreamList.empty()) FUseFileCache = Value;
}

void TdudPictureCache::SetTempDir(const std::string& Value) {
    if (FCacheStreamList.empty()) FTempDir = Value;
}

void TdudPictureCache::AddSegment() {
    if (FUseFileCache) {
        const std::string name = CreatePictureFile(FTempDir);
        // The name is noted before the stream is opened, so Clear removes the file even if opening
        // it throws.
        FTempFile.push_back(name);
        FCacheStreamList.push_back(std::make_unique<TdudFileStream>(name, fmOpenReadWrite));
    } else {
        FCacheStreamList.push_back(std::make_unique<TdudMemoryStream>());
    }
}

// Starts a new entry at the end of the last segment; the caller must write the whole picture
// before the next Add. No length is stored: pictures of 100 and 50 bytes get the offsets 0 and
// 100, and the second offset marks where the first one ends.
TStream& TdudPictureCache::Add() {
    // The size is tested before a picture goes in, so the last one may run past the limit, but its
    // start lies below it and fits the 32-bit Offset.
    if (FCacheStreamList.empty() || RealSize(*FCacheStreamList.back()) >= SegmentLimit) AddSegment();
    TStream& segment = *FCacheStreamList.back();
    TdudCacheItem* item = FItems->Add();
    item->Segment = static_cast<int32_t>(FCacheStreamList.size() - 1);
    item->Offset = static_cast<int32_t>(RealSize(segment));
    // Finds the true end only if no pretended end is set, so each Select must have been released
    // before this.
    segment.Seek(0, soEnd);
    return segment;
}

// Positions the segment at a picture and makes the segment seem to end where that picture ends.
// Index counts from 0, unlike the picture numbers, and Release has to follow.
TStream& TdudPictureCache::Select(int Index, int64_t& Size) {
    const TdudCacheItem& item = *FItems->Get(Index);
    TStream& segment = *FCacheStreamList.at(static_cast<size_t>(item.Segment));
    // The last picture of a segment reaches to its real end, any other to the offset of the next.
    // With offsets 0 and 100 and a real size of 150, the pictures take 100 and 50 bytes.
    int64_t end = RealSize(segment);
    if (Index + 1 < FItems->Count()) {
        const TdudCacheItem& next = *FItems->Get(Index + 1);
        if (next.Segment == item.Segment) end = next.Offset;
    }
    Size = end - item.Offset;
    segment.SetPosition(item.Offset);
    // An empty picture at the very start would make the pretended end 0,
    // which means "no pretence": nothing of the segment may be read then.
    SetSz(segment, static_cast<uint32_t>(end));
    return segment;
}

// Ends what Select began. Left out, the next Add would seek to the pretended end and write over
// later pictures.
void TdudPictureCache::Release(TStream& Stream) {
    SetSz(Stream, 0);
}

void TdudPictureCache::AddPicture(TdudPictureView* Picture) {
    if (!Picture) return;
    TGraphic* graphic = Picture->Picture().Graphic();
    if (!graphic) {
        Picture->ImageIndex = 0;
        return;
    }
    // Numbers count from 1, since 0 stands for no picture. The number is taken before Add, which
    // raises Count.
    Picture->ImageIndex = Count() + 1;
    graphic->SaveToStream(Add());
}

// With no graphic, or one of zero width and height, ImageIndex keeps the caller's value and
// nothing is stored.
void TdudPictureCache::AddPicture(const TGraphic* aGraphic, int& ImageIndex) {
    if (!aGraphic || (aGraphic->Width() == 0 && aGraphic->Height() == 0)) return;
    ImageIndex = Count() + 1;
    aGraphic->SaveToStream(Add());
}

void TdudPictureCache::GetPicture(TdudPictureView* Picture) {
    if (!Picture) return;
    const int n = Picture->ImageIndex;
    if (n < 1 || n > Count() || FCacheStreamList.empty()) {
        Picture->Picture().Clear();
        return;
    }
    int64_t size = 0;
    // The loader is given no length; the pretended end set by Select keeps it from running into
    // the next picture.
    TStream& segment = Select(n - 1, size);
    try {
        if (size > 0)
            Picture->Picture().LoadFromStream(segment);
        else
            Picture->Picture().Clear();
    } catch (const Exception&) {
        // Damaged picture bytes (from a file) leave the picture empty.
        Picture->Picture().Clear();
    }
    Release(segment);
}

// Unlike the overload for views, a bad number or an empty entry leaves the graphic as it was, and
// loading errors reach the caller.
void TdudPictureCache::GetPicture(TGraphic* aGraphic, int Index) {
    if (!aGraphic || Index < 1 || Index > Count() || FCacheStreamList.empty()) return;
    int64_t size = 0;
    TStream& segment = Select(Index - 1, size);
    if (size <= 0) {
        Release(segment);
        return;
    }
    // Releases the segment even when LoadFromStream throws.
    platform::ScopeExit cleanup([&] { Release(segment); });
    aGraphic->LoadFromStream(segment);
}

// Number counts from 1; one out of range gives an empty string, as an empty entry does.
std::string TdudPictureCache::PictureBytes(int Number) {
    if (Number < 1 || Number > Count()) return std::string();
    int64_t size = 0;
    TStream& segment = Select(Number - 1, size);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0) segment.ReadBuffer(bytes.data(), size);
    Release(segment);
    return bytes;
}

void TdudPictureCache::SaveToXML(TdudXMLItem* Item) {
    Item->Clear();
    for (auto& segment : FCacheStreamList)
        segment->SetPosition(0);
    // Empty pictures get a child too, so a child's position always matches the picture's number.
    for (int i = 0; i < Count(); ++i) {
        int64_t size = 0;
        TStream& segment = Select(i, size);
        const std::string hex = dudStreamToString(segment, size);
        Release(segment);
        TdudXMLItem* child = Item->Add("item");
        child->SetProp("stream", hex);
    }
}

// Replaces the whole cache. Each child adds an entry, even one with no bytes, so child 0 becomes
// picture 1 and the numbers held by views stay right.
void TdudPictureCache::LoadFromXML(TdudXMLItem* Item) {
    Clear();
    for (int i = 0; i < Item->Count(); ++i) {
        TStream& segment = Add();
        WriteHexBytes(Item->Items(i)->Prop("stream"), segment);
    }
}

// Reads from the stream's present position. A size of 0 or less gives an empty text, and a short
// read gives only the digits of the bytes that came.
std::string dudStreamToString(TStream& Stream, int64_t Size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string bytes(static_cast<size_t>(Size > 0 ? Size : 0), '\0');
    if (Size > 0) bytes.resize(static_cast<size_t>(Stream.Read(bytes.data(), Size)));
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // The high half of the byte comes first, the order WriteHexBytes expects: 77 becomes "4D".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
