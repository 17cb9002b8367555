#include "state/migrations.h"

namespace zq::state {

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
        // Append new steps here, at the end.
    };
    return steps;
}

int SchemaVersion() {
    return static_cast<int>(Migrations().size());
}

}  // namespace zq::state
