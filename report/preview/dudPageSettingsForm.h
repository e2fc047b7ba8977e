// The page settings dialog: paper size, orientation and margins of a page
// of a prepared report, chosen in the preview.
#pragma once

#include "gui/Controls.h"

class TCustomIniFile;
class TdudReport;
class TdudReportPage;

// The unit sizes are shown in (the report designer's choice).
enum TdudDisplayUnits { duCM, duInches, duPixels, duChars };

// Life cycle: made by the preview with the page object holding the current
// settings (borrowed) and the report; shown modally. OK writes the choices
// into the page object, all of them or, when an edit holds no number,
// none: the dialog then says which value is wrong and stays open. Cancel
// changes nothing. NeedRebuild tells the preview to apply the settings to
// every page of the template and prepare the report again. Main thread
// only.
class TdudPageSettingsForm : public TForm {
public:
    TdudPageSettingsForm(TComponent* AOwner, TdudReportPage* APage, TdudReport* AReport);
    const char* ClassName() const noexcept override { return "TdudPageSettingsForm"; }

    TdudReportPage* Page() const { return FPage; }
    TdudReport* Report() const { return FReport; }
    // "Apply to all pages" was chosen.
    bool GetNeedRebuild() const;
    TdudDisplayUnits Units = duCM;
    // Takes the display unit from the designer's preferences: section
    // "Form5.TdudDesignerForm", key "Units".
    void ReadPreferences(TCustomIniFile& Ini);

    // ---- Size
    TGroupBox* SizeL;
    TComboBox* SizeCB;
    TLabel *WidthL, *HeightL, *UnitL1, *UnitL2;
    TEdit *WidthE, *HeightE;
    // ---- Orientation
    TGroupBox* OrientationL;
    TRadioButton *PortraitRB, *LandscapeRB;
    TImage *PortraitImg, *LandscapeImg;
    // ---- Margins
    TGroupBox* MarginsL;
    TLabel *LeftL, *TopL, *RightL, *BottomL, *UnitL3, *UnitL4, *UnitL5, *UnitL6;
    TEdit *MarginLeftE, *MarginTopE, *MarginRightE, *MarginBottomE;
    // ---- Other
    TGroupBox* OtherL;
    TRadioButton *ApplyToCurRB, *ApplyToAllRB;
    TButton *OKB, *CancelB;

    void UpdateResouces();
    void FormShow();
    // A paper or orientation was chosen: the printer tells the sizes.
    void PaperChanged();
    // Writes the choices into the page; false (nothing written) when an
    // edit holds no number.
    bool ApplyToPage();

    // The dialog on screen now (nullptr for none), for tests answering it.
    static TdudPageSettingsForm* Current();

private:
    double ToUnits(double Millimetres) const;
    double ToMillimetres(double Value) const;
    void ShowSheet();
    TdudReportPage* FPage;
    TdudReport* FReport;
    bool FUpdating = false;
    bool FMirrored = false;
};
