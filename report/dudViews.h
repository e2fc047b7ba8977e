// Printable components and the views drawn on pages: the view base with its
// data binding, frame, fill, hyperlink and drawing sequence; stretchable
// views; shapes; the value classes views carry (hyperlinks, highlights,
// display formats, processing settings); and the text, picture and line
// views as far as the report object model needs them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/Strings.h"
#include "report/dudComponents.h"
#include "report/dudFrames.h"
#include "report/dudStorage.h"

class TPicture;
class TdudReportPage;
class TdudStyleItem;
class TdudPostProcessor;
class TdudMacrosItem;
class TdudDrawText;
class TVectorCanvas;

enum TdudPrintOnType { ptFirstPage, ptLastPage, ptOddPages, ptEvenPages, ptRepeatedBand };
using TdudPrintOnTypes = TdudSet;
enum TdudShiftMode { smDontShift, smAlways, smWhenOverlapped };
enum TdudVisibilityType { vsPreview, vsExport, vsPrint };
using TdudVisibilityTypes = TdudSet;
enum TdudStretchMode { smDontStretch, smActualHeight, smMaxHeight };
enum TdudShapeKind {
    skRectangle,
    skRoundRectangle,
    skEllipse,
    skTriangle,
    skDiamond,
    skDiagonal1,
    skDiagonal2
};
enum TdudHyperlinkKind { hkURL, hkAnchor, hkPageNumber, hkDetailReport, hkDetailPage, hkCustom, hkNone };
enum TdudInteractiveHighlightEvent { ihNone, ihClick, ihEnter, ieLeave };
enum TdudFormatKind { fkText, fkNumeric, fkDateTime, fkBoolean };
enum TdudProcessAtMode {
    paDefault,
    paReportFinished,
    paReportPageFinished,
    paPageFinished,
    paColumnFinished,
    paDataFinished,
    paGroupFinished,
    paCustom
};

inline constexpr int DUD_OWNER_DESTROY_MESSAGE = 53249;

// ---- Value classes -----------------------------------------------------------------

class TdudHyperlink : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TdudHyperlink"; }
    static const TdudClassInfo* StaticClassInfo();

    TdudHyperlinkKind Kind = hkURL;
    std::string DetailReport;
    std::string DetailPage;
    std::string Expression;
    std::string ReportVariable;
    std::string Value;
    std::string ValuesSeparator = ";";
    std::string TabCaption;

    bool IsEmpty() const;
    // Sets report variables from Value (split at the separator's first
    // character when ReportVariable holds it); only existing variables.
    void AssignVariables(TdudReport* aReport) const;
    void Assign(const TPersistent* Source) override;
};

class TdudObjectProcessing : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TdudObjectProcessing"; }
    static const TdudClassInfo* StaticClassInfo();
    TdudProcessAtMode ProcessAt = paDefault;
    int GroupLevel = 0;
    void Assign(const TPersistent* Source) override;
};

class TdudHighlight : public TdudCollectionItem {
public:
    explicit TdudHighlight(TCollection* ACollection);
    ~TdudHighlight() override;
    const char* ClassName() const noexcept override { return "TdudHighlight"; }
    static const TdudClassInfo* StaticClassInfo();

    bool Active = false;
    bool ApplyFont = true;
    bool ApplyFill = true;
    bool ApplyFrame = false;
    std::string Condition;
    bool Visible = true;
    TdudInteractiveHighlightEvent InteractiveType = ihNone;
    TFont& Font() { return *FFont; }
    TdudCustomFill& Fill() { return *FFill; }
    TdudFrame& Frame() { return *FFrame; }
    TColor Color() const;
    void SetColor(TColor Value);
    TdudFillType FillType() const { return dudGetFillType(FFill.get()); }
    void SetFillType(TdudFillType Value);
    void SetFill(const TdudCustomFill* Value);
    bool IsUniqueNameStored() const override { return true; }
    void Assign(const TPersistent* Source) override;

private:
    std::unique_ptr<TFont> FFont;
    std::unique_ptr<TdudCustomFill> FFill;
    std::unique_ptr<TdudFrame> FFrame;
};

class TdudHighlightCollection : public TdudCollection {
public:
    TdudHighlightCollection();
    const char* ClassName() const noexcept override { return "TdudHighlightCollection"; }
    TdudHighlight* Items(int Index) const { return static_cast<TdudHighlight*>(TCollection::Items(Index)); }
    TdudHighlight* Add() { return static_cast<TdudHighlight*>(TCollection::Add()); }
};

class TdudFormat : public TdudCollectionItem {
public:
    using TdudCollectionItem::TdudCollectionItem;
    const char* ClassName() const noexcept override { return "TdudFormat"; }
    static const TdudClassInfo* StaticClassInfo();
    std::string DecimalSeparator;
    std::string ThousandSeparator;
    std::string FormatStr;
    TdudFormatKind Kind = fkText;
    void Assign(const TPersistent* Source) override;
};

class TdudFormatCollection : public TdudCollection {
public:
    TdudFormatCollection();
    const char* ClassName() const noexcept override { return "TdudFormatCollection"; }
    TdudFormat* Items(int Index) const { return static_cast<TdudFormat*>(TCollection::Items(Index)); }
    TdudFormat* Add() { return static_cast<TdudFormat*>(TCollection::Add()); }
};

// ---- Printable components --------------------------------------------------------------

// A component that can be printed: script events of a printed object and
// the drawing entry points.
class TdudReportComponent : public TdudComponent {
public:
    explicit TdudReportComponent(TComponent* AOwner);
    ~TdudReportComponent() override;
    const char* ClassName() const noexcept override { return "TdudReportComponent"; }
    static const TdudClassInfo* StaticClassInfo();

    // Script procedure names; empty means no handler.
    std::string OnAfterData, OnAfterPrint, OnBeforePrint, OnPreviewClick, OnPreviewDblClick, OnContentChanged;
    TdudPrintOnTypes PrintOn() const { return FPrintOn; }
    void SetPrintOn(TdudPrintOnTypes Value) { FPrintOn = Value; }
    TObject* ShiftObject() const { return FShiftObject; }
    void SetShiftObject(TObject* Value) { FShiftObject = Value; }
    int OriginalObjectsCount() const { return FOriginalObjectsCount; }
    void SetOriginalObjectsCount(int Value) { FOriginalObjectsCount = Value; }

    virtual void DrawSizeBox(TCanvas& Canvas, double Scale, bool ShowAlways = false);
    virtual void Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) = 0;
    virtual void DrawChilds(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY,
                            bool Highlighted, bool IsDesigning);
    virtual void DrawHighlight(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY,
                               TColor hlColor = clRed) {
        (void)Canvas, (void)ScaleX, (void)ScaleY, (void)OffsetX, (void)OffsetY, (void)hlColor;
    }
    void InteractiveDraw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY,
                         bool Highlighted = false, TColor hlColor = clTransparent);
    void DrawWithChilds(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY,
                        bool Highlighted, bool IsDesigning);
    virtual void BeforePrint();
    virtual void GetData() {}
    virtual void AfterPrint();
    virtual std::string GetComponentText() { return std::string(); }
    virtual TdudRect GetRealBounds();
    virtual TdudComponent* GetSaveToComponent() { return this; }
    virtual bool IsOwnerDraw() const { return false; }

protected:
    TdudPrintOnTypes FPrintOn = 0;
    TObject* FShiftObject = nullptr;
    int FOriginalObjectsCount = -1;
};

// Base of everything drawn on a page.
class TdudView : public TdudReportComponent {
public:
    explicit TdudView(TComponent* AOwner);
    ~TdudView() override;
    const char* ClassName() const noexcept override { return "TdudView"; }
    static const TdudClassInfo* StaticClassInfo();

    // ---- Data binding
    TdudDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TdudDataSet* Value);
    std::string DataSetName() const;
    void SetDataSetName(const std::string& Value);
    const std::string& DataField() const { return FDataField; }
    void SetDataField(const std::string& Value) { FDataField = Value; }
    bool IsDataField() const;

    // ---- Appearance
    TdudAlign Align() const { return FAlign; }
    void SetAlign(TdudAlign Value) { FAlign = Value; }
    int Cursor() const { return FCursor; }
    void SetCursor(int Value) { FCursor = Value; }
    TdudFrame& Frame() { return *FFrame; }
    const TdudFrame& Frame() const { return *FFrame; }
    void SetFrame(const TdudFrame& Value) { FFrame->Assign(&Value); }
    TdudCustomFill& Fill() { return *FFill; }
    const TdudCustomFill& Fill() const { return *FFill; }
    void SetFill(const TdudCustomFill* Value);
    TdudFillType FillType() const { return dudGetFillType(FFill.get()); }
    void SetFillType(TdudFillType Value);
    TColor Color() const;
    void SetColor(TColor Value);
    TBrushStyle BrushStyle() const;
    void SetBrushStyle(TBrushStyle Value);
    TdudShiftMode ShiftMode() const { return FShiftMode; }
    void SetShiftMode(TdudShiftMode Value) { FShiftMode = Value; }
    const std::string& TagStr() const { return FTagStr; }
    void SetTagStr(const std::string& Value) { FTagStr = Value; }
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& Value) { FHint = Value; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool Value) { FShowHint = Value; }
    const std::string& URL() const { return FURL; }
    void SetURL(const std::string& S);
    bool PlainText() const { return FPlainText; }
    void SetPlainText(bool Value) { FPlainText = Value; }
    TdudHyperlink& Hyperlink() { return *FHyperlink; }
    const TdudHyperlink& Hyperlink() const { return *FHyperlink; }
    TdudVisibilityTypes Visibility() const { return FVisibility; }
    void SetVisibility(TdudVisibilityTypes Value) { FVisibility = Value; }
    bool Printable() const { return dudIn(FVisibility, vsPrint); }
    void SetPrintable(bool Value);
    bool DrawAsMask() const { return FDrawAsMask; }
    void SetDrawAsMask(bool Value) { FDrawAsMask = Value; }
    bool AllowVectorExport() const { return FAllowVectorExport; }
    void SetAllowVectorExport(bool Value) { FAllowVectorExport = Value; }
    TdudObjectProcessing& Processing() { return *FProcessing; }
    double ShadowSize() const;
    std::string OnMouseEnter, OnMouseLeave, OnMouseDown, OnMouseMove, OnMouseUp;

    // ---- Drawing
    void Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) override;
    void DrawHighlight(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY,
                       TColor hlColor = clRed) override;
    virtual void BeginDraw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY);
    virtual void DrawBackground();
    virtual void DrawFrame();
    virtual bool IsEMFExportable() const { return FAllowVectorExport; }
    virtual void DrawClipped(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
        Draw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
    }
    // The view drawn into a vector picture of its size.
    virtual std::unique_ptr<TMetafile> GetVectorGraphic(bool DrawFill = false);
    virtual TdudRect GetExportBounds();
    virtual bool IsPostProcessAllowed() const;
    // The device rectangle of the last drawing.
    int FX = 0, FY = 0, FX1 = 0, FY1 = 0, FDX = 0, FDY = 0, FFrameWidth = 0;
    double FScaleX = 1, FScaleY = 1, FOffsetX = 0, FOffsetY = 0;

    // ---- Print cycle
    void BeforePrint() override;
    void GetData() override;
    void AfterPrint() override;
    // Replaces every [expression] of S by its value through the report.
    void ExpandVariables(std::string& S);

    void MirrorContent(TdudMirrorControlModes Modes) override;
    std::string Diff(TdudComponent* AComponent) override;
    bool IsAcceptAsChild(TdudComponent* aParent) override {
        (void)aParent;
        return true;
    }

protected:
    TCanvas* FCanvas = nullptr;
    bool FObjAsMetafile = false;
    bool FDrawFillOnMetaFile = false;

    TdudAlign FAlign = baNone;
    int FCursor = 0;
    std::string FDataField;
    TdudDataSet* FDataSet = nullptr;
    std::string FDataSetName;
    std::unique_ptr<TdudFrame> FFrame;
    TdudShiftMode FShiftMode = smAlways;
    std::string FTagStr;
    std::string FTempTag, FTempHyperlink;
    std::string FHint;
    bool FShowHint = false;
    std::string FURL;
    bool FPlainText = false;
    std::unique_ptr<TdudHyperlink> FHyperlink;
    std::unique_ptr<TdudCustomFill> FFill;
    TdudVisibilityTypes FVisibility = dudBit(vsPreview) | dudBit(vsExport) | dudBit(vsPrint);
    bool FDrawAsMask = false;
    bool FAllowVectorExport = true;
    std::unique_ptr<TdudObjectProcessing> FProcessing;
};

// A view whose height follows its content.
class TdudStretcheable : public TdudView {
public:
    using TdudView::TdudView;
    const char* ClassName() const noexcept override { return "TdudStretcheable"; }
    static const TdudClassInfo* StaticClassInfo();

    TdudStretchMode StretchMode() const { return FStretchMode; }
    void SetStretchMode(TdudStretchMode Value) { FStretchMode = Value; }
    bool CanShrink() const { return FCanShrink; }
    void SetCanShrink(bool Value) { FCanShrink = Value; }
    virtual double CalcHeight() { return Height(); }
    virtual double DrawPart() { return 0; }
    virtual void InitPart() {}
    virtual bool HasNextDataPart(double aFreeSpace) { return aFreeSpace < Top() + FSaveHeight; }
    double FSaveHeight = 0;
    double FSavedTop = 0;

protected:
    TdudStretchMode FStretchMode = smDontStretch;
    bool FCanShrink = false;
};

class TdudShapeView : public TdudView {
public:
    explicit TdudShapeView(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TdudShapeView"; }
    static const TdudClassInfo* StaticClassInfo();

    void DesignCreate(TComponent* AOwner, int Flags) override;
    int Curve() const { return FCurve; }
    void SetCurve(int Value) { FCurve = Value; }
    TdudShapeKind Shape() const { return FShape; }
    void SetShape(TdudShapeKind Value) { FShape = Value; }
    void Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) override;
    std::string Diff(TdudComponent* AComponent) override;

private:
    void DrawShape();
    int FCurve = 0;
    TdudShapeKind FShape = skRectangle;
};

// ---- Text, pictures and lines (their object model) ----------------------------------------

enum TdudHAlign { haLeft, haRight, haCenter, haBlock };
enum TdudVAlign { vaTop, vaBottom, vaCenter };
enum TdudDuplicateMerge { dmShow, dmHide, dmClear, dmMerge };
enum TdudUnderlinesTextMode { ulmNone, ulmUnderlinesAll, ulmUnderlinesText, ulmUnderlinesTextAndEmptyLines };

// The text object: its stored properties, text, formats and highlights.
class TdudCustomMemoView : public TdudStretcheable {
public:
    explicit TdudCustomMemoView(TComponent* AOwner);
    ~TdudCustomMemoView() override;
    const char* ClassName() const noexcept override { return "TdudCustomMemoView"; }
    static const TdudClassInfo* StaticClassInfo();

    TStringList& Memo() { return *FMemo; }
    const TStringList& Memo() const { return *FMemo; }
    // The lines joined by CR LF without a final line break.
    std::string Text() const;
    void SetText(const std::string& Value);
    TdudFormatCollection& Formats() { return *FFormats; }
    TdudHighlightCollection& Highlights() { return *FHighlights; }
    TdudFormat& DisplayFormat();
    TdudHighlight& Highlight();
    const std::string& Style() const { return FStyle; }
    // Takes the report style of that name at once when inside a report.
    void SetStyle(const std::string& Value);
    int Rotation() const { return FRotation; }
    void SetRotation(int Value) { FRotation = Value % 360; }
    bool Underlines() const { return FUnderlinesTextMode != ulmNone; }
    void SetUnderlines(bool Value);

    bool AllowExpressions = true;
    bool AllowHTMLTags = false;
    bool AutoWidth = false;
    double CharSpacing = 0;
    bool Clipped = true;
    std::string ExpressionDelimiters = "[,]";
    TdudCustomMemoView* FlowTo = nullptr;
    double GapX = 2;
    double GapY = 1;
    TdudHAlign HAlign = haLeft;
    bool HideZeros = false;
    double LineSpacing = 2;
    // Templates and scripts set LineSpacing here. Raises EConvertError
    // "Invalid property value LineSpacing="..."" for a spacing below minus
    // the height of a line in the memo's font (each line would start above
    // the one before) or not a number.
    void SetLineSpacing(double Value);
    double ParagraphGap = 0;
    bool RTLReading = false;
    bool SuppressRepeated = false;
    TdudDuplicateMerge Duplicates = dmShow;
    TdudUnderlinesTextMode FUnderlinesTextMode = ulmNone;
    bool UseDefaultCharset = false;
    bool WordBreak = false;
    bool WordWrap = true;
    bool Wysiwyg = true;
    TdudVAlign VAlign = vaTop;
    bool FirstParaBreak = false;
    bool LastParaBreak = false;

    std::string GetDescription() const override;
    void Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) override;
    std::string Diff(TdudComponent* AComponent) override;
    void WriteNestedProperties(TdudXMLItem* Item, TdudComponent* Ancestor) override;
    bool ReadNestedProperty(TdudXMLItem* Item) override;

    // ---- Print cycle (text fill-in, measuring and splitting)
    // The value of the bound field or of the last expression formatted.
    Variant Value;
    void BeforePrint() override;
    void GetData() override;
    void AfterPrint() override;
    std::string GetComponentText() override;
    void BeginDraw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) override;
    double CalcHeight() override;
    virtual double CalcWidth();
    void InitPart() override;
    double DrawPart() override;
    bool IsPostProcessAllowed() const override;
    // The text of an expression formatted with Format (nullptr: the
    // display format).
    std::string CalcAndFormat(const std::string& Expr, TdudFormat* Format);
    std::string FormatData(const Variant& AValue, TdudFormat* Format = nullptr);
    // The lines as the renderer lays them out (WrapWords), or the text
    // without its tags.
    std::string WrapText(bool WrapWords);
    // Forgets the last value shown, so that a repeated value prints again.
    void ResetSuppress() { FLastValue = Variant(std::string()); }
    void ClearLastValue() { FLastValue = Null(); }
    void ApplyStyle(TdudStyleItem* AStyle);
    void ApplyHighlight(TdudHighlight* AHighlight);
    void ApplyPreviewHighlight();
    int ReducedAngle() const;
    // Replaces the page-count and copy-name markers when drawn.
    void ExtractMacros(TdudPostProcessor* Dictionary = nullptr);
    // The memo's side of the post-processor.
    virtual void SaveContentToDictionary(TdudReport* aReport, TdudPostProcessor* PostProcessor);
    // True when the memo is a duplicate to hide or merge away.
    virtual bool LoadContentFromDictionary(TdudReport* aReport, TdudMacrosItem* ItemName);
    virtual void ProcessDictionary(TdudMacrosItem* aItem, TdudReport* aReport,
                                   TdudPostProcessor* PostProcessor);
    // Set by the prepared pages before drawing.
    int TotalPages() const { return FTotalPages; }
    void SetTotalPages(int Value) { FTotalPages = Value; }
    int CopyNo() const { return FCopyNo; }
    void SetCopyNo(int Value) { FCopyNo = Value; }
    // Fonts grow with their boxes when a page is printed scaled.
    double PrintScale() const { return FPrintScale; }
    void SetPrintScale(double Value) { FPrintScale = Value; }
    bool MacroLoaded() const { return FMacroLoaded; }
    void SetMacroLoaded(bool Value) { FMacroLoaded = Value; }
    const TRect& TextRect() const { return FTextRect; }
    const TRect& ScaledRect() const { return FScaledRect; }
    std::string FPartMemo;
    TVectorCanvas* VectorCanvas = nullptr;

protected:
    // The renderer set up for this memo (caller holds its lock).
    void SetDrawParams(TdudDrawText& DrawText, TCanvas& Canvas, double ScaleX, double ScaleY);
    void CalcTextRect(double OffsetX, double OffsetY, double ScaleX, double ScaleY);
    void ExpandMemoVariables(std::string& Text);
    bool CharsetConversion() const;
    double AdjustCalcHeight() const;
    double AdjustCalcWidth() const;
    void DrawText();
    void RestoreHighlight();

    Variant FLastValue = Null();
    std::string FTempMemo;
    bool FTempSaved = false;
    TRect FTextRect{};
    TRect FScaledRect{};
    double FPrintScale = 1;
    int FTotalPages = 0;
    int FCopyNo = 0;
    int FMacroIndex = -1;
    int FMacroLine = -1;
    bool FMacroLoaded = false;
    bool FHighlightActivated = false;
    std::unique_ptr<TdudCustomFill> FTempFill;
    std::unique_ptr<TFont> FTempFont;
    std::unique_ptr<TdudFrame> FTempFrame;
    bool FTempVisible = true;

private:
    std::unique_ptr<TStringList> FMemo;
    std::unique_ptr<TdudFormatCollection> FFormats;
    std::unique_ptr<TdudHighlightCollection> FHighlights;
    std::string FStyle;
    int FRotation = 0;
};

class TdudMemoView : public TdudCustomMemoView {
public:
    using TdudCustomMemoView::TdudCustomMemoView;
    const char* ClassName() const noexcept override { return "TdudMemoView"; }
    static const TdudClassInfo* StaticClassInfo();
};

class TdudSysMemoView : public TdudCustomMemoView {
public:
    using TdudCustomMemoView::TdudCustomMemoView;
    const char* ClassName() const noexcept override { return "TdudSysMemoView"; }
    static const TdudClassInfo* StaticClassInfo();
    std::string GetDescription() const override;
};

class TdudPictureView : public TdudView {
public:
    explicit TdudPictureView(TComponent* AOwner);
    ~TdudPictureView() override;
    const char* ClassName() const noexcept override { return "TdudPictureView"; }
    static const TdudClassInfo* StaticClassInfo();

    TPicture& Picture() { return *FPicture; }
    void SetPicture(const TPicture& Value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    bool Center = false;
    std::string FileLink;
    int ImageIndex = 0;
    bool IsImageIndexStored = false;
    bool IsPictureStored = true;
    bool KeepAspectRatio = true;
    bool PictureChanged = false;
    bool Stretched = true;
    bool HightQuality = false;
    bool Transparent = false;
    TColor TransparentColor = clWhite;

    void Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) override;
    void WriteExtraProperties(std::vector<TdudExtraValue>& Values) const override;
    void ReadExtraProperty(const std::string& Name, const Variant& Value) override;

    // Reads a bitmap, JPEG or PNG recognised by its first bytes (after an
    // optional 8-byte legacy blob header): 0 on success; 0x80070057 when no
    // image type is recognised or the recognised type cannot be read here
    // (the picture is then cleared).
    virtual uint32_t LoadPictureFromStream(TStream& s, bool ResetStreamPos);
    // A FileLink (its [expressions] expanded) loads that file, or clears the
    // picture when there is none; a blob field loads its content.
    void GetData() override;
    bool IsEMFExportable() const override;
    // A changed picture goes to the prepared pages' picture cache first
    // (which numbers it in ImageIndex).
    std::string Diff(TdudComponent* AComponent) override;

private:
    std::unique_ptr<TPicture> FPicture;
    bool FAutoSize = false;
};

class TdudCustomLineView : public TdudStretcheable {
public:
    explicit TdudCustomLineView(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TdudCustomLineView"; }
    static const TdudClassInfo* StaticClassInfo();
    TColor LineColor = clTransparent;
    bool Diagonal = false;
    bool ArrowEnd = false;
    int ArrowLength = 20;
    bool ArrowSolid = false;
    bool ArrowStart = false;
    int ArrowWidth = 5;
    void DesignCreate(TComponent* AOwner, int Flags) override;
    void Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) override;
    std::string Diff(TdudComponent* AComponent) override;
    bool IsContain(double X, double Y) override;
    bool IsInRect(const TdudRect& R) override;
    std::unique_ptr<TMetafile> GetVectorGraphic(bool DrawFill = false) override;
    // The arrow head at (X2, Y2) of a line coming from (X1, Y1), device
    // pixels: tip, wing, wing.
    void ArrowPoints(double X1, double Y1, double X2, double Y2, TPoint& Tip, TPoint& Wing1,
                     TPoint& Wing2) const;

private:
    void DrawArrow(double X1, double Y1, double X2, double Y2);
};

class TdudLineView : public TdudCustomLineView {
public:
    using TdudCustomLineView::TdudCustomLineView;
    const char* ClassName() const noexcept override { return "TdudLineView"; }
    static const TdudClassInfo* StaticClassInfo();
};

const TdudEnumInfo& dudAlignInfo();
// The stored properties of fonts (Charset, Color, Height, Name, Style).
const TdudClassInfo* dudFontClassInfo();
