// FetchPageText of a large body from the server named by ZQ_BENCH_URL. Run through
// bench/fetch_vs_curl.sh, which serves a 10 MB page on 127.0.0.1 and times curl on it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/text/web_fetch.h"

namespace {

void BM_FetchPageText(benchmark::State& state) {
    const char* url = std::getenv("ZQ_BENCH_URL");
    if (!url) {
        state.SkipWithError("ZQ_BENCH_URL is not set (bench/fetch_vs_curl.sh sets it)");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = zq::FetchPageText(url);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_FetchPageText)->Unit(benchmark::kMillisecond)->UseRealTime();
