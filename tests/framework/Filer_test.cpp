// The binary component stream: the bytes the writer produces for a small
// component, values of every kind read back, nested objects and string
// lists, binary properties, and damaged streams that leave the component
// untouched.
#include "framework/Filer.h"

#include "framework/Streams.h"
#include "framework/Strings.h"

#include <gtest/gtest.h>

namespace {

std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "no exception";
}

// A nested settings object with one property.
class TGadgetOptions : public TPersistent, public IStreamedProperties {
public:
    bool Quick = false;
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
    int LoadedCalls = 0;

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

void Read(const std::string& bytes, TGadget& g) {
    TStringStream s(bytes);
    TReader(s).ReadRootComponent(g);
}

TEST(Filer, WritesTheKnownLayoutOfASmallComponent) {
    TGadget g(nullptr);
    g.Caption = "Hi";
    g.Count = 300;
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
    g.Count = -5000000000LL;
    g.Ratio = 0.1;
    g.Options.Quick = true;
    g.Lines.Add("select *");
    g.Lines.Add("from t");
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
        s.SetPosition(0);
        Variant back = TReader(s).ReadVariant();
        SCOPED_TRACE(VarTypeAsText(VarType(v)));
        EXPECT_EQ(back.IsEmpty(), v.IsEmpty());
        EXPECT_EQ(back.IsNull(), v.IsNull());
        if (!v.IsEmpty() && !v.IsNull()) {
            if (VarIsArray(v))
                EXPECT_EQ(back.AsBytes(), v.AsBytes());
            else if (VarIsStr(v))
                EXPECT_EQ(back.AsString(), v.AsString());
            else
                EXPECT_EQ(back.AsDouble(), v.AsDouble());
        }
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
    for (size_t n = 0; n < good.size(); ++n)
        damaged.push_back(good.substr(0, n));
    std::string badTag = good;
    badTag.replace(4 + 8 + 1 + 8, 1, "\x7f"); // the tag of Caption's value
    damaged.push_back(badTag);
    std::string badSignature = good;
    badSignature.replace(0, 1, "X");
    damaged.push_back(badSignature);
    std::string unknownProperty = good;
    unknownProperty.replace(4 + 8 + 1 + 1, 7, "Caffein");
    damaged.push_back(unknownProperty);

    for (const std::string& bytes : damaged) {
        TGadget target(nullptr);
        target.Caption = "old";
        target.Lines.Add("old line");
        EXPECT_THROW(Read(bytes, target), EReadError) << bytes.size();
        EXPECT_EQ(target.Caption, "old");
        EXPECT_EQ(target.Count, 0);
        EXPECT_FALSE(target.Options.Quick);
        ASSERT_EQ(target.Lines.Count(), 1);
        EXPECT_EQ(target.Lines[0], "old line");
        EXPECT_TRUE(target.Blob.empty());
        EXPECT_EQ(target.LoadedCalls, 0);
        EXPECT_EQ(target.ComponentState() & csLoading, 0u);
    }
    EXPECT_EQ(MessageOf([&] {
                  TGadget t(nullptr);
                  Read(unknownProperty, t);
              }),
              "Error reading TGadget.Caffein: Property Caffein does not exist");
}

TEST(Filer, AValueOfTheWrongKindNamesTheProperty) {
    TStringStream s;
    TWriter w(s);
    const char sig[] = "TPF0";
    s.WriteBuffer(sig, 4);
    w.WriteStr("TGadget");
    w.WriteStr("G1");
    w.WriteStr("Count");
    w.WriteString("ten");
    w.WriteListEnd();
    w.WriteListEnd();
    TGadget g(nullptr);
    EXPECT_EQ(MessageOf([&] { Read(s.DataString(), g); }), "Error reading G1.Count: Invalid property value");
}

TEST(Filer, AClassOfAnotherNameIsRefused) {
    TGadget g(nullptr);
    std::string bytes = Write(g);
    bytes.replace(5, 7, "TWidget");
    TGadget target(nullptr);
    EXPECT_THROW(Read(bytes, target), EReadError);
}

TEST(Filer, NamedChildrenAreReadIntoTheOwnedComponentsOfTheirName) {
    TGadget owner(nullptr);
    auto* child = new TGadget(&owner);
    child->SetName("Child");
    child->Caption = "inner";
    std::string bytes = Write(owner);

    TGadget owner2(nullptr);
    auto* child2 = new TGadget(&owner2);
    child2->SetName("Child");
    Read(bytes, owner2);
    EXPECT_EQ(child2->Caption, "inner");
    EXPECT_EQ(child2->LoadedCalls, 1);
    EXPECT_EQ(owner2.LoadedCalls, 1);

    TGadget lonely(nullptr);
    EXPECT_EQ(MessageOf([&] { Read(bytes, lonely); }), "Component Child not found in TGadget");
}

} // namespace
