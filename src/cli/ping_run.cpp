#include "cli/ping_run.h"

#include <chrono>
#include <ctime>

#include "cli/interruption.h"
#include "core/text/mb_string.h"
#include "state/server_records.h"
#include "update_check/dates.h"

namespace zq::cli {

PingRun::PingRun(std::vector<std::string> queue_lines, const Output& out, state::StateStore* store)
    : out_(out), store_(store), total_lines_(queue_lines.size()) {
    for (auto& line : queue_lines) queue_.emplace_back(static_cast<int>(queue_.size()), std::move(line));
}

void PingRun::Start(int interval_ms, int at_once) {
    PingSenderOptions options{interval_ms, at_once};
    options.make_request = make_request_;
    sender_ = std::make_unique<PingSender>(*this, std::move(options));
}

void PingRun::Wait() {
    bool terminated = false;
    std::unique_lock lock(end_mutex_);
    while (!ended_) {
        end_cv_.wait_for(lock, std::chrono::milliseconds(20));
        if (ended_ || CaughtSignal() == 0) continue;
        lock.unlock();
        // Nothing new starts, then what is under way is cut.
        if (!terminated) {
            sender_->Terminate();
            terminated = true;
        }
        {
            // Under the step lock, so a verdict is either reported before the cut or known
            // to belong to a cut request. Cut again on every pass: a ping taken from the
            // queue just before the signal publishes its request only a moment later.
            std::lock_guard step(step_mutex_);
            if (sender_->Stop()) drop_verdicts_ = true;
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

bool PingRun::TakeQueueLine(const std::function<bool(std::string_view)>& may_start, std::string& line) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (!may_start(it->second)) continue;
        // Never two lines of one destination under way at once.
        order_under_way_[std::string(DestinationOfQueueLine(it->second))] = it->first;
        line = std::move(it->second);
        queue_.erase(it);
        return true;
    }
    return false;
}

int PingRun::ShowStatus(const std::string& text) {
    if (!text.empty()) out_.Progress(TrimTrailingLineBreaks(text));
    return status_lines_++;
}

void PingRun::AppendToFailureLog(const std::string& line) {
    if (!drop_verdicts_) failure_lines_.push_back(line);
}

void PingRun::RequestJudged(const std::string& destination, const RequestVerdict& verdict) {
    if (drop_verdicts_) return;
    if (store_)
        state::RecordServerVerdict(
            *store_, destination,
            {verdict.outcome, verdict.http_status, verdict.message, std::time(nullptr)});
    results_.push_back({destination, verdict.success, verdict.send_log_line, order_under_way_[destination]});
    if (!out_.json()) out_.Line(verdict.send_log_line);
    if (results_.size() == total_lines_ && all_verdicts_) all_verdicts_();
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
