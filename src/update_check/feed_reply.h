#pragma once

// What came back for a feed and what it means for the next request: the feed itself, a
// 304, a move, a request to wait (429, 503 with Retry-After), the end of the feed (410)
// or a failure; with the validators to keep and how long the server lets the answer be
// reused. Pure: the clock is handed in; times are Unix seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "update_check/feed_request.h"

namespace zq {

struct FeedVerdict {
    enum class Kind { Feed, NotModified, Redirect, RetryLater, Gone, Failed };
    Kind kind = Kind::Failed;
    FeedValidators validators;     // Feed, NotModified: what to send next time
    std::string location;          // Redirect: the absolute URL it points to
    bool permanent = false;        // Redirect: 301 or 308
    std::int64_t retry_at = 0;     // RetryLater: no request to this server before then
    std::int64_t fresh_until = 0;  // Feed, NotModified: the server's cache lifetime; 0: none
    std::string error;             // RetryLater, Gone, Failed: in words for the user
};

// Judges response to a request for url that carried sent. A body cut at the size limit or
// by a stop is still a feed.
FeedVerdict JudgeFeedReply(const HttpResponse& response, std::string_view url, const FeedValidators& sent,
                           std::int64_t now);

// The value of the last header named lower_name (given in lower case) in a raw header
// block, spaces trimmed; nullopt when absent.
std::optional<std::string> HeaderValue(std::string_view raw_headers, std::string_view lower_name);

// An HTTP date (IMF-fixdate, RFC 850 or asctime, always GMT) as Unix seconds.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);

// When a server that answered 429 or 503 may be asked again, given the wait its
// Retry-After asked for (RetryAfterSeconds; nullopt: none that could be read): at least a
// minute from now (the checker's own floor: a feed is never asked twice in a minute);
// 30 minutes when a 429 gave none. nullopt for a 503 without one (an ordinary failure).
std::optional<std::int64_t> RetryAt(std::optional<std::int64_t> asked_wait_s, bool too_many_requests,
                                    std::int64_t now);

// The pause the schedule makes after failures failed checks in a row: 15 minutes doubled
// for each failure after the first, at most 24 hours.
std::int64_t FailureBackoff(int failures);

// The lifetime a feed declares itself, RSS <ttl> minutes, in seconds; 0 without one.
std::int64_t FeedTtl(std::string_view feed_text);

// Floors from the server (max-age, Expires) and the feed (<ttl>) never hold a feed back
// longer than this.
inline constexpr std::int64_t kMaxCacheFloor = 24 * 3600;

}  // namespace zq
