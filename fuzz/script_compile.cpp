// Script source in every registered language (a language registered later
// is picked up without a change here), compiled with the run-time library
// in scope (an enclosing scope, as a report nests its scripts). A bad program is a compile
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

namespace {

// The run-time library, registered once as the enclosing scope of every
// program (as a report's script sees it through its parent): registering
// it for each input would take most of the time.
TsxScript& Library() {
    static TsxScript library;
    static const bool registered = (library.AddRTTI(), true);
    (void)registered;
    return library;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> languages = sxLanguageNames();
    fuzz::Input in(data, size);
    const std::string& language = languages[in.Pick(static_cast<unsigned>(languages.size()))];
    try {
        TsxScript script;
        script.SetParent(&Library());
        script.SetSyntaxType(language);
        script.SetText(in.Rest());
        script.Compile();
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
