/*
 * Remembers the entries read from each site's feed and keeps track of which new ones still wait to
 * be announced on each channel. RememberEntries runs one transaction per check: it loads the
 * site's last check time and its remembered rows, matches the feed's entries to them by id,
 * rewrites edited or returning rows, inserts unseen entries with is_new set by JudgeUnseen, marks
 * missing rows and later deletes them, and finally stamps entry_sites.checked_at. PendingEntries
 * and AllPendingEntries list rows with is_new = 1 that have no entry_announcements row for the
 * channel. RecordAnnounced adds that row, which takes the entry off the pending list.
 * ForgetSitesNotIn trims entry_sites, then deletes the entries and announcements of every site no
 * longer listed there.
 */
#include "state/entries.h"

#include <algorithm>

#include "core/text/site_key.h"
#include "state/state_store.h"

namespace zq::state {
namespace {

// One remembered row as loaded by RememberEntries. missing means missing_since is set.
struct Known {
    std::uint64_t hash = 0;
    std::string updated;
    double date = 0;
    bool missing = false;
    bool in_feed = false;  // seen in the entries being compared
};

// The column holds signed 64-bit integers, so the hash is stored with its bit pattern kept. A hash
// of 2^63 or more is stored as a negative number, and RememberEntries casts it back to unsigned
// when it compares.
std::int64_t AsStored(std::uint64_t hash) {
    return static_cast<std::int64_t>(hash);
}

// Which unseen entries of this check are new, by the rules in the header.
std::vector<bool> JudgeUnseen(const std::vector<const Entry*>& unseen, bool first_check, bool never_pinged,
                              bool ids_all_changed, double newest_known_date, bool after_gap,
                              CheckClock now) {
    std::vector<bool> news(unseen.size(), false);
    // On a first check only a site that was never pinged gets a new entry; every other entry is
    // taken as known.
    if (first_check) {
        if (never_pinged && !unseen.empty()) {
            // The newest by date; the first in the feed when none has a date.
            size_t newest = 0;
            // The comparison is strict, so a tie keeps the earlier entry. Dates {0, 45000.5,
            // 45001.0} pick index 2; if every date is 0, index 0 is kept.
            for (size_t i = 1; i < unseen.size(); ++i)
                if (unseen[i]->date > unseen[newest]->date) newest = i;
            news[newest] = true;
        }
        return news;
    }
    // kCatchUpS is 172800 seconds, which is 2.0 days on the local clock.
    const double catch_up_days = static_cast<double>(kCatchUpS) / 86400.0;
    for (size_t i = 0; i < unseen.size(); ++i) {
        const double date = unseen[i]->date;
        // A change of ids is checked before a gap. In both cases an undated entry (date 0) is
        // never new.
        if (ids_all_changed) {
            news[i] = date > 0 && newest_known_date > 0 && date > newest_known_date;
        } else if (after_gap) {
            // With now.local at 45010, an entry dated 45008.5 is 1.5 days old and is new. One
            // dated 45007 is 3 days old and is taken as known.
            news[i] = date > 0 && now.local - date <= catch_up_days;
        } else {
            news[i] = true;
        }
    }
    return news;
}

}  // namespace

std::optional<EntryChanges> RememberEntries(StateStore& store, std::string_view site,
                                            const std::vector<Entry>& entries, CheckClock now,
                                            bool never_pinged) {
    const std::string site_url = SiteKey(site);
    return store.With([&](Database& db) -> std::optional<EntryChanges> {
        try {
            Transaction transaction(db);
            EntryChanges changes;

            std::optional<std::int64_t> last_check;
            {
                Statement& s = db.Cached("SELECT checked_at FROM entry_sites WHERE site_url = ?");
                s.Bind(1, site_url);
                if (s.Step()) last_check = s.Int(0);
                s.Reset();
            }
            std::unordered_map<std::string, Known> known;
            double newest_known_date = 0;
            {
                Statement& s = db.Cached(
                    "SELECT entry_id, content_hash, updated, entry_date, missing_since IS NOT NULL "
                    "FROM entries WHERE site_url = ?");
                s.Bind(1, site_url);
                while (s.Step()) {
                    Known k{static_cast<std::uint64_t>(s.Int(1)), s.Text(2), s.Real(3), s.Int(4) != 0};
                    newest_known_date = std::max(newest_known_date, k.date);
                    known.emplace(s.Text(0), std::move(k));
                }
                s.Reset();
            }
            // A first check means there is neither an entry_sites row nor any remembered entry for
            // the site.
            changes.first_check = !last_check && known.empty();

            std::vector<const Entry*> unseen;
            for (const Entry& e : entries) {
                const auto it = known.find(e.id);
                if (it == known.end()) {
                    unseen.push_back(&e);
                    continue;
                }
                it->second.in_feed = true;
                // An entry counts as edited when either its hash or its updated text differs from
                // the stored row.
                const bool edited = it->second.hash != e.content_hash || it->second.updated != e.updated;
                if (edited) changes.edited.push_back(e);
                // An entry seen again as it was is left as it is: rewriting every row of
                // every unchanged feed would cost a check of many sites more than its
                // downloads (last_seen thus tells the last change or return).
                if (!edited && !it->second.missing) continue;
                Statement& s = db.Cached(
                    "UPDATE entries SET link = ?3, title = ?4, published = ?5, updated = ?6, content_hash = "
                    "?7, "
                    "entry_date = ?8, last_seen = ?9, missing_since = NULL, "
                    "edited_at = CASE WHEN ?10 THEN ?9 ELSE edited_at END "
                    "WHERE site_url = ?1 AND entry_id = ?2");
                s.Bind(1, site_url).Bind(2, e.id).Bind(3, e.link).Bind(4, e.title).Bind(5, e.published);
                s.Bind(6, e.updated).Bind(7, AsStored(e.content_hash)).Bind(8, e.date).Bind(9, now.unix);
                // ?10 decides whether edited_at moves to now. A returning but unedited entry only
                // has missing_since cleared and its fields rewritten.
                s.Bind(10, edited ? 1 : 0).Run();
            }

            // True only when entries are remembered, the feed is not empty, and not one of its ids
            // matches. An empty feed never sets it.
            const bool ids_all_changed =
                !known.empty() && unseen.size() == entries.size() && entries.size() > 0;
            // Needs an earlier check. For example, a last check 200000 seconds ago is more than
            // 172800, so the gap rule applies.
            const bool after_gap = last_check && now.unix - *last_check > kCatchUpS;
            const std::vector<bool> news = JudgeUnseen(unseen, changes.first_check, never_pinged,
                                                       ids_all_changed, newest_known_date, after_gap, now);
            for (size_t i = 0; i < unseen.size(); ++i) {
                const Entry& e = *unseen[i];
                Statement& s = db.Cached(
                    "INSERT OR REPLACE INTO entries (site_url, entry_id, link, title, published, updated, "
                    "content_hash, entry_date, first_seen, last_seen, missing_since, edited_at, is_new) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, NULL, NULL, ?10)");
                s.Bind(1, site_url).Bind(2, e.id).Bind(3, e.link).Bind(4, e.title).Bind(5, e.published);
                s.Bind(6, e.updated).Bind(7, AsStored(e.content_hash)).Bind(8, e.date).Bind(9, now.unix);
                s.Bind(10, news[i] ? 1 : 0).Run();
                // Entries in unseen point into entries, so subtracting entries.data() gives each
                // entry's index in the feed.
                if (news[i])
                    changes.added.push_back(e);
                else
                    changes.known.push_back(static_cast<std::size_t>(&e - entries.data()));
            }

            // A row absent from the feed gets missing_since only the first time it is missed, so
            // the 30-day count runs from its first absence. Rows that were already missing still
            // set any_missing, so the purge below runs for them.
            bool any_missing = false;
            for (const auto& [id, k] : known) {
                if (k.in_feed) continue;
                any_missing = true;
                if (k.missing) continue;
                db.Cached("UPDATE entries SET missing_since = ?3 WHERE site_url = ?1 AND entry_id = ?2")
                    .Bind(1, site_url)
                    .Bind(2, id)
                    .Bind(3, now.unix)
                    .Run();
            }
            if (any_missing) {
                Statement& s = db.Cached(
                    "DELETE FROM entries WHERE site_url = ?1 AND missing_since IS NOT NULL AND missing_since "
                    "< ?2");
                // The cutoff is now minus 2592000 seconds. A row that has been missing since 31
                // days ago is deleted.
                s.Bind(1, site_url).Bind(2, now.unix - kForgetMissingAfterS).Run();
                // Changes counts the rows removed by the DELETE just run. Announcements are then
                // pruned only when something was actually deleted.
                changes.forgotten = db.Changes();
                if (changes.forgotten > 0)
                    db.Cached(
                          "DELETE FROM entry_announcements WHERE site_url = ?1 AND entry_id NOT IN "
                          "(SELECT entry_id FROM entries WHERE site_url = ?1)")
                        .Bind(1, site_url)
                        .Run();
            }
            // Written even when the feed had no entries, so the next check is not a first check.
            db.Cached("INSERT OR REPLACE INTO entry_sites (site_url, checked_at) VALUES (?, ?)")
                .Bind(1, site_url)
                .Bind(2, now.unix)
                .Run();
            transaction.Commit();
            return changes;
        } catch (const StateError&) {
            return std::nullopt;
        }
    });
}

namespace {

// ?1 is the channel. Callers append their own filter and ORDER BY clauses, and they bind any
// further parameters from ?2 onward.
constexpr const char* kPendingSelect =
    "SELECT e.site_url, e.entry_id, e.link, e.title, e.first_seen FROM entries e "
    "WHERE e.is_new = 1 AND NOT EXISTS (SELECT 1 FROM entry_announcements a WHERE a.site_url = e.site_url "
    "AND a.entry_id = e.entry_id AND a.channel = ?1)";

// Column 0, site_url, is left out of the entry: AllPendingEntries uses it as the map key.
PendingEntry PendingOf(const Statement& s) {
    return PendingEntry{s.Text(1), s.Text(2), s.Text(3), s.Int(4)};
}

}  // namespace

// Ties on first_seen are ordered by rowid, ascending. On an error the rows already read are still
// returned.
std::vector<PendingEntry> PendingEntries(StateStore& store, std::string_view site, std::string_view channel) {
    const std::string site_url = SiteKey(site);
    return store.With([&](Database& db) {
        std::vector<PendingEntry> pending;
        try {
            Statement& s = db.Cached(std::string(kPendingSelect) +
                                     " AND e.site_url = ?2 ORDER BY e.first_seen DESC, e.rowid ASC");
            s.Bind(1, channel).Bind(2, site_url);
            while (s.Step()) pending.push_back(PendingOf(s));
            s.Reset();
        } catch (const StateError&) {
        }
        return pending;
    });
}

// Sites appear in the map only if they have at least one pending entry. Each site's list keeps the
// query's order.
std::unordered_map<std::string, std::vector<PendingEntry>> AllPendingEntries(StateStore& store,
                                                                             std::string_view channel) {
    return store.With([&](Database& db) {
        std::unordered_map<std::string, std::vector<PendingEntry>> pending;
        try {
            Statement& s =
                db.Cached(std::string(kPendingSelect) + " ORDER BY e.first_seen DESC, e.rowid ASC");
            s.Bind(1, channel);
            while (s.Step()) pending[s.Text(0)].push_back(PendingOf(s));
            s.Reset();
        } catch (const StateError&) {
        }
        return pending;
    });
}

bool RecordAnnounced(StateStore& store, std::string_view site_url, const std::vector<std::string>& ids,
                     std::string_view channel, std::int64_t now_unix) {
    // The single-site form becomes a one-element list, so it shares the same durable transaction.
    return RecordAnnounced(store, {{std::string(site_url), ids}}, channel, now_unix);
}

// INSERT OR IGNORE keeps the first announced_at of any id already recorded on this channel, so
// repeating a call changes nothing.
bool RecordAnnounced(StateStore& store,
                     const std::vector<std::pair<std::string, std::vector<std::string>>>& sites,
                     std::string_view channel, std::int64_t now_unix) {
    return store.With([&](Database& db) {
        try {
            Transaction transaction(db, Transaction::Kind::Durable);
            for (const auto& [site, ids] : sites) {
                const std::string site_url = SiteKey(site);
                for (const std::string& id : ids) {
                    db.Cached(
                          "INSERT OR IGNORE INTO entry_announcements (site_url, entry_id, channel, "
                          "announced_at) "
                          "VALUES (?, ?, ?, ?)")
                        .Bind(1, site_url)
                        .Bind(2, id)
                        .Bind(3, channel)
                        .Bind(4, now_unix)
                        .Run();
                }
            }
            transaction.Commit();
            return true;
        } catch (const StateError&) {
            return false;
        }
    });
}

// Looks at entry_sites rather than entries, so it is true after a first check even when that feed
// was empty.
bool HasEntries(StateStore& store, std::string_view site) {
    const std::string site_url = SiteKey(site);
    return store.With([&](Database& db) {
        try {
            Statement& s = db.Cached("SELECT 1 FROM entry_sites WHERE site_url = ?");
            s.Bind(1, site_url);
            const bool found = s.Step();
            s.Reset();
            return found;
        } catch (const StateError&) {
            return false;
        }
    });
}

std::vector<std::string> SitesWithEntries(StateStore& store) {
    return store.With([&](Database& db) {
        std::vector<std::string> sites;
        try {
            Statement& s = db.Cached("SELECT site_url FROM entry_sites");
            while (s.Step()) sites.push_back(s.Text(0));
            s.Reset();
        } catch (const StateError&) {
        }
        return sites;
    });
}

// keep_sites is a temporary table, emptied both before and after use, holding the SiteKey of each
// URL to keep. On an error the call returns 0.
int ForgetSitesNotIn(StateStore& store, const std::vector<std::string>& keep_urls,
                     std::int64_t older_than_unix) {
    return store.With([&](Database& db) {
        try {
            Transaction transaction(db);
            db.Exec(
                "CREATE TEMP TABLE IF NOT EXISTS keep_sites (site_url TEXT PRIMARY KEY); DELETE FROM "
                "keep_sites;");
            for (const std::string& url : keep_urls)
                db.Cached("INSERT OR IGNORE INTO keep_sites VALUES (?)").Bind(1, SiteKey(url)).Run();
            db.Cached(
                  "DELETE FROM entry_sites WHERE checked_at < ?1 AND site_url NOT IN (SELECT site_url FROM "
                  "keep_sites)")
                .Bind(1, older_than_unix)
                .Run();
            // Read right after the entry_sites delete; the Exec that follows would change Changes.
            const int forgotten = db.Changes();
            // These statements remove the entries and announcements of every site without an
            // entry_sites row, including the sites just forgotten.
            db.Exec(
                "DELETE FROM entries WHERE site_url NOT IN (SELECT site_url FROM entry_sites);"
                "DELETE FROM entry_announcements WHERE site_url NOT IN (SELECT site_url FROM entry_sites);"
                "DELETE FROM keep_sites;");
            transaction.Commit();
            return forgotten;
        } catch (const StateError&) {
            return 0;
        }
    });
}

}  // namespace zq::state
