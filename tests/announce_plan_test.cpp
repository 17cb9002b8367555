/*
 * Tests how announcements, meaning update pings, IndexNow submissions and WebSub publishes, are
 * planned from a state store and how each task's verdict is written back. PlanAnnouncements reads
 * the site's remembered entries, saved channels, ledger and owed deliveries. It returns tasks plus
 * lists of refused, given-up and already-pinged sites. RecordTaskVerdict writes a result back, and
 * the next plan reads it, so tests alternate plan and record while moving the clock forward. A dry
 * run plans without writing. The later tests make real requests to local HTTP servers to cover
 * back-off, Retry-After, permanent refusals and key files.
 */
#include "announce/announce_plan.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <tuple>

#include "announce/announce_request.h"
#include "announce/announce_task.h"
#include "core/text/light_strings.h"
#include "core/text/site_key.h"
#include "ping/ping_queue.h"
#include "platform/http_client.h"
#include "state/announce_owed.h"
#include "state/entries.h"
#include "state/server_records.h"
#include "state/state_store.h"
#include "support/announce_peers.h"
#include "support/local_http_server.h"
#include "support/ping_replies.h"

namespace zq {
namespace {

constexpr const char* kSite = "https://blog.example/";
constexpr const char* kServerA = "https://ping-a.example/rpc";
constexpr const char* kServerB = "https://ping-b.example/rpc";
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kStart = 1780272000;  // 2026/06/01 00:00 UTC

// Every entry links under kSite and has the same non-zero content hash.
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
    // The first remember, with only "old" at kStart, sets the baseline so "old" is never news. The
    // second puts the given ids in front of "old" and marks them first seen at seen_at.
    auto store = state::StateStore::InMemory();
    state::RememberEntries(*store, kSite, {E("old")}, {kStart, 0}, false);
    std::vector<state::Entry> feed{E("old")};
    for (const std::string& id : ids) feed.insert(feed.begin(), E(id));
    state::RememberEntries(*store, kSite, feed, {seen_at, 0}, false);
    return store;
}

// Positional fields: name, site URL, feed URL, ping servers, and an empty list of edited posts.
SiteToAnnounce Site(std::vector<std::string> servers = {}) {
    return SiteToAnnounce{"blog", kSite, std::string(kSite) + "feed", std::move(servers), {}};
}

// Turns each task into "<channel> <destination>", in plan order, so whole plans compare as string
// lists.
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
    // An ASSERT here only leaves this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(state::SaveSiteChannels(store, kSite, channels));
}

TEST(AnnouncePlan, EachServerGetsTheNewPostsItHasNotHad) {
    const auto store = StoreWithNews({"new"}, kStart + kHour);
    const std::int64_t now = kStart + 2 * kHour;
    // A run cut between the site's two pings: only the second server is owed.
    ASSERT_TRUE(state::RecordAnnounced(*store, kSite, {"new"},
                                       DestinationChannel(AnnounceChannel::Ping, kServerA), now));
    // The ping to server A is recorded as announced for "new", so only server B gets a task; false
    // means a real run.
    AnnouncePlan plan = PlanAnnouncements(*store, {Site({kServerA, kServerB})}, now, false);
    EXPECT_EQ(Destinations(plan), Strings{std::string("Ping ") + kServerB});
    ASSERT_EQ(plan.tasks.size(), 1u);
    EXPECT_EQ(plan.tasks[0].check_url, std::string(kSite) + "new");
    EXPECT_TRUE(plan.already_pinged.empty());

    // Cut after both pings but before the site's record: nothing is sent, the site is
    // recorded as pinged.
    ASSERT_TRUE(state::RecordAnnounced(*store, kSite, {"new"},
                                       DestinationChannel(AnnounceChannel::Ping, kServerB), now));
    // In a dry run the site is listed as already pinged, yet its entry stays pending. The real
    // plan that follows clears it, so planning itself records the site once every server has the
    // entry.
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
    // The cases straddle a 48-hour window measured from when the entry was first seen. Channels
    // switched on later still cover entries seen 1 or 47 hours before, but not 49.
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
    // The edited post is not new, yet it reaches IndexNow and the hub. Its IndexNow batch holds
    // only the edited URL.
    const AnnouncePlan plan = PlanAnnouncements(*store, {site}, kStart + 2 * kHour, false);
    EXPECT_EQ(Destinations(plan),
              (Strings{"IndexNow https://search.example/indexnow", "WebSub https://hub.example/"}));
    for (const AnnounceTask& t : plan.tasks) {
        if (t.channel != AnnounceChannel::IndexNow) continue;
        EXPECT_EQ(t.batch.urls, Strings{std::string(kSite) + "old"});
    }
}

// A site on localhost with IndexNow on and no endpoint saved, so the endpoint is public and the
// post is refused. The dry run reports the refusal without writing the ledger. The real run writes
// one refused row, and after that the refusal is not reported again.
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

// For RetryLater the exchange is Cut when cut is set, otherwise NoConnection. The ping-server test
// below shows a cut task is owed again at once, while a lost connection waits out the back-off.
TaskResult Verdict(AnnounceOutcome outcome, long retry_after_s = 0, bool cut = false) {
    TaskResult result;
    result.verdict.outcome = outcome;
    result.verdict.retry_after_s = retry_after_s;
    result.verdict.cut = cut;
    result.verdict.message = "m";
    if (outcome == AnnounceOutcome::RetryLater)
        result.verdict.exchange = cut ? RequestOutcome::Cut : RequestOutcome::NoConnection;
    return result;
}

// Judges every task of the plan alike, as the sender would record them.
void RecordAll(state::StateStore& store, const AnnouncePlan& plan, const TaskResult& result,
               std::int64_t now) {
    for (const AnnounceTask& task : plan.tasks) RecordTaskVerdict(store, task, result, now);
}

std::vector<std::string> Statuses(state::StateStore& store, const std::string& site = kSite) {
    std::vector<std::string> statuses;
    // Keeps the ledger rows whose site matches SiteKey(site), as "channel status" in ledger order.
    for (const state::LedgerRow& row : state::WholeLedger(store))
        if (row.site_url == SiteKey(site)) statuses.push_back(row.channel + " " + row.status);
    return statuses;
}

TEST(AnnouncePlan, BackOffDoublesFromAQuarterOfAnHourAndObeysRetryAfter) {
    // Each tuple is (failures, Retry-After asked, wait). The wait starts at 900 s and doubles per
    // failure, capped at 86400. For example, 8 failures would give 900·2^7 = 115200, cut to 86400.
    // A longer Retry-After wins (7200 after one failure), a shorter one does not (60 after three
    // stays 3600).
    const std::vector<std::tuple<int, long, std::int64_t>> cases = {
        {1, 0, 900},   {2, 0, 1800},  {3, 0, 3600},  {1, 7200, 7200},
        {3, 60, 3600}, {8, 0, 86400}, {40, 0, 86400}};
    for (const auto& [failures, asked, wait] : cases)
        EXPECT_EQ(BackoffS(failures, asked), wait) << failures << " failures, asked " << asked;
}

TEST(AnnouncePlan, NoVerdictLeavesItOwedUntilTheBackOffPasses) {
    const auto store = StoreWithNews({"new"}, kStart + kHour);
    ASSERT_NO_FATAL_FAILURE(TurnOnIndexNowAndHub(*store));
    const Strings both{"IndexNow https://search.example/indexnow", "WebSub https://hub.example/"};
    std::int64_t now = kStart + 2 * kHour;
    AnnouncePlan plan = PlanAnnouncements(*store, {Site()}, now, false);
    ASSERT_EQ(Destinations(plan), both);
    RecordAll(*store, plan, Verdict(AnnounceOutcome::RetryLater), now);
    EXPECT_EQ(Statuses(*store), (Strings{"IndexNow retry", "WebSub retry"}));
    // The first retry row is due 900 s later, the back-off for one failure.
    EXPECT_EQ(state::WholeLedger(*store)[0].retry_at, now + 900);

    EXPECT_TRUE(PlanAnnouncements(*store, {Site()}, now + 60, false).tasks.empty()) << "backing off";
    EXPECT_TRUE(PlanAnnouncements(*store, {Site()}, now + 899, false).tasks.empty());
    now += 900;
    plan = PlanAnnouncements(*store, {Site()}, now, false);
    // Planning the same moment twice gives the same tasks, so only a recorded verdict ends a debt.
    ASSERT_EQ(Destinations(plan), both) << "planning takes nothing: what is owed is planned again";
    EXPECT_EQ(Destinations(PlanAnnouncements(*store, {Site()}, now, false)), both);
    // A second try without a verdict waits twice as long; a Retry-After asking longer wins.
    RecordTaskVerdict(*store, plan.tasks[0], Verdict(AnnounceOutcome::RetryLater), now);
    // Both tasks now have a second failure, a 1800 s back-off. WebSub asked for 3 hours, which
    // beats 1800, so at now+1800 only IndexNow is due.
    RecordTaskVerdict(*store, plan.tasks[1], Verdict(AnnounceOutcome::RetryLater, 3 * kHour), now);
    EXPECT_TRUE(PlanAnnouncements(*store, {Site()}, now + 1799, false).tasks.empty());
    EXPECT_EQ(Destinations(PlanAnnouncements(*store, {Site()}, now + 1800, false)),
              Strings{"IndexNow https://search.example/indexnow"});
    now += 3 * kHour;
    plan = PlanAnnouncements(*store, {Site()}, now, false);
    // By now+3h both are due: IndexNow's 1800 s and WebSub's 3 hours have passed.
    ASSERT_EQ(Destinations(plan), both);
    // The answer ends the debt: nothing more is planned, and a 429 after it starts no chain.
    RecordAll(*store, plan, Verdict(AnnounceOutcome::Done), now);
    EXPECT_TRUE(PlanAnnouncements(*store, {Site()}, now + kHour, false).tasks.empty());
    EXPECT_TRUE(state::LoadOwedDeliveries(*store).empty());
}

TEST(AnnouncePlan, OwedLongerThanTwoDaysIsGivenUpWithOneLedgerRow) {
    const auto store = StoreWithNews({"new"}, kStart + kHour);
    ASSERT_NO_FATAL_FAILURE(TurnOnIndexNowAndHub(*store));
    const std::int64_t now = kStart + 2 * kHour;
    RecordAll(*store, PlanAnnouncements(*store, {Site()}, now, false), Verdict(AnnounceOutcome::RetryLater),
              now);
    const std::int64_t seen = kStart + kHour;

    // kOwedForS counts from when the entry was first seen, and the boundary itself still plans;
    // one second later both deliveries are given up.
    EXPECT_EQ(PlanAnnouncements(*store, {Site()}, seen + kOwedForS, true).tasks.size(), 2u)
        << "the last chance";
    AnnouncePlan dry = PlanAnnouncements(*store, {Site()}, seen + kOwedForS + 1, true);
    EXPECT_TRUE(dry.tasks.empty());
    EXPECT_EQ(dry.given_up_rows.size(), 2u);
    EXPECT_EQ(state::WholeLedger(*store).size(), 2u) << "a dry run writes nothing";

    const AnnouncePlan plan = PlanAnnouncements(*store, {Site()}, seen + kOwedForS + 1, false);
    EXPECT_TRUE(plan.tasks.empty());
    ASSERT_EQ(plan.given_up_rows.size(), 2u);
    // The given-up row carries the last recorded reason, here the verdict message "m".
    EXPECT_NE(plan.given_up_rows[0].reason.find("m"), std::string::npos) << "the last reason is told";
    EXPECT_EQ(Statuses(*store),
              (Strings{"IndexNow retry", "WebSub retry", "IndexNow given_up", "WebSub given_up"}));
    // Given-up deliveries leave nothing owed, so later plans add no rows.
    EXPECT_TRUE(PlanAnnouncements(*store, {Site()}, seen + kOwedForS + kHour, false).given_up_rows.empty());
    EXPECT_EQ(state::WholeLedger(*store).size(), 4u);
    EXPECT_TRUE(state::LoadOwedDeliveries(*store).empty());
}

// Server A's failed ping stays owed even after the site is stamped as pinged, and the later plans
// list no servers at all. A cut is owed again at once, a lost connection after 900 s.
TEST(AnnouncePlan, APingServerThatGaveNoVerdictIsOwedItEvenWhenTheSiteIsNoLongerChanged) {
    struct Case {
        const char* name;
        TaskResult result;
        std::int64_t retried_after;
    };
    const Case cases[] = {
        {"cut by the user: again at the next send", Verdict(AnnounceOutcome::RetryLater, 0, true), 0},
        {"no connection: after the back-off", Verdict(AnnounceOutcome::RetryLater), 900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = StoreWithNews({"new"}, kStart + kHour);
        const std::int64_t now = kStart + 2 * kHour;
        AnnouncePlan plan = PlanAnnouncements(*store, {Site({kServerA, kServerB})}, now, false);
        ASSERT_EQ(plan.tasks.size(), 2u);
        RecordTaskVerdict(*store, plan.tasks[0], c.result, now);
        RecordTaskVerdict(*store, plan.tasks[1], Verdict(AnnounceOutcome::Done), now);
        // The front end records the site as pinged once each server has its verdict.
        ASSERT_TRUE(state::RecordAnnounced(*store, kSite, {"new"}, state::kUpdatePingChannel, now));
        if (c.retried_after > 0) {
            // With a back-off pending, the same moment plans nothing.
            EXPECT_TRUE(PlanAnnouncements(*store, {Site()}, now, false).tasks.empty());
        }
        plan = PlanAnnouncements(*store, {Site()}, now + c.retried_after, false);
        ASSERT_EQ(Destinations(plan), Strings{std::string("Ping ") + kServerA});
        EXPECT_EQ(plan.tasks[0].check_url, std::string(kSite) + "new");
        RecordAll(*store, plan, Verdict(AnnounceOutcome::Done), now + c.retried_after);
        EXPECT_TRUE(PlanAnnouncements(*store, {Site()}, now + kHour, false).tasks.empty());
    }
}

TEST(AnnouncePlan, AServerThatDoesNotAnswerIsNotTriedAgain) {
    const auto store = StoreWithNews({"new"}, kStart + kHour);
    const std::int64_t now = kStart + 2 * kHour;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(
            state::RecordServerVerdict(*store, kServerA, {RequestOutcome::TimedOut, 0, "silent", now - 100}));
    const AnnouncePlan plan = PlanAnnouncements(*store, {Site({kServerA})}, now, false);
    ASSERT_EQ(plan.tasks.size(), 1u);
    TaskResult silent = Verdict(AnnounceOutcome::RetryLater);
    silent.verdict.exchange = RequestOutcome::TimedOut;
    // The fifth timeout gives the delivery up at once. It leaves nothing owed, and the entry is no
    // longer pending for that server's ping channel.
    const auto rows = RecordTaskVerdict(*store, plan.tasks[0], silent, now);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, state::kLedgerGivenUp) << "its fifth silence in a row: given up at once";
    EXPECT_TRUE(state::LoadOwedDeliveries(*store).empty());
    EXPECT_TRUE(
        state::PendingEntries(*store, kSite, DestinationChannel(AnnounceChannel::Ping, kServerA)).empty());
}

TEST(AnnouncePlan, ARefusalThatDoesNotHealIsRecordedOnce) {
    const auto store = StoreWithNews({"new"}, kStart + kHour);
    ASSERT_NO_FATAL_FAILURE(TurnOnIndexNowAndHub(*store));
    const std::int64_t now = kStart + 2 * kHour;
    // Failed is final: no later plan within 47 hours sends again, and the ledger keeps just the
    // two failed rows.
    RecordAll(*store, PlanAnnouncements(*store, {Site()}, now, false), Verdict(AnnounceOutcome::Failed), now);
    EXPECT_EQ(Statuses(*store), (Strings{"IndexNow failed", "WebSub failed"}));
    for (const std::int64_t later : {now + kHour, now + 3 * kHour, now + 47 * kHour})
        EXPECT_TRUE(PlanAnnouncements(*store, {Site()}, later, false).tasks.empty());
    EXPECT_EQ(state::WholeLedger(*store).size(), 2u);
}

TEST(AnnouncePlan, AnEditedUrlGoesAtMostOnceADay) {
    const auto store = StoreWithNews({}, kStart + kHour);
    ASSERT_NO_FATAL_FAILURE(TurnOnIndexNowAndHub(*store));
    SiteToAnnounce edited = Site();
    edited.edited = {{std::string(kSite) + "old", "title old", "old"}};
    const Strings both{"IndexNow https://search.example/indexnow", "WebSub https://hub.example/"};
    std::int64_t now = kStart + 2 * kHour;
    int sent = 0;
    // A feed whose entry changes at every fetch, checked every quarter of an hour for two days.
    for (int check = 0; check < 2 * 24 * 4; ++check, now += 900) {
        const AnnouncePlan plan = PlanAnnouncements(*store, {edited}, now, false);
        if (plan.tasks.empty()) continue;
        EXPECT_EQ(Destinations(plan), both);
        RecordAll(*store, plan, Verdict(AnnounceOutcome::Done), now);
        ++sent;
    }
    EXPECT_EQ(sent, 2) << "once a day";
}

TEST(AnnouncePlan, ANewUrlTakenLessThanTenMinutesAgoWaits) {
    const auto store = StoreWithNews({"new"}, kStart + kHour);
    ASSERT_NO_FATAL_FAILURE(TurnOnIndexNowAndHub(*store));
    const std::int64_t now = kStart + 2 * kHour;
    // The same URL went out a moment ago (under another id, say).
    state::LedgerRow row = AnnouncementRow(kSite, std::string(kSite) + "new", AnnounceChannel::IndexNow,
                                           "https://search.example/indexnow", now - 60, "done", "200 OK");
    ASSERT_TRUE(state::AppendLedger(*store, {row}));
    EXPECT_EQ(Destinations(PlanAnnouncements(*store, {Site()}, now, false)),
              Strings{"WebSub https://hub.example/"});
    EXPECT_EQ(Destinations(PlanAnnouncements(*store, {Site()}, now + 540, false)).size(), 2u) << "still owed";
}

TEST(AnnouncePlan, PrivateAddressesAreRefusedOnceWithAReason) {
    struct Case {
        const char* name;
        std::string site;
        std::vector<std::string> servers;
        std::vector<std::string> hubs;
        Strings refused;
    };
    // In the first case a public site names a private hub. In the second a private site has no new
    // entry after the baseline, yet its ping to a public server is refused and the site is stamped
    // as pinged. Each case writes exactly one ledger row.
    const Case cases[] = {
        {"a public site's feed naming a private hub",
         kSite,
         {},
         {"http://192.168.1.20/hub"},
         Strings{"WebSub http://192.168.1.20/hub"}},
        {"a private site changed by its dates alone",
         "http://192.168.1.5/",
         {kServerA},
         {},
         Strings{std::string("Ping ") + kServerA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = state::StateStore::InMemory();
        state::Entry post = E("new");
        post.link = c.site + "new";
        state::RememberEntries(*store, c.site, {}, {kStart, 0}, false);
        // Only the hub case remembers a post and saves channels; the ping case relies on its
        // server list.
        if (!c.hubs.empty()) {
            state::RememberEntries(*store, c.site, {post}, {kStart + kHour, 0}, false);
            state::SiteChannels channels;
            channels.hubs = c.hubs;
            ASSERT_TRUE(state::SaveSiteChannels(*store, c.site, channels));
        }
        const SiteToAnnounce to{"blog", c.site, c.site + "feed", c.servers, {}};
        const std::int64_t now = kStart + 2 * kHour;
        const AnnouncePlan plan = PlanAnnouncements(*store, {to}, now, false);
        EXPECT_TRUE(plan.tasks.empty());
        Strings refused;
        for (const AnnounceRefusal& r : plan.refused) {
            refused.push_back(std::string(ChannelName(r.channel)) + " " + r.destination);
            EXPECT_FALSE(r.reason.empty());
        }
        EXPECT_EQ(refused, c.refused);
        if (!c.servers.empty()) {
            EXPECT_EQ(plan.already_pinged, Strings{c.site}) << "stamped: this change is done";
        }
        const size_t rows = state::WholeLedger(*store).size();
        EXPECT_EQ(rows, 1u);
        const AnnouncePlan again = PlanAnnouncements(*store, {to}, now + kHour, false);
        EXPECT_TRUE(again.refused.empty());
        EXPECT_EQ(state::WholeLedger(*store).size(), rows) << "the ledger does not grow";
    }
}

// Sends as the sender does, each request judged and recorded at now. Returns the number
// of requests.
size_t SendAt(state::StateStore& store, const std::vector<SiteToAnnounce>& sites, std::int64_t now) {
    // PerformAnnounceTask makes the real request and its verdict is recorded at the same now.
    // Raising now across calls steps through back-off.
    const AnnouncePlan plan = PlanAnnouncements(store, sites, now, false);
    for (const AnnounceTask& task : plan.tasks)
        RecordTaskVerdict(store, task, PerformAnnounceTask(task), now);
    return plan.tasks.size();
}

// A receiver of IndexNow submissions and hub publishes that counts them and answers as
// told: the statuses of its first answers in turn, then 200 (IndexNow) or 204 (hub).
class CountingReceiver {
public:
    explicit CountingReceiver(std::vector<int> first_answers = {}, int port = 0)
        : first_answers_(std::move(first_answers)) {
        // GET and POST on /indexnow count alike and default to 200, while POST /hub defaults to
        // 204.
        const auto routes = [this](httplib::Server& server) {
            const auto endpoint = [this](const httplib::Request&, httplib::Response& res) {
                Answer(res, 200);
            };
            server.Get("/indexnow", endpoint);
            server.Post("/indexnow", endpoint);
            server.Post("/hub",
                        [this](const httplib::Request&, httplib::Response& res) { Answer(res, 204); });
        };
        // Port 0 lets the server choose. A given port lets a test start the receiver where it
        // earlier found nothing listening.
        server_ = port ? std::make_unique<test::LocalHttpServer>(routes, port)
                       : std::make_unique<test::LocalHttpServer>(routes);
    }
    std::string Url(std::string_view path) const { return server_->Url(path); }
    int received() const { return received_.load(); }

private:
    void Answer(httplib::Response& res, int otherwise) {
        // The post-increment on the atomic gives each concurrent request its own n. The nth
        // request takes first_answers_[n] while the list lasts, then the default.
        const int n = received_++;
        res.status = n < static_cast<int>(first_answers_.size()) ? first_answers_[n] : otherwise;
        // Every 429 asks for 1200 s, longer than the first 900 s back-off.
        if (res.status == 429) res.set_header("Retry-After", "1200");
    }

    const std::vector<int> first_answers_;
    std::atomic<int> received_{0};
    std::unique_ptr<test::LocalHttpServer> server_;
};

constexpr const char* kLocalSite = "http://127.0.0.1/blog/";

// A site on this machine with a new post, announced to IndexNow at endpoint and, when
// given, to hub.
std::unique_ptr<state::StateStore> LocalSiteWithNews(const std::string& endpoint, const std::string& hub) {
    auto store = state::StateStore::InMemory();
    state::Entry post = E("new");
    post.link = std::string(kLocalSite) + "new";
    state::RememberEntries(*store, kLocalSite, {}, {kStart, 0}, false);
    state::RememberEntries(*store, kLocalSite, {post}, {kStart + kHour, 0}, false);
    state::SiteChannels channels;
    channels.indexnow_on = true;
    channels.indexnow_key = "a1B2-c3D4e5F6g7H8";
    channels.indexnow_endpoint = endpoint;
    if (!hub.empty()) channels.hubs = {hub};
    state::SaveSiteChannels(*store, kLocalSite, channels);
    return store;
}

const SiteToAnnounce kLocal{"local", kLocalSite, std::string(kLocalSite) + "feed", {}, {}};

TEST(AnnounceDelivery, ReceiversThatRefusedConnectionsGetItOnceTheyAnswer) {
    // Nobody listens on this port at first. Later the receiver is started on the same port, so the
    // owed deliveries reach it.
    const int port = test::ClosedPort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const auto store = LocalSiteWithNews(base + "/indexnow", base + "/hub");
    const std::int64_t now = kStart + 2 * kHour;
    EXPECT_EQ(SendAt(*store, {kLocal}, now), 2u) << "nobody listens";
    EXPECT_EQ(Statuses(*store, kLocalSite), (Strings{"IndexNow retry", "WebSub retry"}));
    EXPECT_EQ(SendAt(*store, {kLocal}, now + 60), 0u) << "backing off";

    CountingReceiver receiver({}, port);
    // At the end of the 900 s back-off both owed deliveries go exactly once, and later sends find
    // nothing owed. The retry rows stay in the ledger next to the done ones.
    EXPECT_EQ(SendAt(*store, {kLocal}, now + 900), 2u);
    EXPECT_EQ(receiver.received(), 2) << "one submission, one publish";
    EXPECT_EQ(SendAt(*store, {kLocal}, now + 2000), 0u);
    EXPECT_EQ(SendAt(*store, {kLocal}, now + 5 * kHour), 0u);
    EXPECT_EQ(receiver.received(), 2);
    EXPECT_EQ(Statuses(*store, kLocalSite),
              (Strings{"IndexNow retry", "WebSub retry", "IndexNow done", "WebSub done"}));
}

TEST(AnnounceDelivery, TooManyRequestsThenAnAnswerDeliversOnceWithoutAChain) {
    CountingReceiver receiver({429});
    const auto store = LocalSiteWithNews(receiver.Url("/indexnow"), "");
    const std::int64_t now = kStart + 2 * kHour;
    EXPECT_EQ(SendAt(*store, {kLocal}, now), 1u);
    // Retry-After asked for 20 minutes: longer than the first back-off, so it rules.
    EXPECT_EQ(SendAt(*store, {kLocal}, now + 900), 0u);
    // The 429 set the wait to 1200 s; the second request gets 200 and ends the debt, giving two
    // requests in all.
    EXPECT_EQ(SendAt(*store, {kLocal}, now + 1200), 1u);
    for (const std::int64_t later : {now + 1300, now + 3 * kHour, now + 30 * kHour})
        EXPECT_EQ(SendAt(*store, {kLocal}, later), 0u);
    EXPECT_EQ(receiver.received(), 2);
    EXPECT_EQ(Statuses(*store, kLocalSite), (Strings{"IndexNow retry", "IndexNow done"}));
}

TEST(AnnounceDelivery, PermanentRefusalsAreRecordedOnceAndNotSentAgain) {
    // Each of these statuses is final: one request, one failed row, nothing resent up to 40 hours
    // later.
    for (const int status : {400, 422, 404, 410}) {
        SCOPED_TRACE(status);
        CountingReceiver receiver({status});
        const auto store = LocalSiteWithNews(receiver.Url("/indexnow"), "");
        const std::int64_t now = kStart + 2 * kHour;
        EXPECT_EQ(SendAt(*store, {kLocal}, now), 1u);
        for (const std::int64_t later : {now + 900, now + 5 * kHour, now + 40 * kHour})
            EXPECT_EQ(SendAt(*store, {kLocal}, later), 0u);
        EXPECT_EQ(receiver.received(), 1);
        EXPECT_EQ(Statuses(*store, kLocalSite), Strings{"IndexNow failed"});
    }
}

TEST(AnnounceDelivery, PostsWaitForAKeyFileNotUploadedYet) {
    test::AnnouncePeers peers;
    const std::string site = peers.SiteUrl("");
    const std::string key = "later-key-0123456789";
    auto store = state::StateStore::InMemory();
    state::Entry post = E("new");
    post.link = site + "new";
    state::RememberEntries(*store, site, {}, {kStart, 0}, false);
    state::RememberEntries(*store, site, {post}, {kStart + kHour, 0}, false);
    state::SiteChannels channels;
    channels.indexnow_on = true;
    channels.indexnow_key = key;
    channels.indexnow_key_location = peers.SiteUrl("key.txt");
    channels.indexnow_endpoint = peers.EndpointUrl("200");
    ASSERT_TRUE(state::SaveSiteChannels(*store, site, channels));
    const SiteToAnnounce to{"peers", site, site + "feed", {}, {}};
    const std::int64_t now = kStart + 2 * kHour;

    // The first request fails while the key file is absent and is kept as a retry. The file is
    // then put at the stored key location with no trailing newline, and the retry after 900 s is
    // done. The peers keep a record per request, and the second shows status 200.
    EXPECT_EQ(SendAt(*store, {to}, now), 1u);
    EXPECT_EQ(Statuses(*store, site), Strings{"IndexNow retry"}) << "403 KeyNotFound: kept, not refused";
    peers.PutSiteFile("key.txt", key);
    EXPECT_EQ(SendAt(*store, {to}, now + 900), 1u);
    EXPECT_EQ(SendAt(*store, {to}, now + 3 * kHour), 0u);
    EXPECT_EQ(Statuses(*store, site), (Strings{"IndexNow retry", "IndexNow done"}));
    const std::vector<std::string> records = peers.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[1].find("\"status\": 200"), std::string::npos) << records[1];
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

    // Both passes share one store. For the ping pass the site ledger also holds the hub's row from
    // the first pass, hence the expected two rows.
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
        // Only this task's rows are checked, since the hub's row from the earlier pass remains.
        std::erase_if(ledger, [&](const state::LedgerRow& r) { return r.destination != task.destination; });
        ASSERT_EQ(ledger.size(), 1u);
        EXPECT_EQ(ledger[0].status, state::kLedgerDone);
        // Perform has written the done row, but the callback only fires inside Judge.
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
    // A ping line is the server, the site name and the site URL, separated by tabs.
    const std::string ping = std::string(kServerA) + "\tblog\t" + kSite;
    LightStrings queue("\t");
    queue.Add(announce);
    queue.Add(ping);
    std::string line;
    // The predicate accepts every line, so lines are taken in the order they were added: the
    // announcement, then the ping.
    ASSERT_TRUE(TakeWaitingLine(
        queue, [](std::string_view) { return true; }, line));
    EXPECT_EQ(line, announce);
    ASSERT_TRUE(TakeWaitingLine(
        queue, [](std::string_view) { return true; }, line));
    EXPECT_EQ(line, ping);
    // Taken lines stay in the queue as running lines. Removing one drops it from both the running
    // count and the queue.
    EXPECT_EQ(RunningLineCount(queue), 2);
    RemoveRunningLine(queue, announce);
    EXPECT_EQ(RunningLineCount(queue), 1);
    EXPECT_EQ(queue.Count(), 1);
    // The plain lines as added are not running lines, so a taken line is held in another form.
    EXPECT_FALSE(IsRunningQueueLine(announce));
    EXPECT_FALSE(IsRunningQueueLine(ping));
}

}  // namespace
}  // namespace zq
