// The provider-neutral part of the bulk loader: the column list and the
// order in which values may arrive.
#include "data/access/CRLoader.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRAccess.h"
#include "data/access/CRProps.h"
#include "data/access/CRRecordSet.h"
#include "data/access/DAConsts.h"
#include "data/storage/MemBlob.h"
#include "framework/Text.h"

// Builds the target column list of a bulk load from the table itself and polices the order in
// which cell values arrive. An empty query on the table supplies the field descriptions, which are
// copied into owned columns. After Prepare has reset the row counters, each value passes the
// column, row and permission checks before it reaches the provider's DoPutColumnData. FLastRow and
// FLoadedRows are shared with the provider: the first follows the row being filled, the second is
// compared with it to tell whether that row can still be dropped.
int TCRLoaderColumns::GetColumnIndexByName(const std::string& Name) const {
    const std::string key = UpperCase(Name);
    for (size_t i = 0; i < FItems.size(); ++i)
        if (UpperCase(FItems[i]->FName) == key) return static_cast<int>(i);
    return -1;
}

TCRLoaderColumn* TCRLoaderColumns::FindColumnByName(const std::string& Name) const {
    const int i = GetColumnIndexByName(Name);
    return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
}

TCRLoaderColumn& TCRLoaderColumns::GetColumnByName(const std::string& Name) const {
    TCRLoaderColumn* c = FindColumnByName(Name);
    if (!c) throw Exception(dacons::SInvalidColumnName);
    return *c;
}

bool TCRLoader::SetProp(int Prop, const Variant& Value) {
    switch (Prop) {
    case prQuoteNames:
        FQuoteNames = Value.AsBoolean();
        return true;
    case prUseBlankValues:
        FUseBlankValues = Value.AsBoolean();
        return true;
    default:
        ::UnknownProp(Prop);
    }
}

bool TCRLoader::GetProp(int Prop, Variant& Value) {
    switch (Prop) {
    case prQuoteNames:
        Value = FQuoteNames;
        return true;
    case prUseBlankValues:
        Value = FUseBlankValues;
        return true;
    default:
        ::UnknownProp(Prop);
    }
}

void TCRLoader::CheckTableName() {
    if (Trim(FTableName).empty()) throw Exception(dacons::STableNameNotDefined);
}

namespace {

// The table's columns and no rows, on the loader's connection.
std::unique_ptr<TCRRecordSet> OpenEmptyResult(TCRConnection* Connection, TCRTransaction* Transaction,
                                              const std::string& TableName) {
    // The record set class comes from the connection, so SetConnection must have been called
    // before columns are read.
    ACCESS_ASSERT(Connection != nullptr, dacons::SAssertionFailure, "CRAccess");
    std::unique_ptr<TCRRecordSet> rs = Connection->GetRecordSetClass().Create();
    rs->SetConnection(Connection);
    rs->SetTransaction(Transaction);
    rs->SetProp(prFetchAll, true);
    // The condition is false for every row, so the server describes the columns without sending
    // data.
    rs->SetSQL("SELECT * FROM " + TableName + " WHERE 1=0");
    rs->Open();
    return rs;
}

} // namespace

void TCRLoader::CreateColumns() {
    CheckTableName();
    // The old list goes before the query runs; if opening fails, the loader is left with no
    // columns.
    FColumns.Clear();
    std::unique_ptr<TCRRecordSet> rs = OpenEmptyResult(FConnection, FTransaction, FTableName);
    for (int i = 0; i < rs->Fields().Count(); ++i) {
        const TFieldDesc& field = *rs->Fields()[i];
        // Skipping shifts list positions but not field numbers: if the first of three fields is
        // read-only, the second becomes column 0 and still carries its own FActualFieldNo.
        if (FSkipReadOnlyFieldDescs && field.ReadOnly()) continue;
        std::unique_ptr<TCRLoaderColumn> column = CreateColumn();
        FillColumn(*column, field);
        FColumns.Add(std::move(column));
    }
    rs->Close();
}

void TCRLoader::CheckColumnsInfo() {
    CheckTableName();
    std::unique_ptr<TCRRecordSet> rs = OpenEmptyResult(FConnection, FTransaction, FTableName);
    for (int i = 0; i < FColumns.Count(); ++i) {
        TCRLoaderColumn& column = FColumns.GetColumn(i);
        // Only columns still at -1 are looked up. A name the table lacks raises nothing here and
        // leaves the column at -1.
        if (column.FActualFieldNo >= 0) continue;
        if (TFieldDesc* field = rs->FindField(column.FName)) column.FActualFieldNo = field->ActualFieldNo();
    }
    rs->Close();
}

void TCRLoader::FillColumn(TCRLoaderColumn& Column, const TFieldDesc& FieldDesc) {
    Column.FActualFieldNo = FieldDesc.ActualFieldNo();
    Column.FName = FieldDesc.Name();
    Column.FDataType = FieldDesc.DataType();
    Column.FSubDataType = FieldDesc.SubDataType();
    const TDataType t = FieldDesc.DataType();
    // The test relies on the numeric type constants lying in two unbroken ranges. For them the
    // field's length means precision; for other types it is a size, and the unused pair keeps its
    // zeros in a fresh column.
    if ((t >= dtInt8 && t <= dtFloat) || (t >= dtCurrency && t <= dtFMTBCD)) {
        Column.FPrecision = FieldDesc.Length();
        Column.FScale = FieldDesc.Scale();
    } else {
        Column.FSize = FieldDesc.Length();
        Column.FDataSize = FieldDesc.Size();
    }
}

namespace {
// The shared object a variant holds, or nullptr.
TSharedObject* SharedObjectOf(const Variant& Value) {
    if (Value.VType() != varUnknown) return nullptr;
    return dynamic_cast<TSharedObject*>(Value.AsObject());
}
} // namespace

void TCRLoader::DoAddObjectRef(const Variant& Value) {
    if (TSharedObject* object = SharedObjectOf(Value)) {
        object->AddRef();
        FObjectReleaseNeeded = true;
    }
}

// Call it once for each DoAddObjectRef on the same value; an extra call would give up a reference
// the loader does not hold.
void TCRLoader::DoReleaseObjectRef(const Variant& Value) {
    if (TSharedObject* object = SharedObjectOf(Value)) object->Free();
}

void TCRLoader::Prepare() {
    FObjectReleaseNeeded = false;
    CheckTableName();
    Reset();
    DoPrepare();
}

// The row count is ignored here, and the call lands in the most derived Prepare().
void TCRLoader::Prepare(int) {
    Prepare();
}

void TCRLoader::Reset() {
    FLastRow = -1;
    FLoadedRows = 0;
}

void TCRLoader::PutColumnData(int Col, int Row, const Variant& Value) {
    // A negative column number is as invalid as one past the end.
    if (Col < 0 || Col >= FColumns.Count()) throw Exception(dacons::SInvalidColumnNumber);
    // FLastRow is the current row minus one. From -1 only row 1 passes; after row 1 it is 0, so
    // rows 1 and 2 pass and row 3 raises.
    if ((Row != FLastRow + 1 && Row != FLastRow + 2) || Row <= 0) throw Exception(dacons::SInvalidRowNumber);
    if (!IsPutColumnDataAllowed()) throw Exception(dacons::SPutDataOutsideEvent);
    // Moved only after the checks, so a rejected value leaves the position unchanged.
    FLastRow = Row - 1;
    DoPutColumnData(Col, Row, Value);
}

void TCRLoader::DiscardRow() {
    // With two rows loaded and row 3 being filled, FLastRow is 2 and drops to 1, so row 3 may be
    // filled again. With row 3 already loaded, 2 is below 3 and nothing changes.
    if (FLastRow >= FLoadedRows) --FLastRow;
}
