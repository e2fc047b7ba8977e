// A small program, the variable read after its run and what it must hold:
// the row type of the table-driven tests that pin the interpreter's
// shortcuts to what its general paths give; and a run under a memory
// budget, for the tests of what a script may hold.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "framework/Variant.h"
#include "script/sx_budget.h"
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

// Compiles and runs Text in Language with the run's memory budget at
// Budget bytes and the host's variable Big (when the text names it);
// answers the error the run stopped with, "class: message", a compile
// error, or "finished".
inline std::string RunUnderBudget(const std::string& Language, const std::string& Text, std::size_t Budget,
                                  const Variant* Big = nullptr) {
    TsxScript s;
    s.AddRTTI();
    s.MemoryBudget()->Start(Budget);
    if (Big) s.SetVariables("Big", *Big);
    s.SetSyntaxType(Language);
    s.SetText(Text);
    if (!s.Compile()) return "compile: " + s.ErrorMsg();
    try {
        s.Execute();
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "finished";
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
