// An object is used only as what it is: a member of one class run on an
// object of another (through a Variant into a variable of another class,
// through a typecast, at a late-bound site whose object changed class since
// it was bound) and an object handed to a host method that wants another
// kind stop the script with "Invalid class typecast"; the host code never
// sees the object as something it is not. Every library module's family is
// tried in the four languages, with host objects whose state is checked
// after the run.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/IniFiles.h"
#include "framework/Reflection.h"
#include "framework/Strings.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_xml.h"

namespace {

constexpr const char* kRefused = "raised: Invalid class typecast";

// The host's objects the scripts misuse: a string list SL ("a", "b"), an
// XML document Doc (root "root" with one child "child") and an empty INI
// file in memory, Ini.
struct HostObjects {
    TStringList List;
    TsxXMLDocument Doc;
    TMemIniFile Ini{""};
    HostObjects() {
        List.Add("a");
        List.Add("b");
        Doc.Root()->SetName("root");
        Doc.Root()->Add()->SetName("child");
    }
    ~HostObjects() {
        // The elements are no TObjects: their handles are retired here.
        std::function<void(TsxXMLItem*)> forget = [&](TsxXMLItem* item) {
            for (int i = 0; i < item->Count(); ++i)
                forget(item->Items(i));
            framework::handles::Forget(item);
        };
        forget(Doc.Root());
        framework::handles::Forget(&Doc);
    }
};

// What the program raised ("" when it ran to its end), or its compile error.
std::string RunWith(const char* Language, const char* Source, HostObjects& Hosts) {
    TsxScript s;
    s.AddRTTI();
    s.AddObject("SL", static_cast<TObject*>(&Hosts.List));
    s.AddObject("Doc", &Hosts.Doc, sxTsxXMLDocumentClass());
    s.AddObject("Ini", static_cast<TObject*>(&Hosts.Ini));
    s.SetSyntaxType(Language);
    s.SetText(Source);
    if (!s.Compile()) return "compile: " + s.ErrorMsg() + " @ " + s.ErrorPos();
    try {
        s.Execute();
    } catch (const Exception& e) {
        return "raised: " + e.Message();
    }
    return "";
}

struct Misuse {
    const char* Name;
    const char* Pascal;
    const char* Cpp;
    const char* Basic;
    const char* JScript;
};

void PrintTo(const Misuse& m, std::ostream* os) {
    *os << m.Name;
}

// JScript has no typed variables: its rows cast (TsxXMLItem(SL)) where the
// others go through a Variant into a typed variable.
const Misuse kMisuses[] = {
    // The classes module's XML element: its members took any object as an element.
    {"StringListAsAnElementWritten",
     "var V: Variant; X: TsxXMLItem;\nbegin\n  V := SL;\n  X := V;\n"
     "  X.Name := 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA';\nend.",
     "{\n  Variant V; TsxXMLItem X;\n  V = SL;\n  X = V;\n"
     "  X.Name = \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\";\n}",
     "Dim V\nDim X As TsxXMLItem\nV = SL\nX = V\nX.Name = "
     "\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"\n",
     "TsxXMLItem(SL).Name = \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\";\n"},
    {"StringListAsAnElementCounted",
     "var V: Variant; X: TsxXMLItem; n: Integer;\nbegin\n  V := SL;\n  X := V;\n  n := X.Count;\nend.",
     "{\n  Variant V; TsxXMLItem X; int n;\n  V = SL;\n  X = V;\n  n = X.Count;\n}",
     "Dim V\nDim X As TsxXMLItem\nV = SL\nX = V\nn = X.Count\n", "var n = TsxXMLItem(SL).Count;\n"},
    {"StringListAsAnElementCleared",
     "var V: Variant; X: TsxXMLItem;\nbegin\n  V := SL;\n  X := V;\n  X.Clear;\nend.",
     "{\n  Variant V; TsxXMLItem X;\n  V = SL;\n  X = V;\n  X.Clear();\n}",
     "Dim V\nDim X As TsxXMLItem\nV = SL\nX = V\nX.Clear\n", "TsxXMLItem(SL).Clear();\n"},
    {"StringListAsAnElementsAttribute",
     "var V: Variant; X: TsxXMLItem;\nbegin\n  V := SL;\n  X := V;\n  X.Prop['a'] := 'b';\nend.",
     "{\n  Variant V; TsxXMLItem X;\n  V = SL;\n  X = V;\n  X.Prop[\"a\"] = \"b\";\n}",
     "Dim V\nDim X As TsxXMLItem\nV = SL\nX = V\nX.Prop[\"a\"] = \"b\"\n",
     "TsxXMLItem(SL).Prop[\"a\"] = \"b\";\n"},
    {"ElementAsADocument",
     "var V: Variant; D: TsxXMLDocument; s: String;\nbegin\n  V := Doc.Root;\n  D := V;\n"
     "  s := D.Root.Name;\nend.",
     "{\n  Variant V; TsxXMLDocument D; String s;\n  V = Doc.Root;\n  D = V;\n  s = D.Root.Name;\n}",
     "Dim V\nDim D As TsxXMLDocument\nV = Doc.Root\nD = V\ns = D.Root.Name\n",
     "var s = TsxXMLDocument(Doc.Root).Root.Name;\n"},
    // The general classes took an element or a document for a TObject.
    {"DocumentAsAStringList",
     "var V: Variant; S: TStringList;\nbegin\n  V := Doc;\n  S := V;\n  S.Add('x');\nend.",
     "{\n  Variant V; TStringList S;\n  V = Doc;\n  S = V;\n  S.Add(\"x\");\n}",
     "Dim V\nDim S As TStringList\nV = Doc\nS = V\nS.Add(\"x\")\n", "TStringList(Doc).Add(\"x\");\n"},
    {"DocumentAsAStringListSorted",
     "var V: Variant; S: TStringList;\nbegin\n  V := Doc;\n  S := V;\n  S.Sorted := True;\nend.",
     "{\n  Variant V; TStringList S;\n  V = Doc;\n  S = V;\n  S.Sorted = true;\n}",
     "Dim V\nDim S As TStringList\nV = Doc\nS = V\nS.Sorted = True\n", "TStringList(Doc).Sorted = true;\n"},
    {"ElementAsAList",
     "var V: Variant; L: TList; n: Integer;\nbegin\n  V := Doc.Root;\n  L := V;\n  n := L.Count;\nend.",
     "{\n  Variant V; TList L; int n;\n  V = Doc.Root;\n  L = V;\n  n = L.Count;\n}",
     "Dim V\nDim L As TList\nV = Doc.Root\nL = V\nn = L.Count\n", "var n = TList(Doc.Root).Count;\n"},
    {"DocumentAsAStream",
     "var V: Variant; S: TStream;\nbegin\n  V := Doc;\n  S := V;\n  S.Position := 3;\nend.",
     "{\n  Variant V; TStream S;\n  V = Doc;\n  S = V;\n  S.Position = 3;\n}",
     "Dim V\nDim S As TStream\nV = Doc\nS = V\nS.Position = 3\n", "TStream(Doc).Position = 3;\n"},
    {"DocumentAsAPersistent",
     "var V: Variant; P: TPersistent;\nbegin\n  V := Doc;\n  P := V;\n  P.Assign(SL);\nend.",
     "{\n  Variant V; TPersistent P;\n  V = Doc;\n  P = V;\n  P.Assign(SL);\n}",
     "Dim V\nDim P As TPersistent\nV = Doc\nP = V\nP.Assign(SL)\n", "TPersistent(Doc).Assign(SL);\n"},
    {"DocumentAsAComponent",
     "var V: Variant; C: TComponent; O: TComponent;\nbegin\n  V := Doc;\n  C := V;\n  O := C.Owner;\nend.",
     "{\n  Variant V; TComponent C; TComponent O;\n  V = Doc;\n  C = V;\n  O = C.Owner;\n}",
     "Dim V\nDim C As TComponent\nV = Doc\nC = V\nO = C.Owner\n", "var O = TComponent(Doc).Owner;\n"},
    // A constructor run on an object of another class built a string list's
    // replacement under the document's handle.
    {"ConstructorOnADocument", "begin\n  TStringList(Doc).Create;\nend.",
     "{\n  TStringList(Doc).Create();\n}", "TStringList(Doc).Create\n", "TStringList(Doc).Create();\n"},
    // Graphics, forms, dialogs and INI files.
    {"DocumentAsACanvas",
     "var V: Variant; C: TCanvas;\nbegin\n  V := Doc;\n  C := V;\n  C.TextOut(0, 0, 'x');\nend.",
     "{\n  Variant V; TCanvas C;\n  V = Doc;\n  C = V;\n  C.TextOut(0, 0, \"x\");\n}",
     "Dim V\nDim C As TCanvas\nV = Doc\nC = V\nC.TextOut(0, 0, \"x\")\n",
     "TCanvas(Doc).TextOut(0, 0, \"x\");\n"},
    // A published property was looked up in the list's class and silently not there.
    {"StringListAsAFont", "var V: Variant; F: TFont;\nbegin\n  V := SL;\n  F := V;\n  F.Size := 12;\nend.",
     "{\n  Variant V; TFont F;\n  V = SL;\n  F = V;\n  F.Size = 12;\n}",
     "Dim V\nDim F As TFont\nV = SL\nF = V\nF.Size = 12\n", "TFont(SL).Size = 12;\n"},
    {"DocumentAsAControl", "var V: Variant; C: TControl;\nbegin\n  V := Doc;\n  C := V;\n  C.Hide;\nend.",
     "{\n  Variant V; TControl C;\n  V = Doc;\n  C = V;\n  C.Hide();\n}",
     "Dim V\nDim C As TControl\nV = Doc\nC = V\nC.Hide\n", "TControl(Doc).Hide();\n"},
    {"DocumentAsADialog",
     "var V: Variant; D: TOpenDialog; b: Boolean;\nbegin\n  V := Doc;\n  D := V;\n  b := D.Execute;\nend.",
     "{\n  Variant V; TOpenDialog D; bool b;\n  V = Doc;\n  D = V;\n  b = D.Execute();\n}",
     "Dim V\nDim D As TOpenDialog\nV = Doc\nD = V\nb = D.Execute\n", "var b = TOpenDialog(Doc).Execute();\n"},
    {"DocumentAsAnIniFile",
     "var V: Variant; I: TMemIniFile; s: String;\nbegin\n  V := Doc;\n  I := V;\n"
     "  s := I.ReadString('a', 'b', 'c');\nend.",
     "{\n  Variant V; TMemIniFile I; String s;\n  V = Doc;\n  I = V;\n  s = I.ReadString(\"a\", \"b\", "
     "\"c\");\n}",
     "Dim V\nDim I As TMemIniFile\nV = Doc\nI = V\ns = I.ReadString(\"a\", \"b\", \"c\")\n",
     "var s = TMemIniFile(Doc).ReadString(\"a\", \"b\", \"c\");\n"},
    // An argument: the INI file took the document for the string list it fills.
    {"DocumentForAnIniFilesList", "var V: Variant;\nbegin\n  V := Doc;\n  Ini.ReadSections(V);\nend.",
     "{\n  Variant V;\n  V = Doc;\n  Ini.ReadSections(V);\n}", "Dim V\nV = Doc\nIni.ReadSections(V)\n",
     "var v = Doc;\nIni.ReadSections(v);\n"},
    // A late-bound site bound on its first run to the element's Name wrote
    // the string list as an element on its second.
    {"LateBoundSiteWhoseObjectChangesClass",
     "var V: Variant; i: Integer;\nbegin\n  for i := 1 to 2 do begin\n"
     "    if i = 1 then V := Doc.Root[0] else V := SL;\n"
     "    V.Name := 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA';\n  end;\nend.",
     "{\n  Variant V; int i;\n  for (i = 1; i <= 2; i++) {\n"
     "    if (i == 1) V = Doc.Root[0]; else V = SL;\n"
     "    V.Name = \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\";\n  }\n}",
     "For i = 1 To 2\n  If i = 1 Then\n    V = Doc.Root[0]\n  Else\n    V = SL\n  End If\n"
     "  V.Name = \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"\nNext\n",
     "for (var i = 1; i <= 2; i++) {\n  var v;\n  if (i == 1) v = Doc.Root[0]; else v = SL;\n"
     "  v.Name = \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\";\n}\n"},
};

class ObjectOfAnotherClass : public ::testing::TestWithParam<Misuse> {};

TEST_P(ObjectOfAnotherClass, IsRefusedAndLeftAsItWas) {
    const Misuse& m = GetParam();
    const std::pair<const char*, const char*> sources[] = {
        {"PascalScript", m.Pascal}, {"C++Script", m.Cpp}, {"BasicScript", m.Basic}, {"JScript", m.JScript}};
    for (const auto& [language, source] : sources) {
        SCOPED_TRACE(language);
        HostObjects hosts;
        EXPECT_EQ(RunWith(language, source, hosts), kRefused);
        EXPECT_EQ(hosts.List.CommaText(), "a,b");
        EXPECT_EQ(hosts.Doc.Root()->Name(), "root");
        ASSERT_EQ(hosts.Doc.Root()->Count(), 1);
        EXPECT_EQ(hosts.Ini.ReadString("a", "b", "none"), "none");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ObjectOfAnotherClass, ::testing::ValuesIn(kMisuses),
                         [](const ::testing::TestParamInfo<Misuse>& info) { return info.param.Name; });

// A member acting on a Variant follows the class of the object the Variant
// holds on each run: a routine that reads Count of whatever it is given
// reads a string list's and then a list's (two classes, two members named
// Count), and a default property reads each class's own. What the object's
// class has no member for stays refused (the rows above).
TEST(LateBoundMember, FollowsTheClassOfTheObjectOnEachRun) {
    const std::pair<const char*, const char*> sources[] = {
        {"PascalScript", "function CountOf(O: Variant): Integer;\nbegin\n  Result := O.Count;\nend;\n"
                         "function First(O: Variant): Variant;\nbegin\n  Result := O[0];\nend;\n"
                         "var L: TList;\nbegin\n  L := TList.Create;\n  L.Add(SL);\n  L.Add(SL);\n"
                         "  L.Add(SL);\n  Result := IntToStr(CountOf(SL)) + IntToStr(CountOf(L)) + "
                         "IntToStr(CountOf(Root)) + First(SL) + IntToStr(First(L));\n  L.Free;\nend."},
        {"C++Script", "int CountOf(Variant O) {\n  return O.Count;\n}\n"
                      "Variant First(Variant O) {\n  return O[0];\n}\n"
                      "{\n  TList L = new TList;\n  L.Add(SL);\n  L.Add(SL);\n  L.Add(SL);\n"
                      "  Result = IntToStr(CountOf(SL)) + IntToStr(CountOf(L)) + IntToStr(CountOf(Root)) + "
                      "First(SL) + IntToStr(First(L));\n  delete L;\n}"},
        {"BasicScript", "Function CountOf(O)\n  Return O.Count\nEnd Function\n"
                        "Function First(O)\n  Return O[0]\nEnd Function\n"
                        "Dim L As TList\nSet L = New TList\nL.Add(SL)\nL.Add(SL)\nL.Add(SL)\n"
                        "Result = IntToStr(CountOf(SL)) & IntToStr(CountOf(L)) & IntToStr(CountOf(Root)) & "
                        "First(SL) & IntToStr(First(L))\nDelete L\n"},
        {"JScript", "function CountOf(o) {\n  return o.Count;\n}\nfunction First(o) {\n  return o[0];\n}\n"
                    "var l = new TList;\nl.Add(SL);\nl.Add(SL);\nl.Add(SL);\n"
                    "Result = IntToStr(CountOf(SL)) + IntToStr(CountOf(l)) + IntToStr(CountOf(Root)) + "
                    "First(SL) + IntToStr(First(l));\ndelete l;\n"},
    };
    for (const auto& [language, source] : sources) {
        SCOPED_TRACE(language);
        HostObjects hosts;
        TsxScript s;
        s.AddRTTI();
        s.AddObject("SL", static_cast<TObject*>(&hosts.List));
        s.AddObject("Root", hosts.Doc.Root(), sxTsxXMLItemClass());
        s.AddVariable("Result", "String", Variant(std::string()));
        s.SetSyntaxType(language);
        s.SetText(source);
        ASSERT_TRUE(s.Compile()) << s.ErrorMsg() << " @ " << s.ErrorPos();
        try {
            s.Execute();
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message();
        }
        // The list's first entry is the string list under the script's own handle.
        const int64_t list = s.Find("SL")->GetValue().AsInt64();
        EXPECT_EQ(s.Find("Result")->GetValue().AsString(), "231a" + std::to_string(list));
    }
}

// The host code behind a member checks the object it is handed too, through
// the handle table, and never reads it through a cast its class was not
// checked for: a member's callback given the address of an object of
// another class (as it was whenever the interpreter's check was missed)
// refuses it, and serves its own class's objects as before.
struct HostMemberUse {
    const char* Class;
    const char* Member;
    const char* Object; // "SL", "Doc" or "Root" (the document's root element)
    const char* Result; // what the member gives, or what it raised
};

void PrintTo(const HostMemberUse& u, std::ostream* os) {
    *os << u.Class << "." << u.Member << " on " << u.Object;
}

const HostMemberUse kHostMemberUses[] = {
    // Elements and documents are no TObjects: cast blindly before.
    {"TsxXMLItem", "Name", "SL", kRefused},
    {"TsxXMLItem", "Count", "SL", kRefused},
    {"TsxXMLItem", "Clear", "SL", kRefused},
    {"TsxXMLItem", "Name", "Doc", kRefused},
    {"TsxXMLDocument", "Root", "SL", kRefused},
    {"TsxXMLDocument", "Root", "Root", kRefused},
    // TObject members given an element or a document.
    {"TStrings", "Count", "Root", kRefused},
    {"TStringList", "Sorted", "Doc", kRefused},
    {"TStream", "Position", "Doc", kRefused},
    {"TStream", "Size", "SL", kRefused},
    {"TComponent", "Owner", "Doc", kRefused},
    // Their own objects.
    {"TsxXMLItem", "Name", "Root", "root"},
    {"TsxXMLItem", "Count", "Root", "1"},
    {"TStrings", "Count", "SL", "2"},
    {"TStrings", "CommaText", "SL", "a,b"},
};

class HostMemberOnAnObject : public ::testing::TestWithParam<HostMemberUse> {};

TEST_P(HostMemberOnAnObject, ChecksTheObjectsClass) {
    const HostMemberUse& u = GetParam();
    HostObjects hosts;
    TsxScript s;
    s.AddRTTI();
    const int64_t root = sxObjectToHandle(hosts.Doc.Root(), sxTsxXMLItemClass()).AsInt64();
    (void)sxObjectToHandle(&hosts.Doc, sxTsxXMLDocumentClass());
    (void)sxObjectToHandle(static_cast<TObject*>(&hosts.List), framework::FindClassInfo("TStringList"));
    ASSERT_NE(root, 0);
    void* object = std::string(u.Object) == "SL"    ? static_cast<void*>(static_cast<TObject*>(&hosts.List))
                   : std::string(u.Object) == "Doc" ? static_cast<void*>(&hosts.Doc)
                                                    : static_cast<void*>(hosts.Doc.Root());
    TsxClassVariable* cls = s.FindClass(u.Class);
    ASSERT_NE(cls, nullptr);
    TsxCustomVariable* member = cls->Find(u.Member);
    ASSERT_NE(member, nullptr);
    std::string result;
    try {
        Variant v;
        if (auto* p = dynamic_cast<TsxPropertyHelper*>(member)) {
            v = p->OnGetValue ? p->OnGetValue(object, p->ClassRef, p->UppercaseName)
                              : p->OnGetValueNew(object, p->ClassRef, p->UppercaseName, p);
        } else {
            auto* m = dynamic_cast<TsxMethodHelper*>(member);
            ASSERT_NE(m, nullptr);
            std::vector<Variant> none;
            v = m->OnCall ? m->OnCall(object, m->ClassRef, m->UppercaseName, none)
                          : m->OnCallNew(object, m->ClassRef, m->UppercaseName, m);
        }
        result = VarToStr(v);
    } catch (const Exception& e) {
        result = "raised: " + e.Message();
    }
    EXPECT_EQ(result, u.Result);
    EXPECT_EQ(hosts.List.CommaText(), "a,b");
    EXPECT_EQ(hosts.Doc.Root()->Name(), "root");
    EXPECT_EQ(hosts.Doc.Root()->Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, HostMemberOnAnObject, ::testing::ValuesIn(kHostMemberUses),
                         [](const ::testing::TestParamInfo<HostMemberUse>& info) {
                             return std::string(info.param.Class) + "_" + info.param.Member + "_On" +
                                    info.param.Object;
                         });

// A member found through a class's script ancestry runs only on objects the
// handle table knows as of the member's class or one under it: so every
// class the modules register descends, as the handle table sees classes,
// from the class its script ancestor names (TObject, whose members serve
// every object, excepted).
TEST(ObjectClasses, EveryModuleClassDescendsFromItsScriptAncestor) {
    TsxScript s;
    s.AddRTTI();
    int classes = 0;
    for (int i = 0; i < s.Count(); ++i) {
        auto* c = dynamic_cast<TsxClassVariable*>(s.GetItem(i));
        if (!c || c->Ancestor.empty()) continue;
        ++classes;
        TsxClassVariable* ancestor = s.FindClass(c->Ancestor);
        ASSERT_NE(ancestor, nullptr) << c->Name;
        if (ancestor->ClassRef == sxTObjectClass()) continue;
        EXPECT_TRUE(c->ClassRef->InheritsFrom(ancestor->ClassRef)) << c->Name << " under " << c->Ancestor;
    }
    EXPECT_GT(classes, 40);
}

} // namespace
