// The print dialog: the modal window a report's Print shows when its print
// options ask for one. The user picks the printer, the pages, copies and
// collation, odd/even pages, order, duplex, the print mode with its sheet,
// or printing to a file.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/Controls.h"
#include "gui/Dialogs.h"
#include "gui/ImageList.h"
#include "report/dudBands.h"
#include "report/preview/dudBaseForm.h"
#include "report/preview/dudUpDown.h"

class TdudReport;

// Life cycle: the constructor builds the controls and fills the printer
// list from the process-wide printers (dudPrinters), selecting the current
// one. The caller sets AReport and ADuplexMode, runs ShowModal and reads
// ModalResult and ADuplexMode. Showing reads AReport's print options;
// closing with OK writes the choices back into them (and the output file
// name into the selected printer), closing otherwise selects the printer
// that was current when the dialog opened again and changes nothing.
// A "Print to file" whose file dialog is cancelled closes as Cancel.
//
// The dialog is laid out at 96 pixels per inch; when the monitor's density
// changes it lays itself out again at the new one, with its pictures and
// list items rescaled, and the choices made so far stay as they were.
// Main thread only.
class TdudPrintDialog : public TdudBaseForm {
public:
    explicit TdudPrintDialog(TComponent* AOwner);
    ~TdudPrintDialog() override;
    const char* ClassName() const noexcept override { return "TdudPrintDialog"; }

    // The report whose print options are edited (borrowed).
    TdudReport* AReport = nullptr;
    // The duplex choice, in and out.
    TdudDuplexMode ADuplexMode = dmNone;
    // The printer index when the dialog opened.
    int OldIndex = -1;

    // ---- Buttons and the file dialog
    TButton* OkB;
    TButton* CancelB;
    TSaveDialog* FileDlg;

    // ---- Printer
    TGroupBox* Label12;
    TLabel* NameL;
    TComboBox* PrintersCB;
    TButton* PropButton;
    TLabel* WhereL;
    TLabel* WhereL1;
    TCheckBox* FileCB;

    // ---- Pages: All, Current page, Pages: (item positions 0, 1, 2)
    TGroupBox* Label1;
    TRadioGroup* PagesRG;
    TEdit* PageNumbersE;
    TLabel* DescrL;

    // ---- Copies
    TGroupBox* Label2;
    TLabel* CopiesL;
    // Digits only; read as 1 to 1000 (empty: 1).
    TEdit* CopiesE;
    // Steps CopiesE from 1 to 1000 (also with the Up and Down keys).
    TdudUpDown* UpDown1;
    TCheckBox* CollateCB;
    // How the copies come out: CollateImg while CollateCB is checked, else
    // NonCollateImg, on the window colour. A click on it switches
    // collation.
    TImage* CopiesPB;
    TBitmap CollateImg;
    TBitmap NonCollateImg;
    // Both pictures rescaled for the current density; none at 96 per inch.
    std::unique_ptr<TBitmap> FCollateScale;
    std::unique_ptr<TBitmap> FNonCollateScale;

    // ---- Print mode: positions are the TdudPrintMode values; the sheet
    // list is "Default" and the printer's papers without its custom entry.
    // Each mode is shown with its picture from PrintModeIL (64 x 32 at 96
    // per inch, in proportion at other densities).
    TGroupBox* ScaleGB;
    TComboBox* PrintModeCB;
    TImageList PrintModeIL{64, 32};
    TLabel* PagSizeL;
    TComboBox* PagPageSizeCB;

    // ---- Other: positions are TdudPrintPages, order (1: reverse) and
    // TdudDuplexMode values.
    TGroupBox* OtherGB;
    TLabel* PrintL;
    TComboBox* PrintPagesCB;
    TLabel* OrderL;
    TComboBox* OrderCB;
    TLabel* DuplexL;
    TComboBox* DuplexCB;

    // ---- Event handlers
    void FormShow(TObject* Sender);
    void FormHide(TObject* Sender);
    void PrintersCBClick(TObject* Sender);
    void PropButtonClick(TObject* Sender);
    void PrintModeCBClick(TObject* Sender);
    void CollateCBClick(TObject* Sender);
    void CollateLClick(TObject* Sender);
    // Texts from the string table; the lists keep their choices.
    void UpdateResouces() override;
    // Layout, pictures and item heights for the density NewPPI.
    void UpdateFormPPI(int NewPPI) override;

    // ---- Drawing
    // Paints the copies picture for the state of CollateCB.
    void CopiesPBPaint(TObject* Sender);
    // Draw item Index of the printer and print-mode lists into R (an item
    // of the open list, or the closed box's field).
    void PrintersCBDrawItem(TCanvas& Canvas, int Index, const TRect& R, bool Selected);
    void PrintModeCBDrawItem(TCanvas& Canvas, int Index, const TRect& R, bool Selected);
    // Height of the print-mode list's items at 96 per inch.
    static constexpr int PrintModeItemHeight = 34;

    // The number of copies the edit holds (1 when empty, at most 1000).
    int Copies() const;

    // The dialog on screen now (one modal dialog at a time), nullptr for
    // none: what a window or a test that must answer it reaches it by.
    static TdudPrintDialog* Current();

private:
    // Selects in the sheet list the paper of that number ("Default" when
    // the printer lacks it).
    void SelectSheet(int PaperNumber);
    // Value (in pixels at 96 per inch) at the current density.
    int Scaled(int Value) const;
    // Height of the printer list's items at the current density.
    int PrinterItemHeight() const;

    // Where each control sits at 96 per inch, and the client size there.
    std::vector<std::pair<TControl*, TRect>> FDesignBounds;
    int FDesignWidth = 0;
    int FDesignHeight = 0;
    // The density the layout and pictures are made for.
    int FLayoutPPI = dud_DefaultPPI;
    // The owner-drawn lists' item heights follow the density.
    struct ItemHeights;
    std::unique_ptr<ItemHeights> FItemHeights;
};

// Whether a print dialog can be shown from here: on the main thread, with
// a display or on the offscreen platform chosen on purpose. A report
// printed where nobody can answer prints with its options as they are.
bool dudPrintDialogAvailable();
