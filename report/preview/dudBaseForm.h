// The base of every window of the report library: it follows the pixel
// density of the monitor the window is on and keeps the window's place and
// size in the user's settings file between runs.
#pragma once

#include <memory>
#include <string>

#include "gui/Controls.h"
#include "report/dudComponents.h"

class TCustomIniFile;

enum TdudPreferencesAction { frPaLoad, frPaSave, frPaRestore };
enum TdudPreferencesType {
    frPtFormPos,
    frPtFormSize,
    frPtFormVisibility,
    frPtFormDockInfo,
    frPtFormDockPos,
    frPtFormDockSize,
    frPtFormCustom
};
using TdudPreferencesTypes = unsigned;
constexpr TdudPreferencesTypes dudPref(TdudPreferencesType T) {
    return 1u << static_cast<unsigned>(T);
}
enum TdudPreferencesLoadEvent { peAtCreate, peAtShowOnce, peAtShow };

// The user's settings file of the report windows (dudReportSettingsFileName:
// "relatorios.ini" in the program's folder under $XDG_CONFIG_HOME, or
// ~/.config), in place of the registry key the windows would use elsewhere.
std::string dudUserSettingsFileName();

// Life cycle: construct, then call AfterConstruction once the descendant's
// constructor has built its controls (it records the density, loads
// preferences when they are loaded at creation and sets the texts);
// BeforeDestruction runs from the descendant's destructor. Showing and
// hiding the window load and save the preferences as PrefEvent says.
//
// Density: DpiChanged is what the window system's change of monitor calls;
// a change before the first show is kept and applied at the show, and one
// that arrives while another is handled is replayed once afterwards.
// Main thread only.
class TdudBaseForm : public TForm {
public:
    explicit TdudBaseForm(TComponent* AOwner);
    ~TdudBaseForm() override;
    const char* ClassName() const noexcept override { return "TdudBaseForm"; }

    void AfterConstruction();
    void BeforeDestruction();

    int GetCurrentFormPPI() const;
    bool IsPPIChanging() const { return FIsPPIChanging; }
    bool Showed() const { return FShowed; }

    // ---- Density
    void DoUpdateFormPPI(int NewPPI);
    // A change of the window's density to NewPPI (with the window's
    // suggested bounds at that density).
    void DpiChanged(int NewPPI, const TRect& Suggested);
    virtual void UpdateFormPPI(int NewPPI);
    virtual void BeforePPIChange() { FIsPPIChanging = true; }
    virtual void AfterPPIChange() { FIsPPIChanging = false; }
    virtual void AfterPPIMessage() {}
    virtual void UpdateResouces() {}

    // ---- Preferences
    void ProcessPreferences(TdudPreferencesAction aPrefArction);
    void ProcessPreferences(TdudPreferencesAction aPrefArction, TdudPreferencesTypes PrefTyp);
    virtual void LoadFormPreferences(TCustomIniFile* PreferencesStorage,
                                     TCustomIniFile* DefPreferencesStorage);
    virtual void SaveFormPreferences(TCustomIniFile* PreferencesStorage,
                                     TCustomIniFile* DefPreferencesStorage);
    virtual void ResetFormPreferences(TCustomIniFile* PreferencesStorage) { (void)PreferencesStorage; }
    virtual std::string GetFormSectionName() const;
    virtual TdudPreferencesTypes GetAvailablePreferences() const { return 0; }
    // The settings store asked for (owned by the caller), or nullptr: the
    // parent's when it is a base form, else the owner's, else none.
    virtual std::unique_ptr<TCustomIniFile> GetPreferencesStorage(bool aDefault);
    virtual void FormShowBeforeLoad() {}
    virtual void FormShowAfterLoad() {}

    TdudPreferencesTypes Preferences() const { return FPreferences; }
    TdudPreferencesLoadEvent PrefEvent() const { return FPrefEvent; }
    void SetPrefEvent(TdudPreferencesLoadEvent Value) { FPrefEvent = Value; }
    bool PrefIsLoaded() const { return FPrefIsLoaded; }
    bool PrefIsSaved() const { return FPrefIsSaved; }

    // The screen's density (the primary screen's).
    static int ScreenPPI();

protected:
    // The window appeared on screen / went away.
    virtual void DoShow();
    virtual void DoClose();

private:
    struct Filter;
    struct Pending {
        bool Set = false;
        int PPI = 0;
        TRect Rect;
    };
    int FCurrentFormPPI = 0;
    bool FShowed = false;
    int FSavedPPI = 0;
    bool FNeedUpdatePPI = true;
    // Set while a density change is handled; holds the last one that came
    // meanwhile.
    std::unique_ptr<Pending> FUpdatingPPI;
    TdudPreferencesTypes FPreferences = 0;
    bool FIsPPIChanging = false;
    bool FPrefIsLoaded = false;
    bool FPrefIsSaved = false;
    bool FPrefIsLocked = false;
    bool FDestroying = false;
    bool FClosing = false;
    TdudPreferencesLoadEvent FPrefEvent = peAtShowOnce;
    Filter* FFilter = nullptr;
};
