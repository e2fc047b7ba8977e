// Helpers shared by the controls' sources: making a control's widget and
// handing texts to Qt. Only the gui sources include this header.
#pragma once

#include <QString>

#include <string>
#include <utility>

#include "gui/Application.h"

namespace gui::gui_detail {

// Widgets are made before the control's base runs: the application object
// must exist first.
template <class W, class... A> W* NewWidget(A&&... args) {
    gui::EnsureWidgetApplication();
    return new W(std::forward<A>(args)...);
}

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace gui::gui_detail
