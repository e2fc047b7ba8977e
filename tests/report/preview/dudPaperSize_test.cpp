// The paper a page may have: any real paper, from the shortest side a page
// takes up to the longest, is kept as given; a side that is shorter, not a
// number or beyond that bound is refused whether code or a template gives
// it, a prepared report that claims such a page is measured and drawn
// within the range the canvas can take, and the preview's zoom to such a
// page's width or to the whole page stays within range.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "gui/RecordingCanvas.h"
#include "report/dudClass.h"
#include "report/dudEngine.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewForm.h"
#include "report/preview/dudPreviewPages.h"
#include "report/support/CanvasCoordinates.h"
#include "support/TestSupport.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const struct Side {
    const char* Text; // as a template stores it
    double Value;
    bool Taken;
} kSides[] = {
    {"210", 210, true}, // A4
    {"1", 1, true},     // the shortest side a page takes
    {"0.99", 0.99, false},
    {"0", 0, false},
    {"50000", 50000, true},  // a 50 m roll
    {"10000000", 1e7, true}, // the longest side a page takes
    {"10000000.5", 1e7 + 0.5, false},
    {"1000000000", 1e9, false},
    {"1E20", 1e20, false},
    {"-1", -1, false},
    {"NaN", kNaN, false},
    {"INF", kInf, false},
    {"-INF", -kInf, false},
};

// Halves to even, as a page rounds its pixels.
long long Pixels(double Millimetres) {
    return static_cast<long long>(std::nearbyint(Millimetres * fr01cm));
}

// A template of a 100 x 100 mm page with a title band and a memo.
std::string Template() {
    TdudReport source(nullptr);
    auto* page = new TdudReportPage(&source);
    page->SetName("Page1");
    page->SetSizeAndDimensions(256, 100, 100);
    auto* title = new TdudReportTitle(page);
    title->SetName("Titulo");
    title->SetBounds(0, 0, 300, 30);
    auto* memo = new TdudMemoView(title);
    memo->SetName("Texto");
    memo->SetBounds(0, 0, 100, 20);
    memo->SetText("texto");
    TStringStream saved("");
    source.SaveToStream(saved);
    return saved.DataString();
}

void ReplaceOnce(std::string& Text, const std::string& From, const std::string& To) {
    const size_t at = Text.find(From);
    ASSERT_NE(at, std::string::npos) << Text;
    Text.replace(at, From.size(), To);
}

// The template prepared by aReport (which keeps them), its pages saved as
// text; empty, with the failure reported, when it cannot be prepared.
std::string PreparedPages(TdudReport& aReport) {
    aReport.EngineOptions().NewSilentMode = simSilent;
    TStringStream in(Template());
    aReport.LoadFromStream(in);
    if (!aReport.PrepareReport()) {
        ADD_FAILURE() << aReport.Errors().Text();
        return {};
    }
    auto* pages = dynamic_cast<TdudPreviewPages*>(aReport.PreviewPages());
    if (pages == nullptr) {
        ADD_FAILURE() << "the report has no preview pages";
        return {};
    }
    TMemoryStream saved;
    pages->SaveToStream(saved);
    saved.SetPosition(0);
    return saved.ReadRemaining();
}

// Prepared pages whose page of 100 x 100 mm claims aWidth x aHeight.
std::string WithSides(std::string aPages, const std::string& aWidth, const std::string& aHeight) {
    ReplaceOnce(aPages, "PaperWidth=\"100\"", "PaperWidth=\"" + aWidth + "\"");
    ReplaceOnce(aPages, "PaperHeight=\"100\"", "PaperHeight=\"" + aHeight + "\"");
    return aPages;
}

} // namespace

TEST(PaperSize, ASideSetFromCodeIsTakenWithinTheBoundOrRefusedChangingNothing) {
    for (const Side& s : kSides) {
        SCOPED_TRACE(s.Text);
        for (const char* which : {"PaperWidth", "PaperHeight", "SetSizeAndDimensions"}) {
            SCOPED_TRACE(which);
            TdudReport report(nullptr);
            auto* page = new TdudReportPage(&report);
            page->SetSizeAndDimensions(256, 100, 120);
            auto set = [&] {
                if (std::string(which) == "PaperWidth")
                    page->SetPaperWidth(s.Value);
                else if (std::string(which) == "PaperHeight")
                    page->SetPaperHeight(s.Value);
                else
                    page->SetSizeAndDimensions(256, s.Value, s.Value);
            };
            const bool height = std::string(which) == "PaperHeight";
            if (s.Taken) {
                set();
                EXPECT_EQ(height ? page->PaperHeight() : page->PaperWidth(), s.Value);
                EXPECT_EQ(static_cast<long long>(height ? page->Height() : page->Width()), Pixels(s.Value));
                continue;
            }
            try {
                set();
                ADD_FAILURE() << "taken";
            } catch (const EConvertError& e) {
                EXPECT_NE(std::string(e.what()).find("(1 to 10000000 mm)"), std::string::npos) << e.what();
            }
            EXPECT_EQ(page->PaperWidth(), 100);
            EXPECT_EQ(page->PaperHeight(), 120);
            EXPECT_EQ(static_cast<long long>(page->Width()), Pixels(100));
            EXPECT_EQ(page->PaperSize(), 256);
        }
    }
}

// A template's side out of range is listed among the errors by name; the
// page keeps a paper it can have and the rest of the template loads,
// prepares and draws.
TEST(PaperSize, ATemplatesSideOutOfRangeIsListedAndTheRestLoads) {
    gui::EnsureGuiApplication();
    dudRegisterEngine();
    dudRegisterPreviewPages();
    const std::string stored = Template();
    for (const Side& s : kSides) {
        SCOPED_TRACE(s.Text);
        for (const char* name : {"PaperWidth", "PaperHeight"}) {
            SCOPED_TRACE(name);
            std::string text = stored;
            ReplaceOnce(text, std::string(name) + "=\"100\"", std::string(name) + "=\"" + s.Text + "\"");
            TdudReport report(nullptr);
            report.EngineOptions().NewSilentMode = simSilent;
            TStringStream in(text);
            report.LoadFromStream(in);
            auto* page = dynamic_cast<TdudReportPage*>(report.FindObject("Page1"));
            ASSERT_NE(page, nullptr);
            ASSERT_NE(report.FindObject("Texto"), nullptr);
            const double side = std::string(name) == "PaperWidth" ? page->PaperWidth() : page->PaperHeight();
            if (s.Taken) {
                EXPECT_EQ(report.Errors().Count(), 0) << report.Errors().Text();
                EXPECT_EQ(side, s.Value);
            } else {
                // Named by the property, or by the value when it is no number.
                const std::string errors = report.Errors().Text();
                EXPECT_TRUE(errors.find(name) != std::string::npos ||
                            errors.find(std::string("'") + s.Text +
                                        "' is not a valid floating point value") != std::string::npos)
                    << errors;
                EXPECT_GE(side, 0);
                EXPECT_LE(side, dudMaxPaperSide);
            }
            // Preparing reads the template again: the page is another then.
            const double width = page->PaperWidth(), height = page->PaperHeight();
            if (height > 1000) continue; // a long page prepares as any other
            ASSERT_TRUE(report.PrepareReport()) << report.Errors().Text();
            auto* pages = dynamic_cast<TdudPreviewPages*>(report.PreviewPages());
            ASSERT_NE(pages, nullptr);
            const TPoint size = pages->GetPageSize(0);
            EXPECT_EQ(size.X, Pixels(width));
            EXPECT_EQ(size.Y, Pixels(height));
        }
    }
}

// A prepared report is a file too: a page in it that claims a side beyond
// the bound is measured at the bound, and drawn at any zoom without a
// coordinate the canvas cannot offset.
TEST(PaperSize, APreparedPageOfAnyClaimedSizeIsMeasuredAndDrawnWithinRange) {
    gui::EnsureGuiApplication();
    dudRegisterEngine();
    dudRegisterPreviewPages();
    TdudReport report(nullptr);
    const std::string prepared = PreparedPages(report);
    ASSERT_FALSE(prepared.empty());

    const long long bound = Pixels(dudMaxPaperSide);
    for (const Side& s : kSides) {
        SCOPED_TRACE(s.Text);
        TdudReport other(nullptr);
        TdudPreviewPages loaded(&other);
        TStringStream in(WithSides(prepared, s.Text, s.Text));
        loaded.LoadFromStream(in);
        ASSERT_EQ(loaded.GetCount(), 1);
        const TPoint size = loaded.GetPageSize(0);
        for (int side : {size.X, size.Y}) {
            EXPECT_GE(side, 0);
            EXPECT_LE(side, bound);
        }
        if (s.Taken) {
            EXPECT_EQ(size.X, Pixels(s.Value));
        }
        for (double zoom : {1.0, 1e3, 1e9}) {
            TRecordingCanvas recording;
            loaded.DrawPage(0, recording, zoom, zoom, 0, 0);
            for (long long v : reporttest::CoordinatesOf(recording))
                EXPECT_LE(std::llabs(v), 1 << 30) << v << " at zoom " << zoom;
        }
    }
}

// The preview zooms to a page's width or shows it whole by its size as a
// prepared report claims it: a page a few millimetres wide and 10 km long
// made the zoom to its width give a page taller than an int holds (and
// one of no width, refused now, an infinite zoom). The zoom stays finite,
// the page within the pixels the preview lays out, and a real page fills
// the width as before.
TEST(PaperSize, ThePreviewsZoomToAnyPreparedPageStaysWithinRange) {
    gui::EnsureGuiApplication();
    dudRegisterEngine();
    dudRegisterPreviewPages();
    testsupport::TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    TdudReport report(nullptr);
    const std::string prepared = PreparedPages(report);
    ASSERT_FALSE(prepared.empty());

    report.PreviewOptions().Maximized = false;
    TdudPreviewForm form(nullptr);
    form.Init(&report);
    form.SetBounds(0, 0, 900, 700);
    form.Show();
    QTest::qWait(20);
    TdudPreview& preview = *form.Preview;
    const struct {
        const char* Width;
        const char* Height;
    } cases[] = {
        {"100", "100"}, {"1", "10000000"}, {"3.5", "10000000"}, {"1", "1"}, {"10000000", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Width) + " x " + c.Height + " mm");
        framework::WriteFileBytes(dir.File("page.dup3"), WithSides(prepared, c.Width, c.Height));
        preview.LoadFromFile(dir.File("page.dup3"));
        ASSERT_EQ(preview.PageCount(), 1);
        const TPoint size = preview.GetPreviewPages()->GetPageSize(0);
        ASSERT_EQ(size.X, Pixels(std::atof(c.Width)));
        for (TdudZoomMode mode : {zmPageWidth, zmWholePage}) {
            SCOPED_TRACE(mode == zmPageWidth ? "page width" : "whole page");
            preview.SetZoomMode(mode);
            const double zoom = preview.Zoom();
            ASSERT_TRUE(std::isfinite(zoom)) << zoom;
            EXPECT_GT(zoom, 0);
            EXPECT_LE(zoom * std::max(size.X, size.Y), 1 << 29);
            const TRect r = preview.Workspace()->PageBounds(0);
            EXPECT_GE(r.Right - r.Left, 0);
            EXPECT_GE(r.Bottom - r.Top, 0);
            if (std::string(c.Width) == "100" && mode == zmPageWidth) {
                EXPECT_NEAR(zoom * size.X,
                            preview.Workspace()->Width() - TdudScrollWin::ScrollBarWidth() - 26, 1);
            }
        }
    }
    unsetenv("XDG_CONFIG_HOME");
}
