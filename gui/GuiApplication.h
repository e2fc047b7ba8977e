// The process-wide windowing application object that fonts, images and
// printers need before they can be used.
#pragma once

namespace gui {

// Makes sure the windowing application object exists, creating it on the
// calling thread on first use (with the process's arguments). Later calls
// return at once. Without a display, QT_QPA_PLATFORM=offscreen lets it run.
void EnsureGuiApplication();

// Whether whoever started the process chose off-screen drawing (tests do):
// read as the program loads, before EnsureGuiApplication may set it for a
// server without a display. Only then may a dialog be shown with no display,
// since only then is somebody (a test) there to answer it; on a headless
// server a dialog would wait forever and stop the server's loop.
bool OffscreenChosenAtStart();

} // namespace gui
