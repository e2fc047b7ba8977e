// How each registered script language writes the few programs the tests
// of what a script reads need: one that names a unit to include, and one
// of many statements. Rows iterate the language registry and take the
// forms from here, so a language registered without forms fails its rows
// instead of being passed over.
#pragma once

#include <string>

#include "framework/Text.h"

namespace scripttest {

struct LanguageForms {
    const char* Language;
    // A program that includes Unit and does nothing else.
    std::string (*Including)(const std::string& Unit);
    // A program of Count statements, each adding 1 to a variable.
    std::string (*Statements)(int Count);
};

namespace detail {
inline std::string Repeated(const std::string& Line, int Count) {
    std::string text;
    text.reserve(Line.size() * static_cast<size_t>(Count));
    for (int i = 0; i < Count; ++i)
        text += Line;
    return text;
}
} // namespace detail

inline const LanguageForms kLanguageForms[] = {
    {"PascalScript", [](const std::string& Unit) { return "uses '" + Unit + "';\r\nbegin\r\nend."; },
     [](int Count) {
         return "var x: Integer;\r\nbegin\r\n" + detail::Repeated("  x := x + 1;\r\n", Count) + "end.";
     }},
    {"C++Script", [](const std::string& Unit) { return "#include \"" + Unit + "\"\r\n{\r\n}"; },
     [](int Count) { return "int x;\r\n{\r\n" + detail::Repeated("  x = x + 1;\r\n", Count) + "}"; }},
    {"BasicScript", [](const std::string& Unit) { return "Imports \"" + Unit + "\"\r\n"; },
     [](int Count) { return "Dim x\r\nx = 0\r\n" + detail::Repeated("x = x + 1\r\n", Count); }},
    {"JScript", [](const std::string& Unit) { return "import \"" + Unit + "\";\r\n"; },
     [](int Count) { return "var x = 0;\r\n" + detail::Repeated("x = x + 1;\r\n", Count); }},
};

// The forms of a registered language; nullptr when it has none here.
inline const LanguageForms* FormsOf(const std::string& Language) {
    for (const LanguageForms& f : kLanguageForms)
        if (SameText(f.Language, Language)) return &f;
    return nullptr;
}

} // namespace scripttest
