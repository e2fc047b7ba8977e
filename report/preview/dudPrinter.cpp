// Printers of the report engine over the platform's print service: the
// printer list, real and virtual printers, the printer canvas and the
// paper table.
#include "report/preview/dudPrinter.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "framework/Text.h"
#include "gui/Application.h"
#include "gui/GuiApplication.h"
#include "gui/Images.h"
#include "gui/Printers.h"
#include "platform/Dispatcher.h"
#include "report/dudRes.h"
#include "report/dudUtils.h"
#include "report/preview/detail/dudPreviewTexts.h"
#include "report/preview/dudPrinterOptionsForm.h"

// ---- Paper table ---------------------------------------------------------------

const TPaperInfo PaperInfo[PAPERCOUNT] = {
    {1, "", 2159, 2794},  {2, "", 2159, 2794},   {3, "", 2794, 4318},  {4, "", 4318, 2794},
    {5, "", 2159, 3556},  {6, "", 1397, 2159},   {7, "", 1842, 2667},  {8, "", 2970, 4200},
    {9, "", 2100, 2970},  {10, "", 2100, 2970},  {11, "", 1480, 2100}, {12, "", 2500, 3540},
    {13, "", 1820, 2570}, {14, "", 2159, 3302},  {15, "", 2150, 2750}, {16, "", 2540, 3556},
    {17, "", 2794, 4318}, {18, "", 2159, 2794},  {19, "", 984, 2254},  {20, "", 1048, 2413},
    {21, "", 1143, 2635}, {22, "", 1207, 2794},  {23, "", 1270, 2921}, {24, "", 4318, 5588},
    {25, "", 5588, 8636}, {26, "", 8636, 11176}, {27, "", 1100, 2200}, {28, "", 1620, 2290},
    {29, "", 3240, 4580}, {30, "", 2290, 3240},  {31, "", 1140, 1620}, {32, "", 1140, 2290},
    {33, "", 2500, 3530}, {34, "", 1760, 2500},  {35, "", 1760, 1250}, {36, "", 1100, 2300},
    {37, "", 984, 1905},  {38, "", 920, 1651},   {39, "", 3778, 2794}, {40, "", 2159, 3048},
    {41, "", 2159, 3302}, {42, "", 2500, 3530},  {43, "", 1000, 1480}, {44, "", 2286, 2794},
    {45, "", 2540, 2794}, {46, "", 3810, 2794},  {47, "", 2200, 2200}, {50, "", 2355, 3048},
    {51, "", 2355, 3810}, {52, "", 2969, 4572},  {53, "", 2354, 3223}, {54, "", 2101, 2794},
    {55, "", 2100, 2970}, {56, "", 2355, 3048},  {57, "", 2270, 3560}, {58, "", 3050, 4870},
    {59, "", 2159, 3223}, {60, "", 2100, 3300},  {61, "", 1480, 2100}, {62, "", 1820, 2570},
    {63, "", 3220, 4450}, {64, "", 1740, 2350},  {65, "", 2010, 2760}, {66, "", 4200, 5940},
    {67, "", 2970, 4200}, {68, "", 3220, 4450},
};

namespace {

using preview_detail::SDefaultDocName;
using preview_detail::SPrinterNotValid;

// Rounds to whole millimetres, halves to the even neighbour.
double RoundMm(double Value) {
    // The result follows the current floating-point rounding mode. Under the default one, 2.5
    // gives 2 and 3.5 gives 4, while std::lround would give 3 and 4.
    return std::nearbyint(Value);
}

// Paper sources of the print service with the numbers report pages use.
int KnownSourceNumber(const std::string& Keyword) {
    static const std::pair<const char*, int> known[] = {
        {"top", 1}, {"bottom", 2}, {"middle", 3}, {"manual", 4}, {"envelope", 5}, {"large-capacity", 11},
    };
    for (const auto& k : known)
        if (Keyword == k.first) return k.second;
    // Zero means "not a known keyword". Init relies on that and gives such a source a number of
    // its own, so no entry above may use 0.
    return 0;
}

// Numbers given to papers and sources the table does not know.
constexpr int FirstPrinterNumber = 257;

} // namespace

// ---- Printer canvas -------------------------------------------------------------

TdudPrinterCanvas::TdudPrinterCanvas(TdudCustomPrinter* APrinter) : FPrinter(APrinter) {}

// Defined here and not in the header, where TBitmap is only forward-declared: the unique_ptr needs
// the complete type to delete it.
TdudPrinterCanvas::~TdudPrinterCanvas() = default;

int TdudPrinterCanvas::PixelsPerInch() const {
    // Until the printer has a positive vertical resolution, the canvas measures at 96 dots per
    // inch, so callers get a usable, nonzero density.
    const int dpi = FPrinter ? FPrinter->DPI().Y : 0;
    return dpi > 0 ? dpi : 96;
}

void TdudPrinterCanvas::UpdateFont() {
    const int dpi = PixelsPerInch();
    if (Font().PixelsPerInch() != dpi) Font().SetPixelsPerInch(dpi);
}

// The drawing and measuring methods below all go through here. The target has its own font, pen
// and brush, so this canvas's settings are copied onto it at each call; a change made between two
// calls therefore takes effect at the next one. The target is picked anew each time, so the
// returned reference should not be kept across BeginPage or EndPage.
TCanvas& TdudPrinterCanvas::Surface() {
    UpdateFont();
    TCanvas* target = FTarget;
    if (!target) {
        // Between pages the canvas only measures, at the printer's density.
        const int dpi = PixelsPerInch();
        // The 1x1 bitmap is kept between calls and rebuilt only when the density changes.
        // Rebuilding also drops any clip or saved state the old bitmap held.
        if (!FMeasure || FMeasureDpi != dpi) {
            FMeasure = std::make_unique<TBitmap>();
            FMeasure->SetSize(1, 1);
            FMeasure->SetPixelsPerInch(dpi);
            FMeasureDpi = dpi;
        }
        target = &FMeasure->Canvas();
    }
    target->SetFont(Font());
    target->Pen().Assign(&Pen());
    target->Brush().Assign(&Brush());
    target->SetBkMode(BkMode());
    target->SetBkColor(BkColor());
    return *target;
}

void TdudPrinterCanvas::Line(int X1, int Y1, int X2, int Y2) {
    Surface().Line(X1, Y1, X2, Y2);
}
void TdudPrinterCanvas::Polyline(std::span<const TPoint> Points) {
    Surface().Polyline(Points);
}
void TdudPrinterCanvas::Polygon(std::span<const TPoint> Points) {
    Surface().Polygon(Points);
}
void TdudPrinterCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
    Surface().Rectangle(X1, Y1, X2, Y2);
}
void TdudPrinterCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int CornerWidth, int CornerHeight) {
    Surface().RoundRect(X1, Y1, X2, Y2, CornerWidth, CornerHeight);
}
void TdudPrinterCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
    Surface().Ellipse(X1, Y1, X2, Y2);
}
void TdudPrinterCanvas::FillRect(const TRect& R) {
    Surface().FillRect(R);
}
void TdudPrinterCanvas::FrameRect(const TRect& R) {
    Surface().FrameRect(R);
}
void TdudPrinterCanvas::TranslucentFillRect(const TRect& R, TColor Color) {
    Surface().TranslucentFillRect(R, Color);
}
void TdudPrinterCanvas::ExtTextOut(int X, int Y, unsigned Options, const TRect* R, const std::string& Text,
                                   std::span<const int> Dx) {
    Surface().ExtTextOut(X, Y, Options, R, Text, Dx);
}
TSize TdudPrinterCanvas::TextExtent(const std::string& Text) {
    return Surface().TextExtent(Text);
}
std::vector<int> TdudPrinterCanvas::CharWidths(const std::string& Text) {
    return Surface().CharWidths(Text);
}
TTextMetric TdudPrinterCanvas::TextMetrics() {
    return Surface().TextMetrics();
}
void TdudPrinterCanvas::StretchDraw(const TRect& R, const TGraphic& Graphic) {
    Surface().StretchDraw(R, Graphic);
}
void TdudPrinterCanvas::IntersectClipRect(const TRect& R) {
    Surface().IntersectClipRect(R);
}
void TdudPrinterCanvas::IntersectClipPolygon(std::span<const TPoint> Points) {
    Surface().IntersectClipPolygon(Points);
}
void TdudPrinterCanvas::IntersectClipEllipse(const TRect& R) {
    Surface().IntersectClipEllipse(R);
}
void TdudPrinterCanvas::ResetClip() {
    Surface().ResetClip();
}

TRect TdudPrinterCanvas::ClipBounds() {
    return Surface().ClipBounds();
}

// Two things are saved: this canvas's own settings in FStates, and the surface's state through its
// own SaveState. The second alone would not do, because Surface() overwrites the target's font,
// pen and brush with this canvas's at the next call. The matching RestoreState must come while the
// same surface is current, so a pair should not straddle the start or end of a page.
void TdudPrinterCanvas::SaveState() {
    TCanvasState s;
    s.SaveFrom(*this);
    FStates.push_back(std::move(s));
    Surface().SaveState();
}

void TdudPrinterCanvas::RestoreState() {
    // The own settings come back first, so the Surface() call below already copies the restored
    // ones. With no saved state this part is skipped, but the surface is still asked to restore.
    if (!FStates.empty()) {
        FStates.back().RestoreTo(*this);
        FStates.pop_back();
    }
    Surface().RestoreState();
}

// ---- TdudCustomPrinter ------------------------------------------------------------

TdudCustomPrinter::TdudCustomPrinter(const std::string& AName, const std::string& APort)
    : FBins(std::make_unique<TStringList>()), FCanvas(std::make_unique<TdudPrinterCanvas>(this)),
      FName(AName), FPapers(std::make_unique<TStringList>()), FPort(APort) {
    // These two entries must stay at index 0: BinNameToNumber and PaperNameToNumber fall back to
    // that index for a name they do not find.
    FBins->AddObject(dudResources().Get("prDefault"), NumberObject(DMBIN_AUTO));
    FPapers->AddObject(dudResources().Get("prCustom"), NumberObject(DMPAPER_USER));
}

TdudCustomPrinter::~TdudCustomPrinter() = default;

// The pointer is only a number in disguise: 9 is stored as address 9. It must not be dereferenced
// or deleted, only turned back by BinNumber or PaperNumber.
TObject* TdudCustomPrinter::NumberObject(int Number) {
    // The lists carry numbers in their object slots; nothing is owned.
    return reinterpret_cast<TObject*>(static_cast<intptr_t>(Number));
}

// Index goes to the list without a range check here, so callers pass one between 0 and Count() -
// 1.
int TdudCustomPrinter::BinNumber(int Index) const {
    return static_cast<int>(reinterpret_cast<intptr_t>(FBins->Objects(Index)));
}

int TdudCustomPrinter::PaperNumber(int Index) const {
    return static_cast<int>(reinterpret_cast<intptr_t>(FPapers->Objects(Index)));
}

int TdudCustomPrinter::BinIndex(int ABin) const {
    for (int i = 0; i < FBins->Count(); ++i)
        if (BinNumber(i) == ABin) return i;
    return -1;
}

// Returns the first entry carrying the number, or -1. SetViewParams and SetPrintParams use -1 to
// decide that a paper must be treated as a custom size.
int TdudCustomPrinter::PaperIndex(int APaper) const {
    for (int i = 0; i < FPapers->Count(); ++i)
        if (PaperNumber(i) == APaper) return i;
    return -1;
}

int TdudCustomPrinter::BinNameToNumber(const std::string& ABin) const {
    const int i = FBins->IndexOf(ABin);
    // An unknown name gives entry 0, the automatic source (7), and not an error.
    return BinNumber(i < 0 ? 0 : i);
}

int TdudCustomPrinter::PaperNameToNumber(const std::string& APaper) const {
    const int i = FPapers->IndexOf(APaper);
    // An unknown name gives entry 0, the custom paper (256), so the caller then has to supply a
    // width and height.
    return PaperNumber(i < 0 ? 0 : i);
}

// ---- TdudPrinter ----------------------------------------------------------------

TdudPrinter::TdudPrinter(const std::string& AName, const std::string& APort)
    : TdudCustomPrinter(AName, APort) {}

TdudPrinter::~TdudPrinter() {
    // The target may be the job's own canvas, so it is detached before the job goes away.
    FCanvas->SetTarget(nullptr);
    if (FJob) FJob->Abort();
}

// Translates FMode for the print service. It reads the values and not the Fields mask.
// UpdateDeviceCaps measures with the result and BeginPage prints with it, so both see the same
// paper and orientation.
gui::PrinterSettings TdudPrinter::CurrentSettings() const {
    gui::PrinterSettings s;
    if (FMode.PaperSize != DMPAPER_USER) {
        for (const auto& [number, media] : FPaperMedia)
            if (number == FMode.PaperSize) s.Media = media;
    }
    // Reached for a custom paper, or for a number with no media name behind it; the paper is then
    // described by its size. Tenths become millimetres: a PaperWidth of 2100 gives 210.0.
    if (s.Media.empty()) {
        if (FMode.PaperSize == DMPAPER_USER) {
            s.Width = FMode.PaperWidth / 10.0;
            s.Height = FMode.PaperLength / 10.0;
        } else {
            // A table paper the service does not list by name: its size.
            dudGetPaperDimensions(FMode.PaperSize, s.Width, s.Height);
        }
    }
    s.Orientation = FMode.Orientation == 2 ? gui::LandscapeOrientation : gui::PortraitOrientation;
    // SetPrintParams stores the caller's count unchecked, so zero and negative counts become one
    // copy here.
    s.Copies = FMode.Copies < 1 ? 1 : FMode.Copies;
    // An automatic source, or a number without a keyword, leaves Source as the settings were
    // constructed.
    if (FMode.DefaultSource != DMBIN_AUTO)
        for (const auto& [number, keyword] : FSourceKeywords)
            if (number == FMode.DefaultSource) s.Source = keyword;
    s.Duplex = FMode.Duplex;
    s.Collate = FMode.Collate != 0;
    s.Options = FJobOptions;
    return s;
}

void TdudPrinter::PropertiesDlg() {
    // Cleared before anything can return, so a dialog that is cancelled or cannot be shown reports
    // no duplex choice. FJobOptions, in contrast, keeps its earlier values in those cases.
    FDialogDuplex = 0;
    if (!platform::Dispatcher::Instance().IsMainThread() ||
        (!gui::OffscreenChosenAtStart() && !gui::DisplayAvailable()))
        return;
    std::vector<gui::PrinterOption> options;
    std::string error;
    if (!gui::ReadPrinterOptions(FName, options, error)) {
        preview_detail::ShowPreviewError(preview_detail::SPrinterOptionsFailed + error);
        return;
    }
    gui::EnsureWidgetApplication();
    TdudPrinterOptionsForm form(nullptr, FName, options, FJobOptions);
    if (form.ShowModal() != mrOk) return;
    // The list is rebuilt from the form's values, so an option set back to the queue's default
    // disappears from it.
    FJobOptions.clear();
    for (const auto& [keyword, value] : form.Values()) {
        if (keyword == "sides") {
            // Two-sided printing is the print options' duplex, which every
            // job sets: the print dialog takes it from here.
            FDialogDuplex = value == "two-sided-long-edge" ? 2 : value == "two-sided-short-edge" ? 3 : 1;
            continue;
        }
        // A value equal to the default is not stored, and neither is a keyword the queue did not
        // report.
        for (const gui::PrinterOption& o : options)
            if (o.Keyword == keyword && o.Default != value) FJobOptions.emplace_back(keyword, value);
    }
}

// FInitialized is set only at the very end. A failed attempt therefore leaves the printer
// uninitialised, and the next SetPrinterIndex on it tries again.
void TdudPrinter::Init() {
    if (FInitialized) return;
    // The device mode: the printer's defaults as the print service tells
    // them. A printer it does not know stays uninitialised.
    auto caps = std::make_unique<gui::PrinterCapabilities>();
    std::string error;
    if (!ReadCapabilities(*caps, error)) return;
    FCaps = std::move(caps);

    // Number the service's papers: a table number when the size matches
    // one (the first such number), otherwise one of the printer's own.
    FPaperMedia.clear();
    int next = FirstPrinterNumber;
    // FPaperMedia gets exactly one entry per paper, in the order of FCaps->Papers; the loop that
    // fills FPapers pairs the two by index.
    for (const gui::PrinterPaper& p : FCaps->Papers) {
        int number = 0;
        for (const TPaperInfo& t : PaperInfo) {
            // Both sides must lie within half a millimetre, in portrait order. For a 210 x 297
            // paper entry 9 matches (2100 / 10 and 2970 / 10). A second paper of that size finds 9
            // taken and gets 10, a third gets 55, and a fourth falls through to 257 or the next
            // free number. This keeps the numbers unique, which the lookups by number depend on.
            if (std::abs(t.X / 10.0 - p.Width) < 0.5 && std::abs(t.Y / 10.0 - p.Height) < 0.5) {
                bool used = false;
                for (const auto& e : FPaperMedia)
                    used = used || e.first == t.Typ;
                if (!used) {
                    number = t.Typ;
                    break;
                }
            }
        }
        if (number == 0) number = next++;
        FPaperMedia.emplace_back(number, p.Media);
    }
    FSourceKeywords.clear();
    // Sources are numbered apart from papers, so 257 may stand for one of each.
    next = FirstPrinterNumber;
    for (const gui::PrinterSource& s : FCaps->Sources) {
        int number = KnownSourceNumber(s.Keyword);
        if (number == 0) number = next++;
        FSourceKeywords.emplace_back(number, s.Keyword);
    }

    FMode = TdudDeviceMode{};
    // No table entry is numbered 0, so 0 can mark "default paper not found yet".
    FMode.PaperSize = 0;
    for (const auto& [number, media] : FPaperMedia)
        if (media == FCaps->Defaults.Media) FMode.PaperSize = number;
    // The default paper is not among the listed ones, so it is carried as a custom size in tenths
    // of a millimetre: 215.9 mm becomes 2159.
    if (FMode.PaperSize == 0) {
        FMode.PaperSize = DMPAPER_USER;
        FMode.PaperWidth = static_cast<int>(std::lround(FCaps->Defaults.Width * 10));
        FMode.PaperLength = static_cast<int>(std::lround(FCaps->Defaults.Height * 10));
    }
    FMode.Orientation = FCaps->Defaults.Orientation == gui::LandscapeOrientation ? 2 : 1;
    FMode.Duplex = FCaps->Defaults.Duplex;
    FMode.DefaultSource = DMBIN_AUTO;
    FMode.Copies = 1;
    FHasDeviceMode = true;

    // Measuring comes before the lists are filled, so a failed attempt leaves no paper or source
    // names behind to be doubled by the next one. Dropping FCaps also makes BeginDoc refuse to
    // print.
    if (!UpdateDeviceCaps()) {
        FHasDeviceMode = false;
        FCaps.reset();
        return;
    }

    // The defaults are taken after UpdateDeviceCaps because the paper width and height come from
    // its measurement. EndDoc later returns the source and duplex to these values.
    FDefPaper = FMode.PaperSize;
    FDefBin = FMode.DefaultSource;
    FDefDuplex = FMode.Duplex;
    FPaper = FDefPaper;
    FDefPaperWidth = FPaperWidth;
    FDefPaperHeight = FPaperHeight;
    FDefOrientation = FMode.Orientation == 1 ? poPortrait : poLandscape;
    FOrientation = FDefOrientation;

    // Index i pairs a paper's name with the number assigned above. The custom paper is skipped
    // because the constructor already entered it, as is the automatic source in the next loop.
    for (size_t i = 0; i < FCaps->Papers.size(); ++i)
        if (FPaperMedia[i].first != DMPAPER_USER)
            FPapers->AddObject(FCaps->Papers[i].Name, NumberObject(FPaperMedia[i].first));
    for (size_t i = 0; i < FCaps->Sources.size(); ++i)
        if (FSourceKeywords[i].first != DMBIN_AUTO)
            FBins->AddObject(FCaps->Sources[i].Name, NumberObject(FSourceKeywords[i].first));

    // -1 means "no override": SetPrintParams then follows its own arguments and the printer's
    // defaults.
    FBin = -1;
    FDuplex = -1;
    FInitialized = true;
}

// Virtual so that a derived printer can supply its own capabilities. Init calls it after
// construction, so the override is in effect.
bool TdudPrinter::ReadCapabilities(gui::PrinterCapabilities& Caps, std::string& Error) {
    return gui::ReadPrinterCapabilities(FName, Caps, Error);
}

bool TdudPrinter::UpdateDeviceCaps() {
    gui::PrinterMetrics m;
    // The order matters: FCaps is tested before it is dereferenced, and zero resolutions are
    // refused before the divisions below. On failure the earlier measurements stay untouched.
    if (!FCaps || !gui::MeasurePrinterPage(*FCaps, CurrentSettings(), m) || m.DpiX == 0 || m.DpiY == 0) {
        preview_detail::ShowPreviewError(SPrinterNotValid);
        return false;
    }
    FDPI = TPoint{m.DpiX, m.DpiY};
    // Dots become millimetres through inches: 4960 dots at 600 dpi are 4960 / 600 * 25.4 = 209.97,
    // rounded to 210.
    FPaperHeight = RoundMm(m.PhysicalHeight / static_cast<double>(m.DpiY) * 25.4);
    FPaperWidth = RoundMm(m.PhysicalWidth / static_cast<double>(m.DpiX) * 25.4);
    FLeftMargin = RoundMm(m.PhysicalOffsetX / static_cast<double>(m.DpiX) * 25.4);
    FTopMargin = RoundMm(m.PhysicalOffsetY / static_cast<double>(m.DpiY) * 25.4);
    // The far margin is what remains, not a separate measurement, so margins and printable width
    // add up to the paper width exactly. With 210 mm of paper, 4720 printable dots at 600 dpi (200
    // mm) and a left offset of 120 dots (5 mm), 5 mm remain.
    FRightMargin = FPaperWidth - RoundMm(m.PrintableWidth / static_cast<double>(m.DpiX) * 25.4) - FLeftMargin;
    FBottomMargin =
        FPaperHeight - RoundMm(m.PrintableHeight / static_cast<double>(m.DpiY) * 25.4) - FTopMargin;
    return true;
}

void TdudPrinter::SetViewParams(int APaperSize, double APaperWidth, double APaperHeight,
                                TPrinterOrientation AOrientation) {
    if (!FHasDeviceMode) return;
    // Must be noted before the next line turns -1 into the custom number. A paper of -1 then takes
    // the first branch and is measured with the width and length already in FMode; the size
    // arguments are not used.
    const bool notFound = APaperSize == -1;
    if (APaperSize != DMPAPER_USER && PaperIndex(APaperSize) == -1) APaperSize = DMPAPER_USER;
    if (APaperSize != DMPAPER_USER || notFound) {
        FMode.Fields = DM_ORIENTATION | DM_PAPERSIZE;
        FMode.PaperSize = APaperSize;
        FMode.Orientation = AOrientation == poPortrait ? 1 : 2;
        // FPaper and FOrientation change only after a successful measurement.
        if (!UpdateDeviceCaps()) return;
    } else {
        // Measure a real paper, then take the custom size as the paper's.
        int real = -1;
        if (PaperIndex(DMPAPER_A4) != -1)
            real = DMPAPER_A4;
        else
            for (int i = 0; i < FPapers->Count() && real == -1; ++i)
                if (PaperNumber(i) != DMPAPER_USER) real = PaperNumber(i);
        // Recurses one level at most, since real is a listed paper and not the custom one. The
        // call supplies resolution and margins; the next two lines replace only the size, taken as
        // given with no swap for landscape. FMode keeps the real paper's number until
        // SetPrintParams sets another.
        if (real != -1) SetViewParams(real, 0, 0, AOrientation);
        FPaperHeight = APaperHeight;
        FPaperWidth = APaperWidth;
    }
    FPaper = APaperSize;
    FOrientation = AOrientation;
}

void TdudPrinter::SetPrintParams(int APaperSize, double APaperWidth, double APaperHeight,
                                 TPrinterOrientation AOrientation, int ABin, TdudDuplexMode ADuplex,
                                 int ACopies) {
    if (!FHasDeviceMode) return;
    FMode.Fields |= DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_COLLATE;
    if (APaperSize != DMPAPER_USER && PaperIndex(APaperSize) == -1) APaperSize = DMPAPER_USER;
    if (APaperSize == DMPAPER_USER) {
        FMode.Fields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
        // The caller gives the page as it is turned, while FMode holds the sheet upright. A
        // landscape page 297 wide and 210 high is stored as length 2970 and width 2100;
        // Orientation carries the turn.
        if (AOrientation == poPortrait) {
            FMode.PaperLength = static_cast<int>(std::nearbyint(APaperHeight * 10));
            FMode.PaperWidth = static_cast<int>(std::nearbyint(APaperWidth * 10));
        } else {
            FMode.PaperLength = static_cast<int>(std::nearbyint(APaperWidth * 10));
            FMode.PaperWidth = static_cast<int>(std::nearbyint(APaperHeight * 10));
        }
    } else {
        // A listed paper is identified by its number alone, so no custom size may linger from an
        // earlier call.
        FMode.PaperLength = 0;
        FMode.PaperWidth = 0;
    }
    FMode.PaperSize = APaperSize;
    FMode.Orientation = AOrientation == poPortrait ? 1 : 2;
    FMode.Copies = ACopies;
    // The printer never collates: the caller orders copies itself.
    FMode.Collate = 0;

    // The automatic source gives way to FBin if that is set, and otherwise to the printer's
    // default. Any other source passed in is used as it is.
    if (ABin == DMBIN_AUTO) ABin = FBin != -1 ? FBin : FDefBin;
    FMode.DefaultSource = ABin;

    int duplex = FDefDuplex;
    switch (ADuplex) {
    case dmVertical:
        duplex = 2;
        break;
    case dmHorizontal:
        duplex = 3;
        break;
    case dmSimplex:
        duplex = 1;
        break;
    case dmNone:
        duplex = FDefDuplex;
        break;
    }
    // FDuplex, when set, wins even over an explicit ADuplex; dmNone alone falls back to the
    // printer's default.
    if (FDuplex != -1) duplex = FDuplex;
    FMode.Duplex = duplex;
    // The bit is added for two-sided modes; for simplex the mask stays as it was.
    if (duplex != 1) FMode.Fields |= DM_DUPLEX;

    if (UpdateDeviceCaps()) {
        FPaper = APaperSize;
        FOrientation = AOrientation;
    }
}

void TdudPrinter::BeginDoc() {
    FPrinting = true;
    // FCaps is empty until Init has succeeded, and the job below needs it.
    if (!FCaps) throw EPrinter(SPrinterNotValid);
    FJob =
        std::make_unique<gui::PrintJob>(FName, FTitle.empty() ? SDefaultDocName : FTitle, *FCaps, FFileName);
}

// The settings are read afresh for each page, so a SetPrintParams call between two pages changes
// the paper, source or orientation from the next page on. The page is started before its canvas
// becomes the target. Without a job the call does nothing.
void TdudPrinter::BeginPage() {
    if (!FJob) return;
    FJob->StartPage(CurrentSettings());
    FCanvas->SetTarget(&FJob->Canvas());
}

void TdudPrinter::EndPage() {
    if (!FJob) return;
    FJob->EndPage();
    // From here until the next BeginPage the canvas only measures.
    FCanvas->SetTarget(nullptr);
}

void TdudPrinter::EndDoc() {
    FCanvas->SetTarget(nullptr);
    // The job leaves FJob first and is finished last. If Finish throws, the exception finds this
    // object already reset and without a job, ready for the next BeginDoc.
    std::unique_ptr<gui::PrintJob> job = std::move(FJob);
    // Whatever becomes of the job, the next one starts from the printer's
    // defaults.
    FPrinting = false;
    FBin = -1;
    FDuplex = -1;
    FMode.DefaultSource = FDefBin;
    FMode.Duplex = FDefDuplex;
    FMode.Fields |= DM_DEFAULTSOURCE | DM_DUPLEX;
    // Without a job, as when Abort calls this, only the reset happens and the last job id is kept.
    if (job) FLastJobId = job->Finish();
}

void TdudPrinter::Abort() {
    FCanvas->SetTarget(nullptr);
    if (FJob) FJob->Abort();
    // The job must be gone before EndDoc runs, or EndDoc would finish the document just aborted.
    // EndDoc is still called for its reset of the source, duplex and printing state.
    FJob.reset();
    EndDoc();
}

void TdudPrinter::BeginRAWDoc() {
    // Data from a raw document that was never ended is discarded.
    FRawData.clear();
    FRawStarted = true;
}

void TdudPrinter::WriteRAWDoc(const std::string& buf) {
    // Text written outside BeginRAWDoc and EndRAWDoc is dropped silently.
    if (FRawStarted) FRawData += buf;
}

void TdudPrinter::EndRAWDoc() {
    if (!FRawStarted) return;
    FRawStarted = false;
    std::string data;
    // The buffer is emptied before the data is sent, so nothing is left over whatever the call
    // does. Unlike in BeginDoc, an empty title is passed on as it is.
    data.swap(FRawData);
    FLastJobId = gui::PrintRawDocument(FName, FTitle, data);
}

// ---- TdudVirtualPrinter -----------------------------------------------------------

void TdudVirtualPrinter::Init() {
    if (FInitialized) return;
    FDPI = TPoint{600, 600};
    FDefPaper = DMPAPER_A4;
    FDefOrientation = poPortrait;
    FDefPaperWidth = 210;
    FDefPaperHeight = 297;
    FPaper = FDefPaper;
    FOrientation = FDefOrientation;
    FPaperWidth = FDefPaperWidth;
    FPaperHeight = FDefPaperHeight;
    FLeftMargin = FTopMargin = FRightMargin = FBottomMargin = 5;
    // The table's papers follow the custom entry in table order. Their names are empty, so they
    // are told apart by number.
    for (const TPaperInfo& p : PaperInfo)
        FPapers->AddObject(p.Name, NumberObject(p.Typ));
    FInitialized = true;
}

void TdudVirtualPrinter::SetViewParams(int APaperSize, double APaperWidth, double APaperHeight,
                                       TPrinterOrientation AOrientation) {
    double w = 0, h = 0;
    // Table sizes are upright, so landscape swaps them: paper 9 becomes 297 wide and 210 high. A
    // custom size, and any number the table does not know, takes the caller's width and height
    // unswapped and is recorded as 256.
    if (APaperSize != DMPAPER_USER && dudGetPaperDimensions(APaperSize, w, h)) {
        if (AOrientation == poLandscape) std::swap(w, h);
        FPaperWidth = w;
        FPaperHeight = h;
        FPaper = APaperSize;
    } else {
        FPaperWidth = APaperWidth;
        FPaperHeight = APaperHeight;
        FPaper = DMPAPER_USER;
    }
    FOrientation = AOrientation;
    FLeftMargin = FTopMargin = FRightMargin = FBottomMargin = 5;
}

void TdudVirtualPrinter::SetPrintParams(int APaperSize, double APaperWidth, double APaperHeight,
                                        TPrinterOrientation AOrientation, int ABin, TdudDuplexMode ADuplex,
                                        int ACopies) {
    (void)ADuplex;
    (void)ACopies;
    // There is no device mode here, so printing parameters come down to the page layout; the
    // source is merely remembered.
    SetViewParams(APaperSize, APaperWidth, APaperHeight, AOrientation);
    FBin = ABin;
}

// ---- TdudPrinters ------------------------------------------------------------------

namespace {

preview_detail::PrinterSystem SystemPrinters() {
    preview_detail::PrinterSystem s;
    s.EnumPrinters = [] { return gui::PrinterNames(); };
    s.DefaultPrinter = [] { return gui::DefaultPrinterName(); };
    s.PrinterPort = [](const std::string& Name) { return gui::PrinterDeviceUri(Name); };
    s.CreatePrinter = [](const std::string& Name,
                         const std::string& Port) -> std::unique_ptr<TdudCustomPrinter> {
        return std::make_unique<TdudPrinter>(Name, Port);
    };
    return s;
}

} // namespace

TdudPrinters::TdudPrinters() : TdudPrinters(SystemPrinters()) {}

TdudPrinters::TdudPrinters(preview_detail::PrinterSystem System)
    : FSystem(std::move(System)), FPrinters(std::make_unique<TStringList>()) {
    if (!FSystem.EnumPrinters) FSystem.EnumPrinters = [] { return std::vector<std::string>(); };
    if (!FSystem.DefaultPrinter) FSystem.DefaultPrinter = [] { return std::string(); };
    if (!FSystem.CreatePrinter)
        FSystem.CreatePrinter = [](const std::string& Name,
                                   const std::string& Port) -> std::unique_ptr<TdudCustomPrinter> {
            return std::make_unique<TdudPrinter>(Name, Port);
        };
    FillPrinters();
    if (!FPrinterList.empty()) {
        FHasPhysicalPrinters = true;
        // A default that is blank or not in the list falls back to the first printer in sorted
        // order.
        const int i = IndexOf(Trim(GetDefaultPrinter()));
        SetPrinterIndex(i != -1 ? i : 0);
    } else {
        // Added to FPrinterList only. FPrinters stays empty, so Count() is 1 while Printers()
        // lists no names.
        FPrinterList.push_back(std::make_unique<TdudVirtualPrinter>(dudResources().Get("prVirtual"), ""));
        FHasPhysicalPrinters = false;
        SetPrinterIndex(0);
    }
}

TdudPrinters::~TdudPrinters() = default;

void TdudPrinters::Clear() {
    // This destroys the printers, so pointers obtained earlier from Items or Printer become
    // invalid.
    FPrinterList.clear();
    FPrinters->Clear();
    FPrinterIndex = -1;
}

void TdudPrinters::FillPrinters() {
    Clear();
    std::vector<std::string> names = FSystem.EnumPrinters();
    // The comparison ignores case, and the stable sort keeps names that differ only in case in the
    // order the service gave them.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
    for (const std::string& name : names) {
        // Both lists grow together, so one index addresses a printer and its name. No printer is
        // selected afterwards until SetPrinterIndex is called.
        FPrinterList.push_back(
            FSystem.CreatePrinter(name, FSystem.PrinterPort ? FSystem.PrinterPort(name) : ""));
        FPrinters->Add(name);
    }
}

TdudCustomPrinter* TdudPrinters::Items(int Index) const {
    if (Index < 0 || Index >= Count()) return nullptr;
    return FPrinterList[static_cast<size_t>(Index)].get();
}

int TdudPrinters::IndexOf(const std::string& AName) const {
    // The print service tells apart names that differ in the case of
    // accented letters, so a name written exactly so wins.
    for (int i = 0; i < Count(); ++i)
        if (FPrinterList[static_cast<size_t>(i)]->Name() == AName) return i;
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(FPrinterList[static_cast<size_t>(i)]->Name(), AName)) return i;
    return -1;
}

void TdudPrinters::SetPrinterIndex(int Value) {
    // If the default is not in the list either, the index stays -1 and Printer() returns nullptr.
    // The same result follows from any other index outside the list, which is stored unchecked.
    if (Value == -1) Value = IndexOf(GetDefaultPrinter());
    FPrinterIndex = Value;
    // Init returns at once for a printer already read, so reselecting it costs nothing; one whose
    // Init failed earlier is tried again.
    if (TdudCustomPrinter* p = Items(FPrinterIndex)) p->Init();
}

std::string TdudPrinters::GetDefaultPrinter() const {
    return FSystem.DefaultPrinter();
}

// ---- The process-wide list ------------------------------------------------------------

namespace {
// A static inside a function is built at its first use, so the list and its lock are ready even
// when called during the start-up of other globals.
std::unique_ptr<TdudPrinters>& PrintersInstance() {
    static std::unique_ptr<TdudPrinters> instance;
    return instance;
}
std::mutex& PrintersLock() {
    static std::mutex lock;
    return lock;
}
} // namespace

TdudPrinters* dudPrinters() {
    std::lock_guard<std::mutex> guard(PrintersLock());
    auto& instance = PrintersInstance();
    // The lock spans the construction, so two threads cannot each build a list. Construction also
    // initialises the selected printer, and the mutex is not recursive: nothing reached from there
    // may call dudPrinters or it would deadlock. The lock does not protect later use of the
    // returned pointer.
    if (!instance) instance = std::make_unique<TdudPrinters>();
    return instance.get();
}

std::unique_ptr<TdudPrinters> dudSetPrinters(std::unique_ptr<TdudPrinters> Value) {
    std::lock_guard<std::mutex> guard(PrintersLock());
    // Ownership passes to the caller, so the old list is destroyed after the lock is released.
    // Pointers from earlier dudPrinters calls stay valid only as long as the caller keeps it.
    std::unique_ptr<TdudPrinters> old = std::move(PrintersInstance());
    PrintersInstance() = std::move(Value);
    return old;
}
