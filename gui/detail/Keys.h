// Qt's keys and modifiers as the controls' virtual keys and shift states.
// Only the gui sources include this header.
#pragma once

#include <Qt>

namespace gui::gui_detail {

// The virtual key code of a Qt key: letters and digits are their capital
// ASCII codes in both; 0 for a key without a code.
int VirtualKeyOf(int Key);
// The shift-state bits (ssShift, ssAlt, ssCtrl, ssLeft, ...) of modifiers
// and mouse buttons held.
unsigned ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);

} // namespace gui::gui_detail
