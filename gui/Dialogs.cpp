// Input box and common dialogs on Qt Widgets.
#include "gui/Dialogs.h"
#include "gui/GuiApplication.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

#include <cstdlib>

#include "gui/Application.h"
#include "gui/Printers.h"
#include "gui/detail/QtGraphics.h"

namespace {

// Whether someone can answer a dialog (see the header); makes the widgets'
// application when so.
void RequireAnswerer(const char* what) {
    // Must pass before any dialog object is built: Qt aborts the process when a widget is created
    // without an application object. Testing for a display first turns a missing one into an
    // exception the caller can catch.
    if (!gui::DisplayAvailable() && !gui::OffscreenChosenAtStart())
        throw EDialogUnavailable(std::string("No display to show the ") + what + " on");
    gui::EnsureWidgetApplication();
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// "Text files|*.txt|All|*" as Qt's "Text files (*.txt);;All (*)".
QString QtFilter(const std::string& filter) {
    // Takes the parts in pairs of label and patterns: "Images|*.png;*.bmp" gives "Images (*.png
    // *.bmp)", as Qt separates patterns by spaces. A last label without a pattern is dropped,
    // because with three parts the loop stops at i = 2.
    QStringList parts = Q(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return out.join(";;");
}

} // namespace

namespace gui {

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
    RequireAnswerer("input box");
    QInputDialog box;
    box.setWindowTitle(Q(Caption));
    box.setLabelText(Q(Prompt));
    box.setTextValue(Q(Value));
    // Value is written only past this point. An accepted empty box still returns true and leaves
    // Value empty, so callers must test the result, not the text.
    if (box.exec() != QDialog::Accepted) return false;
    Value = box.textValue().toStdString();
    return true;
}

} // namespace gui

// Shared by the open and save dialogs; Save switches the accept mode and whether a name that does
// not exist yet may be chosen. The properties serve as presets, and only FileName is written back,
// on acceptance.
bool TOpenDialog::Run(bool Save) {
    RequireAnswerer("file dialog");
    QFileDialog dialog;
    dialog.setWindowTitle(Q(Title));
    dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Keeps to Qt's own widget dialog instead of the platform's, so it also runs on the offscreen
    // platform.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!Filter.empty()) dialog.setNameFilter(QtFilter(Filter));
    if (!DefaultExt.empty()) dialog.setDefaultSuffix(Q(DefaultExt));
    if (!InitialDir.empty()) dialog.setDirectory(Q(InitialDir));
    // Comes after setDirectory so that a bare file name is taken within InitialDir.
    if (!FileName.empty()) dialog.selectFile(Q(FileName));
    // The check for an empty selection guards the first() call below.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = dialog.selectedFiles().first().toStdString();
    return true;
}

bool TOpenDialog::Execute() {
    return Run(false);
}

bool TSaveDialog::Execute() {
    return Run(true);
}

bool TColorDialog::Execute() {
    RequireAnswerer("colour dialog");
    // Color is the preset and is replaced only after acceptance, so cancelling keeps it.
    QColorDialog dialog(gui::gui_detail::ToQColor(Color));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (!Title.empty()) dialog.setWindowTitle(Q(Title));
    if (dialog.exec() != QDialog::Accepted) return false;
    Color = gui::gui_detail::FromQColor(dialog.selectedColor());
    return true;
}

bool TFontDialog::Execute() {
    RequireAnswerer("font dialog");
    QFontDialog dialog(gui::gui_detail::ToQFont(Font, 96));
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (!Title.empty()) dialog.setWindowTitle(Q(Title));
    if (dialog.exec() != QDialog::Accepted) return false;
    QFont f = dialog.selectedFont();
    Font.SetName(f.family().toStdString());
    // Qt reports a point size of -1 for a font sized in pixels; the old size then stays.
    if (f.pointSize() > 0) Font.SetSize(f.pointSize());
    // Built up from zero rather than from the old style, so a style the user switched off
    // disappears. Bold and underline chosen give exactly those two bits.
    TFontStyles style = 0;
    if (f.bold()) style |= FontStyle(fsBold);
    if (f.italic()) style |= FontStyle(fsItalic);
    if (f.underline()) style |= FontStyle(fsUnderline);
    if (f.strikeOut()) style |= FontStyle(fsStrikeOut);
    Font.SetStyle(style);
    return true;
}

bool TPrintDialog::Execute() {
    RequireAnswerer("print dialog");
    // Without poWarning the dialog opens even when there are no printers.
    if ((Options & poWarning) && gui::PrinterNames().empty()) {
        gui::MessageDlg("There is no default printer currently selected", gui::mtWarning, gui::mbOK);
        return false;
    }
    // The dialog edits this object through a pointer, and the answers are read back from it after
    // exec. It is declared before the dialog so that it outlives it.
    QPrinter printer;
    if (!PrinterName.empty()) printer.setPrinterName(Q(PrinterName));
    // Zero or negative Copies are raised to 1.
    printer.setCopyCount(std::max(1, Copies));
    printer.setCollateCopies(Collate);
    if (PrintToFile && !FileName.empty()) printer.setOutputFileName(Q(FileName));
    QPrintDialog dialog(&printer);
    if (!Title.empty()) dialog.setWindowTitle(Q(Title));
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintShowPageSize;
    if (Options & poPageNums) options |= QAbstractPrintDialog::PrintPageRange;
    if (Options & poSelection) options |= QAbstractPrintDialog::PrintSelection;
    // poDisablePrintToFile wins: with both bits set, the option is left out.
    if ((Options & poPrintToFile) && !(Options & poDisablePrintToFile))
        options |= QAbstractPrintDialog::PrintToFile;
    options |= QAbstractPrintDialog::PrintCollateCopies;
    dialog.setOptions(options);
    // Zero in both fields means no limits were given; one nonzero value is enough to pass the pair
    // on. The same holds for FromPage and ToPage.
    if (MinPage || MaxPage) dialog.setMinMax(MinPage, MaxPage);
    if (FromPage || ToPage) dialog.setFromTo(FromPage, ToPage);
    dialog.setPrintRange(PrintRange == prPageNums    ? QAbstractPrintDialog::PageRange
                         : PrintRange == prSelection ? QAbstractPrintDialog::Selection
                                                     : QAbstractPrintDialog::AllPages);
    if (dialog.exec() != QDialog::Accepted) return false;
    PrinterName = printer.printerName().toStdString();
    Copies = printer.copyCount();
    Collate = printer.collateCopies();
    // FromPage and ToPage are updated only for a page range; otherwise they keep their earlier
    // values, so check PrintRange before using them.
    switch (printer.printRange()) {
    case QPrinter::PageRange:
        PrintRange = prPageNums;
        FromPage = printer.fromPage();
        ToPage = printer.toPage();
        break;
    case QPrinter::Selection:
        PrintRange = prSelection;
        break;
    default:
        PrintRange = prAllPages;
        break;
    }
    FileName = printer.outputFileName().toStdString();
    // Derived from the output name: an empty one means the job goes to the queue.
    PrintToFile = !FileName.empty();
    return true;
}

bool TPrinterSetupDialog::Execute() {
    RequireAnswerer("printer setup dialog");
    QPrinter printer;
    if (!PrinterName.empty()) printer.setPrinterName(Q(PrinterName));
    // Any orientation other than poLandscape is preset as portrait, and the answer is mapped back
    // the same way below.
    printer.setPageOrientation(Orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPageSetupDialog dialog(&printer);
    if (!Title.empty()) dialog.setWindowTitle(Q(Title));
    if (dialog.exec() != QDialog::Accepted) return false;
    PrinterName = printer.printerName().toStdString();
    Orientation = printer.pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
    PaperName = printer.pageLayout().pageSize().name().toStdString();
    return true;
}
