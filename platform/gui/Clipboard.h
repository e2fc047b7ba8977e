// The system clipboard's text, for copy and paste between report objects
// and other programs.
#pragma once

#include <string>

namespace platform {

// Whether the clipboard holds text (plain or Unicode).
bool ClipboardHasText();
// The clipboard's text as UTF-8 ("" when it holds none).
std::string ClipboardText();
void SetClipboardText(const std::string& Text);

} // namespace platform
