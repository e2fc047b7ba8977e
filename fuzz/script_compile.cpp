// Script source in every registered language (a language registered later
// is picked up without a change here), compiled with the run-time library
// in scope as reports compile their scripts. A bad program is a compile
// error, never a crash; the programs are not run.
//
// Input: one byte choosing the language, then the source.
#include "FuzzInput.h"

#include "platform/Exception.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_itools.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> languages = sxLanguageNames();
    fuzz::Input in(data, size);
    const std::string& language = languages[in.Pick(static_cast<unsigned>(languages.size()))];
    try {
        TsxScript script;
        script.AddRTTI();
        script.SetSyntaxType(language);
        script.SetText(in.Rest());
        script.Compile();
    } catch (const Exception&) {
    }
    return 0;
}
