// The dialogs module under the offscreen platform: message boxes through the
// platform's answer hook, and the input box and the colour dialog answered
// the way a user would, by a timer that finds the modal dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QInputDialog>
#include <QTimer>

#include <functional>

#include "platform/gui/Application.h"
#include "script/sx_iinterpreter.h"

namespace {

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
template <class T> void Answer(std::function<void(T*)> answer) {
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [answer, attempt] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget()))
            answer(d);
        else
            QTimer::singleShot(10, *attempt);
    };
    QTimer::singleShot(10, *attempt);
}

TEST(DialogsModule, MessageBoxesShowTheirButtonsAndReturnTheAnswer) {
    unsigned seenButtons = 0;
    platform::TMsgDlgType seenType = platform::mtCustom;
    platform::SetMessageHandler([&](const std::string&, platform::TMsgDlgType type, unsigned buttons) {
        seenButtons = buttons;
        seenType = type;
        return 7;
    });
    EXPECT_EQ(
        RunPascal(
            "begin if MessageDlg('Save?', mtConfirmation, [mbYes, mbNo], 0) = mrNo then Out := 'no' end."),
        "no");
    EXPECT_EQ(seenButtons, 3u);
    EXPECT_EQ(seenType, platform::mtConfirmation);
    EXPECT_EQ(RunPascal("begin Out := IntToStr(MessageDlg('x', mtError, mbYes + mbNo, 0)) end."), "7");
    EXPECT_EQ(RunPascal("begin MessageDlg('x', mtError, [mbAbort, mbRetry], 0) end."),
              "raised: Message boxes offer only the buttons mbYes, mbNo, mbOK and mbCancel on this platform");
    platform::SetMessageHandler(nullptr);
}

TEST(DialogsModule, InputBoxesReturnTheTextOrTheDefault) {
    platform::EnsureWidgetApplication();
    Answer<QInputDialog>([](QInputDialog* d) {
        d->setTextValue("typed");
        d->accept();
    });
    EXPECT_EQ(RunPascal("begin Out := InputBox('Caption', 'Name?', 'preset') end."), "typed");
    Answer<QInputDialog>([](QInputDialog* d) {
        d->setTextValue("thrown away");
        d->reject();
    });
    EXPECT_EQ(RunPascal("begin Out := InputBox('Caption', 'Name?', 'preset') end."), "preset");
    Answer<QInputDialog>([](QInputDialog* d) {
        EXPECT_EQ(d->textValue().toStdString(), "v");
        d->setTextValue("w");
        d->accept();
    });
    EXPECT_EQ(RunPascal("var v: String; begin v := 'v'; if InputQuery('C', 'P', v) then Out := v end."), "w");
}

TEST(DialogsModule, CommonDialogsKeepTheChoice) {
    platform::EnsureWidgetApplication();
    Answer<QColorDialog>([](QColorDialog* d) {
        d->setCurrentColor(QColor(255, 0, 0));
        d->accept();
    });
    EXPECT_EQ(RunPascal("var d: TColorDialog;\n"
                        "begin d := TColorDialog.Create(nil); d.Color := clBlue;\n"
                        "if d.Execute then Out := IntToStr(d.Color); d.Free end."),
              "255");
    EXPECT_EQ(
        RunPascal("var d: TPrintDialog; begin d := TPrintDialog.Create(nil); try d.Execute finally d.Free "
                  "end end."),
        "raised: The print dialog is not available on this platform");
}

} // namespace
