// The dataset framework: field definitions, the dataset with its record
// buffers, states, navigation, editing, bookmarks and events, and the data
// sources and data links through which controls and detail datasets follow
// it. Chief header of the framework; fields and parameters have their own.
//
// Where the classes of this folder live:
//   Bcd.h             TBcd
//   Classes.h         TObject, TPersistent, TList, TCollectionItem, TCollection, ...
//   Currency.h        Currency
//   DB.h              TFieldDef, TFieldDefs, TCheckConstraint, TDataSet, TDataLink, ...
//   DBFields.h        TField, TStringField, TGuidField, TWideStringField, TNumericField, ...
//   DBParams.h        TParam, TParams
//   FormatSettings.h  TFormatSettings
//   IniFiles.h        TCustomIniFile, TIniFile, TMemIniFile
//   NumberFormat.h    TVarRec
//   RefCounted.h      RefCounted
//   Reflection.h      PropertyInfo, ClassInfo
//   SQLTimeStamp.h    TSQLTimeStamp, TSQLTimeStampOffset
//   Streams.h         TStream, TMemoryStream, TStringStream, TFileStream
//   Strings.h         TStrings, TStringList
//   Variant.h         VarArrayDeleter, Variant
// The system calls it needs are behind platform/ (Files.h, Threads.h, ...).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/DBFields.h"
#include "framework/DBParams.h"
#include "framework/DBTypes.h"
#include "framework/Streams.h"
#include "framework/Variant.h"

class TDataSet;
class TDataSource;
class TDataLink;
class TStream;
class TFieldDefs;

using TRecordBuffer = std::uint8_t*;
// A bookmark: the dataset's bookmark bytes (BookmarkSize of them); empty for
// none.
using TBookmark = std::vector<std::uint8_t>;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;
using TDataSetErrorEvent = std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;

// ---------------------------------------------------------------------------
// TFieldDef: the description of one column from which a field is created:
// name, type, size, precision, attributes and the column number; structured
// columns carry child definitions.
// ---------------------------------------------------------------------------
class TFieldDef : public TCollectionItem {
public:
    explicit TFieldDef(TCollection* Owner);
    ~TFieldDef() override;
    const char* ClassName() const noexcept override { return "TFieldDef"; }

    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType Value) { FDataType = Value; }
    int Size() const { return FSize; }
    void SetSize(int Value) { FSize = Value; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int Value) { FPrecision = Value; }
    TFieldAttributes Attributes() const { return FAttributes; }
    void SetAttributes(TFieldAttributes Value) { FAttributes = Value; }
    bool Required() const { return (FAttributes & faRequired) != 0; }
    void SetRequired(bool Value);
    int FieldNo() const { return FFieldNo; }
    void SetFieldNo(int Value) { FFieldNo = Value; }
    bool InternalCalcField() const { return FInternalCalcField; }
    void SetInternalCalcField(bool Value) { FInternalCalcField = Value; }
    // Child definitions (created on first use) and the definition above.
    TFieldDefs& ChildDefs();
    bool HasChildDefs() const;
    TFieldDef* ParentDef() const;
    // The parent's names joined with "." in front of this name.
    std::string FullName() const;
    TFieldClass FieldClass() const;
    // A field of the definition's class for the dataset (owner: Owner).
    TField* CreateField(TComponent* Owner, TField* ParentField = nullptr, const std::string& FieldName = {});

private:
    std::string FName;
    TFieldType FDataType = ftUnknown;
    int FSize = 0;
    int FPrecision = 0;
    TFieldAttributes FAttributes = 0;
    int FFieldNo = 0;
    bool FInternalCalcField = false;
    std::unique_ptr<TFieldDefs> FChildDefs;
};

// The field definitions of a dataset (or the children of one definition).
class TFieldDefs : public TCollection {
public:
    explicit TFieldDefs(TDataSet* ADataSet, TFieldDef* AParentDef = nullptr);
    const char* ClassName() const noexcept override { return "TFieldDefs"; }

    TFieldDef* Items(int Index) const { return static_cast<TFieldDef*>(TCollection::Items(Index)); }
    TFieldDef* operator[](int Index) const { return Items(Index); }
    TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(Add()); }
    TFieldDef* Add(const std::string& Name, TFieldType DataType, int Size = 0, bool Required = false);
    using TCollection::Add;
    // Index of the definition of that name (ignoring case), or -1.
    int IndexOf(const std::string& Name) const;
    // Raises "Field '%s' not found".
    TFieldDef* Find(const std::string& Name) const;
    // Rebuilds the definitions from the dataset when they are out of date.
    void Update();
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool Value) { FUpdated = Value; }
    bool HiddenFields() const { return FHiddenFields; }
    void SetHiddenFields(bool Value) { FHiddenFields = Value; }
    TDataSet* DataSet() const { return FDataSet; }
    TFieldDef* ParentDef() const { return FParentDef; }

protected:
    void Changed() override;

private:
    TDataSet* FDataSet;
    TFieldDef* FParentDef;
    bool FUpdated = false;
    bool FHiddenFields = false;
};

// A record-level check of a dataset: a custom constraint expression with the
// message to show when a record breaks it.
struct TCheckConstraint {
    std::string CustomConstraint;
    std::string ErrorMessage;
    std::string ImportedConstraint;
    bool FromDictionary = false;
};
using TCheckConstraints = std::vector<TCheckConstraint>;

// ---------------------------------------------------------------------------
// TDataSet: rows seen through a window of record buffers. A dataset class
// supplies the record buffers and the cursor (the protected virtual
// operations below); the framework keeps the window, the state machine
// (inactive, browse, edit, insert, set key and the temporary states), the
// fields and their definitions, bookmarks, calculated and lookup fields, and
// tells its data sources about every change.
//
// Life cycle: Open (OpenCursor -> InternalOpen -> buffers filled from the
// first record) ... Close (CloseCursor -> InternalClose). Editing: Edit or
// Insert/Append, field writes, then Post or Cancel. Failures are
// EDatabaseError with the framework's texts. Not thread-safe.
// ---------------------------------------------------------------------------
class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* AOwner);
    ~TDataSet() override;
    const char* ClassName() const noexcept override { return "TDataSet"; }

    // ---- Opening and state
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Active() const { return FState != dsInactive && FState != dsOpening; }
    virtual void SetActive(bool Value);
    TDataSetState State() const { return FState; }
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    bool DefaultFields() const { return FDefaultFields; }
    // Enters a temporary state (calculate, filter, old value, ...) and
    // returns the one to restore.
    TDataSetState SetTempState(TDataSetState Value);
    void RestoreState(TDataSetState Value);
    virtual void CheckActive() const;
    virtual void CheckInactive() const;

    // ---- Fields and definitions
    TFields& Fields() { return *FFields; }
    const TFields& Fields() const { return *FFields; }
    int FieldCount() const { return FFields->Count(); }
    TFieldDefs& FieldDefs() { return *FFieldDefs; }
    TField* FindField(const std::string& FieldName) const { return FFields->FindField(FieldName); }
    TField* FieldByName(const std::string& FieldName) const { return FFields->FieldByName(FieldName); }
    TField* FieldByNumber(int FieldNo) const { return FFields->FieldByNumber(FieldNo); }
    // Aggregate fields have no column and no place in the record buffers:
    // they are listed apart, and their values come from GetAggregateValue.
    TFields& AggFields() { return *FAggFields; }
    const TFields& AggFields() const { return *FAggFields; }
    // What an aggregate field shows; Null where the dataset class keeps no
    // aggregates.
    virtual Variant GetAggregateValue(const TField* /*Field*/) { return Null(); }
    // An aggregate field's expression or state changed.
    virtual void ResetAggField(TField* /*Field*/) {}
    std::vector<std::string> GetFieldNames() const;
    // The fields named in a ";"-separated list; raises for unknown names.
    std::vector<TField*> GetFieldList(const std::string& FieldNames) const;
    // Next name of a ";"-separated list from position Pos (0-based).
    static std::string ExtractFieldName(const std::string& Fields, size_t& Pos);
    virtual std::string SplitFieldName(const std::string& Fields, size_t& Pos) const {
        return ExtractFieldName(Fields, Pos);
    }
    // Field definitions from the dataset's source, without opening it.
    void InitFieldDefs();
    bool ObjectView() const { return FObjectView; }
    void SetObjectView(bool Value) { FObjectView = Value; }
    bool SparseArrays() const { return FSparseArrays; }
    bool AutoCalcFields() const { return FAutoCalcFields; }
    void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
    TCheckConstraints& Constraints() { return FConstraints; }

    // ---- Navigation
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int Distance);
    bool Bof() const { return FBOF; }
    bool Eof() const { return FEOF; }
    bool IsEmpty() const;
    int RecNo() { return GetRecNo(); }
    virtual void SetRecNo(int) {}
    int RecordCount() { return GetRecordCount(); }
    void Refresh();
    virtual void Resync(TResyncMode Mode);
    void UpdateCursorPos();
    void CursorPosChanged() { FCurrentRecord = -1; }
    virtual bool IsSequenced() { return true; }
    virtual bool IsUniDirectional() const { return false; }

    // ---- Editing
    void Append();
    void Insert();
    void Edit();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    void AppendRecord(const std::vector<Variant>& Values) { InsertOrAppendRecord(Values, true); }
    void InsertRecord(const std::vector<Variant>& Values) { InsertOrAppendRecord(Values, false); }
    void CheckBrowseMode();
    void UpdateRecord();
    void ClearFields();
    bool CanModify() { return GetCanModify(); }
    virtual TUpdateStatus UpdateStatus() { return usUnmodified; }

    // ---- Bookmarks
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& Bookmark);
    TBookmark Bookmark() { return GetBookmark(); }
    void SetBookmark(const TBookmark& Value) { GotoBookmark(Value); }
    virtual bool BookmarkValid(const TBookmark& Bookmark);
    virtual int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);
    int BookmarkSize() const { return FBookmarkSize; }

    // ---- Searching
    virtual bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options);
    virtual Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                           const std::string& ResultFields);
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool Found() const { return FFound; }

    // ---- Filters
    bool Filtered() const { return FFiltered; }
    virtual void SetFiltered(bool Value);
    const std::string& Filter() const { return FFilterText; }
    void SetFilter(const std::string& Value) { SetFilterText(Value); }
    virtual void SetFilterText(const std::string& Value);
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    virtual void SetFilterOptions(TFilterOptions Value);
    const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
    virtual void SetOnFilterRecord(const TFilterRecordEvent& Value);

    // ---- Controls and links
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount != 0; }
    virtual void DataEvent(TDataEvent Event, std::intptr_t Info);
    // The master data source of a detail dataset (nullptr for none).
    virtual TDataSource* GetDataSource() const { return nullptr; }
    // Fields of the master and of this dataset that link them.
    virtual void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);
    bool IsLinkedTo(const TDataSource* DataSource) const;
    int BlockReadSize() const { return FBlockReadSize; }
    virtual void SetBlockReadSize(int Value);

    // ---- Field data (called by the fields)
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
    // The whole content of a blob field in one read, as a read stream of
    // CreateBlobStream would give it; false when the dataset has no such
    // read and the stream is to be used.
    virtual bool GetBlobBytes(TField*, std::string&) { return false; }
    virtual bool GetBlobBytes(TField*, std::vector<std::uint8_t>&) { return false; }
    // Reads the value in the field's native form; false when null. A null
    // Buffer only asks for nullness.
    virtual bool GetFieldData(TField* Field, void* Buffer) = 0;
    virtual bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat);
    virtual bool GetFieldData(int FieldNo, void* Buffer);
    virtual void SetFieldData(TField* Field, const void* Buffer) = 0;
    virtual void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat);
    // Writes Length bytes of text (no terminating zero needed) as a string
    // field's value in one step where the dataset class can, stopping at a
    // zero byte as the native value would; false, with nothing written,
    // leaves the write to SetFieldData with the field's native buffer.
    virtual bool SetFieldText(TField* /*Field*/, const char* /*Text*/, int /*Length*/) { return false; }
    // Converts between the field's native form and the dataset's form
    // (BCD fields: Currency against packed decimal).
    virtual void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative);
    // The value of a field in a temporary state (old, current, new).
    virtual Variant GetStateFieldValue(TDataSetState State, TField* Field);
    virtual void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value);
    // The record buffer the field accessors work on in the current state.
    TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
    int CalcFieldsSize() const { return FCalcFieldsSize; }
    bool InternalCalcFields() const { return FInternalCalcFields; }
    // Whether GetCalcFields of this class has anything to do: calculated or
    // lookup fields, internal calculated fields or an OnCalcFields handler.
    bool HasCalcWork() const { return FCalcFieldsSize > 0 || FInternalCalcFields || OnCalcFields; }
    virtual TFieldClass GetFieldClass(TFieldType FieldType);
    // Where InternalHandleException sends a failure it catches (an event
    // handler that raised while the dataset filtered, for instance); by
    // default the class name and message go to the standard error stream.
    static void SetExceptionHandler(std::function<void(std::exception_ptr)> Handler);

    // ---- Events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

protected:
    // ---- Buffer protocol of a dataset class
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
    virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
    virtual int GetRecordSize() { return 0; }
    virtual void InitRecord(TRecordBuffer Buffer);
    virtual void InternalInitRecord(TRecordBuffer) {}
    virtual void ClearCalcFields(TRecordBuffer) {}
    virtual void GetBookmarkData(TRecordBuffer, void*) {}
    virtual void SetBookmarkData(TRecordBuffer, const void*) {}
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer) { return bfCurrent; }
    virtual void SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) {}

    // ---- Cursor of a dataset class
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalSetToRecord(TRecordBuffer) {}
    virtual void InternalGotoBookmark(const void* Bookmark) = 0;
    virtual void InternalInsert() {}
    virtual void InternalEdit() {}
    virtual void InternalPost();
    virtual void InternalCancel() {}
    virtual void InternalDelete() {}
    virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append) = 0;
    virtual void InternalRefresh() {}
    virtual void InternalHandleException();
    virtual int GetRecNo() { return -1; }
    virtual int GetRecordCount() { return -1; }
    virtual bool GetCanModify() { return true; }
    virtual bool FindRecord(bool, bool) { return false; }

    // ---- Opening and closing
    virtual void OpenCursor(bool InfoQuery = false);
    virtual void CloseCursor();
    void DoInternalOpen();
    void OpenCursorComplete();
    void CreateFields();
    void DestroyFields();
    // Default fields set aside by a close that expects a reopen over the same
    // definitions (a prepared statement): out of Fields() and out of the
    // owned components while the dataset is closed. SetAsideDefaultFields
    // frees them instead when they are not a flat list. CreateDefaultFields
    // takes them back when the definitions are those they were made from
    // (what the open sets on every field it makes is set again; what the
    // user set stays), and makes new ones otherwise.
    void SetAsideDefaultFields();
    void CreateDefaultFields();
    void FreeSetAsideFields();
    bool HasSetAsideFields() const { return !FSetAsideFields.empty(); }
    virtual void BindFields(bool Binding);
    virtual void CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef);
    void CheckRequiredFields();
    virtual void DoOnNewRecord();

    // ---- Calculated fields
    virtual void GetCalcFields(TRecordBuffer Buffer);
    virtual void CalculateFields(TRecordBuffer Buffer);
    void DoOnCalcFields();
    void CalcLookupValue(TField* Field);
    void SetCalcBuffer(TRecordBuffer Buffer) { FCalcBuffer = Buffer; }

    // ---- Window of record buffers
    TRecordBuffer ActiveBuffer() const {
        return FActiveRecord < int(FBuffers.size()) ? FBuffers[size_t(FActiveRecord)] : nullptr;
    }
    // The spare buffer after the window.
    TRecordBuffer TempBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[size_t(FRecordCount)]; }
    const std::vector<TRecordBuffer>& Buffers() const { return FBuffers; }
    int BufferCount() const { return FBufferCount; }
    int BufferRecordCount() const { return FRecordCount; }
    int ActiveRecord() const { return FActiveRecord; }
    int CurrentRecord() const { return FCurrentRecord; }
    void SetBufferCount(int Value);
    void UpdateBufferCount();
    void ClearBuffers();
    void ActivateBuffers();
    virtual bool GetNextRecord();
    virtual bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    void SetCurrentRecord(int Index);
    void MoveBuffer(int CurIndex, int NewIndex);
    void SetState(TDataSetState Value);
    // Passes on an event that only data sources act on (check browse mode,
    // update record, a change to an open state): a dataset without
    // listening sources, or with its controls disabled, skips the dispatch.
    void NotifySourcesOnly(TDataEvent Event) {
        if (SourcesListening()) DataEvent(Event, 0);
    }
    // What DataEvent does with deFieldChange, in two steps for dataset
    // classes that know nothing overrides DataEvent: the dataset's own
    // response (modified flag, calculated fields, the field's OnChange),
    // then the data sources, unless controls are disabled.
    void FieldValueChanged(TField* Field) {
        const TFieldKind kind = Field->FieldKind();
        if (kind == fkData || kind == fkInternalCalc) FModified = true;
        if (kind == fkData && HasCalcWork() && FState != dsSetKey && FAutoCalcFields)
            GetCalcFields(ActiveBuffer());
        Field->Change();
    }
    void NotifySourcesOfEvent(TDataEvent Event, std::intptr_t Info) {
        if (SourcesListening()) NotifySources(Event, Info);
    }
    // Whether data sources hear the dataset's events now (some are attached
    // and controls are enabled).
    bool SourcesListening() const { return FDisableCount == 0 && !FDataSources.empty(); }
    void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
    // Lets every field drop what it keeps of the record being left.
    void FreeFieldBuffers();
    // InternalPost, tried again as long as OnPostError asks to.
    void PostRecord();
    // A dataset class may append in one step when nothing would notice the
    // difference from Append's own steps; true when it did.
    virtual bool AppendDirect() { return false; }
    // The window once an append has set up its new record: that record
    // alone, after the last one.
    void ShowAppendedRecord() {
        FRecordCount = 1;
        FBOF = false;
    }
    // Gives up a new record whose new-record handling failed and shows the
    // rows again (the caller passes the failure on).
    void AbandonNewRecord();
    // After a failed operation: whether the error event asks to try it again
    // (false: give up with the error; an abort raises EAbort).
    bool RetryAfterError(EDatabaseError& E, const TDataSetErrorEvent& ErrorEvent);
    void InsertOrAppendRecord(const std::vector<Variant>& Values, bool Append);
    void SetFieldDefsUpdated(bool Value) { FFieldDefs->SetUpdated(Value); }
    void SetSparseArraysFlag(bool Value) { FSparseArrays = Value; }

    // ---- Event hooks
    virtual void DoAfterOpen();
    virtual void DoBeforeOpen() {
        if (BeforeOpen) BeforeOpen(this);
    }
    virtual void DoBeforeClose() {
        if (BeforeClose) BeforeClose(this);
    }
    virtual void DoAfterClose() {
        if (AfterClose) AfterClose(this);
    }
    virtual void DoBeforeInsert() {
        if (BeforeInsert) BeforeInsert(this);
    }
    virtual void DoAfterInsert() {
        if (AfterInsert) AfterInsert(this);
    }
    virtual void DoBeforeEdit() {
        if (BeforeEdit) BeforeEdit(this);
    }
    virtual void DoAfterEdit() {
        if (AfterEdit) AfterEdit(this);
    }
    virtual void DoBeforePost() {
        if (BeforePost) BeforePost(this);
    }
    virtual void DoAfterPost() {
        if (AfterPost) AfterPost(this);
    }
    virtual void DoBeforeCancel() {
        if (BeforeCancel) BeforeCancel(this);
    }
    virtual void DoAfterCancel() {
        if (AfterCancel) AfterCancel(this);
    }
    virtual void DoBeforeDelete() {
        if (BeforeDelete) BeforeDelete(this);
    }
    virtual void DoAfterDelete() {
        if (AfterDelete) AfterDelete(this);
    }
    virtual void DoBeforeScroll() {
        if (BeforeScroll) BeforeScroll(this);
    }
    virtual void DoAfterScroll() {
        if (AfterScroll) AfterScroll(this);
    }
    virtual void DoBeforeRefresh() {
        if (BeforeRefresh) BeforeRefresh(this);
    }
    virtual void DoAfterRefresh() {
        if (AfterRefresh) AfterRefresh(this);
    }
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // For dataset classes that keep their own notion of these.
    int FBookmarkSize = 0;
    bool FBOF = true;
    bool FEOF = true;
    bool FFound = false;
    bool FFiltered = false;
    std::string FFilterText;
    TFilterOptions FFilterOptions = 0;
    TFilterRecordEvent FOnFilterRecord;
    TDataSetState FState = dsInactive;

private:
    friend class TDataSource;
    friend class TDataLink;
    friend class TField;
    void AddDataSource(TDataSource* Source);
    void RemoveDataSource(TDataSource* Source);
    void NotifySources(TDataEvent Event, std::intptr_t Info);
    void BeginInsertAppend();
    void EndInsertAppend();

    std::unique_ptr<TFields> FFields;
    std::unique_ptr<TFields> FAggFields;
    std::unique_ptr<TFieldDefs> FFieldDefs;
    TCheckConstraints FConstraints;
    std::vector<TRecordBuffer> FBuffers;
    int FBufferCount = 0;
    int FRecordCount = 0;
    int FActiveRecord = 0;
    int FCurrentRecord = -1;
    TRecordBuffer FCalcBuffer = nullptr;
    int FCalcFieldsSize = 0;
    bool FInternalCalcFields = false;
    bool FModified = false;
    bool FDefaultFields = false;
    std::vector<std::unique_ptr<TField>> FSetAsideFields;
    std::uint64_t FSetAsideFingerprint = 0;
    std::uint64_t FDefaultFieldsFingerprint = 0;
    // Set by CreateDefaultFields when it took the set-aside fields back, for
    // the BindFields that follows: each field was bound to the definition at
    // its place before, over the same definitions.
    bool FFieldsTakenBack = false;
    std::uint64_t FieldDefsFingerprint();
    // While CreateFields or DestroyFields runs over a dataset whose every
    // owned component is a field of its own without components: a field
    // made or freed then concerns no other owned component.
    bool FOnlyFieldsOwned = false;
    bool OnlyFieldsOwned() const;
    bool FInternalOpenComplete = false;
    bool FObjectView = false;
    bool FSparseArrays = false;
    bool FAutoCalcFields = true;
    int FBlockReadSize = 0;
    int FDisableCount = 0;
    TDataSetState FDisableState = dsInactive;
    TDataEvent FEnableEvent = deDataSetChange;
    std::vector<TDataSource*> FDataSources;
};

// ---------------------------------------------------------------------------
// TDataLink: a client of a data source (a control or a detail dataset). The
// source passes the dataset's events to its links; a link asks for as many
// record buffers as it shows (BufferCount).
// ---------------------------------------------------------------------------
class TDataLink : public TPersistent {
public:
    TDataLink();
    ~TDataLink() override;
    const char* ClassName() const noexcept override { return "TDataLink"; }

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* Value);
    TDataSet* DataSet() const;
    bool Active() const { return FActive; }
    bool Editing() const { return FEditing; }
    int BufferCount() const { return FBufferCount; }
    void SetBufferCount(int Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool Edit();
    virtual TDataSet* GetDetailDataSet() const { return nullptr; }

protected:
    friend class TDataSource;
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void FocusControl(TField*) {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField*) {}
    virtual void UpdateData() {}
    void DataEvent(TDataEvent Event, std::intptr_t Info);

private:
    void UpdateState();
    TDataSource* FDataSource = nullptr;
    bool FActive = false;
    bool FEditing = false;
    bool FReadOnly = false;
    int FBufferCount = 1;
};

// A link from a detail dataset to its master's data source.
class TDetailDataLink : public TDataLink {
public:
    const char* ClassName() const noexcept override { return "TDetailDataLink"; }
};

using TDataChangeEvent = std::function<void(TObject* Sender, TField* Field)>;

// ---------------------------------------------------------------------------
// TDataSource: connects a dataset to its data links (controls, detail
// datasets) and passes the dataset's events on while it is enabled.
// ---------------------------------------------------------------------------
class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* AOwner);
    ~TDataSource() override;
    const char* ClassName() const noexcept override { return "TDataSource"; }

    TDataSet* DataSet() const { return FDataSet; }
    // Raises "Circular datalinks are not allowed" when the dataset is a
    // detail of this source.
    void SetDataSet(TDataSet* Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool AutoEdit() const { return FAutoEdit; }
    void SetAutoEdit(bool Value) { FAutoEdit = Value; }
    TDataSetState State() const { return FState; }
    // Puts the dataset into edit mode when AutoEdit allows.
    void Edit();
    bool IsLinkedTo(const TDataSet* DataSet) const;
    int LinkCount() const { return int(FDataLinks.size()); }

    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TDataSet;
    friend class TDataLink;
    void AddDataLink(TDataLink* Link);
    void RemoveDataLink(TDataLink* Link);
    void DataEvent(TDataEvent Event, std::intptr_t Info);
    void NotifyDataLinks(TDataEvent Event, std::intptr_t Info);
    void NotifyLinks(TDataEvent Event, std::intptr_t Info);
    void UpdateState();
    int MaxBufferCount() const;

    TDataSet* FDataSet = nullptr;
    std::vector<TDataLink*> FDataLinks;
    bool FEnabled = true;
    bool FAutoEdit = true;
    TDataSetState FState = dsInactive;
};
