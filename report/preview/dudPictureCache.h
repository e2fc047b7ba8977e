// The pictures of a prepared report: each stored once, by number, in a few
// large streams held in memory or in temporary files, and written into the
// prepared-report file as hexadecimal text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/Streams.h"

class TGraphic;
class TdudPictureView;
class TdudXMLItem;

// A memory stream that can pretend to end early: while Sz is not 0, its
// size (and a seek to its end) is Sz, so that a picture loader that reads
// "to the end" reads only its own picture.
class TdudMemoryStream : public TMemoryStream {
public:
    const char* ClassName() const noexcept override { return "TdudMemoryStream"; }
    int64_t Seek(int64_t Offset, int Origin) override;
    int64_t Size() override;
    uint32_t FSz = 0;
};

// The same over a file.
class TdudFileStream : public TFileStream {
public:
    using TFileStream::TFileStream;
    const char* ClassName() const noexcept override { return "TdudFileStream"; }
    int64_t Seek(int64_t Offset, int Origin) override;
    int64_t Size() override;
    uint32_t FSz = 0;
};

// Where one picture lies: its segment and its byte offset there.
struct TdudCacheItem {
    int32_t Segment = 0;
    int32_t Offset = 0;
};

class TdudCacheList {
public:
    // A new entry for the caller to fill.
    TdudCacheItem* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises EListError for a bad index.
    TdudCacheItem* Get(int Index) const;
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TdudCacheItem>> FItems;
};

// Stores pictures by number (1-based; 0 = none) without comparing them:
// every AddPicture makes a new number. Segments are memory streams, or,
// with UseFileCache, temporary files named "frPic..." in TempDir (the
// system's temporary folder when empty) that Clear and destruction delete
// (a file Clear cannot delete is an error once the cache is empty).
// File-system errors propagate. One thread at a time.
class TdudPictureCache {
public:
    TdudPictureCache();
    ~TdudPictureCache();
    TdudPictureCache(const TdudPictureCache&) = delete;
    TdudPictureCache& operator=(const TdudPictureCache&) = delete;

    void Clear();
    // Both take effect only before the first picture is stored.
    bool UseFileCache() const { return FUseFileCache; }
    void SetUseFileCache(bool Value);
    const std::string& TempDir() const { return FTempDir; }
    void SetTempDir(const std::string& Value);

    // Stores the view's picture and sets its ImageIndex (0 when it holds no
    // graphic, and then nothing is stored).
    void AddPicture(TdudPictureView* Picture);
    // Stores a graphic and sets ImageIndex; a missing graphic, or one of
    // width and height 0, stores nothing and leaves ImageIndex unchanged.
    void AddPicture(const TGraphic* aGraphic, int& ImageIndex);
    // Loads the view's picture from number ImageIndex; an unknown number,
    // or bytes no picture class reads, leave the picture empty.
    void GetPicture(TdudPictureView* Picture);
    // Loads picture Index into the graphic; an unknown number does nothing.
    void GetPicture(TGraphic* aGraphic, int Index);

    // The "picturecache" section of a prepared-report file.
    void SaveToXML(TdudXMLItem* Item);
    void LoadFromXML(TdudXMLItem* Item);

    int Count() const { return FItems->Count(); }
    int SegmentCount() const { return static_cast<int>(FCacheStreamList.size()); }
    const TdudCacheItem& Items(int Index) const { return *FItems->Get(Index); }
    // Names of the temporary files, in segment order.
    const std::vector<std::string>& TempFiles() const { return FTempFile; }
    // The bytes of picture Number (1-based), as stored.
    std::string PictureBytes(int Number);

private:
    // A new entry at the end of the last segment, positioned for writing.
    TStream& Add();
    void AddSegment();
    // Positions the segment at picture Index (0-based) and makes it end
    // where the picture ends; returns the stream and its size.
    TStream& Select(int Index, int64_t& Size);
    void Release(TStream& Stream);

    std::unique_ptr<TdudCacheList> FItems;
    std::vector<std::unique_ptr<TStream>> FCacheStreamList;
    std::vector<std::string> FTempFile;
    std::string FTempDir;
    bool FUseFileCache = false;
};

// Size bytes from the stream's position as upper-case hexadecimal text,
// two characters per byte.
std::string dudStreamToString(TStream& Stream, int64_t Size);
