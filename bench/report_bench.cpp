// The report engine without a database: a list report of 1,000 and 10,000
// rows, plain and with a cross-tab of vertical columns beside it (pages per
// second, and the cross-tab's cost relative to the plain list in the same
// run), and saving and loading a prepared report of 1,000 pages (MB/s).
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "report/dudClass.h"
#include "report/dudEngine.h"
#include "report/preview/dudPreviewPages.h"

namespace {

// A report over a user data set of Rows rows on A4, three memos a row; with
// Columns > 0 a vertical data band over that many columns crosses the row
// band, so each row also prints one cell per column.
struct ListReport {
    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    TdudReport* Report = nullptr;
    TdudUserDataSet* Rows = nullptr;
    TdudUserDataSet* Cols = nullptr;

    ListReport(int RowCount, int Columns) {
        Report = new TdudReport(Module.get());
        Report->SetName("rptList");
        Report->EngineOptions().NewSilentMode = simSilent;
        Report->EngineOptions().DestroyForms = false;
        Rows = DataSet("dsRows", "R", RowCount);
        auto* page = new TdudReportPage(Report);
        page->SetName("Page1");
        page->SetSizeAndDimensions(9, 210, 297);
        auto* header = new TdudPageHeader(page);
        header->SetName("PageHeader1");
        header->SetBounds(0, 0, 700, 20);
        Memo(header, "Cabecalho", "Itens", 0, 300);
        auto* data = new TdudMasterData(page);
        data->SetName("MasterData1");
        data->SetBounds(0, 40, 700, 18);
        data->SetDataSet(Rows);
        Memo(data, "Codigo", "[R.\"codigo\"]", 0, 60);
        Memo(data, "Descricao", "[R.\"descricao\"]", 60, 180);
        Memo(data, "Valor", "[FormatFloat('0.00', <R.\"valor\">)]", 240, 60);
        auto* footer = new TdudPageFooter(page);
        footer->SetName("PageFooter1");
        footer->SetBounds(0, 200, 700, 18);
        Memo(footer, "Pagina", "[Page#]", 0, 100);
        if (Columns > 0) {
            Cols = DataSet("dsCols", "C", Columns);
            Memo(data, "Celula", "[R.\"codigo\"]/[C.\"codigo\"]", 300, 60);
            // The list's own columns repeat at the left of every page.
            auto* fixed = new TdudHeader(page);
            fixed->SetName("Fixas");
            fixed->Vertical = true;
            fixed->ReprintOnNewPage = true;
            fixed->SetBounds(0, 0, 300, 100);
            auto* cols = new TdudMasterData(page);
            cols->SetName("Colunas");
            cols->Vertical = true;
            cols->SetBounds(300, 0, 60, 100);
            cols->SetDataSet(Cols);
        }
    }

    TdudUserDataSet* DataSet(const std::string& Name, const std::string& Alias, int Count) {
        auto* ds = new TdudUserDataSet(Module.get());
        ds->SetName(Name);
        ds->SetUserName(Alias);
        for (const char* f : {"codigo", "descricao", "valor"})
            ds->Fields().Add(f);
        ds->RangeEnd = reCount;
        ds->RangeEndCount = Count;
        ds->OnGetValue = [ds](const std::string& Field, Variant& V) {
            const int n = ds->RecNo() + 1;
            if (Field == "codigo")
                V = Variant(n);
            else if (Field == "descricao")
                V = Variant("Produto numero " + std::to_string(n));
            else
                V = Variant(n * 1.25);
        };
        Report->DataSets().Add(ds);
        return ds;
    }

    static void Memo(TdudComponent* Parent, const std::string& Name, const std::string& Text, double Left,
                     double Width) {
        auto* m = new TdudMemoView(Parent);
        m->SetName(Name);
        m->SetBounds(Left, 0, Width, 18);
        m->SetText(Text);
    }

    TdudPreviewPages& Store() { return *dynamic_cast<TdudPreviewPages*>(Report->PreviewPages()); }
};

void RunList(benchmark::State& state, int Columns) {
    ListReport r(static_cast<int>(state.range(0)), Columns);
    int pages = 0;
    for (auto _ : state) {
        if (!r.Report->PrepareReport(true)) state.SkipWithError(r.Report->Errors().Text().c_str());
        pages = r.Store().Count();
    }
    state.counters["pages"] = pages;
    state.counters["pages/s"] = benchmark::Counter(
        static_cast<double>(pages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["us/row"] =
        benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ListPlain(benchmark::State& state) {
    RunList(state, 0);
}
BENCHMARK(BM_ListPlain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Twelve columns of 60 pixels beside the list's 300: two pages across per
// page of rows.
void BM_ListCrossTab(benchmark::State& state) {
    RunList(state, 12);
}
BENCHMARK(BM_ListCrossTab)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// ---- Prepared reports of 1,000 pages -------------------------------------------------

struct Prepared {
    // 1,000 pages: 60 rows of the list report per A4 page.
    ListReport List{60 * 1000 - 30, 0};
    std::string Bytes;
    Prepared() {
        List.Report->PrepareReport(true);
        TMemoryStream s;
        List.Store().SaveToStream(s);
        s.SetPosition(0);
        Bytes = s.ReadRemaining();
    }
};

Prepared& ThePrepared() {
    static Prepared p;
    return p;
}

void BM_PreparedSave(benchmark::State& state) {
    Prepared& p = ThePrepared();
    for (auto _ : state) {
        TMemoryStream s;
        p.List.Store().SaveToStream(s);
        benchmark::DoNotOptimize(s.Size());
    }
    state.counters["pages"] = p.List.Store().Count();
    state.SetBytesProcessed(static_cast<int64_t>(p.Bytes.size()) * state.iterations());
}
BENCHMARK(BM_PreparedSave)->Unit(benchmark::kMillisecond);

void BM_PreparedLoad(benchmark::State& state) {
    Prepared& p = ThePrepared();
    TComponent module(nullptr);
    auto* report = new TdudReport(&module);
    auto& store = *dynamic_cast<TdudPreviewPages*>(report->PreviewPages());
    for (auto _ : state) {
        TMemoryStream s;
        s.Write(p.Bytes.data(), static_cast<long long>(p.Bytes.size()));
        s.SetPosition(0);
        store.LoadFromStream(s);
        benchmark::DoNotOptimize(store.Count());
    }
    state.counters["pages"] = store.Count();
    state.SetBytesProcessed(static_cast<int64_t>(p.Bytes.size()) * state.iterations());
}
BENCHMARK(BM_PreparedLoad)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per run for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const std::string name = run.run_name.str();
            if (run.aggregate_name == "median" || (run.aggregate_name.empty() && !ms.count(name)))
                ms[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The cross-tab against the plain list at each size, and how each grows
// from 1,000 to 10,000 rows (10 is linear).
void PrintRatios(RatioReporter& r) {
    auto at = [&](const std::string& name) {
        auto it = r.ms.find(name);
        return it == r.ms.end() ? 0.0 : it->second;
    };
    std::printf("\n(ms per run)          plain   cross-tab   ratio\n");
    for (const char* rows : {"1000", "10000"}) {
        const double p = at(std::string("BM_ListPlain/") + rows),
                     c = at(std::string("BM_ListCrossTab/") + rows);
        std::printf("%6s rows      %9.1f %11.1f %7.1fx\n", rows, p, c, p > 0 ? c / p : 0.0);
    }
    const double p1 = at("BM_ListPlain/1000"), p10 = at("BM_ListPlain/10000");
    const double c1 = at("BM_ListCrossTab/1000"), c10 = at("BM_ListCrossTab/10000");
    std::printf("growth 1,000 -> 10,000 rows: plain %.1fx, cross-tab %.1fx (10x is linear)\n",
                p1 > 0 ? p10 / p1 : 0.0, c1 > 0 ? c10 / c1 : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    gui::EnsureGuiApplication();
    dudRegisterEngine();
    dudRegisterPreviewPages();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatios(reporter);
    return 0;
}
