// The provider record set: open, block fetch into the record list,
// navigation over fetched blocks and values through mapping converters.
#include "data/access/CRRecordSet.h"

#include "data/access/AccessAssert.h"
#include "data/access/DAConsts.h"
#include "data/access/detail/CRRecordSetHelpers.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

using access_detail::ClearSlot;
using access_detail::IsDataFieldDesc;

// ---- TCRFieldDesc -------------------------------------------------------------

int TCRFieldDesc::GetMapLength() const {
    // With a converter attached, callers see the mapped type and length, and buffers for converted
    // values must be sized by these; the stored ones still describe the record cell.
    return FOnDemandConverter ? FMapLength : FLength;
}

TDataType TCRFieldDesc::GetMapDataType() const {
    return FOnDemandConverter ? FOnDemandConverter->DestDataType() : FDataType;
}

void TCRFieldDesc::Assign(const TFieldDesc& Source) {
    const auto* src = Source.AsCRFieldDesc();
    ACCESS_ASSERT(src != nullptr, dacons::SAssertionFailure, "CRAccess");
    TFieldDesc::Assign(Source);
    FDBType = src->FDBType;
    FDBLength = src->FDBLength;
    FDBScale = src->FDBScale;
    FMapRule = src->FMapRule;
    FMapLength = src->FMapLength;
    FMapScale = src->FMapScale;
    FMapHasValueLen = src->FMapHasValueLen;
    FOnDemandConverter = src->FOnDemandConverter;
}

void TCRFieldDesc::SetFieldReadOnly(bool SetFieldsReadOnly, TCRTableInfo* UpdatingTable) {
    if (FFieldDescKind != fdkData) return;
    // A field with no table information counts as belonging to another table. With
    // SetFieldsReadOnly such fields are locked, and those of the updating table keep their state.
    // Without it the data fields become writable, and fields of other tables also stop being
    // required, so that a row can be posted without them.
    const bool otherTable = !FTableInfo || FTableInfo != UpdatingTable;
    if (SetFieldsReadOnly) {
        if (otherTable) FReadOnly = true;
    } else {
        FReadOnly = false;
        if (otherTable) FRequired = false;
    }
}

std::string TCRFieldDesc::ActualNameQuoted(TSQLInfo& SQLInfo, bool QuoteNames) {
    // There is one slot per quoting mode: slot 1 holds the quoted name, slot 0 the name quoted
    // only if it needs it. An empty slot means not computed yet; once filled, it answers later
    // calls without asking SQLInfo again.
    std::string& cached = FActualNameQuoted[QuoteNames ? 1 : 0];
    if (cached.empty()) {
        if (QuoteNames || SQLInfo.QuotesNeeded(FActualName))
            cached = SQLInfo.Quote(FActualName);
        else
            cached = FActualName;
    }
    return cached;
}

// ---- TCRRecordSet: creation -----------------------------------------------------

TCRRecordSet::TCRRecordSet() : FTmpFields(std::make_shared<TFieldDescs>()) {}

TCRRecordSet::~TCRRecordSet() {
    // Set before Close, which may reach GetCommand: the flag stops it from creating a command
    // during destruction. Exceptions from Close end here because a destructor must not throw, and
    // the fetch buffer is freed once more in case Close stopped before doing so.
    FDestroying = true;
    try {
        Close();
    } catch (...) {
    }
    FreeFetchBuffer();
}

TCRCommand* TCRRecordSet::GetCommand() {
    // While the record set is destroyed the provider's CreateCommand is gone.
    if (!FCommand && !FDestroying) CreateCommand();
    ACCESS_ASSERT(FCommand != nullptr, dacons::SAssertionFailure, "CRAccess");
    return FCommand.get();
}

TCRTablesInfo& TCRRecordSet::TablesInfo() {
    if (!FTablesInfo) FTablesInfo = std::make_unique<TCRTablesInfo>(GetCommand()->GetTableInfoClass());
    return *FTablesInfo;
}

// Created on first use, with the class supplied by the command, so this call can also create the
// command itself.
TCRMapRules& TCRRecordSet::DataTypeMap() {
    if (!FDataTypeMap) FDataTypeMap = GetCommand()->GetMapRulesClass().Create();
    return *FDataTypeMap;
}

void TCRRecordSet::SetCommand(std::unique_ptr<TCRCommand> Value) {
    FCommand = std::move(Value);
}

void TCRRecordSet::CloseCommand() {
    TCRCommand* cmd = GetCommand();
    cmd->Close();
    cmd->SetCursorState(csInactive);
    cmd->SetCommandType(ctUnknown);
}

void TCRRecordSet::SetConnection(TCRConnection* Value) {
    GetCommand()->SetConnection(Value);
}

void TCRRecordSet::SetTransaction(TCRTransaction* Value) {
    GetCommand()->SetTransaction(Value);
}

void TCRRecordSet::SetSQL(const std::string& Value) {
    GetCommand()->SetSQL(Value);
}

void TCRRecordSet::SetTrimFixedChar(bool Value) {
    TMemData::SetTrimFixedChar(Value);
    GetCommand()->SetTrimFixedChar(Value);
}

bool TCRRecordSet::NeedConvertEOL() const {
    auto* self = const_cast<TCRRecordSet*>(this);
    TCRConnection* c = self->GetConnection();
    return c && c->ConvertEOL();
}

std::unique_ptr<TFieldDesc> TCRRecordSet::CreateFieldDesc() {
    return std::make_unique<TCRFieldDesc>(&DataTypeClass());
}

void TCRRecordSet::ClearFields() {
    FForceInitFieldsOnFetch = false;
    ClearCachedFieldDescs();
    TMemData::ClearFields();
}

// ---- prepare, open, close ---------------------------------------------------------

void TCRRecordSet::InternalPrepare() {
    GetCommand()->Prepare();
}

void TCRRecordSet::InternalUnPrepare() {
    GetCommand()->Unprepare();
}

bool TCRRecordSet::NeedInitFieldsOnPrepare() {
    return GetCommand()->CommandType() == ctCursor;
}

void TCRRecordSet::Prepare() {
    if (FPrepared) return;
    // The guard runs only when an exception leaves the method. It also covers a failure of
    // InitFields, when the command is already prepared but its fields are not described; the
    // command is then unprepared, so the next Prepare starts afresh.
    platform::ScopeFail undo([&] {
        FPrepared = false;
        GetCommand()->Unprepare();
    });
    TMemData::Prepare();
    if (NeedInitFieldsOnPrepare()) {
        InitFields();
        FPrepared = true;
    }
}

void TCRRecordSet::UnPrepare() {
    TMemData::UnPrepare();
    if (FTablesInfo) FTablesInfo->Clear();
}

void TCRRecordSet::Disconnect() {
    GetCommand()->Unprepare();
    FPrepared = false;
}

void TCRRecordSet::InternalOpen() {
    InternalOpen(false);
}

void TCRRecordSet::InternalOpen(bool DisableInitFields) {
    FWaitForFetchBreak = false;
    FNoCountData = false;
    FEOF = false;
    // A failed open undoes just what it started. A statement prepared beforehand goes back to
    // csPrepared and can be executed again; one prepared by the open itself is unprepared and
    // becomes inactive.
    platform::ScopeFail undo([&] {
        TCRCommand* cmd = GetCommand();
        if (!FPrepared) cmd->Unprepare();
        if (cmd->GetCursorState() > csExecuting) cmd->SetCursorState(FPrepared ? csPrepared : csInactive);
    });
    if (FSmartFetchState == sfNone)
        ExecFetch(DisableInitFields);
    else
        SmartFetchOpen();
}

void TCRRecordSet::ExecCommand(int Iters, int Offset) {
    TCRCommand* cmd = GetCommand();
    TParamDescs& params = cmd->Params();
    // The array size of the first parameter stands for the whole list. One iteration at offset 0
    // with scalar parameters is a plain execution, and the batch properties are reset so that
    // values of an earlier batch do not remain. One iteration over an array of 5 still goes
    // through ExecuteBatch.
    if (Iters == 1 && Offset == 0 && (params.Count() == 0 || params[0]->GetArraySize() <= 1)) {
        cmd->SetProp(prBatchIters, 1);
        cmd->SetProp(prBatchOffset, 0);
        cmd->Execute();
    } else {
        cmd->ExecuteBatch(Iters, Offset);
    }
    FWaitForFetchBreak = false;
}

void TCRRecordSet::ExecFetch(bool DisableInitFields) {
    TCRCommand* cmd = GetCommand();
    TParamDescs& params = cmd->Params();
    if (cmd->BatchIters() != 1 || cmd->BatchOffset() != 0 ||
        (params.Count() > 0 && params[0]->GetArraySize() > 1))
        ExecCommand(cmd->BatchIters(), cmd->BatchOffset());
    else
        ExecCommand(1, 0);
    {
        // From here on the statement has run, so a failure to describe fields or to fetch is
        // reported as AfterExecFetch(false). An error of the execution itself is raised above,
        // before the guard exists. The success call stands outside the block, so an exception from
        // that handler does not cause a second call.
        platform::ScopeFail undo([&] {
            if (AfterExecFetch) AfterExecFetch(false);
        });
        // Reopen disables the description, and the old fields stay unless RequiredReInitFields
        // demands new ones. A prepared statement has its fields already and describes them again
        // only if there are none or a new description is forced.
        if ((!DisableInitFields || RequiredReInitFields()) && (!FPrepared || NeedInitFieldsOnFetch()))
            CheckFieldDescs();
        if (FFetchAll || FSmartFetchState != sfNone)
            FetchAll();
        else
            Fetch(false);
    }
    if (AfterExecFetch) AfterExecFetch(true);
}

void TCRRecordSet::CheckFieldDescs() {
    // Without automatic initialization an existing field list is kept; an empty one is described
    // in either case, since rows cannot be laid out without fields.
    if (FAutoInitFields || Fields().Count() == 0) InitFields();
    FForceInitFieldsOnFetch = false;
}

void TCRRecordSet::InternalClose() {
    // The original statement is put back before the state changes. The state becomes sfMetaInfo
    // and not sfNone, so the next InternalOpen takes the SmartFetchOpen path again.
    if (FSmartFetchState != sfNone && FOriginalSQLSaved) {
        RestoreOriginalSQL();
        FSmartFetchState = sfMetaInfo;
    }
    FreeSmartFetchBlock();
    FSmartFetchInfo.reset();
    FDataFieldsWasSynchronized = false;
    FNoCountData = false;
    // A prepared statement keeps its field descriptors and table information
    // for the next open, and with them the key and data fields found among
    // them; a new description of the fields (InitFields) drops these through
    // the fields-changed notification.
    if (!FPrepared || FieldListDependsOnParams()) {
        FExtFieldsInfoInited = false;
        FUpdatingTableInfoInited = false;
        ClearCachedFieldDescs();
    }
    FreeFetchBuffer();
}

void TCRRecordSet::FreeData() {
    FreeSmartFetchBlock();
    // This pointer leads into a block that the base class is about to free. Resetting the order
    // base makes the numbering of the next result start at 1.
    FFirstFetchedItem = nullptr;
    FReuseOrderBase = 0;
    TMemData::FreeData();
}

void TCRRecordSet::Reopen() {
    if (IsFullReopen()) {
        TMemData::Reopen();
        return;
    }
    TCRCommand* cmd = GetCommand();
    // Lowering the state lets the same prepared command run again. The rows are dropped but the
    // field list stays, which is why InternalOpen is told not to describe it.
    if (cmd->GetCursorState() > csPrepared) cmd->SetCursorState(csPrepared);
    FreeData();
    InitData();
    if (OnReopen) OnReopen();
    InternalOpen(true);
    if (Filtered()) FilterUpdated();
}

bool TCRRecordSet::CanDisconnect() {
    ACCESS_ASSERT(FCommand != nullptr, dacons::SAssertionFailure, "CRAccess");
    const TCursorState s = FCommand->GetCursorState();
    return s == csInactive || s == csFetched;
}

bool TCRRecordSet::RowsReturn() {
    return GetCommand()->CommandType() == ctCursor;
}

bool TCRRecordSet::NeedInitFieldsOnFetch() {
    return FForceInitFieldsOnFetch || Fields().Count() == 0;
}

void TCRRecordSet::FreeFetchBuffer() {
    // Freeing a null pointer does nothing, so repeated calls are allowed. The pointer must be
    // cleared: InternalFetch takes null as the sign to allocate the buffer again.
    std::free(FFetchBuffer);
    FFetchBuffer = nullptr;
    FFetchBufferSize = 0;
}

// ---- fetching ---------------------------------------------------------------------

void TCRRecordSet::FetchBlock(TBlockHeader*, bool, int& RowsObtained) {
    RowsObtained = 0;
}

void TCRRecordSet::FetchAll() {
    while (Fetch(false)) {
    }
}

void TCRRecordSet::DoBeforeFetch(bool& Cancel) {
    if (FWaitForFetchBreak) throw Exception(dacons::SFetchCanceled);
    Cancel = false;
    if (OnBeforeFetch) OnBeforeFetch(Cancel);
    if (Cancel) {
        TCRCommand* cmd = GetCommand();
        const TCursorState s = cmd->GetCursorState();
        // Marking the cursor as fetched makes a cancellation final: later calls of Fetch see
        // csFetched and do not ask for another block.
        if (s == csFetching || s == csFetchingAll) cmd->SetCursorState(csFetched);
    }
}

void TCRRecordSet::DoAfterFetch() {
    if (OnAfterFetch) OnAfterFetch();
}

bool TCRRecordSet::Fetch(bool FetchBack) {
    // A clone reads through its source, which holds the clones' lock.
    if (GetCloned()) {
        if (auto* source = dynamic_cast<TCRRecordSet*>(SourceData())) return source->Fetch(FetchBack);
        return false;
    }
    // The section comes back already locked, or null when there is none. It is held until the
    // method returns, so the events around the fetch run under it too.
    std::mutex* cloneSection = AcquireCloneSection();
    platform::ScopeExit unlock([M = cloneSection] {
        if (M) M->unlock();
    });
    TCRCommand* cmd = GetCommand();
    bool result = false;
    const TCursorState state = cmd->GetCursorState();
    if (state != csInactive && state != csFetched) {
        bool cancel = false;
        DoBeforeFetch(cancel);
        if (cancel) return false;
        {
            // An error while reading ends the navigation in the direction of the fetch.
            // OnAfterFetch is still raised, so it follows OnBeforeFetch on failure as well as on
            // success.
            platform::ScopeFail undo([&] {
                if (FetchBack)
                    FBOF = true;
                else
                    FEOF = true;
                DoAfterFetch();
            });
            result = InternalFetch(FetchBack);
        }
        DoAfterFetch();
    }
    if (cmd->GetCursorState() == csFetched && NeedUnPrepareAfterFetch()) {
        // The command type is carried over the Unprepare because RowsReturn and
        // NeedInitFieldsOnPrepare read it afterwards to tell whether the statement is a cursor.
        const TCommandType type = cmd->CommandType();
        cmd->Unprepare();
        cmd->SetCommandType(type);
        FPrepared = false;
    }
    return result;
}

// Empties the complex value slots of the whole block before rows are read into it. Without this,
// cleaning up after a failed or short fetch would take leftover bytes for pointers to values.
void TCRRecordSet::InitBlock(TBlockHeader* Block) {
    if (!FHasComplexFields) return;
    // The fields are asked once, not once for every row of the block.
    std::vector<const TFieldDesc*> complex;
    for (const auto& f : Fields())
        if (f->IsComplex() && IsDataFieldDesc(*f)) complex.push_back(f.get());
    for (int i = 0; i < Block->ItemCount; ++i) {
        void* recBuf = ItemRecBuf(BlockManager().BlockItem(Block, i));
        for (const TFieldDesc* f : complex)
            ClearSlot(recBuf, *f);
    }
}

void TCRRecordSet::ClearBlockComplexFields(TBlockHeader* Block, int Count) {
    if (!FHasComplexFields) return;
    std::vector<const TFieldDesc*> complex;
    for (const auto& f : Fields())
        if (f->IsComplex() && IsDataFieldDesc(*f)) complex.push_back(f.get());
    for (int i = 0; i < Count; ++i) {
        void* recBuf = ItemRecBuf(BlockManager().BlockItem(Block, i));
        // A row whose value slots are all empty holds nothing to free (the
        // rows of a block past the fetched ones, as InitBlock left them).
        bool holds = false;
        for (const TFieldDesc* f : complex) {
            void* slot = nullptr;
            // The slot is copied out and not read through a cast pointer, because its offset need
            // not be aligned: InitRecordSize pads only wide strings, and only to even offsets.
            std::memcpy(&slot, static_cast<std::uint8_t*>(recBuf) + f->DataOffset(), sizeof slot);
            if (slot) {
                holds = true;
                break;
            }
        }
        if (holds) FreeComplexFields(recBuf, true);
    }
}

// Takes the free items of a block off the block manager's free list, so the
// block can be filled again without its items being listed twice.
void TCRRecordSet::ReleaseFreeItemsOfBlock(TBlockHeader* Block) {
    for (int i = 0; i < Block->ItemCount; ++i) {
        TItemHeader* item = BlockManager().BlockItem(Block, i);
        if (item->Flag != flFree) continue;
        // An item without a predecessor is taken as the head of the list only if FirstFree really
        // points to it; otherwise the head stays as it is.
        if (item->Prev)
            item->Prev->Next = item->Next;
        else if (BlockManager().FirstFree == item)
            BlockManager().FirstFree = item->Next;
        if (item->Next) item->Next->Prev = item->Prev;
        item->Prev = item->Next = nullptr;
    }
}

bool TCRRecordSet::IsUnidirectionalReuse() {
    // The first fetch has no row yet, so it allocates a block. Later ones find that block through
    // FirstItem, which therefore must not be null here.
    return FirstItem && (FUniDirectional || CanFetchBack());
}

bool TCRRecordSet::InternalFetch(bool FetchBack) {
    TCRCommand* cmd = GetCommand();
    if (cmd->GetCursorState() < csFetching) cmd->SetCursorState(csFetching);
    if (!FetchingAccessible(FetchBack)) return false;
    if (FFetchRows <= 0) FFetchRows = 1;

    TBlockHeader* block = nullptr;
    bool newBlock = false;
    const bool standAlone = FIsFetchingDataByKey;
    if (standAlone) {
        // The stand-alone block is kept between fetches and replaced only when too small: a block
        // of 25 items serves a request for 10 rows, but not one for 50.
        if (FSmartFetchBlock && FSmartFetchBlock->ItemCount < FFetchRows) FreeSmartFetchBlock();
        if (!FSmartFetchBlock)
            BlockManager().AllocBlock(FSmartFetchBlock, static_cast<std::uint16_t>(FFetchRows), true);
        block = FSmartFetchBlock;
        block->UsedItems = 0;
        if (!FFetchBuffer) AllocFetchBuffer();
    } else if (IsUnidirectionalReuse()) {
        // Only one block is ever held: its rows make room for the next ones.
        block = FirstItem->Block;
        // The list is emptied below, so the number of its last row is saved first. If that was 25,
        // the next row read becomes 26.
        FReuseOrderBase = LastItem ? LastItem->Order : 0;
        int used = 0;
        // The whole block is scanned because deleted rows can leave gaps: with items 0 and 2 in
        // use and item 1 free, used becomes 3 and the values of item 2 are not missed.
        for (int i = 0; i < block->ItemCount; ++i)
            if (BlockManager().BlockItem(block, i)->Flag == flUsed) used = i + 1;
        ClearBlockComplexFields(block, used);
        ReleaseFreeItemsOfBlock(block);
        FirstItem = LastItem = CurrentItem = nullptr;
    } else {
        BlockManager().AllocBlock(block, static_cast<std::uint16_t>(FFetchRows));
        newBlock = true;
        if (!FFetchBuffer) AllocFetchBuffer();
    }

    InitBlock(block);
    TItemHeader* savedFirst = FirstItem;
    TItemHeader* savedLast = LastItem;
    FInFetching = true;
    int rows = 0;
    try {
        FetchBlock(block, FetchBack, rows);
        FInFetching = false;
    } catch (Exception& E) {
        FInFetching = false;
        // After an exception the number of filled rows is unknown, so the complex values of the
        // whole block are freed. Slots that were not reached are still empty from InitBlock.
        ClearBlockComplexFields(block, block->ItemCount);
        if (standAlone) {
            if (ProcessFetchedException(E)) return false;
            throw;
        }
        // For a new block, the ends of the list are put back and their outer links cut, so the
        // rows fetched earlier stay usable. A reused block held the only rows, so InitData resets
        // the list instead. ProcessFetchedException then decides whether the error becomes an
        // ordinary end of data or is raised again.
        BlockManager().FreeBlock(block);
        FirstItem = savedFirst;
        LastItem = savedLast;
        if (FirstItem) FirstItem->Prev = nullptr;
        if (LastItem) LastItem->Next = nullptr;
        if (!newBlock) InitData();
        if (ProcessFetchedException(E)) return false;
        throw;
    }
    FLastRowsObtained = rows;

    if (rows == 0 && standAlone) {
        ProcessNoResult(FetchBack);
        return false;
    }
    if (rows == 0) {
        ClearBlockComplexFields(block, block->ItemCount);
        BlockManager().FreeBlock(block);
        FreeFetchBuffer();
        ProcessNoResult(FetchBack);
        if (!FirstItem) {
            // Nothing of the result is held any more; keep what was counted.
            const int count = FRecordCount;
            const int fetched = FRowsFetched;
            InitData();
            if (!newBlock) {
                FRecordCount = count;
                FRowsFetched = fetched;
                FBOF = false;
            }
        }
        return false;
    }
    CreateBlockStruct(block, rows, FetchBack, standAlone);
    ProcessFetchedBlock(block, FetchBack);
    const TCursorState s = cmd->GetCursorState();
    // Once the cursor has nothing more to deliver, the buffer is not needed. Fetches by key are
    // left out, as they go on using it for their own block.
    if ((s == csInactive || s == csFetched) && !standAlone) FreeFetchBuffer();
    return true;
}

// Turns the raw rows of a block into list items. RowsFetched must be at least 1, which
// InternalFetch ensures by returning earlier on an empty fetch; the last item is found by
// RowsFetched - 1. Unless the block stands alone, its rows are linked and numbered, then
// decrypted, and counted last.
void TCRRecordSet::CreateBlockStruct(TBlockHeader* Block, int RowsFetched, bool FetchBack, bool StandAlone) {
    for (int i = 0; i < RowsFetched; ++i) {
        TItemHeader* item = BlockManager().BlockItem(Block, i);
        item->Block = Block;
        item->Flag = flUsed;
        InitItem(item);
        if (FSmartFetchState == sfKeyOnly && !StandAlone) {
            // At this point the row holds only its key. It is marked as not fetched and given the
            // address of its own item, so code that has just the record buffer can find the item.
            SetFetchState(ItemRecBuf(item), fsNotFetched);
            SetItemPtr(ItemRecBuf(item), item);
        }
    }
    for (int i = RowsFetched; i < Block->ItemCount; ++i) {
        TItemHeader* item = BlockManager().BlockItem(Block, i);
        item->Block = Block;
        item->Flag = flFree;
        item->UpdateResult = urNone;
        item->Prev = nullptr;
        item->Next = nullptr;
        // Items left over in a normal block go to the head of the block manager's free list. Those
        // of a stand-alone block stay off it, since that block is refilled as a whole and a new
        // row must not be placed in it.
        if (!StandAlone) {
            item->Next = BlockManager().FirstFree;
            if (BlockManager().FirstFree) BlockManager().FirstFree->Prev = item;
            BlockManager().FirstFree = item;
        }
        if (FHasComplexFields) FreeComplexFields(ItemRecBuf(item), true);
    }
    Block->UsedItems = static_cast<std::uint16_t>(RowsFetched);

    TItemHeader* first = BlockManager().BlockItem(Block, 0);
    TItemHeader* last = BlockManager().BlockItem(Block, RowsFetched - 1);
    // Rows of a stand-alone block are linked only among themselves. They get no order number and
    // change neither the record list nor its counts.
    if (StandAlone) {
        for (int i = 0; i < RowsFetched; ++i) {
            TItemHeader* item = BlockManager().BlockItem(Block, i);
            item->Prev = i > 0 ? BlockManager().BlockItem(Block, i - 1) : nullptr;
            item->Next = i + 1 < RowsFetched ? BlockManager().BlockItem(Block, i + 1) : nullptr;
        }
        return;
    }
    if (!FetchBack) {
        // Numbering continues from the last held row, or from the saved base if the list was
        // emptied for reuse. After row 25, three new rows become 26, 27 and 28.
        int order = LastItem ? LastItem->Order : FReuseOrderBase;
        for (int i = 0; i < RowsFetched; ++i) {
            TItemHeader* item = BlockManager().BlockItem(Block, i);
            item->Prev = LastItem;
            item->Next = nullptr;
            if (LastItem)
                LastItem->Next = item;
            else
                FirstItem = item;
            LastItem = item;
            item->Order = ++order;
        }
        if (FUniDirectional) FirstItem = first;
    } else {
        // The block is walked from its end, so its rows keep their sequence in front of the list.
        // If the first held row is 51 and 25 rows arrive, the last of them gets 50 and the first
        // 26. With an empty list the count starts from the end of the result.
        int order = FirstItem ? FirstItem->Order : FRecordCount + 1;
        for (int i = RowsFetched - 1; i >= 0; --i) {
            TItemHeader* item = BlockManager().BlockItem(Block, i);
            item->Next = FirstItem;
            item->Prev = nullptr;
            if (FirstItem)
                FirstItem->Prev = item;
            else
                LastItem = item;
            FirstItem = item;
            item->Order = --order;
        }
    }
    FFirstFetchedItem = FetchBack ? last : first;
    // Decryption comes before the cached buffers are updated and before the filter step, so both
    // work on clear values.
    if (FEncryptor && FEncryptedFieldCount > 0)
        for (int i = 0; i < RowsFetched; ++i)
            DecryptBuffer(BlockManager().BlockItem(Block, i));
    UpdateCachedBuffer(first, last);
    InitFetchedBlock(Block, RowsFetched, FetchBack);
    if (!FetchBack) {
        if (!FNoCountData) FRowsFetched += RowsFetched;
        // Fewer rows than the block has room for means that the result is exhausted, say 7 rows in
        // a block of 25. The flag is set after InitFetchedBlock has run, so this last short block
        // is still added to the counts.
        if (RowsFetched < Block->ItemCount) FNoCountData = true;
    }
}

void TCRRecordSet::InitFetchedBlock(TBlockHeader*, int RowsFetched, bool FetchBack) {
    // With a filter the number of visible rows is not the number fetched, so InitFetchedItems
    // takes over and the plain addition is skipped.
    if (Filtered() && !FFetchAll)
        InitFetchedItems(FFirstFetchedItem, FNoCountData, FetchBack);
    else if (!FetchBack && !FNoCountData)
        FRecordCount += RowsFetched;
}

// ---- navigation -----------------------------------------------------------------

void TCRRecordSet::GetNextRecord(void* RecBuf) {
    if (GetEOF()) return;
    TItemHeader* item;
    if (GetBOF()) {
        FBOF = false;
        item = FirstItem;
    } else {
        item = CurrentItem ? CurrentItem->Next : FirstItem;
    }
    if (!FirstItem) {
        if (!Fetch(false)) {
            CurrentItem = nullptr;
            FEOF = true;
            return;
        }
        item = FirstItem;
    }
    for (;;) {
        while (!item) {
            // The old last item is remembered because new rows are linked behind it, which makes
            // its Next the first new row. When the block is reused, that item has been overwritten
            // and reading goes on at FirstItem.
            TItemHeader* last = LastItem;
            if (!Fetch(false)) {
                CurrentItem = nullptr;
                FEOF = true;
                return;
            }
            if (FUniDirectional || CanFetchBack() || !last)
                item = FirstItem;
            else
                item = last->Next;
        }
        // Rows that are filtered out are passed over here. The outer loop fetches more blocks as
        // needed, so one call may read several before it finds a visible row or the end.
        if (!OmitRecord(item)) break;
        item = item->Next;
    }
    CurrentItem = item;
    FBOF = FEOF = false;
    if (RecBuf) BlockManager().GetRecord(item, RecBuf);
}

void TCRRecordSet::GetPriorRecord(void* RecBuf) {
    // A unidirectional set has given up its earlier rows, so a step back leads straight to the
    // beginning of the set with no current row.
    if (FUniDirectional) {
        FBOF = true;
        CurrentItem = nullptr;
        return;
    }
    TMemData::GetPriorRecord(RecBuf);
}

void TCRRecordSet::DeleteRecord() {
    if (!FUniDirectional || !CurrentItem) {
        TMemData::DeleteRecord();
        return;
    }
    InternalDelete();
    TItemHeader* item = CurrentItem;
    const int order = item->Order;
    if (item->Next) {
        RemoveRecord();
        if (FirstItem && FirstItem == LastItem) FirstItem->Order = order;
        return;
    }
    // The last row of the held block: the next block takes its number.
    item->Order = order - 1;
    if (Fetch(false))
        CurrentItem = FirstItem;
    else
        RemoveRecord();
}

void TCRRecordSet::FilterUpdated() {
    TMemData::FilterUpdated();
    const TCursorState s = GetCommand()->GetCursorState();
    // The end reached under the old filter holds only if the cursor has nothing left to deliver.
    // Otherwise rows not yet fetched may pass the new filter, and navigation must be able to go
    // on.
    FEOF = FEOF && (s == csInactive || s == csFetched);
}

void TCRRecordSet::CheckIndexFields() {
    if (FUniDirectional) throw Exception(dacons::SIndexFieldNamesWithUniDirectional);
}

void TCRRecordSet::SetSortDefaults(TSortColumn& SortColumn) {
    TMemData::SetSortDefaults(SortColumn);
    if (TCRConnection* c = GetConnection())
        SortColumn.SortType = static_cast<TSortType>(c->DefaultSortType());
}

void TCRRecordSet::SortItems() {
    // Rows fetched later would be appended behind the sorted ones, so the whole result is read
    // before sorting.
    if (FOrderSaved || IndexFieldCount() > 0) FetchAll();
    TMemData::SortItems();
}

// ---- record layout, changed bits ------------------------------------------------

void TCRRecordSet::InitRecordSize() {
    // A record consists of the field data, the indicators, the changed bits, the encryption state
    // bits and the smart fetch cells, in this order. The optional parts take no room when unused,
    // so whatever switches them on has to be set before this runs.
    FDataSize = 0;
    for (const auto& f : Fields()) {
        if (!IsDataFieldDesc(*f)) continue;
        int pad = 0;
        // Wide strings start at even offsets. With 11 bytes in use the field is placed at 12, and
        // if it carries a length its data starts at 14, behind the two length bytes.
        if (f->DataType() == dtWideString && (FDataSize & 1)) pad = 1;
        f->SetOffset(FDataSize + pad);
        f->SetDataOffset(f->Offset() + (f->HasValueLen() ? 2 : 0));
        FDataSize += pad + f->Size();
    }
    int size = FDataSize + GetIndicatorSize();
    FChangedIndicatorOffset = size;
    // One bit per field, rounded up to bytes: 8 fields take 1 byte, 9 take 2. The test for an
    // empty list is needed because the formula gives 1 for zero fields.
    if (FInsertAllSetFields && Fields().Count() > 0) size += (Fields().Count() - 1) / 8 + 1;
    FEncryptStateOffset = size;
    if (FEncryptedFieldCount > 0) size += (FEncryptedFieldCount - 1) / 8 + 1;
    FFetchStateOffset = FRefCountOffset = FItemPtrOffset = size;
    if (FSmartFetchState != sfNone) {
        // Item pointers are as wide as pointers are on this platform.
        FFetchStateOffset = size;
        FRefCountOffset = size + 1;
        FItemPtrOffset = size + 5;
        size += 5 + int(sizeof(void*));
    }
    if (size & 1) ++size;
    FRecordSize = size;
}

bool TCRRecordSet::GetChanged(const TFieldDesc& Field, void* RecBuf) {
    if (!FInsertAllSetFields || Field.FieldNo() == 0) return false;
    // Field numbers start at 1, and 0 means that the field has no bit. Field 10 gives n = 9, which
    // is bit 1 of byte 1; SetChanged uses the same position.
    const int n = Field.FieldNo() - 1;
    const auto* bytes = static_cast<const std::uint8_t*>(RecBuf) + FChangedIndicatorOffset;
    return (bytes[n / 8] >> (n % 8)) & 1;
}

void TCRRecordSet::SetChanged(const TFieldDesc& Field, void* RecBuf, bool Value) {
    if (!FInsertAllSetFields || Field.FieldNo() == 0) return;
    const int n = Field.FieldNo() - 1;
    auto* bytes = static_cast<std::uint8_t*>(RecBuf) + FChangedIndicatorOffset;
    if (Value)
        bytes[n / 8] |= std::uint8_t(1u << (n % 8));
    else
        bytes[n / 8] &= std::uint8_t(~(1u << (n % 8)));
}

void TCRRecordSet::InitRecord(void* RecBuf) {
    TMemData::InitRecord(RecBuf);
    if (FInsertAllSetFields && Fields().Count() > 0)
        std::memset(static_cast<std::uint8_t*>(RecBuf) + FChangedIndicatorOffset, 0,
                    static_cast<size_t>((Fields().Count() - 1) / 8 + 1));
}

// ---- values through mapping converters ---------------------------------------------

namespace {

// Room for one value of a field in its native form (text with its
// terminator, dates as time stamps).
size_t NativeRoom(const TFieldDesc& f, int mapLength) {
    // Lengths count characters, hence the doubling for wide text: size 22, length 20 and mapped
    // length 30 give 60 + 64 = 124 bytes. The 0 in the list keeps a negative length from turning
    // into a huge unsigned size.
    return static_cast<size_t>(std::max({f.Size(), 2 * int(f.Length()), 2 * mapLength, 0})) + 64;
}

} // namespace

void TCRRecordSet::GetFieldData(const TFieldDesc& Field, void* DataBuf, int& DataLen, void* Dest,
                                bool NeedConvert) {
    const auto* field = Field.AsCRFieldDesc();
    if (!NeedConvert || !field || !field->OnDemandConverter()) {
        TMemData::GetFieldData(Field, DataBuf, DataLen, Dest, NeedConvert);
        return;
    }
    // Heap-held values reach the converter as their record cell (the
    // address of the heap buffer), the others in their native form.
    const TDataType storedType = Field.DataType();
    const bool cell = storedType == dtExtString || storedType == dtExtWideString ||
                      storedType == dtExtBytes || storedType == dtExtVarBytes;
    std::vector<std::uint8_t> source(cell ? 0 : NativeRoom(Field, field->GetMapLength()));
    int sourceLen = DataLen;
    if (!cell) TMemData::GetFieldData(Field, DataBuf, sourceLen, source.data(), false);
    // The structure is a member used again by each conversion in both directions, so its fields
    // have to be set anew every time or values of the previous field would leak in.
    TConvertInfo& ci = FConvertInfo;
    ci.StringHeap = &StringHeap();
    ci.Source = cell ? DataBuf : source.data();
    ci.SourceOffset = 0;
    // Types that store a length pass the real length of the value, the others the declared length
    // of the field.
    ci.SourceLen = HasValueLen(Field.DataType()) ? sourceLen : Field.Length();
    ci.SourceScale = Field.Scale();
    ci.Dest = Dest;
    ci.DestOffset = 0;
    ci.DestLen = field->GetMapLength();
    ci.DestScale = field->MapScale();
    ci.IgnoreConvertErrors = field->MapRule() && field->MapRule()->IgnoreErrors();
    ci.Format = field->MapRule() ? field->MapRule()->Format() : std::string();
    const TConvertStatus status = field->OnDemandConverter()->GetDataConverter()(ci);
    if (status != csSuccess && !ci.IgnoreConvertErrors) {
        // The value is read once more in its stored form, so the message can show what could not
        // be converted.
        Variant value;
        GetDataAsVariant(DataBuf, DataLen, Field.DataType(), Field.SubDataType(), Field.HasParent(),
                         Field.Fixed(), value, false);
        throw EDataMappingError("Field: " + Field.Name() + "\r\n" +
                                ConvertStatusMessage(status, VarToStr(value)));
    }
    // DestLen goes in as the room available in mapped units and comes back as the length of the
    // converted value.
    DataLen = ci.DestLen;
}

// The reverse of GetFieldData: the source is described by the mapped scale and the destination by
// the stored length and scale. A null value needs no conversion and goes straight to the base
// class.
void TCRRecordSet::PutFieldData(const TFieldDesc& Field, void* DataBuf, std::uint16_t* DataLenPtr,
                                const void* ValuePtr, int ValueLen, bool NeedConvert, bool IsDatabaseValue) {
    const auto* field = Field.AsCRFieldDesc();
    if (!NeedConvert || !field || !field->OnDemandConverter() || !ValuePtr) {
        TMemData::PutFieldData(Field, DataBuf, DataLenPtr, ValuePtr, ValueLen, NeedConvert, IsDatabaseValue);
        return;
    }
    // A blob cell is converted in place: the converter writes into the
    // record's own blob.
    const TDataType storedType = Field.DataType();
    const bool inPlace = storedType == dtBlob || storedType == dtMemo || storedType == dtWideMemo;
    std::vector<std::uint8_t> stored(NativeRoom(Field, field->GetMapLength()));
    TConvertInfo& ci = FConvertInfo;
    ci.StringHeap = &StringHeap();
    ci.Source = const_cast<void*>(ValuePtr);
    ci.SourceOffset = 0;
    ci.SourceLen = ValueLen;
    ci.SourceScale = field->MapScale();
    ci.Dest = inPlace ? DataBuf : stored.data();
    ci.DestOffset = 0;
    ci.DestLen = Field.Length();
    ci.DestScale = Field.Scale();
    ci.IgnoreConvertErrors = field->MapRule() && field->MapRule()->IgnoreErrors();
    ci.Format = field->MapRule() ? field->MapRule()->Format() : std::string();
    const TConvertStatus status = field->OnDemandConverter()->PutDataConverter()(ci);
    if (status != csSuccess && !ci.IgnoreConvertErrors) {
        Variant value;
        GetDataAsVariant(ValuePtr, ValueLen, field->GetMapDataType(), Field.SubDataType(), Field.HasParent(),
                         Field.Fixed(), value, false);
        throw EDataMappingError("Field: " + Field.Name() + "\r\n" +
                                ConvertStatusMessage(status, VarToStr(value)));
    }
    if (inPlace) return;
    if (storedType == dtExtString || storedType == dtExtWideString || storedType == dtExtBytes ||
        storedType == dtExtVarBytes) {
        // The converter made a heap buffer of its own; the store takes the
        // value from it and the buffer goes back.
        void* buf = nullptr;
        std::memcpy(&buf, stored.data(), sizeof buf);
        if (!buf) return;
        // The value already has its stored form, so the base class is told not to convert it
        // again. The heap buffer is released only after this call has read from it.
        TMemData::PutFieldData(Field, DataBuf, DataLenPtr, buf, ci.DestLen, false, IsDatabaseValue);
        StringHeap().DisposeBuf(buf);
        return;
    }
    TMemData::PutFieldData(Field, DataBuf, DataLenPtr, stored.data(), ci.DestLen, false, IsDatabaseValue);
}
