// The template format: a template written by hand loads into report objects
// and saves back to the same text; attribute rules of the serializer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "framework/Streams.h"
#include "report/dudClass.h"
#include "report/support/EngineFixture.h"

namespace {

// An order-ticket-like template in the serializer's own order.
const char* const kTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n"
    "<TdudReport Version=\"6.7.6\" IniFile=\"\\Software\\MicroTerminal\\Reports\" PreviewOptions.Zoom=\"1\" "
    "PrintOptions.Printer=\"Padr\xC3\xA3o\" PrintOptions.PrintOnSheet=\"0\" "
    "PrintOptions.ShowDialog=\"False\" "
    "ReportOptions.CreateDate=\"44000.5\" ReportOptions.LastChange=\"44001.25\" "
    "ScriptLanguage=\"PascalScript\" "
    "ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\">\r\n"
    "  <Datasets>\r\n"
    "    <item DataSet=\"GuiaComandaDS\" DataSetName=\"GuiaComanda\"/>\r\n"
    "  </Datasets>\r\n"
    "  <TdudDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" Width=\"1000\"/>\r\n"
    "  <TdudReportPage Name=\"Page1\" PaperWidth=\"72\" PaperHeight=\"100\" PaperSize=\"256\" "
    "LeftMargin=\"2\" "
    "RightMargin=\"2\" TopMargin=\"0\" BottomMargin=\"0\" ColumnWidth=\"0\" Frame.Typ=\"0\" "
    "EndlessHeight=\"True\">\r\n"
    "    <TdudReportTitle Name=\"ReportTitle1\" Frame.Typ=\"0\" Height=\"18.89765\" Left=\"0\" Top=\"0\" "
    "Width=\"257.00804\"/>\r\n"
    "    <TdudMasterData Name=\"MasterData1\" Frame.Typ=\"0\" Height=\"22.67718\" Left=\"0\" Top=\"37.7953\" "
    "Width=\"257.00804\" DataSet=\"GuiaComandaDS\" DataSetName=\"GuiaComanda\" RowCount=\"0\">\r\n"
    "      <TdudMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"257.00804\" Height=\"18.89765\" "
    "Font.Charset=\"1\" Font.Color=\"0\" Font.Height=\"-13\" Font.Name=\"Arial\" Font.Style=\"1\" "
    "Frame.Typ=\"8\" "
    "ParentFont=\"False\" Text=\"[GuiaComanda.&#34;quantidade&#34;] x [GuiaComanda.&#34;nome&#34;]\"/>\r\n"
    "      <TdudMemoView Name=\"Memo2\" Left=\"0\" Top=\"18.89765\" Width=\"257.00804\" Height=\"15.11812\" "
    "Frame.Typ=\"0\" HAlign=\"haRight\" Text=\"Data / Hora Impress\xC3\xA3o :[Date] [Time]\"/>\r\n"
    "    </TdudMasterData>\r\n"
    "  </TdudReportPage>\r\n"
    "</TdudReport>\r\n";

// Module is the owner passed to both the dataset and the report, which is why the tests hold them
// as plain pointers and never delete them. The dataset gets both names the template uses:
// GuiaComandaDS for the DataSet attributes and GuiaComanda for DataSetName. If either changes, the
// template below no longer resolves to this object.
struct Host : ::testing::Test {
    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    TdudUserDataSet* DataSet = nullptr;
    TdudReport* Report = nullptr;
    void SetUp() override {
        Module->SetName("DMComanda");
        DataSet = new TdudUserDataSet(Module.get());
        DataSet->SetName("GuiaComandaDS");
        DataSet->SetUserName("GuiaComanda");
        Report = new TdudReport(Module.get());
        Report->SetName("Ticket");
    }
    // Bad content does not fail here by itself. It lands in Report->Errors(), or is thrown when
    // NewSilentMode is simReThrow, so tests that expect errors set simSilent first.
    void Load(const std::string& text) {
        TStringStream in(text);
        Report->LoadFromStream(in);
    }
    std::string Save() {
        TStringStream out;
        Report->SaveToStream(out);
        return out.DataString();
    }
};

} // namespace

using TemplateFormat = Host;

// The closing comparison is byte for byte, so it covers attribute order, indentation, escapes and
// number formats as well as values. The checks before it show that the text really became objects:
// a load that merely kept the text would fail them.
TEST_F(TemplateFormat, AHandWrittenTemplateLoadsAndSavesBackUnchanged) {
    Load(kTemplate);
    EXPECT_EQ(Report->Errors().Count(), 0) << Report->Errors().Text();
    EXPECT_EQ(Report->PrintOptions().Printer, "Padr\xC3\xA3o");
    EXPECT_FALSE(Report->PrintOptions().ShowDialog);
    ASSERT_EQ(Report->DataSets().Count(), 1);
    // The template holds only the name GuiaComandaDS. Loading turns it into a pointer, and the
    // report's dataset list and the band must both end at the same object.
    EXPECT_EQ(Report->DataSets().Items(0)->DataSet(), DataSet);
    auto* band = dynamic_cast<TdudMasterData*>(Report->FindObject("MasterData1"));
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->DataSet(), DataSet);
    auto* page = dynamic_cast<TdudReportPage*>(Report->FindObject("Page1"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->PaperSize(), 256);
    // 72 mm at 96 units an inch is 72 / 25.4 * 96 = 272.126, and the page holds the whole number
    // 272.
    EXPECT_DOUBLE_EQ(page->Width(), 272);
    EXPECT_TRUE(page->EndlessHeight);
    auto* memo = dynamic_cast<TdudMemoView*>(Report->FindObject("Memo1"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->Text(), "[GuiaComanda.\"quantidade\"] x [GuiaComanda.\"nome\"]");
    // Font.Style is a set of bits written as a number, and the value 1 is bold alone.
    EXPECT_EQ(memo->Font().Style(), FontStyle(fsBold));
    EXPECT_FALSE(memo->ParentFont());
    auto* memo2 = dynamic_cast<TdudMemoView*>(Report->FindObject("Memo2"));
    EXPECT_EQ(memo2->HAlign, haRight);
    // Memo2 has no ParentFont attribute and keeps the initial true, while Memo1 must spell out
    // False. A change of that initial value would change how saved templates read.
    EXPECT_TRUE(memo2->ParentFont());
    // The data page counts as a page and comes first, so the first printed page of this template
    // has index 1.
    EXPECT_EQ(Report->Pages(0)->Name(), "Data");
    // ReportOptions.LastChange must come back as 44001.25, so saving may not put the current time
    // there.
    EXPECT_EQ(Save(), kTemplate);
}

// Three errors are expected from more than three oddities. The unknown class gives one.
// Height="abc" stands in two bands but its message is kept once. Vertical="Maybe" gives the third,
// and the unknown name Nothing.Here is passed over silently.
TEST_F(TemplateFormat, UnknownClassesAndBadValuesAreReportedOnceAndReadingGoesOn) {
    Report->EngineOptions().NewSilentMode = simSilent;
    Load("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
         "<TdudReport><TdudReportPage Name=\"Page1\">"
         "<TdudBarCodeView Name=\"B1\"><TdudMemoView Name=\"Inner\"/></TdudBarCodeView>"
         "<TdudMasterData Name=\"M1\" Height=\"abc\" Vertical=\"Maybe\" Nothing.Here=\"1\" "
         "Font.Name=\"Tahoma\"/>"
         "<TdudMasterData Name=\"M2\" Height=\"abc\" ShiftEngine=\"2\" Frame.Style=\"fsDouble\" "
         "Frame.Typ=\"5\"/>"
         "</TdudReportPage></TdudReport>");
    const TStringList& errors = Report->Errors();
    EXPECT_EQ(errors.Count(), 3) << errors.Text();
    EXPECT_GE(errors.IndexOf("Cannot find class TdudBarCodeView"), 0);
    EXPECT_EQ(Report->FindObject("B1"), nullptr);
    // An element of an unknown class is dropped with all it contains, even though Inner is of a
    // known class. Reading then goes on with its next sibling.
    EXPECT_EQ(Report->FindObject("Inner"), nullptr);
    auto* m1 = dynamic_cast<TdudBand*>(Report->FindObject("M1"));
    ASSERT_NE(m1, nullptr);
    // Font.Name stands after the bad values in the same element, so a bad value costs only its own
    // attribute.
    EXPECT_EQ(m1->Font().Name(), "Tahoma");
    auto* m2 = dynamic_cast<TdudBand*>(Report->FindObject("M2"));
    ASSERT_NE(m2, nullptr);
    // ShiftEngine is given by number and Frame.Style by name, and both forms must work. Frame.Typ
    // is a set of bits: 5 is 1 + 4, the left and top lines, without the 2 of the right one.
    EXPECT_EQ(m2->ShiftEngine, seDontShift);
    EXPECT_EQ(m2->Frame().Style(), fsDouble);
    EXPECT_TRUE(m2->Frame().Has(ftLeft));
    EXPECT_TRUE(m2->Frame().Has(ftTop));
    EXPECT_FALSE(m2->Frame().Has(ftRight));
}

// A page's column count no page holds (one column of a millimetre at
// least) is refused as a paper side out of range is, and the rest loads:
// fifty million columns held the thread 30 s and took 2.65 GB, also for a
// template only loaded and saved.
TEST_F(TemplateFormat, AColumnCountNoPageHoldsIsRefusedAndTheRestLoads) {
    Report->EngineOptions().NewSilentMode = simSilent;
    // The bound is the paper width less both margins, at one column a millimetre. The template
    // gives no PaperWidth, so a new page's 210 counts: 210 - 10 - 10 = 190. The values tried are
    // far above it, below zero, and the first one past it.
    for (const char* count : {"50000000", "-1", "191"}) {
        SCOPED_TRACE(count);
        Load(std::string("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
                         "<TdudReport><TdudReportPage Name=\"Page1\" LeftMargin=\"10\" RightMargin=\"10\" "
                         "Columns=\"") +
             count + "\" TopMargin=\"7\"/></TdudReport>");
        // The same report is loaded on each pass and one error is expected each time, so a load
        // must start with an empty error list.
        ASSERT_EQ(Report->Errors().Count(), 1) << Report->Errors().Text();
        EXPECT_EQ(Report->Errors()[0],
                  std::string("Invalid property value Columns=\"") + count + "\" (0 to 190)");
        auto* page = dynamic_cast<TdudReportPage*>(Report->FindObject("Page1"));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Columns(), 0);
        EXPECT_EQ(page->ColumnPositions().Count(), 0);
        EXPECT_DOUBLE_EQ(page->TopMargin, 7);
        // The refused count leaves the page at 0, which is not written, so the bad value does not
        // return in the saved template.
        EXPECT_EQ(Save().find("Columns="), std::string::npos);
    }
    // The bound itself is accepted, and each of the 190 columns gets its own position.
    Load("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
         "<TdudReport><TdudReportPage Name=\"Page1\" LeftMargin=\"10\" RightMargin=\"10\" "
         "Columns=\"190\"/></TdudReport>");
    EXPECT_EQ(Report->Errors().Count(), 0) << Report->Errors().Text();
    EXPECT_EQ(dynamic_cast<TdudReportPage*>(Report->FindObject("Page1"))->ColumnPositions().Count(), 190);
}

// The page's start tag is closed by the report's end tag, which is a syntax error and not a bad
// value. One message stands for the whole file, and no details of single elements are added.
TEST_F(TemplateFormat, MalformedXmlIsReportedAndLeavesAClearedReport) {
    Report->EngineOptions().NewSilentMode = simSilent;
    Load("<?xml version=\"1.0\" encoding=\"utf-8\" "
         "standalone=\"no\"?><TdudReport><TdudReportPage></TdudReport>");
    ASSERT_EQ(Report->Errors().Count(), 1);
    EXPECT_EQ(Report->Errors()[0], "Invalid file format");
    // In this mode the load still gathers its errors, then throws them as one exception: a heading
    // line, then the messages after a CR LF.
    Report->EngineOptions().NewSilentMode = simReThrow;
    TStringStream bad("not xml");
    try {
        Report->LoadFromStream(bad);
        FAIL() << "no exception in re-throw mode";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "The following error(s) have occured:\r\nInvalid file format");
    }
}

// What a template holds comes back when it is loaded, and saving the loaded
// report gives the same template: values a new report or object holds
// otherwise, a data component's place, a size that is no number.
TEST_F(TemplateFormat, ASavedTemplateReadsBackAsItWasSaved) {
    // Make fills a cleared report and Check looks at the same report after it was saved and
    // loaded. Check must not change anything, because the report is saved once more after it.
    struct Case {
        const char* Name;
        std::function<void(TdudReport&)> Make;
        std::function<void(TdudReport&)> Check;
    } cases[] = {
        {"a BasicScript report without a script",
         [](TdudReport& r) {
             // A new report starts with a PascalScript program, so both steps are needed to reach
             // the state tested. On loading, the empty script has to be told apart from one that
             // was never mentioned, or the initial program would stay.
             r.SetScriptLanguage("BasicScript");
             r.ScriptText().Clear();
         },
         [](TdudReport& r) {
             EXPECT_EQ(r.ScriptLanguage(), "BasicScript");
             EXPECT_EQ(r.ScriptText().Count(), 0);
         }},
        {"a JScript report without a script",
         [](TdudReport& r) {
             r.SetScriptLanguage("JScript");
             r.ScriptText().Clear();
         },
         [](TdudReport& r) {
             EXPECT_EQ(r.ScriptLanguage(), "JScript");
             EXPECT_EQ(r.ScriptText().Count(), 0);
         }},
        {"a data component on the data page",
         [](TdudReport& r) {
             // The report was just cleared, so the data page made here is its first object, and
             // Objects()[0] can serve as the parent of both datasets.
             r.EnsureDataPage();
             auto* rows = new TdudUserDataSet(r.Objects()[0]);
             rows->SetName("Linhas");
             rows->SetBounds(40, 64, 28, 28);
             auto* more = new TdudUserDataSet(r.Objects()[0]);
             more->SetName("Totais");
             more->SetBounds(300, 200, 28, 28);
         },
         [](TdudReport& r) {
             // ASSERT_ macros return from this lambda only. When one fails, the loop still makes
             // the second save and goes on to the next case.
             ASSERT_NE(r.FindObject("Linhas"), nullptr);
             EXPECT_DOUBLE_EQ(r.FindObject("Linhas")->Left(), 40);
             EXPECT_DOUBLE_EQ(r.FindObject("Linhas")->Top(), 64);
             EXPECT_DOUBLE_EQ(r.FindObject("Totais")->Left(), 300);
             EXPECT_DOUBLE_EQ(r.FindObject("Totais")->Top(), 200);
         }},
        {"a size that is no number, kept as 0",
         [](TdudReport& r) {
             // NaN and infinity have no number text that could be read back. Both are saved as 0,
             // and the load must report no error for them.
             auto* page = new TdudReportPage(&r);
             page->SetName("Page1");
             auto* band = new TdudReportTitle(page);
             band->SetName("Titulo");
             auto* memo = new TdudMemoView(band);
             memo->SetName("Memo1");
             memo->SetBounds(0, 0, std::nan(""), 18);
             band->SetHeight(std::numeric_limits<double>::infinity());
         },
         [](TdudReport& r) {
             ASSERT_NE(r.FindObject("Memo1"), nullptr);
             EXPECT_EQ(r.FindObject("Memo1")->Width(), 0);
             EXPECT_EQ(r.FindObject("Titulo")->Height(), 0);
             EXPECT_EQ(r.Errors().Count(), 0) << r.Errors().Text();
         }},
        // Read back, a final line break adds no line: the script's empty
        // last line went at each save and load.
        {"a script ending with an empty line",
         [](TdudReport& r) {
             // Joined by single breaks, these three lines are "begin", "end." and a final break,
             // which reads back as two lines. The saved text therefore has to carry one more break
             // for the count to stay at 3.
             r.ScriptText().SetLines({"begin", "end.", ""});
             r.EngineOptions().NewSilentMode = simSilent;
         },
         [](TdudReport& r) {
             ASSERT_EQ(r.ScriptText().Count(), 3);
             EXPECT_EQ(r.ScriptText()[2], "");
         }},
        {"a script of one empty line", [](TdudReport& r) { r.ScriptText().SetLines({""}); },
         [](TdudReport& r) { EXPECT_EQ(r.ScriptText().Count(), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // All cases share one report, so whatever the last one left must go before the next is
        // built.
        Report->Clear();
        c.Make(*Report);
        Report->EnsureDataPage(); // as every loaded report has it
        const std::string saved = Save();
        Load(saved);
        c.Check(*Report);
        // The second save must equal the first, which also catches a value that drifts with each
        // load but that Check does not look at.
        EXPECT_EQ(Save(), saved);
    }
}

// Each attribute is written with a space before it, so the result can follow a tag name directly.
// A new frame writes Typ even at 0 but leaves out its other values until they change.
TEST(SerializerAttributes, DefaultsAreLeftOutUnlessAskedAndFloatsAlwaysWritten) {
    TdudFrame frame;
    TdudXMLSerializer s(nullptr);
    EXPECT_EQ(s.ObjToXML(&frame), " Typ=\"0\"");
    frame.SetWidth(2);
    frame.SetStyle(fsDash);
    // The bits of the two lines add up: left is 1 and bottom is 8, which gives the 9 expected
    // below.
    frame.SetTyp(dudBit(ftLeft) | dudBit(ftBottom));
    EXPECT_EQ(s.ObjToXML(&frame), " Style=\"fsDash\" Typ=\"9\" Width=\"2\"");
    s.SerializeDefaultValues = true;
    EXPECT_EQ(s.ObjToXML(&frame),
              " Color=\"0\" DropShadow=\"False\" ShadowColor=\"0\" Style=\"fsDash\" Typ=\"9\" Width=\"2\"");
    // New fills write these values although nobody set them, so an unchanged value is not always a
    // left-out one. It depends on the property.
    TdudGradientFill fill;
    TdudXMLSerializer plain(nullptr);
    EXPECT_EQ(plain.ObjToXML(&fill), " GradientStyle=\"gsHorizontal\"");
    TdudGlassFill glass;
    EXPECT_EQ(plain.ObjToXML(&glass), " Color=\"8421504\" Blend=\"0.5\"");
}

TEST(SerializerAttributes, AgainstAnAncestorOnlyDifferencesAreWritten) {
    TdudMemoView memo(nullptr), ancestor(nullptr);
    memo.SetBounds(1, 2, 3, 4);
    ancestor.SetBounds(1, 2, 3, 4);
    memo.SetText("same");
    ancestor.SetText("same");
    TdudXMLSerializer s(nullptr);
    // Given an ancestor, the comparison is with its values and not with the defaults. Even
    // Frame.Typ, written for a lone object at 0, is absent when both agree.
    EXPECT_EQ(s.ObjToXML(&memo, "", &ancestor), "");
    // The line break at the end of the text is not written, so "line" plus CR LF is saved as
    // "line". The emptied TagStr gives no attribute either, although the ancestor holds "tag".
    memo.SetText("line\r\n");
    memo.SetTagStr("");
    ancestor.SetTagStr("tag");
    memo.SetLeft(5);
    EXPECT_EQ(s.ObjToXML(&memo, "", &ancestor), " Left=\"5\" Text=\"line\"");
}

// Blanks around the equals sign, a decimal comma ("7,5" is 7.5) and the short names l for Left and
// x for the text are all accepted. The unknown Bogus.Name is skipped and counts as no error.
TEST(SerializerAttributes, ReadingAcceptsEnumerationsByNumberOrNameAndDottedNames) {
    TdudMemoView memo(nullptr);
    TdudXMLSerializer s(nullptr);
    s.XMLToObj("HAlign=\"2\" VAlign = \"vaCenter\" Frame.Typ=\"15\" Font.Name=\"Tahoma\" l=\"7,5\" "
               "x=\"a&#13;&#10;b\" Bogus.Name=\"1\"",
               &memo);
    EXPECT_EQ(memo.HAlign, haCenter);
    EXPECT_EQ(memo.VAlign, vaCenter);
    EXPECT_EQ(memo.Frame().Typ(), 15u);
    EXPECT_EQ(memo.Font().Name(), "Tahoma");
    EXPECT_DOUBLE_EQ(memo.Left(), 7.5);
    EXPECT_EQ(memo.Memo().Count(), 2);
    EXPECT_EQ(s.Errors.Count(), 0);
    // An unknown enumeration name leaves the property as it was, here haCenter from the first
    // call, and adds one error.
    s.XMLToObj("HAlign=\"haNowhere\"", &memo);
    EXPECT_EQ(memo.HAlign, haCenter);
    EXPECT_EQ(s.Errors.Count(), 1);
}

TEST(SerializerAttributes, OneObjectTextFormsRoundTrip) {
    TdudReport report(nullptr);
    auto* page = new TdudReportPage(&report);
    auto* band = new TdudMasterData(page);
    band->SetName("Band1");
    band->SetBounds(0, 10, 200, 30);
    band->Stretched = true;
    TdudXMLSerializer s(nullptr);
    std::string text = s.WriteComponentStr(band);
    // This form starts with the class name and no angle bracket: 14 letters and a blank make the
    // 15 characters compared. ReadComponentStr needs the name to know what to create.
    EXPECT_EQ(text.compare(0, 15, "TdudMasterData "), 0);
    TdudComponent* copy = s.ReadComponentStr(page, text);
    auto* b2 = dynamic_cast<TdudMasterData*>(copy);
    ASSERT_NE(b2, nullptr);
    EXPECT_TRUE(b2->Stretched);
    EXPECT_DOUBLE_EQ(b2->Height(), 30);
    // Blank text means no object and is no error. An unknown class is thrown here, whereas loading
    // a whole report puts it in the error list.
    EXPECT_EQ(s.ReadComponentStr(page, "  "), nullptr);
    EXPECT_THROW(s.ReadComponentStr(page, "TdudNoSuchThing Left=\"1\""), EClassNotFound);
}

TEST(SerializerAttributes, ExtraValuesTravelAsPropData) {
    TdudReport report(nullptr);
    auto* page = new TdudDataPage(&report);
    auto* ds = new TdudUserDataSet(page);
    ds->SetBounds(64, 20, 28, 28);
    TdudXMLSerializer s(nullptr);
    std::string text = s.ObjToXML(ds);
    size_t p = text.find("PropData=\"");
    ASSERT_NE(p, std::string::npos) << text;
    TdudUserDataSet other(nullptr);
    // Only the text from PropData onward is passed on, so nothing written before it can have
    // supplied the position.
    s.XMLToObj(text.substr(p), &other);
    EXPECT_DOUBLE_EQ(other.Left(), 64);
    EXPECT_DOUBLE_EQ(other.Top(), 20);
}

namespace {

using TemplateRoundTrip = enginetest::EngineFixture;

} // namespace

// A report without a script (in PascalScript and C++Script it needs its
// begin end. or braces) is saved and loaded in its own language: given the
// PascalScript program a new report holds, it no longer prepared.
TEST_F(TemplateRoundTrip, AReportWithoutAScriptPreparesAfterASaveAndLoad) {
    Paper(72, 100, true);
    Memo(Band<TdudReportTitle>("ReportTitle1", 0, 20), "Titulo", "COMANDA", 0, 0, 200, 18);
    // The second language runs on the report as the first pass left it, loaded and prepared, so
    // changing the language of a used report is covered too.
    for (const char* language : {"BasicScript", "JScript"}) {
        SCOPED_TRACE(language);
        Report->SetScriptLanguage(language);
        Report->ScriptText().Clear();
        TStringStream out;
        Report->SaveToStream(out);
        TStringStream in(out.DataString());
        Report->LoadFromStream(in);
        EXPECT_EQ(Report->ScriptLanguage(), language);
        EXPECT_EQ(Report->ScriptText().Count(), 0);
        ASSERT_TRUE(Prepare());
        // One text from the first prepared page shows that the title band printed exactly once.
        EXPECT_EQ(Texts(0, "Titulo"), std::vector<std::string>{"COMANDA"});
    }
}
