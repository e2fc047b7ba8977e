// The provider record set: open, block fetch into the record list,
// navigation over fetched blocks, property ids, key and data fields, the
// updating table and mapping rules.
#include "data/access/CRRecordSet.h"

#include "data/access/AccessAssert.h"
#include "data/access/DAConsts.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

bool IsDataFieldDesc(const TFieldDesc& f) {
    return f.FieldDescKind() != fdkCalculated && !f.HasParent();
}

void ClearSlot(void* recBuf, const TFieldDesc& f) {
    void* null = nullptr;
    std::memcpy(static_cast<std::uint8_t*>(recBuf) + f.DataOffset(), &null, sizeof null);
}

} // namespace

// ---- TCRFieldDesc -------------------------------------------------------------

int TCRFieldDesc::GetMapLength() const {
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
    const bool otherTable = !FTableInfo || FTableInfo != UpdatingTable;
    if (SetFieldsReadOnly) {
        if (otherTable) FReadOnly = true;
    } else {
        FReadOnly = false;
        if (otherTable) FRequired = false;
    }
}

std::string TCRFieldDesc::ActualNameQuoted(TSQLInfo& SQLInfo, bool QuoteNames) {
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
        platform::ScopeFail undo([&] {
            if (AfterExecFetch) AfterExecFetch(false);
        });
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
    if (FAutoInitFields || Fields().Count() == 0) InitFields();
    FForceInitFieldsOnFetch = false;
}

void TCRRecordSet::InternalClose() {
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
        const TCommandType type = cmd->CommandType();
        cmd->Unprepare();
        cmd->SetCommandType(type);
        FPrepared = false;
    }
    return result;
}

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
        if (item->Prev)
            item->Prev->Next = item->Next;
        else if (BlockManager().FirstFree == item)
            BlockManager().FirstFree = item->Next;
        if (item->Next) item->Next->Prev = item->Prev;
        item->Prev = item->Next = nullptr;
    }
}

bool TCRRecordSet::IsUnidirectionalReuse() {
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
        if (FSmartFetchBlock && FSmartFetchBlock->ItemCount < FFetchRows) FreeSmartFetchBlock();
        if (!FSmartFetchBlock)
            BlockManager().AllocBlock(FSmartFetchBlock, static_cast<std::uint16_t>(FFetchRows), true);
        block = FSmartFetchBlock;
        block->UsedItems = 0;
        if (!FFetchBuffer) AllocFetchBuffer();
    } else if (IsUnidirectionalReuse()) {
        // Only one block is ever held: its rows make room for the next ones.
        block = FirstItem->Block;
        FReuseOrderBase = LastItem ? LastItem->Order : 0;
        int used = 0;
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
        ClearBlockComplexFields(block, block->ItemCount);
        if (standAlone) {
            if (ProcessFetchedException(E)) return false;
            throw;
        }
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
    if ((s == csInactive || s == csFetched) && !standAlone) FreeFetchBuffer();
    return true;
}

void TCRRecordSet::CreateBlockStruct(TBlockHeader* Block, int RowsFetched, bool FetchBack, bool StandAlone) {
    for (int i = 0; i < RowsFetched; ++i) {
        TItemHeader* item = BlockManager().BlockItem(Block, i);
        item->Block = Block;
        item->Flag = flUsed;
        InitItem(item);
        if (FSmartFetchState == sfKeyOnly && !StandAlone) {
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
    if (StandAlone) {
        for (int i = 0; i < RowsFetched; ++i) {
            TItemHeader* item = BlockManager().BlockItem(Block, i);
            item->Prev = i > 0 ? BlockManager().BlockItem(Block, i - 1) : nullptr;
            item->Next = i + 1 < RowsFetched ? BlockManager().BlockItem(Block, i + 1) : nullptr;
        }
        return;
    }
    if (!FetchBack) {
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
    if (FEncryptor && FEncryptedFieldCount > 0)
        for (int i = 0; i < RowsFetched; ++i)
            DecryptBuffer(BlockManager().BlockItem(Block, i));
    UpdateCachedBuffer(first, last);
    InitFetchedBlock(Block, RowsFetched, FetchBack);
    if (!FetchBack) {
        if (!FNoCountData) FRowsFetched += RowsFetched;
        if (RowsFetched < Block->ItemCount) FNoCountData = true;
    }
}

void TCRRecordSet::InitFetchedBlock(TBlockHeader*, int RowsFetched, bool FetchBack) {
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
        if (!OmitRecord(item)) break;
        item = item->Next;
    }
    CurrentItem = item;
    FBOF = FEOF = false;
    if (RecBuf) BlockManager().GetRecord(item, RecBuf);
}

void TCRRecordSet::GetPriorRecord(void* RecBuf) {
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
    if (FOrderSaved || IndexFieldCount() > 0) FetchAll();
    TMemData::SortItems();
}

// ---- record layout, changed bits ------------------------------------------------

void TCRRecordSet::InitRecordSize() {
    FDataSize = 0;
    for (const auto& f : Fields()) {
        if (!IsDataFieldDesc(*f)) continue;
        int pad = 0;
        if (f->DataType() == dtWideString && (FDataSize & 1)) pad = 1;
        f->SetOffset(FDataSize + pad);
        f->SetDataOffset(f->Offset() + (f->HasValueLen() ? 2 : 0));
        FDataSize += pad + f->Size();
    }
    int size = FDataSize + GetIndicatorSize();
    FChangedIndicatorOffset = size;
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
    TConvertInfo& ci = FConvertInfo;
    ci.StringHeap = &StringHeap();
    ci.Source = cell ? DataBuf : source.data();
    ci.SourceOffset = 0;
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
        Variant value;
        GetDataAsVariant(DataBuf, DataLen, Field.DataType(), Field.SubDataType(), Field.HasParent(),
                         Field.Fixed(), value, false);
        throw EDataMappingError("Field: " + Field.Name() + "\r\n" +
                                ConvertStatusMessage(status, VarToStr(value)));
    }
    DataLen = ci.DestLen;
}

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
        TMemData::PutFieldData(Field, DataBuf, DataLenPtr, buf, ci.DestLen, false, IsDatabaseValue);
        StringHeap().DisposeBuf(buf);
        return;
    }
    TMemData::PutFieldData(Field, DataBuf, DataLenPtr, stored.data(), ci.DestLen, false, IsDatabaseValue);
}

// ---- field descriptions and mapping rules -------------------------------------------

void TCRRecordSet::ParseCommandTables(TCRTablesInfo& Tables) {
    try {
        GetCommand()->GetSQLInfo()->ParseTablesInfo(GetCommand()->SQL(), Tables);
    } catch (const Exception&) {
    }
}

void TCRRecordSet::InternalInitFieldDescs() {
    // The tables of the query let the provider tell which table each column
    // comes from.
    if (FAutoInitFields && TablesInfo().Count() == 0 && !GetCommand()->SQL().empty())
        ParseCommandTables(TablesInfo());
    TMemData::InternalInitFieldDescs();
    SetupEncryptedFields();

    TCRConnection* connection = GetConnection();
    TCRMapRules* connectionRules = connection ? connection->DataTypeMap() : nullptr;
    if (DataTypeMap().Enabled() &&
        (DataTypeMap().Count() > 0 || (connectionRules && connectionRules->Count() > 0))) {
        for (const auto& f : Fields()) {
            TCRFieldDesc* field = access_detail::CRFieldDescOf(f.get());
            if (!field) continue;
            field->FMapRule = nullptr;
            field->FOnDemandConverter = nullptr;
            TCRMapRule* rule = nullptr;
            const TOnDemandConverter* converter = GetMapOnDemandConverter(
                field->Name(), field->DataType(), rule, field->DBScale(), field->DBLength(), field->DBType());
            if (!rule) continue;
            field->FMapRule = rule;
            if (!converter) continue;
            field->FOnDemandConverter = converter;
            field->FMapHasValueLen = HasValueLen(converter->DestDataType());
            if (rule->FieldLength() >= 0)
                field->FMapLength = rule->FieldLength();
            else if (converter->CalcLength())
                field->FMapLength = converter->CalcLength()(field->Length());
            else if (field->FMapHasValueLen)
                field->FMapLength = 20;
            else
                field->FMapLength = field->Length();
            if (rule->FieldScale() >= 0)
                field->FMapScale = rule->FieldScale();
            else if (converter->CalcScale())
                field->FMapScale = converter->CalcScale()(field->Scale());
            else
                field->FMapScale = field->Scale();
        }
    }
}

TCRMapRule* TCRRecordSet::GetMapRule(const std::string& FieldName, std::uint16_t DBType, int DBScale,
                                     int DBLength) {
    TCRConnection* connection = GetConnection();
    TCRMapRules* connectionRules = connection ? connection->DataTypeMap() : nullptr;
    if (TCRMapRule* r = DataTypeMap().DetectFieldNameMapRule(FieldName, DBType, DBLength, DBScale)) return r;
    if (connectionRules)
        if (TCRMapRule* r = connectionRules->DetectFieldNameMapRule(FieldName, DBType, DBLength, DBScale))
            return r;
    if (TCRMapRule* r = DataTypeMap().DetectDBTypeMapRule(DBType, DBLength, DBScale)) return r;
    if (connectionRules)
        if (TCRMapRule* r = connectionRules->DetectDBTypeMapRule(DBType, DBLength, DBScale)) return r;
    return nullptr;
}

const TFetchConverter* TCRRecordSet::GetMapFetchConverter(const std::string& FieldName, std::uint16_t DBType,
                                                          int DBLength, int DBScale) {
    TCRMapRule* rule = GetMapRule(FieldName, DBType, DBScale, DBLength);
    if (!rule) return nullptr;
    TConverterManager* manager = DataTypeMap().GetConverterManager();
    return manager ? manager->DetectFetchConverter(DBType, DBLength, DBScale, rule->DataType()) : nullptr;
}

const TOnDemandConverter* TCRRecordSet::GetMapOnDemandConverter(const std::string& FieldName,
                                                                TDataType DataType, TCRMapRule*& MapRule,
                                                                int DBScale, int DBLength,
                                                                std::uint16_t DBType) {
    MapRule = GetMapRule(FieldName, DBType, DBScale, DBLength);
    if (!MapRule) return nullptr;
    const TDataType target = MapRule->DataType();
    const bool sameType = target == DataType || (target == dtString && DataType == dtExtString) ||
                          (target == dtWideString && DataType == dtExtWideString);
    if (sameType && (MapRule->FieldLength() < 0 || MapRule->FieldLength() == DBLength) &&
        (MapRule->FieldScale() < 0 || MapRule->FieldScale() == DBScale)) {
        MapRule = nullptr;
        return nullptr;
    }
    TDataType source = DataType;
    if (source == dtVarBytes) source = dtBytes;
    if (source == dtExtVarBytes) source = dtExtBytes;
    TConverterManager* manager = DataTypeMap().GetConverterManager();
    return manager ? manager->DetectOnDemandConverter(source, target) : nullptr;
}

// ---- smart fetch -------------------------------------------------------------------------

TFetchedStatus TCRRecordSet::FetchState(const void* RecBuf) const {
    if (FSmartFetchState == sfNone) return fsFetched;
    return static_cast<TFetchedStatus>(static_cast<const std::uint8_t*>(RecBuf)[FFetchStateOffset]);
}

void TCRRecordSet::SetFetchState(void* RecBuf, TFetchedStatus Value) {
    auto* bytes = static_cast<std::uint8_t*>(RecBuf);
    bytes[FFetchStateOffset] = static_cast<std::uint8_t>(Value);
    std::memset(bytes + FRefCountOffset, 0, 4);
}

void TCRRecordSet::SetItemPtr(void* RecBuf, TItemHeader* Item) {
    std::memcpy(static_cast<std::uint8_t*>(RecBuf) + FItemPtrOffset, &Item, sizeof Item);
}

TItemHeader* TCRRecordSet::ItemPtr(const void* RecBuf) const {
    TItemHeader* item = nullptr;
    std::memcpy(&item, static_cast<const std::uint8_t*>(RecBuf) + FItemPtrOffset, sizeof item);
    return item;
}

void TCRRecordSet::FreeSmartFetchBlock() {
    if (!FSmartFetchBlock) return;
    ClearBlockComplexFields(FSmartFetchBlock, FSmartFetchBlock->UsedItems);
    BlockManager().FreeBlock(FSmartFetchBlock, true);
    FSmartFetchBlock = nullptr;
}

// Stage texts replace the command's text with parameter scanning off, so the
// parameters of the data set's own text keep their descriptors.
void TCRRecordSet::SetCommandText(const std::string& Text) {
    TCRCommand* cmd = GetCommand();
    Variant scan;
    cmd->GetProp(prScanParams, scan);
    if (scan.AsBoolean()) cmd->SetProp(prScanParams, false);
    cmd->SetSQL(Text);
}

void TCRRecordSet::ClearDataByKeyParams() {
    // Parameters past the data set's own ones belong to the last key run.
    GetCommand()->Params().Truncate(FOriginalParamsCount);
}

void TCRRecordSet::RestoreOriginalSQL() {
    TCRCommand* cmd = GetCommand();
    cmd->Close();
    ClearDataByKeyParams();
    SetCommandText(FOriginalSQL);
    cmd->SetProp(prScanParams, true);
    FOriginalSQLSaved = false;
}

void TCRRecordSet::DescribeReceivedFields() {
    FTmpFields->Clear();
    std::swap(FFields, FTmpFields);
    platform::ScopeExit cleanup([&] { std::swap(FFields, FTmpFields); });
    CreateFieldDescs();
}

void TCRRecordSet::SmartFetchOpen() {
    ACCESS_ASSERT(FSQLGenerator != nullptr, dacons::SAssertionFailure, "CRAccess");
    TCRCommand* cmd = GetCommand();
    FOriginalSQL = cmd->UserSQL();
    FOriginalParamsCount = cmd->Params().Count();
    FOriginalSQLSaved = true;
    platform::ScopeFail undo([&] {
        try {
            RestoreOriginalSQL();
        } catch (...) {
        }
        FSmartFetchState = sfMetaInfo;
    });
    FSmartFetchState = sfMetaInfo;
    SetCommandText(FSQLGenerator->GenerateSmartFetchMetaInfoSQL());
    ExecCommand(1, 0);
    CheckFieldDescs();
    cmd->Close();
    if (FillExtFieldsInfo)
        FillExtFieldsInfo();
    else
        InitExtFieldsInfo();

    FSmartFetchState = sfKeyOnly;
    std::string keySQL = GetKeyValuesSQL ? GetKeyValuesSQL() : std::string();
    if (keySQL.empty()) keySQL = FSQLGenerator->GenerateSmartFetchKeyOnlySQL(FPrefetchedFields);
    SetCommandText(keySQL);
    ExecCommand(1, 0);
    DescribeReceivedFields();
    SyncKeyFields(*FTmpFields, Fields());
    FetchAll();
    FSmartFetchState = sfDataByKey;
}

namespace {

bool SameFieldDescription(const TCRFieldDesc& a, const TCRFieldDesc& b, bool caseSensitive) {
    return a.DBType() == b.DBType() && a.DBLength() == b.DBLength() && a.DBScale() == b.DBScale() &&
           a.DataType() == b.DataType() &&
           (caseSensitive ? a.ActualName() == b.ActualName() : SameText(a.ActualName(), b.ActualName()));
}

} // namespace

void TCRRecordSet::SyncKeyFields(TFieldDescs& Received, TFieldDescs& Fields) {
    if (Received.Count() == 0) throw ESmartFetchError(dacons::SKeyFieldsNotFound);
    for (const auto& f : Fields) {
        if (TCRFieldDesc* field = access_detail::CRFieldDescOf(f.get()))
            field->FIsImplicityPrefetched = field->FIsPrefetched = false;
        if (f->FieldDescKind() != fdkCalculated) f->SetActualFieldNo(-1);
    }
    TCRTableInfo* updating = GetUpdatingTableInfo();
    for (const auto& r : Received) {
        TCRFieldDesc* received = access_detail::CRFieldDescOf(r.get());
        if (!received) continue;
        if (received->Hidden() && received->TableInfo() != updating) continue;
        TCRFieldDesc* field = access_detail::CRFieldDescOf(Fields.FindField(received->Name()));
        if (!field) throw ESmartFetchError(dacons::SKeyFieldsNotFound);
        if (!SameFieldDescription(*field, *received, IsCaseSensitive()))
            throw ESmartFetchError(dacons::SFieldsNotCorresponding);
        field->SetActualFieldNo(received->ActualFieldNo());
        field->FIsImplicityPrefetched = true;
        field->FIsPrefetched = !FPrefetchedFields.empty();
    }
}

void TCRRecordSet::SyncDataFields(TFieldDescs& Received, TFieldDescs& Fields) {
    if (Received.Count() < Fields.Count()) throw ESmartFetchError(dacons::SFieldsNotCorresponding);
    for (int i = 0; i < Received.Count(); ++i) {
        TCRFieldDesc* received = access_detail::CRFieldDescOf(Received[i]);
        if (i >= Fields.Count()) {
            if (received && received->FieldDescKind() == fdkData && !received->Hidden())
                throw ESmartFetchError(dacons::SFieldsNotCorresponding);
            continue;
        }
        TCRFieldDesc* field = access_detail::CRFieldDescOf(Fields[i]);
        if (!field || !received || !SameFieldDescription(*field, *received, IsCaseSensitive()))
            throw ESmartFetchError(dacons::SFieldsNotCorresponding);
        field->SetActualFieldNo(received->ActualFieldNo());
    }
}

bool TCRRecordSet::IsFieldPrefetched(const TFieldDesc& Field) {
    if (Field.FieldDescKind() != fdkData) return true;
    const auto* field = Field.AsCRFieldDesc();
    return field && field->IsPrefetched();
}

bool TCRRecordSet::GetNull(const TFieldDesc& Field, void* RecBuf) {
    if (!FInFetching) CheckFetched(RecBuf, &Field);
    return TMemData::GetNull(Field, RecBuf);
}

void TCRRecordSet::CheckFetched(void* RecBuf, const TFieldDesc* Field) {
    if (FSmartFetchState != sfDataByKey || FIsFetchingDataByKey || !RecBuf) return;
    if (Field && IsFieldPrefetched(*Field)) return;
    if (FetchState(RecBuf) != fsNotFetched) return;
    TItemHeader* item = ItemPtr(RecBuf);
    if (!item) return;

    // A run of unfetched rows around the one asked for.
    std::vector<TItemHeader*> run{item};
    for (TItemHeader* p = item->Next;
         p && static_cast<int>(run.size()) < FFetchRows && FetchState(ItemRecBuf(p)) == fsNotFetched;
         p = p->Next)
        run.push_back(p);
    for (TItemHeader* p = item->Prev;
         p && static_cast<int>(run.size()) < FFetchRows && FetchState(ItemRecBuf(p)) == fsNotFetched;
         p = p->Prev)
        run.insert(run.begin(), p);

    const int countBefore = FRecordCount;
    FetchDataByKey(run);
    // The row was deleted on the server: it is gone from the list too.
    bool found = false;
    for (TItemHeader* p = FirstItem; p && !found; p = p->Next)
        found = p == item;
    if (FRecordCount != countBefore && OnDataChanged) OnDataChanged();
    if (!found) throw ESmartFetchError(dacons::SRecordNotFound);
    BlockManager().GetRecord(item, RecBuf);
}

void TCRRecordSet::FetchDataByKey(const std::vector<TItemHeader*>& Run) {
    if (Run.empty()) throw ESmartFetchError(dacons::SNoDataToFetch);
    FIsFetchingDataByKey = true;
    if (OnConnectRequest) OnConnectRequest();
    auto finish = [&] {
        FIsFetchingDataByKey = false;
        if (OnDisconnectRequest) OnDisconnectRequest();
    };
    platform::ScopeExit cleanup([&] { finish(); });
    TCRCommand* cmd = GetCommand();
    cmd->Close();
    if (FSmartFetchBlock) {
        ClearBlockComplexFields(FSmartFetchBlock, FSmartFetchBlock->UsedItems);
        FSmartFetchBlock->UsedItems = 0;
    }
    if (!FSmartFetchInfo) {
        FSmartFetchInfo = std::make_unique<TSmartFetchInfo>();
        FSmartFetchInfo->SQLGenerator = FSQLGenerator->CloneGenerator();
        GetKeyFieldDescs(FSmartFetchInfo->KeyFieldDescs);
        if (FSmartFetchInfo->KeyFieldDescs.empty()) throw ESmartFetchError(dacons::SKeyFieldsNotFound);
        FSmartFetchInfo->SQLGenerator->PrepareSmartFetchDataByKeySQL(FOriginalSQL, *FSmartFetchInfo);
    } else {
        ClearDataByKeyParams();
    }
    FSmartFetchInfo->ParamsInfo.Clear();
    const std::string sql = FSmartFetchInfo->SQLGenerator->GenerateSmartFetchDataByKeySQL(
        *FSmartFetchInfo, FSmartFetchInfo->ParamsInfo, Run.front(), static_cast<int>(Run.size()));
    if (sql.empty()) throw ESmartFetchError(dacons::SOnlySelectAllowed);
    // Key values travel as parameters after the data set's own: one per
    // key field of each row of the run, in row order.
    const auto& keys = FSmartFetchInfo->KeyFieldDescs;
    for (int i = 0; i < FSmartFetchInfo->ParamsInfo.Count(); ++i) {
        TDAParamInfo* info = FSmartFetchInfo->ParamsInfo[i];
        const size_t row = static_cast<size_t>(i) / keys.size();
        TFieldDesc* key = keys[static_cast<size_t>(i) % keys.size()];
        TParamDesc* param = cmd->AddParam();
        param->SetName(info->ParamName);
        param->SetDataType(key->DataType());
        param->SetParamType(pdInput);
        Variant v;
        if (row < Run.size()) GetFieldAsVariant(*key, ItemRecBuf(Run[row]), v);
        param->SetValue(v);
        info->ParamRef = param;
    }
    SetCommandText(sql);
    ExecCommand(1, 0);
    if (!FDataFieldsWasSynchronized) {
        DescribeReceivedFields();
        SyncDataFields(*FTmpFields, Fields());
        FDataFieldsWasSynchronized = true;
    }
    InternalFetch(false);
    SyncBlocks(Run);
}

bool TCRRecordSet::SyncBlocks(const std::vector<TItemHeader*>& Run) {
    const int fetched = FSmartFetchBlock ? FSmartFetchBlock->UsedItems : 0;
    std::vector<bool> taken(static_cast<size_t>(fetched), false);
    const TFieldDescArray& keys = FSmartFetchInfo->KeyFieldDescs;
    bool removed = false;
    for (TItemHeader* item : Run) {
        void* target = ItemRecBuf(item);
        if (FetchState(target) != fsNotFetched) continue;
        int match = -1;
        for (int i = 0; i < fetched && match < 0; ++i) {
            if (taken[static_cast<size_t>(i)]) continue;
            void* source = ItemRecBuf(BlockManager().BlockItem(FSmartFetchBlock, i));
            bool equal = true;
            for (TFieldDesc* key : keys) {
                Variant a, b;
                GetFieldAsVariant(*key, target, a);
                GetFieldAsVariant(*key, source, b);
                if (a.IsNull() != b.IsNull() || (!a.IsNull() && !VarSameValue(a, b))) {
                    equal = false;
                    break;
                }
            }
            if (equal) match = i;
        }
        if (match < 0) {
            item->Status = isDeleted;
            item->UpdateResult = urApplied;
            item->FilterResult = fsOmitted;
            DeleteItem(item);
            if (FRecordCount > 0) --FRecordCount;
            removed = true;
            continue;
        }
        taken[static_cast<size_t>(match)] = true;
        TItemHeader* source = BlockManager().BlockItem(FSmartFetchBlock, match);
        if (FHasComplexFields) FreeComplexFields(target, true);
        BlockManager().CopyRecord(source, item);
        // The values now belong to the row in the list.
        if (FHasComplexFields)
            for (const auto& f : Fields())
                if (f->IsComplex() && IsDataFieldDesc(*f)) ClearSlot(ItemRecBuf(source), *f);
        SetFetchState(target, fsFetched);
        SetItemPtr(target, item);
    }
    if (removed && FirstItem) ReorderItems(FirstItem, roFull);
    return removed;
}

// ---- field encryption ---------------------------------------------------------------

bool TCRRecordSet::IsEncryptableDataType(TDataType DataType) {
    switch (DataType) {
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtVarBytes:
    case dtExtVarBytes:
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
        return true;
    default:
        return false;
    }
}

namespace {

[[noreturn]] void CannotEncrypt(const TCRFieldDesc& field) {
    const TDBTypeInfo* info = DBTypeInfos().FindTypeInfo(field.DBType());
    const std::string name =
        info ? info->Name() : std::to_string(field.DBType() ? field.DBType() : field.DataType());
    throw Exception(Format(dacons::SDataTypeCantBeEncrypted, {name}));
}

} // namespace

void TCRRecordSet::SetupEncryptedFields() {
    FEncryptedFieldCount = 0;
    for (const auto& f : Fields())
        if (TCRFieldDesc* field = access_detail::CRFieldDescOf(f.get())) field->FEncryptState = -1;
    if (!FEncryptor || Trim(FEncryptedFields).empty()) return;
    TSQLInfo* info = GetCommand()->GetSQLInfo();
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t i = 0; i <= FEncryptedFields.size(); ++i) {
        if (i < FEncryptedFields.size() && FEncryptedFields[i] != ';' && FEncryptedFields[i] != ',') continue;
        const std::string n =
            info->NormalizeName(Trim(FEncryptedFields.substr(start, i - start)), false, true);
        if (!n.empty()) names.push_back(n);
        start = i + 1;
    }
    for (const auto& f : Fields()) {
        TCRFieldDesc* field = access_detail::CRFieldDescOf(f.get());
        if (!field) continue;
        bool named = false;
        for (const auto& n : names)
            if (SameText(n, field->Name()) || SameText(n, field->ActualName())) named = true;
        if (!named) continue;
        if (field->FieldDescKind() != fdkData || field->HasParent() ||
            !IsEncryptableDataType(field->DataType()))
            CannotEncrypt(*field);
        const int k = FEncryptedFieldCount++;
        field->FEncryptState = (1 << (k % 8)) | ((k / 8) << 8);
    }
}

bool TCRRecordSet::FieldIsEncrypted(const std::string& Name) {
    TCRFieldDesc* field = access_detail::CRFieldDescOf(FindField(Name));
    return field && field->EncryptState() >= 0;
}

bool TCRRecordSet::GetEncrypted(const TFieldDesc& Field, void* RecBuf) {
    if (FEncryptedFieldCount == 0) return false;
    const auto* field = Field.AsCRFieldDesc();
    if (!field || field->EncryptState() < 0) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(RecBuf) + FEncryptStateOffset;
    return (bytes[field->EncryptState() >> 8] & (field->EncryptState() & 0xFF)) != 0;
}

void TCRRecordSet::SetEncrypted(const TFieldDesc& Field, void* RecBuf, bool Value) {
    if (FEncryptedFieldCount == 0) return; // no state bytes in the record
    const auto* field = Field.AsCRFieldDesc();
    if (!field || field->EncryptState() < 0) return;
    auto* byte = static_cast<std::uint8_t*>(RecBuf) + FEncryptStateOffset + (field->EncryptState() >> 8);
    const auto mask = static_cast<std::uint8_t>(field->EncryptState() & 0xFF);
    if (Value)
        *byte |= mask;
    else
        *byte &= static_cast<std::uint8_t>(~mask);
}

void TCRRecordSet::SetNull(const TFieldDesc& Field, void* RecBuf, bool Value) {
    TMemData::SetNull(Field, RecBuf, Value);
    SetEncrypted(Field, RecBuf, !Value);
}

void TCRRecordSet::DecryptBuffer(TItemHeader* Item) {
    void* recBuf = ItemRecBuf(Item);
    if (FEncryptedFieldCount > 0)
        std::memset(static_cast<std::uint8_t*>(recBuf) + FEncryptStateOffset, 0,
                    static_cast<size_t>((FEncryptedFieldCount - 1) / 8 + 1));
    for (const auto& f : Fields()) {
        TCRFieldDesc* field = access_detail::CRFieldDescOf(f.get());
        if (!field || field->EncryptState() < 0 || TMemData::GetNull(*field, recBuf)) continue;
        const TDataType type = field->DataType();
        std::vector<std::uint8_t> stored;
        TBlob* blob = nullptr;
        if (IsBlobDataType(type)) {
            blob = GetBlob(*field, recBuf);
            if (!blob) continue;
            stored = blob->AsBytes();
        } else {
            Variant v;
            GetFieldAsVariant(*field, recBuf, v);
            if (type == dtWideString || type == dtExtWideString) {
                for (char16_t c : v.AsWideString()) {
                    stored.push_back(static_cast<std::uint8_t>(c & 0xFF));
                    stored.push_back(static_cast<std::uint8_t>(c >> 8));
                }
            } else if (type == dtString || type == dtExtString) {
                const std::string text = v.AsAnsiString();
                stored.assign(text.begin(), text.end());
            } else {
                stored = v.AsBytes();
            }
        }
        std::vector<std::uint8_t> plain;
        const TDecryptStatus status = FEncryptor->DecryptField(type, stored, plain);
        if (status == ddtNonEncrypted) continue;
        if (status == ddtError && plain.empty()) {
            TMemData::SetNull(*field, recBuf, true);
            continue;
        }
        if (blob) {
            blob->SetAsBytes(plain);
        } else if (type == dtWideString || type == dtExtWideString) {
            std::u16string text;
            for (size_t i = 0; i + 1 < plain.size(); i += 2)
                text += static_cast<char16_t>(plain[i] | (plain[i + 1] << 8));
            PutFieldAsVariant(*field, recBuf, Variant(std::u16string_view(text)), true);
        } else if (type == dtString || type == dtExtString) {
            PutFieldAsVariant(*field, recBuf, Variant::FromAnsi(std::string(plain.begin(), plain.end())),
                              true);
        } else {
            PutFieldAsVariant(*field, recBuf, Variant::FromBytes(plain), true);
        }
        SetEncrypted(*field, recBuf, status == ddtDecrypted);
    }
}

// ---- keys, data fields, updating table ------------------------------------------

void TCRRecordSet::FillFieldDescs(const std::string& Text, TFieldDescArray& List, bool RaiseIfMissing) {
    TSQLInfo* info = GetCommand()->GetSQLInfo();
    size_t start = 0;
    for (size_t i = 0; i <= Text.size(); ++i) {
        if (i < Text.size() && Text[i] != ';') continue;
        const std::string piece = info->NormalizeName(Trim(Text.substr(start, i - start)), false, true);
        start = i + 1;
        if (piece.empty()) continue;
        TFieldDesc* f = FindField(piece);
        if (!f) {
            if (RaiseIfMissing) throw Exception(Format(dacons::SFieldNotFound, {piece}));
            continue;
        }
        List.push_back(f);
    }
}

void TCRRecordSet::ClearCachedKeyFieldDescs() {
    FKeyFieldDescsIsCached[0] = FKeyFieldDescsIsCached[1] = false;
    FCachedKeyFieldDescs[0].clear();
    FCachedKeyFieldDescs[1].clear();
}

std::uint64_t TCRRecordSet::NewFieldDescsGeneration() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

bool TCRRecordSet::IsCachedDataFieldList(const TFieldDescArray& List) const {
    for (int i = 0; i < 2; ++i)
        if (FDataFieldDescsIsCached[i] && FCachedDataFieldDescs[i] == List) return true;
    return false;
}

void TCRRecordSet::ClearCachedFieldDescs() {
    FFieldDescsGeneration = NewFieldDescsGeneration();
    ClearCachedKeyFieldDescs();
    FDataFieldDescsIsCached[0] = FDataFieldDescsIsCached[1] = false;
    FCachedDataFieldDescs[0].clear();
    FCachedDataFieldDescs[1].clear();
    FUpdatingTableInfoInited = false;
    FUpdatingTableInfoIdx = -1;
    FIdentityField = nullptr;
    FIdentityIsPartOfComplexPK = false;
    FExtFieldsInfoInited = false;
}

void TCRRecordSet::InitUpdatingTableIdx() {
    const std::string name = GetCommand()->GetSQLInfo()->NormalizeName(FUpdatingTable, false, false);
    FUpdTableIsArtificial = false;
    TCRTablesInfo& tables = TablesInfo();
    if (tables.Count() > 0) {
        if (!name.empty()) {
            int idx = tables.IndexByName(name);
            if (idx < 0) idx = tables.IndexByAlias(name);
            if (idx < 0) idx = FindTableInfoBySimpleName(name);
            if (idx < 0) throw Exception(Format(dacons::SWrongUpdatingTable, {FUpdatingTable}));
            FUpdatingTableInfoIdx = idx;
        } else {
            FUpdatingTableInfoIdx = 0;
        }
    } else if (!name.empty()) {
        TCRTableInfo* t = tables.Add();
        t->SetTableName(name);
        FUpdTableIsArtificial = true;
        FUpdatingTableInfoIdx = 0;
    } else {
        FUpdatingTableInfoIdx = -1;
    }
    FUpdatingTableInfoInited = true;
}

TCRTableInfo* TCRRecordSet::GetUpdatingTableInfo() {
    if (!FUpdatingTableInfoInited) InitUpdatingTableIdx();
    if (FUpdatingTableInfoIdx < 0 || FUpdatingTableInfoIdx >= TablesInfo().Count()) return nullptr;
    return TablesInfo().GetItem(FUpdatingTableInfoIdx);
}

void TCRRecordSet::DetectIdentityField() {
    FIdentityField = nullptr;
    FIdentityIsPartOfComplexPK = false;
    TCRTableInfo* table = GetUpdatingTableInfo();
    if (!table) return;
    for (const auto& f : Fields()) {
        TCRFieldDesc* field = access_detail::CRFieldDescOf(f.get());
        if (field && field->FieldDescKind() == fdkData && field->IsAutoIncrement() &&
            field->TableInfo() == table) {
            FIdentityField = field;
            return;
        }
    }
}

void TCRRecordSet::DetectKeyGeneratorField() {
    FKeyGeneratorField = nullptr;
    if (FKeyFields.empty()) return;
    TFieldDescArray list;
    FillFieldDescs(FKeyFields.substr(0, FKeyFields.find(';')), list, false);
    if (!list.empty()) FKeyGeneratorField = access_detail::CRFieldDescOf(list.front());
}

void TCRRecordSet::FillKeyFieldDescs(TFieldDescArray& KeyFieldDescs, bool) {
    TCRTableInfo* table = GetUpdatingTableInfo();
    if (!table) return;
    ACCESS_ASSERT(static_cast<bool>(GetDBKeyList), dacons::SAssertionFailure, "CRAccess");
    FillFieldDescs(GetDBKeyList(table->TableName(), std::string()), KeyFieldDescs, false);
}

void TCRRecordSet::GetKeyFieldDescs(TFieldDescArray& List, bool ForceUseAllFields) {
    const int idx = (ForceUseAllFields && CanUseAllKeyFields()) ? 1 : 0;
    if (!FKeyFieldDescsIsCached[idx]) {
        TFieldDescArray keys;
        if (!FKeyFields.empty()) {
            FillFieldDescs(FKeyFields, keys, true);
        } else {
            if (!FExtFieldsInfoInited) InitExtFieldsInfo();
            if (!FIdentityField || FIdentityIsPartOfComplexPK)
                FillKeyFieldDescs(keys, idx == 1);
            else
                keys.push_back(FIdentityField);
        }
        FCachedKeyFieldDescs[idx] = std::move(keys);
        FKeyFieldDescsIsCached[idx] = true;
    }
    List = FCachedKeyFieldDescs[idx];
}

void TCRRecordSet::FillDataFieldDescs(TFieldDescArray& DataFieldDescs, bool ForceUseAllFields) {
    if (!FExtFieldsInfoInited) InitExtFieldsInfo();
    TCRTableInfo* table = GetUpdatingTableInfo();
    auto qualifies = [&](TFieldDesc* f) {
        if (f->HasParent() || f->FieldDescKind() != fdkData || f->ReadOnly()) return false;
        TCRFieldDesc* cr = access_detail::CRFieldDescOf(f);
        if (!ForceUseAllFields && cr && cr->TableInfo() != table) return false;
        if (cr && cr == FIdentityField && !IdentityFieldIsData()) return false;
        return true;
    };
    for (const auto& f : Fields()) {
        TFieldDesc* field = f.get();
        if (field->HasParent()) {
            TFieldDesc* top = field;
            while (top->ParentField())
                top = top->ParentField();
            if (field->Updateable() && qualifies(top) &&
                std::find(DataFieldDescs.begin(), DataFieldDescs.end(), top) == DataFieldDescs.end())
                DataFieldDescs.push_back(top);
        } else if ((field->Updateable() || field->DataType() == dtTable) && qualifies(field)) {
            DataFieldDescs.push_back(field);
        }
    }
}

void TCRRecordSet::GetDataFieldDescs(TFieldDescArray& List, bool ForceUseAllFields) {
    const int idx = ForceUseAllFields ? 1 : 0;
    if (!FDataFieldDescsIsCached[idx]) {
        TFieldDescArray data;
        FillDataFieldDescs(data, ForceUseAllFields);
        FCachedDataFieldDescs[idx] = std::move(data);
        FDataFieldDescsIsCached[idx] = true;
    }
    List = FCachedDataFieldDescs[idx];
}

void TCRRecordSet::GetKeyAndDataFields(TKeyAndDataFields& Fields, bool ForceUseAllFields) {
    GetKeyFieldDescs(Fields.KeyFieldDescs, ForceUseAllFields);
    GetDataFieldDescs(Fields.DataFieldDescs, ForceUseAllFields);
}

void TCRRecordSet::SetFieldsReadOnly() {
    TCRTableInfo* table = GetUpdatingTableInfo();
    for (const auto& f : Fields())
        if (TCRFieldDesc* field = access_detail::CRFieldDescOf(f.get()))
            field->SetFieldReadOnly(FSetFieldsReadOnly, table);
}

void TCRRecordSet::InitExtFieldsInfo() {
    InitUpdatingTableIdx();
    GetExtFieldsInfo(true);
    DetectIdentityField();
    FExtFieldsInfoInited = true;
}

void TCRRecordSet::GetExtFieldsInfo(bool CallRequestFieldsInfo) {
    if (ExtFieldsInfoIsInternal() || TablesInfo().Count() == 0) return;
    TSQLInfo* info = GetCommand()->GetSQLInfo();
    TCRTablesInfo& tables = TablesInfo();

    TSQLObjectsInfo names(static_cast<size_t>(tables.Count()));
    for (int i = 0; i < tables.Count(); ++i) {
        info->SplitObjectName(tables[i]->TableName(), names[static_cast<size_t>(i)]);
        auto& n = names[static_cast<size_t>(i)];
        n.Name = info->NormalizeName(n.Name, false, true);
        n.Schema = info->NormalizeName(n.Schema, false, true);
        n.Catalog = info->NormalizeName(n.Catalog, false, true);
    }

    TCRColumnsInfo columns;
    try {
        info->ParseColumnsInfo(GetCommand()->SQL(), columns);
    } catch (const Exception&) {
    }
    bool cannotTell = false;
    int defaultTable = -1;
    int starCount = 0;
    int firstStarTable = -2;
    for (int i = 0; i < columns.Count(); ++i) {
        TCRColumnInfo* col = columns[i];
        if (!col->Table.empty() && !FUpdTableIsArtificial) {
            const std::string qualifier = info->NormalizeName(col->Table, false, true);
            for (int t = 0; t < tables.Count(); ++t) {
                const std::string alias = info->NormalizeName(tables[t]->TableAlias(), false, true);
                const bool match =
                    alias.empty()
                        ? (SameText(info->NormalizeName(tables[t]->TableName(), false, true), qualifier) ||
                           SameText(names[static_cast<size_t>(t)].Name, qualifier))
                        : SameText(alias, qualifier);
                if (match) {
                    col->TableIndex = t;
                    break;
                }
            }
        }
        col->Expr = AnsiUpperCase(col->Expr);
        if (col->Name == "*") {
            ++starCount;
            if (col->Table.empty()) {
                cannotTell = true;
                if (firstStarTable == -2) firstStarTable = 0;
            } else if (firstStarTable == -2) {
                firstStarTable = col->TableIndex;
            } else if (firstStarTable != col->TableIndex) {
                cannotTell = true;
            }
            continue;
        }
        if (col->Alias.empty()) col->Alias = col->Expr.empty() ? col->Name : col->Expr;
        if (col->Expr.empty() && col->Table.empty()) {
            auto parser = info->ParserClass() ? info->ParserClass()("") : nullptr;
            if (parser && parser->IsQuasiColumn(AnsiUpperCase(col->Name)))
                col->TableIndex = 0;
            else
                cannotTell = true;
        }
    }
    if (firstStarTable >= 0) defaultTable = firstStarTable;

    const bool needServer = cannotTell && (FExtendedFieldsInfo || FFieldOrigins != foNone || FDefaultValues);
    if ((needServer || FDefaultValues) && CallRequestFieldsInfo) RequestFieldsInfo(names, columns);
    ApplyColumnsInfo(columns, needServer, defaultTable, starCount);
}

void TCRRecordSet::ApplyColumnsInfo(TCRColumnsInfo& Columns, bool ReadFieldsFromServer, int DefaultTable,
                                    int) {
    TSQLInfo* info = GetCommand()->GetSQLInfo();
    const bool ignoreCase = info->IdentCase() == icMixed;
    for (const auto& f : Fields()) {
        TCRFieldDesc* field = access_detail::CRFieldDescOf(f.get());
        if (!field || field->FieldDescKind() != fdkData) continue;
        bool matched = false;
        for (int i = 0; i < Columns.Count(); ++i) {
            TCRColumnInfo* col = Columns[i];
            if (col->Used || col->Name == "*") continue;
            const bool same =
                ignoreCase ? SameText(col->Alias, field->ActualName()) : col->Alias == field->ActualName();
            if (!same) continue;
            if (ReadFieldsFromServer && col->TableIndex < 0) continue;
            if (!col->Name.empty()) {
                col->Used = true;
                if (col->TableIndex >= 0)
                    field->SetTableInfo(TablesInfo()[col->TableIndex]);
                else if (col->Table.empty() && !ReadFieldsFromServer && !field->TableInfo() &&
                         TablesInfo().Count() > 0)
                    field->SetTableInfo(TablesInfo()[0]);
                if (!col->Alias.empty() && col->Alias != col->Name) field->SetActualName(col->Name);
            }
            field->SetDefaultExpr(col->Expr);
            matched = true;
            break;
        }
        if (!matched && !ReadFieldsFromServer && DefaultTable >= 0 && DefaultTable < TablesInfo().Count())
            field->SetTableInfo(TablesInfo()[DefaultTable]);
    }
}

// ---- property ids ---------------------------------------------------------------

bool TCRRecordSet::SetProp(int Prop, const Variant& Value) {
    switch (Prop) {
    case prUniDirectional:
        FUniDirectional = Value.AsBoolean();
        if (FUniDirectional) FFetchAll = false;
        return true;
    case prFetchRows: {
        const int v = Value.AsInteger();
        if (v != FFetchRows) FreeFetchBuffer();
        FFetchRows = v;
        return true;
    }
    case prFetchAll:
        if (!FLockFetchAll) FFetchAll = Value.AsBoolean() && !FUniDirectional;
        return true;
    case prLongStrings:
        FLongStrings = Value.AsBoolean();
        return true;
    case prFlatBuffers:
        FFlatBuffers = Value.AsBoolean();
        return true;
    case prIndexFieldNames:
        SetIndexFieldNames(Value.AsString());
        return true;
    case prCompressBlobMode:
        GetCommand()->SetCompressBlob(static_cast<TCompressBlobMode>(Value.AsInteger()));
        return true;
    case prReadOnly:
        FReadOnly = Value.AsBoolean();
        return true;
    case prLockFetchAll:
        FLockFetchAll = Value.AsBoolean();
        return true;
    case prExtendedFieldsInfo:
        FExtendedFieldsInfo = Value.AsBoolean();
        return true;
    case prDefaultValues:
        FDefaultValues = Value.AsBoolean();
        return true;
    case prFieldOrigins:
        FFieldOrigins = static_cast<TFieldOrigins>(Value.AsInteger());
        return true;
    case prRoAfterUpdate:
        return true;
    case prEncryptedFields:
        FEncryptedFields = Value.AsString();
        return true;
    case prFullRefresh:
        FFullRefresh = Value.AsBoolean();
        return true;
    case prSetFieldsReadOnly:
        FSetFieldsReadOnly = Value.AsBoolean();
        return true;
    case prKeyFields:
        FKeyFields = Value.AsString();
        ClearCachedKeyFieldDescs();
        return true;
    case prUpdatingTable:
        FUpdatingTable = Value.AsString();
        ClearCachedFieldDescs();
        if (FActive) {
            InitUpdatingTableIdx();
            DetectIdentityField();
        }
        return true;
    case prPrefetchedFields:
        FPrefetchedFields = Value.AsString();
        return true;
    case prLiveBlockOnSmartFetch:
        FLiveBlockOnSmartFetch = Value.AsBoolean();
        return true;
    case prInsertAllSetFields:
        FInsertAllSetFields = Value.AsBoolean();
        return true;
    default:
        UnknownProp(Prop);
    }
}

bool TCRRecordSet::GetProp(int Prop, Variant& Value) {
    switch (Prop) {
    case prFetchAll:
        Value = FFetchAll;
        return true;
    case prReadOnly:
        Value = FReadOnly;
        return true;
    case prExtendedFieldsInfo:
        Value = FExtendedFieldsInfo;
        return true;
    case prDefaultValues:
        Value = FDefaultValues;
        return true;
    case prFieldOrigins:
        Value = static_cast<unsigned char>(FFieldOrigins);
        return true;
    case prFullRefresh:
        Value = FFullRefresh;
        return true;
    case prSetFieldsReadOnly:
        Value = FSetFieldsReadOnly;
        return true;
    case prKeyFields:
        Value = FKeyFields;
        return true;
    case prInsertAllSetFields:
        Value = FInsertAllSetFields;
        return true;
    default:
        UnknownProp(Prop);
    }
}
