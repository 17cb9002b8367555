#include "cli/ping_run.h"

#include <chrono>

#include "cli/interruption.h"
#include "core/text/mb_string.h"
#include "ping/ping_queue.h"
#include "update_check/dates.h"

namespace zq::cli {

PingRun::PingRun(std::vector<std::string> queue_lines, const Output& out)
    : out_(out), queue_(std::move(queue_lines)) {}

void PingRun::Start(int interval_ms) {
    sender_ = std::make_unique<PingSender>(*this, interval_ms);
}

void PingRun::Wait() {
    bool terminated = false;
    std::unique_lock lock(end_mutex_);
    while (!ended_) {
        end_cv_.wait_for(lock, std::chrono::milliseconds(20));
        if (ended_ || CaughtSignal() == 0) continue;
        lock.unlock();
        {
            // Under the step lock, so a verdict is either reported before the cut or known
            // to belong to the cut request. Cut again on every pass: a ping taken from the
            // queue just before the signal publishes its request only a moment later.
            std::lock_guard step(step_mutex_);
            if (sender_->Stop()) drop_verdicts_ = true;
        }
        if (!terminated) {
            sender_->Terminate();
            terminated = true;
        }
        lock.lock();
    }
    lock.unlock();
    sender_->Join();
}

int PingRun::FailedCount() const {
    int n = 0;
    for (const PingResult& r : results_) n += r.accepted ? 0 : 1;
    return n;
}

void PingRun::RunOnMainThread(const std::function<void()>& step) {
    std::lock_guard lock(step_mutex_);
    step();
}

bool PingRun::TakeFirstQueueLine(std::string& line) {
    if (next_ >= queue_.size()) return false;
    line = queue_[next_++];
    current_server_ = ParseQueueLine(line).PingUrl;
    return true;
}

void PingRun::ShowStatus(const std::string& text) {
    if (!text.empty()) out_.Progress(TrimTrailingLineBreaks(text));
}

void PingRun::WriteLogLine(const std::string& line, int, bool to_failure_log) {
    if (drop_verdicts_) return;
    if (to_failure_log) {
        // The sender writes a failure's send-log line first, then its failure-log line.
        if (!results_.empty()) results_.back().accepted = false;
        failure_lines_.push_back(line);
        return;
    }
    results_.push_back({current_server_, true, line});
    if (!out_.json()) out_.Line(line);
    if (results_.size() == queue_.size() && all_verdicts_) all_verdicts_();
}

std::string PingRun::NowStamp() {
    return FormatStamp(CurrentDateTime());
}

void PingRun::SendingEnded() {
    {
        std::lock_guard lock(end_mutex_);
        ended_ = true;
    }
    end_cv_.notify_all();
}

}  // namespace zq::cli
