// The application's events as Qt delivers them on the offscreen platform:
// hints, tooltips, help, input messages, shortcuts, the desktop's settings,
// focus and the minimized icon; and the settings that go straight to Qt.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QEventLoop>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QShortcut>
#include <QStatusTipEvent>
#include <QStyle>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include "gui/Application.h"
#include "gui/Controls.h"
#include "gui/Images.h"

using gui::Application;
using gui::ApplicationSettings;

namespace {

// The waits return as soon as their condition holds, so this large limit costs time only when a
// test is about to fail.
constexpr int kLimitMs = 30000;

// A shown window with a line edit that has the focus; the handlers are
// cleared before and after each test.
struct AppEventsGui : ::testing::Test {
    void SetUp() override {
        gui::AttachDispatcherToGuiLoop();
        // Assigning a fresh object drops every handler in one step, so nothing set by an earlier
        // test can run in this one.
        Application() = gui::ApplicationHandlers{};
        owner = std::make_unique<QWidget>();
        window = owner.get();
        // The parent window deletes the edit along with itself, so `edit` stays a plain pointer
        // and must not be deleted separately.
        edit = new QLineEdit(window);
        window->resize(200, 100);
        window->show();
        window->activateWindow();
        edit->setFocus();
        // Key and focus events depend on an active window, so no test body starts before this
        // holds. A fatal failure in SetUp makes GoogleTest skip the body, while TearDown still
        // runs.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kLimitMs));
    }
    void TearDown() override {
        // The tests' handlers capture locals of the test body by reference, and those are gone by
        // now. They are dropped before the window is destroyed, because its destruction may still
        // raise events.
        Application() = gui::ApplicationHandlers{};
        owner.reset();
    }
    std::unique_ptr<QWidget> owner;
    QWidget* window = nullptr;
    QLineEdit* edit = nullptr;
};

} // namespace

TEST_F(AppEventsGui, TheHintFollowsTheStatusTipsOnceEachAndOnlyWhenItChanges) {
    edit->setStatusTip("Digite o nome");
    std::vector<std::string> hints;
    // The handler reads the hint from the application and not from its argument, so the new text
    // must be stored before OnHint is raised.
    Application().OnHint = [&](TObject*) { hints.push_back(gui::ApplicationHint()); };
    // Qt passes the tip on to the parents while nobody takes it.
    QStatusTipEvent enter(edit->statusTip());
    QApplication::sendEvent(edit, &enter);
    QStatusTipEvent again(edit->statusTip());
    QApplication::sendEvent(edit, &again);
    QStatusTipEvent leave("");
    QApplication::sendEvent(edit, &leave);
    // Three tips were sent but two hints are expected: the repeated "Digite o nome" is no change,
    // while the empty tip is one and clears the hint.
    EXPECT_EQ(hints, (std::vector<std::string>{"Digite o nome", ""}));
}

TEST_F(AppEventsGui, ATooltipShowsThroughOnShowHintUnlessRefusedOrHintsAreOff) {
    edit->setToolTip("curto");
    // Each row pairs the global switch with the handler's answer. The tip shows only when both are
    // true.
    struct Case {
        const char* name;
        bool showHint;
        bool canShow;
        bool expectShown;
    } cases[] = {
        {"shown", true, true, true}, {"refused", true, false, false}, {"hints off", false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QToolTip::hideText();
        // Qt may hide a tooltip with a delay. Without this wait the tip of the previous case could
        // still be visible and spoil the "refused" check.
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kLimitMs));
        ApplicationSettings::SetShowHint(c.showHint);
        int asked = 0;
        Application().OnShowHint = [&](std::string& text, bool& canShow, gui::THintInfo& info) {
            ++asked;
            EXPECT_EQ(text, "curto");
            // The info arrives already filled from the settings, so a handler that leaves it alone
            // keeps the configured hide pause.
            EXPECT_EQ(info.HideTimeout, ApplicationSettings::HintHidePause());
            // Text and permission are in-out parameters. The replacement differs from the widget's
            // own "curto", so finding "trocado" on screen proves that the handler's text was the
            // one shown.
            text = "trocado";
            canShow = c.canShow;
        };
        // Sending the event directly avoids the wake-up delay of a real mouse hover. The position
        // is needed twice, in widget and in global coordinates.
        QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(edit, &tip);
        // With hints switched off the handler is not even asked. With a refusal it is asked once
        // and the tip still stays hidden.
        EXPECT_EQ(asked, c.showHint ? 1 : 0);
        EXPECT_EQ(QToolTip::isVisible(), c.expectShown);
        if (c.expectShown) {
            EXPECT_EQ(QToolTip::text().toStdString(), "trocado");
        }
    }
    // The switch is shared by the whole process and the fixture resets only the handlers, so the
    // test turns it back on itself.
    ApplicationSettings::SetShowHint(true);
    QToolTip::hideText();
}

TEST_F(AppEventsGui, WhatsThisAsksOnHelp) {
    std::vector<uint16_t> commands;
    // One handler serves both routes to help: the What's This event sent to a widget and the
    // direct call of ApplicationHelpCommand, which passes the handler's answer back to its caller.
    Application().OnHelp = [&](uint16_t command, intptr_t, bool&) {
        commands.push_back(command);
        return true;
    };
    QHelpEvent help(QEvent::WhatsThis, QPoint(1, 1), edit->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(edit, &help);
    EXPECT_TRUE(gui::ApplicationHelpCommand(gui::HELP_CONTEXT, 42));
    // The order follows the calls: the event arrives first as a context popup, then the direct
    // call with its own command unchanged.
    EXPECT_EQ(commands, (std::vector<uint16_t>{gui::HELP_CONTEXTPOPUP, gui::HELP_CONTEXT}));
    // With no handler there is nobody to take the command, and the call reports that by answering
    // false.
    Application().OnHelp = {};
    EXPECT_FALSE(gui::ApplicationHelpCommand(gui::HELP_CONTEXT, 42));
}

TEST_F(AppEventsGui, AHandledMessageNeverReachesItsWidget) {
    std::vector<unsigned> messages;
    std::vector<intptr_t> keys;
    Application().OnMessage = [&](gui::TMsg& m, bool& handled) {
        messages.push_back(m.Message);
        // Only key-down messages are collected here. The full list also holds other input
        // messages, which would make the comparison depend on them.
        if (m.Message == gui::WM_KEYDOWN) keys.push_back(m.WParam);
        // Key messages carry the key's code, which is the capital letter, so typing a lower-case
        // "b" is matched with 'B'.
        handled = m.Message == gui::WM_KEYDOWN && m.WParam == 'B';
    };
    QTest::keyClicks(edit, "abc");
    // All three keys reach the handler, but only "a" and "c" get to the edit, because the message
    // for "b" was marked as handled.
    EXPECT_EQ(edit->text().toStdString(), "ac");
    EXPECT_EQ(keys, (std::vector<intptr_t>{'A', 'B', 'C'}));
    // Cleared so that the next comparison sees nothing but the two messages of the click.
    messages.clear();
    // A click the edit does not take goes on to its parent: seen once.
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(messages, (std::vector<unsigned>{gui::WM_LBUTTONDOWN, gui::WM_LBUTTONUP}));
}

TEST_F(AppEventsGui, AHandledShortcutKeyRunsNoShortcutAndReachesNoControl) {
    QShortcut shortcut(QKeySequence("Ctrl+K"), window);
    // Whichever window is active: the test is about the key, not the window.
    shortcut.setContext(Qt::ApplicationShortcut);
    int fired = 0;
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++fired; });
    // The handler captures this flag by reference, so the same handler first lets the key through
    // and later takes it.
    bool take = false;
    std::vector<gui::TWMKey> seen;
    Application().OnShortCut = [&](gui::TWMKey& k, bool& handled) {
        seen.push_back(k);
        handled = take;
    };
    // The handler sees the key but does not take it, so the shortcut fires as usual.
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
    take = true;
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    // Still 1: the second Ctrl+K was taken before Qt could match it to the shortcut.
    EXPECT_EQ(fired, 1);
    // `take` is still true, so even a plain letter without any shortcut is stopped before the edit
    // inserts it.
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(edit->text().toStdString(), "");
    // Every key down is asked about once, the control key too.
    std::vector<int> codes;
    for (const auto& k : seen)
        codes.push_back(k.CharCode);
    // QTest presses the control key itself before K, which gives 17 and 'K' for each of the two
    // clicks, then a lone 'X'.
    EXPECT_EQ(codes, (std::vector<int>{17, 'K', 17, 'K', 'X'}));
    // Index 1 is the first K. Its shift state must be exactly ssCtrl, with no other modifier set.
    EXPECT_EQ(seen[1].KeyData, ssCtrl);
}

TEST_F(AppEventsGui, DesktopSettingsChangesReachEveryHookAndFailuresGoToTheExceptionHandler) {
    int first = 0, second = 0;
    std::vector<std::string> failures;
    // The failure arrives as an exception_ptr, so it has to be rethrown before its message can be
    // read.
    Application().OnException = [&](TObject*, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            failures.push_back(x.what());
        }
    };
    // The throwing hook is registered ahead of the counting one, so the second counter shows that
    // a failure in one hook does not keep the other from being called.
    int a = gui::HookMainWindow({[&] {
                                     ++first;
                                     throw Exception("falhou");
                                 },
                                 {}});
    int b = gui::HookMainWindow({[&] { ++second; }, {}});
    const QPalette before = QApplication::palette();
    QPalette changed = before;
    changed.setColor(QPalette::Window, Qt::darkGreen);
    // Setting the changed palette and then the old one makes two changes. Each hook therefore runs
    // twice and the first one fails twice, and the application ends with the palette it had.
    QApplication::setPalette(changed);
    QApplication::setPalette(before);
    // The hooks capture locals of this test and are not part of the handlers that the fixture
    // clears, so they must be removed before the test returns.
    gui::UnhookMainWindow(a);
    gui::UnhookMainWindow(b);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(failures, (std::vector<std::string>{"falhou", "falhou"}));
}

TEST_F(AppEventsGui, FocusMovesRaiseTheScreensEvents) {
    QLineEdit other(window);
    // A child added to a window that is already visible stays hidden until it is shown, and a
    // hidden widget cannot take the focus.
    other.show();
    int controls = 0, forms = 0;
    Application().OnActiveControlChange = [&](TObject*) { ++controls; };
    Application().OnActiveFormChange = [&](TObject*) { ++forms; };
    other.setFocus();
    // One focus move inside the same window must raise the control event exactly once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controls == 1; }, kLimitMs));
    QWidget second;
    second.show();
    second.activateWindow();
    // Activation of a second window is up to the platform, so the test asks for at least one form
    // change and not for an exact number.
    EXPECT_TRUE(QTest::qWaitFor([&] { return forms >= 1; }, kLimitMs));
}

TEST_F(AppEventsGui, MinimizingPaintsTheIconThroughTheHooks) {
    // The second callback of a hook paints the icon. Its square runs from 8 up to 24, centred in
    // an icon 32 pixels wide.
    int id = gui::HookMainWindow({{}, [](TCanvas& c) {
                                      c.Brush().SetColor(clRed);
                                      c.FillRect(TRect{8, 8, 24, 24});
                                  }});
    int minimized = 0;
    Application().OnMinimize = [&](TObject*) { ++minimized; };
    window->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return minimized == 1; }, kLimitMs));
    // The hook is removed before the icon is read, so the red found below must have been painted
    // when the window was minimized and kept since.
    gui::UnhookMainWindow(id);
    window->setWindowState(Qt::WindowNoState);
    TBitmap icon;
    gui::ApplicationIconImage(icon);
    ASSERT_EQ(icon.Width(), 32);
    // Pixel (16, 16) lies inside the painted square and (1, 1) outside it, where the icon keeps
    // the background colour. ColorToRGB turns both sides into plain RGB values before they are
    // compared.
    EXPECT_EQ(ColorToRGB(icon.Pixel(16, 16)), RGB(255, 0, 0));
    EXPECT_EQ(ColorToRGB(icon.Pixel(1, 1)), ColorToRGB(clBackground));
}

TEST(ApplicationSettings, EachSettingReachesQtOrIsRefusedByName) {
    // This test has no fixture, so it must see to the application object itself before it touches
    // style hints, palettes or the layout direction.
    gui::EnsureWidgetApplication();
    ApplicationSettings::SetMouseDragThreshold(9);
    EXPECT_EQ(QGuiApplication::styleHints()->startDragDistance(), 9);
    EXPECT_EQ(ApplicationSettings::MouseDragThreshold(), 9);
    ApplicationSettings::SetMouseDragImmediate(true);
    // Qt has no flag for an immediate drag: it is expressed as a start time of 0, and switching it
    // off must bring back a positive time.
    EXPECT_EQ(QGuiApplication::styleHints()->startDragTime(), 0);
    ApplicationSettings::SetMouseDragImmediate(false);
    EXPECT_GT(QGuiApplication::styleHints()->startDragTime(), 0);
    EXPECT_FALSE(ApplicationSettings::MouseDragImmediate());
    ApplicationSettings::SetHintPause(123);
    // The first pause is checked through Qt's style and the second through the getter. The two
    // differ, so a value left over from the first call would be noticed.
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 123);
    ApplicationSettings::SetHintPause(456);
    EXPECT_EQ(ApplicationSettings::HintPause(), 456);
    ApplicationSettings::SetHintColor(RGB(1, 2, 3));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(1, 2, 3));
    ApplicationSettings::SetHintShortCuts(false);
    EXPECT_FALSE(QGuiApplication::styleHints()->showShortcutsInContextMenus());
    ApplicationSettings::SetHintShortCuts(true);
    ApplicationSettings::SetBiDiMode(gui::bdRightToLeft);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    // The layout direction applies to the whole application, so it goes back to left-to-right,
    // which is also the value the last check relies on.
    ApplicationSettings::SetBiDiMode(gui::bdLeftToRight);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);

    struct Refused {
        const char* name;
        // The setter call is wrapped in a function so that it runs inside the try block below and
        // not while the table is built.
        std::function<void()> set;
        const char* says;
    } refused[] = {
        {"partial right-to-left", [] { ApplicationSettings::SetBiDiMode(gui::bdRightToLeftNoAlign); },
         "BiDiMode"},
        {"keyboard layout", [] { ApplicationSettings::SetBiDiKeyboard("00000401"); }, "BiDiKeyboard"},
        {"other keyboard layout", [] { ApplicationSettings::SetNonBiDiKeyboard("00000409"); },
         "NonBiDiKeyboard"},
        {"metrics frozen", [] { ApplicationSettings::SetUpdateMetricSettings(false); },
         "UpdateMetricSettings"},
        {"short pause under Qt's", [] { ApplicationSettings::SetHintShortPause(5); }, "HintShortPause"},
        {"negative threshold", [] { ApplicationSettings::SetMouseDragThreshold(-1); }, "MouseDragThreshold"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        try {
            r.set();
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            // The message must contain the setting's name, so the caller learns which value was
            // refused.
            EXPECT_NE(e.Message().find(r.says), std::string::npos) << e.Message();
        }
    }
    // Refused values leave the settings as they were.
    EXPECT_EQ(ApplicationSettings::MouseDragThreshold(), 9);
    // Both values date from the accepted calls above: 9 from the threshold and left-to-right from
    // the direction. The refused -1 and the partial mode must not have replaced them.
    EXPECT_EQ(ApplicationSettings::BiDiMode(), gui::bdLeftToRight);
}

TEST_F(AppEventsGui, AControlsLongHintIsTheApplicationsHintAndAMenuCommandCanBeTakenFirst) {
    TForm form(nullptr);
    TButton button(&form);
    button.SetParent(&form);
    // The text before the bar becomes the tooltip and the text after it the status tip, which then
    // travels the same way as any other status tip to OnHint.
    button.SetHint("Salvar|Grava o pedido");
    EXPECT_EQ(button.Widget()->toolTip().toStdString(), "Salvar");
    std::vector<std::string> hints;
    Application().OnHint = [&](TObject*) { hints.push_back(gui::ApplicationHint()); };
    QStatusTipEvent tip(button.Widget()->statusTip());
    QApplication::sendEvent(button.Widget(), &tip);
    EXPECT_EQ(hints, (std::vector<std::string>{"Grava o pedido"}));

    TMenuItem item(&form);
    int clicks = 0;
    item.OnClick = [&](TObject*) { ++clicks; };
    bool take = true;
    std::vector<TObject*> commands;
    // OnActionExecute runs ahead of the item's own OnClick, and marking the command as handled
    // stops it there.
    Application().OnActionExecute = [&](TObject* action, bool& handled) {
        commands.push_back(action);
        handled = take;
    };
    item.Click();
    EXPECT_EQ(clicks, 0);
    take = false;
    item.Click();
    EXPECT_EQ(clicks, 1);
    // The application is asked on both clicks, including the one it took, and receives the item
    // itself as the action.
    EXPECT_EQ(commands, (std::vector<TObject*>{&item, &item}));
    form.SetMainForm(false);
}

namespace {
// Runs the loop until it has waited for events (been idle) a few times.
void RunIdle() {
    QEventLoop loop;
    // The timer ends the loop after 60 ms. In between the loop runs out of events, which is what
    // triggers the idle work.
    QTimer::singleShot(60, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

// Menus bring their commands up to date through OnActionUpdate: a submenu
// and a popup menu ask each of their items just before they show, and a
// form's main menu asks its visible top-level items whenever the
// application is idle while the form is on screen (not while hidden). What
// the handler sets shows in the menu.
TEST_F(AppEventsGui, MenusAskTheirCommandsToUpdateBeforeTheyShowAndWhenIdle) {
    TForm form(nullptr);
    TMainMenu menu(&form);
    TMenuItem file(&form), save(&form), quit(&form), help(&form), hidden(&form);
    file.SetCaption("Arquivo");
    save.SetCaption("Salvar");
    quit.SetCaption("Sair");
    help.SetCaption("Ajuda");
    hidden.SetCaption("Oculto");
    // This item sits in the main menu like the other two, but since it is invisible the idle check
    // must leave it out.
    hidden.SetVisible(false);
    file.Add(&save);
    file.Add(&quit);
    menu.Add(&file);
    menu.Add(&help);
    menu.Add(&hidden);
    form.SetMenu(&menu);

    std::vector<TObject*> asked;
    Application().OnActionUpdate = [&](TObject* action, bool& handled) {
        asked.push_back(action);
        // Disabling one item from within the handler lets the test see later that the change
        // reaches both the item and its Qt action.
        if (action == &save) static_cast<TMenuItem*>(action)->SetEnabled(false);
        handled = true;
    };
    RunIdle();
    EXPECT_TRUE(asked.empty()) << "the form is not on screen";

    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget(), kLimitMs));
    // Showing the form may already have raised updates, so the list starts empty for the idle
    // phase alone.
    asked.clear();
    RunIdle();
    ASSERT_FALSE(asked.empty());
    // The submenu's items and the hidden one must not be asked while idle. The name of an
    // offending item appears in the failure text.
    for (TObject* a : asked)
        EXPECT_TRUE(a == &file || a == &help) << static_cast<TMenuItem*>(a)->Caption();
    // The loop above would also accept a list holding only "Arquivo", so the second visible item
    // is looked for separately.
    EXPECT_NE(std::find(asked.begin(), asked.end(), &help), asked.end());

    // Opening "Arquivo" in the menu bar asks its items, in order.
    auto* bar = static_cast<QMainWindow*>(form.Widget())->menuBar();
    QMenu* fileMenu = bar->actions().at(0)->menu();
    ASSERT_NE(fileMenu, nullptr);
    Application().OnIdle = nullptr;
    asked.clear();
    // popup() returns without waiting for the menu to close, so the requests made while opening
    // can be checked right away.
    fileMenu->popup(QPoint(10, 10));
    std::vector<TObject*> shown;
    for (TObject* a : asked)
        if (a != &file && a != &help) shown.push_back(a);
    // The top-level items were filtered out because an idle update may mix them in. What remains
    // must be the submenu's own items in the order they were added.
    EXPECT_EQ(shown, (std::vector<TObject*>{&save, &quit}));
    EXPECT_FALSE(save.Enabled());
    EXPECT_FALSE(save.Action()->isEnabled());
    fileMenu->hide();

    // A popup menu asks its own items.
    TPopupMenu popup(&form);
    TMenuItem copy(&form), paste(&form);
    popup.Add(&copy);
    popup.Add(&paste);
    asked.clear();
    popup.Popup(20, 20);
    shown.clear();
    for (TObject* a : asked)
        if (a != &file && a != &help) shown.push_back(a);
    // The same filter applies here, since the form is still on screen and its main menu may be
    // asked in between.
    EXPECT_EQ(shown, (std::vector<TObject*>{&copy, &paste}));
    popup.Menu()->hide();

    // Hidden again: idle asks nothing.
    form.Hide();
    asked.clear();
    RunIdle();
    EXPECT_TRUE(asked.empty());
    form.SetMainForm(false);
}
