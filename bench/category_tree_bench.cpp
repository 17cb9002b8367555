// Loading the category tree text of 10,000 and 80,000 categories. Goal: the larger tree
// within 9 times the time of the smaller, for 8 times the nodes (linear time).
#include <benchmark/benchmark.h>

#include <string>

#include "catalogue/category_tree.h"
#include "platform/code_page.h"

namespace {

// A tree text as the program saves it: under the root, groups of fifty categories, each
// a category with subcategories of four, so depths go up and down as in a real tree.
std::string TreeText(int nodes) {
    std::string images;
    std::string lines = zq::Sjis("すべてのサイト") + "\r\n";
    images += "6 7 -1 ";
    const std::string name = zq::Sjis("カテゴリー");
    for (int i = 1; i < nodes; ++i) {
        const int depth = i % 50 == 1 ? 1 : i % 5 == 2 ? 2 : 3;
        images += "5 0 -1 ";
        lines.append(static_cast<size_t>(depth), '\t').append(name).append(std::to_string(i)).append("\r\n");
    }
    return images + "\r\n" + lines;
}

void BM_LoadTreeFromText(benchmark::State& state) {
    const std::string text = TreeText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        zq::CategoryTree tree;
        if (!zq::LoadTreeFromText(tree, text)) state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(tree.Nodes().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_LoadTreeFromText)->Arg(10'000)->Arg(80'000)->Unit(benchmark::kMillisecond);
