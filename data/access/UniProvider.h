// Providers: the abstract factory of one database system's provider classes
// with its option tables, the process-wide registry that finds a provider by
// name, and the option kinds through which components pass provider-specific
// settings ("Name=Value" lines) to provider objects.
#pragma once

#include "data/access/CRAccess.h"
#include "data/access/CRConnectionString.h"
#include "data/access/EnumTypeInfo.h"
#include "framework/Classes.h"
#include "framework/DBTypes.h"
#include "framework/Variant.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

class TStrings;
class TParam;
class TSharedObject;
class TUniProvider;
class TConnectDialogService;

// Raised by an abstract class getter a provider does not answer.
MT_DECLARE_EXCEPTION(EAbstractError, Exception);

// ---- options ------------------------------------------------------------------

// Receives the target object and the value instead of SetProp.
using TOptionAssignValueEvent = std::function<void(void* Target, const Variant& Value)>;
using TOptionGetValuesListEvent = std::function<void(TStrings& List)>;
// The exact classes of provider objects that take an option.
using TOptionClasses = std::vector<const std::type_info*>;

// One provider-specific setting: a name (unique in its list, matched ignoring
// case), the property id that carries it, the provider object classes that
// take it (exactly; a subclass does not count) and a default value.
class TOption {
public:
    TOption(std::string OptionName, int InternalIndex, TOptionClasses InternalClasses, Variant DefaultValue,
            TOptionAssignValueEvent OnAssignValue = nullptr);
    virtual ~TOption() = default;

    virtual std::string GetAsString(const Variant& Value) const;
    virtual Variant GetAsNative(const std::string& Value) const;
    virtual bool CheckValue(const std::string& Value) const;
    // Raises "Invalid value: <value> for option <name>" for a refused value.
    virtual void Validate(const std::string& Value) const;
    virtual void GetValuesList(TStrings& List) const;

    const std::string& OptionName() const { return FOptionName; }
    int InternalIndex() const { return FInternalIndex; }
    const TOptionClasses& InternalClasses() const { return FInternalClasses; }
    Variant GetDefaultValue() const { return FDefaultValue; }
    const TOptionAssignValueEvent& OnAssignValue() const { return FOnAssignValue; }
    TOptionGetValuesListEvent OnGetValuesList;

protected:
    virtual void InternalGetValuesList(TStrings& /*List*/) const {}

    std::string FOptionName;
    int FInternalIndex;
    TOptionClasses FInternalClasses;
    Variant FDefaultValue;
    TOptionAssignValueEvent FOnAssignValue;
};

using TStringOption = TOption;

class TIntegerOption : public TOption {
public:
    using TOption::TOption;
    std::string GetAsString(const Variant& Value) const override;
    Variant GetAsNative(const std::string& Value) const override;
    bool CheckValue(const std::string& Value) const override;
};

class TBooleanOption : public TOption {
public:
    using TOption::TOption;
    std::string GetAsString(const Variant& Value) const override;
    Variant GetAsNative(const std::string& Value) const override;
    bool CheckValue(const std::string& Value) const override;

protected:
    void InternalGetValuesList(TStrings& List) const override;
};

// An enumeration value by name. For a type whose name begins with "_" every
// value name carries one extra leading character that users never write.
class TEnumeratorOption : public TOption {
public:
    TEnumeratorOption(std::string OptionName, int InternalIndex, TOptionClasses InternalClasses,
                      Variant DefaultValue, TEnumTypeInfo TypeInfo);
    std::string GetAsString(const Variant& Value) const override;
    Variant GetAsNative(const std::string& Value) const override;
    bool CheckValue(const std::string& Value) const override;

protected:
    void InternalGetValuesList(TStrings& List) const override;

private:
    int IndexOfName(const std::string& Value) const;
    TEnumTypeInfo FTypeInfo;
    int FMinValue;
    int FMaxValue;
    bool FInternalType;
};

// The parts of one option line: "[prefix.]name=value".
void ExtractOption(const std::string& Line, std::string& Prefix, std::string& Name, std::string& Value);

// The options of one kind of object, sorted by name ignoring case; owns its
// options. Prefix is the provider name whose lines it accepts.
class TOptionsList {
public:
    explicit TOptionsList(std::string Prefix) : FPrefix(std::move(Prefix)) {}
    TOptionsList(const TOptionsList&) = delete;
    TOptionsList& operator=(const TOptionsList&) = delete;

    void Add(std::unique_ptr<TOption> Option);
    void AddDeprecated(const std::string& DeprecatedName, TOption* Option);
    void Remove(const std::string& Name);
    int Count() const { return static_cast<int>(FItems.size()); }
    TOption* GetOption(int Index) const;
    TOption* OptionByName(const std::string& Name) const;
    TOption* OptionByDeprecatedName(const std::string& Name) const;
    TOption* OptionByCode(int Code) const;
    const std::string& Prefix() const { return FPrefix; }

    // Sets every option that applies to the exact class of DestObject: from
    // the first matching line of Source, else to its default.
    void ImportOptions(TStrings& Source, void* DestObject, const std::type_info& DestClass,
                       const std::function<bool(int Prop, const Variant& Value)>& SetPropFunc) const;
    void ExportDefOptions(TStrings& Dest) const;
    // The value a line of Source gives the option (validated), its default
    // without such a line, or Empty when the list has no such option.
    Variant GetValueByName(TStrings& Source, const std::string& Name) const;

private:
    // Sorted by name (case-insensitive).
    std::vector<std::unique_ptr<TOption>> FItems;
    std::string FPrefix;
    std::vector<std::pair<std::string, TOption*>> FDeprecatedOptions;
};

// ---- component kinds ------------------------------------------------------------

// The kinds of component that carry provider options.
enum class TOptionsKind : std::uint8_t { None, Connection, SQL, DataSet, Script, Dump, Transaction };

// Implemented by every component that carries provider options, so that a
// provider can pick the option table for it.
class TProviderOptionsUser {
public:
    virtual ~TProviderOptionsUser() = default;
    virtual TOptionsKind ProviderOptionsKind() const = 0;
};

// ---- connect dialog service ------------------------------------------------------

// What a provider's login dialog asks of it.
class TConnectDialogService {
public:
    virtual ~TConnectDialogService() = default;
    virtual bool SetProp(int Prop, const Variant& Value);
    virtual bool GetProp(int Prop, Variant& Value);
    virtual int GetConnectMode() { return 1; }
    virtual bool UseDatabaseHistory() { return false; }
    virtual std::string GetDefaultDatabase() { return std::string(); }
    virtual bool UsernameEnabled() { return true; }
    virtual bool PasswordEnabled() { return true; }
    virtual bool ServerEnabled() { return true; }
    virtual bool DatabaseEnabled() { return true; }
    virtual bool PortEnabled() { return true; }
};

// ---- class references of the provider factory --------------------------------------

class TCRConnectionParameters;
class TCRConnectionPoolManager;
class TCRServerEnumerator;
class TDADataSetService;
class TDAScriptProcessor;
class TDADumpProcessor;
class TDAFieldTypeMap;
class TUniSqlFormatter;
class TConverterManager;

using TCRConnectionParametersClass = TClassRef<TCRConnectionParameters>;
using TCRConnectionPoolManagerClass = TClassRef<TCRConnectionPoolManager>;
using TCRServerEnumeratorClass = TClassRef<TCRServerEnumerator>;
using TDADataSetServiceClass = TClassRef<TDADataSetService>;
using TDAScriptProcessorClass = TClassRef<TDAScriptProcessor>;
using TDADumpProcessorClass = TClassRef<TDADumpProcessor>;
using TDAFieldTypeMapClass = TClassRef<TDAFieldTypeMap>;
using TConnectDialogServiceClass = TClassRef<TConnectDialogService>;
using TUniSqlFormatterClass = TClassRef<TUniSqlFormatter>;
using TConverterManagerClass = TClassRef<TConverterManager>;

// A provider class: its class-level answers and how to make the one object
// the registry holds.
struct TUniProviderClass {
    std::string (*GetProviderName)() = nullptr;
    TConnectionStringBuilderClass (*GetConnectionStringClass)() = nullptr;
    std::unique_ptr<TUniProvider> (*Create)(TComponent* Owner) = nullptr;
    const std::type_info* Type = nullptr;
};

template <class T> TUniProviderClass UniProviderClassOf() {
    TUniProviderClass c;
    c.GetProviderName = &T::GetProviderName;
    c.GetConnectionStringClass = &T::GetConnectionStringClass;
    c.Create = [](TComponent* Owner) -> std::unique_ptr<TUniProvider> { return std::make_unique<T>(Owner); };
    c.Type = &typeid(T);
    return c;
}

// ---- TUniProvider -------------------------------------------------------------------

// The factory of one database system's provider classes and the owner of its
// option tables. The tables are built once, on first use (the provider's
// creators cannot run inside the base constructor), and stay unchanged; one
// object per registered provider is shared by every component of the
// process, read-only once built.
class TUniProvider : public TComponent {
public:
    explicit TUniProvider(TComponent* Owner);
    ~TUniProvider() override;
    const char* ClassName() const noexcept override { return "TUniProvider"; }

    // Builds the eight option tables, in the order of the creators below,
    // unless built already. The registry calls it when it creates a provider.
    void Init();

    // ---- class-level answers (each provider hides these)
    static std::string GetProviderName();
    static TConnectionStringBuilderClass GetConnectionStringClass();

    // ---- option tables
    virtual void CreateConnectionOptions() = 0;
    virtual void CreateSQLOptions() = 0;
    virtual void CreateDataSetOptions() = 0;
    virtual void CreateScriptOptions();
    virtual void CreateLoaderOptions();
    virtual void CreateDumpOptions();
    virtual void CreateAlerterOptions();
    virtual void CreateTransactionOptions();

    // ---- feature answers
    virtual bool IsServerSupported() { return true; }
    virtual bool IsDatabaseSupported() { return false; }
    virtual bool IsPortSupported() { return false; }
    virtual bool IsDataSetNeedTransaction() { return false; }
    virtual bool IsParamsSupported() { return true; }
    virtual bool IsInOutParamSupported() { return true; }
    virtual bool IsPoolingSupported() { return true; }
    virtual bool IsStoredProcSupported() { return true; }
    virtual bool IsUpdateSQLSupported() { return true; }
    virtual bool IsMacrosSupported() { return true; }
    virtual bool NeedRecreateProcCall() { return false; }
    virtual bool NeedComplexUpdateFieldDefList() { return false; }
    virtual bool NeedNativeParseSQL() { return false; }
    virtual bool NeedBlobUnicode(const TParam& Param);

    // ---- class getters (the base raises EAbstractError)
    virtual TCRConnectionParametersClass GetConnectionParametersClass();
    virtual TCRConnectionPoolManagerClass GetConnectionPoolingManagerClass();
    virtual TCRConnectionClass GetConnectionClass();
    virtual TCRServerEnumeratorClass GetServerEnumeratorClass();
    virtual TSQLParserClass GetParserClass();
    virtual TDADataSetServiceClass GetDataSetServiceClass();
    virtual TDAScriptProcessorClass GetScriptProcessorClass();
    virtual TCRAlerterClass GetAlerterClass();
    virtual TDADumpProcessorClass GetDumpProcessorClass();
    virtual TDAFieldTypeMapClass GetFieldTypeMapClass();
    virtual TConnectDialogServiceClass GetConnectDialogServiceClass();
    virtual TUniSqlFormatterClass GetSqlFormatterClass();
    virtual TConverterManagerClass GetConverterManagerClass();

    // ---- parameter value objects
    // A compressed blob for blob, memo, graphic, formatted memo, Oracle blob
    // and clob, and wide memo parameters; "Unknown data type" otherwise.
    virtual bool IsParamObjectType(const TParam& Param);
    virtual TSharedObject* CreateParamObject(const TParam& Param, bool IsUnicode);
    virtual std::string CheckParamName(const std::string& Name) { return Name; }

    // Applies option lines to a provider object by the table of its kind.
    virtual void SetObjectProps(void* Obj, const std::type_info& ObjClass, TStrings& Options);
    void SetObjectProps(TCRConnection* Obj, TStrings& Options);
    void SetObjectProps(TCRCommand* Obj, TStrings& Options);
    void SetObjectProps(TCRRecordSet* Obj, TStrings& Options);
    void SetObjectProps(TCRTransaction* Obj, TStrings& Options);
    void SetObjectProps(TConnectDialogService* Obj, TStrings& Options);
    virtual TOptionsList* GetTransactionOptions() {
        Init();
        return FTransactionOptions.get();
    }
    virtual std::string DefaultTableSchema() { return std::string(); }

    TOptionsList* GetConnectionOptions() {
        Init();
        return FConnectionOptions.get();
    }
    TOptionsList* GetSQLOptions() {
        Init();
        return FSQLOptions.get();
    }
    TOptionsList* GetDataSetOptions() {
        Init();
        return FDataSetOptions.get();
    }
    TOptionsList* GetScriptOptions() {
        Init();
        return FScriptOptions.get();
    }
    TOptionsList* GetLoaderOptions() {
        Init();
        return FLoaderOptions.get();
    }
    TOptionsList* GetDumpOptions() {
        Init();
        return FDumpOptions.get();
    }
    TOptionsList* GetAlerterOptions() {
        Init();
        return FAlerterOptions.get();
    }

    // The table for a component by its kind (connection, SQL, dataset,
    // script, dump, transaction); nothing for others.
    virtual TOptionsList* GetComponentOptionsList(TComponent* Component);
    // The option's own name; raises for an unknown name or a refused value.
    std::string ValidateOption(TComponent* Component, const std::string& Prefix, const std::string& Name,
                               const std::string& Value);
    std::string ValidateOption(TComponent* Component, const std::string& Prefix, const std::string& Name);

    // The name the provider object's option tables carry (the provider's
    // class-level name).
    virtual std::string ProviderName() const = 0;

protected:
    std::unique_ptr<TOptionsList> NewOptionsList() const;

    std::unique_ptr<TOptionsList> FConnectionOptions;
    std::unique_ptr<TOptionsList> FSQLOptions;
    std::unique_ptr<TOptionsList> FDataSetOptions;
    std::unique_ptr<TOptionsList> FScriptOptions;
    std::unique_ptr<TOptionsList> FLoaderOptions;
    std::unique_ptr<TOptionsList> FDumpOptions;
    std::unique_ptr<TOptionsList> FAlerterOptions;
    std::unique_ptr<TOptionsList> FTransactionOptions;

private:
    bool FInited = false;
};

// ---- registry -----------------------------------------------------------------------

// One database system the universal layer knows by name, and its provider
// object while one is registered.
class TUniProviderDesc {
public:
    TUniProviderDesc(std::string ProviderName, std::string ProviderShortName, std::string PackageName,
                     std::string AssemblyName, std::string SiblingProduct);

    const std::string& ProviderName() const { return FProviderName; }
    const std::string& ProviderShortName() const { return FProviderShortName; }
    const std::string& PackageName() const { return FPackageName; }
    const std::string& AssemblyName() const { return FAssemblyName; }
    const std::string& SiblingProduct() const { return FSiblingProduct; }
    TUniProvider* Provider() const { return FProvider.get(); }
    std::string GetUnitName() const { return FProviderShortName + "UniProvider"; }
    std::string GetProviderComponentName() const { return "T" + GetUnitName(); }
    std::string GetUnitNameCLR() const { return "MicroTerminal.Data." + GetUnitName(); }

private:
    friend class TUniProviders;
    std::string FProviderName;
    std::string FProviderShortName;
    std::string FPackageName;
    std::string FAssemblyName;
    std::string FSiblingProduct;
    std::unique_ptr<TUniProvider> FProvider;
};

// The process-wide table of providers by name. Names compare ignoring the
// case of ASCII letters; nothing is trimmed. Every operation holds the
// table's (re-entrant) lock; provider objects are created and freed only at
// start-up and shut-down, so a provider handed out stays valid while used.
class TUniProviders {
public:
    TUniProviders();
    ~TUniProviders();
    TUniProviders(const TUniProviders&) = delete;
    TUniProviders& operator=(const TUniProviders&) = delete;

    void RegisterProviderDesc(const std::string& ProviderName, const std::string& ProviderShortName,
                              const std::string& PackageName, const std::string& AssemblyName,
                              const std::string& SiblingProduct);
    TUniProviderDesc* FindProviderDesc(const std::string& ProviderName);
    // Raises "<name> is not a valid provider name" for a name in no row.
    TUniProviderDesc* GetProviderDesc(const std::string& ProviderName);
    // The registered provider object, or null; never raises.
    TUniProvider* GetProvider(const std::string& ProviderName);
    // Creates the provider object of the class's row (replacing one there).
    void RegisterProvider(const TUniProviderClass& ProviderClass);
    void UnRegisterProvider(const TUniProviderClass& ProviderClass);
    // The names of rows that have a provider object, in table order.
    void GetProviderNames(TStrings& Names);
    int Count();

private:
    std::recursive_mutex FLock;
    std::vector<std::unique_ptr<TUniProviderDesc>> FList;
};

// The process-wide registry, filled with its descriptor rows on first use.
TUniProviders& UniProviders();

// Called where a component needs a provider and has none; never returns:
// raises "Provider is not defined" (database error) for an empty name,
// "<name> is not a valid provider name" for a name in no row, and the
// not-registered message for a known name.
[[noreturn]] void CheckProviderName(const std::string& ProviderName);
