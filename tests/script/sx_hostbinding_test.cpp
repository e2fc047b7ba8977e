// Host classes, functions and objects as scripts see them: published
// properties through reflection, callback members, indexed and default
// properties, ancestors, casts, events and checked object handles.
#include <gtest/gtest.h>

#include "framework/Reflection.h"
#include "framework/Text.h"
#include "script/sx_iinterpreter.h"

namespace {

// A small host class with a published property of each common kind.
struct Gadget {
    int Size = 1;
    std::string Caption = "gadget";
    bool Enabled = true;
    double Weight = 0.5;
    framework::EventHandler OnClick;
    std::vector<std::string> Calls;
};

// Adds nothing of its own, so a Widget can stand behind any accessor written for Gadget; the class
// differs only in the ClassInfo it is registered with.
struct Widget : Gadget {};

// The reflection callbacks get an untyped pointer. The cast also serves a Widget, whose Gadget
// base sits at the start of the object.
Gadget* G(void* p) {
    return static_cast<Gadget*>(p);
}

// Built once, on the first call, and returned by reference from then on. Scripts and handles are
// given its address as the identity of the class, so each call must return the same object.
const framework::ClassInfo& GadgetClass() {
    static framework::ClassInfo c = [] {
        framework::ClassInfo info(
            "TGadget", nullptr, [] { return static_cast<void*>(new Gadget()); },
            [](void* p) { delete static_cast<Gadget*>(p); });
        info.AddProperty({"Size", framework::PropertyKind::Integer, "",
                          [](void* p) { return Variant(G(p)->Size); },
                          [](void* p, const Variant& v) { G(p)->Size = v.AsInteger(); }, nullptr});
        info.AddProperty({"Caption", framework::PropertyKind::String, "",
                          [](void* p) { return Variant(G(p)->Caption); },
                          [](void* p, const Variant& v) { G(p)->Caption = v.AsString(); }, nullptr});
        // A Boolean travels as its ordinal: the getter gives 1 or 0, and the setter takes anything
        // but 0 as true.
        info.AddProperty({"Enabled", framework::PropertyKind::Enumeration, "Boolean",
                          [](void* p) { return Variant(G(p)->Enabled ? 1 : 0); },
                          [](void* p, const Variant& v) { G(p)->Enabled = v.AsInteger() != 0; }, nullptr});
        // The missing setter is what makes an assignment to Weight a compile error.
        info.AddProperty({"Weight", framework::PropertyKind::Float, "",
                          [](void* p) { return Variant(G(p)->Weight); }, nullptr, nullptr});
        // An event has no getter or setter for a value, just the last callback, which replaces the
        // stored handler. Assigning nil in a script comes through here too and leaves OnClick
        // empty.
        info.AddProperty({"OnClick", framework::PropertyKind::Event, "", nullptr, nullptr,
                          [](void* p, framework::EventHandler h) { G(p)->OnClick = std::move(h); }});
        return info;
    }();
    return c;
}

// Naming GadgetClass as the parent is what gives a Widget the published properties, with no second
// list to keep in step. It has its own create and delete functions because Gadget has no virtual
// destructor, so a Widget must be deleted as a Widget.
const framework::ClassInfo& WidgetClass() {
    static framework::ClassInfo c(
        "TWidget", &GadgetClass(), [] { return static_cast<void*>(new Widget()); },
        [](void* p) { delete static_cast<Widget*>(p); });
    return c;
}

class HostBinding : public ::testing::Test {
protected:
    void SetUp() override {
        script.AddRTTI();
        TsxClassVariable* g = script.AddClass(&GadgetClass(), "TObject");
        ASSERT_NE(g, nullptr);
        // Creates the class the script named, not the one the constructor was registered on:
        // TWidget.Create arrives here through its ancestor and still yields a TWidget.
        g->AddConstructor("constructor Create",
                          [](void*, TsxClassRef, const std::string&, TsxMethodHelper* c) {
                              return sxConstructed(c, sxConstructedClass(c)->CreateInstance());
                          });
        // Parameters are read by position, and an omitted Times arrives as its declared default:
        // Describe('>') repeats the prefix twice and gives ">>gadget".
        g->AddMethod("function Describe(Prefix: String; Times: Integer = 2): String",
                     [](void* inst, TsxClassRef, const std::string& name, TsxMethodHelper* c) {
                         auto* gadget = static_cast<Gadget*>(inst);
                         gadget->Calls.push_back(name);
                         std::string r;
                         for (int i = 0; i < c->GetVParam(1).AsInteger(); ++i)
                             r += c->GetVParam(0).AsString();
                         return Variant(r + gadget->Caption);
                     });
        // This callback form takes the parameters as a vector. What it writes to params[0] goes
        // back to the script's variable because Value is declared var; the returned Variant is
        // there just to satisfy the signature.
        g->AddMethod(
            "procedure Bump(var Value: Integer)",
            TsxCallMethodEvent([](void*, TsxClassRef, const std::string&, std::vector<Variant>& params) {
                params[0] = VarAdd(params[0], Variant(100));
                return Variant(0);
            }));
        g->AddProperty("Twice", "Integer", [](void* inst, TsxClassRef, const std::string&) {
            return Variant(static_cast<Gadget*>(inst)->Size * 2);
        });
        // One callback serves reading and writing and tells them apart by the name it is called
        // with, ITEMS.GET or ITEMS.SET. Parameter 0 is the index; parameter 1, the assigned value,
        // may be read only for a SET.
        g->AddIndexProperty("Items", "Integer", "String",
                            [](void* inst, TsxClassRef, const std::string& name, TsxMethodHelper* c) {
                                auto* gadget = static_cast<Gadget*>(inst);
                                std::string call = name + "(" + c->GetVParam(0).AsString();
                                if (name == "ITEMS.SET") call += "," + c->GetVParam(1).AsString();
                                gadget->Calls.push_back(call + ")");
                                return Variant("item" + c->GetVParam(0).AsString());
                            });
        // Reached by indexing the object itself: Gadget1[2, 5] gives 2 * 10 + 5 = 25. It leaves no
        // entry in Calls.
        g->AddDefaultProperty(
            "Cells", "Integer, Integer", "Integer",
            [](void*, TsxClassRef, const std::string&, TsxMethodHelper* c) {
                return Variant(c->GetVParam(0).AsInteger() * 10 + c->GetVParam(1).AsInteger());
            },
            true);
        TsxClassVariable* w = script.AddClass(&WidgetClass(), "TGadget");
        ASSERT_NE(w, nullptr);
        // Clashes on purpose with the published Caption inherited from Gadget, so that a test can
        // tell which of the two a script finds.
        w->AddProperty("Caption", "String", [](void*, TsxClassRef, const std::string&) {
            return Variant(std::string("widget's own"));
        });
        script.AddObject("Gadget1", &gadget, &GadgetClass());
        script.AddObject("Widget1", &widget, &WidgetClass());
        // Set last, so that what was registered above does not carry the tag, while what a program
        // declares does. Run clears by this tag and would otherwise take the host classes and
        // objects away as well.
        script.AddedBy = &runTag;
    }
    // The objects are members of the fixture and die with it, so their handles are dropped first;
    // a later object at the same address must not meet an old entry.
    void TearDown() override {
        framework::handles::Forget(&gadget);
        framework::handles::Forget(&widget);
    }

    // Compiles and runs one program; what the previous one declared is gone.
    std::string Run(const std::string& text) {
        // Out carries the tag as well, so it goes with the previous program's items and is added
        // again empty. A program that never assigns it therefore returns "".
        script.ClearItems(&runTag);
        if (!script.Find("Out")) script.AddVariable("Out", "String", Variant(std::string()));
        script.SetText(text);
        if (!script.Compile()) return "compile: " + script.ErrorMsg();
        // The prefixes keep the outcomes apart: "compile: " for a program that was refused,
        // "raised: " for one that failed while running, and the bare value of Out for one that
        // finished.
        try {
            script.Execute();
        } catch (const Exception& e) {
            return "raised: " + e.Message();
        }
        return VarToStr(script.GetVariables("Out"));
    }

    // Only its address is used, as the owner tag; the value is never read.
    int runTag = 0;
    TsxScript script;
    Gadget gadget;
    Widget widget;
};

// Size starts at 1, so 1 + 41 gives 42. The values are checked on the C++ object too, which shows
// the script wrote to the host's own instance and not to a copy.
TEST_F(HostBinding, PublishedPropertiesNeedNoRegistration) {
    EXPECT_EQ(Run("begin Gadget1.Size := Gadget1.Size + 41; Gadget1.Caption := 'set';\n"
                  "if Gadget1.Enabled then Out := FloatToStr(Gadget1.Weight) end."),
              "0.5");
    EXPECT_EQ(gadget.Size, 42);
    EXPECT_EQ(gadget.Caption, "set");
    EXPECT_EQ(Run("begin Gadget1.Weight := 9 end."), "compile: Left side cannot be assigned to");
}

TEST_F(HostBinding, PropertyWithoutSetterIsReadOnly) {
    EXPECT_EQ(Run("begin Out := IntToStr(Gadget1.Twice) end."), "2");
    EXPECT_EQ(Run("begin Gadget1.Twice := 5 end."), "compile: Left side cannot be assigned to");
}

// Bump turns n from 1 into 101, which follows ">>gadget" in the result. Calls holds one entry
// because Bump does not record itself, and the name arrives in upper case however the script
// spells it.
TEST_F(HostBinding, MethodsGetDefaultsAndVarParametersComeBack) {
    EXPECT_EQ(
        Run("var n: Integer; begin n := 1; Gadget1.Bump(n); Out := Gadget1.Describe('>') + IntToStr(n) end."),
        ">>gadget101");
    EXPECT_EQ(gadget.Calls, (std::vector<std::string>{"DESCRIBE"}));
}

// "item3" from Items and "25" from the default property make "item325". Leaving the index out is
// refused at compile time, with a message that depends on whether the property is used as a value
// or followed by a member.
TEST_F(HostBinding, IndexedPropertiesCallTheHostWithGetAndSet) {
    EXPECT_EQ(Run("begin Gadget1.Items[3] := 'v'; Out := Gadget1.Items[3] + IntToStr(Gadget1[2, 5]) end."),
              "item325");
    EXPECT_EQ(gadget.Calls, (std::vector<std::string>{"ITEMS.SET(3,v)", "ITEMS.GET(3)"}));
    EXPECT_EQ(Run("begin Out := Gadget1.Items end."), "compile: Not enough actual parameters");
    EXPECT_EQ(Run("begin Out := Gadget1.Items.Size end."), "compile: Index required");
}

// Twice is registered on TGadget alone and still works on Widget1: 7 * 2 = 14. The is operator
// goes by the object's class, so it holds from descendant to ancestor but not the other way.
TEST_F(HostBinding, DescendantsFindAncestorMembersAndTheirOwnFirst) {
    EXPECT_EQ(Run("begin Widget1.Size := 7; Out := Widget1.Caption + IntToStr(Widget1.Twice) end."),
              "gadget14"); // published properties come first, so the class's own Caption stays hidden
    EXPECT_EQ(widget.Size, 7);
    EXPECT_EQ(Run("begin if Widget1 is TGadget then Out := 'is' end."), "is");
    EXPECT_EQ(Run("begin if Gadget1 is TWidget then Out := 'wrong' else Out := 'not' end."), "not");
}

// The cast refers to the same object, which is why widget.Size becomes 3. The variable g is
// declared as TGadget, yet ClassName answers TWidget, the class that was constructed. The script
// frees what it created itself.
TEST_F(HostBinding, ClassNameCastsAndConstructs) {
    EXPECT_EQ(Run("var v: Variant; g: TGadget; begin v := Widget1; g := TGadget(v); g.Size := 3;\n"
                  "g := TWidget.Create; g.Caption := 'fresh'; Out := g.Caption + g.ClassName; g.Free end."),
              "freshTWidget");
    EXPECT_EQ(widget.Size, 3);
}

// Binding does not call the procedure, so Out is still empty after the first run; the host fires
// the event afterwards, while the script still holds that program. The name is a string looked up
// when the assignment runs, so a wrong one is raised and is no compile error.
TEST_F(HostBinding, EventsBindToScriptProceduresOnly) {
    EXPECT_EQ(Run("procedure Clicked(Sender: Variant); begin Out := Out + 'clicked ' end;\n"
                  "begin Gadget1.OnClick := 'Clicked' end."),
              "");
    ASSERT_TRUE(static_cast<bool>(gadget.OnClick));
    std::vector<Variant> args{Variant(0)};
    gadget.OnClick(args);
    EXPECT_EQ(script.GetVariables("Out").AsString(), "clicked ");
    EXPECT_EQ(Run("var NotAProc: Integer; begin Gadget1.OnClick := 'NotAProc' end."),
              "raised: Event handler must be a procedure");
    EXPECT_EQ(Run("begin Gadget1.OnClick := nil end."), "");
    EXPECT_FALSE(static_cast<bool>(gadget.OnClick));
}

// The Gadget outlives the script here, so its OnClick still holds a handler whose script has been
// destroyed. Calling it must return quietly instead of reaching into that script.
TEST(HostEvents, AnEventFiredAfterItsScriptIsGoneDoesNothing) {
    Gadget g;
    {
        TsxScript s;
        s.AddRTTI();
        s.AddClass(&GadgetClass(), "TObject");
        s.AddObject("G", &g, &GadgetClass());
        s.SetText("var n: Integer; procedure Clicked(Sender: Variant); begin n := n + 1 end;\n"
                  "begin G.OnClick := 'Clicked' end.");
        ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
        s.Execute();
        std::vector<Variant> args{Variant(0)};
        g.OnClick(args);
        EXPECT_EQ(s.GetVariables("n").AsInteger(), 1);
    }
    std::vector<Variant> args{Variant(0)};
    g.OnClick(args); // the script and its binding are gone
    framework::handles::Forget(&g);
}

TEST_F(HostBinding, GlobalHostFunctionsAndMacros) {
    std::string seenName;
    // Without the run's tag these functions survive the ClearItems at the start of Run. The tag is
    // put back below, before the program is compiled.
    script.AddedBy = nullptr;
    script.AddMethod("function Twice(V: Variant): Variant",
                     [&](void* inst, TsxClassRef cls, const std::string& name, TsxMethodHelper* c) {
                         EXPECT_EQ(inst, nullptr);
                         EXPECT_EQ(cls, nullptr);
                         seenName = name;
                         return VarMul(c->GetVParam(0), Variant(2));
                     });
    // A macrofunction receives the source text of its argument instead of its value, with the
    // spacing kept as written.
    script.AddMethod(
        "macrofunction Source(Expr: Variant): String",
        [](void*, TsxClassRef, const std::string&, TsxMethodHelper* c) { return c->GetVParam(0); });
    script.AddedBy = &runTag;
    EXPECT_EQ(Run("begin Out := IntToStr(Twice(21)) + ' ' + Source(Gadget1.Size   +  1) end."),
              "42 Gadget1.Size   +  1");
    EXPECT_EQ(seenName, "TWICE");
}

TEST_F(HostBinding, UnknownMemberFailsUnlessLateBindingIsOn) {
    EXPECT_EQ(Run("var g: TGadget; begin g.Nothing := 1 end."), "compile: Undeclared identifier: 'Nothing'");
    // From here an unknown member is left to run time. The program is only compiled, never
    // executed, so Run is not used and its clearing step is repeated by hand; otherwise the g of
    // the previous program would still be declared.
    script.UseClassLateBinding = true;
    script.ClearItems(&runTag);
    script.SetText("var g: TGadget; begin if False then g.Nothing := 1 end.");
    EXPECT_TRUE(script.Compile()) << script.ErrorMsg() << " @ " << script.ErrorPos();
}

// The compiler cannot know what a Variant will hold, so the member is looked up at run time and a
// value that is no object raises there.
TEST_F(HostBinding, VariantMembersResolveWhenFirstUsed) {
    EXPECT_EQ(Run("var v: Variant; begin v := Gadget1; v.Caption := 'late'; Out := v.Caption end."), "late");
    EXPECT_EQ(Run("var v: Variant; begin v := 5; v.Caption := 'x' end."), "raised: Class type required");
}

// A site whose member could not be resolved (no object yet, or one freed)
// tries again on its next run, rather than reading the parts before it.
TEST_F(HostBinding, AVariantMemberThatCouldNotBeResolvedIsResolvedOnTheNextRun) {
    // All three passes go through the same v.Caption. It fails for i = 1 and i = 2 while v is 5; v
    // becomes Gadget1 at the end of the second pass, so the third reads "gadget".
    EXPECT_EQ(Run("var v: Variant; i: Integer;\n"
                  "begin\n"
                  "  v := 5;\n"
                  "  for i := 1 to 3 do begin\n"
                  "    try Out := Out + v.Caption + ';' except Out := Out + 'refused;' end;\n"
                  "    if i = 2 then v := Gadget1;\n"
                  "  end;\n"
                  "end."),
              "refused;refused;gadget;");
}

TEST(Handles, StaleAndMadeUpHandlesAreRefused) {
    using framework::handles::Handle;
    Handle h = framework::handles::Add(new Gadget(), &GadgetClass(), framework::handles::Hold::Owned);
    EXPECT_NE(framework::handles::Resolve(h), nullptr);
    framework::handles::Free(h);
    EXPECT_FALSE(framework::handles::IsValid(h));
    EXPECT_THROW(framework::handles::Resolve(h), framework::EInvalidHandle);
    Handle again = framework::handles::Add(new Gadget(), &GadgetClass(), framework::handles::Hold::Owned);
    EXPECT_NE(again, h); // the slot is reused under a new generation
    EXPECT_THROW(framework::handles::Resolve(h), framework::EInvalidHandle);
    EXPECT_THROW(framework::handles::Resolve(Handle(123456789)), framework::EInvalidHandle);
    EXPECT_THROW(framework::handles::Resolve(Handle(-5)), framework::EInvalidHandle);
    // None stands for no object and resolves to null, whereas a stale or invented handle throws.
    EXPECT_EQ(framework::handles::Resolve(Handle::None), nullptr);
    framework::handles::Free(again);
}

// Adding a known address again depends on the class given. A descendant keeps the handle and
// refines its class; a class unrelated to the recorded one means the address now belongs to
// another object, so a new handle is issued and the old one stops being valid.
TEST(Handles, AnAddressReusedByAnotherClassGetsAFreshHandle) {
    static const framework::ClassInfo other("TOther", nullptr);
    Gadget g;
    framework::handles::Handle asGadget = framework::handles::Add(&g, &GadgetClass());
    EXPECT_EQ(framework::handles::Add(&g, &WidgetClass()),
              asGadget); // a descendant: the same object, better known
    EXPECT_EQ(framework::handles::ClassOf(asGadget), &WidgetClass());
    framework::handles::Handle asOther = framework::handles::Add(&g, &other);
    EXPECT_NE(asOther, asGadget);
    EXPECT_FALSE(framework::handles::IsValid(asGadget));
    framework::handles::Forget(&g);
}

// Adding the same address and class twice gives one handle, so handles can be compared for
// identity until Forget ends them.
TEST(Handles, TheSameObjectKeepsItsHandle) {
    Gadget g;
    framework::handles::Handle a = framework::handles::Add(&g, &GadgetClass());
    EXPECT_EQ(framework::handles::Add(&g, &GadgetClass()), a);
    framework::handles::Forget(&g);
    EXPECT_FALSE(framework::handles::IsValid(a));
}

} // namespace
