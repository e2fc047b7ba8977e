// The base form of the report windows: density tracking and window
// preferences.
#include "report/preview/dudBaseForm.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "framework/IniFiles.h"
#include "platform/ScopeExit.h"
#include "report/dudReport.h"
#include "report/dudRes.h"

namespace {

// Uses the current rounding mode, by default halves to even: 2.5 gives 2 and 3.5 gives 4. Nothing
// is clamped here, so the value has to fit an int.
int RoundEven(double V) {
    return static_cast<int>(std::nearbyint(V));
}

// The right and bottom edges lie outside: a monitor at 0 that is 1920 wide holds X from 0 to 1919.
bool InsideSomeMonitor(int X, int Y) {
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        if (X >= g.left() && Y >= g.top() && X < g.left() + g.width() && Y < g.top() + g.height())
            return true;
    }
    return false;
}

// A null screen counts as one with a pixel ratio of 1.
int DensityOf(QScreen* S) {
    return S ? RoundEven(dud_DefaultPPI * S->devicePixelRatio()) : dud_DefaultPPI;
}

} // namespace

std::string dudUserSettingsFileName() {
    return dudReportSettingsFileName();
}

// Tells the form when its window shows, hides and changes monitor.
struct TdudBaseForm::Filter : QObject {
    TdudBaseForm* Form;
    // Empty until the first show that finds a native window; testing it keeps repeated shows from
    // connecting twice.
    QMetaObject::Connection ScreenLink;
    Filter(TdudBaseForm* F, QObject* Parent) : QObject(Parent), Form(F) {}
    bool eventFilter(QObject* Target, QEvent* E) override {
        if (Target != Form->Widget()) return false;
        if (E->type() == QEvent::Show) {
            if (!ScreenLink && Form->Widget()->windowHandle())
                ScreenLink = QObject::connect(
                    Form->Widget()->windowHandle(), &QWindow::screenChanged, this, [this](QScreen* S) {
                        // The size grows by the new screen's density over the primary screen's,
                        // with the top left corner kept: 800 by 600 at 144 over 96 suggests 1200
                        // by 900.
                        const int w = Form->Width(), h = Form->Height();
                        const int n = DensityOf(S), p = ScreenPPI();
                        Form->DpiChanged(n, TRect{Form->Left(), Form->Top(),
                                                  Form->Left() + RoundEven(w * 1.0 * n / p),
                                                  Form->Top() + RoundEven(h * 1.0 * n / p)});
                    });
            if (!Form->FDestroying) Form->DoShow();
        } else if (E->type() == QEvent::Hide && !Form->FDestroying && Form->FShowed) {
            // Saved as the window closes: it counts as shown.
            Form->FClosing = true;
            Form->DoClose();
            Form->FClosing = false;
        }
        // The filter just watches; false lets the widget handle the event as usual.
        return false;
    }
};

TdudBaseForm::TdudBaseForm(TComponent* AOwner) : TForm(AOwner) {
    // The widget is the filter's QObject parent and deletes it, so FFilter is a plain pointer that
    // this class must not delete.
    FFilter = new Filter(this, Widget());
    Widget()->installEventFilter(FFilter);
}

TdudBaseForm::~TdudBaseForm() {
    // From here virtual calls no longer reach a descendant's overrides, so a descendant that saves
    // preferences of its own has to call BeforeDestruction from its own destructor.
    if (!FDestroying) BeforeDestruction();
    if (Widget()) Widget()->removeEventFilter(FFilter);
}

int TdudBaseForm::ScreenPPI() {
    return DensityOf(QGuiApplication::primaryScreen());
}

// Kept out of the constructor so that the virtual calls reach the descendant. The density is set
// before the load because LoadFormPreferences scales the stored size with it.
void TdudBaseForm::AfterConstruction() {
    FPreferences = GetAvailablePreferences();
    BeforePPIChange();
    DoUpdateFormPPI(ScreenPPI());
    AfterPPIChange();
    if (FPrefEvent == peAtCreate) ProcessPreferences(frPaLoad);
    UpdateResouces();
}

void TdudBaseForm::BeforeDestruction() {
    if (FDestroying) return;
    // Set before saving, so that a second call returns at once and the filter ignores a show or
    // hide during teardown.
    FDestroying = true;
    if (FPrefEvent == peAtCreate || (FPrefEvent == peAtShowOnce && !FPrefIsSaved))
        ProcessPreferences(frPaSave);
}

int TdudBaseForm::GetCurrentFormPPI() const {
    // 0 means that no density has been recorded yet.
    return FCurrentFormPPI != 0 ? FCurrentFormPPI : ScreenPPI();
}

// Works once per form: AfterConstruction normally uses it up, and later changes go through
// DpiChanged.
void TdudBaseForm::DoUpdateFormPPI(int NewPPI) {
    if (!FNeedUpdatePPI) return;
    FNeedUpdatePPI = false;
    UpdateFormPPI(NewPPI);
    FCurrentFormPPI = NewPPI;
}

void TdudBaseForm::UpdateFormPPI(int NewPPI) {
    dudResources().SetImagesPPI(NewPPI);
}

void TdudBaseForm::DoShow() {
    FormShowBeforeLoad();
    if (FPrefEvent == peAtShow || (FPrefEvent == peAtShowOnce && !FPrefIsLoaded))
        ProcessPreferences(frPaLoad);
    if (FNeedUpdatePPI && FSavedPPI == 0) DoUpdateFormPPI(GetCurrentFormPPI());
    FormShowAfterLoad();
    FShowed = true;
    // Applies the change that DpiChanged put aside before the first show. FShowed is already true
    // here, otherwise the change would be put aside again.
    if (FSavedPPI > 0) {
        const int s = FSavedPPI, p = ScreenPPI();
        const TRect r{Left(), Top(), Left() + RoundEven(Width() * 1.0 * s / p),
                      Top() + RoundEven(Height() * 1.0 * s / p)};
        // Cleared before the call because DpiChanged updates the form only while FSavedPPI is 0.
        FSavedPPI = 0;
        DpiChanged(s, r);
    }
}

void TdudBaseForm::DoClose() {
    // With peAtShowOnce, closes after a successful save write nothing more; a failed save leaves
    // FPrefIsSaved false and is tried again at the next close or in BeforeDestruction.
    if (FPrefEvent == peAtShow || (FPrefEvent == peAtShowOnce && !FPrefIsSaved)) ProcessPreferences(frPaSave);
}

void TdudBaseForm::DpiChanged(int NewPPI, const TRect& Suggested) {
    if (FUpdatingPPI) {
        // Came while another change is handled: the last one is replayed.
        FUpdatingPPI->Set = true;
        FUpdatingPPI->PPI = NewPPI;
        FUpdatingPPI->Rect = Suggested;
        return;
    }
    FUpdatingPPI = std::make_unique<Pending>();
    // Runs on every way out, the early return included. The pending change is copied and the mark
    // cleared first, so the replayed call is handled as a new one instead of being stored again.
    platform::ScopeExit closing([this] {
        const Pending p = *FUpdatingPPI;
        FUpdatingPPI.reset();
        if (p.Set) DpiChanged(p.PPI, p.Rect);
    });
    if (!FShowed) {
        FSavedPPI = NewPPI;
        return;
    }
    if (FCurrentFormPPI != NewPPI) {
        BeforePPIChange();
        // The window system moves the window to the suggested bounds; the
        // widgets rescale themselves.
        SetBounds(Suggested.Left, Suggested.Top, Suggested.Right - Suggested.Left,
                  Suggested.Bottom - Suggested.Top);
    }
    // Tested again because BeforePPIChange and SetBounds have run in between and may have led to
    // other code of the form.
    if (FCurrentFormPPI != NewPPI && FSavedPPI == 0) {
        UpdateFormPPI(NewPPI);
        FCurrentFormPPI = NewPPI;
        UpdateResouces();
        // Forms shown inside this window follow it.
        for (QWidget* w : Widget()->findChildren<QWidget*>()) {
            (void)w;
        }
        for (int i = 0; i < ComponentCount(); ++i)
            if (auto* f = dynamic_cast<TdudBaseForm*>(Components(i));
                f && f->Widget() && Widget()->isAncestorOf(f->Widget())) {
                // Marked as shown so that the inner form takes the change now instead of saving it
                // for its first show. It is passed its present bounds, so this call neither moves
                // nor resizes it.
                f->FShowed = true;
                f->DpiChanged(NewPPI,
                              TRect{f->Left(), f->Top(), f->Left() + f->Width(), f->Top() + f->Height()});
            }
        AfterPPIChange();
        AfterPPIMessage();
    }
}

// ---- Preferences --------------------------------------------------------------------------

std::string TdudBaseForm::GetFormSectionName() const {
    // The section goes by class, so two forms of the same class share their stored settings.
    return std::string("Form5.") + ClassName();
}

std::unique_ptr<TCustomIniFile> TdudBaseForm::GetPreferencesStorage(bool aDefault) {
    std::unique_ptr<TCustomIniFile> s;
    // The search climbs through parents and owners until a form overrides this method; if none
    // does, the result is null and ProcessPreferences does nothing.
    if (auto* p = dynamic_cast<TdudBaseForm*>(Parent())) s = p->GetPreferencesStorage(aDefault);
    if (!s)
        if (auto* o = dynamic_cast<TdudBaseForm*>(Owner())) s = o->GetPreferencesStorage(aDefault);
    return s;
}

void TdudBaseForm::ProcessPreferences(TdudPreferencesAction aPrefArction, TdudPreferencesTypes PrefTyp) {
    const TdudPreferencesTypes saved = FPreferences;
    // The narrower set holds for this one call; the earlier one comes back even when loading or
    // saving throws.
    FPreferences = PrefTyp;
    platform::ScopeExit cleanup([&] { FPreferences = saved; });
    ProcessPreferences(aPrefArction);
}

void TdudBaseForm::ProcessPreferences(TdudPreferencesAction aPrefArction) {
    if (FPreferences == 0 || FPrefIsLocked) return;
    std::unique_ptr<TCustomIniFile> def = GetPreferencesStorage(true);
    std::unique_ptr<TCustomIniFile> user = GetPreferencesStorage(false);
    if (!user) return;
    // Loading can show or move the window, which may lead back here through DoShow or DoClose; the
    // lock makes such a nested call return.
    FPrefIsLocked = true;
    platform::ScopeExit unlock([&Flag = FPrefIsLocked] { Flag = false; });
    switch (aPrefArction) {
    case frPaLoad:
        LoadFormPreferences(user.get(), def.get());
        FPrefIsLoaded = true;
        break;
    case frPaSave:
        try {
            SaveFormPreferences(user.get(), def.get());
            user->UpdateFile();
            FPrefIsSaved = true;
        } catch (...) {
            // A settings file that cannot be written must not keep the
            // window from closing.
            ResetFormPreferences(user.get());
        }
        break;
    case frPaRestore:
        ResetFormPreferences(user.get());
        break;
    }
}

void TdudBaseForm::LoadFormPreferences(TCustomIniFile* PreferencesStorage,
                                       TCustomIniFile* DefPreferencesStorage) {
    if (!PreferencesStorage) return;
    const std::string sec = GetFormSectionName();
    TCustomIniFile* ini = PreferencesStorage;
    // The choice is made for the whole section: once the user's file has it, a key missing there
    // is not looked up in the defaults.
    if (DefPreferencesStorage && !PreferencesStorage->SectionExists(sec)) ini = DefPreferencesStorage;
    if (ini->ReadBool(sec, "Maximized", false)) {
        SetWindowState(wsMaximized);
    } else {
        int l = Left(), t = Top(), w = Width(), h = Height();
        const int ppi = GetCurrentFormPPI();
        auto convert = [ppi](int Stored, int Current) {
            // Sizes are stored at the default density: at one and a half times that, a stored 400
            // becomes 600. A missing key reads back as the current value, which is already at this
            // density and must not be scaled again.
            return Stored == Current ? Current : RoundEven(ppi * 1.0 * Stored / dud_DefaultPPI);
        };
        if (FPreferences & dudPref(frPtFormPos)) {
            const int sl = ini->ReadInteger(sec, "Left", l), st = ini->ReadInteger(sec, "Top", t);
            if (ppi != ScreenPPI()) {
                l = convert(sl, l);
                t = convert(st, t);
            } else {
                l = sl;
                t = st;
            }
        }
        if (FPreferences & dudPref(frPtFormSize)) {
            w = convert(ini->ReadInteger(sec, "Width", w), w);
            h = convert(ini->ReadInteger(sec, "Height", h), h);
        }
        // One of the two corners has to lie on a monitor. Otherwise, as when the stored place was
        // on a screen since removed, the window keeps both its present position and size.
        if (InsideSomeMonitor(l, t) || InsideSomeMonitor(l + w, t + h)) SetBounds(l, t, w, h);
    }
    if (FPreferences & dudPref(frPtFormVisibility)) SetVisible(ini->ReadBool(sec, "Visible", true));
}

void TdudBaseForm::SaveFormPreferences(TCustomIniFile* PreferencesStorage,
                                       TCustomIniFile* DefPreferencesStorage) {
    (void)DefPreferencesStorage;
    if (!PreferencesStorage) return;
    const std::string sec = GetFormSectionName();
    // Dividing by k undoes the scaling done at load: at one and a half times the default density,
    // a width of 600 is stored as 400.
    const double k = GetCurrentFormPPI() * 1.0 / dud_DefaultPPI;
    const bool maximized = WindowState() == wsMaximized;
    PreferencesStorage->WriteInteger(sec, "Left", Left());
    PreferencesStorage->WriteInteger(sec, "Top", Top());
    PreferencesStorage->WriteBool(sec, "Maximized", maximized);
    PreferencesStorage->WriteBool(sec, "Visible", Visible() || FClosing);
    PreferencesStorage->WriteString(sec, "Dock5", "");
    PreferencesStorage->WriteInteger(sec, "Width", RoundEven(Width() / k));
    PreferencesStorage->WriteInteger(sec, "Height", RoundEven(Height() / k));
    // The folder of a first settings file.
    std::error_code ec;
    // The folder has to exist before ProcessPreferences calls UpdateFile. A failure here stays in
    // ec and is not thrown.
    std::filesystem::create_directories(std::filesystem::path(PreferencesStorage->FileName()).parent_path(),
                                        ec);
}
