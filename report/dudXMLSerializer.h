// The template serializer: report objects to XML elements and back, through
// the published-property lists of their classes. Used by template files,
// prepared reports, one-object text forms and collections.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Strings.h"

class TObject;
class TStream;
class TComponent;
class TdudComponent;
class TdudXMLItem;
struct TdudPropInfo;

// A reference read from a file, set once every object exists.
struct TdudFixupItem {
    TObject* Obj = nullptr;
    const TdudPropInfo* PropInfo = nullptr;
    std::string Value;
};

using TdudGetAncestorEvent = std::function<TdudComponent*(const std::string& Name)>;
using TdudCustomDataEvent = std::function<void(TdudXMLItem* Item)>;

// Made for one read or write and freed after it. Problems met while reading
// go into Errors (sorted, each once) and reading goes on.
class TdudXMLSerializer {
public:
    explicit TdudXMLSerializer(TStream* AStream);
    ~TdudXMLSerializer();
    TdudXMLSerializer(const TdudXMLSerializer&) = delete;
    TdudXMLSerializer& operator=(const TdudXMLSerializer&) = delete;

    // The attribute text of Obj's stored properties (each attribute preceded
    // by a blank), against Ancestor when given.
    std::string ObjToXML(TObject* Obj, const std::string& Add = std::string(), TObject* Ancestor = nullptr);
    void XMLToObj(const std::string& s, TObject* Obj);

    // Into XMLItem, when given, whose objects then keep their items
    // (SerializedItem: how prepared pages write an edited object back);
    // otherwise into a document of the write's own, written to Stream and
    // freed, which no object keeps a link into.
    void WriteRootComponent(TdudComponent* Root, bool SaveChildren = true, TdudXMLItem* XMLItem = nullptr,
                            bool Streaming = false);
    void ReadRootComponent(TdudComponent* Root, TdudXMLItem* XMLItem = nullptr);
    // "ClassName attributes"; WriteComponent writes it between "<" and "/>".
    std::string WriteComponentStr(TdudComponent* c, TdudComponent* Ancestor = nullptr);
    void WriteComponent(TdudComponent* c);
    // Creates one object under Root from its text form (nullptr for "").
    // An unknown class raises EClassNotFound.
    TdudComponent* ReadComponentStr(TdudComponent* Root, const std::string& s, bool DontFixup = false);
    TdudComponent* ReadComponent(TdudComponent* Root);
    void ReadPersistentStr(TComponent* Root, TObject* Obj, const std::string& s);
    void CopyFixupList(std::vector<TdudFixupItem>* FixList) const;
    void FixupReferences();

    TStream* Stream = nullptr;
    TdudComponent* Owner = nullptr;
    TStringList Errors;
    std::vector<TdudFixupItem> Fixups;
    bool OldFormat = false;
    bool SerializeDefaultValues = false;
    bool HandleNestedProperties = false;
    bool SaveAncestorOnly = false;
    bool IgnoreName = false;
    TdudGetAncestorEvent OnGetAncestor;
    TdudCustomDataEvent OnGetCustomDataEvent;
    TdudCustomDataEvent OnSaveCustomDataEvent;

private:
    // Link: each object written keeps its item (SerializedItem), which only
    // an item of a document that outlives the write may be.
    void WriteTree(TdudComponent* Obj, TdudXMLItem* Item, bool SaveChildren, bool IsRoot, bool Link);
    void ReadTree(TdudXMLItem* Item, TdudComponent* Parent, TdudComponent* Root,
                  std::vector<TdudComponent*>& Read);
    void SetProperty(TObject* Obj, const std::string& Name, const std::string& Value);
    void AddError(const std::string& Text);
    std::string ExtraData(TObject* Obj);
    void ReadExtraData(TObject* Obj, const std::string& Hex);
};

// The record format of "PropData": per value its name, kind and payload.
std::string dudWriteExtraValues(const std::vector<struct TdudExtraValue>& Values);
std::vector<struct TdudExtraValue> dudReadExtraValues(const std::string& Bytes);

// Collections in template XML: an element of that name with one "item" per
// collection item (against the ancestor collection's items of the same
// inherited name).
class TCollection;
void dudWriteCollection(TCollection* Collection, TdudXMLItem* Item, const std::string& Name,
                        TdudComponent* Owner, TCollection* Ancestor = nullptr);
void dudReadCollection(TCollection* Collection, TdudXMLItem* Item, TdudComponent* Owner);
