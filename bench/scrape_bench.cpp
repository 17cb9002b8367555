// FindTitle and FindFeedLink on pages of 1 MB, 4 MB and 16 MiB that hold neither a title
// nor a feed link (nor "<body", so the whole page is searched as the head): the worst
// case, every tag of the page looked at. One iteration times all three sizes, so the
// counters (medians over the iterations, in processor time of the thread) compare them
// under the same load. Goals: 4 MB within 4.4 times the 1
// MB time ("ratio_4mb_to_1mb"), 16 MiB under 100 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "core/text/html_scrape.h"

namespace {

std::string PageWithoutMatch(size_t size) {
    const std::string piece =
        "<div class=\"entry\"><p>Link rel=alternate text <a href=\"/archives/1.html\">more</a> &amp; "
        "<span lang=ja>title of nothing</span></p></div>\n";
    std::string page = "<html><head><meta charset=\"utf-8\">\n";
    while (page.size() + piece.size() < size) page += piece;
    return page;
}

// Walks a buffer larger than the caches, so every page is read from memory as a page
// fresh from the network is: a 1 MB page left in the cache by the previous round would
// make the larger ones look slower per byte than they are.
void EvictCaches() {
    static std::vector<char> buffer(64u << 20);
    for (size_t i = 0; i < buffer.size(); i += 64) buffer[i] = static_cast<char>(buffer[i] + 1);
    benchmark::ClobberMemory();
}

// The time this thread ran: the machine is shared, and waiting for the processor while
// another process runs is no part of the cost of the code.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Scrape>
void BM_ScrapeScales(benchmark::State& state, Scrape scrape) {
    const std::string one_mb = PageWithoutMatch(1'000'000);
    const std::string four_mb = PageWithoutMatch(4'000'000);
    const std::string sixteen_mib = PageWithoutMatch(16u << 20);
    std::vector<double> t1, t4, t16;
    auto timed = [&](const std::string& page) {
        EvictCaches();
        const double start = ThreadCpuMs();
        benchmark::DoNotOptimize(scrape(page));
        return ThreadCpuMs() - start;
    };
    for (auto _ : state) {
        t1.push_back(timed(one_mb));
        t4.push_back(timed(four_mb));
        t16.push_back(timed(sixteen_mib));
    }
    // Medians: the machine is shared, and one round slowed by another process says
    // nothing about the code.
    state.counters["ms_1mb"] = Median(t1);
    state.counters["ms_4mb"] = Median(t4);
    state.counters["ms_16mib"] = Median(t16);
    state.counters["ratio_4mb_to_1mb"] = Median(t4) / Median(t1);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ScrapeScales, find_title, [](const std::string& page) { return zq::FindTitle(page); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);
BENCHMARK_CAPTURE(BM_ScrapeScales, find_feed_link,
                  [](const std::string& page) { return zq::FindFeedLink(page, "https://example.jp/"); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);
