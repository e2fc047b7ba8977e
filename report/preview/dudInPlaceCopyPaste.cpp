// Clipboard editors: a memo's text, and the grid text of several memos.
#include "report/preview/dudInPlaceCopyPaste.h"
#include "report/preview/dudInPlaceDataField.h"
#include "report/preview/dudInPlaceMemoEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "gui/Clipboard.h"
#include "report/dudBands.h"
#include "report/dudClass.h"
#include "report/dudViews.h"

namespace {

// Objects in page order: rows by absolute top, then by absolute left, as
// texts that sort like the numbers (a negative coordinate first).
std::vector<TdudComponent*> InPageOrder(TList* Selection) {
    // The number is padded with blanks to nine places, and a blank sorts before a digit: 9.5
    // becomes "     9.50" and 10 becomes "    10.00", so 9.5 comes first, where unpadded text
    // would put "10" before "9". The top's key stands in front of the left's, so the left decides
    // only between tops that are equal after rounding to two decimals.
    std::vector<std::pair<std::string, TdudComponent*>> keyed;
    auto key = [](double V) { return std::string(V >= 0 ? "1" : "0") + Format("%9.2f", {std::fabs(V)}); };
    // Entries that are not report components are dropped, so the result can be shorter than the
    // selection, even empty.
    for (int i = 0; i < Selection->Count(); ++i)
        if (auto* c = dynamic_cast<TdudComponent*>(static_cast<TObject*>(Selection->Items(i))))
            keyed.emplace_back(UpperCase(key(c->AbsTop()) + key(c->AbsLeft())), c);
    // Only the keys are compared; objects with equal keys keep the order they were selected in.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TdudComponent*> result;
    for (auto& k : keyed)
        result.push_back(k.second);
    return result;
}

// The row and the column the walk over the objects is in.
struct Grid {
    // The extents are those of the object that opened the row or column; later objects in it do
    // not widen them.
    double RowTop = 0, RowBottom = 0, ColLeft = 0, ColRight = 0;
    void StartRow(TdudComponent* C) {
        RowTop = C->AbsTop();
        RowBottom = RowTop + C->Height();
        StartColumn(C);
    }
    void StartColumn(TdudComponent* C) {
        ColLeft = C->AbsLeft();
        ColRight = ColLeft + C->Width();
    }
    // The bottom edge is outside the row. After an object with top 10 and height 20, one at top 29
    // is in the same row and one at 30 opens a new one. An object of no height leaves an empty
    // range, so the next object starts a new row even at the same top.
    bool NewRow(TdudComponent* C) const { return C->AbsTop() < RowTop || C->AbsTop() >= RowBottom; }
    bool NewColumn(TdudComponent* C) const { return C->AbsLeft() < ColLeft || C->AbsLeft() >= ColRight; }
};

// The selection is put aside while the objects are handled one by one, and
// put back on every way out.
struct SelectionAside {
    TdudInteractiveEventsParams& P;
    TList* Saved;
    explicit SelectionAside(TdudInteractiveEventsParams& Params) : P(Params), Saved(Params.SelectionList) {
        // With no list set, the memo's PasteContent reads the cell from its stream; while a list
        // is there it takes the whole clipboard text instead.
        P.SelectionList = nullptr;
    }
    ~SelectionAside() { P.SelectionList = Saved; }
};

// The managers of the objects' classes, looked up again when the class changes.
struct Managers {
    const TdudComponentEditorsList* List;
    const char* Class = nullptr;
    TdudComponentEditorsManager* Current = nullptr;
    TdudComponentEditorsManager* For(TdudComponent* C) {
        // Only the latest class is remembered: memo, memo, picture takes two lookups, but memo,
        // picture, memo takes three. A null manager is remembered too. The class name is kept as a
        // pointer, so its text has to stay valid between calls.
        if (!Class || std::string(Class) != C->ClassName()) {
            Class = C->ClassName();
            Current = dudGetInPlaceEditor(List, C);
        }
        return Current;
    }
};

void WriteUtf16(TStream& S, const std::u16string& Text) {
    // Writes bare code units in the machine's byte order, without mark or terminator, so
    // successive calls simply join up in the stream.
    if (!Text.empty()) S.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size() * sizeof(char16_t)));
}

std::u16string ReadUtf16(TMemoryStream& S) {
    // Takes the stream from its start, whatever its position. The division drops an odd last byte:
    // 7 bytes give 3 characters.
    std::u16string text(static_cast<size_t>(S.Size()) / sizeof(char16_t), u'\0');
    if (!text.empty()) std::memcpy(text.data(), S.Memory(), text.size() * sizeof(char16_t));
    return text;
}

// Reads the cells of a clipboard text: a cell ends at a TAB or at a line
// feed after a carriage return (which stays in the cell).
class CellReader {
public:
    explicit CellReader(std::u16string Text) : FText(std::move(Text)) {}
    std::u16string Next(bool& TabEnded) {
        TabEnded = false;
        // TabEnded tells the caller whether the line goes on. "A", TAB, "B", CR LF, "C" gives "A"
        // with true, then "B" plus its CR with false, then "C" with false. A line feed without a
        // carriage return before it does not end a cell.
        for (size_t i = FPos; i < FText.size(); ++i) {
            if (FText[i] == u'\t') {
                std::u16string cell = FText.substr(FPos, i - FPos);
                FPos = i + 1;
                TabEnded = true;
                return cell;
            }
            if (FText[i] == u'\n' && i > FPos && FText[i - 1] == u'\r') {
                std::u16string cell = FText.substr(FPos, i - FPos);
                FPos = i + 1;
                return cell;
            }
        }
        // The last cell runs to the end of the text. Once the text is used up, further calls give
        // empty cells.
        std::u16string cell = FText.substr(std::min(FPos, FText.size()));
        FPos = FText.size();
        return cell;
    }
    // Passes over the rest of the current line.
    void SkipLine() {
        // For use only while the last cell ended at a TAB. After a cell that ended its line, the
        // position is already on the next line, and a skip would lose that one.
        for (size_t i = FPos; i < FText.size(); ++i)
            if (FText[i] == u'\n' && i > 0 && FText[i - 1] == u'\r') {
                FPos = i + 1;
                return;
            }
        FPos = FText.size();
    }

private:
    std::u16string FText;
    size_t FPos = 0;
};

void PasteCell(TdudComponentEditorsManager* M, TdudComponent* C, TdudInteractiveEventsParams& P,
               const std::u16string& Cell) {
    // The caller has already taken the cell from the text, so an object without a manager uses up
    // its cell and the following objects still get theirs.
    if (!M) return;
    TMemoryStream s;
    // The mark goes ahead of the cell's text; the memo's PasteContent takes one off again.
    const char16_t bom = 0xFEFF;
    s.WriteBuffer(&bom, sizeof(bom));
    WriteUtf16(s, Cell);
    M->PasteContent(C, P, &s, cptText);
}

} // namespace

// ---- Group copy and paste --------------------------------------------------------------------

void TdudInPlaceBaseCopyPasteEditor::CopyGoupContent(TObject* CopyFrom,
                                                     TdudInteractiveEventsParams& EventParams,
                                                     TStream* Buffer, TdudCopyPasteType CopyAs) {
    // Without several objects, or without the editors to handle them, this is a plain copy of
    // CopyFrom. The grid route below uses neither Buffer nor CopyAs: its result goes to the
    // clipboard as text.
    if (!EventParams.SelectionList || EventParams.SelectionList->Count() <= 1 || !FEditors) {
        CopyContent(CopyFrom, EventParams, Buffer, CopyAs);
        return;
    }
    // The order has to be taken before the selection is put aside, since the list is no longer in
    // EventParams after that.
    const std::vector<TdudComponent*> objects = InPageOrder(EventParams.SelectionList);
    SelectionAside aside(EventParams);
    TMemoryStream text;
    Managers managers{FEditors};
    Grid grid;
    for (size_t i = 0; i < objects.size(); ++i) {
        TdudComponent* c = objects[i];
        if (i == 0) {
            grid.StartRow(c);
        } else if (grid.NewRow(c)) {
            grid.StartRow(c);
            // Separators go before an object, not after it, so the text has none at its end: memos
            // A and B above C and D give A, TAB, B, CR LF, C, TAB, D.
            WriteUtf16(text, u"\r\n");
        } else if (grid.NewColumn(c)) {
            grid.StartColumn(c);
            WriteUtf16(text, u"\t");
        }
        // An object in the same row and column as the one before gets no separator, so both texts
        // run together in one cell. An object without a manager leaves its cell empty, but the
        // separators around it stay.
        if (TdudComponentEditorsManager* m = managers.For(c)) m->CopyContent(c, EventParams, &text, cptText);
    }
    gui::SetClipboardText(Utf16ToUtf8(ReadUtf16(text)));
}

void TdudInPlaceBaseCopyPasteEditor::PasteGoupContent(TObject* PasteTo,
                                                      TdudInteractiveEventsParams& EventParams,
                                                      TStream* Buffer, TdudCopyPasteType PasteAs) {
    if (!EventParams.SelectionList || EventParams.SelectionList->Count() <= 1 || !FEditors) {
        PasteContent(PasteTo, EventParams, Buffer, PasteAs);
        return;
    }
    const std::vector<TdudComponent*> objects = InPageOrder(EventParams.SelectionList);
    SelectionAside aside(EventParams);
    CellReader cells(Utf8ToUtf16(gui::ClipboardText()));
    Managers managers{FEditors};
    Grid grid;
    // How the last cell read ended: true while its line has more cells.
    bool tab = false;
    for (size_t i = 0; i < objects.size(); ++i) {
        TdudComponent* c = objects[i];
        // Starts empty for each object, so one that reads no cell keeps its content.
        std::u16string cell;
        if (i == 0) {
            grid.StartRow(c);
            cell = cells.Next(tab);
        } else if (grid.NewRow(c)) {
            grid.StartRow(c);
            // Cells of the line beyond the row's objects are not pasted.
            if (tab) cells.SkipLine();
            // With A and B above C and D, and the lines "1, 2, 3" and "4" on the clipboard, A gets
            // 1 and B gets 2. Cell 2 ended at a TAB, so 3 is skipped and C gets 4. That cell did
            // not end at a TAB, so D reads nothing and stays as it is.
            cell = cells.Next(tab);
        } else if (grid.NewColumn(c) && tab) {
            // Reached only while the line has cells left; otherwise the next line's first cell
            // would land in this row.
            grid.StartColumn(c);
            cell = cells.Next(tab);
        }
        if (!cell.empty()) PasteCell(managers.For(c), c, EventParams, cell);
    }
}

// ---- Memo text ---------------------------------------------------------------------------------

const TdudInPlaceEditorClass* TdudInPlaceMemoCopyPasteEditor::EditorClass() {
    // Built on the first call and kept until the program ends, so the pointer given out stays
    // valid for the registry.
    static const TdudInPlaceEditorClass cls{
        "TdudInPlaceMemoCopyPasteEditor", [](const TdudClassInfo* ClassRef, TWinControl* Owner) {
            return std::make_unique<TdudInPlaceMemoCopyPasteEditor>(ClassRef, Owner);
        }};
    return &cls;
}

bool TdudInPlaceMemoCopyPasteEditor::IsPasteAvailable(TObject*, TdudInteractiveEventsParams&,
                                                      TdudCopyPasteType) {
    return gui::ClipboardHasText();
}

void TdudInPlaceMemoCopyPasteEditor::CopyContent(TObject* CopyFrom, TdudInteractiveEventsParams&,
                                                 TStream* Buffer, TdudCopyPasteType CopyAs) {
    auto* memo = dynamic_cast<TdudCustomMemoView*>(CopyFrom);
    if (!memo || CopyAs != cptText) return;
    if (!Buffer) {
        gui::SetClipboardText(memo->Text());
        return;
    }
    // The memo's lines are joined with blanks because a line break between them would read as a
    // new row when the grid text is pasted. The copy straight to the clipboard above keeps the
    // memo's text as it is.
    std::string joined;
    for (int i = 0; i < memo->Memo().Count(); ++i)
        joined += (i ? " " : "") + memo->Memo()[i];
    WriteUtf16(*Buffer, Utf8ToUtf16(joined));
}

void TdudInPlaceMemoCopyPasteEditor::PasteContent(TObject* PasteTo, TdudInteractiveEventsParams& EventParams,
                                                  TStream* Buffer, TdudCopyPasteType) {
    // The host repaints and stores the object even when reading failed.
    EventParams.Refresh = true;
    EventParams.Modified = true;
    auto* memo = dynamic_cast<TdudCustomMemoView*>(PasteTo);
    if (!memo) return;
    // A selection list outweighs the stream: while one is set, the clipboard is read even if a
    // Buffer was passed.
    if (!Buffer || EventParams.SelectionList) {
        memo->SetText(gui::ClipboardText());
        return;
    }
    // PasteCell hands the stream over with its position at the end, where a read would find
    // nothing.
    Buffer->SetPosition(0);
    std::u16string text(static_cast<size_t>(Buffer->Size()) / sizeof(char16_t), u'\0');
    if (!text.empty()) Buffer->ReadBuffer(text.data(), static_cast<int64_t>(text.size() * sizeof(char16_t)));
    // Left in, the byte order mark would become the first character of the memo's text.
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    memo->SetText(Utf16ToUtf8(text));
}

// ---- Picture -----------------------------------------------------------------------------------

const TdudInPlaceEditorClass* TdudInPlacePictureCopyPasteEditor::EditorClass() {
    static const TdudInPlaceEditorClass cls{
        "TdudInPlacePictureCopyPasteEditor", [](const TdudClassInfo* ClassRef, TWinControl* Owner) {
            return std::make_unique<TdudInPlacePictureCopyPasteEditor>(ClassRef, Owner);
        }};
    return &cls;
}

bool TdudInPlacePictureCopyPasteEditor::IsPasteAvailable(TObject*, TdudInteractiveEventsParams&,
                                                         TdudCopyPasteType) {
    return gui::ClipboardHasPicture();
}

void TdudInPlacePictureCopyPasteEditor::CopyContent(TObject* CopyFrom, TdudInteractiveEventsParams&, TStream*,
                                                    TdudCopyPasteType) {
    auto* view = dynamic_cast<TdudPictureView*>(CopyFrom);
    // A view without a picture leaves the clipboard as it was.
    if (!view || !view->Picture().Graphic()) return;
    gui::SetClipboardPicture(*view->Picture().Graphic());
}

void TdudInPlacePictureCopyPasteEditor::PasteContent(TObject* PasteTo,
                                                     TdudInteractiveEventsParams& EventParams, TStream*,
                                                     TdudCopyPasteType) {
    TBitmap picture;
    const bool got = gui::ClipboardPicture(picture);
    auto take = [&](TObject* o) {
        // Objects that are not picture views are passed over, and when the clipboard gave no
        // picture the views keep theirs.
        if (auto* v = dynamic_cast<TdudPictureView*>(o); v && got) v->Picture().SetGraphic(&picture);
    };
    TList* selection = EventParams.SelectionList;
    // With several objects selected, the same picture goes to each picture view among them, and
    // PasteTo is not looked at.
    if (selection && selection->Count() > 1) {
        for (int i = 0; i < selection->Count(); ++i)
            take(static_cast<TObject*>(selection->Items(i)));
    } else {
        take(PasteTo);
    }
    EventParams.Refresh = true;
    EventParams.Modified = true;
}

void dudRegisterInPlaceEditors() {
    // The report classes are declared first: asking for one of them while
    // the engine declares its classes would start that again from within.
    dudInitializeReportEngine();
    // The static's initializer runs once, so calling this function again does not register the
    // editors twice. Nothing inside it may call this function, as entering a static's
    // initialization again from within is undefined.
    static const bool done = [] {
        // In the order a memo's editors are asked: its clipboard, its data
        // field, its text.
        dudRegEditorsClasses().Register(TdudMemoView::StaticClassInfo(),
                                        {TdudInPlaceMemoCopyPasteEditor::EditorClass()},
                                        {dudEditorEverywhere});
        dudRegEditorsClasses().Register(TdudPictureView::StaticClassInfo(),
                                        {TdudInPlacePictureCopyPasteEditor::EditorClass()},
                                        {dudEditorEverywhere});
        // The data field's drop-down works in a designer only.
        dudRegEditorsClasses().Register(
            TdudMemoView::StaticClassInfo(),
            {TdudInPlaceDataFiledEditor::EditorClass(), TdudInPlaceMemoEditor::EditorClass()},
            {dudEditorInDesigner, dudEditorEverywhere});
        // The two lists go together by position: in the call above, the data field's editor has
        // the designer mark and the memo's text editor the mark for everywhere.
        dudRegEditorsClasses().Register(TdudPictureView::StaticClassInfo(),
                                        {TdudInPlaceDataFiledEditor::EditorClass()}, {dudEditorInDesigner});
        dudRegEditorsClasses().Register(TdudMasterData::StaticClassInfo(),
                                        {TdudInPlaceBandEditor::EditorClass()}, {dudEditorInDesigner});
        return true;
    }();
    (void)done;
}
