#pragma once

// Which catalogued sites changed since they were last announced: the bridge between the
// update check, which records dates and entries, and the list send, which announces a site.
//
// A site whose feed has been read as entries is changed when it has new entries not yet
// pinged (the state store knows them by id, so a back-dated post counts and an edit or a
// registration again does not). The date rule (last update later than last ping) remains
// for a site whose feed is not read as entries.

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/site_record.h"
#include "state/entries.h"

namespace zq {

class LightStrings;

enum class ChangeState {
    Unchanged,         // nothing to announce, or no readable update date
    NeverPinged,       // date rule: has an update date and was never pinged (LastPing empty)
    UpdatedSincePing,  // date rule: its last update is later than its last ping
    NewEntries,        // its feed has entries not yet pinged
};

// What the state store knows of the sites' entries.
struct EntryNews {
    std::unordered_set<std::string> read_as_entries;  // sites by SiteKey
    // New entries not yet pinged, by SiteKey of the site, the newest first.
    std::unordered_map<std::string, std::vector<state::PendingEntry>> pending;
};
EntryNews LoadEntryNews(state::StateStore& store);

// The site's state: by its entries when news knows them, else by LastUpdate and LastPing.
// An update date or a ping stamp that cannot be read never makes a site changed: a damaged
// field must not cause a ping on every check.
ChangeState SiteChangeState(const SiteRecord& site, int current_year, const EntryNews* news = nullptr);
inline bool SiteChanged(const SiteRecord& site, int current_year, const EntryNews* news = nullptr) {
    return SiteChangeState(site, current_year, news) != ChangeState::Unchanged;
}

// The changed sites of the list of all sites, in list order: the ones a list send of the
// changed sites announces. Sites without a URL are left out, and with news also the sites
// without a feed URL (nothing is announced for them without the user's own send).
std::vector<SiteRecord> ChangedSites(const LightStrings& all_sites, int current_year,
                                     const EntryNews* news = nullptr);

}  // namespace zq
