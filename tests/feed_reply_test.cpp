/*
 * Tests the feed check's request and reply handling: BuildFeedRequest turns stored validators into
 * conditional headers; ParseHttpDate, RetryAt, FailureBackoff and FeedTtl turn header and feed
 * values into times and waits; and JudgeFeedReply sorts one HttpResponse into a FeedVerdict. Every
 * time result is measured against the fixed kNow, so expected values read as plain offsets. The
 * Reply helper builds a response from a status, raw header lines and a body, and the judging test
 * compares every field of the verdict for each case.
 */
#include "update_check/feed_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/user_agent.h"
#include "update_check/feed_request.h"

namespace zq {
namespace {

constexpr std::int64_t kNow = 1780272000;  // Mon, 01 Jun 2026 00:00:00 GMT
// Relative Location values in the redirect cases resolve against this address, which ends in a
// slash: "/atom.xml" replaces the whole path, while "?x=1" is appended after "feed/".
constexpr const char* kUrl = "https://blog.example/feed/";

// Validators go out exactly as the server sent them, weak prefix, inner space and obsolete date
// form included, and an empty one adds no header. With max_redirects at 0, a redirect comes back
// as a reply to be judged rather than being followed.
TEST(FeedRequest, CarriesTheValidatorsItIsGivenByteForByte) {
    struct Case {
        const char* name;
        FeedValidators validators;
        std::vector<std::string> conditional_headers;
    };
    const Case cases[] = {
        {"neither: unconditional", {}, {}},
        {"ETag only", {"W/\"5e-abc\"", ""}, {"If-None-Match: W/\"5e-abc\""}},
        {"Last-Modified only",
         {"", "Sat, 30 May 2026 10:00:00 GMT"},
         {"If-Modified-Since: Sat, 30 May 2026 10:00:00 GMT"}},
        {"both, as odd as the server sent them",
         {"\"x y\"", "Saturday, 30-May-26 10:00:00 GMT"},
         {"If-None-Match: \"x y\"", "If-Modified-Since: Saturday, 30-May-26 10:00:00 GMT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpRequest request = BuildFeedRequest(kUrl, c.validators);
        EXPECT_EQ(request.method, HttpRequest::Method::Get);
        EXPECT_EQ(request.url, kUrl);
        EXPECT_EQ(request.user_agent, ProgramUserAgent());
        EXPECT_TRUE(request.accept_compressed);
        EXPECT_EQ(request.max_redirects, 0);
        std::vector<std::string> conditional;
        // Only headers starting with If- are compared, so any other headers the request carries do
        // not affect the case.
        for (const std::string& h : request.headers)
            if (h.rfind("If-", 0) == 0) conditional.push_back(h);
        EXPECT_EQ(conditional, c.conditional_headers);
    }
    // Only the leading product token and the opening parenthesis are fixed; the details inside may
    // vary by platform.
    EXPECT_EQ(ProgramUserAgent().rfind("Tavimora/1.0 (", 0), 0u) << ProgramUserAgent();
}

// The three HTTP date forms (the usual one, the obsolete one with a two-digit year, and the C
// asctime one with a space-padded day) map to the same second. A bare number, a word, a day 32 and
// an empty string give no value.
TEST(FeedReply, HttpDatesInEveryFormAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> unix;
    };
    const Case cases[] = {
        {"Mon, 01 Jun 2026 00:00:00 GMT", kNow},
        {"Monday, 01-Jun-26 00:00:00 GMT", kNow},
        {"Mon Jun  1 00:00:00 2026", kNow},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"120", std::nullopt},
        {"tomorrow", std::nullopt},
        {"Mon, 32 Jun 2026 00:00:00 GMT", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseHttpDate(c.text), c.unix) << c.text;
}

// The wait itself is read by RetryAfterSeconds (retry_after_test); the checker only adds
// its minute's floor and the 429's default.
TEST(FeedReply, RetryAfterKeepsTheCheckersFloorAndDefaultsOnlyFor429) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> asked;
        bool too_many;
        std::optional<std::int64_t> wait;  // seconds from now
    };
    // A wait under 60 seconds is raised to 60, and 48 hours passes unchanged. With none asked, a
    // 429 waits 1800 seconds, while a 503 gives no retry time.
    const Case cases[] = {
        {"asked two minutes", 120, true, 120},
        {"asked less than the floor", 5, false, 60},
        {"asked the longest", 48 * 3600, true, 48 * 3600},
        {"429 without one", std::nullopt, true, 1800},
        {"503 without one", std::nullopt, false, std::nullopt},
        {"503 with one", 600, false, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // RetryAt returns an absolute time, so its offset from kNow is compared, and an empty
        // result stays empty.
        const auto at = RetryAt(c.asked, c.too_many, kNow);
        EXPECT_EQ(at ? std::optional<std::int64_t>(*at - kNow) : std::nullopt, c.wait);
    }
}

TEST(FeedReply, FailuresBackOffUpToADay) {
    // The delay doubles from 900 seconds and is capped at 86400: 7 failures give 900 * 2^6 =
    // 57600, while 8 would give 115200 and is held to a day. No failures means no wait.
    const std::vector<std::pair<int, std::int64_t>> cases = {{0, 0},     {1, 900},   {2, 1800},  {3, 3600},
                                                             {7, 57600}, {8, 86400}, {40, 86400}};
    for (const auto& [failures, delay] : cases) EXPECT_EQ(FailureBackoff(failures), delay) << failures;
}

HttpResponse Reply(long status, std::string headers, std::string body = {},
                   HttpResponse::Outcome outcome = HttpResponse::Outcome::Ok) {
    HttpResponse r;
    r.outcome = outcome;
    r.status = status;
    // The header lines passed in each end in CR LF already; the final CR LF closes the block after
    // the status line.
    r.raw_headers = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "\r\n";
    r.body = std::move(body);
    return r;
}

TEST(FeedReply, EachAnswerIsJudgedWhole) {
    using Kind = FeedVerdict::Kind;
    // A 304 with no validators of its own keeps these, and a 304 with a new ETag replaces only the
    // ETag.
    const FeedValidators sent{"\"old\"", "Sat, 30 May 2026 10:00:00 GMT"};
    // Both failures are set on a response with no status, so their verdict comes from the failure
    // or the outcome alone.
    HttpResponse no_connection;
    no_connection.failure = HttpResponse::Failure::NoConnection;
    HttpResponse too_large;
    too_large.outcome = HttpResponse::Outcome::TooLarge;
    struct Case {
        const char* name;
        HttpResponse response;
        FeedVerdict expected;
    };
    // For freshness, max-age 600 gives kNow + 600. Without max-age, Expires minus the server's
    // Date is used, so 00:00 minus 23:00 the day before gives 3600. A year's max-age is capped at
    // 86400, and no-cache gives 0 even with a max-age present. A body cut short by a stop still
    // counts as a feed.
    const Case cases[] = {
        {"200 with both validators and max-age",
         Reply(200,
               "ETag: \"new\"\r\nLast-Modified: Sun, 31 May 2026 10:00:00 GMT\r\nCache-Control: public, "
               "max-age=600\r\n",
               "<rss/>"),
         {Kind::Feed, {"\"new\"", "Sun, 31 May 2026 10:00:00 GMT"}, "", false, 0, kNow + 600, ""}},
        {"200 without validators, Expires against the server's Date",
         Reply(200, "Date: Sun, 31 May 2026 23:00:00 GMT\r\nExpires: Mon, 01 Jun 2026 00:00:00 GMT\r\n", "x"),
         {Kind::Feed, {}, "", false, 0, kNow + 3600, ""}},
        {"200 with a max-age of a year is held a day at most",
         Reply(200, "Cache-Control: max-age=31536000\r\n", "x"),
         {Kind::Feed, {}, "", false, 0, kNow + 86400, ""}},
        {"200 with no-cache",
         Reply(200, "Cache-Control: no-cache, max-age=600\r\n", "x"),
         {Kind::Feed, {}, "", false, 0, 0, ""}},
        {"a body cut by a stop is still a feed",
         Reply(200, "", "<rss>", HttpResponse::Outcome::Stopped),
         {Kind::Feed, {}, "", false, 0, 0, ""}},
        {"304 keeps what was sent", Reply(304, ""), {Kind::NotModified, sent, "", false, 0, 0, ""}},
        {"304 with a new ETag",
         Reply(304, "ETag: \"newer\"\r\n"),
         {Kind::NotModified, {"\"newer\"", sent.last_modified}, "", false, 0, 0, ""}},
        {"301",
         Reply(301, "Location: /atom.xml\r\n"),
         {Kind::Redirect, {}, "https://blog.example/atom.xml", true, 0, 0, ""}},
        {"308",
         Reply(308, "Location: https://new.example/feed\r\n"),
         {Kind::Redirect, {}, "https://new.example/feed", true, 0, 0, ""}},
        {"302",
         Reply(302, "Location: https://cdn.example/feed\r\n"),
         {Kind::Redirect, {}, "https://cdn.example/feed", false, 0, 0, ""}},
        {"307",
         Reply(307, "Location: ?x=1\r\n"),
         {Kind::Redirect, {}, "https://blog.example/feed/?x=1", false, 0, 0, ""}},
        {"301 without Location",
         Reply(301, ""),
         {Kind::Failed, {}, "", false, 0, 0, Sjis("転送先のない転送です (HTTP 301)")}},
        {"429 with seconds",
         Reply(429, "Retry-After: 3600\r\n"),
         {Kind::RetryLater, {}, "", false, kNow + 3600, 0, Sjis("サーバが混み合っています (HTTP 429)")}},
        {"429 with two fields: the first that reads",
         Reply(429, "Retry-After: soon\r\nRetry-After: 120\r\nRetry-After: 7200\r\n"),
         {Kind::RetryLater, {}, "", false, kNow + 120, 0, Sjis("サーバが混み合っています (HTTP 429)")}},
        {"429 without",
         Reply(429, ""),
         {Kind::RetryLater, {}, "", false, kNow + 1800, 0, Sjis("サーバが混み合っています (HTTP 429)")}},
        {"503 with a date",
         Reply(503, "Retry-After: Mon, 01 Jun 2026 00:10:00 GMT\r\n"),
         {Kind::RetryLater, {}, "", false, kNow + 600, 0, Sjis("サーバが混み合っています (HTTP 503)")}},
        {"503 without",
         Reply(503, ""),
         {Kind::Failed, {}, "", false, 0, 0, Sjis("サーバが混み合っています (HTTP 503)")}},
        {"410",
         Reply(410, ""),
         {Kind::Gone, {}, "", false, 0, 0, Sjis("フィードは削除されました (HTTP 410)")}},
        {"404", Reply(404, "", "not found"), {Kind::Failed, {}, "", false, 0, 0, "HTTP 404"}},
        {"no connection", no_connection, {Kind::Failed, {}, "", false, 0, 0, Sjis("接続できませんでした")}},
        {"too large", too_large, {Kind::Failed, {}, "", false, 0, 0, Sjis("応答が大きすぎます")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 301 and 308 are permanent redirects, 302 and 307 are not, and a redirect without
        // Location fails. A 429 without Retry-After falls back to 1800 seconds, whereas a 503
        // without one fails. Among repeated Retry-After fields, the first that reads wins. A 404
        // reports only its status.
        const FeedVerdict v = JudgeFeedReply(c.response, kUrl, sent, kNow);
        EXPECT_EQ(v.kind, c.expected.kind);
        EXPECT_EQ(v.validators.etag, c.expected.validators.etag);
        EXPECT_EQ(v.validators.last_modified, c.expected.validators.last_modified);
        EXPECT_EQ(v.location, c.expected.location);
        EXPECT_EQ(v.permanent, c.expected.permanent);
        EXPECT_EQ(v.retry_at, c.expected.retry_at);
        EXPECT_EQ(v.fresh_until, c.expected.fresh_until);
        EXPECT_EQ(v.error, c.expected.error);
    }
}

// The channel's ttl counts minutes, so 60 gives 3600. It is read whatever the tag's case and with
// spaces trimmed. A huge value is held to kMaxCacheFloor, and an unreadable or missing ttl gives
// 0.
TEST(FeedReply, TheFeedsOwnTtlIsReadInMinutes) {
    EXPECT_EQ(FeedTtl("<rss><channel><ttl>60</ttl></channel></rss>"), 3600);
    EXPECT_EQ(FeedTtl("<rss><channel><TTL> 5 </TTL></channel></rss>"), 300);
    EXPECT_EQ(FeedTtl("<rss><channel><ttl>999999</ttl></channel></rss>"), kMaxCacheFloor);
    EXPECT_EQ(FeedTtl("<rss><channel><ttl>soon</ttl></channel></rss>"), 0);
    EXPECT_EQ(FeedTtl("<rss/>"), 0);
}

}  // namespace
}  // namespace zq
