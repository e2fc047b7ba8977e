// Dot-matrix objects: the cell grid their setters snap to, commands as
// bytes, text cut to its box, and the character output of a page.
#include <gtest/gtest.h>

#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "gui/RecordingCanvas.h"
#include "report/dudClass.h"
#include "report/dudDMP.h"
#include "report/dudDesignRegistry.h"
#include "report/dudTypInfo.h"

namespace {

// Checks dot-matrix report objects against a cell of 9.6 by 17 units, from single snapped
// coordinates up to the characters a whole page sends out. SetUp registers the classes first and
// then builds a page with one band of 297.6 by 68, which is 31 columns by 4 rows. The tests put
// memos, lines and commands on that band and read them back one by one, or turn the page into
// text. The last test sends such objects through a saved report instead.
struct DotMatrix : ::testing::Test {
    std::unique_ptr<TdudDMPPage> Page;
    TdudBand* Band = nullptr;
    void SetUp() override {
        gui::EnsureGuiApplication();
        dudRegisterDMPClasses();
        Page = std::make_unique<TdudDMPPage>(nullptr);
        Band = new TdudMasterData(Page.get());
        Band->SetBounds(0, 0, 297.6, 68);
    }
    // Callers pass multiples of 9.6 and 17, so the box they name already lies on the grid. The
    // memo is returned for further settings such as HAlign.
    TdudDMPMemoView* Text(const std::string& S, double Left, double Top, double Width, double Height) {
        auto* m = new TdudDMPMemoView(Band);
        m->SetBounds(Left, Top, Width, Height);
        m->SetText(S);
        return m;
    }
};

} // namespace

TEST_F(DotMatrix, TheViewsAreOfferedToDesignToolsUnderTheDotMatrixCategory) {
    const struct {
        const char* Class;
        int Image;
    } expected[] = {{"TdudDMPMemoView", 2}, {"TdudDMPLineView", 5}, {"TdudDMPCommand", 21}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.Class);
        int found = 0;
        for (int i = 0; i < dudObjects().Count(); ++i) {
            const TdudObjectItem& item = dudObjects().Items(i);
            // An item may have no class, as category headings do, so this is tested before Name()
            // is called.
            if (!item.ClassRef || item.ClassRef->Name() != e.Class) continue;
            ++found;
            EXPECT_EQ(item.ButtonImageIndex, e.Image);
            EXPECT_EQ(item.Category, dudCat(ctDMP));
        }
        // SetUp registers the classes again for each test, so a count of one also shows that
        // repeating it adds no items.
        EXPECT_EQ(found, 1);
    }
    // The page is a page, not an object of the palette.
    EXPECT_EQ(dudObjects().ImageIndexOf(TdudDMPPage::StaticClassInfo()), -1);
}

TEST_F(DotMatrix, ObjectsSnapToTheCellGrid) {
    auto* memo = new TdudDMPMemoView(Band);
    auto* line = new TdudDMPLineView(Band);
    auto* cmd = new TdudDMPCommand(Band);
    struct Case {
        const char* What;
        std::function<void(double)> Set;
        std::function<double()> Get;
        double Given, Expected;
    } cases[] = {
        {"memo left", [&](double v) { memo->SetLeft(v); }, [&] { return memo->Left(); }, 50, 48},
        {"memo top", [&](double v) { memo->SetTop(v); }, [&] { return memo->Top(); }, 30, 34},
        {"memo width", [&](double v) { memo->SetWidth(v); }, [&] { return memo->Width(); }, 100, 96},
        {"memo height", [&](double v) { memo->SetHeight(v); }, [&] { return memo->Height(); }, 30, 34},
        // Lines run through the middle of a cell.
        {"line left", [&](double v) { line->SetLeft(v); }, [&] { return line->Left(); }, 50, 52.8},
        {"line left before the page", [&](double v) { line->SetLeft(v); }, [&] { return line->Left(); }, -50,
         -52.8},
        {"line top", [&](double v) { line->SetTop(v); }, [&] { return line->Top(); }, 30, 25.5},
        {"line width", [&](double v) { line->SetWidth(v); }, [&] { return line->Width(); }, 100, 96},
        {"command left", [&](double v) { cmd->SetLeft(v); }, [&] { return cmd->Left(); }, 12, 9.6},
        {"command top", [&](double v) { cmd->SetTop(v); }, [&] { return cmd->Top(); }, 26, 34},
    };
    for (const Case& c : cases) {
        c.Set(c.Given);
        EXPECT_NEAR(c.Get(), c.Expected, 1e-9) << c.What;
    }
    // A right-aligned text keeps the cell it starts in.
    memo->SetAlign(baRight);
    // 57 / 9.6 = 5.94 would round to column 6 at 57.6; with baRight the fraction is dropped, which
    // leaves column 5.
    memo->SetLeft(57);
    EXPECT_NEAR(memo->Left(), 48, 1e-9);

    // The paper snaps as well: 80 * fr01cm is about 302.4, or 31.5 columns, and 31 whole columns
    // make 297.6.
    Page->SetPaperWidth(80);
    EXPECT_NEAR(Page->PaperWidth() * fr01cm, 297.6, 1e-6);
    EXPECT_NEAR(Page->PaperWidth(), 78.74, 0.01);
}

// Text with # holds decimal codes, so #27 is \x1b; other text is read as pairs of hex digits in
// either case.
TEST_F(DotMatrix, CommandsBecomeTheirBytes) {
    TdudDMPCommand cmd(nullptr);
    struct Case {
        const char* Command;
        std::string Bytes;
    } cases[] = {
        {"#27#64", std::string("\x1b\x40")},
        {"#13#10", "\r\n"},
        {"0D0A", "\r\n"},
        {"1b40", std::string("\x1b\x40")},
        // A last odd character is no byte.
        {"0D0", "\r"},
        {"#0", std::string(1, '\0')},
        {"", ""},
    };
    for (const Case& c : cases) {
        cmd.Command = c.Command;
        EXPECT_EQ(cmd.ToChr(), c.Bytes) << c.Command;
    }
    // In turn: a number without digits, a letter in a decimal code, a value above 255, and a
    // letter that is no hex digit. The assignment itself must not throw; the error comes from
    // ToChr.
    for (const char* bad : {"#27##64", "#2x", "#300", "1G"}) {
        cmd.Command = bad;
        EXPECT_THROW(cmd.ToChr(), EConvertError) << bad;
    }
}

TEST_F(DotMatrix, TextIsCutToItsBoxInCharacters) {
    // The box is 10 columns by 2 rows, so two lines lose their ends and the third line is dropped.
    auto* memo = Text("Refrigerante lata\r\nSegunda linha\r\nTerceira", 0, 0, 96, 34);
    EXPECT_EQ(memo->GetoutBoundText(), "Refrigeran\r\nSegunda li\r\n");
    memo->SetText("Pão de queijo");
    // Ten characters are kept although they take eleven bytes in UTF-8, because ã is one column.
    EXPECT_EQ(memo->GetoutBoundText(), "Pão de que\r\n");
}

TEST_F(DotMatrix, APageBecomesRowsOfCharactersWithCommandsInPlace) {
    auto* init = new TdudDMPCommand(Band);
    init->Command = "#27#64";
    // 31 columns less 7 letters leave 24, so 12 blanks precede the word. The command in the same
    // row adds bytes but takes no column.
    Text("COMANDA", 0, 0, 297.6, 17)->HAlign = haCenter;
    auto* rule = new TdudDMPLineView(Band);
    rule->SetBounds(0, 17, 96, 0);
    auto* side = new TdudDMPLineView(Band);
    // Column 5, from row 1 down to row 3; the rule meets it in row 1.
    side->SetBounds(48, 17, 0, 34);
    Text("Café", 0, 34, 96, 17);
    // The box covers columns 20 to 30, so the four characters stand in 27 to 30.
    Text("1,50", 192, 34, 105.6, 17)->HAlign = haRight;
    auto* cut = new TdudDMPCommand(Band);
    cut->Command = "1D5600";
    // 51 / 17 is row 3, the last of the band. These bytes include a zero, which the expected
    // literal keeps only through its s suffix.
    cut->SetTop(51);
    Page->LeftMargin = Page->TopMargin = 0;
    // Rows end in CR LF without trailing blanks; the page in a form feed;
    // where the rule meets the side line they cross; text goes out in
    // code page 1252.
    using namespace std::string_literals;
    EXPECT_EQ(dudDMPPageText(Page.get()), "\x1b@            COMANDA\r\n"
                                          "-----+-----\r\n"
                                          "Caf\xe9 |                     1,50\r\n"
                                          "\x1dV\x00     |\r\n"
                                          "\f"s);
}

TEST_F(DotMatrix, AFramedTextIsFramedBetweenTheCells) {
    auto* memo = Text("", 48, 34, 96, 17);
    // The frame runs half a cell outside the box, so it falls in the cells around the text and not
    // on the text.
    memo->Frame().SetTyp(dudBit(ftLeft) | dudBit(ftRight) | dudBit(ftTop) | dudBit(ftBottom));
    TRecordingCanvas canvas;
    memo->Draw(canvas, 1, 1, 0, 0);
    std::string calls;
    for (const auto& c : canvas.Calls())
        calls += c + "\n";
    // 48 - 4.8, 34 - 8.5, 144 + 4.8 and 51 + 8.5, rounded.
    EXPECT_NE(calls.find("43,26"), std::string::npos) << calls;
    EXPECT_NE(calls.find("149,60"), std::string::npos) << calls;
}

TEST_F(DotMatrix, TemplatesWithDotMatrixObjectsLoadAgain) {
    TdudReport report(nullptr);
    auto* page = new TdudDMPPage(&report);
    page->SetName("Page1");
    page->SetFontStyle(dudBit(fsxBold) | dudBit(fsxCondensed));
    auto* band = new TdudMasterData(page);
    band->SetName("MasterData1");
    auto* memo = new TdudDMPMemoView(band);
    memo->SetName("Texto");
    memo->TruncOutboundText = false;
    auto* cmd = new TdudDMPCommand(band);
    cmd->SetName("Corte");
    cmd->Command = "#27#105";
    new TdudDMPLineView(band);
    TMemoryStream saved;
    report.SaveToStream(saved);
    // Saving leaves the stream at its end, and loading reads from the current position.
    saved.SetPosition(0);
    TdudReport loaded(nullptr);
    loaded.LoadFromStream(saved);
    auto* p = dynamic_cast<TdudDMPPage*>(loaded.FindObject("Page1"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->FontStyle(), dudBit(fsxBold) | dudBit(fsxCondensed));
    // Only the dot-matrix style was set; the ordinary font takes its bold from it.
    EXPECT_TRUE(p->Font().Style() & FontStyle(fsBold));
    auto* m = dynamic_cast<TdudDMPMemoView*>(loaded.FindObject("Texto"));
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->TruncOutboundText);
    EXPECT_EQ(m->Font().Name(), "Courier New");
    auto* c = dynamic_cast<TdudDMPCommand*>(loaded.FindObject("Corte"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ToChr(), "\x1bi");
}
