// The SQL monitor of the universal components: the first instance created
// is the one their connections report to, until it is destroyed.
#pragma once

#include "data/access/DASQLMonitor.h"

class TUniSQLMonitor : public TCustomDASQLMonitor {
public:
    explicit TUniSQLMonitor(TComponent* Owner);
    ~TUniSQLMonitor() override;
    const char* ClassName() const noexcept override { return "TUniSQLMonitor"; }

    // The class's active instance, or none.
    static TCustomDASQLMonitor* GetMonitor();

protected:
    std::string GetCaption() const override { return "MicroTerminal data access"; }
};
