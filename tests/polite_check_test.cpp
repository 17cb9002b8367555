// The checker as a server sees it: what it sends, how it answers 429, 503, 410, moves and
// cache lifetimes, seen in the request logs of local servers.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "core/text/light_strings.h"
#include "platform/http_client.h"
#include "platform/user_agent.h"
#include "state/feed_state.h"
#include "state/state_store.h"
#include "support/local_http_server.h"
#include "support/scoped_time_zone.h"
#include "update_check/dates.h"
#include "update_check/direct_check_host.h"
#include "update_check/feed_request.h"
#include "update_check/update_checker.h"

namespace zq {
namespace {

using namespace std::chrono_literals;

// Each check in this file gets a clock pinned to an offset from this second, so waits and backoffs
// are compared as exact offsets rather than against the real clock.
constexpr std::int64_t kT0 = 1780272000;  // 2026/06/01 00:00:00 UTC
// A minimal RSS 2.0 feed with one item, served unchanged wherever a successful answer is needed;
// the compression test compares the decoded body byte for byte against it.
constexpr const char* kFeed =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>t</title>"
    "<item><title>a</title><guid>a</guid><pubDate>Sun, 31 May 2026 10:00:00 +0000</pubDate></item>"
    "</channel></rss>";

// One row per request received: its path and the four request headers the tests inspect; a header
// the request lacked is logged as an empty string, which is what get_header_value gives by
// default.
struct Logged {
    std::string path, user_agent, accept_encoding, if_none_match, if_modified_since;
};

// A server whose routes answer from a table of handlers, logging every request.
class LoggingServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // routes_ is filled in the initializer list before the server is built, so the route lambdas,
    // which look their handler up by path through this, always find the table complete.
    explicit LoggingServer(std::map<std::string, Handler> routes) : routes_(std::move(routes)) {
        server_ = std::make_unique<test::LocalHttpServer>([this](httplib::Server& s) {
            for (const auto& [path, handler] : routes_) {
                // The key is copied by an init-capture because a structured binding cannot be
                // captured by a lambda before C++20.
                s.Get(path, [this, path = path](const httplib::Request& q, httplib::Response& r) {
                    {
                        // Handlers run on server threads while the test thread reads the log, so
                        // each append is made under mutex_; the lock covers only the append, and
                        // the handler itself runs unlocked.
                        std::lock_guard lock(mutex_);
                        log_.push_back(
                            {q.path, q.get_header_value("User-Agent"), q.get_header_value("Accept-Encoding"),
                             q.get_header_value("If-None-Match"), q.get_header_value("If-Modified-Since")});
                    }
                    // at() cannot insert into the map the way operator[] can, so concurrent
                    // handler threads only ever read routes_.
                    routes_.at(path)(q, r);
                });
            }
        });
    }
    std::string Url(const std::string& path) const { return server_->Url(path); }
    // Returns a copy taken under the lock, so callers can iterate it while later requests are
    // still being logged.
    std::vector<Logged> Log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    // Only the paths, in arrival order, which is what most assertions compare.
    std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        for (const Logged& l : Log()) paths.push_back(l.path);
        return paths;
    }

private:
    std::map<std::string, Handler> routes_;
    std::mutex mutex_;
    std::vector<Logged> log_;
    // Declared last, so it is destroyed first, before the route table and log its handlers use.
    std::unique_ptr<test::LocalHttpServer> server_;
};

// Every request gets the same status, headers and body; an empty body sets no content at all, so
// answers such as 410 go out with no body or content type.
LoggingServer::Handler Serve(std::string body, std::vector<std::pair<std::string, std::string>> headers = {},
                             int status = 200) {
    return [body, headers, status](const httplib::Request&, httplib::Response& r) {
        r.status = status;
        for (const auto& [name, value] : headers) r.set_header(name, value);
        if (!body.empty()) r.set_content(body, "application/rss+xml");
    };
}

// Test host for the checker: sites is a tab-separated catalogue with one line per Add, notices
// collects the texts of the current run, and end_mutex, end_cv and ended let Check and CheckOne
// block until the checker reports its end.
class Window final : public DirectCheckHost {
public:
    Window() : DirectCheckHost(sites, "T") {}
    void FeedNotice(const std::string& url, const std::string& text) override {
        notices.push_back(url + " " + text);
    }
    // The base class's end handling runs first, and only then is ended set and waiters woken.
    void CheckEnded() override {
        DirectCheckHost::CheckEnded();
        std::lock_guard lock(end_mutex);
        ended = true;
        end_cv.notify_all();
    }
    // Each line is built by FormatSiteLine, so the catalogue holds the form the checker reads
    // back; FeedUrl and Line parse it again by index, in the order of the Add calls.
    void Add(const std::string& url, const std::string& feed_url) {
        SiteRecord site;
        site.Title = url;
        site.Url = url;
        site.RssUrl = feed_url;
        site.LastPing = "2026/05/01 00:00:00";
        sites.Add(FormatSiteLine(site));
    }
    std::string FeedUrl(int i) { return ParseSiteLine(sites.Get(i)).RssUrl; }

    // One run of the checker at clock now, scheduled or asked for by the user.
    void Check(state::StateStore& store, std::int64_t now, bool scheduled) {
        // Both are reset before the checker starts, so the wait below sees only this run's end and
        // the assertions see only this run's notices.
        ended = false;
        notices.clear();
        UpdateCheckOptions options;
        // Four workers and no pause between requests to a host, so runs finish quickly.
        options.workers = 4;
        options.host_pause_ms = 0;
        options.store = &store;
        options.scheduled = scheduled;
        // The checker's clock is pinned to now, so the waits and backoffs kept in the store are
        // judged against the value the test chose.
        options.now_unix = [now] { return now; };
        UpdateChecker checker(*this, options);
        std::unique_lock lock(end_mutex);
        // A fatal ASSERT in a void helper returns only from the helper, so after a 20-second
        // timeout the test goes on with whatever the run produced.
        ASSERT_TRUE(end_cv.wait_for(lock, 20s, [this] { return ended; }));
        lock.unlock();
        // Joined after the end is seen, so the workers have finished before the checker leaves
        // scope and before the caller reads the server logs.
        checker.Join();
    }

    // The check button on the site url at clock now.
    void CheckOne(state::StateStore& store, const std::string& url, std::int64_t now) {
        ended = false;
        notices.clear();
        UpdateCheckOptions options;
        options.store = &store;
        options.now_unix = [now] { return now; };
        // Unlike Check, only store and clock are set, and nothing is joined: the wait on ended is
        // the only synchronisation before the check object leaves scope.
        SingleSiteCheck check(*this, url, options);
        std::unique_lock lock(end_mutex);
        ASSERT_TRUE(end_cv.wait_for(lock, 20s, [this] { return ended; }));
    }
    SiteRecord Line(int i) { return ParseSiteLine(sites.Get(i)); }

    LightStrings sites{std::string("\t")};
    std::vector<std::string> notices;
    std::mutex end_mutex;
    std::condition_variable end_cv;
    bool ended = false;
};

// Two runs a minute apart over four feeds that differ only in the validators they send. Each
// feed's first request must carry none; its second must echo exactly what that feed gave, and
// nothing for a validator the feed did not give.
TEST(PoliteCheckThreads, EveryRequestNamesTheProgramAsksForCompressionAndSendsBackItsValidators) {
    LoggingServer server({
        {"/etag", Serve(kFeed, {{"ETag", "W/\"e-1\""}})},
        {"/modified", Serve(kFeed, {{"Last-Modified", "Sun, 31 May 2026 10:00:00 GMT"}})},
        {"/both", Serve(kFeed, {{"ETag", "\"b\""}, {"Last-Modified", "Sun, 31 May 2026 10:00:00 GMT"}})},
        {"/neither", Serve(kFeed)},
    });
    auto store = state::StateStore::InMemory();
    Window window;
    for (const char* path : {"/etag", "/modified", "/both", "/neither"})
        window.Add(std::string("https://site.example") + path, server.Url(path));
    window.Check(*store, kT0, false);
    window.Check(*store, kT0 + 60, false);

    // Requests grouped by path in arrival order, so index 0 is the first run and index 1 the
    // second.
    std::map<std::string, std::vector<Logged>> by_path;
    for (const Logged& l : server.Log()) by_path[l.path].push_back(l);
    // For each path, the If-None-Match and If-Modified-Since the second request must carry; the
    // weak ETag must come back with its W/ prefix and quotes intact.
    const std::map<std::string, std::pair<std::string, std::string>> expected_second = {
        {"/etag", {"W/\"e-1\"", ""}},
        {"/modified", {"", "Sun, 31 May 2026 10:00:00 GMT"}},
        {"/both", {"\"b\"", "Sun, 31 May 2026 10:00:00 GMT"}},
        {"/neither", {"", ""}},
    };
    for (const auto& [path, validators] : expected_second) {
        SCOPED_TRACE(path);
        ASSERT_EQ(by_path[path].size(), 2u);
        for (const Logged& l : by_path[path]) {
            EXPECT_EQ(l.user_agent, ProgramUserAgent());
            // Only the presence of gzip is required, so other encodings listed beside it still
            // pass.
            EXPECT_NE(l.accept_encoding.find("gzip"), std::string::npos) << l.accept_encoding;
        }
        EXPECT_EQ(by_path[path][0].if_none_match, "");
        EXPECT_EQ(by_path[path][0].if_modified_since, "");
        EXPECT_EQ(by_path[path][1].if_none_match, validators.first);
        EXPECT_EQ(by_path[path][1].if_modified_since, validators.second);
    }
}

// Each row: how the busy server answers, and how long no request may go to it after.
TEST(PoliteCheckThreads, AServerThatAsksForAWaitGetsNoRequestBeforeThenFromAnyCheck) {
    // wait is how many seconds after kT0 the busy host may be asked again; the date case names a
    // moment two hours after kT0, hence 7200, and a 429 without Retry-After is expected to give
    // 1800.
    struct Case {
        const char* name;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::int64_t wait;
    };
    const Case cases[] = {
        {"429 with seconds", 429, {{"Retry-After", "600"}}, 600},
        {"429 with a date", 429, {{"Retry-After", "Mon, 01 Jun 2026 02:00:00 GMT"}}, 7200},
        {"429 without", 429, {}, 1800},
        {"503 with seconds", 503, {{"Retry-After", "120"}}, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second feed on the busy server shows whether the wait covers the whole host; the
        // feed on the other server shows whether other hosts are still checked.
        LoggingServer busy({{"/feed", Serve("busy", c.headers, c.status)}, {"/second", Serve(kFeed)}});
        LoggingServer other({{"/feed", Serve(kFeed)}});
        auto store = state::StateStore::InMemory();
        Window window;
        window.Add("https://a.example/", busy.Url("/feed"));
        window.Add("https://b.example/", busy.Url("/second"));
        window.Add("https://c.example/", other.Url("/feed"));
        // One request at a time per server, in catalogue order: the first feed's answer
        // comes before the second feed's turn.
        window.Check(*store, kT0, false);
        EXPECT_EQ(busy.Paths(), std::vector<std::string>{"/feed"});
        EXPECT_EQ(window.notices.size(), 2u);  // the answer, and the site left unchecked
        // Exactly one host wait is expected, the busy host's, with not_before at kT0 plus the
        // case's wait.
        const auto waits = state::LoadHostWaits(*store, kT0);
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_EQ(waits.begin()->second.not_before, kT0 + c.wait);

        // A check the user asks for, a minute before the wait ends: still nothing.
        window.Check(*store, kT0 + c.wait - 1, false);
        // One second before not_before the busy host gets nothing, while the other server gets its
        // second request, so the wait holds back only one host.
        EXPECT_EQ(busy.Paths().size(), 1u);
        EXPECT_EQ(other.Paths().size(), 2u);
        // The held-back feed, never requested, is still expected to carry "HTTP <status>" from the
        // busy answer in its last_error.
        const auto state = state::LoadFeedState(*store, "https://b.example/", busy.Url("/second"));
        ASSERT_TRUE(state);
        EXPECT_NE(state->last_error.find("HTTP " + std::to_string(c.status)), std::string::npos)
            << state->last_error;

        // At exactly not_before the host is asked again; /feed answers busy once more, so /second
        // is held back again and only /feed is logged.
        window.Check(*store, kT0 + c.wait, false);
        EXPECT_EQ(busy.Paths(), (std::vector<std::string>{"/feed", "/feed"}));
    }
}

// A 500 feed is held back on the schedule for longer after each failure, a 410 feed leaves the
// schedule, and a user check asks both at once.
TEST(PoliteCheckThreads, FailingAndGoneFeedsLeaveTheScheduleButNotTheUser) {
    LoggingServer server({{"/broken", Serve("oops", {}, 500)}, {"/gone", Serve("", {}, 410)}});
    auto store = state::StateStore::InMemory();
    Window window;
    window.Add("https://a.example/", server.Url("/broken"));
    window.Add("https://b.example/", server.Url("/gone"));
    // Counts requests to one path across every run so far, since the server's log spans all the
    // checks.
    const auto count = [&](const std::string& path) {
        const auto paths = server.Paths();
        return std::count(paths.begin(), paths.end(), path);
    };
    window.Check(*store, kT0, true);
    EXPECT_EQ(count("/broken"), 1);
    EXPECT_EQ(count("/gone"), 1);
    // Only the 410 gives a notice; the 500 is recorded without telling the user.
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_NE(window.notices[0].find("410"), std::string::npos);
    // 15 minutes after one failure, 30 after two.
    window.Check(*store, kT0 + 899, true);
    EXPECT_EQ(count("/broken"), 1);
    // At kT0+900 the first backoff is over, so /broken is asked and fails again; the next wait
    // counts from kT0+900, so kT0+900+1799 falls one second short.
    window.Check(*store, kT0 + 900, true);
    EXPECT_EQ(count("/broken"), 2);
    window.Check(*store, kT0 + 900 + 1799, true);
    EXPECT_EQ(count("/broken"), 2);
    const auto broken = state::LoadFeedState(*store, "https://a.example/", server.Url("/broken"));
    EXPECT_EQ(broken->failures, 2);
    // failing_since stays at the first failure's clock while failures grows to 2.
    EXPECT_EQ(broken->failing_since, kT0);
    EXPECT_EQ(broken->last_status, 500);
    // The gone feed never again on the schedule; the user's own check tries both at once.
    EXPECT_EQ(count("/gone"), 1);
    // kT0+1000 is inside the 30-minute backoff, yet with scheduled false both feeds are requested.
    window.Check(*store, kT0 + 1000, false);
    EXPECT_EQ(count("/broken"), 3);
    EXPECT_EQ(count("/gone"), 2);
}

// 301 and 308 rewrite the catalogue's feed URL to the target, while 302 keeps the old one; the
// relative Location is expected to resolve against the server's own URL.
TEST(PoliteCheckThreads, APermanentMoveChangesTheFeedUrlAndATemporaryOneDoesNot) {
    LoggingServer server({
        {"/new", Serve(kFeed, {{"ETag", "\"n\""}})},
        {"/old",
         [](const httplib::Request&, httplib::Response& r) {
             r.status = 301;
             r.set_header("Location", "/new");
         }},
        {"/old308",
         [](const httplib::Request&, httplib::Response& r) {
             r.status = 308;
             r.set_header("Location", "/new");
         }},
        {"/temp",
         [](const httplib::Request&, httplib::Response& r) {
             r.status = 302;
             r.set_header("Location", "/new");
         }},
    });
    auto store = state::StateStore::InMemory();
    Window window;
    window.Add("https://a.example/", server.Url("/old"));
    window.Add("https://b.example/", server.Url("/old308"));
    window.Add("https://c.example/", server.Url("/temp"));
    window.Check(*store, kT0, false);
    EXPECT_EQ(window.FeedUrl(0), server.Url("/new"));
    EXPECT_EQ(window.FeedUrl(1), server.Url("/new"));
    EXPECT_EQ(window.FeedUrl(2), server.Url("/temp"));
    EXPECT_EQ(window.notices.size(), 2u);  // the moves are told
    // The feed state is found under the new URL and holds the ETag of the answer that followed the
    // move.
    const auto moved = state::LoadFeedState(*store, "https://a.example/", server.Url("/new"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->etag, "\"n\"");
}

TEST(PoliteCheckThreads, TheServersCacheLifetimeAndTheFeedsTtlAreFloorsForTheSchedule) {
    // RSS ttl is in minutes, so 120 gives this feed a floor of 7200 seconds after kT0.
    const std::string ttl_feed = "<rss><channel><ttl>120</ttl><item><guid>x</guid></item></channel></rss>";
    LoggingServer server({
        {"/max-age", Serve(kFeed, {{"Cache-Control", "max-age=3600"}})},
        {"/ttl", Serve(ttl_feed)},
        {"/plain", Serve(kFeed)},
    });
    auto store = state::StateStore::InMemory();
    Window window;
    for (const char* path : {"/max-age", "/ttl", "/plain"})
        window.Add(std::string("https://site.example") + path, server.Url(path));
    // The first run asks all three feeds, 3 requests; each later scheduled run adds only the feeds
    // whose floor has passed, and /plain, with no floor, is asked every time.
    window.Check(*store, kT0, true);
    window.Check(*store, kT0 + 3599, true);
    EXPECT_EQ(server.Paths().size(), 4u);  // /plain again
    window.Check(*store, kT0 + 3600, true);
    EXPECT_EQ(server.Paths().size(), 6u);  // /max-age and /plain
    window.Check(*store, kT0 + 7200, true);
    EXPECT_EQ(server.Paths().size(), 9u);     // all three
    window.Check(*store, kT0 + 7201, false);  // the user's check goes past every floor
    EXPECT_EQ(server.Paths().size(), 12u);
}

// The check button is the user's check of one site: one conditional request with the
// validators of the last answer, failures counted and cleared, and never a request before
// the wait a server asked for.
TEST(PoliteCheckThreads, TheCheckOfOneSiteIsAsPoliteAsTheCheckOfEverySite) {
    // The handler answers 304 with no body only when the request carries its own ETag, so the
    // second request shows the validator came back; otherwise it sends both validators and the
    // feed.
    LoggingServer server({
        {"/feed",
         [](const httplib::Request& q, httplib::Response& r) {
             if (q.get_header_value("If-None-Match") == "\"e\"") {
                 r.status = 304;
                 return;
             }
             r.set_header("ETag", "\"e\"");
             r.set_header("Last-Modified", "Sun, 31 May 2026 10:00:00 GMT");
             r.set_content(kFeed, "application/rss+xml");
         }},
        {"/broken", Serve("oops", {}, 500)},
    });
    LoggingServer busy({{"/feed", Serve("busy", {{"Retry-After", "600"}}, 429)}});
    // Local time is pinned to UTC, so the stamps checked below match the 10:00 in the feed and the
    // headers with no offset.
    test::ScopedTimeZone zone("UTC0");
    auto store = state::StateStore::InMemory();
    Window window;
    window.Add("https://a.example/", server.Url("/feed"));
    window.Add("https://b.example/", server.Url("/broken"));
    window.Add("https://c.example/", busy.Url("/feed"));

    // Both dates from one request, then a 304 that keeps them.
    window.CheckOne(*store, "https://a.example/", kT0);
    window.CheckOne(*store, "https://a.example/", kT0 + 60);
    auto log = server.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].if_none_match, "");
    EXPECT_EQ(log[1].if_none_match, "\"e\"");
    EXPECT_EQ(log[1].if_modified_since, "Sun, 31 May 2026 10:00:00 GMT");
    EXPECT_EQ(window.Line(0).HeadDate, "2026/05/31 10:00:00");
    EXPECT_EQ(window.Line(0).LastUpdate, "2026/05/31 10:00:00");

    // A failing feed is tried again at once when the user asks, and each failure counts.
    window.CheckOne(*store, "https://b.example/", kT0);
    // kT0+1 is one second after the first failure, yet the user's check requests again and the
    // failure count rises.
    window.CheckOne(*store, "https://b.example/", kT0 + 1);
    EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/feed", "/feed", "/broken", "/broken"}));
    auto broken = state::LoadFeedState(*store, "https://b.example/", server.Url("/broken"));
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->failures, 2);
    EXPECT_EQ(broken->failing_since, kT0);
    EXPECT_EQ(broken->last_status, 500);

    // A server that asks for a wait gets nothing more before then, and the user hears why.
    window.CheckOne(*store, "https://c.example/", kT0);
    EXPECT_EQ(busy.Paths().size(), 1u);
    // A single wait is stored for the busy host after its 429 with Retry-After 600, so not_before
    // is kT0+600.
    EXPECT_EQ(state::LoadHostWaits(*store, kT0).size(), 1u);
    // One second short of the wait, no request goes out; notices are cleared at each CheckOne, so
    // the one notice left is this run's and must name HTTP 429.
    window.CheckOne(*store, "https://c.example/", kT0 + 599);
    EXPECT_EQ(busy.Paths().size(), 1u);
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_NE(window.notices[0].find("HTTP 429"), std::string::npos) << window.notices[0];
    // At exactly kT0+600 the wait is over and the busy host is asked again.
    window.CheckOne(*store, "https://c.example/", kT0 + 600);
    EXPECT_EQ(busy.Paths().size(), 2u);
}

// Compresses in one deflate call: windowBits 15+16 makes zlib write a gzip header and trailer,
// level 9 and memLevel 9 give the smallest output, and the buffer, deflateBound plus slack, lets
// Z_FINISH complete at once, so total_out is the size to keep.
std::string Gzip(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(PoliteCheckThreads, CompressedFeedsAreDecodedAndABombIsCutAtTheLimit) {
    const std::string feed = kFeed;
    const std::string bomb = Gzip(std::string(32u << 20, ' '));  // 32 MB of spaces in some 32 KB
    // The bomb must stay under 200 KB on the wire while it inflates to 32 << 20 = 33554432 bytes.
    ASSERT_LT(bomb.size(), 200u * 1024);
    LoggingServer server({
        {"/gzip",
         [zipped = Gzip(feed)](const httplib::Request&, httplib::Response& r) {
             r.set_header("Content-Encoding", "gzip");
             r.set_content(zipped, "application/rss+xml");
         }},
        {"/bomb",
         [&bomb](const httplib::Request&, httplib::Response& r) {
             r.set_header("Content-Encoding", "gzip");
             r.set_content(bomb, "application/rss+xml");
         }},
    });
    HttpClient client;
    // A request with no validators; the client is expected to inflate the gzip body into exactly
    // kFeed.
    const HttpResponse plain = client.Perform(BuildFeedRequest(server.Url("/gzip"), {}));
    EXPECT_EQ(plain.outcome, HttpResponse::Outcome::Ok);
    EXPECT_EQ(plain.body, feed);
    const HttpRequest request = BuildFeedRequest(server.Url("/bomb"), {});
    const HttpResponse cut = client.Perform(request);
    EXPECT_EQ(cut.outcome, HttpResponse::Outcome::Ok);  // cut, as any oversized feed
    // The decoded body is expected to stop at request.max_body, the limit the request itself
    // carries, rather than grow to the full 33554432 bytes.
    EXPECT_EQ(cut.body.size(), request.max_body);
}

}  // namespace
}  // namespace zq
