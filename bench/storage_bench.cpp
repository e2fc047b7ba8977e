// Record store against a plain vector of structs: appending a million rows
// and sorting them by one and by two fields. Prints the ratios at the end.
#include "data/storage/MemData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 1000000;

// The rows of the comparison: an integer (about ten rows per value, so a
// second sort field matters), a price, a short text and a date.
struct Row {
    std::int32_t id;
    double price;
    char name[16];
    double day;
};

// The record store takes dates in the native form of a date-time field
// (milliseconds since 1 January 0001); the input carries both forms so that
// neither side pays for the other's conversion.
std::vector<double> dayMs;

std::vector<Row> MakeRows() {
    std::mt19937 rng(12345);
    std::vector<Row> rows(kRows);
    for (int i = 0; i < kRows; ++i) {
        Row& r = rows[size_t(i)];
        r.id = std::int32_t(rng() % 100000) - 50000;
        r.price = double(rng() % 100000) / 100.0;
        std::snprintf(r.name, sizeof r.name, "item%07d", i);
        r.day = 45000 + double(rng() % 3650);
        dayMs.push_back(TimeStampToMSecs(DateTimeToTimeStamp(r.day)));
    }
    return rows;
}

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = MakeRows();
    return rows;
}

// A memory table with the same five fields.
struct Store {
    TMemData data;
    TFieldDesc *id, *price, *name, *day;
    Store() {
        data.SetAutoInitFields(false);
        id = &data.AddField("ID", dtInt32);
        price = &data.AddField("PRICE", dtFloat);
        name = &data.AddField("NAME", dtString, 15);
        day = &data.AddField("DAY", dtDateTime);
        data.InitFields();
        data.Open();
    }
    void Append(const std::vector<Row>& rows) {
        void* buf = data.AllocRecBuf();
        size_t i = 0;
        for (const Row& r : rows) {
            data.InitRecord(buf);
            data.PutField(*id, buf, &r.id, 4);
            data.PutField(*price, buf, &r.price, 8);
            data.PutField(*name, buf, r.name, int(std::strlen(r.name)));
            data.PutField(*day, buf, &dayMs[i++], 8);
            data.AppendRecord(buf);
        }
        TData::FreeRecBuf(buf);
    }
};

void AppendVector(std::vector<Row>& out, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        Row copy;
        copy.id = r.id;
        copy.price = r.price;
        std::memcpy(copy.name, r.name, sizeof copy.name);
        copy.day = r.day;
        out.push_back(copy);
    }
}

bool ByOne(const Row& a, const Row& b) {
    return a.id < b.id;
}
bool ByTwo(const Row& a, const Row& b) {
    return a.id != b.id ? a.id < b.id : a.price < b.price;
}

void BM_VectorAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<Row> v;
        AppendVector(v, Rows());
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_VectorAppend)->Unit(benchmark::kMillisecond);

void BM_StoreAppend(benchmark::State& state) {
    for (auto _ : state) {
        Store s;
        s.Append(Rows());
        benchmark::DoNotOptimize(s.data.GetRecordCount());
    }
}
BENCHMARK(BM_StoreAppend)->Unit(benchmark::kMillisecond);

void BM_VectorSort(benchmark::State& state) {
    const bool two = state.range(0) == 2;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Row> v = Rows();
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), two ? ByTwo : ByOne);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_VectorSort)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_StoreSort(benchmark::State& state) {
    Store s;
    s.Append(Rows());
    const char* index = state.range(0) == 2 ? "ID; PRICE" : "ID";
    for (auto _ : state) {
        state.PauseTiming();
        s.data.SetIndexFieldNames("");
        state.ResumeTiming();
        s.data.SetIndexFieldNames(index);
    }
}
BENCHMARK(BM_StoreSort)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratio table: the median
// when the run is repeated (--benchmark_repetitions), else the single run.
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

void PrintRatios(RatioReporter& r) {
    auto line = [&](const char* what, const char* vec, const char* store, const char* target) {
        const double v = r.ms[vec], s = r.ms[store];
        std::printf("%-34s %8.1f %8.1f %7.2fx   %s\n", what, v, s, v > 0 ? s / v : 0.0, target);
    };
    std::printf("\n%d rows (ms per run)               vector    store    ratio   target\n", kRows);
    line("append (int, double, text, date)", "BM_VectorAppend", "BM_StoreAppend", "3x");
    line("sort by one field (int)", "BM_VectorSort/1", "BM_StoreSort/1", "2x");
    line("sort by two fields (int, double)", "BM_VectorSort/2", "BM_StoreSort/2", "2x");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatios(reporter);
    return 0;
}
