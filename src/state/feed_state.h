#pragma once

// What the checker remembers of each feed (keyed by site URL and feed URL) and of each
// server: the validators to send back, how the last request went, failures in a row, the
// earliest next scheduled check, and the earliest next request a server allows
// (Retry-After). Also the schedule's next run. Times are Unix seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zq::state {

class StateStore;

struct FeedState {
    std::string etag;                // as the server sent it, byte for byte
    std::string last_modified;       // as the server sent it, byte for byte
    int last_status = 0;             // HTTP status of the last answer, 0 without one
    std::string last_error;          // why the last check failed or did not run; empty when it went well
    int failures = 0;                // failed checks in a row
    std::int64_t failing_since = 0;  // when the first of them failed; 0 when failures is 0
    std::int64_t checked_at = 0;
    std::int64_t next_check = 0;  // the schedule leaves the feed alone before this; 0: any time
    bool gone = false;            // the server said 410 Gone: the schedule stops checking it
};

// Key of the map LoadFeedStates gives: the site by its SiteKey, as every lookup here finds it.
std::string FeedKey(std::string_view site_url, std::string_view feed_url);

// Every feed's state by FeedKey; empty when the store cannot be read.
std::unordered_map<std::string, FeedState> LoadFeedStates(StateStore& store);
std::optional<FeedState> LoadFeedState(StateStore& store, std::string_view site_url,
                                       std::string_view feed_url);
bool SaveFeedState(StateStore& store, std::string_view site_url, std::string_view feed_url,
                   const FeedState& state);
// A feed moved for good (301, 308): its state goes with it to the new URL.
bool MoveFeedState(StateStore& store, std::string_view site_url, std::string_view old_feed_url,
                   std::string_view new_feed_url);

// A feed that failed every check since failing_since.
struct FailingFeed {
    std::string site_url;
    std::string feed_url;
    int failures = 0;
    std::int64_t failing_since = 0;
    std::string last_error;
};
// The feeds whose failures in a row began at or before since (Unix seconds).
std::vector<FailingFeed> FeedsFailingSince(StateStore& store, std::int64_t since);

struct HostWait {
    std::int64_t not_before = 0;  // no request to the server before this
    std::string reason;           // e.g. "429"
};
// The servers that asked for a wait ending after now, by host key ("host:port").
std::unordered_map<std::string, HostWait> LoadHostWaits(StateStore& store, std::int64_t now);
bool SaveHostWait(StateStore& store, std::string_view host, const HostWait& wait);

// The schedule's next run; 0 when none is stored.
std::int64_t NextScheduledRun(StateStore& store);
bool SaveNextScheduledRun(StateStore& store, std::int64_t when);

}  // namespace zq::state
