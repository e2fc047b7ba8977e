// The objects a report's script holds, in each of the four languages, as
// the report prepares: a script that fills its share of the handle table
// fails alone and what it made goes with its report, and a script that
// makes up numbers reaches no other report's objects.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/Reflection.h"
#include "report/support/EngineFixture.h"
#include "script/sx_iinterpreter.h"
#include "support/TestSupport.h"

using namespace enginetest;

namespace {

namespace handles = framework::handles;

struct Languages {
    const char* Pascal;
    const char* Cpp;
    const char* Basic;
    const char* JScript;
};

std::vector<std::pair<const char*, std::string>> Sources(const Languages& l) {
    return {
        {"PascalScript", l.Pascal}, {"C++Script", l.Cpp}, {"BasicScript", l.Basic}, {"JScript", l.JScript}};
}

std::string SourceIn(const Languages& l, const std::string& language) {
    for (const auto& [name, source] : Sources(l))
        if (name == language) return source;
    return std::string();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

using ReportScriptObjects = EngineFixture;

// ---- A report whose script fills its share ------------------------------------------------

// Makes 300 lists and frees none.
const Languages kHoarder = {
    "var L: TStringList; i: Integer;\r\nbegin\r\n  for i := 1 to 300 do L := TStringList.Create;\r\nend.",
    "TStringList L; int i;\r\n{\r\n  for (i = 1; i <= 300; i++) L = new TStringList;\r\n}",
    "Dim L As TStringList\r\nDim i\r\nFor i = 1 To 300\r\n  Set L = New TStringList\r\nNext\r\n",
    "var L;\r\nfor (var i = 1; i <= 300; i++) L = new TStringList;\r\n",
};

const Languages kEmpty = {"begin\r\nend.", "{\r\n}", "", ""};

// A report bound to 200 handles lists the table's error and prints nothing;
// once it is freed the table holds what it held before it, and another
// report, with a script or with none, prepares as ever.
TEST_F(ReportScriptObjects, AReportWhoseScriptFillsItsShareFailsAloneAndFreesWhatItMade) {
    Paper(72, 100);
    Memo(Master("MasterData1", 0, 18), "Desc", "[DS.\"descricao\"]", 0, 0, 100, 18);
    Rows = {{{"descricao", Variant("row")}}};
    for (const auto& [language, source] : Sources(kHoarder)) {
        SCOPED_TRACE(language);
        const size_t before = handles::LiveCount();
        RecordingPages* store = Store; // the bounded report gets a store of its own
        auto* bounded = new TdudReport(Module.get());
        bounded->EngineOptions().NewSilentMode = simSilent;
        bounded->SetScriptLanguage(language);
        bounded->ScriptText().SetText(source);
        bounded->Script().HandleDomain().SetLimit(bounded->Script().HandleDomain().Count() + 200);
        EXPECT_FALSE(bounded->PrepareReport());
        EXPECT_NE(bounded->Errors().Text().find("Too many script objects"), std::string::npos)
            << bounded->Errors().Text();
        delete bounded;
        Store = store;
        EXPECT_EQ(handles::LiveCount(), before);
        for (const std::string& script : {source, SourceIn(kEmpty, language)}) {
            Report->SetScriptLanguage(language);
            Report->ScriptText().SetText(script);
            ASSERT_TRUE(Prepare());
            EXPECT_EQ(Texts(0, "Desc"), std::vector<std::string>{"row"});
        }
    }
}

// ---- Numbers are no objects ------------------------------------------------------------------

// Tries each number from {Lo} to {Hi} as a memo and as a component and
// notes what answers in the report variable "seen". The counter is 64 bits
// wide: handles pass 32 bits once their slots have been given out often, as
// the tests run before this one in the process may have done.
const Languages kCounting = {
    "var N: Int64; S: String;\r\nbegin\r\n  S := '';\r\n  for N := {Lo} to {Hi} do begin\r\n"
    "    try S := S + TdudMemoView(N).Text + ';' except end;\r\n"
    "    try S := S + TdudComponent(N).Name + ';' except end;\r\n"
    "  end;\r\n  Report.Variables['seen'] := S;\r\nend.",
    "Int64 N; String S;\r\n{\r\n  S = \"\";\r\n  for (N = {Lo}; N <= {Hi}; N++) {\r\n"
    "    try { S = S + TdudMemoView(N).Text + \";\"; } except { }\r\n"
    "    try { S = S + TdudComponent(N).Name + \";\"; } except { }\r\n"
    "  }\r\n  Report.Variables[\"seen\"] = S;\r\n}",
    "Dim N, S\r\nS = \"\"\r\nFor N = {Lo} To {Hi}\r\n"
    "  Try\r\n    S = S & TdudMemoView(N).Text & \";\"\r\n  Catch\r\n  End Try\r\n"
    "  Try\r\n    S = S & TdudComponent(N).Name & \";\"\r\n  Catch\r\n  End Try\r\n"
    "Next\r\nReport.Variables[\"seen\"] = S\r\n",
    "var S = \"\";\r\nfor (var N = {Lo}; N <= {Hi}; N++) {\r\n"
    "  try { S = S + TdudMemoView(N).Text + \";\"; } except { }\r\n"
    "  try { S = S + TdudComponent(N).Name + \";\"; } except { }\r\n"
    "}\r\nReport.Variables[\"seen\"] = S;\r\n",
};

// Two reports in one process: the first is prepared, so its script holds
// its page, band and memo; the second's script tries the numbers around
// each of those handles (slots freed by earlier runs in the process may
// scatter them) and finds nothing of the first.
TEST_F(ReportScriptObjects, AScriptThatCountsReachesNoOtherReportsObjects) {
    Paper(72, 100);
    Memo(Master("SecretBand", 0, 18), "SecretMemo", "secret of the first report", 0, 0, 100, 18);
    ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
    std::vector<int64_t> held;
    for (const char* name : {"Page1", "SecretBand", "SecretMemo", "Report"}) {
        const int64_t h = sxHandleOf(Report->Script().GetVariables(name));
        ASSERT_NE(h, 0) << name;
        held.push_back(h);
    }
    auto second = std::make_unique<TdudReport>(nullptr);
    second->EngineOptions().NewSilentMode = simSilent;
    for (const auto& [language, source] : Sources(kCounting))
        for (const int64_t h : held) {
            SCOPED_TRACE(std::string(language) + " around " + std::to_string(h));
            second->Variables().Clear();
            second->Errors().Clear();
            second->SetScriptLanguage(language);
            second->ScriptText().SetText(
                Replaced(Replaced(source, "{Lo}", std::to_string(h - 16)), "{Hi}", std::to_string(h + 16)));
            ASSERT_TRUE(second->PrepareScript()) << second->Errors().Text();
            second->Script().Execute();
            const std::string seen = VarToStr(second->Variables().GetVariable("seen"));
            for (const char* foreign : {"secret", "SecretBand", "SecretMemo", "Page1", "Ticket"})
                EXPECT_EQ(seen.find(foreign), std::string::npos) << seen;
        }
}

// ---- A wide list's entry of a freed object --------------------------------------------------

// Stores S in a wide string list, frees S, makes T (perhaps where S was) and
// stores it too; "seen": what S's entry read as, then T's text through its
// own entry, after a write through S's entry.
const Languages kListed = {
    "var L: TWideStrings; S, T: TStringList; R: String;\r\nbegin\r\n"
    "  L := TWideStrings.Create; S := TStringList.Create; S.Text := 'S';\r\n"
    "  L.AddObject('1', S); S.Free;\r\n"
    "  T := TStringList.Create; T.Text := 'text of T'; L.AddObject('2', T);\r\n"
    "  try R := Trim(TStringList(L.Objects[0]).Text) except R := 'refused' end;\r\n"
    "  try TStringList(L.Objects[0]).Text := 'written' except end;\r\n"
    "  Report.Variables['seen'] := R + ' ' + Trim(TStringList(L.Objects[1]).Text);\r\nend.",
    "TWideStrings L; TStringList S, T; String R;\r\n{\r\n"
    "  L = new TWideStrings; S = new TStringList; S.Text = \"S\";\r\n"
    "  L.AddObject(\"1\", S); delete S;\r\n"
    "  T = new TStringList; T.Text = \"text of T\"; L.AddObject(\"2\", T);\r\n"
    "  try { R = Trim(TStringList(L.Objects[0]).Text); } except { R = \"refused\"; }\r\n"
    "  try { TStringList(L.Objects[0]).Text = \"written\"; } except { }\r\n"
    "  Report.Variables[\"seen\"] = R + \" \" + Trim(TStringList(L.Objects[1]).Text);\r\n}",
    "Dim L As TWideStrings\r\nDim S As TStringList\r\nDim T As TStringList\r\nDim R\r\n"
    "Set L = New TWideStrings\r\nSet S = New TStringList\r\nS.Text = \"S\"\r\n"
    "L.AddObject(\"1\", S)\r\nDelete S\r\n"
    "Set T = New TStringList\r\nT.Text = \"text of T\"\r\nL.AddObject(\"2\", T)\r\n"
    "Try\r\n  R = Trim(TStringList(L.Objects[0]).Text)\r\nCatch\r\n  R = \"refused\"\r\nEnd Try\r\n"
    "Try\r\n  TStringList(L.Objects[0]).Text = \"written\"\r\nCatch\r\nEnd Try\r\n"
    "Report.Variables[\"seen\"] = R & \" \" & Trim(TStringList(L.Objects[1]).Text)\r\n",
    "var L = new TWideStrings; var S = new TStringList; S.Text = \"S\";\r\n"
    "L.AddObject(\"1\", S); delete S;\r\n"
    "var T = new TStringList; T.Text = \"text of T\"; L.AddObject(\"2\", T);\r\n"
    "var R;\r\n"
    "try { R = Trim(TStringList(L.Objects[0]).Text); } except { R = \"refused\"; }\r\n"
    "try { TStringList(L.Objects[0]).Text = \"written\"; } except { }\r\n"
    "Report.Variables[\"seen\"] = R + \" \" + Trim(TStringList(L.Objects[1]).Text);\r\n",
};

TEST_F(ReportScriptObjects, AWideListsEntryOfAFreedObjectNeverAnswersAnotherObject) {
    Paper(72, 100);
    for (const auto& [language, source] : Sources(kListed)) {
        SCOPED_TRACE(language);
        Report->Variables().Clear();
        Report->SetScriptLanguage(language);
        Report->ScriptText().SetText(source);
        ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
        Report->Script().Execute();
        EXPECT_EQ(VarToStr(Report->Variables().GetVariable("seen")), "refused text of T");
    }
}

// ---- A view made with an owner -------------------------------------------------------------

// Makes a memo in the band, named Made, and frees it when {Free} is 1.
const Languages kMadeView = {
    "var M: TdudMemoView;\r\nbegin\r\n  M := TdudMemoView.Create(MasterData1);\r\n"
    "  M.Name := 'Made'; M.Text := 'made'; M.Width := 50; M.Height := 18;\r\n"
    "  if {Free} = 1 then M.Free;\r\nend.",
    "TdudMemoView M;\r\n{\r\n  M = new TdudMemoView(MasterData1);\r\n"
    "  M.Name = \"Made\"; M.Text = \"made\"; M.Width = 50; M.Height = 18;\r\n"
    "  if ({Free} == 1) delete M;\r\n}",
    "Dim M As TdudMemoView\r\nSet M = New TdudMemoView(MasterData1)\r\n"
    "M.Name = \"Made\" : M.Text = \"made\" : M.Width = 50 : M.Height = 18\r\n"
    "If {Free} = 1 Then Delete M\r\n",
    "var M = new TdudMemoView(MasterData1);\r\n"
    "M.Name = \"Made\"; M.Text = \"made\"; M.Width = 50; M.Height = 18;\r\n"
    "if ({Free} == 1) delete M;\r\n",
};

// The script's Free frees the view: it leaves its band and is not printed.
// Kept, it prints, and goes with its band.
TEST_F(ReportScriptObjects, AViewMadeWithAnOwnerIsFreedByTheScriptsFree) {
    Paper(72, 100);
    auto* band = Master("MasterData1", 0, 18);
    Memo(band, "Desc", "[DS.\"descricao\"]", 0, 0, 100, 18);
    Rows = {{{"descricao", Variant("row")}}};
    for (const auto& [language, source] : Sources(kMadeView))
        for (const bool freed : {true, false}) {
            SCOPED_TRACE(std::string(language) + (freed ? " freed" : " kept"));
            Report->SetScriptLanguage(language);
            Report->ScriptText().SetText(Replaced(source, "{Free}", freed ? "1" : "0"));
            ASSERT_TRUE(Prepare());
            EXPECT_EQ(Texts(0, "Made"),
                      freed ? std::vector<std::string>{} : std::vector<std::string>{"made"});
            std::vector<TdudComponent*> made;
            for (TdudComponent* c : band->AllObjects())
                if (c->Name() == "Made") made.push_back(c);
            EXPECT_EQ(made.size(), freed ? 0u : 1u);
            for (TdudComponent* c : made)
                delete c;
        }
}

// ---- Runs of a kept report -----------------------------------------------------------------

// Makes {N} lists and frees none; "Tidy" makes one and frees it.
const Languages kLeaking = {
    "var L: TStringList; i: Integer;\r\nbegin\r\n  for i := 1 to {N} do L := TStringList.Create;\r\nend.",
    "TStringList L; int i;\r\n{\r\n  for (i = 1; i <= {N}; i++) L = new TStringList;\r\n}",
    "Dim L As TStringList\r\nDim i\r\nFor i = 1 To {N}\r\n  Set L = New TStringList\r\nNext\r\n",
    "var L;\r\nfor (var i = 1; i <= {N}; i++) L = new TStringList;\r\n",
};
const Languages kTidy = {
    "var L: TStringList;\r\nbegin\r\n  L := TStringList.Create;\r\n  L.Free;\r\nend.",
    "TStringList L;\r\n{\r\n  L = new TStringList;\r\n  delete L;\r\n}",
    "Dim L As TStringList\r\nSet L = New TStringList\r\nDelete L\r\n",
    "var L = new TStringList;\r\ndelete L;\r\n",
};

// One report prepared again and again: what a run left is gone by the
// end of the next, so the table holds no more after twelve runs than after
// one, and the bound on script objects is one run's. A run that reaches
// the bound fails alone: the next run of the same report, with a script
// that makes and frees a list, prepares.
TEST_F(ReportScriptObjects, AKeptReportHoldsOneRunsLeftoversAndItsBoundCountsPerRun) {
    Paper(72, 100);
    Memo(Master("MasterData1", 0, 18), "Desc", "[DS.\"descricao\"]", 0, 0, 100, 18);
    Rows = {{{"descricao", Variant("row")}}};
    for (const auto& [language, source] : Sources(kLeaking)) {
        SCOPED_TRACE(language);
        Report->SetScriptLanguage(language);
        Report->ScriptText().SetText(SourceIn(kTidy, language));
        ASSERT_TRUE(Prepare());
        handles::Domain& domain = Report->Script().HandleDomain();
        domain.SetLimit(domain.Count() + 250);
        Report->ScriptText().SetText(Replaced(source, "{N}", "200"));
        size_t afterFirst = 0;
        for (int run = 1; run <= 12; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            ASSERT_TRUE(Prepare());
            EXPECT_EQ(Texts(0, "Desc"), std::vector<std::string>{"row"});
            if (run == 1) afterFirst = handles::LiveCount();
            EXPECT_EQ(handles::LiveCount(), afterFirst);
        }
        Report->ScriptText().SetText(Replaced(source, "{N}", "300"));
        EXPECT_FALSE(Report->PrepareReport());
        EXPECT_NE(Report->Errors().Text().find("Too many script objects"), std::string::npos)
            << Report->Errors().Text();
        Report->ScriptText().SetText(SourceIn(kTidy, language));
        ASSERT_TRUE(Prepare());
        EXPECT_EQ(Texts(0, "Desc"), std::vector<std::string>{"row"});
        domain.SetLimit(handles::Domain::kDefaultLimit);
    }
}

// The same at full size under the table's own bound: 100,000 lists a run,
// twelve runs.
TEST_F(ReportScriptObjects, TwelveRunsLeavingAHundredThousandListsEachAllPrepare) {
    Paper(72, 100);
    Memo(Master("MasterData1", 0, 18), "Desc", "[DS.\"descricao\"]", 0, 0, 100, 18);
    Rows = {{{"descricao", Variant("row")}}};
    Report->ScriptText().SetText(Replaced(kLeaking.Pascal, "{N}", "100000"));
    size_t afterFirst = 0;
    for (int run = 1; run <= 12; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(Prepare());
        if (run == 1) afterFirst = handles::LiveCount();
        EXPECT_EQ(handles::LiveCount(), afterFirst);
    }
}

// What a run made outlives it where something still uses it: a list its
// main block made serves the preview's click handler after the run, and a
// memo made with no owner and put in the band stays in the band when the
// next run starts (the template holds it now, and frees it with itself).
// A data set made with no owner that the band reads goes when the next run
// starts, and the band lets go of it.
TEST_F(ReportScriptObjects, WhatARunMadeOutlivesItWhereItIsStillUsed) {
    Paper(72, 100);
    auto* band = Master("MasterData1", 0, 18);
    auto* desc = Memo(band, "Desc", "[DS.\"descricao\"]", 0, 0, 100, 18);
    Rows = {{{"descricao", Variant("row")}}};
    Report->ScriptText().SetText(
        "var L: TStringList; M: TdudMemoView; D: TdudUserDataSet;\r\n"
        "procedure Clicked(Sender: TdudComponent; Button, Shift: Integer; var Modified: Boolean);\r\n"
        "begin\r\n  Report.Variables['seen'] := Trim(L.Text);\r\nend;\r\n"
        "begin\r\n  L := TStringList.Create; L.Text := 'kept';\r\n"
        "  if Report.Variables['made'] = 0 then begin\r\n"
        "    M := TdudMemoView.Create(nil); M.Name := 'Loose'; M.Text := 'loose';\r\n"
        "    M.Width := 50; M.Height := 18; M.Parent := MasterData1;\r\n"
        "    D := TdudUserDataSet.Create(nil); D.UserName := 'Loose';\r\n"
        "    D.RangeEnd := reCount; D.RangeEndCount := 1; MasterData1.DataSet := D;\r\n"
        "    Report.Variables['made'] := 1;\r\n  end;\r\nend.");
    desc->OnPreviewClick = "Clicked";
    Report->Variables().SetVariable("made", Variant(0));
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Texts(0, "Loose"), std::vector<std::string>{"loose"});
    ASSERT_NE(band->DataSet(), Items);
    Report->Variables().SetVariable("seen", Variant(""));
    bool modified = false;
    Report->DoPreviewClick(desc, 1, 0, false, modified);
    EXPECT_EQ(VarToStr(Report->Variables().GetVariable("seen")), "kept");

    // The next run: the band no longer names the freed data set, and reads
    // the rows again.
    TdudDataSet* atStart = Items;
    Report->OnBeginDoc = [&](TObject*) {
        atStart = band->DataSet();
        band->SetDataSet(Items);
    };
    Report->ScriptText().SetText("begin\r\nend.");
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(atStart, nullptr);
    EXPECT_EQ(Texts(0, "Loose"), std::vector<std::string>{"loose"}) << "the memo stays in the band";
    EXPECT_EQ(Texts(0, "Desc"), std::vector<std::string>{"row"});
    EXPECT_EQ(Report->FindObject("Loose") ? Report->FindObject("Loose")->Parent() : nullptr, band);
}

// A slot given out again and again makes handles wider than 32 bits: one
// still goes into an object property.
TEST_F(ReportScriptObjects, AWideHandleIsAssignedToAnObjectProperty) {
    Paper(72, 100);
    auto* band = Master("MasterData1", 0, 18);
    Memo(band, "Desc", "[DS.\"descricao\"]", 0, 0, 100, 18);
    Rows = {{{"descricao", Variant("row")}}};
    Report->ScriptText().SetText("var i: Integer; L: TStringList; C: TdudChild;\r\nbegin\r\n"
                                 "  for i := 1 to 300 do begin L := TStringList.Create; L.Free; end;\r\n"
                                 "  C := TdudChild.Create(Page1); C.Name := 'Wide';\r\n"
                                 "  Report.Variables['wide'] := C;\r\n  MasterData1.Child := C;\r\nend.");
    ASSERT_TRUE(Prepare());
    EXPECT_GT(Report->Variables().GetVariable("wide").AsInt64(), int64_t{INT32_MAX});
    ASSERT_NE(band->Child(), nullptr);
    EXPECT_EQ(band->Child()->Name(), "Wide");
}

// ---- Handles past 32 bits -------------------------------------------------------------------

// A freed slot is given again under the next generation, so in a process
// that runs scripts for long an object's handle outgrows 32 bits. Each
// script makes and frees one list 300 times first, so that X, made right
// after, takes that slot, and then hands X along one path a script has
// for an object; "seen" is what came out at the other end.
struct BigHandleRow {
    const char* Name;
    Languages Source;
    const char* Seen;
    const char* ClassOfX;
    // The path runs while the report prints, not in the main block alone.
    bool Printing;
};

const char* const kChurn[] = {
    "  for i := 1 to 300 do begin K := TStringList.Create; K.Free; end;\r\n",
    "  for (i = 1; i <= 300; i++) { K = new TStringList; delete K; }\r\n",
    "For i = 1 To 300\r\n  Set K = New TStringList\r\n  Delete K\r\nNext\r\n",
    "for (var i = 1; i <= 300; i++) { K = new TStringList; delete K; }\r\n",
};

const BigHandleRow kBigHandleRows[] = {
    {"BandDataSet",
     {"begin\r\n{Churn}  X := TdudUserDataSet.Create(nil);\r\n  X.UserName := 'big';\r\n"
      "  X.RangeEnd := reCount; X.RangeEndCount := 2;\r\n  MasterData1.DataSet := X;\r\n"
      "  Report.Variables['seen'] := MasterData1.DataSet.UserName;\r\nend.",
      "{\r\n{Churn}  X = new TdudUserDataSet(nil);\r\n  X.UserName = \"big\";\r\n"
      "  X.RangeEnd = reCount; X.RangeEndCount = 2;\r\n  MasterData1.DataSet = X;\r\n"
      "  Report.Variables[\"seen\"] = MasterData1.DataSet.UserName;\r\n}",
      "{Churn}Set X = New TdudUserDataSet(nil)\r\nX.UserName = \"big\"\r\n"
      "X.RangeEnd = reCount\r\nX.RangeEndCount = 2\r\nMasterData1.DataSet = X\r\n"
      "Report.Variables[\"seen\"] = MasterData1.DataSet.UserName\r\n",
      "{Churn}X = new TdudUserDataSet(nil);\r\nX.UserName = \"big\";\r\n"
      "X.RangeEnd = reCount; X.RangeEndCount = 2;\r\nMasterData1.DataSet = X;\r\n"
      "Report.Variables[\"seen\"] = MasterData1.DataSet.UserName;\r\n"},
     "big",
     "TdudUserDataSet",
     true},
    {"MemoDataSetThroughAVariant",
     {"begin\r\n{Churn}  X := TdudUserDataSet.Create(nil);\r\n  X.UserName := 'big';\r\n"
      "  V := X;\r\n  Desc.DataSet := V;\r\n  Report.Variables['seen'] := Desc.DataSet.UserName;\r\n"
      "  Desc.DataSet := nil; X.Free;\r\nend.",
      "{\r\n{Churn}  X = new TdudUserDataSet(nil);\r\n  X.UserName = \"big\";\r\n"
      "  V = X;\r\n  Desc.DataSet = V;\r\n  Report.Variables[\"seen\"] = Desc.DataSet.UserName;\r\n"
      "  Desc.DataSet = nil; delete X;\r\n}",
      "{Churn}Set X = New TdudUserDataSet(nil)\r\nX.UserName = \"big\"\r\n"
      "V = X\r\nDesc.DataSet = V\r\nReport.Variables[\"seen\"] = Desc.DataSet.UserName\r\n"
      "Desc.DataSet = nil\r\nDelete X\r\n",
      "{Churn}X = new TdudUserDataSet(nil);\r\nX.UserName = \"big\";\r\n"
      "V = X;\r\nDesc.DataSet = V;\r\nReport.Variables[\"seen\"] = Desc.DataSet.UserName;\r\n"
      "Desc.DataSet = nil; delete X;\r\n"},
     "big",
     "TdudUserDataSet",
     false},
    {"Parent",
     {"begin\r\n  M := TdudMemoView.Create(MasterData1);\r\n{Churn}"
      "  X := TdudMasterData.Create(Page1);\r\n  X.Name := 'Big';\r\n  M.Parent := X;\r\n"
      "  Report.Variables['seen'] := M.Parent.Name;\r\nend.",
      "{\r\n  M = new TdudMemoView(MasterData1);\r\n{Churn}"
      "  X = new TdudMasterData(Page1);\r\n  X.Name = \"Big\";\r\n  M.Parent = X;\r\n"
      "  Report.Variables[\"seen\"] = M.Parent.Name;\r\n}",
      "Set M = New TdudMemoView(MasterData1)\r\n{Churn}"
      "Set X = New TdudMasterData(Page1)\r\nX.Name = \"Big\"\r\nM.Parent = X\r\n"
      "Report.Variables[\"seen\"] = M.Parent.Name\r\n",
      "M = new TdudMemoView(MasterData1);\r\n{Churn}"
      "X = new TdudMasterData(Page1);\r\nX.Name = \"Big\";\r\nM.Parent = X;\r\n"
      "Report.Variables[\"seen\"] = M.Parent.Name;\r\n"},
     "Big",
     "TdudMasterData",
     false},
    {"ListObjects",
     {"begin\r\n  L := TStringList.Create;\r\n{Churn}  X := TStringList.Create;\r\n  X.Text := 'big';\r\n"
      "  L.AddObject('a', X);\r\n  L.Objects[0] := X;\r\n"
      "  Report.Variables['seen'] := Trim(TStringList(L.Objects[0]).Text);\r\n  L.Free; X.Free;\r\nend.",
      "{\r\n  L = new TStringList;\r\n{Churn}  X = new TStringList;\r\n  X.Text = \"big\";\r\n"
      "  L.AddObject(\"a\", X);\r\n  L.Objects[0] = X;\r\n"
      "  Report.Variables[\"seen\"] = Trim(TStringList(L.Objects[0]).Text);\r\n  delete L; delete X;\r\n}",
      "Set L = New TStringList\r\n{Churn}Set X = New TStringList\r\nX.Text = \"big\"\r\n"
      "L.AddObject(\"a\", X)\r\nL.Objects[0] = X\r\n"
      "Report.Variables[\"seen\"] = Trim(TStringList(L.Objects[0]).Text)\r\nDelete L\r\nDelete X\r\n",
      "L = new TStringList;\r\n{Churn}X = new TStringList;\r\nX.Text = \"big\";\r\n"
      "L.AddObject(\"a\", X);\r\nL.Objects[0] = X;\r\n"
      "Report.Variables[\"seen\"] = Trim(TStringList(L.Objects[0]).Text);\r\ndelete L; delete X;\r\n"},
     "big",
     "TStringList",
     false},
    {"HostMethodParameter",
     {"begin\r\n  L := TStringList.Create;\r\n  L.Text := 'through a stream';\r\n"
      "{Churn}  X := TMemoryStream.Create;\r\n  L.SaveToStream(X);\r\n  X.Position := 0;\r\n"
      "  L.Clear;\r\n  L.LoadFromStream(X);\r\n  Report.Variables['seen'] := Trim(L.Text);\r\n"
      "  L.Free; X.Free;\r\nend.",
      "{\r\n  L = new TStringList;\r\n  L.Text = \"through a stream\";\r\n"
      "{Churn}  X = new TMemoryStream;\r\n  L.SaveToStream(X);\r\n  X.Position = 0;\r\n"
      "  L.Clear;\r\n  L.LoadFromStream(X);\r\n  Report.Variables[\"seen\"] = Trim(L.Text);\r\n"
      "  delete L; delete X;\r\n}",
      "Set L = New TStringList\r\nL.Text = \"through a stream\"\r\n"
      "{Churn}Set X = New TMemoryStream\r\nL.SaveToStream(X)\r\nX.Position = 0\r\n"
      "L.Clear\r\nL.LoadFromStream(X)\r\nReport.Variables[\"seen\"] = Trim(L.Text)\r\n"
      "Delete L\r\nDelete X\r\n",
      "L = new TStringList;\r\nL.Text = \"through a stream\";\r\n"
      "{Churn}X = new TMemoryStream;\r\nL.SaveToStream(X);\r\nX.Position = 0;\r\n"
      "L.Clear;\r\nL.LoadFromStream(X);\r\nReport.Variables[\"seen\"] = Trim(L.Text);\r\n"
      "delete L; delete X;\r\n"},
     "through a stream",
     "TMemoryStream",
     false},
    {"EventSender",
     {"procedure Ev(Sender: TObject);\r\nbegin\r\n"
      "  Report.Variables['seen'] := TdudMemoView(Sender).Name + ' ' + TdudComponent(Sender).Parent.Name;\r\n"
      "end;\r\n\r\nbegin\r\n{Churn}  X := TdudMemoView.Create(MasterData1);\r\n  X.Name := 'Made';\r\n"
      "  X.SetBounds(200, 0, 50, 18);\r\n  X.OnBeforePrint := 'Ev';\r\nend.",
      "void Ev(TObject Sender) {\r\n"
      "  Report.Variables[\"seen\"] = TdudMemoView(Sender).Name + \" \" + "
      "TdudComponent(Sender).Parent.Name;\r\n"
      "}\r\n{\r\n{Churn}  X = new TdudMemoView(MasterData1);\r\n  X.Name = \"Made\";\r\n"
      "  X.SetBounds(200, 0, 50, 18);\r\n  X.OnBeforePrint = \"Ev\";\r\n}",
      "Sub Ev(Sender)\r\n"
      "  Report.Variables[\"seen\"] = TdudMemoView(Sender).Name & \" \" & "
      "TdudComponent(Sender).Parent.Name\r\n"
      "End Sub\r\n{Churn}Set X = New TdudMemoView(MasterData1)\r\nX.Name = \"Made\"\r\n"
      "X.SetBounds(200, 0, 50, 18)\r\nX.OnBeforePrint = \"Ev\"\r\n",
      "function Ev(Sender) {\r\n"
      "  Report.Variables[\"seen\"] = TdudMemoView(Sender).Name + \" \" + "
      "TdudComponent(Sender).Parent.Name;\r\n"
      "}\r\n{Churn}X = new TdudMemoView(MasterData1);\r\nX.Name = \"Made\";\r\n"
      "X.SetBounds(200, 0, 50, 18);\r\nX.OnBeforePrint = \"Ev\";\r\n"},
     "Made MasterData1",
     "TdudMemoView",
     true},
};

// The declarations every row's script uses.
std::string BigHandleVars(int Language, const std::string& ClassOfX) {
    switch (Language) {
    case 0:
        return "var K, L: TStringList; M: TdudMemoView; X: " + ClassOfX + "; V: Variant; i: Integer;\r\n";
    case 1:
        return "TStringList K, L; TdudMemoView M; " + ClassOfX + " X; Variant V; int i;\r\n";
    case 2:
        return "Dim K, L, M, X, V, i\r\n";
    default:
        return "var K, L, M, X, V;\r\n";
    }
}

void PrintTo(const BigHandleRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class HandlesPast32Bits : public EngineFixture, public ::testing::WithParamInterface<BigHandleRow> {};

// Nothing on the way narrows X to 32 bits: no range error, and what went
// in comes out.
TEST_P(HandlesPast32Bits, AnObjectGoesEveryWayAScriptHandsItOn) {
    const BigHandleRow& row = GetParam();
    int l = 0;
    for (const auto& [language, source] : Sources(row.Source)) {
        SCOPED_TRACE(language);
        if (l > 0) { // a template of its own for each language
            TearDown();
            SetUp();
        }
        Rows = {{{"descricao", Variant("row")}}};
        Paper(72, 100);
        Memo(Master("MasterData1", 0, 18), "Desc", "[DS.\"descricao\"]", 0, 0, 100, 18);
        Report->SetScriptLanguage(language);
        Report->ScriptText().SetText(BigHandleVars(l, row.ClassOfX) + Replaced(source, "{Churn}", kChurn[l]));
        ++l;
        if (row.Printing) {
            EXPECT_TRUE(Prepare()) << Report->Errors().Text();
        } else {
            ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
            EXPECT_NO_THROW(Report->Script().Execute());
        }
        EXPECT_EQ(Report->Errors().Text(), "");
        EXPECT_GT(sxHandleOf(Report->Script().GetVariables("X")), int64_t{INT32_MAX})
            << "X took the churned slot";
        EXPECT_EQ(VarToStr(Report->Variables().GetVariable("seen")), row.Seen);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, HandlesPast32Bits, ::testing::ValuesIn(kBigHandleRows),
                         [](const ::testing::TestParamInfo<BigHandleRow>& Info) {
                             return std::string(Info.param.Name);
                         });

// ---- The memory budget of a run ------------------------------------------------------------

// Keeps texts of 1 MB in a list until it holds 40 MB, the last ones in a
// try of its own.
const Languages kKeeper = {
    "var L: TStringList; T: String; i: Integer;\r\nbegin\r\n  T := 'abcd';\r\n"
    "  for i := 1 to 18 do T := T + T;\r\n  L := TStringList.Create;\r\n"
    "  try\r\n    for i := 1 to 40 do L.Add(T + '');\r\n  except\r\n  end;\r\nend.",
    "TStringList L; String T; int i;\r\n{\r\n  T = \"abcd\";\r\n  for (i = 1; i <= 18; i++) T = T + T;\r\n"
    "  L = new TStringList;\r\n  try { for (i = 1; i <= 40; i++) L.Add(T + \"\"); } except { }\r\n}",
    "Dim L, T, i\r\nT = \"abcd\"\r\nFor i = 1 To 18\r\n  T = T & T\r\nNext\r\nSet L = New TStringList\r\n"
    "Try\r\n  For i = 1 To 40\r\n    L.Add(T & \"\")\r\n  Next\r\nCatch\r\nEnd Try\r\n",
    "var T = \"abcd\";\r\nvar i;\r\nfor (i = 1; i <= 18; i++) T = T + T;\r\nvar L = new TStringList;\r\n"
    "try { for (i = 1; i <= 40; i++) L.Add(T + \"\"); } except { }\r\n",
};

// Past its budget (the host's 16 MB, or the user's setting) the run stops
// with the budget's error among the report's errors, which the script's
// try does not catch; with the default budget the same script prepares.
// A setting that is no number is listed, and the run has the default.
TEST_F(ReportScriptObjects, AScriptPastItsMemoryBudgetStopsTheRunWithTheBudgetsError) {
    Paper(72, 100);
    Memo(Master("MasterData1", 0, 18), "Desc", "[DS.\"descricao\"]", 0, 0, 100, 18);
    Rows = {{{"descricao", Variant("row")}}};
    testsupport::TempDir config;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    auto setting = [&](const std::string& line) {
        std::filesystem::create_directories(config.Path() + "/microterminal");
        std::ofstream(config.Path() + "/microterminal/relatorios.ini") << "[Scripts]\n" << line << "\n";
    };
    Report->EngineOptions().NewSilentMode = simSilent;
    for (const auto& [language, source] : Sources(kKeeper)) {
        SCOPED_TRACE(language);
        Report->SetScriptLanguage(language);
        Report->ScriptText().SetText(source);
        setting("");
        Report->EngineOptions().ScriptMemoryLimit = 16;
        EXPECT_FALSE(Report->PrepareReport());
        EXPECT_NE(Report->Errors().Text().find("Script stopped for holding more than 16777216 bytes"),
                  std::string::npos)
            << Report->Errors().Text();
        Report->EngineOptions().ScriptMemoryLimit = 0;
        setting("MemoryLimit=16");
        EXPECT_FALSE(Report->PrepareReport());
        EXPECT_NE(Report->Errors().Text().find("Script stopped for holding more than 16777216 bytes"),
                  std::string::npos)
            << Report->Errors().Text();
        setting("MemoryLimit=lots");
        EXPECT_FALSE(Report->PrepareReport());
        EXPECT_EQ(Report->Errors().Count(), 1) << Report->Errors().Text();
        EXPECT_NE(Report->Errors().Text().find("Invalid setting MemoryLimit=lots"), std::string::npos)
            << Report->Errors().Text();
        setting("");
        EXPECT_TRUE(Prepare());
    }
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
