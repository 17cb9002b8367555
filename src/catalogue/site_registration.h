#pragma once

// Registering a site: reading its page for the feed link and the feed for the title, and
// storing the record in the catalogue's list of all sites. Shared by the window's
// registration dialog and the command line.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/site_record.h"
#include "core/text/web_fetch.h"

namespace zq {

class LightStrings;

// What the site check found, in CP932, values in their own letter case.
struct SitePageCheck {
    std::string page_url;  // the URL as examined: trimmed, without a final "/"
    std::string feed_url;  // absolute; empty when the page names no feed
    std::string title;     // the feed's title; empty without a feed or a title in it
    bool page_fetched = false;
    std::string error;  // a decoding failure ("UTF-8 Unknown code."), ready for an error box
};

// The URL a user typed, the way it is examined and stored: spaces and ideographic spaces
// trimmed, then a final "/" dropped.
std::string CleanSiteUrl(std::string_view typed_url);

// Downloads the page at typed_url (cleaned first), finds its feed link, downloads the feed
// and reads its title. Nothing is fetched for an empty URL. Never throws: a page that
// declares UTF-8 and is not ends the check with error set. stop is polled during both
// downloads; feed_started (when given) is called before the feed is fetched, on the
// checking thread.
SitePageCheck CheckSitePage(std::string_view typed_url, const StopTest& stop = {},
                            const std::function<void()>& feed_started = {});

// The fields of the registration form as typed.
struct SiteFormFields {
    std::string url;
    std::string title;
    std::string feed_url;
    std::string category;  // empty: uncategorised
    bool skip_head = true;
};

// The record registration stores: trimmed title and feed URL, the cleaned URL, registered
// now (stamp, "yyyy/mm/dd hh:mm:ss"), "Skip" in HeadCheck when skip_head; the dates empty.
// Nothing when the title is empty, the one field a site needs.
std::optional<SiteRecord> CollectSiteRecord(const SiteFormFields& fields, std::string_view stamp);

// Adds record to all_sites, or, when a site with its Url (byte for byte) is stored,
// replaces that site keeping its registration stamp. Gives the site's index.
int StoreSiteRecord(LightStrings& all_sites, SiteRecord record);

}  // namespace zq
