// The plug-in bases: export filters, compressors, crypters and the
// compressed-file transport.
#include "report/dudPlugins.h"

#include <algorithm>
#include <filesystem>

#include "framework/Streams.h"
#include "framework/Text.h"
#include "report/dudRes.h"
#include "report/dudUtils.h"

namespace {

// The template filter of compressed files, which the built-in string table
// does not carry.
std::string ComprTemplateFilter() {
    // The lookup is taken to hand back the key itself when the table has no such entry, so a
    // result equal to the key selects the built-in text.
    const std::string s = dudResources().Get("dsComprRepFilter");
    return s == "dsComprRepFilter" ? std::string("Compressed report template (*.dud3)|*.dud3") : s;
}

// The trailing slash stays in the result: "out/a.pdf" gives "out/". A bare "a.pdf" gives an empty
// string, which BeforeStart reads as "no folder given".
std::string FolderOf(const std::string& Path) {
    const size_t p = Path.rfind('/');
    return p == std::string::npos ? std::string() : Path.substr(0, p + 1);
}

} // namespace

// ---- Export filters ----------------------------------------------------------------------------------

void TdudExportFilterCollection::Register(TdudCustomExportFilter* Filter) {
    if (!Filter || std::find(FItems.begin(), FItems.end(), Filter) != FItems.end()) return;
    FItems.push_back(Filter);
}

void TdudExportFilterCollection::Unregister(TdudCustomExportFilter* Filter) {
    std::erase(FItems, Filter);
}

TdudExportFilterCollection& dudExportFilters() {
    // Built on the first call, so a filter constructed during static initialisation elsewhere
    // already finds a usable registry.
    static TdudExportFilterCollection filters;
    return filters;
}

TdudCustomExportFilter::TdudCustomExportFilter(TComponent* AOwner, bool Register)
    : TComponent(AOwner), FNoRegister(!Register) {
    if (Register) dudExportFilters().Register(this);
}

TdudCustomExportFilter*& dudDotMatrixExport() {
    static TdudCustomExportFilter* filter = nullptr;
    return filter;
}

TdudCustomExportFilter::~TdudCustomExportFilter() {
    // The registry and the dot-matrix slot hold bare pointers, so both must forget the filter here
    // or they would dangle. For a filter made unregistered the erase simply finds nothing.
    dudExportFilters().Unregister(this);
    if (dudDotMatrixExport() == this) dudDotMatrixExport() = nullptr;
}

TStringList& TdudCustomExportFilter::Files() {
    if (!FFiles) FFiles = std::make_unique<TStringList>();
    return *FFiles;
}

void TdudCustomExportFilter::SetFileName(const std::string& Value) {
    FFileName = Value;
    // Only a transport already assigned receives the name, so IOTransport has to be set before
    // this call. "/out/a.pdf" gives the base path "/out/" and the full path as file name.
    if (IOTransport) {
        IOTransport->BasePath = FolderOf(Value);
        IOTransport->FileName = Value;
    }
}

void TdudCustomExportFilter::ExportObject(TdudComponent* Obj) {
    (void)Obj;
    throw Exception("Abstract Error");
}

void TdudCustomExportFilter::BeforeStart() {
    if (SlaveExport && FFileName.empty()) {
        if (Report && !Report->FileName.empty()) {
            std::string name = Report->FileName;
            // The folder is cut off before the extension is looked for; otherwise "/a.b/sales"
            // would be cut at the dot of its folder.
            const size_t slash = name.rfind('/');
            if (slash != std::string::npos) name.erase(0, slash + 1);
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos) name.resize(dot);
            // DefaultExt is appended as it stands and must bring its own dot: "/r/sales.dud3" with
            // ".pdf" becomes "sales.pdf" in the temporary folder.
            FFileName = (std::filesystem::temp_directory_path() / (name + DefaultExt)).string();
        } else {
            FFileName = GetTempFile() + DefaultExt;
        }
        if (IOTransport) IOTransport->BasePath = FolderOf(FFileName);
    }
    // DefaultPath applies only to a name without a folder. "a.pdf" becomes "/out/a.pdf" whether
    // DefaultPath is "/out" or "/out/".
    if (FolderOf(FFileName).empty() && !DefaultPath.empty())
        FFileName = DefaultPath + (DefaultPath.back() == '/' ? "" : "/") + FFileName;
}

bool TdudCustomExportFilter::DoStart() {
    // The file name is settled first, so an override of Start can already open its output under
    // the final name.
    BeforeStart();
    return Start();
}

void TdudCustomExportFilter::DoFinish() {
    Finish();
    AfterFinish();
}

TdudCustomIOTransport* TdudCustomExportFilter::GetDefaultIOTransport() {
    // The result of the virtual call is not used here, so an override has to store its transport
    // through SetDefaultIOTransport.
    if (!FDefaultIOTransport) CreateDefaultIOTransport();
    return FDefaultIOTransport.get();
}

void TdudCustomExportFilter::SetDefaultIOTransport(TdudCustomIOTransport* Value) {
    // Takes ownership and deletes the transport held before. After nullptr, the next
    // GetDefaultIOTransport creates a new one.
    FDefaultIOTransport.reset(Value);
}

TdudCustomIOTransport* TdudCustomExportFilter::CreateDefaultIOTransport() {
    // The dialog is left out when the export runs as a slave or writes to a caller's stream. Each
    // call replaces the transport, so pointers obtained earlier become invalid.
    const bool dialog = ShowDialog && !SlaveExport && !Stream;
    FDefaultIOTransport.reset(dialog ? dudNewDefaultIODialogTransport(nullptr)
                                     : dudNewDefaultIOTransport(nullptr));
    return FDefaultIOTransport.get();
}

// ---- Compressed-file transport -------------------------------------------------------------------

TdudSaveToCompressedFilter::TdudSaveToCompressedFilter(TComponent* AOwner, bool Register)
    : TdudIOTransportFile(AOwner, Register) {
    FFilterString = ComprTemplateFilter();
    FVisibility = dudBit(fvDesignerFileFilter) | dudBit(fvPreviewFileFilter);
    DefaultExt = ".dup3";
}

std::string TdudSaveToCompressedFilter::GetDescription() {
    return ComprTemplateFilter();
}

std::string TdudSaveToCompressedFilter::GetFilterString() {
    std::string filter =
        CreatedFrom == fvPreview ? dudResources().Get("clComprPreparedRepFilter") : FFilterString;
    // The pattern after "|" gives the extension: "*.dup3" is ".dup3".
    const size_t bar = filter.find('|');
    // Skips the bar and the star: in "x|*.dup3" the bar is at 1, and substr(3) gives ".dup3". The
    // size check keeps substr from throwing when nothing follows the bar; DefaultExt then stays as
    // it was.
    if (bar != std::string::npos && bar + 2 <= filter.size()) DefaultExt = filter.substr(bar + 2);
    return filter;
}

bool TdudSaveToCompressedFilter::OpenFilter() {
    if (Report) Report->ReportOptions().Compressed = true;
    return true;
}

void TdudSaveToCompressedFilter::SetIsDUD3File(bool Value) {
    FIsDUD3File = Value;
    FFilterString = Value ? ComprTemplateFilter() : dudResources().Get("clComprPreparedRepFilter");
}

// ---- Compressors and crypters ---------------------------------------------------------------------

TdudCompressorClass& dudCompressorClass() {
    static TdudCompressorClass cls;
    return cls;
}

TdudCrypterClass& dudCrypterClass() {
    static TdudCrypterClass cls;
    return cls;
}

// The previously registered class is copied in the initialiser list, before the body overwrites
// it. The file transport joins its registry only when the compressor has an owner.
TdudCustomCompressor::TdudCustomCompressor(TComponent* AOwner, TdudCompressorClass Self)
    : TComponent(AOwner), FOldCompressor(dudCompressorClass()),
      FFilter(std::make_unique<TdudSaveToCompressedFilter>(nullptr, AOwner != nullptr)) {
    dudCompressorClass() = std::move(Self);
}

TdudCustomCompressor::~TdudCustomCompressor() {
    FFilter.reset();
    // Puts back the class saved at construction, so nested compressors must be destroyed in
    // reverse order of creation.
    dudCompressorClass() = FOldCompressor;
    // The stream is closed before its file is removed, since some platforms refuse to delete an
    // open file. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    FStream.reset();
    if (!FTempFile.empty()) {
        std::error_code ec;
        std::filesystem::remove(FTempFile, ec);
    }
}

void TdudCustomCompressor::SetIsDUD3File(bool Value) {
    FIsDUD3File = Value;
    FFilter->SetIsDUD3File(Value);
}

void TdudCustomCompressor::CreateStream() {
    // Report must be assigned before this call for the file cache to be considered; without it the
    // work stream is in memory.
    if (FIsDUD3File || !Report || !Report->EngineOptions().UseFileCache) {
        FStream = std::make_unique<TMemoryStream>();
        return;
    }
    FTempFile = dudCreateTempFile(Report->EngineOptions().TempDir);
    FStream = std::make_unique<TFileStream>(FTempFile, fmCreate);
}

TdudCustomCrypter::TdudCustomCrypter(TComponent* AOwner, TdudCrypterClass Self) : TComponent(AOwner) {
    // Unlike a compressor, a crypter saves no earlier class, and its class stays registered after
    // it is destroyed.
    dudCrypterClass() = std::move(Self);
}

TdudCustomCrypter::~TdudCustomCrypter() = default;

void TdudCustomCrypter::CreateStream() {
    FStream = std::make_unique<TMemoryStream>();
}
