// The error box of report printing.
#include "report/preview/detail/dudPreviewTexts.h"

#include "report/dudRes.h"
#include "report/dudUtils.h"

namespace detail {

void ShowPreviewError(const std::string& Text) {
    dudShowMessage(dudResources().Get("mbError"), Text);
}

} // namespace detail
