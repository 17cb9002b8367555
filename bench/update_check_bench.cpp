// Overhead of the update check per site: 1,000 sites whose feeds live on one local server
// that answers at once, checked by one worker. Requests to one server are spaced by the
// 100 ms rest, so the run cannot be shorter than 999 rests; what it takes beyond them,
// shared out over the sites, is the checker's own cost (reading and writing the lines,
// the request, parsing the feed).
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

class BenchWindow final : public zq::DirectCheckHost {
public:
    BenchWindow() : DirectCheckHost("2026/01/01 00:00:00") {}
    void SiteLineChanged(int) override { ++writes; }

    int writes = 0;
};

void BM_CheckerOverhead(benchmark::State& state) {
    const int sites = static_cast<int>(state.range(0));
    const int pause_ms = 100;
    zq::test::LocalHttpServer server([](httplib::Server& s) {
        s.Get("/feed", [](const httplib::Request&, httplib::Response& r) {
            r.set_header("Last-Modified", "Sat, 31 May 2008 14:00:00 GMT");
            r.set_content(kFeed, "application/rss+xml");
        });
    });
    for (auto _ : state) {
        BenchWindow window;
        for (int i = 0; i < sites; ++i) {
            zq::SiteRecord site;
            site.Title = "site " + std::to_string(i);
            site.Url = "http://site" + std::to_string(i) + ".example/";
            site.RssUrl = server.Url("/feed?") + std::to_string(i);
            window.AllSites().Add(zq::FormatSiteLine(site));
        }
        zq::UpdateCheckOptions options;
        options.workers = 1;
        options.host_pause_ms = pause_ms;
        const auto start = Clock::now();
        {
            zq::UpdateChecker checker(window, options);
            checker.Join();
        }
        const double wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.counters["wall_ms"] = wall_ms;
        state.counters["per_site_overhead_ms"] = (wall_ms - (sites - 1) * pause_ms) / sites;
        state.counters["per_site_overhead_vs_1000_pauses_ms"] = (wall_ms - sites * pause_ms) / sites;
        state.counters["writes"] = window.writes;
    }
}
BENCHMARK(BM_CheckerOverhead)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The longest time the checker holds the main thread, on a catalogue of 100,000 sites
// with 8 workers: the run starts with one copy of every line, then each site costs a read
// and a write of its own line. The run is aborted after two seconds; its first step and a
// few hundred site steps have been measured by then.
class TimedWindow final : public zq::DirectCheckHost {
public:
    TimedWindow() : DirectCheckHost("2026/01/01 00:00:00") {}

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

void BM_LongestMainThreadStep(benchmark::State& state) {
    const int sites = static_cast<int>(state.range(0));
    // Feeds on 20 servers (ports), so eight workers have work side by side.
    std::vector<std::unique_ptr<zq::test::LocalHttpServer>> servers;
    for (int i = 0; i < 20; ++i) {
        servers.push_back(std::make_unique<zq::test::LocalHttpServer>([](httplib::Server& s) {
            s.Get("/feed", [](const httplib::Request&, httplib::Response& r) {
                r.set_header("Last-Modified", "Sat, 31 May 2008 14:00:00 GMT");
                r.set_content(kFeed, "application/rss+xml");
            });
        }));
    }
    for (auto _ : state) {
        TimedWindow window;
        for (int i = 0; i < sites; ++i) {
            zq::SiteRecord site;
            site.Title = "site " + std::to_string(i);
            site.Url = "http://site" + std::to_string(i) + ".example/";
            site.RssUrl = servers[static_cast<size_t>(i) % servers.size()]->Url("/feed?") + std::to_string(i);
            site.Registered = "2026/01/01 00:00:00";
            window.AllSites().Add(zq::FormatSiteLine(site));
        }
        zq::UpdateCheckOptions options;
        options.workers = 8;
        {
            zq::UpdateChecker checker(window, options);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            checker.Abort();
            checker.Join();
        }
        state.counters["longest_step_ms"] = window.longest_ms;
        state.counters["steps"] = window.steps;
    }
}
BENCHMARK(BM_LongestMainThreadStep)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
