#include "announce/announce_task.h"

#include "announce/announce_log.h"
#include "announce/extended_ping.h"
#include "announce/websub.h"
#include "core/text/mb_string.h"
#include "ping/ping_failure.h"
#include "ping/send_log.h"
#include "ping/xmlrpc_ping.h"
#include "platform/code_page.h"

namespace zq {
namespace {

constexpr std::string_view kMarker = "#announce";

AnnounceVerdict PingVerdictOf(const std::string& reply, const std::string& failure_reason) {
    const PingVerdict ping = JudgeReply(reply);
    AnnounceVerdict verdict;
    verdict.outcome = ping.success ? AnnounceOutcome::Done : AnnounceOutcome::Failed;
    verdict.message = ping.message;
    verdict.reply = ping.cleaned_reply;
    if (!ping.success) {
        const std::string reason = reply.empty() ? failure_reason : ReplyFailureReason(reply);
        if (!reason.empty()) verdict.message = reason;
    }
    return verdict;
}

std::string Field(std::string_view text) {
    return EscapeLineBreaks(text);
}

std::string JoinList(const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items) {
        if (!joined.empty()) joined += ' ';
        joined += ReplaceAll(EscapeLineBreaks(item), " ", "%20");
    }
    return joined;
}

std::vector<std::string> SplitList(std::string text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        std::string item = CutToken(text, " ");
        if (!item.empty()) items.push_back(UnescapeLineBreaks(item));
    }
    return items;
}

}  // namespace

TaskResult PerformAnnounceTask(const AnnounceTask& task, RequestSlot* slot) {
    TaskResult result;
    switch (task.channel) {
        case AnnounceChannel::Ping: {
            if (task.extended) {
                const ExtendedPingResult sent = SendExtendedPing(
                    task.destination, task.site_name, task.site_url, task.check_url, task.feed_url, slot);
                result.verdict = PingVerdictOf(sent.reply, sent.reason);
                result.fell_back = sent.fell_back;
            } else {
                std::string reason;
                const std::string reply =
                    PostXml(task.destination, BuildPingRequest(task.site_name, task.site_url), slot, &reason);
                result.verdict = PingVerdictOf(reply, reason);
            }
            break;
        }
        case AnnounceChannel::IndexNow:
            result.verdict = SubmitIndexNow(task.batch, task.indexnow, slot);
            break;
        case AnnounceChannel::WebSub: {
            const std::vector<HttpRequest> requests = BuildPublishRequests(task.destination, task.topics);
            if (requests.empty()) {
                result.verdict.message = Sjis("送るフィードがありません");
                break;
            }
            // The plan makes one request per task; the ten-topic cut is the planner's.
            result.verdict = PublishToHub(requests.front(), slot);
            break;
        }
    }
    return result;
}

std::string TaskStartLine(const std::string& stamp, const AnnounceTask& task, int waiting) {
    if (task.channel == AnnounceChannel::Ping) return PingStartLine(stamp, task.destination, waiting);
    return AnnounceStartLine(stamp, ChannelName(task.channel), task.destination, waiting);
}

std::string TaskSendLogLine(const std::string& stamp, const AnnounceTask& task,
                            const AnnounceVerdict& verdict) {
    if (task.channel == AnnounceChannel::Ping) {
        if (verdict.outcome == AnnounceOutcome::Done)
            return PingSuccessLine(stamp, task.site_name, task.destination, verdict.message);
        return PingFailureLine(stamp, task.site_name, task.destination, verdict.message, verdict.reply);
    }
    return AnnounceVerdictLine(stamp, ChannelName(task.channel), task.site_name, task.destination, verdict);
}

std::string TaskFailureLogLine(const std::string& stamp, const AnnounceTask& task,
                               const AnnounceVerdict& verdict) {
    if (verdict.outcome == AnnounceOutcome::Done || verdict.outcome == AnnounceOutcome::Pending) return {};
    if (task.channel == AnnounceChannel::Ping)
        return PingFailureLogLine(stamp, task.site_name, task.destination, verdict.message, verdict.reply);
    return AnnounceFailureLogLine(stamp, ChannelName(task.channel), task.site_name, task.destination,
                                  verdict.message, verdict.reply);
}

std::string EncodeTaskLine(const AnnounceTask& task) {
    const IndexNowSettings& s = task.indexnow;
    std::string line =
        Field(task.destination) + '\t' + Field(task.site_name) + '\t' + Field(task.site_url) + '\t';
    line += std::string(kMarker) + '\t' + ChannelName(task.channel) + '\t' + Field(task.check_url) + '\t' +
            Field(task.feed_url) + '\t' + (task.extended ? "1" : "0") + '\t' + Field(s.key) + '\t' +
            Field(s.key_location) + '\t' + Field(s.endpoint) + '\t' + Field(task.batch.host) + '\t' +
            Field(task.batch.key_location) + '\t' + JoinList(task.batch.urls) + '\t' + JoinList(task.topics) +
            '\t' + JoinList(task.entry_urls) + '\t' + JoinList(task.site_urls);
    return line;
}

bool IsAnnounceLine(std::string_view line) {
    std::string text(line);
    for (int i = 0; i < 3; ++i) CutToken(text, "\t");
    return CutToken(text, "\t") == kMarker;
}

bool DecodeTaskLine(std::string_view line, AnnounceTask& task) {
    std::string text(line);
    auto next = [&text] { return UnescapeLineBreaks(CutToken(text, "\t")); };
    task = AnnounceTask{};
    task.destination = next();
    task.site_name = next();
    task.site_url = next();
    if (CutToken(text, "\t") != kMarker) return false;
    const std::string channel = CutToken(text, "\t");
    if (channel == "Ping")
        task.channel = AnnounceChannel::Ping;
    else if (channel == kIndexNowChannel)
        task.channel = AnnounceChannel::IndexNow;
    else if (channel == kWebSubChannel)
        task.channel = AnnounceChannel::WebSub;
    else
        return false;
    task.check_url = next();
    task.feed_url = next();
    task.extended = CutToken(text, "\t") == "1";
    task.indexnow.key = next();
    task.indexnow.key_location = next();
    task.indexnow.endpoint = next();
    task.batch.host = next();
    task.batch.key_location = next();
    task.batch.urls = SplitList(CutToken(text, "\t"));
    task.topics = SplitList(CutToken(text, "\t"));
    task.entry_urls = SplitList(CutToken(text, "\t"));
    task.site_urls = SplitList(CutToken(text, "\t"));
    return true;
}

std::string DescribeTaskRequest(const AnnounceTask& task) {
    switch (task.channel) {
        case AnnounceChannel::Ping: {
            const std::string document =
                task.extended
                    ? BuildExtendedPingRequest(task.site_name, task.site_url, task.check_url, task.feed_url)
                    : BuildPingRequest(task.site_name, task.site_url);
            return "POST " + task.destination + "\n" + Utf8ToCp932(document);
        }
        case AnnounceChannel::IndexNow: {
            const HttpRequest request = BuildIndexNowRequest(task.batch, task.indexnow);
            if (request.method == HttpRequest::Method::Get) return "GET " + request.url;
            return "POST " + request.url + "\n" + request.body;
        }
        case AnnounceChannel::WebSub: {
            std::string text;
            for (const HttpRequest& request : BuildPublishRequests(task.destination, task.topics)) {
                if (!text.empty()) text += '\n';
                text += "POST " + request.url + "\n" + request.body;
            }
            return text;
        }
    }
    return {};
}

}  // namespace zq
