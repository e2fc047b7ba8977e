// Trees a report script can rearrange, in each language: an XML element
// added under itself or its own descendant, a report object or a form
// control made its own parent or its child's child. Each is refused with
// an error the script can catch, every tree stays as it was, and freeing
// them afterwards frees all (before, the XML tree overflowed the stack or
// leaked, and the report object's parents were climbed for ever).
#include <gtest/gtest.h>

#include <string>

#include "gui/GuiApplication.h"
#include "report/dudClass.h"
#include "report/support/ListReport.h"

using reporttest::ListReport;

namespace {

// Each script makes an XML document D whose root holds C, which holds K,
// an element L of no tree, and two group boxes, G2 inside G1; it runs "@" (in Pascal notation, ":="
// becoming "=" elsewhere) inside a try, notes the message it raised and
// the shape of every tree in the report variable "seen", then frees what it
// made.
const char* const kPascal =
    "var D: TsxXMLDocument; C, K, L: TsxXMLItem; G1, G2: TGroupBox; Err: String;\r\n"
    "begin\r\n"
    "  D := TsxXMLDocument.Create;\r\n  C := D.Root.Add;\r\n  K := C.Add;\r\n  L := TsxXMLItem.Create;\r\n"
    "  G1 := TGroupBox.Create(nil);\r\n  G2 := TGroupBox.Create(nil);\r\n  G2.Parent := G1;\r\n"
    "  Err := 'accepted';\r\n"
    "  try\r\n    @;\r\n  except\r\n    Err := ExceptionMessage;\r\n  end;\r\n"
    "  Report.Variables['seen'] := Err + ' | ' + IntToStr(D.Root.Count) + IntToStr(C.Count) +\r\n"
    "    IntToStr(K.Count) + ' ' + Descricao.Parent.Name + ' ' + MasterData1.Parent.Name + ' ' +\r\n"
    "    Page1.Parent.Name;\r\n"
    "  G2.Free;\r\n  G1.Free;\r\n  L.Free;\r\n  D.Free;\r\n"
    "end.";
const char* const kCpp =
    "{\r\n"
    "  TsxXMLDocument D = new TsxXMLDocument;\r\n  TsxXMLItem C = D.Root.Add;\r\n  TsxXMLItem K = C.Add;\r\n"
    "  TsxXMLItem L = new TsxXMLItem;\r\n"
    "  TGroupBox G1 = new TGroupBox(nil);\r\n  TGroupBox G2 = new TGroupBox(nil);\r\n  G2.Parent = G1;\r\n"
    "  string Err = \"accepted\";\r\n"
    "  try {\r\n    @;\r\n  } except {\r\n    Err = ExceptionMessage;\r\n  }\r\n"
    "  Report.Variables[\"seen\"] = Err + \" | \" + IntToStr(D.Root.Count) + IntToStr(C.Count) +\r\n"
    "    IntToStr(K.Count) + \" \" + Descricao.Parent.Name + \" \" + MasterData1.Parent.Name + \" \" +\r\n"
    "    Page1.Parent.Name;\r\n"
    "  delete G2;\r\n  delete G1;\r\n  delete L;\r\n  delete D;\r\n"
    "}";
const char* const kBasic =
    "Dim D, C, K, L, G1, G2, Err\r\n"
    "Set D = New TsxXMLDocument\r\nC = D.Root.Add\r\nK = C.Add\r\nSet L = New TsxXMLItem\r\n"
    "Set G1 = New TGroupBox(nil)\r\nSet G2 = New TGroupBox(nil)\r\nG2.Parent = G1\r\n"
    "Err = \"accepted\"\r\n"
    "Try\r\n  @\r\nCatch\r\n  Err = ExceptionMessage\r\nEnd Try\r\n"
    "Report.Variables[\"seen\"] = Err & \" | \" & D.Root.Count & C.Count & K.Count & \" \" & "
    "Descricao.Parent.Name & \" \" & MasterData1.Parent.Name & \" \" & Page1.Parent.Name\r\n"
    "Delete G2\r\nDelete G1\r\nDelete L\r\nDelete D\r\n";
const char* const kJScript =
    "var D = new TsxXMLDocument;\r\nvar C = D.Root.Add;\r\nvar K = C.Add;\r\nvar L = new TsxXMLItem;\r\n"
    "var G1 = new TGroupBox(nil);\r\nvar G2 = new TGroupBox(nil);\r\nG2.Parent = G1;\r\n"
    "var Err = \"accepted\";\r\n"
    "try {\r\n  @;\r\n} except {\r\n  Err = ExceptionMessage;\r\n}\r\n"
    "Report.Variables[\"seen\"] = Err + \" | \" + IntToStr(D.Root.Count) + IntToStr(C.Count) +\r\n"
    "  IntToStr(K.Count) + \" \" + Descricao.Parent.Name + \" \" + MasterData1.Parent.Name + \" \" +\r\n"
    "  Page1.Parent.Name;\r\n"
    "delete G2;\r\ndelete G1;\r\ndelete L;\r\ndelete D;\r\n";

const char* const kXMLUnderItself =
    "An XML element cannot be added under itself or under one of its own elements";
// The trees as the script made them.
const char* const kTrees = " | 110 MasterData1 Page1 rptLista";

struct CycleCase {
    const char* Name;
    const char* Statement; // Pascal notation
    std::string Seen;
};

const CycleCase kCycles[] = {
    {"XMLRootUnderItself", "D.Root.AddItem(D.Root)", kXMLUnderItself + std::string(kTrees)},
    {"XMLRootUnderItsGrandchild", "K.AddItem(D.Root)", kXMLUnderItself + std::string(kTrees)},
    {"XMLElementUnderItsChild", "K.AddItem(C)", kXMLUnderItself + std::string(kTrees)},
    {"XMLElementInsertedUnderItsChild", "K.InsertItem(0, C)", kXMLUnderItself + std::string(kTrees)},
    {"XMLRootUnderAnElementOfNoTree", "L.AddItem(D.Root)",
     "The root of an XML document cannot be added under another element" + std::string(kTrees)},
    {"MemoItsOwnParent", "Descricao.Parent := Descricao",
     "Cannot make Descricao the parent of Descricao: it is the object itself or one of its own objects" +
         std::string(kTrees)},
    {"BandUnderItsMemo", "MasterData1.Parent := Descricao",
     "Cannot make Descricao the parent of MasterData1: it is the object itself or one of its own objects" +
         std::string(kTrees)},
    {"PageUnderItsMemo", "Page1.Parent := Descricao",
     "Cannot make Descricao the parent of Page1: it is the object itself or one of its own objects" +
         std::string(kTrees)},
    {"ControlInsideItsChild", "G1.Parent := G2",
     "Cannot make TGroupBox the parent of TGroupBox: it is the control itself or one of its own controls" +
         std::string(kTrees)},
    // A move that keeps a tree is made.
    {"XMLElementMovedUp", "D.Root.AddItem(K)", "accepted | 200 MasterData1 Page1 rptLista"},
};

void PrintTo(const CycleCase& c, std::ostream* os) {
    *os << c.Name;
}

std::string InLanguage(const char* Template, const std::string& Statement, bool Pascal) {
    std::string statement = Statement;
    if (!Pascal)
        for (size_t at = statement.find(":="); at != std::string::npos; at = statement.find(":=", at))
            statement.replace(at, 2, "=");
    std::string source = Template;
    source.replace(source.find('@'), 1, statement);
    return source;
}

const char* const kLanguages[] = {"PascalScript", "C++Script", "BasicScript", "JScript"};

// The list report without the objects whose expressions are in Pascal: the
// rest reads alike in every language.
struct CycleReport : ListReport {
    CycleReport() : ListReport(3) {
        delete Group;
        delete Report->FindObject("Valor");
    }
};

class TreeCyclesFromScripts : public ::testing::TestWithParam<CycleCase> {};

} // namespace

TEST_P(TreeCyclesFromScripts, AreRefusedAndLeaveEveryTreeAsItWas) {
    gui::EnsureGuiApplication();
    const CycleCase& c = GetParam();
    const char* templates[] = {kPascal, kCpp, kBasic, kJScript};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kLanguages[i]);
        CycleReport report;
        report.Report->SetScriptLanguage(kLanguages[i]);
        report.Report->ScriptText().SetText(InLanguage(templates[i], c.Statement, i == 0));
        ASSERT_TRUE(report.Report->PrepareReport()) << report.Report->Errors().Text();
        EXPECT_EQ(VarToStr(report.Report->Variables().GetVariable("seen")), c.Seen);
        EXPECT_EQ(report.Store().Count(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(FourLanguages, TreeCyclesFromScripts, ::testing::ValuesIn(kCycles),
                         [](const ::testing::TestParamInfo<CycleCase>& info) { return info.param.Name; });

// Uncaught, the refusal stops the script and the report lists it instead
// of hanging in its tree.
TEST(TreeCyclesFromScripts, AnUncaughtRefusalIsListedByTheReport) {
    gui::EnsureGuiApplication();
    ListReport report(3);
    report.Report->ScriptText().SetText("begin\r\n  MasterData1.Parent := Descricao;\r\nend.");
    EXPECT_FALSE(report.Report->PrepareReport());
    EXPECT_NE(report.Report->Errors().Text().find("Cannot make Descricao the parent of MasterData1"),
              std::string::npos)
        << report.Report->Errors().Text();
    EXPECT_EQ(report.Report->FindObject("MasterData1")->Parent(), report.Page);
}
