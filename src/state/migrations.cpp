/*
 * Holds the state database's schema as an ordered list of Migration steps; the last step has empty
 * SQL and MergeSiteKeys as its apply function. A step's position in the vector is its number and
 * SchemaVersion is their count, so steps are only ever appended. Later steps lean on earlier ones:
 * the fifth reads announce_ledger and entries, and the sixth renames rows in tables the first five
 * made. server_recent's AUTOINCREMENT id never reuses a value, so id order is insertion order,
 * which server_records uses to find a server's newest verdicts. announce_channels defaults
 * websub_on to 1, so WebSub is on for a site until it is switched off.
 */
#include "state/migrations.h"

#include "state/site_key_merge.h"

namespace zq::state {

// The fifth step turns pending retries kept in announce_ledger into announce_owed debts. For each
// (site, channel, destination) it stores failures 1, since as the earliest at and next_try as the
// earliest retry_at, and it finds entries by joining the ledger's entry_url to entries.link. It
// deletes any entry_announcements row whose channel equals the owed channel, a space and the
// destination, so that entry counts as not yet announced there. Finally, retry_taken = 1 marks
// those ledger rows so they are not converted again.
const std::vector<Migration>& Migrations() {
    // Times are Unix seconds (UTC); URLs and texts are stored as the program holds them.
    static const std::vector<Migration> steps = {
        {"feeds: validators, last status, failures in a row, next scheduled check; hosts: "
         "the earliest next request; the schedule's next run",
         R"sql(
CREATE TABLE feeds (
    site_url TEXT NOT NULL,
    feed_url TEXT NOT NULL,
    etag TEXT,
    last_modified TEXT,
    last_status INTEGER,
    last_error TEXT,
    failures INTEGER NOT NULL DEFAULT 0,
    failing_since INTEGER,
    checked_at INTEGER,
    next_check INTEGER,
    gone INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (site_url, feed_url)
);
CREATE TABLE hosts (
    host TEXT PRIMARY KEY,
    not_before INTEGER NOT NULL,
    reason TEXT
);
CREATE TABLE schedule (
    name TEXT PRIMARY KEY,
    next_run INTEGER NOT NULL
);
)sql"},
        {"entries seen per site, the sites' last entry check, and which entries each channel "
         "has announced",
         R"sql(
CREATE TABLE entry_sites (
    site_url TEXT PRIMARY KEY,
    checked_at INTEGER NOT NULL
);
CREATE TABLE entries (
    site_url TEXT NOT NULL,
    entry_id TEXT NOT NULL,
    link TEXT NOT NULL,
    title TEXT NOT NULL,
    published TEXT NOT NULL,
    updated TEXT NOT NULL,
    content_hash INTEGER NOT NULL,
    entry_date REAL NOT NULL,
    first_seen INTEGER NOT NULL,
    last_seen INTEGER NOT NULL,
    missing_since INTEGER,
    edited_at INTEGER,
    is_new INTEGER NOT NULL,
    PRIMARY KEY (site_url, entry_id)
);
CREATE TABLE entry_announcements (
    site_url TEXT NOT NULL,
    entry_id TEXT NOT NULL,
    channel TEXT NOT NULL,
    announced_at INTEGER NOT NULL,
    PRIMARY KEY (site_url, entry_id, channel)
);
)sql"},
        {"announcing: each site's channels (IndexNow key, key location, endpoint; WebSub and "
         "the feed's hubs), how each ping server takes a ping, and the ledger of announcements",
         R"sql(
CREATE TABLE announce_channels (
    site_url TEXT PRIMARY KEY,
    indexnow_on INTEGER NOT NULL DEFAULT 0,
    indexnow_key TEXT NOT NULL DEFAULT '',
    indexnow_key_location TEXT NOT NULL DEFAULT '',
    indexnow_endpoint TEXT NOT NULL DEFAULT '',
    websub_on INTEGER NOT NULL DEFAULT 1,
    hubs TEXT NOT NULL DEFAULT '',
    topic TEXT NOT NULL DEFAULT ''
);
CREATE TABLE ping_server_methods (
    ping_url TEXT PRIMARY KEY,
    extended INTEGER NOT NULL DEFAULT 0,
    faulted INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE announce_ledger (
    id INTEGER PRIMARY KEY,
    site_url TEXT NOT NULL,
    entry_url TEXT NOT NULL,
    channel TEXT NOT NULL,
    destination TEXT NOT NULL,
    at INTEGER NOT NULL,
    status TEXT NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    retry_at INTEGER,
    retry_taken INTEGER NOT NULL DEFAULT 0,
    request TEXT NOT NULL DEFAULT ''
);
CREATE INDEX announce_ledger_by_site ON announce_ledger (site_url, at);
)sql"},
        {"each ping server's record: verdicts counted by kind with the last of each, and the "
         "last verdicts",
         R"sql(
CREATE TABLE server_counts (
    server_url TEXT NOT NULL,
    outcome TEXT NOT NULL,
    count INTEGER NOT NULL,
    last_at INTEGER NOT NULL,
    last_message TEXT NOT NULL,
    PRIMARY KEY (server_url, outcome)
);
CREATE TABLE server_recent (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    server_url TEXT NOT NULL,
    outcome TEXT NOT NULL,
    http_status INTEGER NOT NULL,
    message TEXT NOT NULL,
    at INTEGER NOT NULL
);
CREATE INDEX server_recent_by_server ON server_recent (server_url, id);
)sql"},
        {"announcements still owed to a destination that gave no verdict, with their back-off; "
         "the retries the ledger kept as requests become such debts",
         R"sql(
CREATE TABLE announce_owed (
    site_url TEXT NOT NULL,
    channel TEXT NOT NULL,
    destination TEXT NOT NULL,
    failures INTEGER NOT NULL DEFAULT 0,
    since INTEGER NOT NULL,
    next_try INTEGER NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (site_url, channel, destination)
);
CREATE TABLE announce_owed_entries (
    site_url TEXT NOT NULL,
    channel TEXT NOT NULL,
    destination TEXT NOT NULL,
    entry_id TEXT NOT NULL,
    PRIMARY KEY (site_url, channel, destination, entry_id)
);
INSERT OR IGNORE INTO announce_owed (site_url, channel, destination, failures, since, next_try, reason)
    SELECT site_url, channel, destination, 1, MIN(at), MIN(retry_at), '' FROM announce_ledger
    WHERE status = 'retry' AND retry_taken = 0 GROUP BY site_url, channel, destination;
INSERT OR IGNORE INTO announce_owed_entries (site_url, channel, destination, entry_id)
    SELECT l.site_url, l.channel, l.destination, e.entry_id FROM announce_ledger l
    JOIN entries e ON e.site_url = l.site_url AND e.link = l.entry_url
    WHERE l.status = 'retry' AND l.retry_taken = 0;
DELETE FROM entry_announcements WHERE EXISTS (
    SELECT 1 FROM announce_owed_entries o WHERE o.site_url = entry_announcements.site_url
    AND o.entry_id = entry_announcements.entry_id
    AND entry_announcements.channel = o.channel || ' ' || o.destination);
UPDATE announce_ledger SET retry_taken = 1 WHERE status = 'retry' AND retry_taken = 0;
)sql"},
        {"one key for a site: rows stored under another form of a site's URL (a trailing "
         "slash, upper-case letters, the default port, a Unicode host) are merged under its key",
         "", MergeSiteKeys},
        // Append new steps here, at the end.
    };
    // A reference to the one static list, built on the first call and kept for the rest of the
    // program.
    return steps;
}

// Example: with the six steps listed, a database at user_version 4 still needs steps five and six,
// and a fresh one needs all six.
int SchemaVersion() {
    return static_cast<int>(Migrations().size());
}

}  // namespace zq::state
