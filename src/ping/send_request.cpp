#include "ping/send_request.h"

#include "core/text/mb_string.h"
#include "ping/ping_failure.h"
#include "ping/ping_queue.h"
#include "ping/send_log.h"
#include "ping/xmlrpc_ping.h"

namespace zq {
namespace {

// One weblogUpdates.ping of a queue line: ping URL, site name, site URL.
class PingRequest final : public SendRequest {
public:
    explicit PingRequest(PingQueueEntry entry) : entry_(std::move(entry)) {}

    const std::string& Destination() const override { return entry_.PingUrl; }

    std::string StartLine(const std::string& stamp, int waiting) const override {
        return PingStartLine(stamp, entry_.PingUrl, waiting);
    }

    void Perform(RequestSlot& slot) override {
        reply_ = PostXml(entry_.PingUrl, BuildPingRequest(entry_.SiteName, entry_.SiteUrl), &slot,
                         &failure_reason_, &failure_);
    }

    RequestVerdict Judge(const std::string& stamp) override {
        PingVerdict verdict = JudgeReply(reply_);
        RequestVerdict result;
        result.success = verdict.success;
        if (verdict.success) {
            result.outcome = RequestOutcome::Accepted;
        } else if (reply_.empty()) {
            result.outcome = failure_.kind;
            result.http_status = failure_.http_status;
        } else {
            result.outcome =
                ReplyFailureReason(reply_).empty() ? RequestOutcome::Refused : RequestOutcome::NotXmlRpc;
        }
        // A failure says why where the server's message would stand: there is none without
        // a reply, and the text of a page that is no XML-RPC answer is no message either.
        if (!verdict.success) {
            const std::string reason = reply_.empty() ? failure_reason_ : ReplyFailureReason(reply_);
            if (!reason.empty()) verdict.message = reason;
        }
        const PingQueueEntry& e = entry_;
        if (verdict.success) {
            result.send_log_line = PingSuccessLine(stamp, e.SiteName, e.PingUrl, verdict.message);
        } else {
            result.send_log_line =
                PingFailureLine(stamp, e.SiteName, e.PingUrl, verdict.message, verdict.cleaned_reply);
            result.failure_log_line =
                PingFailureLogLine(stamp, e.SiteName, e.PingUrl, verdict.message, verdict.cleaned_reply);
        }
        result.message = std::move(verdict.message);
        return result;
    }

private:
    const PingQueueEntry entry_;
    // Written by Perform on the worker, read by Judge on the main thread after it.
    std::string reply_;
    std::string failure_reason_;  // why reply_ is empty, when it is
    PostFailure failure_;
};

}  // namespace

std::string_view DestinationOfQueueLine(std::string_view line) {
    return line.substr(0, line.find('\t'));
}

std::unique_ptr<SendRequest> MakeQueuedRequest(const std::string& line) {
    return std::make_unique<PingRequest>(ParseQueueLine(line));
}

bool IsLastingFailure(RequestOutcome outcome, long http_status) {
    switch (outcome) {
        case RequestOutcome::NoHost:
        case RequestOutcome::NotXmlRpc:
        case RequestOutcome::TimedOut:
            return true;
        case RequestOutcome::HttpStatus:
            return http_status == 404 || http_status == 410 || http_status == 501;
        default:
            return false;
    }
}

}  // namespace zq
