/*
 * Keeps, in the state database, the announcements owed to a channel destination. announce_owed
 * holds one row per (site_url, channel, destination) with its failure count, since, next_try and
 * reason, and announce_owed_entries lists the entry ids that key still owes. Every public function
 * passes the site through SiteKey first, so saves, loads and deletes meet on the same key. Saving
 * upserts the debt and adds ids. Forgetting ids drops the debt once none remain. LoadOwedEntries
 * and LedgerUrlHistory read the entries and the ledger behind a debt.
 */
#include "state/announce_owed.h"

#include <algorithm>

#include "core/text/site_key.h"
#include "state/state_store.h"

namespace zq::state {
namespace {

// Appends the ids in rowid order, that is in the order they were saved, so owed should come in
// with an empty list.
void ReadOwedEntryIds(Database& db, OwedDelivery& owed) {
    Statement& s = db.Cached(
        "SELECT entry_id FROM announce_owed_entries WHERE site_url = ? AND channel = ? AND destination = ? "
        "ORDER BY rowid");
    s.Bind(1, owed.site_url).Bind(2, owed.channel).Bind(3, owed.destination);
    while (s.Step()) owed.entry_ids.push_back(s.Text(0));
    s.Reset();
}

// ReadOwed reads these columns by index, so both must change together.
constexpr const char* kOwedColumns = "site_url, channel, destination, failures, since, next_try, reason";

OwedDelivery ReadOwed(const Statement& s) {
    OwedDelivery owed;
    owed.site_url = s.Text(0);
    owed.channel = s.Text(1);
    owed.destination = s.Text(2);
    owed.failures = static_cast<int>(s.Int(3));
    owed.since = s.Int(4);
    owed.next_try = s.Int(5);
    owed.reason = s.Text(6);
    return owed;
}

// Deletes the debt row and all of its ids. Callers run it inside their own transaction, so the two
// tables change together.
void DeleteOwed(Database& db, std::string_view site_url, std::string_view channel,
                std::string_view destination) {
    for (const char* table : {"announce_owed", "announce_owed_entries"})
        db.Cached(std::string("DELETE FROM ") + table +
                  " WHERE site_url = ? AND channel = ? AND destination = ?")
            .Bind(1, site_url)
            .Bind(2, channel)
            .Bind(3, destination)
            .Run();
}

}  // namespace

// Sorts oldest since first, then by the key, so debts with equal times come back in a fixed order.
// The ids are fetched for each debt once all rows are read.
std::vector<OwedDelivery> LoadOwedDeliveries(StateStore& store) {
    return store.WithOr(std::vector<OwedDelivery>{}, [&](Database& db) {
        std::vector<OwedDelivery> all;
        Statement s = db.Prepare(std::string("SELECT ") + kOwedColumns +
                                 " FROM announce_owed ORDER BY since, site_url, channel, destination");
        while (s.Step()) all.push_back(ReadOwed(s));
        for (OwedDelivery& owed : all) ReadOwedEntryIds(db, owed);
        return all;
    });
}

std::optional<OwedDelivery> LoadOwedDelivery(StateStore& store, std::string_view site,
                                             std::string_view channel, std::string_view destination) {
    // The key is built with SiteKey, as SaveOwedDelivery stores it, so a site given in another
    // form still finds its row.
    const std::string site_url = SiteKey(site);
    return store.WithOr(std::optional<OwedDelivery>{}, [&](Database& db) {
        Statement& s =
            db.Cached(std::string("SELECT ") + kOwedColumns +
                      " FROM announce_owed WHERE site_url = ? AND channel = ? AND destination = ?");
        s.Bind(1, site_url).Bind(2, channel).Bind(3, destination);
        std::optional<OwedDelivery> owed;
        // At most one row matches the key triple. It is reset before the query for the ids runs.
        if (s.Step()) owed = ReadOwed(s);
        s.Reset();
        if (owed) ReadOwedEntryIds(db, *owed);
        return owed;
    });
}

// Upserts the debt. A second save under the same key replaces failures, since, next_try and
// reason. Ids are only added here, never removed: a debt saved with {a, b} and then with {c} owes
// a, b and c.
bool SaveOwedDelivery(StateStore& store, const OwedDelivery& owed) {
    return store.WithOr(false, [&](Database& db) {
        // Durable: a debt lost in a power cut is an announcement lost.
        Transaction transaction(db, Transaction::Kind::Durable);
        db.Cached(
              "INSERT INTO announce_owed (site_url, channel, destination, failures, since, next_try, reason) "
              "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (site_url, channel, destination) DO UPDATE SET "
              "failures = excluded.failures, since = excluded.since, next_try = excluded.next_try, "
              "reason = excluded.reason")
            .Bind(1, SiteKey(owed.site_url))
            .Bind(2, owed.channel)
            .Bind(3, owed.destination)
            .Bind(4, owed.failures)
            .Bind(5, owed.since)
            .Bind(6, owed.next_try)
            .Bind(7, owed.reason)
            .Run();
        // Each id is stored under the SiteKey form too, matching the row written above.
        for (const std::string& id : owed.entry_ids)
            db.Cached(
                  "INSERT OR IGNORE INTO announce_owed_entries (site_url, channel, destination, entry_id) "
                  "VALUES (?, ?, ?, ?)")
                .Bind(1, SiteKey(owed.site_url))
                .Bind(2, owed.channel)
                .Bind(3, owed.destination)
                .Bind(4, id)
                .Run();
        transaction.Commit();
        return true;
    });
}

// Drops the whole debt, whatever ids it still holds.
bool ForgetOwedDelivery(StateStore& store, std::string_view site, std::string_view channel,
                        std::string_view destination) {
    const std::string site_url = SiteKey(site);
    return store.WithOr(false, [&](Database& db) {
        Transaction transaction(db, Transaction::Kind::Durable);
        DeleteOwed(db, site_url, channel, destination);
        transaction.Commit();
        return true;
    });
}

// Removes the delivered ids. When none remains under the key, the debt row is deleted in the same
// transaction, so no debt outlives its entries. For example, with {a, b} owed, forgetting {a}
// keeps the debt for b, and forgetting {b} then deletes it.
bool ForgetOwedEntries(StateStore& store, std::string_view site, std::string_view channel,
                       std::string_view destination, const std::vector<std::string>& ids) {
    const std::string site_url = SiteKey(site);
    return store.WithOr(false, [&](Database& db) {
        Transaction transaction(db, Transaction::Kind::Durable);
        for (const std::string& id : ids)
            db.Cached(
                  "DELETE FROM announce_owed_entries WHERE site_url = ? AND channel = ? AND destination = ? "
                  "AND entry_id = ?")
                .Bind(1, site_url)
                .Bind(2, channel)
                .Bind(3, destination)
                .Bind(4, id)
                .Run();
        Statement& left = db.Cached(
            "SELECT 1 FROM announce_owed_entries WHERE site_url = ? AND channel = ? AND destination = ?");
        left.Bind(1, site_url).Bind(2, channel).Bind(3, destination);
        // A row found means at least one id is still owed.
        const bool any = left.Step();
        left.Reset();
        if (!any) DeleteOwed(db, site_url, channel, destination);
        transaction.Commit();
        return true;
    });
}

// Looks up each id in entries and skips an id that has no row, so the result can be shorter than
// ids. The last value says whether entry_announcements already records the entry for
// entry_channel. The result is sorted newest first_seen first, and stable_sort keeps the order of
// ids among equal times.
std::vector<OwedEntry> LoadOwedEntries(StateStore& store, std::string_view site,
                                       const std::vector<std::string>& ids, std::string_view entry_channel) {
    const std::string site_url = SiteKey(site);
    return store.WithOr(std::vector<OwedEntry>{}, [&](Database& db) {
        std::vector<OwedEntry> entries;
        // The placeholders are numbered so that the channel can be bound third, although it comes
        // first in the text.
        Statement& s = db.Cached(
            "SELECT e.entry_id, e.link, e.title, e.first_seen, e.is_new, EXISTS (SELECT 1 FROM "
            "entry_announcements a WHERE a.site_url = e.site_url AND a.entry_id = e.entry_id AND a.channel = "
            "?3) "
            "FROM entries e WHERE e.site_url = ?1 AND e.entry_id = ?2");
        for (const std::string& id : ids) {
            s.Bind(1, site_url).Bind(2, id).Bind(3, entry_channel);
            if (s.Step())
                entries.push_back({s.Text(0), s.Text(1), s.Text(2), s.Int(3), s.Int(4) != 0, s.Int(5) != 0});
            s.Reset();
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const OwedEntry& a, const OwedEntry& b) { return a.first_seen > b.first_seen; });
        return entries;
    });
}

std::unordered_map<std::string, UrlHistory> LedgerUrlHistory(StateStore& store, std::string_view site,
                                                             std::string_view channel,
                                                             std::string_view destination) {
    const std::string site_url = SiteKey(site);
    return store.WithOr(std::unordered_map<std::string, UrlHistory>{}, [&](Database& db) {
        std::unordered_map<std::string, UrlHistory> history;
        // For each entry URL this gives the latest time of a done or pending ledger row (0 when
        // the URL has only other statuses) and whether any row was refused. For example, done at
        // 100, pending at 250 and refused at 300 give {250, true}.
        Statement& s = db.Cached(
            "SELECT entry_url, MAX(CASE WHEN status IN ('done', 'pending') THEN at ELSE 0 END), "
            "MAX(status = 'refused') FROM announce_ledger WHERE site_url = ? AND channel = ? AND destination "
            "= ? "
            "GROUP BY entry_url");
        s.Bind(1, site_url).Bind(2, channel).Bind(3, destination);
        while (s.Step()) history[s.Text(0)] = UrlHistory{s.Int(1), s.Int(2) != 0};
        s.Reset();
        return history;
    });
}

}  // namespace zq::state
