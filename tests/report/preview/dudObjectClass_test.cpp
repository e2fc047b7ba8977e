// A report template's script that hands an object of one class where
// another is wanted, prepared as a host prepares a template from a file:
// the report's own members (memo lines, views, the engine, the report) and
// its published object properties refuse it with "Invalid class typecast"
// in the report's errors, instead of reading it as what it is not; the
// report is left as it was and prepares again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/Reflection.h"
#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "report/dudClass.h"
#include "report/dudEngine.h"
#include "report/dudXML.h"
#include "report/preview/dudPreviewPages.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_iinterpreter.h"
#include "script/sx_xml.h"

namespace {

constexpr const char* kRefused = "Invalid class typecast";

// One page: a master data band of one row holding the memo Desc ("x") and
// the picture Picture1, a child band; the script in the given language.
std::string Template(const std::string& Language, const std::string& Script) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n"
           "<TdudReport Version=\"6.7.6\" ScriptLanguage=\"" +
           Language + "\" ScriptText.Text=\"" + dudStrToXML(Script) +
           "\">\r\n"
           "  <TdudReportPage Name=\"Page1\" PaperWidth=\"72\" PaperHeight=\"100\" PaperSize=\"256\" "
           "LeftMargin=\"0\" RightMargin=\"0\" TopMargin=\"0\" BottomMargin=\"0\">\r\n"
           "    <TdudMasterData Name=\"MasterData1\" Height=\"40\" Left=\"0\" Top=\"0\" Width=\"250\" "
           "RowCount=\"1\" Child=\"Child1\">\r\n"
           "      <TdudMemoView Name=\"Desc\" Left=\"0\" Top=\"0\" Width=\"120\" Height=\"18\" "
           "Text=\"x\"/>\r\n"
           "      <TdudPictureView Name=\"Picture1\" Left=\"130\" Top=\"0\" Width=\"40\" Height=\"18\"/>\r\n"
           "    </TdudMasterData>\r\n"
           "    <TdudChild Name=\"Child1\" Height=\"20\" Left=\"0\" Top=\"60\" Width=\"250\"/>\r\n"
           "  </TdudReportPage>\r\n"
           "</TdudReport>\r\n";
}

// A host's report: loaded from the template, then prepared.
struct HostReport {
    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    TdudReport* Report = nullptr;
    explicit HostReport(const std::string& Text) {
        gui::EnsureGuiApplication();
        dudRegisterEngine();
        dudRegisterPreviewPages();
        Report = new TdudReport(Module.get());
        Report->SetName("Ticket");
        TStringStream in(Text);
        Report->LoadFromStream(in);
        Report->EngineOptions().NewSilentMode = simSilent;
        // What the script did stays after the preparation, to be looked at.
        Report->EngineOptions().DestroyForms = false;
    }
    TdudMemoView* Desc() const { return dynamic_cast<TdudMemoView*>(Report->FindObject("Desc")); }
};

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

// An XML document is no report object, nor any TObject: every row that
// makes one frees it again, whatever the run gives.
const Misuse kMisuses[] = {
    {"DocumentLoadedIntoTheMemosLines",
     "var D: TsxXMLDocument; V: Variant;\nbegin\n  D := TsxXMLDocument.Create;\n"
     "  try\n    V := D;\n    Desc.Lines.LoadFromStream(V);\n  finally\n    D.Free;\n  end;\nend.",
     "{\n  TsxXMLDocument D = new TsxXMLDocument; Variant V;\n"
     "  try {\n    V = D;\n    Desc.Lines.LoadFromStream(V);\n  } finally {\n    delete D;\n  }\n}",
     "Dim D As TsxXMLDocument\nSet D = New TsxXMLDocument\n"
     "Try\n  V = D\n  Desc.Lines.LoadFromStream(V)\nFinally\n  Delete D\nEnd Try\n",
     "var d = new TsxXMLDocument;\ntry {\n  Desc.Lines.LoadFromStream(d);\n} finally {\n  delete d;\n}\n"},
    {"DocumentAssignedToTheMemosLines",
     "var D: TsxXMLDocument; V: Variant;\nbegin\n  D := TsxXMLDocument.Create;\n"
     "  try\n    V := D;\n    Desc.Lines := V;\n  finally\n    D.Free;\n  end;\nend.",
     "{\n  TsxXMLDocument D = new TsxXMLDocument; Variant V;\n"
     "  try {\n    V = D;\n    Desc.Lines = V;\n  } finally {\n    delete D;\n  }\n}",
     "Dim D As TsxXMLDocument\nSet D = New TsxXMLDocument\n"
     "Try\n  V = D\n  Desc.Lines = V\nFinally\n  Delete D\nEnd Try\n",
     "var d = new TsxXMLDocument;\ntry {\n  Desc.Lines = d;\n} finally {\n  delete d;\n}\n"},
    {"DocumentAsWideStrings",
     "var D: TsxXMLDocument; V: Variant; W: TWideStrings;\nbegin\n  D := TsxXMLDocument.Create;\n"
     "  try\n    V := D;\n    W := V;\n    W.Add('x');\n  finally\n    D.Free;\n  end;\nend.",
     "{\n  TsxXMLDocument D = new TsxXMLDocument; Variant V; TWideStrings W;\n"
     "  try {\n    V = D;\n    W = V;\n    W.Add(\"x\");\n  } finally {\n    delete D;\n  }\n}",
     "Dim D As TsxXMLDocument\nDim W As TWideStrings\nSet D = New TsxXMLDocument\n"
     "Try\n  V = D\n  W = V\n  W.Add(\"x\")\nFinally\n  Delete D\nEnd Try\n",
     "var d = new TsxXMLDocument;\ntry {\n  TWideStrings(d).Add(\"x\");\n} finally {\n  delete d;\n}\n"},
    // The memo's lines read as an element answered from the lines' bytes.
    {"MemoLinesAsAnElement",
     "var V: Variant; X: TsxXMLItem; n: Integer;\nbegin\n  V := Desc.Lines;\n  X := V;\n  n := X.Count;\n"
     "  X.Clear;\nend.",
     "{\n  Variant V; TsxXMLItem X; int n;\n  V = Desc.Lines;\n  X = V;\n  n = X.Count;\n  X.Clear();\n}",
     "Dim V\nDim X As TsxXMLItem\nV = Desc.Lines\nX = V\nn = X.Count\nX.Clear\n",
     "var n = TsxXMLItem(Desc.Lines).Count;\nTsxXMLItem(Desc.Lines).Clear();\n"},
    // A site bound on its first run to an element's Name, run on the lines.
    {"LateBoundSiteFromAnElementToTheLines",
     "var D: TsxXMLDocument; V: Variant; i: Integer;\nbegin\n  D := TsxXMLDocument.Create;\n  try\n"
     "    for i := 1 to 2 do begin\n      if i = 1 then V := D.Root else V := Desc.Lines;\n"
     "      V.Name := 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA';\n    end;\n"
     "  finally\n    D.Free;\n  end;\nend.",
     "{\n  TsxXMLDocument D = new TsxXMLDocument; Variant V; int i;\n  try {\n"
     "    for (i = 1; i <= 2; i++) {\n      if (i == 1) V = D.Root; else V = Desc.Lines;\n"
     "      V.Name = \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\";\n    }\n"
     "  } finally {\n    delete D;\n  }\n}",
     "Dim D As TsxXMLDocument\nSet D = New TsxXMLDocument\nTry\n  For i = 1 To 2\n    If i = 1 Then\n"
     "      V = D.Root\n    Else\n      V = Desc.Lines\n    End If\n"
     "    V.Name = \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"\n  Next\nFinally\n  Delete D\nEnd "
     "Try\n",
     "var d = new TsxXMLDocument;\ntry {\n  for (var i = 1; i <= 2; i++) {\n    var v;\n"
     "    if (i == 1) v = d.Root; else v = Desc.Lines;\n"
     "    v.Name = \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\";\n  }\n} finally {\n  delete "
     "d;\n}\n"},
    {"DocumentAsAMemo",
     "var D: TsxXMLDocument; V: Variant; M: TdudMemoView; w: Extended;\nbegin\n"
     "  D := TsxXMLDocument.Create;\n  try\n    V := D;\n    M := V;\n    w := M.CalcWidth;\n"
     "  finally\n    D.Free;\n  end;\nend.",
     "{\n  TsxXMLDocument D = new TsxXMLDocument; Variant V; TdudMemoView M; Extended w;\n"
     "  try {\n    V = D;\n    M = V;\n    w = M.CalcWidth();\n  } finally {\n    delete D;\n  }\n}",
     "Dim D As TsxXMLDocument\nDim M As TdudMemoView\nSet D = New TsxXMLDocument\n"
     "Try\n  V = D\n  M = V\n  w = M.CalcWidth\nFinally\n  Delete D\nEnd Try\n",
     "var d = new TsxXMLDocument;\ntry {\n  var w = TdudMemoView(d).CalcWidth();\n} finally {\n  delete "
     "d;\n}\n"},
    // A string list is a TObject but no view: its tag text went nowhere.
    {"StringListAsAMemo",
     "var S: TStringList; V: Variant; M: TdudMemoView;\nbegin\n  S := TStringList.Create;\n"
     "  try\n    V := S;\n    M := V;\n    M.TagStr := 'lost';\n  finally\n    S.Free;\n  end;\nend.",
     "{\n  TStringList S = new TStringList; Variant V; TdudMemoView M;\n"
     "  try {\n    V = S;\n    M = V;\n    M.TagStr = \"lost\";\n  } finally {\n    delete S;\n  }\n}",
     "Dim S As TStringList\nDim M As TdudMemoView\nSet S = New TStringList\n"
     "Try\n  V = S\n  M = V\n  M.TagStr = \"lost\"\nFinally\n  Delete S\nEnd Try\n",
     "var s = new TStringList;\ntry {\n  TdudMemoView(s).TagStr = \"lost\";\n} finally {\n  delete s;\n}\n"},
    // Arguments of the report's own methods and its object properties.
    {"DocumentAsTheBandToShow",
     "var D: TsxXMLDocument; V: Variant;\nbegin\n  D := TsxXMLDocument.Create;\n"
     "  try\n    V := D;\n    Engine.ShowBand(V);\n  finally\n    D.Free;\n  end;\nend.",
     "{\n  TsxXMLDocument D = new TsxXMLDocument; Variant V;\n"
     "  try {\n    V = D;\n    Engine.ShowBand(V);\n  } finally {\n    delete D;\n  }\n}",
     "Dim D As TsxXMLDocument\nSet D = New TsxXMLDocument\n"
     "Try\n  V = D\n  Engine.ShowBand(V)\nFinally\n  Delete D\nEnd Try\n",
     "var d = new TsxXMLDocument;\ntry {\n  Engine.ShowBand(d);\n} finally {\n  delete d;\n}\n"},
    {"DocumentAsTheMemosParent",
     "var D: TsxXMLDocument; V: Variant;\nbegin\n  D := TsxXMLDocument.Create;\n"
     "  try\n    V := D;\n    Desc.Parent := V;\n  finally\n    D.Free;\n  end;\nend.",
     "{\n  TsxXMLDocument D = new TsxXMLDocument; Variant V;\n"
     "  try {\n    V = D;\n    Desc.Parent = V;\n  } finally {\n    delete D;\n  }\n}",
     "Dim D As TsxXMLDocument\nSet D = New TsxXMLDocument\n"
     "Try\n  V = D\n  Desc.Parent = V\nFinally\n  Delete D\nEnd Try\n",
     "var d = new TsxXMLDocument;\ntry {\n  Desc.Parent = d;\n} finally {\n  delete d;\n}\n"},
    {"DocumentAsTheReportsPreview",
     "var D: TsxXMLDocument; V: Variant;\nbegin\n  D := TsxXMLDocument.Create;\n"
     "  try\n    V := D;\n    Report.Preview := V;\n  finally\n    D.Free;\n  end;\nend.",
     "{\n  TsxXMLDocument D = new TsxXMLDocument; Variant V;\n"
     "  try {\n    V = D;\n    Report.Preview = V;\n  } finally {\n    delete D;\n  }\n}",
     "Dim D As TsxXMLDocument\nSet D = New TsxXMLDocument\n"
     "Try\n  V = D\n  Report.Preview = V\nFinally\n  Delete D\nEnd Try\n",
     "var d = new TsxXMLDocument;\ntry {\n  Report.Preview = d;\n} finally {\n  delete d;\n}\n"},
    {"DocumentAsAPicture",
     "var D: TsxXMLDocument; V: Variant;\nbegin\n  D := TsxXMLDocument.Create;\n"
     "  try\n    V := D;\n    Picture1.Picture := V;\n  finally\n    D.Free;\n  end;\nend.",
     "{\n  TsxXMLDocument D = new TsxXMLDocument; Variant V;\n"
     "  try {\n    V = D;\n    Picture1.Picture = V;\n  } finally {\n    delete D;\n  }\n}",
     "Dim D As TsxXMLDocument\nSet D = New TsxXMLDocument\n"
     "Try\n  V = D\n  Picture1.Picture = V\nFinally\n  Delete D\nEnd Try\n",
     "var d = new TsxXMLDocument;\ntry {\n  Picture1.Picture = d;\n} finally {\n  delete d;\n}\n"},
    {"DocumentAsAStringList",
     "var D: TsxXMLDocument; V: Variant; S: TStringList;\nbegin\n  D := TsxXMLDocument.Create;\n"
     "  try\n    V := D;\n    S := V;\n    Desc.Lines.Assign(S);\n    S.Add('x');\n  finally\n    D.Free;\n"
     "  end;\nend.",
     "{\n  TsxXMLDocument D = new TsxXMLDocument; Variant V; TStringList S;\n"
     "  try {\n    V = D;\n    S = V;\n    Desc.Lines.Assign(S);\n    S.Add(\"x\");\n  } finally {\n"
     "    delete D;\n  }\n}",
     "Dim D As TsxXMLDocument\nDim S As TStringList\nSet D = New TsxXMLDocument\n"
     "Try\n  V = D\n  S = V\n  Desc.Lines.Assign(S)\n  S.Add(\"x\")\nFinally\n  Delete D\nEnd Try\n",
     "var d = new TsxXMLDocument;\ntry {\n  Desc.Lines.Assign(d);\n  TStringList(d).Add(\"x\");\n} "
     "finally {\n  delete d;\n}\n"},
    // A reference of one class given another report object: the band lost its child.
    {"MemoAsTheBandsChild", "var V: Variant;\nbegin\n  V := Desc;\n  MasterData1.Child := V;\nend.",
     "{\n  Variant V;\n  V = Desc;\n  MasterData1.Child = V;\n}", "V = Desc\nMasterData1.Child = V\n",
     "var v = Desc;\nMasterData1.Child = v;\n"},
};

class ReportObjectOfAnotherClass : public ::testing::TestWithParam<Misuse> {};

TEST_P(ReportObjectOfAnotherClass, IsAnErrorOfThePreparation) {
    const Misuse& m = GetParam();
    const std::pair<const char*, const char*> sources[] = {
        {"PascalScript", m.Pascal}, {"C++Script", m.Cpp}, {"BasicScript", m.Basic}, {"JScript", m.JScript}};
    for (const auto& [language, source] : sources) {
        SCOPED_TRACE(language);
        HostReport host(Template(language, source));
        EXPECT_FALSE(host.Report->PrepareReport());
        const std::string errors = host.Report->Errors().Text();
        EXPECT_NE(errors.find(kRefused), std::string::npos) << errors;
        // Nothing was taken for what it is not: the report is whole and prepares.
        ASSERT_NE(host.Desc(), nullptr);
        EXPECT_EQ(host.Desc()->Text(), "x");
        EXPECT_EQ(host.Desc()->Parent(), host.Report->FindObject("MasterData1"));
        EXPECT_EQ(dynamic_cast<TdudBand*>(host.Report->FindObject("MasterData1"))->Child(),
                  host.Report->FindObject("Child1"));
        host.Report->SetScriptLanguage("PascalScript");
        host.Report->ScriptText().SetText("begin end.");
        EXPECT_TRUE(host.Report->PrepareReport()) << host.Report->Errors().Text();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReportObjectOfAnotherClass, ::testing::ValuesIn(kMisuses),
                         [](const ::testing::TestParamInfo<Misuse>& info) { return info.param.Name; });

// The report's host code checks the object it is handed as well, through
// the handle table: a member's callback given an XML document's address (as
// it was whenever the interpreter's check was missed) refuses it instead of
// asking a non-object for its class, and serves the report's own objects.
struct ReportMemberUse {
    const char* Class;
    const char* Member;
    bool OnDocument;    // the XML document, or the object the row names below
    const char* Object; // a report object by name, or "Desc.Lines"
    const char* Result; // what the member gives, or what it raised
};

void PrintTo(const ReportMemberUse& u, std::ostream* os) {
    *os << u.Class << "." << u.Member << (u.OnDocument ? " on a document" : " on its own object");
}

const ReportMemberUse kReportMemberUses[] = {
    {"TWideStrings", "Count", true, "", "raised: Invalid class typecast"},
    {"TWideStrings", "Text", true, "", "raised: Invalid class typecast"},
    {"TWideStrings", "Clear", true, "", "raised: Invalid class typecast"},
    {"TdudComponent", "Parent", true, "", "raised: Invalid class typecast"},
    {"TdudMemoView", "CalcWidth", true, "", "raised: Invalid class typecast"},
    {"TWideStrings", "Count", false, "Desc.Lines", "1"},
    {"TWideStrings", "Text", false, "Desc.Lines", "x\r\n"},
};

class ReportMemberOnAnObject : public ::testing::TestWithParam<ReportMemberUse> {};

TEST_P(ReportMemberOnAnObject, ChecksTheObjectsClass) {
    const ReportMemberUse& u = GetParam();
    TsxXMLDocument doc;
    HostReport host(Template("PascalScript", "begin end."));
    ASSERT_TRUE(host.Report->PrepareScript()) << host.Report->Errors().Text();
    (void)sxObjectToHandle(&doc, sxTsxXMLDocumentClass());
    TObject* own = std::string(u.Object) == "Desc.Lines" ? static_cast<TObject*>(&host.Desc()->Memo())
                                                         : host.Report->FindObject(u.Object);
    if (own) (void)framework::handles::Add(static_cast<void*>(own), sxTStringsClass());
    void* object = u.OnDocument ? static_cast<void*>(&doc) : static_cast<void*>(own);
    ASSERT_NE(object, nullptr);
    TsxClassVariable* cls = host.Report->Script().FindClass(u.Class);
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
    EXPECT_EQ(host.Desc()->Text(), "x");
    framework::handles::Forget(&doc);
}

INSTANTIATE_TEST_SUITE_P(Table, ReportMemberOnAnObject, ::testing::ValuesIn(kReportMemberUses),
                         [](const ::testing::TestParamInfo<ReportMemberUse>& info) {
                             return std::string(info.param.Class) + "_" + info.param.Member +
                                    (info.param.OnDocument ? "_OnADocument" : "_OnItsOwnObject");
                         });

// The report's classes join the script's under the ancestors scripts know:
// each descends, as the handle table sees classes, from the class its
// script ancestor names, so a member found through the ancestry runs on
// the report's objects (TObject, whose members serve every object, excepted).
TEST(ReportObjectClasses, EveryReportClassDescendsFromItsScriptAncestor) {
    HostReport host(Template("PascalScript", "begin end."));
    ASSERT_TRUE(host.Report->PrepareScript()) << host.Report->Errors().Text();
    TsxScript& s = host.Report->Script();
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
    EXPECT_GT(classes, 100);
}

// What the report hands its scripts goes by the class scripts know it
// under: a memo's font is the graphics module's TFont, whose members set
// it, and a list a view publishes without a class of its own is a string
// list.
TEST(ReportObjectClasses, SubObjectsAreOfTheClassesScriptsDeclareThemWith) {
    HostReport host(Template("PascalScript",
                             "var F: TFont; L: TStrings;\nbegin\n  F := Desc.Font;\n  F.Size := 14;\n"
                             "  F.Name := 'Courier New';\n  L := TStrings(Page1.HGuides);\n  L.Add('12');\n"
                             "  Desc.TagStr := Desc.Font.ClassName + ' ' + IntToStr(L.Count);\nend."));
    ASSERT_TRUE(host.Report->PrepareReport()) << host.Report->Errors().Text();
    EXPECT_EQ(host.Desc()->Font().Size(), 14);
    EXPECT_EQ(host.Desc()->Font().Name(), "Courier New");
    EXPECT_EQ(host.Desc()->TagStr(), "TFont 1");
}

// A routine that reads Count of whatever it is given reads a string list's
// and then a memo's lines' (another class with a Count of its own): a
// member acting on a Variant follows the class of the object it holds.
TEST(ReportObjectClasses, ALateBoundMemberFollowsTheObjectsClass) {
    const std::pair<const char*, const char*> sources[] = {
        {"PascalScript",
         "function CountOf(O: Variant): Integer;\nbegin\n  Result := O.Count;\nend;\n"
         "var S: TStringList;\nbegin\n  S := TStringList.Create;\n  S.Add('a');\n  S.Add('b');\n"
         "  Desc.TagStr := IntToStr(CountOf(S)) + IntToStr(CountOf(Desc.Lines));\n  S.Free;\nend."},
        {"C++Script",
         "int CountOf(Variant O) {\n  return O.Count;\n}\n"
         "{\n  TStringList S = new TStringList;\n  S.Add(\"a\");\n  S.Add(\"b\");\n"
         "  Desc.TagStr = IntToStr(CountOf(S)) + IntToStr(CountOf(Desc.Lines));\n  delete S;\n}"},
        {"BasicScript", "Function CountOf(O)\n  Return O.Count\nEnd Function\n"
                        "Dim S As TStringList\nSet S = New TStringList\nS.Add(\"a\")\nS.Add(\"b\")\n"
                        "Desc.TagStr = IntToStr(CountOf(S)) & IntToStr(CountOf(Desc.Lines))\nDelete S\n"},
        {"JScript", "function CountOf(o) {\n  return o.Count;\n}\n"
                    "var s = new TStringList;\ns.Add(\"a\");\ns.Add(\"b\");\n"
                    "Desc.TagStr = IntToStr(CountOf(s)) + IntToStr(CountOf(Desc.Lines));\ndelete s;\n"},
    };
    for (const auto& [language, source] : sources) {
        SCOPED_TRACE(language);
        HostReport host(Template(language, source));
        ASSERT_TRUE(host.Report->PrepareReport()) << host.Report->Errors().Text();
        EXPECT_EQ(host.Desc()->TagStr(), "21");
    }
}

// A band an aggregate is given that is no band (here an XML document kept
// in a report variable) counts over the aggregate's own band, as any
// band argument that names no band does.
TEST(ReportObjectClasses, AnAggregatesBandThatIsNoBandIsNone) {
    TsxXMLDocument doc;
    HostReport host(Template("PascalScript", "begin end."));
    host.Report->Variables().SetVariable("NotABand",
                                         Variant(sxObjectToHandle(&doc, sxTsxXMLDocumentClass())));
    host.Desc()->SetText("[SUM(1, Get('NotABand'))]");
    EXPECT_TRUE(host.Report->PrepareReport()) << host.Report->Errors().Text();
    framework::handles::Forget(&doc);
}

} // namespace
