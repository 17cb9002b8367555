// The checker against a real nginx serving a static feed, as most blogs' feeds are served:
// gzip on, ETag and Last-Modified from the file, and nginx's default exact
// If-Modified-Since rule.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "core/text/light_strings.h"
#include "platform/user_agent.h"
#include "state/entries.h"
#include "state/feed_state.h"
#include "state/state_store.h"
#include "support/nginx_server.h"
#include "support/temp_dir.h"
#include "update_check/update_checker.h"

namespace zq {
namespace {

using namespace std::chrono_literals;

// Host for the checker. RunOnMainThread runs each step under one mutex, so steps from worker
// threads never overlap. CheckEnded wakes Check.
class Window final : public UpdateCheckHost {
public:
    void RunOnMainThread(const std::function<void()>& step) override {
        std::lock_guard lock(mutex_);
        step();
    }
    bool ApplicationTerminating() override { return false; }
    LightStrings& AllSites() override { return sites; }
    void SiteLineChanged(int) override {}
    void ShowStatus(const std::string&) override {}
    std::string NowStamp() override { return "T"; }
    void CheckEnded() override {
        std::lock_guard lock(end_mutex_);
        ended_ = true;
        end_cv_.notify_all();
    }
    // The check starts as soon as the checker is built, because nothing else runs before the wait.
    // Join is called after the end so that the worker threads are finished before the checker is
    // destroyed and before the next Check reuses the same store.
    void Check(state::StateStore& store) {
        ended_ = false;
        UpdateCheckOptions options;
        options.store = &store;
        UpdateChecker checker(*this, options);
        std::unique_lock lock(end_mutex_);
        // A check that hangs fails after 20 seconds instead of blocking the test run.
        ASSERT_TRUE(end_cv_.wait_for(lock, 20s, [this] { return ended_; }));
        lock.unlock();
        checker.Join();
    }
    LightStrings sites{std::string("\t")};

private:
    std::mutex mutex_, end_mutex_;
    std::condition_variable end_cv_;
    bool ended_ = false;
};

// Items run newest first, numbered from `items` down to 1. Each item has 20 paragraphs, which
// keeps the body well above gzip_min_length and makes it compress strongly.
std::string WordPressFeed(int items) {
    std::string feed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
        "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n<channel>\n<title>Blog</title>\n"
        "<link>https://blog.example/</link>\n";
    for (int i = items; i >= 1; --i) {
        const std::string n = std::to_string(i);
        feed += "<item>\n<title>Post " + n + "</title>\n<link>https://blog.example/?p=" + n +
                "</link>\n<pubDate>Sun, 31 May 2026 10:00:00 +0000</pubDate>\n"
                "<guid isPermaLink=\"false\">https://blog.example/?p=" +
                n + "</guid>\n<content:encoded><![CDATA[";
        for (int k = 0; k < 20; ++k)
            feed += "<p>Words of post " + n + ", paragraph " + std::to_string(k) + ".</p>\n";
        feed += "]]></content:encoded>\n</item>\n";
    }
    return feed + "</channel>\n</rss>\n";
}

struct LogLine {
    int status = 0;
    long bytes_sent = 0;
    std::string user_agent, if_modified_since, if_none_match, accept_encoding;
};

std::vector<LogLine> ParseLog(const std::string& log) {
    // Fields are the status, a number that is skipped, the bytes sent, then the user agent,
    // If-Modified-Since, If-None-Match and Accept-Encoding. nginx writes "-" for an absent header,
    // which becomes "".
    static const std::regex line(R"re((\d+) (\d+) (\d+) "([^"]*)" "([^"]*)" "([^"]*)" "([^"]*)")re");
    std::vector<LogLine> lines;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        lines.push_back({std::stoi(m[1]), std::stol(m[3]), m[4], m[5] == "-" ? "" : m[5].str(),
                         m[6] == "-" ? "" : m[6].str(), m[7] == "-" ? "" : m[7].str()});
    }
    return lines;
}

// nginx writes a request's log line as the request ends, which may be a moment after the
// client has its answer.
std::vector<LogLine> LogOf(const test::NginxServer& nginx, size_t lines) {
    // Polls every 10 ms for up to 10 seconds and returns whatever it has; callers assert the
    // count.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<LogLine> log = ParseLog(nginx.AccessLog());
    while (log.size() < lines && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        log = ParseLog(nginx.AccessLog());
    }
    return log;
}

TEST(NginxFeedThreads, AnUnchangedFeedCostsA304AndAChangedOneComesCompressed) {
    if (test::NginxServer::Program().empty())
        GTEST_SKIP() << "nginx is not installed here (Debian package nginx-light; scripts/install-deps "
                        "installs it): the checks against a real nginx did not run";
    test::TempDir dir;
    // gzip_types must name the RSS type, or nginx would send the feed uncompressed.
    test::NginxServer nginx(dir.path(), "gzip on; gzip_types application/rss+xml; gzip_min_length 256;");
    ASSERT_TRUE(nginx.Started()) << nginx.Why();
    const std::string feed_path = nginx.WebRoot() + "/feed.xml";
    const std::string feed = WordPressFeed(10);
    std::ofstream(feed_path, std::ios::binary) << feed;

    auto store = state::StateStore::InMemory();
    Window window;
    SiteRecord site;
    site.Title = "Blog";
    site.Url = "https://blog.example/";
    site.RssUrl = nginx.Url("/feed.xml");
    site.LastPing = "2026/05/01 00:00:00";
    window.sites.Add(FormatSiteLine(site));

    // The first check fetches the whole feed and stores its validators; the second must send them
    // back and get a 304.
    window.Check(*store);
    window.Check(*store);
    std::vector<LogLine> log = LogOf(nginx, 2);
    ASSERT_EQ(log.size(), 2u) << nginx.AccessLog();
    EXPECT_EQ(log[0].status, 200);
    EXPECT_EQ(log[0].user_agent, ProgramUserAgent());
    EXPECT_NE(log[0].accept_encoding.find("gzip"), std::string::npos);
    // Fewer bytes than a quarter of the feed proves the body came gzipped.
    EXPECT_LT(log[0].bytes_sent, static_cast<long>(feed.size() / 4)) << "not compressed";
    const auto stored = state::LoadFeedState(*store, site.Url, site.RssUrl);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->etag.empty());
    EXPECT_FALSE(stored->last_modified.empty());
    EXPECT_EQ(log[1].status, 304);
    EXPECT_EQ(log[1].if_modified_since, stored->last_modified);
    // nginx logs a quote as \x22, and weakens the ETag of what it compressed (W/"…"); its
    // 304 then names the file's strong ETag, which is kept for the next time.
    std::string sent_etag = std::regex_replace(log[1].if_none_match, std::regex(R"(\\x22)"), "\"");
    EXPECT_EQ(sent_etag, "W/" + stored->etag);
    // A 304 has headers only, so it stays under 400 bytes.
    EXPECT_LT(log[1].bytes_sent, 400);
    EXPECT_TRUE(state::HasEntries(*store, site.Url));
    EXPECT_TRUE(state::PendingEntries(*store, site.Url).empty());  // the first look is a baseline

    // A new post: the file changes, nginx answers in full, and the post is new.
    std::ofstream(feed_path, std::ios::binary) << WordPressFeed(11);
    // The mtime is moved 5 seconds ahead. Otherwise a rewrite within the same second could keep
    // the same Last-Modified, and with the exact If-Modified-Since rule nginx would answer 304.
    std::filesystem::last_write_time(feed_path, std::filesystem::file_time_type::clock::now() + 5s);
    window.Check(*store);
    log = LogOf(nginx, 3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].status, 200);
    const auto pending = state::PendingEntries(*store, site.Url);
    // Only Post 11 is new; the ten posts from the baseline are not pending.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].title, "Post 11");
}

}  // namespace
}  // namespace zq
