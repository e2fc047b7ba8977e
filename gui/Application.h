// The windowed application: whether a display is there, the main loop on
// Qt's event loop with the process's dispatcher running inside it, the
// application-wide events (minimize, restore, activate, deactivate, idle,
// exceptions), the standard exception display and message boxes.
//
// Headless programs never call RunGuiLoop; message boxes then go to
// standard error. Threads: main thread only, except where noted.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "framework/Classes.h"

class TForm;

namespace platform {

// True when a real display is reachable (an X11 or Wayland server named in
// the environment). Decides between the windowed and the headless program.
bool DisplayAvailable();

// Makes the widgets' application object (once per process; offscreen when
// there is no display). Every control constructor calls it.
void EnsureWidgetApplication();

// Runs Qt's loop on the calling (main) thread until the main form closes or
// QuitGuiLoop is called; the dispatcher's queued calls, marshalled calls and
// loop timers run inside it.
void RunGuiLoop();
void QuitGuiLoop();
// Lets Qt's loop run the dispatcher's work from now on, wherever the loop
// is pumped (RunGuiLoop does this itself; widget tests call it and then
// wait with QTest). Calling it again does nothing.
void AttachDispatcherToGuiLoop();
// Runs the pending window and dispatcher events once (tests, modal waits).
void ProcessGuiEvents();

// The font families installed for the screen, as the font dialog offers
// them.
std::vector<std::string> ScreenFontNames();

// ---- application events ----------------------------------------------------
// Hooks the application's own handlers: one of each, replaced by a new
// assignment; an empty function removes it. TAppEvents-style components
// chain on top of these.
struct ApplicationHandlers {
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnIdle;
    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    // A failure that left an event handler; unset: ShowException.
    std::function<void(TObject* Sender, std::exception_ptr E)> OnException;
};
ApplicationHandlers& Application();

// Minimizes the application (all its windows): OnMinimize follows, as it
// does when the user minimizes the main form.
void MinimizeApplication();
void RestoreApplication();
// Brings the application's active window (or the main form) to the front.
void BringApplicationToFront();

// Passes a failure to OnException or, when none is set, shows it.
void HandleException(TObject* Sender, std::exception_ptr E);
// The standard exception display: a message box with the message text.
void ShowException(std::exception_ptr E);

// ---- message boxes -----------------------------------------------------------
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
// Buttons as a set of bits; the result is the TModalResult of the pressed one.
inline constexpr unsigned mbYes = 1u << 0;
inline constexpr unsigned mbNo = 1u << 1;
inline constexpr unsigned mbOK = 1u << 2;
inline constexpr unsigned mbCancel = 1u << 3;
inline constexpr unsigned mbAbort = 1u << 4;
inline constexpr unsigned mbRetry = 1u << 5;
inline constexpr unsigned mbIgnore = 1u << 6;
inline constexpr unsigned mbAll = 1u << 7;
inline constexpr unsigned mbNoToAll = 1u << 8;
inline constexpr unsigned mbYesToAll = 1u << 9;
// Shown but never pressable: there is no help file to open.
inline constexpr unsigned mbHelp = 1u << 10;

// Shows Text in a modal box (standard error without a window system).
void ShowMessage(const std::string& Text);
int MessageDlg(const std::string& Text, TMsgDlgType Type, unsigned Buttons);

// Replaces the boxes (tests, scripted runs): the handler receives the text
// and type and returns the answer. An empty function restores the boxes.
using MessageHandler = std::function<int(const std::string& Text, TMsgDlgType Type, unsigned Buttons)>;
void SetMessageHandler(MessageHandler Handler);

} // namespace platform
