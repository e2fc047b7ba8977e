// The update-SQL component: a dataset's own texts (or datasets) for
// inserting, modifying, deleting, locking and refreshing a row, named as
// the dataset's UpdateObject.
#pragma once

#include "data/access/DBAccess.h"
#include "framework/Strings.h"

#include <array>
#include <memory>
#include <string>

class TCustomDADataSet;

// Holds one SQL text and one carrying component per statement kind. The
// updater of the dataset that names it asks it first; where it has
// nothing, the dataset's own texts and then the SQL generator are used.
// A carrying component must be a dataset of DataSetClass; it is used as it
// is (its parameters take the record's values). Not thread-safe.
class TCustomDAUpdateSQL : public TComponent, public IStreamedProperties {
public:
    explicit TCustomDAUpdateSQL(TComponent* Owner);
    ~TCustomDAUpdateSQL() override;
    const char* ClassName() const noexcept override { return "TCustomDAUpdateSQL"; }
    // Form data: InsertSQL, ModifySQL, DeleteSQL, LockSQL and RefreshSQL as
    // string lists (the text's lines split at line feeds, so it reads back
    // exactly), each when it is not empty.
    void DefinePublished(TFiler& Filer) override;

    // ---- texts by statement kind
    const std::string& GetSQLIndex(TStatementType Index) const { return FSQLText[Index]; }
    void SetSQLIndex(TStatementType Index, const std::string& Value) { FSQLText[Index] = Value; }
    const std::string& GetSQL(TUpdateRecKind Kind) const { return FSQLText[StatementOf(Kind)]; }
    void SetSQL(TUpdateRecKind Kind, const std::string& Value) { FSQLText[StatementOf(Kind)] = Value; }
    const std::string& InsertSQL() const { return FSQLText[stInsert]; }
    void SetInsertSQL(const std::string& Value) { FSQLText[stInsert] = Value; }
    const std::string& ModifySQL() const { return FSQLText[stUpdate]; }
    void SetModifySQL(const std::string& Value) { FSQLText[stUpdate] = Value; }
    const std::string& DeleteSQL() const { return FSQLText[stDelete]; }
    void SetDeleteSQL(const std::string& Value) { FSQLText[stDelete] = Value; }
    const std::string& LockSQL() const { return FSQLText[stLock]; }
    void SetLockSQL(const std::string& Value) { FSQLText[stLock] = Value; }
    const std::string& RefreshSQL() const { return FSQLText[stRefresh]; }
    void SetRefreshSQL(const std::string& Value) { FSQLText[stRefresh] = Value; }

    // ---- carrying components by statement kind
    TComponent* GetObjectIndex(TStatementType Index) const { return FUpdateObject[Index]; }
    // Refuses what is not a dataset of DataSetClass (SQL components cannot
    // carry a statement here yet) and the dataset itself.
    void SetObjectIndex(TStatementType Index, TComponent* Value);
    TComponent* InsertObject() const { return FUpdateObject[stInsert]; }
    void SetInsertObject(TComponent* Value) { SetObjectIndex(stInsert, Value); }
    TComponent* ModifyObject() const { return FUpdateObject[stUpdate]; }
    void SetModifyObject(TComponent* Value) { SetObjectIndex(stUpdate, Value); }
    TComponent* DeleteObject() const { return FUpdateObject[stDelete]; }
    void SetDeleteObject(TComponent* Value) { SetObjectIndex(stDelete, Value); }
    TComponent* LockObject() const { return FUpdateObject[stLock]; }
    void SetLockObject(TComponent* Value) { SetObjectIndex(stLock, Value); }
    TComponent* RefreshObject() const { return FUpdateObject[stRefresh]; }
    void SetRefreshObject(TComponent* Value) { SetObjectIndex(stRefresh, Value); }

    // ---- the dataset and running
    // Form data: the five carrying components as references.
    void DefineProperties(TFiler& Filer) override;

    TCustomDADataSet* DataSet() const { return FDataSet; }
    virtual void SetDataSet(TCustomDADataSet* Value);
    // To another update component: the refresh, modify, insert and delete
    // texts and components, and the dataset (the lock text and component
    // stay). Any other destination is refused.
    void AssignTo(TPersistent* Dest) const override;
    // Runs the statement of the kind for the dataset's current record.
    void ExecSQL(TUpdateRecKind Kind);
    virtual void Apply(TUpdateRecKind Kind) { ExecSQL(Kind); }

    static TStatementType StatementOf(TUpdateRecKind Kind);

protected:
    virtual bool IsDataSetClass(const TComponent* Component) const;
    virtual bool IsSQLClass(const TComponent* Component) const;
    virtual const char* DataSetClassName() const { return "TCustomDADataSet"; }
    virtual const char* SQLClassName() const { return "TCustomDASQL"; }
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    std::array<std::string, stRecCount + 1> FSQLText;
    // The texts as lines while form data is written or read; a list read
    // from form data becomes its text.
    std::array<std::unique_ptr<TStringList>, stRecCount + 1> FStoredLines;
    bool FSyncingLines = false;
    TStringList& StoredLines(TStatementType Index);
    std::array<TComponent*, stRecCount + 1> FUpdateObject{};
    TCustomDADataSet* FDataSet = nullptr;
    // Made at design time; cleared once the component has been loaded.
    bool FDesignCreate = false;
    friend class TDBAccessUtils;
};

// The update-SQL component of the universal components: its carrying
// components are universal datasets.
class TUniUpdateSQL : public TCustomDAUpdateSQL {
public:
    explicit TUniUpdateSQL(TComponent* Owner) : TCustomDAUpdateSQL(Owner) {}
    const char* ClassName() const noexcept override { return "TUniUpdateSQL"; }

protected:
    bool IsDataSetClass(const TComponent* Component) const override;
    bool IsSQLClass(const TComponent* Component) const override;
    const char* DataSetClassName() const override { return "TCustomUniDataSet"; }
    const char* SQLClassName() const override { return "TUniSQL"; }
};
