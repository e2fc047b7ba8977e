// Bands, the subreport view and report pages: defaults, published
// properties, paper and pixel sizes, columns and the few operations these
// classes perform themselves.
#include "report/dudBands.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "gui/Images.h"
#include "report/detail/dudClassBuilder.h"
#include "report/dudDataSets.h"
#include "report/dudReport.h"
#include "report/dudRes.h"
#include "report/dudUtils.h"
#include "report/dudXML.h"

using report_detail::ClassBuilder;

// Describes the building blocks of a report to the framework's property system and keeps their
// geometry consistent. A class info is built the first time its StaticClassInfo is called: it
// takes the parent's info, gets its properties through a builder and is then declared or
// registered. Values set through those properties mostly pass through setters that check, snap or
// convert them. Report pages hold paper sides and margins in millimetres and derive their pixel
// size, while bands take their width from the page when it aligns its children. Subreports and
// pages point at each other, so both ends of that link must change together.
#define DUD_FIELD(Type, Field)                                                                               \
    [](const Type* o) { return o->Field; }, [](Type* o, decltype(Type::Field) v) { o->Field = v; }

namespace {

// Rounds to a whole number for pixel coordinates and for counting character cells. The cast to int
// has no range check, so the rounded value must fit an int.
int R(double v) {
    return static_cast<int>(Round(v));
}

// A static inside a function is built on the first call, so the table exists whenever a class info
// asks for it, whatever the order in which the program's globals are initialised. The tables below
// follow the same pattern.
const TdudEnumInfo& ShiftEngineInfo() {
    static const TdudEnumInfo info{"TdudShiftEngine", {"seLinear", "seTree", "seDontShift"}};
    return info;
}
const TdudEnumInfo& ToNRowsModeInfo() {
    static const TdudEnumInfo info{"TdudToNRowsMode", {"rmCount", "rmAddToCount", "rmTillPageEnds"}};
    return info;
}
const TdudEnumInfo& OrientationInfo() {
    static const TdudEnumInfo info{"TPrinterOrientation", {"poPortrait", "poLandscape"}};
    return info;
}
const TdudEnumInfo& DuplexInfo() {
    static const TdudEnumInfo info{"TdudDuplexMode", {"dmNone", "dmVertical", "dmHorizontal", "dmSimplex"}};
    return info;
}
const TdudEnumInfo& MirrorModesInfo() {
    static const TdudEnumInfo info{"TdudMirrorControlMode",
                                   {"mcmRTLBands", "mcmRTLObjects", "mcmRTLAppearance", "mcmRTLContent",
                                    "mcmRTLSpecial", "mcmBTTBands", "mcmBTTObjects", "mcmBTTAppearance",
                                    "mcmBTTContent", "mcmBTTSpecial", "mcmOnlyAllowed"}};
    return info;
}
const TdudEnumInfo& RestrictionsInfo() {
    static const TdudEnumInfo info{"TdudRestriction",
                                   {"rfDontModify", "rfDontSize", "rfDontMove", "rfDontDelete", "rfDontEdit",
                                    "rfDontEditInPreview", "rfDontCopy"}};
    return info;
}

// The band fields each descendant publishes.
enum BandField {
    // Each value is a single bit, so a class can combine its choices with | and PublishBandFields
    // can test them with &. A further field would take the next free bit, 256.
    bfAllowSplit = 1,
    bfChild = 2,
    bfKeepChild = 4,
    bfPrintChild = 8,
    bfStartNewPage = 16,
    bfStretched = 32,
    bfShiftEngine = 64,
    bfOutlineText = 128
};

// Adds to Info the shared band properties whose bits are set. A class left without a bit still has
// the C++ field but does not publish it here. The page header, for example, passes 2 | 8 | 32 | 64
// = 106 and so gets Child, PrintChildIfInvisible, Stretched and ShiftEngine.
void PublishBandFields(TdudClassInfo& Info, int Fields) {
    ClassBuilder<TdudBand> b(Info);
    if (Fields & bfAllowSplit) b.Bool("AllowSplit", DUD_FIELD(TdudBand, AllowSplit), false);
    // TdudChild is looked up by name because it publishes this property itself while its own
    // StaticClassInfo is still running. Calling that function from here would re-enter the
    // initialisation of its static.
    if (Fields & bfChild)
        b.Ref<TdudChild* (TdudBand::*)() const, void (TdudBand::*)(TdudChild*), TdudChild>(
            "Child", dudFindClassInfo("TdudChild"), &TdudBand::Child, &TdudBand::SetChild);
    if (Fields & bfKeepChild) b.Bool("KeepChild", DUD_FIELD(TdudBand, KeepChild), false);
    if (Fields & bfOutlineText) b.Str("OutlineText", DUD_FIELD(TdudBand, OutlineText));
    if (Fields & bfPrintChild)
        b.Bool("PrintChildIfInvisible", DUD_FIELD(TdudBand, PrintChildIfInvisible), false);
    if (Fields & bfStartNewPage) b.Bool("StartNewPage", DUD_FIELD(TdudBand, StartNewPage), false);
    if (Fields & bfStretched) b.Bool("Stretched", DUD_FIELD(TdudBand, Stretched), false);
    if (Fields & bfShiftEngine)
        b.Enum("ShiftEngine", ShiftEngineInfo(), DUD_FIELD(TdudBand, ShiftEngine), seTree);
}

// The bits 1 to 64 together, 127: all the shared fields except OutlineText. In spite of the name,
// summaries, headers, data bands, group headers and child bands use it too.
const int kTitleFields =
    bfAllowSplit | bfChild | bfKeepChild | bfPrintChild | bfStartNewPage | bfStretched | bfShiftEngine;

// Creates the class info of T with a factory for new objects. The static exists once per T, so
// Name and Parent count on the first call alone, but the fields are published on every call. It
// must therefore run once for a class, which the callers ensure by calling it inside their own
// static initialiser.
template <class T> TdudClassInfo& BandInfo(const char* Name, const TdudClassInfo* Parent, int Fields) {
    static TdudClassInfo self(Name, Parent, [](TComponent* o) -> TObject* { return new T(o); });
    PublishBandFields(self, Fields);
    return self;
}

} // namespace

// ---- Paper --------------------------------------------------------------------------------

namespace {
// Typ is the number a page keeps as its PaperSize; X is the width and Y the height, both in tenths
// of a millimetre.
struct PaperInfo {
    int Typ, X, Y;
};
// Sides are listed for portrait use, though some papers are wider than high, such as number 4.
// Numbers 48 and 49 have no entry. Several numbers share one size (1, 2 and 18 do), so a size
// cannot be turned back into a single number.
const PaperInfo kPapers[] = {
    {1, 2159, 2794},   {2, 2159, 2794},  {3, 2794, 4318},  {4, 4318, 2794},  {5, 2159, 3556},
    {6, 1397, 2159},   {7, 1842, 2667},  {8, 2970, 4200},  {9, 2100, 2970},  {10, 2100, 2970},
    {11, 1480, 2100},  {12, 2500, 3540}, {13, 1820, 2570}, {14, 2159, 3302}, {15, 2150, 2750},
    {16, 2540, 3556},  {17, 2794, 4318}, {18, 2159, 2794}, {19, 984, 2254},  {20, 1048, 2413},
    {21, 1143, 2635},  {22, 1207, 2794}, {23, 1270, 2921}, {24, 4318, 5588}, {25, 5588, 8636},
    {26, 8636, 11176}, {27, 1100, 2200}, {28, 1620, 2290}, {29, 3240, 4580}, {30, 2290, 3240},
    {31, 1140, 1620},  {32, 1140, 2290}, {33, 2500, 3530}, {34, 1760, 2500}, {35, 1760, 1250},
    {36, 1100, 2300},  {37, 984, 1905},  {38, 920, 1651},  {39, 3778, 2794}, {40, 2159, 3048},
    {41, 2159, 3302},  {42, 2500, 3530}, {43, 1000, 1480}, {44, 2286, 2794}, {45, 2540, 2794},
    {46, 3810, 2794},  {47, 2200, 2200}, {50, 2355, 3048}, {51, 2355, 3810}, {52, 2969, 4572},
    {53, 2354, 3223},  {54, 2101, 2794}, {55, 2100, 2970}, {56, 2355, 3048}, {57, 2270, 3560},
    {58, 3050, 4870},  {59, 2159, 3223}, {60, 2100, 3300}, {61, 1480, 2100}, {62, 1820, 2570},
    {63, 3220, 4450},  {64, 1740, 2350}, {65, 2010, 2760}, {66, 4200, 5940}, {67, 2970, 4200},
    {68, 3220, 4450},
};
} // namespace

// The paper table in millimetres: pages and the printing module both read it.
bool dudGetPaperDimensions(int PaperSize, double& WidthMM, double& HeightMM) {
    for (const PaperInfo& p : kPapers)
        if (p.Typ == PaperSize) {
            // Tenths become millimetres: paper 9, stored as 2100 by 2970, gives 210 by 297.
            WidthMM = p.X / 10.0;
            HeightMM = p.Y / 10.0;
            return true;
        }
    // For an unlisted number both output arguments keep what they held, so a caller must test the
    // result before reading them.
    return false;
}

// Rounds to eight decimals by scaling up and back: 210.123456789 becomes 21012345678.9, rounds to
// 21012345679 and returns as 210.12345679. Values outside the limit come back unchanged, and so
// does NaN, because the negated comparison is true for it.
double Round8(double Value) {
    // Beyond 2^53 / 1e8 a double holds no eighth decimal to round, and the
    // product would not fit the rounding's integer.
    if (!(std::fabs(Value) < 9e7)) return Value;
    return static_cast<double>(Round(Value * 1e8)) / 1e8;
}

// Both limits are allowed values. NaN fails both comparisons and so ends in the exception as well.
// The page setters call this before they assign anything, so a refused side leaves the page as it
// was.
void dudCheckPaperSide(const char* Name, double Millimetres) {
    if (Millimetres >= dudMinPaperSide && Millimetres <= dudMaxPaperSide) return;
    throw EConvertError(std::string("Invalid property value ") + Name + "=\"" +
                        dudExactFloatToStr(Millimetres) + "\" (" + dudFloatToStr(dudMinPaperSide) + " to " +
                        dudFloatToStr(dudMaxPaperSide) + " mm)");
}

// ---- TdudBand ----------------------------------------------------------------------------------

TdudBand::TdudBand(TComponent* AOwner)
    : TdudReportComponent(AOwner), FFill(std::make_unique<TdudBrushFill>()),
      FFillgap(std::make_unique<TdudFillGaps>()), FFrame(std::make_unique<TdudFrame>()) {
    // Adds one flag to the style bits left by the base constructor instead of replacing them.
    FComponentStyle |= dudBit(csAcceptsDudComponents);
}

// The fill memo is deleted in the destructor's body, while FFillMemo, the fill and the frame still
// exist. The base destructor runs after those members are gone.
TdudBand::~TdudBand() {
    DisposeFillMemo();
}

// The lambda runs once and fills a static info that lives as long as the program. No factory is
// passed, so this info cannot create a plain band, and the class is just declared; the classes
// that do have a factory are registered.
const TdudClassInfo* TdudBand::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudBand", TdudReportComponent::StaticClassInfo());
        ClassBuilder<TdudBand> b(self);
        b.Bool("AllowMirrorMode", &TdudComponent::AllowMirrorMode, &TdudComponent::SetAllowMirrorMode, false);
        b.Enum("FillType", dudFillTypeInfo(), &TdudBand::FillType, &TdudBand::SetFillType, ftBrush);
        // SetFillType hands the owning pointer itself to its helper, so the fill object may
        // change. The accessor therefore asks the band for the object at each use instead of
        // keeping an address. The const_cast is needed because the builder reads from a const
        // band, yet the fill must be writable through the result.
        b.Obj("Fill", TdudCustomFill::StaticClassInfo(),
              [](const TdudBand* o) { return &const_cast<TdudBand*>(o)->Fill(); });
        b.Obj("FillGap", TdudFillGaps::StaticClassInfo(),
              [](const TdudBand* o) { return &const_cast<TdudBand*>(o)->FillGap(); });
        b.Obj("Frame", TdudFrame::StaticClassInfo(),
              [](const TdudBand* o) { return &const_cast<TdudBand*>(o)->Frame(); });
        // The font counts as stored when IsFontStored says so, which is decided for each object at
        // run time and not by a fixed default.
        b.Obj("Font", dudFontClassInfo(), [](const TdudBand* o) {
             return &const_cast<TdudBand*>(o)->Font();
         }).Stored = [](const TObject* o) { return static_cast<const TdudComponent*>(o)->IsFontStored(); };
        b.Float("Height", &TdudComponent::Height, &TdudComponent::SetHeight);
        b.Float("Left", &TdudComponent::Left, &TdudComponent::SetLeft);
        b.Float("Top", &TdudComponent::Top, &TdudComponent::SetTop);
        b.Float("Width", &TdudComponent::Width, &TdudComponent::SetWidth);
        b.Bool("ParentFont", &TdudComponent::ParentFont, &TdudComponent::SetParentFont, true);
        // The qualified call reads the base class's restrictions directly, even where a descendant
        // has its own version of that method.
        b.Set(
            "Restrictions", RestrictionsInfo(),
            [](const TdudBand* v) { return v->TdudComponent::Restrictions(); },
            &TdudComponent::SetRestrictions, 0);
        b.Bool("Vertical", DUD_FIELD(TdudBand, Vertical), false);
        b.Bool("Visible", &TdudComponent::Visible, &TdudComponent::SetVisible, true);
        b.Str("OnAfterCalcHeight", DUD_FIELD(TdudBand, OnAfterCalcHeight));
        b.Str("OnAfterPrint", DUD_FIELD(TdudBand, OnAfterPrint));
        b.Str("OnBeforePrint", DUD_FIELD(TdudBand, OnBeforePrint));
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

// Gives the band's position in dudBands, found by class inheritance. The loop does not stop at a
// match, so the last matching class wins. TdudMasterData gives 6 and TdudChild 14. The result 0
// means TdudReportTitle, but also a class that the list does not hold.
int TdudBand::BandNumber() const {
    int result = 0;
    const TdudClassInfo* mine = dudClassInfoOf(this);
    const auto& bands = dudBands();
    for (int i = 0; i < static_cast<int>(bands.size()); ++i)
        if (mine && mine->InheritsFrom(bands[static_cast<size_t>(i)])) result = i;
    return result;
}

// Cuts the first "Tdud" and then the first "Band" out of the class name: TdudMasterData gives
// MasterData and TdudDataBand4 gives Data4. Draw uses the result as a resource key, so renaming a
// class also changes the key it looks up.
std::string TdudBand::GetBandName() const {
    std::string name = ClassName();
    size_t p = name.find("Tdud");
    if (p != std::string::npos) name.erase(p, 4);
    p = name.find("Band");
    if (p != std::string::npos) name.erase(p, 4);
    return name;
}

std::string TdudBand::GetDescription() const {
    return dudResources().Get("obBand");
}

// Follows the child chain from Value before changing anything and refuses it if the chain comes
// back to this band. With A to B to C already linked, C.SetChild(A) walks A, B, C and throws; a
// band given itself throws at the first step. As each new link is tested, the walk reaches an end.
// Null skips the loop and clears the link.
void TdudBand::SetChild(TdudChild* Value) {
    for (TdudBand* b = Value; b; b = b->Child())
        if (b == this) throw Exception(dudResources().Get("clCirRefNotAllow"));
    FChild = Value;
    if (Value) FreeNotification(Value);
}

// Clears the pointer when something else destroys the fill memo, for example when the band's
// children are freed. Otherwise the next CreateFillMemo would reuse a deleted object.
void TdudBand::Notification(TComponent* AComponent, TOperation Operation) {
    TdudReportComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FFillMemo) FFillMemo = nullptr;
}

void TdudBand::SetFill(const TdudCustomFill* Value) {
    dudAssignFill(FFill, Value);
}

// Setting the type the fill already has returns at once, so its present settings stay as they are.
void TdudBand::SetFillType(TdudFillType Value) {
    if (Value == FillType()) return;
    dudSetFillType(FFill, Value);
    // The inspector of a designer open on the report shows the old fill.
    dudDesignerUpdateInspector(Report());
}

// Compares the page's class name, not its type, so a class derived from that page under another
// name does not count. A band that lies on no page gives false.
bool TdudBand::OnDotMatrixPage() const {
    TdudPage* page = Page();
    return page && std::string(page->ClassName()) == "TdudDMPPage";
}

// On a dot matrix page positions must fall on whole character cells. The value is divided by the
// cell width, rounded and multiplied back, so 2.6 cells become 3. On other pages it passes
// unchanged.
void TdudBand::SetLeft(double Value) {
    if (OnDotMatrixPage()) Value = R(Value / fr1CharX) * fr1CharX;
    TdudReportComponent::SetLeft(Value);
}

void TdudBand::SetTop(double Value) {
    if (OnDotMatrixPage()) Value = R(Value / fr1CharY) * fr1CharY;
    TdudReportComponent::SetTop(Value);
}

// Height uses the same cell height as SetTop. A band that starts at m cells and is n cells high
// therefore also ends on a cell line, at m + n.
void TdudBand::SetHeight(double Value) {
    if (OnDotMatrixPage()) Value = R(Value / fr1CharY) * fr1CharY;
    TdudReportComponent::SetHeight(Value);
}

// Gives the band a memo with its own fill and frame, which stands for the background in printed
// output. An existing memo is reused, so repeated calls update it and do not add another.
void TdudBand::CreateFillMemo() {
    if (dynamic_cast<TdudNullBand*>(this)) return;
    // The cast gives null for a fill that is not a brush, and such a band gets a memo whatever its
    // frame. A brush fill is passed over when it is transparent with default settings and the band
    // has no frame lines, as there would be nothing to show.
    auto* brush = dynamic_cast<TdudBrushFill*>(FFill.get());
    if (brush && brush->BackColor() == clTransparent && brush->ForeColor() == 0 &&
        brush->Style() == bsSolid && FFrame->Typ() == 0)
        return;
    if (!FFillMemo) {
        FFillMemo = new TdudMemoView(this); // a child of this band, freed with it
        FreeNotification(FFillMemo);
    }
    FFillMemo->SetAlign(baHidden);
    FFillMemo->SetFill(FFill.get());
    FFillMemo->Frame().Assign(FFrame.get());
    FFillMemo->SetTop(FFillgap->Top);
    FFillMemo->SetLeft(FFillgap->Left);
    // The memo covers the band's area inside the four gaps.
    FFillMemo->SetWidth(Width() - FFillgap->Left - FFillgap->Right +
                        (FFillgap->Left == FFillgap->Right ? FFillgap->Left : 0));
    FFillMemo->SetHeight(Height() - FFillgap->Top - FFillgap->Bottom +
                         (FFillgap->Top == FFillgap->Bottom ? FFillgap->Top : 0));
    // The background has to come ahead of the band's other objects in the list. The index is above
    // 0 when the memo is in the list but not yet first; at 0, or when it is not found, nothing
    // needs moving.
    int at = FObjects.IndexOf(FFillMemo);
    if (at > 0) FObjects.Move(at, 0);
}

// The pointer is cleared before the delete, so the notification sent by the dying memo no longer
// matches FFillMemo. With no memo the call does nothing, so it may be repeated.
void TdudBand::DisposeFillMemo() {
    if (!FFillMemo) return;
    TdudMemoView* memo = FFillMemo;
    FFillMemo = nullptr;
    delete memo;
}

void TdudBand::Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
    // Bands are drawn only on a design surface; printed output comes from
    // their objects and the fill memo.
    if (!IsDesigning()) return;
    // Each edge is rounded from its absolute position, so neighbouring bands meet on the same
    // pixel. At scale 1, a band at 10.4 with height 10.4 ends at 20.8, drawn at 21, and the next
    // band starts there too. Rounding the height by itself would end it at 20 and leave a gap.
    int l = R(AbsLeft() * ScaleX + OffsetX), t = R(AbsTop() * ScaleY + OffsetY);
    int r = R((AbsLeft() + Width()) * ScaleX + OffsetX), b = R((AbsTop() + Height()) * ScaleY + OffsetY);
    FFill->Draw(Canvas, l, t, r, b, ScaleX, ScaleY);
    Canvas.Pen().SetColor(0x808080);
    Canvas.Pen().SetStyle(psSolid);
    Canvas.Pen().SetWidth(1);
    // The outline is drawn with an empty brush, because a solid one would paint over the fill just
    // drawn.
    Canvas.Brush().SetStyle(bsClear);
    Canvas.Rectangle(l, t, r + 1, b + 1);
    // The header strip lies above the band, outside its own height, and is left out when it rounds
    // to nothing.
    int header = R(FBandDesignHeader * ScaleY);
    if (header > 0) {
        Canvas.Brush().SetStyle(bsSolid);
        Canvas.Brush().SetColor(GetBandTitleColor());
        Canvas.FillRect(Rect(l, t - header, r, t));
        Canvas.Font().SetName("Tahoma");
        Canvas.Font().SetSize(8);
        Canvas.Font().SetStyle(FontStyle(fsBold));
        Canvas.SetBkMode(bkTransparent);
        Canvas.TextOut(l + 2, t - header, dudResources().Get(GetBandName()) + ": " + Name());
    }
}

// The hit area takes in the design header, which lies left of a vertical band and above any other.
// A horizontal band at top 100, 20 high with a header of 18, answers for Y from 82 to 121: the top
// moves up to 82, the height grows to 38 and one unit is added at the bottom.
bool TdudBand::IsContain(double X, double Y) {
    double l = AbsLeft(), t = AbsTop(), w = Width(), h = Height();
    double header = FBandDesignHeader;
    if (Vertical) {
        l -= header;
        w += header;
    } else {
        t -= header;
        h += header;
    }
    // A band with no width or height would be almost impossible to hit, so that direction is
    // widened. A horizontal band of width 0 at left 50 answers from 46 to 54.
    double right = l + w + (Width() == 0 ? 4 : 2);
    double left = l - (Width() == 0 ? 4 : 0);
    double bottom = t + h + (Height() == 0 ? 4 : 0) + 1;
    return X >= left && X <= right && Y >= t && Y <= bottom;
}

// ---- Band classes ---------------------------------------------------------------------------------

const TdudClassInfo* TdudReportTitle::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        auto& self = BandInfo<TdudReportTitle>("TdudReportTitle", TdudBand::StaticClassInfo(), kTitleFields);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* TdudReportSummary::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        auto& self =
            BandInfo<TdudReportSummary>("TdudReportSummary", TdudBand::StaticClassInfo(), kTitleFields);
        // BandInfo has already published the shared fields. This builder adds the class's own
        // property to the same info, before the class is registered.
        ClassBuilder<TdudReportSummary> b(self);
        b.Bool("PrintAtBottom", DUD_FIELD(TdudReportSummary, PrintAtBottom), false);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* TdudPageHeader::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        auto& self = BandInfo<TdudPageHeader>("TdudPageHeader", TdudBand::StaticClassInfo(),
                                              bfChild | bfPrintChild | bfStretched | bfShiftEngine);
        ClassBuilder<TdudPageHeader> b(self);
        b.Bool("PrintOnFirstPage", DUD_FIELD(TdudPageHeader, PrintOnFirstPage), true);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* TdudPageFooter::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        // No field bits are passed, so a page footer publishes none of the optional band
        // properties, neither a child band nor stretching or splitting.
        auto& self = BandInfo<TdudPageFooter>("TdudPageFooter", TdudBand::StaticClassInfo(), 0);
        ClassBuilder<TdudPageFooter> b(self);
        b.Bool("PrintOnFirstPage", DUD_FIELD(TdudPageFooter, PrintOnFirstPage), true);
        b.Bool("PrintOnLastPage", DUD_FIELD(TdudPageFooter, PrintOnLastPage), true);
        b.Bool("PrintOnSinglePage", DUD_FIELD(TdudPageFooter, PrintOnSinglePage), false);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* TdudHeader::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        auto& self = BandInfo<TdudHeader>("TdudHeader", TdudBand::StaticClassInfo(), kTitleFields);
        ClassBuilder<TdudHeader> b(self);
        b.Bool("ReprintOnNewPage", DUD_FIELD(TdudHeader, ReprintOnNewPage), false);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* TdudFooter::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        auto& self = BandInfo<TdudFooter>("TdudFooter", TdudBand::StaticClassInfo(),
                                          bfAllowSplit | bfChild | bfKeepChild | bfPrintChild | bfStretched |
                                              bfShiftEngine);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

TdudDataBand::TdudDataBand(TComponent* AOwner) : TdudBand(AOwner) {
    // The null owner leaves the unique_ptr as the sole owner, so the data set is not freed a
    // second time by a component tree.
    FVirtualDataSet = std::make_unique<TdudUserDataSet>(nullptr);
    // The range ends by count, and SetRowCount supplies that count.
    FVirtualDataSet->RangeEnd = reCount;
}

// Defined here, where the data set classes are included, so that the member's deleter sees a
// complete type.
TdudDataBand::~TdudDataBand() = default;

const TdudClassInfo* TdudDataBand::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudDataBand", TdudBand::StaticClassInfo());
        // Data bands publish the title fields and OutlineText. The classes for the single levels
        // inherit this info and add nothing of their own.
        PublishBandFields(self, kTitleFields | bfOutlineText);
        ClassBuilder<TdudDataBand> b(self);
        b.Int("Columns", DUD_FIELD(TdudDataBand, Columns), 0);
        // A column width of 0 means it was not set, and it is then not stored; the gap below
        // follows the same rule.
        b.Float("ColumnWidth", DUD_FIELD(TdudDataBand, ColumnWidth)).Stored = [](const TObject* o) {
            return static_cast<const TdudDataBand*>(o)->ColumnWidth != 0;
        };
        b.Float("ColumnGap", DUD_FIELD(TdudDataBand, ColumnGap)).Stored = [](const TObject* o) {
            return static_cast<const TdudDataBand*>(o)->ColumnGap != 0;
        };
        b.Ref<TdudDataSet* (TdudDataBand::*)() const, void (TdudDataBand::*)(TdudDataSet*), TdudDataSet>(
            "DataSet", TdudDataSet::StaticClassInfo(), &TdudDataBand::DataSet, &TdudDataBand::SetDataSet);
        b.Str("DataSetName", &TdudDataBand::DataSetName, &TdudDataBand::SetDataSetName);
        b.Bool("FooterAfterEach", DUD_FIELD(TdudDataBand, FooterAfterEach), false);
        b.Str("Filter", DUD_FIELD(TdudDataBand, Filter));
        b.Bool("KeepFooter", DUD_FIELD(TdudDataBand, KeepFooter), false);
        b.Bool("KeepHeader", DUD_FIELD(TdudDataBand, KeepHeader), false);
        b.Bool("KeepTogether", DUD_FIELD(TdudDataBand, KeepTogether), false);
        b.Bool("PrintIfDetailEmpty", DUD_FIELD(TdudDataBand, PrintIfDetailEmpty), false);
        b.Int("RowCount", &TdudDataBand::RowCount, &TdudDataBand::SetRowCount);
        b.Str("OnMasterDetail", DUD_FIELD(TdudDataBand, OnMasterDetail));
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

void TdudDataBand::SetDataSet(TdudDataSet* Value) {
    BindDataSet(FDataSet, FDataSetName, Value);
}

// A bound data set answers with its present UserName, so a rename shows at once. With none bound,
// the remembered name is returned, so the reference by name is not lost.
std::string TdudDataBand::DataSetName() const {
    return FDataSet ? FDataSet->UserName() : FDataSetName;
}

void TdudDataBand::SetDataSetName(const std::string& Value) {
    BindDataSetByName(FDataSet, FDataSetName, Value);
}

// The limit is checked before either assignment. The band's count and the count of its virtual
// data set must stay equal, so rows should be set here and not on the data set alone.
void TdudDataBand::SetRowCount(int Value) {
    dudCheckPropertyMax("RowCount", Value, dudMaxBandRows);
    FRowCount = Value;
    FVirtualDataSet->RangeEndCount = Value;
}

// Moves the band to a column, counted from 1, and wraps to the first after the last. With 3
// columns of width 60 and gap 5, column 3 puts Left at 130, and 4 turns into 1 with Left 0. FMaxY
// is cleared on column 1 because a new row of columns starts there.
void TdudDataBand::SetCurColumn(int Value) {
    if (Value > Columns) Value = 1;
    FCurColumn = Value;
    if (Value == 1) FMaxY = 0;
    SetLeft((ColumnWidth + ColumnGap) * (FCurColumn - 1));
}

std::string TdudDataBand::GetDescription() const {
    return dudResources().Get("obDataBand");
}

// Writes the StaticClassInfo of a data band that has no properties beyond those of TdudDataBand.
// #Name turns the class name into the registered string, so the two cannot differ.
#define DUD_DATA_BAND_INFO(Name)                                                                             \
    const TdudClassInfo* Name::StaticClassInfo() {                                                           \
        static const TdudClassInfo* info = [] {                                                              \
            static TdudClassInfo self(#Name, TdudDataBand::StaticClassInfo(),                                \
                                      [](TComponent* o) -> TObject* { return new Name(o); });                \
            dudRegisterClass(&self);                                                                         \
            return &self;                                                                                    \
        }();                                                                                                 \
        return info;                                                                                         \
    }

DUD_DATA_BAND_INFO(TdudMasterData)
DUD_DATA_BAND_INFO(TdudDetailData)
DUD_DATA_BAND_INFO(TdudSubdetailData)
DUD_DATA_BAND_INFO(TdudDataBand4)
DUD_DATA_BAND_INFO(TdudDataBand5)
DUD_DATA_BAND_INFO(TdudDataBand6)

const TdudClassInfo* TdudGroupHeader::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        // The title fields plus OutlineText come to 127 | 128 = 255, which is every shared band
        // field.
        auto& self = BandInfo<TdudGroupHeader>("TdudGroupHeader", TdudBand::StaticClassInfo(),
                                               kTitleFields | bfOutlineText);
        ClassBuilder<TdudGroupHeader> b(self);
        b.Str("Condition", DUD_FIELD(TdudGroupHeader, Condition));
        b.Str("DrillName", DUD_FIELD(TdudGroupHeader, DrillName));
        b.Bool("DrillDown", DUD_FIELD(TdudGroupHeader, DrillDown), false);
        b.Bool("ExpandDrillDown", DUD_FIELD(TdudGroupHeader, ExpandDrillDown), false);
        b.Bool("ShowFooterIfDrillDown", DUD_FIELD(TdudGroupHeader, ShowFooterIfDrillDown), false);
        b.Bool("ShowChildIfDrillDown", DUD_FIELD(TdudGroupHeader, ShowChildIfDrillDown), false);
        b.Bool("KeepTogether", DUD_FIELD(TdudGroupHeader, KeepTogether), false);
        b.Bool("ReprintOnNewPage", DUD_FIELD(TdudGroupHeader, ReprintOnNewPage), false);
        b.Bool("ResetPageNumbers", DUD_FIELD(TdudGroupHeader, ResetPageNumbers), false);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

// Extends the base class's list of differences with the drill name. The name is added whenever
// DrillDown is on, without comparing it with AComponent. The leading blank separates it from the
// attribute before it.
std::string TdudGroupHeader::Diff(TdudComponent* AComponent) {
    std::string s = TdudBand::Diff(AComponent);
    if (DrillDown) s += " DrillName=\"" + dudStrToXML(DrillName) + "\"";
    return s;
}

const TdudClassInfo* TdudGroupFooter::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        auto& self = BandInfo<TdudGroupFooter>("TdudGroupFooter", TdudBand::StaticClassInfo(),
                                               bfAllowSplit | bfChild | bfKeepChild | bfPrintChild |
                                                   bfStretched | bfShiftEngine);
        ClassBuilder<TdudGroupFooter> b(self);
        b.Bool("HideIfSingleDataRecord", DUD_FIELD(TdudGroupFooter, HideIfSingleDataRecord), false);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* TdudChild::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        // Built by hand and not through BandInfo, which would publish the fields before the class
        // could be declared. The lookup by name in PublishBandFields would then come too early.
        static TdudClassInfo self("TdudChild", TdudBand::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudChild(o); });
        dudDeclareClass(&self);
        // The child's own Child reference needs this class info first.
        PublishBandFields(self, kTitleFields);
        ClassBuilder<TdudChild> b(self);
        b.Int(
            "ToNRows", [](const TdudChild* o) { return o->ToNRows; },
            [](TdudChild* o, int v) {
                // A setter of its own replaces DUD_FIELD so that the limit is checked before the
                // field changes.
                dudCheckPropertyMax("ToNRows", v, dudMaxBandRows);
                o->ToNRows = v;
            },
            0);
        b.Enum("ToNRowsMode", ToNRowsModeInfo(), DUD_FIELD(TdudChild, ToNRowsMode), rmCount);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* TdudColumnHeader::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        auto& self = BandInfo<TdudColumnHeader>("TdudColumnHeader", TdudBand::StaticClassInfo(),
                                                bfChild | bfStretched | bfShiftEngine);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* TdudColumnFooter::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        auto& self = BandInfo<TdudColumnFooter>("TdudColumnFooter", TdudBand::StaticClassInfo(), 0);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

const TdudClassInfo* TdudOverlay::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        auto& self = BandInfo<TdudOverlay>("TdudOverlay", TdudBand::StaticClassInfo(), 0);
        ClassBuilder<TdudOverlay> b(self);
        b.Bool("PrintOnTop", DUD_FIELD(TdudOverlay, PrintOnTop), false);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

// The class is registered, so it can be created by name, but dudBands leaves it out. It also gets
// no fill memo, and a page with columns still gives it the full width.
const TdudClassInfo* TdudNullBand::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        auto& self = BandInfo<TdudNullBand>("TdudNullBand", TdudBand::StaticClassInfo(), 0);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

// The order matters: BandNumber returns positions in this list, so inserting a class in the middle
// shifts the numbers of those after it. The first call also builds the class infos of all the
// bands it names.
const std::vector<const TdudClassInfo*>& dudBands() {
    static const std::vector<const TdudClassInfo*> bands = {
        TdudReportTitle::StaticClassInfo(),   TdudReportSummary::StaticClassInfo(),
        TdudPageHeader::StaticClassInfo(),    TdudPageFooter::StaticClassInfo(),
        TdudHeader::StaticClassInfo(),        TdudFooter::StaticClassInfo(),
        TdudMasterData::StaticClassInfo(),    TdudDetailData::StaticClassInfo(),
        TdudSubdetailData::StaticClassInfo(), TdudDataBand4::StaticClassInfo(),
        TdudDataBand5::StaticClassInfo(),     TdudDataBand6::StaticClassInfo(),
        TdudGroupHeader::StaticClassInfo(),   TdudGroupFooter::StaticClassInfo(),
        TdudChild::StaticClassInfo(),         TdudColumnHeader::StaticClassInfo(),
        TdudColumnFooter::StaticClassInfo(),  TdudOverlay::StaticClassInfo(),
    };
    return bands;
}

// ---- TdudSubreport -------------------------------------------------------------------------------

TdudSubreport::TdudSubreport(TComponent* AOwner) : TdudView(AOwner) {
    // Clears this one style bit and keeps the others set by TdudView.
    FComponentStyle &= ~dudBit(csPreviewVisible);
    Frame().SetTyp(15);
    Font().SetName("Tahoma");
    Font().SetSize(8);
    SetColor(12632256);
}

// The subreport does not own its page, which may live on. The page's back pointer must be cleared,
// or it would point at a deleted object.
TdudSubreport::~TdudSubreport() {
    if (FPage) FPage->SetSubReport(nullptr);
}

// Tells whether printing Page leads to Target, directly or through subreports. If A has a
// subreport for B and B has one for C, then A leads to C. A page leads to itself, and a null
// argument gives false.
bool dudPagePrints(const TdudPage* Page, const TdudPage* Target) {
    if (!Page || !Target) return false;
    std::vector<const TdudPage*> pages{Page};
    std::set<const TdudPage*> seen;
    std::vector<const TdudComponent*> objects;
    while (!pages.empty()) {
        const TdudPage* page = pages.back();
        pages.pop_back();
        // A page reached twice is skipped, which keeps the search finite even if the pages already
        // form a ring.
        if (!seen.insert(page).second) continue;
        if (page == Target) return true;
        // The page's own tree walked here: its AllObjects list may be one
        // the caller is going through.
        objects.assign(1, page);
        while (!objects.empty()) {
            const TdudComponent* c = objects.back();
            objects.pop_back();
            // Page() on a subreport is the page it prints, not the page it lies on, which SetPage
            // has to read through TdudComponent::Page().
            if (auto* sub = dynamic_cast<const TdudSubreport*>(c); sub && sub->Page())
                pages.push_back(sub->Page());
            for (const TdudComponent* child : c->Objects().List())
                objects.push_back(child);
        }
    }
    return false;
}

// Refuses a page that would, directly or through other subreports, print the page this object lies
// on, since such a report would never end. The test comes before any change. After it the old page
// is unlinked and the new one linked back here, so both pointers agree. Null just removes the
// link.
void TdudSubreport::SetPage(TdudReportPage* Value) {
    if (Value && Value != FPage && dudPagePrints(Value, TdudComponent::Page()))
        throw EInvalidOperation("Cannot make " + Value->Name() + " the page of " + Name() + ": " + Name() +
                                " lies on that page or on a page it prints");
    if (FPage) FPage->SetSubReport(nullptr);
    FPage = Value;
    if (Value) {
        Value->SetSubReport(this);
        FreeNotification(Value);
    }
}

void TdudSubreport::Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
    TdudView::Draw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
    Canvas.SetFont(Font());
    Canvas.SetBkMode(bkTransparent);
    Canvas.TextOut(FX + 2, FY + 2, Name());
}

std::string TdudSubreport::GetDescription() const {
    return dudResources().Get("obSubRep");
}

const TdudClassInfo* TdudSubreport::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudSubreport", TdudView::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudSubreport(o); });
        ClassBuilder<TdudSubreport> b(self);
        dudDeclareClass(&self);
        b.Ref<TdudReportPage* (TdudSubreport::*)() const, void (TdudSubreport::*)(TdudReportPage*),
              TdudReportPage>("Page", TdudReportPage::StaticClassInfo(), &TdudSubreport::Page,
                              &TdudSubreport::SetPage);
        b.Bool("PrintOnParent", DUD_FIELD(TdudSubreport, PrintOnParent), false);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

// ---- Pages -----------------------------------------------------------------------------------------

TdudPage::TdudPage(TComponent* AOwner) : TdudComponent(AOwner) {
    FComponentStyle |= dudBit(csAcceptsDudComponents);
}

void TdudPage::Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
    // In-place editors draw over the page here; there are none yet.
    (void)Canvas, (void)ScaleX, (void)ScaleY, (void)OffsetX, (void)OffsetY;
}

const TdudClassInfo* TdudPage::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudPage", TdudComponent::StaticClassInfo());
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

TdudReportPage::TdudReportPage(TComponent* AOwner)
    : TdudPage(AOwner), FColumnPositions(std::make_unique<TStringList>()),
      FHGuides(std::make_unique<TStringList>()), FVGuides(std::make_unique<TStringList>()) {
    // The background picture belongs to the page but is no child of it.
    FBackPicture = std::make_unique<TdudPictureView>(nullptr);
    FBackPicture->SetColor(clTransparent);
    FBackPicture->KeepAspectRatio = false;
    FBaseName = "Page";
    // Sets the paper number, the sides and the pixel size in one step, so a new page has usable
    // dimensions before any property is loaded.
    SetPaperSize(9);
}

TdudReportPage::~TdudReportPage() {
    // SetPage calls back to clear FSubReport on this page. That works because the destructor's
    // body is still running and the page's members still exist.
    if (FSubReport) FSubReport->SetPage(nullptr);
}

// The report is set separately because AOwner, which frees the page, need not be the report
// itself.
TdudReportPage* TdudReportPage::CreateInPreview(TComponent* AOwner, TdudReport* AReport) {
    auto* page = new TdudReportPage(AOwner); // owned by AOwner, as any component
    page->FReport = AReport;
    return page;
}

// Takes the sides from the paper table, turned for the present orientation: paper 9 in landscape
// becomes 297 by 210. A number below 256 that the table lacks is kept, but the sides stay as they
// were.
void TdudReportPage::SetPaperSize(int Value) {
    FPaperSize = Value;
    // From 256 on the paper is custom and its sides were set elsewhere. The return also skips
    // UpdateDimensions, so the code that sets those sides must call it.
    if (Value >= 256) return;
    double w, h;
    if (dudGetPaperDimensions(Value, w, h)) {
        if (FOrientation == poLandscape) std::swap(w, h);
        FPaperWidth = w;
        FPaperHeight = h;
    }
    UpdateDimensions();
}

void TdudReportPage::SetPaperWidth(double Value) {
    dudCheckPaperSide("PaperWidth", Value);
    FPaperWidth = Round8(Value);
    // A side set by hand need not match a listed paper any more, so the page becomes custom. A
    // paper number assigned later replaces this side again if the table has it.
    FPaperSize = 256;
    UpdateDimensions();
}

void TdudReportPage::SetPaperHeight(double Value) {
    dudCheckPaperSide("PaperHeight", Value);
    FPaperHeight = Round8(Value);
    FPaperSize = 256;
    UpdateDimensions();
}

void TdudReportPage::SetSizeAndDimensions(int ASize, double AWidth, double AHeight) {
    // A paper of the table brings its own sides, and callers pass 0 for
    // them then.
    double w, h;
    // The given sides are used for custom numbers and for unlisted ones such as 48; SetPaperSize
    // then leaves them alone. They are taken as they stand, without a turn for landscape. Both are
    // checked before the first is stored, so a bad height does not leave a new width behind.
    if (ASize >= 256 || !dudGetPaperDimensions(ASize, w, h)) {
        dudCheckPaperSide("PaperWidth", AWidth);
        dudCheckPaperSide("PaperHeight", AHeight);
        FPaperWidth = Round8(AWidth);
        FPaperHeight = Round8(AHeight);
    }
    SetPaperSize(ASize);
    // Needed for custom papers, where SetPaperSize returns before it works out the pixel size. For
    // listed papers it repeats the same result.
    UpdateDimensions();
}

// The sides in millimetres are the values that count; the page's Width and Height are derived from
// them and rounded to whole pixels. Code that changes a side has to call this afterwards.
void TdudReportPage::UpdateDimensions() {
    SetWidth(static_cast<double>(Round(FPaperWidth * fr01cm)));
    SetHeight(static_cast<double>(Round(FPaperHeight * fr01cm)));
}

// Turns the sheet: the sides swap and the margins go round with the edges. Margins left 10, right
// 20, top 30, bottom 40 become 30, 40, 20, 10 in landscape, and turning back restores them
// exactly. Setting the present orientation again changes nothing.
void TdudReportPage::SetOrientation(TPrinterOrientation Value) {
    if (Value != FOrientation) {
        std::swap(FPaperWidth, FPaperHeight);
        double l = LeftMargin, r = RightMargin, t = TopMargin, b = BottomMargin;
        if (Value == poLandscape) {
            LeftMargin = t;
            RightMargin = b;
            TopMargin = r;
            BottomMargin = l;
        } else {
            LeftMargin = b;
            RightMargin = t;
            TopMargin = l;
            BottomMargin = r;
        }
        FOrientation = Value;
        UpdateDimensions();
    }
    FOrientation = Value;
}

void TdudReportPage::SetDefaults() {
    LeftMargin = RightMargin = TopMargin = BottomMargin = 10;
    // Without a printer list of its own the engine takes the default paper.
    FOrientation = poPortrait;
    // The orientation is assigned directly just before this, not through its setter, which would
    // have turned the margins. It has to be portrait by now, or the paper's sides would be
    // swapped.
    SetPaperSize(9);
    UpdateDimensions();
}

void TdudReportPage::SetPageCount(int Value) {
    dudCheckPropertyMax("PageCount", Value, dudMaxPageCount);
    // Values below 1 are passed over without an error, and the page keeps its earlier count.
    if (Value >= 1) FPageCount = Value;
}

// Allows one column for each whole millimetre between the margins: 210 wide with margins of 10
// leaves 190, so at most 190 columns, or fewer if the fixed limit is lower. Margins that leave
// less than a millimetre still allow one.
int TdudReportPage::MaxColumns() const {
    const double width = FPaperWidth - LeftMargin - RightMargin;
    if (!(width >= 1)) return 1;
    // The smaller value is chosen while both are doubles, so a very large width never reaches the
    // cast to int.
    return static_cast<int>(std::min(std::floor(width), double(dudMaxPageColumns)));
}

void TdudReportPage::SetColumns(int Value) {
    // A column narrower than a millimetre holds nothing, and each column
    // costs the page a position: a count past that is refused before the
    // page changes, as its paper's sides are.
    if (Value < 0 || Value > MaxColumns())
        throw EConvertError("Invalid property value Columns=\"" + std::to_string(Value) + "\" (0 to " +
                            std::to_string(MaxColumns()) + ")");
    // With 0 the positions are emptied and ColumnWidth keeps its old value.
    FColumns = Value;
    FColumnPositions->Clear();
    if (Value > 0) {
        // The space between the margins is shared out evenly: 190 mm in 2 columns gives a width of
        // 95 and the positions 0 and 95, counted from the left margin. This uses the margins of
        // the moment; changing them later does not work out the columns again.
        ColumnWidth = (FPaperWidth - LeftMargin - RightMargin) / Value;
        for (int i = 0; i < Value; ++i)
            FColumnPositions->Add(FloatToStr(i * ColumnWidth));
    }
}

void TdudReportPage::ClearGuides() {
    FHGuides->Clear();
    FVGuides->Clear();
}

void TdudReportPage::SetDataSet(TdudDataSet* Value) {
    BindDataSet(FDataSet, FDataSetName, Value);
}

std::string TdudReportPage::DataSetName() const {
    return FDataSet ? FDataSet->UserName() : FDataSetName;
}

void TdudReportPage::SetDataSetName(const std::string& Value) {
    BindDataSetByName(FDataSet, FDataSetName, Value);
}

// Drops the back pointer when the subreport goes away, so the page's destructor does not call into
// a deleted object.
void TdudReportPage::Notification(TComponent* AComponent, TOperation Operation) {
    TdudPage::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FSubReport) FSubReport = nullptr;
}

// Returns the first direct child whose class is BandClass or descends from it, in the order of the
// object list, or null. Passing a base class such as TdudDataBand therefore finds any level of
// data band.
TdudBand* TdudReportPage::FindBand(const TdudClassInfo* BandClass) const {
    for (TdudComponent* c : FObjects.List()) {
        const TdudClassInfo* ci = dudClassInfoOf(c);
        if (ci && ci->InheritsFrom(BandClass)) return dynamic_cast<TdudBand*>(c);
    }
    return nullptr;
}

std::string TdudReportPage::GetDescription() const {
    return dudResources().Get("obRepPage");
}

// The paper width less both margins, converted to pixels. Unlike the page's own Width it is not
// rounded.
double TdudReportPage::PrintableWidth() const {
    return (FPaperWidth - LeftMargin - RightMargin) * fr01cm;
}

double TdudReportPage::PrintableHeight() const {
    return (FPaperHeight - TopMargin - BottomMargin) * fr01cm;
}

// Aligns the children as if the page were just its printable area. Width and Height are shrunk for
// the duration and UpdateDimensions restores them at the end, so leaving early would keep the page
// at the wrong size.
void TdudReportPage::AlignChildren(bool IgnoreInvisible, TdudMirrorControlModes MirrorModes) {
    SetWidth(PrintableWidth());
    SetHeight(PrintableHeight());
    TdudComponent::AlignChildren(IgnoreInvisible, MirrorModes);
    // Goes through a copy of the list, so aligning or mirroring a band may change the original
    // without breaking the loop.
    for (TdudComponent* c : std::vector<TdudComponent*>(FObjects.List())) {
        auto* band = dynamic_cast<TdudBand*>(c);
        if (!band) continue;
        if (band->Vertical) {
            // A vertical band reaches from its top down to the end of the printable area.
            band->SetHeight(PrintableHeight() - band->Top());
        } else if (FColumns > 1 && !dynamic_cast<TdudNullBand*>(band) &&
                   !dynamic_cast<TdudReportSummary*>(band) && !dynamic_cast<TdudPageHeader*>(band) &&
                   !dynamic_cast<TdudPageFooter*>(band) && !dynamic_cast<TdudReportTitle*>(band) &&
                   !dynamic_cast<TdudOverlay*>(band)) {
            // On a page with several columns the bands that repeat inside a column get its width,
            // converted from millimetres. The kinds named in the condition span all columns and
            // take the full width below.
            band->SetWidth(ColumnWidth * fr01cm);
        } else {
            // Width() is the printable width at this point, so the band ends at the right margin
            // and not at the paper's edge.
            band->SetWidth(Width() - band->Left());
        }
        // Mirroring comes after the width is settled and before the band's own children are
        // aligned, so both work with the final size.
        band->DoMirror(MirrorModes);
        band->AlignChildren(IgnoreInvisible, MirrorModes);
    }
    UpdateDimensions();
}

void TdudReportPage::Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
    TdudPage::Draw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
    TPicture& pic = FBackPicture->Picture();
    // A stretched picture fills the area inside the margins; otherwise it keeps its own size. This
    // is set again at each drawing, because paper, margins and picture may have changed since.
    if (BackPictureStretched) {
        FBackPicture->SetWidth(PrintableWidth());
        FBackPicture->SetHeight(PrintableHeight());
    } else {
        FBackPicture->SetWidth(pic.Width());
        FBackPicture->SetHeight(pic.Height());
    }
    // On screen BackPictureVisible alone decides, while printing needs BackPicturePrintable as
    // well. The margins are turned into pixels and scaled before they are added to the offset.
    if (BackPictureVisible && (!IsPrinting() || BackPicturePrintable))
        FBackPicture->Draw(Canvas, ScaleX, ScaleY, OffsetX + LeftMargin * fr01cm * ScaleX,
                           OffsetY + TopMargin * fr01cm * ScaleY);
}

const TdudClassInfo* TdudReportPage::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudReportPage", TdudPage::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudReportPage(o); });
        ClassBuilder<TdudReportPage> b(self);
        // Applied in this order, the properties give a consistent page: the sides come after the
        // orientation and are not swapped by it, and PaperSize comes last because setting a side
        // changes it to 256.
        b.Enum("Orientation", OrientationInfo(), &TdudReportPage::Orientation,
               &TdudReportPage::SetOrientation, poPortrait);
        b.Float("PaperWidth", &TdudReportPage::PaperWidth, &TdudReportPage::SetPaperWidth);
        b.Float("PaperHeight", &TdudReportPage::PaperHeight, &TdudReportPage::SetPaperHeight);
        b.Int("PaperSize", &TdudReportPage::PaperSize, &TdudReportPage::SetPaperSize);
        b.Float("LeftMargin", DUD_FIELD(TdudReportPage, LeftMargin));
        b.Float("RightMargin", DUD_FIELD(TdudReportPage, RightMargin));
        b.Float("TopMargin", DUD_FIELD(TdudReportPage, TopMargin));
        b.Float("BottomMargin", DUD_FIELD(TdudReportPage, BottomMargin));
        b.Bool("MirrorMargins", DUD_FIELD(TdudReportPage, MirrorMargins), false);
        // SetColumns reads the sides and margins for its limit and its even widths, so those are
        // published earlier. ColumnWidth and the positions follow, so stored values replace the
        // calculated ones.
        b.Int("Columns", &TdudReportPage::Columns, &TdudReportPage::SetColumns, 0);
        b.Float("ColumnWidth", DUD_FIELD(TdudReportPage, ColumnWidth));
        b.Obj("ColumnPositions", nullptr,
              [](const TdudReportPage* p) { return &const_cast<TdudReportPage*>(p)->ColumnPositions(); });
        b.Int("Bin", DUD_FIELD(TdudReportPage, Bin), 7);
        b.Int("BinOtherPages", DUD_FIELD(TdudReportPage, BinOtherPages), 7);
        b.Bool("BackPictureVisible", DUD_FIELD(TdudReportPage, BackPictureVisible), true);
        b.Bool("BackPicturePrintable", DUD_FIELD(TdudReportPage, BackPicturePrintable), true);
        b.Bool("BackPictureStretched", DUD_FIELD(TdudReportPage, BackPictureStretched), true);
        b.Int("PageCount", &TdudReportPage::PageCount, &TdudReportPage::SetPageCount, 1);
        b.Int("Color", &TdudReportPage::Color, &TdudReportPage::SetColor, clTransparent);
        b.Ref<TdudDataSet* (TdudReportPage::*)() const, void (TdudReportPage::*)(TdudDataSet*), TdudDataSet>(
            "DataSet", TdudDataSet::StaticClassInfo(), &TdudReportPage::DataSet, &TdudReportPage::SetDataSet);
        b.Str("DataSetName", &TdudReportPage::DataSetName, &TdudReportPage::SetDataSetName);
        b.Enum("Duplex", DuplexInfo(), DUD_FIELD(TdudReportPage, Duplex), dmNone);
        b.Obj("Frame", TdudFrame::StaticClassInfo(),
              [](const TdudReportPage* p) { return &const_cast<TdudReportPage*>(p)->Frame(); });
        b.Bool("EndlessHeight", DUD_FIELD(TdudReportPage, EndlessHeight), false);
        b.Bool("EndlessWidth", DUD_FIELD(TdudReportPage, EndlessWidth), false);
        b.Bool("LargeDesignHeight", DUD_FIELD(TdudReportPage, LargeDesignHeight), false);
        b.Set("MirrorMode", MirrorModesInfo(), DUD_FIELD(TdudReportPage, MirrorMode), 0);
        b.Str("OutlineText", DUD_FIELD(TdudReportPage, OutlineText));
        b.Bool("PrintIfEmpty", DUD_FIELD(TdudReportPage, PrintIfEmpty), true);
        b.Bool("PrintOnPreviousPage", DUD_FIELD(TdudReportPage, PrintOnPreviousPage), false);
        b.Bool("ShowTitleOnPreviousPage", DUD_FIELD(TdudReportPage, ShowTitleOnPreviousPage), true);
        b.Bool("ResetPageNumbers", DUD_FIELD(TdudReportPage, ResetPageNumbers), false);
        b.Bool("TitleBeforeHeader", DUD_FIELD(TdudReportPage, TitleBeforeHeader), true);
        b.Obj("HGuides", nullptr,
              [](const TdudReportPage* p) { return &const_cast<TdudReportPage*>(p)->HGuides(); });
        b.Obj("VGuides", nullptr,
              [](const TdudReportPage* p) { return &const_cast<TdudReportPage*>(p)->VGuides(); });
        b.Str("OnAfterPrint", DUD_FIELD(TdudReportPage, OnAfterPrint));
        b.Str("OnBeforePrint", DUD_FIELD(TdudReportPage, OnBeforePrint));
        b.Str("OnManualBuild", DUD_FIELD(TdudReportPage, OnManualBuild));
        b.Obj("Font", dudFontClassInfo(), [](const TdudReportPage* o) {
             return &const_cast<TdudReportPage*>(o)->Font();
         }).Stored = [](const TObject* o) { return static_cast<const TdudComponent*>(o)->IsFontStored(); };
        b.Bool("Visible", &TdudComponent::Visible, &TdudComponent::SetVisible, true);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

TdudDataPage::TdudDataPage(TComponent* AOwner) : TdudPage(AOwner) {
    // The size is written straight to the fields, since a data page has no paper to derive it
    // from.
    FWidth = 1000;
    FHeight = 1000;
}

std::string TdudDataPage::GetDescription() const {
    return dudResources().Get("obDataPage");
}

const TdudClassInfo* TdudDataPage::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudDataPage", TdudPage::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudDataPage(o); });
        ClassBuilder<TdudDataPage> b(self);
        // Position and size are published here as plain values. A report page publishes its paper
        // sides instead, because its Width and Height are worked out from them.
        b.Float("Height", &TdudComponent::Height, &TdudComponent::SetHeight);
        b.Float("Left", &TdudComponent::Left, &TdudComponent::SetLeft);
        b.Float("Top", &TdudComponent::Top, &TdudComponent::SetTop);
        b.Float("Width", &TdudComponent::Width, &TdudComponent::SetWidth);
        b.Obj("Font", dudFontClassInfo(), [](const TdudDataPage* o) {
             return &const_cast<TdudDataPage*>(o)->Font();
         }).Stored = [](const TObject* o) { return static_cast<const TdudComponent*>(o)->IsFontStored(); };
        b.Bool("Visible", &TdudComponent::Visible, &TdudComponent::SetVisible, true);
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}
