#include "ping/ping_sender.h"

#include <chrono>

#include "ping/ping_failure.h"
#include "ping/ping_queue.h"
#include "ping/send_log.h"
#include "ping/xmlrpc_ping.h"

namespace zq {

PingSender::PingSender(SendPingsHost& host, int interval_ms)
    : host_(host), interval_ms_(interval_ms), thread_([this] { Execute(); }) {}

PingSender::~PingSender() {
    Terminate();
    Join();
}

void PingSender::Terminate() {
    {
        std::lock_guard lock(pause_mutex_);
        terminated_ = true;
    }
    pause_cv_.notify_all();
}

void PingSender::Abort() {
    {
        std::lock_guard lock(pause_mutex_);
        aborted_ = true;
    }
    pause_cv_.notify_all();
}

void PingSender::Join() {
    if (thread_.joinable()) thread_.join();
}

void PingSender::Execute() {
    while (!terminated_ && !host_.ApplicationTerminating()) {
        if (!paused_) {
            bool ended = false;
            // An empty take ends the run in the same main-thread step that lowers the
            // running flag: a send command can never add lines between the two and
            // find the flag still up, which would leave its lines waiting.
            host_.RunOnMainThread([&] {
                if (!TakeNextEntry()) {
                    FinishRun();
                    ended = true;
                }
            });
            if (ended) return;
            SendCurrentPing();
            host_.RunOnMainThread([&] { ReportResult(); });
        }
        Pause();
    }
    host_.RunOnMainThread([&] { FinishRun(); });
}

bool PingSender::TakeNextEntry() {
    std::string line;
    host_.TakeFirstQueueLine(line);
    PingQueueEntry entry = ParseQueueLine(std::move(line));
    ping_url_ = std::move(entry.PingUrl);
    site_name_ = std::move(entry.SiteName);
    site_url_ = std::move(entry.SiteUrl);
    host_.QueueChanged();
    const std::string status = ping_url_.empty()
                                   ? std::string()
                                   : PingStartLine(host_.NowStamp(), ping_url_, host_.QueueCount() + 1);
    host_.ShowStatus(status);
    return !ping_url_.empty();
}

void PingSender::SendCurrentPing() {
    reply_ = PostXml(ping_url_, BuildPingRequest(site_name_, site_url_), &slot_, &failure_reason_);
}

void PingSender::ReportResult() {
    PingVerdict verdict = JudgeReply(reply_);
    // A failure says why where the server's message would stand: there is none without
    // a reply, and the text of a page that is no XML-RPC answer is no message either.
    if (!verdict.success) {
        const std::string reason = reply_.empty() ? failure_reason_ : ReplyFailureReason(reply_);
        if (!reason.empty()) verdict.message = reason;
    }
    const std::string t = host_.NowStamp();
    if (verdict.success) {
        host_.WriteLogLine(PingSuccessLine(t, site_name_, ping_url_, verdict.message), 1, false);
    } else {
        host_.WriteLogLine(PingFailureLine(t, site_name_, ping_url_, verdict.message, verdict.cleaned_reply),
                           1, false);
        host_.WriteLogLine(
            PingFailureLogLine(t, site_name_, ping_url_, verdict.message, verdict.cleaned_reply), 0, true);
    }
}

void PingSender::FinishRun() {
    host_.ShowStatus(PingCompletionLine(host_.NowStamp()));
    host_.SendingEnded();
}

void PingSender::Pause() {
    std::unique_lock lock(pause_mutex_);
    pause_cv_.wait_for(lock, std::chrono::milliseconds(interval_ms_),
                       [this] { return terminated_.load() || aborted_.load(); });
    aborted_ = false;
}

}  // namespace zq
