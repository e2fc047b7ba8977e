// Paged output surfaces: a PDF file written page by page, each page drawn
// through a canvas.
#pragma once

#include <memory>
#include <string>

#include "gui/Graphics.h"

// A PDF document at the given resolution. Page sizes are in millimetres;
// the canvas of the current page draws in device pixels at Resolution dots
// per inch. The file is complete after EndDoc (or destruction).
class TPdfDocument : public TObject {
public:
    TPdfDocument(const std::string& FileName, int Resolution = 600);
    ~TPdfDocument() override;
    const char* ClassName() const noexcept override { return "TPdfDocument"; }

    // Starts the first page, or a new one after the current.
    void NewPage(double WidthMM, double HeightMM);
    // The canvas of the current page (NewPage first).
    TCanvas& Canvas();
    void EndDoc();
    int Resolution() const { return FResolution; }
    int PageCount() const { return FPageCount; }

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    int FResolution;
    int FPageCount = 0;
};
