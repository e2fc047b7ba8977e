// The system clipboard through the window system's application object.
#include "gui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "gui/GuiApplication.h"
#include "gui/Images.h"
#include "gui/detail/QtGraphics.h"

namespace gui {

namespace {
// Each function here reaches the clipboard through this call, so any of them may be the first to
// need the application object. Qt owns the returned pointer.
QClipboard* Board() {
    EnsureGuiApplication();
    return QGuiApplication::clipboard();
}
} // namespace

bool ClipboardHasText() {
    const QMimeData* data = Board()->mimeData();
    return data && data->hasText();
}

std::string ClipboardText() {
    return Board()->text().toStdString();
}

void SetClipboardText(const std::string& Text) {
    Board()->setText(QString::fromStdString(Text));
}

bool ClipboardHasPicture() {
    const QMimeData* data = Board()->mimeData();
    return data && data->hasImage();
}

bool ClipboardPicture(TBitmap& Target) {
    const QImage image = Board()->image();
    if (image.isNull()) return false;
    // Resizing starts only after the null check, which is what leaves Target as it was when there
    // is no picture.
    Target.SetSize(image.width(), image.height());
    gui_detail::RasterData& data = Target.Data();
    data.EndPaint();
    // The clipboard may deliver another pixel format, so it is converted to the one form surfaces
    // also use.
    data.Image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return true;
}

void SetClipboardPicture(const TGraphic& Picture) {
    if (Picture.Empty()) {
        Board()->clear();
        return;
    }
    // Whatever the kind of picture, it travels as pixels.
    TBitmap pixels;
    pixels.SetSize(Picture.Width(), Picture.Height());
    pixels.Canvas().Draw(0, 0, Picture);
    // Drawing must be finished before the image is read on the next line.
    pixels.Data().EndPaint();
    Board()->setImage(pixels.Data().Image);
}

} // namespace gui
