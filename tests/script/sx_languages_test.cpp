// One table of programs, each written in the four registered languages:
// every language must show the same lines. Below it, the compile errors of
// BasicScript and JScript with their messages and positions.
#include <gtest/gtest.h>

#include "framework/Reflection.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_isysrtti.h"

namespace {

// A host object with a method and an event: Ring fires OnRing with the
// bell as sender and the ring count.
struct Bell {
    // Raised by each call of Ring, whether or not a handler is set; scripts read it through the
    // Rings property.
    int Rings = 0;
    // Empty until a script assigns OnRing, so it has to be tested before it is called.
    framework::EventHandler OnRing;
};

// Built once, on the first call, and returned by reference: RunIn passes the same address to
// AddClass and to AddObject, so the object and the registered class refer to one description. The
// two functions after the name create and delete a Bell through an untyped pointer.
const framework::ClassInfo& BellClass() {
    static framework::ClassInfo c = [] {
        framework::ClassInfo info(
            "TBell", nullptr, [] { return static_cast<void*>(new Bell()); },
            [](void* p) { delete static_cast<Bell*>(p); });
        // The getter is the one accessor given, so the count changes through Ring and not by
        // assignment from a script.
        info.AddProperty({"Rings", framework::PropertyKind::Integer, "",
                          [](void* p) { return Variant(static_cast<Bell*>(p)->Rings); }, nullptr, nullptr});
        // An event has no value to read or write as a Variant. Its single function takes the
        // handler and moves it into the bell, replacing the one set before.
        info.AddProperty(
            {"OnRing", framework::PropertyKind::Event, "", nullptr, nullptr,
             [](void* p, framework::EventHandler h) { static_cast<Bell*>(p)->OnRing = std::move(h); }});
        return info;
    }();
    return c;
}

// One row of the table below. The rows are filled by position, so the sources must stand in the
// order of these fields: a swapped pair would still build, but would be compiled in the wrong
// language. Name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
struct Program {
    const char* Name;
    const char* Pascal;
    const char* Cpp;
    const char* Basic;
    const char* JScript;
    const char* Expected; // the shown lines joined by "|"
};

// GoogleTest finds this overload by the argument's type and uses it to print the parameter.
// Without it the struct would be dumped as raw bytes.
void PrintTo(const Program& p, std::ostream* os) {
    *os << p.Name;
}

// Runs one program against a fresh script with a bell named Bell1; the
// shown lines joined by "|", or the compile error or the raised message.
std::string RunIn(const char* language, const char* source) {
    // Filled by the handler below through a reference, so it has to live until the old handler is
    // back in place.
    std::string out;
    // The handler is shared by the whole process, not kept per script. The former one is saved
    // here and restored at the end, because the new one refers to a local variable. The separator
    // goes in front of every line but the first: "a" and then "b" give "a|b".
    TsxShowMessageHandler old =
        sxSetShowMessageHandler([&](const std::string& t) { out += (out.empty() ? "" : "|") + t; });
    // Declared outside the inner block so that the script, which holds this object's address, is
    // destroyed before the bell.
    Bell bell;
    std::string result;
    {
        TsxScript s;
        s.AddRTTI();
        // The class comes first, since the method is attached to it and the object added below is
        // described by it. BellClass carries just the properties; Ring is added here as a method
        // with a Pascal heading, and all four languages call it.
        TsxClassVariable* cls = s.AddClass(&BellClass(), "TObject");
        // The instance arrives as an untyped pointer, so the cast is right as long as this method
        // is attached to no class but TBell.
        cls->AddMethod("procedure Ring", [](void* inst, TsxClassRef, const std::string&, TsxMethodHelper*) {
            auto* b = static_cast<Bell*>(inst);
            // Counted before the event fires, so a handler that reads Rings already sees the
            // current ring.
            ++b->Rings;
            // One argument, matching the single Sender parameter of the Rung routines in the
            // table. Its value is 0, and none of those routines looks at it.
            std::vector<Variant> args{Variant(0)};
            if (b->OnRing) b->OnRing(args);
            return Variant(0);
        });
        s.AddObject("Bell1", &bell, &BellClass());
        // The language has to be chosen before Compile, because it decides which grammar reads the
        // source.
        s.SetSyntaxType(language);
        s.SetText(source);
        // A source that fails to compile is never executed. Its result has the form "compile:
        // MESSAGE @ LINE:COL", which the rows of kFailures spell out.
        if (!s.Compile()) {
            result = "compile: " + s.ErrorMsg() + " @ " + s.ErrorPos();
        } else {
            try {
                s.Execute();
                result = out;
            } catch (const Exception& e) {
                // Lines shown before the error are kept in front of the message, so a test can
                // tell how far the program came: the Exceptions row ends in "outer|raised: boom".
                result = out + (out.empty() ? "" : "|") + "raised: " + e.Message();
            }
        }
    }
    // The bell is a local object. Its handle is dropped once the script is gone and before the
    // address can be reused by the next run.
    framework::handles::Forget(&bell);
    sxSetShowMessageHandler(old);
    return result;
}

// In ArraysAndLoops the squares without i = 1 are 0, 4, 9 and 16, with sum 29. The while loop
// climbs by 7 to 35 and breaks, then steps of 10 lead down to -5, which no case label matches. In
// Recursion, Twice changes x through a reference parameter, so 21 becomes 42. In Events two rings
// add 10 each, giving "20 2". The last hexadecimal line of Arithmetic checks that FFFFFFFF stays
// 4294967295 and does not turn into -1.
const Program kPrograms[] = {
    {"Arithmetic",
     // PascalScript
     "begin\n"
     "  ShowMessage(2 + 3 * 4);\n"
     "  ShowMessage(10 - 4 - 3);\n"
     "  ShowMessage(2 * (3 * (4 + 5)));\n"
     "  ShowMessage(IntToStr(7 div 2) + ' ' + IntToStr(7 mod 3) + ' ' + IntToStr(-7 + 2));\n"
     "  ShowMessage(1 / 2);\n"
     "  ShowMessage($FF);\n"
     "  ShowMessage($FFFFFFFF);\n"
     "end.",
     // C++Script
     "{\n"
     "  ShowMessage(2 + 3 * 4);\n"
     "  ShowMessage(10 - 4 - 3);\n"
     "  ShowMessage(2 * (3 * (4 + 5)));\n"
     "  ShowMessage(IntToStr(7 div 2) + \" \" + IntToStr(7 % 3) + \" \" + IntToStr(-7 + 2));\n"
     "  ShowMessage(1 / 2);\n"
     "  ShowMessage(0xFF);\n"
     "  ShowMessage(0xFFFFFFFF);\n"
     "}",
     // BasicScript
     "ShowMessage(2 + 3 * 4)\n"
     "ShowMessage(10 - 4 - 3)\n"
     "ShowMessage(2 * (3 * (4 + 5)))\n"
     "ShowMessage(IntToStr(7 \\ 2) & \" \" & IntToStr(7 mod 3) & \" \" & IntToStr(-7 + 2))\n"
     "ShowMessage(1 / 2)\n"
     "ShowMessage(0xFF)\n"
     "ShowMessage(0xFFFFFFFF)\n",
     // JScript
     "ShowMessage(2 + 3 * 4);\n"
     "ShowMessage(10 - 4 - 3);\n"
     "ShowMessage(2 * (3 * (4 + 5)));\n"
     "ShowMessage(IntToStr(7 div 2) + \" \" + IntToStr(7 % 3) + \" \" + IntToStr(-7 + 2));\n"
     "ShowMessage(1 / 2);\n"
     "ShowMessage(0xFF);\n"
     "ShowMessage(0xFFFFFFFF);\n",
     "14|3|54|3 1 -5|0.5|255|4294967295"},
    {"Strings",
     "var s, t: String;\n"
     "begin\n"
     "  s := 'abc';\n"
     "  ShowMessage(s + '!' + IntToStr(Length(s)));\n"
     "  ShowMessage(UpperCase(Copy(s, 2, 2)) + IntToStr(Pos('c', s)));\n"
     "  t := '1';\n"
     "  t := t + IntToStr(2);\n"
     "  ShowMessage(t);\n"
     "  t := '';\n"
     "  t := IntToStr(3) + t;\n"
     "  ShowMessage('a''b' + t);\n"
     "end.",
     "{\n"
     "  string s = \"abc\", t;\n"
     "  ShowMessage(s + \"!\" + IntToStr(Length(s)));\n"
     "  ShowMessage(UpperCase(Copy(s, 2, 2)) + IntToStr(Pos(\"c\", s)));\n"
     "  t = \"1\";\n"
     "  t = t + IntToStr(2);\n"
     "  ShowMessage(t);\n"
     "  t = \"\";\n"
     "  t = IntToStr(3) + t;\n"
     "  ShowMessage(\"a'b\" + t);\n"
     "}",
     "s = \"abc\"\n"
     "ShowMessage(s & \"!\" & Length(s))\n"
     "ShowMessage(UpperCase(Copy(s, 2, 2)) & Pos(\"c\", s))\n"
     "t = \"1\"\n"
     "t = t & 2\n"
     "ShowMessage(t)\n"
     "t = 3\n"
     "t = \"\" & t\n"
     "ShowMessage(\"a'b\" & t)\n",
     "var s = \"abc\", t;\n"
     "ShowMessage(s + \"!\" + IntToStr(Length(s)));\n"
     "ShowMessage(UpperCase(Copy(s, 2, 2)) + IntToStr(Pos(\"c\", s)));\n"
     "t = \"1\";\n"
     "t = t + IntToStr(2);\n"
     "ShowMessage(t);\n"
     "t = \"\";\n"
     "t = IntToStr(3) + t;\n"
     "ShowMessage(\"a'b\" + t);\n",
     "abc!3|BC3|12|a'b3"},
    {"ArraysAndLoops",
     "var a: array[0..4] of Integer; i, sum: Integer; s: String;\n"
     "begin\n"
     "  sum := 0; s := '';\n"
     "  for i := 0 to 4 do a[i] := i * i;\n"
     "  for i := 0 to 4 do begin\n"
     "    if i = 1 then continue;\n"
     "    sum := sum + a[i]; s := s + IntToStr(a[i]) + ' ';\n"
     "  end;\n"
     "  ShowMessage(s + IntToStr(sum));\n"
     "  i := 0;\n"
     "  while i < 100 do begin i := i + 7; if i > 30 then break end;\n"
     "  repeat i := i - 10 until i < 0;\n"
     "  ShowMessage(i);\n"
     "  case i of -1: ShowMessage('minus one'); 0, 1: ShowMessage('small') else ShowMessage('other') end;\n"
     "end.",
     "int a[5], i, sum = 0;\n"
     "string s = \"\";\n"
     "{\n"
     "  for (i = 0; i <= 4; i++) a[i] = i * i;\n"
     "  for (i = 0; i <= 4; i++) {\n"
     "    if (i == 1) continue;\n"
     "    sum += a[i]; s = s + IntToStr(a[i]) + \" \";\n"
     "  }\n"
     "  ShowMessage(s + IntToStr(sum));\n"
     "  i = 0;\n"
     "  while (i < 100) { i = i + 7; if (i > 30) break; }\n"
     "  do { i = i - 10; } while (i >= 0);\n"
     "  ShowMessage(i);\n"
     "  switch (i) { case -1: ShowMessage(\"minus one\"); case 0, 1: ShowMessage(\"small\"); default: "
     "ShowMessage(\"other\"); }\n"
     "}",
     "Dim a[5], i, sum = 0, s = \"\"\n"
     "For i = 0 To 4\n"
     "  a[i] = i * i\n"
     "Next\n"
     "For i = 0 To 4\n"
     "  If i = 1 Then Continue\n"
     "  sum += a[i] : s = s & a[i] & \" \"\n"
     "Next\n"
     "ShowMessage(s & sum)\n"
     "i = 0\n"
     "While i < 100\n"
     "  i = i + 7\n"
     "  If i > 30 Then\n"
     "    Break\n"
     "  End If\n"
     "Wend\n"
     "Do\n"
     "  i = i - 10\n"
     "Loop Until i < 0\n"
     "ShowMessage(i)\n"
     "Select Case i\n"
     "Case -1: ShowMessage(\"minus one\")\n"
     "Case 0, 1: ShowMessage(\"small\")\n"
     "Case Else: ShowMessage(\"other\")\n"
     "End Select\n",
     "var a[5], i, sum = 0, s = \"\";\n"
     "for (i = 0; i <= 4; i++) a[i] = i * i;\n"
     "for (i = 0; i <= 4; i++) {\n"
     "  if (i == 1) continue;\n"
     "  sum += a[i]; s = s + IntToStr(a[i]) + \" \";\n"
     "}\n"
     "ShowMessage(s + IntToStr(sum));\n"
     "i = 0;\n"
     "while (i < 100) { i = i + 7; if (i > 30) break; }\n"
     "do { i = i - 10; } while (i >= 0);\n"
     "ShowMessage(i);\n"
     "switch (i) { case -1: ShowMessage(\"minus one\"); case 0, 1: ShowMessage(\"small\"); default: "
     "ShowMessage(\"other\"); }\n",
     "0 4 9 16 29|-5|other"},
    {"Recursion",
     "function Fib(n: Integer): Integer;\n"
     "begin if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2) end;\n"
     "procedure Twice(var v: Integer); begin v := v * 2 end;\n"
     "var x: Integer;\n"
     "begin\n"
     "  x := 21; Twice(x);\n"
     "  ShowMessage(IntToStr(Fib(15)) + ' ' + IntToStr(x));\n"
     "end.",
     "int Fib(int n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); }\n"
     "void Twice(int &v) { v = v * 2; }\n"
     "{\n"
     "  int x = 21; Twice(x);\n"
     "  ShowMessage(IntToStr(Fib(15)) + \" \" + IntToStr(x));\n"
     "}",
     "Function Fib(n As Integer) As Integer\n"
     "  If n < 2 Then Return n\n"
     "  Return Fib(n - 1) + Fib(n - 2)\n"
     "End Function\n"
     "Sub Twice(ByRef v)\n"
     "  v = v * 2\n"
     "End Sub\n"
     "x = 21 : Twice(x)\n"
     "ShowMessage(Fib(15) & \" \" & x)\n",
     "function Fib(n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); }\n"
     "function Twice(&v) { v = v * 2; }\n"
     "var x = 21; Twice(x);\n"
     "ShowMessage(IntToStr(Fib(15)) + \" \" + IntToStr(x));\n",
     "610 42"},
    {"Exceptions",
     "procedure Fail; begin RaiseException('boom') end;\n"
     "begin\n"
     "  try Fail; ShowMessage('not shown') except ShowMessage('caught ' + ExceptionMessage) end;\n"
     "  try\n"
     "    try ShowMessage(1 div 0) finally ShowMessage('finally') end\n"
     "  except ShowMessage('outer') end;\n"
     "  Fail;\n"
     "end.",
     "void Fail() { RaiseException(\"boom\"); }\n"
     "{\n"
     "  try { Fail(); ShowMessage(\"not shown\"); } except { ShowMessage(\"caught \" + ExceptionMessage); }\n"
     "  try {\n"
     "    try { ShowMessage(1 div 0); } finally { ShowMessage(\"finally\"); }\n"
     "  } except { ShowMessage(\"outer\"); }\n"
     "  Fail();\n"
     "}",
     "Sub Fail\n"
     "  RaiseException(\"boom\")\n"
     "End Sub\n"
     "Try\n"
     "  Fail : ShowMessage(\"not shown\")\n"
     "Catch\n"
     "  ShowMessage(\"caught \" & ExceptionMessage)\n"
     "End Try\n"
     "Try\n"
     "  Try\n"
     "    ShowMessage(1 \\ 0)\n"
     "  Finally\n"
     "    ShowMessage(\"finally\")\n"
     "  End Try\n"
     "Catch\n"
     "  ShowMessage(\"outer\")\n"
     "End Try\n"
     "Fail\n",
     "function Fail() { RaiseException(\"boom\"); }\n"
     "try { Fail(); ShowMessage(\"not shown\"); } except { ShowMessage(\"caught \" + ExceptionMessage); }\n"
     "try {\n"
     "  try { ShowMessage(1 div 0); } finally { ShowMessage(\"finally\"); }\n"
     "} except { ShowMessage(\"outer\"); }\n"
     "Fail();\n",
     "caught boom|finally|outer|raised: boom"},
    {"HostClassCalls",
     "var sl: TStringList;\n"
     "begin\n"
     "  sl := TStringList.Create;\n"
     "  sl.Add('pear'); sl.Add('apple'); sl.Sort;\n"
     "  ShowMessage(sl.CommaText + ' ' + IntToStr(sl.Count) + ' ' + sl[0]);\n"
     "  sl.Free;\n"
     "end.",
     "{\n"
     "  TStringList sl = new TStringList;\n"
     "  sl.Add(\"pear\"); sl.Add(\"apple\"); sl.Sort();\n"
     "  ShowMessage(sl.CommaText + \" \" + IntToStr(sl.Count) + \" \" + sl[0]);\n"
     "  delete sl;\n"
     "}",
     "Dim sl As TStringList\n"
     "Set sl = New TStringList\n"
     "sl.Add(\"pear\") : sl.Add(\"apple\") : sl.Sort\n"
     "ShowMessage(sl.CommaText & \" \" & sl.Count & \" \" & sl[0])\n"
     "Delete sl\n",
     "var sl = new TStringList;\n"
     "sl.Add(\"pear\"); sl.Add(\"apple\"); sl.Sort();\n"
     "ShowMessage(sl.CommaText + \" \" + IntToStr(sl.Count) + \" \" + sl[0]);\n"
     "delete sl;\n",
     "apple,pear 2 apple"},
    {"Events",
     "var n: Integer;\n"
     "procedure Rung(Sender: TObject); begin n := n + 10 end;\n"
     "begin\n"
     "  n := 0;\n"
     "  Bell1.OnRing := 'Rung';\n"
     "  Bell1.Ring; Bell1.Ring;\n"
     "  ShowMessage(IntToStr(n) + ' ' + IntToStr(Bell1.Rings));\n"
     "end.",
     "int n = 0;\n"
     "void Rung(TObject Sender) { n = n + 10; }\n"
     "{\n"
     "  Bell1.OnRing = \"Rung\";\n"
     "  Bell1.Ring(); Bell1.Ring();\n"
     "  ShowMessage(IntToStr(n) + \" \" + IntToStr(Bell1.Rings));\n"
     "}",
     "n = 0\n"
     "Sub Rung(Sender)\n"
     "  n = n + 10\n"
     "End Sub\n"
     "Bell1.OnRing = \"Rung\"\n"
     "Bell1.Ring : Bell1.Ring\n"
     "ShowMessage(n & \" \" & Bell1.Rings)\n",
     "var n = 0;\n"
     "function Rung(Sender) { n = n + 10; }\n"
     "Bell1.OnRing = \"Rung\";\n"
     "Bell1.Ring(); Bell1.Ring();\n"
     "ShowMessage(IntToStr(n) + \" \" + IntToStr(Bell1.Rings));\n",
     "20 2"},
};

// Adds nothing of its own: it ties the parameter type to the test, so each row becomes a separate
// test that can be run by name.
class FourLanguages : public ::testing::TestWithParam<Program> {};

// Each call of RunIn builds its own script and bell, so no state passes from one language to the
// next. With EXPECT_EQ a mismatch in one language does not hide the results of the others.
TEST_P(FourLanguages, ShowTheSameLines) {
    const Program& p = GetParam();
    EXPECT_EQ(RunIn("PascalScript", p.Pascal), p.Expected);
    EXPECT_EQ(RunIn("C++Script", p.Cpp), p.Expected);
    EXPECT_EQ(RunIn("BasicScript", p.Basic), p.Expected);
    EXPECT_EQ(RunIn("JScript", p.JScript), p.Expected);
}

// Gives each test the name of its row instead of its index, so inserting a row does not rename
// those behind it.
std::string ProgramName(const ::testing::TestParamInfo<Program>& info) {
    return info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Table, FourLanguages, ::testing::ValuesIn(kPrograms), ProgramName);

// Units named by Imports (BasicScript) and import (JScript) are compiled in
// the including script's language and their routines are visible.
TEST(LanguageUnits, ImportsBringInTheUnitsRoutines) {
    // The main program calls Twice without defining it, so it compiles just when the unit has been
    // found and read. Twice(21) has to show 42.
    const struct {
        const char* Language;
        const char* Main;
        const char* Unit;
    } cases[] = {
        {"BasicScript", "Imports \"lib\"\nShowMessage(Twice(21))\n",
         "Function Twice(x)\r\n  Return x * 2\r\nEnd Function\r\n"},
        {"JScript", "import \"lib\";\nShowMessage(Twice(21));\n", "function Twice(x) { return x * 2; }"},
    };
    for (const auto& c : cases) {
        std::string out;
        // Installed anew for each case, because it refers to the text declared in this round of
        // the loop.
        TsxShowMessageHandler old = sxSetShowMessageHandler([&](const std::string& t) { out += t; });
        TsxScript s;
        s.AddRTTI();
        // Asked for the text of a unit by name; the answer goes back through the reference. It has
        // to be set before Compile, where the import is resolved. For another name the text stays
        // as it was passed in.
        s.OnGetUnit = [&](TsxScript*, const std::string& name, std::string& text) {
            if (name == "lib") text = c.Unit;
        };
        s.SetSyntaxType(c.Language);
        s.SetText(c.Main);
        // ASSERT ends the test at once, since there would be no program to execute after a failed
        // compile. The message names the language because the loop shares one test between both.
        ASSERT_TRUE(s.Compile()) << c.Language << ": " << s.ErrorMsg() << " @ " << s.ErrorPos();
        s.Execute();
        // Restored before the check and before this round's text goes out of scope, so that no
        // handler is left pointing at a dead variable.
        sxSetShowMessageHandler(old);
        EXPECT_EQ(out, "42") << c.Language;
    }
}

// Report expressions are compiled inside a wrapper function of the
// script's language.
TEST(LanguageExpressions, EvaluateInEveryLanguage) {
    // In the fourth row & joins the number 14 and "!" into a text. The last row is an unfinished
    // call: its expected text is the compile error itself.
    const struct {
        const char* Language;
        const char* Expression;
        const char* Expected;
    } cases[] = {
        {"PascalScript", "2 * (3 + 4)", "14"},         {"C++Script", "2 * (3 + 4)", "14"},
        {"BasicScript", "2 * (3 + 4) & \"!\"", "14!"}, {"JScript", "2 * (3 + 4)", "14"},
        {"BasicScript", "Unknown(", "')' expected"},
    };
    // A new script for each row, so the failed compile of one expression cannot affect another.
    for (const auto& c : cases) {
        TsxScript s;
        s.AddRTTI();
        s.SetSyntaxType(c.Language);
        // Values and errors can share this comparison because Evaluate returns the message of a
        // compile error as its value and does not throw.
        EXPECT_EQ(VarToStr(s.Evaluate(c.Expression)), c.Expected) << c.Language << " " << c.Expression;
    }
}

} // namespace

namespace {

// Unlike Program, a row here belongs to a single language, because each grammar has its own
// keywords and so its own messages. Name follows the same rules as there: unique, and made of
// letters, digits and underscores.
struct Failure {
    const char* Name;
    const char* Language;
    const char* Source;
    const char* Expected; // "compile: MSG @ LINE:COL", or what the program shows
};

// Same purpose as the overload for Program: a failed test prints the row's name.
void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.Name;
}

// Lines and columns count from 1. The position is usually that of the token that did not fit: in
// "x = 1 y = 2" the y stands at column 7. A missing end is reported at the start of the line after
// the last, even where the source has no final line break. An undeclared member is reported just
// behind its name. In the long Basic program x is 1 + 2 = 3, giving "three" and "high"; the loop
// takes x down to 0, and Step -4 shows 10, 6 and 2.
const Failure kFailures[] = {
    {"BasicStatementsEndTheirLine", "BasicScript", "x = 1 y = 2\n", "compile: End of line expected @ 1:7"},
    {"BasicIfNeedsThen", "BasicScript", "If x = 1\n  x = 2\nEnd If\n", "compile: 'THEN' expected @ 1:9"},
    {"BasicBlockIfNeedsEndIf", "BasicScript", "If x = 1 Then\n  x = 2\nx = 3\n",
     "compile: 'END' expected @ 4:1"},
    {"BasicEndIfNeedsIf", "BasicScript", "If x = 1 Then\n  x = 2\nEnd\n", "compile: 'IF' expected @ 3:4"},
    {"BasicForNeedsTo", "BasicScript", "For i = 1 Until 3\nNext\n", "compile: 'TO' expected @ 1:11"},
    {"BasicForNeedsNext", "BasicScript", "For i = 1 To 3\n  x = i\n", "compile: 'NEXT' expected @ 3:1"},
    {"BasicWhileNeedsWend", "BasicScript", "While x < 3\n  x = x + 1\n", "compile: 'WEND' expected @ 3:1"},
    {"BasicLoopNeedsUntilOrWhile", "BasicScript", "Do\n  x = 1\nLoop x < 3\n",
     "compile: 'WHILE' expected @ 3:6"},
    {"BasicSelectNeedsCase", "BasicScript", "Select x\nEnd Select\n", "compile: 'CASE' expected @ 1:8"},
    {"BasicCaseLabelNeedsColon", "BasicScript", "Select Case x\nCase 1 x = 2\nEnd Select\n",
     "compile: ':' expected @ 2:8"},
    {"BasicTryNeedsCatchOrFinally", "BasicScript", "Try\n  x = 1\nEnd Try\n",
     "compile: 'FINALLY' or 'CATCH' expected @ 3:1"},
    {"BasicSubNeedsEndSub", "BasicScript", "Sub P\n  x = 1\nEnd Function\n", "compile: 'SUB' expected @ 3:5"},
    {"BasicFunctionNeedsEnd", "BasicScript", "Function F\n  Return 1\n", "compile: 'END' expected @ 3:1"},
    {"BasicMissingBracket", "BasicScript", "ShowMessage((1 + 2)\n", "compile: ')' expected @ 1:20"},
    {"BasicMissingExpression", "BasicScript", "x = \n", "compile: Expression expected @ 1:5"},
    {"BasicUndeclaredMemberOfHostObject", "BasicScript", "Bell1.Nothing = 1\n",
     "compile: Undeclared identifier: 'Nothing' @ 1:14"},
    {"JScriptMissingBrace", "JScript", "function f() { return 1;\n", "compile: '}' expected @ 2:1"},
    {"JScriptIfNeedsBracket", "JScript", "if x == 1) x = 2;", "compile: '(' expected @ 1:4"},
    {"JScriptMissingClosingBracket", "JScript", "while (x < 3 x = x + 1;", "compile: ')' expected @ 1:14"},
    {"JScriptFunctionNeedsName", "JScript", "function (a) { }", "compile: Expression expected @ 1:10"},
    {"JScriptDoNeedsWhile", "JScript", "do { x = 1; } until (x);", "compile: 'WHILE' expected @ 1:15"},
    {"JScriptDoWhileNeedsSemicolon", "JScript", "do { x = 1; } while (x < 1)", "compile: ';' expected @ 2:1"},
    {"JScriptTryNeedsExceptOrFinally", "JScript", "try { x = 1; } catch { x = 2; }",
     "compile: 'FINALLY' or 'EXCEPT' expected @ 1:16"},
    {"JScriptSwitchNeedsBrace", "JScript", "switch (x) case 1: x = 2;", "compile: '{' expected @ 1:12"},
    {"JScriptForNeedsSemicolon", "JScript", "for (i = 0, i < 3; i++) x = i;", "compile: ';' expected @ 1:11"},
    {"BasicCommentsContinuationAndBlocks", "BasicScript",
     "' a comment line\n"
     "x = 0 rem a comment in lower case only\n"
     "/\\ a block\n"
     "comment /\\\n"
     "x = 1 + _\n"
     "    2 ' after a statement\n"
     "If x = 1 Then\n"
     "  ShowMessage(\"one\")\n"
     "ElseIf x = 3 Then\n"
     "  ShowMessage(\"three\")\n"
     "Else\n"
     "  ShowMessage(\"other\")\n"
     "End If\n"
     "Select Case x\n"
     "Case 1..2: ShowMessage(\"low\")\n"
     "Case 3..9: ShowMessage(\"high\")\n"
     "End Select\n"
     "Do\n"
     "  x = x - 1\n"
     "Loop While x > 0\n"
     "For i = 10 To 1 Step -4\n"
     "  ShowMessage(i)\n"
     "Next\n"
     "Dim sl As TStringList\n"
     "sl = New TStringList\n"
     "With sl\n"
     "  Add(\"w\")\n"
     "  ShowMessage(Count & \" \" & x & \" \" & \"say \"\"hi\"\"\")\n"
     "End With\n"
     "sl.Free\n",
     "three|high|10|6|2|1 0 say \"hi\""},
    {"BasicForNeedsALineEndBeforeItsBody", "BasicScript", "For i = 10 To 1 Step -4 : ShowMessage(i) : Next\n",
     "compile: Statement expected @ 1:1"},
    {"JScriptWithSwitchAndComments", "JScript",
     "/* block */ var sl = new TStringList; // line\n"
     "with (sl) { Add(\"a\"); Add(\"b\"); }\n"
     "switch (sl.Count) { case 1: ShowMessage(\"one\"); case 2..3: ShowMessage(\"few\"); default: "
     "ShowMessage(\"many\"); }\n"
     "var i = 0; do i++; while (i < 3);\n"
     "if ((i == 3) && !(i != 3)) ShowMessage(\"tab\\there \" + IntToStr(i)); else ShowMessage(\"no\");\n"
     "delete sl;\n",
     "few|tabthere 3"}, // \t is a plain t: only \n, \r and \x escape
    // A line that is no statement stops the compile with an error instead
    // of ending the script there.
    {"BasicStrayLineIsAnError", "BasicScript", "x = 1\nNext\nShowMessage(x)\n",
     "compile: Statement expected @ 2:1"},
    {"BasicFirstLineNoStatement", "BasicScript", "REM upper case is no comment\nx = 1\n",
     "compile: Statement expected @ 1:1"},
    {"JScriptStrayBraceIsAnError", "JScript", "var x = 1; }\nShowMessage(x);",
     "compile: Statement expected @ 1:12"},
    {"JScriptElseWithoutIf", "JScript", "else x = 1;", "compile: Statement expected @ 1:1"},
    // Joining texts never adds: an Integer on either side of & is text.
    {"BasicJoinsTextNeverAdds", "BasicScript",
     "Dim n As Integer\n"
     "n = 2\n"
     "u = n\n"
     "u = \"1\" & u\n"
     "t = \"1\"\n"
     "t = t & 2\n"
     "ShowMessage(u & n)\n"
     "ShowMessage(t & 1 & 2 & Null)\n",
     "122|1212"},
    {"HexLiteralsKeepTheirValue", "PascalScript",
     "var i: Int64; begin i := $FFFFFFFF; ShowMessage(i + 1); ShowMessage($7FFFFFFF + 1); "
     "ShowMessage($80000000) "
     "end.",
     "4294967296|2147483648|2147483648"},
};

// A fixture of its own, because a fixture accepts one parameter type and these rows are of type
// Failure.
class LanguageFailures : public ::testing::TestWithParam<Failure> {};

// One comparison serves both kinds of row: RunIn returns the compile error with its position, or
// the shown lines if the source compiles. A row that was meant to fail but compiles therefore
// shows up as a mismatch.
TEST_P(LanguageFailures, ReportTheirMessageAndPosition) {
    const Failure& f = GetParam();
    EXPECT_EQ(RunIn(f.Language, f.Source), f.Expected);
}

// Receives the row through the test's parameter info; two rows with the same name would clash when
// the tests are registered.
std::string FailureName(const ::testing::TestParamInfo<Failure>& info) {
    return info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Table, LanguageFailures, ::testing::ValuesIn(kFailures), FailureName);

// Basic's & joins the texts of its operands whatever their kinds: the
// integer shortcuts of + must never answer for it.
struct Join {
    const char* Name;
    // Always run as BasicScript, the one language of the four whose programs here use & for
    // joining.
    const char* Source;
    const char* Expected;
};

// Prints the row's name when a test fails, as for the other two tables.
void PrintTo(const Join& j, std::ostream* os) {
    *os << j.Name;
}

// The operands are chosen so that adding would give a different answer: 5 & 5 must be "55" and not
// 10, and 4 & 7 must be "47" and not 11. In AppendedToItself x grows from 1 to "12" and then
// "123", where sums would end at 6. In AsAnArgument 1 & 22 is "122", so Length gives 3 before the
// "!" is joined.
const Join kJoins[] = {
    {"IntegerAndInteger", "ShowMessage(1 & 2)\n", "12"},
    {"Chained", "ShowMessage(1 & 2 & 3)\n", "123"},
    {"VariantWithItself", "a = 5 : ShowMessage(a & a)\n", "55"},
    {"VariantAndInteger", "a = 5\nShowMessage(a & 6)\n", "56"},
    {"IntegerVariables", "Dim n As Integer\nDim m As Integer\nn = 4\nm = 7\nShowMessage(n & m)\n", "47"},
    {"TextAndInteger", "ShowMessage(\"x\" & 1)\n", "x1"},
    {"IntegerAndText", "ShowMessage(1 & \"x\")\n", "1x"},
    {"AssignedThenShown", "s = 1 & 2\nShowMessage(s)\n", "12"},
    {"AppendedToItself", "x = 1\nFor i = 2 To 3\n  x = x & i\nNext\nShowMessage(x)\n", "123"},
    {"IntoAStringVariable", "Dim s As String\ns = 1 & 2\ns = s & 3\nShowMessage(s)\n", "123"},
    {"AsAnArgument", "ShowMessage(Length(1 & 22) & \"!\")\n", "3!"},
};

class BasicJoins : public ::testing::TestWithParam<Join> {};

// No compile check is needed here: a source that does not compile gives a text starting with
// "compile: ", which matches none of the expected joins.
TEST_P(BasicJoins, GiveTheJoinedText) {
    EXPECT_EQ(RunIn("BasicScript", GetParam().Source), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BasicJoins, ::testing::ValuesIn(kJoins),
                         [](const ::testing::TestParamInfo<Join>& info) {
                             // The name generator has to return a std::string, so the pointer is
                             // converted explicitly.
                             return std::string(info.param.Name);
                         });

} // namespace
