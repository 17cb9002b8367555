#include "announce/announce_plan.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "announce/announce_request.h"
#include "announce/announce_task.h"
#include "core/text/light_strings.h"
#include "ping/ping_queue.h"
#include "platform/http_client.h"
#include "state/entries.h"
#include "state/state_store.h"
#include "support/local_http_server.h"
#include "support/ping_replies.h"

namespace zq {
namespace {

constexpr const char* kSite = "https://blog.example/";
constexpr const char* kServerA = "https://ping-a.example/rpc";
constexpr const char* kServerB = "https://ping-b.example/rpc";
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kStart = 1780272000;  // 2026/06/01 00:00 UTC

state::Entry E(const std::string& id) {
    state::Entry e;
    e.id = id;
    e.link = std::string(kSite) + id;
    e.title = "title " + id;
    e.content_hash = 1;
    return e;
}

// A store whose site had its baseline at kStart and shows the new entries ids, first seen
// seen_at.
std::unique_ptr<state::StateStore> StoreWithNews(const std::vector<std::string>& ids, std::int64_t seen_at) {
    auto store = state::StateStore::InMemory();
    state::RememberEntries(*store, kSite, {E("old")}, {kStart, 0}, false);
    std::vector<state::Entry> feed{E("old")};
    for (const std::string& id : ids) feed.insert(feed.begin(), E(id));
    state::RememberEntries(*store, kSite, feed, {seen_at, 0}, false);
    return store;
}

SiteToAnnounce Site(std::vector<std::string> servers = {}) {
    return SiteToAnnounce{"blog", kSite, std::string(kSite) + "feed", std::move(servers), {}};
}

std::vector<std::string> Destinations(const AnnouncePlan& plan) {
    std::vector<std::string> list;
    for (const AnnounceTask& t : plan.tasks)
        list.push_back(std::string(ChannelName(t.channel)) + " " + t.destination);
    return list;
}

using Strings = std::vector<std::string>;

// The site announces to IndexNow at a private endpoint and to one hub.
void TurnOnIndexNowAndHub(state::StateStore& store) {
    state::SiteChannels channels;
    channels.indexnow_on = true;
    channels.indexnow_key = "a1B2-c3D4e5F6g7H8";
    channels.indexnow_endpoint = "https://search.example/indexnow";
    channels.hubs = {"https://hub.example/"};
    ASSERT_TRUE(state::SaveSiteChannels(store, kSite, channels));
}

TEST(AnnouncePlan, EachServerGetsTheNewPostsItHasNotHad) {
    const auto store = StoreWithNews({"new"}, kStart + kHour);
    const std::int64_t now = kStart + 2 * kHour;
    // A run cut between the site's two pings: only the second server is owed.
    ASSERT_TRUE(state::RecordAnnounced(*store, kSite, {"new"},
                                       DestinationChannel(AnnounceChannel::Ping, kServerA), now));
    AnnouncePlan plan = PlanAnnouncements(*store, {Site({kServerA, kServerB})}, now, false);
    EXPECT_EQ(Destinations(plan), Strings{std::string("Ping ") + kServerB});
    ASSERT_EQ(plan.tasks.size(), 1u);
    EXPECT_EQ(plan.tasks[0].check_url, std::string(kSite) + "new");
    EXPECT_TRUE(plan.already_pinged.empty());

    // Cut after both pings but before the site's record: nothing is sent, the site is
    // recorded as pinged.
    ASSERT_TRUE(state::RecordAnnounced(*store, kSite, {"new"},
                                       DestinationChannel(AnnounceChannel::Ping, kServerB), now));
    plan = PlanAnnouncements(*store, {Site({kServerA, kServerB})}, now, true);
    EXPECT_TRUE(plan.tasks.empty());
    EXPECT_EQ(plan.already_pinged, Strings{kSite});
    EXPECT_EQ(state::PendingEntries(*store, kSite).size(), 1u) << "a dry run records nothing";
    PlanAnnouncements(*store, {Site({kServerA, kServerB})}, now, false);
    EXPECT_TRUE(state::PendingEntries(*store, kSite).empty());
}

TEST(AnnouncePlan, AChannelSwitchedOnLateGetsOnlyTheLastTwoDays) {
    struct Case {
        const char* name;
        std::int64_t seen_before_plan;
        bool sent;
    };
    const Case cases[] = {{"seen an hour ago", kHour, true},
                          {"seen 47 hours ago", 47 * kHour, true},
                          {"seen 49 hours ago", 49 * kHour, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = StoreWithNews({"new"}, kStart + kHour);
        const std::int64_t now = kStart + kHour + c.seen_before_plan;
        ASSERT_NO_FATAL_FAILURE(TurnOnIndexNowAndHub(*store));
        const AnnouncePlan plan = PlanAnnouncements(*store, {Site()}, now, false);
        const Strings sent{"IndexNow https://search.example/indexnow", "WebSub https://hub.example/"};
        EXPECT_EQ(Destinations(plan), c.sent ? sent : Strings{});
    }
}

TEST(AnnouncePlan, EditedPostsGoToIndexNowAndTheHubOnly) {
    const auto store = StoreWithNews({}, kStart + kHour);
    ASSERT_NO_FATAL_FAILURE(TurnOnIndexNowAndHub(*store));
    SiteToAnnounce site = Site();
    site.edited = {{std::string(kSite) + "old", "title old", "old"}};
    const AnnouncePlan plan = PlanAnnouncements(*store, {site}, kStart + 2 * kHour, false);
    EXPECT_EQ(Destinations(plan),
              (Strings{"IndexNow https://search.example/indexnow", "WebSub https://hub.example/"}));
    for (const AnnounceTask& t : plan.tasks) {
        if (t.channel != AnnounceChannel::IndexNow) continue;
        EXPECT_EQ(t.batch.urls, Strings{std::string(kSite) + "old"});
    }
}

TEST(AnnouncePlan, ARefusalIsRecordedOnceAndADryRunWritesNothing) {
    auto store = state::StateStore::InMemory();
    const std::string site = "http://localhost/blog/";
    state::RememberEntries(*store, site, {}, {kStart, 0}, false);
    state::Entry post = E("new");
    post.link = site + "new";
    state::RememberEntries(*store, site, {post}, {kStart + kHour, 0}, false);
    state::SiteChannels channels;
    channels.indexnow_on = true;
    channels.indexnow_key = "a1B2-c3D4e5F6g7H8";  // the default, public endpoint
    ASSERT_TRUE(state::SaveSiteChannels(*store, site, channels));
    const SiteToAnnounce to{"local", site, site + "feed", {}, {}};
    const std::int64_t now = kStart + 2 * kHour;

    AnnouncePlan plan = PlanAnnouncements(*store, {to}, now, true);
    ASSERT_EQ(plan.refused.size(), 1u);
    EXPECT_TRUE(state::SiteLedger(*store, site).empty());
    plan = PlanAnnouncements(*store, {to}, now, false);
    ASSERT_EQ(plan.refused_rows.size(), 1u);
    EXPECT_TRUE(plan.tasks.empty());
    const auto ledger = state::SiteLedger(*store, site);
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0].status, state::kLedgerRefused);
    EXPECT_EQ(ledger[0].entry_url, site + "new");
    EXPECT_TRUE(PlanAnnouncements(*store, {to}, now, false).refused.empty());
}

TEST(AnnouncePlan, ADueRetryIsSentOnceAndADryRunLeavesItWaiting) {
    auto store = state::StateStore::InMemory();
    AnnounceTask task;
    task.channel = AnnounceChannel::WebSub;
    task.destination = "https://hub.example/";
    task.site_name = "blog";
    task.site_url = kSite;
    task.topics = {std::string(kSite) + "feed"};
    task.entries = {{kSite, "new", std::string(kSite) + "new"}};
    TaskResult later;
    later.verdict.outcome = AnnounceOutcome::RetryLater;
    later.verdict.retry_after_s = 120;
    const auto rows = RecordTaskVerdict(*store, task, later, kStart);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, state::kLedgerRetry);

    EXPECT_TRUE(PlanAnnouncements(*store, {}, kStart + 60, false).tasks.empty()) << "not yet due";
    EXPECT_EQ(PlanAnnouncements(*store, {}, kStart + 120, true).tasks.size(), 1u);
    const AnnouncePlan due = PlanAnnouncements(*store, {}, kStart + 120, false);
    ASSERT_EQ(due.tasks.size(), 1u);
    EXPECT_EQ(EncodeTaskLine(due.tasks[0]), EncodeTaskLine(task));
    EXPECT_TRUE(PlanAnnouncements(*store, {}, kStart + 180, false).tasks.empty());
}

// The verdict is written where the request ran, as soon as the receiver answered: the
// main thread, which judges it afterwards, no longer waits for the disk. It hears the
// rows written.
TEST(AnnounceRequest, TheVerdictIsRecordedBeforeItIsJudged) {
    test::LocalHttpServer receiver([](httplib::Server& s) {
        s.Post("/hub", [](const httplib::Request&, httplib::Response& r) { r.status = 204; });
        s.Post("/rpc", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(test::kPingAccepted, "text/xml");
        });
    });
    auto store = state::StateStore::InMemory();
    AnnounceTask hub;
    hub.channel = AnnounceChannel::WebSub;
    hub.destination = receiver.Url("/hub");
    hub.site_name = "blog";
    hub.site_url = kSite;
    hub.topics = {std::string(kSite) + "feed"};
    hub.entries = {{kSite, "new", std::string(kSite) + "new"}};
    AnnounceTask ping = hub;
    ping.channel = AnnounceChannel::Ping;
    ping.destination = receiver.Url("/rpc");
    ping.topics.clear();

    for (const AnnounceTask& task : {hub, ping}) {
        SCOPED_TRACE(task.destination);
        std::vector<state::LedgerRow> heard;
        const auto request =
            MakeAnnounceOrPingRequest(EncodeTaskLine(task), store.get(),
                                      [&](const AnnounceTask&, const TaskResult&,
                                          const std::vector<state::LedgerRow>& rows) { heard = rows; });
        RequestSlot slot;
        request->Perform(slot);
        std::vector<state::LedgerRow> ledger = state::SiteLedger(*store, kSite);
        std::erase_if(ledger, [&](const state::LedgerRow& r) { return r.destination != task.destination; });
        ASSERT_EQ(ledger.size(), 1u);
        EXPECT_EQ(ledger[0].status, state::kLedgerDone);
        EXPECT_TRUE(heard.empty()) << "heard before it was judged";
        EXPECT_TRUE(request->Judge("T").success);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].destination, task.destination);
        EXPECT_EQ(state::SiteLedger(*store, kSite).size(), task.channel == AnnounceChannel::WebSub ? 1u : 2u)
            << "judging writes nothing more";
    }
}

TEST(AnnounceQueue, AnAnnouncementLineIsTakenAndDoneLikeAPing) {
    AnnounceTask task;
    task.channel = AnnounceChannel::IndexNow;
    task.destination = "https://search.example/indexnow";
    task.site_name = "blog";
    task.site_url = kSite;
    task.batch = {"blog.example", std::string(kSite) + "k.txt", {std::string(kSite) + "new"}};
    task.entries = {{kSite, "new", std::string(kSite) + "new"}};
    const std::string announce = EncodeTaskLine(task);
    const std::string ping = std::string(kServerA) + "\tblog\t" + kSite;
    LightStrings queue("\t");
    queue.Add(announce);
    queue.Add(ping);
    std::string line;
    ASSERT_TRUE(TakeWaitingLine(
        queue, [](std::string_view) { return true; }, line));
    EXPECT_EQ(line, announce);
    ASSERT_TRUE(TakeWaitingLine(
        queue, [](std::string_view) { return true; }, line));
    EXPECT_EQ(line, ping);
    EXPECT_EQ(RunningLineCount(queue), 2);
    RemoveRunningLine(queue, announce);
    EXPECT_EQ(RunningLineCount(queue), 1);
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_FALSE(IsRunningQueueLine(announce));
    EXPECT_FALSE(IsRunningQueueLine(ping));
}

}  // namespace
}  // namespace zq
