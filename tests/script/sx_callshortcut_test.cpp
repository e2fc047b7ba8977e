// Calls of script routines, their integer results, recursion and C-style
// loop steps take shortcuts past the designator walk, the saved frames and
// the statement-list walk; these programs pin what they give to what the
// general paths give: argument order, results of every kind mixed into
// expressions, locals after recursion and exceptions, exits, and the
// reports, errors and fall-backs of a loop step.
#include <gtest/gtest.h>

#include <vector>

#include "framework/Variant.h"
#include "script/sx_iinterpreter.h"
#include "support/ProgramCase.h"

namespace {

using scripttest::Case;
using scripttest::RunProgram;

// The positions a C++Script program reports, in the order it runs them.
std::vector<std::string> ReportedLines(const std::string& Text) {
    TsxScript s;
    s.AddRTTI();
    s.SetSyntaxType("C++Script");
    s.SetText(Text);
    std::vector<std::string> reported;
    s.OnRunLine = [&](TsxScript*, const std::string&, const std::string& pos) { reported.push_back(pos); };
    if (!s.Compile()) {
        ADD_FAILURE() << s.ErrorMsg();
        return reported;
    }
    s.Execute();
    return reported;
}

const Case kCases[] = {
    // Results of calls inside expressions, of every kind.
    {"IntegerResultsAdd", "PascalScript",
     "function f(n: Integer): Integer; begin Result := n * 2; end;\n"
     "var v: Variant;\nbegin v := f(3) + f(4); end.",
     "v", "Integer:14"},
    {"IntegerResultsPastInt32AreInt64", "PascalScript",
     "function f(n: Integer): Integer; begin Result := n; end;\n"
     "var v: Variant;\nbegin v := f(2147483647) + f(1); end.",
     "v", "Int64:2147483648"},
    {"IntegerResultPastInt32IntoAnIntegerRaises", "PascalScript",
     "function f(n: Integer): Integer; begin Result := n; end;\n"
     "var r: Integer;\nbegin r := f(2147483647) * f(2); end.",
     "r", "raised: Range check error converting variant of type (Int64) into type (Integer)"},
    {"IntegerResultWithDouble", "PascalScript",
     "function f(n: Integer): Integer; begin Result := n; end;\n"
     "var v: Variant;\nbegin v := f(2) + 0.5; end.",
     "v", "Double:2.5"},
    {"IntegerResultComparedWithDouble", "PascalScript",
     "function f(n: Integer): Integer; begin Result := n; end;\n"
     "var b: Boolean;\nbegin b := f(2) < 2.5; end.",
     "b", "Boolean:True"},
    {"IntegerResultIntoText", "PascalScript",
     "function f(n: Integer): Integer; begin Result := n + 1; end;\n"
     "var s: String;\nbegin s := 'n' + IntToStr(f(f(1))); end.",
     "s", "UnicodeString:n3"},
    {"IntegerResultIntoDoubleVariable", "PascalScript",
     "function f(n: Integer): Integer; begin Result := n; end;\n"
     "var d: Double;\nbegin d := f(7); end.",
     "d", "Double:7"},
    {"ResultNeverAssignedIsZero", "PascalScript",
     "function f(n: Integer): Integer; begin end;\nvar v: Variant;\nbegin v := f(1) + 1; end.", "v",
     "Integer:1"},
    {"VariantResultHoldingText", "PascalScript",
     "function g: Variant; begin Result := '5'; end;\nvar v: Variant;\nbegin v := g + 1; end.", "v",
     "Double:6"},
    {"VariantResultHoldingNull", "PascalScript",
     "function g: Variant; begin Result := Null; end;\nvar v: Variant;\nbegin v := g + 1; end.", "v",
     "Null:"},
    {"Int64Result", "PascalScript",
     "function h(n: Integer): Int64; begin Result := n; end;\nvar v: Variant;\nbegin v := h(5) + 1; end.",
     "v", "Int64:6"},
    {"DivisionOfResultsByZeroRaises", "PascalScript",
     "function f(n: Integer): Integer; begin Result := n; end;\n"
     "var v: Variant;\nbegin v := f(5) div f(0); end.",
     "v", "raised: Division by zero"},
    {"CppResultsAdd", "C++Script", "int f(int n) { return n * 3; }\nVariant v;\n{ v = f(1) + f(2) * f(3); }",
     "v", "Integer:57"},
    // Arguments: every one read before the first is assigned, however many.
    {"NestedCallAsArgumentOfTheSameRoutine", "PascalScript",
     "function two(a, b: Integer): Integer; begin Result := a * 10 + b; end;\n"
     "var r: Integer;\nbegin r := two(1, two(2, 3)); end.",
     "r", "Integer:33"},
    {"NestedCallAsTheOnlyArgument", "PascalScript",
     "function f(n: Integer): Integer; begin Result := n * 2 + 1; end;\n"
     "var r: Integer;\nbegin r := f(f(f(1))); end.",
     "r", "Integer:15"},
    {"ManyArguments", "PascalScript",
     "function s6(a, b, c, d, e, f: Integer): Integer;\n"
     "begin Result := a + b * 10 + c * 100 + d * 1000 + e * 10000 + f * 100000; end;\n"
     "var r: Integer;\nbegin r := s6(1, 2, 3, 4, 5, s6(6, 0, 0, 0, 0, 0)); end.",
     "r", "Integer:654321"},
    {"MixedArguments", "PascalScript",
     "function m(n: Integer; s: String; d: Double): String;\n"
     "begin Result := s + IntToStr(n) + FloatToStr(d); end;\n"
     "var t: String;\nbegin t := m(1 + 1, 'x', 0.5); end.",
     "t", "UnicodeString:x20.5"},
    // Locals of the interrupted activation after recursion.
    {"RecursionWithIntegerLocals", "PascalScript",
     "function fib(n: Integer): Integer;\nbegin\n"
     "  if n < 2 then Result := n else Result := fib(n - 1) + fib(n - 2);\nend;\n"
     "var r: Integer;\nbegin r := fib(20); end.",
     "r", "Integer:6765"},
    {"CppRecursionWithReturn", "C++Script",
     "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\nint r;\n{ r = fib(15); }", "r",
     "Integer:610"},
    {"RecursionWhereALocalChangesKind", "PascalScript",
     "function f(n: Integer): String;\nvar v: Variant;\nbegin\n"
     "  if n mod 2 = 0 then v := n else v := 'x' + IntToStr(n);\n"
     "  if n = 0 then Result := '' else Result := f(n - 1) + '|';\n"
     "  Result := Result + VarToStr(v);\nend;\n"
     "var s: String;\nbegin s := f(3); end.",
     "s", "UnicodeString:0|x1|2|x3"},
    {"ExceptionLeavingAnInnerCallRestoresIntegerLocals", "PascalScript",
     "function f(n: Integer): Integer;\nbegin\n"
     "  if n = 0 then RaiseException('deep');\n"
     "  try Result := f(n - 1); except Result := n * 100; end;\n"
     "  Result := Result + n;\nend;\n"
     "var r: Integer;\nbegin r := f(3); end.",
     "r", "Integer:106"},
    {"RecursionWithAVarParameterAndIntegerLocals", "PascalScript",
     "procedure count(n: Integer; var c: Integer);\nvar k: Integer;\nbegin\n"
     "  k := n;\n  if n > 0 then count(n - 1, c);\n  c := c * 10 + k;\nend;\n"
     "var c: Integer;\nbegin c := 0; count(3, c); end.",
     "c", "Integer:123"},
    {"RecursiveProcedureCalledAsAStatement", "PascalScript",
     "var total: Integer;\n"
     "procedure p(n: Integer);\nbegin\n"
     "  if n > 0 then begin total := total * 10 + n; p(n - 1); total := total * 10 + n; end;\nend;\n"
     "begin total := 0; p(3); end.",
     "total", "Integer:321123"},
    // Exit inside loops leaves the routine with its result.
    {"ExitInsideAForLoop", "PascalScript",
     "function find(n: Integer): Integer;\nvar i: Integer;\nbegin\n  Result := -1;\n"
     "  for i := 1 to 100 do if i * i >= n then begin Result := i; exit; end;\nend;\n"
     "var r: Integer;\nbegin r := find(50) * 10 + find(200); end.",
     "r", "Integer:95"},
    {"CppReturnInsideAForLoop", "C++Script",
     "int find(int n) { int i; for (i = 1; i < 100; i++) { if (i * i >= n) return i; } return -1; }\n"
     "int r;\n{ r = find(50) * 10 + find(200); }",
     "r", "Integer:95"},
    {"CppReturnInsideAWhileLoop", "C++Script",
     "int f(int n) { while (true) { n++; if (n % 7 == 0) return n; } return -1; }\n"
     "int r;\n{ r = f(15) + f(15); }",
     "r", "Integer:42"},
    // Integer division in 32 bits at its edges.
    {"DivisionAndModuloAtTheEdges", "PascalScript",
     "var x, y: Integer; s: String;\nbegin\n  x := -2147483647 - 1; y := -1;\n"
     "  s := IntToStr(x mod y) + ' ' + IntToStr(5 div y) + ' ' + IntToStr(-7 div 2) + ' ' + IntToStr(-7 mod "
     "2)"
     " + ' ' + IntToStr(x div 2) + ' ' + IntToStr(x mod 3);\nend.",
     "s", "UnicodeString:0 -5 -3 -1 -1073741824 -2"},
    // Arithmetic over two calls whose results are not both integers, or
    // whose integer operation has no integer result.
    {"CallResultsDividedGiveADouble", "PascalScript",
     "function v(x: Variant): Variant; begin Result := x; end;\n"
     "var r: Variant;\nbegin r := v(7) / v(2); end.",
     "r", "Double:3.5"},
    {"CallResultsIntegerAndDouble", "PascalScript",
     "function v(x: Variant): Variant; begin Result := x; end;\n"
     "var r: Variant;\nbegin r := v(7) + v(2.5); end.",
     "r", "Double:9.5"},
    {"CallResultsDoubleAndInteger", "PascalScript",
     "function v(x: Variant): Variant; begin Result := x; end;\n"
     "var r: Variant;\nbegin r := v(2.5) * v(2); end.",
     "r", "Double:5"},
    {"CallResultsIntegerAndText", "BasicScript",
     "Function v(x)\n  Return x\nEnd Function\nDim r\nr = v(7) & v(\"a\")\n", "r", "UnicodeString:7a"},
    {"CallResultsCompared", "JScript",
     "function v(x) { return x; }\nvar r = (v(7) > v(2)) && (v(2) <= v(2)) && !(v(1) == v(3));\n", "r",
     "Boolean:True"},
    {"CallResultsDividedByZeroRaise", "PascalScript",
     "function v(x: Variant): Variant; begin Result := x; end;\n"
     "var r: Variant;\nbegin r := v(7) div v(0); end.",
     "r", "raised: Division by zero"},
    // C-style loop steps.
    {"CppStepDown", "C++Script", "int i, n;\n{ n = 0; for (i = 5; i > 0; i--) n = n * 10 + i; }", "n",
     "Integer:54321"},
    {"CppStepOfAVariantPastInt32", "C++Script",
     "Variant v; int n;\n{ n = 0; for (v = 2147483646; v < 2147483649; v++) n++; }", "v", "Int64:2147483649"},
    {"CppStepOfAnIntegerPastInt32Raises", "C++Script",
     "int i, n;\n{ n = 0; for (i = 2147483646; i > 0; i++) n++; }", "n",
     "raised: Range check error converting variant of type (Int64) into type (Integer)"},
    {"CppStepWithBreakAndContinue", "C++Script",
     "int i, n;\n{ n = 0; for (i = 0; i < 100; i++) { if (i % 2 == 0) continue; if (i > 9) break; n = n + i; "
     "} }",
     "n", "Integer:25"},
    {"CppBoundReachedFromAbove", "C++Script",
     "int i, n;\n{ n = 0; for (i = 3; i >= 0; i--) n = n * 10 + i; }", "n", "Integer:3210"},
    {"CppBodyMovesTheCounter", "C++Script",
     "int i, n;\n{ n = 0; for (i = 0; i < 10; i++) { i = i + 2; n++; } }", "i", "Integer:12"},
    // The step counts another variable than the condition tests.
    {"CppStepOfAnotherVariable", "C++Script",
     "int i, j, n;\n{ n = 0; j = 0; for (i = 0; i < 3; j++) { i = i + 1; n = n * 10 + j; } }", "n",
     "Integer:12"},
    {"CppCounterThatIsNoInteger", "C++Script", "Variant v; int n;\n{ n = 0; for (v = 0.5; v < 3; v++) n++; }",
     "n", "Integer:3"},
    {"CppConstantOnTheLeftOfTheCondition", "JScript", "var i, n = 0;\nfor (i = 0; 5 > i; i++) n++;\n", "n",
     "Integer:5"},
    // i <= the largest integer holds for every integer: the loop runs until
    // the step leaves the integers.
    {"CppBoundAtTheEndOfTheIntegers", "C++Script",
     "int i, n;\n{ n = 0; for (i = 2147483646; i <= 2147483647; i++) n++; }", "n",
     "raised: Range check error converting variant of type (Int64) into type (Integer)"},
    {"CppStepThatIsNotAnIncrement", "C++Script", "int i, n;\n{ n = 0; for (i = 1; i < 100; i = i * 3) n++; }",
     "n", "Integer:5"},
    // A return out of a counted loop ends that call only: the next call
    // runs its loop from the start.
    {"CppReturnOutOfACountedLoop", "C++Script",
     "int f(int k) { int i; for (i = 0; i < 10; i++) { if (i == k) return i * 10; } return -1; }\n"
     "int r;\n{ r = f(3) * 1000 + f(20) * 100 + f(5); }",
     "r", "Integer:29950"},
    {"CppCounterTurnedToTextInTheBody", "C++Script",
     "Variant i; int n;\n{ n = 0; for (i = 0; i < 5; i++) { n++; if (i == 2) i = \"3\"; } }", "n",
     "Integer:4"},
    {"CppCounterMovedByACall", "JScript",
     "var i, n = 0;\nfunction skip() { i = i + 2; }\nfor (i = 0; i < 10; i++) { n++; skip(); }\n", "n",
     "Integer:4"},
    // Continue spends itself in the inner loop; exit in a routine ends the
    // routine, not the caller's loop.
    {"ContinueInAnInnerLoop", "PascalScript",
     "var i, j, n: Integer;\nbegin n := 0;\n  for i := 1 to 3 do\n    for j := 1 to 3 do begin\n"
     "      if j = 2 then continue; n := n * 10 + j; end;\nend.",
     "n", "Integer:131313"},
    {"ExitInALoopOfACalledRoutine", "PascalScript",
     "var i, n: Integer;\nprocedure p; begin repeat exit; until false; end;\n"
     "begin n := 0;\n  for i := 1 to 3 do begin p; n := n + 1; end;\nend.",
     "n", "Integer:3"},
    {"BreakOutOfAWhileAfterAContinue", "C++Script",
     "int i, n;\n{ n = 0; i = 0; while (i < 100) { i++; if (i < 3) continue; n = n * 10 + i; if (i >= 5) "
     "break; "
     "} }",
     "n", "Integer:345"},
};

class CallShortcuts : public ::testing::TestWithParam<Case> {};

TEST_P(CallShortcuts, GiveWhatTheGeneralPathsGive) {
    EXPECT_EQ(RunProgram(GetParam()), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, CallShortcuts, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return scripttest::CaseName(info.param);
                         });

// Every statement of a C-style loop, the step included, is reported on
// each round, and the step's position is the one an error in it names.
TEST(CallShortcuts, CppLoopStepIsReportedAndNamedInErrors) {
    const std::vector<std::string> reported =
        ReportedLines("int i, n;\n{\n  n = 0;\n  for (i = 0; i < 2; i++)\n    n = n + 1;\n}");
    // n = 0, the loop, its first statement, then body and step twice.
    ASSERT_EQ(reported.size(), 7u);
    EXPECT_EQ(reported[3], reported[5]); // the body
    EXPECT_EQ(reported[4], reported[6]); // the step
    EXPECT_NE(reported[3], reported[4]);
    const std::string stepPos = reported[4];

    TsxScript bad;
    bad.AddRTTI();
    bad.SetSyntaxType("C++Script");
    bad.SetText("int i; String t;\n{\n  t = \"x\";\n  for (i = 0; i < 2; t++)\n    i = i + 1;\n}");
    ASSERT_TRUE(bad.Compile()) << bad.ErrorMsg();
    EXPECT_THROW(bad.Execute(), Exception);
    EXPECT_EQ(bad.ErrorPos(), stepPos);
}

// A return with a value reports its line twice, once as the assignment of
// the result before the value is computed and once as the exit after it, so
// a debugger stepping through a recursion sees the same stops as before.
TEST(CallShortcuts, ReturnReportsItsLineBeforeAndAfterItsValue) {
    const std::vector<std::string> reported = ReportedLines(
        "int f(int n) {\n  if (n < 1) return n;\n  return f(n - 1);\n}\nint r;\n{\n  r = f(1);\n}");
    // r = f(1); if; return f(n - 1) [f(0): if; return n; its exit]; its exit.
    ASSERT_EQ(reported.size(), 7u);
    const std::string call = reported[0], test = reported[1], outer = reported[2], inner = reported[4];
    EXPECT_EQ(reported[3], test);
    EXPECT_EQ(reported[5], inner);
    EXPECT_EQ(reported[6], outer);
    EXPECT_NE(call, test);
    EXPECT_NE(test, outer);
    EXPECT_NE(outer, inner);
    EXPECT_NE(test, inner);
}

// A host that terminates the script from the report of the step stops the
// loop before the next round.
TEST(CallShortcuts, TerminateFromTheStepsReportStopsTheLoop) {
    TsxScript s;
    s.AddRTTI();
    s.SetSyntaxType("C++Script");
    s.SetText("int i, n;\n{\n  n = 0;\n  for (i = 0; i < 100; i++)\n    n = n + 1;\n}");
    int reports = 0;
    s.OnRunLine = [&](TsxScript* sender, const std::string&, const std::string&) {
        if (++reports == 7) sender->Terminate(); // the second step
    };
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.FindLocal("n")->GetValue().AsInteger(), 2);
}

// Runaway recursion through the call shortcut is the script's error, and
// the routine runs normally afterwards.
TEST(CallShortcuts, UnboundedRecursionRaisesStackOverflow) {
    TsxScript s;
    s.AddRTTI();
    s.SetText("function f(n, limit: Integer): Integer;\n"
              "begin if n = limit then Result := 0 else Result := f(n + 1, limit) + 1; end;\n"
              "var r, lim: Integer;\nbegin r := f(0, lim); end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.FindLocal("lim")->SetValue(Variant(-1));
    EXPECT_THROW(s.Execute(), EStackOverflow);
    s.FindLocal("lim")->SetValue(Variant(50));
    s.Execute();
    EXPECT_EQ(s.FindLocal("r")->GetValue().AsInteger(), 50);
}

// The running procedure's name as the host reads it: set at each call, a
// name the host sets in between wins until the call ends, and every end of
// a call, an inner one of a recursion included, empties it.
TEST(CallShortcuts, ProgNameFollowsTheCalls) {
    TsxScript s;
    s.AddRTTI();
    s.SetText("procedure p(n: Integer);\nbegin\n"
              "  if n > 0 then p(n - 1);\n"
              "  n := n;\n"
              "end;\n"
              "begin p(1); end.");
    std::vector<std::string> seen;
    s.OnRunLine = [&](TsxScript* sender, const std::string&, const std::string& pos) {
        if (pos.rfind("3:", 0) == 0) {
            seen.push_back(s.GetProgName());
            sender->SetProgName("host");
            seen.push_back(s.GetProgName());
        } else if (pos.rfind("4:", 0) == 0) {
            seen.push_back(s.GetProgName());
        }
    };
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    // Line 3 holds the if and the call, each reported. Outer call: "p",
    // then "host" (twice); inner call: "p" again, "host", its line 4 with
    // "host"; back in the outer call the inner end has emptied it.
    const std::vector<std::string> expected = {"p", "host", "host", "host", "p", "host", "host", ""};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(s.GetProgName(), "");
}

} // namespace
