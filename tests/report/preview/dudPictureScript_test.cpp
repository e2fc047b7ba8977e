// A picture view's Picture as report scripts reach it in each language: a
// PNG the script makes is assigned to one view and copied into another with
// Assign, the script reads back the graphic's class and size, and the
// prepared page shows both pictures. The template keeps a picture as before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "gui/Images.h"
#include "report/dudClass.h"
#include "report/preview/dudPreviewPages.h"
#include "report/support/ListReport.h"
#include "support/TestSupport.h"

using reporttest::ListReport;

namespace {

// Runs the same picture handling through four script languages and then checks separately how a
// template stores a picture. Each table entry becomes one parameterized test: its source gets the
// temporary folder filled in, is given to a small list report with two picture views, and runs
// while that report is prepared. The result is checked from two sides, by the text the script
// leaves in the report variable "seen" and by the pixels of the views on the prepared page. The
// language string both selects the script language and names the test.
struct PictureScript {
    const char* Language;
    const char* Source; // "@" stands for the folder of the files
};

// Each script draws a bitmap red on the left and blue on the right, turns
// it into a PNG, copies the PNG into Copia's picture with Assign, assigns
// that picture to Pic's, frees the PNG (the views keep copies), and notes
// what the views now hold. A Variant takes the picture too.
const PictureScript kPictureScripts[] = {
    {"PascalScript",
     "var B: TBitmap; P: TPngImage; V: Variant;\r\n"
     "begin\r\n"
     "  B := TBitmap.Create;\r\n"
     "  B.Width := 32; B.Height := 16;\r\n"
     "  B.Canvas.Brush.Color := clRed; B.Canvas.Pen.Color := clRed; B.Canvas.Rectangle(0, 0, 16, 16);\r\n"
     "  B.Canvas.Brush.Color := clBlue; B.Canvas.Pen.Color := clBlue; B.Canvas.Rectangle(16, 0, 32, 16);\r\n"
     "  B.SaveToFile('@/drawn.bmp');\r\n"
     "  P := TPngImage.Create;\r\n"
     "  P.LoadFromFile('@/drawn.bmp');\r\n"
     "  Copia.Picture.Assign(P);\r\n"
     "  Pic.Picture := Copia.Picture;\r\n"
     "  P.Free; B.Free;\r\n"
     "  V := Pic.Picture;\r\n"
     "  Report.Variables['seen'] := Pic.Picture.Graphic.ClassName + ' ' +\r\n"
     "    IntToStr(Pic.Picture.Graphic.Width) + 'x' + IntToStr(Pic.Picture.Graphic.Height) + ' ' +\r\n"
     "    Copia.Picture.Graphic.ClassName + ' ' + IntToStr(Copia.Picture.Width) + 'x' +\r\n"
     "    IntToStr(Copia.Picture.Height);\r\n"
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
     "  Copia.Picture.Assign(P);\r\n"
     "  Pic.Picture = Copia.Picture;\r\n"
     "  delete P; delete B;\r\n"
     "  Variant V = Pic.Picture;\r\n"
     "  Report.Variables[\"seen\"] = Pic.Picture.Graphic.ClassName + \" \" +\r\n"
     "    IntToStr(Pic.Picture.Graphic.Width) + \"x\" + IntToStr(Pic.Picture.Graphic.Height) + \" \" +\r\n"
     "    Copia.Picture.Graphic.ClassName + \" \" + IntToStr(Copia.Picture.Width) + \"x\" +\r\n"
     "    IntToStr(Copia.Picture.Height);\r\n"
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
     "Copia.Picture.Assign(P)\r\n"
     "Pic.Picture = Copia.Picture\r\n"
     "Delete P\r\nDelete B\r\n"
     "Dim V\r\n"
     "V = Pic.Picture\r\n"
     "Report.Variables[\"seen\"] = Pic.Picture.Graphic.ClassName & \" \" & Pic.Picture.Graphic.Width & "
     "\"x\" & Pic.Picture.Graphic.Height & \" \" & Copia.Picture.Graphic.ClassName & \" \" & "
     "Copia.Picture.Width & \"x\" & Copia.Picture.Height\r\n"},
    {"JScript",
     "var B = new TBitmap;\r\n"
     "B.Width = 32; B.Height = 16;\r\n"
     "B.Canvas.Brush.Color = clRed; B.Canvas.Pen.Color = clRed; B.Canvas.Rectangle(0, 0, 16, 16);\r\n"
     "B.Canvas.Brush.Color = clBlue; B.Canvas.Pen.Color = clBlue; B.Canvas.Rectangle(16, 0, 32, 16);\r\n"
     "B.SaveToFile(\"@/drawn.bmp\");\r\n"
     "var P = new TPngImage;\r\n"
     "P.LoadFromFile(\"@/drawn.bmp\");\r\n"
     "Copia.Picture.Assign(P);\r\n"
     "Pic.Picture = Copia.Picture;\r\n"
     "delete P; delete B;\r\n"
     "var V = Pic.Picture;\r\n"
     "Report.Variables[\"seen\"] = Pic.Picture.Graphic.ClassName + \" \" +\r\n"
     "  IntToStr(Pic.Picture.Graphic.Width) + \"x\" + IntToStr(Pic.Picture.Graphic.Height) + \" \" +\r\n"
     "  Copia.Picture.Graphic.ClassName + \" \" + IntToStr(Copia.Picture.Width) + \"x\" +\r\n"
     "  IntToStr(Copia.Picture.Height);\r\n"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PictureScript. A failing case is then shown by its language.
void PrintTo(const PictureScript& p, std::ostream* os) {
    *os << p.Language;
}

// Returns the first match in the order of AllObjects, or null when there is none. An object of the
// same name that is not a picture view is skipped, so callers have to check the result before
// using it.
TdudPictureView* PictureNamed(TdudComponent& Root, const std::string& Name) {
    for (TdudComponent* c : Root.AllObjects())
        if (auto* p = dynamic_cast<TdudPictureView*>(c); p && p->Name() == Name) return p;
    return nullptr;
}

// Adds nothing to its base; it carries the parameter and gives the suite the name that the
// instantiation below refers to.
class PictureFromScripts : public ::testing::TestWithParam<PictureScript> {};

} // namespace

TEST_P(PictureFromScripts, APngAssignedToAViewsPictureIsReadBackAndShownOnThePreparedPage) {
    gui::EnsureGuiApplication();
    // Declared before the report, so the folder is destroyed after it. The script writes drawn.bmp
    // here and reads it back as a PNG.
    testsupport::TempDir dir;
    ListReport list(1);
    // Expressions of the list written for one language only.
    delete list.Group;
    delete list.Report->FindObject("Valor");
    TdudComponent* header = list.Report->FindObject("PageHeader1");
    ASSERT_NE(header, nullptr);
    // The scripts address the views by these names, so a change here has to be made in all four
    // sources. At 32 wide they cover 400 to 432 and 480 to 512 and do not overlap.
    for (auto [name, left] : {std::pair{"Pic", 400.0}, std::pair{"Copia", 480.0}}) {
        auto* p = new TdudPictureView(header);
        p->SetName(name);
        p->SetBounds(left, 0, 32, 16);
    }
    // Works on a copy because the table is constant. Each source holds "@" twice, once for saving
    // and once for loading drawn.bmp, and both have to become the same folder before the text goes
    // to the report.
    std::string source = GetParam().Source;
    for (size_t at = source.find('@'); at != std::string::npos; at = source.find('@', at))
        source.replace(at, 1, dir.Path());
    list.Report->SetScriptLanguage(GetParam().Language);
    list.Report->ScriptText().SetText(source);
    // The script runs in here, so the views, the language and the text all have to be in place
    // before this call.
    ASSERT_TRUE(list.Report->PrepareReport()) << list.Report->Errors().Text();
    // The first half describes Pic and the second Copia. The script reads them after freeing its
    // PNG, so the values come from what the views themselves hold.
    EXPECT_EQ(list.Report->Variables().GetVariable("seen").AsString(), "TPngImage 32x16 TPngImage 32x16");

    // Both prepared views hold the PNG and draw it: red on the left, blue
    // on the right.
    TdudReportPage* page = list.Store().GetPage(0);
    ASSERT_NE(page, nullptr);
    for (const char* name : {"Pic", "Copia"}) {
        SCOPED_TRACE(name);
        // Looks on the prepared page, not in the template where the views were created, so this
        // checks what preparing carried over.
        TdudPictureView* view = PictureNamed(*page, name);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(dynamic_cast<TPngImage*>(view->Picture().Graphic()), nullptr);
        EXPECT_EQ(view->Picture().Width(), 32);
        EXPECT_EQ(view->Picture().Height(), 16);
        TBitmap target;
        target.SetSize(32, 16);
        // At scale 1 the negative offsets cancel the view's place on the page, so its top left
        // corner lands on pixel 0, 0. Without them a view 400 from the left would miss the 32
        // pixel wide target.
        view->Draw(target.Canvas(), 1, 1, -view->AbsLeft(), -view->AbsTop());
        // The colours meet at x = 16: 4 and 12 fall in the red half, 20 and 28 in the blue one.
        // The points keep clear of the seam and the outer edges, and row 8 is halfway down.
        for (auto [x, want] :
             {std::pair{4, clRed}, std::pair{12, clRed}, std::pair{20, clBlue}, std::pair{28, clBlue}})
            EXPECT_EQ(target.Pixel(x, 8), want) << x;
    }
}

INSTANTIATE_TEST_SUITE_P(FourLanguages, PictureFromScripts, ::testing::ValuesIn(kPictureScripts),
                         [](const ::testing::TestParamInfo<PictureScript>& info) {
                             // GoogleTest allows only letters, digits and underscores in a test
                             // name, so "C++Script" becomes "CScript". The names also have to
                             // differ from each other, which the four still do without the plus
                             // signs.
                             std::string name = info.param.Language;
                             std::erase(name, '+');
                             return name;
                         });

// Saves a view with a picture, checks which attributes the text uses, then loads that text with
// one attribute added.
TEST(PictureTemplate, KeepsThePictureAsExtraValuesOnly) {
    gui::EnsureGuiApplication();
    TdudReport report(nullptr);
    auto* page = new TdudReportPage(&report);
    page->SetName("Page1");
    auto* view = new TdudPictureView(page);
    view->SetName("Logo");
    view->SetBounds(0, 0, 32, 16);
    // 4 x 3 differs from the view's own 32 x 16, so the size checked after loading can only be
    // that of the picture.
    TBitmap red;
    red.SetSize(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            red.SetPixel(x, y, clRed);
    view->Picture().SetGraphic(&red);
    TStringStream saved("");
    report.SaveToStream(saved);
    const std::string text = saved.DataString();
    // Neither a plain attribute nor a dotted one for a nested property may appear; the picture's
    // data belongs in PropData.
    EXPECT_EQ(text.find("Picture="), std::string::npos) << text;
    EXPECT_EQ(text.find("Picture."), std::string::npos) << text;
    EXPECT_NE(text.find("PropData="), std::string::npos) << text;

    // A "Picture" attribute names no picture: it is passed over.
    TdudReport loaded(nullptr);
    // Puts the extra attribute directly before PropData, in the element of the view. Its value is
    // the name of an object that does exist in the template, so a loader that took it for a
    // reference would find something to assign.
    TStringStream in(text.substr(0, text.find("PropData=")) + "Picture=\"Page1\" " +
                     text.substr(text.find("PropData=")));
    loaded.LoadFromStream(in);
    auto* copy = dynamic_cast<TdudPictureView*>(loaded.FindObject("Logo"));
    ASSERT_NE(copy, nullptr);
    // The size shows that the data in PropData was still read after the foreign attribute.
    EXPECT_EQ(copy->Picture().Width(), 4);
    EXPECT_EQ(copy->Picture().Height(), 3);
    // Being passed over also means silently: the attribute must not add an entry to the error
    // list.
    EXPECT_EQ(loaded.Errors().Count(), 0) << loaded.Errors().Text();
}
