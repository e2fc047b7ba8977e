// A record set for the dataset tests: it describes its columns from a list
// (as a provider's record set describes a result) and may seed rows when it
// opens; and helpers that make a memory dataset over it or over a plain
// store.
#pragma once

#include "data/storage/MemDS.h"
#include "support/TestSupport.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace memdstest {

struct Column {
    std::string name;
    TDataType type;
    int length = 0;
    bool required = false;
    bool readOnly = false;
    int scale = 0;
};

class TestRecordSet : public TMemData {
public:
    explicit TestRecordSet(std::vector<Column> columns) : FColumns(std::move(columns)) {}
    // Runs after the columns are described on every open.
    std::function<void(TestRecordSet&)> OnSeed;

protected:
    void CreateFieldDescs() override {
        for (const Column& c : FColumns) {
            TFieldDesc& d = AddField(c.name, c.type, c.length);
            d.SetRequired(c.required);
            d.SetReadOnly(c.readOnly);
            d.SetScale(std::uint16_t(c.scale));
        }
    }
    void InternalPrepare() override { InitFields(); }
    void InternalOpen() override {
        if (!Prepared()) InitFields();
        if (OnSeed) OnSeed(*this);
    }

private:
    std::vector<Column> FColumns;
};

inline std::unique_ptr<TMemDataSet> MakeDataSet(std::vector<Column> columns, TComponent* owner = nullptr) {
    auto ds = std::make_unique<TMemDataSet>(owner);
    ds->SetIRecordSet(std::make_unique<TestRecordSet>(std::move(columns)));
    return ds;
}

// A memory dataset over the dataset's own kind of store: a TMemData itself,
// its columns described before it opens. Nothing can stand between the
// dataset and that store's steps, and the dataset takes them in one.
inline std::unique_ptr<TMemDataSet> MakePlainDataSet(const std::vector<Column>& columns) {
    auto store = std::make_unique<TMemData>();
    store->SetAutoInitFields(false);
    for (const Column& c : columns) {
        TFieldDesc& d = store->AddField(c.name, c.type, c.length);
        d.SetRequired(c.required);
        d.SetReadOnly(c.readOnly);
        d.SetScale(std::uint16_t(c.scale));
    }
    store->InitFields();
    auto ds = std::make_unique<TMemDataSet>(nullptr);
    ds->SetIRecordSet(std::move(store));
    return ds;
}

inline TestRecordSet& Store(TMemDataSet& ds) {
    return static_cast<TestRecordSet&>(*ds.Data());
}

// Appends one row through the dataset: values by field order, Empty skips.
inline void AddRow(TMemDataSet& ds, std::initializer_list<Variant> values) {
    ds.Append();
    int i = 0;
    for (const Variant& v : values) {
        if (!v.IsEmpty()) ds.Fields()[i]->SetAsVariant(v);
        ++i;
    }
    ds.Post();
}

// The values of one field over the visible rows, in order.
inline std::vector<std::string> Values(TMemDataSet& ds, const std::string& field) {
    std::vector<std::string> out;
    ds.First();
    while (!ds.Eof()) {
        TField* f = ds.FieldByName(field);
        out.push_back(f->IsNull() ? "<null>" : f->AsString());
        ds.Next();
    }
    return out;
}

using testsupport::ErrorOf;

} // namespace memdstest
