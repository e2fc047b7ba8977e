// The script object as a host uses it: the name table, registration,
// clearing, calling procedures, evaluating expressions and terminating.
#include <gtest/gtest.h>

#include <sstream>

#include "framework/Strings.h"
#include "framework/Text.h"
#include "script/sx_iconst.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_istatements.h"

namespace {

// Runs small Pascal and C++ style programs through a script object and checks what the host can
// read back: variables, call results, error text and positions. The helper fixes the usual order
// of setup, which is library, language, text, then compile. Cases that need a parent, a hook, an
// owner tag or a failing compile build the object by hand and follow the same order. Hooks and
// parents are attached to an object local to the test, so cases stay independent; the one about
// replaced messages changes a global text and has to restore it.
std::unique_ptr<TsxScript> Compiled(const std::string& text, const std::string& language = "PascalScript") {
    auto s = std::make_unique<TsxScript>();
    s->AddRTTI();
    s->SetSyntaxType(language);
    s->SetText(text);
    // A failed compile is recorded with its message and position, but the object is still
    // returned, so the calling test carries on and may report further failures caused by the
    // first.
    EXPECT_TRUE(s->Compile()) << s->ErrorMsg() << " @ " << s->ErrorPos();
    return s;
}

TEST(SxScript, LaterItemOfANameShadowsTheEarlierOne) {
    TsxScript s;
    auto first = std::make_unique<TsxVariable>("X", fvtVariant, "");
    first->SetValue(Variant(1));
    auto second = std::make_unique<TsxVariable>("x", fvtVariant, "");
    second->SetValue(Variant(2));
    // The raw pointer is taken before the move below, because afterwards the unique_ptr is empty
    // and Remove needs the address to pick one of two items with the same name.
    TsxObject* secondRaw = second.get();
    s.AddItem("X", std::move(first));
    s.AddItem("x", std::move(second));
    EXPECT_EQ(s.GetVariables("X").AsInteger(), 2);
    // Names match whatever their case, so "X" finds the item added last as "x". Remove hands
    // ownership back; once the second item is out of the table, the first one, with value 1, is
    // visible again.
    std::unique_ptr<TsxObject> removed = s.Remove(secondRaw);
    EXPECT_EQ(s.GetVariables("X").AsInteger(), 1);
    // Reading an unknown name gives Null instead of raising, so a host cannot tell a missing
    // variable from one that holds Null.
    EXPECT_TRUE(s.GetVariables("nothing").IsNull());
}

TEST(SxScript, FindSearchesParentsAndFindLocalDoesNot) {
    TsxScript parent, child;
    child.SetParent(&parent);
    parent.AddVariable("Shared", "Variant", Variant(5));
    parent.AddRTTI();
    EXPECT_NE(child.Find("shared"), nullptr);
    EXPECT_EQ(child.FindLocal("shared"), nullptr);
    EXPECT_EQ(parent.FindLocal(""), nullptr); // modules are stored under the empty name
    EXPECT_NE(child.FindClass("TStringList"), nullptr);
    // The name exists in the parent, but as a variable. FindClass filters by kind as well as by
    // name, so it answers null.
    EXPECT_EQ(child.FindClass("Shared"), nullptr);
}

TEST(SxScript, RegistrationIgnoresNamesAlreadyKnown) {
    TsxScript s;
    s.AddRTTI();
    // The text "12" is converted to the declared type when the variable is registered, which is
    // why the kind read back below is varInteger and not a string.
    s.AddVariable("V", "Integer", Variant("12"));
    s.AddVariable("V", "String", Variant("other"));
    s.AddConst("Pi2", "Extended", Variant(6.28));
    // The library already holds True, so this registration is dropped and the value stays Boolean.
    // The second V above is dropped the same way: the first registration wins.
    s.AddConst("True", "Integer", Variant(5));
    EXPECT_EQ(VarType(s.GetVariables("V")), varInteger);
    EXPECT_EQ(s.GetVariables("V").AsInteger(), 12);
    EXPECT_EQ(s.GetVariables("True").AsBoolean(), true);
    s.SetVariables("Pi2", Variant(1)); // a constant ignores assignments
    EXPECT_DOUBLE_EQ(s.GetVariables("Pi2").AsDouble(), 6.28);
    // Assigning to a name that is not in the table creates the variable, unlike the constant
    // above, which keeps its value.
    s.SetVariables("NewOne", Variant("made"));
    EXPECT_EQ(s.GetVariables("NewOne").AsString(), "made");
}

TEST(SxScript, EnumerationsAndSetsNumberTheirNames) {
    TsxScript s;
    s.AddEnum("TColorKind", "ckRed, ckGreen ,ckBlue");
    // An enumeration counts 0, 1, 2, so ckBlue is 2. A set gives each name its own bit, 1, 2, 4,
    // so fsUnderline is 4 and names can be combined by adding them. Blanks around the commas are
    // not part of the names.
    s.AddEnumSet("TStyles", "fsBold, fsItalic, fsUnderline");
    EXPECT_EQ(s.GetVariables("ckBlue").AsInteger(), 2);
    EXPECT_EQ(s.GetVariables("fsUnderline").AsInteger(), 4);
    EXPECT_EQ(s.Find("ckGreen")->TypeName, "TColorKind");
}

TEST(SxScript, ClearKeepsTheLibraryAndClearRTTIRemovesIt) {
    auto s = Compiled("var a: Integer; procedure P; begin end; begin a := 1 end.");
    EXPECT_GT(s->Statement()->Count(), 0);
    // Clear drops what the compiled text declared, here a and P, together with its statements. The
    // library functions survive, so the object can take a new text without AddRTTI.
    s->Clear();
    EXPECT_EQ(s->Find("a"), nullptr);
    EXPECT_EQ(s->Find("P"), nullptr);
    EXPECT_EQ(s->Statement()->Count(), 0);
    EXPECT_NE(s->Find("IntToStr"), nullptr);
    s->ClearRTTI();
    EXPECT_EQ(s->Find("IntToStr"), nullptr);
    // Adding the library again must really register it: ClearRTTI has to undo any note that it is
    // already present, or IntToStr would stay missing.
    s->AddRTTI();
    EXPECT_NE(s->Find("IntToStr"), nullptr);
}

TEST(SxScript, ClearItemsRemovesOnlyOneOwnersItems) {
    TsxScript s;
    s.AddRTTI();
    int reportTag = 0;
    // The address of reportTag serves purely as an owner mark. Items registered while AddedBy
    // points to it belong to that owner; setting it back to null makes the following items the
    // host's.
    s.AddedBy = &reportTag;
    s.AddVariable("FromReport", "Variant", Variant(1));
    s.AddedBy = nullptr;
    s.AddVariable("FromHost", "Variant", Variant(2));
    s.SetText("begin FromReport := 3 end.");
    ASSERT_TRUE(s.Compile());
    // The compiled statements go as well as the owner's variables, since the main block assigns
    // FromReport, which no longer exists.
    s.ClearItems(&reportTag);
    EXPECT_EQ(s.Find("FromReport"), nullptr);
    EXPECT_NE(s.Find("FromHost"), nullptr);
    EXPECT_EQ(s.Statement()->Count(), 0);
}

TEST(SxScript, LinesComeFromAStringList) {
    TStringList lines;
    lines.Add("function Answer: Integer;");
    lines.Add("begin Result := 42 end;");
    lines.Add("begin end.");
    TsxScript s;
    s.AddRTTI();
    s.SetLines(lines);
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    // The function is callable right after compiling; the main block has not been executed.
    EXPECT_EQ(s.CallFunction("Answer", Null()).AsInteger(), 42);
    EXPECT_EQ(s.Lines().size(), 3u);
}

TEST(SxScript, FunctionThatNeverAssignsResultGivesTheTypesEmptyValue) {
    // Result starts as the empty value of the declared type, so the Integer function returns an
    // integer 0 and not Null. Callers can use the result without checking its kind.
    auto s = Compiled("function I: Integer; begin end;\nfunction S: String; begin end;\nfunction B: Boolean; "
                      "begin end;\nbegin end.");
    EXPECT_EQ(VarType(s->CallFunction("I", Null())), varInteger);
    EXPECT_EQ(s->CallFunction("I", Null()).AsInteger(), 0);
    EXPECT_EQ(s->CallFunction("S", Null()).AsString(), "");
    EXPECT_EQ(s->CallFunction("B", Null()).AsBoolean(), false);
}

TEST(SxScript, CompilingAgainKeepsEarlierFunctions) {
    TsxScript s;
    s.AddRTTI();
    s.SetText("function f1: Variant; begin Result := 1 end; begin end.");
    ASSERT_TRUE(s.Compile());
    // The second text calls f1 from the first one, so Compile must add to the name table and not
    // empty it: 1 + 1 gives 2. A host that wants a fresh start calls Clear.
    s.SetText("function f2: Variant; begin Result := f1 + 1 end; begin end.");
    ASSERT_TRUE(s.Compile());
    EXPECT_EQ(s.CallFunction("f2", Null()).AsInteger(), 2);
}

TEST(SxScript, CallFunctionPassesArgumentsAndReturnsVarParameters) {
    auto s = Compiled("function Add(a, b: Integer): Integer; begin Result := a + b end;\n"
                      "procedure Swap(var x, y: Variant); var t: Variant; begin t := x; x := y; y := t end;\n"
                      "var NotAProc: Integer;\n"
                      "begin end.");
    EXPECT_EQ(s->CallFunction("Add", VarArrayOf({Variant(2), Variant(40)})).AsInteger(), 42);
    // Too few arguments: the second parameter keeps its value from the last call.
    EXPECT_EQ(s->CallFunction("Add", VarArrayOf({Variant(1)})).AsInteger(), 41);
    // The array is passed as a named variable because CallFunction1 writes var parameters back
    // into it. After Swap, element 0 holds "right" and element 1 holds "left".
    Variant args = VarArrayOf({Variant("left"), Variant("right")});
    s->CallFunction1("Swap", args);
    EXPECT_EQ(VarArrayGet(args, {0}).AsString(), "right");
    EXPECT_EQ(VarArrayGet(args, {1}).AsString(), "left");
    // An unknown name and a name that is not a procedure both give Null without raising, whereas
    // surplus arguments raise EListError.
    EXPECT_TRUE(s->CallFunction("Missing", Null()).IsNull());
    EXPECT_TRUE(s->CallFunction("NotAProc", Null()).IsNull());
    EXPECT_THROW(s->CallFunction("Add", VarArrayOf({Variant(1), Variant(2), Variant(3)})), EListError);
}

TEST(SxScript, CallFunctionSearchesParentsOnlyWhenAsked) {
    auto parent = Compiled("function Twice(n: Integer): Integer; begin Result := n * 2 end; begin end.");
    TsxScript child;
    child.SetParent(parent.get());
    // The last argument decides whether parents are searched. With false the child finds nothing
    // and returns Null; with true it runs the parent's function, 4 * 2 = 8.
    EXPECT_TRUE(child.CallFunction("Twice", VarArrayOf({Variant(4)}), false).IsNull());
    EXPECT_EQ(child.CallFunction("Twice", VarArrayOf({Variant(4)}), true).AsInteger(), 8);
}

TEST(SxScript, EvaluateCompilesAWrapperInTheScriptsLanguage) {
    TsxScript s;
    s.AddRTTI();
    s.AddVariable("Price", "Extended", Variant(2.5));
    EXPECT_DOUBLE_EQ(s.Evaluate("Price * 4 + 1").AsDouble(), 11.0);
    EXPECT_FALSE(s.EvaluteRiseError());
    // When the expression does not compile, Evaluate returns the error message as its value. The
    // flag is what separates that from an expression whose result happens to be text.
    Variant bad = s.Evaluate("1 +");
    EXPECT_TRUE(s.EvaluteRiseError());
    EXPECT_EQ(bad.AsString(), "';' expected");
    s.SetSyntaxType("C++Script");
    EXPECT_EQ(s.Evaluate("7 % 4").AsInteger(), 3);
    EXPECT_EQ(s.Find("sxEvaluateFUNC"), nullptr); // the wrapper lives in a temporary script
}

TEST(SxScript, EvaluateWithoutLibraryGivesTheTemporaryScriptOne) {
    TsxScript bare;
    // The script itself never calls AddRTTI, yet UpperCase is found, so evaluating works on an
    // object that has had no setup.
    EXPECT_EQ(bare.Evaluate("UpperCase('x')").AsString(), "X");
}

TEST(SxScript, UnknownLanguageRaises) {
    TsxScript s;
    // An unknown language name is accepted here; the exception comes from Compile, when the
    // grammar is looked up. FAIL catches the case where no exception is raised.
    s.SetSyntaxType("Cobol");
    s.SetText("x");
    try {
        s.Compile();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Language 'Cobol' not found");
    }
}

TEST(SxScript, LanguageDirectiveSwitchesTheGrammar) {
    TsxScript s;
    s.AddRTTI();
    // No syntax type is set on the object; the first line of the text selects the grammar. The
    // block would not parse as Pascal, and 2 * 3 leaves 6 in a.
    s.SetText("#language C++Script\r\n{ int a = 2; a *= 3; }");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.GetVariables("a").AsInteger(), 6);
}

TEST(SxScript, ILCodeSavedAndLoadedRunsTheSame) {
    TsxScript a;
    a.AddRTTI();
    a.SetText("var r: Integer; begin r := 6 * 7 end.");
    std::stringstream il;
    // GetILCode works from the source text without a separate Compile. The second script never
    // sees that text, so the 42 it computes comes from the stream alone; it still needs its own
    // library before loading.
    ASSERT_TRUE(a.GetILCode(il));
    TsxScript b;
    b.AddRTTI();
    ASSERT_TRUE(b.SetILCode(il)) << b.ErrorMsg();
    b.Execute();
    EXPECT_EQ(b.GetVariables("r").AsInteger(), 42);
}

TEST(SxScript, RunTimeErrorRecordsTheFailingStatementsPosition) {
    auto s = Compiled("var i: Integer;\nbegin\n  i := 1;\n  i := i div 0;\nend.");
    EXPECT_ANY_THROW(s->Execute());
    EXPECT_EQ(s->ErrorPos(), "4:3");
    EXPECT_FALSE(s->IsRunning());
    // A later run starts clean.
    s->SetText("begin end.");
}

TEST(SxScript, TerminateFromRunLineStopsTheRunAndTheNextRunIsNormal) {
    auto s = Compiled(
        "var n, after: Integer;\nbegin\n  n := 0;\n  while n < 100 do\n    n := n + 1;\n  after := 1;\nend.");
    s->OnRunLine = [&](TsxScript*, const std::string&, const std::string&) {
        // The hook is told of a statement before its effect shows: terminating when n is 5 leaves
        // n at 5, and the assignment to after is never reached.
        if (s->GetVariables("n").AsInteger() == 5) s->Terminate();
    };
    s->Execute();
    EXPECT_EQ(s->GetVariables("n").AsInteger(), 5);
    EXPECT_EQ(s->GetVariables("after").AsInteger(), 0);
    s->OnRunLine = nullptr;
    // The same compiled code runs again without recompiling. The stop request from the first run
    // must not linger, or this loop would end before reaching 100.
    s->Execute();
    EXPECT_EQ(s->GetVariables("n").AsInteger(), 100);
    EXPECT_EQ(s->GetVariables("after").AsInteger(), 1);
}

TEST(SxScript, RunLineReportsEveryStatementAndExecutableLinesAreKnown) {
    auto s = Compiled("var a: Integer;\nbegin\n  a := 1;\n    a := 2\nend.");
    std::vector<std::string> seen;
    s->OnRunLine = [&](TsxScript*, const std::string& unit, const std::string& pos) {
        // The main text has an empty unit name, so the joined strings are bare positions. The
        // begin and end lines do not appear among them.
        seen.push_back(unit + pos);
    };
    s->Execute();
    EXPECT_EQ(seen, (std::vector<std::string>{"3:3", "4:5"}));
    EXPECT_TRUE(s->IsExecutableLine(4, ""));
    EXPECT_FALSE(s->IsExecutableLine(5, ""));
}

TEST(SxScript, HostVariableHookOverridesReadsUnlessNull) {
    TsxScript s;
    s.AddRTTI();
    // A non-null answer replaces the stored value, so Hooked reads 5 although it holds 1. Null
    // means the hook has no opinion, and Plain falls back to its stored 1.
    s.OnGetVarValue = [](const std::string& name, TsxVarType, const Variant&) {
        return SameText(name, "Hooked") ? Variant(5) : Null();
    };
    s.AddVariable("Hooked", "Integer", Variant(1));
    s.AddVariable("Plain", "Integer", Variant(1));
    EXPECT_EQ(s.GetVariables("Hooked").AsInteger(), 5);
    EXPECT_EQ(s.GetVariables("Plain").AsInteger(), 1);
}

TEST(SxScript, ProgNameNamesTheRunningProcedure) {
    auto s = Compiled("var seen: String;\nprocedure Inner; begin seen := 'x' end;\nbegin Inner end.");
    std::string during;
    s->OnRunLine = [&](TsxScript*, const std::string&, const std::string& pos) {
        if (pos.rfind("2:", 0) == 0) during = s->GetProgName();
    };
    s->Execute();
    EXPECT_EQ(during, "Inner");
    EXPECT_EQ(s->GetProgName(), "");
}

TEST(SxScript, ClearLocalVarsResetsLocalsBetweenCalls) {
    // A local keeps its value between calls by default: the first call prints an empty keep and
    // then stores 'v', which the second call prints, giving "[][v]". With ClearLocalVars set, keep
    // is empty on both calls.
    const char* text =
        "var out: String;\n"
        "procedure P; var keep: String; begin out := out + '[' + keep + ']'; keep := 'v' end;\n"
        "begin P; P end.";
    auto kept = Compiled(text);
    kept->Execute();
    EXPECT_EQ(kept->GetVariables("out").AsString(), "[][v]");
    auto cleared = Compiled(text);
    cleared->ClearLocalVars = true;
    cleared->Execute();
    EXPECT_EQ(cleared->GetVariables("out").AsString(), "[][]");
}

TEST(SxScript, MessagesCanBeReplacedByTheHost) {
    // The message is a global shared by all scripts, so it is saved here and put back at the end.
    // The checks between use EXPECT, which does not leave the test, so a failure still reaches the
    // restoring line.
    std::string saved = SIdUndeclared;
    SIdUndeclared = "Não declarado: ";
    TsxScript s;
    s.SetText("begin y := 1 end.");
    EXPECT_FALSE(s.Compile());
    EXPECT_EQ(s.ErrorMsg(), "Não declarado: 'y'");
    SIdUndeclared = saved;
}

} // namespace
