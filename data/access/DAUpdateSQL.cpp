// The update-SQL component: checks of its carrying components and running
// one of its statements through the dataset's updater.
#include "data/access/DAUpdateSQL.h"

#include "data/access/DADataSet.h"
#include "data/access/DADataSetService.h"
#include "data/access/DADataSetUpdater.h"
#include "data/access/DASQL.h"
#include "data/access/Uni.h"
#include "framework/NumberFormat.h"

namespace {

constexpr const char* SUpdateComponentCircularReferences =
    "Circular references are not allowed between TCustomDADataset and TCustomDAUpdateSQL objects";
constexpr const char* SUpdateComponentInvalidType = "Only %s and %s objects are allowed in update properties";
constexpr const char* SDataSetNotDefined = "DataSet must be defined";

} // namespace

TCustomDAUpdateSQL::TCustomDAUpdateSQL(TComponent* Owner) : TComponent(Owner) {}

TCustomDAUpdateSQL::~TCustomDAUpdateSQL() {
    // Detaches from the dataset only while it still names this component; a dataset that has since
    // been given another update object keeps that one.
    if (FDataSet && FDataSet->UpdateObject() == this) FDataSet->SetUpdateObject(nullptr);
}

TStatementType TCustomDAUpdateSQL::StatementOf(TUpdateRecKind Kind) {
    switch (Kind) {
    case ukInsert:
        return stInsert;
    case ukDelete:
        return stDelete;
    // ukUpdate and values without a case of their own land here, whereas UpdateKindToStatementType
    // in DBAccess.cpp asserts on an unknown kind.
    default:
        return stUpdate;
    }
}

bool TCustomDAUpdateSQL::IsDataSetClass(const TComponent* Component) const {
    return dynamic_cast<const TCustomDADataSet*>(Component) != nullptr;
}

bool TUniUpdateSQL::IsDataSetClass(const TComponent* Component) const {
    return dynamic_cast<const TCustomUniDataSet*>(Component) != nullptr;
}

bool TCustomDAUpdateSQL::IsSQLClass(const TComponent* Component) const {
    return dynamic_cast<const TCustomDASQL*>(Component) != nullptr;
}

bool TUniUpdateSQL::IsSQLClass(const TComponent* Component) const {
    return dynamic_cast<const TUniSQL*>(Component) != nullptr;
}

// Validation comes before any change, so a refused value leaves the slot as it was. The class
// checks are virtual: TUniUpdateSQL narrows them to its own classes and names those in the
// message. Null skips the checks and empties the slot.
void TCustomDAUpdateSQL::SetObjectIndex(TStatementType Index, TComponent* Value) {
    if (Value) {
        if (!IsDataSetClass(Value) && !IsSQLClass(Value))
            throw Exception(Format(SUpdateComponentInvalidType, {DataSetClassName(), SQLClassName()}));
        if (Value == FDataSet) throw Exception(SUpdateComponentCircularReferences);
    }
    if (FUpdateObject[Index] == Value) return;
    if (FUpdateObject[Index]) FUpdateObject[Index]->RemoveFreeNotification(this);
    FUpdateObject[Index] = Value;
    // Asks for notice of the component's destruction, so that Notification can null the raw
    // pointer before it dangles.
    if (Value) Value->FreeNotification(this);
}

// Keeps the same rule as SetObjectIndex from the other side: the dataset may not also sit in a
// statement slot. Null passes without the search.
void TCustomDAUpdateSQL::SetDataSet(TCustomDADataSet* Value) {
    if (Value == FDataSet) return;
    if (Value)
        for (TComponent* c : FUpdateObject)
            if (c == Value) throw Exception(SUpdateComponentCircularReferences);
    FDataSet = Value;
}

void TCustomDAUpdateSQL::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    // Runs through the whole array without stopping at a match, because one component may fill
    // several slots.
    for (TComponent*& c : FUpdateObject)
        if (c == AComponent) c = nullptr;
    if (AComponent == FDataSet) FDataSet = nullptr;
}

// Takes the text by update kind and hands the updater the matching statement as a bit. A missing
// dataset and a dataset without an updater raise the same error.
void TCustomDAUpdateSQL::ExecSQL(TUpdateRecKind Kind) {
    if (!FDataSet) throw Exception(SDataSetNotDefined);
    TDADataSetUpdater* updater = FDataSet->Updater();
    if (!updater) throw Exception(SDataSetNotDefined);
    updater->PerformSQL(GetSQL(Kind), StatementBit(StatementOf(Kind)));
}

void TCustomDAUpdateSQL::AssignTo(TPersistent* Dest) const {
    auto* d = dynamic_cast<TCustomDAUpdateSQL*>(Dest);
    if (!d) {
        TComponent::AssignTo(Dest);
        return;
    }
    // The setters run on the destination, so its own class checks and circular reference rule
    // apply, and a refusal there ends the copy part way.
    for (TStatementType kind : {stRefresh, stUpdate, stInsert, stDelete})
        d->SetSQLIndex(kind, GetSQLIndex(kind));
    d->SetDataSet(FDataSet);
    for (TStatementType kind : {stRefresh, stUpdate, stInsert, stDelete})
        d->SetObjectIndex(kind, GetObjectIndex(kind));
}
