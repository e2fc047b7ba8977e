#include "data/postgresql/PgServerEnumerator.h"

#include "platform/Strings.h"

void TPgServerEnumerator::GetServerList(TStrings& List) {
    TStringList servers;
    CRNetManager().GetServerList(servers, "postgresql", 1, 120);
    List.Assign(&servers);
}
