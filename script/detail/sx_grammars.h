// The grammar texts embedded in the library, registered at first use.
#pragma once

namespace detail {
const char* PascalScriptGrammar();
const char* CppScriptGrammar();
const char* BasicScriptGrammar();
const char* JScriptGrammar();
} // namespace detail
