/*
 * Reads and writes the checker's per-feed, per-host and schedule rows, each call wrapped in
 * StateStore::WithOr with the value it returns when the store cannot be used. Site URLs always
 * pass through SiteKey before they reach SQL, so one site's spellings share rows. kFeedColumns
 * lists the nine feed columns once, and ReadFeedState's offsets and SaveFeedState's bindings
 * follow its order.
 */
#include "state/feed_state.h"

#include "core/text/site_key.h"
#include "state/state_store.h"

namespace zq::state {
namespace {

// Column order here is the order ReadFeedState reads and SaveFeedState binds as parameters 3 to
// 11, so change all three together.
constexpr const char* kFeedColumns =
    "etag, last_modified, last_status, last_error, failures, failing_since, checked_at, next_check, gone";

// Reads the nine kFeedColumns values from column first onward: LoadFeedStates passes 2 because
// site_url and feed_url come before them, and LoadFeedState passes 0.
FeedState ReadFeedState(const Statement& s, int first) {
    FeedState f;
    f.etag = s.Text(first);
    f.last_modified = s.Text(first + 1);
    f.last_status = static_cast<int>(s.Int(first + 2));
    f.last_error = s.Text(first + 3);
    f.failures = static_cast<int>(s.Int(first + 4));
    f.failing_since = s.Int(first + 5);
    f.checked_at = s.Int(first + 6);
    f.next_check = s.Int(first + 7);
    f.gone = s.Int(first + 8) != 0;
    return f;
}

}  // namespace

// Gives SiteKey(site_url), a newline, then feed_url as given; only the site part is normalised.
std::string FeedKey(std::string_view site_url, std::string_view feed_url) {
    std::string key = SiteKey(site_url);
    key += '\n';
    key += feed_url;
    return key;
}

std::unordered_map<std::string, FeedState> LoadFeedStates(StateStore& store) {
    using Map = std::unordered_map<std::string, FeedState>;
    return store.WithOr(Map{}, [](Database& db) {
        Map states;
        Statement s = db.Prepare(std::string("SELECT site_url, feed_url, ") + kFeedColumns + " FROM feeds");
        while (s.Step()) states.emplace(FeedKey(s.Text(0), s.Text(1)), ReadFeedState(s, 2));
        return states;
    });
}

std::optional<FeedState> LoadFeedState(StateStore& store, std::string_view site, std::string_view feed_url) {
    const std::string site_url = SiteKey(site);
    return store.WithOr(std::optional<FeedState>{}, [&](Database& db) -> std::optional<FeedState> {
        Statement& s = db.Cached(std::string("SELECT ") + kFeedColumns +
                                 " FROM feeds WHERE site_url = ? AND feed_url = ?");
        s.Bind(1, site_url).Bind(2, feed_url);
        std::optional<FeedState> found;
        if (s.Step()) found = ReadFeedState(s, 0);
        // Reset lets the cached statement be bound and stepped again on the next call.
        s.Reset();
        return found;
    });
}

bool SaveFeedState(StateStore& store, std::string_view site, std::string_view feed_url, const FeedState& f) {
    const std::string site_url = SiteKey(site);
    return store.WithOr(false, [&](Database& db) {
        // INSERT OR REPLACE rewrites the whole (site, feed) row, so every field of f is stored,
        // defaults included.
        db.Cached(std::string("INSERT OR REPLACE INTO feeds (site_url, feed_url, ") + kFeedColumns +
                  ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .Bind(1, site_url)
            .Bind(2, feed_url)
            .Bind(3, f.etag)
            .Bind(4, f.last_modified)
            .Bind(5, f.last_status)
            .Bind(6, f.last_error)
            .Bind(7, f.failures)
            .Bind(8, f.failing_since)
            .Bind(9, f.checked_at)
            .Bind(10, f.next_check)
            .Bind(11, f.gone ? 1 : 0)
            .Run();
        return true;
    });
}

bool MoveFeedState(StateStore& store, std::string_view site, std::string_view old_feed_url,
                   std::string_view new_feed_url) {
    const std::string site_url = SiteKey(site);
    return store.WithOr(false, [&](Database& db) {
        // Both statements share one transaction, which is committed only after both have run.
        Transaction transaction(db);
        // A row already under the new URL is deleted first, or the rename below would clash with
        // the (site_url, feed_url) primary key; the old URL's state wins.
        db.Cached("DELETE FROM feeds WHERE site_url = ?1 AND feed_url = ?2")
            .Bind(1, site_url)
            .Bind(2, new_feed_url)
            .Run();
        db.Cached("UPDATE feeds SET feed_url = ?3 WHERE site_url = ?1 AND feed_url = ?2")
            .Bind(1, site_url)
            .Bind(2, old_feed_url)
            .Bind(3, new_feed_url)
            .Run();
        transaction.Commit();
        return true;
    });
}

std::vector<FailingFeed> FeedsFailingSince(StateStore& store, std::int64_t since) {
    return store.WithOr(std::vector<FailingFeed>{}, [&](Database& db) {
        std::vector<FailingFeed> failing;
        // failing_since > 0 leaves out rows with no start time. Example: with since = 1000, a feed
        // failing since 900 is listed and one failing since 1100 is not.
        Statement& s = db.Cached(
            "SELECT site_url, feed_url, failures, failing_since, last_error FROM feeds "
            "WHERE failures > 0 AND failing_since > 0 AND failing_since <= ?");
        s.Bind(1, since);
        while (s.Step())
            failing.push_back(
                FailingFeed{s.Text(0), s.Text(1), static_cast<int>(s.Int(2)), s.Int(3), s.Text(4)});
        s.Reset();
        return failing;
    });
}

std::unordered_map<std::string, HostWait> LoadHostWaits(StateStore& store, std::int64_t now) {
    using Map = std::unordered_map<std::string, HostWait>;
    return store.WithOr(Map{}, [&](Database& db) {
        Map waits;
        // Waits already over at now stay in the table but are not read.
        Statement& s = db.Cached("SELECT host, not_before, reason FROM hosts WHERE not_before > ?");
        s.Bind(1, now);
        while (s.Step()) waits.emplace(s.Text(0), HostWait{s.Int(1), s.Text(2)});
        s.Reset();
        return waits;
    });
}

bool SaveHostWait(StateStore& store, std::string_view host, const HostWait& wait) {
    return store.WithOr(false, [&](Database& db) {
        db.Cached("INSERT OR REPLACE INTO hosts (host, not_before, reason) VALUES (?, ?, ?)")
            .Bind(1, host)
            .Bind(2, wait.not_before)
            .Bind(3, wait.reason)
            .Run();
        return true;
    });
}

std::int64_t NextScheduledRun(StateStore& store) {
    return store.WithOr(std::int64_t{0}, [](Database& db) {
        Statement& s = db.Cached("SELECT next_run FROM schedule WHERE name = 'check'");
        // The schedule has one row, named 'check' as in SaveNextScheduledRun; with none stored
        // this returns 0.
        const std::int64_t when = s.Step() ? s.Int(0) : 0;
        s.Reset();
        return when;
    });
}

bool SaveNextScheduledRun(StateStore& store, std::int64_t when) {
    return store.WithOr(false, [&](Database& db) {
        db.Cached("INSERT OR REPLACE INTO schedule (name, next_run) VALUES ('check', ?)").Bind(1, when).Run();
        return true;
    });
}

}  // namespace zq::state
