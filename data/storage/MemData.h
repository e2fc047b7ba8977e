// The record store: record-buffer layout over field descriptors (TData) and
// the in-memory record list with navigation, sorting, filtering and cached
// updates (TMemData). Chief header of the storage engine.
//
// Where the classes of this folder live:
//   CLRClasses.h     Encoding, ANSIEncoding, ASCIIEncoding, UnicodeEncoding, BigEndianUnicodeEncoding, ...
//   CRFunctions.h    TCREvent, TGUID
//   CRParser.h       TLexemList, TClauseList, TParser, TSQLParser
//   CRTimer.h        TCRTimer
//   CRTypes.h        TIntValueItem, TIntValueStringList, TStrValueItem, TStrValueStringList, TCRObjectList,
//                    ...
//   CRXml.h          StreamWriter, XmlTextWriter
//   MemBlob.h        TSharedObject, TVariantObject, TPieceHeader, TCRBlobData, TCompressedBlobData, ...
//   MemDS.h          TRecInfo, TCalcFieldDescMapping, TLocalMDLink, TRangeColumn, TFieldTypeMap, ...
//   MemData.h        TData, TSortColumn, TCacheItem, TRecBookmark, TMemData
//   MemDataTypes.h   TCompareOptions, TDataTypeClass, TFieldDesc, TFieldDescs
//   MemFilter.h      TBoolParser, TExpressionNode, TCondition, TFilter, TAggregateExpression, ...
//   MemHeap.h        TItemHeader, TBlockHeader, TBlockManager, TStringHeap
//   MemObjectType.h  TAttribute, TAttributeChain, TObjectType, TDBObject
//   MemUtils.h       TTimeStamp
#pragma once

#include "data/storage/MemBlob.h"
#include "data/storage/MemDataTypes.h"
#include "data/storage/MemHeap.h"
#include "data/storage/MemObjectType.h"
#include "data/storage/MemUtils.h"
#include "framework/DateTime.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TData;
class TMemData;
class TFilter;
class TConstraint;
class TFieldConstraint;
struct TExpressionNode;
namespace storage_detail {
struct ExprValue;
}

using TOnModifyRecord = std::function<void()>;
using TOnApplyRecord =
    std::function<void(TUpdateRecKind updateKind, TUpdateRecAction& action, bool lastItem)>;
using TFilterFunc = std::function<bool(void* recBuf)>;
using TOnGetCachedBuffer = std::function<void(void* buffer, void* source)>;
using TOnGetCachedFields = std::function<void()>;
using TOnFieldsChanged = std::function<void()>;

// Date and time conversions between the record's day count (days from
// 30 December 1899, time as the fraction) and the time-stamp forms
// (TimeStampToDateTime is the shared routine of MemUtils).
TTimeStamp DateTimeToTimeStamp(double dateTime);
double TimeStampToMSecs(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(double msecs);

// ---------------------------------------------------------------------------
// TData: the abstract record store. Owns the field descriptors and the string
// heap, lays out record buffers, creates and releases the objects that complex
// fields point to, reads, writes and compares single field values and
// evaluates filter expressions. Rows live in TMemData.
// Life cycle: Create -> [Prepare] -> Open -> Close -> [UnPrepare] -> destroy.
// Used by one thread at a time.
// ---------------------------------------------------------------------------
class TData {
public:
    TData();
    virtual ~TData();
    TData(const TData&) = delete;
    TData& operator=(const TData&) = delete;

    // --- classification (the record-store class's answers) ---
    virtual const TDataTypeClass& DataTypeClass() const { return TDataTypeClass::Base(); }
    bool IsBlobDataType(TDataType t) const { return DataTypeClass().IsBlobDataType(t); }
    bool IsObjectDataType(TDataType t) const { return DataTypeClass().IsObjectDataType(t); }
    bool IsSharedObjectDataType(TDataType t) const { return DataTypeClass().IsSharedObjectDataType(t); }
    bool IsComplexDataType(TDataType t) const { return DataTypeClass().IsComplexDataType(t); }
    bool HasValueLen(TDataType t) const { return DataTypeClass().HasValueLen(t); }
    int GetBufferSize(TDataType t, int length) const { return DataTypeClass().GetBufferSize(t, length); }

    // --- life cycle ---
    void Open();
    void Close();
    virtual void Prepare();
    virtual void UnPrepare();
    virtual bool IsFullReopen() const { return true; }
    virtual void Reopen();
    virtual bool FieldListDependsOnParams() const { return false; }
    bool Active() const { return FActive; }
    bool Prepared() const { return FPrepared; }

    // --- fields ---
    TFieldDescs& Fields() { return *FFields; }
    const TFieldDescs& Fields() const { return *FFields; }
    virtual std::unique_ptr<TFieldDesc> CreateFieldDesc();
    // Adds a descriptor and numbers it; a convenience for record sets and tests.
    TFieldDesc& AddField(const std::string& name, TDataType dataType, int length = 0,
                         TFieldDescKind kind = fdkData);
    virtual void InitFields();
    void ExplicitInitFields() { InitFields(); }
    virtual void ClearFields();
    void InitObjectFields(TObjectType* objectType, TFieldDesc* parentField);
    virtual std::string GetArrayFieldName(TObjectType* objectType, int itemIndex) const;
    TFieldDesc* FindField(const std::string& name) const { return FFields->FindField(name); }
    TFieldDesc& FieldByName(const std::string& name) const { return FFields->FieldByName(name); }
    bool IsEqualDataType(const TFieldDesc& f1, const TFieldDesc& f2) const;
    bool CheckHasBlobFields();
    bool CheckHasComplexFields();
    bool HasBlobFields() const { return FHasBlobFields; }
    bool HasComplexFields() const { return FHasComplexFields; }
    virtual int GetIndicatorItemSize() const { return 1; }
    virtual int GetIndicatorSize() const { return GetIndicatorItemSize() * FFields->Count(); }

    int RecordSize() const { return FRecordSize; }
    int CalcRecordSize() const { return FCalcRecordSize; }
    int DataSize() const { return FDataSize; }
    int CalcDataSize() const { return FCalcDataSize; }
    TStringHeap& StringHeap() { return *FStringHeap; }

    // --- record buffers and complex fields ---
    void AllocRecBuf(void*& recBuf) const;
    void* AllocRecBuf() const {
        void* b;
        AllocRecBuf(b);
        return b;
    }
    static void FreeRecBuf(void* recBuf);
    virtual void InitRecord(void* recBuf);
    // InitRecord with the base class's own steps, for a caller that knows no
    // class overrides them.
    void InitPlainRecord(void* recBuf);
    void CreateComplexFields(void* recBuf, bool withBlob);
    virtual void CreateComplexField(void* recBuf, const TFieldDesc& field);
    virtual void AddRefComplexFields(void* recBuf, bool createBlob = false);
    void FreeComplexFields(void* recBuf, bool withBlob);
    virtual void FreeComplexField(void* recBuf, const TFieldDesc& field);
    void CopyComplexFields(void* sourceRecBuf, void* destRecBuf, bool withBlob);
    virtual void CopyComplexField(void* sourceRecBuf, void* destRecBuf, const TFieldDesc& field);

    // --- field value access ---
    virtual bool GetNull(const TFieldDesc& field, void* recBuf);
    bool GetNullByBlob(const TFieldDesc& field, void* recBuf);
    virtual void SetNull(const TFieldDesc& field, void* recBuf, bool value);
    virtual bool GetChanged(const TFieldDesc&, void*) { return false; }
    virtual void SetChanged(const TFieldDesc&, void*, bool) {}
    static std::uint8_t* GetDataBuf(void* recBuf, const TFieldDesc& field, std::uint16_t*& dataLenPtr);
    // The field's value buffer with its length, blank flag and whether the
    // buffer is the record's own; child fields come from the parent's object.
    void* GetFieldBuf(void* recBuf, const TFieldDesc& field, int& dataLen, bool& isBlank, bool& nativeBuffer);
    // The same after the field's type mapping: a record set that maps types
    // converts here and hands out a buffer the caller frees with std::free
    // (nativeBuffer false). The base maps nothing.
    void* GetMappedFieldBuf(void* recBuf, const TFieldDesc& field, int& dataLen, TDataType& dataType,
                            bool& hasParent, bool& isFixed, bool& isBlank, bool& nativeBuffer);
    virtual void* GetMappedDataBuf(const TFieldDesc& field, void* dataBuf, int& dataLen, TDataType& dataType,
                                   bool& hasParent, bool& isFixed, bool& nativeBuffer) {
        (void)field, (void)dataLen, (void)dataType, (void)hasParent, (void)isFixed, (void)nativeBuffer;
        return dataBuf;
    }
    // Reads a field into the caller's buffer in native form (dates as
    // time stamps, text zero-terminated); destLen gets the value length.
    virtual void GetField(const TFieldDesc& field, void* recBuf, void* dest, int& destLen, bool needConvert,
                          bool& isBlank);
    virtual void GetFieldData(const TFieldDesc& field, void* dataBuf, int& dataLen, void* dest,
                              bool needConvert);
    // Stores a value in native form; nullptr stores null.
    virtual void PutField(const TFieldDesc& field, void* recBuf, const void* valuePtr, int valueLen,
                          bool needConvert = false, bool isDatabaseValue = false);
    virtual void PutFieldData(const TFieldDesc& field, void* dataBuf, std::uint16_t* dataLenPtr,
                              const void* valuePtr, int valueLen, bool needConvert, bool isDatabaseValue);
    // PutField's work for the values most rows hold (a 32-bit integer, a
    // double, a date as a day number, text) of a top-level data field without
    // a constraint, in one step and with the base class's own steps: only for
    // a caller that knows no class overrides them. False, with nothing
    // written, for any other field or value.
    bool PutPlainField(const TFieldDesc& field, void* recBuf, const void* valuePtr, int valueLen);
    static void GetDateFromBuf(const void* buf, void* date, bool hasParent, TDateFormat format);
    static void PutDateToBuf(void* buf, const void* date, bool hasParent, TDateFormat format);

    // --- child fields (members of a structured value) ---
    // The root field and the member path of a child field.
    static void GetChildFieldInfo(const TFieldDesc& field, const TFieldDesc*& root, std::string& path);
    // The member's value from the root field's object: value pointer and
    // length, blank flag, and whether the buffer is the object's own (when
    // not, the caller frees it with std::free).
    virtual void GetChildField(const TFieldDesc& field, void* recBuf, bool& isNative, bool& isNull,
                               std::uint16_t& len, void*& valuePtr);
    virtual bool GetChildFieldIsNull(const TFieldDesc& field, void* recBuf);
    void PutChildField(const TFieldDesc& field, void* recBuf, const void* valuePtr, std::uint16_t valueLen);

    // --- fields as variants ---
    void GetFieldAsVariant(const TFieldDesc& field, void* recBuf, Variant& value, bool useRollback = false);
    void GetMappedFieldAsVariant(const TFieldDesc& field, void* recBuf, Variant& value,
                                 bool useRollback = false, bool flatRecBuf = false);
    // A store with value objects of its own types converts them here.
    virtual void GetDataAsVariant(const void* dataBuf, int dataLen, TDataType dataType, TDataType subDataType,
                                  bool hasParent, bool isFixed, Variant& value, bool useRollback);
    // Null or Empty stores null.
    void PutFieldAsVariant(const TFieldDesc& field, void* recBuf, const Variant& value,
                           bool isDatabaseValue = false);
    virtual void PutDataAsVariant(void* dataBuf, std::uint16_t* dataLenPtr, TDataType dataType, int len,
                                  int scale, bool hasParent, const Variant& value, bool isDatabaseValue);

    // Text helpers over the native forms: text of 8-bit and wide fields (and
    // Ext variants) as stored, for callers that work with strings.
    std::string GetFieldString(const TFieldDesc& field, void* recBuf);
    void PutFieldString(const TFieldDesc& field, void* recBuf, const std::string& value);

    // --- blobs ---
    TBlob* GetBlob(const TFieldDesc& field, void* recBuf);
    void SetBlob(const TFieldDesc& field, void* recBuf, TBlob* blob);
    std::uint32_t ReadBlob(TBlob& blob, std::uint32_t position, std::uint32_t count, void* dest,
                           bool fromRollback = false, bool trueUnicode = false);
    std::uint32_t ReadBlob(const TFieldDesc& field, void* recBuf, std::uint32_t position, std::uint32_t count,
                           void* dest, bool fromRollback = false, bool trueUnicode = false);
    void WriteBlob(TBlob& blob, std::uint32_t position, std::uint32_t count, const void* source,
                   bool trueUnicode = false);
    void WriteBlob(const TFieldDesc& field, void* recBuf, std::uint32_t position, std::uint32_t count,
                   const void* source, bool trueUnicode = false);
    std::uint32_t TruncateBlob(TBlob& blob, std::uint32_t size, bool trueUnicode = false);
    std::uint32_t TruncateBlob(const TFieldDesc& field, void* recBuf, std::uint32_t size,
                               bool trueUnicode = false);
    std::uint32_t GetBlobSize(TBlob& blob, bool fromRollback = false, bool trueUnicode = false);
    std::uint32_t GetBlobSize(const TFieldDesc& field, void* recBuf, bool fromRollback = false,
                              bool trueUnicode = false);
    void SetBlobSize(TBlob& blob, std::uint32_t newSize, bool fromRollback = false, bool trueUnicode = false);

    // --- comparison ---
    virtual int InternalCompareFieldValue(const void* valuePtr, int valueLen, TDataType valueType,
                                          const void* dataBuf, int dataLen, TDataType fieldType,
                                          bool hasParent, bool isFixed, TCompareOptions options);
    int CompareFieldValue(const void* valuePtr, int valueLen, TDataType valueType, const TFieldDesc& field,
                          void* recBuf, TCompareOptions options, bool mapped = false);
    int CompareFields(void* recBuf1, void* recBuf2, const TFieldDesc& field, TCompareOptions options,
                      bool mapped = false);
    int InternalAnsiStrComp(const char* s1, const char* s2, TCompareOptions options) const;
    int InternalAnsiCompareText(const std::string& s1, const std::string& s2, TCompareOptions options) const;
    int InternalWStrComp(const std::u16string& s1, const std::u16string& s2, TCompareOptions options) const;
    int InternalWStrLComp(const std::u16string& s1, const std::u16string& s2, TCompareOptions options) const;
    int CompareStrValues(const std::string& value, const std::string& fieldValue,
                         TCompareOptions options) const;
    int CompareWideStrValues(const std::u16string& value, const std::u16string& fieldValue,
                             TCompareOptions options) const;
    static int CompareBinValues(const void* value, int valueLen, const void* data, int dataLen,
                                TCompareOptions options);
    int CompareVariantFieldValues(const Variant& key, const Variant& field, TCompareOptions options) const;

    // --- records (implemented by TMemData) ---
    virtual void GetRecord(void* recBuf) = 0;
    virtual void GetNextRecord(void* recBuf) = 0;
    virtual void GetPriorRecord(void* recBuf) = 0;
    virtual void PutRecord(void* recBuf) = 0;
    virtual void AppendRecord(void* recBuf) = 0;
    virtual void InsertRecord(void* recBuf) = 0;
    virtual void UpdateRecord(void* recBuf) = 0;
    virtual void DeleteRecord() = 0;
    void AppendBlankRecord();
    virtual void EditRecord(void* recBuf);
    virtual void PostRecord(void* recBuf);
    virtual void CancelRecord(void* recBuf);
    virtual void SetToBegin();
    virtual void SetToEnd();
    virtual bool GetBOF() const { return FBOF; }
    virtual bool GetEOF() const { return FEOF; }
    virtual int GetRecordCount() const { return FRecordCount; }
    virtual int GetRecordNo() const { return -1; }
    virtual void SetRecordNo(int) {}

    // --- cached updates (TMemData implements them) ---
    bool CachedUpdates() const { return FCachedUpdates; }
    void SetCachedUpdates(bool value);
    bool LocalUpdate() const { return FLocalUpdate; }
    void SetLocalUpdate(bool value) { FLocalUpdate = value; }
    bool InCacheProcessing() const { return FInCacheProcessing; }
    virtual void SetFilterItemTypes(TItemTypes value) { FFilterItemTypes = value; }
    TItemTypes FilterItemTypes() const { return FFilterItemTypes; }
    virtual TItemStatus GetUpdateStatus() const { return isUnmodified; }
    virtual TUpdateRecAction GetUpdateResult() const { return urNone; }
    virtual bool GetUpdatesPending() const { return false; }
    virtual bool HasUpdatedOrDeletedRecords() const { return false; }
    virtual void SetCacheRecBuf(void*, void*) {}
    virtual void ApplyUpdates(TUpdateRecKinds) {}
    virtual void CommitUpdates() {}
    virtual void CancelUpdates() {}
    virtual void RestoreUpdates() {}
    virtual void RevertRecord() {}
    virtual void GetOldRecord(void*) {}
    virtual void ApplyRecord(TUpdateRecKind updateKind, TUpdateRecAction& action, bool lastItem);
    void DoAfterApplyUpdates();

    // --- filters and constraints ---
    virtual void SetFilterText(const std::string& value);
    std::string GetFilterText() const;
    TExpressionNode* GetFilterExpression() const;
    virtual void FilterUpdated() {}
    bool FilterCaseInsensitive() const { return FFilterCaseInsensitive; }
    void SetFilterCaseInsensitive(bool v) { FFilterCaseInsensitive = v; }
    bool FilterNoPartialCompare() const { return FFilterNoPartialCompare; }
    void SetFilterNoPartialCompare(bool v) { FFilterNoPartialCompare = v; }
    void* GetExpressionRecBuf() const { return ExpressionRecBuf; }
    virtual void SetExpressionRecBuf(void* recBuf) { ExpressionRecBuf = recBuf; }
    // The value of an expression over the record at ExpressionRecBuf.
    storage_detail::ExprValue Eval(TExpressionNode* node);
    storage_detail::ExprValue Eval(TExpressionNode* node, const TFieldDesc* constraintField,
                                   const void* valuePtr, int valueLen, bool& calcFieldUsed);
    // The same as a variant, for callers outside the record store.
    void Eval(TExpressionNode* node, bool& calcFieldUsed, Variant& value);
    // True when an expression's value over the record counts as true.
    bool EvalBool(TExpressionNode* node);
    void CheckConstraint(const TFieldDesc& field, void* recBuf, const void* valuePtr, int valueLen,
                         TFieldConstraint& constraint);
    void CheckConstraints(void* recBuf, const std::vector<std::unique_ptr<TConstraint>>& constraints);
    std::vector<std::unique_ptr<TConstraint>>& Constraints() { return *FConstraints; }
    std::vector<std::unique_ptr<TFieldConstraint>>& FieldConstraints() { return *FFieldConstraints; }
    void StartSearch() { FRecordSearch = true; }
    void EndSearch() { FRecordSearch = false; }

    // --- settings ---
    bool AutoInitFields() const { return FAutoInitFields; }
    void SetAutoInitFields(bool v) { FAutoInitFields = v; }
    bool TrimFixedChar() const { return FTrimFixedChar; }
    virtual void SetTrimFixedChar(bool v) { FTrimFixedChar = v; }
    bool TrimVarChar() const { return FTrimVarChar; }
    virtual void SetTrimVarChar(bool v) { FTrimVarChar = v; }
    bool SetEmptyStrToNull() const { return FSetEmptyStrToNull; }
    void SetSetEmptyStrToNull(bool v) { FSetEmptyStrToNull = v; }
    virtual bool NeedConvertEOL() const { return false; }
    bool GetCloned() const { return FSourceData != nullptr; }

    // --- clones: stores that share another store's data ---
    // Closes this store and shares the source's fields, heap, rows and
    // settings; nullptr only closes it.
    virtual void BindData(TData* source);
    virtual void UnbindData();
    // Hands this store's data to dest, which keeps it; this store starts empty.
    void MoveData(TData& dest);
    void UpdateClonedData() {
        if (!FClonedDataList.empty()) UpdateClones();
    }
    void NotifyClonedData();
    void CloseClonedData();
    // The lock held while clones fetch or close, entered; nullptr without
    // clones. The caller unlocks it.
    std::mutex* AcquireCloneSection();
    TData* SourceData() const { return FSourceData; }
    int ClonedDataCount() const { return int(FClonedDataList.size()); }

    // Events set by the owning dataset.
    TOnModifyRecord OnClose, OnAppend, OnDelete, OnUpdate;
    TOnApplyRecord OnApplyRecord;
    TOnModifyRecord OnCacheChanged, OnCacheApplied, OnCacheCanceled, AfterApplyUpdates;
    TOnFieldsChanged OnFieldsChanged;
    TOnGetCachedFields OnGetCachedFields;
    TOnGetCachedBuffer OnGetCachedBuffer;
    TFilterFunc FilterFunc, FilterMDFunc, FilterRangeFunc;

    // Reads the field as the filter evaluator sees it.
    storage_detail::ExprValue GetFieldValue(const TFieldDesc& field, void* recBuf, bool useRollback);

protected:
    // --- hooks for record sets ---
    virtual void InternalPrepare() {}
    virtual void InternalUnPrepare() {}
    virtual void InternalOpen() {}
    virtual void InternalClose() {}
    virtual void InitData();
    virtual void FreeData();
    virtual void CreateDataObjects();
    virtual void FreeDataObjects();
    virtual void InternalUpdateClonedData();
    virtual void InternalNotifyClonedData() { InternalUpdateClonedData(); }
    virtual void CheckFetched(void*, const TFieldDesc*) {}
    virtual void InitRecordSize();
    void InitCalcDataSize();
    virtual void CreateFieldDescs() {}
    virtual void InternalInitFieldDescs();
    void InitAliases();
    virtual void InternalAppend(void* recBuf);
    virtual void InternalDelete();
    virtual void InternalUpdate(void* recBuf);
    virtual void InternalCacheChanged();
    virtual void InternalCacheApplied();
    virtual void InternalCacheCanceled();
    void FieldsChanged();

    bool FActive = false;
    bool FPrepared = false;
    bool FCachedUpdates = false;
    bool FLocalUpdate = false;
    bool FInCacheProcessing = false;
    void* FNewCacheRecBuf = nullptr;
    void* FOldCacheRecBuf = nullptr;
    bool FAutoInitFields = true;
    bool FTrimFixedChar = false;
    bool FTrimVarChar = false;
    bool FFilterCaseInsensitive = false;
    bool FFilterNoPartialCompare = false;
    TItemTypes FFilterItemTypes = 0;
    bool FFilterUseRollBack = false;
    bool FRecordSearch = false;
    // Shared with clones: a clone uses its source's objects and frees none.
    std::shared_ptr<TFilter> FFilterCondition;
    std::shared_ptr<std::vector<std::unique_ptr<TConstraint>>> FConstraints;
    std::shared_ptr<std::vector<std::unique_ptr<TFieldConstraint>>> FFieldConstraints;
    bool FHasBlobFields = false;
    bool FHasComplexFields = false;
    bool FSparseArrays = false;
    int FDataSize = 0;
    // Fields whose NULL marks InitPlainRecord sets with one fill, as counted
    // when the record was laid out; -1 when the layout has no such form.
    int FPlainIndicatorCount = -1;
    int FRecordSize = 0;
    int FCalcDataSize = 0;
    int FCalcRecordSize = 0;
    void* ExpressionRecBuf = nullptr;
    std::shared_ptr<TStringHeap> FStringHeap;
    // Where the blob values of fetched rows are carved from (see TBlobStore).
    TBlobStore FFetchedBlobs;
    bool FSetEmptyStrToNull = false;
    bool FRequireEmptyStrToNull = false;
    int FRecordNoOffset = 0;
    int FRecordCount = 0;
    bool FBOF = true;
    bool FEOF = true;
    std::shared_ptr<TFieldDescs> FFields;
    bool FSuppressFieldsChanged = false;
    TData* FSourceData = nullptr;
    std::vector<TData*> FClonedDataList;
    std::unique_ptr<std::mutex> FCloneSection;

private:
    void UpdateClones();
    // InternalCompareFieldValue for the values it does not compare in place.
    int CompareOtherValues(const void* valuePtr, int valueLen, TDataType valueType, const void* dataBuf,
                           int dataLen, TDataType fieldType, bool hasParent, bool isFixed,
                           TCompareOptions options);
    // CompareFieldValue for mapped and child fields.
    int CompareFetchedFieldValue(const void* valuePtr, int valueLen, TDataType valueType,
                                 const TFieldDesc& field, void* recBuf, TCompareOptions options, bool mapped);
};

// One index field of a sorted record list.
struct TSortColumn {
    TFieldDesc* FieldDesc = nullptr;
    bool DescendingOrder = false;
    TSortType SortType = stCaseSensitive;
    bool UseForRangeStart = false;
    bool UseForRangeEnd = false;
};

// One entry of the cached-updates list.
struct TCacheItem {
    TItemHeader* Item = nullptr;
    TItemHeader* Restore = nullptr;
    TCacheItem* Next = nullptr;
};

// The dataset's bookmark.
struct TRecBookmark {
    std::int32_t RefreshIteration = 0;
    TItemHeader* Item = nullptr;
    std::int32_t Order = -1;
};

// ---------------------------------------------------------------------------
// TMemData: the rows of a result in memory, as a doubly linked list of items
// from the block manager. Navigation, record numbers, bookmarks, filters,
// sorting by index fields and cached updates. Used by one thread at a time.
// ---------------------------------------------------------------------------
class TMemData : public TData {
public:
    TMemData();
    ~TMemData() override;

    // --- items ---
    virtual void InitItem(TItemHeader* item);
    TItemHeader* InsertItem();
    TItemHeader* AppendItem();
    virtual void DeleteItem(TItemHeader* item);
    TItemHeader* GetFirstItem() const { return FirstItem; }
    TItemHeader* GetLastItem() const { return LastItem; }
    TItemHeader* GetCurrentItem() const { return CurrentItem; }
    std::uint8_t* ItemRecBuf(TItemHeader* item) const { return TBlockManager::GetRecordPtr(item); }
    TBlockManager& BlockManager() { return *BlockMan; }
    void BindData(TData* source) override;
    void UnbindData() override;
    virtual bool IsSupportedDataType(TDataType) const { return false; }
    virtual bool Fetch(bool /*fetchBack*/ = false) { return false; }
    // Whether a provider maps the field to a type of its own; the base maps
    // none (type 0, no name, length and scale -1).
    virtual bool IsSpecificType(const TFieldDesc& field, TDataType& dataType, std::string& dataTypeName,
                                int& len, int& scale) const;

    // --- navigation ---
    bool GetBOF() const override { return !CurrentItem && FBOF; }
    bool GetEOF() const override { return !CurrentItem && FEOF; }
    void SetToBegin() override;
    void SetToEnd() override;
    bool SetToItem(TItemHeader* item);
    void GetRecord(void* recBuf) override;
    void GetNextRecord(void* recBuf) override;
    void GetPriorRecord(void* recBuf) override;
    int GetRecordNo() const override;
    void SetRecordNo(int value) override;
    void PrepareRecNoCache(int& count);
    // The visible rows by record number (record 1 at index 0) as
    // PrepareRecNoCache left them: valid until the list next changes.
    TItemHeader* const* RecNoCacheItems() const { return FRecordNoCache->data(); }
    // A number that changes whenever PrepareRecNoCache takes a new list of
    // rows (never the same for two lists of any store): what is worked out
    // from the rows it left may be kept while it stays the same.
    std::uint64_t RecNoCacheGeneration() const { return FRecNoCacheGeneration; }
    void InitFetchedItems(TItemHeader* fetchedItem, bool noCountData, bool fetchBack);
    int GetRefreshIteration() const { return FRefreshIteration; }
    int RowsFetched() const { return FRowsFetched; }

    // --- records ---
    void PutRecord(void* recBuf) override;
    void AddRecord(void* recBuf);
    void InsertRecord(void* recBuf) override;
    // InsertRecord with this class's own steps, for a caller that knows no
    // class overrides them.
    void InsertPlainRecord(void* recBuf);
    void AppendRecord(void* recBuf) override;
    void UpdateRecord(void* recBuf) override;
    void DeleteRecord() override;
    void RemoveRecord();
    void RefreshRecord(void* recBuf);
    void PostRecord(void* recBuf) override;
    void UpdateCachedBuffer(TItemHeader* fItem = nullptr, TItemHeader* lItem = nullptr);
    bool Filtered() const;
    // Whether the row is hidden. A row whose filter state is known answers at
    // once (outside a search); EvalOmitRecord works it out.
    bool OmitRecord(TItemHeader* item) {
        if (item && item->FilterResult != fsNotChecked && !FRecordSearch)
            return item->FilterResult == fsOmitted;
        return EvalOmitRecord(item);
    }
    void FilterUpdated() override;
    void ClearItemsOmittedStatus();
    void SetFilterItemTypes(TItemTypes value) override;
    void SetExpressionRecBuf(void* recBuf) override;
    TItemStatus GetUpdateStatus() const override;
    TUpdateRecAction GetUpdateResult() const override;
    void ReorderItems(TItemHeader* item, TReorderOption option);
    void Reopen() override;
    void InitFields() override;
    void ClearFields() override;

    // --- bookmarks ---
    void GetBookmark(TRecBookmark& bookmark) const {
        bookmark.RefreshIteration = FRefreshIteration;
        bookmark.Item = CurrentItem;
        bookmark.Order = CurrentItem ? GetRecordNo() : -1;
    }
    void SetToBookmark(const TRecBookmark* bookmark);
    bool BookmarkValid(const TRecBookmark* bookmark);
    int CompareBookmarks(const TRecBookmark* b1, const TRecBookmark* b2) const;

    // --- cached updates ---
    void SetCacheRecBuf(void* newBuf, void* oldBuf) override;
    void ApplyUpdates(TUpdateRecKinds updateRecKinds = AllUpdateKinds) override;
    void CommitUpdates() override;
    void CancelUpdates() override;
    void RestoreUpdates() override;
    void RevertRecord() override;
    bool GetUpdatesPending() const override;
    bool HasUpdatedOrDeletedRecords() const override;
    void GetOldRecord(void* recBuf) override;
    TCacheItem* FirstCacheItem() const { return Cache; }

    // --- sorting ---
    virtual void SetIndexFieldNames(const std::string& value);
    const std::string& IndexFieldNames() const { return FIndexFieldNames; }
    void UpdateIndexFields();
    void ClearIndexFields();
    TSortColumn& GetIndexField(int index) const { return *FIndexFields->at(size_t(index)); }
    int IndexFieldCount() const { return int(FIndexFields->size()); }
    virtual void CheckIndexFields() {}
    virtual void SetSortDefaults(TSortColumn& sortColumn);
    virtual TCompareOptions GetSortOptions(const TSortColumn& sortColumn) const;
    int CompareRecords(void* recBuf1, void* recBuf2);
    void Exchange(TItemHeader* item1, TItemHeader* item2);
    void MoveSortedRecord(int dir);
    virtual void SortItems();

protected:
    void InitData() override;
    void FreeData() override;
    void CreateDataObjects() override;
    void FreeDataObjects() override;
    void InternalUpdateClonedData() override;
    // Rows that own objects must release them before the heap is cleared.
    void FreeAllItems();
    void ReleaseItem(TItemHeader* item);

    // cached-update internals
    void AddCacheItem(TCacheItem* cacheItem);
    void RemoveItemFromCache(TItemHeader* item);
    void FreeCachedItem(TCacheItem* cacheItem);
    void RollbackItem(TItemHeader* item);
    void RevertItem(TItemHeader* item);
    TCacheItem* FindCacheItem(TItemHeader* item) const;
    void RecordUpdate(TItemHeader* item);
    TItemHeader* CopyItemWithRefs(TItemHeader* source);
    void MoveItemSorted(TItemHeader* item, int dir);
    void LinkItemBefore(TItemHeader* item, TItemHeader* before);
    void UnlinkItem(TItemHeader* item);
    void EnsureCalcBufs();
    int SortedCompare(TItemHeader* a, TItemHeader* b);
    bool CollectItemsByNumber(std::vector<TItemHeader*>& items) const;
    bool CollectVisibleItems(std::vector<TItemHeader*>& items) const;
    bool EvalOmitRecord(TItemHeader* item);
    // EvalOmitRecord's answer when something filters.
    bool EvalFilters(TItemHeader* item);
    // ReorderItems for every change but a plain append.
    void RenumberItems(TItemHeader* item, TReorderOption option);
    bool RecNoCacheActive() const;
    bool SortByPreparedKeys(const std::vector<TItemHeader*>& items, std::vector<TItemHeader*>& sorted);

    TCacheItem* Cache = nullptr;
    TCacheItem* LastCacheItem = nullptr;
    int FRefreshIteration = 0;
    std::shared_ptr<std::vector<std::unique_ptr<TSortColumn>>> FIndexFields;
    void* FCalcRecBuf = nullptr;
    void* FCalcRecBuf2 = nullptr;
    std::shared_ptr<std::vector<TItemHeader*>> FRecordNoCache;
    std::uint64_t FRecNoCacheGeneration = 0;
    std::string FIndexFieldNames;
    int FRowsFetched = 0;
    bool FOrderSaved = false;
    TItemHeader* FirstItem = nullptr;
    TItemHeader* LastItem = nullptr;
    TItemHeader* CurrentItem = nullptr;
    std::shared_ptr<TBlockManager> BlockMan;
};

// Rounds a double to a column's scale; a scale of 0 or less keeps it.
double MemDataSetScale(double value, int scale);

// Inline: every plain field write of a memory dataset takes it.
inline bool TData::PutPlainField(const TFieldDesc& field, void* recBuf, const void* valuePtr, int valueLen) {
    if (!valuePtr || field.HasParent() || field.FieldDescKind() != fdkData || field.CustomConstraint())
        return false;
    auto* rec = static_cast<std::uint8_t*>(recBuf);
    std::uint8_t* data = rec + field.DataOffset();
    bool null = false;
    switch (field.DataType()) {
    case dtInt32:
        std::memcpy(data, valuePtr, 4);
        break;
    case dtFloat: {
        double v;
        std::memcpy(&v, valuePtr, 8);
        if (field.Scale() > 0) v = MemDataSetScale(v, field.Scale());
        std::memcpy(data, &v, 8);
        break;
    }
    case dtDate: {
        // The day number as the date it names; the days before day 1 are
        // refused by PutField's own conversion.
        std::int32_t days;
        std::memcpy(&days, valuePtr, 4);
        if (days <= 0) return false;
        const double dt = double(days) - double(DateDelta);
        std::memcpy(data, &dt, 8);
        break;
    }
    case dtString: {
        if (!field.HasValueLen()) return false;
        const int n = std::min<int>(valueLen, field.Length());
        std::memcpy(data, valuePtr, size_t(n));
        data[n] = 0;
        storage_detail::StoreLen(reinterpret_cast<std::uint16_t*>(rec + field.Offset()), std::uint16_t(n));
        null = n == 0 && (FSetEmptyStrToNull || FRequireEmptyStrToNull);
        break;
    }
    default:
        return false;
    }
    rec[FDataSize + field.FieldNo() - 1] = null ? 1 : 0;
    return true;
}

// Process-wide generation counter of record lists.
extern std::int32_t RefreshIteration;
