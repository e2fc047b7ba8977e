// Report scripts that free, clear, assign, re-parent and reload report
// objects from the engine's events and the preview's handlers. A list
// report (three rows, a page header and footer, a subreport) is prepared
// twice with the script, and after each run the mouse moves over its first
// row in the prepared pages and clicks it; every reference the objects
// publish is read back after each step. What the script may not do is
// refused or deferred with a listed error; nothing reaches freed memory,
// leaks or hangs.
//
// Input: one byte; when it is even, the rest is a PascalScript program
// as it is (the regression inputs are such programs). Otherwise the rest
// is a program of statements made from a few bytes each: an operation, a
// place (the main block or one of five handlers) and its operands.
#include "FuzzInput.h"

#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "platform/Exception.h"
#include "report/dudClass.h"
#include "report/dudEngine.h"
#include "report/dudTypInfo.h"
#include "report/preview/dudPreview.h"
#include "report/preview/dudPreviewPages.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 4;

const char* const kClasses[] = {"TdudMemoView",   "TdudChild",     "TdudUserDataSet", "TdudReportPage",
                                "TdudMasterData", "TdudSubreport", "TStringList",     "TsxXMLDocument"};
const char* const kOwners[] = {"nil", "MasterData1", "Page1", "Report", "Descricao", "PageFooter1"};
// Objects of the template a statement names besides the script's own.
const char* const kNamed[] = {"MasterData1", "Page1", "Descricao", "Report", "PageFooter1", "Sub1", "Page2"};
// Published references, as holder.property.
const char* const kReferences[] = {"Descricao.FlowTo",    "MasterData1.Child", "Report.DataSet",
                                   "MasterData1.DataSet", "Page1.DataSet",     "Sub1.Page",
                                   "Descricao.DataSet",   "PageFooter1.Child"};

// The handlers: their headers and the template events they are bound to.
struct Place {
    const char* Header;
    const char* Event; // "" for the main block
};
const Place kPlaces[] = {
    {"", ""},
    {"procedure E1(Sender: TdudComponent);", "MasterData1.OnBeforePrint := 'E1';"},
    {"procedure E2(Sender: TdudComponent);", "Descricao.OnAfterPrint := 'E2';"},
    {"procedure E3(Sender: TdudComponent);", "MasterData1.OnAfterPrint := 'E3';"},
    {"procedure E4(Sender: TdudComponent; Button, Shift: Variant; var Modified: Variant);",
     "Descricao.OnPreviewClick := 'E4';"},
    {"procedure E5(Sender: TdudComponent; Prev: Variant);", "Descricao.OnMouseEnter := 'E5';"},
};
constexpr unsigned kPlaceCount = sizeof(kPlaces) / sizeof(kPlaces[0]);

template <size_t N> const char* Pick(fuzz::Input& In, const char* const (&Names)[N]) {
    return Names[In.Pick(N)];
}

std::string Obj(fuzz::Input& In) {
    return "O" + std::to_string(In.Pick(kObjects));
}

// A component the statement acts on: one of the template's, one the script
// made, or (in a handler) the sender.
std::string Component(fuzz::Input& In, bool Handler) {
    switch (In.Pick(Handler ? 3 : 2)) {
    case 0:
        return Pick(In, kNamed);
    case 1:
        return "TdudComponent(" + Obj(In) + ")";
    default:
        return "Sender";
    }
}

std::string Statement(fuzz::Input& In, bool Handler) {
    switch (In.Pick(12)) {
    case 0: {
        const std::string o = Obj(In);
        const std::string cls = Pick(In, kClasses);
        const bool plain = cls == "TStringList" || cls == "TsxXMLDocument";
        return o + " := " + cls + ".Create" +
               (plain ? std::string() : "(" + std::string(Pick(In, kOwners)) + ")");
    }
    case 1: {
        const std::string o = Obj(In);
        return "if " + o + " <> nil then " + o + ".Free; " + o + " := nil";
    }
    case 2:
        return std::string(Pick(In, kReferences)) + " := " + Obj(In);
    case 3:
        return std::string(Pick(In, kReferences)) + " := nil";
    case 4:
        return Component(In, Handler) + ".Clear";
    case 5:
        return Component(In, Handler) + ".Parent := " + Component(In, Handler);
    case 6:
        return "S := TMemoryStream.Create; try " + Component(In, Handler) +
               ".SaveToStream(S); S.Position := 0; " + Component(In, Handler) +
               ".LoadFromStream(S) finally S.Free end";
    case 7:
        return Component(In, Handler) + ".Assign(" + Component(In, Handler) + ")";
    case 8:
        return "Report.Variables['r'] := TdudComponent(" + std::string(Pick(In, kReferences)) + ").Name";
    case 9:
        return "Report.PrepareReport";
    case 10:
        return Component(In, Handler) + ".Free";
    default:
        return "PreviewPages.ModifyObject(" + Component(In, Handler) + ")";
    }
}

std::string Generated(fuzz::Input& In) {
    std::array<std::string, kPlaceCount> bodies;
    for (int n = 0; n < 48 && !In.Empty(); ++n) {
        const unsigned place = In.Pick(kPlaceCount);
        bodies[place] += "  try " + Statement(In, place != 0) + " except end;\r\n";
    }
    std::string s = "var O0, O1, O2, O3: TObject; S: TMemoryStream;\r\n";
    for (unsigned p = 1; p < kPlaceCount; ++p)
        s += std::string(kPlaces[p].Header) + "\r\nbegin\r\n" + bodies[p] + "end;\r\n";
    s += "begin\r\n";
    for (unsigned p = 1; p < kPlaceCount; ++p)
        s += "  " + std::string(kPlaces[p].Event) + "\r\n";
    return s + bodies[0] + "end.";
}

TdudMemoView* Memo(TdudComponent* Parent, const std::string& Name, const std::string& Text, double Left) {
    auto* m = new TdudMemoView(Parent);
    m->SetName(Name);
    m->SetBounds(Left, 0, 120, 18);
    m->SetText(Text);
    return m;
}

// The list report: rows "Produto numero n" from a data set of its module.
struct ListReport {
    TComponent Module{nullptr};
    TdudReport* Report = new TdudReport(&Module);
    TdudUserDataSet* Rows = new TdudUserDataSet(&Module);

    ListReport() {
        Report->SetName("rptLista");
        Report->EngineOptions().NewSilentMode = simSilent;
        Report->EngineOptions().DestroyForms = false;
        Report->EngineOptions().ScriptTimeLimit = 2000;
        Rows->SetName("dsRows");
        Rows->SetUserName("R");
        Rows->Fields().Add("descricao");
        Rows->RangeEnd = reCount;
        Rows->RangeEndCount = 3;
        Rows->OnGetValue = [this](const std::string&, Variant& V) {
            V = Variant("Produto numero " + std::to_string(Rows->RecNo() + 1));
        };
        Report->DataSets().Add(Rows);
        auto* page = new TdudReportPage(Report);
        page->SetName("Page1");
        page->SetSizeAndDimensions(9, 210, 297);
        auto* header = new TdudPageHeader(page);
        header->SetName("PageHeader1");
        header->SetBounds(0, 0, 700, 20);
        Memo(header, "Cabecalho", "Itens", 0);
        auto* data = new TdudMasterData(page);
        data->SetName("MasterData1");
        data->SetBounds(0, 60, 700, 18);
        data->SetDataSet(Rows);
        Memo(data, "Descricao", "[R.\"descricao\"]", 0);
        auto* sub = new TdudSubreport(data);
        sub->SetName("Sub1");
        sub->SetBounds(300, 0, 100, 18);
        auto* inner = new TdudReportPage(Report);
        inner->SetName("Page2");
        sub->SetPage(inner);
        auto* footer = new TdudPageFooter(page);
        footer->SetName("PageFooter1");
        footer->SetBounds(0, 200, 700, 18);
        Memo(footer, "Pagina", "Folha [Page#]", 0);
    }
};

// Reads every reference every object of the report holds (and the class of
// what it names), as the engine and the template writer do.
void ReadReferences(TdudReport& R) {
    std::vector<TdudComponent*> all(R.AllObjects());
    all.push_back(&R);
    for (TdudComponent* c : all)
        if (const TdudClassInfo* info = dudClassInfoOf(c))
            for (const TdudPropInfo* p : info->References())
                if (TObject* o = p->GetObject(c)) (void)o->ClassName();
}

// The mouse over the first row of the first prepared page, a click, a move.
void UseThePreview(TdudReport& R) {
    auto* store = dynamic_cast<TdudPreviewPages*>(R.PreviewPages());
    if (!store || store->GetCount() == 0) return;
    TdudReportPage* page = store->GetPage(0);
    if (!page) return;
    TdudView* row = nullptr;
    for (TdudComponent* c : page->AllObjects())
        if (auto* m = dynamic_cast<TdudMemoView*>(c); m && m->Text() == "Produto numero 1") row = m;
    if (!row) return;
    const int x = static_cast<int>(page->LeftMargin * fr01cm + row->AbsLeft() + 2);
    const int y = static_cast<int>(page->TopMargin * fr01cm + row->AbsTop() + 2);
    for (TdudMouseEventType type : {meMouseMove, meClick, meMouseMove}) {
        TdudPreviewIntEventParams params;
        params.MouseEventType = type;
        store->ObjectOver(0, x, y, mbLeft, 0, 1, 0, 0, params);
    }
    store->ClearPageCache();
    store->GetPage(0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui::EnsureGuiApplication();
    dudRegisterEngine();
    dudRegisterPreviewPages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const bool generated = in.Flag();
    const std::string script = generated ? Generated(in) : in.Rest();
    try {
        auto list = std::make_unique<ListReport>();
        TdudReport& r = *list->Report;
        r.ScriptText().SetText(script);
        for (int run = 0; run < 2; ++run) {
            r.PrepareReport();
            ReadReferences(r);
            UseThePreview(r);
            ReadReferences(r);
            TStringStream saved;
            r.SaveToStream(saved);
        }
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}
