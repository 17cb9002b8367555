// LightStrings LoadFromFile, SetText, GetText and single Adds on a site list of 100,000 lines (about
// 20 MB of TAB-separated records with Japanese titles), each against a plain baseline
// that does the same job with a std::vector<std::string>. The list should stay within
// 1.5 times its baseline: its slot count grows by 32 at a time, and a store that really
// grew that way would make a long load quadratic.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text/light_strings.h"
#include "platform/code_page.h"

namespace {

constexpr int kLines = 100'000;

std::string SiteListText() {
    const std::string titles[] = {zq::Sjis("毎日のお弁当日記"), zq::Sjis("旅と写真のブログ"),
                                  zq::Sjis("プログラミング覚え書き"), zq::Sjis("猫と暮らす週末")};
    const std::string category = zq::Sjis("未分類");
    std::string text;
    text.reserve(static_cast<size_t>(kLines) * 210);
    for (int i = 0; i < kLines; ++i) {
        const std::string n = std::to_string(i);
        text += titles[i % 4] + " No." + n + "\thttp://blog" + n + ".example.jp/diary/\thttp://blog" + n +
                ".example.jp/diary/index.rdf\t2024/05/17 21:04:33\t2024-05-17T20:58:00+09:00\t" +
                "2024/05/17 21:10:02\t" + category + "\t2023/11/02 08:15:40\tOK\r\n";
    }
    return text;
}

// The site list, written to a temporary file once and removed at exit.
struct SiteListFile {
    SiteListFile() {
        path = (std::filesystem::temp_directory_path() / ("zq_light_str_bench_" + std::to_string(::getpid())))
                   .string();
        text = SiteListText();
        std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    ~SiteListFile() { std::remove(path.c_str()); }
    std::string path;
    std::string text;
};

const SiteListFile& Fixture() {
    static const SiteListFile file;
    return file;
}

// ---- baselines ----

std::vector<std::string> SplitCrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* e = lf ? lf : end;
        lines.emplace_back(p, static_cast<size_t>(e > p && e[-1] == '\r' ? e - 1 - p : e - p));
        p = lf ? lf + 1 : end;
    }
    return lines;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
    size_t size = 0;
    for (const auto& line : lines) size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) text.append(line).append("\r\n");
    return text;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Fixture().text.size()));
}

// ---- load a file ----

void BM_LoadFromFile(benchmark::State& state) {
    const std::string& path = Fixture().path;
    for (auto _ : state) {
        zq::LightStrings list("\t");
        list.LoadFromFile(path);
        benchmark::DoNotOptimize(list.Count());
    }
    SetBytes(state);
}

void BM_LoadFromFile_Baseline(benchmark::State& state) {
    const std::string& path = Fixture().path;
    for (auto _ : state) {
        std::vector<std::string> lines = SplitCrLfLines(ReadFile(path));
        benchmark::DoNotOptimize(lines.size());
    }
    SetBytes(state);
}

// ---- split a text ----

void BM_SetText(benchmark::State& state) {
    const std::string& text = Fixture().text;
    for (auto _ : state) {
        zq::LightStrings list("\t");
        list.SetText(text);
        benchmark::DoNotOptimize(list.Count());
    }
    SetBytes(state);
}

void BM_SetText_Baseline(benchmark::State& state) {
    const std::string& text = Fixture().text;
    for (auto _ : state) {
        std::vector<std::string> lines = SplitCrLfLines(text);
        benchmark::DoNotOptimize(lines.size());
    }
    SetBytes(state);
}

// ---- join into a text ----

void BM_GetText(benchmark::State& state) {
    zq::LightStrings list("\t");
    list.SetText(Fixture().text);
    for (auto _ : state) benchmark::DoNotOptimize(list.GetText());
    SetBytes(state);
}

void BM_GetText_Baseline(benchmark::State& state) {
    const std::vector<std::string> lines = SplitCrLfLines(Fixture().text);
    for (auto _ : state) benchmark::DoNotOptimize(JoinCrLf(lines));
    SetBytes(state);
}

// ---- one Add at a time ----

// The loaders presize the slots, so only single Adds take the grow-by-32 path every
// 32 items.
void BM_Add(benchmark::State& state) {
    const std::vector<std::string> lines = SplitCrLfLines(Fixture().text);
    for (auto _ : state) {
        zq::LightStrings list("\t");
        for (const auto& line : lines) list.Add(line);
        benchmark::DoNotOptimize(list.Count());
    }
    SetBytes(state);
}

void BM_Add_Baseline(benchmark::State& state) {
    const std::vector<std::string> lines = SplitCrLfLines(Fixture().text);
    for (auto _ : state) {
        std::vector<std::string> copy;
        for (const auto& line : lines) copy.push_back(line);
        benchmark::DoNotOptimize(copy.size());
    }
    SetBytes(state);
}

BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromFile_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetText_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetText_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Add)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Add_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace
