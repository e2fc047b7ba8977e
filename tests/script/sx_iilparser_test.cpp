// Translation through the grammars: the intermediate program's shape,
// error recovery rules of the grammar walk, and what the builder makes of
// declarations, units and with-statements.
#include <gtest/gtest.h>

#include <sstream>

#include "script/sx_iinterpreter.h"
#include "script/sx_xml.h"

namespace {

// Each test hands a short program to a TsxScript and checks the intermediate XML, the error text
// with its position, or the variables left after a run. IL() covers the first two: a failed
// translation comes back as a string beginning "error: ", so success and failure can both be
// checked as text, and Element() cuts one construct out of the XML. Tests that run code set up the
// RTTI and the language before SetText, then call Compile, then Execute, and read variable values
// only after that.
std::string IL(const std::string& text, const std::string& language = "PascalScript") {
    TsxScript s;
    s.SetSyntaxType(language);
    s.SetText(text);
    std::ostringstream out;
    if (!s.GetILCode(out)) return "error: " + s.ErrorMsg() + " @ " + s.ErrorPos();
    return out.str();
}

// The first element of that name anywhere under the root, as written.
std::string Element(const std::string& il, const std::string& name) {
    // The character after the name is part of the search, so that a short name does not match the
    // start of a longer one, as "case" would match "caseselector".
    size_t p = il.find("<" + name + " ");
    if (p == std::string::npos) p = il.find("<" + name + ">");
    if (p == std::string::npos) return "";
    size_t end = il.find("</" + name + ">", p);
    // With no closing tag the cut ends at the '>' of the opening tag. Otherwise the + 3 covers the
    // '<', '/' and '>' of the closing tag. The first closing tag found ends the cut, so ask only
    // for elements that do not contain another of their own name.
    return end == std::string::npos ? il.substr(p, il.find('>', p) - p + 1)
                                    : il.substr(p, end - p + name.size() + 3);
}

TEST(SxILParser, WritesConstructsWithPositionsAndLeavesAfterTokens) {
    // Neither x nor a is declared, yet the translation succeeds: unknown names are not refused at
    // this stage, only by Compile.
    std::string il = IL("begin\n  x := a + 1\nend.");
    // Columns count from 1. In the second line x stands in column 3, so the statement and its dsgn
    // start at 2:3, while the node for x carries 2:4, just behind it. Likewise + in column 10
    // gives 2:11 and 1 in column 12 gives 2:13. The expr has both ends: pos where it starts, pos1
    // behind its last token.
    EXPECT_EQ(Element(il, "assignstmt"),
              "<assignstmt pos=\"2:3\"><dsgn pos=\"2:3\"><node text=\"x\" pos=\"2:4\"/></dsgn>"
              "<expr pos=\"2:8\" pos1=\"2:13\"><dsgn pos=\"2:8\"><node text=\"a\" pos=\"2:9\"/></dsgn>"
              "<op text=\"+\" pos=\"2:11\"/><number text=\"1\" pos=\"2:13\"/></expr></assignstmt>");
    EXPECT_NE(il.find("<types/></program>"), std::string::npos);
}

TEST(SxILParser, GrammarRecoveryRules) {
    // Error positions point at the token found instead of the expected one: in "begin a : b end."
    // the b is in column 11, hence 1:11. The embedded report expression turns into a call of Get
    // with the text as a quoted string, its double quotes escaped for XML, and takes the position
    // of the closing '>' in column 26.
    const struct {
        const char* Name;
        const char* Source;
        const char* Expect; // a fragment of the program, or the error
    } cases[] = {
        {"TrailingCommaInArguments", "begin f(a,) end.", "<node text=\"f\" pos=\"1:8\"/><expr"},
        {"KeywordEndsAVarSection", "var a: Integer; begin end.", "<var pos=\"1:5\">"},
        {"MissingTypeName", "var a: ; begin end.", "error: Identifier expected @ 1:8"},
        {"ColonNotFollowedByEquals", "begin a : b end.", "error: '=' expected @ 1:11"},
        {"TextAfterTheFinalDotIsIgnored", "begin end. @#$ garbage",
         "<compoundstmt pos=\"1:1\"/><types/></program>"},
        {"SemicolonBeforeElseOfCase", "begin case x of 1: a; else b end end.", "<caseselector"},
        {"HexNumbersAreWrittenWithDollar", "{ x = 0x1F; }", "<number text=\"$1F\""},
        {"EmbeddedReportExpressionCallsGet", "begin x := <Table.\"Field\"> end.",
         "<node text=\"Get\" pos=\"1:26\"/><expr pos=\"1:26\" pos1=\"1:26\"><string "
         "text=\"'Table.&#34;Field&#34;'\""},
    };
    for (const auto& c : cases) {
        // The first character of the source chooses the language, so a Pascal row must not open
        // with a brace comment.
        std::string language = c.Source[0] == '{' ? "C++Script" : "PascalScript";
        std::string il = IL(c.Source, language);
        // Error rows must match whole, position included. The other rows need only contain their
        // fragment, and an unexpected error fails them too because its text lacks the fragment.
        if (std::string(c.Expect).rfind("error:", 0) == 0)
            EXPECT_EQ(il, c.Expect) << c.Name;
        else
            EXPECT_NE(il.find(c.Expect), std::string::npos) << c.Name << "\n" << il;
    }
}

TEST(SxILParser, CppTypeAliasesAndVoidFunctions) {
    TsxScript s;
    s.AddRTTI();
    s.SetSyntaxType("C++Script");
    s.SetText("float half(int n) { return n / 2; }\nvoid nothing() { }\nbool flag = true;\n{ }");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.Find("half")->Typ, fvtFloat);
    // The slash is a real division even between two ints: 3 / 2 gives 1.5, not 1.
    EXPECT_DOUBLE_EQ(s.CallFunction("half", VarArrayOf({Variant(3)})).AsDouble(), 1.5);
    EXPECT_TRUE(s.CallFunction("nothing", Null()).IsNull());
    EXPECT_EQ(s.Find("flag")->Typ, fvtBool);
}

TEST(SxILParser, DeclarationsAndInitialValues) {
    TsxScript s;
    s.AddRTTI();
    s.SetSyntaxType("C++Script");
    s.SetText("int a = 7, b;\nint arr[3];\n{ b = b + 1; }");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.GetVariables("a").AsInteger(), 7);
    EXPECT_EQ(s.GetVariables("b").AsInteger(), 1); // kept the type's initial value 0
    Variant arr = s.GetVariables("arr");
    // In C++Script the 3 is a length, giving indexes 0 to 2. The Pascal declaration below states
    // its bounds and keeps 1 to 3.
    EXPECT_EQ(VarArrayLowBound(arr, 1), 0);
    EXPECT_EQ(VarArrayHighBound(arr, 1), 2);

    TsxScript p;
    p.AddRTTI();
    p.SetText("var x, y: array[1..3] of Integer; n: Integer = 5;\nbegin n := n + 1 end.");
    ASSERT_TRUE(p.Compile()) << p.ErrorMsg();
    p.Execute();
    p.Execute(); // the initial value is assigned each time execution reaches it
    // Each run computes 5 + 1 = 6; a value carried over from the first run would end at 7.
    EXPECT_EQ(p.GetVariables("n").AsInteger(), 6);
    // y is the second name in its declaration, so this shows that the array type reaches every
    // name of the list.
    EXPECT_EQ(VarArrayLowBound(p.GetVariables("y"), 1), 1);
    EXPECT_EQ(VarArrayHighBound(p.GetVariables("y"), 1), 3);
}

TEST(SxILParser, LocalsMayShadowGlobalsButNotRedeclareInTheSameScope) {
    TsxScript s;
    s.AddRTTI();
    // P assigns text to its own v. Had the name led to the global one, the 1 assigned just before
    // the call would be lost.
    s.SetText("var v: Integer;\nprocedure P; var v: String; begin v := 'local' end;\nbegin v := 1; P end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.GetVariables("v").AsInteger(), 1);
}

TEST(SxILParser, CaseLabelWithoutStatementIsDropped) {
    TsxScript s;
    s.AddRTTI();
    // Label 2 matches the value, but having no statement it leaves no branch behind, so control
    // goes to the else part. Delphi would run the empty branch and skip the else.
    s.SetText("var r: String;\nbegin case 2 of 1: r := 'one'; 2: ; else r := 'else' end end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.GetVariables("r").AsString(), "else");
}

TEST(SxILParser, NestedWithStatementsGetNumberedHiddenVariables) {
    TsxScript s;
    s.AddRTTI();
    // The lists differ in length, one string in a and two in b, so that Count tells which object
    // answered.
    s.SetText("var a, b: TStringList; r: String;\n"
              "begin\n"
              "  a := TStringList.Create; b := TStringList.Create;\n"
              "  a.Add('x'); b.Add('y'); b.Add('z');\n"
              "  with a do with b do r := IntToStr(Count);\n"
              "  a.Free; b.Free;\n"
              "end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    // The hidden variables, one for each nested with, exist as soon as Compile returns, before
    // anything has run.
    EXPECT_NE(s.FindLocal("_WithList_0"), nullptr);
    EXPECT_NE(s.FindLocal("_WithList_1"), nullptr);
    s.Execute();
    EXPECT_EQ(s.GetVariables("r").AsString(), "2"); // the innermost object answers first
}

TEST(SxILParser, UnitsAreIncludedOnceAndReportTheirOwnErrors) {
    TsxScript s;
    s.AddRTTI();
    int asked = 0;
    s.OnGetUnit = [&](TsxScript*, const std::string& name, std::string& text) {
        ++asked;
        if (name == "lib.pas")
            text = "function Three: Integer; begin Result := 3 end; begin end.";
        else
            text = "begin oops end.";
    };
    s.SetText("uses 'lib.pas', 'lib.pas';\nvar r: Integer;\nbegin r := Three end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    // The uses clause lists lib.pas twice, but its text is requested once.
    EXPECT_EQ(asked, 1);
    s.Execute();
    EXPECT_EQ(s.GetVariables("r").AsInteger(), 3);

    TsxScript bad;
    // The copied callback still counts into the local variable asked, so the check for a single
    // request has to come before this script compiles.
    bad.OnGetUnit = s.OnGetUnit;
    bad.SetText("uses 'broken.pas';\nbegin end.");
    EXPECT_FALSE(bad.Compile());
    EXPECT_EQ(bad.ErrorMsg(), "Undeclared identifier: 'oops'");
    EXPECT_EQ(bad.ErrorUnit(), "broken.pas");
}

} // namespace

namespace {

TEST(SxILParser, NestingTooDeepForTheStackIsASyntaxError) {
    TsxScript s;
    s.AddRTTI();
    s.SetText("var x: Integer; begin x := " + std::string(50, '(') + "7" + std::string(50, ')') + " end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.GetVariables("x").AsInteger(), 7);
    TsxScript deep;
    // x is undeclared here as well, but the depth is refused before that could be reported.
    deep.SetText("begin x := " + std::string(100000, '(') + "1" + std::string(100000, ')') + " end.");
    EXPECT_FALSE(deep.Compile());
    EXPECT_EQ(deep.ErrorMsg(), "Program too deeply nested");
    // The error names where the nesting got too deep: inside the brackets.
    const std::string pos = deep.ErrorPos();
    ASSERT_EQ(pos.rfind("1:", 0), 0u) << pos;
    // The source is a single line whose first bracket is in column 12, so a larger column lies
    // inside the brackets. substr(2) skips the "1:".
    EXPECT_GT(std::stoi(pos.substr(2)), 12) << pos;
}

TEST(SxILParser, OverlongExpressionIsRefusedAtCompileTime) {
    std::string sum = "1";
    // 2999 additions to the starting 1 make 3000 terms, and so the value 3000 expected below.
    for (int i = 1; i < 3000; ++i)
        sum += "+1";
    TsxScript ok;
    ok.AddRTTI();
    ok.SetText("var x: Integer; begin x := " + sum + " end.");
    ASSERT_TRUE(ok.Compile()) << ok.ErrorMsg();
    ok.Execute();
    EXPECT_EQ(ok.GetVariables("x").AsInteger(), 3000);
    // sum still holds its 3000 terms, so this makes 23000. The two cases only place the limit
    // somewhere between those lengths. No brackets are involved, which is why the message differs
    // from the one for nesting.
    for (int i = 0; i < 20000; ++i)
        sum += "+1";
    TsxScript tooLong;
    tooLong.AddRTTI();
    tooLong.SetText("var x: Integer; begin x := " + sum + " end.");
    EXPECT_FALSE(tooLong.Compile());
    EXPECT_EQ(tooLong.ErrorMsg(), "Expression too complex");
}

TEST(SxILParser, HostileIntermediateProgramIsRefused) {
    std::string il = "<?xml version=\"1.0\"?><program>";
    for (int i = 0; i < 5000; ++i)
        il += "<compoundstmt pos=\"1:1\">";
    std::stringstream in(il);
    TsxScript s;
    // Input that the XML reader itself rejects, here 5000 elements opened and none closed,
    // surfaces as an exception and not as a false result.
    EXPECT_THROW(s.SetILCode(in), EsxXMLError);
    // This XML is well formed, but the ifstmt has neither condition nor branch. Such a program is
    // reported through the return value and ErrorMsg. The same script object is used again, so the
    // exception before must leave it usable.
    std::stringstream truncated("<?xml version=\"1.0\"?><program><ifstmt pos=\"1:1\"/></program>");
    EXPECT_FALSE(s.SetILCode(truncated));
    EXPECT_EQ(s.ErrorMsg(), "Invalid file format");
}

} // namespace
