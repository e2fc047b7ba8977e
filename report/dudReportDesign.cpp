// The report's side of the designer plug point: readying a report for a
// designer and handing it to the one the preview module can make.
#include "report/dudClass.h"
#include "report/dudDataSets.h"
#include "script/sx_iinterpreter.h"

namespace {

TdudDesignerHooks& DesignerHooks() {
    static TdudDesignerHooks hooks;
    return hooks;
}

bool DesignerAvailable() {
    const TdudDesignerHooks& h = DesignerHooks();
    return h.Available && h.Available();
}

// A report opened in a designer keeps nothing of its last run in the
// script (the designer's own run adds them again), its database data sets
// behave as at design time, and it starts unmodified.
void ReadyForDesign(TdudReport& Report) {
    Report.Script().ClearItems(&Report);
    for (TdudComponent* c : std::vector<TdudComponent*>(Report.AllObjects()))
        if (auto* ds = dynamic_cast<TdudCustomDBDataSet*>(c)) {
            ds->SetIsDesigning(true);
            ds->BeforeStartReport();
        }
    Report.Modified = false;
}

} // namespace

void dudSetDesignerHooks(TdudDesignerHooks Hooks) {
    DesignerHooks() = std::move(Hooks);
}

void dudDesignerUpdateDataTree(TdudReport* Report) {
    const TdudDesignerHooks& h = DesignerHooks();
    if (Report && h.UpdateDataTree) h.UpdateDataTree(Report);
}

void dudDesignerUpdateInspector(TdudReport* Report) {
    const TdudDesignerHooks& h = DesignerHooks();
    if (Report && h.UpdateInspector) h.UpdateInspector(Report);
}

void TdudReport::DesignReport(bool Modal, bool MDIChild) {
    if (RefuseWhilePreparing("Report.DesignReport")) return;
    const TdudDesignerHooks& h = DesignerHooks();
    if (!DesignerAvailable() || !h.Design || (h.IsOpen && h.IsOpen())) return;
    ReadyForDesign(*this);
    h.Design(this, Modal, MDIChild, nullptr);
}

void TdudReport::DesignReportInPanel(TWinControl* Panel) {
    const TdudDesignerHooks& h = DesignerHooks();
    if (!Panel) throw Exception("DesignReportInPanel: no panel was given");
    if (RefuseWhilePreparing("Report.DesignReportInPanel")) return;
    if (!DesignerAvailable() || !h.Design || (h.IsOpen && h.IsOpen())) return;
    ReadyForDesign(*this);
    h.Design(this, false, false, Panel);
}

bool TdudReport::DesignPreviewPage() {
    if (RefuseWhilePreparing("Report.DesignPreviewPage")) return false;
    const TdudDesignerHooks& h = DesignerHooks();
    if (!DesignerAvailable() || !h.DesignPreviewPage) return false;
    return h.DesignPreviewPage(this);
}
