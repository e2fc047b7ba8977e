// The screen's cursors by number over Qt's cursor shapes.
#include "gui/Cursors.h"

#include <QCursor>
#include <QGuiApplication>

#include <map>
#include <mutex>
#include <string>

#include "gui/GuiApplication.h"
#include "platform/Exception.h"

namespace platform {

namespace {

std::mutex gLock;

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
    }
    return Qt::ArrowCursor;
}

TCursor& Current() {
    static TCursor current = crDefault;
    return current;
}

} // namespace

void RegisterCursor(TCursor Id, TCursorShape Shape) {
    std::lock_guard<std::mutex> g(gLock);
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
    if (Id != crDefault) QGuiApplication::setOverrideCursor(QCursor(QtShape(shape)));
    Current() = Id;
}

} // namespace platform
