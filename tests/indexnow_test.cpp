/*
 * Tests the IndexNow support end to end: making and checking keys, planning which URLs go out and
 * in which batches, building the HTTP request for one batch, and judging the endpoint's reply.
 * PlanIndexNow groups URLs into IndexNowBatch values and lists the URLs it refuses.
 * BuildIndexNowRequest turns a batch and the settings into a GET or a POST. JudgeIndexNowReply
 * maps a response to an AnnounceVerdict. The fixture tests run SubmitIndexNow and
 * CheckIndexNowKeyFile against local peers that play both the site holding the key file and the
 * endpoint that records each request.
 */
#include "announce/indexnow.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/code_page.h"
#include "platform/user_agent.h"
#include "support/announce_peers.h"
#include "support/http_answers.h"
#include "support/scoped_time_zone.h"

namespace zq {
namespace {

// A valid key of 17 characters from letters, digits and a hyphen. Most cases build the default key
// file name from it as kKey + ".txt".
const std::string kKey = "a1B2-c3D4e5F6g7H8";

TEST(IndexNowKey, GeneratedKeysAreValidDistinctAndUseTheWholeAlphabet) {
    std::set<std::string> keys;
    std::set<char> seen;
    // 2000 draws make both checks meaningful: any repeat shrinks the key set, and any character
    // the generator never uses shrinks the seen set.
    for (int i = 0; i < 2000; ++i) {
        const std::string key = GenerateIndexNowKey();
        ASSERT_EQ(key.size(), 32u);
        ASSERT_TRUE(IsValidIndexNowKey(key)) << key;
        keys.insert(key);
        seen.insert(key.begin(), key.end());
    }
    EXPECT_EQ(keys.size(), 2000u);
    // 63 is 26 lower-case letters, 26 upper-case letters, 10 digits and the hyphen. These are the
    // characters the Form cases accept; the underscore is refused there.
    EXPECT_EQ(seen.size(), 63u);
}

TEST(IndexNowKey, Form) {
    struct Case {
        std::string key;
        bool valid;
    };
    // The cases bound the length to 8 through 128 characters. One character outside the alphabet,
    // a space, a line break or Shift-JIS bytes makes a key invalid.
    const Case cases[] = {
        {"", false},
        {"abcdefg", false},
        {"abcdefgh", true},
        {"ABC-xyz-0123", true},
        {std::string(128, 'k'), true},
        {std::string(129, 'k'), false},
        {"abcd_efgh", false},
        {"abcd efgh", false},
        {"abcdefgh\n", false},
        {Sjis("キーキーキーキー"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidIndexNowKey(c.key), c.valid) << c.key;
}

TEST(IndexNowKey, FileUrlAndContent) {
    // Without a key location, the file sits at the root of the page's origin: the path is dropped,
    // and scheme, host and port are kept. A key location that is set is returned unchanged.
    EXPECT_EQ(IndexNowKeyFileUrl("https://blog.example.jp/2026/12/post.html", {kKey, "", ""}),
              "https://blog.example.jp/" + kKey + ".txt");
    EXPECT_EQ(IndexNowKeyFileUrl("http://127.0.0.1:8080/site/", {kKey, "", ""}),
              "http://127.0.0.1:8080/" + kKey + ".txt");
    EXPECT_EQ(IndexNowKeyFileUrl("https://example.com/", {kKey, "https://example.com/blog/key.txt", ""}),
              "https://example.com/blog/key.txt");

    struct Case {
        const char* label;
        std::string body;
        bool holds;
    };
    // Surrounding blanks, a CR LF and a leading UTF-8 byte-order mark are stripped before
    // comparing. Any other text, a partial key or a page that merely contains the key fails.
    const Case cases[] = {
        {"the key alone", kKey, true},
        {"with a line break", kKey + "\n", true},
        {"with CR LF and spaces", "  " + kKey + " \r\n", true},
        {"after a byte-order mark", "\xEF\xBB\xBF" + kKey + "\n", true},
        {"another key", "a1B2-c3D4e5F6g7H9", false},
        {"the key with more text", kKey + "\nother", false},
        {"part of the key", kKey.substr(0, 10), false},
        {"empty", "", false},
        {"an HTML page naming the key", "<html><body>" + kKey + "</body></html>", false},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyFileHoldsKey(c.body, kKey), c.holds) << c.label;
    // An empty body never holds a key, even when the key is empty too.
    EXPECT_FALSE(KeyFileHoldsKey("", ""));
}

TEST(IndexNowPlan, GroupsByHostAndRefusesWhatTheEndpointMustNotSee) {
    struct Case {
        const char* label;
        std::vector<std::string> urls;
        IndexNowSettings settings;
        std::size_t max_per_request;
        // host, key location, URLs of every request in order
        std::vector<IndexNowBatch> batches;
        std::vector<std::string> refused;  // the URLs refused, in order
    };
    const std::string a = "https://a.example.jp/";
    const std::string b = "https://b.example.jp/";
    const std::string a_key = a + kKey + ".txt";
    const std::string b_key = b + kKey + ".txt";
    // Each case names the URLs, the settings (key, key location, endpoint), the per-request limit,
    // the batches expected in order, and the refused URLs in input order.
    const Case cases[] = {
        {"two hosts, in the order they first appear",
         {a + "1", b + "1", a + "2"},
         {kKey, "", ""},
         kMaxIndexNowUrlsPerRequest,
         {{"a.example.jp", a_key, {a + "1", a + "2"}}, {"b.example.jp", b_key, {b + "1"}}},
         {}},
        {"a URL named twice goes once",
         {a + "1", a + "1"},
         {kKey, "", ""},
         10,
         {{"a.example.jp", a_key, {a + "1"}}},
         {}},
        {"cut at the limit per request",
         {a + "1", a + "2", a + "3", a + "4", a + "5"},
         {kKey, "", ""},
         2,
         {{"a.example.jp", a_key, {a + "1", a + "2"}},
          {"a.example.jp", a_key, {a + "3", a + "4"}},
          {"a.example.jp", a_key, {a + "5"}}},
         {}},
        {"host names in any case are one host",
         {"https://A.Example.JP/x", a + "y"},
         {kKey, "", ""},
         10,
         {{"a.example.jp", a_key, {"https://A.Example.JP/x", a + "y"}}},
         {}},
        {"a port makes its own key file",
         {"http://a.example.jp:8080/x"},
         {kKey, "", ""},
         10,
         {{"a.example.jp", "http://a.example.jp:8080/" + kKey + ".txt", {"http://a.example.jp:8080/x"}}},
         {}},
        {"key location covers its folder only",
         {a + "blog/1", a + "blog/sub/2", a + "other/3", b + "blog/4"},
         {kKey, a + "blog/key.txt", ""},
         10,
         {{"a.example.jp", a + "blog/key.txt", {a + "blog/1", a + "blog/sub/2"}}},
         {a + "other/3", b + "blog/4"}},
        {"a malformed key sends nothing", {a + "1"}, {"short", "", ""}, 10, {}, {a + "1"}},
        {"not an http URL",
         {"ftp://a.example.jp/1", "a.example.jp/2"},
         {kKey, "", ""},
         10,
         {},
         {"ftp://a.example.jp/1", "a.example.jp/2"}},
        {"private addresses never reach a public endpoint",
         {"http://localhost/1", "http://127.0.0.1:8000/2", "http://192.168.1.5/3", "http://nas.local/4",
          a + "5"},
         {kKey, "", ""},
         10,
         {{"a.example.jp", a_key, {a + "5"}}},
         {"http://localhost/1", "http://127.0.0.1:8000/2", "http://192.168.1.5/3", "http://nas.local/4"}},
        {"a local endpoint may hear of local sites",
         {"http://127.0.0.1:8000/2"},
         {kKey, "", "http://127.0.0.1:9000/indexnow"},
         10,
         {{"127.0.0.1", "http://127.0.0.1:8000/" + kKey + ".txt", {"http://127.0.0.1:8000/2"}}},
         {}},
        {"a Japanese path goes out escaped",
         {Sjis("https://a.example.jp/記事 1")},
         {kKey, "", ""},
         10,
         {{"a.example.jp", a_key, {"https://a.example.jp/%E8%A8%98%E4%BA%8B%201"}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A batch's host is the lower-cased host name without its port. Its URLs keep their
        // original spelling apart from percent-escaping.
        const IndexNowPlan plan = PlanIndexNow(c.urls, c.settings, c.max_per_request);
        ASSERT_EQ(plan.batches.size(), c.batches.size());
        for (std::size_t i = 0; i < c.batches.size(); ++i) {
            EXPECT_EQ(plan.batches[i].host, c.batches[i].host);
            EXPECT_EQ(plan.batches[i].key_location, c.batches[i].key_location);
            EXPECT_EQ(plan.batches[i].urls, c.batches[i].urls);
        }
        std::vector<std::string> refused;
        for (const RefusedUrl& r : plan.refused) {
            refused.push_back(r.url);
            // Every refusal must carry a non-empty reason. The next test checks the texts
            // themselves.
            EXPECT_FALSE(r.reason.empty());
        }
        EXPECT_EQ(refused, c.refused);
    }
}

TEST(IndexNowPlan, ReasonsOfRefusedUrls) {
    // The two-argument call uses the default per-request limit. Refusals come back in input order:
    // the other-host URL first, then the URL outside /blog/.
    const IndexNowPlan located = PlanIndexNow({"https://b.example.jp/x", "https://a.example.jp/top"},
                                              {kKey, "https://a.example.jp/blog/key.txt", ""});
    ASSERT_EQ(located.refused.size(), 2u);
    EXPECT_EQ(located.refused[0].reason, Sjis("鍵ファイルとは別のホストのURLです (a.example.jp)"));
    EXPECT_EQ(located.refused[1].reason, Sjis("鍵ファイルのフォルダ (/blog/) の外のURLです"));
    // With no endpoint set, the default public endpoint is used, so a localhost URL is refused.
    const IndexNowPlan local = PlanIndexNow({"http://localhost/x"}, {kKey, "", ""});
    ASSERT_EQ(local.refused.size(), 1u);
    EXPECT_EQ(local.refused[0].reason, Sjis("ローカルなアドレスのURLは外部の送信先に送りません"));
}

TEST(IndexNowRequest, OneUrlIsAGetSeveralAPostOfJson) {
    const IndexNowSettings settings{kKey, "", "https://search.example/indexnow"};
    const IndexNowBatch one{
        "a.example.jp", "https://a.example.jp/" + kKey + ".txt", {"https://a.example.jp/p?x=1&y=2"}};
    const HttpRequest get = BuildIndexNowRequest(one, settings);
    EXPECT_EQ(get.method, HttpRequest::Method::Get);
    EXPECT_EQ(get.url,
              "https://search.example/indexnow?url=https%3A%2F%2Fa.example.jp%2Fp%3Fx%3D1%26y%3D2&key=" +
                  kKey + "&keyLocation=https%3A%2F%2Fa.example.jp%2F" + kKey + ".txt");
    EXPECT_EQ(get.user_agent, ProgramUserAgent());
    // Only a positive total timeout is required; no exact value is checked.
    EXPECT_GT(get.total_timeout_s, 0);

    // Two URLs make a POST with a JSON body. The quote and backslash in the second URL are escaped
    // in the JSON as \" and \\.
    const IndexNowBatch two{"a.example.jp",
                            "https://a.example.jp/k.txt",
                            {"https://a.example.jp/1", "https://a.example.jp/\"q\"\\"}};
    const HttpRequest post = BuildIndexNowRequest(two, settings);
    EXPECT_EQ(post.method, HttpRequest::Method::Post);
    EXPECT_EQ(post.url, "https://search.example/indexnow");
    EXPECT_EQ(post.headers, std::vector<std::string>{"Content-Type: application/json; charset=utf-8"});
    EXPECT_EQ(post.body,
              "{\"host\":\"a.example.jp\",\"key\":\"" + kKey +
                  "\",\"keyLocation\":\"https://a.example.jp/k.txt\",\"urlList\":[\"https://a.example.jp/1\","
                  "\"https://a.example.jp/\\\"q\\\"\\\\\"]}");

    // An empty endpoint falls back to kDefaultIndexNowEndpoint. rfind(prefix, 0) == 0 checks that
    // the URL starts with that endpoint followed by "?".
    EXPECT_EQ(
        BuildIndexNowRequest(one, {kKey, "", ""}).url.rfind(std::string(kDefaultIndexNowEndpoint) + "?", 0),
        0u);
}

// A Japanese site as the endpoint sees it: the host in its IDNA form in "host",
// "keyLocation" and every URL, the paths escaped as UTF-8. (Such a name cannot resolve
// here: the request is checked as it is built.)
TEST(IndexNowRequest, JapaneseHostsAndPathsGoOutInTheirWireForms) {
    const IndexNowSettings settings{kKey, "", "https://search.example/indexnow"};
    const IndexNowPlan plan = PlanIndexNow(
        {Sjis("http://ブログ.jp/日記/1"), Sjis("http://ブログ.JP/a"), "http://xn--qckyd1c.jp/a"}, settings);
    ASSERT_EQ(plan.batches.size(), 1u);
    EXPECT_TRUE(plan.refused.empty());
    const IndexNowBatch& batch = plan.batches[0];
    EXPECT_EQ(batch.host, "xn--qckyd1c.jp");
    EXPECT_EQ(batch.key_location, "http://xn--qckyd1c.jp/" + kKey + ".txt");
    EXPECT_EQ(batch.urls, (std::vector<std::string>{"http://xn--qckyd1c.jp/%E6%97%A5%E8%A8%98/1",
                                                    "http://xn--qckyd1c.jp/a"}));
    EXPECT_EQ(BuildIndexNowRequest(batch, settings).body,
              "{\"host\":\"xn--qckyd1c.jp\",\"key\":\"" + kKey +
                  "\",\"keyLocation\":\"http://xn--qckyd1c.jp/" + kKey +
                  ".txt\",\"urlList\":[\"http://xn--qckyd1c.jp/%E6%97%A5%E8%A8%98/1\",\"http://"
                  "xn--qckyd1c.jp/a\"]}");

    // One URL goes as a GET: the same forms in its query.
    const IndexNowSettings located{kKey, Sjis("https://ブログ.jp/鍵/") + kKey + ".txt", ""};
    const IndexNowPlan one = PlanIndexNow({Sjis("https://ブログ.jp/鍵/日")}, located);
    ASSERT_EQ(one.batches.size(), 1u);
    // In the GET query the already escaped path is escaped again as a query value, so each "%"
    // becomes "%25": %E9 turns into %25E9.
    EXPECT_EQ(BuildIndexNowRequest(one.batches[0], located).url,
              std::string(kDefaultIndexNowEndpoint) +
                  "?url=https%3A%2F%2Fxn--qckyd1c.jp%2F%25E9%258D%25B5%2F%25E6%2597%25A5&key=" + kKey +
                  "&keyLocation=https%3A%2F%2Fxn--qckyd1c.jp%2F%25E9%258D%25B5%2F" + kKey + ".txt");

    // Another host than the key file's is named as the user reads it.
    const IndexNowPlan other = PlanIndexNow({Sjis("https://ブロバ.jp/鍵/1")}, located);
    ASSERT_EQ(other.refused.size(), 1u);
    EXPECT_EQ(other.refused[0].reason, Sjis("鍵ファイルとは別のホストのURLです (ブログ.jp)"));
}

using test::Answer;

TEST(IndexNowReply, Verdicts) {
    // The time zone is pinned nine hours ahead of UTC, so the local times in the messages do not
    // depend on the machine running the test.
    test::ScopedTimeZone zone("JST-9");
    const std::time_t now = 1797422400;  // 2026-12-16 12:00:00 UTC
    HttpResponse refused_connection;
    refused_connection.failure = HttpResponse::Failure::NoConnection;
    struct Case {
        const char* label;
        HttpResponse response;
        AnnounceOutcome outcome;
        std::string message;
        long retry_after_s;
        bool new_key;
    };
    using O = AnnounceOutcome;
    // Worked numbers: Retry-After 120 gives retry_after_s 120. A Retry-After date one hour after
    // now gives 3600. A request for 604800 seconds (a week) is capped at 172800 (two days).
    // Without Retry-After, retry_after_s stays 0. A 403 is judged by its errorCode: a 403 with no
    // body is handled as KeyNotFound, and only UserForbiddedToAccessSite asks for a new key. 500
    // and 503 retry later; 501, 404 and 410 fail.
    const Case cases[] = {
        {"200", Answer(200), O::Done, "200 OK", 0, false},
        {"202", Answer(202), O::Pending, Sjis("202 確認待ち"), 0, false},
        {"400", Answer(400, "bad"), O::Failed, Sjis("400 リクエストが正しくありません"), 0, false},
        {"403 verification not completed",
         Answer(403, R"({"code":"Forbidden","errorCode" : "SiteVerificationNotCompleted"})"), O::Pending,
         Sjis("403 サイトの確認待ち (SiteVerificationNotCompleted)"), 0, false},
        {"403 burned key", Answer(403, R"({"errorCode":"UserForbiddedToAccessSite"})"), O::Failed,
         Sjis("403 このキーはもう使えません。新しいキーを作ってください (UserForbiddedToAccessSite)"), 0,
         true},
        // The key file may not be uploaded yet: the posts wait for it.
        {"403 key not found", Answer(403, R"({"errorCode":"KeyNotFound"})"), O::RetryLater,
         Sjis("403 鍵ファイルが見つからないか、キーと一致しません (KeyNotFound)"), 0, false},
        {"403 without a body", Answer(403), O::RetryLater,
         Sjis("403 鍵ファイルが見つからないか、キーと一致しません"), 0, false},
        {"422", Answer(422), O::Failed, Sjis("422 URLがホストと一致しないか、キーの形式が正しくありません"),
         0, false},
        {"429 with seconds", Answer(429, "", "Retry-After: 120\r\n"), O::RetryLater,
         Sjis("429 送信が多すぎます: 次の送信 2026/12/16 21:02:00"), 120, false},
        {"429 with a date", Answer(429, "", "retry-after: Wed, 16 Dec 2026 13:00:00 GMT\r\n"), O::RetryLater,
         Sjis("429 送信が多すぎます: 次の送信 2026/12/16 22:00:00"), 3600, false},
        {"429 without Retry-After: the back-off decides", Answer(429), O::RetryLater,
         Sjis("429 送信が多すぎます"), 0, false},
        {"429 asking for a week waits two days", Answer(429, "", "Retry-After: 604800\r\n"), O::RetryLater,
         Sjis("429 送信が多すぎます: 次の送信 2026/12/18 21:00:00"), 172800, false},
        {"503 with Retry-After", Answer(503, "", "Retry-After: 60\r\n"), O::RetryLater,
         Sjis("503 一時的に受け付けていません: 次の送信 2026/12/16 21:01:00"), 60, false},
        {"503 without", Answer(503), O::RetryLater, Sjis("503 一時的に受け付けていません"), 0, false},
        {"500", Answer(500, "oops"), O::RetryLater, "HTTP 500", 0, false},
        {"501: never", Answer(501), O::Failed, "HTTP 501", 0, false},
        {"404: no endpoint there", Answer(404), O::Failed, "HTTP 404", 0, false},
        {"410", Answer(410), O::Failed, "HTTP 410", 0, false},
        {"no connection", refused_connection, O::RetryLater, Sjis("接続できませんでした"), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const AnnounceVerdict verdict = JudgeIndexNowReply(c.response, now);
        EXPECT_EQ(verdict.outcome, c.outcome);
        EXPECT_EQ(verdict.message, c.message);
        EXPECT_EQ(verdict.retry_after_s, c.retry_after_s);
        EXPECT_EQ(verdict.new_key_needed, c.new_key);
    }
}

// The endpoint of the fixture checks the request as a real one does, and the key file
// on the site.
class IndexNowEndpointTest : public ::testing::Test {
protected:
    // The key file ends in a newline, which KeyFileHoldsKey accepts, as the FileUrlAndContent
    // cases show.
    void SetUp() override { peers_.PutSiteFile(kKey + ".txt", kKey + "\n"); }

    IndexNowBatch Batch(std::vector<std::string> paths) const {
        IndexNowBatch batch{"127.0.0.1", KeyLocation(), {}};
        for (const std::string& p : paths) batch.urls.push_back(peers_.SiteUrl(p));
        return batch;
    }
    std::string KeyLocation() const { return peers_.SiteUrl(kKey + ".txt"); }

    test::AnnouncePeers peers_;
};

TEST_F(IndexNowEndpointTest, SubmissionsArriveAsSent) {
    // The key location is given explicitly and points at the file that SetUp placed on the site.
    const IndexNowSettings settings{kKey, KeyLocation(), peers_.EndpointUrl("200")};
    // Through the plan, as the program sends them: the Japanese name goes out escaped.
    const IndexNowPlan plan =
        PlanIndexNow({peers_.SiteUrl("a.html"), peers_.SiteUrl(Sjis("記事.html"))}, settings);
    ASSERT_EQ(plan.batches.size(), 1u);
    // The plan's batch of two URLs goes as a POST. The single-URL batch on the next lines goes as
    // a GET, with its "&" carried through the query.
    const AnnounceVerdict two = SubmitIndexNow(plan.batches[0], settings);
    EXPECT_EQ(two.outcome, AnnounceOutcome::Done) << two.message;
    const AnnounceVerdict one = SubmitIndexNow(Batch({"b.html?x=1&y=2"}), settings);
    EXPECT_EQ(one.outcome, AnnounceOutcome::Done) << one.message;

    const std::string site = peers_.SiteUrl("");
    const std::string agent = ProgramUserAgent();
    // Each record shows what the endpoint received, including the user agent. key_file_status 200
    // shows the endpoint fetched the key file from the site before answering.
    EXPECT_EQ(
        peers_.Records(),
        (std::vector<std::string>{
            R"({"channel": "indexnow", "method": "POST", "mode": "200", "user_agent": ")" + agent +
                R"(", "host": "127.0.0.1", "key": ")" + kKey + R"(", "keyLocation": ")" + KeyLocation() +
                R"(", "urlList": [")" + site + R"(a.html", ")" + site +
                R"(%E8%A8%98%E4%BA%8B.html"], "key_file_status": 200, "status": 200})",
            R"({"channel": "indexnow", "method": "GET", "mode": "200", "user_agent": ")" + agent +
                R"(", "host": "127.0.0.1", "key": ")" + kKey + R"(", "keyLocation": ")" + KeyLocation() +
                R"(", "urlList": [")" + site + R"(b.html?x=1&y=2"], "key_file_status": 200, "status": 200})",
        }));
}

TEST_F(IndexNowEndpointTest, AnswersOfTheEndpoint) {
    struct Case {
        std::string mode;
        AnnounceOutcome outcome;
        long status;
        bool new_key;
    };
    using O = AnnounceOutcome;
    // The mode in the endpoint URL selects the peers' answer. The verdict's status is the HTTP
    // status that came back.
    const Case cases[] = {
        {"200", O::Done, 200, false},
        {"202", O::Pending, 202, false},
        {"403-SiteVerificationNotCompleted", O::Pending, 403, false},
        {"403-UserForbiddedToAccessSite", O::Failed, 403, true},
        {"422", O::Failed, 422, false},
        {"429", O::RetryLater, 429, false},
        {"429-retry", O::RetryLater, 429, false},
        {"500", O::RetryLater, 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const AnnounceVerdict verdict =
            SubmitIndexNow(Batch({"a.html", "b.html"}), {kKey, KeyLocation(), peers_.EndpointUrl(c.mode)});
        EXPECT_EQ(verdict.outcome, c.outcome) << verdict.message;
        EXPECT_EQ(verdict.status, c.status);
        EXPECT_EQ(verdict.new_key_needed, c.new_key);
    }
    // In the "429-retry" mode the answer carries a Retry-After that the verdict turns into 120
    // seconds.
    const AnnounceVerdict retry =
        SubmitIndexNow(Batch({"a.html"}), {kKey, KeyLocation(), peers_.EndpointUrl("429-retry")});
    EXPECT_EQ(retry.retry_after_s, 120);
}

TEST_F(IndexNowEndpointTest, KeyFileMissingOrWrong) {
    const std::string other_key = "zzzzzzzz-other-key";
    // No file exists for other_key on the site, so the endpoint answers 403 KeyNotFound. That
    // verdict is RetryLater, so the URLs wait until the file is uploaded.
    const AnnounceVerdict missing = SubmitIndexNow(
        Batch({"a.html"}), {other_key, peers_.SiteUrl(other_key + ".txt"), peers_.EndpointUrl("200")});
    EXPECT_EQ(missing.outcome, AnnounceOutcome::RetryLater) << "kept until the file is there";
    EXPECT_EQ(missing.message, Sjis("403 鍵ファイルが見つからないか、キーと一致しません (KeyNotFound)"));

    // The endpoint itself refuses a URL on another host, whatever we would have sent.
    IndexNowBatch foreign = Batch({"a.html", "b.html"});
    // The host in the JSON no longer matches the URLs. The endpoint rejects the request with 422
    // even though the key file is valid.
    foreign.host = "example.com";
    const AnnounceVerdict wrong_host =
        SubmitIndexNow(foreign, {kKey, KeyLocation(), peers_.EndpointUrl("200")});
    EXPECT_EQ(wrong_host.status, 422);

    struct Case {
        const char* label;
        std::string url;
        bool holds;
        std::string reason;
    };
    peers_.PutSiteFile("wrong.txt", "another-key-entirely\n");
    // A matching file gives an empty reason. A missing file reports its HTTP status, and a file
    // with other content reports a mismatch.
    const Case cases[] = {
        {"matching", KeyLocation(), true, ""},
        {"missing", peers_.SiteUrl("none.txt"), false, Sjis("鍵ファイルがありません (HTTP 404)")},
        {"other content", peers_.SiteUrl("wrong.txt"), false, Sjis("鍵ファイルの中身がキーと一致しません")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const KeyFileCheck check = CheckIndexNowKeyFile(c.url, kKey);
        EXPECT_EQ(check.holds_key, c.holds);
        EXPECT_EQ(check.reason, c.reason);
        // The check reports back the URL it fetched, unchanged.
        EXPECT_EQ(check.url, c.url);
    }
}

}  // namespace
}  // namespace zq
