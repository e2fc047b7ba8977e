// The universal transaction, parameters and the neutral blob and cursor
// values that become the provider's own objects when a statement runs.
#include "data/access/Uni.h"
#include "data/access/UniSQLMonitor.h"

#include "data/access/AccessAssert.h"
#include "data/access/DAConsts.h"
#include "data/access/detail/DAMessages.h"

// ===========================================================================
// TUniTransaction
// ===========================================================================

namespace {

// An active transaction refuses changes of its options; a change reaches
// an existing provider transaction at once.
class TUniTransactionSpecificOptions : public TSpecificOptionsHolder {
public:
    TUniTransactionSpecificOptions(TUniTransaction* Owner, TGetProviderFunc GetProvider)
        : TSpecificOptionsHolder(Owner, std::move(GetProvider)), FOwner(Owner) {}
    void ValuesChanging() override {
        ACCESS_ASSERT(FOwner != nullptr, "Options without their transaction", "Uni");
        FOwner->CheckInactive();
    }
    void ValuesChanged() override {
        TSpecificOptionsHolder::ValuesChanged();
        // Without a provider transaction the change just stays in the list, and SetITransaction
        // loads it when one is attached.
        if (TCRTransaction* t = FOwner->ITransaction()) FOwner->GetProvider()->SetObjectProps(t, Values());
    }

private:
    TUniTransaction* FOwner;
};

} // namespace

// The lambda puts off the provider lookup until options need it, because a transaction gets its
// connection only after construction.
TUniTransaction::TUniTransaction(TComponent* Owner)
    : TDATransaction(Owner), FSpecificOptions(std::make_unique<TUniTransactionSpecificOptions>(
                                 this, [this] { return GetProvider(); })) {}

TUniTransaction::~TUniTransaction() {
    TCustomDASQLMonitor::ObjectDestroyed(&TUniSQLMonitor::GetMonitor, this);
}

TUniConnection* TUniTransaction::DefaultConnection() const {
    return access_detail::UniConnectionOf(TDATransaction::DefaultConnection());
}

TUniProvider* TUniTransaction::GetProvider() {
    auto* connection = access_detail::UniConnectionOf(UsedConnection());
    if (!connection) DatabaseError(damsg::SConnectionNotDefined);
    return connection->GetProvider();
}

TCRTransactionClass TUniTransaction::GetITransactionClass() {
    // Only a native transaction takes its class from the provider's connection. The other types,
    // and a connection whose IConnection does not exist yet, use the class of the base.
    if (TransactionType() != ttNative) return TDATransaction::GetITransactionClass();
    auto* connection = access_detail::UniConnectionOf(UsedConnection());
    if (!connection) DatabaseError(damsg::SConnectionNotDefined);
    connection->GetProvider();
    if (!connection->IConnection()) return TDATransaction::GetITransactionClass();
    return connection->IConnection()->GetTransactionClass();
}

void TUniTransaction::SetITransaction(TCRTransaction* Value, std::unique_ptr<TCRTransaction> Owned) {
    // The base runs first so that ITransaction() already answers the new object. After a detach it
    // is null, and no options are loaded.
    TDATransaction::SetITransaction(Value, std::move(Owned));
    auto* connection = access_detail::UniConnectionOf(UsedConnection());
    if (connection && connection->FindProvider() && ITransaction())
        connection->FindProvider()->SetObjectProps(ITransaction(), SpecificOptions());
}

// Decides whether the operations below insist on an active transaction before they reach the base.
// Without a default connection the answer is false and the base call goes ahead unchecked.
bool TUniTransaction::MultipleTransactions() {
    TCustomDAConnection* c = TDATransaction::DefaultConnection();
    return c && c->IsMultipleTransactionsSupported();
}

void TUniTransaction::Commit() {
    if (MultipleTransactions()) CheckActive();
    TDATransaction::Commit();
}

void TUniTransaction::Rollback() {
    if (MultipleTransactions()) CheckActive();
    TDATransaction::Rollback();
}

void TUniTransaction::DoSavepoint(const std::string& Name) {
    if (MultipleTransactions()) CheckActive();
    TDATransaction::DoSavepoint(Name);
}

void TUniTransaction::DoReleaseSavepoint(const std::string& Name) {
    if (MultipleTransactions()) CheckActive();
    TDATransaction::DoReleaseSavepoint(Name);
}

void TUniTransaction::DoRollbackToSavepoint(const std::string& Name) {
    if (MultipleTransactions()) CheckActive();
    TDATransaction::DoRollbackToSavepoint(Name);
}

void TUniTransaction::AssignTo(TPersistent* Dest) const {
    auto* d = dynamic_cast<TUniTransaction*>(Dest);
    if (!d) return; // another kind of object: nothing to copy, nothing to report
    d->SetDefaultConnection(DefaultConnection());
    d->SetIsolationLevel(IsolationLevel());
    d->SpecificOptions().Assign(&const_cast<TUniTransaction*>(this)->SpecificOptions());
}

// ===========================================================================
// TUniBlob and TUniCursor
// ===========================================================================

TUniBlob::~TUniBlob() {
    if (FNativeBlob) FNativeBlob->Release();
}

void TUniBlob::SetNativeBlob(TBlob* Value) {
    // The same pointer must return at once: releasing it first could destroy the very object that
    // is to be kept.
    if (Value == FNativeBlob) return;
    if (FNativeBlob) FNativeBlob->Release();
    FNativeBlob = Value;
    if (Value) {
        // The wrapper takes a reference of its own, so the caller still has to release the one it
        // came with. The wrapper's data then goes to the native blob, which lets a value set
        // before the connection existed reach the provider.
        Value->AddRef();
        Value->SetData(GetData());
    }
}

void TUniBlob::Disconnect() {
    if (FNativeBlob) FNativeBlob->Disconnect();
}

TUniCursor::~TUniCursor() {
    if (FNativeCursor) FNativeCursor->Release();
}

// Follows the reference rules of SetNativeBlob, with no data to pass on.
void TUniCursor::SetNativeCursor(TCRCursor* Value) {
    if (Value == FNativeCursor) return;
    if (FNativeCursor) FNativeCursor->Release();
    FNativeCursor = Value;
    if (Value) Value->AddRef();
}

void TUniCursor::Disconnect() {
    if (FNativeCursor) FNativeCursor->Disconnect();
}

// ===========================================================================
// TUniParam and TUniParams
// ===========================================================================

bool TUniParam::IsBlobDataType(TFieldType DataType) const {
    return TDAParam::IsBlobDataType(DataType) || DataType == ftOraBlob || DataType == ftOraClob;
}

// Besides blobs, cursors and the three object types hold their value as a TSharedObject.
// CreateObject has a branch for each of these, so a type added here needs one there.
bool TUniParam::IsSharedObjectDataType(TFieldType DataType) const {
    return IsBlobDataType(DataType) || DataType == ftCursor || DataType == ftADT || DataType == ftArray ||
           DataType == ftObject;
}

TUniConnection* TUniParam::GetConnection() const {
    TDAParams* params = DAParams();
    if (!params) return nullptr;
    return dynamic_cast<TUniConnection*>(params->GetConnection());
}

bool TUniParam::NeedBlobUnicode() const {
    TUniConnection* connection = GetConnection();
    // The provider decides once it is known; until then the rule of the base applies.
    if (connection && connection->FindProvider()) return connection->FindProvider()->NeedBlobUnicode(*this);
    return TDAParam::NeedBlobUnicode();
}

TSharedObject* TUniParam::CreateObject() {
    const TFieldType type = DataType();
    // Cursors and blobs start as neutral wrappers that need no provider, so a parameter can be
    // filled before there is a connection. GetNativeParamObject puts the provider's object behind
    // them later.
    if (type == ftCursor) return new TUniCursor();
    if (IsBlobDataType(type)) return new TUniBlob(NeedBlobUnicode());
    if (type != ftADT && type != ftArray && type != ftObject) return TDAParam::CreateObject();
    // An object value is the provider's own: none without a connection.
    TUniConnection* connection = GetConnection();
    if (!connection || !connection->GetConnected() || !connection->IConnection()) return nullptr;
    TDATransaction* transaction = connection->DefaultTransaction();
    // The provider transaction is optional, and null is passed on when there is none. ftADT and
    // ftObject both ask for dtObject; only ftArray asks for dtArray.
    TCRTransaction* provider = transaction ? transaction->ITransaction() : nullptr;
    return connection->IConnection()->CreateObject(type == ftArray ? dtArray : dtObject, provider);
}

TDBObject* TUniParam::GetAsObject() {
    // Reading an untyped parameter as an object settles its type as ftADT. A parameter of a type
    // other than ftADT or ftObject gives null instead of an error, and so does a value of another
    // class.
    if (DataType() == ftUnknown) SetDataType(ftADT);
    return DataType() == ftADT || DataType() == ftObject ? dynamic_cast<TDBObject*>(ParamObject()) : nullptr;
}

void TUniParam::SetAsObject(TDBObject* Value) {
    // A parameter of any other type, ftObject included, becomes ftADT before the object is stored.
    if (DataType() != ftADT) SetDataType(ftADT);
    SetParamObject(Value);
}

TDBObject* TUniParam::GetAsArray() {
    // Works as GetAsObject does, but an untyped parameter becomes ftArray and no other type is
    // accepted.
    if (DataType() == ftUnknown) SetDataType(ftArray);
    return DataType() == ftArray ? dynamic_cast<TDBObject*>(ParamObject()) : nullptr;
}

void TUniParam::SetAsArray(TDBObject* Value) {
    if (DataType() != ftArray) SetDataType(ftArray);
    SetParamObject(Value);
}

bool TUniParam::GetIsNull() const {
    const TFieldType type = DataType();
    // A single object value knows itself whether it is null, so it is asked. A parameter with
    // several values, or without an object, falls through to the base rule.
    if ((type == ftADT || type == ftArray || type == ftObject) && ValueCount() <= 1) {
        auto* object = dynamic_cast<TDBObject*>(const_cast<TUniParam*>(this)->ParamObject());
        if (object) return object->IsNull();
    }
    return TDAParam::GetIsNull();
}

// Exchanges a neutral wrapper for the provider's object; anything else, null included, is returned
// as it came. The native object is made on the first call and kept in the wrapper, so later calls
// return the same one.
TSharedObject* TUniParam::GetNativeParamObject(TSharedObject* Object) {
    auto* blob = dynamic_cast<TUniBlob*>(Object);
    auto* cursor = dynamic_cast<TUniCursor*>(Object);
    if (!blob && !cursor) return Object;
    TUniConnection* connection = GetConnection();
    if (!connection || !connection->FindProvider()) DatabaseError(damsg::SConnectionNotDefined);
    TUniProvider* provider = connection->FindProvider();
    if (blob) {
        if (blob->NativeBlob()) return blob->NativeBlob();
        const bool unicode = provider->NeedBlobUnicode(*this);
        // Unicode is only switched on here, not off: a wrapper that was already unicode stays so,
        // and the new blob follows the wrapper's flag.
        if (unicode) blob->SetIsUnicode(true);
        TSharedObject* made = provider->CreateParamObject(*this, blob->IsUnicode());
        auto* native = dynamic_cast<TBlob*>(made);
        if (!native) return made;
        blob->SetNativeBlob(native);
        // The new object came with one reference and SetNativeBlob added a second; dropping the
        // first leaves one, owned by the wrapper. The pointer returned is therefore borrowed and
        // must not be released by the caller.
        native->Release(); // the wrapper holds it now
        return native;
    }
    if (cursor->NativeCursor()) return cursor->NativeCursor();
    TSharedObject* made = provider->CreateParamObject(*this, false);
    if (auto* native = dynamic_cast<TCRCursor*>(made)) {
        cursor->SetNativeCursor(native);
        // Counts as for blobs: one reference from the provider, two after SetNativeCursor, one
        // again here.
        native->Release();
        return native;
    }
    return made;
}

// The item factory makes TUniParam objects, because the wrappers and the provider's type rules
// live in that class.
TUniParams::TUniParams(TPersistent* Owner)
    : TDAParams(Owner, [](TCollection* c) -> TCollectionItem* { return new TUniParam(c); }) {}

// Puts a name into the provider's form before a search, so that both lookups below follow one
// rule. Without a provider the name is searched as given.
std::string TUniParams::ProviderName(const std::string& Value) const {
    auto* connection = dynamic_cast<TUniConnection*>(GetConnection());
    if (connection && connection->FindProvider()) return connection->FindProvider()->CheckParamName(Value);
    return Value;
}

TDAParam* TUniParams::ParamByName(const std::string& Value) const {
    return TDAParams::ParamByName(ProviderName(Value));
}

TDAParam* TUniParams::FindParam(const std::string& Value) const {
    return TDAParams::FindParam(ProviderName(Value));
}

void TUniParams::Update(TCollectionItem* Item) {
    // A change to the list can make the parameter references held by the owning SQL stale, so they
    // are reset before the base reacts to the change.
    if (FOwnerSQL) FOwnerSQL->ResetParamRefs();
    TDAParams::Update(Item);
}
