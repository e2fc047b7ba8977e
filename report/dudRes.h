// The report engine's string table by key, its toolbar image lists at the
// current pixel density, help topics, and the unpacking of the engine's own
// gzip-packed resources.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/Compression.h" // EZDecompressionError
#include "platform/Exception.h"

class TStream;
class TBitmap;
class TImageList;
class TObject;

// The process-wide string table (reached through dudResources()), filled at
// creation from the built-in English table and overlaid by language files.
// A key the table lacks yields the key itself. Filled before any report
// runs and only read afterwards, so it is shared by all threads without a
// lock; the image lists belong to the GUI thread.
class TdudResources {
public:
    TdudResources();
    ~TdudResources();
    TdudResources(const TdudResources&) = delete;
    TdudResources& operator=(const TdudResources&) = delete;

    // ---- Texts
    // The text of a key (ignoring case) without a leading "!"; the key
    // itself when unknown.
    std::string Get(const std::string& StrName) const;
    // A new key is appended; an existing one gets its text replaced.
    void Add(const std::string& Ref, const std::string& Str);
    void AddW(const std::string& Ref, const std::string& Str) { Add(Ref, Str); }
    // "key=text" lines; lines without "=" or with an empty side are skipped.
    void AddStrings(const std::string& Str);
    // A string table held in memory (UTF-8 XML).
    void AddXML(const std::string& Str);
    // Loads a string table file; a missing file is no error.
    void LoadFromFile(const std::string& FileName);
    // Raises the XML or conversion error for a malformed table (a missing or
    // non-numeric CodePage).
    void LoadFromStream(TStream& Stream);
    void Clear();
    // Copies the 17 script-interpreter messages from the table.
    void UpdateFSResources();
    int CodePage() const { return FCodePage; }
    int Count() const { return static_cast<int>(FValues.size()); }
    // Names of the "*.frc" language files beside the program, sorted.
    const std::vector<std::string>& Languages() const { return FLanguages; }

    // ---- Help
    std::string HelpFile;
    // The help path for a window class: the program folder, HelpFile and
    // "::/" + page for each matching row of the topic table.
    std::string HelpTopic(const std::string& SenderClassName) const;
    // Opens the topic when a help viewer is available; nothing otherwise.
    void Help(const TObject* Sender) const;

    // ---- Image lists
    int ImagesPPI() const { return FImagesPPI; }
    // Rounds down to a multiple of 24; lists of other densities are kept.
    void SetImagesPPI(int Value);
    TImageList& MainButtonImages();
    TImageList& DisabledButtonImages();
    TImageList& PreviewButtonImages();
    TImageList& ObjectImages();
    TImageList& WizardImages();
    void SetButtonImages(TBitmap& Images, bool Clear = false);
    void SetObjectImages(TBitmap& Images, bool Clear = false);
    void SetPreviewButtonImages(TBitmap& Images, bool Clear = false);
    void SetWizardImages(TBitmap& Images, bool Clear = false);
    // A two-state glyph (normal and disabled image side by side, 32 x 16 at
    // 96 dpi) of image Index.
    void SetGlyph(TBitmap& Glyph, int Index);
    // How many image lists exist (all densities), for tests.
    int ImageListCount() const { return static_cast<int>(FImageLists.size()); }

private:
    struct ListRef;
    TImageList& GetList(const std::string& Name, int Size, TImageList*& Cache);
    void FillList(const std::string& Name);
    int Scaled(int Size) const;
    int IndexOfKey(const std::string& Key, bool& Found) const;

    std::vector<std::pair<std::string, int>> FKeys; // sorted ignoring case
    std::vector<std::string> FValues;
    int FCodePage = 0;
    std::vector<std::string> FLanguages;
    int FImagesPPI = 96;
    std::map<std::string, std::unique_ptr<TImageList>> FImageLists;
    TImageList* FMainButtonImages = nullptr;
    TImageList* FDisabledButtonImages = nullptr;
    TImageList* FPreviewButtonImages = nullptr;
    TImageList* FObjectImages = nullptr;
    TImageList* FWizardImages = nullptr;
};

// The process-wide string table, created on first use.
TdudResources& dudResources();
// Get of a numeric key.
std::string dudGet(int ID);

// Unpacks a gzip stream of this program's own making (the Adler-32 of the
// unpacked data in the modification-time field) into Dest; returns the file
// name stored in it.
std::string dudDecompressStream(TStream& Source, TStream& Dest);
// Inflates a zlib stream; OutEstimate (0: the input length rounded up to
// 256) sets the growth step. Raises EZDecompressionError.
std::vector<uint8_t> ZDecompress(const void* InBuf, size_t InBytes, size_t OutEstimate = 0);
