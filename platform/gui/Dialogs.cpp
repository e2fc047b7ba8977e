// Input box and common dialogs on Qt Widgets.
#include "platform/gui/Dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>

#include <cstdlib>

#include "platform/gui/Application.h"
#include "platform/gui/detail/QtGraphics.h"

namespace {

// Whether someone can answer a dialog (see the header); makes the widgets'
// application when so.
void RequireAnswerer(const char* what) {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    // Tests for a prefix, so a value with options after the name, such as "offscreen:size", counts
    // too. An unset variable gives null, which must be ruled out before the string is built from
    // it.
    bool offscreenOnPurpose = qpa && std::string(qpa).rfind("offscreen", 0) == 0;
    if (!platform::DisplayAvailable() && !offscreenOnPurpose)
        throw EDialogUnavailable(std::string("No display to show the ") + what + " on");
    // Comes after the check because Qt ends the process when its application object finds no
    // display, where the caller should get an exception. The dialogs call this function before
    // they construct any widget.
    platform::EnsureWidgetApplication();
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// "Text files|*.txt|All|*" as Qt's "Text files (*.txt);;All (*)".
QString QtFilter(const std::string& filter) {
    QStringList parts = Q(filter).split('|');
    QStringList out;
    // Steps over label and pattern pairs: the example splits into four parts, taken at i = 0 and i
    // = 2. A last label without a pattern is dropped. Several patterns, "*.txt;*.csv", become
    // "(*.txt *.csv)", since Qt parts them with blanks.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return out.join(";;");
}

} // namespace

namespace platform {

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
    RequireAnswerer("input box");
    QInputDialog box;
    box.setWindowTitle(Q(Caption));
    box.setLabelText(Q(Prompt));
    box.setTextValue(Q(Value));
    if (box.exec() != QDialog::Accepted) return false;
    Value = box.textValue().toStdString();
    return true;
}

} // namespace platform

// Shared by the open and save dialogs. FileName goes both ways: it preselects a file and receives
// the choice, and a cancelled dialog leaves it as it was.
bool TOpenDialog::Run(bool Save) {
    RequireAnswerer("file dialog");
    QFileDialog dialog;
    dialog.setWindowTitle(Q(Title));
    dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Keeps to Qt's own widget dialog instead of the desktop's, so it also works on the offscreen
    // platform.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!Filter.empty()) dialog.setNameFilter(QtFilter(Filter));
    // Qt appends this only to a typed name that has no suffix of its own.
    if (!DefaultExt.empty()) dialog.setDefaultSuffix(Q(DefaultExt));
    if (!InitialDir.empty()) dialog.setDirectory(Q(InitialDir));
    // Must follow setDirectory: a full path here moves the dialog to that file's folder and so
    // wins over InitialDir, while a bare name is looked for in InitialDir.
    if (!FileName.empty()) dialog.selectFile(Q(FileName));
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
    QColorDialog dialog(platform::gui_detail::ToQColor(Color));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (!Title.empty()) dialog.setWindowTitle(Q(Title));
    if (dialog.exec() != QDialog::Accepted) return false;
    Color = platform::gui_detail::FromQColor(dialog.selectedColor());
    return true;
}

bool TFontDialog::Execute() {
    RequireAnswerer("font dialog");
    QFontDialog dialog(platform::gui_detail::ToQFont(Font, 96));
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (!Title.empty()) dialog.setWindowTitle(Q(Title));
    if (dialog.exec() != QDialog::Accepted) return false;
    QFont f = dialog.selectedFont();
    Font.SetName(f.family().toStdString());
    // Qt answers -1 for a font sized in pixels; the Size set before is then kept.
    if (f.pointSize() > 0) Font.SetSize(f.pointSize());
    // Built up from nothing, so a style the user switched off is cleared from Font as well.
    TFontStyles style = 0;
    if (f.bold()) style |= FontStyle(fsBold);
    if (f.italic()) style |= FontStyle(fsItalic);
    if (f.underline()) style |= FontStyle(fsUnderline);
    if (f.strikeOut()) style |= FontStyle(fsStrikeOut);
    Font.SetStyle(style);
    return true;
}

bool TPrintDialog::Execute() {
    // Raises without looking for a display first; returning false would look like a cancel to the
    // caller.
    throw EDialogUnavailable("The print dialog is not available on this platform");
}

bool TPrinterSetupDialog::Execute() {
    throw EDialogUnavailable("The printer setup dialog is not available on this platform");
}
