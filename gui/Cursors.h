// The screen's cursors by number: the standard numbers stand for Qt's own
// cursor shapes, and a program registers numbers of its own (the way it
// would load cursors from its resources) from those shapes.
#pragma once

class QWidget;

namespace gui {

using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crMultiDrag = -16;
inline constexpr TCursor crSQLWait = -17;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

// The cursor shapes the window system draws.
enum class TCursorShape {
    Arrow,
    Blank,
    Cross,
    IBeam,
    SizeNESW,
    SizeNS,
    SizeNWSE,
    SizeWE,
    UpArrow,
    Wait,
    Busy,
    DragMove,
    DragCopy,
    Forbidden,
    SplitH,
    SplitV,
    WhatsThis,
    SizeAll,
    PointingHand,
    OpenHand,
    ClosedHand,
    // Small pictures of our own, for what the window system has no shape.
    Magnifier,
    FormatBrush,
};

// Registers (or replaces) the cursor of a program's own number. Any thread
// before the windows exist; the main thread afterwards.
void RegisterCursor(TCursor Id, TCursorShape Shape);
// Whether the number is a standard cursor or one registered.
bool CursorKnown(TCursor Id);
// The shape of a number; Exception "Cursor N is not registered" for an
// unknown one. crDefault is the arrow.
TCursorShape CursorShape(TCursor Id);

// Shows the cursor of that number over a widget (main thread); Exception
// "Cursor N is not registered" for an unknown one, the widget unchanged.
void SetWidgetCursor(QWidget* Widget, TCursor Id);

// The cursor of the whole screen, over every window's own (crDefault: the
// windows' own cursors again). Main thread only.
TCursor ScreenCursor();
void SetScreenCursor(TCursor Id);

} // namespace gui
