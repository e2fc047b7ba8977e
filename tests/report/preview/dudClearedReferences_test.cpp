// References from one report object to another that a script can free (a
// data set, FlowTo, Child, a subreport's page: every reference the
// registered classes publish) are cleared when that object goes, however it
// was made and whenever it goes: freed at once, freed while the engine
// holds it (deferred to the run's end) or released with an earlier run's
// objects. The object that referred to it is then used again (prepared,
// saved, read) and reads empty. Before, FlowTo kept a plain pointer, a
// deferred Free of the report's data set dropped the report's link first,
// and a band's Child made without an owner was freed while it printed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "report/dudClass.h"
#include "report/dudTypInfo.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewPages.h"
#include "report/support/ListReport.h"

using reporttest::ListReport;

namespace {

// ---- Every published reference of every class ---------------------------------------------

struct Reference {
    std::string Class;
    std::string Property;
};

void PrintTo(const Reference& R, std::ostream* os) {
    *os << R.Class << "." << R.Property;
}

// Read from the registry: a reference added later gets its rows.
std::vector<Reference> References() {
    dudRegisterEngine();
    dudRegisterPreviewPages();
    std::vector<Reference> rows;
    for (const TdudClassInfo* ci : dudRegisteredClasses())
        if (ci->CanCreate() && ci->InheritsFrom("TdudComponent"))
            for (const TdudPropInfo* p : ci->References())
                rows.push_back({ci->Name(), p->Name});
    return rows;
}

enum class Freed { AtOnce, InABandEvent, ByTheNextRun };
const char* const kFreedNames[] = {"at once", "in a band event", "by the next run"};

// The class the script makes for a property of class Cls: the class itself
// when it can be made, a user data set for a data set, else the made
// descendant of the shortest name (a memo view for a memo).
const TdudClassInfo* TargetClass(const TdudClassInfo* Cls) {
    if (Cls->CanCreate()) return Cls;
    if (Cls->InheritsFrom("TdudDataSet")) return dudGetRegisteredClass("TdudUserDataSet");
    const TdudClassInfo* best = nullptr;
    for (const TdudClassInfo* ci : dudRegisteredClasses())
        if (ci->CanCreate() && ci->InheritsFrom(Cls) && (!best || ci->Name().size() < best->Name().size()))
            best = ci;
    return best;
}

// Where an object of that class is made with an owner: a data set or a
// page in the report, a band on the page, anything else in the data band.
std::string OwnerFor(const TdudClassInfo* Cls) {
    if (Cls->InheritsFrom("TdudDataSet") || Cls->InheritsFrom("TdudPage")) return "Report";
    if (Cls->InheritsFrom("TdudBand")) return "Page1";
    return "MasterData1";
}

TdudComponent* ParentFor(const TdudClassInfo* Cls, ListReport& List) {
    if (Cls->InheritsFrom("TdudPage")) return List.Report;
    if (Cls->InheritsFrom("TdudBand")) return List.Page;
    return List.Data;
}

// A band of the test's below the data band, printed once: a data band of
// a deeper level under a chain of one band of each level above it.
void PlaceBand(TdudBand& Band, ListReport& List) {
    double top = 100;
    auto* data = dynamic_cast<TdudDataBand*>(&Band);
    if (data && !dynamic_cast<TdudMasterData*>(data)) {
        for (int level = 2; level < data->BandNumber(); ++level)
            for (const TdudClassInfo* ci : dudRegisteredClasses())
                if (ci->CanCreate() && ci->InheritsFrom("TdudDataBand")) {
                    std::unique_ptr<TObject> made(ci->Create(nullptr));
                    auto* chain = dynamic_cast<TdudDataBand*>(made.get());
                    if (!chain || chain->BandNumber() != level) continue;
                    made.release();
                    chain->SetParent(List.Page);
                    chain->SetBounds(0, top, 700, 18);
                    chain->SetRowCount(1);
                    top += 20;
                    break;
                }
    }
    // A header goes above the data band it heads.
    if (dynamic_cast<TdudHeader*>(&Band) || dynamic_cast<TdudGroupHeader*>(&Band))
        Band.SetBounds(0, 49, 700, 10);
    else
        Band.SetBounds(0, top, 700, 18);
    if (data) data->SetRowCount(1);
    if (auto* group = dynamic_cast<TdudGroupHeader*>(&Band)) group->Condition = "R.\"grupo\"";
}

// The script: T made with or without an owner, set to the property of H,
// and freed as the row says.
std::string Script(const std::string& Holder, const std::string& Property, const TdudClassInfo* Target,
                   bool WithOwner, Freed How) {
    std::string s = "var T: " + Target->Name() +
                    ";\r\nprocedure Ev(Sender: TdudComponent);\r\nbegin\r\n"
                    "  if T <> nil then T.Free;\r\n  T := nil;\r\nend;\r\nbegin\r\n"
                    "  T := " +
                    Target->Name() + ".Create(" + (WithOwner ? OwnerFor(Target) : "nil") + ");\r\n";
    if (Target->InheritsFrom("TdudDataSet")) s += "  T.RangeEnd := reCount;\r\n  T.RangeEndCount := 2;\r\n";
    if (Target->InheritsFrom("TdudView")) s += "  T.SetBounds(400, 0, 60, 18);\r\n";
    s += "  " + Holder + "." + Property + " := T;\r\n";
    if (How == Freed::AtOnce) s += "  T.Free;\r\n  T := nil;\r\n";
    if (How == Freed::InABandEvent) s += "  MasterData1.OnAfterPrint := 'Ev';\r\n";
    return s + "end.";
}

class ClearedReferences : public ::testing::TestWithParam<Reference> {};

TEST_P(ClearedReferences, ReadEmptyOnceTheirObjectIsFreed) {
    gui::EnsureGuiApplication();
    const Reference& row = GetParam();
    const TdudClassInfo* ci = dudGetRegisteredClass(row.Class);
    ASSERT_NE(ci, nullptr);
    const TdudPropInfo* prop = ci->FindProperty(row.Property);
    ASSERT_NE(prop, nullptr);
    ASSERT_NE(prop->PropClass, nullptr);
    const TdudClassInfo* target = TargetClass(prop->PropClass);
    ASSERT_NE(target, nullptr) << "nothing of class " << prop->PropClass->Name() << " can be made";
    const bool isReport = ci->InheritsFrom("TdudReport");

    for (Freed how : {Freed::AtOnce, Freed::InABandEvent, Freed::ByTheNextRun})
        for (bool withOwner : {false, true}) {
            SCOPED_TRACE(std::string(kFreedNames[static_cast<int>(how)]) +
                         (withOwner ? ", made with an owner" : ", made without one"));
            ListReport list(3);
            TdudReport& r = *list.Report;
            TObject* holder = &r;
            std::string holderName = "Report";
            if (!isReport) {
                auto* made = dynamic_cast<TdudComponent*>(ci->Create(ParentFor(ci, list)));
                ASSERT_NE(made, nullptr);
                made->SetName("Kept");
                if (ci->InheritsFrom("TdudView")) made->SetBounds(300, 0, 60, 18);
                if (auto* band = dynamic_cast<TdudBand*>(made)) PlaceBand(*band, list);
                holder = made;
                holderName = "Kept";
            }
            r.ScriptText().SetText(Script(holderName, row.Property, target, withOwner, how));
            const bool prepared = r.PrepareReport();
            if (how == Freed::AtOnce) {
                EXPECT_TRUE(prepared) << r.Errors().Text();
            }
            if (how == Freed::ByTheNextRun) {
                ASSERT_TRUE(prepared) << r.Errors().Text();
                ASSERT_NE(prop->GetObject(holder), nullptr);
                // The next run releases what this one made without an owner
                // before its own script runs.
                r.ScriptText().SetText("begin\r\nend.");
                EXPECT_TRUE(r.PrepareReport()) << r.Errors().Text();
                if (withOwner) continue; // the tree holds it: it lives on, still named
            }
            EXPECT_EQ(prop->GetObject(holder), nullptr);
            // Used again: prepared (the kept report's next run), saved, and
            // read by its script.
            r.ScriptText().SetText("begin\r\n  if " + holderName + "." + row.Property +
                                   " = nil then Report.Variables['seen'] := 'empty';\r\nend.");
            EXPECT_TRUE(r.PrepareReport()) << r.Errors().Text();
            EXPECT_EQ(VarToStr(r.Variables().GetVariable("seen")), "empty");
            TMemoryStream saved;
            r.SaveToStream(saved);
            EXPECT_GT(saved.Size(), 0);
        }
}

INSTANTIATE_TEST_SUITE_P(Registry, ClearedReferences, ::testing::ValuesIn(References()),
                         [](const ::testing::TestParamInfo<Reference>& info) {
                             return info.param.Class + "_" + info.param.Property;
                         });

// ---- The host paths in every language ---------------------------------------------------------

enum Language { Pascal, Cpp, Basic, JScript };
const char* const kLanguages[] = {"PascalScript", "C++Script", "BasicScript", "JScript"};

// The list report without the objects whose expressions are in Pascal.
struct PlainReport : ListReport {
    PlainReport() : ListReport(3) {
        delete Group;
        delete Report->FindObject("Valor");
    }
    TdudMemoView& Memo(const char* Name) { return *dynamic_cast<TdudMemoView*>(Report->FindObject(Name)); }
};

struct Path {
    const char* Name;
    const char* Code[4];
    // The event of Descricao or MasterData1 bound to the script's Ev ("" none).
    const char* Event;
    // What the report lists after each run ("" nothing).
    const char* Listed;
    // Checked after each run.
    bool (*Cleared)(PlainReport&);
};

void PrintTo(const Path& P, std::ostream* os) {
    *os << P.Name;
}

const Path kPaths[] = {
    {"TheReportsDataSetFreedInABandEvent",
     {"var DS: TdudUserDataSet;\r\nprocedure Ev(Sender: TdudComponent);\r\nbegin\r\n  if DS <> nil then "
      "DS.Free;\r\n"
      "  DS := nil;\r\nend;\r\nbegin\r\n  DS := TdudUserDataSet.Create(nil);\r\n  DS.RangeEnd := reCount;\r\n"
      "  DS.RangeEndCount := 3;\r\n  Report.DataSet := DS;\r\nend.",
      "TdudUserDataSet DS;\r\nvoid Ev(TdudComponent Sender) {\r\n  if (DS != nil) DS.Free();\r\n  DS = "
      "nil;\r\n}\r\n"
      "{\r\n  DS = new TdudUserDataSet(nil);\r\n  DS.RangeEnd = reCount;\r\n  DS.RangeEndCount = 3;\r\n"
      "  Report.DataSet = DS;\r\n}",
      "Dim DS\r\nSub Ev(Sender)\r\nIf DS <> nil Then DS.Free\r\nDS = nil\r\nEnd Sub\r\n"
      "Set DS = New TdudUserDataSet(nil)\r\nDS.RangeEnd = reCount\r\nDS.RangeEndCount = 3\r\nReport.DataSet "
      "= DS\r\n",
      "var DS;\r\nfunction Ev(Sender) {\r\n  if (DS != nil) DS.Free();\r\n  DS = nil;\r\n}\r\n"
      "DS = new TdudUserDataSet(nil);\r\nDS.RangeEnd = reCount;\r\nDS.RangeEndCount = 3;\r\nReport.DataSet = "
      "DS;\r\n"},
     "MasterData1.OnAfterPrint",
     "TdudUserDataSet.Free is not allowed while the report is being prepared",
     [](PlainReport& L) { return L.Report->DataSet() == nullptr; }},
    {"FlowToAMemoFreedInTheMainBlock",
     {"var M: TdudMemoView;\r\nbegin\r\n  M := TdudMemoView.Create(nil);\r\n  Descricao.FlowTo := M;\r\n"
      "  M.Free;\r\nend.",
      "TdudMemoView M;\r\n{\r\n  M = new TdudMemoView(nil);\r\n  Descricao.FlowTo = M;\r\n  M.Free();\r\n}",
      "Dim M\r\nSet M = New TdudMemoView(nil)\r\nDescricao.FlowTo = M\r\nM.Free\r\n",
      "var M = new TdudMemoView(nil);\r\nDescricao.FlowTo = M;\r\nM.Free();\r\n"},
     "",
     "",
     [](PlainReport& L) { return L.Memo("Descricao").FlowTo == nullptr; }},
    {"FlowToAMemoFreedInTheFlowingMemosEvent",
     {"var M: TdudMemoView;\r\nprocedure Ev(Sender: TdudComponent);\r\nbegin\r\n  if M <> nil then "
      "M.Free;\r\n"
      "  M := nil;\r\nend;\r\nbegin\r\n  M := TdudMemoView.Create(nil);\r\n  Descricao.FlowTo := M;\r\nend.",
      "TdudMemoView M;\r\nvoid Ev(TdudComponent Sender) {\r\n  if (M != nil) M.Free();\r\n  M = nil;\r\n}\r\n"
      "{\r\n  M = new TdudMemoView(nil);\r\n  Descricao.FlowTo = M;\r\n}",
      "Dim M\r\nSub Ev(Sender)\r\nIf M <> nil Then M.Free\r\nM = nil\r\nEnd Sub\r\n"
      "Set M = New TdudMemoView(nil)\r\nDescricao.FlowTo = M\r\n",
      "var M;\r\nfunction Ev(Sender) {\r\n  if (M != nil) M.Free();\r\n  M = nil;\r\n}\r\n"
      "M = new TdudMemoView(nil);\r\nDescricao.FlowTo = M;\r\n"},
     "Descricao.OnBeforePrint",
     "TdudMemoView.Free is not allowed while the report is being prepared",
     [](PlainReport& L) { return L.Memo("Descricao").FlowTo == nullptr; }},
    {"AChildWithoutOwnerFreedInItsMemosEvent",
     {"var C: TdudChild; M: TdudMemoView;\r\nprocedure Ev(Sender: TdudComponent);\r\nbegin\r\n  if C <> nil "
      "then C.Free;\r\n"
      "  C := nil;\r\nend;\r\nbegin\r\n  C := TdudChild.Create(nil);\r\n  C.Height := 20;\r\n  M := "
      "TdudMemoView.Create(C);\r\n"
      "  M.SetBounds(0, 0, 100, 18);\r\n  MasterData1.Child := C;\r\n  M.OnBeforePrint := 'Ev';\r\nend.",
      "TdudChild C;\r\nTdudMemoView M;\r\nvoid Ev(TdudComponent Sender) {\r\n  if (C != nil) C.Free();\r\n  "
      "C = nil;\r\n}\r\n{\r\n"
      "  C = new TdudChild(nil);\r\n  C.Height = 20;\r\n  M = new TdudMemoView(C);\r\n"
      "  M.SetBounds(0, 0, 100, 18);\r\n  MasterData1.Child = C;\r\n  M.OnBeforePrint = \"Ev\";\r\n}",
      "Dim C, M\r\nSub Ev(Sender)\r\nIf C <> nil Then C.Free\r\nC = nil\r\nEnd Sub\r\nSet C = New "
      "TdudChild(nil)\r\nC.Height = 20\r\n"
      "Set M = New TdudMemoView(C)\r\nM.SetBounds(0, 0, 100, 18)\r\nMasterData1.Child = C\r\n"
      "M.OnBeforePrint = \"Ev\"\r\n",
      "var C, M;\r\nfunction Ev(Sender) {\r\n  if (C != nil) C.Free();\r\n  C = nil;\r\n}\r\nC = new "
      "TdudChild(nil);\r\nC.Height = "
      "20;\r\n"
      "M = new TdudMemoView(C);\r\nM.SetBounds(0, 0, 100, 18);\r\nMasterData1.Child = C;\r\n"
      "M.OnBeforePrint = \"Ev\";\r\n"},
     "",
     "TdudChild.Free is not allowed while the report is being prepared",
     [](PlainReport& L) { return L.Data->Child() == nullptr; }},
    {"AChildWithoutOwnerFreedInItsOwnEvent",
     {"var C: TdudChild;\r\nprocedure Ev(Sender: TdudComponent);\r\nbegin\r\n  if C <> nil then C.Free;\r\n"
      "  C := nil;\r\nend;\r\n"
      "begin\r\n  C := TdudChild.Create(nil);\r\n  C.Height := 20;\r\n  MasterData1.Child := C;\r\n"
      "  C.OnBeforePrint := 'Ev';\r\nend.",
      "TdudChild C;\r\nvoid Ev(TdudComponent Sender) {\r\n  if (C != nil) C.Free();\r\n  C = "
      "nil;\r\n}\r\n{\r\n"
      "  C = new TdudChild(nil);\r\n  C.Height = 20;\r\n  MasterData1.Child = C;\r\n"
      "  C.OnBeforePrint = \"Ev\";\r\n}",
      "Dim C\r\nSub Ev(Sender)\r\nIf C <> nil Then C.Free\r\nC = nil\r\nEnd Sub\r\nSet C = New "
      "TdudChild(nil)\r\nC.Height = 20\r\n"
      "MasterData1.Child = C\r\nC.OnBeforePrint = \"Ev\"\r\n",
      "var C;\r\nfunction Ev(Sender) {\r\n  if (C != nil) C.Free();\r\n  C = nil;\r\n}\r\nC = new "
      "TdudChild(nil);\r\nC.Height = 20;\r\n"
      "MasterData1.Child = C;\r\nC.OnBeforePrint = \"Ev\";\r\n"},
     "",
     "TdudChild.Free is not allowed while the report is being prepared",
     [](PlainReport& L) { return L.Data->Child() == nullptr; }},
    // Released by the next run: objects of classes registered under
    // TObject that are no report objects (an XML document, an element).
    {"AnXMLDocumentLeftForTheNextRun",
     {"var X: Variant;\r\nbegin\r\n  X := TsxXMLDocument.Create;\r\nend.",
      "Variant X;\r\n{\r\n  X = new TsxXMLDocument;\r\n}", "Dim X\r\nSet X = New TsxXMLDocument\r\n",
      "var X = new TsxXMLDocument;\r\n"},
     "",
     "",
     nullptr},
    {"AnXMLElementLeftForTheNextRun",
     {"var X: Variant;\r\nbegin\r\n  X := TsxXMLItem.Create;\r\nend.",
      "Variant X;\r\n{\r\n  X = new TsxXMLItem;\r\n}", "Dim X\r\nSet X = New TsxXMLItem\r\n",
      "var X = new TsxXMLItem;\r\n"},
     "",
     "",
     nullptr},
};

class ClearedOnEveryHostPath : public ::testing::TestWithParam<Path> {};

TEST_P(ClearedOnEveryHostPath, InEveryLanguageRunAfterRun) {
    gui::EnsureGuiApplication();
    const Path& p = GetParam();
    for (Language l : {Pascal, Cpp, Basic, JScript}) {
        SCOPED_TRACE(kLanguages[l]);
        PlainReport list;
        TdudReport& r = *list.Report;
        r.SetScriptLanguage(kLanguages[l]);
        r.ScriptText().SetText(p.Code[l]);
        const std::string event = p.Event;
        if (event == "MasterData1.OnAfterPrint") list.Data->OnAfterPrint = "Ev";
        if (event == "Descricao.OnBeforePrint") list.Memo("Descricao").OnBeforePrint = "Ev";
        // The kept report prepared again: the preview's refresh, a host
        // that keeps its report.
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            const bool prepared = r.PrepareReport();
            EXPECT_EQ(prepared, *p.Listed == '\0');
            EXPECT_EQ(r.Errors().Text(), *p.Listed ? std::string(p.Listed) + "\r\n" : std::string());
            if (p.Cleared) {
                EXPECT_TRUE(p.Cleared(list));
            }
            EXPECT_GE(list.Store().Count(), 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FourLanguages, ClearedOnEveryHostPath, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& info) { return info.param.Name; });

// ---- Parents that would free a report or a prepared page twice -------------------------------

TEST(ParentsOfReportsAndPages, AreRefusedWithAnErrorTheScriptCanCatch) {
    gui::EnsureGuiApplication();
    struct Case {
        const char* Statement;
        const char* Error;
    };
    const Case cases[] = {
        {"Report.Parent := M",
         "Cannot make TdudMemoView the parent of rptLista: a report lies under no other object"},
        {"Page1.Parent := M", "Cannot make TdudMemoView the parent of Page1: a page lies in a report only"},
        {"P.Parent := Page1", "Cannot make Page1 the parent of TdudReportPage: a page lies in a report only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statement);
        ListReport list(3);
        TdudReport& r = *list.Report;
        r.ScriptText().SetText(
            std::string("var M: TdudMemoView; P: TdudReportPage;\r\nbegin\r\n"
                        "  M := TdudMemoView.Create(nil);\r\n  P := TdudReportPage.Create(nil);\r\n"
                        "  try\r\n    ") +
            c.Statement +
            ";\r\n  except\r\n    Report.Variables['seen'] := ExceptionMessage;\r\n  end;\r\n"
            "  M.Free;\r\n  P.Free;\r\nend.");
        ASSERT_TRUE(r.PrepareReport()) << r.Errors().Text();
        EXPECT_EQ(VarToStr(r.Variables().GetVariable("seen")), c.Error);
        EXPECT_EQ(r.Parent(), nullptr);
        EXPECT_EQ(list.Page->Parent(), &r);
        // Prepared again, and freed once with its module.
        EXPECT_TRUE(r.PrepareReport()) << r.Errors().Text();
    }
}

// ---- The preview's handlers -----------------------------------------------------------------

TdudCustomMemoView* FirstRow(TdudReportPage& Page) {
    for (TdudComponent* c : Page.AllObjects())
        if (auto* m = dynamic_cast<TdudCustomMemoView*>(c); m && m->Text() == "Produto numero 1") return m;
    return nullptr;
}

// Moves the mouse onto the first row of the first prepared page, clicks it
// and moves again; answers what the handlers raised or the report listed
// of them, a line each.
std::string MoveAndClick(ListReport& List) {
    std::string raised;
    List.Report->Errors().Clear();
    TdudPreviewPages& store = List.Store();
    TdudReportPage* page = store.GetPage(0);
    TdudCustomMemoView* row = page ? FirstRow(*page) : nullptr;
    if (!row) return "no first row";
    const int x = static_cast<int>(page->LeftMargin * fr01cm + row->AbsLeft() + 2);
    const int y = static_cast<int>(page->TopMargin * fr01cm + row->AbsTop() + 2);
    for (TdudMouseEventType type : {meMouseMove, meClick, meMouseMove}) {
        TdudPreviewIntEventParams params;
        params.MouseEventType = type;
        try {
            store.ObjectOver(0, x, y, mbLeft, 0, 1, 0, 0, params);
        } catch (const std::exception& e) {
            raised += std::string(e.what()) + "\n";
        }
    }
    for (int i = 0; i < List.Report->Errors().Count(); ++i)
        raised += List.Report->Errors()[i] + "\n";
    return raised;
}

struct HandlerCase {
    const char* Name;
    const char* Script;
    const char* Raised; // what the handlers raised (the mouse entering, once)
};

void PrintTo(const HandlerCase& C, std::ostream* os) {
    *os << C.Name;
}

const HandlerCase kHandlers[] = {
    // The report under the object the mouse entered: freed with that
    // object's page, or when the report is freed, twice.
    {"TheReportUnderThePreviewsObject",
     "procedure Ev(Sender: TdudComponent; Prev: Variant);\r\nbegin\r\n  Report.Parent := Sender;\r\nend;\r\n"
     "begin\r\n  Descricao.OnMouseEnter := 'Ev';\r\nend.",
     "Cannot make Descricao the parent of rptLista: a report lies under no other object"},
    // A prepared page under a band of the template: freed by the template
    // and by the prepared pages.
    {"APreparedPageUnderABandOfTheTemplate",
     "procedure Ev(Sender: TdudComponent; Prev: Variant);\r\nbegin\r\n  Sender.Page.Parent := "
     "PageFooter1;\r\n"
     "end;\r\nbegin\r\n  Descricao.OnMouseEnter := 'Ev';\r\nend.",
     "Cannot make PageFooter1 the parent of Page1: a prepared page belongs to its prepared pages"},
    {"APreparedPageUnderTheReport",
     "procedure Ev(Sender: TdudComponent; Prev: Variant);\r\nbegin\r\n  Sender.Page.Parent := Report;\r\n"
     "end;\r\nbegin\r\n  Descricao.OnMouseEnter := 'Ev';\r\nend.",
     "Cannot make rptLista the parent of Page1: a prepared page belongs to its prepared pages"},
    // Freed at once: the prepared pages forget what they kept of it (the
    // object last under the mouse, the cached page they work on).
    {"TheObjectUnderTheMouseFreedInAClick",
     "procedure Ev(Sender: TdudComponent; Button, Shift: Variant; var Modified: Variant);\r\n"
     "begin\r\n  Sender.Free;\r\nend;\r\nbegin\r\n  Descricao.OnPreviewClick := 'Ev';\r\nend.",
     ""},
    {"ACachedPageFreedWhenTheMouseEnters",
     "procedure Ev(Sender: TdudComponent; Prev: Variant);\r\nbegin\r\n  PreviewPages.Page[0].Free;\r\n"
     "end;\r\nbegin\r\n  Descricao.OnMouseEnter := 'Ev';\r\nend.",
     ""},
    // Saved into a stream of its own: the object keeps its place in the
    // prepared pages, which the change is written back to.
    {"AnObjectSavedInAClickThenModified",
     "procedure Ev(Sender: TdudComponent; Button, Shift: Variant; var Modified: Variant);\r\n"
     "var S: TMemoryStream;\r\nbegin\r\n  S := TMemoryStream.Create;\r\n  Sender.SaveToStream(S);\r\n"
     "  S.Free;\r\n  TdudMemoView(Sender).Text := 'changed';\r\n  Modified := True;\r\nend;\r\n"
     "begin\r\n  Descricao.OnPreviewClick := 'Ev';\r\nend.",
     ""},
};

class ClearedInPreviewHandlers : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(ClearedInPreviewHandlers, LeaveTheReportAndItsPagesWhole) {
    gui::EnsureGuiApplication();
    const HandlerCase& c = GetParam();
    auto list = std::make_unique<ListReport>(3);
    TdudReport& r = *list->Report;
    r.ScriptText().SetText(c.Script);
    ASSERT_TRUE(r.PrepareReport()) << r.Errors().Text();
    EXPECT_EQ(MoveAndClick(*list), *c.Raised ? std::string(c.Raised) + "\n" : std::string());
    EXPECT_EQ(r.Parent(), nullptr);
    // The store's page is read anew (the edit written back, when there was one).
    TdudPreviewPages& store = list->Store();
    store.ClearPageCache();
    TdudReportPage* page = store.GetPage(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Parent(), nullptr);
    if (std::string(c.Name) == "AnObjectSavedInAClickThenModified") {
        bool changed = false;
        for (TdudComponent* o : page->AllObjects())
            if (auto* m = dynamic_cast<TdudMemoView*>(o); m && m->Text() == "changed") changed = true;
        EXPECT_TRUE(changed);
    }
    // Prepared again, then freed: each object once.
    EXPECT_TRUE(r.PrepareReport()) << r.Errors().Text();
    MoveAndClick(*list);
    EXPECT_EQ(r.Parent(), nullptr);
    list.reset();
}

INSTANTIATE_TEST_SUITE_P(Preview, ClearedInPreviewHandlers, ::testing::ValuesIn(kHandlers),
                         [](const ::testing::TestParamInfo<HandlerCase>& info) { return info.param.Name; });

} // namespace
