// The provider record set's field descriptions and mapping rules, smart
// fetch and field encryption.
#include "data/access/CRRecordSet.h"

#include "data/access/AccessAssert.h"
#include "data/access/DAConsts.h"
#include "data/access/detail/CRRecordSetHelpers.h"
#include "framework/Cleanup.h"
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
// ---- field descriptions and mapping rules -------------------------------------------

void TCRRecordSet::ParseCommandTables(TCRTablesInfo& Tables) {
    try {
        GetCommand()->GetSQLInfo()->ParseTablesInfo(GetCommand()->SQL(), Tables);
    } catch (const Exception&) {
        // SQL the parser cannot read names no tables: its fields are then
        // tied to none, as for a query without a FROM.
    }
}

// The order matters here: the table list must be filled before the base class builds the
// descriptors, and both the encryption setup and the mapping pass below walk the finished
// Fields(). A table list that already has entries is kept as it is.
void TCRRecordSet::InternalInitFieldDescs() {
    // The tables of the query let the provider tell which table each column
    // comes from.
    if (FAutoInitFields && TablesInfo().Count() == 0 && !GetCommand()->SQL().empty())
        ParseCommandTables(TablesInfo());
    TMemData::InternalInitFieldDescs();
    // Runs after the base call because it resets the encryption state of the new descriptors and
    // checks their data types.
    SetupEncryptedFields();

    TCRConnection* connection = GetConnection();
    TCRMapRules* connectionRules = connection ? connection->DataTypeMap() : nullptr;
    // The data set's own map must be enabled for the pass to run at all, but it may be empty:
    // rules held by the connection are enough then.
    if (DataTypeMap().Enabled() &&
        (DataTypeMap().Count() > 0 || (connectionRules && connectionRules->Count() > 0))) {
        for (const auto& f : Fields()) {
            TCRFieldDesc* field = access_detail::CRFieldDescOf(f.get());
            if (!field) continue;
            // Both are cleared first, so a field that no longer matches a rule does not keep the
            // one from an earlier pass.
            field->FMapRule = nullptr;
            field->FOnDemandConverter = nullptr;
            TCRMapRule* rule = nullptr;
            // The rule comes back through the third argument. Scale goes before length here and in
            // GetMapRule, while GetMapFetchConverter and the Detect calls take length first; both
            // are plain ints, so the compiler will not catch a swap.
            const TOnDemandConverter* converter = GetMapOnDemandConverter(
                field->Name(), field->DataType(), rule, field->DBScale(), field->DBLength(), field->DBType());
            if (!rule) continue;
            field->FMapRule = rule;
            // A rule without a converter is still recorded in FMapRule, but the mapped length and
            // scale are then left untouched.
            if (!converter) continue;
            field->FOnDemandConverter = converter;
            field->FMapHasValueLen = HasValueLen(converter->DestDataType());
            // The first source that has an answer wins: the rule's own length, the converter's
            // calculation, 20 for a target type with a value length, then the field's length. A
            // rule length of 0 counts as given; a negative one means not given. So a rule with -1,
            // no calculation and a value length yields 20.
            if (rule->FieldLength() >= 0)
                field->FMapLength = rule->FieldLength();
            else if (converter->CalcLength())
                field->FMapLength = converter->CalcLength()(field->Length());
            else if (field->FMapHasValueLen)
                field->FMapLength = 20;
            else
                field->FMapLength = field->Length();
            // Scale follows the same order as length but has no fixed fallback: without a rule
            // value or a calculation the field's own scale is used.
            if (rule->FieldScale() >= 0)
                field->FMapScale = rule->FieldScale();
            else if (converter->CalcScale())
                field->FMapScale = converter->CalcScale()(field->Scale());
            else
                field->FMapScale = field->Scale();
        }
    }
}

// Rules by field name are tried before rules by database type, and within each kind the data set
// comes before the connection. A connection rule for a field name therefore beats a data set rule
// for that field's type.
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

// Looks the converter up by the database type, where GetMapOnDemandConverter goes by the field's
// data type. It also has no shortcut for a rule that changes nothing.
const TFetchConverter* TCRRecordSet::GetMapFetchConverter(const std::string& FieldName, std::uint16_t DBType,
                                                          int DBLength, int DBScale) {
    TCRMapRule* rule = GetMapRule(FieldName, DBType, DBScale, DBLength);
    if (!rule) return nullptr;
    TConverterManager* manager = DataTypeMap().GetConverterManager();
    return manager ? manager->DetectFetchConverter(DBType, DBLength, DBScale, rule->DataType()) : nullptr;
}

// Gives back two results that callers must tell apart. MapRule is null when no rule matched or the
// rule would change nothing; a null return with MapRule set means a rule applies but no converter
// was found for it.
const TOnDemandConverter* TCRRecordSet::GetMapOnDemandConverter(const std::string& FieldName,
                                                                TDataType DataType, TCRMapRule*& MapRule,
                                                                int DBScale, int DBLength,
                                                                std::uint16_t DBType) {
    MapRule = GetMapRule(FieldName, DBType, DBScale, DBLength);
    if (!MapRule) return nullptr;
    const TDataType target = MapRule->DataType();
    // The extended string types count as equal to their plain forms, so a rule to dtString on a
    // dtExtString field is no change of type.
    const bool sameType = target == DataType || (target == dtString && DataType == dtExtString) ||
                          (target == dtWideString && DataType == dtExtWideString);
    // A rule to the same type still counts when it alters the size. With a database length of 50,
    // a rule length of 50 or -1 is dropped, while 30 keeps the rule; scale is compared the same
    // way.
    if (sameType && (MapRule->FieldLength() < 0 || MapRule->FieldLength() == DBLength) &&
        (MapRule->FieldScale() < 0 || MapRule->FieldScale() == DBScale)) {
        // InternalInitFieldDescs tests the rule before the converter, so the dropped rule must be
        // cleared here as well.
        MapRule = nullptr;
        return nullptr;
    }
    TDataType source = DataType;
    // Variable byte types are looked up under their fixed counterparts, so converters need to be
    // registered just for dtBytes and dtExtBytes.
    if (source == dtVarBytes) source = dtBytes;
    if (source == dtExtVarBytes) source = dtExtBytes;
    TConverterManager* manager = DataTypeMap().GetConverterManager();
    return manager ? manager->DetectOnDemandConverter(source, target) : nullptr;
}

// ---- smart fetch -------------------------------------------------------------------------

TFetchedStatus TCRRecordSet::FetchState(const void* RecBuf) const {
    // Without smart fetch the state byte is not read and a row counts as complete, so callers need
    // no test of their own.
    if (FSmartFetchState == sfNone) return fsFetched;
    return static_cast<TFetchedStatus>(static_cast<const std::uint8_t*>(RecBuf)[FFetchStateOffset]);
}

// Setting the state also zeroes the four bytes at FRefCountOffset, so a count kept there does not
// survive this call.
void TCRRecordSet::SetFetchState(void* RecBuf, TFetchedStatus Value) {
    auto* bytes = static_cast<std::uint8_t*>(RecBuf);
    bytes[FFetchStateOffset] = static_cast<std::uint8_t>(Value);
    std::memset(bytes + FRefCountOffset, 0, 4);
}

// The pointer is copied bytewise because its place in the record is a plain byte offset, which
// need not be aligned for a pointer.
void TCRRecordSet::SetItemPtr(void* RecBuf, TItemHeader* Item) {
    std::memcpy(static_cast<std::uint8_t*>(RecBuf) + FItemPtrOffset, &Item, sizeof Item);
}

// Leads from a record buffer, which may be a caller's copy, back to the row in the list.
// CheckFetched relies on it to find the neighbours to fetch.
TItemHeader* TCRRecordSet::ItemPtr(const void* RecBuf) const {
    TItemHeader* item = nullptr;
    std::memcpy(&item, static_cast<const std::uint8_t*>(RecBuf) + FItemPtrOffset, sizeof item);
    return item;
}

// Complex values are released before the block that holds their slots is freed. The pointer is
// then cleared, so a second call does nothing. FetchDataByKey, by contrast, keeps the block and
// just empties it for the next run.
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
    // Scanning stays off after this call, through the following stages as well; RestoreOriginalSQL
    // is what turns it on again.
    if (scan.AsBoolean()) cmd->SetProp(prScanParams, false);
    cmd->SetSQL(Text);
}

// With 2 parameters of its own and a run of 3 rows on 2 key fields, the command holds 8
// parameters, and this cuts them back to 2. FOriginalParamsCount must have been taken by
// SmartFetchOpen first.
void TCRRecordSet::ClearDataByKeyParams() {
    // Parameters past the data set's own ones belong to the last key run.
    GetCommand()->Params().Truncate(FOriginalParamsCount);
}

// Undoes what SmartFetchOpen and the key runs did to the command. Scanning is switched on last:
// were it on while the text is put back, the parameters would be scanned again and could lose
// their descriptors.
void TCRRecordSet::RestoreOriginalSQL() {
    TCRCommand* cmd = GetCommand();
    cmd->Close();
    ClearDataByKeyParams();
    SetCommandText(FOriginalSQL);
    cmd->SetProp(prScanParams, true);
    FOriginalSQLSaved = false;
}

// CreateFieldDescs writes to FFields, so the emptied FTmpFields is swapped into its place for the
// call. The swap back happens on an exception too. Afterwards FTmpFields describes the columns of
// the current stage and FFields is as it was, ready for SyncKeyFields or SyncDataFields to
// compare.
void TCRRecordSet::DescribeReceivedFields() {
    FTmpFields->Clear();
    std::swap(FFields, FTmpFields);
    platform::ScopeExit cleanup([&] { std::swap(FFields, FTmpFields); });
    CreateFieldDescs();
}

// Opens in stages. The first statement supplies the full field list, the second loads the key and
// prefetched columns of the rows, and the remaining values are read later, in runs, when
// CheckFetched meets a row without them. The same command carries each stage, so its own text and
// parameter count are saved first.
void TCRRecordSet::SmartFetchOpen() {
    ACCESS_ASSERT(FSQLGenerator != nullptr, dacons::SAssertionFailure, "CRAccess");
    TCRCommand* cmd = GetCommand();
    FOriginalSQL = cmd->UserSQL();
    FOriginalParamsCount = cmd->Params().Count();
    FOriginalSQLSaved = true;
    // If a stage throws, the command gets its own text and parameters back, so the next open does
    // not start from a stage text.
    platform::ScopeFail undo([&] {
        RunAfterFirstError([&] { RestoreOriginalSQL(); });
        FSmartFetchState = sfMetaInfo;
    });
    FSmartFetchState = sfMetaInfo;
    SetCommandText(FSQLGenerator->GenerateSmartFetchMetaInfoSQL());
    ExecCommand(1, 0);
    CheckFieldDescs();
    cmd->Close();
    // A handler that is set replaces the built-in analysis. Either way this works on the full
    // field list, before the key stage brings in its narrower set of columns.
    if (FillExtFieldsInfo)
        FillExtFieldsInfo();
    else
        InitExtFieldsInfo();

    FSmartFetchState = sfKeyOnly;
    // A key statement supplied by the callback takes precedence; an empty one falls back to the
    // generated statement, which also takes the prefetched fields into account.
    std::string keySQL = GetKeyValuesSQL ? GetKeyValuesSQL() : std::string();
    if (keySQL.empty()) keySQL = FSQLGenerator->GenerateSmartFetchKeyOnlySQL(FPrefetchedFields);
    SetCommandText(keySQL);
    ExecCommand(1, 0);
    DescribeReceivedFields();
    // The columns of the key statement stand at other positions than in the full list, so the
    // descriptors are renumbered before FetchAll reads rows through them.
    SyncKeyFields(*FTmpFields, Fields());
    FetchAll();
    // Set after the key rows are in: CheckFetched acts in this state alone, so reads made while
    // the list is being loaded do not start a fetch by key.
    FSmartFetchState = sfDataByKey;
}

namespace {

// Compares what decides how a column is stored and converted. The actual column name is used, not
// the field's name, and letter case counts just when the record set is case sensitive.
bool SameFieldDescription(const TCRFieldDesc& a, const TCRFieldDesc& b, bool caseSensitive) {
    return a.DBType() == b.DBType() && a.DBLength() == b.DBLength() && a.DBScale() == b.DBScale() &&
           a.DataType() == b.DataType() &&
           (caseSensitive ? a.ActualName() == b.ActualName() : SameText(a.ActualName(), b.ActualName()));
}

} // namespace

// Matches the key statement's columns to the full field list by name. Any mismatch throws, since
// values would otherwise be read into the wrong field.
void TCRRecordSet::SyncKeyFields(TFieldDescs& Received, TFieldDescs& Fields) {
    if (Received.Count() == 0) throw ESmartFetchError(dacons::SKeyFieldsNotFound);
    for (const auto& f : Fields) {
        if (TCRFieldDesc* field = access_detail::CRFieldDescOf(f.get()))
            field->FIsImplicityPrefetched = field->FIsPrefetched = false;
        // -1 marks a field the key statement does not supply. Fields found below get their real
        // number back; the rest keep -1 until SyncDataFields numbers them.
        if (f->FieldDescKind() != fdkCalculated) f->SetActualFieldNo(-1);
    }
    TCRTableInfo* updating = GetUpdatingTableInfo();
    for (const auto& r : Received) {
        TCRFieldDesc* received = access_detail::CRFieldDescOf(r.get());
        if (!received) continue;
        // Hidden columns of tables other than the updating one are passed over instead of raising
        // an error.
        if (received->Hidden() && received->TableInfo() != updating) continue;
        TCRFieldDesc* field = access_detail::CRFieldDescOf(Fields.FindField(received->Name()));
        if (!field) throw ESmartFetchError(dacons::SKeyFieldsNotFound);
        if (!SameFieldDescription(*field, *received, IsCaseSensitive()))
            throw ESmartFetchError(dacons::SFieldsNotCorresponding);
        field->SetActualFieldNo(received->ActualFieldNo());
        field->FIsImplicityPrefetched = true;
        // FIsPrefetched depends on a prefetch list being set, and then covers the key columns
        // received as well. With an empty list just FIsImplicityPrefetched is raised.
        field->FIsPrefetched = !FPrefetchedFields.empty();
    }
}

// Matches by position, not by name: column i of the data statement must describe field i. Extra
// columns at the end are allowed unless they are visible data fields. With 5 fields and 6 columns,
// the sixth passes if it is hidden.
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

// Fields of other kinds have no column to load, so they count as present and do not start a fetch.
bool TCRRecordSet::IsFieldPrefetched(const TFieldDesc& Field) {
    if (Field.FieldDescKind() != fdkData) return true;
    const auto* field = Field.AsCRFieldDesc();
    return field && field->IsPrefetched();
}

// Asking for the null flag is what pulls in a missing row. While FInFetching is set the check is
// skipped, because the record is just being filled.
bool TCRRecordSet::GetNull(const TFieldDesc& Field, void* RecBuf) {
    if (!FInFetching) CheckFetched(RecBuf, &Field);
    return TMemData::GetNull(Field, RecBuf);
}

// Completes the row behind RecBuf when a field is needed that the key stage did not load. A null
// Field asks for the whole row, so the prefetch test is left out. The FIsFetchingDataByKey test
// keeps reads made by the fetch itself from starting another one.
void TCRRecordSet::CheckFetched(void* RecBuf, const TFieldDesc* Field) {
    if (FSmartFetchState != sfDataByKey || FIsFetchingDataByKey || !RecBuf) return;
    if (Field && IsFieldPrefetched(*Field)) return;
    if (FetchState(RecBuf) != fsNotFetched) return;
    TItemHeader* item = ItemPtr(RecBuf);
    if (!item) return;

    // A run of unfetched rows around the one asked for.
    std::vector<TItemHeader*> run{item};
    // Following rows are taken first, then preceding ones while there is room, each way stopping
    // at the first row already fetched. With FFetchRows at 25 and 10 unfetched rows after this
    // one, the run holds 11 and can take 14 more from before it. The requested row is included
    // even if FFetchRows is 0.
    for (TItemHeader* p = item->Next;
         p && static_cast<int>(run.size()) < FFetchRows && FetchState(ItemRecBuf(p)) == fsNotFetched;
         p = p->Next)
        run.push_back(p);
    // Inserting at the front keeps the run in list order.
    for (TItemHeader* p = item->Prev;
         p && static_cast<int>(run.size()) < FFetchRows && FetchState(ItemRecBuf(p)) == fsNotFetched;
         p = p->Prev)
        run.insert(run.begin(), p);

    const int countBefore = FRecordCount;
    FetchDataByKey(run);
    // The row was deleted on the server: it is gone from the list too.
    bool found = false;
    // The old pointer is just compared, not followed, because SyncBlocks may have handed that item
    // to DeleteItem.
    for (TItemHeader* p = FirstItem; p && !found; p = p->Next)
        found = p == item;
    // Other rows of the run may have been removed as well, so listeners are told before the
    // exception for this row is thrown.
    if (FRecordCount != countBefore && OnDataChanged) OnDataChanged();
    if (!found) throw ESmartFetchError(dacons::SRecordNotFound);
    // RecBuf may be a copy of the row, so the completed record is copied into it from the list.
    BlockManager().GetRecord(item, RecBuf);
}

// Reads the missing values of a run with one statement: the keys go in as parameters, the rows
// come back into FSmartFetchBlock, and SyncBlocks moves them to the list. FetchState still says
// not fetched for these rows until that last step.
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
    // The block is reused between runs. Its complex values are released and its count set to 0, so
    // SyncBlocks cannot match rows left from the run before.
    if (FSmartFetchBlock) {
        ClearBlockComplexFields(FSmartFetchBlock, FSmartFetchBlock->UsedItems);
        FSmartFetchBlock->UsedItems = 0;
    }
    // The generator copy, the key fields and the prepared statement are made on the first run and
    // kept. Later runs just have to remove the parameters added by the run before.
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
    // With 2 key fields, parameter 5 belongs to row 5 / 2 = 2 and key 5 % 2 = 1, both counted from
    // 0. The generator must number its parameters in the same order.
    for (int i = 0; i < FSmartFetchInfo->ParamsInfo.Count(); ++i) {
        TDAParamInfo* info = FSmartFetchInfo->ParamsInfo[i];
        const size_t row = static_cast<size_t>(i) / keys.size();
        TFieldDesc* key = keys[static_cast<size_t>(i) % keys.size()];
        TParamDesc* param = cmd->AddParam();
        param->SetName(info->ParamName);
        param->SetDataType(key->DataType());
        param->SetParamType(pdInput);
        Variant v;
        // If the statement has more parameters than the run has key values, the extra ones are
        // given an empty Variant.
        if (row < Run.size()) GetFieldAsVariant(*key, ItemRecBuf(Run[row]), v);
        param->SetValue(v);
        info->ParamRef = param;
    }
    SetCommandText(sql);
    ExecCommand(1, 0);
    // Each run selects the same columns, so comparing and renumbering them once is enough.
    if (!FDataFieldsWasSynchronized) {
        DescribeReceivedFields();
        SyncDataFields(*FTmpFields, Fields());
        FDataFieldsWasSynchronized = true;
    }
    InternalFetch(false);
    SyncBlocks(Run);
}

// Pairs received rows with list rows by key value, because the server may return them in another
// order. A row of the run without a partner no longer exists on the server and is removed. The
// result tells whether that happened.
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
            // A received row serves one list row. If two list rows share a key, the second has to
            // find a received row of its own.
            if (taken[static_cast<size_t>(i)]) continue;
            void* source = ItemRecBuf(BlockManager().BlockItem(FSmartFetchBlock, i));
            bool equal = true;
            for (TFieldDesc* key : keys) {
                Variant a, b;
                GetFieldAsVariant(*key, target, a);
                GetFieldAsVariant(*key, source, b);
                // Two nulls count as equal here, unlike in SQL; a null and a value do not.
                if (a.IsNull() != b.IsNull() || (!a.IsNull() && !VarSameValue(a, b))) {
                    equal = false;
                    break;
                }
            }
            if (equal) match = i;
        }
        // The status fields are set before DeleteItem, while the item is still there to be
        // written. If the block is missing or empty, this branch takes each unfetched row of the
        // run.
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
        // The target's complex values must go first: CopyRecord overwrites the slots that refer to
        // them, and they could not be released afterwards.
        if (FHasComplexFields) FreeComplexFields(target, true);
        BlockManager().CopyRecord(source, item);
        // The values now belong to the row in the list.
        if (FHasComplexFields)
            for (const auto& f : Fields())
                if (f->IsComplex() && IsDataFieldDesc(*f)) ClearSlot(ItemRecBuf(source), *f);
        // Written after the copy, which may bring over the received row's state and item pointer.
        // The pointer must lead to the list item, not to the one in the block.
        SetFetchState(target, fsFetched);
        SetItemPtr(target, item);
    }
    // Removed rows leave gaps in the numbering, so it is redone once for the whole run, unless the
    // list is now empty.
    if (removed && FirstItem) ReorderItems(FirstItem, roFull);
    return removed;
}

// ---- field encryption ---------------------------------------------------------------

bool TCRRecordSet::IsEncryptableDataType(TDataType DataType) {
    // Accepted are strings, variable-length bytes and blob types. Fixed dtBytes, numbers and dates
    // fall to the default and make SetupEncryptedFields throw.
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

// Names the type in the message by its registered name or, failing that, by number: the database
// type, or the data type if the former is 0.
[[noreturn]] void CannotEncrypt(const TCRFieldDesc& field) {
    const TDBTypeInfo* info = DBTypeInfos().FindTypeInfo(field.DBType());
    const std::string name =
        info ? info->Name() : std::to_string(field.DBType() ? field.DBType() : field.DataType());
    throw Exception(Format(dacons::SDataTypeCantBeEncrypted, {name}));
}

} // namespace

// Gives each named field a number and derives from it where its flag sits in the record. -1 means
// not encrypted, and it stays so for all fields when no encryptor or no names are set.
void TCRRecordSet::SetupEncryptedFields() {
    FEncryptedFieldCount = 0;
    for (const auto& f : Fields())
        if (TCRFieldDesc* field = access_detail::CRFieldDescOf(f.get())) field->FEncryptState = -1;
    if (!FEncryptor || Trim(FEncryptedFields).empty()) return;
    TSQLInfo* info = GetCommand()->GetSQLInfo();
    std::vector<std::string> names;
    size_t start = 0;
    // Runs one step past the end so that the last name is cut without a closing separator. "A;B,C"
    // is cut at 1, 3 and 5 into A, B and C; empty pieces, as in "A;;B", are dropped.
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
        // A name may be the field's own or that of its column. One that matches no field is
        // ignored without an error.
        for (const auto& n : names)
            if (SameText(n, field->Name()) || SameText(n, field->ActualName())) named = true;
        if (!named) continue;
        if (field->FieldDescKind() != fdkData || field->HasParent() ||
            !IsEncryptableDataType(field->DataType()))
            CannotEncrypt(*field);
        const int k = FEncryptedFieldCount++;
        // The low byte is the bit mask, the bits above it the index of the state byte. Field 10
        // gets 1 << 2 = 4 and byte 1, so 256 + 4 = 260. The value cannot be negative, which leaves
        // -1 free as the marker.
        field->FEncryptState = (1 << (k % 8)) | ((k / 8) << 8);
    }
}

// Tells whether the field is set up for encryption. GetEncrypted answers the other question,
// whether the value in one record is flagged.
bool TCRRecordSet::FieldIsEncrypted(const std::string& Name) {
    TCRFieldDesc* field = access_detail::CRFieldDescOf(FindField(Name));
    return field && field->EncryptState() >= 0;
}

bool TCRRecordSet::GetEncrypted(const TFieldDesc& Field, void* RecBuf) {
    if (FEncryptedFieldCount == 0) return false;
    const auto* field = Field.AsCRFieldDesc();
    if (!field || field->EncryptState() < 0) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(RecBuf) + FEncryptStateOffset;
    // Undoes the packing from SetupEncryptedFields: for 260 it tests mask 4 in state byte 1.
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

// Writing a value raises the field's flag and writing null clears it. For fields that are not
// encrypted SetEncrypted returns without touching the record.
void TCRRecordSet::SetNull(const TFieldDesc& Field, void* RecBuf, bool Value) {
    TMemData::SetNull(Field, RecBuf, Value);
    SetEncrypted(Field, RecBuf, !Value);
}

// Replaces the stored bytes of each encrypted field in the row with their decrypted form and
// records the outcome in the state bits. Fields that are null or have no blob object are passed
// over with their bit cleared.
void TCRRecordSet::DecryptBuffer(TItemHeader* Item) {
    void* recBuf = ItemRecBuf(Item);
    // Eight fields need 1 byte and nine need 2. The test for 0 is needed because integer division
    // makes (0 - 1) / 8 + 1 equal 1, which would clear a byte that is not a state byte.
    if (FEncryptedFieldCount > 0)
        std::memset(static_cast<std::uint8_t*>(recBuf) + FEncryptStateOffset, 0,
                    static_cast<size_t>((FEncryptedFieldCount - 1) / 8 + 1));
    for (const auto& f : Fields()) {
        TCRFieldDesc* field = access_detail::CRFieldDescOf(f.get());
        // The base version is called by name, so the null test does not go through CheckFetched.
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
                // Each UTF-16 unit is split low byte first, whatever the machine's byte order:
                // 0x0416 becomes 0x16, 0x04. The loop that rebuilds the text below must use the
                // same order.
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
        // The value was stored in plain form, so it stays as it is and its bit remains 0.
        if (status == ddtNonEncrypted) continue;
        // A failure without output makes the field null. A failure that still returned bytes goes
        // on and stores them, but with the bit clear.
        if (status == ddtError && plain.empty()) {
            TMemData::SetNull(*field, recBuf, true);
            continue;
        }
        if (blob) {
            blob->SetAsBytes(plain);
        } else if (type == dtWideString || type == dtExtWideString) {
            std::u16string text;
            // Bytes are joined in pairs, and an odd one at the end is dropped: 5 bytes give 2
            // characters.
            for (size_t i = 0; i + 1 < plain.size(); i += 2)
                text += static_cast<char16_t>(plain[i] | (plain[i + 1] << 8));
            PutFieldAsVariant(*field, recBuf, Variant(std::u16string_view(text)), true);
        } else if (type == dtString || type == dtExtString) {
            PutFieldAsVariant(*field, recBuf, Variant::FromAnsi(std::string(plain.begin(), plain.end())),
                              true);
        } else {
            PutFieldAsVariant(*field, recBuf, Variant::FromBytes(plain), true);
        }
        // Comes last because storing the value may pass through SetNull, which raises the bit;
        // this sets it by the actual outcome.
        SetEncrypted(*field, recBuf, status == ddtDecrypted);
    }
}
