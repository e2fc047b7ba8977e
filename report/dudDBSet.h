// The database data set adapter: a report data set that reads a platform
// dataset (a query of the application) by field name, with field aliases,
// record ranges and the dataset's own position kept.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "report/dudDataSets.h"

class TDataSet;
class TDataSource;
class TField;

// Reads a TDataSet (or the dataset of a TDataSource) it does not own.
//
// Life cycle: Initialize hooks the source's after-open, before-close and
// after-refresh handlers (raising "DataSet %s is not connected to data"
// without a source); Finalize puts them back, returns the source to the
// record it was on and closes it when CloseDataSource is set. Destroying
// the adapter while hooked unhooks it too.
//
// Errors: unknown field names never raise; they give Null or a
// "Field not found:" text and one line in the report's Errors.
class TdudDBDataset : public TdudCustomDBDataSet {
public:
    explicit TdudDBDataset(TComponent* AOwner);
    ~TdudDBDataset() override;
    const char* ClassName() const noexcept override { return "TdudDBDataset"; }
    static const TdudClassInfo* StaticClassInfo();

    TDataSet* DataSet() const { return FDataSet; }
    // Setting one of DataSet and DataSource clears the other.
    void SetDataSet(TDataSet* Value);
    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* Value);
    bool BCDToCurrency = false;
    // The dataset read: DataSet, or else the data source's dataset.
    TDataSet* SourceDataSet() const;

    void Initialize() override;
    void Finalize() override;
    void Open() override;
    void Close() override;
    void First() override;
    void Next() override;
    void Prior() override;
    bool Eof() override;
    int RecordCount() override;
    bool IsHasMaster() override;
    Variant GetValue(const std::string& Index) override;
    std::string GetDisplayText(const std::string& Index) override;
    int GetDisplayWidth(const std::string& Index) override;
    TdudFieldType GetFieldType(const std::string& Index) override;
    bool IsBlobField(const std::string& Field) override;
    bool IsWideMemoBlobField(const std::string& Field) override;
    void AssignBlobTo(const std::string& FieldName, TObject* Obj) override;
    void GetFieldList(TStrings& List) override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    struct FieldEntry {
        std::string Alias;
        TField* Field = nullptr;
    };
    void OpenIfNeeded();
    void RebuildFieldList();
    void Unhook();
    void BeforeCloseWork();
    const FieldEntry* FindEntry(const std::string& Alias) const;
    void AddFieldError(const std::string& Name);

    TDataSet* FDataSet = nullptr;
    TDataSource* FDataSource = nullptr;
    TDataSet* FHooked = nullptr;
    std::vector<FieldEntry> FFields;
    std::vector<uint8_t> FBookmark;
    bool FHasBookmark = false;
    bool FEof2 = false;
    bool FNeedRebuild = true;
    std::function<void(TDataSet*)> FSavedAfterOpen, FSavedBeforeClose, FSavedAfterRefresh;
};
