// Update SQL generator: statement forms, conditions and parameter records.
#include "data/access/DASQLGenerator.h"

#include "data/access/AccessAssert.h"
#include "data/access/DAMacros.h"
#include "data/access/detail/DAMessages.h"
#include "data/storage/CLRClasses.h"
#include "data/storage/CRClauseEdit.h"
#include "framework/DB.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>

namespace {

// Builds the SQL statements that write, re-read, count or fetch rows of a record set, together
// with the list of parameters each statement needs. The text is collected in six builders (header,
// fields, middle, field parameters, conditions, footer) that AssembleSQL joins in that fixed
// order, so the pieces may be written in a different order from the one in which they appear.
// GenerateSQL picks the table and fields, and GenerateSQLforUpdTable clears the builders, then
// either restores the last kept insert, update or delete or builds the text anew. The record set
// has to be set first, since dialect, quoting and field lists come from it or its command. The
// builders stay filled afterwards because GetParamOffset reads their lengths. Smart fetch uses the
// same builders to load rows by lists of key values.
constexpr const char* CRLF = "\r\n";

// Indexed directly by the statement type's value, so the order here has to follow the order of the
// enumeration.
const char* const StatementNames[StatementTypeCount] = {"Query",       "Insert",       "Update",
                                                        "Delete",      "Lock",         "Refresh",
                                                        "Custom",      "RefreshQuick", "RefreshCheckDeleted",
                                                        "BatchUpdate", "RecCount"};

// Finds the field by address, not by name, and gives -1 for a descriptor that is not in this
// record set's list, for instance one left from an earlier description.
int IndexOfField(TData& Data, const TFieldDesc* Field) {
    const TFieldDescs& fields = Data.Fields();
    for (int i = 0; i < fields.Count(); ++i)
        if (fields[i] == Field) return i;
    return -1;
}

} // namespace

const char* StatementTypeName(TStatementType Type) {
    return Type < StatementTypeCount ? StatementNames[Type] : "";
}

// Ends by throwing, and the callers count on it: GenerateSQLforUpdTable and GenerateRecCountSQL go
// straight on after the call with no return of their own, so a replacement must not come back
// either.
void TSQLGeneratorService::RaiseError(const std::string& Message) {
    throw Exception(Message);
}

// ---- construction -------------------------------------------------------------------

TDASQLGenerator::TDASQLGenerator(TSQLGeneratorServiceFactory ServiceClass)
    : FService(ServiceClass()), FServiceClass(ServiceClass),
      FHeaderSB(std::make_unique<WideStringBuilder>(100)), FFldSB(std::make_unique<WideStringBuilder>(100)),
      FMiddleSB(std::make_unique<WideStringBuilder>(100)),
      FFldParamSB(std::make_unique<WideStringBuilder>(100)),
      FCondSB(std::make_unique<WideStringBuilder>(100)), FFooterSB(std::make_unique<WideStringBuilder>(100)) {
}

TDASQLGenerator::~TDASQLGenerator() = default;

// Only the service factory and the record set carry over. The clone has its own service, empty
// builders, no kept statement and default modes, so work on one does not disturb the text or
// positions held by the other.
std::unique_ptr<TSQLGenerator> TDASQLGenerator::CloneGenerator() {
    auto clone = std::make_unique<TDASQLGenerator>(FServiceClass);
    clone->SetIRecordSet(FIRecordSet);
    return clone;
}

// The command is looked up once here and then used for dialect, parser and quoting, so this has to
// be called again when the record set gets another command. Null clears both and brings back the
// default answers below.
void TDASQLGenerator::SetIRecordSet(TCRRecordSet* Value) {
    FIRecordSet = Value;
    FICommand = Value ? Value->GetCommand() : nullptr;
}

// ---- dialect answers ------------------------------------------------------------------

TSQLInfo& TDASQLGenerator::SQLInfo() {
    if (FICommand) return *FICommand->GetSQLInfo();
    return DefaultSQLInfo();
}

TSQLParserClass TDASQLGenerator::ParserClass() {
    return FICommand ? FICommand->GetParserClass() : &NewSQLParser<TSQLParser>;
}

bool TDASQLGenerator::QuoteNames() {
    // A value of 0 or 1 is the answer pinned for the length of one generation, which keeps all
    // names of a statement quoted alike and saves asking the command for each name. A negative
    // value means nothing is pinned and the command's property decides.
    if (FQuoteNamesDuringGeneration >= 0) return FQuoteNamesDuringGeneration != 0;
    if (!FICommand) return false;
    Variant v;
    FICommand->GetProp(prQuoteNames, v);
    return v.AsBoolean();
}

bool TDASQLGenerator::IsFullRefresh() {
    if (!FIRecordSet) return false;
    Variant full, readOnly;
    FIRecordSet->GetProp(prFullRefresh, full);
    FIRecordSet->GetProp(prReadOnly, readOnly);
    // A read-only record set counts as fully refreshed too, so its rows are re-read through its
    // own query rather than through a SELECT on the updating table.
    return full.AsBoolean() || readOnly.AsBoolean();
}

bool TDASQLGenerator::CachedUpdates() {
    return FIRecordSet && FIRecordSet->CachedUpdates();
}

bool TDASQLGenerator::InCacheProcessing() {
    return FIRecordSet && FIRecordSet->InCacheProcessing();
}

bool TDASQLGenerator::MultipleTables() {
    return FIRecordSet && FIRecordSet->TablesInfo().Count() > 1;
}

// Works only once FTableInfo is set, which GenerateSQLforUpdTable does before any statement form
// runs.
std::string TDASQLGenerator::GetFullTableName() {
    ACCESS_ASSERT(FTableInfo != nullptr, "No updating table", "DASQLGenerator");
    return SQLInfo().NormalizeName(FTableInfo->GetTableNameFull(), QuoteNames());
}

std::string TDASQLGenerator::FieldName(TCRFieldDesc* FieldDesc) {
    return FieldDesc->ActualNameQuoted(SQLInfo(), QuoteNames());
}

std::string TDASQLGenerator::QualifiedFieldName(TCRFieldDesc* FieldDesc) {
    // The field's own table comes first and the updating table is the fallback. An alias wins over
    // the table name because a query that gives a table an alias has to refer to it by that alias:
    // column NAME of table EMP with alias E becomes E.NAME. With no table at all the bare column
    // name is returned.
    TCRTableInfo* table = FieldDesc->TableInfo() ? FieldDesc->TableInfo() : FTableInfo;
    if (!table) return FieldName(FieldDesc);
    const std::string prefix = table->TableAlias().empty() ? table->GetTableNameFull() : table->TableAlias();
    return SQLInfo().NormalizeName(prefix, QuoteNames()) + "." + FieldName(FieldDesc);
}

std::string TDASQLGenerator::QuoteName(const std::string& Name) {
    if (QuoteNames() || SQLInfo().QuotesNeeded(Name)) return SQLInfo().Quote(Name);
    return Name;
}

std::string TDASQLGenerator::SQLGetFrom(const std::string& SQL) {
    return _GetFrom(SQL, ParserClass(), false, std::string(1, MacroChar));
}

std::string TDASQLGenerator::SQLGetWhere(const std::string& SQL) {
    return _GetWhere(SQL, ParserClass(), false, std::string(1, MacroChar));
}

std::string TDASQLGenerator::SQLAddWhere(const std::string& SQL, const std::string& Condition) {
    return _AddWhere(SQL, Condition, ParserClass(), false, std::string(1, MacroChar));
}

std::string TDASQLGenerator::SQLSetOrderBy(const std::string& SQL, const std::string& Fields) {
    return _SetOrderBy(SQL, Fields, ParserClass());
}

// Reads a field position out of a name made of an underscore and digits: "_12" gives 12, while
// "12", "_" and "_1a" give -1. The digit check after the conversion also turns away a signed
// number such as "_-3", which could convert but names no position.
int TDASQLGenerator::DecodeFieldIndex(const std::string& FieldName) {
    if (FieldName.size() <= 1 || FieldName[0] != '_') return -1;
    int value = 0;
    if (!TryStrToInt(FieldName.substr(1), value)) return -1;
    // Only plain decimal digits name a field position.
    for (size_t i = 1; i < FieldName.size(); ++i)
        if (FieldName[i] < '0' || FieldName[i] > '9') return -1;
    return value;
}

// ---- builders ---------------------------------------------------------------------------

void TDASQLGenerator::Append(WideStringBuilder* SB, const std::string& Text) {
    // The builders hold UTF-16, so their lengths, and the parameter positions taken from them,
    // count UTF-16 units and not the bytes of the UTF-8 text passed in. The converted temporary
    // lives until the end of this statement, which is long enough for the view on it.
    SB->Append(std::u16string_view(Utf8ToUtf16(Text)));
}

// Dropping the two record buffers makes the next field test ask the service for the row then in
// hand. A zero FBuiltStatement says that the builders no longer hold the kept statement; the kept
// statement itself stays and can still be matched by its key.
void TDASQLGenerator::Clear() {
    for (WideStringBuilder* sb :
         {FHeaderSB.get(), FFldSB.get(), FMiddleSB.get(), FFldParamSB.get(), FCondSB.get(), FFooterSB.get()})
        sb->SetActualLength(0);
    FRefreshSQLFields.clear();
    FOldRecBuf = nullptr;
    FNewRecBuf = nullptr;
    FBuiltStatement = 0;
}

// This order is what GetParamOffset adds up, so the two have to change together. Joining leaves
// the builders as they are, and offsets can still be read afterwards.
std::string TDASQLGenerator::AssembleSQL() {
    std::u16string text;
    for (WideStringBuilder* sb :
         {FHeaderSB.get(), FFldSB.get(), FMiddleSB.get(), FFldParamSB.get(), FCondSB.get(), FFooterSB.get()})
        text += sb->ToString();
    return Utf16ToUtf8(text);
}

// Gives what must be added to a position inside one builder to get the position in the whole
// statement, so it is right only when all builders in front are complete. With lengths of header
// 10, fields 5, middle 8, field parameters 4 and conditions 20, the offset is 10 for the fields,
// 23 for the field parameters, 27 for the conditions and 47 for the footer.
int TDASQLGenerator::GetParamOffset(const TDAParamInfo& ParamInfo) {
    ACCESS_ASSERT(ParamInfo.SB != FHeaderSB.get() && ParamInfo.SB != FMiddleSB.get(),
                  "Parameter in the header or middle of a statement", "DASQLGenerator");
    int offset = FHeaderSB->Length();
    if (ParamInfo.SB == FFldSB.get()) return offset;
    offset += FFldSB->Length() + FMiddleSB->Length();
    if (ParamInfo.SB == FFldParamSB.get()) return offset;
    offset += FFldParamSB->Length();
    if (ParamInfo.SB == FCondSB.get()) return offset;
    return offset + FCondSB->Length();
}

// Fetched on first use and kept until Clear or SameAsLastKeptStatement drops it. A null answer is
// not remembered, so the service is asked again at the next call.
void* TDASQLGenerator::OldRecBuf() {
    if (!FOldRecBuf) FOldRecBuf = FService->GetOldRecBuf();
    return FOldRecBuf;
}

void* TDASQLGenerator::NewRecBuf() {
    if (!FNewRecBuf) FNewRecBuf = FService->GetNewRecBuf();
    return FNewRecBuf;
}

// ---- field tests ----------------------------------------------------------------------

bool TDASQLGenerator::FieldIsNull(TCRFieldDesc* FieldDesc, bool OldValue, TData* Data, void* OldRecBuf,
                                  void* NewRecBuf) {
    void* buf = OldValue ? OldRecBuf : NewRecBuf;
    // With no record to look at, the field counts as null, so conditions turn into IS NULL unless
    // design mode overrides that.
    if (!buf || !Data) return true;
    return Data->GetNull(*FieldDesc, buf);
}

bool TDASQLGenerator::FieldIsNull(TCRFieldDesc* FieldDesc, bool OldValue) {
    // Only the buffer that is going to be tested is requested from the service; the other is
    // passed as null.
    return FieldIsNull(FieldDesc, OldValue, FIRecordSet, OldValue ? OldRecBuf() : nullptr,
                       OldValue ? nullptr : NewRecBuf());
}

// Decides whether an update has to write the field. Blobs, object fields and plain values are each
// tested in their own way, and without a new record nothing counts as modified.
bool TDASQLGenerator::FieldModified(TCRFieldDesc* FieldDesc, TData* Data, void* OldRecBuf, void* NewRecBuf) {
    if (!Data || !NewRecBuf) return false;
    if (FieldDesc->IsBlob()) {
        TBlob* newBlob = Data->GetBlob(*FieldDesc, NewRecBuf);
        // While the cache is being processed, the old and new records are compared by the blob
        // object they hold: the same object means no change, and contents are not read. Outside of
        // it, a blob that can be rolled back or one reported by the service counts as modified.
        if (InCacheProcessing()) {
            TBlob* oldBlob = OldRecBuf ? Data->GetBlob(*FieldDesc, OldRecBuf) : nullptr;
            return newBlob != oldBlob;
        }
        return (newBlob && newBlob->CanRollback()) || FService->BlobFieldModified(FieldDesc);
    }
    if (FieldDesc->IsObject()) {
        const TFieldDescs& fields = Data->Fields();
        // An object field is modified when a child is. The scan relies on children standing right
        // behind their parent in the list and stops at the first field with another parent. A
        // field missing from the list gives index -1, so i starts at 0 and the loop does not run.
        for (int i = IndexOfField(*Data, FieldDesc) + 1; i >= 1 && i < fields.Count(); ++i) {
            TFieldDesc* child = fields[i];
            if (child->ParentField() != FieldDesc) break;
            if (auto* cr = access_detail::CRFieldDescOf(child);
                cr && FieldModified(cr, Data, OldRecBuf, NewRecBuf))
                return true;
        }
        return false;
    }
    // A missing old record counts as null, so a new value counts as modified and a new null does
    // not. Values are compared only when both sides are present, and ordinally, so a change from
    // "abc" to "ABC" is written too.
    const bool oldNull = !OldRecBuf || Data->GetNull(*FieldDesc, OldRecBuf);
    const bool newNull = Data->GetNull(*FieldDesc, NewRecBuf);
    if (oldNull && newNull) return false;
    if (oldNull != newNull) return true;
    return Data->CompareFields(OldRecBuf, NewRecBuf, *FieldDesc, TCompareOptions{coOrdinalCompare}) != 0;
}

bool TDASQLGenerator::FieldModified(TCRFieldDesc* FieldDesc) {
    return FieldModified(FieldDesc, FIRecordSet, OldRecBuf(), NewRecBuf());
}

// Asks for the record's own changed mark instead of comparing values. An insert needs it to tell a
// field that was set to null on purpose from one that was not touched.
bool TDASQLGenerator::FieldIsChanged(TCRFieldDesc* FieldDesc) {
    void* buf = NewRecBuf();
    return buf && FIRecordSet && FIRecordSet->GetChanged(*FieldDesc, buf);
}

// ---- parameters -----------------------------------------------------------------------

TDAParamInfo* TDASQLGenerator::AddParam(TDAParamsInfo& ParamsInfo, WideStringBuilder* SB,
                                        TCRFieldDesc* FieldDesc, TStatementType StatementType,
                                        TParamDirection ParamType, int Index, bool Old,
                                        bool AllowDuplicates) {
    // Forms a parameter name, writes its placeholder into the builder and records where it stands.
    // The name is put together from an optional index prefix, "Old_" for old values, and the field
    // name.
    TSQLInfo& info = SQLInfo();
    std::string name = FieldDesc->Name();
    if (!info.ParamQuoteAllowed() && !IsSubstituteParamName())
        std::replace(name.begin(), name.end(), ' ', '_');

    std::string prefix = Old ? "Old_" : "";
    // A refresh may be added to the data set's own query, whose parameters keep their names. If
    // one is already called like this, index 1 is forced to keep the two apart.
    if (StatementType == stRefresh && FService->ParamExists(prefix + name)) Index = 1;
    if (Index >= 0) prefix = IndexedPrefix() + IntToStr(Index) + "_" + prefix;

    std::string paramName;
    bool fromName = false;
    // The length is measured in characters, prefix included. A name that is too long, or that
    // would need quotes in a dialect without quoted parameters, is replaced by the field's number:
    // an old value of field 17 becomes Old_17, still behind any index prefix.
    if (int(Utf8Length(prefix + name)) <= MaxIdentLength() &&
        (info.ParamQuoteAllowed() || !info.QuotesNeeded(name))) {
        paramName = prefix + name;
        fromName = true;
    } else {
        paramName = prefix + IntToStr(FieldDesc->FieldNo());
    }
    // Quoting comes after the prefixes are in place, so the quotes enclose the whole name. The
    // number form needs them only when all names are quoted.
    if (info.ParamQuoteAllowed()) {
        if (QuoteNames() || (fromName && info.QuotesNeeded(FieldDesc->Name())))
            paramName = info.Quote(paramName);
    }

    // The entry is filled before it joins the list because SubstitutedParamName works from it, and
    // because the duplicate check below may find that no new entry is needed.
    TDAParamInfo probe;
    probe.FieldDesc = FieldDesc;
    probe.Old = Old;
    probe.ParamName = paramName;
    probe.ParamType = ParamType;
    const std::string placeholder =
        IsSubstituteParamName() ? SubstitutedParamName(&probe) : ParamPrefix() + paramName;
    // Positions count from 1 inside this builder and the end is one past the last character. With
    // 10 characters already written and a placeholder 3 long, start is 11 and end is 14.
    const int start = SB->Length() + 1;
    Append(SB, placeholder);
    const int end = SB->Length() + 1;

    // The placeholder has been written by now, even for a duplicate. The earlier entry is returned
    // with the position of its first use, and it is widened to input-output when this use asks for
    // that; its direction is not narrowed.
    if (!AllowDuplicates) {
        for (int i = 0; i < ParamsInfo.Count(); ++i) {
            TDAParamInfo* item = ParamsInfo[i];
            if (item->FieldDesc == FieldDesc && item->ParamName == paramName) {
                if (ParamType == pdInputOutput) item->ParamType = pdInputOutput;
                return item;
            }
        }
    }
    TDAParamInfo* item = ParamsInfo.Add();
    *item = probe;
    item->SB = SB;
    item->StartPosition = start;
    item->EndPosition = end;
    (void)StatementType;
    return item;
}

// ---- conditions -----------------------------------------------------------------------

void TDASQLGenerator::AddFieldToCondition(TDAParamsInfo& ParamsInfo, WideStringBuilder* SB,
                                          TCRFieldDesc* FieldDesc, TStatementType StatementType, int Index) {
    // Adds one field test to the WHERE text, joined with AND when the builder already holds
    // something, so the builder must contain nothing but conditions.
    ACCESS_ASSERT(FieldDesc != nullptr, "Condition on no field", "DASQLGenerator");
    if (SB->Length() > 0) Append(SB, " AND ");
    // A full refresh runs the data set's own query, and when that query reads several tables a
    // bare column name could be ambiguous.
    if (StatementType == stRefresh && IsFullRefresh() && MultipleTables())
        Append(SB, QualifiedFieldName(FieldDesc));
    else
        Append(SB, FieldName(FieldDesc));
    const bool testOld = StatementType != stRefresh;
    // In SQL a comparison with NULL is not true even for a null column, so a null value has to be
    // tested with IS NULL and takes no parameter. Design mode has no row to look at and writes the
    // parameter form for every field.
    if (FDesignMode || !FieldIsNull(FieldDesc, testOld)) {
        Append(SB, " = ");
        // A refresh takes the old value only under cached updates while the cache is not being
        // processed. The other statements use the old value, since that is what identifies the row
        // as it was read.
        const bool old = StatementType == stRefresh ? CachedUpdates() && !InCacheProcessing() : true;
        AddParam(ParamsInfo, SB, FieldDesc, StatementType, pdInput, Index, old, true);
    } else {
        Append(SB, " IS NULL");
    }
}

void TDASQLGenerator::GenerateConditions(TDAParamsInfo& ParamsInfo, WideStringBuilder* SB,
                                         TStatementType StatementType,
                                         const TKeyAndDataFields& KeyAndDataFields, int Index) {
    // Picks what identifies the row: the key fields if there are any, else the identity field,
    // else all data fields except blobs. The starting length is remembered for the check at the
    // end.
    const int before = SB->Length();
    if (!KeyAndDataFields.KeyFieldDescs.empty()) {
        for (TFieldDesc* f : KeyAndDataFields.KeyFieldDescs)
            AddFieldToCondition(ParamsInfo, SB, access_detail::CRFieldDescOf(f), StatementType, Index);
    } else if (TCRFieldDesc* identity = FIRecordSet ? FIRecordSet->IdentityField() : nullptr) {
        AddFieldToCondition(ParamsInfo, SB, identity, StatementType, Index);
    } else {
        if (KeyAndDataFields.DataFieldDescs.empty()) FService->RaiseError(damsg::SGenKeyFieldsNotFound);
        for (TFieldDesc* f : KeyAndDataFields.DataFieldDescs)
            if (!f->IsBlob())
                AddFieldToCondition(ParamsInfo, SB, access_detail::CRFieldDescOf(f), StatementType, Index);
    }
    // Nothing was added, for example because the data fields are all blobs. Raising here keeps an
    // update or delete from going out with no condition to limit it to one row.
    if (SB->Length() == before) FService->RaiseError(damsg::SGenKeyFieldsNotFound);
}

// ---- statement forms -----------------------------------------------------------------------

void TDASQLGenerator::AddFieldToInsertSQL(TDAParamsInfo& ParamsInfo, TCRFieldDesc* FieldDesc, int Index) {
    // Names and placeholders go into two builders in step, so the n-th name keeps matching the
    // n-th value. The comma test on the name builder serves for both.
    if (FFldSB->Length() > 0) {
        Append(FFldSB.get(), ", ");
        Append(FFldParamSB.get(), ", ");
    }
    Append(FFldSB.get(), FieldName(FieldDesc));
    AddParam(ParamsInfo, FFldParamSB.get(), FieldDesc, stInsert, pdInput, Index);
}

void TDASQLGenerator::GenerateInsertSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                        bool ModifiedFieldsOnly, int Index) {
    for (TFieldDesc* f : KeyAndDataFields.DataFieldDescs) {
        TCRFieldDesc* field = access_detail::CRFieldDescOf(f);
        // With ModifiedFieldsOnly a null field is left out so that the database can apply its
        // default, unless it was explicitly changed to null.
        if (!ModifiedFieldsOnly || !FieldIsNull(field, false) || FieldIsChanged(field))
            AddFieldToInsertSQL(ParamsInfo, field, Index);
    }
    // Writing the frame after the fields is harmless, as the builders have a fixed order. For
    // table T with fields A and B and ':' as the parameter prefix, the text without its line
    // breaks reads INSERT INTO T (A, B) VALUES (:A, :B).
    Append(FHeaderSB.get(), "INSERT INTO " + GetFullTableName() + CRLF + "  (");
    Append(FMiddleSB.get(), std::string(")") + CRLF + "VALUES" + CRLF + "  (");
    Append(FFooterSB.get(), ")");
}

void TDASQLGenerator::AddFieldToUpdateSQL(TDAParamsInfo& ParamsInfo, TCRFieldDesc* FieldDesc, bool,
                                          int Index) {
    // Name and placeholder share the field builder, because in a SET list they stand side by side;
    // the field parameter builder stays empty for updates.
    if (FFldSB->Length() > 0) Append(FFldSB.get(), ", ");
    Append(FFldSB.get(), FieldName(FieldDesc) + " = ");
    AddParam(ParamsInfo, FFldSB.get(), FieldDesc, stUpdate, pdInput, Index);
}

void TDASQLGenerator::GenerateUpdateSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                        bool ModifiedFieldsOnly, int Index) {
    for (TFieldDesc* f : KeyAndDataFields.DataFieldDescs) {
        TCRFieldDesc* field = access_detail::CRFieldDescOf(f);
        if (!ModifiedFieldsOnly || FieldModified(field))
            AddFieldToUpdateSQL(ParamsInfo, field, ModifiedFieldsOnly, Index);
    }
    // Nothing was modified, so the header is left out as well and the assembled text is empty,
    // with no parameters. An empty string therefore means that there is nothing to update.
    if (FFldSB->Length() == 0) return;
    Append(FHeaderSB.get(), "UPDATE " + GetFullTableName() + CRLF + "SET" + CRLF + "  ");
    Append(FMiddleSB.get(), std::string(CRLF) + "WHERE" + CRLF + "  ");
    // The conditions come after the SET list so that the parameters are listed in the order in
    // which they stand in the text.
    GenerateConditions(ParamsInfo, FCondSB.get(), stUpdate, KeyAndDataFields, Index);
}

void TDASQLGenerator::GenerateDeleteSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                        int Index) {
    Append(FHeaderSB.get(), "DELETE FROM " + GetFullTableName() + CRLF + "WHERE" + CRLF + "  ");
    GenerateConditions(ParamsInfo, FCondSB.get(), stDelete, KeyAndDataFields, Index);
}

// Writes nothing, so a lock request handled here yields an empty statement.
void TDASQLGenerator::GenerateLockSQL(TDAParamsInfo&, const TKeyAndDataFields&, int) {}

void TDASQLGenerator::AddFieldToRefreshSQL(TCRFieldDesc* FieldDesc) {
    if (FFldSB->Length() > 0) Append(FFldSB.get(), ", ");
    Append(FFldSB.get(), FieldName(FieldDesc));
    // Outside design mode each column gets an alias made from its index in the record set's field
    // list, so a returned column can be matched to its field whatever the column is called.
    if (!FDesignMode) {
        const std::string alias =
            GenerateIndexName(IntToStr(FIRecordSet ? IndexOfField(*FIRecordSet, FieldDesc) : 0));
        Append(FFldSB.get(), " AS " + alias);
    }
}

void TDASQLGenerator::GenerateRefreshSQLSelectPart(const TKeyAndDataFields& KeyAndDataFields) {
    Append(FHeaderSB.get(), "SELECT ");
    // When no data fields are given, the key fields are selected instead, so the column list is
    // not left blank while there is a key.
    const TFieldDescArray& fields = KeyAndDataFields.DataFieldDescs.empty() ? KeyAndDataFields.KeyFieldDescs
                                                                            : KeyAndDataFields.DataFieldDescs;
    for (TFieldDesc* f : fields)
        AddFieldToRefreshSQL(access_detail::CRFieldDescOf(f));
    // Tells the reader of the result that the columns carry index aliases. GenerateSQL resets it
    // at the start of each call.
    FIsUsedIndexNameForFields = !FDesignMode;
}

void TDASQLGenerator::GenerateRefreshSQLFromPart() {
    // The leading space separates FROM from the column list in the builder before it. The alias
    // has to be declared here for names that use it to be valid.
    std::string from = " FROM " + GetFullTableName();
    if (FTableInfo && !FTableInfo->TableAlias().empty())
        from += " " + SQLInfo().NormalizeName(FTableInfo->TableAlias(), QuoteNames());
    Append(FMiddleSB.get(), from + CRLF + "WHERE" + CRLF + "  ");
}

void TDASQLGenerator::GenerateRefreshSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                         bool) {
    // The conditions come first because a full refresh needs their finished text to insert into
    // the query. Index -1 leaves the parameter names without a number, except where AddParam finds
    // a clash.
    GenerateConditions(ParamsInfo, FCondSB.get(), stRefresh, KeyAndDataFields, -1);
    if (!IsFullRefresh()) {
        GenerateRefreshSQLSelectPart(KeyAndDataFields);
        GenerateRefreshSQLFromPart();
        return;
    }
    const std::string condition = Utf16ToUtf8(FCondSB->ToString());
    if (!condition.empty()) {
        // The condition becomes part of the data set's base query, for instance SELECT * FROM T
        // with the key test added as its WHERE. The condition builder is then emptied, otherwise
        // AssembleSQL would add the same text a second time behind the query.
        Append(FHeaderSB.get(), SQLAddWhere(FService->BaseSQL(), std::string(CRLF) + "  " + condition));
        FCondSB->SetActualLength(0);
    } else {
        Append(FHeaderSB.get(), FService->FinalSQL());
    }
}

void TDASQLGenerator::GenerateRefreshQuickSQL(TDAParamsInfo& ParamsInfo,
                                              const TKeyAndDataFields& KeyAndDataFields) {
    GenerateConditions(ParamsInfo, FCondSB.get(), stRefreshQuick, KeyAndDataFields, -1);
    const std::string condition = Utf16ToUtf8(FCondSB->ToString());
    // As in a full refresh, the condition moves into the query and its builder is emptied, but
    // here the final SQL is extended and not the base SQL.
    Append(FHeaderSB.get(), SQLAddWhere(FService->FinalSQL(), condition));
    FCondSB->SetActualLength(0);
}

// Reads the keys of the rows that still exist, sorted by key. The sort list in the footer is
// filled in the same loop as the column list and so has the same fields in the same order. For
// SELECT * FROM EMP WHERE DEPT = 1 with key ID, it gives SELECT ID FROM EMP WHERE DEPT = 1 ORDER
// BY ID.
void TDASQLGenerator::GenerateRefreshCheckDeletedSQL(const TKeyAndDataFields& KeyAndDataFields) {
    Append(FHeaderSB.get(), "SELECT ");
    const bool qualify = MultipleTables();
    for (TFieldDesc* f : KeyAndDataFields.KeyFieldDescs) {
        TCRFieldDesc* field = access_detail::CRFieldDescOf(f);
        const std::string name = qualify ? QualifiedFieldName(field) : FieldName(field);
        if (FFldSB->Length() > 0) {
            Append(FFldSB.get(), ", ");
            Append(FFooterSB.get(), ", ");
        }
        Append(FFldSB.get(), name);
        // The alias appears only when the column's name in the table differs from the field's
        // name, ignoring case, so that the result still comes back under the field's name. The
        // sort list keeps the real column name.
        if (!AnsiSameText(field->ActualName(), field->Name()))
            Append(FFldSB.get(), " AS " + QuoteName(field->Name()));
        Append(FFooterSB.get(), name);
    }
    const std::string finalSQL = FService->FinalSQL();
    // Only the FROM and WHERE parts of the data set's query are taken over; its column list and
    // its own sorting are replaced.
    std::string middle = " FROM " + Trim(SQLGetFrom(finalSQL));
    const std::string where = Trim(SQLGetWhere(finalSQL));
    if (!where.empty()) middle += " WHERE " + where;
    Append(FMiddleSB.get(), middle + " ORDER BY ");
}

std::string TDASQLGenerator::GenerateTableSQL(const std::string& TableName, const std::string& OrderFields) {
    std::string sql = "SELECT * FROM " + SQLInfo().NormalizeName(TableName, QuoteNames()) + CRLF;
    // An order list of nothing but blanks counts as none, as ORDER BY with nothing behind it would
    // not parse.
    if (!Trim(OrderFields).empty()) sql += "ORDER BY " + OrderFields + CRLF;
    return sql;
}

std::string TDASQLGenerator::GenerateRecCountSQL(bool UseBaseSQL) {
    const std::string sql = UseBaseSQL ? FService->BaseSQL() : FService->FinalSQL();
    if (Trim(sql).empty()) FService->RaiseError(damsg::SNoSQLStatement);
    // The whole query is counted as a subquery, so its grouping, DISTINCT and conditions keep
    // their effect on the number. An empty query is refused above, since the brackets would
    // enclose nothing.
    return "SELECT COUNT(*) FROM (" + sql + ")";
}

std::string TDASQLGenerator::GenerateSelectValues(const std::string& ValuesList) {
    return "SELECT " + ValuesList;
}

std::string TDASQLGenerator::GenerateEmptyTableSQL(const std::string& TableName) {
    return "DELETE FROM " + SQLInfo().NormalizeName(TableName, QuoteNames());
}

// ---- smart fetch ----------------------------------------------------------------------

std::string TDASQLGenerator::GenerateSmartFetchMetaInfoSQL() {
    ACCESS_ASSERT(FICommand != nullptr, "No record set", "DASQLGenerator");
    // The added condition is false for every row, so the server describes the columns of the
    // user's query without returning data.
    return SQLAddWhere(FICommand->UserSQL(), "1=0");
}

std::string TDASQLGenerator::GenerateSmartFetchKeyOnlySQL(const std::string& PrefetchedFields) {
    // Replaces the column list of the user's query by the key fields plus the prefetched ones.
    // SELECT A, B FROM T with key ID and prefetched A becomes SELECT ID, A FROM T.
    ACCESS_ASSERT(FIRecordSet != nullptr, "No record set", "DASQLGenerator");
    TFieldDescArray keys;
    FIRecordSet->GetKeyFieldDescs(keys);
    if (keys.empty()) throw ESmartFetchError(damsg::SGenKeyFieldsNotFound);
    TFieldDescArray fields = keys;
    size_t pos = 0;
    // ExtractFieldName moves pos forward, which is what ends the loop. Blank entries, names the
    // record set does not know and fields already in the list, keys included, are skipped without
    // an error.
    while (pos < PrefetchedFields.size()) {
        const std::string name = Trim(TDataSet::ExtractFieldName(PrefetchedFields, pos));
        if (name.empty()) continue;
        if (TFieldDesc* f = FIRecordSet->FindField(name);
            f && std::find(fields.begin(), fields.end(), f) == fields.end())
            fields.push_back(f);
    }
    const bool qualify = MultipleTables();
    std::string list;
    for (TFieldDesc* f : fields) {
        TCRFieldDesc* field = access_detail::CRFieldDescOf(f);
        if (!list.empty()) list += ", ";
        list += qualify ? QualifiedFieldName(field) : FieldName(field);
        if (!AnsiSameText(field->ActualName(), field->Name())) list += " AS " + QuoteName(field->Name());
    }

    const std::string sql = FICommand->UserSQL();
    std::unique_ptr<TSQLParser> parser = ParserClass()(sql);
    parser->SetOmitBlank(false);
    parser->SetOmitComment(true);
    std::string lexem;
    int code;
    int selectEnd = -1, fromStart = -1;
    bool afterWith = false;
    // Looks for the end of the SELECT word and then for the start of the next FROM; the text
    // before the one and from the other on is kept unchanged.
    while ((code = parser->GetNext(lexem)) != lcEnd) {
        if (selectEnd < 0) {
            if (code == lxWITH) afterWith = true;
            if (code == lxSELECT) selectEnd = int(parser->CurrPos());
        } else if (code == lxFROM) {
            fromStart = int(parser->PrevPos());
            break;
        }
    }
    (void)afterWith;
    // An empty string reports that the query has no SELECT followed by a FROM, so the caller has
    // to check for it before running the result.
    if (selectEnd < 0 || fromStart < 0) return std::string();
    return sql.substr(0, size_t(selectEnd)) + " " + list + " " + sql.substr(size_t(fromStart));
}

std::string TDASQLGenerator::PrepareSmartFetchDataByKeySQL(const std::string& SQL,
                                                           TSmartFetchInfo& SmartFetchInfo) {
    // Splits the query at the point where the key condition will go and moves the known parameters
    // accordingly. It changes the entries of SmartFetchInfo in place and points some at this
    // generator's footer builder, so it may run only once for a set of entries, and the fetch
    // statements have to come from the same generator.
    std::string joining;
    int bracketPos = -1, insertPos = -1;
    _FindWherePosition(SQL, joining, ParserClass(), false, std::string(1, MacroChar), bracketPos, insertPos);
    if (insertPos == -1) throw ESmartFetchError(damsg::SOnlySelectAllowed);
    const bool bracket = insertPos >= bracketPos;
    // Parameters of the text behind the insertion point move to the footer;
    // those inside the old condition shift by the bracket inserted before it.
    for (int i = 0; i < SmartFetchInfo.ParamsInfo.Count(); ++i) {
        TDAParamInfo* p = SmartFetchInfo.ParamsInfo[i];
        // StartPosition counts from 1 and insertPos from 0, hence the minus one. With insertPos
        // 40, a parameter starting at 51 lies behind the split and becomes 11, its position
        // counted from the start of SqlAfterWhere.
        if (p->StartPosition - 1 >= insertPos) {
            p->SB = FFooterSB.get();
            p->StartPosition -= insertPos;
            p->EndPosition -= insertPos;
        } else if (bracket && p->StartPosition >= bracketPos) {
            ++p->StartPosition;
            ++p->EndPosition;
        }
    }
    std::string before = SQL.substr(0, size_t(insertPos));
    // bracketPos counts from 1, so the bracket goes in just before that character. This has to
    // follow the cut at insertPos, which was measured on the text without the bracket.
    if (bracket) before.insert(size_t(bracketPos - 1), "(");
    SmartFetchInfo.SqlBeforeWhere = before + joining;
    SmartFetchInfo.SqlAfterWhere = SQL.substr(size_t(insertPos));
    return SmartFetchInfo.SqlBeforeWhere + SmartFetchInfo.SqlAfterWhere;
}

std::string TDASQLGenerator::GenerateSmartFetchDataByKeySQL(TSmartFetchInfo& SmartFetchInfo,
                                                            TDAParamsInfo& ParamsInfo, TItemHeader* FirstItem,
                                                            int Count) {
    ACCESS_ASSERT(FIRecordSet != nullptr, "No record set", "DASQLGenerator");
    // Substituted parameter names are used for this statement only; the former setting is put back
    // before returning.
    const bool savedSubstitute = FSubstituteParamName;
    FSubstituteParamName = true;
    Clear();
    ParamsInfo.Clear();
    // The parameters of the user's own query are copied first, and their count is kept so that
    // they can be told from the key parameters added below.
    for (int i = 0; i < SmartFetchInfo.ParamsInfo.Count(); ++i)
        *ParamsInfo.Add() = *SmartFetchInfo.ParamsInfo[i];
    const int inherited = ParamsInfo.Count();

    const TFieldDescArray& keys = SmartFetchInfo.KeyFieldDescs;
    Append(FHeaderSB.get(), SmartFetchInfo.SqlBeforeWhere);
    // For one key field and two rows the conditions read ((ID=p) OR (ID=p)), and for two key
    // fields each row is a bracketed group such as ((A=p) AND (B=p)). The outer brackets keep the
    // OR from reaching into the rest of the user's condition.
    Append(FCondSB.get(), "(");
    TItemHeader* item = FirstItem;
    // Stops at Count rows or at the end of the item list, whichever comes first.
    for (int row = 0; row < Count && item; ++row, item = item->Next) {
        void* recBuf = FIRecordSet->ItemRecBuf(item);
        if (row > 0) Append(FCondSB.get(), " OR ");
        if (keys.size() > 1) Append(FCondSB.get(), "(");
        for (size_t k = 0; k < keys.size(); ++k) {
            TCRFieldDesc* field = access_detail::CRFieldDescOf(keys[k]);
            const std::string name = MultipleTables() ? QualifiedFieldName(field) : FieldName(field);
            if (k > 0) Append(FCondSB.get(), " AND ");
            // A null key part becomes IS NULL and adds no parameter, so the number of parameters
            // can be smaller than rows times key fields.
            if (FIRecordSet->GetNull(*field, recBuf)) {
                Append(FCondSB.get(), "(" + name + " IS NULL)");
                continue;
            }
            Append(FCondSB.get(), "(" + name + "=");
            // The row number serves as the index, which gives the same key field a separate
            // parameter name in each row. Duplicates are allowed, so an entry is added for each
            // placeholder.
            TDAParamInfo* info =
                AddParam(ParamsInfo, FCondSB.get(), field, stCustom, pdInput, row, false, true);
            Append(FCondSB.get(), ")");
            // Each value goes straight into a descriptor of the command, in step with the text,
            // and ParamRef ties the entry to it. Without a command only the text and the entries
            // are made.
            if (FICommand) {
                TParamDesc* desc = FICommand->AddParam();
                desc->SetName(info->ParamName);
                desc->SetParamType(pdInput);
                TDataType type = field->DataType();
                if (type == dtExtString)
                    type = dtString;
                else if (type == dtExtWideString)
                    type = dtWideString;
                else if (type == dtExtVarBytes)
                    type = dtVarBytes;
                desc->SetDataType(type);
                desc->SetSubDataType(field->SubDataType());
                desc->SetNational(field->IsNational());
                desc->SetSize(field->Length());
                desc->SetConvertEOL(FIRecordSet->NeedConvertEOL());
                // A shared object is handed over as the blob object itself; other types go through
                // a Variant.
                if (field->IsSharedObject()) {
                    desc->SetObject(FIRecordSet->GetBlob(*field, recBuf));
                } else {
                    Variant value;
                    FIRecordSet->GetFieldAsVariant(*field, recBuf, value);
                    desc->SetValue(value);
                }
                info->ParamRef = desc;
            }
        }
        if (keys.size() > 1) Append(FCondSB.get(), ")");
    }
    Append(FCondSB.get(), ") ");
    Append(FFooterSB.get(), SmartFetchInfo.SqlAfterWhere);

    // Positions become absolute; footer parameters go last, in order.
    std::vector<TDAParamInfo> front, back;
    for (int i = 0; i < ParamsInfo.Count(); ++i) {
        TDAParamInfo p = *ParamsInfo[i];
        // Entries in neither of these builders belong to the text before the split, which opens
        // the statement, so their positions are already absolute. The offsets can be taken only
        // now that the conditions are complete.
        if (p.SB == FCondSB.get() || p.SB == FFooterSB.get()) {
            const int offset = GetParamOffset(p);
            p.StartPosition += offset;
            p.EndPosition += offset;
        }
        (p.SB == FFooterSB.get() && i < inherited ? back : front).push_back(p);
    }
    // The user's parameters from behind the split were copied ahead of the key parameters but
    // stand after them in the text. A list of P1 (before), P2 (behind), K1, K2 is put in the order
    // P1, K1, K2, P2.
    ParamsInfo.Clear();
    for (const TDAParamInfo& p : front)
        *ParamsInfo.Add() = p;
    for (const TDAParamInfo& p : back)
        *ParamsInfo.Add() = p;
    const std::string sql = AssembleSQL();
    FSubstituteParamName = savedSubstitute;
    return sql;
}

// ---- the entry point ------------------------------------------------------------------

std::string TDASQLGenerator::GenerateSQL(TDAParamsInfo& ParamsInfo, TStatementType StatementType,
                                         bool ModifiedFieldsOnly, int Index) {
    FIsUsedIndexNameForFields = false;
    ACCESS_ASSERT(FIRecordSet != nullptr, "No record set", "DASQLGenerator");
    TCRTableInfo* table = FIRecordSet->GetUpdatingTableInfo();
    // Without an updating table there is nothing to generate, which is reported by an empty string
    // and not by an exception.
    if (!table) return std::string();
    TKeyAndDataFields fields;
    // A full refresh over several tables concerns fields of all of them, not just those of the
    // updating table.
    const bool useAll = StatementType == stRefresh && IsFullRefresh() && MultipleTables();
    FIRecordSet->GetKeyAndDataFields(fields, useAll);
    return GenerateSQLforUpdTable(ParamsInfo, table, fields, StatementType, ModifiedFieldsOnly, Index);
}

std::string TDASQLGenerator::GenerateSQLforUpdTable(TDAParamsInfo& ParamsInfo,
                                                    TCRTableInfo* UpdatingTableInfo,
                                                    TKeyAndDataFields& KeyAndDataFields,
                                                    TStatementType StatementType, bool ModifiedFieldsOnly,
                                                    int Index) {
    if (!UpdatingTableInfo || UpdatingTableInfo->TableName().empty())
        FService->RaiseError(damsg::STableInfoNameRequired);
    Clear();
    ParamsInfo.Clear();
    FTableInfo = UpdatingTableInfo;
    // Set up before the answer is pinned, so the pin is removed on every way out, exceptions
    // included. A pin left behind would hide later changes of the quoting option.
    platform::ScopeExit quoteNames([&] { FQuoteNamesDuringGeneration = -1; });
    FQuoteNamesDuringGeneration = QuoteNames() ? 1 : 0;
    // The key reads the updating table and the quoting answer, so both have to be in place before
    // this call. False means that this kind of statement is not kept.
    const bool keep =
        MakeStatementKey(FStatementKey, StatementType, KeyAndDataFields, ModifiedFieldsOnly, Index);
    WideStringBuilder* const builders[6] = {FHeaderSB.get(),   FFldSB.get(),  FMiddleSB.get(),
                                            FFldParamSB.get(), FCondSB.get(), FFooterSB.get()};
    if (keep && FStatementCache.Valid && FStatementCache.Key == FStatementKey) {
        // The builders get their texts back too: parameter offsets are read
        // from them afterwards.
        for (int i = 0; i < 6; ++i)
            builders[i]->Append(std::u16string_view(FStatementCache.Builders[i]));
        for (size_t i = 0; i < FStatementCache.Params.size(); ++i) {
            TDAParamInfo* p = ParamsInfo.Add();
            *p = FStatementCache.Params[i];
            // The copied entry may point at a descriptor from before the record set was reopened,
            // so the field is looked up again in the present lists by its stored position.
            p->FieldDesc = CachedParamField(FStatementCache.ParamFields[i], KeyAndDataFields);
        }
        FBuiltStatement = FStatementCache.Number;
        return FStatementCache.Text;
    }
    // Only one statement is kept. It is marked unusable before building, so that an exception or a
    // parameter that cannot be placed leaves no half-replaced entry to match later. Statements
    // that are not kept drop it as well.
    FStatementCache.Valid = false;
    switch (StatementType) {
    case stInsert:
        GenerateInsertSQL(ParamsInfo, KeyAndDataFields, ModifiedFieldsOnly, Index);
        break;
    case stUpdate:
        GenerateUpdateSQL(ParamsInfo, KeyAndDataFields, ModifiedFieldsOnly, Index);
        break;
    case stDelete:
        GenerateDeleteSQL(ParamsInfo, KeyAndDataFields, Index);
        break;
    case stLock:
        GenerateLockSQL(ParamsInfo, KeyAndDataFields, Index);
        break;
    case stRefresh:
        GenerateRefreshSQL(ParamsInfo, KeyAndDataFields, ModifiedFieldsOnly);
        break;
    case stRefreshQuick:
        GenerateRefreshQuickSQL(ParamsInfo, KeyAndDataFields);
        break;
    case stRefreshCheckDeleted:
        GenerateRefreshCheckDeletedSQL(KeyAndDataFields);
        break;
    case stRecCount:
        // Returned directly, since this form does not use the builders.
        return GenerateRecCountSQL(true);
    default:
        FService->RaiseError(damsg::SBadStatementType);
    }
    std::string text = AssembleSQL();
    if (keep) {
        // A reopened record set has new descriptors for the same columns:
        // parameters are kept by where their field stands in the lists.
        FStatementCache.Params.clear();
        FStatementCache.ParamFields.clear();
        bool found = true;
        for (int i = 0; i < ParamsInfo.Count() && found; ++i) {
            const int at = ParamFieldPosition(ParamsInfo[i]->FieldDesc, KeyAndDataFields);
            found = at != NoParamField;
            FStatementCache.Params.push_back(*ParamsInfo[i]);
            FStatementCache.ParamFields.push_back(at);
        }
        // If a parameter's field stands in none of the lists, it could not be found again later,
        // so the statement is returned but not kept.
        if (found) {
            // The swap avoids a copy; the old key left in FStatementKey is only scratch space, as
            // MakeStatementKey clears it before use.
            FStatementCache.Key.swap(FStatementKey);
            for (int i = 0; i < 6; ++i)
                FStatementCache.Builders[i] = builders[i]->ToString();
            FStatementCache.Text = text;
            FStatementCache.Valid = true;
            // Numbers the kept statements, so that SameAsLastKeptStatement can tell whether the
            // builders still hold this one and not a later or earlier text. Zero stands for none.
            FStatementCache.Number = ++FKeptStatements;
            FStatementCache.ByGeneration = FKeyByGeneration;
            FBuiltStatement = FStatementCache.Number;
        }
    }
    return text;
}

bool TDASQLGenerator::SameAsLastKeptStatement(TStatementType StatementType, bool ModifiedFieldsOnly,
                                              int Index) {
    // Tells whether the row now in hand would give exactly the statement the builders hold, so
    // that it can be used again with new values. A key made by generation is required because it
    // ties the match to the record set's current descriptors; a key spelled out field by field can
    // also match new descriptors of the same columns.
    if (FBuiltStatement == 0 || !FStatementCache.Valid || FStatementCache.Number != FBuiltStatement ||
        !FStatementCache.ByGeneration || !FIRecordSet)
        return false;
    TCRTableInfo* table = FIRecordSet->GetUpdatingTableInfo();
    if (!table || table != FTableInfo || table->TableName().empty()) return false;
    TKeyAndDataFields fields;
    FIRecordSet->GetKeyAndDataFields(fields, false);
    // The row in hand is not the one the builders were filled for.
    FOldRecBuf = nullptr;
    FNewRecBuf = nullptr;
    platform::ScopeExit quoteNames([&] { FQuoteNamesDuringGeneration = -1; });
    FQuoteNamesDuringGeneration = QuoteNames() ? 1 : 0;
    // Building the key overwrites FStatementKey but not the kept key, so a mismatch leaves the
    // kept statement usable.
    return MakeStatementKey(FStatementKey, StatementType, fields, ModifiedFieldsOnly, Index) &&
           FKeyByGeneration && FStatementKey == FStatementCache.Key;
}

// Data fields count from 0, key fields from -1 down; the identity field is
// IdentityParamField.
int TDASQLGenerator::ParamFieldPosition(const TCRFieldDesc* Field,
                                        const TKeyAndDataFields& KeyAndDataFields) {
    // Data fields are searched first, so a key field that is also a data field gets its data
    // position. The first key field gives -1 and the third gives -3.
    for (size_t i = 0; i < KeyAndDataFields.DataFieldDescs.size(); ++i)
        if (KeyAndDataFields.DataFieldDescs[i] == Field) return int(i);
    for (size_t i = 0; i < KeyAndDataFields.KeyFieldDescs.size(); ++i)
        if (KeyAndDataFields.KeyFieldDescs[i] == Field) return -1 - int(i);
    if (Field && FIRecordSet && FIRecordSet->IdentityField() == Field) return IdentityParamField;
    return NoParamField;
}

// The inverse of ParamFieldPosition: -3 leads to key index -1 - (-3) = 2. The identity mark has to
// be tested first, or it would be taken for an index. The lists must be laid out as they were when
// the position was stored, which the equal keys stand for.
TCRFieldDesc* TDASQLGenerator::CachedParamField(int Position, const TKeyAndDataFields& KeyAndDataFields) {
    if (Position == IdentityParamField) return FIRecordSet ? FIRecordSet->IdentityField() : nullptr;
    if (Position >= 0) return access_detail::CRFieldDescOf(KeyAndDataFields.DataFieldDescs[size_t(Position)]);
    return access_detail::CRFieldDescOf(KeyAndDataFields.KeyFieldDescs[size_t(-1 - Position)]);
}

// ---- statement keys ----------------------------------------------------------------------

void TDASQLGenerator::AppendFieldKey(std::string& Key, const TFieldDesc* Field) {
    // Describes the column and leaves out the descriptor's address, so the key still matches after
    // a reopening makes new descriptors. A missing field leaves a mark of its own to keep the
    // sequence unambiguous.
    Key += Field ? '*' : '0';
    if (!Field) return;
    AppendKeyValue(Key, Field->FieldNo());
    AppendKeyValue(Key, Field->DataType());
    AppendKeyText(Key, Field->Name());
    AppendKeyText(Key, Field->ActualName());
}

void TDASQLGenerator::AppendKeyText(std::string& Key, const std::string& Text) {
    // The length in front keeps neighbouring texts apart: "ab" with "c" and "a" with "bc" would
    // otherwise run together into the same key.
    AppendKeyValue(Key, Text.size());
    Key += Text;
}

// Adds nothing here. Anything further that the text of a statement comes to depend on has to go
// into the key, or a kept text would be reused after it changed.
void TDASQLGenerator::AppendStatementKey(std::string&, TStatementType) {}

void TDASQLGenerator::AppendConditionKey(std::string& Key, TStatementType StatementType,
                                         const TKeyAndDataFields& KeyAndDataFields) {
    // Mirrors GenerateConditions: which fields are tested, and for each
    // whether it is compared with a parameter or with IS NULL.
    auto condition = [&](TCRFieldDesc* field) {
        AppendFieldKey(Key, field);
        // Only whether the value is null enters the key, not the value itself, so rows with
        // different key values share one statement.
        if (field) Key += (FDesignMode || !FieldIsNull(field, StatementType != stRefresh)) ? '=' : 'N';
    };
    // The letter records which of the three groups was used, so equal fields reached by different
    // ways do not give equal keys.
    if (!KeyAndDataFields.KeyFieldDescs.empty()) {
        Key += 'K';
        for (TFieldDesc* f : KeyAndDataFields.KeyFieldDescs)
            condition(access_detail::CRFieldDescOf(f));
    } else if (TCRFieldDesc* identity = FIRecordSet ? FIRecordSet->IdentityField() : nullptr) {
        Key += 'I';
        condition(identity);
    } else {
        Key += 'D';
        for (TFieldDesc* f : KeyAndDataFields.DataFieldDescs)
            if (!f->IsBlob()) condition(access_detail::CRFieldDescOf(f));
    }
}

bool TDASQLGenerator::MakeStatementKey(std::string& Key, TStatementType StatementType,
                                       const TKeyAndDataFields& KeyAndDataFields, bool ModifiedFieldsOnly,
                                       int Index) {
    // The refresh forms can embed the data set's own SQL, which is not part of the key, so only
    // these three kinds are kept.
    if (StatementType != stInsert && StatementType != stUpdate && StatementType != stDelete) return false;
    Key.clear();
    AppendKeyValue(Key, StatementType);
    AppendKeyValue(Key, ModifiedFieldsOnly);
    AppendKeyValue(Key, Index);
    AppendKeyValue(Key, FDesignMode);
    AppendKeyValue(Key, FDMLRefresh);
    AppendKeyValue(Key, IsSubstituteParamName());
    AppendKeyValue(Key, QuoteNames());
    TSQLInfo* info = &SQLInfo();
    AppendKeyValue(Key, info);
    AppendKeyValue(Key, MaxIdentLength());
    AppendKeyText(Key, ParamPrefix());
    AppendKeyText(Key, FTableInfo->GetTableNameFull());
    AppendKeyText(Key, FTableInfo->TableAlias());
    AppendStatementKey(Key, StatementType);
    // The data fields, each with whether it goes into the statement. The
    // record set's own list of data fields is named by its generation, which
    // changes whenever the descriptors are described anew; any other list
    // is spelled out field by field.
    const bool cachedList =
        FIRecordSet && FIRecordSet->IsCachedDataFieldList(KeyAndDataFields.DataFieldDescs);
    // Remembered beside the key, because SameAsLastKeptStatement accepts only keys made this way.
    FKeyByGeneration = cachedList;
    if (cachedList) {
        Key += 'G';
        AppendKeyValue(Key, FIRecordSet);
        AppendKeyValue(Key, FIRecordSet->FieldDescsGeneration());
        AppendKeyValue(Key, KeyAndDataFields.DataFieldDescs.size());
    }
    Key += 'F';
    for (TFieldDesc* f : KeyAndDataFields.DataFieldDescs) {
        TCRFieldDesc* field = access_detail::CRFieldDescOf(f);
        if (!cachedList) AppendFieldKey(Key, field);
        if (!field) continue;
        // Has to follow the same tests as GenerateInsertSQL and GenerateUpdateSQL, or a kept
        // statement with the wrong columns would match. For an update of three fields with only
        // the second one modified, this part of the key reads -+-.
        bool taken = !ModifiedFieldsOnly;
        if (!taken)
            taken = StatementType == stInsert   ? !FieldIsNull(field, false) || FieldIsChanged(field)
                    : StatementType == stUpdate ? FieldModified(field)
                                                : false;
        Key += taken ? '+' : '-';
    }
    // An insert has no WHERE part, so the state of its key fields does not affect the text.
    if (StatementType != stInsert) AppendConditionKey(Key, StatementType, KeyAndDataFields);
    return true;
}
