// The metadata dataset: opening it asks the connection's provider for the
// kind of metadata named, with its restrictions, and reads the rows back.

#include "data/access/DAMetaData.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRAccess.h"
#include "data/access/DAConsts.h"
#include "data/access/detail/ConnectionAccess.h"
#include "data/access/detail/DAMessages.h"
#include "framework/Cleanup.h"
#include "framework/DB.h"
#include "platform/ScopeExit.h"

// Serves metadata, asked for by a kind and restriction lines, as the rows of a memory dataset.
// OpenCursor holds the connection, and a transaction where the connection supports several, for
// the length of the base opening; InternalOpen then asks the provider's reader for the rows and
// moves them into the dataset's own storage. The connection and transaction are borrowed pointers,
// while the reader is owned and is replaced when the connection calls for another class. A new
// connection, kind or restriction closes the dataset, except while form data is loading.
TDAMetaData::TDAMetaData(TComponent* Owner)
    : TMemDataSet(Owner), FRestrictions(std::make_unique<TStringList>()) {
    // The store receives the reader's rows whole; it never lays out fields
    // of its own.
    Data()->SetAutoInitFields(false);
    FRestrictions->OnChange = [this](TObject*) {
        if (!Reading()) Close();
    };
    FDesignCreate = (ComponentState() & csDesigning) != 0;
}

TDAMetaData::~TDAMetaData() {
    // Closing comes first, while the reader and the connection still exist and virtual calls still
    // reach the overrides of this class.
    RunInDestructor([&] { Close(); });
    FIMetaData.reset();
    // The handler captures this object, so it is cut off before the list itself is destroyed.
    FRestrictions->OnChange = nullptr;
    if (FConnection) {
        FConnection->UnRegisterClient(this);
        RemoveFreeNotification(FConnection);
        FConnection = nullptr;
    }
    if (FTransaction) RemoveFreeNotification(FTransaction);
}

// Clears the design flag for a component that came from form data, which leaves it set on one
// newly placed in the designer.
void TDAMetaData::Loaded() {
    TMemDataSet::Loaded();
    FDesignCreate = false;
}

void TDAMetaData::SetConnection(TCustomDAConnection* Value) {
    if (Value == FConnection) return;
    // Closes while the old connection is still in place; after that its two registrations are
    // undone and the new one receives the same pair.
    if (!Reading()) Close();
    if (FConnection) {
        FConnection->UnRegisterClient(this);
        RemoveFreeNotification(FConnection);
    }
    FConnection = Value;
    if (FConnection) {
        FConnection->RegisterClient(this);
        FreeNotification(FConnection);
    }
}

// Leaves an open dataset open: the transaction takes part in opening only, so a new choice counts
// from the next opening.
void TDAMetaData::SetTransaction(TDATransaction* Value) {
    if (Value == FTransaction) return;
    if (FTransaction) RemoveFreeNotification(FTransaction);
    FTransaction = Value;
    if (FTransaction) FreeNotification(FTransaction);
}

TDATransaction* TDAMetaData::UsedTransaction() {
    if (!FConnection) return nullptr;
    if (FConnection->IsMultipleTransactionsSupported() && FTransaction) return FTransaction;
    return FConnection->UsedTransaction();
}

void TDAMetaData::SetMetaDataKind(const std::string& Value) {
    if (Value == FMetaDataKind) return;
    if (!Reading()) Close();
    FMetaDataKind = Value;
}

void TDAMetaData::GetMetaDataKinds(TStrings& List) {
    CheckIMetaData();
    FIMetaData->GetMetaDataKindsList(List);
}

void TDAMetaData::GetRestrictions(TStrings& List, const std::string& Kind) {
    CheckIMetaData();
    FIMetaData->GetRestrictionsList(List, Kind);
}

void TDAMetaData::ConnectionChanged(TCustomDAConnection* Connection, bool Connecting) {
    if (Connecting) return;
    // The rows are the component's own: in disconnected mode they stay.
    if (Connection && Connection->Options().DisconnectedMode()) return;
    Close();
}

void TDAMetaData::ClearConnection() {
    // Drops the pointer without unregistering or closing; SetConnection(nullptr) does both.
    FConnection = nullptr;
}

void TDAMetaData::Notification(TComponent* AComponent, TOperation Operation) {
    TMemDataSet::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    if (AComponent == FConnection) FConnection = nullptr;
    if (AComponent == FTransaction) FTransaction = nullptr;
}

void TDAMetaData::BeginConnection() {
    if (!FConnection) DatabaseError(damsg::SConnectionNotDefined);
    FConnection->InternalConnect();
    // If gaining the transaction fails, the connect above is undone here, because OpenCursor
    // arranges EndConnection only after this method has returned.
    platform::ScopeFail undo([&] { FConnection->InternalDisconnect(); });
    if (FConnection->IsMultipleTransactionsSupported()) {
        TDATransaction* t = UsedTransaction();
        ACCESS_ASSERT(t != nullptr, dacons::SAssertionFailure, "DBAccess");
        t->GainTransaction();
    }
}

void TDAMetaData::EndConnection() {
    if (!FConnection) return;
    if (FConnection->IsMultipleTransactionsSupported())
        if (TDATransaction* t = UsedTransaction()) t->ReleaseTransaction();
    FConnection->InternalDisconnect();
}

// Keeps the present reader while its class is exactly the one the connection names, and otherwise
// replaces it. The connection must be assigned, but it need not be open.
void TDAMetaData::CheckIMetaData() {
    ACCESS_ASSERT(FConnection != nullptr, dacons::SAssertionFailure, "DBAccess");
    const TCRMetaDataClass cls = access_detail::ConnectionAccess::MetaDataClass(*FConnection);
    ACCESS_ASSERT(static_cast<bool>(cls), dacons::SAssertionFailure, "DBAccess");
    if (cls.IsExactClassOf(FIMetaData.get())) return;
    FIMetaData.reset();
    FIMetaData = cls.Create();
}

void TDAMetaData::OpenCursor(bool InfoQuery) {
    // The guards use this local copy, so PopOperation reaches the same connection that
    // PushOperation did. They run in reverse order: EndConnection first, then the pop.
    TCustomDAConnection* connection = FConnection;
    if (connection) connection->PushOperation(clOpen, connection->IsFailOverAllowed());
    platform::ScopeExit pop([&] {
        if (connection) connection->PopOperation();
    });
    BeginConnection();
    platform::ScopeExit cleanup([&] { EndConnection(); });
    // A failover restores the connection and tries again; another exception leaves through the
    // guards.
    for (;;) {
        try {
            TMemDataSet::OpenCursor(InfoQuery);
        } catch (const EFailOver&) {
            connection->RestoreAfterFailOver();
            continue;
        }
        break;
    }
}

void TDAMetaData::InternalOpen() {
    CheckIMetaData();
    TDATransaction* t = UsedTransaction();
    TData* rows = FIMetaData->GetMetaData(FConnection->IConnection(), t ? t->ITransaction() : nullptr,
                                          FMetaDataKind, *FRestrictions);
    ACCESS_ASSERT(rows != nullptr, dacons::SAssertionFailure, "DBAccess");
    // The reader starts afresh on its next request: its rows become ours.
    rows->MoveData(*Data());
    TMemDataSet::InternalOpen();
}

void TDAMetaData::CloseCursor() {
    TMemDataSet::CloseCursor();
    // Another kind brings other columns.
    FieldDefs().SetUpdated(false);
}
