// The script engine's XML: documents of any text, and compiled programs
// (intermediate code) read back from a stream. Malformed input is refused
// with the engine's errors.
//
// Input: one byte choosing document or program (and its language), then
// the text.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "platform/Exception.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_itools.h"
#include "script/sx_xml.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Visits every element the way the readers do (without recursion of its
// own: the document may be deep).
void Walk(TsxXMLItem* root) {
    std::vector<TsxXMLItem*> pending{root};
    while (!pending.empty()) {
        TsxXMLItem* item = pending.back();
        pending.pop_back();
        if (!item) continue;
        item->GetProp("name");
        for (int i = 0; i < item->Count(); ++i)
            pending.push_back(item->Items(i));
    }
}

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
    const unsigned choice = in.Byte();
    const std::string text = in.Rest();
    try {
        if (choice & 1) {
            TsxScript script;
            script.SetParent(&Library());
            script.SetSyntaxType(languages[(choice >> 1) % languages.size()]);
            std::istringstream stream(text);
            script.SetILCode(stream);
        } else {
            TsxXMLDocument document;
            document.LoadFromString(text);
            Walk(document.Root());
            const std::string saved = document.SaveToString();
            TsxXMLDocument again;
            again.LoadFromString(saved);
            fuzz::Check(again.SaveToString() == saved, "a saved document reads back the same");
        }
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
