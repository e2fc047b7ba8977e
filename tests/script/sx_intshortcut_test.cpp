// Integer arithmetic, comparisons, loop counters, saved locals and text
// appends take shortcuts past the variant operations; these programs pin
// the results to what the variant operations give: the kind that widens
// past 32 bits, errors that must still be raised, host read hooks, and the
// order in which a variable and the rest of an expression are read.
#include <gtest/gtest.h>

#include "framework/Variant.h"
#include "script/sx_iinterpreter.h"
#include "support/ProgramCase.h"

namespace {

using scripttest::Case;
using scripttest::Describe;
using scripttest::RunProgram;

const Case kCases[] = {
    // Past 32 bits the result widens as the variant operations widen it.
    {"SumPastInt32IsInt64", "PascalScript",
     "var x: Integer; v: Variant;\nbegin x := 2147483647; v := x + 1; end.", "v", "Int64:2147483648"},
    {"ProductPastInt32IsInt64", "PascalScript",
     "var x: Integer; v: Variant;\nbegin x := 65536; v := x * x; end.", "v", "Int64:4294967296"},
    {"DifferenceAtInt32LimitStaysInteger", "PascalScript",
     "var x: Integer; v: Variant;\nbegin x := -2147483647; v := x - 1; end.", "v", "Integer:-2147483648"},
    {"DifferencePastInt32IsInt64", "PascalScript",
     "var x: Integer; v: Variant;\nbegin x := -2147483647; v := x - 2; end.", "v", "Int64:-2147483649"},
    {"SmallestIntegerDivMinusOneIsInt64", "PascalScript",
     "var x, y: Integer; v: Variant;\nbegin x := -2147483647 - 1; y := -1; v := x div y; end.", "v",
     "Int64:2147483648"},
    {"NegatedSmallestIntegerIsInt64", "PascalScript",
     "var x: Integer; v: Variant;\nbegin x := -2147483647 - 1; v := -x; end.", "v", "Int64:2147483648"},
    {"ModKeepsTheSignOfTheDividend", "PascalScript",
     "var x: Integer; v: Variant;\nbegin x := -7; v := x mod 3; end.", "v", "Integer:-1"},
    // By a constant divisor: the sign of the dividend, the smallest
    // integer, and a zero divisor (below).
    {"DivAndModByConstants", "PascalScript",
     "var x, y: Integer; v: Variant;\nbegin x := -7; y := -2147483647 - 1;\n"
     "  v := IntToStr(x mod 3) + ' ' + IntToStr(x div 3) + ' ' + IntToStr(y div 2) + ' ' + IntToStr(y mod 7) "
     "+ "
     "' ' + IntToStr(y div 1);\nend.",
     "v", "UnicodeString:-1 -2 -1073741824 -2 -2147483648"},
    {"CppModByConstantInALoop", "C++Script",
     "int i, s;\n{ s = 0; for (i = -10; i <= 10; i++) s = s * 2 + i % 4; }", "s", "Integer:-3211812"},
    {"CompoundSumPastInt32IntoVariant", "PascalScript",
     "var v: Variant;\nbegin v := 2147483647; v := v + 1; end.", "v", "Int64:2147483648"},
    {"CppIncrementPastInt32IntoVariant", "C++Script", "Variant v;\n{ v = 2147483647; v++; }", "v",
     "Int64:2147483648"},
    {"BitwiseOperatorsOnIntegers", "PascalScript",
     "var x, y: Integer; v: Variant;\nbegin x := 6; y := 3; v := (x and y) * 100 + (x or y) * 10 + (x xor "
     "y); end.",
     "v", "Integer:275"},
    {"ComparisonsOfIntegers", "PascalScript",
     "var x, y: Integer; s: String;\nbegin\n  x := 2; y := 3; s := '';\n"
     "  if x < y then s := s + 'a'; if x <= y then s := s + 'b'; if x > y then s := s + 'c';\n"
     "  if x >= y then s := s + 'd'; if x = y then s := s + 'e'; if x <> y then s := s + 'f';\n"
     "  if x = 2 then s := s + 'g';\nend.",
     "s", "UnicodeString:abfg"},
    // Each operator is computed for the kinds of its two operands: variables,
    // parameters, constants and other operators on either side.
    {"OperandsOfEveryKind", "PascalScript",
     "function f(p: Integer): Integer;\nvar x: Integer;\nbegin\n  x := 3;\n"
     "  Result := (p - x) * (10 - p) + (x mod p) + (7 div x) - (p xor 3) + (x and p) + (20 or p) + (p * 2 - "
     "x);\nend;\n"
     "var r: Integer;\nbegin r := f(4); end.",
     "r", "Integer:29"},
    {"ComparisonsOfEveryKind", "PascalScript",
     "function f(p: Integer): String;\nvar x: Integer;\nbegin\n  x := 3; Result := '';\n"
     "  if 2 < x then Result := Result + 'a'; if p >= x then Result := Result + 'b';\n"
     "  if x + 1 = p then Result := Result + 'c'; if p <> 4 then Result := Result + 'd';\n"
     "  if 5 <= p * 2 - x then Result := Result + 'e'; if x > p then Result := Result + 'f';\nend;\n"
     "var s: String;\nbegin s := f(4); end.",
     "s", "UnicodeString:abce"},
    {"InnerOperatorPastInt32Widens", "PascalScript",
     "var x: Integer; v: Variant;\nbegin x := 65536; v := x * x + 1; end.", "v", "Int64:4294967297"},
    {"InnerDivByZeroRaises", "PascalScript",
     "var x, y: Integer; v: Variant;\nbegin x := 0; y := 2; v := y + 5 mod x; end.", "v",
     "raised: Division by zero"},
    // Operands that are not integers take the variant path.
    {"NullOperandGivesNull", "PascalScript", "var t, v: Variant;\nbegin t := Null; v := t + 1; end.", "v",
     "Null:"},
    {"TextInAVariantIsReadAsANumber", "PascalScript",
     "var x: Integer; t, v: Variant;\nbegin t := '5'; x := 3; v := t + x; end.", "v", "Double:8"},
    {"IntegerWithFloat", "PascalScript", "var x: Integer; v: Variant;\nbegin x := 3; v := x + 0.5; end.", "v",
     "Double:3.5"},
    // Errors the variant operations raise are still raised.
    {"IntegerVariablePastInt32Raises", "PascalScript",
     "var x: Integer;\nbegin x := 2147483647; x := x + 1; end.", "x",
     "raised: Range check error converting variant of type (Int64) into type (Integer)"},
    {"DivByConstantZeroRaises", "PascalScript",
     "var x: Integer; v: Variant;\nbegin x := 5; v := x div 0; end.", "v", "raised: Division by zero"},
    {"ModByConstantZeroRaises", "C++Script", "int x; Variant v;\n{ x = 5; v = x % 0; }", "v",
     "raised: Division by zero"},
    {"DivByZeroRaises", "PascalScript", "var x: Integer; v: Variant;\nbegin x := 0; v := 5 div x; end.", "v",
     "raised: Division by zero"},
    {"ModByZeroRaises", "PascalScript", "var x: Integer; v: Variant;\nbegin x := 0; v := 5 mod x; end.", "v",
     "raised: Division by zero"},
    // Loop counters.
    {"PascalCounterIgnoresAssignmentsInTheBody", "PascalScript",
     "var i, n: Integer;\nbegin n := 0; for i := 1 to 10 do begin n := n + i; i := 100; end; end.", "n",
     "Integer:55"},
    {"PascalLoopUpToTheLargestInteger", "PascalScript",
     "var i, n: Integer;\nbegin n := 0; for i := 2147483645 to 2147483647 do n := n * 10 + i mod 10; end.",
     "n", "Integer:567"},
    {"PascalLoopDownToTheSmallestInteger", "PascalScript",
     "var i, n: Integer;\nbegin n := 0; for i := -2147483646 downto -2147483647 - 1 do n := n * 10 - i mod "
     "10; "
     "end.",
     "n", "Integer:678"},
    {"PascalCounterHoldsTheLastIteration", "PascalScript",
     "var i, n: Integer;\nbegin for i := 3 downto 1 do n := i; end.", "i", "Integer:1"},
    {"CppCounterCountsUp", "C++Script", "int i, n;\n{ n = 0; for (i = 0; i < 5; i++) n += i; }", "n",
     "Integer:10"},
    // Text appends.
    {"AppendsGrowTheText", "PascalScript",
     "var i: Integer; s: String; n: Integer;\nbegin s := 'x'; for i := 1 to 100 do s := s + 'ab'; n := "
     "Length(s); end.",
     "n", "Integer:201"},
    {"AppendReadsTheVariableBeforeTheCall", "PascalScript",
     "var s: String;\nfunction f: String; begin s := 'X'; Result := 'b'; end;\nbegin s := 'a'; s := s + f; "
     "end.",
     "s", "UnicodeString:ab"},
    // Locals of an interrupted activation come back, boxed or not.
    {"RecursionRestoresEveryKindOfLocal", "PascalScript",
     "function f(n: Integer): Integer;\nvar k: Integer; t: String; d: Double;\nbegin\n"
     "  k := n * 10; t := IntToStr(n) + 'z'; d := n / 2;\n"
     "  if n > 0 then f(n - 1);\n"
     "  Result := k + Length(t) + Trunc(d * 2);\nend;\n"
     "var r: Integer;\nbegin r := f(3); end.",
     "r", "Integer:35"},
    {"RecursionRestoresLocalsWhenTheInnerCallRaises", "PascalScript",
     "function f(n: Integer): Integer;\nvar k: Integer; t: String;\nbegin\n"
     "  k := n; t := 'v' + IntToStr(n);\n"
     "  if n = 0 then RaiseException('deep');\n"
     "  try f(n - 1); except end;\n"
     "  Result := k * 10 + Length(t);\nend;\n"
     "var r: Integer;\nbegin r := f(3); end.",
     "r", "Integer:32"},
    {"RecursionRestoresAnEmptyResult", "PascalScript",
     "function f(n: Integer): Variant;\nvar x: Variant;\nbegin\n"
     "  if n > 0 then x := f(n - 1) else Result := 5;\nend;\n"
     "var v: Variant;\nbegin v := 1; v := f(1); end.",
     "v", "Empty:"},
    {"RecursionPassesVarParameters", "PascalScript",
     "procedure p(n: Integer; var acc: Integer);\nbegin\n  if n = 0 then exit;\n  acc := acc + n;\n  p(n - "
     "1, acc);\n"
     "end;\nvar a: Integer;\nbegin a := 0; p(4, a); end.",
     "a", "Integer:10"},
};

class IntShortcuts : public ::testing::TestWithParam<Case> {};

TEST_P(IntShortcuts, GiveWhatTheVariantOperationsGive) {
    EXPECT_EQ(RunProgram(GetParam()), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, IntShortcuts, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return scripttest::CaseName(info.param);
                         });

// A host read hook sees every read: arithmetic on the variable uses what
// the hook answers, not what is stored.
TEST(IntShortcuts, HostReadHookIsConsulted) {
    TsxScript s;
    s.AddRTTI();
    s.OnGetVarValue = [](const std::string& name, TsxVarType, const Variant&) {
        return name == "x" ? Variant(5) : Null();
    };
    s.SetText("var x, y, z: Integer;\nbegin x := 1; y := x + 1; x := x + 1; z := x * 2; end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.FindLocal("y")->GetValue().AsInteger(), 6);
    EXPECT_EQ(s.FindLocal("z")->GetValue().AsInteger(), 10);
}

// A failed assignment leaves the old value.
TEST(IntShortcuts, OverflowLeavesTheOldValue) {
    TsxScript s;
    s.AddRTTI();
    s.SetText("var x: Integer;\nbegin x := 2147483647; x := x * 2; end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    EXPECT_THROW(s.Execute(), Exception);
    EXPECT_EQ(Describe(s.FindLocal("x")->GetValue()), "Integer:2147483647");
}

// The position of the statement that raised is reported exactly, whatever
// the positions of the statements run before it: of another length, or of
// the same length with other characters at both ends.
TEST(IntShortcuts, ErrorPositionIsTheFailingStatements) {
    struct Where {
        int Line, Column;
    };
    for (Where w : {Where{4, 3}, Where{10, 3}, Where{20, 30}, Where{200, 45}, Where{1000, 567},
                    Where{2000, 567}, Where{2000, 1234}}) {
        std::string text = "var x, y: Integer;\nbegin\n";
        // The line before the failing one starts one column further right.
        for (int line = 3; line < w.Line; ++line)
            text += std::string(static_cast<size_t>(line == w.Line - 1 ? w.Column : 2), ' ') +
                    "x := " + std::to_string(line) + ";\n";
        text += std::string(static_cast<size_t>(w.Column - 1), ' ') + "x := 10 div y;\nend.";
        TsxScript s;
        s.AddRTTI();
        s.SetText(text);
        ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
        s.FindLocal("y")->SetValue(Variant(0));
        EXPECT_THROW(s.Execute(), Exception);
        EXPECT_EQ(s.ErrorPos(), std::to_string(w.Line) + ":" + std::to_string(w.Column));
    }
}

} // namespace
