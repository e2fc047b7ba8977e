// Descriptions of structured database types (objects, arrays, tables), their
// members, parsed member paths, and the base of structured values.
#pragma once

#include "data/storage/MemBlob.h"

#include <memory>
#include <string>
#include <vector>

class TObjectType;

// One member of a structured type.
class TAttribute {
public:
    TAttribute() = default;
    virtual ~TAttribute();
    TAttribute(const TAttribute&) = delete;
    TAttribute& operator=(const TAttribute&) = delete;

    virtual std::string GetActualName() const { return FName; }
    virtual void SetActualName(const std::string&) {}
    void SetObjectType(TObjectType* value);
    TObjectType* ObjectType() const { return FObjectType; }

    std::string FName;
    TDataType FDataType = dtUnknown;
    TDataType FSubDataType = dtUnknown;
    std::uint16_t FLength = 0;
    std::uint16_t FScale = 0;
    std::int32_t FSize = 0;
    std::int32_t FDataSize = 0;
    std::int32_t FOffset = 0;
    std::int32_t FIndicatorOffset = 0;
    std::uint16_t FAttributeNo = 0;
    TObjectType* FObjectType = nullptr; // counted
    TObjectType* FOwner = nullptr;      // not counted
    bool FFixed = false;
};

// One step of a parsed member path such as A.B[2].C. A chain is owned as a
// whole: FreeChain on any step frees every step.
class TAttributeChain {
public:
    TAttributeChain(TAttribute* attribute, TAttributeChain* prev, int index);
    static void FreeChain(TAttributeChain* step);

    TAttributeChain* First();
    TAttributeChain* Last();
    std::string GetAsString() const;

    TAttribute* FAttribute;
    int FIndex;
    TAttributeChain* FPrev;
    TAttributeChain* FNext = nullptr;
};

// A structured type; providers fill name, type, size and members.
class TObjectType : public TSharedObject {
public:
    TObjectType() = default;

    void ClearAttributes() { FAttributes.clear(); }
    TAttribute* GetAttributes(int index) const { return FAttributes.at(size_t(index)).get(); }
    int GetAttributeCount() const { return int(FAttributes.size()); }
    TAttribute* AddAttribute(std::unique_ptr<TAttribute> attr);

    // The last step of the parsed path, or nullptr; the caller frees the chain.
    TAttributeChain* ParseAttribute(const std::string& name) const;
    virtual TAttribute* FindAttribute(const std::string& name) const;
    // Raise "Attribute %s not found".
    TAttribute* GetAttribute(const std::string& name) const;
    TAttributeChain* GetAttributeChain(const std::string& name) const;

    std::string FName;
    TDataType FDataType = dtUnknown;
    std::int32_t FSize = 0;
    const char* ClassName() const override { return "TObjectType"; }

protected:
    ~TObjectType() override = default;

private:
    std::vector<std::unique_ptr<TAttribute>> FAttributes;
};

// Base of structured values bound to a type.
class TDBObject : public TSharedObject {
public:
    TDBObject() = default;
    TObjectType* ObjectType() const { return FObjectType; }
    virtual void SetObjectType(TObjectType* value);
    virtual bool GetIsNull() const = 0;
    bool IsNull() const { return GetIsNull(); }
    // Base: no value (blank, native buffer); length left as it is.
    virtual void GetAttributeValue(const std::string& name, void*& attrBuf, std::uint16_t& len, bool& isBlank,
                                   bool& nativeBuffer);
    virtual void SetAttributeValue(const std::string&, const void*, std::uint16_t) {}
    virtual bool GetAttrIsNull(const std::string&) { return true; }
    const char* ClassName() const override { return "TDBObject"; }

protected:
    ~TDBObject() override;
    TObjectType* FObjectType = nullptr;
};
