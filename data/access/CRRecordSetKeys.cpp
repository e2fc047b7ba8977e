// The provider record set's key and data fields, its updating table and
// property ids.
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

// ---- keys, data fields, updating table ------------------------------------------

void TCRRecordSet::FillFieldDescs(const std::string& Text, TFieldDescArray& List, bool RaiseIfMissing) {
    // Turns a list of names into descriptors and appends them in the order given. The list is not
    // emptied first, and a name given twice is added twice.
    TSQLInfo* info = GetCommand()->GetSQLInfo();
    size_t start = 0;
    // Only semicolons separate names here. The loop runs one step past the end, so "ID;CODE"
    // yields CODE without a closing semicolon.
    for (size_t i = 0; i <= Text.size(); ++i) {
        if (i < Text.size() && Text[i] != ';') continue;
        const std::string piece = info->NormalizeName(Trim(Text.substr(start, i - start)), false, true);
        // Moved on before the empty test, so that a skipped piece does not become part of the next
        // one.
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

// The flags are kept apart from the lists because an empty list is a valid answer that should not
// be worked out again.
void TCRRecordSet::ClearCachedKeyFieldDescs() {
    FKeyFieldDescsIsCached[0] = FKeyFieldDescsIsCached[1] = false;
    FCachedKeyFieldDescs[0].clear();
    FCachedKeyFieldDescs[1].clear();
}

// The counter is shared by the record sets of the whole process, so two of them do not get the
// same number. Relaxed order is enough, as the number has to be unique but guards no other data.
// It starts at 1, which leaves 0 for no generation.
std::uint64_t TCRRecordSet::NewFieldDescsGeneration() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Equality means the same descriptors in the same order. The flag is tested first, since an empty
// List would otherwise equal a cache that was never filled.
bool TCRRecordSet::IsCachedDataFieldList(const TFieldDescArray& List) const {
    for (int i = 0; i < 2; ++i)
        if (FDataFieldDescsIsCached[i] && FCachedDataFieldDescs[i] == List) return true;
    return false;
}

// Drops what was derived from the field descriptors or the updating table; the getters work it out
// again on demand. The new generation number lets a holder of the old one see that its descriptors
// are out of date.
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

// Picks the table that updates go to: the one named in FUpdatingTable or, without a name, the
// first of the query. The inited flag is set at the end, so a name that is not found throws again
// on the next call.
void TCRRecordSet::InitUpdatingTableIdx() {
    const std::string name = GetCommand()->GetSQLInfo()->NormalizeName(FUpdatingTable, false, false);
    FUpdTableIsArtificial = false;
    TCRTablesInfo& tables = TablesInfo();
    if (tables.Count() > 0) {
        if (!name.empty()) {
            // Tried from the most exact match to the loosest: table name, then alias, then the
            // simple name.
            int idx = tables.IndexByName(name);
            if (idx < 0) idx = tables.IndexByAlias(name);
            if (idx < 0) idx = FindTableInfoBySimpleName(name);
            if (idx < 0) throw Exception(Format(dacons::SWrongUpdatingTable, {FUpdatingTable}));
            FUpdatingTableInfoIdx = idx;
        } else {
            FUpdatingTableInfoIdx = 0;
        }
    } else if (!name.empty()) {
        // The query names no table, but one was set by name. It gets an entry of its own, so that
        // the index has something to point to.
        TCRTableInfo* t = tables.Add();
        t->SetTableName(name);
        FUpdTableIsArtificial = true;
        FUpdatingTableInfoIdx = 0;
    } else {
        // With neither a table in the query nor a name there is nothing to update, and
        // GetUpdatingTableInfo returns null.
        FUpdatingTableInfoIdx = -1;
    }
    FUpdatingTableInfoInited = true;
}

// Finds the table on first use. The index is checked against the current list each time, because
// the list can change after the index was stored; callers must expect null.
TCRTableInfo* TCRRecordSet::GetUpdatingTableInfo() {
    if (!FUpdatingTableInfoInited) InitUpdatingTableIdx();
    if (FUpdatingTableInfoIdx < 0 || FUpdatingTableInfoIdx >= TablesInfo().Count()) return nullptr;
    return TablesInfo().GetItem(FUpdatingTableInfoIdx);
}

// Takes the first auto-increment data field tied to the updating table. That tie is compared by
// pointer, so the fields must have been given their tables before this runs.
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

// Uses the first name alone: "ID;CODE" gives ID. Without a semicolon find returns npos and substr
// takes the whole text. An unknown name leaves the field null instead of raising an error.
void TCRRecordSet::DetectKeyGeneratorField() {
    FKeyGeneratorField = nullptr;
    if (FKeyFields.empty()) return;
    TFieldDescArray list;
    FillFieldDescs(FKeyFields.substr(0, FKeyFields.find(';')), list, false);
    if (!list.empty()) FKeyGeneratorField = access_detail::CRFieldDescOf(list.front());
}

// Asks for the key of the updating table through the GetDBKeyList callback, which must be set. Key
// columns that the query does not select are left out without an error.
void TCRRecordSet::FillKeyFieldDescs(TFieldDescArray& KeyFieldDescs, bool) {
    TCRTableInfo* table = GetUpdatingTableInfo();
    if (!table) return;
    ACCESS_ASSERT(static_cast<bool>(GetDBKeyList), dacons::SAssertionFailure, "CRAccess");
    FillFieldDescs(GetDBKeyList(table->TableName(), std::string()), KeyFieldDescs, false);
}

// The source of the keys is chosen in this order: names set in FKeyFields, the identity field, the
// key known to the database. Slot 1 of the cache is used when all fields are asked for and
// CanUseAllKeyFields agrees; otherwise the request falls back to slot 0.
void TCRRecordSet::GetKeyFieldDescs(TFieldDescArray& List, bool ForceUseAllFields) {
    const int idx = (ForceUseAllFields && CanUseAllKeyFields()) ? 1 : 0;
    if (!FKeyFieldDescsIsCached[idx]) {
        TFieldDescArray keys;
        if (!FKeyFields.empty()) {
            // Names set by the user must exist, so a missing one throws, unlike key columns
            // reported by the database.
            FillFieldDescs(FKeyFields, keys, true);
        } else {
            // The identity field is not known until this has run, and the choice below depends on
            // it.
            if (!FExtFieldsInfoInited) InitExtFieldsInfo();
            if (!FIdentityField || FIdentityIsPartOfComplexPK)
                FillKeyFieldDescs(keys, idx == 1);
            else
                keys.push_back(FIdentityField);
        }
        // The list is built aside and stored when complete, so an exception above leaves the slot
        // marked as not cached.
        FCachedKeyFieldDescs[idx] = std::move(keys);
        FKeyFieldDescsIsCached[idx] = true;
    }
    List = FCachedKeyFieldDescs[idx];
}

// Collects the fields whose values can be written. A child field is not listed itself; its
// outermost parent is, if the child can be updated and the parent qualifies.
void TCRRecordSet::FillDataFieldDescs(TFieldDescArray& DataFieldDescs, bool ForceUseAllFields) {
    if (!FExtFieldsInfoInited) InitExtFieldsInfo();
    TCRTableInfo* table = GetUpdatingTableInfo();
    auto qualifies = [&](TFieldDesc* f) {
        if (f->HasParent() || f->FieldDescKind() != fdkData || f->ReadOnly()) return false;
        TCRFieldDesc* cr = access_detail::CRFieldDescOf(f);
        // Fields of other tables are left out unless ForceUseAllFields is set.
        if (!ForceUseAllFields && cr && cr->TableInfo() != table) return false;
        // The identity value normally comes from the server, so the field counts as data just
        // where IdentityFieldIsData says so.
        if (cr && cr == FIdentityField && !IdentityFieldIsData()) return false;
        return true;
    };
    for (const auto& f : Fields()) {
        TFieldDesc* field = f.get();
        if (field->HasParent()) {
            TFieldDesc* top = field;
            // Climbs through nested levels to the top field. The search in the list below then
            // keeps a parent with several such children from being added for each of them.
            while (top->ParentField())
                top = top->ParentField();
            if (field->Updateable() && qualifies(top) &&
                std::find(DataFieldDescs.begin(), DataFieldDescs.end(), top) == DataFieldDescs.end())
                DataFieldDescs.push_back(top);
        } else if ((field->Updateable() || field->DataType() == dtTable) && qualifies(field)) {
            // A field of type dtTable gets here even when it is not updateable itself.
            DataFieldDescs.push_back(field);
        }
    }
}

// Caches one list per mode. Unlike the key list, the slot follows ForceUseAllFields alone.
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

// The steps depend on each other: the updating table first, then the tie between fields and
// tables, then the identity field, which needs both. The flag is set last, so a failed attempt is
// repeated.
void TCRRecordSet::InitExtFieldsInfo() {
    InitUpdatingTableIdx();
    GetExtFieldsInfo(true);
    DetectIdentityField();
    FExtFieldsInfoInited = true;
}

// Works out from the query text which table and column each field comes from. Where the text
// leaves this open and the caller's options need it, the server is asked. ApplyColumnsInfo then
// carries the result over to the descriptors.
void TCRRecordSet::GetExtFieldsInfo(bool CallRequestFieldsInfo) {
    if (ExtFieldsInfoIsInternal() || TablesInfo().Count() == 0) return;
    TSQLInfo* info = GetCommand()->GetSQLInfo();
    TCRTablesInfo& tables = TablesInfo();

    // Split and normalized once per table, with the same index as in the table list, for the
    // comparisons below.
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
        // Odd SQL only leaves the list shorter: the fields it misses are
        // matched to their tables by name below.
    }
    bool cannotTell = false;
    int defaultTable = -1;
    int starCount = 0;
    // -2 means no star seen yet, kept apart from the table index a star may carry.
    int firstStarTable = -2;
    for (int i = 0; i < columns.Count(); ++i) {
        TCRColumnInfo* col = columns[i];
        if (!col->Table.empty() && !FUpdTableIsArtificial) {
            const std::string qualifier = info->NormalizeName(col->Table, false, true);
            // A table with an alias is matched by the alias alone, as in SQL: after FROM EMP E the
            // qualifier E fits and EMP does not. Without an alias either the full or the simple
            // name will do.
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
        // A star stands for columns the text does not list. An unqualified one, or stars of
        // different tables, leave their origin open: for A.*, B.* the second star has index 1
        // while the first had 0, so cannotTell is set.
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
        // Gives the column the name its field is expected to carry, which ApplyColumnsInfo
        // compares with the field's actual name.
        if (col->Alias.empty()) col->Alias = col->Expr.empty() ? col->Name : col->Expr;
        if (col->Expr.empty() && col->Table.empty()) {
            // A bare column name may belong to any table of the query. Quasi columns are the
            // exception and are assigned to the first table.
            auto parser = info->ParserClass() ? info->ParserClass()("") : nullptr;
            if (parser && parser->IsQuasiColumn(AnsiUpperCase(col->Name)))
                col->TableIndex = 0;
            else
                cannotTell = true;
        }
    }
    // Fields that match no listed column must come from a star, so they are given the table of the
    // first one if it is known.
    if (firstStarTable >= 0) defaultTable = firstStarTable;

    // Being unable to tell is not enough to ask the server; one of the options must need the
    // answer. Default values are requested even when the text is clear, since a query does not
    // contain them.
    const bool needServer = cannotTell && (FExtendedFieldsInfo || FFieldOrigins != foNone || FDefaultValues);
    if ((needServer || FDefaultValues) && CallRequestFieldsInfo) RequestFieldsInfo(names, columns);
    ApplyColumnsInfo(columns, needServer, defaultTable, starCount);
}

void TCRRecordSet::ApplyColumnsInfo(TCRColumnsInfo& Columns, bool ReadFieldsFromServer, int DefaultTable,
                                    int) {
    TSQLInfo* info = GetCommand()->GetSQLInfo();
    // With mixed-case identifiers the names are compared without regard to case; otherwise they
    // must match exactly.
    const bool ignoreCase = info->IdentCase() == icMixed;
    for (const auto& f : Fields()) {
        TCRFieldDesc* field = access_detail::CRFieldDescOf(f.get());
        if (!field || field->FieldDescKind() != fdkData) continue;
        bool matched = false;
        for (int i = 0; i < Columns.Count(); ++i) {
            TCRColumnInfo* col = Columns[i];
            // A named column is used up by the first field it fits, so two fields with the same
            // name take two columns in turn. Stars fit no single field.
            if (col->Used || col->Name == "*") continue;
            const bool same =
                ignoreCase ? SameText(col->Alias, field->ActualName()) : col->Alias == field->ActualName();
            if (!same) continue;
            // When the server was to supply the tables, a column still without one is not trusted
            // and the search goes on.
            if (ReadFieldsFromServer && col->TableIndex < 0) continue;
            if (!col->Name.empty()) {
                col->Used = true;
                if (col->TableIndex >= 0)
                    field->SetTableInfo(TablesInfo()[col->TableIndex]);
                else if (col->Table.empty() && !ReadFieldsFromServer && !field->TableInfo() &&
                         TablesInfo().Count() > 0)
                    field->SetTableInfo(TablesInfo()[0]);
                // The field was found by its alias and now gets the real column name: for NAME AS
                // N the actual name changes from N to NAME. This has to follow the comparison
                // above.
                if (!col->Alias.empty() && col->Alias != col->Name) field->SetActualName(col->Name);
            }
            field->SetDefaultExpr(col->Expr);
            matched = true;
            break;
        }
        // For SELECT * FROM EMP no listed column matches, and each field gets table 0, unless the
        // server was to supply the tables.
        if (!matched && !ReadFieldsFromServer && DefaultTable >= 0 && DefaultTable < TablesInfo().Count())
            field->SetTableInfo(TablesInfo()[DefaultTable]);
    }
}

// ---- property ids ---------------------------------------------------------------

bool TCRRecordSet::SetProp(int Prop, const Variant& Value) {
    // Handled ids return true. The default branch has no return, so UnknownProp must not come
    // back.
    switch (Prop) {
    case prUniDirectional:
        FUniDirectional = Value.AsBoolean();
        // Fetching all rows and reading one way exclude each other. This switches the former off,
        // the prFetchAll case keeps it off, and clearing the option later does not bring it back.
        if (FUniDirectional) FFetchAll = false;
        return true;
    case prFetchRows: {
        const int v = Value.AsInteger();
        // The buffer was made for the old row count, so it is freed before the new one is stored.
        // Setting the same value keeps it.
        if (v != FFetchRows) FreeFetchBuffer();
        FFetchRows = v;
        return true;
    }
    case prFetchAll:
        // While the lock is set the new value is dropped without an error and the call still
        // returns true.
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
        // Accepted so that callers can pass it, but it changes nothing here.
        return true;
    case prEncryptedFields:
        // Just stored: the names take effect when SetupEncryptedFields next runs with the field
        // descriptors.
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
        // The data field lists do not depend on FKeyFields and stay cached.
        ClearCachedKeyFieldDescs();
        return true;
    case prUpdatingTable:
        FUpdatingTable = Value.AsString();
        // Keys, data fields and the identity field all follow from the updating table, so the
        // whole cache goes. An open record set finds the table and identity again at once; a
        // closed one leaves that to first use.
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

// Fewer ids can be read than set: prFetchRows, prUpdatingTable and others not listed here end in
// UnknownProp.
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
