// The prepared-report file: the store's XML tree completed with the
// report's options, the source copies, the dictionary, the pictures and the
// post-processing values, and read back into a store.
#include <cstdlib>

#include "framework/Streams.h"
#include "framework/Text.h"
#include "report/dudIOTransports.h"
#include "report/dudPlugins.h"
#include "report/dudPostProcessor.h"
#include "report/dudRes.h"
#include "report/dudTypInfo.h"
#include "report/dudUtils.h"
#include "report/dudXML.h"
#include "report/dudXMLSerializer.h"
#include "report/preview/dudPictureCache.h"
#include "report/preview/dudPreviewPages.h"

namespace {

const char* Bool01(bool Value) {
    return Value ? "1" : "0";
}

// Gives every object of a source page its one-object text form, as the
// store does for the source copies it makes during a run.
void FillSourceTexts(TdudReportPage* Page) {
    // Walks its own copy of the object list, so nothing the loop does to the page can disturb the
    // iteration.
    for (TdudComponent* c : std::vector<TdudComponent*>(Page->AllObjects())) {
        // Objects with the csDefaultDiff style keep just their class name as the base; the others
        // carry their full serialized text.
        if (dudIn(c->frComponentStyle(), csDefaultDiff)) {
            c->SetBaseName(c->ClassName());
        } else {
            TdudXMLSerializer serializer(nullptr);
            c->SetBaseName(serializer.WriteComponentStr(c));
        }
    }
}

} // namespace

// ---- Saving -------------------------------------------------------------------------

void TdudPreviewPages::BeforeSave() {
    // Each section is emptied before it is filled, so saving the same store twice does not write
    // its entries twice. Without a report this one stays empty, which AfterLoad accepts by testing
    // its count.
    TdudXMLItem* report = Section("report");
    report->Clear();
    if (FReport) {
        TdudXMLItem* item = report->Add(FReport->ClassName());
        item->SetProp("DotMatrixReport", Bool01(FReport->DotMatrixReport));
        item->SetProp("PreviewOptions.OutlineVisible", Bool01(FReport->PreviewOptions().OutlineVisible));
        item->SetProp("PreviewOptions.OutlineWidth", std::to_string(FReport->PreviewOptions().OutlineWidth));
        item->SetProp("ReportOptions.Name", FReport->ReportOptions().Name);
    }

    TdudXMLItem* sources = Section("sourcepages");
    sources->Clear();
    // The order matters: AfterLoad appends the pages in file order, and the number in a dictionary
    // entry's source name is an index into that list.
    for (auto& page : FSourcePages) {
        TdudXMLSerializer serializer(nullptr);
        serializer.WriteRootComponent(page.get(), true, sources->Add());
    }

    TdudXMLItem* dictionary = Section("dictionary");
    dictionary->Clear();
    for (int i = 0; i < FDictionary->Names().Count(); ++i) {
        const std::string name = FDictionary->Names()[i];
        // The short name becomes the element's name and the source name its "name" attribute;
        // AfterLoad reads both back from there.
        TdudXMLItem* item = dictionary->Add(name);
        // Source names are identifiers and numbers: written as they are.
        item->Text = "name=\"" + FDictionary->GetSourceName(name) + "\"";
    }

    FPictureCache->SaveToXML(Section("picturecache"));
    // Deferred and duplicate-handled values: without them a loaded page
    // would show entry indexes instead of its totals and page counts.
    TdudXMLItem* postprocessing = Section("postprocessing");
    postprocessing->Clear();
    PostProcessor()->SaveToXML(postprocessing);
}

void TdudPreviewPages::DoSaveToStream(TStream& Stream) {
    // With compression asked for and a compressor registered, the XML goes
    // into the compressor's work stream and comes out packed.
    std::unique_ptr<TdudCustomCompressor> compressor;
    TStream* target = &Stream;
    // Without a report, without the Compressed option or without a registered compressor, target
    // stays the caller's stream and the XML is written to it directly.
    if (FReport && FReport->ReportOptions().Compressed && dudCompressorClass()) {
        compressor.reset(dudCompressorClass()(nullptr));
        compressor->Report = FReport;
        compressor->SetIsDUD3File(false);
        compressor->CreateStream();
        target = compressor->Stream();
    }
    // Must come before the tree is written, since the source copies, dictionary, pictures and
    // post-processing values enter the tree only here.
    BeforeSave();
    FXMLDoc->SaveToStream(*target);
    // Packs the finished work stream into the caller's stream, so it has to follow the complete
    // XML output.
    if (compressor) compressor->Compress(&Stream);
}

void TdudPreviewPages::SaveToStream(TStream& Stream) {
    DoSaveToStream(Stream);
}

void TdudPreviewPages::SaveToFile(const std::string& FileName) {
    dudSaveFileAtomically(FileName, [this](TStream& Stream) { SaveToStream(Stream); });
}

// ---- Loading ---------------------------------------------------------------------------

void TdudPreviewPages::AfterLoad() {
    // Points the store at the page section of the tree just loaded.
    FPagesItem = Section("previewpages");

    // The report's options carried by the file.
    TdudXMLItem* report = Section("report");
    // A property the file lacks leaves the report's present setting as it is.
    if (report->Count() > 0 && FReport) {
        const TdudXMLItem* item = report->Items(0);
        if (item->PropExists("DotMatrixReport"))
            FReport->DotMatrixReport = item->Prop("DotMatrixReport") == "1";
        if (item->PropExists("PreviewOptions.OutlineVisible"))
            FReport->PreviewOptions().OutlineVisible = item->Prop("PreviewOptions.OutlineVisible") == "1";
        if (item->PropExists("PreviewOptions.OutlineWidth"))
            FReport->PreviewOptions().OutlineWidth =
                std::atoi(item->Prop("PreviewOptions.OutlineWidth").c_str());
        if (item->PropExists("ReportOptions.Name"))
            FReport->ReportOptions().Name = item->Prop("ReportOptions.Name");
    }

    // Source copies: read whole, then kept only as objects.
    ClearSourcePages();
    TdudXMLItem* sources = Section("sourcepages");
    for (int i = 0; i < sources->Count(); ++i) {
        TdudXMLItem* child = sources->Items(i);
        std::unique_ptr<TdudReportPage> page;
        // An element named after another registered class that can be created gets an object of
        // that class; otherwise the page is a plain TdudReportPage.
        if (const TdudClassInfo* info = dudGetRegisteredClass(child->Name);
            info && info->CanCreate() && child->Name != "TdudReportPage")
            page.reset(dynamic_cast<TdudReportPage*>(info->Create(nullptr)));
        if (!page) page = std::make_unique<TdudReportPage>(nullptr);
        TdudXMLSerializer serializer(nullptr);
        // Set before reading, so the serializer knows the format version of the document the
        // element came from.
        serializer.OldFormat = FXMLDoc->OldVersion;
        serializer.Owner = page.get();
        serializer.ReadRootComponent(page.get(), child);
        // Done once the page is fully read, because the texts are taken from the objects' loaded
        // state.
        FillSourceTexts(page.get());
        FSourcePages.push_back(std::move(page));
    }
    // The objects now stand for these elements; BeforeSave writes the section anew from
    // FSourcePages.
    sources->Clear();

    // Dictionary: "Page<n>.<object>" for each short name.
    FDictionary->Clear();
    // Needs the source pages loaded above, since each name is resolved to an object in them.
    TdudXMLItem* dictionary = Section("dictionary");
    for (int i = 0; i < dictionary->Count(); ++i) {
        const TdudXMLItem* child = dictionary->Items(i);
        const std::string sourceName = child->Prop("name");
        // For "Page2.Memo1" the dot is at 5, so pagePart is "Page2", objectName is "Memo1" and the
        // index, read after the first four characters, is 2.
        const size_t dot = sourceName.find('.');
        const std::string pagePart = dot == std::string::npos ? sourceName : sourceName.substr(0, dot);
        std::string objectName = dot == std::string::npos ? std::string() : sourceName.substr(dot + 1);
        if (objectName.size() > 255) objectName.resize(255);
        // A page part of four characters or fewer, or one with no digits after them, gives index
        // 0.
        const int index = pagePart.size() > 4 ? std::atoi(pagePart.c_str() + 4) : 0;
        TdudComponent* obj = nullptr;
        if (index >= 0 && index < SourcePageCount() && !objectName.empty())
            obj = FSourcePages[static_cast<size_t>(index)]->FindObject(objectName);
        // An entry whose page or object is not found is still added, with a null object, so its
        // short name stays taken.
        FDictionary->Add(child->Name, sourceName, obj);
    }

    FPictureCache->LoadFromXML(Section("picturecache"));
    PostProcessor()->Clear();
    PostProcessor()->LoadFromXML(Section("postprocessing"));
    // The values now live in the post processor, from which BeforeSave writes them out again.
    delete Section("postprocessing");
}

void TdudPreviewPages::DoLoadFromStream(TStream& Stream) {
    std::unique_ptr<TdudCustomCompressor> compressor;
    TStream* source = &Stream;
    if (dudCompressorClass()) {
        compressor.reset(dudCompressorClass()(nullptr));
        compressor->Report = FReport;
        compressor->SetIsDUD3File(false);
        compressor->CreateStream();
        bool packed = false;
        try {
            // Tried on each stream while a compressor is registered; false leaves source on the
            // given stream, which is then read as plain XML.
            packed = compressor->Decompress(&Stream);
        } catch (const std::exception&) {
            // Nothing is loaded; the report says why.
            compressor.reset();
            // The failure goes into the report's errors and the caller gets no exception. The
            // store stays empty, as both LoadFromStream overloads clear it first.
            if (FReport) {
                FReport->Errors().Add(dudResources().Get("clDecompressError"));
                dudCommonErrorHandler(FReport,
                                      dudResources().Get("clErrors") + "\r\n" + FReport->Errors().Text());
            }
            return;
        }
        if (packed) {
            source = compressor->Stream();
            // Unpacking leaves the data in the compressor's stream, which must be read from its
            // start.
            source->SetPosition(0);
        }
    }
    // Loads everything at once, because source belongs to the caller or to the local compressor
    // and cannot be kept for later reads.
    FXMLDoc->LoadFromStream(source, false);
    AfterLoad();
}

bool TdudPreviewPages::SaveToFilter(TdudCustomIOTransport* Filter, const std::string& FileName) {
    if (!Filter) return false;
    Filter->FilterAccess = faWrite;
    // Only when neither the argument nor the filter names a file: "out/sales" has its slash at 3
    // and yields "sales"; a name without a slash is used whole.
    if (FileName.empty() && Filter->FileName.empty() && FReport) {
        const size_t slash = FReport->FileName.rfind('/');
        Filter->FileName =
            slash == std::string::npos ? FReport->FileName : FReport->FileName.substr(slash + 1);
    }
    Filter->Report = FReport;
    // CloseFilter follows every OpenFilter, also after an error.
    struct Close {
        TdudCustomIOTransport* F;
        ~Close() { F->CloseFilter(); }
    } close{Filter};
    const bool result = Filter->OpenFilter();
    if (!result) return false;
    if (TStream* stream = Filter->GetStream(FileName)) {
        // Declared after close and so destroyed before it: the stream is given back while the
        // filter is still open, also when saving throws.
        struct Free {
            TdudCustomIOTransport* F;
            TStream* S;
            ~Free() { F->FreeStream(S); }
        } free{Filter, stream};
        // The filter may handle the stream itself; the normal save runs only when it answers
        // false.
        if (!Filter->DoFilterProcessStream(stream, this)) SaveToStream(*stream);
    }
    return result;
}

void TdudPreviewPages::LoadFromStream(TStream& Stream, bool APartialLoading) {
    if (APartialLoading) {
        // Pages left on disk are read back later, from a copy the document
        // owns.
        auto copy = std::make_unique<TMemoryStream>();
        // Copies from the current position on: with size 100 and position 20, the remaining 80
        // bytes.
        copy->CopyFrom(Stream, Stream.Size() - Stream.Position());
        copy->SetPosition(0);
        LoadFromStream(std::move(copy), true);
        return;
    }
    Clear();
    AllowPartialLoading = false;
    DoLoadFromStream(Stream);
}

void TdudPreviewPages::LoadFromStream(std::unique_ptr<TStream> Stream, bool APartialLoading) {
    Clear();
    AllowPartialLoading = APartialLoading;
    if (APartialLoading) {
        FXMLDoc->LoadFromStream(std::move(Stream), true);
        AfterLoad();
    } else {
        // Here the stream is needed only for this call and is freed when the parameter goes out of
        // scope.
        DoLoadFromStream(*Stream);
    }
}

bool TdudPreviewPages::LoadFromFile(const std::string& FileName, bool ExceptionIfNotFound) {
    const bool exists = FileExists(FileName);
    // A missing file with the flag set still goes on to the open, which reports the error. Without
    // the flag the result is false and the store keeps its contents.
    if (exists || ExceptionIfNotFound) {
        TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
        // Loads in full, since the file is closed at the end of this block.
        LoadFromStream(file, false);
    }
    return exists;
}
