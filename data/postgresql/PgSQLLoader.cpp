// COPY FROM STDIN for the bulk loader.
#include "data/postgresql/PgSQLLoader.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRMetaData.h"
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgConverters.h"
#include "data/postgresql/PgSQLMetaData.h"
#include "data/postgresql/PgSQLNet.h"
#include "data/postgresql/PgSQLProtocolUni.h"
#include "data/postgresql/detail/PgProviderTexts.h"
#include "data/storage/MemObjectType.h"
#include "framework/Cleanup.h"
#include "framework/NumberFormat.h"
#include "framework/Strings.h"

#include "platform/ScopeExit.h"
#include <map>

namespace {

// The file header of the binary COPY form: signature, flags, extension
// length.
constexpr std::uint8_t kBinaryCopySignature[] = {0x50, 0x47, 0x43, 0x4F, 0x50, 0x59,
                                                 0x0A, 0xFF, 0x0D, 0x0A, 0x00};

} // namespace

TPgSQLLoader::TPgSQLLoader() : FCommand(std::make_unique<TPgSQLCommand>()) {}

TPgSQLLoader::~TPgSQLLoader() {
    if (!FPrepared) return;
    // A loader dropped in the middle of a load (an exception in its caller)
    // must not leave its connection inside the COPY.
    RunInDestructor([&] { Abort(postgresql_detail::pgprov::LoadAbandoned); });
}

void TPgSQLLoader::Abort(const std::string& Reason) {
    if (!FPrepared) return;
    FPrepared = false;
    FBlockOpened = false;
    FAbortReason = Reason;
    platform::ScopeExit cleanup([&] { FCommand->Unprepare(); });
    TPgSQLProtocol* protocol = FPgConnection ? FPgConnection->GetProtocol() : nullptr;
    if (protocol) protocol->PutCopyFail(Reason, FColumns.Count());
}

void TPgSQLLoader::SetConnection(TCRConnection* Value) {
    TCRLoader::SetConnection(Value);
    FPgConnection = dynamic_cast<TPgSQLConnection*>(Value);
}

bool TPgSQLLoader::SetProp(int Prop, const Variant& Value) {
    switch (Prop) {
    case prBufferSize:
        FBufferSize = Value.AsInteger();
        return true;
    case prTextMode:
        FTextMode = Value.AsBoolean();
        return true;
    default:
        return TCRLoader::SetProp(Prop, Value);
    }
}

bool TPgSQLLoader::GetProp(int Prop, Variant& Value) {
    switch (Prop) {
    case prBufferSize:
        Value = FBufferSize;
        return true;
    case prTextMode:
        Value = FTextMode;
        return true;
    default:
        return TCRLoader::GetProp(Prop, Value);
    }
}

void TPgSQLLoader::FillColumn(TCRLoaderColumn& Column, const TFieldDesc& FieldDesc) {
    TCRLoader::FillColumn(Column, FieldDesc);
    auto& column = static_cast<TPgSQLLoaderColumn&>(Column);
    column.FRowType = FieldDesc.ObjectType();
    if (column.FRowType) column.FRowTypeName = column.FRowType->FName;
    if (const auto* field = dynamic_cast<const TPgSQLFieldDesc*>(&FieldDesc)) {
        column.FTableOID = field->TableOID();
        column.FTableCol = field->TableCol();
    }
}

void TPgSQLLoader::FindRowTypes() {
    TPgSQLTypes* types = FPgConnection->GetTypes();
    // The server's types of columns read as text: a composite or a
    // geometry among them must travel in its binary form too.
    std::map<std::int16_t, std::uint32_t> typeOfColumn;
    bool asked = false;
    for (int i = 0; i < FColumns.Count(); ++i) {
        auto& column = static_cast<TPgSQLLoaderColumn&>(FColumns.GetColumn(i));
        if (column.FDataType == dtObject) {
            if (!column.FRowType) column.FRowType = types->GetRowType(column.FRowTypeName);
            continue;
        }
        if (column.FSubDataType != dtUnknown || column.FTableOID == 0 || column.FTableCol <= 0) continue;
        if (!asked) {
            asked = true;
            TPgSQLMetaData reader;
            TStringList restrictions;
            restrictions.Add("TABLE_OID=" + std::to_string(column.FTableOID));
            TData* rows = reader.GetMetaData(FPgConnection, FPgConnection->GetInternalTransaction(),
                                             "Columns", restrictions);
            TDataHelper helper(*rows);
            const TFieldDesc* position = rows->FindField("POSITION");
            const TFieldDesc* type = rows->FindField("DATA_TYPE");
            while (position && type && helper.NextRecord())
                typeOfColumn[static_cast<std::int16_t>(
                    helper.GetFieldValue(position->FieldNo()).AsInteger())] =
                    static_cast<std::uint32_t>(helper.GetFieldValue(type->FieldNo()).AsInt64());
        }
        const auto found = typeOfColumn.find(column.FTableCol);
        if (found == typeOfColumn.end() || found->second < 10000) continue;
        // A geometry read as text: its values, in either text form, go in
        // the binary form the server reads.
        if (types->GetPgGisGeometryType(found->second) || types->GetPgGisGeographyType(found->second)) {
            column.FSubDataType = dtPgGis;
            continue;
        }
        TPgRowType* rowType = types->GetRowType(found->second);
        if (!rowType || !rowType->IsDescribed()) continue;
        column.FDataType = dtObject;
        column.FRowType = rowType;
        column.FRowTypeName = rowType->FName;
    }
}

void TPgSQLLoader::Reset() {
    FAbortReason.clear();
    FRowValues.clear();
    FPrepared = false;
    FBlockOpened = false;
    TCRLoader::Reset();
}

std::string TPgSQLLoader::CopySQL() const {
    std::string sql = "COPY ";
    if (!FIsTextMode) sql += "BINARY ";
    sql += PgSQLInfo().NormalizeName(FTableName, false) + "(";
    for (int i = 0; i < FColumns.Count(); ++i) {
        if (i) sql += ", ";
        sql += PgSQLInfo().NormalizeName(FColumns.GetColumn(i).FName, FQuoteNames);
    }
    return sql + ") FROM STDIN";
}

void TPgSQLLoader::Prepare() {
    ACCESS_ASSERT(FPgConnection != nullptr, postgresql_detail::pgprov::AssertionFailure,
                  postgresql_detail::pgprov::UnitPgClasses);
    Abort(postgresql_detail::pgprov::LoadRestarted);
    TCRLoader::Prepare();
    FIsTextMode = FTextMode || FPgConnection->GetProtocolVersion() == pv20;
    FRowValues.assign(static_cast<size_t>(FColumns.Count()), Variant());
    if (!FIsTextMode) FindRowTypes();
    FCommand->SetConnection(FPgConnection);
    FCommand->SetSQL(CopySQL());
    // The copy is a statement without parameters: the simple query flow
    // starts it, and its end needs no Sync.
    FCommand->SetProp(prSimpleQueryExecute, true);
    if (FPgConnection->GetProtocolVersion() == pvAuto) FCommand->SetForcedProtocol(pv30);
    {
        platform::ScopeFail undo([&] { FRowValues.clear(); });
        FCommand->Prepare();
        FCommand->Execute();
    }
    if (!FIsTextMode) {
        BeginDataBlock();
        WriteHeader();
    }
    FPrepared = true;
}

void TPgSQLLoader::CheckNotAborted() const {
    if (!FAbortReason.empty())
        throw Exception(Format(postgresql_detail::pgprov::LoadAborted, {FAbortReason}));
}

void TPgSQLLoader::PutColumnData(int Col, int Row, const Variant& Value) {
    CheckNotAborted();
    // The row being filled is complete once a value for a later row comes;
    // after a refused value it may have been written already, and must not
    // go twice.
    if (FLastRow != -1 && FLastRow + 1 < Row && FLastRow >= FLoadedRows) LoadRow();
    TCRLoader::PutColumnData(Col, Row, Value);
    // The variant keeps a shared value object alive until the row is sent.
    FRowValues[static_cast<size_t>(Col)] = Value;
    if (VarType(Value) == varUnknown || VarType(Value) == varDispatch) FObjectReleaseNeeded = true;
}

void TPgSQLLoader::DoLoad() {
    CheckNotAborted();
    if (FLastRow >= FLoadedRows) LoadRow();
}

void TPgSQLLoader::LoadRow() {
    const bool useUnicode = FPgConnection->UseUnicode();
    BeginDataBlock();
    // A value that cannot be written abandons the load: otherwise the rows
    // before it would be stored without it and the ones after it. Its own
    // error goes on to the caller.
    platform::ScopeFail abandon(
        [&] { Abort(Format(postgresql_detail::pgprov::LoadRowRefused, {FLoadedRows + 1})); });
    if (!FIsTextMode) FNet->WriteInt16(static_cast<std::int16_t>(FColumns.Count()));
    for (int i = 0; i < FColumns.Count(); ++i) {
        const auto& column = static_cast<const TPgSQLLoaderColumn&>(FColumns.GetColumn(i));
        const Variant& value = FRowValues[static_cast<size_t>(i)];
        if (FIsTextMode) {
            if (VarIsNull(value) || VarIsEmpty(value)) {
                FNet->WriteBytes("\\N", 0, 2);
            } else {
                const std::string text = TPgTextConverter::ValueToText(
                    value, column.FDataType, column.FSubDataType, useUnicode, FPgConnection->UnicodeServer(),
                    false, true, FPgConnection->VersionIsEqualOrHigher(8, 2), false,
                    FPgConnection->GetEncoding());
                FNet->WriteBytes(text.data(), 0, static_cast<int>(text.size()));
            }
            if (i + 1 < FColumns.Count()) FNet->WriteAnsiChar('\t');
        } else if ((column.FDataType == dtPgGis || column.FSubDataType == dtPgGis) && !VarIsNull(value) &&
                   !VarIsEmpty(value)) {
            // COPY's binary form of a geometry is its raw extended binary,
            // not the hex text a varchar parameter carries.
            postgresql_detail::PgValueObject<TPgGisGeometry> geometry;
            TPgBufferConverter::VarToPgGis(value, geometry.Object, geometry.NeedFree);
            const std::string hex = geometry->GetAsBinary();
            std::string bytes(hex.size() / 2, '\0');
            for (size_t b = 0; b < bytes.size(); ++b)
                bytes[b] = static_cast<char>(std::stoi(hex.substr(b * 2, 2), nullptr, 16));
            FNet->WriteInt32(static_cast<std::int32_t>(bytes.size()));
            FNet->WriteBytes(bytes.data(), 0, static_cast<int>(bytes.size()));
        } else {
            TPgBinaryConverter::WriteValue(value, FNet, column.FDataType, column.FSubDataType,
                                           column.FRowType, FPgConnection->CodecState(), true);
        }
    }
    if (FIsTextMode) FNet->WriteAnsiChar('\n');
    if (FNet->GetWriteBufferSize() >= FBufferSize) EndDataBlock();
    ++FLoadedRows;
    DoAfterLoadRow();
}

void TPgSQLLoader::DoAfterLoadRow() {
    if (FObjectReleaseNeeded || FUseBlankValues) {
        for (auto& v : FRowValues) {
            if (FUseBlankValues || VarType(v) == varUnknown || VarType(v) == varDispatch) v = Variant();
        }
    }
}

void TPgSQLLoader::BeginDataBlock() {
    if (FBlockOpened) return;
    FPgConnection->GetProtocol()->BeginCopyDataBlock(FNet);
    FBlockOpened = true;
}

void TPgSQLLoader::EndDataBlock() {
    if (!FBlockOpened) return;
    FPgConnection->GetProtocol()->EndCopyDataBlock();
    FBlockOpened = false;
}

void TPgSQLLoader::WriteHeader() {
    FNet->WriteBytes(kBinaryCopySignature, 0, static_cast<int>(sizeof kBinaryCopySignature));
    FNet->WriteInt32(0);
    FNet->WriteInt32(0);
}

void TPgSQLLoader::Finish() {
    CheckNotAborted();
    if (FPrepared) {
        BeginDataBlock();
        if (FIsTextMode)
            FNet->WriteBytes("\\.\n", 0, 3);
        else
            FNet->WriteInt16(-1);
        EndDataBlock();
        // The end of the data goes now: whatever the server answers, this
        // load is over and nothing is left to abandon.
        FPrepared = false;
        platform::ScopeExit cleanup([&] { FCommand->Unprepare(); });
        FPgConnection->GetProtocol()->PutCopyEnd();
    }
    TCRLoader::Finish();
}

TCRLoaderClass TPgSQLConnection::GetLoaderClass() {
    return ClassRefOf<TPgSQLLoader, TCRLoader>();
}
