// The registration that gives new reports their prepared pages store and
// their printer selection by name.
#include "report/preview/dudPreviewPages.h"

void dudRegisterPreviewPages() {
    dudSetPreviewPagesFactory([](TdudReport* Report) -> std::unique_ptr<TdudCustomPreviewPages> {
        return std::make_unique<TdudPreviewPages>(Report);
    });
    dudSetSelectPrinterHook([](TdudReport* Report, const std::string& PrinterName) {
        detail::SelectReportPrinter(Report, PrinterName);
    });
}
