// The grammar texts embedded in the library, registered at first use.
#pragma once

namespace script_detail {
const char* PascalScriptGrammar();
const char* CppScriptGrammar();
const char* BasicScriptGrammar();
const char* JScriptGrammar();
} // namespace script_detail
