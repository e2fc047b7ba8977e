// The binary component stream: the bytes the writer produces for a small
// component, values of every kind read back, nested objects and string
// lists, binary properties, and damaged streams that leave the component
// untouched.
#include "framework/Filer.h"

#include "framework/Streams.h"
#include "framework/Strings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ErrorOf;

// A nested settings object with one property.
class TGadgetOptions : public TPersistent, public IStreamedProperties {
public:
    bool Quick = false;
    // One definition serves both directions: a reader calls the first function and a writer the
    // second. The last argument tells the writer whether there is anything to store, so an object
    // still at its default of false leaves Quick out of the stream.
    void DefinePublished(TFiler& Filer) override {
        Filer.DefineProperty(
            "Quick", [this](TReader& r) { Quick = r.ReadBoolean(); },
            [this](TWriter& w) { w.WriteBoolean(Quick); }, Quick);
    }
};

// A component with a published property of each common kind, a nested
// object, a string list, a defined text property and a binary one.
class TGadget : public TComponent, public IStreamedProperties {
public:
    explicit TGadget(TComponent* Owner) : TComponent(Owner) {}
    const char* ClassName() const noexcept override { return "TGadget"; }

    std::string Caption;
    std::int64_t Count = 0;
    double Ratio = 0;
    TGadgetOptions Options;
    TStringList Lines;
    std::string Blob;
    // Counts the calls of Loaded, so tests can tell one call after a good read from none after a
    // failed one.
    int LoadedCalls = 0;

    // The order of these definitions is the order of the properties in the stream, which the
    // layout test depends on. Properties at their defaults are left out.
    void DefinePublished(TFiler& Filer) override {
        Filer.DefineProperty(
            "Caption", [this](TReader& r) { Caption = r.ReadString(); },
            [this](TWriter& w) { w.WriteString(Caption); }, !Caption.empty());
        Filer.DefineProperty(
            "Count", [this](TReader& r) { Count = r.ReadInteger(); },
            [this](TWriter& w) { w.WriteInteger(Count); }, Count != 0);
        Filer.DefineProperty(
            "Ratio", [this](TReader& r) { Ratio = r.ReadFloat(); },
            [this](TWriter& w) { w.WriteFloat(Ratio); }, Ratio != 0);
        Filer.DefineObject("Options", &Options);
        Filer.DefineStrings("Lines", Lines);
    }
    // The read function takes everything left in the stream it is handed, so that stream must hold
    // the bytes of Blob and nothing else.
    void DefineProperties(TFiler& Filer) override {
        Filer.DefineBinaryProperty(
            "Blob", [this](TStream& s) { Blob = s.ReadRemaining(); },
            [this](TStream& s) { s.WriteString(Blob); }, !Blob.empty());
    }

protected:
    void Loaded() override { ++LoadedCalls; }
};

std::string Write(TGadget& g) {
    TStringStream s;
    TWriter(s).WriteRootComponent(g);
    return s.DataString();
}

// Fills an existing component in place. Errors pass through to the caller, which the tests on
// damaged streams rely on.
void Read(const std::string& bytes, TGadget& g) {
    TStringStream s(bytes);
    TReader(s).ReadRootComponent(g);
}

TEST(Filer, WritesTheKnownLayoutOfASmallComponent) {
    TGadget g(nullptr);
    g.Caption = "Hi";
    g.Count = 300;
    // The length is given because the text holds zero bytes, where a plain C string would end. The
    // sum follows the layout: signature, class name with its length byte, empty name, then each
    // property's name and value, and two end marks, 36 bytes in all. "Caption" and "Count" stand
    // apart from their length bytes because C and a would be read as further hex digits. 300 is
    // 0x012C, stored low byte first.
    const std::string expected("TPF0"
                               "\x07TGadget"
                               "\x00" // no name
                               "\x07"
                               "Caption"
                               "\x06\x02Hi" // vaString
                               "\x05"
                               "Count"
                               "\x03\x2c\x01" // vaInt16 300
                               "\x00"         // end of properties
                               "\x00",        // no children
                               4 + 8 + 1 + 8 + 4 + 6 + 3 + 2);
    EXPECT_EQ(Write(g), expected);
}

TEST(Filer, ReadsBackEveryKindOfProperty) {
    TGadget g(nullptr);
    g.Caption = "Açaí \"x\" 'y' 日本";
    // Five thousand million does not fit in 32 bits, so this needs the wider integer form.
    g.Count = -5000000000LL;
    g.Ratio = 0.1;
    g.Options.Quick = true;
    g.Lines.Add("select *");
    g.Lines.Add("from t");
    // The length is explicit because the first byte is zero.
    g.Blob = std::string("\x00\x01\xff", 3);
    g.SetName("Gadget1");

    TGadget back(nullptr);
    Read(Write(g), back);
    EXPECT_EQ(back.Name(), "Gadget1");
    EXPECT_EQ(back.Caption, g.Caption);
    EXPECT_EQ(back.Count, g.Count);
    EXPECT_EQ(back.Ratio, g.Ratio); // 10-byte extended holds every double exactly
    EXPECT_TRUE(back.Options.Quick);
    EXPECT_EQ(back.Lines.Text(), g.Lines.Text());
    EXPECT_EQ(back.Blob, g.Blob);
    EXPECT_EQ(back.LoadedCalls, 1);
}

TEST(Filer, VariantsKeepTheirValues) {
    // The values cross the size limits of the formats: -70000 is beyond 16 bits, 1 << 40 beyond 32
    // bits, and 300 characters are more than a one-byte length can count.
    const Variant values[] = {Unassigned(),
                              Null(),
                              Variant(7),
                              Variant(-70000),
                              Variant(static_cast<long long>(1) << 40),
                              Variant(2.5),
                              Variant(1e-310), // a subnormal double
                              Variant(-0.0),
                              Variant(true),
                              Variant(Currency::FromRaw(-123456789)),
                              Variant::FromDate(45000.75),
                              Variant("plain"),
                              Variant("ünïcode ✓"),
                              Variant(std::string(300, 'x')),
                              Variant::FromBytes(std::vector<std::uint8_t>{0, 1, 2, 255})};
    for (const Variant& v : values) {
        TStringStream s;
        TWriter(s).WriteVariant(v);
        // Writer and reader share one stream, so it has to go back to the start before reading.
        s.SetPosition(0);
        Variant back = TReader(s).ReadVariant();
        SCOPED_TRACE(VarTypeAsText(VarType(v)));
        EXPECT_EQ(back.IsEmpty(), v.IsEmpty());
        EXPECT_EQ(back.IsNull(), v.IsNull());
        // An empty or null variant has no value to convert, so for these the two checks above are
        // the whole comparison.
        if (!v.IsEmpty() && !v.IsNull()) {
            if (VarIsArray(v))
                EXPECT_EQ(back.AsBytes(), v.AsBytes());
            else if (VarIsStr(v))
                EXPECT_EQ(back.AsString(), v.AsString());
            else
                EXPECT_EQ(back.AsDouble(), v.AsDouble());
        }
        // The reader must consume exactly what was written; a byte left over would be taken as the
        // start of the next value.
        EXPECT_EQ(s.Position(), s.Size());
    }
}

TEST(Filer, ReadsTheOlderTextAndNumberForms) {
    // 8-bit text in code page 1252, UTF-16 text, a plain double and a Single.
    TStringStream s(std::string("\x06\x03\xe7\xe3o"
                                "\x12\x02\x00\x00\x00\x41\x00\xac\x20"
                                "\x15\x00\x00\x00\x00\x00\x00\xf8\x3f"
                                "\x0f\x00\x00\x20\x40",
                                5 + 9 + 9 + 5));
    // One reader takes all four values in turn, so a wrong length in one would spoil those after
    // it. The tag alone decides how the text or number is decoded.
    TReader r(s);
    EXPECT_EQ(r.ReadString(), "ção");
    EXPECT_EQ(r.ReadString(), "A€");
    EXPECT_EQ(r.ReadFloat(), 1.5);
    EXPECT_EQ(r.ReadFloat(), 2.5);
}

TEST(Filer, DamagedStreamsFailAndLeaveTheComponentAsItWas) {
    TGadget g(nullptr);
    g.Caption = "new caption";
    g.Count = 42;
    g.Options.Quick = true;
    g.Lines.Add("line");
    g.Blob = "bytes";
    const std::string good = Write(g);

    // Every truncation, and a few corrupted bytes.
    std::vector<std::string> damaged;
    // The longest cut lacks just the final byte, the end mark of the children. Even that must
    // fail, although every property has arrived whole.
    for (size_t n = 0; n < good.size(); ++n)
        damaged.push_back(good.substr(0, n));
    std::string badTag = good;
    // The offset skips the signature (4), the class name with its length byte (8), the empty
    // component name (1) and "Caption" with its length byte (8).
    badTag.replace(4 + 8 + 1 + 8, 1, "\x7f"); // the tag of Caption's value
    damaged.push_back(badTag);
    std::string badSignature = good;
    badSignature.replace(0, 1, "X");
    damaged.push_back(badSignature);
    std::string unknownProperty = good;
    // The extra 1 steps over the length byte of the property name. The new name also has seven
    // letters, so that byte stays right and only the name is unknown.
    unknownProperty.replace(4 + 8 + 1 + 1, 7, "Caffein");
    damaged.push_back(unknownProperty);

    for (const std::string& bytes : damaged) {
        // Each stream gets a fresh target with content of its own, so a read that applied some
        // properties before failing would show.
        TGadget target(nullptr);
        target.Caption = "old";
        target.Lines.Add("old line");
        EXPECT_THROW(Read(bytes, target), EReadError) << bytes.size();
        EXPECT_EQ(target.Caption, "old");
        EXPECT_EQ(target.Count, 0);
        EXPECT_FALSE(target.Options.Quick);
        // The count is asserted so that the next line does not index an empty list.
        ASSERT_EQ(target.Lines.Count(), 1);
        EXPECT_EQ(target.Lines[0], "old line");
        EXPECT_TRUE(target.Blob.empty());
        EXPECT_EQ(target.LoadedCalls, 0);
        // A failed read must also take back the loading flag, or the component would go on
        // counting as being loaded.
        EXPECT_EQ(target.ComponentState() & csLoading, 0u);
    }
    // The root has no name here, so the message falls back on its class name.
    EXPECT_EQ(ErrorOf([&] {
                  TGadget t(nullptr);
                  Read(unknownProperty, t);
              }),
              "Error reading TGadget.Caffein: Property Caffein does not exist");
}

TEST(Filer, AValueOfTheWrongKindNamesTheProperty) {
    TStringStream s;
    TWriter w(s);
    const char sig[] = "TPF0";
    // The stream is built by hand because TGadget itself would never write text for Count. Names
    // go in with WriteStr, which has a length but no tag; the value goes in with WriteString,
    // which adds one. The two end marks close the properties and the empty list of children.
    s.WriteBuffer(sig, 4);
    w.WriteStr("TGadget");
    w.WriteStr("G1");
    w.WriteStr("Count");
    w.WriteString("ten");
    w.WriteListEnd();
    w.WriteListEnd();
    TGadget g(nullptr);
    EXPECT_EQ(ErrorOf([&] { Read(s.DataString(), g); }), "Error reading G1.Count: Invalid property value");
}

TEST(Filer, AClassOfAnotherNameIsRefused) {
    TGadget g(nullptr);
    std::string bytes = Write(g);
    // Position 5 is just after the signature and the length byte, and both class names have seven
    // letters, so the rest of the stream stays valid.
    bytes.replace(5, 7, "TWidget");
    TGadget target(nullptr);
    EXPECT_THROW(Read(bytes, target), EReadError);
}

TEST(Filer, NamedChildrenAreReadIntoTheOwnedComponentsOfTheirName) {
    TGadget owner(nullptr);
    auto* child = new TGadget(&owner);
    // The name is what the reader uses to match this child with one in the other owner.
    child->SetName("Child");
    child->Caption = "inner";
    std::string bytes = Write(owner);

    TGadget owner2(nullptr);
    auto* child2 = new TGadget(&owner2);
    // This child exists before reading, so it is filled in place and its class need not be
    // registered.
    child2->SetName("Child");
    Read(bytes, owner2);
    EXPECT_EQ(child2->Caption, "inner");
    EXPECT_EQ(child2->LoadedCalls, 1);
    EXPECT_EQ(owner2.LoadedCalls, 1);

    // A child its owner does not have is made from its class, which must
    // be registered (TGadget is not).
    TGadget lonely(nullptr);
    EXPECT_EQ(ErrorOf([&] { Read(bytes, lonely); }), "Class TGadget not found");
    EXPECT_EQ(lonely.ComponentCount(), 0);
}

// ---------------------------------------------------------------------------
// References, events and components made by class name
// ---------------------------------------------------------------------------

// A component that refers to another one and raises an event.
class TGizmo : public TComponent, public IStreamedProperties {
public:
    explicit TGizmo(TComponent* Owner) : TComponent(Owner) {}
    // Takes back the request for a notice from the partner, which could otherwise later notify a
    // gizmo that no longer exists.
    ~TGizmo() override { SetPartner(nullptr); }
    const char* ClassName() const noexcept override { return "TGizmo"; }

    TGizmo* Partner = nullptr;
    TComponent* Anything = nullptr;
    std::int64_t Count = 0;
    TNotifyEvent OnPing;
    std::function<void(TGizmo* Sender, int& Value)> OnMeasure;
    // Three outcomes can be told apart: Loaded never called, called without a partner, or called
    // with one, whose name is then kept.
    std::string PartnerAtLoaded = "<not loaded>";

    // The old partner is released before the pointer is overwritten, since afterwards it could no
    // longer be reached. Null is allowed on either side.
    void SetPartner(TGizmo* Value) {
        if (Partner) Partner->RemoveFreeNotification(this);
        Partner = Value;
        if (Partner) Partner->FreeNotification(this);
    }
    void DefinePublished(TFiler& Filer) override {
        // The reference is set through SetPartner and not by writing the field, so a partner that
        // comes from a stream is asked for free notifications too.
        Filer.DefineReference<TGizmo>("Partner", Partner, [this](TGizmo* v) { SetPartner(v); });
        Filer.DefineReference<TComponent>("Anything", Anything, [this](TComponent* v) { Anything = v; });
        Filer.DefineProperty(
            "Count", [this](TReader& r) { Count = r.ReadInteger(); },
            [this](TWriter& w) { w.WriteInteger(Count); }, Count != 0);
        // An event is stored as a method name. The signature of the member passed here decides
        // which methods fit it.
        Filer.DefineEvent("OnPing", OnPing);
        Filer.DefineEvent("OnMeasure", OnMeasure);
    }

protected:
    void Loaded() override { PartnerAtLoaded = Partner ? Partner->Name() : "<none>"; }
    // When the partner is removed the pointer is dropped, so neither the destructor nor SetPartner
    // calls into a freed object.
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        if (Operation == opRemove && AComponent == Partner) Partner = nullptr;
    }
};

// A data module with the methods the gizmos' events call; each records its
// calls.
struct GizmoModule : TDataModule {
    std::vector<std::string> Calls;
    // Registers the methods under the names that streams refer to. The functions capture this
    // module, so an event bound by name records its call in the module it was looked up in.
    explicit GizmoModule(const char* Name) : TDataModule(nullptr) {
        SetName(Name);
        // The cast requires the sender to be a component, which holds for the gizmos that raise
        // this event.
        AddMethod<void(TObject*)>(
            "Ping", [this](TObject* s) { Calls.push_back("Ping " + static_cast<TComponent*>(s)->Name()); });
        AddMethod<void(TGizmo*, int&)>("Measure", [this](TGizmo*, int& v) {
            v *= 2;
            Calls.push_back("Measure");
        });
    }
    TGizmo* Gizmo(const char* Name) { return dynamic_cast<TGizmo*>(FindComponent(Name)); }
};

struct RegisterGizmo {
    // Registration runs during static initialisation, before the tests, so that readers can create
    // a TGizmo from its class name alone.
    RegisterGizmo() { RegisterComponentClass<TGizmo>("TGizmo"); }
} registerGizmo;

TGizmo* NewGizmo(TComponent& Owner, const char* Name) {
    auto* g = new TGizmo(&Owner);
    g->SetName(Name);
    return g;
}

TEST(FilerForm, ReferencesEventsAndCreatedComponentsComeBack) {
    GizmoModule module("Module1");
    TGizmo* a = NewGizmo(module, "A");
    TGizmo* b = NewGizmo(module, "B");
    a->SetPartner(b); // a reference forward in the stream
    b->SetPartner(a); // and one back
    b->Anything = &module;
    a->OnPing = module.MethodByName<void(TObject*)>("ping"); // names ignore case
    // OnMeasure passes its number by reference, so the handler's result comes back to the caller.
    b->OnMeasure = module.MethodByName<void(TGizmo*, int&)>("Measure");
    TStringStream form;
    TWriter(form).WriteRootComponent(module);

    // This module owns no components, so both gizmos have to be created from their registered
    // class. Its own name is replaced by the one in the stream.
    GizmoModule back("Other");
    form.SetPosition(0);
    TReader(form).ReadRootComponent(back);
    EXPECT_EQ(back.Name(), "Module1");
    ASSERT_EQ(back.ComponentCount(), 2);
    TGizmo* a2 = back.Gizmo("A");
    TGizmo* b2 = back.Gizmo("B");
    ASSERT_TRUE(a2 && b2);
    EXPECT_EQ(a2->Owner(), &back);
    // A is read before B exists, so its reference can only be resolved once all the components
    // have been made.
    EXPECT_EQ(a2->Partner, b2);
    EXPECT_EQ(b2->Partner, a2);
    // The stream names the root "Module1", and the reference leads to the module being read,
    // although that one was called "Other" when reading began.
    EXPECT_EQ(b2->Anything, &back);
    EXPECT_EQ(a2->Anything, nullptr);
    // Every reference is in place before any component hears Loaded.
    EXPECT_EQ(a2->PartnerAtLoaded, "B");
    EXPECT_EQ(b2->PartnerAtLoaded, "A");

    // The events call the reading module's methods, under their registered
    // names, and can be written again.
    ASSERT_TRUE(a2->OnPing);
    a2->OnPing(a2);
    int v = 21;
    b2->OnMeasure(b2, v);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(back.Calls, (std::vector<std::string>{"Ping A", "Measure"}));
    // The module that was written stays silent, so the handlers really belong to the reading one.
    EXPECT_TRUE(module.Calls.empty());
    // The registered spelling comes back, although the event was looked up as "ping".
    EXPECT_EQ(MethodNameOf(a2->OnPing), "Ping");
    EXPECT_FALSE(b2->OnPing);
    TStringStream again;
    TWriter(again).WriteRootComponent(back);
    // Equal bytes show in one comparison that names, order, references and events all survived the
    // round trip.
    EXPECT_EQ(again.DataString(), form.DataString());
}

TEST(FilerForm, AFormNamingWhatIsNotThereChangesNothing) {
    GizmoModule module("Module1");
    TGizmo* a = NewGizmo(module, "A");
    a->SetPartner(NewGizmo(module, "B"));
    a->OnPing = module.MethodByName<void(TObject*)>("Ping");
    a->Count = 5;
    TStringStream s;
    TWriter(s).WriteRootComponent(module);
    const std::string good = s.DataString();
    // Patches a copy, so each case starts from the intact stream. The check is an EXPECT because
    // an ASSERT cannot be used in a function that returns a value. With last set, the final match
    // is replaced: for the class name that is B, so A has already been passed when the reader
    // meets the unknown class.
    const auto replaced = [&](const std::string& from, const std::string& to, bool last = false) {
        std::string bytes = good;
        size_t at = last ? bytes.rfind(from) : bytes.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return bytes.replace(at, from.size(), to);
    };
    // Names of the same length keep the stream's layout.
    struct Case {
        // Where a new name is longer, as with Measure for Ping, its length byte is replaced with
        // it, so the stream still parses and the error comes from the name. The single letters B
        // and C are joined on separately because they would extend the hex escape before them.
        const char* What;
        std::string Bytes;
        std::string Message;
    } cases[] = {
        {"unknown class", replaced("TGizmo", "TGismo", true), "Class TGismo not found"},
        {"unknown reference",
         replaced(std::string("\x07Partner\x07\x01", 10) + "B", std::string("\x07Partner\x07\x01", 10) + "C"),
         "Error reading A.Partner: Component C not found"},
        {"reference of the wrong class",
         replaced(std::string("\x07Partner\x07\x01", 10) + "B",
                  std::string("\x07Partner\x07\x07", 10) + "Module1"),
         "Error reading A.Partner: Invalid property value: Module1 is a TDataModule"},
        {"unknown method", replaced("\x04Ping", "\x04Pong"), "Error reading A.OnPing: Method Pong not found"},
        {"method of another kind", replaced(std::string("\x04Ping"), std::string("\x07Measure")),
         "Error reading A.OnPing: Method Measure does not fit this event"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        GizmoModule target("Target");
        // The target already has an A but no B, so a premature change would show either in the
        // existing gizmo or as a second component.
        TGizmo* kept = NewGizmo(target, "A");
        EXPECT_EQ(ErrorOf([&] {
                      TStringStream in(c.Bytes);
                      TReader(in).ReadRootComponent(target);
                  }),
                  c.Message);
        EXPECT_EQ(target.Name(), "Target");
        EXPECT_EQ(target.ComponentCount(), 1);
        EXPECT_EQ(kept->Count, 0);
        EXPECT_EQ(kept->Partner, nullptr);
        EXPECT_FALSE(kept->OnPing);
        EXPECT_EQ(kept->PartnerAtLoaded, "<not loaded>");
    }
}

TEST(FilerForm, ComponentsMadeByAFormThatFailsAreFreedAgain) {
    // A value of the wrong kind is found only while the form is applied:
    // the component made for it goes again, and so do references to it.
    TStringStream s;
    TWriter w(s);
    s.WriteBuffer("TPF0", 4);
    w.WriteStr("TDataModule");
    w.WriteStr("M");
    // Closes the root's properties, which are empty, so that what follows is read as its child.
    w.WriteListEnd();
    w.WriteStr("TGizmo");
    w.WriteStr("G");
    w.WriteStr("Count");
    w.WriteString("ten");
    // The three end marks close the properties of G, its children and the children of the root.
    w.WriteListEnd();
    w.WriteListEnd();
    w.WriteListEnd();
    TDataModule target(nullptr);
    EXPECT_EQ(ErrorOf([&] {
                  s.SetPosition(0);
                  TReader(s).ReadRootComponent(target);
              }),
              "Error reading G.Count: Invalid property value");
    EXPECT_EQ(target.ComponentCount(), 0);
}

TEST(FilerForm, NestingDeeperThanAFormCanHaveIsAReadError) {
    // Children inside children, lists inside a value and collections inside
    // a collection item: a form nests a few levels, a stream that nests on
    // and on is refused before it uses up the stack, and changes nothing.
    auto form = [](int Children, const std::string& CountValue) {
        // Each child is written inside the one before it, because its list of children stays open.
        // The final loop closes those lists from the inside out, with one more mark for the root.
        TStringStream s;
        TWriter w(s);
        s.WriteBuffer("TPF0", 4);
        w.WriteStr("TDataModule");
        w.WriteStr("M");
        w.WriteListEnd();
        for (int i = 0; i < Children; ++i) {
            w.WriteStr("TGizmo");
            w.WriteStr("G" + std::to_string(i));
            // The value goes in as raw bytes, and only in the first child, so that it can hold
            // nesting that the writer would not produce itself.
            if (i == 0 && !CountValue.empty()) {
                w.WriteStr("Count");
                s.WriteBuffer(CountValue.data(), static_cast<std::int64_t>(CountValue.size()));
            }
            w.WriteListEnd();
        }
        for (int i = 0; i <= Children; ++i)
            w.WriteListEnd();
        return s.DataString();
    };
    // A 1 byte opens a list and a 0 byte closes it: two levels give 1, 1, 0, 0.
    auto lists = [](int Levels) { return std::string(Levels, '\x01') + std::string(Levels, '\0'); };
    auto collections = [](int Levels) {
        // Each item has one property, X, whose value is the next collection.
        std::string open, close;
        for (int i = 0; i < Levels; ++i) {
            // Opens a collection, starts one item and names its property X with a length byte. The
            // two zero bytes added to close end that item's properties and then the collection.
            // The innermost collection is empty.
            open += "\x0e\x01\x01X";
            close += std::string(2, '\0');
        }
        return open + "\x0e" + std::string(1, '\0') + close;
    };
    struct Case {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"children", form(100000, "")},
        {"lists in a value", form(1, lists(100000))},
        {"collections in a value", form(1, collections(100000))},
    };
    for (const auto& c : cases) {
        TDataModule target(nullptr);
        EXPECT_EQ(ErrorOf([&] {
                      TStringStream s(c.Bytes);
                      TReader(s).ReadRootComponent(target);
                  }),
                  "Invalid stream format: nested more than 128 levels deep")
            << c.Name;
        EXPECT_EQ(target.ComponentCount(), 0) << c.Name;
        EXPECT_EQ(target.Name(), "") << c.Name;
    }
    // Within the bound the children come back, each owned by the one above.
    TDataModule target(nullptr);
    // A hundred levels stay below the limit of 128, so ordinary deep nesting must still work.
    TStringStream s(form(100, ""));
    TReader(s).ReadRootComponent(target);
    TComponent* inner = &target;
    for (int i = 0; i < 100; ++i) {
        // Asserted, because going on to the first component of an empty owner would fail.
        ASSERT_EQ(inner->ComponentCount(), 1) << i;
        inner = inner->Components(0);
    }
    // Names count from G0, so a hundred steps down from the root end at G99.
    EXPECT_EQ(inner->Name(), "G99");
}

TEST(FilerForm, WhatCannotBeReadBackIsNotWritten) {
    GizmoModule module("Module1");
    GizmoModule elsewhere("Module2");
    TGizmo* a = NewGizmo(module, "A");
    // Writes the module to a stream that is thrown away and returns the error text. It runs again
    // after each change below, and each obstacle is removed before the next is set up, so the
    // message can only concern the current one.
    const auto written = [&] {
        return ErrorOf([&] {
            TStringStream s;
            TWriter(s).WriteRootComponent(module);
        });
    };

    // A plain function carries no registered name, so there is nothing the stream could store for
    // it.
    a->OnPing = [](TObject*) {}; // set by code, not by name
    EXPECT_EQ(written(), "Error writing A.OnPing: its handler is not a named method of Module1");
    a->OnPing = nullptr;

    // References are stored as names and looked up among the components of the root, where a gizmo
    // of another module would not be found.
    a->SetPartner(NewGizmo(elsewhere, "B"));
    EXPECT_EQ(written(), "Error writing A.Partner: B is not a component of Module1");
    a->SetPartner(new TGizmo(&module)); // owned, but without a name
    EXPECT_EQ(written(), "Error writing A.Partner: the TGizmo it refers to has no name");
    a->SetPartner(nullptr);

    // The handler does have a name, but it belongs to a module that is not the root being written,
    // so reading the form could not find it there. The root is unnamed, so the message gives its
    // class.
    TComponent plainRoot(nullptr);
    TGizmo* c = NewGizmo(plainRoot, "C");
    c->OnPing = module.MethodByName<void(TObject*)>("Ping");
    EXPECT_EQ(ErrorOf([&] {
                  TStringStream s;
                  TWriter(s).WriteRootComponent(plainRoot);
              }),
              "Error writing C.OnPing: method Ping is not a method of TComponent");
}

TEST(FilerForm, MethodTablesRefuseBadNamesAndKinds) {
    GizmoModule module("M");
    // The module's constructor has already registered "Ping", and a different case does not make a
    // new name.
    EXPECT_EQ(ErrorOf([&] { module.AddMethod<void(TObject*)>("ping", [](TObject*) {}); }),
              "A method named ping already exists");
    EXPECT_EQ(ErrorOf([&] { module.AddMethod<void(TObject*)>("two words", [](TObject*) {}); }),
              "'two words' is not a valid method name");
    EXPECT_EQ(ErrorOf([&] { module.MethodByName<void(TObject*)>("Nope"); }), "Method Nope not found");
    // Measure exists but takes other arguments. The signature is checked at the lookup, before the
    // handler could be called with the wrong ones.
    EXPECT_EQ(ErrorOf([&] { module.MethodByName<void(TObject*)>("Measure"); }),
              "Method Measure does not fit this event");
}

} // namespace
