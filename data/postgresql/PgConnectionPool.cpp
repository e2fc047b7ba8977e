// Pooling of PostgreSQL connections.
#include "data/postgresql/PgConnectionPool.h"

#include "data/access/CRProps.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"

// ---- TPgConnectionParameters -------------------------------------------------------------------

bool TPgConnectionParameters::SetProp(int Prop, const Variant& Value) {
    // Each case here converts the variant to its field's type and returns true, which tells the
    // caller the property was taken. A new field needs a case here, a term in Equals and a line in
    // InitConnectorParams; if Equals misses it, two keys that differ only in that field count as
    // the same.
    switch (Prop) {
    case prDatabase:
        Database = Value.AsString();
        return true;
    case prPort:
        Port = Value.AsInteger();
        return true;
    case prProtocolVersion:
        // The number is cast without a range check, so callers must pass the ordinal of a
        // TProtocolVersion value. IPVersion and SSLMode follow the same rule.
        ProtocolVersion = static_cast<TProtocolVersion>(Value.AsInteger());
        return true;
    case prApplicationName:
        ApplicationName = Value.AsString();
        return true;
    case prCharset:
        Charset = Value.AsString();
        return true;
    case prMessagesCharset:
        MessagesCharset = Value.AsString();
        return true;
    case prUseUnicode:
        UseUnicode = Value.AsBoolean();
        return true;
    case prSchema:
        Schema = Value.AsString();
        return true;
    case prConnectionTimeout:
        ConnectionTimeout = Value.AsInteger();
        return true;
    case prIPVersion:
        IPVersion = static_cast<TIPVersion>(Value.AsInteger());
        return true;
    case prRedshiftConnection:
        RedshiftConnection = Value.AsBoolean();
        return true;
    case prMultipleConnections:
        MultipleConnections = Value.AsBoolean();
        return true;
    case prUuidWithBraces:
        UuidWithBraces = Value.AsBoolean();
        return true;
    case prSSLMode:
        SSLMode = static_cast<TSSLMode>(Value.AsInteger());
        return true;
    // Returning true without storing anything marks the property as handled and keeps it from
    // reaching the base through the default branch.
    case prQuestDBConnection:
        return true;
    default:
        return TCRConnectionParameters::SetProp(Prop, Value);
    }
}

bool TPgConnectionParameters::Equals(const TCRConnectionParameters* P) const {
    if (!TCRConnectionParameters::Equals(P)) return false;
    const auto* o = dynamic_cast<const TPgConnectionParameters*>(P);
    if (!o) return true;
    // Username is inherited, yet it is compared here so that the match is exact. Numbers and flags
    // must match too: timeouts of 15 and 30 make two different keys. Charset "UTF8" matches "utf8"
    // through SameText, while Schema "Sales" does not match "sales".
    return Username == o->Username && Port == o->Port && ProtocolVersion == o->ProtocolVersion &&
           UseUnicode == o->UseUnicode && ConnectionTimeout == o->ConnectionTimeout &&
           IPVersion == o->IPVersion && RedshiftConnection == o->RedshiftConnection &&
           MultipleConnections == o->MultipleConnections && SSLMode == o->SSLMode &&
           UuidWithBraces == o->UuidWithBraces && Database == o->Database && Schema == o->Schema &&
           SameText(Charset, o->Charset) && SameText(MessagesCharset, o->MessagesCharset) &&
           SameText(ApplicationName, o->ApplicationName);
}

std::unique_ptr<TCRConnectionParameters> TPgConnectionParameters::Clone() const {
    // The copy constructor carries over the base part and the fields of this class, so a new
    // copyable field needs no change here.
    return std::make_unique<TPgConnectionParameters>(*this);
}

void TPgConnectionParameters::AssignTo(TCRConnectionParameters& Dest) const {
    // Both sides are cast to the base so that its assignment runs alone; this works for a Dest of
    // any parameter class.
    static_cast<TCRConnectionParameters&>(Dest) = static_cast<const TCRConnectionParameters&>(*this);
    // Only a Dest of this class also receives the PostgreSQL fields. The full assignment repeats
    // the base part with the same values.
    if (auto* d = dynamic_cast<TPgConnectionParameters*>(&Dest)) *d = *this;
}

std::string TPgConnectionParameters::ConnectParamsToString() const {
    // Port 5432 and database sales add "Port=5432\rDatabase=sales\r" after the base text. Schema,
    // SSLMode and the other fields are not added here, so this text cannot stand in for Equals.
    return TCRConnectionParameters::ConnectParamsToString() +
           Format("Port=%d\rDatabase=%s\r", {Port, Database});
}

// ---- TPgLocalConnectionPool ----------------------------------------------------------------------

TCRConnectionClass TPgLocalConnectionPool::GetConnectorClass() {
    // The component's own connection class, which knows the provider's
    // defaults; a key made without a component gets a plain one.
    const TCRConnectionClass& own = ConnectionParameters().ConnectorClass;
    if (own) return own;
    // The factory and the type identity must name the same class, so change both together.
    return TCRConnectionClass(
        []() -> std::unique_ptr<TCRConnection> { return std::make_unique<TPgSQLConnection>(); },
        &typeid(TPgSQLConnection));
}

void TPgLocalConnectionPool::InitConnectorParams(TCRConnection& Connection) {
    const auto* key = dynamic_cast<const TPgConnectionParameters*>(&ConnectionParameters());
    // With a key of another class this block is skipped and only the base setup runs.
    if (key) {
        Connection.SetProp(prDatabase, Variant(std::string_view(key->Database)));
        Connection.SetProp(prPort, key->Port);
        // Enumerations travel as integers, the form that SetProp of the key casts back.
        Connection.SetProp(prProtocolVersion, static_cast<int>(key->ProtocolVersion));
        Connection.SetProp(prCharset, Variant(std::string_view(key->Charset)));
        Connection.SetProp(prMessagesCharset, Variant(std::string_view(key->MessagesCharset)));
        Connection.SetProp(prUseUnicode, key->UseUnicode);
        Connection.SetProp(prSchema, Variant(std::string_view(key->Schema)));
        Connection.SetProp(prConnectionTimeout, key->ConnectionTimeout);
        Connection.SetProp(prApplicationName, Variant(std::string_view(key->ApplicationName)));
        Connection.SetProp(prIPVersion, static_cast<int>(key->IPVersion));
        Connection.SetProp(prRedshiftConnection, key->RedshiftConnection);
        Connection.SetProp(prMultipleConnections, key->MultipleConnections);
        Connection.SetProp(prUuidWithBraces, key->UuidWithBraces);
        Connection.SetProp(prSSLMode, static_cast<int>(key->SSLMode));
    }
    // This runs for either kind of key, and a property set both above and by the base ends up with
    // the base's value.
    TCRLocalConnectionPool::InitConnectorParams(Connection);
}

// ---- TPgConnectionPoolManager --------------------------------------------------------------------

std::unique_ptr<TCRLocalConnectionPool>
TPgConnectionPoolManager::CreateConnectionPool(const TCRConnectionParameters& Parameters) {
    // The new pool is given this manager and the key, and the caller receives ownership of it.
    return std::make_unique<TPgLocalConnectionPool>(this, Parameters);
}
