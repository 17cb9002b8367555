#include "update_check/changed_sites.h"

#include "core/text/light_strings.h"
#include "update_check/dates.h"

namespace zq {

ChangeState SiteChangeState(const SiteRecord& site, int current_year) {
    const std::optional<double> updated = ReadStamp(site.LastUpdate, current_year);
    // A date of 0 is the "no date" of the stamp arithmetic, not a day in 1899.
    if (!updated || *updated <= 0) return ChangeState::Unchanged;
    if (site.LastPing.empty()) return ChangeState::NeverPinged;
    const std::optional<double> pinged = ReadStamp(site.LastPing, current_year);
    if (!pinged) return ChangeState::Unchanged;
    return *updated > *pinged ? ChangeState::UpdatedSincePing : ChangeState::Unchanged;
}

std::vector<SiteRecord> ChangedSites(const LightStrings& all_sites, int current_year) {
    std::vector<SiteRecord> changed;
    for (int i = 0; i < all_sites.Count(); ++i) {
        SiteRecord site = ParseSiteLine(all_sites.Get(i));
        if (site.Url.empty() || !SiteChanged(site, current_year)) continue;
        changed.push_back(std::move(site));
    }
    return changed;
}

}  // namespace zq
