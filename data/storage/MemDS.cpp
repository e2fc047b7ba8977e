// TMemDataSet: binding to the record store, record-buffer layout, opening and
// closing, navigation and bookmarks, editing and deferred posting, cached
// updates and constraints.
#include "data/storage/MemDS.h"

#include "data/storage/MemFilter.h"
#include "data/storage/detail/DetailTimer.h"
#include "data/storage/detail/MemDSConsts.h"
#include "data/storage/detail/SortedKeys.h"
#include "framework/Cleanup.h"
#include "framework/DBConsts.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace memds;

// Implements a dataset on top of the record store in FData: the dataset works on raw record
// buffers, the store keeps the rows. Opening the store comes first, then field definitions, buffer
// layout, sorting and filters. GetRecord fills a buffer and adds the record information and
// bookmark by which the row is found again. Edits take place in the active buffer and reach the
// store in InternalPost, while the store's hooks lead back to the updater of FDataSetService.
// Buffers can hold counted references to blobs and other objects, which must be released before a
// buffer is refilled or freed.
bool SendDataSetChangeEventAfterOpen = true;
bool DoNotRaiseExcetionOnUaFail = false;
bool LocateExOldBehavior = false;
bool RefreshParamsOnInsert = false;
bool DefaultExpressionOldBehavior = false;

namespace storage_detail {
void MemDSAssertFailed(const std::string& text, int line) {
    throw EAssertionFailed(text + " (MemDS, line " + std::to_string(line) + ")");
}
} // namespace storage_detail

namespace {

// Translates the dataset's set of record kinds into the store's set of item states, bit by bit,
// since the two enumerations are separate. Modified and inserted records, for example, give
// isUpdated plus isAppended. An empty set stays empty.
TItemTypes ItemTypesOf(TUpdateRecordTypes types) {
    TItemTypes items = 0;
    if (types & RecordTypeBit(rtModified)) items |= ItemTypeBit(isUpdated);
    if (types & RecordTypeBit(rtInserted)) items |= ItemTypeBit(isAppended);
    if (types & RecordTypeBit(rtDeleted)) items |= ItemTypeBit(isDeleted);
    if (types & RecordTypeBit(rtUnmodified)) items |= ItemTypeBit(isUnmodified);
    return items;
}

// Deleted records are left out, so under cached updates they disappear from view until the caller
// asks for them with SetUpdateRecordTypes.
constexpr TUpdateRecordTypes DefaultUpdateRecordTypes =
    RecordTypeBit(rtModified) | RecordTypeBit(rtInserted) | RecordTypeBit(rtUnmodified);

} // namespace

// ---------------------------------------------------------------------------
// Creation and the record store
// ---------------------------------------------------------------------------

TMemDataSet::TMemDataSet(TComponent* AOwner)
    : TDataSet(AOwner), FUpdateRecordTypes(DefaultUpdateRecordTypes),
      FDataLink(std::make_unique<TDADetailDataLink>(this)) {
    CreateIRecordSet();
}

// The order matters: Close and UnPrepare still need the store, so it is freed after them. The
// service goes last because the store's hooks look it up through FDataSetService.
TMemDataSet::~TMemDataSet() {
    RunInDestructor([&] { Close(); });
    FDetailRefreshTimer.reset();
    FDataLink.reset();
    RunInDestructor([&] { UnPrepare(); });
    FreeIRecordSet();
    FDataSetService.reset();
}

void TMemDataSet::CreateIRecordSet() {
    SetIRecordSet(std::make_unique<TMemData>());
}

void TMemDataSet::FreeIRecordSet() {
    SetIRecordSet(nullptr);
}

// Takes ownership of a store and brings it in line with the dataset. Settings made earlier, such
// as cached updates, local update and index fields, are handed over here, so they survive a change
// of store. A null Value just drops the old store.
void TMemDataSet::SetIRecordSet(std::unique_ptr<TData> Value) {
    // The pairs refer to field descriptors of the old store, so they are cleared before that store
    // is destroyed.
    FCalcFieldsMapping.clear();
    FData = std::move(Value);
    // Whether the new store is a plain one is known at the next open.
    FPlainStore = false;
    // Null when the store is of another kind; bookmarks, sorting and ranges are then passed over
    // by the code that asks for MemData().
    FMemData = dynamic_cast<TMemData*>(FData.get());
    if (!FData) return;
    FData->SetCachedUpdates(FCachedUpdates);
    FData->SetLocalUpdate(FLocalUpdate);
    if (FCachedUpdates) FData->SetFilterItemTypes(ItemTypesOf(FUpdateRecordTypes));
    if (auto* md = MemData()) md->SetIndexFieldNames(FIndexFieldNames);

    // Looked up again on each call, because the service may be created or replaced after the hooks
    // are set. Without a service the hooks that use this do nothing.
    auto updater = [this]() -> TDataSetUpdater* {
        return FDataSetService ? FDataSetService->Updater() : nullptr;
    };
    FData->OnClose = [this] {
        if (Active()) Close();
    };
    FData->OnAppend = [updater] {
        if (auto* u = updater()) u->DoPerformAppend();
    };
    FData->OnDelete = [updater] {
        if (auto* u = updater()) u->DoPerformDelete();
    };
    FData->OnUpdate = [updater] {
        if (auto* u = updater()) u->DoPerformUpdate();
    };
    // Unlike the other hooks, this one cannot be passed over: the caller waits for an action, so a
    // missing service is created first.
    FData->OnApplyRecord = [this](TUpdateRecKind kind, TUpdateRecAction& action, bool last) {
        CheckDataSetService();
        FDataSetService->Updater()->DoApplyRecord(kind, action, last);
    };
    FData->OnCacheChanged = [updater] {
        if (auto* u = updater()) u->DoCacheChanged();
    };
    FData->OnCacheApplied = [updater] {
        if (auto* u = updater()) u->DoCacheApplied();
    };
    FData->OnCacheCanceled = [updater] {
        if (auto* u = updater()) u->DoCacheCanceled();
    };
    FData->AfterApplyUpdates = [updater] {
        if (auto* u = updater()) u->DoAfterApplyUpdates();
    };
    if (FCreateCalcFieldDescs) {
        FData->OnGetCachedFields = [this] { DoGetCachedFields(); };
        FData->OnGetCachedBuffer = [this](void* buffer, void* source) { DoGetCachedBuffer(buffer, source); };
    }
    SetLocalDetailFilter();
}

// Pairs the expected type with a factory for it, so that CheckDataSetService can both test the
// present service and make a new one.
TDataSetServiceClass TMemDataSet::GetDataSetServiceClass() const {
    return {&typeid(TDataSetService), [](TMemDataSet* ds) -> std::unique_ptr<TDataSetService> {
                return std::make_unique<TDataSetService>(ds);
            }};
}

void TMemDataSet::CheckDataSetService() {
    const TDataSetServiceClass cls = GetDataSetServiceClass();
    // The exact type is compared, so a service of a derived or base type is replaced as well. Code
    // that is about to use FDataSetService calls this first.
    if (const auto* service = FDataSetService.get(); !service || typeid(*service) != *cls.Type)
        SetDataSetService(cls.Create(this));
}

void TMemDataSet::SetDataSetService(std::unique_ptr<TDataSetService> Value) {
    FDataSetService = std::move(Value);
}

// ---------------------------------------------------------------------------
// Preparation
// ---------------------------------------------------------------------------

void TMemDataSet::Prepare() {
    // A second call returns early, so the field definitions are not built again for a store that
    // is already prepared.
    if (!FData || FData->Prepared()) return;
    FData->Prepare();
    CheckDataSetService();
    FDataSetService->PreInitCursor();
    CreateFieldDefs();
}

void TMemDataSet::UnPrepare() {
    // An open dataset is closed first, while the store is still prepared; InternalClose uses that
    // state to decide whether default fields are set aside. Those are then freed here, because the
    // columns may differ after the next Prepare.
    if (Active()) Close();
    if (FData) FData->UnPrepare();
    FreeSetAsideFields();
    if (!(ComponentState() & csDestroying)) FieldDefs().SetUpdated(false);
}

void TMemDataSet::CheckPrepared() const {
    if (!Prepared()) DatabaseError(SDataSetNotPrepared, this);
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

void TMemDataSet::OpenCursor(bool InfoQuery) {
    TDataSet::OpenCursor(InfoQuery);
    if (InfoQuery) return;
    // Buffers left from an earlier opening are released first. The new ones are sized by
    // FRecBufSize, which SetBufferLayout works out during the opening, so they cannot be allocated
    // any earlier.
    for (TRecordBuffer* b : {&FOldRecBuf, &FRangeStartBuffer, &FRangeEndBuffer})
        if (*b) FreeRecordBuffer(*b);
    FOldRecBuf = AllocRecordBuffer();
    FOldRecBufStale = false;
    FRangeStartBuffer = AllocRecordBuffer();
    FRangeEndBuffer = AllocRecordBuffer();
    // Range buffers start as proper empty records, which is why CloseCursor also frees their
    // complex fields.
    FData->InitRecord(FRangeStartBuffer);
    FData->InitRecord(FRangeEndBuffer);
}

void TMemDataSet::InternalOpen() {
    MEMDS_ASSERT(FData != nullptr, SRecordSetNotSet);
    // True only for this exact class. A derived class may override single steps, so it has to go
    // the full way through the framework.
    FOwnEditSteps = typeid(*this) == typeid(TMemDataSet);
    const TData& data = *FData;
    // Needs both exact types: neither the dataset nor the store may be a derived class, or the
    // direct store calls could pass over an override.
    FPlainStore = FOwnEditSteps && typeid(data) == typeid(TMemData);
    FData->Open();
    CheckDataSetService();
    FDataSetService->PreInitCursor();
    CreateFieldDefs();
    if (DefaultFields()) {
        CreateDefaultFields();
    } else {
        FreeSetAsideFields();
        for (int i = 0; i < FieldDefs().Count(); ++i) {
            TFieldDef* def = FieldDefs()[i];
            // Only text fields are adjusted: the width of a persistent text field follows the
            // column that was actually opened. Fields without a matching definition and fields
            // that are not data fields are passed over.
            if (def->DataType() != ftString && def->DataType() != ftWideString &&
                def->DataType() != ftFixedChar && def->DataType() != ftFixedWideChar)
                continue;
            TField* field = FindField(def->Name());
            if (!field || field->FieldKind() != fkData) continue;
            CheckFieldCompatibility(field, def);
            if (field->Size() != def->Size()) field->SetSize(def->Size());
        }
    }
    if (FNumberRange)
        for (int i = 0; i < FieldDefs().Count(); ++i)
            FDataSetService->SetNumberRange(FieldDefs()[i]);
    BindFields(true);
    auto* md = MemData();
    // Only the last descriptor is tested, so cached fields are expected at the end of the list.
    // Their values are computed before sorting and filtering, which may read them.
    if (md && FData->Fields().Count() > 0 &&
        FData->Fields()[FData->Fields().Count() - 1]->FieldDescKind() == fdkCached)
        md->UpdateCachedBuffer();
    // Has to follow the creation and binding of fields, because the size of the calculated area
    // depends on them.
    SetBufferLayout();
    // The field names were given before the columns were known; they are resolved to descriptors
    // now, and only then can the rows be sorted.
    if (md && !FIndexFieldNames.empty()) {
        md->UpdateIndexFields();
        md->SortItems();
    }
    CreateConstraints();
    if (Filtered()) ActivateFilters();
    if (IsMasterDatasetActive() && UseLocalMasterDetailFilter()) SetLocalMDLinks(nullptr);
    if (FCachedUpdates || Filtered() || FData->FilterMDFunc) FData->FilterUpdated();
}

// Lays out a buffer as record, calculated fields, record information and bookmark. The calculated
// area takes its size from the dataset's own fields if there are no mapped descriptors, from the
// store if there are, and is empty when the mapped fields are cached.
void TMemDataSet::SetBufferLayout() {
    const int recordSize = FData->RecordSize();
    if (FCalcFieldsMapping.empty())
        FCalcAreaSize = CalcFieldsSize();
    else if (!FCacheCalcFields)
        FCalcAreaSize = FData->CalcRecordSize();
    else
        FCalcAreaSize = 0;
    // Kept on an 8-byte boundary: the record information and the bookmark
    // (which holds an address) are read in place.
    FRecInfoOfs = (recordSize + FCalcAreaSize + 7) & ~7;
    FBookmarkOfs = FRecInfoOfs + int(sizeof(TRecInfo));
    // The store's bookmark holds an item address: its full size is kept, so
    // that a bookmark still finds its record on 64-bit systems.
    FRecBufSize = FBookmarkOfs + int(sizeof(TRecBookmark));
    FBookmarkSize = int(sizeof(TRecBookmark));
}

bool TMemDataSet::IsCursorOpen() const {
    return FData && FData->Active();
}

void TMemDataSet::InternalClose() {
    // Locate's copy of an index column goes with the rows it was made from.
    FSortedKeys.reset();
    BindFields(false);
    // A prepared statement describes the same columns at the next open:
    // its default fields wait for it instead of being made again.
    if (DefaultFields()) {
        // Fields are kept only if the same columns are certain to come back: the store is still
        // prepared, the dataset is not being destroyed, and the column list does not depend on
        // parameters. Otherwise they are destroyed.
        if (FData && FData->Prepared() && !(ComponentState() & csDestroying) &&
            !FData->FieldListDependsOnParams())
            SetAsideDefaultFields();
        else
            DestroyFields();
    }
    // Runs at the end even if closing the store throws. It must come after Close, because only
    // then is it known which descriptors the store has kept.
    platform::ScopeExit cleanup([&] {
        FreeLocalMDLinks();
        // Descriptors the store dropped on closing take their pairs along.
        std::vector<TCalcFieldDescMapping> kept;
        for (const auto& m : FCalcFieldsMapping)
            if (FData && FData->Fields().IndexOf(m.FieldDesc) >= 0) kept.push_back(m);
        FCalcFieldsMapping = std::move(kept);
    });
    if (FData) {
        FData->Close();
        DeactivateFilters();
    }
}

void TMemDataSet::CloseCursor() {
    // Stopped first, so that no delayed detail refresh fires while the cursor is being taken down.
    if (FDetailRefreshTimer) FDetailRefreshTimer->SetEnabled(false);
    if (FData) FData->FilterRangeFunc = nullptr;
    TRecordBuffer active = ActiveBuffer();
    // Done while the store is still open, since it has to release or restore the values. Only a
    // pending edit or insert owns objects through the active buffer; for a browsed row, releasing
    // the counted references is enough.
    if (FData && active && FData->HasComplexFields() && (FInInserting || FInEditing)) {
        FreeRefComplexFields(active);
        // A pending edit gives the row its old blob contents back; a pending
        // insert owns everything its buffer points to.
        if (FInInserting)
            FData->FreeComplexFields(active, true);
        else
            FData->CancelRecord(active);
    }
    FInInserting = FInEditing = false;
    FInDeferredPost = false;
    for (TRecordBuffer* b : {&FOldRecBuf, &FTempBuffer})
        if (*b) FreeRecordBuffer(*b);
    for (TRecordBuffer* b : {&FRangeStartBuffer, &FRangeEndBuffer}) {
        if (!*b) continue;
        // These buffers were set up by InitRecord and do not go through AddBufferRefs, so their
        // values are released explicitly before the memory is.
        if (FData) FData->FreeComplexFields(*b, true);
        FreeRecordBuffer(*b);
    }
    if (FOldDeferredPostBuf) {
        // DeferredPost gave this copy references of its own but left its flag at 0, so they must
        // be dropped here by hand.
        if (FData) FData->FreeComplexFields(FOldDeferredPostBuf, true);
        FreeRecordBuffer(FOldDeferredPostBuf);
    }
    FRangeCurrentBuffer = nullptr;
    FRanged = false;
    TDataSet::CloseCursor();
    FParentDataSet = nullptr;
}

void TMemDataSet::DoAfterOpen() {
    TDataSet::DoAfterOpen();
    if (SendDataSetChangeEventAfterOpen) DataEvent(deDataSetChange, 0);
}

void TMemDataSet::InternalRefresh() {
    // Buffers give up their references before the rows behind them are fetched anew.
    FreeRefBuffers();
    auto* md = MemData();
    if (md && md->IndexFieldCount() > 0) {
        std::vector<TRangeColumn> columns;
        const bool keepRange = FRanged && FData->IsFullReopen();
        // The range marks live in the sort columns, which are built again after the reopen. Type
        // and name are saved by value because the old descriptors may no longer exist then.
        if (keepRange)
            for (int i = 0; i < md->IndexFieldCount(); ++i) {
                const TSortColumn& c = md->GetIndexField(i);
                columns.push_back(
                    {c.FieldDesc->DataType(), c.FieldDesc->Name(), c.UseForRangeStart, c.UseForRangeEnd});
            }
        DataReopen();
        md->UpdateIndexFields();
        if (keepRange) {
            for (int i = 0; i < md->IndexFieldCount() && i < int(columns.size()); ++i) {
                TSortColumn& c = md->GetIndexField(i);
                // A mark is put back only if the column at the same position still has the same
                // type and name. If the index column at position 0 was "ID" and is now "Code", its
                // range marks are not carried over.
                if (c.FieldDesc->DataType() == columns[size_t(i)].DataType &&
                    SameFieldName(c.FieldDesc->Name(), columns[size_t(i)].Name)) {
                    c.UseForRangeStart = columns[size_t(i)].UseForRangeStart;
                    c.UseForRangeEnd = columns[size_t(i)].UseForRangeEnd;
                }
            }
            // Rows left out by the earlier range check have to be judged again with the restored
            // marks.
            md->ClearItemsOmittedStatus();
        }
        md->SortItems();
    } else {
        DataReopen();
    }
    CreateConstraints();
}

void TMemDataSet::DataReopen() {
    FData->Reopen();
}

void TMemDataSet::InternalHandleException() {
    TDataSet::InternalHandleException();
}

// ---------------------------------------------------------------------------
// Record buffers
// ---------------------------------------------------------------------------

TRecordBuffer TMemDataSet::AllocRecordBuffer() {
    // Zeroed memory of at least one byte, so that a call before the layout is known still gets a
    // valid pointer. The memory comes from calloc and has to go back through free.
    auto* buffer = static_cast<TRecordBuffer>(std::calloc(size_t(std::max(FRecBufSize, 1)), 1));
    if (!buffer) throw std::bad_alloc();
    // The record information is touched only if the buffer is large enough to contain it.
    if (FRecBufSize >= FRecInfoOfs + int(sizeof(TRecInfo)) && FRecBufSize > 0)
        RecInfoOf(buffer).RefComplexFields = 0;
    return buffer;
}

void TMemDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
    if (!Buffer) return;
    // References must go before the memory, because the flag and the handles are stored in the
    // buffer itself. The pointer is passed by reference and set to null, so a second call does
    // nothing.
    FreeRefComplexFields(Buffer);
    std::free(Buffer);
    Buffer = nullptr;
}

int TMemDataSet::GetRecordSize() {
    return FData ? FData->RecordSize() : 0;
}

// Marks the buffer as holding references and counts it in for the objects its record points to.
// FreeBufferRefs is the counterpart and clears the mark; a missing or doubled call would upset the
// counts.
void TMemDataSet::AddBufferRefs(TRecordBuffer Buffer) {
    if (!Buffer || !FData) return;
    RecInfoOf(Buffer).RefComplexFields = 1;
    FData->AddRefComplexFields(Buffer);
}

void TMemDataSet::FreeBufferRefs(TRecordBuffer Buffer, bool WithBlob) {
    if (!FData) return;
    FData->FreeComplexFields(Buffer, WithBlob);
    RecInfoOf(Buffer).RefComplexFields = 0;
}

void TMemDataSet::FreeRefBuffers() {
    // When buffers do not take references of their own there is nothing to release.
    if (!FNeedAddRef) return;
    for (TRecordBuffer b : Buffers())
        FreeRefComplexFields(b);
    FreeRefComplexFields(FTempBuffer);
}

TGetResult TMemDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool) {
    // The buffer still holds the references of the row it showed before; once it is overwritten,
    // those handles would be lost and the objects never freed.
    FreeRefComplexFields(Buffer);
    switch (GetMode) {
    case gmCurrent:
        FData->GetRecord(Buffer);
        break;
    case gmNext:
        FData->GetNextRecord(Buffer);
        break;
    case gmPrior:
        FData->GetPriorRecord(Buffer);
        break;
    }
    // Checked before the record information is written: past either end no row was read, so the
    // buffer gets no number, bookmark or references.
    if (FData->GetBOF()) return grBOF;
    if (FData->GetEOF()) return grEOF;
    TRecInfo& info = RecInfoOf(Buffer);
    info.RecordNumber = FData->GetRecordNo();
    info.UpdateStatus = std::uint8_t(FData->GetUpdateStatus());
    info.BookmarkFlag = bfCurrent;
    // The handles were copied in by the store without the buffer being counted, so this must
    // follow the read and come before anything uses the values.
    AddRefComplexFields(Buffer);
    // This class's own GetCalcFields (the framework's) has nothing to do
    // without calculated fields or a handler.
    if (!FCacheCalcFields && (!FOwnEditSteps || HasCalcWork())) GetCalcFields(Buffer);
    if (auto* md = MemData()) StoreBookmark(Buffer, *md, info.RecordNumber);
    return grOK;
}

// The store's bookmark of its current record, with that record's number.
void TMemDataSet::StoreBookmark(TRecordBuffer Buffer, const TMemData& Store, int RecordNumber) {
    TRecBookmark bookmark;
    bookmark.RefreshIteration = Store.GetRefreshIteration();
    bookmark.Item = Store.GetCurrentItem();
    // Without a current item the order is -1, so the bookmark does not claim a position.
    bookmark.Order = bookmark.Item ? RecordNumber : -1;
    std::memcpy(Buffer + FBookmarkOfs, &bookmark, sizeof(bookmark));
}

// A window of one record (and its spare buffer) showing that record, with
// no data source listening: what the short ways after a post ask for.
bool TMemDataSet::OneRecordWindowAlone() const {
    // One visible record needs two buffers, because the framework keeps a spare one. The single
    // record must also be the active one.
    return BufferCount() == 1 && Buffers().size() == 2 && BufferRecordCount() == 1 && ActiveRecord() == 0 &&
           !SourcesListening();
}

// After a new record of a plain store is posted from a one-record window,
// the store's current record is a plain copy of the active buffer (the store
// adds a record without changing its bytes when it has no blobs or other
// objects in it), so the buffer shows it once it has the record information
// and bookmark GetRecord would give it. False leaves the window to Resync.
bool TMemDataSet::ShowPostedRecord() {
    if (!FPlainStore || FData->HasComplexFields() || FNeedAddRef || FCacheCalcFields || HasCalcWork() ||
        !OneRecordWindowAlone())
        return false;
    TMemData& store = *FMemData;
    TItemHeader* item = store.GetCurrentItem();
    // A record the filter or range hides must not stay on screen, so that case is left to Resync,
    // which looks for a visible one.
    if (!item || store.OmitRecord(item)) return false;
    TRecordBuffer buffer = Buffers()[0];
    TRecInfo& info = RecInfoOf(buffer);
    // FPlainStore guarantees the exact type of the store, so the qualified call reaches the same
    // method without a virtual call.
    info.RecordNumber = store.TMemData::GetRecordNo();
    info.UpdateStatus = std::uint8_t(store.TMemData::GetUpdateStatus());
    info.BookmarkFlag = bfCurrent;
    StoreBookmark(buffer, store, info.RecordNumber);
    ActivateBuffers();
    // Stands in for the data-set-change event, which here would do nothing else.
    store.UpdateClonedData();
    return true;
}

void TMemDataSet::InternalInitRecord(TRecordBuffer Buffer) {
    FreeRefComplexFields(Buffer);
    if (FPlainStore)
        FData->InitPlainRecord(Buffer);
    else
        FData->InitRecord(Buffer);
    // A new record needs blob and other objects of its own before a field can write to them.
    // InternalCancel frees them if the record is given up.
    if (FData->HasComplexFields()) FData->CreateComplexFields(Buffer, true);
}

void TMemDataSet::InitRecord(TRecordBuffer Buffer) {
    if (FOwnEditSteps) {
        // The framework's initialisation with this class's own steps; its
        // bookmark flag is set with the record information below.
        TMemDataSet::InternalInitRecord(Buffer);
        if (CalcFieldsInStore() || CalcFieldsSize() > 0) TMemDataSet::ClearCalcFields(Buffer);
    } else {
        TDataSet::InitRecord(Buffer);
    }
    TRecInfo& info = RecInfoOf(Buffer);
    // The record has no place in the store yet, so it carries no valid number until it has been
    // posted and read again.
    info.RecordNumber = -1;
    info.UpdateStatus = usInserted;
    info.BookmarkFlag = bfInserted;
    // The old-values buffer is only read through GetOldRecBuf, which starts
    // it afresh first; an append that nobody asks old values of skips it.
    if (FOldRecBuf) FOldRecBufStale = true;
}

void TMemDataSet::ClearCalcFields(TRecordBuffer Buffer) {
    if (!Buffer) return;
    // Calculated values live in one of two places: as fields of the store, which are set to null
    // one by one, or in the area right behind the record, which is zeroed as a block.
    if (CalcFieldsInStore()) {
        for (const auto& f : FData->Fields())
            if (f->FieldDescKind() == fdkCalculated || f->FieldDescKind() == fdkCached)
                FData->SetNull(*f, Buffer, true);
        return;
    }
    if (CalcFieldsSize() > 0) std::memset(Buffer + FData->RecordSize(), 0, size_t(CalcFieldsSize()));
}

void TMemDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Bookmark) {
    std::memcpy(Bookmark, Buffer + FBookmarkOfs, sizeof(TRecBookmark));
}

void TMemDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Bookmark) {
    std::memcpy(Buffer + FBookmarkOfs, Bookmark, sizeof(TRecBookmark));
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
    return TBookmarkFlag(RecInfoOf(Buffer).BookmarkFlag);
}

void TMemDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
    RecInfoOf(Buffer).BookmarkFlag = std::uint8_t(Value);
}

// Chooses the buffer that field reads and writes use in the present state. A false result means
// there is no record to read, for example when browsing an empty dataset.
bool TMemDataSet::GetStateRecBuf(TRecordBuffer& RecBuf) {
    RecBuf = nullptr;
    switch (State()) {
    case dsBrowse:
        // While cached updates are being applied, handlers see the record under treatment, not the
        // row on display.
        if (FData && FData->InCacheProcessing() && FNewCacheRecBuf)
            RecBuf = static_cast<TRecordBuffer>(FNewCacheRecBuf);
        else if (!IsEmpty())
            RecBuf = ActiveBuffer();
        break;
    case dsEdit:
    case dsInsert:
        RecBuf = ActiveBuffer();
        break;
    case dsSetKey:
        RecBuf = FRangeCurrentBuffer;
        break;
    case dsCalcFields:
    case dsInternalCalc:
        RecBuf = CalcBuffer();
        break;
    case dsFilter:
        RecBuf = FFilterBuffer;
        break;
    case dsNewValue:
        RecBuf = GetNewRecBuf();
        break;
    case dsOldValue:
        RecBuf = GetOldRecBuf();
        break;
    case dsBlockRead:
        if (!IsEmpty()) RecBuf = ActiveBuffer();
        break;
    default:
        break;
    }
    return RecBuf != nullptr;
}

TRecordBuffer TMemDataSet::GetNewRecBuf() {
    if (FData && FData->InCacheProcessing() && FNewCacheRecBuf)
        return static_cast<TRecordBuffer>(FNewCacheRecBuf);
    return ActiveBuffer();
}

// Looks for old values in order of precedence: the copy of the last deferred post, then the old
// version of the record being applied, and finally the store. Returns null when there is no
// record.
TRecordBuffer TMemDataSet::GetOldRecBuf() {
    if (FInDeferredPost && FOldDeferredPostBuf) return FOldDeferredPostBuf;
    if (FData && FData->InCacheProcessing() && FOldCacheRecBuf)
        return static_cast<TRecordBuffer>(FOldCacheRecBuf);
    if (!FOldRecBuf || IsEmpty()) return nullptr;
    if (FOldRecBufStale) {
        FData->InitRecord(FOldRecBuf);
        FOldRecBufStale = false;
    }
    // The store may stand on another row than the one displayed, and GetOldRecord reads the
    // store's current row.
    UpdateCursorPos();
    FData->GetOldRecord(FOldRecBuf);
    return FOldRecBuf;
}

// ---------------------------------------------------------------------------
// Navigation and bookmarks
// ---------------------------------------------------------------------------

void TMemDataSet::InternalFirst() {
    FData->SetToBegin();
}
void TMemDataSet::InternalLast() {
    FData->SetToEnd();
}

void TMemDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
    if (auto* md = MemData()) {
        TRecBookmark bookmark;
        // Copied into a local variable, since the bookmark is kept as raw bytes in the buffer. A
        // store that is not a TMemData ignores the call.
        std::memcpy(&bookmark, Buffer + FBookmarkOfs, sizeof(bookmark));
        md->SetToBookmark(&bookmark);
    }
}

void TMemDataSet::InternalGotoBookmark(const void* Bookmark) {
    if (auto* md = MemData()) {
        TRecBookmark bookmark;
        std::memcpy(&bookmark, Bookmark, sizeof(bookmark));
        md->SetToBookmark(&bookmark);
    }
}

bool TMemDataSet::BookmarkValid(const TBookmark& Bookmark) {
    auto* md = MemData();
    // The size is checked before the bytes are read as a TRecBookmark, so an empty or foreign
    // bookmark is simply invalid.
    if (!md || !Active() || Bookmark.size() != sizeof(TRecBookmark)) return false;
    TRecBookmark bookmark;
    std::memcpy(&bookmark, Bookmark.data(), sizeof(bookmark));
    return md->BookmarkValid(&bookmark);
}

int TMemDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    auto* md = MemData();
    if (!md) return 0;
    TRecBookmark a, b;
    // A bookmark of the wrong size is passed on as null, and the store decides how that compares
    // with a real one.
    const bool hasA = Bookmark1.size() == sizeof(TRecBookmark),
               hasB = Bookmark2.size() == sizeof(TRecBookmark);
    if (hasA) std::memcpy(&a, Bookmark1.data(), sizeof(a));
    if (hasB) std::memcpy(&b, Bookmark2.data(), sizeof(b));
    return md->CompareBookmarks(hasA ? &a : nullptr, hasB ? &b : nullptr);
}

int TMemDataSet::GetRecNo() {
    TRecordBuffer buffer;
    if (!GetActiveRecBuf(buffer)) return 0;
    // The number is the one stored when the buffer was filled, so the store's position is not
    // touched. A record still being inserted gives -1, and no active record gives 0.
    return RecInfoOf(buffer).RecordNumber;
}

void TMemDataSet::SetRecNo(int Value) {
    CheckBrowseMode();
    DoBeforeScroll();
    // Moves only the store; the buffers follow in Resync, which is asked to place the record in
    // the middle of the window.
    FData->SetRecordNo(Value);
    Resync(rmCenter);
    DoAfterScroll();
}

int TMemDataSet::GetRecordCount() {
    return FData && Active() ? FData->GetRecordCount() : 0;
}

void TMemDataSet::Resync(TResyncMode Mode) {
    if (!Active()) return;
    // After a post into a one-record window, with nothing listening, the
    // framework's resync comes down to reading the current record into the
    // spare buffer and showing it; the change event only updates clones.
    // When the current record cannot be read, the full resync looks further.
    if (Mode == 0 && FOwnEditSteps && OneRecordWindowAlone() &&
        TMemDataSet::GetRecord(Buffers()[1], gmCurrent, false) == grOK) {
        MoveBuffer(1, 0);
        ActivateBuffers();
        FData->UpdateClonedData();
        return;
    }
    // Marks the time of the framework's resync; the flag is cleared on the way out even when an
    // exception passes.
    FIsResync = true;
    platform::ScopeExit cleanup([&] { FIsResync = false; });
    TDataSet::Resync(Mode);
}

void TMemDataSet::SetBlockReadSize(int Value) {
    if (Value > 0 || Value < -1) UpdateCursorPos();
    TDataSet::SetBlockReadSize(Value);
}

void TMemDataSet::DataEvent(TDataEvent Event, std::intptr_t Info) {
    // Clones are brought up to date before data sources hear of the change, so a listener that
    // reads a clone finds the new state.
    if (Event == deDataSetChange && FData) FData->UpdateClonedData();
    TDataSet::DataEvent(Event, Info);
}

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------

void TMemDataSet::InternalInsert() {
    FInDeferredPost = false;
    FInInserting = true;
}

void TMemDataSet::InternalEdit() {
    FInDeferredPost = false;
    FInEditing = true;
    // The references taken when the row was shown are returned first; from EditRecord on, the
    // buffer's values are handled as an edit and ended by PostRecord or CancelRecord.
    FreeRefComplexFields(ActiveBuffer());
    FData->EditRecord(ActiveBuffer());
}

void TMemDataSet::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
    if (Append)
        FData->AppendRecord(Buffer);
    else
        FData->InsertRecord(Buffer);
}

void TMemDataSet::InternalDelete() {
    if (!GetCanDelete()) DatabaseError(framework::dbconsts::SDataSetReadOnly, this);
    FreeRefComplexFields(ActiveBuffer());
    // Deleting a record that is being edited drops the edit first: the
    // buffer's values are its own and the row's blobs get their contents back.
    if (FInEditing && State() == dsEdit && ActiveBuffer()) FData->CancelRecord(ActiveBuffer());
    FData->DeleteRecord();
    FInInserting = FInEditing = false;
}

void TMemDataSet::InternalPost() {
    // Without a pending insert or edit there is nothing to write; InternalDelete and
    // InternalCancel clear both flags.
    if (!FInInserting && !FInEditing) return;
    TDataSet::InternalPost();
    TRecordBuffer buffer = ActiveBuffer();
    // Checked before the store is changed, so a violated constraint leaves the record in edit with
    // its values intact.
    if (FLocalConstraints && !FData->Constraints().empty())
        FData->CheckConstraints(buffer, FData->Constraints());
    if (FData->HasBlobFields()) {
        for (TField* f : Fields()) {
            if (!f->IsBlob() || f->FieldNo() < 1) continue;
            TFieldDesc* desc = GetFieldDesc(f->FieldNo());
            if (!desc || !desc->IsBlob()) continue;
            // A rollback copy shows that the blob was changed during this edit, even if the change
            // did not go through the field, so the field is marked as modified for the update that
            // follows.
            if (TBlob* blob = FData->GetBlob(*desc, buffer); blob && blob->CanRollback())
                static_cast<TBlobField*>(f)->SetModified(true);
        }
    }
    if (State() == dsEdit)
        FData->PostRecord(buffer);
    else if (FPlainStore)
        FMemData->InsertPlainRecord(buffer);
    else
        FData->InsertRecord(buffer);
    // The flags are cleared only after the store has accepted the record. If it throws, the edit
    // is still pending and can be corrected or cancelled.
    FInDeferredPost = false;
    FInInserting = FInEditing = false;
}

void TMemDataSet::Post() {
    // A new record of a plain dataset that nothing listens to: the
    // framework's post without the notifications and handlers that would
    // do nothing (and the key-edit ending below does not apply).
    if (FOwnEditSteps && FState == dsInsert && !SourcesListening() && !BeforePost && !AfterPost) {
        UpdateCursorPos();
        PostRecord();
        FreeFieldBuffers();
        SetState(dsBrowse);
        // Showing the posted record in place is tried first; if it declines, the window is read
        // again from the store.
        if (!ShowPostedRecord()) TMemDataSet::Resync(0);
        return;
    }
    TDataSet::Post();
    // The framework's post does not end key editing, so that state is closed here: controls hand
    // over their input, the state returns to browsing, and listeners refresh.
    if (State() == dsSetKey) {
        DataEvent(deCheckBrowseMode, 0);
        SetState(dsBrowse);
        DataEvent(deDataSetChange, 0);
    }
}

void TMemDataSet::InternalCancel() {
    FInDeferredPost = false;
    // The flags are saved before they are cleared, because the choice below depends on them and
    // the flags must be down whatever the store does.
    const bool editing = FInEditing, inserting = FInInserting;
    FInInserting = FInEditing = false;
    TRecordBuffer buffer = ActiveBuffer();
    if (!buffer) return;
    if (State() == dsEdit && editing)
        FData->CancelRecord(buffer);
    else if (State() == dsInsert && inserting)
        FData->FreeComplexFields(buffer, true);
}

void TMemDataSet::Cancel() {
    TDataSet::Cancel();
}

// Append with this class's own steps when none of the framework's would do
// more: no handler of the insert, scroll or new-record events, no data source
// listening, no master record to take key values from, a window of one
// record and no pending edit. The store sees the same calls as through
// Append; false leaves the append to Append's steps.
bool TMemDataSet::AppendDirect() {
    if (!FOwnEditSteps || FState != dsBrowse || BufferCount() != 1 || SourcesListening() || BeforeInsert ||
        BeforeScroll || OnNewRecord || AfterInsert || AfterScroll ||
        !(FMasterFields.empty() || FDetailFields.empty() || !IsMasterDatasetActive()))
        return false;
    // Browse mode has nothing to post or cancel, and this class can modify.
    ClearBuffers();
    TRecordBuffer buffer = Buffers()[0];
    TMemDataSet::InitRecord(buffer);
    // InitRecord has set bfInserted; bfEOF marks the new record as standing behind the last row,
    // as an append requires.
    RecInfoOf(buffer).BookmarkFlag = bfEOF;
    ShowAppendedRecord();
    TMemDataSet::InternalInsert();
    SetState(dsInsert);
    {
        // If a default value cannot be written, the half-made record is abandoned and the
        // exception continues to the caller.
        platform::ScopeFail undo([&] { AbandonNewRecord(); });
        TMemDataSet::SetDefaultExpressionValues();
    }
    // Writing the default values marks the record as modified; it should count as changed only
    // after the user has entered something.
    SetModified(false);
    // The data-set-change event: this class updates the clones; no source listens.
    FData->UpdateClonedData();
    return true;
}

void TMemDataSet::DoOnNewRecord() {
    // Defaults come first, then the handler of the new-record event, then the master's key values,
    // so a later step overrides an earlier one.
    SetDefaultExpressionValues();
    {
        platform::ScopeFail undo([&] { InternalCancel(); });
        TDataSet::DoOnNewRecord();
    }
    if (FMasterFields.empty() || FDetailFields.empty() || !IsMasterDatasetActive()) return;
    TDataSet* master = MasterSource()->DataSet();
    size_t mpos = 0, dpos = 0;
    // Walks both name lists in step, with SplitFieldName moving each position on. "ID;Code" and
    // "OrderID;OrderCode" pair ID with OrderID and Code with OrderCode; surplus names in the
    // longer list are ignored.
    while (mpos < FMasterFields.size() && dpos < FDetailFields.size()) {
        TField* masterField = master->FindField(SplitFieldName(FMasterFields, mpos));
        TField* detailField = FindField(SplitFieldName(FDetailFields, dpos));
        // Both names have already been consumed here, so skipping a pair does not shift the ones
        // that follow.
        if (!masterField || !detailField || detailField->ReadOnly()) continue;
        if (detailField->DataType() == ftLargeint) {
            if (masterField->IsNull())
                detailField->Clear();
            else
                detailField->SetAsLargeInt(masterField->AsLargeInt());
        } else {
            detailField->SetAsVariant(masterField->AsVariant());
        }
    }
}

void TMemDataSet::SetDefaultExpressionValues() {
    // Asked on every new record; most datasets have no default expressions.
    if (std::any_of(Fields().begin(), Fields().end(),
                    [](const TField* f) { return !f->DefaultExpression().empty(); }))
        WriteDefaultExpressionValues();
}

void TMemDataSet::WriteDefaultExpressionValues() {
    // Tells other code that these writes are defaults; the flag is cleared even if a value cannot
    // be converted.
    FInSettingDefaultExpressionValues = true;
    platform::ScopeExit cleanup([&] { FInSettingDefaultExpressionValues = false; });
    for (TField* f : Fields()) {
        if (f->DefaultExpression().empty()) continue;
        std::string text = f->DefaultExpression();
        // One pair of enclosing quotes is removed: 'abc' has 5 characters, and 3 are taken from
        // position 1, giving abc. A lone quote is too short and stays, while two quotes give an
        // empty string.
        if (!DefaultExpressionOldBehavior && text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
            text = text.substr(1, text.size() - 2);
        f->SetAsString(text);
    }
}

// Sends the pending edit or insert to the updater while the dataset stays in its editing state.
// The record is not written to the store here; that is left to Post.
void TMemDataSet::DeferredPost() {
    if (FCachedUpdates) return;
    UpdateRecord();
    // UpdateRecord lets controls write their input into the record and may run handlers, so the
    // state is tested after it.
    if (State() != dsEdit && State() != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    for (TField* f : Fields()) {
        if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
            f->FocusControl();
            DatabaseErrorFmt(framework::dbconsts::SFieldRequired, {f->DisplayName()}, this);
        }
    }
    // Comes before the snapshot: if the update fails, the earlier posted values remain the old
    // values.
    InternalDeferredPost();
    // The buffer is used again for repeated deferred posts; the references of the previous
    // snapshot are dropped before its bytes are overwritten.
    if (!FOldDeferredPostBuf)
        FOldDeferredPostBuf = AllocRecordBuffer();
    else
        FData->FreeComplexFields(FOldDeferredPostBuf, true);
    std::memcpy(FOldDeferredPostBuf, ActiveBuffer(), size_t(FRecBufSize));
    // The copy holds its own references, so later edits of the active
    // buffer leave the posted values intact.
    FData->AddRefComplexFields(FOldDeferredPostBuf);
    RecInfoOf(FOldDeferredPostBuf).RefComplexFields = 0;
    // From now on GetOldRecBuf returns this snapshot, so the next update compares with the values
    // already sent and not with the stored row.
    FInDeferredPost = true;
}

void TMemDataSet::InternalDeferredPost() {
    CheckDataSetService();
    if (State() == dsEdit)
        FDataSetService->Updater()->PerformUpdate();
    else
        FDataSetService->Updater()->PerformAppend();
}

// ---------------------------------------------------------------------------
// Cached updates
// ---------------------------------------------------------------------------

namespace {
void CheckCached(const TMemDataSet* ds, bool cached) {
    if (!cached) DatabaseError(SNotInCachedUpdate, ds);
}
} // namespace

void TMemDataSet::ApplyUpdates() {
    ApplyUpdates(AllUpdateKinds);
}

void TMemDataSet::ApplyUpdates(TUpdateRecKinds UpdateRecKinds) {
    RunWithCacheRecBufs([&] { FData->ApplyUpdates(UpdateRecKinds); });
}

void TMemDataSet::CommitUpdates() {
    RunWithCacheRecBufs([&] { FData->CommitUpdates(); });
}

// Common frame for applying and committing: it ends a pending edit, lends the store two buffers
// for the new and old version of a record, runs the step, and takes the buffers back.
void TMemDataSet::RunWithCacheRecBufs(const std::function<void()>& Step) {
    CheckActive();
    CheckCached(this, FCachedUpdates);
    FreeRefBuffers();
    // Posting first makes the record being edited part of the cache, so it is included in the
    // step. This must precede the allocation, as no buffers are lent to the store yet.
    if (State() == dsEdit || State() == dsInsert) Post();
    UpdateCursorPos();
    FNewCacheRecBuf = AllocRecordBuffer();
    FOldCacheRecBuf = AllocRecordBuffer();
    FData->SetCacheRecBuf(FNewCacheRecBuf, FOldCacheRecBuf);
    platform::ScopeExit cleanup([&] {
        // The store forgets the buffers before they are freed, and the members are then set to
        // null so that GetStateRecBuf and GetOldRecBuf no longer offer them. All this happens
        // after a failure too.
        FData->SetCacheRecBuf(nullptr, nullptr);
        std::free(FNewCacheRecBuf);
        std::free(FOldCacheRecBuf);
        FNewCacheRecBuf = FOldCacheRecBuf = nullptr;
        Resync(0);
    });
    Step();
}

void TMemDataSet::CancelUpdates() {
    CheckActive();
    CheckCached(this, FCachedUpdates);
    FreeRefBuffers();
    // A pending edit is dropped and not posted, since posting it would only add one more change to
    // undo.
    if (State() == dsEdit || State() == dsInsert) Cancel();
    FData->CancelUpdates();
    Resync(0);
}

void TMemDataSet::RestoreUpdates() {
    CheckActive();
    CheckCached(this, FCachedUpdates);
    FreeRefBuffers();
    if (State() == dsEdit || State() == dsInsert) Cancel();
    FData->RestoreUpdates();
    Resync(0);
}

void TMemDataSet::RevertRecord() {
    CheckActive();
    CheckCached(this, FCachedUpdates);
    FreeRefComplexFields(ActiveBuffer());
    if (State() == dsEdit || State() == dsInsert)
        Cancel();
    else if (State() == dsSetKey)
        Post();
    // The store reverts its own current record, so it is first moved to the row the user sees.
    UpdateCursorPos();
    FData->RevertRecord();
    Resync(0);
}

TUpdateRecAction TMemDataSet::InternalGetUpdateResult() {
    UpdateCursorPos();
    return FData->GetUpdateResult();
}

TUpdateAction TMemDataSet::UpdateResult() {
    const TUpdateRecAction r = InternalGetUpdateResult();
    // A record without a result has nothing outstanding and is reported as applied; the other
    // values are converted by number, so the two enumerations must stay in step.
    return r == urNone ? uaApplied : TUpdateAction(r);
}

TUpdateStatus TMemDataSet::UpdateStatus() {
    if (!FCachedUpdates || IsEmpty()) return usUnmodified;
    // While calculated fields are computed, the record concerned is in the calculation buffer,
    // which may differ from the active one.
    TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (!buffer) return usUnmodified;
    return TUpdateStatus(RecInfoOf(buffer).UpdateStatus);
}

void TMemDataSet::SetCachedUpdates(bool Value) {
    if (Value == FCachedUpdates) return;
    // Changing the mode is possible only while closed. The selection of visible record kinds also
    // returns to its default, so an earlier choice does not carry over.
    CheckInactive();
    FCachedUpdates = Value;
    FUpdateRecordTypes = DefaultUpdateRecordTypes;
    if (FData) {
        FData->SetCachedUpdates(Value);
        FData->SetFilterItemTypes(ItemTypesOf(FUpdateRecordTypes));
    }
}

void TMemDataSet::SetLocalUpdate(bool Value) {
    FLocalUpdate = Value;
    if (FData) FData->SetLocalUpdate(Value);
}

TUpdateRecordTypes TMemDataSet::UpdateRecordTypes() const {
    CheckCached(this, FCachedUpdates);
    return FUpdateRecordTypes;
}

void TMemDataSet::SetUpdateRecordTypes(TUpdateRecordTypes Value) {
    CheckCached(this, FCachedUpdates);
    if (Active()) {
        // A pending edit is settled before the filter changes, because its record may vanish from
        // view: real changes are posted, an untouched edit is cancelled.
        if (State() == dsEdit || State() == dsInsert) {
            if (Modified())
                Post();
            else
                Cancel();
        } else if (State() == dsSetKey) {
            Post();
        }
    }
    FUpdateRecordTypes = Value;
    if (FData) FData->SetFilterItemTypes(ItemTypesOf(Value));
    if (Active()) Resync(0);
}

void TMemDataSet::SetSparseArrays(bool Value) {
    if (Value == SparseArrays()) return;
    // The flag affects how field definitions are built, so the present ones are discarded before
    // it changes.
    UnPrepare();
    SetSparseArraysFlag(Value);
}

// ---------------------------------------------------------------------------
// Constraints
// ---------------------------------------------------------------------------

void TMemDataSet::CreateConstraints() {
    // A cloned store is left alone here, and a closed one has no fields to attach constraints to.
    // For the rest the lists are built anew on each call, so a repeated call does not add
    // duplicates.
    if (!FData || !FData->Active() || FData->GetCloned()) return;
    FData->Constraints().clear();
    for (const TCheckConstraint& c : Constraints()) {
        if (c.CustomConstraint.empty()) continue;
        FData->Constraints().push_back(
            std::make_unique<TConstraint>(FData.get(), c.CustomConstraint, c.ErrorMessage, true));
    }
    FData->FieldConstraints().clear();
    for (TField* f : Fields()) {
        // FieldNo counts from 1, so field 1 belongs to descriptor 0. Numbers outside 1 to Count
        // have no descriptor and are skipped.
        if (f->FieldKind() != fkData || f->FieldNo() < 1 || f->FieldNo() > FData->Fields().Count()) continue;
        TFieldDesc* desc = FData->Fields()[f->FieldNo() - 1];
        if (!f->CustomConstraint().empty()) {
            auto constraint = std::make_unique<TFieldConstraint>(FData.get(), f->CustomConstraint(),
                                                                 f->ConstraintErrorMessage(), desc, true);
            // The descriptor keeps a plain pointer while the list below owns the object. Moving
            // the unique_ptr does not move the constraint, so the pointer stays valid until the
            // list is cleared.
            desc->SetCustomConstraint(constraint.get());
            FData->FieldConstraints().push_back(std::move(constraint));
        } else {
            desc->SetCustomConstraint(nullptr);
        }
    }
}

// ---------------------------------------------------------------------------
// Cloning and copying
// ---------------------------------------------------------------------------

void TMemDataSet::CloneCursor(TMemDataSet* Source, bool, bool) {
    MEMDS_ASSERT(Source != nullptr, "Source dataset cannot be nil");
    MEMDS_ASSERT(FData != nullptr, SRecordSetNotSet);
    Source->CheckActive();
    Close();
    // If binding or opening fails, the store is detached from the source again and the exception
    // goes on.
    platform::ScopeFail undo([&] { FData->UnbindData(); });
    FData->BindData(Source->Data());
    Open();
}

void TMemDataSet::AssignTo(TPersistent* Dest) const {
    if (auto* dest = dynamic_cast<TMemDataSet*>(Dest)) {
        // If the setting differs, the target has to be closed, because SetCachedUpdates checks for
        // that; it raises before anything else has been copied.
        dest->SetCachedUpdates(FCachedUpdates);
        dest->SetLocalConstraints(FLocalConstraints);
        dest->SetLocalUpdate(FLocalUpdate);
        dest->SetMasterSource(MasterSource());
        dest->SetMasterFields(FMasterFields);
        dest->SetDetailFields(FDetailFields);
        dest->SetDetailDelay(FDetailDelay);
        return;
    }
    TDataSet::AssignTo(Dest);
}

void TMemDataSet::CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef) {
    const TFieldType f = Field->DataType(), d = FieldDef->DataType();
    // Float and currency fields may stand in for each other. The further cases accept an exact
    // match or the matching time-stamp type; whatever is left is judged by the framework's rules.
    if ((f == ftFloat || f == ftCurrency) && (d == ftFloat || d == ftCurrency)) return;
    if ((f == ftBCD || f == ftFMTBcd || f == ftSingle) && f == d) return;
    if (f == ftTimeStampOffset && d == ftDATimeStampOffset) return;
    TDataSet::CheckFieldCompatibility(Field, FieldDef);
}

Variant TMemDataSet::GetStateFieldValue(TDataSetState State_, TField* Field) {
    // A record being inserted has no old values, and current values from the server are not
    // available here, so both are reported as Null and not as an error.
    if ((State_ == dsOldValue && State() == dsInsert) || State_ == dsCurValue) return Null();
    return TDataSet::GetStateFieldValue(State_, Field);
}

std::unique_ptr<TStream> TMemDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    return std::make_unique<TBlobStream>(*this, Field, Mode);
}

// What a read TBlobStream over the field gives from its start, without the
// stream: reading every memo of a walk costs one string (or byte array) per
// value.
template <class Container> bool TMemDataSet::ReadBlobWhole(TField* Field, Container& Bytes) {
    Bytes.clear();
    // False means the caller has to read through a stream. True means the answer is final, and
    // empty Bytes then stand for a null, empty or absent value.
    if (!Field || !Field->IsBlob() || Field->DataSet() != this) return false;
    TFieldDesc* desc = Field->FieldNo() > 0 ? GetFieldDesc(Field->FieldNo()) : GetFieldDesc(Field);
    TRecordBuffer buffer;
    if (!desc || !GetActiveRecBuf(buffer)) return true;
    // A column presented as a memo or blob by a mapping rule reads through
    // the rule (the stream converts it).
    if (!desc->IsBlob()) return false;
    const bool oldValue = State() == dsOldValue;
    const bool wide = Field->DataType() == ftWideMemo;
    if (FData->GetNull(*desc, buffer)) return true;
    TBlob* blob = FData->GetBlob(*desc, buffer);
    if (!blob) return true;
    const std::uint32_t size = FData->GetBlobSize(*blob, oldValue, wide);
    if (size == 0) return true;
    Bytes.resize(size);
    // The buffer is cut down to what was really read: if 10 bytes were announced and 8 delivered,
    // the result has 8.
    Bytes.resize(FData->ReadBlob(*blob, 0, size, Bytes.data(), oldValue, wide));
    return true;
}

bool TMemDataSet::GetBlobBytes(TField* Field, std::string& Bytes) {
    return ReadBlobWhole(Field, Bytes);
}

bool TMemDataSet::GetBlobBytes(TField* Field, std::vector<std::uint8_t>& Bytes) {
    return ReadBlobWhole(Field, Bytes);
}

TFieldClass TMemDataSet::GetFieldClass(TFieldType FieldType) {
    return GetFieldClass(FieldType, dtUnknown);
}

TFieldClass TMemDataSet::GetFieldClass(TFieldType FieldType, TDataType DataType) {
    CheckDataSetService();
    return FDataSetService->GetFieldClass(FieldType, DataType);
}

void TMemDataSet::SaveToXML(TStream& Stream) {
    CheckDataSetService();
    FDataSetService->SaveToXML(Stream);
}

void TMemDataSet::SaveToXML(const std::string& FileName) {
    // Creates the file, or empties an existing one, before the first row is written.
    TFileStream stream(FileName, fmCreate);
    SaveToXML(stream);
}
