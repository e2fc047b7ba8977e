// The bulk loader of a provider: fills one table with many rows faster than
// one INSERT per row. The caller names the table, gets the column list from
// it and hands the values over cell by cell, row after row.
#pragma once

#include "data/storage/MemDataTypes.h"
#include "framework/Variant.h"

#include <memory>
#include <string>
#include <vector>

class TCRConnection;
class TCRTransaction;
class TFieldDesc;

// One target column of a load.
class TCRLoaderColumn {
public:
    TCRLoaderColumn() = default;
    virtual ~TCRLoaderColumn() = default;
    virtual void UpdateDataType(TDataType Value) { FDataType = Value; }

    int FActualFieldNo = -1; // the column's number in the table's result
    std::string FName;
    TDataType FDataType = 0;
    TDataType FSubDataType = 0;
    int FSize = 0;
    int FDataSize = 0;
    int FPrecision = 0;
    int FScale = 0;
};

// The columns of a load, owned, in table order.
class TCRLoaderColumns {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TCRLoaderColumn& GetColumn(int Index) const { return *FItems.at(static_cast<size_t>(Index)); }
    void SetColumn(int Index, std::unique_ptr<TCRLoaderColumn> Value) {
        FItems.at(static_cast<size_t>(Index)) = std::move(Value);
    }
    void Add(std::unique_ptr<TCRLoaderColumn> Column) { FItems.push_back(std::move(Column)); }
    void Clear() { FItems.clear(); }
    // Names compare without regard to case; -1 when absent.
    int GetColumnIndexByName(const std::string& Name) const;
    TCRLoaderColumn* FindColumnByName(const std::string& Name) const;
    // Raises "Invalid column name" when absent.
    TCRLoaderColumn& GetColumnByName(const std::string& Name) const;

private:
    std::vector<std::unique_ptr<TCRLoaderColumn>> FItems;
};

// Loads rows into FTableName through the provider's fast path. Rows count
// from 1 and are filled in order: a value may go to the row being filled or
// to the next one, never back. A provider sends a row once the next one
// starts (or at DoLoad) and finishes the load in Finish.
//
// Life cycle: created with no columns; CreateColumns reads them from the
// table; Prepare resets the counters and opens the provider's load; values
// arrive through PutColumnData; Finish ends the load. The connection and
// transaction are borrowed. One thread at a time.
class TCRLoader {
public:
    TCRLoader() = default;
    virtual ~TCRLoader() = default;
    TCRLoader(const TCRLoader&) = delete;
    TCRLoader& operator=(const TCRLoader&) = delete;

    virtual void SetConnection(TCRConnection* Value) { FConnection = Value; }
    virtual void SetTransaction(TCRTransaction* Value) { FTransaction = Value; }
    // QuoteNames (21) and UseBlankValues (95); other ids are an assertion.
    virtual bool SetProp(int Prop, const Variant& Value);
    virtual bool GetProp(int Prop, Variant& Value);

    virtual std::unique_ptr<TCRLoaderColumn> CreateColumn() { return std::make_unique<TCRLoaderColumn>(); }
    // Reads the columns of the table ("SELECT * FROM table WHERE 1=0"),
    // skipping read-only fields while FSkipReadOnlyFieldDescs is set.
    void CreateColumns();
    // Gives columns added by the caller their number in the table's result.
    void CheckColumnsInfo();

    virtual void Prepare();
    virtual void Prepare(int RecordCount);
    virtual void Reset();
    virtual void PutColumnData(int Col, int Row, const Variant& Value);
    virtual void DoLoad() {}
    virtual void Finish() {}
    // Forgets the row being filled when it has not been sent yet.
    void DiscardRow();

    const std::string& TableName() const { return FTableName; }
    void SetTableName(const std::string& Value) { FTableName = Value; }
    TCRLoaderColumns& Columns() { return FColumns; }
    int LoadedRows() const { return FLoadedRows; }
    bool SkipReadOnlyFieldDescs() const { return FSkipReadOnlyFieldDescs; }
    void SetSkipReadOnlyFieldDescs(bool Value) { FSkipReadOnlyFieldDescs = Value; }

protected:
    virtual void FillColumn(TCRLoaderColumn& Column, const TFieldDesc& FieldDesc);
    virtual void DoPrepare() {}
    virtual void DoPutColumnData(int, int, const Variant&) {}
    virtual bool IsPutColumnDataAllowed() { return true; }
    void CheckTableName();
    // A shared value object (a blob, a provider's value) held by a variant
    // the loader keeps until its row is sent: one more reference on it, and
    // FObjectReleaseNeeded set so the loader knows to give it back with
    // DoReleaseObjectRef. Other variants are left alone.
    void DoAddObjectRef(const Variant& Value);
    void DoReleaseObjectRef(const Variant& Value);

    TCRConnection* FConnection = nullptr;
    TCRTransaction* FTransaction = nullptr;
    std::string FTableName;
    TCRLoaderColumns FColumns;
    int FLastRow = -1;
    int FLoadedRows = 0;
    bool FSkipReadOnlyFieldDescs = true;
    bool FObjectReleaseNeeded = false;
    bool FQuoteNames = false;
    bool FUseBlankValues = true;
};
