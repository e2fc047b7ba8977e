// The PostgreSQL servers a connect dialog offers: the machines on which a
// PostgreSQL cluster runs.
#pragma once

#include "data/access/CRServerEnumerator.h"

class TPgServerEnumerator : public TCRServerEnumerator {
public:
    // Machines with a service matching "postgresql", cached for 120 s,
    // waiting at most 1 s for a scan.
    void GetServerList(TStrings& List) override;
};
