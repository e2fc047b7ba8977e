// The text renderer measured with the Liberation fonts: line breaking,
// heights, split texts, tags and hyphenation, and drawing positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "framework/Strings.h"
#include "gui/RecordingCanvas.h"
#include "report/dudDrawText.h"
#include "report/dudVectorCanvas.h"
#include "report/support/CanvasCoordinates.h"

namespace {

// Lays Text out in a rectangle Width pixels wide (96 per inch) in Arial
// 10 and answers the lines.
struct Layout {
    TdudDrawText& D = dudDrawText();
    TFont Font;
    Layout() {
        Font.SetName("Arial");
        Font.SetSize(10);
    }
    double LineSpacing = 2;
    // Sets the renderer up (the caller holds no lock: tests run on one
    // thread) and lays Text out.
    int Rotation = 0;
    void Set(const std::string& Text, int Width, bool WordBreak = false, bool Tags = false,
             int Height = 1000) {
        TStringList list;
        list.SetText(Text);
        D.SetFont(Font);
        D.SetOptions(true, Tags, Rotation, true, true, WordBreak, false);
        D.SetGaps(0, 0, LineSpacing);
        const TRect r{0, 0, Width, Height};
        D.SetDimensions(1, 1, 1, r, r);
        D.SetText(list);
    }
    std::vector<std::string> Lines(const std::string& Text, int Width, bool WordBreak = false,
                                   bool Tags = false) {
        Set(Text, Width, WordBreak, Tags);
        std::vector<std::string> out;
        for (int i = 0; i < D.LineCount(); ++i)
            out.push_back(D.Line(i));
        return out;
    }
};

} // namespace

using Lines = std::vector<std::string>;

// Arial 10 at 600 dots per inch: "A" and "B" are 55 dots wide, "C" 60, a
// blank 23; a 42-pixel line holds 262 dots.
TEST(TextLayout, BreaksLinesAtBlanksOrWhereTheLineIsFull) {
    struct Case {
        std::string Text;
        int Width;
        Lines Expected;
    } cases[] = {
        {"AAAA BBBB CCCC", 42, {"AAAA", "BBBB", "CCCC"}},
        {"AAAA BBBB CCCC", 1000, {"AAAA BBBB CCCC"}},
        // A word longer than the line is cut at the last character that fits.
        {"AAAAAAAAA", 42, {"AAAA", "AAAA", "A"}},
        // A character wider than the line still makes a line of its own.
        {"WWW", 3, {"W", "W", "W"}},
        // An empty source line is a line holding a blank.
        {"A\r\n\r\nB", 100, {"A", " ", "B"}},
    };
    Layout l;
    for (const Case& c : cases)
        EXPECT_EQ(l.Lines(c.Text, c.Width), c.Expected) << c.Text;
}

TEST(TextLayout, ParagraphFlagsMarkFirstAndLastLinesOfEachSourceLine) {
    Layout l;
    l.Set("AAAA BBBB CCCC\r\nX", 42);
    ASSERT_EQ(l.D.LineCount(), 4);
    EXPECT_EQ(l.D.LineFlags(0), dudParaStart);
    EXPECT_EQ(l.D.LineFlags(1), 0);
    EXPECT_EQ(l.D.LineFlags(2), dudParaEnd);
    EXPECT_EQ(l.D.LineFlags(3), dudParaStart | dudParaEnd);
    l.D.SetParaBreaks(true, true);
    EXPECT_EQ(l.D.LineFlags(0), 0);
    EXPECT_EQ(l.D.LineFlags(3), dudParaStart);
}

TEST(TextLayout, BlanksInsideNoWrapRunsAreNoBreakPoints) {
    Layout l;
    const Lines free = l.Lines("AAAA BBBB", 42, false, true);
    const Lines kept = l.Lines("<nowrap>AAAA BBBB</nowrap>", 42, false, true);
    EXPECT_EQ(free, (Lines{"AAAA", "BBBB"}));
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept[0].substr(0, 5), "AAAA ");
}

TEST(TextLayout, RussianWordsAreHyphenatedAtSyllablesWithWordBreak) {
    Layout l;
    const std::string word = "программирование";
    const Lines cut = l.Lines(word, 40);
    const Lines hyphenated = l.Lines(word, 40, true);
    ASSERT_GT(hyphenated.size(), 1u);
    EXPECT_NE(cut[0].back(), '-');
    std::string joined;
    for (size_t i = 0; i < hyphenated.size(); ++i) {
        std::string line = hyphenated[i];
        if (i + 1 < hyphenated.size()) {
            ASSERT_EQ(line.back(), '-') << line;
            line.pop_back();
        }
        joined += line;
    }
    EXPECT_EQ(joined, word);
}

TEST(TextLayout, HeightsFollowTheEmHeightAndTheLineSpacing) {
    Layout l;
    l.Set("one\r\ntwo\r\nthree", 200);
    // 10 points at 600 dots per inch are 83 dots, 13.28 pixels.
    EXPECT_NEAR(l.D.LineHeight(), 15.28, 1e-9);
    EXPECT_NEAR(l.D.CalcHeight(), 3 * 15.28, 1e-9);
    l.LineSpacing = -2;
    l.Set("one\r\ntwo", 200);
    EXPECT_NEAR(l.D.CalcHeight(), 2 * 11.28 + 2, 1e-9);
}

TEST(TextLayout, UnusedSpaceReportsAnExactFitAsAlmostNothing) {
    Layout l;
    l.LineSpacing = 1.72; // 15 pixels a line
    struct Case {
        int Height;
        double Unused;
    } cases[] = {{29, 0.0001}, {35, 6}, {10, 0}};
    for (const Case& c : cases) {
        l.Set("a\r\nb\r\nc", 200, false, false, c.Height);
        EXPECT_NEAR(l.D.UnusedSpace(), c.Unused, 1e-9) << c.Height;
    }
}

TEST(TextLayout, SplitsTheTextThatDoesNotFitTheRectangle) {
    Layout l;
    l.LineSpacing = 1.72;
    l.Set("L1\r\nL2\r\nL3", 200, false, false, 29);
    bool paraBreak = true;
    EXPECT_EQ(l.D.GetOutBoundsText(paraBreak), "L3\r\n");
    EXPECT_FALSE(paraBreak);
    EXPECT_EQ(l.D.GetInBoundsText(), "L1\r\nL2\r\n");
    // A paragraph cut inside continues without its leading blank.
    l.Set("AAAA BBBB CCCC", 42, false, false, 29);
    EXPECT_EQ(l.D.GetOutBoundsText(paraBreak), "CCCC\r\n");
    EXPECT_TRUE(paraBreak);
    l.Set("L1", 200, false, false, 29);
    EXPECT_EQ(l.D.GetOutBoundsText(paraBreak), "");
    EXPECT_EQ(l.D.GetInBoundsText(), "L1\r\n");
}

TEST(TextLayout, AlignmentPlacesTheLineInsideTheRectangle) {
    Layout l;
    TRecordingCanvas canvas;
    TVectorCanvas vc;
    struct Case {
        TdudHAlign Align;
        std::string Text;
        int Width;
    } cases[] = {{haLeft, "AB", 200}, {haRight, "AB", 200}, {haCenter, "AB", 200}, {haBlock, "AB CD EF", 45}};
    for (const Case& c : cases) {
        vc.Clear();
        l.Set(c.Text, c.Width);
        l.D.VC = &vc;
        l.D.DrawText(canvas, c.Align, vaTop, ulmNone);
        l.D.VC = nullptr;
        ASSERT_GE(vc.Count(), 1);
        const TVector_ExtTextOut& run = *vc.Items(0);
        switch (c.Align) {
        case haLeft:
            EXPECT_EQ(run.X, 0);
            break;
        case haRight:
            EXPECT_EQ(run.X + run.TextLength(), 200);
            break;
        case haCenter:
            EXPECT_NEAR(run.X + run.TextLength() / 2.0, 100, 1);
            break;
        case haBlock:
            // The blank takes the whole remaining width plus one unit; the
            // last line of the paragraph stays left.
            EXPECT_EQ(run.Str, "AB CD");
            EXPECT_EQ(run.X + run.TextLength(), 46);
            EXPECT_EQ(vc.Items(vc.Count() - 1)->X, 0);
            break;
        }
    }
}

TEST(TextLayout, LinesAreDrawnAtTheirAdvanceWithCharacterPositionsFromTheReferenceLayout) {
    Layout l;
    TRecordingCanvas canvas;
    TVectorCanvas vc;
    l.Set("AB\r\nCD", 200);
    l.D.VC = &vc;
    l.D.DrawText(canvas, haLeft, vaTop, ulmNone);
    l.D.VC = nullptr;
    ASSERT_EQ(vc.Count(), 2);
    // At scale 1 a line advances by round(2) + 13 pixels, the block height
    // round(2 x 15.28) = 31 spreads the one left-over pixel.
    EXPECT_EQ(vc.Items(0)->Y, 0);
    EXPECT_EQ(vc.Items(1)->Y, 16);
    // 55 + 55 dots are 17.6 pixels: 18, spread over the two characters.
    EXPECT_EQ(vc.Items(0)->TextLength(), 18);
    EXPECT_EQ(vc.Items(0)->Str, "AB");
    EXPECT_EQ(vc.Items(0)->Options, ETO_CLIPPED);
}

// A line spacing a hair above minus the line height (13.28 pixels in Arial
// 10) makes the step from line to line almost nothing: every line fits,
// where the count of lines that fit (4e10) passed what an int holds and the
// split then read lines that are not there. A rectangle of negative height
// holds none.
TEST(TextLayout, AnyLineSpacingAndHeightSplitWithinTheLinesThereAre) {
    Layout l;
    struct Case {
        double LineSpacing;
        int Height;
        std::string Out, In;
    } cases[] = {
        {-13.28 + 1e-9, 40, "", "a\r\nb\r\nc\r\n"}, {-13.28 + 1e-12, 1000, "", "a\r\nb\r\nc\r\n"},
        {-13.28, 40, "", "a\r\nb\r\nc\r\n"},        {2, 20, "b\r\nc\r\n", "a\r\n"},
        {2, -100, "a\r\nb\r\nc\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.LineSpacing << " in " << c.Height);
        l.LineSpacing = c.LineSpacing;
        l.Set("a\r\nb\r\nc", 200, false, false, c.Height);
        const double unused = l.D.UnusedSpace();
        EXPECT_TRUE(unused >= 0 && unused <= std::max(c.Height + 1, 0)) << unused;
        bool paraBreak = false;
        EXPECT_EQ(l.D.GetOutBoundsText(paraBreak), c.Out);
        EXPECT_EQ(l.D.GetInBoundsText(), c.In);
    }
}

// At any zoom the lines are placed and underlined within the canvas's
// range, one below the other: at a zoom of 1e9 each advance is held near
// the end of the range, and adding two of them (for the height a WYSIWYG
// text spreads) or moving line after line ran past what an int holds.
TEST(TextLayout, LinesAtAnAbsurdZoomStayInOrderWithinTheCanvasRange) {
    Layout l;
    const long long limit = 1 << 30;
    for (const double zoom : {1.0, 1e3, 1e9}) {
        for (const char* text : {"AB\r\nCD", "1\r\n2\r\n3\r\n4\r\n5"}) {
            for (const TdudVAlign valign : {vaTop, vaCenter, vaBottom}) {
                SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", valign " << valign << ", " << text);
                l.Set(text, 200, false, false, 100);
                const TRect original{0, 0, 200, 100};
                const auto scaled = [&](double v) {
                    return static_cast<int>(std::min(v * zoom, static_cast<double>(1 << 29)));
                };
                l.D.SetDimensions(zoom, zoom, 1, original, TRect{0, 0, scaled(200), scaled(100)});
                TRecordingCanvas canvas;
                TVectorCanvas vc;
                l.D.VC = &vc;
                l.D.DrawText(canvas, haLeft, valign, ulmUnderlinesAll);
                l.D.VC = nullptr;
                ASSERT_EQ(vc.Count(), l.D.LineCount());
                for (int i = 0; i < vc.Count(); ++i) {
                    EXPECT_LE(std::llabs(vc.Items(i)->Y), limit) << "line " << i;
                    if (i > 0) {
                        EXPECT_GE(vc.Items(i)->Y, vc.Items(i - 1)->Y) << "line " << i;
                    }
                }
                for (long long v : reporttest::CoordinatesOf(canvas))
                    EXPECT_LE(std::llabs(v), limit) << v;
            }
        }
    }
}

// "Underlines all" rules the text's rectangle at every line step. With a
// step of about one pixel (a line spacing of -12.48 in Arial 10) a text
// ten million pixels high drew ten million rules on every paint, print and
// export, whatever part of it could be seen: only the rules the canvas can
// show are drawn, each where it was.
namespace {

// The rows of the rules drawn, in order.
std::vector<int> RuleRows(const TRecordingCanvas& Canvas) {
    std::vector<int> rows;
    for (const std::string& call : Canvas.CallsOf("Line ")) {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (std::sscanf(call.c_str(), "Line %d,%d,%d,%d", &x1, &y1, &x2, &y2) == 4 && y1 == y2)
            rows.push_back(y1);
    }
    return rows;
}

} // namespace

TEST(TextLayout, UnderlinesOfAllAreDrawnOnlyWhereTheCanvasShowsThem) {
    Layout l;
    l.LineSpacing = -12.48;
    struct Case {
        const char* Text;
        TdudVAlign VAlign;
    } cases[] = {{"a", vaTop}, {"a\r\nb", vaCenter}, {"a", vaBottom}, {"", vaTop}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.Text << "\", valign " << c.VAlign);
        // A text 3000 pixels high drawn whole, then within a clip.
        l.Set(c.Text, 200, false, false, 3000);
        TRecordingCanvas whole;
        l.D.DrawText(whole, haLeft, c.VAlign, ulmUnderlinesAll);
        const std::vector<int> all = RuleRows(whole);
        ASSERT_GT(all.size(), 2000u);
        for (const TRect clip :
             {TRect{0, 1000, 200, 1400}, TRect{50, -100, 150, 10}, TRect{0, 2990, 200, 5000}}) {
            SCOPED_TRACE(testing::Message() << "clip " << clip.Top << ".." << clip.Bottom);
            TRecordingCanvas clipped;
            clipped.IntersectClipRect(clip);
            l.D.DrawText(clipped, haLeft, c.VAlign, ulmUnderlinesAll);
            const std::vector<int> drawn = RuleRows(clipped);
            std::vector<int> expected;
            for (int row : all)
                if (row >= clip.Top - 2 && row < clip.Bottom + 2) expected.push_back(row);
            std::vector<int> seen;
            for (int row : drawn)
                if (row >= clip.Top - 2 && row < clip.Bottom + 2) seen.push_back(row);
            EXPECT_EQ(seen, expected) << "the rules inside the clip are drawn where they were";
            EXPECT_LE(drawn.size(), expected.size() + 8) << "next to none outside it";
        }

        // Ten million pixels high: as many rules as the clip has rows.
        l.Set(c.Text, 200, false, false, 10000000);
        TRecordingCanvas tall;
        tall.IntersectClipRect(TRect{0, 5000000, 200, 5001000});
        l.D.DrawText(tall, haLeft, c.VAlign, ulmUnderlinesAll);
        const std::vector<int> rows = RuleRows(tall);
        EXPECT_GE(rows.size(), 900u);
        EXPECT_LE(rows.size(), 1010u);
    }
}

// With nothing to clip it (an export draws a whole page) the page's own
// surface bounds the rules.
TEST(TextLayout, UnderlinesOfAllStayWithinThePageWithoutAClip) {
    Layout l;
    l.LineSpacing = -12.48;
    l.Set("a", 200, false, false, 10000000);
    TRecordingCanvas page;
    page.SetSurface(TRect{0, 0, 200, 1100});
    l.D.DrawText(page, haLeft, vaTop, ulmUnderlinesAll);
    const std::vector<int> rows = RuleRows(page);
    EXPECT_GE(rows.size(), 1000u);
    EXPECT_LE(rows.size(), 1110u);
    for (int row : rows)
        EXPECT_TRUE(row >= -2 && row <= 1102) << row;
}

// ---- Tags ---------------------------------------------------------------------------------

namespace {

struct Expanded {
    std::string Text;
    std::vector<TdudHTMLTag> Tags;
};

Expanded Expand(const std::string& S, bool Allow = true) {
    TdudHTMLTagsList list;
    list.AllowTags = Allow;
    list.SetDefaults(clBlack, 10, 0);
    std::u32string s = report_detail::Utf8ToUtf32(S);
    list.ExpandHTMLTags(s);
    Expanded e{report_detail::Utf32ToUtf8(s), {}};
    for (int i = 0; list.Count() > 0 && i < list.Items(0)->Count(); ++i)
        e.Tags.push_back(*list.Items(0)->Items(i));
    return e;
}

} // namespace

TEST(TextTags, BoldTagsLeaveTheWordWithBoldCharacters) {
    const Expanded e = Expand("<b>bold</b>");
    EXPECT_EQ(e.Text, "bold");
    ASSERT_EQ(e.Tags.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e.Tags[static_cast<size_t>(i)].Position, 4 + i);
        EXPECT_TRUE(e.Tags[static_cast<size_t>(i)].Style & FontStyle(fsBold));
    }
    EXPECT_FALSE(e.Tags[0].Default);
    EXPECT_TRUE(e.Tags[1].Default);
}

TEST(TextTags, OverlappingTagsReopenTheOuterOne) {
    const Expanded e = Expand("<b>x<i>y</b>z</i>");
    EXPECT_EQ(e.Text, "xyz");
    ASSERT_EQ(e.Tags.size(), 3u);
    EXPECT_EQ(e.Tags[1].Style, FontStyle(fsBold) | FontStyle(fsItalic));
    EXPECT_EQ(e.Tags[2].Style, FontStyle(fsItalic));
}

TEST(TextTags, ColoursSizesAndLiteralAngleBrackets) {
    struct Case {
        std::string Source;
        std::string Text;
        TColor Color;
        int Size;
    } cases[] = {
        {"<font color=\"#FF0000\">r</font>", "r", clRed, 10},
        {"<font color=Blue>b</font>", "b", clBlue, 10},
        {"<font color=#FF0000>r</font>", "<font color=#FF0000>r", clBlack, 10},
        {"<font color=nocolour>r</font>", "<font color=nocolour>r", clBlack, 10},
        {"<sub>2</sub>", "2", clBlack, 7},
        {"a < b", "a < b", clBlack, 10},
    };
    for (const Case& c : cases) {
        const Expanded e = Expand(c.Source);
        EXPECT_EQ(e.Text, c.Text) << c.Source;
        ASSERT_FALSE(e.Tags.empty());
        EXPECT_EQ(e.Tags.front().Color, c.Color) << c.Source;
        EXPECT_EQ(e.Tags.front().Size, c.Size) << c.Source;
    }
}

TEST(TextTags, OnlyTagsBecomeOneBlankAndTagsOffKeepEverything) {
    const Expanded only = Expand("<b></b>");
    EXPECT_EQ(only.Text, " ");
    EXPECT_EQ(only.Tags.size(), 1u);
    const Expanded off = Expand("<b>x</b>", false);
    EXPECT_EQ(off.Text, "<b>x</b>");
    for (const TdudHTMLTag& t : off.Tags)
        EXPECT_TRUE(t.Default);
    const Expanded nowrap = Expand("<nowrap>a b</nowrap> c");
    EXPECT_TRUE(nowrap.Tags[1].DontWRAP);
    EXPECT_FALSE(nowrap.Tags[4].DontWRAP);
}

TEST(TextTags, IncArraySpreadsIncrementsByHalving) {
    std::vector<int> a(4, 0);
    IncArray(a, 0, 3, 3, 1);
    EXPECT_EQ(a, (std::vector<int>{1, 0, 1, 1}));
    std::vector<int> b(5, 0);
    IncArray(b, 0, 4, 0, 1);
    EXPECT_EQ(b, std::vector<int>(5, 0));
}

TEST(TextTags, RussianSyllableBreaks) {
    EXPECT_TRUE(BreakRussianWord(U"КОТ").empty());
    // МА-МА; a doubled consonant is split between its letters: КАС-СА.
    EXPECT_EQ(BreakRussianWord(U"МАМА"), std::vector<int>{2});
    EXPECT_EQ(BreakRussianWord(U"КАССА"), std::vector<int>{3});
}

TEST(TextLayout, TurnedTextIsLaidOutAlongTheHeightAndAdvancesAlongX) {
    Layout l;
    l.Rotation = 90;
    l.Set("AAAA BBBB CCCC", 1000, false, false, 42);
    ASSERT_EQ(l.D.LineCount(), 3);
    TRecordingCanvas canvas;
    TVectorCanvas vc;
    l.D.VC = &vc;
    l.D.DrawText(canvas, haLeft, vaTop, ulmNone);
    l.D.VC = nullptr;
    ASSERT_EQ(vc.Count(), 3);
    // Turned by 90 degrees the text starts at the bottom left corner.
    EXPECT_EQ(vc.Items(0)->Y, 42);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(vc.Items(i)->Y, 42);
        EXPECT_GT(vc.Items(i)->X, vc.Items(i - 1)->X);
    }
    l.Rotation = 0;
}
