// The system clipboard's text, for copy and paste between report objects
// and other programs.
#pragma once

#include <string>

class TBitmap;
class TGraphic;

namespace gui {

// Whether the clipboard holds text (plain or Unicode).
bool ClipboardHasText();
// The clipboard's text as UTF-8 ("" when it holds none).
std::string ClipboardText();
void SetClipboardText(const std::string& Text);

// Whether the clipboard holds a picture.
bool ClipboardHasPicture();
// The clipboard's picture into Target; false (Target untouched) for none.
bool ClipboardPicture(TBitmap& Target);
// Puts the picture on the clipboard as an image (an empty one clears it).
void SetClipboardPicture(const TGraphic& Picture);

} // namespace gui
