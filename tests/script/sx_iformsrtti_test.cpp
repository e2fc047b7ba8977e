// The forms module under the offscreen platform: a script builds a form with
// an edit and a button, a real mouse click runs the script's handler; key
// presses, closing, modal results, the constants and the controls this
// platform does not have.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/Reflection.h"
#include "platform/gui/Application.h"
#include "platform/gui/Controls.h"
#include "script/sx_iinterpreter.h"

namespace {

class FormScripts : public ::testing::Test {
protected:
    void SetUp() override {
        platform::EnsureWidgetApplication();
        // A failure in a handler would otherwise wait in a message box.
        platform::SetMessageHandler([this](const std::string& text, platform::TMsgDlgType, unsigned) {
            shown += text;
            return 1;
        });
        script.AddRTTI();
    }
    void TearDown() override {
        platform::SetMessageHandler(nullptr);
        EXPECT_EQ(shown, "");
    }
    std::string shown;
    // Compiles and runs a PascalScript program once; "" or the failure.
    std::string Run(const std::string& text) {
        script.SetText(text);
        if (!script.Compile()) return "compile: " + script.ErrorMsg() + " @ " + script.ErrorPos();
        try {
            script.Execute();
        } catch (const Exception& e) {
            return "raised: " + e.Message();
        }
        return "";
    }
    template <class T> T* Object(const char* name) {
        return dynamic_cast<T*>(static_cast<TObject*>(sxHandleToObject(script.GetVariables(name))));
    }
    TsxScript script;
};

TEST_F(FormScripts, AClickOnTheButtonRunsTheScriptsHandler) {
    ASSERT_EQ(
        Run("var f: TForm; e: TEdit; b: TButton; n: Integer; downs: String;\n"
            "procedure Clicked(Sender: TObject);\n"
            "begin n := n + 1; e.Text := 'clicked ' + IntToStr(n) + ' ' + TButton(Sender).Caption end;\n"
            "procedure Down(Sender: TObject; Button, Shift, X, Y: Integer);\n"
            "begin downs := downs + Format('%d@%d,%d ', [Button, X, Y]) end;\n"
            "begin\n"
            "  f := TForm.Create(nil); f.Caption := 'Order'; f.SetBounds(10, 10, 200, 120);\n"
            "  e := TEdit.Create(f); e.Parent := f; e.SetBounds(8, 8, 150, 24); e.Text := 'waiting';\n"
            "  b := TButton.Create(f); b.Parent := f; b.Caption := 'Go'; b.SetBounds(8, 40, 80, 25);\n"
            "  b.OnClick := 'Clicked'; b.OnMouseDown := 'Down';\n"
            "  f.Show;\n"
            "end."),
        "");
    auto* button = Object<TButton>("b");
    auto* edit = Object<TEdit>("e");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Text(), "waiting");
    EXPECT_EQ(button->Parent(), Object<TForm>("f"));
    QTest::mouseClick(button->Widget(), Qt::LeftButton, {}, QPoint(2, 3));
    EXPECT_EQ(edit->Text(), "clicked 1 Go");
    QTest::mouseClick(button->Widget(), Qt::LeftButton, {}, QPoint(5, 6));
    EXPECT_EQ(edit->Text(), "clicked 2 Go");
    EXPECT_EQ(script.GetVariables("downs").AsString(), "0@2,3 0@5,6 ");
    platform::handles::Free(script.GetVariables("f").AsInteger());
}

TEST_F(FormScripts, AKeyPressHandlerReplacesOrDiscardsCharacters) {
    ASSERT_EQ(
        Run("var f: TForm; e: TEdit;\n"
            "procedure Keyed(Sender: TObject; var Key: Char);\n"
            "begin if Key = 'x' then Key := #0 else if Key = 'a' then Key := 'A' end;\n"
            "begin f := TForm.Create(nil); e := TEdit.Create(f); e.Parent := f; e.OnKeyPress := 'Keyed';\n"
            "f.Show end."),
        "");
    auto* edit = Object<TEdit>("e");
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(static_cast<QLineEdit*>(edit->Widget()), "axb");
    EXPECT_EQ(edit->Text(), "Ab");
    platform::handles::Free(script.GetVariables("f").AsInteger());
}

TEST_F(FormScripts, ModalResultEndsShowModalAndCloseRunsOnClose) {
    // The user's click, once the form is up.
    QTimer::singleShot(50, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            if (auto* button = modal->findChild<QPushButton*>()) button->click();
    });
    ASSERT_EQ(Run("var f: TForm; b: TButton; r: Integer; how: String;\n"
                  "procedure Closing(Sender: TObject; var Action: TCloseAction);\n"
                  "begin how := how + ' closed'; Action := caHide end;\n"
                  "procedure Ok(Sender: TObject); begin f.ModalResult := mrOk end;\n"
                  "begin\n"
                  "  f := TForm.Create(nil); f.OnClose := 'Closing';\n"
                  "  b := TButton.Create(f); b.Parent := f; b.OnClick := 'Ok';\n"
                  "  r := f.ShowModal; how := IntToStr(r);\n"
                  "  f.Show; f.Close; how := how + ' ' + BoolToStr(f.Visible);\n"
                  "  f.Free;\n"
                  "end."),
              "");
    EXPECT_EQ(script.GetVariables("how").AsString(), "1 closed 0");
}

TEST_F(FormScripts, ConstantsAndWhatThisPlatformLacks) {
    struct Case {
        const char* Program;
        const char* Expected;
    } cases[] = {
        {"var s: String; begin s := Format('%d %d %d %d %d', [crSize, crSizeAll, VK_F12, VK_NUMPAD5, "
         "mrYesToAll]); "
         "RaiseException(s) end.",
         "raised: -22 -22 123 101 14"},
        {"var m: TMemo; begin m := TMemo.Create(nil) end.",
         "raised: TMemo is not available on this platform"},
        {"var c: TControl; begin c := TControl.Create(nil) end.",
         "raised: Cannot create an object of the abstract class TControl"},
        {"var f: TForm; procedure P(Sender: TObject); begin end;\n"
         "begin f := TForm.Create(nil); try f.OnPaint := 'P' finally f.Free end end.",
         "raised: The event OnPaint of TForm is not available on this platform"},
        {"var f: TForm; c: TCanvas; begin f := TForm.Create(nil); try c := f.Canvas finally f.Free end end.",
         "raised: A form's canvas is not available on this platform"},
    };
    for (const auto& c : cases) {
        script.Clear();
        EXPECT_EQ(Run(c.Program), c.Expected) << c.Program;
    }
}

TEST_F(FormScripts, AControlFreedWithItsFormIsNoLongerReachable) {
    EXPECT_EQ(Run("var f: TForm; b: TButton;\n"
                  "begin f := TForm.Create(nil); b := TButton.Create(f); f.Free; b.Caption := 'gone' end."),
              "raised: Invalid object reference");
}

} // namespace
