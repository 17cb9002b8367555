// CutToken, MbPos and TrimRightWide on long all-double-byte texts. Every byte of 亜
// (0x88 0x9F) is a lead-byte value, the worst case for telling trail bytes from lead
// bytes: an operation that judges each byte by looking backwards becomes quadratic.
// Compare the 4 MB run with the 1 MB run: linear code takes about four times as long.
#include <benchmark/benchmark.h>

#include <string>

#include "core/text/mb_string.h"

namespace {

std::string DoubleByteText(size_t bytes) {
    std::string text;
    text.reserve(bytes + 8);
    while (text.size() < bytes) text += "\x88\x9f";
    return text;
}

void BM_CutToken(benchmark::State& state) {
    const std::string source = DoubleByteText(static_cast<size_t>(state.range(0)));
    // The copy each round needs is made outside the timed part: it is not the
    // operation's cost and grows with the cache misses of a larger text.
    const std::string with_tail = source + ",tail";
    std::string text;
    for (auto _ : state) {
        state.PauseTiming();
        text = with_tail;
        state.ResumeTiming();
        benchmark::DoNotOptimize(zq::CutToken(text, ",\t"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_MbPos(benchmark::State& state) {
    const std::string text = DoubleByteText(static_cast<size_t>(state.range(0))) + "<end>";
    for (auto _ : state) benchmark::DoNotOptimize(zq::MbPos("<end>", text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_TrimRightWide(benchmark::State& state) {
    // Followed by a long run of ASCII and ideographic spaces to remove.
    std::string source = DoubleByteText(static_cast<size_t>(state.range(0)));
    for (int i = 0; i < 10000; ++i) source += i % 2 ? " " : "\x81\x40";
    std::string text;
    for (auto _ : state) {
        state.PauseTiming();
        text = source;
        state.ResumeTiming();
        zq::TrimRightWide(text);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_CutToken)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MbPos)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrimRightWide)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
