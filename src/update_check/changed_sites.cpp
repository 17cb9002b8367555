/*
 * Picks the catalogued sites that have something to announce. LoadEntryNews reads the state store
 * once into a set and a map keyed by SiteKey; SiteChangeState judges a site by those entries when
 * its feed is read as entries, and otherwise by comparing LastUpdate with LastPing; ChangedSites
 * parses each catalogue line and keeps the changed sites in list order.
 */
#include "update_check/changed_sites.h"

#include "core/text/light_strings.h"
#include "core/text/site_key.h"
#include "update_check/dates.h"

namespace zq {

EntryNews LoadEntryNews(state::StateStore& store) {
    EntryNews news;
    for (std::string& url : state::SitesWithEntries(store)) news.read_as_entries.insert(std::move(url));
    news.pending = state::AllPendingEntries(store);
    return news;
}

ChangeState SiteChangeState(const SiteRecord& site, int current_year, const EntryNews* news) {
    if (news && !site.RssUrl.empty()) {
        const std::string key = SiteKey(site.Url);
        // A site known to be read as entries is decided by its pending entries alone; its dates
        // are never consulted.
        if (news->read_as_entries.count(key))
            return news->pending.count(key) ? ChangeState::NewEntries : ChangeState::Unchanged;
    }
    const std::optional<double> updated = ReadStamp(site.LastUpdate, current_year);
    // A date of 0 is the "no date" of the stamp arithmetic, not a day in 1899.
    if (!updated || *updated <= 0) return ChangeState::Unchanged;
    if (site.LastPing.empty()) return ChangeState::NeverPinged;
    const std::optional<double> pinged = ReadStamp(site.LastPing, current_year);
    if (!pinged) return ChangeState::Unchanged;
    // Both stamps are day numbers with the time as a fraction, so 39459.5 against 39459.25 gives
    // UpdatedSincePing.
    return *updated > *pinged ? ChangeState::UpdatedSincePing : ChangeState::Unchanged;
}

std::vector<SiteRecord> ChangedSites(const LightStrings& all_sites, int current_year, const EntryNews* news) {
    std::vector<SiteRecord> changed;
    for (int i = 0; i < all_sites.Count(); ++i) {
        SiteRecord site = ParseSiteLine(all_sites.Get(i));
        if (site.Url.empty() || (news && site.RssUrl.empty()) || !SiteChanged(site, current_year, news))
            continue;
        changed.push_back(std::move(site));
    }
    return changed;
}

}  // namespace zq
