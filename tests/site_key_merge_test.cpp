// A database written before every lookup went through a site's key holds rows of one site
// under several forms of its URL; opening it merges them.
#include <gtest/gtest.h>

#include "state/announce_store.h"
#include "state/entries.h"
#include "state/feed_state.h"
#include "state/migrations.h"
#include "state/sqlite.h"
#include "state/state_store.h"
#include "support/temp_dir.h"

namespace zq::state {
namespace {

// The steps before the site keys: the schema such a database has.
constexpr size_t kStepsBeforeSiteKeys = 4;

void MakeOldDatabase(const std::string& folder, const char* rows) {
    Database db(folder + "/tavimora.db");
    for (size_t i = 0; i < kStepsBeforeSiteKeys; ++i) db.Exec(Migrations()[i].sql);
    db.Exec("PRAGMA user_version=" + std::to_string(kStepsBeforeSiteKeys));
    db.Exec(rows);
}

TEST(SiteKeyMerge, RowsOfOneSiteUnderTwoFormsBecomeOne) {
    test::TempDir dir;
    // The site with its slash got the IndexNow key (the command line kept the form typed),
    // without it the hubs, the entries and the feed's validators (the check's form).
    MakeOldDatabase(dir.path(), R"sql(
INSERT INTO announce_channels (site_url, indexnow_on, indexnow_key, indexnow_endpoint, websub_on, hubs, topic)
    VALUES ('http://127.0.0.1:8080/', 1, 'key-0123456789', 'http://e.example/indexnow', 1, '', '');
INSERT INTO announce_channels (site_url, indexnow_on, indexnow_key, websub_on, hubs, topic)
    VALUES ('http://127.0.0.1:8080', 0, '', 1, 'http://hub.example/', 'http://127.0.0.1:8080/feed');
INSERT INTO entry_sites VALUES ('http://127.0.0.1:8080', 100), ('HTTP://127.0.0.1:8080/', 200);
INSERT INTO entries VALUES ('http://127.0.0.1:8080', 'a', 'http://127.0.0.1:8080/a', 'A', '', '', 1, 0, 10, 10,
    NULL, NULL, 1);
INSERT INTO entries VALUES ('HTTP://127.0.0.1:8080/', 'a', 'http://127.0.0.1:8080/a', 'A', '', '', 1, 0, 5, 5,
    NULL, NULL, 1);
INSERT INTO entries VALUES ('HTTP://127.0.0.1:8080/', 'b', 'http://127.0.0.1:8080/b', 'B', '', '', 2, 0, 20, 20,
    NULL, NULL, 1);
INSERT INTO entry_announcements VALUES ('HTTP://127.0.0.1:8080/', 'a', 'ping', 30);
INSERT INTO feeds (site_url, feed_url, etag) VALUES ('http://127.0.0.1:8080/', 'http://127.0.0.1:8080/feed', '"x"');
INSERT INTO announce_ledger (site_url, entry_url, channel, destination, at, status)
    VALUES ('http://127.0.0.1:8080/', 'http://127.0.0.1:8080/a', 'IndexNow', 'http://e.example/indexnow', 40, 'done');
INSERT INTO announce_channels (site_url, indexnow_on, indexnow_key) VALUES ('http://other.example', 1, 'other-key-123');
)sql");

    OpenReport report;
    const auto store = StateStore::Open(dir.path(), &report);
    EXPECT_FALSE(report.set_aside) << report.reason;

    const auto all = LoadAllSiteChannels(*store);
    ASSERT_EQ(all.size(), 2u);
    const SiteChannels& merged = all.at("http://127.0.0.1:8080");
    EXPECT_TRUE(merged.indexnow_on);
    EXPECT_EQ(merged.indexnow_key, "key-0123456789");
    EXPECT_EQ(merged.indexnow_endpoint, "http://e.example/indexnow");
    EXPECT_EQ(merged.hubs, std::vector<std::string>{"http://hub.example/"});
    EXPECT_EQ(merged.topic, "http://127.0.0.1:8080/feed");
    EXPECT_EQ(all.at("http://other.example").indexnow_key, "other-key-123");

    // Either form finds the one site: its entries (the one announced under the other form
    // stays announced), its feed's validators, its ledger.
    for (const char* form : {"http://127.0.0.1:8080", "HTTP://127.0.0.1:8080/"}) {
        SCOPED_TRACE(form);
        const std::vector<PendingEntry> pending = PendingEntries(*store, form);
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending.front().id, "b");
        EXPECT_EQ(LoadFeedState(*store, form, "http://127.0.0.1:8080/feed").value_or(FeedState{}).etag,
                  "\"x\"");
        EXPECT_EQ(SiteLedger(*store, form).size(), 1u);
    }
    EXPECT_EQ(SitesWithEntries(*store), std::vector<std::string>{"http://127.0.0.1:8080"});
    EXPECT_TRUE(PendingEntries(*store, "http://127.0.0.1:8081/").empty());  // another port, another site
}

}  // namespace
}  // namespace zq::state
