// A canvas over a widget, for controls that paint themselves.
#pragma once

#include <memory>

#include "gui/Graphics.h"

class QWidget;

namespace gui {

// A canvas that paints on Widget at 96 dots per inch. Make it inside the
// widget's paint event and free it before the event returns.
std::unique_ptr<TCanvas> NewWidgetCanvas(QWidget* Widget);

} // namespace gui
