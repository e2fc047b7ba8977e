// Bands and report pages: the eighteen band classes in their fixed order,
// the subreport view, and the page classes that derive their pixel size
// from paper size, orientation and margins.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/Strings.h"
#include "gui/PrinterOrientation.h"
#include "report/dudViews.h"

class TdudDataSet;
class TdudUserDataSet;
class TdudReportPage;
class TdudMemoView;
class TdudChild;

// How objects are shifted when others stretch (the band's property).
enum TdudShiftEngine { seLinear, seTree, seDontShift };
enum TdudToNRowsMode { rmCount, rmAddToCount, rmTillPageEnds };
enum TdudDuplexMode { dmNone, dmVertical, dmHorizontal, dmSimplex };

class TdudBand : public TdudReportComponent {
public:
    explicit TdudBand(TComponent* AOwner);
    ~TdudBand() override;
    const char* ClassName() const noexcept override { return "TdudBand"; }
    static const TdudClassInfo* StaticClassInfo();

    // The index in dudBands of the last table class the band belongs to.
    int BandNumber() const;
    // The class name without "Tdud" and "Band".
    std::string GetBandName() const;
    std::string GetDescription() const override;

    bool AllowSplit = false;
    bool KeepChild = false;
    std::string OnAfterCalcHeight;
    std::string OutlineText;
    bool Overflow = false;
    bool StartNewPage = false;
    bool Stretched = false;
    bool PrintChildIfInvisible = false;
    bool Vertical = false;
    double FBandDesignHeader = 0;
    TdudShiftEngine ShiftEngine = seTree;

    TdudChild* Child() const { return FChild; }
    // Refuses a chain leading back to this band ("Circular child reference
    // is not allowed").
    void SetChild(TdudChild* Value);
    TdudCustomFill& Fill() { return *FFill; }
    void SetFill(const TdudCustomFill* Value);
    TdudFillType FillType() const { return dudGetFillType(FFill.get()); }
    void SetFillType(TdudFillType Value);
    TdudFillGaps& FillGap() { return *FFillgap; }
    TdudFrame& Frame() { return *FFrame; }
    void SetFrame(const TdudFrame& Value) { FFrame->Assign(&Value); }
    TdudMemoView* FillMemo() const { return FFillMemo; }
    void CreateFillMemo();
    void DisposeFillMemo();

    void SetLeft(double Value) override;
    void SetTop(double Value) override;
    void SetHeight(double Value) override;
    void Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) override;
    virtual TColor GetBandTitleColor() const { return clBtnFace; }
    bool IsContain(double X, double Y) override;

    // Engine working fields.
    std::vector<TdudBand*> FSubBands;
    TdudBand* FHeader = nullptr;
    TdudBand* FFooter = nullptr;
    TdudBand* FGroup = nullptr;
    int FLineN = 0;
    int FLineThrough = 0;
    bool FHasVBands = false;
    double FStretchedHeight = 0;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    bool OnDotMatrixPage() const;
    TdudChild* FChild = nullptr;
    std::unique_ptr<TdudCustomFill> FFill;
    TdudMemoView* FFillMemo = nullptr;
    std::unique_ptr<TdudFillGaps> FFillgap;
    std::unique_ptr<TdudFrame> FFrame;
};

#define DUD_BAND_CLASS(Name, Base)                                                                           \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        const char* ClassName() const noexcept override { return #Name; }                                    \
        static const TdudClassInfo* StaticClassInfo();                                                       \
    }

class TdudReportTitle : public TdudBand {
public:
    using TdudBand::TdudBand;
    const char* ClassName() const noexcept override { return "TdudReportTitle"; }
    static const TdudClassInfo* StaticClassInfo();
};

class TdudReportSummary : public TdudBand {
public:
    using TdudBand::TdudBand;
    const char* ClassName() const noexcept override { return "TdudReportSummary"; }
    static const TdudClassInfo* StaticClassInfo();
    bool PrintAtBottom = false;
};

class TdudPageHeader : public TdudBand {
public:
    using TdudBand::TdudBand;
    const char* ClassName() const noexcept override { return "TdudPageHeader"; }
    static const TdudClassInfo* StaticClassInfo();
    bool PrintOnFirstPage = true;
};

class TdudPageFooter : public TdudBand {
public:
    using TdudBand::TdudBand;
    const char* ClassName() const noexcept override { return "TdudPageFooter"; }
    static const TdudClassInfo* StaticClassInfo();
    bool PrintOnFirstPage = true;
    bool PrintOnLastPage = true;
    bool PrintOnSinglePage = false;
};

class TdudHeader : public TdudBand {
public:
    using TdudBand::TdudBand;
    const char* ClassName() const noexcept override { return "TdudHeader"; }
    static const TdudClassInfo* StaticClassInfo();
    bool ReprintOnNewPage = false;
};

DUD_BAND_CLASS(TdudFooter, TdudBand);

// A band printed once per record of its data set.
class TdudDataBand : public TdudBand {
public:
    explicit TdudDataBand(TComponent* AOwner);
    ~TdudDataBand() override;
    const char* ClassName() const noexcept override { return "TdudDataBand"; }
    static const TdudClassInfo* StaticClassInfo();

    double ColumnGap = 0;
    double ColumnWidth = 0;
    int Columns = 0;
    std::string Filter;
    bool FooterAfterEach = false;
    bool KeepFooter = false;
    bool KeepHeader = false;
    bool KeepTogether = false;
    bool PrintIfDetailEmpty = false;
    std::string OnMasterDetail;
    double FMaxY = 0;

    TdudDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TdudDataSet* Value);
    std::string DataSetName() const;
    void SetDataSetName(const std::string& Value);
    int RowCount() const { return FRowCount; }
    // Raises EConvertError for a count above dudMaxBandRows.
    void SetRowCount(int Value);
    int CurColumn() const { return FCurColumn; }
    void SetCurColumn(int Value);
    TdudUserDataSet* VirtualDataSet() const { return FVirtualDataSet.get(); }
    std::string GetDescription() const override;
    TColor GetBandTitleColor() const override { return Vertical ? 0xEEBB00 : 0x30A7E0; }

private:
    int FCurColumn = 1;
    TdudDataSet* FDataSet = nullptr;
    std::string FDataSetName;
    int FRowCount = 0;
    std::unique_ptr<TdudUserDataSet> FVirtualDataSet;
};

DUD_BAND_CLASS(TdudMasterData, TdudDataBand);
DUD_BAND_CLASS(TdudDetailData, TdudDataBand);
DUD_BAND_CLASS(TdudSubdetailData, TdudDataBand);
DUD_BAND_CLASS(TdudDataBand4, TdudDataBand);
DUD_BAND_CLASS(TdudDataBand5, TdudDataBand);
DUD_BAND_CLASS(TdudDataBand6, TdudDataBand);

class TdudGroupHeader : public TdudBand {
public:
    using TdudBand::TdudBand;
    const char* ClassName() const noexcept override { return "TdudGroupHeader"; }
    static const TdudClassInfo* StaticClassInfo();
    std::string Condition;
    std::string DrillName;
    bool DrillDown = false;
    bool ExpandDrillDown = false;
    bool ShowFooterIfDrillDown = false;
    bool ShowChildIfDrillDown = false;
    bool KeepTogether = false;
    bool ReprintOnNewPage = false;
    bool ResetPageNumbers = false;
    Variant FLastValue;
    std::string Diff(TdudComponent* AComponent) override;
};

class TdudGroupFooter : public TdudBand {
public:
    using TdudBand::TdudBand;
    const char* ClassName() const noexcept override { return "TdudGroupFooter"; }
    static const TdudClassInfo* StaticClassInfo();
    bool HideIfSingleDataRecord = false;
};

class TdudChild : public TdudBand {
public:
    using TdudBand::TdudBand;
    const char* ClassName() const noexcept override { return "TdudChild"; }
    static const TdudClassInfo* StaticClassInfo();
    int ToNRows = 0;
    TdudToNRowsMode ToNRowsMode = rmCount;
};

DUD_BAND_CLASS(TdudColumnHeader, TdudBand);
DUD_BAND_CLASS(TdudColumnFooter, TdudBand);

class TdudOverlay : public TdudBand {
public:
    using TdudBand::TdudBand;
    const char* ClassName() const noexcept override { return "TdudOverlay"; }
    static const TdudClassInfo* StaticClassInfo();
    bool PrintOnTop = false;
};

// A temporary container of the engine; in no band table.
DUD_BAND_CLASS(TdudNullBand, TdudBand);

// Whether Target is Page itself or a page Page prints through the
// subreports on it, and theirs in turn.
bool dudPagePrints(const TdudPage* Page, const TdudPage* Target);

// The band classes in their fixed order (a band's number is its index).
inline constexpr int BND_COUNT = 18;
const std::vector<const TdudClassInfo*>& dudBands();

// A view in whose place the bands of another report page are printed.
class TdudSubreport : public TdudView {
public:
    explicit TdudSubreport(TComponent* AOwner);
    ~TdudSubreport() override;
    const char* ClassName() const noexcept override { return "TdudSubreport"; }
    static const TdudClassInfo* StaticClassInfo();
    TdudReportPage* Page() const { return FPage; }
    // Refused with EInvalidOperation, nothing changed, for the page the
    // subreport lies on or one that page prints (through subreports, in
    // turn): the engine would print the page inside itself for ever.
    void SetPage(TdudReportPage* Value);
    bool PrintOnParent = false;
    void Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) override;
    std::string GetDescription() const override;

private:
    TdudReportPage* FPage = nullptr;
};

// ---- Pages ------------------------------------------------------------------------------

class TdudPage : public TdudComponent {
public:
    explicit TdudPage(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TdudPage"; }
    static const TdudClassInfo* StaticClassInfo();
    TdudPage* AsPage() const override { return const_cast<TdudPage*>(this); }
    virtual void Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY);
};

// A sheet of paper on which bands are placed. Sizes and margins are in
// millimetres; Width and Height follow in whole pixels.
class TdudReportPage : public TdudPage {
public:
    explicit TdudReportPage(TComponent* AOwner);
    ~TdudReportPage() override;
    const char* ClassName() const noexcept override { return "TdudReportPage"; }
    static const TdudClassInfo* StaticClassInfo();
    // A page living in a prepared report of AReport.
    static TdudReportPage* CreateInPreview(TComponent* AOwner, TdudReport* AReport);

    // ---- Paper
    TPrinterOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TPrinterOrientation Value);
    double PaperWidth() const { return FPaperWidth; }
    virtual void SetPaperWidth(double Value);
    double PaperHeight() const { return FPaperHeight; }
    virtual void SetPaperHeight(double Value);
    int PaperSize() const { return FPaperSize; }
    virtual void SetPaperSize(int Value);
    // The sides are taken (and checked) only for a paper the table lacks;
    // one it lists keeps the table's.
    void SetSizeAndDimensions(int ASize, double AWidth, double AHeight);
    void UpdateDimensions();
    // Margins 10 mm; paper from the selected printer's defaults.
    virtual void SetDefaults();
    double LeftMargin = 0, RightMargin = 0, TopMargin = 0, BottomMargin = 0;
    bool MirrorMargins = false;
    int Bin = 7;
    int BinOtherPages = 7;
    TdudDuplexMode Duplex = dmNone;

    // ---- Columns
    int Columns() const { return FColumns; }
    // Raises EConvertError "Invalid property value Columns="..." (0 to N)"
    // for a count below 0 or above MaxColumns, from code, a script or a
    // template alike, before anything changes.
    void SetColumns(int Value);
    // The columns of a millimetre at least that the page's printable width
    // holds (1 on a page narrower than that), dudMaxPageColumns at most.
    int MaxColumns() const;
    double ColumnWidth = 0;
    TStringList& ColumnPositions() { return *FColumnPositions; }
    void SetColumnPositions(const TStrings& Value) { FColumnPositions->Assign(&Value); }

    // ---- Background
    TdudPictureView& BackPictureView() { return *FBackPicture; }
    TColor Color() const { return FBackPicture->Color(); }
    void SetColor(TColor Value) { FBackPicture->SetColor(Value); }
    TdudFrame& Frame() { return FBackPicture->Frame(); }
    void SetFrame(const TdudFrame& Value) { FBackPicture->SetFrame(Value); }
    bool BackPictureVisible = true;
    bool BackPicturePrintable = true;
    bool BackPictureStretched = true;

    // ---- Data and flow
    TdudDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TdudDataSet* Value);
    std::string DataSetName() const;
    void SetDataSetName(const std::string& Value);
    bool EndlessHeight = false;
    bool EndlessWidth = false;
    bool LargeDesignHeight = false;
    TdudMirrorControlModes MirrorMode = 0;
    std::string OutlineText;
    bool PrintIfEmpty = true;
    bool PrintOnPreviousPage = false;
    bool ResetPageNumbers = false;
    bool TitleBeforeHeader = true;
    bool ShowTitleOnPreviousPage = true;
    int PageCount() const { return FPageCount; }
    // Ignores a count below 1; raises EConvertError for one above
    // dudMaxPageCount.
    void SetPageCount(int Value);
    std::string OnAfterPrint, OnBeforePrint, OnManualBuild;
    TStringList& HGuides() { return *FHGuides; }
    TStringList& VGuides() { return *FVGuides; }
    void ClearGuides();

    TdudSubreport* SubReport() const { return FSubReport; }
    void SetSubReport(TdudSubreport* Value) { FSubReport = Value; }
    bool IsSubReport() const { return FSubReport != nullptr; }
    TdudReport* PreviewReport() const { return FReport; }
    // Set while the page lies in the cache of prepared pages, which frees
    // it: no other object may take it as a child meanwhile.
    bool InPreviewCache = false;
    // The first object of the page of that class (own list, in order).
    TdudBand* FindBand(const TdudClassInfo* BandClass) const;

    std::string GetDescription() const override;
    void AlignChildren(bool IgnoreInvisible = false, TdudMirrorControlModes MirrorModes = 0) override;
    void Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) override;
    // Printable area in pixels (paper less margins, unrounded).
    double PrintableWidth() const;
    double PrintableHeight() const;

    // Engine: the top-level master data bands.
    std::vector<TdudBand*> FSubBands;
    std::vector<TdudBand*> FVSubBands;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    std::unique_ptr<TdudPictureView> FBackPicture;
    TPrinterOrientation FOrientation = poPortrait;
    double FPaperWidth = 0;
    double FPaperHeight = 0;
    int FPaperSize = 0;
    int FColumns = 0;
    std::unique_ptr<TStringList> FColumnPositions;
    std::unique_ptr<TStringList> FHGuides;
    std::unique_ptr<TStringList> FVGuides;
    TdudDataSet* FDataSet = nullptr;
    std::string FDataSetName;
    int FPageCount = 1;
    TdudSubreport* FSubReport = nullptr;
    TdudReport* FReport = nullptr;
};

// Holds the report's non-visual objects (data sets, database components).
class TdudDataPage : public TdudPage {
public:
    explicit TdudDataPage(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TdudDataPage"; }
    static const TdudClassInfo* StaticClassInfo();
    std::string GetDescription() const override;
};

// 8 decimal places (a value too large to have them is returned as it is).
double Round8(double Value);
// The longest side a page's paper may have, in millimetres: 10 km, longer
// than any roll a printer takes, while the page in pixels (3.8e7) leaves
// room to be zoomed within the range the canvas draws in.
inline constexpr double dudMaxPaperSide = 1e7;
// The shortest side: a page narrower than a millimetre holds nothing, and
// one of no width at all made the preview's zoom to its width infinite.
inline constexpr double dudMinPaperSide = 1;
// Raises EConvertError "Invalid property value Name="..." (1 to 10000000
// mm)" for a side shorter than dudMinPaperSide, larger than dudMaxPaperSide
// or not a number; the page's paper setters refuse such sizes so, before
// anything changes, whether they come from code, a script or a template
// (whose reader lists the error and loads the rest).
void dudCheckPaperSide(const char* Name, double Millimetres);
// The most columns a page may have, whatever its width: each column is a
// position text the page, every copy of it the prepared pages keep, and
// every saved template and prepared report hold.
inline constexpr int dudMaxPageColumns = 100000;
// The most rows a band's own count may print (a data band's RowCount, a
// child's ToNRows) and the most times a page without data may be printed
// (PageCount): each row or page is made, drawn and printed in full, and a
// hundred thousand rows take seconds already.
inline constexpr int dudMaxBandRows = 100000;
inline constexpr int dudMaxPageCount = 10000;
// A paper number's width and height in millimetres; false for an unknown one.
bool dudGetPaperDimensions(int PaperSize, double& WidthMM, double& HeightMM);
