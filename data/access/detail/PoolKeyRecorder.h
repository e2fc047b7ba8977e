// Collects the values a connection component hands to a new provider
// connection into a pool key, so that the pool sets up its connections
// exactly as the component would set up its own.
#pragma once

#include "data/access/CRAccess.h"
#include "data/access/CRConnectionPool.h"

namespace access_detail {

// A provider connection that never connects: every value set on it goes to
// the key instead. Only the setters are meant to be called.
class TPoolKeyRecorder final : public TCRConnection {
public:
    explicit TPoolKeyRecorder(TCRConnectionParameters& Key) : FKey(Key) {}

    TCRCommandClass GetCommandClass() override { return {}; }
    TCRRecordSetClass GetRecordSetClass() override { return {}; }
    TCRTransactionClass GetTransactionClass() override { return {}; }
    TCRLoaderClass GetLoaderClass() override { return {}; }
    TCRMetaDataClass GetMetaDataClass() override { return {}; }
    void Disconnect() override {}
    void Ping() override {}
    void AssignConnect(TCRConnection*) override {}
    bool CheckIsValid() override { return false; }
    std::string GetServerVersion() override { return {}; }
    std::string GetServerVersionFull() override { return {}; }
    std::string GetClientVersion() override { return {}; }

    void SetUsername(const std::string& Value) override { FKey.Username = Value; }
    void SetPassword(const std::string& Value) override { FKey.Password = Value; }
    void SetServer(const std::string& Value) override { FKey.Server = Value; }
    bool SetProp(int Prop, const Variant& Value) override { return FKey.SetProp(Prop, Value); }
    // The class whose connections the key describes: provider options
    // that apply to that class apply to the key.
    const std::type_info* ConnectorType() const { return FKey.ConnectorClass.TypeInfo(); }

private:
    TCRConnectionParameters& FKey;
};

} // namespace access_detail
