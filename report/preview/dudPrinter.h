// The report engine's view of the installed printers: the process-wide
// printer list with its selected printer, each printer's papers, paper
// sources, resolution and printable area, the canvas pages are drawn on,
// and the paper table that lays out report pages when no printer exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/Strings.h"
#include "gui/Graphics.h"
// TPrinterOrientation and TdudDuplexMode, shared with report pages.
#include "report/dudBands.h"

namespace gui {
struct PrinterCapabilities;
struct PrinterSettings;
class PrintJob;
} // namespace gui
class TBitmap;
class TdudCustomPrinter;

// ---- Paper table -------------------------------------------------------------

// A paper of the table: its number, a name (empty here) and its portrait
// width and height in tenths of a millimetre.
struct TPaperInfo {
    int Typ;
    const char* Name;
    int X;
    int Y;
};

inline constexpr int PAPERCOUNT = 66;
extern const TPaperInfo PaperInfo[PAPERCOUNT];

// Paper numbers with a meaning of their own.
inline constexpr int DMPAPER_A4 = 9;
inline constexpr int DMPAPER_USER = 256;
// The paper source "whatever the printer picks".
inline constexpr int DMBIN_AUTO = 7;

// dudGetPaperDimensions (the same table's sizes in millimetres) is
// declared with the report pages.

// ---- Device mode ----------------------------------------------------------------

// Field-mask bits of a device mode: which settings a job applies.
inline constexpr uint32_t DM_ORIENTATION = 0x00000001;
inline constexpr uint32_t DM_PAPERSIZE = 0x00000002;
inline constexpr uint32_t DM_PAPERLENGTH = 0x00000004;
inline constexpr uint32_t DM_PAPERWIDTH = 0x00000008;
inline constexpr uint32_t DM_COPIES = 0x00000100;
inline constexpr uint32_t DM_DEFAULTSOURCE = 0x00000200;
inline constexpr uint32_t DM_DUPLEX = 0x00001000;
inline constexpr uint32_t DM_COLLATE = 0x00008000;

// The settings a real printer prints its next pages with. Paper length and
// width are tenths of a millimetre (used for paper 256); orientation 1
// portrait, 2 landscape; duplex 1 simplex, 2 vertical, 3 horizontal.
struct TdudDeviceMode {
    uint32_t Fields = 0;
    int PaperSize = DMPAPER_A4;
    int PaperLength = 0;
    int PaperWidth = 0;
    int Orientation = 1;
    int Copies = 1;
    int DefaultSource = DMBIN_AUTO;
    int Duplex = 1;
    int Collate = 0;
};

// ---- Printer canvas --------------------------------------------------------------

// The canvas of a printer: while a page is being printed it draws on that
// page, otherwise it only measures (text sizes at the printer's
// resolution). Its font is kept at the printer's vertical resolution with
// its size in points unchanged. One thread at a time.
class TdudPrinterCanvas : public TCanvas {
public:
    explicit TdudPrinterCanvas(TdudCustomPrinter* APrinter);
    ~TdudPrinterCanvas() override;
    const char* ClassName() const noexcept override { return "TdudPrinterCanvas"; }

    TdudCustomPrinter* Printer() const { return FPrinter; }
    // The surface calls go to: a page being printed, or nullptr to measure.
    void SetTarget(TCanvas* Value) { FTarget = Value; }
    TCanvas* Target() const { return FTarget; }
    // Brings the font to the printer's vertical resolution.
    void UpdateFont();

    int PixelsPerInch() const override;
    void Line(int X1, int Y1, int X2, int Y2) override;
    void Polyline(std::span<const TPoint> Points) override;
    void Polygon(std::span<const TPoint> Points) override;
    void Rectangle(int X1, int Y1, int X2, int Y2) override;
    using TCanvas::Rectangle;
    void RoundRect(int X1, int Y1, int X2, int Y2, int CornerWidth, int CornerHeight) override;
    void Ellipse(int X1, int Y1, int X2, int Y2) override;
    void FillRect(const TRect& R) override;
    void FrameRect(const TRect& R) override;
    void TranslucentFillRect(const TRect& R, TColor Color) override;
    void ExtTextOut(int X, int Y, unsigned Options, const TRect* R, const std::string& Text,
                    std::span<const int> Dx) override;
    TSize TextExtent(const std::string& Text) override;
    std::vector<int> CharWidths(const std::string& Text) override;
    TTextMetric TextMetrics() override;
    void StretchDraw(const TRect& R, const TGraphic& Graphic) override;
    void IntersectClipRect(const TRect& R) override;
    void IntersectClipPolygon(std::span<const TPoint> Points) override;
    void IntersectClipEllipse(const TRect& R) override;
    void ResetClip() override;
    void SaveState() override;
    void RestoreState() override;
    // The page's (between pages, the 1-pixel surface that only measures).
    TRect ClipBounds() override;

private:
    // The surface, with this canvas's font, pen, brush and background.
    TCanvas& Surface();
    TdudCustomPrinter* FPrinter;
    TCanvas* FTarget = nullptr;
    std::unique_ptr<TBitmap> FMeasure;
    int FMeasureDpi = 0;
    std::vector<TCanvasState> FStates;
};

// ---- Printers -------------------------------------------------------------------

// One printer. Created by the printer list with a name and a port; Init
// reads its settings once (on first selection). Paper sizes and margins
// are millimetres, resolutions dots per inch. Papers and Bins hold the
// names with the paper / source numbers as objects (PaperNumber, BinNumber
// read them back). One thread at a time.
class TdudCustomPrinter : public TObject {
public:
    TdudCustomPrinter(const std::string& AName, const std::string& APort);
    ~TdudCustomPrinter() override;
    const char* ClassName() const noexcept override { return "TdudCustomPrinter"; }

    // ---- Operations
    virtual void Init() = 0;
    virtual void Abort() = 0;
    virtual void BeginDoc() = 0;
    virtual void BeginPage() = 0;
    virtual void BeginRAWDoc() = 0;
    // Raises EPrinter when the job could not be handed to the printer.
    virtual void EndDoc() = 0;
    virtual void EndPage() = 0;
    virtual void EndRAWDoc() = 0;
    virtual void WriteRAWDoc(const std::string& buf) = 0;
    virtual void SetViewParams(int APaperSize, double APaperWidth, double APaperHeight,
                               TPrinterOrientation AOrientation) = 0;
    // ADuplex dmNone keeps the printer's default duplex.
    virtual void SetPrintParams(int APaperSize, double APaperWidth, double APaperHeight,
                                TPrinterOrientation AOrientation, int ABin, TdudDuplexMode ADuplex,
                                int ACopies) = 0;
    // The printer's properties window; what it leaves is read below.
    virtual void PropertiesDlg() = 0;
    // Whether PropertiesDlg has a window to show (a queue of the print
    // service has; the stand-in printer has none).
    virtual bool HasPropertiesDlg() const { return false; }

    // ---- What the properties window left
    // The duplex chosen there the last time it was shown (1 one-sided,
    // 2 long edge, 3 short edge); 0 when it left none (cancelled, closed
    // without a choice, or not shown).
    int DialogDuplex() const { return FDialogDuplex; }
    // The other options chosen there that differ from the queue's defaults
    // (keyword, value): every later job on this printer is sent with them.
    const std::vector<std::pair<std::string, std::string>>& JobOptions() const { return FJobOptions; }

    // ---- Papers and sources
    int BinIndex(int ABin) const;
    int PaperIndex(int APaper) const;
    int BinNameToNumber(const std::string& ABin) const;
    int PaperNameToNumber(const std::string& APaper) const;
    int BinNumber(int Index) const;
    int PaperNumber(int Index) const;
    TStrings& Bins() { return *FBins; }
    TStrings& Papers() { return *FPapers; }

    // ---- Properties
    const std::string& Name() const { return FName; }
    const std::string& Port() const { return FPort; }
    TdudPrinterCanvas& Canvas() { return *FCanvas; }
    bool Initialized() const { return FInitialized; }
    bool Printing() const { return FPrinting; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value) { FFileName = Value; }
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& Value) { FTitle = Value; }
    TPoint DPI() const { return FDPI; }
    int Bin() const { return FBin; }
    int Duplex() const { return FDuplex; }
    int Paper() const { return FPaper; }
    double PaperWidth() const { return FPaperWidth; }
    double PaperHeight() const { return FPaperHeight; }
    double LeftMargin() const { return FLeftMargin; }
    double TopMargin() const { return FTopMargin; }
    double RightMargin() const { return FRightMargin; }
    double BottomMargin() const { return FBottomMargin; }
    TPrinterOrientation Orientation() const { return FOrientation; }
    TPrinterOrientation DefOrientation() const { return FDefOrientation; }
    int DefPaper() const { return FDefPaper; }
    double DefPaperWidth() const { return FDefPaperWidth; }
    double DefPaperHeight() const { return FDefPaperHeight; }
    int DefDuplex() const { return FDefDuplex; }
    int DefBin() const { return FDefBin; }

protected:
    static TObject* NumberObject(int Number);
    int FBin = -1;
    int FDuplex = -1;
    std::unique_ptr<TStringList> FBins;
    std::unique_ptr<TdudPrinterCanvas> FCanvas;
    TPrinterOrientation FDefOrientation = poPortrait;
    int FDefPaper = DMPAPER_A4;
    double FDefPaperHeight = 0;
    double FDefPaperWidth = 0;
    int FDefDuplex = 1;
    int FDefBin = DMBIN_AUTO;
    TPoint FDPI;
    std::string FFileName;
    bool FInitialized = false;
    std::string FName;
    int FPaper = DMPAPER_A4;
    std::unique_ptr<TStringList> FPapers;
    double FPaperHeight = 0;
    double FPaperWidth = 0;
    double FLeftMargin = 0;
    double FTopMargin = 0;
    double FRightMargin = 0;
    double FBottomMargin = 0;
    TPrinterOrientation FOrientation = poPortrait;
    std::string FPort;
    bool FPrinting = false;
    std::string FTitle;
    int FDialogDuplex = 0;
    std::vector<std::pair<std::string, std::string>> FJobOptions;
};

// A printer of the system's print service. Its device mode starts from the
// printer's defaults; SetPrintParams programs it for the next pages, and
// every page of a job is printed with the device mode current at its
// BeginPage. Print jobs become PDF documents handed to the print queue.
class TdudPrinter : public TdudCustomPrinter {
public:
    TdudPrinter(const std::string& AName, const std::string& APort);
    ~TdudPrinter() override;
    const char* ClassName() const noexcept override { return "TdudPrinter"; }

    void Init() override;
    void Abort() override;
    void BeginDoc() override;
    void BeginPage() override;
    void BeginRAWDoc() override;
    void EndDoc() override;
    void EndPage() override;
    void EndRAWDoc() override;
    void WriteRAWDoc(const std::string& buf) override;
    void SetViewParams(int APaperSize, double APaperWidth, double APaperHeight,
                       TPrinterOrientation AOrientation) override;
    void SetPrintParams(int APaperSize, double APaperWidth, double APaperHeight,
                        TPrinterOrientation AOrientation, int ABin, TdudDuplexMode ADuplex,
                        int ACopies) override;
    // Shows the queue's job options in a window of our own
    // (TdudPrinterOptionsForm) when a window can be shown here; OK keeps
    // the choices: two-sided printing as DialogDuplex, the others as
    // JobOptions. A queue that cannot be asked is named in an error box.
    void PropertiesDlg() override;
    bool HasPropertiesDlg() const override { return true; }

    const TdudDeviceMode& DeviceMode() const { return FMode; }
    // The job id the print service gave the last document (0 for none or
    // for printing to a file).
    int LastJobId() const { return FLastJobId; }

    // Measures the paper of the current device mode; false (after telling
    // the user) for a printer that reports no resolution.
    bool UpdateDeviceCaps();

protected:
    // The device mode in the print service's terms.
    gui::PrinterSettings CurrentSettings() const;
    // What the printer offers; asks the print service.
    virtual bool ReadCapabilities(gui::PrinterCapabilities& Caps, std::string& Error);

private:
    std::unique_ptr<gui::PrinterCapabilities> FCaps;
    bool FHasDeviceMode = false;
    TdudDeviceMode FMode;
    std::unique_ptr<gui::PrintJob> FJob;
    std::string FRawData;
    bool FRawStarted = false;
    int FLastJobId = 0;
    // Paper and source numbers of the service's papers and sources.
    std::vector<std::pair<int, std::string>> FPaperMedia;
    std::vector<std::pair<int, std::string>> FSourceKeywords;
};

// The printer that stands in when none is installed: it answers from the
// paper table and prints nothing.
class TdudVirtualPrinter : public TdudCustomPrinter {
public:
    using TdudCustomPrinter::TdudCustomPrinter;
    const char* ClassName() const noexcept override { return "TdudVirtualPrinter"; }

    void Init() override;
    void Abort() override {}
    void BeginDoc() override {}
    void BeginPage() override {}
    void BeginRAWDoc() override {}
    void EndDoc() override {}
    void EndPage() override {}
    void EndRAWDoc() override {}
    void WriteRAWDoc(const std::string&) override {}
    void SetViewParams(int APaperSize, double APaperWidth, double APaperHeight,
                       TPrinterOrientation AOrientation) override;
    void SetPrintParams(int APaperSize, double APaperWidth, double APaperHeight,
                        TPrinterOrientation AOrientation, int ABin, TdudDuplexMode ADuplex,
                        int ACopies) override;
    void PropertiesDlg() override {}
};

namespace preview_detail {

// Where a printer list learns the installed printers; the defaults ask the
// system's print service. Tests give their own.
struct PrinterSystem {
    std::function<std::vector<std::string>()> EnumPrinters;
    std::function<std::string()> DefaultPrinter;
    // The port of a printer (the device its queue sends to); none when unset.
    std::function<std::string(const std::string& Name)> PrinterPort;
    std::function<std::unique_ptr<TdudCustomPrinter>(const std::string& Name, const std::string& Port)>
        CreatePrinter;
};
} // namespace preview_detail

// The installed printers, sorted by name, with the selected one. Built once
// (printers installed later are not seen); when none is installed it holds
// one virtual printer. Used by one thread at a time.
class TdudPrinters : public TObject {
public:
    TdudPrinters();
    explicit TdudPrinters(preview_detail::PrinterSystem System);
    ~TdudPrinters() override;
    const char* ClassName() const noexcept override { return "TdudPrinters"; }

    void Clear();
    void FillPrinters();
    // nullptr for an index outside the list.
    TdudCustomPrinter* Items(int Index) const;
    int Count() const { return static_cast<int>(FPrinterList.size()); }
    // The printer of that name: the one written exactly so, else the first
    // whose name matches ignoring case (accented letters too); -1 for none.
    int IndexOf(const std::string& AName) const;
    int PrinterIndex() const { return FPrinterIndex; }
    // -1 selects the system's default printer; the selected printer is
    // initialised.
    void SetPrinterIndex(int Value);
    TdudCustomPrinter* Printer() const { return Items(FPrinterIndex); }
    std::string GetDefaultPrinter() const;
    bool HasPhysicalPrinters() const { return FHasPhysicalPrinters; }
    // The names of the real printers, in list order.
    TStrings& Printers() { return *FPrinters; }

private:
    preview_detail::PrinterSystem FSystem;
    bool FHasPhysicalPrinters = false;
    std::unique_ptr<TStringList> FPrinters;
    int FPrinterIndex = -1;
    std::vector<std::unique_ptr<TdudCustomPrinter>> FPrinterList;
};

// The process-wide printer list, made on first use.
TdudPrinters* dudPrinters();
// Replaces the process-wide list (nullptr: made afresh on next use) and
// returns the previous one; for hosts and tests that pick their printers.
std::unique_ptr<TdudPrinters> dudSetPrinters(std::unique_ptr<TdudPrinters> Value);
