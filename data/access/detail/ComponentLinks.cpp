// Answers of the components to their parameter lists.
#include "data/access/detail/ComponentLinks.h"

#include "data/access/DADataSet.h"
#include "data/access/DASQL.h"
#include "data/access/detail/ConnectionAccess.h"

namespace access_detail {
using namespace storage_detail;

// A null Owner, or one of another class, fails both casts and gives null.
TCustomDAConnection* ParamsOwnerConnection(TPersistent* Owner) {
    if (auto* sql = dynamic_cast<TCustomDASQL*>(Owner)) return sql->UsedConnection();
    if (auto* ds = dynamic_cast<TCustomDADataSet*>(Owner)) return ds->UsedConnection();
    return nullptr;
}

// Without a connection or a command class nothing can refuse the type, so the answer is true.
bool ConnectionAllowsArrayType(TCustomDAConnection* Connection, TFieldType DataType) {
    if (!Connection) return true;
    // The live provider connection decides when there is one; before that, the component names the
    // class.
    TCRCommandClass cls = Connection->IConnection() ? Connection->IConnection()->GetCommandClass()
                                                    : ConnectionAccess::CommandClass(*Connection);
    if (!cls) return true;
    // This command exists only to be asked and is destroyed on return.
    std::unique_ptr<TCRCommand> command = cls.Create();
    return command->IsAllowedArrayType(TFieldTypeMap::Instance().GetDataType(DataType, dtUnknown));
}

std::string ParamNameOfField(const TField* Field) {
    if (!Field) return std::string();
    if (auto* ds = dynamic_cast<TCustomDADataSet*>(Field->DataSet()))
        return ds->GetSQLInfo().NormalizeName(Field->FieldName(), ds->Options().QuoteNames());
    return Field->FieldName();
}

} // namespace access_detail
