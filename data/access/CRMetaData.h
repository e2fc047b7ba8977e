// The metadata reader of a provider: catalogue information (tables, columns,
// procedures, indexes, constraints, ...) as a record store with a fixed
// column layout per kind, and the small row writer and reader it uses.
#pragma once

#include "data/access/CRRecordSet.h"

#include <memory>
#include <string>

class TStrings;

// Writes and reads the rows of a record store through one record buffer;
// field numbers count from 1.
class TDataHelper {
public:
    explicit TDataHelper(TData& Data) : FData(Data) {}
    ~TDataHelper() { FreeBuffer(); }
    TDataHelper(const TDataHelper&) = delete;
    TDataHelper& operator=(const TDataHelper&) = delete;

    void AllocBuffer();
    void FreeBuffer();
    // Clears the buffer and creates its complex fields.
    void InitRecord();
    void AppendRecord();
    // Reads the next record into the buffer; false at the end.
    bool NextRecord();
    Variant GetFieldValue(int Index);
    void SetFieldValue(int Index, const Variant& Value);

private:
    TData& FData;
    void* FRecBuf = nullptr;
    // The complex fields of the buffer were made by InitRecord and belong to
    // it; after AppendRecord they belong to the store, and after NextRecord
    // the buffer only borrows the store's.
    bool FOwnsComplexFields = false;
};

// Reads catalogue information. The result store belongs to the reader and
// stays valid until the next request or the reader's end. A provider
// implements the catalogue queries of the kinds it supports; kinds it does
// not raise "Unsupported metadata kind". Used by one thread at a time.
class TCRMetaData {
public:
    TCRMetaData();
    virtual ~TCRMetaData();
    TCRMetaData(const TCRMetaData&) = delete;
    TCRMetaData& operator=(const TCRMetaData&) = delete;

    // Binds the catalogue record set and serves the kind (blanks and letter
    // case of the name do not matter).
    virtual TData* GetMetaData(TCRConnection* Connection, TCRTransaction* Transaction,
                               const std::string& MetaDataKind, TStrings& Restrictions);

    void GetMetaDataKindsList(TStrings& List) { InternalGetMetaDataKindsList(List); }
    void GetRestrictionsList(TStrings& List, const std::string& MetaDataKind);
    TMemData& MemData() { return *FMemData; }
    TCRRecordSet& RecordSet();
    const std::string& Operator() const { return FOperator; }

protected:
    virtual std::unique_ptr<TCRRecordSet> CreateRecordSet() = 0;
    virtual TData* InternalGetMetaData(const std::string& MetaDataKind, TStrings& Restrictions);
    virtual void CreateMetaDataKindsFields();
    virtual void InternalGetMetaDataKindsList(TStrings& List);
    virtual TData* GetMetaDataKinds();
    virtual void CreateRestrictionsFields();
    virtual void InternalGetRestrictionsList(TStrings& List, const std::string& MetaDataKind);
    virtual TData* GetRestrictions(TStrings& Restrictions);
    virtual void CreateTablesFields();
    virtual void CreateColumnsFields();
    virtual void CreateProceduresFields();
    virtual void CreateProcedureParametersFields();
    virtual void CreateIndexesFields();
    virtual void CreateIndexColumnsFields();
    virtual void CreateConstraintsFields();
    virtual void CreateConstraintColumnsFields();
    virtual void CreateDatabasesFields();
    virtual TData* GetTables(TStrings& Restrictions) = 0;
    virtual TData* GetColumns(TStrings& Restrictions) = 0;
    virtual TData* GetProcedures(TStrings& Restrictions) = 0;
    virtual TData* GetProcedureParameters(TStrings& Restrictions) = 0;
    virtual TData* GetIndexes(TStrings& Restrictions) = 0;
    virtual TData* GetIndexColumns(TStrings& Restrictions) = 0;
    virtual TData* GetConstraints(TStrings& Restrictions) = 0;
    virtual TData* GetConstraintColumns(TStrings& Restrictions);
    virtual TData* GetDatabases(TStrings& Restrictions);
    virtual TData* GetDataTypes(TStrings& Restrictions);
    virtual TData* GetUsers(TStrings& Restrictions);
    virtual TData* GetRoles(TStrings& Restrictions);
    virtual TData* GetUDTs(TStrings& Restrictions);
    virtual TData* GetPackages(TStrings& Restrictions);

    // Appends a field to the result layout, numbered by its position.
    void AddField(const std::string& Name, TDataType DataType, int Length = 0);
    // Adds "Name = 'value'" (or "Name IS NULL" for an empty value with
    // AddEmpty) to a catalogue condition, the value normalised the way the
    // dialect stores names.
    void AddWhere(std::string& WhereClause, const std::string& Name, const std::string& Value,
                  bool AddEmpty = false);

    std::unique_ptr<TMemData> FMemData;
    std::unique_ptr<TDataHelper> FMemDataHelper;
    std::unique_ptr<TCRRecordSet> FRecordSet;
    std::unique_ptr<TDataHelper> FRecordSetHelper;
    std::string FOperator = "=";

private:
    void BeginLayout();
    void EndLayout();
};
