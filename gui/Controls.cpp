// Controls, windowed controls and forms over Qt Widgets.
#include "gui/Controls.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>

#include <algorithm>
#include <map>
#include <vector>

#include "framework/Work.h"
#include "gui/Application.h"
#include "gui/detail/ControlWidgets.h"
#include "gui/detail/Keys.h"
#include "gui/detail/MenuActions.h"
#include "gui/detail/QtGraphics.h"

using gui::gui_detail::FromQColor;
using gui::gui_detail::NewWidget;
using gui::gui_detail::Q;
using gui::gui_detail::ShiftStateOf;
using gui::gui_detail::ToQColor;
using gui::gui_detail::VirtualKeyOf;

namespace {

// How a refusal names a component: by its name, or its class when it has none.
std::string NameOrClass(const TComponent& C) {
    return C.Name().empty() ? std::string(C.ClassName()) : C.Name();
}

// Window fonts are given in pixels.
QFont WidgetFont(const TFont& F) {
    QFont f(Q(F.Name()));
    int px = std::abs(F.Height());
    f.setPixelSize(px > 0 ? px : 11);
    f.setBold((F.Style() & FontStyle(fsBold)) != 0);
    f.setItalic((F.Style() & FontStyle(fsItalic)) != 0);
    f.setUnderline((F.Style() & FontStyle(fsUnderline)) != 0);
    f.setStrikeOut((F.Style() & FontStyle(fsStrikeOut)) != 0);
    return f;
}

TMouseButton ButtonOf(Qt::MouseButton b) {
    if (b == Qt::RightButton) return mbRight;
    if (b == Qt::MiddleButton) return mbMiddle;
    return mbLeft;
}

TForm*& MainForm() {
    static TForm* form = nullptr;
    return form;
}

} // namespace

// ---- Windows busy with an event, and controls freed meanwhile ---------------
//
// A script may free a control, or the form it sits on, from one of that
// form's own events (a form freeing itself in its OnPaint) or while the form
// is shown modally: the Qt handler (or the modal loop) that called it goes
// on with the control after the event returns. Such a free waits until the
// event loop is back with no event of that window running.
namespace {

// The windows whose events or modal loop run now, with their depth.
std::map<const TControl*, int>& BusyWindows() {
    static std::map<const TControl*, int> busy;
    return busy;
}

// Controls freed while busy, in the order they were freed.
std::vector<TControl*>& PendingFrees() {
    static std::vector<TControl*> pending;
    return pending;
}

const TControl* WindowOf(const TControl* C) {
    while (C->Parent())
        C = C->Parent();
    return C;
}

// Whether freeing C now would free a window that is busy: the window
// itself, one inside it, or one it owns.
bool HoldsABusyWindow(const TControl* C) {
    for (const auto& [window, depth] : BusyWindows()) {
        (void)depth;
        for (const TControl* p = window; p; p = p->Parent())
            if (p == C) return true;
        for (const TComponent* o = window->Owner(); o; o = o->Owner())
            if (o == C) return true;
    }
    return false;
}

void FreePending() {
    for (bool freed = true; freed;) {
        freed = false;
        for (TControl* c : PendingFrees())
            if (!HoldsABusyWindow(c)) {
                // Its destructor takes it (and the controls inside it) out
                // of the list.
                delete c;
                freed = true;
                break;
            }
    }
}

// Marks the window of C busy while an event or a modal loop of it runs.
class BusyWindow {
public:
    explicit BusyWindow(const TControl* C) : FWindow(WindowOf(C)) { ++BusyWindows()[FWindow]; }
    ~BusyWindow() {
        auto& busy = BusyWindows();
        if (--busy[FWindow] > 0) return;
        busy.erase(FWindow);
        // Not here: the Qt handler that ran the event may still use the
        // control once the event is over.
        if (!PendingFrees().empty())
            QMetaObject::invokeMethod(
                qApp, [] { FreePending(); }, Qt::QueuedConnection);
    }
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

private:
    const TControl* FWindow;
};

} // namespace

void gui::FreeControl(TControl* Control) {
    if (!Control) return;
    if (!HoldsABusyWindow(Control)) {
        delete Control;
        return;
    }
    auto& pending = PendingFrees();
    if (std::find(pending.begin(), pending.end(), Control) == pending.end()) pending.push_back(Control);
}

// ---- TControl ---------------------------------------------------------------

// Mouse, key, focus and resize events of a control's widget (and of the
// viewport of a scrolling one, which receives its mouse).
struct ControlEventFilter : QObject {
    TControl* Owner;
    bool ClickOnRelease;    // widgets without a click signal of their own
    bool Restoring = false; // putting back a size OnCanResize refused
    ControlEventFilter(TControl* O, QObject* parent, bool click)
        : QObject(parent), Owner(O), ClickOnRelease(click) {}
    bool eventFilter(QObject* target, QEvent* e) override {
        bool swallow = false;
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            QPoint p = m->position().toPoint();
            Owner->Safe([&] {
                if (Owner->OnMouseDown)
                    Owner->OnMouseDown(Owner, ButtonOf(m->button()),
                                       ShiftStateOf(m->modifiers(), m->buttons()), p.x(), p.y());
            });
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            QPoint p = m->position().toPoint();
            Owner->Safe([&] {
                if (ClickOnRelease && m->button() == Qt::LeftButton && Owner->OnClick &&
                    static_cast<QWidget*>(target)->rect().contains(p))
                    Owner->OnClick(Owner);
                if (Owner->OnMouseUp)
                    Owner->OnMouseUp(Owner, ButtonOf(m->button()),
                                     ShiftStateOf(m->modifiers(), m->buttons() | m->button()), p.x(), p.y());
            });
            break;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(e);
            QPoint p = m->position().toPoint();
            Owner->Safe([&] {
                if (Owner->OnMouseMove)
                    Owner->OnMouseMove(Owner, ShiftStateOf(m->modifiers(), m->buttons()), p.x(), p.y());
            });
            break;
        }
        case QEvent::MouseButtonDblClick:
            Owner->Safe([&] {
                if (Owner->OnDblClick) Owner->OnDblClick(Owner);
            });
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* w = dynamic_cast<TWinControl*>(Owner);
            auto* k = static_cast<QKeyEvent*>(e);
            int key = VirtualKeyOf(k->key());
            if (!w) break;
            TForm* previewing = nullptr;
            if (auto* form = dynamic_cast<TForm*>(Owner)) {
                // A key the focused control left alone comes on to its form;
                // a previewing form has seen it already.
                if (form->KeyPreview() && FocusBelow(form)) break;
            } else if (target == QApplication::focusWidget()) {
                // The form sees the key first and may take or change it.
                previewing = PreviewingForm(Owner);
            }
            if (key != 0) {
                swallow = (previewing && KeyDownOrUp(previewing, k, key)) || KeyDownOrUp(w, k, key);
                if (swallow) break;
            }
            if (e->type() == QEvent::KeyPress) swallow = KeyPress(previewing, w, k);
            break;
        }
        case QEvent::FocusIn:
            Owner->Safe([&] {
                if (Owner->OnEnter) Owner->OnEnter(Owner);
            });
            break;
        case QEvent::FocusOut:
            Owner->Safe([&] {
                if (Owner->OnExit) Owner->OnExit(Owner);
            });
            break;
        case QEvent::Resize:
            if (target == Owner->Widget() || dynamic_cast<TForm*>(Owner)) {
                // A size the program did not set through SetBounds (the user's
                // drag, an aligned parent) is asked for here, after the fact:
                // a refused or changed size is put right, and that resize
                // raises OnResize instead.
                if (!AgreedSize()) break;
                if (auto* w = dynamic_cast<TWinControl*>(Owner)) w->Realign();
                // Put back as it was, the control never changed size.
                if (Restoring) break;
                Owner->Safe([&] {
                    if (Owner->OnResize) Owner->OnResize(Owner);
                });
            }
            break;
        default:
            break;
        }
        return swallow;
    }

    // False when OnCanResize refused or changed the control's new size.
    bool AgreedSize() {
        int width = Owner->Width(), height = Owner->Height();
        int& approvedW = Owner->FApprovedWidth;
        int& approvedH = Owner->FApprovedHeight;
        bool asked = approvedW >= 0 && (width != approvedW || height != approvedH) && Owner->OnCanResize;
        if (!asked) {
            approvedW = width;
            approvedH = height;
            return true;
        }
        bool resize = true;
        int w = width, h = height;
        Owner->Safe([&] { Owner->OnCanResize(Owner, w, h, resize); });
        if (resize) {
            approvedW = std::max(0, w);
            approvedH = std::max(0, h);
        }
        if (approvedW == width && approvedH == height) return true;
        Restoring = !resize;
        Owner->Widget()->resize(approvedW, approvedH);
        Restoring = false;
        return false;
    }

    // The form that sees the keys of this control first, or nullptr.
    static TForm* PreviewingForm(TControl* C) {
        for (TWinControl* p = C->Parent(); p; p = p->Parent())
            if (auto* f = dynamic_cast<TForm*>(p)) return f->KeyPreview() ? f : nullptr;
        return nullptr;
    }

    // Whether the keyboard focus is on a control of the form rather than on
    // the form itself.
    static bool FocusBelow(TForm* Form) {
        QWidget* focus = QApplication::focusWidget();
        auto* window = qobject_cast<QMainWindow*>(Form->Widget());
        return focus && window && focus != window && focus != window->centralWidget() &&
               window->isAncestorOf(focus);
    }

    // OnKeyDown or OnKeyUp of w with Key, which it may change; true when
    // it took the key (Key 0).
    static bool KeyDownOrUp(TWinControl* w, QKeyEvent* k, int& Key) {
        TKeyEvent& handler = k->type() == QEvent::KeyPress ? w->OnKeyDown : w->OnKeyUp;
        if (!handler) return false;
        static_cast<TControl*>(w)->Safe([&] { handler(w, Key, ShiftStateOf(k->modifiers(), Qt::NoButton)); });
        return Key == 0;
    }

    // OnKeyPress for a key that types a character, of the previewing form
    // (when there is one) and then of w: an emptied key is swallowed, a
    // changed one goes on to w and is typed in place of the key. True to
    // swallow.
    static bool KeyPress(TForm* Previewing, TWinControl* w, QKeyEvent* k) {
        if (!w->OnKeyPress && !(Previewing && Previewing->OnKeyPress)) return false;
        QString t = k->text();
        if (k->key() == Qt::Key_Backspace)
            t = QStringLiteral("\b");
        else if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
            t = QStringLiteral("\r");
        if (t.isEmpty()) return false;
        std::string key = t.toStdString();
        const std::string before = key;
        for (TWinControl* c : {static_cast<TWinControl*>(Previewing), w}) {
            if (!c || !c->OnKeyPress) continue;
            BusyWindow busy(c);
            try {
                c->OnKeyPress(c, key);
            } catch (...) {
                gui::HandleException(c, std::current_exception());
                return true;
            }
            if (key.empty()) return true;
        }
        if (key == before) return false;
        if (auto* le = qobject_cast<QLineEdit*>(w->Widget()))
            le->insert(Q(key));
        else if (auto* te = qobject_cast<QPlainTextEdit*>(w->Widget()))
            te->insertPlainText(Q(key));
        return true;
    }
};

struct TControl::Impl {
    QPointer<QWidget> Widget;
    QObject* Filter = nullptr;
};

TControl::TControl(TComponent* AOwner, QWidget* AWidget)
    : TComponent(AOwner), FImpl(std::make_unique<Impl>()) {
    FImpl->Widget = AWidget;
    bool clickOnRelease = !qobject_cast<QAbstractButton*>(AWidget);
    FImpl->Filter = new ControlEventFilter(this, AWidget, clickOnRelease);
    AWidget->installEventFilter(FImpl->Filter);
    // OnMouseMove is raised without a button held too.
    AWidget->setMouseTracking(true);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(AWidget)) {
        area->viewport()->installEventFilter(FImpl->Filter);
        area->viewport()->setMouseTracking(true);
    }
    FFont.OnChange = [this](TObject*) { FontChanged(); };
    FontChanged();
}

TControl::~TControl() {
    std::erase(PendingFrees(), this);
    BusyWindows().erase(this);
    if (FParent) {
        auto& list = FParent->FControls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    delete FImpl->Widget.data();
}

QWidget* TControl::Widget() const {
    return FImpl->Widget.data();
}

void TControl::Safe(const std::function<void()>& fn) const {
    BusyWindow busy(this);
    try {
        fn();
    } catch (...) {
        gui::HandleException(const_cast<TControl*>(this), std::current_exception());
    }
}

void TControl::SetParent(TWinControl* Value) {
    if (Value == FParent) return;
    // A control inside itself would make its widget its own ancestor and
    // every walk up the parents (forms, visibility, freeing) endless.
    for (const TControl* c = Value; c; c = c->FParent)
        if (c == this)
            throw EInvalidOperation("Cannot make " + NameOrClass(*Value) + " the parent of " +
                                    NameOrClass(*this) +
                                    ": it is the control itself or one of its own controls");
    if (FParent) {
        auto& list = FParent->FControls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    FParent = Value;
    QWidget* w = Widget();
    if (!w) return;
    QRect g = w->geometry();
    w->setParent(Value ? Value->ClientWidget() : nullptr);
    w->setGeometry(g);
    if (Value) {
        Value->FControls.push_back(this);
        w->setVisible(FVisible);
        Value->Realign();
    }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    if (OnCanResize && (AWidth != Width() || AHeight != Height())) {
        bool resize = true;
        int w = AWidth, h = AHeight;
        OnCanResize(this, w, h, resize);
        if (!resize) {
            AWidth = Width();
            AHeight = Height();
        } else {
            AWidth = std::max(0, w);
            AHeight = std::max(0, h);
        }
    }
    FApprovedWidth = AWidth;
    FApprovedHeight = AHeight;
    if (QWidget* w = Widget()) w->setGeometry(ALeft, ATop, AWidth, AHeight);
    if (FParent && FAlign != alNone) FParent->Realign();
}

int TControl::Left() const {
    return Widget() ? Widget()->x() : 0;
}
int TControl::Top() const {
    return Widget() ? Widget()->y() : 0;
}
int TControl::Width() const {
    return Widget() ? Widget()->width() : 0;
}
int TControl::Height() const {
    return Widget() ? Widget()->height() : 0;
}
void TControl::SetWidth(int Value) {
    SetBounds(Left(), Top(), Value, Height());
}
void TControl::SetHeight(int Value) {
    SetBounds(Left(), Top(), Width(), Value);
}

TRect TControl::BoundsRect() const {
    return TRect{Left(), Top(), Left() + Width(), Top() + Height()};
}

TRect TControl::ClientRect() const {
    return TRect{0, 0, Width(), Height()};
}

void TControl::SetAlign(TAlign Value) {
    FAlign = Value;
    if (FParent) FParent->Realign();
}

void TControl::SetVisible(bool Value) {
    FVisible = Value;
    if (QWidget* w = Widget(); w && (FParent || !Value)) w->setVisible(Value);
}

bool TControl::Showing() const {
    return Widget() && Widget()->isVisible();
}

bool TControl::Enabled() const {
    return Widget() && Widget()->isEnabled();
}

void TControl::SetEnabled(bool Value) {
    if (QWidget* w = Widget()) w->setEnabled(Value);
}

void TControl::SetCaption(const std::string& Value) {
    FCaption = Value;
}

void TControl::SetHint(const std::string& Value) {
    FHint = Value;
    // The short part shows as the tooltip; the long part (all of it without
    // a '|') becomes the application's hint while the mouse is over it.
    const size_t bar = Value.find('|');
    if (QWidget* w = Widget()) {
        w->setToolTip(Q(Value.substr(0, bar)));
        w->setStatusTip(Q(bar == std::string::npos ? Value : Value.substr(bar + 1)));
    }
}

void TControl::SetColor(TColor Value) {
    FColor = Value;
    ColorChanged();
}

void TControl::FontChanged() {
    QWidget* w = Widget();
    if (!w) return;
    w->setFont(WidgetFont(FFont));
    // The font colour of an enabled control; a disabled one keeps the
    // style's grey.
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            p.setColor(g, r, ToQColor(FFont.Color()));
    w->setPalette(p);
}

void TControl::ColorChanged() {
    QWidget* w = Widget();
    if (!w) return;
    if (FColor == clDefault || FColor == clNone) {
        w->setAutoFillBackground(false);
        return;
    }
    QPalette p = w->palette();
    p.setColor(QPalette::Window, ToQColor(FColor));
    p.setColor(QPalette::Base, ToQColor(FColor));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void TControl::Repaint() {
    if (QWidget* w = Widget()) w->repaint();
}

TPoint TControl::ClientToScreen(TPoint P) const {
    QWidget* w = Widget();
    // A form's client area is its central widget, below any menu.
    if (auto* f = qobject_cast<QMainWindow*>(w)) w = f->centralWidget();
    if (!w) return P;
    const QPoint g = w->mapToGlobal(QPoint(P.X, P.Y));
    return TPoint{g.x(), g.y()};
}

void TControl::PaintTo(TBitmap& Target) const {
    QWidget* w = Widget();
    if (!w) return;
    const int width = std::max(1, w->width()), height = std::max(1, w->height());
    Target.SetSize(width, height);
    gui::gui_detail::RasterData& data = Target.Data();
    data.EndPaint();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(w->palette().color(QPalette::Window));
    // Render asks no window of the platform, so a hidden control paints too.
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    data.Image = image;
}

void TControl::BringToFront() {
    if (QWidget* w = Widget()) w->raise();
}

// ---- TWinControl --------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner, QWidget* AWidget) : TControl(AOwner, AWidget) {}

TWinControl::~TWinControl() {
    // The children may outlive this part of the object (their owner frees
    // them later): they must not reach back into it.
    for (TControl* c : FControls)
        c->FParent = nullptr;
    FControls.clear();
}

QWidget* TWinControl::ClientWidget() const {
    return Widget();
}

TRect TWinControl::ClientArea() const {
    QWidget* w = ClientWidget();
    return w ? TRect{0, 0, w->width(), w->height()} : TRect{};
}

void TWinControl::SetPadding(int Value) {
    FPadding = Value;
    Realign();
}

void TWinControl::Realign() {
    TRect a = ClientArea();
    a.Left += FPadding;
    a.Top += FPadding;
    a.Right -= FPadding;
    a.Bottom -= FPadding;
    // Tops first, then bottoms, lefts, rights, and what is left for the
    // client-aligned controls, as the framework does.
    for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient})
        for (TControl* c : FControls) {
            QWidget* w = c->Widget();
            if (!w || c->Align() != kind || !c->Visible()) continue;
            int h = w->height(), wd = w->width();
            switch (kind) {
            case alTop:
                w->setGeometry(a.Left, a.Top, a.Width(), h);
                a.Top += h;
                break;
            case alBottom:
                w->setGeometry(a.Left, a.Bottom - h, a.Width(), h);
                a.Bottom -= h;
                break;
            case alLeft:
                w->setGeometry(a.Left, a.Top, wd, a.Height());
                a.Left += wd;
                break;
            case alRight:
                w->setGeometry(a.Right - wd, a.Top, wd, a.Height());
                a.Right -= wd;
                break;
            case alClient:
                w->setGeometry(a.Left, a.Top, std::max(0, a.Width()), std::max(0, a.Height()));
                break;
            default:
                break;
            }
        }
}

bool TWinControl::Focused() const {
    return Widget() && Widget()->hasFocus();
}

void TWinControl::SetFocus() {
    if (QWidget* w = Widget()) w->setFocus(Qt::OtherFocusReason);
}

// ---- TForm --------------------------------------------------------------------

struct FormWidget : QMainWindow {
    TForm* Form = nullptr;
    void closeEvent(QCloseEvent* e) override {
        bool accept = true;
        if (Form) Form->HandleClose(accept);
        if (accept)
            e->accept();
        else
            e->ignore();
    }
    void showEvent(QShowEvent* e) override {
        QMainWindow::showEvent(e);
        if (Form && Form->OnShow && !e->spontaneous()) Form->Safe([this] { Form->OnShow(Form); });
    }
    void hideEvent(QHideEvent* e) override {
        QMainWindow::hideEvent(e);
        if (Form && Form->OnHide && !e->spontaneous()) Form->Safe([this] { Form->OnHide(Form); });
    }
    bool event(QEvent* e) override {
        bool r = QMainWindow::event(e);
        if (Form && e->type() == QEvent::WindowActivate && Form->OnActivate)
            Form->Safe([this] { Form->OnActivate(Form); });
        else if (Form && e->type() == QEvent::WindowDeactivate && Form->OnDeactivate)
            Form->Safe([this] { Form->OnDeactivate(Form); });
        return r;
    }
};

// The form's client area: OnPaint draws on the form's surface, which then
// shows over the background and under the controls.
struct FormClientWidget : QWidget {
    using QWidget::QWidget;
    TForm* Form = nullptr;
    void paintEvent(QPaintEvent* e) override {
        QWidget::paintEvent(e);
        if (!Form) return;
        if (Form->OnPaint) Form->Safe([this] { Form->OnPaint(Form); });
        if (Form->FSurface) {
            Form->FSurface->Data().EndPaint();
            QPainter p(this);
            p.drawImage(0, 0, Form->FSurface->Data().Image);
        }
    }
};

namespace {
QWidget* MakeFormWidget() {
    auto* w = NewWidget<FormWidget>();
    auto* central = new FormClientWidget(w);
    w->setCentralWidget(central);
    w->setAttribute(Qt::WA_QuitOnClose, false);
    return w;
}

FormWidget* AsForm(QWidget* w) {
    return static_cast<FormWidget*>(w);
}
} // namespace

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, MakeFormWidget()) {
    AsForm(Widget())->Form = this;
    static_cast<FormClientWidget*>(AsForm(Widget())->centralWidget())->Form = this;
    // The central widget carries the children, their layout and the
    // mouse: the window itself would see its events a second time.
    Widget()->removeEventFilter(FImpl->Filter);
    AsForm(Widget())->centralWidget()->installEventFilter(FImpl->Filter);
    FVisible = false;
    Font().SetName("Tahoma");
    Font().SetHeight(-11);
}

TForm::~TForm() {
    if (OnDestroy) Safe([this] { OnDestroy(this); });
    if (QWidget* w = Widget()) {
        AsForm(w)->Form = nullptr;
        static_cast<FormClientWidget*>(AsForm(w)->centralWidget())->Form = nullptr;
    }
    if (MainForm() == this) MainForm() = nullptr;
    gui::gui_detail::SetFormMenu(this, nullptr);
}

QWidget* TForm::ClientWidget() const {
    return Widget() ? AsForm(Widget())->centralWidget() : nullptr;
}

void TForm::SetClientSize(int AWidth, int AHeight) {
    QWidget* w = Widget();
    if (!w) return;
    int menu = AsForm(w)->menuWidget() ? AsForm(w)->menuWidget()->sizeHint().height() : 0;
    if (FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin) {
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        w->resize(AWidth, AHeight + menu);
    } else {
        w->setFixedSize(AWidth, AHeight + menu);
    }
    ClientWidget()->resize(AWidth, AHeight);
    FApprovedWidth = Width();
    FApprovedHeight = Height();
    Realign();
}

int TForm::ClientWidth() const {
    return ClientWidget() ? ClientWidget()->width() : 0;
}

int TForm::ClientHeight() const {
    return ClientWidget() ? ClientWidget()->height() : 0;
}

void TForm::SetBorderStyle(TBorderStyle Value) {
    int cw = ClientWidth(), ch = ClientHeight();
    FBorderStyle = Value;
    ApplyFlags();
    SetClientSize(cw, ch);
}

void TForm::SetStayOnTop(bool Value) {
    FStayOnTop = Value;
    ApplyFlags();
}

void TForm::SetBorderIcons(bool Minimize, bool Maximize) {
    FMinimizeButton = Minimize;
    FMaximizeButton = Maximize;
    ApplyFlags();
}

void TForm::ApplyFlags() {
    QWidget* w = Widget();
    if (!w) return;
    bool shown = w->isVisible();
    Qt::WindowFlags f =
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin)
        f = Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    else if (FBorderStyle == bsDialog)
        f = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    else {
        if (FMinimizeButton) f |= Qt::WindowMinimizeButtonHint;
        if (FMaximizeButton && FBorderStyle == bsSizeable) f |= Qt::WindowMaximizeButtonHint;
    }
    // No border at all: no title bar and no frame to size by.
    if (FBorderStyle == bsNone) f = Qt::Window | Qt::FramelessWindowHint;
    if (FStayOnTop) f |= Qt::WindowStaysOnTopHint;
    f |= Qt::CustomizeWindowHint;
    w->setWindowFlags(f);
    if (shown) w->show();
}

TWindowState TForm::WindowState() const {
    QWidget* w = Widget();
    if (!w) return wsNormal;
    if (w->windowState() & Qt::WindowMinimized) return wsMinimized;
    if (w->windowState() & Qt::WindowMaximized) return wsMaximized;
    return wsNormal;
}

void TForm::SetWindowState(TWindowState Value) {
    QWidget* w = Widget();
    if (!w) return;
    Qt::WindowStates s = w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (Value == wsMinimized) s |= Qt::WindowMinimized;
    if (Value == wsMaximized) s |= Qt::WindowMaximized;
    w->setWindowState(s);
}

void TForm::SetMenu(TMainMenu* Value) {
    auto* w = AsForm(Widget());
    if (!w) return;
    int cw = ClientWidth(), ch = ClientHeight();
    QMenuBar* bar = w->menuBar();
    bar->clear();
    gui::gui_detail::SetFormMenu(this, Value);
    if (Value)
        for (TMenuItem* item : Value->FItems) {
            if (item->Count() > 0) {
                auto* m = bar->addMenu(Q(item->Caption()));
                item->Attach(m);
            } else {
                bar->addAction(item->Action());
            }
        }
    SetClientSize(cw, ch);
}

void TForm::SetDefaultButton(TButton* Value) {
    if (auto* b = Value ? qobject_cast<QPushButton*>(Value->Widget()) : nullptr) {
        b->setDefault(true);
        b->setAutoDefault(true);
    }
}

void TForm::SetCaption(const std::string& Value) {
    TControl::SetCaption(Value);
    if (QWidget* w = Widget()) w->setWindowTitle(Q(Value));
}

void TForm::Show() {
    QWidget* w = Widget();
    if (!w) return;
    if (!MainForm() && !FInModal) MainForm() = this;
    if (FPosition == poScreenCenter && !FPlaced) {
        FPlaced = true;
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            QRect r = s->availableGeometry();
            QSize size = w->frameGeometry().size();
            if (size.isEmpty()) size = w->size();
            w->move(r.center() - QPoint(size.width() / 2, size.height() / 2));
        }
    }
    FVisible = true;
    w->show();
    Realign();
}

void TForm::Hide() {
    FVisible = false;
    if (QWidget* w = Widget()) w->hide();
}

void TForm::Close() {
    if (QWidget* w = Widget()) w->close();
}

TCanvas& TForm::Canvas() {
    QWidget* client = ClientWidget();
    int w = std::max(1, ClientWidth()), h = std::max(1, ClientHeight());
    if (!FSurface) {
        // Transparent until drawn on, so the form's colour shows through.
        FSurface = std::make_unique<TBitmap>();
        FSurface->SetSize(w, h);
        FSurface->Data().Image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        FSurface->Data().Image.fill(Qt::transparent);
    } else if (w > FSurface->Width() || h > FSurface->Height()) {
        // A grown window keeps what was drawn. Its pixels are asked of the
        // work's check (a script's budget) first, as a picture's are.
        FSurface->Data().EndPaint();
        framework::CheckWork(std::size_t(std::max(w, FSurface->Width())) *
                             std::size_t(std::max(h, FSurface->Height())) * 4);
        QImage grown(std::max(w, FSurface->Width()), std::max(h, FSurface->Height()),
                     QImage::Format_ARGB32_Premultiplied);
        grown.fill(Qt::transparent);
        QPainter(&grown).drawImage(0, 0, FSurface->Data().Image);
        FSurface->Data().Image = grown;
    }
    // Drawing follows this call; the repaint comes once the loop runs.
    if (client) client->update();
    return FSurface->Canvas();
}

void TForm::HandleClose(bool& Accept) {
    if (OnCloseQuery) {
        bool canClose = true;
        Safe([&] { OnCloseQuery(this, canClose); });
        if (!canClose) {
            Accept = false;
            return;
        }
    }
    TCloseAction action = caHide;
    if (OnClose) Safe([&] { OnClose(this, action); });
    if (action == caNone) {
        Accept = false;
        return;
    }
    Accept = true;
    FVisible = false;
    if (FInModal && FModalResult == mrNone) FModalResult = mrCancel;
    if (action == caMinimize) {
        Accept = false;
        SetWindowState(wsMinimized);
        return;
    }
    if (MainForm() == this && !FInModal) gui::QuitGuiLoop();
}

int TForm::ShowModal() {
    QWidget* w = Widget();
    if (!w) return mrCancel;
    FModalResult = mrNone;
    FInModal = true;
    BusyWindow busy(this);
    w->setWindowModality(Qt::ApplicationModal);
    Show();
    QEventLoop loop;
    QTimer poll;
    // The result may be set from any handler; the loop looks at it often.
    // A result ends the dialog the way closing it would: OnCloseQuery and
    // OnClose may still keep it open (a form checking what was typed).
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!w->isVisible()) {
            loop.quit();
            return;
        }
        if (FModalResult == mrNone) return;
        bool accept = true;
        HandleClose(accept);
        if (accept)
            loop.quit();
        else
            FModalResult = mrNone;
    });
    poll.start(10);
    loop.exec();
    if (FModalResult == mrNone) FModalResult = mrCancel;
    FInModal = false;
    w->hide();
    w->setWindowModality(Qt::NonModal);
    FVisible = false;
    return FModalResult;
}

void TForm::SetModalResult(int Value) {
    FModalResult = Value;
}

void TForm::BringToFrontAndActivate() {
    if (QWidget* w = Widget()) {
        w->raise();
        w->activateWindow();
    }
}

bool TForm::IsMainForm() const {
    return MainForm() == this;
}

void TForm::SetMainForm(bool Value) {
    if (Value)
        MainForm() = this;
    else if (MainForm() == this)
        MainForm() = nullptr;
}
