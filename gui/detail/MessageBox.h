// The message box itself, shown whatever the display: MessageDlg decides
// whether a person can answer it; widget tests call this directly.
#pragma once

#include <string>

#include "gui/Application.h"

namespace gui::gui_detail {

// Shows a modal box with the Buttons (mbYes ... bits) and returns the
// modal result of the one pressed (mrCancel when closed otherwise).
int RunMessageBox(const std::string& Text, TMsgDlgType Type, unsigned Buttons);

} // namespace gui::gui_detail
