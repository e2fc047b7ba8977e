// Printable components and views: data binding, fills, hyperlinks, the
// drawing sequence every output shares, the print cycle, shapes, and the
// object model of text, picture and line views.
#include "report/dudViews.h"

#include <cmath>

#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "gui/Images.h"
#include "platform/ScopeExit.h"
#include "report/detail/dudClassBuilder.h"
#include "report/detail/dudDeviceCoordinates.h"
#include "report/dudDataSets.h"
#include "report/dudReport.h"
#include "report/dudRes.h"
#include "report/dudVariables.h"
#include "report/dudXML.h"
#include "report/dudXMLSerializer.h"
#include "script/sx_igraphicsrtti.h"

using report_detail::ClassBuilder;

namespace {

// Every device coordinate of a view's drawing: a stored size or place may
// be far beyond what an int holds.
int R(double v) {
    // The conversions in this file go through DeviceCoordinate because a plain cast of a double
    // outside the range of int is undefined in C++.
    return report_detail::DeviceCoordinate(v);
}

// Builds one attribute with a leading blank, so that the Diff methods can append several in a row:
// Cursor and 2 give Cursor="2" after a blank. Value is inserted as it stands, which is why free
// text must pass through dudStrToXML first.
std::string Attr(const std::string& Name, const std::string& Value) {
    return " " + Name + "=\"" + Value + "\"";
}

// A static inside a function is built on the first call, so a class info can ask for its table at
// any moment without depending on the order in which global objects are initialised. The tables
// below work the same way.
const TdudEnumInfo& ShiftModeInfo() {
    static const TdudEnumInfo info{"TdudShiftMode", {"smDontShift", "smAlways", "smWhenOverlapped"}};
    return info;
}
const TdudEnumInfo& VisibilityInfo() {
    static const TdudEnumInfo info{"TdudVisibilityType", {"vsPreview", "vsExport", "vsPrint"}};
    return info;
}
const TdudEnumInfo& AnchorsInfo() {
    static const TdudEnumInfo info{"TdudAnchorsKind", {"fraLeft", "fraTop", "fraRight", "fraBottom"}};
    return info;
}
const TdudEnumInfo& RestrictionsInfo() {
    static const TdudEnumInfo info{"TdudRestriction",
                                   {"rfDontModify", "rfDontSize", "rfDontMove", "rfDontDelete", "rfDontEdit",
                                    "rfDontEditInPreview", "rfDontCopy"}};
    return info;
}
const TdudEnumInfo& HyperlinkKindInfo() {
    static const TdudEnumInfo info{
        "TdudHyperlinkKind",
        {"hkURL", "hkAnchor", "hkPageNumber", "hkDetailReport", "hkDetailPage", "hkCustom", "hkNone"}};
    return info;
}
const TdudEnumInfo& ProcessAtInfo() {
    static const TdudEnumInfo info{"TdudProcessAtMode",
                                   {"paDefault", "paReportFinished", "paReportPageFinished", "paPageFinished",
                                    "paColumnFinished", "paDataFinished", "paGroupFinished", "paCustom"}};
    return info;
}
const TdudEnumInfo& StretchModeInfo() {
    static const TdudEnumInfo info{"TdudStretchMode", {"smDontStretch", "smActualHeight", "smMaxHeight"}};
    return info;
}
const TdudEnumInfo& ShapeKindInfo() {
    static const TdudEnumInfo info{"TdudShapeKind",
                                   {"skRectangle", "skRoundRectangle", "skEllipse", "skTriangle", "skDiamond",
                                    "skDiagonal1", "skDiagonal2"}};
    return info;
}
const TdudEnumInfo& InteractiveInfo() {
    static const TdudEnumInfo info{"TdudInteractiveHighlightEvent",
                                   {"ihNone", "ihClick", "ihEnter", "ieLeave"}};
    return info;
}
const TdudEnumInfo& FormatKindInfo() {
    static const TdudEnumInfo info{"TdudFormatKind", {"fkText", "fkNumeric", "fkDateTime", "fkBoolean"}};
    return info;
}
const TdudEnumInfo& HAlignInfo() {
    static const TdudEnumInfo info{"TdudHAlign", {"haLeft", "haRight", "haCenter", "haBlock"}};
    return info;
}
const TdudEnumInfo& VAlignInfo() {
    static const TdudEnumInfo info{"TdudVAlign", {"vaTop", "vaBottom", "vaCenter"}};
    return info;
}
const TdudEnumInfo& DuplicatesInfo() {
    static const TdudEnumInfo info{"TdudDuplicateMerge", {"dmShow", "dmHide", "dmClear", "dmMerge"}};
    return info;
}
const TdudEnumInfo& UnderlinesInfo() {
    static const TdudEnumInfo info{
        "TdudUnderlinesTextMode",
        {"ulmNone", "ulmUnderlinesAll", "ulmUnderlinesText", "ulmUnderlinesTextAndEmptyLines"}};
    return info;
}

} // namespace

// Font properties as the template stores them.
const TdudClassInfo* dudFontClassInfo() {
    // The lambda runs once, on the first call, and C++ guarantees this even when several threads
    // arrive together. The info is itself a static, so the returned pointer stays valid while the
    // program runs. The StaticClassInfo methods below follow the same pattern.
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TFont", nullptr);
        static const TdudEnumInfo styles{"TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}};
        ClassBuilder<TFont> b(self);
        b.Int("Charset", &TFont::Charset,
              [](TFont* f, int v) { f->SetCharset(static_cast<TFontCharset>(v)); });
        b.Int("Color", &TFont::Color, &TFont::SetColor);
        b.Int("Height", &TFont::Height, [](TFont* f, int v) {
            // The check stands before the assignment, so that if it raises, the font keeps its old
            // height.
            sxCheckFontHeight("Height", v, v);
            f->SetHeight(v);
        });
        b.Str("Name", &TFont::Name, &TFont::SetName);
        b.Set(
            "Style", styles, &TFont::Style, [](TFont* f, int v) { f->SetStyle(static_cast<TFontStyles>(v)); },
            0);
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

const TdudEnumInfo& dudAlignInfo() {
    static const TdudEnumInfo info{
        "TdudAlign",
        {"baNone", "baLeft", "baRight", "baCenter", "baWidth", "baBottom", "baClient", "baHidden"}};
    return info;
}

// ---- TdudHyperlink ------------------------------------------------------------------------

bool TdudHyperlink::IsEmpty() const {
    // Only the field that belongs to Kind counts: a detail page link with a filled Value but no
    // DetailPage is still empty. A kind without a case here, such as hkCustom, is reported as not
    // empty.
    switch (Kind) {
    case hkURL:
    case hkAnchor:
    case hkPageNumber:
        return Value.empty();
    case hkDetailPage:
        return DetailPage.empty();
    case hkDetailReport:
        return DetailReport.empty();
    case hkNone:
        return true;
    default:
        return false;
    }
}

// Writes Value into variables of aReport. ReportVariable names one variable or, if it contains the
// separator, several that are paired with the parts of Value by position. When names outnumber
// parts, the last part is repeated: names a;b;c with the value 1;2 give a=1, b=2 and c=2. If the
// split yields no parts, each name receives Value whole.
void TdudHyperlink::AssignVariables(TdudReport* aReport) const {
    if (!aReport) return;
    TdudVariables& vars = aReport->Variables();
    auto set = [&](const std::string& name, const std::string& value) {
        // Sets only variables that already exist; a name the report does not know is skipped
        // instead of created.
        if (vars.IndexOf(name) >= 0) vars.SetVariable(name, Variant(value));
    };
    // Only the first character of ValuesSeparator counts, and an empty one falls back to a
    // semicolon. TdudView::GetData chooses by the same rule, so what it joins is split here at the
    // same character.
    char sep = ValuesSeparator.empty() ? ';' : ValuesSeparator[0];
    if (ReportVariable.find(sep) != std::string::npos) {
        TStringList names, values;
        dudSetCommaText(ReportVariable, names, sep);
        dudSetCommaText(Value, values, sep);
        std::string last = Value;
        for (int i = 0; i < names.Count(); ++i) {
            if (values.Count() > 0 && i < values.Count()) last = values[i];
            set(names[i], last);
        }
    } else {
        set(ReportVariable, Value);
    }
}

void TdudHyperlink::Assign(const TPersistent* Source) {
    // The cast gives null for a null Source as well as for a foreign class, so both cases go to
    // the base class before a single field has been touched. The other Assign methods in this file
    // are built alike.
    if (auto* h = dynamic_cast<const TdudHyperlink*>(Source)) {
        Kind = h->Kind;
        DetailReport = h->DetailReport;
        DetailPage = h->DetailPage;
        Expression = h->Expression;
        ReportVariable = h->ReportVariable;
        Value = h->Value;
        ValuesSeparator = h->ValuesSeparator;
        TabCaption = h->TabCaption;
        return;
    }
    TPersistent::Assign(Source);
}

// Expands to two arguments, a getter and a setter lambda, so that a data member without accessor
// methods can be published. The member must be accessible at the place where the macro is used.
#define DUD_FIELD(Type, Field)                                                                               \
    [](const Type* o) { return o->Field; }, [](Type* o, decltype(Type::Field) v) { o->Field = v; }

const TdudClassInfo* TdudHyperlink::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudHyperlink", nullptr);
        ClassBuilder<TdudHyperlink> b(self);
        b.Str("DetailPage", DUD_FIELD(TdudHyperlink, DetailPage));
        b.Str("DetailReport", DUD_FIELD(TdudHyperlink, DetailReport));
        b.Str("Expression", DUD_FIELD(TdudHyperlink, Expression));
        b.Enum("Kind", HyperlinkKindInfo(), DUD_FIELD(TdudHyperlink, Kind), hkURL);
        b.Str("ReportVariable", DUD_FIELD(TdudHyperlink, ReportVariable));
        b.Str("TabCaption", DUD_FIELD(TdudHyperlink, TabCaption));
        b.Str("Value", DUD_FIELD(TdudHyperlink, Value));
        // Stored only when it differs from the semicolon that GetData and AssignVariables fall
        // back to. An empty separator differs too and is therefore stored, though it acts like the
        // semicolon.
        b.Str("ValuesSeparator", DUD_FIELD(TdudHyperlink, ValuesSeparator)).Stored = [](const TObject* o) {
            return static_cast<const TdudHyperlink*>(o)->ValuesSeparator != ";";
        };
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

void TdudObjectProcessing::Assign(const TPersistent* Source) {
    if (auto* p = dynamic_cast<const TdudObjectProcessing*>(Source)) {
        ProcessAt = p->ProcessAt;
        GroupLevel = p->GroupLevel;
        return;
    }
    TPersistent::Assign(Source);
}

const TdudClassInfo* TdudObjectProcessing::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudObjectProcessing", nullptr);
        ClassBuilder<TdudObjectProcessing> b(self);
        b.Enum("ProcessAt", ProcessAtInfo(), DUD_FIELD(TdudObjectProcessing, ProcessAt), paDefault);
        b.Int("GroupLevel", DUD_FIELD(TdudObjectProcessing, GroupLevel), 0);
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

// ---- Highlights and formats ------------------------------------------------------------------

TdudHighlight::TdudHighlight(TCollection* ACollection)
    : TdudCollectionItem(ACollection), FFont(std::make_unique<TFont>()),
      FFill(std::make_unique<TdudBrushFill>()), FFrame(std::make_unique<TdudFrame>()) {
    // The resolution comes before the size, because a point size turns into a pixel height only
    // with a resolution in place.
    FFont->SetPixelsPerInch(dud_DefaultPPI);
    FFont->SetName("Arial");
    FFont->SetSize(10);
    FFont->SetColor(clRed);
    FFont->SetCharset(dudCharset);
    InitUniqueIndex();
}

TdudHighlight::~TdudHighlight() = default;

// Only a brush fill answers with its background colour here, and SetColor does nothing for the
// other fills. TdudView::Color goes further and also reads a colour from gradient and glass fills.
TColor TdudHighlight::Color() const {
    if (auto* b = dynamic_cast<const TdudBrushFill*>(FFill.get())) return b->BackColor();
    return clTransparent;
}

void TdudHighlight::SetColor(TColor Value) {
    if (auto* b = dynamic_cast<TdudBrushFill*>(FFill.get())) b->SetBackColor(Value);
}

// Hands over the owning pointer itself, since a new type can mean a new fill object. A reference
// obtained from Fill() before this call must not be used afterwards.
void TdudHighlight::SetFillType(TdudFillType Value) {
    dudSetFillType(FFill, Value);
}

void TdudHighlight::SetFill(const TdudCustomFill* Value) {
    dudAssignFill(FFill, Value);
}

// Active is left out of the copy and is also marked below as not stored, so it travels neither
// with a copied highlight nor with a template.
void TdudHighlight::Assign(const TPersistent* Source) {
    if (auto* h = dynamic_cast<const TdudHighlight*>(Source)) {
        FFont->Assign(h->FFont.get());
        SetFill(h->FFill.get());
        FFrame->Assign(h->FFrame.get());
        ApplyFont = h->ApplyFont;
        ApplyFill = h->ApplyFill;
        ApplyFrame = h->ApplyFrame;
        Condition = h->Condition;
        Visible = h->Visible;
        InteractiveType = h->InteractiveType;
        return;
    }
    TdudCollectionItem::Assign(Source);
}

const TdudClassInfo* TdudHighlight::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudHighlight", nullptr);
        ClassBuilder<TdudHighlight> b(self);
        b.Bool("ApplyFont", DUD_FIELD(TdudHighlight, ApplyFont), true);
        b.Bool("ApplyFill", DUD_FIELD(TdudHighlight, ApplyFill), true);
        // The published default is false although a style's ApplyFrame starts as true: a highlight
        // touches the frame only when told to.
        b.Bool("ApplyFrame", DUD_FIELD(TdudHighlight, ApplyFrame), false);
        // The builder's getters receive a const object, but a nested object has to be changeable
        // through its property, hence the const_cast. The view or highlight stays the owner of
        // what is returned.
        b.Obj("Font", dudFontClassInfo(),
              [](const TdudHighlight* h) { return &const_cast<TdudHighlight*>(h)->Font(); });
        // Not stored, because it is merely the background colour of a brush fill, which the Fill
        // property already carries. It can still be read and set by name.
        b.Int("Color", &TdudHighlight::Color, &TdudHighlight::SetColor).Stored = [](const TObject*) {
            return false;
        };
        b.Str("Condition", DUD_FIELD(TdudHighlight, Condition));
        b.Enum("InteractiveType", InteractiveInfo(), DUD_FIELD(TdudHighlight, InteractiveType), ihNone);
        b.Enum("FillType", dudFillTypeInfo(), &TdudHighlight::FillType, &TdudHighlight::SetFillType, ftBrush);
        b.Obj("Fill", TdudCustomFill::StaticClassInfo(),
              [](const TdudHighlight* h) { return &const_cast<TdudHighlight*>(h)->Fill(); });
        b.Obj("Frame", TdudFrame::StaticClassInfo(),
              [](const TdudHighlight* h) { return &const_cast<TdudHighlight*>(h)->Frame(); });
        b.Bool("Visible", DUD_FIELD(TdudHighlight, Visible), true);
        b.Bool("Active", DUD_FIELD(TdudHighlight, Active), false).Stored = [](const TObject*) {
            return false;
        };
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

// The lambda is the item factory: Add yields a TdudHighlight attached to the collection passed in
// as c. The format collection below is set up the same way.
TdudHighlightCollection::TdudHighlightCollection()
    : TdudCollection([](TCollection* c) -> TCollectionItem* { return new TdudHighlight(c); }) {}

void TdudFormat::Assign(const TPersistent* Source) {
    if (auto* f = dynamic_cast<const TdudFormat*>(Source)) {
        DecimalSeparator = f->DecimalSeparator;
        ThousandSeparator = f->ThousandSeparator;
        FormatStr = f->FormatStr;
        Kind = f->Kind;
        return;
    }
    TdudCollectionItem::Assign(Source);
}

const TdudClassInfo* TdudFormat::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudFormat", nullptr);
        ClassBuilder<TdudFormat> b(self);
        b.Str("DecimalSeparator", DUD_FIELD(TdudFormat, DecimalSeparator));
        b.Str("FormatStr", DUD_FIELD(TdudFormat, FormatStr));
        b.Enum("Kind", FormatKindInfo(), DUD_FIELD(TdudFormat, Kind), fkText);
        b.Str("ThousandSeparator", DUD_FIELD(TdudFormat, ThousandSeparator));
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

TdudFormatCollection::TdudFormatCollection()
    : TdudCollection([](TCollection* c) -> TCollectionItem* { return new TdudFormat(c); }) {}

// ---- TdudReportComponent ----------------------------------------------------------------------

TdudReportComponent::TdudReportComponent(TComponent* AOwner) : TdudComponent(AOwner) {}

TdudReportComponent::~TdudReportComponent() = default;

const TdudClassInfo* TdudReportComponent::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        // The second argument links to the parent's info. Evaluating it here also makes sure that
        // the parent's info exists before this one is built.
        static TdudClassInfo self("TdudReportComponent", TdudComponent::StaticClassInfo());
        ClassBuilder<TdudReportComponent> b(self);
        b.Str("Description", &TdudComponent::Description, &TdudComponent::SetDescription);
        b.Int("IndexTag", &TdudComponent::IndexTag, &TdudComponent::SetIndexTag).Stored =
            [](const TObject* o) { return static_cast<const TdudComponent*>(o)->IsIndexTagStored(); };
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

void TdudReportComponent::BeforePrint() {
    // The rectangle serves as four numbers: Right holds the width and Bottom the height, not
    // edges. An object at 10, 20 with a size of 30 by 40 is kept as 10, 20, 30, 40, and AfterPrint
    // hands the values to SetBounds in the same order.
    FOriginalRect = dudRect(Left(), Top(), Width(), Height());
}

// Undoes changes of place and size made since BeforePrint, so the two calls must come in pairs;
// without a preceding BeforePrint, outdated bounds would be applied.
void TdudReportComponent::AfterPrint() {
    SetBounds(FOriginalRect.Left, FOriginalRect.Top, FOriginalRect.Right, FOriginalRect.Bottom);
}

TdudRect TdudReportComponent::GetRealBounds() {
    // Here the last two values are real edges in absolute, unscaled coordinates, unlike those in
    // FOriginalRect.
    return dudRect(AbsLeft(), AbsTop(), AbsLeft() + Width(), AbsTop() + Height());
}

void TdudReportComponent::InteractiveDraw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX,
                                          double OffsetY, bool Highlighted, TColor hlColor) {
    // The flag holds only while Draw runs. The scope guard clears it even if Draw raises, and
    // DrawHighlight below already runs with it cleared.
    FHighlighted = true;
    {
        platform::ScopeExit cleanup([&] { FHighlighted = false; });
        Draw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
    }
    // The highlight goes on top of the finished object. It appears on request or, outside design
    // mode, for a selected object.
    if (Highlighted || (!IsDesigning() && IsSelected()))
        DrawHighlight(Canvas, ScaleX, ScaleY, OffsetX, OffsetY, hlColor);
}

void TdudReportComponent::DrawChilds(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX,
                                     double OffsetY, bool Highlighted, bool IsDesigningValue) {
    (void)Highlighted;
    // Walks a copy of the list, so a change to FObjects made while a child is drawing does not
    // invalidate the loop. The caller's Highlighted is not passed on: children are drawn with
    // false and show a highlight only through their own selection.
    for (TdudComponent* c : std::vector<TdudComponent*>(FObjects.List())) {
        auto* rc = dynamic_cast<TdudReportComponent*>(c);
        if (!rc) continue;
        // Set before the owner-draw test, so that children skipped here still learn the design
        // state.
        rc->SetIsDesigning(IsDesigningValue);
        if (!rc->IsOwnerDraw())
            rc->InteractiveDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY, false, clTransparent);
    }
}

void TdudReportComponent::DrawWithChilds(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX,
                                         double OffsetY, bool Highlighted, bool IsDesigningValue) {
    InteractiveDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY, Highlighted);
    DrawChilds(Canvas, ScaleX, ScaleY, OffsetX, OffsetY, Highlighted, IsDesigningValue);
}

void TdudReportComponent::DrawSizeBox(TCanvas& Canvas, double Scale, bool ShowAlways) {
    if (!((IsSelected() && IsDesigning()) || ShowAlways)) return;
    Canvas.Pen().SetStyle(psSolid);
    Canvas.Pen().SetWidth(1);
    Canvas.Pen().SetColor(clWhite);
    // With xor, white inverts whatever lies beneath, so the handles show on light and dark ground
    // alike, and drawing them a second time in the same place removes them.
    Canvas.Pen().SetMode(pmXor);
    // The side is odd so that a handle can be centred on its point: with 5, rows run from 2 above
    // to 2 below. Scales of exactly 0.7 and 1.7 both give 5.
    const int n = Scale < 0.7 ? 3 : Scale <= 1.7 ? 5 : 7;
    auto handle = [&](double x, double y) {
        for (int i = 0; i < n; ++i) {
            int py = R(y * Scale) - n / 2 + i;
            Canvas.Line(R(x * Scale) - n / 2, py, R(x * Scale) + n / 2 + 1, py);
        }
    };
    // A line gets handles only at its start and end; the other two corners and the middles of the
    // sides do not lie on it.
    const bool isLine = dynamic_cast<TdudCustomLineView*>(this) != nullptr;
    double l = AbsLeft(), t = AbsTop(), r = l + Width(), b = t + Height();
    handle(l, t);
    if (!isLine) {
        handle(r, t);
        handle(l, b);
    }
    handle(r, b);
    // The four middles need a single selected object or ShowAlways. FSelectList may be null and is
    // therefore tested before its count.
    if ((ShowAlways || (FSelectList && FSelectList->Count() == 1)) && !isLine) {
        handle((l + r) / 2, t);
        handle((l + r) / 2, b);
        handle(l, (t + b) / 2);
        handle(r, (t + b) / 2);
    }
    // Puts the normal mode back, since anything drawn later with this pen would otherwise invert
    // the picture instead of covering it.
    Canvas.Pen().SetMode(pmCopy);
}

// ---- TdudView ---------------------------------------------------------------------------------

TdudView::TdudView(TComponent* AOwner)
    : TdudReportComponent(AOwner), FFrame(std::make_unique<TdudFrame>()),
      FHyperlink(std::make_unique<TdudHyperlink>()), FFill(std::make_unique<TdudBrushFill>()),
      FProcessing(std::make_unique<TdudObjectProcessing>()) {
    // Set for views in general and cleared again by the constructors of shapes, text, pictures and
    // lines below. A new view class that does not clear it keeps the flag.
    FComponentStyle |= dudBit(csDefaultDiff);
}

TdudView::~TdudView() = default;

const TdudClassInfo* TdudView::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudView", TdudReportComponent::StaticClassInfo());
        ClassBuilder<TdudView> b(self);
        // Anchors are a set held in one number with a bit for each side; left and top are the
        // default.
        b.Set("Anchors", AnchorsInfo(), &TdudComponent::Anchors, &TdudComponent::SetAnchors,
              dudBit(fraLeft) | dudBit(fraTop));
        b.Bool("AllowMirrorMode", &TdudComponent::AllowMirrorMode, &TdudComponent::SetAllowMirrorMode, false);
        b.Enum("Align", dudAlignInfo(), &TdudView::Align, &TdudView::SetAlign, baNone);
        b.Bool("AllowVectorExport", &TdudView::AllowVectorExport, &TdudView::SetAllowVectorExport, true);
        // Not stored because SetPrintable only switches the vsPrint bit of Visibility, which is
        // published further down and carries the same fact.
        b.Bool("Printable", &TdudView::Printable, &TdudView::SetPrintable, true).Stored = [](const TObject*) {
            return false;
        };
        b.Enum("ShiftMode", ShiftModeInfo(), &TdudView::ShiftMode, &TdudView::SetShiftMode, smAlways);
        b.Float("Left", &TdudComponent::Left, &TdudComponent::SetLeft).Stored = [](const TObject* o) {
            return static_cast<const TdudComponent*>(o)->IsLeftStored();
        };
        b.Float("Top", &TdudComponent::Top, &TdudComponent::SetTop).Stored = [](const TObject* o) {
            return static_cast<const TdudComponent*>(o)->IsTopStored();
        };
        b.Float("Width", &TdudComponent::Width, &TdudComponent::SetWidth).Stored = [](const TObject* o) {
            return static_cast<const TdudComponent*>(o)->IsWidthStored();
        };
        b.Float("Height", &TdudComponent::Height, &TdudComponent::SetHeight).Stored = [](const TObject* o) {
            return static_cast<const TdudComponent*>(o)->IsHeightStored();
        };
        b.Int("GroupIndex", &TdudComponent::GroupIndex, &TdudComponent::SetGroupIndex, 0);
        // A qualified call bypasses virtual dispatch, so the property reads the value of
        // TdudComponent even where a descendant reports other restrictions.
        b.Set(
            "Restrictions", RestrictionsInfo(),
            [](const TdudView* v) { return v->TdudComponent::Restrictions(); },
            &TdudComponent::SetRestrictions, 0);
        b.Bool("Visible", &TdudComponent::Visible, &TdudComponent::SetVisible, true);
        b.Str("OnAfterData", DUD_FIELD(TdudView, OnAfterData));
        b.Str("OnAfterPrint", DUD_FIELD(TdudView, OnAfterPrint));
        b.Str("OnBeforePrint", DUD_FIELD(TdudView, OnBeforePrint));
        b.Str("OnContentChanged", DUD_FIELD(TdudView, OnContentChanged));
        b.Str("OnMouseDown", DUD_FIELD(TdudView, OnMouseDown));
        b.Str("OnMouseEnter", DUD_FIELD(TdudView, OnMouseEnter));
        b.Str("OnMouseLeave", DUD_FIELD(TdudView, OnMouseLeave));
        b.Str("OnMouseMove", DUD_FIELD(TdudView, OnMouseMove));
        b.Str("OnMouseUp", DUD_FIELD(TdudView, OnMouseUp));
        b.Str("OnPreviewClick", DUD_FIELD(TdudView, OnPreviewClick));
        b.Str("OnPreviewDblClick", DUD_FIELD(TdudView, OnPreviewDblClick));
        b.Obj("Hyperlink", TdudHyperlink::StaticClassInfo(),
              [](const TdudView* v) { return &const_cast<TdudView*>(v)->Hyperlink(); });
        b.Str("Hint", &TdudView::Hint, &TdudView::SetHint);
        b.Bool("ShowHint", &TdudView::ShowHint, &TdudView::SetShowHint, false);
        b.Set("Visibility", VisibilityInfo(), &TdudView::Visibility, &TdudView::SetVisibility,
              dudBit(vsPreview) | dudBit(vsExport) | dudBit(vsPrint));
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

// The view properties that descendants publish, in one place.
static void PublishViewExtras(TdudClassInfo& Info, bool Data, bool WithFont) {
    // The builder is typed for TdudView but fills the info of a descendant, which works because
    // the accessors used here need nothing beyond TdudView. Text views pass true for both flags,
    // system text leaves out the data binding, and pictures leave out the font.
    ClassBuilder<TdudView> b(Info);
    // BrushStyle and Color are shortcuts into the fill and are not stored, because Fill holds
    // both. URL at the end is likewise a shortcut into Hyperlink.
    b.Enum("BrushStyle", dudBrushStyleInfo(), &TdudView::BrushStyle, &TdudView::SetBrushStyle).Stored =
        [](const TObject*) { return false; };
    b.Int("Color", &TdudView::Color, &TdudView::SetColor).Stored = [](const TObject*) { return false; };
    b.Int("Cursor", &TdudView::Cursor, &TdudView::SetCursor, 0);
    if (Data) {
        b.Str("DataField", &TdudView::DataField, &TdudView::SetDataField);
        b.Ref<decltype(&TdudView::DataSet), decltype(&TdudView::SetDataSet), TdudDataSet>(
            "DataSet", TdudDataSet::StaticClassInfo(), &TdudView::DataSet, &TdudView::SetDataSet);
        b.Str("DataSetName", &TdudView::DataSetName, &TdudView::SetDataSetName);
    }
    // FillType stands ahead of Fill: taken in this order, the right kind of fill object exists
    // before its own properties are set.
    b.Enum("FillType", dudFillTypeInfo(), &TdudView::FillType, &TdudView::SetFillType, ftBrush);
    b.Obj("Fill", TdudCustomFill::StaticClassInfo(),
          [](const TdudView* v) { return &const_cast<TdudView*>(v)->Fill(); });
    if (WithFont) {
        b.Obj("Font", dudFontClassInfo(), [](const TdudView* v) {
             return &const_cast<TdudView*>(v)->Font();
         }).Stored = [](const TObject* o) { return static_cast<const TdudComponent*>(o)->IsFontStored(); };
    }
    b.Obj("Frame", TdudFrame::StaticClassInfo(),
          [](const TdudView* v) { return &const_cast<TdudView*>(v)->Frame(); });
    if (WithFont) b.Bool("ParentFont", &TdudComponent::ParentFont, &TdudComponent::SetParentFont, true);
    b.Obj("Processing", TdudObjectProcessing::StaticClassInfo(),
          [](const TdudView* v) { return &const_cast<TdudView*>(v)->Processing(); });
    b.Str("TagStr", &TdudView::TagStr, &TdudView::SetTagStr);
    b.Str("URL", &TdudView::URL, &TdudView::SetURL).Stored = [](const TObject*) { return false; };
}

void TdudView::SetDataSet(TdudDataSet* Value) {
    BindDataSet(FDataSet, FDataSetName, Value);
}

std::string TdudView::DataSetName() const {
    // A bound data set answers with its current UserName, so a rename shows at once. The stored
    // name counts only while no data set is bound; both fields go to the binding helpers together
    // so that they change together.
    return FDataSet ? FDataSet->UserName() : FDataSetName;
}

void TdudView::SetDataSetName(const std::string& Value) {
    BindDataSetByName(FDataSet, FDataSetName, Value);
}

bool TdudView::IsDataField() const {
    return FDataSet && !FDataField.empty();
}

void TdudView::SetFill(const TdudCustomFill* Value) {
    dudAssignFill(FFill, Value);
}

void TdudView::SetFillType(TdudFillType Value) {
    // An unchanged type leaves the present fill object alone and spares the designer an update.
    if (Value == FillType()) return;
    dudSetFillType(FFill, Value);
    // The inspector of a designer open on the report shows the old fill.
    dudDesignerUpdateInspector(Report());
}

TColor TdudView::Color() const {
    if (auto* b = dynamic_cast<const TdudBrushFill*>(FFill.get())) return b->BackColor();
    if (auto* g = dynamic_cast<const TdudGradientFill*>(FFill.get())) return g->GetColor();
    if (auto* g = dynamic_cast<const TdudGlassFill*>(FFill.get())) return g->Color();
    return clTransparent;
}

// Reaches brush and glass fills only. A gradient is left as it is, although Color() can report a
// colour for it.
void TdudView::SetColor(TColor Value) {
    if (auto* b = dynamic_cast<TdudBrushFill*>(FFill.get()))
        b->SetBackColor(Value);
    else if (auto* g = dynamic_cast<TdudGlassFill*>(FFill.get()))
        g->SetColor(Value);
}

TBrushStyle TdudView::BrushStyle() const {
    // Any other fill answers bsClear, which TdudShapeView::Draw then sets as the brush for a
    // diagonal with such a fill.
    if (auto* b = dynamic_cast<const TdudBrushFill*>(FFill.get())) return b->Style();
    return bsClear;
}

void TdudView::SetBrushStyle(TBrushStyle Value) {
    if (auto* b = dynamic_cast<TdudBrushFill*>(FFill.get())) b->SetStyle(Value);
}

void TdudView::SetURL(const std::string& S) {
    // An empty address is ignored and does not clear the link, so an existing kind and value
    // survive.
    if (S.empty()) return;
    // The first character chooses the kind: @ for a page number, # for an anchor, anything else
    // for an address kept whole. The first two kinds take their value from the rest of the string
    // and limit its length.
    if (S[0] == '@') {
        FHyperlink->Kind = hkPageNumber;
        FHyperlink->Value = Utf8Copy(S, 1, 255);
    } else if (S[0] == '#') {
        FHyperlink->Kind = hkAnchor;
        FHyperlink->Value = Utf8Copy(S, 1, 255);
    } else {
        FHyperlink->Kind = hkURL;
        FHyperlink->Value = S;
    }
}

void TdudView::SetPrintable(bool Value) {
    if (Value)
        FVisibility |= dudBit(vsPrint);
    else
        FVisibility &= ~dudBit(vsPrint);
}

double TdudView::ShadowSize() const {
    return FFrame->DropShadow() ? FFrame->ShadowWidth() : 0;
}

bool TdudView::IsPostProcessAllowed() const {
    // paDefault means that no later processing was asked for; any other moment allows it.
    return FProcessing && FProcessing->ProcessAt != paDefault;
}

TdudRect TdudView::GetExportBounds() {
    return GetRealBounds();
}

// Keeps the canvas, the scale and the pixel edges in fields that DrawBackground, DrawFrame and
// DrawShape read instead of taking parameters. It must therefore run before them, and again
// whenever the bounds change in the middle of drawing.
void TdudView::BeginDraw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
    FCanvas = &Canvas;
    FScaleX = ScaleX;
    FScaleY = ScaleY;
    FOffsetX = OffsetX;
    FOffsetY = OffsetY;
    // Each edge is converted from its own absolute position instead of adding a rounded size to a
    // rounded start. An object from 10 to 21 and its neighbour starting at 21 both convert 31.5 at
    // scale 1.5, so they meet on the same pixel with no gap or overlap.
    FX = R(AbsLeft() * ScaleX + OffsetX);
    FY = R(AbsTop() * ScaleY + OffsetY);
    FX1 = R((AbsLeft() + Width()) * ScaleX + OffsetX);
    FY1 = R((AbsTop() + Height()) * ScaleY + OffsetY);
    if (FFrame->DropShadow()) {
        // The shadow takes its room from inside the bounds, so the body shrinks: bounds from 0 to
        // 100 with a shadow of 4 at scale 2 end at 200 - 8 = 192. This has to precede FDX and FDY,
        // which measure the body alone.
        FX1 -= R(ScaleX * FFrame->ShadowWidth());
        FY1 -= R(ScaleY * FFrame->ShadowWidth());
    }
    FDX = FX1 - FX;
    FDY = FY1 - FY;
    // The line width follows the horizontal scale only, whatever the vertical one is.
    FFrameWidth = R(ScaleX * FFrame->Width());
}

void TdudView::DrawBackground() {
    // While GetVectorGraphic is recording, the fill is drawn only if the caller asked for it.
    // DrawFrame draws nothing at all in that state.
    if (FObjAsMetafile && !FDrawFillOnMetaFile) return;
    const double fw = FFrame->Width();
    int l = FFrame->Has(ftLeft) ? FX - R(fw * FScaleX / 2) : FX;
    int t = FFrame->Has(ftTop) ? FY - R(fw * FScaleY / 2) : FY;
    int r = FFrame->Has(ftRight) ? FX1 + R(fw * FScaleX / 2) + (R(fw * FScaleX) % 2) : FX1;
    int b = FFrame->Has(ftBottom) ? FY1 + R(fw * FScaleY / 2) + (R(fw * FScaleY) % 2) : FY1;
    FFill->Draw(*FCanvas, l, t, r, b, FScaleX, FScaleY);
}

void TdudView::DrawFrame() {
    if (FObjAsMetafile) return;
    FFrame->Draw(*FCanvas, FX, FY, FX1, FY1, FScaleX, FScaleY);
}

void TdudView::Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
    BeginDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
    DrawBackground();
    // Marks the corners in the designer, so that an object without a complete frame can still be
    // seen. The marks come after the background, which would cover them, and before the frame,
    // which may cover them. Objects on data pages get none.
    if (IsDesigning() && !dynamic_cast<TdudDataPage*>(Page()) && FFrame->Typ() != 15) {
        Canvas.Pen().SetColor(clBlack);
        Canvas.Pen().SetStyle(psSolid);
        Canvas.Pen().SetWidth(1);
        Canvas.Line(FX, FY, FX, FY + 3);
        Canvas.Line(FX, FY, FX + 4, FY);
        Canvas.Line(FX, FY1 - 3, FX, FY1);
        Canvas.Line(FX, FY1, FX + 4, FY1);
        Canvas.Line(FX1 - 4, FY, FX1, FY);
        Canvas.Line(FX1, FY, FX1, FY + 3);
        Canvas.Line(FX1 - 4, FY1, FX1, FY1);
        Canvas.Line(FX1, FY1 - 3, FX1, FY1);
    }
    DrawFrame();
}

void TdudView::DrawHighlight(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY,
                             TColor hlColor) {
    (void)hlColor;
    // Computed again because the fields may still describe another canvas, scale or offset from an
    // earlier drawing.
    BeginDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
    Canvas.Pen().SetColor(clRed);
    Canvas.Pen().SetStyle(psDash);
    Canvas.Pen().SetWidth(1);
    Canvas.Brush().SetStyle(bsClear);
    // Two separate tests are at work: the component state decides between a dashed outline and a
    // tint kept one pixel inside, while IsDesigning(), which DrawChilds hands down, adds the box
    // with the IndexTag.
    if (ComponentState() & csDesigning)
        Canvas.Rectangle(FX, FY, FX1, FY1);
    else
        TransparentFillRect(Canvas, FX + 1, FY + 1, FX1 - 1, FY1 - 1, 15780518);
    if (IsDesigning()) {
        // The box is as wide as the object's shorter side and sits at the right edge: a 30 by 10
        // object at scale 1 gives w = 10 and a box from FX1 - 12 to FX1 - 2.
        int w = Height() < Width() ? R(Height() * ScaleY) : R(Width() * ScaleX);
        Canvas.Brush().SetStyle(bsSolid);
        Canvas.Brush().SetColor(clWhite);
        Canvas.Pen().SetColor(8421504);
        Canvas.Pen().SetStyle(psDot);
        Canvas.Rectangle(FX1 - w - 2, FY + 2, FX1 - 2, FY1 - 2);
        // Zero counts as no tag, so the box stays without a number.
        if (IndexTag() != 0) {
            Canvas.Font().SetColor(clRed);
            Canvas.TextOut(FX1 - w, FY + 2, IntToStr(IndexTag()));
        }
    }
}

std::unique_ptr<TMetafile> TdudView::GetVectorGraphic(bool DrawFill) {
    auto meta = std::make_unique<TMetafile>();
    // At least 1 by 1, so that a view without width or height still yields a metafile with a
    // usable size.
    meta->SetSize(std::max(1, R(Width())), std::max(1, R(Height())));
    TCanvas& canvas = meta->Canvas();
    FObjAsMetafile = true;
    FDrawFillOnMetaFile = DrawFill;
    {
        // Runs even if drawing raises. If the flag stayed set, later ordinary drawing would lose
        // its frame. The inner block ends before the return, so the canvas is released before the
        // caller receives the metafile.
        platform::ScopeExit cleanup([&] {
            FObjAsMetafile = false;
            meta->ReleaseCanvas();
        });
        // The negative offset moves the view's corner to the origin: with AbsLeft 50 and scale 1,
        // BeginDraw computes 50 - 50 = 0 for FX.
        DrawClipped(canvas, 1, 1, -AbsLeft(), -AbsTop());
    }
    return meta;
}

// Opens the print cycle. The tag and the link value are saved here as templates, GetData replaces
// them with calculated text, and AfterPrint puts them back so that the next record evaluates the
// expressions again. Of the hyperlink only Value is saved, being the one field of it that GetData
// changes.
void TdudView::BeforePrint() {
    TdudReportComponent::BeforePrint();
    FTempTag = FTagStr;
    FTempHyperlink = FHyperlink->Value;
    if (TdudReport* r = Report()) r->SetSelfValue(this);
}

void TdudView::ExpandVariables(std::string& S) {
    TdudReport* report = Report();
    int i = 1;
    for (;;) {
        // The positions i and j count from 1 while find counts from 0, hence the minus 1 here and
        // the plus 1 below.
        size_t open = S.find('[', static_cast<size_t>(i - 1));
        if (open == std::string::npos) return;
        i = static_cast<int>(open) + 1;
        int j = 0;
        std::string expr = dudGetBrackedVariableW(S, "[", "]", i, j);
        // Equal positions are taken to mean that no complete expression follows, and the remaining
        // text is left as it stands.
        if (i == j) return;
        std::string value = report ? VarToStr(report->Calc(expr)) : std::string();
        // Replaces from i to j inclusive, brackets and all. In A[x]B the positions are 2 and 4, so
        // three characters give way to the value. Without a report the value is empty and the
        // expression simply disappears.
        S.replace(static_cast<size_t>(i - 1), static_cast<size_t>(j - i + 1), value);
        // Goes on behind the inserted value, so brackets inside a result are not evaluated again
        // and a value that contains its own expression cannot keep the loop running. If [x] above
        // yields 10, i moves from 2 to 4, the place of B in A10B.
        i += static_cast<int>(value.size());
    }
}

void TdudView::GetData() {
    TdudReport* report = Report();
    // Repeated here although BeforePrint does the same, since another view may have become the
    // current one in the meantime.
    if (report) report->SetSelfValue(this);
    if (FTagStr.find('[') != std::string::npos) ExpandVariables(FTagStr);
    char sep = FHyperlink->ValuesSeparator.empty() ? ';' : FHyperlink->ValuesSeparator[0];
    // Joins with the character that split the text, so that AssignVariables can later take the
    // parts apart again.
    auto join = [&](const TStringList& parts) {
        std::string s;
        for (int i = 0; i < parts.Count(); ++i)
            s += (i ? std::string(1, sep) : std::string()) + parts[i];
        return s;
    };
    if (FHyperlink->Value.find('[') != std::string::npos) {
        TStringList parts;
        dudSetCommaText(FHyperlink->Value, parts, sep);
        // If the split yields nothing, the whole text becomes the only part and still gets
        // evaluated.
        if (parts.Count() == 0) parts.Add(FHyperlink->Value);
        for (int i = 0; i < parts.Count(); ++i) {
            std::string p = parts[i];
            ExpandVariables(p);
            parts.Put(i, p);
        }
        FHyperlink->Value = join(parts);
    }
    // Runs after the bracket expansion and overwrites its result, so a filled Expression wins over
    // Value. Here each part is an expression as a whole and is calculated without looking for
    // brackets.
    if (!FHyperlink->Expression.empty() && report) {
        TStringList parts;
        dudSetCommaText(FHyperlink->Expression, parts, sep);
        if (parts.Count() == 0) parts.Add(FHyperlink->Expression);
        for (int i = 0; i < parts.Count(); ++i) {
            Variant v = report->Calc(parts[i]);
            std::string text = VarToStr(v);
            // For kinds other than hkURL a string result is turned into a literal of the report's
            // script language, while numbers stay bare. PascalScript makes O'Neil into 'O''Neil';
            // the other languages use double quotes and put a backslash before each inner one.
            if (VarIsStr(v) && FHyperlink->Kind != hkURL) {
                if (SameText(report->ScriptLanguage(), "PascalScript"))
                    text = QuotedStr(text);
                else
                    text = "\"" + StringReplace(text, "\"", "\\\"", rfReplaceAll) + "\"";
            }
            parts.Put(i, text);
        }
        FHyperlink->Value = join(parts);
    }
}

// Restores the texts with expressions saved by BeforePrint. It must not run before the calculated
// texts have been used, because they are lost here.
void TdudView::AfterPrint() {
    TdudReportComponent::AfterPrint();
    FTagStr = FTempTag;
    FHyperlink->Value = FTempHyperlink;
}

void TdudView::MirrorContent(TdudMirrorControlModes Modes) {
    auto swapSides = [&](TdudFrameType a, TdudFrameType b, TdudFrameLine& la, TdudFrameLine& lb) {
        TdudFrameTypes typ = FFrame->Typ();
        bool hasA = dudIn(typ, a), hasB = dudIn(typ, b);
        // If exactly one of the two sides is drawn, flipping both bits moves it across: left alone
        // becomes right alone. With both or neither drawn there is nothing to exchange.
        if (hasA != hasB) {
            typ ^= dudBit(a) | dudBit(b);
            FFrame->SetTyp(typ);
        }
        // The frame keeps its line objects, so only their contents change places, by way of a
        // temporary line. This happens even when the drawn sides stay the same, because the two
        // lines can differ in width or colour.
        TdudFrameLine tmp(FFrame.get());
        tmp.Assign(&la);
        la.Assign(&lb);
        lb.Assign(&tmp);
    };
    if (dudIn(Modes, mcmRTLAppearance)) swapSides(ftLeft, ftRight, FFrame->LeftLine(), FFrame->RightLine());
    if (dudIn(Modes, mcmBTTAppearance)) swapSides(ftTop, ftBottom, FFrame->TopLine(), FFrame->BottomLine());
}

// Lists only what differs from AComponent, as attributes appended to the base class's result, so
// equal views add nothing here. Enum and set values are written as plain numbers, while free text
// goes through dudStrToXML. If the other component is not a view, only the base part is returned.
std::string TdudView::Diff(TdudComponent* AComponent) {
    std::string s = TdudReportComponent::Diff(AComponent);
    auto* a = dynamic_cast<TdudView*>(AComponent);
    if (!a) return s;
    if (FAlign != a->FAlign) s += Attr("Align", IntToStr(FAlign));
    s += FFrame->Diff(a->FFrame.get());
    if (FCursor != a->FCursor) s += Attr("Cursor", IntToStr(FCursor));
    if (FVisibility != a->FVisibility) s += Attr("Visibility", IntToStr(static_cast<int>(FVisibility)));
    if (FTagStr != a->FTagStr) s += Attr("TagStr", dudStrToXML(FTagStr));
    // Written ahead of the fill's own attributes, so that read in this order the type is known
    // before the details that depend on it.
    if (FillType() != a->FillType()) s += Attr("FillType", IntToStr(FillType()));
    s += FFill->Diff(a->FFill.get(), "Fill");
    const TdudHyperlink& h = *FHyperlink;
    const TdudHyperlink& ah = *a->FHyperlink;
    if (h.Kind != ah.Kind) s += Attr("Hyperlink.Kind", IntToStr(h.Kind));
    if (h.DetailReport != ah.DetailReport) s += Attr("Hyperlink.DetailReport", dudStrToXML(h.DetailReport));
    if (h.DetailPage != ah.DetailPage) s += Attr("Hyperlink.DetailPage", dudStrToXML(h.DetailPage));
    if (h.ReportVariable != ah.ReportVariable)
        s += Attr("Hyperlink.ReportVariable", dudStrToXML(h.ReportVariable));
    if (h.TabCaption != ah.TabCaption) s += Attr("Hyperlink.TabCaption", dudStrToXML(h.TabCaption));
    if (h.Value != ah.Value) s += Attr("Hyperlink.Value", dudStrToXML(h.Value));
    if (h.ValuesSeparator != ah.ValuesSeparator)
        s += Attr("Hyperlink.ValuesSeparator", dudStrToXML(h.ValuesSeparator));
    return s;
}

const TdudClassInfo* TdudStretcheable::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudStretcheable", TdudView::StaticClassInfo());
        ClassBuilder<TdudStretcheable> b(self);
        b.Bool("CanShrink", &TdudStretcheable::CanShrink, &TdudStretcheable::SetCanShrink, false);
        b.Enum("StretchMode", StretchModeInfo(), &TdudStretcheable::StretchMode,
               &TdudStretcheable::SetStretchMode, smDontStretch);
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

// ---- TdudShapeView ----------------------------------------------------------------------------

TdudShapeView::TdudShapeView(TComponent* AOwner) : TdudView(AOwner) {
    FComponentStyle &= ~dudBit(csDefaultDiff);
}

// Flags carries the number of the shape kind and is cast without a check, so the caller must pass
// a value of TdudShapeKind.
void TdudShapeView::DesignCreate(TComponent* AOwner, int Flags) {
    TdudView::DesignCreate(AOwner, Flags);
    FShape = static_cast<TdudShapeKind>(Flags);
}

const TdudClassInfo* TdudShapeView::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        // The last argument creates an object of this class for a given owner. TdudView and
        // TdudStretcheable are built without one.
        static TdudClassInfo self("TdudShapeView", TdudView::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudShapeView(o); });
        ClassBuilder<TdudShapeView> b(self);
        // Listed one by one instead of through PublishViewExtras, because a shape publishes no
        // data binding, no BrushStyle and no Processing.
        b.Int("Color", &TdudView::Color, &TdudView::SetColor).Stored = [](const TObject*) { return false; };
        b.Int("Cursor", &TdudView::Cursor, &TdudView::SetCursor, 0);
        b.Int("Curve", &TdudShapeView::Curve, &TdudShapeView::SetCurve, 0);
        b.Enum("FillType", dudFillTypeInfo(), &TdudView::FillType, &TdudView::SetFillType, ftBrush);
        b.Obj("Fill", TdudCustomFill::StaticClassInfo(),
              [](const TdudShapeView* v) { return &const_cast<TdudShapeView*>(v)->Fill(); });
        b.Obj("Frame", TdudFrame::StaticClassInfo(),
              [](const TdudShapeView* v) { return &const_cast<TdudShapeView*>(v)->Frame(); });
        b.Enum("Shape", ShapeKindInfo(), &TdudShapeView::Shape, &TdudShapeView::SetShape, skRectangle);
        b.Str("TagStr", &TdudView::TagStr, &TdudView::SetTagStr);
        b.Str("URL", &TdudView::URL, &TdudView::SetURL).Stored = [](const TObject*) { return false; };
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

void TdudShapeView::DrawShape() {
    // Puts down the bare figure. The pen and brush must have been chosen by the outline step in
    // Draw, and the pixel fields filled by BeginDraw.
    TCanvas& c = *FCanvas;
    switch (FShape) {
    case skRectangle:
        // Rectangle, RoundRect and Ellipse stop short of their right and bottom edge, so 1 is
        // added to make the outline fall on FX1 and FY1. The polygons below name their corner
        // points directly and need no such addition.
        c.Rectangle(FX, FY, FX1 + 1, FY1 + 1);
        break;
    case skRoundRectangle: {
        // A curve of 0 takes a quarter of the shorter side: an area of 80 by 40 gets corners of
        // 10. Otherwise the corner is ten times the curve, scaled: 2 at scale 1.5 gives 30.
        int corner = FCurve == 0 ? std::min(FDX, FDY) / 4 : R(FCurve * FScaleX * 10);
        c.RoundRect(FX, FY, FX1 + 1, FY1 + 1, corner, corner);
        break;
    }
    case skEllipse:
        c.Ellipse(FX, FY, FX1 + 1, FY1 + 1);
        break;
    case skTriangle: {
        // The fourth point repeats the first and closes the triangle.
        TPoint pts[4] = {{FX1, FY1}, {FX, FY1}, {FX + FDX / 2, FY}, {FX1, FY1}};
        c.Polygon(pts);
        break;
    }
    case skDiamond: {
        TPoint pts[4] = {{FX + FDX / 2, FY}, {FX1, FY + FDY / 2}, {FX + FDX / 2, FY1}, {FX, FY + FDY / 2}};
        c.Polygon(pts);
        break;
    }
    case skDiagonal1:
        // The first diagonal rises from the lower left to the upper right corner, the second falls
        // from the upper left. Both take their thickness from FFrameWidth and enclose no area.
        dudDrawThickLine(c, FX, FY1, FX1, FY, FFrameWidth);
        break;
    case skDiagonal2:
        dudDrawThickLine(c, FX, FY, FX1, FY1, FFrameWidth);
        break;
    }
}

void TdudShapeView::Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
    auto outline = [&]() {
        Canvas.Pen().SetColor(Frame().Color());
        Canvas.Pen().SetWidth(FFrameWidth);
        Canvas.Brush().SetStyle(bsSolid);
        Canvas.SetBkMode(bkOpaque);
        // Indexed by the frame style, so the entries must keep the order of that enum, and a new
        // style needs an entry here. A transparent frame colour bypasses the table and switches
        // the pen off.
        static const TPenStyle styles[] = {psSolid,      psDash,  psDot,         psDashDot,
                                           psDashDotDot, psSolid, psInsideFrame, psUserStyle};
        Canvas.Pen().SetStyle(Frame().Color() == clTransparent ? psClear : styles[Frame().Style()]);
        const bool specialFill = FillType() != ftBrush;
        if (BrushStyle() != bsSolid || specialFill) {
            if (specialFill && FShape != skDiagonal1 && FShape != skDiagonal2) {
                // DrawBackground can fill only a rectangle, so the figure's outline is set as a
                // clip first and the gradient or other fill shows only inside it. A diagonal
                // encloses nothing and is excluded from this path.
                Canvas.SaveState();
                if (FShape == skEllipse)
                    Canvas.IntersectClipEllipse(Rect(FX, FY, FX1 + 1, FY1 + 1));
                else if (FShape == skTriangle) {
                    TPoint pts[3] = {{FX1, FY1}, {FX, FY1}, {FX + FDX / 2, FY}};
                    Canvas.IntersectClipPolygon(pts);
                } else if (FShape == skDiamond) {
                    TPoint pts[4] = {
                        {FX + FDX / 2, FY}, {FX1, FY + FDY / 2}, {FX + FDX / 2, FY1}, {FX, FY + FDY / 2}};
                    Canvas.IntersectClipPolygon(pts);
                } else
                    Canvas.IntersectClipRect(Rect(FX, FY, FX1 + 1, FY1 + 1));
                DrawBackground();
                // The clip must be gone before the outline is drawn, or the outer half of a thick
                // line would be cut off. The brush is then cleared so that the figure does not
                // paint over the fill.
                Canvas.RestoreState();
                Canvas.Brush().SetStyle(bsClear);
                DrawShape();
                return;
            }
            // A patterned brush needs two passes: the figure in its solid background colour first,
            // then the pattern on top in the frame's colour. A transparent colour drops the first
            // pass.
            if (Color() != clTransparent) {
                Canvas.Brush().SetColor(Color());
                DrawShape();
            }
            Canvas.Brush().SetStyle(BrushStyle());
            Canvas.Brush().SetColor(Frame().Color());
            DrawShape();
        } else {
            if (Color() == clTransparent)
                Canvas.Brush().SetStyle(bsClear);
            else
                Canvas.Brush().SetColor(Color());
            DrawShape();
        }
    };
    // Every style but the double one needs a single pass and leaves the object's bounds and frame
    // untouched.
    if (Frame().Style() != fsDouble) {
        BeginDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
        outline();
        return;
    }
    // A double outline: the shape at its size and once more inset.
    Frame().SetStyle(fsSolid);
    const double w = Frame().Width();
    // The second pass is made by really changing the object's place and size, so the true values
    // are kept for the end. Code added in between must not return early, or the object would stay
    // inset with a solid frame.
    const double l = Left(), t = Top(), wd = Width(), ht = Height();
    BeginDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
    outline();
    // The inset is measured in frame widths. By default it is 2 on each side: with a width of 1, a
    // 100 by 50 rectangle becomes 96 by 46. Slanted sides bring two outlines closer together than
    // straight ones, so the triangle and the diamond are moved in further.
    switch (FShape) {
    case skTriangle:
        // The top comes down by 4 widths but the flat base rises by only 2, since 4 - 6 leaves the
        // lower edge 2 widths higher. The left and right corners each move in by 4.
        SetBounds(l + 4 * w, t + 4 * w, wd - 8 * w, ht - 6 * w);
        break;
    case skDiamond:
        SetBounds(l + 3 * w, t + 3 * w, wd - 6 * w, ht - 6 * w);
        break;
    case skDiagonal1:
    case skDiagonal2:
        // A diagonal keeps its size and is merely shifted to the right by 2 widths, which gives
        // two parallel lines.
        SetBounds(l + 2 * w, t, wd, ht);
        break;
    default:
        SetBounds(l + 2 * w, t + 2 * w, wd - 4 * w, ht - 4 * w);
        break;
    }
    // Needed once more because the pixel fields still describe the outer figure.
    BeginDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
    outline();
    SetBounds(l, t, wd, ht);
    Frame().SetStyle(fsDouble);
}

std::string TdudShapeView::Diff(TdudComponent* AComponent) {
    std::string s = TdudView::Diff(AComponent);
    auto* a = dynamic_cast<TdudShapeView*>(AComponent);
    if (a && FShape != a->FShape) s += Attr("Shape", IntToStr(FShape));
    return s;
}

// ---- Text views -------------------------------------------------------------------------------

TdudCustomMemoView::TdudCustomMemoView(TComponent* AOwner)
    : TdudStretcheable(AOwner), FMemo(std::make_unique<TStringList>()),
      FFormats(std::make_unique<TdudFormatCollection>()),
      FHighlights(std::make_unique<TdudHighlightCollection>()) {
    FComponentStyle &= ~dudBit(csDefaultDiff);
    // Goes together with WriteNestedProperties and ReadNestedProperty below, which deal with the
    // format and highlight collections.
    FComponentStyle |= dudBit(csHandlesNestedProperties);
}

TdudCustomMemoView::~TdudCustomMemoView() = default;

std::string TdudCustomMemoView::Text() const {
    std::string s = FMemo->Text();
    // A string list ends its text with a line break after the last line, so one is taken off: the
    // lines A and B come back with a single break between them. Only one is removed, so an empty
    // last line is not lost.
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) s.resize(s.size() - 2);
    return s;
}

void TdudCustomMemoView::SetText(const std::string& Value) {
    FMemo->SetText(Value);
}

// Creates the first format on demand, so the reference is valid even for a text without formats.
// Merely asking can therefore raise the count from 0 to 1. Highlight() behaves the same way.
TdudFormat& TdudCustomMemoView::DisplayFormat() {
    if (FFormats->Count() == 0) FFormats->Add();
    return *FFormats->Items(0);
}

TdudHighlight& TdudCustomMemoView::Highlight() {
    if (FHighlights->Count() == 0) FHighlights->Add();
    return *FHighlights->Items(0);
}

void TdudCustomMemoView::SetStyle(const std::string& Value) {
    FStyle = Value;
    TdudReport* report = Report();
    // The name is kept in any case, but while loading nothing is applied, so the style does not
    // overwrite the font, fill and frame read for this object. An empty or unknown name also
    // leaves the present look as it is.
    if (!report || Value.empty() || IsLoading()) return;
    TdudStyleItem* style = report->Styles().Find(Value);
    if (!style) return;
    if (style->ApplyFont) Font().Assign(&style->Font());
    if (style->ApplyFill) SetFill(&style->Fill());
    if (style->ApplyFrame) Frame().Assign(&style->Frame());
}

// A yes or no view of the underline mode. Setting true where a mode is already chosen keeps that
// mode, so ulmUnderlinesText is not turned into ulmUnderlinesAll.
void TdudCustomMemoView::SetUnderlines(bool Value) {
    if (!Value)
        FUnderlinesTextMode = ulmNone;
    else if (FUnderlinesTextMode == ulmNone)
        FUnderlinesTextMode = ulmUnderlinesAll;
}

std::string TdudCustomMemoView::GetDescription() const {
    return dudResources().Get("obText");
}

void TdudCustomMemoView::WriteNestedProperties(TdudXMLItem* Item, TdudComponent* Ancestor) {
    auto* a = dynamic_cast<TdudCustomMemoView*>(Ancestor);
    // A collection is written only with two or more items. A single format or highlight goes out
    // as the DisplayFormat or Highlight property, whose stored tests in PublishMemo ask for a
    // count of exactly 1. The conditions must stay complementary, or an item would be written
    // twice. Highlights are also given the ancestor's collection to compare with, or null if the
    // ancestor is not a text view.
    if (FFormats->Count() > 1) dudWriteCollection(FFormats.get(), Item, "Formats", Report());
    if (FHighlights->Count() > 1)
        dudWriteCollection(FHighlights.get(), Item, "Highlights", Report(),
                           a ? a->FHighlights.get() : nullptr);
}

bool TdudCustomMemoView::ReadNestedProperty(TdudXMLItem* Item) {
    // True tells the caller that the item has been consumed; any name other than these two is
    // handed back with false. The names must match those used by WriteNestedProperties.
    if (SameText(Item->Name, "Formats")) {
        dudReadCollection(FFormats.get(), Item, Report());
        return true;
    }
    if (SameText(Item->Name, "Highlights")) {
        dudReadCollection(FHighlights.get(), Item, Report());
        return true;
    }
    return false;
}

static void PublishMemo(TdudClassInfo& Info, bool Full) {
    ClassBuilder<TdudCustomMemoView> b(Info);
    // Adapts a test on a text view to the form Stored takes, which receives a plain TObject. The
    // test is captured by value because it is called long after this function has returned.
    auto storedIf = [](auto pred) {
        return [pred](const TObject* o) { return pred(static_cast<const TdudCustomMemoView*>(o)); };
    };
    // Full is true for TdudMemoView. System text gets the shorter list, without such things as
    // expressions, text flow, line spacing and underlines.
    if (Full) {
        b.Bool("AllowExpressions", DUD_FIELD(TdudCustomMemoView, AllowExpressions), true);
        b.Bool("AllowHTMLTags", DUD_FIELD(TdudCustomMemoView, AllowHTMLTags), false);
    }
    b.Bool("AutoWidth", DUD_FIELD(TdudCustomMemoView, AutoWidth), false);
    b.Float("CharSpacing", DUD_FIELD(TdudCustomMemoView, CharSpacing)).Stored =
        storedIf([](const TdudCustomMemoView* m) { return m->CharSpacing != 0; });
    if (Full) b.Bool("Clipped", DUD_FIELD(TdudCustomMemoView, Clipped), true);
    b.Obj("DisplayFormat", TdudFormat::StaticClassInfo(), [](const TdudCustomMemoView* m) {
         return &const_cast<TdudCustomMemoView*>(m)->DisplayFormat();
     }).Stored = storedIf([](const TdudCustomMemoView* m) {
        // Asks the collection directly, because DisplayFormat() would add a format merely by being
        // asked.
        return const_cast<TdudCustomMemoView*>(m)->Formats().Count() == 1;
    });
    if (Full) {
        b.Str("ExpressionDelimiters", DUD_FIELD(TdudCustomMemoView, ExpressionDelimiters)).Stored =
            storedIf([](const TdudCustomMemoView* m) { return m->ExpressionDelimiters != "[,]"; });
        b.Ref<TdudCustomMemoView* (*)(const TdudCustomMemoView*),
              void (*)(TdudCustomMemoView*, TdudCustomMemoView*), TdudCustomMemoView>(
            "FlowTo", TdudCustomMemoView::StaticClassInfo(),
            [](const TdudCustomMemoView* m) { return m->FlowTo; },
            [](TdudCustomMemoView* m, TdudCustomMemoView* v) { m->FlowTo = v; });
    }
    // The numbers in these tests, 2 for GapX, 1 for GapY and 2 for LineSpacing, have to equal the
    // fields' initial values. A value left out of the template is not set on reading, so the
    // initial one takes its place.
    b.Float("GapX", DUD_FIELD(TdudCustomMemoView, GapX)).Stored =
        storedIf([](const TdudCustomMemoView* m) { return m->GapX != 2; });
    b.Float("GapY", DUD_FIELD(TdudCustomMemoView, GapY)).Stored =
        storedIf([](const TdudCustomMemoView* m) { return m->GapY != 1; });
    b.Enum("HAlign", HAlignInfo(), DUD_FIELD(TdudCustomMemoView, HAlign), haLeft);
    b.Bool("HideZeros", DUD_FIELD(TdudCustomMemoView, HideZeros), false);
    b.Obj("Highlight", TdudHighlight::StaticClassInfo(), [](const TdudCustomMemoView* m) {
         return &const_cast<TdudCustomMemoView*>(m)->Highlight();
     }).Stored = storedIf([](const TdudCustomMemoView* m) {
        auto& h = const_cast<TdudCustomMemoView*>(m)->Highlights();
        // A single highlight with a blank condition is not stored, so one that Highlight() created
        // on demand leaves no trace. The count is tested first because Items(0) needs an item to
        // exist.
        return h.Count() == 1 && !Trim(h.Items(0)->Condition).empty();
    });
    if (Full) {
        // Reads the field but writes through SetLineSpacing, so a change by property takes the
        // same way as one made in code.
        b.Float(
             "LineSpacing", [](const TdudCustomMemoView* m) { return m->LineSpacing; },
             [](TdudCustomMemoView* m, double v) { m->SetLineSpacing(v); })
            .Stored = storedIf([](const TdudCustomMemoView* m) { return m->LineSpacing != 2; });
    }
    b.Obj("Memo", nullptr, [](const TdudCustomMemoView* m) {
         return &const_cast<TdudCustomMemoView*>(m)->Memo();
     }).WrittenByOwner = true;
    if (Full) {
        b.Float("ParagraphGap", DUD_FIELD(TdudCustomMemoView, ParagraphGap)).Stored =
            storedIf([](const TdudCustomMemoView* m) { return m->ParagraphGap != 0; });
    }
    b.Int("Rotation", &TdudCustomMemoView::Rotation, &TdudCustomMemoView::SetRotation, 0);
    b.Bool("RTLReading", DUD_FIELD(TdudCustomMemoView, RTLReading), false);
    b.Str("Style", &TdudCustomMemoView::Style, &TdudCustomMemoView::SetStyle);
    b.Bool("SuppressRepeated", DUD_FIELD(TdudCustomMemoView, SuppressRepeated), false);
    b.Enum("Duplicates", DuplicatesInfo(), DUD_FIELD(TdudCustomMemoView, Duplicates), dmShow);
    if (Full) {
        // Not stored, since the yes or no is contained in UnderlinesTextMode, which is published
        // right after it.
        b.Bool("Underlines", &TdudCustomMemoView::Underlines, &TdudCustomMemoView::SetUnderlines, false)
            .Stored = [](const TObject*) { return false; };
        b.Enum("UnderlinesTextMode", UnderlinesInfo(), DUD_FIELD(TdudCustomMemoView, FUnderlinesTextMode),
               ulmNone);
        b.Bool("UseDefaultCharset", DUD_FIELD(TdudCustomMemoView, UseDefaultCharset), false);
        b.Bool("WordBreak", DUD_FIELD(TdudCustomMemoView, WordBreak), false);
    }
    b.Bool("WordWrap", DUD_FIELD(TdudCustomMemoView, WordWrap), true);
    if (Full) b.Bool("Wysiwyg", DUD_FIELD(TdudCustomMemoView, Wysiwyg), true);
    b.Enum("VAlign", VAlignInfo(), DUD_FIELD(TdudCustomMemoView, VAlign), vaTop);
}

const TdudClassInfo* TdudCustomMemoView::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudCustomMemoView", TdudStretcheable::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudCustomMemoView(o); });
        ClassBuilder<TdudCustomMemoView> b(self);
        // Only the two paragraph flags are published at this level. PublishMemo adds the rest
        // separately for the two classes below, which lets system text leave some of it out.
        b.Bool("FirstParaBreak", DUD_FIELD(TdudCustomMemoView, FirstParaBreak), false);
        b.Bool("LastParaBreak", DUD_FIELD(TdudCustomMemoView, LastParaBreak), false);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* TdudMemoView::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudMemoView", TdudCustomMemoView::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudMemoView(o); });
        // Both helpers add to the same info before it is registered, so the class is complete by
        // the time others can find it.
        PublishViewExtras(self, true, true);
        PublishMemo(self, true);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* TdudSysMemoView::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudSysMemoView", TdudCustomMemoView::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudSysMemoView(o); });
        PublishViewExtras(self, false, true);
        PublishMemo(self, false);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

std::string TdudSysMemoView::GetDescription() const {
    return dudResources().Get("obSysText");
}

// ---- Pictures ---------------------------------------------------------------------------------

TdudPictureView::TdudPictureView(TComponent* AOwner)
    : TdudView(AOwner), FPicture(std::make_unique<TPicture>()) {
    FComponentStyle &= ~dudBit(csDefaultDiff);
    // Reacts to each change the picture reports: the view takes the new size if AutoSize is on,
    // and PictureChanged is set. The lambda holds a plain pointer to the view, so it must be
    // detached before the view goes away.
    FPicture->OnChange = [this](TObject*) {
        SetAutoSize(FAutoSize);
        PictureChanged = true;
    };
}

TdudPictureView::~TdudPictureView() {
    // Detached first, so that a change reported while the picture is being destroyed does not call
    // into a view that is itself half gone.
    FPicture->OnChange = nullptr;
}

void TdudPictureView::SetPicture(const TPicture& Value) {
    // Assigns into the view's own picture instead of replacing the object, so the OnChange handler
    // stays connected.
    FPicture->Assign(&Value);
}

void TdudPictureView::SetAutoSize(bool Value) {
    FAutoSize = Value;
    // Also serves as a refresh: OnChange calls it with the current setting to take over the size
    // of a new picture. An empty picture leaves the bounds alone, so the view does not shrink to
    // nothing, and switching AutoSize off does not bring an earlier size back.
    if (Value && !FPicture->Empty()) {
        SetWidth(FPicture->Width());
        SetHeight(FPicture->Height());
    }
}

void TdudPictureView::WriteExtraProperties(std::vector<TdudExtraValue>& Values) const {
    // Writes the image data as bytes under the same name that ReadExtraProperty expects. An empty
    // picture, or one with IsPictureStored off, adds no value at all.
    if (IsPictureStored && !FPicture->Empty()) {
        TMemoryStream stream;
        FPicture->SaveToStream(stream);
        stream.SetPosition(0);
        Values.push_back({"Picture", Variant::FromBytes(std::span<const uint8_t>(
                                         static_cast<const uint8_t*>(stream.Memory()),
                                         static_cast<size_t>(stream.Size())))});
    }
}

void TdudPictureView::ReadExtraProperty(const std::string& Name, const Variant& Value) {
    // Any other name is passed over without an error, leaving the picture as it is.
    if (Name != "Picture") return;
    std::vector<uint8_t> bytes = Value.AsBytes();
    TStringStream stream(std::string(bytes.begin(), bytes.end()));
    FPicture->LoadFromStream(stream);
}

const TdudClassInfo* TdudPictureView::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudPictureView", TdudView::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudPictureView(o); });
        PublishViewExtras(self, true, false);
        ClassBuilder<TdudPictureView> b(self);
        b.Bool("AutoSize", &TdudPictureView::AutoSize, &TdudPictureView::SetAutoSize, false);
        b.Bool("Center", DUD_FIELD(TdudPictureView, Center), false);
        b.Str("FileLink", DUD_FIELD(TdudPictureView, FileLink));
        b.Int("ImageIndex", DUD_FIELD(TdudPictureView, ImageIndex)).Stored = [](const TObject* o) {
            return static_cast<const TdudPictureView*>(o)->IsImageIndexStored;
        };
        b.Bool("KeepAspectRatio", DUD_FIELD(TdudPictureView, KeepAspectRatio), true);
        // The template keeps the picture among the view's extra values;
        // scripts read it and assign a copy of another picture or graphic.
        TdudPropInfo& picture = b.Obj("Picture", nullptr, [](const TdudPictureView* v) {
            return &const_cast<TdudPictureView*>(v)->Picture();
        });
        picture.WrittenByOwner = true;
        picture.HostClassName = "TPicture";
        picture.SetObject = [](TObject* o, TObject* v) {
            TPicture& target = static_cast<TdudPictureView*>(o)->Picture();
            // A null v is allowed and reaches Assign as null. Only an object that exists but is
            // not a TPersistent raises the error, which is also why ClassName() can be called
            // there without a further test.
            auto* source = dynamic_cast<TPersistent*>(v);
            if (v && !source)
                throw EConvertError(std::string("Cannot assign a ") + v->ClassName() + " to a TPicture");
            target.Assign(source);
        };
        b.Bool("Stretched", DUD_FIELD(TdudPictureView, Stretched), true);
        b.Bool("HightQuality", DUD_FIELD(TdudPictureView, HightQuality), false);
        b.Bool("Transparent", DUD_FIELD(TdudPictureView, Transparent), false);
        b.Int("TransparentColor", DUD_FIELD(TdudPictureView, TransparentColor), clWhite);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

// ---- Lines ------------------------------------------------------------------------------------

TdudCustomLineView::TdudCustomLineView(TComponent* AOwner) : TdudStretcheable(AOwner) {
    FComponentStyle &= ~dudBit(csDefaultDiff);
}

void TdudCustomLineView::DesignCreate(TComponent* AOwner, int Flags) {
    TdudStretcheable::DesignCreate(AOwner, Flags);
    // Flags encodes five kinds of line: 0 is plain, 1 diagonal, 2 diagonal with an arrow at the
    // end, 3 with one at the start and 4 with both. Any other non-zero value gives a diagonal
    // without arrows.
    Diagonal = Flags != 0;
    ArrowEnd = Flags == 2 || Flags == 4;
    ArrowStart = Flags == 3 || Flags == 4;
}

const TdudClassInfo* TdudCustomLineView::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudCustomLineView", TdudStretcheable::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudCustomLineView(o); });
        ClassBuilder<TdudCustomLineView> b(self);
        // Published as Color but bound to LineColor, so it does not touch the fill that
        // TdudView::Color reads.
        b.Int("Color", DUD_FIELD(TdudCustomLineView, LineColor), clTransparent);
        b.Str("TagStr", &TdudView::TagStr, &TdudView::SetTagStr);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* TdudLineView::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudLineView", TdudCustomLineView::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudLineView(o); });
        // Typed for the parent class, because the arrow and diagonal fields belong to
        // TdudCustomLineView. They are published only here, so the parent offers them in code but
        // not as properties.
        ClassBuilder<TdudCustomLineView> b(self);
        b.Bool("ArrowEnd", DUD_FIELD(TdudCustomLineView, ArrowEnd), false);
        b.Int("ArrowLength", DUD_FIELD(TdudCustomLineView, ArrowLength), 20);
        b.Bool("ArrowSolid", DUD_FIELD(TdudCustomLineView, ArrowSolid), false);
        b.Bool("ArrowStart", DUD_FIELD(TdudCustomLineView, ArrowStart), false);
        b.Int("ArrowWidth", DUD_FIELD(TdudCustomLineView, ArrowWidth), 5);
        b.Obj("Frame", TdudFrame::StaticClassInfo(),
              [](const TdudCustomLineView* v) { return &const_cast<TdudCustomLineView*>(v)->Frame(); });
        b.Bool("Diagonal", DUD_FIELD(TdudCustomLineView, Diagonal), false);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}
