// Up-down arrows bound to a number edit.
#include "report/preview/dudUpDown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <string>

#include "gui/Application.h"

namespace {

QWidget* NewArrows() {
    gui::EnsureWidgetApplication();
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (Qt::ArrowType arrow : {Qt::UpArrow, Qt::DownArrow}) {
        auto* b = new QToolButton(w);
        b->setObjectName(arrow == Qt::UpArrow ? "up" : "down");
        b->setArrowType(arrow);
        // Held down, an arrow keeps stepping, as a spin box's does.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setMinimumSize(1, 1);
        layout->addWidget(b);
    }
    return w;
}

} // namespace

// The edit's widget is watched for its arrow keys. The edit is borrowed: its
// widget is held through a guard so that an edit destroyed first is never
// touched again. The control owns it, not its widget: Qt may delete the
// widget (with the window around it) before the control goes.
struct TdudUpDown::Parts : QObject {
    TdudUpDown* Owner;
    TEdit* Edit = nullptr;
    QPointer<QWidget> EditWidget;
    explicit Parts(TdudUpDown* O) : Owner(O) {}
    TEdit* LiveEdit() const { return EditWidget ? Edit : nullptr; }
    bool eventFilter(QObject* Target, QEvent* E) override {
        if (Target != EditWidget || E->type() != QEvent::KeyPress || !Owner->ArrowKeys) return false;
        const int key = static_cast<QKeyEvent*>(E)->key();
        if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
        Owner->Click(key == Qt::Key_Up ? btNext : btPrev);
        return true;
    }
};

TdudUpDown::TdudUpDown(TComponent* AOwner) : TWinControl(AOwner, NewArrows()) {
    FParts = std::make_unique<Parts>(this);
    for (auto [name, button] : {std::pair{"up", btNext}, {"down", btPrev}})
        if (auto* b = Widget()->findChild<QToolButton*>(name))
            QObject::connect(b, &QToolButton::clicked, FParts.get(),
                             [this, button = button] { Safe([&] { Click(button); }); });
}

TdudUpDown::~TdudUpDown() {
    if (TEdit* e = FParts->LiveEdit()) e->Widget()->removeEventFilter(FParts.get());
}

void TdudUpDown::SetLimits(int AMin, int AMax) {
    FMin = std::min(AMin, AMax);
    FMax = std::max(AMin, AMax);
    FPosition = std::clamp(FPosition, FMin, FMax);
}

int TdudUpDown::Position() const {
    TEdit* e = FParts->LiveEdit();
    if (!e) return FPosition;
    const std::string t = e->Text();
    const size_t digits = static_cast<size_t>(
        std::find_if(t.begin(), t.end(), [](char c) { return c < '0' || c > '9'; }) - t.begin());
    // An empty edit counts as the least number; a long run of digits is
    // past any limit.
    if (digits == 0) return FMin;
    if (digits > 9) return FMax;
    return std::clamp(std::stoi(t.substr(0, digits)), FMin, FMax);
}

void TdudUpDown::SetPosition(int Value) {
    FPosition = std::clamp(Value, FMin, FMax);
    if (TEdit* e = FParts->LiveEdit()) {
        const std::string t = std::to_string(FPosition);
        if (e->Text() != t) e->SetText(t);
    }
}

TEdit* TdudUpDown::Associate() const {
    return FParts->LiveEdit();
}

void TdudUpDown::SetAssociate(TEdit* Value) {
    if (TEdit* old = FParts->LiveEdit()) old->Widget()->removeEventFilter(FParts.get());
    FParts->Edit = Value;
    FParts->EditWidget = Value ? Value->Widget() : nullptr;
    if (Value) {
        Value->Widget()->installEventFilter(FParts.get());
        SetPosition(FPosition);
    }
}

void TdudUpDown::Click(TdudUDBtnType Button) {
    const int from = Position();
    const int to = std::clamp(Button == btNext ? from + FIncrement : from - FIncrement, FMin, FMax);
    // The edit shows the number stepped from even at a limit (it may have
    // held a number past it, or none).
    SetPosition(to);
    if (to != from && OnClick) OnClick(this);
}
