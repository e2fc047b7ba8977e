// The graphics library module: registrations and the one dispatcher that
// serves every member.
#include "script/sx_igraphicsrtti.h"
#include "script/detail/sx_hostobjects.h"

#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "framework/Reflection.h"
#include "framework/Text.h"
#include "gui/ColorNames.h"
#include "gui/Graphics.h"
#include "gui/Images.h"
#include "script/sx_iclassesrtti.h"

using framework::ClassInfo;
using framework::PropertyInfo;
using framework::PropertyKind;

using script_detail::As;

namespace {

// A graphic or a canvas may be freed behind the script's back (a picture
// cleared, replaced or loaded anew frees its graphic, and the graphic's
// canvas with it); the handle table retires its handle then. What the
// module keeps about such objects is therefore keyed by their handles, never
// by their addresses: a handle is never given again, while an address is
// soon taken by a new object, which must not inherit the old one's entries.
framework::handles::Handle HandleOf(const TObject* Object) {
    // Enters the object in the handle table with no class named. Both maps below are written and
    // searched by this value, so they depend on an object already in the table getting its present
    // handle back.
    return framework::handles::Add(const_cast<TObject*>(Object), nullptr);
}

// Drops the entries of objects whose handles are retired, now and then as
// the map grows, so that a long-running script does not pile them up.
template <class Map>
void InsertPruning(Map& map, framework::handles::Handle Key, const typename Map::mapped_type& Value) {
    // The threshold is static inside a template, so each map type has its own. The sweep runs
    // before the insertion once the map holds pruneAt entries, and the threshold then moves to
    // twice what survived, at least 64: 40 survivors set it to 80, 10 leave it at 64. With a fixed
    // threshold, a map of 64 live entries would be swept at every insertion.
    static size_t pruneAt = 64;
    if (map.size() >= pruneAt) {
        std::erase_if(map, [](const auto& entry) { return !framework::handles::IsValid(entry.first); });
        pruneAt = std::max<size_t>(64, 2 * map.size());
    }
    map[Key] = Value;
}

// A canvas the script made and frees: the handles of its font, pen and
// brush go with it.
void DestroyCanvas(void* p) {
    // The parts are reached through the canvas, so their handles are forgotten while it still
    // exists and the object itself goes last.
    auto* canvas = dynamic_cast<TCanvas*>(static_cast<TObject*>(p));
    if (canvas)
        for (TObject* part : {static_cast<TObject*>(&canvas->Font()), static_cast<TObject*>(&canvas->Pen()),
                              static_cast<TObject*>(&canvas->Brush())})
            framework::handles::Forget(part);
    script_detail::DestroyObject(p);
}

// Goes to TObject before void, as the void pointers of this module stand for a TObject and
// DestroyCanvas casts them back that way. A direct cast from T would give another address for a
// class whose TObject part does not lie at its start.
template <class T> void* Make() {
    return static_cast<void*>(static_cast<TObject*>(new T()));
}

// The canvases of bitmaps handed to scripts, so that Pixels reaches the
// bitmap's pixels: the canvas's handle and the bitmap's.
std::map<framework::handles::Handle, framework::handles::Handle>& RasterOfCanvas() {
    static std::map<framework::handles::Handle, framework::handles::Handle> map;
    return map;
}

void NoteRasterOfCanvas(TCanvas* Canvas, TRasterGraphic* Pixels) {
    InsertPruning(RasterOfCanvas(), HandleOf(Canvas), HandleOf(Pixels));
}

// The bitmap whose pixels a canvas draws into, or nullptr for a canvas of
// none (a recording one). The bitmap lives while its canvas's handle does.
TRasterGraphic* RasterOf(TCanvas* Canvas) {
    // Resolves the bitmap's handle at each call, so no address is kept between calls. PixelOf and
    // SetPixelOf take nullptr as the sign to do without pixels.
    auto it = RasterOfCanvas().find(HandleOf(Canvas));
    if (it == RasterOfCanvas().end()) return nullptr;
    return As<TRasterGraphic>(framework::handles::Resolve(it->second));
}

// Sizes set one at a time: an image with no height has no width either,
// so a width set first is kept here, by the graphic's handle, until the
// height comes.
std::map<framework::handles::Handle, TSize>& PendingSizes() {
    static std::map<framework::handles::Handle, TSize> map;
    return map;
}

const ClassInfo& FontClass();
const ClassInfo& PenClass();
const ClassInfo& BrushClass();

Variant Handle(TObject* o, const ClassInfo& cls) {
    return sxObjectToHandle(static_cast<void*>(o), &cls);
}

} // namespace

// Value is what the caller set, in its own unit, and PixelsOfValue the height it makes; both
// bounds are allowed. The unit picks the range in the message: equal numbers mean pixels, -10000
// to 10000, otherwise points, 10000 * 72 / 96 = 7500. A Size of 8000 at 96 pixels per inch makes
// 10667 pixels and is refused with -7500 to 7500.
void sxCheckFontHeight(const char* Name, long long Value, long long PixelsOfValue) {
    if (PixelsOfValue >= -sxMaxFontHeight && PixelsOfValue <= sxMaxFontHeight) return;
    const long long most = Value == PixelsOfValue ? sxMaxFontHeight : sxMaxFontHeight * 72LL / 96;
    throw EConvertError(std::string("Invalid property value ") + Name + "=\"" + std::to_string(Value) +
                        "\" (" + std::to_string(-most) + " to " + std::to_string(most) + ")");
}

namespace {

// Built once, on the first call, and returned by reference from then on, as the other class
// functions here do. The address matters: CallMethod, GetProp and SetProp tell classes apart by
// comparing pointers, so a second copy of a ClassInfo would match none of their branches.
const ClassInfo& FontClass() {
    static ClassInfo c = [] {
        ClassInfo info("TFont", sxTPersistentClass(), Make<TFont>, script_detail::DestroyObject);
        info.AddProperty({"Color", PropertyKind::Integer, "TColor",
                          [](void* p) { return Variant(As<TFont>(p)->Color()); },
                          [](void* p, const Variant& v) { As<TFont>(p)->SetColor(v.AsInteger()); }, nullptr});
        info.AddProperty({"Height", PropertyKind::Integer, "",
                          [](void* p) { return Variant(As<TFont>(p)->Height()); },
                          [](void* p, const Variant& v) {
                              // The value is passed twice because a height is already in pixels,
                              // which makes the message name the pixel range. The check comes
                              // before SetHeight, so a refused value leaves the font as it was.
                              sxCheckFontHeight("Height", v.AsInteger(), v.AsInteger());
                              As<TFont>(p)->SetHeight(v.AsInteger());
                          },
                          nullptr});
        info.AddProperty({"Name", PropertyKind::String, "",
                          [](void* p) { return Variant(As<TFont>(p)->Name()); },
                          [](void* p, const Variant& v) { As<TFont>(p)->SetName(v.AsString()); }, nullptr});
        info.AddProperty({"Pitch", PropertyKind::Enumeration, "TFontPitch",
                          [](void* p) { return Variant(static_cast<int>(As<TFont>(p)->Pitch())); },
                          [](void* p, const Variant& v) {
                              As<TFont>(p)->SetPitch(static_cast<TFontPitch>(v.AsInteger()));
                          },
                          nullptr});
        info.AddProperty(
            {"Size", PropertyKind::Integer, "", [](void* p) { return Variant(As<TFont>(p)->Size()); },
             [](void* p, const Variant& v) {
                 TFont* f = As<TFont>(p);
                 // Turns points into pixels at the font's own resolution before the check: 12
                 // points at 96 pixels per inch are 12 * 96 / 72 = 16 pixels. The product is taken
                 // in double, so a huge size meets the range check instead of overflowing on the
                 // way.
                 sxCheckFontHeight("Size", v.AsInteger(),
                                   std::llround(double(v.AsInteger()) * f->PixelsPerInch() / 72.0));
                 f->SetSize(v.AsInteger());
             },
             nullptr});
        info.AddProperty({"Style", PropertyKind::Set, "TFontStyles",
                          [](void* p) { return Variant(static_cast<int>(As<TFont>(p)->Style())); },
                          [](void* p, const Variant& v) {
                              // Keeps the low four bits, one for each name registered in
                              // TFontStyles; 19 (16 + 2 + 1) becomes 3.
                              As<TFont>(p)->SetStyle(static_cast<TFontStyles>(v.AsInteger() & 15));
                          },
                          nullptr});
        return info;
    }();
    return c;
}

const ClassInfo& PenClass() {
    static ClassInfo c = [] {
        ClassInfo info("TPen", sxTPersistentClass(), Make<TPen>, script_detail::DestroyObject);
        info.AddProperty({"Color", PropertyKind::Integer, "TColor",
                          [](void* p) { return Variant(As<TPen>(p)->Color()); },
                          [](void* p, const Variant& v) { As<TPen>(p)->SetColor(v.AsInteger()); }, nullptr});
        info.AddProperty({"Style", PropertyKind::Enumeration, "TPenStyle",
                          [](void* p) { return Variant(static_cast<int>(As<TPen>(p)->Style())); },
                          [](void* p, const Variant& v) {
                              // Checked before the cast, as a script can pass any number; one
                              // below psSolid or above psInsideFrame raises the error and leaves
                              // the pen as it was. The brush style follows the same rule.
                              int s = v.AsInteger();
                              if (s < psSolid || s > psInsideFrame)
                                  throw EConvertError("Pen style out of range");
                              As<TPen>(p)->SetStyle(static_cast<TPenStyle>(s));
                          },
                          nullptr});
        info.AddProperty({"Width", PropertyKind::Integer, "",
                          [](void* p) { return Variant(As<TPen>(p)->Width()); },
                          [](void* p, const Variant& v) { As<TPen>(p)->SetWidth(v.AsInteger()); }, nullptr});
        return info;
    }();
    return c;
}

const ClassInfo& BrushClass() {
    static ClassInfo c = [] {
        ClassInfo info("TBrush", sxTPersistentClass(), Make<TBrush>, script_detail::DestroyObject);
        info.AddProperty({"Color", PropertyKind::Integer, "TColor",
                          [](void* p) { return Variant(As<TBrush>(p)->Color()); },
                          [](void* p, const Variant& v) { As<TBrush>(p)->SetColor(v.AsInteger()); },
                          nullptr});
        info.AddProperty({"Style", PropertyKind::Enumeration, "TBrushStyle",
                          [](void* p) { return Variant(static_cast<int>(As<TBrush>(p)->Style())); },
                          [](void* p, const Variant& v) {
                              int s = v.AsInteger();
                              if (s < bsSolid || s > bsDiagCross)
                                  throw EConvertError("Brush style out of range");
                              As<TBrush>(p)->SetStyle(static_cast<TBrushStyle>(s));
                          },
                          nullptr});
        return info;
    }();
    return c;
}

// Has no creator function, as CREATE in CallMethod makes a TUnboundCanvas itself before it comes
// to asking CanCreate. The destroyer is DestroyCanvas, because the getters below give out handles
// to the canvas's parts that must be retired with it.
const ClassInfo& CanvasClass() {
    static ClassInfo c = [] {
        // Canvases come from bitmaps, metafiles and forms; one a script makes
        // on its own has nothing to draw on.
        ClassInfo info("TCanvas", sxTPersistentClass(), nullptr, DestroyCanvas);
        // With no setter, a script cannot replace the brush, font or pen of a canvas. The getter
        // hands out the canvas's own object, so setting Canvas.Brush.Color changes it in place.
        info.AddProperty({"Brush", PropertyKind::Class, "TBrush",
                          [](void* p) { return Handle(&As<TCanvas>(p)->Brush(), BrushClass()); }, nullptr,
                          nullptr});
        info.AddProperty({"Font", PropertyKind::Class, "TFont",
                          [](void* p) { return Handle(&As<TCanvas>(p)->Font(), FontClass()); }, nullptr,
                          nullptr});
        info.AddProperty({"Pen", PropertyKind::Class, "TPen",
                          [](void* p) { return Handle(&As<TCanvas>(p)->Pen(), PenClass()); }, nullptr,
                          nullptr});
        return info;
    }();
    return c;
}
// Without a creator function, a plain TGraphic ends in the abstract class error of CREATE. It
// still carries the members its descendants share: TMetafile and TBitmap load, save and take sizes
// through the branches for this class.
const ClassInfo& GraphicClass() {
    static const ClassInfo c("TGraphic", sxTPersistentClass(), nullptr, script_detail::DestroyObject);
    return c;
}
const ClassInfo& PictureClass() {
    static const ClassInfo c("TPicture", sxTPersistentClass(), Make<TPicture>, script_detail::DestroyObject);
    return c;
}
const ClassInfo& MetafileClass() {
    static const ClassInfo c("TMetafile", &GraphicClass(), Make<TMetafile>, script_detail::DestroyObject);
    return c;
}
const ClassInfo& MetafileCanvasClass() {
    static const ClassInfo c("TMetafileCanvas", &CanvasClass(), nullptr, script_detail::DestroyObject);
    return c;
}
const ClassInfo& BitmapClass() {
    static const ClassInfo c("TBitmap", &GraphicClass(), Make<TBitmap>, script_detail::DestroyObject);
    return c;
}

TGraphic& GraphicArg(TsxMethodHelper* c, int i) {
    return *As<TGraphic>(sxObjectArg(c->GetVParam(i), &GraphicClass()));
}

// A canvas a script makes on its own: it has no device to draw on, so its
// font, pen and brush keep what is set while every drawing, measuring and
// pixel call is refused, as on a canvas whose handle was never given.
class TUnboundCanvas : public TCanvas {
public:
    const char* ClassName() const noexcept override { return "TCanvas"; }
    int PixelsPerInch() const override { return 96; }
    void Line(int, int, int, int) override { Refuse(); }
    void Polyline(std::span<const TPoint>) override { Refuse(); }
    void Polygon(std::span<const TPoint>) override { Refuse(); }
    void Rectangle(int, int, int, int) override { Refuse(); }
    void RoundRect(int, int, int, int, int, int) override { Refuse(); }
    void Ellipse(int, int, int, int) override { Refuse(); }
    void FillRect(const TRect&) override { Refuse(); }
    void FrameRect(const TRect&) override { Refuse(); }
    void TranslucentFillRect(const TRect&, TColor) override { Refuse(); }
    void ExtTextOut(int, int, unsigned, const TRect*, const std::string&, std::span<const int>) override {
        Refuse();
    }
    TSize TextExtent(const std::string&) override { Refuse(); }
    std::vector<int> CharWidths(const std::string&) override { Refuse(); }
    TTextMetric TextMetrics() override { Refuse(); }
    void StretchDraw(const TRect&, const TGraphic&) override { Refuse(); }
    void IntersectClipRect(const TRect&) override { Refuse(); }
    void IntersectClipPolygon(std::span<const TPoint>) override { Refuse(); }
    void IntersectClipEllipse(const TRect&) override { Refuse(); }
    // The clip reset and the state calls do nothing rather than refuse, as there is no device
    // state to keep. SetPixelOf therefore gets past SaveState on such a canvas and is refused at
    // FillRect.
    void ResetClip() override {}
    void SaveState() override {}
    void RestoreState() override {}

    [[noreturn]] static void Refuse() { throw EInvalidOperation("Canvas does not allow drawing"); }
};

// A surface that keeps no pixels to read (a recording canvas) answers
// clNone, as a bitmap does for a pixel outside it.
TColor PixelOf(TCanvas* canvas, int X, int Y) {
    // Tested first, because RasterOf gives nullptr for this canvas as well and the call would
    // answer clNone where an error is due.
    if (dynamic_cast<TUnboundCanvas*>(canvas)) TUnboundCanvas::Refuse();
    TRasterGraphic* raster = RasterOf(canvas);
    return raster ? raster->Pixel(X, Y) : clNone;
}

// A canvas without pixels of its own (a recording one) gets the pixel as a
// one-pixel square of the colour.
void SetPixelOf(TCanvas* canvas, int X, int Y, TColor Color) {
    if (TRasterGraphic* raster = RasterOf(canvas)) {
        raster->SetPixel(X, Y, Color);
        return;
    }
    canvas->SaveState();
    canvas->Brush().SetStyle(bsSolid);
    canvas->Brush().SetColor(Color);
    // The right and bottom edges lie outside the filled area, so the pixel (5, 7) is the rectangle
    // from 5, 7 to 6, 8. The brush was made solid first, since a clear or hatched one would not
    // paint the plain colour.
    canvas->FillRect(Rect(X, Y, X + 1, Y + 1));
    canvas->RestoreState();
}

// Serves the constructors, the methods and the index property registered in TsxGraphicsRTTI. The
// member arrives as an upper case name, and cls is the class it was registered on, not the
// object's own: LoadFromFile on a TBitmap comes with TGraphic's class. Procedures, and a name no
// branch knows, give 0.
Variant CallMethod(void* instance, TsxClassRef cls, const std::string& m, TsxMethodHelper* c) {
    auto i = [c](int n) { return c->GetVParam(n).AsInteger(); };
    if (m == "CREATE") {
        // The class to build can be a descendant of cls. TBitmap registers no constructor, so
        // creating one runs TGraphic's, and made tells which class was asked for.
        TsxClassRef made = sxConstructedClass(c);
        if (cls == &CanvasClass()) return sxConstructed(c, static_cast<TObject*>(new TUnboundCanvas()));
        if (cls == &MetafileCanvasClass()) {
            // The metafile's own canvas: it records into the metafile and
            // lives as long as it; freeing it from the script only lets go.
            TMetafile* mf = As<TMetafile>(sxObjectArg(c->GetVParam(0), &MetafileClass()));
            return sxConstructed(c, static_cast<TObject*>(&mf->Canvas()), false);
        }
        if (!made->CanCreate())
            throw Exception("Cannot create an object of the abstract class " + made->Name());
        return sxConstructed(c, made->CreateInstance());
    }
    // A TMetafileCanvas is served here too, since it inherits these members. Pixels arrives as
    // PIXELS.GET with its two indexes, or as PIXELS.SET with the new colour as the third argument.
    if (cls == &CanvasClass()) {
        auto* canvas = As<TCanvas>(instance);
        if (m == "DRAW")
            canvas->Draw(i(0), i(1), GraphicArg(c, 2));
        else if (m == "ELLIPSE")
            canvas->Ellipse(i(0), i(1), i(2), i(3));
        else if (m == "LINETO")
            canvas->LineTo(i(0), i(1));
        else if (m == "MOVETO")
            canvas->MoveTo(i(0), i(1));
        else if (m == "RECTANGLE")
            canvas->Rectangle(i(0), i(1), i(2), i(3));
        else if (m == "ROUNDRECT")
            canvas->RoundRect(i(0), i(1), i(2), i(3), i(4), i(5));
        else if (m == "STRETCHDRAW")
            canvas->StretchDraw(Rect(i(0), i(1), i(2), i(3)), GraphicArg(c, 4));
        else if (m == "TEXTHEIGHT")
            return Variant(canvas->TextHeight(c->GetVParam(0).AsString()));
        else if (m == "TEXTWIDTH")
            return Variant(canvas->TextWidth(c->GetVParam(0).AsString()));
        else if (m == "TEXTOUT")
            canvas->TextOut(i(0), i(1), c->GetVParam(2).AsString());
        else if (m == "PIXELS.GET")
            return Variant(PixelOf(canvas, i(0), i(1)));
        else if (m == "PIXELS.SET")
            SetPixelOf(canvas, i(0), i(1), i(2));
    } else if (cls == &GraphicClass()) {
        // Only a regular file, as every file a script names.
        if (m == "LOADFROMFILE")
            As<TGraphic>(instance)->LoadFromFile(c->GetVParam(0).AsString(), TFileKind::Regular);
        else if (m == "SAVETOFILE")
            As<TGraphic>(instance)->SaveToFile(c->GetVParam(0).AsString());
    } else if (cls == &PictureClass()) {
        if (m == "LOADFROMFILE")
            As<TPicture>(instance)->LoadFromFile(c->GetVParam(0).AsString(), TFileKind::Regular);
        else if (m == "SAVETOFILE")
            As<TPicture>(instance)->SaveToFile(c->GetVParam(0).AsString());
    }
    return Variant(0);
}

Variant GetProp(void* instance, TsxClassRef cls, const std::string& p) {
    if (cls == &GraphicClass()) {
        auto* g = As<TGraphic>(instance);
        auto it = PendingSizes().find(HandleOf(g));
        // A size still waiting for its other half is answered before the graphic's own, so a
        // script that set Width to 100 reads 100 back although the graphic has no width yet. What
        // is not HEIGHT must be WIDTH here, as TGraphic registers no other property.
        if (it != PendingSizes().end()) return Variant(p == "HEIGHT" ? it->second.cy : it->second.cx);
        if (p == "HEIGHT") return Variant(g->Height());
        if (p == "WIDTH") return Variant(g->Width());
    } else if (cls == &PictureClass()) {
        auto* pic = As<TPicture>(instance);
        if (p == "HEIGHT") return Variant(pic->Height());
        if (p == "WIDTH") return Variant(pic->Width());
        if (p == "GRAPHIC") {
            // Under its own class where scripts know it (a PNG once a
            // library module registered TPngImage), else as a TGraphic.
            TGraphic* g = pic->Graphic();
            if (!g) return Variant(0);
            // The registry is asked by the object's class name. The class found is used when it
            // descends from TGraphic, so that the inherited members stay within reach; an unknown
            // or unrelated one falls back to TGraphic.
            TsxClassRef own = framework::FindClassInfo(g->ClassName());
            return Handle(g, own && own->InheritsFrom(&GraphicClass()) ? *own : GraphicClass());
        }
    } else if (cls == &BitmapClass()) {
        if (p == "CANVAS") {
            auto* bmp = As<TBitmap>(instance);
            TCanvas* canvas = &bmp->Canvas();
            // The handle is made first, so the canvas is named under TCanvas's class before
            // HandleOf, which names none, sees it. Without the note that follows, Pixels would
            // find no bitmap behind the canvas and reads would give clNone.
            Variant handle = sxCanvasHandle(canvas);
            NoteRasterOfCanvas(canvas, bmp);
            return handle;
        }
    }
    return Variant(0);
}

// Sets one side and keeps the other. For an empty bitmap, Width := 100 asks for 100 by 0; the
// bitmap still reports no width, so the pair (100, 0) is kept. Height := 50 then starts from the
// kept pair, asks for 100 by 50, and the entry is erased once the graphic reports both.
void SetProp(void* instance, TsxClassRef cls, const std::string& p, const Variant& v) {
    if (cls != &GraphicClass()) return;
    auto* g = As<TGraphic>(instance);
    const framework::handles::Handle handle = HandleOf(g);
    auto it = PendingSizes().find(handle);
    TSize size = it != PendingSizes().end() ? it->second : TSize{g->Width(), g->Height()};
    if (p == "HEIGHT")
        size.cy = v.AsInteger();
    else if (p == "WIDTH")
        size.cx = v.AsInteger();
    else
        return;
    g->SetSize(size.cx, size.cy);
    if (g->Width() == size.cx && g->Height() == size.cy)
        PendingSizes().erase(handle);
    else
        InsertPruning(PendingSizes(), handle, size);
}

// Makes the classes known by name to the registry, where GetProp looks up the class of a picture's
// graphic. Several entry points call it, since another module may ask for TGraphic or a canvas
// handle before a TsxGraphicsRTTI exists; call_once reduces the repeats, also from several
// threads, to one registration.
void RegisterAll() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const ClassInfo* c : {&FontClass(), &PenClass(), &BrushClass(), &CanvasClass(), &GraphicClass(),
                                   &PictureClass(), &MetafileClass(), &MetafileCanvasClass(), &BitmapClass()})
            framework::RegisterClass(c);
    });
}

} // namespace

TsxClassRef sxTFontClass() {
    return &FontClass();
}
TsxClassRef sxTGraphicClass() {
    RegisterAll();
    return &GraphicClass();
}
TsxClassRef sxTCanvasClass() {
    return &CanvasClass();
}
TsxClassRef sxTBitmapClass() {
    return &BitmapClass();
}

Variant sxCanvasHandle(TCanvas* Canvas) {
    RegisterAll();
    return Handle(Canvas, CanvasClass());
}

Variant sxRasterCanvasHandle(TCanvas* Canvas, TRasterGraphic* Pixels) {
    Variant handle = sxCanvasHandle(Canvas);
    NoteRasterOfCanvas(Canvas, Pixels);
    return handle;
}

// To be called while the canvas still exists. The map entry goes before the handle: once the
// handle is forgotten, HandleOf would give the canvas a new one, and the entry under the old
// handle would not be found.
void sxForgetRasterCanvas(TCanvas* Canvas) {
    RasterOfCanvas().erase(HandleOf(Canvas));
    framework::handles::Forget(static_cast<TObject*>(Canvas));
}

// A method or property declared here needs its branch in CallMethod, GetProp or SetProp, under the
// upper case form of its name and on the same class; without one, a call does nothing and gives 0.
// Ancestors are added before the classes that name them as parent.
TsxGraphicsRTTI::TsxGraphicsRTTI(TsxScript* AScript) : TsxRTTIModule(AScript) {
    RegisterAll();
    TsxScript* s = AScript;
    for (const TColorName& k : kColorNames)
        s->AddConst(k.Name, "Integer", Variant(k.Value));
    // The order of the names fixes their values in scripts, and the properties pass plain numbers,
    // so each list must follow the order of the C++ enumeration it stands for.
    s->AddEnumSet("TFontStyles", "fsBold, fsItalic, fsUnderline, fsStrikeout");
    s->AddEnum("TFontPitch", "fpDefault, fpVariable, fpFixed");
    s->AddEnum("TPenStyle", "psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame");
    s->AddEnum("TPenMode",
               "pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, "
               "pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor");
    s->AddEnum("TBrushStyle",
               "bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, "
               "bsDiagCross");

    TsxCallMethodNewEvent call = CallMethod;
    TsxGetValueEvent get = GetProp;
    TsxSetValueEvent set = SetProp;
    // The properties of these three were described in their ClassInfo objects, so here they need
    // just the constructor, which ends in CreateInstance.
    for (const ClassInfo* c : {&FontClass(), &PenClass(), &BrushClass()})
        if (TsxClassVariable* v = s->AddClass(c, "TPersistent"))
            v->AddConstructor("constructor Create", call);
    if (TsxClassVariable* c = s->AddClass(&CanvasClass(), "TPersistent")) {
        c->AddConstructor("constructor Create", call);
        c->AddMethod("procedure Draw(X, Y: Integer; Graphic: TGraphic)", call);
        c->AddMethod("procedure Ellipse(X1, Y1, X2, Y2: Integer)", call);
        c->AddMethod("procedure LineTo(X, Y: Integer)", call);
        c->AddMethod("procedure MoveTo(X, Y: Integer)", call);
        c->AddMethod("procedure Rectangle(X1, Y1, X2, Y2: Integer)", call);
        c->AddMethod("procedure RoundRect(X1, Y1, X2, Y2, X3, Y3: Integer)", call);
        c->AddMethod("procedure StretchDraw(X1, Y1, X2, Y2: Integer; Graphic: TGraphic)", call);
        c->AddMethod("function TextHeight(const Text: string): Integer", call);
        c->AddMethod("procedure TextOut(X, Y: Integer; const Text: string)", call);
        c->AddMethod("function TextWidth(const Text: string): Integer", call);
        c->AddIndexProperty("Pixels", "Integer, Integer", "TColor", call);
    }
    if (TsxClassVariable* c = s->AddClass(&GraphicClass(), "TPersistent")) {
        c->AddConstructor("constructor Create", call);
        c->AddMethod("procedure LoadFromFile(const Filename: string)", call);
        c->AddMethod("procedure SaveToFile(const Filename: string)", call);
        c->AddProperty("Height", "Integer", get, set);
        c->AddProperty("Width", "Integer", get, set);
    }
    if (TsxClassVariable* c = s->AddClass(&PictureClass(), "TPersistent")) {
        c->AddMethod("procedure LoadFromFile(const Filename: string)", call);
        c->AddMethod("procedure SaveToFile(const Filename: string)", call);
        c->AddProperty("Graphic", "TGraphic", get);
        c->AddProperty("Height", "Integer", get);
        c->AddProperty("Width", "Integer", get);
    }
    s->AddClass(&MetafileClass(), "TGraphic");
    // ReferenceDevice is part of the declaration, but CREATE reads the metafile argument alone.
    if (TsxClassVariable* c = s->AddClass(&MetafileCanvasClass(), "TCanvas"))
        c->AddConstructor("constructor Create(AMetafile: TMetafile; ReferenceDevice: Integer)", call);
    if (TsxClassVariable* c = s->AddClass(&BitmapClass(), "TGraphic"))
        c->AddProperty("Canvas", "TCanvas", get);
}

namespace script_detail {
std::unique_ptr<TsxRTTIModule> CreateGraphicsModule(TsxScript* script) {
    return std::make_unique<TsxGraphicsRTTI>(script);
}
} // namespace script_detail
