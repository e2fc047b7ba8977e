// Qt's keys and modifiers as virtual keys and shift states.
#include "gui/detail/Keys.h"

#include <utility>

#include "gui/Controls.h"

namespace gui::gui_detail {

// Translates Qt's key, modifier and button values into the numbers the controls use, without
// keeping any state. Keys go through two range checks and then a table; modifiers and buttons are
// gathered bit by bit into one shift state.
int VirtualKeyOf(int Key) {
    if ((Key >= Qt::Key_A && Key <= Qt::Key_Z) || (Key >= Qt::Key_0 && Key <= Qt::Key_9)) return Key;
    // Function keys are consecutive on both sides, so the offset carries over: F1 gives 112, F5
    // gives 116 and F24 gives 135.
    if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24) return 112 + (Key - Qt::Key_F1);
    static const std::pair<int, int> table[] = {
        {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},        {Qt::Key_Backtab, 9},     {Qt::Key_Return, 13},
        {Qt::Key_Enter, 13},    {Qt::Key_Shift, 16},     {Qt::Key_Control, 17},    {Qt::Key_Alt, 18},
        {Qt::Key_Pause, 19},    {Qt::Key_CapsLock, 20},  {Qt::Key_Escape, 27},     {Qt::Key_Space, 32},
        {Qt::Key_PageUp, 33},   {Qt::Key_PageDown, 34},  {Qt::Key_End, 35},        {Qt::Key_Home, 36},
        {Qt::Key_Left, 37},     {Qt::Key_Up, 38},        {Qt::Key_Right, 39},      {Qt::Key_Down, 40},
        {Qt::Key_Insert, 45},   {Qt::Key_Delete, 46},    {Qt::Key_Help, 47},       {Qt::Key_Meta, 91},
        {Qt::Key_Menu, 93},     {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107},      {Qt::Key_Minus, 109},
        {Qt::Key_Slash, 111},   {Qt::Key_NumLock, 144},  {Qt::Key_ScrollLock, 145}};
    // Several Qt keys share a code (Return and Enter are both 13, Tab and Backtab both 9), so a
    // code cannot be turned back into one Qt key.
    for (auto [qt, vk] : table)
        if (qt == Key) return vk;
    return 0;
}

unsigned ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
    TShiftState s = 0;
    if (Modifiers & Qt::ShiftModifier) s |= ssShift;
    if (Modifiers & Qt::AltModifier) s |= ssAlt;
    if (Modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (Buttons & Qt::LeftButton) s |= ssLeft;
    if (Buttons & Qt::RightButton) s |= ssRight;
    if (Buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

} // namespace gui::gui_detail
