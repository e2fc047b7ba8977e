// Property editors on a small object of plain fields: the registry's choice
// of editor, the texts and values each editor gives and takes, cycling with
// Edit, and writes to a multi-selection bracketed for the inspector.
#include <gtest/gtest.h>

#include "framework/DateTime.h"
#include "framework/IniFiles.h"
#include "gui/Application.h"
#include "gui/ColorNames.h"
#include "platform/Exception.h"
#include "report/dudClass.h"
#include "report/preview/dudDesigner.h"
#include "report/preview/dudPropertyEditors.h"
#include "support/NullDesigner.h"

namespace {

// One value of each kind an editor reads.
class Holder : public TObject {
public:
    const char* ClassName() const noexcept override { return "Holder"; }
    int64_t Ord = 0;
    double Float = 0;
    std::string Str;
};

// Describes Ord the way the class registry would describe a property. The accessors capture
// nothing and work on the object passed in, so one description can serve several Holders.
TdudPropInfo OrdProp() {
    TdudPropInfo p;
    p.Name = "Ord";
    p.Get = [](const TObject* o) {
        return Variant(static_cast<long long>(static_cast<const Holder*>(o)->Ord));
    };
    p.Set = [](TObject* o, const Variant& v) { static_cast<Holder*>(o)->Ord = v.AsInt64(); };
    return p;
}
// Kind must be set here, unlike in OrdProp, as the value travels as a double.
TdudPropInfo FloatProp() {
    TdudPropInfo p;
    p.Name = "Float";
    p.Kind = TdudPropKind::Float;
    p.Get = [](const TObject* o) { return Variant(static_cast<const Holder*>(o)->Float); };
    p.Set = [](TObject* o, const Variant& v) { static_cast<Holder*>(o)->Float = v.AsDouble(); };
    return p;
}

// A designer that records what the editors ask of it.
class RecordingDesigner : public testsupport::NullDesigner {
public:
    using NullDesigner::NullDesigner;
    // Calls in the order they came, so that a test can check the bracketing as well as the number
    // of calls.
    std::vector<std::string> Calls;
    void UpdateInspector() override { Calls.push_back("update"); }
    void DisableInspectorUpdate() override { Calls.push_back("disable"); }
    void EnableInspectorUpdate() override { Calls.push_back("enable"); }
};

// An editor bound to one object, without a designer. It holds pointers to Obj and Prop, so an
// Edited must not be copied or moved. Editor comes last to be destroyed first, while both still
// exist.
template <class E> struct Edited {
    Holder Obj;
    TdudPropInfo Prop;
    E Editor{nullptr};
    explicit Edited(TdudPropInfo P) : Prop(std::move(P)) { Editor.AddObject(&Obj, &Prop); }
};

} // namespace

// A lookup weighs the type, the object's class and the property's name. A string called Name on a
// font has its own editor, while a memo's Text, also a string, has none and gives "-".
TEST(PropertyEditorRegistry, ChoosesByEventTypeThenClassThenTypeAndName) {
    dudInitializeReportEngine();
    TdudPropertyEditorCollection& r = dudPropertyEditors();
    TFont font;
    TdudReport report(nullptr);
    TdudMemoView memo(&report);
    auto editorOf = [&](const TdudPropertyType* type, const TObject* obj, const std::string& name) {
        const int i = r.GetPropertyEditor(type, obj, name);
        return i < 0 ? std::string("-") : r.Items(i).EditorName;
    };
    EXPECT_EQ(editorOf(&dudTypes::String(), &font, "name"), "TdudFontNameProperty");
    EXPECT_EQ(editorOf(&dudTypes::ComponentName(), &memo, "Name"), "TdudNameProperty");
    EXPECT_EQ(editorOf(&dudTypes::Integer(), &font, "Charset"), "TdudFontCharsetProperty");
    EXPECT_EQ(editorOf(&dudTypes::Color(), &memo, "Color"), "TdudColorProperty");
    EXPECT_EQ(editorOf(&dudTypes::String(), &memo, "Text"), "-");
    EXPECT_EQ(editorOf(&dudTypes::Integer(), &memo, "Tag"), "-");

    // Every script event type goes to the event editor, whatever else is
    // registered for it; without one there is no editor.
    const TdudPropertyType notify{"TdudNotifyEvent", TdudPropKind::String};
    EXPECT_EQ(editorOf(&notify, &memo, "OnClick"), "-");
    // The collection is shared, so each entry a test adds must be removed again; the count at the
    // end would otherwise be off.
    r.Register(&notify, nullptr, "", "TypeSpecific", nullptr);
    r.RegisterEventEditor("EventEditor", nullptr);
    EXPECT_EQ(editorOf(&notify, &memo, "OnClick"), "EventEditor");
    r.UnRegister("EventEditor");
    r.UnRegister("TypeSpecific");
    // With its entry gone, the index of the event editor goes back to -1 and doesn't point at a
    // neighbour.
    EXPECT_EQ(r.EventEditorItem(), -1);

    // Of two editors for the same type, the first registered one wins.
    const TdudPropertyType money{"TMoney", TdudPropKind::Float};
    r.Register(&money, nullptr, "", "First", nullptr);
    r.Register(&money, nullptr, "", "Second", nullptr);
    EXPECT_EQ(editorOf(&money, &memo, "Price"), "First");
    r.UnRegister("First");
    r.UnRegister("Second");
    // Only the 12 entries of the engine remain.
    EXPECT_EQ(r.Count(), 12);
}

TEST(PropertyEditors, ModalResultNamesNumbersAndCycling) {
    Edited<TdudModalResultProperty> e(OrdProp());
    struct Case {
        int64_t Value;
        const char* Shown;
    };
    // 0 and 14 have names; 15 and -3 lie outside the list and are shown as plain numbers.
    for (const Case& c :
         {Case{0, "mrNone"}, Case{1, "mrOk"}, Case{14, "mrYesToAll"}, Case{15, "15"}, Case{-3, "-3"}}) {
        e.Obj.Ord = c.Value;
        EXPECT_EQ(e.Editor.GetValue(), c.Shown);
    }
    struct Typed {
        const char* Text;
        int64_t Stored;
    };
    for (const Typed& t : {Typed{"mrok", 1}, Typed{"MRCANCEL", 2}, Typed{"", 0}, Typed{"42", 42}}) {
        // 7 is none of the expected results, so a SetValue that stores nothing is noticed.
        e.Obj.Ord = 7;
        e.Editor.SetValue(t.Text);
        EXPECT_EQ(e.Obj.Ord, t.Stored) << t.Text;
    }
    // Text that is neither a listed name nor a number is refused.
    EXPECT_THROW(e.Editor.SetValue("mrMaybe"), EConvertError);
    // 14 is the last value in the list, so Edit wraps round to the first, 0.
    e.Obj.Ord = 14;
    EXPECT_TRUE(e.Editor.Edit());
    EXPECT_EQ(e.Obj.Ord, 0);
    e.Obj.Ord = 99; // not in the list: the first value
    EXPECT_TRUE(e.Editor.Edit());
    EXPECT_EQ(e.Obj.Ord, 0);
    // Without values there is nothing to cycle through.
    Edited<TdudIntegerProperty> plain(OrdProp());
    EXPECT_FALSE(plain.Editor.Edit());
}

TEST(PropertyEditors, ShortCutsListAndParse) {
    Edited<TdudShortCutProperty> e(OrdProp());
    e.Editor.GetValues();
    const std::vector<std::string>& v = e.Editor.Values();
    // The count is 1 for "(None)", 26 letters with Ctrl, 26 with Ctrl+Alt, 48 function key entries
    // (F1 to F12 in four groups) and 8 for the editing keys. The groups start at 0, 1, 27, 53 and
    // 101, which the indexes below check at their edges.
    ASSERT_EQ(v.size(), 109u);
    EXPECT_EQ(v[0], "(None)");
    EXPECT_EQ(v[1], "Ctrl+A");
    EXPECT_EQ(v[27], "Ctrl+Alt+A");
    EXPECT_EQ(v[53], "F1");
    EXPECT_EQ(v[100], "Shift+Ctrl+F12");
    EXPECT_EQ(v[101], "Ins");
    EXPECT_EQ(v[108], "Shift+Alt+BkSp");
    e.Editor.SetValue("ctrl+s");
    // The key code sits in the low bits and Ctrl adds 16384, so Ctrl+S is 83 + 16384 = 16467.
    EXPECT_EQ(e.Obj.Ord, 'S' + 16384);
    EXPECT_EQ(e.Editor.GetValue(), "Ctrl+S");
    e.Editor.SetValue("(none)");
    EXPECT_EQ(e.Obj.Ord, 0);
    EXPECT_EQ(e.Editor.GetValue(), "(None)");
    // Text naming no key is refused and leaves the value as it was.
    e.Obj.Ord = 'S' + 16384;
    EXPECT_THROW(e.Editor.SetValue("Ctrl+Banana"), EConvertError);
    EXPECT_EQ(e.Obj.Ord, 'S' + 16384);
}

TEST(PropertyEditors, IdentifiersOrNumbers) {
    Edited<TdudColorProperty> colour(OrdProp());
    colour.Obj.Ord = clRed;
    EXPECT_EQ(colour.Editor.GetValue(), "clRed");
    colour.Obj.Ord = 0x123456;
    // A colour without a name is shown as $ and eight hex digits, padded with zeros.
    EXPECT_EQ(colour.Editor.GetValue(), "$00123456");
    colour.Editor.SetValue("CLBTNFACE");
    // Names are matched without regard to case, as with the charset below.
    EXPECT_EQ(colour.Obj.Ord, clBtnFace);
    colour.Editor.SetValue("$FF");
    EXPECT_EQ(colour.Obj.Ord, 255);
    EXPECT_THROW(colour.Editor.SetValue("reddish"), EConvertError);

    Edited<TdudFontCharsetProperty> charset(OrdProp());
    charset.Obj.Ord = 204;
    EXPECT_EQ(charset.Editor.GetValue(), "RUSSIAN_CHARSET");
    charset.Obj.Ord = 5;
    // A charset without a name is shown in decimal, not in hex as colours are.
    EXPECT_EQ(charset.Editor.GetValue(), "5");
    charset.Editor.SetValue("oem_charset");
    EXPECT_EQ(charset.Obj.Ord, 255);
    charset.Editor.GetValues();
    // Charsets are offered in order of name, not of number.
    EXPECT_TRUE(std::is_sorted(charset.Editor.Values().begin(), charset.Editor.Values().end()));

    Edited<TdudCursorProperty> cursor(OrdProp());
    cursor.Editor.SetValue("crHandPoint");
    // Cursor numbers are negative, so the sign must survive the trip through Variant.
    EXPECT_EQ(cursor.Obj.Ord, -21);
    EXPECT_EQ(cursor.Editor.GetValue(), "crHandPoint");
}

// The colour editor offers the shared colour table in its order, and each
// name sets its value and is shown back for it.
TEST(PropertyEditors, ColourNamesRoundTripThroughTheSharedTable) {
    Edited<TdudColorProperty> colour(OrdProp());
    colour.Editor.GetValues();
    std::vector<std::string> names;
    for (const TColorName& c : kColorNames) {
        names.push_back(c.Name);
        // Setting a name and reading it back only works while each value in kColorNames has a
        // single name; a second name for the same value would come back as the other one.
        colour.Editor.SetValue(c.Name);
        EXPECT_EQ(colour.Obj.Ord, c.Value) << c.Name;
        EXPECT_EQ(colour.Editor.GetValue(), c.Name);
    }
    EXPECT_EQ(colour.Editor.Values(), names);
}

TEST(PropertyEditors, DatesShowZeroAsEmptyAndRefuseBadText) {
    Edited<TdudDateTimeProperty> dt(FloatProp());
    EXPECT_EQ(dt.Editor.GetValue(), "");
    // Whole days plus a fraction of a day: 14:30 adds 870 / 1440, about 0.604.
    const double when = EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0);
    dt.Obj.Float = when;
    EXPECT_EQ(dt.Editor.GetValue(), DateTimeToStr(when));
    dt.Editor.SetValue("");
    EXPECT_EQ(dt.Obj.Float, 0);
    dt.Editor.SetValue(DateTimeToStr(when));
    // The time passes through text, so it is compared to within a millionth of a day, about 0.09
    // seconds.
    EXPECT_NEAR(dt.Obj.Float, when, 1e-6);
    EXPECT_THROW(dt.Editor.SetValue("soon"), EConvertError);
    // The refused text must leave the stored date as it was.
    EXPECT_NEAR(dt.Obj.Float, when, 1e-6);

    Edited<TdudDateProperty> d(FloatProp());
    d.Editor.SetValue(DateToStr(EncodeDate(2024, 3, 5)));
    // A date alone is a whole number of days and comes back exactly.
    EXPECT_EQ(d.Obj.Float, EncodeDate(2024, 3, 5));
    Edited<TdudTimeProperty> t(FloatProp());
    t.Obj.Float = EncodeTime(6, 0, 0, 0);
    EXPECT_EQ(t.Editor.GetValue(), TimeToStr(EncodeTime(6, 0, 0, 0)));
}

TEST(PropertyEditors, WritesReachEverySelectedObjectAndTheInspectorOnce) {
    gui::EnsureWidgetApplication();
    RecordingDesigner designer(nullptr, nullptr);
    Holder a, b, c;
    TdudPropInfo prop = OrdProp();
    TdudPropInfo readOnly = OrdProp();
    // Without a setter the property is read-only. The write passes over b without an error and
    // still reaches c after it.
    readOnly.Set = nullptr;
    TdudIntegerProperty editor(&designer);
    editor.AddObject(&a, &prop);
    editor.AddObject(&b, &readOnly);
    editor.AddObject(&c, &prop);
    editor.SetValue("12");
    EXPECT_EQ(a.Ord, 12);
    EXPECT_EQ(b.Ord, 0);
    EXPECT_EQ(c.Ord, 12);
    // One pair of calls for the whole selection, not one for each object, so the inspector doesn't
    // refresh between writes.
    EXPECT_EQ(designer.Calls, (std::vector<std::string>{"disable", "enable"}));
    EXPECT_THROW(editor.SetValue("twelve"), EConvertError);

    // Choosing a class name refreshes the inspector (the object changed its
    // sub-object).
    designer.Calls.clear();
    TdudPropInfo str;
    str.Get = [](const TObject* o) { return Variant(static_cast<const Holder*>(o)->Str); };
    str.Set = [](TObject* o, const Variant& v) { static_cast<Holder*>(o)->Str = v.AsString(); };
    TdudClassNameProperty names(&designer);
    names.AddObject(&a, &str);
    names.SetValue("TdudShapeView");
    EXPECT_EQ(a.Str, "TdudShapeView");
    EXPECT_EQ(designer.Calls, (std::vector<std::string>{"update"}));
}

TEST(PropertyEditors, ClassNamesComeFromTheObjectsClassList) {
    // Carries the class list as a second base beside the TObject the editor is given, so the
    // editor has to find the interface from the object itself.
    struct Chooser : Holder, IdudClassList {
        std::vector<const TdudClassInfo*> GetClasses() override {
            return {nullptr, TdudShapeView::StaticClassInfo(), TdudMemoView::StaticClassInfo()};
        }
    } chooser;
    TdudPropInfo str;
    str.Get = [](const TObject*) { return Variant(std::string()); };
    TdudClassNameProperty names(nullptr);
    names.AddObject(&chooser, &str);
    names.GetValues();
    // The null class appears as an empty entry, and the names are sorted: the memo comes before
    // the shape although it was returned after it.
    EXPECT_EQ(names.Values(), (std::vector<std::string>{"", "TdudMemoView", "TdudShapeView"}));
    EXPECT_TRUE(names.GetAttributes() & dudAttr(paReadOnly));
}
