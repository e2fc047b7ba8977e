// The SQL dataset: creation, provider objects and connection use,
// preparing, opening, fetching, executing, closing, refreshing and the
// property setters.
#include "data/access/DADataSet.h"
#include "data/access/DAAggregates.h"
#include "data/access/DAConditions.h"
#include "data/access/DADataTypeMap.h"
#include "data/access/DAEncryption.h"
#include "data/access/DASQLMonitor.h"
#include "data/access/DAUpdateSQL.h"
#include "data/storage/MemFilter.h"

#include "data/access/AccessAssert.h"
#include "data/access/DADataSetService.h"
#include "data/access/DADataSetUpdater.h"
#include "data/access/detail/ConnectionAccess.h"
#include "data/access/detail/DAMessages.h"
#include "framework/Cleanup.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <functional>

// These switches are plain globals, shared by the whole program rather than kept per dataset, so
// changing one affects datasets that are already open as well.
bool PreventPSKeyFields = true;
bool SQLGeneratorCompatibility = false;
// Read by DoOnReopen: when it is set, an open dataset is resynchronised each time its record set
// reports a reopen.
bool ResyncBeforeFetch = false;
bool OldFieldsReadOnly = false;
bool OldCachedUpdateLockMode = false;

namespace {

// The one list of statement kinds that have a text of their own. The constructor,
// GetUpdateSQLStatementTypes and AssignTo all loop over it, so a kind added here gets its list,
// its bit and its copy together.
constexpr TStatementType UpdateSQLKinds[] = {stInsert, stUpdate, stDelete, stLock, stRefresh, stRecCount};

// Pops the fail-over operation pushed for the current call when it ends.
class OperationScope {
public:
    // A null connection is accepted and turns the scope into a no-op, so callers need not test for
    // a dataset without a connection before declaring one.
    OperationScope(TCustomDAConnection* Connection, TConnLostCause Cause, bool Allow)
        : FConnection(Connection) {
        if (FConnection) FConnection->PushOperation(Cause, Allow);
    }
    ~OperationScope() {
        if (FConnection) FConnection->PopOperation();
    }
    // A copy would pop the same operation a second time and leave the connection's stack one entry
    // short.
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    TCustomDAConnection* FConnection;
};

// Gives an empty Variant when there is no command or when GetProp leaves the value untouched.
// Callers therefore test IsEmpty, or go through IntOf, before they convert the result.
Variant CommandProp(TCRCommand* Command, int Prop) {
    Variant v;
    if (Command) Command->GetProp(Prop, v);
    return v;
}

// Replaces both an empty and a Null value by the default, so that "the provider gave no number"
// can be told from a real 0 when the caller passes -1.
int IntOf(const Variant& V, int Default) {
    return V.IsEmpty() || V.IsNull() ? Default : V.AsInteger();
}

} // namespace

// ===========================================================================
// Creation
// ===========================================================================

TCustomDADataSet::TCustomDADataSet(TComponent* Owner)
    : TMemDataSet(Owner), FEncryption(std::make_unique<TDAEncryption>(this)) {
    for (TStatementType t : UpdateSQLKinds) {
        ACCESS_ASSERT(!FUpdateSQL[t], "Update SQL created twice", "DBAccess");
        FUpdateSQL[t] = std::make_unique<TStringList>();
        // The handler captures this dataset, which is why the destructor clears OnChange before it
        // lets go of the lists. Each edit of an update statement rescans the macros.
        FUpdateSQL[t]->OnChange = [this](TObject*) { ScanMacros(); };
    }
    // Remembers whether the object was created in a designer; Loaded clears the flag again.
    FDesignCreate = (ComponentState() & csDesigning) != 0;
    // The memory store the base made is replaced by the provider's record
    // set once a connection is known.
    SetIRecordSet(nullptr);
}

void TCustomDADataSet::SetUpdateObject(TCustomDAUpdateSQL* Value) {
    if (Value == FUpdateObject) return;
    // If this call throws, nothing has been changed yet: the previous update object is still
    // linked and still notifies this dataset.
    if (Value) Value->SetDataSet(this); // refuses a circular reference first
    if (FUpdateObject) {
        // The old object is unlinked only when it still points here. It may have been given to
        // another dataset in the meantime, and that link must survive.
        if (FUpdateObject->DataSet() == this) FUpdateObject->SetDataSet(nullptr);
        FUpdateObject->RemoveFreeNotification(this);
    }
    FUpdateObject = Value;
    // With the notification in place, Notification resets FUpdateObject when the object is
    // destroyed, so no dangling pointer is left.
    if (Value) Value->FreeNotification(this);
}

TAggregates& TCustomDADataSet::Aggregates() {
    if (!FAggregates) FAggregates = std::make_unique<TAggregates>(this);
    return *FAggregates;
}

// Switching on runs the whole calculation at once; switching off lets CalcAggregates return at its
// first test.
void TCustomDADataSet::SetAggregatesActive(bool Value) {
    if (Value == FAggregatesActive) return;
    FAggregatesActive = Value;
    CalcAggregates();
}

namespace {

// The kind of an aggregate field's expression by its function name ("COUNT"
// or "SUM", "AVG", "MIN", "MAX", in any case), aoUknown for anything else.
TAggOperator AggFieldKind(const std::string& Expression) {
    // Trimming and upper-casing come first, so " sum(Price)" is recognised as a sum. An empty
    // expression matches none of the names below and ends as aoUknown.
    const std::string text = UpperCase(Trim(Expression));
    if (text.compare(0, 5, "COUNT") == 0) return aoCount;
    const std::string func = text.substr(0, 3);
    if (func == "SUM") return aoSum;
    if (func == "AVG") return aoAvg;
    if (func == "MIN") return aoMin;
    if (func == "MAX") return aoMax;
    return aoUknown;
}

// The argument: the text between the first "(" and the last character.
std::string AggFieldArgument(const std::string& Expression) {
    const std::string text = Trim(Expression);
    const size_t open = text.find('(');
    // Also keeps the unsigned subtraction below from wrapping: "SUM(" has size 4 with the bracket
    // at 3, and 4 - 3 - 2 would become a huge number.
    if (open == std::string::npos || text.size() < open + 2) return std::string();
    return Trim(text.substr(open + 1, text.size() - open - 2));
}

// COUNT(*) counts rows; COUNT of anything else counts non-null values.
bool IsCountOfRows(TAggOperator Kind, const std::string& Expression) {
    return Kind == aoCount && AggFieldArgument(Expression) == "*";
}

// Returns null for a field of another class, for an inactive aggregate field and for a null
// pointer, so the callers need only one test.
TAggregateField* ActiveAggField(const TField* Field) {
    auto* field = dynamic_cast<TAggregateField*>(const_cast<TField*>(Field));
    return field && field->Active() ? field : nullptr;
}

} // namespace

// Rebuilds all totals by walking the dataset from the first record to the last. It runs after an
// open, post, delete, refresh and change of index, so its cost grows with the number of records
// and it must not be called for each row.
void TCustomDADataSet::CalcAggregates() {
    if (!FAggregatesActive || !Active()) return;
    if (FAggregates) FAggregates->ChangeAggregates();
    // The old totals are dropped before it is known whether a walk is needed. Otherwise a field
    // that was changed to a plain COUNT(*) would leave its former totals behind.
    if (FAggFieldValues) FAggFieldValues->Clear();
    FAggFieldCounts.clear();
    FAggGroupValues.clear();
    bool any = false;
    for (TField* f : AggFields()) {
        const TAggregateField* field = ActiveAggField(f);
        if (!field) continue;
        const TAggOperator kind = AggFieldKind(field->Expression());
        // A grouped COUNT needs the walk too: it counts its group's rows;
        // and so does a COUNT of an expression, which counts its non-null values.
        if ((kind != aoCount && kind != aoUknown) ||
            (kind == aoCount &&
             (!IsCountOfRows(kind, field->Expression()) || !AggGroupKey(field->GroupingLevel()).empty())))
            any = true;
    }
    // An ungrouped COUNT(*) needs no walk, because GetAggregateValue answers it from RecordCount.
    // When the dataset has nothing but such fields, the cursor is not moved.
    if (!any) return;
    if (!FAggFieldValues) FAggFieldValues = std::make_unique<TAggregates>(this);
    // The walk moves the dataset's real cursor. With controls disabled, bound controls do not
    // follow every step, and the scope exit below puts back the record and enables them again even
    // when the walk throws.
    DisableControls();
    const TBookmark bookmark = GetBookmark();
    platform::ScopeExit back([&] {
        // The walk may have failed on a record that is gone; the bookmark's
        // record is where the user was, and any other failure is the walk's.
        if (!bookmark.empty() && BookmarkValid(bookmark)) GotoBookmark(bookmark);
        EnableControls();
    });
    // Each step adds one record's share to the totals. FAggFieldValues has to exist by now, since
    // ChangeAggregate uses it without a test.
    for (First(); !Eof(); Next())
        ChangeAggregate();
}

// Builds a text that is equal for two records exactly when they belong to one group of the index.
// An empty text means "not grouped", and both the walk and GetAggregateValue then take their
// ungrouped path. This is also the result when the level is 0 or the index has no fields.
std::string TCustomDADataSet::AggGroupKey(int Level) {
    TMemData* data = MemData();
    if (Level <= 0 || !data || !Active()) return std::string();
    // A level beyond the index's fields groups by all of them.
    const int count = std::min(Level, data->IndexFieldCount());
    std::string key;
    for (int i = 0; i < count; ++i) {
        const TSortColumn& column = data->GetIndexField(i);
        TField* field = column.FieldDesc ? GetField(column.FieldDesc) : nullptr;
        // A sort column without a field object gives an empty value, which is then tagged like a
        // Null.
        const Variant value = field ? field->AsVariant() : Variant();
        // Each value tagged, so that Null and "" and the borders between
        // values stay apart.
        if (value.IsNull() || value.IsEmpty()) {
            key += '\x01';
            continue;
        }
        std::string text = VarToStr(value);
        // A case-insensitive index puts "a" and "A" in one group.
        if (column.SortType == stCaseInsensitive) text = AnsiUpperCase(text);
        // The length before the text keeps the borders unambiguous: the pair "a", "bc" gives 1:a
        // and 2:bc, while "ab", "c" gives 2:ab and 1:c. Joined without lengths, both would read
        // "abc" and share a group.
        key += '\x02' + std::to_string(text.size()) + ':' + text;
    }
    return key;
}

// Adds the current record to the totals of each active aggregate field. Grouped totals go to
// FAggGroupValues and ungrouped ones to FAggFieldValues with FAggFieldCounts, and
// GetAggregateValue reads them back by the same keys.
void TCustomDADataSet::ChangeAggregate() {
    for (TField* f : AggFields()) {
        const TAggregateField* field = ActiveAggField(f);
        if (!field) continue;
        const TAggOperator kind = AggFieldKind(field->Expression());
        if (kind == aoUknown) continue;
        const std::string group = AggGroupKey(field->GroupingLevel());
        // The first record of a group creates its entry here. The name is upper-cased because the
        // lookup in GetAggregateValue upper-cases it too; a different spelling would miss the
        // entry.
        TAggGroupValue* grouped =
            group.empty() ? nullptr
                          : &FAggGroupValues[{UpperCase(field->FullName()), field->GroupingLevel(), group}];
        // Rows is raised before the Null test and Counted after it. For the values 10, Null and
        // 20, Rows ends at 3, Counted at 2 and the sum at 30, so COUNT(*) is 3 and AVG is 15.
        if (grouped) ++grouped->Rows;
        // COUNT(*) has nothing to evaluate: its groups were counted just above, and without groups
        // RecordCount gives the answer.
        if (IsCountOfRows(kind, field->Expression())) continue;
        const std::string argument = AggFieldArgument(field->Expression());
        // A bare field is read as the field: the expression evaluator gives
        // no Null for a null column, and a Null must not count in an average.
        const TField* column = FindField(argument);
        const Variant value = column ? column->AsVariant() : GetAggregateValue(argument);
        if (value.IsNull() || value.IsEmpty()) continue;
        if (grouped) {
            Variant& total = grouped->Value;
            // The first value starts the total, so MIN and MAX never compare with an invented
            // zero. With 7 and 9, MIN stays 7.
            if (grouped->Counted == 0)
                total = value;
            else if (kind == aoSum || kind == aoAvg)
                total = VarAdd(total, value);
            else if (kind == aoMin && VarCompareValue(total, value) == vrGreaterThan)
                total = value;
            else if (kind == aoMax && VarCompareValue(value, total) == vrGreaterThan)
                total = value;
            ++grouped->Counted;
            continue;
        }
        // AVG is added up here like a sum and divided only on reading, which is why the number of
        // values is kept beside it in FAggFieldCounts.
        FAggFieldValues->AddAgg(field->FullName(), value, field->GroupingLevel(), kind);
        ++FAggFieldCounts[{UpperCase(field->FullName()), field->GroupingLevel()}];
    }
}

// Reads a total that CalcAggregates has stored; apart from an ungrouped COUNT(*), nothing is
// worked out from the records here. A field that is not an active aggregate gives Null.
Variant TCustomDADataSet::GetAggregateValue(const TField* Field) {
    const TAggregateField* field = ActiveAggField(Field);
    if (!field) return Null();
    Variant value;
    const std::string name = field->FullName();
    const int level = field->GroupingLevel();
    // The stored value of exactly this level: a level-0 field must not read
    // the value of a namesake at another level.
    const auto stored = [&]() -> Variant {
        if (!FAggFieldValues) return Null();
        for (int i = 0; i < FAggFieldValues->Count(); ++i) {
            const TAggregate* item = FAggFieldValues->Items(i);
            if (item->GroupingLevel() == level && SameText(item->FieldName(), name))
                return item->FieldValue();
        }
        return Null();
    };
    const TAggOperator kind = AggFieldKind(field->Expression());
    // For an unknown function the group is left empty on purpose, so that control reaches the
    // switch below and its exception instead of the grouped branch.
    const std::string group = kind == aoUknown ? std::string() : AggGroupKey(level);
    if (!group.empty()) {
        // The value of the current record's group.
        const auto found = FAggGroupValues.find({UpperCase(name), level, group});
        const TAggGroupValue none;
        // A group with no entry is read as an empty total instead of adding one, so reading a
        // field leaves the map unchanged.
        const TAggGroupValue& g = found == FAggGroupValues.end() ? none : found->second;
        // With aggregates switched off a grouped field is Null, even a COUNT. Otherwise a number
        // from an earlier walk could be shown as current.
        if (!FAggregatesActive)
            value = Null();
        else if (kind == aoCount)
            value = Variant(IsCountOfRows(kind, field->Expression()) ? g.Rows : g.Counted);
        else if (g.Counted == 0)
            value = Null();
        else if (kind == aoAvg)
            value = Variant(g.Value.AsDouble() / g.Counted);
        else
            value = g.Value;
        // Counts leave before the formatting below, so a COUNT stays a plain number even when the
        // field has a currency flag or a display format.
        if (value.IsNull() || kind == aoCount) return value;
        // Currency takes precedence over the display format. The result is the formatted text and
        // no longer a number: 12.5 becomes "12.50".
        if (field->Currency()) return Variant(FormatFloat("0.00", value.AsDouble()));
        if (!field->DisplayFormat().empty())
            return Variant(FormatFloat(field->DisplayFormat(), value.AsDouble()));
        return value;
    }
    switch (kind) {
    case aoCount:
        if (IsCountOfRows(kind, field->Expression())) {
            // Answered from the dataset's own count, which is why this case works without a walk
            // and does not depend on FAggregatesActive.
            value = Variant(Active() ? RecordCount() : 0);
        } else {
            const auto count = FAggFieldCounts.find({UpperCase(name), level});
            value = Variant(FAggregatesActive && count != FAggFieldCounts.end() ? count->second : 0);
        }
        break;
    case aoSum:
    case aoMin:
    case aoMax:
        value = stored();
        break;
    case aoAvg: {
        // The stored value is still the sum at this point. Without a count above zero the average
        // is Null, which also rules out a division by zero.
        value = stored();
        const auto count = FAggFieldCounts.find({UpperCase(name), level});
        if (!value.IsNull() && !value.IsEmpty() && count != FAggFieldCounts.end() && count->second > 0)
            value = Variant(value.AsDouble() / count->second);
        else
            value = Null();
        break;
    }
    default:
        // Reached for an expression whose function is none of the five known ones, whether or not
        // the dataset is open.
        throw Exception("Illegal aggregate expression");
    }
    if (value.IsNull() || value.IsEmpty()) return value;
    if (field->Currency()) return Variant(FormatFloat("0.00", value.AsDouble()));
    if (!field->DisplayFormat().empty())
        return Variant(FormatFloat(field->DisplayFormat(), value.AsDouble()));
    return value;
}

void TCustomDADataSet::ResetAggField(TField* Field) {
    auto* field = dynamic_cast<TAggregateField*>(Field);
    // A field that belongs to another dataset is ignored, as recalculating here would not change
    // its value.
    if (!field || field->DataSet() != this) return;
    // The handle is cast without a check, so a field's Handle must hold a TAggregate or be null.
    if (field->Handle()) static_cast<TAggregate*>(field->Handle())->Assign(*field);
    CalcAggregates();
}

void TCustomDADataSet::DoAfterPost() {
    // The totals are brought up to date before the base method runs, so whatever it calls already
    // reads values that include the posted record. The delete and refresh methods below keep the
    // same order.
    CalcAggregates();
    TMemDataSet::DoAfterPost();
}

void TCustomDADataSet::DoAfterDelete() {
    CalcAggregates();
    TMemDataSet::DoAfterDelete();
}

void TCustomDADataSet::DoAfterRefresh() {
    CalcAggregates();
    TMemDataSet::DoAfterRefresh();
}

namespace {

// Whether a field the expression reads is Null on the current record. The
// expression evaluator reads a null column as its type's zero; for an
// aggregate, as in SQL, a Null operand makes the whole value Null (a test
// for IS [NOT] NULL excepted, which reads the nullness itself).
bool ReadsANull(const TExpressionNode* Node, const std::function<bool(TFieldDesc*)>& IsNull) {
    // Operands of one node are chained through NextOperand and followed by the loop, while the
    // left and right branches are followed by recursion. A null test is skipped with its whole
    // subtree, but its neighbours in the chain are still looked at.
    for (; Node; Node = Node->NextOperand) {
        if (Node->NodeType == ntIsNull || Node->NodeType == ntIsNotNull) continue;
        if (Node->NodeType == ntField && Node->FieldDesc && IsNull(Node->FieldDesc)) return true;
        if (ReadsANull(Node->LeftOperand, IsNull) || ReadsANull(Node->RightOperand, IsNull)) return true;
    }
    return false;
}

} // namespace

// Evaluates an expression for the current record only. The expression is compiled anew at each
// call, and ChangeAggregate calls this for each record when the argument is not a bare field name.
Variant TCustomDADataSet::GetAggregateValue(const std::string& Expression) {
    TAggregateExpression expression(FData.get(), Expression);
    expression.CreateExpression();
    if (!expression.Expression()) throw Exception("Illegal aggregate expression");
    const bool readsNull = ReadsANull(expression.Expression(), [this](TFieldDesc* Desc) {
        const TField* field = GetField(Desc);
        // A column without a field object is still checked, directly in the record buffer;
        // otherwise its Null would be evaluated as a zero.
        return field ? field->IsNull() : FData->GetNull(*Desc, ActiveBuffer());
    });
    if (readsNull) return Null();
    // The evaluator reads from the buffer set in FData, so the active record is put there for this
    // one call. The scope exit restores the former buffer even when Eval throws, since others that
    // evaluate expressions on FData rely on it.
    void* saved = FData->GetExpressionRecBuf();
    FData->SetExpressionRecBuf(ActiveBuffer());
    platform::ScopeExit restore([&D = *FData, Saved = saved] { D.SetExpressionRecBuf(Saved); });
    Variant value;
    bool calcFieldUsed = false;
    FData->Eval(expression.Expression(), calcFieldUsed, value);
    return value;
}

TDAConditions& TCustomDADataSet::Conditions() {
    if (!FConditions) FConditions = std::make_unique<TDAConditions>(this);
    return *FConditions;
}

TCustomDADataSet::~TCustomDADataSet() {
    // Closing and unpreparing come first because both give back connection uses and still need the
    // service, the command and the record set that are released below.
    RunInDestructor([&] { Close(); });
    RunInDestructor([&] { UnPrepare(); });
    ReleaseCursorConnection();
    if (FRegistered && FConnection) FConnection->UnRegisterClient(this);
    FRegistered = false;
    // The handlers call ScanMacros on this object, so they are removed before its parts are taken
    // down.
    for (auto& list : FUpdateSQL)
        if (list) list->OnChange = nullptr;
    // The command works with FICommand, which belongs to the record set, and the service's
    // generator points at that record set. Both therefore go before FreeIRecordSet.
    FCommand.reset();
    FDataSetService.reset();
    FreeIRecordSet();
    FUpdateSQL = {};
}

// Created at first use and handed the current FICommand, which is null until a record set exists.
// Later changes of the record set reach it through SetIRecordSet.
TCustomDASQL& TCustomDADataSet::Command() {
    if (!FCommand) {
        FCommand = CreateCommand();
        FCommand->SetDataSet(this);
        FCommand->SetICommand(FICommand);
    }
    return *FCommand;
}

std::unique_ptr<TCustomDASQL> TCustomDADataSet::CreateCommand() {
    return std::make_unique<TCustomDASQL>(nullptr);
}

std::unique_ptr<TDADataSetOptions> TCustomDADataSet::CreateOptions() {
    return std::make_unique<TDADataSetOptions>(this);
}

// Built at first use through CreateOptions. The constructor does not touch it, because its
// SetIRecordSet(nullptr) call ends before the part that reads the options.
TDADataSetOptions& TCustomDADataSet::Options() {
    if (!FOptions) FOptions = CreateOptions();
    return *FOptions;
}

TSmartFetchOptions& TCustomDADataSet::SmartFetch() {
    if (!FSmartFetchOptions) FSmartFetchOptions = std::make_unique<TSmartFetchOptions>(this);
    return *FSmartFetchOptions;
}

TStatementTypes TCustomDADataSet::GetUpdateSQLStatementTypes() const {
    TStatementTypes set = 0;
    for (TStatementType t : UpdateSQLKinds)
        set |= StatementBit(t);
    return set;
}

TStringList& TCustomDADataSet::UpdateSQL(TStatementType Type) {
    // Asking for a kind without a list is a programming error and not an empty statement; test
    // HasUpdateSQL first, as AssignTo does.
    ACCESS_ASSERT(HasUpdateSQL(Type), "No update SQL of that kind", "DBAccess");
    return *FUpdateSQL[Type];
}

TDAParam* TCustomDADataSet::ParamByName(const std::string& Name) {
    return Params().ParamByName(Name);
}

TDAParam* TCustomDADataSet::FindParam(const std::string& Name) {
    return Params().FindParam(Name);
}

// Only values are taken over through AssignValues; the parameter list itself belongs to the SQL
// text.
void TCustomDADataSet::SetParams(const TDAParams& Value) {
    Params().AssignValues(Value);
}

// ===========================================================================
// Provider objects and connection use
// ===========================================================================

TDataSetServiceClass TCustomDADataSet::GetDataSetServiceClass() const {
    // Pairs the type of the service with a function that creates it. The function casts the
    // dataset without a check, so it may be called for a TCustomDADataSet only, and it runs Init
    // before anyone can see the service.
    return {ServiceFactory().TypeInfo(), [](TMemDataSet* ds) -> std::unique_ptr<TDataSetService> {
                auto* self = static_cast<TCustomDADataSet*>(ds);
                std::unique_ptr<TDADataSetService> service = self->ServiceFactory().Create();
                service->Init(self);
                return service;
            }};
}

TDADataSetServiceClass TCustomDADataSet::ServiceFactory() const {
    return ClassRefOf<TDADataSetService, TDADataSetService>();
}

void TCustomDADataSet::SetDataSetService(std::unique_ptr<TDataSetService> Value) {
    // The pointer is taken before the move, because Value is empty afterwards. The base owns the
    // service; FDAService only saves the cast on later calls.
    FDAService = dynamic_cast<TDADataSetService*>(Value.get());
    TMemDataSet::SetDataSetService(std::move(Value));
    // The generator and the record set have to know each other. Either may be created first, so
    // this link is made both here and in SetIRecordSet, by whichever comes second.
    if (auto* service = DAService(); service && FIRecordSet)
        if (TDASQLGenerator* gen = service->SQLGenerator()) {
            FIRecordSet->SetSQLGenerator(gen);
            gen->SetIRecordSet(FIRecordSet);
        }
}

TDADataSetService* TCustomDADataSet::DAService() {
    // Asked dozens of times an open: the cast is made when the service is set.
    return DataSetService() ? FDAService : nullptr;
}

// Can return null when the service is of another class, so the result has to be tested.
TDADataSetUpdater* TCustomDADataSet::Updater() {
    CheckDataSetService();
    return DAService() ? DAService()->DAUpdater() : nullptr;
}

void TCustomDADataSet::CreateIRecordSet() {
    TCustomDAConnection* connection = UsedConnection();
    if (!connection) {
        SetIRecordSet(nullptr);
        return;
    }
    std::unique_ptr<TCRRecordSet> rs = connection->CreateIRecordSet();
    SetIRecordSet(std::unique_ptr<TData>(rs.release()));
}

// Makes sure the record set fits the provider of the connection in use. BeginConnection calls it
// each time, so it must cost little when nothing has changed.
void TCustomDADataSet::CheckIRecordSet() {
    TCustomDAConnection* connection = UsedConnection();
    if (!connection) return;
    if (TCRConnection* ic = connection->IConnection()) {
        // The class has to match exactly: a record set of a derived or another provider's class is
        // replaced. This is what swaps the record set after a move to a connection of a different
        // provider.
        if (FIRecordSet && ic->GetRecordSetClass().IsExactClassOf(FIRecordSet)) return;
        CreateIRecordSet();
        return;
    }
    // Without a provider connection the class cannot be compared, so an existing record set is
    // kept and only a missing one is created.
    if (!FIRecordSet) CreateIRecordSet();
}

// Installs a new record set and gives it the complete state of this dataset. The settings are kept
// in the dataset's own fields, because a setter may run before any record set exists and because a
// record set can be replaced later.
void TCustomDADataSet::SetIRecordSet(std::unique_ptr<TData> Value) {
    TMemDataSet::SetIRecordSet(std::move(Value));
    // Null for a plain memory store. FIRecordSet and FICommand are then both null, and the rest of
    // the class takes that to mean "no provider yet".
    FIRecordSet = dynamic_cast<TCRRecordSet*>(FData.get());
    if (FIRecordSet) {
        TCRRecordSet* rs = FIRecordSet;
        rs->SetConnection(FConnection ? FConnection->IConnection() : nullptr);
        rs->SetTransaction(FTransaction ? FTransaction->ITransaction() : nullptr);
        // Borrowed and not owned: the command lives as long as this record set, so the pointer is
        // renewed at each change.
        FICommand = rs->GetCommand();
        // A new record set has none of the earlier settings, so each is passed again. A setting
        // that is passed on by its setter has to be added here too, or it would be lost when the
        // record set is replaced.
        rs->SetProp(prUniDirectional, FUniDirectional);
        rs->SetProp(prFetchRows, FFetchRows);
        rs->SetProp(prFetchAll, FFetchAll);
        rs->SetProp(prReadOnly, FReadOnly);
        rs->SetProp(prRoAfterUpdate, (FRefreshOptions & RefreshBit(roAfterUpdate)) != 0);
        rs->SetProp(prKeyFields, FKeyFields);
        rs->SetProp(prUpdatingTable, FUpdatingTable);
        rs->SetEncryptor(FEncryption->Encryptor());
        rs->SetProp(prEncryptedFields, Variant(std::string_view(FEncryption->Fields())));
        TDADataSetOptions& o = Options();
        rs->SetProp(prLongStrings, o.LongStrings());
        rs->SetProp(prFlatBuffers, o.FlatBuffers());
        rs->SetTrimFixedChar(o.TrimFixedChar());
        rs->SetTrimVarChar(o.TrimVarChar());
        rs->SetSetEmptyStrToNull(o.SetEmptyStrToNull());
        FICommand->SetProp(prQuoteNames, o.QuoteNames());
        rs->SetProp(prCompressBlobMode, static_cast<int>(o.CompressBlobMode()));
        rs->SetProp(prDefaultValues, o.DefaultValues());
        rs->SetProp(prFieldOrigins, static_cast<int>(o.FieldOrigins()));
        rs->SetProp(prFullRefresh, o.FullRefresh());
        rs->SetProp(prSetFieldsReadOnly, o.SetFieldsReadOnly());
        rs->SetProp(prExtendedFieldsInfo, o.ExtendedFieldsInfo());
        rs->SetProp(prInsertAllSetFields, o.InsertAllSetFields());
        FICommand->SetProp(prEnableBCD, o.EnableBCD());
        FICommand->SetProp(prEnableFmtBCD, o.EnableFMTBCD());
        TSmartFetchOptions& sf = SmartFetch();
        rs->SetSmartFetchState(sf.Enabled() ? sfMetaInfo : sfNone);
        rs->SetProp(prPrefetchedFields, sf.PrefetchedFields());
        rs->SetProp(prLiveBlockOnSmartFetch, sf.LiveBlock());
        // The text is read when the record set asks for it and not copied now, so a later change
        // of the key query takes effect without a new record set.
        rs->GetKeyValuesSQL = [this] { return Trim(SmartFetch().SQLGetKeyValues().Text()); };

        // All of these callbacks capture this dataset, so the record set must not outlive it; the
        // destructor frees it for that reason.
        rs->AfterExecFetch = [this](bool Result) { DoAfterExecFetch(Result); };
        rs->OnBeforeFetch = [this](bool& Cancel) { DoOnBeforeFetch(Cancel); };
        rs->OnAfterFetch = [this] { DoOnAfterFetch(); };
        rs->OnDataChanged = [this] { DoOnDataChanged(); };
        rs->OnReopen = [this] { DoOnReopen(); };
        rs->OnFieldsChanged = [this] {
            if (auto* s = DAService()) s->ClearFieldDescRefs();
        };
        rs->GetDBKeyList = [this](const std::string& Table, const std::string& Index) {
            return GetDBKeyList(Table, Index);
        };
        rs->FillExtFieldsInfo = [this] {
            CheckDataSetService();
            DataSetService()->PreInitCursor();
        };
        // The two requests form a pair: each connect request takes one use of the connection, and
        // the disconnect request gives back one.
        rs->OnConnectRequest = [this] { BeginConnection(true); };
        rs->OnDisconnectRequest = [this] { EndConnection(); };
        rs->SetComponent(this);
        if (auto* service = DAService())
            if (TDASQLGenerator* gen = service->SQLGenerator()) {
                rs->SetSQLGenerator(gen);
                gen->SetIRecordSet(rs);
            }
    } else {
        FICommand = nullptr;
    }
    // The command object would otherwise go on pointing at the FICommand of the record set that
    // has just been replaced.
    if (FCommand) FCommand->SetICommand(FICommand);
    if (FICommand) {
        FICommand->SetProp(prAutoCommit, FAutoCommit);
        FICommand->AfterExecute = [this](bool Result) { DoAfterExecute(Result); };
    }
}

// The dataset's own transaction counts only when the database supports several at once. Otherwise
// the connection's transaction is used, even if another one has been assigned.
TDATransaction* TCustomDADataSet::UsedTransaction() {
    TCustomDAConnection* connection = UsedConnection();
    if (!connection) return nullptr;
    if (connection->IsMultipleTransactionsSupported())
        if (TDATransaction* t = GetTransaction()) return t;
    return connection->UsedTransaction();
}

// Updates can run in a transaction of their own under the same condition; without one they share
// the transaction used for reading.
TDATransaction* TCustomDADataSet::UsedUpdateTransaction() {
    TCustomDAConnection* connection = UsedConnection();
    if (FUpdateTransaction && connection && connection->IsMultipleTransactionsSupported())
        return FUpdateTransaction;
    return UsedTransaction();
}

// Takes one use of the connection and of the transaction, and makes the record set and the service
// ready. With NoConnectCheck set, each successful call must be matched by exactly one
// EndConnection. Without it the link and the transaction are merely started when needed, and
// nothing has to be given back.
void TCustomDADataSet::BeginConnection(bool NoConnectCheck) {
    TCustomDAConnection* connection = UsedConnection();
    if (!connection) DatabaseError(damsg::SConnectionNotDefined);
    if (!connection->GetConnected() && !connection->Options().AllowImplicitConnect())
        DatabaseError(damsg::SConnectionNotConnected);
    // The lock is held to the end of the method, so a disconnect that starts in another thread
    // cannot fall between the test below and the registration of this dataset.
    TCriticalSectionGuard guard(access_detail::ConnectionAccess::RegisterLock(*connection));
    if (access_detail::ConnectionAccess::InProcessDisconnecting(*connection))
        DatabaseError(damsg::SConnectionNotConnected);
    if (NoConnectCheck)
        connection->InternalConnect();
    else if (!connection->GetConnected())
        connection->Connect();
    // Declared after the connect on purpose: a failed connect has taken no use and must give none
    // back, while any failure from here on returns the one just taken.
    platform::ScopeFail undo([&] {
        if (NoConnectCheck) connection->InternalDisconnect();
    });
    // True for a dataset that has no connection of its own and works through the one
    // UsedConnection finds. One with its own connection was registered in SetConnection.
    const bool needRegister = !FConnection && !FRegistered;
    CheckIRecordSet();
    CheckDataSetService();
    if (connection->IsMultipleTransactionsSupported()) {
        TDATransaction* t = UsedTransaction();
        if (!t) DatabaseError(damsg::STransactionNotAssigned);
        // Gains the transaction in the same counted way as the connection; EndConnection releases
        // it.
        if (NoConnectCheck)
            t->GainTransaction();
        else if (!t->GetActive())
            t->StartTransaction();
        if (FIRecordSet) FIRecordSet->SetTransaction(t->ITransaction());
    }
    if (needRegister) {
        connection->RegisterClient(this);
        FRegistered = true;
    }
    // Sets the provider connection for a dataset that has just been registered, and for a command
    // that has lost or never had one.
    if (FIRecordSet && (needRegister || !FIRecordSet->GetCommand()->GetConnection()))
        FIRecordSet->SetConnection(connection->IConnection());
}

// Gives back what BeginConnection(true) took, in reverse order: the transaction first, while its
// connection is still in use, and then the connection.
void TCustomDADataSet::EndConnection() {
    TCustomDAConnection* connection = UsedConnection();
    if (!connection) return;
    if (connection->IsMultipleTransactionsSupported())
        if (TDATransaction* t = UsedTransaction()) t->ReleaseTransaction();
    connection->InternalDisconnect();
}

// Gives back the use that an open cursor holds. The flag makes repeated calls harmless, so each
// path that ends a cursor can call this without knowing whether another has done so.
void TCustomDADataSet::ReleaseCursorConnection() {
    if (!FCursorConnectionHeld) return;
    // Cleared before EndConnection, so that a nested call or an exception cannot lead to the same
    // use being returned twice.
    FCursorConnectionHeld = false;
    EndConnection();
}

// The same scheme for the use that Execute takes. It has its own flag because a cursor opened by
// Execute holds a second use at the same time.
void TCustomDADataSet::ReleaseExecuteUse() {
    if (!FExecuteUseHeld) return;
    FExecuteUseHeld = false;
    EndConnection();
}

// With NeedClose the dataset is closed and unprepared, and the field definitions are read again at
// the next open. Without it only the record set lets go of the link, and the dataset stays open.
void TCustomDADataSet::Disconnect(bool NeedClose) {
    if (NeedClose) {
        Close();
        UnPrepare();
        FieldDefs().SetUpdated(false);
    } else if (FIRecordSet) {
        FIRecordSet->Disconnect();
    }
    if (FCommand) {
        FCommand->Params().Disconnect();
        TCustomDAConnection* connection = UsedConnection();
        if (!connection || !connection->Options().DisconnectedMode()) FCommand->SetIsSPInit(false);
    }
}

void TCustomDADataSet::ConnectionChanged(TCustomDAConnection* Connection, bool Connecting) {
    // A new link needs no action here: the dataset picks it up through BeginConnection when it
    // next needs it.
    if (Connecting) return;
    const bool keep = (Connection && Connection->Options().DisconnectedMode()) || FDisconnected;
    // The link is gone: uses this dataset held are gone with it.
    if (!keep) {
        // The flags are cleared before Disconnect, whose Close would otherwise call
        // ReleaseCursorConnection and give back a use on a link that no longer exists.
        FCursorConnectionHeld = false;
        FExecuteUseHeld = false;
    }
    Disconnect(!keep);
}

// Forgets the connection without calling it: no unregistering and no EndConnection, only the local
// state is reset.
void TCustomDADataSet::ClearConnection() {
    FRegistered = false;
    FCursorConnectionHeld = false;
    FExecuteUseHeld = false;
    FConnection = nullptr;
    if (FIRecordSet) FIRecordSet->SetConnection(nullptr);
}

void TCustomDADataSet::SetConnection(TCustomDAConnection* Value) {
    // Both comparisons are needed. Assigning null to a dataset that works through a connection
    // found by UsedConnection leaves FConnection equal, but it still has to go on and be detached
    // from that connection.
    if (Value == FConnection && Value == UsedConnection()) return;
    if (TCustomDAConnection* old = UsedConnection()) {
        // Everything that needs the old link comes before the unregistering: the cursor is closed,
        // the statement unprepared and any use still held is returned.
        Disconnect(true);
        ReleaseCursorConnection();
        if (FRegistered) old->UnRegisterClient(this);
        FRegistered = false;
        if (FConnection) RemoveFreeNotification(FConnection);
    }
    FConnection = Value;
    if (Value) {
        Value->RegisterClient(this);
        FRegistered = true;
        FreeNotification(Value);
        // Without a provider connection the record set class is not known yet; BeginConnection
        // then makes this check after connecting.
        if (Value->IConnection()) CheckIRecordSet();
        if (FIRecordSet) FIRecordSet->SetConnection(Value->IConnection());
    } else if (FIRecordSet) {
        FIRecordSet->SetConnection(nullptr);
    }
    DataEvent(dePropertyChange, 0);
}

void TCustomDADataSet::SetTransaction(TDATransaction* Value) {
    if (Value == FTransaction) return;
    // One component may serve as both transactions. Dropping the notification while
    // FUpdateTransaction still points at it would leave that pointer dangling when the component
    // is destroyed.
    if (FTransaction && FTransaction != FUpdateTransaction) RemoveFreeNotification(FTransaction);
    FTransaction = Value;
    if (Value) FreeNotification(Value);
    if (FIRecordSet) FIRecordSet->SetTransaction(Value ? Value->ITransaction() : nullptr);
}

void TCustomDADataSet::SetUpdateTransaction(TDATransaction* Value) {
    if (Value == FUpdateTransaction) return;
    // The same rule seen from the other side: the notification stays as long as FTransaction needs
    // it.
    if (FUpdateTransaction && FUpdateTransaction != FTransaction) RemoveFreeNotification(FUpdateTransaction);
    FUpdateTransaction = Value;
    if (Value) FreeNotification(Value);
}

// Clears the pointers to a component that is being destroyed. The tests are not exclusive, because
// one component can fill two roles, such as both transactions.
void TCustomDADataSet::Notification(TComponent* AComponent, TOperation Operation) {
    TMemDataSet::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (AComponent == FTransaction) FTransaction = nullptr;
    if (AComponent == FUpdateTransaction) FUpdateTransaction = nullptr;
    if (AComponent == FUpdateObject) FUpdateObject = nullptr;
    if (FEncryption && AComponent == FEncryption->Encryptor()) {
        FEncryption->EncryptorRemoved();
        if (FIRecordSet) FIRecordSet->SetEncryptor(nullptr);
    }
    if (AComponent == FConnection) {
        // The held uses are dropped without EndConnection, as the connection is going away and
        // must not be called any more.
        FRegistered = false;
        FCursorConnectionHeld = false;
        FExecuteUseHeld = false;
        FConnection = nullptr;
        if (FIRecordSet) FIRecordSet->SetConnection(nullptr);
    }
}

bool TCustomDADataSet::DAClientIsQuery() const {
    return FIRecordSet && FIRecordSet->RowsReturn();
}

std::unique_ptr<TCustomDADataSet> TCustomDADataSet::CreateUpdateDataSet() {
    TCustomDAConnection* connection = UsedConnection();
    // The cast of a null connection gives null as well, so a dataset without a connection takes
    // the plain branch below.
    auto* factory = dynamic_cast<TDADataSetFactory*>(connection);
    std::unique_ptr<TCustomDADataSet> ds;
    if (factory) {
        ds = factory->CreateDataSet(nullptr);
    } else {
        ds = std::make_unique<TCustomDADataSet>(nullptr);
        ds->SetConnection(connection);
    }
    return ds;
}

std::string TCustomDADataSet::GetDBKeyList(const std::string& TableName, const std::string& IndexName) {
    CheckDataSetService();
    ACCESS_ASSERT(DAService() != nullptr, "No dataset service", "DBAccess");
    return DAService()->GetDBKeyList(TableName, IndexName);
}

// ===========================================================================
// Preparing, opening and fetching
// ===========================================================================

bool TCustomDADataSet::GetIsQuery() {
    // This is the record set's own answer, whereas StatementReturnsRows looks at the SQL text.
    // Execute asks both before it runs a statement.
    return FIRecordSet && FIRecordSet->RowsReturn();
}

bool TCustomDADataSet::StatementReturnsRows() {
    if (!FICommand) return false;
    // Asked at every run: the text is looked at in place, not trimmed into a copy.
    const std::string& sql = FICommand->SQL();
    // True for an empty text too, since there is no character to fail the test. The cast matters:
    // bytes above 127, as in UTF-8 text, could be negative as plain char and would then pass for
    // blanks.
    if (std::all_of(sql.begin(), sql.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
        return false;
    const TParsedSQLType type = FICommand->ParseSQLType(FICommand->SQL());
    return type == qtSelect || type == qtSelectProc;
}

void TCustomDADataSet::InternalLast() {
    // The last row is known only once every row has arrived.
    if (FIRecordSet && FIRecordSet->Active() && !Fetched()) FIRecordSet->FetchAll();
    TMemDataSet::InternalLast();
}

// Prepares the statement and keeps one use of the connection until UnPrepare gives it back. It
// does nothing for a dataset that is already prepared or open, so no second use is taken.
void TCustomDADataSet::Prepare() {
    if (SmartFetch().Enabled()) DatabaseErrorFmt(damsg::SSmartFetchMode, {"Prepare"});
    if (Prepared() || Active()) return;
    BeginConnection(true);
    {
        // Returns the use when any step in this block fails, because UnPrepare will not do so for
        // a dataset that never became prepared.
        platform::ScopeFail undo([&] { EndConnection(); });
        // The master's values go into the parameters before WriteParams passes them to the
        // provider.
        if (!Options().LocalMasterDetail() && IsMasterDatasetActive()) SetMasterParams(Params(), nullptr);
        Command().CheckSQL(1);
        CheckDataSetService();
        Command().WriteParams(DAService()->NeedParamValuesOnPrepare());
        const TDASQLMonitorClass monitor = UsedConnection() ? UsedConnection()->SQLMonitorClass() : nullptr;
        const bool trace = MonitorTraces(monitor, FDebug, FLockDebug);
        unsigned messageId = 0;
        // The two trace calls enclose the prepare and share one messageId, with true before and
        // false after. When the prepare throws, the second call is not made.
        if (trace) TCustomDASQLMonitor::SQLPrepare(monitor, this, FinalSQL(), &Params(), messageId, true);
        TMemDataSet::Prepare();
        if (trace) TCustomDASQLMonitor::SQLPrepare(monitor, this, FinalSQL(), &Params(), messageId, false);
        // CommandProp gives an empty value when the provider does not answer, so emptiness is
        // tested before the conversion. Only a provider that described the parameters has them
        // copied back.
        if (CommandProp(FICommand, prUseDescribeParams).IsEmpty() == false &&
            CommandProp(FICommand, prUseDescribeParams).AsBoolean())
            Command().UpdateParams();
    }
    // The use stays with the prepared statement until UnPrepare.
}

void TCustomDADataSet::UnPrepare() {
    // Read before the base call, which ends the prepared state. It tells whether there is a use
    // from Prepare to return.
    const bool wasPrepared = Prepared();
    {
        // Returns the use even when the base method throws, since the prepared state it belonged
        // to is being given up.
        platform::ScopeExit cleanup([&] {
            if (wasPrepared) EndConnection();
        });
        TMemDataSet::UnPrepare();
    }
    // The updater's statements were kept for as long as this one was prepared, see CloseCursor, so
    // they end here with it.
    if (wasPrepared)
        if (auto* service = DAService())
            if (TDADataSetUpdater* updater = service->DAUpdater()) updater->UnprepareUpdateObjects();
    if (FIRecordSet) FIRecordSet->TablesInfo().Clear();
}

void TCustomDADataSet::SetActive(bool Value) {
    // A dataset saved open is opened from form data only when its
    // connection keeps design-time links (or at design time).
    if (Value && (FStreamedOpen || (ComponentState() & csLoading)) && !(ComponentState() & csDesigning) &&
        FConnection && !FConnection->Options().KeepDesignConnected())
        return;
    TMemDataSet::SetActive(Value);
}

void TCustomDADataSet::Loaded() {
    FDesignCreate = false;
    // Stays set while the base loads and during the open at the end, so that SetActive can tell an
    // open that comes from stored form data from one made by the program.
    FStreamedOpen = true;
    platform::ScopeExit cleanup([&] {
        FStreamedOpen = false;
        FStreamedActive = false;
    });
    TMemDataSet::Loaded();
    // Without a connection the open fails with "Connection is not defined"
    // and the load reports it.
    if (FStreamedActive) SetActive(true);
}

void TCustomDADataSet::DoBeforeExecute() {
    if (BeforeExecute) BeforeExecute(this);
}

void TCustomDADataSet::DoAfterExecuteEvent(bool Result) {
    if (AfterExecute) AfterExecute(this, Result);
}

TDADataSetMapRules& TCustomDADataSet::DataTypeMap() {
    // Created on demand; OpenCursor hands rules to the record set only when this object exists, so
    // a dataset without a map pays nothing.
    if (!FDataTypeMap) FDataTypeMap = std::make_unique<TDADataSetMapRules>(this);
    return *FDataTypeMap;
}

namespace {

// "Numeric(10,2)": a type name with the non-zero length and scale.
std::string SizedName(const std::string& name, int length, int scale) {
    // With neither a length nor a scale the bare name is returned. A length of 20 without a scale
    // gives "Varchar(20)", and a scale without a length still prints the length: "(0,2)".
    if (length <= 0 && scale <= 0) return name;
    std::string s = name + "(" + std::to_string(length);
    if (scale > 0) s += "," + std::to_string(scale);
    return s + ")";
}

} // namespace

TFieldType TCustomDADataSet::GetFieldType(TFieldDesc* FieldDesc, int& FieldSize, int& FieldLength,
                                          int& FieldScale) const {
    const TCRFieldDesc* field = FieldDesc ? FieldDesc->AsCRFieldDesc() : nullptr;
    const TCRMapRule* rule = field ? field->MapRule() : nullptr;
    // Without a mapping rule the base decides. With a rule there are three ways on: a converter
    // gives the mapped type, ignored rules fall back to the base, and anything else ends in the
    // exception below.
    if (!rule) return TMemDataSet::GetFieldType(FieldDesc, FieldSize, FieldLength, FieldScale);
    // A converter shows that the mapping is possible, so type, length and scale come from the
    // mapped description and not from the database column.
    if (field->OnDemandConverter()) {
        const TFieldType ft = GetFieldTypeMapClass().GetFieldType(field->GetMapDataType());
        FieldLength = field->GetMapLength();
        FieldScale = field->MapScale();
        FieldSize = GetFieldDefSize(ft, FieldLength);
        return ft;
    }
    if (FIRecordSet && FIRecordSet->DataTypeMap().IgnoreInvalidRules())
        return TMemDataSet::GetFieldType(FieldDesc, FieldSize, FieldLength, FieldScale);
    const TDBTypeInfo* db = DBTypeInfos().FindTypeInfo(field->DBType());
    const std::string from = db ? SizedName(db->Name(), field->DBLength(), field->DBScale())
                                : "Unknown(" + std::to_string(field->DBType()) + ")";
    // Starts as unknown and stays so when the lookup throws, so the message can always be
    // completed. The exception at the end is the one the user gets, with both types written out.
    TFieldType target = ftUnknown;
    try {
        target = GetFieldTypeMapClass().GetFieldType(rule->DataType());
    } catch (const Exception&) {
        // A target type the map does not know is named "Unknown" in the
        // error thrown below, which says what is wrong.
    }
    const TFieldTypeInfo* info = FieldTypeInfos().FindTypeInfo(target);
    const std::string to = info ? SizedName(info->FName, rule->FieldLength(), rule->FieldScale())
                                : "Unknown(" + std::to_string(int(target)) + ")";
    throw EUnsupportedDataTypeMapping("Unsupported data type mapping: \"" + from + "\" to \"" + to + "\"");
}

// Opens the cursor in a loop that starts again after a fail-over. A normal open keeps its
// connection use for the cursor, and ReleaseCursorConnection returns it later; an information
// query returns it before leaving.
void TCustomDADataSet::OpenCursor(bool InfoQuery) {
    TCustomDAConnection* connection = UsedConnection();
    OperationScope operation(connection, clOpen, connection ? connection->IsFailOverAllowed() : true);
    FPSCachedKeyFields.clear();
    BeginConnection(true);
    // Tested after the connection use was taken, so that use has to be returned here; an open
    // dataset already accounts for its own.
    if (Active()) {
        EndConnection();
        return;
    }
    // From here on the use belongs to the cursor. Setting the flag before the loop means that the
    // clean-up of a failed open returns it too.
    if (!InfoQuery) FCursorConnectionHeld = true;
    for (;;) {
        try {
            BeforeOpenCursor(InfoQuery);
            if (!Options().LocalMasterDetail()) {
                // An active master supplies current values. A master that is linked but closed has
                // none, so the parameters are only initialised.
                if (IsMasterDatasetActive())
                    SetMasterParams(Params(), nullptr);
                else if (IsConnectedToMaster())
                    InitMasterParams();
            }
            // When all rows are fetched at once, the number is known from the rows themselves and
            // a separate count query would be wasted. The zero tells GetRecordCount to rely on the
            // rows it holds.
            if (GetFetchAll() && !GetNonBlocking())
                FRecordCount = 0;
            else
                FRecordCount = Options().QueryRecCount() && DAService() ? DAService()->GetRecCount() : 0;
            if (!GetIsQuery() || Prepared()) DoBeforeExecute();
            Command().CheckSQL(1);
            Command().WriteParams(true);
            // The mapping rules have to be in the record set before the base opens it, because the
            // fields are described during that open.
            if (FDataTypeMap && FIRecordSet) FDataTypeMap->WriteTo(FIRecordSet->DataTypeMap());
            // A one-row open asks the server for that row and no more.
            if (FQuickOpenInfo && FIRecordSet) FIRecordSet->SetOneRowOpen(true);
            const TDASQLMonitorClass monitor = connection ? connection->SQLMonitorClass() : nullptr;
            // Information queries are left out of the trace; they are not statements the program
            // asked to run.
            const bool trace = !InfoQuery && MonitorTraces(monitor, FDebug, FLockDebug);
            unsigned messageId = 0;
            if (trace)
                TCustomDASQLMonitor::SQLExecute(monitor, this, FinalSQL(), &Params(), std::string(),
                                                messageId, true);
            TMemDataSet::OpenCursor(InfoQuery);
            if (trace)
                TCustomDASQLMonitor::SQLExecute(monitor, this, FinalSQL(), &Params(), std::string(),
                                                messageId, false);
        } catch (const EFailOver&) {
            if (!connection) throw;
            // After the link is restored the whole sequence runs again, including parameters and
            // events. The connection use taken before the loop is kept, so none is taken twice.
            connection->RestoreAfterFailOver();
            continue;
        } catch (...) {
            // The use of a failed open goes with the cursor's clean-up (or
            // here for an information query, which has none).
            if (InfoQuery) EndConnection();
            throw;
        }
        break;
    }
    const Variant selectParams = CommandProp(FICommand, prIsSelectParams);
    // A count is taken over only when the provider says that the SELECT has its own parameters to
    // report; in other cases -1 stands for "not known".
    FRowsAffected = (!selectParams.IsEmpty() && selectParams.AsBoolean())
                        ? IntOf(CommandProp(FICommand, prRowsProcessed), -1)
                        : -1;
    FParamsProcessed = 0;
    AfterOpenCursor(InfoQuery);
    if (InfoQuery) EndConnection();
}

// Runs the statement and returns the values of its first row without making the dataset active: no
// fields are bound and no cursor is positioned. An empty result set still gives one Null for each
// column, so the length of the vector does not tell whether a row was found.
std::vector<Variant> TCustomDADataSet::SelectFirstRow() {
    CheckInactive();
    TCustomDAConnection* connection = UsedConnection();
    OperationScope operation(connection, clOpen, connection ? connection->IsFailOverAllowed() : true);
    std::vector<Variant> values;
    for (;;) {
        // A retry after a fail-over must not keep values from the attempt that broke off.
        values.clear();
        // One use is taken for each attempt, and each of the three ways out of the try block
        // returns it exactly once before retrying, throwing or leaving.
        BeginConnection(true);
        try {
            Command().CheckSQL(1);
            Command().WriteParams(true);
            if (!Prepared() && Options().AutoPrepare()) Prepare();
            TCRRecordSet* rs = FIRecordSet;
            rs->Open();
            {
                // The record set was opened directly, so the dataset's own Close would not close
                // it when reading the row fails.
                platform::ScopeFail undo([&] {
                    try {
                        rs->Close();
                    } catch (...) {
                        // The first failure is the one to report.
                    }
                });
                std::vector<TFieldDesc*> columns;
                // Only top-level data columns that are visible are returned; calculated fields,
                // members of an object column and hidden columns are left out.
                for (const auto& d : rs->Fields())
                    if (d->FieldDescKind() == fdkData && !d->HasParent() && !d->Hidden() &&
                        !d->HiddenObject())
                        columns.push_back(d.get());
                values.assign(columns.size(), Null());
                rs->SetToBegin();
                // The row's copy holds references of its own to the values
                // kept outside the record (texts, blobs, objects).
                void* row = rs->AllocRecBuf();
                bool referenced = false;
                const auto release = [&] {
                    // The references go before the buffer that holds them. The flag matters
                    // because on an empty result set none were added, and releasing them would
                    // take away references that belong to others.
                    if (referenced) rs->FreeComplexFields(row, true);
                    TData::FreeRecBuf(row);
                };
                // Scopes end in reverse order, so on a failure the row is released first and only
                // then does the undo above close the record set.
                platform::ScopeExit cleanup([&] { release(); });
                rs->GetNextRecord(row);
                // At the end of an empty result set the buffer holds no row, so nothing is read
                // from it and the prepared Nulls stay.
                if (!rs->GetEOF()) {
                    rs->AddRefComplexFields(row);
                    referenced = true;
                    for (size_t i = 0; i < columns.size(); ++i)
                        rs->GetMappedFieldAsVariant(*columns[i], row, values[i]);
                }
            }
            rs->Close();
            if (!Prepared()) rs->TablesInfo().Clear();
        } catch (const EFailOver&) {
            EndConnection();
            if (!connection) throw;
            connection->RestoreAfterFailOver();
            continue;
        } catch (...) {
            EndConnection();
            throw;
        }
        EndConnection();
        break;
    }
    return values;
}

void TCustomDADataSet::InternalOpen() {
    // Preparing comes first and takes its own use, which lasts beyond this call. The use taken on
    // the next line covers only the steps of this method.
    if (!Prepared() && Options().AutoPrepare()) Prepare();
    BeginConnection(true);
    {
        // Balances the use above on success as well as on failure. The link stays in use after
        // that through the cursor's use from OpenCursor.
        platform::ScopeExit cleanup([&] { EndConnection(); });
        TMemDataSet::InternalOpen();
        CheckDataSetService();
        // Runs after the base open, when the fields it works with exist.
        DAService()->InitCursor();
    }
    SetNeedAddRef(FUniDirectional || (SmartFetch().Enabled() && SmartFetch().LiveBlock()));
}

void TCustomDADataSet::DoAfterOpen() {
    CalcAggregates();
    TMemDataSet::DoAfterOpen();
    if (FIRecordSet)
        if (TCRTableInfo* t = FIRecordSet->GetUpdatingTableInfo()) FPSCachedTableName = t->TableName();
}

void TCustomDADataSet::DoAfterScroll() {
    if (FFetchCanceled) {
        // Cleared before Resync, which may lead back into this method; with the flag still set
        // that would repeat without end.
        FFetchCanceled = false;
        Resync(0);
    }
    TMemDataSet::DoAfterScroll();
}

// Called by the provider's command when a run has ended, well or not. It reads back the results,
// settles the transaction, returns the use taken by Execute and fires the event. Statements that
// return rows leave part of this to DoAfterExecFetch.
void TCustomDADataSet::DoAfterExecute(bool Result) {
    const bool isQuery = GetIsQuery();
    if (Result) {
        Command().ReadParams();
        // A missing number counts as 0 after a run, unlike in OpenCursor, where -1 marks a count
        // that is not known.
        FRowsAffected = IntOf(CommandProp(FICommand, prRowsProcessed), 0);
        FParamsProcessed = IntOf(CommandProp(FICommand, prParamsProcessed), 0);
        if (!isQuery) {
            TCustomDAConnection* connection = UsedConnection();
            if (connection && connection->IConnection()) {
                Variant id;
                // Taken only when the provider really reports an id. Otherwise FLastInsertId keeps
                // its former value, so a following statement without an id does not wipe it.
                if (connection->IConnection()->GetProp(prLastInsertId, id) && !id.IsEmpty() && !id.IsNull())
                    FLastInsertId = id.AsInt64();
            }
        }
    }
    if (!isQuery) {
        TCustomDAConnection* connection = UsedConnection();
        // Both switches have to be on: either the connection or this dataset alone can hold the
        // commit back.
        const bool needCommit = connection && connection->AutoCommit() && FAutoCommit;
        if (connection && connection->Options().DisconnectedMode() && connection->GetConnected())
            connection->DetectInTransaction(!needCommit);
        if (connection && connection->IsMultipleTransactionsSupported())
            if (TDATransaction* t = UsedTransaction()) t->AutoCommitTransaction(needCommit);
    }
    // A query that succeeded still has its rows to deliver, so Execute keeps the use until the
    // cursor has taken its own.
    if (!(Result && isQuery)) ReleaseExecuteUse();
    // When the fetch callback is set, DoAfterExecFetch fires the event for a successful query.
    // Firing it here as well would report one run twice.
    if (!(Result && isQuery && FIRecordSet && FIRecordSet->AfterExecFetch)) DoAfterExecuteEvent(Result);
}

void TCustomDADataSet::DoAfterExecFetch(bool Result) {
    if (Result) {
        Command().ReadParams();
    } else {
        // A failed first fetch leaves no cursor to read from, so its connection use is returned at
        // once and not at closing.
        ReleaseCursorConnection();
        TCustomDAConnection* connection = UsedConnection();
        if (!GetIsQuery() && connection && connection->IsMultipleTransactionsSupported())
            if (TDATransaction* t = UsedTransaction())
                t->AutoCommitTransaction(connection->AutoCommit() && FAutoCommit);
    }
    DoAfterExecuteEvent(Result);
}

void TCustomDADataSet::DoOnBeforeFetch(bool& Cancel) {
    if (BeforeFetch) BeforeFetch(this, Cancel);
    // The handler's decision is kept for DoAfterScroll, which resynchronises the dataset once
    // after a cancelled fetch.
    FFetchCanceled = Cancel;
}

void TCustomDADataSet::DoOnAfterFetch() {
    // When all rows are fetched, the event waits for the cursor to report the end and so fires
    // once, not for each block of rows.
    if (AfterFetch && (!GetFetchAll() || (FICommand && FICommand->GetCursorState() == csFetched)))
        AfterFetch(this);
    // As soon as the record set no longer needs the link, the cursor's use is returned, even
    // though the dataset stays open.
    if (FIRecordSet && FIRecordSet->CanDisconnect()) ReleaseCursorConnection();
}

void TCustomDADataSet::DoOnReopen() {
    if (ResyncBeforeFetch && Active()) Resync(0);
}

bool TCustomDADataSet::Executing() const {
    auto* self = const_cast<TCustomDADataSet*>(this);
    // Updates sent by the service count as well, so Execute also refuses to start while one of
    // them is running.
    if (auto* service = self->DAService(); service && service->Executing()) return true;
    return FICommand && FICommand->Executing();
}

bool TCustomDADataSet::Fetching() const {
    if (!FICommand) return false;
    const TCursorState s = FICommand->GetCursorState();
    return s == csFetching || s == csFetchingAll;
}

bool TCustomDADataSet::FetchingAll() const {
    return FICommand && FICommand->GetCursorState() == csFetchingAll;
}

bool TCustomDADataSet::Fetched() const {
    if (!FICommand) return false;
    const TCursorState s = FICommand->GetCursorState();
    // Relies on the order of TCursorState: each value after csFetchingAll must mean that fetching
    // is over. A new state has to be placed with this in mind.
    if (s > csFetchingAll) return true;
    // An open dataset whose cursor is inactive and which is running nothing has no more rows to
    // come either.
    return !Executing() && Active() && s == csInactive;
}

// The request goes to each place that may be busy: an update in the service, the statement itself
// and the fetching of rows.
void TCustomDADataSet::BreakExec() {
    if (auto* service = DAService()) service->BreakExec();
    if (FICommand) FICommand->BreakExec();
    if (FIRecordSet) FIRecordSet->BreakFetch();
}

// ===========================================================================
// Executing
// ===========================================================================

void TCustomDADataSet::InternalExecute(int Iters, int Offset) {
    // Needs a record set; Execute sees to that by calling BeginConnection first.
    FIRecordSet->ExecCommand(Iters, Offset);
}

// Runs the statement Iters times from Offset, or opens it when it returns rows. A lost link is
// restored and the run repeated, which is why preparing and passing the parameters lie inside the
// loop.
void TCustomDADataSet::Execute(int Iters, int Offset) {
    if (SmartFetch().Enabled()) DatabaseErrorFmt(damsg::SSmartFetchMode, {"Execute"});
    TCustomDAConnection* connection = UsedConnection();
    OperationScope operation(connection, clExecute, true);
    // Tested before a use is taken, so a refused call leaves the connection and the flag of the
    // running one untouched.
    if (Executing()) DatabaseError(damsg::SExecutionInProgress, this);
    BeginConnection(true);
    FExecuteUseHeld = true;
    // A statement without rows gave the use back in its after-execute call.
    platform::ScopeExit cleanup([&] { ReleaseExecuteUse(); });
    // The use above is taken before closing. Closing returns the cursor's use, and without another
    // one the link could be dropped just before it is needed.
    if (Active()) Close();
    for (;;) {
        try {
            if (Options().AutoPrepare()) Prepare();
            Command().SetBatchIters(Iters);
            Command().SetBatchOffset(Offset);
            Command().CheckSQL(Iters);
            // A text the provider reads as a SELECT is opened at once:
            // running it first and opening it after would run it twice.
            if (GetIsQuery() || StatementReturnsRows()) {
                // The open takes its own use for the cursor, so the one taken by Execute can be
                // returned straight after it.
                Open();
                ReleaseExecuteUse();
            } else {
                DoBeforeExecute();
                if (!Options().LocalMasterDetail()) {
                    if (IsMasterDatasetActive())
                        SetMasterParams(Params(), nullptr);
                    else if (IsConnectedToMaster())
                        InitMasterParams();
                }
                // Checked again because the BeforeExecute handler has run since the first check
                // and may have changed the statement.
                Command().CheckSQL(Iters);
                Command().WriteParams(true);
                const TDASQLMonitorClass monitor = connection ? connection->SQLMonitorClass() : nullptr;
                const bool trace = MonitorTraces(monitor, FDebug, FLockDebug);
                unsigned messageId = 0;
                if (trace)
                    TCustomDASQLMonitor::SQLExecute(monitor, this, FinalSQL(), &Params(), std::string(),
                                                    messageId, true);
                const bool savedLockDebug = FLockDebug;
                // Keeps the steps inside from tracing the same statement again between the two
                // trace calls. The earlier value is put back even when the run fails.
                FLockDebug = true;
                {
                    platform::ScopeExit cleanup([&] { FLockDebug = savedLockDebug; });
                    InternalExecute(Iters, Offset);
                }
                if (trace)
                    TCustomDASQLMonitor::SQLExecute(monitor, this, FinalSQL(), &Params(), std::string(),
                                                    messageId, false);
                // Some statements show only after running that they return rows. They are opened
                // now, and the use passes to the cursor as above.
                if (GetIsQuery()) {
                    Open();
                    ReleaseExecuteUse();
                }
            }
            break;
        } catch (const EFailOver& e) {
            // Only a link lost while executing is handled here. Any other cause belongs to an
            // operation that has its own recovery.
            if (e.ConnLostCause() != clExecute || !connection) throw;
            connection->RestoreAfterFailOver();
        }
    }
}

// ===========================================================================
// Closing, refreshing, reopening, counting
// ===========================================================================

void TCustomDADataSet::CloseCursor() {
    {
        // When the base fails to close, the lines below are skipped, so the cursor's use is
        // returned here.
        platform::ScopeFail undo([&] { ReleaseCursorConnection(); });
        TMemDataSet::CloseCursor();
    }
    // A dataset that stays prepared keeps its fields, so the statements
    // generated for them (and prepared on the server) stay valid for the
    // next open: reopening to add one row after another then neither
    // rebuilds nor prepares them again. They go with the dataset's own
    // statement (UnPrepare, a new SQL text, a lost connection).
    if (auto* service = DAService())
        if (TDADataSetUpdater* updater = service->DAUpdater()) {
            if (Prepared())
                updater->ResetLockTrStarted();
            else
                updater->UnprepareUpdateObjects();
        }
    // A prepared dataset keeps its field definitions for the next open, unless the columns can
    // change with the parameter values.
    if (!Prepared() || (FIRecordSet && FIRecordSet->FieldListDependsOnParams()))
        FieldDefs().SetUpdated(false);
    // Comes last, because unpreparing the update statements above may still need the connection.
    ReleaseCursorConnection();
}

void TCustomDADataSet::InternalClose() {
    try {
        TMemDataSet::InternalClose();
    } catch (const EDAError& e) {
        // A dead link must not keep the dataset open.
        if (!e.IsFatalError()) throw;
    }
    if (FIRecordSet && !Prepared()) FIRecordSet->TablesInfo().Clear();
    if (auto* service = DAService()) service->CloseCursor();
}

// Runs the query again and tries to return to the record the user was on by its key. Like an open,
// it is repeated after a fail-over.
void TCustomDADataSet::InternalRefresh() {
    TCustomDAConnection* connection = UsedConnection();
    OperationScope operation(connection, clRefresh, connection ? connection->IsFailOverAllowed() : true);
    bool first = true;
    TFieldDescArray keyDescs;
    std::vector<TField*> keyFields;
    Variant keyValues;
    for (;;) {
        try {
            BeginConnection(true);
            // A cursor that already holds a use needs no second one, so the new one is returned.
            // Otherwise the new use becomes the cursor's. Either way the cursor ends up with
            // exactly one.
            if (FCursorConnectionHeld)
                EndConnection();
            else
                FCursorConnectionHeld = true;
            // The key is read in the first pass only. After a broken attempt the current record
            // may be gone, and reading again would replace the wanted key by another.
            if (first) {
                GetCurrentKeysAndValues(keyDescs, keyFields, keyValues);
                first = false;
            }
            if (GetFetchAll() && !GetNonBlocking())
                FRecordCount = 0;
            else
                FRecordCount = Options().QueryRecCount() && DAService() ? DAService()->GetRecCount() : 0;
            DoBeforeExecute();
            Command().WriteParams(true);
            TMemDataSet::InternalRefresh();
            FRowsAffected = -1;
            if (!keyDescs.empty() && !keyValues.IsEmpty()) {
                TFieldDescArray descs;
                std::vector<TField*> fields;
                // The descriptions are looked up again, since the refresh may have rebuilt the
                // fields and the earlier pointers might no longer be valid. The saved key values
                // are still good.
                GetCurrentKeys(descs, fields);
                // When the record no longer exists, the dataset goes to the beginning instead of
                // staying at an undefined place.
                if (!descs.empty() && !LocateRecord(descs, keyValues, 0, false) && FData) FData->SetToBegin();
            } else if (FData) {
                FData->SetToBegin();
            }
            break;
        } catch (const EFailOver&) {
            if (!connection) throw;
            connection->RestoreAfterFailOver();
        }
    }
}

void TCustomDADataSet::DataReopen() {
    // Both values are read before reopening, because the reopen changes the state they describe.
    const bool full = FData->IsFullReopen();
    const int oldSize = FData->RecordSize();
    try {
        FData->Reopen();
    } catch (const EFailOver&) {
        // Passed on with the dataset still open, so that the operation around it can restore the
        // link and try again. Any other error closes the dataset, as its rows can no longer be
        // relied on.
        throw;
    } catch (...) {
        Close();
        throw;
    }
    // Buffers and fields were laid out for the old record size, so a different size calls for a
    // complete close and open.
    if (FData->RecordSize() != oldSize) {
        Close();
        Open();
    } else if (full) {
        CheckDataSetService();
        DataSetService()->PreInitCursor();
    }
}

int TCustomDADataSet::GetRecordCount() {
    // The count from the server is corrected by what has happened locally. With 100 counted, 25
    // fetched and 26 held because one row was added, the result is 26 + 100 - 25 = 101.
    if (FIRecordSet && Active() && !Fetched() && Options().QueryRecCount() && FRecordCount != 0)
        return FIRecordSet->GetRecordCount() + FRecordCount - FIRecordSet->RowsFetched();
    return TMemDataSet::GetRecordCount();
}

// ===========================================================================
// Settings
// ===========================================================================

void TCustomDADataSet::SetFetchRows(int Value) {
    // Setting the present value again is allowed even while the dataset is open; a real change
    // needs it closed and a value from 1 to 65535.
    if (Value == FFetchRows) return;
    CheckInactive();
    if (Value <= 0 || Value > 65535) DatabaseError(damsg::SInvalidFetchRows);
    FFetchRows = Value;
    if (FIRecordSet) FIRecordSet->SetProp(prFetchRows, Value);
}

void TCustomDADataSet::SetFetchAllValue(bool Value) {
    // Compared with the record set's own answer where a provider keeps it
    // there (its options may have set it): a change is never taken for none.
    if (Value == GetFetchAll()) {
        FFetchAll = Value;
        return;
    }
    FFetchAll = Value;
    // Fetching everything and reading in one direction exclude each other. The field is changed
    // directly, as SetUniDirectional would refuse on an open dataset.
    if (Value) {
        FUniDirectional = false;
        if (FIRecordSet) FIRecordSet->SetProp(prUniDirectional, false);
    }
    if (FIRecordSet) FIRecordSet->SetProp(prFetchAll, Value);
    // On an open dataset the change takes effect at once: the remaining rows are fetched, and the
    // resync lets the view take notice of them.
    if (Value && Active() && FIRecordSet) {
        FIRecordSet->FetchAll();
        Resync(0);
    }
}

void TCustomDADataSet::SetUniDirectional(bool Value) {
    if (Value == FUniDirectional) return;
    CheckInactive();
    FUniDirectional = Value;
    if (FIRecordSet) FIRecordSet->SetProp(prUniDirectional, Value);
    // The counterpart of the rule in SetFetchAllValue: whichever of the two is switched on last
    // wins and switches the other off.
    if (Value && FFetchAll) {
        FFetchAll = false;
        if (FIRecordSet) FIRecordSet->SetProp(prFetchAll, false);
    }
}

void TCustomDADataSet::SetNonBlocking(bool Value) {
    FNonBlocking = Value;
    if (FICommand) FICommand->SetProp(prNonBlocking, Value);
}

void TCustomDADataSet::SetAutoCommit(bool Value) {
    FAutoCommit = Value;
    // The connection's own setting still has a say: DoAfterExecute commits only when both are on.
    if (FICommand) FICommand->SetProp(prAutoCommit, Value);
}

void TCustomDADataSet::SetReadOnly(bool Value) {
    FReadOnly = Value;
    if (FIRecordSet) FIRecordSet->SetProp(prReadOnly, Value);
}

void TCustomDADataSet::SetRefreshOptions(TRefreshOptions Value) {
    FRefreshOptions = Value;
    // Only the roAfterUpdate bit is passed to the record set; the full set stays in
    // FRefreshOptions.
    if (FIRecordSet) FIRecordSet->SetProp(prRoAfterUpdate, (Value & RefreshBit(roAfterUpdate)) != 0);
}

void TCustomDADataSet::SetKeyFields(const std::string& Value) {
    if (Value == FKeyFields) return;
    FKeyFields = Value;
    if (FIRecordSet) FIRecordSet->SetProp(prKeyFields, Value);
}

void TCustomDADataSet::SetUpdatingTable(const std::string& Value) {
    if (Value == FUpdatingTable) return;
    FUpdatingTable = Value;
    if (FIRecordSet) FIRecordSet->SetProp(prUpdatingTable, Value);
    // An open dataset has already chosen its table, so the service has to choose again.
    if (Active())
        if (auto* service = DAService()) service->InitUpdatingTable();
}

void TCustomDADataSet::SetCheckMode(TCheckMode Value) {
    FCheckMode = Value;
    if (auto* service = DAService())
        if (TDADataSetUpdater* updater = service->DAUpdater()) updater->SetCheckMode(Value);
}

void TCustomDADataSet::SetDMLRefresh(bool Value) {
    FDMLRefresh = Value;
    if (auto* service = DAService())
        if (TDASQLGenerator* gen = service->SQLGenerator()) gen->SetDMLRefresh(Value);
}

void TCustomDADataSet::SetDebug(bool Value) {
    FDebug = Value;
    if (FCommand) FCommand->SetDebug(Value);
}

void TCustomDADataSet::SetIndexFieldNamesValue(const std::string& Value) {
    // An empty value is accepted in each mode, so an index can be cleared even where setting one
    // is refused.
    if (!Value.empty()) {
        if (GetCloned()) DatabaseError(damsg::SIndexWithClone, this);
        if (SmartFetch().Enabled() && SmartFetch().LiveBlock())
            DatabaseError(damsg::SIndexWithLiveBlock, this);
    }
    // Compared before the base call, which stores the new value and would make the two equal.
    const bool changed = Value != IndexFieldNames();
    TMemDataSet::SetIndexFieldNamesValue(Value);
    // Grouped aggregate values are kept by the index's groups.
    if (changed) CalcAggregates();
}

// ===========================================================================
// Copying settings
// ===========================================================================

void TCustomDADataSet::AssignTo(TPersistent* Dest) const {
    // The base copies its part for whatever target it accepts; a target that is not a dataset of
    // this class gets no more than that.
    TMemDataSet::AssignTo(Dest);
    auto* d = dynamic_cast<TCustomDADataSet*>(Dest);
    if (!d) return;
    auto* self = const_cast<TCustomDADataSet*>(this);
    // The connection goes first, since changing it closes and unprepares the target. That also
    // clears the way for setters further down that refuse an open dataset.
    d->SetConnection(FConnection);
    d->SetTransaction(FTransaction);
    d->SetUpdateTransaction(FUpdateTransaction);
    // Set before the text, because it decides whether assigning the SQL builds the parameter list.
    d->SetParamCheck(self->ParamCheck());
    d->SetSQL(self->SQL());
    for (TStatementType t : UpdateSQLKinds)
        if (HasUpdateSQL(t) && d->HasUpdateSQL(t)) d->UpdateSQL(t).Assign(FUpdateSQL[t].get());
    d->SetFilterSQL(FFilterSQL);
    // Macros and parameters follow the SQL text: a new text can rebuild both lists, and values
    // copied earlier would be lost.
    d->Macros().Assign(&self->Macros());
    d->Params().Assign(&self->Params());
    d->SetDebug(FDebug);
    // This and the next setter raise an error on an open target when the value differs, so the
    // target has to be closed by now.
    d->SetFetchRows(FFetchRows);
    d->SetUniDirectional(FUniDirectional);
    d->SetAutoCommit(FAutoCommit);
    d->SetRefreshOptions(FRefreshOptions);
    d->SetUpdatingTable(FUpdatingTable);
    d->SetKeyFields(FKeyFields);
    d->SetLockMode(FLockMode);
    d->SetDMLRefresh(FDMLRefresh);
    d->Options().Assign(&self->Options());
    d->SmartFetch().Assign(&self->SmartFetch());
}
