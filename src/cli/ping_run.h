#pragma once

// A run of the ping sender for the command line: the sender of the window, with this
// host in place of the window's lists and logs.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/cli_output.h"
#include "ping/ping_sender.h"

namespace zq::state {
class StateStore;
}

namespace zq::cli {

struct PingResult {
    std::string server;
    bool accepted = true;
    std::string line;  // the send log's verdict line
    int order = 0;     // the place of its line in the queue
};

class PingRun final : public SendPingsHost {
public:
    // Every verdict is counted in the record of its server in store, when one is given.
    PingRun(std::vector<std::string> queue_lines, const Output& out, state::StateStore* store = nullptr);

    // Runs, on a sender's thread, as soon as every queued ping has its verdict: before
    // the pause after the last one, so what it records is recorded the moment the
    // announcement is made.
    void OnAllVerdicts(std::function<void()> done) { all_verdicts_ = std::move(done); }
    // Makes the requests of the queue lines in place of the plain pings (before Start).
    void MakeRequestsWith(decltype(PingSenderOptions::make_request) make) { make_request_ = std::move(make); }
    // Starts sending the queued pings on the sender's threads, at_once at a time.
    void Start(int interval_ms, int at_once);
    // Returns when the run has ended. A caught signal cuts the pings under way and ends
    // the run; they have no verdict.
    void Wait();

    // The verdicts in the order they came.
    const std::vector<PingResult>& Results() const { return results_; }
    // The failure log's lines of this run, in order.
    const std::vector<std::string>& FailureLines() const { return failure_lines_; }
    int FailedCount() const;

    void RunOnMainThread(const std::function<void()>& step) override;
    bool ApplicationTerminating() override { return false; }
    bool TakeQueueLine(const std::function<bool(std::string_view)>& may_start, std::string& line) override;
    int QueueCount() override { return static_cast<int>(queue_.size()); }
    void QueueChanged() override {}
    void QueueLineDone(const std::string&) override {}
    int ShowStatus(const std::string& text) override;
    void ReplaceSendLogLine(int, const std::string&) override {}
    void AppendToFailureLog(const std::string& line) override;
    void RequestJudged(const std::string& destination, const RequestVerdict& verdict) override;
    std::string NowStamp() override;
    void SendingEnded() override;

private:
    const Output& out_;
    state::StateStore* store_;
    std::deque<std::pair<int, std::string>> queue_;         // the lines not yet taken, with their places
    std::unordered_map<std::string, int> order_under_way_;  // destination -> place
    int status_lines_ = 0;
    bool drop_verdicts_ = false;
    std::vector<PingResult> results_;
    std::vector<std::string> failure_lines_;
    std::function<void()> all_verdicts_;
    decltype(PingSenderOptions::make_request) make_request_;
    size_t total_lines_ = 0;

    // Steps run under this lock, one at a time, in place of the window's main thread.
    std::mutex step_mutex_;
    std::mutex end_mutex_;
    std::condition_variable end_cv_;
    bool ended_ = false;
    std::unique_ptr<PingSender> sender_;
};

}  // namespace zq::cli
