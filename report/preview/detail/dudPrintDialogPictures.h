// The print dialog's pictures: how collated and uncollated copies come out
// of the printer, and what each print mode does with pages and sheets.
#pragma once

class TBitmap;
class TImageList;

namespace preview_detail {

// Size of a print-mode picture at 96 pixels per inch.
inline constexpr int kPrintModeWidth = 64;
inline constexpr int kPrintModeHeight = 32;

// Two copies of three pages, in sets (1 2 3, 1 2 3) or page by page
// (1 1, 2 2, 3 3). The ground, the colour of the bottom-left pixel, is the
// transparent colour.
void CollatePicture(TBitmap& Picture);
void NonCollatePicture(TBitmap& Picture);

// One picture per print mode, in the order of the modes (default, split big
// pages, join small pages, scale), in place of what List held (sized here: 64 x 32 at 96
// pixels per inch, scaled up for a higher PPI as ScaleBitmap scales).
void PrintModePictures(TImageList& List, int PPI = 96);

} // namespace preview_detail
