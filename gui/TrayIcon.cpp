// The notification-area icon over Qt's system tray icon.
#include "gui/TrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include "gui/Application.h"
#include "gui/detail/QtGraphics.h"

namespace gui {

// Shows a picture with a tooltip in the notification area, turns Qt's activation signals into tray
// actions and polls whether the area still exists. The constructor wires both signals; Add records
// the area's present state, starts the timer and tries to show the icon. The timer reports only
// changes from the recorded state, and after the area returns Added stays false until the owner
// calls Add again. Two free functions read the cursor position and the held shift keys.
struct SystemTrayIcon::Impl {
    QSystemTrayIcon Icon;
    QTimer Watch;
    bool Wanted = false;
    bool WasAvailable = false;
    bool HasIcon = false;
};

SystemTrayIcon::SystemTrayIcon() {
    // Qt's widget objects need the application object, so this comes before Impl constructs the
    // tray icon.
    EnsureWidgetApplication();
    FImpl = std::make_unique<Impl>();
    // The slots capture this, which stays valid because the class cannot be copied and the
    // connections end with the Impl that owns both senders.
    QObject::connect(&FImpl->Icon, &QSystemTrayIcon::activated, &FImpl->Icon,
                     [this](QSystemTrayIcon::ActivationReason r) {
                         if (!OnAction) return;
                         TrayAction a;
                         switch (r) {
                         case QSystemTrayIcon::Trigger:
                             a = TrayAction::LeftClick;
                             break;
                         case QSystemTrayIcon::Context:
                             a = TrayAction::RightClick;
                             break;
                         case QSystemTrayIcon::MiddleClick:
                             a = TrayAction::MiddleClick;
                             break;
                         case QSystemTrayIcon::DoubleClick:
                             a = TrayAction::LeftDoubleClick;
                             break;
                         default:
                             return;
                         }
                         // An exception must not travel through Qt's signal delivery, so it is
                         // handed to HandleException here.
                         try {
                             OnAction(a);
                         } catch (...) {
                             HandleException(nullptr, std::current_exception());
                         }
                     });
    // The area can go away (its program ends) and come back: the icon's
    // owner hears of it, so that a hidden window is never left unreachable.
    QObject::connect(&FImpl->Watch, &QTimer::timeout, &FImpl->Watch, [this] {
        bool now = Available();
        if (now == FImpl->WasAvailable) return;
        FImpl->WasAvailable = now;
        // The flag is cleared before the handler runs, so the handler already sees Added() as
        // false.
        if (!now) FAdded = false;
        if (OnAvailabilityChanged) try {
                OnAvailabilityChanged(now);
            } catch (...) {
                HandleException(nullptr, std::current_exception());
            }
    });
}

SystemTrayIcon::~SystemTrayIcon() {
    FImpl->Watch.stop();
    FImpl->Icon.hide();
}

bool SystemTrayIcon::Available() {
    EnsureWidgetApplication();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayIcon::SetIcon(const TGraphic* Graphic) {
    QImage image;
    if (Graphic && !Graphic->Empty()) {
        if (auto* r = dynamic_cast<const TRasterGraphic*>(Graphic))
            image = gui_detail::DrawableImage(*Graphic, r->Data());
    }
    // A null pointer, an empty graphic and one that is not a raster graphic all leave the image
    // null and count as no icon.
    FImpl->HasIcon = !image.isNull();
    FImpl->Icon.setIcon(FImpl->HasIcon ? QIcon(QPixmap::fromImage(image)) : QIcon());
}

bool SystemTrayIcon::HasIcon() const {
    return FImpl->HasIcon;
}

void SystemTrayIcon::SetToolTip(const std::string& Text) {
    FImpl->Icon.setToolTip(QString::fromStdString(Text));
}

std::string SystemTrayIcon::ToolTip() const {
    return FImpl->Icon.toolTip().toStdString();
}

bool SystemTrayIcon::Add() {
    FImpl->Wanted = true;
    FImpl->WasAvailable = Available();
    // The timer also runs when Add is about to return false, so that an area appearing later is
    // still reported.
    FImpl->Watch.start(AvailabilityCheckMs);
    if (!FImpl->HasIcon || !FImpl->WasAvailable) {
        FAdded = false;
        return false;
    }
    FImpl->Icon.show();
    FAdded = FImpl->Icon.isVisible();
    return FAdded;
}

void SystemTrayIcon::Remove() {
    FImpl->Wanted = false;
    FImpl->Watch.stop();
    FImpl->Icon.hide();
    FAdded = false;
}

TPoint CursorPos() {
    EnsureWidgetApplication();
    QPoint p = QCursor::pos();
    return TPoint{p.x(), p.y()};
}

TShiftState KeyboardShiftState() {
    EnsureWidgetApplication();
    // This asks for the keys held at this moment, not those recorded with the last event Qt
    // delivered.
    Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    TShiftState s = 0;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    return s;
}

} // namespace gui
