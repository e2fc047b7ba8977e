// Text objects at run time: bracketed expressions and their display
// formats, zero and repeated values, splitting, widths and the attribute
// text of prepared pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "framework/DateTime.h"
#include "framework/FormatSettings.h"
#include "framework/Streams.h"
#include "gui/RecordingCanvas.h"
#include "report/dudClass.h"
#include "report/dudDrawText.h"
#include "report/support/CanvasCoordinates.h"

namespace {

// A report with one memo at x 10 to 130, in Arial 10, its script prepared so that bracketed texts
// can be evaluated. The separators are fixed because the expected texts contain them.
struct MemoTest : ::testing::Test {
    std::unique_ptr<TdudReport> Report = std::make_unique<TdudReport>(nullptr);
    TdudReportPage* Page = nullptr;
    TdudMasterData* Band = nullptr;
    TdudMemoView* M = nullptr;
    // Copied when the fixture is constructed, before SetUp changes the shared settings; TearDown
    // puts them back for the tests that follow.
    TFormatSettings Saved = FormatSettings();

    void SetUp() override {
        Report->EngineOptions().NewSilentMode = simSilent;
        Page = new TdudReportPage(Report.get());
        Page->SetName("Page1");
        Band = new TdudMasterData(Page);
        Band->SetName("MasterData1");
        Band->SetBounds(0, 0, 300, 40);
        M = new TdudMemoView(Band);
        M->SetName("Memo1");
        M->SetBounds(10, 0, 120, 20);
        M->Font().SetName("Arial");
        M->Font().SetSize(10);
        FormatSettings().DecimalSeparator = '.';
        FormatSettings().ThousandSeparator = ',';
        ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
    }
    void TearDown() override { FormatSettings() = Saved; }

    // GetData replaces the template text by its result, so the template has to be set anew on each
    // call. State such as the last value shown carries over from one call to the next.
    std::string Fill(const std::string& Text) {
        M->SetText(Text);
        M->GetData();
        return M->Text();
    }
    // Adds formats until Index exists, then overwrites the kind and string of that one. Its
    // separators and the other formats stay as they were, which matters when a test calls this
    // repeatedly.
    TdudFormat& Format(TdudFormatKind Kind, const std::string& Str, int Index = 0) {
        while (M->Formats().Count() <= Index)
            M->Formats().Add();
        TdudFormat& f = *M->Formats().Items(Index);
        f.Kind = Kind;
        f.FormatStr = Str;
        return f;
    }
};

} // namespace

// A closing bracket without an opening one is plain text, and one inside quotes does not end the
// span. Adjacent spans are evaluated apart: 6 and 4 give "64".
TEST_F(MemoTest, ExpandsBracketedExpressions) {
    struct Case {
        std::string Text, Expected;
    } cases[] = {
        {"Total: [1 + 2]", "Total: 3"},
        {"no span ] here", "no span ] here"},
        {"[IIF(1 > 0, 'a]b', 'c')] and ['x' + ']']", "a]b and x]"},
        {"[2 * 3][4]", "64"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fill(c.Text), c.Expected) << c.Text;
}

TEST_F(MemoTest, DateAndTimeOfTheRunPrintTheDayOnce) {
    const std::string today = DateToStr(Date());
    const std::string s = Fill("[Date] [Time]");
    ASSERT_EQ(s.compare(0, today.size() + 1, today + " "), 0) << s;
    const std::string time = s.substr(today.size() + 1);
    // What follows the day and a blank is eight characters, such as 13:05:09, so the time does not
    // bring the date along a second time.
    EXPECT_EQ(time.size(), 8u) << s;
    EXPECT_EQ(time.find(FormatSettings().DateSeparator), std::string::npos) << s;
}

TEST_F(MemoTest, EachSpanTakesItsFormatAndLaterSpansTheLast) {
    Format(fkNumeric, "%2.2f", 0);
    Format(fkNumeric, "%2.1f", 1);
    // 2.25 with one decimal becomes 2.3, the half rounded up. The third span has no format of its
    // own and takes the second: 3.0.
    EXPECT_EQ(Fill("[1.5] [2.25] [3]"), "1.50 2.3 3.0");
    M->Formats().Clear();
    Format(fkNumeric, "%2.2f");
    EXPECT_EQ(Fill("[1.5] [2]"), "1.50 2.00");
}

// The value is a fraction on purpose: %d rounds 1234567.891 to 1234568, and does not cut it off or
// reject it.
TEST_F(MemoTest, NumericFormatsAndSeparators) {
    struct Case {
        std::string Format, Decimal, Thousand, Expected;
    } cases[] = {
        {"%2.2n", "", "", "1,234,567.89"},   {"%2.2n", ",", "", "1,234,567,89"},
        {"%2.2n", ",", ".", "1.234.567,89"}, {"#,##0.000", "", "", "1,234,567.891"},
        {"%d", "", "", "1234568"},
    };
    for (const Case& c : cases) {
        TdudFormat& f = Format(fkNumeric, c.Format);
        f.DecimalSeparator = c.Decimal;
        f.ThousandSeparator = c.Thousand;
        EXPECT_EQ(Fill("[1234567.891]"), c.Expected) << c.Format << " " << c.Decimal << c.Thousand;
    }
    // A text that is no number falls back to plain text.
    Format(fkNumeric, "%2.2f");
    EXPECT_EQ(Fill("['abc']"), "abc");
}

TEST_F(MemoTest, InlineFormatsAfterABlankAndNumberSign) {
    // The character between the width and the decimals, here a comma, becomes the decimal
    // separator: 12.5 gives "12,50".
    EXPECT_EQ(Fill("[12.5 #n%2,2f]"), "12,50");
    // The text for false comes first, the one for true after the comma.
    EXPECT_EQ(Fill("[1 > 0 #bno,yes]"), "yes");
    // A ")" after the sign keeps it part of the expression.
    EXPECT_EQ(Fill("[Length('a #b)')]"), "5");
}

TEST_F(MemoTest, BooleanFormatsPickTheTextAfterTheCommaForTrue) {
    Format(fkBoolean, "Não,Sim");
    EXPECT_EQ(Fill("[1 = 1]"), "Sim");
    EXPECT_EQ(Fill("[1 = 2]"), "Não");
    // A value that is no boolean takes the text for false.
    EXPECT_EQ(Fill("['x']"), "Não");
}

TEST_F(MemoTest, HideZerosBlanksNumbersButNotTexts) {
    M->HideZeros = true;
    // Values very near zero count as zero, while 0.5 is shown. The quoted '0' is a string and is
    // left alone.
    EXPECT_EQ(Fill("[0.00005]"), "");
    EXPECT_EQ(Fill("['0']"), "0");
    EXPECT_EQ(Fill("[0.5]"), "0.5");
}

TEST_F(MemoTest, SuppressRepeatedBlanksEqualConsecutiveValues) {
    M->SuppressRepeated = true;
    // The order matters, as each call compares with the one before; a braced list is evaluated
    // from left to right. The last "A" shows again because its predecessor was "B".
    const std::vector<std::string> shown = {Fill("A"), Fill("A"), Fill("B"), Fill("B"), Fill("A")};
    EXPECT_EQ(shown, (std::vector<std::string>{"A", "", "B", "", "A"}));
    // Without this the next "A" would repeat the last one and come out blank.
    M->ClearLastValue();
    EXPECT_EQ(Fill("A"), "A");
}

TEST_F(MemoTest, TemplateTextComesBackAfterPrinting) {
    M->SetText("[1 + 1]");
    // Keeps the template text that AfterPrint restores; GetData overwrites it in between.
    M->BeforePrint();
    M->GetData();
    EXPECT_EQ(M->Text(), "2");
    M->AfterPrint();
    EXPECT_EQ(M->Text(), "[1 + 1]");
}

TEST_F(MemoTest, HighlightsApplyTheFirstTrueConditionUntilAfterPrint) {
    TdudHighlight* h = M->Highlights().Add();
    h->Condition = "1 = 1";
    // Lets the highlight's font take the place of the memo's own; the colour set next is what the
    // test looks for.
    h->ApplyFont = true;
    h->Font().SetColor(clRed);
    M->BeforePrint();
    M->GetData();
    EXPECT_EQ(M->Font().Color(), clRed);
    M->AfterPrint();
    EXPECT_NE(M->Font().Color(), clRed);
}

TEST_F(MemoTest, HeightsAndSplitting) {
    M->SetText("one\r\ntwo\r\nthree");
    // Three lines of 15.28 pixels and the gaps above and below.
    EXPECT_DOUBLE_EQ(M->CalcHeight(), 48);
    // Less than one line of 15.28, which is the 13.28 of the font and the default spacing of 2.
    M->SetHeight(10);
    M->InitPart();
    // Not even one line fits: the whole height is left for the next part.
    EXPECT_DOUBLE_EQ(M->DrawPart(), 10);
    EXPECT_EQ(M->FPartMemo, "one\r\ntwo\r\nthree\r\n");
    // Two lines take 30.56 and fit, a third would need 45.84. The first two stay in the text and
    // the rest waits in FPartMemo, which ends with a line break where the text does not.
    M->SetHeight(33);
    M->SetText("one\r\ntwo\r\nthree");
    M->InitPart();
    M->DrawPart();
    EXPECT_EQ(M->Text(), "one\r\ntwo");
    EXPECT_EQ(M->FPartMemo, "three\r\n");
}

// A line spacing below minus the line height (13.28 pixels in Arial 10)
// would start each line above the one before: it is refused, whether code
// or a template gives it. One a hair above it splits across pages with
// every line in the first part, where the split threw std::out_of_range;
// and two lines drawn at a zoom of 1e9 stay within the canvas's range.
TEST_F(MemoTest, ALineSpacingBelowMinusTheLineHeightIsRefused) {
    // NaN compares false with everything, so a plain "less than the minimum" test would let it
    // pass; it has to be refused explicitly.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double Value;
        const char* Text; // as a template stores it
        bool Taken;
    } cases[] = {
        {2, "2", true},          {-13.28, "-13.28", true}, {-13.28 + 1e-9, "-13.279999999", true},
        {-13.3, "-13.3", false}, {-100, "-100", false},    {nan, "NaN", false},
        {-inf, "-INF", false},
    };
    // Differs from the default of 2, so the value is written to the template, where the loop swaps
    // it for each case's text.
    M->LineSpacing = 5;
    TStringStream saved("");
    Report->SaveToStream(saved);
    const std::string stored = saved.DataString();
    const std::string five = "LineSpacing=\"5\"";
    const size_t at = stored.find(five);
    ASSERT_NE(at, std::string::npos) << stored;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Assigned directly, without the check in SetLineSpacing, so that a refused call can be
        // seen to leave the old value standing.
        M->LineSpacing = 5;
        if (c.Taken) {
            M->SetLineSpacing(c.Value);
            EXPECT_EQ(M->LineSpacing, c.Value);
        } else {
            EXPECT_THROW(M->SetLineSpacing(c.Value), EConvertError);
            EXPECT_EQ(M->LineSpacing, 5);
        }
        std::string text = stored;
        // Works on a copy, so the position found in the stored text stays valid for each case.
        text.replace(at, five.size(), std::string("LineSpacing=\"") + c.Text + "\"");
        TdudReport loaded(nullptr);
        loaded.EngineOptions().NewSilentMode = simSilent;
        TStringStream in(text);
        loaded.LoadFromStream(in);
        auto* memo = dynamic_cast<TdudMemoView*>(loaded.FindObject("Memo1"));
        ASSERT_NE(memo, nullptr);
        // A refused value does not make LoadFromStream throw; the loading goes on, the memo
        // exists, and the refusal is read from the report's errors.
        const std::string errors = loaded.Errors().Text();
        // Named by the property, or by the value when it is no number.
        const bool named = errors.find("LineSpacing") != std::string::npos ||
                           errors.find(std::string("'") + c.Text + "' is not a valid floating point value") !=
                               std::string::npos;
        EXPECT_EQ(named, !c.Taken) << errors;
        if (c.Taken) {
            EXPECT_NEAR(memo->LineSpacing, c.Value, 1e-8);
        } else {
            // The loaded memo is a new object, so a refused value leaves it at 2 and not at the 5
            // of the memo that was saved.
            EXPECT_EQ(memo->LineSpacing, 2) << "the default kept";
        }
    }

    // A refused spacing is shown as given, and the least one so that the
    // two are seen apart (-13.281 showed as "-13.28" beside "-13.28").
    const struct {
        double Value;
        const char* Shown;
    } refused[] = {{-13.281, "-13.281"}, {-13.2800001, "-13.2800001"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Shown);
        try {
            M->SetLineSpacing(c.Value);
            ADD_FAILURE() << "taken";
        } catch (const EConvertError& e) {
            const std::string m = e.Message(),
                              head = std::string("Invalid property value LineSpacing=\"") + c.Shown + "\" (";
            ASSERT_EQ(m.substr(0, head.size()), head) << m;
            const size_t end = m.find(" or more)");
            ASSERT_NE(end, std::string::npos) << m;
            // The message ends in the least spacing accepted, followed by "or more)". Read back as
            // a number it must lie above the refused value, or rounding has made the two look
            // alike.
            EXPECT_LT(c.Value, dudStrToFloat(m.substr(head.size(), end - head.size()))) << m;
        }
    }

    // Leaves a step of about 1e-9 pixels from line to line, so three lines take almost no height
    // and the first part holds them all.
    M->SetLineSpacing(-13.28 + 1e-9);
    M->SetHeight(40);
    M->SetText("one\r\ntwo\r\nthree");
    M->InitPart();
    ASSERT_NO_THROW(M->DrawPart());
    EXPECT_EQ(M->Text(), "one\r\ntwo\r\nthree");
    EXPECT_EQ(M->FPartMemo, "");

    M->SetLineSpacing(2);
    M->SetText("one\r\ntwo");
    TRecordingCanvas canvas;
    // The second line starts about 15.28 pixels down, which at this scale is some 1.5e10 and far
    // beyond a 32-bit int. The coordinates drawn have to stay within 2 to the power of 30 either
    // way.
    M->Draw(canvas, 1e9, 1e9, 0, 0);
    for (long long v : reporttest::CoordinatesOf(canvas))
        EXPECT_LE(std::llabs(v), 1 << 30) << v;
}

TEST_F(MemoTest, AutoWidthKeepsTheRightEdgeOfARightAlignedMemo) {
    M->AutoWidth = true;
    M->HAlign = haRight;
    M->SetText("AB");
    TRecordingCanvas canvas;
    // Drawing is what resizes the memo. Its right edge stays at 10 + 120 = 130, so the left one
    // moves to 130 - 21.6 = 108.4.
    M->Draw(canvas, 1, 1, 0, 0);
    // 110 dots are 17.6 pixels, plus the gaps.
    EXPECT_DOUBLE_EQ(M->Width(), 17.6 + 4);
    EXPECT_DOUBLE_EQ(M->Left() + M->Width(), 130);
}

TEST_F(MemoTest, AttributeTextCarriesTheTextAndThePartState) {
    auto* original = new TdudMemoView(Band);
    original->SetName("Memo2");
    M->SetText("a \"b\"");
    M->HAlign = haCenter;
    M->LastParaBreak = true;
    // Diff writes what differs from the original, with quotes escaped, and also changes the memo:
    // the paragraph flags move on for the next part, so a second call would not start from the
    // same state.
    const std::string diff = M->Diff(original);
    EXPECT_NE(diff.find(" HAlign=\"2\""), std::string::npos) << diff;
    EXPECT_NE(diff.find(" u=\"a &#34;b&#34;\""), std::string::npos) << diff;
    EXPECT_NE(diff.find(" LastParaBreak=\"1\""), std::string::npos) << diff;
    // The next part starts inside a paragraph.
    EXPECT_TRUE(M->FirstParaBreak);
    EXPECT_FALSE(M->LastParaBreak);
}

TEST_F(MemoTest, PageCountMarkersAreFilledInWhenDrawn) {
    M->SetText("[Page#] of [TOTALPAGES#]");
    M->GetData();
    // The page number is known at this point, the total is not. Its marker stays in the text, in
    // its standard spelling, until Draw puts in the number from SetTotalPages.
    EXPECT_EQ(M->Text(), "1 of [TotalPages#]");
    M->SetTotalPages(7);
    TRecordingCanvas canvas;
    M->Draw(canvas, 1, 1, 0, 0);
    EXPECT_EQ(M->Text(), "1 of 7");
}
