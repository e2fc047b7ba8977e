// Pooling of PostgreSQL connections: the key that tells which settings make
// two connections interchangeable, the pool that sets a new connection up
// from that key, and the manager that keeps the PostgreSQL pools.
#pragma once

#include "data/access/CRConnectionPool.h"
#include "data/postgresql/PgClassesUni.h"

#include <memory>
#include <string>

class TPgConnectionParameters : public TCRConnectionParameters {
public:
    std::string Database;
    int Port = 0;
    // A fresh connection speaks whatever the server offers and may open
    // further sessions; the key starts from the same, so a component that
    // never sets these gets a pooled connection that behaves like its own.
    TProtocolVersion ProtocolVersion = pvAuto;
    std::string ApplicationName;
    std::string Charset;
    std::string MessagesCharset;
    bool UseUnicode = false;
    std::string Schema;
    int ConnectionTimeout = 0;
    TIPVersion IPVersion = ivIPv4;
    bool RedshiftConnection = false;
    bool MultipleConnections = true;
    bool UuidWithBraces = false;
    TSSLMode SSLMode = smDisable;

    // The PostgreSQL values go to their fields; the QuestDB switch is no
    // part of a key (a pooled connection is never a QuestDB connection);
    // everything else is the base's.
    bool SetProp(int Prop, const Variant& Value) override;
    // The base comparison, and every field above. Database, schema and user
    // names are compared exactly: the server tells "Sales" from "sales", so
    // a connection to one must never be handed to a user of the other.
    // Character set names and the application name ignore case.
    bool Equals(const TCRConnectionParameters* P) const override;
    std::unique_ptr<TCRConnectionParameters> Clone() const override;
    void AssignTo(TCRConnectionParameters& Dest) const;
    std::string ConnectParamsToString() const override;
};

class TPgLocalConnectionPool : public TCRLocalConnectionPool {
public:
    using TCRLocalConnectionPool::TCRLocalConnectionPool;

protected:
    TCRConnectionClass GetConnectorClass() override;
    // The key's PostgreSQL values first, then what the base sets up
    // (server, credentials, transport, the component's other values).
    void InitConnectorParams(TCRConnection& Connection) override;
};

class TPgConnectionPoolManager : public TCRConnectionPoolManager {
public:
    int GetPoolManagerIndex() const override { return PoolManagerIndex; }
    void SetPoolManagerIndex(int Value) override { PoolManagerIndex = Value; }
    // The slot of the PostgreSQL manager among the managers; -1 while there
    // is none.
    static inline int PoolManagerIndex = -1;

protected:
    std::unique_ptr<TCRLocalConnectionPool>
    CreateConnectionPool(const TCRConnectionParameters& Parameters) override;
};
