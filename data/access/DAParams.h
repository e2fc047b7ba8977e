// Parameters of the data-access components: a platform parameter with its
// own size, provider sub type, national flag and encryptor, values held in
// shared objects (blobs, cursors) and arrays of values for executing one
// statement over many parameter sets.
#pragma once

#include "data/access/CRParamDesc.h"
#include "framework/DBParams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBlob;
class TCRCursor;
class TSharedObject;
class TCustomDAConnection;
class TDAParam;
class TDAParams;
class TStream;

// Process-wide switches: new parameters start bound; AsString stores ANSI
// text only for ANSI string types.
extern bool BoundParams;
extern bool ParamStringAsAnsiString;

// ---------------------------------------------------------------------------
// TDAParamValue: the accessor for element Index of an array parameter (or
// the single value). A parameter keeps one accessor and re-targets it, so a
// previously returned accessor follows the last index asked for.
// ---------------------------------------------------------------------------
class TDAParamValue {
public:
    explicit TDAParamValue(TDAParam* Param) : FParam(Param) {}
    virtual ~TDAParamValue() = default;

    int Index() const { return FIndex; }
    void SetIndex(int Value) { FIndex = Value; }
    TDAParam* Param() const { return FParam; }

    // The parameter's type must be OwnType or one of Allowed; ftUnknown
    // becomes OwnType; another type raises "The parameter has different
    // data type".
    virtual void CheckDataType(TFieldType OwnType, std::initializer_list<TFieldType> Allowed);

    virtual void SetAsSmallInt(std::int32_t Value);
    virtual std::int32_t GetAsInteger();
    virtual void SetAsInteger(std::int32_t Value);
    virtual void SetAsWord(std::int32_t Value);
    virtual std::int64_t GetAsLargeInt();
    virtual void SetAsLargeInt(std::int64_t Value);
    virtual std::uint32_t GetAsLongWord();
    virtual void SetAsLongWord(std::uint32_t Value);
    virtual void SetAsShortInt(std::int32_t Value);
    virtual void SetAsByte(std::int32_t Value);
    virtual std::string GetAsString();
    virtual void SetAsString(const std::string& Value);
    virtual std::string GetAsAnsiString();
    virtual void SetAsAnsiString(const std::string& Value);
    virtual std::u16string GetAsWideString();
    virtual void SetAsWideString(const std::u16string& Value);
    virtual Currency GetAsBCD();
    virtual void SetAsBCD(Currency Value);
    virtual TBcd GetAsFMTBCD();
    virtual void SetAsFMTBCD(const TBcd& Value);
    virtual TSQLTimeStamp GetAsSQLTimeStamp();
    virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& Value);
    virtual bool GetAsBoolean();
    virtual void SetAsBoolean(bool Value);
    virtual Currency GetAsCurrency();
    virtual void SetAsCurrency(Currency Value);
    virtual void SetAsDate(TDateTime Value);
    virtual void SetAsTime(TDateTime Value);
    virtual TDateTime GetAsDateTime();
    virtual void SetAsDateTime(TDateTime Value);
    virtual TSQLTimeStampOffset GetAsSQLTimeStampOffset();
    virtual void SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& Value);
    virtual float GetAsSingle();
    virtual void SetAsSingle(float Value);
    virtual double GetAsFloat();
    virtual void SetAsFloat(double Value);
    virtual void SetAsMemo(const std::string& Value);
    virtual std::vector<std::uint8_t> GetAsBytes();
    virtual void SetAsBytes(const std::vector<std::uint8_t>& Value);
    virtual void SetAsBlob(const std::vector<std::uint8_t>& Value);
    virtual TBlob* GetAsBlobRef();
    virtual void SetAsBlobRef(TBlob* Value);
    virtual Variant GetAsVariant();
    virtual void SetAsVariant(const Variant& Value);
    virtual bool GetIsNull();
    virtual void SetIsNull(bool Value);
    virtual TSharedObject* CreateValueObject();
    virtual void FreeValueObject();
    virtual TSharedObject* GetValueObject();
    virtual void SetValueObject(TSharedObject* Value);
    virtual void Clear() { SetIsNull(true); }

    Variant Value() { return GetAsVariant(); }
    void SetValue(const Variant& Value) { SetAsVariant(Value); }
    bool IsNull() { return GetIsNull(); }

protected:
    bool IsArray() const;
    Variant& Element();
    // The element's object, created when missing.
    TSharedObject* AllocValueObject();
    void CheckBlobDataType(TFieldType DataType);
    void StoreElement(const Variant& Value);

    TDAParam* FParam;
    int FIndex = 0;
};

// ---------------------------------------------------------------------------
// TDAParam: one parameter. With ValueCount 1 the value is the platform
// value (and, for blob and cursor types, the shared object ParamObject);
// with ValueCount > 1 element i is element i of the value array, shared
// objects held in the elements. Single-value getters refuse an array
// ("Can not access a DML array as a single value"); every setter turns an
// array back into a single value first. Used on one thread.
// ---------------------------------------------------------------------------
class TDAParam : public TParam {
public:
    explicit TDAParam(TCollection* Collection);
    ~TDAParam() override;
    const char* ClassName() const noexcept override { return "TDAParam"; }

    // ---- Definition
    std::uint32_t Size() const { return GetSize(); }
    void SetSize(std::uint32_t Value) { SetSizeValue(Value); }
    std::int16_t SubDataType() const { return FSubDataType; }
    void SetSubDataType(std::int16_t Value) { FSubDataType = Value; }
    bool National() const { return FNational; }
    void SetNational(bool Value) { SetNationalValue(Value); }
    const TEncryptValueProc& Encryptor() const { return FEncryptor; }
    void SetEncryptor(TEncryptValueProc Value) { FEncryptor = std::move(Value); }

    // ---- Type questions (descendants widen the sets)
    virtual bool NeedBlobUnicode() const { return DataType() == ftWideMemo; }
    virtual bool IsSharedObjectDataType(TFieldType DataType) const;
    virtual bool IsBlobDataType(TFieldType DataType) const;
    bool IsSharedObject() const { return IsSharedObjectDataType(DataType()); }
    bool IsBlob() const { return IsBlobDataType(DataType()); }
    // The variant type's field type: the platform's table, except a currency
    // is a BCD and a byte array a byte.
    static TFieldType GetVarType(TVarType VarType);

    // ---- Scalar values
    Variant GetAsVariant() const override;
    void SetAsVariant(const Variant& Value) override;
    bool GetIsNull() const override;
    void Clear() override;
    std::string GetAsString() const override;
    void SetAsString(const std::string& Value) override;
    std::string GetAsAnsiString() const override;
    void SetAsAnsiString(const std::string& Value) override;
    std::u16string GetAsWideString() const override;
    void SetAsWideString(const std::u16string& Value) override;
    std::vector<std::uint8_t> GetAsBytes() const override;
    void SetAsBytes(const std::vector<std::uint8_t>& Value) override;
    std::int32_t GetAsInteger() const override;
    void SetAsInteger(std::int32_t Value) override;
    void SetAsSmallInt(std::int32_t Value) override;
    void SetAsWord(std::int32_t Value) override;
    void SetAsShortInt(std::int32_t Value) override;
    void SetAsByte(std::int32_t Value) override;
    std::uint32_t GetAsLongWord() const override;
    void SetAsLongWord(std::uint32_t Value) override;
    double GetAsFloat() const override;
    void SetAsFloat(double Value) override;
    float GetAsSingle() const override;
    void SetAsSingle(float Value) override;
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeInt(std::int64_t Value) override;
    Currency GetAsCurrency() const override;
    void SetAsCurrency(Currency Value) override;
    void SetAsBCD(Currency Value) override;
    TBcd GetAsFMTBCD() const override;
    void SetAsFMTBCD(const TBcd& Value) override;
    bool GetAsBoolean() const override;
    void SetAsBoolean(bool Value) override;
    TDateTime GetAsDateTime() const override;
    void SetAsDateTime(TDateTime Value) override;
    void SetAsDate(TDateTime Value) override;
    void SetAsTime(TDateTime Value) override;
    TSQLTimeStamp GetAsSQLTimeStamp() const override;
    void SetAsSQLTimeStamp(const TSQLTimeStamp& Value) override;
    TSQLTimeStampOffset GetAsSQLTimeStampOffset() const override;
    void SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& Value) override;
    void SetAsBlob(const std::vector<std::uint8_t>& Value) override;
    void SetAsMemo(const std::string& Value) override;
    void SetText(const std::string& Value) override;
    void SetIsNull(bool Value);

    // ---- Blobs and cursors
    TSharedObject* ParamObject() { return GetParamObject(); }
    virtual TSharedObject* GetParamObject();
    // Shares the object (one reference added); nullptr drops it.
    virtual void SetParamObject(TSharedObject* Value);
    virtual TBlob* GetAsBlobRef();
    virtual void SetAsBlobRef(TBlob* Value);
    virtual TBlob* GetAsMemoRef();
    virtual void SetAsMemoRef(TBlob* Value);
    TCRCursor* GetAsCursor();
    void SetAsCursor(TCRCursor* Value);
    // The provider's own object for a value object (the base: the object).
    virtual TSharedObject* GetNativeParamObject();
    virtual TSharedObject* GetNativeParamObject(TSharedObject* Object) { return Object; }
    void LoadFromFile(const std::string& FileName, TFieldType BlobType);
    virtual void LoadFromStream(TStream& Stream, TFieldType BlobType);
    void SetBlobData(const void* Buffer, int Size);
    // The bytes up to the first zero byte, stored as ANSI text.
    void SetBlobData(const std::vector<std::uint8_t>& Buffer);

    // ---- Arrays
    int ValueCount() const { return GetValueCount(); }
    void SetValueCount(int Value) { SetValueCountValue(Value); }
    // Raises ERangeError "Array index out of range" outside 0..ValueCount-1.
    TDAParamValue* GetParamValue(int Index);
    // The value array (length ValueCount when it is an array).
    std::vector<Variant>& DataArr() { return FDataArr; }

    // ---- Copying
    void Assign(const TPersistent* Source) override;
    void AssignParam(const TParam* Param);
    void AssignField(const TField* Field);
    void AssignFieldValue(const TField* Field, const Variant& Value);
    virtual TDAParams* DAParams() const;

protected:
    TFieldType GetDataType() const override { return TParam::GetDataType(); }
    void SetDataTypeValue(TFieldType Value) override;
    void AssignTo(TPersistent* Dest) const override;
    virtual std::uint32_t GetSize() const { return FSize; }
    virtual void SetSizeValue(std::uint32_t Value) { FSize = Value; }
    virtual void SetNationalValue(bool Value) { FNational = Value; }
    virtual TSharedObject* CreateObject();
    virtual void FreeObject();
    virtual void CheckArrayType(TFieldType DataType);
    virtual void FreeValues(int From);
    virtual int GetValueCount() const { return FValueCount; }
    virtual void SetValueCountValue(int Value);
    virtual std::unique_ptr<TDAParamValue> CreateParamValue() {
        return std::make_unique<TDAParamValue>(this);
    }

    void CheckSingle() const;
    void MakeSingle() { SetValueCountValue(1); }
    // The blob of a blob-typed parameter (created when missing).
    TBlob* Blob();
    std::string BlobText() const;
    void SetBlobText(const std::string& Value);
    friend class TDAParamValue;

    std::uint32_t FSize = 0;
    std::int16_t FSubDataType = 0;
    std::unique_ptr<TDAParamValue> FParamValue;
    TSharedObject* FParamObject = nullptr; // counted
    std::vector<Variant> FDataArr;
    int FValueCount = 1;
    bool FNational = false;
    TEncryptValueProc FEncryptor;
};

// How a parameter list was last changed: the command component matches
// parameters to provider descriptors by name only after the user edited it.
enum TParamsChangeType : std::uint8_t { ctGenerated = 0, ctUsers = 1, ctUserChecked = 2 };

// ---------------------------------------------------------------------------
// TDAParams: the parameters of a SQL command component or dataset.
// ---------------------------------------------------------------------------
class TDAParams : public TParams {
public:
    explicit TDAParams(TPersistent* Owner, TItemFactory Factory = nullptr);
    const char* ClassName() const noexcept override { return "TDAParams"; }

    TDAParam* Items(int Index) const { return static_cast<TDAParam*>(TParams::Items(Index)); }
    TDAParam* operator[](int Index) const { return Items(Index); }
    TDAParam* ParamByName(const std::string& Value) const override {
        return static_cast<TDAParam*>(TParams::ParamByName(Value));
    }
    TDAParam* FindParam(const std::string& Value) const {
        return static_cast<TDAParam*>(TParams::FindParam(Value));
    }
    TDAParam* CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType);
    TDAParam* Add() { return static_cast<TDAParam*>(TParams::AddParam()); }

    int ValueCount() const;
    void SetValueCount(int Value);
    // The connection whose provider judges array types: the owner's.
    virtual TCustomDAConnection* GetConnection() const;
    // Lets every shared value of the list drop its server link.
    void Disconnect();
    void Update(TCollectionItem* Item) override;

    bool NeedsUpdateItem() const { return FNeedsUpdateItem; }
    void SetNeedsUpdateItem(bool Value) { FNeedsUpdateItem = Value; }
    TParamsChangeType ParamsChangeType() const { return FParamsChangeType; }
    void SetParamsChangeType(TParamsChangeType Value) { FParamsChangeType = Value; }

protected:
    bool FNeedsUpdateItem = true;
    TParamsChangeType FParamsChangeType = ctGenerated;
};
