// The process-wide windowing application object that fonts, images and
// printers need before they can be used.
#pragma once

namespace platform {

// Makes sure the windowing application object exists, creating it on the
// calling thread on first use (with the process's arguments). Later calls
// return at once. Without a display, QT_QPA_PLATFORM=offscreen lets it run.
void EnsureGuiApplication();

} // namespace platform
