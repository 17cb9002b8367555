/*
 * Runs one announcement task on its channel and turns what came back into an AnnounceVerdict. It
 * also makes the task's log lines and request text, and turns a task into one queue line and back.
 * A line is sixteen tab-separated fields: destination, site name and site URL, then the #announce
 * marker, the channel and the rest. EncodeTaskLine writes them and DecodeTaskLine reads them in
 * the same order, so the two must change together. Single texts have their line breaks escaped.
 * Lists are space-separated pieces with their separators %-escaped, and an entry is site URL, id
 * and URL joined by '|'.
 */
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

// This is the fourth field of an announcement line; IsAnnounceLine and DecodeTaskLine take a line
// as a task only when it is there.
constexpr std::string_view kMarker = "#announce";

// A reply that JudgeReply accepts is Done. Any other reply stays Failed, with no status and never
// RetryLater. Only without a reply does the post's failure decide, and then PingFailureIsPassing
// picks RetryLater. Example: no reply and HTTP 503 gives RetryLater with status 503, while HTTP
// 404 stays Failed.
AnnounceVerdict PingVerdictOf(const std::string& reply, const std::string& failure_reason,
                              const PostFailure& failure) {
    const PingVerdict ping = JudgeReply(reply);
    AnnounceVerdict verdict;
    verdict.outcome = ping.success ? AnnounceOutcome::Done : AnnounceOutcome::Failed;
    verdict.message = ping.message;
    verdict.reply = ping.cleaned_reply;
    if (ping.success) return verdict;
    // The post's own reason is used when nothing came back; otherwise it is what the reply says
    // went wrong. An empty reason keeps JudgeReply's message.
    const std::string reason = reply.empty() ? failure_reason : ReplyFailureReason(reply);
    if (!reason.empty()) verdict.message = reason;
    if (!reply.empty()) {
        // An answer: a fault or flerror is the server's no, a page is no XML-RPC answer.
        verdict.exchange =
            ReplyFailureReason(reply).empty() ? RequestOutcome::Refused : RequestOutcome::NotXmlRpc;
        return verdict;
    }
    verdict.exchange = failure.kind;
    verdict.status = failure.kind == RequestOutcome::HttpStatus ? failure.http_status : 0;
    verdict.cut = failure.kind == RequestOutcome::Cut;
    if (PingFailureIsPassing(failure.kind, verdict.status)) verdict.outcome = AnnounceOutcome::RetryLater;
    return verdict;
}

std::string Field(std::string_view text) {
    // Line breaks are escaped so the value stays on one queue line; DecodeTaskLine undoes this
    // with UnescapeLineBreaks.
    return EscapeLineBreaks(text);
}

// A piece of a list field: the bytes that separate pieces and fields are escaped, so any
// text (an entry id made of a title and a date, say) comes back as it was.
std::string Piece(std::string_view text) {
    // '%' is escaped too, so a literal "%20" in the text comes back as "%20" and not as a space.
    // Example: "a b|c" becomes "a%20b%7Cc".
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '%':
                out += "%25";
                break;
            case ' ':
                out += "%20";
                break;
            case '|':
                out += "%7C";
                break;
            case '\t':
                out += "%09";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Unpiece(std::string_view text) {
    static const std::pair<std::string_view, char> kCodes[] = {{"25", '%'},  {"20", ' '},  {"7C", '|'},
                                                               {"09", '\t'}, {"0D", '\r'}, {"0A", '\n'}};
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        bool decoded = false;
        // Only the six codes Piece writes are decoded, and only in the uppercase Piece uses; any
        // other '%' stays as it is. Example: "%2541" gives '%' for "%25", then the plain "41", so
        // "%41".
        if (text[i] == '%') {
            for (const auto& [code, plain] : kCodes) {
                if (text.substr(i + 1, 2) == code) {
                    out += plain;
                    i += 2;
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) out += text[i];
    }
    return out;
}

std::string JoinList(const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items) {
        // An empty item adds only a doubled space, which SplitList skips, so empty items do not
        // come back.
        if (!joined.empty()) joined += ' ';
        joined += Piece(item);
    }
    return joined;
}

std::vector<std::string> SplitList(std::string text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        std::string item = CutToken(text, " ");
        if (!item.empty()) items.push_back(Unpiece(item));
    }
    return items;
}

std::string JoinEntries(const std::vector<EntryRef>& entries) {
    std::string joined;
    for (const EntryRef& e : entries) {
        if (!joined.empty()) joined += ' ';
        // Each part goes through Piece, so a '|' or space inside a site URL, id or URL is escaped
        // and cannot be taken for a separator.
        joined += Piece(e.site_url) + '|' + Piece(e.id) + '|' + Piece(e.url);
    }
    return joined;
}

std::vector<EntryRef> SplitEntries(std::string text) {
    std::vector<EntryRef> entries;
    while (!text.empty()) {
        std::string item = CutToken(text, " ");
        if (item.empty()) continue;
        EntryRef e;
        // The first two '|' pieces are the site URL and the id; whatever is left after both cuts
        // is the URL.
        e.site_url = Unpiece(CutToken(item, "|"));
        e.id = Unpiece(CutToken(item, "|"));
        e.url = Unpiece(item);
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

// Returns true for failures that may pass by themselves: no answer at all (no host, no connection,
// time-out, cut, Other), 429, or a 5xx other than 501 and 505. This is the same split
// StatusVerdict makes. Examples: 502 gives true, while 505 and 404 give false; Refused and
// NotXmlRpc are answers and give false.
bool PingFailureIsPassing(RequestOutcome kind, long http_status) {
    switch (kind) {
        case RequestOutcome::Accepted:
        case RequestOutcome::Refused:
        case RequestOutcome::NotXmlRpc:
            return false;
        case RequestOutcome::HttpStatus:
            return http_status == 429 ||
                   (http_status >= 500 && http_status <= 599 && http_status != 501 && http_status != 505);
        case RequestOutcome::NoHost:
        case RequestOutcome::NoConnection:
        case RequestOutcome::TimedOut:
        case RequestOutcome::Cut:
        case RequestOutcome::Other:
            break;
    }
    return true;
}

TaskResult PerformAnnounceTask(const AnnounceTask& task, RequestSlot* slot) {
    TaskResult result;
    switch (task.channel) {
        case AnnounceChannel::Ping: {
            // fell_back is kept in the result so that RecordTaskVerdict remembers the extendedPing
            // fault of this destination.
            if (task.extended) {
                const ExtendedPingResult sent = SendExtendedPing(
                    task.destination, task.site_name, task.site_url, task.check_url, task.feed_url, slot);
                result.verdict = PingVerdictOf(sent.reply, sent.reason, sent.failure);
                result.fell_back = sent.fell_back;
            } else {
                std::string reason;
                PostFailure failure;
                const std::string reply =
                    PostXml(task.destination, BuildPingRequest(task.site_name, task.site_url), slot, &reason,
                            &failure);
                result.verdict = PingVerdictOf(reply, reason, failure);
            }
            break;
        }
        case AnnounceChannel::IndexNow:
            result.verdict = SubmitIndexNow(task.batch, task.indexnow, slot);
            break;
        case AnnounceChannel::WebSub: {
            const std::vector<HttpRequest> requests = BuildPublishRequests(task.destination, task.topics);
            // With no feed to publish, the verdict keeps its defaults, Failed with exchange
            // Accepted, which AnnounceRequest::Judge counts as Other.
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
        // Only Done counts as a ping success; RetryLater and Failed both write the failure line
        // with the receiver's reply.
        if (verdict.outcome == AnnounceOutcome::Done)
            return PingSuccessLine(stamp, task.site_name, task.destination, verdict.message);
        return PingFailureLine(stamp, task.site_name, task.destination, verdict.message, verdict.reply);
    }
    return AnnounceVerdictLine(stamp, ChannelName(task.channel), task.site_name, task.destination, verdict);
}

std::string TaskFailureLogLine(const std::string& stamp, const AnnounceTask& task,
                               const AnnounceVerdict& verdict) {
    // Delivered verdicts, Done and Pending, have no failure line and get the empty string.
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
    // The channel is written by ChannelName and read back by comparison with "Ping",
    // kIndexNowChannel and kWebSubChannel, so those names must agree. The flag is "1" or "0", and
    // the lists go through Piece instead of Field.
    line += std::string(kMarker) + '\t' + ChannelName(task.channel) + '\t' + Field(task.check_url) + '\t' +
            Field(task.feed_url) + '\t' + (task.extended ? "1" : "0") + '\t' + Field(s.key) + '\t' +
            Field(s.key_location) + '\t' + Field(s.endpoint) + '\t' + Field(task.batch.host) + '\t' +
            Field(task.batch.key_location) + '\t' + JoinList(task.batch.urls) + '\t' + JoinList(task.topics) +
            '\t' + JoinEntries(task.entries);
    return line;
}

bool IsAnnounceLine(std::string_view line) {
    std::string text(line);
    // This skips destination, site name and site URL; the fourth field decides.
    for (int i = 0; i < 3; ++i) CutToken(text, "\t");
    return CutToken(text, "\t") == kMarker;
}

bool DecodeTaskLine(std::string_view line, AnnounceTask& task) {
    std::string text(line);
    auto next = [&text] { return UnescapeLineBreaks(CutToken(text, "\t")); };
    // The task is cleared first, but on a false return it may hold the fields read before the
    // check failed. Use it only on true, as MakeAnnounceOrPingRequest does.
    task = AnnounceTask{};
    task.destination = next();
    task.site_name = next();
    task.site_url = next();
    // A missing marker or an unknown channel returns false, and MakeAnnounceOrPingRequest then
    // takes the line as a plain ping.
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
    // List fields are split on spaces and undone with Unpiece, not UnescapeLineBreaks, because
    // Piece already turned their line breaks into %0D and %0A.
    task.batch.urls = SplitList(CutToken(text, "\t"));
    task.topics = SplitList(CutToken(text, "\t"));
    task.entries = SplitEntries(CutToken(text, "\t"));
    return true;
}

std::string DescribeTaskRequest(const AnnounceTask& task) {
    switch (task.channel) {
        case AnnounceChannel::Ping: {
            const std::string document =
                task.extended
                    ? BuildExtendedPingRequest(task.site_name, task.site_url, task.check_url, task.feed_url)
                    : BuildPingRequest(task.site_name, task.site_url);
            // The XML document is shown converted to CP932, the code page of the log text, under
            // the URL it is posted to.
            return "POST " + task.destination + "\n" + Utf8ToCp932(document);
        }
        case AnnounceChannel::IndexNow: {
            const HttpRequest request = BuildIndexNowRequest(task.batch, task.indexnow);
            // A GET carries everything in its URL, so no body is shown.
            if (request.method == HttpRequest::Method::Get) return "GET " + request.url;
            return "POST " + request.url + "\n" + request.body;
        }
        case AnnounceChannel::WebSub: {
            std::string text;
            // Every publish request is listed, though PerformAnnounceTask sends only the first.
            for (const HttpRequest& request : BuildPublishRequests(task.destination, task.topics)) {
                if (!text.empty()) text += '\n';
                text += "POST " + request.url + "\n" + request.body;
            }
            return text;
        }
    }
    // This is reached only for a channel value outside the three cases and gives an empty
    // description.
    return {};
}

}  // namespace zq
