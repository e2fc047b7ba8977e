// The string table, the toolbar image lists, help topics and the unpacking
// of the engine's gzip-packed resources.
#include "report/dudRes.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "gui/ImageList.h"
#include "gui/Images.h"
#include "report/detail/dudPreviewButtons.h"
#include "report/detail/dudResEnglish.h"
#include "report/dudUtils.h"
#include "report/dudXML.h"
#include "script/sx_iconst.h"

namespace {

// Window classes and their help pages.
const struct {
    const char* ClassName;
    const char* Page;
} kHelpTopics[] = {
    {"TdudDesignerForm", "Designer.htm"},
    {"TdudOptionsEditor", "Designer_options.htm"},
    {"TdudReportEditorForm", "Report_options.htm"},
    {"TdudPageEditorForm", "Page_options.htm"},
    {"TdudCrossEditorForm", "Cross_tab_reports.htm"},
    {"TdudChartEditorForm", "Diagrams.htm"},
    {"TdudSyntaxMemo", "Script.htm"},
    {"TdudDialogPage", "Dialogue_forms.htm"},
    {"TdudDialogComponent", "Data_access_components.htm"},
    {"TdudVarEditorForm", "Variables.htm"},
    {"TdudHighlightEditorForm", "Conditional_highlighting.htm"},
    {"TdudSysMemoEditorForm", "Inserting_aggregate_function.htm"},
    {"TdudFormatEditorForm", "Values_formatting.htm"},
    {"TdudGroupEditorForm", "Report_with_groups.htm"},
    {"TdudPictureEditorForm", "Picture_object.htm"},
    {"TdudMemoEditorForm", "Text_object.htm"},
    {"TdudSQLEditorForm", "TdudADOQuery.htm"},
};

} // namespace

// ---- Texts ---------------------------------------------------------------------

TdudResources::TdudResources() {
    HelpFile = "MicroTerminalReports.chm";
    // Language files beside the program: "portuguese.frc" lists as "Portuguese".
    std::error_code ec;
    // An empty folder path falls back to ".", the current directory. The iterator takes an error
    // code, so a folder that can't be opened leaves the language list empty instead of throwing.
    std::string dir = ExtractFilePath(GetAppFileName());
    for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
        std::string name = entry.path().filename().string();
        std::string lower = LowerCase(name);
        // The length test comes first because size() is unsigned, and subtracting 4 from a shorter
        // name would wrap round.
        if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".frc") != 0) continue;
        size_t p = lower.find(".frc");
        lower.erase(p, 4);
        if (!lower.empty()) lower[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(lower[0])));
        FLanguages.push_back(lower);
    }
    // The names were lowercased and then given a capital first letter, so a plain byte comparison
    // sorts them without regard to the case of the files on disk.
    std::sort(FLanguages.begin(), FLanguages.end());
}

// Defined here and not in the header, since destroying the unique_ptr map needs the full
// TImageList type, which the header only forward-declares.
TdudResources::~TdudResources() = default;

// Binary search over FKeys, which has to stay sorted by CompareText. When the key is missing,
// Found is false and the result is the position where it must be inserted to keep that order; this
// may equal the size of FKeys, so check Found before indexing with it.
int TdudResources::IndexOfKey(const std::string& Key, bool& Found) const {
    auto it = std::lower_bound(FKeys.begin(), FKeys.end(), Key, [](const auto& e, const std::string& k) {
        return CompareText(e.first, k) < 0;
    });
    Found = it != FKeys.end() && CompareText(it->first, Key) == 0;
    return static_cast<int>(it - FKeys.begin());
}

std::string TdudResources::Get(const std::string& StrName) const {
    bool found;
    int i = IndexOfKey(StrName, found);
    if (!found) return StrName;
    const std::string& text = FValues[static_cast<size_t>(FKeys[static_cast<size_t>(i)].second)];
    // Just one mark is dropped, so "!!Open" comes back as "!Open". An unknown key returned above
    // keeps its own "!".
    if (!text.empty() && text[0] == '!') return text.substr(1);
    return text;
}

void TdudResources::Add(const std::string& Ref, const std::string& Str) {
    bool found;
    int i = IndexOfKey(Ref, found);
    if (found) {
        FValues[static_cast<size_t>(FKeys[static_cast<size_t>(i)].second)] = Str;
        return;
    }
    // Texts are only appended, while keys are inserted in sorted position with the index of their
    // text. Adding "b" and then "a" gives FValues {b's text, a's text} and FKeys {a:1, b:0}.
    // Moving or erasing a text would break the indices held by other keys.
    FValues.push_back(Str);
    FKeys.insert(FKeys.begin() + i, {Ref, static_cast<int>(FValues.size()) - 1});
}

void TdudResources::AddStrings(const std::string& Str) {
    TStringList lines;
    lines.SetText(Str);
    for (int i = 0; i < lines.Count(); ++i) {
        std::string line = lines[i];
        // The first "=" splits the line, so "a=b=c" gives key "a" and text "b=c". Unlike
        // LoadFromStream, this path does not refresh the copied script messages; UpdateFSResources
        // has to be called for that.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), text = line.substr(eq + 1);
        if (key.empty() || text.empty()) continue;
        Add(key, text);
    }
}

void TdudResources::AddXML(const std::string& Str) {
    TStringStream stream(Str);
    LoadFromStream(stream);
}

void TdudResources::LoadFromFile(const std::string& FileName) {
    // Returning here leaves the table, the code page and the script messages as they were.
    if (!FileExists(FileName)) return;
    TFileStream stream(FileName, fmOpenRead | fmShareDenyNone);
    LoadFromStream(stream);
}

void TdudResources::LoadFromStream(TStream& Stream) {
    {
        TdudXMLDocument doc;
        doc.LoadFromStream(&Stream, false);
        TdudXMLItem* root = doc.Root();
        if (root->Name == "Resources") {
            // Converted before any text is added, so a bad CodePage raises while the table is
            // still unchanged. Entries then overlay the table key by key, and keys the new file
            // lacks keep their earlier text.
            FCodePage = StrToInt(root->Prop("CodePage"));
            for (int i = 0; i < root->Count(); ++i) {
                TdudXMLItem* item = root->Items(i);
                if (item->Name != "StrRes") continue;
                // The texts are escaped twice in the file.
                std::string text = dudXMLToStr(item->Prop("Text"));
                // Old documents may hold text that was encoded to UTF-8 twice. Mapping the
                // characters back to single bytes exposes this: "Ã©" becomes the bytes C3 A9,
                // which are valid UTF-8 for "é" and are taken. A correct "é" becomes the lone byte
                // E9, which is not valid, so the text is kept.
                if (doc.OldVersion) {
                    std::string bytes = Utf8ToCp1252(text);
                    if (IsValidUtf8(bytes)) text = bytes;
                }
                AddW(item->Prop("Name"), text);
            }
        }
    }
    // Runs even when the root is not "Resources"; the messages are then copied again from the
    // unchanged table.
    UpdateFSResources();
}

void TdudResources::Clear() {
    // Both vectors must be emptied together, because keys hold indices into FValues. The code
    // page, the language list and the script messages already copied out are left alone.
    FKeys.clear();
    FValues.clear();
}

void TdudResources::UpdateFSResources() {
    // These are copies, so later changes to the table don't reach them until this runs again. A
    // key missing from the table leaves its own name as the message.
    SLangNotFound = Get("SLangNotFound");
    SInvalidLanguage = Get("SInvalidLanguage");
    SIdRedeclared = Get("SIdRedeclared");
    SUnknownType = Get("SUnknownType");
    SIncompatibleTypes = Get("SIncompatibleTypes");
    SIdUndeclared = Get("SIdUndeclared");
    SClassRequired = Get("SClassRequired");
    SIndexRequired = Get("SIndexRequired");
    SStringError = Get("SStringError");
    SClassError = Get("SClassError");
    SArrayRequired = Get("SArrayRequired");
    SVarRequired = Get("SVarRequired");
    SNotEnoughParams = Get("SNotEnoughParams");
    STooManyParams = Get("STooManyParams");
    SLeftCantAssigned = Get("SLeftCantAssigned");
    SForError = Get("SForError");
    SEventError = Get("SEventError");
}

// ---- Help ----------------------------------------------------------------------

std::string TdudResources::HelpTopic(const std::string& SenderClassName) const {
    std::string topic;
    // SameText ignores case, so "tduddesignerform" also yields "::/Designer.htm" after the help
    // file name. With no matching row the result is the path of the help file alone.
    for (const auto& row : kHelpTopics)
        if (SameText(row.ClassName, SenderClassName)) topic += std::string("::/") + row.Page;
    return GetAppPath() + HelpFile + topic;
}

void TdudResources::Help(const TObject* Sender) const {
    // There is no compiled-help viewer on this platform: help does nothing,
    // as it does where the viewer library is missing.
    (void)Sender;
}

// ---- Image lists ---------------------------------------------------------------

int TdudResources::Scaled(int Size) const {
    // The density is a multiple of 24, so the base sizes 16 and 32 scale to whole pixels: at 120,
    // 16 becomes 20 and 32 becomes 40.
    return static_cast<int>(Round(Size * FImagesPPI / 96.0));
}

void TdudResources::SetImagesPPI(int Value) {
    // Integer division rounds down: 110 gives 96 and 130 gives 120. Anything below 24 gives zero
    // or less and falls back to 96.
    int ppi = Value / 24 * 24;
    if (ppi <= 0) ppi = 96;
    if (ppi == FImagesPPI) return;
    FImagesPPI = ppi;
    // Only the shortcuts for the current density are dropped. The lists stay owned by FImageLists,
    // so references handed out earlier remain valid, and returning to a former density finds its
    // lists again.
    FMainButtonImages = FDisabledButtonImages = FPreviewButtonImages = FObjectImages = FWizardImages =
        nullptr;
}

TImageList& TdudResources::GetList(const std::string& Name, int Size, TImageList*& Cache) {
    if (Cache) return *Cache;
    // One list per name and density, for example "PreviewImages96" and "PreviewImages120".
    std::string key = Name + IntToStr(FImagesPPI);
    auto it = FImageLists.find(key);
    if (it == FImageLists.end()) {
        it = FImageLists.emplace(key, std::make_unique<TImageList>(Scaled(Size), Scaled(Size))).first;
        // The list must be in the map and in Cache before filling starts: FillList goes through
        // SetPreviewButtonImages, which calls PreviewButtonImages and so enters GetList again.
        // That inner call returns this same list instead of creating and filling another.
        Cache = it->second.get();
        FillList(Name);
    }
    Cache = it->second.get();
    return *Cache;
}

void TdudResources::FillList(const std::string& Name) {
    // Only the preview strip is part of this program; the designer's strips
    // are not, and their lists stay empty.
    if (Name != "PreviewImages") return;
    TBitmap strip;
    report_detail::PreviewButtonStrip(strip);
    // The strip is scaled before it is cut up, because SetPreviewButtonImages cuts it into cells
    // of Scaled(16), not 16.
    ScaleBitmap(strip, FImagesPPI);
    SetPreviewButtonImages(strip, false);
}

TImageList& TdudResources::MainButtonImages() {
    return GetList("MainButton", 16, FMainButtonImages);
}

TImageList& TdudResources::DisabledButtonImages() {
    return GetList("DisabledImages", 16, FDisabledButtonImages);
}

TImageList& TdudResources::PreviewButtonImages() {
    return GetList("PreviewImages", 16, FPreviewButtonImages);
}

TImageList& TdudResources::ObjectImages() {
    return GetList("ObjectImages", 16, FObjectImages);
}

TImageList& TdudResources::WizardImages() {
    return GetList("WizardImages", 32, FWizardImages);
}

void TdudResources::SetButtonImages(TBitmap& Images, bool Clear) {
    TImageList& main = MainButtonImages();
    TImageList& disabled = DisabledButtonImages();
    if (Clear) {
        // Clearing affects the lists of the current density only; those kept for other densities
        // retain their images.
        main.Clear();
        disabled.Clear();
    }
    dudAssignImages(Images, Scaled(16), Scaled(16), main, &disabled);
}

void TdudResources::SetObjectImages(TBitmap& Images, bool Clear) {
    TImageList& list = ObjectImages();
    if (Clear) list.Clear();
    dudAssignImages(Images, Scaled(16), Scaled(16), list, nullptr);
}

void TdudResources::SetPreviewButtonImages(TBitmap& Images, bool Clear) {
    TImageList& list = PreviewButtonImages();
    if (Clear) list.Clear();
    dudAssignImages(Images, Scaled(16), Scaled(16), list, nullptr);
}

void TdudResources::SetWizardImages(TBitmap& Images, bool Clear) {
    TImageList& list = WizardImages();
    if (Clear) list.Clear();
    dudAssignImages(Images, Scaled(32), Scaled(32), list, nullptr);
}

void TdudResources::SetGlyph(TBitmap& Glyph, int Index) {
    // At 120 the glyph is 40 x 20, and the disabled image starts at x = 20, half the width.
    int w = Scaled(32), h = Scaled(16);
    Glyph.SetSize(0, 0);
    Glyph.SetSize(w, h);
    MainButtonImages().Draw(Glyph.Canvas(), 0, 1, Index);
    DisabledButtonImages().Draw(Glyph.Canvas(), w / 2, 1, Index);
}

// ---- The instance ----------------------------------------------------------------

TdudResources& dudResources() {
    // The outer static makes the first caller load the English table before any caller gets the
    // pointer, with other threads waiting meanwhile. Code reached from AddXML must therefore not
    // call dudResources(), as that would re-enter an initialisation still in progress.
    static TdudResources* instance = [] {
        static TdudResources resources;
        resources.AddXML(report_detail::kEnglishStringTable);
        return &resources;
    }();
    return *instance;
}

std::string dudGet(int ID) {
    // An ID without a text comes back as its decimal digits.
    return dudResources().Get(IntToStr(ID));
}

// ---- Unpacking ---------------------------------------------------------------------

std::vector<uint8_t> ZDecompress(const void* InBuf, size_t InBytes, size_t OutEstimate) {
    // The step is both the first buffer size and the amount of each growth: 300 input bytes
    // without an estimate give 512. Empty input would give 0, hence the minimum of 256, without
    // which the buffer could never grow.
    size_t step = OutEstimate ? OutEstimate : ((InBytes + 255) & ~size_t(255));
    if (step == 0) step = 256;
    std::vector<uint8_t> out(step);
    z_stream zs{};
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
    zs.avail_in = static_cast<uInt>(InBytes);
    int rc = inflateInit(&zs);
    if (rc < 0) throw EZDecompressionError(zError(rc));
    size_t produced = 0;
    for (;;) {
        // Set anew on each pass, since resize may have moved the buffer.
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(out.size() - produced);
        rc = inflate(&zs, Z_NO_FLUSH);
        produced = out.size() - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        // The buffer always has room when inflate is called, so Z_BUF_ERROR means the input ended
        // before the stream did. It is reported as a data error.
        if (rc < 0 || (rc == Z_BUF_ERROR && zs.avail_in == 0)) {
            std::string message = zs.msg ? zs.msg : zError(rc == Z_BUF_ERROR ? Z_DATA_ERROR : rc);
            inflateEnd(&zs);
            throw EZDecompressionError(message);
        }
        if (zs.avail_out == 0) out.resize(out.size() + step);
    }
    inflateEnd(&zs);
    // Cuts off the unused tail of the last growth step.
    out.resize(produced);
    return out;
}

std::string dudDecompressStream(TStream& Source, TStream& Dest) {
    unsigned char head[4] = {0, 0, 0, 0};
    std::string fileName;
    unsigned char stamp[4] = {0, 0, 0, 0};
    // Source must be positioned at the gzip header, and the packed data must run to the end of
    // Source, because the trailer is located from Size().
    Source.Read(head, 4);
    if (head[0] == 31 && head[1] == 139 && head[2] == 8) {
        Source.Read(stamp, 4);
        unsigned char extra[2];
        Source.Read(extra, 2);
        // Bit 8 marks a stored file name, ended by a zero byte. It must be read past even if the
        // caller ignores it, so that the deflate data starts at the right place.
        if (head[3] & 8) {
            char c;
            while (Source.Read(&c, 1) == 1 && c != 0)
                fileName += c;
        }
    }
    // A zlib stream: header, the deflate data without the gzip trailer, and
    // the modification-time bytes (this packer's Adler-32) as its trailer.
    int64_t start = Source.Position();
    // Leaves out the 8-byte gzip trailer. With a 10-byte header, the name "a.txt" and its zero,
    // start is 16; a 100-byte source has end 92, so 76 bytes are copied.
    int64_t end = Source.Size() - 8;
    std::string data("\x78\xDA", 2);
    if (end > start) {
        std::string body(static_cast<size_t>(end - start), '\0');
        Source.ReadBuffer(body.data(), end - start);
        data += body;
    }
    // inflate compares this trailer with the checksum of what it unpacked, so damaged data raises
    // EZDecompressionError.
    data.append(reinterpret_cast<const char*>(stamp), 4);
    std::vector<uint8_t> out = ZDecompress(data.data(), data.size());
    // Written only after everything has been unpacked, so a failed decompression leaves Dest
    // untouched.
    if (!out.empty()) Dest.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    return fileName;
}
