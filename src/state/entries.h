#pragma once

// The entries seen in each site's feed, and which of them have been announced.
//
// A check hands the entries it read to RememberEntries, which decides for each one by its
// id whether it is new, edited or known; new ones wait to be announced until
// RecordAnnounced names them for a channel. The channel "ping" is the update ping; other
// channels (IndexNow, WebSub…) have their own names and keep their own account.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zq::state {

class StateStore;

struct Entry {
    // RSS guid, Atom id, else the link, else title and date joined by a line break.
    std::string id;
    std::string link;
    std::string title;
    std::string published;  // the date element as written (pubDate, dc:date, published)
    std::string updated;    // Atom's updated as written, the empty text elsewhere
    // Of the title, link, updated date and content as written: an edit changes it.
    std::uint64_t content_hash = 0;
    // The entry's own date as a local date-time value (days, as the checker's clock);
    // 0 when it has none that can be read.
    double date = 0;
};

// Every function here finds a site by SiteKey of the URL it is given; the site URLs it
// gives back (AllPendingEntries, SitesWithEntries) are such keys.

inline constexpr std::string_view kUpdatePingChannel = "ping";

// Entries not seen again stay known this long before they are forgotten: feeds show only
// their last few entries, and one that comes back (a pinned post, a reordered feed) must
// not count as new.
inline constexpr std::int64_t kForgetMissingAfterS = 30 * 24 * 3600;
// After a longer gap between two checks, unseen entries older than this (by their own
// date) are taken as known rather than announced: they appeared while no one looked.
inline constexpr std::int64_t kCatchUpS = 48 * 3600;

struct CheckClock {
    std::int64_t unix = 0;  // seconds since 1970 (UTC)
    double local = 0;       // the same moment as a local date-time value (days)
};

struct EntryChanges {
    bool first_check = false;  // nothing was known of the site: a baseline was taken
    std::vector<Entry> added;  // new entries, to be announced
    // The unseen entries taken as known without an announcement, by their place in the
    // entries compared (a first check takes every entry so: no copies of them all).
    std::vector<std::size_t> known;
    std::vector<Entry> edited;  // known entries whose content or updated date changed
    int forgotten = 0;          // entries dropped after missing too long
};

// Compares entries (a feed's, in document order) with those remembered for site_url and
// remembers them, in one transaction:
// - an unseen id is new; on the first check of a site every entry is taken as known, but
//   for a site never pinged (never_pinged) the newest entry is new, so it gets its one ping;
// - when no entry of the feed is known although entries are (the site moved and its ids
//   changed), only entries dated after the newest remembered one are new;
// - after a gap longer than kCatchUpS since the site's last check, only unseen entries at
//   most kCatchUpS old by their own date are new (an undated one might be old);
// - a known id whose content hash or updated date changed is edited;
// - entries missing from the feed are forgotten after kForgetMissingAfterS.
// nullopt when the store could not be read or written; nothing is remembered then.
std::optional<EntryChanges> RememberEntries(StateStore& store, std::string_view site_url,
                                            const std::vector<Entry>& entries, CheckClock now,
                                            bool never_pinged);

struct PendingEntry {
    std::string id;
    std::string link;
    std::string title;
    std::int64_t first_seen = 0;  // Unix seconds
};

// The new entries of site_url not yet announced on channel, the newest first seen first.
std::vector<PendingEntry> PendingEntries(StateStore& store, std::string_view site_url,
                                         std::string_view channel = kUpdatePingChannel);
// The same for every site that has any, by site URL.
std::unordered_map<std::string, std::vector<PendingEntry>> AllPendingEntries(
    StateStore& store, std::string_view channel = kUpdatePingChannel);

// Records that the entries ids of site_url were announced on channel at now_unix, synced
// to the disk before it returns, so a crash right after never announces them again.
// False when it could not be recorded.
bool RecordAnnounced(StateStore& store, std::string_view site_url, const std::vector<std::string>& ids,
                     std::string_view channel, std::int64_t now_unix);
// The same for the entries of several sites (one request announced them all), in one
// transaction: a crash leaves all of them recorded or none.
bool RecordAnnounced(StateStore& store,
                     const std::vector<std::pair<std::string, std::vector<std::string>>>& sites,
                     std::string_view channel, std::int64_t now_unix);

// Whether anything is remembered of site_url's entries (it had its first check).
bool HasEntries(StateStore& store, std::string_view site_url);
// The sites whose feeds have been read as entries.
std::vector<std::string> SitesWithEntries(StateStore& store);

// Forgets everything remembered of the sites not in keep_urls whose last check is older
// than older_than_unix (sites that left the catalogue). Returns the number forgotten.
int ForgetSitesNotIn(StateStore& store, const std::vector<std::string>& keep_urls,
                     std::int64_t older_than_unix);

}  // namespace zq::state
