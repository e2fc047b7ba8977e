// The dataset service: owns a dataset's update SQL generator and updater,
// prepares its fields when a cursor opens (server defaults, read-only
// flags, key generator) and finds the key columns of a table.
#pragma once

#include "data/access/DADataSet.h"
#include "data/access/DASQLGenerator.h"

#include <memory>
#include <string>
#include <vector>

class TDADataSetUpdater;

// ---------------------------------------------------------------------------
// TDADataSetService: made unbound (providers name the class) and bound to
// its dataset with Init, which creates the updater and the generator. Lives
// as long as its dataset; used on the dataset's thread.
// ---------------------------------------------------------------------------
class TDADataSetService : public TDataSetService {
public:
    TDADataSetService();
    ~TDADataSetService() override;

    virtual void Init(TCustomDADataSet* DataSet);
    void CreateDataSetUpdater() override;
    void SetDataSetUpdater(std::unique_ptr<TDataSetUpdater> Value) override;
    bool SetProp(int Prop, const Variant& Value) override;
    bool GetProp(int Prop, Variant& Value) override;
    void PreInitCursor() override;
    // Cursor columns get cursor fields.
    TFieldClass GetFieldClass(TFieldType FieldType, TDataType DataType) override;

    virtual void CreateSQLGenerator();
    virtual void SetSQLGenerator(std::unique_ptr<TDASQLGenerator> Value);
    virtual void InitCursor();
    virtual void CloseCursor() {}
    virtual void InitFieldsOptions();
    virtual void UpdateFieldsOptions();
    virtual void FillFieldsDefaultValues();
    virtual void SetFieldsReadOnly();
    virtual std::vector<std::string> DetectHiddenFields() { return {}; }
    virtual bool DetectCanModify();
    virtual bool DetectCanDelete() { return DetectCanModify(); }
    virtual int GetRecCount() { return 0; }
    virtual void BreakExec() {}
    virtual bool Executing() { return false; }
    virtual std::string GetCurrentSchema() { return std::string(); }
    virtual void InitMasterParams(TDAParams&) {}
    virtual void ResetTableKeyFields() {}
    // The ";"-separated columns of the table's first unique index, read
    // from the provider's metadata ("indexcolumns").
    virtual std::string GetDBKeyList(const std::string& TableName, const std::string& IndexName);
    // Raises "Operation is not supported by the database".
    virtual bool OpenNext();
    virtual bool NeedParamValuesOnPrepare() { return false; }

    void InitUpdatingTable();
    void SetFieldsReadOnlyOld();
    void ClearFieldDescRefs();
    TCRFieldDesc* GetIdentityField();
    TCRFieldDesc* GetKeyGeneratorField();
    void SetKeyGeneratorValue(const Variant& Value);

    TDASQLGenerator* SQLGenerator() const { return FSQLGenerator.get(); }
    TDADataSetUpdater* DAUpdater() const;
    TCustomDADataSet* DADataSet() const { return FDADataSet; }

protected:
    TCustomDADataSet* FDADataSet = nullptr;
    std::unique_ptr<TDASQLGenerator> FSQLGenerator;
    bool FFieldsExtInited = false;
    bool FIsAnyFieldCanBeModified = false;
};

// The generator's window on its dataset.
class TDASQLGeneratorService : public TSQLGeneratorService {
public:
    [[noreturn]] void RaiseError(const std::string& Message) override;
    void* GetOldRecBuf() override;
    void* GetNewRecBuf() override;
    bool BlobFieldModified(TCRFieldDesc* FieldDesc) override;
    TSharedObject* GetFieldObject(TCRFieldDesc* FieldDesc) override;
    TCRCommand* GetUpdateCommand() override;
    std::string GetDBKeyList(const std::string& TableName, const std::string& IndexName) override;
    bool ParamExists(const std::string& ParamName) override;
    std::string BaseSQL() override;
    std::string FinalSQL() override;
    std::string FilterSQL() override;

    void SetDataSet(TCustomDADataSet* Value) { FDataSet = Value; }
    static std::unique_ptr<TSQLGeneratorService> Create() {
        return std::make_unique<TDASQLGeneratorService>();
    }

private:
    TCustomDADataSet* FDataSet = nullptr;
};
