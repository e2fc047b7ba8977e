// The registration that gives new reports their prepared pages store,
// their printer selection by name and the password window.
#include "report/preview/dudPasswordForm.h"
#include "report/preview/dudPreviewPages.h"

void dudRegisterPreviewPages() {
    dudSetPreviewPagesFactory(nullptr);
    dudSetPreviewPagesListFactory([](TdudReport* Report) -> std::unique_ptr<TdudCustomPreviewPagesList> {
        return std::make_unique<TdudPreviewPagesList>(Report);
    });
    dudSetSelectPrinterHook([](TdudReport* Report, const std::string& PrinterName) {
        detail::SelectReportPrinter(Report, PrinterName);
    });
    dudSetPasswordPrompt(dudAskPassword);
}
