// The report's four option objects: defaults, Clear, Assign, the password
// check and the connection name.
#include <cstdlib>

#include "framework/DateTime.h"
#include "framework/IniFiles.h"
#include "framework/Text.h"
#include "gui/Images.h"
#include "report/detail/dudClassBuilder.h"
#include "report/dudReport.h"
#include "report/dudRes.h"
#include "report/dudUtils.h"

using report_detail::ClassBuilder;

// Holds the settings of a report in four objects and publishes them by name to the class registry.
// Each StaticClassInfo builds its property table once, on first call, from accessors that mostly
// read and write plain fields; DUD_FIELD writes such a getter and setter as two arguments in one
// go. Assign copies between objects of the same class and ignores other sources. The report
// options do more than store: a new connection name is looked up in the settings files and passed
// to the report's handler, and CheckPassword asks through a process-wide prompt that
// dudSetPasswordPrompt must have installed beforehand.
#define DUD_FIELD(Type, Field)                                                                               \
    [](const Type* o) { return o->Field; }, [](Type* o, decltype(Type::Field) v) { o->Field = v; }

namespace {

// The prompt is a local static, built on first use, so it can be set or asked from another file's
// static initialiser without depending on initialisation order.
TdudPasswordPrompt& PasswordPrompt() {
    static TdudPasswordPrompt prompt;
    return prompt;
}

const TdudEnumInfo& SilentModeInfo() {
    static const TdudEnumInfo info{"TdudSilentMode", {"simMessageBoxes", "simSilent", "simReThrow"}};
    return info;
}
const TdudEnumInfo& ZoomModeInfo() {
    static const TdudEnumInfo info{"TdudZoomMode",
                                   {"zmDefault", "zmWholePage", "zmPageWidth", "zmManyPages"}};
    return info;
}
// Registered through Set, where the other name lists here go through Enum, because Buttons holds a
// combination of these names and not just one.
const TdudEnumInfo& PreviewButtonInfo() {
    static const TdudEnumInfo info{"TdudPreviewButton",
                                   {"pbPrint", "pbLoad", "pbSave", "pbExport", "pbZoom", "pbFind",
                                    "pbOutline", "pbPageSetup", "pbTools", "pbEdit", "pbNavigator",
                                    "pbExportQuick", "pbNoClose", "pbNoFullScreen", "pbNoEmail", "pbCopy",
                                    "pbPaste", "pbSelection", "pbInplaceEdit"}};
    return info;
}
const TdudEnumInfo& PrintModeInfo() {
    static const TdudEnumInfo info{"TdudPrintMode", {"pmDefault", "pmSplit", "pmJoin", "pmScale"}};
    return info;
}
const TdudEnumInfo& PrintPagesInfo() {
    static const TdudEnumInfo info{"TdudPrintPages", {"ppAll", "ppOdd", "ppEven"}};
    return info;
}

} // namespace

// Replaces the prompt for all reports in the process. An empty one is allowed: CheckPassword tests
// for it and then treats the password as not given.
void dudSetPasswordPrompt(TdudPasswordPrompt Prompt) {
    PasswordPrompt() = std::move(Prompt);
}

// ---- Engine options ---------------------------------------------------------------------------

TdudEngineOptions::TdudEngineOptions() {
    Clear();
}

// Resets these four settings and leaves the rest alone: MaxMemSize or TempDir, for instance, keep
// their values through a Clear. The constructor relies on it for the starting values of the four.
void TdudEngineOptions::Clear() {
    ConvertNulls = true;
    IgnoreDevByZero = false;
    IgnoreExprError = false;
    DoublePass = false;
}

void TdudEngineOptions::Assign(const TPersistent* Source) {
    auto* o = dynamic_cast<const TdudEngineOptions*>(Source);
    // The cast gives null both for a null Source and for an object of another class, so either
    // leaves this object unchanged without an error.
    if (!o) return;
    ConvertNulls = o->ConvertNulls;
    DoublePass = o->DoublePass;
    MaxMemSize = o->MaxMemSize;
    PrintIfEmpty = o->PrintIfEmpty;
    NewSilentMode = o->NewSilentMode;
    TempDir = o->TempDir;
    UseFileCache = o->UseFileCache;
    IgnoreDevByZero = o->IgnoreDevByZero;
    IgnoreExprError = o->IgnoreExprError;
}

// Complements Assign: DestroyForms, EnableThreadSafe, UseGlobalDataSetList and the two script
// limits are copied here and not there, while NewSilentMode and UseFileCache are copied by both. A
// caller that wants the whole set needs both calls.
void TdudEngineOptions::AssignThreadProps(const TdudEngineOptions& Source) {
    NewSilentMode = Source.NewSilentMode;
    UseFileCache = Source.UseFileCache;
    DestroyForms = Source.DestroyForms;
    EnableThreadSafe = Source.EnableThreadSafe;
    UseGlobalDataSetList = Source.UseGlobalDataSetList;
    ScriptTimeLimit = Source.ScriptTimeLimit;
    ScriptMemoryLimit = Source.ScriptMemoryLimit;
}

const TdudClassInfo* TdudEngineOptions::StaticClassInfo() {
    // The initialiser runs once, and C++ makes other threads wait until it is done. The inner
    // static keeps the table alive after the lambda returns, so the stored pointer stays valid.
    // The class is declared last, when its properties are already in place.
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudEngineOptions", nullptr);
        ClassBuilder<TdudEngineOptions> b(self);
        b.Bool("ConvertNulls", DUD_FIELD(TdudEngineOptions, ConvertNulls), true);
        b.Bool("DoublePass", DUD_FIELD(TdudEngineOptions, DoublePass), false);
        b.Int("MaxMemSize", DUD_FIELD(TdudEngineOptions, MaxMemSize), 10);
        b.Bool("PrintIfEmpty", DUD_FIELD(TdudEngineOptions, PrintIfEmpty), true);
        // SilentMode goes through member functions, so a write by property name runs SetSilentMode
        // and is no plain field store.
        b.Bool("SilentMode", &TdudEngineOptions::SilentMode, &TdudEngineOptions::SetSilentMode, false);
        b.Enum("NewSilentMode", SilentModeInfo(), DUD_FIELD(TdudEngineOptions, NewSilentMode),
               simMessageBoxes);
        b.Str("TempDir", DUD_FIELD(TdudEngineOptions, TempDir));
        b.Bool("UseFileCache", DUD_FIELD(TdudEngineOptions, UseFileCache), false);
        b.Bool("IgnoreDevByZero", DUD_FIELD(TdudEngineOptions, IgnoreDevByZero), false);
        b.Bool("IgnoreExprError", DUD_FIELD(TdudEngineOptions, IgnoreExprError), false);
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

// ---- Preview options -------------------------------------------------------------------------------

TdudPreviewOptions::TdudPreviewOptions() {
    Clear();
}

// Covers the outline, thumbnail and page cache settings only; the window flags, Buttons and the
// zoom keep what they had.
void TdudPreviewOptions::Clear() {
    OutlineExpand = true;
    OutlineVisible = false;
    OutlineWidth = 120;
    PagesInCache = 50;
    ThumbnailVisible = false;
}

void TdudPreviewOptions::Assign(const TPersistent* Source) {
    auto* o = dynamic_cast<const TdudPreviewOptions*>(Source);
    if (!o) return;
    AllowEdit = o->AllowEdit;
    AllowPreviewEdit = o->AllowPreviewEdit;
    Buttons = o->Buttons;
    DoubleBuffered = o->DoubleBuffered;
    Maximized = o->Maximized;
    MDIChild = o->MDIChild;
    Modal = o->Modal;
    OutlineExpand = o->OutlineExpand;
    OutlineVisible = o->OutlineVisible;
    OutlineWidth = o->OutlineWidth;
    PagesInCache = o->PagesInCache;
    ThumbnailVisible = o->ThumbnailVisible;
    ShowCaptions = o->ShowCaptions;
    Zoom = o->Zoom;
    ZoomMode = o->ZoomMode;
    PictureCacheInFile = o->PictureCacheInFile;
    // RTLPreview has no entry in the property table below, so code that copies by walking the
    // properties would miss it; this line carries it over.
    RTLPreview = o->RTLPreview;
}

// The defaults given here repeat those in Clear, such as 120 for OutlineWidth and 50 for
// PagesInCache. Change both together, or a new object will no longer match its declared default.
const TdudClassInfo* TdudPreviewOptions::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudPreviewOptions", nullptr);
        ClassBuilder<TdudPreviewOptions> b(self);
        b.Bool("AllowEdit", DUD_FIELD(TdudPreviewOptions, AllowEdit), true);
        b.Bool("AllowPreviewEdit", DUD_FIELD(TdudPreviewOptions, AllowPreviewEdit), true);
        b.Set("Buttons", PreviewButtonInfo(), DUD_FIELD(TdudPreviewOptions, Buttons),
              dudDefaultPreviewButtons);
        b.Bool("DoubleBuffered", DUD_FIELD(TdudPreviewOptions, DoubleBuffered), true);
        b.Bool("Maximized", DUD_FIELD(TdudPreviewOptions, Maximized), true);
        b.Bool("MDIChild", DUD_FIELD(TdudPreviewOptions, MDIChild), false);
        b.Bool("Modal", DUD_FIELD(TdudPreviewOptions, Modal), true);
        b.Bool("OutlineExpand", DUD_FIELD(TdudPreviewOptions, OutlineExpand), true);
        b.Bool("OutlineVisible", DUD_FIELD(TdudPreviewOptions, OutlineVisible), false);
        b.Int("OutlineWidth", DUD_FIELD(TdudPreviewOptions, OutlineWidth), 120);
        b.Int("PagesInCache", DUD_FIELD(TdudPreviewOptions, PagesInCache), 50);
        b.Bool("ThumbnailVisible", DUD_FIELD(TdudPreviewOptions, ThumbnailVisible), false);
        b.Bool("ShowCaptions", DUD_FIELD(TdudPreviewOptions, ShowCaptions), false);
        b.Float("Zoom", DUD_FIELD(TdudPreviewOptions, Zoom));
        b.Enum("ZoomMode", ZoomModeInfo(), DUD_FIELD(TdudPreviewOptions, ZoomMode), zmDefault);
        b.Bool("PictureCacheInFile", DUD_FIELD(TdudPreviewOptions, PictureCacheInFile), false);
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

// ---- Print options --------------------------------------------------------------------------------

TdudPrintOptions::TdudPrintOptions() {
    Clear();
}

void TdudPrintOptions::Clear() {
    Copies = 1;
    Collate = true;
    PageNumbers.clear();
    PagesOnSheet = 0;
    // The text is fetched at the moment of the Clear, so even constructing the object needs the
    // resources, and a later change of them does not alter a Printer already set.
    Printer = dudResources().Get("prDefault");
    PrintMode = pmDefault;
    PrintOnSheet = 0;
    PrintPages = ppAll;
    Reverse = false;
    ShowDialog = true;
    SplicingLine = 3;
    Duplex = dmNone;
}

void TdudPrintOptions::Assign(const TPersistent* Source) {
    auto* o = dynamic_cast<const TdudPrintOptions*>(Source);
    if (!o) return;
    Copies = o->Copies;
    Collate = o->Collate;
    PageNumbers = o->PageNumbers;
    Printer = o->Printer;
    PrintMode = o->PrintMode;
    PrintOnSheet = o->PrintOnSheet;
    PrintPages = o->PrintPages;
    Reverse = o->Reverse;
    ShowDialog = o->ShowDialog;
    SplicingLine = o->SplicingLine;
}

const TdudClassInfo* TdudPrintOptions::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudPrintOptions", nullptr);
        ClassBuilder<TdudPrintOptions> b(self);
        // A script or template asking for more copies than a print makes is
        // refused; one below 1 prints one copy, as it always did.
        b.Int(
            "Copies", [](const TdudPrintOptions* o) { return o->Copies; },
            [](TdudPrintOptions* o, int v) {
                // The check has to come before the store, so that a value it throws on never
                // reaches the field. It guards writes made through the property; Clear and Assign
                // set Copies directly. A value such as 0 is stored as it is, so the field itself
                // may hold less than 1.
                dudCheckPropertyMax("Copies", v, dudMaxCopies);
                o->Copies = v;
            },
            1);
        b.Bool("Collate", DUD_FIELD(TdudPrintOptions, Collate), true);
        b.Str("PageNumbers", DUD_FIELD(TdudPrintOptions, PageNumbers));
        b.Str("Printer", DUD_FIELD(TdudPrintOptions, Printer));
        b.Enum("PrintMode", PrintModeInfo(), DUD_FIELD(TdudPrintOptions, PrintMode), pmDefault);
        b.Int("PrintOnSheet", DUD_FIELD(TdudPrintOptions, PrintOnSheet));
        b.Enum("PrintPages", PrintPagesInfo(), DUD_FIELD(TdudPrintOptions, PrintPages), ppAll);
        b.Bool("Reverse", DUD_FIELD(TdudPrintOptions, Reverse), false);
        b.Bool("ShowDialog", DUD_FIELD(TdudPrintOptions, ShowDialog), true);
        // The Stored predicate answers false whatever the value, so a writer that asks it leaves
        // SwapPageSize out even when it is true. The property can still be read and set by name.
        b.Bool("SwapPageSize", DUD_FIELD(TdudPrintOptions, SwapPageSize), false).Stored = [](const TObject*) {
            return false;
        };
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}

// ---- Report options -------------------------------------------------------------------------------

TdudReportOptions::TdudReportOptions(TdudReport* AReport)
    : FReport(AReport), FDescription(std::make_unique<TStringList>()),
      FPicture(std::make_unique<TPicture>()) {
    CreateDate = Now();
    // Copied from CreateDate and not taken from a second Now(), which could be a moment later and
    // make a new report look changed.
    LastChange = CreateDate;
}

// Destroying the unique_ptr members needs the full TStringList and TPicture types, which this
// file's includes bring in.
TdudReportOptions::~TdudReportOptions() = default;

void TdudReportOptions::Clear() {
    // With Info set, the descriptive part (author, dates, description, picture, version) survives
    // the Clear; the connection, name and password fields below go either way.
    if (!Info) {
        Author.clear();
        Compressed = false;
        CreateDate = Now();
        LastChange = CreateDate;
        FDescription->Clear();
        FPicture->Clear();
        VersionBuild.clear();
        VersionMajor.clear();
        VersionMinor.clear();
        VersionRelease.clear();
    }
    FConnectionName.clear();
    InitString.clear();
    Name.clear();
    Password.clear();
    // Forgetting the accepted password along with the current one means that setting the same
    // password again later asks for it again.
    PrevPassword.clear();
}

void TdudReportOptions::Assign(const TPersistent* Source) {
    auto* o = dynamic_cast<const TdudReportOptions*>(Source);
    if (!o) return;
    Author = o->Author;
    Compressed = o->Compressed;
    // Writes the field and not the property, so copying options does not look the connection up or
    // call OnSetConnection.
    FConnectionName = o->FConnectionName;
    CreateDate = o->CreateDate;
    // The text is copied into this object's own list; each options object keeps and frees its own
    // description and picture.
    FDescription->Assign(o->FDescription.get());
    InitString = o->InitString;
    LastChange = o->LastChange;
    Name = o->Name;
    // PrevPassword is not copied, so a password accepted on the source does not count as accepted
    // here.
    Password = o->Password;
    FPicture->Assign(o->FPicture.get());
    VersionBuild = o->VersionBuild;
    VersionMajor = o->VersionMajor;
    VersionMinor = o->VersionMinor;
    VersionRelease = o->VersionRelease;
}

void TdudReportOptions::SetConnectionName(const std::string& Value) {
    // The name is kept even when there is no report or handler to act on it; only the lookup is
    // skipped then.
    FConnectionName = Value;
    if (Value.empty() || !FReport || !FReport->OnSetConnection) return;
    // The named connections live in the engine's settings: the system-wide
    // file first, then the user's, each under the plain and the "FIB" key.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string files[] = {"/etc/microterminal/reports.ini",
                                 home + "/.config/microterminal/reports.ini"};
    // The section is the outer loop, so "Connections" is tried in both files before
    // "ConnectionsFIB" in either.
    for (const char* section : {"Connections", "ConnectionsFIB"})
        for (const std::string& file : files) {
            if (!FileExists(file)) continue;
            TIniFile ini(file);
            std::string conn = ini.ReadString(section, Value, "");
            // The search does not stop at the first match. A name found under "Connections" in
            // both files calls the handler twice, first with the system-wide value and then with
            // the user's, so a handler that simply stores the value ends up with the user's.
            if (!conn.empty()) FReport->OnSetConnection(conn);
        }
}

// Returns true without asking when no password is set, when this one was accepted before, or when
// HiddenPassword already equals it. Otherwise it asks once per call; a missing prompt, a declined
// one and a wrong answer all count as failure.
bool TdudReportOptions::CheckPassword() {
    if (Password.empty() || Password == PrevPassword || Password == HiddenPassword) return true;
    std::string typed;
    // The order matters: calling an empty std::function would throw, and the typed text is
    // compared only if the prompt returned true.
    if (PasswordPrompt() && PasswordPrompt()(typed) && typed == Password) {
        // Later checks now pass without asking, until Password is changed to something else.
        PrevPassword = Password;
        return true;
    }
    if (FReport) {
        FReport->Errors().Add(dudResources().Get("Invalid password"));
        // The message holds everything in the report's error list, so errors collected earlier are
        // shown along with this one.
        std::string text = dudResources().Get("clErrors") + "\r\n" + FReport->Errors().Text();
        // Drops one closing line break, so "Invalid password\r\n" ends at the "d". The size test
        // keeps size() - 2 from wrapping around on a shorter text.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
        dudCommonErrorHandler(FReport, text);
    }
    return false;
}

const TdudClassInfo* TdudReportOptions::StaticClassInfo() {
    static const TdudClassInfo* info = [] {
        static TdudClassInfo self("TdudReportOptions", nullptr);
        ClassBuilder<TdudReportOptions> b(self);
        b.Str("Author", DUD_FIELD(TdudReportOptions, Author));
        b.Bool("Compressed", DUD_FIELD(TdudReportOptions, Compressed), false);
        // Uses the setter, so writing this property by name triggers the lookup in the settings
        // files.
        b.Str("ConnectionName", &TdudReportOptions::ConnectionName, &TdudReportOptions::SetConnectionName);
        b.Float("CreateDate", DUD_FIELD(TdudReportOptions, CreateDate));
        // Hands out the address of the description the options own, to be edited in place; the
        // caller must not free it. The const_cast is there because the getter receives a const
        // object.
        b.Obj("Description", nullptr,
              [](const TdudReportOptions* o) { return &const_cast<TdudReportOptions*>(o)->Description(); });
        b.Str("InitString", DUD_FIELD(TdudReportOptions, InitString));
        b.Str("Name", DUD_FIELD(TdudReportOptions, Name));
        b.Float("LastChange", DUD_FIELD(TdudReportOptions, LastChange));
        b.Str("Password", DUD_FIELD(TdudReportOptions, Password));
        b.Str("VersionBuild", DUD_FIELD(TdudReportOptions, VersionBuild));
        b.Str("VersionMajor", DUD_FIELD(TdudReportOptions, VersionMajor));
        b.Str("VersionMinor", DUD_FIELD(TdudReportOptions, VersionMinor));
        b.Str("VersionRelease", DUD_FIELD(TdudReportOptions, VersionRelease));
        dudDeclareClass(&self);
        return &self;
    }();
    return info;
}
