// Printers and print jobs through Qt's printing support (CUPS underneath).
#include "platform/gui/Printers.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/gui/GuiApplication.h"
#include "platform/gui/detail/QtGraphics.h"

namespace platform {

// Qt's printer queries need the application object, so it is made first; the names are then copied
// out as UTF-8.
std::vector<std::string> PrinterNames() {
    EnsureGuiApplication();
    std::vector<std::string> names;
    for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(n.toStdString());
    return names;
}

std::string DefaultPrinterName() {
    EnsureGuiApplication();
    return QPrinterInfo::defaultPrinterName().toStdString();
}

} // namespace platform

// Canvas paints on Printer and is declared after it, so that it is destroyed first. Ended is set
// by both EndDoc and Abort and keeps the job from being finished twice.
struct TPrinterDocument::Impl {
    std::unique_ptr<QPrinter> Printer;
    std::unique_ptr<platform::gui_detail::QtCanvas> Canvas;
    bool Ended = false;
};

TPrinterDocument::TPrinterDocument(const std::string& PrinterName, const std::string& Title,
                                   const std::string& OutputFile)
    : FImpl(std::make_unique<Impl>()) {
    platform::EnsureGuiApplication();
    FImpl->Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // With an output file PrinterName is ignored and no printer need be installed; PrinterName()
    // then reports the file's path.
    if (!OutputFile.empty()) {
        FImpl->Printer->setOutputFormat(QPrinter::PdfFormat);
        FImpl->Printer->setOutputFileName(QString::fromStdString(OutputFile));
        FPrinterName = OutputFile;
    } else {
        std::string name = PrinterName.empty() ? platform::DefaultPrinterName() : PrinterName;
        if (name.empty()) throw EPrinter("No printers installed on your system");
        // Tells an unknown name from a printer that is known but cannot be used, which isValid
        // catches below.
        if (QPrinterInfo::printerInfo(QString::fromStdString(name)).isNull())
            throw EPrinter("Printer \"" + name + "\" is not installed");
        FImpl->Printer->setPrinterName(QString::fromStdString(name));
        if (!FImpl->Printer->isValid()) throw EPrinter("Printer \"" + name + "\" is not valid");
        FPrinterName = name;
    }
    FImpl->Printer->setDocName(QString::fromStdString(Title));
    // Puts the canvas origin at the paper's corner instead of the printable area's, matching the
    // zero margins in NewPage.
    FImpl->Printer->setFullPage(true);
}

// An open job is finished here, not dropped, and its result is lost. Call EndDoc to learn the
// result, or Abort to discard the job.
TPrinterDocument::~TPrinterDocument() {
    if (!FImpl->Ended) EndDoc();
}

int TPrinterDocument::Resolution() const {
    return FImpl->Printer->resolution();
}

void TPrinterDocument::SetCopies(int Value) {
    FImpl->Printer->setCopyCount(Value < 1 ? 1 : Value);
}

// Width and height are those of the upright sheet: 210 by 297 with Landscape gives a page 297 mm
// wide. ExactMatch keeps Qt from snapping to a standard size that is merely close.
void TPrinterDocument::NewPage(double WidthMM, double HeightMM, bool Landscape) {
    QPageSize size(QSizeF(WidthMM, HeightMM), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    QPageLayout layout(size, Landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    // Set before the page begins, since Qt applies a changed layout from the next page on.
    FImpl->Printer->setPageLayout(layout);
    // Starting to paint opens the first page by itself, so newPage is called only from the second
    // one on.
    if (FPageCount == 0) {
        FImpl->Canvas = std::make_unique<platform::gui_detail::QtCanvas>(FImpl->Printer.get(), Resolution());
        if (!FImpl->Canvas->Painter()) throw EPrinter("Cannot start the print job on \"" + FPrinterName + "\"");
    } else if (!FImpl->Printer->newPage()) {
        throw EPrinter("Cannot start a new page on \"" + FPrinterName + "\"");
    }
    ++FPageCount;
}

TCanvas& TPrinterDocument::Canvas() {
    // Drawing without a NewPage gets an upright A4 page. The reference lasts until EndDoc or
    // Abort, which destroy the canvas.
    if (!FImpl->Canvas) NewPage(210, 297);
    return *FImpl->Canvas;
}

bool TPrinterDocument::EndDoc() {
    if (FImpl->Ended) return true;
    // Set before the work, so only the first call reports the spooler's answer; later ones return
    // true. A job without a page has nothing to send and succeeds.
    FImpl->Ended = true;
    if (!FImpl->Canvas) return true;
    QPainter* p = FImpl->Canvas->Active() ? FImpl->Canvas->Painter() : nullptr;
    // Ended explicitly because the result is needed; destroying the canvas would not give one.
    bool ok = p ? p->end() : true;
    FImpl->Canvas.reset();
    return ok;
}

void TPrinterDocument::Abort() {
    if (FImpl->Ended) return;
    // Comes before the canvas is released, as ending the painting first could complete the job.
    FImpl->Printer->abort();
    FImpl->Canvas.reset();
    FImpl->Ended = true;
}
