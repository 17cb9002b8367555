#pragma once

// What a send of the changed sites announces, read from the state store: for each site its
// new entries not yet announced to each destination (each ping server, its IndexNow
// endpoint, each hub its feed names), the entries the check found edited (IndexNow and
// the hubs only), and what destinations that gave no verdict are still owed, once their
// back-off has passed. Nothing goes to one destination too often: a URL not twice in ten
// minutes, an edited one not twice in a day. The window and the command line share it;
// the requests go through the sender as queue lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "announce/fan_out.h"
#include "state/announce_store.h"

namespace zq {

class LightStrings;

namespace state {
class StateStore;
}

// A site of the send: every site the check saw, with servers for those to be pinged.
struct SiteToAnnounce {
    std::string site_name;  // CP932, as the catalogue holds it
    std::string site_url;
    std::string feed_url;
    // The servers drawn for a changed site; empty: the site gets no update ping.
    std::vector<std::string> ping_servers;
    std::vector<AnnounceEntry> edited;  // the check's edited entries
};

struct AnnouncePlan {
    std::vector<AnnounceTask> tasks;  // to send
    // Refusals not recorded before (one already in the ledger is not repeated).
    std::vector<AnnounceRefusal> refused;
    std::vector<state::LedgerRow> refused_rows;  // the ledger's rows of the refusals
    // Debts dropped: owed longer than kOwedForS, or to a server that does not answer.
    std::vector<state::LedgerRow> given_up_rows;
    // Sites with new entries whose every drawn server already has them (a run cut between
    // its last ping and the site's record): recorded as pinged without a ping.
    std::vector<std::string> already_pinged;
    // The new entries each pinged site announces, by site URL, the newest first.
    std::vector<std::pair<std::string, std::vector<AnnounceEntry>>> news;
};

// Entries first seen longer ago than this are never sent to a channel switched on since:
// the back catalogue is no news.
inline constexpr std::int64_t kChannelCatchUpS = 48 * 3600;
// An announcement that got no verdict is tried again for this long after its post was
// first seen (an edit: after its first try), then given up with one ledger row.
inline constexpr std::int64_t kOwedForS = 48 * 3600;
// One destination is not sent one URL again sooner than this; an edited URL not sooner
// than a day after it last took it.
inline constexpr std::int64_t kSameUrlPauseS = 10 * 60;
inline constexpr std::int64_t kEditedUrlPauseS = 24 * 3600;

// Plans the send at now. Unless dry_run, the refusals, the sites already pinged and the
// debts given up are recorded; a dry run writes nothing. Planning takes nothing: what is
// owed stays owed until its receiver answers.
// A ping still owed to a server that is no longer in listed_servers (when given) is given
// up: the user took it off the lists.
AnnouncePlan PlanAnnouncements(state::StateStore& store, const std::vector<SiteToAnnounce>& sites,
                               std::int64_t now, bool dry_run,
                               const std::unordered_set<std::string>* listed_servers = nullptr);

// Every server of the common and selected lists (the editors' texts) and of every site's
// personal list.
std::unordered_set<std::string> ListedPingServers(std::string_view common, std::string_view selected,
                                                  const LightStrings& personal_pings);

// The queue lines of the plan's tasks, in order.
std::vector<std::string> PlanQueueLines(const AnnouncePlan& plan);

// Keeps the hub and self links a feed names (in its text or its Link header fields) for
// the site; written only when they differ from what is kept.
void RememberFeedHubs(state::StateStore& store, std::string_view site_url, std::string_view feed_url,
                      std::string_view feed_text, std::string_view raw_headers);

}  // namespace zq
