// The standard controls over Qt Widgets: panels, labels, buttons, edits, combo
// boxes, memos, list boxes, radio buttons, scroll boxes, menus and timers.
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
#include <iterator>
#include <map>

#include "gui/Application.h"
#include "gui/detail/ControlWidgets.h"
#include "gui/detail/MenuActions.h"
#include "gui/detail/QtGraphics.h"

using gui::gui_detail::NewWidget;
using gui::gui_detail::Q;

namespace {

// Wraps Qt widgets, actions and timers behind the framework's control classes. A constructor
// creates the Qt object and connects its signals to handlers such as OnClick or OnChange, catching
// what they throw through Safe or HandleException. Most state lives in the widget itself, so
// accessors read and write it directly and give a neutral answer when Widget() is null.
// WidgetStrings offers the same widget's lines as a string list. Menu items own QActions, and a
// map from forms to main menus lets an idle pass refresh the top-level items, while submenus
// refresh just before they open.
TForm* FormOf(TControl* c) {
    while (c) {
        if (auto* f = dynamic_cast<TForm*>(c)) return f;
        c = c->Parent();
    }
    return nullptr;
}

} // namespace

// ---- Simple controls --------------------------------------------------------------

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner, NewWidget<QFrame>()) {
    SetBevel(true);
}

// The shadow style is set in both cases; with NoFrame there is no frame for it to show on, so the
// bevel can be switched back on later without other state.
void TPanel::SetBevel(bool Value) {
    auto* f = static_cast<QFrame*>(Widget());
    if (!f) return;
    f->setFrameShape(Value ? QFrame::Panel : QFrame::NoFrame);
    f->setFrameShadow(QFrame::Raised);
}

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner, NewWidget<QGroupBox>()) {}

void TGroupBox::SetCaption(const std::string& Value) {
    TControl::SetCaption(Value);
    if (auto* g = static_cast<QGroupBox*>(Widget())) g->setTitle(Q(Value));
}

// Leaves room for the title line above and two pixels on the other sides. With a font height of
// 15, a 200 by 100 box gives left 2, top 17, right 198, bottom 98.
TRect TGroupBox::ClientArea() const {
    QWidget* w = Widget();
    if (!w) return {};
    int top = w->fontMetrics().height() + 2;
    return TRect{2, top, w->width() - 2, w->height() - 2};
}

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, NewWidget<QLabel>()) {}

void TLabel::SetCaption(const std::string& Value) {
    TControl::SetCaption(Value);
    if (auto* l = static_cast<QLabel*>(Widget())) {
        l->setText(Q(Value));
        // A label without alignment shrinks or grows to its text. An aligned one keeps the size it
        // was given, or a new caption would undo the layout.
        if (Align() == alNone) l->adjustSize();
    }
}

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, NewWidget<QPushButton>()) {
    auto* b = static_cast<QPushButton*>(Widget());
    // Qt makes push buttons in a dialog auto-default, which lets Enter press them; this turns that
    // off.
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, b, [this] { Click(); });
}

void TButton::SetCaption(const std::string& Value) {
    TControl::SetCaption(Value);
    if (auto* b = static_cast<QPushButton*>(Widget())) b->setText(Q(Value));
}

// Runs for a user's click and for a direct call alike; a direct call does not pass through the
// widget, so its enabled state is not consulted here. The handler must leave the button alive,
// since FModalResult is read after it returns.
void TButton::Click() {
    Safe([this] {
        if (OnClick) OnClick(this);
    });
    // Set after the handler, so a button with a modal result has the last word over one the
    // handler gave the form. The form is looked up at click time, which allows the button to have
    // been moved to another parent.
    if (FModalResult != mrNone)
        if (TForm* f = FormOf(this)) f->SetModalResult(FModalResult);
}

// Places glyph and caption inside Client and returns their top left corners in Client's own
// coordinates. A Margin of -1 centres the pair along the layout's axis. Example: a 100 by 22
// client, a 16 by 16 glyph, a 40 by 13 text, blGlyphLeft, Margin -1 and Spacing 4 give a margin of
// (100-16-4-40)/2 = 20, so the glyph lands at 20,3 and the text at 40,4.
void ButtonGlyphLayout(const TRect& Client, TPoint GlyphSize, TPoint TextSize, bool Shifted,
                       TButtonLayout Layout, int Margin, int Spacing, TPoint& GlyphPos, TPoint& TextPos) {
    const TPoint client{Client.Width(), Client.Height()};
    const TPoint glyph = GlyphSize;
    const TPoint text = TextSize;
    const bool horizontal = Layout == blGlyphLeft || Layout == blGlyphRight;
    // Across the layout's axis both parts are centred on their own. The glyph adds 1 before
    // halving, so an odd leftover pixel goes above or left of it, while the text further down
    // rounds the other way.
    if (horizontal)
        GlyphPos.Y = (client.Y - glyph.Y + 1) / 2;
    else
        GlyphPos.X = (client.X - glyph.X + 1) / 2;
    // With only one part to show there is nothing to space. This also replaces a Spacing of -1, so
    // a lone 40 wide caption in a 100 wide client takes the centring branch and starts at 30.
    if (text.X == 0 || glyph.X == 0) Spacing = 0;
    const int clientExt = horizontal ? client.X : client.Y;
    const int glyphExt = horizontal ? glyph.X : glyph.Y;
    const int textExt = horizontal ? text.X : text.Y;
    if (Margin == -1) {
        if (Spacing == -1) {
            // Both values automatic: the free room is split in three, before, between and after.
            // With 100 wide, glyph 16 and text 40, each share is 44/3 = 14; the two pixels lost in
            // the division stay at the far end.
            Margin = (clientExt - glyphExt - textExt) / 3;
            Spacing = Margin;
        } else {
            Margin = (clientExt - glyphExt - Spacing - textExt) / 2;
        }
    }
    switch (Layout) {
    case blGlyphLeft:
        GlyphPos.X = Margin;
        break;
    case blGlyphRight:
        GlyphPos.X = client.X - Margin - glyph.X;
        break;
    case blGlyphTop:
        GlyphPos.Y = Margin;
        break;
    case blGlyphBottom:
        GlyphPos.Y = client.Y - Margin - glyph.Y;
        break;
    }
    if (horizontal)
        TextPos.Y = (client.Y - text.Y) / 2;
    else
        TextPos.X = (client.X - text.X) / 2;
    // The text position is derived from the glyph's, so this switch has to follow the one that
    // sets GlyphPos along the axis.
    switch (Layout) {
    case blGlyphLeft:
        TextPos.X = GlyphPos.X + glyph.X + Spacing;
        break;
    case blGlyphRight:
        TextPos.X = GlyphPos.X - Spacing - text.X;
        break;
    case blGlyphTop:
        TextPos.Y = GlyphPos.Y + glyph.Y + Spacing;
        break;
    case blGlyphBottom:
        TextPos.Y = GlyphPos.Y - Spacing - text.Y;
        break;
    }
    // Applied last, to both parts, so a pressed button moves its whole content one pixel right and
    // down without altering the distances worked out above.
    const int shift = Shifted ? 1 : 0;
    GlyphPos.X += Client.Left + shift;
    GlyphPos.Y += Client.Top + shift;
    TextPos.X += Client.Left + shift;
    TextPos.Y += Client.Top + shift;
}

// The button's widget, with a pointer back to its control. It draws in a fixed order: bevel,
// caption, then the control's OnPaint on top. Button may be null before the constructor sets it
// and after the control's destructor clears it, and then just the bevel is drawn.
struct SpeedButtonWidget : QAbstractButton {
    TSpeedButton* Button = nullptr;
    void paintEvent(QPaintEvent*) override {
        const bool down = isDown() || (Button && Button->Down());
        {
            // The inner block ends this painter before the canvas is made on the same widget,
            // because Qt allows one active painter for a paint device.
            QStylePainter p(this);
            QStyleOptionButton opt;
            opt.initFrom(this);
            opt.features = QStyleOptionButton::Flat;
            opt.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
            p.drawControl(QStyle::CE_PushButtonBevel, opt);
        }
        if (!Button) return;
        gui::gui_detail::QtCanvas canvas(this, 96);
        canvas.SetFont(Button->Font());
        // The caption goes beside the room kept for the glyph, measured as
        // the glyph's painter measures it, and no wider than the button.
        const std::string caption = text().toStdString();
        if (!caption.empty()) {
            const TRect client{0, 0, width(), height()};
            const TSize extent = canvas.TextExtent(caption);
            // The width is capped at the client's, so an overlong caption is laid out as if it
            // just fitted and is then clipped. An extent of 60 on a 40 wide button counts as 40
            // and, with no glyph and Margin -1, starts at 0.
            const TPoint textSize{std::min(extent.cx, client.Width()), extent.cy};
            TPoint glyphPos, textPos;
            ButtonGlyphLayout(client, Button->GlyphSize(), textSize, down, Button->Layout(), Button->Margin(),
                              Button->Spacing(), glyphPos, textPos);
            if (!isEnabled())
                canvas.Font().SetColor(
                    gui::gui_detail::FromQColor(palette().color(QPalette::Disabled, QPalette::ButtonText)));
            canvas.SetBkMode(bkTransparent);
            const TRect bounds{textPos.X, textPos.Y, textPos.X + textSize.X, textPos.Y + textSize.Y};
            canvas.ExtTextOut(textPos.X, textPos.Y, ETO_CLIPPED, &bounds, caption, {});
            // The disabled colour was put on the canvas font; setting the button's font again
            // gives OnPaint an unaltered one.
            canvas.SetFont(Button->Font());
        }
        if (Button->OnPaint) Button->OnPaint(Button, canvas);
        canvas.End();
    }
    QSize sizeHint() const override { return QSize(23, 22); }
};

TSpeedButton::TSpeedButton(TComponent* AOwner) : TControl(AOwner, NewWidget<SpeedButtonWidget>()) {
    auto* b = static_cast<SpeedButtonWidget*>(Widget());
    b->Button = this;
    QObject::connect(b, &QAbstractButton::clicked, b, [this] {
        Safe([this] {
            if (OnClick) OnClick(this);
        });
    });
}

// The base class frees the widget after this destructor has run, so the back pointer is cleared
// first and a late paint does not reach a half destroyed control.
TSpeedButton::~TSpeedButton() {
    if (auto* b = static_cast<SpeedButtonWidget*>(Widget())) b->Button = nullptr;
}

void TSpeedButton::SetCaption(const std::string& Value) {
    TControl::SetCaption(Value);
    if (auto* b = static_cast<QAbstractButton*>(Widget())) b->setText(Q(Value));
}

void TSpeedButton::SetLayout(TButtonLayout Value) {
    FLayout = Value;
    Repaint();
}

void TSpeedButton::SetMargin(int Value) {
    FMargin = Value;
    Repaint();
}

void TSpeedButton::SetSpacing(int Value) {
    FSpacing = Value;
    Repaint();
}

// Negative sizes become 0, which ButtonGlyphLayout takes to mean that there is no glyph and
// therefore no spacing: {-5, 16} is stored as {0, 16}.
void TSpeedButton::SetGlyphSize(TPoint Value) {
    FGlyphSize = {std::max(Value.X, 0), std::max(Value.Y, 0)};
    Repaint();
}

void TSpeedButton::SetDown(bool Value) {
    FDown = Value;
    Repaint();
}

// Tells whether the widget is held down at this moment, by the mouse for instance. It is separate
// from Down, the lasting state kept in FDown; the paint code shows the button sunken for either.
bool TSpeedButton::Pressed() const {
    auto* b = static_cast<QAbstractButton*>(Widget());
    return b && b->isDown();
}

// Goes through the widget, unlike TButton::Click, so OnClick arrives by the clicked signal and Qt
// ignores the call while the button is disabled.
void TSpeedButton::Click() {
    if (auto* b = static_cast<QAbstractButton*>(Widget())) b->click();
}

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, NewWidget<QLineEdit>()) {
    auto* e = static_cast<QLineEdit*>(Widget());
    // textChanged also reports text set by the program, so SetText raises OnChange when the text
    // really differs. This is unlike the combo box, whose OnChange is kept for the user.
    QObject::connect(e, &QLineEdit::textChanged, e, [this] {
        Safe([this] {
            if (OnChange) OnChange(this);
        });
    });
}

std::string TEdit::Text() const {
    auto* e = static_cast<QLineEdit*>(Widget());
    return e ? e->text().toStdString() : std::string();
}

void TEdit::SetText(const std::string& Value) {
    if (auto* e = static_cast<QLineEdit*>(Widget())) e->setText(Q(Value));
}

void TEdit::SetTextHint(const std::string& Value) {
    if (auto* e = static_cast<QLineEdit*>(Widget())) e->setPlaceholderText(Q(Value));
}

std::string TEdit::TextHint() const {
    auto* e = static_cast<QLineEdit*>(Widget());
    return e ? e->placeholderText().toStdString() : std::string();
}

bool TEdit::PasswordMode() const {
    auto* e = static_cast<QLineEdit*>(Widget());
    return e && e->echoMode() == QLineEdit::Password;
}

void TEdit::SetPasswordMode(bool Value) {
    if (auto* e = static_cast<QLineEdit*>(Widget()))
        e->setEchoMode(Value ? QLineEdit::Password : QLineEdit::Normal);
}

bool TEdit::ReadOnly() const {
    auto* e = static_cast<QLineEdit*>(Widget());
    return e && e->isReadOnly();
}

void TEdit::SetReadOnly(bool Value) {
    if (auto* e = static_cast<QLineEdit*>(Widget())) e->setReadOnly(Value);
}

// The lines of a list box, combo box or memo as a string list: every read
// and write goes to the widget, so the list and what shows never differ.
// Objects are kept beside the lines, borrowed.
class WidgetStrings : public TStrings {
public:
    // W is borrowed. FWidget is a QPointer, which turns null when the widget is destroyed; every
    // cast below then fails and the list reads as empty.
    explicit WidgetStrings(QWidget* W) : FWidget(W) {}
    // Reads all lines to count them, as Get does to fetch one. A loop over a long list therefore
    // costs the square of its length, and code that needs every line does better to copy them
    // once.
    int Count() const override { return static_cast<int>(Read().size()); }
    std::string Get(int Index) const override {
        QStringList lines = Read();
        // IndexError has to leave by an exception, since the line after it indexes without a
        // further test. The same holds for the other methods here.
        if (Index < 0 || Index >= lines.size()) IndexError(Index);
        return lines[Index].toStdString();
    }
    void Put(int Index, const std::string& S) override {
        QStringList lines = Read();
        if (Index < 0 || Index >= lines.size()) IndexError(Index);
        Changing();
        if (auto* l = qobject_cast<QListWidget*>(FWidget.data()))
            l->item(Index)->setText(Q(S));
        else if (auto* c = qobject_cast<QComboBox*>(FWidget.data()))
            c->setItemText(Index, Q(S));
        else {
            // A memo has no items to edit one by one, so the line is changed in the copy and the
            // whole text is written back.
            lines[Index] = Q(S);
            Write(lines);
        }
        Changed();
    }
    // FObjects may be shorter than the list, because it grows only when an object is stored. A
    // valid line beyond its end simply has no object and yields null.
    TObject* GetObject(int Index) const override {
        if (Index < 0 || Index >= Count()) IndexError(Index);
        return Index < static_cast<int>(FObjects.size()) ? FObjects[Index] : nullptr;
    }
    void PutObject(int Index, TObject* AObject) override {
        if (Index < 0 || Index >= Count()) IndexError(Index);
        if (Index >= static_cast<int>(FObjects.size())) FObjects.resize(Index + 1);
        FObjects[Index] = AObject;
    }
    void Insert(int Index, const std::string& S) override {
        QStringList lines = Read();
        // Index may equal the number of lines, which appends; the other methods refuse that value.
        if (Index < 0 || Index > lines.size()) IndexError(Index);
        Changing();
        if (auto* l = qobject_cast<QListWidget*>(FWidget.data()))
            l->insertItem(Index, Q(S));
        else if (auto* c = qobject_cast<QComboBox*>(FWidget.data())) {
            // Qt picks the first item when one is added to an empty box, which would overwrite
            // what the user typed. Signals are held back and the edit text is restored afterwards.
            QSignalBlocker block(c);
            QString text = c->currentText();
            c->insertItem(Index, Q(S));
            if (c->isEditable()) c->setEditText(text);
        } else {
            lines.insert(Index, Q(S));
            Write(lines);
        }
        if (Index <= static_cast<int>(FObjects.size())) FObjects.insert(FObjects.begin() + Index, nullptr);
        Changed();
    }
    void Delete(int Index) override {
        QStringList lines = Read();
        if (Index < 0 || Index >= lines.size()) IndexError(Index);
        Changing();
        // takeItem detaches the item and passes its ownership to the caller, so it must be deleted
        // here.
        if (auto* l = qobject_cast<QListWidget*>(FWidget.data()))
            delete l->takeItem(Index);
        else if (auto* c = qobject_cast<QComboBox*>(FWidget.data()))
            c->removeItem(Index);
        else {
            lines.removeAt(Index);
            Write(lines);
        }
        if (Index < static_cast<int>(FObjects.size())) FObjects.erase(FObjects.begin() + Index);
        Changed();
    }
    void Clear() override {
        Changing();
        if (auto* l = qobject_cast<QListWidget*>(FWidget.data()))
            l->clear();
        else if (auto* c = qobject_cast<QComboBox*>(FWidget.data())) {
            // Emptying the box would also empty an editable box's text. The text belongs to the
            // user rather than to the list, so it is saved and put back.
            QSignalBlocker block(c);
            QString text = c->currentText();
            c->clear();
            if (c->isEditable()) c->setEditText(text);
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(FWidget.data()))
            m->clear();
        FObjects.clear();
        Changed();
    }

private:
    // Copies the widget's lines into a new list. The isEmpty test matters because splitting an
    // empty text gives one empty string, so an empty memo would count as one line. A memo holding
    // "a" and a line break reads as two lines, the second empty.
    QStringList Read() const {
        QStringList r;
        if (auto* l = qobject_cast<QListWidget*>(FWidget.data()))
            for (int i = 0; i < l->count(); ++i)
                r << l->item(i)->text();
        else if (auto* c = qobject_cast<QComboBox*>(FWidget.data()))
            for (int i = 0; i < c->count(); ++i)
                r << c->itemText(i);
        else if (auto* m = qobject_cast<QPlainTextEdit*>(FWidget.data()); m && !m->document()->isEmpty())
            r = m->toPlainText().split('\n');
        return r;
    }
    // A memo's lines; an empty list leaves the memo empty.
    void Write(const QStringList& lines) {
        // setPlainText replaces the document, so the undo history and the cursor position are lost
        // with each change of a single line.
        if (auto* m = qobject_cast<QPlainTextEdit*>(FWidget.data())) m->setPlainText(lines.join('\n'));
    }
    QPointer<QWidget> FWidget;
    std::vector<TObject*> FObjects;
};

// A combo box that tells its control when its list opens and closes.
struct ComboWidget : QComboBox {
    TComboBox* Combo = nullptr;
    void showPopup() override {
        // Called before the list is shown, so the handler can still fill or change the items the
        // user is about to see.
        if (Combo && Combo->OnDropDown) Combo->Safe([this] { Combo->OnDropDown(Combo); });
        QComboBox::showPopup();
    }
    void hidePopup() override {
        // Read before the base call, which hides the view. Qt may call hidePopup when no list is
        // open, and OnCloseUp must not be raised then.
        bool wasOpen = view() && view()->isVisible();
        QComboBox::hidePopup();
        if (Combo && wasOpen && Combo->OnCloseUp) Combo->Safe([this] { Combo->OnCloseUp(Combo); });
    }
};

TComboBox::TComboBox(TComponent* AOwner, TComboStyle AStyle)
    : TWinControl(AOwner, NewWidget<ComboWidget>()), FStyle(AStyle) {
    auto* c = static_cast<ComboWidget*>(Widget());
    c->Combo = this;
    c->setEditable(AStyle == csDropDown);
    // Without this, pressing Enter in an editable box would add the typed text to the list.
    c->setInsertPolicy(QComboBox::NoInsert);
    auto changed = [this] {
        Safe([this] {
            if (OnChange) OnChange(this);
        });
    };
    // Only what the user does is a change; the program's own settings are not.
    QObject::connect(c, &QComboBox::activated, c, changed);
    // Only an editable box has a line edit. textEdited, unlike textChanged, stays silent when the
    // program sets the text.
    if (c->lineEdit()) QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, changed);
}

std::vector<std::string> TComboBox::Items() const {
    std::vector<std::string> r;
    auto* c = static_cast<QComboBox*>(Widget());
    for (int i = 0; c && i < c->count(); ++i)
        r.push_back(c->itemText(i).toStdString());
    return r;
}

// Replaces the list without raising OnChange. An editable box keeps its text even when no new item
// matches it; a fixed list ends with nothing selected, because Qt would otherwise leave the first
// added item chosen.
void TComboBox::SetItems(const std::vector<std::string>& Values) {
    auto* c = static_cast<QComboBox*>(Widget());
    if (!c) return;
    QString text = c->currentText();
    QSignalBlocker block(c);
    c->clear();
    for (auto& v : Values)
        c->addItem(Q(v));
    if (FStyle == csDropDown)
        c->setEditText(text);
    else
        c->setCurrentIndex(-1);
}

void TComboBox::AddItem(const std::string& Value) {
    if (auto* c = static_cast<QComboBox*>(Widget())) {
        QSignalBlocker block(c);
        QString text = c->currentText();
        // Saved because adding to an empty box makes Qt select row 0; restoring -1 leaves the box
        // without a choice, as it was.
        int index = c->currentIndex();
        c->addItem(Q(Value));
        if (FStyle == csDropDown)
            c->setEditText(text);
        else
            c->setCurrentIndex(index);
    }
}

void TComboBox::ClearItems() {
    if (auto* c = static_cast<QComboBox*>(Widget())) {
        QSignalBlocker block(c);
        QString text = c->currentText();
        c->clear();
        if (FStyle == csDropDown) c->setEditText(text);
    }
}

int TComboBox::ItemCount() const {
    auto* c = static_cast<QComboBox*>(Widget());
    return c ? c->count() : 0;
}

int TComboBox::ItemIndex() const {
    auto* c = static_cast<QComboBox*>(Widget());
    if (!c) return -1;
    // In an editable box the current row can lag behind the text. If "Red" is current and the user
    // has typed "Re", no item is really chosen and the answer is -1.
    if (FStyle == csDropDown && c->currentIndex() >= 0 && c->itemText(c->currentIndex()) != c->currentText())
        return -1;
    return c->currentIndex();
}

void TComboBox::SetItemIndex(int Value) {
    auto* c = static_cast<QComboBox*>(Widget());
    if (!c) return;
    QSignalBlocker block(c);
    // An index past the end selects nothing instead of raising an error: with three items, 3
    // becomes -1. TListBox::SetItemIndex raises EListError for the same case.
    c->setCurrentIndex(Value < c->count() ? Value : -1);
    if (Value < 0 && c->isEditable()) c->setEditText(QString());
}

std::string TComboBox::Text() const {
    auto* c = static_cast<QComboBox*>(Widget());
    return c ? c->currentText().toStdString() : std::string();
}

// The match is exact, case included. A fixed list can show just its own items, so an unknown text
// clears the selection. An editable box takes any text; if none matches, the old row stays current
// and ItemIndex reports -1 through its text comparison.
void TComboBox::SetText(const std::string& Value) {
    auto* c = static_cast<QComboBox*>(Widget());
    if (!c) return;
    QSignalBlocker block(c);
    int i = c->findText(Q(Value), Qt::MatchExactly);
    if (FStyle == csDropDown) {
        if (i >= 0) c->setCurrentIndex(i);
        c->setEditText(Q(Value));
    } else {
        c->setCurrentIndex(i);
    }
}

int TComboBox::IndexOf(const std::string& Value) const {
    auto* c = static_cast<QComboBox*>(Widget());
    return c ? c->findText(Q(Value), Qt::MatchExactly) : -1;
}

TComboBox::~TComboBox() {
    // The widget outlives this part of the object (the base frees it).
    if (auto* c = static_cast<ComboWidget*>(Widget())) c->Combo = nullptr;
}

// Created on first use and kept, so callers get the same object each time. The reference is good
// for as long as the control lives.
TStrings& TComboBox::ItemStrings() {
    if (!FItemStrings) FItemStrings = std::make_unique<WidgetStrings>(Widget());
    return *FItemStrings;
}

bool TComboBox::DroppedDown() const {
    auto* c = static_cast<QComboBox*>(Widget());
    return c && c->view() && c->view()->isVisible();
}

void TComboBox::SetDroppedDown(bool Value) {
    auto* c = static_cast<QComboBox*>(Widget());
    // Asking for the state the list is already in does nothing, which keeps OnDropDown from being
    // raised twice for one opening.
    if (!c || Value == DroppedDown()) return;
    if (Value)
        c->showPopup();
    else
        c->hidePopup();
}

// ---- TMemo ----------------------------------------------------------------------

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner, NewWidget<QPlainTextEdit>()) {
    auto* m = static_cast<QPlainTextEdit*>(Widget());
    // Raised for the program's own changes as well as for typing, so a handler that sets the text
    // causes another round.
    QObject::connect(m, &QPlainTextEdit::textChanged, m, [this] {
        Safe([this] {
            if (OnChange) OnChange(this);
        });
    });
}

std::string TMemo::Text() const {
    auto* m = static_cast<QPlainTextEdit*>(Widget());
    return m ? m->toPlainText().toStdString() : std::string();
}

void TMemo::SetText(const std::string& Value) {
    // Lines end in CR LF or LF alike.
    if (auto* m = static_cast<QPlainTextEdit*>(Widget())) m->setPlainText(Q(Value).replace("\r\n", "\n"));
}

TMemo::~TMemo() = default;

TStrings& TMemo::Lines() {
    if (!FLines) FLines = std::make_unique<WidgetStrings>(Widget());
    return *FLines;
}

// The values are joined with line breaks, so a value that contains one itself shows as two lines.
void TMemo::SetLines(const std::vector<std::string>& Values) {
    QStringList lines;
    for (const auto& v : Values)
        lines << Q(v);
    if (auto* m = static_cast<QPlainTextEdit*>(Widget())) m->setPlainText(lines.join('\n'));
}

bool TMemo::ReadOnly() const {
    auto* m = static_cast<QPlainTextEdit*>(Widget());
    return m && m->isReadOnly();
}

void TMemo::SetReadOnly(bool Value) {
    if (auto* m = static_cast<QPlainTextEdit*>(Widget())) m->setReadOnly(Value);
}

bool TMemo::WordWrap() const {
    auto* m = static_cast<QPlainTextEdit*>(Widget());
    return m && m->lineWrapMode() != QPlainTextEdit::NoWrap;
}

void TMemo::SetWordWrap(bool Value) {
    if (auto* m = static_cast<QPlainTextEdit*>(Widget()))
        m->setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// ---- TListBox -------------------------------------------------------------------

TListBox::TListBox(TComponent* AOwner) : TWinControl(AOwner, NewWidget<QListWidget>()) {
    auto* l = static_cast<QListWidget*>(Widget());
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the user's choice is a change, as with the combo box.
    QObject::connect(l, &QListWidget::itemPressed, l, [this] {
        Safe([this] {
            if (OnChange) OnChange(this);
        });
    });
}

TListBox::~TListBox() = default;

TStrings& TListBox::Items() {
    if (!FItems) FItems = std::make_unique<WidgetStrings>(Widget());
    return *FItems;
}

void TListBox::SetItems(const std::vector<std::string>& Values) {
    ClearItems();
    for (const auto& v : Values)
        AddItem(v);
}

void TListBox::AddItem(const std::string& Value) {
    if (auto* l = static_cast<QListWidget*>(Widget())) l->addItem(Q(Value));
}

void TListBox::ClearItems() {
    if (auto* l = static_cast<QListWidget*>(Widget())) l->clear();
}

int TListBox::ItemCount() const {
    auto* l = static_cast<QListWidget*>(Widget());
    return l ? l->count() : 0;
}

// With single selection the selected row counts, since Qt can keep a current row that is not
// selected. With multiple selection it is the row that has the focus, whether selected or not.
int TListBox::ItemIndex() const {
    auto* l = static_cast<QListWidget*>(Widget());
    if (!l) return -1;
    if (!MultiSelect()) {
        auto sel = l->selectedItems();
        return sel.isEmpty() ? -1 : l->row(sel.first());
    }
    return l->currentRow();
}

void TListBox::SetItemIndex(int Value) {
    auto* l = static_cast<QListWidget*>(Widget());
    if (!l) return;
    if (Value < 0) {
        l->setCurrentRow(-1);
        if (!MultiSelect()) l->clearSelection();
        return;
    }
    CheckIndex(Value);
    // NoUpdate moves the focus row without touching the selection; a plain setCurrentRow would
    // replace the rows the user has picked.
    if (MultiSelect())
        l->setCurrentRow(Value, QItemSelectionModel::NoUpdate);
    else
        l->setCurrentRow(Value);
}

bool TListBox::MultiSelect() const {
    auto* l = static_cast<QListWidget*>(Widget());
    return l && l->selectionMode() == QAbstractItemView::ExtendedSelection;
}

void TListBox::SetMultiSelect(bool Value) {
    if (auto* l = static_cast<QListWidget*>(Widget()))
        l->setSelectionMode(Value ? QAbstractItemView::ExtendedSelection
                                  : QAbstractItemView::SingleSelection);
}

// Without a widget ItemCount is 0, so every index raises. Selected and SetSelected rely on this
// when they use the widget without testing it.
void TListBox::CheckIndex(int Index) const {
    if (Index < 0 || Index >= ItemCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

bool TListBox::Selected(int Index) const {
    CheckIndex(Index);
    return static_cast<QListWidget*>(Widget())->item(Index)->isSelected();
}

void TListBox::SetSelected(int Index, bool Value) {
    CheckIndex(Index);
    auto* l = static_cast<QListWidget*>(Widget());
    // Setting an item selected does not clear the others by itself. Moving the choice from row 2
    // to row 4 therefore clears first, so that one row stays selected.
    if (!MultiSelect() && Value) l->clearSelection();
    l->item(Index)->setSelected(Value);
}

int TListBox::SelCount() const {
    // The count has a meaning only with multiple selection; -1 tells the caller that the box is
    // not in that mode. It also covers a missing widget, for which MultiSelect is false.
    if (!MultiSelect()) return -1;
    return static_cast<int>(static_cast<QListWidget*>(Widget())->selectedItems().size());
}

// ---- TRadioButton ---------------------------------------------------------------

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner, NewWidget<QRadioButton>()) {
    auto* r = static_cast<QRadioButton*>(Widget());
    // clicked is not emitted by setChecked, so SetChecked changes the button without raising
    // OnClick.
    QObject::connect(r, &QRadioButton::clicked, r, [this] {
        Safe([this] {
            if (OnClick) OnClick(this);
        });
    });
}

void TRadioButton::SetCaption(const std::string& Value) {
    TControl::SetCaption(Value);
    if (auto* r = static_cast<QRadioButton*>(Widget())) r->setText(Q(Value));
}

bool TRadioButton::Checked() const {
    auto* r = static_cast<QRadioButton*>(Widget());
    return r && r->isChecked();
}

void TRadioButton::SetChecked(bool Value) {
    auto* r = static_cast<QRadioButton*>(Widget());
    if (!r) return;
    // An exclusive button cannot be cleared by itself.
    r->setAutoExclusive(false);
    r->setChecked(Value);
    r->setAutoExclusive(true);
    // With exclusivity off, Qt did not clear the button's neighbours, and switching it on again
    // does not either. If A was checked and B has just been set, both are checked until this loop
    // clears A. Only direct children of the same parent count as one group.
    if (Value && r->parentWidget())
        for (auto* other : r->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
            if (other != r && other->autoExclusive()) {
                other->setAutoExclusive(false);
                other->setChecked(false);
                other->setAutoExclusive(true);
            }
}

// ---- TScrollBox -----------------------------------------------------------------

// The scrolled area: at least as large as the view and as the rectangle
// its children cover, so that every child can be scrolled to.
struct ScrollContents : QWidget {
    using QWidget::QWidget;
    bool event(QEvent* e) override {
        // Each child widget is watched from the moment it arrives, so its later moves, resizes,
        // shows and hides lead to a new Fit.
        if (e->type() == QEvent::ChildAdded)
            if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
                w->installEventFilter(this);
        if (e->type() == QEvent::ChildRemoved) Fit();
        return QWidget::event(e);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            Fit();
            break;
        default:
            break;
        }
        // The filter only observes; returning true would keep the event from the child.
        return false;
    }
    // Hidden children do not count. QRect's right and bottom are the last pixels inside, hence the
    // + 1: children of 50 by 20 at 10,10 and 30 by 30 at 0,100 give 59 and 129, so the minimum is
    // 60 by 130. With no visible child the empty rectangle gives 0 by 0.
    void Fit() {
        QRect r;
        for (auto* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!w->isHidden()) r |= w->geometry();
        setMinimumSize(std::max(0, r.right() + 1), std::max(0, r.bottom() + 1));
    }
};

TScrollBox::TScrollBox(TComponent* AOwner) : TWinControl(AOwner, NewWidget<QScrollArea>()) {
    auto* a = static_cast<QScrollArea*>(Widget());
    // The area stretches its content to fill the view but not below the content's minimum size,
    // which is what Fit sets; scroll bars appear once that minimum exceeds the view.
    a->setWidgetResizable(true);
    a->setWidget(new ScrollContents);
}

// Child widgets belong in the scrolled content, not in the area itself; only there does Fit
// measure them.
QWidget* TScrollBox::ClientWidget() const {
    auto* a = static_cast<QScrollArea*>(Widget());
    return a ? a->widget() : nullptr;
}

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner, NewWidget<QCheckBox>()) {
    auto* c = static_cast<QCheckBox*>(Widget());
    // toggled reports each change of state, so SetChecked raises OnChange too, but not when the
    // box already has that value.
    QObject::connect(c, &QCheckBox::toggled, c, [this] {
        Safe([this] {
            if (OnChange) OnChange(this);
        });
    });
}

void TCheckBox::SetCaption(const std::string& Value) {
    TControl::SetCaption(Value);
    if (auto* c = static_cast<QCheckBox*>(Widget())) c->setText(Q(Value));
}

bool TCheckBox::Checked() const {
    auto* c = static_cast<QCheckBox*>(Widget());
    return c && c->isChecked();
}

void TCheckBox::SetChecked(bool Value) {
    if (auto* c = static_cast<QCheckBox*>(Widget())) c->setChecked(Value);
}

TRadioGroup::TRadioGroup(TComponent* AOwner) : TWinControl(AOwner, NewWidget<QGroupBox>()) {
    auto* g = static_cast<QGroupBox*>(Widget());
    new QGridLayout(g);
    auto* buttons = new QButtonGroup(g);
    // Rebuild, ItemIndex and SetItemIndex find the button group again by this name, so it has to
    // stay the same in all of them.
    buttons->setObjectName("buttons");
    QObject::connect(buttons, &QButtonGroup::idClicked, g, [this] {
        Safe([this] {
            // OnChange comes first, and both share one Safe call: an exception from OnChange skips
            // OnClick.
            if (OnChange) OnChange(this);
            if (OnClick) OnClick(this);
        });
    });
}

TRadioGroup::~TRadioGroup() = default;

void TRadioGroup::SetCaption(const std::string& Value) {
    TControl::SetCaption(Value);
    if (auto* g = static_cast<QGroupBox*>(Widget())) g->setTitle(Q(Value));
}

void TRadioGroup::SetItems(const std::vector<std::string>& Values) {
    FItems = Values;
    Rebuild();
}

void TRadioGroup::SetColumns(int Value) {
    // At least one column, because Rebuild divides by this number.
    FColumns = std::max(1, Value);
    Rebuild();
}

// Throws away all buttons and makes new ones from FItems, each with its index as its id. The
// choice is kept by position, not by caption: with item 4 chosen, a new list of three items leaves
// nothing checked.
void TRadioGroup::Rebuild() {
    auto* g = static_cast<QGroupBox*>(Widget());
    if (!g) return;
    auto* buttons = g->findChild<QButtonGroup*>("buttons");
    auto* layout = static_cast<QGridLayout*>(g->layout());
    int keep = buttons->checkedId();
    for (QAbstractButton* b : buttons->buttons()) {
        buttons->removeButton(b);
        delete b;
    }
    layout->setContentsMargins(4, 2, 4, 2);
    for (int i = 0; i < static_cast<int>(FItems.size()); ++i) {
        auto* r = new QRadioButton(Q(FItems[i]), g);
        buttons->addButton(r, i);
        // Fills row by row: with two columns, item 3 goes to row 1, column 1.
        layout->addWidget(r, i / FColumns, i % FColumns);
    }
    if (keep >= 0 && keep < static_cast<int>(FItems.size())) buttons->button(keep)->setChecked(true);
}

int TRadioGroup::ItemIndex() const {
    auto* g = static_cast<QGroupBox*>(Widget());
    return g ? g->findChild<QButtonGroup*>("buttons")->checkedId() : -1;
}

void TRadioGroup::SetItemIndex(int Value) {
    auto* g = static_cast<QGroupBox*>(Widget());
    if (!g) return;
    auto* buttons = g->findChild<QButtonGroup*>("buttons");
    if (Value < 0 || Value >= static_cast<int>(FItems.size())) {
        // An exclusive group cannot be emptied while exclusive.
        buttons->setExclusive(false);
        for (QAbstractButton* b : buttons->buttons())
            b->setChecked(false);
        buttons->setExclusive(true);
        return;
    }
    buttons->button(Value)->setChecked(true);
}

TImage::TImage(TComponent* AOwner) : TControl(AOwner, NewWidget<QLabel>()) {}

void TImage::SetStretch(bool Value) {
    FStretch = Value;
    if (auto* l = static_cast<QLabel*>(Widget())) l->setScaledContents(Value);
}

void TImage::LoadFromFile(const std::string& FileName) {
    FPicture.LoadFromFile(FileName);
    PictureChanged();
}

void TImage::PictureChanged() {
    auto* l = static_cast<QLabel*>(Widget());
    if (!l) return;
    // The cast gives null for an empty picture as well as for a graphic that is not a raster, and
    // either way the label is cleared.
    auto* r = dynamic_cast<TRasterGraphic*>(FPicture.Graphic());
    if (!r) {
        l->setPixmap(QPixmap());
        return;
    }
    // The label gets a pixmap of its own, so a later change to the picture shows only after
    // PictureChanged is called again.
    l->setPixmap(QPixmap::fromImage(r->Data().Image));
}

// ---- Menus ----------------------------------------------------------------------------

struct TMenuItem::Impl {
    std::unique_ptr<QAction> Action;
    std::unique_ptr<QMenu> Submenu;
};

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FImpl(std::make_unique<Impl>()) {
    gui::EnsureWidgetApplication();
    FImpl->Action = std::make_unique<QAction>();
    QObject::connect(FImpl->Action.get(), &QAction::triggered, FImpl->Action.get(), [this] {
        // Exceptions must not travel through Qt's event handling, so they are caught here and
        // handed to the application.
        try {
            // The application's command handler may take the command first.
            if (gui::ApplicationActionExecute(this)) return;
            if (OnClick) OnClick(this);
        } catch (...) {
            gui::HandleException(this, std::current_exception());
        }
    });
}

TMenuItem::~TMenuItem() = default;

bool TMenuItem::InitiateAction() {
    return gui::ApplicationActionUpdate(this);
}

void TMenuItem::InitiateActions() {
    // A handler may change the submenu: walk a copy.
    const std::vector<TMenuItem*> items = FItems;
    for (TMenuItem* i : items)
        i->InitiateAction();
}

void TMenuItem::SetCaption(const std::string& Value) {
    FCaption = Value;
    FImpl->Action->setText(Q(Value));
    if (FImpl->Submenu) FImpl->Submenu->setTitle(Q(Value));
}

void TMenuItem::SetEnabled(bool Value) {
    FEnabled = Value;
    FImpl->Action->setEnabled(Value);
}

void TMenuItem::SetVisible(bool Value) {
    FVisible = Value;
    FImpl->Action->setVisible(Value);
}

void TMenuItem::SetShortCut(const std::string& Value) {
    FShortCut = Value;
    // Shown beside the caption only: the window that owns the menu decides
    // what the keys do.
    FImpl->Action->setShortcut(QKeySequence(Q(Value)));
    FImpl->Action->setShortcutContext(Qt::WidgetShortcut);
}

void TMenuItem::SetDefault(bool Value) {
    FDefault = Value;
    QFont f = FImpl->Action->font();
    f.setBold(Value);
    FImpl->Action->setFont(f);
}

// The first item turns this entry into a submenu, whose title later follows SetCaption. Neither
// FItems nor the Qt menu takes ownership of Item. The items are refreshed each time the submenu is
// about to open.
void TMenuItem::Add(TMenuItem* Item) {
    FItems.push_back(Item);
    if (!FImpl->Submenu) {
        FImpl->Submenu = std::make_unique<QMenu>(Q(FCaption));
        FImpl->Action->setMenu(FImpl->Submenu.get());
        QObject::connect(FImpl->Submenu.get(), &QMenu::aboutToShow, FImpl->Action.get(),
                         [this] { InitiateActions(); });
    }
    FImpl->Submenu->addAction(Item->Action());
}

void TMenuItem::Click() {
    if (FEnabled) FImpl->Action->trigger();
}

QAction* TMenuItem::Action() const {
    return FImpl->Action.get();
}

// Puts the items present now into a menu owned by someone else; items added later do not appear in
// it. The connection is tied to this item's action, so it ends when the item is destroyed.
void TMenuItem::Attach(QMenu* Menu) {
    for (TMenuItem* i : FItems)
        Menu->addAction(i->Action());
    QObject::connect(Menu, &QMenu::aboutToShow, FImpl->Action.get(), [this] { InitiateActions(); });
}

namespace {
// One main menu for each form, with both pointers borrowed. Keeping the map inside a function
// means it is built on first use.
std::map<TForm*, TMainMenu*>& FormMenus() {
    static std::map<TForm*, TMainMenu*> menus;
    return menus;
}
} // namespace

namespace gui::gui_detail {

// A null Menu removes the entry. It has to be gone before the form is freed, because the idle pass
// calls Widget() on each form it finds here.
void SetFormMenu(TForm* Form, TMainMenu* Menu) {
    if (Menu)
        FormMenus()[Form] = Menu;
    else
        FormMenus().erase(Form);
}

void UpdateMenusOnIdle() {
    if (FormMenus().empty()) return;
    // A handler may close forms or change menus: walk a copy, and look each
    // one up again before it is used.
    const auto menus = FormMenus();
    for (const auto& [form, menu] : menus) {
        const auto at = FormMenus().find(form);
        if (at == FormMenus().end() || at->second != menu) continue;
        QWidget* w = form->Widget();
        // Forms that are not showing are skipped, which saves running update handlers for menus no
        // one can see.
        if (!w || !w->isVisible()) continue;
        std::vector<TMenuItem*> items;
        for (int i = 0; i < menu->Count(); ++i)
            items.push_back(menu->Items(i));
        // Only the visible top-level entries are refreshed here; those inside a submenu wait for
        // its aboutToShow.
        for (TMenuItem* i : items)
            if (i->Visible()) i->InitiateAction();
    }
}

} // namespace gui::gui_detail

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner) {}

TMainMenu::~TMainMenu() {
    // The whole map is searched, since the same menu may have been set for several forms. erase
    // returns the next entry, so the loop advances only when nothing was removed.
    for (auto at = FormMenus().begin(); at != FormMenus().end();)
        at = at->second == this ? FormMenus().erase(at) : std::next(at);
}

void TMainMenu::Add(TMenuItem* Item) {
    FItems.push_back(Item);
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner) {
    gui::EnsureWidgetApplication();
    FMenu = std::make_unique<QMenu>();
    QObject::connect(FMenu.get(), &QMenu::aboutToShow, FMenu.get(), [this] {
        // Walks a copy, as an update handler may add items to this menu.
        const std::vector<TMenuItem*> items = FItems;
        for (TMenuItem* i : items)
            i->InitiateAction();
    });
}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Add(TMenuItem* Item) {
    FItems.push_back(Item);
    FMenu->addAction(Item->Action());
}

// X and Y are screen coordinates. The call returns at once, while the menu is still open.
void TPopupMenu::Popup(int X, int Y) {
    FMenu->popup(QPoint(X, Y));
}

QMenu* TPopupMenu::Menu() const {
    return FMenu.get();
}

// ---- TTimer -------------------------------------------------------------------------------

struct TTimer::Impl {
    QTimer Timer;
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
    gui::EnsureWidgetApplication();
    FImpl = std::make_unique<Impl>();
    QObject::connect(&FImpl->Timer, &QTimer::timeout, &FImpl->Timer, [this] {
        try {
            if (OnTimer) OnTimer(this);
        } catch (...) {
            gui::HandleException(this, std::current_exception());
        }
    });
    // Applies the initial interval and enabled state, which needs FImpl to exist already.
    Update();
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(int Value) {
    FInterval = Value;
    Update();
}

void TTimer::SetEnabled(bool Value) {
    FEnabled = Value;
    Update();
}

void TTimer::Update() {
    // A new interval or a new start counts from now, as the framework's.
    FImpl->Timer.stop();
    // An interval of 0 or less leaves the timer stopped; Qt would otherwise treat 0 as firing
    // whenever the event loop is free.
    if (FEnabled && FInterval > 0) FImpl->Timer.start(FInterval);
}
