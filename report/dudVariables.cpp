// Data set items, variables with categories, styles, their XML files and
// the variant-keyed variable array.
#include "report/dudVariables.h"

#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "framework/VariantSize.h"
#include "report/detail/dudClassBuilder.h"
#include "report/dudDataSets.h"
#include "report/dudReport.h"
#include "report/dudRes.h"
#include "report/dudXML.h"
#include "report/dudXMLSerializer.h"

using report_detail::ClassBuilder;

// ---- Data set items -------------------------------------------------------------------------

namespace {
// The report hears when a listed data set goes away, so that no item keeps
// a pointer to a freed data set.
void LinkToReport(TCollection* Collection, TdudDataSet* DataSet) {
    // Only an item listed in a TdudReportDataSets that has a report is linked. In another
    // collection, or without a data set, nothing is registered.
    auto* list = dynamic_cast<TdudReportDataSets*>(Collection);
    if (list && list->Report() && DataSet) list->Report()->FreeNotification(DataSet);
}
} // namespace

void TdudDataSetItem::SetDataSet(TdudDataSet* Value) {
    FDataSet = Value;
    FDataSetName = Value ? Value->UserName() : std::string();
    LinkToReport(Collection(), Value);
}

// The name of the resolved data set wins, so a later change of its UserName shows here at once.
// The stored text counts only while there is no pointer.
std::string TdudDataSetItem::DataSetName() const {
    return FDataSet ? FDataSet->UserName() : FDataSetName;
}

void TdudDataSetItem::SetDataSetName(const std::string& Value) {
    // The text is stored before the lookup and kept when FindDataSet returns nothing, so an item
    // can go on naming a data set that is not there. An empty name also drops the pointer.
    FDataSetName = Value;
    if (Value.empty()) {
        FDataSet = nullptr;
        return;
    }
    auto* list = dynamic_cast<TdudReportDataSets*>(Collection());
    if (list && list->Report()) FDataSet = list->Report()->FindDataSet(FDataSet, Value);
    LinkToReport(Collection(), FDataSet);
}

void TdudDataSetItem::Assign(const TPersistent* Source) {
    if (auto* i = dynamic_cast<const TdudDataSetItem*>(Source)) {
        // The fields are copied directly, so no lookup by name takes place.
        FDataSet = i->FDataSet;
        FDataSetName = i->FDataSetName;
        return;
    }
    TdudCollectionItem::Assign(Source);
}

const TdudClassInfo* TdudDataSetItem::StaticClassInfo() {
    // The property table is filled inside the initializer of a static, so it is built once, on the
    // first call, even when several threads make that call together. The other StaticClassInfo
    // methods here work the same way.
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudDataSetItem", nullptr);
        ClassBuilder<TdudDataSetItem> b(self);
        b.Ref<TdudDataSet* (TdudDataSetItem::*)() const, void (TdudDataSetItem::*)(TdudDataSet*),
              TdudDataSet>("DataSet", TdudDataSet::StaticClassInfo(), &TdudDataSetItem::DataSet,
                           &TdudDataSetItem::SetDataSet);
        b.Str("DataSetName", &TdudDataSetItem::DataSetName, &TdudDataSetItem::SetDataSetName);
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

TdudReportDataSets::TdudReportDataSets(TdudReport* AReport)
    : TdudCollection([](TCollection* c) -> TCollectionItem* { return new TdudDataSetItem(c); }),
      FReport(AReport) {}

void TdudReportDataSets::Add(TdudDataSet* DataSet) {
    // The item must be in the collection before SetDataSet runs, because it reaches the report
    // through its collection. No duplicate check is made: adding a data set twice gives two items.
    Add()->SetDataSet(DataSet);
}

TdudDataSetItem* TdudReportDataSets::Find(TdudDataSet* DataSet) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->DataSet() == DataSet) return Items(i);
    return nullptr;
}

TdudDataSetItem* TdudReportDataSets::Find(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        TdudDataSet* ds = Items(i)->DataSet();
        // Either the user name or the component name may match, and the first item in list order
        // wins. An item whose data set is not resolved is skipped, even if its stored name would
        // fit.
        if (ds && (SameText(ds->UserName(), Name) || SameText(ds->Name(), Name))) return Items(i);
    }
    return nullptr;
}

void TdudReportDataSets::Delete(const std::string& Name) {
    for (int i = 0; i < Count(); ++i) {
        TdudDataSet* ds = Items(i)->DataSet();
        // Unlike Find, only the user name counts here. The loop ends at the first match, so the
        // indexes that shift after the removal are not used again.
        if (ds && AnsiSameText(ds->UserName(), Name)) {
            TCollection::Delete(i);
            return;
        }
    }
}

void TdudReportDataSets::Initialize() {
    for (int i = 0; i < Count(); ++i)
        if (TdudDataSet* ds = Items(i)->DataSet()) {
            // The link is set first, so that the data set already knows its report while
            // Initialize runs.
            ds->ReportLink = FReport;
            ds->Initialize();
        }
}

void TdudReportDataSets::Finalize() {
    for (int i = 0; i < Count(); ++i)
        if (TdudDataSet* ds = Items(i)->DataSet()) ds->Finalize();
}

// ---- Variables -------------------------------------------------------------------------------------

namespace {

// What the process-wide variables may hold in all (names and values). They
// outlive every run: a template that keeps a value there under a new name
// each time it runs would otherwise grow a kept report's process by that
// value with every print.
constexpr std::size_t kGlobalVariablesBytes = std::size_t(64) << 20;

// The size charged for one variable: the object itself, the bytes of its name and what its value
// holds. Both sides of the comparison in CheckGlobalStore use this measure, so they stay
// comparable.
std::size_t HeldBy(const std::string& Name, const Variant& Value) {
    return sizeof(TdudVariable) + Name.size() + VarHeldBytes(Value);
}

// Refuses a store into the process-wide variables that would take what they
// hold past their bound: the item Changed of Vars (nullptr: a new one) to
// hold Name and Value. Nothing for another list; a store that leaves them
// holding less than before is never refused.
void CheckGlobalStore(const TCollection* Vars, const TdudVariable* Changed, const std::string& Name,
                      const Variant& Value) {
    // The list is recognised by its address, so variables of a report or any other collection pass
    // without a limit.
    if (Vars != &dudGlobalVariables()) return;
    // The total is summed anew for each store. This costs a pass over the list, but there is no
    // running count that deletions, Clear or Assign would have to keep in step.
    std::size_t before = 0;
    for (int i = 0; i < Vars->Count(); ++i) {
        const auto* v = static_cast<const TdudVariable*>(Vars->Items(i));
        before += HeldBy(v->Name, v->Value);
    }
    // The old share of the changed item is taken out before the new one is added. With 1000 bytes
    // held, of which the item has 300, a new size of 200 gives 900. Changed must belong to Vars,
    // or the unsigned subtraction could wrap.
    const std::size_t after =
        before - (Changed ? HeldBy(Changed->Name, Changed->Value) : 0) + HeldBy(Name, Value);
    // Both conditions are needed. The second lets a list that is already over the limit shrink
    // step by step, although it may still be over it afterwards.
    if (after > kGlobalVariablesBytes && after > before)
        throw Exception("dudGlobalVariables would hold more than " + std::to_string(kGlobalVariablesBytes) +
                        " bytes");
}

} // namespace

std::string TdudVariable::GetInheritedName() const {
    return Name.empty() ? TdudCollectionItem::GetInheritedName() : Name;
}

void TdudVariable::Assign(const TPersistent* Source) {
    if (auto* v = dynamic_cast<const TdudVariable*>(Source)) {
        // The check comes before the first field is written, so a refused copy leaves this
        // variable as it was.
        CheckGlobalStore(Collection(), this, v->Name, v->Value);
        Name = v->Name;
        Value = v->Value;
        IsInherited = v->IsInherited;
        return;
    }
    TdudCollectionItem::Assign(Source);
}

const TdudClassInfo* TdudVariable::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudVariable", nullptr);
        ClassBuilder<TdudVariable> b(self);
        b.Str(
            "Name", [](const TdudVariable* v) { return v->Name; },
            [](TdudVariable* v, std::string s) {
                // A rename is checked too, since the bytes of the name count towards the total.
                CheckGlobalStore(v->Collection(), v, s, v->Value);
                v->Name = s;
            });
        b.Var(
            "Value", [](const TdudVariable* v) { return v->Value; },
            [](TdudVariable* v, const Variant& x) {
                // Reading a value from XML or setting it by property name goes through this
                // setter, so the limit holds there as well as in SetVariable.
                CheckGlobalStore(v->Collection(), v, v->Name, x);
                v->Value = x;
            });
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

TdudVariables::TdudVariables()
    : TdudCollection([](TCollection* c) -> TCollectionItem* { return new TdudVariable(c); }) {}

// Names are compared without regard to case and the first match counts. The other methods rely on
// -1 for a name that is not there.
int TdudVariables::IndexOf(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->Name, Name)) return i;
    return -1;
}

Variant TdudVariables::GetVariable(const std::string& Index) const {
    int i = IndexOf(Index);
    // An unknown name gives Null, which a caller cannot tell from a variable that holds Null;
    // IndexOf can tell them apart.
    return i >= 0 ? Items(i)->Value : Null();
}

void TdudVariables::SetVariable(const std::string& Index, const Variant& Value) {
    int i = IndexOf(Index);
    // The check runs before Add, so a refused store leaves no empty new item behind. For an
    // existing item its own spelling of the name is counted, because that is the one that stays.
    CheckGlobalStore(this, i >= 0 ? Items(i) : nullptr, i >= 0 ? Items(i)->Name : Index, Value);
    TdudVariable* v = i >= 0 ? Items(i) : Add();
    if (i < 0) v->Name = Index;
    v->Value = Value;
}

void TdudVariables::DeleteVariable(const std::string& Name) {
    int i = IndexOf(Name);
    if (i >= 0) Delete(i);
}

// A category is an ordinary item whose name starts with a blank, and its variables are the items
// after it up to the next such name. Callers pass the category without the blank: "Sales" finds
// the item " Sales".
int TdudVariables::FindCategory(const std::string& Category) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->Name, " " + Category)) return i;
    return -1;
}

void TdudVariables::AddVariable(const std::string& ACategory, const std::string& AName,
                                const Variant& AValue) {
    int header = FindCategory(ACategory);
    // An unknown category is not created; the call then stores nothing.
    if (header < 0) return;
    // Finds the end of the category, so that a new variable comes after those already in it. With
    // the items " A", x, " B", y and the category A, the search stops at index 2 and the new item
    // goes in front of " B".
    int at = header + 1;
    while (at < Count() && !(Items(at)->Name.size() > 0 && Items(at)->Name[0] == ' '))
        ++at;
    // The name is searched in the whole list, not just in this category. A variable found
    // elsewhere gets the new value but stays where it is.
    int existing = IndexOf(AName);
    CheckGlobalStore(this, existing >= 0 ? Items(existing) : nullptr,
                     existing >= 0 ? Items(existing)->Name : AName, AValue);
    if (existing >= 0) {
        Items(existing)->Value = AValue;
        return;
    }
    // Insert is used only in front of an existing item; at the end of the list Add does the same
    // job.
    TdudVariable* v = at >= Count() ? Add() : Insert(at);
    v->Name = AName;
    v->Value = AValue;
}

void TdudVariables::DeleteCategory(const std::string& Name) {
    int header = FindCategory(Name);
    if (header < 0) return;
    // Once the header is gone, its first variable has moved to the same index. The loop therefore
    // deletes at a fixed position and stops at the next header or at the end of the list.
    Delete(header);
    while (header < Count() && !(Items(header)->Name.size() > 0 && Items(header)->Name[0] == ' '))
        Delete(header);
}

void TdudVariables::GetCategoriesList(TStrings& List, bool ClearList) const {
    if (ClearList) List.Clear();
    for (int i = 0; i < Count(); ++i) {
        const std::string& n = Items(i)->Name;
        if (!n.empty() && n[0] == ' ') List.Add(Utf8Copy(n, 1, 255));
    }
}

void TdudVariables::GetVariablesList(const std::string& Category, TStrings& List) const {
    List.Clear();
    // An empty category starts at index 0 and so lists the variables that stand before the first
    // header. If the list begins with a header, the result is empty.
    int start = 0;
    if (!Category.empty()) {
        int header = FindCategory(Category);
        if (header < 0) return;
        start = header + 1;
    }
    for (int i = start; i < Count(); ++i) {
        const std::string& n = Items(i)->Name;
        // An item without a name ends the listing just as the next header does.
        if (n.empty() || n[0] == ' ') break;
        List.Add(n);
    }
}

// This match is exact, including case, and uses the inherited name, so an unnamed item can be
// found by the name its base class gives it. IndexOf differs on both points.
TdudCollectionItem* TdudVariables::FindByName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->GetInheritedName() == Name) return Items(i);
    return nullptr;
}

void TdudVariables::Assign(const TPersistent* Source) {
    if (auto* v = dynamic_cast<const TdudVariables*>(Source)) {
        // Assigning a list to itself must stop here, because Clear would empty the source before
        // it is copied.
        if (v == this) return;
        Clear();
        for (int i = 0; i < v->Count(); ++i)
            Add()->Assign(v->Items(i));
        return;
    }
    TdudCollection::Assign(Source);
}

namespace {

// Writes a collection's items as "item" children through the serializer.
void SaveItems(TCollection* C, TdudXMLItem* Root) {
    TdudXMLSerializer serializer(nullptr);
    for (int i = 0; i < C->Count(); ++i)
        Root->Add("item")->Text = Trim(serializer.ObjToXML(C->Items(i)));
}

void LoadItems(TCollection* C, TdudXMLItem* Root, bool OldFormat) {
    TdudXMLSerializer serializer(nullptr);
    serializer.OldFormat = OldFormat;
    // Children with other names are skipped. For each "item" the collection makes a new element of
    // its own type, and the serializer fills it from the text.
    for (int i = 0; i < Root->Count(); ++i) {
        TdudXMLItem* item = Root->Items(i);
        if (!SameText(item->Name, "item")) continue;
        serializer.XMLToObj(item->Text, C->Add());
    }
}

} // namespace

void TdudVariables::SaveToXMLItem(TdudXMLItem* Item) {
    Item->Name = "variables";
    SaveItems(this, Item);
}

void TdudVariables::LoadFromXMLItem(TdudXMLItem* Item, bool OldXMLFormat) {
    // The list is emptied before the name is tested, so XML with another root leaves it empty
    // rather than with its old contents.
    Clear();
    if (!SameText(Item->Name, "variables")) return;
    LoadItems(this, Item, OldXMLFormat);
}

void TdudVariables::SaveToStream(TStream& Stream) {
    TdudXMLDocument doc;
    doc.AutoIndent = true;
    SaveToXMLItem(doc.Root());
    doc.SaveToStream(Stream);
}

void TdudVariables::LoadFromStream(TStream& Stream) {
    // The old variables are dropped before parsing, so they are gone even if reading the document
    // raises.
    Clear();
    TdudXMLDocument doc;
    doc.LoadFromStream(&Stream, false);
    LoadFromXMLItem(doc.Root(), doc.OldVersion);
}

void TdudVariables::SaveToFile(const std::string& FileName) {
    dudSaveFileAtomically(FileName, [this](TStream& Stream) { SaveToStream(Stream); });
}

void TdudVariables::LoadFromFile(const std::string& FileName) {
    // The file is opened before anything is cleared, so a failure to open it leaves the current
    // variables alone. While it is read, others may read it but not write to it.
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

// ---- Styles -----------------------------------------------------------------------------------------

TdudStyleItem::TdudStyleItem(TCollection* ACollection)
    : TdudCollectionItem(ACollection), FFont(std::make_unique<TFont>()),
      FFrame(std::make_unique<TdudFrame>()), FFill(std::make_unique<TdudBrushFill>()) {
    // The density is set ahead of the size, so that the 10 points are applied to a font that
    // already has the report's resolution.
    FFont->SetPixelsPerInch(dud_DefaultPPI);
    FFont->SetName("Arial");
    FFont->SetSize(10);
    FFont->SetCharset(dudCharset);
}

TdudStyleItem::~TdudStyleItem() = default;

void TdudStyleItem::SetName(const std::string& Value) {
    // Names within one TdudStyles must differ by more than case. The item itself is left out of
    // the comparison, so it may get its own name again, and a duplicate raises before FName
    // changes. Outside such a list any name is accepted.
    if (auto* styles = dynamic_cast<TdudStyles*>(Collection()))
        for (int i = 0; i < styles->Count(); ++i) {
            TdudStyleItem* other = styles->Items(i);
            if (other != this && AnsiSameText(other->FName, Value))
                throw Exception(dudResources().Get("clDupName"));
        }
    FName = Value;
}

// The colour is derived from the current fill and is not stored: the back colour of a brush, the
// colour a gradient reports, and clNone for other fills.
TColor TdudStyleItem::Color() const {
    if (auto* b = dynamic_cast<const TdudBrushFill*>(FFill.get())) return b->BackColor();
    if (auto* g = dynamic_cast<const TdudGradientFill*>(FFill.get())) return g->GetColor();
    return clNone;
}

void TdudStyleItem::SetColor(TColor Value) {
    // Only a brush fill takes the colour; with another fill the call changes nothing. To set a
    // colour then, switch the fill type to a brush first.
    if (auto* b = dynamic_cast<TdudBrushFill*>(FFill.get())) b->SetBackColor(Value);
}

void TdudStyleItem::SetFillType(TdudFillType Value) {
    dudSetFillType(FFill, Value);
}

void TdudStyleItem::SetFill(const TdudCustomFill* Value) {
    dudAssignFill(FFill, Value);
}

void TdudStyleItem::CreateUniqueName() {
    auto* styles = dynamic_cast<TdudStyles*>(Collection());
    // Takes the lowest free number: with Style1 and Style3 in the list the result is Style2.
    // Outside a TdudStyles there is nothing to collide with, so it is Style1. FName is written
    // directly, since Find has already done the duplicate check.
    for (int i = 1;; ++i) {
        std::string name = "Style" + IntToStr(i);
        if (!styles || !styles->Find(name)) {
            FName = name;
            return;
        }
    }
}

std::string TdudStyleItem::GetInheritedName() const {
    return FName.empty() ? TdudCollectionItem::GetInheritedName() : FName;
}

void TdudStyleItem::Assign(const TPersistent* Source) {
    if (auto* s = dynamic_cast<const TdudStyleItem*>(Source)) {
        // The name is copied without the duplicate check of SetName, so a copy may bear the same
        // name as its source. Font, frame and fill are copied by content, as each item owns its
        // own objects.
        FName = s->FName;
        SetFill(s->FFill.get());
        FFont->Assign(s->FFont.get());
        FFrame->Assign(s->FFrame.get());
        ApplyFont = s->ApplyFont;
        ApplyFill = s->ApplyFill;
        ApplyFrame = s->ApplyFrame;
        IsInherited = s->IsInherited;
        return;
    }
    TdudCollectionItem::Assign(Source);
}

const TdudClassInfo* TdudStyleItem::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudStyleItem", nullptr);
        ClassBuilder<TdudStyleItem> b(self);
        b.Str("Name", &TdudStyleItem::Name, &TdudStyleItem::SetName);
        // Color can be set by name but is reported as not stored, because it only mirrors the
        // fill, which is declared below as a property of its own.
        b.Int("Color", &TdudStyleItem::Color, &TdudStyleItem::SetColor).Stored = [](const TObject*) {
            return false;
        };
        // The getter hands out the item's own font, not a copy, so property values read from XML
        // go straight into it. Frame and Fill work alike.
        b.Obj("Font", dudFontClassInfo(),
              [](const TdudStyleItem* s) { return &const_cast<TdudStyleItem*>(s)->Font(); });
        b.Obj("Frame", TdudFrame::StaticClassInfo(),
              [](const TdudStyleItem* s) { return &const_cast<TdudStyleItem*>(s)->Frame(); });
        b.Bool(
            "ApplyFont", [](const TdudStyleItem* s) { return s->ApplyFont; },
            [](TdudStyleItem* s, bool v) { s->ApplyFont = v; }, true);
        b.Bool(
            "ApplyFill", [](const TdudStyleItem* s) { return s->ApplyFill; },
            [](TdudStyleItem* s, bool v) { s->ApplyFill = v; }, true);
        b.Bool(
            "ApplyFrame", [](const TdudStyleItem* s) { return s->ApplyFrame; },
            [](TdudStyleItem* s, bool v) { s->ApplyFrame = v; }, true);
        b.Enum("FillType", dudFillTypeInfo(), &TdudStyleItem::FillType, &TdudStyleItem::SetFillType, ftBrush);
        b.Obj("Fill", TdudCustomFill::StaticClassInfo(),
              [](const TdudStyleItem* s) { return &const_cast<TdudStyleItem*>(s)->Fill(); });
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

TdudStyles::TdudStyles(TdudReport* AReport)
    : TdudCollection([](TCollection* c) -> TCollectionItem* { return new TdudStyleItem(c); }),
      FReport(AReport) {}

TdudStyleItem* TdudStyles::Find(const std::string& AName) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->Name(), AName)) return Items(i);
    return nullptr;
}

TdudCollectionItem* TdudStyles::FindByName(const std::string& AName) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->GetInheritedName() == AName) return Items(i);
    return nullptr;
}

void TdudStyles::GetList(TStrings& List) const {
    List.Clear();
    for (int i = 0; i < Count(); ++i)
        List.Add(Items(i)->Name());
}

void TdudStyles::Apply() {
    // A style list without a report has no memos to update, so it can be loaded on its own.
    if (!FReport) return;
    // The loop walks its own copy of the object list, so a change to the report's objects while
    // styles are set cannot invalidate the iteration.
    for (TdudComponent* c : std::vector<TdudComponent*>(FReport->AllObjects())) {
        auto* memo = dynamic_cast<TdudCustomMemoView*>(c);
        if (!memo) continue;
        // A memo whose style still exists is given the same name again, so SetStyle runs against
        // the current list. A name that is no longer found is cleared, so no memo refers to a
        // missing style.
        if (Find(memo->Style()))
            memo->SetStyle(memo->Style());
        else
            memo->SetStyle(std::string());
    }
}

void TdudStyles::Assign(const TPersistent* Source) {
    if (auto* s = dynamic_cast<const TdudStyles*>(Source)) {
        // As with the variables, Clear would otherwise destroy the source. The memos are not
        // updated by this copy; Apply has to be called for that.
        if (s == this) return;
        Clear();
        Name = s->Name;
        for (int i = 0; i < s->Count(); ++i)
            Add()->Assign(s->Items(i));
        return;
    }
    TdudCollection::Assign(Source);
}

void TdudStyles::SaveToXMLItem(TdudXMLItem* Item) {
    Item->Name = "style";
    // The list's own name is kept as an attribute of the root, beside the items, and
    // LoadFromXMLItem reads it back from there.
    Item->SetProp("Name", Name);
    SaveItems(this, Item);
}

void TdudStyles::LoadFromXMLItem(TdudXMLItem* Item, bool OldXMLFormat) {
    Clear();
    if (!SameText(Item->Name, "style")) return;
    Name = Item->Prop("Name");
    LoadItems(this, Item, OldXMLFormat);
    // Must come last: before the items are loaded no style would be found, and each memo would
    // lose its style name.
    Apply();
}

void TdudStyles::SaveToStream(TStream& Stream) {
    TdudXMLDocument doc;
    doc.AutoIndent = true;
    SaveToXMLItem(doc.Root());
    doc.SaveToStream(Stream);
}

void TdudStyles::LoadFromStream(TStream& Stream) {
    // The styles are dropped before parsing. Apply runs only after a document with the right root
    // has been loaded, so a failed read leaves the memos' style names untouched.
    Clear();
    TdudXMLDocument doc;
    doc.LoadFromStream(&Stream, false);
    LoadFromXMLItem(doc.Root(), doc.OldVersion);
}

void TdudStyles::SaveToFile(const std::string& FileName) {
    dudSaveFileAtomically(FileName, [this](TStream& Stream) { SaveToStream(Stream); });
}

void TdudStyles::LoadFromFile(const std::string& FileName) {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

// ---- The variable array -----------------------------------------------------------------------------

namespace dudVariables {

TdudArray::TdudArray()
    : TdudCollection([](TCollection* c) -> TCollectionItem* { return new TdudVariable(c); }) {}

int TdudArray::IndexOf(const Variant& Name) const {
    // The key is compared as text and without regard to case, so the number 1 and the string "1"
    // reach the same element.
    const std::string key = VarToStr(Name);
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(static_cast<TdudVariable*>(Items(i))->Name, key)) return i;
    return -1;
}

Variant TdudArray::GetVariable(const Variant& Index) const {
    int i = IndexOf(Index);
    return i >= 0 ? static_cast<TdudVariable*>(Items(i))->Value : Null();
}

void TdudArray::SetVariable(const Variant& Index, const Variant& Value) {
    // The key is copied first: it may live in this array's own storage.
    const Variant key = Index;
    // The value may come from this array as well, so it is copied too before Add or the assignment
    // can change the storage.
    const Variant value = Value;
    int i = IndexOf(key);
    auto* v = static_cast<TdudVariable*>(i >= 0 ? Items(i) : Add());
    // Only a new element gets its name from the key; an existing one keeps the spelling it was
    // first stored with. The limit on the process-wide variables is not checked here.
    if (i < 0) v->Name = VarToStr(key);
    v->Value = value;
}

} // namespace dudVariables

// There is one list for the whole process, created on the first call. CheckGlobalStore knows it by
// this address, so code that wants the size limit to apply must work on this reference and not on
// a copy.
TdudVariables& dudGlobalVariables() {
    static TdudVariables* variables = [] {
        static TdudVariables instance;
        return &instance;
    }();
    return *variables;
}
