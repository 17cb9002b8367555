#pragma once

// What every announcing channel shares: the shape of a verdict, the limits of a request,
// Retry-After, and the exchange itself (cuttable through a RequestSlot).

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ping/send_request.h"
#include "platform/http_client.h"

namespace zq {

// A reply longer than this says nothing more that we would read.
constexpr std::size_t kMaxAnnounceReplyBytes = 64u << 10;
constexpr long kAnnounceTotalTimeoutS = 60;

enum class AnnounceOutcome {
    Done,     // the receiver took it
    Pending,  // received, but the receiver still has to verify the site
    Failed,   // refused for a reason that does not go away by itself: made, not sent again
    // No verdict yet: no answer (no connection, a time-out, a cut), or the receiver asked
    // to come back (5xx, 429, a key file not found yet). Still owed: sent again after a
    // back-off of at least retry_after_s.
    RetryLater,
};

struct AnnounceVerdict {
    AnnounceOutcome outcome = AnnounceOutcome::Failed;
    long status = 0;              // HTTP status, 0 without one
    std::string message;          // CP932: what the log line shows, the reason of a failure included
    std::string reply;            // CP932: the receiver's own words, one line, for the log
    long retry_after_s = 0;       // RetryLater: the wait the receiver asked for, 0 when none
    bool new_key_needed = false;  // IndexNow: this key is no longer accepted for the site
    bool cut = false;             // RetryLater: the user cut it, no fault of the receiver
    // How the exchange ended, as the destination's record counts it.
    RequestOutcome exchange = RequestOutcome::Accepted;

    bool failed() const { return outcome == AnnounceOutcome::Failed; }
    bool delivered() const { return outcome == AnnounceOutcome::Done || outcome == AnnounceOutcome::Pending; }
};

// The verdict on an HTTP status that is no success: the statuses a receiver gives when it
// cannot take a request now (429, 5xx but 501) leave it owed, every other one is refused.
// status_words is what the message says after the status ("HTTP <status>" without them).
AnnounceVerdict StatusVerdict(const HttpResponse& response, std::time_t now, const std::string& status_words);

// The values of every header field called name (case-insensitive) in a raw header block,
// each trimmed.
std::vector<std::string> HeaderValues(std::string_view raw_headers, std::string_view name);

// "yyyy/mm/dd hh:mm:ss" in local time, as the log lines write their stamps.
std::string LocalStamp(std::time_t t);

// A request with the announcing channels' limits and the program's name filled in.
HttpRequest MakeAnnounceRequest(HttpRequest::Method method, std::string url);

// One exchange. While it runs its client is published in slot (when given), so another
// thread can cut it; the slot is cleared before the client goes.
HttpResponse PerformAnnounceRequest(const HttpRequest& request, RequestSlot* slot = nullptr);

// The receiver's words in a reply body as one line of CP932: UTF-8 converted, line
// breaks and TABs made spaces, cut to a readable length.
std::string ReplyText(std::string_view body, std::size_t max_chars = 200);

// The verdict on an exchange that got no HTTP answer (no connection, time-out, cut): owed,
// sent again later; or that was redirected (a POST does not follow: RedirectReason says
// where to), a failure until the address is mended. Nothing when the exchange has a
// status to judge.
std::optional<AnnounceVerdict> TransportVerdict(const HttpResponse& response);

}  // namespace zq

namespace zq {

// Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX: a value of a form
// or a query.
std::string FormEncode(std::string_view text);

// text as the contents of a JSON string (without the quotes).
std::string JsonEscape(std::string_view text);

}  // namespace zq
