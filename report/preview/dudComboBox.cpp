// The preview window's zoom box: a combo box that draws its own flat
// border and button in place of the platform's frame.
#include "report/preview/dudPreview.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "gui/WidgetCanvas.h"
#include "report/dudUtils.h"

namespace {

QComboBox* Box(const TComboBox* C) {
    return static_cast<QComboBox*>(C->Widget());
}

QColor Rgb(TColor Color) {
    const int32_t c = ColorToRGB(Color);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

// Watches the box, its edit field and its list for what changes the look:
// the mouse coming and going, the edit field's focus, the list opening and
// closing. It also paints the box, and keeps the edit field where the flat
// border leaves room for it: the platform's combo box moves the field
// back to its own place on every resize, so the field's own moves are
// watched and undone.
struct TdudComboBox::Look : QObject {
    TdudComboBox* Owner;
    // Compared by address only: a part that is being destroyed may still
    // send an event or two, and is then no longer of its own class.
    QPointer<QObject> BoxWidget;
    QPointer<QObject> Edit;
    QPointer<QObject> List;
    explicit Look(TdudComboBox* O)
        : Owner(O), BoxWidget(Box(O)), Edit(Box(O)->lineEdit()), List(Box(O)->view()) {}

    bool eventFilter(QObject* Watched, QEvent* E) override {
        // Nothing while the box is being destroyed (no combo box any more).
        QComboBox* box = qobject_cast<QComboBox*>(BoxWidget.data());
        if (!box || !Watched) return false;
        if (Watched == box) {
            switch (E->type()) {
            case QEvent::Paint: {
                auto canvas = gui::NewWidgetCanvas(box);
                Owner->Paint(*canvas);
                return true;
            }
            case QEvent::Enter:
                Owner->MouseEnter();
                break;
            case QEvent::Leave:
                Owner->MouseLeave();
                break;
            case QEvent::EnabledChange:
            case QEvent::Resize:
                Owner->PlaceEdit();
                box->update();
                break;
            default:
                break;
            }
        } else if (Watched == Edit.data()) {
            switch (E->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                Owner->PlaceEdit();
                break;
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                box->update();
                break;
            default:
                break;
            }
        } else if (Watched == List.data() && (E->type() == QEvent::Show || E->type() == QEvent::Hide)) {
            // The list opened or closed.
            box->update();
        }
        return false;
    }
};

TdudComboBox::TdudComboBox(TComponent* AOwner) : TComboBox(AOwner, csDropDown) {
    SetWidth(100);
    OnDropDown = [this](TObject*) { ApplyListWidth(); };
    FLook = std::make_unique<Look>(this);
    QComboBox* box = Box(this);
    box->installEventFilter(FLook.get());
    FLook->List->installEventFilter(FLook.get());
    if (QLineEdit* edit = box->lineEdit()) {
        edit->installEventFilter(FLook.get());
        // The field paints its own ground: the window colour, and the
        // button face while the box is disabled, as the border around it.
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Active, QPalette::Base, Rgb(clWindow));
        pal.setColor(QPalette::Inactive, QPalette::Base, Rgb(clWindow));
        pal.setColor(QPalette::Disabled, QPalette::Base, Rgb(clBtnFace));
        edit->setPalette(pal);
    }
    PlaceEdit();
}

TdudComboBox::~TdudComboBox() {
    if (FLook->BoxWidget) FLook->BoxWidget->removeEventFilter(FLook.get());
    if (FLook->List) FLook->List->removeEventFilter(FLook.get());
    if (FLook->Edit) FLook->Edit->removeEventFilter(FLook.get());
}

void TdudComboBox::SetListWidth(int Value) {
    FListWidth = static_cast<int>(std::nearbyint(Value * FPPI / 96.0));
    ApplyListWidth();
}

void TdudComboBox::SetPPI(int Value) {
    if (Value == FPPI || Value <= 0) return;
    FListWidth = static_cast<int>(std::nearbyint(FListWidth * 1.0 * Value / FPPI));
    FPPI = Value;
    FButtonWidth = static_cast<int>(std::nearbyint(11.0 * Value / 96));
    ApplyListWidth();
    PlaceEdit();
    Changed();
}

int TdudComboBox::ItemHeight() const {
    return Widget() ? Widget()->fontMetrics().height() : 13;
}

int TdudComboBox::GetListHeight() const {
    const int n = ItemCount();
    if (DropDownCount > 0 && n > 0) return ItemHeight() * std::min(DropDownCount, n) + 2;
    return ItemHeight() + 2;
}

void TdudComboBox::ApplyListWidth() {
    if (auto* box = Box(this)) {
        box->setMaxVisibleItems(std::max(1, DropDownCount));
        box->view()->setMinimumWidth(FListWidth > 0 ? FListWidth : Width());
    }
}

bool TdudComboBox::ReadOnly() const {
    QComboBox* box = Box(this);
    return box && box->lineEdit() && box->lineEdit()->isReadOnly();
}

void TdudComboBox::SetReadOnly(bool Value) {
    if (QComboBox* box = Box(this); box && box->lineEdit()) box->lineEdit()->setReadOnly(Value);
}

void TdudComboBox::SetEditOffset(int Value) {
    FEditOffset = std::max(0, Value);
    PlaceEdit();
    Changed();
}

TRect TdudComboBox::EditRect() const {
    const int w = Width(), h = Height();
    return TRect{FEditOffset + 3, 3, w - FButtonWidth - 5, h - 3};
}

void TdudComboBox::PlaceEdit() {
    QComboBox* box = Box(this);
    QLineEdit* edit = box ? box->lineEdit() : nullptr;
    if (!edit) return;
    const TRect r = EditRect();
    const QRect want(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
    // Setting the geometry sends the field's move and resize again; they
    // then find it in place.
    if (edit->geometry() != want) edit->setGeometry(want);
}

void TdudComboBox::Changed() {
    if (QComboBox* box = Box(this)) box->update();
}

bool TdudComboBox::SolidLook() const {
    QComboBox* box = Box(this);
    const bool editFocused = box && box->lineEdit() && box->lineEdit()->hasFocus();
    return DroppedDown() || editFocused || FMouseInControl;
}

TdudComboBox::TButtonState TdudComboBox::ButtonState() const {
    if (DroppedDown()) return cbDropped;
    return SolidLook() ? cbHot : cbNormal;
}

void TdudComboBox::MouseEnter() {
    FMouseInControl = true;
    Changed();
}

void TdudComboBox::MouseLeave() {
    // Moving onto the edit field is no leaving (the window system tells a
    // parent only when the mouse goes out of it and its children).
    FMouseInControl = false;
    Changed();
}

void TdudComboBox::Paint(TCanvas& C) {
    const int w = Width(), h = Height();
    TRect r{0, 0, w, h};
    const TRect button{w - FButtonWidth - 3, 1, w - 1, h - 1};
    C.Brush().SetStyle(bsSolid);
    if (!Enabled()) {
        C.Brush().SetColor(clBtnFace);
        C.FillRect(r);
        C.Brush().SetColor(clBtnShadow);
        C.FrameRect(r);
        dudDrawArrow(C, button, clGrayText, true, false);
        return;
    }
    C.Brush().SetColor(SolidLook() ? clHighlight : clBtnFace);
    C.FrameRect(r);
    C.Brush().SetColor(clWindow);
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    C.FrameRect(r);
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1 - (FButtonWidth + 2), r.Bottom - 1};
    C.FrameRect(r);
    if (FEditOffset > 0) {
        C.Brush().SetColor(clWindow);
        C.FillRect(TRect{3, 3, FEditOffset + 3, h - 3});
    }

    TColor fill = clBtnFace, separator = clWindow, arrow = clBtnText;
    switch (ButtonState()) {
    case cbHot:
        fill = dudBlend(clHighlight, clWindow, 30);
        separator = clHighlight;
        break;
    case cbDropped:
        fill = dudBlend(clHighlight, clWindow, 50);
        separator = clHighlight;
        arrow = clCaptionText;
        break;
    case cbNormal:
        break;
    }
    C.Brush().SetColor(fill);
    C.FillRect(button);
    if (ButtonState() == cbNormal) {
        C.Brush().SetColor(clWindow);
        C.FrameRect(button);
    }
    C.Pen().SetStyle(psSolid);
    C.Pen().SetWidth(1);
    C.Pen().SetColor(separator);
    // From row 1 down to the row above the border (the canvas draws a
    // line's last point too).
    const int x = w - FButtonWidth - 4;
    C.Line(x, 1, x, h - 2);
    dudDrawArrow(C, button, arrow, true, false);
}
