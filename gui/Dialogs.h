// The standard dialogs of the desktop framework on Qt Widgets: the input box
// and the common dialogs (file open and save, colour, font, print and
// printer setup, the last two over the print service's queues).
//
// A dialog is shown when a person can answer it: on a display, or on the
// offscreen platform chosen on purpose (QT_QPA_PLATFORM=offscreen, where
// tests drive the dialog). Without either, showing one raises
// EDialogUnavailable instead of waiting for an answer nobody can give.
// Threads: main thread only.
#pragma once

#include <string>

#include "framework/Classes.h"
#include "gui/Graphics.h"
#include "gui/PrinterOrientation.h"

MT_DECLARE_EXCEPTION(EDialogUnavailable, Exception);

namespace gui {

// A modal box with Caption, Prompt and an edit preset with Value; true when
// confirmed, and Value is then the edited text (unchanged when cancelled).
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);

} // namespace gui

// Base of the common dialogs: Execute shows the dialog modally and returns
// true when the user confirmed it; the choice is then in the properties.
class TCommonDialog : public TComponent {
public:
    using TComponent::TComponent;
    const char* ClassName() const noexcept override { return "TCommonDialog"; }
    virtual bool Execute() = 0;
    std::string Title;
};

// Chooses an existing file to open; Filter is "Text files|*.txt|All|*".
class TOpenDialog : public TCommonDialog {
public:
    using TCommonDialog::TCommonDialog;
    const char* ClassName() const noexcept override { return "TOpenDialog"; }
    bool Execute() override;
    std::string FileName;
    std::string Filter;
    std::string InitialDir;
    std::string DefaultExt;

protected:
    bool Run(bool Save);
};

// Chooses a file name to save under, asking before overwriting.
class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;
    const char* ClassName() const noexcept override { return "TSaveDialog"; }
    bool Execute() override;
};

class TColorDialog : public TCommonDialog {
public:
    using TCommonDialog::TCommonDialog;
    const char* ClassName() const noexcept override { return "TColorDialog"; }
    bool Execute() override;
    TColor Color = clBlack;
};

class TFontDialog : public TCommonDialog {
public:
    using TCommonDialog::TCommonDialog;
    const char* ClassName() const noexcept override { return "TFontDialog"; }
    bool Execute() override;
    TFont Font;
};

enum TPrintRange { prAllPages, prSelection, prPageNums };
// Print dialog options, as a set of bits.
inline constexpr unsigned poPrintToFile = 1u << 0;        // offer printing to a file
inline constexpr unsigned poPageNums = 1u << 1;           // offer a page range
inline constexpr unsigned poSelection = 1u << 2;          // offer the selection
inline constexpr unsigned poWarning = 1u << 3;            // warn when there is no printer
inline constexpr unsigned poHelp = 1u << 4;               // no effect: there is no help file
inline constexpr unsigned poDisablePrintToFile = 1u << 5; // offered but not to be chosen

// Chooses the queue, copies and pages of a print job. The choice stays in
// the fields for the caller's job; nothing is printed here.
class TPrintDialog : public TCommonDialog {
public:
    using TCommonDialog::TCommonDialog;
    const char* ClassName() const noexcept override { return "TPrintDialog"; }
    // With poWarning and no printer at all, says so and returns false.
    bool Execute() override;
    // The chosen queue; empty before Execute means the service's default.
    std::string PrinterName;
    int Copies = 1;
    bool Collate = false;
    int FromPage = 0;
    int ToPage = 0;
    int MinPage = 0;
    int MaxPage = 0;
    TPrintRange PrintRange = prAllPages;
    unsigned Options = 0;
    // Print to a file (FileName) instead of the queue.
    bool PrintToFile = false;
    std::string FileName;
};

// Chooses the paper and orientation for a queue (PrinterName, the
// service's default when empty); the choice stays in the fields.
class TPrinterSetupDialog : public TCommonDialog {
public:
    using TCommonDialog::TCommonDialog;
    const char* ClassName() const noexcept override { return "TPrinterSetupDialog"; }
    bool Execute() override;
    std::string PrinterName;
    TPrinterOrientation Orientation = poPortrait;
    // The paper's name as the dialog shows it ("A4").
    std::string PaperName;
};
