// The graphics library module: colours, fonts, pens, brushes, canvases and
// pictures of the drawing layer (gui) for scripts.
#pragma once

#include "script/sx_iinterpreter.h"

class TObject;
class TCanvas;
class TRasterGraphic;

class TsxGraphicsRTTI : public TsxRTTIModule {
public:
    explicit TsxGraphicsRTTI(TsxScript* AScript);
};

// The tallest font a script or a template may set, in pixels (about 7500
// points): past it the text layout's line heights no longer hold in its
// integers, and a saved report whose line spacing was checked against them
// did not read back. Font heights beyond it, either sign, are refused with
// EConvertError "Invalid property value Height="..." (-10000 to 10000)"
// (Size: the points that make that height).
inline constexpr int sxMaxFontHeight = 10000;
void sxCheckFontHeight(const char* Name, long long Value, long long PixelsOfValue);

TsxClassRef sxTFontClass();
// The class other modules' pictures descend from (a report's PNG and JPEG
// images), so that the canvas and the TGraphic members take them.
TsxClassRef sxTGraphicClass();
TsxClassRef sxTCanvasClass();
TsxClassRef sxTBitmapClass();
// The handle of a canvas for scripts; the forms module hands out forms'
// canvases through it. A canvas named here is forgotten by the handle table
// when the caller destroys it (framework::handles::Forget).
Variant sxCanvasHandle(TCanvas* Canvas);
// The same for a canvas that draws into Pixels, so that the script's Pixels
// reach them; the caller says when the canvas is gone (sxForgetRasterCanvas).
Variant sxRasterCanvasHandle(TCanvas* Canvas, TRasterGraphic* Pixels);
void sxForgetRasterCanvas(TCanvas* Canvas);
