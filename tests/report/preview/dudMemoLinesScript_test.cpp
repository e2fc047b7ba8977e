// A memo's Lines as report scripts reach them in each language: every
// member of the wide string list reads and changes the memo's own lines,
// the memo prints what the script left in it, and a member given a bad
// index or file stops the script with the list's error.
#include <gtest/gtest.h>

#include <string>

#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "report/dudClass.h"
#include "report/preview/dudPreviewPages.h"
#include "report/support/ListReport.h"
#include "support/TestSupport.h"

using reporttest::ListReport;

namespace {

// Each script starts from the page header's memo Cabecalho, notes what it
// read in the report variable "seen" and leaves the memo as Printed says.
// "@" stands for a folder of the test's own.
struct LinesCase {
    // Becomes the last part of the test's name through the generator at the instantiation, so it
    // must be unique in the table and hold only characters googletest accepts in a name.
    const char* Name;
    // The same steps are written out once per language. The test runs all four against the one
    // Seen and Printed pair below, so a change to one script has to be made in the other three as
    // well.
    const char* Pascal;
    const char* Cpp;
    const char* Basic;
    const char* JScript;
    // Compared as a whole string with the variable after VarToStr, so blanks and line breaks
    // count. The first row ends in "x\r\n" because reading the list's Text gives a line break
    // after every line, the last one included.
    const char* Seen;
    // The memo's text on the prepared page: lines are parted by "\r\n" and, unlike the list's
    // Text, the last one has no break after it.
    const char* Printed;
};

// The row AddInsertPutDeleteAndIndexOf goes b; b d; a b d; a b c d; a b c D; then "gone" is added
// as index 4 and deleted again. IndexOf gives 2 for "c" and -1 for "d", since only "D" is left and
// the search minds case. In TextWrittenAndCleared the text read back is "p\r\n", so adding "q"
// makes a second line, not "pq". In FilesAndStreams the lines are cleared before each load, so the
// count of 2 can only come from what was loaded, and the stream is rewound before it is read.
const LinesCase kLinesCases[] = {
    {"CountStringsTextAndClass",
     "begin\r\n  Cabecalho.Text := 'x';\r\n"
     "  Report.Variables['seen'] := IntToStr(Cabecalho.Lines.Count) + ' ' + Cabecalho.Lines[0] + ' ' +\r\n"
     "    Cabecalho.Lines.Strings[0] + ' ' + Cabecalho.Lines.ClassName + ' ' + Cabecalho.Lines.Text;\r\n"
     "end.",
     "{\r\n  Cabecalho.Text = \"x\";\r\n"
     "  Report.Variables[\"seen\"] = IntToStr(Cabecalho.Lines.Count) + \" \" + Cabecalho.Lines[0] + \" \" "
     "+\r\n"
     "    Cabecalho.Lines.Strings[0] + \" \" + Cabecalho.Lines.ClassName + \" \" + "
     "Cabecalho.Lines.Text;\r\n}",
     "Cabecalho.Text = \"x\"\r\n"
     "Report.Variables[\"seen\"] = Cabecalho.Lines.Count & \" \" & Cabecalho.Lines[0] & \" \" & "
     "Cabecalho.Lines.Strings[0] & \" \" & Cabecalho.Lines.ClassName & \" \" & Cabecalho.Lines.Text\r\n",
     "Cabecalho.Text = \"x\";\r\n"
     "Report.Variables[\"seen\"] = IntToStr(Cabecalho.Lines.Count) + \" \" + Cabecalho.Lines[0] + \" \" +\r\n"
     "  Cabecalho.Lines.Strings[0] + \" \" + Cabecalho.Lines.ClassName + \" \" + Cabecalho.Lines.Text;\r\n",
     "1 x x TWideStrings x\r\n", "x"},
    {"AddInsertPutDeleteAndIndexOf",
     "begin\r\n  Cabecalho.Text := 'b';\r\n  Cabecalho.Lines.Add('d');\r\n  Cabecalho.Lines.Insert(0, "
     "'a');\r\n"
     "  Cabecalho.Lines.Insert(2, 'c');\r\n  Cabecalho.Lines[3] := 'D';\r\n  Cabecalho.Lines.Add('gone');\r\n"
     "  Cabecalho.Lines.Delete(4);\r\n"
     "  Report.Variables['seen'] := IntToStr(Cabecalho.Lines.IndexOf('c')) + ' ' +\r\n"
     "    IntToStr(Cabecalho.Lines.IndexOf('d'));\r\nend.",
     "{\r\n  Cabecalho.Text = \"b\";\r\n  Cabecalho.Lines.Add(\"d\");\r\n  Cabecalho.Lines.Insert(0, "
     "\"a\");\r\n"
     "  Cabecalho.Lines.Insert(2, \"c\");\r\n  Cabecalho.Lines[3] = \"D\";\r\n  "
     "Cabecalho.Lines.Add(\"gone\");\r\n"
     "  Cabecalho.Lines.Delete(4);\r\n"
     "  Report.Variables[\"seen\"] = IntToStr(Cabecalho.Lines.IndexOf(\"c\")) + \" \" +\r\n"
     "    IntToStr(Cabecalho.Lines.IndexOf(\"d\"));\r\n}",
     "Cabecalho.Text = \"b\"\r\nCabecalho.Lines.Add(\"d\")\r\nCabecalho.Lines.Insert(0, \"a\")\r\n"
     "Cabecalho.Lines.Insert(2, \"c\")\r\nCabecalho.Lines[3] = \"D\"\r\nCabecalho.Lines.Add(\"gone\")\r\n"
     "Cabecalho.Lines.Delete(4)\r\n"
     "Report.Variables[\"seen\"] = Cabecalho.Lines.IndexOf(\"c\") & \" \" & "
     "Cabecalho.Lines.IndexOf(\"d\")\r\n",
     "Cabecalho.Text = \"b\";\r\nCabecalho.Lines.Add(\"d\");\r\nCabecalho.Lines.Insert(0, \"a\");\r\n"
     "Cabecalho.Lines.Insert(2, \"c\");\r\nCabecalho.Lines[3] = \"D\";\r\nCabecalho.Lines.Add(\"gone\");\r\n"
     "Cabecalho.Lines.Delete(4);\r\n"
     "Report.Variables[\"seen\"] = IntToStr(Cabecalho.Lines.IndexOf(\"c\")) + \" \" +\r\n"
     "  IntToStr(Cabecalho.Lines.IndexOf(\"d\"));\r\n",
     "2 -1", "a\r\nb\r\nc\r\nD"},
    {"TextWrittenAndCleared",
     "begin\r\n  Cabecalho.Lines.Text := 'p';\r\n  Cabecalho.Lines.Text := Cabecalho.Lines.Text + 'q';\r\n"
     "  Report.Variables['seen'] := IntToStr(Cabecalho.Lines.Count) + ' ' + Cabecalho.Lines[1];\r\n"
     "  Cabecalho.Lines.Clear;\r\n  Cabecalho.Lines.Add('r');\r\nend.",
     "{\r\n  Cabecalho.Lines.Text = \"p\";\r\n  Cabecalho.Lines.Text = Cabecalho.Lines.Text + \"q\";\r\n"
     "  Report.Variables[\"seen\"] = IntToStr(Cabecalho.Lines.Count) + \" \" + Cabecalho.Lines[1];\r\n"
     "  Cabecalho.Lines.Clear;\r\n  Cabecalho.Lines.Add(\"r\");\r\n}",
     "Cabecalho.Lines.Text = \"p\"\r\nCabecalho.Lines.Text = Cabecalho.Lines.Text & \"q\"\r\n"
     "Report.Variables[\"seen\"] = Cabecalho.Lines.Count & \" \" & Cabecalho.Lines[1]\r\n"
     "Cabecalho.Lines.Clear\r\nCabecalho.Lines.Add(\"r\")\r\n",
     "Cabecalho.Lines.Text = \"p\";\r\nCabecalho.Lines.Text = Cabecalho.Lines.Text + \"q\";\r\n"
     "Report.Variables[\"seen\"] = IntToStr(Cabecalho.Lines.Count) + \" \" + Cabecalho.Lines[1];\r\n"
     "Cabecalho.Lines.Clear;\r\nCabecalho.Lines.Add(\"r\");\r\n",
     "2 q", "r"},
    {"Objects",
     "begin\r\n  Cabecalho.Text := 'x';\r\n  Cabecalho.Lines.Objects[0] := Report;\r\n"
     "  Cabecalho.Lines.AddObject('o', Page1);\r\n"
     "  Report.Variables['seen'] := Cabecalho.Lines.Objects[0].ClassName + ' ' +\r\n"
     "    Cabecalho.Lines.Objects[1].ClassName;\r\nend.",
     "{\r\n  Cabecalho.Text = \"x\";\r\n  Cabecalho.Lines.Objects[0] = Report;\r\n"
     "  Cabecalho.Lines.AddObject(\"o\", Page1);\r\n"
     "  Report.Variables[\"seen\"] = Cabecalho.Lines.Objects[0].ClassName + \" \" +\r\n"
     "    Cabecalho.Lines.Objects[1].ClassName;\r\n}",
     "Cabecalho.Text = \"x\"\r\nCabecalho.Lines.Objects[0] = Report\r\n"
     "Cabecalho.Lines.AddObject(\"o\", Page1)\r\n"
     "Report.Variables[\"seen\"] = Cabecalho.Lines.Objects[0].ClassName & \" \" & "
     "Cabecalho.Lines.Objects[1].ClassName\r\n",
     "Cabecalho.Text = \"x\";\r\nCabecalho.Lines.Objects[0] = Report;\r\n"
     "Cabecalho.Lines.AddObject(\"o\", Page1);\r\n"
     "Report.Variables[\"seen\"] = Cabecalho.Lines.Objects[0].ClassName + \" \" +\r\n"
     "  Cabecalho.Lines.Objects[1].ClassName;\r\n",
     "TdudReport TdudReportPage", "x\r\no"},
    // Saved and read back through a file and then a stream, the lines come
    // back as they were.
    {"FilesAndStreams",
     "var S: TMemoryStream;\r\nbegin\r\n  Cabecalho.Text := 'ação';\r\n  Cabecalho.Lines.Add('Ж');\r\n"
     "  Cabecalho.Lines.SaveToFile('@/linhas.txt');\r\n  Cabecalho.Lines.Clear;\r\n"
     "  Cabecalho.Lines.LoadFromFile('@/linhas.txt');\r\n  S := TMemoryStream.Create;\r\n"
     "  Cabecalho.Lines.SaveToStream(S);\r\n  Cabecalho.Lines.Clear;\r\n  S.Position := 0;\r\n"
     "  Cabecalho.Lines.LoadFromStream(S);\r\n  S.Free;\r\n"
     "  Report.Variables['seen'] := IntToStr(Cabecalho.Lines.Count);\r\nend.",
     "{\r\n  Cabecalho.Text = \"ação\";\r\n  Cabecalho.Lines.Add(\"Ж\");\r\n"
     "  Cabecalho.Lines.SaveToFile(\"@/linhas.txt\");\r\n  Cabecalho.Lines.Clear;\r\n"
     "  Cabecalho.Lines.LoadFromFile(\"@/linhas.txt\");\r\n  TMemoryStream S = new TMemoryStream;\r\n"
     "  Cabecalho.Lines.SaveToStream(S);\r\n  Cabecalho.Lines.Clear;\r\n  S.Position = 0;\r\n"
     "  Cabecalho.Lines.LoadFromStream(S);\r\n  delete S;\r\n"
     "  Report.Variables[\"seen\"] = IntToStr(Cabecalho.Lines.Count);\r\n}",
     "Cabecalho.Text = \"ação\"\r\nCabecalho.Lines.Add(\"Ж\")\r\n"
     "Cabecalho.Lines.SaveToFile(\"@/linhas.txt\")\r\nCabecalho.Lines.Clear\r\n"
     "Cabecalho.Lines.LoadFromFile(\"@/linhas.txt\")\r\nDim S As TMemoryStream\r\nSet S = New "
     "TMemoryStream\r\n"
     "Cabecalho.Lines.SaveToStream(S)\r\nCabecalho.Lines.Clear\r\nS.Position = 0\r\n"
     "Cabecalho.Lines.LoadFromStream(S)\r\nDelete S\r\n"
     "Report.Variables[\"seen\"] = Cabecalho.Lines.Count & \"\"\r\n",
     "Cabecalho.Text = \"ação\";\r\nCabecalho.Lines.Add(\"Ж\");\r\n"
     "Cabecalho.Lines.SaveToFile(\"@/linhas.txt\");\r\nCabecalho.Lines.Clear;\r\n"
     "Cabecalho.Lines.LoadFromFile(\"@/linhas.txt\");\r\nvar S = new TMemoryStream;\r\n"
     "Cabecalho.Lines.SaveToStream(S);\r\nCabecalho.Lines.Clear;\r\nS.Position = 0;\r\n"
     "Cabecalho.Lines.LoadFromStream(S);\r\ndelete S;\r\n"
     "Report.Variables[\"seen\"] = IntToStr(Cabecalho.Lines.Count);\r\n",
     "2", "ação\r\nЖ"},
    // A list the script makes is copied into the memo, which keeps the
    // copy once the list is freed.
    {"AListAssigned",
     "var W: TWideStrings;\r\nbegin\r\n  W := TWideStrings.Create;\r\n  W.Add('w1');\r\n  W.Add('w2');\r\n"
     "  Cabecalho.Lines := W;\r\n  W.Free;\r\n"
     "  Report.Variables['seen'] := IntToStr(Cabecalho.Lines.Count);\r\nend.",
     "{\r\n  TWideStrings W = new TWideStrings;\r\n  W.Add(\"w1\");\r\n  W.Add(\"w2\");\r\n"
     "  Cabecalho.Lines = W;\r\n  delete W;\r\n"
     "  Report.Variables[\"seen\"] = IntToStr(Cabecalho.Lines.Count);\r\n}",
     "Dim W As TWideStrings\r\nSet W = New TWideStrings\r\nW.Add(\"w1\")\r\nW.Add(\"w2\")\r\n"
     "Cabecalho.Lines = W\r\nDelete W\r\n"
     "Report.Variables[\"seen\"] = Cabecalho.Lines.Count & \"\"\r\n",
     "var W = new TWideStrings;\r\nW.Add(\"w1\");\r\nW.Add(\"w2\");\r\n"
     "Cabecalho.Lines = W;\r\ndelete W;\r\n"
     "Report.Variables[\"seen\"] = IntToStr(Cabecalho.Lines.Count);\r\n",
     "2", "w1\r\nw2"},
};

// Googletest finds this by argument lookup when it prints a parameter. Without it, a failure would
// show the raw bytes of the struct's pointers instead of the row's name.
void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.Name;
}

// Takes the source by value and edits that copy, so the table's text stays as it is for the next
// run. With the folder /tmp/t, '@/linhas.txt' becomes '/tmp/t/linhas.txt'; a script without the
// mark comes back unchanged.
std::string InFolder(std::string Source, const std::string& Folder) {
    // Goes on until no mark is left, because a script names the file twice, once to save and once
    // to load, and both must point to the same folder.
    for (size_t at = Source.find('@'); at != std::string::npos; at = Source.find('@', at))
        Source.replace(at, 1, Folder);
    return Source;
}

// The list report with its page header's memo only: the rows' memos hold
// expressions of one language.
struct MemoReport {
    ListReport List{1};
    // The objects are removed as soon as the report is built, before a test sets a language or a
    // script, so no preparation ever evaluates their expressions.
    MemoReport() {
        delete List.Group;
        delete List.Report->FindObject("Valor");
    }

    // Reads the memo from the first prepared page, not from the template, so it shows what was
    // really printed. It makes sense only after PrepareReport has succeeded.
    std::string PrintedText() {
        TdudReportPage* page = List.Store().GetPage(0);
        // A missing page or memo is answered with a text that no row expects, so the comparison
        // fails with a readable reason instead of the test crashing on a null pointer.
        if (!page) return "(no page)";
        // The cast gives null both when the page has no object of that name and when the object is
        // not a memo, so both end as "(no memo)".
        auto* memo = dynamic_cast<TdudCustomMemoView*>(page->FindObject("Cabecalho"));
        return memo ? memo->Text() : "(no memo)";
    }
};

// Paired by index with the sources array in the test below, so the order must stay Pascal, C++,
// Basic, JScript in both places.
const char* const kLanguages[] = {"PascalScript", "C++Script", "BasicScript", "JScript"};

// Adds nothing of its own and only carries the row. The instantiated tests run as the suite
// FourLanguages/MemoLinesFromScripts, so the plain tests further down that share the name are a
// separate suite and do not use this fixture.
class MemoLinesFromScripts : public ::testing::TestWithParam<LinesCase> {};

} // namespace

// Runs one row in all four languages, each with a new report and a new folder, so that neither
// lines, variables nor files left by one language can make the next one pass.
TEST_P(MemoLinesFromScripts, ActOnTheMemosOwnLinesAndThePageShowsThem) {
    gui::EnsureGuiApplication();
    const LinesCase& c = GetParam();
    // Must list the scripts in the order of kLanguages, as the loop takes both by the same index.
    const char* sources[] = {c.Pascal, c.Cpp, c.Basic, c.JScript};
    for (int i = 0; i < 4; ++i) {
        // All four languages share one test name, so this is what tells in a failure message which
        // of them was running.
        SCOPED_TRACE(kLanguages[i]);
        // Declared before the report so that it is destroyed after it: the folder outlives the
        // report whose script writes into it.
        testsupport::TempDir dir;
        MemoReport report;
        report.List.Report->SetScriptLanguage(kLanguages[i]);
        report.List.Report->ScriptText().SetText(InFolder(sources[i], dir.Path()));
        // A failed preparation leaves nothing worth comparing, so the test ends here with the
        // script's errors and skips the languages that follow. The two checks below do not stop
        // the loop.
        ASSERT_TRUE(report.List.Report->PrepareReport()) << report.List.Report->Errors().Text();
        // Shows what the script itself read from the lines while it ran; the check after it shows
        // what reached the page. A member could get one right and the other wrong.
        EXPECT_EQ(VarToStr(report.List.Report->Variables().GetVariable("seen")), c.Seen);
        EXPECT_EQ(report.PrintedText(), c.Printed);
    }
}

// The generator names each test after its row, for example ending in /Objects, instead of a bare
// index, so a row can be picked by name and keeps it when the table is reordered.
INSTANTIATE_TEST_SUITE_P(FourLanguages, MemoLinesFromScripts, ::testing::ValuesIn(kLinesCases),
                         [](const ::testing::TestParamInfo<LinesCase>& info) { return info.param.Name; });

// A member given an index the memo's lines do not have, or a file that is
// not there, stops the script with the list's error; the report is not
// prepared with a memo the script did not finish.
TEST(MemoLinesFromScripts, ABadIndexOrFileStopsTheScriptWithTheListsError) {
    gui::EnsureGuiApplication();
    // Reading Lines[5] is tried in all four languages; each of the other members is tried in one.
    // The memo holds a single line, so index 0 is the only one that exists and Delete(1) is
    // already just past the end.
    const struct {
        const char* Language;
        const char* Statement; // after Cabecalho.Text holds one line
        // A part of the expected error text, not all of it. The row for the file asks only for its
        // path, so the wording around the path is left open.
        const char* Error;
    } cases[] = {
        {"PascalScript", "Report.Variables['seen'] := Cabecalho.Lines[5]", "List index out of bounds (5)"},
        {"C++Script", "Report.Variables[\"seen\"] = Cabecalho.Lines[5]", "List index out of bounds (5)"},
        {"BasicScript", "Report.Variables[\"seen\"] = Cabecalho.Lines[5]", "List index out of bounds (5)"},
        {"JScript", "Report.Variables[\"seen\"] = Cabecalho.Lines[5]", "List index out of bounds (5)"},
        {"PascalScript", "Cabecalho.Lines[-1] := 'x'", "List index out of bounds (-1)"},
        {"C++Script", "Cabecalho.Lines.Delete(1)", "List index out of bounds (1)"},
        {"BasicScript", "Cabecalho.Lines.Insert(3, \"x\")", "List index out of bounds (3)"},
        {"JScript", "Report.Variables[\"seen\"] = Cabecalho.Lines.Objects[2]",
         "List index out of bounds (2)"},
        {"PascalScript", "Cabecalho.Lines.LoadFromFile('/nonexistent/linhas.txt')",
         "/nonexistent/linhas.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Language) + ": " + c.Statement);
        // Built anew for each row, so the errors looked at below can only come from this row's
        // statement.
        MemoReport report;
        std::string source;
        // Wrapped in std::string so that the text is compared; two plain character pointers would
        // be compared by address. The branches add what the statement lacks: Pascal gets begin and
        // end, Basic only a line break, and C++ and JScript a semicolon.
        if (std::string(c.Language) == "PascalScript")
            source = std::string("begin\r\n  Cabecalho.Text := 'x';\r\n  ") + c.Statement + ";\r\nend.";
        else if (std::string(c.Language) == "BasicScript")
            source = std::string("Cabecalho.Text = \"x\"\r\n") + c.Statement + "\r\n";
        else
            source = std::string("Cabecalho.Text = \"x\";\r\n") + c.Statement + ";\r\n";
        // C++Script has gone through the same branch as JScript and still needs its main block,
        // giving "{\r\nCabecalho.Text = \"x\";\r\nCabecalho.Lines.Delete(1);\r\n}".
        if (std::string(c.Language) == "C++Script") source = "{\r\n" + source + "}";
        report.List.Report->SetScriptLanguage(c.Language);
        report.List.Report->ScriptText().SetText(source);
        // A script's error comes back as a false result with the text kept in Errors, not as an
        // exception thrown to the caller.
        EXPECT_FALSE(report.List.Report->PrepareReport());
        const std::string errors = report.List.Report->Errors().Text();
        EXPECT_NE(errors.find(c.Error), std::string::npos) << errors;
    }
}

// The file a memo's lines are saved to is UTF-16 with its mark, which a
// wide string list and the memo both read back.
TEST(MemoLinesFromScripts, SavedLinesAreMarkedUtf16) {
    gui::EnsureGuiApplication();
    testsupport::TempDir dir;
    MemoReport report;
    // No language is set here, so this Pascal script relies on the language a new report starts
    // with.
    report.List.Report->ScriptText().SetText(InFolder(
        "begin\r\n  Cabecalho.Text := 'ab';\r\n  Cabecalho.Lines.SaveToFile('@/linhas.txt');\r\nend.",
        dir.Path()));
    // Stops the test if the script failed, since the file read next would then not have been
    // written.
    ASSERT_TRUE(report.List.Report->PrepareReport()) << report.List.Report->Errors().Text();
    TFileStream file(dir.Path() + "/linhas.txt", fmOpenRead);
    // The length is given because the bytes hold zeros, at which a string made from the literal
    // alone would end. The 10 bytes are the 2 of the mark and 2 for each of a, b, carriage return
    // and line feed, low byte first; the line break is there although the memo was given only
    // "ab". The literal is split after \xFE because the letter a would otherwise be read as one
    // more hex digit.
    EXPECT_EQ(file.ReadRemaining(), std::string("\xFF\xFE"
                                                "a\0b\0\r\0\n\0",
                                                10));
}
