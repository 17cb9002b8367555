/*
 * Reads and writes the announcing state held in three tables: each site's channel settings in
 * announce_channels, per-server flags in ping_server_methods, and the rows of announce_ledger.
 * Every function does its work inside store.With and catches StateError, turning a failure into an
 * empty result, nullopt or false, so callers cannot tell a failed read from having nothing stored.
 * Site URLs pass through SiteKey before they are bound, so writes and lookups agree on one key per
 * site. A site's hub list is kept as one newline-joined text column, written by JoinHubs and read
 * back by SplitHubs.
 */
#include "state/announce_store.h"

#include "core/text/site_key.h"
#include "state/state_store.h"

namespace zq::state {
namespace {

// Puts a newline only between hubs, never after the last one: {"a", "b"} gives "a\nb", and an
// empty list gives the empty text.
std::string JoinHubs(const std::vector<std::string>& hubs) {
    std::string text;
    for (const std::string& hub : hubs) {
        if (!text.empty()) text += '\n';
        text += hub;
    }
    return text;
}

// The reverse of JoinHubs: "a\nb" gives {"a", "b"}. Empty pieces are dropped, so "a\n\nb" and
// "a\nb\n" also give {"a", "b"}, and the empty text gives no hubs.
std::vector<std::string> SplitHubs(const std::string& text) {
    std::vector<std::string> hubs;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string hub =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!hub.empty()) hubs.push_back(hub);
        // The last piece has no newline after it, so find returns npos and the loop ends.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return hubs;
}

// The order of these columns must match the offsets ReadChannels reads, first through first + 6.
constexpr const char* kChannelColumns =
    "indexnow_on, indexnow_key, indexnow_key_location, indexnow_endpoint, websub_on, hubs, topic";

// first is the index of the indexnow_on column. LoadSiteChannels passes 0; LoadAllSiteChannels
// passes 1 because its query puts site_url in column 0. The two flags are stored as integers, and
// any value other than 0 reads as true.
SiteChannels ReadChannels(const Statement& s, int first) {
    SiteChannels c;
    c.indexnow_on = s.Int(first) != 0;
    c.indexnow_key = s.Text(first + 1);
    c.indexnow_key_location = s.Text(first + 2);
    c.indexnow_endpoint = s.Text(first + 3);
    c.websub_on = s.Int(first + 4) != 0;
    c.hubs = SplitHubs(s.Text(first + 5));
    c.topic = s.Text(first + 6);
    return c;
}

// The order of these columns must match the indexes 0 to 9 that ReadLedger reads.
constexpr const char* kLedgerColumns =
    "id, site_url, entry_url, channel, destination, at, status, reason, retry_at, request";

LedgerRow ReadLedger(const Statement& s) {
    LedgerRow row;
    row.id = s.Int(0);
    row.site_url = s.Text(1);
    row.entry_url = s.Text(2);
    row.channel = s.Text(3);
    row.destination = s.Text(4);
    row.at = s.Int(5);
    row.status = s.Text(6);
    row.reason = s.Text(7);
    // AppendLedger stores NULL here for every status except retry, and such rows come back with
    // retry_at 0.
    row.retry_at = s.IsNull(8) ? 0 : s.Int(8);
    row.request = s.Text(9);
    return row;
}

}  // namespace

// site_url is the conflict key of the upserts below, so the query can find only one row. A site
// with no row and a failed read both give nullopt.
std::optional<SiteChannels> LoadSiteChannels(StateStore& store, std::string_view site) {
    const std::string site_url = SiteKey(site);
    return store.With([&](Database& db) -> std::optional<SiteChannels> {
        try {
            Statement& s = db.Cached(std::string("SELECT ") + kChannelColumns +
                                     " FROM announce_channels WHERE site_url = ?");
            s.Bind(1, site_url);
            std::optional<SiteChannels> channels;
            if (s.Step()) channels = ReadChannels(s, 0);
            // The statement is cached and used again by the next call, so it is reset before the
            // result is returned.
            s.Reset();
            return channels;
        } catch (const StateError&) {
            return std::nullopt;
        }
    });
}

// A one-off prepared statement, not a cached one. On an error the map is cleared, so a partly read
// table is never returned.
std::unordered_map<std::string, SiteChannels> LoadAllSiteChannels(StateStore& store) {
    return store.With([&](Database& db) {
        std::unordered_map<std::string, SiteChannels> all;
        try {
            Statement s =
                db.Prepare(std::string("SELECT site_url, ") + kChannelColumns + " FROM announce_channels");
            while (s.Step()) all.emplace(s.Text(0), ReadChannels(s, 1));
        } catch (const StateError&) {
            all.clear();
        }
        return all;
    });
}

// The upsert replaces all seven channel columns of an existing row. The transaction is committed
// only after the row is written.
bool SaveSiteChannels(StateStore& store, std::string_view site, const SiteChannels& c) {
    const std::string site_url = SiteKey(site);
    return store.With([&](Database& db) {
        try {
            // The key is what the user uploaded to the site: written to the disk at once.
            Transaction transaction(db, Transaction::Kind::Durable);
            Statement& s = db.Cached(
                "INSERT INTO announce_channels (site_url, indexnow_on, indexnow_key, indexnow_key_location, "
                "indexnow_endpoint, websub_on, hubs, topic) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                "ON CONFLICT (site_url) DO UPDATE SET indexnow_on = excluded.indexnow_on, "
                "indexnow_key = excluded.indexnow_key, indexnow_key_location = "
                "excluded.indexnow_key_location, "
                "indexnow_endpoint = excluded.indexnow_endpoint, websub_on = excluded.websub_on, "
                "hubs = excluded.hubs, topic = excluded.topic");
            s.Bind(1, site_url)
                .Bind(2, c.indexnow_on ? 1 : 0)
                .Bind(3, c.indexnow_key)
                .Bind(4, c.indexnow_key_location)
                .Bind(5, c.indexnow_endpoint)
                .Bind(6, c.websub_on ? 1 : 0)
                .Bind(7, JoinHubs(c.hubs))
                .Bind(8, c.topic);
            s.Run();
            transaction.Commit();
            return true;
        } catch (const StateError&) {
            return false;
        }
    });
}

// Only hubs and topic are set; the other columns of an existing row keep their values. Unlike
// SaveSiteChannels there is no durable transaction: the hubs come from the feed, which can be read
// again.
bool SaveFeedHubs(StateStore& store, std::string_view site, const std::vector<std::string>& hubs,
                  std::string_view topic) {
    const std::string site_url = SiteKey(site);
    return store.With([&](Database& db) {
        try {
            Statement& s = db.Cached(
                "INSERT INTO announce_channels (site_url, hubs, topic) VALUES (?, ?, ?) "
                "ON CONFLICT (site_url) DO UPDATE SET hubs = excluded.hubs, topic = excluded.topic");
            s.Bind(1, site_url).Bind(2, JoinHubs(hubs)).Bind(3, topic);
            s.Run();
            return true;
        } catch (const StateError&) {
            return false;
        }
    });
}

// Keyed by ping URL; a server with no row is absent from the map.
std::unordered_map<std::string, PingServerMethod> LoadPingServerMethods(StateStore& store) {
    return store.With([&](Database& db) {
        std::unordered_map<std::string, PingServerMethod> all;
        try {
            Statement s = db.Prepare("SELECT ping_url, extended, faulted FROM ping_server_methods");
            while (s.Step()) all.emplace(s.Text(0), PingServerMethod{s.Int(1) != 0, s.Int(2) != 0});
        } catch (const StateError&) {
            all.clear();
        }
        return all;
    });
}

bool MarkExtendedPing(StateStore& store, std::string_view ping_url, bool extended) {
    return store.With([&](Database& db) {
        try {
            // Marking a server again gives it another chance at the extended form.
            Statement& s = db.Cached(
                "INSERT INTO ping_server_methods (ping_url, extended, faulted) VALUES (?, ?, 0) "
                "ON CONFLICT (ping_url) DO UPDATE SET extended = excluded.extended, faulted = 0");
            // A new row always starts with faulted = 0.
            s.Bind(1, ping_url).Bind(2, extended ? 1 : 0);
            s.Run();
            return true;
        } catch (const StateError&) {
            return false;
        }
    });
}

// A server with no row yet is inserted as both extended and faulted. An existing row keeps its
// extended flag and only gets faulted = 1.
bool RememberExtendedPingFault(StateStore& store, std::string_view ping_url) {
    return store.With([&](Database& db) {
        try {
            Statement& s = db.Cached(
                "INSERT INTO ping_server_methods (ping_url, extended, faulted) VALUES (?, 1, 1) "
                "ON CONFLICT (ping_url) DO UPDATE SET faulted = 1");
            s.Bind(1, ping_url);
            s.Run();
            return true;
        } catch (const StateError&) {
            return false;
        }
    });
}

// An empty batch returns true without touching the store. All rows go in one durable transaction,
// so an error on any row skips Commit and the call returns false. The id column is not bound: the
// store assigns it.
bool AppendLedger(StateStore& store, const std::vector<LedgerRow>& rows) {
    if (rows.empty()) return true;
    return store.With([&](Database& db) {
        try {
            Transaction transaction(db, Transaction::Kind::Durable);
            Statement& s = db.Cached(
                "INSERT INTO announce_ledger (site_url, entry_url, channel, destination, at, status, reason, "
                "retry_at, request) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            for (const LedgerRow& r : rows) {
                // Each row's site URL is turned into its SiteKey here, so callers may pass any
                // form of the URL.
                s.Bind(1, SiteKey(r.site_url))
                    .Bind(2, r.entry_url)
                    .Bind(3, r.channel)
                    .Bind(4, r.destination)
                    .Bind(5, r.at)
                    .Bind(6, r.status)
                    .Bind(7, r.reason);
                // Only a retry row keeps retry_at; every other status stores NULL.
                if (r.status == kLedgerRetry)
                    s.Bind(8, r.retry_at);
                else
                    s.BindNull(8);
                s.Bind(9, r.request);
                s.Run();
            }
            transaction.Commit();
            return true;
        } catch (const StateError&) {
            return false;
        }
    });
}

// Newest first by at. Rows with the same second are ordered by id descending, so the
// later-appended row comes first. limit is bound as a query parameter.
std::vector<LedgerRow> SiteLedger(StateStore& store, std::string_view site, int limit) {
    const std::string site_url = SiteKey(site);
    return store.With([&](Database& db) {
        std::vector<LedgerRow> rows;
        try {
            Statement& s =
                db.Cached(std::string("SELECT ") + kLedgerColumns +
                          " FROM announce_ledger WHERE site_url = ? ORDER BY at DESC, id DESC LIMIT ?");
            s.Bind(1, site_url).Bind(2, limit);
            while (s.Step()) rows.push_back(ReadLedger(s));
            s.Reset();
        } catch (const StateError&) {
            rows.clear();
        }
        return rows;
    });
}

// Ordered by id, which is the order the rows were appended.
std::vector<LedgerRow> WholeLedger(StateStore& store) {
    return store.With([&](Database& db) {
        std::vector<LedgerRow> rows;
        try {
            Statement s =
                db.Prepare(std::string("SELECT ") + kLedgerColumns + " FROM announce_ledger ORDER BY id");
            while (s.Step()) rows.push_back(ReadLedger(s));
        } catch (const StateError&) {
            rows.clear();
        }
        return rows;
    });
}

}  // namespace zq::state
