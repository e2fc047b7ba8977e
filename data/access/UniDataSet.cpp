// The universal dataset: provider classes and option lines, the pinned
// transaction, universal expansion of edited text, and error wrapping.
#include "data/access/Uni.h"
#include "data/access/UniSQLMonitor.h"

#include "data/access/AccessAssert.h"
#include "data/access/DADataSetService.h"
#include "data/access/detail/DAMessages.h"
#include "data/storage/CRClauseEdit.h"
#include "framework/Cleanup.h"
#include "platform/ScopeExit.h"

namespace {

// The options of an open dataset may not change.
class TUniDataSetSpecificOptions : public TSpecificOptionsHolder {
public:
    TUniDataSetSpecificOptions(TCustomUniDataSet* Owner, TGetProviderFunc GetProvider)
        : TSpecificOptionsHolder(Owner, std::move(GetProvider)), FOwner(Owner) {}
    void ValuesChanging() override {
        ACCESS_ASSERT(FOwner != nullptr, "Options without their dataset", "Uni");
        FOwner->CheckInactive();
    }

private:
    TCustomUniDataSet* FOwner;
};

} // namespace

// The options holder gets a lambda instead of a provider because no connection is assigned yet.
// Each lookup goes through GetProvider at that moment, so it follows a later change of connection.
TCustomUniDataSet::TCustomUniDataSet(TComponent* Owner)
    : TCustomDADataSet(Owner),
      FSpecificOptions(std::make_unique<TUniDataSetSpecificOptions>(this, [this] { return GetProvider(); })) {
}

TCustomUniDataSet::~TCustomUniDataSet() {
    // The monitor is told first, while this is still a whole TCustomUniDataSet. Close then runs
    // here because in the base destructor virtual calls would no longer reach the overrides of
    // this class.
    TCustomDASQLMonitor::ObjectDestroyed(&TUniSQLMonitor::GetMonitor, this);
    RunInDestructor([&] { Close(); });
}

// The quiet lookup: with no universal connection it gives null, and callers fall back to the base
// behaviour. GetProvider is the strict one and raises an error when the connection is missing.
TUniProvider* TCustomUniDataSet::FindProvider() const {
    auto* c = access_detail::UniConnectionOf(UsedConnection());
    return c ? c->FindProvider() : nullptr;
}

TUniProvider* TCustomUniDataSet::GetProvider() const {
    auto* c = access_detail::UniConnectionOf(UsedConnection());
    if (!c) DatabaseError(damsg::SConnectionNotDefined);
    return c->GetProvider();
}

// The parameter list's ParamByName applies the provider's rule for names
// itself.
TDAParam* TCustomUniDataSet::ParamByName(const std::string& Name) {
    return TCustomDADataSet::ParamByName(Name);
}

TDAParam* TCustomUniDataSet::FindParam(const std::string& Name) {
    TUniProvider* provider = FindProvider();
    return TCustomDADataSet::FindParam(provider ? provider->CheckParamName(Name) : Name);
}

std::unique_ptr<TCustomDASQL> TCustomUniDataSet::CreateCommand() {
    return std::make_unique<TUniSQL>(nullptr);
}

std::unique_ptr<TDADataSetOptions> TCustomUniDataSet::CreateOptions() {
    auto options = std::make_unique<TUniDataSetOptions>(this);
    options->SetSetFieldsReadOnly(true);
    return options;
}

TDADataSetServiceClass TCustomUniDataSet::ServiceFactory() const {
    if (TUniProvider* provider = FindProvider()) return provider->GetDataSetServiceClass();
    return TCustomDADataSet::ServiceFactory();
}

const TFieldTypeMap& TCustomUniDataSet::GetFieldTypeMapClass() const {
    TUniProvider* provider = FindProvider();
    if (!provider) return TCustomDADataSet::GetFieldTypeMapClass();
    const TDAFieldTypeMapClass map = provider->GetFieldTypeMapClass();
    // The map is kept between calls and made anew only when its class is not exactly the one the
    // provider asks for, as after a switch to another provider. Do not hold the returned reference
    // across such a switch.
    if (!map.IsExactClassOf(FFieldTypeMap.get())) FFieldTypeMap = map.Create();
    return *FFieldTypeMap;
}

TSQLParserClass TCustomUniDataSet::GetParserClass() {
    if (TUniProvider* provider = FindProvider()) return provider->GetParserClass();
    return &NewSQLParser<TSQLParser>;
}

std::unique_ptr<TCustomDADataSet> TCustomUniDataSet::CreateUpdateDataSet() {
    auto* c = access_detail::UniConnectionOf(UsedConnection());
    if (!c) return TCustomDADataSet::CreateUpdateDataSet();
    return c->CreateDataSet(nullptr);
}

// ---- provider objects -----------------------------------------------------------------------

void TCustomUniDataSet::SetIRecordSet(std::unique_ptr<TData> Value) {
    TCustomDADataSet::SetIRecordSet(std::move(Value));
    TUniProvider* provider = FindProvider();
    // New provider objects have not seen the option lines yet, so they are loaded here.
    // FindProvider is used so that the record set can still be replaced or cleared when no
    // connection is left.
    if (FICommand && provider) provider->SetObjectProps(FICommand, SpecificOptions());
    if (FIRecordSet) {
        // The lock goes in before the options, so that a lock already in force keeps an option
        // line from changing fetch-all.
        FIRecordSet->SetProp(prLockFetchAll, FLockFetchAll);
        if (provider) provider->SetObjectProps(FIRecordSet, SpecificOptions());
    }
}

void TCustomUniDataSet::SetDataSetService(std::unique_ptr<TDataSetService> Value) {
    TCustomDADataSet::SetDataSetService(std::move(Value));
}

void TCustomUniDataSet::ApplySpecificOptions() {
    TUniProvider* provider = GetProvider();
    if (FIRecordSet) provider->SetObjectProps(FIRecordSet, SpecificOptions());
    // The flag is cleared even when there was no record set to load, because SetIRecordSet loads
    // the whole option list into the next one.
    FSpecificOptions->SetIsModified(false);
}

void TCustomUniDataSet::BeginConnection(bool NoConnectCheck) {
    TCustomDADataSet::BeginConnection(NoConnectCheck);
    {
        // Covers a failed provider lookup or a refused option after the base has begun the
        // connection. Only a call with NoConnectCheck is undone here, and through the base
        // EndConnection, since no transaction is pinned yet.
        platform::ScopeFail undo([&] {
            if (NoConnectCheck) TCustomDADataSet::EndConnection();
        });
        GetProvider();
        if (FSpecificOptions->IsModified()) ApplySpecificOptions();
    }
    // The first begin pins the transaction and later ones keep it, so UsedTransaction gives the
    // same answer even if the base lookup would by now find another.
    if (!FFixedUsedTransaction) FFixedUsedTransaction = UsedTransaction();
}

void TCustomUniDataSet::EndConnection() {
    TCustomDADataSet::EndConnection();
    // Tested after the base call, which may change both states. A prepared statement or an open
    // record set still belongs to the pinned transaction, so the pin goes only when neither is
    // left.
    if (!Prepared() && !(FIRecordSet && FIRecordSet->Active())) FFixedUsedTransaction = nullptr;
}

TDATransaction* TCustomUniDataSet::UsedTransaction() {
    return FFixedUsedTransaction ? FFixedUsedTransaction : TCustomDADataSet::UsedTransaction();
}

TDATransaction* TCustomUniDataSet::GetTransaction() {
    if (TDATransaction* t = TCustomDADataSet::GetTransaction()) return t;
    // Falling back to the connection's default transaction is suppressed under
    // OldTransactionBehaviour and while csAncestor is set; the caller then gets null.
    if (OldTransactionBehaviour || (ComponentState() & csAncestor)) return nullptr;
    auto* c = access_detail::UniConnectionOf(UsedConnection());
    return c ? c->DefaultTransaction() : nullptr;
}

void TCustomUniDataSet::SetTransaction(TDATransaction* Value) {
    TCustomDAConnection* c = UsedConnection();
    // Leaving the pinned transaction matters only where a connection can run several at once.
    // Disconnect comes before the new value is stored, and if something is still prepared or
    // active afterwards, the pin stays.
    if (FFixedUsedTransaction && Value != FFixedUsedTransaction && c &&
        c->IsMultipleTransactionsSupported()) {
        Disconnect(true);
        if (!Prepared() && !(FIRecordSet && FIRecordSet->Active())) FFixedUsedTransaction = nullptr;
    }
    TCustomDADataSet::SetTransaction(Value);
}

// ---- guarded operations -----------------------------------------------------------------------------

void TCustomUniDataSet::Prepare() {
    // Checked outside the try block, so a macro error goes straight to the caller and
    // HandleInternalError sees only failures of the base call.
    UniCommand().CheckUniMacros();
    try {
        TCustomDADataSet::Prepare();
    } catch (...) {
        HandleInternalError();
    }
}

void TCustomUniDataSet::UnPrepare() {
    try {
        TCustomDADataSet::UnPrepare();
    } catch (...) {
        HandleInternalError();
    }
}

void TCustomUniDataSet::InternalExecute(int Iters, int Offset) {
    UniCommand().CheckUniMacros();
    try {
        TCustomDADataSet::InternalExecute(Iters, Offset);
    } catch (...) {
        HandleInternalError();
    }
}

void TCustomUniDataSet::OpenCursor(bool InfoQuery) {
    // Without a connection the macro check is skipped and the case is left to the base call.
    if (UsedConnection()) UniCommand().CheckUniMacros();
    try {
        TCustomDADataSet::OpenCursor(InfoQuery);
    } catch (...) {
        HandleInternalError();
    }
}

std::vector<Variant> TCustomUniDataSet::SelectFirstRow() {
    if (UsedConnection()) UniCommand().CheckUniMacros();
    try {
        return TCustomDADataSet::SelectFirstRow();
    } catch (...) {
        // No value is returned after this call, so HandleInternalError has to leave by an
        // exception.
        HandleInternalError();
    }
}

void TCustomUniDataSet::CloseCursor() {
    try {
        TCustomDADataSet::CloseCursor();
    } catch (...) {
        HandleInternalError();
    }
    // A prepared dataset keeps its transaction for the next execution; an unprepared one is free
    // to use another from here on.
    if (!Prepared()) FFixedUsedTransaction = nullptr;
}

// ---- text editing ---------------------------------------------------------------------------------------

std::string TCustomUniDataSet::SQLAddWhere(const std::string& SQL, const std::string& Condition) {
    auto* c = access_detail::UniConnectionOf(UsedConnection());
    if (!c || !c->FindProvider()) return TCustomDADataSet::SQLAddWhere(SQL, Condition);
    std::string condition = Condition;
    // Only the added condition is expanded. The statement itself goes on as written, together with
    // the macro character, and with EnableUni off the condition is left alone too.
    if (UniCommand().EnableUni()) c->ExpandMacros(condition);
    return _AddWhere(SQL, condition, GetParserClass(), false, std::string(1, MacroChar));
}

std::string TCustomUniDataSet::SQLSetOrderBy(const std::string& SQL, const std::string& Fields) {
    auto* c = access_detail::UniConnectionOf(UsedConnection());
    if (!c || !c->FindProvider()) return TCustomDADataSet::SQLSetOrderBy(SQL, Fields);
    std::string fields = Fields;
    if (UniCommand().EnableUni()) c->ExpandMacros(fields);
    return _SetOrderBy(SQL, fields, GetParserClass());
}

// ---- fetching settings ----------------------------------------------------------------------------------

void TCustomUniDataSet::SetLockFetchAll(bool Value) {
    if (Value == FLockFetchAll) return;
    // The flag is kept here as well as in the record set, so that SetIRecordSet can pass it to one
    // made later.
    FLockFetchAll = Value;
    if (FIRecordSet) FIRecordSet->SetProp(prLockFetchAll, Value);
}

bool TCustomUniDataSet::GetFetchAll() const {
    // FFetchAll counts only until a record set exists. From then on the record set is asked, since
    // option lines may have changed the setting there; an empty or null answer reads as false.
    if (!FIRecordSet) return FFetchAll;
    Variant v;
    FIRecordSet->GetProp(prFetchAll, v);
    return !v.IsEmpty() && !v.IsNull() && v.AsBoolean();
}

void TCustomUniDataSet::SetFetchAllValue(bool Value) {
    // An explicit assignment must get through a lock, so the lock is lifted for the base call. The
    // guard puts the former state back after an exception as well.
    const bool saved = FLockFetchAll;
    SetLockFetchAll(false);
    platform::ScopeExit cleanup([&] { SetLockFetchAll(saved); });
    TCustomDADataSet::SetFetchAllValue(Value);
}

void TCustomUniDataSet::QuickOpen(TQuickOpenInfo& Info, bool Refresh) {
    // The fetch-all setting lives in the provider's record set, where the
    // options put it: the record set is made and given the options changed
    // since, so that what is saved is what a normal open would use (with
    // fetch-all locked they could not set it any more).
    if (UsedConnection() && FindProvider()) {
        if (!FIRecordSet) CheckIRecordSet();
        if (FIRecordSet && FSpecificOptions->IsModified()) ApplySpecificOptions();
    }
    const bool saved = FLockFetchAll;
    SetLockFetchAll(true);
    // Puts back the saved state rather than false, so a call made while fetch-all was already
    // locked leaves that lock in place.
    platform::ScopeExit cleanup([&] { SetLockFetchAll(saved); });
    TCustomDADataSet::QuickOpen(Info, Refresh);
}

void TCustomUniDataSet::Restore(const TQuickOpenInfo& Info, bool RestoreActive) {
    const bool saved = FLockFetchAll;
    // Locked as in QuickOpen, so option lines cannot alter fetch-all while the base restores the
    // dataset.
    SetLockFetchAll(true);
    platform::ScopeExit cleanup([&] { SetLockFetchAll(saved); });
    TCustomDADataSet::Restore(Info, RestoreActive);
}

bool TCustomUniDataSet::GetNonBlocking() const {
    if (!FICommand) return false;
    Variant v;
    FICommand->GetProp(prNonBlocking, v);
    return !v.IsEmpty() && !v.IsNull() && v.AsBoolean();
}

void TCustomUniDataSet::AssignTo(TPersistent* Dest) const {
    TCustomDADataSet::AssignTo(Dest);
    // A destination of another kind gets just what the base copies. The const cast is needed
    // because the options accessor is not const.
    if (auto* d = dynamic_cast<TCustomUniDataSet*>(Dest))
        d->SpecificOptions().Assign(&const_cast<TCustomUniDataSet*>(this)->SpecificOptions());
}

void TCustomUniDataSet::SetCRCursor(TCRCursor* Value) {
    if (auto* neutral = dynamic_cast<TUniCursor*>(Value)) {
        // The base works on the provider's cursor, so the neutral wrapper is taken off first. A
        // wrapper that holds no native cursor yet is an error, while a native cursor or null
        // passes through unchanged.
        if (!neutral->NativeCursor()) DatabaseError(damsg::SCursorNotOpened, this);
        Value = neutral->NativeCursor();
    }
    TCustomDADataSet::SetCRCursor(Value);
}
