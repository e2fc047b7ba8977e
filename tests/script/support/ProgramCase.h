// A small program, the variable read after its run and what it must hold:
// the row type of the table-driven tests that pin the interpreter's
// shortcuts to what its general paths give.
#pragma once

#include <ostream>
#include <string>

#include "framework/Variant.h"
#include "script/sx_iinterpreter.h"

namespace scripttest {

struct Case {
    const char* Name;
    const char* Language;
    const char* Source;
    const char* Var;      // read after the run
    const char* Expected; // "<VarTypeAsText>:<text>" or "raised: <message>"
};

inline std::string Describe(const Variant& v) {
    return VarTypeAsText(v.VType()) + ":" + VarToStr(v);
}

// What the program leaves in c.Var, a compile error or the raised message.
inline std::string RunProgram(const Case& c) {
    TsxScript s;
    s.AddRTTI();
    s.SetSyntaxType(c.Language);
    s.SetText(c.Source);
    if (!s.Compile()) return "compile: " + s.ErrorMsg() + " @ " + s.ErrorPos();
    try {
        s.Execute();
    } catch (const Exception& e) {
        return "raised: " + e.Message();
    }
    return Describe(s.FindLocal(c.Var)->GetValue());
}

// The test name of a row: its Name.
inline std::string CaseName(const Case& c) {
    return c.Name;
}

// The row as the test lists show its parameter.
inline void PrintTo(const Case& c, std::ostream* os) {
    *os << c.Name;
}

} // namespace scripttest
