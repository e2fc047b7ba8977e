// The record set's open and fetch: executing its command, describing the
// result's columns as field descriptors, and moving rows from the session
// straight into the record store's blocks (all at once, on demand with
// read-ahead, or through the background reader); its property ids.
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgLargeObject.h"

#include "data/access/AccessAssert.h"
#include "data/postgresql/PgDataTypeMapUni.h"
#include "data/postgresql/PgSQLReader.h"
#include "data/postgresql/detail/PgProviderTexts.h"
#include "data/postgresql/detail/PgTexts.h"
#include "framework/Cleanup.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace txt = postgresql_detail::pgprov;

namespace {

// A text kept in the string heap is read whole before it is given room of
// its real length there: the wire length is only what the server claims,
// and the bytes it announces may never come. Trailing blanks go when Trim.
template <class Text> void* ReadHeapText(TStringHeap& Heap, const Text& Read, int& Size, bool Trim) {
    using Char = typename Text::value_type;
    size_t n = Read.size();
    if (Trim)
        while (n > 0 && (Read[n - 1] == Char(' ') || Read[n - 1] == Char(0)))
            --n;
    // One character more than the text, for the terminator: two UTF-16 characters take 6 bytes.
    // Size is later set without the terminator, and the heap keeps ownership of the buffer.
    auto* dest = static_cast<Char*>(Heap.NewBuf(static_cast<std::int32_t>((n + 1) * sizeof(Char))));
    std::memcpy(dest, Read.data(), n * sizeof(Char));
    dest[n] = Char(0);
    Size = static_cast<int>(n);
    return dest;
}

} // namespace

// ---- creation ---------------------------------------------------------------------------

TPgSQLRecordSet::TPgSQLRecordSet() {
    FFetchAll = true;
    FFetchRows = 25;
    // The callback given to both the protocol and the read stream, so rows from either source are
    // stored by the same code. It captures this and must not outlive the record set.
    FFetchProc = [this](TPgBufferProvider* Source, int Size, void* Block, int RowNo, int FieldNo) {
        try {
            ReceiveFetchBuffer(Source, Size, Block, RowNo, FieldNo);
        } catch (const std::bad_alloc&) {
            // A value too large for the memory left is the fetch's error,
            // reported as the provider reports its own.
            char text[128];
            std::snprintf(text, sizeof text, postgresql_detail::pgtext::ValueTooLarge, Size);
            throw EPgError(sError, text);
        }
    };
}

// The closing is done here because, once the base destructor runs, virtual calls no longer reach
// this class's overrides. Close and Unprepare are separate steps, and a command still prepared
// after the close is unprepared by the second.
TPgSQLRecordSet::~TPgSQLRecordSet() {
    FDestroying = true;
    RunInDestructor([&] { Close(); });
    RunInDestructor([&] {
        if (FCommand && Command()->GetPrepared()) Command()->Unprepare();
    });
    ReleaseExtFieldsInfo();
}

void TPgSQLRecordSet::CreateCommand() {
    SetCommand(std::make_unique<TPgSQLCommand>());
}

void TPgSQLRecordSet::SetCommand(std::unique_ptr<TCRCommand> Value) {
    TCRRecordSet::SetCommand(std::move(Value));
    // The command gets a link back to this record set. A null command, or one of another class, is
    // stored without it.
    if (auto* cmd = dynamic_cast<TPgSQLCommand*>(FCommand.get())) cmd->SetRecordSet(this);
}

TPgSQLConnection* TPgSQLRecordSet::UsedConnection() {
    return Command()->UsedConnection();
}

// CreateFieldDescs and ReceiveFetchBuffer cast field descriptors to TPgSQLFieldDesc without a
// check, so an override must return that class or one derived from it.
std::unique_ptr<TFieldDesc> TPgSQLRecordSet::CreateFieldDesc() {
    return std::make_unique<TPgSQLFieldDesc>(&DataTypeClass());
}

// ---- prepare ------------------------------------------------------------------------------

void TPgSQLRecordSet::Prepare() {
    // Set before the base class prepares, so code called from there already sees it, and taken
    // back if preparing fails.
    FExplicitlyPrepared = true;
    platform::ScopeFail undo([&] { FExplicitlyPrepared = false; });
    TCRRecordSet::Prepare();
}

void TPgSQLRecordSet::InternalPrepare() {
    TCRRecordSet::InternalPrepare();
    InitFetchCursor();
}

void TPgSQLRecordSet::SetCommandType() {
    TPgSQLCommand* cmd = Command();
    cmd->SetCommandType(cmd->RowsReturn() ? ctCursor : ctStatement);
}

void TPgSQLRecordSet::InitFetchCursor() {
    TPgSQLCommand* cmd = Command();
    // Rows of a call that returns cursors come from its first cursor.
    if (cmd->NativeCursor() && cmd->OutParamsCount() > 0) {
        if (TPgCursor* first = cmd->GetFirstCursor()) {
            // The command has to be executed before the cursor it returns can be prepared in its
            // place.
            if (cmd->GetCursorState() < csExecuted) cmd->Execute();
            cmd->SetCursor(first);
            // If the returned cursor cannot be prepared, the command lets go of it and is
            // unprepared, so no half-switched state remains.
            platform::ScopeFail undo([&] {
                cmd->SetCursor(nullptr);
                cmd->Unprepare();
            });
            cmd->Prepare();
        }
    }
    FFetchCursor = cmd->CursorRef();
    // In the simple flow it is not settled before execution whether rows come back. The command's
    // own cursor is provisionally a statement, and ExecCommand calls SetCommandType once the query
    // has run; a cursor from elsewhere is taken to return rows.
    if (!cmd->UseSimpleProtocolDecision())
        SetCommandType();
    else
        cmd->SetCommandType(cmd->NativeCursor() ? ctStatement : ctCursor);
}

void TPgSQLRecordSet::InternalUnPrepare() {
    TPgSQLCommand* cmd = Command();
    if (!cmd->NativeCursor()) {
        // A cursor that is not the command's own is let go even when Unprepare throws.
        platform::ScopeExit cleanup([&] { cmd->SetCursor(nullptr); });
        cmd->Unprepare();
    }
    TCRRecordSet::InternalUnPrepare();
    cmd->SetCommandType(ctUnknown);
    FExplicitlyPrepared = false;
    FFetchCursor = nullptr;
}

// ---- execute and open ------------------------------------------------------------------------

int TPgSQLRecordSet::CalcPrefetchRows() const {
    // Decides how many rows to read ahead of demand: none for smart fetch or a one-row open, the
    // set number if positive, none if negative. Zero means automatic, the fetch size capped at
    // MaxAutoPrefetch, so a fetch size of 25 gives 25 unless the cap is lower.
    if (FSmartFetchState != sfNone || FOneRowOpen) return 0;
    if (FPrefetchRows > 0) return FPrefetchRows;
    if (FPrefetchRows < 0) return 0;
    return std::min(FFetchRows, MaxAutoPrefetch);
}

void TPgSQLRecordSet::SetOneRowOpen(bool Value) {
    if (Value == FOneRowOpen) return;
    FOneRowOpen = Value;
    // An existing statement handle keeps its own copy of the fetch mode, so it is told the new
    // prefetch number while its other two values are passed back unchanged.
    if (TPgSQLStatement* h = FFetchCursor ? FFetchCursor->StmtHandle() : nullptr)
        h->SetFetchMode(h->FetchAll(), h->FetchSize(), CalcPrefetchRows());
}

void TPgSQLRecordSet::ExecCommand(int Iters, int Offset) {
    TPgSQLCommand* cmd = Command();
    cmd->PrepareFetchConnection();
    // The cursor has already been executed, so a second execution is skipped and its rows are
    // fetched as they are.
    if (cmd->GetCursorState() > csExecuting && FFetchCursor) return;
    // Remembered so that both the failure path and the no-rows path undo a prepare made by this
    // call but leave an earlier one in place.
    const bool wasPrepared = FPrepared;
    {
        platform::ScopeFail undo([&] {
            ReleaseExtFieldsInfo();
            RunAfterFirstError([&] {
                if (!wasPrepared) InternalUnPrepare();
            });
            // A run made just to describe columns raises no AfterExecute event, on failure here or
            // on success at the end.
            if (!FDescribeExecute && cmd->AfterExecute) cmd->AfterExecute(false);
        });
        if (!FPrepared) InternalPrepare();
        if (TPgSQLStatement* h = FFetchCursor ? FFetchCursor->StmtHandle() : nullptr) {
            h->SetWithHold(FCursorWithHold);
            // The fetch mode has to be set before the execution that uses it. The background
            // reader wants the whole result requested at once, just like fetch-all, so neither
            // uses a row limit or a prefetch.
            if (IsFetchAll() || cmd->NeedReader())
                h->SetFetchMode(true, 0, 0);
            else
                h->SetFetchMode(false, FFetchRows, CalcPrefetchRows());
        }
        TCRRecordSet::ExecCommand(Iters, Offset);
        // The simple flow knows only now whether rows came back, which replaces the guess made in
        // InitFetchCursor.
        if (cmd->UseSimpleProtocolDecision()) SetCommandType();
        TPgSQLCommand* batch = cmd->BatchCommand();
        // When a batch command produced the rows, this command takes over its protocol choice and
        // cursor. InitFetchCursor must follow, or FFetchCursor would still refer to the cursor
        // used before.
        if (batch && batch->GetPrepared() && batch->RowsReturn()) {
            cmd->SetCommandType(ctCursor);
            cmd->SetForcedProtocol(batch->ForcedProtocol());
            cmd->SetUseSimpleProtocolDecision(batch->UseSimpleProtocolDecision());
            cmd->SetCursor(batch->OwnCursor());
            InitFetchCursor();
        }
    }
    // Without rows there is nothing to fetch: a statement prepared earlier stays prepared and only
    // its portal is closed, while one prepared by this call is dropped.
    if (cmd->CommandType() != ctCursor) {
        if (wasPrepared)
            cmd->PerformClosePortal();
        else
            InternalUnPrepare();
    }
    if (!FDescribeExecute && cmd->AfterExecute) cmd->AfterExecute(true);
}

void TPgSQLRecordSet::ExecFetch(bool DisableInitFields) {
    // Sends the next FetchBlock down its first-batch path. The prefetch counters below are reset
    // with it, so numbers from an earlier execution cannot steer the new one.
    FIsFetchStart = true;
    FPrefetchedRowCount = 0;
    FAllRowsPrefetched = true;
    TPgSQLCommand* cmd = Command();
    cmd->PrepareFetchConnection();
    // A fetch connection is this record set's alone and takes no lock. The
    // fetch connection is given back after the session's lock.
    platform::ScopeFail undo([&] { cmd->ReleaseFetchConnection(true); });
    // Declared after the scope guard and therefore destroyed before it, which gives the order of
    // release described above.
    TPgSQLProtocolLock lock(cmd->UsedConnection() == cmd->Connection() ? cmd->GetProtocol() : nullptr);
    TCRRecordSet::ExecFetch(DisableInitFields);
}

void TPgSQLRecordSet::InternalOpen(bool DisableInitFields) {
    {
        platform::ScopeFail undo([&] { ReleaseExtFieldsInfo(); });
        TCRRecordSet::InternalOpen(DisableInitFields);
    }
    // Column information that could not be loaded while the fields were created is loaded now that
    // the open is done. CanDisconnect refuses while it is outstanding, so the after-fetch step is
    // called after the load.
    if (FExtFieldsInfoState.NeedInfo != efiNotNeed) {
        LoadExtFieldsInfo();
        DoAfterFetch();
    }
}

void TPgSQLRecordSet::InternalClose() {
    TPgSQLCommand* cmd = Command();
    // Collects the first failure, so an error in closing the command does not keep the base class
    // from closing or the command from being unprepared. It is raised at the end.
    TFirstError first;
    first.Run([&] { cmd->Close(); });
    TCRRecordSet::InternalClose();
    if (!FPrepared) first.Run([&] { InternalUnPrepare(); });
    first.Rethrow();
}

bool TPgSQLRecordSet::IsFullReopen() const {
    // Command() is not const, though nothing is changed here. A cursor that is not the command's
    // own cannot be run again by itself, so it calls for a full reopen.
    auto* self = const_cast<TPgSQLRecordSet*>(this);
    return TCRRecordSet::IsFullReopen() || !self->Command()->NativeCursor();
}

void TPgSQLRecordSet::Reopen() {
    // A partial reopen keeps the prepared statement, so just the portal of the previous run is
    // closed before the next one.
    if (!IsFullReopen()) Command()->PerformClosePortal();
    TCRRecordSet::Reopen();
}

bool TPgSQLRecordSet::CanDisconnect() {
    if (FExtFieldsInfoState.NeedInfo != efiNotNeed) return false;
    return TCRRecordSet::CanDisconnect();
}

bool TPgSQLRecordSet::NeedInitFieldsOnFetch() {
    // Rows of a cursor from elsewhere may have other columns at each run, so the fields are set up
    // again on fetch.
    return !Command()->NativeCursor() || TCRRecordSet::NeedInitFieldsOnFetch();
}

// ---- describing the columns ---------------------------------------------------------------------

void TPgSQLRecordSet::DetectFieldType(const std::string& FieldName, std::int16_t TableCol,
                                      std::uint32_t TypeOid, std::int32_t TypeModifier, std::uint16_t& DBType,
                                      int& DBLength, int& DBScale, TDataType& DataType,
                                      TDataType& SubDataType, int& Length, int& Scale, int& Size, bool& Fixed,
                                      TObjectType*& ObjectType) {
    TPgSQLCommand* cmd = Command();
    TPgSQLTypes::DecodeTypeLength(TypeOid, TypeModifier, DBLength, DBScale);
    DBType = TPgConverterManager::GetDBType(TypeOid);
    // A mapping rule is looked up by field name and database type, length and scale, so those are
    // worked out first. The converter found, if there is one, then takes part in choosing the data
    // type.
    const TFetchConverter* converter = GetMapFetchConverter(FieldName, DBType, DBLength, DBScale);
    Scale = DBScale;
    UsedConnection()->GetTypes()->DetectDataType(TypeOid, converter, DataType, SubDataType, DBLength, Length,
                                                 Scale, Size, Fixed, ObjectType,
                                                 {.LongStrings = FLongStrings,
                                                  .FlatBuffers = FFlatBuffers,
                                                  .OIDAsInt = cmd->OIDAsInt(),
                                                  .EnableBCD = cmd->EnableBCDValue(),
                                                  .EnableFMTBCD = cmd->EnableFMTBCDValue(),
                                                  .CursorAsString = FCursorAsString,
                                                  .UnknownAsString = FUnknownAsString,
                                                  .FieldsAsText = cmd->FieldsAsText()});
    // PostgreSQL numbers system columns below zero, so this is the row's own identifier and not a
    // reference to a large object. The size is computed again because the one found above belongs
    // to the replaced type.
    if (DataType == dtPgLargeObject && TableCol < 0 && SameText(FieldName, "OID")) {
        DataType = dtUInt32;
        Size = DataTypeClass().GetBufferSize(DataType, Length);
    }
}

bool TPgSQLRecordSet::MayTakeFirstRowsAsText() {
    // Fields built from an earlier description read the format that one
    // chose; a mapping rule may read a text value otherwise than the value.
    if (Fields().Count() > 0 || DataTypeMap().Count() > 0) return false;
    TCRConnection* connection = GetConnection();
    const TCRMapRules* rules = connection ? connection->DataTypeMap() : nullptr;
    return !rules || rules->Count() == 0;
}

void TPgSQLRecordSet::CreateFieldDescs() {
    TPgSQLCommand* cmd = Command();
    // If the command was idle, this method prepares or runs it just to learn the columns and puts
    // it back afterwards, on success at the end and on failure through the scope guard.
    const bool wasInactive = cmd->GetCursorState() == csInactive;
    {
        platform::ScopeFail undo([&] {
            if (wasInactive) InternalUnPrepare();
        });
        if (wasInactive) {
            if (cmd->UseSimpleProtocol()) {
                if (cmd->ParsedSQLType() == qtExecuteBlock) return;
                // Tells ExecCommand to raise no AfterExecute event, since the simple flow can
                // learn the columns only by running the query.
                FDescribeExecute = true;
                platform::ScopeExit cleanup([&] { FDescribeExecute = false; });
                ExecCommand(1, 0);
            } else {
                InternalPrepare();
            }
        }
        // Columns wanted before the query has run.
        if (cmd->GetCursorState() < csExecuted) cmd->DescribeDeferred();
        if (cmd->CommandType() != ctCursor) throw Exception(txt::NotRowsReturn);

        TPgSQLStatement* h = FFetchCursor->StmtHandle();
        TPgSQLItemDescs& items = cmd->GetProtocol()->DescribeFields(h);
        // Taking the smaller count keeps the loop inside the item list even if the two disagree.
        const int count = std::min(h->FieldsCount(), static_cast<int>(items.size()));
        FActualFields.assign(static_cast<size_t>(count), 0);
        // c is the position in the field list and i the column on the wire; they part after a
        // composite column. If the second of three columns is a composite with two attributes, the
        // fields number five and FActualFields becomes 0, 1, 4.
        int c = 0;
        for (int i = 0; i < count; ++i) {
            const TPgSQLItemDesc& item = items[static_cast<size_t>(i)];
            std::unique_ptr<TFieldDesc> created = CreateFieldDesc();
            auto* field = static_cast<TPgSQLFieldDesc*>(created.get());
            field->SetName(item.FieldName);
            field->SetActualName(item.FieldName);
            field->SetFieldNo(static_cast<std::uint16_t>(Fields().Count() + 1));
            field->SetTableOID(item.TableOid);
            field->SetTableCol(item.TableCol);

            std::uint16_t dbType = 0;
            int dbLength = 0, dbScale = 0, length = 0, scale = 0, size = 0;
            TDataType dataType = dtUnknown, subDataType = dtUnknown;
            bool fixed = false;
            TObjectType* objectType = nullptr;
            DetectFieldType(item.FieldName, item.TableCol, item.TypeOid, item.TypeModifier, dbType, dbLength,
                            dbScale, dataType, subDataType, length, scale, size, fixed, objectType);
            field->SetDBLength(dbLength);
            field->SetDBScale(dbScale);
            field->SetDBType(dbType);
            // The format the command asked the server for when it described
            // the statement (text for everything through the simple flow).
            field->SetIsTextMode(item.FormatCode == 0);
            field->SetDataType(dataType);
            field->SetSubDataType(subDataType);
            field->SetSize(size);
            field->SetLength(static_cast<std::uint16_t>(length));
            field->SetScale(static_cast<std::uint16_t>(scale));
            field->SetFixed(fixed);
            field->SetObjectType(objectType);
            field->SetActualFieldNo(i);
            FActualFields[static_cast<size_t>(i)] = c;
            Fields().Add(std::move(created));
            // A composite column is followed by the fields of its attributes.
            if (dataType == dtObject) {
                InitObjectFields(objectType, field);
                c = Fields().Count();
            } else {
                ++c;
            }
        }

        if (FExtFieldsInfoState.NeedInfo == efiOnPrepare) {
            if (FExtFieldsInfoState.InfoRecordSet)
                LoadExtFieldsInfo();
            else
                ReleaseExtFieldsInfo();
        } else if (FSmartFetchState != sfKeyOnly && FSmartFetchState != sfDataByKey) {
            TCRTablesInfo& tables = TablesInfo();
            tables.Clear();
            tables.SetCaseSensitive(true);
            ParseCommandTables(tables);
            if (NeedExtFieldsInfo()) {
                FExtFieldsInfoState.NeedInfo = efiOnCreateFields;
                // Before execution and after the last row the information can be loaded at once.
                // In between, a smart fetch for metadata keeps the record set that will supply it,
                // a query without tables drops the request, and otherwise NeedInfo stays set and
                // InternalOpen does the loading.
                const TCursorState s = cmd->GetCursorState();
                if (s <= csExecuting || s == csFetched)
                    LoadExtFieldsInfo();
                else if (FSmartFetchState == sfMetaInfo)
                    FExtFieldsInfoState.InfoRecordSet = GetExtFieldsInfo();
                else if (tables.Count() == 0)
                    ReleaseExtFieldsInfo();
            } else {
                ReleaseExtFieldsInfo();
            }
        }
    }
    if (wasInactive) InternalUnPrepare();
}

// Builds the map from wire column to field position anew; -1 marks a column without a field.
// Fields with actual numbers 2 and 0 give the map 1, -1, 0, so the value of column 1 is skipped
// when it arrives.
void TPgSQLRecordSet::RebuildActualFields(TFieldDescs& List) {
    int columns = 0;
    for (const auto& f : List)
        columns = std::max(columns, f->ActualFieldNo() + 1);
    FActualFields.assign(static_cast<size_t>(std::max(columns, List.Count())), -1);
    for (int i = 0; i < List.Count(); ++i) {
        const int no = List[i]->ActualFieldNo();
        if (no >= 0 && no < static_cast<int>(FActualFields.size()))
            FActualFields[static_cast<size_t>(no)] = i;
    }
}

void TPgSQLRecordSet::SyncKeyFields(TFieldDescs& Received, TFieldDescs& List) {
    // The base class may change the field list, which would leave the positions in FActualFields
    // stale, so the map is rebuilt after it. The same holds for SyncDataFields.
    TCRRecordSet::SyncKeyFields(Received, List);
    RebuildActualFields(List);
}

void TPgSQLRecordSet::SyncDataFields(TFieldDescs& Received, TFieldDescs& List) {
    TCRRecordSet::SyncDataFields(Received, List);
    RebuildActualFields(List);
}

// ---- fetching ------------------------------------------------------------------------------

TPgSQLReadStream* TPgSQLRecordSet::ReadStream(TPgSQLStatement* Stmt) {
    return Stmt->ReadStream();
}

void TPgSQLRecordSet::ReadAhead(TPgSQLStatement* Stmt, TPgSQLProtocol* Protocol) {
    if (Stmt->PrefetchSize() <= 0) return;
    FPrefetchedRowCount = ReadStream(Stmt)->PrefetchStmt(Protocol);
    // True means the prefetch came back full, so the server may have more. With a size of 25, 25
    // rows give true, while 10 rows give false and tell FetchBlock that the result ends after
    // them.
    FAllRowsPrefetched = FPrefetchedRowCount >= Stmt->PrefetchSize();
}

void TPgSQLRecordSet::FetchBlock(TBlockHeader* Block, bool, int& RowsObtained) {
    TPgSQLCommand* cmd = Command();
    TPgSQLProtocol* p = cmd->GetProtocol();
    TPgSQLStatement* h = FFetchCursor ? FFetchCursor->StmtHandle() : nullptr;
    RowsObtained = 0;
    if (!p || !h) return;
    FFetchCodecState = UsedConnection()->CodecState();
    // Row numbers start again in each block. Without this, row 0 of a new block could pass for the
    // row initialized last and keep old bytes and null flags.
    FLastInitRow = -1;
    const bool reader = cmd->NeedReader();

    if (FIsFetchStart) {
        FIsFetchStart = false;
        // The first batch comes straight from the protocol into the block; the stream is used for
        // the rows after it.
        RowsObtained = p->FetchStmt(h, FFetchRows, 0, Block, FFetchProc);
        FNoFetchData = p->NoData(h) || FSmartFetchState == sfDataByKey;
        if (!FNoFetchData && (reader || h->PrefetchSize() > 0)) {
            TPgSQLReadStream* stream = ReadStream(h);
            // Stops a read-ahead still running and empties the store before its encoding settings
            // change and new rows go in.
            stream->Reset(p);
            stream->FUseUnicode = p->Net()->UseUnicode();
            stream->FClientEncoding = p->Net()->ClientEncoding();
            if (reader)
                p->Reader()->Run(stream);
            else
                ReadAhead(h, p);
        }
    } else if (reader) {
        TPgSQLReadStream* stream = ReadStream(h);
        RowsObtained = stream->FetchStmt(p, FFetchRows, Block, FFetchProc);
        // The end flag is read before the data test: once it is set no further row is added, so an
        // empty store then really is the end.
        FNoFetchData = stream->IsLastRow() && !stream->HasData();
    } else {
        const int prefetched = FPrefetchedRowCount;
        // Prefetched rows are used up first. With a fetch size of 25 and 10 rows prefetched, 10
        // are taken here, and if that prefetch was full the protocol call below fills the block on
        // from row 10.
        const int take = prefetched >= FFetchRows ? FFetchRows : prefetched > 0 ? prefetched : 0;
        if (take > 0) RowsObtained = ReadStream(h)->FetchStmt(p, take, Block, FFetchProc);
        FPrefetchedRowCount -= RowsObtained;
        if (FPrefetchedRowCount > 0) {
            FNoFetchData = false;
        } else if (!FAllRowsPrefetched) {
            // Nothing is left over and the last prefetch was short, so the server is not asked
            // again.
            FNoFetchData = true;
        } else if (RowsObtained >= FFetchRows) {
            // The stored rows filled the whole block, so the protocol is asked at the next call.
            FNoFetchData = false;
        } else {
            RowsObtained = p->FetchStmt(h, FFetchRows, RowsObtained, Block, FFetchProc);
            FNoFetchData = p->NoData(h) || FSmartFetchState == sfDataByKey;
            if (!FNoFetchData && h->PrefetchSize() > 0) {
                TPgSQLReadStream* stream = ReadStream(h);
                // The store has been emptied by now, so clearing the flag is enough; left set, it
                // would make ReadNextRow return at once and prefetch nothing.
                stream->SetIsLastRow(false);
                stream->FUseUnicode = p->Net()->UseUnicode();
                stream->FClientEncoding = p->Net()->ClientEncoding();
                ReadAhead(h, p);
            }
        }
    }
    // While another result of the same query waits, the cursor is not marked fetched; FetchAll
    // goes on to that result.
    if (FNoFetchData && !p->HasMoreResultSets()) cmd->SetCursorState(csFetched);
    cmd->UpdateRowsAffected();
}

// The tables of the command's text, parsed once per text: a query reopened
// with other parameter values names the same tables.
void TPgSQLRecordSet::ParseCommandTables(TCRTablesInfo& Tables) {
    TPgSQLCommand* cmd = Command();
    if (FTablesValid && FTablesSQL == cmd->SQL()) {
        for (const ParsedTable& t : FTablesParsed) {
            TCRTableInfo* info = Tables.Add();
            info->SetTableName(t.Name);
            info->SetTableAlias(t.Alias);
            info->SetIsView(t.IsView);
        }
        return;
    }
    // Entries already in the list belong to the caller and are kept out of the cache.
    const int first = Tables.Count();
    try {
        cmd->GetSQLInfo()->ParseTablesInfo(cmd->SQL(), Tables);
    } catch (const Exception&) {
        // Odd SQL only leaves the list shorter.
    }
    FTablesParsed.clear();
    for (int i = first; i < Tables.Count(); ++i)
        FTablesParsed.push_back({Tables[i]->TableName(), Tables[i]->TableAlias(), Tables[i]->IsView()});
    // Stored with whatever was found, even after a parse error, so the same text is not parsed
    // again.
    FTablesSQL = cmd->SQL();
    FTablesValid = true;
}

void TPgSQLRecordSet::ReceiveFetchBuffer(TPgBufferProvider* Source, int Size, void* FetchBlock, int RowNo,
                                         int FieldNo) {
    auto* recBuf = ItemRecBuf(BlockManager().BlockItem(static_cast<TBlockHeader*>(FetchBlock), RowNo));
    if (RowNo != FLastInitRow) {
        // A new row: everything cleared and every field null until its
        // value arrives.
        FLastInitRow = RowNo;
        std::memset(recBuf, 0, static_cast<size_t>(FRecordSize));
        // One null flag per field follows the record data, with 1 for null. Both calls touch just
        // this row, and later values of the same row find FLastInitRow equal and skip them.
        std::memset(recBuf + FDataSize, 1, static_cast<size_t>(Fields().Count()));
    }
    const int index =
        FieldNo < static_cast<int>(FActualFields.size()) ? FActualFields[static_cast<size_t>(FieldNo)] : -1;
    // A column without a field still has its bytes in the source. They are read and dropped, or
    // the next column's length would be taken from the middle of this value.
    if (index < 0) {
        if (Size > 0) {
            int n = Size;
            Source->ReadStringAsBytes(n);
        }
        return;
    }
    const TFieldDesc& field = *Fields()[index];
    const TDataType dataType = field.DataType();
    // A blob or memo value, its data object and its piece are carved from
    // the store's block rather than made one by one on the heap.
    std::optional<TBlobStore::Use> carve;
    if (dataType == dtMemo || dataType == dtWideMemo || dataType == dtBlob) carve.emplace(FFetchedBlobs);
    // Done before the null test, so a complex field has its object even when the value is null.
    if (field.IsComplex()) CreateComplexField(recBuf, field);
    if (Size == -1 || field.ActualFieldNo() < 0) {
        if (Size > 0) {
            int n = Size;
            Source->ReadStringAsBytes(n);
        }
        return;
    }
    // Field numbers start at 1 and the flags at 0, hence the minus one.
    recBuf[FDataSize + field.FieldNo() - 1] = 0;
    std::uint8_t* dataArea = recBuf + field.DataOffset();
    void* dest = dataArea;
    int destSize = -1;
    // Two of the field's bytes hold the 16-bit length that StoreLen writes below, so they are not
    // available to the value.
    if (field.HasValueLen()) destSize = field.Size() - 2;
    int size = Size;
    const bool trim = field.Fixed() && FTrimFixedChar;
    // Both wire forms of a text are its characters.
    if (dataType == dtExtString)
        dest = ReadHeapText(StringHeap(), Source->ReadAnsiString(Size), size, trim);
    else if (dataType == dtExtWideString)
        dest = ReadHeapText(StringHeap(), Source->ReadWideString(Size), size, trim);
    else if (static_cast<const TPgSQLFieldDesc&>(field).IsTextMode())
        TPgTextConverter::ReadValue(Source, size, dest, dataType, field.SubDataType(), trim, FFetchCodecState,
                                    destSize);
    else
        TPgBinaryConverter::ReadValue(Source, size, dest, dataType, field.SubDataType(), trim,
                                      FFetchCodecState, destSize);
    // When dest was moved away from the record, the value lies elsewhere and the record's slot
    // receives the pointer to it.
    if (dest != dataArea) storage_detail::StoreSlot(dataArea, dest);
    if (field.HasValueLen())
        storage_detail::StoreLen(recBuf + field.Offset(), static_cast<std::uint16_t>(size));
}

bool TPgSQLRecordSet::HasLargeObjectsToRead() {
    // With deferred reading, or without caching of blobs, the contents are not loaded along with
    // the rows.
    if (FDeferredBlobRead || !FCacheBlobs) return false;
    for (const auto& field : Fields())
        if (field->DataType() == dtPgLargeObject) return true;
    return false;
}

void TPgSQLRecordSet::ProcessFetchedBlock(TBlockHeader* Block, bool) {
    if (!Block || Block->UsedItems == 0 || !HasLargeObjectsToRead()) return;
    // While all rows are still coming the session cannot call the server's
    // functions: the objects of the whole store are read once it is done.
    const TCursorState state = Command()->GetCursorState();
    if (state == csFetchingAll) return;
    if (IsFetchAll()) {
        // In fetch-all mode the reading waits for the block that ends the result and then starts
        // from the first item, so blocks that came before it are covered too.
        if (state == csFetched) ReadBlobs(GetFirstItem());
        return;
    }
    ReadBlobs(BlockManager().BlockItem(Block, 0));
}

void TPgSQLRecordSet::ReadBlobs(TItemHeader* First) {
    // One read piece serves every object; an object that fills at least
    // half of it keeps it, and the next one gets a new piece.
    PPieceHeader shared = nullptr;
    // Frees the last piece also when a read throws; if no piece is held the pointer is null, which
    // free accepts.
    platform::ScopeExit cleanup([&] { std::free(shared); });
    for (TItemHeader* item = First; item; item = item->Next) {
        std::uint8_t* buf = ItemRecBuf(item);
        for (const auto& field : Fields()) {
            if (field->DataType() != dtPgLargeObject) continue;
            auto* object = dynamic_cast<TPgSQLLargeObject*>(FieldObject(buf, *field));
            // A null value may leave an object that refers to nothing on the server, so there is
            // nothing to read for it.
            if (!object || !object->IsCreated()) continue;
            if (!shared) TCRBlobData::AllocPiece(shared, DefaultPieceSize);
            object->ReadBlob(shared);
        }
    }
}

bool TPgSQLRecordSet::ProcessFetchedException(Exception& E) {
    auto* pg = dynamic_cast<EPgError*>(&E);
    // Errors of other kinds are not handled here, and the cursor state is left alone.
    if (!pg) return false;
    TPgSQLCommand* cmd = Command();
    // The state changes before the close, so the cursor no longer counts as fetching while it is
    // being closed.
    cmd->SetCursorState(csFetched);
    // The server's error says what went wrong; closing the portal after it
    // may fail only as its consequence.
    RunAfterFirstError([&] { cmd->Close(); });
    cmd->Connection()->ProcessInternalException(*pg, cmd->Component());
}

void TPgSQLRecordSet::DoBeforeFetch(bool& Cancel) {
    TCRRecordSet::DoBeforeFetch(Cancel);
    // The rest applies to a cancelled fetch: rows still on their way are read and thrown away,
    // with no block and an empty callback, so they do not stay in the session.
    if (!Cancel) return;
    TPgSQLCommand* cmd = Command();
    TPgSQLProtocol* p = cmd->GetProtocol();
    TPgSQLStatement* h = FFetchCursor ? FFetchCursor->StmtHandle() : nullptr;
    if (p && h) {
        TPgSQLProtocolLock lock(UsedConnection()->MultipleConnections() ? p : nullptr);
        for (;;) {
            if (p->ProtocolState() != psStmtFetching && h->FetchAll()) break;
            // Falls back to 25 rows a turn when no positive fetch size is set.
            const int rows = p->FetchStmt(h, FFetchRows > 0 ? FFetchRows : 25, 0, nullptr, TFetchFieldProc());
            // Ends at the end of the result or on an empty batch. Without fetch-all one batch is
            // enough, because the rest has not been requested.
            if (p->NoData(h) || rows == 0 || !FFetchAll) break;
        }
    }
    cmd->SetCursorState(csFetched);
    if (NeedUnPrepareAfterFetch()) {
        InternalUnPrepare();
        FPrepared = false;
    }
}

void TPgSQLRecordSet::FetchAll() {
    TPgSQLCommand* cmd = Command();
    const TCursorState state = cmd->GetCursorState();
    // Before execution there is nothing to fetch, and in the later states the rows are already
    // here or being fetched, so a nested call returns at once.
    if (state != csExecuted && state != csFetching) return;
    // ProcessFetchedBlock leaves large objects alone in this state; they are read in one pass at
    // the end of this method.
    cmd->SetCursorState(csFetchingAll);
    {
        // Restores a settled state even if a fetch throws. A cursor that became inactive meanwhile
        // was closed and is left so.
        platform::ScopeExit cleanup([&] {
            if (cmd->GetCursorState() != csInactive) cmd->SetCursorState(csFetched);
        });
        for (;;) {
            while (Fetch(false)) {
                if (FNoFetchData) break;
            }
            TPgSQLConnection* used = UsedConnection();
            TPgSQLProtocol* p = cmd->GetProtocol();
            if (used && used->GetConnected() && p && p->HasMoreResultSets() &&
                cmd->GetCursorState() != csInactive) {
                // Only the last result of a multi-statement text is kept.
                FreeData();
                InitData();
                FEOF = false;
                FIsFetchStart = true;
                CheckFieldDescs();
                cmd->SetCursorState(csFetchingAll);
                continue;
            }
            break;
        }
    }
    // Runs after the scope above has set the state to fetched, when no more rows are coming
    // through the session.
    if (HasLargeObjectsToRead()) ReadBlobs(GetFirstItem());
}

void TPgSQLRecordSet::SetToEnd() {
    // The last row is known only when the whole result is in memory, so everything is fetched
    // before the base class moves.
    FetchAll();
    TCRRecordSet::SetToEnd();
}

// ---- properties -------------------------------------------------------------------------

bool TPgSQLRecordSet::SetProp(int Prop, const Variant& Value) {
    TPgSQLCommand* cmd = Command();
    switch (Prop) {
    case prFetchRows: {
        const int v = Value.AsInteger();
        // Compared before the base class stores the new value, since afterwards the two would be
        // equal.
        const bool changed = v != FFetchRows;
        TCRRecordSet::SetProp(Prop, Value);
        if (changed && FFetchCursor && FFetchCursor->StmtHandle()) {
            TPgSQLStatement* h = FFetchCursor->StmtHandle();
            // The prefetch number is worked out again because in automatic mode it follows the
            // fetch size.
            h->SetFetchMode(h->FetchAll(), v, CalcPrefetchRows());
        }
        return true;
    }
    case prPrefetchRows: {
        const int v = Value.AsInteger();
        if (v != FPrefetchRows) {
            FPrefetchRows = v;
            if (TPgSQLStatement* h = FFetchCursor ? FFetchCursor->StmtHandle() : nullptr)
                h->SetFetchMode(h->FetchAll(), h->FetchSize(), CalcPrefetchRows());
        }
        return true;
    }
    case prCommandTimeout:
        cmd->SetCommandTimeout(Value.AsInteger());
        return true;
    case prSimpleQueryExecute:
        // False returns the choice to automatic rather than forcing another protocol, so the
        // simple flow may still be used.
        cmd->SetForcedProtocol(Value.AsBoolean() ? pv20 : pvAuto);
        return true;
    case prOIDAsInt:
        cmd->SetOIDAsInt(Value.AsBoolean());
        return true;
    case prCacheBlobs:
        FCacheBlobs = Value.AsBoolean();
        return true;
    case prDeferredBlobRead:
        FDeferredBlobRead = Value.AsBoolean();
        return true;
    case prCursorAsString:
        FCursorAsString = Value.AsBoolean();
        return true;
    case prUnknownAsString:
        FUnknownAsString = Value.AsBoolean();
        return true;
    case prFieldsAsText:
        cmd->SetFieldsAsText(Value.AsBoolean());
        return true;
    case prUseParamTypes:
        cmd->SetUseParamTypes(Value.AsBoolean());
        return true;
    case prCursorWithHold: {
        const bool v = Value.AsBoolean();
        if (v != FCursorWithHold) {
            // ExecCommand hands this setting to the statement before running it, so a statement
            // prepared under the old value is dropped first. Setting the same value again keeps
            // it.
            UnPrepare();
            FCursorWithHold = v;
        }
        return true;
    }
    case prDistinctParams:
        // A change of this setting also drops the prepared statement, and this must happen before
        // the command takes the new value.
        if (Value.AsBoolean() != cmd->DistinctParams()) {
            UnPrepare();
            cmd->SetProp(prDistinctParams, Value);
        }
        return true;
    default:
        return TCRRecordSet::SetProp(Prop, Value);
    }
}

bool TPgSQLRecordSet::GetProp(int Prop, Variant& Value) {
    TPgSQLCommand* cmd = Command();
    switch (Prop) {
    case prFetchRows:
        Value = FFetchRows;
        return true;
    case prPrefetchRows:
        // The setting as it was given, not the number in effect: 0 stands for automatic and a
        // negative value for no prefetch, as CalcPrefetchRows reads them.
        Value = FPrefetchRows;
        return true;
    case prCommandTimeout:
        Value = cmd->CommandTimeout();
        return true;
    case prSimpleQueryExecute:
        // True just for the forced simple protocol; with the automatic choice it is false even if
        // the command ends up using the simple flow.
        Value = cmd->ForcedProtocol() == pv20;
        return true;
    case prOIDAsInt:
        Value = cmd->OIDAsInt();
        return true;
    case prCacheBlobs:
        Value = FCacheBlobs;
        return true;
    case prDeferredBlobRead:
        Value = FDeferredBlobRead;
        return true;
    case prCursorAsString:
        Value = FCursorAsString;
        return true;
    case prUnknownAsString:
        Value = FUnknownAsString;
        return true;
    case prFieldsAsText:
        Value = cmd->FieldsAsText();
        return true;
    case prUseParamTypes:
        Value = cmd->UseParamTypes();
        return true;
    case prCursorWithHold:
        Value = FCursorWithHold;
        return true;
    case prDistinctParams:
        Value = cmd->DistinctParams();
        return true;
    default:
        return TCRRecordSet::GetProp(Prop, Value);
    }
}
