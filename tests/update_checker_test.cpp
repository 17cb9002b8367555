/*
 * Tests the background update checker against local HTTP servers. FakeWindow plays the main window
 * that owns the site list, FeedServer serves sample feeds with Last-Modified handling and logs
 * every request, and SilentServer plays servers that never finish. Each test fills the list,
 * starts an UpdateChecker or a SingleSiteCheck, waits until CheckEnded has run, and then joins or
 * destroys the checker. It then compares the lines, request log, statuses, progress or memory
 * budget with what it expects. The JST-9 zone fixes how GMT dates turn into local stamps.
 */
#include "update_check/update_checker.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/text/light_strings.h"
#include "platform/code_page.h"
#include "state/entries.h"
#include "state/state_store.h"
#include "support/feed_samples.h"
#include "support/local_http_server.h"
#include "support/scoped_time_zone.h"
#include "support/scripted_dialog_host.h"
#include "support/silent_server.h"
#include "update_check/dates.h"
#include "update_check/direct_check_host.h"

namespace zq {
namespace {

using namespace std::chrono_literals;

// A fixed "now" for every check and probe, so results do not depend on the real time.
double Now() {
    return *ReadStamp("2008/06/01 12:00:00", 2008);
}

// The main window as the checker sees it: "main-thread" steps run one at a time under
// one lock, the clock always says T.
class FakeWindow final : public DirectCheckHost {
public:
    // The site list is handed to the base class, where the checker finds it. The statuses checked
    // below begin with "[T]:", which carries the clock text given here.
    FakeWindow() : DirectCheckHost(all_sites, "T") {}

    // changed collects the index of every SiteLineChanged call in the order the calls came.
    void SiteLineChanged(int index) override { changed.push_back(index); }
    void SiteChecked(const std::string& url, const std::string& failure) override {
        // Only failures are kept, by site Url, so a site checked without trouble leaves no entry.
        if (!failure.empty()) failures[url] = failure;
    }
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void ProgressChanged(const CheckProgress& p) override { progress.push_back(p); }
    void CheckEnded() override {
        // The base class's CheckEnded runs before ended is counted, so a test that sees ended move
        // also sees the base's work done.
        DirectCheckHost::CheckEnded();
        ++ended;
    }

    // Each poll runs condition through With, like every other read of the window in these tests,
    // every 2 ms until the limit. The result is false when the limit passes first.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (With(condition)) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    std::vector<std::string> Lines() {
        return With([this] {
            std::vector<std::string> lines;
            for (int i = 0; i < all_sites.Count(); ++i) lines.push_back(all_sites.Get(i));
            return lines;
        });
    }

    // Runs on the "main thread" before step number n: the user at work between steps.
    std::function<void(int n)> before_step;
    // The number of steps run so far. before_step gets it before the increment, so the first step
    // is number 0.
    int steps = 0;
    LightStrings all_sites{"\t"};
    std::vector<int> changed;
    std::vector<std::string> statuses;
    std::map<std::string, std::string> failures;  // by Url: why its feed could not be read
    std::vector<CheckProgress> progress;
    int ended = 0;

private:
    void RunStep(const std::function<void()>& step) override {
        // The hook runs just before the step, within the same call, so its edits land between two
        // steps of the checker.
        if (before_step) before_step(steps);
        ++steps;
        step();
    }
};

// A site with only title, page Url, feed Url and a fixed registration stamp set; each test sets
// any other field it needs.
SiteRecord Site(const std::string& title, const std::string& url, const std::string& feed_url) {
    SiteRecord site;
    site.Title = title;
    site.Url = url;
    site.RssUrl = feed_url;
    site.Registered = "2008/01/01 00:00:00";
    return site;
}

// Reads an RFC 1123 date as UTC. Text that does not match gives -1, so an unreadable
// If-Modified-Since never leads to a 304 below.
std::time_t ParseHttpDate(const std::string& text) {
    std::tm tm{};
    if (!strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm)) return -1;
    return timegm(&tm);
}

// Feeds that answer If-Modified-Since as a web server does, and log every request.
class FeedServer {
public:
    // path holds the request path plus "?" and the first query parameter's name, as Log builds it.
    struct Logged {
        std::string method, path, if_modified_since;
        int status;
    };

    FeedServer() {
        // server_ is built in the body, after the mutex, the gates and the log exist. As the last
        // member it is destroyed first, so the handlers end before the state they use goes.
        server_ = std::make_unique<test::LocalHttpServer>([this](httplib::Server& s) {
            // /rss2 and /atom send Last-Modified and can answer 304; /rss1, /dc and /odd never
            // send it.
            Serve(s, "/rss2", test::kRss2Feed, "Sat, 31 May 2008 14:00:00 GMT");
            Serve(s, "/rss1", test::kRss1Feed, nullptr);
            Serve(s, "/dc", test::kRss2DcDateFeed, nullptr);
            Serve(s, "/atom", test::kAtomFeed, "Sat, 31 May 2008 14:00:00 GMT");
            Serve(s, "/odd", test::kUnreadableFeed, nullptr);
            s.Get("/gone", [this](const httplib::Request& q, httplib::Response& r) {
                r.status = 404;
                Log(q, 404);
            });
            // Answers once the test opens the gate of its query ("/gated?a").
            s.Get("/gated", [this](const httplib::Request& q, httplib::Response& r) {
                // The gate is the name of the query's first parameter: "/gated?a" waits for
                // Open("a").
                const std::string gate = q.params.empty() ? "" : q.params.begin()->first;
                // The request is logged before the wait, so WaitForRequest sees it while it is
                // still held.
                Log(q, 200);
                std::unique_lock lock(mutex_);
                // After 10 s the handler answers anyway, so a test that never opens its gate does
                // not hang the server.
                cv_.wait_for(lock, 10s, [&] { return open_.count(gate) > 0; });
                r.set_header("Last-Modified", "Sat, 31 May 2008 14:00:00 GMT");
                r.set_content(test::kRss2Feed, "application/rss+xml");
            });
        });
    }

    std::string Url(const std::string& path) const { return server_->Url(path); }
    void Open(const std::string& gate) {
        {
            std::lock_guard lock(mutex_);
            open_.insert(gate);
        }
        // Notifies after the lock is released, and every waiting handler checks its own gate
        // again.
        cv_.notify_all();
    }
    // Returns a copy, so a caller can go through it while handlers keep logging.
    std::vector<Logged> Log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    bool WaitForRequest(const std::string& path, const std::string& gate) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const Logged& l : Log())
                if (l.path == path + "?" + gate) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

private:
    void Serve(httplib::Server& s, const std::string& path, const char* body, const char* last_modified) {
        s.Get(path, [this, body, last_modified](const httplib::Request& q, httplib::Response& r) {
            if (last_modified) {
                r.set_header("Last-Modified", last_modified);
                const std::string since = q.get_header_value("If-Modified-Since");
                // A 304 is sent when the resource is not newer than the client's date.
                // If-Modified-Since equal to "Sat, 31 May 2008 14:00:00 GMT" gives 304, and one
                // second earlier gives 200.
                if (!since.empty() && ParseHttpDate(last_modified) <= ParseHttpDate(since)) {
                    r.status = 304;
                    Log(q, 304);
                    return;
                }
            }
            r.set_content(body, "application/xml");
            Log(q, 200);
        });
    }
    void Log(const httplib::Request& q, int status) {
        std::string path = q.path;
        // Only the name of the first query parameter is kept, so "/rss2?added" logs as exactly
        // that.
        if (!q.params.empty()) path += "?" + q.params.begin()->first;
        std::lock_guard lock(mutex_);
        log_.push_back({q.method, path, q.get_header_value("If-Modified-Since"), status});
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::set<std::string> open_;
    std::vector<Logged> log_;
    std::unique_ptr<test::LocalHttpServer> server_;
};

UpdateCheckOptions Options(int workers) {
    UpdateCheckOptions options;
    options.workers = workers;
    // Every check gets the same fixed clock that ProbedOneByOne uses, so both arrive at the same
    // stamps.
    options.now = Now;
    return options;
}

// The probe of each site alone, one site after another: the values the background check
// must arrive at.
std::vector<std::string> ProbedOneByOne(const std::vector<SiteRecord>& sites) {
    std::vector<std::string> lines;
    const ProbeEnv env{Now(), {}, {}};
    for (SiteRecord site : sites) {
        const SiteProbeResult result = ProbeSite(site, env);
        // Only dates the probe marks as written replace the old ones; the others keep the values
        // the site came with.
        if (result.head_written) site.HeadDate = result.HeadDate;
        if (result.feed_written) site.LastUpdate = result.LastUpdate;
        lines.push_back(FormatSiteLine(site));
    }
    return lines;
}

TEST(UpdateCheckerThreads, WritesWhatEachSiteProbedAloneGivesWithAnyNumberOfWorkers) {
    // In JST-9, 14:00 GMT on 31 May becomes the expected local stamp 2008/05/31 23:00:00.
    test::ScopedTimeZone zone("JST-9");
    FeedServer server;
    std::vector<SiteRecord> sites = {
        Site("rss2", "http://a.example/", server.Url("/rss2")),
        Site("rss1", "http://b.example/", server.Url("/rss1")),
        Site("dc", "http://c.example/", server.Url("/dc")),
        Site("atom", "http://d.example/", server.Url("/atom")),
        Site("odd", "http://e.example/", server.Url("/odd")),
        Site("gone", "http://f.example/", server.Url("/gone")),
        Site("no feed url", "http://g.example/", ""),
        Site("no url", "", server.Url("/rss2")),
        Site("pinged after the change", "http://h.example/", server.Url("/rss2")),
        Site("pinged before the change", "http://i.example/", server.Url("/atom")),
        Site("skip", "http://j.example/", server.Url("/rss2")),
    };
    // Old dates on every site make any date the check writes visible as a change.
    for (SiteRecord& site : sites) {
        site.HeadDate = "2008/01/01 00:00:00";
        site.LastUpdate = "2008/01/01 00:00:00";
    }
    // Site 8 was pinged at 09:00 on 1 June, after its feed's 23:00 change, and site 9 at 20:00 on
    // 31 May, before the 23:00 change of /atom.
    sites[8].LastPing = "2008/06/01 09:00:00";
    sites[9].LastPing = "2008/05/31 20:00:00";
    // Site 10 has its HEAD check off and a ping after the change. The statuses below show that its
    // feed was read all the same.
    sites[10].HeadCheck = "Skip";
    sites[10].LastPing = "2008/06/01 09:00:00";
    const std::vector<std::string> expected = ProbedOneByOne(sites);
    // The baseline is checked before it is used: the RSS 2.0 date for site 0, and an unread feed,
    // hence an unchanged date, for site 8.
    ASSERT_EQ(ParseSiteLine(expected[0]).LastUpdate, "2008/05/31 23:00:00");
    ASSERT_EQ(ParseSiteLine(expected[8]).LastUpdate, "2008/01/01 00:00:00");  // not read

    // One worker and eight must give the same lines, so the result cannot depend on the order in
    // which sites finish.
    for (int workers : {1, 8}) {
        SCOPED_TRACE(workers);
        FakeWindow window;
        for (const SiteRecord& site : sites) window.all_sites.Add(FormatSiteLine(site));
        UpdateChecker checker(window, Options(workers));
        ASSERT_TRUE(window.WaitFor([&] { return window.ended == 1; }));
        checker.Join();
        EXPECT_EQ(window.Lines(), expected);
        EXPECT_EQ(window.statuses.back(), "");
        const std::vector<std::string>& s = window.statuses;
        EXPECT_NE(std::find(s.begin(), s.end(), "[T]:CheckHEAD... rss2"), s.end());
        EXPECT_NE(std::find(s.begin(), s.end(), "[T]:CheckRSS... rss2"), s.end());
        // The HEAD check of "skip" was off: no HEAD status, but its feed was read.
        EXPECT_EQ(std::find(s.begin(), s.end(), "[T]:CheckHEAD... skip"), s.end());
        EXPECT_NE(std::find(s.begin(), s.end(), "[T]:CheckRSS... skip"), s.end());
        EXPECT_EQ(std::find(s.begin(), s.end(), "[T]:CheckRSS... no url"), s.end());
        // The one feed that could not be read is named with its reason, and kept its date.
        EXPECT_EQ(window.failures, (std::map<std::string, std::string>{{"http://f.example/", "HTTP 404"}}));

        // Every site with a Url counts once, whether it was probed, skipped or failed;
        // updated are the sites whose last update changed.
        int updated = 0;
        for (size_t i = 0; i < sites.size(); ++i) {
            const std::string now = ParseSiteLine(expected[i]).LastUpdate;
            updated += !now.empty() && now != sites[i].LastUpdate;
        }
        // 11 progress reports for the 10 sites with a Url ("no url" has none): one at done 0 and
        // one after each site.
        ASSERT_EQ(window.progress.size(), 11u);
        for (size_t i = 0; i < window.progress.size(); ++i) {
            EXPECT_EQ(window.progress[i].total, 10);
            EXPECT_EQ(window.progress[i].done, static_cast<int>(i));
        }
        EXPECT_EQ(window.progress.back().updated, updated);
        EXPECT_GT(updated, 0);
    }
}

TEST(UpdateCheckerThreads, ASecondCheckSendsBackTheValidatorsAndDownloadsNothing) {
    test::ScopedTimeZone zone("JST-9");
    FeedServer server;
    auto store = state::StateStore::InMemory();
    FakeWindow window;
    SiteRecord after = Site("after", "http://a.example/", server.Url("/rss2"));
    after.LastPing = "2008/06/01 09:00:00";  // the feed changed at 2008/05/31 23:00 (JST)
    SiteRecord never = Site("never", "http://c.example/", server.Url("/atom"));
    SiteRecord no_validators = Site("none", "http://d.example/", server.Url("/rss1"));
    for (const SiteRecord& site : {after, never, no_validators}) window.all_sites.Add(FormatSiteLine(site));

    UpdateCheckOptions options = Options(1);
    options.store = store.get();
    std::vector<std::string> first_lines;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // ended is reset so the wait is for this run's end. The window and its lines carry over
        // from the first run.
        window.ended = 0;
        UpdateChecker checker(window, options);
        ASSERT_TRUE(window.WaitFor([&] { return window.ended == 1; }));
        checker.Join();
        // One request per site in each run, which makes six in the log below.
        EXPECT_EQ(checker.RequestCount(), 3);
        if (run == 0) first_lines = window.Lines();
    }
    const auto log = server.Log();
    // With one worker, the log holds the first run's three requests without validators, then the
    // second run's three, in site order.
    ASSERT_EQ(log.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].if_modified_since, "");
        EXPECT_EQ(log[i].status, 200);
    }
    // The server's own Last-Modified, byte for byte, never the last ping.
    EXPECT_EQ(log[3].if_modified_since, "Sat, 31 May 2008 14:00:00 GMT");
    EXPECT_EQ(log[3].status, 304);
    EXPECT_EQ(log[4].if_modified_since, "Sat, 31 May 2008 14:00:00 GMT");
    EXPECT_EQ(log[4].status, 304);
    EXPECT_EQ(log[5].if_modified_since, "");  // RSS 1.0 comes without Last-Modified
    EXPECT_EQ(log[5].status, 200);
    // A 304 keeps the dates the first check wrote.
    EXPECT_EQ(window.Lines(), first_lines);
    // The first run took the HeadDate of "after" from the 14:00 GMT Last-Modified, which is 23:00
    // JST.
    EXPECT_EQ(ParseSiteLine(first_lines[0]).HeadDate, "2008/05/31 23:00:00");
    EXPECT_EQ(ParseSiteLine(first_lines[1]).LastUpdate, "2008/05/29 07:30:00");
}

TEST(UpdateCheckerThreads, WriteBackFindsTheSiteAgainByUrl) {
    test::ScopedTimeZone zone("JST-9");
    FeedServer server;
    FakeWindow window;
    window.all_sites.Add(FormatSiteLine(Site("first", "http://p.example/", "")));
    // The gated feeds hold each request until the test has changed the list around it.
    window.all_sites.Add(FormatSiteLine(Site("edited", "http://a.example/", server.Url("/gated?a"))));
    window.all_sites.Add(FormatSiteLine(Site("deleted", "http://b.example/", server.Url("/gated?b"))));
    window.all_sites.Add(FormatSiteLine(Site("last", "http://e.example/", server.Url("/rss2"))));

    UpdateChecker checker(window, Options(1));
    // The check is now held inside the request for "edited", so the edits below happen while it
    // waits.
    ASSERT_TRUE(server.WaitForRequest("/gated", "a"));
    window.With([&] {
        // The first site leaves (the probed one moves up), the probed one is edited, and
        // a new site comes at the end.
        window.all_sites.Delete(0);
        SiteRecord edited = ParseSiteLine(window.all_sites.Get(0));
        edited.Title = "edited by the user";
        edited.Category = "diary";
        window.all_sites.Put(0, FormatSiteLine(edited));
        // The new site is appended while the check runs, so it is not part of this check.
        window.all_sites.Add(FormatSiteLine(Site("added", "http://c.example/", server.Url("/rss2?added"))));
    });
    server.Open("a");
    ASSERT_TRUE(server.WaitForRequest("/gated", "b"));
    // After the earlier edits, index 1 is "deleted", and it is removed while its own request is
    // held, so its result has no line to go to.
    window.With([&] { window.all_sites.Delete(1); });
    server.Open("b");
    ASSERT_TRUE(window.WaitFor([&] { return window.ended == 1; }));
    checker.Join();

    const auto lines = window.Lines();
    // Three lines are left, edited, last and added; "first" and "deleted" are gone.
    ASSERT_EQ(lines.size(), 3u);
    SiteRecord edited = Site("edited by the user", "http://a.example/", server.Url("/gated?a"));
    edited.Category = "diary";
    edited.HeadDate = "2008/05/31 23:00:00";
    edited.LastUpdate = "2008/05/31 23:00:00";
    // The user's title and category survive next to the dates the check wrote.
    EXPECT_EQ(lines[0], FormatSiteLine(edited));
    SiteRecord last = Site("last", "http://e.example/", server.Url("/rss2"));
    last.HeadDate = "2008/05/31 23:00:00";
    last.LastUpdate = "2008/05/31 23:00:00";
    EXPECT_EQ(lines[1], FormatSiteLine(last));
    // The site added during the check keeps its line unchanged and its feed is never requested.
    EXPECT_EQ(lines[2], FormatSiteLine(Site("added", "http://c.example/", server.Url("/rss2?added"))));
    for (const auto& l : server.Log()) EXPECT_NE(l.path, "/rss2?added");
    for (const std::string& s : window.statuses) EXPECT_EQ(s.find("deleted"), std::string::npos) << s;
    // Every write named the index the site had when it was written.
    EXPECT_EQ(window.changed, (std::vector<int>{0, 1}));
}

TEST(UpdateCheckerThreads, AbortCutsEveryRequestInProgress) {
    test::SilentServer silent1, silent2, silent3;
    FakeWindow window;
    int n = 0;
    for (auto* silent : {&silent1, &silent2, &silent3}) {
        SiteRecord site = Site("s", "http://site" + std::to_string(++n) + ".example/", silent->Url("/rss"));
        site.HeadDate = "2008/01/01 00:00:00";
        site.LastUpdate = "2008/01/01 00:00:00";
        window.all_sites.Add(FormatSiteLine(site));
        // Each server gets two sites, so its second request can only start after its first.
        window.all_sites.Add(FormatSiteLine(site));  // a second site on the same server waits
    }
    const auto before = window.Lines();
    UpdateChecker checker(window, Options(8));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((silent1.accepted() < 1 || silent2.accepted() < 1 || silent3.accepted() < 1) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    // Eight workers, yet exactly one connection per server is open, three in all.
    ASSERT_EQ(silent1.accepted() + silent2.accepted() + silent3.accepted(), 3);  // one per server

    const auto start = std::chrono::steady_clock::now();
    // Abort is timed from here, while all three requests are stuck on silent servers.
    checker.Abort();
    ASSERT_TRUE(window.WaitFor([&] { return window.ended == 1; }));
    checker.Join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // not the 30 s of silence
    EXPECT_EQ(window.Lines(), before);
    EXPECT_EQ(window.statuses, (std::vector<std::string>{""}));
    // No request started after Abort, so there are still three connections in all.
    EXPECT_EQ(silent1.accepted() + silent2.accepted() + silent3.accepted(), 3);
}

TEST(UpdateCheckerThreads, AFeedCutByAbortIsJudgedOnThePartRead) {
    test::ScopedTimeZone zone("JST-9");
    // Headers and the first items arrive, then the server falls silent.
    test::SilentServer::Options stalled;
    // Content-Length promises 100000 bytes but the body is cut before one of the sample feed's
    // items, so the client keeps waiting for more.
    stalled.first_bytes =
        "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: 100000\r\n"
        "Last-Modified: Sat, 31 May 2008 14:00:00 GMT\r\n\r\n" +
        std::string(test::kRss2Feed).substr(0, std::string(test::kRss2Feed).find("<item><title>朝"));
    test::SilentServer silent(stalled);
    FakeWindow window;
    window.all_sites.Add(FormatSiteLine(Site("cut", "http://a.example/", silent.Url("/rss"))));
    window.all_sites.Add(FormatSiteLine(Site("never reached", "http://b.example/", silent.Url("/rss2"))));
    UpdateChecker checker(window, Options(1));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!silent.answered_partly() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(100ms);  // the bytes reach the client
    checker.Abort();
    ASSERT_TRUE(window.WaitFor([&] { return window.ended == 1; }));
    checker.Join();

    SiteRecord cut = Site("cut", "http://a.example/", silent.Url("/rss"));
    // Both dates come from the part that was read: Last-Modified gives HeadDate and the items that
    // arrived give LastUpdate.
    cut.HeadDate = "2008/05/31 23:00:00";
    cut.LastUpdate = "2008/05/31 23:00:00";
    const auto lines = window.Lines();
    EXPECT_EQ(lines[0], FormatSiteLine(cut));
    EXPECT_EQ(lines[1], FormatSiteLine(Site("never reached", "http://b.example/", silent.Url("/rss2"))));
    // Abort kept the check from ever reaching the second site.
    EXPECT_EQ(silent.accepted(), 1);
}

// A feed of about 600 KB: many items, the newest first.
std::string LargeFeed() {
    std::string feed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss "
        "version=\"2.0\"><channel><title>大きな日記</title>\n";
    // 4000 items of roughly 150 bytes each, and only item 0 carries the newest date, 23:00 on 31
    // May, which the check must find.
    for (int i = 0; i < 4000; ++i) {
        feed += "<item><title>記事 " + std::to_string(i) + "</title><link>http://big.example/" +
                std::to_string(i) + "</link><pubDate>" +
                (i == 0 ? "Sat, 31 May 2008 23:00:00 +0900" : "Fri, 30 May 2008 07:00:00 +0900") +
                "</pubDate><description>" + std::string(60, 'x') + "</description></item>\n";
    }
    return feed + "</channel></rss>\n";
}

TEST(UpdateCheckerThreads, FeedsBeyondTheMemoryBudgetAreReadWholeOneAtATime) {
    test::ScopedTimeZone zone("JST-9");
    const std::string feed = LargeFeed();
    std::vector<std::unique_ptr<test::LocalHttpServer>> servers;
    FakeWindow window;
    for (int i = 0; i < 3; ++i) {
        servers.push_back(std::make_unique<test::LocalHttpServer>([&](httplib::Server& s) {
            s.Get("/rss", [&](const httplib::Request&, httplib::Response& r) {
                r.set_content(feed, "application/rss+xml");
            });
        }));
        window.all_sites.Add(FormatSiteLine(
            Site("big", "http://site" + std::to_string(i) + ".example/", servers.back()->Url("/rss"))));
    }
    // Reading one of these feeds takes more than the whole budget.
    ByteBudget budget(1u << 20);
    // Three workers and three servers, so without the budget all three feeds could be read side by
    // side.
    UpdateCheckOptions options = Options(3);
    options.memory = &budget;
    UpdateChecker checker(window, options);
    // Three large feeds read one after another take some 10 s under ThreadSanitizer: the
    // limit only guards against a hang.
    ASSERT_TRUE(window.WaitFor([&] { return window.ended == 1; }, 60s));
    checker.Join();
    for (const std::string& line : window.Lines())
        EXPECT_EQ(ParseSiteLine(line).LastUpdate, "2008/05/31 23:00:00");
    // Every share of the budget has been given back once the check ends.
    EXPECT_EQ(budget.InUse(), 0u);
    // Never two read at once: the budget is exceeded by one reading at most, where three
    // side by side take three times as much.
    const std::size_t one_reading = 4 * feed.size() + (256u << 10);
    // Peak over total shows that a lone reading may overrun the budget. With a feed of about 600
    // KB, one_reading is about 2.6 MB, far less than three readings at once would need.
    EXPECT_GT(budget.Peak(), budget.total());
    EXPECT_LE(budget.Peak(), budget.total() + one_reading);
}

TEST(UpdateCheckerThreads, AbortEndsAWaitForMemory) {
    const std::string feed = LargeFeed();
    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Get("/rss", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content(feed, "application/rss+xml");
        });
    });
    SiteRecord site = Site("big", "http://big.example/", server.Url("/rss"));
    site.HeadDate = "2008/01/01 00:00:00";
    site.LastUpdate = "2008/01/01 00:00:00";
    FakeWindow window;
    window.all_sites.Add(FormatSiteLine(site));
    // Another reader at work holds the whole budget: the check's body has to wait.
    ByteBudget budget(1u << 20);
    // other takes the whole 1 MiB, so the check's reading can get no share until Abort.
    BudgetShare other(&budget);
    ASSERT_TRUE(other.GrowTo(1u << 20));
    UpdateCheckOptions options = Options(1);
    options.memory = &budget;
    UpdateChecker checker(window, options);
    // One reader blocked on the budget, and the check's reading is the only candidate.
    ASSERT_TRUE(window.WaitFor([&] { return budget.Waiting() == 1; }));

    const auto start = std::chrono::steady_clock::now();
    checker.Abort();
    ASSERT_TRUE(window.WaitFor([&] { return window.ended == 1; }));
    checker.Join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(window.Lines(),
              std::vector<std::string>{FormatSiteLine(site)});  // nothing read, nothing written
    EXPECT_EQ(budget.InUse(), 1u << 20);                        // the other reader's part alone
}

TEST(UpdateCheckerThreads, OneRequestAtATimePerServerWithARestBetween) {
    struct Timed {
        std::chrono::steady_clock::time_point start, end;
    };
    std::mutex mutex;
    std::map<int, std::vector<Timed>> by_port;
    // in_flight counts requests being served across all three servers, and most_in_flight keeps
    // its highest value.
    int in_flight = 0, most_in_flight = 0;
    auto make_server = [&](int id) {
        auto server = std::make_unique<test::LocalHttpServer>([&](httplib::Server& s) {
            s.Get("/rss", [&, id](const httplib::Request&, httplib::Response& r) {
                Timed t{std::chrono::steady_clock::now(), {}};
                {
                    std::lock_guard lock(mutex);
                    most_in_flight = std::max(most_in_flight, ++in_flight);
                }
                // Each answer takes 50 ms, long enough for overlapping requests to show up in the
                // counters.
                std::this_thread::sleep_for(50ms);
                r.set_content(test::kRss2Feed, "application/xml");
                t.end = std::chrono::steady_clock::now();
                std::lock_guard lock(mutex);
                --in_flight;
                by_port[id].push_back(t);
            });
        });
        return server;
    };
    auto s1 = make_server(1), s2 = make_server(2), s3 = make_server(3);
    FakeWindow window;
    // Four sites on each server, with distinct Urls built from the index and the port.
    for (int i = 0; i < 4; ++i)
        for (auto* s : {s1.get(), s2.get(), s3.get()})
            window.all_sites.Add(FormatSiteLine(
                Site("s", "http://s" + std::to_string(i) + "-" + std::to_string(s->port()) + ".example/",
                     s->Url("/rss"))));

    UpdateChecker checker(window, Options(8));
    ASSERT_TRUE(window.WaitFor([&] { return window.ended == 1; }));
    checker.Join();

    std::lock_guard lock(mutex);
    ASSERT_EQ(by_port.size(), 3u);
    for (auto& [port, requests] : by_port) {
        ASSERT_EQ(requests.size(), 4u);
        std::sort(requests.begin(), requests.end(), [](auto& a, auto& b) { return a.start < b.start; });
        // The rest is measured from the end of one request to the start of the next on the same
        // server, in order of start.
        for (size_t i = 1; i < requests.size(); ++i)
            EXPECT_GE(requests[i].start - requests[i - 1].end, 95ms) << "server " << port;
    }
    EXPECT_GE(most_in_flight, 2);  // the servers were asked side by side
}

TEST(UpdateCheckerThreads, ASiteDeletedWhileTheCatalogueIsReadShiftsNoSiteOut) {
    // Sites without feed URL and with the HEAD check off are written (an empty HEAD
    // date) without any request, so every site shows whether it was checked.
    FakeWindow window;
    const int count = 4500;  // read in more than one slice
    for (int i = 0; i < count; ++i) {
        SiteRecord site = Site("s", "http://s" + std::to_string(i) + ".example/", "");
        site.HeadCheck = "Skip";
        site.HeadDate = "unchecked";
        window.all_sites.Add(FormatSiteLine(site));
    }
    // Before step 1, the second main-thread step, the first site is deleted and a new one
    // appended, moving every other site up by one index.
    window.before_step = [&](int n) {
        if (n != 1) return;
        window.all_sites.Delete(0);
        SiteRecord added = Site("added", "http://added.example/", "");
        added.HeadCheck = "Skip";
        added.HeadDate = "unchecked";
        window.all_sites.Add(FormatSiteLine(added));
    };
    UpdateChecker checker(window, Options(8));
    ASSERT_TRUE(window.WaitFor([&] { return window.ended == 1; }, 30s));
    checker.Join();
    const auto lines = window.Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(count));
    int unchecked = 0;
    for (const std::string& line : lines) unchecked += ParseSiteLine(line).HeadDate == "unchecked";
    // A site pushed out of the checker's view by the deletion would still say "unchecked".
    EXPECT_EQ(unchecked, 0);
    // One write per site: the 4499 original sites left plus the added one.
    EXPECT_EQ(window.changed.size(), static_cast<size_t>(count));
}

TEST(UpdateCheckerThreads, AnEmptyCatalogueEndsAtOnce) {
    FakeWindow window;
    UpdateChecker checker(window, Options(8));
    ASSERT_TRUE(window.WaitFor([&] { return window.ended == 1; }));
    checker.Join();
    // An empty list still ends the normal way: the status is cleared and one progress of 0 of 0 is
    // reported.
    EXPECT_EQ(window.statuses, (std::vector<std::string>{""}));
    ASSERT_EQ(window.progress.size(), 1u);
    EXPECT_EQ(window.progress[0].total, 0);
    EXPECT_EQ(window.progress[0].done, 0);
}

TEST(UpdateCheckerThreads, SingleSiteCheckWritesBothDatesOrComplainsOfTheMissingFeedUrl) {
    test::ScopedTimeZone zone("JST-9");
    test::ScriptedDialogHost dialogs;
    FeedServer server;
    FakeWindow window;
    SiteRecord pinged = Site("pinged", "http://a.example/", server.Url("/rss2"));
    pinged.LastPing = "2008/06/01 09:00:00";  // the single check reads the feed all the same
    window.all_sites.Add(FormatSiteLine(pinged));
    window.all_sites.Add(FormatSiteLine(Site("no feed", "http://b.example/", "")));
    {
        // The check lives only in this scope, and its end is awaited inside it.
        SingleSiteCheck check(window, "http://a.example/", Options(1));
        ASSERT_TRUE(window.WaitFor([&] { return window.ended == 1; }));
    }
    pinged.HeadDate = "2008/05/31 23:00:00";
    pinged.LastUpdate = "2008/05/31 23:00:00";
    EXPECT_EQ(window.Lines()[0], FormatSiteLine(pinged));
    // One request gives both dates: the feed's Last-Modified and its newest entry.
    const auto log = server.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_TRUE(dialogs.errors().empty());
    // A single-site check puts up no status line and no error dialog when it succeeds.
    EXPECT_TRUE(window.statuses.empty());

    {
        SingleSiteCheck check(window, "http://b.example/", Options(1));
        ASSERT_TRUE(window.WaitFor([&] { return window.ended == 2; }));
    }
    // The missing feed URL is reported in exactly one error dialog, and that site's line stays as
    // it was.
    EXPECT_EQ(dialogs.errors(), (std::vector<std::string>{Sjis("RSSURLが設定されていません")}));
    EXPECT_EQ(window.Lines()[1], FormatSiteLine(Site("no feed", "http://b.example/", "")));

    {
        // A Url that is not in the list ends the check without any request, as the log size below
        // shows.
        SingleSiteCheck check(window, "http://nowhere.example/", Options(1));
        ASSERT_TRUE(window.WaitFor([&] { return window.ended == 3; }));
    }
    EXPECT_EQ(server.Log().size(), 1u);
}

// A feed of the posts first to last, the newest first, each known by its guid and dated
// days before the last ping of the site: only the id tells a new one.
std::string BackDatedPosts(int first, int last) {
    std::string feed = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>t</title>\n";
    // Items run from last down to first, all dated 2 May 2008 10:00 JST, a month before the site's
    // ping of 1 June.
    for (int k = last; k >= first; --k)
        feed += "<item><guid>post-" + std::to_string(k) + "</guid><title>post " + std::to_string(k) +
                "</title><pubDate>Fri, 02 May 2008 10:00:00 +0900</pubDate></item>\n";
    return feed + "</channel></rss>\n";
}

TEST(UpdateCheckerThreads, SingleSiteCheckFindsNewPostsByTheirIdsAsTheCheckOfEverySiteDoes) {
    test::ScopedTimeZone zone("JST-9");
    std::mutex mutex;
    std::string feed = BackDatedPosts(0, 1);
    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Get("/feed", [&](const httplib::Request&, httplib::Response& r) {
            std::lock_guard lock(mutex);
            r.set_content(feed, "application/xml");
        });
    });
    // The feed is swapped under the same mutex the handler reads it with.
    const auto set_feed = [&](std::string text) {
        std::lock_guard lock(mutex);
        feed = std::move(text);
    };
    auto store = state::StateStore::InMemory();
    FakeWindow window;
    SiteRecord site = Site("blog", "http://a.example/", server.Url("/feed"));
    site.LastPing = "2008/06/01 09:00:00";
    window.all_sites.Add(FormatSiteLine(site));
    UpdateCheckOptions options = Options(1);
    options.store = store.get();
    const auto check_site = [&] {
        // Each run waits for one more CheckEnded than before, since the window is shared by all
        // runs.
        const int ended = window.ended;
        SingleSiteCheck check(window, site.Url, options);
        ASSERT_TRUE(window.WaitFor([&] { return window.ended == ended + 1; }));
    };
    const auto pending_titles = [&] {
        std::vector<std::string> titles;
        for (const state::PendingEntry& e : state::PendingEntries(*store, site.Url))
            titles.push_back(e.title);
        std::sort(titles.begin(), titles.end());
        return titles;
    };

    // The first look at a pinged site is a baseline, as a first check of every site is.
    check_site();
    // The first check records the site's entries but makes none of them pending.
    EXPECT_TRUE(state::HasEntries(*store, site.Url));
    EXPECT_TRUE(pending_titles().empty());

    // A back-dated post is new by its id; the button pressed again finds it no second time.
    set_feed(BackDatedPosts(0, 2));
    check_site();
    EXPECT_EQ(pending_titles(), std::vector<std::string>{"post 2"});
    check_site();
    EXPECT_EQ(pending_titles(), std::vector<std::string>{"post 2"});

    // The check of every site agrees: nothing more is new, and the post waits for its ping.
    {
        const int ended = window.ended;
        UpdateChecker checker(window, options);
        ASSERT_TRUE(window.WaitFor([&] { return window.ended == ended + 1; }));
        checker.Join();
        // No entry changes: post 2 was already known from the single check.
        EXPECT_TRUE(checker.EntryChanges().empty());
    }
    EXPECT_EQ(pending_titles(), std::vector<std::string>{"post 2"});

    // And the other way round: a post the check of every site found is not new again
    // to the button.
    set_feed(BackDatedPosts(1, 3));
    {
        const int ended = window.ended;
        UpdateChecker checker(window, options);
        ASSERT_TRUE(window.WaitFor([&] { return window.ended == ended + 1; }));
        checker.Join();
    }
    // Post 3 was made pending by the check of every site; the button adds no second copy, and post
    // 2 still waits.
    check_site();
    EXPECT_EQ(pending_titles(), (std::vector<std::string>{"post 2", "post 3"}));
}

TEST(UpdateCheckerThreads, SingleSiteCheckIsCutWhenItsOwnerGoes) {
    test::SilentServer silent;
    FakeWindow window;
    window.all_sites.Add(FormatSiteLine(Site("s", "http://a.example/", silent.Url("/rss"))));
    const auto start = std::chrono::steady_clock::now();
    {
        SingleSiteCheck check(window, "http://a.example/", Options(1));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Waits until the request has reached the silent server, so the destructor has a request
        // in progress to cut.
        while (silent.accepted() < 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
    }  // the destructor cuts the request and waits
    // Far less than a silent server would hold the request.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Even a check cut by its destructor calls CheckEnded, and it does so once.
    EXPECT_EQ(window.ended, 1);
}

}  // namespace
}  // namespace zq
