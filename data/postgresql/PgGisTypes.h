// Catalogue descriptions of the PostGIS base types: whether a type OID the
// server names is its geometry or its geography type. They live in the
// connection's type catalogue beside domains and composite types, so each
// OID is asked once.
#pragma once

#include "data/postgresql/PgObjectsRow.h"

// A PostGIS base type described from pg_type by its OID and name; raises the
// server's error when the catalogue cannot be read.
class TPgGisType : public TPgType {
public:
    using TPgType::TPgType;
    const char* ClassName() const override { return "TPgGisType"; }

protected:
    ~TPgGisType() override = default;
    // The name the type has in pg_type.
    virtual const char* TypeName() const = 0;
    bool InternalDescribe(TPgSQLConnection* Connection, const std::string& Restrictions) override;
};

class TPgGisGeometryType : public TPgGisType {
public:
    using TPgGisType::TPgGisType;
    std::string TypeCodeChar() const override { return "b \r\nDATATYPE_NAME=geometry"; }
    const char* ClassName() const override { return "TPgGisGeometryType"; }

protected:
    ~TPgGisGeometryType() override = default;
    const char* TypeName() const override { return "geometry"; }
};

class TPgGisGeographyType : public TPgGisType {
public:
    using TPgGisType::TPgGisType;
    std::string TypeCodeChar() const override { return "b \r\nDATATYPE_NAME=geography"; }
    const char* ClassName() const override { return "TPgGisGeographyType"; }

protected:
    ~TPgGisGeographyType() override = default;
    const char* TypeName() const override { return "geography"; }
};
