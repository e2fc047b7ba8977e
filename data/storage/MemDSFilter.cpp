// TMemDataSet restrictions: filter text and the filter event, the sort order
// (index field names), key ranges over the index fields and local
// master/detail links to a master dataset.
#include "data/storage/MemDS.h"

#include "data/storage/detail/DetailTimer.h"
#include "data/storage/detail/MemDSConsts.h"
#include "framework/DBConsts.h"
#include "framework/Text.h"

#include <cstring>

using namespace memds;

// ---------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------

void TMemDataSet::ActivateFilters() {
    // Starting from a cleared state means a handler or text that is no longer set cannot linger.
    // The installed function calls RecordFilter, which reads FOnFilterRecord on each call.
    DeactivateFilters();
    if (!FData) return;
    if (FOnFilterRecord) FData->FilterFunc = [this](void* rec) { return RecordFilter(rec); };
    FData->SetFilterCaseInsensitive((FFilterOptions & FilterBit(foCaseInsensitive)) != 0);
    FData->SetFilterNoPartialCompare((FFilterOptions & FilterBit(foNoPartialCompare)) != 0);
    // Text made up only of blanks counts as no filter, so the empty text left by DeactivateFilters
    // stays in place.
    if (!Trim(FFilterText).empty()) FData->SetFilterText(FFilterText);
}

void TMemDataSet::DeactivateFilters() {
    if (!FData) return;
    FData->FilterFunc = nullptr;
    FData->SetFilterText("");
}

// Callers check Active() first, because FData is used here without a null test. FilterUpdated has
// to precede Resync so that the buffers are refilled from the newly filtered records; the cursor
// then ends on the first one.
void TMemDataSet::RefreshAfterFilterChange() {
    FData->FilterUpdated();
    Resync(0);
    First();
}

// Pending edits are settled and the cursor position is synchronised before the set of visible
// records changes. Setting the value already in force leaves the filters alone, but on an active
// dataset it still refilters and moves to the first record.
void TMemDataSet::SetFiltered(bool Value) {
    if (Active()) {
        CheckBrowseMode();
        UpdateCursorPos();
    }
    if (Value != FFiltered) {
        if (Value) {
            FFiltered = true;
            ActivateFilters();
        } else {
            FFiltered = false;
            DeactivateFilters();
        }
    }
    if (Active()) RefreshAfterFilterChange();
}

void TMemDataSet::SetFilterData(const std::string& Text, TFilterOptions Options) {
    if (Active()) {
        CheckBrowseMode();
        UpdateCursorPos();
    }
    // The comparison needs the old text and options, so both fields are assigned only after this
    // block. If FData throws on the new text, the stored values therefore remain the previous
    // ones.
    if (FData && (Text != FFilterText || Options != FFilterOptions)) {
        FData->SetFilterCaseInsensitive((Options & FilterBit(foCaseInsensitive)) != 0);
        FData->SetFilterNoPartialCompare((Options & FilterBit(foNoPartialCompare)) != 0);
        // While filtering is off, FData gets an empty text and the real one waits in FFilterText
        // until ActivateFilters passes it on.
        if (FFiltered && !Trim(Text).empty())
            FData->SetFilterText(Text);
        else
            FData->SetFilterText("");
    }
    FFilterText = Text;
    FFilterOptions = Options;
    if (Active() && FFiltered) RefreshAfterFilterChange();
}

void TMemDataSet::SetFilterText(const std::string& Value) {
    SetFilterData(Value, FFilterOptions);
}
void TMemDataSet::SetFilterOptions(TFilterOptions Value) {
    SetFilterData(FFilterText, Value);
}

void TMemDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
    if (Active()) {
        CheckBrowseMode();
        UpdateCursorPos();
    }
    FOnFilterRecord = Value;
    if (FData) {
        // The hook is installed only while filtering is on and a handler exists. A handler
        // assigned while filtering is off is just stored, and ActivateFilters hooks it up later.
        if (FFiltered && FOnFilterRecord)
            FData->FilterFunc = [this](void* rec) { return RecordFilter(rec); };
        else
            FData->FilterFunc = nullptr;
    }
    if (Active()) RefreshAfterFilterChange();
}

// Runs the user's handler on one record. The dataset is put into dsFilter with FFilterBuffer
// pointing at the candidate, and both are put back afterwards; saving the old buffer rather than
// resetting it to null keeps a nested call from disturbing the outer one.
bool TMemDataSet::RecordFilter(void* RecBuf) {
    const TDataSetState saved = SetTempState(dsFilter);
    TRecordBuffer savedBuffer = FFilterBuffer;
    FFilterBuffer = static_cast<TRecordBuffer>(RecBuf);
    bool accept = true;
    try {
        if (FOnFilterRecord) FOnFilterRecord(this, accept);
    } catch (...) {
        try {
            InternalHandleException();
        } catch (...) {
            // The handler itself failed; filtering goes on regardless.
        }
    }
    FFilterBuffer = savedBuffer;
    RestoreState(saved);
    return accept;
}

// ---------------------------------------------------------------------------
// Index field names
// ---------------------------------------------------------------------------

void TMemDataSet::SetIndexFieldNamesValue(const std::string& Value) {
    if (Value == FIndexFieldNames) return;
    if (Active()) {
        CheckBrowseMode();
        UpdateCursorPos();
    }
    if (auto* md = MemData()) {
        // The bounds and the per-column range flags belong to the old index columns, so a range
        // cannot survive a change of index. It is dropped before the new names are set, and an
        // active dataset is refiltered afterwards because ResetRange does not do that itself.
        const bool ranged = FRanged;
        if (ranged) {
            ResetRange();
            md->ClearItemsOmittedStatus();
        }
        md->SetIndexFieldNames(Value);
        if (Active()) {
            if (ranged) md->FilterUpdated();
            Resync(0);
        }
    }
    // Stored last, so an exception from SetIndexFieldNames leaves the previous value, and setting
    // the same names again is not skipped by the equality test at the top.
    FIndexFieldNames = Value;
}

// ---------------------------------------------------------------------------
// Ranges
// ---------------------------------------------------------------------------

void TMemDataSet::ClearRangeBuffer(TRecordBuffer Buffer) {
    // Complex fields are released before the bytes are zeroed, since the memset would wipe out
    // what the buffer holds for them. The memset stops at FRecInfoOfs and leaves the bytes from
    // there on alone.
    FData->FreeComplexFields(Buffer, true);
    std::memset(Buffer, 0, size_t(FRecInfoOfs));
    FData->InitRecord(Buffer);
}

// Opens one bound for editing and puts the dataset in dsSetKey. It needs an active dataset with at
// least one index field. Clear discards the earlier bound values; without it they stay as the
// starting point.
void TMemDataSet::InitRangeBuffer(TRecordBuffer Buffer, bool Clear) {
    CheckActive();
    auto* md = MemData();
    if (!md || md->IndexFieldCount() == 0) DatabaseError(SNoIndex, this);
    // When the second bound is opened straight after the first, the dataset is already in
    // dsSetKey. Calling CheckBrowseMode then would end the key state halfway through defining the
    // range.
    if (State() != dsSetKey) CheckBrowseMode();
    FRangeCurrentBuffer = Buffer;
    SetState(dsSetKey);
    if (Clear) ClearRangeBuffer(Buffer);
    const bool start = Buffer == FRangeStartBuffer;
    // Every index column is first marked as part of this bound; SetRangeBuffer then unmarks those
    // for which it got no value.
    for (int i = 0; i < md->IndexFieldCount(); ++i) {
        TSortColumn& c = md->GetIndexField(i);
        if (start)
            c.UseForRangeStart = true;
        else
            c.UseForRangeEnd = true;
    }
    DataEvent(deDataSetChange, 0);
}

void TMemDataSet::SetRangeBuffer(TRecordBuffer Buffer, const std::vector<Variant>& Values) {
    InitRangeBuffer(Buffer, true);
    auto* md = MemData();
    const bool start = Buffer == FRangeStartBuffer;
    for (int i = 0; i < md->IndexFieldCount(); ++i) {
        TSortColumn& c = md->GetIndexField(i);
        // Values are matched to index columns by position. With index columns A;B and the single
        // value 5, A is bounded by 5 and B is unmarked, so B plays no part in this bound. Values
        // beyond the last index column are ignored.
        if (i < int(Values.size())) {
            TField* field = FieldByNumber(c.FieldDesc->FieldNo());
            if (field) {
                field->SetAsVariant(Values[size_t(i)]);
                continue;
            }
            // A column without a dataset field takes the value directly.
            FData->PutFieldAsVariant(*c.FieldDesc, Buffer, Values[size_t(i)]);
            SetModified(true);
        } else if (start) {
            c.UseForRangeStart = false;
        } else {
            c.UseForRangeEnd = false;
        }
    }
}

// Removes the range together with its bound values, but does not refilter; the caller has to do so
// for the dropped records to reappear.
void TMemDataSet::ResetRange() {
    if (FRangeStartBuffer) ClearRangeBuffer(FRangeStartBuffer);
    if (FRangeEndBuffer) ClearRangeBuffer(FRangeEndBuffer);
    if (FData) FData->FilterRangeFunc = nullptr;
    FRanged = false;
}

void TMemDataSet::SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues,
                           bool StartExclusive, bool EndExclusive) {
    CheckBrowseMode();
    SetRangeBuffer(FRangeStartBuffer, StartValues);
    RecInfoOf(FRangeStartBuffer).KeyExclusive = StartExclusive;
    SetRangeBuffer(FRangeEndBuffer, EndValues);
    RecInfoOf(FRangeEndBuffer).KeyExclusive = EndExclusive;
    // ApplyRange installs the range filter only when the modified flag is set. Setting it here
    // makes the range apply even when both value lists are empty and no field was assigned.
    SetModified(true);
    ApplyRange();
}

void TMemDataSet::SetRangeStart() {
    InitRangeBuffer(FRangeStartBuffer, true);
}
void TMemDataSet::SetRangeEnd() {
    InitRangeBuffer(FRangeEndBuffer, true);
}
void TMemDataSet::EditRangeStart() {
    InitRangeBuffer(FRangeStartBuffer, false);
}
void TMemDataSet::EditRangeEnd() {
    InitRangeBuffer(FRangeEndBuffer, false);
}

void TMemDataSet::ApplyRange() {
    if (State() != dsSetKey) return;
    // Read before CheckBrowseMode, so that leaving the key state cannot influence the decision
    // below.
    const bool modified = Modified();
    CheckBrowseMode();
    if (modified) {
        FData->FilterRangeFunc = [this](void* rec) { return RecordFilterRange(rec); };
        FData->FilterUpdated();
        Resync(0);
        First();
    }
    FRanged = true;
}

// Unlike ResetRange, this keeps the values in the bound buffers, so EditRangeStart and
// EditRangeEnd can still work from them. Pending changes are settled even when no range is in
// force.
void TMemDataSet::CancelRange() {
    CheckBrowseMode();
    if (!FRanged) return;
    FData->FilterRangeFunc = nullptr;
    FData->FilterUpdated();
    Resync(0);
    First();
    FRanged = false;
}

// Refers to the bound last opened by InitRangeBuffer, so it is valid only in dsSetKey; otherwise
// an error is raised.
bool TMemDataSet::KeyExclusive() {
    if (State() != dsSetKey || !FRangeCurrentBuffer) DatabaseError(framework::dbconsts::SNotEditing, this);
    return RecInfoOf(FRangeCurrentBuffer).KeyExclusive != 0;
}

void TMemDataSet::SetKeyExclusive(bool Value) {
    if (State() != dsSetKey || !FRangeCurrentBuffer) DatabaseError(framework::dbconsts::SNotEditing, this);
    RecInfoOf(FRangeCurrentBuffer).KeyExclusive = Value;
    SetModified(true);
}

// Keeps the records between the bounds. A bound compares column by column in
// index order (descending columns reversed); its exclusive flag applies only
// to a record equal to the bound over all of the bound's columns.
bool TMemDataSet::RecordFilterRange(void* RecBuf) {
    auto* md = MemData();
    if (!md) return true;
    int s = 0, e = 0;
    bool startUsed = false, endUsed = false;
    // s and e hold the order of each bound against the record so far; zero means equal, and only
    // then does the next column count. With A;B from (5,10) to (5,20), record (5,15) ties on A,
    // then B gives s < 0 and e > 0, so it is kept. Record (5,25) gives e < 0 on B and is dropped.
    for (int i = 0; i < md->IndexFieldCount(); ++i) {
        const TSortColumn& c = md->GetIndexField(i);
        const TCompareOptions opts = md->GetSortOptions(c);
        // On a descending column the start bound is the larger value. From 20 to 10, record 15
        // compares as positive and negative, which the sign turns into s < 0 and e > 0, so it is
        // inside.
        const int sign = c.DescendingOrder ? -1 : 1;
        if (s == 0 && c.UseForRangeStart) {
            startUsed = true;
            s = sign * FData->CompareFields(FRangeStartBuffer, RecBuf, *c.FieldDesc, opts);
            if (s > 0) return false;
        }
        if (e == 0 && c.UseForRangeEnd) {
            endUsed = true;
            e = sign * FData->CompareFields(FRangeEndBuffer, RecBuf, *c.FieldDesc, opts);
            if (e < 0) return false;
        }
        if (s < 0 && e > 0) break;
    }
    // A bound may cover only the leading columns. With A;B and an exclusive start of just 5, s
    // stays 0 for every record with A = 5, so all of them are excluded. The startUsed test keeps a
    // bound without columns from excluding everything.
    if (startUsed && s == 0 && RecInfoOf(FRangeStartBuffer).KeyExclusive) return false;
    if (endUsed && e == 0 && RecInfoOf(FRangeEndBuffer).KeyExclusive) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Local master/detail
// ---------------------------------------------------------------------------

TDataSet* TDADetailDataLink::GetDetailDataSet() const {
    return FDataSet;
}

void TDADetailDataLink::ActiveChanged() {
    // A null field stands for the whole record rather than one column. The detail is left alone
    // when it is closed or being destroyed, or when the link is not active.
    if (FDataSet->Active() && !(FDataSet->ComponentState() & csDestroying) && Active())
        FDataSet->MasterRecordChanged(nullptr);
}

void TDADetailDataLink::RecordChanged(TField* Field) {
    if (!FDataSet->Active()) return;
    TDataSet* master = DataSet();
    // A change to a single master field matters only if it is named in MasterFields; with
    // "ID;Year", editing Name does nothing. A detail in edit or insert is not refreshed under the
    // user, and a master being inserted triggers a refresh only with RefreshParamsOnInsert. A null
    // field skips all these tests.
    if (Field) {
        bool linked = false;
        size_t pos = 0;
        const std::string& names = FDataSet->MasterFields();
        while (pos < names.size() && !linked)
            linked = SameText(FDataSet->SplitFieldName(names, pos), Field->FieldName());
        if (!linked) return;
        if (FDataSet->State() == dsEdit || FDataSet->State() == dsInsert) return;
        if (master && master->State() == dsInsert && !RefreshParamsOnInsert) return;
    }
    FDataSet->MasterRecordChanged(Field);
}

void TDADetailDataLink::CheckBrowseMode() {
    TDataSet* master = DataSet();
    const bool masterInserting = master && master->State() == dsInsert;
    const bool detailEditing = FDataSet->State() == dsEdit || FDataSet->State() == dsInsert;
    // The detail's own edit is left pending only when the master is being inserted and the detail
    // is being edited or inserted at the same time.
    if (FDataSet->Active() && (!masterInserting || !detailEditing)) FDataSet->CheckBrowseMode();
}

TDataSource* TMemDataSet::MasterSource() const {
    return FDataLink ? FDataLink->DataSource() : nullptr;
}
TDataSource* TMemDataSet::GetDataSource() const {
    return MasterSource();
}

bool TMemDataSet::IsMasterDatasetActive() const {
    TDataSource* source = MasterSource();
    return source && source->DataSet() && source->DataSet()->Active();
}

bool TMemDataSet::IsConnectedToMaster() const {
    return MasterSource() && !FMasterFields.empty() && !FDetailFields.empty();
}

void TMemDataSet::SetMasterSource(TDataSource* Value) {
    if (Value == MasterSource()) return;
    // Walks up the chain of masters before anything is changed. If this dataset is already the
    // master of B, making B its master reaches this dataset again on the second step and raises
    // the error.
    for (TDataSet* ds = Value ? Value->DataSet() : nullptr; ds;) {
        if (ds == this) DatabaseError(framework::dbconsts::SCircularDataLink, this);
        TDataSource* up = ds->GetDataSource();
        ds = up ? up->DataSet() : nullptr;
    }
    // Taken before the change so that breaking a link also refilters the detail, not just making
    // one. SetLocalDetailFilter must run before MDPropertiesChanged, whose FilterUpdated works
    // with the filter function then installed.
    const bool wasConnected = IsConnectedToMaster();
    FDataLink->SetDataSource(Value);
    SetLocalDetailFilter();
    if (wasConnected || IsConnectedToMaster()) MDPropertiesChanged();
}

void TMemDataSet::SetMasterFields(const std::string& Value) {
    if (Value == FMasterFields) return;
    const bool wasConnected = IsConnectedToMaster();
    FMasterFields = Value;
    SetLocalDetailFilter();
    if (wasConnected || IsConnectedToMaster()) MDPropertiesChanged();
}

void TMemDataSet::SetDetailFields(const std::string& Value) {
    if (Value == FDetailFields) return;
    const bool wasConnected = IsConnectedToMaster();
    FDetailFields = Value;
    SetLocalDetailFilter();
    if (wasConnected || IsConnectedToMaster()) MDPropertiesChanged();
}

void TMemDataSet::SetDetailDelay(int Value) {
    if (Value == FDetailDelay) return;
    FDetailDelay = Value;
    if (!FDetailRefreshTimer) {
        FDetailRefreshTimer =
            std::make_unique<storage_detail::DetailRefreshTimer>([this] { RefreshDetail(this); });
    }
    // Negative delays become 0, which MasterRecordChanged treats as refreshing at once.
    FDetailRefreshTimer->SetInterval(std::uint32_t(std::max(Value, 0)));
}

// Both lists come back empty when the master is missing or closed or either name list is empty.
// Names are paired by position, and pairing stops at the end of the shorter list.
void TMemDataSet::GetDetailLinkFields(std::vector<TField*>& MasterFields_,
                                      std::vector<TField*>& DetailFields_) {
    MasterFields_.clear();
    DetailFields_.clear();
    TDataSource* source = MasterSource();
    if (!source || !source->DataSet() || !source->DataSet()->Active() || FMasterFields.empty() ||
        FDetailFields.empty())
        return;
    size_t mpos = 0, dpos = 0;
    while (mpos < FMasterFields.size() && dpos < FDetailFields.size()) {
        TField* master = source->DataSet()->FindField(SplitFieldName(FMasterFields, mpos));
        TField* detail = FindField(SplitFieldName(FDetailFields, dpos));
        if (!master) continue;
        MasterFields_.push_back(master);
        if (detail) DetailFields_.push_back(detail);
    }
}

bool TMemDataSet::AddFieldToList(const std::string& FieldName, TDataSet* DataSet_,
                                 std::vector<TField*>& List) {
    TField* field = DataSet_ ? DataSet_->FindField(FieldName) : nullptr;
    if (field) List.push_back(field);
    return field != nullptr;
}

void TMemDataSet::FreeLocalMDLinks() {
    FLocalMDLinks.clear();
}

// The links keep their own copy of every master value in the detail
// column's form, so that the filter never reads the master's record buffers
// (which move, and go away when the master closes).
bool TMemDataSet::SetLocalMDLinks(TField* Field) {
    if (!IsConnectedToMaster() || !IsMasterDatasetActive()) return false;
    TDataSet* masterDataSet = MasterSource()->DataSet();
    auto* master = dynamic_cast<TMemDataSet*>(masterDataSet);
    if (!master) DatabaseError(SMasterNotMemDataSet, this);
    bool changed = false;
    size_t mpos = 0, dpos = 0, index = 0;
    while (mpos < FMasterFields.size() && dpos < FDetailFields.size()) {
        // Both names are read before any continue, so a pair with an unknown field is skipped as a
        // whole and later pairs stay aligned.
        const std::string masterName = SplitFieldName(FMasterFields, mpos);
        const std::string detailName = SplitFieldName(FDetailFields, dpos);
        TField* masterField = master->FindField(masterName);
        TField* detailField = FindField(detailName);
        if (!masterField || !detailField) continue;
        if (index >= FLocalMDLinks.size()) FLocalMDLinks.emplace_back();
        TLocalMDLink& link = FLocalMDLinks[index++];
        TFieldDesc* detailDesc = FData->FindField(detailField->FieldName());
        if (!detailDesc) DatabaseErrorFmt(SFieldNotFound, {detailName}, this);
        TFieldDesc* masterDesc = master->GetFieldDesc(masterField);
        if (!masterDesc) DatabaseErrorFmt(SFieldNotFound, {masterName}, this);
        link.FieldNo = detailDesc->FieldNo();
        const bool hadValue = link.DataBuf != nullptr || link.IsNull;
        const Variant previous = link.MasterFieldValue;
        const Variant value = masterField->AsVariant();
        link.IsNull = value.IsNull() || value.IsEmpty();
        link.NativeBuffer = false;
        bool pairChanged;
        if (link.IsNull) {
            link.DataBuf = nullptr;
            link.OwnedValue.clear();
            // A null master value always counts as a change, even when the previous one was null
            // too.
            pairChanged = true;
        } else {
            bool isNull = false;
            TDataType type = dtUnknown;
            int len = 0;
            // The value is converted to the detail column's mapped type, and DataBuf then points
            // into OwnedValue. The pointer is therefore good only until OwnedValue is next
            // changed.
            CopyFieldValue(value, link.OwnedValue, isNull, type, len, detailDesc->GetMapDataType(), true);
            link.IsNull = isNull;
            link.DataBuf = isNull ? nullptr : link.OwnedValue.data();
            link.DataLen = std::uint16_t(len);
            link.BufferType = type;
            pairChanged =
                !hadValue || previous.IsNull() || previous.IsEmpty() || !VarSameValue(previous, value);
        }
        link.MasterFieldValue = value;
        // When the caller names the field that changed, its pair counts as changed even if the
        // values compare equal.
        if (Field == masterField) pairChanged = true;
        changed = changed || pairChanged;
    }
    // Drops links left from an earlier, longer field list; the filter would otherwise go on
    // testing those columns.
    FLocalMDLinks.resize(index);
    return changed;
}

bool TMemDataSet::LocalDetailFilter(void* RecBuf) {
    if (IsMasterDatasetActive()) {
        TDataSet* master = MasterSource()->DataSet();
        // An active master without records shows no detail rows, unless RefreshParamsOnInsert lets
        // the links decide.
        if (master->IsEmpty() && !RefreshParamsOnInsert) return false;
    }
    for (const TLocalMDLink& link : FLocalMDLinks) {
        TFieldDesc* desc = GetFieldDesc(link.FieldNo);
        if (!desc) continue;
        const bool recNull = FData->GetNull(*desc, RecBuf);
        // Null matches only null: a null master value selects the detail rows whose column is
        // null, and a null on one side alone rejects the row. All links must match for the row to
        // stay.
        if (link.IsNull || recNull) {
            if (!(link.IsNull && recNull)) return false;
            continue;
        }
        if (FData->CompareFieldValue(link.DataBuf, link.DataLen, link.BufferType, *desc, RecBuf, {}) != 0)
            return false;
    }
    return true;
}

// Only installs or removes the filter function; the records are not re-evaluated until
// FilterUpdated runs.
void TMemDataSet::SetLocalDetailFilter() {
    if (!FData) return;
    if (UseLocalMasterDetailFilter())
        FData->FilterMDFunc = [this](void* rec) { return LocalDetailFilter(rec); };
    else
        FData->FilterMDFunc = nullptr;
}

void TMemDataSet::MasterRecordChanged(TField* Field) {
    FreeRefBuffers();
    TDataSource* source = MasterSource();
    // While the master is in dsSetKey its fields are being used to enter key values, not to show a
    // current record, so the detail does not follow them.
    if (!source || !source->DataSet() || !source->DataSet()->Active() ||
        source->DataSet()->State() == dsSetKey)
        return;
    if (!MDLinksRefreshed(Field)) return;
    if (FDetailRefreshTimer && FDetailRefreshTimer->Interval() != 0) {
        // Restart the wait: quick moves of the master refresh the detail once.
        FDetailRefreshTimer->SetEnabled(false);
        FDetailRefreshTimer->SetEnabled(true);
    } else {
        RefreshDetail(this);
    }
}

// Reached from the timer or directly from MasterRecordChanged. Turning the timer off gives one
// refresh per wait, and Active() is checked again because the dataset may have closed in the
// meantime.
void TMemDataSet::RefreshDetail(TObject*) {
    if (FDetailRefreshTimer) FDetailRefreshTimer->SetEnabled(false);
    if (Active() && UseLocalMasterDetailFilter()) {
        FData->FilterUpdated();
        Resync(0);
        First();
    }
}

void TMemDataSet::MDPropertiesChanged() {
    if (!Active()) return;
    // The result is ignored: the link definition itself changed, so the records are refiltered
    // even if the master values are the same. The links must be rebuilt first, since FilterUpdated
    // relies on them.
    SetLocalMDLinks(nullptr);
    FData->FilterUpdated();
    Resync(0);
}
