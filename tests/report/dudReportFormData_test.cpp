// A report kept in a host's form data: its own values, data sets, variables and
// styles go into the form and come back, in the platform's standard form
// of a collection and in the engine's own one, with 8-bit escapes decoded;
// its pages, bands and views come back as the same tree.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/Filer.h"
#include "framework/Streams.h"
#include "gui/Images.h"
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

// The report as its template file has it: the whole tree with every value.
std::string Template(TdudReport& Report) {
    TStringStream s("");
    Report.SaveToStream(s);
    return s.DataString();
}

template <class T>
T* Add(TdudComponent* Parent, const std::string& Name, double Left, double Top, double Width, double Height) {
    auto* c = new T(Parent);
    c->SetName(Name);
    c->SetBounds(Left, Top, Width, Height);
    return c;
}

// Two pages of bands and views of most kinds, with sub-objects (fonts,
// frames, fills, formats), collections of a view (formats, highlights),
// values kept in a form of their own (a picture, a data component's place)
// and references inside the report (a child band, a subreport's page, a
// band's data set on the data page) and out of it (the module's data set).
void AddPages(Module& M) {
    TdudReport& r = *M.Report;
    r.EnsureDataPage();
    TdudComponent* data = r.Objects()[0];
    auto* lines = Add<TdudUserDataSet>(data, "Linhas", 40, 64, 28, 28);
    lines->SetUserName("Linhas");

    auto* page = Add<TdudReportPage>(&r, "Page1", 0, 0, 0, 0);
    page->SetSizeAndDimensions(256, 72, 200);
    page->EndlessHeight = true;
    page->Frame().SetTyp(dudBit(ftLeft) | dudBit(ftRight));
    auto* title = Add<TdudReportTitle>(page, "Titulo", 0, 0, 272, 30);
    auto* child = Add<TdudChild>(page, "Filho", 0, 40, 272, 20);
    title->SetChild(child);
    auto* logo = Add<TdudPictureView>(title, "Logo", 0, 0, 60, 30);
    TPngImage png;
    png.SetSize(20, 10);
    logo->Picture().SetGraphic(&png);
    auto* heading = Add<TdudMemoView>(child, "Cabecalho", 0, 0, 272, 18);
    heading->SetText("COMANDA [<Date>]\r\nsegunda linha: pão & \"água\"");
    heading->Font().SetName("Courier New");
    heading->Font().SetStyle(FontStyle(fsBold));
    heading->SetFillType(ftGradient);

    auto* band = Add<TdudMasterData>(page, "Itens", 0, 80, 272, 24);
    band->SetDataSet(lines);
    band->Stretched = true;
    Add<TdudShapeView>(band, "Moldura", 0, 0, 272, 24)->SetAlign(baClient);
    auto* value = Add<TdudMemoView>(band, "Valor", 180, 2, 90, 18);
    value->SetDataSet(M.Rows);
    value->SetDataField("valor");
    value->SetText("[GuiaComanda.\"valor\"] [GuiaComanda.\"total\"]");
    value->HAlign = haRight;
    for (const char* format : {"%2.2m", "%g"}) {
        TdudFormat* f = value->Formats().Add();
        f->Kind = fkNumeric;
        f->FormatStr = format;
    }
    for (const char* condition : {"Value > 10", "Value < 0"}) {
        TdudHighlight* high = value->Highlights().Add();
        high->Condition = condition;
        high->Font().SetSize(14);
    }
    Add<TdudLineView>(band, "Traco", 0, 22, 272, 0)->Frame().SetWidth(2);
    auto* sub = Add<TdudSubreport>(band, "Detalhes", 0, 24, 272, 20);

    auto* page2 = Add<TdudReportPage>(&r, "Page2", 0, 0, 0, 0);
    sub->SetPage(page2);
    auto* inner = Add<TdudMasterData>(page2, "Detalhe", 0, 0, 272, 18);
    Add<TdudMemoView>(inner, "Nota", 0, 0, 272, 18)->SetText("[Page#]");
    auto* footer = Add<TdudPageFooter>(page, "Rodape", 0, 160, 272, 20);
    Add<TdudMemoView>(footer, "Pagina", 0, 0, 272, 18)->SetText("[Page#] / [TotalPages#]");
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

TEST(ReportFormData, AReportWithPagesComesBackAsTheSameTree) {
    Module from;
    AddPages(from);
    const std::string tree = Template(*from.Report);
    const std::string form = Write(from);

    Module to;
    ASSERT_NO_THROW(Read(to, form));
    EXPECT_EQ(Template(*to.Report), tree);
    // The references point into the new report (and the module).
    TdudReport& r = *to.Report;
    auto* title = dynamic_cast<TdudReportTitle*>(r.FindObject("Titulo"));
    auto* band = dynamic_cast<TdudMasterData*>(r.FindObject("Itens"));
    auto* sub = dynamic_cast<TdudSubreport*>(r.FindObject("Detalhes"));
    auto* value = dynamic_cast<TdudMemoView*>(r.FindObject("Valor"));
    auto* logo = dynamic_cast<TdudPictureView*>(r.FindObject("Logo"));
    ASSERT_TRUE(title && band && sub && value && logo);
    EXPECT_EQ(title->Child(), r.FindObject("Filho"));
    EXPECT_EQ(band->DataSet(), r.FindObject("Linhas"));
    EXPECT_EQ(sub->Page(), r.FindObject("Page2"));
    EXPECT_EQ(value->DataSet(), to.Rows);
    EXPECT_EQ(value->Parent(), band);
    EXPECT_EQ(logo->Picture().Width(), 20);
    EXPECT_EQ(value->Highlights().Count(), 2);
    EXPECT_EQ(value->Formats().Count(), 2);

    // Read again into the report that has them: the same tree, nothing
    // doubled.
    ASSERT_NO_THROW(Read(to, form));
    EXPECT_EQ(Template(*to.Report), tree);

    // A report kept in its template file leaves its pages out of the form.
    from.Report->StoreInDFM = false;
    Module without;
    Read(without, Write(from));
    EXPECT_EQ(without.Report->FindObject("Page1"), nullptr);
}

TEST(ReportFormData, BadFormsAreRefusedWithAClearErrorAndChangeNothing) {
    // A report object of a class no one registered: found before the
    // report is touched.
    {
        Module from;
        AddPages(from);
        std::string form = Write(from);
        const size_t at = form.find("TdudPictureView");
        ASSERT_NE(at, std::string::npos);
        form.replace(at, 15, "TdudPictureVieX");
        Module to;
        const std::string before = Template(*to.Report);
        try {
            Read(to, form);
            ADD_FAILURE() << "a form with an unknown class was read";
        } catch (const EReadError& e) {
            EXPECT_NE(std::string(e.what()).find("TdudPictureVieX"), std::string::npos) << e.what();
        }
        EXPECT_EQ(Template(*to.Report), before);
        EXPECT_EQ(to.Report->FindObject("Page1"), nullptr);
    }

    // A value found wrong only while the form is applied: the objects it
    // made are taken back, with the references they were waiting for.
    {
        Module from;
        AddPages(from);
        std::string form = Write(from);
        const size_t at = form.find("haRight");
        ASSERT_NE(at, std::string::npos);
        form.replace(at, 7, "haRighX");
        Module to;
        try {
            Read(to, form);
            ADD_FAILURE() << "a form with a bad value was read";
        } catch (const EReadError& e) {
            EXPECT_NE(std::string(e.what()).find("Valor.HAlign"), std::string::npos) << e.what();
        }
        EXPECT_EQ(to.Report->FindObject("Page1"), nullptr);
        EXPECT_EQ(to.Report->FindObject("Itens"), nullptr);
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

// A value the platform's writer would leave out (an empty text, an ordinal
// at its declared default) where an object of the class is made with
// another one: left out, it read back as the one the object is made with.
TEST(ReportFormData, ValuesUnlikeANewObjectsComeBackEvenWhenEmpty) {
    struct Case {
        const char* Name;
        std::function<void(Module&)> Set;
        std::function<std::string(Module&)> Get;
        std::string Expected;
    } cases[] = {
        {"the report's settings file", [](Module& M) { M.Report->IniFile = ""; },
         [](Module& M) { return M.Report->IniFile; }, ""},
        {"the printer of its print options", [](Module& M) { M.Report->PrintOptions().Printer = ""; },
         [](Module& M) { return M.Report->PrintOptions().Printer; }, ""},
        {"the script's language", [](Module& M) { M.Report->SetScriptLanguage(""); },
         [](Module& M) { return M.Report->ScriptLanguage(); }, ""},
        {"a BasicScript report's emptied script",
         [](Module& M) {
             M.Report->SetScriptLanguage("BasicScript");
             M.Report->ScriptText().Clear();
         },
         [](Module& M) { return M.Report->ScriptText().Text(); }, ""},
        // Written as before where a new object holds the same.
        {"the report's settings file, as made", [](Module&) {}, [](Module& M) { return M.Report->IniFile; },
         "\\Software\\MicroTerminal\\Reports"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Module from;
        c.Set(from);
        ASSERT_EQ(c.Get(from), c.Expected);
        const std::string form = Write(from);
        Module to;
        ASSERT_NO_THROW(Read(to, form));
        EXPECT_EQ(c.Get(to), c.Expected);
        EXPECT_EQ(Write(to), form);
    }
}

// A data set the module holds beside the report keeps its values in the
// module's form: without its UserName a report that names it "R" found it
// only by its component name after the module was read.
TEST(ReportFormData, AModulesDataSetKeepsItsValues) {
    std::string form;
    {
        // Gone before the form is read: data sets are found by name
        // process-wide.
        Module from;
        from.Rows->SetUserName("R");
        from.Rows->Enabled = false;
        from.Rows->RangeBegin = rbCurrent;
        from.Rows->RangeEnd = reCount;
        from.Rows->RangeEndCount = 5;
        from.Report->DataSets().Add(from.Rows);
        form = Write(from);
    }

    Module to;
    ASSERT_NO_THROW(Read(to, form));
    EXPECT_EQ(to.Rows->UserName(), "R");
    EXPECT_FALSE(to.Rows->Enabled);
    EXPECT_EQ(to.Rows->RangeBegin, rbCurrent);
    EXPECT_EQ(to.Rows->RangeEnd, reCount);
    EXPECT_EQ(to.Rows->RangeEndCount, 5);
    ASSERT_EQ(to.Report->DataSets().Count(), 1);
    EXPECT_EQ(to.Report->DataSets().Items(0)->DataSet(), to.Rows);
    EXPECT_EQ(to.Report->DataSets().Items(0)->DataSetName(), "R");
    EXPECT_EQ(Write(to), form);
}
