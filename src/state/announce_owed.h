#pragma once

// What announcing still owes. A destination (a ping server, an IndexNow endpoint, a hub)
// that gave no verdict on an announcement (no answer, a cut, "come back later") is owed
// it until it answers or the time to try runs out: the entries it is owed and when it may
// be tried again are kept here. Also when each URL was last taken by a destination, so
// that none is sent again too soon. Times are Unix seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zq::state {

class StateStore;

struct OwedDelivery {
    std::string site_url;
    std::string channel;      // "Ping", "IndexNow", "WebSub", as the ledger names it
    std::string destination;  // ping URL, endpoint, hub
    int failures = 0;         // tries in a row the receiver did not answer (a cut not counted)
    std::int64_t since = 0;   // the first try that got no verdict
    std::int64_t next_try = 0;
    std::string reason;                  // why the last try got none (CP932)
    std::vector<std::string> entry_ids;  // the entries owed; none: a ping for the site's dates
};

// Every debt, by site, channel and destination.
std::vector<OwedDelivery> LoadOwedDeliveries(StateStore& store);
std::optional<OwedDelivery> LoadOwedDelivery(StateStore& store, std::string_view site_url,
                                             std::string_view channel, std::string_view destination);
// Keeps the debt as given, its entries added to those already owed.
bool SaveOwedDelivery(StateStore& store, const OwedDelivery& owed);
// The destination answered, or the debt was given up: forgotten with its entries.
bool ForgetOwedDelivery(StateStore& store, std::string_view site_url, std::string_view channel,
                        std::string_view destination);
// These entries are owed no more; a debt left without entries goes too.
bool ForgetOwedEntries(StateStore& store, std::string_view site_url, std::string_view channel,
                       std::string_view destination, const std::vector<std::string>& ids);

struct OwedEntry {
    std::string id;
    std::string link;
    std::string title;
    std::int64_t first_seen = 0;
    bool is_new = false;     // new when found; else a post sent for an edit
    bool announced = false;  // recorded as announced on the entry channel asked for
};

// The entries of site_url named by ids that are still remembered, the newest first seen
// first, each with whether it is recorded as announced on entry_channel.
std::vector<OwedEntry> LoadOwedEntries(StateStore& store, std::string_view site_url,
                                       const std::vector<std::string>& ids, std::string_view entry_channel);

struct UrlHistory {
    std::int64_t last_taken = 0;  // the last done or pending row, 0: never
    bool refused = false;         // a refusal was recorded for it
};

// What the ledger says of each entry URL of site_url on channel to destination.
std::unordered_map<std::string, UrlHistory> LedgerUrlHistory(StateStore& store, std::string_view site_url,
                                                             std::string_view channel,
                                                             std::string_view destination);

}  // namespace zq::state
