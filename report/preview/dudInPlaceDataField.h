// Choosing a memo's or picture's data field from a drop-down list of the
// fields of its data band's data set.
#pragma once

#include "report/dudInPlaceEditors.h"

class TdudBand;
class TdudDataSet;
class TdudPopupForm;
class TListBox;

// The data tree a designer drags fields from, as the editors see it: the
// selected nodes in the order they were selected, each with its text and,
// for a field, the data set it belongs to (nullptr for other nodes).
class TdudDataTreeSource : public TObject {
public:
    const char* ClassName() const noexcept override { return "TdudDataTreeSource"; }
    virtual int SelectedCount() const = 0;
    virtual std::string NodeText(int Index) const = 0;
    virtual TdudDataSet* NodeDataSet(int Index) const = 0;
};

// A drop-down button at the top right of an object inside a data band with
// a data set (drawn by DrawCustomEditor). A mouse-down on it opens a list
// of the data set's fields; a click on a field binds the object (and every
// selected object of its class) to that data set and field. While the list
// is open the editor is Locked to its object; when the list goes, the host
// is told (finish callback: refresh, modified when a field was chosen).
class TdudInPlaceDataFiledEditor : public TdudInPlaceEditor {
public:
    TdudInPlaceDataFiledEditor(const TdudClassInfo* aClassRef, TWinControl* aOwner);
    ~TdudInPlaceDataFiledEditor() override;
    const char* ClassName() const noexcept override { return "TdudInPlaceDataFiledEditor"; }
    static const TdudInPlaceEditorClass* EditorClass();

    void InitializeUI(TdudInteractiveEventsParams& EventParams) override;
    void FinalizeUI(TdudInteractiveEventsParams& EventParams) override;
    void DrawCustomEditor(TCanvas& aCanvas, const TRect& aRect) override;
    bool DoMouseDown(int X, int Y, TMouseButton Button, TShiftState Shift,
                     TdudInteractiveEventsParams& EventParams) override;
    bool DoMouseMove(int, int, TShiftState, TdudInteractiveEventsParams&) override { return false; }
    // Fields dragged from a data tree onto a view: one binds it, several
    // onto a memo become its text, one bracketed field each.
    bool DoCustomDragOver(TObject* Source, int X, int Y, TdudDragState State, bool& Accept,
                          TdudInteractiveEventsParams& EventParams) override;
    bool DoCustomDragDrop(TObject* Source, int X, int Y, TdudInteractiveEventsParams& EventParams) override;

    // The button's side in device pixels: 16 at 96 per inch, growing with
    // the density but never taller than the object, always even.
    int GetButtonSize() const;
    // The data set of the nearest data band around the object.
    TdudDataSet* GetParentDS() const;
    // Opens the list when the host point (device pixels) is on the button.
    bool ShowPopup(int X, int Y);
    // The list while it is open (nullptr otherwise).
    TdudPopupForm* PopupForm() const { return FPopupForm; }
    TListBox* ListBox() const { return FListBox; }
    bool DrawButton() const { return FDrawButton; }

private:
    void UpdateRect();
    void FieldChosen();
    TdudPopupForm* FPopupForm = nullptr;
    TListBox* FListBox = nullptr;
    bool FDrawDropDown = false;
    bool FDrawButton = false;
    bool FDRawDragDrop = false;
    // The object's place in the host, device pixels.
    TRect FRect{};
    bool FModified = false;
};

// Fields dropped on a master data band's header strip in a designer go to
// the band's objects: the i-th node (counted from the last selected) to
// the child whose IndexTag is i + 1.
class TdudInPlaceBandEditor : public TdudInPlaceEditor {
public:
    using TdudInPlaceEditor::TdudInPlaceEditor;
    const char* ClassName() const noexcept override { return "TdudInPlaceBandEditor"; }
    static const TdudInPlaceEditorClass* EditorClass();

    bool HasCustomEditor() override { return false; }
    bool DoCustomDragOver(TObject* Source, int X, int Y, TdudDragState State, bool& Accept,
                          TdudInteractiveEventsParams& EventParams) override;
    bool DoCustomDragDrop(TObject* Source, int X, int Y, TdudInteractiveEventsParams& EventParams) override;
    void DrawCustomEditor(TCanvas& aCanvas, const TRect& aRect) override;
    void FinalizeUI(TdudInteractiveEventsParams& EventParams) override;
    bool DrawDragDrop() const { return FDrawDragDrop; }

private:
    bool FDrawDragDrop = false;
};
