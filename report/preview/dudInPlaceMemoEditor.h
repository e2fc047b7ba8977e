// Typing over a memo's text where it stands, in a floating edit box.
#pragma once

#include "report/dudInPlaceEditors.h"

class TMemo;

// An editor that edits its object in an edit box laid over it in the host
// window. The box is made with the editor, hidden, and freed with it.
// Ctrl+Enter or leaving the box commits; Esc discards; Enter breaks the
// line. A commit that changed the text tells the host (finish callback
// with refresh and modified set).
class TdudInPlaceMemoEditorBase : public TdudInPlaceEditor {
public:
    TdudInPlaceMemoEditorBase(const TdudClassInfo* aClassRef, TWinControl* aOwner);
    ~TdudInPlaceMemoEditorBase() override;
    const char* ClassName() const noexcept override { return "TdudInPlaceMemoEditorBase"; }

    bool HasCustomEditor() override { return true; }
    // Starts an edit when the host's text tool is on, or on a preview click
    // with Alt held; the object's own handling still runs.
    bool DoMouseUp(int X, int Y, TMouseButton Button, TShiftState Shift,
                   TdudInteractiveEventsParams& EventParams) override;
    // The wheel stays with the box while it shows.
    bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos,
                      TdudInteractiveEventsParams& EventParams) override;
    void EditInPlace(TComponent* aParent, const TRect& aRect) override;
    // Ends the edit; answers whether it changed the object.
    bool EditInPlaceDone() override;
    void FinalizeUI(TdudInteractiveEventsParams& EventParams) override;

    virtual void InitControlFromComponent() {}
    virtual void InitComponentFromControl() {}
    // The edit box (made once, in the constructor).
    TMemo* EditBox() const { return FInPlaceMemo.get(); }
    bool Edited() const { return FEdited; }

protected:
    virtual std::unique_ptr<TMemo> CreateMemo() = 0;
    // Called by the constructors of the concrete editors.
    void MakeEditBox();
    std::unique_ptr<TMemo> FInPlaceMemo;
    bool FEdited = false;
    // The box's text differs from what it was given.
    bool FModified = false;
    bool FFilling = false;

private:
    void EndEdit();
    bool FEnding = false;
    bool FDestroying = false;
};

class TdudInPlaceTextEditorBase : public TdudInPlaceMemoEditorBase {
public:
    using TdudInPlaceMemoEditorBase::TdudInPlaceMemoEditorBase;
    const char* ClassName() const noexcept override { return "TdudInPlaceTextEditorBase"; }

protected:
    std::unique_ptr<TMemo> CreateMemo() override;
};

// The memo's text in the box: word wrap as the memo's, the memo's font at
// the host's zoom.
class TdudInPlaceMemoEditor : public TdudInPlaceTextEditorBase {
public:
    TdudInPlaceMemoEditor(const TdudClassInfo* aClassRef, TWinControl* aOwner);
    const char* ClassName() const noexcept override { return "TdudInPlaceMemoEditor"; }
    static const TdudInPlaceEditorClass* EditorClass();
    void InitControlFromComponent() override;
    void InitComponentFromControl() override;
};
