// The registration that gives new reports their prepared pages store,
// their printer selection by name, the password window, the inheritance
// prompt, the way to a designer and the in-place editors.
#include "report/preview/dudDesigner.h"
#include "report/preview/dudInPlaceCopyPaste.h"
#include "report/preview/dudPasswordForm.h"
#include "report/preview/dudPreviewPages.h"

void dudRegisterPreviewPages() {
    dudSetPreviewPagesFactory(nullptr);
    dudSetPreviewPagesListFactory([](TdudReport* Report) -> std::unique_ptr<TdudCustomPreviewPagesList> {
        return std::make_unique<TdudPreviewPagesList>(Report);
    });
    dudSetSelectPrinterHook([](TdudReport* Report, const std::string& PrinterName) {
        preview_detail::SelectReportPrinter(Report, PrinterName);
    });
    dudSetPasswordPrompt(dudAskPassword);
    dudSetInheritPrompt(dudAskInheritDuplicates);
    dudRegisterDesignerHooks();
    dudRegisterInPlaceEditors();
}
