// The memory dataset: the framework's dataset over a record store, with
// locate and lookup, filters, ranges, local master/detail, cached updates,
// blob streams, the update hook and the XML rowset export. Chief header of
// the datasets; every dataset of the data-access layer derives from
// TMemDataSet.
#pragma once

#include "data/storage/MemData.h"
#include "framework/DB.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

class TMemDataSet;
class TDataSetService;
class TDataSetUpdater;
namespace storage_detail {
class DetailRefreshTimer;
class TSortedKeys;
} // namespace storage_detail
class XmlTextWriter;

// The private field type of a time stamp with its zone offset.
inline constexpr TFieldType ftDATimeStampOffset = TFieldType(99);
// The update action that asks for the default processing.
inline constexpr TUpdateAction uaDefault = TUpdateAction(10);

// Process-wide switches (their initial values are the system's; nothing in
// the system changes them).
extern bool SendDataSetChangeEventAfterOpen;
extern bool DoNotRaiseExcetionOnUaFail;
extern bool LocateExOldBehavior;
extern bool RefreshParamsOnInsert;
extern bool DefaultExpressionOldBehavior;

namespace storage_detail {
[[noreturn]] void MemDSAssertFailed(const std::string& text, int line);
} // namespace storage_detail

// Broken invariants of the datasets; the message names the unit and line.
#define MEMDS_ASSERT(cond, text)                                                                             \
    do {                                                                                                     \
        if (!(cond)) ::storage_detail::MemDSAssertFailed((text), __LINE__);                                  \
    } while (0)

using TUpdateRecordEvent =
    std::function<void(TDataSet* DataSet, TUpdateRecKind UpdateKind, TUpdateAction& UpdateAction)>;
using TUpdateErrorEvent = std::function<void(TDataSet* DataSet, EDatabaseError& E, TUpdateRecKind UpdateKind,
                                             TUpdateAction& UpdateAction)>;

// Record information kept in every dataset record buffer after the record
// and its calculated area.
struct TRecInfo {
    std::int32_t RecordNumber;     // -1 for a new record
    std::uint8_t UpdateStatus;     // TUpdateStatus
    std::uint8_t BookmarkFlag;     // TBookmarkFlag
    std::uint8_t RefComplexFields; // the buffer holds references on its complex values
    std::uint8_t KeyExclusive;     // set on a range bound
};
static_assert(sizeof(TRecInfo) == 8);

// A calculated, lookup or internal calculated field and the store descriptor
// that holds its value.
struct TCalcFieldDescMapping {
    TFieldDesc* FieldDesc = nullptr;
    TField* Field = nullptr;
};

// One master/detail field pair of a local master/detail link.
struct TLocalMDLink {
    bool IsNull = true;
    void* DataBuf = nullptr; // the master value in the store's form
    std::uint16_t DataLen = 0;
    std::uint16_t BufferType = 0; // internal data type of DataBuf
    bool NativeBuffer = false;    // DataBuf points into the master's buffer
    int FieldNo = 0;              // detail descriptor number
    Variant MasterFieldValue;
    std::vector<std::uint8_t> OwnedValue; // a converted copy of the master value
};

// Range flags of one index column kept across a full reopen.
struct TRangeColumn {
    TDataType DataType = dtUnknown;
    std::string Name;
    bool UseForRangeStart = false;
    bool UseForRangeEnd = false;
};

// ---------------------------------------------------------------------------
// TFieldTypeMap: internal data types <-> field types. Descendant maps of the
// data layer and providers override both operations; one instance per class.
// ---------------------------------------------------------------------------
class TFieldTypeMap {
public:
    virtual ~TFieldTypeMap() = default;
    // Asserts "Unknown data type" for a type outside the map.
    virtual TFieldType GetFieldType(TDataType DataType) const;
    virtual TDataType GetDataType(TFieldType FieldType, TDataType SubDataType) const;
    static const TFieldTypeMap& Instance();
};

// ---------------------------------------------------------------------------
// TBlobStream: a stream over the blob or memo field of the record that was
// active when it was created. Opened for writing, it requires an editing
// state and a writable field; without an active record it stays closed and
// reads and writes nothing. Must not outlive that record buffer.
// ---------------------------------------------------------------------------
class TBlobStream : public TStream {
public:
    TBlobStream(TField* Field, TBlobStreamMode Mode);
    // The same over a field of DataSet, known to the caller: a read of every
    // memo value of a walk then asks no run-time type question.
    TBlobStream(TMemDataSet& DataSet, TField* Field, TBlobStreamMode Mode);
    ~TBlobStream() override;
    const char* ClassName() const noexcept override { return "TBlobStream"; }

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, int Origin) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t NewSize) override;
    void Truncate();

private:
    TBlobStream(TField* Field, TMemDataSet* DataSet, TBlobStreamMode Mode);
    bool WideMemo() const;
    bool OldValue() const;
    // A column a mapping rule presents as a memo or blob keeps no blob of
    // its own: the stream works on the presented value (FMapped), read
    // through the rule when opened and put back through it on every change.
    bool Mapped() const { return FMapped != nullptr; }
    void LoadMapped();
    void PutMapped();

    TField* FField;
    TBlob* FMapped = nullptr;
    bool FMappedPending = false; // FMapped holds a change not yet put back
    TFieldDesc* FFieldDesc = nullptr;
    TMemDataSet* FDataSet;
    void* FBuffer = nullptr;
    bool FOpened = false;
    bool FModified = false;
    std::int64_t FPosition = 0;
};

// ---------------------------------------------------------------------------
// TDataSetUpdater: where posted and cached changes reach the database. The
// base writes nothing and reports success; the data layer derives from it.
// It also runs the dataset's OnUpdateRecord and OnUpdateError events.
// ---------------------------------------------------------------------------
class TDataSetUpdater {
public:
    explicit TDataSetUpdater(TDataSetService* AOwner);
    virtual ~TDataSetUpdater() = default;
    TDataSetUpdater(const TDataSetUpdater&) = delete;
    TDataSetUpdater& operator=(const TDataSetUpdater&) = delete;

    virtual bool PerformAppend() { return true; }
    virtual bool PerformDelete() { return true; }
    virtual bool PerformUpdate() { return true; }
    virtual bool CacheChanged() { return true; }
    virtual bool CacheApplied() { return true; }
    virtual bool CacheCanceled() { return true; }
    virtual bool BatchUpdate() { return false; }
    virtual bool CanFlushBatch() { return false; }
    virtual void FlushBatch() {}

    void DoPerformAppend();
    void DoPerformDelete();
    void DoPerformUpdate();
    void DoCacheChanged() { CacheChanged(); }
    void DoCacheApplied() { CacheApplied(); }
    void DoCacheCanceled() { CacheCanceled(); }
    void DoApplyRecord(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem);
    void DoAfterApplyUpdates();

    TMemDataSet* DataSet() const { return FDataSet; }
    TDataSetService* DataSetService() const { return FDataSetService; }

protected:
    TMemDataSet* FDataSet;
    TDataSetService* FDataSetService;
};

// ---------------------------------------------------------------------------
// TDataSetService: the per-dataset helper that owns the updater and supplies
// field classes, number ranges, cursor preparation, provider properties and
// the XML rowset export. Created by the dataset on demand.
// ---------------------------------------------------------------------------
class TDataSetService {
public:
    explicit TDataSetService(TMemDataSet* AOwner);
    virtual ~TDataSetService();
    TDataSetService(const TDataSetService&) = delete;
    TDataSetService& operator=(const TDataSetService&) = delete;

    virtual void CreateDataSetUpdater();
    virtual void SetDataSetUpdater(std::unique_ptr<TDataSetUpdater> Value);
    virtual void SetNumberRange(TFieldDef* FieldDef);
    virtual TFieldClass GetFieldClass(TFieldType FieldType, TDataType DataType);
    virtual void PreInitCursor();
    virtual void WriteFieldXMLDataType(TField* Field, TFieldDesc* FieldDesc, const std::string& FieldAlias,
                                       XmlTextWriter& XMLWriter);
    virtual void WriteFieldXMLAttributeType(TField* Field, TFieldDesc* FieldDesc,
                                            const std::string& FieldAlias, XmlTextWriter& XMLWriter);
    // The value's text (UTF-8) and whether it must be XML-encoded.
    virtual void GetFieldXMLValue(TField* Field, TFieldDesc* FieldDesc, std::string& Value,
                                  bool& NeedEncoding);
    virtual bool SetProp(int Prop, const Variant& Value);
    virtual bool GetProp(int Prop, Variant& Value);

    void SaveToXML(TStream& Stream);
    TMemDataSet* DataSet() const { return FDataSet; }
    TDataSetUpdater* Updater() const { return FUpdater.get(); }

protected:
    TMemDataSet* FDataSet;
    std::unique_ptr<TDataSetUpdater> FUpdater;
};

// A service class: its type and how to make one.
struct TDataSetServiceClass {
    const std::type_info* Type;
    std::unique_ptr<TDataSetService> (*Create)(TMemDataSet* DataSet);
};

// ---------------------------------------------------------------------------
// TDADetailDataLink: the link from a detail dataset to its master source.
// ---------------------------------------------------------------------------
class TDADetailDataLink : public TDetailDataLink {
public:
    explicit TDADetailDataLink(TMemDataSet* ADataSet) : FDataSet(ADataSet) {}
    const char* ClassName() const noexcept override { return "TDADetailDataLink"; }
    TDataSet* GetDetailDataSet() const override;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void RecordChanged(TField* Field) override;

private:
    TMemDataSet* FDataSet;
};

// ---------------------------------------------------------------------------
// TMemDataSet: a dataset whose rows live in a record store (Data, owned; a
// TMemData unless a descendant binds another). Record buffers hold the store
// record, the calculated area, TRecInfo and the store's bookmark. Complex
// values are shared with the store by reference counting. Failures are
// EDatabaseError (framework texts) or assertions naming the unit MemDS.
// Used on one thread at a time.
// ---------------------------------------------------------------------------
class TMemDataSet : public TDataSet {
public:
    explicit TMemDataSet(TComponent* AOwner);
    ~TMemDataSet() override;
    const char* ClassName() const noexcept override { return "TMemDataSet"; }

    // ---- The record store
    TData* Data() const { return FData.get(); }
    TMemData* MemData() const { return FMemData; }
    virtual void CreateIRecordSet();
    // Binds a store (nullptr unbinds) and takes ownership.
    virtual void SetIRecordSet(std::unique_ptr<TData> Value);
    void FreeIRecordSet();
    bool GetCloned() const { return FData && FData->GetCloned(); }
    bool Cloned() const { return GetCloned(); }

    // ---- Preparation
    virtual void Prepare();
    virtual void UnPrepare();
    bool Prepared() const { return FData && FData->Prepared(); }
    void CheckPrepared() const;

    // ---- Field descriptors and blobs
    virtual TFieldDesc* GetFieldDesc(TField* Field);
    TFieldDesc* GetFieldDesc(const std::string& FieldName);
    virtual TFieldDesc* GetFieldDesc(int FieldNo);
    // What this class's GetFieldDesc(FieldNo) answers: the store's descriptor
    // of that number, or nullptr.
    TFieldDesc* StoreFieldDesc(int FieldNo) const {
        if (!FData || FieldNo < 1 || FieldNo > FData->Fields().Count()) return nullptr;
        return FData->Fields()[FieldNo - 1];
    }
    int GetFieldDescNo(TField* Field);
    TBlob* GetBlob(TField* Field);
    TBlob* GetBlob(const std::string& FieldName);

    // ---- Cached updates
    virtual void ApplyUpdates();
    virtual void ApplyUpdates(TUpdateRecKinds UpdateRecKinds);
    void CommitUpdates();
    void CancelUpdates();
    void RestoreUpdates();
    void RevertRecord();
    TUpdateAction UpdateResult();
    TUpdateRecAction InternalGetUpdateResult();
    TUpdateStatus UpdateStatus() override;
    bool InCacheProcessing() const { return FData && FData->InCacheProcessing(); }
    bool CachedUpdates() const { return FCachedUpdates; }
    void SetCachedUpdates(bool Value);
    bool LocalUpdate() const { return FLocalUpdate; }
    void SetLocalUpdate(bool Value);
    bool UpdatesPending() const { return FData && FData->GetUpdatesPending(); }
    TUpdateRecordTypes UpdateRecordTypes() const;
    void SetUpdateRecordTypes(TUpdateRecordTypes Value);
    bool LocalConstraints() const { return FLocalConstraints; }
    void SetLocalConstraints(bool Value) { FLocalConstraints = Value; }
    bool SparseArraysProp() const { return SparseArrays(); }
    void SetSparseArrays(bool Value);
    bool NumberRange() const { return FNumberRange; }
    void SetNumberRange(bool Value) { FNumberRange = Value; }
    bool CacheCalcFields() const { return FCacheCalcFields; }
    void SetCacheCalcFields(bool Value) { FCacheCalcFields = Value; }
    bool CreateCalcFieldDescs() const { return FCreateCalcFieldDescs; }
    void SetCreateCalcFieldDescs(bool Value) { FCreateCalcFieldDescs = Value; }
    TUpdateRecordEvent OnUpdateRecord;
    TUpdateErrorEvent OnUpdateError;

    // ---- Deferred post: writes the row through the updater, keeps editing.
    void DeferredPost();

    // ---- Searching
    bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
    bool Locate(const std::vector<TField*>& KeyFields, const Variant& KeyValues, TLocateOptions Options);
    bool LocateEx(const std::string& KeyFields, const Variant& KeyValues, TLocateExOptions Options);
    bool LocateEx(const std::vector<TField*>& KeyFields, const Variant& KeyValues, TLocateExOptions Options);
    Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                   const std::string& ResultFields) override;
    static TLocateExOptions LocateExOptions(TLocateOptions Options);
    // Builds a key buffer of the store's form for a value; raises
    // EConvertError "Cannot convert type" for values without one.
    virtual void CopyFieldValue(const Variant& Value, std::vector<std::uint8_t>& ValueBuf, bool& IsNull,
                                TDataType& ValueType, int& ValueLen, TDataType FieldType, bool UseFieldType);
    virtual bool LocateRecord(const std::vector<TFieldDesc*>& KeyFields, const Variant& KeyValues,
                              TLocateExOptions Options, bool SavePos);
    bool LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateExOptions Options,
                      bool SavePos);
    bool LocateRecord(const std::vector<TField*>& KeyFields, const Variant& KeyValues,
                      TLocateExOptions Options, bool SavePos);

    // ---- Filters, index and ranges
    void SetFiltered(bool Value) override;
    void SetFilterText(const std::string& Value) override;
    void SetFilterOptions(TFilterOptions Value) override;
    void SetOnFilterRecord(const TFilterRecordEvent& Value) override;
    const std::string& IndexFieldNames() const { return FIndexFieldNames; }
    void SetIndexFieldNames(const std::string& Value) { SetIndexFieldNamesValue(Value); }
    void SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues,
                  bool StartExclusive = false, bool EndExclusive = false);
    void ApplyRange();
    void CancelRange();
    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    bool Ranged() const { return FRanged; }
    bool KeyExclusive();
    void SetKeyExclusive(bool Value);

    // ---- Local master/detail
    TDataSource* MasterSource() const;
    void SetMasterSource(TDataSource* Value);
    const std::string& MasterFields() const { return FMasterFields; }
    void SetMasterFields(const std::string& Value);
    const std::string& DetailFields() const { return FDetailFields; }
    void SetDetailFields(const std::string& Value);
    int DetailDelay() const { return FDetailDelay; }
    void SetDetailDelay(int Value);
    TDataSource* GetDataSource() const override;
    void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) override;
    bool IsMasterDatasetActive() const;
    bool IsConnectedToMaster() const;
    virtual bool SetLocalMDLinks(TField* Field);
    virtual bool MDLinksRefreshed(TField* Field) { return SetLocalMDLinks(Field); }
    virtual void RefreshDetail(TObject* Sender);
    virtual bool UseLocalMasterDetailFilter() { return IsConnectedToMaster(); }
    virtual void MDPropertiesChanged();
    void MasterRecordChanged(TField* Field);
    void SetLocalDetailFilter();

    // ---- Export
    void SaveToXML(TStream& Stream);
    void SaveToXML(const std::string& FileName);

    // ---- Cloning and copying
    virtual void CloneCursor(TMemDataSet* Source, bool Reset, bool KeepSettings = false);
    void AssignTo(TPersistent* Dest) const override;

    // ---- Service and updater
    virtual TDataSetServiceClass GetDataSetServiceClass() const;
    void CheckDataSetService();
    virtual void SetDataSetService(std::unique_ptr<TDataSetService> Value);
    TDataSetService* DataSetService() const { return FDataSetService.get(); }
    virtual const TFieldTypeMap& GetFieldTypeMapClass() const { return TFieldTypeMap::Instance(); }

    // ---- Buffers and references (used by the data layer)
    // The record buffer of the current state; false when there is none.
    bool GetActiveRecBuf(TRecordBuffer& RecBuf) {
        if (State() == dsEdit || State() == dsInsert) {
            RecBuf = ActiveBuffer();
            return RecBuf != nullptr;
        }
        return GetStateRecBuf(RecBuf);
    }
    TRecordBuffer GetOldRecBuf();
    TRecordBuffer GetNewRecBuf();
    // Buffers hold references only when FNeedAddRef is set: without it both
    // answer at once.
    void AddRefComplexFields(TRecordBuffer Buffer) {
        if (FNeedAddRef) AddBufferRefs(Buffer);
    }
    void FreeRefComplexFields(TRecordBuffer Buffer, bool WithBlob = true) {
        if (Buffer && FRecBufSize >= FRecInfoOfs + int(sizeof(TRecInfo)) &&
            RecInfoOf(Buffer).RefComplexFields)
            FreeBufferRefs(Buffer, WithBlob);
    }
    void FreeRefBuffers();
    void DoGetCachedFields();
    void DoGetCachedBuffer(void* Buffer, void* Source);
    void RefreshInternalCalcFields(TRecordBuffer Buffer);
    bool AddFieldToList(const std::string& FieldName, TDataSet* DataSet, std::vector<TField*>& List);
    virtual bool NeedComplexUpdateFieldDefList() { return false; }
    bool InDeferredPost() const { return FInDeferredPost; }
    bool InSettingDefaultExpressionValues() const { return FInSettingDefaultExpressionValues; }
    bool NeedAddRef() const { return FNeedAddRef; }
    void SetNeedAddRef(bool Value) { FNeedAddRef = Value; }
    int RecBufSize() const { return FRecBufSize; }
    int RecInfoOfs() const { return FRecInfoOfs; }
    int BookmarkOfs() const { return FBookmarkOfs; }
    static TRecInfo& RecInfo(TRecordBuffer Buffer, int RecInfoOfs) {
        return *reinterpret_cast<TRecInfo*>(Buffer + RecInfoOfs);
    }
    TRecInfo& RecInfoOf(TRecordBuffer Buffer) const { return RecInfo(Buffer, FRecInfoOfs); }

    // ---- Field data
    bool GetFieldData(TField* Field, void* Buffer) override;
    bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat) override;
    bool GetFieldData(int FieldNo, void* Buffer) override;
    void SetFieldData(TField* Field, const void* Buffer) override;
    void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) override;
    bool SetFieldText(TField* Field, const char* Text, int Length) override;
    void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) override;
    Variant GetStateFieldValue(TDataSetState State, TField* Field) override;
    std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
    bool GetBlobBytes(TField* Field, std::string& Bytes) override;
    bool GetBlobBytes(TField* Field, std::vector<std::uint8_t>& Bytes) override;
    TFieldClass GetFieldClass(TFieldType FieldType) override;
    virtual TFieldClass GetFieldClass(TFieldType FieldType, TDataType DataType);

    // ---- Navigation and editing overrides
    void Post() override;
    void Cancel() override;
    void Resync(TResyncMode Mode) override;
    bool BookmarkValid(const TBookmark& Bookmark) override;
    int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
    bool IsSequenced() override { return true; }
    void SetRecNo(int Value) override;
    void SetBlockReadSize(int Value) override;
    void DataEvent(TDataEvent Event, std::intptr_t Info) override;

    // ---- Field type map and definitions
    TFieldType GetFieldType(TDataType DataType) const;
    virtual TFieldType GetFieldType(TFieldDesc* FieldDesc, int& FieldSize, int& FieldLength,
                                    int& FieldScale) const;
    virtual int GetFieldDefSize(TFieldType FieldType, int FieldLength) const;
    virtual bool NeedCreateFieldDefs();
    virtual bool CreateFieldDefs();
    virtual TFieldDef* CreateFieldDef(TFieldDesc* FieldDesc);
    int CreateObjectFields(TObjectType* ObjectType, TFieldDef* Parent, int FieldNo);
    virtual std::string GetObjectFieldDefName(TFieldDef* Parent, int Index, TObjectType* ObjectType);
    virtual int GetMaxFieldCount() const { return 2147483647; }

protected:
    // ---- Buffer protocol
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& Buffer) override;
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    int GetRecordSize() override;
    void InitRecord(TRecordBuffer Buffer) override;
    void InternalInitRecord(TRecordBuffer Buffer) override;
    void ClearCalcFields(TRecordBuffer Buffer) override;
    void GetBookmarkData(TRecordBuffer Buffer, void* Bookmark) override;
    void SetBookmarkData(TRecordBuffer Buffer, const void* Bookmark) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
    void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;

    // ---- Cursor
    void OpenCursor(bool InfoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override;
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalSetToRecord(TRecordBuffer Buffer) override;
    void InternalGotoBookmark(const void* Bookmark) override;
    void InternalInsert() override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
    void InternalRefresh() override;
    void InternalHandleException() override;
    int GetRecNo() override;
    int GetRecordCount() override;
    bool GetCanModify() override { return TDataSet::GetCanModify(); }
    virtual bool GetCanDelete() { return GetCanModify(); }
    bool FindRecord(bool Restart, bool GoForward) override;
    void DoAfterOpen() override;
    void DoOnNewRecord() override;
    bool AppendDirect() override;
    void CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef) override;
    void CalculateFields(TRecordBuffer Buffer) override;

    // ---- Virtual operations of the memory dataset
    virtual void SetIndexFieldNamesValue(const std::string& Value);
    virtual void DataReopen();
    virtual void InternalSetFieldData(TField* Field, const void* Buffer, int BufferLen);
    virtual bool InternalDataConvert(TField* Field, const void* Source, void* Dest, bool ToNative);
    virtual void InternalDeferredPost();
    virtual void SetDefaultExpressionValues();
    virtual void ActivateFilters();
    virtual void DeactivateFilters();
    virtual void SetFilterData(const std::string& Text, TFilterOptions Options);

    // ---- Internals shared by the dataset's units
    void SetBufferLayout();
    void CreateConstraints();
    void CalcInternalCalc(TRecordBuffer Buffer);
    bool RecordFilter(void* RecBuf);
    bool RecordFilterRange(void* RecBuf);
    bool LocalDetailFilter(void* RecBuf);
    void InitRangeBuffer(TRecordBuffer Buffer, bool Clear);
    void SetRangeBuffer(TRecordBuffer Buffer, const std::vector<Variant>& Values);
    void ResetRange();
    void ClearRangeBuffer(TRecordBuffer Buffer);
    void FreeLocalMDLinks();
    void RefreshAfterFilterChange();
    void DoOnDataChanged();
    TCompareOptions SortColumnOptions(const TSortColumn& Column) const;
    bool CalcFieldsInStore() const { return !FCalcFieldsMapping.empty(); }
    TFieldDesc* CalcFieldDesc(TField* Field) const;
    void ReadFieldFromBuffer(TField* Field, TFieldDesc* Desc, void* RecBuf, void* Buffer, bool& IsBlank);

    std::unique_ptr<TData> FData;
    TMemData* FMemData = nullptr; // FData when it is a record list
    std::unique_ptr<TDataSetService> FDataSetService;
    TRecordBuffer FOldRecBuf = nullptr;
    bool FOldRecBufStale = false; // InitRecord ran since FOldRecBuf was last started
    TRecordBuffer FFilterBuffer = nullptr;
    TRecordBuffer FRangeStartBuffer = nullptr;
    TRecordBuffer FRangeEndBuffer = nullptr;
    TRecordBuffer FRangeCurrentBuffer = nullptr;
    bool FRanged = false;
    bool FCachedUpdates = false;
    bool FLocalUpdate = false;
    void* FNewCacheRecBuf = nullptr;
    void* FOldCacheRecBuf = nullptr;
    TRecordBuffer FOldDeferredPostBuf = nullptr;
    bool FInInserting = false;
    bool FInEditing = false;
    std::string FIndexFieldNames;
    std::vector<TCalcFieldDescMapping> FCalcFieldsMapping;
    TUpdateRecordTypes FUpdateRecordTypes;
    std::unique_ptr<TDADetailDataLink> FDataLink;
    std::vector<TLocalMDLink> FLocalMDLinks;
    int FDetailDelay = 0;
    std::unique_ptr<storage_detail::DetailRefreshTimer> FDetailRefreshTimer;
    int FBookmarkOfs = 0;
    int FRecInfoOfs = 0;
    int FRecBufSize = 0;
    bool FInDeferredPost = false;
    TMemDataSet* FParentDataSet = nullptr;
    int FLastParentPos = 0;
    bool FLocalConstraints = true;
    bool FNumberRange = false;
    bool FNeedAddRef = false;
    bool FIsResync = false;
    bool FCacheCalcFields = false;
    bool FCreateCalcFieldDescs = true;
    bool FInSettingDefaultExpressionValues = false;
    bool FDataWasChanged = false;
    bool FDisableResync = false;
    std::string FMasterFields;
    std::string FDetailFields;
    bool FAggregateUsedCalc = false;
    TRecordBuffer FTempBuffer = nullptr; // the search buffer of locate and lookup
    // Locate's copy of the first index column of a long sorted list.
    std::unique_ptr<storage_detail::TSortedKeys> FSortedKeys;
    int FCalcAreaSize = 0; // bytes between the record and TRecInfo
    // Set at open when the dataset is a TMemDataSet itself, not a
    // descendant: its own editing steps are then known to be the ones that
    // run, and the field writes, appends and posts call them directly.
    bool FOwnEditSteps = false;
    // Set at open alongside FOwnEditSteps when the store is a TMemData
    // itself: no class then stands between the dataset and the store's own
    // steps of writing a value and adding a record, and the short paths take
    // those steps in one.
    bool FPlainStore = false;

    friend class TBlobStream;
    friend class TDataSetUpdater;
    friend class TDataSetService;
    friend class TDADetailDataLink;

private:
    // One run of LocateRecord, step by step (MemDSLocate.cpp).
    class TLocateRun;
    // Applying and committing cached updates both post a pending edit and lend
    // the store two scratch records for the rows they visit; Step runs with
    // them, and they go again on every exit.
    void RunWithCacheRecBufs(const std::function<void()>& Step);
    bool GetStateRecBuf(TRecordBuffer& RecBuf);
    template <class Container> bool ReadBlobWhole(TField* Field, Container& Bytes);
    void AddBufferRefs(TRecordBuffer Buffer);
    [[gnu::noinline]] void WriteDefaultExpressionValues();
    void FreeBufferRefs(TRecordBuffer Buffer, bool WithBlob);
    // Writes a field's value into a record through its descriptor.
    void StoreFieldValue(TField* Field, TFieldDesc* Desc, TRecordBuffer RecBuf, const void* Buffer,
                         int BufferLen);
    // A number or date of the current row read straight from the record
    // while browsing: 1 (a value), 0 (null) or -1 (not such a read).
    int ReadPlainValue(TField* Field, void* Buffer);
    // The two halves of InternalSetFieldData: a plain write (false when the
    // write is not one), and every other.
    TFieldDesc* PlainWriteDesc(TField* Field);
    void PlainValueChanged(TField* Field);
    bool WritePlainValue(TField* Field, const void* Buffer, int BufferLen);
    void StoreBookmark(TRecordBuffer Buffer, const TMemData& Store, int RecordNumber);
    bool OneRecordWindowAlone() const;
    // Shows the record just posted without reading it back; false when the
    // store or the window needs the read (see there).
    bool ShowPostedRecord();
    void SetFieldDataChecked(TField* Field, const void* Buffer, int BufferLen);
};
