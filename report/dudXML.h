// The report engine's own small XML model: a tree of elements with raw
// attribute texts, read and written by a tolerant parser, with subtrees that
// can leave memory and be read back on demand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"

class TStream;
class Variant;

// Every syntax error of a document: "Invalid file format".
MT_DECLARE_EXCEPTION(TdudInvalidXMLException, Exception);

// One element: a name, the raw attribute text (values still escaped), an
// optional value written between the tags, and the children it owns.
// Deleting an element removes it from its parent.
class TdudXMLItem {
public:
    TdudXMLItem();
    ~TdudXMLItem();
    TdudXMLItem(const TdudXMLItem&) = delete;
    TdudXMLItem& operator=(const TdudXMLItem&) = delete;

    // ---- Children
    // Frees every child; an unloadable element then counts as not loaded.
    void Clear();
    TdudXMLItem* Add();
    TdudXMLItem* Add(const std::string& AName);
    // Appends an element, taking it out of its previous parent (one without
    // a parent is handed over). Refused with EInvalidOperation, nothing
    // moved, for this element itself or one of its ancestors.
    void AddItem(TdudXMLItem* Item);
    void InsertItem(int Index, TdudXMLItem* Item);
    // Index of the first child of that name ignoring case, or -1.
    int Find(const std::string& AName) const;
    // That child; a new child of that name when there is none.
    TdudXMLItem* FindItem(const std::string& AName);
    int IndexOf(const TdudXMLItem* Item) const;
    TdudXMLItem* Root();
    int Count() const { return static_cast<int>(FItems.size()); }
    TdudXMLItem* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    TdudXMLItem* Parent() const { return FParent; }

    // ---- Attributes (names ignore case; values are escaped in Text)
    std::string Prop(const std::string& Index) const;
    void SetProp(const std::string& Index, const std::string& Value);
    bool PropExists(const std::string& Index) const;
    void DeleteProp(const std::string& Index);

    // ---- Fields
    std::string Name;
    std::string Text;
    std::string Value;
    void* Data = nullptr;
    bool Modified = false;
    bool Loaded = true;
    bool Unloadable = false;
    int64_t Offset = 0;
    // Where an unloaded subtree waits: the document's temporary file rather
    // than the stream it was loaded from.
    bool OffsetInTempFile = false;

private:
    friend class TdudXMLReader;
    // Removes Item from the children without freeing it.
    std::unique_ptr<TdudXMLItem> Extract(TdudXMLItem* Item);
    // Position of the attribute in Text (0-based), or npos.
    size_t FindProp(const std::string& Index) const;
    std::vector<std::unique_ptr<TdudXMLItem>> FItems;
    TdudXMLItem* FParent = nullptr;
};

// Reads elements from a stream through a 4096-byte buffer; on destruction
// the stream is left right after the bytes the reader consumed.
class TdudXMLReader {
public:
    explicit TdudXMLReader(TStream& Stream);
    ~TdudXMLReader();
    TdudXMLReader(const TdudXMLReader&) = delete;
    TdudXMLReader& operator=(const TdudXMLReader&) = delete;

    void ReadHeader();
    // Reads one element (with its subtree) into Item; false when an end tag
    // or the end of the stream came instead.
    bool ReadRootItem(TdudXMLItem* Item, bool ReadChildren = true);
    void SetPosition(int64_t Value);
    int64_t Position() const { return FPosition; }
    bool OldFormat = false;

private:
    bool ReadItem(TdudXMLItem* Item, bool ReadChildren, TdudXMLItem* Top);
    void ReadTag(std::string& Name, std::string& Text);
    bool NextByte(unsigned char& B);

    TStream& FStream;
    int64_t FSize;
    int64_t FPosition;
    std::vector<unsigned char> FBuffer;
    std::string FLastEnd; // the end tag that stopped the last child read
    int FDepth = 0;       // elements open around the one being read
    size_t FBufPos = 0;
    size_t FBufLen = 0;
};

// Writes elements to a stream, gathering output in an 8-bit buffer.
// Unloaded subtrees are copied through the streams they wait in.
class TdudXMLWriter {
public:
    explicit TdudXMLWriter(TStream& Stream);
    ~TdudXMLWriter();
    TdudXMLWriter(const TdudXMLWriter&) = delete;
    TdudXMLWriter& operator=(const TdudXMLWriter&) = delete;

    void WriteHeader();
    void WriteRootItem(TdudXMLItem* RootItem);
    bool AutoIndent = false;
    // Streams of unloaded subtrees: the document's temporary file, and the
    // stream it was partially loaded from (with its old-format flag).
    TStream* TempStream = nullptr;
    TStream* SourceStream = nullptr;
    bool SourceOldFormat = false;

private:
    void WriteItem(TdudXMLItem* Item, int Level);
    void WriteLn(const std::string& S);
    void Flush();
    TStream& FStream;
    std::string FBuffer;
};

// A whole document: a root element that is never replaced, read from and
// written to streams and files. After a partial load the document keeps the
// source stream (and owns it) to read unloaded subtrees back; UnloadItem
// moves subtrees out to a temporary file named "fr...".
class TdudXMLDocument {
public:
    TdudXMLDocument();
    ~TdudXMLDocument();
    TdudXMLDocument(const TdudXMLDocument&) = delete;
    TdudXMLDocument& operator=(const TdudXMLDocument&) = delete;

    TdudXMLItem* Root() const { return FRoot.get(); }
    void Clear();
    // With AllowPartialLoading the document takes ownership of Stream.
    void LoadFromStream(TStream* Stream, bool AllowPartialLoading = false);
    void LoadFromStream(std::unique_ptr<TStream> Stream, bool AllowPartialLoading);
    void SaveToStream(TStream& Stream);
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName);
    void UnloadItem(TdudXMLItem* Item);
    void LoadItem(TdudXMLItem* Item);

    bool AutoIndent = false;
    std::string TempDir;
    bool OldVersion = false;

private:
    void DeleteTempFile();
    void CreateTempFile();
    std::unique_ptr<TdudXMLItem> FRoot;
    std::unique_ptr<TStream> FSourceStream;
    std::unique_ptr<TStream> FTempStream;
    std::string FTempFileName;
};

// Attribute escaping: seven characters become numeric references.
std::string dudStrToXML(const std::string& s);
// Numeric references and &quot; &amp; &lt; &gt; back to characters.
std::string dudXMLToStr(const std::string& s);
// A value's attribute text by its kind.
std::string dudValueToXML(const Variant& Value);
