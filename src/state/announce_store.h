#pragma once

// What announcing keeps: each site's channels (its IndexNow key, key location and
// endpoint; whether WebSub is on and the hubs its feed names), how each ping server takes
// a ping (marked for extendedPing, or known to answer it with a fault), and the ledger of
// every announcement: entry URL, channel, destination, time, status, reason. The ledger
// and the keys are what the user cannot rebuild: they are written durably.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zq::state {

class StateStore;

// Sites are found by SiteKey of the URL given; the site URLs given back (the keys of
// LoadAllSiteChannels, LedgerRow::site_url) are such keys.

struct SiteChannels {
    bool indexnow_on = false;
    std::string indexnow_key;
    std::string indexnow_key_location;  // empty: KEY.txt at the root of the host
    std::string indexnow_endpoint;      // empty: the default endpoint
    bool websub_on = true;              // publishes when the feed names a hub
    std::vector<std::string> hubs;      // the hubs the feed named when it was last read
    std::string topic;                  // the feed's self link, empty when it named none
};

// Nothing when the site has no stored channels (or the store cannot be read).
std::optional<SiteChannels> LoadSiteChannels(StateStore& store, std::string_view site_url);
std::unordered_map<std::string, SiteChannels> LoadAllSiteChannels(StateStore& store);
bool SaveSiteChannels(StateStore& store, std::string_view site_url, const SiteChannels& channels);
// Keeps what the feed said of its hubs, leaving the rest of the site's channels as they are.
bool SaveFeedHubs(StateStore& store, std::string_view site_url, const std::vector<std::string>& hubs,
                  std::string_view topic);

struct PingServerMethod {
    bool extended = false;  // the user marked it for weblogUpdates.extendedPing
    bool faulted = false;   // it answered extendedPing with a fault: it gets the plain ping
};

std::unordered_map<std::string, PingServerMethod> LoadPingServerMethods(StateStore& store);
bool MarkExtendedPing(StateStore& store, std::string_view ping_url, bool extended);
bool RememberExtendedPingFault(StateStore& store, std::string_view ping_url);

// The ledger's statuses.
inline constexpr std::string_view kLedgerDone = "done";
inline constexpr std::string_view kLedgerPending = "pending";   // received, verification to come
inline constexpr std::string_view kLedgerFailed = "failed";     // refused by the receiver: not sent again
inline constexpr std::string_view kLedgerRetry = "retry";       // no verdict yet: tried again at retry_at
inline constexpr std::string_view kLedgerRefused = "refused";   // not sent, for the reason given
inline constexpr std::string_view kLedgerGivenUp = "given_up";  // owed too long: no longer tried

struct LedgerRow {
    std::int64_t id = 0;  // given by the store
    std::string site_url;
    std::string entry_url;
    std::string channel;      // "Ping", "IndexNow", "WebSub"
    std::string destination;  // ping URL, endpoint, hub
    std::int64_t at = 0;      // Unix seconds
    std::string status;
    std::string reason;
    std::int64_t retry_at = 0;  // retry: not before this
    std::string request;        // what older versions kept of a retry's request; no longer written
};

// Appends the rows in one durable transaction. False when they could not be written.
bool AppendLedger(StateStore& store, const std::vector<LedgerRow>& rows);
// The site's rows, newest first, at most limit.
std::vector<LedgerRow> SiteLedger(StateStore& store, std::string_view site_url, int limit = 1000);
// Every row, oldest first: the export.
std::vector<LedgerRow> WholeLedger(StateStore& store);
}  // namespace zq::state
