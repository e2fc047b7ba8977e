// A report kept in a host's form data: its own values, data sets, variables and
// styles go into the form and come back, in the platform's standard form
// of a collection and in the engine's own one, with 8-bit escapes decoded.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/Filer.h"
#include "framework/Streams.h"
#include "report/dudClass.h"

namespace {

// The host's module: a report and the data set it prints.
struct Module {
    std::unique_ptr<TComponent> Root = std::make_unique<TComponent>(nullptr);
    TdudReport* Report;
    TdudUserDataSet* Rows;
    Module() {
        Root->SetName("dmGuia");
        Rows = new TdudUserDataSet(Root.get());
        Rows->SetName("dudDBGuiaComanda");
        Rows->SetUserName("GuiaComanda");
        Report = new TdudReport(Root.get());
        Report->SetName("dudGuiaComanda");
        Report->EngineOptions().NewSilentMode = simReThrow;
    }
};

std::string Write(Module& M) {
    TStringStream s("");
    TWriter w(s);
    w.WriteRootComponent(*M.Root);
    return s.DataString();
}

void Read(Module& M, const std::string& Form) {
    TStringStream s(Form);
    TReader r(s);
    r.ReadRootComponent(*M.Root);
}

} // namespace

TEST(ReportFormData, TheReportsValuesDataSetsVariablesAndStylesComeBackInEitherForm) {
    struct Case {
        const char* Form;
        bool EngineWrites; // the engine's own form: one template text per item
        bool StoreInDFM;
        bool Kept;
    } cases[] = {{"standard", false, true, true},
                 {"standard, not stored in the form", false, false, true},
                 {"engine", true, true, true},
                 {"engine, not stored in the form", true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Form);
        Module from;
        from.Report->DataSets().Add(from.Rows);
        from.Report->Variables().Add()->Name = " Loja"; // a category
        from.Report->Variables().SetVariable("Nome", Variant("'Vorlane'"));
        from.Report->Variables().SetVariable("Mesa", Variant("12"));
        TdudStyleItem* title = from.Report->Styles().Add();
        title->SetName("Titulo");
        title->Font().SetSize(14);
        title->ApplyFont = false;
        from.Report->ScriptText().SetText("begin\r\n  ShowMessage('ok');\r\nend.");
        from.Report->EngineOptions().DoublePass = true;
        from.Report->ShowProgress = false;
        from.Report->DotMatrixReport = true;
        from.Report->StoreInDFM = c.StoreInDFM;
        from.Report->SetIsWriting(c.EngineWrites);
        const std::string form = Write(from);
        from.Report->SetIsWriting(false);

        Module to;
        ASSERT_NO_THROW(Read(to, form));
        TdudReport& r = *to.Report;
        // The report's own values come back too (the script stays out of a
        // form the engine writes when the report says so).
        EXPECT_EQ(r.ScriptText().Count(), 3);
        EXPECT_EQ(r.ScriptText().Strings(1), c.Kept ? "  ShowMessage('ok');" : "");
        EXPECT_TRUE(r.EngineOptions().DoublePass);
        EXPECT_FALSE(r.ShowProgress);
        EXPECT_TRUE(r.DotMatrixReport);
        EXPECT_EQ(r.StoreInDFM, c.StoreInDFM);
        if (!c.Kept) {
            EXPECT_EQ(r.DataSets().Count(), 0);
            EXPECT_EQ(r.Variables().Count(), 0);
            EXPECT_EQ(r.Styles().Count(), 0);
            continue;
        }
        ASSERT_EQ(r.DataSets().Count(), 1);
        EXPECT_EQ(r.DataSets().Items(0)->DataSet(), to.Rows) << "bound to the module's own data set";
        EXPECT_EQ(r.DataSets().Items(0)->DataSetName(), "GuiaComanda");
        ASSERT_EQ(r.Variables().Count(), 3);
        EXPECT_EQ(r.Variables().Items(0)->Name, " Loja");
        EXPECT_EQ(r.Variables().GetVariable("Nome").AsString(), "'Vorlane'");
        EXPECT_EQ(r.Variables().GetVariable("Mesa").AsString(), "12");
        ASSERT_EQ(r.Styles().Count(), 1);
        TdudStyleItem* style = r.Styles().Find("Titulo");
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->Font().Size(), 14);
        EXPECT_FALSE(style->ApplyFont);
    }
}

// A form written by an 8-bit program: a character of code 1 followed by c
// stands for the character c + 128, in every text of the items.
TEST(ReportFormData, EscapedTextsOfAStandardFormAreDecoded) {
    Module from;
    const std::string esc = "\x01"; // 'i' + 128 is 'é', 'c' + 128 'ã', 'm' + 128 'í'
    from.Report->Variables().SetVariable("Caf" + esc + "i", Variant("'P" + esc + "co'"));
    from.Report->Styles().Add()->SetName("T" + esc + "mtulo");
    const std::string form = Write(from);
    Module to;
    Read(to, form);
    ASSERT_EQ(to.Report->Variables().Count(), 1);
    EXPECT_EQ(to.Report->Variables().Items(0)->Name, "Café");
    EXPECT_EQ(to.Report->Variables().Items(0)->Value.AsString(), "'Pão'");
    ASSERT_EQ(to.Report->Styles().Count(), 1);
    EXPECT_EQ(to.Report->Styles().Items(0)->Name(), "Título");
}

TEST(ReportFormData, BadFormsAndReportsWithPagesAreRefusedWithAClearError) {
    Module withPage;
    auto* page = new TdudReportPage(withPage.Report);
    page->SetName("Page1");
    try {
        Write(withPage);
        ADD_FAILURE() << "a report with pages was written";
    } catch (const EWriteError& e) {
        EXPECT_NE(std::string(e.what()).find("not kept in form data"), std::string::npos) << e.what();
    }

    // A data set the form does not hold.
    std::string form;
    {
        TComponent elsewhere(nullptr);
        auto* other = new TdudUserDataSet(&elsewhere);
        other->SetName("dudDBOutro");
        other->SetUserName("Outro");
        Module from;
        from.Report->DataSets().Add(other);
        form = Write(from);
    }
    Module to;
    try {
        Read(to, form);
        ADD_FAILURE() << "a reference to a missing component was read";
    } catch (const EReadError& e) {
        EXPECT_NE(std::string(e.what()).find("dudDBOutro"), std::string::npos) << e.what();
    }
}
