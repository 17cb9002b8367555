#include "cli/check_host.h"

#include <chrono>
#include <cstdio>

#include "cli/interruption.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"
#include "update_check/dates.h"

namespace zq::cli {

void CheckHost::RunOnMainThread(const std::function<void()>& step) {
    std::lock_guard lock(step_mutex_);
    step();
}

void CheckHost::ShowStatus(const std::string& text) {
    out_.StatusLine(TrimTrailingLineBreaks(text));
}

void CheckHost::FeedNotice(const std::string& site_url, const std::string& text) {
    // On standard error whatever the output form: a JSON document stays one document.
    out_.StatusLine("");
    const std::string line = Cp932ToUtf8(site_url + ": " + text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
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
