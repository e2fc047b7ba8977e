// PDF output through Qt's PDF writer.
#include "gui/Documents.h"

#include <QPageSize>
#include <QPdfWriter>

#include "gui/GuiApplication.h"
#include "gui/detail/QtGraphics.h"

// Canvas is declared after Writer and so destroyed before it, since it draws on the writer through
// a raw pointer.
struct TPdfDocument::Impl {
    std::unique_ptr<QPdfWriter> Writer;
    std::unique_ptr<gui::gui_detail::QtCanvas> Canvas;
};

TPdfDocument::TPdfDocument(const std::string& FileName, int Resolution)
    : FImpl(std::make_unique<Impl>()), FResolution(Resolution) {
    gui::EnsureGuiApplication();
    FImpl->Writer = std::make_unique<QPdfWriter>(QString::fromStdString(FileName));
    FImpl->Writer->setResolution(Resolution);
    FImpl->Writer->setPageMargins(QMarginsF(0, 0, 0, 0));
}

TPdfDocument::~TPdfDocument() {
    EndDoc();
}

void TPdfDocument::NewPage(double WidthMM, double HeightMM) {
    // The size is set before the page begins, so each page can have its own. At 600 dots per inch,
    // 210 mm is about 4961 pixels wide.
    QPageSize size(QSizeF(WidthMM, HeightMM), QPageSize::Millimeter);
    FImpl->Writer->setPageSize(size);
    FImpl->Writer->setPageMargins(QMarginsF(0, 0, 0, 0));
    // Starting the painter already opens page one; calling newPage here too would leave a blank
    // page in front.
    if (FPageCount == 0) {
        FImpl->Canvas = std::make_unique<gui::gui_detail::QtCanvas>(FImpl->Writer.get(), FResolution);
        FImpl->Canvas->Painter(); // the first page starts with the painter
    } else {
        FImpl->Writer->newPage();
    }
    ++FPageCount;
}

TCanvas& TPdfDocument::Canvas() {
    // Drawing before the first NewPage gets an A4 portrait page.
    if (!FImpl->Canvas) NewPage(210, 297);
    return *FImpl->Canvas;
}

void TPdfDocument::EndDoc() {
    // A repeated call finds no canvas and does nothing, so the destructor may follow an explicit
    // EndDoc.
    if (FImpl->Canvas) {
        FImpl->Canvas->End();
        FImpl->Canvas.reset();
    }
}
