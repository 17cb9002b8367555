/*
 * Checks the announce store's persistence on a StateStore: per-site channel settings, ping-server
 * method flags, the announcement ledger and owed deliveries. Most tests write through one opened
 * store and read through a fresh StateStore::Open of the same folder, so what they check is what
 * reached disk; PingServerMethods uses an in-memory store instead. Site settings are keyed by site
 * URL, while ledger history and owed deliveries are keyed further by channel and destination. Each
 * test builds its own store, so none depends on rows left by another.
 */
#include "state/announce_store.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "state/announce_owed.h"
#include "state/migrations.h"
#include "state/state_store.h"
#include "support/temp_dir.h"

namespace zq::state {
namespace {

const std::string kSite = "https://blog.example.jp/";

TEST(AnnounceStore, ChannelsOfASiteAreKeptAcrossOpens) {
    test::TempDir dir;
    // Before any save a site has no channels at all: nullopt, not default settings.
    EXPECT_FALSE(LoadSiteChannels(*StateStore::Open(dir.path()), kSite).has_value());
    SiteChannels channels;
    channels.indexnow_on = true;
    channels.indexnow_key = "a1B2-c3D4e5F6g7H8";
    channels.indexnow_key_location = "https://blog.example.jp/blog/key.txt";
    channels.indexnow_endpoint = "https://www.bing.com/indexnow";
    channels.websub_on = false;
    channels.hubs = {"https://hub.example/", "https://websubhub.com/hub"};
    // A topic passed through Sjis, so not plain ASCII, checks that its bytes come back unchanged.
    channels.topic = Sjis("https://blog.example.jp/フィード");
    // Each save and load opens its own store on the folder, so the round trip passes through disk.
    ASSERT_TRUE(SaveSiteChannels(*StateStore::Open(dir.path()), kSite, channels));

    const auto store = StateStore::Open(dir.path());
    const auto loaded = LoadSiteChannels(*store, kSite);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->indexnow_on);
    EXPECT_EQ(loaded->indexnow_key, channels.indexnow_key);
    EXPECT_EQ(loaded->indexnow_key_location, channels.indexnow_key_location);
    EXPECT_EQ(loaded->indexnow_endpoint, channels.indexnow_endpoint);
    EXPECT_FALSE(loaded->websub_on);
    EXPECT_EQ(loaded->hubs, channels.hubs);
    EXPECT_EQ(loaded->topic, channels.topic);

    // What the feed says of its hubs leaves the key alone; a site never set up gets its
    // hubs with WebSub on and IndexNow off.
    ASSERT_TRUE(SaveFeedHubs(*store, kSite, {"https://other.example/hub"}, ""));
    // An unknown site gets a row made from the feed's hubs and topic.
    ASSERT_TRUE(SaveFeedHubs(*store, "https://new.example.jp/", {"https://hub.example/"},
                             "https://new.example.jp/f"));
    EXPECT_EQ(LoadSiteChannels(*store, kSite)->indexnow_key, channels.indexnow_key);
    // The feed's hubs replace the saved list rather than adding to it.
    EXPECT_EQ(LoadSiteChannels(*store, kSite)->hubs, std::vector<std::string>{"https://other.example/hub"});
    const auto all = LoadAllSiteChannels(*store);
    // Two sites: kSite and the one just created.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all.at("https://new.example.jp").websub_on);
    EXPECT_FALSE(all.at("https://new.example.jp").indexnow_on);
    EXPECT_EQ(all.at("https://new.example.jp").topic, "https://new.example.jp/f");
}

TEST(AnnounceStore, PingServerMethods) {
    const auto store = StateStore::InMemory();
    ASSERT_TRUE(MarkExtendedPing(*store, "http://a.example/rpc", true));
    // A fault is remembered even for a server never marked extended.
    ASSERT_TRUE(RememberExtendedPingFault(*store, "http://b.example/rpc"));
    ASSERT_TRUE(RememberExtendedPingFault(*store, "http://a.example/rpc"));
    auto methods = LoadPingServerMethods(*store);
    // Remembering a fault leaves the extended flag set; both flags are held at once.
    EXPECT_TRUE(methods.at("http://a.example/rpc").extended);
    EXPECT_TRUE(methods.at("http://a.example/rpc").faulted);
    EXPECT_TRUE(methods.at("http://b.example/rpc").faulted);
    // Marking it again gives the server another chance at the extended form.
    ASSERT_TRUE(MarkExtendedPing(*store, "http://a.example/rpc", true));
    EXPECT_FALSE(LoadPingServerMethods(*store).at("http://a.example/rpc").faulted);
}

// Builds a ledger row with a fixed IndexNow destination and reason, so rows differ only in site,
// entry, channel, time, status and retry time.
LedgerRow Row(std::string site, std::string url, std::string channel, std::int64_t at,
              std::string_view status, std::int64_t retry_at = 0) {
    LedgerRow row;
    row.site_url = std::move(site);
    row.entry_url = std::move(url);
    row.channel = std::move(channel);
    row.destination = "https://api.indexnow.org/indexnow";
    row.at = at;
    row.status = std::string(status);
    row.reason = Sjis("202 確認待ち");
    row.retry_at = retry_at;
    return row;
}

TEST(AnnounceStore, LedgerKeepsEveryAnnouncement) {
    test::TempDir dir;
    {
        const auto store = StateStore::Open(dir.path());
        // Three rows in one append, one of them for another site that SiteLedger must leave out.
        ASSERT_TRUE(AppendLedger(
            *store, {Row(kSite, kSite + "1", "Ping", 100, kLedgerDone),
                     Row(kSite, kSite + "1", "IndexNow", 101, kLedgerPending),
                     Row("https://other.jp/", "https://other.jp/1", "WebSub", 102, kLedgerFailed)}));
        // Two retries at the same time, 200, appended in order entry 2 then entry 3.
        ASSERT_TRUE(AppendLedger(*store, {Row(kSite, kSite + "2", "IndexNow", 200, kLedgerRetry, 320),
                                          Row(kSite, kSite + "3", "IndexNow", 200, kLedgerRetry, 900)}));
    }
    const auto store = StateStore::Open(dir.path());
    // SiteLedger is newest first: entry 3 (200, appended last), entry 2 (200), the IndexNow row at
    // 101, then the Ping row at 100; the tie at 200 goes to the later append.
    const std::vector<LedgerRow> site = SiteLedger(*store, kSite);
    ASSERT_EQ(site.size(), 4u);
    EXPECT_EQ(site[0].entry_url, kSite + "3");
    EXPECT_EQ(site[3].channel, "Ping");
    EXPECT_EQ(site[2].reason, Sjis("202 確認待ち"));
    EXPECT_EQ(site[2].status, kLedgerPending);
    // A row stored without a retry time reads back 0.
    EXPECT_EQ(site[2].retry_at, 0);
    // WholeLedger covers every site in append order, so its last row is entry 3 with retry time
    // 900.
    EXPECT_EQ(WholeLedger(*store).size(), 5u);
    EXPECT_EQ(WholeLedger(*store)[4].retry_at, 900);

    // What the ledger tells of each URL: the last time it was taken, whether it was refused.
    ASSERT_TRUE(AppendLedger(*store, {Row(kSite, kSite + "2", "IndexNow", 400, kLedgerDone),
                                      Row(kSite, kSite + "2", "IndexNow", 300, kLedgerPending),
                                      Row(kSite, kSite + "4", "IndexNow", 500, kLedgerRefused)}));
    // History is limited to one site, channel and destination, so entry 1's Ping row at 100 is not
    // counted.
    const auto history = LedgerUrlHistory(*store, kSite, "IndexNow", "https://api.indexnow.org/indexnow");
    EXPECT_EQ(history.at(kSite + "1").last_taken, 101);
    // Entry 2 has a retry at 200, done at 400 and pending at 300 appended after it: last_taken is
    // the latest taken time, 400, not the time of the last row appended.
    EXPECT_EQ(history.at(kSite + "2").last_taken, 400);
    // Entry 3 has only a retry row, so it is listed, but with last_taken 0.
    EXPECT_EQ(history.at(kSite + "3").last_taken, 0) << "a retry is not taken";
    EXPECT_TRUE(history.at(kSite + "4").refused);
    EXPECT_FALSE(history.at(kSite + "2").refused);
    // Keys match whole URLs; a trailing space makes a different key.
    EXPECT_FALSE(history.contains(kSite + "1 ")) << "nothing of another URL";
}

TEST(AnnounceStore, OwedDeliveriesKeepTheirEntriesUntilSettled) {
    test::TempDir dir;
    const std::string hub = "https://hub.example/";
    {
        const auto store = StateStore::Open(dir.path());
        ASSERT_TRUE(
            SaveOwedDelivery(*store, {kSite, "WebSub", hub, 1, 100, 1000, "no connection", {"a", "b"}}));
        // A second try adds its entries to those owed and moves the next try.
        ASSERT_TRUE(SaveOwedDelivery(*store, {kSite, "WebSub", hub, 2, 100, 2800, "503", {"b", "c"}}));
        // A delivery with no entries at all is still kept, not dropped.
        ASSERT_TRUE(SaveOwedDelivery(*store, {kSite, "Ping", "http://rpc.example/", 1, 50, 60, "cut", {}}));
    }
    const auto store = StateStore::Open(dir.path());
    const std::vector<OwedDelivery> all = LoadOwedDeliveries(*store);
    ASSERT_EQ(all.size(), 2u);
    // Ping sorts first; both its times, 50 and 60, are below WebSub's 100 and 2800.
    EXPECT_EQ(all[0].channel, "Ping") << "the oldest first";
    EXPECT_TRUE(all[0].entry_ids.empty()) << "a ping for the site's dates";
    const OwedDelivery& websub = all[1];
    EXPECT_EQ(websub.failures, 2);
    EXPECT_EQ(websub.next_try, 2800);
    EXPECT_EQ(websub.reason, "503");
    EXPECT_EQ(websub.entry_ids, (std::vector<std::string>{"a", "b", "c"}));

    // Only the named ids are removed, leaving b.
    ASSERT_TRUE(ForgetOwedEntries(*store, kSite, "WebSub", hub, {"a", "c"}));
    EXPECT_EQ(LoadOwedDelivery(*store, kSite, "WebSub", hub)->entry_ids, std::vector<std::string>{"b"});
    ASSERT_TRUE(ForgetOwedEntries(*store, kSite, "WebSub", hub, {"b"}));
    // Forgetting the last entry deletes the whole delivery, so the load finds nothing.
    EXPECT_FALSE(LoadOwedDelivery(*store, kSite, "WebSub", hub)) << "nothing left owed: gone";
    // A delivery without entries goes only when it is forgotten whole.
    ASSERT_TRUE(ForgetOwedDelivery(*store, kSite, "Ping", "http://rpc.example/"));
    EXPECT_TRUE(LoadOwedDeliveries(*store).empty());
}

}  // namespace
}  // namespace zq::state
