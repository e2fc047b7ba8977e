// The dialogs module under the offscreen platform: message boxes through the
// platform's answer hook, and the input box and the colour dialog answered
// the way a user would, by a timer that finds the modal dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QInputDialog>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QTimer>

#include <functional>

#include "gui/Application.h"
#include "script/sx_iinterpreter.h"

namespace {

// Folds every outcome into one string, so a test compares a single value: "compile: ..." with the
// error and its position, "raised: ..." with an exception's message, or else what the program left
// in Out. The declaration of Out goes in front, so the text may start with its own var section or
// with begin, and a reported position refers to the text with that extra line in it.
std::string RunPascal(const std::string& text) {
    TsxScript s;
    s.AddRTTI();
    s.SetText("var Out: String;\n" + text);
    if (!s.Compile()) return "compile: " + s.ErrorMsg() + " @ " + s.ErrorPos();
    try {
        s.Execute();
    } catch (const Exception& e) {
        return "raised: " + e.Message();
    }
    return s.GetVariables("Out").AsString();
}

// Answers the next modal dialog of class T once it is up.
// A timer that looks every 10 ms and goes once it has answered.
template <class T> void Answer(std::function<void(T*)> answer) {
    // The application object owns the timer, so a test has to call EnsureWidgetApplication before
    // Answer.
    auto* timer = new QTimer(QApplication::instance());
    timer->setInterval(10);
    // The timer and the answer are captured by value because the slot runs long after Answer has
    // returned, from the event loop of the modal dialog.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
        // With no modal dialog up yet, or one of another class, the timer stays on and looks again
        // at its next tick.
        if (!d) return;
        // Stopping comes before the answer so that no later tick can answer a second dialog. The
        // deletion is deferred because the timer's connection holds this lambda and its answer,
        // which must live until the call below is over.
        timer->stop();
        timer->deleteLater();
        answer(d);
    });
    timer->start();
}

TEST(DialogsModule, MessageBoxesShowTheirButtonsAndReturnTheAnswer) {
    unsigned seenButtons = 0;
    gui::TMsgDlgType seenType = gui::mtCustom;
    // The hook records what the script asked for and presses the same button each time. The
    // program below prints 'no' only if mrNo equals this 7.
    gui::SetMessageHandler([&](const std::string&, gui::TMsgDlgType type, unsigned buttons) {
        seenButtons = buttons;
        seenType = type;
        return 7;
    });
    EXPECT_EQ(
        RunPascal(
            "begin if MessageDlg('Save?', mtConfirmation, [mbYes, mbNo], 0) = mrNo then Out := 'no' end."),
        "no");
    // The bracketed set arrives at the hook as one bit mask, here with the two lowest bits set.
    EXPECT_EQ(seenButtons, 3u);
    EXPECT_EQ(seenType, gui::mtConfirmation);
    // Buttons joined with + are accepted as well as a set in brackets.
    EXPECT_EQ(RunPascal("begin Out := IntToStr(MessageDlg('x', mtError, mbYes + mbNo, 0)) end."), "7");
    EXPECT_EQ(
        RunPascal("begin Out := IntToStr(MessageDlg('x', mtError, [mbAbort, mbRetry, mbHelp], 0)) end."),
        "7");
    EXPECT_EQ(seenButtons, gui::mbAbort | gui::mbRetry | gui::mbHelp);
    // The hook refers to locals of this test, so it has to be removed before they go out of scope.
    gui::SetMessageHandler(nullptr);
}

TEST(DialogsModule, InputBoxesReturnTheTextOrTheDefault) {
    gui::EnsureWidgetApplication();
    Answer<QInputDialog>([](QInputDialog* d) {
        d->setTextValue("typed");
        d->accept();
    });
    EXPECT_EQ(RunPascal("begin Out := InputBox('Caption', 'Name?', 'preset') end."), "typed");
    // Rejecting drops the typed text, and InputBox gives back its third argument instead.
    Answer<QInputDialog>([](QInputDialog* d) {
        d->setTextValue("thrown away");
        d->reject();
    });
    EXPECT_EQ(RunPascal("begin Out := InputBox('Caption', 'Name?', 'preset') end."), "preset");
    // InputQuery shows the variable's present value first, then writes the accepted text back into
    // it and returns True.
    Answer<QInputDialog>([](QInputDialog* d) {
        EXPECT_EQ(d->textValue().toStdString(), "v");
        d->setTextValue("w");
        d->accept();
    });
    EXPECT_EQ(RunPascal("var v: String; begin v := 'v'; if InputQuery('C', 'P', v) then Out := v end."), "w");
}

TEST(DialogsModule, CommonDialogsKeepTheChoice) {
    gui::EnsureWidgetApplication();
    Answer<QColorDialog>([](QColorDialog* d) {
        d->setCurrentColor(QColor(255, 0, 0));
        d->accept();
    });
    // The dialog starts at clBlue, so 255 can come only from the accepted choice. A colour number
    // keeps red in its lowest byte, which makes QColor(255, 0, 0) the plain number 255.
    EXPECT_EQ(RunPascal("var d: TColorDialog;\n"
                        "begin d := TColorDialog.Create(nil); d.Color := clBlue;\n"
                        "if d.Execute then Out := IntToStr(d.Color); d.Free end."),
              "255");
}

TEST(DialogsModule, PrintDialogsKeepTheChosenPagesCopiesAndPaper) {
    gui::EnsureWidgetApplication();
    Answer<QPrintDialog>([](QPrintDialog* d) {
        // This runs inside the script's d.Execute, so the option and page limits the script set
        // beforehand must already be in the Qt dialog.
        EXPECT_TRUE(d->testOption(QAbstractPrintDialog::PrintPageRange));
        EXPECT_EQ(d->minPage(), 1);
        EXPECT_EQ(d->maxPage(), 9);
        // What the user picks lands in the printer once accepted.
        d->printer()->setCopyCount(3);
        d->printer()->setPrintRange(QPrinter::PageRange);
        d->printer()->setFromTo(2, 4);
        // Ending with done, not accept, closes the dialog with the values set on the printer just
        // above.
        d->done(QDialog::Accepted);
    });
    // The program prints only if the range came back as prPageNums; three copies of pages 2 to 4
    // then read "3 2-4".
    EXPECT_EQ(RunPascal("var d: TPrintDialog;\n"
                        "begin d := TPrintDialog.Create(nil); d.Options := [poPageNums]; d.MinPage := 1;\n"
                        "d.MaxPage := 9; if d.Execute and (d.PrintRange = prPageNums) then\n"
                        "Out := Format('%d %d-%d', [d.Copies, d.FromPage, d.ToPage]); d.Free end."),
              "3 2-4");
    Answer<QPrintDialog>([](QPrintDialog* d) { d->reject(); });
    // A rejected dialog makes Execute return False, which BoolToStr writes as "0".
    EXPECT_EQ(RunPascal("var d: TPrintDialog;\n"
                        "begin d := TPrintDialog.Create(nil); Out := BoolToStr(d.Execute); d.Free end."),
              "0");
    // The user's choice, made in the dialog's own widgets.
    Answer<QPageSetupDialog>([](QPageSetupDialog* d) {
        // The text may carry an '&' that marks the shortcut letter. text() returns a copy, so
        // removing the mark leaves the button as it is.
        for (auto* r : d->findChildren<QRadioButton*>())
            if (r->text().remove('&') == "Landscape") r->click();
        // Paper names may go on after "A5", hence the match on the start. findText gives -1 for a
        // box without such an entry, and that box is left alone.
        for (auto* c : d->findChildren<QComboBox*>())
            if (int i = c->findText("A5", Qt::MatchStartsWith); i >= 0) c->setCurrentIndex(i);
        d->accept();
    });
    // Orientation reads 1 for landscape.
    EXPECT_EQ(RunPascal("var d: TPrinterSetupDialog;\n"
                        "begin d := TPrinterSetupDialog.Create(nil);\n"
                        "if d.Execute then Out := IntToStr(d.Orientation) + ' ' + d.PaperName; d.Free end."),
              "1 A5");
}

} // namespace
