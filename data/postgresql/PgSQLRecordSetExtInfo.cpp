// Extended field information of the record set: one catalogue query over the
// tables of the statement gives each result column its base table and column,
// default expression, NOT NULL flag, index membership and auto-increment kind.
#include "data/postgresql/PgClassesUni.h"

#include "data/access/AccessAssert.h"
#include "data/postgresql/detail/PgMetaDataCache.h"
#include "data/postgresql/detail/PgProviderTexts.h"
#include "framework/Cleanup.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <cstdlib>

namespace txt = postgresql_detail::pgprov;

namespace {

using ExtRow = postgresql_detail::PgExtFieldRow;

// Null and empty count as false. Text counts as true only for "t", "true" or "1" in either case,
// so "T" gives true and "yes" gives false; other variant types use their own boolean conversion.
bool AsBool(const Variant& v) {
    if (VarIsNull(v) || VarIsEmpty(v)) return false;
    if (VarIsStr(v)) {
        const std::string s = LowerCase(v.AsString());
        return s == "t" || s == "true" || s == "1";
    }
    return v.AsBoolean();
}

// Reads by position, not by column name, so the indexes 0 to 9 here must follow the order in which
// GetExtFieldsInfoSQL puts the select list together. KeepCatalogueAnswer reads the same positions
// from text rows.
std::vector<ExtRow> ReadRows(TCRRecordSet& rs) {
    std::vector<ExtRow> rows;
    void* buf = rs.AllocRecBuf();
    {
        // The buffer is raw memory, so the guard hands it back also when fetching or converting a
        // value throws.
        platform::ScopeExit freeBuf([&] { TData::FreeRecBuf(buf); });
        rs.SetToBegin();
        for (;;) {
            // The end shows only after a fetch has gone past the last row, so EOF is tested
            // between the fetch and the first use of the buffer; an empty answer leaves the loop
            // at once.
            rs.GetNextRecord(buf);
            if (rs.GetEOF()) break;
            ExtRow row;
            Variant v;
            // The returned reference is to the one shared v, which the next call overwrites.
            // Finish with a value, as is done with idx, primary and keyPos, before asking for
            // another field.
            auto field = [&](int i) -> const Variant& {
                rs.GetFieldAsVariant(*rs.Fields()[i], buf, v);
                return v;
            };
            row.AttName = VarToStr(field(0));
            const Variant& idx = field(1);
            // -1 stands for "no table of the statement"; later code tests for Idx >= 0 before it
            // indexes the table list.
            row.Idx = VarIsNull(idx) || VarIsEmpty(idx) ? -1 : idx.AsInteger();
            row.NotNull = AsBool(field(2));
            row.Default = VarToStr(field(3));
            const Variant& primary = field(4);
            // Having a value is what counts, not whether it is true: a row with false here still
            // belongs to an index, and only null means that it has none.
            row.InIndex = !(VarIsNull(primary) || VarIsEmpty(primary));
            row.TableOID = field(5).AsInt64();
            row.AttNum = field(6).AsInt64();
            row.Ident = VarToStr(field(7));
            // Columns 8 and 9 are in the query only when it was built with WithIdentity. Without
            // them the row stays unresolved for StoreKeyLists, and no key list comes from it.
            if (rs.Fields().Count() > 9) {
                row.Resolved = AsBool(field(8));
                const Variant& keyPos = field(9);
                row.KeyPos = VarIsNull(keyPos) || VarIsEmpty(keyPos) ? 0 : keyPos.AsInteger();
            }
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// Keeps the key columns of each table of the query whose rows are those of
// the table its name stands for, unless the connection has them already:
// the dataset service then does not ask the catalogue for them again.
void StoreKeyLists(postgresql_detail::PgMetaDataCache& Cache, const std::vector<ExtRow>& Rows,
                   TCRTablesInfo& Tables) {
    for (int k = 0; k < Tables.Count(); ++k) {
        // Holds pointers into Rows, which stays unchanged for the whole call.
        std::vector<const ExtRow*> keys;
        bool resolved = false;
        for (const ExtRow& row : Rows) {
            if (row.Idx != k || !row.Resolved) continue;
            // Set before the key test on purpose: a table that was found but has no key columns
            // still gets an empty list stored, which is an answer too, unlike a table with no
            // resolved row.
            resolved = true;
            if (row.KeyPos <= 0) continue;
            // A column in several unique indexes comes once per index.
            bool seen = false;
            for (const ExtRow* key : keys)
                seen = seen || key->AttNum == row.AttNum;
            if (!seen) keys.push_back(&row);
        }
        // Without a resolved row nothing is known about the name, and storing an empty list would
        // claim that the table has no key.
        if (!resolved) continue;
        const std::string name = PgKeyListTableName(Tables[k]->TableName());
        std::string kept;
        if (Cache.FindKeyList(name, kept)) continue;
        // Rows need not arrive in key order, but the list must have it. With b at KeyPos 2 and a
        // at KeyPos 1 the stored list is "a;b".
        std::stable_sort(keys.begin(), keys.end(),
                         [](const ExtRow* a, const ExtRow* b) { return a->KeyPos < b->KeyPos; });
        std::string list;
        for (const ExtRow* key : keys) {
            if (!list.empty()) list += ";";
            list += key->AttName;
        }
        Cache.StoreKeyList(name, list);
    }
}

// Looks for the text "nextval" in the default, and only for integer columns:
// nextval('t_id_seq'::regclass) on a dtInt32 column counts as a sequence, the same default on a
// text column does not.
bool IsSequenceDefault(TDataType DataType, const std::string& Default) {
    return (DataType == dtInt32 || DataType == dtInt64) && Default.find("nextval") != std::string::npos;
}

} // namespace

// Puts the query together from fixed fragments and one piece per table. The position k of a table
// in Tables is written into the query and comes back as Idx, so whoever reads the answer needs a
// table list in the same order. Adding or moving a select item means changing ReadRows and
// KeepCatalogueAnswer as well.
std::string TPgSQLRecordSet::GetExtFieldsInfoSQL(TSQLInfo& SQLInfo, TCRTablesInfo& Tables, bool UseAny,
                                                 bool WithIdentity) {
    std::string cases, conditions;
    cases.reserve(4096);
    conditions.reserve(4096);
    for (int k = 0; k < Tables.Count(); ++k) {
        TSQLObjectInfo info;
        SQLInfo.SplitObjectName(Tables[k]->TableName(), info);
        // The name is compared with catalogue text, so the identifier is first normalized and then
        // written as a string constant.
        const std::string name = SQLInfo.ToStringConst(SQLInfo.NormalizeName(info.Name, false, true));
        const std::string schema =
            info.Schema.empty() ? std::string(txt::ExtCurrentSchema)
                                : SQLInfo.ToStringConst(SQLInfo.NormalizeName(info.Schema, false, true));
        // For the second table this branch yields 1, its index in Tables. The branches are tried
        // in order, so when one table name occurs twice the lower index comes back;
        // ProcessExtFieldsInfo therefore prefers the index found through the select list.
        cases += std::string(txt::ExtWhenRelname) + name + txt::ExtThen + std::to_string(k);
        if (k > 0) conditions += txt::ExtOr;
        conditions += std::string(txt::ExtRelname) + name + txt::ExtNspname + schema + txt::ExtTemp;
    }
    std::string sql;
    sql.reserve(4096);
    sql += txt::ExtSelect;
    sql += txt::ExtAttName;
    sql += cases;
    sql += txt::ExtIdx;
    sql += txt::ExtAdsrc;
    sql += txt::ExtIndisprimary;
    sql += txt::ExtOid;
    // Both variants fill the same place in the select list, so Ident can be read at position 7
    // whatever the server version.
    sql += WithIdentity ? txt::ExtIdentity : txt::ExtNoIdentity;
    // The two extra items go to the end, which leaves positions 0 to 7 alike in both forms;
    // readers recognize the longer form by its having more than 9 columns.
    if (WithIdentity) {
        sql += txt::ExtResolved;
        for (int k = 0; k < Tables.Count(); ++k) {
            TSQLObjectInfo info;
            SQLInfo.SplitObjectName(Tables[k]->TableName(), info);
            sql += txt::ExtWhenRelname;
            sql += SQLInfo.ToStringConst(SQLInfo.NormalizeName(info.Name, false, true));
            sql += txt::ExtResolvedThen;
            // The same PgKeyListTableName text under which StoreKeyLists files the keys, so the
            // resolved flag speaks about exactly the name that is later looked up.
            sql += SQLInfo.ToStringConst(PgKeyListTableName(Tables[k]->TableName()));
            sql += txt::ExtResolvedClose;
        }
        sql += txt::ExtResolvedEnd;
        sql += txt::ExtKeyPos;
    }
    sql += txt::ExtFrom;
    sql += txt::ExtJoinClass;
    sql += txt::ExtJoinNamespace;
    sql += txt::ExtJoinAttrdef;
    sql += txt::ExtJoinIndex;
    sql += UseAny ? txt::ExtAny : txt::ExtIndkeyList;
    sql += txt::ExtWhere;
    sql += txt::ExtAnd;
    sql += conditions;
    sql += ")";
    sql += txt::ExtOrder;
    return sql;
}

// Remembers one query with the key it was built from. The returned reference is to the member and
// its text changes when a later call comes with another key, so copy it if it must last longer.
const std::string& TPgSQLRecordSet::KeptExtFieldsInfoSQL(TSQLInfo& SQLInfo, TCRTablesInfo& Tables,
                                                         bool UseAny, bool WithIdentity) {
    std::string key;
    const TSQLInfo* info = &SQLInfo;
    // The address serves as identity alone and is not followed. Its size is fixed, so no separator
    // is needed after it.
    key.append(reinterpret_cast<const char*>(&info), sizeof(info));
    key += UseAny ? 'A' : 'L';
    key += WithIdentity ? 'I' : 'N';
    for (int k = 0; k < Tables.Count(); ++k) {
        key += Tables[k]->TableName();
        // The terminator keeps neighbouring names apart: without it the tables "ab", "c" and "a",
        // "bc" would both give "abc" and share one query.
        key += '\0';
    }
    if (FExtFieldsInfoSQL.empty() || key != FExtFieldsInfoSQLKey) {
        FExtFieldsInfoSQL = GetExtFieldsInfoSQL(SQLInfo, Tables, UseAny, WithIdentity);
        // The key is replaced after the query has been built; if building throws, the old query
        // and its old key still belong together.
        FExtFieldsInfoSQLKey = std::move(key);
    }
    return FExtFieldsInfoSQL;
}

// Returns an open record set that the caller must give back to the connection, or null when the
// statement has no tables. In that case the pending state is cleared too, as there is nothing to
// ask.
std::unique_ptr<TCRRecordSet> TPgSQLRecordSet::GetExtFieldsInfo() {
    if (TablesInfo().Count() == 0) {
        ReleaseExtFieldsInfo();
        return nullptr;
    }
    TPgSQLConnection* connection = Command()->Connection();
    std::unique_ptr<TCRRecordSet> rs = connection->GetRecordSet();
    {
        // Runs only when an exception leaves the block; on success the record set goes to the
        // caller.
        platform::ScopeFail undo([&] { connection->ReleaseRecordSet(rs); });
        rs->SetProp(prFetchAll, true);
        rs->SetProp(prOIDAsInt, true);
        rs->SetSQL(GetExtFieldsInfoSQL(*connection->GetSQLInfo(), TablesInfo(),
                                       connection->VersionIsEqualOrHigher(8, 1),
                                       connection->VersionIsEqualOrHigher(10, 0)));
        rs->Open();
    }
    return rs;
}

// Returns the catalogue query whose answer will be wanted for this statement, or an empty string
// when none is needed or the connection has the answer already. KeepCatalogueAnswer takes the rows
// together with this same text, which is the cache key.
std::string TPgSQLRecordSet::CatalogueQueryAhead() {
    TPgSQLCommand* cmd = Command();
    TPgSQLConnection* connection = cmd->Connection();
    // Only where the answer is asked once the query has run and is then
    // kept by the connection.
    if (!connection || connection->GetProtocolVersion() == pv20 || !connection->MultipleConnections() ||
        FSmartFetchState != sfNone || !NeedExtFieldsInfo() || cmd->GetParsedSQLType() != qtSelect ||
        FExtFieldsInfoState.InfoRecordSet)
        return std::string();
    TSQLInfo& info = *connection->GetSQLInfo();
    const TSQLInfo* commandInfo = cmd->GetSQLInfo();
    const bool useAny = connection->VersionIsEqualOrHigher(8, 1);
    const bool withIdentity = connection->VersionIsEqualOrHigher(10, 0);
    // Worked out again only when what it follows from changed: a query
    // reopened row after row asks about the same tables each time.
    AheadQuery& a = FAheadQuery;
    if (!a.Valid || a.SQL != cmd->SQL() || a.CommandInfo != commandInfo || a.Info != &info ||
        a.UseAny != useAny || a.WithIdentity != withIdentity) {
        // Cleared before the work and set again as the last step, so an exception in parsing
        // cannot leave a half-updated entry that passes for valid.
        a.Valid = false;
        TCRTablesInfo tables(cmd->GetTableInfoClass());
        tables.SetCaseSensitive(true);
        ParseCommandTables(tables);
        // An empty query is remembered as well: a statement without tables is not parsed again on
        // each reopening.
        a.Query =
            tables.Count() == 0 ? std::string() : KeptExtFieldsInfoSQL(info, tables, useAny, withIdentity);
        a.SQL = cmd->SQL();
        a.CommandInfo = commandInfo;
        a.Info = &info;
        a.UseAny = useAny;
        a.WithIdentity = withIdentity;
        a.Valid = true;
    }
    if (a.Query.empty()) return std::string();
    // The cache is asked on each call, even if the query text is unchanged, because what the
    // connection keeps can change between two openings.
    return connection->MetaDataCache().FindExtFields(a.Query) ? std::string() : a.Query;
}

// Counterpart of ReadRows for rows that arrive as text: the same positions and the same meaning of
// null, with std::nullopt as null.
void TPgSQLRecordSet::KeepCatalogueAnswer(const std::string& SQL,
                                          const std::vector<std::vector<std::optional<std::string>>>& Rows) {
    std::vector<ExtRow> read;
    read.reserve(Rows.size());
    for (const auto& r : Rows) {
        // A row shorter than expected reads as null in the missing places, so text() gives an
        // empty string there and does not reach past the end.
        auto isNull = [&](size_t i) { return i >= r.size() || !r[i]; };
        auto text = [&](size_t i) { return isNull(i) ? std::string() : *r[i]; };
        ExtRow row;
        row.AttName = text(0);
        row.Idx = isNull(1) ? -1 : std::atoi(text(1).c_str());
        row.NotNull = text(2) == "t";
        row.Default = text(3);
        row.InIndex = !isNull(4);
        // A null arrives here as an empty string, which atoll turns into 0.
        row.TableOID = std::atoll(text(5).c_str());
        row.AttNum = std::atoll(text(6).c_str());
        row.Ident = text(7);
        if (r.size() > 9) {
            row.Resolved = text(8) == "t";
            row.KeyPos = isNull(9) ? 0 : std::atoi(text(9).c_str());
        }
        read.push_back(std::move(row));
    }
    // Parsed the same way as in CatalogueQueryAhead, so that position k in this list is the table
    // to which the query gave the number k.
    TCRTablesInfo tables(Command()->GetTableInfoClass());
    tables.SetCaseSensitive(true);
    ParseCommandTables(tables);
    postgresql_detail::PgMetaDataCache& cache = Command()->Connection()->MetaDataCache();
    // Must come before StoreExtFields, which is given the rows by move.
    StoreKeyLists(cache, read, tables);
    cache.StoreExtFields(SQL, std::move(read));
}

void TPgSQLRecordSet::ReleaseExtFieldsInfo() {
    // Taken out of the member first, so a second call, or one made while the record set is being
    // handed back, finds nothing left to release.
    std::unique_ptr<TCRRecordSet> rs = std::move(FExtFieldsInfoState.InfoRecordSet);
    FExtFieldsInfoState.NeedInfo = efiNotNeed;
    if (!rs) return;
    TCRConnection* connection = rs->GetConnection();
    // Called on the way out of failed opens and from the destructor: no
    // caller takes the failure of handing the record set back.
    RunInDestructor([&] {
        if (connection)
            connection->ReleaseRecordSet(rs);
        else
            rs.reset();
    });
}

namespace {
// Exact comparison with alias or name, first match wins. For "from a x, b y" a column y.id gets
// index 1; a column without a qualifier, or with one that matches no table, keeps the index it
// had.
void FindColumnTables(TCRTablesInfo& TablesInfo, TCRColumnsInfo& Columns) {
    for (int i = 0; i < Columns.Count(); ++i) {
        TCRColumnInfo* col = Columns[i];
        if (col->Table.empty()) continue;
        for (int t = 0; t < TablesInfo.Count(); ++t) {
            if (TablesInfo[t]->TableAlias() == col->Table || TablesInfo[t]->TableName() == col->Table) {
                col->TableIndex = t;
                break;
            }
        }
    }
}
} // namespace

// Gives a list owned by the command, which spares copying the columns on each use. It is rebuilt
// when the statement text has changed or the parsed list is no longer the one for this text.
TCRColumnsInfo& TPgSQLCommand::KeptColumnsInfo(TCRTablesInfo& TablesInfo) {
    if (!FColumnsInfoKeptValid || FColumnsInfoKeptSQL != FSQL || !FColumnsInfoValid ||
        FColumnsInfoSQL != FSQL) {
        FColumnsInfoKeptValid = false;
        GetColumnsInfo(TablesInfo, FColumnsInfoKept);
        FColumnsInfoKeptSQL = FSQL;
        FColumnsInfoKeptValid = true;
        return FColumnsInfoKept;
    }
    // Only the marks and table numbers of the columns change between uses.
    for (int i = 0; i < FColumnsInfoKept.Count(); ++i) {
        // Both lists come from the same parse of the same text, so index i means the same column
        // in each. This holds as long as users of the kept list do not add or remove items.
        const TCRColumnInfo& parsed = FColumnsInfoParsed[size_t(i)];
        TCRColumnInfo* col = FColumnsInfoKept[i];
        col->TableIndex = parsed.TableIndex;
        col->Used = parsed.Used;
        col->Described = parsed.Described;
        col->Required = parsed.Required;
    }
    // Needed after the reset above, which put back the parser's table numbers; the qualifiers are
    // matched afresh against the tables passed in.
    FindColumnTables(TablesInfo, FColumnsInfoKept);
    return FColumnsInfoKept;
}

TCRColumnsInfo* TPgSQLCommand::GetColumnsInfo(TCRTablesInfo& TablesInfo, TCRColumnsInfo& Columns) {
    Columns.Clear();
    if (FColumnsInfoValid && FColumnsInfoSQL == FSQL) {
        for (const TCRColumnInfo& parsed : FColumnsInfoParsed)
            *Columns.Add() = parsed;
    } else {
        // If parsing throws, the parsed copy stays marked invalid and the next call parses again.
        FColumnsInfoValid = false;
        GetSQLInfo()->ParseColumnsInfo(FSQL, Columns);
        // The copy is taken before FindColumnTables runs, so it holds the plain parse result and
        // can serve with another table list.
        FColumnsInfoParsed.clear();
        for (int i = 0; i < Columns.Count(); ++i)
            FColumnsInfoParsed.push_back(*Columns[i]);
        FColumnsInfoSQL = FSQL;
        FColumnsInfoValid = true;
    }
    FindColumnTables(TablesInfo, Columns);
    return &Columns;
}

namespace {

// A kept answer still describes the result when every column that the server
// says comes from a table is one of its rows; a table dropped and made again
// by another session has a new OID and is asked for afresh.
bool CoversResultColumns(const std::vector<ExtRow>& Rows, TFieldDescs& List) {
    for (const auto& f : List) {
        auto* field = dynamic_cast<TPgSQLFieldDesc*>(f.get());
        // Nested fields and columns that come from no table, such as expressions, have no
        // catalogue row to look for and do not count against the answer.
        if (!field || field->HasParent() || field->TableOID() == 0) continue;
        bool found = false;
        for (const ExtRow& row : Rows)
            if (row.TableOID == field->TableOID() && row.AttNum == field->TableCol()) {
                found = true;
                break;
            }
        // One uncovered column is enough to reject the kept rows as a whole.
        if (!found) return false;
    }
    return true;
}

} // namespace

// Takes the rows from a record set already waiting in the state, else from the connection's cache,
// else from a new catalogue query, and applies them to the fields.
void TPgSQLRecordSet::LoadExtFieldsInfo() {
    // Declared first and so run last: the inner guards have by then put the record set back into
    // FExtFieldsInfoState, where this release finds it, on normal exit and on exceptions alike.
    platform::ScopeExit cleanup([&] { ReleaseExtFieldsInfo(); });
    TPgSQLCommand* cmd = Command();
    TPgSQLConnection* connection = cmd->Connection();
    const bool useProtocol30 = connection->GetProtocolVersion() != pv20;
    // With column origins from the server the select list is only read
    // (and its columns marked used): the command's kept list serves.
    TCRColumnsInfo own;
    TCRColumnsInfo* kept = nullptr;
    // A select list that cannot be parsed is no reason to fail: work goes on with an empty list,
    // and with protocol 3.0 the fields can still be described by table OID and column number.
    try {
        if (useProtocol30)
            kept = &cmd->KeptColumnsInfo(TablesInfo());
        else
            cmd->GetColumnsInfo(TablesInfo(), own);
    } catch (const Exception&) {
        kept = nullptr;
        own.Clear();
    }
    TCRColumnsInfo& columns = kept ? *kept : own;
    std::unique_ptr<TCRRecordSet> answer = std::move(FExtFieldsInfoState.InfoRecordSet);
    if (answer) {
        platform::ScopeExit cleanup([&] { FExtFieldsInfoState.InfoRecordSet = std::move(answer); });
        ProcessExtFieldsInfo(answer.get(), columns, TablesInfo(), Fields(), useProtocol30);
    } else if (TablesInfo().Count() > 0) {
        // The same tables give the same catalogue query: its answer is
        // kept by the connection and read only once.
        const std::string sql = KeptExtFieldsInfoSQL(*connection->GetSQLInfo(), TablesInfo(),
                                                     connection->VersionIsEqualOrHigher(8, 1),
                                                     connection->VersionIsEqualOrHigher(10, 0));
        postgresql_detail::PgMetaDataCache& cache = connection->MetaDataCache();
        std::shared_ptr<const std::vector<ExtRow>> rows = cache.FindExtFields(sql);
        // Kept rows are checked against the result only when the server reports column origins;
        // without these there is nothing to compare.
        if (!rows || (useProtocol30 && !CoversResultColumns(*rows, Fields()))) {
            answer = GetExtFieldsInfo();
            std::vector<ExtRow> read;
            {
                platform::ScopeExit cleanup([&] { FExtFieldsInfoState.InfoRecordSet = std::move(answer); });
                read = ReadRows(*answer);
            }
            // Key lists first, since the next line moves the rows into the cache, from where they
            // are fetched again as a shared pointer.
            StoreKeyLists(cache, read, TablesInfo());
            cache.StoreExtFields(sql, std::move(read));
            rows = cache.FindExtFields(sql);
        }
        ProcessExtFieldsInfo(*rows, columns, TablesInfo(), Fields(), useProtocol30);
    }
}

void TPgSQLRecordSet::ProcessExtFieldsInfo(TCRRecordSet* RecordSet, TCRColumnsInfo& ColumnsInfo,
                                           TCRTablesInfo& TablesInfo, TFieldDescs& List, bool UseProtocol30) {
    ACCESS_ASSERT(RecordSet != nullptr, txt::AssertionFailure, txt::UnitPgClasses);
    ProcessExtFieldsInfo(ReadRows(*RecordSet), ColumnsInfo, TablesInfo, List, UseProtocol30);
}

// Works in two stages: for the older protocol the select list is first completed from the rows,
// then each plain data field is paired with a list item and, on protocol 3.0, with its catalogue
// row.
void TPgSQLRecordSet::ProcessExtFieldsInfo(const std::vector<postgresql_detail::PgExtFieldRow>& rows,
                                           TCRColumnsInfo& ColumnsInfo, TCRTablesInfo& TablesInfo,
                                           TFieldDescs& List, bool UseProtocol30) {

    if (!UseProtocol30) {
        // Without column origins from the server the select list is
        // completed from the answer: named columns take their defaults and
        // flags, "*" items become one item per column of their table.
        TCRColumnsInfo completed;
        for (int i = 0; i < ColumnsInfo.Count(); ++i) {
            const TCRColumnInfo& item = *ColumnsInfo[i];
            if (item.Name != "*") {
                TCRColumnInfo* copy = completed.Add();
                *copy = item;
                for (const ExtRow& row : rows) {
                    if (row.AttName != item.Name) continue;
                    if (copy->TableIndex == -1) copy->TableIndex = row.Idx;
                    copy->Expr = row.Default;
                    copy->Required = row.NotNull;
                    break;
                }
                continue;
            }
            for (const ExtRow& row : rows) {
                // "t.*" takes the rows of its own table, a bare "*" with index -1 takes the rows
                // of all tables: for tables of two and one columns it becomes three items, in the
                // order of the answer.
                if (item.TableIndex != -1 && row.Idx != item.TableIndex) continue;
                TCRColumnInfo* added = completed.Add();
                added->Name = row.AttName;
                added->TableIndex = row.Idx;
                added->Expr = row.Default;
                added->Required = row.NotNull;
            }
        }
        // Replaced only now because the loop above was still reading the old items. This changes
        // the caller's list, so the kept list of the command must not come this way;
        // LoadExtFieldsInfo passes its own one for protocol 2.0.
        ColumnsInfo.Clear();
        for (int i = 0; i < completed.Count(); ++i)
            *ColumnsInfo.Add() = *completed[i];
    }

    TPgSQLConnection* pgConnection = Command() ? Command()->Connection() : nullptr;
    for (const auto& f : List) {
        auto* field = dynamic_cast<TPgSQLFieldDesc*>(f.get());
        if (!field || field->HasParent() || field->FieldDescKind() != fdkData) continue;
        TCRColumnInfo* item = nullptr;
        for (int i = 0; i < ColumnsInfo.Count(); ++i) {
            TCRColumnInfo* candidate = ColumnsInfo[i];
            // An item serves one field. In "select a.id, b.id" both fields are called id: the
            // first takes a.id and marks it used, the second then gets b.id.
            if (candidate->Used) continue;
            if (candidate->Alias == field->ActualName() ||
                (candidate->Alias.empty() && candidate->Name == field->ActualName())) {
                item = candidate;
                item->Used = true;
                break;
            }
        }
        if (UseProtocol30) {
            if (field->TableOID() != 0) {
                const ExtRow* found = nullptr;
                for (const ExtRow& row : rows)
                    if (row.TableOID == field->TableOID() && row.AttNum == field->TableCol()) {
                        found = &row;
                        break;
                    }
                if (!found) continue;
                // Has to follow the search above, which compares the alias with the actual name:
                // for "select id as n" the field is found as n and becomes id here.
                field->SetActualName(found->AttName);
                // The item's table goes before the row's. In "from t a, t b" the query numbers
                // both as 0, while the qualifier of b.id leads to index 1.
                if (item && item->TableIndex >= 0 && item->TableIndex < TablesInfo.Count())
                    field->SetTableInfo(TablesInfo[item->TableIndex]);
                else if (found->Idx >= 0 && found->Idx < TablesInfo.Count())
                    field->SetTableInfo(TablesInfo[found->Idx]);
                field->SetDefaultExpr(found->Default);
                // An Ident of "a" is enough by itself, without a look at data type or default.
                const bool autoInc =
                    IsSequenceDefault(field->DataType(), found->Default) || found->Ident == "a";
                field->SetIsAutoIncrement(autoInc);
                field->SetIsKey(found->InIndex);
                // An auto-increment column is usually NOT NULL, yet the server fills it in, so the
                // flag is not carried over to the field.
                if (!autoInc) field->SetRequired(found->NotNull);
            } else if (pgConnection && pgConnection->RedshiftConnection() && TablesInfo.Count() == 1) {
                // No origin is known for the field here, so the table is assigned only if the
                // statement has a single one and there is no choice to make.
                field->SetTableInfo(TablesInfo[0]);
            }
        } else if (item && !item->Name.empty()) {
            // With an alias the field bears the alias as its name, and the real column name has to
            // come from the item.
            if (!item->Alias.empty()) field->SetActualName(item->Name);
            if (item->TableIndex >= 0 && item->TableIndex < TablesInfo.Count())
                field->SetTableInfo(TablesInfo[item->TableIndex]);
            field->SetDefaultExpr(item->Expr);
            const bool autoInc = IsSequenceDefault(field->DataType(), item->Expr);
            field->SetIsAutoIncrement(autoInc);
            field->SetRequired(!autoInc && item->Required);
        }
    }
}

// Picks the first field named OID, in either case, that belongs to the table being updated and has
// no ordinary column number; user columns are numbered from 1, so a user's own column called oid
// is passed over. The fields need their table info before this call, otherwise the result stays
// null.
void TPgSQLRecordSet::DetectIdentityField() {
    FIdentityField = nullptr;
    TCRTableInfo* table = GetUpdatingTableInfo();
    for (const auto& f : Fields()) {
        auto* field = dynamic_cast<TPgSQLFieldDesc*>(f.get());
        if (field && SameText(field->Name(), "OID") && field->TableCol() <= 0 && table &&
            field->TableInfo() == table) {
            FIdentityField = field;
            return;
        }
    }
}
