// The printer list, real and virtual printers and the paper table, with the
// print service replaced by fixed answers.
#include <gtest/gtest.h>

#include "gui/Printers.h"
#include "report/preview/dudPrinter.h"

namespace {

// A queue of the print service with an A4 paper (4, 5, 6 and 7 mm
// unprintable strips), a photo paper no table entry matches, a tray, and
// 600 dpi.
gui::PrinterCapabilities SampleCapabilities() {
    gui::PrinterCapabilities c;
    c.DpiX = c.DpiY = 600;
    // The last four numbers are the left, top, right and bottom strips. They differ so that
    // MeasuresItsDefaultPaper notices two margins being swapped.
    c.Papers.push_back({"iso_a4_210x297mm", "A4", 210, 297, 4, 5, 6, 7});
    c.Papers.push_back({"na_letter_8.5x11in", "Letter", 215.9, 279.4, 4, 4, 4, 4});
    c.Papers.push_back({"oe_photo_4x6in", "Photo", 101.6, 152.4, 0, 0, 0, 0});
    c.Sources.push_back({"tray-1", "Tray 1"});
    // The keyword "manual" becomes source number 4, while "tray-1" has no fixed number and gets
    // one from 257 up.
    c.Sources.push_back({"manual", "Manual feed"});
    c.Defaults.Media = "iso_a4_210x297mm";
    c.Defaults.Width = 210;
    c.Defaults.Height = 297;
    // These 3 mm margins hold for custom sizes only; they differ from the 4 mm of A4 so that a
    // test can see which set was used.
    c.CustomLeftMargin = c.CustomTopMargin = c.CustomRightMargin = c.CustomBottomMargin = 3;
    return c;
}

// Replaces only the query to the print service, so Init and all the parameter handling under test
// are those of TdudPrinter. Settings opens up what would be sent with a job.
class SamplePrinter : public TdudPrinter {
public:
    SamplePrinter(const std::string& Name, bool Known = true) : TdudPrinter(Name, ""), FKnown(Known) {}
    gui::PrinterSettings Settings() const { return CurrentSettings(); }

protected:
    bool ReadCapabilities(gui::PrinterCapabilities& Caps, std::string& Error) override {
        // With Known false the query fails as it does for a queue the service lacks, and Init must
        // leave the printer uninitialised.
        if (!FKnown) {
            Error = "unknown";
            return false;
        }
        Caps = SampleCapabilities();
        return true;
    }

private:
    bool FKnown;
};

// Counts initialisations so that selection can be observed.
class CountingPrinter : public TdudVirtualPrinter {
public:
    using TdudVirtualPrinter::TdudVirtualPrinter;
    void Init() override {
        ++Inits;
        TdudVirtualPrinter::Init();
    }
    int Inits = 0;
};

// The lambdas capture copies of the names, so the system may outlive the arguments. It makes every
// printer a CountingPrinter, which is what allows the static_cast in the selection test.
preview_detail::PrinterSystem FakeSystem(std::vector<std::string> Names, std::string Default) {
    preview_detail::PrinterSystem s;
    s.EnumPrinters = [Names] { return Names; };
    s.DefaultPrinter = [Default] { return Default; };
    s.CreatePrinter = [](const std::string& Name,
                         const std::string& Port) -> std::unique_ptr<TdudCustomPrinter> {
        return std::make_unique<CountingPrinter>(Name, Port);
    };
    return s;
}

} // namespace

// Numbers 48 and 49 are gaps in the table, 0 and 69 lie just outside it, and 256 is the custom
// size, which has no dimensions of its own.
TEST(dudPaperTable, DimensionsOfKnownAndUnknownNumbers) {
    struct Case {
        int Paper;
        bool Found;
        double Width, Height;
    } cases[] = {
        {9, true, 210, 297},      {1, true, 215.9, 279.4}, {4, true, 431.8, 279.4}, {47, true, 220, 220},
        {50, true, 235.5, 304.8}, {68, true, 322, 445},    {48, false, -1, -1},     {49, false, -1, -1},
        {256, false, -1, -1},     {0, false, -1, -1},      {69, false, -1, -1},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that a number not found leaves both outputs untouched.
        double w = -1, h = -1;
        EXPECT_EQ(dudGetPaperDimensions(c.Paper, w, h), c.Found) << c.Paper;
        EXPECT_DOUBLE_EQ(w, c.Width) << c.Paper;
        EXPECT_DOUBLE_EQ(h, c.Height) << c.Paper;
    }
}

TEST(dudPrinters, WithoutPrintersHoldsOneVirtualPrinter) {
    TdudPrinters list(FakeSystem({}, ""));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_FALSE(list.HasPhysicalPrinters());
    // Printers lists physical queues only, so it stays empty although Count is 1 for the virtual
    // printer.
    EXPECT_EQ(list.Printers().Count(), 0);
    EXPECT_EQ(list.PrinterIndex(), 0);
    TdudCustomPrinter* p = list.Printer();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->ClassName(), "TdudVirtualPrinter");
    EXPECT_EQ(p->Name(), "Virtual");
    EXPECT_TRUE(p->Initialized());
    EXPECT_EQ(p->DPI(), (TPoint{600, 600}));
    EXPECT_EQ(p->Paper(), 9);
    EXPECT_DOUBLE_EQ(p->PaperWidth(), 210);
    // "Custom" and the 66 table papers: numbers 1 to 68 without 48 and 49. That is why index 66
    // below holds number 68 and an index can't be used as a paper number.
    ASSERT_EQ(p->Papers().Count(), 67);
    EXPECT_EQ(p->Papers()[0], "Custom");
    EXPECT_EQ(p->PaperNumber(0), 256);
    EXPECT_EQ(p->Papers()[1], "");
    EXPECT_EQ(p->PaperNumber(1), 1);
    EXPECT_EQ(p->PaperNumber(66), 68);
    EXPECT_EQ(p->Bins()[0], "Default");
    EXPECT_EQ(p->BinNumber(0), 7);
}

TEST(dudPrinters, SortsByNameAndSelectsTheDefault) {
    // The default name comes with blanks around it and must still match "b", which sorting moves
    // from index 0 to index 1.
    TdudPrinters list(FakeSystem({"b", "A", "c"}, "  b "));
    EXPECT_TRUE(list.HasPhysicalPrinters());
    ASSERT_EQ(list.Printers().Count(), 3);
    EXPECT_EQ(list.Printers()[0], "A");
    EXPECT_EQ(list.Printers()[1], "b");
    EXPECT_EQ(list.Printers()[2], "c");
    EXPECT_EQ(list.PrinterIndex(), 1);
    // One initialisation: selecting the default while the list is built calls Init exactly once.
    EXPECT_EQ(static_cast<CountingPrinter*>(list.Printer())->Inits, 1);
    // Only selected printers are initialised.
    EXPECT_EQ(static_cast<CountingPrinter*>(list.Items(0))->Inits, 0);
    // An index outside 0 to 2 gives nullptr and no exception, so callers can pass on a failed
    // lookup.
    EXPECT_EQ(list.Items(-1), nullptr);
    EXPECT_EQ(list.Items(3), nullptr);

    TdudPrinters noDefault(FakeSystem({"b", "A"}, "gone"));
    // A default missing from the list makes a new list fall back to its first printer. Asking for
    // the default later, with -1, has no such fallback and leaves nothing selected.
    EXPECT_EQ(noDefault.PrinterIndex(), 0);
    noDefault.SetPrinterIndex(1);
    EXPECT_EQ(noDefault.Printer()->Name(), "b");
    // -1 asks for the default printer, which is not there.
    noDefault.SetPrinterIndex(-1);
    EXPECT_EQ(noDefault.PrinterIndex(), -1);
    EXPECT_EQ(noDefault.Printer(), nullptr);
}

// An exact spelling is preferred over one that differs in case, since two queues may differ in
// case alone. Case folding must cover "ã" too, but "Padrao" without the tilde is another name, and
// an empty name finds nothing.
TEST(dudPrinters, FindsPrintersByNameIgnoringCase) {
    TdudPrinters list(FakeSystem({"Laser", "Padrão", "PADRÃO"}, "Laser"));
    struct Case {
        const char* Name;
        const char* Found;
    } cases[] = {
        {"Padrão", "Padrão"}, {"PADRÃO", "PADRÃO"}, // written exactly so: that queue, not the first match
        {"padrão", "Padrão"}, {"LASER", "Laser"},   {"Padrao", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        const int i = list.IndexOf(c.Name);
        if (!c.Found) {
            EXPECT_EQ(i, -1) << c.Name;
        } else {
            ASSERT_NE(i, -1) << c.Name;
            EXPECT_EQ(list.Items(i)->Name(), c.Found);
        }
    }
}

TEST(dudPrinter, NamesOfPapersAndSourcesToNumbers) {
    SamplePrinter p("sample");
    p.Init();
    ASSERT_TRUE(p.Initialized());
    // "Custom", then the service's papers; table sizes get table numbers.
    ASSERT_EQ(p.Papers().Count(), 4);
    // The service's A4, 210 by 297 mm, gets table number 9. The photo paper matches no table size
    // and gets a number from 257 up, clear of 256, which also answers for names the printer
    // doesn't have.
    EXPECT_EQ(p.PaperNameToNumber("A4"), 9);
    EXPECT_EQ(p.PaperNameToNumber("Letter"), 1);
    EXPECT_GE(p.PaperNameToNumber("Photo"), 257);
    EXPECT_EQ(p.PaperNameToNumber("Tabloid"), 256);
    // Index 0 is "Custom", so the service's first paper is at 1.
    EXPECT_EQ(p.PaperIndex(9), 1);
    EXPECT_EQ(p.PaperIndex(10), -1);
    EXPECT_EQ(p.BinNameToNumber("Manual feed"), 4);
    EXPECT_GE(p.BinNameToNumber("Tray 1"), 257);
    // An unknown source name falls back to 7, the printer's default, whereas BinIndex below
    // reports an unknown number with -1.
    EXPECT_EQ(p.BinNameToNumber("Tray 9"), 7);
    // The sample's sources are Tray 1 at index 1 and Manual feed at index 2, after the entry at 0.
    EXPECT_EQ(p.BinIndex(4), 2);
    EXPECT_EQ(p.BinIndex(99), -1);
}

TEST(dudPrinter, MeasuresItsDefaultPaper) {
    SamplePrinter p("sample");
    p.Init();
    ASSERT_TRUE(p.Initialized());
    EXPECT_EQ(p.DPI(), (TPoint{600, 600}));
    EXPECT_EQ(p.DefPaper(), 9);
    EXPECT_EQ(p.Paper(), 9);
    // 4961 dots at 600 dpi are 210.01 mm.
    EXPECT_DOUBLE_EQ(p.PaperWidth(), 210);
    EXPECT_DOUBLE_EQ(p.PaperHeight(), 297);
    EXPECT_DOUBLE_EQ(p.DefPaperWidth(), 210);
    EXPECT_DOUBLE_EQ(p.LeftMargin(), 4);
    EXPECT_DOUBLE_EQ(p.TopMargin(), 5);
    EXPECT_DOUBLE_EQ(p.RightMargin(), 6);
    EXPECT_DOUBLE_EQ(p.BottomMargin(), 7);
    // Before any parameters are set, source and duplex both read -1, as the sample's defaults name
    // neither.
    EXPECT_EQ(p.Bin(), -1);
    EXPECT_EQ(p.Duplex(), -1);
}

TEST(dudPrinter, UnknownToThePrintServiceStaysUninitialised) {
    SamplePrinter p("gone", false);
    p.Init();
    EXPECT_FALSE(p.Initialized());
    // Nothing to program: the calls leave it as it was.
    p.SetPrintParams(9, 0, 0, poPortrait, 7, dmNone, 1);
    EXPECT_FALSE(p.Initialized());
}

TEST(dudPrinter, ProgramsCustomPapersInTenthsOfAMillimetre) {
    SamplePrinter p("sample");
    p.Init();
    p.SetPrintParams(256, 72, 200, poLandscape, 7, dmNone, 1);
    const TdudDeviceMode& m = p.DeviceMode();
    EXPECT_EQ(m.PaperSize, 256);
    // The device mode describes the sheet, so landscape swaps the sides: the width of 72 mm
    // becomes a length of 720 and the height of 200 mm a width of 2000. PaperWidth and PaperHeight
    // of the printer keep the values as passed.
    EXPECT_EQ(m.PaperLength, 720);
    EXPECT_EQ(m.PaperWidth, 2000);
    EXPECT_EQ(m.Orientation, 2);
    EXPECT_NE(m.Fields & DM_PAPERLENGTH, 0u);
    EXPECT_NE(m.Fields & DM_PAPERWIDTH, 0u);
    EXPECT_EQ(m.Collate, 0);
    EXPECT_EQ(p.Paper(), 256);
    EXPECT_EQ(p.Orientation(), poLandscape);
    // Landscape: the page lies 72 mm wide and 200 mm long on the sheet.
    EXPECT_DOUBLE_EQ(p.PaperWidth(), 72);
    EXPECT_DOUBLE_EQ(p.PaperHeight(), 200);

    // The order ticket: 72 mm wide, portrait, its own length.
    p.SetPrintParams(256, 72, 183.4, poPortrait, 7, dmNone, 1);
    // Portrait swaps nothing: 72 mm give a width of 720 and 183.4 mm a length of 1834.
    EXPECT_EQ(p.DeviceMode().PaperWidth, 720);
    EXPECT_EQ(p.DeviceMode().PaperLength, 1834);
    const gui::PrinterSettings s = p.Settings();
    // An empty Media means that the size goes out as millimetres, not as a paper name.
    EXPECT_TRUE(s.Media.empty());
    EXPECT_DOUBLE_EQ(s.Width, 72);
    EXPECT_DOUBLE_EQ(s.Height, 183.4);
    EXPECT_DOUBLE_EQ(p.PaperWidth(), 72);
    // The custom margin of 3 mm applies, not the 4 mm of A4.
    EXPECT_DOUBLE_EQ(p.LeftMargin(), 3);

    // A paper the printer does not list becomes a custom size; a listed one
    // is sent by its name.
    p.SetPrintParams(8, 297, 420, poPortrait, 7, dmNone, 1);
    EXPECT_EQ(p.DeviceMode().PaperSize, 256);
    p.SetPrintParams(9, 210, 297, poPortrait, 7, dmNone, 3);
    // The length of 4200 from the custom size just before must not linger once a listed paper is
    // chosen.
    EXPECT_EQ(p.DeviceMode().PaperLength, 0);
    EXPECT_EQ(p.Settings().Media, "iso_a4_210x297mm");
    EXPECT_EQ(p.Settings().Copies, 3);
}

// dmSimplex and dmNone both give code 1 and stay out of the field mask; only the two-sided modes
// are marked as set.
TEST(dudPrinter, DuplexAndSourceCodes) {
    struct Case {
        TdudDuplexMode Duplex;
        int Code;
        bool InMask;
    } cases[] = {{dmSimplex, 1, false}, {dmVertical, 2, true}, {dmHorizontal, 3, true}, {dmNone, 1, false}};
    for (const Case& c : cases) {
        // A new printer for each row, so that a mask bit set by one mode can't carry over to the
        // next.
        SamplePrinter fresh("sample");
        fresh.Init();
        // A listed paper needs no size; 0 by 0 is accepted with number 9.
        fresh.SetPrintParams(9, 0, 0, poPortrait, 7, c.Duplex, 1);
        EXPECT_EQ(fresh.DeviceMode().Duplex, c.Code) << c.Duplex;
        EXPECT_EQ((fresh.DeviceMode().Fields & DM_DUPLEX) != 0, c.InMask) << c.Duplex;
    }
    SamplePrinter p("sample");
    p.Init();
    // Source 7 means the printer's default; others are sent by keyword.
    p.SetPrintParams(9, 0, 0, poPortrait, 7, dmNone, 1);
    EXPECT_EQ(p.DeviceMode().DefaultSource, 7);
    EXPECT_TRUE(p.Settings().Source.empty());
    p.SetPrintParams(9, 0, 0, poPortrait, 4, dmNone, 1);
    EXPECT_EQ(p.Settings().Source, "manual");
}

TEST(dudPrinter, ViewParamsOfCustomSizesMeasureARealPaper) {
    SamplePrinter p("sample");
    p.Init();
    p.SetViewParams(256, 80, 120, poPortrait);
    EXPECT_EQ(p.Paper(), 256);
    EXPECT_DOUBLE_EQ(p.PaperWidth(), 80);
    EXPECT_DOUBLE_EQ(p.PaperHeight(), 120);
    // The margins are those of A4, which was measured for it.
    EXPECT_DOUBLE_EQ(p.LeftMargin(), 4);
    // The device mode keeps the real paper, 9, while Paper reports the custom size 256, so the two
    // may differ after SetViewParams.
    EXPECT_EQ(p.DeviceMode().PaperSize, 9);

    p.SetViewParams(9, 0, 0, poLandscape);
    EXPECT_EQ(p.Paper(), 9);
    // A listed paper is turned here: A4 in landscape measures 297 by 210. Custom sizes, in
    // contrast, are taken as passed.
    EXPECT_DOUBLE_EQ(p.PaperWidth(), 297);
    EXPECT_DOUBLE_EQ(p.PaperHeight(), 210);
    // A number the printer lacks is a custom size.
    p.SetViewParams(11, 148, 210, poPortrait);
    EXPECT_EQ(p.Paper(), 256);
    EXPECT_DOUBLE_EQ(p.PaperWidth(), 148);
}

TEST(dudVirtualPrinter, AnswersFromThePaperTable) {
    TdudVirtualPrinter p("Virtual", "");
    p.Init();
    // Number 11 is in the paper table, 148 by 210 mm, so the virtual printer knows it without a
    // size and turns it for landscape. The sample printer above lacks it and makes it custom.
    p.SetViewParams(11, 0, 0, poLandscape);
    EXPECT_EQ(p.Paper(), 11);
    EXPECT_DOUBLE_EQ(p.PaperWidth(), 210);
    EXPECT_DOUBLE_EQ(p.PaperHeight(), 148);
    EXPECT_DOUBLE_EQ(p.LeftMargin(), 5);
    // 48 is a gap in the table, so the paper becomes 256 with the size passed along.
    p.SetViewParams(48, 100, 50, poPortrait);
    EXPECT_EQ(p.Paper(), 256);
    EXPECT_DOUBLE_EQ(p.PaperWidth(), 100);
    p.SetPrintParams(256, 72, 300, poPortrait, 2, dmNone, 1);
    EXPECT_DOUBLE_EQ(p.PaperHeight(), 300);
    // The virtual printer keeps the source number it is given, though it prints nothing to a
    // queue.
    EXPECT_EQ(p.Bin(), 2);
}

TEST(dudPrinterCanvas, KeepsTheFontAtThePrinterResolution) {
    TdudVirtualPrinter p("Virtual", "");
    p.Init();
    TdudPrinterCanvas& c = p.Canvas();
    c.Font().SetName("Arial");
    c.Font().SetSize(10);
    const TSize size = c.TextExtent("Order ticket");
    EXPECT_EQ(c.Font().PixelsPerInch(), 600);
    // Measuring text must not alter the point size, although the font works at 600 dots per inch.
    EXPECT_EQ(c.Font().Size(), 10);
    // 10 points at 600 dpi: about 83 dots per line.
    EXPECT_GT(size.cy, 70);
    EXPECT_LT(size.cy, 110);
}
