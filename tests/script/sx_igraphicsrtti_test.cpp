// The graphics module: colour constants, fonts, pens and brushes reached
// through a bitmap's canvas, and a script's drawing compared with a
// reference picture pixel by pixel.
#include <gtest/gtest.h>

#include "framework/Streams.h"
#include "gui/Application.h"
#include "gui/ColorNames.h"
#include "gui/Images.h"
#include "script/sx_iinterpreter.h"
#include "support/TestSupport.h"

namespace {

std::string RunPascal(const std::string& text, const std::string& file = "") {
    TsxScript s;
    s.AddRTTI();
    s.AddConst("FileName", "String", Variant(file));
    s.SetText(text);
    if (!s.Compile()) return "compile: " + s.ErrorMsg() + " @ " + s.ErrorPos();
    try {
        s.Execute();
    } catch (const Exception& e) {
        return "raised: " + e.Message();
    }
    return s.GetVariables("Out").AsString();
}

TEST(GraphicsModule, ColourConstantsKeepTheirValues) {
    EXPECT_EQ(
        RunPascal("var Out: String; begin Out := Format('%d %d %d %d %d %d', [clRed, clBlue, clBtnFace, "
                  "clMenuBar, clNone, clDefault]) end."),
        "255 16711680 -16777201 -16777186 536870911 536870912");
}

// Every name of the shared colour table is a script constant of its value
// (the report's colour editor reads the same table).
TEST(GraphicsModule, EveryColourNameIsAConstantOfItsValue) {
    std::string program = "var Out: String; begin Out := ''";
    std::string expected;
    for (const TColorName& c : kColorNames) {
        program += std::string(" + IntToStr(") + c.Name + ") + ' '";
        expected += std::to_string(c.Value) + " ";
    }
    EXPECT_EQ(RunPascal(program + " end."), expected);
}

TEST(GraphicsModule, FontsPensAndBrushesKeepWhatIsSet) {
    EXPECT_EQ(
        RunPascal(
            "var Out: String; f: TFont; p: TPen;\n"
            "begin\n"
            "  f := TFont.Create; f.Name := 'Arial'; f.Size := 12; f.Style := [fsBold, fsUnderline];\n"
            "  p := TPen.Create; p.Width := 3; p.Style := psDot;\n"
            "  Out := f.Name + ' ' + IntToStr(f.Size) + ' ' + IntToStr(f.Style) + ' ' + IntToStr(p.Width) + "
            "' ' + IntToStr(p.Style);\n"
            "  f.Free; p.Free;\n"
            "end."),
        "Arial 12 5 3 2");
    // A canvas of its own keeps its drawing objects but has nothing to draw on.
    EXPECT_EQ(
        RunPascal("var Out: String; c: TCanvas;\n"
                  "begin c := TCanvas.Create; c.Font.Size := 14; c.Pen.Width := 2; c.Brush.Color := clRed;\n"
                  "Out := Format('%d %d %d', [c.Font.Size, c.Pen.Width, c.Brush.Color]); c.Free end."),
        "14 2 255");
    for (const char* call :
         {"c.Rectangle(0, 0, 5, 5)", "c.TextOut(1, 1, 'a')", "Out := IntToStr(c.TextWidth('a'))",
          "c.Pixels[1, 1] := clRed", "Out := IntToStr(c.Pixels[1, 1])"})
        EXPECT_EQ(RunPascal(std::string("var Out: String; c: TCanvas;\nbegin c := TCanvas.Create;\n"
                                        "try ") +
                            call + " finally c.Free end end."),
                  "raised: Canvas does not allow drawing")
            << call;
    EXPECT_EQ(RunPascal("var Out: String; g: TGraphic; begin g := TGraphic.Create end."),
              "raised: Cannot create an object of the abstract class TGraphic");
}

// The drawing of the reference picture tests/fixtures/script/canvas.bmp.
const char* const kDrawing =
    "var Out: String; b: TBitmap; c: TCanvas;\n"
    "begin\n"
    "  b := TBitmap.Create;\n"
    "  b.Width := 40; b.Height := 30;\n"
    "  c := b.Canvas;\n"
    "  c.Pen.Color := clWhite; c.Brush.Color := clWhite; c.Rectangle(0, 0, 40, 30);\n"
    "  c.Pen.Color := clBlue; c.Brush.Color := clRed; c.Rectangle(2, 2, 20, 15);\n"
    "  c.Pen.Color := clGreen; c.MoveTo(0, 25); c.LineTo(40, 25);\n"
    "  c.Pen.Color := clBlack; c.Brush.Color := clYellow; c.Ellipse(22, 2, 38, 18);\n"
    "  c.Pixels[39, 29] := clFuchsia;\n"
    "  Out := Format('%d %d %d %d %d', [c.Pixels[10, 8], c.Pixels[2, 2], c.Pixels[5, 25], c.Pixels[30, 10], "
    "c.Pixels[39, 29]]);\n"
    "  b.SaveToFile(FileName);\n"
    "  b.Free;\n"
    "end.";

TEST(GraphicsModule, AScriptsDrawingMatchesTheReferencePicture) {
    gui::EnsureWidgetApplication();
    testsupport::TempDir dir;
    std::string drawn = dir.File("drawn.bmp");
    EXPECT_EQ(RunPascal(kDrawing, drawn), "255 16711680 32768 65535 16711935");
    TBitmap got, want;
    got.LoadFromFile(drawn);
    want.LoadFromFile(testsupport::SourceDir() + "/tests/fixtures/script/canvas.bmp");
    ASSERT_EQ(got.Width(), want.Width());
    ASSERT_EQ(got.Height(), want.Height());
    int differ = 0;
    for (int y = 0; y < want.Height(); ++y)
        for (int x = 0; x < want.Width(); ++x)
            if (got.Pixel(x, y) != want.Pixel(x, y)) ++differ;
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(
        RunPascal("var Out: String; p: TPicture; b: TBitmap;\n"
                  "begin p := TPicture.Create; p.LoadFromFile(FileName);\n"
                  "b := TBitmap.Create; b.LoadFromFile(FileName);\n"
                  "Out := Format('%dx%d %dx%d', [p.Width, p.Height, b.Width, b.Height]); p.Free; b.Free end.",
                  drawn),
        "40x30 40x30");
}

// A metafile's canvas keeps no pixels: a pixel set is recorded as a
// one-pixel square, and reading one answers clNone, as outside a bitmap.
TEST(GraphicsModule, PixelsOnAMetafilesCanvasAreRecorded) {
    gui::EnsureWidgetApplication();
    testsupport::TempDir dir;
    const std::string file = dir.File("pixels.mtvp");
    EXPECT_EQ(
        RunPascal("var Out: String; m: TMetafile; c: TMetafileCanvas;\n"
                  "begin m := TMetafile.Create;\n"
                  "try m.Width := 10; m.Height := 10; c := TMetafileCanvas.Create(m, 0);\n"
                  "  try c.Pixels[3, 4] := clRed; c.Pixels[6, 1] := clBlue; Out := IntToStr(c.Pixels[3, 4])\n"
                  "  finally c.Free end;\n"
                  "  m.SaveToFile(FileName)\n"
                  "finally m.Free end end.",
                  file),
        std::to_string(clNone));
    TMetafile recorded;
    recorded.LoadFromFile(file);
    TBitmap shown;
    shown.SetSize(10, 10);
    shown.Canvas().Brush().SetColor(clWhite);
    shown.Canvas().FillRect(Rect(0, 0, 10, 10));
    shown.Canvas().Draw(0, 0, recorded);
    EXPECT_EQ(shown.Pixel(3, 4), clRed);
    EXPECT_EQ(shown.Pixel(6, 1), clBlue);
    EXPECT_EQ(shown.Pixel(4, 4), clWhite);
    EXPECT_EQ(shown.Pixel(3, 5), clWhite);
}

// A picture frees its graphic when it is cleared, given another picture or
// loaded anew, and the bitmap's canvas with its font goes with it: what a
// script kept of them is refused at its next use instead of reaching freed
// memory. Before that, each reads as it should.
TEST(GraphicsModule, WhatAScriptKeptOfAPicturesGraphicIsRefusedOnceThePictureFreesIt) {
    testsupport::TempDir dir;
    const std::string file = dir.File("kept.bmp");
    {
        TBitmap white;
        white.SetSize(7, 5);
        white.SaveToFile(file);
    }
    struct Use {
        const char* Kept;
        const char* Before;
    } uses[] = {
        {"IntToStr(G.Width)", "7"}, {"IntToStr(C.Pixels[1, 1])", "16777215"}, {"IntToStr(F.Size)", "8"}};
    for (const Use& use : uses)
        for (const std::string how : {"", "P.Assign(nil)", "P.Assign(Q)", "P.LoadFromFile(FileName)"}) {
            SCOPED_TRACE(std::string(use.Kept) + " after " + (how.empty() ? "nothing" : how));
            const std::string program =
                "var Out: String; P, Q: TPicture; G: TGraphic; B: TBitmap; C: TCanvas; F: TFont;\n"
                "begin P := TPicture.Create; Q := TPicture.Create;\n"
                "try P.LoadFromFile(FileName); Q.LoadFromFile(FileName);\n"
                "  G := P.Graphic; B := TBitmap(G); C := B.Canvas; F := C.Font; F.Size := 8;\n  " +
                how + ";\n  Out := " + use.Kept + "\nfinally P.Free; Q.Free end end.";
            EXPECT_EQ(RunPascal(program, file),
                      how.empty() ? use.Before : "raised: Invalid object reference");
        }
}

} // namespace
