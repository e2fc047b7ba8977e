// A host's limit on how long scripts run: every way a script can run
// without end is stopped with the limit's error, also inside its own
// try blocks; a script within the limit runs as before.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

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
    {"Basic for with step 0", "BasicScript", "Dim i\nFor i = 0 To 1 Step 0\nNext\n"},
    {"Basic while", "BasicScript", "Dim i\nWhile True\n  i = i + 1\nWend\n"},
    {"JScript while", "JScript", "var i = 0;\nwhile (true) { i = i + 1; }\n"},
};

// Compiles and runs the script under a limit; returns the error's text. A
// limit around the call holds the compile too, which answers to it as the
// run does.
std::string RunLimited(const Case& c, std::chrono::milliseconds limit, std::chrono::milliseconds& took) {
    TsxScript s;
    s.AddRTTI();
    s.SetSyntaxType(c.Syntax);
    s.SetText(c.Text);
    const auto start = std::chrono::steady_clock::now();
    std::string error = "finished";
    try {
        if (!s.Compile()) return "compile: " + s.ErrorMsg();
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

// A loop whose every iteration is slow (a text doubled, 256 MB copied) stops
// at the first iteration after the limit, not hundreds of iterations later:
// the loop's counter shows how far it ran, whatever the machine's speed.
TEST(SxTimeLimit, SlowIterationsStopWithinAnIterationOfTheLimit) {
    // Forty statements without a loop, each a copy of the host's 256 MB.
    std::string copies = "var t: String; n: Integer; begin n := 0;";
    for (int i = 0; i < 40; ++i)
        copies += " t := Big; n := n + 1;";
    copies += " end.";
    struct SlowCase {
        const char* Name;
        const char* Syntax;
        std::string Text;
        std::chrono::milliseconds Limit;
        int MaxCount; // the counter n at the stop, at most
    } cases[] = {
        // 26 doublings write 128 MB: longer than 10 ms on any machine.
        {"26 doublings", "PascalScript",
         "var s: String; n: Integer; begin s := 'a'; for n := 1 to 26 do s := s + s; end.", 10ms, 25},
        // A copy of the host's text of 256 MB takes 20 ms at least: 50 of
        // them in a second.
        {"copies of 256 MB", "PascalScript",
         "var t: String; n: Integer; begin for n := 1 to 100000 do t := Big; end.", 1s, 60},
        // The same without a loop: every statement is checked as it ends.
        {"straight-line copies of 256 MB", "PascalScript", copies, 10ms, 1},
    };
    for (const SlowCase& c : cases) {
        TsxScript s;
        s.AddRTTI();
        static const Variant big(std::string(std::size_t(1) << 28, 'a'));
        if (c.Text.find("Big") != std::string::npos) s.SetVariables("Big", big);
        s.SetSyntaxType(c.Syntax);
        s.SetText(c.Text);
        ASSERT_TRUE(s.Compile()) << c.Name << ": " << s.ErrorMsg();
        std::string error = "finished";
        try {
            TsxTimeLimit guard(c.Limit);
            s.Execute();
        } catch (const EsxTimeLimit& e) {
            error = e.Message();
        }
        EXPECT_EQ(error,
                  "Script stopped after running longer than " + std::to_string(c.Limit.count()) + " ms")
            << c.Name;
        EXPECT_LE(s.GetVariables("n").AsInteger(), c.MaxCount) << c.Name;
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

// A host's poll runs while a long script runs, with or without a limit; a
// script the poll runs answers to its own limit only, and what the poll
// takes is not counted against the interrupted script's limit.
TEST(SxScriptPoll, RunsDuringLongScriptsAndItsTimeIsNotTheScripts) {
    using clock = std::chrono::steady_clock;
    auto compiled = [](const char* Text) {
        auto s = std::make_unique<TsxScript>();
        s->AddRTTI();
        s->SetText(Text);
        EXPECT_TRUE(s->Compile()) << s->ErrorMsg();
        return s;
    };
    auto endless = compiled("begin while true do ; end.");

    // Without a limit the poll is still called, and its error ends the script.
    int polls = 0;
    {
        TsxScriptPoll poll(
            [&] {
                if (++polls == 3) throw Exception("cancelled by the host");
            },
            5ms);
        EXPECT_THROW(endless->Execute(), Exception);
    }
    EXPECT_EQ(polls, 3);

    // Under a limit the poll sleeps far beyond it each time and runs a script
    // of its own: the interrupted script still gets its whole limit of
    // running time, and the poll's own script runs to its end.
    auto inner = compiled("var i, n: Integer; begin n := 0; for i := 1 to 20000 do n := n + 1; end.");
    auto innerEndless = compiled("begin repeat until false; end.");
    std::string innerError;
    clock::duration inPolls{};
    polls = 0;
    const auto start = clock::now();
    std::string error;
    {
        TsxTimeLimit limit(150ms);
        TsxScriptPoll poll(
            [&] {
                const auto t = clock::now();
                ++polls;
                std::this_thread::sleep_for(60ms);
                inner->Execute();
                if (polls == 1) {
                    TsxTimeLimit own(10ms);
                    try {
                        innerEndless->Execute();
                    } catch (const EsxTimeLimit& e) {
                        innerError = e.Message();
                    }
                }
                inPolls += clock::now() - t;
            },
            20ms);
        try {
            endless->Execute();
        } catch (const EsxTimeLimit& e) {
            error = e.Message();
        }
    }
    const auto running = clock::now() - start - inPolls;
    EXPECT_EQ(error, "Script stopped after running longer than 150 ms");
    EXPECT_EQ(innerError, "Script stopped after running longer than 10 ms");
    EXPECT_GE(polls, 3) << "polled about every 20 ms of running time";
    EXPECT_GE(running, 150ms);
    EXPECT_LT(running, 5s);
    EXPECT_EQ(inner->GetVariables("n").AsInteger(), 20000);

    // Gone, the poll and the limit leave nothing behind.
    auto counted = compiled("var i, n: Integer; begin for i := 1 to 300000 do n := n + 1; end.");
    counted->Execute();
    EXPECT_EQ(counted->GetVariables("n").AsInteger(), 300000);
}
