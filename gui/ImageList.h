// A list of equally sized images drawn by index, each with the pixels of
// its mask colour left transparent.
#pragma once

#include <memory>
#include <vector>

#include "gui/Images.h"

class TImageList : public TObject {
public:
    TImageList(int AWidth = 16, int AHeight = 16);
    ~TImageList() override;
    const char* ClassName() const noexcept override { return "TImageList"; }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Changing the size empties the list.
    void SetSize(int AWidth, int AHeight);
    int Count() const { return static_cast<int>(FImages.size()); }
    // Adds a copy of Image (cut or padded to the list's size) whose pixels
    // of MaskColor stay transparent; returns its index.
    int AddMasked(const TBitmap& Image, TColor MaskColor);
    void Clear() { FImages.clear(); }
    // Draws image Index with its top-left at (X, Y); nothing for a bad index.
    void Draw(TCanvas& Canvas, int X, int Y, int Index) const;
    // A copy of image Index (an empty bitmap for a bad index).
    void GetBitmap(int Index, TBitmap& Image) const;

private:
    int FWidth;
    int FHeight;
    std::vector<std::unique_ptr<TBitmap>> FImages;
};
