// XML document of the script engine: grammars and intermediate programs are
// held as trees of elements whose attributes are kept as one raw text.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exception.h"

// Raised for every malformed XML input ("Invalid file format").
MT_DECLARE_EXCEPTION(EsxXMLError, Exception);

// One element: a name, its attributes as raw text (name="value" pairs with
// escaped values) and owned children. No text content is kept.
class TsxXMLItem {
public:
    TsxXMLItem() = default;
    ~TsxXMLItem();
    TsxXMLItem(const TsxXMLItem&) = delete;
    TsxXMLItem& operator=(const TsxXMLItem&) = delete;

    // Children
    TsxXMLItem* Add();
    // Takes ownership, detaching from the old parent. Refused with
    // EInvalidOperation, nothing moved, for this element itself, one of its
    // ancestors (the subtree would own itself) or a document's root (the
    // document keeps owning it).
    void AddItem(TsxXMLItem* item);
    void InsertItem(int index, TsxXMLItem* item);
    void Clear();
    int Find(const std::string& name) const;
    TsxXMLItem* FindItem(const std::string& name);
    int IndexOf(const TsxXMLItem* item) const;
    TsxXMLItem* Root();
    int Count() const { return static_cast<int>(FItems.size()); }
    TsxXMLItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    // Detaches the child at index and hands it to the caller.
    std::unique_ptr<TsxXMLItem> Extract(int index);

    // Attributes
    std::string GetProp(const std::string& name) const;
    void SetProp(const std::string& name, const std::string& value);
    bool PropExists(const std::string& name) const;
    std::string Prop(const std::string& name) const { return GetProp(name); }

    const std::string& Name() const { return FName; }
    void SetName(const std::string& v) { FName = v; }
    const std::string& Text() const { return FText; }
    void SetText(const std::string& v) { FText = v; }
    void* Data() const { return FData; }
    void SetData(void* v) { FData = v; }
    TsxXMLItem* Parent() const { return FParent; }
    // Only detaches from the old parent and records the new one.
    void SetParent(TsxXMLItem* parent);

    void Assign(const TsxXMLItem& source);

private:
    friend class TsxXMLDocument;
    std::unique_ptr<TsxXMLItem> DetachFromParent();
    int FindAttr(const std::string& name, size_t& valueStart, size_t& valueEnd) const;

    std::string FName;
    std::string FText;
    void* FData = nullptr;
    TsxXMLItem* FParent = nullptr;
    std::vector<std::unique_ptr<TsxXMLItem>> FItems;
    bool FDocumentRoot = false; // owned by a document, never by a parent
};

// A document: one owned root element. What it writes it reads back: the
// same elements with the same names and texts (a name the reader would take
// for something else is refused when saving, with EsxXMLError). Reading
// checks the limits of the script running on the thread as it goes
// (sxCheckLimits), element by element; a file is read by its size and only
// when it is a regular file (EFNotRegularFile otherwise).
class TsxXMLDocument {
public:
    TsxXMLDocument();
    ~TsxXMLDocument();
    void Clear();
    TsxXMLItem* Root() const { return FRoot.get(); }
    bool AutoIndent() const { return FAutoIndent; }
    void SetAutoIndent(bool v) { FAutoIndent = v; }

    void LoadFromStream(std::istream& stream);
    void SaveToStream(std::ostream& stream) const;
    void LoadFromString(const std::string& text);
    std::string SaveToString() const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

private:
    std::unique_ptr<TsxXMLItem> FRoot;
    bool FAutoIndent = false;
};

// Escaping of attribute values as the engine writes and reads them.
std::string StrToXML(const std::string& s);
std::string XMLToStr(const std::string& s);
