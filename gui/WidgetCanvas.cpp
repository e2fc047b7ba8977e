// A canvas that paints on a widget.

#include "gui/WidgetCanvas.h"

#include <QWidget>

#include "gui/detail/QtGraphics.h"

namespace gui {

std::unique_ptr<TCanvas> NewWidgetCanvas(QWidget* Widget) {
    return std::make_unique<gui_detail::QtCanvas>(Widget, 96);
}

} // namespace gui
