// The order ticket from template to drawn page: the engine runs over a
// memory dataset into the real prepared pages store, and the rebuilt pages
// show the texts, positions and page counts the printer will draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "data/storage/MemDSTestSupport.h"
#include "framework/FormatSettings.h"
#include "gui/RecordingCanvas.h"
#include "report/dudClass.h"
#include "report/dudDBSet.h"
#include "report/dudEngine.h"
#include "report/preview/dudPreviewPages.h"

using namespace memdstest;

namespace {

// A fixture for a small ticket: SetUp builds the template over an empty Query, a test adds rows
// with Lines(), calls PrepareReport(), and then reads the result through OnPage() for the stored
// objects or Drawn() for what reaches the canvas. Report, Page and the dataset adapter are raw
// pointers whose lifetime hangs on Module; Query is held apart from it.
struct TicketRun : ::testing::Test {
    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    std::unique_ptr<TMemDataSet> Query;
    TdudReport* Report = nullptr;
    TdudReportPage* Page = nullptr;

    void SetUp() override {
        dudRegisterEngine();
        dudRegisterPreviewPages();
        Query = MakeDataSet({{"descricao", dtString, 40}, {"quantidade", dtInt32}, {"valortotal", dtFloat}});
        Query->SetName("qryGuia");
        Query->Open();
        Report = new TdudReport(Module.get());
        Report->SetName("rptGuia");
        Report->EngineOptions().NewSilentMode = simSilent;
        auto* ds = new TdudDBDataset(Module.get());
        ds->SetName("dudDBGuiaComanda");
        // This alias, not the component name, is what the memo expressions use, as in
        // [DS."quantidade"].
        ds->SetUserName("DS");
        ds->SetDataSet(Query.get());
        Report->DataSets().Add(ds);
        Page = new TdudReportPage(Report);
        Page->SetName("Page1");
        Page->SetSizeAndDimensions(256, 72, 60);
        // With no margins, band coordinates are page coordinates, so the tests can expect plain
        // sums such as 22 + 18 = 40.
        Page->LeftMargin = Page->RightMargin = Page->TopMargin = Page->BottomMargin = 0;
        // The tops given to the bands are places in the template only. In the output the bands
        // stack by height: the first data row lands at 22, right below the title, not at 40.
        auto* title = Band<TdudReportTitle>("ReportTitle1", 0, 22);
        Memo(title, "Titulo", "COMANDA", 0, 2, 200, 18);
        auto* data = Band<TdudMasterData>("MasterData1", 40, 18);
        data->SetDataSet(ds);
        Memo(data, "Descricao", "[DS.\"quantidade\"] x [DS.\"descricao\"]", 0, 0, 180, 18);
        // The angle brackets name a field inside a larger expression, so FormatFloat gets the
        // number itself and 2.5 comes out as 2.50.
        Memo(data, "Valor", "[FormatFloat('0.00', <DS.\"valortotal\">)]", 180, 0, 90, 18)->HAlign = haRight;
        auto* footer = Band<TdudPageFooter>("PageFooter1", 120, 18);
        // The two counters resolve at different times: Page# is filled in while the report runs,
        // but TotalPages# stays in the stored text and gets its value when the page is drawn, once
        // the count is known.
        Memo(footer, "Pagina", "[Page#] of [TotalPages#]", 0, 0, 200, 18);
    }
    // Module goes first because the adapter it owns points at Query, which lives until the fixture
    // itself is destroyed. Left to member destruction, Query would go before Module. The factories
    // are reset last, so that the registrations don't carry over into other tests.
    void TearDown() override {
        Module.reset();
        dudSetEngineFactory(nullptr);
        dudSetPreviewPagesFactory(nullptr);
    }

    template <class T> T* Band(const std::string& Name, double Top, double Height) {
        auto* b = new T(Page);
        b->SetName(Name);
        b->SetBounds(0, Top, Page->Width(), Height);
        return b;
    }
    // Font name and size are set explicitly so that the memos don't depend on a default font. The
    // memo is returned so that a caller can adjust it further, as SetUp does for the right-aligned
    // amount.
    TdudMemoView* Memo(TdudComponent* Parent, const std::string& Name, const std::string& Text, double Left,
                       double Top, double Width, double Height) {
        auto* m = new TdudMemoView(Parent);
        m->SetName(Name);
        m->SetBounds(Left, Top, Width, Height);
        m->Font().SetName("Arial");
        m->Font().SetSize(10);
        m->SetText(Text);
        return m;
    }
    // Appends N rows numbered from 1, in the field order given to MakeDataSet; row 3 is "item 3",
    // 3, 7.5. Call it before PrepareReport(), since the dataset starts empty. The cursor is put
    // back on the first row afterwards.
    void Lines(int N) {
        for (int i = 1; i <= N; ++i)
            AddRow(*Query, {Variant("item " + std::to_string(i)), i, 2.5 * i});
        Query->First();
    }
    TdudPreviewPages& Store() { return *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages()); }

    // "text@top" of the memos of that name on a rebuilt page.
    std::vector<std::string> OnPage(int Index, const std::string& Name) {
        // The top is truncated to whole pixels, and the entries keep the order of AllObjects();
        // nothing is sorted here.
        std::vector<std::string> out;
        TdudReportPage* page = Store().GetPage(Index);
        for (TdudComponent* c : page->AllObjects())
            if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Name() == Name)
                out.push_back(m->Text() + "@" + std::to_string(static_cast<int>(m->AbsTop())));
        return out;
    }
    // The texts drawn on a page, in drawing order.
    std::vector<std::string> Drawn(int Index) {
        TRecordingCanvas canvas;
        // Drawn at scale 1 with no offset.
        Store().DrawPage(Index, canvas, 1, 1, 0, 0);
        std::vector<std::string> out;
        for (const std::string& call : canvas.CallsOf("TextOut")) {
            // A recorded call carries its text in quotes at the end. The cut starts after the
            // first quote and drops the last character, the closing quote.
            const size_t q = call.find('"');
            out.push_back(call.substr(q + 1, call.size() - q - 2));
        }
        return out;
    }
};

} // namespace

TEST_F(TicketRun, EndlessTicketHasEveryLineAndGrowsToItsContents) {
    Page->EndlessHeight = true;
    Lines(3);
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors().Text();
    ASSERT_EQ(Store().Count(), 1);
    EXPECT_EQ(OnPage(0, "Titulo"), std::vector<std::string>{"COMANDA@2"});
    EXPECT_EQ(OnPage(0, "Descricao"),
              (std::vector<std::string>{"1 x item 1@22", "2 x item 2@40", "3 x item 3@58"}));
    EXPECT_EQ(OnPage(0, "Valor"), (std::vector<std::string>{"2.50@22", "5.00@40", "7.50@58"}));
    // The footer sits right below the last line; the page is as tall as
    // its contents.
    EXPECT_EQ(OnPage(0, "Pagina"), std::vector<std::string>{"1 of [TotalPages#]@76"});
    const TPoint size = Store().GetPageSize(0);
    EXPECT_EQ(size.X, static_cast<int>(std::nearbyint(72 * fr01cm)));
    // 22 for the title, 3 x 18 for the lines and 18 for the footer make 94, well short of the
    // 226.77 pixels of the template's page.
    EXPECT_EQ(size.Y, 94);
    const std::vector<std::string> drawn = Drawn(0);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "1 of 1"), drawn.end());
}

TEST_F(TicketRun, ALongTicketOnFixedPaperBreaksAndCountsItsPages) {
    Lines(12);
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors().Text();
    // 60 mm are 226.77 pixels: the title, 10 lines and the footer.
    ASSERT_EQ(Store().Count(), 2);
    // 22 + 10 x 18 + 18 = 220 fits in 226.77; an eleventh line would need 238.
    EXPECT_EQ(OnPage(0, "Descricao").size(), 10u);
    // The title is not repeated, so the second page starts with item 11 at the very top.
    EXPECT_EQ(OnPage(1, "Descricao").front(), "11 x item 11@0");
    // Page 1 must already show a total of 2, although it was laid out before the second page
    // existed.
    for (int p = 0; p < 2; ++p) {
        const std::vector<std::string> drawn = Drawn(p);
        const std::string expected = std::to_string(p + 1) + " of 2";
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), expected), drawn.end()) << expected;
    }
}

namespace {

// The application's ticket template as it is stored: a stretched master
// band holding a frame shape, bound memos and money formats.
struct GuiaComanda : ::testing::Test {
    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    std::unique_ptr<TMemDataSet> Query;
    TdudReport* Report = nullptr;
    TdudDBDataset* Adapter = nullptr;
    // Copied when the fixture is constructed, before SetUp switches the global settings, so that
    // TearDown can put them back.
    TFormatSettings Saved = FormatSettings();

    void SetUp() override {
        // The expected "R$ 6,25" depends on these settings for its currency sign and decimal
        // comma.
        FormatSettings() = TFormatSettings::Brazil();
        dudRegisterEngine();
        dudRegisterPreviewPages();
        Query = MakeDataSet({{"razaosocial", dtString, 40},
                             {"telefone", dtString, 20},
                             {"nome", dtString, 20},
                             {"quantidade", dtFloat},
                             {"valorunitario", dtFloat},
                             {"valortotal", dtFloat}});
        Query->SetName("QGuiaComanda");
        Query->Open();
        AddRow(*Query, {Variant("Bar do Zé"), Variant("(11) 5555-0000"), Variant("Mesa 5"), 2.0, 6.25, 12.5});
        Query->First();
        Report = new TdudReport(Module.get());
        Report->SetName("dudGuiaComanda");
        Report->EngineOptions().NewSilentMode = simSilent;
        Adapter = new TdudDBDataset(Module.get());
        Adapter->SetName("dudDBGuiaComanda");
        Adapter->SetUserName("GuiaComanda");
        Adapter->SetDataSet(Query.get());
        Report->DataSets().Add(Adapter);
        auto* page = new TdudReportPage(Report);
        page->SetName("Page1");
        page->SetSizeAndDimensions(256, 72, 300);
        page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 0;
        page->EndlessHeight = true;
        auto* title = new TdudReportTitle(page);
        title->SetName("ReportTitle1");
        // A title of zero height adds nothing to the page height checked in the test.
        title->SetBounds(0, 18.89765, 272.12616, 0);
        auto* band = new TdudMasterData(page);
        band->SetName("mdCabecalho");
        band->SetBounds(0, 79.37013, 272.12616, 124.72442654);
        band->SetDataSet(Adapter);
        band->Stretched = true;
        auto* shape = new TdudShapeView(band);
        shape->SetName("Shape1");
        // The shape gets no bounds of its own; the client alignment makes it fill the band.
        shape->SetAlign(baClient);
        Field(band, "PagamentosMesaemitente", "razaosocial", 0, 0, 272.12598425, 15, true)->HAlign = haCenter;
        // An empty field name leaves the memo unbound, and its text, a literal mixed with an
        // expression, is set afterwards.
        Field(band, "PagamentosMesanome", "", 0, 57.79527559, 272.12598425, 19, true)
            ->SetText("COMANDA [GuiaComanda.\"nome\"]");
        Field(band, "GuiaComandapeso", "quantidade", 3.77953, 100.16543, 79.37013, 13, false);
        for (const auto& [name, field, left] : {std::tuple{"GuiaComandapreco", "valorunitario", 90.70872},
                                                std::tuple{"GuiaComandatotal", "valortotal", 185.19697}}) {
            // Only the two amounts get a money format. The quantity has none, which is why 2.0 is
            // expected as a plain "2".
            TdudFormat& f = Field(band, name, field, left, 100.16543, 79.37013, 13, false)->DisplayFormat();
            f.Kind = fkNumeric;
            f.FormatStr = "%2.2m";
        }
        auto* footer = new TdudPageFooter(page);
        footer->SetName("PageFooter1");
        footer->SetBounds(0, 264.5671, 272.12616, 43.84251969);
    }
    void TearDown() override {
        Module.reset();
        FormatSettings() = Saved;
        dudSetEngineFactory(nullptr);
        dudSetPreviewPagesFactory(nullptr);
    }
    // Adds a memo of fixed height to the band. With a field name it is bound to the adapter and
    // its text becomes the matching expression, so "nome" gives [GuiaComanda."nome"]; without one
    // the caller supplies the text.
    TdudMemoView* Field(TdudComponent* Band, const std::string& Name, const std::string& Field, double Left,
                        double Top, double Width, int Pixels, bool Bold) {
        auto* m = new TdudMemoView(Band);
        m->SetName(Name);
        m->SetBounds(Left, Top, Width, 18.89765);
        m->Font().SetName("Arial");
        // A negative font height asks for the character height in pixels, rather than the height
        // of the whole line cell.
        m->Font().SetHeight(-Pixels);
        m->Font().SetStyle(Bold ? FontStyle(fsBold) : 0);
        if (!Field.empty()) {
            m->SetDataSet(Adapter);
            m->SetDataField(Field);
            m->SetText("[GuiaComanda.\"" + Field + "\"]");
        }
        return m;
    }
};

} // namespace

TEST_F(GuiaComanda, TheStoredTicketPrintsTheLineWithMoneyFormats) {
    ASSERT_TRUE(Report->PrepareReport(true)) << Report->Errors().Text();
    auto& store = *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages());
    ASSERT_EQ(store.Count(), 1);
    TRecordingCanvas canvas;
    store.DrawPage(0, canvas, 1, 1, 0, 0);
    std::vector<std::string> drawn;
    for (const std::string& call : canvas.CallsOf("TextOut")) {
        const size_t q = call.find('"');
        drawn.push_back(call.substr(q + 1, call.size() - q - 2));
    }
    for (const char* text : {"Bar do Zé", "COMANDA Mesa 5", "2", "R$ 6,25", "R$ 12,50"})
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), text), drawn.end()) << text;
    // The band (and its frame shape) follow the rows; the page ends below
    // the footer.
    EXPECT_EQ(canvas.CallsOf("Rectangle").size(), 1u);
    const TPoint size = store.GetPageSize(0);
    // 124.72 + 43.84 = 168.57, rounded to 169. The 300 mm of the template and the gaps between its
    // bands don't count.
    EXPECT_EQ(size.Y, static_cast<int>(std::nearbyint(124.72442654 + 43.84251969)));
}
