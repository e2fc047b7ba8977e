// The print dialog: printer, pages, copies, print mode and the other
// choices of one print job.
#include "report/preview/dudPrintDialog.h"
#include "gui/GuiApplication.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QStyleOption>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "framework/Text.h"
#include "gui/Application.h"
#include "platform/Dispatcher.h"
#include "report/dudReport.h"
#include "report/dudRes.h"
#include "report/dudUtils.h"
#include "report/preview/detail/dudPreviewHelpers.h"
#include "report/preview/detail/dudPrintDialogPictures.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrinter.h"

using preview_detail::Make;

namespace {

using preview_detail::Res;

// A text of the string table shown without its leading "!" (the table
// marks texts that are not translated yet so).
std::string Res(int ID) {
    // The number becomes its decimal key, so 200 looks up "200" in the same table that holds named
    // keys such as "poDirect".
    return preview_detail::Res(std::to_string(ID));
}

// The drop-down-list style lets the user choose an entry but not type one, so the text read back
// from such a list is one of its items. The height is 24 for all; PrintModeCB is made taller
// afterwards.
TComboBox* MakeList(TComponent* Owner, TWinControl* Parent, int L, int T_, int W) {
    auto* c = new TComboBox(Owner, csDropDownList);
    c->SetParent(Parent);
    c->SetBounds(L, T_, W, 24);
    return c;
}

constexpr int kMaxCopies = dudMaxCopies;

// ---- Owner-drawn lists: the dialog draws each item on a canvas; the list
// and the closed box show what it drew.

using DrawItemFn = std::function<void(TCanvas& Canvas, int Index, const TRect& R, bool Selected)>;

// Runs the dialog's drawing code on an off-screen bitmap and copies the result into a QImage,
// which Qt can paint. The bitmap is at least 1 by 1 so that an empty item area still gives a valid
// image, while Draw receives the size that was asked for.
QImage ItemImage(const DrawItemFn& Draw, int Index, int Width, int Height, bool Selected) {
    TBitmap b;
    b.SetSize(std::max(1, Width), std::max(1, Height));
    Draw(b.Canvas(), Index, TRect{0, 0, Width, Height}, Selected);
    QImage image(b.Width(), b.Height(), QImage::Format_RGB32);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            // ColorToRGB resolves system colours such as clWindow to plain values with red in the
            // lowest byte, whereas qRgb takes red, green, blue as arguments. So 0x0000FF becomes
            // qRgb(255, 0, 0), and 0xFF0000 becomes qRgb(0, 0, 255).
            const int32_t c = ColorToRGB(b.Pixel(x, y));
            image.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
    return image;
}

// Draws the rows of the open list. Height is read anew by each sizeHint call, so a change shows
// once the view lays out its items again. The parent must be the list's view: SetItemHeight finds
// the view through it.
struct ItemDelegate : QStyledItemDelegate {
    DrawItemFn Draw;
    int Height;
    ItemDelegate(QObject* Parent, DrawItemFn D, int H)
        : QStyledItemDelegate(Parent), Draw(std::move(D)), Height(H) {}
    void paint(QPainter* P, const QStyleOptionViewItem& O, const QModelIndex& I) const override {
        P->drawImage(O.rect.topLeft(), ItemImage(Draw, I.row(), O.rect.width(), O.rect.height(),
                                                 (O.state & QStyle::State_Selected) != 0));
    }
    QSize sizeHint(const QStyleOptionViewItem& O, const QModelIndex& I) const override {
        return QSize(QStyledItemDelegate::sizeHint(O, I).width(), Height);
    }
};

// Paints the closed box: frame and button as the platform draws them, the
// chosen item in the field as the dialog draws it.
struct ClosedBoxPainter : QObject {
    DrawItemFn Draw;
    ClosedBoxPainter(QObject* Parent, DrawItemFn D) : QObject(Parent), Draw(std::move(D)) {}
    bool eventFilter(QObject* Watched, QEvent* E) override {
        // Returning false passes every other event on to the combo box. Paint events end here with
        // true, as the box would otherwise paint its own text over the item drawn below.
        if (E->type() != QEvent::Paint) return false;
        auto* box = static_cast<QComboBox*>(Watched);
        QStylePainter p(box);
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        opt.editable = false;
        opt.frame = true;
        opt.subControls = QStyle::SC_All;
        // While the list is open the button is drawn in its pressed state.
        if (box->view()->isVisible()) opt.state |= QStyle::State_On;
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        const QRect field =
            box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
        // With no item chosen the index is -1, and the field stays as the platform drew it.
        if (box->currentIndex() >= 0 && field.isValid())
            p.drawImage(field.topLeft(),
                        ItemImage(Draw, box->currentIndex(), field.width(), field.height(), false));
        return true;
    }
};

// Gives a list both halves of its drawing: the delegate for the open list and the event filter for
// the closed box, each with its own copy of Draw. setItemDelegate does not take ownership, so the
// view is the delegate's parent and deletes it; the box does the same for the filter. Draw
// captures the dialog, so neither widget may paint after the dialog is gone.
ItemDelegate* OwnerDraw(TComboBox* Box, int ItemHeight, const DrawItemFn& Draw) {
    auto* box = static_cast<QComboBox*>(Box->Widget());
    auto* delegate = new ItemDelegate(box->view(), Draw, ItemHeight);
    box->view()->setItemDelegate(delegate);
    box->installEventFilter(new ClosedBoxPainter(box, Draw));
    return delegate;
}

// Sets the item height of an owner-drawn list and lays its items out again.
void SetItemHeight(ItemDelegate* Delegate, int Height) {
    // A null delegate means its view has already been deleted. An unchanged height needs no new
    // layout.
    if (!Delegate || Delegate->Height == Height) return;
    Delegate->Height = Height;
    if (auto* view = qobject_cast<QAbstractItemView*>(Delegate->parent())) view->doItemsLayout();
}

// Set by FormShow and cleared by FormHide or the destructor, in both cases only if it still points
// to that same dialog. Borrowed, and used on the main thread only, so it has no lock.
TdudPrintDialog* CurrentDialog = nullptr;

} // namespace

// QPointer turns null when Qt deletes a delegate together with its view, so a density change
// arriving late finds null, which SetItemHeight ignores, and not a dangling pointer.
struct TdudPrintDialog::ItemHeights {
    QPointer<ItemDelegate> Printers;
    QPointer<ItemDelegate> Modes;
};

bool dudPrintDialogAvailable() {
    // Tested first, so the display is asked about from the main thread only.
    if (!platform::Dispatcher::Instance().IsMainThread()) return false;
    return gui::OffscreenChosenAtStart() || gui::DisplayAvailable();
}

// The order of the steps matters: all controls exist before UpdateResouces sets their texts, the
// printer list is filled before its OnChange is attached, and the design bounds are recorded once
// every control has its place. A control added after that recording would not follow a density
// change.
TdudPrintDialog::TdudPrintDialog(TComponent* AOwner) : TdudBaseForm(AOwner) {
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientSize(500, 424);

    FileDlg = new TSaveDialog(this);

    Label12 = Make<TGroupBox>(this, this, 8, 4, 484, 104);
    NameL = Make<TLabel>(this, Label12, 12, 26, 60, 20);
    PrintersCB = MakeList(this, Label12, 76, 22, 300);
    PropButton = Make<TButton>(this, Label12, 384, 21, 92, 26);
    WhereL = Make<TLabel>(this, Label12, 12, 54, 60, 20);
    WhereL1 = Make<TLabel>(this, Label12, 76, 54, 300, 20);
    FileCB = Make<TCheckBox>(this, Label12, 76, 76, 300, 22);

    Label1 = Make<TGroupBox>(this, this, 8, 112, 260, 162);
    PagesRG = Make<TRadioGroup>(this, Label1, 8, 18, 110, 90);
    PageNumbersE = Make<TEdit>(this, Label1, 122, 78, 130, 24);
    DescrL = Make<TLabel>(this, Label1, 8, 106, 244, 52);
    // The hint is longer than a line: it wraps within the group.
    static_cast<QLabel*>(DescrL->Widget())->setWordWrap(true);
    static_cast<QLabel*>(DescrL->Widget())->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label2 = Make<TGroupBox>(this, this, 276, 112, 216, 162);
    CopiesL = Make<TLabel>(this, Label2, 12, 28, 120, 20);
    CopiesE = Make<TEdit>(this, Label2, 136, 24, 54, 24);
    UpDown1 = Make<TdudUpDown>(this, Label2, 190, 24, 17, 24);
    UpDown1->SetLimits(1, kMaxCopies);
    UpDown1->SetAssociate(CopiesE);
    UpDown1->SetPosition(1);
    CopiesPB = Make<TImage>(this, Label2, 8, 66, 96, 44);
    CollateCB = Make<TCheckBox>(this, Label2, 112, 76, 96, 22);
    CollateCB->SetChecked(true);
    preview_detail::CollatePicture(CollateImg);
    preview_detail::NonCollatePicture(NonCollateImg);

    ScaleGB = Make<TGroupBox>(this, this, 8, 278, 260, 106);
    PrintModeCB = MakeList(this, ScaleGB, 8, 20, 244);
    // 34 + 6 = 40 pixels, so the closed box has room for its frame around the 32-pixel mode
    // picture.
    PrintModeCB->SetHeight(PrintModeItemHeight + 6);
    PagSizeL = Make<TLabel>(this, ScaleGB, 8, 72, 100, 20);
    PagPageSizeCB = MakeList(this, ScaleGB, 110, 70, 142);
    preview_detail::PrintModePictures(PrintModeIL);

    OtherGB = Make<TGroupBox>(this, this, 276, 278, 216, 106);
    PrintL = Make<TLabel>(this, OtherGB, 8, 26, 60, 18);
    PrintPagesCB = MakeList(this, OtherGB, 70, 22, 138);
    OrderL = Make<TLabel>(this, OtherGB, 8, 52, 60, 18);
    OrderCB = MakeList(this, OtherGB, 70, 48, 138);
    DuplexL = Make<TLabel>(this, OtherGB, 8, 78, 60, 18);
    DuplexCB = MakeList(this, OtherGB, 70, 74, 138);

    OkB = Make<TButton>(this, this, 332, 390, 76, 28);
    OkB->SetModalResult(mrOk);
    CancelB = Make<TButton>(this, this, 416, 390, 76, 28);
    CancelB->SetModalResult(mrCancel);
    SetDefaultButton(OkB);
    // Escape answers Cancel, as in every dialog.
    OnKeyDown = [this](TObject*, int& Key, TShiftState) {
        if (Key == 27) {
            Key = 0;
            CancelB->Click();
        }
    };

    // Needs every control made above. The sheet list is still empty at this point, so its part is
    // skipped; PrintersCBClick fills that list below.
    UpdateResouces();

    // FormCreate: digits only in the copies edit; the printers.
    CopiesE->OnKeyPress = [](TObject*, std::string& Key) {
        // Drops single characters that are printable but not digits. Control characters such as
        // Backspace (8) lie below the space and pass, so editing still works. Keys of several
        // bytes pass too and are removed by OnChange.
        if (Key.size() == 1 && (Key[0] < '0' || Key[0] > '9') && static_cast<unsigned char>(Key[0]) >= ' ')
            Key.clear();
    };
    CopiesE->OnChange = [this](TObject*) {
        // A paste may bring other characters: keep the digits.
        std::string t = CopiesE->Text(), digits;
        for (char c : t)
            if (c >= '0' && c <= '9') digits += c;
        // Written back only when something was removed: "12a3" becomes "123". If setting the text
        // raises OnChange again, the second pass finds nothing to remove and the handler ends.
        if (digits != t) CopiesE->SetText(digits);
    };
    TdudPrinters* printers = dudPrinters();
    std::vector<std::string> names;
    for (int i = 0; i < printers->Printers().Count(); ++i)
        names.push_back(printers->Printers()[i]);
    PrintersCB->SetItems(names);
    // The handler is not attached yet, so PrintersCBClick is called by hand to fill the port, the
    // properties button and the sheet list for the current printer. OldIndex is what FormHide goes
    // back to.
    PrintersCB->SetItemIndex(printers->PrinterIndex());
    PrintersCBClick(this);
    OldIndex = printers->PrinterIndex();

    FItemHeights = std::make_unique<ItemHeights>();
    FItemHeights->Printers =
        OwnerDraw(PrintersCB, PrinterItemHeight(),
                  [this](TCanvas& C, int I, const TRect& R, bool S) { PrintersCBDrawItem(C, I, R, S); });
    FItemHeights->Modes =
        OwnerDraw(PrintModeCB, PrintModeItemHeight,
                  [this](TCanvas& C, int I, const TRect& R, bool S) { PrintModeCBDrawItem(C, I, R, S); });
    CopiesPBPaint(this);
    CollateCB->OnChange = [this](TObject* s) { CollateCBClick(s); };
    CopiesPB->OnClick = [this](TObject* s) { CollateLClick(s); };

    PrintersCB->OnChange = [this](TObject* s) { PrintersCBClick(s); };
    PrintModeCB->OnChange = [this](TObject* s) { PrintModeCBClick(s); };
    // Only typing moves the choice to "Pages". FormShow also sets this text, and without the focus
    // test an empty page list could switch the choice away from "All".
    PageNumbersE->OnChange = [this](TObject*) {
        if (PageNumbersE->Focused()) PagesRG->SetItemIndex(2);
    };
    PageNumbersE->OnEnter = [this](TObject*) { PagesRG->SetItemIndex(2); };
    // The focus moves to the edit only while the dialog shows, because the choice is also set by
    // code before that.
    PagesRG->OnChange = [this](TObject*) {
        if (PagesRG->ItemIndex() == 2 && Showing()) PageNumbersE->SetFocus();
    };
    PropButton->OnClick = [this](TObject* s) { PropButtonClick(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    OnHide = [this](TObject* s) { FormHide(s); };

    // The layout above is at 96 per inch: kept to lay the dialog out again
    // at any density from it, without rounding piling up.
    FDesignWidth = ClientWidth();
    FDesignHeight = ClientHeight();
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(Components(i))) FDesignBounds.emplace_back(c, c->BoundsRect());
    // Comes after the design bounds are recorded, since any density change from here on is laid
    // out from them.
    AfterConstruction();
}

TdudPrintDialog::~TdudPrintDialog() {
    // Covers a dialog destroyed without FormHide having run; Current would otherwise return a
    // deleted object.
    if (CurrentDialog == this) CurrentDialog = nullptr;
}

TdudPrintDialog* TdudPrintDialog::Current() {
    return CurrentDialog;
}

void TdudPrintDialog::UpdateResouces() {
    // Texts are set again when the density changes: the lists are filled
    // anew, so the choices made so far are taken first and put back.
    auto chosen = [](TComboBox* Box) { return Box->ItemCount() > 0 ? std::max(0, Box->ItemIndex()) : 0; };
    // On the first call, from the constructor, the lists are empty and every choice starts at 0. A
    // list with nothing selected (-1) is also put back as 0.
    const int pages = PagesRG->Items().empty() ? 0 : std::max(0, PagesRG->ItemIndex());
    const int order = chosen(OrderCB), printPages = chosen(PrintPagesCB), duplex = chosen(DuplexCB),
              mode = chosen(PrintModeCB);
    SetCaption(Res(200));
    Label12->SetCaption(Res(201));
    DescrL->SetCaption(Res(9));
    Label1->SetCaption(Res(202));
    CopiesL->SetCaption(Res(203));
    CollateCB->SetCaption(Res(204));
    Label2->SetCaption(Res(205));
    PrintL->SetCaption(Res(206));
    WhereL->SetCaption(Res(208));
    OkB->SetCaption(Res(1));
    CancelB->SetCaption(Res(2));
    PropButton->SetCaption(Res(209));
    PagesRG->SetItems({Res(3), Res(4), Res(5)});
    PagesRG->SetItemIndex(pages);
    FileCB->SetCaption(Res(210));
    NameL->SetCaption(Res(212));
    ScaleGB->SetCaption(Res(213));
    PagSizeL->SetCaption(Res(214));
    DuplexL->SetCaption(Res(216));
    OtherGB->SetCaption(Res(207));
    OrderL->SetCaption(Res(211));
    FileDlg->Title = Res(507);
    FileDlg->Filter = Res(510);
    OrderCB->SetItems({Res("poDirect"), Res("poReverse")});
    OrderCB->SetItemIndex(order);
    // The entries of this list, the duplex list and the print-mode list must stay in the order of
    // their enums: FormShow and FormHide convert between position and value with a plain cast.
    PrintPagesCB->SetItems({Res("ppAll"), Res("ppOdd"), Res("ppEven")});
    PrintPagesCB->SetItemIndex(printPages);
    DuplexCB->SetItems({Res("dupDefault"), Res("dupVert"), Res("dupHorz"), Res("dupSimpl")});
    DuplexCB->SetItemIndex(duplex);
    PrintModeCB->SetItems({Res("pmDefault"), Res("pmSplit"), Res("pmJoin"), Res("pmScale")});
    PrintModeCB->SetItemIndex(mode);
    // The sheet list's first entry is a text of the table too; the sheet
    // chosen stays.
    if (PagPageSizeCB->ItemCount() > 0) {
        // Only entry 0 is a text of the table; the others are paper names from the printer and are
        // kept as they are. The enabled state is put back after refilling, so a list switched off
        // by the default print mode stays off.
        const int sheet = PagPageSizeCB->ItemIndex();
        std::vector<std::string> sheets = PagPageSizeCB->Items();
        sheets[0] = Res("pgDefault");
        const bool enabled = PagPageSizeCB->Enabled();
        PagPageSizeCB->SetItems(sheets);
        PagPageSizeCB->SetItemIndex(std::max(0, sheet));
        PagPageSizeCB->SetEnabled(enabled);
    }
}

// The factor 1.0 makes the division a floating-point one, so the result is rounded and not cut
// off. At 144 per inch 34 becomes 51; at 120 per inch 18 gives 22.5, which nearbyint in its
// default mode rounds to the even 22. Reads FLayoutPPI, which must therefore be set first.
int TdudPrintDialog::Scaled(int Value) const {
    return static_cast<int>(std::nearbyint(Value * 1.0 * FLayoutPPI / dud_DefaultPPI));
}

// The strip's height is taken unscaled, as the base class has already made those pictures for the
// current density.
int TdudPrintDialog::PrinterItemHeight() const {
    // The printer picture of the preview strip, or the text when taller.
    return std::max({Scaled(18), dudResources().PreviewButtonImages().Height() + 2,
                     PrintersCB->Widget()->fontMetrics().height() + 2});
}

// The base class runs first because PrinterItemHeight measures the shared pictures it renews.
// FLayoutPPI comes next, since Scaled depends on it, and the copies picture is painted last, at
// the control's new size.
void TdudPrintDialog::UpdateFormPPI(int NewPPI) {
    // The shared button pictures (the printers' picture among them).
    TdudBaseForm::UpdateFormPPI(NewPPI);
    FLayoutPPI = NewPPI;
    // Always computed from the 96-per-inch bounds, never from the present ones, so going from 96
    // to 120 and back gives exactly the first layout.
    for (const auto& [control, r] : FDesignBounds)
        control->SetBounds(Scaled(r.Left), Scaled(r.Top), Scaled(r.Right - r.Left), Scaled(r.Bottom - r.Top));
    // The design width is 0 until the constructor has recorded it; a call before that must not
    // shrink the window to nothing.
    if (FDesignWidth > 0) SetClientSize(Scaled(FDesignWidth), Scaled(FDesignHeight));

    // Both stay null at 96 per inch, and CopiesPBPaint then uses the original pictures. At other
    // densities the copy is made from the original each time, so scaling losses do not add up.
    FCollateScale.reset();
    FNonCollateScale.reset();
    if (NewPPI != dud_DefaultPPI) {
        FCollateScale = std::make_unique<TBitmap>();
        FCollateScale->Assign(&CollateImg);
        ScaleBitmap(*FCollateScale, NewPPI);
        FNonCollateScale = std::make_unique<TBitmap>();
        FNonCollateScale->Assign(&NonCollateImg);
        ScaleBitmap(*FNonCollateScale, NewPPI);
    }
    preview_detail::PrintModePictures(PrintModeIL, NewPPI);
    // Null until the constructor has set up the owner-drawn lists.
    if (FItemHeights) {
        SetItemHeight(FItemHeights->Printers, PrinterItemHeight());
        SetItemHeight(FItemHeights->Modes, Scaled(PrintModeItemHeight));
    }
    CopiesPBPaint(this);
    Repaint();
}

int TdudPrintDialog::Copies() const {
    const std::string t = CopiesE->Text();
    if (t.empty()) return 1;
    // Digits only; a long run of them is simply many copies.
    if (t.size() > 4) return kMaxCopies;
    // At most four digits get here, so atoi cannot overflow. "0" gives 1 and "2500" gives the
    // maximum.
    const int n = std::atoi(t.c_str());
    return n < 1 ? 1 : (n > kMaxCopies ? kMaxCopies : n);
}

// Goes from paper number to the printer's paper index, then by name to the list position. The two
// positions differ, because the list starts with "Default" and leaves out the custom paper.
// Whatever is not found ends at 0. The list must already be filled for the selected printer.
void TdudPrintDialog::SelectSheet(int PaperNumber) {
    TdudCustomPrinter* p = dudPrinters()->Printer();
    const int i = p ? p->PaperIndex(PaperNumber) : -1;
    const int at = i >= 0 && PaperNumber != DMPAPER_USER ? PagPageSizeCB->IndexOf(p->Papers()[i]) : -1;
    PagPageSizeCB->SetItemIndex(at > 0 ? at : 0);
}

void TdudPrintDialog::PrintersCBClick(TObject*) {
    TdudPrinters* printers = dudPrinters();
    // The sheet chosen so far, by paper number, to keep across printers.
    int sheet = -1;
    // Must run before the printer changes: the name in the list belongs to the old printer, and
    // only that one can turn it into its number. Position 0 is "Default" and leaves -1, meaning no
    // paper to look for.
    if (PagPageSizeCB->ItemIndex() > 0 && printers->Printer())
        sheet = printers->Printer()->PaperNameToNumber(PagPageSizeCB->Text());
    // This changes the process-wide printer at once, not on OK, which is why FormHide has to undo
    // it when the dialog is cancelled.
    if (PrintersCB->ItemIndex() >= 0) printers->SetPrinterIndex(PrintersCB->ItemIndex());
    TdudCustomPrinter* p = printers->Printer();
    WhereL1->SetCaption(p ? p->Port() : std::string());
    PropButton->SetEnabled(p && p->HasPropertiesDlg());
    std::vector<std::string> sheets{Res("pgDefault")};
    if (p)
        for (int i = 0; i < p->Papers().Count(); ++i)
            if (p->PaperNumber(i) != DMPAPER_USER) sheets.push_back(p->Papers()[i]);
    const bool enabled = PagPageSizeCB->Enabled();
    PagPageSizeCB->SetItems(sheets);
    PagPageSizeCB->SetEnabled(enabled);
    // Selects the same paper by its number if the new printer has it, even at another position or
    // under another name; otherwise "Default".
    SelectSheet(sheet);
}

void TdudPrintDialog::PropButtonClick(TObject*) {
    TdudCustomPrinter* p = dudPrinters()->Printer();
    if (!p) return;
    p->PropertiesDlg();
    // The window's duplex (1 one-sided, 2 long edge, 3 short edge) as the
    // duplex list's position.
    const int code = p->DialogDuplex();
    // For example, code 3 selects the short-edge entry, dmHorizontal. Any code other than 1 to 3
    // becomes dmNone, and the duplex choice made so far stays.
    const int mode = code == 1 ? dmSimplex : code == 2 ? dmVertical : code == 3 ? dmHorizontal : dmNone;
    if (mode >= 1) {
        ADuplexMode = static_cast<TdudDuplexMode>(mode);
        DuplexCB->SetItemIndex(mode);
    }
}

// A sheet matters only when pages are split, joined or scaled, so the default mode resets the list
// and switches it off. Entering another mode from "Default" proposes A4; a sheet already chosen is
// kept, and a printer without A4 stays on "Default".
void TdudPrintDialog::PrintModeCBClick(TObject*) {
    if (PrintModeCB->ItemIndex() <= 0) {
        PagPageSizeCB->SetItemIndex(0);
        PagPageSizeCB->SetEnabled(false);
    } else {
        PagPageSizeCB->SetEnabled(true);
        if (PagPageSizeCB->ItemIndex() <= 0) SelectSheet(DMPAPER_A4);
    }
}

void TdudPrintDialog::CollateCBClick(TObject*) {
    CopiesPBPaint(this);
}

// Only flips the box; the repainting is left to the box's OnChange handler.
void TdudPrintDialog::CollateLClick(TObject*) {
    CollateCB->SetChecked(!CollateCB->Checked());
}

// Builds the whole picture anew at the control's present size. The window colour goes down first,
// as the collation picture is drawn transparently over it.
void TdudPrintDialog::CopiesPBPaint(TObject*) {
    TBitmap picture;
    picture.SetSize(CopiesPB->Width(), CopiesPB->Height());
    TCanvas& c = picture.Canvas();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clWindow);
    c.FillRect(TRect{0, 0, picture.Width(), picture.Height()});
    if (CollateCB->Checked())
        dudDrawTransparent(c, 0, 0, FCollateScale ? FCollateScale.get() : &CollateImg);
    else
        dudDrawTransparent(c, 0, 0, FNonCollateScale ? FNonCollateScale.get() : &NonCollateImg);
    CopiesPB->Picture().SetGraphic(&picture);
    CopiesPB->PictureChanged();
}

namespace {

void FillItem(TCanvas& C, const TRect& R, bool Selected, const TFont& Font) {
    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(Selected ? clHighlight : clWindow);
    C.FillRect(R);
    // The font is set before its colour, since assigning the font afterwards would replace the
    // highlight colour. The transparent background keeps text from painting a box over the fill.
    C.SetFont(Font);
    C.Font().SetColor(Selected ? clHighlightText : clWindowText);
    C.SetBkMode(bkTransparent);
}

} // namespace

void TdudPrintDialog::PrintersCBDrawItem(TCanvas& C, int Index, const TRect& R, bool Selected) {
    FillItem(C, R, Selected, PrintersCB->Font());
    TImageList& strip = dudResources().PreviewButtonImages();
    // The text offset below follows the strip's width, so it grows with the pictures at higher
    // densities.
    strip.Draw(C, R.Left + 2, R.Top, 2);
    const std::vector<std::string> names = PrintersCB->Items();
    if (Index >= 0 && Index < static_cast<int>(names.size()))
        C.TextOut(R.Left + strip.Width() + 8, R.Top + 1, names[static_cast<size_t>(Index)]);
}

void TdudPrintDialog::PrintModeCBDrawItem(TCanvas& C, int Index, const TRect& R, bool Selected) {
    FillItem(C, R, Selected, PrintModeCB->Font());
    // At 96 per inch the picture covers 2 to 66 and the text starts at 74, leaving a gap of 8. At
    // 144 the picture covers 3 to 99 and the text starts at 111.
    PrintModeIL.Draw(C, R.Left + Scaled(2), R.Top + Scaled(1), Index);
    const std::vector<std::string> names = PrintModeCB->Items();
    if (Index >= 0 && Index < static_cast<int>(names.size()))
        C.TextOut(R.Left + Scaled(74), R.Top + Scaled(10), names[static_cast<size_t>(Index)]);
}

void TdudPrintDialog::FormShow(TObject*) {
    // Set before the report is tested, so Current finds the dialog even when it has no report.
    CurrentDialog = this;
    if (!AReport) return;
    const TdudPrintOptions& o = AReport->PrintOptions();
    UpDown1->SetPosition(o.Copies);
    CollateCB->SetChecked(o.Collate);
    PageNumbersE->SetText(o.PageNumbers);
    // A stored page list brings back "Pages", also when it came from the "Current page" choice of
    // an earlier run, because only the number was kept.
    if (!o.PageNumbers.empty()) PagesRG->SetItemIndex(2);
    PrintPagesCB->SetItemIndex(static_cast<int>(o.PrintPages));
    OrderCB->SetItemIndex(o.Reverse ? 1 : 0);
    PrintModeCB->SetItemIndex(static_cast<int>(o.PrintMode));
    DuplexCB->SetItemIndex(static_cast<int>(ADuplexMode));
    // Called by hand to switch the sheet list on or off for the stored mode. It may propose A4, so
    // the stored sheet is selected after it and wins.
    PrintModeCBClick(this);
    if (o.PrintMode != pmDefault) SelectSheet(o.PrintOnSheet);
}

// Settles the printer and the output file first, then writes the options. The file dialog runs
// inside this step and can still turn OK into Cancel, so nothing may be written to the report
// before it has been answered.
void TdudPrintDialog::FormHide(TObject*) {
    if (CurrentDialog == this) CurrentDialog = nullptr;
    TdudPrinters* printers = dudPrinters();
    if (ModalResult() == mrOk) {
        TdudCustomPrinter* p = printers->Printer();
        // Clears a file name left by an earlier job; without this, a normal print could go to that
        // file again.
        if (p) p->SetFileName("");
        if (FileCB->Checked()) {
            if (FileDlg->Execute()) {
                // The extension is replaced whatever the user typed: "out.txt" becomes "out.prn".
                if (p) p->SetFileName(ChangeFileExt(FileDlg->FileName, ".prn"));
            } else {
                SetModalResult(mrCancel);
            }
        }
    } else {
        // Undoes the printer changes PrintersCBClick made while the dialog was open.
        printers->SetPrinterIndex(OldIndex);
    }
    // The result is read again here, since a cancelled file dialog has changed it above.
    if (ModalResult() != mrOk || !AReport) return;

    TdudPrintOptions& o = AReport->PrintOptions();
    o.Copies = Copies();
    o.Collate = CollateCB->Checked();
    // The choice is stored as text: "Current page" becomes the preview's page number, such as "7",
    // or "1" without a preview. "All" is the empty text, which FormShow relies on when it decides
    // whether to select "Pages".
    switch (PagesRG->ItemIndex()) {
    case 1: {
        auto* pages = dynamic_cast<TdudPreviewPages*>(AReport->PreviewPages());
        o.PageNumbers = std::to_string(pages ? pages->CurPreviewPage : 1);
        break;
    }
    case 2:
        o.PageNumbers = PageNumbersE->Text();
        break;
    default:
        o.PageNumbers.clear();
    }
    // A list without a selection reports -1, which is no enum value, so it is stored as 0, the
    // first entry.
    o.PrintPages = static_cast<TdudPrintPages>(PrintPagesCB->ItemIndex() < 0 ? 0 : PrintPagesCB->ItemIndex());
    ADuplexMode = static_cast<TdudDuplexMode>(DuplexCB->ItemIndex() < 0 ? 0 : DuplexCB->ItemIndex());
    o.Reverse = OrderCB->ItemIndex() == 1;
    o.PrintMode = static_cast<TdudPrintMode>(PrintModeCB->ItemIndex() < 0 ? 0 : PrintModeCB->ItemIndex());
    // Stored as a paper number and not as a list position, since positions differ from printer to
    // printer. Without a printer the earlier sheet stays.
    if (TdudCustomPrinter* p = printers->Printer())
        o.PrintOnSheet = p->PaperNameToNumber(PagPageSizeCB->Text());
}
