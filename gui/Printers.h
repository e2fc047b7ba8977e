// The system's printers through its print service: the queues and the
// default one, what a queue offers (papers, paper sources, resolution,
// printable area), and print jobs that draw their pages into a PDF document
// and hand it to a queue, or pass raw bytes straight through.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exception.h"

class TCanvas;

// A print job the print service refused or that could not be written.
MT_DECLARE_EXCEPTION(EPrinter, Exception);

namespace gui {

// ---- Settings of a printer -------------------------------------------------

// Orientation codes.
inline constexpr int PortraitOrientation = 1;
inline constexpr int LandscapeOrientation = 2;
// Duplex codes.
inline constexpr int SimplexPrinting = 1;
inline constexpr int DuplexLongEdge = 2;
inline constexpr int DuplexShortEdge = 3;

// What the next pages of a job are printed with.
struct PrinterSettings {
    // The service's name of a paper the printer lists; empty for a custom
    // size of Width x Height millimetres (portrait).
    std::string Media;
    double Width = 0;
    double Height = 0;
    int Orientation = PortraitOrientation;
    int Copies = 1;
    // A paper-source keyword the printer lists; empty lets it choose.
    std::string Source;
    int Duplex = SimplexPrinting;
    bool Collate = false;
    // Further job options chosen for the queue (keyword, value), as
    // ReadPrinterOptions lists them; the settings above win over them.
    std::vector<std::pair<std::string, std::string>> Options;
};

// One paper a printer offers; sizes in millimetres, portrait, with the
// unprintable strip on each side.
struct PrinterPaper {
    // The service's own name ("iso_a4_210x297mm") and the one shown ("A4").
    std::string Media;
    std::string Name;
    double Width = 0;
    double Height = 0;
    double LeftMargin = 0;
    double TopMargin = 0;
    double RightMargin = 0;
    double BottomMargin = 0;
};

struct PrinterSource {
    // The service's keyword ("tray-1") and the name shown.
    std::string Keyword;
    std::string Name;
};

// What a printer can do, read once from the print service.
struct PrinterCapabilities {
    int DpiX = 0;
    int DpiY = 0;
    std::vector<PrinterPaper> Papers;
    std::vector<PrinterSource> Sources;
    bool DuplexSupported = false;
    // The printer's defaults (Media is one of Papers when it lists any).
    PrinterSettings Defaults;
    // Margins for sizes the printer does not list (millimetres).
    double CustomLeftMargin = 0;
    double CustomTopMargin = 0;
    double CustomRightMargin = 0;
    double CustomBottomMargin = 0;
};

// Device measurements for given settings, in device dots: what a page of
// that paper offers on this printer.
struct PrinterMetrics {
    int DpiX = 0;
    int DpiY = 0;
    int PhysicalWidth = 0;
    int PhysicalHeight = 0;
    int PhysicalOffsetX = 0;
    int PhysicalOffsetY = 0;
    int PrintableWidth = 0;
    int PrintableHeight = 0;
};

// ---- Printers ---------------------------------------------------------------

// The names of the print queues the service offers (its server is the one
// CUPS_SERVER names, else the local one); empty when it offers none or
// cannot be reached.
std::vector<std::string> PrinterNames();
// The service's default queue; empty when there is none.
std::string DefaultPrinterName();
// Whether two names name the same queue for the print service: ASCII
// letters compare without case, everything else exactly.
bool SamePrinterName(const std::string& A, const std::string& B);

// Reads what the named printer offers. False (with Error set) when the
// service does not know the printer or cannot answer.
bool ReadPrinterCapabilities(const std::string& Name, PrinterCapabilities& Caps, std::string& Error);
// The device the named queue sends its jobs to ("ipp://host/printers/x",
// "usb://...", "cups-pdf:/"); empty when the service does not say.
std::string PrinterDeviceUri(const std::string& Name);

// A job option of a queue with the values it takes: the service's keyword
// ("sides") and value names ("two-sided-long-edge"), each with the text
// shown, and the queue's default value ("" when it names none).
struct PrinterOptionValue {
    std::string Value;
    std::string Name;
};
struct PrinterOption {
    std::string Keyword;
    std::string Name;
    std::vector<PrinterOptionValue> Values;
    std::string Default;
};
// The job options of the named queue that take one of a list of values,
// in the service's order, without those a print job sets itself (paper,
// paper source, copies, collation, orientation, page ranges). False (with
// Error set) when the service does not know the queue or cannot answer.
bool ReadPrinterOptions(const std::string& Name, std::vector<PrinterOption>& Options, std::string& Error);

// The paper size, margins and resolution of a page printed with Settings.
// A media the printer does not list is measured as a custom size of
// Settings.Width x Height; zero resolution or zero size answers false.
bool MeasurePrinterPage(const PrinterCapabilities& Caps, const PrinterSettings& Settings,
                        PrinterMetrics& Metrics);

// ---- Jobs -------------------------------------------------------------------

// One document for one queue, drawn page by page at the printer's
// resolution. Each page is a PDF page of its paper's size (turned for
// landscape); the canvas's origin lies on the printable area's corner, as
// on a printer, so drawing at minus the physical offsets reaches the paper's
// edge. Finish writes the document and submits it with the first page's
// paper, copies, collation, paper source and duplex; with an output file
// the document is written there instead. Destroying an unfinished job
// discards it. One thread at a time.
class PrintJob {
public:
    PrintJob(const std::string& PrinterName, const std::string& Title, const PrinterCapabilities& Caps,
             const std::string& OutputFile = std::string());
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // Starts a page printed with Settings; raises EPrinter when the paper
    // cannot be measured.
    void StartPage(const PrinterSettings& Settings);
    // The canvas of the current page (valid until Finish or Abort).
    TCanvas& Canvas();
    void EndPage();
    int PageCount() const;
    // Submits the document; returns the service's job id (0 for an output
    // file). Raises EPrinter with the service's reason when it refuses the
    // job or the document cannot be written.
    int Finish();
    // Discards the document; nothing is printed.
    void Abort();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// Submits bytes to the queue as they are ("raw"), for printers that speak
// their own language. Raises EPrinter when the service refuses them.
int PrintRawDocument(const std::string& PrinterName, const std::string& Title, const std::string& Bytes);

} // namespace gui
