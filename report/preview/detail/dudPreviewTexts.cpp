// The error box of report printing.
#include "report/preview/detail/dudPreviewTexts.h"

#include "report/dudRes.h"
#include "report/dudUtils.h"

namespace preview_detail {

void ShowPreviewError(const std::string& Text) {
    dudShowMessage(dudResources().Get("mbError"), Text);
}

} // namespace preview_detail
