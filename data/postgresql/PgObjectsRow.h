// User types of the PostgreSQL server as the provider describes them from the
// catalogue (domains, composite row types and their attributes), and composite
// row values: an attribute buffer laid out by the row type, with its text form.
#pragma once

#include "data/postgresql/PgTypes.h"
#include "data/storage/MemObjectType.h"
#include "framework/Variant.h"

#include <cstdint>
#include <string>

class TPgSQLConnection;
class TPgRow;
class TPgDate;
class TPgTime;
class TPgTimeStamp;
class TPgInterval;
class TPgSQLLargeObject;
class TPgPoint;
class TPgLSeg;
class TPgBox;
class TPgPath;
class TPgPolygon;
class TPgCircle;
class TPgLine;
class TPgCursor;
class TPgGisGeometry;

// One attribute of a composite type, with the server's type OID.
class TPgAttribute : public TAttribute {
public:
    std::uint32_t TypeOID() const { return FTypeOID; }
    void SetTypeOID(std::uint32_t Value) { FTypeOID = Value; }

    std::uint32_t FTypeOID = 0;
};

// A user type read from the server's catalogue. Reference counted: the
// connection's type catalogue holds one reference, every field, attribute or
// row that uses the type another. Describe runs catalogue queries on the
// connection it is given, which must not be in use meanwhile.
//
// A descendant narrows the catalogue search by TypeCodeChar: the text after
// "DATATYPE_TYPE=" in the restriction list, which may end with further
// "NAME=value" lines (a type known by its name, such as a geometry type, gives
// "b \r\nDATATYPE_NAME=geometry"). A class that needs more than the common
// fields overrides InternalDescribe and calls the inherited one first.
class TPgType : public TObjectType {
public:
    explicit TPgType(std::uint32_t TypeOID = 0) : FTypeOID(TypeOID) {}

    std::uint32_t TypeOID() const { return FTypeOID; }
    std::uint32_t BaseTypeOID() const { return FBaseTypeOID; }
    std::uint32_t TableOID() const { return FTableOID; }
    bool IsDescribed() const { return FIsDescribed; }

    virtual std::string TypeCodeChar() const { return std::string(); }
    // True when the catalogue holds the type. A qualified TypeName is
    // "schema.name"; without a schema the connection's current one is used.
    bool Describe(TPgSQLConnection* Connection, const std::string& TypeName);
    bool Describe(TPgSQLConnection* Connection, std::uint32_t TypeOID);
    // The restriction text Describe hands to InternalDescribe.
    std::string NameRestrictions(TPgSQLConnection* Connection, const std::string& TypeName) const;
    std::string OIDRestrictions(std::uint32_t TypeOID) const;

    const char* ClassName() const override { return "TPgType"; }

protected:
    ~TPgType() override = default;
    // Restrictions: CR LF separated NAME=value lines for the "DataTypes"
    // metadata kind.
    virtual bool InternalDescribe(TPgSQLConnection* Connection, const std::string& Restrictions);

    std::uint32_t FTypeOID = 0;
    std::uint32_t FBaseTypeOID = 0;
    std::uint32_t FTableOID = 0;
    bool FIsDescribed = false;
};

// A domain: a base type with constraints; values travel as the base type.
class TPgDomainType : public TPgType {
public:
    using TPgType::TPgType;
    std::string TypeCodeChar() const override { return "d"; }
    const char* ClassName() const override { return "TPgDomainType"; }

protected:
    ~TPgDomainType() override = default;
};

// A composite type: its attributes with their internal types, sizes and
// offsets in a row buffer.
class TPgRowType : public TPgType {
public:
    using TPgType::TPgType;
    std::string TypeCodeChar() const override { return "c"; }
    // Attribute storage plus one indicator byte per attribute.
    int BufferSize() const { return FBufferSize; }
    // Reads the attributes of the described type's relation.
    void DescribeAttributes(TPgSQLConnection* Connection);
    const char* ClassName() const override { return "TPgRowType"; }

protected:
    ~TPgRowType() override = default;
    bool InternalDescribe(TPgSQLConnection* Connection, const std::string& Restrictions) override;

    int FBufferSize = 0;
};

// A composite value. The buffer holds each attribute at its offset (strings
// after a 16-bit length, value objects by reference) and, from the row type's
// size on, one indicator byte per attribute: 255 null, 0 a value. The buffer
// is made on first use and released with the row or a change of row type.
// Attribute names are looked up without regard to case; "a.b" descends into
// the nested row a. An unknown name raises "Attribute %s not found" and
// changes nothing. One thread at a time.
class TPgRow : public TDBObject {
public:
    explicit TPgRow(TPgRowType* RowType = nullptr);

    TPgRowType* RowType() const { return static_cast<TPgRowType*>(FObjectType); }
    void SetRowType(TPgRowType* Value);
    void SetObjectType(TObjectType* Value) override;
    // The buffer, made on first use; nullptr without a row type.
    std::uint8_t* Buffer();
    // Copies the values of a row of the same row type (the objects are not
    // shared).
    void Assign(const TPgRow& Source);

    // --- whole row
    bool GetIsNull() const override;
    // The server's text form: "(1,"a b",,"")".
    std::string GetAsString() const;
    void SetAsString(const std::string& Value);
    std::string AsString() const { return GetAsString(); }

    // --- the store's native access (child fields of a dataset)
    void GetAttributeValue(const std::string& Name, void*& AttrBuf, std::uint16_t& Len, bool& IsBlank,
                           bool& NativeBuffer) override;
    void SetAttributeValue(const std::string& Name, const void* ValuePtr, std::uint16_t Len) override;
    bool GetAttrIsNull(const std::string& Name) override;
    void SetAttrIsNull(const std::string& Name, bool Value);

    // --- values. Objects come as references with AllowObject, else as text.
    Variant GetAttrValue(const std::string& Name) { return AttrValueEx(Name, true); }
    Variant AttrValueEx(const std::string& Name, bool AllowObject);
    void SetAttrValue(const std::string& Name, const Variant& Value);
    std::string GetAttrAsString(const std::string& Name);
    void SetAttrAsString(const std::string& Name, const std::string& Value);
    std::string GetAsAnsiString(const std::string& Name);
    void SetAsAnsiString(const std::string& Name, const std::string& Value);
    std::u16string GetAsWideString(const std::string& Name);
    void SetAsWideString(const std::string& Name, const std::u16string& Value);

    // --- value objects by attribute type ("Cannot convert type" for an
    // attribute of another type). The row keeps its own reference.
    TSharedObject* GetAsObject(const std::string& Name, TDataType DataType);
    void SetAsObject(const std::string& Name, TDataType DataType, TSharedObject* Obj);
    // Typed pairs: the attribute's type must be the accessor's ("Cannot
    // convert type"), and the object found must be of the accessor's class
    // ("Invalid class typecast").
    TPgDate* GetAsPgDate(const std::string& Name);
    void SetAsPgDate(const std::string& Name, TPgDate* Value);
    TPgTime* GetAsPgTime(const std::string& Name);
    void SetAsPgTime(const std::string& Name, TPgTime* Value);
    TPgTimeStamp* GetAsPgTimeStamp(const std::string& Name);
    void SetAsPgTimeStamp(const std::string& Name, TPgTimeStamp* Value);
    TPgInterval* GetAsPgInterval(const std::string& Name);
    void SetAsPgInterval(const std::string& Name, TPgInterval* Value);
    TPgSQLLargeObject* GetAsPgLargeObject(const std::string& Name);
    void SetAsPgLargeObject(const std::string& Name, TPgSQLLargeObject* Value);
    TPgPoint* GetAsPgPoint(const std::string& Name);
    void SetAsPgPoint(const std::string& Name, TPgPoint* Value);
    TPgLSeg* GetAsPgLSeg(const std::string& Name);
    void SetAsPgLSeg(const std::string& Name, TPgLSeg* Value);
    TPgBox* GetAsPgBox(const std::string& Name);
    void SetAsPgBox(const std::string& Name, TPgBox* Value);
    TPgPath* GetAsPgPath(const std::string& Name);
    void SetAsPgPath(const std::string& Name, TPgPath* Value);
    TPgPolygon* GetAsPgPolygon(const std::string& Name);
    void SetAsPgPolygon(const std::string& Name, TPgPolygon* Value);
    TPgCircle* GetAsPgCircle(const std::string& Name);
    void SetAsPgCircle(const std::string& Name, TPgCircle* Value);
    TPgLine* GetAsPgLine(const std::string& Name);
    void SetAsPgLine(const std::string& Name, TPgLine* Value);
    TPgCursor* GetAsPgCursor(const std::string& Name);
    void SetAsPgCursor(const std::string& Name, TPgCursor* Value);
    TPgRow* GetAsPgRow(const std::string& Name);
    void SetAsPgRow(const std::string& Name, TPgRow* Value) { SetAsObject(Name, dtObject, Value); }
    TPgGisGeometry* GetAsPgGis(const std::string& Name);
    void SetAsPgGis(const std::string& Name, TPgGisGeometry* Value);

    const char* ClassName() const override { return "TPgRow"; }

protected:
    ~TPgRow() override;

private:
    struct Place {
        TPgRow* Row; // the row (or nested row) that holds the attribute
        TPgAttribute* Attr;
        std::uint8_t* Data;      // the attribute's storage
        std::uint8_t* Indicator; // its indicator byte
    };
    // Resolves a path; raises for an unknown name and without a row type.
    Place Resolve(const std::string& Name);
    void AllocBuffer();
    void FreeBuffer();
    // Frees what an attribute's storage owns (text copies, value objects).
    static void ReleaseAttribute(const TPgAttribute& Attr, std::uint8_t* Data);
    static void CreateAttributeObject(const TPgAttribute& Attr, std::uint8_t* Data);
    // Stores text read from the composite text form into a simple attribute.
    void SetAttrFromText(const std::string& Name, const std::string& Text);

    std::uint8_t* FBuffer = nullptr;
};

namespace postgresql_detail {
// Wraps a composite field in double quotes (escaping backslashes and double
// quotes) where the text form needs it.
std::string PgRowQuoteField(const std::string& Value);
} // namespace postgresql_detail
