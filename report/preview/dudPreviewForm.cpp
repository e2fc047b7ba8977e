// The preview window and the progress window.
#include "report/preview/dudPreviewForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <cmath>

#include "framework/IniFiles.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "gui/Application.h"
#include "gui/ImageList.h"
#include "platform/Dispatcher.h"
#include "report/dudClass.h"
#include "report/dudIOTransports.h"
#include "report/dudPlugins.h"
#include "report/dudRes.h"
#include "report/dudUtils.h"
#include "report/preview/detail/dudPreviewHelpers.h"
#include "report/preview/dudDesigner.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrintDialog.h"

using preview_detail::Make;
using preview_detail::Res;

namespace {} // namespace

// ---- Toolbar pieces ----------------------------------------------------------------------

TdudToolButton::TdudToolButton(TComponent* AOwner, int AImageIndex, bool Check)
    : TSpeedButton(AOwner), ImageIndex(AImageIndex), CheckButton(Check) {
    // The image is drawn only while the caption is empty, so a button shows either its picture or
    // its text. An index outside the image list draws nothing. Integer division centres it: a
    // 16-pixel image in a 27-pixel button starts at 5.
    OnPaint = [this](TSpeedButton*, TCanvas& Canvas) {
        if (ImageIndex < 0 || !Caption().empty()) return;
        TImageList& images = dudResources().PreviewButtonImages();
        if (ImageIndex < images.Count())
            images.Draw(Canvas, (Width() - images.Width()) / 2, (Height() - images.Height()) / 2, ImageIndex);
    };
}

TdudTBPanel::TdudTBPanel(TComponent* AOwner) : TPanel(AOwner) {
    SetBevel(false);
    SetBounds(0, 0, 8, 8);
}

// ---- The preview window ------------------------------------------------------------------

TdudToolButton* TdudPreviewForm::Button(int Image, const char* Caption, const char* Hint, bool Check) {
    // The left position stays 0 here because ArrangeToolbar sets it later from FToolbarOrder, so
    // the order of the calls to Button is the order on the toolbar. Caption is a resource key kept
    // in FTexts and looked up again by UpdateResouces, while the hint is looked up just once,
    // here.
    auto* b = new TdudToolButton(this, Image, Check);
    b->SetParent(ToolBar);
    b->SetBounds(0, 2, 27, 27);
    FTexts.push_back({b, Caption});
    b->SetHint(Res(Hint));
    FToolbarOrder.push_back(b);
    return b;
}

// Only the parts that do not depend on a report are built here. Init later decides what is
// visible, fills the zoom list and builds the menus, so the window is not ready to show until Init
// has run.
TdudPreviewForm::TdudPreviewForm(TComponent* AOwner) : TdudBaseForm(AOwner) {
    SetPosition(poScreenCenter);
    SetClientSize(819, 622);
    ToolBar = new TPanel(this);
    ToolBar->SetBevel(false);
    ToolBar->SetParent(this);
    ToolBar->SetHeight(31);
    ToolBar->SetAlign(alTop);
    StatusBar = new TPanel(this);
    StatusBar->SetParent(this);
    StatusBar->SetHeight(22);
    StatusBar->SetAlign(alBottom);
    // The second and third labels get their real place in OnResize; the bounds given here are just
    // a start.
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = Make<TLabel>(this, StatusBar, 0, 3, i == 0 ? 200 : 50, 18);
    }
    StatusPanels[0]->SetCaption("Page 1 of 1000");
    Preview = new TdudPreview(this);
    Preview->SetParent(this);
    Preview->Control()->SetAlign(alClient);
    Preview->PreviewForm = this;
    Preview->OnStatusText = [this](const std::string& Text, bool IsHint) { SetMessageText(Text, IsHint); };
    Preview->OnDblClick = [this](TObject*) {
        if (FFullScreen) SwitchToFullScreen();
    };

    // Creation order matters from here to CancelB: each control is appended to FToolbarOrder,
    // which gives both the left-to-right layout and the order of the commands copied into the
    // context menu.
    PrintB = Button(2, "101", "102");
    OpenB = Button(0, "103", "104");
    SaveB = Button(1, "105", "106");
    PdfB = Button(24, "154", "151");
    EmailB = Button(23, "153", "152");
    FindB = Button(4, "109", "110", true);
    Sep1 = new TdudTBPanel(this);
    Sep1->SetParent(ToolBar);
    FToolbarOrder.push_back(Sep1);
    ZoomPlusB = Button(15, "124", "125");
    Sep3 = new TdudTBPanel(this);
    Sep3->SetParent(ToolBar);
    // Wide enough for the zoom box inside it, which starts at 2 and is 86 wide. ArrangeToolbar
    // keeps this width, unlike that of Sep1, Sep2 and Sep5, which it sets to 8.
    Sep3->SetWidth(90);
    FToolbarOrder.push_back(Sep3);
    ZoomCB = Make<TdudComboBox>(this, Sep3, 2, 3, 86, 24);
    ZoomCB->SetListWidth(100);
    ZoomCB->SetHint(Res("119"));
    ZoomMinusB = Button(16, "126", "127");
    FullScreenBtn = Button(22, "149", "150");
    Sep2 = new TdudTBPanel(this);
    Sep2->SetParent(ToolBar);
    FToolbarOrder.push_back(Sep2);
    OutlineB = Button(12, "128", "129", true);
    ThumbB = Button(5, "130", "131", true);
    PageSettingsB = Button(7, "120", "121");
    DesignerB = Button(21, "132", "133");
    Sep5 = new TdudTBPanel(this);
    Sep5->SetParent(ToolBar);
    FToolbarOrder.push_back(Sep5);
    FirstB = Button(8, "134", "135");
    PriorB = Button(9, "136", "137");
    Sep4 = new TdudTBPanel(this);
    Sep4->SetParent(ToolBar);
    Sep4->SetWidth(90);
    FToolbarOrder.push_back(Sep4);
    PageE = Make<TEdit>(this, Sep4, 2, 3, 44, 24);
    PageE->SetText("1");
    PageE->SetHint(Res("142"));
    OfNL = Make<TLabel>(this, Sep4, 50, 7, 40, 18);
    NextB = Button(10, "138", "139");
    LastB = Button(11, "140", "141");
    HighlightEditableTB = Button(25, "702", "701", true);
    frTBPanel1 = new TdudTBPanel(this);
    frTBPanel1->SetParent(ToolBar);
    frTBPanel1->SetWidth(35);
    FToolbarOrder.push_back(frTBPanel1);
    CancelB = Make<TButton>(this, ToolBar, 0, 3, 68, 25);
    FToolbarOrder.push_back(CancelB);

    ExportPopup = new TPopupMenu(this);
    RightMenu = new TPopupMenu(this);
    CopyCmd1 = new TMenuItem(this);
    PasteCmd1 = new TMenuItem(this);
    N1 = new TMenuItem(this);
    N1->SetCaption("-");
    CollapseMI = new TMenuItem(this);
    ExpandMI = new TMenuItem(this);
    // N1, the dividing line, goes in last so that the toolbar commands BuildRightMenu appends
    // later stand below it.
    for (TMenuItem* m : {CopyCmd1, PasteCmd1, CollapseMI, ExpandMI, N1})
        RightMenu->Add(m);
    // The keys are taken by the preview itself (its KeyDown), whether the
    // menu is open or not.
    CopyCmd1->SetShortCut("Ctrl+C");
    PasteCmd1->SetShortCut("Ctrl+V");
    CopyCmd1->OnClick = [this](TObject*) { Preview->InternalCopy(); };
    PasteCmd1->OnClick = [this](TObject*) {
        if (Preview->InternalIsPasteAvailable()) Preview->InternalPaste();
    };
    CollapseMI->OnClick = [this](TObject*) { CollapseAll(false); };
    ExpandMI->OnClick = [this](TObject*) { CollapseAll(true); };

    // ---- Commands
    PrintB->OnClick = [this](TObject*) {
        Preview->Print();
        SetEnabled(true);
    };
    OpenB->OnClick = [this](TObject*) {
        Preview->LoadFromFile();
        if (Report())
            SetCaption(Report()->ReportOptions().Name.empty() ? Res("100") : Report()->ReportOptions().Name);
    };
    SaveB->OnClick = [this](TObject*) {
        // A menu with a single entry and no submenu offers no choice, so that entry runs at once.
        // Otherwise the menu opens at the lower left corner of the button, converted to screen
        // coordinates.
        if (ExportPopup->Count() == 1 && ExportPopup->Items(0)->Count() == 0)
            ExportPopup->Items(0)->Click();
        else
            ExportPopup->Popup(SaveB->Widget()->mapToGlobal(QPoint(0, SaveB->Height())).x(),
                               SaveB->Widget()->mapToGlobal(QPoint(0, SaveB->Height())).y());
    };
    FindB->OnClick = [this](TObject*) {
        // The click handler flips the button itself and then passes the new state on. Closing the
        // search pane hands the focus back to the pages, so that the keyboard works on them again.
        FindB->SetDown(!FindB->Down());
        Preview->SetFindFmVisible(FindB->Down());
        if (!FindB->Down()) Preview->Workspace()->SetFocus();
    };
    ZoomPlusB->OnClick = [this](TObject*) {
        // One click moves the zoom by a quarter, as from 1.00 to 1.25. UpdateZoom then reads the
        // value back from the preview instead of trusting the sum.
        Preview->SetZoom(Preview->Zoom() + 0.25);
        UpdateZoom();
    };
    ZoomMinusB->OnClick = [this](TObject*) {
        Preview->SetZoom(Preview->Zoom() - 0.25);
        UpdateZoom();
    };
    FullScreenBtn->OnClick = [this](TObject*) { SwitchToFullScreen(); };
    OutlineB->OnClick = [this](TObject*) {
        OutlineB->SetDown(!OutlineB->Down());
        Preview->SetOutlineVisible(OutlineB->Down());
    };
    ThumbB->OnClick = [this](TObject*) {
        ThumbB->SetDown(!ThumbB->Down());
        Preview->SetThumbnailVisible(ThumbB->Down());
    };
    FirstB->OnClick = [this](TObject*) { Preview->First(); };
    PriorB->OnClick = [this](TObject*) { Preview->Prior(); };
    NextB->OnClick = [this](TObject*) { Preview->Next(); };
    LastB->OnClick = [this](TObject*) { Preview->Last(); };
    PageSettingsB->OnClick = [this](TObject*) { Preview->PageSetupDlg(); };
    DesignerB->OnClick = [this](TObject*) { Preview->Edit(); };
    HiddenMenu = new TPopupMenu(this);
    ShowTemplateMI = new TMenuItem(this);
    ShowTemplateMI->SetCaption("Show template");
    HiddenMenu->Add(ShowTemplateMI);
    ShowTemplateMI->OnClick = [this](TObject*) { Preview->EditTemplate(); };
    DesignerB->OnMouseUp = [this](TObject*, TMouseButton Button, TShiftState, int, int) {
        if (Button != mbRight) return;
        const TPoint at = DesignerB->ClientToScreen(TPoint{0, DesignerB->Height()});
        HiddenMenu->Popup(at.X, at.Y);
    };
    HighlightEditableTB->OnClick = [this](TObject*) {
        HighlightEditableTB->SetDown(!HighlightEditableTB->Down());
        Preview->SetHighlightEditable(HighlightEditableTB->Down());
    };
    CancelB->OnClick = [this](TObject*) { CancelBClick(); };
    ZoomCB->OnChange = [this](TObject*) {
        // An index of -1 means that the text matches no list entry, as while a value is being
        // typed; such text is applied by the key handler below instead.
        if (ZoomCB->ItemIndex() >= 0) ZoomCBClick();
    };
    ZoomCB->OnKeyDown = [this](TObject*, int& Key, TShiftState) {
        if (Key == 13) {
            Key = 0;
            ZoomCBClick();
        }
    };
    PageE->OnKeyDown = [this](TObject*, int& Key, TShiftState) {
        if (Key == 13) {
            Key = 0;
            PageEApply();
        }
    };
    // Keys that are not used up here go on to the preview. Key 27 always takes the path of the
    // Cancel button, so in full-screen mode it closes the window or cancels the run and does not
    // bring the toolbar back.
    OnKeyDown = [this](TObject*, int& Key, TShiftState Shift) {
        if (Key == 27) {
            Key = 0;
            CancelBClick();
        } else if (Key == 122) {
            Key = 0;
            SwitchToFullScreen();
        } else if (Key == 112) {
            Key = 0;
            dudResources().Help(this);
        } else {
            Preview->KeyDown(Key, Shift);
        }
    };
    OnCloseQuery = [this](TObject*, bool& CanClose) {
        // A report being prepared into the window is cancelled, not left
        // running without its window; an export from it finishes first,
        // since closing would free the preview it runs on.
        if (FRunning || Preview->Exporting()) CanClose = false;
    };
    OnClose = [this](TObject*, TCloseAction&) {
        // The flag and the report's event come first, while the window and its preview still
        // exist. The deletion is queued because this handler is itself a member of the form:
        // deleting at once would destroy the function that is running. A modal window leaves
        // FreeOnClose unset and is deleted by the code that showed it.
        FClosing = true;
        if (Report() && Report()->OnClosePreview) Report()->OnClosePreview(this);
        if (FreeOnClose) platform::Dispatcher::Instance().Queue([this] { delete this; });
    };
    OnResize = [this](TObject*) {
        // The space right of the 200-pixel page label is split in two. With a bar 819 wide, w is
        // 619 and its half 309, so the second label starts at 204 and the third at 513, each 305
        // wide.
        const int w = StatusBar->Width() - 200;
        StatusPanels[1]->SetBounds(204, 3, w / 2 - 4, 18);
        StatusPanels[2]->SetBounds(204 + w / 2, 3, w / 2 - 4, 18);
    };
    AfterConstruction();
}

TdudPreviewForm::~TdudPreviewForm() {
    BeforeDestruction();
    // The report lets go of the preview only if it still points to this one; it may have been
    // given another since. The callback and the back pointer are cleared as well, because the
    // preview is freed after this body and must not call into a half-destroyed form.
    if (Report() && Report()->Preview == Preview) Report()->SetPreview(nullptr);
    Preview->OnStatusText = nullptr;
    Preview->PreviewForm = nullptr;
}

// Gives the report only while a tab of the preview still lists it, and null otherwise. The
// pointers are merely compared, so FReport is not dereferenced when the report may be gone.
// Callers have to test for null and should use this instead of FReport.
TdudReport* TdudPreviewForm::Report() const {
    for (const TdudPreviewTabItem& t : Preview->TabItems())
        if (t.Report == FReport) return FReport;
    return nullptr;
}

// The caller owns the result. Asking for the defaults gives null, so it has to be tested before
// use.
std::unique_ptr<TCustomIniFile> TdudPreviewForm::GetPreferencesStorage(bool aDefault) {
    if (aDefault) return nullptr;
    return std::make_unique<TMemIniFile>(dudUserSettingsFileName());
}

void TdudPreviewForm::UpdateResouces() {
    for (auto& [b, caption] : FTexts) {
        // An empty caption is a signal too: it makes the button paint its image and makes
        // ArrangeToolbar give it the plain width of 27. After a change of captions the toolbar
        // therefore has to be arranged again, as Init does.
        b->SetCaption(Report() && Report()->PreviewOptions().ShowCaptions ? Res(caption) : "");
        (void)b;
    }
    CancelB->SetCaption(Res(FRunning ? "clCancel" : "clClose"));
    // The list is empty until Init fills it, so the two named entries are replaced only if index 7
    // exists. They must stay at 6 and 7, where ZoomCBClick looks for them.
    if (ZoomCB->ItemCount() > 7) {
        std::vector<std::string> items = ZoomCB->Items();
        items[6] = Res("zmPageWidth");
        items[7] = Res("zmWholePage");
        ZoomCB->SetItems(items);
    }
    ExpandMI->SetCaption(Res("600"));
    CollapseMI->SetCaption(Res("601"));
    CopyCmd1->SetCaption(Res("160"));
    PasteCmd1->SetCaption(Res("161"));
}

void TdudPreviewForm::UpdateFormPPI(int NewPPI) {
    TdudBaseForm::UpdateFormPPI(NewPPI);
    ZoomCB->SetPPI(NewPPI);
    // The width is 68 at 96 PPI and scales with it: at 144 PPI it becomes 102. It has to be set
    // before ArrangeToolbar, which takes the width of this button as it finds it.
    CancelB->SetWidth(static_cast<int>(std::nearbyint(NewPPI * 68.0 / 96)));
    ArrangeToolbar();
}

// Attaches the window to a report and sets it up from the report's preview options. The order
// counts: visibility is settled before BuildRightMenu, which leaves out hidden buttons; the export
// menu exists before its entries are copied; and the captions are set before ArrangeToolbar
// measures them.
void TdudPreviewForm::Init(TdudReport* AReport) {
    FReport = AReport;
    FClosing = false;
    if (AReport->Preview != Preview) AReport->SetPreview(Preview);
    const TdudPreviewOptions& o = AReport->PreviewOptions();
    const TdudPreviewButtons b = o.Buttons;
    auto has = [&](TdudPreviewButton x) { return dudIn(b, x); };
    PrintB->SetVisible(has(pbPrint));
    OpenB->SetVisible(has(pbLoad));
    // Saving and exporting share one button and one menu, so either permission is enough to show
    // it.
    SaveB->SetVisible(has(pbSave) || has(pbExport));
    FindB->SetVisible(has(pbFind));
    for (TControl* c : std::initializer_list<TControl*>{Sep1, ZoomPlusB, Sep3, ZoomMinusB})
        c->SetVisible(has(pbZoom));
    FullScreenBtn->SetVisible(has(pbZoom) && !has(pbNoFullScreen));
    OutlineB->SetVisible(has(pbOutline));
    ThumbB->SetVisible(has(pbOutline));
    PageSettingsB->SetVisible(has(pbPageSetup));
    // Without a registered designer class the button could open nothing.
    DesignerB->SetVisible(has(pbEdit) && dudDesignerClass);
    // This separator follows the two buttons rather than an option, so no empty gap remains when
    // both are hidden.
    Sep2->SetVisible(PageSettingsB->Visible() || DesignerB->Visible());
    for (TControl* c : std::initializer_list<TControl*>{Sep5, FirstB, PriorB, Sep4, NextB, LastB})
        c->SetVisible(has(pbNavigator));
    HighlightEditableTB->SetVisible(has(pbInplaceEdit) && o.AllowPreviewEdit);
    CancelB->SetVisible(!has(pbNoClose));
    BuildExportMenu();
    BuildRightMenu();
    if (o.Maximized) SetWindowState(wsMaximized);
    ZoomCB->SetItems({"25%", "50%", "75%", "100%", "150%", "200%", Res("zmPageWidth"), Res("zmWholePage")});
    // A zoom mode other than the default takes precedence; the numeric zoom counts only without
    // one.
    if (o.ZoomMode != zmDefault)
        Preview->SetZoomMode(o.ZoomMode);
    else
        Preview->SetZoom(o.Zoom);
    SetCaption(o.Zoom >= 0 && !AReport->ReportOptions().Name.empty() ? AReport->ReportOptions().Name
                                                                     : Res("100"));
    UpdateResouces();
    ArrangeToolbar();
    UpdateControls();
    UpdateZoom();
    PageChanged();
}

// Places the visible controls from left to right with one pixel between them; hidden ones take no
// room. A button with a caption gets 27 pixels plus 8 for each character, so a five-letter caption
// gives 67, and if it starts at 2 the next control starts at 70. Characters are counted, not
// bytes, so that accented or non-Latin captions are not given too much width.
void TdudPreviewForm::ArrangeToolbar() {
    int x = 2;
    for (TControl* c : FToolbarOrder) {
        if (!c->Visible()) continue;
        int w = c->Width();
        if (auto* b = dynamic_cast<TdudToolButton*>(c))
            w = b->Caption().empty() ? 27 : 27 + 8 * static_cast<int>(Utf8Length(b->Caption()));
        if (c == Sep1 || c == Sep2 || c == Sep5) w = 8;
        c->SetBounds(x, c == CancelB ? 3 : 2, w, c == CancelB ? 25 : 27);
        x += w + 1;
    }
}

std::vector<TControl*> TdudPreviewForm::ToolbarControls() const {
    std::vector<TControl*> out;
    for (TControl* c : FToolbarOrder)
        if (c->Visible()) out.push_back(c);
    return out;
}

// Index refers to FFilterList, which BuildExportMenu fills. Nothing happens while a report is
// being prepared or if the index is out of range.
void TdudPreviewForm::SaveToTransport(int Index) {
    if (FRunning || Index < 0 || Index >= FFilterList.Count()) return;
    auto* listed = static_cast<TdudCustomIOTransport*>(FFilterList.Objects(Index));
    // The listed transport is the registry's; the save runs on a copy made
    // for the preview, whose shared settings (a folder chosen, a password)
    // go back to it.
    std::unique_ptr<TdudCustomIOTransport> clone(listed->CreateFilterClone(fvPreview));
    Preview->SaveToTransport(*clone);
    listed->AssignSharedProperties(clone.get());
}

void TdudPreviewForm::BuildExportMenu() {
    if (!Report()) return;
    const TdudPreviewButtons b = Report()->PreviewOptions().Buttons;
    // Both quick buttons start hidden and without a handler, and the loop below turns them on
    // again only if a matching filter is registered. This part runs on every call, so the buttons
    // follow the options of the report now shown.
    PdfB->SetVisible(false);
    EmailB->SetVisible(false);
    PdfB->OnClick = nullptr;
    EmailB->OnClick = nullptr;
    // The menu is built once, by the first Init.
    const bool build = ExportPopup->Count() == 0;
    // The list is filled only along with the menu, because the submenu handlers keep positions in
    // it; refilling it later could make an entry save through another transport.
    if (build) dudIOTransports().FillItemsList(FFilterList, fvPreview);
    if (build && dudIn(b, pbSave)) {
        auto* save = new TMenuItem(this);
        save->SetCaption(Res("clDUP3files") + "...");
        // With more than one way to store the file (a compressed one
        // beside the plain file), the item offers each of them instead.
        if (FFilterList.Count() > 1) {
            for (int i = 0; i < FFilterList.Count(); ++i) {
                auto* t = static_cast<TdudCustomIOTransport*>(FFilterList.Objects(i));
                auto* sub = new TMenuItem(this);
                sub->SetCaption(t->GetDescription());
                sub->OnClick = [this, i](TObject*) { SaveToTransport(i); };
                save->Add(sub);
            }
        } else {
            save->OnClick = [this](TObject*) { Preview->SaveToFile(); };
        }
        ExportPopup->Add(save);
        // The dividing line is added only if exporting is allowed and some filter is registered,
        // so it does not end the menu without anything below it.
        if (dudIn(b, pbExport) && !dudExportFilters().empty()) {
            auto* sep = new TMenuItem(this);
            sep->SetCaption("-");
            ExportPopup->Add(sep);
        }
    }
    // Makes the click handler for one filter. The pointer is captured by value, since the
    // parameter is gone when the click comes; the filter itself must live as long as the menu and
    // the buttons that use it.
    auto exportWith = [this](TdudCustomExportFilter* F) {
        return [this, F](TObject*) {
            Preview->Export(F);
            SetEnabled(true);
        };
    };
    for (TdudCustomExportFilter* f : dudExportFilters()) {
        // Filters are told apart by class name. The dot-matrix one is skipped altogether, the mail
        // one gets only its toolbar button, and the PDF one can appear both in the menu and as a
        // button.
        const std::string cls = f->ClassName();
        if (cls == "TdudDotMatrixExport") continue;
        if (build && dudIn(b, pbExport) && cls != "TdudMailExport") {
            auto* item = new TMenuItem(this);
            item->SetCaption(f->GetDescription() + "...");
            item->OnClick = exportWith(f);
            ExportPopup->Add(item);
        }
        if (cls == "TdudPDFExport") {
            PdfB->OnClick = exportWith(f);
            PdfB->SetVisible(dudIn(b, pbExportQuick));
        }
        if (cls == "TdudMailExport" && !dudIn(b, pbNoEmail)) {
            EmailB->OnClick = exportWith(f);
            EmailB->SetVisible(dudIn(b, pbExportQuick));
        }
    }
}

void TdudPreviewForm::BuildRightMenu() {
    // The toolbar's commands up to its second separator, after the copy,
    // paste and drill-down items; check buttons stay on the toolbar.
    if (FRightMenuBuilt) return;
    FRightMenuBuilt = true;
    // Counts only visible separators. With Sep1 showing, it adds a line and the next visible one
    // ends the loop. With Sep1 hidden, Sep2 takes its role, and the commands up to Sep5 are
    // included as well.
    int separators = 0;
    for (TControl* c : FToolbarOrder) {
        if (c == Sep1 || c == Sep2 || c == Sep5) {
            if (!c->Visible()) continue;
            if (separators == 1) break;
            auto* sep = new TMenuItem(this);
            sep->SetCaption("-");
            RightMenu->Add(sep);
            ++separators;
            continue;
        }
        auto* b = dynamic_cast<TdudToolButton*>(c);
        // The casts leave out the panels and the Cancel button, which are not tool buttons. A
        // button without a hint is skipped because the hint becomes the text of the menu item.
        if (!b || b->CheckButton || !b->Visible() || b->Hint().empty()) continue;
        auto* item = new TMenuItem(this);
        item->SetCaption(b->Hint());
        if (b == SaveB) {
            // Copies a menu level and then calls itself for the level below, so the choice of
            // transports under the save entry is carried over too. A copy has no action of its
            // own: it clicks the original, which must therefore stay alive. Entries without a
            // handler, such as separators and parents of submenus, stay without one.
            std::function<void(TMenuItem*, TMenuItem*)> copyItems = [&](TMenuItem* To, TMenuItem* From) {
                for (int i = 0; i < From->Count(); ++i) {
                    TMenuItem* from = From->Items(i);
                    auto* sub = new TMenuItem(this);
                    sub->SetCaption(from->Caption());
                    if (from->OnClick) sub->OnClick = [from](TObject*) { from->Click(); };
                    To->Add(sub);
                    copyItems(sub, from);
                }
            };
            for (int i = 0; i < ExportPopup->Count(); ++i) {
                TMenuItem* from = ExportPopup->Items(i);
                auto* sub = new TMenuItem(this);
                sub->SetCaption(from->Caption());
                if (from->OnClick) sub->OnClick = [from](TObject*) { from->Click(); };
                item->Add(sub);
                copyItems(sub, from);
            }
        } else {
            item->OnClick = [b](TObject*) { b->Click(); };
        }
        RightMenu->Add(item);
    }
}

void TdudPreviewForm::UpdateCopyPasteItems() {
    TdudReport* r = Report();
    const bool edit = r && r->PreviewOptions().AllowPreviewEdit;
    // Without a report no button flag is set and editing counts as off, so both items are hidden.
    const TdudPreviewButtons b = r ? r->PreviewOptions().Buttons : 0;
    CopyCmd1->SetVisible(edit && dudIn(b, pbCopy));
    PasteCmd1->SetVisible(edit && dudIn(b, pbPaste));
    CopyCmd1->SetEnabled(Preview->SelectionList().Count() > 0);
    // Pasting needs a selected object as well as something to paste, since it depends on the state
    // just given to the copy item.
    PasteCmd1->SetEnabled(CopyCmd1->Enabled() && Preview->InternalIsPasteAvailable());
}

void TdudPreviewForm::ShowRightMenu(int X, int Y) {
    // Done right before the menu opens, because the selection and what can be pasted change
    // without the menu being told.
    UpdateCopyPasteItems();
    RightMenu->Popup(X, Y);
}

// Sets which commands can be used from the running state, the page count and the report's options.
// SetRunning does not call it, so code that changes that state has to call this too for the
// buttons to follow.
void TdudPreviewForm::UpdateControls() {
    const bool idle = !FRunning;
    const bool pages = Preview->PageCount() > 0;
    for (TControl* c : std::initializer_list<TControl*>{PrintB, SaveB, PdfB, EmailB, FindB, PageSettingsB})
        c->SetEnabled(idle && pages);
    OpenB->SetEnabled(idle);
    DesignerB->SetEnabled(idle && Report() && Report()->PreviewOptions().AllowEdit);
    // Expanding and collapsing make sense only with at least one drill-down group header; a single
    // one anywhere in the report is enough. The objects are not searched while the report is
    // running.
    bool drill = false;
    if (Report() && idle)
        for (TdudComponent* c : Report()->AllObjects())
            if (auto* g = dynamic_cast<TdudGroupHeader*>(c); g && g->DrillDown) drill = true;
    ExpandMI->SetEnabled(drill);
    CollapseMI->SetEnabled(drill);
}

void TdudPreviewForm::UpdateZoom() {
    // Rounded, not cut off: 0.29 * 100 is slightly below 29 in floating point and would otherwise
    // show as 28%.
    ZoomCB->SetText(std::to_string(static_cast<int>(std::nearbyint(Preview->Zoom() * 100))) + "%");
}

void TdudPreviewForm::PageChanged() {
    const int count = Preview->PageCount();
    // During the first of several passes the pages counted are not yet the final ones, so only the
    // running count is shown, without a page position.
    const bool firstPass =
        Report() && Report()->Engine() && Report()->Engine()->Running && !Report()->Engine()->FinalPass;
    if (firstPass) {
        StatusPanels[0]->SetCaption(Res("clFirstPass") + " " + std::to_string(count));
    } else {
        StatusPanels[0]->SetCaption(Format(Res("clPageOf"), {Preview->PageNo(), count}));
        OfNL->SetCaption(Format(Res("clOf"), {count}));
        // The panel grows with the label, so that a large page count is not cut off: a label at 50
        // that is 40 wide gives 94.
        Sep4->SetWidth(OfNL->Left() + OfNL->Width() + 4);
    }
    PageE->SetText(std::to_string(Preview->PageNo()));
}

void TdudPreviewForm::PanesChanged() {
    // The buttons take their state from the preview, so they stay right when a pane is opened or
    // closed by something other than its button.
    OutlineB->SetDown(Preview->OutlineVisible());
    ThumbB->SetDown(Preview->ThumbnailVisible());
    FindB->SetDown(Preview->FindFmVisible());
}

void TdudPreviewForm::SetRunning(bool Value) {
    // The flag does more than change the caption: while it is set, CancelBClick cancels instead of
    // closing, the close query is refused and SaveToTransport does nothing. The progress text is
    // cleared at the end of the run.
    FRunning = Value;
    CancelB->SetCaption(Res(Value ? "clCancel" : "clClose"));
    if (!Value) StatusPanels[1]->SetCaption("");
}

void TdudPreviewForm::SetMessageText(const std::string& Value, bool IsHint) {
    TLabel* l = StatusPanels[IsHint ? 2 : 1];
    // Setting the caption only when it differs spares a repaint when the same text arrives again
    // and again.
    if (l->Caption() != Value) l->SetCaption(Value);
}

std::string TdudPreviewForm::StatusText(int Panel) const {
    // Panel must be 0 for the page position, 1 for the status message or 2 for the hint; it is not
    // checked.
    return StatusPanels[Panel]->Caption();
}

void TdudPreviewForm::ZoomCBClick() {
    Preview->Workspace()->SetFocus();
    // The current page is kept across the zoom change and selected again at the end. SavedPageNo
    // goes back to -1 before SetPageNo, so that the last step runs without a saved page in force.
    Preview->SavedPageNo = Preview->PageNo();
    const int i = ZoomCB->ItemIndex();
    const std::string text = ZoomCB->Text();
    // The index alone is not enough: text typed over a chosen entry may leave the index in place,
    // so the text has to match as well.
    if (i == 6 && text == ZoomCB->Items()[6]) {
        Preview->SetZoomMode(zmPageWidth);
    } else if (i == 7 && text == ZoomCB->Items()[7]) {
        Preview->SetZoomMode(zmWholePage);
    } else {
        std::string s = text;
        // The percent sign becomes a space and then all spaces are removed, so "150 %" turns into
        // "150" and sets a zoom of 1.5. Blank input leaves the zoom alone, and UpdateZoom then
        // writes the current value back into the box.
        if (const size_t p = s.find('%'); p != std::string::npos) s[p] = ' ';
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        if (!s.empty()) Preview->SetZoom(dudStrToFloat(s) / 100);
    }
    UpdateZoom();
    const int page = Preview->SavedPageNo;
    Preview->SavedPageNo = -1;
    Preview->SetPageNo(page);
}

void TdudPreviewForm::PageEApply() {
    const std::string t = PageE->Text();
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    // The whole text must be a number: "12" goes to page 12, while "12a" stops at the letter and
    // keeps the current page. Empty text needs its own test, because there strtol stops at the
    // terminating zero just as it does after a valid number.
    Preview->SetPageNo(t.empty() || *end ? Preview->PageNo() : static_cast<int>(v));
    Preview->Workspace()->SetFocus();
}

void TdudPreviewForm::SwitchToFullScreen() {
    if (FFullScreen) {
        SetBorderStyle(FSavedBorder);
        SetWindowState(FSavedState);
        StatusBar->SetVisible(true);
        ToolBar->SetVisible(true);
    } else {
        StatusBar->SetVisible(false);
        ToolBar->SetVisible(false);
        // The border and window state are saved before the next two lines overwrite them; leaving
        // full-screen mode restores both.
        FSavedBorder = BorderStyle();
        FSavedState = WindowState();
        SetBorderStyle(bsNone);
        SetWindowState(wsMaximized);
    }
    FFullScreen = !FFullScreen;
    Realign();
}

void TdudPreviewForm::CancelBClick() {
    // While the report runs, the button only asks for the run to stop and the window stays open.
    // Closing takes another press once the run has ended.
    if (FRunning) {
        Preview->Cancel();
        return;
    }
    Close();
}

void TdudPreviewForm::CollapseAll(bool Expand) {
    if (!Report()) return;
    // Only the call that really took the lock releases it; if Lock returned false, the lock is
    // left to whoever holds it.
    const bool locked = Preview->Lock();
    bool found = false;
    for (TdudComponent* c : Report()->AllObjects())
        if (auto* g = dynamic_cast<TdudGroupHeader*>(c); g && g->DrillDown) {
            g->ExpandDrillDown = Expand;
            found = true;
        }
    // Without a drill-down group nothing has changed, so the costly refresh is skipped.
    if (!found) {
        if (locked) Preview->Unlock(true);
        return;
    }
    // The recorded state of single groups is cleared before the refresh, so that the rebuilt pages
    // follow the new setting of all the headers.
    Report()->DrillState().Clear();
    Preview->RefreshReport();
    if (locked) Preview->Unlock(true);
    // Collapsing can leave fewer pages, and the old position may no longer exist, so the view
    // returns to the top of the first page.
    if (!Expand) Preview->SetPosition(1, 0);
}

// ---- Progress window ---------------------------------------------------------------------

struct TdudProgress::Active {
    // QPointer turns null when the window is destroyed, so EnableActive does not touch a dead
    // widget if that happens during the operation.
    QPointer<QWidget> Window;
};

TdudProgress::TdudProgress(TComponent* AOwner) : TdudBaseForm(AOwner), FActive(std::make_unique<Active>()) {
    // The window the user was working in waits until the operation ends.
    FActive->Window = QApplication::activeWindow();
    // The progress form itself is left out, since disabling it would make its own Cancel button
    // useless.
    if (FActive->Window && FActive->Window != Widget()) FActive->Window->setEnabled(false);
    SetBorderStyle(bsNone);
    // The qualifier is needed: the SetPosition of this class takes the progress value and hides
    // the one of TForm.
    TForm::SetPosition(poScreenCenter);
    SetClientSize(271, 101);
    auto* panel = new TPanel(this);
    panel->SetParent(this);
    panel->SetAlign(alClient);
    LMessage = Make<TLabel>(this, panel, 16, 11, 237, 20);
    Bar = Make<TPanel>(this, panel, 16, 37, 237, 17);
    Bar->SetBevel(true);
    // The fill starts one pixel inside the bar, so its greatest width is 235 of the 237 pixels,
    // which leaves a pixel of border on each side.
    BarFill = Make<TPanel>(this, Bar, 1, 1, 0, 15);
    BarFill->SetBevel(false);
    BarFill->SetColor(clHighlight);
    CancelB = Make<TButton>(this, panel, 100, 64, 75, 25);
    CancelB->OnClick = [this](TObject*) { SetTerminated(true); };
    OnKeyDown = [this](TObject*, int& Key, TShiftState) {
        if (Key == 27 && CancelB->Visible()) {
            Key = 0;
            SetTerminated(true);
        }
    };
    // The other window is usable again as soon as this one is hidden, even if the form lives on.
    // The destructor does the same for a form that is freed without being hidden; doing it twice
    // does no harm.
    OnHide = [this](TObject*) { EnableActive(); };
    AfterConstruction();
}

TdudProgress::~TdudProgress() {
    BeforeDestruction();
    EnableActive();
}

void TdudProgress::EnableActive() {
    if (FActive->Window) FActive->Window->setEnabled(true);
}

void TdudProgress::Place() {
    // With one monitor the window stays centred on the screen; with more it
    // goes to the middle of the window that was active, or of the work area
    // of the primary monitor.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) return;
    QRect ref;
    if (FActive->Window)
        ref = FActive->Window->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        ref = s->availableGeometry();
    else
        ref = screens.front()->availableGeometry();
    // Centres the form in the chosen rectangle: with a left edge of 100 and a width of 800, a form
    // 271 wide starts at 364.
    SetBounds(ref.left() + (ref.width() - Width()) / 2, ref.top() + (ref.height() - Height()) / 2, Width(),
              Height());
}

void TdudProgress::UpdateResouces() {
    CancelB->SetCaption(Res("2"));
}

// Does not run the operation; it resets the state, shows the window and returns. The caller then
// does its work, advances the bar with Tick or SetPosition and asks Terminated whether to stop.
// The flag is cleared first, or an earlier cancel would end the new operation at once.
void TdudProgress::Execute(int MaxValue, const std::string& Msg, bool Canceled, bool Progress) {
    FTerminated = false;
    CancelB->SetVisible(Canceled);
    SetShowProgress(Progress);
    FMax = MaxValue;
    FPosition = 0;
    SetMessage(Msg);
    Show();
    Place();
    // Handles the waiting messages once, so that the window is painted before the caller starts
    // work that keeps the thread busy.
    platform::Dispatcher::Instance().ProcessMessages();
}

void TdudProgress::SetShowProgress(bool Value) {
    FShowProgress = Value;
    Bar->SetVisible(Value);
    // Without the bar the message moves down into the space it leaves.
    LMessage->SetBounds(16, Value ? 15 : 35, 237, 20);
}

void TdudProgress::SetMessage(const std::string& Value) {
    LMessage->SetCaption(Value);
    // Repainted at once, since the operation may not return to the message loop for some time.
    LMessage->Repaint();
}

void TdudProgress::SetPosition(int Value) {
    FPosition = Value;
    // The value is limited to 0..FMax before scaling, and a maximum of 0 gives an empty bar
    // instead of a division by zero. With FMax 200 and a value of 50 the fill is 58 pixels wide.
    BarFill->SetWidth(FMax > 0 ? 235 * std::max(0, std::min(Value, FMax)) / FMax : 0);
    Bar->Repaint();
    BringToFront();
    // This is where a click on Cancel gets through during a long operation. Other handlers can run
    // here too, so callers must be ready for state to change during the call.
    platform::Dispatcher::Instance().ProcessMessages();
}

void TdudProgress::Tick() {
    // Stops at the maximum, so extra ticks have no effect, and a negative position turns ticking
    // off.
    if (FPosition >= 0 && FPosition < FMax) SetPosition(FPosition + 1);
}

void TdudProgress::SetTerminated(bool Value) {
    FTerminated = Value;
    // Cancelling also closes the window, which enables the one behind it; passing false only
    // clears the flag.
    if (Value) Close();
}

// ---- Registration ------------------------------------------------------------------------

namespace {

// The report's progress window: a TdudProgress kept painted.
class ProgressWindow : public TdudCustomProgressWindow {
public:
    // The form is created along with this object, so the active window is disabled from here on
    // and not just from Show.
    ProgressWindow() : FForm(std::make_unique<TdudProgress>(nullptr)) {}
    // No amount of work is known here, so the bar is hidden and only the message and the Cancel
    // button show.
    void Show() override { FForm->Execute(0, "", true, false); }
    void SetMessage(const std::string& Text) override { FForm->SetMessage(Text); }
    bool Terminated() const override { return FForm->Terminated(); }
    void ProcessPendingInput() override { gui::ProcessGuiEvents(); }

private:
    std::unique_ptr<TdudProgress> FForm;
};

} // namespace

// Hooks the windows of this program into the report engine, which creates them through the two
// factories. It has to be called before a report wants to show either window.
void dudRegisterPreviewWindows() {
    dudSetPreviewWindowFactory(
        [](TdudReport* Report) {
            // The report is prepared on a loop timer while the window shows:
            // the window's loop must run the dispatcher's timers.
            gui::AttachDispatcherToGuiLoop();
            // The form has no owner, so its lifetime is settled below: a modal one is deleted when
            // ShowModal returns, any other deletes itself after closing.
            auto* form = new TdudPreviewForm(nullptr);
            form->Init(Report);
            if (Report->PreviewOptions().Modal) {
                form->ShowModal();
                delete form;
            } else {
                // Set before Show, so that the form is freed however soon it is closed.
                form->FreeOnClose = true;
                form->Show();
            }
        },
        [] { return dudPrintDialogAvailable(); });
    dudSetProgressWindowFactory([](TdudReport*) -> std::unique_ptr<TdudCustomProgressWindow> {
        // Null means that no progress window can be shown, so the caller has to be able to work
        // without one.
        if (!dudPrintDialogAvailable()) return nullptr;
        return std::make_unique<ProgressWindow>();
    });
}
