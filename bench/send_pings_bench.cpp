// Per-ping overhead of the sender: 200 pings to a local server with the real 100 ms
// pause between them. The overhead of one ping is the time from one start line to the
// next minus the pause; the benchmark reports its median and the mean over the run.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "ping/ping_sender.h"
#include "support/local_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchWindow final : public zq::SendPingsHost {
public:
    void RunOnMainThread(const std::function<void()>& step) override {
        std::lock_guard lock(mutex_);
        step();
    }
    bool ApplicationTerminating() override { return false; }
    bool TakeFirstQueueLine(std::string& line) override {
        if (next_ >= queue.size()) return false;
        line = queue[next_++];
        return true;
    }
    int QueueCount() override { return static_cast<int>(queue.size() - next_); }
    void QueueChanged() override {}
    void ShowStatus(const std::string& text) override {
        if (!text.empty() && text[0] == '[' && text.find("SendPing") != std::string::npos)
            starts.push_back(Clock::now());
        log.push_back(text);
    }
    void WriteLogLine(const std::string& line, int, bool) override { log.back() = line; }
    std::string NowStamp() override { return "2026/01/01 00:00:00"; }
    void SendingEnded() override {
        ended_at = Clock::now();
        done.notify_all();
    }

    std::vector<std::string> queue;
    std::vector<std::string> log;
    std::vector<Clock::time_point> starts;
    Clock::time_point ended_at{};
    std::condition_variable done;
    std::mutex wait_mutex;

private:
    std::mutex mutex_;
    size_t next_ = 0;
};

void BM_PingOverhead(benchmark::State& state) {
    const char* reply =
        "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct><member><name>flerror</name>"
        "<value><boolean>0</boolean></value></member><member><name>message</name><value>Thanks</value>"
        "</member></struct></value></param></params></methodResponse>";
    zq::test::LocalHttpServer server([&](httplib::Server& s) {
        s.Post("/rpc",
               [&](const httplib::Request&, httplib::Response& r) { r.set_content(reply, "text/xml"); });
    });
    const int pings = 200;
    const int interval_ms = 100;
    for (auto _ : state) {
        BenchWindow w;
        for (int i = 0; i < pings; ++i)
            w.queue.push_back(server.Url("/rpc") + "\tBench\thttp://bench.example");
        const auto began = Clock::now();
        {
            zq::PingSender sender(w, interval_ms);
            sender.Join();
        }
        const double total_ms = std::chrono::duration<double, std::milli>(w.ended_at - began).count();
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

}  // namespace
