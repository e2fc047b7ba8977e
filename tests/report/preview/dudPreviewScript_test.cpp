// The preview a report shows itself in, as its scripts see it: the report's
// Preview in each language, whose control members act on the preview's
// window and whose Name and Tag are the preview's own.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "gui/GuiApplication.h"
#include "report/dudClass.h"
#include "report/preview/dudPreview.h"
#include "report/support/ListReport.h"
#include "script/sx_iinterpreter.h"

using reporttest::ListReport;

TEST(PreviewFromScripts, EveryLanguageReachesThePreviewsMembers) {
    gui::EnsureGuiApplication();
    ListReport list(5);
    ASSERT_TRUE(list.Report->PrepareReport());
    TdudPreview preview(nullptr);
    preview.SetName("Preview1");
    preview.Control()->SetBounds(0, 0, 800, 600);
    // The preview lives on the stack and is declared after the list, so it is destroyed first. The
    // report holds a plain pointer to it and must be detached before the test ends.
    list.Report->SetPreview(&preview);
    // The four scripts do the same work in their own syntax. None of them sets Height, so the 600
    // in the result has to come from the control itself.
    const std::pair<const char*, const char*> sources[] = {
        {"PascalScript",
         "var P: TdudCustomPreview;\r\nbegin\r\n  P := Report.Preview;\r\n  P.Width := 640; P.Tag := 7;\r\n"
         "  P.Visible := False;\r\n"
         "  Report.Variables['seen'] := P.Name + ' ' + IntToStr(P.Width) + ' ' + "
         "IntToStr(P.Height);\r\nend."},
        {"C++Script", "{\r\n  TdudCustomPreview P = Report.Preview;\r\n  P.Width = 640; P.Tag = 7;\r\n  "
                      "P.Visible = false;\r\n"
                      "  Report.Variables[\"seen\"] = P.Name + \" \" + IntToStr(P.Width) + \" \" + "
                      "IntToStr(P.Height);\r\n}"},
        {"BasicScript",
         "Dim P As TdudCustomPreview\r\nSet P = Report.Preview\r\nP.Width = 640\r\nP.Tag = 7\r\n"
         "P.Visible = False\r\n"
         "Report.Variables[\"seen\"] = P.Name & \" \" & P.Width & \" \" & P.Height\r\n"},
        {"JScript",
         "var P = Report.Preview;\r\nP.Width = 640; P.Tag = 7;\r\nP.Visible = false;\r\n"
         "Report.Variables[\"seen\"] = P.Name + \" \" + IntToStr(P.Width) + \" \" + IntToStr(P.Height);\r\n"},
    };
    for (const auto& [language, source] : sources) {
        SCOPED_TRACE(language);
        // Width, visibility and tag go back to values the script must change. The variable "seen"
        // keeps the previous language's text, so these three show that this language's script
        // really ran.
        preview.Control()->SetBounds(0, 0, 800, 600);
        preview.Control()->SetVisible(true);
        preview.SetTag(0);
        // Cleared so that a failed PrepareScript prints this language's errors without those of an
        // earlier round.
        list.Report->Errors().Clear();
        list.Report->SetScriptLanguage(language);
        list.Report->ScriptText().SetText(source);
        ASSERT_TRUE(list.Report->PrepareScript()) << list.Report->Errors().Text();
        list.Report->Script().Execute();
        // 640 is the width the script has just assigned, read back through the same property, and
        // 600 is the untouched height.
        EXPECT_EQ(list.Report->Variables().GetVariable("seen").AsString(), "Preview1 640 600");
        EXPECT_EQ(preview.Control()->Width(), 640);
        EXPECT_FALSE(preview.Control()->Visible());
        EXPECT_EQ(preview.Tag(), 7);
        EXPECT_EQ(preview.Name(), "Preview1");
    }
    // Detaching serves the nil check below and also leaves the report without a pointer to the
    // preview when that goes.
    list.Report->SetPreview(nullptr);
    // Without a preview the property is nil.
    list.Report->SetScriptLanguage("PascalScript");
    // The first sign assigns and the second compares, so the variable receives a Boolean.
    list.Report->ScriptText().SetText("begin\r\n  Report.Variables['none'] := Report.Preview = nil;\r\nend.");
    ASSERT_TRUE(list.Report->PrepareScript()) << list.Report->Errors().Text();
    list.Report->Script().Execute();
    EXPECT_TRUE(list.Report->Variables().GetVariable("none").AsBoolean());
}
