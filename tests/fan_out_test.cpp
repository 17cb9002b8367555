/*
 * Tests PlanFanOut, which turns per-site announcements into AnnounceTasks for three channels
 * (XML-RPC ping, IndexNow and WebSub) and lists refusals for sends it will not make. It also tests
 * the task line that carries a task through the queue, DescribeTaskRequest's dry-run text, and
 * performing planned tasks against local receivers. Those receivers are AnnouncePeers and the
 * Python XML-RPC server. The end-to-end test encodes and decodes each task before performing it,
 * the same path the sender uses.
 */
#include "announce/fan_out.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include "announce/announce_task.h"

#include <cstdio>

#include "platform/code_page.h"
#include "support/announce_peers.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zq {
namespace {

// Serves as the IndexNow key and, with ".txt", as the name of the key file.
const std::string kKey = "a1B2-c3D4e5F6g7H8";

SiteAnnouncement Site(const std::string& name, const std::string& url) {
    SiteAnnouncement site;
    site.site_name = name;
    site.site_url = url;
    site.feed_url = url + "feed";
    return site;
}

std::vector<std::string> Urls(const AnnounceTask& task) {
    std::vector<std::string> urls;
    for (const EntryRef& e : task.entries) urls.push_back(e.url);
    return urls;
}

// Keeps plan order, which the tests compare exactly.
std::vector<std::string> Destinations(const FanOut& plan, AnnounceChannel channel) {
    std::vector<std::string> list;
    for (const AnnounceTask& t : plan.tasks)
        if (t.channel == channel) list.push_back(t.destination);
    return list;
}

// The plan order is: a's two pings, d's ping, one IndexNow task, then one WebSub task. That is
// five tasks in all: "b" has only an edit, so it gets no ping, and "c" has no changes, so it gets
// no task.
TEST(FanOut, EachEntryGoesWhereItsKindBelongs) {
    SiteAnnouncement a = Site("A", "https://a.example.jp/");
    a.ping_servers = {{"http://rpc.pingomatic.com/", false}, {"https://ping.example/rpc", true}};
    a.indexnow_on = true;
    a.indexnow = {kKey, "", ""};
    a.hubs = {"https://hub.example/"};
    a.topic = "https://a.example.jp/feed";
    a.added = {{"https://a.example.jp/new", "new", "id-new"}};
    // The same host, edited only: no ping, but IndexNow and the hub.
    SiteAnnouncement b = Site("B", "https://a.example.jp/b/");
    b.ping_servers = a.ping_servers;
    b.indexnow_on = true;
    b.indexnow = a.indexnow;
    b.hubs = a.hubs;
    b.edited = {{"https://a.example.jp/b/edited", "edited", "id-edited"}};
    // Nothing new: nothing at all.
    SiteAnnouncement c = a;
    c.site_name = "C";
    c.added.clear();
    // IndexNow off, no hub: only its pings.
    SiteAnnouncement d = Site("D", "https://d.example.jp/");
    d.ping_servers = {{"http://rpc.pingomatic.com/", false}};
    d.added = {{"https://d.example.jp/1", "1", "d1"}, {"https://d.example.jp/2", "2", "d2"}};

    const FanOut plan = PlanFanOut({a, b, c, d});
    EXPECT_TRUE(plan.refused.empty());
    ASSERT_EQ(plan.tasks.size(), 5u);

    // A server flagged true gets the extended form, whose check URL is the site's first added
    // link.
    const AnnounceTask& ping = plan.tasks[1];
    EXPECT_EQ(ping.channel, AnnounceChannel::Ping);
    EXPECT_EQ(ping.destination, "https://ping.example/rpc");
    EXPECT_TRUE(ping.extended);
    EXPECT_EQ(ping.check_url, "https://a.example.jp/new");
    EXPECT_EQ(ping.feed_url, "https://a.example.jp/feed");
    EXPECT_EQ(Destinations(plan, AnnounceChannel::Ping),
              (std::vector<std::string>{"http://rpc.pingomatic.com/", "https://ping.example/rpc",
                                        "http://rpc.pingomatic.com/"}));
    EXPECT_EQ(Urls(plan.tasks[2]),
              (std::vector<std::string>{"https://d.example.jp/1", "https://d.example.jp/2"}));

    // "a" and "b" share a host, so their URLs go in one IndexNow batch. The empty endpoint turns
    // into kDefaultIndexNowEndpoint. Each entry keeps its own site URL and id for recording later.
    const AnnounceTask& indexnow = plan.tasks[3];
    EXPECT_EQ(indexnow.channel, AnnounceChannel::IndexNow);
    EXPECT_EQ(indexnow.destination, kDefaultIndexNowEndpoint);
    EXPECT_EQ(indexnow.batch.urls,
              (std::vector<std::string>{"https://a.example.jp/new", "https://a.example.jp/b/edited"}));
    ASSERT_EQ(indexnow.entries.size(), 2u);
    EXPECT_EQ(indexnow.entries[0].site_url, "https://a.example.jp/");
    EXPECT_EQ(indexnow.entries[0].id, "id-new");
    EXPECT_EQ(indexnow.entries[1].site_url, "https://a.example.jp/b/");
    EXPECT_EQ(indexnow.entries[1].id, "id-edited");

    // Both sites share one hub task. "b" set no topic, so its feed URL is used.
    const AnnounceTask& websub = plan.tasks[4];
    EXPECT_EQ(websub.channel, AnnounceChannel::WebSub);
    EXPECT_EQ(websub.destination, "https://hub.example/");
    EXPECT_EQ(websub.topics,
              (std::vector<std::string>{"https://a.example.jp/feed", "https://a.example.jp/b/feed"}));
}

TEST(FanOut, PrivateSitesStayHomeAndHubsTakeTenTopics) {
    SiteAnnouncement local = Site("L", "http://192.168.1.10/");
    local.ping_servers = {{"http://rpc.pingomatic.com/", false}, {"http://127.0.0.1:9000/RPC2", false}};
    local.indexnow_on = true;
    local.indexnow = {kKey, "", ""};
    local.hubs = {"https://hub.example/"};
    local.added = {{"http://192.168.1.10/1", "1", "l1"}};
    std::vector<SiteAnnouncement> sites = {local};
    for (int i = 0; i < 12; ++i) {
        SiteAnnouncement s = Site("S" + std::to_string(i), "https://s" + std::to_string(i) + ".example.jp/");
        s.hubs = {"https://hub.example/"};
        s.edited = {{s.site_url + "x", "x", "x"}};
        sites.push_back(s);
    }
    const FanOut plan = PlanFanOut(sites);
    ASSERT_EQ(plan.refused.size(), 3u);
    EXPECT_EQ(plan.refused[0].channel, AnnounceChannel::Ping);
    EXPECT_EQ(plan.refused[0].destination, "http://rpc.pingomatic.com/");
    EXPECT_EQ(plan.refused[1].channel, AnnounceChannel::IndexNow);
    EXPECT_EQ(plan.refused[1].entry_url, "http://192.168.1.10/1");
    EXPECT_EQ(plan.refused[2].channel, AnnounceChannel::WebSub);
    for (const AnnounceRefusal& r : plan.refused)
        EXPECT_EQ(r.reason, Sjis("ローカルなアドレスのURLは外部の送信先に送りません"));
    EXPECT_EQ(Destinations(plan, AnnounceChannel::Ping),
              std::vector<std::string>{"http://127.0.0.1:9000/RPC2"});
    std::vector<std::size_t> topic_counts;
    for (const AnnounceTask& t : plan.tasks)
        if (t.channel == AnnounceChannel::WebSub) topic_counts.push_back(t.topics.size());
    EXPECT_EQ(topic_counts, (std::vector<std::size_t>{10, 2}));
}

// A task with a TAB in its site name and newline, "|" and "%" in an entry id must come back field
// for field.
TEST(AnnounceTaskLine, RoundTrip) {
    AnnounceTask task;
    task.channel = AnnounceChannel::IndexNow;
    task.destination = "https://api.indexnow.org/indexnow";
    task.site_name = Sjis("日記\tその2");
    task.site_url = "https://a.example.jp/";
    task.check_url = "https://a.example.jp/1";
    task.feed_url = "https://a.example.jp/feed";
    task.extended = true;
    task.indexnow = {kKey, "https://a.example.jp/k.txt", "https://e.example/"};
    task.batch = {
        "a.example.jp", "https://a.example.jp/k.txt", {"https://a.example.jp/1", "https://a.example.jp/2"}};
    task.topics = {"https://a.example.jp/feed"};
    task.entries = {
        {"https://a.example.jp/", "https://a.example.jp/1", "https://a.example.jp/1"},
        {"https://a.example.jp/", Sjis("ポ題名|表\n2026/12/16 10:00 100%"), "https://a.example.jp/a b"}};
    const std::string line = EncodeTaskLine(task);
    EXPECT_TRUE(IsAnnounceLine(line));
    // The line starts with destination, site name and site URL, separated by TABs, and the name's
    // TAB is written as ##TAB## so it cannot split a field.
    EXPECT_EQ(line.rfind("https://api.indexnow.org/indexnow\t" + Sjis("日記##TAB##その2") +
                             "\thttps://a.example.jp/\t",
                         0),
              0u);
    AnnounceTask back;
    ASSERT_TRUE(DecodeTaskLine(line, back));
    EXPECT_EQ(back.channel, task.channel);
    EXPECT_EQ(back.destination, task.destination);
    EXPECT_EQ(back.site_name, task.site_name);
    EXPECT_EQ(back.site_url, task.site_url);
    EXPECT_EQ(back.check_url, task.check_url);
    EXPECT_EQ(back.feed_url, task.feed_url);
    EXPECT_EQ(back.extended, task.extended);
    EXPECT_EQ(back.indexnow.key, task.indexnow.key);
    EXPECT_EQ(back.indexnow.key_location, task.indexnow.key_location);
    EXPECT_EQ(back.indexnow.endpoint, task.indexnow.endpoint);
    EXPECT_EQ(back.batch.host, task.batch.host);
    EXPECT_EQ(back.batch.key_location, task.batch.key_location);
    EXPECT_EQ(back.batch.urls, task.batch.urls);
    EXPECT_EQ(back.topics, task.topics);
    ASSERT_EQ(back.entries.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.entries[i].site_url, task.entries[i].site_url);
        EXPECT_EQ(back.entries[i].id, task.entries[i].id);
        EXPECT_EQ(back.entries[i].url, task.entries[i].url);
    }

    // A line with only three TAB-separated fields is neither recognised nor decoded.
    EXPECT_FALSE(IsAnnounceLine("http://rpc.pingomatic.com/\tname\thttps://a.example.jp/"));
    EXPECT_FALSE(DecodeTaskLine("http://rpc.pingomatic.com/\tname\thttps://a.example.jp/", back));
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// One new post through every channel, against receivers that check what they get.
TEST(FanOutSent, OneNewPostReachesEveryChannelOnce) {
    // The peers serve the key file at kKey.txt with the key as its contents.
    test::AnnouncePeers peers;
    peers.PutSiteFile(kKey + ".txt", kKey);
    char record[] = "/tmp/zq_fan_out_ping_XXXXXX";
    close(mkstemp(record));
    test::ChildProcess python(
        {ZQ_PYTHON, std::string(ZQ_FIXTURE_DIR) + "/xmlrpc_ping_server.py", record, "--extended"});
    const auto port = python.ReadLine(std::chrono::seconds(15));
    ASSERT_TRUE(port.has_value());

    SiteAnnouncement site = Site(Sjis("日記"), peers.SiteUrl(""));
    site.feed_url = peers.SiteUrl("feed.xml");
    site.topic = site.feed_url;
    site.hubs = {peers.HubUrl("204")};
    // A ping server flagged true gets the extended form, which this server accepts.
    site.ping_servers = {{"http://127.0.0.1:" + *port + "/RPC2", true}};
    site.indexnow_on = true;
    site.indexnow = {kKey, peers.SiteUrl(kKey + ".txt"), peers.EndpointUrl("202")};
    site.added = {{peers.SiteUrl("2026/12/post.html"), "post", "id-1"}};

    const FanOut plan = PlanFanOut({site});
    ASSERT_EQ(plan.tasks.size(), 3u);
    std::vector<AnnounceOutcome> outcomes;
    for (const AnnounceTask& task : plan.tasks) {
        // Through the queue line, as the sender carries it.
        AnnounceTask carried;
        // Decoding what was encoded means any field the line drops would show up as a failed send.
        ASSERT_TRUE(DecodeTaskLine(EncodeTaskLine(task), carried));
        outcomes.push_back(PerformAnnounceTask(carried).verdict.outcome);
    }
    // The outcomes follow plan order: ping, IndexNow, WebSub. The IndexNow task comes back Pending
    // rather than Done.
    EXPECT_EQ(outcomes, (std::vector<AnnounceOutcome>{AnnounceOutcome::Done, AnnounceOutcome::Pending,
                                                      AnnounceOutcome::Done}));
    // The Python server recorded one extended ping with all four parameters, ending in a newline.
    EXPECT_EQ(test::ReadBytes(record), R"({"extendedPing": ["日記", ")" + site.site_url + R"(", ")" +
                                           site.added[0].link + R"(", ")" + site.feed_url + "\"]}\n");
    std::remove(record);
    const std::vector<std::string> records = peers.Records();
    // The peers saw two requests: the IndexNow batch first, then the hub publish.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].find(R"("urlList": [")" + site.added[0].link + R"("])"), std::string::npos)
        << records[0];
    EXPECT_NE(records[1].find(R"("topics": [")" + site.feed_url + R"("])"), std::string::npos) << records[1];
}

// A ping task with no feed URL is shown as a plain weblogUpdates.ping with two parameters. The hub
// task is shown as a form-encoded publish, and the IndexNow task as a GET whose url and
// keyLocation are percent-encoded.
TEST(FanOutSent, DryRunShowsEachRequest) {
    AnnounceTask ping;
    ping.channel = AnnounceChannel::Ping;
    ping.destination = "http://rpc.example/";
    ping.site_name = "n";
    ping.site_url = "https://a.example.jp/";
    EXPECT_EQ(DescribeTaskRequest(ping),
              "POST http://rpc.example/\n<?xml version='1.0' encoding='utf-8'?><methodCall><methodName>"
              "weblogUpdates.ping</methodName><params><param><value>n</value></param><param><value>"
              "https://a.example.jp/</value></param></params></methodCall>");
    AnnounceTask hub;
    hub.channel = AnnounceChannel::WebSub;
    hub.destination = "https://hub.example/";
    hub.topics = {"https://a.example.jp/feed"};
    EXPECT_EQ(DescribeTaskRequest(hub),
              "POST https://hub.example/\nhub.mode=publish&hub.url=https%3A%2F%2Fa.example.jp%2Ffeed");
    AnnounceTask indexnow;
    indexnow.channel = AnnounceChannel::IndexNow;
    indexnow.destination = kDefaultIndexNowEndpoint;
    indexnow.indexnow = {kKey, "", ""};
    indexnow.batch = {"a.example.jp", "https://a.example.jp/" + kKey + ".txt", {"https://a.example.jp/1"}};
    EXPECT_EQ(DescribeTaskRequest(indexnow),
              "GET https://api.indexnow.org/indexnow?url=https%3A%2F%2Fa.example.jp%2F1&key=" + kKey +
                  "&keyLocation=https%3A%2F%2Fa.example.jp%2F" + kKey + ".txt");
}

}  // namespace
}  // namespace zq
