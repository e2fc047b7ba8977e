// The system's printers (through the print spooler) and print jobs drawn
// page by page on a canvas.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Graphics.h"

namespace platform {
// Names of the installed printers; empty when there are none or no spooler
// answers.
std::vector<std::string> PrinterNames();
// The default printer's name, or "" when there is none.
std::string DefaultPrinterName();
} // namespace platform

// Raised when a job cannot be started or a page not begun.
MT_DECLARE_EXCEPTION(EPrinter, Exception);

// One print job. The job starts with the first page; page sizes are in
// millimetres and the canvas draws in device pixels at the printer's
// resolution. Without a printer name the default printer is used; with an
// output file name the job is written there as PDF instead.
class TPrinterDocument : public TObject {
public:
    TPrinterDocument(const std::string& PrinterName, const std::string& Title, const std::string& OutputFile = "");
    ~TPrinterDocument() override;
    const char* ClassName() const noexcept override { return "TPrinterDocument"; }

    int Resolution() const;
    void SetCopies(int Value);
    // Starts the first page or a new one after the current.
    void NewPage(double WidthMM, double HeightMM, bool Landscape = false);
    TCanvas& Canvas();
    // Finishes the job; false when the spooler refused it.
    bool EndDoc();
    void Abort();
    int PageCount() const { return FPageCount; }
    const std::string& PrinterName() const { return FPrinterName; }

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    std::string FPrinterName;
    int FPageCount = 0;
};
