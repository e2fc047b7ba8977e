// The designer base window and the duplicate-names prompt that template
// inheritance shows: what each answer does to the report, and that a
// cancelled inheritance leaves the report as it was.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <thread>

#include "framework/IniFiles.h"
#include "gui/Application.h"
#include "report/dudClass.h"
#include "report/preview/dudDesigner.h"
#include "report/preview/dudPreviewPages.h"
#include "support/NullDesigner.h"
#include "support/TestSupport.h"

namespace {

using testsupport::NullDesigner;

// Answers the prompt once it shows: OK with the delete or rename choice,
// or Cancel. Keep it alive while the prompt may show.
class PromptAnswer {
public:
    // The prompt blocks the code that raises it, so the answer has to come from a timer that fires
    // inside the prompt's own event loop. Create this object before the call that may prompt.
    explicit PromptAnswer(TdudDuplicatesAnswer Answer) {
        gui::EnsureWidgetApplication();
        FTimer = std::make_unique<QTimer>();
        QObject::connect(FTimer.get(), &QTimer::timeout, [this, Answer] {
            TdudInheritErrorForm* f = TdudInheritErrorForm::Current();
            // The form may not exist yet, or exist without being visible. In both cases the timer
            // tries again 20 ms later.
            if (!f || !f->Showing()) return;
            // Stopped before the clicks, so a tick arriving while the prompt closes cannot answer
            // a second time.
            FTimer->stop();
            Shown = true;
            // Deleting is already selected when the prompt opens, so only renaming needs a choice
            // before OK.
            if (Answer == daRename) QTest::mouseClick(f->RenameRB->Widget(), Qt::LeftButton);
            QTest::mouseClick((Answer == daCancel ? f->CancelB : f->OkB)->Widget(), Qt::LeftButton);
        });
        FTimer->start(20);
    }
    bool Shown = false;

private:
    // Owned here, so the timer and its connection end with this object and the callback cannot run
    // on a destroyed one.
    std::unique_ptr<QTimer> FTimer;
};

void MakeParent(const std::string& file) {
    TdudReport parent(nullptr);
    auto* page = new TdudReportPage(&parent);
    page->SetName("Page1");
    auto* title = new TdudReportTitle(page);
    title->SetName("Title");
    auto* memo = new TdudMemoView(title);
    memo->SetName("Caption");
    memo->SetText("Parent");
    parent.SaveToFile(file);
}

// A report of its own with a memo named as one of the parent's.
void MakeChild(TdudReport& report, const std::string& file) {
    // Silent mode does not hold back the duplicates prompt: the tests below still expect it to
    // show for this report.
    report.EngineOptions().NewSilentMode = simSilent;
    report.FileName = file;
    auto* page = new TdudReportPage(&report);
    // The page has the same name as the parent's as well. The band's name is unique, so the tests
    // can find the report's own part after inheriting.
    page->SetName("Page1");
    auto* band = new TdudMasterData(page);
    band->SetName("Data1");
    auto* memo = new TdudMemoView(band);
    memo->SetName("Caption");
    memo->SetText("Child");
}

} // namespace

TEST(InheritErrorForm, OffersDeleteByDefaultWithItsTexts) {
    gui::EnsureWidgetApplication();
    TdudInheritErrorForm form(nullptr);
    EXPECT_EQ(form.Caption(), "Error");
    EXPECT_EQ(form.MessageL->Caption(),
              "Base and inherited reports have duplicate objects. What should we do?");
    EXPECT_EQ(form.DeleteRB->Caption(), "Delete duplicates");
    EXPECT_EQ(form.RenameRB->Caption(), "Rename duplicates");
    EXPECT_TRUE(form.DeleteRB->Checked());
    EXPECT_FALSE(form.RenameRB->Checked());
    EXPECT_EQ(form.OkB->ModalResult(), mrOk);
    EXPECT_EQ(form.CancelB->ModalResult(), mrCancel);
    EXPECT_EQ(form.ClientWidth(), 256);
    EXPECT_EQ(form.ClientHeight(), 152);
    // The warning sign sits in the middle of its area.
    TBitmap& area = form.PaintBox1->Picture().Bitmap();
    EXPECT_EQ(area.Pixel(10, 25), clYellow);
    EXPECT_EQ(area.Pixel(16, 14), clBlack);
}

TEST(InheritErrorForm, TheQuestionWrapsWithinTheWindowAndShowsWhole) {
    gui::EnsureWidgetApplication();
    TdudInheritErrorForm form(nullptr);
    form.Show();
    QTest::qWait(20);
    auto* label = static_cast<QLabel*>(form.MessageL->Widget());
    EXPECT_TRUE(label->wordWrap());
    const TControl& m = *form.MessageL;
    EXPECT_EQ(m.Left(), 60);
    EXPECT_EQ(m.Width(), 185);
    // 60 + 185 = 245, which leaves 11 of the 256 pixels free on the right.
    EXPECT_LE(m.Left() + m.Width(), form.ClientWidth());
    // Every line fits in the label, and the label ends above the choices.
    EXPECT_LE(label->heightForWidth(m.Width()), m.Height());
    // Without this check a text that fits on one line would pass the height test above and show
    // nothing about wrapping.
    EXPECT_GT(label->heightForWidth(m.Width()), label->fontMetrics().lineSpacing()) << "more than one line";
    EXPECT_LE(m.Top() + m.Height(), form.DeleteRB->Top());
}

TEST(InheritErrorForm, ReadingRightToLeftItsControlsAreMirrored) {
    gui::EnsureWidgetApplication();
    struct Case {
        gui::TBiDiMode Mode;
        // Message is 185 wide, so 60 becomes 256 - 60 - 185 = 11. OK moves from 48 to 133, which
        // fits a width of 75, and Cancel from 128 to 53 likewise.
        int Image, Message, Delete, Ok, Cancel;
    };
    // The client area is 256 wide: a control at x and w wide moves to 256 - x - w.
    for (Case c :
         {Case{gui::bdLeftToRight, 12, 60, 12, 48, 128}, Case{gui::bdRightToLeft, 212, 11, 15, 133, 53}}) {
        // The form takes its direction when it is created, so the setting is needed only around
        // the constructor. It is put back before the checks so that later tests start from left to
        // right.
        gui::ApplicationSettings::SetBiDiMode(c.Mode);
        TdudInheritErrorForm form(nullptr);
        gui::ApplicationSettings::SetBiDiMode(gui::bdLeftToRight);
        EXPECT_EQ(form.PaintBox1->Left(), c.Image) << c.Mode;
        EXPECT_EQ(form.MessageL->Left(), c.Message) << c.Mode;
        EXPECT_EQ(form.MessageL->Width(), 185) << c.Mode;
        EXPECT_EQ(form.DeleteRB->Left(), c.Delete) << c.Mode;
        EXPECT_EQ(form.RenameRB->Left(), c.Delete) << c.Mode;
        EXPECT_EQ(form.OkB->Left(), c.Ok) << c.Mode;
        EXPECT_EQ(form.CancelB->Left(), c.Cancel) << c.Mode;
        EXPECT_EQ(form.OkB->Top(), 120) << c.Mode;
    }
}

TEST(InheritErrorForm, EachAnswerDecidesWhatHappensToTheDuplicates) {
    dudRegisterPreviewPages();
    testsupport::TempDir dir;
    MakeParent(dir.File("parent.dud3"));
    for (TdudDuplicatesAnswer answer : {daDelete, daRename, daCancel}) {
        TdudReport report(nullptr);
        MakeChild(report, dir.File("child.dud3"));
        // Must exist before the next call, which does not return until the prompt has been
        // answered.
        PromptAnswer prompt(answer);
        const bool inherited = report.InheritFromTemplate(dir.File("parent.dud3"));
        EXPECT_TRUE(prompt.Shown);
        EXPECT_EQ(inherited, answer != daCancel);
        // The band is the report's own and has no namesake in the parent, so it must survive
        // whichever answer is given.
        TdudComponent* data = report.FindObject("Data1");
        ASSERT_NE(data, nullptr) << answer;
        if (answer == daCancel) {
            // Nothing of the parent came in; the report's own memo is there.
            EXPECT_EQ(report.FindObject("Title"), nullptr);
            EXPECT_EQ(report.ParentReport(), "");
            auto* memo = dynamic_cast<TdudMemoView*>(report.FindObject("Caption"));
            ASSERT_NE(memo, nullptr);
            EXPECT_EQ(memo->Text(), "Child");
            EXPECT_FALSE(memo->IsAncestor());
            continue;
        }
        EXPECT_NE(report.FindObject("Title"), nullptr);
        // The plain name now belongs to the parent's memo. In both remaining cases it is the
        // report's own memo that gives way.
        EXPECT_EQ(dynamic_cast<TdudMemoView*>(report.FindObject("Caption"))->Text(), "Parent");
        // Deleted: the band lost its memo; renamed: it kept it under a new name.
        ASSERT_EQ(data->Objects().Count(), answer == daRename ? 1 : 0) << answer;
        if (answer == daRename) {
            EXPECT_NE(data->Objects()[0]->Name(), "Caption");
            EXPECT_EQ(dynamic_cast<TdudMemoView*>(data->Objects()[0])->Text(), "Child");
        }
    }
}

TEST(InheritErrorForm, WithoutAWindowTheInheritanceStopsWithAnErrorAndChangesNothing) {
    dudRegisterPreviewPages();
    testsupport::TempDir dir;
    MakeParent(dir.File("parent.dud3"));
    TdudReport report(nullptr);
    MakeChild(report, dir.File("child.dud3"));
    std::string error;
    // Widgets may only be used on the main thread, so the prompt cannot be shown from here. The
    // exception is caught inside the thread because one that leaves a thread's function ends the
    // program.
    std::thread worker([&] {
        try {
            report.InheritFromTemplate(dir.File("parent.dud3"));
        } catch (const Exception& e) {
            error = e.Message();
        }
    });
    // Joining first makes the worker's writes to the error text and the report visible here.
    worker.join();
    EXPECT_NE(error.find("duplicate objects"), std::string::npos);
    EXPECT_EQ(report.FindObject("Title"), nullptr);
    EXPECT_EQ(dynamic_cast<TdudMemoView*>(report.FindObject("Caption"))->Text(), "Child");
    // The modes that decide without asking need no window.
    std::thread renaming([&] { EXPECT_TRUE(report.InheritFromTemplate(dir.File("parent.dud3"), imRename)); });
    renaming.join();
    EXPECT_NE(report.FindObject("Title"), nullptr);
}

TEST(CustomDesigner, MarksTheReportModifiedOnlyWhenItIsModified) {
    gui::EnsureWidgetApplication();
    TdudReport report(nullptr);
    NullDesigner designer(nullptr, &report, true);
    EXPECT_TRUE(designer.IsPreviewDesigner());
    designer.SetModified(false);
    EXPECT_FALSE(report.Modified);
    designer.SetModified(true);
    EXPECT_TRUE(designer.Modified());
    EXPECT_TRUE(report.Modified);
    // The mark goes one way: true is passed on to the report, but a later false does not take it
    // back, so changes already made still count as unsaved.
    designer.SetModified(false);
    EXPECT_TRUE(report.Modified);
    EXPECT_TRUE(designer.CheckOp(drDontSaveReport));
    EXPECT_EQ(designer.GetPreferencesStorage(true), nullptr);
    EXPECT_NE(designer.GetPreferencesStorage(false), nullptr);
}
