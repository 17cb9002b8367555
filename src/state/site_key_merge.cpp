/*
 * Merges rows stored under different spellings of a site's URL under that site's SiteKey, as a
 * migration step. MergeSiteKeys exposes SiteKey to SQL as zq_site_key for the length of the call
 * and renames or drops rows table by table. MergeChannels then folds announce_channels rows
 * together in C++, because their fields are chosen one by one rather than by keeping one row.
 */
#include "state/site_key_merge.h"

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "core/text/site_key.h"
#include "state/sqlite.h"

namespace zq::state {
namespace {

void SiteKeyFunction(sqlite3_context* context, int, sqlite3_value** values) {
    // A NULL argument gives NULL; otherwise the text is bounded by its byte count, not by a
    // terminating NUL.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const std::string key =
        SiteKey(std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(values[0]))));
    // SQLITE_TRANSIENT makes SQLite copy the text, since key is destroyed when this function
    // returns.
    sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

// The function lives as long as the merge: nothing else in the schema may depend on it.
class KeyFunction final {
public:
    explicit KeyFunction(Database& db) : db_(db) { Define(SiteKeyFunction); }
    // Defining a null function removes zq_site_key again; Define throws only when adding, so the
    // destructor does not throw.
    ~KeyFunction() { Define(nullptr); }
    KeyFunction(const KeyFunction&) = delete;
    KeyFunction& operator=(const KeyFunction&) = delete;

private:
    void Define(void (*function)(sqlite3_context*, int, sqlite3_value**)) {
        const int rc =
            sqlite3_create_function(db_.handle(), "zq_site_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                    nullptr, function, nullptr, nullptr);
        if (rc != SQLITE_OK && function) throw StateError(rc, sqlite3_errmsg(db_.handle()));
    }
    Database& db_;
};

struct ChannelRow {
    std::string site_url;
    std::int64_t indexnow_on = 0;
    std::string key, key_location, endpoint;
    std::int64_t websub_on = 1;
    std::string hubs, topic;
};

// A site set up under two forms keeps what either had: the key the user uploaded (the
// one switched on first), the hubs its feed named, WebSub off when it was switched off.
void MergeChannels(Database& db) {
    // Grouped by key; within a group rows keep rowid order, so earlier-stored rows come first in
    // the choices below.
    std::map<std::string, std::vector<ChannelRow>> by_key;
    {
        Statement s = db.Prepare(
            "SELECT site_url, indexnow_on, indexnow_key, indexnow_key_location, indexnow_endpoint, "
            "websub_on, "
            "hubs, topic FROM announce_channels ORDER BY rowid");
        while (s.Step()) {
            ChannelRow row{s.Text(0), s.Int(1), s.Text(2), s.Text(3),
                           s.Text(4), s.Int(5), s.Text(6), s.Text(7)};
            by_key[SiteKey(row.site_url)].push_back(std::move(row));
        }
    }
    for (auto& [key, rows] : by_key) {
        if (rows.size() == 1 && rows.front().site_url == key) continue;
        ChannelRow merged;
        merged.site_url = key;
        const ChannelRow* with_key = nullptr;
        // The first row with a non-empty key is taken, and it is replaced only by a later row that
        // is switched on while the current choice is off. Example: rows A (key, off), B (key, on)
        // and C (key, on) pick B.
        for (const ChannelRow& r : rows)
            if (!r.key.empty() && (!with_key || (r.indexnow_on && !with_key->indexnow_on))) with_key = &r;
        if (with_key) {
            merged.key = with_key->key;
            merged.key_location = with_key->key_location;
            merged.endpoint = with_key->endpoint;
        }
        // IndexNow ends on if any row had it on, WebSub ends off if any row had it off, and hubs
        // and topic come together from the first row with hubs.
        for (const ChannelRow& r : rows) {
            if (r.indexnow_on) merged.indexnow_on = 1;
            if (!r.websub_on) merged.websub_on = 0;
            if (merged.hubs.empty() && !r.hubs.empty()) {
                merged.hubs = r.hubs;
                merged.topic = r.topic;
            }
        }
        // Every row of the group is deleted, including one already under the key, which the insert
        // below would otherwise clash with.
        for (const ChannelRow& r : rows)
            db.Cached("DELETE FROM announce_channels WHERE site_url = ?").Bind(1, r.site_url).Run();
        db.Cached(
              "INSERT INTO announce_channels (site_url, indexnow_on, indexnow_key, indexnow_key_location, "
              "indexnow_endpoint, websub_on, hubs, topic) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
            .Bind(1, merged.site_url)
            .Bind(2, merged.indexnow_on)
            .Bind(3, merged.key)
            .Bind(4, merged.key_location)
            .Bind(5, merged.endpoint)
            .Bind(6, merged.websub_on)
            .Bind(7, merged.hubs)
            .Bind(8, merged.topic)
            .Run();
    }
}

}  // namespace

void MergeSiteKeys(Database& db) {
    // Lives for the whole function, so zq_site_key exists for the SQL below and is removed on
    // return or when an exception leaves.
    const KeyFunction function(db);
    // Where both forms hold a row with the same key columns, the row already under the
    // site's key stays and the other goes; the ledger only changes its names.
    db.Exec(R"sql(
UPDATE entry_sites SET checked_at = (SELECT MAX(o.checked_at) FROM entry_sites o
    WHERE zq_site_key(o.site_url) = entry_sites.site_url)
    WHERE site_url = zq_site_key(site_url);
UPDATE OR IGNORE entry_sites SET site_url = zq_site_key(site_url) WHERE site_url <> zq_site_key(site_url);
DELETE FROM entry_sites WHERE site_url <> zq_site_key(site_url);
UPDATE OR IGNORE entries SET site_url = zq_site_key(site_url) WHERE site_url <> zq_site_key(site_url);
DELETE FROM entries WHERE site_url <> zq_site_key(site_url);
UPDATE OR IGNORE entry_announcements SET site_url = zq_site_key(site_url)
    WHERE site_url <> zq_site_key(site_url);
DELETE FROM entry_announcements WHERE site_url <> zq_site_key(site_url);
UPDATE OR IGNORE feeds SET site_url = zq_site_key(site_url) WHERE site_url <> zq_site_key(site_url);
DELETE FROM feeds WHERE site_url <> zq_site_key(site_url);
UPDATE announce_ledger SET site_url = zq_site_key(site_url) WHERE site_url <> zq_site_key(site_url);
UPDATE OR IGNORE announce_owed SET site_url = zq_site_key(site_url) WHERE site_url <> zq_site_key(site_url);
DELETE FROM announce_owed WHERE site_url <> zq_site_key(site_url);
UPDATE OR IGNORE announce_owed_entries SET site_url = zq_site_key(site_url) WHERE site_url <> zq_site_key(site_url);
DELETE FROM announce_owed_entries WHERE site_url <> zq_site_key(site_url);
)sql");
    MergeChannels(db);
}

}  // namespace zq::state
