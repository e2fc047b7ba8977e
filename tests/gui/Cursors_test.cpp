// The screen's cursors: the standard numbers and a program's own over Qt's
// shapes, and the screen cursor over every window.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include "gui/Application.h"
#include "gui/Cursors.h"
#include "platform/Exception.h"

using namespace gui;

TEST(Cursors, StandardAndRegisteredNumbersBecomeQtsShapesOnTheScreen) {
    EnsureWidgetApplication();
    struct Case {
        TCursor cursor;
        Qt::CursorShape qt;
    } cases[] = {{crHandPoint, Qt::PointingHandCursor}, {crIBeam, Qt::IBeamCursor},
                 {crHourGlass, Qt::WaitCursor},         {crSQLWait, Qt::BusyCursor},
                 {crSizeWE, Qt::SizeHorCursor},         {4242, Qt::OpenHandCursor}};
    EXPECT_FALSE(CursorKnown(4242));
    EXPECT_THROW(CursorShape(4242), Exception);
    RegisterCursor(4242, TCursorShape::OpenHand);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        SetScreenCursor(c.cursor);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), c.qt);
        EXPECT_EQ(ScreenCursor(), c.cursor);
    }
    // The screen's cursor replaces the last one and never stacks.
    SetScreenCursor(crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // An unknown number changes nothing.
    EXPECT_THROW(SetScreenCursor(777), Exception);
    EXPECT_EQ(ScreenCursor(), crDefault);
}
