/*
 * Implements the sender's host for the benchmarks. The sender takes lines through TakeQueueLine,
 * writes and rewrites send log lines through ShowStatus and ReplaceSendLogLine, and reports
 * verdicts, failures and the end of sending through RequestJudged, AppendToFailureLog and
 * SendingEnded. The benchmark reads the public fields after the sender has been joined. Only
 * RunOnMainThread takes the mutex, so the sender's main-thread steps run one at a time.
 */
#pragma once

// A sender's host for the sending benchmarks: a queue of lines taken in order, a send log
// kept in memory with the time of every ping's start line, and the counts of the verdicts.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ping/ping_sender.h"

namespace zq::bench {

// An XML-RPC server's answer accepting a ping.
inline constexpr const char* kAcceptedPingReply =
    "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct><member><name>flerror</name>"
    "<value><boolean>0</boolean></value></member><member><name>message</name><value>Thanks</value>"
    "</member></struct></value></param></params></methodResponse>";

class BenchSendHost final : public SendPingsHost {
public:
    explicit BenchSendHost(const std::vector<std::string>& lines) : queue_(lines.begin(), lines.end()) {}

    void RunOnMainThread(const std::function<void()>& step) override {
        std::lock_guard lock(mutex_);
        step();
    }
    bool ApplicationTerminating() override { return false; }
    // Scans from the front and takes the first line that may_start allows, so a line refused for
    // now keeps its place in the queue. Returns false when no line qualifies, which includes an
    // empty queue.
    bool TakeQueueLine(const std::function<bool(std::string_view)>& may_start, std::string& line) override {
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (!may_start(*it)) continue;
            line = std::move(*it);
            queue_.erase(it);
            return true;
        }
        return false;
    }
    int QueueCount() override { return static_cast<int>(queue_.size()); }
    void QueueChanged() override {}
    void QueueLineDone(const std::string&) override {}
    // Only status text containing "SendPing" records a start time. The returned index is the
    // line's position in log, which ReplaceSendLogLine later overwrites.
    int ShowStatus(const std::string& text) override {
        if (text.find("SendPing") != std::string::npos) starts.push_back(std::chrono::steady_clock::now());
        log.push_back(text);
        return static_cast<int>(log.size()) - 1;
    }
    void ReplaceSendLogLine(int line_number, const std::string& line) override {
        log[static_cast<size_t>(line_number)] = line;
    }
    void AppendToFailureLog(const std::string&) override { ++failed; }
    // Counts only successful verdicts; failures are counted separately through AppendToFailureLog.
    void RequestJudged(const std::string&, const RequestVerdict& verdict) override {
        accepted += verdict.success ? 1 : 0;
    }
    std::string NowStamp() override { return "2026/01/01 00:00:00"; }
    void SendingEnded() override { ended_at = std::chrono::steady_clock::now(); }

    std::vector<std::string> log;
    std::vector<std::chrono::steady_clock::time_point> starts;
    std::chrono::steady_clock::time_point ended_at{};
    int accepted = 0;
    int failed = 0;

private:
    std::mutex mutex_;
    std::deque<std::string> queue_;
};

}  // namespace zq::bench
