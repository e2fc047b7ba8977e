// Frames and fills of views and bands: up to four frame lines with their own
// colour, style and width plus a drop shadow; brush, gradient and glass
// fills. Both draw on device pixels the view has computed and write their
// own attribute diffs for prepared pages.
#pragma once

#include <memory>
#include <string>

#include "framework/Classes.h"
#include "gui/Graphics.h"
#include "report/dudComponents.h"
#include "report/dudTypInfo.h"

class TdudClassInfo;
class TdudFrame;

// The script module lists fsSolid to fsDouble by name alone, so a script value gets its number
// from its place in that list. Those six must keep the order they have here, or a script's fsDot
// would select another style.
enum TdudFrameStyle { fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble, fsAltDot, fsSquare };
// The ordinal is the bit number in TdudFrameTypes: ftLeft gives 1, ftRight 2, ftTop 4 and ftBottom
// 8, so a frame with left and top sides holds 1 + 4 = 5. Right comes before top here, while the
// line members of TdudFrame run left, top, right, bottom. Don't carry one order over to the other.
enum TdudFrameType { ftLeft, ftRight, ftTop, ftBottom };
using TdudFrameTypes = TdudSet; // bits 1, 2, 4, 8

// One side of a frame. A value is stored only when it differs from the
// frame's value of the same name.
class TdudFrameLine : public TPersistent {
public:
    explicit TdudFrameLine(TdudFrame* AFrame);
    const char* ClassName() const noexcept override { return "TdudFrameLine"; }
    static const TdudClassInfo* StaticClassInfo();

    TColor Color() const { return FColor; }
    // Changes this side alone. The frame's own colour stays as it was, and the difference between
    // the two is what makes the side's colour worth storing.
    void SetColor(TColor Value) { FColor = Value; }
    TdudFrameStyle Style() const { return FStyle; }
    void SetStyle(TdudFrameStyle Value) { FStyle = Value; }
    double Width() const { return FWidth; }
    void SetWidth(double Value) { FWidth = Value; }
    TdudFrame* Frame() const { return FFrame; }

    bool IsColorStored() const;
    bool IsStyleStored() const;
    bool IsWidthStored() const;
    void Assign(const TPersistent* Source) override;
    // Attributes with prefix LineName: against this line's frame when the
    // frame attribute of the same name was written, else against ALine.
    std::string Diff(const TdudFrameLine* ALine, const std::string& LineName, bool ColorChanged,
                     bool StyleChanged, bool WidthChanged) const;

private:
    // A plain back pointer that owns nothing. TdudFrame owns its lines, so a line must not be used
    // once its frame is gone.
    TdudFrame* FFrame;
    // These three defaults equal the defaults of TdudFrame (black, solid, width 1), so a new line
    // does not differ from a new frame and has nothing to store. Change one pair member only
    // together with the other.
    TColor FColor = clBlack;
    TdudFrameStyle FStyle = fsSolid;
    double FWidth = 1;
};

// Holds one colour, style and width for the frame as a whole and a line object with its own copy
// of the three for each side. Which sides the frame has is a separate matter, kept in the Typ set:
// a side that is missing there still has its line object and keeps its settings.
class TdudFrame : public TPersistent {
public:
    TdudFrame();
    ~TdudFrame() override;
    const char* ClassName() const noexcept override { return "TdudFrame"; }
    static const TdudClassInfo* StaticClassInfo();

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    bool DropShadow() const { return FDropShadow; }
    void SetDropShadow(bool Value) { FDropShadow = Value; }
    TColor ShadowColor() const { return FShadowColor; }
    void SetShadowColor(TColor Value) { FShadowColor = Value; }
    double ShadowWidth() const { return FShadowWidth; }
    void SetShadowWidth(double Value) { FShadowWidth = Value; }
    TdudFrameStyle Style() const { return FStyle; }
    void SetStyle(TdudFrameStyle Value);
    TdudFrameTypes Typ() const { return FTyp; }
    // Replaces the whole set. To add one side, combine its bit with the present value: with left
    // (1) set, adding bottom means passing 1 | 8 = 9, while passing 8 would drop the left side.
    void SetTyp(TdudFrameTypes Value) { FTyp = Value; }
    double Width() const { return FWidth; }
    void SetWidth(double Value);
    // The accessors dereference the owning pointers without a test, so all four line objects have
    // to exist for as long as the frame is in use. The reference stays owned by the frame and must
    // not be deleted or kept longer than it.
    TdudFrameLine& LeftLine() { return *FLeftLine; }
    TdudFrameLine& TopLine() { return *FTopLine; }
    TdudFrameLine& RightLine() { return *FRightLine; }
    TdudFrameLine& BottomLine() { return *FBottomLine; }
    const TdudFrameLine& LeftLine() const { return *FLeftLine; }
    const TdudFrameLine& TopLine() const { return *FTopLine; }
    const TdudFrameLine& RightLine() const { return *FRightLine; }
    const TdudFrameLine& BottomLine() const { return *FBottomLine; }

    // Tests a single bit of the set. With FTyp 5 the answer is true for ftTop (bit 4) and false
    // for ftRight (bit 2).
    bool Has(TdudFrameType T) const { return dudIn(FTyp, T); }
    void Assign(const TPersistent* Source) override;
    // Draws on the device rectangle (FX, FY)-(FX1, FY1).
    void Draw(TCanvas& Canvas, int FX, int FY, int FX1, int FY1, double ScaleX, double ScaleY);
    std::string Diff(const TdudFrame* AFrame) const;

private:
    void DrawLine(TCanvas& Canvas, const TdudFrameLine& Line, int x, int y, int x1, int y1, bool Vertical,
                  bool FirstNeighbour, bool SecondNeighbour, bool OuterIsNegative, double ScaleX);
    TColor FColor = clBlack;
    bool FDropShadow = false;
    TColor FShadowColor = clBlack;
    double FShadowWidth = 4;
    TdudFrameStyle FStyle = fsSolid;
    // The empty set: a new frame has no side, and Has answers false for all four until SetTyp or
    // another writer of the field changes it.
    TdudFrameTypes FTyp = 0;
    double FWidth = 1;
    // Sole owners of the four lines. The unique pointers also rule out the implicit copy
    // constructor and copy assignment, so the values of one frame reach another through Assign.
    std::unique_ptr<TdudFrameLine> FLeftLine, FTopLine, FRightLine, FBottomLine;
};

// Draws a line w pixels thick as parallel one-pixel lines (w 0 counts as 1).
void dudDrawThickLine(TCanvas& Canvas, int x, int y, int x1, int y1, int w);

// An unscoped enumeration that shares the prefix ft with TdudFrameType, so a new name here must
// not equal a side such as ftLeft. The script module lists the three names in this same order,
// which ties their ordinals to it.
enum TdudFillType { ftBrush, ftGradient, ftGlass };
enum TdudGradientStyle { gsHorizontal, gsVertical, gsElliptic, gsRectangle, gsVertCenter, gsHorizCenter };
enum TdudGlassFillOrientation { foVertical, foHorizontal, foVerticalMirror, foHorizontalMirror };

// The common face of the three fills. Owners hold a unique pointer to this type and reach the real
// kind through the virtual calls. A further kind has to implement Draw and Diff, and needs a value
// in TdudFillType because dudCreateFill and dudGetFillType translate between that value and the
// object.
class TdudCustomFill : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TdudCustomFill"; }
    static const TdudClassInfo* StaticClassInfo();
    virtual void Draw(TCanvas& Canvas, int X, int Y, int X1, int Y1, double ScaleX, double ScaleY) = 0;
    // AFill arrives as the base type and may be of another kind than this object, so an
    // implementation has to settle the kind before it compares fields.
    virtual std::string Diff(const TdudCustomFill* AFill, const std::string& Add) const = 0;
};

class TdudBrushFill : public TdudCustomFill {
public:
    const char* ClassName() const noexcept override { return "TdudBrushFill"; }
    static const TdudClassInfo* StaticClassInfo();

    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor Value) { FBackColor = Value; }
    TColor ForeColor() const { return FForeColor; }
    void SetForeColor(TColor Value) { FForeColor = Value; }
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle Value) { FStyle = Value; }

    void Assign(const TPersistent* Source) override;
    void Draw(TCanvas& Canvas, int X, int Y, int X1, int Y1, double ScaleX, double ScaleY) override;
    std::string Diff(const TdudCustomFill* AFill, const std::string& Add) const override;

private:
    TColor FBackColor = clTransparent;
    TColor FForeColor = clBlack;
    TBrushStyle FStyle = bsSolid;
};

class TdudGradientFill : public TdudCustomFill {
public:
    const char* ClassName() const noexcept override { return "TdudGradientFill"; }
    static const TdudClassInfo* StaticClassInfo();

    TColor StartColor() const { return FStartColor; }
    void SetStartColor(TColor Value) { FStartColor = Value; }
    TColor EndColor() const { return FEndColor; }
    void SetEndColor(TColor Value) { FEndColor = Value; }
    TdudGradientStyle GradientStyle() const { return FGradientStyle; }
    void SetGradientStyle(TdudGradientStyle Value) { FGradientStyle = Value; }
    // The middle colour.
    TColor GetColor() const;

    void Assign(const TPersistent* Source) override;
    void Draw(TCanvas& Canvas, int X, int Y, int X1, int Y1, double ScaleX, double ScaleY) override;
    std::string Diff(const TdudCustomFill* AFill, const std::string& Add) const override;

private:
    TColor StepColor(int I, int N) const;
    TColor FStartColor = clWhite;
    TColor FEndColor = clBlack;
    TdudGradientStyle FGradientStyle = gsHorizontal;
};

class TdudGlassFill : public TdudCustomFill {
public:
    const char* ClassName() const noexcept override { return "TdudGlassFill"; }
    static const TdudClassInfo* StaticClassInfo();

    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    double Blend() const { return FBlend; }
    void SetBlend(double Value) { FBlend = Value; }
    bool Hatch() const { return FHatch; }
    void SetHatch(bool Value) { FHatch = Value; }
    TdudGlassFillOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TdudGlassFillOrientation Value) { FOrientation = Value; }
    TColor GetColor() const { return FColor; }
    TColor BlendColor() const;
    TColor HatchColor() const;

    void Assign(const TPersistent* Source) override;
    void Draw(TCanvas& Canvas, int X, int Y, int X1, int Y1, double ScaleX, double ScaleY) override;
    std::string Diff(const TdudCustomFill* AFill, const std::string& Add) const override;

private:
    TColor FColor = 8421504;
    double FBlend = 0.5;
    bool FHatch = false;
    TdudGlassFillOrientation FOrientation = foHorizontal;
};

// Gaps between a band's edge and its fill.
class TdudFillGaps : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TdudFillGaps"; }
    static const TdudClassInfo* StaticClassInfo();
    int Top = 0;
    int Left = 0;
    int Bottom = 0;
    int Right = 0;
    void Assign(const TPersistent* Source) override;
};

// The caller becomes the owner of the new fill. It starts with the defaults of its class, not with
// values of a fill it may replace.
std::unique_ptr<TdudCustomFill> dudCreateFill(TdudFillType FillType);
TdudFillType dudGetFillType(const TdudCustomFill* Fill);
// The FillType and Fill setters of every object that owns a fill: a new fill
// object only when the type changes; a null source leaves the fill as it is.
void dudSetFillType(std::unique_ptr<TdudCustomFill>& Fill, TdudFillType FillType);
// Takes the owner's pointer by reference because a source of another kind makes a new object
// necessary. A raw pointer or reference to the old fill is then dangling, so fetch it again after
// this call or after dudSetFillType.
void dudAssignFill(std::unique_ptr<TdudCustomFill>& Fill, const TdudCustomFill* Source);

// Shared enumeration infos of this unit.
const TdudEnumInfo& dudFrameStyleInfo();
const TdudEnumInfo& dudFillTypeInfo();
const TdudEnumInfo& dudBrushStyleInfo();
