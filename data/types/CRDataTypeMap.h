// Data type mapping: the converter calling convention and its status codes,
// the database type descriptions, and the rules that present a column as
// another internal data type. The converter registry is in
// CRConverterManager.h.
//
// Where the classes of this folder live:
//   CRConverterManager.h  TFetchConverter, TOnDemandConverter, TFetchConverterDictionary,
//                         TOnDemandConverterDictionary, TConverterManager
//   CRDataTypeMap.h       TConvertInfo, TSizeConverters, EDataTypeMappingError, TDBTypeInfo, TDBTypeInfos,
//                         ...
//   DataConverters.h      TDataConverters
#pragma once

#include "data/storage/MemDataTypes.h"
#include "platform/Exception.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TStringHeap;
class TConverterManager;

// ------------------------------------------------------------ converters

// The one argument of every converter. The caller fills it; the converter
// reads Source, writes Dest and updates SourceLen/DestLen as its family
// says. Lengths count characters (8-bit or UTF-16 units) or bytes.
struct TConvertInfo {
    TStringHeap* StringHeap = nullptr;
    void* Source = nullptr;
    std::int32_t SourceOffset = 0;
    std::int32_t SourceLen = 0; // negative: zero-terminated text, measured by the converter
    std::int32_t SourceScale = 0;
    void* Dest = nullptr;
    std::int32_t DestOffset = 0;
    std::int32_t DestLen = 0; // capacity in, resulting length out
    std::int32_t DestScale = 0;
    bool IgnoreConvertErrors = false;
    std::string Format; // date/time pattern; empty = the default rendering
};

// A converter bound to its context (a converter class, or a provider's
// subclass); it returns a status instead of raising for bad data.
using TConvertProcedure = std::function<TConvertStatus(TConvertInfo& ConvertInfo)>;
// A size calculator (length or scale of a mapped value from the field's).
using TCalcSizeFunc = std::function<std::int32_t(std::int32_t Value)>;

// The stock size calculators.
class TSizeConverters {
public:
    TSizeConverters() = delete;
    static std::int32_t CopySize(std::int32_t Value) { return Value; }
    static std::int32_t SizeX2(std::int32_t Value) { return Value * 2; }
    static std::int32_t SizeDiv2(std::int32_t Value) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value) >> 1);
    }
    static std::int32_t Size0(std::int32_t) { return 0; }
    static std::int32_t Size20(std::int32_t) { return 20; }
    static std::int32_t Size32(std::int32_t) { return 32; }
    static std::int32_t GuidSize(std::int32_t) { return 38; }
};

// Message templates by status, each with one "%s" for the offending value;
// entry 0 (csSuccess) is empty.
extern const char* const ConvertStatusErrors[18];
// The template of Status with Value in place of "%s".
std::string ConvertStatusMessage(TConvertStatus Status, const std::string& Value);

// ------------------------------------------------------------ errors

class EDataTypeMappingError : public Exception {
public:
    EDataTypeMappingError() : Exception("Unexpected data type mapping error") {}
    explicit EDataTypeMappingError(std::string Message) : Exception(std::move(Message)) {}
    const char* ClassName() const noexcept override { return "EDataTypeMappingError"; }
};
MT_DECLARE_EXCEPTION(EInvalidMapRuleExpression, EDataTypeMappingError);
MT_DECLARE_EXCEPTION(EUnsupportedDataTypeMapping, EDataTypeMappingError);
MT_DECLARE_EXCEPTION(EInvalidDBTypeMapping, EDataTypeMappingError);
MT_DECLARE_EXCEPTION(EInvalidFieldTypeMapping, EDataTypeMappingError);
MT_DECLARE_EXCEPTION(EDataMappingError, EDataTypeMappingError);

// ------------------------------------------------------------ database types

// One database type a provider offers. Codes are grouped by provider in
// hundreds (PostgreSQL: 501 to 599 belong to provider 500).
class TDBTypeInfo {
public:
    TDBTypeInfo(std::uint16_t DBType, std::string Name, bool Length, bool Scale)
        : FDBType(DBType), FName(std::move(Name)), FLength(Length), FScale(Scale) {}
    std::uint16_t DBType() const { return FDBType; }
    const std::string& Name() const { return FName; }
    bool Length() const { return FLength; } // a length (precision) may be given
    bool Scale() const { return FScale; }   // a scale may be given
    std::uint16_t DBProvider() const { return static_cast<std::uint16_t>(FDBType / 100 * 100); }

private:
    std::uint16_t FDBType;
    std::string FName;
    bool FLength;
    bool FScale;
};

// The registered descriptions of all providers, in order of registration.
// Filled while the program starts, read-only afterwards; no lock.
class TDBTypeInfos {
public:
    // Appends a description unless one with that code exists (the first stays).
    void Add(std::uint16_t DBType, const std::string& Name, bool Length, bool Scale);
    void Delete(int Index);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const TDBTypeInfo& TypeInfos(int Index) const;

    const TDBTypeInfo* FindTypeInfo(std::uint16_t DBType) const;
    // By name, surrounding blanks ignored, case ignored; only provider
    // DBProvider's descriptions, or all for 0.
    const TDBTypeInfo* FindTypeInfo(const std::string& Name, std::uint16_t DBProvider) const;
    // Validates the database side of a rule; the error it describes, or
    // nothing. Raises nothing itself.
    std::unique_ptr<EInvalidDBTypeMapping> Check(std::uint16_t DBType, std::int32_t LengthMin,
                                                 std::int32_t LengthMax, std::int32_t ScaleMin,
                                                 std::int32_t ScaleMax, bool IsDBTypeRequired) const;

private:
    std::vector<std::unique_ptr<TDBTypeInfo>> FItems;
};

// The process-wide descriptions (created on first use, so providers may
// register from their own start-up code in any order).
TDBTypeInfos& DBTypeInfos();

// ------------------------------------------------------------ rules

// One mapping rule: a column by name, or all columns of a database type
// (optionally within length and scale bounds; -1 leaves a bound open).
class TMapRule {
public:
    TMapRule() = default;
    virtual ~TMapRule() = default;
    // Copies the rule's values into another rule (of any rule class).
    virtual void AssignTo(TMapRule& Dest) const;

    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(const std::string& Value) { FFieldName = Value; }
    std::uint16_t DBType() const { return FDBType; }
    void SetDBType(std::uint16_t Value) { FDBType = Value; }
    std::int32_t DBLengthMin() const { return FDBLengthMin; }
    void SetDBLengthMin(std::int32_t Value) { FDBLengthMin = Value; }
    std::int32_t DBLengthMax() const { return FDBLengthMax; }
    void SetDBLengthMax(std::int32_t Value) { FDBLengthMax = Value; }
    std::int32_t DBScaleMin() const { return FDBScaleMin; }
    void SetDBScaleMin(std::int32_t Value) { FDBScaleMin = Value; }
    std::int32_t DBScaleMax() const { return FDBScaleMax; }
    void SetDBScaleMax(std::int32_t Value) { FDBScaleMax = Value; }
    std::int32_t FieldLength() const { return FFieldLength; }
    void SetFieldLength(std::int32_t Value) { FFieldLength = Value; }
    std::int32_t FieldScale() const { return FFieldScale; }
    void SetFieldScale(std::int32_t Value) { FFieldScale = Value; }
    const std::string& Format() const { return FFormat; }
    void SetFormat(const std::string& Value) { FFormat = Value; }
    bool IgnoreErrors() const { return FIgnoreErrors; }
    void SetIgnoreErrors(bool Value) { FIgnoreErrors = Value; }

    std::uint16_t DBProvider() const { return static_cast<std::uint16_t>(FDBType / 100 * 100); }

private:
    std::string FFieldName;
    std::uint16_t FDBType = 0;
    std::int32_t FDBLengthMin = -1;
    std::int32_t FDBLengthMax = -1;
    std::int32_t FDBScaleMin = -1;
    std::int32_t FDBScaleMax = -1;
    std::int32_t FFieldLength = -1;
    std::int32_t FFieldScale = -1;
    std::string FFormat;
    bool FIgnoreErrors = false;
};

// A rule of the provider side: adds the internal data type the column is
// presented as.
class TCRMapRule : public TMapRule {
public:
    void AssignTo(TMapRule& Dest) const override;
    TDataType DataType() const { return FDataType; }
    void SetDataType(TDataType Value) { FDataType = Value; }

private:
    TDataType FDataType = dtUnknown;
};

// An owning collection of rules, in order.
class TMapRules {
public:
    TMapRules() = default;
    virtual ~TMapRules() = default;
    TMapRules(const TMapRules&) = delete;
    TMapRules& operator=(const TMapRules&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TMapRule& Items(int Index) const;
    void Clear() { FItems.clear(); }
    void Delete(int Index);

protected:
    TMapRule& AddItem(std::unique_ptr<TMapRule> Item);

private:
    std::vector<std::unique_ptr<TMapRule>> FItems;
};

// The rule collection of the provider side; a provider derives it to name
// its converter manager.
class TCRMapRules : public TMapRules {
public:
    TCRMapRules() = default;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    bool IgnoreInvalidRules() const { return FIgnoreInvalidRules; }
    void SetIgnoreInvalidRules(bool Value) { FIgnoreInvalidRules = Value; }

    TCRMapRule& Items(int Index) const { return static_cast<TCRMapRule&>(TMapRules::Items(Index)); }

    // Checks the rule against DBTypeInfos and appends it; an invalid rule
    // raises EInvalidDBTypeMapping, or is dropped (nullptr) when
    // IgnoreInvalidRules is set.
    TCRMapRule* AddRule(const std::string& FieldName, std::uint16_t DBType, std::int32_t DBLengthMin,
                        std::int32_t DBLengthMax, std::int32_t DBScaleMin, std::int32_t DBScaleMax,
                        TDataType DataType, std::int32_t FieldLength, std::int32_t FieldScale,
                        bool IgnoreErrors, const std::string& Format);

    // The first rule for that column name whose type (0 = any) and bounds match.
    TCRMapRule* DetectFieldNameMapRule(const std::string& FieldName, std::uint16_t DBType,
                                       std::int32_t DBLength, std::int32_t DBScale) const;
    // The first rule with a database type whose type and bounds match.
    TCRMapRule* DetectDBTypeMapRule(std::uint16_t DBType, std::int32_t DBLength, std::int32_t DBScale) const;

    static bool CheckSQLType(const TMapRule& Rule, std::uint16_t DBType, std::int32_t DBLength,
                             std::int32_t DBScale);
    std::string CheckFormat(const TCRMapRule& Rule, const std::string& Format) const;

    // The converter manager the rules work with. The base class has none:
    // asking it is a programming error (EAssertionFailed).
    virtual TConverterManager* GetConverterManager() const;

protected:
    virtual std::unique_ptr<TCRMapRule> CreateMapRule() const { return std::make_unique<TCRMapRule>(); }

private:
    bool FEnabled = true;
    bool FIgnoreInvalidRules = false;
};
