// PostGIS base types in the connection's type catalogue: a geometry or
// geography column is recognised by its type OID, asked of pg_type once.
#include "data/postgresql/PgGisTypes.h"

#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/detail/PgGisTexts.h"
#include "platform/ScopeExit.h"

#include <cstdio>

bool TPgGisType::Describe(TPgSQLConnection& Connection) {
    char sql[200];
    std::snprintf(sql, sizeof sql, postgresql_detail::pggistext::DescribeGisType, FTypeOID, TypeName());
    std::unique_ptr<TCRRecordSet> rs = Connection.GetRecordSet();
    platform::ScopeExit release([&] { Connection.ReleaseRecordSet(rs); });
    rs->SetSQL(sql);
    rs->Open();
    FIsDescribed = rs->GetRecordCount() > 0;
    if (FIsDescribed) FName = TypeName();
    return FIsDescribed;
}

namespace {

template <class T> bool DescribeOn(TPgSQLConnection& Owner, std::uint32_t TypeOID) {
    // A connection busy with a half-read result asks on its spare one.
    const bool useSwap = Owner.MultipleConnections() || !Owner.GetProtocol() ||
                         Owner.GetProtocol()->ProtocolState() != psIsReadyForQuery;
    std::unique_ptr<TPgSQLConnection> swap;
    platform::ScopeExit giveBack([&] { Owner.ReturnSwapConnection(swap); });
    if (useSwap) swap = Owner.QuerySwapConnection();
    T type(TypeOID);
    return type.Describe(swap ? *swap : Owner);
}

} // namespace

bool TPgSQLTypes::GetPgGisGeometryType(std::uint32_t TypeOID) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        auto it = FPgGisTypes.find({TypeOID, false});
        if (it != FPgGisTypes.end()) return it->second;
    }
    const bool described = DescribeOn<TPgGisGeometryType>(*FConnection, TypeOID);
    std::lock_guard<std::mutex> guard(FLock);
    FPgGisTypes[{TypeOID, false}] = described;
    return described;
}

bool TPgSQLTypes::GetPgGisGeographyType(std::uint32_t TypeOID) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        auto it = FPgGisTypes.find({TypeOID, true});
        if (it != FPgGisTypes.end()) return it->second;
    }
    const bool described = DescribeOn<TPgGisGeographyType>(*FConnection, TypeOID);
    std::lock_guard<std::mutex> guard(FLock);
    FPgGisTypes[{TypeOID, true}] = described;
    return described;
}
