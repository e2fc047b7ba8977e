// The report object: expressions evaluated through the script engine, names
// resolved without compiling, variables, macro functions, and preparing a
// report around a stand-in engine.
#include <gtest/gtest.h>

#include "framework/DateTime.h"
#include "framework/Streams.h"
#include "report/dudClass.h"

namespace {

// Counts runs and records what the report hands it.
class FakeEngine : public TdudCustomEngine {
public:
    using TdudCustomEngine::TdudCustomEngine;
    // OnRun fires while the report is still inside its own preparation, so a test can change or
    // inspect the report at that moment. Runs is raised first, which lets a test prove that
    // preparation stopped before the engine by finding it still 0.
    bool Run(bool RunDialogs, bool ClearLastReport, TdudPage* APage) override {
        (void)ClearLastReport, (void)APage;
        ++Runs;
        LastRunDialogs = RunDialogs;
        if (OnRun) OnRun();
        return Result;
    }
    // Nothing is computed here; the arguments come back as text. Band is written as 0 or 1, so
    // "SUM(x,0,0)" means expression x, no band and flags 0.
    Variant GetAggregateValue(const std::string& Name, const std::string& Expression, TdudBand* Band,
                              int Flags) override {
        return Variant(Name + "(" + Expression + "," + std::to_string(Band != nullptr) + "," +
                       std::to_string(Flags) + ")");
    }
    int Runs = 0;
    bool LastRunDialogs = false;
    bool Result = true;
    std::function<void()> OnRun;
};

struct ReportTest : ::testing::Test {
    // Report and Ticket are created with this component as their owner, so the fixture has no
    // delete for them and the raw pointers last only as long as it does.
    std::unique_ptr<TComponent> Module;
    TdudReport* Report = nullptr;
    TdudUserDataSet* Ticket = nullptr;
    // Not owned: the factory hands the engine over in a unique_ptr and keeps this pointer to set
    // fields and read counters.
    FakeEngine* Engine = nullptr;
    std::map<std::string, Variant> Row;

    void SetUp() override {
        // The factory has to be installed before the report is created, because tests use Engine
        // straight after SetUp.
        dudSetEngineFactory([this](TdudReport* r) {
            // Report is still null while its constructor runs, so an engine requested at that
            // point can only be caught by the null check on Engine.
            auto e = std::make_unique<FakeEngine>(r);
            // The fixture's report's engine: a report the template writer
            // makes to compare with has one of its own.
            if (!Engine || r == Report) Engine = e.get();
            return e;
        });
        Module = std::make_unique<TComponent>(nullptr);
        Report = new TdudReport(Module.get());
        Report->SetName("Ticket");
        // Failures while preparing or loading are collected in Errors() instead of thrown. Calc
        // still throws in this mode, as the expression tests rely on.
        Report->EngineOptions().NewSilentMode = simSilent;
        Ticket = new TdudUserDataSet(Module.get());
        // The two names differ on purpose: expressions and aliases use the user name, while
        // lookups accept either one.
        Ticket->SetName("GuiaComandaDS");
        Ticket->SetUserName("GuiaComanda");
        Ticket->Fields().Add("nome");
        Ticket->Fields().Add("quantidade");
        Ticket->Fields().Add("valortotal");
        // Row is read at each call, so a test that edits it sees the new value in the next
        // evaluation. A field missing from Row reads as Null.
        Ticket->OnGetValue = [this](const std::string& name, Variant& v) {
            auto it = Row.find(name);
            v = it == Row.end() ? Null() : it->second;
        };
        Report->DataSets().Add(Ticket);
        Row = {{"nome", Variant("Coca-Cola")}, {"quantidade", Variant(3)}, {"valortotal", Null()}};
        auto* page = new TdudReportPage(Report);
        page->SetName("Page1");
        auto* band = new TdudMasterData(page);
        band->SetName("MasterData1");
        auto* memo = new TdudMemoView(band);
        memo->SetName("Memo1");
        memo->SetText("[GuiaComanda.\"nome\"]");
    }
    // The factory lambda captures this fixture. Left installed, it would be called on a destroyed
    // object by the next report, and tests that expect no engine would get one.
    void TearDown() override { dudSetEngineFactory(nullptr); }
    // Compiles the script without running the engine. A failure is recorded with the report's
    // error text and the test carries on.
    bool Prepare() {
        EXPECT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
        return true;
    }
};

} // namespace

TEST_F(ReportTest, NamesResolveWithoutCompiling) {
    Prepare();
    // The date comes from the engine's start date when there is an engine, so a fixed 45000 makes
    // the result independent of the clock.
    Engine->StartDate = 45000;
    EXPECT_DOUBLE_EQ(Report->Calc("DATE").AsDateTime(), 45000);
    EXPECT_DOUBLE_EQ(Report->Calc("date").AsDateTime(), 45000);
    EXPECT_EQ(Report->Calc("Page#").AsInteger(), 1);
    Engine->CurLine = 7;
    EXPECT_EQ(Report->Calc("Line").AsInteger(), 7);
    EXPECT_EQ(Report->Calc("GuiaComanda.\"nome\"").AsString(), "Coca-Cola");
    // An empty cache proves that system names and plain field references above were answered
    // without a compiled expression.
    EXPECT_EQ(Report->ExpressionCache().Count(), 0);
    // A report variable never shadows a system name.
    Report->Variables().SetVariable("date", Variant("'shadow'"));
    EXPECT_DOUBLE_EQ(Report->Calc("Date").AsDateTime(), 45000);
}

TEST(ReportWithoutEngine, DateIsTodayAndPagesStartAtOne) {
    TdudReport report(nullptr);
    report.EngineOptions().NewSilentMode = simSilent;
    // With no engine to supply a start date, the value falls back to the current date.
    EXPECT_DOUBLE_EQ(report.Calc("Date").AsDateTime(), Date());
    EXPECT_EQ(report.Calc("Page#").AsInteger(), 1);
    // Preparing without an engine is an error, not a silent success.
    EXPECT_FALSE(report.PrepareReport());
    EXPECT_EQ(report.Errors()[0], "No report engine is available");
}

TEST_F(ReportTest, NullFieldsBecomeZeroOnlyWithConvertNulls) {
    Prepare();
    EXPECT_EQ(Report->Calc("GuiaComanda.\"valortotal\"").AsInteger(), 0);
    // The option is read at evaluation time, so switching it after preparation already affects the
    // next Calc.
    Report->EngineOptions().ConvertNulls = false;
    EXPECT_TRUE(Report->Calc("GuiaComanda.\"valortotal\"").IsNull());
}

TEST_F(ReportTest, ExpressionsCompileOnceAndReachFieldsThroughGet) {
    Prepare();
    EXPECT_EQ(Report->Calc("2 + 3 * 4").AsInteger(), 14);
    // The expression text is placed unchanged as the result of a generated function, so operator
    // precedence is the script language's own: 2 + 12 gives 14.
    EXPECT_EQ(Report->ExpressionCache().LastWrapper(),
              "function dud3f0: Variant; begin Result := 2 + 3 * 4 end; begin end.");
    EXPECT_EQ(Report->Calc("<GuiaComanda.\"quantidade\"> * 2.5").AsDouble(), 7.5);
    EXPECT_EQ(Report->ExpressionCache().Count(), 2);
    // The same text now gives 4 * 2.5 = 10 with the count still at 2: the cache is keyed by
    // expression and holds compiled code, not values.
    Row["quantidade"] = Variant(4);
    EXPECT_EQ(Report->Calc("<GuiaComanda.\"quantidade\"> * 2.5").AsDouble(), 10);
    EXPECT_EQ(Report->ExpressionCache().Count(), 2);
    EXPECT_EQ(Report->Calc("IIF(1 = 1, 'a', 'b')").AsString(), "a");
    EXPECT_EQ(Report->Calc("IIF(<GuiaComanda.\"quantidade\"> > 10, 'many', 'few')").AsString(), "few");
}

TEST_F(ReportTest, VariablesHoldExpressionsUnlessTheyHoldLineBreaks) {
    Prepare();
    // A string value is itself evaluated as an expression: "0.1 * 50" gives 5, and a literal needs
    // its own quotes, as in 'abc'.
    Report->Variables().SetVariable("Tax", Variant("0.1 * 50"));
    Report->Variables().SetVariable("Quoted", Variant("'abc'"));
    Report->Variables().SetVariable("Bare", Variant("abc"));
    // The line break makes this value plain text, returned as it stands instead of being compiled.
    Report->Variables().SetVariable("Lines", Variant("one\r\ntwo"));
    Report->Variables().SetVariable("Number", Variant(12));
    Report->Variables().SetVariable("Loop", Variant("Loop"));
    EXPECT_DOUBLE_EQ(Report->Calc("Tax").AsDouble(), 5);
    EXPECT_EQ(Report->Calc("Quoted").AsString(), "abc");
    EXPECT_EQ(Report->Calc("Lines").AsString(), "one\r\ntwo");
    EXPECT_EQ(Report->Calc("Number").AsInteger(), 12);
    // Without quotes abc is read as a name, and nothing by that name exists.
    EXPECT_THROW(Report->Calc("Bare"), Exception);
    // The variable refers to itself, so evaluation has to end in an exception rather than recurse
    // without limit.
    EXPECT_THROW(Report->Calc("Loop"), Exception);
    EXPECT_EQ(Report->Calc("<Number> + 1").AsInteger(), 13);
}

TEST_F(ReportTest, ExpressionErrorsNameTheObjectOrAreIgnoredOnRequest) {
    Prepare();
    Report->CurObject = "Memo1";
    try {
        Report->Calc("1 +");
        FAIL();
    } catch (const Exception& e) {
        // Finding the text at position 0 is a prefix test; what follows is the script engine's own
        // wording and is left unchecked.
        EXPECT_EQ(e.Message().rfind("Memo1: Error in expression '1 +': ", 0), 0u) << e.Message();
    }
    EXPECT_EQ(Report->Errors().Count(), 1);
    try {
        // This flag changes the prefix: the object name is absent here although CurObject is still
        // Memo1.
        Report->Calc("1 +", dudCalledFromScript);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind("Error in Calc expression:Error in expression", 0), 0u) << e.Message();
    }
    Report->EngineOptions().IgnoreDevByZero = true;
    EXPECT_TRUE(Report->Calc("1 / 0").IsNull());
    Report->EngineOptions().IgnoreExprError = true;
    // With expression errors ignored, the result is the expression's own text, not Null as for the
    // division above.
    EXPECT_EQ(Report->Calc("nonsense here").AsString(), "nonsense here");
}

TEST_F(ReportTest, AggregatesPassTheirExpressionTextToTheEngine) {
    Prepare();
    // The argument must reach the engine unevaluated, angle brackets included, since an aggregate
    // needs the expression for many rows and not its current value.
    EXPECT_EQ(Report->Calc("SUM(<GuiaComanda.\"quantidade\">)").AsString(),
              "SUM(<GuiaComanda.\"quantidade\">,0,0)");
    // Here the expression arrives empty, with no band and flags 2.
    EXPECT_EQ(Report->Calc("COUNT(0, 2)").AsString(), "COUNT(,0,2)");
}

TEST_F(ReportTest, ScriptsSetVariablesAndCallHostFunctions) {
    Report->AddFunction("function Double(X: Integer): Integer", "Host", "Doubles a number");
    Report->OnUserFunction = [](const std::string& name, std::vector<Variant>& params) {
        // The name is compared in upper case, whatever case the declaration and script use. Other
        // names yield Null, and at() throws if the argument is missing.
        return name == "DOUBLE" ? Variant(params.at(0).AsInteger() * 2) : Null();
    };
    Report->ScriptText().SetText("begin\r\n  Set('Answer', Double(21));\r\nend.");
    ASSERT_TRUE(Report->PrepareReport());
    EXPECT_EQ(Engine->Runs, 1);
    EXPECT_TRUE(Engine->LastRunDialogs);
}

TEST_F(ReportTest, ViewsExpandBracketedExpressionsInTheirTexts) {
    Prepare();
    auto* memo = dynamic_cast<TdudView*>(Report->FindObject("Memo1"));
    // The last bracket is never closed. It must stay as literal text, while the two complete pairs
    // become 3 and 3 + 1 = 4.
    std::string text = "Qtd: [GuiaComanda.\"quantidade\"] / [<GuiaComanda.\"quantidade\"> + 1] [";
    memo->ExpandVariables(text);
    EXPECT_EQ(text, "Qtd: 3 / 4 [");
}

TEST_F(ReportTest, PrepareReportRunsTheEngineAndReloadsTheTemplate) {
    bool sawScriptObject = false;
    Engine->OnRun = [&] {
        // Whatever the run does to the report does not survive it.
        new TdudMemoView(Report->FindObject("MasterData1"));
        Report->FindObject("Memo1")->SetLeft(99);
        sawScriptObject = true;
    };
    ASSERT_TRUE(Report->PrepareReport(true));
    EXPECT_TRUE(sawScriptObject);
    EXPECT_EQ(Report->Errors().Count(), 0);
    // Objects are looked up again after the run, because the reload undoes its changes: Left is
    // back at 0 and the extra memo is gone from the band.
    EXPECT_DOUBLE_EQ(Report->FindObject("Memo1")->Left(), 0);
    EXPECT_EQ(Report->FindObject("MasterData1")->Objects().Count(), 1);
    // The reload must also reconnect the item to the same live data set, not just restore its
    // name.
    EXPECT_EQ(Report->DataSets().Items(0)->DataSet(), Ticket);
    EXPECT_EQ(Report->Version(), "6.7.6");
    Report->SetVersion("1.0");
    // The setter has no effect; the version stays the report's own.
    EXPECT_EQ(Report->Version(), "6.7.6");
}

TEST_F(ReportTest, WithoutDestroyFormsChangesOfTheRunStay) {
    // This turns off the template reload after the run, so the moved memo keeps its 99.
    Report->EngineOptions().DestroyForms = false;
    Engine->OnRun = [&] { Report->FindObject("Memo1")->SetLeft(99); };
    ASSERT_TRUE(Report->PrepareReport());
    EXPECT_DOUBLE_EQ(Report->FindObject("Memo1")->Left(), 99);
}

TEST_F(ReportTest, MissingDataSetsStopTheRun) {
    Report->DataSets().Add()->SetDataSetName("Nowhere");
    EXPECT_FALSE(Report->PrepareReport());
    // Data sets are checked before the engine starts, so one unresolved name prevents the whole
    // run.
    EXPECT_EQ(Engine->Runs, 0);
    ASSERT_EQ(Report->Errors().Count(), 1);
    EXPECT_EQ(Report->Errors()[0], "Dataset \"Nowhere\" does not exist");
}

TEST_F(ReportTest, ScriptErrorsAreReportedUnderTheErrorsHeading) {
    Report->ScriptText().SetText("begin\r\n  x := ;\r\nend.");
    Report->EngineOptions().NewSilentMode = simReThrow;
    try {
        Report->PrepareReport();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind("The following error(s) have occured:\r\nScript error at ", 0), 0u)
            << e.Message();
    }
    EXPECT_EQ(Engine->Runs, 0);
    // Rethrowing does not replace logging: the error is in the list as well.
    EXPECT_EQ(Report->Errors().Count(), 1);
}

TEST_F(ReportTest, DataSetLookupsAndAliases) {
    EXPECT_EQ(Report->GetDataset("guiacomanda"), Ticket);
    EXPECT_EQ(Report->GetDataset("GuiaComandaDS"), Ticket);
    EXPECT_EQ(Report->GetAlias(Ticket), "GuiaComanda");
    // Never added to the report, so GetAlias answers with an explanatory text; callers cannot test
    // for an empty string.
    TdudUserDataSet other(nullptr);
    EXPECT_EQ(Report->GetAlias(&other), "(dataset is not included in Report.DataSets)");
    TdudDataSet* ds = nullptr;
    std::string field;
    Report->GetDatasetAndField("GuiaComanda.\"nome\"", ds, field);
    EXPECT_EQ(ds, Ticket);
    EXPECT_EQ(field, "nome");
    // The field part must be quoted. Otherwise ds is reset to null, even though it still held
    // Ticket from the call before.
    Report->GetDatasetAndField("GuiaComanda.nome", ds, field);
    EXPECT_EQ(ds, nullptr);
    // Deleting a data set removes its entry from the report by itself. Ticket dangles from here
    // on, so this step has to come last.
    delete Ticket;
    EXPECT_EQ(Report->DataSets().Count(), 0);
}

TEST(ReportOptions, DefaultsClearAndAssign) {
    TdudEngineOptions a, b;
    a.SetSilentMode(true);
    EXPECT_EQ(a.NewSilentMode, simSilent);
    a.NewSilentMode = simReThrow;
    EXPECT_FALSE(a.SilentMode());
    b.DestroyForms = false;
    b.EnableThreadSafe = true;
    b.UseGlobalDataSetList = false;
    // Assign copies the silent mode but leaves DestroyForms and EnableThreadSafe as the target had
    // them.
    b.Assign(&a);
    EXPECT_FALSE(b.DestroyForms);
    EXPECT_TRUE(b.EnableThreadSafe);
    EXPECT_EQ(b.NewSilentMode, simReThrow);
    TdudPrintOptions p;
    p.Printer = "Padr\xC3\xA3o";
    p.Clear();
    EXPECT_EQ(p.Printer, "Default");
    TdudPreviewOptions v;
    EXPECT_EQ(v.Buttons, 0x28FFFu);
    TdudReportOptions r;
    r.Author = "me";
    r.Info = true;
    r.Password = "x";
    r.Clear();
    // Clear empties the password but keeps the author.
    EXPECT_EQ(r.Author, "me");
    EXPECT_EQ(r.Password, "");
}

TEST(ReportPasswords, StoredShiftedAndCheckedAgainstTheHiddenOne) {
    TdudReport report(nullptr);
    report.EngineOptions().NewSilentMode = simSilent;
    report.ReportOptions().Password = "abc";
    TStringStream out;
    report.SaveToStream(out);
    // Each character is stored 10 codes lower: a (97) becomes W (87), b becomes X and c becomes Y.
    EXPECT_NE(out.DataString().find("Password=\"WXY\""), std::string::npos);
    // Saving must shift a copy, or a second save would shift the password again.
    EXPECT_EQ(report.ReportOptions().Password, "abc");
    TdudReport other(nullptr);
    other.EngineOptions().NewSilentMode = simSilent;
    // The host sets the expected password before loading; a match lets the load proceed and
    // restores the unshifted text.
    other.ReportOptions().HiddenPassword = "abc";
    TStringStream in(out.DataString());
    other.LoadFromStream(in);
    EXPECT_EQ(other.ReportOptions().Password, "abc");
    TdudReport locked(nullptr);
    locked.EngineOptions().NewSilentMode = simSilent;
    new TdudReportPage(&locked);
    TStringStream again(out.DataString());
    locked.LoadFromStream(again);
    EXPECT_GE(locked.Errors().IndexOf("Invalid password"), 0);
    // After a refused load the password from the stream must not remain in the report.
    EXPECT_EQ(locked.ReportOptions().Password, "");
}

TEST(ReportLoading, LoadingKeepsHostSettingsAndResetsDoublePass) {
    TdudReport source(nullptr);
    TStringStream out;
    source.SaveToStream(out);
    TdudReport report(nullptr);
    report.EngineOptions().DoublePass = true;
    report.EngineOptions().DestroyForms = false;
    report.ShowProgress = false;
    report.IniFile = "/tmp/settings.ini";
    TStringStream in(out.DataString());
    report.LoadFromStream(in);
    // DoublePass does not survive a load, whereas DestroyForms, ShowProgress and the ini path
    // belong to the host and do.
    EXPECT_FALSE(report.EngineOptions().DoublePass);
    EXPECT_FALSE(report.EngineOptions().DestroyForms);
    EXPECT_FALSE(report.ShowProgress);
    EXPECT_EQ(report.IniFile, "/tmp/settings.ini");
    ASSERT_GE(report.PagesCount(), 1);
    // No page was added to the source, yet a data page sits at index 0 after loading, so page
    // indexes must allow for it.
    EXPECT_STREQ(report.Pages(0)->ClassName(), "TdudDataPage");
}

TEST(ReportLoading, ATemplateCutShortIsRefusedWhole) {
    TdudReport source(nullptr);
    auto* page = new TdudReportPage(&source);
    page->SetName("Page1");
    auto* band = new TdudMasterData(page);
    band->SetName("MasterData1");
    auto* memo = new TdudMemoView(band);
    memo->SetName("Memo1");
    memo->SetText("COMANDA");
    TStringStream out;
    source.SaveToStream(out);
    const std::string full = out.DataString();
    // Cutting here leaves each inner element complete and drops only the root's end tag, the
    // hardest truncation to notice.
    const size_t end = full.rfind("</TdudReport>");
    ASSERT_NE(end, std::string::npos);
    // In an attribute, after a whole element, before the last end tag.
    for (size_t cut : {full.find("Memo1") + 2, full.find("/>", full.find("Memo1")) + 2, end}) {
        TdudReport report(nullptr);
        report.EngineOptions().NewSilentMode = simSilent;
        TStringStream in(full.substr(0, cut));
        report.LoadFromStream(in);
        EXPECT_GE(report.Errors().IndexOf("Invalid file format"), 0) << cut;
        // Memo1 must be absent even when its element was read in full before the cut: a load is
        // all or nothing.
        EXPECT_EQ(report.FindObject("Memo1"), nullptr) << cut;
    }
    TdudReport whole(nullptr);
    // The uncut text is the control case; rethrowing makes any load error fail the test at once
    // instead of hiding in the list.
    whole.EngineOptions().NewSilentMode = simReThrow;
    TStringStream in(full);
    whole.LoadFromStream(in);
    EXPECT_NE(whole.FindObject("Memo1"), nullptr);
}
