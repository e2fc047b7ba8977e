// Copy and paste of report objects' content through the system clipboard:
// one memo's text, or several memos at once as a grid of tab- and
// line-separated text laid out like the objects on the page.
#pragma once

#include "report/dudInPlaceEditors.h"

// Group copy and paste for several selected objects: the objects, in page
// order, become cells of rows and columns of one clipboard text, and such
// a text fills the objects cell by cell. One object alone goes through
// CopyContent and PasteContent.
class TdudInPlaceBaseCopyPasteEditor : public TdudInPlaceEditor {
public:
    using TdudInPlaceEditor::TdudInPlaceEditor;
    const char* ClassName() const noexcept override { return "TdudInPlaceBaseCopyPasteEditor"; }
    void CopyGoupContent(TObject* CopyFrom, TdudInteractiveEventsParams& EventParams, TStream* Buffer,
                         TdudCopyPasteType CopyAs) override;
    void PasteGoupContent(TObject* PasteTo, TdudInteractiveEventsParams& EventParams, TStream* Buffer,
                          TdudCopyPasteType PasteAs) override;
};

// A memo's text as clipboard text. With a buffer (a group copy or paste)
// the text travels as UTF-16: written as the lines joined by spaces, read
// with a byte-order mark.
class TdudInPlaceMemoCopyPasteEditor : public TdudInPlaceBaseCopyPasteEditor {
public:
    using TdudInPlaceBaseCopyPasteEditor::TdudInPlaceBaseCopyPasteEditor;
    const char* ClassName() const noexcept override { return "TdudInPlaceMemoCopyPasteEditor"; }
    static const TdudInPlaceEditorClass* EditorClass();

    TdudCopyPasteType DefaultContentType() override { return cptText; }
    bool IsPasteAvailable(TObject* PasteTo, TdudInteractiveEventsParams& EventParams,
                          TdudCopyPasteType PasteAs) override;
    void CopyContent(TObject* CopyFrom, TdudInteractiveEventsParams& EventParams, TStream* Buffer,
                     TdudCopyPasteType CopyAs) override;
    void PasteContent(TObject* PasteTo, TdudInteractiveEventsParams& EventParams, TStream* Buffer,
                      TdudCopyPasteType PasteAs) override;
};

// A picture object's picture through the clipboard; a paste with several
// objects selected gives it to every selected picture object.
class TdudInPlacePictureCopyPasteEditor : public TdudInPlaceEditor {
public:
    using TdudInPlaceEditor::TdudInPlaceEditor;
    const char* ClassName() const noexcept override { return "TdudInPlacePictureCopyPasteEditor"; }
    static const TdudInPlaceEditorClass* EditorClass();

    bool IsPasteAvailable(TObject* PasteTo, TdudInteractiveEventsParams& EventParams,
                          TdudCopyPasteType PasteAs) override;
    void CopyContent(TObject* CopyFrom, TdudInteractiveEventsParams& EventParams, TStream* Buffer,
                     TdudCopyPasteType CopyAs) override;
    void PasteContent(TObject* PasteTo, TdudInteractiveEventsParams& EventParams, TStream* Buffer,
                      TdudCopyPasteType PasteAs) override;
};

// Registers the in-place editors with the process-wide registry (once).
void dudRegisterInPlaceEditors();
