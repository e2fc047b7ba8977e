// The report's named collections: data sets the report may use, variables
// with categories, named styles; the XML files of variables and styles and
// the variant-keyed variable array of scripts.
#pragma once

#include <memory>
#include <string>

#include "framework/Strings.h"
#include "report/dudFrames.h"
#include "report/dudStorage.h"

// Declares the collections that a report reaches by name: data set entries, variables, styles and
// a dictionary with Variant keys. The first three narrow the base class's Items and Add to their
// own item type with unchecked casts, so each must hold nothing but items of that type. Variables
// and styles can be loaded from and saved to a file, a stream or an XML item. Data sets and styles
// keep a borrowed pointer to their report, while the process-wide variables belong to no report.
class TdudDataSet;
class TdudReport;
class TStream;
class TdudXMLItem;

class TdudDataSetItem : public TdudCollectionItem {
public:
    using TdudCollectionItem::TdudCollectionItem;
    const char* ClassName() const noexcept override { return "TdudDataSetItem"; }
    static const TdudClassInfo* StaticClassInfo();
    TdudDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TdudDataSet* Value);
    std::string DataSetName() const;
    void SetDataSetName(const std::string& Value);
    void Assign(const TPersistent* Source) override;

private:
    // A borrowed pointer: the class declares no destructor that would free it, and it stays null
    // until a data set is set.
    TdudDataSet* FDataSet = nullptr;
    std::string FDataSetName;
};

class TdudReportDataSets : public TdudCollection {
public:
    explicit TdudReportDataSets(TdudReport* AReport);
    const char* ClassName() const noexcept override { return "TdudReportDataSets"; }
    TdudReport* Report() const { return FReport; }
    TdudDataSetItem* Items(int Index) const {
        return static_cast<TdudDataSetItem*>(TCollection::Items(Index));
    }
    // This Add hides the inherited one, so the call has to be qualified with TCollection::, or it
    // would call itself without end.
    TdudDataSetItem* Add() { return static_cast<TdudDataSetItem*>(TCollection::Add()); }
    void Add(TdudDataSet* DataSet);
    TdudDataSetItem* Find(TdudDataSet* DataSet) const;
    TdudDataSetItem* Find(const std::string& Name) const;
    void Delete(const std::string& Name);
    void Initialize();
    void Finalize();

private:
    // Has no initial value here, so the constructor has to set it.
    TdudReport* FReport;
};

class TdudVariable : public TdudCollectionItem {
public:
    using TdudCollectionItem::TdudCollectionItem;
    const char* ClassName() const noexcept override { return "TdudVariable"; }
    static const TdudClassInfo* StaticClassInfo();
    std::string Name;
    // Starts as Null(), so a variable that was added but not yet given a value can be told from
    // one holding an empty text or zero.
    Variant Value = Null();
    bool IsInherited = false;
    std::string GetInheritedName() const override;
    void Assign(const TPersistent* Source) override;
};

// Variables in list order; a name beginning with a blank is a category
// header owning the variables up to the next header.
class TdudVariables : public TdudCollection {
public:
    TdudVariables();
    const char* ClassName() const noexcept override { return "TdudVariables"; }
    TdudVariable* Items(int Index) const { return static_cast<TdudVariable*>(TCollection::Items(Index)); }
    TdudVariable* Add() { return static_cast<TdudVariable*>(TCollection::Add()); }
    TdudVariable* Insert(int Index) { return static_cast<TdudVariable*>(TCollection::Insert(Index)); }
    // A result of zero or more means the name was found; TdudHyperlink::AssignVariables relies on
    // this to leave unknown names alone.
    int IndexOf(const std::string& Name) const;
    Variant GetVariable(const std::string& Index) const;
    void SetVariable(const std::string& Index, const Variant& Value);
    void DeleteVariable(const std::string& Name);
    void AddVariable(const std::string& ACategory, const std::string& AName, const Variant& AValue);
    void DeleteCategory(const std::string& Name);
    void GetCategoriesList(TStrings& List, bool ClearList = true) const;
    void GetVariablesList(const std::string& Category, TStrings& List) const;
    TdudCollectionItem* FindByName(const std::string& Name) const override;

    void LoadFromFile(const std::string& FileName);
    void LoadFromStream(TStream& Stream);
    void LoadFromXMLItem(TdudXMLItem* Item, bool OldXMLFormat = false);
    void SaveToFile(const std::string& FileName);
    void SaveToStream(TStream& Stream);
    void SaveToXMLItem(TdudXMLItem* Item);
    void Assign(const TPersistent* Source) override;

private:
    int FindCategory(const std::string& Category) const;
};

class TdudStyles;

class TdudStyleItem : public TdudCollectionItem {
public:
    explicit TdudStyleItem(TCollection* ACollection);
    ~TdudStyleItem() override;
    const char* ClassName() const noexcept override { return "TdudStyleItem"; }
    static const TdudClassInfo* StaticClassInfo();

    const std::string& Name() const { return FName; }
    // Raises "Duplicate name" when another style of the collection has it.
    void SetName(const std::string& Value);
    TColor Color() const;
    void SetColor(TColor Value);
    // Dereferenced without a test, as are FFrame and FFill below, so all three must be set from
    // construction until the item is destroyed.
    TFont& Font() { return *FFont; }
    TdudFrame& Frame() { return *FFrame; }
    TdudCustomFill& Fill() { return *FFill; }
    void SetFill(const TdudCustomFill* Value);
    // Worked out from the fill object itself; there is no second field that could disagree with
    // it.
    TdudFillType FillType() const { return dudGetFillType(FFill.get()); }
    void SetFillType(TdudFillType Value);
    // TdudCustomMemoView::SetStyle copies font, fill and frame each under its own flag. A style
    // with ApplyFill false leaves the text object's fill as it was.
    bool ApplyFont = true;
    bool ApplyFill = true;
    bool ApplyFrame = true;
    bool IsInherited = false;
    // "Style" followed by the smallest free number.
    void CreateUniqueName();
    std::string GetInheritedName() const override;
    void Assign(const TPersistent* Source) override;

private:
    // Private, unlike TdudVariable::Name, so that outside code can change it only through SetName
    // and its test for duplicates.
    std::string FName;
    std::unique_ptr<TFont> FFont;
    std::unique_ptr<TdudFrame> FFrame;
    // Held through the base class because the object's class decides the fill type. Changing the
    // type can put another object here, so do not keep a reference from Fill() across such a call.
    std::unique_ptr<TdudCustomFill> FFill;
};

class TdudStyles : public TdudCollection {
public:
    // The default allows a style set without a report, so callers of Report() must be ready for
    // null.
    explicit TdudStyles(TdudReport* AReport = nullptr);
    const char* ClassName() const noexcept override { return "TdudStyles"; }
    TdudStyleItem* Items(int Index) const { return static_cast<TdudStyleItem*>(TCollection::Items(Index)); }
    TdudStyleItem* Add() { return static_cast<TdudStyleItem*>(TCollection::Add()); }
    TdudStyleItem* Find(const std::string& Name) const;
    void GetList(TStrings& List) const;
    // Every text object of the report takes its style again (or loses it).
    void Apply();
    TdudReport* Report() const { return FReport; }
    std::string Name;
    TdudCollectionItem* FindByName(const std::string& AName) const override;

    void LoadFromFile(const std::string& FileName);
    void LoadFromStream(TStream& Stream);
    void LoadFromXMLItem(TdudXMLItem* Item, bool OldXMLFormat = false);
    void SaveToFile(const std::string& FileName);
    void SaveToStream(TStream& Stream);
    void SaveToXMLItem(TdudXMLItem* Item);
    void Assign(const TPersistent* Source) override;

private:
    TdudReport* FReport;
};

namespace dudVariables {

// A collection of variables used as a dictionary keyed by the text form of
// a Variant (compared ignoring case).
class TdudArray : public TdudCollection {
public:
    TdudArray();
    const char* ClassName() const noexcept override { return "TdudArray"; }
    int IndexOf(const Variant& Name) const;
    Variant GetVariable(const Variant& Index) const;
    void SetVariable(const Variant& Index, const Variant& Value);
};

} // namespace dudVariables

// The process-wide variables.
TdudVariables& dudGlobalVariables();
