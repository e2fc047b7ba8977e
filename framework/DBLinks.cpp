// The dataset's bookmarks, search and filters, its events, and the data
// links and data sources that follow it.
#include "framework/DB.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <typeinfo>
#include <utility>
#include <vector>

#include "framework/DBConsts.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

using namespace framework::dbconsts;

// ---------------------------------------------------------------------------
// Bookmarks, search and filters
// ---------------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() {
    // A bookmark exists only in these three states, on a non-empty dataset whose active buffer is
    // flagged bfCurrent. Otherwise the result is empty, which GotoBookmark ignores, so callers can
    // save and restore without testing it.
    if ((FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent && FBookmarkSize > 0) {
        TBookmark b(static_cast<size_t>(FBookmarkSize));
        GetBookmarkData(ActiveBuffer(), b.data());
        return b;
    }
    return {};
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
    if (Bookmark.empty()) return;
    CheckBrowseMode();
    // DoBeforeScroll runs before the cursor moves, so an exception from it leaves the position
    // alone. DoAfterScroll waits until Resync has finished.
    DoBeforeScroll();
    InternalGotoBookmark(Bookmark.data());
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

// No bookmark counts as valid here, even one just returned by GetBookmark. GotoBookmark does not
// ask this method; it tests only for an empty bookmark.
bool TDataSet::BookmarkValid(const TBookmark&) {
    return false;
}
int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) {
    return 0;
}

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) {
    return false;
}
Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
    return Null();
}

void TDataSet::SetFiltered(bool Value) {
    // Stores the flag only after an open dataset has passed CheckBrowseMode. Unlike the three
    // setters below, the check does not depend on FFiltered, because switching in either direction
    // matters.
    if (Active()) {
        CheckBrowseMode();
        UpdateCursorPos();
    }
    FFiltered = Value;
}

void TDataSet::SetFilterText(const std::string& Value) {
    if (Active() && FFiltered) CheckBrowseMode();
    FFilterText = Value;
}

void TDataSet::SetFilterOptions(TFilterOptions Value) {
    if (Active() && FFiltered) CheckBrowseMode();
    FFilterOptions = Value;
}

void TDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
    if (Active() && FFiltered) CheckBrowseMode();
    FOnFilterRecord = Value;
}

// ---------------------------------------------------------------------------
// Events and links
// ---------------------------------------------------------------------------

void TDataSet::DisableControls() {
    // Only the outermost call records the state and resets the pending event; nested calls merely
    // raise the count, and EnableControls must be called as often.
    if (FDisableCount == 0) {
        FDisableState = FState;
        FEnableEvent = deDataSetChange;
    }
    ++FDisableCount;
}

void TDataSet::EnableControls() {
    // An unmatched call is ignored, so the count never drops below zero.
    if (FDisableCount == 0) return;
    if (--FDisableCount != 0) return;
    // The count is already zero here, so these events reach the sources. Disabled and enabled in
    // dsBrowse, only FEnableEvent is sent; closed in between, only deUpdateState is sent, since
    // FState is then dsInactive.
    if (FDisableState != FState) DataEvent(deUpdateState, 0);
    if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
}

// The dataset's own reaction in the switch runs even while controls are disabled; only the
// notification of the sources is held back.
void TDataSet::DataEvent(TDataEvent Event, std::intptr_t Info) {
    switch (Event) {
    case deFieldChange:
        FieldValueChanged(reinterpret_cast<TField*>(Info));
        break;
    case dePropertyChange:
        FFieldDefs->SetUpdated(false);
        break;
    default:
        break;
    }
    if (FDisableCount == 0) {
        NotifySources(Event, Info);
    } else if ((Event == deUpdateState && FState == dsInactive) || Event == deLayoutChange) {
        // Events are not queued while disabled. A close or layout change upgrades the single
        // pending event, so a dataset closed and reopened in between still makes its links lay
        // themselves out again.
        FEnableEvent = deLayoutChange;
    }
}

void TDataSet::NotifySources(TDataEvent Event, std::intptr_t Info) {
    if (FDataSources.empty()) return;
    // Iterates over a copy, since a handler may attach or detach a source and so invalidate
    // iterators into FDataSources.
    for (TDataSource* s : std::vector<TDataSource*>(FDataSources))
        s->DataEvent(Event, Info);
}

void TDataSet::AddDataSource(TDataSource* Source) {
    FDataSources.push_back(Source);
    // The back pointer must be set before UpdateState, which reads the dataset's state through it.
    Source->FDataSet = this;
    UpdateBufferCount();
    Source->UpdateState();
}

void TDataSet::RemoveDataSource(TDataSource* Source) {
    // With the pointer cleared first, UpdateState finds no dataset and turns the source, and
    // through it its links, inactive.
    Source->FDataSet = nullptr;
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), Source), FDataSources.end());
    Source->UpdateState();
    UpdateBufferCount();
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
}

bool TDataSet::IsLinkedTo(const TDataSource* DataSource) const {
    return DataSource && DataSource->IsLinkedTo(this);
}

void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
    // A field of this dataset made or freed among fields alone: the other
    // fields have nothing to hear of it (no field class listens to its
    // siblings, and a freed field has dropped its own links already), and a
    // field is no lookup dataset. Telling each of them would make opening
    // and closing quadratic in the number of fields.
    if (FOnlyFieldsOwned && AComponent && AComponent->Owner() == this) return;
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    // Lookup fields drop their pointer to a dataset being removed, which would otherwise dangle.
    for (TField* f : *FFields)
        if (f->LookupDataSet() == AComponent) f->SetLookupDataSet(nullptr);
}

// ---------------------------------------------------------------------------
// TDataLink
// ---------------------------------------------------------------------------

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
    // Unregisters directly instead of through SetDataSource, so no ActiveChanged or EditingChanged
    // is raised during destruction.
    if (FDataSource) FDataSource->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* Value) {
    if (Value == FDataSource) return;
    if (FDataSource) FDataSource->RemoveDataLink(this);
    FDataSource = nullptr;
    if (Value) Value->AddDataLink(this);
    // Runs once, after the switch is complete, so moving between two active sources leaves FActive
    // true and raises no ActiveChanged.
    UpdateState();
}

TDataSet* TDataLink::DataSet() const {
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetBufferCount(int Value) {
    if (Value == FBufferCount) return;
    FBufferCount = Value;
    if (TDataSet* ds = DataSet()) ds->UpdateBufferCount();
}

bool TDataLink::Edit() {
    if (FDataSource && !FReadOnly) FDataSource->Edit();
    // The answer is the link's state after the attempt, not whether this call started the edit. A
    // read-only link still returns true if the dataset was already being edited.
    return FEditing;
}

void TDataLink::UpdateState() {
    const bool active = FDataSource && FDataSource->Enabled() && FDataSource->State() != dsInactive;
    if (active != FActive) {
        FActive = active;
        ActiveChanged();
    }
    // The state is read again because ActiveChanged may have altered it. When an edited dataset
    // closes, ActiveChanged comes first and EditingChanged second.
    const TDataSetState s = FDataSource ? FDataSource->State() : dsInactive;
    const bool editing = FActive && (s == dsEdit || s == dsInsert || s == dsSetKey);
    if (editing != FEditing) {
        FEditing = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent Event, std::intptr_t Info) {
    // Handled before the FActive test, since this is the event that makes an inactive link active.
    if (Event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!FActive) return;
    switch (Event) {
    case deFieldChange:
    case deRecordChange:
        RecordChanged(reinterpret_cast<TField*>(Info));
        break;
    case deDataSetChange:
        DataSetChanged();
        break;
    case deDataSetScroll:
        DataSetScrolled(int(Info));
        break;
    case deLayoutChange:
        LayoutChanged();
        break;
    case deUpdateRecord:
        UpdateData();
        break;
    case deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case deFocusControl:
        FocusControl(reinterpret_cast<TField*>(Info));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// TDataSource
// ---------------------------------------------------------------------------

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
    // Each link loses its source before UpdateState, so it sees itself as inactive. The copy
    // protects the loop from handlers that change the list.
    for (TDataLink* l : std::vector<TDataLink*>(FDataLinks)) {
        l->FDataSource = nullptr;
        l->UpdateState();
    }
    FDataLinks.clear();
    if (FDataSet) FDataSet->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* Value) {
    if (Value == FDataSet) return;
    // Checked before the old dataset is released, so an error raised here leaves the source
    // attached as it was.
    if (Value && IsLinkedTo(Value)) DatabaseError(SCircularDataLink, this);
    if (FDataSet) {
        FDataSet->RemoveFreeNotification(this);
        FDataSet->RemoveDataSource(this);
    }
    if (Value) {
        Value->AddDataSource(this);
        Value->FreeNotification(this);
    }
}

// Climbs from dataset to its master source to that source's dataset. If detail D follows this
// source, the first step finds it and returns true, so SetDataSet refuses D.
bool TDataSource::IsLinkedTo(const TDataSet* DataSet) const {
    while (DataSet) {
        TDataSource* source = DataSet->GetDataSource();
        if (!source) break;
        if (source == this) return true;
        DataSet = source->DataSet();
    }
    return false;
}

void TDataSource::SetEnabled(bool Value) {
    FEnabled = Value;
    UpdateState();
}

void TDataSource::Edit() {
    // FState is the source's own view, dsInactive while disabled, so a disabled source never
    // starts an edit.
    if (FAutoEdit && FDataSet && FState == dsBrowse) FDataSet->Edit();
}

void TDataSource::AddDataLink(TDataLink* Link) {
    FDataLinks.push_back(Link);
    Link->FDataSource = this;
    if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
    FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), Link), FDataLinks.end());
    Link->FDataSource = nullptr;
    if (FDataSet) FDataSet->UpdateBufferCount();
}

int TDataSource::MaxBufferCount() const {
    // Starts at 1, so a source without links still asks for one buffer; links wanting 4 and 10
    // give 10.
    int n = 1;
    for (TDataLink* l : FDataLinks)
        n = std::max(n, l->BufferCount());
    return n;
}

void TDataSource::NotifyLinks(TDataEvent Event, std::intptr_t Info) {
    // The copy keeps iteration valid, and the search in the live list skips a link that an earlier
    // handler removed and perhaps freed. A link added meanwhile waits for the next event.
    for (TDataLink* l : std::vector<TDataLink*>(FDataLinks))
        if (std::find(FDataLinks.begin(), FDataLinks.end(), l) != FDataLinks.end()) l->DataEvent(Event, Info);
}

void TDataSource::NotifyDataLinks(TDataEvent Event, std::intptr_t Info) {
    NotifyLinks(Event, Info);
}

void TDataSource::UpdateState() {
    const TDataSetState s = (FEnabled && FDataSet) ? FDataSet->State() : dsInactive;
    if (s == FState) return;
    const TDataSetState prior = FState;
    // Stored before notifying, because the links read State() while handling deUpdateState.
    FState = s;
    NotifyDataLinks(deUpdateState, 0);
    if (ComponentState() & csDestroying) return;
    if (OnStateChange) OnStateChange(this);
    // Going from dsInactive to dsBrowse raises both events; dsBrowse to dsEdit raises only
    // OnStateChange.
    if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
}

void TDataSource::DataEvent(TDataEvent Event, std::intptr_t Info) {
    if (Event == deUpdateState) {
        UpdateState();
        return;
    }
    if (FState == dsInactive) return;
    // Links hear of the event before the source's own handlers do. OnDataChange gets a field only
    // for deFieldChange and null for the other changes.
    NotifyDataLinks(Event, Info);
    switch (Event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        if (OnDataChange)
            OnDataChange(this, Event == deFieldChange ? reinterpret_cast<TField*>(Info) : nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData) OnUpdateData(this);
        break;
    default:
        break;
    }
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FDataSet) FDataSet = nullptr;
}
