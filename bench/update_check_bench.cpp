// The update check's own cost, on local servers that answer at once. One benchmark, two
// runs:
// - overhead per site: 1,000 sites whose feeds live on one server, checked by one worker.
//   Requests to one server are spaced by the 100 ms rest, so the run cannot be shorter
//   than 999 rests; what it takes beyond them, shared out over the sites, is the checker's
//   own cost (reading and writing the lines, the request, parsing the feed);
// - the longest time the checker holds the main thread, on a catalogue of 100,000 sites
//   on 20 servers with 8 workers: the run starts with one copy of every line, then each
//   site costs a read and a write of its own line. The run is aborted after two seconds;
//   its first step and a few hundred site steps have been measured by then.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/site_record.h"
#include "core/text/light_strings.h"
#include "support/local_http_server.h"
#include "update_check/direct_check_host.h"
#include "update_check/update_checker.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kFeed[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>diary</title>
<item><title>b</title><pubDate>Sat, 31 May 2008 23:00:00 +0900</pubDate></item>
<item><title>a</title><pubDate>Fri, 30 May 2008 07:00:00 +0900</pubDate></item>
</channel></rss>
)";

// Counts the line writes and times every main-thread step.
class BenchWindow final : public zq::DirectCheckHost {
public:
    BenchWindow() : DirectCheckHost("2026/01/01 00:00:00") {}
    void SiteLineChanged(int) override { ++writes; }

    int writes = 0;
    double longest_ms = 0;
    int steps = 0;

private:
    void RunStep(const std::function<void()>& step) override {
        const auto start = Clock::now();
        step();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        longest_ms = std::max(longest_ms, ms);
        ++steps;
    }
};

// Arguments: sites, servers (the feeds are spread over them), workers, and the time after
// which the run is aborted (0: it runs to its end).
void BM_UpdateCheck(benchmark::State& state) {
    const int sites = static_cast<int>(state.range(0));
    const auto server_count = static_cast<size_t>(state.range(1));
    const int workers = static_cast<int>(state.range(2));
    const auto abort_after = std::chrono::milliseconds(state.range(3));
    const int pause_ms = 100;
    std::vector<std::unique_ptr<zq::test::LocalHttpServer>> servers;
    for (size_t i = 0; i < server_count; ++i) {
        servers.push_back(std::make_unique<zq::test::LocalHttpServer>([](httplib::Server& s) {
            s.Get("/feed", [](const httplib::Request&, httplib::Response& r) {
                r.set_header("Last-Modified", "Sat, 31 May 2008 14:00:00 GMT");
                r.set_content(kFeed, "application/rss+xml");
            });
        }));
    }
    for (auto _ : state) {
        BenchWindow window;
        for (int i = 0; i < sites; ++i) {
            zq::SiteRecord site;
            site.Title = "site " + std::to_string(i);
            site.Url = "http://site" + std::to_string(i) + ".example/";
            site.RssUrl = servers[static_cast<size_t>(i) % servers.size()]->Url("/feed?") + std::to_string(i);
            site.Registered = "2026/01/01 00:00:00";
            window.AllSites().Add(zq::FormatSiteLine(site));
        }
        zq::UpdateCheckOptions options;
        options.workers = workers;
        options.host_pause_ms = pause_ms;
        const auto start = Clock::now();
        {
            zq::UpdateChecker checker(window, options);
            if (abort_after.count() > 0) {
                std::this_thread::sleep_for(abort_after);
                checker.Abort();
            }
            checker.Join();
        }
        const double wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.counters["wall_ms"] = wall_ms;
        state.counters["writes"] = window.writes;
        state.counters["longest_step_ms"] = window.longest_ms;
        state.counters["steps"] = window.steps;
        if (abort_after.count() == 0 && server_count == 1 && workers == 1) {
            state.counters["per_site_overhead_ms"] = (wall_ms - (sites - 1) * pause_ms) / sites;
            state.counters["per_site_overhead_vs_1000_pauses_ms"] = (wall_ms - sites * pause_ms) / sites;
        }
    }
}
BENCHMARK(BM_UpdateCheck)
    ->ArgNames({"sites", "servers", "workers", "abort_ms"})
    ->Args({1000, 1, 1, 0})
    ->Args({100000, 20, 8, 2000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
