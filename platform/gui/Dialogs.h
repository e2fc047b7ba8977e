// The standard dialogs of the desktop framework on Qt Widgets: the input box
// and the common dialogs (file open and save, colour, font). Print and
// printer-setup dialogs are not offered here: their Execute raises.
//
// A dialog is shown when a person can answer it: on a display, or on the
// offscreen platform chosen on purpose (QT_QPA_PLATFORM=offscreen, where
// tests drive the dialog). Without either, showing one raises
// EDialogUnavailable instead of waiting for an answer nobody can give.
// Threads: main thread only.
#pragma once

#include <string>

#include "platform/Classes.h"
#include "platform/gui/Graphics.h"

MT_DECLARE_EXCEPTION(EDialogUnavailable, Exception);

namespace platform {

// A modal box with Caption, Prompt and an edit preset with Value; true when
// confirmed, and Value is then the edited text (unchanged when cancelled).
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);

} // namespace platform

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

class TPrintDialog : public TCommonDialog {
public:
    using TCommonDialog::TCommonDialog;
    const char* ClassName() const noexcept override { return "TPrintDialog"; }
    bool Execute() override;
};

class TPrinterSetupDialog : public TCommonDialog {
public:
    using TCommonDialog::TCommonDialog;
    const char* ClassName() const noexcept override { return "TPrinterSetupDialog"; }
    bool Execute() override;
};
