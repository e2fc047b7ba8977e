// A host's limit on how long scripts run: every way a script can run
// without end is stopped with the limit's error, also inside its own
// try blocks; a script within the limit runs as before.
#include <gtest/gtest.h>

#include <chrono>

#include "script/sx_iinterpreter.h"
#include "script/sx_timelimit.h"

namespace {

using namespace std::chrono_literals;

struct Case {
    const char* Name;
    const char* Syntax;
    const char* Text;
};

const Case kEndless[] = {
    {"while", "PascalScript", "begin while true do ; end."},
    {"repeat", "PascalScript", "begin repeat until false; end."},
    {"for", "PascalScript", "var i, n: Integer; begin for i := 0 to 2147483647 do n := i; end."},
    {"nested try", "PascalScript", "begin while true do try while true do ; except end; end."},
    {"try finally", "PascalScript", "begin try while true do ; finally while true do ; end; end."},
    {"calls without a loop", "PascalScript",
     "procedure f(n: Integer); begin if n > 0 then begin f(n - 1); f(n - 1); end; end;\nbegin f(60); end."},
    {"C-style for", "C++Script", "int i;\n{ for (i = 0; i >= 0; i = i * 1) {} }"},
    {"C-style while", "C++Script", "{ while (true) {} }"},
};

// Compiles and runs the script under a limit; returns the error's text.
std::string RunLimited(const Case& c, std::chrono::milliseconds limit, std::chrono::milliseconds& took) {
    TsxScript s;
    s.AddRTTI();
    s.SetSyntaxType(c.Syntax);
    s.SetText(c.Text);
    if (!s.Compile()) return "compile: " + s.ErrorMsg();
    const auto start = std::chrono::steady_clock::now();
    std::string error = "finished";
    try {
        TsxTimeLimit guard(limit);
        s.Execute();
    } catch (const EsxTimeLimit& e) {
        error = e.Message();
    }
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return error;
}

} // namespace

TEST(SxTimeLimit, EndlessScriptsAreStoppedWithTheLimitsError) {
    for (const Case& c : kEndless) {
        std::chrono::milliseconds took{};
        EXPECT_EQ(RunLimited(c, 50ms, took), "Script stopped after running longer than 50 ms") << c.Name;
        EXPECT_LT(took, 5s) << c.Name;
    }
}

TEST(SxTimeLimit, ScriptsWithinTheLimitAndLimitsThatEndedAreUnaffected) {
    const Case quick{"quick", "PascalScript",
                     "var i, n: Integer; begin n := 0; for i := 1 to 1000 do n := n + i; end."};
    std::chrono::milliseconds took{};
    EXPECT_EQ(RunLimited(quick, 10s, took), "finished");
    {
        // An inner limit cannot extend the outer one.
        TsxTimeLimit outer(20ms);
        EXPECT_EQ(RunLimited(kEndless[0], 60s, took), "Script stopped after running longer than 20 ms");
    }
    // With the limits gone, a script may run as long as it likes.
    TsxScript s;
    s.AddRTTI();
    s.SetText("var i, n: Integer; begin n := 0; for i := 1 to 300000 do n := n + 1; end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.GetVariables("n").AsInteger(), 300000);
}
