// The screen's cursors by number over Qt's cursor shapes.
#include "gui/Cursors.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <map>
#include <mutex>
#include <string>

#include "gui/GuiApplication.h"
#include "platform/Exception.h"

namespace gui {

namespace {

// Keeps a table from cursor numbers to shapes and turns a shape into a QCursor for one widget or
// for the whole application. Both setters look the number up first, so an unknown one throws
// before anything on screen changes; the shape then becomes a Qt stock cursor or a small painted
// pixmap. The table is reached under this mutex, while the current screen number has no lock and
// belongs to the main thread.
std::mutex gLock;

// Built with the standard numbers on first use, so a registration made during static
// initialisation already finds it filled. The reference outlives the call but the lock does not
// come with it: the caller must hold gLock while using it.
std::map<TCursor, TCursorShape>& Table() {
    static std::map<TCursor, TCursorShape> table{
        {crDefault, TCursorShape::Arrow},
        {crNone, TCursorShape::Blank},
        {crArrow, TCursorShape::Arrow},
        {crCross, TCursorShape::Cross},
        {crIBeam, TCursorShape::IBeam},
        {crSizeNESW, TCursorShape::SizeNESW},
        {crSizeNS, TCursorShape::SizeNS},
        {crSizeNWSE, TCursorShape::SizeNWSE},
        {crSizeWE, TCursorShape::SizeWE},
        {crUpArrow, TCursorShape::UpArrow},
        {crHourGlass, TCursorShape::Wait},
        {crDrag, TCursorShape::DragMove},
        {crNoDrop, TCursorShape::Forbidden},
        {crHSplit, TCursorShape::SplitH},
        {crVSplit, TCursorShape::SplitV},
        {crMultiDrag, TCursorShape::DragCopy},
        {crSQLWait, TCursorShape::Busy},
        {crNo, TCursorShape::Forbidden},
        {crAppStart, TCursorShape::Busy},
        {crHelp, TCursorShape::WhatsThis},
        {crHandPoint, TCursorShape::PointingHand},
        {crSizeAll, TCursorShape::SizeAll},
    };
    return table;
}

Qt::CursorShape QtShape(TCursorShape Shape) {
    switch (Shape) {
    case TCursorShape::Arrow:
        return Qt::ArrowCursor;
    case TCursorShape::Blank:
        return Qt::BlankCursor;
    case TCursorShape::Cross:
        return Qt::CrossCursor;
    case TCursorShape::IBeam:
        return Qt::IBeamCursor;
    case TCursorShape::SizeNESW:
        return Qt::SizeBDiagCursor;
    case TCursorShape::SizeNS:
        return Qt::SizeVerCursor;
    case TCursorShape::SizeNWSE:
        return Qt::SizeFDiagCursor;
    case TCursorShape::SizeWE:
        return Qt::SizeHorCursor;
    case TCursorShape::UpArrow:
        return Qt::UpArrowCursor;
    case TCursorShape::Wait:
        return Qt::WaitCursor;
    case TCursorShape::Busy:
        return Qt::BusyCursor;
    case TCursorShape::DragMove:
        return Qt::DragMoveCursor;
    case TCursorShape::DragCopy:
        return Qt::DragCopyCursor;
    case TCursorShape::Forbidden:
        return Qt::ForbiddenCursor;
    case TCursorShape::SplitH:
        return Qt::SplitHCursor;
    case TCursorShape::SplitV:
        return Qt::SplitVCursor;
    case TCursorShape::WhatsThis:
        return Qt::WhatsThisCursor;
    case TCursorShape::SizeAll:
        return Qt::SizeAllCursor;
    case TCursorShape::PointingHand:
        return Qt::PointingHandCursor;
    case TCursorShape::OpenHand:
        return Qt::OpenHandCursor;
    case TCursorShape::ClosedHand:
        return Qt::ClosedHandCursor;
    // ToQCursor paints these two itself and never asks here for them, since a bitmap cursor needs
    // a pixmap that a bare shape cannot carry.
    case TCursorShape::Magnifier:
    case TCursorShape::FormatBrush:
        return Qt::BitmapCursor;
    }
    // Reached only by a value outside the enumeration. With no default label above, a compiler can
    // warn when a new shape is left out.
    return Qt::ArrowCursor;
}

// A magnifying glass, its hot spot in the middle of the lens.
QCursor MagnifierCursor() {
    QPixmap pix(32, 32);
    // A new pixmap has undefined content, so it is cleared before painting.
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 6, Qt::SolidLine, Qt::RoundCap));
    // The handle goes first so that the lens covers its end: (18, 18) lies about 8.5 from the
    // centre (12, 12), inside the radius of 9.
    p.drawLine(18, 18, 28, 28);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(12, 12), 9, 9);
    p.end();
    return QCursor(pix, 12, 12);
}

// A paint brush, its hot spot at the tip of the bristles.
QCursor FormatBrushCursor() {
    QPixmap pix(32, 32);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(13, 2, 6, 14); // handle
    p.setBrush(Qt::gray);
    p.drawRect(11, 16, 10, 4); // ferrule
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({QPoint(11, 20), QPoint(21, 20), QPoint(19, 29), QPoint(13, 29)}));
    p.end();
    // The bristles end in an edge from x 13 to 19 at y 29, so its middle is (16, 29).
    return QCursor(pix, 16, 29);
}

QCursor ToQCursor(TCursorShape Shape) {
    switch (Shape) {
    case TCursorShape::Magnifier:
        return MagnifierCursor();
    case TCursorShape::FormatBrush:
        return FormatBrushCursor();
    default:
        return QCursor(QtShape(Shape));
    }
}

TCursor& Current() {
    static TCursor current = crDefault;
    return current;
}

} // namespace

void RegisterCursor(TCursor Id, TCursorShape Shape) {
    std::lock_guard<std::mutex> g(gLock);
    // Replaces a standard number just as readily as it adds a new one. Cursors already shown keep
    // their look until they are set again.
    Table()[Id] = Shape;
}

bool CursorKnown(TCursor Id) {
    std::lock_guard<std::mutex> g(gLock);
    return Table().count(Id) != 0;
}

TCursorShape CursorShape(TCursor Id) {
    std::lock_guard<std::mutex> g(gLock);
    auto it = Table().find(Id);
    if (it == Table().end()) throw Exception("Cursor " + std::to_string(Id) + " is not registered");
    return it->second;
}

TCursor ScreenCursor() {
    return Current();
}

void SetScreenCursor(TCursor Id) {
    const TCursorShape shape = CursorShape(Id);
    EnsureGuiApplication();
    // One override at a time: the screen's cursor replaces, it never stacks.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    // With crDefault no override is installed, so the shape registered for it is not used here.
    if (Id != crDefault) QGuiApplication::setOverrideCursor(ToQCursor(shape));
    Current() = Id;
}

void SetWidgetCursor(QWidget* Widget, TCursor Id) {
    // Looked up before the null test, so an unknown number throws even without a widget.
    const TCursorShape shape = CursorShape(Id);
    if (Widget) Widget->setCursor(ToQCursor(shape));
}

} // namespace gui
