// The universal metadata dataset: its connection and transaction as the
// universal types, and the transaction it keeps while connected.

#include "data/access/Uni.h"

// Narrows the connection and transaction of the metadata dataset to the universal types, and pins
// the transaction in use from BeginConnection until nothing is prepared or active, so that calls
// in between stay in the same one.
TUniConnection* TUniMetaData::Connection() const {
    return dynamic_cast<TUniConnection*>(TDAMetaData::Connection());
}

TUniTransaction* TUniMetaData::Transaction() const {
    return dynamic_cast<TUniTransaction*>(TDAMetaData::Transaction());
}

TDATransaction* TUniMetaData::UsedTransaction() {
    return FFixedUsedTransaction ? FFixedUsedTransaction : TDAMetaData::UsedTransaction();
}

void TUniMetaData::SetTransaction(TDATransaction* Value) {
    TCustomDAConnection* connection = TDAMetaData::Connection();
    if (FFixedUsedTransaction && Value != FFixedUsedTransaction && connection &&
        connection->IsMultipleTransactionsSupported()) {
        // Closing comes before the new transaction is stored. If a statement is still prepared
        // afterwards, the pin stays.
        Close();
        if (!Prepared() && !Active()) FFixedUsedTransaction = nullptr;
    }
    TDAMetaData::SetTransaction(Value);
}

void TUniMetaData::BeginConnection() {
    TDAMetaData::BeginConnection();
    if (!FFixedUsedTransaction) FFixedUsedTransaction = TDAMetaData::UsedTransaction();
}

void TUniMetaData::EndConnection() {
    TDAMetaData::EndConnection();
    if (!Prepared() && !Active()) FFixedUsedTransaction = nullptr;
}

void TUniMetaData::CloseCursor() {
    TDAMetaData::CloseCursor();
    if (!Prepared()) FFixedUsedTransaction = nullptr;
}

void TUniMetaData::Notification(TComponent* AComponent, TOperation Operation) {
    TDAMetaData::Notification(AComponent, Operation);
    // The pin is a plain pointer without ownership and would dangle once the transaction is
    // destroyed.
    if (Operation == opRemove && AComponent == FFixedUsedTransaction) FFixedUsedTransaction = nullptr;
}
