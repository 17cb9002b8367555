#include "cli/check_host.h"

#include <chrono>

#include "cli/interruption.h"
#include "core/text/mb_string.h"
#include "update_check/dates.h"

namespace zq::cli {

void CheckHost::RunOnMainThread(const std::function<void()>& step) {
    std::lock_guard lock(step_mutex_);
    step();
}

void CheckHost::SiteChecked(const std::string& url, const std::string& failure) {
    if (failure.empty())
        failures_.erase(url);
    else
        failures_[url] = failure;
}

void CheckHost::ShowStatus(const std::string& text) {
    out_.StatusLine(TrimTrailingLineBreaks(text));
}

std::string CheckHost::NowStamp() {
    return FormatStamp(CurrentDateTime());
}

void CheckHost::CheckEnded() {
    {
        std::lock_guard lock(end_mutex_);
        ended_ = true;
    }
    end_cv_.notify_all();
}

void CheckHost::Wait(UpdateChecker& checker) {
    std::unique_lock lock(end_mutex_);
    while (!ended_) {
        end_cv_.wait_for(lock, std::chrono::milliseconds(20));
        if (!ended_ && CaughtSignal() != 0 && !checker.Aborted()) checker.Abort();
    }
    lock.unlock();
    checker.Join();
}

}  // namespace zq::cli
