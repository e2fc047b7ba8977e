// Fields of the dataset framework: the field base class with its typed value
// accessors, the typed field classes and the field list of a dataset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/DBTypes.h"
#include "framework/Variant.h"

class TDataSet;
class TField;
class TFields;
class TStream;

using TFieldNotifyEvent = std::function<void(TField* Sender)>;
using TFieldGetTextEvent = std::function<void(TField* Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* Sender, const std::string& Text)>;
// What the server fills in for a field when a record is posted: nothing, an
// auto-increment value, or a default.
enum TAutoRefreshFlag { arNone, arAutoInc, arDefault };
// A field class as a factory: makes a field of that class for an owner.
using TFieldClass = TField* (*)(TComponent* Owner);

// ---------------------------------------------------------------------------
// TField: one column of a dataset. A field reads and writes its value through
// the dataset (GetData/SetData with a buffer in the field's native form) and
// converts it for the As... accessors. Fields are components: default fields
// are owned by their dataset and freed when it closes; persistent fields
// belong to whoever created them and are bound to a dataset by SetDataSet.
// Accessors a class does not support raise "Cannot access field '%s' as type
// %s". Used on the dataset's thread.
// ---------------------------------------------------------------------------
class TField : public TComponent {
public:
    explicit TField(TComponent* AOwner);
    ~TField() override;
    const char* ClassName() const noexcept override { return "TField"; }

    // ---- Identity and definition
    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(const std::string& Value);
    // The parent's full name, ".", the field name (just the name at top level).
    std::string FullName() const;
    std::string DisplayName() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
    const std::string& DisplayLabel() const { return FDisplayLabel; }
    void SetDisplayLabel(const std::string& Value) { FDisplayLabel = Value; }
    TFieldType DataType() const { return FDataType; }
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind Value);
    bool Calculated() const { return FFieldKind == fkCalculated; }
    bool Lookup() const { return FFieldKind == fkLookup; }
    // 1-based number of the column in the dataset's store; 0 for calculated
    // and lookup fields and for fields not yet bound.
    int FieldNo() const { return FFieldNo; }
    int Index() const;
    int Size() const { return FSize; }
    virtual void SetSize(int Value);
    bool Required() const { return FRequired; }
    void SetRequired(bool Value) { FRequired = Value; }
    TAutoRefreshFlag AutoGenerateValue() const { return FAutoGenerateValue; }
    void SetAutoGenerateValue(TAutoRefreshFlag Value) { FAutoGenerateValue = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    bool IsIndexField() const { return FIsIndexField; }
    void SetIsIndexField(bool Value) { FIsIndexField = Value; }
    TProviderFlags ProviderFlags() const { return FProviderFlags; }
    void SetProviderFlags(TProviderFlags Value) { FProviderFlags = Value; }
    TDataSet* DataSet() const { return FDataSet; }
    // Moves the field into another dataset's field list (both must be closed).
    void SetDataSet(TDataSet* Value);
    TField* ParentField() const { return FParentField; }
    void SetParentField(TField* Value) { FParentField = Value; }
    virtual bool IsBlob() const { return false; }
    // Bytes of the field's native value buffer.
    virtual int DataSize() const { return 0; }
    // The field may be written now: not read-only, and the dataset can modify.
    bool CanModify() const;

    // ---- Expressions and lookups
    const std::string& DefaultExpression() const { return FDefaultExpression; }
    void SetDefaultExpression(const std::string& Value) { FDefaultExpression = Value; }
    const std::string& CustomConstraint() const { return FCustomConstraint; }
    void SetCustomConstraint(const std::string& Value) { FCustomConstraint = Value; }
    const std::string& ConstraintErrorMessage() const { return FConstraintErrorMessage; }
    void SetConstraintErrorMessage(const std::string& Value) { FConstraintErrorMessage = Value; }
    TDataSet* LookupDataSet() const { return FLookupDataSet; }
    void SetLookupDataSet(TDataSet* Value) { FLookupDataSet = Value; }
    const std::string& KeyFields() const { return FKeyFields; }
    void SetKeyFields(const std::string& Value) { FKeyFields = Value; }
    const std::string& LookupKeyFields() const { return FLookupKeyFields; }
    void SetLookupKeyFields(const std::string& Value) { FLookupKeyFields = Value; }
    const std::string& LookupResultField() const { return FLookupResultField; }
    void SetLookupResultField(const std::string& Value) { FLookupResultField = Value; }

    // ---- Values
    bool IsNull() const;
    void Clear();
    std::string AsString() const { return GetAsString(); }
    void SetAsString(const std::string& Value) { SetAsStringValue(Value); }
    // Code-page-1252 bytes (8-bit text fields keep their bytes unchanged).
    std::string AsAnsiString() const { return GetAsAnsiString(); }
    void SetAsAnsiString(const std::string& Value) { SetAsAnsiStringValue(Value); }
    std::u16string AsWideString() const { return GetAsWideString(); }
    void SetAsWideString(const std::u16string& Value) { SetAsWideStringValue(Value); }
    std::int32_t AsInteger() const { return GetAsInteger(); }
    void SetAsInteger(std::int32_t Value) { SetAsIntegerValue(Value); }
    std::int64_t AsLargeInt() const { return GetAsLargeInt(); }
    void SetAsLargeInt(std::int64_t Value) { SetAsLargeIntValue(Value); }
    double AsFloat() const { return GetAsFloat(); }
    void SetAsFloat(double Value) { SetAsFloatValue(Value); }
    Currency AsCurrency() const { return GetAsCurrency(); }
    void SetAsCurrency(Currency Value) { SetAsCurrencyValue(Value); }
    TBcd AsBCD() const { return GetAsBCD(); }
    void SetAsBCD(const TBcd& Value) { SetAsBCDValue(Value); }
    bool AsBoolean() const { return GetAsBoolean(); }
    void SetAsBoolean(bool Value) { SetAsBooleanValue(Value); }
    TDateTime AsDateTime() const { return GetAsDateTime(); }
    void SetAsDateTime(TDateTime Value) { SetAsDateTimeValue(Value); }
    TSQLTimeStamp AsSQLTimeStamp() const { return GetAsSQLTimeStamp(); }
    void SetAsSQLTimeStamp(const TSQLTimeStamp& Value) { SetAsSQLTimeStampValue(Value); }
    std::vector<std::uint8_t> AsBytes() const { return GetAsBytes(); }
    void SetAsBytes(const std::vector<std::uint8_t>& Value) { SetAsBytesValue(Value); }
    Variant AsVariant() const { return GetAsVariant(); }
    void SetAsVariant(const Variant& Value) { SetVarValueChecked(Value); }
    Variant Value() const { return GetAsVariant(); }
    void SetValue(const Variant& Value) { SetVarValueChecked(Value); }
    // Text for editing and for display (the OnGetText event decides when set).
    std::string Text() const;
    std::string DisplayText() const;
    void SetText(const std::string& Value);
    // Values of the current record in the other versions of the dataset.
    Variant OldValue() const;
    Variant CurValue() const;
    Variant NewValue() const;
    void SetNewValue(const Variant& Value);

    // ---- Native data
    // Copies the native value into Buffer (nullptr only asks); false when null.
    bool GetData(void* Buffer, bool NativeFormat = true) const;
    // Stores a native value (nullptr stores null) after validation.
    void SetData(const void* Buffer, bool NativeFormat = true);
    // Runs OnValidate with the new value visible through GetData.
    void Validate(const void* Buffer) {
        if (OnValidate) RunValidate(Buffer);
    }
    void FocusControl();
    void AssignValue(const Variant& Value) { SetAsVariant(Value); }
    void Assign(const TPersistent* Source) override;

    // ---- Events
    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

    // ---- Used by datasets
    void SetFieldNo(int Value) { FFieldNo = Value; }
    void SetFieldType(TFieldType Value) { FDataType = Value; }
    // Offset of the value in the dataset's calculated-field area.
    int Offset() const { return FOffset; }
    void SetOffset(int Value) { FOffset = Value; }
    virtual void Change();
    // Resolves lookup and key field lists when the dataset opens.
    void Bind(bool Binding);
    const std::vector<TField*>& LookupKeyFieldList() const { return FKeyFieldList; }
    bool HasConstraints() const { return !FCustomConstraint.empty() || !FImportedConstraint.empty(); }
    // The type name used in access error messages ("Integer", "String", ...).
    virtual const char* TypeDesc() const { return FieldTypeName(FDataType); }

protected:
    void SetDataType(TFieldType Value) { FDataType = Value; }
    [[noreturn]] void AccessError(const char* TypeName) const;
    [[noreturn]] void RangeError(const std::string& value, const std::string& min,
                                 const std::string& max) const;
    void CheckInactive() const;

    virtual std::string GetAsString() const;
    virtual void SetAsStringValue(const std::string& Value);
    virtual std::string GetAsAnsiString() const { return Utf8ToCp1252Text(GetAsString()); }
    virtual void SetAsAnsiStringValue(const std::string& Value) { SetAsStringValue(Cp1252ToUtf8Text(Value)); }
    virtual std::u16string GetAsWideString() const;
    virtual void SetAsWideStringValue(const std::u16string& Value);
    virtual std::int32_t GetAsInteger() const { AccessError("Integer"); }
    virtual void SetAsIntegerValue(std::int32_t) { AccessError("Integer"); }
    virtual std::int64_t GetAsLargeInt() const { AccessError("LargeInt"); }
    virtual void SetAsLargeIntValue(std::int64_t) { AccessError("LargeInt"); }
    virtual double GetAsFloat() const { AccessError("Float"); }
    virtual void SetAsFloatValue(double) { AccessError("Float"); }
    virtual Currency GetAsCurrency() const { return Currency::FromDouble(GetAsFloat()); }
    virtual void SetAsCurrencyValue(Currency Value) { SetAsFloatValue(Value.ToDouble()); }
    virtual TBcd GetAsBCD() const { AccessError("BCD"); }
    virtual void SetAsBCDValue(const TBcd&) { AccessError("BCD"); }
    virtual bool GetAsBoolean() const { AccessError("Boolean"); }
    virtual void SetAsBooleanValue(bool) { AccessError("Boolean"); }
    virtual TDateTime GetAsDateTime() const { AccessError("DateTime"); }
    virtual void SetAsDateTimeValue(TDateTime) { AccessError("DateTime"); }
    virtual TSQLTimeStamp GetAsSQLTimeStamp() const { AccessError("SQLTimeStamp"); }
    virtual void SetAsSQLTimeStampValue(const TSQLTimeStamp&) { AccessError("SQLTimeStamp"); }
    virtual std::vector<std::uint8_t> GetAsBytes() const;
    virtual void SetAsBytesValue(const std::vector<std::uint8_t>& Value);
    virtual Variant GetAsVariant() const { AccessError("Variant"); }
    // Stores a non-null variant; Null and Empty are handled by the caller.
    virtual void SetVarValue(const Variant& Value) { SetAsStringValue(Value.AsString()); }
    virtual void GetText(std::string& Text, bool DisplayText) const;
    virtual void SetTextValue(const std::string& Value) { SetAsStringValue(Value); }
    virtual void FreeBuffers() {}

    static std::string Utf8ToCp1252Text(const std::string& s);
    static std::string Cp1252ToUtf8Text(const std::string& s);

private:
    // The list of the dataset that holds a field of that kind.
    static TFields& OwnList(TDataSet* DataSet, TFieldKind Kind);
    void RunValidate(const void* Buffer);
    void SetVarValueChecked(const Variant& Value);

    std::string FFieldName;
    std::string FDisplayLabel;
    TFieldType FDataType = ftUnknown;
    TFieldKind FFieldKind = fkData;
    int FFieldNo = 0;
    int FSize = 0;
    int FOffset = 0;
    bool FRequired = false;
    TAutoRefreshFlag FAutoGenerateValue = arNone;
    bool FReadOnly = false;
    bool FVisible = true;
    bool FIsIndexField = false;
    TProviderFlags FProviderFlags = (1u << pfInUpdate) | (1u << pfInWhere);
    TDataSet* FDataSet = nullptr;
    TField* FParentField = nullptr;
    std::string FDefaultExpression;
    std::string FCustomConstraint;
    std::string FImportedConstraint;
    std::string FConstraintErrorMessage;
    TDataSet* FLookupDataSet = nullptr;
    std::string FKeyFields;
    std::string FLookupKeyFields;
    std::string FLookupResultField;
    std::vector<TField*> FKeyFieldList;
    const void* FValueBuffer = nullptr; // the value under validation
    bool FValidating = false;
    friend class TDataSet;
};

// ---- Text -------------------------------------------------------------------

// 8-bit text (code page 1252) of up to Size characters; AsString is UTF-8.
class TStringField : public TField {
public:
    explicit TStringField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TStringField"; }
    int DataSize() const override { return Size() + 1; }
    bool FixedChar() const { return FFixedChar; }
    void SetFixedChar(bool Value) { FFixedChar = Value; }
    // Reads the raw bytes; false when null.
    bool GetValue(std::string& Value) const;

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    std::string GetAsAnsiString() const override;
    void SetAsAnsiStringValue(const std::string& Value) override;
    std::int32_t GetAsInteger() const override;
    void SetAsIntegerValue(std::int32_t Value) override { SetAsStringValue(std::to_string(Value)); }
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t Value) override { SetAsStringValue(std::to_string(Value)); }
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool Value) override { SetAsStringValue(Value ? "T" : "F"); }
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime Value) override;
    Variant GetAsVariant() const override;

private:
    bool FFixedChar = false;
};

// A GUID in its braced 38-character text form.
class TGuidField : public TStringField {
public:
    explicit TGuidField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TGuidField"; }
};

// UTF-16 text of up to Size code units; AsString is UTF-8.
class TWideStringField : public TStringField {
public:
    explicit TWideStringField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TWideStringField"; }
    int DataSize() const override { return (Size() + 1) * 2; }
    bool GetWideValue(std::u16string& Value) const;

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    std::string GetAsAnsiString() const override;
    void SetAsAnsiStringValue(const std::string& Value) override;
    std::u16string GetAsWideString() const override;
    void SetAsWideStringValue(const std::u16string& Value) override;
    Variant GetAsVariant() const override;
};

// ---- Numbers ----------------------------------------------------------------

class TNumericField : public TField {
public:
    using TField::TField;
    const char* ClassName() const noexcept override { return "TNumericField"; }
    const std::string& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const std::string& Value) { FDisplayFormat = Value; }

private:
    std::string FDisplayFormat;
};

// Whole numbers kept in 64 bits by the accessors; the native width is the
// class's. MinValue/MaxValue (both 0: none) bound what may be stored.
class TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TIntegerField"; }
    int DataSize() const override { return FNativeSize; }
    std::int64_t MinValue() const { return FMinValue; }
    std::int64_t MaxValue() const { return FMaxValue; }
    void SetMinValue(std::int64_t Value) { FMinValue = Value; }
    void SetMaxValue(std::int64_t Value) { FMaxValue = Value; }
    bool GetValue(std::int64_t& Value) const;

protected:
    TIntegerField(TComponent* AOwner, TFieldType Type, int NativeSize, bool IsSigned, std::int64_t Min,
                  std::int64_t Max);
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    std::int32_t GetAsInteger() const override;
    void SetAsIntegerValue(std::int32_t Value) override { StoreValue(Value); }
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t Value) override { StoreValue(Value); }
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool Value) override { StoreValue(Value ? 1 : 0); }
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
    void StoreValue(std::int64_t Value);

private:
    int FNativeSize;
    bool FSigned;
    std::int64_t FTypeMin, FTypeMax;
    std::int64_t FMinValue = 0, FMaxValue = 0;
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TSmallintField"; }
};

class TShortintField : public TIntegerField {
public:
    explicit TShortintField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TShortintField"; }
};

class TByteField : public TIntegerField {
public:
    explicit TByteField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TByteField"; }
};

class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TWordField"; }
};

class TLongWordField : public TIntegerField {
public:
    explicit TLongWordField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TLongWordField"; }
};

class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TAutoIncField"; }
};

class TLargeintField : public TIntegerField {
public:
    explicit TLargeintField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TLargeintField"; }
};

// Double-precision numbers; Currency formats as money. MinValue/MaxValue
// (both 0: none) bound what may be stored.
class TFloatField : public TNumericField {
public:
    explicit TFloatField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TFloatField"; }
    int DataSize() const override { return 8; }
    bool GetCurrency() const { return FCurrency; }
    void SetCurrency(bool Value) { FCurrency = Value; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int Value) { FPrecision = Value; }
    double MinValue() const { return FMinValue; }
    double MaxValue() const { return FMaxValue; }
    void SetMinValue(double Value) { FMinValue = Value; }
    void SetMaxValue(double Value) { FMaxValue = Value; }
    bool GetValue(double& Value) const;

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    std::int32_t GetAsInteger() const override;
    void SetAsIntegerValue(std::int32_t Value) override { SetAsFloatValue(Value); }
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t Value) override { SetAsFloatValue(double(Value)); }
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override { SetAsFloatValue(Value.AsDouble()); }
    virtual void StoreFloat(double Value);
    virtual bool LoadFloat(double& Value) const;

private:
    bool FCurrency = false;
    int FPrecision = 15;
    double FMinValue = 0, FMaxValue = 0;
};

class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TCurrencyField"; }
};

// Single-precision numbers (4-byte native value).
class TSingleField : public TFloatField {
public:
    explicit TSingleField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TSingleField"; }
    int DataSize() const override { return 4; }

protected:
    void StoreFloat(double Value) override;
    bool LoadFloat(double& Value) const override;
};

// Extended-precision numbers (10-byte native value).
class TExtendedField : public TFloatField {
public:
    explicit TExtendedField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TExtendedField"; }
    int DataSize() const override { return 10; }

protected:
    void StoreFloat(double Value) override;
    bool LoadFloat(double& Value) const override;
};

// Fixed-point decimal kept as money (four places); Size is the scale and
// Precision the digit count. Reads and writes the Currency (non-native) form.
class TBCDField : public TNumericField {
public:
    explicit TBCDField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TBCDField"; }
    int DataSize() const override { return int(sizeof(TBcd)); }
    int Precision() const { return FPrecision; }
    void SetPrecision(int Value) { FPrecision = Value; }
    bool GetValue(Currency& Value) const;

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    std::int32_t GetAsInteger() const override;
    void SetAsIntegerValue(std::int32_t Value) override { SetAsCurrencyValue(Currency(Value)); }
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t Value) override { SetAsCurrencyValue(Currency::FromInt64(Value)); }
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override { SetAsCurrencyValue(Currency::FromDouble(Value)); }
    Currency GetAsCurrency() const override;
    void SetAsCurrencyValue(Currency Value) override;
    TBcd GetAsBCD() const override;
    void SetAsBCDValue(const TBcd& Value) override { SetAsCurrencyValue(BCDToCurr(Value)); }
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override { SetAsCurrencyValue(Value.AsCurrency()); }

private:
    int FPrecision = 0;
};

// Packed decimals of up to 64 digits (34-byte native value); Size is the
// scale and Precision the digit count.
class TFMTBCDField : public TNumericField {
public:
    explicit TFMTBCDField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TFMTBCDField"; }
    int DataSize() const override { return int(sizeof(TBcd)); }
    int Precision() const { return FPrecision; }
    void SetPrecision(int Value) { FPrecision = Value; }
    bool GetValue(TBcd& Value) const;

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    std::int32_t GetAsInteger() const override;
    void SetAsIntegerValue(std::int32_t Value) override { SetAsBCDValue(IntegerToBcd(Value)); }
    std::int64_t GetAsLargeInt() const override;
    void SetAsLargeIntValue(std::int64_t Value) override { SetAsBCDValue(IntegerToBcd(Value)); }
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override { SetAsBCDValue(DoubleToBcd(Value)); }
    Currency GetAsCurrency() const override;
    void SetAsCurrencyValue(Currency Value) override { SetAsBCDValue(CurrToBCD(Value)); }
    TBcd GetAsBCD() const override;
    void SetAsBCDValue(const TBcd& Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override { SetAsBCDValue(Value.AsBcd()); }

private:
    int FPrecision = 0;
};

// ---- Other scalars ----------------------------------------------------------

// True and False (16-bit native value, 0 or non-zero). DisplayValues holds the
// texts "true;false" used for display and accepted on input.
class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TBooleanField"; }
    int DataSize() const override { return 2; }
    const std::string& DisplayValues() const { return FDisplayValues; }
    void SetDisplayValues(const std::string& Value);

protected:
    std::string GetAsString() const override;
    // Shown and edited as the DisplayValues texts.
    void GetText(std::string& Text, bool) const override { Text = GetAsString(); }
    void SetAsStringValue(const std::string& Value) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool Value) override;
    std::int32_t GetAsInteger() const override { return GetAsBoolean() ? 1 : 0; }
    void SetAsIntegerValue(std::int32_t Value) override { SetAsBooleanValue(Value != 0); }
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override { SetAsBooleanValue(Value.AsBoolean()); }

private:
    std::string FDisplayValues;
    std::string FTrueText = "True", FFalseText = "False";
};

// Date and time. The native value is a double count of milliseconds since
// 1 January 0001 (TDateTimeField), a 32-bit day number counted from
// 1 January 0001 (TDateField) or 32-bit milliseconds since midnight
// (TTimeField).
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TDateTimeField"; }
    int DataSize() const override { return 8; }
    const std::string& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const std::string& Value) { FDisplayFormat = Value; }
    bool GetValue(TDateTime& Value) const;

protected:
    TDateTimeField(TComponent* AOwner, TFieldType Type);
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double Value) override { SetAsDateTimeValue(Value); }
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime Value) override;
    TSQLTimeStamp GetAsSQLTimeStamp() const override;
    void SetAsSQLTimeStampValue(const TSQLTimeStamp& Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
    void GetText(std::string& Text, bool DisplayText) const override;

private:
    std::string FDisplayFormat;
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TDateField"; }
    int DataSize() const override { return 4; }
};

class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TTimeField"; }
    int DataSize() const override { return 4; }
};

// A time stamp in its 16-byte record form.
class TSQLTimeStampField : public TField {
public:
    explicit TSQLTimeStampField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TSQLTimeStampField"; }
    int DataSize() const override { return int(sizeof(TSQLTimeStamp)); }

protected:
    TSQLTimeStampField(TComponent* AOwner, TFieldType Type);
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime Value) override;
    TSQLTimeStamp GetAsSQLTimeStamp() const override;
    void SetAsSQLTimeStampValue(const TSQLTimeStamp& Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
};

// A time stamp with its zone offset in its 20-byte record form.
class TSQLTimeStampOffsetField : public TField {
public:
    explicit TSQLTimeStampOffsetField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TSQLTimeStampOffsetField"; }
    int DataSize() const override { return int(sizeof(TSQLTimeStampOffset)); }

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime Value) override;
    TSQLTimeStamp GetAsSQLTimeStamp() const override;
    void SetAsSQLTimeStampValue(const TSQLTimeStamp& Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
};

// A variant value (the native buffer is a Variant object).
class TVariantField : public TField {
public:
    explicit TVariantField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TVariantField"; }
    int DataSize() const override { return int(sizeof(Variant)); }

protected:
    std::string GetAsString() const override { return VarToStr(GetAsVariant()); }
    void SetAsStringValue(const std::string& Value) override { SetVarValue(Variant(Value)); }
    std::int32_t GetAsInteger() const override { return GetAsVariant().AsInteger(); }
    void SetAsIntegerValue(std::int32_t Value) override { SetVarValue(Variant(Value)); }
    double GetAsFloat() const override { return GetAsVariant().AsDouble(); }
    void SetAsFloatValue(double Value) override { SetVarValue(Variant(Value)); }
    bool GetAsBoolean() const override { return GetAsVariant().AsBoolean(); }
    void SetAsBooleanValue(bool Value) override { SetVarValue(Variant(Value)); }
    TDateTime GetAsDateTime() const override { return GetAsVariant().AsDateTime(); }
    void SetAsDateTimeValue(TDateTime Value) override { SetVarValue(Variant::FromDate(Value)); }
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
};

// ---- Bytes and blobs ---------------------------------------------------------

// Fixed-size bytes (Size bytes native) and variable bytes (a 16-bit length,
// then up to Size bytes).
class TBytesField : public TField {
public:
    explicit TBytesField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TBytesField"; }
    int DataSize() const override { return Size(); }

protected:
    TBytesField(TComponent* AOwner, TFieldType Type);
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    std::vector<std::uint8_t> GetAsBytes() const override;
    void SetAsBytesValue(const std::vector<std::uint8_t>& Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
};

class TVarBytesField : public TBytesField {
public:
    explicit TVarBytesField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TVarBytesField"; }
    int DataSize() const override { return Size() + 2; }

protected:
    std::vector<std::uint8_t> GetAsBytes() const override;
    void SetAsBytesValue(const std::vector<std::uint8_t>& Value) override;
};

// Large values read and written through the dataset's blob stream. TBlobField
// holds bytes (AsString gives them unchanged); TMemoField 8-bit text (AsString
// is UTF-8); TWideMemoField UTF-16 text.
class TBlobField : public TField {
public:
    explicit TBlobField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TBlobField"; }
    bool IsBlob() const override { return true; }
    TFieldType BlobType() const { return DataType(); }
    void SetBlobType(TFieldType Value) { SetDataType(Value); }
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    int BlobSize() const;
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName) const;

protected:
    TBlobField(TComponent* AOwner, TFieldType Type);
    // The bytes of the blob as the stream gives them.
    std::string ReadAll() const;
    void WriteAll(const std::string& Bytes);
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    std::string GetAsAnsiString() const override { return ReadAll(); }
    void SetAsAnsiStringValue(const std::string& Value) override { WriteAll(Value); }
    std::vector<std::uint8_t> GetAsBytes() const override;
    void SetAsBytesValue(const std::vector<std::uint8_t>& Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
    void GetText(std::string& Text, bool DisplayText) const override;
    // Posting or cancelling ends the field's pending write.
    void FreeBuffers() override { FModified = false; }

private:
    bool FModified = false;
};

class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TMemoField"; }

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
    void GetText(std::string& Text, bool DisplayText) const override;
};

class TWideMemoField : public TBlobField {
public:
    explicit TWideMemoField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TWideMemoField"; }

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& Value) override;
    std::string GetAsAnsiString() const override;
    void SetAsAnsiStringValue(const std::string& Value) override;
    std::u16string GetAsWideString() const override;
    void SetAsWideStringValue(const std::u16string& Value) override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& Value) override;
    void GetText(std::string& Text, bool DisplayText) const override;
};

class TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TGraphicField"; }
};

// ---- Structured values -------------------------------------------------------

// A field whose value is made of child fields (object and array columns).
// The children are fields of the same dataset whose ParentField is this one.
class TObjectField : public TField {
public:
    explicit TObjectField(TComponent* AOwner, TFieldType Type = ftADT);
    const char* ClassName() const noexcept override { return "TObjectField"; }
    const std::string& ObjectType() const { return FObjectType; }
    void SetObjectType(const std::string& Value) { FObjectType = Value; }

protected:
    std::string GetAsString() const override;
    Variant GetAsVariant() const override;

private:
    std::string FObjectType;
};

// ---------------------------------------------------------------------------
// TAggregateField: a value computed over all the records of its dataset, such
// as "SUM(price)". It has no column: the dataset lists it among its AggFields
// and answers its value (Null while the field is inactive or the dataset
// keeps no aggregates). Read-only.
// ---------------------------------------------------------------------------
class TAggregateField : public TField {
public:
    explicit TAggregateField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TAggregateField"; }

    const std::string& Expression() const { return FExpression; }
    void SetExpression(const std::string& Value);
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    // 0: over the whole dataset.
    int GroupingLevel() const { return FGroupingLevel; }
    void SetGroupingLevel(int Value);
    const std::string& IndexName() const { return FIndexName; }
    void SetIndexName(const std::string& Value) { FIndexName = Value; }
    const std::string& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const std::string& Value) { FDisplayFormat = Value; }
    bool Currency() const { return FCurrency; }
    void SetCurrency(bool Value) { FCurrency = Value; }
    // The dataset's own object for this field's value (borrowed), if any.
    void* Handle() const { return FHandle; }
    void SetHandle(void* Value) { FHandle = Value; }

protected:
    Variant GetAsVariant() const override;
    std::string GetAsString() const override;
    double GetAsFloat() const override;
    std::int32_t GetAsInteger() const override;
    std::int64_t GetAsLargeInt() const override;
    void SetAsStringValue(const std::string&) override;

private:
    void Changed();

    std::string FExpression;
    bool FActive = false;
    int FGroupingLevel = 0;
    std::string FIndexName;
    std::string FDisplayFormat;
    bool FCurrency = false;
    void* FHandle = nullptr;
};

// ---------------------------------------------------------------------------
// TFields: the ordered field list of a dataset. It borrows the fields (their
// owners free them) and forgets a field that is destroyed.
// ---------------------------------------------------------------------------
class TFields {
public:
    explicit TFields(TDataSet* ADataSet) : FDataSet(ADataSet) {}
    int Count() const { return int(FList.size()); }
    TField* Fields(int Index) const;
    TField* operator[](int Index) const { return Fields(Index); }
    void Add(TField* Field);
    void Remove(TField* Field);
    void Clear() { FList.clear(); }
    int IndexOf(const TField* Field) const;
    // By name, ignoring case (the full name for child fields); nullptr when absent.
    TField* FindField(const std::string& FieldName) const;
    // Raises "Field '%s' not found" (named after the dataset).
    TField* FieldByName(const std::string& FieldName) const;
    TField* FieldByNumber(int FieldNo) const;
    TDataSet* DataSet() const { return FDataSet; }
    auto begin() const { return FList.begin(); }
    auto end() const { return FList.end(); }

private:
    TDataSet* FDataSet;
    std::vector<TField*> FList;
};

// The default field class of a type (nullptr for types without one).
TFieldClass DefaultFieldClass(TFieldType Type);
