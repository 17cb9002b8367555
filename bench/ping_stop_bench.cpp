// Stop pressed during a ping whose reply is 1 MB of characters CP932 lacks (Hangul in
// a valid XML-RPC reply): the reply has fully arrived and is being converted when Stop
// comes, so the cut finds no request to end and the verdict waits for the conversion.
// "stop_to_verdict_ms" is the time from Stop to the verdict's log line (goal: under 100).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "ping/ping_sender.h"
#include "support/local_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

class StopWindow final : public zq::SendPingsHost {
public:
    explicit StopWindow(std::string line) : line_(std::move(line)) {}
    void RunOnMainThread(const std::function<void()>& step) override {
        std::lock_guard lock(mutex_);
        step();
    }
    bool ApplicationTerminating() override { return false; }
    bool TakeQueueLine(const std::function<bool(std::string_view)>&, std::string& line) override {
        if (taken_) return false;
        taken_ = true;
        line = line_;
        return true;
    }
    int QueueCount() override { return taken_ ? 0 : 1; }
    void QueueChanged() override {}
    void QueueLineDone(const std::string&) override {}
    int ShowStatus(const std::string&) override { return 0; }
    void ReplaceSendLogLine(int, const std::string&) override { verdict_at = Clock::now(); }
    void AppendToFailureLog(const std::string&) override {}
    void RequestJudged(const std::string&, const zq::RequestVerdict&) override {}
    std::string NowStamp() override { return "2026/01/01 00:00:00"; }
    void SendingEnded() override { ended = true; }

    Clock::time_point verdict_at{};
    std::atomic<bool> ended{false};

private:
    std::mutex mutex_;
    std::string line_;
    bool taken_ = false;
};

void BM_StopDuringALongForeignReply(benchmark::State& state) {
    std::string reply =
        "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct><member><name>message</name>"
        "<value>";
    while (reply.size() < 1'000'000) reply += "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4";  // 한국어
    reply += "</value></member></struct></value></param></params></methodResponse>";
    std::atomic<bool> sent{false};
    zq::test::LocalHttpServer server([&](httplib::Server& s) {
        s.Post("/rpc", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(reply.size(), "text/xml",
                                   [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                       sink.write(reply.data() + offset, length);
                                       if (offset + length == reply.size()) sent = true;
                                       return true;
                                   });
        });
    });
    double worst = 0, total = 0;
    for (auto _ : state) {
        sent = false;
        StopWindow window(server.Url("/rpc") + "\tBench\thttp://bench.example");
        zq::PingSender sender(window, zq::PingSenderOptions{0, 1});
        while (!sent) std::this_thread::sleep_for(std::chrono::microseconds(100));
        const auto stop_at = Clock::now();
        sender.Stop();
        while (!window.ended) std::this_thread::sleep_for(std::chrono::microseconds(100));
        sender.Join();
        // A verdict before the Stop (the conversion won the race) is no wait at all.
        const double ms =
            std::max(0.0, std::chrono::duration<double, std::milli>(window.verdict_at - stop_at).count());
        worst = std::max(worst, ms);
        total += ms;
    }
    state.counters["stop_to_verdict_ms"] = total / static_cast<double>(state.iterations());
    state.counters["worst_ms"] = worst;
}

}  // namespace

BENCHMARK(BM_StopDuringALongForeignReply)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
