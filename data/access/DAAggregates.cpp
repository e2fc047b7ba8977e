// Aggregates: parsing their expressions and computing their values.
#include "data/access/DAAggregates.h"

#include "data/access/DADataSet.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace {

constexpr const char* SIllegalAggregate = "Illegal aggregate expression";

std::string AlreadyExists(const std::string& Name) {
    return "The Aggregate with the name \"" + Name + "\" already exists";
}

bool IsGreater(const Variant& A, const Variant& B) {
    // Only a strictly greater result counts, so among equal values the one held first stays.
    return VarCompareValue(A, B) == vrGreaterThan;
}

// COUNT(*): the argument is a star, with or without blanks around it.
bool IsCountOfRows(const std::string& Argument) {
    return Trim(Argument) == "*";
}

} // namespace

void TAggregate::SetFieldName(const std::string& Value) {
    if (Value == FFieldName) return;
    if (!FOwner || FOwner->IndexOf(Value, FGroupingLevel) >= 0) throw Exception(AlreadyExists(Value));
    FFieldName = Value;
}

void TAggregate::SetFieldValue(const Variant& Value) {
    // The type is compared as well as the value, so an equal value of another type still replaces
    // the old one.
    if (Value.VType() == FFieldValue.VType() && Value == FFieldValue) return;
    FFieldValue = Value;
}

// Rebuilds the text from the operator and the bare argument, so an expression set as "sum( Price
// )" reads back as "SUM(Price)". Without a known operator it is empty.
std::string TAggregate::Expression() const {
    switch (FOperator) {
    case aoSum:
        return "SUM(" + FExpression + ")";
    case aoAvg:
        return "AVG(" + FExpression + ")";
    case aoCount:
        return "COUNT(" + FExpression + ")";
    case aoMin:
        return "MIN(" + FExpression + ")";
    case aoMax:
        return "MAX(" + FExpression + ")";
    default:
        return std::string();
    }
}

void TAggregate::SetExpression(const std::string& Value) {
    if (Value == FExpression) return;
    const std::string text = Trim(Value);
    // Five characters are enough for COUNT, the longest name; the others are matched on their
    // first three. For "sum( Price )" the part after the parenthesis is "Price )", and dropping
    // the last character and trimming leaves "Price".
    const std::string func = UpperCase(text.substr(0, 5));
    const size_t open = text.find('(');
    std::string inner = Trim(open == std::string::npos ? text : text.substr(open + 1));
    if (!inner.empty()) inner.pop_back();
    inner = Trim(inner);
    TAggOperator op;
    if (func == "COUNT")
        op = aoCount;
    else if (func.compare(0, 3, "SUM") == 0)
        op = aoSum;
    else if (func.compare(0, 3, "AVG") == 0)
        op = aoAvg;
    else if (func.compare(0, 3, "MIN") == 0)
        op = aoMin;
    else if (func.compare(0, 3, "MAX") == 0)
        op = aoMax;
    else
        throw Exception(SIllegalAggregate);
    // Both fields change only once the function is recognised, so an illegal expression leaves the
    // aggregate as it was.
    FExpression = inner;
    FOperator = op;
    ChangeAggregate();
}

void TAggregate::SetActive(bool Value) {
    if (Value == FActive) return;
    FActive = Value;
    // Switching on computes the value at once; switching off returns early in ChangeAggregate and
    // leaves the last value in place.
    ChangeAggregate();
}

// Computes the value by walking the whole dataset, which moves its current record. An inactive
// aggregate, a closed dataset or an unset operator leaves the old value untouched.
void TAggregate::ChangeAggregate() {
    TCustomDADataSet* ds = FOwner ? FOwner->CustomDataSet() : nullptr;
    if (!FActive || !ds || !ds->Active()) return;
    if (FOperator == aoUknown) return;
    const TBookmark bookmark = ds->GetBookmark();
    ds->DisableControls();
    // Runs on every way out, including the early return for COUNT(*) and an exception from a
    // record, so the controls are always enabled again.
    platform::ScopeExit back([&] {
        try {
            if (!bookmark.empty()) ds->GotoBookmark(bookmark);
        } catch (...) {
            // The record may be gone; the dataset stays where it is.
        }
        ds->EnableControls();
    });
    ds->First();
    // COUNT(*) counts every record; every other aggregate, as in SQL, looks
    // only at the records whose value is not Null.
    if (FOperator == aoCount && IsCountOfRows(FExpression)) {
        FFieldValue = Variant(ds->RecordCount());
        return;
    }
    int counted = 0;
    Variant value = Null();
    for (; !ds->Eof(); ds->Next()) {
        const Variant v = ds->GetAggregateValue(FExpression);
        if (v.IsNull() || v.IsEmpty()) continue;
        // The first value found is taken as it is, so Null never enters an addition or a
        // comparison.
        if (counted++ == 0) {
            value = v;
            continue;
        }
        switch (FOperator) {
        case aoSum:
        case aoAvg:
            value = VarAdd(value, v);
            break;
        case aoMin:
            if (IsGreater(value, v)) value = v;
            break;
        case aoMax:
            if (IsGreater(v, value)) value = v;
            break;
        default:
            break;
        }
    }
    // For the values 4, Null and 8, AVG has added up 12 with counted at 2 and gives 6. With no
    // value at all COUNT gives 0 and the others stay Null.
    if (FOperator == aoCount)
        value = Variant(counted);
    else if (FOperator == aoAvg && counted > 0)
        value = Variant(value.AsDouble() / counted);
    FFieldValue = value;
}

// Copies only the name and the value; the expression, operator and active state stay. The name is
// set directly, without the duplicate check of SetFieldName.
void TAggregate::Assign(const TAggregate& Source) {
    if (&Source == this) return;
    FFieldName = Source.FFieldName;
    SetFieldValue(Source.FFieldValue);
}

void TAggregate::Assign(const TAggregateField& Source) {
    FFieldName = Source.FullName();
    SetFieldValue(Source.Value());
}

TAggregate* TAggregates::Add(const std::string& Name, int GroupingLevel) {
    // Checked before the item is appended, so a duplicate name leaves the list unchanged.
    if (IndexOf(Name, GroupingLevel) >= 0) throw Exception(AlreadyExists(Name));
    FItems.push_back(std::make_unique<TAggregate>(this));
    TAggregate* item = FItems.back().get();
    item->SetFieldName(Name);
    item->SetGroupingLevel(GroupingLevel);
    // The list keeps ownership. The pointer stays valid while the list grows, because the items
    // are held by unique_ptr, and ends with Delete.
    return item;
}

void TAggregates::Delete(int Index) {
    // Index must be that of an existing item, since it is not checked. Later items move down by
    // one.
    FItems.erase(FItems.begin() + Index);
}

// Names compare without regard to case. A GroupingLevel of 0 or less matches an item of any level;
// a positive one must be equal.
int TAggregates::IndexOf(const std::string& Name, int GroupingLevel) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameText(FItems[i]->FFieldName, Name) &&
            (GroupingLevel <= 0 || FItems[i]->FGroupingLevel == GroupingLevel))
            return static_cast<int>(i);
    return -1;
}

// Folds one more value into a running result: with aoMin, the values 5, 3 and 7 leave 3. Null is
// ignored, so an item is created only by the first real value.
void TAggregates::AddAgg(const std::string& Name, const Variant& Value, int GroupingLevel,
                         TAggOperator Operator) {
    if (Value.IsNull() || Value.IsEmpty()) return;
    const int i = IndexOf(Name, GroupingLevel);
    if (i < 0) {
        Add(Name, GroupingLevel)->FFieldValue = Value;
        return;
    }
    TAggregate& item = *FItems[static_cast<size_t>(i)];
    switch (Operator) {
    case aoSum:
    case aoAvg:
        item.FFieldValue = item.FFieldValue.IsNull() ? Value : VarAdd(item.FFieldValue, Value);
        break;
    case aoMin:
        if (item.FFieldValue.IsNull() || IsGreater(item.FFieldValue, Value)) item.FFieldValue = Value;
        break;
    case aoMax:
        if (item.FFieldValue.IsNull() || IsGreater(Value, item.FFieldValue)) item.FFieldValue = Value;
        break;
    default:
        break;
    }
}

Variant TAggregates::GetValue(const std::string& Name, int GroupingLevel) const {
    const int i = IndexOf(Name, GroupingLevel);
    // An unknown name gives Null, just as an aggregate without values does.
    return i < 0 ? Null() : FItems[static_cast<size_t>(i)]->FieldValue();
}

void TAggregates::ChangeAggregates() {
    // Each active aggregate makes its own pass over the dataset. The test comes before the
    // decrement takes effect, so the unsigned index ends cleanly at 0, also for an empty list.
    for (size_t i = FItems.size(); i-- > 0;)
        FItems[i]->ChangeAggregate();
}
