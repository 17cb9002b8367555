#pragma once

// The probe of one site: when did its feed last change? Two steps aimed at the feed URL:
// a HEAD request whose Last-Modified becomes HeadDate, and a download of the feed whose
// newest entry date (the first one not in the future) becomes LastUpdate.
//
// Every step takes the clock and the HTTP exchange from a ProbeEnv, so tests hand in a
// fixed "now" and a fake server; nothing here touches a window or a list.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/site_record.h"
#include "core/text/web_fetch.h"
#include "platform/http_client.h"
#include "update_check/dates.h"
#include "update_check/feed_entries.h"
#include "update_check/feed_reply.h"
#include "update_check/feed_request.h"

namespace zq {

// One HTTP exchange. The default sends it with a fresh HttpClient on the calling thread.
using HttpPerformer = std::function<HttpResponse(const HttpRequest&)>;
HttpResponse PerformWithNewClient(const HttpRequest& request);

struct ProbeEnv {
    double now = CurrentDateTime();  // the current local date-time value; tests fix it
    HttpPerformer perform;           // empty: PerformWithNewClient
    StopTest stop;                   // polled during every request; true cuts it (Abort, close)
    int CurrentYear() const;         // the year of now
    HttpResponse Perform(HttpRequest request) const;  // with stop attached
};

// The HEAD step. A site whose HeadCheck is set gets an empty HeadDate without any
// request. Otherwise a HEAD request for RssUrl: its Last-Modified as a stamp, or the
// empty text when the answer has none. False when the request failed (no connection,
// status 400 or above, a URL we do not speak): the step is abandoned and the record
// keeps its HeadDate.
bool ProbeHead(SiteRecord& site, const ProbeEnv& env);

// The feed step: downloads RssUrl and stores the date of its newest entry in LastUpdate,
// the empty text when the feed holds none. False when the feed could not be fetched at
// all (no connection, status 400 or above, cut before its first byte): LastUpdate keeps
// its old value then, since one dropped connection must not erase a known date.
bool ProbeFeed(SiteRecord& site, const ProbeEnv& env);

// Whether the feed must be read after the HEAD step: unless both the last ping and the
// HEAD date can be read and the ping is strictly later (nothing can have changed since).
bool FeedStepNeeded(const SiteRecord& site, int current_year);

// The first feed date, in document order, that is not later than now, as the stored
// text; text is the decoded, lower-cased feed. RSS 2.0 pubDate elements when the text
// has any (the channel's own pubDate counts), else the dc:date elements after
// "</channel>" (RSS 1.0 puts the channel's date before it). An Atom feed (root <feed>)
// gives the <updated> of its entries, else their <published>. A date that cannot be read
// ends the scan and is the result as written; no date at all gives the empty text.
std::string NewestFeedDate(std::string_view text, double now, int current_year);

// A feed fetched as a polite reader fetches it: the validators sent, redirects followed
// here (at most five, http and https only) so that a move for good can be told from a
// temporary one.
struct FeedFetch {
    FeedVerdict verdict;    // of the last answer
    HttpResponse response;  // the last answer; its body is the feed when verdict says so
    std::string url;        // where the last answer came from
    // The feed's new address when every redirect on the way was permanent (301, 308).
    std::string moved_to;
    int requests = 0;
};
FeedFetch FetchFeed(const std::string& url, const FeedValidators& validators, const ProbeEnv& env,
                    std::int64_t now_unix);

// What one pass over a site found: which fields are to be written back, how the server
// answered, and the feed's entries.
struct SiteProbeResult {
    bool head_written = false;  // HeadDate holds the new value
    bool head_requested = false;
    bool feed_written = false;  // LastUpdate holds the new value
    bool feed_probed = false;   // the feed step ran (even when its fetch failed)
    std::string HeadDate;
    std::string LastUpdate;
    int requests = 0;
    bool fetched = false;       // a request went out; fetch holds its outcome
    FeedFetch fetch;            // body moved out into entries
    bool entries_read = false;  // the feed came and was read as entries
    std::vector<FeedEntry> entries;
    std::int64_t ttl = 0;  // the feed's own <ttl> in seconds
};

// The HEAD step, the decision and the feed step of the background check in one
// conditional GET, with the validators the server gave last time. A 200 is the feed: its
// Last-Modified becomes the HEAD date and, when the dates ask for the feed step, its
// newest entry date the last update. A 304 keeps both dates. A site with the HEAD check
// on gets an empty HEAD date whatever the answer. A site without Url or RssUrl gets no
// request at all.
SiteProbeResult ProbeSite(const SiteRecord& site, const ProbeEnv& env, const FeedValidators& validators = {},
                          std::int64_t now_unix = 0);

// The lower-cased host and port of url, which the checker uses to keep one request at a
// time per server; the empty text when url names none.
std::string HostKeyOf(std::string_view url);

}  // namespace zq
