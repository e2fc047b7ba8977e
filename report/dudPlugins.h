// The plug-in bases of the engine: export filters (the prepared pages drive
// them page by page), compressors and crypters of template and prepared
// report streams, and the file transport a compressor offers. This program
// links none of the concrete kinds; saving and loading then write and read
// plain XML.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/DateTime.h"
#include "report/dudIOTransports.h"
#include "report/dudReport.h"

class TStream;
class TdudComponent;
class TdudReportPage;

// ---- Export filters --------------------------------------------------------------------

// Turns prepared pages into some output. The store calls DoStart, then for
// each page StartPage, ExportObject for the page's background and every
// object, FinishPage, and at the end DoFinish.
//
// Life cycle: joins the registry of export filters unless made
// unregistered; owns its default transport and its list of produced files.
// A filter without its own ExportObject raises EAbstractError when used.
class TdudCustomExportFilter : public TComponent {
public:
    explicit TdudCustomExportFilter(TComponent* AOwner, bool Register = true);
    ~TdudCustomExportFilter() override;
    const char* ClassName() const noexcept override { return "TdudCustomExportFilter"; }

    // ---- Stored properties
    TdudCustomIOTransport* IOTransport = nullptr;
    bool ShowDialog = true;
    bool ExportNotPrintable = false;
    bool UseFileCache = true;
    std::string DefaultPath;
    bool ShowProgress = true;
    bool OverwritePrompt = false;
    TDateTime CreationTime = 0;
    bool DataOnly = false;
    TNotifyEvent OnBeforeExport, OnBeginExport;
    const std::string& FileName() const { return FFileName; }
    // Also gives the transport the name and its folder as base path.
    void SetFileName(const std::string& Value);

    // ---- Run state
    TdudReport* Report = nullptr;
    std::string PageNumbers;
    // Exports only the page the preview shows (the first without a
    // preview), in place of PageNumbers.
    bool CurPage = false;
    TStream* Stream = nullptr; // output into a caller's stream
    bool SlaveExport = false;
    std::string DefaultExt;
    std::string FilterDesc;
    bool SuppressPageHeadersFooters = false;
    std::string ExportTitle;
    bool OpenAfterExport = false;
    TStringList& Files();
    bool NoRegister() const { return FNoRegister; }

    // ---- The loop
    bool DoStart();
    void DoFinish();
    virtual void BeforeStart();
    virtual bool Start() { return true; }
    virtual void StartPage(TdudReportPage* Page, int Index) { (void)Page, (void)Index; }
    virtual void ExportObject(TdudComponent* Obj);
    virtual void FinishPage(TdudReportPage* Page, int Index) { (void)Page, (void)Index; }
    virtual void BeginClip(TdudComponent* Obj) { (void)Obj; }
    virtual void EndClip() {}
    virtual void Finish() {}
    virtual void AfterFinish() {}
    virtual int ShowModal() { return 1; }
    virtual bool IsProcessInternal() { return true; }
    virtual std::string GetDescription() { return std::string(); }

    // ---- Output transport
    TdudCustomIOTransport* GetDefaultIOTransport();
    void SetDefaultIOTransport(TdudCustomIOTransport* Value);
    virtual TdudCustomIOTransport* CreateDefaultIOTransport();

private:
    std::string FFileName;
    std::unique_ptr<TStringList> FFiles;
    std::unique_ptr<TdudCustomIOTransport> FDefaultIOTransport;
    bool FNoRegister = false;
};

// The registered export filters, in registration order (dudExportFilters()).
// The registry refers to its filters, never owns them; a filter leaves it
// when it goes. Main thread only.
class TdudExportFilterCollection {
public:
    // Ignores nullptr and a filter already registered.
    void Register(TdudCustomExportFilter* Filter);
    // Removes every item of the filter.
    void Unregister(TdudCustomExportFilter* Filter);
    int Count() const { return static_cast<int>(FItems.size()); }
    TdudCustomExportFilter* GetExportFilterItem(int Index) const {
        return FItems.at(static_cast<size_t>(Index));
    }
    bool empty() const { return FItems.empty(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TdudCustomExportFilter*> FItems;
};
TdudExportFilterCollection& dudExportFilters();

// The export that turns dot-matrix reports into printer output, when a
// host registered one (none here): the preview uses it for a dot-matrix
// report in place of the text export, and the report's OnPrintReport and
// OnAfterPrintReport run around it. Not owned; main thread only.
TdudCustomExportFilter*& dudDotMatrixExport();

// ---- Compressors and crypters ---------------------------------------------------------

class TdudCustomCompressor;
class TdudCustomCrypter;
using TdudCompressorClass = std::function<TdudCustomCompressor*(TComponent* Owner)>;
using TdudCrypterClass = std::function<TdudCustomCrypter*(TComponent* Owner)>;
// The classes the report makes when it saves or loads; none at start-up.
TdudCompressorClass& dudCompressorClass();
TdudCrypterClass& dudCrypterClass();

// The file transport a compressor brings for compressed files.
class TdudSaveToCompressedFilter : public TdudIOTransportFile {
public:
    explicit TdudSaveToCompressedFilter(TComponent* AOwner, bool Register = true);
    const char* ClassName() const noexcept override { return "TdudSaveToCompressedFilter"; }
    TdudFilterVisibility GetVisibility() const override { return FVisibility; }
    void SetVisibility(TdudFilterVisibility Value) override { FVisibility = Value; }
    std::string GetDescription() override;
    std::string GetFilterString() override;
    // Switches the report's compression on.
    bool OpenFilter() override;
    void SetIsDUD3File(bool Value);
    bool IsDUD3File() const { return FIsDUD3File; }

protected:
    TdudCustomIOTransport* NewOfSameClass() override {
        return new TdudSaveToCompressedFilter(nullptr, false);
    }

private:
    bool FIsDUD3File = true;
};

// Packs and unpacks the XML of templates and prepared reports through a
// work stream (Stream). Creating one makes its class the registered one
// until it is destroyed.
class TdudCustomCompressor : public TComponent {
public:
    // Register: the class made by dudCompressorClass while this one lives.
    TdudCustomCompressor(TComponent* AOwner, TdudCompressorClass Self);
    ~TdudCustomCompressor() override;
    const char* ClassName() const noexcept override { return "TdudCustomCompressor"; }

    void SetIsDUD3File(bool Value);
    bool IsDUD3File() const { return FIsDUD3File; }
    // A memory stream for templates or without a file cache, else a new
    // temporary file.
    void CreateStream();
    // True when Source was compressed; its data is then in Stream.
    virtual bool Decompress(TStream* Source) = 0;
    // Packs Stream into Dest.
    virtual void Compress(TStream* Dest) = 0;

    TdudReport* Report = nullptr;
    TStream* Stream() const { return FStream.get(); }
    TdudSaveToCompressedFilter* FilterTransport() const { return FFilter.get(); }

private:
    bool FIsDUD3File = true;
    std::unique_ptr<TStream> FStream;
    std::string FTempFile;
    TdudCompressorClass FOldCompressor;
    std::unique_ptr<TdudSaveToCompressedFilter> FFilter;
};

// Enciphers the XML of templates and prepared reports with the report's
// password through a work stream.
class TdudCustomCrypter : public TComponent {
public:
    TdudCustomCrypter(TComponent* AOwner, TdudCrypterClass Self);
    ~TdudCustomCrypter() override;
    const char* ClassName() const noexcept override { return "TdudCustomCrypter"; }
    void CreateStream();
    // True when Source was enciphered; the plain data is then in Stream.
    virtual bool Decrypt(TStream* Source, const std::string& Key) = 0;
    virtual void Crypt(TStream* Dest, const std::string& Key) = 0;
    TStream* Stream() const { return FStream.get(); }

private:
    std::unique_ptr<TStream> FStream;
};
