// Catalogue descriptions of the PostGIS base types: whether a type OID the
// server names is its geometry or its geography type. The connection's type
// catalogue asks once per OID and keeps the answer.
#pragma once

#include <cstdint>
#include <string>

class TPgSQLConnection;

// A PostGIS base type described from pg_type. Created for one OID, filled by
// Describe; raises the server's error when the catalogue cannot be read.
class TPgGisType {
public:
    explicit TPgGisType(std::uint32_t TypeOID) : FTypeOID(TypeOID) {}
    virtual ~TPgGisType() = default;

    std::uint32_t TypeOID() const { return FTypeOID; }
    const std::string& Name() const { return FName; }
    bool IsDescribed() const { return FIsDescribed; }

    // The catalogue's type code with the name restriction it carries.
    virtual std::string TypeCodeChar() const = 0;
    // True when the OID is this type, asked on Connection.
    bool Describe(TPgSQLConnection& Connection);

protected:
    virtual const char* TypeName() const = 0;

private:
    std::uint32_t FTypeOID;
    std::string FName;
    bool FIsDescribed = false;
};

class TPgGisGeometryType : public TPgGisType {
public:
    using TPgGisType::TPgGisType;
    std::string TypeCodeChar() const override { return "b \r\nDATATYPE_NAME=geometry"; }

protected:
    const char* TypeName() const override { return "geometry"; }
};

class TPgGisGeographyType : public TPgGisType {
public:
    using TPgGisType::TPgGisType;
    std::string TypeCodeChar() const override { return "b \r\nDATATYPE_NAME=geography"; }

protected:
    const char* TypeName() const override { return "geography"; }
};
