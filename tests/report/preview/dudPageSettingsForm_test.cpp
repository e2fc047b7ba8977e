// The page settings dialog on a stand-in printer: what it shows of a page
// in the designer's unit, how the custom paper turns with the sheet, what
// OK writes back, and that a value that is no number changes nothing.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <filesystem>
#include <unistd.h>

#include "framework/IniFiles.h"
#include "gui/Application.h"
#include "platform/ScopeExit.h"
#include "report/dudClass.h"
#include "report/preview/dudPageSettingsForm.h"
#include "report/preview/dudPrinter.h"

namespace {

// A radio button takes a click on its indicator or its caption only; the
// middle of the button may lie past a short caption.
const QPoint OnIndicator(6, 8);

// A printer with three fixed papers, so the tests do not depend on an installed one. The order
// matters: a test steps from Custom down to Letter with one key press.
class PaperPrinter : public TdudVirtualPrinter {
public:
    using TdudVirtualPrinter::TdudVirtualPrinter;
    void Init() override {
        // The base fills in its own papers first; they are cleared afterwards, so the list holds
        // just the three below.
        TdudVirtualPrinter::Init();
        FPapers->Clear();
        // Only the first pair spells out its type; the others take theirs from it. The paper
        // number travels with the name as the string's object.
        for (auto [name, number] : {std::pair{"Custom", DMPAPER_USER}, {"Letter", 1}, {"A4", DMPAPER_A4}})
            FPapers->AddObject(name, NumberObject(number));
    }
};

struct PageSettings : ::testing::Test {
    // The printers in use before the test, kept so that TearDown can put them back.
    std::unique_ptr<TdudPrinters> Old;
    std::unique_ptr<TdudReportPage> Page;
    std::vector<std::string> Messages;

    void SetUp() override {
        gui::EnsureWidgetApplication();
        dudInitializeReportEngine();
        // These functions replace the queries to the operating system, so the printer list is the
        // same on each machine.
        preview_detail::PrinterSystem s;
        s.EnumPrinters = [] { return std::vector<std::string>{"Balcão"}; };
        s.DefaultPrinter = [] { return std::string("Balcão"); };
        s.CreatePrinter = [](const std::string& Name,
                             const std::string& Port) -> std::unique_ptr<TdudCustomPrinter> {
            return std::make_unique<PaperPrinter>(Name, Port);
        };
        Old = dudSetPrinters(std::make_unique<TdudPrinters>(s));
        dudPrinters()->SetPrinterIndex(0);
        Page = std::make_unique<TdudReportPage>(nullptr);
        Page->SetSizeAndDimensions(DMPAPER_A4, 210, 297);
        Page->LeftMargin = Page->TopMargin = Page->RightMargin = Page->BottomMargin = 10;
        // The handler answers in place of a message box, which would otherwise wait for a click.
        // It captures the fixture, so TearDown has to remove it before the fixture goes.
        gui::SetMessageHandler([this](const std::string& Text, gui::TMsgDlgType, unsigned) {
            Messages.push_back(Text);
            return mrOk;
        });
    }
    void TearDown() override {
        gui::SetMessageHandler(nullptr);
        dudSetPrinters(std::move(Old));
    }

    // Shows the dialog, lets Act work on it once it shows, answers the
    // dialog's result.
    int Run(TdudPageSettingsForm& Form, std::function<void(TdudPageSettingsForm&)> Act) {
        // ShowModal does not return until the dialog closes, so the work has to come from a timer
        // started beforehand. Act must end by closing the dialog, or see to it that something
        // later does.
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            TdudPageSettingsForm* f = TdudPageSettingsForm::Current();
            if (!f || !f->Showing()) return;
            // Stopped before Act runs, because Act may process events, and another tick would then
            // start it a second time.
            timer.stop();
            Act(*f);
        });
        timer.start(20);
        return Form.ShowModal();
    }
};

} // namespace

TEST_F(PageSettings, ShowsThePageInInchesAndStoresMillimetres) {
    const std::string path = "/tmp/pagesettings-" + std::to_string(getpid()) + ".ini";
    TMemIniFile ini(path);
    // The dialog takes its unit from the designer's saved preferences; without this entry it would
    // show centimetres, as the tests below do.
    ini.WriteInteger("Form5.TdudDesignerForm", "Units", duInches);
    TdudPageSettingsForm form(nullptr, Page.get(), nullptr);
    form.ReadPreferences(ini);
    const int result = Run(form, [](TdudPageSettingsForm& f) {
        EXPECT_EQ(f.Caption(), "Page Settings");
        EXPECT_EQ(f.SizeCB->Text(), "A4");
        // 210 mm / 25.4 = 8.27 inches, rounded to two decimals.
        EXPECT_EQ(f.WidthE->Text(), "8.27");
        EXPECT_EQ(f.UnitL1->Caption(), "in");
        EXPECT_TRUE(f.PortraitRB->Checked());
        // A width typed by hand no longer fits A4, so the paper choice turns to Custom. OK then
        // stores 8.5 * 25.4 = 215.9 mm.
        f.WidthE->SetText("8.5");
        EXPECT_EQ(f.SizeCB->Text(), "Custom");
        f.MarginLeftE->SetText("1");
        f.OKB->Click();
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_NEAR(Page->PaperWidth(), 215.9, 1e-9);
    EXPECT_NEAR(Page->LeftMargin, 25.4, 1e-9);
    EXPECT_FALSE(form.GetNeedRebuild());
    std::filesystem::remove(path);
}

TEST_F(PageSettings, ReadingRightToLeftItsControlsAreMirroredOnceAtTheFirstShow) {
    gui::ApplicationSettings::SetBiDiMode(gui::bdRightToLeft);
    // The reading direction is global; this sets it back however the test ends, so later tests are
    // not mirrored.
    platform::ScopeExit backToLeftToRight([] { gui::ApplicationSettings::SetBiDiMode(gui::bdLeftToRight); });
    TdudPageSettingsForm form(nullptr, Page.get(), nullptr);
    // Two showings of the same window: the second does not mirror it back.
    for (int showing = 0; showing < 2; ++showing) {
        Run(form, [](TdudPageSettingsForm& f) {
            // 316 wide: the group boxes keep their width, 316 - 4 - 307 = 5;
            // inside a box (307 wide) the width edit moves to 307 - 64 - 45.
            EXPECT_EQ(f.SizeL->Left(), 5);
            EXPECT_EQ(f.WidthE->Left(), 198);
            EXPECT_EQ(f.WidthE->Top(), 46);
            // A mirrored left is the parent's width minus the old left minus the control's own
            // width, here 307 - 212 - 40 = 55. OK and Cancel are measured against the form's 316
            // instead, giving 91 and 11.
            EXPECT_EQ(f.MarginRightE->Left(), 307 - 212 - 40);
            EXPECT_EQ(f.OKB->Left(), 316 - 150 - 75);
            EXPECT_EQ(f.CancelB->Left(), 316 - 230 - 75);
            f.CancelB->Click();
        });
    }
    // Set back by hand as well, since the second form must be created and shown while the
    // direction is left to right.
    gui::ApplicationSettings::SetBiDiMode(gui::bdLeftToRight);
    TdudPageSettingsForm plain(nullptr, Page.get(), nullptr);
    Run(plain, [](TdudPageSettingsForm& f) {
        EXPECT_EQ(f.SizeL->Left(), 4);
        EXPECT_EQ(f.OKB->Left(), 150);
        f.CancelB->Click();
    });
}

TEST_F(PageSettings, AnUnknownPaperShowsAsCustomAndTurnsWithTheSheet) {
    Page->SetSizeAndDimensions(DMPAPER_USER, 100, 150);
    TdudPageSettingsForm form(nullptr, Page.get(), nullptr);
    Run(form, [](TdudPageSettingsForm& f) {
        EXPECT_EQ(f.SizeCB->Text(), "Custom");
        // The page holds millimetres and the dialog shows centimetres here: 100 mm reads 10.
        EXPECT_EQ(f.WidthE->Text(), "10");
        EXPECT_EQ(f.HeightE->Text(), "15");
        // A real click, so the button's own change handling runs and swaps width and height.
        QTest::mouseClick(f.LandscapeRB->Widget(), Qt::LeftButton, {}, OnIndicator);
        EXPECT_EQ(f.WidthE->Text(), "15");
        EXPECT_EQ(f.HeightE->Text(), "10");
        QTest::mouseClick(f.PortraitRB->Widget(), Qt::LeftButton, {}, OnIndicator);
        EXPECT_EQ(f.WidthE->Text(), "10");
        // A standard paper takes the printer's size for it.
        QTest::keyClick(f.SizeCB->Widget(), Qt::Key_Down);
        EXPECT_EQ(f.SizeCB->Text(), "Letter");
        // Letter is 8.5 by 11 inches: 21.59 by 27.94 cm.
        EXPECT_EQ(f.WidthE->Text(), "21.59");
        EXPECT_EQ(f.HeightE->Text(), "27.94");
        f.ApplyToAllRB->SetChecked(true);
        f.CancelB->Click();
    });
    // The answer follows the "apply to all" choice even after Cancel, so a caller has to look at
    // the dialog's result too.
    EXPECT_TRUE(form.GetNeedRebuild());
    // Cancel wrote nothing.
    EXPECT_DOUBLE_EQ(Page->PaperWidth(), 100);
    EXPECT_EQ(Page->PaperSize(), DMPAPER_USER);
}

TEST_F(PageSettings, AValueThatIsNoNumberChangesNothingAndKeepsTheDialogOpen) {
    TdudPageSettingsForm form(nullptr, Page.get(), nullptr);
    const int result = Run(form, [&](TdudPageSettingsForm& f) {
        QTest::mouseClick(f.LandscapeRB->Widget(), Qt::LeftButton, {}, OnIndicator);
        f.MarginBottomE->SetText("two");
        f.OKB->Click();
        // The check waits until the event loop has run, since only then would a dialog that had
        // accepted OK be gone. The form outlives Act, as ShowModal is still running, so f stays
        // valid here.
        QTimer::singleShot(100, [&] {
            EXPECT_TRUE(f.Showing());
            EXPECT_EQ(Messages.size(), 1u);
            // The landscape choice was valid by itself, yet it is not written either: one bad
            // field holds back the whole page.
            EXPECT_EQ(Page->Orientation(), poPortrait);
            EXPECT_DOUBLE_EQ(Page->PaperWidth(), 210);
            f.MarginBottomE->SetText("2");
            f.OKB->Click();
        });
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(Page->Orientation(), poLandscape);
    // Turning the sheet swaps the A4 sides, so the width is now 297. The corrected margin of 2 cm
    // is stored as 20 mm.
    EXPECT_DOUBLE_EQ(Page->PaperWidth(), 297);
    EXPECT_DOUBLE_EQ(Page->BottomMargin, 20);
}
