// Parameters of SQL statements and stored procedures: a named, typed value
// with its direction, and the parameter collection searched by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/DBTypes.h"
#include "framework/Variant.h"

class TField;
class TParams;

// ---------------------------------------------------------------------------
// TParam: one parameter. The value is a variant; the typed setters also set
// the data type (AsInteger makes ftInteger, AsString ftString, ...). A new
// parameter is unbound and null. Descendants in the data layer override the
// virtual accessors. Used on one thread.
// ---------------------------------------------------------------------------
class TParam : public TCollectionItem {
public:
    explicit TParam(TCollection* ACollection);
    TParam(TParams* AParams, TParamType AParamType);
    const char* ClassName() const noexcept override { return "TParam"; }

    // ---- Definition
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    TFieldType DataType() const { return GetDataType(); }
    void SetDataType(TFieldType Value) { SetDataTypeValue(Value); }
    TParamType ParamType() const { return FParamType; }
    void SetParamType(TParamType Value) { FParamType = Value; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int Value) { FPrecision = Value; }
    int NumericScale() const { return FNumericScale; }
    void SetNumericScale(int Value) { FNumericScale = Value; }
    int Size() const { return FSize; }
    void SetSize(int Value) { FSize = Value; }
    bool Bound() const { return FBound; }
    void SetBound(bool Value) { FBound = Value; }
    TParams* Params() const;

    // ---- Value
    Variant Value() const { return GetAsVariant(); }
    void SetValue(const Variant& Value) { SetAsVariant(Value); }
    virtual Variant GetAsVariant() const { return FData; }
    virtual void SetAsVariant(const Variant& Value);
    virtual bool GetIsNull() const { return FData.IsNull() || FData.IsEmpty(); }
    bool IsNull() const { return GetIsNull(); }
    virtual void Clear();

    virtual std::string GetAsString() const;
    virtual void SetAsString(const std::string& Value);
    virtual std::string GetAsAnsiString() const;
    virtual void SetAsAnsiString(const std::string& Value);
    virtual std::u16string GetAsWideString() const;
    virtual void SetAsWideString(const std::u16string& Value);
    virtual std::int32_t GetAsInteger() const;
    virtual void SetAsInteger(std::int32_t Value);
    virtual void SetAsSmallInt(std::int32_t Value);
    virtual void SetAsWord(std::int32_t Value);
    virtual void SetAsShortInt(std::int32_t Value);
    virtual void SetAsByte(std::int32_t Value);
    virtual std::uint32_t GetAsLongWord() const;
    virtual void SetAsLongWord(std::uint32_t Value);
    virtual std::int64_t GetAsLargeInt() const;
    virtual void SetAsLargeInt(std::int64_t Value);
    virtual double GetAsFloat() const;
    virtual void SetAsFloat(double Value);
    virtual float GetAsSingle() const;
    virtual void SetAsSingle(float Value);
    virtual Currency GetAsCurrency() const;
    virtual void SetAsCurrency(Currency Value);
    virtual Currency GetAsBCD() const { return GetAsCurrency(); }
    virtual void SetAsBCD(Currency Value);
    virtual TBcd GetAsFMTBCD() const;
    virtual void SetAsFMTBCD(const TBcd& Value);
    virtual bool GetAsBoolean() const;
    virtual void SetAsBoolean(bool Value);
    virtual TDateTime GetAsDateTime() const;
    virtual void SetAsDateTime(TDateTime Value);
    virtual void SetAsDate(TDateTime Value);
    virtual void SetAsTime(TDateTime Value);
    virtual TSQLTimeStamp GetAsSQLTimeStamp() const;
    virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& Value);
    virtual TSQLTimeStampOffset GetAsSQLTimeStampOffset() const;
    virtual void SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& Value);
    virtual std::vector<std::uint8_t> GetAsBytes() const;
    virtual void SetAsBytes(const std::vector<std::uint8_t>& Value);
    virtual void SetAsBlob(const std::vector<std::uint8_t>& Value);
    virtual void SetAsMemo(const std::string& Value);
    virtual void SetText(const std::string& Value);

    // ---- Copying
    void Assign(const TPersistent* Source) override;
    void AssignParam(const TParam* Param);
    void AssignField(const TField* Field);
    void AssignFieldValue(const TField* Field, const Variant& Value);
    // The field type that holds values of a variant type.
    static TFieldType VarTypeToDataType(TVarType VarType);

protected:
    virtual TFieldType GetDataType() const { return FDataType; }
    virtual void SetDataTypeValue(TFieldType Value) { FDataType = Value; }
    void AssignTo(TPersistent* Dest) const override;
    // Sets type and value without the descendants' hooks.
    void SetTypedValue(TFieldType Type, const Variant& Value);

    Variant FData;
    TFieldType FDataType = ftUnknown;

private:
    std::string FName;
    TParamType FParamType = ptUnknown;
    int FPrecision = 0;
    int FNumericScale = 0;
    int FSize = 0;
    bool FBound = false;
};

// ---------------------------------------------------------------------------
// TParams: an owned collection of parameters found by name ignoring case.
// ---------------------------------------------------------------------------
class TParams : public TCollection {
public:
    explicit TParams(TPersistent* AOwner = nullptr, TItemFactory Factory = nullptr);
    const char* ClassName() const noexcept override { return "TParams"; }

    TParam* Items(int Index) const { return static_cast<TParam*>(TCollection::Items(Index)); }
    TParam* operator[](int Index) const { return Items(Index); }
    // nullptr when absent.
    TParam* FindParam(const std::string& Value) const;
    // Raises "Parameter '%s' not found" (named after the owning component).
    virtual TParam* ParamByName(const std::string& Value) const;
    TParam* CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType);
    TParam* AddParam();
    void RemoveParam(TParam* Value);
    // Copies the values of the parameters with the same names.
    void AssignValues(const TParams& Value);
    bool IsEqual(const TParams& Value) const;
    TPersistent* Owner() const { return FOwner; }
    void Assign(const TPersistent* Source) override;
    // Called after an item changed (nullptr: the whole list).
    virtual void Update(TCollectionItem* Item);

protected:
    void Changed() override { Update(nullptr); }

private:
    TPersistent* FOwner;
};
