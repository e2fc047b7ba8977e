// TDAMetaData: a read-only dataset listing database metadata (tables,
// columns, indexes, index columns, procedures...) of a connection. The kind
// and its restrictions are text ("name=value" lines); the provider's metadata
// reader produces the rows for each opening and the component shows them
// like any memory dataset.
#pragma once

#include "data/access/CRMetaData.h"
#include "data/access/DBAccess.h"
#include "data/storage/MemDS.h"
#include "framework/Strings.h"

#include <memory>
#include <string>

class TDAMetaData : public TMemDataSet, public TDAConnectionClient, public IStreamedProperties {
public:
    explicit TDAMetaData(TComponent* Owner);
    ~TDAMetaData() override;
    const char* ClassName() const noexcept override { return "TDAMetaData"; }

    TCustomDAConnection* Connection() const { return FConnection; }
    void SetConnection(TCustomDAConnection* Value);
    TDATransaction* Transaction() const { return FTransaction; }
    virtual void SetTransaction(TDATransaction* Value);
    // The chosen transaction when the connection runs several, else the
    // connection's own; none without a connection.
    virtual TDATransaction* UsedTransaction();
    bool IsTransactionStored() const { return FTransaction != nullptr; }

    const std::string& MetaDataKind() const { return FMetaDataKind; }
    void SetMetaDataKind(const std::string& Value);
    // Changing a line closes an open component.
    TStrings& Restrictions() { return *FRestrictions; }
    void SetRestrictions(const TStrings& Value) { FRestrictions->Assign(&Value); }

    // Form data: MetaDataKind, Restrictions, the Connection and Transaction
    // (when chosen) references and the dataset's events by method name.
    void DefinePublished(TFiler& Filer) override;

    // The kinds the provider's reader serves, and the restrictions of one.
    void GetMetaDataKinds(TStrings& List);
    void GetRestrictions(TStrings& List, const std::string& Kind);

    // The provider's reader (made on first use; null before).
    TCRMetaData* IMetaData() const { return FIMetaData.get(); }

    // ---- connection client
    TDAClientKind DAClientKind() const override { return TDAClientKind::MetaData; }
    TComponent* DAClientComponent() override { return this; }
    void ConnectionChanged(TCustomDAConnection* Connection, bool Connecting) override;
    void ClearConnection() override;
    bool DAClientActive() const override { return Active(); }
    TDATransaction* DAClientUsedTransaction() override { return UsedTransaction(); }
    TCustomDAConnection* DAClientConnection() override { return FConnection; }

protected:
    virtual void BeginConnection();
    virtual void EndConnection();
    // Makes the reader of the class the connection names.
    void CheckIMetaData();
    void OpenCursor(bool InfoQuery) override;
    void InternalOpen() override;
    void CloseCursor() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void Loaded() override;
    bool Reading() const { return (ComponentState() & csLoading) != 0; }

private:
    TCustomDAConnection* FConnection = nullptr;
    TDATransaction* FTransaction = nullptr;
    std::unique_ptr<TCRMetaData> FIMetaData;
    std::string FMetaDataKind;
    std::unique_ptr<TStringList> FRestrictions;
    bool FDesignCreate = false;
    friend class TDBAccessUtils;
};
