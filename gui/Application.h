// The windowed application: whether a display is there, the main loop on
// Qt's event loop with the process's dispatcher running inside it, the
// application-wide events (minimize, restore, activate, deactivate, idle,
// exceptions, hints, help, messages, shortcuts, actions, focus, settings
// changes and the minimized icon) with the application's hint, layout and
// mouse settings, the standard exception display and message boxes.
//
// Headless programs never call RunGuiLoop; message boxes then go to
// standard error. Threads: main thread only, except where noted.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "gui/Graphics.h"

class TForm;
class TRasterGraphic;

namespace gui {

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
// A window-system message as the application's OnMessage sees it, before
// the window it is for: the keyboard's and the mouse's buttons and wheel,
// and a window's closing. WParam is the virtual key of a key message and
// the wheel's turn (120 a notch) of a wheel message; Pos is on the screen.
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_KEYDOWN = 0x0100;
inline constexpr unsigned WM_KEYUP = 0x0101;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
inline constexpr unsigned WM_RBUTTONDOWN = 0x0204;
inline constexpr unsigned WM_RBUTTONUP = 0x0205;
inline constexpr unsigned WM_RBUTTONDBLCLK = 0x0206;
inline constexpr unsigned WM_MBUTTONDOWN = 0x0207;
inline constexpr unsigned WM_MBUTTONUP = 0x0208;
inline constexpr unsigned WM_MBUTTONDBLCLK = 0x0209;
inline constexpr unsigned WM_MOUSEWHEEL = 0x020A;
struct TMsg {
    unsigned Message = 0;
    intptr_t WParam = 0;
    // The keys and buttons held (the shift-state bits of the controls).
    unsigned Shift = 0;
    TPoint Pos;
};
// A key before the windows' shortcuts are looked up: CharCode is its
// virtual key, KeyData the shift-state bits.
struct TWMKey {
    int CharCode = 0;
    unsigned KeyData = 0;
};
// What a hint about to show may change: where it shows, its colour, and
// how long it stays (ms).
struct THintInfo {
    TPoint HintPos;
    TColor HintColor = clNone;
    int HideTimeout = 0;
};
// Help commands: a topic by number, and a control's popup help.
inline constexpr uint16_t HELP_CONTEXT = 1;
inline constexpr uint16_t HELP_CONTEXTPOPUP = 8;

using TMessageEvent = std::function<void(TMsg& Msg, bool& Handled)>;
using TShortCutEvent = std::function<void(TWMKey& Msg, bool& Handled)>;
// Action is the command's component (a menu item).
using TActionEvent = std::function<void(TObject* Action, bool& Handled)>;
using TShowHintEvent = std::function<void(std::string& HintStr, bool& CanShow, THintInfo& HintInfo)>;
// Answers whether the help was given; CallHelp false says the caller
// should not look further.
using THelpEvent = std::function<bool(uint16_t Command, intptr_t Data, bool& CallHelp)>;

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
    // The long part of the hint under the mouse changed (ApplicationHint).
    TNotifyEvent OnHint;
    // A control's hint is about to show; CanShow false keeps it hidden.
    TShowHintEvent OnShowHint;
    // A control asked for help (what's-this) or ApplicationHelpCommand ran.
    THelpEvent OnHelp;
    // Handled keeps the message from its window.
    TMessageEvent OnMessage;
    // Handled keeps the key from the shortcuts and from the focused control.
    TShortCutEvent OnShortCut;
    // A menu command runs (Handled: its OnClick does not) and a menu about
    // to show asks each of its commands to bring itself up to date.
    TActionEvent OnActionExecute;
    TActionEvent OnActionUpdate;
    // The screen's: the focused control and the active window changed.
    TNotifyEvent OnActiveControlChange;
    TNotifyEvent OnActiveFormChange;
};
ApplicationHandlers& Application();

// The long part of the hint under the mouse ("" when none).
std::string ApplicationHint();
// Runs OnHelp as a help request from the program would; false when no
// handler gave the help (there is no help viewer to fall back on).
bool ApplicationHelpCommand(uint16_t Command, intptr_t Data);
// Runs OnActionExecute / OnActionUpdate for a command: true when a handler
// took it.
bool ApplicationActionExecute(TObject* Action);
bool ApplicationActionUpdate(TObject* Action);

// Watches the application's main window for a subscriber of its own (not
// chained): the desktop's settings (palette, fonts, theme) changed, and
// the application's icon is to be painted while it is minimized. A
// painter draws on a canvas over the icon, cleared to the desktop colour;
// what it draws becomes the application's window icon.
struct MainWindowHook {
    std::function<void()> SettingsChanged;
    std::function<void(TCanvas& Canvas)> PaintIcon;
};
int HookMainWindow(MainWindowHook Hook);
void UnhookMainWindow(int Id);
// Paints the minimized icon through the hooks now (as minimizing does).
void PaintMinimizedIcon();
// The application's window icon as it is shown now (empty when none).
void ApplicationIconImage(TRasterGraphic& Target);

// ---- application settings ------------------------------------------------------
// The hint, layout and mouse settings of the whole application, read from
// and written to Qt at once. A value Qt cannot honour raises Exception
// naming the setting. Main thread only.
enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
struct ApplicationSettings {
    // The hints' background.
    static TColor HintColor();
    static void SetHintColor(TColor Value);
    // Milliseconds the mouse rests before a hint shows; before the next
    // one shows while a hint is up; and that a hint stays.
    static int HintPause();
    static void SetHintPause(int Value);
    static int HintShortPause();
    static void SetHintShortPause(int Value);
    static int HintHidePause();
    static void SetHintHidePause(int Value);
    // Hints show at all.
    static bool ShowHint();
    static void SetShowHint(bool Value);
    // The program shows its main window when it starts.
    static bool ShowMainForm();
    static void SetShowMainForm(bool Value);
    // Follow the system's number and date formats when they change (a
    // running program here is never told of such a change).
    static bool UpdateFormatSettings();
    static void SetUpdateFormatSettings(bool Value);
    // Follow the desktop's fonts and metrics (Qt always does: false raises).
    static bool UpdateMetricSettings();
    static void SetUpdateMetricSettings(bool Value);
    // Menu commands show their shortcut keys.
    static bool HintShortCuts();
    static void SetHintShortCuts(bool Value);
    // The layout direction of every window (the two partial right-to-left
    // modes raise: Qt mirrors whole windows only).
    static TBiDiMode BiDiMode();
    static void SetBiDiMode(TBiDiMode Value);
    // A drag starts at the press, without waiting for the drag time.
    static bool MouseDragImmediate();
    static void SetMouseDragImmediate(bool Value);
    // Pixels the mouse moves with its button down before a drag starts.
    static int MouseDragThreshold();
    static void SetMouseDragThreshold(int Value);
    // Keyboard layouts for right-to-left and other controls: the desktop
    // switches layouts here, so only "" is accepted.
    static std::string BiDiKeyboard();
    static void SetBiDiKeyboard(const std::string& Value);
    static std::string NonBiDiKeyboard();
    static void SetNonBiDiKeyboard(const std::string& Value);
};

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
// Shows Text in a box that waits for nobody: the caller goes on at once and
// the box goes when its OK is pressed (standard error without a window
// system; the handler below, when one is set, as for ShowMessage).
void ShowMessageModeless(const std::string& Text);
int MessageDlg(const std::string& Text, TMsgDlgType Type, unsigned Buttons);

// Replaces the boxes (tests, scripted runs): the handler receives the text
// and type and returns the answer. An empty function restores the boxes.
using MessageHandler = std::function<int(const std::string& Text, TMsgDlgType Type, unsigned Buttons)>;
void SetMessageHandler(MessageHandler Handler);

} // namespace gui
