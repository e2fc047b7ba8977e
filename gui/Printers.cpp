// Printers over CUPS: queues, their papers and defaults, and jobs drawn with
// Qt into a PDF document that is handed to the queue.
#include "gui/Printers.h"

#include <cups/cups.h>

#include <QPageSize>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <cmath>
#include <cstring>

#include "gui/GuiApplication.h"
#include "gui/detail/QtGraphics.h"

namespace gui {

namespace {

// Resolution assumed for a queue that names none.
constexpr int FallbackDpi = 600;

// Owns a destination list, a single destination and its information.
struct DestList {
    // Allocated by cupsGetDests2 and freed with the same Count, so neither field may change in
    // between.
    cups_dest_t* Dests = nullptr;
    int Count = 0;
    DestList() { Count = cupsGetDests2(CUPS_HTTP_DEFAULT, &Dests); }
    ~DestList() { cupsFreeDests(Count, Dests); }
};

// Used just as a local within one function: the destructor frees both pointers, so a copy would
// free them twice.
struct Dest {
    cups_dest_t* Ptr = nullptr;
    cups_dinfo_t* Info = nullptr;
    explicit Dest(const std::string& Name) {
        // An empty name becomes null, for which CUPS picks the default destination.
        // DefaultPrinterName relies on this, while ReadPrinterCapabilities and PrinterDeviceUri
        // turn an empty name away before they get here.
        Ptr = cupsGetNamedDest(CUPS_HTTP_DEFAULT, Name.empty() ? nullptr : Name.c_str(), nullptr);
    }
    ~Dest() {
        if (Info) cupsFreeDestInfo(Info);
        // cupsGetNamedDest hands out one destination of its own, so it is freed as a list of one.
        if (Ptr) cupsFreeDests(1, Ptr);
    }
    // Fetches the information on the first call and keeps it for later ones. A destination that
    // was not found answers false without a request.
    bool LoadInfo() {
        if (!Info && Ptr) Info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, Ptr);
        return Info != nullptr;
    }
};

// CUPS gives paper sizes and margins in hundredths of a millimetre: 21000 becomes 210.0.
double Mm(int Hundredths) {
    return Hundredths / 100.0;
}

// The paper name a job asks for: the service lists papers without margins
// under a name of their own ("iso_a4_210x297mm_borderless").
std::string MediaName(const char* Key) {
    std::string s = Key ? Key : "";
    const std::string suffix = "_borderless";
    // Strictly longer, so a name made of the suffix alone is left whole instead of becoming empty.
    if (s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
        s.resize(s.size() - suffix.size());
    return s;
}

// CUPS keeps just its latest message, so this has to be called before another CUPS request
// replaces the reason of the failure.
std::string LastError() {
    const char* s = cupsLastErrorString();
    return s && *s ? s : "unknown error";
}

// The page as it lies on the sheet, in millimetres: turned for landscape
// (the portrait bottom edge becomes the left one).
struct PageGeometry {
    // GeometryOf fills these by position, so their order (size, then left, top, right, bottom)
    // must stay as it is.
    double Width = 0, Height = 0, Left = 0, Top = 0, Right = 0, Bottom = 0;
};

PageGeometry GeometryOf(const PrinterCapabilities& Caps, const PrinterSettings& Settings) {
    PageGeometry g;
    // Stays null for a custom size and also for a media name that matches no listed paper; both
    // take the size from Settings and the custom margins.
    const PrinterPaper* paper = nullptr;
    if (!Settings.Media.empty())
        for (const PrinterPaper& p : Caps.Papers)
            if (p.Media == Settings.Media) paper = &p;
    if (paper) {
        g = {paper->Width,     paper->Height,      paper->LeftMargin,
             paper->TopMargin, paper->RightMargin, paper->BottomMargin};
    } else {
        g = {Settings.Width,       Settings.Height,        Caps.CustomLeftMargin,
             Caps.CustomTopMargin, Caps.CustomRightMargin, Caps.CustomBottomMargin};
    }
    // The right side is built in full from the old values before it is assigned. A sheet of 210 x
    // 297 with margins left 5, top 10, right 8, bottom 15 becomes 297 x 210 with left 15, top 5,
    // right 10, bottom 8.
    if (Settings.Orientation == LandscapeOrientation)
        g = PageGeometry{g.Height, g.Width, g.Bottom, g.Left, g.Top, g.Right};
    return g;
}

// An inch has 25.4 mm: 210 mm at 600 dpi is 4960.63, which rounds to 4961 dots.
int Dots(double Millimetres, int Dpi) {
    return static_cast<int>(std::nearbyint(Millimetres * Dpi / 25.4));
}

std::string FormatMm(double Value) {
    // Whole millimetres print without decimals ("72"), others with up to two.
    char buf[32];
    // The tolerance is half of the last printed decimal, so a value that would print as "72.00"
    // comes out as "72", while 88.9 gives "88.90".
    if (std::fabs(Value - std::round(Value)) < 0.005)
        std::snprintf(buf, sizeof buf, "%.0f", Value);
    else
        std::snprintf(buf, sizeof buf, "%.2f", Value);
    return buf;
}

// The job options of a page's settings.
int AddJobOptions(const PrinterSettings& S, int Count, cups_option_t** Options) {
    // The chosen options first: an option of the settings below replaces one of them.
    for (const auto& [keyword, value] : S.Options)
        Count = cupsAddOption(keyword.c_str(), value.c_str(), Count, Options);
    // A custom size of 72 by 200 is asked for as "Custom.72x200mm". Width and height go in
    // untouched by the orientation, since a landscape page is already turned inside the PDF.
    const std::string media =
        S.Media.empty() ? "Custom." + FormatMm(S.Width) + "x" + FormatMm(S.Height) + "mm" : S.Media;
    // cupsAddOption replaces an entry of the same name and returns the new number of entries, so
    // its result must be carried from call to call.
    Count = cupsAddOption("media", media.c_str(), Count, Options);
    // A count below one is sent as a single copy.
    Count = cupsAddOption("copies", std::to_string(S.Copies < 1 ? 1 : S.Copies).c_str(), Count, Options);
    if (S.Copies > 1) Count = cupsAddOption("collate", S.Collate ? "true" : "false", Count, Options);
    if (!S.Source.empty()) Count = cupsAddOption("media-source", S.Source.c_str(), Count, Options);
    if (S.Duplex == DuplexLongEdge)
        Count = cupsAddOption("sides", "two-sided-long-edge", Count, Options);
    else if (S.Duplex == DuplexShortEdge)
        Count = cupsAddOption("sides", "two-sided-short-edge", Count, Options);
    // The caller needs this count together with the array, both to submit the job and to free the
    // options.
    return Count;
}

} // namespace

// ---- Printers ---------------------------------------------------------------

std::vector<std::string> PrinterNames() {
    DestList list;
    std::vector<std::string> names;
    for (int i = 0; i < list.Count; ++i) {
        // Instances are option sets of a queue, not printers of their own.
        if (list.Dests[i].instance) continue;
        // Copied into a string, because the CUPS memory goes when the list is destroyed at return.
        names.emplace_back(list.Dests[i].name);
    }
    return names;
}

std::string DefaultPrinterName() {
    Dest dest("");
    // The name is turned into a string before Dest frees the memory it points to.
    return dest.Ptr ? dest.Ptr->name : std::string();
}

// Folds case byte by byte without the locale, so "Office" equals "OFFICE", but accented letters in
// UTF-8 must match exactly.
bool SamePrinterName(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(A[i]);
        unsigned char b = static_cast<unsigned char>(B[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool ReadPrinterCapabilities(const std::string& Name, PrinterCapabilities& Caps, std::string& Error) {
    // Reset first, so that a failed read leaves nothing behind from a printer read earlier into
    // the same object.
    Caps = PrinterCapabilities{};
    if (Name.empty()) {
        Error = "no printer name";
        return false;
    }
    Dest dest(Name);
    if (!dest.Ptr) {
        Error = "printer \"" + Name + "\" not found: " + LastError();
        return false;
    }
    // Must come before the queries below, which all take dest.Info.
    if (!dest.LoadInfo()) {
        Error = "printer \"" + Name + "\" does not answer: " + LastError();
        return false;
    }
    http_t* http = CUPS_HTTP_DEFAULT;

    // Resolution.
    Caps.DpiX = Caps.DpiY = FallbackDpi;
    if (ipp_attribute_t* res = cupsFindDestDefault(http, dest.Ptr, dest.Info, "printer-resolution")) {
        int yres = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        int xres = ippGetResolution(res, 0, &yres, &units);
        if (units == IPP_RES_PER_CM) {
            // An inch is 2.54 cm: 118 dots per centimetre give 299.72, rounded to 300 per inch.
            xres = static_cast<int>(std::lround(xres * 2.54));
            yres = static_cast<int>(std::lround(yres * 2.54));
        }
        // Both axes are taken or neither; otherwise the fallback set above stays.
        if (xres > 0 && yres > 0) {
            Caps.DpiX = xres;
            Caps.DpiY = yres;
        }
    }

    // Papers, with the names the service shows.
    const int count = cupsGetDestMediaCount(http, dest.Ptr, dest.Info, CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < count; ++i) {
        cups_size_t size{};
        if (!cupsGetDestMediaByIndex(http, dest.Ptr, dest.Info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size)) continue;
        // A paper without a real size could not be measured later: MeasurePrinterPage refuses a
        // zero width or height.
        if (size.width <= 0 || size.length <= 0) continue;
        PrinterPaper p;
        // With the borderless suffix cut off, both variants of a paper get the same key, which the
        // duplicate check below relies on.
        p.Media = MediaName(size.media);
        p.Width = Mm(size.width);
        p.Height = Mm(size.length);
        // The standard name and exact size of a known paper, rather than
        // the size rounded through points.
        if (pwg_media_t* pwg = pwgMediaForPWG(p.Media.c_str())) {
            if (pwg->ppd && *pwg->ppd) p.Name = pwg->ppd;
            p.Width = Mm(pwg->width);
            p.Height = Mm(pwg->length);
        }
        // Papers unknown to the PWG table, or without a short name there, get the service's own
        // text, and failing that their media name, so a paper with a media name is not listed
        // blank.
        if (p.Name.empty()) {
            const char* shown =
                cupsLocalizeDestMedia(http, dest.Ptr, dest.Info, CUPS_MEDIA_FLAGS_DEFAULT, &size);
            p.Name = shown && *shown ? shown : p.Media;
        }
        // The margins still come from the queue's entry even when the size was replaced by the
        // standard one, since they belong to this printer.
        p.LeftMargin = Mm(size.left);
        p.TopMargin = Mm(size.top);
        p.RightMargin = Mm(size.right);
        p.BottomMargin = Mm(size.bottom);
        // A queue may list the same paper with and without borders; the
        // first one stands for it.
        bool seen = false;
        // Keeping each media name once also means that GeometryOf finds one paper at most for a
        // given name.
        for (const PrinterPaper& q : Caps.Papers)
            seen = seen || q.Media == p.Media;
        if (!seen) Caps.Papers.push_back(std::move(p));
    }

    // Margins for custom sizes: what the printer says for any size, else
    // those of its default paper.
    cups_size_t def{};
    const bool hasDefault =
        cupsGetDestMediaDefault(http, dest.Ptr, dest.Info, CUPS_MEDIA_FLAGS_DEFAULT, &def) != 0;
    // The custom margins are those of the default paper. Without one they stay zero, and just the
    // default size is filled in: from the first listed paper, or as 210 x 297 mm (A4) when there
    // are no papers.
    if (hasDefault) {
        Caps.CustomLeftMargin = Mm(def.left);
        Caps.CustomTopMargin = Mm(def.top);
        Caps.CustomRightMargin = Mm(def.right);
        Caps.CustomBottomMargin = Mm(def.bottom);
        Caps.Defaults.Media = MediaName(def.media);
        Caps.Defaults.Width = Mm(def.width);
        Caps.Defaults.Height = Mm(def.length);
    } else if (!Caps.Papers.empty()) {
        Caps.Defaults.Media = Caps.Papers.front().Media;
        Caps.Defaults.Width = Caps.Papers.front().Width;
        Caps.Defaults.Height = Caps.Papers.front().Height;
    } else {
        Caps.Defaults.Width = 210;
        Caps.Defaults.Height = 297;
    }
    bool listed = false;
    for (const PrinterPaper& p : Caps.Papers)
        listed = listed || p.Media == Caps.Defaults.Media;
    // A default paper missing from the list becomes a custom size: its name is dropped, but Width
    // and Height stay, and GeometryOf then measures by them.
    if (!listed) Caps.Defaults.Media.clear();

    // Orientation, duplex, paper sources.
    if (ipp_attribute_t* o = cupsFindDestDefault(http, dest.Ptr, dest.Info, "orientation-requested"))
        if (ippGetValueTag(o) == IPP_TAG_ENUM && ippGetInteger(o, 0) == IPP_ORIENT_LANDSCAPE)
            Caps.Defaults.Orientation = LandscapeOrientation;
    // Comparing the first nine characters accepts both the long-edge and the short-edge keyword
    // and leaves out "one-sided".
    if (ipp_attribute_t* sides = cupsFindDestSupported(http, dest.Ptr, dest.Info, "sides"))
        for (int i = 0; i < ippGetCount(sides); ++i)
            if (const char* v = ippGetString(sides, i, nullptr); v && std::strncmp(v, "two-sided", 9) == 0)
                Caps.DuplexSupported = true;
    // Any other default, or none, leaves Duplex at the simplex value it starts with.
    if (ipp_attribute_t* sides = cupsFindDestDefault(http, dest.Ptr, dest.Info, "sides")) {
        const char* v = ippGetString(sides, 0, nullptr);
        if (v && std::strcmp(v, "two-sided-long-edge") == 0) Caps.Defaults.Duplex = DuplexLongEdge;
        if (v && std::strcmp(v, "two-sided-short-edge") == 0) Caps.Defaults.Duplex = DuplexShortEdge;
    }
    if (ipp_attribute_t* src = cupsFindDestSupported(http, dest.Ptr, dest.Info, "media-source")) {
        for (int i = 0; i < ippGetCount(src); ++i) {
            const char* v = ippGetString(src, i, nullptr);
            // "auto" is not offered as a source, because an empty Source already leaves the choice
            // to the printer.
            if (!v || std::strcmp(v, "auto") == 0) continue;
            const char* shown = cupsLocalizeDestValue(http, dest.Ptr, dest.Info, "media-source", v);
            Caps.Sources.push_back(PrinterSource{v, shown && *shown ? shown : v});
        }
    }
    Caps.Defaults.Copies = 1;
    return true;
}

std::string PrinterDeviceUri(const std::string& Name) {
    // Without this check Dest would look up the default queue and answer with its device.
    if (Name.empty()) return std::string();
    Dest dest(Name);
    if (!dest.Ptr) return std::string();
    // The address is among the options that come with the destination itself, so the printer's
    // information need not be loaded.
    const char* uri = cupsGetOption("device-uri", dest.Ptr->num_options, dest.Ptr->options);
    return uri ? uri : std::string();
}

namespace {

// Options a print job sets from its own settings, never from the queue's
// options window.
bool SetByTheJob(const std::string& Keyword) {
    // "sides" is not in this list, so ReadPrinterOptions does offer it; AddJobOptions then
    // replaces the chosen value when the settings ask for duplex. The comparison is exact,
    // including case.
    static const char* const own[] = {"media",
                                      "media-col",
                                      "media-source",
                                      "copies",
                                      "collate",
                                      "multiple-document-handling",
                                      "orientation-requested",
                                      "page-ranges",
                                      "job-name"};
    for (const char* k : own)
        if (Keyword == k) return true;
    return false;
}

// The text of one value of an option: keywords and names as they are,
// enumerations through their IPP names, integers as digits.
std::string ValueText(ipp_attribute_t* Attr, int Index) {
    // All values of an IPP attribute share one tag here, so the switch looks at the attribute and
    // not at the single value.
    switch (ippGetValueTag(Attr)) {
    case IPP_TAG_KEYWORD:
    case IPP_TAG_NAME:
    case IPP_TAG_NAMELANG:
    case IPP_TAG_TEXT:
    case IPP_TAG_TEXTLANG:
    case IPP_TAG_MIMETYPE: {
        const char* v = ippGetString(Attr, Index, nullptr);
        return v ? v : "";
    }
    case IPP_TAG_ENUM: {
        // Needs the attribute's name, since the same number means different things in different
        // attributes: 4 in "print-quality" is "normal".
        const char* v = ippEnumString(ippGetName(Attr), ippGetInteger(Attr, Index));
        return v ? v : std::to_string(ippGetInteger(Attr, Index));
    }
    case IPP_TAG_INTEGER:
        return std::to_string(ippGetInteger(Attr, Index));
    // Ranges, resolutions, collections and the like have no text here; ReadPrinterOptions skips
    // values that come back empty.
    default:
        return std::string();
    }
}

} // namespace

bool ReadPrinterOptions(const std::string& Name, std::vector<PrinterOption>& Options, std::string& Error) {
    Options.clear();
    Dest dest(Name);
    if (!dest.Ptr) {
        Error = "printer \"" + Name + "\" not found: " + LastError();
        return false;
    }
    if (!dest.LoadInfo()) {
        Error = "printer \"" + Name + "\" does not answer: " + LastError();
        return false;
    }
    http_t* http = CUPS_HTTP_DEFAULT;
    // The options a job may carry ("job-creation-attributes-supported").
    ipp_attribute_t* keywords = cupsFindDestSupported(http, dest.Ptr, dest.Info, "job-creation-attributes");
    // A queue that does not say what a job may carry is no error: the list is simply empty.
    if (!keywords) return true;
    for (int i = 0; i < ippGetCount(keywords); ++i) {
        const char* k = ippGetString(keywords, i, nullptr);
        if (!k || SetByTheJob(k)) continue;
        ipp_attribute_t* supported = cupsFindDestSupported(http, dest.Ptr, dest.Info, k);
        if (!supported) continue;
        const ipp_tag_t tag = ippGetValueTag(supported);
        // Leaves out numbers, ranges, booleans and collections, which are not a choice from a list
        // of names.
        if (tag != IPP_TAG_KEYWORD && tag != IPP_TAG_ENUM && tag != IPP_TAG_NAME) continue;
        PrinterOption option;
        option.Keyword = k;
        const char* shownName = cupsLocalizeDestOption(http, dest.Ptr, dest.Info, k);
        option.Name = shownName && *shownName ? shownName : k;
        for (int v = 0; v < ippGetCount(supported); ++v) {
            const std::string value = ValueText(supported, v);
            if (value.empty()) continue;
            const char* shown = cupsLocalizeDestValue(http, dest.Ptr, dest.Info, k, value.c_str());
            option.Values.push_back(PrinterOptionValue{value, shown && *shown ? shown : value});
        }
        if (option.Values.size() < 2) continue; // nothing to choose
        // Goes through the same ValueText as the values, so that the default can be compared with
        // them as text. It stays empty when the queue names none.
        if (ipp_attribute_t* def = cupsFindDestDefault(http, dest.Ptr, dest.Info, k))
            option.Default = ValueText(def, 0);
        Options.push_back(std::move(option));
    }
    return true;
}

// Metrics is written only after both checks have passed, so a false answer leaves the caller's
// values as they were.
bool MeasurePrinterPage(const PrinterCapabilities& Caps, const PrinterSettings& Settings,
                        PrinterMetrics& Metrics) {
    if (Caps.DpiX <= 0 || Caps.DpiY <= 0) return false;
    const PageGeometry g = GeometryOf(Caps, Settings);
    if (g.Width <= 0 || g.Height <= 0) return false;
    Metrics.DpiX = Caps.DpiX;
    Metrics.DpiY = Caps.DpiY;
    Metrics.PhysicalWidth = Dots(g.Width, Caps.DpiX);
    Metrics.PhysicalHeight = Dots(g.Height, Caps.DpiY);
    Metrics.PhysicalOffsetX = Dots(g.Left, Caps.DpiX);
    Metrics.PhysicalOffsetY = Dots(g.Top, Caps.DpiY);
    // Subtracts margins already rounded to dots, so that offset, printable part and right margin
    // add up exactly to the physical width. For A4 at 600 dpi with 5 mm margins: 4961 - 118 - 118
    // = 4725.
    Metrics.PrintableWidth = Metrics.PhysicalWidth - Metrics.PhysicalOffsetX - Dots(g.Right, Caps.DpiX);
    Metrics.PrintableHeight = Metrics.PhysicalHeight - Metrics.PhysicalOffsetY - Dots(g.Bottom, Caps.DpiY);
    return true;
}

// ---- Jobs -------------------------------------------------------------------

struct PrintJob::Impl {
    std::string Printer;
    std::string Title;
    PrinterCapabilities Caps;
    std::string OutputFile;
    // Set only when no output file is named. Declared before Writer and Canvas, so it is destroyed
    // after them and the writer never outlives its device.
    std::unique_ptr<QTemporaryFile> Temp;
    std::unique_ptr<QPdfWriter> Writer;
    std::unique_ptr<gui_detail::QtCanvas> Canvas;
    // The settings of the first page alone; Finish makes the options of the whole job from them,
    // whatever later pages ask for.
    PrinterSettings First;
    int Pages = 0;
    // Set by Finish and by Abort alike; from then on StartPage raises and Finish returns 0.
    bool Finished = false;

    // Goes from the user to the used: painting has to end before the writer it paints on is
    // destroyed. Temp is left alone, because Finish still has to submit it. A second call finds
    // null pointers and does nothing.
    void Close() {
        if (Canvas) Canvas->End();
        Canvas.reset();
        Writer.reset();
    }
};

// Only notes what the job needs. The document is created by the first StartPage, so a job without
// pages writes no file.
PrintJob::PrintJob(const std::string& PrinterName, const std::string& Title, const PrinterCapabilities& Caps,
                   const std::string& OutputFile)
    : FImpl(std::make_unique<Impl>()) {
    EnsureGuiApplication();
    FImpl->Printer = PrinterName;
    FImpl->Title = Title;
    FImpl->Caps = Caps;
    FImpl->OutputFile = OutputFile;
}

// Submits nothing, as only Finish does that. A temporary file still held is removed by
// QTemporaryFile when Impl goes.
PrintJob::~PrintJob() {
    FImpl->Close();
}

void PrintJob::StartPage(const PrinterSettings& Settings) {
    Impl& d = *FImpl;
    if (d.Finished) throw EPrinter("The print job has already ended");
    PrinterMetrics m;
    // Measured before anything is created or changed, so a page that cannot be measured leaves the
    // job and its page count as they were.
    if (!MeasurePrinterPage(d.Caps, Settings, m)) throw EPrinter("Printer selected is not valid");
    const PageGeometry g = GeometryOf(d.Caps, Settings);
    // ExactMatch keeps the size as given, where a fuzzy match could turn it into a standard paper
    // of nearly the same size.
    const QPageSize size(QSizeF(g.Width, g.Height), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    if (!d.Writer) {
        if (d.OutputFile.empty()) {
            d.Temp = std::make_unique<QTemporaryFile>();
            if (!d.Temp->open())
                throw EPrinter("Cannot create the print file: " + d.Temp->errorString().toStdString());
            d.Writer = std::make_unique<QPdfWriter>(d.Temp.get());
        } else {
            d.Writer = std::make_unique<QPdfWriter>(QString::fromStdString(d.OutputFile));
        }
        d.Writer->setTitle(QString::fromStdString(d.Title));
        d.Writer->setCreator(QStringLiteral("microterminal"));
        // Set once for the document; the capabilities are copied at construction, so every page
        // has the same resolution.
        d.Writer->setResolution(m.DpiX);
        // Always portrait, because GeometryOf has already swapped the sides for landscape;
        // Landscape here would turn the page a second time.
        d.Writer->setPageOrientation(QPageLayout::Portrait);
        d.Writer->setPageSize(size);
        // With no margins of Qt's own, the device origin is the corner of the paper, and the
        // translate below alone moves it to the printable area.
        d.Writer->setPageMargins(QMarginsF(0, 0, 0, 0));
        d.Canvas = std::make_unique<gui_detail::QtCanvas>(d.Writer.get(), m.DpiX);
        d.First = Settings;
    } else {
        // Has to come before newPage: Qt applies a changed page layout to the next page, not to
        // the current one. The first page needs no newPage, as the writer begins with one.
        d.Writer->setPageSize(size);
        d.Writer->setPageMargins(QMarginsF(0, 0, 0, 0));
        d.Writer->newPage();
    }
    QPainter* p = d.Canvas->Painter();
    if (!p) throw EPrinter("Cannot draw the print page");
    d.Canvas->ResetClip();
    // One painter serves all pages, so the earlier shift must go first. With an offset of 118
    // dots, the third page would otherwise start at 354.
    p->resetTransform();
    // The origin lies on the printable corner, as on a real printer.
    p->translate(m.PhysicalOffsetX, m.PhysicalOffsetY);
    // Counted last, after everything that can raise, so Finish takes a job as empty when no page
    // was fully set up.
    ++d.Pages;
}

// Raises before the first StartPage and again after Finish or Abort, since Close drops the canvas.
// Between these, the same canvas serves every page.
TCanvas& PrintJob::Canvas() {
    if (!FImpl->Canvas) throw EPrinter("No print page has been started");
    return *FImpl->Canvas;
}

// Nothing to do: a page ends when the next StartPage calls newPage or when the document is closed.
void PrintJob::EndPage() {}

int PrintJob::PageCount() const {
    return FImpl->Pages;
}

int PrintJob::Finish() {
    Impl& d = *FImpl;
    if (d.Finished) return 0;
    // Set before the steps that may raise, so a failed Finish is not repeated and no page can be
    // added afterwards.
    d.Finished = true;
    const bool hadPages = d.Pages > 0;
    // Ends the painting and so completes the PDF; it must happen before the flush and the
    // submission below.
    d.Close();
    // Must return before Temp is used, which is null when no page was ever started.
    if (!hadPages) return 0;
    if (!d.OutputFile.empty()) return 0;
    // CUPS opens the file by its name, so bytes still buffered here would be missing from the job.
    if (!d.Temp->flush())
        throw EPrinter("Cannot write the print file: " + d.Temp->errorString().toStdString());
    cups_option_t* options = nullptr;
    int count = AddJobOptions(d.First, 0, &options);
    const std::string file = d.Temp->fileName().toStdString();
    const int job =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, d.Printer.c_str(), file.c_str(), d.Title.c_str(), count, options);
    cupsFreeOptions(count, options);
    // The file has been sent when cupsPrintFile2 returns, so it can go before the result is looked
    // at, on failure too.
    d.Temp.reset();
    if (job <= 0) throw EPrinter("Printing on \"" + d.Printer + "\" failed: " + LastError());
    return job;
}

void PrintJob::Abort() {
    // Close still completes the PDF into the temporary file, so Temp may be dropped only after it.
    FImpl->Finished = true;
    FImpl->Close();
    FImpl->Temp.reset();
}

int PrintRawDocument(const std::string& PrinterName, const std::string& Title, const std::string& Bytes) {
    // A local object, so the file is removed however the function ends, also when it raises.
    QTemporaryFile temp;
    if (!temp.open() ||
        temp.write(Bytes.data(), static_cast<qint64>(Bytes.size())) != static_cast<qint64>(Bytes.size()) ||
        !temp.flush())
        throw EPrinter("Cannot write the print file: " + temp.errorString().toStdString());
    cups_option_t* options = nullptr;
    // "raw" tells CUPS to pass the bytes on without its filters.
    int count = cupsAddOption("raw", "true", 0, &options);
    const std::string file = temp.fileName().toStdString();
    const int job =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, PrinterName.c_str(), file.c_str(), Title.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (job <= 0) throw EPrinter("Printing on \"" + PrinterName + "\" failed: " + LastError());
    return job;
}

} // namespace gui
