// The PostgreSQL servers offered by a connect dialog, found on the network.

#include "data/postgresql/PgServerEnumerator.h"

#include "framework/Strings.h"

void TPgServerEnumerator::GetServerList(TStrings& List) {
    TStringList servers;
    CRNetManager().GetServerList(servers, "postgresql", 1, 120);
    List.Assign(&servers);
}
