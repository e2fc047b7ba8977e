// The memory dataset against a plain std::vector of structs doing the same
// work in the same run: appending a million rows (integer, double, short
// text, date), sorting by one and by two fields, and locating on a sorted
// and on an unsorted field. Each benchmark reports both times and the ratio
// (dataset divided by vector); the summary gives the median of many runs.
#include "data/storage/MemDS.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Rows = 1000000;

// The vector's counterpart of the store's four columns, in the same order; the date is held as a
// plain double.
struct Row {
    std::int32_t id;
    double price;
    std::string name;
    double day;
};

// The dataset's own kind of store, its columns described before it opens.
std::unique_ptr<TMemData> NewStore() {
    auto store = std::make_unique<TMemData>();
    store->SetAutoInitFields(false);
    store->AddField("ID", dtInt32);
    store->AddField("PRICE", dtFloat);
    // The longest name is "n1000000", 8 characters, so a width of 12 holds them all.
    store->AddField("NAME", dtString, 12);
    store->AddField("SOLD", dtDate);
    // Comes after the last AddField(), because automatic initialisation is switched off above and
    // the column list must be complete.
    store->InitFields();
    return store;
}

// The ids are 1 to Rows, each used once, shuffled with a fixed seed. So the rows arrive out of
// order, the same way in each run, and a search for an id or a name has exactly one match.
std::vector<Row> Source() {
    std::vector<Row> rows(Rows);
    std::mt19937 rng(12345);
    std::vector<std::int32_t> ids(Rows);
    for (int i = 0; i < Rows; ++i)
        ids[size_t(i)] = i + 1;
    std::shuffle(ids.begin(), ids.end(), rng);
    std::uniform_real_distribution<double> price(0, 10000);
    for (int i = 0; i < Rows; ++i) {
        Row& r = rows[size_t(i)];
        r.id = ids[size_t(i)];
        // Rounds to two decimals: 1234.5678 becomes 123456.78, then 123457, then 1234.57. That
        // leaves 1,000,001 possible prices, so equal ones do occur and the second sort field gets
        // used.
        r.price = std::round(price(rng) * 100) / 100;
        r.name = "n" + std::to_string(r.id);
        r.day = 45000 + (r.id * 7919) % 3650;
    }
    return rows;
}

// Built on the first call and then shared read-only, so the dataset and the vector work on the
// same rows in each case.
const std::vector<Row>& Data() {
    static const std::vector<Row> rows = Source();
    return rows;
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

std::unique_ptr<TMemDataSet> NewDataSet() {
    auto ds = std::make_unique<TMemDataSet>(nullptr);
    ds->SetIRecordSet(NewStore());
    ds->Open();
    return ds;
}

// The fields are looked up by name once, not per row, and the dataset must already be open. Each
// row is one Append() to Post() cycle, with controls disabled until the whole load is done.
void AppendAll(TMemDataSet& ds) {
    TField* id = ds.FieldByName("ID");
    TField* price = ds.FieldByName("PRICE");
    TField* name = ds.FieldByName("NAME");
    TField* day = ds.FieldByName("SOLD");
    ds.DisableControls();
    for (const Row& r : Data()) {
        ds.Append();
        id->SetAsInteger(r.id);
        price->SetAsFloat(r.price);
        name->SetAsString(r.name);
        day->SetAsDateTime(r.day);
        ds.Post();
    }
    ds.EnableControls();
}

// The ratio of every run of each case: the shared machine's load changes
// between runs, so the summary gives their median and range.
std::map<std::string, std::vector<double>> Ratios;

// The counters are overwritten on each call, so the benchmark's own output shows the last run,
// while Ratios keeps them all. The name is the key of the summary, so two cases sharing one would
// be merged.
void Report(benchmark::State& state, const char* name, double datasetSeconds, double vectorSeconds) {
    state.counters["dataset_ms"] = datasetSeconds * 1000;
    state.counters["vector_ms"] = vectorSeconds * 1000;
    state.counters["ratio"] = datasetSeconds / vectorSeconds;
    Ratios[name].push_back(datasetSeconds / vectorSeconds);
}

void Append(benchmark::State& state) {
    // Builds the source rows now, so that the first vector timing does not include generating
    // them.
    Data();
    for (auto _ : state) {
        auto t0 = Clock::now();
        // No capacity is reserved, so the vector's reallocations count as part of its time.
        std::vector<Row> v;
        for (const Row& r : Data())
            v.push_back(r);
        benchmark::DoNotOptimize(v.data());
        auto t1 = Clock::now();
        auto ds = NewDataSet();
        // Creating and opening the dataset falls between t1 and t2 and is charged to neither side.
        auto t2 = Clock::now();
        AppendAll(*ds);
        auto t3 = Clock::now();
        // With UseManualTime the library reports just this value, so the vector's part does not
        // show up as benchmark time.
        state.SetIterationTime(Seconds(t2, t3));
        Report(state, "append", Seconds(t2, t3), Seconds(t0, t1));
    }
}

// The dataset is loaded once and sorted anew in each run. The comparator has to express the same
// order as the index field list, or the two times would be for different work.
template <class Less> void SortCase(benchmark::State& state, const char* name, const char* index, Less less) {
    auto ds = NewDataSet();
    AppendAll(*ds);
    for (auto _ : state) {
        // A fresh copy in source order each time, made before the clock starts; sorting the
        // previous result again would time already sorted input.
        std::vector<Row> v = Data();
        auto t0 = Clock::now();
        std::sort(v.begin(), v.end(), less);
        auto t1 = Clock::now();
        // Clearing the index outside the timed part means that the assignment below is a change of
        // order in each run, not a repeat of the one already set.
        ds->SetIndexFieldNames("");
        auto t2 = Clock::now();
        ds->SetIndexFieldNames(index);
        auto t3 = Clock::now();
        state.SetIterationTime(Seconds(t2, t3));
        Report(state, name, Seconds(t2, t3), Seconds(t0, t1));
    }
}

void SortOneField(benchmark::State& state) {
    SortCase(state, "sort by one field", "ID", [](const Row& a, const Row& b) { return a.id < b.id; });
}

void SortTwoFields(benchmark::State& state) {
    // The price decides only between rows of the same day.
    SortCase(state, "sort by two fields (date, double)", "SOLD;PRICE",
             [](const Row& a, const Row& b) { return a.day != b.day ? a.day < b.day : a.price < b.price; });
}

// Two numeric columns: the store sorts them by fixed-size keys.
void SortTwoNumericFields(benchmark::State& state) {
    SortCase(state, "sort by two fields (double, integer)", "PRICE;ID",
             [](const Row& a, const Row& b) { return a.price != b.price ? a.price < b.price : a.id < b.id; });
}

void LocateSorted(benchmark::State& state) {
    auto ds = NewDataSet();
    AppendAll(*ds);
    ds->SetIndexFieldNames("ID");
    // The vector is sorted by id as well, since lower_bound below needs that order.
    std::vector<Row> v = Data();
    std::sort(v.begin(), v.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
    constexpr int Lookups = 10000;
    // The first locate after a sort builds the store's record-number index
    // (one walk over the re-linked rows); it is timed on its own.
    auto w0 = Clock::now();
    ds->Locate("ID", 1, 0);
    auto w1 = Clock::now();
    state.counters["first_locate_ms"] = Seconds(w0, w1) * 1000;
    for (auto _ : state) {
        std::int64_t sum = 0;
        auto t0 = Clock::now();
        for (int k = 0; k < Lookups; ++k) {
            // The keys jump about the table: k = 0 gives 1, k = 1 gives 7920, and k = 127 wraps
            // round to 5714. Since 7919 shares no factor with Rows, the 10,000 keys all differ.
            // They lie between 1 and Rows, so each one exists and the iterator can be
            // dereferenced.
            const std::int32_t key = 1 + (k * 7919) % Rows;
            auto it = std::lower_bound(v.begin(), v.end(), key,
                                       [](const Row& r, std::int32_t x) { return r.id < x; });
            sum += it->id;
        }
        auto t1 = Clock::now();
        for (int k = 0; k < Lookups; ++k) {
            const std::int32_t key = 1 + (k * 7919) % Rows;
            // Reading the id of the found row matches the vector side, which also reads it through
            // its iterator.
            if (ds->Locate("ID", key, 0)) sum += ds->FieldByName("ID")->AsInteger();
        }
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(sum);
        state.SetIterationTime(Seconds(t1, t2));
        Report(state, "locate on a sorted field (10,000 keys)", Seconds(t1, t2), Seconds(t0, t1));
    }
}

void LocateUnsorted(benchmark::State& state) {
    auto ds = NewDataSet();
    AppendAll(*ds);
    const std::vector<Row>& v = Data();
    // Few keys, because the vector side scans from the start for each one and may pass most of a
    // million rows.
    constexpr int Lookups = 20;
    for (auto _ : state) {
        std::int64_t sum = 0;
        auto t0 = Clock::now();
        for (int k = 0; k < Lookups; ++k) {
            // k = 1 gives "n50000" and k = 19 gives "n949982", so the names are spread over the id
            // range and all exist. Building the string is inside the timed part on both sides.
            const std::string key = "n" + std::to_string(1 + (k * 49999) % Rows);
            auto it = std::find_if(v.begin(), v.end(), [&](const Row& r) { return r.name == key; });
            sum += it->id;
        }
        auto t1 = Clock::now();
        for (int k = 0; k < Lookups; ++k) {
            const std::string key = "n" + std::to_string(1 + (k * 49999) % Rows);
            if (ds->Locate("NAME", key, 0)) sum += ds->FieldByName("ID")->AsInteger();
        }
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(sum);
        state.SetIterationTime(Seconds(t1, t2));
        Report(state, "locate on an unsorted field (20 keys)", Seconds(t1, t2), Seconds(t0, t1));
    }
}

// Runs of each case; $MEMDS_BENCH_RUNS changes it (1 for a quick look).
const int Runs =
    std::getenv("MEMDS_BENCH_RUNS") ? std::max(1, std::atoi(std::getenv("MEMDS_BENCH_RUNS"))) : 15;

// Iterations(Runs) fixes the number of passes, so each case adds one ratio per run. Runs is at
// least 1, even when the variable holds 0 or no number.
BENCHMARK(Append)->UseManualTime()->Iterations(Runs)->Unit(benchmark::kMillisecond);
BENCHMARK(SortOneField)->UseManualTime()->Iterations(Runs)->Unit(benchmark::kMillisecond);
BENCHMARK(SortTwoFields)->UseManualTime()->Iterations(Runs)->Unit(benchmark::kMillisecond);
BENCHMARK(SortTwoNumericFields)->UseManualTime()->Iterations(Runs)->Unit(benchmark::kMillisecond);
BENCHMARK(LocateSorted)->UseManualTime()->Iterations(Runs)->Unit(benchmark::kMillisecond);
BENCHMARK(LocateUnsorted)->UseManualTime()->Iterations(Runs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf(
        "\nDataset time divided by std::vector time, median of %d runs (min-max)\n"
        "(targets: append within 2x, sort within 1x, locate within 2x on a sorted field and 3x on an\n"
        "unsorted one):\n",
        Runs);
    // A case left out by a filter has no entry, so no list here is empty. The map prints the cases
    // in order of their names.
    for (auto& [name, ratios] : Ratios) {
        std::sort(ratios.begin(), ratios.end());
        // With 15 runs this is index 7, the eighth of the sorted ratios; with an even count it is
        // the upper of the two middle ones.
        std::printf("  %-42s %8.2fx  (%.2f-%.2f)\n", name.c_str(), ratios[ratios.size() / 2], ratios.front(),
                    ratios.back());
    }
    benchmark::Shutdown();
    return 0;
}
