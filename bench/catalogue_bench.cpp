// The catalogue file and the category view on a generated catalogue of 100,000 sites in
// 50 categories (about 20 MB, Japanese titles), each against a plain baseline in the same
// binary:
// - LoadCatalogue against reading the file's bytes with one call, SaveCatalogue against
//   writing them with one call (synced, as every save of the program is; an unsynced
//   write is shown for scale). Goal: within 2 times the baseline.
// - FillCategorySites for "すべてのサイト" and for one category against one pass over
//   all sites that splits every line at its TABs. Goal: within 3 times the baseline.
// - The memory a loaded catalogue takes: the growth of the resident set over the empty
//   footprint, against the file size. Goal: under 3 times the file size.
// Timed runs repeat into memory the allocator already holds, so they show the work done on
// the bytes. A first load in a fresh process also pays a page fault for every new page,
// for the baseline as much as for the catalogue; run one benchmark alone with
// --benchmark_min_time=0.0001 to see that case.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"
#include "core/text/sections.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "support/catalogue_fixture.h"

namespace {

// The catalogue, saved once to a temporary file and removed at exit.
struct CatalogueFile {
    CatalogueFile() {
        folder =
            (std::filesystem::temp_directory_path() / ("zq_catalogue_bench_" + std::to_string(::getpid())))
                .string();
        std::filesystem::create_directories(folder);
        path = folder + "/Blogs.dat";
        zq::Catalogue c;
        zq::bench::FillCatalogue(c);
        if (!zq::SaveCatalogue(path, c)) std::abort();
        zq::ReadWholeFile(path, bytes);
    }
    ~CatalogueFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    std::string path;
    std::string bytes;
};

const CatalogueFile& Fixture() {
    static const CatalogueFile file;
    return file;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Fixture().bytes.size()));
    state.counters["file_MB"] = static_cast<double>(Fixture().bytes.size()) / 1e6;
}

// ---- load ----

void BM_LoadCatalogue(benchmark::State& state) {
    const std::string& path = Fixture().path;
    for (auto _ : state) {
        auto c = std::make_unique<zq::Catalogue>();
        if (!zq::LoadCatalogue(path, *c)) state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(c->all_sites.Count());
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    SetBytes(state);
}

void BM_LoadCatalogue_Baseline(benchmark::State& state) {
    const std::string& path = Fixture().path;
    for (auto _ : state) {
        std::string bytes;
        zq::ReadWholeFile(path, bytes);
        benchmark::DoNotOptimize(bytes.data());
        state.PauseTiming();
        bytes = std::string();
        state.ResumeTiming();
    }
    SetBytes(state);
}

// ---- save ----

void BM_SaveCatalogue(benchmark::State& state) {
    zq::Catalogue c;
    zq::LoadCatalogue(Fixture().path, c);
    const std::string path = Fixture().folder + "/saved.dat";
    // A save over the same bytes writes nothing, so each save goes to a fresh file.
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
        if (!zq::SaveCatalogue(path, c)) state.SkipWithError("not saved");
    }
    SetBytes(state);
}

// The save of a catalogue that did not change since the window's last save, or since it
// found the file holding what it loaded (the window does that once, idle, after the
// start): the memo tells so without reading the file, and nothing is written.
void BM_SaveCatalogue_Unchanged(benchmark::State& state) {
    zq::Catalogue c;
    zq::LoadCatalogue(Fixture().path, c);
    const std::string path = Fixture().folder + "/unchanged.dat";
    zq::CatalogueSaveMemo memo;
    if (!zq::SaveCatalogue(path, c, nullptr, &memo)) state.SkipWithError("not saved");
    for (auto _ : state)
        if (!zq::SaveCatalogue(path, c, nullptr, &memo)) state.SkipWithError("not saved");
    SetBytes(state);
}

// The same save with nothing remembered (the command line's, or a close right after the
// start): the old file is read and compared as the text is made, and nothing is written.
void BM_SaveCatalogue_UnchangedCompared(benchmark::State& state) {
    zq::Catalogue c;
    zq::LoadCatalogue(Fixture().path, c);
    const std::string path = Fixture().folder + "/compared.dat";
    if (!zq::SaveCatalogue(path, c)) state.SkipWithError("not saved");
    for (auto _ : state)
        if (!zq::SaveCatalogue(path, c)) state.SkipWithError("not saved");
    SetBytes(state);
}

// The one call every save of the program goes through: a temporary file, written,
// synced and renamed over the old one.
void BM_SaveCatalogue_Baseline(benchmark::State& state) {
    const std::string& bytes = Fixture().bytes;
    const std::string path = Fixture().folder + "/baseline.dat";
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
        if (!zq::WriteFileAtomically(path, bytes)) state.SkipWithError("not written");
    }
    SetBytes(state);
}

// For scale only: the bytes handed to the kernel without waiting for the disk.
void BM_SaveCatalogue_UnsyncedWrite(benchmark::State& state) {
    const std::string& bytes = Fixture().bytes;
    const std::string path = Fixture().folder + "/unsynced.dat";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            state.SkipWithError("not written");
        ::close(fd);
    }
    SetBytes(state);
}

// ---- category view ----

struct Sites {
    Sites() { zq::LoadCatalogue(Fixture().path, catalogue); }
    zq::Catalogue catalogue;
};

const zq::LightStrings& AllSites() {
    static const Sites sites;
    return sites.catalogue.all_sites;
}

// category: a category number, or -1 for "すべてのサイト".
void BM_FillCategorySites(benchmark::State& state, int category_number) {
    const zq::LightStrings& all = AllSites();
    const std::string category =
        category_number < 0 ? zq::AllSitesCategory() : zq::bench::CategoryName(category_number);
    zq::LightStrings shown("\t");
    for (auto _ : state) {
        zq::FillCategorySites(all, shown, category);
        benchmark::DoNotOptimize(shown.Count());
    }
    state.counters["shown"] = shown.Count();
}

void BM_FillCategorySites_Baseline(benchmark::State& state) {
    const zq::LightStrings& all = AllSites();
    std::vector<std::string_view> fields;
    for (auto _ : state) {
        size_t count = 0;
        for (int i = 0; i < all.Count(); ++i) {
            const std::string_view line = all.GetView(i);
            fields.clear();
            size_t start = 0;
            for (size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1)
                fields.push_back(line.substr(start, tab - start));
            fields.push_back(line.substr(start));
            count += fields.size();
        }
        benchmark::DoNotOptimize(count);
    }
}

// ---- memory ----

size_t ResidentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Run once per iteration: the growth of the resident set when a catalogue is loaded into
// an empty one, both as the process holds it (freed buffers the allocator keeps count)
// and after the allocator has given back what it does not use (the catalogue alone).
void BM_LoadedCatalogueMemory(benchmark::State& state) {
    const std::string& path = Fixture().path;
    const double file_bytes = static_cast<double>(Fixture().bytes.size());
    double held = 0;
    double live = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Memory freed by earlier runs would be taken again without showing up.
        ::malloc_trim(0);
        const double before = static_cast<double>(ResidentBytes());
        state.ResumeTiming();
        auto c = std::make_unique<zq::Catalogue>();
        zq::LoadCatalogue(path, *c);
        state.PauseTiming();
        held = static_cast<double>(ResidentBytes()) - before;
        ::malloc_trim(0);
        live = static_cast<double>(ResidentBytes()) - before;
        c.reset();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = file_bytes / 1e6;
    state.counters["held_MB"] = held / 1e6;
    state.counters["held_per_file_byte"] = held / file_bytes;
    state.counters["live_MB"] = live / 1e6;
    state.counters["live_per_file_byte"] = live / file_bytes;
}

BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCatalogue_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCatalogue_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCatalogue_Unchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCatalogue_UnchangedCompared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCatalogue_UnsyncedWrite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FillCategorySites, all, -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FillCategorySites, one_category, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillCategorySites_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadedCatalogueMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
