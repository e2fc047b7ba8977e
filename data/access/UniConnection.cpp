// The universal connection: provider by name, provider connection classes,
// database and port, specific options, universal macros, error wrapping,
// factories, and the universal error.
#include "data/access/DAConnectDialog.h"
#include "data/access/Uni.h"
#include "data/access/UniSQLMonitor.h"

#include "data/access/DAFormLinks.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRConnectionPool.h"
#include "data/access/CRConnectionString.h"
#include "data/access/DAConsts.h"
#include "data/access/detail/DAMessages.h"
#include "framework/Cleanup.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

// Gives one connection component that works with whichever database provider is named at run time.
// The provider name selects a provider object, and that object supplies the classes for the
// low-level connection, commands, metadata, transactions, pool key and SQL formatter. Properties
// set on the component are kept here and passed to the low-level connection when it is built, or
// directly if it already exists. Macros are evaluated lazily: edits only raise a flag, and the
// next use of the formatter rebuilds the active lists. Data-access errors from connecting and
// disconnecting leave as EUniError. A provider must be chosen before most other calls.
bool EnableUniSQL = true;
// Read when a connection is constructed and again in UsedTransaction. Switching it on later does
// not give existing connections an internal transaction.
bool OldTransactionBehaviour = false;

// ===========================================================================
// EUniError
// ===========================================================================

EUniError::EUniError(const EDAError& Inner, std::exception_ptr InnerPtr)
    : EDAError(Inner.ErrorCode(), Inner.Message()), FInner(std::move(InnerPtr)), FFatal(Inner.IsFatalError()),
      FKeyViolation(Inner.IsKeyViolation()) {
    SetComponent(Inner.Component());
}

// Recovers the typed error by rethrowing the stored exception and catching it again. The result is
// null when the wrapper was made without an exception pointer, as DoError does.
const EDAError* EUniError::InnerError() const {
    if (!FInner) return nullptr;
    try {
        std::rethrow_exception(FInner);
    } catch (const EDAError& e) {
        return &e;
    } catch (...) {
        // Not a data-access error: there is none to give.
    }
    return nullptr;
}

// Must be called from inside a catch block, because a bare throw with no exception in flight ends
// the program. It always leaves by throwing: a universal error passes unchanged so it is not
// wrapped twice, a data-access error is wrapped, and other exceptions pass through as they are.
void HandleInternalError() {
    try {
        throw;
    } catch (const EUniError&) {
        throw;
    } catch (const EDAError& e) {
        throw EUniError(e, std::current_exception());
    }
}

// ===========================================================================
// Universal macros
// ===========================================================================

void TUniMacro::Changed() {
    // A macro that is not held by a TUniMacros collection has no connection to tell, so the change
    // stays silent.
    if (auto* macros = dynamic_cast<TUniMacros*>(Collection())) macros->NotifyChanged();
}

// The setters skip equal values, so assigning the same text again does not force the active macros
// to be worked out anew.
void TUniMacro::SetName(const std::string& Value) {
    if (Value == FName) return;
    FName = Value;
    Changed();
}

void TUniMacro::SetValue(const std::string& Value) {
    if (Value == FValue) return;
    FValue = Value;
    Changed();
}

void TUniMacro::SetCondition(const std::string& Value) {
    if (Value == FCondition) return;
    FCondition = Value;
    Changed();
}

// Copies through the setters rather than the fields, so that the collection owning the destination
// hears of the change. Other destination types are left to the base class.
void TUniMacro::AssignTo(TPersistent* Dest) const {
    if (auto* d = dynamic_cast<TUniMacro*>(Dest)) {
        d->SetName(FName);
        d->SetValue(FValue);
        d->SetCondition(FCondition);
        return;
    }
    TCollectionItem::AssignTo(Dest);
}

TUniMacros::TUniMacros(TUniConnection* Owner)
    : TCollection([](TCollection* c) -> TCollectionItem* { return new TUniMacro(c); }), FOwner(Owner) {}

TUniMacro* TUniMacros::Add(const std::string& Name, const std::string& Value, const std::string& Condition) {
    // Without this bracket each of the three setters below could notify the connection while the
    // macro is only half filled.
    BeginUpdate();
    auto* m = static_cast<TUniMacro*>(TCollection::Add());
    m->SetName(Name);
    m->SetValue(Value);
    m->SetCondition(Condition);
    EndUpdate();
    return m;
}

// Names match without regard to case, and the first match in collection order wins. Several macros
// may share a name under different conditions, so this need not be the active one.
TUniMacro* TUniMacros::FindMacro(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->Name(), Name)) return Items(i);
    return nullptr;
}

// Never returns null: an unknown name is added with an empty value, which also marks the
// connection's macros as changed. Use FindMacro to look without adding.
TUniMacro* TUniMacros::MacroByName(const std::string& Name) {
    if (TUniMacro* m = FindMacro(Name)) return m;
    return Add(Name, std::string());
}

void TUniMacros::BeginUpdate() {
    ++FUpdating;
    TCollection::BeginUpdate();
}

void TUniMacros::EndUpdate() {
    // The counter drops before the base call, so a change that the base reports from there is no
    // longer held back by NotifyChanged.
    if (FUpdating > 0) --FUpdating;
    TCollection::EndUpdate();
}

void TUniMacros::Changed() {
    TCollection::Changed();
    NotifyChanged();
}

// The single gate to the connection, for changes of the collection and of its items alike. It
// stays shut while an update bracket is open, nested ones included.
void TUniMacros::NotifyChanged() {
    if (FUpdating == 0 && FOwner) FOwner->MacrosChanged();
}

// ===========================================================================
// TUniConnection
// ===========================================================================

// A change of a connected connection's options disconnects it first.
class TUniConnectionSpecificOptions : public TSpecificOptionsHolder {
public:
    TUniConnectionSpecificOptions(TUniConnection* Owner, TGetProviderFunc GetProvider)
        : TSpecificOptionsHolder(Owner, std::move(GetProvider)), FOwner(Owner) {}
    // Must run before the new value is stored, so that the open session is closed while the
    // options still match it.
    void ValuesChanging() override {
        ACCESS_ASSERT(FOwner != nullptr, "Options without their connection", "Uni");
        if (FOwner->GetConnected()) FOwner->Disconnect();
    }

private:
    TUniConnection* FOwner;
};

namespace {
// A form may name the universal components as soon as the layer is part of
// the program.
[[maybe_unused]] const bool UniComponentsRegistered = (RegisterUniComponents(), true);
} // namespace

// The options holder receives a function instead of a provider, because no provider is chosen yet
// at this point. The lookup happens when the holder first asks for it.
TUniConnection::TUniConnection(TComponent* Owner)
    : TCustomDAConnection(Owner), FSpecificOptions(std::make_unique<TUniConnectionSpecificOptions>(
                                      this, [this] { return GetProvider(); })),
      FMacros(std::make_unique<TUniMacros>(this)) {
    if (OldTransactionBehaviour) {
        FInternalTransaction = CreateUniTransaction();
        FInternalTransaction->SetIsolationLevel(ilReadCommitted);
    }
}

TUniConnection::~TUniConnection() {
    TCustomDASQLMonitor::ObjectDestroyed(&TUniSQLMonitor::GetMonitor, this);
    // Disconnecting has to happen in this destructor: once the base destructor runs, virtual calls
    // no longer reach this class's DoDisconnect and the members are gone.
    RunInDestructor([&] { Disconnect(); });
    // Released after the disconnect, since this transaction has the connection as its default and
    // may still be in use until then.
    FInternalTransaction.reset();
}

// FProvider is not assigned here. Callers use the result of GetProvider without a null test, so
// they depend on CheckProviderName raising when there is no provider.
void TUniConnection::CheckProvider() {
    if (!FProvider) CheckProviderName(FProviderName);
}

TUniProvider* TUniConnection::GetProvider() {
    CheckProvider();
    return FProvider;
}

// Names are trimmed and compared without case, so a change of case alone does nothing. A real
// change is refused while connected; an empty name clears the provider.
void TUniConnection::SetProviderName(const std::string& Value) {
    const std::string name = Trim(Value);
    if (AnsiSameText(name, FProviderName)) return;
    if (GetConnected()) DatabaseError(damsg::SNotAllowedOnActiveConnection);
    FProvider = name.empty() ? nullptr : UniProviders().GetProvider(name);
    // The low-level connection is of a class chosen by the old provider, so it cannot serve the
    // new one and is built again on demand.
    FreeIConnection();
    FProviderName = name;
    // Macro conditions are also tested by the provider's formatter, so a different provider can
    // make different macros active.
    FMacrosChanged = true;
}

void TUniConnection::SetDatabase(const std::string& Value) {
    const std::string name = Trim(Value);
    if (name == FDatabase) return;
    // Some providers can switch database on an open session. For those the session stays and
    // receives the new name below; for the rest it is closed first.
    if (GetConnected() && IConnection() && !IConnection()->CanChangeDatabase()) Disconnect();
    FDatabase = name;
    if (IConnection()) IConnection()->SetProp(prDatabase, name);
}

void TUniConnection::SetPort(int Value) {
    if (Value == FPort) return;
    // Unlike the database, a port cannot change within a session, so a real change always
    // disconnects.
    Disconnect();
    FPort = Value;
    if (IConnection()) IConnection()->SetProp(prPort, Value);
}

// ---- provider classes ----------------------------------------------------------------------

TCRConnectionClass TUniConnection::GetIConnectionClass() {
    return GetProvider()->GetConnectionClass();
}

// This and the next three methods ask the low-level connection, not the provider, for the class,
// and create that connection first if there is none.
TCRCommandClass TUniConnection::GetICommandClass() {
    CheckProvider();
    if (!IConnection()) CreateIConnection();
    return IConnection()->GetCommandClass();
}

TCRRecordSetClass TUniConnection::GetIRecordSetClass() {
    CheckProvider();
    if (!IConnection()) CreateIConnection();
    return IConnection()->GetRecordSetClass();
}

TCRMetaDataClass TUniConnection::GetIMetaDataClass() {
    CheckProvider();
    if (!IConnection()) CreateIConnection();
    return IConnection()->GetMetaDataClass();
}

TCRTransactionClass TUniConnection::GetITransactionClass() {
    CheckProvider();
    if (!IConnection()) CreateIConnection();
    return IConnection()->GetTransactionClass();
}

// The answer comes from whether the provider's datasets need a transaction. It steers
// UsedTransaction and the sharing set in SetDefaultTransaction.
bool TUniConnection::IsMultipleTransactionsSupported() {
    return GetProvider()->IsDataSetNeedTransaction();
}

std::string TUniConnection::DefaultTableSchema() {
    if (FProviderName.empty()) DatabaseError(dacons::SProviderNotDefined);
    // Looks the provider up by name in the registry rather than through FProvider, so the schema
    // comes from what is registered now.
    TUniProvider* provider = UniProviders().GetProvider(FProviderName);
    if (!provider) CheckProviderName(FProviderName);
    return provider->DefaultTableSchema();
}

// ---- the provider connection -------------------------------------------------------------------

void TUniConnection::CreateIConnection() {
    CheckProvider();
    if (IConnection()) {
        // The connection already exists, so only specific options edited since the last transfer
        // are sent. HTTP settings follow them because the provider's options would otherwise
        // overwrite them. The flag is cleared last, so a failed transfer is tried again on the
        // next call.
        if (FSpecificOptions->IsModified()) {
            FProvider->SetObjectProps(IConnection(), SpecificOptions());
            SetHttpConnectionProps(IConnection());
            FSpecificOptions->SetIsModified(false);
        }
        return;
    }
    TCustomDAConnection::CreateIConnection();
}

void TUniConnection::SetBaseConnectionProps(TCRConnection* Connection) {
    TCustomDAConnection::SetBaseConnectionProps(Connection);
    // Database and port are sent only to providers that support them. A provider without a port,
    // for example, never receives prPort from here.
    if (FProvider && FProvider->IsDatabaseSupported()) Connection->SetProp(prDatabase, FDatabase);
    if (FProvider && FProvider->IsPortSupported()) Connection->SetProp(prPort, FPort);
}

void TUniConnection::SetConnectionProps(TCRConnection* Connection) {
    TCustomDAConnection::SetConnectionProps(Connection);
    Connection->SetProp(prDefaultSortType,
                        static_cast<int>(TCustomDAConnection::Options().DefaultSortType()));
    GetProvider()->SetObjectProps(Connection, SpecificOptions());
    // The provider's options hold every option, empty ones too: the
    // component's own proxy and tunnel settings go on top of them.
    SetHttpConnectionProps(Connection);
    // The full set has just been sent, so the next CreateIConnection need not send it again.
    FSpecificOptions->SetIsModified(false);
}

std::unique_ptr<TCRConnectionParameters> TUniConnection::CreatePoolKey() {
    TCRConnectionParametersClass keyClass;
    try {
        // Only the class lookup is guarded. A provider that does not implement it raises
        // EAbstractError and gets the base key, while an error from creating the key itself still
        // reaches the caller.
        keyClass = GetProvider()->GetConnectionParametersClass();
    } catch (const EAbstractError&) {
        return TCustomDAConnection::CreatePoolKey();
    }
    return keyClass.Create();
}

TCRConnectionPoolManagerClass TUniConnection::GetPoolManagerClass() {
    try {
        return GetProvider()->GetConnectionPoolingManagerClass();
    } catch (const EAbstractError&) {
        return TCustomDAConnection::GetPoolManagerClass();
    }
}

std::unique_ptr<TCRConnection> TUniConnection::SetIConnection(std::unique_ptr<TCRConnection> Value) {
    std::unique_ptr<TCRConnection> old = TCustomDAConnection::SetIConnection(std::move(Value));
    // A replacement connection does not know the component's auto-commit setting, so it is given
    // here. Value may be null; the previous connection goes back to the caller, who then owns it.
    if (IConnection()) IConnection()->SetProp(prAutoCommit, AutoCommit());
    return old;
}

void TUniConnection::DoConnect() {
    try {
        TCustomDAConnection::DoConnect();
    } catch (...) {
        HandleInternalError();
    }
    // Reached only after a successful connect, as HandleInternalError always throws. If no
    // database was named, the one the session reports is taken over, written straight to the field
    // because the session already uses it.
    if (FProvider && FProvider->IsDatabaseSupported() && FDatabase.empty() && IConnection()) {
        Variant db;
        if (IConnection()->GetProp(prDatabase, db)) FDatabase = VarToStr(db);
    }
}

void TUniConnection::DoDisconnect() {
    try {
        TCustomDAConnection::DoDisconnect();
    } catch (...) {
        HandleInternalError();
    }
}

void TUniConnection::DoError(Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute, int ReconnectAttempt,
                             TConnLostCause& ConnLostCause) {
    auto* da = dynamic_cast<EDAError*>(&E);
    // Errors that are not data-access errors, or are already universal, go on as they are.
    // Wrapping the latter would hide their inner error.
    if (!da || dynamic_cast<EUniError*>(&E)) {
        TCustomDAConnection::DoError(E, Fail, Reconnect, Reexecute, ReconnectAttempt, ConnLostCause);
        return;
    }
    // The error event sees the universal form of the error.
    EUniError wrapper(*da, nullptr);
    TCustomDAConnection::DoError(wrapper, Fail, Reconnect, Reexecute, ReconnectAttempt, ConnLostCause);
}

std::string TUniConnection::ServerVersion() {
    if (!GetConnected()) throw Exception(damsg::SConnectionNotConnected);
    return IConnection()->GetServerVersion();
}

std::string TUniConnection::ServerVersionFull() {
    if (!GetConnected()) throw Exception(damsg::SConnectionNotConnected);
    return IConnection()->GetServerVersionFull();
}

std::string TUniConnection::ClientVersion() {
    if (!GetConnected()) throw Exception(damsg::SConnectionNotConnected);
    return IConnection()->GetClientVersion();
}

// ---- factories --------------------------------------------------------------------------------

std::unique_ptr<TDATransaction> TUniConnection::CreateTransaction() {
    auto t = std::make_unique<TUniTransaction>(nullptr);
    return t;
}

std::unique_ptr<TUniTransaction> TUniConnection::CreateUniTransaction() {
    auto t = std::make_unique<TUniTransaction>(nullptr);
    t->SetDefaultConnection(this);
    return t;
}

std::unique_ptr<TDAConnectionOptions> TUniConnection::CreateOptions() {
    return std::make_unique<TUniConnectionOptions>(this);
}

std::unique_ptr<TDAInternalSQL> TUniConnection::CreateSQL() {
    auto sql = std::make_unique<TUniSQL>(nullptr);
    sql->SetConnection(this);
    sql->SQL().Clear();
    // Statements made here commit on their own, unless a transaction or later setting says
    // otherwise.
    sql->SetAutoCommit(true);
    return sql;
}

std::unique_ptr<TUniSQL> TUniConnection::CreateUniSQL() {
    auto sql = std::make_unique<TUniSQL>(nullptr);
    sql->SetConnection(this);
    sql->SetAutoCommit(true);
    return sql;
}

TUniSQL* TUniConnection::SQL() {
    // Gives null if the internal SQL object is not a TUniSQL.
    return dynamic_cast<TUniSQL*>(InternalGetSQL());
}

std::unique_ptr<TCustomDADataSet> TUniConnection::CreateDataSet(TComponent* Owner) {
    auto ds = std::make_unique<TCustomUniDataSet>(Owner);
    ds->SetConnection(this);
    return ds;
}

std::unique_ptr<TConnectionStringBuilder> TUniConnection::CreateConnectionStringBuilder() {
    return std::make_unique<TUniConnectionStringBuilder>(
        [this](int code, const Variant& v) { SetConnectionStringParam(code, v); },
        [this](int code) { return GetConnectionStringParam(code); });
}

// ---- connection-string parameters -----------------------------------------------------------

Variant TUniConnection::GetConnectionStringParam(int Code) {
    switch (Code) {
    case prUsername:
        return Variant(Username());
    case prPassword:
        return Variant(Password());
    case prServer:
        return Variant(Server());
    case prDatabase:
        return Variant(FDatabase);
    case prPort:
        return Variant(FPort);
    case cpProviderName:
        return Variant(FProviderName);
    default:
        break;
    }
    // Codes not handled above are looked up among the chosen provider's options. An option that
    // was never set yields its default instead of an empty value, and codes the provider does not
    // know go to the base.
    if (FProvider)
        if (TOptionsList* list = FProvider->GetConnectionOptions())
            if (TOption* option = list->OptionByCode(Code)) {
                const int index = SpecificOptions().IndexOfOption(option->OptionName());
                if (index < 0) return option->GetDefaultValue();
                return option->GetAsNative(SpecificOptions().ValueFromIndex(index));
            }
    return TCustomDAConnection::GetConnectionStringParam(Code);
}

void TUniConnection::SetConnectionStringParam(int Code, const Variant& Value) {
    switch (Code) {
    case prUsername:
        SetUsername(VarToStr(Value));
        return;
    case prPassword:
        SetPassword(VarToStr(Value));
        return;
    case prServer:
        SetServer(VarToStr(Value));
        return;
    case prDatabase:
        SetDatabase(VarToStr(Value));
        return;
    case prPort:
        // The port passes through text so that number and string variants are both accepted. Text
        // that is not a number raises in StrToInt.
        SetPort(StrToInt(VarToStr(Value)));
        return;
    case cpProviderName:
        SetProviderName(VarToStr(Value));
        return;
    default:
        break;
    }
    // Provider options are recognised only once FProvider is set, so the provider name must be
    // applied before them. Otherwise their codes fall through to the base class.
    if (FProvider)
        if (TOptionsList* list = FProvider->GetConnectionOptions())
            if (TOption* option = list->OptionByCode(Code)) {
                SpecificOptions().SetValue(option->OptionName(), option->GetAsString(Value));
                return;
            }
    TCustomDAConnection::SetConnectionStringParam(Code, Value);
}

// ---- transactions ------------------------------------------------------------------------------

TUniTransaction* TUniConnection::DefaultTransaction() {
    return dynamic_cast<TUniTransaction*>(TCustomDAConnection::DefaultTransaction());
}

void TUniConnection::SetDefaultTransaction(TUniTransaction* Value) {
    TCustomDAConnection::SetDefaultTransaction(Value);
    if (Value) {
        Value->SetDefaultConnection(this);
        // Where the provider cannot run several transactions on one connection, the transaction is
        // marked as shared. The test needs a provider, so one must be chosen before a non-null
        // transaction is set.
        Value->SetShareTransaction(!IsMultipleTransactionsSupported());
    }
}

// The base choice holds when the provider lacks multiple transactions or the default one is
// already active. Otherwise the internal transaction is used under the old behaviour, and the
// internal default in the remaining case.
TDATransaction* TUniConnection::UsedTransaction() {
    TDATransaction* def = TCustomDAConnection::DefaultTransaction();
    if (!IsMultipleTransactionsSupported() || (def && def->GetActive()))
        return TCustomDAConnection::UsedTransaction();
    if (OldTransactionBehaviour && FInternalTransaction) return FInternalTransaction.get();
    return InternalDefTransaction();
}

void TUniConnection::StartTransaction() {
    TCustomDAConnection::StartTransaction();
}

void TUniConnection::StartTransaction(TCRIsolationLevel IsolationLevel, bool ReadOnly) {
    TDATransaction* def = TCustomDAConnection::DefaultTransaction();
    // Level and read-only mode must be in place before the start, so they are set only on a
    // default transaction that is not yet active.
    if (def && !def->GetActive()) {
        def->SetIsolationLevel(IsolationLevel);
        def->SetReadOnly(ReadOnly);
    }
    TCustomDAConnection::StartTransaction();
}

// ---- macros ------------------------------------------------------------------------------------------

void TUniConnection::MacrosChanged() {
    FMacrosChanged = true;
    ++FMacrosVersion;
}

void TUniConnection::CheckSqlFormatter() {
    TUniProvider* provider = GetProvider();
    TUniSqlFormatterClass cls = provider->GetSqlFormatterClass();
    const TUniSqlFormatter* formatter = FSQLFormatter.get();
    // A new formatter is made when there is none, when the provider names another class, or when
    // the object's real type differs from the recorded one. Otherwise the existing one is kept.
    if (!formatter || FSQLFormatterType != cls.TypeInfo() ||
        (FSQLFormatterType && *FSQLFormatterType != typeid(*formatter))) {
        FSQLFormatter = cls.Create();
        FSQLFormatterType = cls.TypeInfo();
    }
    // Lists and parser class are handed over on each call, not just after creation, because two
    // providers may share a formatter class yet differ in parser.
    FSQLFormatter->SetUserMacros(&FMacroNames, &FMacroValues);
    FSQLFormatter->SetParserClass(provider->GetParserClass());
}

// Condition must already be trimmed and in upper case, and the formatter must exist. The formatter
// is asked first; then the condition counts as true if a macro of that name is itself active,
// which recurses through its condition. An unknown name is false.
bool TUniConnection::GetActive(int Depth, const std::string& Condition) {
    // A chain without a cycle cannot go deeper than the number of macros. With two macros, A on
    // condition B and B on condition A, the calls run at depth 1 for B, 2 for A and 3 for B, and 3
    // > 2 raises.
    if (Depth > FMacros->Count()) throw Exception(damsg::SCyclicMacroConditions);
    if (FSQLFormatter->CheckIfCondition(Condition)) return true;
    for (int i = 0; i < FMacros->Count(); ++i) {
        TUniMacro* m = FMacros->Items(i);
        if (AnsiUpperCase(m->Name()) != Condition) continue;
        const std::string c = Trim(AnsiUpperCase(m->Condition()));
        if (c.empty() || GetActive(Depth + 1, c)) return true;
    }
    return false;
}

// Rebuilds the parallel lists of names and values, where equal indexes belong together and each
// name occurs once. CheckSqlFormatter must have run before, since GetActive uses the formatter.
void TUniConnection::DetectActiveMacros() {
    FMacroNames.Clear();
    FMacroValues.Clear();
    std::vector<std::string> unconditional;
    for (int i = 0; i < FMacros->Count(); ++i) {
        TUniMacro* m = FMacros->Items(i);
        const std::string c = Trim(AnsiUpperCase(m->Condition()));
        if (!c.empty() && !GetActive(1, c)) continue;
        const std::string n = AnsiUpperCase(m->Name());
        int index = -1;
        for (int j = 0; j < FMacroNames.Count(); ++j)
            if (FMacroNames[j] == n) index = j;
        if (index < 0) {
            FMacroNames.Add(n);
            FMacroValues.Add(m->Value());
        } else if (!c.empty()) {
            auto it = std::find(unconditional.begin(), unconditional.end(), n);
            if (it != unconditional.end()) {
                FMacroValues.SetStrings(index, m->Value());
                unconditional.erase(it);
            }
        }
        if (c.empty()) unconditional.push_back(n);
    }
    // Cleared only at the end: if a cyclic condition raises above, the flag stays set and the
    // half-built lists are not taken as valid next time.
    FMacrosChanged = false;
}

TUniSqlFormatter& TUniConnection::SqlFormatter() {
    // The order matters, as evaluating the conditions needs the formatter of the current provider.
    CheckSqlFormatter();
    if (FMacrosChanged) DetectActiveMacros();
    return *FSQLFormatter;
}

void TUniConnection::ExpandMacros(std::string& SQL) {
    // With no provider there is no formatter either, so the text is left untouched instead of
    // raising.
    if (!FProvider) return;
    CheckSqlFormatter();
    if (FMacrosChanged) DetectActiveMacros();
    FSQLFormatter->Expand(SQL);
}

// An empty variant means no provider or no active macro of that name. An active macro whose value
// is empty gives an empty string instead.
Variant TUniConnection::ActiveMacroValueByName(const std::string& Name) {
    if (!FProvider) return Variant();
    CheckSqlFormatter();
    if (FMacrosChanged) DetectActiveMacros();
    const std::string n = AnsiUpperCase(Name);
    for (int i = 0; i < FMacroNames.Count(); ++i)
        if (FMacroNames[i] == n) return Variant(FMacroValues[i]);
    return Variant();
}

// ---- copying ------------------------------------------------------------------------------------------

void TUniConnection::Assign(const TPersistent* Source) {
    TCustomDAConnection::Assign(Source);
    const auto* src = dynamic_cast<const TUniConnection*>(Source);
    if (!src) return;
    // The cast is needed only to call accessors that are not const.
    auto* s = const_cast<TUniConnection*>(src);
    // The provider goes first, because the specific options assigned at the end are interpreted by
    // it. If this connection is open and the names differ, the setter raises and the rest is not
    // copied.
    SetProviderName(s->FProviderName);
    SetDatabase(s->FDatabase);
    SetPort(s->FPort);
    FMacros->Assign(s->FMacros.get());
    SetIOHandler(s->IOHandler());
    SpecificOptions().Assign(&s->SpecificOptions());
}

void TUniConnection::AssignConnect(TCustomDAConnection* Source) {
    TCustomDAConnection::AssignConnect(Source);
}

// Copies provider, database, port and specific options, but unlike Assign neither macros nor the
// IO handler. A source of another connection class contributes only what the base copies.
void TUniConnection::AssignConnectOptions(TCustomDAConnection* Source) {
    TCustomDAConnection::AssignConnectOptions(Source);
    auto* src = dynamic_cast<TUniConnection*>(Source);
    if (!src) return;
    SetProviderName(src->FProviderName);
    SetDatabase(src->FDatabase);
    SetPort(src->FPort);
    SpecificOptions().BeginUpdate();
    // Closes the update bracket even if copying an option throws; otherwise the list would stay in
    // its updating state.
    platform::ScopeExit cleanup([&] { SpecificOptions().EndUpdate(); });
    SpecificOptions().Clear();
    for (int i = 0; i < src->SpecificOptions().Count(); ++i)
        SpecificOptions().Add(src->SpecificOptions()[i]);
}

// The address of GetMonitor stands for the monitor class, and the destructor passes the same one
// when it reports this object as destroyed.
TDASQLMonitorClass TUniConnection::SQLMonitorClass() const {
    return &TUniSQLMonitor::GetMonitor;
}

TConnectDialogClass TUniConnection::ConnectDialogClass() const {
    return ClassRefOf<TUniConnectDialog, TCustomConnectDialog, TComponent*>();
}
