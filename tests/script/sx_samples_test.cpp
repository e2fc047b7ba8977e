// Sample programs in both languages: each case is a source text and the
// lines it shows, or the compile error with its position, or the message
// of the error it raises.
#include <gtest/gtest.h>

#include "script/sx_iinterpreter.h"
#include "script/sx_isysrtti.h"

namespace {

// Runs short script programs from source text to outcome and compares each outcome, as one string,
// with the text stated beside the source. Three tables supply the rows and a single parameterized
// test body consumes them, so adding a row adds a test without further code. RunSample compiles
// and executes a row in an interpreter of its own and folds what happened (messages shown, a
// compile error, or an exception that escaped) into one string. The message handler is the one
// piece of state that outlives an interpreter, so it is swapped in before a run and put back after
// it.
struct Case {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within its table. The same name in two tables is fine, as
    // with OperatorPriority, because each table is instantiated under its own prefix.
    const char* Name;
    // Handed unchanged to SetSyntaxType. All four fields are plain C strings filled by position,
    // so two that are swapped still compile and only show up as a failing row.
    const char* Language;
    // Line breaks and spacing count here: compile errors are reported as line:column within this
    // text, so reformatting a source can change its expected position.
    const char* Source;
    // Must match in full, including anything shown before the last message. A "|" inside a shown
    // message cannot be told from the separator, so sources should not show one. A program that
    // shows nothing would expect an empty string.
    const char* Expected; // shown lines joined by "|", "compile: MSG @ POS" or "raised: MSG"
};

// The case's name is enough in test listings (the default prints its bytes).
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.Name;
}

// Gives back exactly one of three forms: the joined messages, "compile: ..." or "raised: ...". The
// prefixes keep a failure from being mistaken for output, and a failing program yields a string to
// compare and does not abort the test.
std::string RunSample(const char* language, const char* source) {
    // Filled by the message handler while the script runs. The handler holds it by reference, so
    // it has to outlive the time the handler is installed.
    std::string out;
    // Setting a handler returns the one it replaces, which is kept for the end of the run. The new
    // one puts "|" before a message only when text is already there: "14" then "3" gives "14|3".
    // An empty message at the very start therefore leaves no trace.
    TsxShowMessageHandler old =
        sxSetShowMessageHandler([&](const std::string& t) { out += (out.empty() ? "" : "|") + t; });
    // A new interpreter for each row keeps variables and routines of one program from being seen
    // by the next; the tables reuse names such as s, i and fact freely.
    TsxScript s;
    // Registers the library's classes, such as TStringList, for the script. This has to precede
    // Compile, which rejects a name it does not know with "Undeclared identifier" or "Unknown
    // type".
    s.AddRTTI();
    // Selects the grammar before Compile parses the text. The same interpreter class serves both
    // languages, and the errors table mixes them.
    s.SetSyntaxType(language);
    s.SetText(source);
    std::string result;
    // A source that fails to compile is never executed, so nothing can have been shown and the
    // error alone is the result.
    if (!s.Compile()) {
        // The message and the position are read from the same interpreter right after the failure.
        // For the source "var x: ;" they join to "compile: Identifier expected @ 1:8", column 8
        // being the semicolon found where a type name should stand.
        result = "compile: " + s.ErrorMsg() + " @ " + s.ErrorPos();
    } else {
        // Only errors the script leaves uncaught get here. One handled by the script's own except
        // block, such as the stack overflow row, ends as ordinary output.
        try {
            s.Execute();
            // Taken only after Execute returns normally, so the messages count as the result of a
            // completed run.
            result = out;
        } catch (const Exception& e) {
            // Replaces the output: messages shown before the error are dropped and do not appear
            // in the comparison. Only the message is kept, without the exception's class, so a row
            // that cares about the class must catch the error in the script and show
            // ExceptionClassName.
            result = "raised: " + e.Message();
        }
    }
    // Reached after a compile error, a raised error and a normal end alike. It must come before
    // the return, since the installed handler refers to a local string that ends with this call.
    sxSetShowMessageHandler(old);
    return result;
}

// Some answers need working out. In VarParametersAndDefaults x goes 5, then 5 * 2 + 1 = 11, then
// 12, 22 and finally 21. In ForLoopBoundsFixedAtStart the body sets n to 10 and i to 100, yet the
// loop still makes the 3 passes fixed at its start and leaves i at 100; a loop with no passes
// leaves i at its earlier 7. The "-10" in BooleanLogicAndComparisons is two values side by side,
// -1 for True and 0 for False.
const Case kPascal[] = {
    {"OperatorPriority", "PascalScript",
     "begin\n"
     "  ShowMessage(IntToStr(2 + 3 * 4));\n"
     "  ShowMessage(IntToStr(10 - 4 - 3));\n"
     "  ShowMessage(IntToStr((1 + 2) * 3));\n"
     "  ShowMessage(IntToStr(2 * (3 * (4 + 5))));\n"
     "  ShowMessage(FloatToStr(1 / 2));\n"
     "  ShowMessage(IntToStr(7 div 2) + ' ' + IntToStr(7 mod 3) + ' ' + IntToStr(-7 + 2));\n"
     "  ShowMessage(IntToStr(1 shl 4) + ' ' + IntToStr($FF and 15));\n"
     "end.",
     "14|3|9|54|0.5|3 1 -5|16 15"},
    {"BooleanLogicAndComparisons", "PascalScript",
     "var a, b: Boolean;\n"
     "begin\n"
     "  a := True; b := False;\n"
     "  if not a = b then ShowMessage('not binds tighter');\n"
     "  if (1 < 2) and (2 <= 2) and (3 <> 4) and not (5 >= 6) then ShowMessage('yes');\n"
     "  ShowMessage(BoolToStr(a or b) + BoolToStr(a xor a));\n"
     "end.",
     "not binds tighter|yes|-10"},
    {"Strings", "PascalScript",
     "var s: String; i: Integer;\n"
     "begin\n"
     "  s := 'abc';\n"
     "  ShowMessage(s[2]);\n"
     "  s[2] := 'X';\n"
     "  ShowMessage(s + '!' + Copy('abcdef', 0, 2) + IntToStr(Pos('cd', 'abcdef')));\n"
     "  ShowMessage(IntToStr(Length('ação')) + UpperCase(' ação') + Trim('  t  '));\n"
     "  s := '';\n"
     "  for i := 1 to 3 do s := s + Chr(Ord('a') + i);\n"
     "  ShowMessage(s + ' it''s');\n"
     "end.",
     "b|aXc!ab3|4 AÇÃOt|bcd it's"},
    {"LoopsBreakContinueExit", "PascalScript",
     "var i, n: Integer; s: String;\n"
     "procedure P;\n"
     "var k: Integer;\n"
     "begin\n"
     "  for k := 1 to 10 do begin\n"
     "    if k = 3 then exit;\n"
     "    ShowMessage('p' + IntToStr(k));\n"
     "  end;\n"
     "end;\n"
     "begin\n"
     "  n := 0;\n"
     "  while True do begin\n"
     "    n := n + 1;\n"
     "    if n mod 2 = 0 then continue;\n"
     "    if n > 5 then break;\n"
     "    s := s + IntToStr(n);\n"
     "  end;\n"
     "  ShowMessage(s);\n"
     "  s := '';\n"
     "  for i := 3 downto 1 do s := s + IntToStr(i);\n"
     "  ShowMessage(s + ' ' + IntToStr(i));\n"
     "  i := 0;\n"
     "  repeat i := i + 1; if i = 2 then continue; s := s + '.' until i >= 4;\n"
     "  ShowMessage(s);\n"
     "  P;\n"
     "  ShowMessage('after');\n"
     "end.",
     "135|321 1|321...|p1|p2|after"},
    {"ForLoopBoundsFixedAtStart", "PascalScript",
     "var i, n, count: Integer;\n"
     "begin\n"
     "  n := 3; count := 0;\n"
     "  for i := 1 to n do begin n := 10; count := count + 1; i := 100; end;\n"
     "  ShowMessage(IntToStr(count) + ' ' + IntToStr(i));\n"
     "  i := 7;\n"
     "  for i := 1 to 0 do ShowMessage('never');\n"
     "  ShowMessage(IntToStr(i));\n"
     "end.",
     "3 100|7"},
    {"RecursionKeepsOuterLocals", "PascalScript",
     "function Fact(n: Integer): Integer;\n"
     "var local: Integer;\n"
     "begin\n"
     "  local := n;\n"
     "  if n <= 1 then Result := 1\n"
     "  else Result := n * Fact(n - 1);\n"
     "  if local <> n then Result := -1;\n"
     "end;\n"
     "function Fib(n: Integer): Integer;\n"
     "begin\n"
     "  if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2);\n"
     "end;\n"
     "begin\n"
     "  ShowMessage(IntToStr(Fact(10)));\n"
     "  ShowMessage(IntToStr(Fib(15)));\n"
     "end.",
     "3628800|610"},
    {"VarParametersAndDefaults", "PascalScript",
     "var x: Integer; s: String;\n"
     "procedure Twice(var v: Integer; extra: Integer);\n"
     "begin v := v * 2 + extra; end;\n"
     "begin\n"
     "  x := 5; Twice(x, 1);\n"
     "  Inc(x); Inc(x, 10); Dec(x);\n"
     "  s := 'hello'; Delete(s, 2, 3); Insert('XY', s, 2);\n"
     "  ShowMessage(IntToStr(x) + ' ' + s);\n"
     "end.",
     "21 hXYo"},
    {"TryExceptAndFinally", "PascalScript",
     "var i: Integer;\n"
     "procedure Risky;\n"
     "begin\n"
     "  try\n"
     "    exit;\n"
     "  finally\n"
     "    ShowMessage('finally runs on exit');\n"
     "  end;\n"
     "  ShowMessage('not reached');\n"
     "end;\n"
     "begin\n"
     "  try\n"
     "    i := StrToInt('12x');\n"
     "  except\n"
     "    ShowMessage('caught: ' + ExceptionMessage);\n"
     "  end;\n"
     "  try\n"
     "    RaiseException('custom');\n"
     "  except\n"
     "    ShowMessage(ExceptionClassName + ': ' + ExceptionMessage);\n"
     "  end;\n"
     "  Risky;\n"
     "  try\n"
     "    try i := 1 div 0; finally ShowMessage('inner finally'); end;\n"
     "  except ShowMessage('outer except'); end;\n"
     "end.",
     "caught: '12x' is not a valid integer value|Exception: custom|finally runs on exit|inner finally|outer "
     "except"},
    {"SetsAndCase", "PascalScript",
     "var i: Integer; s: String;\n"
     "begin\n"
     "  for i := 0 to 6 do if i in [1, 3..5] then s := s + IntToStr(i);\n"
     "  ShowMessage(s);\n"
     "  for i := 1 to 4 do\n"
     "    case i of\n"
     "      1: ShowMessage('one');\n"
     "      2, 3: ShowMessage('two or three');\n"
     "      2..9: ShowMessage('never: first selector wins');\n"
     "    else ShowMessage('other')\n"
     "    end;\n"
     "end.",
     "1345|one|two or three|two or three|never: first selector wins"},
    {"Arrays", "PascalScript",
     "var a, b: array[1..3] of Integer; m: array[0..1, 0..2] of Integer; i, j, sum: Integer;\n"
     "begin\n"
     "  for i := 1 to 3 do begin a[i] := i * 10; b[i] := i; end;\n"
     "  for i := 0 to 1 do for j := 0 to 2 do m[i, j] := i * 3 + j;\n"
     "  sum := 0;\n"
     "  for i := 1 to 3 do sum := sum + a[i] + b[i];\n"
     "  ShowMessage(IntToStr(sum) + ' ' + IntToStr(m[1, 2]) + ' ' + IntToStr(Length(a)));\n"
     "end.",
     "66 5 3"},
    {"HostStringList", "PascalScript",
     "var sl: TStringList; i: Integer;\n"
     "begin\n"
     "  sl := TStringList.Create;\n"
     "  try\n"
     "    sl.Add('pear'); sl.Add('apple'); sl.Add('fig');\n"
     "    sl.Sorted := True;\n"
     "    ShowMessage(IntToStr(sl.Count) + ' ' + sl[0] + ' ' + sl.Strings[2]);\n"
     "    sl.Sorted := False;\n"
     "    sl[1] := 'date';\n"
     "    sl.Values['k'] := 'v';\n"
     "    ShowMessage(sl.CommaText + ' ' + sl.Values['k'] + ' ' + IntToStr(sl.IndexOf('date')));\n"
     "    if sl.Find('date', i) then ShowMessage('found at ' + IntToStr(i));\n"
     "    ShowMessage(sl.ClassName);\n"
     "    with sl do ShowMessage(IntToStr(Count));\n"
     "  finally\n"
     "    sl.Free;\n"
     "  end;\n"
     "end.",
     "3 apple pear|apple,date,pear,k=v v 1|found at 1|TStringList|4"},
    {"FormatAndConversions", "PascalScript",
     "begin\n"
     "  ShowMessage(Format('%d-%s-%.2f', [5, 'x', 1.5]));\n"
     "  ShowMessage(IntToStr(StrToInt('$FF')) + ' ' + IntToStr(Round(2.5)) + ' ' + IntToStr(Round(3.5)) + ' "
     "' + IntToStr(Trunc(-1.7)));\n"
     "  ShowMessage(NameCase('ANA  MARIA-SILVA'));\n"
     "  ShowMessage(IntToStr(DaysInMonth(2000, 2)) + IntToStr(DaysInMonth(1900, 2)));\n"
     "end.",
     "5-x-1.50|255 2 4 -1|Ana  Maria-silva|2928"},
    {"ShortCircuitSkipsRightOperand", "PascalScript",
     "var calls: Integer;\n"
     "function Touch: Boolean;\n"
     "begin calls := calls + 1; Result := True; end;\n"
     "begin\n"
     "  calls := 0;\n"
     "  if False and Touch then ShowMessage('no');\n"
     "  if True or Touch then ShowMessage(IntToStr(calls));\n"
     "end.",
     "0"},
    {"OperandsAreReadLeftToRight", "PascalScript",
     "var log: String;\n"
     "function Note(s: String): Integer; begin log := log + s; Result := 1 end;\n"
     "begin\n"
     "  if Note('a') + Note('b') * Note('c') = Note('d') + 1 then ShowMessage(log);\n"
     "end.",
     "abcd"},
    {"ProcedureDeclaredAfterUse", "PascalScript",
     "procedure A; begin B; end;\n"
     "procedure B; begin ShowMessage('B'); end;\n"
     "begin A; end. trailing text is never read",
     "B"},
    {"RunawayRecursionIsAScriptError", "PascalScript",
     "function Down(n: Integer): Integer; begin Result := Down(n + 1) end;\n"
     "begin\n"
     "  try Down(0) except ShowMessage(ExceptionClassName + ': ' + ExceptionMessage) end;\n"
     "end.",
     "EStackOverflow: Stack overflow"},
    {"ReadingAClassNameInALoopReservesOneHandle", "PascalScript",
     "var v: Variant; i: Integer; sl: TStringList;\n"
     "begin\n"
     "  for i := 1 to 100000 do v := TStringList;\n"
     "  sl := TStringList.Create; sl.Add('built'); ShowMessage(sl[0]); sl.Free;\n"
     "  try TStringList(v).Add('x') except ShowMessage(ExceptionMessage) end;\n"
     "end.",
     "built|Invalid object reference"},
    {"HelpersNamedDirectlyAreRefused", "PascalScript",
     "var v: Variant;\n"
     "begin\n"
     "  try v := __ArrayHelper(1) except ShowMessage(ExceptionMessage) end;\n"
     "  try __StringHelper(1) := 'x' except ShowMessage(ExceptionMessage) end;\n"
     "end.",
     "Array type required|Left side cannot be assigned to"},
    {"ConversionErrorAtRunTime", "PascalScript",
     "var i: Integer; v: Variant;\n"
     "begin v := 'abc'; i := v; end.",
     "raised: Could not convert variant of type (UnicodeString) into type (Integer)"},
    {"StaleObjectIsRefused", "PascalScript",
     "var sl: TStringList;\n"
     "begin sl := TStringList.Create; sl.Free; sl.Add('x'); end.",
     "raised: Invalid object reference"},
    {"MadeUpObjectIsRefused", "PascalScript",
     "var sl: TStringList;\n"
     "begin sl := TStringList(123456); sl.Add('x'); end.",
     "raised: Invalid object reference"},
};

// Backslashes are doubled because C++ reads the literal first: the script sees \t and \x41, and
// the expected text shows that it turns the first into a plain t and the second into A. A case
// does not fall through to the next, so k = 1 shows only "one", and "case 2, 3" lists two values.
// The loop row adds 0 + 1 + 3 + 4 + 5 = 13, skipping 2 and stopping at 6, then 13 * 2 - 1 = 25. In
// the keyword row "If (x == 1)" is not a statement keyword, so a semicolon is wanted at the
// following x, column 29.
const Case kCpp[] = {
    {"OperatorPriority", "C++Script",
     "{\n"
     "  ShowMessage(IntToStr(2 + 3 * 4));\n"
     "  ShowMessage(IntToStr(17 % 5) + \" \" + IntToStr(1 << 3) + \" \" + IntToStr(0x10));\n"
     "  if ((1 == 1) && !(2 != 2) || False) ShowMessage(\"logic\");\n"
     "}",
     "14|2 8 16|logic"},
    {"LoopsAndCompoundAssignments", "C++Script",
     "int i, total = 0;\n"
     "{\n"
     "  for (i = 0; i < 10; i++) {\n"
     "    if (i == 2) continue;\n"
     "    if (i == 6) break;\n"
     "    total += i;\n"
     "  }\n"
     "  ShowMessage(IntToStr(total));\n"
     "  i = 0;\n"
     "  do { i++; } while (i < 5);\n"
     "  total *= 2; total -= 1;\n"
     "  ShowMessage(IntToStr(i) + \",\" + IntToStr(total));\n"
     "  while (i > 0) i--;\n"
     "  ShowMessage(IntToStr(i));\n"
     "}",
     "13|5,25|0"},
    {"FunctionsAndRecursion", "C++Script",
     "int fact(int n) { if (n <= 1) return 1; return n * fact(n - 1); }\n"
     "void twice(int &v) { v = v * 2; }\n"
     "{\n"
     "  int x = 4;\n"
     "  twice(x);\n"
     "  ShowMessage(IntToStr(fact(6)) + \" \" + IntToStr(x));\n"
     "}",
     "720 8"},
    {"SwitchTryAndStrings", "C++Script",
     "{\n"
     "  int k;\n"
     "  for (k = 1; k <= 3; k++) {\n"
     "    switch (k) { case 1: ShowMessage(\"one\"); case 2, 3: ShowMessage(\"more\"); }\n"
     "  }\n"
     "  try { RaiseException(\"bad\\tthing\"); } except { ShowMessage(\"caught \" + ExceptionMessage); }\n"
     "  ShowMessage(\"a\\x41\\\"q\\\"\");\n"
     "}",
     "one|more|more|caught badtthing|aA\"q\""},
    {"HostObjectsWithNewAndDelete", "C++Script",
     "{\n"
     "  TStringList sl = new TStringList;\n"
     "  sl.Add(\"b\"); sl.Add(\"a\");\n"
     "  sl.Sort();\n"
     "  ShowMessage(sl.Text);\n"
     "  delete sl;\n"
     "}",
     "a\r\nb\r\n"},
    {"KeywordsAreLowerCaseOnly", "C++Script", "{ int x; x = 1; If (x == 1) x = 2; }",
     "compile: ';' expected @ 1:29"},
};

// The position is not always where the offending word starts. A missing token is reported at the
// one found in its place, as 2:1 for the begin after an unfinished declaration. An undeclared name
// is reported just past its end: x sits in column 3 and the error says 2:4. A wrong number of
// arguments points at the opening parenthesis of the call concerned, column 23 for Copy. When the
// text runs out, the position is the start of the line after it, so the one-line "begin end" gives
// 2:1.
const Case kErrors[] = {
    {"UndeclaredIdentifier", "PascalScript", "begin\n  x := 1\nend.",
     "compile: Undeclared identifier: 'x' @ 2:4"},
    {"MissingSemicolonBetweenDeclarationAndBegin", "PascalScript", "var i: Integer\nbegin end.",
     "compile: ';' expected @ 2:1"},
    {"MissingSemicolonBetweenStatements", "PascalScript",
     "begin\n  ShowMessage('a')\n  ShowMessage('b')\nend.", "compile: ';' expected @ 3:3"},
    {"MissingTypeName", "PascalScript", "var x: ;\nbegin end.", "compile: Identifier expected @ 1:8"},
    {"MissingIdentifier", "PascalScript", "var : Integer;\nbegin end.", "compile: Identifier expected @ 1:5"},
    {"ColonWithoutEquals", "PascalScript", "var x: Integer;\nbegin x : 1 end.",
     "compile: '=' expected @ 2:11"},
    {"IncompatibleAssignment", "PascalScript", "var i: Integer;\nbegin i := 'a' end.",
     "compile: Incompatible types: 'Integer', 'String' @ 2:7"},
    {"RedeclaredIdentifier", "PascalScript", "var i: Integer; i: String;\nbegin end.",
     "compile: Identifier redeclared: 'i' @ 1:18"},
    {"UnknownType", "PascalScript", "var i: Thing;\nbegin end.", "compile: Unknown type: 'Thing' @ 1:6"},
    {"NotEnoughParameters", "PascalScript", "begin ShowMessage(Copy('abc', 1)) end.",
     "compile: Not enough actual parameters @ 1:23"},
    {"TooManyParameters", "PascalScript", "begin ShowMessage('a', 'b') end.",
     "compile: Too many actual parameters @ 1:18"},
    {"ForOverStringVariable", "PascalScript", "var s: String;\nbegin for s := 1 to 2 do ; end.",
     "compile: For loop variable must be numeric variable @ 2:12"},
    {"AssignToConstant", "PascalScript", "begin True := False end.",
     "compile: Left side cannot be assigned to @ 1:11"},
    {"IndexOnInteger", "PascalScript", "var i: Integer;\nbegin i[1] := 2 end.",
     "compile: Array type required @ 2:9"},
    {"MemberOnString", "PascalScript", "var s: String;\nbegin s.Length := 2 end.",
     "compile: Strings doesn't have properties or methods @ 2:15"},
    {"MissingEnd", "PascalScript", "begin\n  ShowMessage('a');\n", "compile: ';' expected @ 3:1"},
    {"MissingFinalDot", "PascalScript", "begin end", "compile: '.' expected @ 2:1"},
    {"CppMissingBrace", "C++Script", "{ ShowMessage(\"a\");", "compile: '}' expected @ 2:1"},
    {"CppMissingSemicolon", "C++Script", "{ int a = 1 a = 2; }", "compile: ';' expected @ 1:13"},
};

// Holds no state of its own; it exists so that the three tables can share one test body.
class Samples : public ::testing::TestWithParam<Case> {};

// Runs once for each row of each table instantiated below, as a separate test, so one failing
// program does not hide the others.
TEST_P(Samples, GiveTheExpectedOutput) {
    const Case& c = GetParam();
    // A std::string on the left makes this compare characters, not pointers, and a failure prints
    // both texts.
    EXPECT_EQ(RunSample(c.Language, c.Source), c.Expected);
}

// Replaces the default numbering of parameters, so that a test keeps its name when rows are
// inserted or reordered and can be picked out by a filter.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.Name;
}

// The first argument is the prefix that keeps equal row names apart: this table yields
// Pascal/Samples.GiveTheExpectedOutput/OperatorPriority. ValuesIn takes its length from the array,
// so no count has to be kept in step.
INSTANTIATE_TEST_SUITE_P(Pascal, Samples, ::testing::ValuesIn(kPascal), CaseName);
// Yields the same row name under Cpp/, which is why both tables may have an OperatorPriority.
INSTANTIATE_TEST_SUITE_P(Cpp, Samples, ::testing::ValuesIn(kCpp), CaseName);
// Groups rows by outcome and not by language, so its Cpp rows carry that in their own names. The
// lower-case keyword row also expects a compile error but runs under the Cpp prefix.
INSTANTIATE_TEST_SUITE_P(Errors, Samples, ::testing::ValuesIn(kErrors), CaseName);

} // namespace
