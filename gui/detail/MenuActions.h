// How menus bring their commands up to date while the application is idle:
// the main menus of the forms on screen. Only the gui sources include it.
#pragma once

class TForm;
class TMainMenu;

namespace gui::gui_detail {

// The main menu a form shows (none: nullptr); kept until the form or the
// menu goes.
void SetFormMenu(TForm* Form, TMainMenu* Menu);
// Asks the visible top-level items of the main menu of every form on screen
// to bring themselves up to date; run when the application is idle.
void UpdateMenusOnIdle();

} // namespace gui::gui_detail
