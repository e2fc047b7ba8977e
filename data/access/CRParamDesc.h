// Parameter descriptors of provider commands: name, type, direction and the
// value (one variant, a caller-owned array of variants for batch execution,
// or a shared object such as a blob), and the positions of parameters in SQL.
#pragma once

#include "data/storage/MemDataTypes.h"
#include "framework/Variant.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TCRCommand;
class TCRConnection;
class TCRFieldDesc;
class TSharedObject;
class TBlob;

enum TParamDirection : std::uint8_t {
    pdUnknown = 0,
    pdInput = 1,
    pdOutput = 2,
    pdInputOutput = 3,
    pdResult = 4
};

// Raised for an item index outside a descriptor's values.
MT_DECLARE_EXCEPTION(ERangeError, Exception);

// The routine that encrypts one value of an encrypted field: the plain bytes
// in, the stored form out (an empty result keeps the plain value).
using TEncryptValueProc = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& Plain)>;

// One parameter of a command. Created null, bound, of type dtUnknown, with
// one value. An array value refers to the caller's vector, which must outlive
// its use; the descriptor never frees it and drops the reference when the
// type, size or array size changes, or on Clear. Used by one thread at a time.
class TParamDesc {
public:
    TParamDesc();
    virtual ~TParamDesc();
    TParamDesc(const TParamDesc&) = delete;
    TParamDesc& operator=(const TParamDesc&) = delete;

    virtual void AllocBuffer() {}
    virtual void FreeBuffer();
    virtual bool GetItemNull(int Index) const;
    virtual void SetItemNull(int Index, bool Value);
    virtual TSharedObject* GetItemObject(int Index) const;
    virtual void SetItemObject(int Index, TSharedObject* Value);
    virtual Variant GetItemValue(int Index) const;
    virtual void SetItemValue(int Index, const Variant& Value);
    // Copies name, types, direction, size and the null, bound, line-end and
    // national flags; not the value, precision or scale.
    virtual void Assign(const TParamDesc& Source);
    virtual void Clear();
    virtual int GetMinDefaultSize() const { return 0; }
    virtual int GetMaxStringSize(TCRConnection* Connection) const;
    virtual void SetDataType(TDataType Value);
    virtual void SetSubDataType(TDataType Value) { FSubDataType = Value; }
    virtual void SetParamType(TParamDirection Value) { FParamType = Value; }
    virtual void SetArraySize(int Value);
    virtual void SetSize(int Value);
    virtual Variant GetValue() const { return FData; }
    virtual void SetValue(const Variant& Value);
    // The same, taking the value over instead of copying it.
    void TakeValue(Variant&& Value);
    // The values of a batch: the descriptor refers to the caller's array.
    virtual void SetValueArr(std::vector<Variant>* PValueArr);
    virtual void SetObjectArr(std::vector<Variant>* PValueArr) { SetValueArr(PValueArr); }
    // The variant that holds value Index (the single value, or an element
    // of the array); raises ERangeError "Array index out of range".
    virtual Variant* GetItemPtr(int Index);
    const Variant* GetItemPtr(int Index) const { return const_cast<TParamDesc*>(this)->GetItemPtr(Index); }
    virtual bool IsObjectValue() const;
    virtual TSharedObject* GetObject() const;
    virtual void SetObject(TSharedObject* Value);
    virtual bool GetNull() const { return FIsNull; }
    virtual void SetNull(bool Value);
    virtual void SetIsBound(bool Value) { FIsBound = Value; }
    virtual bool GetNational() const { return FNational; }
    virtual void SetNational(bool Value) { FNational = Value; }
    virtual bool NeedAssignScalarValues() const { return false; }
    virtual bool NeedAssignObjectValues() const { return false; }

    const std::string& GetName() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    TDataType GetDataType() const { return FDataType; }
    TDataType GetSubDataType() const { return FSubDataType; }
    TParamDirection GetParamType() const { return FParamType; }
    int GetArraySize() const { return FArraySize; }
    int GetSize() const { return FSize; }
    int GetPrecision() const { return FPrecision; }
    void SetPrecision(int Value) { FPrecision = Value; }
    int GetScale() const { return FScale; }
    void SetScale(int Value) { FScale = Value; }
    bool GetIsBound() const { return FIsBound; }
    bool GetConvertEOL() const { return FConvertEOL; }
    void SetConvertEOL(bool Value) { FConvertEOL = Value; }
    void SetEncryptor(TEncryptValueProc Value) { FEncryptor = std::move(Value); }
    bool HasEncryptor() const { return static_cast<bool>(FEncryptor); }
    TCRCommand* GetCommand() const { return FCommand; }
    void SetCommand(TCRCommand* Value) { FCommand = Value; }
    // The array the value refers to, or null.
    std::vector<Variant>* GetValueArr() const { return FValueArr; }
    TSharedObject* GetParamObject() const { return FParamObject; }
    void SetParamObject(TSharedObject* Value);

protected:
    Variant EncryptValue(const Variant& Value) const;
    TSharedObject* EncryptObject(TSharedObject* Value);
    bool HasArrayValue() const { return FValueArr != nullptr; }

    TCRCommand* FCommand = nullptr;
    std::string FName;
    TDataType FDataType = dtUnknown;
    TDataType FSubDataType = dtUnknown;
    TParamDirection FParamType = pdUnknown;
    int FSize = 0;
    int FPrecision = 0;
    int FScale = 0;
    Variant FData;
    std::vector<Variant>* FValueArr = nullptr;
    bool FIsNull = true;
    bool FIsBound = true;
    bool FConvertEOL = false;
    bool FNational = false;
    TSharedObject* FParamObject = nullptr; // counted
    int FArraySize = 1;
    TEncryptValueProc FEncryptor;
    TBlob* FEncryptedBlob = nullptr; // counted
};

// The owning list of a command's parameter descriptors.
class TParamDescs {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TParamDesc* GetItems(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    TParamDesc* operator[](int Index) const { return GetItems(Index); }
    TParamDesc* Add(std::unique_ptr<TParamDesc> Item);
    void Clear() { FItems.clear(); }
    // Drops the descriptors from position Count on.
    void Truncate(int Count) {
        if (Count >= 0 && Count < this->Count()) FItems.resize(static_cast<size_t>(Count));
    }
    // First descriptor of that name ignoring case; -1 when none.
    int IndexByName(const std::string& Name) const;
    TParamDesc* FindParam(const std::string& Name) const;
    // Fails an assertion when there is none.
    TParamDesc* ParamByName(const std::string& Name) const;
    // FindParam for each of Names at once (null for an empty name or none).
    std::vector<TParamDesc*> FindParams(const std::vector<std::string_view>& Names) const;

private:
    std::vector<std::unique_ptr<TParamDesc>> FItems;
};

class WideStringBuilder;

// One occurrence of a parameter in an SQL text: where its "?" stands
// (1-based, end exclusive) and which descriptor it refers to.
struct TDAParamInfo {
    TCRFieldDesc* FieldDesc = nullptr;
    bool Old = false;
    std::string ParamName;
    TParamDirection ParamType = pdUnknown;
    TParamDesc* ParamRef = nullptr;
    WideStringBuilder* SB = nullptr;
    int StartPosition = 0;
    int EndPosition = 0;

    void AssignTo(TDAParamInfo& Dest) const { Dest = *this; }
};

// The owning collection of parameter occurrences.
class TDAParamsInfo {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TDAParamInfo* GetItem(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    TDAParamInfo* operator[](int Index) const { return GetItem(Index); }
    void SetItem(int Index, const TDAParamInfo& Value) { *GetItem(Index) = Value; }
    TDAParamInfo* Add();
    // Drops every item; the next Adds reuse their storage (a statement kept
    // from one row to the next lists the same parameters again).
    void Clear();

private:
    std::vector<std::unique_ptr<TDAParamInfo>> FItems;
    std::vector<std::unique_ptr<TDAParamInfo>> FSpare;
};
