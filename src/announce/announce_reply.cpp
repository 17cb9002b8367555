/*
 * Builds and judges the HTTP exchanges of the announcing channels. MakeAnnounceRequest fills in a
 * request's limits, and PerformAnnounceRequest runs it with its client published in a RequestSlot.
 * TransportVerdict judges the response first; an empty result leaves the HTTP status to
 * StatusVerdict. ReplyText, HeaderValues and LocalStamp shape the receiver's words, header values
 * and times for the messages. FormEncode and JsonEscape escape values for queries and request
 * bodies.
 */
#include "announce/announce_reply.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/text/mb_string.h"
#include "ping/ping_failure.h"
#include "ping/xmlrpc_ping.h"
#include "platform/code_page.h"
#include "platform/kept_text.h"
#include "platform/retry_after.h"
#include "platform/user_agent.h"

namespace zq {
namespace {

// Only leading space and TAB are removed, but any trailing whitespace goes, so the CR of a CRLF
// header line leaves with the value's tail.
std::string_view TrimAscii(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

}  // namespace

// The block is split at LF, and a line without a colon, such as a status line, is skipped. Every
// match is kept in order, so a field given twice yields two values. Example: "Retry-After: 120\r"
// with name "retry-after" gives "120".
std::vector<std::string> HeaderValues(std::string_view raw_headers, std::string_view name) {
    std::vector<std::string> values;
    while (!raw_headers.empty()) {
        const size_t end = raw_headers.find('\n');
        std::string_view line = raw_headers.substr(0, end);
        raw_headers.remove_prefix(end == std::string_view::npos ? raw_headers.size() : end + 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (!EqualIgnoringCase(TrimAscii(line.substr(0, colon)), name)) continue;
        values.emplace_back(TrimAscii(line.substr(colon + 1)));
    }
    return values;
}

std::string LocalStamp(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

HttpRequest MakeAnnounceRequest(HttpRequest::Method method, std::string url) {
    HttpRequest request;
    request.method = method;
    request.url = std::move(url);
    request.user_agent = ProgramUserAgent();
    // Followed by a GET only (the client never follows one of a POST's).
    request.max_redirects = 5;
    request.max_body = kMaxAnnounceReplyBytes;
    request.keep_cut_body = true;
    request.connect_timeout_s = 15;
    request.stall_timeout_s = 30;
    request.total_timeout_s = kAnnounceTotalTimeoutS;
    return request;
}

HttpResponse PerformAnnounceRequest(const HttpRequest& request, RequestSlot* slot) {
    HttpClient client;
    // Declared after client, so it is destroyed first; that is what clears the slot while the
    // client it names still exists.
    SlotPublication publication(slot, &client);
    return client.Perform(request);
}

std::string ReplyText(std::string_view body, std::size_t max_chars) {
    // Four bytes per character cover max_chars characters of UTF-8 at most: with the default of
    // 200, 800 bytes are read.
    std::string text(body.substr(0, std::min(body.size(), max_chars * 4)));
    // A body that is no UTF-8 keeps its ASCII only: its other bytes mean nothing to us.
    if (IsValidUtf8(text)) {
        text = Utf8ToCp932(text);
    } else {
        std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    // Line breaks and TABs become spaces, and the other control bytes are dropped, only after the
    // conversion to CP932. A CP932 second byte is never below 0x40, so neither step splits a
    // double-byte character.
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    text = TrimWide(text);
    // Example: a 250-character reply becomes its first 200 characters followed by "...".
    if (MbLength(text) > static_cast<int>(max_chars))
        text = MbCopy(text, 1, static_cast<int>(max_chars)) + "...";
    return text;
}

std::optional<AnnounceVerdict> TransportVerdict(const HttpResponse& response) {
    // A redirect is not followed by a POST; it gets no verdict of the receiver's own.
    const bool redirected = !RedirectReason(response).empty();
    if (response.ok() && !redirected) return std::nullopt;
    AnnounceVerdict verdict;
    // A redirect is the receiver's answer, and one that trying again does not change until
    // the user mends the address; anything else without an answer leaves it owed.
    if (redirected) verdict.status = response.status;
    verdict.outcome = redirected ? AnnounceOutcome::Failed : AnnounceOutcome::RetryLater;
    verdict.message = PostFailureReason(response);
    const PostFailure kind = PostFailureKind(response);
    verdict.exchange = kind.kind;
    verdict.cut = kind.kind == RequestOutcome::Cut;
    return verdict;
}

AnnounceVerdict StatusVerdict(const HttpResponse& response, std::time_t now,
                              const std::string& status_words) {
    AnnounceVerdict verdict;
    verdict.status = response.status;
    verdict.reply = ReplyText(response.body);
    verdict.exchange = RequestOutcome::HttpStatus;
    // Example: 503 with status_words "Service Unavailable" gives "503 Service Unavailable";
    // without words it gives "HTTP 503".
    verdict.message = status_words.empty() ? "HTTP " + std::to_string(response.status)
                                           : std::to_string(response.status) + " " + status_words;
    // 501 and 505 say the receiver will never take it; the other 5xx and 429 say "not now".
    const long s = response.status;
    // Examples: 404 and 501 return here with the default outcome of Failed; 429 and 503 go on to
    // become RetryLater.
    if (s != 429 && (s < 500 || s > 599 || s == 501 || s == 505)) return verdict;
    verdict.outcome = AnnounceOutcome::RetryLater;
    // A Retry-After wait is also written into the message as the local time of the next try, now
    // plus the wait.
    if (const auto wait = RetryAfterSeconds(response.raw_headers, now)) {
        verdict.retry_after_s = static_cast<long>(*wait);
        verdict.message += Sjis(": 次の送信 ") + LocalStamp(now + verdict.retry_after_s);
    }
    return verdict;
}

}  // namespace zq

namespace zq {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

}  // namespace

std::string FormEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Example: "a b/é" in UTF-8 becomes "a%20b%2F%C3%A9".
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
            c == '.' || c == '_' || c == '~')
            out += ch;
        else
            AppendEscaped(out, c);
    }
    return out;
}

std::string JsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace zq
