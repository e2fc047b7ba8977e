// The password window, and a template with a password loaded through it:
// the right password opens the report, a wrong one or Cancel leaves it
// empty.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <future>

#include "framework/Streams.h"
#include "gui/Application.h"
#include "report/dudClass.h"
#include "report/preview/dudPasswordForm.h"
#include "report/preview/dudPreviewPages.h"

namespace {

// Types Text into the password window once it shows, then presses OK (or
// Cancel). Keep it alive while the window may show.
class PasswordAnswer {
public:
    PasswordAnswer(std::string Text, bool Ok) {
        gui::EnsureWidgetApplication();
        FTimer = std::make_unique<QTimer>();
        QObject::connect(FTimer.get(), &QTimer::timeout, [this, Text, Ok] {
            TdudPasswordForm* f = TdudPasswordForm::Current();
            if (!f || !f->Showing()) return;
            FTimer->stop();
            Shown = true;
            QTest::keyClicks(f->PasswordE->Widget(), QString::fromStdString(Text));
            QTest::mouseClick((Ok ? f->OkB : f->CancelB)->Widget(), Qt::LeftButton);
        });
        FTimer->start(20);
    }
    bool Shown = false;

private:
    std::unique_ptr<QTimer> FTimer;
};

// A template of one named page, saved with the password "s3cret".
std::string LockedTemplate() {
    TdudReport report(nullptr);
    report.ReportOptions().Password = "s3cret";
    auto* page = new TdudReportPage(&report);
    page->SetName("Page1");
    TStringStream out;
    report.SaveToStream(out);
    return out.DataString();
}

} // namespace

TEST(PasswordForm, AsksWithItsCaptionAndPromptAndMasksWhatIsTyped) {
    gui::EnsureWidgetApplication();
    TdudPasswordForm form(nullptr);
    EXPECT_EQ(form.Caption(), "Password");
    EXPECT_EQ(form.PasswordL->Caption(), "Enter the password:");
    EXPECT_EQ(form.OkB->Caption(), "OK");
    EXPECT_EQ(form.CancelB->Caption(), "Cancel");
    EXPECT_EQ(form.ClientWidth(), 252);
    EXPECT_EQ(form.ClientHeight(), 92);
    EXPECT_TRUE(form.PasswordE->PasswordMode());
    auto* edit = static_cast<QLineEdit*>(form.PasswordE->Widget());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
}

TEST(PasswordForm, ReadingRightToLeftItsControlsAreMirrored) {
    gui::EnsureWidgetApplication();
    struct Case {
        gui::TBiDiMode Mode;
        int ImageLeft, EditLeft, OkLeft, CancelLeft;
    };
    // The client area is 252 wide: a control at x and w wide moves to 252 - x - w.
    for (Case c : {Case{gui::bdLeftToRight, 8, 48, 88, 169}, Case{gui::bdRightToLeft, 212, 8, 89, 8}}) {
        gui::ApplicationSettings::SetBiDiMode(c.Mode);
        TdudPasswordForm form(nullptr);
        gui::ApplicationSettings::SetBiDiMode(gui::bdLeftToRight);
        EXPECT_EQ(form.Image1->Left(), c.ImageLeft) << c.Mode;
        EXPECT_EQ(form.PasswordE->Left(), c.EditLeft) << c.Mode;
        // The prompt starts where the edit does: at its left, or at its right.
        const TControl &prompt = *form.PasswordL, &edit = *form.PasswordE;
        if (c.Mode == gui::bdLeftToRight)
            EXPECT_EQ(prompt.Left(), edit.Left());
        else
            EXPECT_EQ(prompt.Left() + prompt.Width(), edit.Left() + edit.Width());
        EXPECT_EQ(form.OkB->Left(), c.OkLeft) << c.Mode;
        EXPECT_EQ(form.CancelB->Left(), c.CancelLeft) << c.Mode;
        EXPECT_EQ(form.OkB->Top(), 58) << c.Mode;
    }
}

TEST(PasswordForm, OnlyTheRightPasswordOpensTheTemplate) {
    dudRegisterPreviewPages();
    const std::string xml = LockedTemplate();
    struct Case {
        const char* Typed;
        bool Ok;
        bool Opens;
    };
    for (const Case& c :
         {Case{"s3cret", true, true}, Case{"wrong", true, false}, Case{"s3cret", false, false}}) {
        TdudReport report(nullptr);
        report.EngineOptions().NewSilentMode = simSilent;
        PasswordAnswer answer(c.Typed, c.Ok);
        TStringStream in(xml);
        report.LoadFromStream(in);
        EXPECT_TRUE(answer.Shown) << c.Typed;
        EXPECT_EQ(report.FindObject("Page1") != nullptr, c.Opens) << c.Typed << " " << c.Ok;
        EXPECT_EQ(report.ReportOptions().Password, c.Opens ? "s3cret" : "") << c.Typed;
        EXPECT_EQ(report.Errors().Text().find("Invalid password") != std::string::npos, !c.Opens) << c.Typed;
    }
}

TEST(PasswordForm, AWorkerThreadGetsNoWindowAndTheTemplateStaysClosed) {
    dudRegisterPreviewPages();
    const std::string xml = LockedTemplate();
    TdudReport report(nullptr);
    report.EngineOptions().NewSilentMode = simSilent;
    auto load = std::async(std::launch::async, [&] {
        TStringStream in(xml);
        report.LoadFromStream(in);
    });
    ASSERT_EQ(load.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the load waits for an answer";
    load.get();
    EXPECT_EQ(report.FindObject("Page1"), nullptr);
    EXPECT_NE(report.Errors().Text().find("Invalid password"), std::string::npos);
}
