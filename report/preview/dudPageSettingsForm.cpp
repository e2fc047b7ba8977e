// The page settings dialog: paper, orientation and margins of a prepared
// page, in the unit the report designer uses.
#include "report/preview/dudPageSettingsForm.h"

#include "framework/IniFiles.h"
#include "gui/Application.h"
#include "platform/Exception.h"
#include "platform/ScopeExit.h"
#include "report/dudBands.h"
#include "report/dudRes.h"
#include "report/dudUtils.h"
#include "report/preview/detail/dudPreviewHelpers.h"
#include "report/preview/dudPrinter.h"

using preview_detail::Make;

namespace {

// Lets the user change paper, orientation and margins of one page, and writes them back only on
// OK. FormShow fills the controls from the page, PaperChanged asks the printer for the sizes of a
// chosen paper, and ApplyToPage, called from OnCloseQuery, stores the result. The edits hold
// display units while page and printer work in millimetres, so values pass through ToUnits on the
// way in and ToMillimetres on the way out. FUpdating is set while code fills the controls, which
// keeps their change handlers from answering.
TdudPageSettingsForm* CurrentForm = nullptr;

std::string Res(int ID) {
    return preview_detail::Res(std::to_string(ID));
}

// A sheet of paper, W x H pixels, for the orientation pictures.
void DrawSheet(TImage* Image, int W, int H) {
    TBitmap& b = Image->Picture().Bitmap();
    b.SetSize(W, H);
    b.Canvas().Brush().SetColor(clWhite);
    b.Canvas().Pen().SetColor(clBlack);
    b.Canvas().Rectangle(0, 0, W, H);
    // The lines stand for text: a height of 32 gives five, at 6, 11, 16, 21 and 26, and a height
    // of 26 gives four.
    for (int y = 6; y < H - 4; y += 5)
        b.Canvas().Line(4, y, W - 5, y);
    Image->PictureChanged();
}

} // namespace

// Only builds and wires the controls. The page is not read before FormShow, so Units can still be
// set between construction and showing.
TdudPageSettingsForm::TdudPageSettingsForm(TComponent* AOwner, TdudReportPage* APage, TdudReport* AReport)
    : TForm(AOwner), FPage(APage), FReport(AReport) {
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientSize(316, 359);
    Font().SetName("Tahoma");
    Font().SetSize(8);

    SizeL = Make<TGroupBox>(this, this, 4, 4, 307, 101);
    SizeCB = new TComboBox(this, csDropDownList);
    SizeCB->SetParent(SizeL);
    SizeCB->SetBounds(8, 18, 291, 22);
    WidthL = Make<TLabel>(this, SizeL, 8, 48, 54, 16);
    WidthE = Make<TEdit>(this, SizeL, 64, 46, 45, 21);
    UnitL1 = Make<TLabel>(this, SizeL, 112, 48, 30, 16);
    HeightL = Make<TLabel>(this, SizeL, 8, 72, 54, 16);
    HeightE = Make<TEdit>(this, SizeL, 64, 70, 45, 21);
    UnitL2 = Make<TLabel>(this, SizeL, 112, 72, 30, 16);

    OrientationL = Make<TGroupBox>(this, this, 4, 108, 307, 65);
    PortraitRB = Make<TRadioButton>(this, OrientationL, 8, 20, 130, 17);
    LandscapeRB = Make<TRadioButton>(this, OrientationL, 8, 40, 130, 17);
    PortraitImg = Make<TImage>(this, OrientationL, 148, 21, 26, 32);
    LandscapeImg = Make<TImage>(this, OrientationL, 148, 24, 32, 26);
    DrawSheet(PortraitImg, 26, 32);
    DrawSheet(LandscapeImg, 32, 26);

    MarginsL = Make<TGroupBox>(this, this, 4, 176, 307, 73);
    LeftL = Make<TLabel>(this, MarginsL, 8, 20, 54, 16);
    MarginLeftE = Make<TEdit>(this, MarginsL, 64, 18, 40, 21);
    UnitL3 = Make<TLabel>(this, MarginsL, 108, 20, 30, 16);
    TopL = Make<TLabel>(this, MarginsL, 8, 44, 54, 16);
    MarginTopE = Make<TEdit>(this, MarginsL, 64, 42, 40, 21);
    UnitL4 = Make<TLabel>(this, MarginsL, 108, 44, 30, 16);
    RightL = Make<TLabel>(this, MarginsL, 156, 20, 54, 16);
    MarginRightE = Make<TEdit>(this, MarginsL, 212, 18, 40, 21);
    UnitL5 = Make<TLabel>(this, MarginsL, 256, 20, 30, 16);
    BottomL = Make<TLabel>(this, MarginsL, 156, 44, 54, 16);
    MarginBottomE = Make<TEdit>(this, MarginsL, 212, 42, 40, 21);
    UnitL6 = Make<TLabel>(this, MarginsL, 256, 44, 30, 16);

    OtherL = Make<TGroupBox>(this, this, 4, 252, 307, 65);
    ApplyToCurRB = Make<TRadioButton>(this, OtherL, 8, 20, 290, 17);
    ApplyToAllRB = Make<TRadioButton>(this, OtherL, 8, 40, 290, 17);
    // The current page is the default, so GetNeedRebuild answers false until the user picks the
    // other choice.
    ApplyToCurRB->SetChecked(true);

    OKB = Make<TButton>(this, this, 150, 328, 75, 25);
    OKB->SetModalResult(mrOk);
    CancelB = Make<TButton>(this, this, 230, 328, 75, 25);
    CancelB->SetModalResult(mrCancel);
    SetDefaultButton(OKB);
    // Has to follow the creation of the controls, since it sets a caption on nearly all of them.
    UpdateResouces();

    OnShow = [this](TObject*) {
        CurrentForm = this;
        FormShow();
    };
    OnHide = [this](TObject*) {
        // Clears the pointer only if it is still this form's, so hiding one dialog does not lose
        // another shown after it.
        if (CurrentForm == this) CurrentForm = nullptr;
    };
    // Escape ends the dialog with mrCancel, and OnCloseQuery then leaves the page alone.
    OnKeyDown = [this](TObject*, int& Key, TShiftState) {
        if (Key == 27) {
            Key = 0;
            SetModalResult(mrCancel);
        }
    };
    SizeCB->OnChange = [this](TObject*) { PaperChanged(); };
    PortraitRB->OnClick = [this](TObject*) { PaperChanged(); };
    LandscapeRB->OnClick = [this](TObject*) { PaperChanged(); };
    // A size typed by hand is a paper of the user's own.
    auto typed = [this](TObject*) {
        // Index 0 is taken as the custom paper, so the printer's list has to begin with it.
        // Without the FUpdating test, the sizes that PaperChanged writes would at once turn a
        // chosen paper into the custom one.
        if (!FUpdating && SizeCB->ItemIndex() != 0) SizeCB->SetItemIndex(0);
    };
    WidthE->OnChange = typed;
    HeightE->OnChange = typed;
    // OK writes everything or, with a value that is no number, nothing.
    OnCloseQuery = [this](TObject*, bool& CanClose) {
        // A false answer from ApplyToPage keeps the dialog open. With other results CanClose is
        // not touched.
        if (ModalResult() == mrOk) CanClose = ApplyToPage();
    };
}

void TdudPageSettingsForm::UpdateResouces() {
    SetCaption(Res(400));
    WidthL->SetCaption(Res(401));
    HeightL->SetCaption(Res(402));
    SizeL->SetCaption(Res(403));
    OrientationL->SetCaption(Res(404));
    LeftL->SetCaption(Res(405));
    TopL->SetCaption(Res(406));
    RightL->SetCaption(Res(407));
    BottomL->SetCaption(Res(408));
    MarginsL->SetCaption(Res(409));
    PortraitRB->SetCaption(Res(410));
    LandscapeRB->SetCaption(Res(411));
    OtherL->SetCaption(Res(412));
    ApplyToCurRB->SetCaption(Res(413));
    ApplyToAllRB->SetCaption(Res(414));
    OKB->SetCaption(Res(1));
    CancelB->SetCaption(Res(2));
}

void TdudPageSettingsForm::ReadPreferences(TCustomIniFile& Ini) {
    // The stored number is the position in TdudDisplayUnits: 0 for centimetres, 1 for inches, 2
    // for pixels, 3 for characters; centimetres when the key is absent. Call this before the form
    // is shown, because FormShow converts with Units.
    Units = static_cast<TdudDisplayUnits>(Ini.ReadInteger("Form5.TdudDesignerForm", "Units", duCM));
}

bool TdudPageSettingsForm::GetNeedRebuild() const {
    // Reports the radio button alone, not whether the dialog ended with OK; the caller has to look
    // at the modal result too.
    return ApplyToAllRB->Checked();
}

TdudPageSettingsForm* TdudPageSettingsForm::Current() {
    return CurrentForm;
}

// Pixels and characters are shown as centimetres, in step with the label FormShow picks. A width
// of 210 mm reads 21 in centimetres and about 8.27 in inches.
double TdudPageSettingsForm::ToUnits(double Millimetres) const {
    switch (Units) {
    case duCM:
    case duPixels:
    case duChars:
        return Millimetres / 10;
    case duInches:
        return Millimetres / 25.4;
    }
    return 0;
}

// The inverse of ToUnits: 8.5 inches become 215.9 mm. Change both together, or showing a page and
// pressing OK would alter its sizes.
double TdudPageSettingsForm::ToMillimetres(double Value) const {
    switch (Units) {
    case duCM:
    case duPixels:
    case duChars:
        return Value * 10;
    case duInches:
        return Value * 25.4;
    }
    return 0;
}

// The two pictures overlap in the group box, so only the one for the checked button may be
// visible.
void TdudPageSettingsForm::ShowSheet() {
    PortraitImg->SetVisible(PortraitRB->Checked());
    LandscapeImg->SetVisible(LandscapeRB->Checked());
}

void TdudPageSettingsForm::FormShow() {
    // Held until the end of the filling, so that setting texts and buttons does not run
    // PaperChanged or switch the paper to the custom one.
    FUpdating = true;
    // Once: a second showing of the same window must not mirror it back.
    if (preview_detail::RightToLeft() && !FMirrored) {
        preview_detail::MirrorChildren(*this);
        FMirrored = true;
    }
    const std::string unit = dudResources().Get(Units == duInches ? "uInch" : "uCm");
    for (TLabel* l : {UnitL1, UnitL2, UnitL3, UnitL4, UnitL5, UnitL6})
        l->SetCaption(unit);
    // Without a printer the paper list stays empty, but the sizes and margins of the page are
    // still shown.
    TdudCustomPrinter* printer = dudPrinters()->Printer();
    std::vector<std::string> names;
    if (printer)
        for (int i = 0; i < printer->Papers().Count(); ++i)
            names.push_back(printer->Papers()[i]);
    SizeCB->SetItems(names);
    if (printer && FPage) {
        int index = printer->PaperIndex(FPage->PaperSize());
        // A paper the printer does not know is shown as the custom one.
        if (index < 0) index = printer->PaperIndex(DMPAPER_USER);
        SizeCB->SetItemIndex(index);
    }
    if (FPage) {
        WidthE->SetText(dudFloatToStr(ToUnits(FPage->PaperWidth())));
        HeightE->SetText(dudFloatToStr(ToUnits(FPage->PaperHeight())));
        MarginLeftE->SetText(dudFloatToStr(ToUnits(FPage->LeftMargin)));
        MarginTopE->SetText(dudFloatToStr(ToUnits(FPage->TopMargin)));
        MarginRightE->SetText(dudFloatToStr(ToUnits(FPage->RightMargin)));
        MarginBottomE->SetText(dudFloatToStr(ToUnits(FPage->BottomMargin)));
        PortraitRB->SetChecked(FPage->Orientation() == poPortrait);
        LandscapeRB->SetChecked(FPage->Orientation() == poLandscape);
    }
    // The button handlers return early while FUpdating is set, so the picture is brought in line
    // here.
    ShowSheet();
    FUpdating = false;
}

// Hands paper, sizes and orientation to the printer and shows the sizes it reports back. Without a
// printer nothing changes, not even the orientation picture.
void TdudPageSettingsForm::PaperChanged() {
    if (FUpdating) return;
    TdudCustomPrinter* printer = dudPrinters()->Printer();
    if (!printer) return;
    FUpdating = true;
    // Clears the flag on every way out, exceptions included. Left set, it would make the dialog
    // ignore all later choices.
    platform::ScopeExit reset([&Flag = FUpdating] { Flag = false; });
    ShowSheet();
    double width = 0, height = 0;
    try {
        width = ToMillimetres(dudStrToFloat(WidthE->Text()));
        height = ToMillimetres(dudStrToFloat(HeightE->Text()));
    } catch (const Exception&) {
        // Sizes that are no numbers: the printer's own for the paper.
    }
    const int paper = printer->PaperNameToNumber(SizeCB->Text());
    // For a custom sheet of 100 by 150 mm, a click on Landscape passes 150 as the width and 100 as
    // the height.
    const TPrinterOrientation orientation = LandscapeRB->Checked() ? poLandscape : poPortrait;
    // The custom paper turns with the sheet: its sides change places.
    if (paper == DMPAPER_USER)
        printer->SetViewParams(paper, height, width, orientation);
    else
        printer->SetViewParams(paper, width, height, orientation);
    // Writing these texts fires the edits' OnChange, which FUpdating holds back here.
    WidthE->SetText(dudFloatToStr(ToUnits(printer->PaperWidth())));
    HeightE->SetText(dudFloatToStr(ToUnits(printer->PaperHeight())));
}

// Works in two passes, first reading the edits and then writing the page. With no page there is
// nothing to store, and true lets the dialog close.
bool TdudPageSettingsForm::ApplyToPage() {
    if (!FPage) return true;
    // Every value is read before the page changes, so a bad one changes
    // nothing.
    double values[6];
    // The order fixes the meaning of values[]: 0 width, 1 height, then left, top, right and bottom
    // margin. The assignments below rely on it.
    TEdit* edits[6] = {WidthE, HeightE, MarginLeftE, MarginTopE, MarginRightE, MarginBottomE};
    for (int i = 0; i < 6; ++i) {
        try {
            values[i] = ToMillimetres(dudStrToFloat(edits[i]->Text()));
        } catch (const Exception& e) {
            // Told here, in the dialog the user is looking at.
            gui::MessageDlg(e.Message(), gui::mtError, gui::mbOK);
            // Puts the user in the edit that failed; the ones after it have not been checked yet.
            edits[i]->SetFocus();
            return false;
        }
    }
    // The orientation goes first, so the typed width and height replace whatever sizes it leaves
    // on the page.
    FPage->SetOrientation(LandscapeRB->Checked() ? poLandscape : poPortrait);
    FPage->SetPaperWidth(values[0]);
    FPage->SetPaperHeight(values[1]);
    // Without a printer the name cannot be turned into a paper number, and the page keeps the one
    // it has.
    if (TdudCustomPrinter* printer = dudPrinters()->Printer())
        FPage->SetPaperSize(printer->PaperNameToNumber(SizeCB->Text()));
    FPage->LeftMargin = values[2];
    FPage->TopMargin = values[3];
    FPage->RightMargin = values[4];
    FPage->BottomMargin = values[5];
    // The margins are plain fields and assigning them lays out nothing, so the children are
    // aligned once, after the last value is in place.
    FPage->AlignChildren();
    return true;
}
