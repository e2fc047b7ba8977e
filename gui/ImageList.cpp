// Image lists: copies of equally sized images with a transparent colour.
#include "gui/ImageList.h"

// Keeps an owned bitmap per image, each normalised to the list's size when added, so drawing needs
// only an index. Changing the size discards them all.
TImageList::TImageList(int AWidth, int AHeight) : FWidth(AWidth), FHeight(AHeight) {}

TImageList::~TImageList() = default;

void TImageList::SetSize(int AWidth, int AHeight) {
    if (AWidth == FWidth && AHeight == FHeight) return;
    FWidth = AWidth;
    FHeight = AHeight;
    Clear();
}

int TImageList::AddMasked(const TBitmap& Image, TColor MaskColor) {
    auto copy = std::make_unique<TBitmap>();
    copy->SetSize(FWidth, FHeight);
    copy->Canvas().Brush().SetColor(MaskColor);
    // Filling with the mask colour first makes the area a smaller image leaves uncovered
    // transparent too.
    copy->Canvas().FillRect(Rect(0, 0, FWidth, FHeight));
    copy->Canvas().Draw(0, 0, Image);
    copy->SetTransparentColor(MaskColor);
    copy->SetTransparent(true);
    FImages.push_back(std::move(copy));
    return Count() - 1;
}

void TImageList::Draw(TCanvas& Canvas, int X, int Y, int Index) const {
    // Valid indexes run from 0 to Count() - 1.
    if (Index < 0 || Index >= Count()) return;
    Canvas.Draw(X, Y, *FImages[static_cast<size_t>(Index)]);
}

void TImageList::GetBitmap(int Index, TBitmap& Image) const {
    if (Index < 0 || Index >= Count()) {
        Image.SetSize(0, 0);
        return;
    }
    Image.Assign(FImages[static_cast<size_t>(Index)].get());
    // Assign copies the transparent flag as well, so it is cleared afterwards.
    Image.SetTransparent(false);
}
