// The report vocabulary of scripts: constants and enumerations, members of
// report classes, the engine reached from expressions, date functions.
#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "gui/Images.h"
#include "report/dudVariables.h"
#include "report/support/EngineFixture.h"
#include "script/sx_iinterpreter.h"
#include "support/TestSupport.h"

using namespace enginetest;

using ScriptBindings = EngineFixture;

TEST_F(ScriptBindings, ConstantsEnumerationsAndDateFunctions) {
    // The script has to be prepared before Calc, since the names in an expression are looked up in
    // it.
    ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
    EXPECT_DOUBLE_EQ(Report->Calc("fr01cm").AsDouble(), 3.77953);
    EXPECT_EQ(Report->Calc("clTransparent").AsInteger(), 536870911);
    EXPECT_EQ(Report->Calc("fsDouble").AsInteger(), 5);
    EXPECT_EQ(Report->Calc("paCustom").AsInteger(), 7);
    // Day zero of a date value is 30 December 1899, which these three calls take apart.
    EXPECT_EQ(Report->Calc("YearOf(0)").AsInteger(), 1899);
    EXPECT_EQ(Report->Calc("MonthOf(0)").AsInteger(), 12);
    EXPECT_EQ(Report->Calc("DayOf(0)").AsInteger(), 30);
}

TEST_F(ScriptBindings, TheScriptKnowsSixFrameStylesOnly) {
    // The two scripts differ only in the value assigned, so the first can fail only because
    // fsAltDot is not a name the script knows.
    Report->ScriptText().SetText("var s: TdudFrameStyle;\r\nbegin\r\n  s := fsAltDot;\r\nend.");
    EXPECT_FALSE(Report->PrepareScript());
    Report->ScriptText().SetText("var s: TdudFrameStyle;\r\nbegin\r\n  s := fsDouble;\r\nend.");
    EXPECT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
}

TEST_F(ScriptBindings, ReportAndObjectMembers) {
    Paper(72, 100);
    auto* data = Master("MasterData1", 40, 18);
    auto* memo = Memo(data, "Desc", "x", 0, 0, 100, 18);
    // The script names Desc directly, so the memo has to exist before the script is prepared. The
    // assignment itself happens only in Execute.
    Report->ScriptText().SetText("begin\r\n  Desc.TagStr := 'tag';\r\nend.");
    ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
    Report->Script().Execute();
    EXPECT_EQ(memo->TagStr(), "tag");
    EXPECT_EQ(Report->Calc("Desc.Text").AsString(), "x");
    // The band lies at 40 and the memo at 0 within it, which makes 40 on the page.
    EXPECT_DOUBLE_EQ(Report->Calc("Desc.AbsTop").AsDouble(), 40);
    EXPECT_DOUBLE_EQ(Report->Calc("Desc.CalcHeight").AsDouble(), 17);
    // A missing file is reported to the script as False, not as an exception.
    EXPECT_FALSE(Report->Calc("Report.LoadFromFile('/nonexistent/ticket.dud3')").AsBoolean());
}

TEST_F(ScriptBindings, ExpressionsReachTheEngineWhileItRuns) {
    Paper(72, 100);
    // The three bracketed expressions are worked out each time the band is printed, so their
    // values show the state of the engine at that moment.
    Memo(Master("MasterData1", 40, 30), "Pos",
         "[Engine.CurY] [Report.GetDataset('DS').RecNo] [Engine.FinalPass]", 0, 0, 150, 18);
    Rows = {{{"descricao", Variant("a")}}, {{"descricao", Variant("b")}}};
    ASSERT_TRUE(Prepare());
    // The memo is printed once for each of the two rows. The second band starts below the first,
    // which is 30 high, and record numbers count from zero. The column in the rows is not read by
    // the memo; only the number of rows matters.
    EXPECT_EQ(Texts(0, "Pos"), (std::vector<std::string>{"0 0 True", "30 1 True"}));
}

TEST_F(ScriptBindings, StylesAndPreparedPagesFromAScript) {
    Report->ScriptText().SetText("begin\r\n  Report.Styles.Add;\r\n  Report.Styles.Add;\r\nend.");
    ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
    Report->Script().Execute();
    // The count is asserted, not just expected, because the next line reaches for the second
    // style.
    ASSERT_EQ(Report->Styles().Count(), 2);
    Report->Styles().Items(1)->SetName("Bold");
    // Find and the index must yield the same object, not merely two styles with equal names: the
    // script's equals sign compares the references. The name was given by the host after the
    // script ran, so the lookup also sees later changes.
    EXPECT_EQ(Report->Calc("Report.Styles.Find('Bold') = Report.Styles[1]").AsBoolean(), true);
    Paper(72, 100);
    Master("MasterData1", 40, 18);
    Rows = {{{"descricao", Variant("a")}}};
    ASSERT_TRUE(Prepare());
    // An unknown anchor gives page 0 and no error. The engine is asked after Prepare has finished,
    // so its answers stay available to expressions.
    EXPECT_EQ(Report->Calc("Engine.GetAnchorPage('none')").AsInteger(), 0);
}

TEST_F(ScriptBindings, ReportObjectsGoWhereverAScriptTakesAnObject) {
    Paper(72, 100);
    auto* data = Master("MasterData1", 40, 18);
    auto* desc = Memo(data, "Desc", "x", 0, 0, 100, 18);
    auto* price = Memo(data, "Price", "1", 100, 0, 50, 18);
    // The list takes a memo, a band, a frame and the report itself, so not only components can be
    // stored. Casting an entry back must reach the original object: the host sees the new texts in
    // its own memos. Freeing the two lists at the end leaves the stored objects alive, since the
    // host still reads them.
    Report->ScriptText().SetText(
        "var L: TList; S: TStringList;\r\n"
        "begin\r\n"
        "  L := TList.Create;\r\n"
        "  L.Add(Desc); L.Add(MasterData1); L.Add(Desc.Frame); L.Add(Report);\r\n"
        "  TdudMemoView(L[0]).Text := 'y';\r\n"
        "  S := TStringList.Create;\r\n"
        "  S.AddObject('p', Price);\r\n"
        "  TdudMemoView(S.Objects[0]).Text := '2';\r\n"
        "  Desc.TagStr := IntToStr(L.Count) + ' ' + IntToStr(L.IndexOf(Report)) + ' ' +\r\n"
        "    Desc.ClassName;\r\n"
        "  S.Free; L.Free;\r\n"
        "end.");
    ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
    Report->Script().Execute();
    EXPECT_EQ(desc->Text(), "y");
    EXPECT_EQ(price->Text(), "2");
    // Four objects were added and the report came last, at index 3. ClassName gives the actual
    // class of the memo.
    EXPECT_EQ(desc->TagStr(), "4 3 TdudMemoView");
}

TEST_F(ScriptBindings, AScriptConstructsReportObjectsOfTheirOwnClassOrIsRefused) {
    Paper(72, 100);
    auto* data = Master("MasterData1", 40, 18);
    struct Case {
        const char* Body;
        bool Runs;
        std::string Error; // a part of the message of a refused construction
    };
    // In the second case the cast makes the statement acceptable to the compiler, so the refusal
    // comes only when the script runs. The frame of the third case belongs to nothing else and is
    // freed by the script, while the memo of the first is left to its band.
    const Case cases[] = {
        {"  M := TdudMemoView.Create(MasterData1);\r\n  M.Text := 'novo';\r\n", true, ""},
        {"  M := TdudMemoView(TdudView.Create(MasterData1));\r\n", false, "Class TdudView cannot be created"},
        {"  F := TdudFrame.Create;\r\n  F.Width := 2;\r\n  F.Free;\r\n", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Body);
        Report->ScriptText().SetText(std::string("var M: TdudMemoView; F: TdudFrame;\r\nbegin\r\n") + c.Body +
                                     "end.");
        // Preparing must succeed in the refused case too; the refusal is expected from Execute.
        ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
        std::string error;
        // The exception is turned into text so that a refusal does not end the loop and can be
        // compared with the expected message.
        try {
            Report->Script().Execute();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // The cases that run need a check of their own: searching for their empty Error would
        // succeed in any message.
        if (c.Runs)
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
    // The memo made by the script is a memo of the band.
    TdudMemoView* made = nullptr;
    // The memo was made without a name, so it is recognised by the text the script gave it.
    for (TdudComponent* c : data->AllObjects())
        if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Text() == "novo") made = m;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Parent(), data);
}

// The members scripts reach beyond the published properties, written in
// each of the four languages: every language leaves the same text in the
// memo's TagStr and the same values behind.
struct ReportVocabulary {
    // Used as the ending of the test's name, so it may hold only letters, digits and underscores
    // and must be unique. The test body also compares it to pick the checks on the host side.
    const char* Name;
    const char* Pascal;
    const char* Cpp;
    // Statements end at the line break here, so each needs a line of its own. Joining with & turns
    // numbers into text, which is why several rows have no IntToStr.
    const char* Basic;
    const char* JScript;
    const char* Expected;
};

// GoogleTest finds this overload by the parameter's type and prints the name in its messages;
// without it a struct appears as raw bytes.
void PrintTo(const ReportVocabulary& v, std::ostream* os) {
    *os << v.Name;
}

// The row on objects expects "2 2 4 2": the band holds Desc and Price, the page holds the band and
// the footer, and AllObjects counts all four. Price has index 2 because the contents of a band
// follow it directly: MasterData1, Desc, Price, Footer. In the last row the script goes on using
// the identifier Price after renaming the object to Cost.
const ReportVocabulary kVocabulary[] = {
    {"ReportVariables",
     "begin\r\n  Report.Variables['a'] := 5;\r\n  Desc.TagStr := IntToStr(Report.Variables['a'] + "
     "1);\r\nend.",
     "{\r\n  Report.Variables[\"a\"] = 5;\r\n  Desc.TagStr = IntToStr(Report.Variables[\"a\"] + 1);\r\n}",
     "Report.Variables[\"a\"] = 5\r\nDesc.TagStr = IntToStr(Report.Variables[\"a\"] + 1)\r\n",
     "Report.Variables[\"a\"] = 5;\r\nDesc.TagStr = IntToStr(Report.Variables[\"a\"] + 1);\r\n", "6"},
    {"GlobalVariables",
     "begin\r\n  dudGlobalVariables['g'] := 7;\r\n  Desc.TagStr := dudGlobalVariables['g'];\r\nend.",
     "{\r\n  dudGlobalVariables[\"g\"] = 7;\r\n  Desc.TagStr = dudGlobalVariables[\"g\"];\r\n}",
     "dudGlobalVariables[\"g\"] = 7\r\nDesc.TagStr = dudGlobalVariables[\"g\"]\r\n",
     "dudGlobalVariables[\"g\"] = 7;\r\nDesc.TagStr = dudGlobalVariables[\"g\"];\r\n", "7"},
    {"ArraysAndVariableLists",
     "var A: TdudArray; V: TdudVariables;\r\nbegin\r\n  A := TdudArray.Create;\r\n  A[2] := 'two';\r\n"
     "  A['k'] := 3;\r\n  V := TdudVariables.Create;\r\n  V['x'] := 'ex';\r\n"
     "  Desc.TagStr := A[2] + ' ' + IntToStr(A['k']) + ' ' + V['x'];\r\n  A.Free;\r\n  V.Free;\r\nend.",
     "{\r\n  TdudArray A = new TdudArray;\r\n  A[2] = \"two\";\r\n  A[\"k\"] = 3;\r\n"
     "  TdudVariables V = new TdudVariables;\r\n  V[\"x\"] = \"ex\";\r\n"
     "  Desc.TagStr = A[2] + \" \" + IntToStr(A[\"k\"]) + \" \" + V[\"x\"];\r\n  delete A;\r\n  delete "
     "V;\r\n}",
     "Dim A As TdudArray\r\nSet A = New TdudArray\r\nA[2] = \"two\"\r\nA[\"k\"] = 3\r\n"
     "Dim V As TdudVariables\r\nSet V = New TdudVariables\r\nV[\"x\"] = \"ex\"\r\n"
     "Desc.TagStr = A[2] & \" \" & A[\"k\"] & \" \" & V[\"x\"]\r\nDelete A\r\nDelete V\r\n",
     "var A = new TdudArray;\r\nA[2] = \"two\";\r\nA[\"k\"] = 3;\r\nvar V = new TdudVariables;\r\n"
     "V[\"x\"] = \"ex\";\r\nDesc.TagStr = A[2] + \" \" + IntToStr(A[\"k\"]) + \" \" + V[\"x\"];\r\n"
     "delete A;\r\ndelete V;\r\n",
     "two 3 ex"},
    {"ObjectsAndAllObjects",
     "begin\r\n  Desc.TagStr := IntToStr(MasterData1.Objects.Count) + ' ' + IntToStr(Page1.Objects.Count) + "
     "' ' +\r\n    IntToStr(Page1.AllObjects.Count) + ' ' + "
     "IntToStr(Page1.AllObjects.IndexOf(Price));\r\nend.",
     "{\r\n  Desc.TagStr = IntToStr(MasterData1.Objects.Count) + \" \" + IntToStr(Page1.Objects.Count) + "
     "\" \" +\r\n    IntToStr(Page1.AllObjects.Count) + \" \" + "
     "IntToStr(Page1.AllObjects.IndexOf(Price));\r\n}",
     "Desc.TagStr = MasterData1.Objects.Count & \" \" & Page1.Objects.Count & \" \" & "
     "Page1.AllObjects.Count & \" \" & Page1.AllObjects.IndexOf(Price)\r\n",
     "Desc.TagStr = IntToStr(MasterData1.Objects.Count) + \" \" + IntToStr(Page1.Objects.Count) + "
     "\" \" +\r\n  IntToStr(Page1.AllObjects.Count) + \" \" + IntToStr(Page1.AllObjects.IndexOf(Price));\r\n",
     "2 2 4 2"},
    {"NameAndTag",
     "begin\r\n  Price.Tag := 42;\r\n  Price.Name := 'Cost';\r\n"
     "  Desc.TagStr := Desc.Name + ' ' + Price.Name + ' ' + IntToStr(Price.Tag);\r\nend.",
     "{\r\n  Price.Tag = 42;\r\n  Price.Name = \"Cost\";\r\n"
     "  Desc.TagStr = Desc.Name + \" \" + Price.Name + \" \" + IntToStr(Price.Tag);\r\n}",
     "Price.Tag = 42\r\nPrice.Name = \"Cost\"\r\nDesc.TagStr = Desc.Name & \" \" & Price.Name & \" \" & "
     "Price.Tag\r\n",
     "Price.Tag = 42;\r\nPrice.Name = \"Cost\";\r\n"
     "Desc.TagStr = Desc.Name + \" \" + Price.Name + \" \" + IntToStr(Price.Tag);\r\n",
     "Desc Cost 42"},
};

// EngineFixture is already a test class, so only the parameter interface is added. TestWithParam
// would bring in a second test base.
class ReportVocabularyInFourLanguages : public EngineFixture,
                                        public ::testing::WithParamInterface<ReportVocabulary> {};

TEST_P(ReportVocabularyInFourLanguages, EveryLanguageReachesTheMember) {
    const ReportVocabulary& v = GetParam();
    const std::pair<const char*, const char*> sources[] = {
        {"PascalScript", v.Pascal}, {"C++Script", v.Cpp}, {"BasicScript", v.Basic}, {"JScript", v.JScript}};
    Paper(72, 100);
    auto* data = Master("MasterData1", 40, 18);
    auto* desc = Memo(data, "Desc", "x", 0, 0, 100, 18);
    auto* price = Memo(data, "Price", "1", 100, 0, 50, 18);
    // Gives the page a second band, which the row on objects counts. It is added after the memos
    // and so comes last in AllObjects.
    Band<TdudPageFooter>("Footer", 80, 18);
    // One report serves all four languages in turn, so everything a script may have written is
    // reset first.
    for (const auto& [language, source] : sources) {
        SCOPED_TRACE(language);
        // Emptied so that a script which writes nothing cannot pass with the text left by the
        // language before it.
        desc->SetTagStr("");
        // The row NameAndTag leaves this memo named Cost, and the next source looks for Price when
        // it is prepared.
        price->SetName("Price");
        price->SetTag(0);
        Report->Variables().Clear();
        dudGlobalVariables().Clear();
        Report->Errors().Clear();
        Report->SetScriptLanguage(language);
        Report->ScriptText().SetText(source);
        ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
        Report->Script().Execute();
        EXPECT_EQ(desc->TagStr(), v.Expected);
    }
    // What the script wrote is there for the host.
    if (std::string(v.Name) == "ReportVariables") {
        // The variables are cleared before every language, so these checks see what the last run,
        // the one in JScript, left behind.
        EXPECT_EQ(Report->Variables().GetVariable("a").AsInteger(), 5);
    }
    if (std::string(v.Name) == "GlobalVariables") {
        EXPECT_EQ(dudGlobalVariables().GetVariable("g").AsInteger(), 7);
    }
    if (std::string(v.Name) == "NameAndTag") {
        EXPECT_EQ(price->Name(), "Cost");
        EXPECT_EQ(price->Tag(), 42);
    }
    // The global variables do not belong to the report of this test, so they are emptied here for
    // the tests that follow.
    dudGlobalVariables().Clear();
}

INSTANTIATE_TEST_SUITE_P(Table, ReportVocabularyInFourLanguages, ::testing::ValuesIn(kVocabulary),
                         [](const ::testing::TestParamInfo<ReportVocabulary>& info) {
                             return info.param.Name;
                         });

// PNG and JPEG pictures made by a script in each language: a bitmap drawn
// red and blue is converted into both formats, each is loaded into a
// picture view and the PNG is also drawn on a canvas by the script. The
// views then draw what they loaded.
struct PictureScript {
    const char* Language;
    const char* Source; // "@" stands for the folder of the files
};

// Each script draws the left half red and the right half blue. The pen gets the colour of the
// brush, or the outline would differ from the inside. The BMP file must be saved before the PNG
// and JPEG objects read it, and their files before the two views load them. Desc then receives the
// class name, the size and one pixel from each half of the redrawn PNG.
const PictureScript kPictureScripts[] = {
    {"PascalScript",
     "var B, D: TBitmap; P: TPngImage; J: TJPEGImage;\r\n"
     "begin\r\n"
     "  B := TBitmap.Create;\r\n"
     "  B.Width := 32; B.Height := 16;\r\n"
     "  B.Canvas.Brush.Color := clRed; B.Canvas.Pen.Color := clRed; B.Canvas.Rectangle(0, 0, 16, 16);\r\n"
     "  B.Canvas.Brush.Color := clBlue; B.Canvas.Pen.Color := clBlue; B.Canvas.Rectangle(16, 0, 32, 16);\r\n"
     "  B.SaveToFile('@/drawn.bmp');\r\n"
     "  P := TPngImage.Create;\r\n"
     "  P.LoadFromFile('@/drawn.bmp');\r\n"
     "  P.SaveToFile('@/drawn.png');\r\n"
     "  J := TJPEGImage.Create;\r\n"
     "  J.LoadFromFile('@/drawn.bmp');\r\n"
     "  J.SaveToFile('@/drawn.jpg');\r\n"
     "  PngPic.LoadFromFile('@/drawn.png');\r\n"
     "  JpegPic.LoadFromFile('@/drawn.jpg');\r\n"
     "  D := TBitmap.Create;\r\n"
     "  D.Width := 32; D.Height := 16;\r\n"
     "  D.Canvas.Draw(0, 0, P);\r\n"
     "  Desc.TagStr := P.ClassName + ' ' + IntToStr(P.Width) + 'x' + IntToStr(P.Height) + ' ' +\r\n"
     "    IntToStr(D.Canvas.Pixels[4, 8]) + ' ' + IntToStr(D.Canvas.Pixels[28, 8]);\r\n"
     "  B.Free; P.Free; J.Free; D.Free;\r\n"
     "end."},
    {"C++Script",
     "{\r\n"
     "  TBitmap B = new TBitmap;\r\n"
     "  B.Width = 32; B.Height = 16;\r\n"
     "  B.Canvas.Brush.Color = clRed; B.Canvas.Pen.Color = clRed; B.Canvas.Rectangle(0, 0, 16, 16);\r\n"
     "  B.Canvas.Brush.Color = clBlue; B.Canvas.Pen.Color = clBlue; B.Canvas.Rectangle(16, 0, 32, 16);\r\n"
     "  B.SaveToFile(\"@/drawn.bmp\");\r\n"
     "  TPngImage P = new TPngImage;\r\n"
     "  P.LoadFromFile(\"@/drawn.bmp\");\r\n"
     "  P.SaveToFile(\"@/drawn.png\");\r\n"
     "  TJPEGImage J = new TJPEGImage;\r\n"
     "  J.LoadFromFile(\"@/drawn.bmp\");\r\n"
     "  J.SaveToFile(\"@/drawn.jpg\");\r\n"
     "  PngPic.LoadFromFile(\"@/drawn.png\");\r\n"
     "  JpegPic.LoadFromFile(\"@/drawn.jpg\");\r\n"
     "  TBitmap D = new TBitmap;\r\n"
     "  D.Width = 32; D.Height = 16;\r\n"
     "  D.Canvas.Draw(0, 0, P);\r\n"
     "  Desc.TagStr = P.ClassName + \" \" + IntToStr(P.Width) + \"x\" + IntToStr(P.Height) + \" \" +\r\n"
     "    IntToStr(D.Canvas.Pixels[4, 8]) + \" \" + IntToStr(D.Canvas.Pixels[28, 8]);\r\n"
     "  delete B; delete P; delete J; delete D;\r\n"
     "}"},
    {"BasicScript",
     "Dim B As TBitmap\r\n"
     "Set B = New TBitmap\r\n"
     "B.Width = 32\r\nB.Height = 16\r\n"
     "B.Canvas.Brush.Color = clRed\r\nB.Canvas.Pen.Color = clRed\r\nB.Canvas.Rectangle(0, 0, 16, 16)\r\n"
     "B.Canvas.Brush.Color = clBlue\r\nB.Canvas.Pen.Color = clBlue\r\nB.Canvas.Rectangle(16, 0, 32, 16)\r\n"
     "B.SaveToFile(\"@/drawn.bmp\")\r\n"
     "Dim P As TPngImage\r\n"
     "Set P = New TPngImage\r\n"
     "P.LoadFromFile(\"@/drawn.bmp\")\r\n"
     "P.SaveToFile(\"@/drawn.png\")\r\n"
     "Dim J As TJPEGImage\r\n"
     "Set J = New TJPEGImage\r\n"
     "J.LoadFromFile(\"@/drawn.bmp\")\r\n"
     "J.SaveToFile(\"@/drawn.jpg\")\r\n"
     "PngPic.LoadFromFile(\"@/drawn.png\")\r\n"
     "JpegPic.LoadFromFile(\"@/drawn.jpg\")\r\n"
     "Dim D As TBitmap\r\n"
     "Set D = New TBitmap\r\n"
     "D.Width = 32\r\nD.Height = 16\r\n"
     "D.Canvas.Draw(0, 0, P)\r\n"
     "Desc.TagStr = P.ClassName & \" \" & P.Width & \"x\" & P.Height & \" \" & D.Canvas.Pixels[4, 8] & \" \" "
     "& "
     "D.Canvas.Pixels[28, 8]\r\n"
     "Delete B\r\nDelete P\r\nDelete J\r\nDelete D\r\n"},
    {"JScript",
     "var B = new TBitmap;\r\n"
     "B.Width = 32; B.Height = 16;\r\n"
     "B.Canvas.Brush.Color = clRed; B.Canvas.Pen.Color = clRed; B.Canvas.Rectangle(0, 0, 16, 16);\r\n"
     "B.Canvas.Brush.Color = clBlue; B.Canvas.Pen.Color = clBlue; B.Canvas.Rectangle(16, 0, 32, 16);\r\n"
     "B.SaveToFile(\"@/drawn.bmp\");\r\n"
     "var P = new TPngImage;\r\n"
     "P.LoadFromFile(\"@/drawn.bmp\");\r\n"
     "P.SaveToFile(\"@/drawn.png\");\r\n"
     "var J = new TJPEGImage;\r\n"
     "J.LoadFromFile(\"@/drawn.bmp\");\r\n"
     "J.SaveToFile(\"@/drawn.jpg\");\r\n"
     "PngPic.LoadFromFile(\"@/drawn.png\");\r\n"
     "JpegPic.LoadFromFile(\"@/drawn.jpg\");\r\n"
     "var D = new TBitmap;\r\n"
     "D.Width = 32; D.Height = 16;\r\n"
     "D.Canvas.Draw(0, 0, P);\r\n"
     "Desc.TagStr = P.ClassName + \" \" + IntToStr(P.Width) + \"x\" + IntToStr(P.Height) + \" \" +\r\n"
     "  IntToStr(D.Canvas.Pixels[4, 8]) + \" \" + IntToStr(D.Canvas.Pixels[28, 8]);\r\n"
     "delete B; delete P; delete J; delete D;\r\n"},
};

void PrintTo(const PictureScript& p, std::ostream* os) {
    *os << p.Language;
}

class PicturesFromScripts : public EngineFixture, public ::testing::WithParamInterface<PictureScript> {};

TEST_P(PicturesFromScripts, APngAndAJpegMadeByTheScriptAreLoadedAndDrawn) {
    gui::EnsureGuiApplication();
    testsupport::TempDir dir;
    Paper(72, 100);
    auto* data = Master("MasterData1", 40, 18);
    auto* desc = Memo(data, "Desc", "x", 0, 0, 100, 18);
    // Makes a view of exactly the size of the drawn bitmap, so that at scale 1 pixels map one to
    // one. The script finds the views by these names, so they must exist before it is prepared.
    auto picture = [&](const char* Name, double Left) {
        auto* p = new TdudPictureView(data);
        p->SetName(Name);
        p->SetBounds(Left, 0, 32, 16);
        return p;
    };
    TdudPictureView* png = picture("PngPic", 100);
    TdudPictureView* jpeg = picture("JpegPic", 140);
    std::string source = GetParam().Source;
    // Puts the real folder in place of each "@", so that one source text serves any temporary
    // folder.
    for (size_t at = source.find('@'); at != std::string::npos; at = source.find('@', at))
        source.replace(at, 1, dir.Path());
    Report->SetScriptLanguage(GetParam().Language);
    Report->ScriptText().SetText(source);
    ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
    Report->Script().Execute();
    // PNG keeps colours exactly, so the pixels can be compared as plain numbers: 255 for red and
    // 16711680 for blue.
    EXPECT_EQ(desc->TagStr(), "TPngImage 32x16 " + std::to_string(clRed) + " " + std::to_string(clBlue));

    // The files are of the classes' own formats.
    auto head = [&](const char* Name) {
        TFileStream f(dir.File(Name), fmOpenRead);
        std::string b(4, '\0');
        f.ReadBuffer(b.data(), 4);
        return b;
    };
    EXPECT_EQ(head("drawn.png"), "\x89PNG");
    // Only the two bytes that open every JPEG are compared, since the marker after them may vary.
    EXPECT_EQ(head("drawn.jpg").substr(0, 2), "\xFF\xD8");
    // The views were given file names only, so the class of the graphic shows that loading picked
    // the right one for each format.
    ASSERT_NE(dynamic_cast<TPngImage*>(png->Picture().Graphic()), nullptr);
    ASSERT_NE(dynamic_cast<TJPEGImage*>(jpeg->Picture().Graphic()), nullptr);

    // Each view draws its picture: red on the left, blue on the right (the
    // JPEG's colours only near them).
    for (TdudPictureView* view : {png, jpeg}) {
        SCOPED_TRACE(view->Name());
        TBitmap target;
        target.SetSize(32, 16);
        // The negative offsets cancel the view's position on the page, so its top left corner
        // falls on pixel 0,0 of the target.
        view->Draw(target.Canvas(), 1, 1, -view->AbsLeft(), -view->AbsTop());
        // Compares red, green and blue separately and allows each to be off by 24, because JPEG
        // compression alters colours slightly. For red, 250,10,5 would pass and 220,0,0 would not,
        // being 35 away.
        auto near = [](TColor Got, TColor Want) {
            for (int shift : {0, 8, 16})
                if (std::abs(((Got >> shift) & 255) - ((Want >> shift) & 255)) > 24) return false;
            return true;
        };
        // Two samples from each half, halfway down. None lies closer than 4 pixels to the border
        // at 16, where JPEG may mix the two colours.
        for (auto [x, want] :
             {std::pair{4, clRed}, std::pair{12, clRed}, std::pair{20, clBlue}, std::pair{28, clBlue}})
            EXPECT_TRUE(near(target.Pixel(x, 8), want)) << x << ": " << target.Pixel(x, 8);
    }
}

INSTANTIATE_TEST_SUITE_P(FourLanguages, PicturesFromScripts, ::testing::ValuesIn(kPictureScripts),
                         [](const ::testing::TestParamInfo<PictureScript>& info) {
                             std::string name = info.param.Language;
                             // Test names may not contain a plus sign, so "C++Script" becomes
                             // "CScript". The four names stay distinct, as they must.
                             std::erase(name, '+');
                             return name;
                         });
