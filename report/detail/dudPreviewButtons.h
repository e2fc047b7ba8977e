// The preview toolbar's button strip: 56 images of 16 x 16 in two rows.
#pragma once

class TBitmap;

namespace report_detail {
// Draws the strip (448 x 32 pixels; the corner colour is transparent).
void PreviewButtonStrip(TBitmap& Strip);
} // namespace report_detail
