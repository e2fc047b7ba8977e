// Open and save dialogs over Qt's file dialog.
#include "gui/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

#include "gui/GuiApplication.h"

namespace gui {

// Builds a Qt file dialog from the options, runs it modally and returns the choice through the two
// reference arguments. The filter strings built here also serve afterwards to turn the selected
// filter back into its number.
bool RunFileDialog(const FileDialogOptions& Options, std::string& FileName, int& FilterIndex) {
    // QFileDialog is a widget, so the application object has to exist before one is constructed.
    EnsureGuiApplication();
    // "Text (*.txt)|*.txt" pairs become Qt's "Text (*.txt) (*.txt)" entries
    // separated by ";;".
    QStringList filters;
    const QStringList parts = QString::fromStdString(Options.Filter).split('|');
    // A trailing description without a pattern is dropped. Qt separates patterns by spaces, so
    // "*.jpg;*.jpeg" becomes "*.jpg *.jpeg".
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(Options.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(Options.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!Options.OverwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!Options.InitialDir.empty()) dialog.setDirectory(QString::fromStdString(Options.InitialDir));
    if (!Options.FileName.empty()) dialog.selectFile(QString::fromStdString(Options.FileName));
    std::string ext = Options.DefaultExt;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (!ext.empty()) dialog.setDefaultSuffix(QString::fromStdString(ext));
    // On cancel the caller's FileName and FilterIndex keep their values.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = dialog.selectedFiles().first().toStdString();
    // The second filter has index 1 and gives 2; an unmatched one gives -1 + 1 = 0, raised to 1
    // below.
    FilterIndex = filters.isEmpty() ? 1 : static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (FilterIndex < 1) FilterIndex = 1;
    return true;
}

} // namespace gui
