// Aggregates: running SUM, AVG, COUNT, MIN and MAX values over the records
// of a dataset, kept current while the dataset is edited.
#pragma once

#include "framework/Variant.h"

#include <memory>
#include <string>
#include <vector>

class TCustomDADataSet;
class TAggregates;
class TAggregateField;

enum TAggOperator { aoUknown, aoSum, aoAvg, aoCount, aoMin, aoMax };

// One aggregate: a name, an operator over an expression of the dataset's
// fields (the grammar of filters), and its current value.
class TAggregate {
public:
    explicit TAggregate(TAggregates* Owner) : FOwner(Owner) {}

    const std::string& FieldName() const { return FFieldName; }
    // Refuses a name the list holds already.
    void SetFieldName(const std::string& Value);
    const Variant& FieldValue() const { return FFieldValue; }
    void SetFieldValue(const Variant& Value);
    // The whole form, "SUM(price)"; setting parses it ("Illegal aggregate
    // expression" for an unknown function) and recomputes.
    std::string Expression() const;
    void SetExpression(const std::string& Value);
    TAggOperator Operator() const { return FOperator; }
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    int GroupingLevel() const { return FGroupingLevel; }
    void SetGroupingLevel(int Value) { FGroupingLevel = Value; }
    // Computes the value over every record of an open dataset (active
    // aggregates only); the dataset's current record stays current.
    void ChangeAggregate();
    // Takes the name and value of another aggregate, or the full name and
    // current value of an aggregate field.
    void Assign(const TAggregate& Source);
    void Assign(const TAggregateField& Source);

private:
    friend class TAggregates;
    TAggregates* FOwner;
    std::string FFieldName;
    Variant FFieldValue = Null();
    std::string FExpression;
    bool FActive = false;
    TAggOperator FOperator = aoUknown;
    int FGroupingLevel = 0;
};

// The aggregates of one dataset. The dataset recomputes them after it
// opens, posts, deletes, refreshes or changes its filter.
class TAggregates {
public:
    explicit TAggregates(TCustomDADataSet* DataSet) : FCustomDataSet(DataSet) {}

    TCustomDADataSet* CustomDataSet() const { return FCustomDataSet; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TAggregate* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    TAggregate* operator[](int Index) const { return Items(Index); }

    TAggregate* Add(const std::string& Name, int GroupingLevel = 0);
    void Delete(int Index);
    void Clear() { FItems.clear(); }
    // Case-insensitive; a level of 0 or less matches any level.
    int IndexOf(const std::string& Name, int GroupingLevel = 0) const;
    // Folds one value into the aggregate of that name and level (made when
    // missing); Null values are ignored.
    void AddAgg(const std::string& Name, const Variant& Value, int GroupingLevel, TAggOperator Operator);
    Variant GetValue(const std::string& Name, int GroupingLevel = 0) const;
    // Recomputes every active aggregate.
    void ChangeAggregates();

private:
    TCustomDADataSet* FCustomDataSet;
    std::vector<std::unique_ptr<TAggregate>> FItems;
};
