/*
 * Exercises the per-site probe of the update check: one conditional GET of a site's feed yields
 * both the HEAD date, taken from the answer's Last-Modified, and the last-update date, the newest
 * entry not after now. Most tests drive ProbeSite or FetchFeed through ScriptedServer, whose
 * performer returns queued responses in order and records each request, so conditions, redirects
 * and request counts are checked without a network. The last two tests run against a local httplib
 * server and against a server that never answers. Dates are compared as local "yyyy/mm/dd
 * hh:mm:ss" text under a fixed zone, with now fixed by Now.
 */
#include "update_check/site_probe.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/text/jcode.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"
#include "support/feed_samples.h"
#include "support/local_http_server.h"
#include "support/scoped_time_zone.h"
#include "support/silent_server.h"
#include "update_check/dates.h"

namespace zq {
namespace {

using namespace std::chrono_literals;

// The fixed present of every test: an item dated after 2008/06/01 12:00:00 counts as not yet out,
// which is why future channel and item dates are skipped in the rows below.
double Now() {
    return *ReadStamp("2008/06/01 12:00:00", 2008);
}

// Each row feeds lowercased text to NewestFeedDate. The expected result is the newest item or
// entry date not after Now, in local time. The channel's own date is ignored and item order does
// not matter. An unreadable date is passed over when a readable one follows it, and the empty text
// means no usable date was found.
TEST(SiteProbe, NewestFeedDateOfEachFeedShape) {
    // Dates that name their zone become stamps of the machine's local time.
    test::ScopedTimeZone zone("JST-9");
    struct Row {
        const char* name;
        const char* feed;
        const char* expected;
    };
    const Row rows[] = {
        {"RSS 2.0: scheduled channel date and first item skipped", test::kRss2Feed, "2008/05/31 23:00:00"},
        {"RSS 1.0: channel dc:date skipped", test::kRss1Feed, "2008/05/30 21:15:00"},
        {"RSS 2.0 with dc:date inside the channel only", test::kRss2DcDateFeed, ""},
        {"Atom: updated of the first entry out", test::kAtomFeed, "2008/05/29 07:30:00"},
        {"Atom: published when there is no updated", test::kAtomPublishedFeed, "2008/04/01 17:00:00"},
        {"unreadable pubDate is kept as written", test::kUnreadableFeed, "// "},
        {"a page that is no feed", "<html><body>hello</body></html>", ""},
        {"RSS 2.0 whose channel pubDate is older than its item",
         "<rss><channel><pubDate>Sat, 31 May 2008 10:00:00 +0900</pubDate>"
         "<item><pubDate>Sat, 31 May 2008 23:00:00 +0900</pubDate></item></channel></rss>",
         "2008/05/31 23:00:00"},
        {"RSS 2.0 with an old entry pinned to the top",
         "<rss><channel><item><pubDate>Sun, 01 Jul 2007 10:00:00 +0900</pubDate></item>"
         "<item><pubDate>Fri, 30 May 2008 07:00:00 +0900</pubDate></item>"
         "<item><pubDate>Thu, 29 May 2008 07:00:00 +0900</pubDate></item></channel></rss>",
         "2008/05/30 07:00:00"},
        {"RSS 1.0 with an old item first",
         "<rdf:RDF><channel><dc:date>2008-05-01T00:00:00+09:00</dc:date></channel>"
         "<item><dc:date>2007-07-01T10:00:00+09:00</dc:date></item>"
         "<item><dc:date>2008-05-30T21:15:00+09:00</dc:date></item></rdf:RDF>",
         "2008/05/30 21:15:00"},
        {"Atom with an old entry first and a future one last",
         "<feed><entry><updated>2007-07-01T10:00:00+09:00</updated></entry>"
         "<entry><updated>2008-05-29T07:30:00+09:00</updated></entry>"
         "<entry><updated>2008-06-30T00:00:00+09:00</updated></entry></feed>",
         "2008/05/29 07:30:00"},
        {"an unreadable date before a readable one",
         "<rss><channel><item><pubDate>someday</pubDate></item>"
         "<item><pubDate>Fri, 30 May 2008 07:00:00 +0900</pubDate></item></channel></rss>",
         "2008/05/30 07:00:00"},
        {"every date in the future",
         "<rss><channel><item><pubDate>Tue, 01 Jul 2008 10:00:00 +0900</pubDate>"
         "</item></channel></rss>",
         ""},
        {"Atom behind a declaration and a comment, entries with attributes",
         "<?xml version=\"1.0\"?>\r\n<!-- generator -->\r\n<feed xmlns=\"http://www.w3.org/2005/Atom\">"
         "<entry xml:lang=\"ja\"><updated>2008-05-31T10:00:00+09:00</updated></entry></feed>",
         "2008/05/31 10:00:00"},
    };
    for (const Row& row : rows) {
        // The scan is given lowercase text, as the one-pass test further down also writes its feed
        // directly in lowercase.
        EXPECT_EQ(NewestFeedDate(LowerCaseText(row.feed), Now(), 2008), row.expected) << row.name;
    }
}

// The rows show the feed step is skipped only when the last ping is strictly later than the HEAD
// date. An equal time, an empty or unreadable ping, or an empty HEAD date all mean the feed must
// be read.
TEST(SiteProbe, FeedIsReadUnlessThePingCameAfterTheLastChange) {
    struct Row {
        const char* last_ping;
        const char* head_date;
        bool needed;
    };
    const Row rows[] = {
        {"2008/01/12 15:00:00", "2008/01/12 14:06:07", false},
        {"2008/01/12 14:06:07", "2008/01/12 14:06:07", true},
        {"2008/01/12 13:00:00", "2008/01/12 14:06:07", true},
        {"", "2008/01/12 14:06:07", true},
        {"2008/01/12 15:00:00", "", true},
        {"garbage", "2008/01/12 14:06:07", true},
    };
    for (const Row& row : rows) {
        SiteRecord site;
        site.LastPing = row.last_ping;
        site.HeadDate = row.head_date;
        EXPECT_EQ(FeedStepNeeded(site, 2008), row.needed) << row.last_ping << " / " << row.head_date;
    }
}

// The host is lowercased and loses credentials, path and query while keeping a port; text without
// a scheme, like the empty one, gives the empty key.
TEST(SiteProbe, HostKeys) {
    EXPECT_EQ(HostKeyOf("http://Blog.Example:8080/feed?x=1"), "blog.example:8080");
    EXPECT_EQ(HostKeyOf("https://user:pw@host.example/rss"), "host.example");
    EXPECT_EQ(HostKeyOf("https://host.example"), "host.example");
    EXPECT_EQ(HostKeyOf("host.example/rss"), "");
    EXPECT_EQ(HostKeyOf(""), "");
}

// A server played from a script: answers in order, every request kept.
struct ScriptedServer {
    // Consumed front to back, one answer per request.
    std::deque<HttpResponse> answers;
    // Every request in arrival order, recorded even after the answers have run out.
    std::vector<HttpRequest> requests;
    // The lambda captures this, so the server must outlive every probe using the performer. Once
    // the answers run out it returns a default HttpResponse, which the tests treat as no
    // connection.
    HttpPerformer Performer() {
        return [this](const HttpRequest& request) {
            requests.push_back(request);
            if (answers.empty()) return HttpResponse{};
            HttpResponse answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }
};

// Builds a status line, then a Last-Modified line when one is given, then the closing blank line.
// Under JST-9, "Sat, 31 May 2008 14:00:00 GMT" becomes the HEAD date "2008/05/31 23:00:00" in the
// tests below.
HttpResponse Answer(long status, const std::string& last_modified, const std::string& body = {},
                    HttpResponse::Outcome outcome = HttpResponse::Outcome::Ok) {
    HttpResponse response;
    response.outcome = outcome;
    response.status = status;
    response.raw_headers = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    if (!last_modified.empty()) response.raw_headers += "Last-Modified: " + last_modified + "\r\n";
    response.raw_headers += "\r\n";
    response.body = body;
    return response;
}

// Keeps, in order, the headers starting with "If-"; rfind at position 0 is a prefix test.
std::vector<std::string> Conditions(const HttpRequest& request) {
    std::vector<std::string> found;
    for (const std::string& header : request.headers)
        if (header.rfind("If-", 0) == 0) found.push_back(header);
    return found;
}

// Rewrites the headers whole so the answer carries a Location line and no Last-Modified, with an
// empty body.
HttpResponse Redirect(long status, const std::string& location) {
    HttpResponse response = Answer(status, "");
    response.raw_headers = "HTTP/1.1 " + std::to_string(status) + " X\r\nLocation: " + location + "\r\n\r\n";
    return response;
}

// A known date is replaced only by a date, or by the empty text when a whole feed holds
// none: a stop, a cut, a body that is no feed or cannot be read keep it, each failure with
// its reason.
TEST(SiteProbe, NothingReadNothingWritten) {
    test::ScopedTimeZone zone("JST-9");
    using Outcome = HttpResponse::Outcome;
    const std::string feed = test::kRss2Feed;
    // Up to the first item: only the channel's date, which lies in the future.
    const std::string before_dates = feed.substr(0, feed.find("<item>"));
    // Through the second item: the newest entry that is out has arrived.
    const std::string with_dates = feed.substr(0, feed.find("<item><title>朝"));
    // Marks the body as shorter than the server promised, the case of a connection closed early.
    const auto cut = [](HttpResponse response) {
        response.cut_short = true;
        return response;
    };
    // Marks a body that was stopped at the size limit.
    const auto cut_at_limit = [](HttpResponse response) {
        response.body_cut = true;
        return response;
    };
    // A default response with only the failure set: no status and no body.
    HttpResponse headers_cut;
    headers_cut.failure = HttpResponse::Failure::HeadersCut;
    // An 0xFF byte cannot occur in UTF-8; its row shows that one bad byte still leaves the feed's
    // dates readable.
    std::string bad_byte = feed;
    bad_byte.insert(bad_byte.find("</title>"), "\xFF");
    struct Row {
        const char* name;
        HttpResponse answer;
        bool feed_written;
        const char* last_update;
        std::string failure;
    };
    // Across the rows, a partial body counts only if a date arrived in it, and a complete feed
    // without dates writes the empty date. Every other case keeps "old". A reason is given only
    // for cut headers, a page that is no feed and an HTTP error status.
    const Row rows[] = {
        {"a stop before any date", Answer(200, "", before_dates, Outcome::Stopped), false, "old", ""},
        {"a stop after the dates came", Answer(200, "", with_dates, Outcome::Stopped), true,
         "2008/05/31 23:00:00", ""},
        {"a server that closes before any date", cut(Answer(200, "", before_dates, Outcome::Failed)), false,
         "old", ""},
        {"a body shorter than its length is judged on what came",
         cut(Answer(200, "", with_dates, Outcome::Failed)), true, "2008/05/31 23:00:00", ""},
        {"cut at the size limit before any date", cut_at_limit(Answer(200, "", before_dates)), false, "old",
         ""},
        {"headers cut short", headers_cut, false, "old", Sjis("応答のヘッダが途中で切れました")},
        {"a whole feed without dates", Answer(200, "", "<rss><channel><title>x</title></channel></rss>"),
         true, "", ""},
        {"an HTML page served with 200", Answer(200, "", "<html><head><title>x</title></head></html>"), false,
         "old", Sjis("フィードではありません (RSSでもAtomでもありません)")},
        {"one bad byte in a UTF-8 feed", Answer(200, "", bad_byte), true, "2008/05/31 23:00:00", ""},
        {"404", Answer(404, "", "<html>gone</html>"), false, "old", "HTTP 404"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server;
        server.answers.push_back(row.answer);
        SiteRecord site;
        site.Url = "http://a.example/";
        site.RssUrl = "http://a.example/feed";
        // With the HEAD side skipped, only the feed's date is under test here.
        site.HeadCheck = "Skip";
        site.LastUpdate = "old";
        // The ProbeEnv holds the clock, the performer and a stop test; the stop test is empty, so
        // nothing stops.
        const SiteProbeResult result = ProbeSite(site, ProbeEnv{Now(), server.Performer(), {}});
        EXPECT_EQ(result.feed_written, row.feed_written);
        EXPECT_EQ(result.LastUpdate, row.last_update);
        EXPECT_EQ(result.failure, row.failure);
    }
}

// Abort while a large feed is decoded ends the decoding there, and the feed is judged as
// one whose download was cut: its dates from the part decoded, its entries not remembered
// and its validators not kept (fetched is false), so the next check reads it again.
TEST(SiteProbe, AStopWhileALargeFeedIsDecodedEndsTheDecodingThere) {
    test::ScopedTimeZone zone("JST-9");
    std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss><channel>\n";
    // The feed grows past eight decode pieces, so decoding all of it would report far more than
    // the two-piece ceiling checked below.
    while (feed.size() < 8 * kDecodePieceBytes)
        feed += "<item><title>猫と暮らす</title><pubDate>Fri, 30 May 2008 07:00:00 +0900</pubDate></item>\n";
    feed += "</channel></rss>\n";
    ScriptedServer server;
    server.answers.push_back(Answer(200, "", feed));
    // Turns true once the single request is answered, so the stop test fires only after the
    // download, while the body is being decoded.
    bool answered = false;
    ProbeEnv env{Now(),
                 [&](const HttpRequest& request) {
                     HttpResponse response = server.Performer()(request);
                     answered = true;
                     return response;
                 },
                 [&] { return answered; }};
    std::size_t decoded_bytes = 0;
    // Called with the decoded text; its size shows how far decoding got before the stop.
    env.feed_read = [&](const std::string&, const std::string&, std::string_view text, std::string_view) {
        decoded_bytes = text.size();
    };
    SiteRecord site;
    site.Url = "http://a.example/";
    site.RssUrl = "http://a.example/feed";
    site.HeadCheck = "Skip";
    site.LastUpdate = "old";
    const SiteProbeResult result = ProbeSite(site, env);
    EXPECT_GT(decoded_bytes, 0u);
    EXPECT_LT(decoded_bytes, 2 * kDecodePieceBytes);  // its first piece, not the 8 MiB
    EXPECT_FALSE(result.fetched);
    EXPECT_FALSE(result.entries_read);
    EXPECT_TRUE(result.entries.empty());
    EXPECT_TRUE(result.feed_written);
    // Every item in the first piece is dated Fri, 30 May 2008 07:00 +0900, which reads back as
    // this local time.
    EXPECT_EQ(result.LastUpdate, "2008/05/30 07:00:00");
    EXPECT_EQ(result.failure, "");
}

// One forward pass: 40,000 entries dated in the future cost one scan, not one per entry,
// and the stop test is heard in the middle of it.
TEST(SiteProbe, TheDateScanIsOnePassAndHearsTheStop) {
    test::ScopedTimeZone zone("JST-9");
    std::string feed = "<rss><channel>";
    // Each of these items lies after Now, and only the last item qualifies, so a scan restarted
    // per entry would walk the text 40,000 times.
    for (int i = 0; i < 40000; ++i) feed += "<item><pubdate>tue, 01 jul 2008 10:00:00 +0900</pubdate></item>";
    feed += "<item><pubdate>fri, 30 may 2008 07:00:00 +0900</pubdate></item></channel></rss>";
    // Without a stop test, the lone past entry at the very end is found.
    EXPECT_EQ(NewestFeedDate(feed, Now(), 2008), "2008/05/30 07:00:00");
    int polls = 0;
    bool stopped = false;
    // The stop test counts its calls and turns true on the fourth. The scan then returns empty and
    // sets stopped, and exactly four polls show it stops asking once told to stop.
    EXPECT_EQ(NewestFeedDate(
                  feed, Now(), 2008, [&] { return ++polls > 3; }, &stopped),
              "");
    EXPECT_TRUE(stopped);
    EXPECT_EQ(polls, 4);
}

// Each row checks that one GET of the feed URL serves both dates. A 304 keeps both dates, and a
// 200 sets HeadDate from Last-Modified, or empty when HeadCheck is Skip. LastUpdate moves only
// when the feed step is needed: a ping at 2008/06/01 09:00 after a Last-Modified of 2008/05/30
// 09:00 local leaves it "old".
TEST(SiteProbe, OneConditionalRequestStandsForHeadAndFeed) {
    test::ScopedTimeZone zone("JST-9");
    const std::string feed = test::kRss2Feed;
    const HttpResponse failed;  // no connection
    // The ETag, then the Last-Modified text; both are sent back verbatim as If-None-Match and
    // If-Modified-Since, in that order.
    const FeedValidators both{"\"v1\"", "Sat, 31 May 2008 14:00:00 GMT"};
    const std::vector<std::string> both_sent = {"If-None-Match: \"v1\"",
                                                "If-Modified-Since: Sat, 31 May 2008 14:00:00 GMT"};
    struct Row {
        const char* name;
        const char* last_ping;
        const char* head_check;
        FeedValidators validators;
        std::vector<HttpResponse> answers;
        std::vector<std::string> sent;  // the conditions of the one request
        bool head_written;
        const char* head_date;
        bool feed_written;
        const char* last_update;
    };
    const Row rows[] = {
        {"304: nothing changed, both dates kept",
         "2008/06/01 09:00:00",
         "",
         both,
         {Answer(304, "Sat, 31 May 2008 15:00:00 GMT")},
         both_sent,
         false,
         "old head",
         false,
         "old"},
        {"200: the answer is the feed",
         "2008/05/31 09:00:00",
         "",
         both,
         {Answer(200, "Sat, 31 May 2008 14:00:00 GMT", feed)},
         both_sent,
         true,
         "2008/05/31 23:00:00",
         true,
         "2008/05/31 23:00:00"},
        {"200 of a feed changed before the ping: the dates leave the last update",
         "2008/06/01 09:00:00",
         "",
         {},
         {Answer(200, "Fri, 30 May 2008 00:00:00 GMT", feed)},
         {},
         true,
         "2008/05/30 09:00:00",
         false,
         "old"},
        {"no validators: unconditional, whatever the last ping",
         "2008/06/01 09:00:00",
         "",
         {},
         {Answer(200, "", feed)},
         {},
         true,
         "",
         true,
         "2008/05/31 23:00:00"},
        {"HEAD check off: an empty HEAD date, validators still sent",
         "2008/06/01 09:00:00",
         "Skip",
         both,
         {Answer(200, "Sat, 31 May 2008 14:00:00 GMT", feed)},
         both_sent,
         true,
         "",
         true,
         "2008/05/31 23:00:00"},
        {"HEAD check off and 304", "", "Skip", both, {Answer(304, "")}, both_sent, true, "", false, "old"},
        {"server error: both dates kept",
         "",
         "",
         {},
         {Answer(500, "Sat, 31 May 2008 14:00:00 GMT", feed)},
         {},
         false,
         "old head",
         false,
         "old"},
        {"no connection: both dates kept", "", "", {}, {failed}, {}, false, "old head", false, "old"},
        {"cut by Abort in the body: the part read counts",
         "",
         "",
         {},
         {Answer(200, "", feed.substr(0, feed.find("<item><title>朝")), HttpResponse::Outcome::Stopped)},
         {},
         true,
         "",
         true,
         "2008/05/31 23:00:00"},
        {"cut by Abort before the first byte: the feed keeps its date",
         "",
         "",
         {},
         {Answer(200, "", "", HttpResponse::Outcome::Stopped)},
         {},
         false,
         "old head",
         false,
         "old"},
        {"a feed without dates empties the date",
         "",
         "",
         {},
         {Answer(200, "", "<rss></rss>")},
         {},
         true,
         "",
         true,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server;
        // Copies the row's answers into the queue in the order they are to be served.
        server.answers.assign(row.answers.begin(), row.answers.end());
        SiteRecord site;
        site.Title = "t";
        site.Url = "http://diary.example/";
        site.RssUrl = "http://diary.example/rss";
        site.LastPing = row.last_ping;
        site.HeadDate = "old head";
        site.HeadCheck = row.head_check;
        site.LastUpdate = "old";
        const ProbeEnv env{Now(), server.Performer(), {}};
        // Validators from an earlier fetch go in as the third argument; when they are empty, the
        // request carries no conditions.
        const SiteProbeResult result = ProbeSite(site, env, row.validators);

        // Exactly one request, a GET of the feed URL, in every row: no separate HEAD request is
        // made.
        ASSERT_EQ(server.requests.size(), 1u);
        EXPECT_EQ(server.requests[0].method, HttpRequest::Method::Get);
        EXPECT_EQ(server.requests[0].url, site.RssUrl);
        EXPECT_EQ(Conditions(server.requests[0]), row.sent);
        EXPECT_EQ(result.requests, 1);
        EXPECT_EQ(result.head_written, row.head_written);
        EXPECT_EQ(result.HeadDate, row.head_date);
        EXPECT_EQ(result.feed_written, row.feed_written);
        EXPECT_EQ(result.LastUpdate, row.last_update);
    }
}

// Each row: the answers on the way; where the feed was read, and whether it moved for good.
TEST(SiteProbe, RedirectsAreFollowedAndOnlyPermanentOnesMoveTheFeed) {
    // A minimal feed with one guid, which is enough for a Feed verdict.
    const std::string feed = "<rss><channel><item><guid>1</guid></item></channel></rss>";
    struct Row {
        const char* name;
        std::vector<HttpResponse> answers;
        FeedVerdict::Kind kind;
        const char* url;
        const char* moved_to;
    };
    // Relative Locations resolve against the URL just requested. moved_to is set only when every
    // hop was permanent (301 or 308); a 302 or 307 anywhere leaves it empty. A target outside http
    // fails, and the loop ends in failure with url at the last URL requested.
    const Row rows[] = {
        {"301 then 308",
         {Redirect(301, "/b"), Redirect(308, "http://new.example/c"), Answer(200, "", feed)},
         FeedVerdict::Kind::Feed,
         "http://new.example/c",
         "http://new.example/c"},
        {"301 then 302",
         {Redirect(301, "/b"), Redirect(302, "/c"), Answer(200, "", feed)},
         FeedVerdict::Kind::Feed,
         "http://diary.example/c",
         ""},
        {"307",
         {Redirect(307, "/b"), Answer(304, "")},
         FeedVerdict::Kind::NotModified,
         "http://diary.example/b",
         ""},
        {"301 to a 404",
         {Redirect(301, "/b"), Answer(404, "")},
         FeedVerdict::Kind::Failed,
         "http://diary.example/b",
         ""},
        {"301 to a file",
         {Redirect(301, "file:///etc/passwd")},
         FeedVerdict::Kind::Failed,
         "file:///etc/passwd",
         ""},
        {"a loop",
         {Redirect(301, "/a"), Redirect(301, "/b"), Redirect(301, "/a"), Redirect(301, "/b"),
          Redirect(301, "/a")},
         FeedVerdict::Kind::Failed,
         "http://diary.example/b",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server;
        server.answers.assign(row.answers.begin(), row.answers.end());
        const ProbeEnv env{Now(), server.Performer(), {}};
        // fetch.url is where the fetch ended, and moved_to is the new home of the feed, if any.
        const FeedFetch fetch = FetchFeed("http://diary.example/rss", {}, env, 0);
        EXPECT_EQ(fetch.verdict.kind, row.kind);
        EXPECT_EQ(fetch.url, row.url);
        EXPECT_EQ(fetch.moved_to, row.moved_to);
        // However long the chain, no more than five requests are made.
        EXPECT_LE(fetch.requests, 5);
    }
}

// A missing site URL or a missing feed URL leads to no probe, and a file: feed URL is refused
// before any request, as the empty request list shows.
TEST(SiteProbe, SitesWithoutUrlsMakeNoRequest) {
    ScriptedServer server;
    const ProbeEnv env{Now(), server.Performer(), {}};
    SiteRecord no_url;
    no_url.RssUrl = "http://diary.example/rss";
    no_url.HeadDate = "2008/05/01 00:00:00";
    SiteProbeResult result = ProbeSite(no_url, env);
    // feed_probed false means no fetch of the feed was tried.
    EXPECT_FALSE(result.head_written || result.feed_probed);

    SiteRecord no_feed;
    no_feed.Url = "http://diary.example/";
    result = ProbeSite(no_feed, env);
    EXPECT_FALSE(result.head_written || result.feed_probed);

    SiteRecord file_feed;
    file_feed.Url = "http://diary.example/";
    file_feed.RssUrl = "file:///etc/passwd";
    result = ProbeSite(file_feed, env);
    EXPECT_FALSE(result.head_written);
    EXPECT_FALSE(result.feed_written);
    EXPECT_TRUE(server.requests.empty());
}

// The feed server of the network tests: every feed shape under its own path.
std::unique_ptr<test::LocalHttpServer> FeedServer() {
    // Each path serves a fixed body. /atom sends its Last-Modified in lowercase and still gives a
    // HEAD date, so the header date is read without regard to case. /gone is a 404 whose date-like
    // body must not be used.
    return std::make_unique<test::LocalHttpServer>([](httplib::Server& s) {
        // Captures s by reference; it is called only inside this setup lambda, while s exists.
        auto serve = [&s](const std::string& path, const char* body, const char* last_modified) {
            s.Get(path, [body, last_modified](const httplib::Request&, httplib::Response& r) {
                if (last_modified) r.set_header("Last-Modified", last_modified);
                r.set_content(body, "application/xml");
            });
        };
        serve("/rss2", test::kRss2Feed, "Sat, 31 May 2008 14:00:00 GMT");
        serve("/rss1", test::kRss1Feed, nullptr);
        serve("/dc", test::kRss2DcDateFeed, nullptr);
        serve("/atom", test::kAtomFeed, "sat, 31 may 2008 14:00:00 gmt");
        serve("/odd", test::kUnreadableFeed, nullptr);
        s.Get("/moved", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/rss2"); });
        s.Get("/gone", [](const httplib::Request&, httplib::Response& r) {
            r.status = 404;
            r.set_content("<pubDate>Sat, 31 May 2008 23:00:00 +0900</pubDate>", "text/html");
        });
    });
}

// One request gives both dates: the answer's Last-Modified and the feed's newest entry.
TEST(SiteProbe, BothDatesFromOneRequestAgainstALocalServer) {
    test::ScopedTimeZone zone("JST-9");
    auto server = FeedServer();
    // A port nobody listens on, so this row is a refused connection.
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/rss";
    struct Row {
        std::string feed_url;
        bool head_ok;
        const char* head_date;
        bool feed_ok;
        const char* last_update;
    };
    // HeadDate is written for every feed answered and is empty when no Last-Modified came. /moved
    // ends with the dates of /rss2, and the 404, the refused port and the empty URL keep "kept" on
    // both sides.
    const Row rows[] = {
        {server->Url("/rss2"), true, "2008/05/31 23:00:00", true, "2008/05/31 23:00:00"},
        {server->Url("/rss1"), true, "", true, "2008/05/30 21:15:00"},
        {server->Url("/dc"), true, "", true, ""},
        {server->Url("/atom"), true, "2008/05/31 23:00:00", true, "2008/05/29 07:30:00"},
        {server->Url("/odd"), true, "", true, "// "},
        {server->Url("/moved"), true, "2008/05/31 23:00:00", true, "2008/05/31 23:00:00"},
        {server->Url("/gone"), false, "kept", false, "kept"},
        {refused, false, "kept", false, "kept"},
        {"", false, "kept", false, "kept"},
    };
    // No performer is given, so the requests go over the network to the local server.
    const ProbeEnv env{Now(), {}, {}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.feed_url);
        SiteRecord site;
        site.Url = "http://site.example/";
        site.RssUrl = row.feed_url;
        site.HeadDate = "kept";
        site.LastUpdate = "kept";
        const SiteProbeResult result = ProbeSite(site, env);
        EXPECT_EQ(result.head_written, row.head_ok);
        EXPECT_EQ(result.HeadDate, row.head_date);
        EXPECT_EQ(result.feed_written, row.feed_ok);
        EXPECT_EQ(result.LastUpdate, row.last_update);
    }

    // With the HEAD check skipped, the answer's Last-Modified is not taken.
    SiteRecord skipped;
    skipped.Url = "http://site.example/";
    skipped.RssUrl = server->Url("/rss2");
    skipped.HeadCheck = "Skip";
    skipped.HeadDate = "2008/05/01 00:00:00";
    const SiteProbeResult result = ProbeSite(skipped, env);
    EXPECT_TRUE(result.head_written);
    // Skip still writes the HEAD date, replacing the old one with the empty text.
    EXPECT_EQ(result.HeadDate, "");
    EXPECT_EQ(result.LastUpdate, "2008/05/31 23:00:00");
}

// The probe runs on this thread against a server that stays silent, while a second thread raises
// the stop flag after 200 ms. The probe must return long before the client's own timeout, with
// nothing written.
TEST(SiteProbeThreads, StopCutsASilentServerAtOnce) {
    test::SilentServer silent;
    std::atomic<bool> stop{false};
    // Atomic because this thread reads the flag through the stop test while the stopper thread
    // writes it.
    ProbeEnv env{Now(), {}, [&stop] { return stop.load(); }};
    SiteRecord site;
    site.Url = "http://site.example/";
    site.RssUrl = silent.Url("/rss");
    site.LastUpdate = "kept";
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const SiteProbeResult result = ProbeSite(site, env);
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(took, 5s);  // not the 30 s of silence the client would wait for
    EXPECT_FALSE(result.feed_written);
    EXPECT_EQ(result.LastUpdate, "kept");
}

}  // namespace
}  // namespace zq
