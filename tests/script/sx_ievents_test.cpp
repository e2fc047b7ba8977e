// Event adapters: a host fires each of the eight event signatures at a
// script procedure; what the procedure sees and what the host reads back.
#include <gtest/gtest.h>

#include <map>

#include "framework/Reflection.h"
#include "script/sx_ievents.h"
#include "script/sx_iinterpreter.h"

namespace {

// A host object with one event property per adapter.
struct Pad {
    // Keyed by event name. Looking up a name that was never bound creates an empty handler, which
    // tests as false.
    std::map<std::string, framework::EventHandler> Handlers;
};

// The order matters: the parameterized test pairs these names by index with its list of adapters.
// The same names serve as property names in PadClass and as keys in Pad::Handlers.
const char* const kEvents[] = {"OnNotify",   "OnMouse", "OnMouseMove",  "OnKey",
                               "OnKeyPress", "OnClose", "OnCloseQuery", "OnCanResize"};

// Built on the first call and kept for the whole run, so AddClass and AddObject are given the same
// ClassInfo.
const framework::ClassInfo& PadClass() {
    static framework::ClassInfo c = [] {
        framework::ClassInfo info(
            "TPad", nullptr, [] { return static_cast<void*>(new Pad()); },
            [](void* p) { delete static_cast<Pad*>(p); });
        for (const char* name : kEvents) {
            // Each setter needs its own copy of the name, because it is called long after this
            // loop has ended.
            std::string n = name;
            info.AddProperty({n, framework::PropertyKind::Event, "", nullptr, nullptr,
                              [n](void* p, framework::EventHandler h) {
                                  // Binding the event again replaces the handler stored before.
                                  static_cast<Pad*>(p)->Handlers[n] = std::move(h);
                              }});
        }
        return info;
    }();
    return c;
}

// One row of the table: the event to bind, the script procedure, and what both sides must see
// after the event was fired once.
struct Case {
    const char* Name;
    const char* Event;
    const char* Procedure; // a PascalScript procedure named P that may set Out
    std::vector<Variant> Args;
    // Has as many entries as Args, and each is compared by type and by text.
    std::vector<Variant> After; // the arguments as the host reads them back
    // Stays "" for a procedure that leaves Out alone.
    const char* Out;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.Name;
}

// Some rows show a conversion. The mouse row passes 64 | 256, which is 320, and the script sees a
// Shift of 64, so the 256 bit is not handed on. A key press comes back as exactly one character:
// 'ÇX' is cut to "Ç", counted in characters and not in bytes, and '' becomes a string holding one
// zero character.
const Case kCases[] = {
    {"NotifyPassesTheSender",
     "OnNotify",
     "procedure P(Sender: Variant); begin Out := IntToStr(Sender) end;",
     {Variant(7)},
     {Variant(7)},
     "7"},
    {"MouseButtonsAndADoubleClick",
     "OnMouse",
     "procedure P(Sender: TObject; Button, Shift, X, Y: Integer);\n"
     "begin Out := Format('%d %d %d %d', [Button, Shift, X, Y]) end;",
     {Variant(0), Variant(1), Variant(64 | 256), Variant(3), Variant(4)},
     {Variant(0), Variant(1), Variant(64 | 256), Variant(3), Variant(4)},
     "1 64 3 4"},
    {"MouseMove",
     "OnMouseMove",
     "procedure P(Sender: TObject; Shift, X, Y: Integer); begin Out := Format('%d %d %d', [Shift, X, Y]) "
     "end;",
     {Variant(0), Variant(1), Variant(5), Variant(6)},
     {Variant(0), Variant(1), Variant(5), Variant(6)},
     "1 5 6"},
    {"KeyDownSuppressesTheKey",
     "OnKey",
     "procedure P(Sender: TObject; var Key: Integer; Shift: Integer);\n"
     "begin Out := IntToStr(Key) + ' ' + IntToStr(Shift); Key := 0 end;",
     {Variant(0), Variant(65), Variant(4)},
     {Variant(0), Variant(0), Variant(4)},
     "65 4"},
    {"KeyPressSuppressesTheCharacter",
     "OnKeyPress",
     "procedure P(Sender: TObject; var Key: Char); begin Out := Key; Key := #0 end;",
     {Variant(0), Variant("a")},
     {Variant(0), Variant(std::string(1, '\0'))},
     "a"},
    {"KeyPressWithEmptyTextGivesCharacterZero",
     "OnKeyPress",
     "procedure P(Sender: TObject; var Key: String); begin Key := '' end;",
     {Variant(0), Variant("ç")},
     {Variant(0), Variant(std::string(1, '\0'))},
     ""},
    {"KeyPressReplacesTheCharacter",
     "OnKeyPress",
     "procedure P(Sender: TObject; var Key: String); begin Key := 'ÇX' end;",
     {Variant(0), Variant("c")},
     {Variant(0), Variant("Ç")},
     ""},
    {"CloseChoosesTheAction",
     "OnClose",
     "procedure P(Sender: TObject; var Action: Integer); begin Action := 1 end;",
     {Variant(0), Variant(2)},
     {Variant(0), Variant(1)},
     ""},
    {"CloseQueryKeepsTheFormOpen",
     "OnCloseQuery",
     "procedure P(Sender: TObject; var CanClose: Boolean); begin CanClose := False end;",
     {Variant(0), Variant(true)},
     {Variant(0), Variant(false)},
     ""},
    {"CanResizeChangesTheWidth",
     "OnCanResize",
     "procedure P(Sender: TObject; var NewWidth, NewHeight: Integer; var Resize: Boolean);\n"
     "begin NewWidth := NewWidth * 2 end;",
     {Variant(0), Variant(100), Variant(50), Variant(true)},
     {Variant(0), Variant(200), Variant(50), Variant(true)},
     ""},
    // A procedure may take fewer parameters than its event passes: the
    // values it does not declare stay as the host passed them.
    {"ProcedureWithOnlyTheSender",
     "OnCloseQuery",
     "procedure P(Sender: TObject); begin Out := 'ran' end;",
     {Variant(0), Variant(true)},
     {Variant(0), Variant(true)},
     "ran"},
    {"ProcedureWithTwoOfFourParameters",
     "OnCanResize",
     "procedure P(Sender: TObject; var NewWidth: Integer); begin NewWidth := 1 end;",
     {Variant(0), Variant(100), Variant(50), Variant(true)},
     {Variant(0), Variant(1), Variant(50), Variant(true)},
     ""},
};

class EventAdapters : public ::testing::TestWithParam<Case> {};

// Binds P to the event through the adapter of its signature, fires it with
// the case's arguments and checks both sides.
TEST_P(EventAdapters, PassAndWriteBackTheirArguments) {
    const Case& c = GetParam();
    // Declared outside the inner block so that it outlives the script, which keeps it registered
    // as Pad1.
    Pad pad;
    {
        TsxScript s;
        s.AddRTTI();
        TsxClassVariable* cls = s.AddClass(&PadClass(), "TObject");
        // Same order as kEvents; a new event needs an entry at the same index in both.
        const TsxEventClass adapters[] = {TsxNotifyEvent::Create,     TsxMouseEvent::Create,
                                          TsxMouseMoveEvent::Create,  TsxKeyEvent::Create,
                                          TsxKeyPressEvent::Create,   TsxCloseEvent::Create,
                                          TsxCloseQueryEvent::Create, TsxCanResizeEvent::Create};
        for (size_t i = 0; i < std::size(kEvents); ++i)
            cls->AddEvent(kEvents[i], adapters[i]);
        s.AddObject("Pad1", &pad, &PadClass());
        // The main block does nothing but bind: it assigns the name of the procedure, as a string,
        // to the event property.
        s.SetText(std::string("var Out: String;\n") + c.Procedure + "\nbegin Pad1." + c.Event +
                  " := 'P' end.");
        ASSERT_TRUE(s.Compile()) << s.ErrorMsg() << " @ " << s.ErrorPos();
        // This runs only the binding. P itself runs when the handler is called below.
        s.Execute();
        ASSERT_TRUE(static_cast<bool>(pad.Handlers[c.Event]));
        // The handler changes its arguments in place and the case is constant, so it gets a copy.
        std::vector<Variant> args = c.Args;
        pad.Handlers[c.Event](args);
        // Must hold before the loop, which indexes both lists with one counter.
        ASSERT_EQ(args.size(), c.After.size());
        for (size_t i = 0; i < args.size(); ++i) {
            // The type is compared too, since the text alone could not tell the number 0 from the
            // string "0".
            EXPECT_EQ(VarType(args[i]), VarType(c.After[i])) << "argument " << i;
            EXPECT_EQ(VarToStr(args[i]), VarToStr(c.After[i])) << "argument " << i;
        }
        EXPECT_EQ(s.GetVariables("Out").AsString(), c.Out);
    }
    // pad lives on the stack and is not freed through its handle. The handle table has to let go
    // of its address before the next case can place another Pad there.
    framework::handles::Forget(&pad);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so the Name of each case has to follow that.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Signatures, EventAdapters, ::testing::ValuesIn(kCases), CaseName);

TEST(EventBinding, AProcedureWithMoreParametersThanTheEventIsRefused) {
    Pad pad;
    {
        TsxScript s;
        s.AddRTTI();
        TsxClassVariable* cls = s.AddClass(&PadClass(), "TObject");
        cls->AddEvent("OnNotify", TsxNotifyEvent::Create);
        s.AddObject("Pad1", &pad, &PadClass());
        // P declares two parameters, while OnNotify passes only the sender.
        s.SetText("procedure P(Sender: TObject; Extra: Integer); begin end; begin Pad1.OnNotify := 'P' end.");
        ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
        try {
            s.Execute();
            FAIL() << "bound";
        } catch (const Exception& e) {
            // The program compiles; the counts are compared when the assignment runs, so the error
            // comes from Execute.
            EXPECT_EQ(e.Message(), "Event handler P takes 2 parameters; the event OnNotify passes 1");
        }
        // The refusal comes before anything is stored on the host object.
        EXPECT_FALSE(static_cast<bool>(pad.Handlers["OnNotify"]));
    }
    framework::handles::Forget(&pad);
}

TEST(EventBinding, AnErrorInTheProcedureReachesTheHostAndWritesNothingBack) {
    Pad pad;
    {
        TsxScript s;
        s.AddRTTI();
        s.AddClass(&PadClass(), "TObject")->AddEvent("OnKey", TsxKeyEvent::Create);
        s.AddObject("Pad1", &pad, &PadClass());
        // Key is changed before the error is raised, so the test can tell whether a half-finished
        // change leaks out.
        s.SetText("procedure P(Sender: TObject; var Key: Integer; Shift: Integer);\n"
                  "begin Key := 0; RaiseException('no keys') end;\n"
                  "begin Pad1.OnKey := 'P' end.");
        ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
        s.Execute();
        std::vector<Variant> args{Variant(0), Variant(65), Variant(0)};
        // The exception passes through the handler to whoever fired the event.
        EXPECT_THROW(pad.Handlers["OnKey"](args), Exception);
        // Write-back waits until the procedure has ended normally, so the host still reads 65 and
        // not 0.
        EXPECT_EQ(args[1].AsInteger(), 65);
    }
    framework::handles::Forget(&pad);
}

} // namespace
