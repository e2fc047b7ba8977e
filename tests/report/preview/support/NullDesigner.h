// A designer for tests that answers every request of the report's objects
// and does nothing; a test overrides what it watches.
#pragma once

#include "report/preview/dudDesigner.h"

#include <string>

namespace testsupport {

class NullDesigner : public TdudCustomDesigner {
public:
    using TdudCustomDesigner::TdudCustomDesigner;
    std::string InsertExpression(const std::string& Expr) override { return Expr; }
    bool IsChangedExpression(const std::string&, std::string&) override { return false; }
    void Lock() override {}
    void ReloadPages(int) override {}
    void ReloadReport() override {}
    void ReloadObjects(bool) override {}
    void UpdateDataTree() override {}
    void UpdatePage() override {}
    void UpdateInspector() override {}
    void DisableInspectorUpdate() override {}
    void EnableInspectorUpdate() override {}
    void InternalCopy() override {}
    void InternalPaste() override {}
    bool InternalIsPasteAvailable() override { return false; }
    void ReportDataEdit() override {}
    void ReportEditVariable() override {}
    bool IsDataTree(TObject*) override { return false; }
    std::string GetDataSelectedAsExp() override { return {}; }
};

} // namespace testsupport
