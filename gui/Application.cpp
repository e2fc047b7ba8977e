// The windowed application: display probe, the loop that runs the
// dispatcher inside Qt's, application events and message boxes.
#include "gui/Application.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QMessageBox>

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>

#include "gui/GuiApplication.h"
#include "gui/detail/ApplicationWatcher.h"
#include "gui/detail/MessageBox.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "platform/Socket.h"

namespace gui {

namespace {

// An X display ":N" (or "unix:N") is a local socket; a display on another
// host is taken as reachable (Qt reports its own failure then).
bool X11Answers(const std::string& Display) {
    if (Display.empty()) return false;
    std::string host = Display.substr(0, Display.find(':'));
    if (!host.empty() && host != "unix") return true;
    size_t colon = Display.find(':');
    if (colon == std::string::npos) return false;
    std::string number = Display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty()) return false;
    std::string path = "/tmp/.X11-unix/X" + number;
    return platform::UnixSocketAnswers(path, false) || platform::UnixSocketAnswers(path, true);
}

bool WaylandAnswers(const std::string& Display) {
    if (Display.empty()) return false;
    if (Display.front() == '/') return platform::UnixSocketAnswers(Display, false);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && platform::UnixSocketAnswers(std::string(runtime) + "/" + Display, false);
}

// Runs the dispatcher's work when it is queued and when its next timer is
// due; lives on the main thread for the whole loop.
class DispatcherPump : public QObject {
public:
    DispatcherPump() {
        FTimer.setSingleShot(true);
        connect(&FTimer, &QTimer::timeout, this, [this] { Pump(); });
    }
    void Pump() {
        platform::Dispatcher& d = platform::Dispatcher::Instance();
        d.ProcessMessages();
        int due = d.NextTimerDueMs();
        if (due >= 0)
            FTimer.start(due);
        else
            FTimer.stop();
    }

private:
    QTimer FTimer;
};

QPointer<DispatcherPump>& Pump() {
    static QPointer<DispatcherPump> pump;
    return pump;
}

MessageHandler& Handler() {
    static MessageHandler handler;
    return handler;
}

bool HaveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

bool DisplayAvailable() {
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    if (platformName && std::string(platformName).rfind("offscreen", 0) == 0) return false;
    if (platformName && std::string(platformName).rfind("minimal", 0) == 0) return false;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && WaylandAnswers(wayland)) return true;
    const char* x11 = std::getenv("DISPLAY");
    return x11 && X11Answers(x11);
}

void EnsureWidgetApplication() {
    EnsureGuiApplication();
    // Hidden windows with a tray icon are still a running program; the
    // main form's closing ends the loop instead.
    QApplication::setQuitOnLastWindowClosed(false);
    gui_detail::InstallApplicationWatcher();
}

void AttachDispatcherToGuiLoop() {
    EnsureWidgetApplication();
    if (Pump()) return;
    platform::Dispatcher& d = platform::Dispatcher::Instance();
    d.BindToCurrentThread();
    // Lives as long as the application object.
    auto* pump = new DispatcherPump;
    pump->setParent(QCoreApplication::instance());
    Pump() = pump;
    // Workers queue from their own threads: the wake-up is posted to the
    // pump's thread, which then runs everything that is waiting.
    QPointer<DispatcherPump> target = pump;
    d.SetWakeHandler([target] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target] {
                if (target) target->Pump();
            },
            Qt::QueuedConnection);
    });
    pump->Pump();
}

void RunGuiLoop() {
    AttachDispatcherToGuiLoop();
    QApplication::exec();
}

void QuitGuiLoop() {
    if (QCoreApplication::instance()) QCoreApplication::quit();
}

void ProcessGuiEvents() {
    EnsureWidgetApplication();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    platform::Dispatcher::Instance().ProcessMessages();
}

void MinimizeApplication() {
    bool any = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) {
            w->setWindowState(w->windowState() | Qt::WindowMinimized);
            any = true;
        }
    // Without a visible window the window system sends no state change: the
    // event is still the application's.
    if (!any) gui_detail::ApplicationMinimizedWithoutWindow();
}

void RestoreApplication() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
}

void BringApplicationToFront() {
    QWidget* w = QApplication::activeWindow();
    if (!w)
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible() && !t->inherits("QMenu")) {
                w = t;
                break;
            }
    if (!w) return;
    w->raise();
    w->activateWindow();
}

void HandleException(TObject* Sender, std::exception_ptr E) {
    if (auto& h = Application().OnException) {
        h(Sender, E);
        return;
    }
    ShowException(E);
}

void ShowException(std::exception_ptr E) {
    std::string text;
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "Unknown exception";
    }
    MessageDlg(text, mtError, mbOK);
}

void ShowMessage(const std::string& Text) {
    MessageDlg(Text, mtCustom, mbOK);
}

void ShowMessageModeless(const std::string& Text) {
    if (Handler()) {
        Handler()(Text, mtCustom, mbOK);
        return;
    }
    if (!HaveWidgets() || !DisplayAvailable()) {
        std::cerr << Text << std::endl;
        return;
    }
    // Freed by its own close; the loop that shows it is the caller's.
    auto* box = new QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                                QString::fromStdString(Text), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

int MessageDlg(const std::string& Text, TMsgDlgType Type, unsigned Buttons) {
    if (Handler()) return Handler()(Text, Type, Buttons);
    if (!HaveWidgets() || !DisplayAvailable()) {
        // No one could press a button: say it where a person may read it.
        std::cerr << Text << std::endl;
        if (Buttons & mbOK) return 1;
        if (Buttons & mbYes) return 6;
        return 2;
    }
    return gui_detail::RunMessageBox(Text, Type, Buttons);
}

void SetMessageHandler(MessageHandler H) {
    Handler() = std::move(H);
}

} // namespace gui

namespace gui::gui_detail {

int RunMessageBox(const std::string& Text, TMsgDlgType Type, unsigned Buttons) {
    QMessageBox box;
    box.setText(QString::fromStdString(Text));
    box.setWindowTitle(QCoreApplication::applicationName());
    switch (Type) {
    case mtWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case mtError:
        box.setIcon(QMessageBox::Critical);
        break;
    case mtInformation:
        box.setIcon(QMessageBox::Information);
        break;
    case mtConfirmation:
        box.setIcon(QMessageBox::Question);
        break;
    case mtCustom:
        break;
    }
    // Each button with the modal result it answers, in the framework's order.
    struct ButtonResult {
        unsigned Bit;
        QMessageBox::StandardButton Standard;
        int Result;
    };
    static const ButtonResult kButtons[] = {{mbYes, QMessageBox::Yes, 6},
                                            {mbNo, QMessageBox::No, 7},
                                            {mbOK, QMessageBox::Ok, 1},
                                            {mbCancel, QMessageBox::Cancel, 2},
                                            {mbAbort, QMessageBox::Abort, 3},
                                            {mbRetry, QMessageBox::Retry, 4},
                                            {mbIgnore, QMessageBox::Ignore, 5},
                                            {mbNoToAll, QMessageBox::NoToAll, 13},
                                            {mbYesToAll, QMessageBox::YesToAll, 14}};
    std::map<QAbstractButton*, int> results;
    for (const auto& b : kButtons)
        if (Buttons & b.Bit) results[box.addButton(b.Standard)] = b.Result;
    // Qt has no standard "All" button.
    if (Buttons & mbAll) results[box.addButton(QObject::tr("&All"), QMessageBox::AcceptRole)] = 12;
    if (Buttons & mbHelp) box.addButton(QMessageBox::Help)->setEnabled(false);
    if (results.empty()) results[box.addButton(QMessageBox::Ok)] = 1;
    box.exec();
    auto it = results.find(box.clickedButton());
    // Closed without a button: what Escape gives, Cancel's result.
    return it != results.end() ? it->second : 2;
}

} // namespace gui::gui_detail

std::vector<std::string> gui::ScreenFontNames() {
    EnsureWidgetApplication();
    std::vector<std::string> out;
    for (const QString& family : QFontDatabase::families())
        out.push_back(family.toStdString());
    return out;
}
