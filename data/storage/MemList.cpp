// TMemData: the item chain, navigation, record numbers, bookmarks, filters
// and the insert, update and delete steps of the in-memory record list.
#include "data/storage/MemData.h"
#include "data/storage/MemFilter.h"
#include "framework/Cleanup.h"
#include "platform/ScopeExit.h"

#include <atomic>
#include <cstring>

// Last number given to a filling of a record list. InitData takes the next one for a store that is
// not a clone, and bookmarks remember the number they were made under, which tells later whether
// their item pointer still belongs to the present rows.
std::int32_t RefreshIteration = 1;

// The shared objects have to exist before InitData, which empties the block manager's free list
// and the record-number cache.
TMemData::TMemData() {
    FIndexFields = std::make_shared<std::vector<std::unique_ptr<TSortColumn>>>();
    FRecordNoCache = std::make_shared<std::vector<TItemHeader*>>();
    BlockMan = std::make_shared<TBlockManager>();
    TMemData::InitData();
}

TMemData::~TMemData() {
    // Clones point straight at this store's items, so they are detached before the rows go. The
    // loop relies on UnbindData taking the clone off the list.
    while (!FClonedDataList.empty())
        FClonedDataList.back()->UnbindData();
    RunInDestructor([&] { Close(); });
    if (GetCloned()) TMemData::UnbindData();
    FreeAllItems();
    FreeRecBuf(FCalcRecBuf);
    FreeRecBuf(FCalcRecBuf2);
}

void TMemData::CreateDataObjects() {
    TData::CreateDataObjects();
    FIndexFields = std::make_shared<std::vector<std::unique_ptr<TSortColumn>>>();
    FRecordNoCache = std::make_shared<std::vector<TItemHeader*>>();
    BlockMan = std::make_shared<TBlockManager>();
}

// A clone holds the source's index columns, number cache and block manager, so it does not drop
// them here.
void TMemData::FreeDataObjects() {
    if (!GetCloned()) {
        FIndexFields.reset();
        FRecordNoCache.reset();
        BlockMan.reset();
    }
    TData::FreeDataObjects();
}

void TMemData::BindData(TData* source) {
    TData::BindData(source);
    if (!source) return;
    if (auto* src = dynamic_cast<TMemData*>(source)) {
        // The clone works on the source's own rows; nothing is copied. The block manager, number
        // cache and index columns are shared objects, while the list ends are plain pointers that
        // InternalUpdateClonedData has to refresh. Taking over FRefreshIteration lets bookmarks
        // made in one store find their item in the other.
        BlockMan = src->BlockMan;
        FirstItem = src->FirstItem;
        LastItem = src->LastItem;
        Cache = src->Cache;
        LastCacheItem = src->LastCacheItem;
        FRecordNoCache = src->FRecordNoCache;
        FIndexFields = src->FIndexFields;
        FIndexFieldNames = src->FIndexFieldNames;
        FOrderSaved = src->FOrderSaved;
        FRefreshIteration = src->FRefreshIteration;
    }
    // The position is the clone's own, so it starts without a current row.
    CurrentItem = nullptr;
    FActive = true;
}

void TMemData::UnbindData() {
    FActive = false;
    if (!GetCloned()) return;
    // The rows stay with the source.
    FirstItem = LastItem = CurrentItem = nullptr;
    // The entries belong to the source. If the pointers stayed, a later FreeAllItems on this store
    // would delete them.
    Cache = LastCacheItem = nullptr;
    TData::UnbindData();
}

void TMemData::InternalUpdateClonedData() {
    if (auto* src = dynamic_cast<TMemData*>(FSourceData)) {
        // A row added or removed at either end of the source changes its list ends, which a clone
        // knows just as copied pointers.
        FOrderSaved = src->FOrderSaved;
        FirstItem = src->FirstItem;
        LastItem = src->LastItem;
    }
    TData::InternalUpdateClonedData();
}

// ---------------------------------------------------------------------------
// Data
// ---------------------------------------------------------------------------

void TMemData::InitData() {
    TData::InitData();
    FirstItem = LastItem = CurrentItem = nullptr;
    Cache = LastCacheItem = nullptr;
    FRowsFetched = 0;
    FOrderSaved = false;
    // The steps below work on objects that a clone shares with its source, and would disturb the
    // source's list.
    if (GetCloned()) return;
    BlockMan->ClearFreeList();
    // A new number makes the item pointers in older bookmarks unusable; SetToBookmark then goes by
    // their record number.
    FRefreshIteration = ++RefreshIteration;
    FRecordNoCache->clear();
}

void TMemData::ReleaseItem(TItemHeader* item) {
    // The field values go first because FreeItem may return the whole block, and the record with
    // it. The item must already be out of the list, since FreeItem reuses its links.
    FreeComplexFields(ItemRecBuf(item), true);
    BlockMan->FreeItem(item);
}

void TMemData::FreeAllItems() {
    // While no buffer came from the general heap, the string values lie in the heap's blocks and
    // can be dropped together instead of one by one. Otherwise the large ones have to be released
    // through their records below.
    if (!FStringHeap->SysGetMem()) FStringHeap->Clear();
    bool ownsObjects = false;
    for (const auto& f : *FFields) {
        const TDataType t = f->DataType();
        const bool ext = t == dtExtString || t == dtExtWideString || t == dtExtVarBytes;
        if (f->IsComplex() && (!ext || FStringHeap->SysGetMem())) ownsObjects = true;
    }
    // Visiting each record is worth it just when some field holds something that has to be
    // released singly. A list of plain numbers skips both walks.
    if (ownsObjects) {
        for (TItemHeader* item = FirstItem; item; item = item->Next)
            FreeComplexFields(ItemRecBuf(item), true);
        // Versions kept for rollback are not in the item chain and are reached through the cache
        // entries.
        for (TCacheItem* c = Cache; c; c = c->Next)
            if (c->Item && c->Item->Rollback && c->Item->Rollback != c->Item)
                FreeComplexFields(ItemRecBuf(c->Item->Rollback), true);
    }
    while (Cache) {
        TCacheItem* next = Cache->Next;
        if (Cache->Restore && ownsObjects) FreeComplexFields(ItemRecBuf(Cache->Restore), true);
        delete Cache;
        Cache = next;
    }
    LastCacheItem = nullptr;
    FStringHeap->Clear();
    // Comes after the steps above because they read the records. The items vanish with their
    // blocks, without a FreeItem for each.
    BlockMan->FreeAllBlocks();
    FirstItem = LastItem = CurrentItem = nullptr;
}

void TMemData::FreeData() {
    if (!GetCloned()) FreeAllItems();
    InitData();
}

void TMemData::InitFields() {
    TData::InitFields();
    // RecordSize determines ItemStride, and with it where BlockItem looks for an item. It has to
    // be set before the first item is allocated and must not change while blocks exist.
    BlockMan->RecordSize = FRecordSize;
    UpdateIndexFields();
}

void TMemData::ClearFields() {
    ClearIndexFields();
    TData::ClearFields();
}

void TMemData::Reopen() {
    TData::Reopen();
    FRecordNoCache->clear();
    // The filter runs first and numbers the visible rows; sorting then works on a list whose
    // filter states are known.
    if (!GetFilterText().empty()) FilterUpdated();
    if (!FIndexFields->empty()) SortItems();
}

// ---------------------------------------------------------------------------
// Items
// ---------------------------------------------------------------------------

void TMemData::InitItem(TItemHeader* item) {
    // A fresh or reused item holds arbitrary values here. Block and Flag are left alone because
    // the block manager has set them, and the links are set by LinkItemBefore.
    item->Rollback = nullptr;
    item->Status = isUnmodified;
    item->UpdateResult = urNone;
    item->FilterResult = fsNotChecked;
    item->Order = 0;
    item->SavedOrder = 0;
}

void TMemData::LinkItemBefore(TItemHeader* item, TItemHeader* before) {
    // Without a successor the item goes to the end. Order and FRecordCount are not touched here;
    // the callers see to them.
    if (!before) {
        item->Prev = LastItem;
        item->Next = nullptr;
        if (LastItem)
            LastItem->Next = item;
        else
            FirstItem = item;
        LastItem = item;
        return;
    }
    item->Next = before;
    item->Prev = before->Prev;
    if (before->Prev)
        before->Prev->Next = item;
    else
        FirstItem = item;
    before->Prev = item;
}

void TMemData::UnlinkItem(TItemHeader* item) {
    if (item->Prev)
        item->Prev->Next = item->Next;
    else
        FirstItem = item->Next;
    if (item->Next)
        item->Next->Prev = item->Prev;
    else
        LastItem = item->Prev;
    item->Prev = item->Next = nullptr;
}

TItemHeader* TMemData::AppendItem() {
    TItemHeader* item = BlockMan->AllocItem();
    InitItem(item);
    // A provisional number: after a hidden last row, whose Order is 0, this gives 1. ReorderItems
    // puts it right once the record's visibility is known.
    item->Order = LastItem ? LastItem->Order + 1 : 1;
    LinkItemBefore(item, nullptr);
    return item;
}

TItemHeader* TMemData::InsertItem() {
    if (GetEOF() || !FirstItem) return AppendItem();
    // Before the first row there is no current item, so the new one goes in front of the list. Its
    // Order stays 0 until ReorderItems numbers it.
    if (!CurrentItem) CurrentItem = FirstItem;
    TItemHeader* item = BlockMan->AllocItem();
    InitItem(item);
    LinkItemBefore(item, CurrentItem);
    return item;
}

void TMemData::DeleteItem(TItemHeader* item) {
    if (!item) return;
    // The position moves to the next row, or to the previous one at the end of the list. It has to
    // happen before UnlinkItem, which clears both links. FRecordCount is left to the caller.
    if (CurrentItem == item) CurrentItem = item->Next ? item->Next : item->Prev;
    UnlinkItem(item);
    if (!FirstItem) {
        FBOF = FEOF = true;
        CurrentItem = nullptr;
    }
    // The cache may hold a pointer to this item, so it is emptied before the item is released.
    FRecordNoCache->clear();
    ReleaseItem(item);
}

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------

void TMemData::SetToBegin() {
    CurrentItem = nullptr;
    FBOF = true;
    // In an empty list both flags may be true at once. With rows present the begin and end
    // positions exclude each other.
    if (FirstItem) FEOF = false;
}

void TMemData::SetToEnd() {
    CurrentItem = nullptr;
    FEOF = true;
    if (FirstItem) FBOF = false;
}

bool TMemData::SetToItem(TItemHeader* item) {
    // An item returned to the free list carries flFree and is refused; the position then stays as
    // it was.
    if (!item || item->Flag != flUsed) return false;
    CurrentItem = item;
    FBOF = FEOF = false;
    return true;
}

void TMemData::GetRecord(void* recBuf) {
    if (GetBOF() || GetEOF()) return;
    // If the current row has become hidden, the next visible one is read instead. At the begin or
    // end position recBuf is left untouched.
    if (!CurrentItem || OmitRecord(CurrentItem)) {
        GetNextRecord(recBuf);
        return;
    }
    if (recBuf) BlockMan->GetRecord(CurrentItem, recBuf);
}

void TMemData::GetNextRecord(void* recBuf) {
    if (GetEOF()) return;
    TItemHeader* item;
    if (GetBOF()) {
        FBOF = false;
        item = FirstItem;
    } else {
        item = CurrentItem ? CurrentItem->Next : FirstItem;
    }
    // Hidden rows are passed over, so this step is also where filters get evaluated for rows not
    // checked yet. A null recBuf moves the position without copying.
    while (item && OmitRecord(item))
        item = item->Next;
    if (!item) {
        CurrentItem = nullptr;
        FEOF = true;
        return;
    }
    CurrentItem = item;
    FBOF = FEOF = false;
    if (recBuf) BlockMan->GetRecord(item, recBuf);
}

void TMemData::GetPriorRecord(void* recBuf) {
    if (GetBOF()) return;
    TItemHeader* item;
    if (GetEOF()) {
        FEOF = false;
        item = LastItem;
    } else {
        item = CurrentItem ? CurrentItem->Prev : LastItem;
    }
    // The mirror of GetNextRecord: from the end position it starts at LastItem, and running out of
    // visible rows leaves the position at the begin.
    while (item && OmitRecord(item))
        item = item->Prev;
    if (!item) {
        CurrentItem = nullptr;
        FBOF = true;
        return;
    }
    CurrentItem = item;
    FBOF = FEOF = false;
    if (recBuf) BlockMan->GetRecord(item, recBuf);
}

int TMemData::GetRecordNo() const {
    // A row's number is its Order plus a common offset. RenumberItems can thereby shift the rows
    // behind an insertion by changing the offset alone.
    return CurrentItem ? CurrentItem->Order + FRecordNoOffset : 0;
}

void TMemData::SetRecordNo(int value) {
    if (!FirstItem || value <= 0) return;
    if (RecNoCacheActive()) {
        // A number past the cached rows leaves no current row, whereas the walk below keeps the
        // old position when it finds nothing.
        if (value > int(FRecordNoCache->size())) {
            CurrentItem = nullptr;
        } else {
            CurrentItem = (*FRecordNoCache)[size_t(value - 1)];
            FBOF = FEOF = false;
        }
        return;
    }
    TItemHeader* current = CurrentItem ? CurrentItem : FirstItem;
    TItemHeader* last = LastItem;
    while (last && OmitRecord(last))
        last = last->Prev;
    if (!last) return;
    const int curNo = current->Order + FRecordNoOffset;
    const int lastNo = last->Order + FRecordNoOffset;
    const int dCur = std::abs(value - curNo), dLast = std::abs(value - lastNo);
    TItemHeader* from;
    bool forward;
    // Starts at whichever of the first, current and last visible row is nearest. With the current
    // row at 500 and the last at 900, number 3 is sought from the first row, 450 backwards from
    // the current one and 880 backwards from the last.
    if (value < dCur && value < dLast) {
        from = FirstItem;
        forward = true;
    } else if (dCur <= dLast) {
        from = current;
        forward = curNo < value;
    } else {
        from = last;
        forward = lastNo < value;
    }
    TItemHeader* prev = nullptr;
    for (TItemHeader* p = from;;) {
        if (!p) {
            // The loaded rows ran out on the way forward. If Fetch brings more, the walk resumes
            // behind the last row seen.
            if (forward && prev && Fetch(false) && prev->Next) {
                p = prev->Next;
                continue;
            }
            return;
        }
        // Hidden rows have Order 0, which could match through the offset: with an offset of 2 they
        // would answer to number 2. Hence the visibility test.
        if (!OmitRecord(p) && p->Order + FRecordNoOffset == value) {
            CurrentItem = p;
            FBOF = FEOF = false;
            return;
        }
        prev = p;
        p = forward ? p->Next : p->Prev;
    }
}

// The record-number cache is built on demand and emptied by every change of
// the list. A sort leaves the visible rows in their new order behind in it,
// closed by a nullptr: such a cache is not in use until PrepareRecNoCache
// takes it (dropping the nullptr), so positioning by number behaves exactly
// as before it was taken, and a change in between empties it like any other.
bool TMemData::RecNoCacheActive() const {
    return !FRecordNoCache->empty() && FRecordNoCache->back() != nullptr;
}

void TMemData::PrepareRecNoCache(int& count) {
    // Shared by every store, so that a number never comes back for another
    // list, of this store or of one made later at the same address.
    static std::atomic<std::uint64_t> generations{0};
    std::vector<TItemHeader*>& cache = *FRecordNoCache;
    if (!cache.empty() && !cache.back()) {
        // The closing nullptr marked the rows as left by a sort; removing it puts the cache in use
        // without another walk.
        cache.pop_back();
        FRecNoCacheGeneration = ++generations;
    } else if (cache.empty()) {
        if (!CollectVisibleItems(cache)) {
            // A failed attempt may leave the vector partly filled, so it is emptied before the
            // chain is walked.
            cache.clear();
            cache.reserve(size_t(std::max(FRecordCount, 0)));
            for (TItemHeader* p = FirstItem; p; p = p->Next)
                if (!OmitRecord(p)) cache.push_back(p);
        }
        // A new number is drawn when a list is taken into use. A cache already in use keeps its
        // number, so equal numbers mean the same list.
        FRecNoCacheGeneration = ++generations;
    }
    count = int(cache.size());
}

// Following the chain of a long list is a cache miss per row. When every
// row's filter state is known, the visible rows are found by reading the
// blocks in memory order and placing each at its record number; the result
// is then checked against the chain's links (rows between two neighbours
// must all be hidden), so it is the very list a walk of the chain gives.
// Anything unexpected answers false and the caller walks the chain.
bool TMemData::CollectVisibleItems(std::vector<TItemHeader*>& items) const {
    // With cached changes the blocks can also hold rollback versions that are not in the chain,
    // and during a record search the stored filter states do not count. Either would make the
    // block scan differ from the chain.
    if (Cache || FRecordSearch || FRecordCount <= 0 || !FirstItem) return false;
    const size_t n = size_t(FRecordCount);
    items.assign(n, nullptr);
    // Each row's successor is noted while its memory is being read, so that the check at the end
    // mostly compares two arrays instead of visiting the items again.
    std::vector<TItemHeader*> nexts(n);
    size_t found = 0;
    for (TBlockHeader* block = BlockMan->FirstBlock; block; block = block->Next) {
        for (int i = 0; i < block->ItemCount; ++i) {
            TItemHeader* item = BlockMan->BlockItem(block, i);
            if (item->Flag != flUsed) continue;
            if (item->FilterResult == fsOmitted) continue;
            if (item->FilterResult != fsNotOmitted) return false;
            const std::int64_t number = std::int64_t(item->Order) + FRecordNoOffset;
            // The number has to lie between 1 and n, and its slot must be free. Together with the
            // count test below this means that no slot stays empty.
            if (number < 1 || number > std::int64_t(n) || items[size_t(number - 1)]) return false;
            items[size_t(number - 1)] = item;
            nexts[size_t(number - 1)] = item->Next;
            ++found;
        }
    }
    if (found != n) return false;
    // Hidden rows from `from` on up to `to` (nullptr: the end of the list).
    auto onlyHiddenUntil = [](TItemHeader* from, TItemHeader* to) {
        for (TItemHeader* p = from; p != to; p = p->Next)
            if (!p || p->FilterResult != fsOmitted) return false;
        return true;
    };
    if (!onlyHiddenUntil(FirstItem, items.front())) return false;
    // For visible rows A and B with a hidden X between them, the noted successor of A is X, not B.
    // The walk from X then has to reach B over hidden rows alone, or the result is rejected.
    for (size_t i = 0; i + 1 < n; ++i)
        if (nexts[i] != items[i + 1] && !onlyHiddenUntil(nexts[i], items[i + 1])) return false;
    return onlyHiddenUntil(nexts[n - 1], nullptr);
}

void TMemData::InitFetchedItems(TItemHeader* fetchedItem, bool noCountData, bool fetchBack) {
    if (!fetchedItem) return;
    if (!fetchBack) {
        int number = 1;
        // Numbering goes on from the nearest visible row before the new ones: if that has Order
        // 40, the first visible new row gets 41. Hidden rows in between are skipped because their
        // Order is 0.
        for (TItemHeader* p = fetchedItem->Prev; p; p = p->Prev)
            if (!OmitRecord(p)) {
                number = p->Order + 1;
                break;
            }
        for (TItemHeader* p = fetchedItem; p; p = p->Next) {
            if (OmitRecord(p)) {
                p->Order = 0;
                continue;
            }
            p->Order = number++;
            // With noCountData the rows get their numbers but FRecordCount is left as it is.
            if (!noCountData) ++FRecordCount;
        }
    } else {
        // Going backwards, the first item's own Order is the starting value, so the caller must
        // have set it. Visible rows before it get one less each time.
        int number = fetchedItem->Order;
        for (TItemHeader* p = fetchedItem; p; p = p->Prev) {
            if (OmitRecord(p)) {
                p->Order = 0;
                continue;
            }
            p->Order = number--;
        }
    }
    FRecordNoCache->clear();
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

void TMemData::PutRecord(void* recBuf) {
    MEMDATA_ASSERT(CurrentItem != nullptr, "PutRecord without a current record");
    FRecordNoCache->clear();
    // New values can change whether the row passes the filters, so the remembered result is
    // dropped and the next OmitRecord evaluates it afresh.
    CurrentItem->FilterResult = fsNotChecked;
    BlockMan->PutRecord(CurrentItem, recBuf);
}

void TMemData::AddRecord(void* recBuf) {
    // Taken before the insertion, because a sorted list compares the new record with the row that
    // was current until now.
    TItemHeader* previous = CurrentItem;
    TItemHeader* item = InsertItem();
    CurrentItem = item;
    FBOF = FEOF = false;
    PutRecord(recBuf);
    for (const auto& f : *FFields) {
        if (!FHasBlobFields) break;
        if (!f->IsBlob() || f->HasParent() || f->FieldDescKind() == fdkCalculated) continue;
        void* handle;
        // The record holds the blob as a handle in the field's slot, null when there is none.
        // Child fields and calculated fields are passed over above.
        std::memcpy(&handle, static_cast<std::uint8_t*>(recBuf) + f->DataOffset(), sizeof(handle));
        if (handle) static_cast<TBlob*>(TSharedObject::FromHandle(handle))->Commit();
    }
    if (!FIndexFields->empty()) {
        // The sign of the comparison goes to MoveSortedRecord; without a previous row it is -1.
        const int d = previous ? CompareRecords(recBuf, ItemRecBuf(previous)) : -1;
        MoveSortedRecord(d);
    }
    if (FCachedUpdates && !FLocalUpdate) {
        // Has to be set before the visibility test below: EvalFilters checks Status against
        // FFilterItemTypes, and its result is remembered.
        item->Status = isAppended;
        item->UpdateResult = urNone;
    }
    // Counted before ReorderItems, whose choice of direction and numbering rely on a count that
    // includes the new row.
    if (!OmitRecord(item)) ++FRecordCount;
    ReorderItems(item, roInsert);
}

void TMemData::InsertRecord(void* recBuf) {
    // Runs before the list is touched, so an exception from it leaves the rows unchanged. With
    // cached updates the change is instead noted in a cache entry once the row exists.
    if (!FCachedUpdates) InternalAppend(recBuf);
    AddRecord(recBuf);
    if (FCachedUpdates && !FLocalUpdate) {
        auto* entry = new TCacheItem();
        entry->Item = CurrentItem;
        AddCacheItem(entry);
    }
}

// A new record at the end of a list that is not sorted and keeps neither
// cached updates nor blobs (the usual append) is linked and copied in one
// step; any other takes InsertRecord's.
void TMemData::InsertPlainRecord(void* recBuf) {
    // The calls qualified with TMemData or TData bypass virtual dispatch. The conditions make sure
    // that the steps left out, such as committing blobs, sorting and caching, have nothing to do.
    if (FCachedUpdates || !FIndexFields->empty() || FHasBlobFields || !(TMemData::GetEOF() || !FirstItem)) {
        TMemData::InsertRecord(recBuf);
        return;
    }
    TData::InternalAppend(recBuf);
    TItemHeader* item = BlockMan->AllocItem();
    TMemData::InitItem(item);
    item->Order = LastItem ? LastItem->Order + 1 : 1;
    LinkItemBefore(item, nullptr);
    CurrentItem = item;
    FBOF = FEOF = false;
    FRecordNoCache->clear();
    item->FilterResult = fsNotChecked;
    BlockMan->PutRecord(item, recBuf);
    if (!OmitRecord(item)) ++FRecordCount;
    ReorderItems(item, roInsert);
}

void TMemData::AppendRecord(void* recBuf) {
    // The end position is what makes InsertItem append instead of inserting before the current
    // row.
    SetToEnd();
    InsertRecord(recBuf);
}

void TMemData::UpdateRecord(void* recBuf) {
    MEMDATA_ASSERT(CurrentItem != nullptr, "UpdateRecord without a current record");
    if (!FCachedUpdates)
        InternalUpdate(recBuf);
    else if (!FLocalUpdate)
        RecordUpdate(CurrentItem);
    FFilterUseRollBack = false;
    int d = 0;
    // The comparison needs the old values, which PutRecord overwrites. A result of 0 means that
    // the sort position stays.
    if (!FIndexFields->empty()) d = CompareRecords(recBuf, ItemRecBuf(CurrentItem));
    PutRecord(recBuf);
    if (d != 0) {
        MoveSortedRecord(d);
        // The row may have crossed any number of others, so the whole list is numbered again,
        // which also recounts the visible rows.
        ReorderItems(CurrentItem, roFull);
    } else if (OmitRecord(CurrentItem)) {
        // The row no longer passes the filter. This counts on its having been visible before the
        // update.
        --FRecordCount;
    }
}

void TMemData::DeleteRecord() {
    MEMDATA_ASSERT(CurrentItem != nullptr, "DeleteRecord without a current record");
    // Deleting the last loaded row needs a successor to move to, so more rows are asked for first.
    if (CurrentItem == LastItem) Fetch(false);
    if (!FCachedUpdates) {
        CheckFetched(ItemRecBuf(CurrentItem), nullptr);
        InternalDelete();
        RemoveRecord();
        return;
    }
    if (FLocalUpdate) {
        RemoveRecord();
        return;
    }
    TItemHeader* item = CurrentItem;
    // Both neighbours are kept because RollbackItem can give the row back its old sort position.
    // They mark the place where the cursor has to stay.
    TItemHeader* successor = item->Next;
    TItemHeader* predecessor = item->Prev;
    const bool applied = item->UpdateResult == urApplied;
    switch (item->Status) {
    case isDeleted:
        // The row is already marked and was taken off the count then; going on would count it
        // twice.
        return;
    case isUnmodified: {
        // The row stays in the list, marked as deleted and noted in the cache. Whether it is still
        // shown depends on FFilterItemTypes.
        auto* entry = new TCacheItem();
        entry->Item = item;
        AddCacheItem(entry);
        item->Status = isDeleted;
        item->UpdateResult = urNone;
        item->FilterResult = fsNotChecked;
        break;
    }
    case isUpdated:
    case isAppended:
        if (item->Status == isAppended && !applied) {
            // An appended row that was not applied yet leaves nothing to delete later, so both its
            // cache entry and the row itself disappear.
            RemoveItemFromCache(item);
            DeleteItem(item);
            break;
        }
        // The row gets its old values back before it is marked deleted. No cache entry is added on
        // this path, unlike for an unmodified row.
        if (item->Status == isUpdated) RollbackItem(item);
        item->Status = isDeleted;
        item->UpdateResult = urNone;
        item->Order = 0;
        item->FilterResult = fsNotChecked;
        // Stay where the row was, even when its old values sorted it elsewhere.
        if (successor)
            CurrentItem = successor->Prev;
        else if (predecessor)
            CurrentItem = predecessor->Next;
        break;
    }
    // Shared by the paths that really deleted a row. CurrentItem may be null after the last one is
    // gone, which ReorderItems accepts.
    --FRecordCount;
    ReorderItems(CurrentItem, roDelete);
    InternalCacheChanged();
}

void TMemData::RemoveRecord() {
    TItemHeader* item = CurrentItem;
    if (!item) return;
    if (FCachedUpdates) {
        // Reverting an appended row removes it already.
        const bool appended = item->Status == isAppended && FindCacheItem(item);
        // Reverting can free the item, which is why its status was read beforehand and why the
        // appended case returns without touching the item again.
        RevertRecord();
        if (appended) {
            ReorderItems(CurrentItem, roDelete);
            return;
        }
    }
    DeleteItem(item);
    --FRecordCount;
    ReorderItems(CurrentItem, roDelete);
}

void TMemData::RefreshRecord(void* recBuf) {
    MEMDATA_ASSERT(CurrentItem != nullptr, "RefreshRecord without a current record");
    // The record read anew replaces any pending change, so the cache entry and the rollback
    // version go before the status is reset and the values are written.
    RemoveItemFromCache(CurrentItem);
    if (TItemHeader* rollback = CurrentItem->Rollback) {
        CurrentItem->Rollback = nullptr;
        ReleaseItem(rollback);
    }
    CurrentItem->Status = isUnmodified;
    CurrentItem->UpdateResult = urNone;
    PutRecord(recBuf);
}

void TMemData::PostRecord(void* recBuf) {
    TFilterFunc saved = std::move(FilterFunc);
    // The filter callback is set aside while the record is posted, so it does not judge the row
    // midway. A moved-from function has no defined content, hence the explicit null. The scope
    // guard puts it back even when posting throws.
    FilterFunc = nullptr;
    {
        platform::ScopeExit cleanup([&] { FilterFunc = std::move(saved); });
        TData::PostRecord(recBuf);
    }
    if (FilterFunc && CurrentItem) {
        // The state remembered during the post was found without FilterFunc, so it is evaluated
        // once more and a row now hidden leaves the count.
        CurrentItem->FilterResult = fsNotChecked;
        if (OmitRecord(CurrentItem)) --FRecordCount;
    }
}

void TMemData::UpdateCachedBuffer(TItemHeader* fItem, TItemHeader* lItem) {
    if (!OnGetCachedBuffer || FCalcRecordSize >= 1) return;
    // Null bounds stand for the ends of the list, and the last item is included.
    if (!fItem) fItem = FirstItem;
    if (!lItem) lItem = LastItem;
    for (TItemHeader* p = fItem; p; p = p->Next) {
        OnGetCachedBuffer(ItemRecBuf(p), nullptr);
        if (p == lItem) break;
    }
}

// ---------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------

bool TMemData::Filtered() const {
    // Cached updates count as a filter, because rows are then shown or hidden by their status.
    return FCachedUpdates || FilterFunc || GetFilterExpression() || FilterMDFunc;
}

void TMemData::EnsureCalcBufs() {
    // Allocated at first use and kept until the destructor, since filtering may need the buffers
    // for row after row.
    if (!FCalcRecBuf) AllocRecBuf(FCalcRecBuf);
    if (!FCalcRecBuf2) AllocRecBuf(FCalcRecBuf2);
}

bool TMemData::EvalOmitRecord(TItemHeader* item) {
    if (!item) return true;
    // A remembered answer is reused until something sets fsNotChecked. A record search neither
    // reads nor stores it, so its passing conditions leave no trace in the rows.
    if (item->FilterResult != fsNotChecked && !FRecordSearch) return item->FilterResult == fsOmitted;
    // Nothing filters in the common case of a plain list.
    const bool omit = !FCachedUpdates && !FilterFunc && !FilterMDFunc && !FilterRangeFunc &&
                              !(FFilterCondition && FFilterCondition->Expression())
                          ? false
                          : EvalFilters(item);
    if (!FRecordSearch) item->FilterResult = omit ? fsOmitted : fsNotOmitted;
    return omit;
}

bool TMemData::EvalFilters(TItemHeader* item) {
    bool omit = false;
    // The status test comes first because it needs no record data.
    if (FCachedUpdates && !(FFilterItemTypes & ItemTypeBit(item->Status))) {
        omit = true;
    } else {
        void* rec = ItemRecBuf(item);
        TExpressionNode* expr = GetFilterExpression();
        // Calculated values are built in a scratch record, and just when a callback or an
        // expression using such fields may look at them. Otherwise the filters read the stored
        // record directly.
        if (FCalcRecordSize > 0 && (FilterFunc || FilterMDFunc || (expr && expr->UseCalculatedFields))) {
            EnsureCalcBufs();
            if (OnGetCachedBuffer)
                OnGetCachedBuffer(FCalcRecBuf, rec);
            else
                std::memcpy(FCalcRecBuf, rec, size_t(FRecordSize));
            rec = FCalcRecBuf;
        }
        // Set before EvalBool, which gets the expression but no record. The tests below run in
        // order and stop at the first that rejects the row.
        ExpressionRecBuf = rec;
        if (FilterFunc && !FilterFunc(rec))
            omit = true;
        else if (FilterMDFunc && !FilterMDFunc(rec))
            omit = true;
        else if (expr && !EvalBool(expr))
            omit = true;
        else if (FilterRangeFunc && !FilterRangeFunc(rec))
            omit = true;
    }
    return omit;
}

void TMemData::ClearItemsOmittedStatus() {
    for (TItemHeader* p = FirstItem; p; p = p->Next)
        p->FilterResult = fsNotChecked;
}

void TMemData::FilterUpdated() {
    ClearItemsOmittedStatus();
    // Full renumbering asks for the visibility of each row, which fills the states just cleared
    // and yields the new FRecordCount.
    ReorderItems(nullptr, roFull);
    FEOF = FRecordCount == 0;
}

void TMemData::SetFilterItemTypes(TItemTypes value) {
    if (value == FFilterItemTypes) return;
    FFilterItemTypes = value;
    if (FActive) FilterUpdated();
}

void TMemData::SetExpressionRecBuf(void* recBuf) {
    // A null buffer selects the current row's record, or none when there is no current row.
    ExpressionRecBuf = recBuf ? recBuf : (CurrentItem ? ItemRecBuf(CurrentItem) : nullptr);
}

TItemStatus TMemData::GetUpdateStatus() const {
    return CurrentItem ? CurrentItem->Status : isUnmodified;
}
TUpdateRecAction TMemData::GetUpdateResult() const {
    return CurrentItem ? CurrentItem->UpdateResult : urNone;
}

// ---------------------------------------------------------------------------
// Record numbers
// ---------------------------------------------------------------------------

void TMemData::ReorderItems(TItemHeader* item, TReorderOption option) {
    FRecordNoCache->clear();
    // A row appended after a visible one (the usual append) follows its
    // number; RenumberItems would find the same.
    if (option == roInsert && item && !item->Next && item->Prev &&
        (FRecordCount + FRecordNoOffset) / 2 < item->Prev->Order && !OmitRecord(item->Prev)) {
        // After 1000 visible rows the count is already 1001; half of it, 500, is below the
        // previous Order of 1000, so the row gets 1001 without a walk. A hidden row gets 0.
        item->Order = OmitRecord(item) ? 0 : item->Prev->Order + 1;
        UpdateClonedData();
        return;
    }
    RenumberItems(item, option);
}

void TMemData::RenumberItems(TItemHeader* item, TReorderOption option) {
    if (option == roFull && FirstItem) {
        if (!FOrderSaved) {
            // The numbers are saved the first time alone. Later runs see an already changed order
            // and would overwrite the fetch order.
            for (TItemHeader* p = FirstItem; p; p = p->Next)
                p->SavedOrder = p->Order;
            FOrderSaved = true;
        }
        int number = 1;
        FRecordNoOffset = 0;
        // Visible rows are numbered from 1 without gaps: five rows with two hidden get 1 to 3, and
        // the count becomes 3.
        for (TItemHeader* p = FirstItem; p; p = p->Next)
            p->Order = OmitRecord(p) ? 0 : number++;
        FRecordCount = number - 1;
        UpdateClonedData();
        return;
    }
    if (!item) {
        if (option == roFull) FRecordCount = 0;
        return;
    }
    if (!item->Next && !item->Prev) {
        item->Order = OmitRecord(item) ? 0 : 1;
        FRecordNoOffset = 0;
        return;
    }
    const int reference = item->Next ? item->Next->Order : item->Prev->Order;
    // Compares a neighbour's number with the middle of the list to renumber the shorter side: from
    // the item to the end here, or from the item back to the start below.
    if ((FRecordCount + FRecordNoOffset) / 2 < reference) {
        int number = 1;
        bool found = false;
        for (TItemHeader* p = item->Prev; p; p = p->Prev)
            if (!OmitRecord(p)) {
                number = p->Order + 1;
                found = true;
                break;
            }
        // Numbering restarts at the first row: the offset no longer applies.
        if (!found) FRecordNoOffset = 0;
        for (TItemHeader* p = item; p; p = p->Next)
            p->Order = OmitRecord(p) ? 0 : number++;
    } else {
        int number;
        TItemHeader* after = item->Next;
        while (after && OmitRecord(after))
            after = after->Next;
        if (after) {
            // Inserting before row 2 of 10 gives the new row Order 1 and the first row 0, while
            // the offset rises to 1. The numbers become 2 and 1, and the old second row turns into
            // 2 + 1 = 3 without being touched. A deletion lowers the offset in the same way.
            number = after->Order - 1;
            if (option == roDelete)
                --FRecordNoOffset;
            else if (option == roInsert && !OmitRecord(item))
                ++FRecordNoOffset;
        } else {
            // No visible row follows, so the item's side is the whole visible list. It is numbered
            // down from the count, and no offset is needed.
            number = FRecordCount;
            FRecordNoOffset = 0;
        }
        for (TItemHeader* p = item; p; p = p->Prev)
            p->Order = OmitRecord(p) ? 0 : number--;
    }
    UpdateClonedData();
}

// ---------------------------------------------------------------------------
// Bookmarks
// ---------------------------------------------------------------------------

void TMemData::SetToBookmark(const TRecBookmark* bookmark) {
    if (!bookmark) return;
    // The item pointer is used just for rows of the same filling. Otherwise, or when the item is
    // refused, the saved record number decides; -1 means there is none.
    if (bookmark->RefreshIteration == FRefreshIteration && SetToItem(bookmark->Item)) return;
    if (bookmark->Order != -1) SetRecordNo(bookmark->Order);
}

bool TMemData::BookmarkValid(const TRecBookmark* bookmark) {
    if (!bookmark) return false;
    const bool sameIteration = bookmark->RefreshIteration == FRefreshIteration;
    bool valid = bookmark->Order != -1 && bookmark->Order <= FRecordCount;
    // The saved number may be out of date after insertions and deletions, so the item's present
    // number gets a second chance when the rows are still the same filling.
    if (!valid && sameIteration && bookmark->Item)
        valid = bookmark->Item->Order != -1 && bookmark->Item->Order <= FRecordCount;
    // With a filter a number in range is not enough: the bookmarked row itself must be visible.
    if (valid && Filtered() && sameIteration && bookmark->Item) return !OmitRecord(bookmark->Item);
    return valid;
}

int TMemData::CompareBookmarks(const TRecBookmark* b1, const TRecBookmark* b2) const {
    if (b1 && b2 && b1->RefreshIteration == b2->RefreshIteration) {
        if (b1->Item == b2->Item) return 0;
        if (b1->Item && b2->Item) {
            // Bookmarks of the same filling are ordered by where their rows stand now, not by the
            // numbers they had when they were made.
            const int a = b1->Item->Order, b = b2->Item->Order;
            return a < b ? -1 : (a > b ? 1 : 0);
        }
    }
    if (!b1 && !b2) return 0;
    // A missing bookmark sorts after an existing one, and two missing ones are equal.
    if (!b1) return 1;
    if (!b2) return -1;
    return b1->Order < b2->Order ? -1 : (b1->Order > b2->Order ? 1 : 0);
}
