// The preview window on the list report (tests/report/support/ListReport.h,
// 60 rows of a group-less list per A4 page): how long ShowReport takes to
// show the first page while the report is still being prepared in the
// window, and how fast the window pages through 1,000 pages (each page
// painted once, as on screen), with the process's resident memory sampled
// every 100 pages to see that paging keeps it flat.
//
// Runs off screen unless a display is set: build/bench/preview_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "gui/Application.h"
#include "gui/GuiApplication.h"
#include "platform/Dispatcher.h"
#include "report/dudClass.h"
#include "report/preview/dudPreviewForm.h"
#include "report/preview/dudPreviewPages.h"
#include "report/support/ListReport.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Resident memory in MB.
double RssMb() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * 4096.0 / (1024 * 1024);
}

// Paints the visible part of the preview now, as the window system would.
void PaintNow(TdudPreview& P) {
    static_cast<QAbstractScrollArea*>(P.Workspace()->Widget())->viewport()->repaint();
}

// ShowReport on a list of Pages pages: the window opens, the report is
// prepared inside it; the time runs until the first page is painted.
void BM_ShowFirstPage(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    double first = 0, whole = 0;
    for (auto _ : state) {
        reporttest::ListReport list(60 * pages - 30, 1 << 30);
        list.Report->PreviewOptions().Modal = false;
        list.Report->PreviewOptions().Maximized = false;
        list.Group->OutlineText.clear();
        TdudPreviewForm* form = nullptr;
        dudSetPreviewWindowFactory(
            [&form](TdudReport* R) {
                form = new TdudPreviewForm(nullptr);
                form->Init(R);
                form->SetBounds(0, 0, 900, 700);
                form->Show();
            },
            [] { return true; });
        Clock::time_point shown{};
        const auto t0 = Clock::now();
        list.Report->ShowReport();
        form->Preview->OnPageChanged = [&](TObject*, int) {
            if (shown == Clock::time_point{} && form->Preview->PageCount() > 0) {
                PaintNow(*form->Preview);
                shown = Clock::now();
            }
        };
        while (list.Report->Preview && (form->Preview->Running() || form->Preview->PageCount() == 0)) {
            gui::ProcessGuiEvents();
            platform::Dispatcher::Instance().ProcessMessages();
        }
        const auto t1 = Clock::now();
        first = Ms(shown - t0);
        whole = Ms(t1 - t0);
        state.counters["pages"] = form->Preview->PageCount();
        delete form;
        dudSetPreviewWindowFactory(nullptr);
    }
    state.counters["first page ms"] = first;
    state.counters["all pages ms"] = whole;
}
BENCHMARK(BM_ShowFirstPage)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Next, Next, ... over 1,000 prepared pages, each painted once.
void BM_PageThrough(benchmark::State& state) {
    reporttest::ListReport list(60 * 1000 - 30, 1 << 30);
    list.Group->OutlineText.clear();
    list.Report->PreviewOptions().Maximized = false;
    list.Report->PrepareReport();
    TdudPreviewForm form(nullptr);
    form.Init(list.Report);
    form.SetBounds(0, 0, 900, 700);
    form.Show();
    gui::ProcessGuiEvents();
    TdudPreview& p = *form.Preview;
    const int count = p.PageCount();
    std::vector<double> rss;
    double rate = 0;
    for (auto _ : state) {
        p.First();
        PaintNow(p);
        const auto t0 = Clock::now();
        for (int i = 1; i < count; ++i) {
            p.Next();
            PaintNow(p);
            if (i % 100 == 0) rss.push_back(RssMb());
        }
        rate = (count - 1) / (Ms(Clock::now() - t0) / 1000);
    }
    state.counters["pages"] = count;
    state.counters["pages/s"] = rate;
    if (!rss.empty()) {
        state.counters["RSS MB at 100"] = rss.front();
        state.counters["RSS MB at end"] = rss.back();
        std::printf("resident memory every 100 pages (MB):");
        for (double r : rss)
            std::printf(" %.1f", r);
        std::printf("\n");
    }
}
BENCHMARK(BM_PageThrough)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui::EnsureWidgetApplication();
    gui::AttachDispatcherToGuiLoop();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
