// What the dataset components ask of the PostgreSQL provider per dataset:
// the dataset service (generator and updater, record counts, the current
// schema, key columns, modifiability) and the updater (keys from a
// sequence before or inside the INSERT, protocol and property settings of
// the internal update query).
#pragma once

#include "data/access/DADataSetService.h"
#include "data/access/DADataSetUpdater.h"
#include "data/access/DADataTypeMap.h"
#include "data/postgresql/PgSQLGeneratorUni.h"

class TCustomPgDataSetUpdater;
class TPgSQLConnection;

// The provider's field types: a large object is a field of its own type
// (ftOraBlob), every other type as the dataset layer maps it.
class TCustomPgFieldTypeMap : public TDAFieldTypeMap {
public:
    TFieldType GetFieldType(TDataType DataType) const override;
    TDataType GetDataType(TFieldType FieldType, TDataType SubDataType) const override;
};

// One per dataset, made unbound and bound by Init; lives as long as its
// dataset; used on the dataset's thread.
class TCustomPgDataSetService : public TDADataSetService {
public:
    ~TCustomPgDataSetService() override;

    void CreateDataSetUpdater() override;
    void SetDataSetUpdater(std::unique_ptr<TDataSetUpdater> Value) override;
    bool SetProp(int Prop, const Variant& Value) override;
    bool GetProp(int Prop, Variant& Value) override;
    void CreateSQLGenerator() override;
    void InitCursor() override;
    bool DetectCanModify() override;
    bool DetectCanDelete() override;
    int GetRecCount() override;
    std::string GetCurrentSchema() override;
    bool OpenNext() override;
    // The columns of the table's primary key (or first unique index),
    // ";"-separated, from the server's catalogue.
    std::string GetDBKeyList(const std::string& TableName, const std::string& IndexName) override;

    // ---- when a key value comes from the sequence
    bool SequenceRequestOnInsert();
    bool SequenceRequestOnPost();
    bool SequenceRequestUseReturning();

    TCustomPgSQLGenerator* PgGenerator() const;
    TCustomPgDataSetUpdater* PgUpdater() const { return FPgUpdater; }
    bool AutoDeleteBlob() const { return FAutoDeleteBlob; }

protected:
    TPgSQLConnection* PgConnection() const;
    void ApplyServiceOptions();

    bool FAutoDeleteBlob = true;
    TCustomPgDataSetUpdater* FPgUpdater = nullptr; // owned by the base
};

// The updater of one dataset, owned through its service.
class TCustomPgDataSetUpdater : public TDADataSetUpdater {
public:
    explicit TCustomPgDataSetUpdater(TDataSetService* Owner);

    bool PerformAppend() override;
    bool UseParamType(TDAParam*) override { return true; }
    bool ReturnParamsAsFields() override { return true; }
    void CheckUpdateQuery(TStatementType StatementType) override;
    void SetUpdateQueryOptions(TStatementType StatementType, bool ForGeneratedSQL) override;
    void CheckUpdateSQL(const std::string& SQL, TStatementTypes StatementTypes, bool AllowGenerate) override;
    void UpdateExecute(TStatementTypes StatementTypes) override;
    void PrepareAppend() override;
    bool BatchUpdateAllowed() override { return false; }
    // Runs the statement; a DELETE with AutoDeleteBlob on also unlinks the
    // large objects of the row.
    bool PerformSQL(const std::string& SQL, TStatementTypes StatementTypes) override;

    // Draws the sequence's next value into the key generator field.
    void GetSequenceNextVal();

protected:
    TCustomPgDataSetService* PgService() const { return FDataSetService; }
    TCustomPgDataSetService* FDataSetService;
};

// The provider's class references of the two.
TDADataSetServiceClass PgDataSetServiceClass();
