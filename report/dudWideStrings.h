// The wide string list in which text objects keep their lines, its
// UTF-16 files, and the conversions between text and the 8-bit code page
// that belongs to a font's character set.
#pragma once

#include <string>
#include <vector>

#include "framework/Strings.h"
#include "platform/Exception.h"

class TStream;

// The wide line separator (U+2028) as UTF-8.
inline constexpr const char* WideLineSeparator = "\xE2\x80\xA8";

// An ordered list of texts (UTF-8), each with a borrowed object. Insert at
// an existing index replaces that entry's text (nothing shifts); reads out
// of range answer the empty text. IndexOf compares case-sensitively.
// Files and streams hold UTF-16 little-endian text with its FF FE mark.
class TdudWideStrings : public TStrings {
public:
    const char* ClassName() const noexcept override { return "TdudWideStrings"; }

    int Count() const override { return static_cast<int>(FItems.size()); }
    std::string Get(int Index) const override;
    // Same as Insert.
    void Put(int Index, const std::string& S) override { Insert(Index, S); }
    TObject* GetObject(int Index) const override;
    void PutObject(int Index, TObject* AObject) override;
    // Raises EStringListError "Wide String Out of Bounds" below 0 or above
    // Count; replaces an existing entry's text; appends at Count.
    void Insert(int Index, const std::string& S) override;
    void Delete(int Index) override;
    void Clear() override { FItems.clear(); }
    int IndexOf(const std::string& S) const override;
    void Assign(const TPersistent* Source) override;

    // Every text followed by CR LF, the last one too.
    std::string GetTextStr() const;
    // Lines end at CR, LF or U+2028; one CR, one LF and one U+2028 are
    // skipped after each line in that order.
    void SetTextStr(const std::string& Text);

    // Text files are read as string lists read them
    // (framework::TextFileLines): a leading FF FE mark selects UTF-16
    // little-endian and FE FF UTF-16 big-endian; other bytes (after an
    // EF BB BF mark, if any) that are valid UTF-8 are taken as UTF-8, any
    // others as code page 1252 text. A mark alone is an empty list.
    void LoadFromStream(TStream& Stream);
    // The rest of the stream as UTF-16 little-endian text (a leading FF FE
    // mark is passed over).
    void LoadFromWStream(TStream& Stream);
    void LoadFromFile(const std::string& FileName);
    // UTF-16 little-endian after the FF FE mark, which LoadFromStream needs
    // to read the text back; an empty list writes nothing.
    void SaveToStream(TStream& Stream) const;
    void SaveToFile(const std::string& FileName) const;

private:
    struct Entry {
        std::string Text;
        TObject* Object = nullptr;
    };
    std::vector<Entry> FItems;
};

// ---- Character sets -------------------------------------------------------------

// The code page of a font character set: 1 (default) and 0 the process code
// page (1252), 77 the Macintosh page, 255 the OEM page, the listed national
// sets their Windows code pages; an unknown set raises EOSError.
int CharSetToCodePage(int Charset);
// 8-bit text of that code page (0: the character set's) to UTF-8. Code
// pages 1252 and 1251 are converted; others are read as 1252.
std::string AnsiToUnicode(const std::string& Text, int Charset, int CodePage = 0);
// The reverse; characters the code page lacks become "?".
std::string _UnicodeToAnsi(const std::string& Text, int Charset, int CodePage = 0);
// The locale used while blob text of the character set is read; 0 means
// the calling thread's current locale.
int GetLocalByCharSet(int Charset);
