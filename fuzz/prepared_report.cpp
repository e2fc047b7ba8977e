// Prepared reports (the stored pages of a finished report) as files bring
// them: any text loaded whole or partially, every page read back with its
// size, and the outline walked. Bad files raise the store's errors.
//
// Input: one byte (partial loading), then the file.
#include "FuzzInput.h"

#include "framework/Streams.h"
#include "platform/Exception.h"
#include "report/dudReport.h"
#include "report/preview/dudPreviewPages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const bool partial = in.Flag();
    try {
        TdudReport report(nullptr);
        report.EngineOptions().NewSilentMode = simSilent;
        TdudPreviewPages pages(&report);
        pages.LoadFromStream(std::make_unique<TStringStream>(in.Rest()), partial);
        const int count = std::min(pages.GetCount(), 16);
        for (int i = 0; i < count; ++i) {
            pages.GetPage(i);
            pages.GetPageSize(i);
        }
        pages.GetLogicalTotalPages();
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
