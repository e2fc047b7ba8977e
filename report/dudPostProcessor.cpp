// The dictionary of deferred and duplicate-handled values.
#include "report/dudPostProcessor.h"

#include <algorithm>

#include "framework/Text.h"
#include "report/dudBands.h"
#include "report/dudReport.h"
#include "report/dudXML.h"

// ---- TdudMacrosItem ---------------------------------------------------------------------

int TdudMacrosItem::AddObject(const std::string& S, bool Final, bool SuppressEqual) {
    // Only the latest entry is compared, so "A", "A", "B", "A" get the indices 0, 0, 1, 2. A
    // pending reset forces a new entry even for equal text, and adding that entry uses the reset
    // up.
    if (SuppressEqual && !FItems.empty() && !FNeedReset && FItems.back().Text == S) return Count() - 1;
    FItems.push_back({S, Final});
    FNeedReset = false;
    return Count() - 1;
}

std::string TdudMacrosItem::Items(int Index) const {
    if (Index < 0 || Index >= Count()) return std::string();
    const Entry& e = FItems[static_cast<size_t>(Index)];
    // A deferred entry reads as empty until it is final, except while the post-processor is
    // running, when its raw text has to be available for evaluation.
    return e.Final || (FParent && FParent->Processing()) ? e.Text : std::string();
}

void TdudMacrosItem::SetItems(int Index, const std::string& Value) {
    if (Index < 0 || Index >= Count()) return;
    Entry& e = FItems[static_cast<size_t>(Index)];
    e.Text = Value;
    // This is how a deferred value is settled: a write during processing makes the entry readable
    // from then on, while a write at other times leaves its state alone.
    if (FParent && FParent->Processing()) e.Final = true;
}

// ---- TdudPostProcessor -------------------------------------------------------------------

TdudPostProcessor::TdudPostProcessor() = default;
TdudPostProcessor::~TdudPostProcessor() = default;

TdudMacrosItem* TdudPostProcessor::Find(const std::string& Name) const {
    // Keys are upper case, so names match regardless of case; the spelling of the first Add is
    // kept beside the item for saving.
    auto it = FMacroses.find(UpperCase(Name));
    return it == FMacroses.end() ? nullptr : it->second.second.get();
}

TdudMacrosItem* TdudPostProcessor::GetMacroList(const std::string& MacroName) const {
    return Find(MacroName);
}

std::string TdudPostProcessor::GetValue(int MacroIndex, int MacroLine) const {
    (void)MacroIndex, (void)MacroLine;
    return std::string();
}

int TdudPostProcessor::Add(const std::string& BandName, const std::string& Name, const std::string& Content,
                           TdudProcessAtMode ProcessAt, TdudComponent* Component, bool SuppressEqual,
                           bool MarkEmpty) {
    TdudMacrosItem* item = Find(Name);
    // The first Add of a name fixes the mode, component and nesting levels; later calls only
    // append entries and leave these untouched.
    if (!item) {
        auto made = std::make_unique<TdudMacrosItem>(this);
        made->FProcessAt = ProcessAt;
        made->FBaseComponent = Component;
        made->FGroupLevel = FGroupLevel;
        made->FDataLevel = FDataLevel;
        item = made.get();
        FMacroses[UpperCase(Name)] = {Name, std::move(made)};
    }
    if (!BandName.empty() && item->FBandName.empty()) item->FBandName = BandName;
    const int before = item->Count();
    const int index = item->AddObject(Content, ProcessAt == paDefault, SuppressEqual);
    // An unchanged count means that the text was suppressed as a duplicate; the caller then gets
    // the index of the earlier entry and nothing is queued.
    const bool added = item->Count() > before;
    if (added && MarkEmpty) item->SetItems(index, std::string());
    // Only the tail of the queue is checked, so a run of additions queues an item once, but
    // additions to A, B, A queue A twice.
    if (item->FProcessAt != paDefault && added && (FProcessList.empty() || FProcessList.back() != item))
        FProcessList.push_back(item);
    return index;
}

void TdudPostProcessor::Complete(TdudMacrosItem* Item, TdudReport* Report) {
    // Only memo views can evaluate their entries; with another component, or none, this does
    // nothing and the callers still drop the item from the queue.
    auto* memo = dynamic_cast<TdudCustomMemoView*>(Item->FBaseComponent);
    if (memo) memo->ProcessDictionary(Item, Report, this);
}

void TdudPostProcessor::ProcessExpressions(TdudReport* Report, TdudBand* Band, TdudProcessAtMode Mode) {
    (void)Band;
    // The flag opens deferred entries to Items and SetItems, and must be lowered on every way out,
    // including an exception.
    FProcessing = true;
    try {
        // The index advances only past items that stay. After an erase the next item has moved
        // into slot i, so stepping on would skip it.
        for (size_t i = 0; i < FProcessList.size();) {
            TdudMacrosItem* item = FProcessList[i];
            bool qualifies = item->FProcessAt == Mode && Mode != paDefault;
            // The item's level was recorded when it was created, so this must run before LeaveData
            // lowers the current level.
            if (qualifies && Mode == paDataFinished) qualifies = item->FDataLevel == FDataLevel;
            if (qualifies && Mode == paGroupFinished) {
                auto* view = dynamic_cast<TdudView*>(item->FBaseComponent);
                const int level = view ? view->Processing().GroupLevel : 0;
                // A level set on the view wins; 0 falls back to the level at which the item was
                // created. With 0 on the view and an item created at level 2, it qualifies when
                // group 2 finishes, not when group 1 does.
                qualifies = level == FGroupLevel || (level == 0 && item->FGroupLevel == FGroupLevel);
            }
            if (!qualifies) {
                ++i;
                continue;
            }
            Complete(item, Report);
            // Erased only after evaluation, so an item whose evaluation throws stays queued.
            FProcessList.erase(FProcessList.begin() + static_cast<std::ptrdiff_t>(i));
        }
    } catch (...) {
        FProcessing = false;
        throw;
    }
    // The group is left after the loop, which still compares against the level being finished.
    // Callers must not call LeaveGroup again for the same group.
    if (Mode == paGroupFinished) LeaveGroup();
    FProcessing = false;
}

void TdudPostProcessor::ProcessObject(TdudReport* Report, TdudComponent* Component) {
    // Settles at most one queued item, the first deferred one of this component, and returns right
    // after the erase.
    for (size_t i = 0; i < FProcessList.size(); ++i) {
        TdudMacrosItem* item = FProcessList[i];
        if (item->FProcessAt == paDefault || item->FBaseComponent != Component) continue;
        FProcessing = true;
        try {
            Complete(item, Report);
        } catch (...) {
            FProcessing = false;
            throw;
        }
        FProcessing = false;
        FProcessList.erase(FProcessList.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

// Component may be deleted here, so it must be allocated with new; true means that it is gone. A
// view without a name or a dictionary entry is left alone.
bool TdudPostProcessor::LoadValue(TdudComponent* Component) {
    auto* memo = dynamic_cast<TdudCustomMemoView*>(Component);
    if (!memo || memo->Name().empty()) return false;
    TdudMacrosItem* item = Find(memo->Name());
    if (!item) return false;
    if (memo->LoadContentFromDictionary(nullptr, item)) {
        // The caller must not use the view any more.
        if (item->FComponent == memo) item->FComponent = nullptr;
        delete memo;
        return true;
    }
    return false;
}

void TdudPostProcessor::ResetDuplicates(const std::string& BandName) {
    // An empty band name marks all entries. The texts stay; the mark acts at the next AddObject,
    // so "A", reset, "A" gives two entries instead of one.
    for (auto& [key, entry] : FMacroses)
        if (BandName.empty() || entry.second->FBandName == BandName) entry.second->FNeedReset = true;
}

void TdudPostProcessor::ResetSuppressed() {
    for (auto& [key, entry] : FMacroses) {
        entry.second->FLastIndex = -1;
        entry.second->FComponent = nullptr;
    }
}

void TdudPostProcessor::EnterData() {
    ++FDataLevel;
}
void TdudPostProcessor::LeaveData() {
    // The floor at zero keeps an unmatched leave from driving the level negative.
    if (FDataLevel > 0) --FDataLevel;
}
void TdudPostProcessor::EnterGroup() {
    ++FGroupLevel;
}
void TdudPostProcessor::LeaveGroup() {
    if (FGroupLevel > 0) --FGroupLevel;
}

void TdudPostProcessor::Clear() {
    // The queue holds bare pointers to items the map owns, so the two have to be emptied together.
    FProcessList.clear();
    FMacroses.clear();
    FGroupLevel = 0;
    FDataLevel = 0;
}

std::vector<std::string> TdudPostProcessor::PendingNames() const {
    std::vector<std::string> names;
    // Items do not know their own name, so it is found by comparing addresses in the map. Names
    // come in queue order, each once even if its item is queued twice.
    for (const TdudMacrosItem* item : FProcessList)
        for (const auto& [key, entry] : FMacroses)
            if (entry.second.get() == item &&
                std::find(names.begin(), names.end(), entry.first) == names.end())
                names.push_back(entry.first);
    return names;
}

void TdudPostProcessor::DetachTemplates() {
    // Without components nothing queued could be evaluated, so the queue goes too. The texts
    // remain, and entries still deferred keep reading as empty.
    FProcessList.clear();
    for (auto& [key, entry] : FMacroses) {
        entry.second->FBaseComponent = nullptr;
        entry.second->FComponent = nullptr;
    }
}

void TdudPostProcessor::SaveToXML(TdudXMLItem* Item) const {
    for (const auto& [key, entry] : FMacroses) {
        TdudXMLItem* child = Item->Add(entry.first);
        const TdudMacrosItem& m = *entry.second;
        for (int i = 0; i < m.Count(); ++i) {
            TdudXMLItem* e = child->Add("i");
            // Items returns an empty string for an entry still deferred, so it is saved as an
            // empty value and the later entries keep their indices.
            e->Text = " cnt=\"" + dudStrToXML(m.Items(i)) + "\"";
        }
    }
}

void TdudPostProcessor::LoadFromXML(TdudXMLItem* Item) {
    for (int i = 0; i < Item->Count(); ++i) {
        TdudXMLItem* child = Item->Items(i);
        auto made = std::make_unique<TdudMacrosItem>(this);
        // Entries are loaded as final and without duplicate suppression; merging equal neighbours
        // would shift the indices after them.
        for (int j = 0; j < child->Count(); ++j)
            made->AddObject(child->Items(j)->Prop("cnt"), true, false);
        FMacroses[UpperCase(child->Name)] = {child->Name, std::move(made)};
    }
    // The source tree is consumed: its children are gone after loading.
    Item->Clear();
}

// ---- The prepared pages' dictionary ------------------------------------------------------

TdudCustomEngine* TdudCustomOutline::Engine() const {
    return FPreviewPages ? FPreviewPages->Engine() : nullptr;
}

TdudCustomPreviewPages::TdudCustomPreviewPages() = default;
TdudCustomPreviewPages::~TdudCustomPreviewPages() = default;

TdudPostProcessor* TdudCustomPreviewPages::PostProcessor() {
    if (!FPostProcessor) FPostProcessor = std::make_unique<TdudPostProcessor>();
    return FPostProcessor.get();
}
