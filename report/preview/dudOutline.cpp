// The outline of a prepared report and the dictionary of short names of
// its source copies.
#include <cstdlib>

#include "framework/Text.h"
#include "report/dudXML.h"
#include "report/preview/dudPreviewPages.h"

namespace {

// Keeps the outline as a tree of XML items in the "outline" section of the preview pages, and maps
// short names to source names and objects. The outline methods share one cursor, FCurItem: AddItem
// creates a child there and steps into it, the Level methods move it, and GetCount and GetItem
// read the children below it. The dictionary holds two lists: the sorted FNames carries in each
// object slot an index into FSourceNames, and EntryOf follows that index for both lookups.
int IntProp(const TdudXMLItem* Item, const char* Name) {
    return std::atoi(Item->Prop(Name).c_str());
}

} // namespace

// ---- Outline -------------------------------------------------------------------------

TdudPreviewPages* TdudOutline::Store() const {
    return static_cast<TdudPreviewPages*>(FPreviewPages);
}

TdudXMLItem* TdudOutline::Root() {
    return Store()->Section("outline");
}

// Counts the children of the current entry. Until AddItem or LevelRoot has set the cursor the
// answer is 0, whatever the section holds.
int TdudOutline::GetCount() {
    return FCurItem ? FCurItem->Count() : 0;
}

// The new entry becomes the current one, so two calls in a row nest the second under the first.
// For a sibling, call LevelUp in between.
void TdudOutline::AddItem(const std::string& Text, int Top) {
    if (!FCurItem) FCurItem = Root();
    TdudXMLItem* item = FCurItem->Add("item");
    item->SetProp("text", Text);
    item->SetProp("page", std::to_string(Store()->CurPageIndex()));
    item->SetProp("top", std::to_string(Top));
    FCurItem = item;
}

// Deletes the siblings after From together with what hangs below them; From itself stays. With
// five siblings and From at index 1, the entries 4, 3 and 2 go, in that order, so the indexes
// still to visit do not shift.
void TdudOutline::DeleteItems(TdudXMLItem* From) {
    if (!From || !From->Parent()) return;
    TdudXMLItem* parent = From->Parent();
    const int from = parent->IndexOf(From);
    // The current entry may be among those deleted: fall back to the
    // parent so that the next AddItem has somewhere to go.
    for (int i = parent->Count() - 1; i > from; --i) {
        TdudXMLItem* gone = parent->Items(i);
        // The cursor may sit several levels below the entry, so its whole chain of parents is
        // searched. This has to happen before the delete, while those parents can still be read.
        for (TdudXMLItem* p = FCurItem; p; p = p->Parent())
            if (p == gone) {
                FCurItem = parent;
                break;
            }
        delete gone;
    }
}

// An index out of range leaves the cursor where it is.
void TdudOutline::LevelDown(int Index) {
    if (FCurItem && Index >= 0 && Index < FCurItem->Count()) FCurItem = FCurItem->Items(Index);
}

void TdudOutline::LevelRoot() {
    FCurItem = Root();
}

// Stops at the root, so the cursor cannot climb out of the outline section.
void TdudOutline::LevelUp() {
    if (FCurItem && FCurItem != Root() && FCurItem->Parent()) FCurItem = FCurItem->Parent();
}

// Page and Top keep the caller's values when the entry lacks the property, and a bad index leaves
// all three untouched, so preset them before the call.
void TdudOutline::GetItem(int Index, std::string& Text, int& Page, int& Top) {
    if (!FCurItem || Index < 0 || Index >= FCurItem->Count()) return;
    const TdudXMLItem* item = FCurItem->Items(Index);
    Text = item->Prop("text");
    if (item->PropExists("page")) Page = IntProp(item, "page");
    if (item->PropExists("top")) Top = IntProp(item, "top");
}

// Moves the sibling right after From, with its whole subtree, to the next page. The subtree shifts
// by one common distance, so its entries keep their spacing.
void TdudOutline::ShiftItems(TdudXMLItem* From, int NewTop) {
    if (!From || !From->Parent()) return;
    TdudXMLItem* parent = From->Parent();
    const int next = parent->IndexOf(From) + 1;
    // Nothing to move when From is the last sibling; an IndexOf answer of -1 gives 0 here and is
    // caught as well.
    if (next <= 0 || next >= parent->Count()) return;
    TdudXMLItem* moved = parent->Items(next);
    // If the moved entry stood at 700 and NewTop is 20, corr is -680, and a child at 730 lands at
    // 50.
    const int corr = NewTop - IntProp(moved, "top");
    struct Shift {
        int Corr;
        void operator()(TdudXMLItem* Item) const {
            Item->SetProp("page", std::to_string(IntProp(Item, "page") + 1));
            Item->SetProp("top", std::to_string(IntProp(Item, "top") + Corr));
            for (int i = 0; i < Item->Count(); ++i)
                (*this)(Item->Items(i));
        }
    };
    Shift{corr}(moved);
}

// The last child of the current entry, or null when there is none. It is an entry of the kind
// DeleteItems and ShiftItems take as From, both of which act on what follows it.
TdudXMLItem* TdudOutline::GetCurPosition() {
    if (!FCurItem || FCurItem->Count() == 0) return nullptr;
    return FCurItem->Items(FCurItem->Count() - 1);
}

// ---- Dictionary -------------------------------------------------------------------------

namespace {

// The result is a number dressed as a pointer: it must not be dereferenced or freed, only turned
// back by IndexOfObject.
TObject* IndexObject(int Index) {
    // Short names carry the index of their entry in their object slot.
    return reinterpret_cast<TObject*>(static_cast<intptr_t>(Index));
}

int IndexOfObject(TObject* Obj) {
    return static_cast<int>(reinterpret_cast<intptr_t>(Obj));
}

} // namespace

TdudDictionary::TdudDictionary()
    : FNames(std::make_unique<TStringList>()), FSourceNames(std::make_unique<TStringList>()) {
    // Find needs the sorted order, and CreateUniqueName also counts on it to measure distances.
    // Names that differ only in case are one name.
    FNames->SetSorted(true);
    FNames->SetDuplicates(dupIgnore);
    FNames->SetCaseSensitive(false);
}

TdudDictionary::~TdudDictionary() = default;

void TdudDictionary::Clear() {
    FNames->Clear();
    FSourceNames->Clear();
}

void TdudDictionary::Add(const std::string& Name, const std::string& SourceName, TdudComponent* Obj) {
    // The source entry goes in first because its index is what the short name has to carry.
    const int entry = FSourceNames->AddObject(SourceName, Obj);
    FNames->AddObject(Name, IndexObject(entry));
}

std::string TdudDictionary::AddUnique(const std::string& Base, const std::string& SourceName,
                                      TdudComponent* Obj) {
    const std::string name = CreateUniqueName(Base);
    Add(name, SourceName, Obj);
    return name;
}

std::string TdudDictionary::CreateUniqueName(const std::string& Base) {
    int i = 1;
    int at = 0;
    if (FNames->Count() >= 4) {
        // Names are numbered one after the other, so the count of names
        // between the probes Base + "0" and Base + "A" is the highest
        // number in use (or close to it): start there instead of at 1.
        FNames->AddObject(Base + "0", IndexObject(0));
        FNames->AddObject(Base + "A", IndexObject(0));
        int lo = 0, hi = 0;
        FNames->Find(Base + "0", lo);
        FNames->Find(Base + "A", hi);
        // With Memo1 to Memo12 in the list, the probe Memo0 sits at 0 and MemoA at 13, which gives
        // 13 - 0 - 1 = 12, and the loops below end at Memo13.
        i = hi - lo - 1;
        if (i < 0) i = 0;
        // Longer names such as Memo1x also fall between the probes and make the guess too high, so
        // it steps down to a number in use.
        while (i > 0 && !FNames->Find(Base + std::to_string(i), at))
            --i;
    }
    // Makes sure that the name is free, however good the guess was. From a guess of 0 it moves on
    // at once, since the probe Base + "0" is itself in the list.
    while (FNames->Find(Base + std::to_string(i), at))
        ++i;
    return Base + std::to_string(i);
}

// Answers -1 for an unknown name and for an index outside FSourceNames, so the callers test one
// value only.
int TdudDictionary::EntryOf(const std::string& Name) const {
    int i = 0;
    if (!FNames->Find(Name, i)) return -1;
    const int entry = IndexOfObject(FNames->Objects(i));
    return entry >= 0 && entry < FSourceNames->Count() ? entry : -1;
}

TdudComponent* TdudDictionary::GetObject(const std::string& Name) const {
    const int entry = EntryOf(Name);
    return entry < 0 ? nullptr : static_cast<TdudComponent*>(FSourceNames->Objects(entry));
}

std::string TdudDictionary::GetSourceName(const std::string& Name) const {
    const int entry = EntryOf(Name);
    return entry < 0 ? std::string() : FSourceNames->Get(entry);
}
