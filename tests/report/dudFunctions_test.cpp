// The report vocabulary of scripts: constants and enumerations, members of
// report classes, the engine reached from expressions, date functions.
#include <gtest/gtest.h>

#include "report/support/EngineFixture.h"
#include "script/sx_iinterpreter.h"

using namespace enginetest;

using ScriptBindings = EngineFixture;

TEST_F(ScriptBindings, ConstantsEnumerationsAndDateFunctions) {
    ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
    EXPECT_DOUBLE_EQ(Report->Calc("fr01cm").AsDouble(), 3.77953);
    EXPECT_EQ(Report->Calc("clTransparent").AsInteger(), 536870911);
    EXPECT_EQ(Report->Calc("fsDouble").AsInteger(), 5);
    EXPECT_EQ(Report->Calc("paCustom").AsInteger(), 7);
    EXPECT_EQ(Report->Calc("YearOf(0)").AsInteger(), 1899);
    EXPECT_EQ(Report->Calc("MonthOf(0)").AsInteger(), 12);
    EXPECT_EQ(Report->Calc("DayOf(0)").AsInteger(), 30);
}

TEST_F(ScriptBindings, TheScriptKnowsSixFrameStylesOnly) {
    Report->ScriptText().SetText("var s: TdudFrameStyle;\r\nbegin\r\n  s := fsAltDot;\r\nend.");
    EXPECT_FALSE(Report->PrepareScript());
    Report->ScriptText().SetText("var s: TdudFrameStyle;\r\nbegin\r\n  s := fsDouble;\r\nend.");
    EXPECT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
}

TEST_F(ScriptBindings, ReportAndObjectMembers) {
    Paper(72, 100);
    auto* data = Master("MasterData1", 40, 18);
    auto* memo = Memo(data, "Desc", "x", 0, 0, 100, 18);
    Report->ScriptText().SetText("begin\r\n  Desc.TagStr := 'tag';\r\nend.");
    ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
    Report->Script().Execute();
    EXPECT_EQ(memo->TagStr(), "tag");
    EXPECT_EQ(Report->Calc("Desc.Text").AsString(), "x");
    EXPECT_DOUBLE_EQ(Report->Calc("Desc.AbsTop").AsDouble(), 40);
    EXPECT_DOUBLE_EQ(Report->Calc("Desc.CalcHeight").AsDouble(), 17);
    EXPECT_FALSE(Report->Calc("Report.LoadFromFile('/nonexistent/ticket.dud3')").AsBoolean());
}

TEST_F(ScriptBindings, ExpressionsReachTheEngineWhileItRuns) {
    Paper(72, 100);
    Memo(Master("MasterData1", 40, 30), "Pos",
         "[Engine.CurY] [Report.GetDataset('DS').RecNo] [Engine.FinalPass]", 0, 0, 150, 18);
    Rows = {{{"descricao", Variant("a")}}, {{"descricao", Variant("b")}}};
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Texts(0, "Pos"), (std::vector<std::string>{"0 0 True", "30 1 True"}));
}

TEST_F(ScriptBindings, StylesAndPreparedPagesFromAScript) {
    Report->ScriptText().SetText("begin\r\n  Report.Styles.Add;\r\n  Report.Styles.Add;\r\nend.");
    ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
    Report->Script().Execute();
    ASSERT_EQ(Report->Styles().Count(), 2);
    Report->Styles().Items(1)->SetName("Bold");
    EXPECT_EQ(Report->Calc("Report.Styles.Find('Bold') = Report.Styles[1]").AsBoolean(), true);
    Paper(72, 100);
    Master("MasterData1", 40, 18);
    Rows = {{{"descricao", Variant("a")}}};
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Report->Calc("Engine.GetAnchorPage('none')").AsInteger(), 0);
}

TEST_F(ScriptBindings, ReportObjectsGoWhereverAScriptTakesAnObject) {
    Paper(72, 100);
    auto* data = Master("MasterData1", 40, 18);
    auto* desc = Memo(data, "Desc", "x", 0, 0, 100, 18);
    auto* price = Memo(data, "Price", "1", 100, 0, 50, 18);
    Report->ScriptText().SetText(
        "var L: TList; S: TStringList;\r\n"
        "begin\r\n"
        "  L := TList.Create;\r\n"
        "  L.Add(Desc); L.Add(MasterData1); L.Add(Desc.Frame); L.Add(Report);\r\n"
        "  TdudMemoView(L[0]).Text := 'y';\r\n"
        "  S := TStringList.Create;\r\n"
        "  S.AddObject('p', Price);\r\n"
        "  TdudMemoView(S.Objects[0]).Text := '2';\r\n"
        "  Desc.TagStr := IntToStr(L.Count) + ' ' + IntToStr(L.IndexOf(Report)) + ' ' +\r\n"
        "    Desc.ClassName;\r\n"
        "  S.Free; L.Free;\r\n"
        "end.");
    ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
    Report->Script().Execute();
    EXPECT_EQ(desc->Text(), "y");
    EXPECT_EQ(price->Text(), "2");
    EXPECT_EQ(desc->TagStr(), "4 3 TdudMemoView");
}

TEST_F(ScriptBindings, AScriptConstructsReportObjectsOfTheirOwnClassOrIsRefused) {
    Paper(72, 100);
    auto* data = Master("MasterData1", 40, 18);
    struct Case {
        const char* Body;
        bool Runs;
        std::string Error; // a part of the message of a refused construction
    };
    const Case cases[] = {
        {"  M := TdudMemoView.Create(MasterData1);\r\n  M.Text := 'novo';\r\n", true, ""},
        {"  M := TdudMemoView(TdudView.Create(MasterData1));\r\n", false, "Class TdudView cannot be created"},
        {"  F := TdudFrame.Create;\r\n  F.Width := 2;\r\n  F.Free;\r\n", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Body);
        Report->ScriptText().SetText(std::string("var M: TdudMemoView; F: TdudFrame;\r\nbegin\r\n") + c.Body +
                                     "end.");
        ASSERT_TRUE(Report->PrepareScript()) << Report->Errors().Text();
        std::string error;
        try {
            Report->Script().Execute();
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (c.Runs)
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
    // The memo made by the script is a memo of the band.
    TdudMemoView* made = nullptr;
    for (TdudComponent* c : data->AllObjects())
        if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Text() == "novo") made = m;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Parent(), data);
}
