#pragma once

// Registering a site: reading its page for the feed link and the feed for the title, and
// storing the record in the catalogue's list of all sites. Shared by the window's
// registration dialog and the command line.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/site_record.h"
#include "core/text/web_fetch.h"
#include "state/entries.h"

namespace zq {

class LightStrings;

// What the site check found, in CP932, values in their own letter case.
struct SitePageCheck {
    std::string page_url;  // the URL as examined: trimmed, the root's final "/" dropped
    // The same site's address where it answers without a redirect, when that is another
    // form of page_url ("http://host/blog/" for "http://host/blog"): the page was served
    // from it, or the feed names it as its home. Empty when page_url is that address.
    std::string answering_url;
    std::string feed_url;  // absolute; empty when the page names no feed
    std::string title;     // the feed's title; empty without a feed or a title in it
    // What of the feed's title could not be kept (its control characters), in words for
    // the user; empty when all of it was.
    std::string title_note;
    bool page_fetched = false;
    std::string error;  // a decoding failure ("UTF-8 Unknown code."), ready for an error box
    // Why no title came, in words for the user: the page or the feed answered an error
    // or could not be fetched, the page names no feed, the feed is no feed or has no
    // title. Empty when a title was found, and for an empty URL.
    std::string failure;
    // The feed as it was read (decoded, its own letter case) and the header block of its
    // answer, so the probe that follows a registration need not fetch it again. Empty
    // unless a title was found.
    std::string feed_text;
    std::string feed_headers;
    // The dates read from that feed (see DateCheckedFeed): the newest entry's and the
    // Last-Modified of its answer as a stamp.
    bool feed_dated = false;
    std::string feed_last_update;
    std::string feed_last_modified;
    // Its entries, read with the dates, so the registration remembers them as a check
    // would; feed_entries_read is false when the feed could not be read as entries.
    bool feed_entries_read = false;
    std::vector<state::Entry> feed_entries;
};

// The URL a user typed, the way it is examined and stored: spaces and ideographic spaces
// trimmed, then the final "/" of a root dropped (StripRootSlash).
std::string CleanSiteUrl(std::string_view typed_url);

// Downloads the page at typed_url (cleaned first), finds its feed link (resolved against
// the address the page was finally served from), downloads the feed and reads its title.
// A feed is a success answer whose body is RSS 1.0, RSS 2.0 or Atom; an error page is
// none. Nothing is fetched for an empty URL. Never throws: a page that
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

// A title read from a feed the way one line of the catalogue can hold it: each run of
// line breaks and TABs (a title written over several lines) is one space, the ends are
// trimmed, and any other control character is removed; note (when given) then names what
// was removed, else it is emptied.
std::string StorableFeedTitle(std::string_view title, std::string* note);

// Why the fields cannot be stored as typed: one of them holds a control character (a TAB
// or a line break would split the site's line in the catalogue). Empty when they can.
std::string UnstorableFieldsMessage(const SiteFormFields& fields);

// The record registration stores: trimmed title and feed URL, the cleaned URL, registered
// now (stamp, "yyyy/mm/dd hh:mm:ss"), "Skip" in HeadCheck when skip_head; the dates empty.
// Nothing when the title is empty, the one field a site needs.
std::optional<SiteRecord> CollectSiteRecord(const SiteFormFields& fields, std::string_view stamp);

// Fills record's LastUpdate and HeadDate (the latter only with the HEAD check on) from the
// feed the site check read, as the probe would; false when the record's feed URL is not the
// one the check read (typed by hand, edited), and the site must be probed instead.
bool TakeCheckedFeedDates(SiteRecord& record, const SitePageCheck& check);

// Adds record to all_sites, or, when the same site is stored (IndexOfSite: its Url written
// another way counts), replaces that site keeping its registration stamp. Gives the
// site's index.
int StoreSiteRecord(LightStrings& all_sites, SiteRecord record);

}  // namespace zq
