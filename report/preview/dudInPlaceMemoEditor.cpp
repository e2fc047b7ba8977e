// The memo text editor: an edit box laid over a memo in the host window.
#include "report/preview/dudInPlaceMemoEditor.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

#include "gui/Controls.h"
#include "report/dudViews.h"

namespace {
// Rounds to the nearest whole pixel, exact halves to the even one.
int Round(double V) {
    return static_cast<int>(std::nearbyint(V));
}
// The edit box lines its text up as the memo does; a justified memo is
// edited centred, as the box cannot justify.
Qt::Alignment EditAlignment(TdudHAlign Align) {
    switch (Align) {
    case haRight:
        return Qt::AlignRight;
    case haCenter:
    case haBlock:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}
// Changes a copy of the document's default option, so settings such as the wrap mode survive. The
// cast is unchecked: the box's widget must be a QPlainTextEdit.
void SetEditAlignment(TMemo& Box, TdudHAlign Align) {
    auto* edit = static_cast<QPlainTextEdit*>(Box.Widget());
    if (!edit) return;
    QTextOption option = edit->document()->defaultTextOption();
    option.setAlignment(EditAlignment(Align));
    edit->document()->setDefaultTextOption(option);
}
constexpr int kEnter = 13;
constexpr int kEscape = 27;
} // namespace

TdudInPlaceMemoEditorBase::TdudInPlaceMemoEditorBase(const TdudClassInfo* aClassRef, TWinControl* aOwner)
    : TdudInPlaceEditor(aClassRef, aOwner) {}

// Has to be called from a derived constructor, because CreateMemo is virtual and the base
// constructor could not reach its override. Leaving the box or pressing Ctrl+Enter keeps the text;
// Escape clears FModified first, so EndEdit just hides the box.
void TdudInPlaceMemoEditorBase::MakeEditBox() {
    FInPlaceMemo = CreateMemo();
    TMemo* box = FInPlaceMemo.get();
    box->SetVisible(false);
    box->SetWordWrap(false);
    if (FOwner) box->SetParent(FOwner);
    box->OnExit = [this](TObject*) { EndEdit(); };
    box->OnChange = [this](TObject*) {
        // Filling the box from the object also fires OnChange and must not count as an edit.
        if (!FFilling) FModified = true;
    };
    box->OnKeyDown = [this](TObject*, int& Key, TShiftState Shift) {
        if (Key == kEnter && (Shift & ssCtrl)) {
            Key = 0;
            EndEdit();
        } else if (Key == kEscape) {
            Key = 0;
            FModified = false;
            EndEdit();
        }
    };
}

TdudInPlaceMemoEditorBase::~TdudInPlaceMemoEditorBase() {
    // Makes EndEdit do nothing from here on: the derived part that copies the text back is already
    // destroyed, and hiding or freeing the box may still fire OnExit.
    FDestroying = true;
    // The object is let go here, while the box still exists: the base
    // destructor would find it gone.
    Locked = false;
    SetComponent(nullptr);
    FInPlaceMemo.reset();
}

bool TdudInPlaceMemoEditorBase::DoMouseUp(int, int, TMouseButton, TShiftState Shift,
                                          TdudInteractiveEventsParams& EventParams) {
    // Stored before EditInPlaceDone, which may have to report an edit that is still open.
    OnFinishInPlace = EventParams.OnFinish;
    EditInPlaceDone();
    const bool textTool = EventParams.EditMode == dtText;
    const bool altInPreview = EventParams.EventSender == esPreview && (Shift & ssAlt) && FComponent &&
                              !dudIn(FComponent->Restrictions(), rfDontEditInPreview);
    // The text tool opens the box on any object; Alt does so only in the preview and only where
    // the object's restrictions permit.
    if (FComponent && (textTool || altInPreview))
        EditInPlace(dynamic_cast<TComponent*>(EventParams.Sender), TRect{});
    return false;
}

bool TdudInPlaceMemoEditorBase::DoMouseWheel(TShiftState, int, TPoint, TdudInteractiveEventsParams&) {
    return FInPlaceMemo && FInPlaceMemo->Visible();
}

void TdudInPlaceMemoEditorBase::EditInPlace(TComponent*, const TRect&) {
    if (!FComponent || !FInPlaceMemo) return;
    TMemo* box = FInPlaceMemo.get();
    const double l = FComponent->AbsLeft(), t = FComponent->AbsTop();
    // The passed rectangle is not used: the object's own place at the
    // host's zoom is.
    const int left = Round(l * FScale) + Round(FOffsetX);
    const int top = Round(t * FScale) + Round(FOffsetY);
    // The extra pixel makes the box reach just past the object. With left 10, width 15, scale 2
    // and offset 5 it runs from 25 to 56, 31 pixels for an object of 30.
    const int right = Round((l + FComponent->Width()) * FScale + 1) + Round(FOffsetX);
    const int bottom = Round((t + FComponent->Height()) * FScale + 1) + Round(FOffsetY);
    box->SetBounds(left, top, right - left, bottom - top);
    FFilling = true;
    InitControlFromComponent();
    FFilling = false;
    // An object without a colour of its own is edited on white.
    TColor color = clWhite;
    if (auto* v = dynamic_cast<TdudView*>(FComponent))
        if (v->Color() != clNone) color = v->Color();
    box->SetColor(color);
    // Both flags describe the session that starts here, so results of the previous one are
    // dropped.
    FModified = false;
    FEdited = false;
    box->SetVisible(true);
    box->BringToFront();
    box->SetFocus();
}

void TdudInPlaceMemoEditorBase::EndEdit() {
    // Hiding the box can take its focus and fire OnExit, which calls this method again; FEnding
    // stops that second round.
    if (FDestroying || FEnding || !FInPlaceMemo) return;
    FEnding = true;
    if (FModified && FComponent) {
        // The text goes into the object before DoFinishInPlace, so the host already finds the new
        // content when it is told.
        InitComponentFromControl();
        DoFinishInPlace(FComponent, true, true);
        FModified = false;
        FEdited = true;
    }
    FInPlaceMemo->SetVisible(false);
    FEnding = false;
}

bool TdudInPlaceMemoEditorBase::EditInPlaceDone() {
    EndEdit();
    // Stays true after a saved edit until EditInPlace starts the next one.
    return FEdited;
}

void TdudInPlaceMemoEditorBase::FinalizeUI(TdudInteractiveEventsParams& EventParams) {
    TdudInPlaceEditor::FinalizeUI(EventParams);
    // EditInPlaceDone has to stand on the left: behind a Refresh that is already true it would be
    // skipped and the box would stay open.
    EventParams.Refresh = EditInPlaceDone() || EventParams.Refresh;
}

std::unique_ptr<TMemo> TdudInPlaceTextEditorBase::CreateMemo() {
    // Created without an owner, so the unique_ptr alone frees it.
    return std::make_unique<TMemo>(nullptr);
}

TdudInPlaceMemoEditor::TdudInPlaceMemoEditor(const TdudClassInfo* aClassRef, TWinControl* aOwner)
    : TdudInPlaceTextEditorBase(aClassRef, aOwner) {
    // Safe to call here, as CreateMemo comes from a base class that is already constructed.
    MakeEditBox();
}

const TdudInPlaceEditorClass* TdudInPlaceMemoEditor::EditorClass() {
    static const TdudInPlaceEditorClass cls{
        "TdudInPlaceMemoEditor", [](const TdudClassInfo* ClassRef, TWinControl* Owner) {
            return std::make_unique<TdudInPlaceMemoEditor>(ClassRef, Owner);
        }};
    return &cls;
}

void TdudInPlaceMemoEditor::InitControlFromComponent() {
    auto* memo = dynamic_cast<TdudCustomMemoView*>(FComponent);
    if (!memo) return;
    TMemo* box = FInPlaceMemo.get();
    box->SetWordWrap(memo->WordWrap);
    SetEditAlignment(*box, memo->HAlign);
    std::string text = memo->Text();
    // One trailing line break is not shown.
    if (!text.empty() && text.back() == '\n') text.resize(text.size() >= 2 ? text.size() - 2 : 0);
    box->SetText(text);
    box->Font().Assign(&memo->Font());
    // Comes after Assign, which would overwrite it with the unscaled height. A height of -13 at
    // scale 1.5 gives -19.5, rounded to -20.
    box->Font().SetHeight(Round(memo->Font().Height() * FScale));
}

void TdudInPlaceMemoEditor::InitComponentFromControl() {
    // Reached from EndEdit only when the text was changed, so an untouched memo keeps its text
    // exactly, trailing break included.
    if (auto* memo = dynamic_cast<TdudCustomMemoView*>(FComponent)) memo->SetText(FInPlaceMemo->Text());
}
