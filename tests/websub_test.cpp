/*
 * Tests WebSub hub discovery and publishing. Discovery reads hub and self links from a feed's XML
 * text or from HTTP Link header fields, resolves relative addresses against the feed URL, and
 * merges the two sources. Publishing turns topics into form-encoded POST requests to a hub, then
 * turns the hub's reply into an outcome, a message and a retry delay. Table-driven cases check the
 * pure functions. A local test::AnnouncePeers serves feed files and acts as a hub that checks the
 * form and records what it receives, so the record count at the end of a test depends on every
 * publish made earlier in that test.
 */
#include "announce/websub.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "platform/user_agent.h"
#include "support/announce_peers.h"
#include "support/http_answers.h"
#include "support/scoped_time_zone.h"

namespace zq {
namespace {

// Base for resolving relative hub addresses, so "/hub" becomes this host plus "/hub". It is also
// the topic WebSubTopic falls back to when no self link is found.
const std::string kFeed = "https://blog.example.jp/feed/";

// Hubs are expected in document order and self is empty when absent. The cases cover RSS with
// namespaced links, Atom's own link elements, letter case and other prefixes, entities in href, a
// rel with several values, relative addresses, duplicates, comments and CDATA, empty href and
// input cut off mid-tag.
TEST(WebSubDiscovery, InTheFeed) {
    struct Case {
        const char* label;
        std::string text;
        std::vector<std::string> hubs;
        std::string self;
    };
    const Case cases[] = {
        {"RSS with the Atom namespace (WordPress's plugin)",
         R"(<?xml version="1.0" encoding="UTF-8"?><rss version="2.0" xmlns:atom="http://www.w3.org/2005/Atom">)"
         R"(<channel><title>t</title><atom:link href="https://blog.example.jp/feed/" rel="self" type="application/rss+xml" />)"
         R"(<atom:link rel="hub" href="https://pubsubhubbub.appspot.com"/><atom:link rel="hub" href="https://websubhub.com/hub"/>)"
         R"(<link>https://blog.example.jp</link><item><link>https://blog.example.jp/1</link></item></channel></rss>)",
         {"https://pubsubhubbub.appspot.com", "https://websubhub.com/hub"},
         "https://blog.example.jp/feed/"},
        {"Atom's own link elements, single quotes, attributes in any order",
         "<feed xmlns='http://www.w3.org/2005/Atom'><link href='https://blog.example.jp/'/>"
         "<link type='application/atom+xml' href='https://blog.example.jp/atom.xml' rel='self'/>"
         "<link\n  href='https://hub.example/'\n  rel='hub' /></feed>",
         {"https://hub.example/"},
         "https://blog.example.jp/atom.xml"},
        {"another prefix and upper case",
         R"(<ATOM10:LINK REL="HUB" HREF="https://hub.example/x?a=1&amp;b=2"/>)",
         {"https://hub.example/x?a=1&b=2"},
         ""},
        {"rel with several values",
         R"(<link rel="alternate hub" href="https://hub.example/"/>)",
         {"https://hub.example/"},
         ""},
        {"a relative hub is resolved against the feed",
         R"(<atom:link rel="hub" href="/hub"/>)",
         {"https://blog.example.jp/hub"},
         ""},
        {"a hub named twice counts once",
         R"(<atom:link rel="hub" href="https://hub.example/"/><atom:link rel="hub" href="https://hub.example/"/>)",
         {"https://hub.example/"},
         ""},
        {"commented out and inside CDATA are no links",
         R"(<!-- <atom:link rel="hub" href="https://old.example/"/> --><item><description><![CDATA[<link rel="hub" href="https://cdata.example/">]]></description></item>)",
         {},
         ""},
        {"a hub without an address", R"(<atom:link rel="hub" href=""/><atom:link rel="hub"/>)", {}, ""},
        {"no hub", "<rss><channel><link>https://blog.example.jp/</link></channel></rss>", {}, ""},
        {"cut off in a tag", R"(<rss><atom:link rel="hub" href="https://hub.exa)", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both fields are compared in every case, so a hub reported as self or a self reported as
        // a hub fails.
        const WebSubLinks links = DiscoverWebSubInFeed(c.text, kFeed);
        // Comparing whole vectors also checks order and that "&amp;" in href was decoded to "&".
        EXPECT_EQ(links.hubs, c.hubs);
        EXPECT_EQ(links.self, c.self);
    }
}

// The same rules apply to Link fields: a comma separates links only outside "<...>" and outside
// quoted parameters, the field name is matched in any case, and rel may be quoted or bare.
TEST(WebSubDiscovery, InTheLinkHeader) {
    struct Case {
        const char* label;
        std::string headers;
        std::vector<std::string> hubs;
        std::string self;
    };
    const Case cases[] = {
        {"two links in one field",
         "HTTP/1.1 200 OK\r\nLink: <https://hub.example/>; rel=\"hub\", <https://blog.example.jp/feed.xml>; "
         "rel=\"self\"\r\n\r\n",
         {"https://hub.example/"},
         "https://blog.example.jp/feed.xml"},
        {"one field each, unquoted, lower case",
         "HTTP/1.1 200 OK\r\nlink: <https://hub.example/>;rel=hub\r\nLINK: <https://blog.example.jp/f>; "
         "rel=self\r\n",
         {"https://hub.example/"},
         "https://blog.example.jp/f"},
        {"a comma inside the address and a quoted title",
         "Link: <https://hub.example/a,b>; title=\"x, y\"; rel=\"hub\"\r\n",
         {"https://hub.example/a,b"},
         ""},
        {"other relations only", "Link: <https://blog.example.jp/>; rel=\"alternate\"\r\n", {}, ""},
        {"relative", "Link: </hub>; rel=\"hub\"\r\n", {"https://blog.example.jp/hub"}, ""},
        {"no Link field", "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const WebSubLinks links = DiscoverWebSubInHeaders(c.headers, kFeed);
        EXPECT_EQ(links.hubs, c.hubs);
        EXPECT_EQ(links.self, c.self);
    }

    // The first argument's hubs come first and the second's are appended unless already present,
    // so h2 keeps its first position and appears once. With both self links set, the first one is
    // kept.
    const WebSubLinks merged = MergeWebSubLinks({{"https://h1/", "https://h2/"}, "https://self/header"},
                                                {{"https://h2/", "https://h3/"}, "https://self/feed"});
    EXPECT_EQ(merged.hubs, (std::vector<std::string>{"https://h1/", "https://h2/", "https://h3/"}));
    EXPECT_EQ(merged.self, "https://self/header");
    // WebSubTopic prefers the self link and gives the feed URL only when self is empty, as the
    // next line shows.
    EXPECT_EQ(WebSubTopic(merged, kFeed), "https://self/header");
    EXPECT_EQ(WebSubTopic({{"https://h1/"}, ""}, kFeed), kFeed);
}

// Twelve topics must split into a request of ten and a request of two, in order. Each topic is
// form-encoded, so ':' '/' '?' '=' '&' become %3A %2F %3F %3D %26, and it follows
// "hub.mode=publish" as a repeated hub.url field.
TEST(WebSubPublish, TenTopicsAtMostPerRequest) {
    std::vector<std::string> topics;
    for (int i = 1; i <= 12; ++i)
        topics.push_back("https://blog.example.jp/feed" + std::to_string(i) + "?a=1&b");
    const std::vector<HttpRequest> requests = BuildPublishRequests("https://hub.example/", topics);
    ASSERT_EQ(requests.size(), 2u);
    std::string first = "hub.mode=publish";
    for (int i = 1; i <= 10; ++i)
        first += "&hub.url=https%3A%2F%2Fblog.example.jp%2Ffeed" + std::to_string(i) + "%3Fa%3D1%26b";
    EXPECT_EQ(requests[0].body, first);
    EXPECT_EQ(requests[1].body,
              "hub.mode=publish&hub.url=https%3A%2F%2Fblog.example.jp%2Ffeed11%3Fa%3D1%26b"
              "&hub.url=https%3A%2F%2Fblog.example.jp%2Ffeed12%3Fa%3D1%26b");
    for (const HttpRequest& r : requests) {
        EXPECT_EQ(r.method, HttpRequest::Method::Post);
        EXPECT_EQ(r.url, "https://hub.example/");
        EXPECT_EQ(r.headers, std::vector<std::string>{"Content-Type: application/x-www-form-urlencoded"});
    }
    // No topics means no request at all, never a publish with no hub.url.
    EXPECT_TRUE(BuildPublishRequests("https://hub.example/", {}).empty());
    // A topic in the program's text is first escaped as UTF-8 for the wire and then form-encoded,
    // so each '%' becomes %25. For example, the first katakana's bytes E3 83 95 turn into
    // %E3%83%95 and then into %25E3%2583%2595.
    EXPECT_EQ(
        PublishForm({Sjis("https://blog.example.jp/フィード")}),
        "hub.mode=publish&hub.url=https%3A%2F%2Fblog.example.jp%2F%25E3%2583%2595%25E3%2582%25A3%25E3%2583%"
        "25BC%25E3%2583%2589");
}

using test::Answer;

TEST(WebSubPublish, Verdicts) {
    // Fixing the zone makes the local time printed after "next send" the same on every machine.
    test::ScopedTimeZone zone("JST-9");
    const std::time_t now = 1797422400;  // 2026-12-16 21:00:00 in Japan
    HttpResponse refused_connection;
    refused_connection.failure = HttpResponse::Failure::NoConnection;
    struct Case {
        const char* label;
        HttpResponse response;
        AnnounceOutcome outcome;
        std::string message;
        long retry_after_s;
    };
    using O = AnnounceOutcome;
    // Verdict rules shown here: 2xx is Done as "<code> OK". 4xx is Failed, with the hub's body
    // trimmed after a colon and each CR or LF turned into a space (so CR LF gives two). 503, 500,
    // 429 and no connection are RetryLater. Only the first Retry-After field counts (60, not 600).
    // A 3xx is Failed, not followed, and names its Location.
    const Case cases[] = {
        {"204", Answer(204), O::Done, "204 OK", 0},
        {"202", Answer(202, "accepted"), O::Done, "202 OK", 0},
        {"400 with the hub's reason", Answer(400, "hub.mode MUST be \"publish\"\n"), O::Failed,
         Sjis("400 ハブが断りました: hub.mode MUST be \"publish\""), 0},
        {"400 with a reason in Japanese over lines", Answer(400, "トピックが\r\n見つかりません"), O::Failed,
         Sjis("400 ハブが断りました: トピックが  見つかりません"), 0},
        {"404 without a body", Answer(404), O::Failed, Sjis("404 ハブが断りました"), 0},
        {"503 with Retry-After", Answer(503, "busy", "Retry-After: 120\r\n"), O::RetryLater,
         Sjis("503 ハブが一時的に受け付けていません: 次の送信 2026/12/16 21:02:00"), 120},
        {"503 without", Answer(503), O::RetryLater, Sjis("503 ハブが一時的に受け付けていません"), 0},
        {"500", Answer(500), O::RetryLater, "HTTP 500", 0},
        {"429", Answer(429, "", "Retry-After: 60\r\nRetry-After: 600\r\n"), O::RetryLater,
         Sjis("HTTP 429: 次の送信 2026/12/16 21:01:00"), 60},
        {"no connection", refused_connection, O::RetryLater, Sjis("接続できませんでした"), 0},
        {"307 to another hub, not followed", Answer(307, "", "Location: https://other.example/hub\r\n"),
         O::Failed,
         Sjis("別のURLへ転送されたため送りませんでした (HTTP 307 "
              "https://other.example/hub)。送信先のURLを転送先に直してください"),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Retry-After is added to the given now, so 120 s prints a time two minutes after now and
        // 60 s one minute after.
        const AnnounceVerdict verdict = JudgePublishReply(c.response, now);
        EXPECT_EQ(verdict.outcome, c.outcome);
        EXPECT_EQ(verdict.message, c.message);
        EXPECT_EQ(verdict.retry_after_s, c.retry_after_s);
    }
}

// The mode in the hub URL chooses the peer's answer. Two topics fit in one request, so each case
// sends exactly one.
TEST(WebSubPublish, AgainstAHubThatChecksTheForm) {
    test::AnnouncePeers peers;
    const std::vector<std::string> topics = {peers.SiteUrl("feed.xml"), peers.SiteUrl("atom.xml")};
    struct Case {
        std::string mode;
        AnnounceOutcome outcome;
        std::string message;
    };
    const Case cases[] = {
        {"204", AnnounceOutcome::Done, "204 OK"},
        {"400", AnnounceOutcome::Failed, Sjis("400 ハブが断りました: Topic URL is not allowed on this hub")},
        {"503-bare", AnnounceOutcome::RetryLater, Sjis("503 ハブが一時的に受け付けていません")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::vector<HttpRequest> requests = BuildPublishRequests(peers.HubUrl(c.mode), topics);
        ASSERT_EQ(requests.size(), 1u);
        const AnnounceVerdict verdict = PublishToHub(requests[0]);
        EXPECT_EQ(verdict.outcome, c.outcome);
        EXPECT_EQ(verdict.message, c.message);
    }
    // The "503" mode, unlike "503-bare", answers with a Retry-After of 120 seconds.
    const AnnounceVerdict later = PublishToHub(BuildPublishRequests(peers.HubUrl("503"), topics)[0]);
    EXPECT_EQ(later.outcome, AnnounceOutcome::RetryLater);
    EXPECT_EQ(later.retry_after_s, 120);

    // What a hub says to a form that is not a publish.
    HttpRequest wrong = BuildPublishRequests(peers.HubUrl("204"), topics)[0];
    // Only the body of a valid request is replaced. The peer hub checks the form and answers 400
    // with its own reason, which the verdict passes through after the colon.
    wrong.body = "hub.mode=subscribe&hub.url=x";
    EXPECT_EQ(PublishToHub(wrong).message, Sjis("400 ハブが断りました: hub.mode MUST be \"publish\""));
    wrong.body = "hub.mode=publish";
    EXPECT_EQ(PublishToHub(wrong).message,
              Sjis("400 ハブが断りました: MUST supply at least one hub.url parameter"));

    // Six records: the three table cases, the 503 request and the two wrong forms. The first
    // record shows the hub saw the program's user agent, both topics in order and status 204.
    const std::vector<std::string> records = peers.Records();
    ASSERT_EQ(records.size(), 6u);
    const std::string agent = ProgramUserAgent();
    EXPECT_EQ(records[0], R"({"channel": "websub", "mode": "204", "user_agent": ")" + agent +
                              R"(", "topics": [")" + topics[0] + R"(", ")" + topics[1] +
                              R"("], "status": 204})");
}

TEST(WebSubDiscovery, FromAServedFeedAndItsHeaders) {
    test::AnnouncePeers peers;
    peers.PutSiteFile(
        "feed.xml",
        R"(<rss xmlns:atom="http://www.w3.org/2005/Atom"><channel><atom:link rel="hub" href="/hub/204"/>)"
        R"(<atom:link rel="self" href="feed.xml"/></channel></rss>)");
    peers.PutSiteFile("plain.xml", "<rss><channel></channel></rss>");
    peers.PutSiteFile("plain.xml.headers", "Link: <" + peers.HubUrl("204") + ">; rel=\"hub\"\nLink: <" +
                                               peers.SiteUrl("plain.xml") + ">; rel=\"self\"\n");
    for (const std::string name : {"feed.xml", "plain.xml"}) {
        SCOPED_TRACE(name);
        const std::string url = peers.SiteUrl(name);
        const FeedLinksFetch fetch = FetchWebSubLinks(url);
        ASSERT_TRUE(fetch.read) << fetch.reason;
        EXPECT_EQ(fetch.links.hubs, std::vector<std::string>{peers.HubUrl("204")});
        EXPECT_EQ(fetch.links.self, url);
    }
    // A feed that is not served is reported as unread, with the HTTP status as the reason.
    const FeedLinksFetch missing = FetchWebSubLinks(peers.SiteUrl("none.xml"));
    EXPECT_FALSE(missing.read);
    EXPECT_EQ(missing.reason, "HTTP 404");
}

}  // namespace
}  // namespace zq
