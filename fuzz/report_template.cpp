// Report templates as files bring them: any text loaded into a report
// (silently, as the server does), saved again and the saved form loaded
// into a fresh report, which saves to the same form. Bad files end in the
// report's error list or its exceptions, never in a crash.
#include "FuzzCheck.h"

#include "framework/Streams.h"
#include "platform/Exception.h"
#include "report/dudReport.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        TdudReport report(nullptr);
        report.EngineOptions().NewSilentMode = simSilent;
        TStringStream in(std::string(reinterpret_cast<const char*>(data), size));
        report.LoadFromStream(in);
        TStringStream out;
        report.SaveToStream(out);
        TdudReport again(nullptr);
        again.EngineOptions().NewSilentMode = simSilent;
        TStringStream saved(out.DataString());
        again.LoadFromStream(saved);
        TStringStream back;
        again.SaveToStream(back);
        fuzz::Check(back.DataString() == out.DataString(), "a saved template reads back as it was saved");
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
