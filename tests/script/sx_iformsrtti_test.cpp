// The forms module under the offscreen platform: a script builds a form with
// an edit and a button, a real mouse click runs the script's handler; key
// presses, closing, modal results, the constants and the controls this
// platform does not have.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "framework/Reflection.h"
#include "gui/Application.h"
#include "gui/Controls.h"
#include "script/sx_iinterpreter.h"

namespace {

class FormScripts : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first, because Qt widgets can be created only once a QApplication exists.
        gui::EnsureWidgetApplication();
        // A failure in a handler would otherwise wait in a message box.
        gui::SetMessageHandler([this](const std::string& text, gui::TMsgDlgType, unsigned) {
            // Collects the text instead of opening a box. The handler must answer with some
            // button, and TearDown fails the test if anything was collected.
            shown += text;
            return 1;
        });
        script.AddRTTI();
    }
    void TearDown() override {
        // The handler holds a pointer to this fixture, so it must be gone before the fixture is
        // destroyed.
        gui::SetMessageHandler(nullptr);
        EXPECT_EQ(shown, "");
    }
    std::string shown;
    // Compiles and runs a PascalScript program once; "" or the failure.
    std::string Run(const std::string& text) {
        // The script is a member, so after Run its variables can be read and its procedures still
        // answer events. A test that runs a second program calls Clear in between.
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
        // The handle gives an address without a usable class, so it is first taken as a TObject.
        // Only then can the dynamic cast check the real class, giving null if the variable holds
        // something else.
        return dynamic_cast<T*>(static_cast<TObject*>(sxHandleToObject(script.GetVariables(name))));
    }
    TsxScript script;
};

TEST_F(FormScripts, AClickOnTheButtonRunsTheScriptsHandler) {
    // The main block only builds the window and ends with Show, not ShowModal, so Run returns. The
    // procedures run later, from the clicks below, and add to the script's variables each time.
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
    // The Parent set in the script is the same object that the variable f holds.
    EXPECT_EQ(button->Parent(), Object<TForm>("f"));
    // The point is relative to the button, and the same numbers must reach the script as X and Y.
    QTest::mouseClick(button->Widget(), Qt::LeftButton, {}, QPoint(2, 3));
    EXPECT_EQ(edit->Text(), "clicked 1 Go");
    QTest::mouseClick(button->Widget(), Qt::LeftButton, {}, QPoint(5, 6));
    EXPECT_EQ(edit->Text(), "clicked 2 Go");
    // Each entry is button@x,y. The left button is 0, so the two clicks give 0@2,3 and 0@5,6.
    EXPECT_EQ(script.GetVariables("downs").AsString(), "0@2,3 0@5,6 ");
    // Freeing the form is enough: the edit and the button were created with it as their owner.
    framework::handles::Free(framework::handles::Of(script.GetVariables("f")));
}

TEST_F(FormScripts, AKeyPressHandlerReplacesOrDiscardsCharacters) {
    for (const char* cls : {"TEdit", "TMemo"}) {
        // Both programs declare f and e, so the first has to be cleared away before the second is
        // compiled.
        script.Clear();
        ASSERT_EQ(Run(std::string("var f: TForm; e: ") + cls +
                      ";\n"
                      "procedure Keyed(Sender: TObject; var Key: Char);\n"
                      "begin if Key = 'x' then Key := #0 else if Key = 'a' then Key := 'A' end;\n"
                      "begin f := TForm.Create(nil); e := " +
                      cls + ".Create(f); e.Parent := f; e.OnKeyPress := 'Keyed';\nf.Show end."),
                  "")
            << cls;
        auto* control = Object<TWinControl>("e");
        ASSERT_NE(control, nullptr);
        // The handler turns "a" into "A", drops "x" by setting the key to #0, and lets "b"
        // through.
        QTest::keyClicks(control->Widget(), "axb");
        // One of the two casts gives null, depending on the class under test, and that decides
        // whose text is read.
        auto* edit = dynamic_cast<TEdit*>(control);
        auto* memo = dynamic_cast<TMemo*>(control);
        EXPECT_EQ(edit ? edit->Text() : memo->Text(), "Ab") << cls;
        framework::handles::Free(framework::handles::Of(script.GetVariables("f")));
    }
}

TEST_F(FormScripts, ModalResultEndsShowModalAndCloseRunsOnClose) {
    // The user's click, once the form is up.
    QTimer::singleShot(50, [] {
        // Run blocks inside ShowModal, so only a timer served by the modal event loop can press
        // the button. The form has a single button, which is the one found.
        if (QWidget* modal = QApplication::activeModalWidget())
            if (auto* button = modal->findChild<QPushButton*>()) button->click();
    });
    // Setting ModalResult ends ShowModal, which returns mrOk, here 1. how is then assigned afresh,
    // so whatever Closing added before that is lost, and the " closed" in the result comes from
    // f.Close. caHide hides the form instead of freeing it, so Visible can still be read and gives
    // "0".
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
    // Run reports only failures, so a program that computes something raises its result as an
    // error and the text is compared. crSize and crSizeAll share the value -22. A list box gives
    // -1 for SelCount while only one item may be selected, and 0 once MultiSelect is on with
    // nothing chosen.
    struct Case {
        const char* Program;
        const char* Expected;
    } cases[] = {
        {"var s: String; begin s := Format('%d %d %d %d %d', [crSize, crSizeAll, VK_F12, VK_NUMPAD5, "
         "mrYesToAll]); "
         "RaiseException(s) end.",
         "raised: -22 -22 123 101 14"},
        {"var c: TControl; begin c := TControl.Create(nil) end.",
         "raised: Cannot create an object of the abstract class TControl"},
        {"var l: TListBox; begin l := TListBox.Create(nil); try l.Selected[3] := True finally l.Free end "
         "end.",
         "raised: List index out of bounds (3)"},
        {"var l: TListBox; s: String; begin l := TListBox.Create(nil);\n"
         "s := IntToStr(l.ItemIndex) + ' ' + IntToStr(l.SelCount); l.MultiSelect := True;\n"
         "s := s + ' ' + IntToStr(l.SelCount); l.Free; RaiseException(s) end.",
         "raised: -1 -1 0"},
    };
    for (const auto& c : cases) {
        script.Clear();
        EXPECT_EQ(Run(c.Program), c.Expected) << c.Program;
    }
}

// Every control class a script can create, set up and read back through
// its published and registered members.
TEST_F(FormScripts, EachControlClassIsBuiltAndDriven) {
    // Some results differ from what was put in. A memo's Text has line breaks as \n although
    // #13#10 was assigned, while Lines.Text uses \r\n. BoolToStr writes True as -1. In the list
    // box, deleting item 0 moves the selected "wine" from index 1 to 0, and the selection follows
    // it.
    struct Case {
        const char* Setup; // runs with f: TForm; c: the control, parented to f
        const char* Class;
        const char* Expected; // what the program leaves in s
    } cases[] = {
        {"c.Text := 'one'#13#10'two'; c.ReadOnly := True; s := c.Text + '|' + BoolToStr(c.ReadOnly)", "TMemo",
         "one\ntwo|-1"},
        {"c.Checked := True; s := BoolToStr(c.Checked)", "TRadioButton", "-1"},
        {"c.Lines.Add('soup'); c.Lines.Add('wine'); c.Lines[0] := 'bread'; s := c.Lines.Text", "TMemo",
         "bread\r\nwine\r\n"},
        {"c.Items.Add('soup'); c.Items.Add('wine'); c.ItemIndex := 1; c.Items.Delete(0);\n"
         "s := IntToStr(c.Items.Count) + ' ' + c.Items[0] + ' ' + IntToStr(c.ItemIndex)",
         "TListBox", "1 wine 0"},
        {"c.Items.Add('soup'); c.Items.Add('wine'); c.ItemIndex := 1; s := c.Text + ' ' + "
         "BoolToStr(c.DroppedDown);\n"
         "c.DroppedDown := True; s := s + BoolToStr(c.DroppedDown); c.DroppedDown := False",
         "TComboBox", "wine 0-1"},
        {"c.SetBounds(0, 0, 50, 40); s := IntToStr(c.Width)", "TScrollBox", "50"},
    };
    for (const auto& c : cases) {
        script.Clear();
        // The form is shown before the control exists, so each control is added to a window that
        // is already visible. Setup then runs as ordinary statements and must leave its result in
        // s.
        std::string program = std::string("var f: TForm; c: ") + c.Class +
                              "; s: String;\nbegin f := TForm.Create(nil); f.Show; c := " + c.Class +
                              ".Create(f); c.Parent := f;\n" + c.Setup + ";\nend.";
        // The class name goes with the failure, since all the cases share this line.
        ASSERT_EQ(Run(program), "") << c.Class;
        EXPECT_EQ(script.GetVariables("s").AsString(), c.Expected) << c.Class;
        framework::handles::Free(framework::handles::Of(script.GetVariables("f")));
    }
}

TEST_F(FormScripts, RadioButtonsOfOneParentExcludeEachOther) {
    // Checking b must uncheck a without any further code, so the two states read "0" and "-1".
    ASSERT_EQ(Run("var f: TForm; a, b: TRadioButton; s: String;\n"
                  "begin f := TForm.Create(nil); a := TRadioButton.Create(f); a.Parent := f;\n"
                  "b := TRadioButton.Create(f); b.Parent := f; a.Checked := True; b.Checked := True;\n"
                  "s := BoolToStr(a.Checked) + BoolToStr(b.Checked); f.Free end."),
              "");
    EXPECT_EQ(script.GetVariables("s").AsString(), "0-1");
}

TEST_F(FormScripts, ListBoxSelectionFollowsTheUsersClicks) {
    ASSERT_EQ(Run("var f: TForm; l: TListBox; n: Integer;\n"
                  "procedure Changed(Sender: TObject); begin n := n + 1 end;\n"
                  "begin f := TForm.Create(nil); f.SetBounds(0, 0, 200, 200); l := TListBox.Create(f);\n"
                  "l.Parent := f; l.SetBounds(0, 0, 150, 150); l.OnChange := 'Changed'; f.Show end."),
              "");
    auto* list = Object<TListBox>("l");
    ASSERT_NE(list, nullptr);
    // Filled after OnChange was bound. The count of 1 below therefore also shows that filling the
    // list does not raise the event.
    list->SetItems({"soup", "bread", "wine"});
    auto* view = static_cast<QListWidget*>(list->Widget());
    // The rectangle is relative to the viewport, so the click has to go to the viewport and not to
    // the list widget.
    QRect second = view->visualItemRect(view->item(1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(list->ItemIndex(), 1);
    EXPECT_EQ(script.GetVariables("n").AsInteger(), 1);
    framework::handles::Free(framework::handles::Of(script.GetVariables("f")));
}

// The events the widgets raise reach the script's procedures with their
// arguments, and what the procedure writes back takes effect.
TEST_F(FormScripts, ControlEventsRunTheScriptsProcedures) {
    // Every procedure adds a word to log, so the order of events can be read as text. Two of them
    // also steer the control: KeyDown swallows Delete, and CanResize refuses any width above 300
    // and otherwise forces the height to 33. Query lets the form close only once the host has set
    // allowClose.
    ASSERT_EQ(
        Run("var f: TForm; e: TEdit; cb: TComboBox; log: String; allowClose: Boolean;\n"
            "procedure KeyDown(Sender: TObject; var Key: Word; Shift: TShiftState);\n"
            "begin log := log + 'down' + IntToStr(Key) + ' '; if Key = VK_DELETE then Key := 0 end;\n"
            "procedure Pressed(Sender: TObject; var Key: Char); begin log := log + 'press-' + Key + ' ' "
            "end;\n"
            "procedure KeyUp(Sender: TObject; var Key: Word; Shift: TShiftState);\n"
            "begin log := log + 'up' + IntToStr(Key) + ' ' end;\n"
            "procedure Moved(Sender: TObject; Shift: TShiftState; X, Y: Integer);\n"
            "begin log := log + Format('move%d,%d ', [X, Y]) end;\n"
            "procedure CanResize(Sender: TObject; var NewWidth, NewHeight: Integer; var Resize: Boolean);\n"
            "begin if NewWidth > 300 then Resize := False else NewHeight := 33 end;\n"
            "procedure Resized(Sender: TObject); begin log := log + 'resized ' end;\n"
            "procedure Query(Sender: TObject; var CanClose: Boolean);\n"
            "begin log := log + 'query '; CanClose := allowClose end;\n"
            "procedure Note(Sender: TObject); begin log := log + 'list' + BoolToStr(cb.DroppedDown) + ' ' "
            "end;\n"
            "procedure Activated(Sender: TObject); begin log := log + 'activate ' end;\n"
            "procedure Deactivated(Sender: TObject); begin log := log + 'deactivate ' end;\n"
            "procedure Painted(Sender: TObject); begin f.Canvas.Pixels[1, 1] := clRed end;\n"
            "procedure Gone(Sender: TObject); begin log := log + 'destroyed' end;\n"
            "begin f := TForm.Create(nil); f.SetBounds(0, 0, 300, 200);\n"
            "  e := TEdit.Create(f); e.Parent := f; e.SetBounds(0, 0, 100, 24);\n"
            "  e.OnKeyDown := 'KeyDown'; e.OnKeyUp := 'KeyUp'; e.OnKeyPress := 'Pressed'; e.OnMouseMove := "
            "'Moved';\n"
            "  e.OnCanResize := 'CanResize'; e.OnResize := 'Resized';\n"
            "  cb := TComboBox.Create(f); cb.Parent := f; cb.SetBounds(0, 40, 100, 24);\n"
            "  cb.OnDropDown := 'Note'; cb.OnCloseUp := 'Note';\n"
            "  f.OnCloseQuery := 'Query'; f.OnActivate := 'Activated'; f.OnDeactivate := 'Deactivated';\n"
            "  f.OnPaint := 'Painted'; f.OnDestroy := 'Gone'; f.Show;\n"
            "end."),
        "");
    auto* edit = Object<TEdit>("e");
    auto* combo = Object<TComboBox>("cb");
    auto* form = Object<TForm>("f");
    ASSERT_NE(edit, nullptr);
    // Reads the log and empties it at once, so each step sees only its own events.
    auto log = [this] {
        std::string l = script.GetVariables("log").AsString();
        script.SetVariables("log", Variant(std::string()));
        return l;
    };
    // The steps run in this order on the same controls, and sizes and text carry over from one to
    // the next. The checks after the loop rely on the state the last steps leave.
    struct Step {
        const char* What;
        std::function<void()> Do;
        const char* Log;
    } steps[] = {
        {"typing a", [&] { QTest::keyClick(edit->Widget(), Qt::Key_A); }, "down65 press-a up65 "},
        {"Delete kept from the edit",
         [&] {
             // With the cursor before "x", an unhindered Delete would leave "y". The text is
             // checked after all steps and must still be "xy".
             edit->SetText("xy");
             static_cast<QLineEdit*>(edit->Widget())->setCursorPosition(0);
             QTest::keyClick(edit->Widget(), Qt::Key_Delete);
         },
         "down46 up46 "},
        {"mouse move", [&] { QTest::mouseMove(edit->Widget(), QPoint(7, 9)); }, "move7,9 "},
        {"resize refused", [&] { edit->SetBounds(0, 0, 400, 50); }, ""},
        {"resize changed", [&] { edit->SetBounds(0, 0, 120, 50); }, "resized "},
        {"resize by others refused", [&] { edit->Widget()->resize(500, 33); }, ""},
        {"resize by others changed", [&] { edit->Widget()->resize(110, 70); }, "resized "},
        {"resize by others agreed", [&] { edit->Widget()->resize(120, 33); }, "resized "},
        {"drop-down and close-up",
         [&] {
             // Both events log the state they find: the list is not yet open in OnDropDown and
             // already closed in OnCloseUp, hence "list0" twice.
             combo->SetItems({"soup", "wine"});
             combo->SetDroppedDown(true);
             EXPECT_TRUE(combo->DroppedDown());
             combo->SetDroppedDown(false);
             EXPECT_FALSE(combo->DroppedDown());
         },
         "list0 list0 "},
        {"activation",
         [&] {
             // Sent by hand, so the step does not depend on a window system to activate the
             // window. sendEvent delivers at once, which is why the events can live on the stack.
             QEvent on(QEvent::WindowActivate), off(QEvent::WindowDeactivate);
             QApplication::sendEvent(form->Widget(), &on);
             QApplication::sendEvent(form->Widget(), &off);
         },
         "activate deactivate "},
        {"close refused", [&] { form->Close(); }, "query "},
    };
    // What showing the form raised (its first resize, activation) is not
    // part of the steps.
    QApplication::processEvents();
    // Called only to throw away what has been logged so far.
    log();
    for (auto& s : steps) {
        s.Do();
        EXPECT_EQ(log(), s.Log) << s.What;
    }
    EXPECT_EQ(edit->Text(), "xy");
    // Left by the last accepted resize, to 120 by 33. The refused widths of 400 and 500 left no
    // trace, and the heights of 50 and 70 were both turned into 33.
    EXPECT_EQ(edit->Width(), 120);
    EXPECT_EQ(edit->Height(), 33);
    // The refused close has left the form open.
    EXPECT_TRUE(form->Visible());
    // repaint paints at once, so OnPaint has run and set its pixel before the surface is read.
    form->Widget()->repaint();
    ASSERT_NE(form->Surface(), nullptr);
    EXPECT_EQ(form->Surface()->Pixel(1, 1), clRed);
    // The host changes the script's variable, so the same Query procedure now agrees to the close.
    script.SetVariables("allowClose", Variant(true));
    form->Close();
    // Only the start is compared, because closing the window may raise further events that are
    // logged after the query.
    EXPECT_EQ(log().substr(0, 6), "query ");
    EXPECT_FALSE(form->Visible());
    framework::handles::Free(framework::handles::Of(script.GetVariables("f")));
    // The script must outlive the form here, because OnDestroy still calls one of its procedures.
    // The log was emptied just before, so nothing else may be in it.
    EXPECT_EQ(log(), "destroyed");
}

TEST_F(FormScripts, DrawingOnAFormsCanvasShowsInItsWindow) {
    ASSERT_EQ(Run("var f: TForm;\n"
                  "begin f := TForm.Create(nil); f.ClientWidth := 60; f.ClientHeight := 40; f.Show;\n"
                  "  f.Canvas.Brush.Color := clBlue; f.Canvas.Pen.Color := clBlue;\n"
                  "  f.Canvas.Rectangle(10, 10, 30, 30); f.Canvas.Pixels[50, 5] := clLime end."),
              "");
    auto* form = Object<TForm>("f");
    ASSERT_NE(form, nullptr);
    // The canvas belongs to the client area, which is the central widget. Grabbing that widget
    // makes the image coordinates match those used in the script.
    QWidget* client = static_cast<QMainWindow*>(form->Widget())->centralWidget();
    QImage shot = client->grab().toImage();
    // A point well inside the rectangle from 10 to 30, so it tests the brush and not the outline.
    EXPECT_EQ(shot.pixelColor(20, 20), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(50, 5), QColor(0, 255, 0));
    // A point outside the rectangle, which shows that the fill did not cover the whole canvas.
    EXPECT_NE(shot.pixelColor(5, 35), QColor(0, 0, 255));
    framework::handles::Free(framework::handles::Of(script.GetVariables("f")));
}

TEST_F(FormScripts, AControlFreedWithItsFormIsNoLongerReachable) {
    // The form owns the button, so f.Free destroys both. b still holds the old handle, and using
    // it has to raise an error, not reach freed memory.
    EXPECT_EQ(Run("var f: TForm; b: TButton;\n"
                  "begin f := TForm.Create(nil); b := TButton.Create(f); f.Free; b.Caption := 'gone' end."),
              "raised: Invalid object reference");
}

// The events of a window the script made reach its procedures only through
// the script's door, which the host uses to hold what it must and to turn
// a failure into its own error; a door that stops the script's run closes
// the modal window the script waits in.
TEST_F(FormScripts, EveryEventEntersThroughTheScriptsDoor) {
    int entered = 0;
    bool stop = false;
    // The door receives the event as a function and has to call it, or the script's procedure does
    // not run. Its result tells whether the run is to stop: false here at first, true in the
    // second half.
    script.Door = [&](const std::function<void()>& Call) {
        ++entered;
        Call();
        return stop;
    };
    ASSERT_EQ(Run("var f: TForm; b: TButton; n: Integer;\n"
                  "procedure Clicked(Sender: TObject); begin n := n + 1 end;\n"
                  "begin f := TForm.Create(nil); b := TButton.Create(f); b.Parent := f; b.SetBounds(8, 8, "
                  "80, 25);\n"
                  "  b.OnClick := 'Clicked'; f.Show end."),
              "");
    QTest::mouseClick(Object<TButton>("b")->Widget(), Qt::LeftButton, {}, QPoint(2, 3));
    EXPECT_EQ(script.GetVariables("n").AsInteger(), 1);
    // The button has only OnClick bound, so one click enters the door once; events without a
    // procedure do not count.
    EXPECT_EQ(entered, 1);
    framework::handles::Free(framework::handles::Of(script.GetVariables("f")));

    // From here on the door still runs the procedure, but then asks for a stop.
    stop = true;
    entered = 0;
    script.Clear();
    // No one presses anything in this program. ShowModal can return only because the door stops
    // the run after OnShow; otherwise the test would hang here.
    ASSERT_EQ(Run("var f: TForm; r: Integer;\n"
                  "procedure Shown(Sender: TObject); begin end;\n"
                  "begin f := TForm.Create(nil); f.OnShow := 'Shown'; r := f.ShowModal; f.Free end."),
              "");
    EXPECT_EQ(entered, 1);
    // The window is closed as if cancelled, so ShowModal returns 2.
    EXPECT_EQ(script.GetVariables("r").AsInteger(), 2) << "cancelled";
}

// A form that frees itself (or is freed) from one of its own events stays
// until the event is over, and goes once the event loop is back.
TEST_F(FormScripts, AFormFreedInItsOwnEventGoesOnceTheEventIsOver) {
    ASSERT_EQ(Run("var f: TForm; b: TButton;\n"
                  "procedure Clicked(Sender: TObject); begin f.Free end;\n"
                  "begin f := TForm.Create(nil); b := TButton.Create(f); b.Parent := f; b.SetBounds(8, 8, "
                  "80, 25);\n"
                  "  b.OnClick := 'Clicked'; f.Show end."),
              "");
    // A QPointer turns null by itself when its widget is destroyed, so it can be asked after the
    // form is gone.
    QPointer<QWidget> window = Object<TForm>("f")->Widget();
    QTest::mouseClick(Object<TButton>("b")->Widget(), Qt::LeftButton, {}, QPoint(2, 3));
    // The click has been handled and f.Free has run, yet the window must still exist, because the
    // button that sent the event belongs to it.
    EXPECT_FALSE(window.isNull()) << "freed while its button's event ran";
    // Gives control back to the event loop, which carries out the postponed deletion.
    QTest::qWait(10);
    EXPECT_TRUE(window.isNull());
}

} // namespace
