#pragma once

// A run of the ping sender for the command line: the sender of the window, with this
// host in place of the window's lists and logs.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/cli_output.h"
#include "ping/ping_sender.h"

namespace zq::cli {

struct PingResult {
    std::string server;
    bool accepted = true;
    std::string line;  // the send log's verdict line
};

class PingRun final : public SendPingsHost {
public:
    PingRun(std::vector<std::string> queue_lines, const Output& out);

    // Runs, on the sender's thread, as soon as every queued ping has its verdict: before
    // the pause after the last one, so what it records is recorded the moment the
    // announcement is made.
    void OnAllVerdicts(std::function<void()> done) { all_verdicts_ = std::move(done); }
    // Starts sending the queued pings on the sender's thread.
    void Start(int interval_ms);
    // Returns when the run has ended. A caught signal cuts the ping in progress and ends
    // the run; that ping has no verdict.
    void Wait();

    const std::vector<PingResult>& Results() const { return results_; }
    // The failure log's lines of this run, in order.
    const std::vector<std::string>& FailureLines() const { return failure_lines_; }
    int FailedCount() const;

    void RunOnMainThread(const std::function<void()>& step) override;
    bool ApplicationTerminating() override { return false; }
    bool TakeFirstQueueLine(std::string& line) override;
    int QueueCount() override { return static_cast<int>(queue_.size() - next_); }
    void QueueChanged() override {}
    void ShowStatus(const std::string& text) override;
    void WriteLogLine(const std::string& line, int back, bool to_failure_log) override;
    std::string NowStamp() override;
    void SendingEnded() override;

private:
    const Output& out_;
    std::vector<std::string> queue_;
    size_t next_ = 0;
    std::string current_server_;
    bool drop_verdicts_ = false;
    std::vector<PingResult> results_;
    std::vector<std::string> failure_lines_;
    std::function<void()> all_verdicts_;

    // Steps run under this lock, one at a time, in place of the window's main thread.
    std::mutex step_mutex_;
    std::mutex end_mutex_;
    std::condition_variable end_cv_;
    bool ended_ = false;
    std::unique_ptr<PingSender> sender_;
};

}  // namespace zq::cli
