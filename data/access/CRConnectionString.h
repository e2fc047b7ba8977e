// Connection strings: ";"-separated "name=value" pairs that a builder turns
// into a component's settings and back, through the component's two
// callbacks, with a table of known keys (names, aliases, types, defaults).
#pragma once

#include "data/access/ClassRef.h"
#include "data/access/EnumTypeInfo.h"
#include "framework/KeyValueLists.h"
#include "framework/Variant.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Every parsing and conversion failure of a connection string.
MT_DECLARE_EXCEPTION(EConnectionStringError, Exception);

enum TConnectionStringParamPriotity : std::uint8_t {
    ppLowest = 0,
    ppLow = 1,
    ppNormal = 2,
    ppHigh = 3,
    ppHighest = 4
};

// Codes of the keys that are no property ids.
inline constexpr int cpLoginPrompt = -1;
inline constexpr int cpPooling = -2;
inline constexpr int cpPoolId = -3;
inline constexpr int cpMinPoolSize = -4;
inline constexpr int cpMaxPoolSize = -5;
inline constexpr int cpConnectionLifetime = -6;
inline constexpr int cpValidateConnection = -7;
inline constexpr int cpPersistSecurityInfo = -8;
inline constexpr int cpProviderName = -1001;

// Value type of an enumeration key (the others use variant type codes:
// varInteger, varBoolean, varString).
inline constexpr TVarType varEnum = 511;

// One known key.
class TConnectionStringParam {
public:
    TConnectionStringParamPriotity Priority = ppNormal;
    std::string Name;
    std::string NameUpper;
    std::vector<std::string> SupportedNames;
    std::vector<std::string> SupportedNamesUpper;
    int Code = 0;
    TVarType DataType = varString;
    Variant DefaultValue;            // Null: the key has no default
    std::vector<Variant> SkipValues; // values that are never written
    TEnumTypeInfo TypeInfo;
    std::string EnumPrefix;

    bool Matches(const std::string& AName) const;
};

using TConnectionStringSetProp = std::function<void(int Code, const Variant& Value)>;
using TConnectionStringGetProp = std::function<Variant(int Code)>;
class TConnectionStringBuilder;
using TConnectionStringBuilderClass =
    TClassRef<TConnectionStringBuilder, TConnectionStringSetProp, TConnectionStringGetProp>;

// Translates between a connection string and a component's settings. It keeps
// no values of its own: every read and write goes through the component's
// callbacks by key code. Parsing a text sets every key it names and resets
// every other key to its default; producing the text writes every key whose
// value differs from its default. An extension builder's keys follow this
// builder's own. A failed ConnectionString assignment leaves the component
// as it was. Used by one thread at a time.
class TConnectionStringBuilder {
public:
    // Both callbacks must be given (assertion otherwise).
    TConnectionStringBuilder(TConnectionStringSetProp SetPropMethod, TConnectionStringGetProp GetPropMethod);
    virtual ~TConnectionStringBuilder();
    TConnectionStringBuilder(const TConnectionStringBuilder&) = delete;
    TConnectionStringBuilder& operator=(const TConnectionStringBuilder&) = delete;

    std::string GetConnectionString();
    void SetConnectionString(const std::string& Value);

    // Sets every key that has a default (and is not ignored) to it.
    virtual void ResetParams();
    void SetExtStringBuilderClass(TConnectionStringBuilderClass Value);
    TConnectionStringBuilder* ExtStringBuilder() { return FExtStringBuilder.get(); }

    void AddParam(TConnectionStringParamPriotity Priority, const std::string& Name,
                  const std::vector<std::string>& SupportedNames, int Code, TVarType DataType,
                  const Variant& DefaultValue, const TEnumTypeInfo& TypeInfo = {},
                  const std::string& EnumPrefix = std::string(), const std::vector<Variant>& SkipValues = {});
    TConnectionStringParam* GetParam(int Index);
    int GetParamCount();
    TConnectionStringParam* FindParamByCode(int Code);
    TConnectionStringParam* FindParamByName(const std::string& Name);
    // This builder's keys followed by the extension builder's.
    std::vector<TConnectionStringParam*> GetFullParamList();

    // Splits a text into its pairs (keys compared ignoring case); raises
    // EConnectionStringError for a pair without a name and (unless
    // AllowDuplicate) for a name given twice.
    std::unique_ptr<TStrValueStringList> Parse(const std::string& Value, bool AllowDuplicate);

    static void AppendParam(std::string& Text, const std::string& Name, const std::string& Value);
    static void AppendParamStr(std::string& Text, const std::string& Piece);
    static bool IsQuotedValue(const std::string& Value);
    static std::string QuoteValue(const std::string& Value);

protected:
    virtual void InitParams() = 0;
    virtual bool IgnoreParam(int /*Code*/) { return false; }
    virtual Variant GetParamValue(TConnectionStringParam& Param);
    virtual void SetParamValue(TConnectionStringParam& Param, const Variant& Value);
    virtual std::string ConvertVarToStr(TConnectionStringParam& Param, const Variant& Value);
    virtual Variant ConvertStrToVar(TConnectionStringParam& Param, const std::string& Text);
    virtual void CheckParamValue(const std::string& /*Name*/, const std::string& /*Value*/,
                                 bool /*WasQuoted*/) {}
    virtual void ProcessParams(const std::string& Text);
    virtual void InitExtStringBuilder(TConnectionStringBuilderClass Value);
    virtual void ReleaseExtStringBuilder();
    virtual void ReadParams(TStrValueStringList& List);
    virtual void ReadParam(TConnectionStringParam& Param, const std::string& Text);
    virtual bool ReadUnknownParam(const std::string& /*Name*/, const std::string& /*Value*/) { return false; }
    virtual void ReadUnknownParams(TStrValueStringList& List);
    virtual void WriteParams(std::string& Text);
    virtual void WriteParam(std::string& Text, TConnectionStringParam& Param);
    virtual void WriteUnknownParams(std::string& /*Text*/) {}
    virtual std::string UnQuoteValue(const std::string& Value, bool& WasQuoted);

    // Value of a key from its text, and back.
    static Variant GetAsVariant(const TConnectionStringParam& Param, const std::string& Text);
    static std::string GetAsString(const TConnectionStringParam& Param, const Variant& Value);

    TConnectionStringSetProp FSetPropMethod;
    TConnectionStringGetProp FGetPropMethod;

private:
    void EnsureParams();
    void InternalSetConnectionString(const std::string& Value);
    std::vector<std::unique_ptr<TConnectionStringParam>> FParamList;
    bool FParamsInited = false;
    TConnectionStringBuilderClass FExtStringBuilderClass;
    std::unique_ptr<TConnectionStringBuilder> FExtStringBuilder;
};

// The keys every connection component has: login prompt and pooling.
class TCRConnectionStringBuilder : public TConnectionStringBuilder {
public:
    using TConnectionStringBuilder::TConnectionStringBuilder;

protected:
    void InitParams() override;
    // "Persist Security Info" is accepted and then neither read nor written.
    bool IgnoreParam(int Code) override { return Code == cpPersistSecurityInfo; }
};

// The keys of the universal connection while no provider names its own:
// the common ones plus server, user, password, database and port.
class TUniConnectionDefStringBuilder : public TCRConnectionStringBuilder {
public:
    using TCRConnectionStringBuilder::TCRConnectionStringBuilder;

protected:
    void InitParams() override;
};

// The universal connection's builder: "Provider Name" first, then the keys
// of the chosen provider's builder (an extension builder).
class TUniConnectionStringBuilder : public TConnectionStringBuilder {
public:
    TUniConnectionStringBuilder(TConnectionStringSetProp SetPropMethod,
                                TConnectionStringGetProp GetPropMethod);

protected:
    void InitParams() override;
    void SetParamValue(TConnectionStringParam& Param, const Variant& Value) override;
    void InitExtStringBuilder(TConnectionStringBuilderClass Value) override;
};
