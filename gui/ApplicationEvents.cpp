// The application's events on Qt's: window states, activation, idle, the
// hint under the mouse and the hints about to show, help requests, input
// messages, shortcuts, the desktop's settings, focus, and the minimized
// icon; and the application-wide hint, layout and mouse settings.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStatusTipEvent>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <map>

#include "gui/Application.h"
#include "gui/Controls.h"
#include "gui/GuiApplication.h"
#include "gui/Images.h"
#include "gui/detail/Keys.h"
#include "gui/detail/MenuActions.h"
#include "gui/detail/QtGraphics.h"

namespace gui {

namespace {

using gui_detail::FromQColor;
using gui_detail::ShiftStateOf;
using gui_detail::ToQColor;
using gui_detail::VirtualKeyOf;

// ---- state ------------------------------------------------------------------

struct HintState {
    std::string Hint; // the long hint under the mouse
    bool ShowHint = true;
    int ShortPause = 20;   // Qt's own pause between two hints
    int HidePause = 10000; // Qt's shortest time on screen
    bool ShowMainForm = true;
    bool UpdateFormatSettings = true;
};

// Created at the first call, so a setting kept here can be read or written before Qt's application
// object exists.
HintState& State() {
    static HintState s;
    return s;
}

// Keyed by the Id that HookMainWindow hands out; as Ids grow, a walk over the map meets the hooks
// in the order they were added.
std::map<int, MainWindowHook>& Hooks() {
    static std::map<int, MainWindowHook> hooks;
    return hooks;
}

// Runs a handler of the program inside a Qt event: a failure goes to the
// application's exception handling instead of through Qt.
template <class F> void Safe(F&& f) {
    try {
        f();
    } catch (...) {
        // There is no sender to name here. The exception_ptr keeps the failure alive, so that
        // OnException or ShowException can rethrow it to read its text.
        HandleException(nullptr, std::current_exception());
    }
}

// The pause before the first hint shows is a style hint in Qt: a style
// over the application's own answers it from the setting.
class HintStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of Base. FWakeUp stays open to change, so that SetHintPause can
    // alter the pause without building another style.
    HintStyle(QStyle* Base, int WakeUp) : QProxyStyle(Base), FWakeUp(WakeUp) {}
    int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                  QStyleHintReturn* Return) const override {
        if (Hint == SH_ToolTip_WakeUpDelay) return FWakeUp;
        return QProxyStyle::styleHint(Hint, Option, Widget, Return);
    }
    int FWakeUp;
};

// An input event reaches a widget and, when the widget leaves it, each of
// its parents in turn: the application sees it once, at the first.
struct InputSeen {
    // QEvent::None and a null Receiver match no real event, so a fresh record never reports one as
    // already seen.
    QEvent::Type Type = QEvent::None;
    // Turns null when the widget is destroyed; Same then answers false and the event is taken as a
    // new one.
    QPointer<QObject> Receiver;
    quint64 Time = 0;
    QPointF Global;
    int Key = 0;
    bool Same(QEvent::Type T, QObject* R, quint64 Tm, QPointF G, int K) const {
        // True only for the same event arriving at a strict ancestor of the first receiver. A
        // press on a label in a panel is recorded with the label; the panel then gets it with
        // equal type, time and position and is found by the walk up. The same receiver again
        // counts as a new event, which keeps two equal events in a row apart.
        if (T != Type || Tm != Time || G != Global || K != Key || !Receiver || R == Receiver) return false;
        for (QObject* o = Receiver->parent(); o; o = o->parent())
            if (o == R) return true;
        return false;
    }
};

unsigned MouseMessage(QEvent::Type Type, Qt::MouseButton Button) {
    // The message numbers lie in groups of three per button: down, up, double click. A right press
    // is 0x0201 + 3 = 0x0204, WM_RBUTTONDOWN; a middle release is 0x0202 + 6 = 0x0208,
    // WM_MBUTTONUP.
    const int base = Button == Qt::RightButton ? 3 : Button == Qt::MiddleButton ? 6 : 0;
    switch (Type) {
    case QEvent::MouseButtonPress:
        return WM_LBUTTONDOWN + base;
    case QEvent::MouseButtonRelease:
        return WM_LBUTTONUP + base;
    // The caller passes only press, release and double click, so what is left here is the double
    // click.
    default:
        return WM_LBUTTONDBLCLK + base;
    }
}

// Turns Qt's events into the application's: the window system's state
// changes of top-level windows into minimize and restore, and the rest as
// the handlers below say. One, installed on the application object.
class ApplicationWatcher : public QObject {
public:
    // Returning true ends the event before its receiver sees it; false lets it go on. Window
    // states, status tips and settings changes are only observed, while the other handlers may
    // keep the event. Being on the application object, the filter meets the events of all objects
    // on the main thread, so each handler first checks what Object is.
    bool eventFilter(QObject* Object, QEvent* Event) override {
        switch (Event->type()) {
        case QEvent::WindowStateChange:
            WindowState(Object);
            return false;
        case QEvent::StatusTip:
            StatusTip(Object, static_cast<QStatusTipEvent*>(Event));
            return false;
        case QEvent::ToolTip:
            return ToolTip(Object, static_cast<QHelpEvent*>(Event));
        case QEvent::WhatsThis:
            // The event is kept only when OnHelp says it gave the help; otherwise Qt goes on with
            // its own what's-this handling.
            return qobject_cast<QWidget*>(Object) && ApplicationHelpCommand(HELP_CONTEXTPOPUP, 0);
        case QEvent::ShortcutOverride:
            return ShortcutOverride(Object, static_cast<QKeyEvent*>(Event));
        case QEvent::ApplicationPaletteChange:
        case QEvent::ApplicationFontChange:
            // The filter sees events for other objects as well; the test limits the hooks to the
            // change as told to the application itself.
            if (Object == QCoreApplication::instance()) SettingsChanged();
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Close:
            return Message(Object, Event);
        default:
            return false;
        }
    }

    bool FMinimized = false;

private:
    // One flag stands for the whole application, and only its changes run handlers. When
    // MinimizeApplication minimizes three windows, the first turns the flag from false to true and
    // runs OnMinimize; the other two find it already true and do nothing.
    void WindowState(QObject* Object) {
        auto* w = qobject_cast<QWidget*>(Object);
        if (!w || !w->isWindow()) return;
        bool minimized = w->windowState() & Qt::WindowMinimized;
        bool was = FMinimized;
        // Set before the handlers run, so a state change they cause is compared with the new
        // state, not the old one.
        FMinimized = minimized;
        if (minimized && !was) {
            if (auto& h = Application().OnMinimize) Safe([&] { h(nullptr); });
            PaintMinimizedIcon();
        } else if (!minimized && was) {
            if (auto& h = Application().OnRestore) Safe([&] { h(nullptr); });
        }
    }

    void StatusTip(QObject* Object, QStatusTipEvent* Event) {
        // Passed on to the parents while nobody takes it: seen once.
        if (FTipSeen.Same(Event->type(), Object, 0, {}, 0) && FTipEvent == Event) return;
        // A status tip has no timestamp, so zeros are stored and the address of the event tells
        // one tip from the next.
        FTipSeen = {Event->type(), Object, 0, {}, 0};
        FTipEvent = Event;
        std::string hint = Event->tip().toStdString();
        if (hint == State().Hint) return;
        // Stored before OnHint runs, because the handler gets no text and has to read it with
        // ApplicationHint. An empty tip is a change like any other and clears the hint.
        State().Hint = hint;
        if (auto& h = Application().OnHint) Safe([&] { h(nullptr); });
    }

    // Builds the hint from the widget's tip, lets OnShowHint change text, place, colour and time
    // or refuse it, then shows it at once or after a wait. True means the question is settled and
    // Qt shows no hint of its own.
    bool ToolTip(QObject* Object, QHelpEvent* Event) {
        auto* w = qobject_cast<QWidget*>(Object);
        if (!w) return false;
        // Keeping the event is what turns hints off: the widget never gets to show its tip.
        if (!State().ShowHint) return true;
        // Without a tip of its own the widget passes the question to its parent.
        if (w->toolTip().isEmpty()) return false;
        std::string text = w->toolTip().toStdString();
        bool canShow = true;
        // The handler starts from the mouse position, the current hint colour and the
        // HintHidePause setting; what it leaves alone is used as it stands.
        THintInfo info{TPoint{Event->globalPos().x(), Event->globalPos().y()},
                       ApplicationSettings::HintColor(), State().HidePause};
        if (auto& h = Application().OnShowHint) Safe([&] { h(text, canShow, info); });
        if (!canShow) {
            QToolTip::hideText();
            return true;
        }
        // The hint may be shown later from a timer, so the lambda holds its own copies of text and
        // info and a pointer that turns null if the widget goes first.
        QPointer<QWidget> target = w;
        auto show = [target, text, info] {
            if (!target) return;
            if (info.HintColor != ApplicationSettings::HintColor()) {
                QPalette p = QToolTip::palette();
                p.setColor(QPalette::ToolTipBase, ToQColor(info.HintColor));
                QToolTip::setPalette(p);
            }
            QToolTip::showText(QPoint(info.HintPos.X, info.HintPos.Y), QString::fromStdString(text), target,
                               QRect(), info.HideTimeout);
        };
        // While a hint is up Qt asks for the next one after its own short
        // pause; the rest of the setting's pause is waited here.
        const int more = State().ShortPause - 20;
        // With HintShortPause at 120 the timer waits the remaining 100 ms; at the default of 20
        // nothing remains and the hint shows directly. The widget is the timer's context, so
        // destroying it cancels the call.
        if (QToolTip::isVisible() && more > 0)
            QTimer::singleShot(more, w, show);
        else
            show();
        return true;
    }

    bool ShortcutOverride(QObject* Object, QKeyEvent* Event) {
        // Asked of the focused widget and, while it does not take the key,
        // of its parents: the application answers once, at the first.
        if (!qobject_cast<QWidget*>(Object) || !Application().OnShortCut) return false;
        // False lets the question travel on to the parents without running the handler a second
        // time.
        if (FOverride.Same(Event->type(), Object, Event->timestamp(), {}, Event->key())) return false;
        FOverride = {Event->type(), Object, Event->timestamp(), {}, Event->key()};
        // A key event has no mouse buttons to report, hence NoButton: the shift state comes from
        // the modifiers alone.
        TWMKey key{VirtualKeyOf(Event->key()), ShiftStateOf(Event->modifiers(), Qt::NoButton)};
        bool handled = false;
        Safe([&] { Application().OnShortCut(key, handled); });
        if (!handled) return false;
        // Taken: no shortcut runs, and the key press that follows is the
        // handler's too.
        Event->accept();
        // Message reads only Key and Time of this record, to recognise the key press that Qt sends
        // after an accepted override. The Receiver stays null because the press is matched by key
        // and time, not by widget.
        FEatKey = {QEvent::KeyPress, nullptr, Event->timestamp(), {}, Event->key()};
        FEatPending = true;
        return true;
    }

    // Turns input from the window system into a TMsg and offers it to OnMessage once per event.
    // Events the program sends itself are not spontaneous and pass untouched, as do those for
    // objects that are not widgets.
    bool Message(QObject* Object, QEvent* Event) {
        auto* w = qobject_cast<QWidget*>(Object);
        if (!w || !Event->spontaneous()) return false;
        TMsg msg;
        quint64 time = 0;
        QPointF global;
        int key = 0;
        if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease) {
            auto* k = static_cast<QKeyEvent*>(Event);
            key = k->key();
            time = k->timestamp();
            // The press belonging to a key that OnShortCut took ends here, before OnMessage can
            // see it. The mark is cleared at once, so it swallows a single press; the key's
            // release is still reported.
            if (Event->type() == QEvent::KeyPress && FEatPending && key == FEatKey.Key &&
                time == FEatKey.Time) {
                FEatPending = false;
                return true;
            }
            msg.Message = Event->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
            msg.WParam = VirtualKeyOf(key);
            msg.Shift = ShiftStateOf(k->modifiers(), Qt::NoButton);
        } else if (Event->type() == QEvent::Wheel) {
            auto* m = static_cast<QWheelEvent*>(Event);
            time = m->timestamp();
            global = m->globalPosition();
            msg.Message = WM_MOUSEWHEEL;
            // The vertical turn keeps its sign: one notch away from the user gives 120, one notch
            // towards the user gives -120.
            msg.WParam = m->angleDelta().y();
            msg.Shift = ShiftStateOf(m->modifiers(), m->buttons());
        } else if (Event->type() == QEvent::Close) {
            if (!w->isWindow()) return false;
            msg.Message = WM_CLOSE;
        } else {
            auto* m = static_cast<QMouseEvent*>(Event);
            time = m->timestamp();
            global = m->globalPosition();
            msg.Message = MouseMessage(Event->type(), m->button());
            msg.Shift = ShiftStateOf(m->modifiers(), m->buttons());
        }
        // Key and close messages leave global at its default, so their Pos is (0, 0).
        msg.Pos = TPoint{static_cast<int>(global.x()), static_cast<int>(global.y())};
        // A close has no timestamp or position to compare and is not handed on to parents, so it
        // bypasses the record.
        if (Event->type() != QEvent::Close) {
            if (FInput.Same(Event->type(), Object, time, global, key)) return false;
            // Recorded even when no handler is set, and before one runs, so the parents' copies of
            // this event are recognised in either case.
            FInput = {Event->type(), Object, time, global, key};
        }
        auto& h = Application().OnMessage;
        if (!h) return false;
        bool handled = false;
        Safe([&] { h(msg, handled); });
        return handled;
    }

    void SettingsChanged() {
        // A hook may unhook itself or others: walk a copy.
        auto hooks = Hooks();
        for (auto& entry : hooks) {
            auto& hook = entry.second;
            // The copy may still hold a hook that an earlier one has just removed; looking up its
            // Id in the live map skips it. A hook added during the walk first runs at the next
            // change.
            if (hook.SettingsChanged && Hooks().count(entry.first)) Safe([&] { hook.SettingsChanged(); });
        }
    }

    InputSeen FTipSeen;
    // Only compared, never dereferenced: the event is gone once its delivery ends.
    const QEvent* FTipEvent = nullptr;
    InputSeen FInput;
    InputSeen FOverride;
    InputSeen FEatKey;
    // True from an override that OnShortCut took until its key press arrives in Message.
    bool FEatPending = false;
};

ApplicationWatcher*& Watcher() {
    static ApplicationWatcher* watcher = nullptr;
    return watcher;
}

// Takes the member rather than a handler, so the one assigned at the time of the event runs, even
// if it was set long after the signals were connected.
void NotifyScreen(TNotifyEvent ApplicationHandlers::*Member) {
    if (auto& h = Application().*Member) Safe([&] { h(nullptr); });
}

// The setters call this before they touch anything, so a refused value leaves the setting as it
// was.
void Require(bool Ok, const std::string& Message) {
    if (!Ok) throw Exception(Message);
}

int& InitialDragTime() {
    // -1 means that Qt's drag time has not been read yet; SetMouseDragImmediate fills it in.
    static int time = -1;
    return time;
}

} // namespace

namespace gui_detail {

void InstallApplicationWatcher() {
    // EnsureWidgetApplication calls this each time; without the guard a second filter and second
    // connections would run each handler twice.
    if (Watcher()) return;
    Watcher() = new ApplicationWatcher;
    Watcher()->setParent(QCoreApplication::instance());
    qApp->installEventFilter(Watcher());
    // The loop is about to wait for the next event: the application is idle,
    // and then the main menus on screen bring their commands up to date.
    if (auto* d = QAbstractEventDispatcher::instance())
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, qApp, [] {
            // Guarded apart from the menu update below, so a failing OnIdle does not keep the
            // menus from being refreshed.
            if (auto& h = Application().OnIdle) Safe([&] { h(nullptr); });
            Safe([] { UpdateMenusOnIdle(); });
        });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState s) {
        // Qt's hidden and suspended states run neither handler.
        if (s == Qt::ApplicationActive)
            NotifyScreen(&ApplicationHandlers::OnActivate);
        else if (s == Qt::ApplicationInactive)
            NotifyScreen(&ApplicationHandlers::OnDeactivate);
    });
    // Also emitted when focus leaves the program's widgets altogether; the handler gets a null
    // sender and must look up the focus itself.
    QObject::connect(qApp, &QApplication::focusChanged, qApp,
                     [](QWidget*, QWidget*) { NotifyScreen(&ApplicationHandlers::OnActiveControlChange); });
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp,
                     [](QWindow*) { NotifyScreen(&ApplicationHandlers::OnActiveFormChange); });
}

// Does by hand what the watcher does on a real state change, in the same order: the handler first,
// then the icon. The watcher's flag is left alone, as it follows real windows only.
void ApplicationMinimizedWithoutWindow() {
    if (auto& h = Application().OnMinimize) Safe([&] { h(nullptr); });
    PaintMinimizedIcon();
}

} // namespace gui_detail

// ---- events ---------------------------------------------------------------------

ApplicationHandlers& Application() {
    static ApplicationHandlers handlers;
    return handlers;
}

std::string ApplicationHint() {
    return State().Hint;
}

bool ApplicationHelpCommand(uint16_t Command, intptr_t Data) {
    auto& h = Application().OnHelp;
    if (!h) return false;
    bool callHelp = true;
    // Remains false when the handler fails, so the caller takes the help as not given.
    bool result = false;
    Safe([&] { result = h(Command, Data, callHelp); });
    return result;
}

namespace {
bool RunAction(TActionEvent& Handler, TObject* Action) {
    if (!Handler) return false;
    // Passed by reference: if the handler sets it and then fails, the command still counts as
    // taken.
    bool handled = false;
    Safe([&] { Handler(Action, handled); });
    return handled;
}
} // namespace

bool ApplicationActionExecute(TObject* Action) {
    return RunAction(Application().OnActionExecute, Action);
}

bool ApplicationActionUpdate(TObject* Action) {
    return RunAction(Application().OnActionUpdate, Action);
}

int HookMainWindow(MainWindowHook Hook) {
    // Ids start at 1 and are not reused: after hooks 1 and 2, removing 1 makes the next one 3. An
    // old Id therefore cannot remove someone else's hook.
    static int next = 0;
    Hooks()[++next] = std::move(Hook);
    return next;
}

void UnhookMainWindow(int Id) {
    Hooks().erase(Id);
}

// All painters share one image that is cleared before each, so with several hooks the last one's
// picture becomes the icon. Without a painter the window icon stays as it is.
void PaintMinimizedIcon() {
    auto hooks = Hooks();
    bool painted = false;
    QImage icon(32, 32, QImage::Format_ARGB32);
    for (auto& entry : hooks) {
        auto& hook = entry.second;
        if (!hook.PaintIcon || !Hooks().count(entry.first)) continue;
        // A fresh canvas for each painter, cleared to the desktop's colour.
        icon.fill(ToQColor(clBackground));
        gui_detail::QtCanvas canvas(&icon, 96);
        Safe([&] { hook.PaintIcon(canvas); });
        // Drawing is ended before the image is cleared for the next painter or turned into the
        // icon.
        canvas.End();
        painted = true;
    }
    if (painted) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

void ApplicationIconImage(TRasterGraphic& Target) {
    EnsureGuiApplication();
    QIcon icon = QApplication::windowIcon();
    // Emptied first, so a Target that held a picture comes back empty when the application has no
    // icon.
    Target.SetSize(0, 0);
    if (icon.isNull()) return;
    Target.Data().Image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

// ---- settings -------------------------------------------------------------------

TColor ApplicationSettings::HintColor() {
    EnsureGuiApplication();
    // Qt's tooltip palette is itself the store for this setting; no second copy is kept in State.
    return FromQColor(QToolTip::palette().color(QPalette::ToolTipBase));
}

void ApplicationSettings::SetHintColor(TColor Value) {
    EnsureGuiApplication();
    QPalette p = QToolTip::palette();
    p.setColor(QPalette::ToolTipBase, ToQColor(Value));
    QToolTip::setPalette(p);
}

int ApplicationSettings::HintPause() {
    EnsureWidgetApplication();
    // Asked through the style: Qt's own delay until SetHintPause has installed a HintStyle, and
    // that style's FWakeUp afterwards.
    return QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
}

void ApplicationSettings::SetHintPause(int Value) {
    Require(Value >= 0, "HintPause must be 0 or more milliseconds");
    EnsureWidgetApplication();
    // A HintStyle already in place is only given the new value; wrapping it again would add a
    // layer with every call.
    if (auto* s = dynamic_cast<HintStyle*>(QApplication::style())) {
        s->FWakeUp = Value;
        return;
    }
    // The base is a new style made from the current one's name; the proxy owns it, and the
    // application takes ownership of the proxy.
    QApplication::setStyle(new HintStyle(QStyleFactory::create(QApplication::style()->name()), Value));
}

int ApplicationSettings::HintShortPause() {
    return State().ShortPause;
}

void ApplicationSettings::SetHintShortPause(int Value) {
    // Qt shows the next hint after 20 ms by itself; a shorter pause cannot be had.
    Require(Value >= 20, "HintShortPause must be 20 milliseconds or more");
    // ToolTip waits out what exceeds Qt's 20 ms: a value of 50 adds a 30 ms timer.
    State().ShortPause = Value;
}

int ApplicationSettings::HintHidePause() {
    return State().HidePause;
}

void ApplicationSettings::SetHintHidePause(int Value) {
    Require(Value > 0, "HintHidePause must be more than 0 milliseconds");
    // Read when a hint is about to show, so one already on screen keeps the time it was given.
    State().HidePause = Value;
}

bool ApplicationSettings::ShowHint() {
    return State().ShowHint;
}

void ApplicationSettings::SetShowHint(bool Value) {
    State().ShowHint = Value;
    // Takes down a hint that is already up. The setting may be made before the application object
    // exists, when there is nothing to hide.
    if (!Value && QCoreApplication::instance()) QToolTip::hideText();
}

bool ApplicationSettings::ShowMainForm() {
    return State().ShowMainForm;
}

void ApplicationSettings::SetShowMainForm(bool Value) {
    State().ShowMainForm = Value;
}

bool ApplicationSettings::UpdateFormatSettings() {
    return State().UpdateFormatSettings;
}

void ApplicationSettings::SetUpdateFormatSettings(bool Value) {
    State().UpdateFormatSettings = Value;
}

bool ApplicationSettings::UpdateMetricSettings() {
    // Constant, matching the setter, which accepts nothing but true.
    return true;
}

void ApplicationSettings::SetUpdateMetricSettings(bool Value) {
    Require(Value,
            "UpdateMetricSettings cannot be turned off: Qt always follows the desktop's fonts and metrics");
}

bool ApplicationSettings::HintShortCuts() {
    EnsureGuiApplication();
    return QGuiApplication::styleHints()->showShortcutsInContextMenus();
}

void ApplicationSettings::SetHintShortCuts(bool Value) {
    EnsureGuiApplication();
    QGuiApplication::styleHints()->setShowShortcutsInContextMenus(Value);
}

TBiDiMode ApplicationSettings::BiDiMode() {
    EnsureGuiApplication();
    // The two partial modes never come back from here, since the setter refuses them.
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? bdRightToLeft : bdLeftToRight;
}

void ApplicationSettings::SetBiDiMode(TBiDiMode Value) {
    Require(Value == bdLeftToRight || Value == bdRightToLeft,
            "BiDiMode: only bdLeftToRight and bdRightToLeft are available (Qt mirrors whole windows)");
    EnsureGuiApplication();
    QGuiApplication::setLayoutDirection(Value == bdRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

bool ApplicationSettings::MouseDragImmediate() {
    EnsureGuiApplication();
    return QGuiApplication::styleHints()->startDragTime() == 0;
}

void ApplicationSettings::SetMouseDragImmediate(bool Value) {
    EnsureGuiApplication();
    QStyleHints* h = QGuiApplication::styleHints();
    // Qt's time is remembered before the first overwrite, so false can bring it back: from 400,
    // true sets 0 and a later false sets 400 again. If the time is already 0 at the first call,
    // 500 is used, as restoring 0 would leave immediate dragging on.
    if (InitialDragTime() < 0) InitialDragTime() = h->startDragTime() > 0 ? h->startDragTime() : 500;
    h->setStartDragTime(Value ? 0 : InitialDragTime());
}

int ApplicationSettings::MouseDragThreshold() {
    EnsureGuiApplication();
    return QGuiApplication::styleHints()->startDragDistance();
}

void ApplicationSettings::SetMouseDragThreshold(int Value) {
    Require(Value >= 0, "MouseDragThreshold must be 0 or more pixels");
    EnsureGuiApplication();
    QGuiApplication::styleHints()->setStartDragDistance(Value);
}

std::string ApplicationSettings::BiDiKeyboard() {
    // Empty is the only value the setter accepts, so there is nothing to store.
    return {};
}

void ApplicationSettings::SetBiDiKeyboard(const std::string& Value) {
    Require(Value.empty(), "BiDiKeyboard: keyboard layouts are switched by the desktop on this platform");
}

std::string ApplicationSettings::NonBiDiKeyboard() {
    return {};
}

void ApplicationSettings::SetNonBiDiKeyboard(const std::string& Value) {
    Require(Value.empty(), "NonBiDiKeyboard: keyboard layouts are switched by the desktop on this platform");
}

} // namespace gui
