#include "catalogue/site_registration.h"

#include <exception>
#include <utility>

#include "core/text/html_scrape.h"
#include "core/text/jcode.h"
#include "core/text/light_strings.h"
#include "core/text/mb_string.h"

namespace zq {

std::string CleanSiteUrl(std::string_view typed_url) {
    return StripTrailingSlash(TrimWide(typed_url));
}

SitePageCheck CheckSitePage(std::string_view typed_url, const StopTest& stop,
                            const std::function<void()>& feed_started) {
    SitePageCheck check;
    check.page_url = CleanSiteUrl(typed_url);
    if (check.page_url.empty()) return check;
    // The check runs on worker threads, where an escaping exception would end the program.
    try {
        const std::string page = FetchPageText(check.page_url, stop);
        check.page_fetched = page != FetchFailedText();
        if (!check.page_fetched || (stop && stop())) return check;
        // Searched in its own case: lower-casing the page would also lower-case the feed
        // address, which servers may read case-sensitively.
        check.feed_url = FindFeedLink(DecodeWebText(page, true), check.page_url);
        if (check.feed_url.empty()) return check;
        if (feed_started) feed_started();
        const std::string feed = FetchPageText(check.feed_url, stop);
        if (feed == FetchFailedText() || (stop && stop())) return check;
        check.title = FindTitle(DecodeWebText(feed, false));
    } catch (const std::exception& error) {
        check.error = error.what();
    }
    return check;
}

std::optional<SiteRecord> CollectSiteRecord(const SiteFormFields& fields, std::string_view stamp) {
    SiteRecord record;
    record.Title = TrimWide(fields.title);
    if (record.Title.empty()) return std::nullopt;
    // Cleaned the same way as for the check, so that a URL typed with a slash and then
    // spaces is stored as it was examined.
    record.Url = CleanSiteUrl(fields.url);
    record.Registered = stamp;
    record.Category = fields.category;
    record.RssUrl = TrimWide(fields.feed_url);
    if (fields.skip_head) record.HeadCheck = "Skip";
    return record;
}

int StoreSiteRecord(LightStrings& all_sites, SiteRecord record) {
    const int index = IndexOfSiteUrl(all_sites, record.Url);
    if (index < 0) return all_sites.Add(FormatSiteLine(record));
    record.Registered = ParseSiteLine(all_sites.GetView(index)).Registered;
    all_sites.Put(index, FormatSiteLine(record));
    return index;
}

}  // namespace zq
