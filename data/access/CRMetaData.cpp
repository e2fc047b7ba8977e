// The metadata reader: kind dispatch, the fixed result layouts, the kinds and
// restrictions lists, and the catalogue condition helper.
#include "data/access/CRMetaData.h"

#include "data/access/DAConsts.h"
#include "framework/Strings.h"
#include "framework/Text.h"

namespace {

// Serves catalogue requests by kind: a request's name is trimmed and lower-cased, the previous
// result is closed, and the matching virtual method returns a store positioned for reading. The
// kinds and restrictions lists are answered here from fixed names, written row by row into
// FMemData; the other kinds are left to the provider, which can use the ready layouts and
// AddWhere. A layout is built by clearing the fields, adding them in order and then initialising
// them, all before the store is opened. TDataHelper carries rows through one buffer and tracks who
// owns the complex fields in it.
[[noreturn]] void Unsupported() {
    throw Exception(dacons::SUnsupportedMetaDataKind);
}

// The restriction names each kind's query honours.
const std::vector<std::string>& RestrictionsOf(const std::string& kind) {
    // The lists are static because a reference to one of them is returned. The kind must already
    // be in KindKey form; an unknown one gets the empty list, not an exception.
    static const std::vector<std::string> none;
    static const std::vector<std::string> restrictions{"METADATA_NAME"};
    static const std::vector<std::string> tables{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"};
    static const std::vector<std::string> columns{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME",
                                                  "COLUMN_NAME"};
    static const std::vector<std::string> procedures{"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA",
                                                     "PROCEDURE_NAME", "PROCEDURE_TYPE"};
    static const std::vector<std::string> procParams{"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA",
                                                     "PROCEDURE_NAME", "PARAMETER_NAME"};
    static const std::vector<std::string> indexes{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME",
                                                  "INDEX_NAME"};
    static const std::vector<std::string> constraints{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME",
                                                      "CONSTRAINT_NAME", "CONSTRAINT_TYPE"};
    static const std::vector<std::string> constraintColumns{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME",
                                                            "CONSTRAINT_NAME", "COLUMN_NAME"};
    if (kind == "restrictions") return restrictions;
    if (kind == "tables") return tables;
    if (kind == "columns") return columns;
    if (kind == "procedures") return procedures;
    if (kind == "procedureparameters") return procParams;
    // Both index kinds take the same filters, so index columns cannot be restricted by COLUMN_NAME
    // through this list.
    if (kind == "indexes" || kind == "indexcolumns") return indexes;
    if (kind == "constraints") return constraints;
    if (kind == "constraintcolumns") return constraintColumns;
    return none;
}

std::string KindKey(const std::string& kind) {
    return LowerCase(Trim(kind));
}

} // namespace

// ---- TDataHelper ------------------------------------------------------------

void TDataHelper::AllocBuffer() {
    // Releases an earlier buffer first, so repeated calls do not leak and the new buffer fits the
    // store's current fields.
    FreeBuffer();
    FRecBuf = FData.AllocRecBuf();
}

void TDataHelper::FreeBuffer() {
    if (FRecBuf) {
        // Complex fields are reached through the buffer, so they must go before it does. When the
        // store owns them they are left alone, otherwise they would be freed twice.
        if (FOwnsComplexFields) FData.FreeComplexFields(FRecBuf, true);
        FOwnsComplexFields = false;
        TData::FreeRecBuf(FRecBuf);
        FRecBuf = nullptr;
    }
}

void TDataHelper::InitRecord() {
    if (!FRecBuf) AllocBuffer();
    // Catches a row that was initialised but never appended; its complex fields would be lost once
    // the buffer is cleared.
    if (FOwnsComplexFields) FData.FreeComplexFields(FRecBuf, true);
    FData.InitRecord(FRecBuf);
    FOwnsComplexFields = FData.HasComplexFields();
    if (FOwnsComplexFields) FData.CreateComplexFields(FRecBuf, true);
}

void TDataHelper::AppendRecord() {
    // Ownership passes only after the append returns, so if it raises, the buffer still frees its
    // complex fields. Call InitRecord before writing the next row, because the buffer still refers
    // to fields the store now owns.
    FData.AppendRecord(FRecBuf);
    FOwnsComplexFields = false;
}

bool TDataHelper::NextRecord() {
    if (!FRecBuf) AllocBuffer();
    if (FOwnsComplexFields) FData.FreeComplexFields(FRecBuf, true);
    // Cleared before the read, since the objects the read places in the buffer belong to the store
    // and must not be freed from here.
    FOwnsComplexFields = false;
    FData.GetNextRecord(FRecBuf);
    return !FData.GetEOF();
}

Variant TDataHelper::GetFieldValue(int Index) {
    Variant v;
    // Field numbers start at 1 and the list at 0, so field 1 is Fields()[0]. The buffer must
    // already hold a record from InitRecord or NextRecord.
    FData.GetFieldAsVariant(*FData.Fields()[Index - 1], FRecBuf, v);
    return v;
}

void TDataHelper::SetFieldValue(int Index, const Variant& Value) {
    FData.PutFieldAsVariant(*FData.Fields()[Index - 1], FRecBuf, Value);
}

// ---- TCRMetaData ------------------------------------------------------------

TCRMetaData::TCRMetaData() : FMemData(std::make_unique<TMemData>()) {
    // The layout methods set up the fields themselves and finish with ExplicitInitFields in
    // EndLayout.
    FMemData->SetAutoInitFields(false);
    FMemDataHelper = std::make_unique<TDataHelper>(*FMemData);
}

TCRMetaData::~TCRMetaData() {
    // A helper's destructor frees its buffer through the store it refers to, so both helpers must
    // go while the stores still exist.
    FMemDataHelper.reset();
    FRecordSetHelper.reset();
}

TCRRecordSet& TCRMetaData::RecordSet() {
    // Made on first use: the provider's record set class cannot be asked for
    // while the base part of the reader is being constructed.
    if (!FRecordSet) {
        FRecordSet = CreateRecordSet();
        FRecordSet->DataTypeMap().SetEnabled(false);
        FRecordSet->SetProp(prFetchAll, true);
        FRecordSet->SetProp(prFlatBuffers, false);
        // Created together with the record set, so FRecordSetHelper is null until RecordSet has
        // run once.
        FRecordSetHelper = std::make_unique<TDataHelper>(*FRecordSet);
    }
    return *FRecordSet;
}

TData* TCRMetaData::GetMetaData(TCRConnection* Connection, TCRTransaction* Transaction,
                                const std::string& MetaDataKind, TStrings& Restrictions) {
    // The buffer goes before the store is closed, because its complex fields are freed through
    // that store. From here on the result of the previous request is no longer valid.
    FMemDataHelper->FreeBuffer();
    FMemData->Close();
    // Must come before FRecordSetHelper is used, as the first call creates it.
    TCRRecordSet& rs = RecordSet();
    FRecordSetHelper->FreeBuffer();
    rs.Close();
    rs.SetConnection(Connection);
    rs.SetTransaction(Transaction);
    // The key is normalised once here, so " Tables " arrives as "tables" and overrides can compare
    // exactly.
    return InternalGetMetaData(KindKey(MetaDataKind), Restrictions);
}

TData* TCRMetaData::InternalGetMetaData(const std::string& Kind, TStrings& Restrictions) {
    // A blank request is answered with the list of kinds.
    if (Kind.empty() || Kind == "metadatakinds") return GetMetaDataKinds();
    if (Kind == "restrictions") return GetRestrictions(Restrictions);
    if (Kind == "tables") return GetTables(Restrictions);
    if (Kind == "columns") return GetColumns(Restrictions);
    if (Kind == "procedures") return GetProcedures(Restrictions);
    if (Kind == "procedureparameters") return GetProcedureParameters(Restrictions);
    if (Kind == "indexes") return GetIndexes(Restrictions);
    if (Kind == "indexcolumns") return GetIndexColumns(Restrictions);
    if (Kind == "constraints") return GetConstraints(Restrictions);
    if (Kind == "constraintcolumns") return GetConstraintColumns(Restrictions);
    if (Kind == "databases") return GetDatabases(Restrictions);
    if (Kind == "datatypes") return GetDataTypes(Restrictions);
    if (Kind == "users") return GetUsers(Restrictions);
    if (Kind == "roles") return GetRoles(Restrictions);
    if (Kind == "userdefinedtypes") return GetUDTs(Restrictions);
    if (Kind == "packages") return GetPackages(Restrictions);
    Unsupported();
}

// This and the methods below raise by default instead of being pure virtual, so a provider
// overrides only the optional kinds it can serve.
TData* TCRMetaData::GetConstraintColumns(TStrings&) {
    Unsupported();
}
TData* TCRMetaData::GetDatabases(TStrings&) {
    Unsupported();
}
TData* TCRMetaData::GetDataTypes(TStrings&) {
    Unsupported();
}
TData* TCRMetaData::GetUsers(TStrings&) {
    Unsupported();
}
TData* TCRMetaData::GetRoles(TStrings&) {
    Unsupported();
}
TData* TCRMetaData::GetUDTs(TStrings&) {
    Unsupported();
}
TData* TCRMetaData::GetPackages(TStrings&) {
    Unsupported();
}

void TCRMetaData::InternalGetMetaDataKindsList(TStrings& List) {
    List.Clear();
    for (const char* kind :
         {"MetaDataKinds", "Restrictions", "Tables", "Columns", "Procedures", "ProcedureParameters",
          "Indexes", "IndexColumns", "Constraints", "ConstraintColumns"})
        List.Add(kind);
    // Only a TStringList can be sorted this way; another kind of list keeps the order above.
    // Letter case is ignored, and IndexColumns comes before Indexes because c precedes e.
    if (auto* sl = dynamic_cast<TStringList*>(&List)) {
        sl->CustomSort(
            [](TStringList* l, int a, int b) { return CompareText(l->Strings(a), l->Strings(b)); });
    }
}

void TCRMetaData::GetRestrictionsList(TStrings& List, const std::string& MetaDataKind) {
    InternalGetRestrictionsList(List, KindKey(MetaDataKind));
}

// A kind without restrictions, or an unknown one, leaves the list empty.
void TCRMetaData::InternalGetRestrictionsList(TStrings& List, const std::string& MetaDataKind) {
    List.Clear();
    for (const auto& r : RestrictionsOf(MetaDataKind))
        List.Add(r);
}

void TCRMetaData::BeginLayout() {
    // Buffer, store, fields, in that order: the buffer was made for the old fields and must be
    // released while they still describe it.
    FMemDataHelper->FreeBuffer();
    FMemData->Close();
    FMemData->Fields().Clear();
}

void TCRMetaData::EndLayout() {
    // Has to run after the last AddField and before Open, since automatic initialisation is
    // switched off.
    FMemData->ExplicitInitFields();
}

void TCRMetaData::AddField(const std::string& Name, TDataType DataType, int Length) {
    std::unique_ptr<TFieldDesc> field = FMemData->CreateFieldDesc();
    field->SetName(Name);
    field->SetActualName(Name);
    field->SetDataType(DataType);
    // The record store decides the room a value takes (its length prefixes
    // and pointer-sized object slots), so sizes come from it.
    const int size = FMemData->GetBufferSize(DataType, Length);
    field->SetSize(size);
    // Types added without a length, such as dtInt32, keep the descriptor's default. The length is
    // stored in 16 bits, so it must not exceed 65535.
    if (Length > 0) field->SetLength(static_cast<std::uint16_t>(Length));
    // Taken before the field is added, so the first gets 1. These numbers match the indexes
    // TDataHelper expects.
    const int n = FMemData->Fields().Count() + 1;
    field->SetFieldNo(static_cast<std::uint16_t>(n));
    field->SetActualFieldNo(n);
    FMemData->Fields().Add(std::move(field));
}

void TCRMetaData::CreateMetaDataKindsFields() {
    BeginLayout();
    AddField("METADATA_NAME", dtString, 50);
    EndLayout();
}

void TCRMetaData::CreateRestrictionsFields() {
    BeginLayout();
    AddField("METADATA_NAME", dtString, 50);
    AddField("RESTRICTION_NAME", dtString, 50);
    EndLayout();
}

// Rows are written by field number, so the order is part of the layout: TABLE_NAME is field 3
// here, and moving it would misplace values written by number.
void TCRMetaData::CreateTablesFields() {
    BeginLayout();
    AddField("TABLE_CATALOG", dtString, 100);
    AddField("TABLE_SCHEMA", dtString, 100);
    AddField("TABLE_NAME", dtString, 100);
    AddField("TABLE_TYPE", dtString, 50);
    EndLayout();
}

void TCRMetaData::CreateColumnsFields() {
    BeginLayout();
    AddField("TABLE_CATALOG", dtString, 100);
    AddField("TABLE_SCHEMA", dtString, 100);
    AddField("TABLE_NAME", dtString, 100);
    AddField("COLUMN_NAME", dtString, 100);
    AddField("POSITION", dtInt32);
    AddField("DATA_TYPE", dtString, 50);
    AddField("DATA_LENGTH", dtInt32);
    AddField("DATA_PRECISION", dtInt32);
    AddField("DATA_SCALE", dtInt32);
    AddField("NULLABLE", dtInt32);
    // A memo takes no length here, so default expressions are not held to a set number of
    // characters.
    AddField("DEFAULT_VALUE", dtMemo);
    EndLayout();
}

void TCRMetaData::CreateProceduresFields() {
    BeginLayout();
    AddField("PROCEDURE_CATALOG", dtString, 100);
    AddField("PROCEDURE_SCHEMA", dtString, 100);
    AddField("PROCEDURE_NAME", dtString, 100);
    AddField("PROCEDURE_TYPE", dtString, 50);
    EndLayout();
}

void TCRMetaData::CreateProcedureParametersFields() {
    BeginLayout();
    AddField("PROCEDURE_CATALOG", dtString, 100);
    AddField("PROCEDURE_SCHEMA", dtString, 100);
    AddField("PROCEDURE_NAME", dtString, 100);
    AddField("PARAMETER_NAME", dtString, 100);
    AddField("POSITION", dtInt32);
    AddField("DIRECTION", dtString, 10);
    AddField("DATA_TYPE", dtString, 50);
    AddField("DATA_LENGTH", dtInt32);
    AddField("DATA_PRECISION", dtInt32);
    AddField("DATA_SCALE", dtInt32);
    EndLayout();
}

void TCRMetaData::CreateIndexesFields() {
    BeginLayout();
    for (const char* n :
         {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME"})
        AddField(n, dtString, 100);
    // Field 7, after the six names; held as an integer, not a string.
    AddField("UNIQUE", dtInt32);
    EndLayout();
}

void TCRMetaData::CreateIndexColumnsFields() {
    BeginLayout();
    for (const char* n : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_CATALOG", "INDEX_SCHEMA",
                          "INDEX_NAME", "COLUMN_NAME"})
        AddField(n, dtString, 100);
    // Follows seven name fields, so the position is field 8 and SORT_ORDER field 9.
    AddField("COLUMN_POSITION", dtInt32);
    AddField("SORT_ORDER", dtString, 4);
    EndLayout();
}

void TCRMetaData::CreateConstraintsFields() {
    BeginLayout();
    for (const char* n : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "CONSTRAINT_TYPE",
                          "INDEX_CATALOG", "INDEX_SCHEMA", "INDEX_NAME"})
        AddField(n, dtString, 100);
    EndLayout();
}

void TCRMetaData::CreateConstraintColumnsFields() {
    BeginLayout();
    for (const char* n : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME"})
        AddField(n, dtString, 100);
    AddField("COLUMN_POSITION", dtInt32);
    EndLayout();
}

// Nothing in the base reader calls this layout, whose GetDatabases raises; it is there for a
// provider that overrides that method.
void TCRMetaData::CreateDatabasesFields() {
    BeginLayout();
    AddField("DATABASE_NAME", dtString, 100);
    EndLayout();
}

TData* TCRMetaData::GetMetaDataKinds() {
    CreateMetaDataKindsFields();
    FMemData->Open();
    TStringList kinds;
    // Goes through the virtual method, so kinds a provider adds to the list appear in the result
    // too.
    InternalGetMetaDataKindsList(kinds);
    // Allocated after the layout is complete, because the buffer must fit the store's fields.
    FMemDataHelper->AllocBuffer();
    for (int i = 0; i < kinds.Count(); ++i) {
        FMemDataHelper->InitRecord();
        FMemDataHelper->SetFieldValue(1, kinds[i]);
        FMemDataHelper->AppendRecord();
    }
    // Puts the store before its first row, so the caller reads from the start.
    FMemData->SetToBegin();
    return FMemData.get();
}

TData* TCRMetaData::GetRestrictions(TStrings& Restrictions) {
    CreateRestrictionsFields();
    FMemData->Open();
    std::string kind = Restrictions.Values("METAINFO_NAME");
    // METAINFO_NAME wins when both are given; METADATA_NAME is used only if the first is missing
    // or blank.
    if (Trim(kind).empty()) kind = Restrictions.Values("METADATA_NAME");
    kind = KindKey(kind);
    FMemDataHelper->AllocBuffer();
    // The shown name and the lookup key are separate because the full listing displays "Tables"
    // while the lookup needs "tables".
    auto addRows = [&](const std::string& shownKind, const std::string& key) {
        TStringList names;
        InternalGetRestrictionsList(names, key);
        for (int i = 0; i < names.Count(); ++i) {
            FMemDataHelper->InitRecord();
            FMemDataHelper->SetFieldValue(1, shownKind);
            FMemDataHelper->SetFieldValue(2, names[i]);
            FMemDataHelper->AppendRecord();
        }
    };
    if (!kind.empty()) {
        // A named kind is shown in its normalised form: asking for " Tables " gives four rows with
        // "tables" in the first field. An unknown kind gives an open store with no rows.
        addRows(kind, kind);
    } else {
        TStringList kinds;
        InternalGetMetaDataKindsList(kinds);
        // Each kind adds one row per restriction, so MetaDataKinds, which has none, does not
        // appear.
        for (int i = 0; i < kinds.Count(); ++i)
            addRows(kinds[i], KindKey(kinds[i]));
    }
    FMemData->SetToBegin();
    return FMemData.get();
}

void TCRMetaData::AddWhere(std::string& WhereClause, const std::string& Name, const std::string& Value,
                           bool AddEmpty) {
    // By default an empty restriction means no filter, so the clause stays as it was.
    if (Value.empty() && !AddEmpty) return;
    TSQLInfo* info = RecordSet().GetCommand()->GetSQLInfo();
    const std::string normalized = info->NormalizeName(Value, false, true);
    // Normalising can itself leave nothing, and that too counts as no filter unless AddEmpty is
    // set.
    if (!AddEmpty && normalized.empty()) return;
    // The clause is built without a leading WHERE, and AND is added only between conditions.
    if (!WhereClause.empty()) WhereClause += " AND ";
    // Tests the value as given, not the normalised one. If the dialect turns emp into EMP, the
    // other branch adds TABLE_NAME = 'EMP' with the default operator.
    if (Value.empty())
        WhereClause += Name + " IS NULL";
    else
        WhereClause += Name + " " + FOperator + " " + info->ToStringConst(normalized);
}
