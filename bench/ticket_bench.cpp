// The order ticket's cost: one ticket split into its query, preparation,
// layout and printing to PDF; a long list report (pages per second, and
// whether time grows linearly with the rows); memory and temporary files
// over 10,000 tickets; and how long printing a ticket holds the main
// thread while 20 simulated terminals key lines.
//
// Needs the test database: $TESTDB_ENV, or a private cluster started with
// scripts/testdb for the run. Printing goes to a PDF file through a printer
// of the bench's own, so no print server is needed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/GuiaComanda.h"
#include "app/UFuncoes.h"
#include "app/uDMComanda.GuiaComanda.h"
#include "app/uDMComanda.h"
#include "app/uPrincipal.h"
#include "data/access/Uni.h"
#include "framework/FormatSettings.h"
#include "gui/Printers.h"
#include "platform/Dispatcher.h"
#include "platform/Process.h"
#include "report/dudClass.h"
#include "report/dudDBSet.h"
#include "report/dudEngine.h"
#include "report/preview/dudPreviewPages.h"
#include "report/preview/dudPrinter.h"
#include "simulator/TerminalSimulator.h"
#include "support/TestDb.h"
#include "support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady-clock interval to fractional seconds; callers multiply by 1e3 for
// milliseconds, so 0.0025 s becomes 2.5 ms.
double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string SourceDir() {
    return testsupport::SourceDir();
}

// ---- The world the bench runs in ----------------------------------------------

// A printer of the bench's own: it answers like a 203-dpi roll printer and
// writes its jobs to the output file the print options name.
class PdfPrinter : public TdudPrinter {
public:
    using TdudPrinter::TdudPrinter;

protected:
    // Answers from constants, so nothing can fail and Error stays untouched. One paper, A4 in
    // millimetres, is both the whole paper list and the default.
    bool ReadCapabilities(gui::PrinterCapabilities& Caps, std::string& Error) override {
        (void)Error;
        Caps.DpiX = Caps.DpiY = 203;
        gui::PrinterPaper a4;
        a4.Media = "iso_a4_210x297mm";
        a4.Name = "A4";
        a4.Width = 210;
        a4.Height = 297;
        Caps.Papers = {a4};
        Caps.Defaults.Media = a4.Media;
        Caps.Defaults.Width = 210;
        Caps.Defaults.Height = 297;
        return true;
    }
};

const char* const kPrinter = "bench-pdf";

// Replaces the program's printer list with one built on three callbacks. The only name it lists is
// also the default, so a job sent to kPrinter ends in a PdfPrinter. Stop() takes the list away
// again.
void UsePdfPrinter() {
    preview_detail::PrinterSystem s;
    s.EnumPrinters = [] { return std::vector<std::string>{kPrinter}; };
    s.DefaultPrinter = [] { return std::string(kPrinter); };
    s.CreatePrinter = [](const std::string& Name,
                         const std::string& Port) -> std::unique_ptr<TdudCustomPrinter> {
        return std::make_unique<PdfPrinter>(Name, Port);
    };
    dudSetPrinters(std::make_unique<TdudPrinters>(s));
}

// The database (given or private), the program's data modules on it, and a
// temporary folder of the run's own (TMPDIR), so its files can be counted.
struct World {
    // Members are destroyed in reverse order, so the folder outlives the data modules and the
    // ticket that are declared after it.
    testsupport::TempDir Root;
    std::string DbDir, TempFolder, Pdf;
    // True only when Start() launched the cluster itself. Stop() shuts the cluster down only then;
    // a database named by the environment keeps running.
    bool OwnDb = false;
    testsupport::ReservedPort Reserved;
    int Port = 0;
    std::unique_ptr<TDMComanda> DM;
    std::unique_ptr<TDMPedidoVenda> DMPedidoVenda;
    std::unique_ptr<TGuiaComanda> Guia;
    // Key of the one order line that Start() inserts. The ticket benchmarks and the steady-state
    // run print this same line over and over.
    int Sequencia = 0;

    // Builds the world in dependency order: database, environment, settings files, data modules,
    // connection, printer, ticket. On false the caller still has to call Stop(), because a private
    // cluster may already be running.
    bool Start() {
        TempFolder = Root.File("tmp");
        DbDir = Root.File("db");
        std::filesystem::create_directories(TempFolder);
        std::filesystem::create_directories(DbDir);
        Pdf = Root.File("ticket.pdf");
        // An empty variable counts as unset, so both cases lead to a private cluster.
        if (!std::getenv("TESTDB_ENV") || !*std::getenv("TESTDB_ENV")) {
            std::string error, output;
            if (platform::RunProgram({SourceDir() + "/scripts/testdb", "start", DbDir}, &error, &output) !=
                0) {
                std::fprintf(stderr, "ticket_bench: no database: %s%s\n", error.c_str(), output.c_str());
                return false;
            }
            // Must be set before the first TestDb() call below, which supplies the host, names and
            // passwords written to the settings file.
            setenv("TESTDB_ENV", (DbDir + "/env").c_str(), 1);
            OwnDb = true;
        }
        // Set after the private cluster has started, so the server does not inherit the folder and
        // its own temporary files stay out of the count.
        setenv("TMPDIR", TempFolder.c_str(), 1);

        // The main thread becomes the one that runs dispatched work; KeyLines() later drives it
        // through RunUntil().
        platform::Dispatcher::Instance().BindToCurrentThread();
        SetDefaultFormatSettings(TFormatSettings::Brazil());
        const auto& db = testsupport::TestDb();
        // The same port goes into MicroTerminal.ini for the program and into the simulators'
        // options, so both sides meet without a fixed number.
        Port = Reserved.Number();
        {
            // The inner block closes the stream, which flushes the file to disk before the data
            // modules are created.
            std::ofstream ini(Root.File("arquivo.ini"));
            ini << "[bd]\nhost=" << db.Host << "\nnome=" << db.Database
                << "\n[dadosbanco]\nlogin=" << db.ScramUser << "\nsenha=" << db.ScramPassword << "\n";
        }
        {
            std::ofstream ini(Root.File("MicroTerminal.ini"));
            ini << "[Terminal]\nModelo=mtrPMTG\nPorta=" << Port << "\nTimeOut=3000\n";
        }
        // The settings folder has to point at the two files just written before the data modules
        // are built and the connection is opened.
        app_detail::SetPastaConfiguracao(Root.Path());
        ResetData();
        DM = std::make_unique<TDMComanda>();
        DMPedidoVenda = std::make_unique<TDMPedidoVenda>(*DM);
        // The log would grow with every key of the stall run.
        DM->RUDUMicroTerminal->OnGravarLog = [](TObject*, const std::string&, bool& tratado) {
            tratado = true;
        };
        if (!ConectarBanco()) return false;
        UsePdfPrinter();
        Guia = TGuiaComanda::Instala(*DM);
        // Every ticket goes to this one path. It lies in Root rather than in TempFolder, so the
        // PDF itself is not counted among the temporary files.
        Guia->dudGuiaComanda().PrintOptions().PrintToFileName = Pdf;
        // The inserted line is consistent in itself: 2.5 units at 4 make the total of 10. The
        // statement returns the generated key as text, and std::stoi throws if no number comes
        // back.
        Sequencia = std::stoi(testsupport::RunSuperuserSql(
            "insert into pedido (codpedido, dataemisao, datasaida, horasaida, codmesa) values "
            "(900, current_date, current_date, '12:00', 10); "
            "insert into produtopedido (codproduto, codpedido, quantidade, valorunitario, valortotal, "
            "codprodutopedido) values (123, 900, 2.5, 4, 10, 1) returning sequencia"));
        return true;
    }

    // Empties the listed tables and loads the demo data over them, with the identity counters
    // started again. This also happens to a database given through TESTDB_ENV, so whatever those
    // tables held there is lost.
    static void ResetData() {
        std::ifstream in(SourceDir() + "/tests/fixtures/demo-data.sql");
        std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        testsupport::RunSuperuserSql(
            "truncate microterminal, mesa, pedido, produtopedido, produto, codigobarra, unidademedida, "
            "aliquotaecf, funcionario, vendedor, configuracao, configuracao2, solicitacaoconta, entrega, "
            "alertasonoro, emitente, entregador, pedidovenda restart identity;");
        testsupport::RunSuperuserSql(demo);
    }

    // The ticket and the sales module were built on *DM, so they go before it, and the cluster
    // stops last, once its users are gone. Resetting empty pointers does nothing, which lets this
    // run after a Start() that broke off halfway.
    void Stop() {
        Guia.reset();
        DMPedidoVenda.reset();
        DM.reset();
        dudSetPrinters(nullptr);
        app_detail::SetPastaConfiguracao("");
        if (OwnDb) platform::RunProgram({SourceDir() + "/scripts/testdb", "stop", DbDir});
    }
};

// Benchmark functions receive only their State, so they reach the world through this pointer. It
// does not own the object: main() sets it to a local variable before any benchmark runs.
World* TheWorld = nullptr;

// Gives access to page caching, drawing and counting, which the benchmarks need. The report must
// keep its pages in a TdudPreviewPages, since the result of the cast is dereferenced directly.
TdudPreviewPages& Store(TdudReport& Report) {
    return *dynamic_cast<TdudPreviewPages*>(Report.PreviewPages());
}

// ---- One ticket, step by step -----------------------------------------------------

void BM_TicketQuery(benchmark::State& state) {
    TUniQuery& q = *TheWorld->DM->QGuiaComanda;
    for (auto _ : state) {
        // Closing first makes each iteration run the statement again; Open() on a dataset that is
        // already open would have nothing to do.
        q.Close();
        q.ParamByName("sequencia")->SetAsInteger(TheWorld->Sequencia);
        q.Open();
        // Passing the count to DoNotOptimize keeps the compiler from treating the result as
        // unused.
        benchmark::DoNotOptimize(q.RecordCount());
    }
}
BENCHMARK(BM_TicketQuery)->Unit(benchmark::kMicrosecond);

void BM_TicketPrepare(benchmark::State& state) {
    TdudReport& report = TheWorld->Guia->dudGuiaComanda();
    // Selecting the order line happens once, outside the loop, so the time covers only
    // PrepareReport().
    TheWorld->Guia->Preparar(TheWorld->Sequencia);
    for (auto _ : state)
        benchmark::DoNotOptimize(report.PrepareReport(true));
}
BENCHMARK(BM_TicketPrepare)->Unit(benchmark::kMicrosecond);

// Rebuilding the prepared page and laying its texts out at the printer's
// resolution, on the printer's measuring canvas (nothing is written).
void BM_TicketLayout(benchmark::State& state) {
    TdudReport& report = TheWorld->Guia->dudGuiaComanda();
    TheWorld->Guia->Preparar(TheWorld->Sequencia);
    TdudPreviewPages& store = Store(report);
    TdudCustomPrinter& printer = *dudPrinters()->Printer();
    // Page coordinates are taken at 96 to the inch. At 203 dpi the scale is 203 / 96, about 2.11,
    // so a text at 100 is drawn near dot 211.
    const double scale = printer.DPI().X / 96.0;
    for (auto _ : state) {
        // Without clearing the cache, iterations after the first could draw a page that is already
        // built, and the rebuilding would drop out of the time.
        store.ClearPageCache();
        store.DrawPage(0, printer.Canvas(), scale, scale, 0, 0);
    }
}
BENCHMARK(BM_TicketLayout)->Unit(benchmark::kMicrosecond);

void BM_TicketPrint(benchmark::State& state) {
    TdudReport& report = TheWorld->Guia->dudGuiaComanda();
    TheWorld->Guia->Preparar(TheWorld->Sequencia);
    // These options stay on the shared report after the benchmark ends. The dialog is switched off
    // because the loop must run without anyone to answer it.
    report.PrintOptions().Printer = kPrinter;
    report.PrintOptions().ShowDialog = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(report.Print());
}
BENCHMARK(BM_TicketPrint)->Unit(benchmark::kMicrosecond);

// The whole road as TProdutoPedido.Imprimir takes it.
void BM_TicketWhole(benchmark::State& state) {
    for (auto _ : state)
        TheWorld->Guia->Imprimir(TheWorld->Sequencia, kPrinter);
}
BENCHMARK(BM_TicketWhole)->Unit(benchmark::kMicrosecond);

// ---- A long list report ---------------------------------------------------------------

// An A4 list of N products over a query of the same connection: a header,
// one line per row with a money format, page numbers in the footer.
struct ListReport {
    // Owner of the dataset and the report created below, which is why the constructor uses plain
    // new and nothing here deletes them.
    std::unique_ptr<TComponent> Module = std::make_unique<TComponent>(nullptr);
    std::unique_ptr<TUniQuery> Query;
    TdudReport* Report = nullptr;

    // Builds the whole report in code: dataset, page, bands, then the memos on the bands. It takes
    // the connection from TheWorld, so the world must have been started, and the query stays
    // closed until Open() gives it a row count.
    ListReport() {
        Module->SetName("ListModule");
        Query = std::make_unique<TUniQuery>(nullptr);
        Query->SetConnection(TheWorld->DM->UniConexao.get());
        // The rows come from generate_series, not from a table, so a run can have any length. Row
        // 4 reads "Produto 4" with the value 4 * 1.25 = 5.00.
        Query->SQL().SetText("select g as codigo, 'Produto ' || g as descricao, g * 1.25 as valor "
                             "from generate_series(1, :n) g");
        auto* ds = new TdudDBDataset(Module.get());
        ds->SetName("dsLista");
        ds->SetUserName("Lista");
        ds->SetDataSet(Query.get());
        Report = new TdudReport(Module.get());
        Report->SetName("rptLista");
        // Progress display and messages are turned off so that neither interrupts an unattended
        // run or adds to its time.
        Report->ShowProgress = false;
        Report->EngineOptions().NewSilentMode = simSilent;
        Report->DataSets().Add(ds);
        auto* page = new TdudReportPage(Report);
        page->SetName("Page1");
        page->SetSizeAndDimensions(9, 210, 297);
        auto* header = new TdudPageHeader(page);
        header->SetName("Cabecalho");
        header->SetBounds(0, 0, page->Width(), 24);
        Memo(header, "Titulo", "LISTA DE PRODUTOS", 0, 500);
        auto* data = new TdudMasterData(page);
        data->SetName("Linhas");
        // The band is 18 high, exactly the height Memo() gives its texts, so rows follow each
        // other without a gap. The band tops 0, 40 and 100 keep header, data and footer in order.
        data->SetBounds(0, 40, page->Width(), 18);
        data->SetDataSet(ds);
        Memo(data, "Codigo", "[Lista.\"codigo\"]", 0, 80);
        Memo(data, "Descricao", "[Lista.\"descricao\"]", 90, 300);
        // The columns leave gaps of 10: the code covers 0 to 80, the description 90 to 390 and the
        // value 400 to 520, where right alignment lines up the decimals.
        TdudMemoView* valor = Memo(data, "Valor", "[Lista.\"valor\"]", 400, 120);
        valor->DisplayFormat().Kind = fkNumeric;
        valor->DisplayFormat().FormatStr = "%2.2m";
        valor->HAlign = haRight;
        auto* footer = new TdudPageFooter(page);
        footer->SetName("Rodape");
        footer->SetBounds(0, 100, page->Width(), 20);
        Memo(footer, "Pagina", "Página [Page#]", 0, 200);
    }
    // Creates a text on the given band, which becomes its owner, and returns it so the caller can
    // refine it, as the value column does. A negative font height means character height: 13 units
    // at 96 to the inch are 13 * 72 / 96 = 9.75 points.
    TdudMemoView* Memo(TdudComponent* Band, const std::string& Name, const std::string& Text, double Left,
                       double Width) {
        auto* m = new TdudMemoView(Band);
        m->SetName(Name);
        m->SetBounds(Left, 0, Width, 18);
        m->Font().SetName("Arial");
        m->Font().SetHeight(-13);
        m->SetText(Text);
        return m;
    }
    // Reruns the query for a new number of rows. Call it before PrepareReport(), because the
    // report reads whatever this query has open.
    void Open(int Rows) {
        Query->Close();
        Query->ParamByName("n")->SetAsInteger(Rows);
        Query->Open();
    }
};

// Points to the list in main() only while the block around the benchmarks runs, and is null before
// and after it. The list benchmarks and ReportGrowth() depend on it.
ListReport* TheList = nullptr;

void BM_ListReportPrepare(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    // The query is opened before the loop, so the server's work of producing the rows is not part
    // of the preparation time.
    TheList->Open(rows);
    int pages = 0;
    for (auto _ : state) {
        if (!TheList->Report->PrepareReport(true)) state.SkipWithError("the list did not prepare");
        pages = Store(*TheList->Report).Count();
    }
    state.counters["pages"] = pages;
    // This flag multiplies the value by the number of iterations before dividing by the time. With
    // 20 pages, 10 iterations and 2 seconds it gives 100 pages/s; a plain rate would give 10.
    state.counters["pages/s"] = benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ListReportPrepare)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ListReportPrint(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    TheList->Open(rows);
    // Prepared once up front, so the loop times only the printing of finished pages.
    TheList->Report->PrepareReport(true);
    const int pages = Store(*TheList->Report).Count();
    TheList->Report->PrintOptions().Printer = kPrinter;
    TheList->Report->PrintOptions().ShowDialog = false;
    TheList->Report->PrintOptions().PrintToFileName = TheWorld->Root.File("list.pdf");
    for (auto _ : state)
        benchmark::DoNotOptimize(TheList->Report->Print());
    state.counters["pages"] = pages;
    state.counters["pages/s"] = benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate);
}
// With a single iteration the figures describe one print of the 10,000-row list, not an average.
BENCHMARK(BM_ListReportPrint)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// How the preparation time grows from 1,000 to 10,000 rows: seconds per
// row at each size against the 1,000-row run (1.0 is linear).
void ReportGrowth() {
    std::printf("\nList report growth (preparation, best of 3)\n");
    std::printf("%8s %8s %10s %12s %10s\n", "rows", "pages", "seconds", "us/row", "vs 1,000");
    double reference = 0;
    for (int rows : {1000, 2000, 5000, 10000}) {
        TheList->Open(rows);
        // Larger than any real run, so the first measurement always replaces it. Keeping the best
        // of three drops runs slowed by other work on the machine.
        double best = 1e9;
        int pages = 0;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = Clock::now();
            TheList->Report->PrepareReport(true);
            best = std::min(best, Seconds(Clock::now() - t0));
            pages = Store(*TheList->Report).Count();
        }
        // Microseconds per row: 0.5 s for 1,000 rows is 500, and 6 s for 10,000 rows is 600, which
        // the last column shows as 1.20.
        const double perRow = best / rows * 1e6;
        // Zero means no size has been measured yet, so the first size in the list becomes the
        // reference. Keep 1,000 first, as the column heading names it.
        if (reference == 0) reference = perRow;
        std::printf("%8d %8d %10.3f %12.2f %10.2f\n", rows, pages, best, perRow, perRow / reference);
    }
}

// ---- 10,000 tickets: memory and temporary files ---------------------------------------------

long ResidentKiB() {
    // Linux lists the process's resident memory here in kB. The text after the six characters of
    // "VmRSS:" starts with blanks, which atol skips; where the file or the line is absent the
    // result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Counts every entry below the folder, subfolders included. Errors go to ec and end the walk, so a
// folder that cannot be read counts as 0 instead of throwing.
size_t FilesIn(const std::string& Folder) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(Folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

void ReportSteadyState(int Tickets) {
    std::printf("\n%d tickets printed to PDF: resident memory and temporary files\n", Tickets);
    std::printf("%8s %12s %10s %12s\n", "tickets", "RSS KiB", "temp files", "ms/ticket");
    // The requested total joins the fixed marks so that the last ticket always gets a row. Sorting
    // comes before unique, which removes only neighbouring duplicates, such as 10000 twice by
    // default. With 500 tickets the rows are 1, 100 and 500, and the higher marks are never
    // reached.
    std::vector<int> marks = {1, 100, 1000, 2000, 5000, 10000, Tickets};
    std::sort(marks.begin(), marks.end());
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    size_t mark = 0;
    auto t0 = Clock::now();
    int since = 0;
    for (int i = 1; i <= Tickets; ++i) {
        TheWorld->Guia->Imprimir(TheWorld->Sequencia, kPrinter);
        ++since;
        while (mark < std::size(marks) && marks[mark] < i)
            ++mark;
        if (mark < marks.size() && i == marks[mark]) {
            // The average covers only the tickets since the previous row: the row for 1,000
            // averages tickets 101 to 1,000. A slowdown therefore shows up instead of being
            // diluted by earlier tickets.
            const double ms = Seconds(Clock::now() - t0) / since * 1e3;
            std::printf("%8d %12ld %10zu %12.2f\n", i, ResidentKiB(), FilesIn(TheWorld->TempFolder), ms);
            std::fflush(stdout);
            ++mark;
            since = 0;
            // Restarted after the row is printed, so reading the memory and counting files do not
            // burden the next interval.
            t0 = Clock::now();
        }
    }
}

// ---- The main thread while 20 terminals key lines ---------------------------------------

struct StallRun {
    std::vector<double> Stalls;     // ms the main thread spent in each ticket
    std::vector<double> RoundTrips; // ms from a terminal's confirming Enter to its next prompt
    // Counts terminals that gave up at some step, not lines; the lines such a terminal finished
    // before that stay in RoundTrips.
    int Failed = 0;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// Sets the ticket switch in the database and reads the settings again.
void PrintTickets(bool On) {
    // There is no where clause, so every settings row changes. The printer name is written along
    // with the switch, which sends the tickets to the bench's own printer.
    testsupport::RunSuperuserSql(std::string("update configuracao2 set mtimprimirprodutopedido = ") +
                                 (On ? "true" : "false") + ", mtimpressoraproduto = '" + kPrinter + "'");
    TheWorld->DM->TabConfiguracao2->Close();
    TheWorld->DM->TabConfiguracao2->Open();
}

// Terminals each key LinesEach lines of product 123 on one of the free
// tables while the main thread serves them.
// A terminal that reconnects finds its dialog where it left it, so each run
// connects from addresses of its own (FirstHost onwards).
StallRun KeyLines(int Terminals, int LinesEach, int FirstHost) {
    StallRun run;
    // Replaces the program's ticket hook with one that times each print. It holds a reference to
    // the local run, so it must be replaced again before this function returns.
    SetImprimeGuiaComanda([&run](int Sequencia, const std::string& Impressora) {
        const auto t0 = Clock::now();
        TheWorld->Guia->Imprimir(Sequencia, Impressora);
        run.Stalls.push_back(Seconds(Clock::now() - t0) * 1e3);
    });
    const char* const tables[] = {"1", "2", "3", "10", "50"};
    // One list per terminal, all created before the threads start. Each thread writes only to its
    // own list, so no lock is needed.
    std::vector<std::vector<double>> trips(static_cast<size_t>(Terminals));
    std::atomic<int> done{0}, failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < Terminals; ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because the threads are joined before these locals go
        // away.
        threads.emplace_back([&, i] {
            termsim::Options o;
            o.port = TheWorld->Port;
            o.localAddress = "127.0.1." + std::to_string(FirstHost + i);
            o.protocol = termsim::Protocol::PMTG;
            termsim::TerminalSimulator sim(o);
            auto prompt = [&] {
                const std::string l = sim.Line(0);
                return l.find("Item:") != std::string::npos;
            };
            // Each step runs only if the ones before it succeeded. The opening screen may ask for
            // either "Mesa" or "Comanda", and both are accepted.
            bool ok =
                sim.Connect(5000) &&
                sim.WaitUntil(
                    [&] { return sim.Line(0).rfind("Mesa", 0) == 0 || sim.Line(0).rfind("Comanda", 0) == 0; },
                    5000);
            // Tables are dealt out in turn: terminal 7 gets tables[7 % 5], which is "3". With 20
            // terminals, four share each table.
            ok = ok && sim.SendKeys(std::string(tables[i % 5]) + "\r") && sim.WaitUntil(prompt, 5000);
            for (int n = 0; ok && n < LinesEach; ++n) {
                // Waiting for the product's name keeps the lookup out of the measured time. The
                // text must match the description of product 123 in the demo data.
                ok = sim.SendKeys("123\r") &&
                     sim.WaitUntil([&] { return sim.Line(0) == "Agua Mineral 500ml"; }, 10000);
                // Started just before the confirming Enter and read once the item prompt is back.
                // A wait that fails records no time.
                const auto t0 = Clock::now();
                ok = ok && sim.SendKeys("\r") && sim.WaitUntil(prompt, 10000);
                if (ok) trips[static_cast<size_t>(i)].push_back(Seconds(Clock::now() - t0) * 1e3);
            }
            if (!ok) ++failed;
            sim.Disconnect();
            // Counted last and also after a failure, because the main thread waits until all
            // terminals have reported.
            ++done;
        });
    }
    // The main thread has to serve the terminals here. Joining the threads first would block it,
    // and the terminals would wait for answers in vain.
    platform::Dispatcher::Instance().RunUntil([&] { return done.load() == Terminals; }, 600000);
    for (auto& t : threads)
        t.join();
    // The condition is never true, so this runs for its full time limit and lets work still queued
    // after the disconnects be handled while the timing hook's target exists.
    platform::Dispatcher::Instance().RunUntil([] { return false; }, 100);
    SetImprimeGuiaComanda([](int Sequencia, const std::string& Impressora) {
        TheWorld->Guia->Imprimir(Sequencia, Impressora);
    });
    for (const auto& t : trips)
        run.RoundTrips.insert(run.RoundTrips.end(), t.begin(), t.end());
    run.Failed = failed.load();
    return run;
}

// Runs the same load twice against one activated program, first without tickets and then with
// them, so the two round-trip rows differ by the printing. The address ranges must not overlap: 20
// terminals use hosts 10 to 29, then 30 to 49.
void ReportStall(int Terminals, int LinesEach) {
    TFPrincipal principal;
    principal.btnAtivarClick();
    PrintTickets(false);
    const StallRun without = KeyLines(Terminals, LinesEach, 10);
    PrintTickets(true);
    const StallRun with = KeyLines(Terminals, LinesEach, 10 + Terminals);
    PrintTickets(false);
    principal.btnDesativarClick();

    std::printf("\n%d terminals keying %d lines each: main thread held by each ticket, and the\n"
                "time from a terminal's confirming Enter to its next prompt\n",
                Terminals, LinesEach);
    std::printf("%-22s %8s %9s %9s %9s %9s\n", "", "count", "p50 ms", "p95 ms", "max ms", "failed");
    // Only the run with tickets fills Stalls. Each round-trip row counts terminals times lines
    // when nothing fails, 200 for 20 terminals and 10 lines.
    std::printf("%-22s %8zu %9.2f %9.2f %9.2f %9s\n", "ticket (main thread)", with.Stalls.size(),
                Percentile(with.Stalls, 0.5), Percentile(with.Stalls, 0.95), Percentile(with.Stalls, 1), "");
    std::printf("%-22s %8zu %9.2f %9.2f %9.2f %9d\n", "round trip, no ticket", without.RoundTrips.size(),
                Percentile(without.RoundTrips, 0.5), Percentile(without.RoundTrips, 0.95),
                Percentile(without.RoundTrips, 1), without.Failed);
    std::printf("%-22s %8zu %9.2f %9.2f %9.2f %9d\n", "round trip, ticket", with.RoundTrips.size(),
                Percentile(with.RoundTrips, 0.5), Percentile(with.RoundTrips, 0.95),
                Percentile(with.RoundTrips, 1), with.Failed);
    // The median is 0 when no round trip was recorded, and the ratio is then left out instead of
    // dividing by zero.
    const double ref = Percentile(without.RoundTrips, 0.5);
    if (ref > 0)
        std::printf("round trip p50 with tickets / without: %.2f\n", Percentile(with.RoundTrips, 0.5) / ref);
}

} // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv first, so the loop below sees what is left.
    benchmark::Initialize(&argc, argv);
    // Own flags: --tickets=N for the steady-state run, --lines=N for the
    // lines each terminal keys.
    int tickets = 10000, lines = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The offset skips the ten characters of "--tickets=". atoi turns text that is not a
        // number into 0, and 0 or less skips that run.
        if (a.rfind("--tickets=", 0) == 0) tickets = std::atoi(a.c_str() + 10);
        if (a.rfind("--lines=", 0) == 0) lines = std::atoi(a.c_str() + 8);
    }
    World world;
    TheWorld = &world;
    if (!world.Start()) {
        // Needed after a failed start too, since the private cluster may already be up.
        world.Stop();
        return 1;
    }
    int rc = 0;
    // First, while nothing else has grown the heap: a leak shows at once.
    if (tickets > 0) ReportSteadyState(tickets);
    {
        // Lives in a block of its own because its query uses the world's connection and has to be
        // gone before Stop() destroys the data module.
        ListReport list;
        TheList = &list;
        benchmark::RunSpecifiedBenchmarks();
        ReportGrowth();
        TheList = nullptr;
    }
    if (lines > 0) ReportStall(20, lines);
    benchmark::Shutdown();
    world.Stop();
    return rc;
}
