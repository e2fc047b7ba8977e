// The system library and the classes module, exercised through Evaluate:
// each case is an expression and the text of its value or of its error.
#include <gtest/gtest.h>

#include "framework/Classes.h"
#include "framework/Reflection.h"
#include "framework/Strings.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_iinterpreter.h"

namespace {

// One row of a table: Check evaluates Expression and compares Eval's text with Expected, so a
// number such as 2.5 is written here as the text "2.5".
struct Case {
    const char* Expression;
    const char* Expected; // VarToStr of the value, or "raised: MESSAGE"
};

std::string Eval(TsxScript& s, const char* expression) {
    try {
        Variant v = s.Evaluate(expression);
        // A compile error is not thrown: Evaluate returns its message as the value, and this flag
        // tells the two apart. It has to be read after the call. Without the prefix, a message
        // could pass for the string result of an expression.
        if (s.EvaluteRiseError()) return "compile: " + VarToStr(v);
        return VarToStr(v);
    } catch (const Exception& e) {
        return "raised: " + e.Message();
    }
}

// All rows share one script, so a row that raises must leave the script fit to evaluate the next
// one. EXPECT_EQ lets the later rows run after a mismatch and prints the expression that failed.
void Check(std::initializer_list<Case> cases) {
    TsxScript s;
    s.AddRTTI();
    for (const auto& c : cases)
        EXPECT_EQ(Eval(s, c.Expression), c.Expected) << c.Expression;
}

// Lengths count characters, not bytes: 'ação' is 4 long but takes six bytes in UTF-8. Copy treats
// start 0 as 1 and gives an empty text for a start past the end or a negative count. Length of a
// number measures its text, and of an array its elements, so bounds 0 to 4 give 5.
TEST(SxSysFunctions, Strings) {
    Check({
        {"Copy('abcdef', 0, 2)", "ab"},
        {"Copy('abc', 3, 10)", "c"},
        {"Copy('abc', 5, 1)", ""},
        {"Copy('abc', 2, -1)", ""},
        {"Pos('', 'abc')", "0"},
        {"Pos('ç', 'açúcar')", "2"},
        {"Length('ação')", "4"},
        {"Length(12345)", "5"},
        {"Length(VarArrayCreate([0, 4], varVariant))", "5"},
        {"Uppercase('ação')", "AÇÃO"},
        {"Lowercase('ÁGUA')", "água"},
        {"NameCase('ANA  MARIA-SILVA')", "Ana  Maria-silva"},
        {"CompareText('abc', 'ABD') < 0", "True"},
        {"Chr(65) + IntToStr(Ord('A'))", "A65"},
        {"Trim(#9' x '#10)", "x"},
    });
}

// BoolToStr gives "-1" and "0", which join to "-10". In the StrToInt sums '$10' converts first,
// but the bad '12x' raises, so the message is the whole result; '$1F' and '-$1' are 31 - 1 = 30.
// Null turns into an empty text in VarToStr, while ValidInt raises on it instead of answering
// False.
TEST(SxSysFunctions, ConversionsAndFormats) {
    Check({
        {"BoolToStr(True) + BoolToStr(False)", "-10"},
        {"StrToBool('True')", "True"},
        {"StrToBool('0')", "False"},
        {"StrToInt('$10') + StrToInt('12x')", "raised: '12x' is not a valid integer value"},
        {"StrToInt64('3000000000')", "3000000000"},
        // Hexadecimal only behind "$": the C forms are no numbers in scripts.
        {"StrToInt('$1F') + StrToInt('-$1')", "30"},
        {"StrToInt('x1')", "raised: 'x1' is not a valid integer value"},
        {"StrToInt('0x1')", "raised: '0x1' is not a valid integer value"},
        {"StrToInt64('X1')", "raised: 'X1' is not a valid integer value"},
        {"ValidInt('$A') and not ValidInt('x1') and not ValidInt('0X1')", "True"},
        {"IntToStr(-42)", "-42"},
        {"FloatToStr(2.5)", "2.5"},
        {"VarToStr(Null) + 'x'", "x"},
        {"VarType(Null)", "1"},
        {"VarType('s')", "258"},
        {"Format('%5.1f|%-3d|%s', [3.14159, 7, 'z'])", "  3.1|7  |z"},
        {"Format('%d', ['x'])", "raised: Format '%d' invalid or incompatible with argument"},
        {"FormatFloat('#,##0.00', 1234.5)", "1,234.50"},
        {"ValidInt('12') and not ValidInt('1.5') and ValidFloat('1.5')", "True"},
        {"ValidInt(Null)", "raised: Could not convert variant of type (Null) into type (UnicodeString)"},
        {"FormatMaskText('(00) 0000', '123456')", "(12) 3456"},
    });
}

TEST(SxSysFunctions, FormatKeepsLongEightBitTexts) {
    TsxScript s;
    s.AddRTTI();
    // 300 plain letters and one byte above 127, so 301 characters. Both checks below depend on
    // that last byte counting as one character.
    s.AddVariable("Long", "Variant", Variant::FromAnsi(std::string(300, 'a') + "\xE7"));
    EXPECT_EQ(s.Evaluate("Length(Format('%s', [Long]))").AsInteger(), 301);
    // Characters 300 to 302 are the last "a", the byte E7 now written as the two UTF-8 bytes C3
    // A7, and the "!" of the format. A text cut short or left unconverted would show here.
    EXPECT_EQ(s.Evaluate("Copy(Format('%s!', [Long]), 300, 3)").AsString(), "a\xC3\xA7!");
}

// Round takes halves to the even neighbour (2.5 gives 2, 3.5 gives 4) and Trunc cuts towards zero.
// Results beyond 32 bits stay exact, but 1e300 fits no integer type and raises.
TEST(SxSysFunctions, Mathematics) {
    Check({
        {"Round(2.5)", "2"},
        {"Round(-2.5)", "-2"},
        {"Round(3.5)", "4"},
        {"Trunc(-1.7)", "-1"},
        {"Round(3000000000.4)", "3000000000"},
        {"Trunc(-5000000000.9)", "-5000000000"},
        {"Round(1e300)", "raised: Invalid floating point operation"},
        {"Int(2.9)", "2"},
        {"Frac(-2.25)", "-0.25"},
        {"Abs(-3)", "3"},
        {"Sqrt(16)", "4"},
        {"Sqrt(-1)", "raised: Invalid floating point operation"},
        {"Ln(0)", "raised: Invalid floating point operation"},
        {"Round(Pi * 1000)", "3142"},
        {"1 div 0", "raised: Division by zero"},
    });
}

// In the format, mm is the month and nn the minutes. DayOfWeek counts from Sunday as 1. 1900 is no
// leap year and 2000 is, hence 29 * 100 + 28 = 2928. A date is a count of days with the time as
// its fraction, so Now - Date stays below 1.
TEST(SxSysFunctions, Dates) {
    Check({
        {"FormatDateTime('yyyy-mm-dd hh:nn', EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 0, 0))",
         "2024-02-29 13:05"},
        {"EncodeDate(2023, 2, 29)", "raised: Invalid argument to date encode"},
        {"DayOfWeek(EncodeDate(2024, 1, 7))", "1"},
        {"IsLeapYear(1900) or not IsLeapYear(2000)", "False"},
        {"DaysInMonth(2000, 2) * 100 + DaysInMonth(1900, 2)", "2928"},
        {"Now - Date < 1", "True"},
    });
}

TEST(SxSysFunctions, RunawayLengthIsRefused) {
    TsxScript s;
    s.AddRTTI();
    s.SetText("var t: Variant; begin t := 'x'; SetLength(t, 2000000000) end.");
    ASSERT_TRUE(s.Compile());
    try {
        s.Execute();
        // Reached when Execute returns normally; without it a SetLength that raised nothing would
        // pass the test.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.ClassName(), "EOutOfMemory");
    }
}

TEST(SxSysFunctions, DecodeAndVarArgumentsComeBack) {
    TsxScript s;
    s.AddRTTI();
    s.SetText("var y, m, d: Integer; s: Variant;\n"
              "begin\n"
              "  DecodeDate(EncodeDate(2021, 12, 31), y, m, d);\n"
              "  s := 'abcdef'; SetLength(s, 3);\n"
              "end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    // Folding the three parts into one number, 2021 * 10000 + 12 * 100 + 31, also exposes parts
    // that came back in the wrong order.
    EXPECT_EQ(s.GetVariables("y").AsInteger() * 10000 + s.GetVariables("m").AsInteger() * 100 +
                  s.GetVariables("d").AsInteger(),
              20211231);
    EXPECT_EQ(s.GetVariables("s").AsString(), "abc");
}

TEST(SxClassesModule, StringListsThroughTheirRegisteringClasses) {
    TsxScript s;
    s.AddRTTI();
    // The list goes from b, "a c", d to first, b, "a c", d after Insert; Move(0, 3) puts first at
    // the end and Delete(0) drops b. CommaText quotes "a c" because of its space, and Names[0] is
    // empty because that line has no "=".
    s.SetText("var sl: TStringList; out: String;\n"
              "begin\n"
              "  sl := TStringList.Create;\n"
              "  out := sl.ClassName + '|';\n"
              "  sl.CommaText := 'b,\"a c\",d';\n"
              "  sl.Insert(0, 'first');\n"
              "  sl.Move(0, 3);\n"
              "  sl.Delete(0);\n"
              "  out := out + sl.CommaText + '|' + IntToStr(sl.IndexOf('zzz')) + '|' + sl.Names[0];\n"
              "  sl.Text := 'k=v' + #13#10 + 'x=y';\n"
              "  out := out + '|' + sl.Values['x'] + IntToStr(sl.IndexOfName('k'));\n"
              "  sl.Free;\n"
              "end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.GetVariables("out").AsString(), "TStringList|\"a c\",d,first|-1||y0");
}

TEST(SxClassesModule, ListsHoldObjects) {
    TsxScript s;
    s.AddRTTI();
    // Insert puts b before a, so Count is 2 and a has index 1. The first Remove(b) returns its old
    // index 0, the second -1, which gives "210-1". The list does not own its items: a is still
    // read after b is removed, and the script frees both itself.
    s.SetText("var list: TList; a, b: TStringList; out: String;\n"
              "begin\n"
              "  list := TList.Create; a := TStringList.Create; b := TStringList.Create;\n"
              "  a.Add('in a');\n"
              "  list.Add(a); list.Insert(0, b);\n"
              "  out := IntToStr(list.Count) + IntToStr(list.IndexOf(a)) + IntToStr(list.Remove(b)) + "
              "IntToStr(list.Remove(b));\n"
              "  out := out + TStringList(list[0]).Strings[0];\n"
              "  list.Free; a.Free; b.Free;\n"
              "end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.GetVariables("out").AsString(), "210-1in a");
}

TEST(SxClassesModule, StreamsCarryBytesBetweenObjects) {
    TsxScript s;
    s.AddRTTI();
    // Write takes 5 of the 11 characters. Each stream is set back to position 0 before it is read,
    // or the read would start at the end. CopyFrom with count 0 copies the whole source from its
    // start, although Read has left a at its end. Text adds a line end, and one byte before the
    // end of 5 is position 4.
    s.SetText("var a, b: TMemoryStream; sl: TStringList; buf, out: String; n: Integer;\n"
              "begin\n"
              "  a := TMemoryStream.Create; b := TMemoryStream.Create; sl := TStringList.Create;\n"
              "  a.Write('hello world', 5);\n"
              "  a.Position := 0;\n"
              "  n := a.Read(buf, 100);\n"
              "  b.CopyFrom(a, 0);\n"
              "  b.Position := 0;\n"
              "  sl.LoadFromStream(b);\n"
              "  out := buf + IntToStr(n) + IntToStr(b.Size) + sl.Text + IntToStr(a.Seek(-1, soFromEnd));\n"
              "  a.Free; b.Free; sl.Free;\n"
              "end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.GetVariables("out").AsString(), "hello55hello\r\n4");
}

TEST(SxClassesModule, HostObjectsAreAddedUnderTheirOwnClass) {
    TStringList list;
    list.Add("from host");
    TsxScript s;
    s.AddRTTI();
    s.AddObject("HostList", &list);
    EXPECT_EQ(s.Find("HostList")->TypeName, "TStringList");
    EXPECT_EQ(s.Evaluate("HostList[0] + IntToStr(HostList.Count)").AsString(), "from host1");
    // The list lives in this stack frame, so its handle is dropped before the address can serve
    // another object.
    framework::handles::Forget(&list);
}

TEST(SxClassesModule, FormsExposeTheComponentsTheyOwn) {
    // A host's form class: registered under the forms module's TForm.
    TsxScript s;
    s.AddRTTI();
    // Static because RegisterClass receives its address and nothing here unregisters it, so it has
    // to outlive the test.
    static const framework::ClassInfo orderForm("TOrderForm", framework::FindClassInfo("TForm"));
    framework::RegisterClass(&orderForm);
    // In C++ this derives from TComponent alone. What makes it a form is the name it returns,
    // which leads to the class registered above with TForm as its parent.
    struct OrderForm : TComponent {
        using TComponent::TComponent;
        const char* ClassName() const noexcept override { return "TOrderForm"; }
    };
    OrderForm form(nullptr);
    form.SetName("OrderForm1");
    TComponent* part = new TComponent(&form);
    part->SetName("Part1");
    part->SetTag(7);
    TComponent plain(nullptr);
    plain.SetName("Plain");

    s.AddComponent(&form);
    s.AddComponent(&plain); // not a form: nothing is added
    EXPECT_EQ(s.Find("Plain"), nullptr);
    // No AddClass call names TOrderForm in this test, yet the script knows the class once the form
    // is added.
    ASSERT_NE(s.FindClass("TOrderForm"), nullptr);
    EXPECT_EQ(s.Evaluate("OrderForm1.Part1.ClassName + OrderForm1.ClassName").AsString(),
              "TComponentTOrderForm");
    // A component object whose class has no member of that name: its owned
    // components are found by name when the program is compiled.
    TComponent owner(nullptr);
    TComponent* child = new TComponent(&owner);
    child->SetName("Child");
    s.AddObject("Owner1", &owner);
    EXPECT_EQ(s.Evaluate("Owner1.Child.ClassName").AsString(), "TComponent");
    EXPECT_EQ(s.Evaluate("Owner1.Nobody.ClassName").AsString(), "Undeclared identifier: 'Nobody'");
    // Both owners are stack objects and take their components with them, so all four handles are
    // dropped before the destructors run.
    framework::handles::Forget(&owner);
    framework::handles::Forget(child);
    framework::handles::Forget(&form);
    framework::handles::Forget(part);
}

TEST(SxClassesModule, ListIndexErrorsReachTheScript) {
    TsxScript s;
    s.AddRTTI();
    // The list is empty, so index 3 raises in the host's code. The script's own except block
    // catches it, and Execute returns normally.
    s.SetText("var sl: TStringList; out: String;\n"
              "begin\n"
              "  sl := TStringList.Create;\n"
              "  try\n"
              "    out := sl.Strings[3];\n"
              "  except\n"
              "    out := ExceptionMessage;\n"
              "  end;\n"
              "  sl.Free;\n"
              "end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.GetVariables("out").AsString(), "List index out of bounds (3)");
}

TEST(SxClassesModule, XmlDocumentsFromScripts) {
    TsxScript s;
    s.AddRTTI();
    // Prop gives 'x<y' back unescaped, and Find ignores case, so 'CHILD' is item 0. FindItem
    // creates the item it does not find, which is why Count, evaluated after it, is 2.
    s.SetText("var doc: TsxXMLDocument; item: TsxXMLItem; out: String;\n"
              "begin\n"
              "  doc := TsxXMLDocument.Create;\n"
              "  doc.Root.Name := 'root';\n"
              "  item := doc.Root.Add;\n"
              "  item.Name := 'child';\n"
              "  item.Prop['a'] := 'x<y';\n"
              "  out := doc.Root[0].Prop['a'] + IntToStr(doc.Root.Find('CHILD')) + "
              "doc.Root.FindItem('new').Name + IntToStr(doc.Root.Count);\n"
              "  doc.Free;\n"
              "end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    s.Execute();
    EXPECT_EQ(s.GetVariables("out").AsString(), "x<y0new2");
}

} // namespace
