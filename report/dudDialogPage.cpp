// Dialog pages and their controls: the window of a page, the script events
// it raises, and the coordinates shared by report objects (pixels at 96 per
// inch) and the live window (device pixels at the page's density).
#include "report/dudDialogPage.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <span>
#include <thread>

#include "gui/Application.h"
#include "gui/GuiApplication.h"
#include "platform/Dispatcher.h"
#include "platform/ScopeExit.h"
#include "platform/Threads.h"
#include "report/detail/dudClassBuilder.h"
#include "report/dudReport.h"
#include "report/dudRes.h"
#include "report/dudThreadSync.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_timelimit.h"

using report_detail::ClassBuilder;

// Expands to two arguments, a getter and a setter, so one use fills both accessor places of
// ClassBuilder::Str. The setter writes the plain field and does nothing else, which suits the
// event names: they are read at the moment an event fires.
#define DUD_FIELD(Type, Field)                                                                               \
    [](const Type* o) { return o->Field; }, [](Type* o, decltype(Type::Field) v) { o->Field = v; }

namespace {

// The window of this platform lays out in device-independent pixels at 96
// per inch and scales them to the monitor itself, so that is the density
// a page and its controls start at.
constexpr int kScreenPPI = 96;

// Device pixels: nearest integer, halves to the even neighbour (the
// default rounding mode).
int RoundDevice(double Value) {
    // nearbyint follows the rounding mode of the thread. With the default mode 2.5 becomes 2, 3.5
    // becomes 4 and -0.5 becomes 0, where std::round would give 3, 4 and -1.
    return static_cast<int>(std::nearbyint(Value));
}

// Window work belongs to the main thread; a report run elsewhere hands it
// over and waits.
void OnGuiThread(const std::function<void()>& Work) {
    // The direct call matters: a main thread that queued work for itself and waited would wait on
    // its own queue. Because the other branch waits too, the callers below can capture locals by
    // reference.
    if (platform::Dispatcher::Instance().IsMainThread())
        Work();
    else
        dudThreadSynchronize(Work);
}

// The object as the script of its report knows it.
Variant ObjectArg(TdudComponent* Obj) {
    // A null object, or one that belongs to no report, is passed to the script as the number 0.
    TdudReport* report = Obj ? Obj->Report() : nullptr;
    return report ? report->ScriptObject(Obj) : Variant(0);
}

// The page whose window holds Obj (a control on it, or the page).
TdudDialogPage* DialogPageOf(TdudComponent* Obj) {
    // The walk starts at Obj itself, so a page finds itself, and a control nested in other
    // controls climbs through them. The result is null for a control that sits on no dialog page.
    for (TdudComponent* c = Obj; c; c = c->Parent())
        if (auto* p = dynamic_cast<TdudDialogPage*>(c)) return p;
    return nullptr;
}

// Runs the named procedure with Args (a variant array) and hands back the
// values the procedure left in them. The window's events enter the
// report's script by its door for window events: a failing procedure is
// listed and stops the run in progress, and a window that run or script
// waits for closes (nobody waits for its answer any more).
void RunParamEvent(TdudComponent* Obj, const std::string& Event, Variant& Args) {
    if (Event.empty()) return;
    TdudReport* report = Obj->Report();
    if (!report) return;
    // The page is looked up before the procedure runs, because the script may move Obj to another
    // parent and the walk would then end elsewhere.
    TdudDialogPage* page = DialogPageOf(Obj);
    // A false answer is the ordinary end of an event. What follows runs for a true answer, and
    // mrCancel then ends the modal loop of a window that is still showing.
    if (!report->DoWindowEvent(Event, Args)) return;
    // The page is still there: a Free from the procedure waits until
    // nothing holds the report (TdudReport::DeferFree), and what shows the
    // window (the run, or the script's own handler) holds it.
    if (page && page->HasForm() && page->DialogForm()->Showing())
        page->DialogForm()->SetModalResult(mrCancel);
}

void RunNotifyEvent(TdudComponent* Obj, const std::string& Event) {
    if (Event.empty()) return;
    Variant args = VarArrayOf({ObjectArg(Obj)});
    RunParamEvent(Obj, Event, args);
}

// Key down and key up: (sender, Key as a 16-bit code, Shift as a byte);
// the procedure may change the key (0 keeps it from the window).
void RunKeyEvent(TdudComponent* Obj, const std::string& Event, int& Key, TShiftState Shift) {
    // With no procedure named, Key must stay exactly as the window gave it, so the round trip
    // through the 16-bit variant is skipped.
    if (Event.empty()) return;
    Variant args = VarArrayOf({ObjectArg(Obj), Variant(static_cast<unsigned short>(Key)),
                               Variant(static_cast<unsigned char>(ShiftToByte(Shift)))});
    RunParamEvent(Obj, Event, args);
    const int index = 1;
    // Element 0 of the array is the sender and element 1 the key, so index 1 reads back what the
    // procedure left. Key 13 stays 13 if the procedure does not touch it and becomes 0 if it
    // assigns 0.
    Key = VarArrayGet(args, std::span<const int>(&index, 1)).AsInteger();
}

// Key press: (sender, Key as a one-character text); an emptied text
// swallows the key.
void RunKeyPressEvent(TdudComponent* Obj, const std::string& Event, std::string& Key) {
    if (Event.empty()) return;
    Variant args = VarArrayOf({ObjectArg(Obj), Variant(Key)});
    RunParamEvent(Obj, Event, args);
    const int index = 1;
    const std::string typed = VarArrayGet(args, std::span<const int>(&index, 1)).AsString();
    // The first character only, however many bytes it takes.
    if (typed.empty()) {
        Key.clear();
        return;
    }
    // The text is UTF-8 and its first byte tells the length of the character: below 0xC0 one byte,
    // from 0xC0 two, from 0xE0 three, from 0xF0 four. For a text starting with E2 82 AC the lead
    // E2 gives 3, so the three bytes are kept together. substr stops at the end of a shorter text.
    size_t length = 1;
    const auto lead = static_cast<unsigned char>(typed[0]);
    if (lead >= 0xF0)
        length = 4;
    else if (lead >= 0xE0)
        length = 3;
    else if (lead >= 0xC0)
        length = 2;
    Key = typed.substr(0, length);
}

const TdudEnumInfo& BorderStyleInfo() {
    static const TdudEnumInfo info{
        "TFormBorderStyle",
        {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}};
    return info;
}

const TdudEnumInfo& PositionInfo() {
    static const TdudEnumInfo info{"TPosition",
                                   {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                                    "poScreenCenter", "poDesktopCenter", "poMainFormCenter",
                                    "poOwnerFormCenter"}};
    return info;
}
// Index of poScreenCenter in the list above. The values from 4 to 7 are the centred ones, and
// Initialize treats them alike by comparing with this number, so reordering the names would change
// which positions centre the window. It also serves as the default of the Position property.
constexpr int kFirstCentredPosition = 4;

const TdudEnumInfo& WindowStateInfo() {
    static const TdudEnumInfo info{"TWindowState", {"wsNormal", "wsMinimized", "wsMaximized"}};
    return info;
}

const TdudEnumInfo& ControlAnchorsInfo() {
    static const TdudEnumInfo info{"TdudAnchorsKind", {"fraLeft", "fraTop", "fraRight", "fraBottom"}};
    return info;
}

// The dialog controls among all objects of a page, depth first.
std::vector<TdudDialogControl*> DialogControls(TdudComponent* Page) {
    // Controls nested in other controls are included, unlike in the loops over Objects(), which
    // see the direct children of a page. The result is a separate list, so it does not follow
    // objects added or removed later.
    std::vector<TdudDialogControl*> result;
    for (TdudComponent* c : Page->AllObjects())
        if (auto* d = dynamic_cast<TdudDialogControl*>(c)) result.push_back(d);
    return result;
}

} // namespace

int ShiftToByte(TShiftState Shift) {
    // The platform's set keeps the same bit order; pen, command and
    // horizontal-wheel members above bit 7 are dropped.
    return static_cast<int>(Shift & 0xFFu);
}

namespace {

bool WindowsCanShow() {
    return gui::OffscreenChosenAtStart() || gui::DisplayAvailable();
}

// Whether the main thread works through its queue: a probe handed to it
// must run within the wait. A main thread that waits for this worker in
// some other way never would, and a window handed to it would stop both.
bool MainLoopAnswers() {
    // Called from a thread other than the main one, since the loop below sleeps and would keep the
    // main thread from reaching its queue. The cost is up to two seconds when nobody answers, and
    // about one 5 ms step when the queue is being worked through.
    constexpr auto kWait = std::chrono::seconds(2);
    platform::Dispatcher& d = platform::Dispatcher::Instance();
    if (d.IsShutDown()) return false;
    // The flag is shared and not a local, because the probe may still be in the queue when this
    // function gives up. It then runs later and writes to a flag that its own copy of the pointer
    // keeps alive.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    d.Queue([ran] { ran->store(true); });
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (!ran->load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ran->load();
}

} // namespace

bool dudDialogPagesAvailable() {
    // The display is asked first because that answer needs no waiting. On the main thread the
    // probe is skipped: it would be queued behind the very call that waits for it.
    if (!WindowsCanShow()) return false;
    return platform::Dispatcher::Instance().IsMainThread() || MainLoopAnswers();
}

// ---- The invisible parent window ---------------------------------------------------------

namespace {
// Never freed, like the windowing application it needs: a window freed
// while the process ends would outlive the window system's own state.
TForm*& ParentFormSlot() {
    static TForm* form = nullptr;
    return form;
}
} // namespace

TForm* dudParentForm() {
    // A reference to the slot, so the assignment inside the lambda is what later calls find.
    TForm*& form = ParentFormSlot();
    if (!form)
        OnGuiThread([&] {
            // Checked again on the main thread, where this work runs one piece after another: two
            // workers that both saw a null slot still end up with one window.
            if (form) return;
            gui::EnsureGuiApplication();
            form = new TForm(nullptr); // process-wide, see ParentFormSlot
        });
    return form;
}

void EmptyParentForm() {
    // The slot is read directly and not through dudParentForm, which would create the window just
    // to empty it.
    TForm* form = ParentFormSlot();
    if (!form) return;
    // The controls are detached, not freed, because each dialog control owns its live control
    // through FControl. Taking the last one keeps the index valid while the list shrinks, and the
    // loop ends because a control without a parent leaves the list.
    OnGuiThread([&] {
        while (form->ControlCount() > 0)
            form->Controls(form->ControlCount() - 1)->SetParent(nullptr);
    });
}

// ---- TdudDialogForm ------------------------------------------------------------------------

TdudDialogForm::TdudDialogForm(TComponent* AOwner) : TForm(nullptr) {
    // AOwner is read for its tag and type but not passed to TForm, which gets null: the page owns
    // the window through FForm, and a second owner would free it twice. The tag is the one
    // DialogForm sets for the length of this constructor.
    FThreadSafe = AOwner && AOwner->Tag() == dudThreadSafeDialogTag;
    FDialogPageControl = dynamic_cast<TdudDialogPage*>(AOwner);
    // The stored layout of the window; a thread-safe window starts bare.
    if (!FThreadSafe) {
        SetCaption(" ");
        SetClientSize(116, 59);
        SetColor(clBtnFace);
        Font().SetName("Tahoma");
        Font().SetHeight(-11);
    }
    // The page's key events see what is typed into its controls first.
    SetKeyPreview(true);
    // Closing is refused until a page shows the window and answers itself.
    OnCloseQuery = [](TObject*, bool& CanClose) { CanClose = false; };
}

void TdudDialogForm::UpdateFormPPI(int aNewPPI) {
    // A window made without a dialog page as owner has nothing to pass the density to.
    if (FDialogPageControl) FDialogPageControl->UpdateDialogPPI(aNewPPI);
}

// ---- TdudDialogPage ------------------------------------------------------------------------

TdudDialogPage::TdudDialogPage(TComponent* AOwner) : TdudPage(AOwner) {
    Font().SetName("Tahoma");
    Font().SetSize(8);
    FCurrentPPI = kScreenPPI;
}

TdudDialogPage::~TdudDialogPage() {
    // The lock is taken before anything is torn down and held to the end of the body, so controls
    // and window go as one step for other holders of dudCS.
    TCriticalSectionGuard guard(dudCS());
    // The controls go before the window they sit on.
    Clear();
    // The window is freed on the main thread, and this call waits for it, so the page's memory is
    // still there while the handlers that captured this are destroyed.
    if (FForm) OnGuiThread([this] { FForm.reset(); });
}

const TdudClassInfo* TdudDialogPage::StaticClassInfo() {
    // The static local runs the lambda once, at the first call, so the class is described and
    // registered a single time. The base class is described first, because its info is an argument
    // of this one.
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudDialogPage", TdudPage::StaticClassInfo(),
                                  [](TComponent* o) -> TObject* { return new TdudDialogPage(o); });
        ClassBuilder<TdudDialogPage> b(self);
        b.Enum("BorderStyle", BorderStyleInfo(), &TdudDialogPage::BorderStyle,
               &TdudDialogPage::SetBorderStyle, bsSizeable);
        b.Str("Caption", &TdudDialogPage::Caption, &TdudDialogPage::SetCaption);
        b.Int("Color", &TdudDialogPage::Color, &TdudDialogPage::SetColor, clBtnFace);
        b.Float("Left", &TdudComponent::Left, &TdudComponent::SetLeft);
        b.Float("Top", &TdudComponent::Top, &TdudComponent::SetTop);
        b.Float("Width", &TdudComponent::Width, &TdudComponent::SetWidth);
        b.Float("Height", &TdudComponent::Height, &TdudComponent::SetHeight);
        // Stored after the outer size, so that a stored client size wins.
        b.Float("ClientWidth", &TdudDialogPage::ClientWidth, &TdudDialogPage::SetClientWidth);
        b.Float("ClientHeight", &TdudDialogPage::ClientHeight, &TdudDialogPage::SetClientHeight);
        b.Enum("Position", PositionInfo(), &TdudDialogPage::Position, &TdudDialogPage::SetPosition,
               kFirstCentredPosition);
        b.Enum("WindowState", WindowStateInfo(), &TdudDialogPage::WindowState,
               &TdudDialogPage::SetWindowState, wsNormal);
        // The font is an object owned by the page, so it is published by address and edited in
        // place, with no setter. The const_cast is needed because the non-const Font() is what
        // yields an object that can be changed.
        b.Obj("Font", dudFontClassInfo(), [](const TdudDialogPage* o) {
             return &const_cast<TdudDialogPage*>(o)->Font();
         }).Stored = [](const TObject* o) { return static_cast<const TdudComponent*>(o)->IsFontStored(); };
        b.Bool("Visible", &TdudComponent::Visible, &TdudComponent::SetVisible, true);
        b.Str("OnActivate", DUD_FIELD(TdudDialogPage, OnActivate));
        b.Str("OnClick", DUD_FIELD(TdudDialogPage, OnClick));
        b.Str("OnDeactivate", DUD_FIELD(TdudDialogPage, OnDeactivate));
        b.Str("OnHide", DUD_FIELD(TdudDialogPage, OnHide));
        b.Str("OnKeyDown", DUD_FIELD(TdudDialogPage, OnKeyDown));
        b.Str("OnKeyPress", DUD_FIELD(TdudDialogPage, OnKeyPress));
        b.Str("OnKeyUp", DUD_FIELD(TdudDialogPage, OnKeyUp));
        b.Str("OnResize", DUD_FIELD(TdudDialogPage, OnResize));
        b.Str("OnShow", DUD_FIELD(TdudDialogPage, OnShow));
        b.Str("OnCloseQuery", DUD_FIELD(TdudDialogPage, OnCloseQuery));
        // Read and written by scripts; never stored.
        b.Int("ModalResult", &TdudDialogPage::ModalResult, &TdudDialogPage::SetModalResult).Stored =
            [](const TObject*) { return false; };
        dudRegisterClass(&self);
        return &self;
    }();
    return info;
}

double TdudDialogPage::Scale() const {
    // Factor from report pixels to device pixels; dividing by it goes the other way. The quotient
    // is taken in single precision and then widened. With a default of 96, a page at 144 gives
    // 1.5, and a length of 100 becomes 150 device pixels.
    return static_cast<double>(static_cast<float>(FCurrentPPI) / static_cast<float>(dud_DefaultPPI));
}

void TdudDialogPage::SetCaption(const std::string& Value) {
    FCaption = Value;
    if (FForm) FForm->SetCaption(Value);
}

void TdudDialogPage::SetColor(TColor Value) {
    FColor = Value;
    if (FForm) FForm->SetColor(Value);
}

void TdudDialogPage::SetLeft(double Value) {
    TdudPage::SetLeft(Value);
    // The base setter runs first and FLeft is read back, so the window gets the value the page
    // really holds. At a scale of 1.25 a Left of 10 gives 12.5, which rounds to the even 12. The
    // other three bounds are passed on as the window has them.
    if (FForm) FForm->SetBounds(RoundDevice(FLeft * Scale()), FForm->Top(), FForm->Width(), FForm->Height());
}

void TdudDialogPage::SetTop(double Value) {
    TdudPage::SetTop(Value);
    if (FForm) FForm->SetBounds(FForm->Left(), RoundDevice(FTop * Scale()), FForm->Width(), FForm->Height());
}

void TdudDialogPage::SetWidth(double Value) {
    TdudPage::SetWidth(Value);
    // While loading, a stored client size wins over the outer one.
    if (FForm && !(IsLoading() && FClientWidth != 0)) FForm->SetWidth(RoundDevice(Value * Scale()));
}

void TdudDialogPage::SetHeight(double Value) {
    TdudPage::SetHeight(Value);
    if (FForm && !(IsLoading() && FClientHeight != 0)) FForm->SetHeight(RoundDevice(Value * Scale()));
}

double TdudDialogPage::ClientWidth() const {
    // The live window is asked first, since the user may have resized it. A client width of 450
    // device pixels at density 144 reads as 450 / 1.5 = 300. Without a window the answer is the
    // set client width, and 0 there means none was set, so the outer width stands in.
    if (FForm) return FForm->ClientWidth() / (FCurrentPPI / 96.0);
    return FClientWidth != 0 ? FClientWidth : FWidth;
}

double TdudDialogPage::ClientHeight() const {
    if (FForm) return FForm->ClientHeight() / (FCurrentPPI / 96.0);
    return FClientHeight != 0 ? FClientHeight : FHeight;
}

void TdudDialogPage::SetClientWidth(double Value) {
    FClientWidth = Value;
    if (!FForm) {
        // Without a window the outer size is the client size here: the
        // window of this platform has no frame of its own.
        TdudPage::SetWidth(Value);
        return;
    }
    FForm->SetClientSize(RoundDevice(Value * Scale()), FForm->ClientHeight());
    // The outer width is taken back from the window, which may be wider than its client area. The
    // base setter is called on purpose: SetWidth of this class would push the size to the window a
    // second time.
    TdudPage::SetWidth(FForm->Width() / Scale());
}

void TdudDialogPage::SetClientHeight(double Value) {
    FClientHeight = Value;
    if (!FForm) {
        TdudPage::SetHeight(Value);
        return;
    }
    FForm->SetClientSize(FForm->ClientWidth(), RoundDevice(Value * Scale()));
    TdudPage::SetHeight(FForm->Height() / Scale());
}

void TdudDialogPage::FontChanged(TObject* Sender) {
    TdudPage::FontChanged(Sender);
    if (FForm) FForm->Font().Assign(&Font());
}

TdudDialogForm* TdudDialogPage::DialogForm() {
    // The window is made at the first request and kept until the page is destroyed. A caller that
    // only wants to know whether there is one has to ask HasForm, because this call creates it.
    if (FForm) return FForm.get();
    OnGuiThread([this] {
        gui::EnsureGuiApplication();
        const long long tag = Tag();
        TdudReport* report = Report();
        // The tag of the page carries the thread-safe setting into the constructor of the form,
        // which looks at the tag of its owner. The page's own tag is saved before and put back
        // right after.
        SetTag(report && report->EngineOptions().EnableThreadSafe ? dudThreadSafeDialogTag : 0);
        FForm = std::make_unique<TdudDialogForm>(this);
        SetTag(tag);
        // FForm has to be set before this call: the controls attached inside ask the page for
        // DialogForm again, and must get this window instead of starting a second one.
        ApplyToForm();
    });
    return FForm.get();
}

void TdudDialogPage::ApplyToForm() {
    FForm->SetCaption(FCaption);
    FForm->SetColor(FColor);
    FForm->Font().Assign(&Font());
    const double s = Scale();
    FForm->SetBounds(RoundDevice(FLeft * s), RoundDevice(FTop * s), RoundDevice(FWidth * s),
                     RoundDevice(FHeight * s));
    // The client size is applied after the outer bounds, so it has the last word. If one dimension
    // is 0, the window keeps the client size that the outer bounds gave it there. FWidth and
    // FHeight then follow the window, so page and window agree.
    if (FClientWidth != 0 || FClientHeight != 0) {
        const int cw = FClientWidth != 0 ? RoundDevice(FClientWidth * s) : FForm->ClientWidth();
        const int ch = FClientHeight != 0 ? RoundDevice(FClientHeight * s) : FForm->ClientHeight();
        FForm->SetClientSize(cw, ch);
        FWidth = FForm->Width() / s;
        FHeight = FForm->Height() / s;
    }
    // The controls take their places on the new window.
    for (TdudDialogControl* c : DialogControls(this))
        c->Control();
    // The starting size for FollowAnchors. It is recorded after the sizing above, so building the
    // window does not count as a resize by the user.
    FLastClientWidth = FForm->ClientWidth();
    FLastClientHeight = FForm->ClientHeight();
}

int TdudDialogPage::ModalResult() const {
    // The window's value comes first because a button on it can set the result without passing
    // through SetModalResult. FModalResult answers while no window exists.
    return FForm ? FForm->ModalResult() : FModalResult;
}

void TdudDialogPage::SetModalResult(int Value) {
    FModalResult = Value;
    if (FForm) FForm->SetModalResult(Value);
}

bool TdudDialogPage::HasControls() const {
    return !DialogControls(const_cast<TdudDialogPage*>(this)).empty();
}

void TdudDialogPage::TakeBoundsFromForm() {
    if (!FForm) return;
    const double s = Scale();
    // The fields are written directly. The setters would send the rounded values back to the
    // window from which they were just read.
    FLeft = FForm->Left() / s;
    FTop = FForm->Top() / s;
    FWidth = FForm->Width() / s;
    FHeight = FForm->Height() / s;
}

void TdudDialogPage::FollowAnchors() {
    if (!FForm) return;
    const int cw = FForm->ClientWidth(), ch = FForm->ClientHeight();
    // A negative width means that no size has been recorded yet. The first call then just takes
    // the present size as its starting point and moves nothing.
    if (FLastClientWidth < 0) {
        FLastClientWidth = cw;
        FLastClientHeight = ch;
        return;
    }
    // The change is turned into report pixels because the controls' setters expect those. At a
    // scale of 1.5 a client width going from 300 to 360 device pixels gives dx = 60 / 1.5 = 40.
    // The new size is recorded before the controls move, so the next call measures from here.
    const double dx = (cw - FLastClientWidth) / Scale(), dy = (ch - FLastClientHeight) / Scale();
    FLastClientWidth = cw;
    FLastClientHeight = ch;
    if (dx == 0 && dy == 0) return;
    // Direct children only: a control inside another control keeps its place relative to that
    // parent, whose own size may change here.
    for (TdudComponent* c : Objects().List()) {
        auto* d = dynamic_cast<TdudDialogControl*>(c);
        if (!d) continue;
        const TdudAnchors a = d->Anchors();
        const bool left = dudIn(a, fraLeft), right = dudIn(a, fraRight);
        const bool top = dudIn(a, fraTop), bottom = dudIn(a, fraBottom);
        // With dx = 40, a control at Left 10 and Width 50 becomes 90 wide if anchored on both
        // sides, and moves to Left 50 if anchored on the right alone. Without a right anchor it
        // stays. The vertical direction works the same way with top and bottom.
        if (right && left)
            d->SetWidth(d->Width() + dx);
        else if (right)
            d->SetLeft(d->Left() + dx);
        if (bottom && top)
            d->SetHeight(d->Height() + dy);
        else if (bottom)
            d->SetTop(d->Top() + dy);
    }
}

void TdudDialogPage::Initialize() {
    OnGuiThread([this] {
        TdudDialogForm* form = DialogForm();
        if (form->Showing()) form->Hide();
        // The eight stored positions come down to two here: 4 to 7 centre the window on the
        // screen, while 0 to 3 leave it at the page's own Left and Top.
        form->SetPosition(FPosition >= kFirstCentredPosition ? poScreenCenter : poDesigned);
        form->SetWindowState(FWindowState);

        // The handlers are assigned anew at each Initialize, replacing those of an earlier
        // showing. They may hold a bare this because the page owns the window. Inside them the
        // unqualified OnActivate and its like are the page's own fields, which hold procedure
        // names.
        form->OnActivate = [this](TObject*) {
            // The bounds are taken before the script runs, so that its procedure reads where the
            // window really stands, for instance after it was centred.
            TakeBoundsFromForm();
            RunNotifyEvent(this, OnActivate);
            for (TdudDialogControl* c : DialogControls(this))
                if (c->OnActivate) c->OnActivate(this);
        };
        form->OnClick = [this](TObject*) { RunNotifyEvent(this, OnClick); };
        form->OnDeactivate = [this](TObject*) { RunNotifyEvent(this, OnDeactivate); };
        form->OnHide = [this](TObject*) { RunNotifyEvent(this, OnHide); };
        form->OnResize = [this](TObject*) {
            // The controls are moved first, so the script's procedure finds them at their new
            // places and can still override them.
            FollowAnchors();
            RunNotifyEvent(this, OnResize);
        };
        form->OnShow = [this](TObject*) { RunNotifyEvent(this, OnShow); };
        form->OnCloseQuery = [this](TObject*, bool& CanClose) {
            // This handler replaces the refusing one set by the form's constructor. With no
            // procedure named, CanClose stays as the window passed it in; a null or empty value
            // left by the procedure has the same effect.
            if (OnCloseQuery.empty()) return;
            Variant args = VarArrayOf({ObjectArg(this), Variant(CanClose)});
            RunParamEvent(this, OnCloseQuery, args);
            const int index = 1;
            const Variant v = VarArrayGet(args, std::span<const int>(&index, 1));
            if (!v.IsNull() && !v.IsEmpty()) CanClose = v.AsBoolean();
        };
        form->OnKeyDown = [this](TObject*, int& Key, TShiftState Shift) {
            RunKeyEvent(this, OnKeyDown, Key, Shift);
        };
        form->OnKeyUp = [this](TObject*, int& Key, TShiftState Shift) {
            RunKeyEvent(this, OnKeyUp, Key, Shift);
        };
        form->OnKeyPress = [this](TObject*, std::string& Key) { RunKeyPressEvent(this, OnKeyPress, Key); };
        form->OnMouseMove = [this](TObject*, TShiftState, int, int) {
            if (TdudReport* report = Report()) report->SetProgressMessage("", true, true);
        };
    });
}

int TdudDialogPage::ShowModal() {
    if (!dudDialogPagesAvailable())
        throw Exception("The dialog \"" + Name() +
                        "\" cannot be shown: nobody can answer it here (no display, or no loop runs on the "
                        "main thread)");
    // The user's time to answer is not the running time of the script that
    // shows the dialog (on this thread, also while a worker waits below).
    TsxUserWait answering;
    // A report run on a worker shows the window on the main thread and
    // waits for the answer there.
    platform::Dispatcher& d = platform::Dispatcher::Instance();
    // The worker passed the check above, so the main loop is known to answer. ShowModal is called
    // again over there, takes the main-thread path and sends its result back through answer, which
    // holds mrCancel until then.
    if (!d.IsMainThread()) {
        int answer = mrCancel;
        d.Synchronize([&] { answer = ShowModal(); });
        return answer;
    }
    int result = mrCancel;
    Initialize();
    TdudDialogForm* form = DialogForm();
    form->SetBorderStyle(FBorderStyle);
    form->FOnModify = [this](TObject*) { TakeBoundsFromForm(); };
    // Wraps the handler that Initialize has just set: anchors and script event come first, then
    // the bounds are read from the window. Initialize must run before this at each showing,
    // because it resets OnResize; otherwise every showing would add one more layer.
    form->OnResize = [this, previous = form->OnResize](TObject* Sender) {
        if (previous) previous(Sender);
        if (FForm && FForm->FOnModify) FForm->FOnModify(Sender);
    };
    // Clears the answer of an earlier showing in the page's field. The new one is stored once the
    // modal loop has returned.
    FModalResult = mrNone;
    form->SetStayOnTop(false);
    // Once answered, the window stays above the others, also after a
    // failing script event.
    platform::ScopeExit onTop([form] { form->SetStayOnTop(true); });
    // Blocks until the window is answered, while the main thread goes on handling events inside
    // the loop. If it throws, FModalResult stays mrNone and the scope guard above still runs.
    result = form->ShowModal();
    FModalResult = result;
    return result;
}

void TdudDialogPage::UpdateDialogPPI(int aNewPPI) {
    // The page takes the new density before its children, and each child passes it on to its own
    // children in UpdateControlPPI.
    FCurrentPPI = aNewPPI;
    for (TdudComponent* c : Objects().List())
        if (auto* d = dynamic_cast<TdudDialogControl*>(c)) d->UpdateControlPPI(aNewPPI);
}

std::string TdudDialogPage::GetDescription() const {
    return dudResources().Get("obDlgPage");
}

bool TdudDialogPage::IsContain(double X, double Y) {
    // The point is shifted by the page's absolute corner before the base class tests it, so
    // callers pass it relative to the page. On a page whose corner is at 100, an X of 5 is tested
    // as 105.
    return TdudPage::IsContain(X + AbsLeft(), Y + AbsTop());
}

// ---- TdudDialogControl ---------------------------------------------------------------------

TdudDialogControl::TdudDialogControl(TComponent* AOwner) : TdudReportComponent(AOwner) {
    FBaseNameTail = "Control";
    // A control starts at the density of its owner, so that one created on a page already at 144
    // does not compute its first bounds at 96. Later changes arrive through UpdateControlPPI.
    if (auto* c = dynamic_cast<TdudDialogControl*>(AOwner))
        FCurrentPPI = c->FCurrentPPI;
    else if (auto* p = dynamic_cast<TdudDialogPage*>(AOwner))
        FCurrentPPI = p->CurrentPPI();
    else
        FCurrentPPI = kScreenPPI;
}

TdudDialogControl::~TdudDialogControl() {
    if (FControl) OnGuiThread([this] { FControl.reset(); });
}

const TdudClassInfo* TdudDialogControl::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        // No factory is given here, unlike for the page: this is the common base, whose live
        // control comes from CreateControl, and the class is declared instead of registered.
        static TdudClassInfo self("TdudDialogControl", TdudReportComponent::StaticClassInfo());
        ClassBuilder<TdudDialogControl> b(self);
        b.Set("Anchors", ControlAnchorsInfo(), &TdudComponent::Anchors, &TdudComponent::SetAnchors,
              dudBit(fraLeft) | dudBit(fraTop));
        b.Float("Left", &TdudComponent::Left, &TdudComponent::SetLeft);
        b.Float("Top", &TdudComponent::Top, &TdudComponent::SetTop);
        b.Float("Width", &TdudComponent::Width, &TdudComponent::SetWidth);
        b.Float("Height", &TdudComponent::Height, &TdudComponent::SetHeight);
        b.Obj("Font", dudFontClassInfo(), [](const TdudDialogControl* o) {
             return &const_cast<TdudDialogControl*>(o)->Font();
         }).Stored = [](const TObject* o) { return static_cast<const TdudComponent*>(o)->IsFontStored(); };
        b.Int("GroupIndex", &TdudComponent::GroupIndex, &TdudComponent::SetGroupIndex, 0);
        b.Bool("ParentFont", &TdudComponent::ParentFont, &TdudComponent::SetParentFont, true);
        b.Bool("Enabled", &TdudDialogControl::Enabled, &TdudDialogControl::SetEnabled, true);
        b.Str("Hint", &TdudDialogControl::Hint, &TdudDialogControl::SetHint);
        b.Bool("ShowHint", &TdudDialogControl::ShowHint, &TdudDialogControl::SetShowHint);
        b.Bool("Visible", &TdudComponent::Visible, &TdudComponent::SetVisible, true);
        // Public, read and written by scripts; never stored.
        auto unstored = [](const TObject*) { return false; };
        b.Str("Caption", &TdudDialogControl::Caption, &TdudDialogControl::SetCaption).Stored = unstored;
        b.Int("Color", &TdudDialogControl::Color, &TdudDialogControl::SetColor).Stored = unstored;
        b.Bool("TabStop", &TdudDialogControl::TabStop, &TdudDialogControl::SetTabStop).Stored = unstored;
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

namespace {
// The script events a dialog control may publish, each with the field that
// names its procedure.
struct DialogControlEvent {
    const char* Name;
    std::string TdudDialogControl::*Field;
};
// Both the list of event names and dudPublishDialogEvents read this table. A new row makes an
// event publishable, but it fires only if BindEvents also connects it to the live control.
const DialogControlEvent kDialogControlEvents[] = {
    {"OnClick", &TdudDialogControl::OnClick},         {"OnDblClick", &TdudDialogControl::OnDblClick},
    {"OnEnter", &TdudDialogControl::OnEnter},         {"OnExit", &TdudDialogControl::OnExit},
    {"OnKeyDown", &TdudDialogControl::OnKeyDown},     {"OnKeyPress", &TdudDialogControl::OnKeyPress},
    {"OnKeyUp", &TdudDialogControl::OnKeyUp},         {"OnMouseDown", &TdudDialogControl::OnMouseDown},
    {"OnMouseMove", &TdudDialogControl::OnMouseMove}, {"OnMouseUp", &TdudDialogControl::OnMouseUp},
};
} // namespace

const std::vector<std::string>& dudDialogControlEvents() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const DialogControlEvent& e : kDialogControlEvents)
            v.push_back(e.Name);
        return v;
    }();
    return names;
}

void dudPublishDialogEvents(TdudClassInfo& Info, const std::vector<std::string>& Events) {
    ClassBuilder<TdudDialogControl> b(Info);
    for (const std::string& name : Events) {
        // The pointer to member is found once, by name, and captured by value in both accessors.
        // They treat the object as a TdudDialogControl, so Info must describe a class derived from
        // it.
        std::string TdudDialogControl::*field = nullptr;
        for (const DialogControlEvent& e : kDialogControlEvents)
            if (name == e.Name) field = e.Field;
        // An unknown name stops the registration with an exception. Names earlier in the list have
        // been added by then.
        if (!field) throw Exception("A dialog control raises no event named " + name);
        b.Str(
            name, [field](const TdudDialogControl* o) { return o->*field; },
            [field](TdudDialogControl* o, const std::string& v) { o->*field = v; });
    }
}

void dudPublishDialogEvents(TdudClassInfo& Info, std::initializer_list<const char*> Events) {
    dudPublishDialogEvents(Info, std::vector<std::string>(Events.begin(), Events.end()));
}

int TdudDialogControl::ToDevice(double Value) const {
    // At density 144 a length of 75 gives 144 * 75 / 96 = 112.5, which rounds to the even 112.
    return RoundDevice(FCurrentPPI * Value / 96.0);
}

TControl* TdudDialogControl::Control() {
    if (FControl) return FControl.get();
    OnGuiThread([this] {
        // Repeated on the main thread, because the control may have been made between the first
        // check and the moment this work runs.
        if (FControl) return;
        gui::EnsureGuiApplication();
        // FControl is filled before the steps below, which use it. It also ends a possible circle:
        // attaching to a page without a window creates that window, which in turn asks this
        // control for Control() and must find it made.
        FControl = CreateControl();
        if (!FControl) throw Exception(std::string(ClassName()) + " made no control");
        // An empty caption and clDefault mean that nothing was chosen, so the live control keeps
        // its own. The other settings are copied whatever their value.
        if (!FCaption.empty()) FControl->SetCaption(FCaption);
        if (FColor != clDefault) FControl->SetColor(FColor);
        FControl->SetEnabled(FEnabled);
        FControl->SetHint(FHint);
        FControl->SetVisible(FVisible);
        FControl->Font().Assign(&Font());
        BindEvents();
        AttachControl();
    });
    return FControl.get();
}

void TdudDialogControl::AttachControl() {
    // The parent is the live control of the parent object, or the window of the page; either is
    // created here if needed. A parent control that is no TWinControl cannot hold children, so the
    // cast gives null and the invisible parent window takes over, as it does for a control with no
    // parent.
    TWinControl* parent = nullptr;
    if (auto* c = dynamic_cast<TdudDialogControl*>(FParent))
        parent = dynamic_cast<TWinControl*>(c->Control());
    else if (auto* p = dynamic_cast<TdudDialogPage*>(FParent))
        parent = p->DialogForm();
    if (!parent) parent = dudParentForm();
    FControl->SetParent(parent);
    // The correction comes before the bounds are set, so that what it leaves in the fields is what
    // reaches the live control. Parent first and bounds second also means the bounds count from
    // the new parent's corner.
    if (FParent) CorrectControlCoordinates();
    FControl->SetBounds(ToDevice(FLeft), ToDevice(FTop), ToDevice(FWidth), ToDevice(FHeight));
}

void TdudDialogControl::BindEvents() {
    TControl* c = FControl.get();
    // The procedure name is read when the event fires and not captured here, so a script can name
    // another procedure while the window is open.
    c->OnClick = [this](TObject*) { RunNotifyEvent(this, OnClick); };
    c->OnDblClick = [this](TObject*) { RunNotifyEvent(this, OnDblClick); };
    c->OnEnter = [this](TObject*) { RunNotifyEvent(this, OnEnter); };
    c->OnExit = [this](TObject*) { RunNotifyEvent(this, OnExit); };
    // Common to mouse down and mouse up: the script gets sender, button, shift byte, X and Y. The
    // coordinates are passed as the live control reports them, without scaling, and nothing is
    // read back from the arguments.
    auto mouse = [this](const std::string& Event, TMouseButton Button, TShiftState Shift, int X, int Y) {
        if (Event.empty()) return;
        Variant args =
            VarArrayOf({ObjectArg(this), Variant(static_cast<int>(Button)),
                        Variant(static_cast<unsigned char>(ShiftToByte(Shift))), Variant(X), Variant(Y)});
        RunParamEvent(this, Event, args);
    };
    c->OnMouseDown = [this, mouse](TObject*, TMouseButton B, TShiftState S, int X, int Y) {
        mouse(OnMouseDown, B, S, X, Y);
    };
    c->OnMouseUp = [this, mouse](TObject*, TMouseButton B, TShiftState S, int X, int Y) {
        mouse(OnMouseUp, B, S, X, Y);
    };
    c->OnMouseMove = [this](TObject*, TShiftState S, int X, int Y) {
        if (OnMouseMove.empty()) return;
        Variant args = VarArrayOf(
            {ObjectArg(this), Variant(static_cast<unsigned char>(ShiftToByte(S))), Variant(X), Variant(Y)});
        RunParamEvent(this, OnMouseMove, args);
    };
    // Keys go to windowed controls alone, so a control that is no TWinControl has no key events to
    // connect, even if its class publishes them.
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
        w->OnKeyDown = [this](TObject*, int& Key, TShiftState Shift) {
            RunKeyEvent(this, OnKeyDown, Key, Shift);
        };
        w->OnKeyUp = [this](TObject*, int& Key, TShiftState Shift) {
            RunKeyEvent(this, OnKeyUp, Key, Shift);
        };
        w->OnKeyPress = [this](TObject*, std::string& Key) { RunKeyPressEvent(this, OnKeyPress, Key); };
    }
}

std::string TdudDialogControl::Caption() const {
    // The live control is asked first, since its text can change without going through SetCaption.
    // FCaption keeps the last value set and is handed over when the control is made.
    return FControl ? FControl->Caption() : FCaption;
}

void TdudDialogControl::SetCaption(const std::string& Value) {
    FCaption = Value;
    if (FControl) FControl->SetCaption(Value);
}

void TdudDialogControl::SetColor(TColor Value) {
    FColor = Value;
    if (FControl) FControl->SetColor(Value);
}

void TdudDialogControl::SetEnabled(bool Value) {
    FEnabled = Value;
    if (FControl) FControl->SetEnabled(Value);
}

void TdudDialogControl::SetHint(const std::string& Value) {
    FHint = Value;
    if (FControl) FControl->SetHint(Value);
}

bool TdudDialogControl::IsWindowed() const {
    return true;
}

bool TdudDialogControl::TabStop() const {
    // A control that is not windowed reads as true whatever was stored, and SetTabStop ignores
    // writes to it.
    return IsWindowed() ? FTabStop : true;
}

void TdudDialogControl::SetTabStop(bool Value) {
    if (IsWindowed()) FTabStop = Value;
}

void TdudDialogControl::SetVisible(bool Value) {
    TdudReportComponent::SetVisible(Value);
    if (FControl) FControl->SetVisible(Value);
}

void TdudDialogControl::SetLeft(double Value) {
    TdudReportComponent::SetLeft(Value);
    if (FControl)
        FControl->SetBounds(ToDevice(FLeft), FControl->Top(), FControl->Width(), FControl->Height());
    // Runs whether or not a live control exists, after it has taken the new position.
    CorrectControlCoordinates();
}

void TdudDialogControl::SetTop(double Value) {
    TdudReportComponent::SetTop(Value);
    if (FControl)
        FControl->SetBounds(FControl->Left(), ToDevice(FTop), FControl->Width(), FControl->Height());
    CorrectControlCoordinates();
}

void TdudDialogControl::SetWidth(double Value) {
    TdudReportComponent::SetWidth(Value);
    if (FControl) FControl->SetWidth(ToDevice(FWidth));
}

void TdudDialogControl::SetHeight(double Value) {
    TdudReportComponent::SetHeight(Value);
    if (FControl) FControl->SetHeight(ToDevice(FHeight));
}

void TdudDialogControl::SetParent(TdudComponent* Value) {
    TdudReportComponent::SetParent(Value);
    // An existing live control has to move to the new parent's window along with the object. If
    // none was made yet, Control() will attach it to whatever parent is set by then.
    if (FControl) OnGuiThread([this] { AttachControl(); });
}

void TdudDialogControl::SetName(const std::string& NewName) {
    // Decided before the name changes, since afterwards the caption could not be compared with the
    // old name. Renaming Button1 to Go turns a caption "Button1" into "Go", but leaves "Print" as
    // it is. While loading, the caption is left alone.
    const bool follow = CaptionFollowsName() && !IsLoading() && Caption() == Name();
    TdudReportComponent::SetName(NewName);
    if (follow) SetCaption(Name());
}

bool TdudDialogControl::IsAcceptAsChild(TdudComponent* aParent) {
    if (dynamic_cast<TdudDialogPage*>(aParent)) return true;
    auto* c = dynamic_cast<TdudDialogControl*>(aParent);
    // A control that sits directly on this one is refused as its parent, because the two would
    // then be each other's parent and walks up the parents, such as DialogPageOf, would not end.
    return c && c->Parent() != this;
}

bool TdudDialogControl::IsAcceptControls() const {
    return TdudReportComponent::IsAcceptControls();
}

bool TdudDialogControl::IsOwnerDraw() const {
    auto* c = dynamic_cast<TdudDialogControl*>(FParent);
    // The question climbs through the parent controls. A page or a missing parent ends the climb
    // with false, so a true answer has to come from an overriding class further up.
    return c && c->IsOwnerDraw();
}

void TdudDialogControl::UpdateControlPPI(int aNewPPI) {
    for (TdudComponent* c : Objects().List())
        if (auto* d = dynamic_cast<TdudDialogControl*>(c)) d->UpdateControlPPI(aNewPPI);
    // ToDevice reads this value at each call, so bounds computed from here on use the new density.
    // The nested controls were given it first.
    FCurrentPPI = aNewPPI;
}

void TdudDialogControl::FontChanged(TObject* Sender) {
    TdudReportComponent::FontChanged(Sender);
    if (FControl) FControl->Font().Assign(&Font());
}

void TdudDialogControl::Draw(TCanvas& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) {
    (void)OffsetX, (void)OffsetY;
    TControl* control = Control();
    // At least one pixel each way, so a control of zero size still gets a valid bitmap. With
    // ScaleX 2 a width of 75 gives 150.
    const int w = std::max(1, RoundDevice(FWidth * ScaleX)), h = std::max(1, RoundDevice(FHeight * ScaleY));
    TBitmap shot;
    // The picture is taken from the live control, which Control() creates if needed, at the
    // control's own size in device pixels. It is then stretched to the size asked for, so a large
    // scale enlarges pixels and does not redraw the text.
    control->PaintTo(shot);
    TBitmap bitmap;
    bitmap.SetSize(w, h);
    bitmap.Canvas().Brush().SetColor(clBtnFace);
    // The background is filled first, so that places the picture leaves open show the button
    // colour and not whatever the new bitmap held.
    bitmap.Canvas().FillRect(Rect(0, 0, w, h));
    bitmap.Canvas().StretchDraw(Rect(0, 0, w, h), shot);
    Canvas.Draw(RoundDevice(AbsLeft() * ScaleX), RoundDevice(AbsTop() * ScaleY), bitmap);
}
