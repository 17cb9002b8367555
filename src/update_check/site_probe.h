#pragma once

// The probe of one site: when did its feed last change? One conditional request for the
// feed URL: the answer's Last-Modified becomes HeadDate, and the feed's newest entry date
// (the first one not in the future) becomes LastUpdate.
//
// Every step takes the clock and the HTTP exchange from a ProbeEnv, so tests hand in a
// fixed "now" and a fake server; nothing here touches a window or a list.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/site_record.h"
#include "catalogue/site_registration.h"
#include "core/text/web_fetch.h"
#include "platform/byte_budget.h"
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
    // The part of the memory budget this check holds for the feed it reads and parses;
    // null: no limit but the size limit of a body.
    BudgetShare* memory = nullptr;
    // Hears every feed read whole or in part (worker thread): the site, the address it came
    // from, its decoded text and the answer's header block. Empty: nobody listens.
    std::function<void(const std::string& site_url, const std::string& feed_url, std::string_view text,
                       std::string_view raw_headers)>
        feed_read = {};
    int CurrentYear() const;                          // the year of now
    HttpResponse Perform(HttpRequest request) const;  // with stop attached
};

// The date a feed gives to write.
struct FeedReading {
    bool written = false;    // LastUpdate holds the value to store
    std::string LastUpdate;  // the newest date; empty when the whole feed holds none
};
// Reads the entries of a decoded feed into entries; false when text cannot be read as
// entries (nothing is to be remembered then). A feed without items yet gives its empty
// list, so that its first post is new. room (see ReadFeedEntries) may end the reading:
// no entries and false then, and *stopped set.
bool ReadEntriesOfFeed(std::string_view text, std::vector<FeedEntry>& entries, const EntriesRoom& room = {},
                       bool* stopped = nullptr);
// Why a fetched feed body gives nothing to write: it could not be decoded, or, read whole,
// it is no RSS or Atom document. Empty otherwise (text is the decoded body).
std::string FeedTextFailure(std::string_view text, bool had_body, bool whole);
// The newest date of a decoded feed, to be written unless a feed not read whole (cut, or
// its scan stopped) holds none.
FeedReading NewestDateOfFeed(std::string_view text, bool whole, const ProbeEnv& env);
// Reads the dates of the feed a site check has just read (registration), so the probe that
// follows a registration needs no request: its newest entry date and the Last-Modified of
// its answer; and its entries. Frees the feed text.
void DateCheckedFeed(SitePageCheck& check, double now, int current_year);

// Whether the feed must be read after the HEAD step: unless both the last ping and the
// HEAD date can be read and the ping is strictly later (nothing can have changed since).
bool FeedStepNeeded(const SiteRecord& site, int current_year);

// The newest feed date that is not later than now, as the stored text; text is the
// decoded, lower-cased feed. RSS 2.0 pubDate elements when the text has any (the
// channel's own pubDate counts), else the dc:date elements after "</channel>" (RSS 1.0
// puts the channel's date before it). An Atom feed (root <feed>) gives the <updated> of
// each entry, else its <published>. One pass over the text: a feed that pins an old entry
// first still gives its newest date. A date that cannot be read is the result, as written,
// only when no date can be read; no date at all gives the empty text. stop is polled
// now and then; a stop ends the scan with what it found so far and sets *stopped.
std::string NewestFeedDate(std::string_view text, double now, int current_year, const StopTest& stop = {},
                           bool* stopped = nullptr);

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
    // Why the feed could not be read (HTTP status, time-out, not a feed...), in words for
    // the user (CP932); empty when it was read or not needed.
    std::string failure;
    // A request went out; fetch holds its outcome. False again when a stop left the feed
    // half read: nothing of it is remembered then.
    bool fetched = false;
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
