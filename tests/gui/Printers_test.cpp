// Printer-name comparison and page measuring of the platform printer layer
// (no print service needed).
#include <gtest/gtest.h>

#include "gui/Printers.h"

using namespace gui;

TEST(PlatformPrinters, NamesCompareAsThePrintServiceDoes) {
    struct Case {
        const char* A;
        const char* B;
        bool Same;
    } cases[] = {
        {"mt-pdf", "MT-PDF", true},
        {"Padrão", "padrão", true},
        // Only ASCII letters ignore case: these are two different queues.
        {"Padrão", "PADRÃO", false},
        {"Laser", "Laser2", false},
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SamePrinterName(c.A, c.B), c.Same) << c.A << " / " << c.B;
}

TEST(PlatformPrinters, MeasuresListedPapersCustomSizesAndLandscape) {
    PrinterCapabilities caps;
    caps.DpiX = caps.DpiY = 600;
    caps.Papers.push_back(PrinterPaper{"iso_a4_210x297mm", "A4", 210, 297, 4, 5, 6, 7});
    caps.CustomLeftMargin = 1;
    caps.CustomTopMargin = 2;
    caps.CustomRightMargin = 3;
    caps.CustomBottomMargin = 4;

    PrinterSettings a4;
    a4.Media = "iso_a4_210x297mm";
    PrinterMetrics m;
    ASSERT_TRUE(MeasurePrinterPage(caps, a4, m));
    EXPECT_EQ(m.PhysicalWidth, 4961); // 210 mm at 600 dpi
    EXPECT_EQ(m.PhysicalHeight, 7016);
    EXPECT_EQ(m.PhysicalOffsetX, 94);  // 4 mm
    EXPECT_EQ(m.PhysicalOffsetY, 118); // 5 mm
    EXPECT_EQ(m.PrintableWidth, 4961 - 94 - 142);

    a4.Orientation = LandscapeOrientation;
    ASSERT_TRUE(MeasurePrinterPage(caps, a4, m));
    EXPECT_EQ(m.PhysicalWidth, 7016);
    EXPECT_EQ(m.PhysicalHeight, 4961);
    EXPECT_EQ(m.PhysicalOffsetX, 165); // the portrait bottom strip, 7 mm

    PrinterSettings ticket;
    ticket.Width = 72;
    ticket.Height = 200;
    ASSERT_TRUE(MeasurePrinterPage(caps, ticket, m));
    EXPECT_EQ(m.PhysicalWidth, 1701);
    EXPECT_EQ(m.PhysicalOffsetX, 24); // the custom-size margin, 1 mm

    // No size, or no resolution, cannot be measured.
    ticket.Width = 0;
    EXPECT_FALSE(MeasurePrinterPage(caps, ticket, m));
    caps.DpiX = 0;
    EXPECT_FALSE(MeasurePrinterPage(caps, a4, m));
}
