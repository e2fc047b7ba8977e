// The watcher that turns Qt's events into the application's (see
// ApplicationEvents.cpp). Only the gui sources include this header.
#pragma once

namespace gui::gui_detail {

// Installs the watcher on the application object (once).
void InstallApplicationWatcher();
// The application was minimized with no window to show it: its minimize
// event and the minimized icon's painting, as a window's minimizing gives.
void ApplicationMinimizedWithoutWindow();

} // namespace gui::gui_detail
