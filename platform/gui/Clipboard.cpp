// The system clipboard through the window system's application object.
#include "platform/gui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/gui/GuiApplication.h"

namespace platform {

namespace {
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

} // namespace platform
