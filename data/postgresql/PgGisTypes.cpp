// PostGIS base types in the connection's type catalogue: a geometry or
// geography column is recognised by its type OID, asked of pg_type once.
#include "data/postgresql/PgGisTypes.h"

#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/detail/PgGisTexts.h"
#include "platform/ScopeExit.h"

#include <cstdio>

bool TPgGisType::InternalDescribe(TPgSQLConnection* Connection, const std::string&) {
    // The type is known by its OID and name alone: one exact question is
    // cheaper than the general data-type listing.
    char sql[200];
    std::snprintf(sql, sizeof sql, postgresql_detail::pggistext::DescribeGisType, FTypeOID, TypeName());
    std::unique_ptr<TCRRecordSet> rs = Connection->GetRecordSet();
    platform::ScopeExit release([&] { Connection->ReleaseRecordSet(rs); });
    rs->SetSQL(sql);
    rs->Open();
    FIsDescribed = rs->GetRecordCount() > 0;
    if (FIsDescribed) FName = TypeName();
    return FIsDescribed;
}

bool TPgSQLTypes::GetPgGisGeometryType(std::uint32_t TypeOID) {
    return GetType(TypeOID, PgTypeClassOf<TPgGisGeometryType>())->IsDescribed();
}

bool TPgSQLTypes::GetPgGisGeographyType(std::uint32_t TypeOID) {
    return GetType(TypeOID, PgTypeClassOf<TPgGisGeographyType>())->IsDescribed();
}
