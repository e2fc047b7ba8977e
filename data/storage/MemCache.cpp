// Cached updates of the record list: recording changes with their previous
// versions, applying them through the dataset's handler, committing,
// restoring, reverting and cancelling.
#include "data/storage/MemData.h"
#include "framework/Cleanup.h"
#include "platform/ScopeExit.h"

#include <cstring>
#include <exception>

namespace {
// Keeps the list of changed records that runs from Cache to LastCacheItem and settles the changes
// by applying, committing or undoing them. RecordUpdate saves a record's previous version in
// item->Rollback, ApplyUpdates passes entries to ApplyRecord and stores the answer in
// UpdateResult, and CommitUpdates drops the entries that reached urApplied together with their old
// versions. RevertRecord and CancelUpdates go the other way and put the old version back through
// RevertItem. Records hold counted references to their blobs, so a copied record either adds
// references of its own or takes over those of its source.
TBlob* BlobAt(void* recBuf, const TFieldDesc& field) {
    void* handle;
    std::memcpy(&handle, static_cast<std::uint8_t*>(recBuf) + field.DataOffset(), sizeof(handle));
    return static_cast<TBlob*>(TSharedObject::FromHandle(handle));
}
// Replaces only the pointer in the buffer; reference counts stay as they are. A caller that swaps
// blobs must itself free the one it displaces, as RecordUpdate and RollbackItem do.
void SetBlobAt(void* recBuf, const TFieldDesc& field, TBlob* blob) {
    void* handle = blob ? blob->GetGCHandle() : nullptr;
    std::memcpy(static_cast<std::uint8_t*>(recBuf) + field.DataOffset(), &handle, sizeof(handle));
}
bool IsDataBlob(const TFieldDesc& f) {
    return f.IsBlob() && !f.HasParent() && f.FieldDescKind() != fdkCalculated;
}
} // namespace

void TMemData::SetCacheRecBuf(void* newBuf, void* oldBuf) {
    FNewCacheRecBuf = newBuf;
    FOldCacheRecBuf = oldBuf;
}

// Appends at the tail, so changes are applied in the order they were recorded. A null
// LastCacheItem stands for an empty list, so code that unlinks entries has to keep both ends in
// step.
void TMemData::AddCacheItem(TCacheItem* cacheItem) {
    cacheItem->Next = nullptr;
    if (LastCacheItem)
        LastCacheItem->Next = cacheItem;
    else
        Cache = cacheItem;
    LastCacheItem = cacheItem;
}

TCacheItem* TMemData::FindCacheItem(TItemHeader* item) const {
    for (TCacheItem* c = Cache; c; c = c->Next)
        if (c->Item == item) return c;
    return nullptr;
}

void TMemData::RemoveItemFromCache(TItemHeader* item) {
    TCacheItem* prev = nullptr;
    for (TCacheItem* c = Cache; c; prev = c, c = c->Next) {
        if (c->Item != item) continue;
        if (prev)
            prev->Next = c->Next;
        else
            Cache = c->Next;
        // Removing the tail moves it back to prev; with a single entry prev is null, which leaves
        // both ends null.
        if (LastCacheItem == c) LastCacheItem = prev;
        FreeCachedItem(c);
        return;
    }
}

void TMemData::FreeCachedItem(TCacheItem* cacheItem) {
    // The entry owns Restore, while Item belongs to the record list and is left alone.
    if (cacheItem->Restore) ReleaseItem(cacheItem->Restore);
    delete cacheItem;
}

// A new item holding a copy of the source record; complex values are shared.
TItemHeader* TMemData::CopyItemWithRefs(TItemHeader* source) {
    TItemHeader* copy = BlockMan->AllocItem();
    InitItem(copy);
    BlockMan->CopyRecord(source, copy);
    // CopyRecord duplicates the raw handles, so the copy must count itself in; otherwise releasing
    // one of the two records would take away references the other still uses.
    AddRefComplexFields(ItemRecBuf(copy));
    return copy;
}

void TMemData::RecordUpdate(TItemHeader* item) {
    if (item->Status == isUnmodified) {
        auto* entry = new TCacheItem();
        entry->Item = item;
        AddCacheItem(entry);
    }
    // A new record that has not been applied stays an insert: later edits only change what will be
    // inserted, so no old version is needed. Once applied, a further edit makes it an update.
    if (item->Status == isAppended && item->UpdateResult != urApplied) return;
    item->Status = isUpdated;
    // The old version is taken only once and is read from the item, so this has to run before new
    // values are written there. A value edited from 1 to 2 and then to 3 keeps 1 in Rollback.
    if (!item->Rollback) {
        TItemHeader* rollback = CopyItemWithRefs(item);
        item->Rollback = rollback;
        // A blob changed during this edit keeps its old content in its own
        // rollback copy: the rollback record gets a blob of its own with it.
        for (const auto& f : *FFields) {
            if (!IsDataBlob(*f)) continue;
            TBlob* shared = BlobAt(ItemRecBuf(rollback), *f);
            if (!shared || shared != BlobAt(ItemRecBuf(item), *f) || !shared->CanRollback()) continue;
            TBlob* old = shared->Clone(true, false);
            SetBlobAt(ItemRecBuf(rollback), *f, old);
            // The clone above is made from the rollback data, so it must exist before Commit ends
            // that data's role. Free then returns the reference CopyItemWithRefs took for the
            // rollback record, whose slot now holds the clone.
            shared->Commit();
            shared->Free();
        }
    }
    item->UpdateResult = urNone;
}

// dir is the sign of comparing the new content with the old: positive searches towards the end,
// negative towards the front, zero leaves the item in place. The item must already hold its new
// content, since the neighbours are compared with it. With keys 1, 3, 5, 7 and the 3 changed to 6,
// the walk passes 5, stops there, and links the item before 7.
void TMemData::MoveItemSorted(TItemHeader* item, int dir) {
    if (dir == 0 || !item) return;
    TItemHeader* target = item;
    if (dir > 0) {
        while (target->Next && CompareRecords(ItemRecBuf(item), ItemRecBuf(target->Next)) > 0)
            target = target->Next;
        if (target == item) return;
        TItemHeader* before = target->Next;
        UnlinkItem(item);
        LinkItemBefore(item, before);
    } else {
        while (target->Prev && CompareRecords(ItemRecBuf(item), ItemRecBuf(target->Prev)) < 0)
            target = target->Prev;
        if (target == item) return;
        UnlinkItem(item);
        LinkItemBefore(item, target);
    }
    FRecordNoCache->clear();
}

void TMemData::RollbackItem(TItemHeader* item) {
    TItemHeader* rollback = item->Rollback;
    if (!rollback) return;
    // The row keeps its blob objects, now holding the old content.
    for (const auto& f : *FFields) {
        if (!IsDataBlob(*f)) continue;
        TBlob* current = BlobAt(ItemRecBuf(item), *f);
        TBlob* old = BlobAt(ItemRecBuf(rollback), *f);
        if (!current || !old || current == old) continue;
        // This reference is for the rollback record's slot, which receives current below. The
        // row's own reference ends in FreeComplexFields, and the copy back then carries this one
        // into the row.
        current->AddRef();
        current->SetUseRollback(false);
        current->Commit();
        current->SetData(old->GetData());
        SetBlobAt(ItemRecBuf(rollback), *f, current);
        old->Free();
    }
    // Compared before the row is overwritten; afterwards both records would be equal and the
    // direction of the move would be lost.
    const int d = FIndexFields->empty() ? 0 : CompareRecords(ItemRecBuf(rollback), ItemRecBuf(item));
    FreeComplexFields(ItemRecBuf(item), true);
    BlockMan->CopyRecord(rollback, item);
    // Only the item is freed, not its complex values: the plain copy has handed the rollback
    // record's references to the row.
    BlockMan->FreeItem(rollback);
    item->Rollback = nullptr;
    if (!FIndexFields->empty()) MoveItemSorted(item, d);
}

void TMemData::RevertItem(TItemHeader* item) {
    switch (item->Status) {
    case isUnmodified:
        item->UpdateResult = urNone;
        item->FilterResult = fsNotChecked;
        break;
    case isUpdated:
        RollbackItem(item);
        item->Status = isUnmodified;
        item->UpdateResult = urNone;
        item->FilterResult = fsNotChecked;
        break;
    case isAppended:
        // A new record has no earlier state to return to, so undoing it removes the item; the
        // pointer must not be used after this.
        DeleteItem(item);
        --FRecordCount;
        break;
    case isDeleted:
        item->Status = isUnmodified;
        item->UpdateResult = urNone;
        item->FilterResult = fsNotChecked;
        ++FRecordCount;
        break;
    }
    InternalCacheChanged();
}

void TMemData::CancelUpdates() {
    if (!Cache) return;
    InternalCacheCanceled();
    while (Cache) {
        // The entry leaves the list before its record is reverted, because reverting a new record
        // deletes the item the entry points to, and RevertItem also reports the change. Whoever
        // looks at the list meanwhile finds no entry for a deleted item.
        TCacheItem* entry = Cache;
        Cache = entry->Next;
        if (!Cache) LastCacheItem = nullptr;
        RevertItem(entry->Item);
        FreeCachedItem(entry);
    }
    LastCacheItem = nullptr;
    ReorderItems(nullptr, roFull);
}

void TMemData::RevertRecord() {
    if (!CurrentItem) return;
    TCacheItem* prev = nullptr;
    TCacheItem* entry = Cache;
    while (entry && entry->Item != CurrentItem) {
        prev = entry;
        entry = entry->Next;
    }
    if (!entry) return;
    if (prev)
        prev->Next = entry->Next;
    else
        Cache = entry->Next;
    if (LastCacheItem == entry) LastCacheItem = prev;
    RevertItem(entry->Item);
    FreeCachedItem(entry);
}

void TMemData::RestoreUpdates() {
    if (!FCachedUpdates) return;
    for (TCacheItem* c = Cache; c; c = c->Next) {
        // Restore exists once an apply pass has moved the base forward. Copying it back makes
        // Rollback the version from before the first apply, and its references move along, so only
        // the item itself is freed.
        if (c->Restore && c->Item->Rollback) {
            TItemHeader* rollback = c->Item->Rollback;
            FreeComplexFields(ItemRecBuf(rollback), true);
            BlockMan->CopyRecord(c->Restore, rollback);
            BlockMan->FreeItem(c->Restore);
            c->Restore = nullptr;
        }
        c->Item->UpdateResult = urNone;
    }
}

bool TMemData::GetUpdatesPending() const {
    for (TCacheItem* c = Cache; c; c = c->Next)
        if (c->Item->UpdateResult != urApplied) return true;
    return false;
}

bool TMemData::HasUpdatedOrDeletedRecords() const {
    for (TCacheItem* c = Cache; c; c = c->Next)
        if ((c->Item->Status == isUpdated || c->Item->Status == isDeleted) &&
            c->Item->UpdateResult != urApplied)
            return true;
    return false;
}

void TMemData::GetOldRecord(void* recBuf) {
    if (GetBOF() || GetEOF() || !CurrentItem) return;
    // A record that is not to be shown is passed over for the next one; there may be none, hence
    // the second test of CurrentItem.
    if (OmitRecord(CurrentItem)) GetNextRecord(recBuf);
    if (!CurrentItem) return;
    TItemHeader* source = CurrentItem->Rollback ? CurrentItem->Rollback : CurrentItem;
    BlockMan->GetRecord(source, recBuf);
}

void TMemData::ApplyUpdates(TUpdateRecKinds updateRecKinds) {
    if (!FCachedUpdates) return;
    TItemHeader* saved = CurrentItem;
    FInCacheProcessing = true;
    bool moved = false;
    TFirstError error;
    TItemHeader* failed = nullptr;
    // First entry of a run answered with urSuspended. The answer to the entry that ends the run is
    // given to the whole run.
    TCacheItem* suspended = nullptr;
    TCacheItem* entry = Cache;
    auto copyTo = [this](void* buf, TItemHeader* item) {
        if (buf) BlockMan->GetRecord(item, buf);
    };
    // True when no later entry has the same status. For the statuses updated, appended, updated
    // the results are false, true, true.
    auto lastOfStatus = [](TCacheItem* e) {
        for (TCacheItem* c = e->Next; c; c = c->Next)
            if (c->Item->Status == e->Item->Status) return false;
        return true;
    };
    while (entry) {
        TItemHeader* item = entry->Item;
        if (item->UpdateResult == urApplied) {
            entry = entry->Next;
            continue;
        }
        CurrentItem = item;
        // Read before the handler runs, because the handler may remove and free this entry.
        TCacheItem* next = entry->Next;
        // This value stands when the handler throws before it has chosen an action, so the record
        // stays pending.
        TUpdateRecAction action = urFail;
        bool raised = false;
        try {
            switch (item->Status) {
            case isUpdated:
                if (updateRecKinds & UpdateKindBit(ukUpdate)) {
                    copyTo(FNewCacheRecBuf, item);
                    copyTo(FOldCacheRecBuf, item->Rollback ? item->Rollback : item);
                    ApplyRecord(ukUpdate, action, lastOfStatus(entry));
                    if (action != urSkip && FindCacheItem(item) == entry) {
                        void* fresh = FNewCacheRecBuf ? FNewCacheRecBuf : ItemRecBuf(item);
                        const int d = FIndexFields->empty() ? 0 : CompareRecords(fresh, ItemRecBuf(item));
                        if (FNewCacheRecBuf) BlockMan->PutRecord(item, FNewCacheRecBuf);
                        // The applied version becomes the base; the first
                        // base is kept for RestoreUpdates.
                        if (item->Rollback) {
                            // Set only if still empty: a second apply pass moves Rollback forward
                            // again but must not replace the first base.
                            if (!entry->Restore) entry->Restore = CopyItemWithRefs(item->Rollback);
                            FreeComplexFields(ItemRecBuf(item->Rollback), true);
                            BlockMan->CopyRecord(item, item->Rollback);
                            AddRefComplexFields(ItemRecBuf(item->Rollback));
                        }
                        if (d != 0) {
                            MoveItemSorted(item, d);
                            moved = true;
                        }
                    }
                }
                break;
            case isAppended:
                if (updateRecKinds & UpdateKindBit(ukInsert)) {
                    copyTo(FNewCacheRecBuf, item);
                    copyTo(FOldCacheRecBuf, item);
                    ApplyRecord(ukInsert, action, lastOfStatus(entry));
                    if (FNewCacheRecBuf && FindCacheItem(item) == entry) {
                        const int d =
                            FIndexFields->empty() ? 0 : CompareRecords(FNewCacheRecBuf, ItemRecBuf(item));
                        BlockMan->PutRecord(item, FNewCacheRecBuf);
                        if (d != 0) {
                            MoveItemSorted(item, d);
                            moved = true;
                        }
                    }
                }
                break;
            case isDeleted:
                if (updateRecKinds & UpdateKindBit(ukDelete)) {
                    copyTo(FNewCacheRecBuf, item);
                    copyTo(FOldCacheRecBuf, item);
                    ApplyRecord(ukDelete, action, lastOfStatus(entry));
                }
                break;
            default:
                MEMDATA_ASSERT(false, "Unknown item status in cache");
            }
        } catch (...) {
            error.Keep();
            raised = true;
        }
        if (FindCacheItem(item) != entry) {
            // The handler removed the entry: record nothing for it.
            if (raised) break;
            entry = next;
            continue;
        }
        // With entries 1 and 2 suspended and entry 3 answered urApplied, all three end up as
        // urApplied.
        if (action != urSuspended && suspended)
            for (TCacheItem* c = suspended; c && c != entry; c = c->Next)
                c->Item->UpdateResult = action;
        item->UpdateResult = action;
        if (raised) {
            failed = item;
            break;
        }
        // A retry starts again at the first entry of the suspended run or, without one, at this
        // same entry.
        if (action == urRetry) {
            if (suspended) entry = suspended;
            suspended = nullptr;
            continue;
        }
        if (action == urSuspended) {
            if (!suspended) suspended = entry;
        } else {
            suspended = nullptr;
        }
        entry = entry->Next;
    }
    if (!error.Failed()) DoAfterApplyUpdates();
    FInCacheProcessing = false;
    if (error.Failed()) {
        CurrentItem = failed;
    } else {
        // The saved item may have been deleted by a handler, so its address is only compared with
        // the list, never followed, before it becomes current again.
        bool inList = saved == nullptr;
        for (TItemHeader* p = FirstItem; p && !inList; p = p->Next)
            inList = p == saved;
        if (inList) CurrentItem = saved;
    }
    error.Rethrow();
    if (moved) ReorderItems(nullptr, roFull);
    InternalCacheApplied();
}

void TMemData::CommitUpdates() {
    if (GetUpdatesPending()) ApplyUpdates(AllUpdateKinds);
    FInCacheProcessing = true;
    platform::ScopeExit cleanup([&] { FInCacheProcessing = false; });
    TCacheItem* prev = nullptr;
    TCacheItem* entry = Cache;
    while (entry) {
        TCacheItem* next = entry->Next;
        TItemHeader* item = entry->Item;
        if (item->UpdateResult != urApplied) {
            // An entry that was not applied stays in the list and becomes the predecessor for
            // later unlinking.
            prev = entry;
            entry = next;
            continue;
        }
        if (item->Rollback) {
            ReleaseItem(item->Rollback);
            item->Rollback = nullptr;
        }
        if (item->Status == isDeleted) {
            DeleteItem(item);
        } else {
            item->Status = isUnmodified;
            item->UpdateResult = urNone;
        }
        if (prev)
            prev->Next = next;
        else
            Cache = next;
        if (LastCacheItem == entry) LastCacheItem = prev;
        FreeCachedItem(entry);
        entry = next;
    }
}
