// The PostgreSQL update-SQL generator: statement forms and parameter names
// of the dialect.
#include "data/postgresql/PgSQLGeneratorUni.h"

#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgParser.h"
#include "data/storage/CLRClasses.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"

#include <algorithm>

namespace {
// Written into the footer only together with a non-empty column list, so no statement ends in a
// bare RETURNING.
const char* const ReturningHeader = "\r\nRETURNING\r\n  ";

// Keeps long values out of the row a refresh sends back. ReturningList applies this test to
// ordinary data fields only; the key field is returned whatever its type.
bool IsReturnable(const TFieldDesc& Field) {
    const TDataType t = Field.DataType();
    return t != dtBlob && t != dtMemo && t != dtWideMemo && t != dtPgLargeObject;
}
} // namespace

TCustomPgSQLGenerator::TCustomPgSQLGenerator(TSQLGeneratorServiceFactory ServiceClass)
    : TDASQLGenerator(ServiceClass) {}

// The key field belongs to one statement. Left set, it would make FieldIsNull, AddFieldToInsertSQL
// and ReturningList treat that column as drawn from the sequence in the next statement too.
void TCustomPgSQLGenerator::Clear() {
    TDASQLGenerator::Clear();
    FKeyGeneratorField = nullptr;
}

// The number comes from FParamsBefore, which AddParam sets, not from the argument: with two
// parameters already in the list the name is "$3".
std::string TCustomPgSQLGenerator::SubstitutedParamName(TDAParamInfo*) {
    return "$" + std::to_string(FParamsBefore + 1);
}

TDAParamInfo* TCustomPgSQLGenerator::AddParam(TDAParamsInfo& ParamsInfo, WideStringBuilder* SB,
                                              TCRFieldDesc* FieldDesc, TStatementType StatementType,
                                              TParamDirection ParamType, int Index, bool Old,
                                              bool AllowDuplicates) {
    // Counted before the base class adds the parameter, so a name asked for during that call
    // carries the new parameter's own position.
    FParamsBefore = ParamsInfo.Count();
    return TDASQLGenerator::AddParam(ParamsInfo, SB, FieldDesc, StatementType, ParamType, Index, Old,
                                     AllowDuplicates);
}

// The second half of the test matters when there is no key field: a null FieldDesc would then
// equal the null FKeyGeneratorField and be reported as not null.
bool TCustomPgSQLGenerator::FieldIsNull(TCRFieldDesc* FieldDesc, bool OldValue, TData* Data, void* OldRecBuf,
                                        void* NewRecBuf) {
    // Its value is the sequence's next one, written into the statement.
    if (FieldDesc == FKeyGeneratorField && FKeyGeneratorField) return false;
    return TDASQLGenerator::FieldIsNull(FieldDesc, OldValue, Data, OldRecBuf, NewRecBuf);
}

bool TCustomPgSQLGenerator::FieldModified(TCRFieldDesc* FieldDesc, TData* Data, void* OldRecBuf,
                                          void* NewRecBuf) {
    // A composite column's members live in its row value, not at offsets of
    // the record: the column is modified when its row reads differently.
    if (Data && NewRecBuf && FieldDesc->DataType() == dtObject && !FieldDesc->HasParent()) {
        // An absent record buffer and an object that is not a TPgRow both give null here, and the
        // comparison below treats that as a null row.
        auto rowOf = [FieldDesc](void* RecBuf) -> TPgRow* {
            return RecBuf ? dynamic_cast<TPgRow*>(TPgSQLRecordSet::FieldObject(RecBuf, *FieldDesc)) : nullptr;
        };
        TPgRow* oldRow = rowOf(OldRecBuf);
        TPgRow* newRow = rowOf(NewRecBuf);
        const bool oldNull = !oldRow || oldRow->IsNull();
        const bool newNull = !newRow || newRow->IsNull();
        // Two nulls count as unchanged, and a null against a value as modified. Past this line
        // both rows exist, so their texts can be compared.
        if (oldNull || newNull) return oldNull != newNull;
        return oldRow->GetAsString() != newRow->GetAsString();
    }
    return TDASQLGenerator::FieldModified(FieldDesc, Data, OldRecBuf, NewRecBuf);
}

std::string TCustomPgSQLGenerator::FullTableNameQuoted() {
    return SQLInfo().NormalizeName(FTableInfo ? FTableInfo->GetTableNameFull() : std::string(), true);
}

// Ordinary fields take the base class's path. The key field gets a NEXTVAL call instead of a
// parameter, so it uses up no "$n" and the parameters after it stay numbered without a gap.
void TCustomPgSQLGenerator::AddFieldToInsertSQL(TDAParamsInfo& ParamsInfo, TCRFieldDesc* FieldDesc,
                                                int Index) {
    if (FieldDesc != FKeyGeneratorField || !FKeyGeneratorField) {
        TDASQLGenerator::AddFieldToInsertSQL(ParamsInfo, FieldDesc, Index);
        return;
    }
    // The column list and the value list grow in step, so the length of the first decides the
    // comma for both.
    if (FFldSB->Length() > 0) {
        Append(FFldSB.get(), ", ");
        Append(FFldParamSB.get(), ", ");
    }
    Append(FFldSB.get(), FieldName(FieldDesc));
    // The sequence name is an argument of the function, hence a string constant rather than a
    // quoted identifier.
    Append(FFldParamSB.get(), "NEXTVAL(" + PgSQLInfo().ToStringConst(FKeySequence) + ")");
}

// Lists columns in the order of DataFieldDescs. The key field is taken even when WithDataFields is
// false, since RETURNING is how the client learns the number the server drew. An empty result
// tells the caller to leave the clause out.
std::string TCustomPgSQLGenerator::ReturningList(const TKeyAndDataFields& KeyAndDataFields,
                                                 bool WithDataFields) {
    std::string list;
    for (TFieldDesc* f : KeyAndDataFields.DataFieldDescs) {
        auto* field = access_detail::CRFieldDescOf(f);
        if (!field) continue;
        const bool take = field == FKeyGeneratorField || (WithDataFields && IsReturnable(*field));
        if (!take) continue;
        if (!list.empty()) list += ", ";
        list += FieldName(field);
    }
    // A key field missing from the data fields goes last. With data fields name and notes (a memo)
    // and key id, the list is "name, id" with data fields and "id" without.
    if (FKeyGeneratorField &&
        std::find(KeyAndDataFields.DataFieldDescs.begin(), KeyAndDataFields.DataFieldDescs.end(),
                  static_cast<TFieldDesc*>(FKeyGeneratorField)) == KeyAndDataFields.DataFieldDescs.end()) {
        if (!list.empty()) list += ", ";
        list += FieldName(FKeyGeneratorField);
    }
    return list;
}

// Null, meaning the key is not drawn in the statement, unless the RETURNING setting is on and
// there is a record set to name the field.
TCRFieldDesc* TCustomPgSQLGenerator::InsertKeyGeneratorField() {
    return FSequenceRequestUseReturning && FIRecordSet ? FIRecordSet->KeyGeneratorField() : nullptr;
}

void TCustomPgSQLGenerator::AppendStatementKey(std::string& Key, TStatementType StatementType) {
    TDASQLGenerator::AppendStatementKey(Key, StatementType);
    // An insert draws the key from the sequence in its text; the field
    // counts as set from here on, as it does while the insert is built.
    if (StatementType == stInsert) FKeyGeneratorField = InsertKeyGeneratorField();
    AppendFieldKey(Key, FKeyGeneratorField);
    // The sequence name is part of the INSERT's text, so inserts that differ in nothing else must
    // still get different keys.
    if (FKeyGeneratorField) AppendKeyText(Key, FKeySequence);
}

void TCustomPgSQLGenerator::GenerateInsertSQL(TDAParamsInfo& ParamsInfo,
                                              const TKeyAndDataFields& KeyAndDataFields,
                                              bool ModifiedFieldsOnly, int Index) {
    // Set before the base class builds the lists, because FieldIsNull and AddFieldToInsertSQL
    // compare each field they are given with it.
    FKeyGeneratorField = InsertKeyGeneratorField();
    TDASQLGenerator::GenerateInsertSQL(ParamsInfo, KeyAndDataFields, ModifiedFieldsOnly, Index);
    // With no column to write, an empty column list would be a syntax error in PostgreSQL. Clear
    // drops what the base class has built and the key field with it, so RETURNING then depends on
    // FDMLRefresh alone.
    if (FFldSB->Length() == 0) {
        Clear();
        Append(FHeaderSB.get(), "INSERT INTO " + FullTableNameQuoted() + " DEFAULT VALUES");
    }
    if (FDMLRefresh || FKeyGeneratorField) {
        const std::string list = ReturningList(KeyAndDataFields, FDMLRefresh);
        if (!list.empty()) Append(FFooterSB.get(), ReturningHeader + list);
    }
}

void TCustomPgSQLGenerator::GenerateUpdateSQL(TDAParamsInfo& ParamsInfo,
                                              const TKeyAndDataFields& KeyAndDataFields,
                                              bool ModifiedFieldsOnly, int Index) {
    TDASQLGenerator::GenerateUpdateSQL(ParamsInfo, KeyAndDataFields, ModifiedFieldsOnly, Index);
    // An empty SET list means there is nothing to update, and a RETURNING clause would have no
    // statement to belong to.
    if (FFldSB->Length() > 0 && FDMLRefresh) {
        const std::string list = ReturningList(KeyAndDataFields, true);
        if (!list.empty()) Append(FFooterSB.get(), ReturningHeader + list);
    }
}

void TCustomPgSQLGenerator::GenerateLockSQL(TDAParamsInfo& ParamsInfo,
                                            const TKeyAndDataFields& KeyAndDataFields, int Index) {
    Append(FHeaderSB.get(), "SELECT * FROM " + FullTableNameQuoted());
    Append(FMiddleSB.get(), "\r\nWHERE\r\n  ");
    GenerateConditions(ParamsInfo, FCondSB.get(), stLock, KeyAndDataFields, Index);
    // NOWAIT makes the server answer with an error at once when another transaction holds the row,
    // instead of blocking the dataset's thread.
    Append(FFooterSB.get(), "\r\nFOR UPDATE NOWAIT");
}

std::string TCustomPgSQLGenerator::GenerateRecCountSQL(bool UseBaseSQL) {
    Clear();
    std::string sql = UseBaseSQL ? FService->BaseSQL() : FService->FinalSQL();
    // The order of rows does not change their count, so the sort is dropped before the statement
    // becomes a sub-query.
    sql = SQLSetOrderBy(sql, std::string());
    TPgParser parser(sql);
    parser.SetOmitBlank(true);
    parser.SetOmitComment(true);
    // FOR UPDATE / FOR SHARE of the statement itself go; a FOR inside
    // brackets (SUBSTRING(x FROM 1 FOR 2), a sub-query's own lock) stays.
    if (parser.ToLexem(lxFOR, true) == lxFOR) sql = sql.substr(0, static_cast<size_t>(parser.PrevPos()));
    // The line break before the bracket ends a "--" comment that may close the statement; without
    // it the comment would swallow ") t".
    return "SELECT count(*) FROM (\r" + sql + "\r) t";
}

std::string TCustomPgSQLGenerator::GenerateTableSQL(const std::string& TableName,
                                                    const std::string& OrderFields) {
    std::string sql = TDASQLGenerator::GenerateTableSQL(TableName, OrderFields);
    // A limit of 0 is a real one and reads no rows; only a negative value means no limit. FLimit
    // 10 and FOffset 20 add " LIMIT 10 OFFSET 20".
    if (FLimit >= 0) sql += " LIMIT " + std::to_string(FLimit);
    if (FOffset > 0) sql += " OFFSET " + std::to_string(FOffset);
    return sql;
}

// The name goes in as given, with no quoting here. TRUNCATE fires no DELETE triggers, and the
// server refuses it for a table that foreign keys of other tables refer to.
std::string TCustomPgSQLGenerator::GenerateEmptyTableSQL(const std::string& TableName) {
    return "TRUNCATE TABLE " + TableName;
}
