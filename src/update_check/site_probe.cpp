#include "update_check/site_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <utility>

#include "core/text/html_scrape.h"
#include "core/text/jcode.h"
#include "core/text/markup.h"
#include "core/text/mb_string.h"
#include "core/text/sections.h"
#include "core/text/site_key.h"
#include "platform/code_page.h"
#include "update_check/dates.h"

namespace zq {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Feed URLs come from pages on the web: a file: or other link must never make us read
// anything but the web. The client refuses other schemes on redirects as well.
bool IsWebUrl(std::string_view url) {
    const std::string lower = LowerCaseText(url.substr(0, 8));
    return StartsWith(lower, "http://") || StartsWith(lower, "https://");
}

bool IsTagEnd(char c) {
    return c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\r' || c == '\n';
}

// The first element of the document, past the XML declaration, comments and doctype.
bool IsAtomFeed(std::string_view text) {
    size_t p = 0;
    for (;;) {
        p = text.find('<', p);
        if (p == std::string_view::npos || p + 1 >= text.size()) return false;
        if (text[p + 1] != '?' && text[p + 1] != '!') break;
        ++p;
    }
    const std::string_view root = text.substr(p);
    return StartsWith(root, "<feed") && root.size() > 5 && IsTagEnd(root[5]);
}

// Finds the next "<entry" start tag at or after from; npos when there is none.
size_t FindEntry(std::string_view text, size_t from) {
    for (;;) {
        from = FindAtCharStart(text, "<entry", from);
        if (from == std::string_view::npos) return from;
        if (from + 6 < text.size() && IsTagEnd(text[from + 6])) return from;
        from += 6;
    }
}

// How often the scan of a long feed looks at the stop test: every this many elements.
constexpr int kStopPollElements = 256;

// The newest of the dates a feed offers, in one forward pass. A readable date in the
// future does not count; among the others the latest wins (the first of equals). A date
// that cannot be read is kept only when no date can be read at all.
class NewestDate {
public:
    NewestDate(double now, int current_year) : now_(now), year_(current_year) {}

    void Offer(std::string_view content, bool pub_date_mode) {
        std::string candidate = FeedDateToText(TrimLineBreaks(content), pub_date_mode);
        const auto value = ReadStamp(candidate, year_);
        if (!value) {
            if (!unreadable_) unreadable_ = std::move(candidate);
        } else if (*value <= now_ && (!best_ || *value > best_value_)) {
            best_ = std::move(candidate);
            best_value_ = *value;
        }
    }
    std::string Result() const {
        if (best_) return *best_;
        return unreadable_.value_or(std::string());
    }

private:
    double now_;
    int year_;
    std::optional<std::string> best_;
    double best_value_ = 0;
    std::optional<std::string> unreadable_;
};

// Polled every kStopPollElements calls; remembers a stop once seen.
class StopPoll {
public:
    explicit StopPoll(const StopTest& stop) : stop_(stop) {}
    bool Stopped() {
        if (!stopped_ && stop_ && ++calls_ % kStopPollElements == 0) stopped_ = stop_();
        return stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    const StopTest& stop_;
    int calls_ = 0;
    bool stopped_ = false;
};

// The content of the element that opens at or after from, and where the scan goes on;
// nullopt when no complete element follows.
std::optional<std::string_view> NextElement(std::string_view text, std::string_view open,
                                            std::string_view close, size_t& from,
                                            size_t limit = std::string_view::npos) {
    const size_t begin = FindAtCharStart(text, open, from);
    if (begin == std::string_view::npos || begin >= limit) return std::nullopt;
    const size_t content = begin + open.size();
    const size_t end = FindAtCharStart(text, close, content);
    if (end == std::string_view::npos) return std::nullopt;
    from = end + close.size();
    return text.substr(content, end - content);
}

std::string NewestAtomDate(std::string_view text, double now, int current_year, StopPoll& poll) {
    NewestDate newest(now, current_year);
    size_t from = FindEntry(text, 0);
    while (from != std::string_view::npos && !poll.Stopped()) {
        size_t end = FindAtCharStart(text, "</entry>", from);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view entry = text.substr(from, end - from);
        size_t at = 0;
        auto content = NextElement(entry, "<updated>", "</updated>", at);
        if (!content || TrimLineBreaks(*content).empty()) {
            at = 0;
            content = NextElement(entry, "<published>", "</published>", at);
        }
        if (content && !TrimLineBreaks(*content).empty()) newest.Offer(*content, false);
        from = FindEntry(text, end);
    }
    return newest.Result();
}

std::string NewestRssDate(std::string_view text, double now, int current_year, StopPoll& poll) {
    const bool pub_date_mode = FindAtCharStart(text, "<pubdate>") != std::string_view::npos;
    size_t from = 0;
    // RSS 1.0 dates its channel before "</channel>"; only the items after it count.
    if (!pub_date_mode) {
        const size_t channel_end = FindAtCharStart(text, "</channel>");
        if (channel_end != std::string_view::npos) from = channel_end + 10;
    }
    const std::string_view open = pub_date_mode ? "<pubdate>" : "<dc:date>";
    const std::string_view close = pub_date_mode ? "</pubdate>" : "</dc:date>";
    NewestDate newest(now, current_year);
    while (!poll.Stopped()) {
        const auto content = NextElement(text, open, close, from);
        if (!content) break;
        // An empty element gives no date at all: it neither counts nor ends the scan.
        if (!TrimLineBreaks(*content).empty()) newest.Offer(*content, pub_date_mode);
    }
    return newest.Result();
}

// Holds the memory that decoding a body takes: the body and its decoded text side by side
// until the body is freed (a body larger than the whole budget waits until it is the only
// one). The entries read from the text ask for theirs as they grow (EntriesRoomOf). False
// when a stop ended the wait.
bool HoldDecodingMemory(const ProbeEnv& env, const HttpResponse& response) {
    return !env.memory || env.memory->GrowTo(response.body.capacity() + response.body.size(), env.stop);
}

// The text of a feed's body, which is freed. A stop heard while it is decoded ends it with
// the part decoded (*stopped set): the feed is then judged as one whose download was cut.
std::string DecodeFeedBody(HttpResponse& response, const ProbeEnv& env, bool* stopped) {
    std::string text = DecodeWebText(ToCrLfLines(std::move(response.body)), false, env.stop, stopped);
    std::string().swap(response.body);
    return text;
}

// The room of the entries read from text: the text and the entries together, held in the
// check's share; a stop ends the reading.
EntriesRoom EntriesRoomOf(const ProbeEnv& env, const std::string& text) {
    return [&env, text_bytes = text.capacity()](std::size_t entry_bytes) {
        if (env.memory && !env.memory->GrowTo(text_bytes + entry_bytes, env.stop)) return false;
        return !(env.stop && env.stop());
    };
}

// NewestDateOfFeed of a text already lower-cased.
FeedReading NewestDateOfLowered(std::string_view lowered, bool whole, const ProbeEnv& env) {
    FeedReading reading;
    bool stopped = false;
    std::string date = NewestFeedDate(lowered, env.now, env.CurrentYear(), env.stop, &stopped);
    // A known date is replaced by the empty text only when the whole feed was read.
    if (date.empty() && (!whole || stopped)) return reading;
    reading.written = true;
    reading.LastUpdate = std::move(date);
    return reading;
}

}  // namespace

std::string FeedTextFailure(std::string_view text, bool had_body, bool whole) {
    if (text.empty() && had_body) return Sjis("文字コードを変換できませんでした");
    // A part of a feed cut before its root element is no feed either, but not a wrong one.
    if (whole && !IsFeedDocument(text)) return Sjis("フィードではありません (RSSでもAtomでもありません)");
    return {};
}

FeedReading NewestDateOfFeed(std::string_view text, bool whole, const ProbeEnv& env) {
    return NewestDateOfLowered(LowerCaseText(text), whole, env);
}

bool ReadEntriesOfFeed(std::string_view text, std::vector<FeedEntry>& entries, const EntriesRoom& room,
                       bool* stopped) {
    bool ended = false;
    entries = ReadFeedEntries(text, room, &ended);
    if (stopped) *stopped = ended;
    if (ended) {
        // A part of the entries is not the feed: nothing of them is remembered.
        std::vector<FeedEntry>().swap(entries);
        return false;
    }
    return !entries.empty() || FindNoCase(text, "<rss") != std::string::npos ||
           FindNoCase(text, "<feed") != std::string::npos ||
           FindNoCase(text, "<rdf:rdf") != std::string::npos;
}

HttpResponse PerformWithNewClient(const HttpRequest& request) {
    HttpClient client;
    return client.Perform(request);
}

int ProbeEnv::CurrentYear() const {
    const std::string stamp = FormatStamp(now);
    return std::atoi(stamp.substr(0, 4).c_str());
}

HttpResponse ProbeEnv::Perform(HttpRequest request) const {
    if (stop) request.stop_requested = stop;
    if (memory) request.reserve_body = [this](std::size_t bytes) { return memory->GrowTo(bytes, stop); };
    return perform ? perform(request) : PerformWithNewClient(request);
}

std::string NewestFeedDate(std::string_view text, double now, int current_year, const StopTest& stop,
                           bool* stopped) {
    StopPoll poll(stop);
    std::string date = IsAtomFeed(text) ? NewestAtomDate(text, now, current_year, poll)
                                        : NewestRssDate(text, now, current_year, poll);
    if (stopped) *stopped = poll.stopped();
    return date;
}

void DateCheckedFeed(SitePageCheck& check, double now, int current_year) {
    if (check.feed_text.empty()) return;
    check.feed_last_update = NewestFeedDate(LowerCaseText(check.feed_text), now, current_year);
    check.feed_last_modified = LastModifiedStamp(check.feed_headers, current_year);
    check.feed_dated = true;
    check.feed_entries_read = ReadEntriesOfFeed(check.feed_text, check.feed_entries);
    std::string().swap(check.feed_text);
    std::string().swap(check.feed_headers);
}

bool FeedStepNeeded(const SiteRecord& site, int current_year) {
    const double last_ping = ReadStamp(site.LastPing, current_year).value_or(0);
    const double head_date = ReadStamp(site.HeadDate, current_year).value_or(0);
    return last_ping == 0 || head_date == 0 || last_ping <= head_date;
}

FeedFetch FetchFeed(const std::string& url, const FeedValidators& validators, const ProbeEnv& env,
                    std::int64_t now_unix) {
    constexpr int kMaxHops = 5;
    FeedFetch fetch;
    fetch.url = url;
    bool permanent = true;
    for (int hop = 0;; ++hop) {
        if (!IsWebUrl(fetch.url)) {
            fetch.verdict = FeedVerdict{};
            fetch.verdict.error = Sjis("Webのアドレスではありません: ") + fetch.url;
            return fetch;
        }
        fetch.response = env.Perform(BuildFeedRequest(fetch.url, validators));
        ++fetch.requests;
        fetch.verdict = JudgeFeedReply(fetch.response, fetch.url, validators, now_unix);
        if (fetch.verdict.kind != FeedVerdict::Kind::Redirect) break;
        if (hop + 1 >= kMaxHops) {
            fetch.verdict = FeedVerdict{};
            fetch.verdict.error = Sjis("転送が多すぎます");
            return fetch;
        }
        permanent = permanent && fetch.verdict.permanent;
        fetch.url = fetch.verdict.location;
    }
    if (permanent && fetch.url != url && fetch.verdict.kind != FeedVerdict::Kind::Failed)
        fetch.moved_to = fetch.url;
    return fetch;
}

SiteProbeResult ProbeSite(const SiteRecord& site, const ProbeEnv& env, const FeedValidators& validators,
                          std::int64_t now_unix) {
    SiteProbeResult result;
    result.HeadDate = site.HeadDate;
    result.LastUpdate = site.LastUpdate;
    if (site.Url.empty()) return result;
    const int year = env.CurrentYear();
    if (!site.HeadCheck.empty()) {
        // No HEAD date for the site.
        result.HeadDate.clear();
        result.head_written = true;
    }
    if (site.RssUrl.empty()) return result;

    result.head_requested = site.HeadCheck.empty();
    result.feed_probed = true;
    result.fetched = true;
    result.fetch = FetchFeed(site.RssUrl, validators, env, now_unix);
    result.requests = result.fetch.requests;
    if (result.fetch.verdict.kind != FeedVerdict::Kind::Feed) {
        // A 304 keeps the dates, and so does a failure: one dropped connection must not
        // erase a known date.
        result.feed_probed = result.fetch.verdict.kind != FeedVerdict::Kind::NotModified;
        // A stop (Abort, closing) is no fault of the feed.
        if (!(env.stop && env.stop())) result.failure = result.fetch.verdict.error;
        return result;
    }
    HttpResponse& response = result.fetch.response;
    const bool had_body = !response.body.empty();
    if (!HoldDecodingMemory(env, response)) {
        // Stopped while waiting for room: the feed was not read, so nothing of it is kept,
        // not even its validators (the next check must read it).
        result.fetched = false;
        return result;
    }
    bool decode_stopped = false;
    std::string text = DecodeFeedBody(response, env, &decode_stopped);
    // The answer ended before its end (cut by the server, by our size limit or by a stop), or
    // a stop ended its decoding.
    const bool whole = response.outcome == HttpResponse::Outcome::Ok && !response.body_cut && !decode_stopped;
    // A body that is no feed (an error page served with 200, a text that cannot be decoded)
    // gives no date of any kind.
    result.failure = FeedTextFailure(text, had_body, whole);
    if (!result.failure.empty() || !IsFeedDocument(text)) return result;
    if (env.feed_read)
        env.feed_read(site.Url, result.fetch.url.empty() ? site.RssUrl : result.fetch.url, text,
                      response.raw_headers);
    SiteRecord probed = site;
    probed.HeadDate = result.HeadDate;
    if (site.HeadCheck.empty()) {
        probed.HeadDate = LastModifiedStamp(response.raw_headers, year);
        result.HeadDate = probed.HeadDate;
        result.head_written = true;
    }
    bool entries_stopped = decode_stopped;
    if (!decode_stopped)
        result.entries_read =
            ReadEntriesOfFeed(text, result.entries, EntriesRoomOf(env, text), &entries_stopped);
    // Stopped in the middle of the text or its entries: the feed must be read again next
    // time, so its validators are not kept either.
    if (entries_stopped) result.fetched = false;
    result.ttl = FeedTtl(text);
    if (FeedStepNeeded(probed, year)) {
        // The text is read no more but for its dates, which are looked for lower-cased.
        LowerCaseInPlace(text);
        FeedReading reading = NewestDateOfLowered(text, whole, env);
        if (reading.written) {
            result.LastUpdate = std::move(reading.LastUpdate);
            result.feed_written = true;
        }
    }
    return result;
}

std::string HostKeyOf(std::string_view url) {
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = rest.rfind('@');
    if (at != std::string_view::npos) rest = rest.substr(at + 1);
    // An internationalised name is one server however it is written: "ブログ.jp" is
    // "xn--qckyd1c.jp". Plain names skip the conversion, asked for every site of a check.
    if (std::any_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        const std::string key = SiteKey(url);
        const size_t from = key.find("://");
        if (from == std::string::npos) return {};
        return key.substr(from + 3, key.find_first_of("/?#", from + 3) - (from + 3));
    }
    return LowerCaseText(rest);
}

}  // namespace zq
