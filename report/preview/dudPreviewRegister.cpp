// The registration that gives new reports their prepared pages store and
// their printer selection by name.
#include "report/preview/dudPreviewPages.h"

void dudRegisterPreviewPages() {
    dudSetPreviewPagesFactory(nullptr);
    dudSetPreviewPagesListFactory([](TdudReport* Report) -> std::unique_ptr<TdudCustomPreviewPagesList> {
        return std::make_unique<TdudPreviewPagesList>(Report);
    });
    dudSetSelectPrinterHook([](TdudReport* Report, const std::string& PrinterName) {
        detail::SelectReportPrinter(Report, PrinterName);
    });
}
