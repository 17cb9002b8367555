#pragma once

// Which catalogued sites changed since they were last pinged: the bridge between the
// update check, which records dates, and the list send, which announces a site.

#include <string>
#include <vector>

#include "catalogue/site_record.h"

namespace zq {

class LightStrings;

enum class ChangeState {
    Unchanged,         // nothing newer than the last ping, or no readable update date
    NeverPinged,       // has an update date and was never pinged (LastPing empty)
    UpdatedSincePing,  // its last update is later than its last ping
};

// The site's state by its LastUpdate and LastPing. An update date or a ping stamp that
// cannot be read never makes a site changed: a damaged field must not cause a ping on
// every check.
ChangeState SiteChangeState(const SiteRecord& site, int current_year);
inline bool SiteChanged(const SiteRecord& site, int current_year) {
    return SiteChangeState(site, current_year) != ChangeState::Unchanged;
}

// The changed sites of the list of all sites, in list order; sites without a URL left out.
std::vector<SiteRecord> ChangedSites(const LightStrings& all_sites, int current_year);

}  // namespace zq
