/*
 * Turns the HTTP reply to a feed request into a verdict: a feed, not modified, a redirect, retry
 * later, gone, or an error text, with the validators to send next time and the time until which
 * the copy stays fresh. The cache lifetime comes from Cache-Control, else from Expires measured
 * against the server's Date, and is capped by kMaxCacheFloor. Retry times come from Retry-After or
 * a default for 429, failures back off by doubling, and a feed's <ttl> gives its own lifetime.
 * HeaderValue and ParseHttpDate are the header readers all of these share.
 */
#include "update_check/feed_reply.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/text/markup.h"
#include "core/text/url.h"
#include "core/text/web_fetch.h"
#include "platform/code_page.h"
#include "platform/retry_after.h"

namespace zq {
namespace {

constexpr std::int64_t kMinute = 60;

// Drops a trailing '\r' as well, so lines cut from a CRLF header block compare and read cleanly.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only the first three letters are compared, so full names such as "November" are read too; the
// result is 0-based, as tm_mon wants ("Nov" gives 10), and -1 means no month.
int MonthOf(std::string_view name) {
    static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    if (name.size() < 3) return -1;
    for (int m = 0; m < 12; ++m)
        if (EqualsNoCase(name.substr(0, 3), kMonths[m])) return m;
    return -1;
}

// The max-age of a Cache-Control value; nullopt without one. no-cache and no-store give 0.
std::optional<std::int64_t> MaxAge(std::string_view value) {
    std::optional<std::int64_t> age;
    size_t from = 0;
    // The loop runs once past the last comma so the final item is read. no-cache or no-store
    // returns 0 at once, even after a max-age, and a later max-age replaces an earlier one:
    // "public, max-age=300" gives 300.
    while (from <= value.size()) {
        size_t comma = value.find(',', from);
        if (comma == std::string_view::npos) comma = value.size();
        const std::string_view item = Trim(value.substr(from, comma - from));
        if (EqualsNoCase(item, "no-cache") || EqualsNoCase(item, "no-store")) return 0;
        if (item.size() > 8 && EqualsNoCase(item.substr(0, 8), "max-age=")) {
            const std::string_view digits = Trim(item.substr(8));
            // Twelve digits at most keep atoll well inside 64 bits; a non-numeric max-age leaves
            // the age unset.
            if (IsDigits(digits) && digits.size() < 12) age = std::atoll(std::string(digits).c_str());
        }
        from = comma + 1;
    }
    return age;
}

std::int64_t FreshUntil(std::string_view headers, std::int64_t now) {
    std::optional<std::int64_t> lifetime;
    if (const auto cache_control = HeaderValue(headers, "cache-control")) lifetime = MaxAge(*cache_control);
    if (!lifetime) {
        if (const auto expires = HeaderValue(headers, "expires")) {
            const auto when = ParseHttpDate(*expires);
            // Measured against the server's own clock when it sent one.
            std::int64_t server_now = now;
            if (const auto date = HeaderValue(headers, "date"))
                if (const auto d = ParseHttpDate(*date)) server_now = *d;
            // An Expires that cannot be read counts as already expired. Cache-Control, when it
            // gives a lifetime, wins over any Expires.
            lifetime = when ? std::max<std::int64_t>(0, *when - server_now) : 0;
        }
    }
    // A lifetime of 0 or below, or none at all, means not fresh, reported as 0; otherwise
    // max-age=600 at now 1000 gives 1600, unless the cap is smaller.
    if (!lifetime || *lifetime <= 0) return 0;
    return now + std::min(*lifetime, kMaxCacheFloor);
}

FeedValidators ValidatorsOf(std::string_view headers) {
    FeedValidators v;
    if (auto etag = HeaderValue(headers, "etag")) v.etag = std::move(*etag);
    if (auto modified = HeaderValue(headers, "last-modified")) v.last_modified = std::move(*modified);
    return v;
}

std::string FailureText(const HttpResponse& response) {
    // The reasons every reader gives: time-outs with their limit, trickles, TLS, cut headers.
    const std::string reason = TransferFailureReason(response);
    return reason.empty() ? Sjis("読み込めませんでした") : reason;
}

}  // namespace

// Every line is scanned and the last header of that name wins. The split is at the first colon, so
// a value such as a Location URL keeps its own colons.
std::optional<std::string> HeaderValue(std::string_view raw_headers, std::string_view lower_name) {
    std::optional<std::string> found;
    size_t from = 0;
    while (from < raw_headers.size()) {
        size_t end = raw_headers.find('\n', from);
        if (end == std::string_view::npos) end = raw_headers.size();
        const std::string_view line = raw_headers.substr(from, end - from);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && EqualsNoCase(Trim(line.substr(0, colon)), lower_name))
            found = std::string(Trim(line.substr(colon + 1)));
        from = end + 1;
    }
    return found;
}

// Dashes and colons are separators too, so RFC 850 dates and clock times fall apart into separate
// numbers.
std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
    // Split on spaces, commas, dashes and colons: "Sun, 06 Nov 1994 08:49:37 GMT",
    // "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994".
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::string_view(" ,-:\t").find(text[i]) != std::string_view::npos) ++i;
        const size_t start = i;
        while (i < text.size() && std::string_view(" ,-:\t").find(text[i]) == std::string_view::npos) ++i;
        if (i > start) parts.push_back(text.substr(start, i - start));
    }
    int month = -1;
    bool month_first = false;  // asctime: the month comes before the day
    std::vector<std::string_view> numbers;
    for (const std::string_view part : parts) {
        if (IsDigits(part)) {
            // Any digit run longer than four characters rejects the whole text.
            if (part.size() > 4) return std::nullopt;
            numbers.push_back(part);
        } else if (month < 0 && MonthOf(part) >= 0) {
            month = MonthOf(part);
            // asctime is the only form whose month comes before any number; day names never match
            // a month prefix.
            month_first = numbers.empty();
        }
    }
    // Exactly five numbers are needed. "Sun, 06 Nov 1994 08:49:37 GMT" gives 06 1994 08 49 37,
    // with the year at 1 and the clock at 2; "Sun Nov  6 08:49:37 1994" gives 6 08 49 37 1994,
    // with the year at 4 and the clock at 1.
    if (month < 0 || numbers.size() != 5) return std::nullopt;
    const auto number = [&](size_t i) { return std::atoi(std::string(numbers[i]).c_str()); };
    // IMF-fixdate and RFC 850: day year hh mm ss; asctime: day hh mm ss year.
    const int day = number(0);
    const size_t year_at = month_first ? 4 : 1;
    int year = number(year_at);
    // "94" becomes 1994 and "05" becomes 2005.
    if (numbers[year_at].size() == 2) year += year < 70 ? 2000 : 1900;  // RFC 850's two digits
    const size_t clock_at = month_first ? 1 : 2;
    const std::vector<int> clock = {number(clock_at), number(clock_at + 1), number(clock_at + 2)};
    if (day < 1 || day > 31 || year < 1970) return std::nullopt;
    // A second of 60 allows a leap second; timegm reads the fields as UTC.
    if (clock[0] > 23 || clock[1] > 59 || clock[2] > 60) return std::nullopt;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_hour = clock[0];
    t.tm_min = clock[1];
    t.tm_sec = clock[2];
    return static_cast<std::int64_t>(timegm(&t));
}

// An asked wait is always used. Without one, only a 429 gets 30 minutes, and a 503 gets no retry
// time. The result is clamped to between a minute and kMaxRetryAfterS, so a 5-second wait becomes
// now+60.
std::optional<std::int64_t> RetryAt(std::optional<std::int64_t> asked_wait_s, bool too_many_requests,
                                    std::int64_t now) {
    std::optional<std::int64_t> delay = asked_wait_s;
    if (!delay) {
        if (!too_many_requests) return std::nullopt;
        delay = 30 * kMinute;
    }
    return now + std::clamp<std::int64_t>(*delay, kMinute, kMaxRetryAfterS);
}

// One failure waits 15 minutes, two 30, three 60, and so on. Doubling stops once a day is reached,
// so eight or more failures wait one day and large counts cannot overflow.
std::int64_t FailureBackoff(int failures) {
    if (failures <= 0) return 0;
    const std::int64_t day = 24 * 3600;
    std::int64_t delay = 15 * kMinute;
    for (int n = 1; n < failures && delay < day; ++n) delay *= 2;
    return std::min(delay, day);
}

// Only the first <ttl> is read, in any case. Its minutes become seconds, capped, so <ttl>60</ttl>
// gives 3600 below the cap; 0 means no usable ttl.
std::int64_t FeedTtl(std::string_view feed_text) {
    const size_t open = FindNoCase(feed_text, "<ttl>");
    if (open == std::string_view::npos) return 0;
    const size_t close = FindNoCase(feed_text, "</ttl>", open);
    if (close == std::string_view::npos) return 0;
    // The offset of 5 skips "<ttl>"; more than six digits count as unreadable.
    const std::string_view digits = Trim(feed_text.substr(open + 5, close - open - 5));
    if (!IsDigits(digits) || digits.size() > 6) return 0;
    return std::min<std::int64_t>(std::atoll(std::string(digits).c_str()) * kMinute, kMaxCacheFloor);
}

FeedVerdict JudgeFeedReply(const HttpResponse& response, std::string_view url, const FeedValidators& sent,
                           std::int64_t now) {
    using Kind = FeedVerdict::Kind;
    using Outcome = HttpResponse::Outcome;
    FeedVerdict v;
    // A success answer whose server closed or fell silent before the end of its body is
    // judged on the part that came, as one cut by a stop.
    const bool cut_short = response.outcome == Outcome::Failed && response.cut_short &&
                           response.status >= 200 && response.status < 300 && !response.body.empty();
    const bool answered = response.status > 0 && (response.outcome == Outcome::Ok ||
                                                  response.outcome == Outcome::Stopped || cut_short);
    // With no status, or a failed transfer that is not a cut success, the reply is an error: an
    // oversized one gets its own text, any other the transfer's reason.
    if (!answered) {
        v.error = response.outcome == Outcome::TooLarge ? Sjis("応答が大きすぎます") : FailureText(response);
        return v;
    }
    const long status = response.status;
    const std::string_view headers = response.raw_headers;
    if (status == 304) {
        v.kind = Kind::NotModified;
        // A 304 may bring new validators; those it leaves out stay as they were.
        const FeedValidators fresh = ValidatorsOf(headers);
        // Starts from the validators that were sent, so a 304 that leaves one out keeps the old
        // value.
        v.validators = sent;
        if (!fresh.etag.empty()) v.validators.etag = fresh.etag;
        if (!fresh.last_modified.empty()) v.validators.last_modified = fresh.last_modified;
        v.fresh_until = FreshUntil(headers, now);
        return v;
    }
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        const auto location = HeaderValue(headers, "location");
        // A redirect without a Location stays an error and is not followed. The target is resolved
        // against the requested URL.
        if (!location || location->empty()) {
            v.error = Sjis("転送先のない転送です (HTTP ") + std::to_string(status) + ")";
            return v;
        }
        v.kind = Kind::Redirect;
        v.location = ResolveUrl(url, *location);
        v.permanent = status == 301 || status == 308;
        return v;
    }
    if (status == 429 || status == 503) {
        const auto at = RetryAt(RetryAfterSeconds(headers, now), status == 429, now);
        v.error = Sjis("サーバが混み合っています (HTTP ") + std::to_string(status) + ")";
        // A 503 without Retry-After keeps only its error text, with no retry time.
        if (at) {
            v.kind = Kind::RetryLater;
            v.retry_at = *at;
        }
        return v;
    }
    if (status == 410) {
        v.kind = Kind::Gone;
        v.error = Sjis("フィードは削除されました (HTTP 410)");
        return v;
    }
    if (status >= 200 && status < 300) {
        // A stop before any body byte is an error. A stopped or cut reply with part of a body is
        // judged as a feed on that part.
        if (response.outcome == Outcome::Stopped && response.body.empty()) {
            v.error = Sjis("中止しました");
            return v;
        }
        v.kind = Kind::Feed;
        v.validators = ValidatorsOf(headers);
        v.fresh_until = FreshUntil(headers, now);
        return v;
    }
    // Any other status, 404 for example, becomes the error text "HTTP 404".
    v.error = "HTTP " + std::to_string(status);
    return v;
}

}  // namespace zq
