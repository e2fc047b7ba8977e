// The dataset's window of record buffers, navigation and editing.
#include "framework/DB.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <typeinfo>
#include <utility>
#include <vector>

#include "framework/DBConsts.h"
#include "framework/Text.h"
#include "framework/detail/DBHelpers.h"
#include "platform/ScopeExit.h"

using namespace framework::dbconsts;

using framework_detail::InWriteModes;

// ---------------------------------------------------------------------------
// Window of record buffers
// ---------------------------------------------------------------------------

void TDataSet::ClearBuffers() {
    // With no rows loaded both ends count as reached, and -1 matches no slot, so the next
    // SetCurrentRecord cannot return early. The buffers themselves stay allocated.
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = true;
    FEOF = true;
}

// Expects the record to be in slot 0 already; GetNextRecord, GetPriorRecord and Resync put it
// there before calling.
void TDataSet::ActivateBuffers() {
    FRecordCount = 1;
    FActiveRecord = 0;
    FCurrentRecord = 0;
    FBOF = false;
    FEOF = false;
}

// Reorders entries of FBuffers only; callers adjust FRecordCount and FActiveRecord themselves.
// With A B C D, moving 0 to 3 gives B C D A.
void TDataSet::MoveBuffer(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    if (CurIndex - NewIndex == 1 || NewIndex - CurIndex == 1) {
        // Neighbours (a post or a scroll by one): a swap.
        std::swap(FBuffers[size_t(CurIndex)], FBuffers[size_t(NewIndex)]);
        return;
    }
    // The buffers between the two places shift by one (the window is small).
    TRecordBuffer moved = FBuffers[size_t(CurIndex)];
    if (CurIndex < NewIndex)
        for (int i = CurIndex; i < NewIndex; ++i)
            FBuffers[size_t(i)] = FBuffers[size_t(i) + 1];
    else
        for (int i = CurIndex; i > NewIndex; --i)
            FBuffers[size_t(i)] = FBuffers[size_t(i) - 1];
    FBuffers[size_t(NewIndex)] = moved;
}

// Brings the underlying cursor to the record held in slot Index. FCurrentRecord remembers the slot
// it stands on, so repeated calls cost nothing. Rows flagged bfBOF or bfEOF are reached through
// the matching end of the data. A unidirectional dataset only notes the index.
void TDataSet::SetCurrentRecord(int Index) {
    if (FCurrentRecord == Index) return;
    if (!IsUniDirectional()) {
        TRecordBuffer b = FBuffers[size_t(Index)];
        switch (GetBookmarkFlag(b)) {
        case bfCurrent:
        case bfInserted:
            InternalSetToRecord(b);
            break;
        case bfBOF:
            InternalFirst();
            break;
        case bfEOF:
            InternalLast();
            break;
        }
    }
    FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
    if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Reads into slot FRecordCount, the spare one past the loaded rows, so a failed read spoils no
// visible row. In a full window of 3 the new record lands in slot 3, then MoveBuffer(0, 3) makes
// it slot 2 and turns the old top row into the spare.
bool TDataSet::GetNextRecord() {
    TGetMode mode = gmNext;
    if (FRecordCount > 0) {
        SetCurrentRecord(FRecordCount - 1);
        // An inserted row carries the bookmark of the record it pushed down, so the cursor stands
        // on that record. gmNext would skip it; gmCurrent fetches it.
        if (FState == dsInsert && FCurrentRecord == FActiveRecord &&
            GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
            mode = gmCurrent;
    }
    const bool ok = GetRecord(FBuffers[size_t(FRecordCount)], mode, true) == grOK;
    if (ok) {
        if (FRecordCount == 0)
            ActivateBuffers();
        else if (FRecordCount < FBufferCount)
            ++FRecordCount;
        else
            MoveBuffer(0, FRecordCount);
        FCurrentRecord = FRecordCount - 1;
    } else {
        // After a failed read the cursor's place no longer matches a known slot.
        CursorPosChanged();
    }
    return ok;
}

// Mirror of GetNextRecord: the spare slot is filled, then moved to the top. In a full window the
// bottom row becomes the spare.
bool TDataSet::GetPriorRecord() {
    if (FRecordCount > 0) SetCurrentRecord(0);
    const bool ok = GetRecord(FBuffers[size_t(FRecordCount)], gmPrior, true) == grOK;
    if (ok) {
        if (FRecordCount == 0) {
            ActivateBuffers();
        } else {
            MoveBuffer(FRecordCount, 0);
            if (FRecordCount < FBufferCount) {
                ++FRecordCount;
                // The rows moved down by one, so the index follows to keep the same record active.
                ++FActiveRecord;
            }
        }
        FCurrentRecord = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

int TDataSet::GetNextRecords() {
    int n = 0;
    while (FRecordCount < FBufferCount && GetNextRecord())
        ++n;
    return n;
}

int TDataSet::GetPriorRecords() {
    int n = 0;
    while (FRecordCount < FBufferCount && GetPriorRecord())
        ++n;
    return n;
}

// Keeps FBuffers at Value + 1 entries, the extra one being the spare slot that reads go into. The
// emptiness test lets the first call allocate even when the count already matches.
void TDataSet::SetBufferCount(int Value) {
    if (Value < 1) Value = 1;
    if (Value == FBufferCount && !FBuffers.empty()) return;
    if (Value < FBufferCount) {
        // Keep the active record inside the smaller window.
        const int shift = std::max(0, FActiveRecord - (Value - 1));
        // With FActiveRecord 7 and Value 5 the shift is 7 - 4 = 3: the first three buffers rotate
        // to the back, where they are freed first, and the active record becomes 4, the last slot.
        if (shift > 0) {
            std::rotate(FBuffers.begin(), FBuffers.begin() + shift, FBuffers.end());
            FActiveRecord -= shift;
            FRecordCount -= shift;
            CursorPosChanged();
        }
        if (FRecordCount > Value) {
            FRecordCount = Value;
            CursorPosChanged();
        }
        while (int(FBuffers.size()) > Value + 1) {
            TRecordBuffer b = FBuffers.back();
            FBuffers.pop_back();
            FreeRecordBuffer(b);
        }
        FBufferCount = Value;
        return;
    }
    // Buffers must exist before the reads below, which write to slot FRecordCount. Following
    // records are loaded first; preceding ones fill what is left near the end of the data.
    while (int(FBuffers.size()) < Value + 1)
        FBuffers.push_back(AllocRecordBuffer());
    FBufferCount = Value;
    GetNextRecords();
    if (FRecordCount < FBufferCount) {
        GetPriorRecords();
        CursorPosChanged();
    }
}

void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen()) return;
    // The window suits the most demanding source: requests of 5 and 12 give 12, and no sources
    // give 1.
    int count = 1;
    for (TDataSource* s : FDataSources)
        count = std::max(count, s->MaxBufferCount());
    SetBufferCount(count);
}

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------

bool TDataSet::IsEmpty() const {
    // A cleared window has both values at 0 and so counts as empty.
    return FActiveRecord >= FRecordCount;
}

// Pending edits are settled by CheckBrowseMode before ClearBuffers drops the rows they belong to.
void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    {
        platform::ScopeExit cleanup([&] {
            // Set on exit because ActivateBuffers clears the flag during the read. The inner block
            // makes the event go out before DoAfterScroll, and also when a read throws.
            FBOF = true;
            DataEvent(deDataSetChange, 0);
        });
        // With FRecordCount at 0, GetNextRecord does not reposition, so the read starts where
        // InternalFirst left the cursor.
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
    }
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    {
        platform::ScopeExit cleanup([&] {
            FEOF = true;
            DataEvent(deDataSetChange, 0);
        });
        InternalLast();
        // This record stays active while GetPriorRecords adds rows above it: in a window of 3,
        // FActiveRecord goes from 0 to 2.
        GetPriorRecord();
        GetPriorRecords();
    }
    DoAfterScroll();
}

// Returns the signed number of rows really moved, which is smaller in size than Distance when an
// end is hit.
int TDataSet::MoveBy(int Distance) {
    CheckBrowseMode();
    int result = 0;
    DoBeforeScroll();
    if (!((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF))) return 0;
    FBOF = false;
    FEOF = false;
    const int oldRecordCount = FRecordCount;
    int scrollCount = 0;
    {
        platform::ScopeExit cleanup([&] {
            // A changed row count alters the window's layout, so a full change is announced;
            // otherwise the rows shifted by scrollCount at most.
            if (FRecordCount != oldRecordCount)
                DataEvent(deDataSetChange, 0);
            else
                DataEvent(deDataSetScroll, scrollCount);
        });
        while (Distance > 0) {
            if (FActiveRecord < FRecordCount - 1) {
                ++FActiveRecord;
            } else {
                // Taken before the read, which may itself fill the window. Only a window that was
                // already full scrolls: with 3 rows and the first active, MoveBy(4) takes two
                // steps inside and two reads, giving scrollCount -2 and result 4.
                const bool full = FRecordCount >= FBufferCount;
                if (!GetNextRecord()) {
                    // The end is found only by a failed read, so landing exactly on the last
                    // record leaves FEOF false.
                    FEOF = true;
                    break;
                }
                FActiveRecord = FRecordCount - 1;
                if (full) --scrollCount;
            }
            --Distance;
            ++result;
        }
        while (Distance < 0) {
            if (FActiveRecord > 0) {
                --FActiveRecord;
            } else {
                const bool full = FRecordCount >= FBufferCount;
                if (!GetPriorRecord()) {
                    FBOF = true;
                    break;
                }
                FActiveRecord = 0;
                if (full) ++scrollCount;
            }
            ++Distance;
            --result;
        }
    }
    DoAfterScroll();
    return result;
}

// Rebuilds the window around the cursor's record. With rmExact a missing record raises an error;
// otherwise the next and then the prior record stand in, and if none can be read the window is
// cleared.
void TDataSet::Resync(TResyncMode Mode) {
    if (IsUniDirectional() || FBuffers.empty()) return;
    TRecordBuffer spare = FBuffers[size_t(FRecordCount)];
    if (Mode & rmExact) {
        CursorPosChanged();
        if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
    } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
               GetRecord(spare, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // Number of rows wanted above the record: 5 of 11 with rmCenter, else as many as before. It
    // must be computed before ActivateBuffers resets FActiveRecord.
    int count = (Mode & rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    platform::ScopeExit cleanup([&] { DataEvent(deDataSetChange, 0); });
    while (count > 0 && GetPriorRecord())
        --count;
    // Fill below first; if the data ends early, use more rows from above.
    if (FRecordCount < FBufferCount) GetNextRecords();
    if (FRecordCount < FBufferCount) GetPriorRecords();
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    DoBeforeRefresh();
    // The cursor must be on the active row first, since Resync rebuilds around the cursor and not
    // around FActiveRecord.
    UpdateCursorPos();
    InternalRefresh();
    Resync(0);
    DoAfterRefresh();
}

void TDataSet::SetBlockReadSize(int Value) {
    if (Value > 0) {
        CheckActive();
        // Zero or less leaves block reading only if it was on; other states are untouched.
        SetState(dsBlockRead);
    } else if (FState == dsBlockRead) {
        SetState(dsBrowse);
    }
    FBlockReadSize = Value;
}

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------

void TDataSet::CheckBrowseMode() {
    CheckActive();
    NotifySourcesOnly(deCheckBrowseMode);
    switch (FState) {
    case dsEdit:
    case dsInsert:
        // Sources deliver their pending input first, so FModified is tested only afterwards. An
        // unmodified row is cancelled instead of posted.
        UpdateRecord();
        if (FModified)
            Post();
        else
            Cancel();
        break;
    case dsSetKey:
        Post();
        break;
    default:
        break;
    }
}

void TDataSet::UpdateRecord() {
    if (!InWriteModes(FState)) DatabaseError(SNotEditing, this);
    NotifySourcesOnly(deUpdateRecord);
}

// Repeats Operation until it succeeds or RetryAfterError declines, in which case the original
// exception goes on. The number of retries is not limited.
void TDataSet::CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent) {
    for (;;) {
        try {
            Operation();
            return;
        } catch (EDatabaseError& e) {
            if (!RetryAfterError(e, ErrorEvent)) throw;
        }
    }
}

bool TDataSet::RetryAfterError(EDatabaseError& E, const TDataSetErrorEvent& ErrorEvent) {
    // Without a handler the action stays daFail and the error is rethrown. daAbort replaces it
    // with EAbort; any other action means retry.
    TDataAction action = daFail;
    if (ErrorEvent) ErrorEvent(this, E, action);
    if (action == daAbort) throw EAbort("Operation aborted");
    return action != daFail;
}

void TDataSet::Edit() {
    if (FState == dsEdit || FState == dsInsert) return;
    if (FRecordCount == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
    DoBeforeEdit();
    UpdateCursorPos();
    // The state changes only after InternalEdit succeeds, so a failure does not leave the dataset
    // in dsEdit.
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    // The state is set before DoOnNewRecord so that its handler already runs in insert mode; if it
    // throws, AbandonNewRecord returns to browsing.
    SetState(dsInsert);
    {
        platform::ScopeFail undo([&] { AbandonNewRecord(); });
        DoOnNewRecord();
    }
    // Defaults assigned by the handler do not count as changes, so CheckBrowseMode cancels a new
    // row nobody touched.
    FModified = false;
    DataEvent(deDataSetChange, 0);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::AbandonNewRecord() {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
}

void TDataSet::DoOnNewRecord() {
    if (OnNewRecord) OnNewRecord(this);
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // At least one byte, so data() points at real storage even with a bookmark size of 0.
    std::vector<std::uint8_t> oldCurrent(size_t(std::max(FBookmarkSize, 1)));
    // Taken before MoveBuffer, after which the active slot holds the new row.
    if (FRecordCount > 0) GetBookmarkData(ActiveBuffer(), oldCurrent.data());
    // The spare buffer becomes the new row: A B C with B active turns into A new B C. In a full
    // window C drops into the spare slot.
    MoveBuffer(FRecordCount, FActiveRecord);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    if (FRecordCount == 0)
        SetBookmarkFlag(buffer, bfBOF);
    else
        SetBookmarkData(buffer, oldCurrent.data());
    if (FRecordCount < FBufferCount) ++FRecordCount;
    CursorPosChanged();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    // A true result means the append was dealt with there, and the steps below are skipped.
    if (AppendDirect()) return;
    BeginInsertAppend();
    ClearBuffers();
    TRecordBuffer buffer = FBuffers[0];
    InitRecord(buffer);
    // The flag makes SetCurrentRecord go through InternalLast, so the rows read above the new one
    // come from the end of the data.
    SetBookmarkFlag(buffer, bfEOF);
    ShowAppendedRecord();
    if (FRecordCount < FBufferCount) GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::InternalPost() {
    CheckRequiredFields();
}

void TDataSet::Post() {
    UpdateRecord();
    // States that pass UpdateRecord but are neither edit nor insert end here, with nothing stored.
    if (FState != dsEdit && FState != dsInsert) return;
    NotifySourcesOnly(deCheckBrowseMode);
    DoBeforePost();
    UpdateCursorPos();
    // If this throws, the state and field buffers are still those of the edit, because they are
    // reset only below.
    PostRecord();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    DoAfterPost();
}

void TDataSet::PostRecord() {
    // CheckOperation's loop, without wrapping the call on every post.
    for (;;) {
        try {
            InternalPost();
            return;
        } catch (EDatabaseError& e) {
            if (!RetryAfterError(e, OnPostError)) throw;
        }
    }
}

void TDataSet::Cancel() {
    if (FState != dsEdit && FState != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    // Remembered now because SetState changes FState. Dropping an inserted row makes another
    // record active, hence the scroll events; cancelling an edit has none.
    const bool scrollEvents = FState == dsInsert;
    if (scrollEvents) DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    DoAfterCancel();
    if (scrollEvents) DoAfterScroll();
}

void TDataSet::Delete() {
    CheckActive();
    // A row still being inserted is not stored yet, so deleting it means cancelling.
    if (FState == dsInsert || FState == dsSetKey) {
        Cancel();
        return;
    }
    if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeDelete();
    DoBeforeScroll();
    UpdateCursorPos();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    // The deleted row cannot be read back, so Resync settles on a neighbour or clears the window.
    Resync(0);
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::InsertOrAppendRecord(const std::vector<Variant>& Values, bool Append_) {
    if (Append_)
        Append();
    else
        Insert();
    platform::ScopeFail undo([&] {
        // The failure may come after Post has left dsInsert, for instance from DoAfterPost; then
        // there is nothing to cancel.
        if (FState == dsInsert) Cancel();
    });
    // Values go to fields by position and surplus ones are ignored. An empty value leaves the
    // field as it is, including a default set by OnNewRecord.
    for (size_t i = 0; i < Values.size() && int(i) < FieldCount(); ++i)
        if (!Values[i].IsEmpty()) Fields()[int(i)]->SetAsVariant(Values[i]);
    Post();
}

namespace {
std::function<void(std::exception_ptr)>& ExceptionHandler() {
    // One handler serves all datasets; as a local static it is built on first use, whatever the
    // order of static initialisation.
    static std::function<void(std::exception_ptr)> handler;
    return handler;
}
} // namespace

void TDataSet::SetExceptionHandler(std::function<void(std::exception_ptr)> Handler) {
    ExceptionHandler() = std::move(Handler);
}

// Called inside a catch block: hands the failure to the handler and lets the
// operation go on.
void TDataSet::InternalHandleException() {
    std::exception_ptr error = std::current_exception();
    if (ExceptionHandler()) {
        ExceptionHandler()(error);
        return;
    }
    // Rethrown only to choose the message by type; the last catch keeps it from leaving. Without a
    // current exception nothing is printed.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const Exception& e) {
        std::cerr << e.ClassName() << ": " << e.Message() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Unknown exception" << std::endl;
    }
}
