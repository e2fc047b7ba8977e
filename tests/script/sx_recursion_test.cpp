// What scripts and hosts see of recursive routine calls: the interrupted
// activation's locals and var arguments after the inner call, a nested
// routine reading its outer routine's locals, a host's watch on a routine's
// variables while it recurses, the stack overflow error, and statement
// reports when several scripts set or clear their line hooks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/Variant.h"
#include "script/sx_iinterpreter.h"
#include "support/ProgramCase.h"

namespace {

using scripttest::Case;
using scripttest::RunProgram;

const Case kCases[] = {
    // A var argument that is the caller's own local: the callee's final
    // value lands in it after the caller's locals are back.
    {"VarArgumentIsTheCallersLocal", "PascalScript",
     "procedure acc(n: Integer; var total: Integer);\nvar mine: Integer;\nbegin\n"
     "  mine := n;\n  if n > 0 then acc(n - 1, mine);\n  total := total + mine * 10;\nend;\n"
     "var t: Integer;\nbegin t := 1; acc(2, t); end.",
     "t", "Integer:121"},
    {"VarArgumentOfTextAcrossRecursion", "PascalScript",
     "procedure path(n: Integer; var s: String);\nvar here: String;\nbegin\n"
     "  here := IntToStr(n);\n  if n > 0 then path(n - 1, s);\n  s := s + here;\nend;\n"
     "var s: String;\nbegin s := '>'; path(3, s); end.",
     "s", "UnicodeString:>0123"},
    // A nested routine reads the locals of the activation that called it.
    {"NestedRoutineReadsTheOuterActivation", "PascalScript",
     "function outer(n: Integer): Integer;\nvar depth: Integer;\n"
     "  function peek: Integer;\n  begin Result := depth * 10 + n; end;\n"
     "begin\n  depth := n;\n"
     "  if n > 0 then Result := outer(n - 1) * 100 + peek else Result := peek;\nend;\n"
     "var r: Integer;\nbegin r := outer(2); end.",
     "r", "Integer:1122"},
    // Recursion in every language, with locals of several kinds.
    {"BasicRecursion", "BasicScript",
     "Function fib(n As Integer) As Integer\n  If n < 2 Then Return n\n"
     "  Return fib(n - 1) + fib(n - 2)\nEnd Function\nDim r As Integer\nr = fib(15)\n",
     "r", "Integer:610"},
    {"JScriptRecursion", "JScript",
     "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\nvar r = fib(15);\n", "r",
     "Integer:610"},
    {"RecursionWithTextAndFloatLocals", "PascalScript",
     "function f(n: Integer): String;\nvar t: String; x: Double;\nbegin\n"
     "  t := 'n' + IntToStr(n); x := n / 2;\n"
     "  if n > 0 then Result := f(n - 1) + ',' else Result := '';\n"
     "  Result := Result + t + '=' + FloatToStr(x);\nend;\n"
     "var s: String;\nbegin s := f(2); end.",
     "s", "UnicodeString:n0=0,n1=0.5,n2=1"},
    // An error raised three calls deep runs each activation's finally block
    // with that activation's own locals on the way out; the routines work
    // normally afterwards.
    {"ErrorUnwindsSeveralCallsThroughTheirFinallyBlocks", "PascalScript",
     "var log: String;\n"
     "function down(n: Integer): Integer;\nvar mine: Integer;\nbegin\n  mine := n * 10;\n"
     "  try\n    if n = 0 then RaiseException('bottom');\n    Result := down(n - 1) + 1;\n"
     "  finally\n    log := log + IntToStr(mine) + ' ';\n  end;\nend;\n"
     "function fib(n: Integer): Integer;\n"
     "begin if n < 2 then Result := n else Result := fib(n - 1) + fib(n - 2); end;\n"
     "begin\n  try down(3); except log := log + ExceptionMessage; end;\n"
     "  log := log + ' ' + IntToStr(fib(10));\nend.",
     "log", "UnicodeString:0 10 20 30 bottom 55"},
    // A return from inside a try block runs its finally block, in every
    // activation of a recursion; the value returned is the one computed
    // before the finally block ran.
    {"ReturnThroughFinallyInEachActivation", "C++Script",
     "String log;\n"
     "int down(int n) {\n  int mine = n * 10;\n"
     "  try {\n    if (n == 0) return 100;\n    return down(n - 1) + mine;\n"
     "  } finally {\n    log = log + IntToStr(mine) + \" \";\n    mine = -1;\n  }\n}\n"
     "int r;\n{\n  r = down(3);\n  log = log + IntToStr(r);\n}",
     "log", "UnicodeString:0 10 20 30 160"},
    {"ErrorInAReturnUnwindsThroughFinally", "JScript",
     "var log = \"\";\n"
     "function down(n) {\n  var mine = n * 10;\n"
     "  try {\n    if (n == 0) return RaiseException(\"bottom\");\n    return down(n - 1) + mine;\n"
     "  } finally {\n    log = log + IntToStr(mine) + \" \";\n  }\n}\n"
     "try { down(2); } except { log = log + ExceptionMessage; }\n",
     "log", "UnicodeString:0 10 20 bottom"},
    // Runaway recursion is the script's own error, which it can catch.
    {"StackOverflowIsCaughtByTheScript", "PascalScript",
     "function deep(n: Integer): Integer;\nbegin Result := deep(n + 1); end;\n"
     "var m: String;\nbegin\n  try deep(0); except m := ExceptionClassName + ': ' + ExceptionMessage; "
     "end;\nend.",
     "m", "UnicodeString:EStackOverflow: Stack overflow"},
};

class Recursion : public ::testing::TestWithParam<Case> {};

TEST_P(Recursion, LeavesEachActivationItsOwnValues) {
    EXPECT_EQ(RunProgram(GetParam()), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, Recursion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return scripttest::CaseName(info.param);
                         });

// A host watching a routine's variables from its line hook sees the running
// activation's values, on the way into the recursion and on the way back.
TEST(Recursion, HostWatchSeesTheRunningActivation) {
    TsxScript s;
    s.AddRTTI();
    s.SetText("function fact(n: Integer): Integer;\n"
              "begin\n"
              "  if n > 1 then Result := n * fact(n - 1) else Result := 1;\n"
              "  Result := Result + 0 * n;\n"
              "end;\n"
              "var r: Integer;\n"
              "begin r := fact(3); end.");
    std::vector<std::string> seen;
    s.OnRunLine = [&](TsxScript*, const std::string&, const std::string& pos) {
        if (pos.rfind("3:", 0) != 0 && pos.rfind("4:", 0) != 0) return;
        TsxScript* running = s.ProgRunning();
        ASSERT_NE(running, nullptr);
        seen.push_back(pos.substr(0, 1) + " n=" + VarToStr(s.Evaluate("n")) +
                       " Result=" + VarToStr(running->FindLocal("Result")->GetValue()));
    };
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    // Line 3 holds the if and one assignment, each reported.
    const std::vector<std::string> expected = {"3 n=3 Result=0", "3 n=3 Result=0", "3 n=2 Result=0",
                                               "3 n=2 Result=0", "3 n=1 Result=0", "3 n=1 Result=0",
                                               "4 n=1 Result=1", "4 n=2 Result=2", "4 n=3 Result=6"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(s.FindLocal("r")->GetValue().AsInteger(), 6);
}

// A host that stops the script from a report deep in a recursion stops
// every activation: the reported statement does not run, nor does anything
// after it in the activations waiting for their calls.
TEST(Recursion, TerminateFromADeepReportStopsEveryActivation) {
    for (const char* lang : {"PascalScript", "C++Script"}) {
        SCOPED_TRACE(lang);
        TsxScript s;
        s.AddRTTI();
        s.SetSyntaxType(lang);
        if (std::string(lang) == "PascalScript")
            s.SetText("var log: String;\n"
                      "function f(n: Integer): Integer;\nbegin\n"
                      "  log := log + 'a' + IntToStr(n);\n"
                      "  if n > 0 then Result := f(n - 1) + 1 else Result := 0;\n"
                      "  log := log + 'b' + IntToStr(n);\n"
                      "end;\n"
                      "var r: Integer;\nbegin r := f(3); log := log + 'end'; end.");
        else
            s.SetText("String log;\n"
                      "int f(int n) {\n"
                      "  log = log + \"a\" + IntToStr(n);\n"
                      "  if (n > 0) { int k = f(n - 1) + 1; return k; }\n"
                      "  log = log + \"b\" + IntToStr(n);\n"
                      "  return 0;\n"
                      "}\n"
                      "int r;\n{\n  r = f(3);\n  log = log + \"end\";\n}");
        // The report of the line that appends "b".
        const std::string stopAt = std::string(lang) == "PascalScript" ? "6:" : "5:";
        s.OnRunLine = [&](TsxScript*, const std::string&, const std::string& pos) {
            if (pos.rfind(stopAt, 0) == 0) s.Terminate();
        };
        ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
        s.Execute();
        EXPECT_EQ(VarToStr(s.FindLocal("log")->GetValue()), "a3a2a1a0");
    }
}

// An error raised three activations deep names the statement that failed
// in the routine's own script and the call in the main one; the script runs
// normally again.
TEST(Recursion, ErrorDeepInARecursionNamesItsStatement) {
    TsxScript s;
    s.AddRTTI();
    s.SetSyntaxType("C++Script");
    s.SetText("int f(int n) {\n"
              "  if (n < 1) return 10 div n;\n"
              "  return f(n - 1) + f(n - 1);\n"
              "}\n"
              "int r, d;\n{\n  r = f(d);\n}");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.FindLocal("d")->SetValue(Variant(3));
    EXPECT_THROW(s.Execute(), Exception);
    EXPECT_EQ(s.ErrorPos().substr(0, 2), "7:");
    EXPECT_EQ(static_cast<TsxProcVariable*>(s.FindLocal("f"))->Prog->ErrorPos().substr(0, 2), "2:");
    s.FindLocal("d")->SetValue(Variant(-1));
    s.Execute();
    EXPECT_EQ(s.FindLocal("r")->GetValue().AsInteger(), -10);
}

// The overflow raised when the host itself calls the routine, more than
// once, leaves calls that fit working.
TEST(Recursion, StackOverflowFromAHostCallLeavesLaterCallsWorking) {
    TsxScript s;
    s.AddRTTI();
    s.SetText("function down(n: Integer): Integer;\n"
              "begin if n = 0 then Result := 0 else Result := down(n - 1) + 1; end;\n"
              "begin end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    for (int round = 0; round < 2; ++round) {
        try {
            s.CallFunction("down", VarArrayOf({Variant(-1)}));
            FAIL() << "no overflow";
        } catch (const EStackOverflow& e) {
            EXPECT_EQ(e.Message(), "Stack overflow");
        }
        // A depth well inside the limit in every build (the sanitizers' frames
        // are many times larger: there the limit comes at about 200 levels).
        EXPECT_EQ(s.CallFunction("down", VarArrayOf({Variant(50)})).AsInteger(), 50);
    }
}

// Statement reports reach the hook up the parent chain whatever other
// scripts of the process set, replace, clear or take with them.
TEST(Recursion, LineHooksOfOtherScriptsDoNotSilenceReports) {
    TsxScript traced;
    traced.AddRTTI();
    traced.SetText("var i: Integer;\nbegin\n  i := 1;\n  i := i + 1;\nend.");
    ASSERT_TRUE(traced.Compile()) << traced.ErrorMsg();
    TsxScript child; // reports through its parent's hook
    child.SetParent(&traced);
    child.SetText("var j: Integer;\nbegin\n  j := 2;\nend.");
    ASSERT_TRUE(child.Compile()) << child.ErrorMsg();
    int reports = 0;
    const auto count = [&](TsxScript*, const std::string&, const std::string&) { ++reports; };
    traced.OnRunLine = count;
    traced.OnRunLine = count; // set twice, still one hook
    {
        auto other = std::make_unique<TsxScript>();
        other->OnRunLine = count;
        other->OnRunLine = nullptr;
        other->OnRunLine = nullptr;
        other->OnRunLine = count; // freed while set
    }
    (void)traced.Evaluate("1 + 1"); // takes the hook away for its run and puts it back
    traced.Execute();
    EXPECT_EQ(reports, 2);
    child.Execute();
    EXPECT_EQ(reports, 3);
    traced.OnRunLine = nullptr;
    traced.Execute();
    child.Execute();
    EXPECT_EQ(reports, 3);
    EXPECT_FALSE(static_cast<bool>(traced.OnRunLine));
}

} // namespace
