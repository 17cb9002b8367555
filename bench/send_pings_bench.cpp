// The sender against local servers:
// - per-ping overhead: 200 pings one after another with the real 100 ms pause; the
//   overhead of one ping is the time from one start line to the next minus the pause
//   (median, and the mean over the run);
// - a list of 50 servers of which 10 accept the connection and never answer and 40
//   answer in 200 ms, one after another and 8 at once: the run's length and the live
//   servers pinged;
// - 100 pings to 20 servers answering in 200 ms, one after another and 8 at once.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "ping/ping_sender.h"
#include "support/bench_send_host.h"
#include "support/local_http_server.h"
#include "support/silent_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using BenchWindow = zq::bench::BenchSendHost;
using zq::bench::kAcceptedPingReply;

std::string Line(const std::string& server) {
    return server + "\tBench\thttp://bench.example";
}

// Runs the queue to its end; the time from the start to the end of the run.
double RunMs(BenchWindow& w, zq::PingSenderOptions options) {
    const auto began = Clock::now();
    {
        zq::PingSender sender(w, options);
        sender.Join();
    }
    return std::chrono::duration<double, std::milli>(w.ended_at - began).count();
}

std::unique_ptr<zq::test::LocalHttpServer> ServerAnsweringIn(std::chrono::milliseconds delay) {
    return std::make_unique<zq::test::LocalHttpServer>([delay](httplib::Server& s) {
        s.Post(R"(/rpc/(\d+))", [delay](const httplib::Request&, httplib::Response& r) {
            std::this_thread::sleep_for(delay);
            r.set_content(kAcceptedPingReply, "text/xml");
        });
    });
}

void BM_PingOverhead(benchmark::State& state) {
    auto server = ServerAnsweringIn(0ms);
    const int pings = 200;
    const int interval_ms = 100;
    for (auto _ : state) {
        BenchWindow w(std::vector<std::string>(pings, Line(server->Url("/rpc/1"))));
        const double total_ms = RunMs(w, {interval_ms, 1});
        std::vector<double> gaps;
        for (size_t i = 1; i < w.starts.size(); ++i)
            gaps.push_back(std::chrono::duration<double, std::milli>(w.starts[i] - w.starts[i - 1]).count() -
                           interval_ms);
        std::sort(gaps.begin(), gaps.end());
        state.counters["median_overhead_ms"] = gaps.empty() ? 0 : gaps[gaps.size() / 2];
        state.counters["mean_overhead_ms"] = (total_ms - pings * interval_ms) / pings;
        state.counters["total_ms"] = total_ms;
    }
}

BENCHMARK(BM_PingOverhead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every fifth server of 50 accepts the connection and never answers (each costs the
// 30 s silence limit); the others answer in 200 ms.
void BM_FiftyServersTenSilent(benchmark::State& state) {
    const int at_once = static_cast<int>(state.range(0));
    auto live = ServerAnsweringIn(200ms);
    zq::test::SilentServer silent;
    std::vector<std::string> lines;
    for (int i = 0; i < 50; ++i)
        lines.push_back(Line(i % 5 == 4 ? silent.Url("/rpc/" + std::to_string(i))
                                        : live->Url("/rpc/" + std::to_string(i))));
    for (auto _ : state) {
        BenchWindow w(lines);
        state.counters["total_s"] = RunMs(w, {100, at_once}) / 1000;
        state.counters["live_accepted"] = w.accepted;
        state.counters["failed"] = w.failed;
    }
}

BENCHMARK(BM_FiftyServersTenSilent)
    ->ArgName("at_once")
    ->Arg(8)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// 100 pings to 20 servers (five each, in the order a list send of five sites gives them)
// that answer in 200 ms.
void BM_HundredPingsToTwentyServers(benchmark::State& state) {
    const int at_once = static_cast<int>(state.range(0));
    auto server = ServerAnsweringIn(200ms);
    std::vector<std::string> lines;
    for (int site = 0; site < 5; ++site)
        for (int i = 0; i < 20; ++i) lines.push_back(Line(server->Url("/rpc/" + std::to_string(i))));
    for (auto _ : state) {
        BenchWindow w(lines);
        state.counters["total_ms"] = RunMs(w, {100, at_once});
        state.counters["accepted"] = w.accepted;
    }
}

BENCHMARK(BM_HundredPingsToTwentyServers)
    ->ArgName("at_once")
    ->Arg(8)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
