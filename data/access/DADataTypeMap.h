// The component side of data type mapping rules: rules in terms of the
// platform's field types, the list of field types a rule may name, the
// rule text ("Numeric(1..10, 0..ANY) -> FMTBCD(10, 2)"), and the rule lists
// of connections and datasets, which become the provider's rules when the
// connection connects or the dataset opens.
#pragma once

#include "data/storage/MemDS.h"
#include "data/types/CRDataTypeMap.h"
#include "framework/DBTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TCustomDAConnection;
class TCustomDADataSet;

// ------------------------------------------------------------ field types

// The field types of a dataset's columns; a provider with types of its own
// derives from it and hands out its class (TUniProvider::GetFieldTypeMapClass).
class TDAFieldTypeMap : public TFieldTypeMap {};

// One field type a rule may name, and whether a length or scale may go
// with it.
struct TFieldTypeInfo {
    TFieldType FFieldType = ftUnknown;
    std::string FName;
    bool FLength = false;
    bool FScale = false;
};

class TFieldTypeInfos {
public:
    void Add(TFieldType FieldType, const std::string& Name, bool Length, bool Scale);
    void Delete(int Index);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    const TFieldTypeInfo& TypeInfos(int Index) const { return FItems.at(size_t(Index)); }
    const TFieldTypeInfo* FindTypeInfo(TFieldType FieldType) const;
    // Surrounding blanks and letter case ignored.
    const TFieldTypeInfo* FindTypeInfo(const std::string& Name) const;
    // The error a rule with these target values would raise, or nothing.
    std::unique_ptr<EInvalidFieldTypeMapping> Check(TFieldType FieldType, std::int32_t Length,
                                                    std::int32_t Scale) const;

private:
    std::vector<TFieldTypeInfo> FItems;
};

// The process-wide list: Boolean, the integers, the floating and decimal
// types, dates, time stamps, text, memos, bytes, blobs and GUIDs.
TFieldTypeInfos& FieldTypeInfos();

// ------------------------------------------------------------ rules

// A rule presenting a column as a platform field type. A change of a rule
// that belongs to a list (through these setters or by assigning another rule
// to it) is a change of the list: its owner disconnects or closes.
class TDAMapRules;
class TDAMapRule : public TMapRule {
public:
    void AssignTo(TMapRule& Dest) const override;
    TFieldType FieldType() const { return FFieldType; }
    void SetFieldType(TFieldType Value) {
        FFieldType = Value;
        Changed();
    }

    // --- the rule's values, each telling the owning list
    void SetFieldName(const std::string& Value) { Set(&TMapRule::SetFieldName, Value); }
    void SetDBType(std::uint16_t Value) { Set(&TMapRule::SetDBType, Value); }
    void SetDBLengthMin(std::int32_t Value) { Set(&TMapRule::SetDBLengthMin, Value); }
    void SetDBLengthMax(std::int32_t Value) { Set(&TMapRule::SetDBLengthMax, Value); }
    void SetDBScaleMin(std::int32_t Value) { Set(&TMapRule::SetDBScaleMin, Value); }
    void SetDBScaleMax(std::int32_t Value) { Set(&TMapRule::SetDBScaleMax, Value); }
    void SetFieldLength(std::int32_t Value) { Set(&TMapRule::SetFieldLength, Value); }
    void SetFieldScale(std::int32_t Value) { Set(&TMapRule::SetFieldScale, Value); }
    void SetFormat(const std::string& Value) { Set(&TMapRule::SetFormat, Value); }
    void SetIgnoreErrors(bool Value) { Set(&TMapRule::SetIgnoreErrors, Value); }

private:
    friend class TDAMapRules;
    template <class T, class V> void Set(void (TMapRule::*Setter)(T), const V& Value) {
        (this->*Setter)(Value);
        Changed();
    }
    void Changed();

    TFieldType FFieldType = ftUnknown;
    TDAMapRules* FCollection = nullptr; // the list holding the rule, if any
};

// A list of rules. Rules are checked when they are added (an invalid one
// raises, or is dropped with IgnoreInvalidRules) and take effect at the
// owner's next connect or open; changing the list disconnects the owning
// connection or closes the owning dataset. Not thread-safe: the owner's
// thread uses it.
class TDAMapRules : public TMapRules {
public:
    bool IgnoreInvalidRules() const { return FIgnoreInvalidRules; }
    void SetIgnoreInvalidRules(bool Value) { FIgnoreInvalidRules = Value; }
    TDAMapRule& Items(int Index) const { return static_cast<TDAMapRule&>(TMapRules::Items(Index)); }

    // --- rules by database type (bounds -1: any)
    void AddDBTypeRule(std::uint16_t DBType, TFieldType FieldType, bool IgnoreErrors = false,
                       const std::string& Format = std::string());
    void AddDBTypeRule(std::uint16_t DBType, TFieldType FieldType, std::int32_t FieldLength,
                       bool IgnoreErrors = false, const std::string& Format = std::string());
    void AddDBTypeRule(std::uint16_t DBType, TFieldType FieldType, std::int32_t FieldLength,
                       std::int32_t FieldScale, bool IgnoreErrors = false,
                       const std::string& Format = std::string());
    void AddDBTypeRule(std::uint16_t DBType, std::int32_t DBLengthMin, std::int32_t DBLengthMax,
                       TFieldType FieldType, bool IgnoreErrors = false,
                       const std::string& Format = std::string());
    void AddDBTypeRule(std::uint16_t DBType, std::int32_t DBLengthMin, std::int32_t DBLengthMax,
                       TFieldType FieldType, std::int32_t FieldLength, bool IgnoreErrors = false,
                       const std::string& Format = std::string());
    void AddDBTypeRule(std::uint16_t DBType, std::int32_t DBLengthMin, std::int32_t DBLengthMax,
                       std::int32_t DBScaleMin, std::int32_t DBScaleMax, TFieldType FieldType,
                       bool IgnoreErrors = false, const std::string& Format = std::string());
    void AddDBTypeRule(std::uint16_t DBType, std::int32_t DBLengthMin, std::int32_t DBLengthMax,
                       std::int32_t DBScaleMin, std::int32_t DBScaleMax, TFieldType FieldType,
                       std::int32_t FieldLength, std::int32_t FieldScale, bool IgnoreErrors = false,
                       const std::string& Format = std::string());
    // --- rules by column name
    void AddFieldNameRule(const std::string& FieldName, TFieldType FieldType, bool IgnoreErrors = false,
                          const std::string& Format = std::string());
    void AddFieldNameRule(const std::string& FieldName, TFieldType FieldType, std::int32_t FieldLength,
                          std::int32_t FieldScale = -1, bool IgnoreErrors = false,
                          const std::string& Format = std::string());
    void AddRule(const std::string& FieldName, std::uint16_t DBType, std::int32_t DBLengthMin,
                 std::int32_t DBLengthMax, std::int32_t DBScaleMin, std::int32_t DBScaleMax,
                 TFieldType FieldType, std::int32_t FieldLength, std::int32_t FieldScale, bool IgnoreErrors,
                 const std::string& Format);
    // --- rules as text; raises EInvalidMapRuleExpression for bad syntax
    // (rules read before the error stay added)
    void AddRule(const std::string& Rule);
    void AddRules(const std::string& Rules);

    void Delete(int Index);
    void Clear();
    // Copies the rules (not IgnoreInvalidRules) and tells the owner.
    void Assign(const TDAMapRules& Source);
    // Tells the owner that the list or one of its rules changed.
    void Update() { DoRulesChanged(); }

    // The provider's rules: cleared, then one rule per item.
    void WriteTo(TCRMapRules& Rules) const;

protected:
    // The internal data type of a field type.
    virtual TDataType GetDataType(TFieldType FieldType) const;
    // The error of a rule, or nothing.
    virtual std::unique_ptr<EDataTypeMappingError>
    CheckRule(const std::string& FieldName, std::uint16_t DBType, std::int32_t DBLengthMin,
              std::int32_t DBLengthMax, std::int32_t DBScaleMin, std::int32_t DBScaleMax,
              TFieldType FieldType, std::int32_t FieldLength, std::int32_t FieldScale) const;
    virtual void DoRulesChanged() {}

private:
    // One rule of the text from Pos; false at the end of the text.
    bool ParseRule(const std::string& Text, size_t& Pos);
    // Appends a rule made here and makes the list its collection.
    void Adopt(std::unique_ptr<TDAMapRule> Rule);

    bool FIgnoreInvalidRules = false;
};

// The rules of a connection: a change disconnects it.
class TDAConnectionMapRules : public TDAMapRules {
public:
    explicit TDAConnectionMapRules(TCustomDAConnection* Owner) : FOwner(Owner) {}

protected:
    void DoRulesChanged() override;

private:
    TCustomDAConnection* FOwner;
};

// The rules of a dataset: a change closes it.
class TDADataSetMapRules : public TDAMapRules {
public:
    explicit TDADataSetMapRules(TCustomDADataSet* Owner) : FOwner(Owner) {}

protected:
    TDataType GetDataType(TFieldType FieldType) const override;
    void DoRulesChanged() override;

private:
    TCustomDADataSet* FOwner;
};
