// The platform's open and save file dialogs.
#pragma once

#include <string>

namespace gui {

struct FileDialogOptions {
    bool Save = false;
    bool OverwritePrompt = false;
    // "description|pattern|description|pattern ..." (patterns separated by
    // ";" within one entry).
    std::string Filter;
    std::string InitialDir;
    std::string FileName;
    std::string DefaultExt; // ".dup3" or "dup3"
};

// Shows the dialog modally on the GUI thread. True when the user confirmed:
// FileName is the chosen file and FilterIndex the 1-based entry of Filter
// that was selected.
bool RunFileDialog(const FileDialogOptions& Options, std::string& FileName, int& FilterIndex);

} // namespace gui
