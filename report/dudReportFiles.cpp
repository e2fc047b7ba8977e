// The report's stored forms: loading and saving templates around the
// serializer (options a load must not change, the password shift, error
// reporting), files, the data page, and inheriting from a parent template.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"
#include "report/dudClass.h"
#include "report/dudIOTransports.h"
#include "report/dudPlugins.h"
#include "script/sx_iinterpreter.h"

namespace {

// The prompt lives in a function-local static, built on the first call, so it can be set or asked
// for from any start-up code. It may be empty, and InheritFromTemplate tests it before calling it.
TdudInheritPrompt& InheritPrompt() {
    static TdudInheritPrompt prompt;
    return prompt;
}

// Passwords are stored shifted by ten code units.
std::string ShiftPassword(const std::string& Password, int Delta) {
    // Saving passes -10 and loading +10: "k" (107) is stored as "a" (97) and comes back as "k".
    // The shift works on UTF-16 units, not UTF-8 bytes, so a non-ASCII character moves as a whole
    // unit, and the cast wraps at 65536.
    std::u16string units = Utf8ToUtf16(Password);
    for (char16_t& c : units)
        c = static_cast<char16_t>(c + Delta);
    return Utf16ToUtf8(units);
}

// Looks at the text only, never at the disk. "C:\t\base", "/t/base" and "\\server\base" count as
// absolute; "base", "..\base" and an empty string do not.
bool IsAbsolutePath(const std::string& Path) {
    return (Path.size() > 1 && Path[1] == ':') || (!Path.empty() && (Path[0] == '/' || Path[0] == '\\'));
}

// The parent templates being loaded on this thread, outermost first. A
// template file names its parent, which loads by recursion: one that names
// itself (or an ancestor) would never end, so such a chain, and one deeper
// than any real family of templates, is refused.
thread_local std::vector<std::string> tParentChain;
// The limit is tested before the push, so 32 templates can be on the chain at once and the 33rd is
// refused.
constexpr size_t kMaxParentChain = 32;

// Keeps one template on tParentChain for the lifetime of a local variable. SetParentReport holds
// an entry while the template loads, so the nested SetParentReport of that template sees its
// ancestors, and the entry goes away also when the load throws.
class ParentChainEntry {
public:
    explicit ParentChainEntry(const std::string& Key) {
        // The key is the resolved path, so "t/../t/base" and "t/base" are caught as the same
        // template. If the path can't be resolved, the name as given serves as the key.
        std::error_code ec;
        std::string key = std::filesystem::weakly_canonical(Key, ec).string();
        if (ec || key.empty()) key = Key;
        for (const auto& k : tParentChain)
            if (SameText(k, key)) throw Exception("Template \"" + Key + "\" inherits from itself");
        // Both throws come before the push. The destructor does not run for a constructor that
        // threw, so the chain stays balanced.
        if (tParentChain.size() >= kMaxParentChain)
            throw Exception("Templates inherit more than " + std::to_string(kMaxParentChain) +
                            " levels deep");
        tParentChain.push_back(key);
    }
    ~ParentChainEntry() { tParentChain.pop_back(); }
    // A copy would pop a second time and remove an ancestor's entry.
    ParentChainEntry(const ParentChainEntry&) = delete;
    ParentChainEntry& operator=(const ParentChainEntry&) = delete;
};

} // namespace

// ---- Loading and saving ---------------------------------------------------------------------------

void TdudReport::LoadFromStream(TStream& Stream) {
    // A run holds the objects a load would free.
    if (RefuseWhilePreparing("Report.LoadFromStream")) return;
    FErrors->Clear();
    // A registered compressor and crypter get the stream first; their
    // failures end the load with the report's error list.
    TStream* source = &Stream;
    std::unique_ptr<TdudCustomCompressor> compressor;
    std::unique_ptr<TdudCustomCrypter> crypter;
    // Used only for failures before the report itself is read; at that point no object of the
    // report has been replaced.
    auto fail = [this](const std::string& Line) {
        FErrors->Add(Line);
        ReportErrors();
    };
    if (dudCompressorClass()) {
        compressor.reset(dudCompressorClass()(nullptr));
        compressor->Report = this;
        compressor->SetIsDUD3File(true);
        compressor->CreateStream();
        try {
            // On true the reading goes on from the compressor's own stream, rewound to its start;
            // on false the source stays the caller's stream.
            if (compressor->Decompress(source)) {
                source = compressor->Stream();
                source->SetPosition(0);
            }
        } catch (const std::exception&) {
            fail(dudResources().Get("clDecompressError"));
            return;
        }
    }
    // HiddenPassword is what the crypter tries as its key. Reading the template may then overwrite
    // Password with the stored one.
    FReportOptions->Password = FReportOptions->HiddenPassword;
    bool decrypted = false;
    if (dudCrypterClass()) {
        crypter.reset(dudCrypterClass()(nullptr));
        crypter->CreateStream();
        try {
            decrypted = crypter->Decrypt(source, Utf8ToCp1252(FReportOptions->Password));
        } catch (const std::exception&) {
            fail(dudResources().Get("clDecryptError"));
            return;
        }
        if (decrypted) {
            source = crypter->Stream();
            source->SetPosition(0);
        }
    }
    // PrintIfEmpty is one of the options taken from the template, so it is reset here; otherwise a
    // template that does not set it would keep the value of the one loaded before.
    FEngineOptions->PrintIfEmpty = true;
    // The reader writes straight into the report's live option objects and fields. What belongs to
    // the application is copied here and put back after the read.
    TdudEngineOptions savedEngine;
    savedEngine.Assign(FEngineOptions.get());
    savedEngine.AssignThreadProps(*FEngineOptions);
    TdudPreviewOptions savedPreview;
    savedPreview.Assign(FPreviewOptions.get());
    const std::string iniFile = IniFile;
    TdudCustomPreviewHost* preview = Preview;
    const bool oldStyleProgress = OldStyleProgress, showProgress = ShowProgress, storeInDFM = StoreInDFM;

    // Set before the read and taken back by either handler below; ProcessIOTransport uses it as
    // the result of a load.
    FStreamLoaded = true;
    try {
        // An OnLoad handler that returns true has read the stream itself, and the normal reading
        // is skipped.
        if (!(dudFR2Events().OnLoad && dudFR2Events().OnLoad(this, *source)))
            TdudComponent::LoadFromStream(*source);
    } catch (const TdudInvalidXMLException& e) {
        FStreamLoaded = false;
        // Garbage after deciphering means the password was wrong.
        FErrors->Add(decrypted ? std::string("Invalid password") : std::string(e.what()));
    } catch (const std::exception& e) {
        FStreamLoaded = false;
        FErrors->Add(e.what());
    }
    // The source may be a stream owned by one of these two, so they are released only now that
    // reading is over, whether it succeeded or not.
    compressor.reset();
    crypter.reset();
    EnsureDataPage();
    RebindDataSets();

    // Of the engine options only these come from the template.
    const bool convertNulls = FEngineOptions->ConvertNulls, ignoreDev = FEngineOptions->IgnoreDevByZero,
               ignoreExpr = FEngineOptions->IgnoreExprError, doublePass = FEngineOptions->DoublePass,
               printIfEmpty = FEngineOptions->PrintIfEmpty;
    // The template's values were copied to locals just above because this Assign overwrites them.
    // An option added to the template's set needs both steps: a local before the Assign and a line
    // after it.
    FEngineOptions->Assign(&savedEngine);
    FEngineOptions->AssignThreadProps(savedEngine);
    FEngineOptions->ConvertNulls = convertNulls;
    FEngineOptions->IgnoreDevByZero = ignoreDev;
    FEngineOptions->IgnoreExprError = ignoreExpr;
    FEngineOptions->DoublePass = doublePass;
    FEngineOptions->PrintIfEmpty = printIfEmpty;
    const bool outlineVisible = FPreviewOptions->OutlineVisible,
               outlineExpand = FPreviewOptions->OutlineExpand, thumbnails = FPreviewOptions->ThumbnailVisible;
    const int outlineWidth = FPreviewOptions->OutlineWidth, pagesInCache = FPreviewOptions->PagesInCache;
    FPreviewOptions->Assign(&savedPreview);
    FPreviewOptions->OutlineVisible = outlineVisible;
    FPreviewOptions->OutlineWidth = outlineWidth;
    FPreviewOptions->OutlineExpand = outlineExpand;
    FPreviewOptions->PagesInCache = pagesInCache;
    FPreviewOptions->ThumbnailVisible = thumbnails;
    IniFile = iniFile;
    Preview = preview;
    OldStyleProgress = oldStyleProgress;
    ShowProgress = showProgress;
    StoreInDFM = storeInDFM;
    // Undoes the shift made by SaveToStream for a template that was not enciphered. It has to come
    // before CheckPassword, which would otherwise see the shifted text.
    if (!decrypted) FReportOptions->Password = ShiftPassword(FReportOptions->Password, 10);

    // With Info set the report is emptied after the read, and neither the password check nor the
    // error report takes place.
    if (FReportOptions->Info) {
        Clear();
        return;
    }
    // CheckPassword is the last operand, so it runs only when the report is not reloading, not in
    // thread-safe mode and not already opened by deciphering. A refused password empties the
    // report.
    if (Reloading || FEngineOptions->EnableThreadSafe || decrypted || FReportOptions->CheckPassword())
        ReportErrors();
    else
        Clear();
}

// The report is written to the crypter's stream if there is one, enciphered from there into the
// target, and the target, if it is the compressor's stream, is then packed into Stream.
// LoadFromStream undoes this in reverse: first unpack, then decipher.
void TdudReport::SaveToStream(TStream& Stream, bool SaveChildren, bool SaveDefaultValues,
                              bool UseGetAncestor) {
    std::unique_ptr<TdudCustomCompressor> compressor;
    std::unique_ptr<TdudCustomCrypter> crypter;
    TStream* target = &Stream;
    if (FReportOptions->Compressed && dudCompressorClass()) {
        compressor.reset(dudCompressorClass()(nullptr));
        compressor->Report = this;
        compressor->SetIsDUD3File(true);
        compressor->CreateStream();
        target = compressor->Stream();
    }
    // Kept in a local because the option itself may hold the shifted text during the write, while
    // the crypter needs the real password afterwards.
    const std::string password = FReportOptions->Password;
    if (!password.empty() && dudCrypterClass()) {
        crypter.reset(dudCrypterClass()(nullptr));
        crypter->CreateStream();
    }
    FReportOptions->PrevPassword = password;
    // An enciphered template keeps its password as it is; a plain one
    // stores it shifted.
    if (!crypter) FReportOptions->Password = ShiftPassword(password, -10);
    TdudCustomPreviewHost* preview = Preview;
    Preview = nullptr;
    {
        // The shifted password and the empty Preview exist only for the write. The guard puts both
        // back also when the write throws, so a failed save does not change the report in memory.
        platform::ScopeExit restore([&] {
            Preview = preview;
            FReportOptions->Password = password;
        });
        TdudComponent::SaveToStream(crypter ? *crypter->Stream() : *target, SaveChildren, SaveDefaultValues,
                                    UseGetAncestor);
    }
    // The order matters: Crypt fills the compressor's stream, and Compress then reads it. Without
    // a crypter the template was written to the target directly.
    if (crypter) crypter->Crypt(target, password);
    if (compressor) compressor->Compress(&Stream);
}

bool TdudReport::LoadFromFile(const std::string& AFileName, bool ExceptionIfNotFound) {
    if (RefuseWhilePreparing("Report.LoadFromFile")) return false;
    // The report is emptied before the file is looked for, so a missing file leaves an empty
    // report, with or without an exception.
    Clear();
    if (AFileName != FileName) FileName.clear();
    bool exists = FileExists(AFileName);
    if (!exists && !ExceptionIfNotFound) return false;
    TFileStream stream(AFileName, fmOpenRead | fmShareDenyWrite); // raises for a missing file
    LoadFromStream(stream);
    FileName = AFileName;
    // True means that the file was there. Errors found while reading it go through
    // LoadFromStream's error list and do not change this result.
    return exists;
}

void TdudReport::SaveToFile(const std::string& AFileName) {
    // An absolute parent path is rewritten relative to the folder of the file being saved:
    // "/t/base" saved with "/t/sub/a" becomes "../base", so the two can be moved together. If no
    // relative path can be made, the absolute one stays.
    if (FParentReportObject && IsAbsolutePath(FParentReport)) {
        std::error_code ec;
        std::filesystem::path rel =
            std::filesystem::relative(FParentReport, std::filesystem::path(AFileName).parent_path(), ec);
        if (!ec && !rel.empty()) FParentReport = rel.string();
    }
    dudSaveFileAtomically(AFileName, [this](TStream& Stream) { SaveToStream(Stream, true, false, false); });
    // Reached only when the write did not throw, so a failed save leaves the report under its
    // former name.
    FileName = AFileName;
}

bool TdudReport::LoadFromFilter(TdudCustomIOTransport* Filter, const std::string& AFileName) {
    if (RefuseWhilePreparing("Report.LoadFromFilter")) return false;
    return ProcessIOTransport(Filter, AFileName, faRead);
}

bool TdudReport::SaveToFilter(TdudCustomIOTransport* Filter, const std::string& AFileName) {
    return ProcessIOTransport(Filter, AFileName, faWrite);
}

// Shared path of LoadFromFilter and SaveToFilter: open the transport, get a stream, let the
// transport process it or else load or save the report through it, then free the stream and close.
// A null transport gives false.
bool TdudReport::ProcessIOTransport(TdudCustomIOTransport* Filter, const std::string& AFileName,
                                    TdudFileAccess Access) {
    if (!Filter) return false;
    Filter->FilterAccess = Access;
    // With no name from either side the transport is offered the last part of the report's own
    // name: "a/b/c" gives "c", and a name without "/" is used whole.
    if (AFileName.empty() && Filter->FileName.empty()) {
        const size_t slash = FileName.rfind('/');
        Filter->FileName = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    }
    Filter->Report = this;
    // Every open transport is closed and let go of the report, also when
    // loading or saving fails.
    platform::ScopeExit close([&] {
        Filter->CloseFilter();
        Filter->Report = nullptr;
    });
    bool result = Filter->OpenFilter();
    if (!result) return false;
    TStream* stream = Filter->GetStream(AFileName);
    // No stream after a successful open is not a failure: the result is true and nothing is loaded
    // or saved here.
    if (!stream) return result;
    // Guards run in reverse order of declaration, so the stream is freed before the transport that
    // supplied it is closed.
    platform::ScopeExit free([&] { Filter->FreeStream(stream, AFileName); });
    // Has to come before the relative parent path is worked out, which starts from the folder of
    // FileName.
    if (!Filter->FileName.empty()) FileName = Filter->FileName;
    if (Access == faWrite && FParentReportObject && IsAbsolutePath(FParentReport)) {
        std::error_code ec;
        std::filesystem::path rel =
            std::filesystem::relative(FParentReport, std::filesystem::path(FileName).parent_path(), ec);
        if (!ec && !rel.empty()) FParentReport = rel.string();
    }
    if (Access == faWrite) FixUpParentReport();
    // A transport that returns true here has dealt with the stream itself, and the report is
    // neither loaded nor saved below.
    if (Filter->DoFilterProcessStream(stream, this)) return result;
    if (Access == faRead) {
        LoadFromStream(*stream);
        result = result && FStreamLoaded;
    } else {
        SaveToStream(*stream, true, false, false);
    }
    return result;
}

// ---- Objects and collections --------------------------------------------------------------------

TdudComponent* TdudReport::FindObject(const std::string& AName) {
    TdudComponent* found = TdudComponent::FindObject(AName);
    // While loading with its own data set list, a report also resolves references to enabled data
    // sets, which are not among its child objects. Only the part after the last dot counts:
    // "Module.Orders" is looked up as "Orders".
    if (!found && IsLoading() && !FEngineOptions->UseGlobalDataSetList && FEnabledDataSets->Count() > 0) {
        size_t dot = AName.rfind('.');
        std::string name = dot == std::string::npos ? AName : AName.substr(dot + 1);
        found = FindDataSet(nullptr, name);
    }
    return found;
}

void TdudReport::WriteNestedProperties(TdudXMLItem* Item, TdudComponent* Ancestor) {
    // Null when the ancestor is not a report; variables and styles are then written with no
    // collection to compare against. Data sets are written without one in either case.
    auto* parent = dynamic_cast<TdudReport*>(Ancestor);
    if (FDataSets->Count() > 0) dudWriteCollection(FDataSets.get(), Item, "Datasets", this);
    if (FVariables->Count() > 0)
        dudWriteCollection(FVariables.get(), Item, "Variables", this,
                           parent ? &parent->Variables() : nullptr);
    if (FStyles->Count() > 0)
        dudWriteCollection(FStyles.get(), Item, "Styles", this, parent ? &parent->Styles() : nullptr);
}

bool TdudReport::ReadNestedProperty(TdudXMLItem* Item) {
    if (SameText(Item->Name, "Datasets")) {
        // The stored data set list replaces the one inherited from the parent template, as
        // WriteNestedProperties writes it without reference to the parent. Variables and styles
        // are read without clearing the inherited ones.
        if (FParentReportObject) FDataSets->Clear();
        dudReadCollection(FDataSets.get(), Item, this);
        return true;
    }
    if (SameText(Item->Name, "Variables")) {
        dudReadCollection(FVariables.get(), Item, this);
        return true;
    }
    if (SameText(Item->Name, "Styles")) {
        dudReadCollection(FStyles.get(), Item, this);
        return true;
    }
    return false;
}

// The report's own name stands for the parent report itself; other names are looked up among the
// parent's objects. Without a parent template there is no ancestor.
TdudComponent* TdudReport::DoGetAncestor(const std::string& AName) {
    if (!FParentReportObject) return nullptr;
    if (SameText(AName, Name())) return FParentReportObject.get();
    return FParentReportObject->FindObject(AName);
}

void TdudReport::EnsureDataPage() {
    TdudDataPage* page = nullptr;
    // The cast is assigned on each turn, so page is null again after the loop unless the loop
    // stopped at a data page.
    for (TdudComponent* c : FObjects.List())
        if ((page = dynamic_cast<TdudDataPage*>(c))) break;
    if (!page) {
        page = new TdudDataPage(this); // a child of the report, freed with it
        if (FindObject("Data"))
            page->CreateUniqueName();
        else
            page->SetName("Data");
        FObjects.Move(FObjects.IndexOf(page), 0);
    }
    int i = 0;
    // Goes over a copy of the list, since SetParent moves objects between parents during the loop.
    for (TdudComponent* c : std::vector<TdudComponent*>(AllObjects())) {
        auto* d = dynamic_cast<TdudDialogComponent*>(c);
        if (!d) continue;
        // One already on the data page keeps the place its template gives
        // it; one moved there from elsewhere takes its place in the row.
        if (d->Parent() != page) {
            d->SetParent(page);
            d->SetTop(20);
            // Components already on the page are counted too, so the place depends on the position
            // in the whole row: the first is put at 60, the second at 124, the third at 188.
            d->SetLeft(60 + 64 * i);
        }
        ++i;
    }
}

void TdudReport::RebindDataSets() {
    if (FEngineOptions->UseGlobalDataSetList) return;
    // The survivors are gathered first because the list is cleared before it is refilled. An
    // enabled data set with the same user name takes the place of the listed one. Otherwise the
    // listed one stays if it has no owner or its owner is a report component; the rest, and items
    // without a data set, are dropped.
    std::vector<TdudDataSet*> collected;
    for (int i = 0; i < FDataSets->Count(); ++i) {
        TdudDataSet* ds = FDataSets->Items(i)->DataSet();
        if (!ds) continue;
        if (TdudDataSetItem* enabled = FEnabledDataSets->Find(ds->UserName())) {
            collected.push_back(enabled->DataSet());
        } else if (!ds->Owner() || dynamic_cast<TdudComponent*>(ds->Owner())) {
            collected.push_back(ds);
        }
    }
    FDataSets->Clear();
    for (TdudDataSet* ds : collected)
        FDataSets->Add(ds);
}

// ---- Inheritance -------------------------------------------------------------------------------------

void TdudReport::SetParentReport(const std::string& Value) {
    // A new parent template is loaded into the report, and the old one's
    // script may be running.
    if (RefuseWhilePreparing("Report.ParentReport")) return;
    FParentReport = Value;
    // The old parent object goes first, and the script gets back the parent script saved in
    // FSaveParentScript.
    if (FParentReportObject) {
        FParentReportObject.reset();
        FScript->SetParent(FSaveParentScript);
    }
    // An empty name only detaches: the objects stay in the report and lose their inherited mark.
    if (Value.empty()) {
        for (TdudComponent* c : AllObjects())
            c->SetAncestor(false);
        SetAncestor(false);
        return;
    }
    // The template is loaded into this same report, which changes FileName and may change the
    // serializer. Both are put back at the end, as this method can run in the middle of an outer
    // load.
    const std::string savedFileName = FileName;
    TdudXMLSerializer* savedSerializer = FXMLSerializer;
    if (OnLoadTemplate) {
        const ParentChainEntry entry(Value);
        OnLoadTemplate(this, Value);
    } else {
        std::string name = Value;
        // A relative name is tried first in the folder of the report's own file, then in the
        // application's folder: "base" for a report "/t/a" is looked for as "/t/base".
        if (name.size() > 1 && !IsAbsolutePath(name) && name.compare(0, 2, "\\\\") != 0)
            name = ExtractFilePath(FileName) + name;
        if (!FileExists(name)) name = GetApplicationFolder() + Value;
        const ParentChainEntry entry(name);
        const bool loading = IsLoading();
        // No exception is asked for, so a missing template leaves this report empty and the steps
        // below go on with that.
        LoadFromFile(name, false);
        SetIsLoading(loading);
    }
    // This report now holds the template's content. A copy of it becomes the parent object to
    // compare against, while the content here stays as the inherited starting point.
    auto parent = std::make_unique<TdudReport>(nullptr);
    parent->FEngineOptions->AssignThreadProps(*FEngineOptions);
    parent->FileName = FileName;
    parent->OnLoadTemplate = OnLoadTemplate;
    parent->FScript->OnGetUnit = FScript->OnGetUnit;
    FParentReport.clear();
    parent->AssignAll(this);
    // If the template has a parent of its own, loading it has set FParentReportObject on this
    // report. That grandparent is handed to the new parent, which keeps the chain in order.
    if (FParentReportObject) parent->FParentReportObject = std::move(FParentReportObject);
    FParentReportObject = std::move(parent);
    FileName = savedFileName;
    for (TdudComponent* c : FParentReportObject->AllObjects())
        if (auto* page = dynamic_cast<TdudReportPage*>(c)) page->SetPaperSize(256);
    for (int i = 0; i < FVariables->Count(); ++i)
        FVariables->Items(i)->IsInherited = true;
    for (int i = 0; i < FStyles->Count(); ++i)
        FStyles->Items(i)->IsInherited = true;
    for (TdudComponent* c : AllObjects())
        c->SetAncestor(true);
    SetAncestor(true);
    FParentReport = Value;
    FXMLSerializer = savedSerializer;
}

void dudSetInheritPrompt(TdudInheritPrompt Prompt) {
    InheritPrompt() = std::move(Prompt);
}

bool TdudReport::InheritFromTemplate(const std::string& TemplName, TdudInheriteMode InheriteMode) {
    // Only names starting with "." or "\" are made absolute; others are compared as written.
    auto expand = [](const std::string& s) {
        if (s.size() >= 2 && (s[0] == '.' || s[0] == '\\')) {
            std::error_code ec;
            return std::filesystem::absolute(s, ec).lexically_normal().string();
        }
        return s;
    };
    if (expand(FileName) == expand(TemplName)) return false;

    // A copy of this report, to be merged into the template.
    auto copy = std::make_unique<TdudReport>(nullptr);
    // Taken before SetParentReport, which replaces the report's content with the template's. The
    // copy is both the source of the merge and the way back if it is given up.
    copy->AssignAll(this);
    const std::string ownScript = FScriptText->Text();
    std::string relative = TemplName;
    if (!FileName.empty()) {
        std::error_code ec;
        std::filesystem::path rel =
            std::filesystem::relative(TemplName, std::filesystem::path(FileName).parent_path(), ec);
        if (!ec && !rel.empty()) relative = rel.string();
    }
    // Cancelled or failed before the merge: the report is what it was.
    auto restore = [&] {
        SetParentReport("");
        AssignAll(copy.get());
    };
    // Runs restore only when an exception leaves the method. The cancel branch returns normally
    // and so calls restore itself.
    platform::ScopeFail undo(restore);
    SetParentReport(relative);

    // Pages are left out because pages of the same name are merged into each other, not treated as
    // duplicates.
    bool clash = false;
    for (TdudComponent* c : copy->AllObjects())
        if (!dynamic_cast<TdudPage*>(c) && FindObject(c->Name())) clash = true;
    bool deleteDuplicates = InheriteMode == imDelete;
    // The question is asked only for a real clash in the default mode. With no prompt set,
    // duplicates are kept under new names.
    if (clash && InheriteMode == imDefault && InheritPrompt()) {
        const TdudDuplicatesAnswer answer = InheritPrompt()();
        if (answer == daCancel) {
            restore();
            return false;
        }
        deleteDuplicates = answer == daDelete;
    }
    // SetParentReport has replaced the script text, so this is the template's script; the report's
    // own was put aside in ownScript.
    const std::string templateScript = FScriptText->Text();

    // Report-level properties of the copy.
    {
        TdudXMLSerializer serializer(nullptr);
        serializer.Owner = this;
        serializer.XMLToObj(serializer.ObjToXML(copy.get()), this);
    }
    std::function<void(TdudComponent*, TdudComponent*)> merge = [&](TdudComponent* from,
                                                                    TdudComponent* target) {
        // Each object of the copy is recreated under its counterpart by way of XML, then its
        // children by recursion. The three cases are a page joined with the page of the same name,
        // a duplicate name, and a new name.
        for (TdudComponent* child : std::vector<TdudComponent*>(from->Objects().List())) {
            TdudComponent* existing = FindObject(child->Name());
            TdudComponent* dest = nullptr;
            if (existing && dynamic_cast<TdudPage*>(existing) && dynamic_cast<TdudPage*>(child)) {
                dest = existing;
            } else if (existing) {
                // Skipping a duplicate skips everything inside it as well, since the recursion at
                // the end of the loop is not reached.
                if (deleteDuplicates) continue;
                const TdudClassInfo* ci = dudClassInfoOf(child);
                dest = ci ? dynamic_cast<TdudComponent*>(ci->Create(target)) : nullptr;
                if (!dest) continue;
                dest->CreateUniqueName();
            } else {
                const TdudClassInfo* ci = dudClassInfoOf(child);
                dest = ci ? dynamic_cast<TdudComponent*>(ci->Create(target)) : nullptr;
                if (!dest) continue;
                dest->SetName(child->Name());
            }
            TdudXMLSerializer serializer(nullptr);
            serializer.Owner = this;
            // The name was settled above; without this the XML would bring back the child's old
            // name and undo the renaming.
            serializer.IgnoreName = true;
            serializer.XMLToObj(serializer.ObjToXML(child), dest);
            serializer.FixupReferences();
            if (auto* ds = dynamic_cast<TdudDataSet*>(dest)) {
                // A data set that had to be renamed also gets its new name as user name, so that
                // it does not share one with the template's data set.
                if (ds->Name() != child->Name()) ds->SetUserName(ds->Name());
                if (!FDataSets->Find(ds)) FDataSets->Add(ds);
            }
            merge(child, dest);
        }
    };
    merge(copy.get(), this);
    for (int i = 0; i < copy->DataSets().Count(); ++i) {
        TdudDataSetItem* item = copy->DataSets().Items(i);
        if (!FDataSets->Find(item->DataSetName()))
            if (TdudDataSet* ds = FindDataSet(nullptr, item->DataSetName())) FDataSets->Add(ds);
    }
    for (int i = 0; i < copy->Variables().Count(); ++i) {
        TdudVariable* v = copy->Variables().Items(i);
        std::string name = v->Name;
        if (FVariables->IndexOf(name) >= 0) {
            if (deleteDuplicates) continue;
            // "Total" found in both is added as "Total_renamed", and the template's variable keeps
            // its value.
            name += "_renamed";
        }
        FVariables->SetVariable(name, v->Value);
    }
    for (int i = 0; i < copy->Styles().Count(); ++i) {
        TdudStyleItem* s = copy->Styles().Items(i);
        std::string name = s->Name();
        if (FStyles->Find(name)) {
            if (deleteDuplicates) continue;
            name += "_renamed";
        }
        TdudStyleItem* added = FStyles->Add();
        added->Assign(s);
        added->SetName(name);
    }
    // The marks turn the template's script into a comment behind the report's own. For a language
    // not listed here both stay empty, and the template's script is appended as plain text.
    std::string open, close;
    if (SameText(FScriptLanguage, "C++Script") || SameText(FScriptLanguage, "JScript")) {
        open = "/*";
        close = "*/";
    } else if (SameText(FScriptLanguage, "BasicScript")) {
        open = close = "/\\";
    } else if (SameText(FScriptLanguage, "PascalScript")) {
        open = "{";
        close = "}";
    }
    FScriptText->SetText(ownScript + open + "\r\n**********Script from parent report**********\r\n" +
                         templateScript + close);
    for (int i = 0; i < FDataSets->Count(); ++i) {
        TdudDataSetItem* item = FDataSets->Items(i);
        item->SetDataSetName(item->DataSetName());
    }
    return true;
}
