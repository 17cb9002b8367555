#include "update_check/site_probe.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <utility>

#include "core/text/jcode.h"
#include "core/text/markup.h"
#include "core/text/mb_string.h"
#include "core/text/sections.h"
#include "platform/code_page.h"
#include "platform/user_agent.h"
#include "update_check/dates.h"

namespace zq {
namespace {

constexpr std::size_t kMaxFeedBytes = 16u << 20;
constexpr long kMaxRedirects = 15;
constexpr long kConnectTimeoutS = 15;
constexpr long kStallTimeoutS = 30;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Feed URLs come from pages on the web: a file: or other link must never make us read
// anything but the web. The client refuses other schemes on redirects as well.
bool IsWebUrl(std::string_view url) {
    const std::string lower = LowerCaseText(url.substr(0, 8));
    return StartsWith(lower, "http://") || StartsWith(lower, "https://");
}

HttpRequest BaseRequest(HttpRequest::Method method, const std::string& url) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.user_agent = ProgramUserAgent();
    request.accept_compressed = true;
    request.max_redirects = kMaxRedirects;
    request.max_body = kMaxFeedBytes;
    request.keep_cut_body = true;
    request.connect_timeout_s = kConnectTimeoutS;
    request.stall_timeout_s = kStallTimeoutS;
    return request;
}

HttpResponse Fetch(const ProbeEnv& env, HttpRequest::Method method, const std::string& url,
                   const std::string& if_modified_since = {}) {
    if (!IsWebUrl(url)) return {};
    HttpRequest request = BaseRequest(method, url);
    if (method == HttpRequest::Method::Get) {
        // The feed as the server has it now, never a copy kept on the way.
        request.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
        if (!if_modified_since.empty()) request.headers.push_back("If-Modified-Since: " + if_modified_since);
    }
    return env.Perform(std::move(request));
}

// The server gave an answer whose headers we can judge. A stop (Abort) in the middle of
// the body still leaves complete headers behind.
bool Answered(const HttpResponse& response) {
    const bool ended =
        response.outcome == HttpResponse::Outcome::Ok || response.outcome == HttpResponse::Outcome::Stopped;
    return ended && response.status > 0 && response.status < 400;
}

// A feed was read: an answer with its body, or the part of the body that came before a
// stop. A stop before the first byte read nothing.
bool FeedFetched(const HttpResponse& response) {
    return Answered(response) && (response.outcome == HttpResponse::Outcome::Ok || !response.body.empty());
}

std::string FeedText(std::string body) {
    return LowerCaseText(DecodeWebText(ToCrLfLines(std::move(body)), false));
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

// The result of one candidate date, as the RSS scan judges it: readable and not in the
// future ends the scan, unreadable ends it as well.
bool EndsScan(const std::string& candidate, double now, int current_year) {
    const auto value = ReadStamp(candidate, current_year);
    return !value || *value <= now;
}

std::string NewestAtomDate(std::string_view text, double now, int current_year) {
    size_t from = FindEntry(text, 0);
    while (from != std::string_view::npos) {
        size_t end = FindAtCharStart(text, "</entry>", from);
        if (end == std::string_view::npos) end = text.size();
        std::string entry(text.substr(from, end - from));
        std::string entry_copy = entry;
        std::string content = ExtractBetween(entry, "<updated>", "</updated>");
        if (content.empty()) content = ExtractBetween(entry_copy, "<published>", "</published>");
        if (!content.empty()) {
            std::string candidate = FeedDateToText(content, false);
            if (EndsScan(candidate, now, current_year)) return candidate;
        }
        from = FindEntry(text, end);
    }
    return {};
}

}  // namespace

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
    return perform ? perform(request) : PerformWithNewClient(request);
}

std::string NewestFeedDate(std::string_view text, double now, int current_year) {
    if (IsAtomFeed(text)) return NewestAtomDate(text, now, current_year);
    const bool pub_date_mode = FindAtCharStart(text, "<pubdate>") != std::string_view::npos;
    std::string rest(text);
    // RSS 1.0 dates its channel before "</channel>"; only the items after it count.
    if (!pub_date_mode) CutBefore(rest, "</channel>");
    const std::string_view open = pub_date_mode ? "<pubdate>" : "<dc:date>";
    const std::string_view close = pub_date_mode ? "</pubdate>" : "</dc:date>";
    std::string candidate;
    while (!rest.empty()) {
        const std::string content = ExtractBetween(rest, open, close);
        if (content.empty()) return {};
        candidate = FeedDateToText(content, pub_date_mode);
        if (EndsScan(candidate, now, current_year)) return candidate;
    }
    return candidate;
}

bool FeedStepNeeded(const SiteRecord& site, int current_year) {
    const double last_ping = ReadStamp(site.LastPing, current_year).value_or(0);
    const double head_date = ReadStamp(site.HeadDate, current_year).value_or(0);
    return last_ping == 0 || head_date == 0 || last_ping <= head_date;
}

bool ProbeHead(SiteRecord& site, const ProbeEnv& env) {
    if (!site.HeadCheck.empty()) {
        site.HeadDate.clear();
        return true;
    }
    const HttpResponse response = Fetch(env, HttpRequest::Method::Head, site.RssUrl);
    if (response.outcome != HttpResponse::Outcome::Ok || !Answered(response)) return false;
    site.HeadDate = LastModifiedStamp(response.raw_headers, env.CurrentYear());
    return true;
}

bool ProbeFeed(SiteRecord& site, const ProbeEnv& env) {
    HttpResponse response = Fetch(env, HttpRequest::Method::Get, site.RssUrl);
    if (!FeedFetched(response)) return false;
    site.LastUpdate = NewestFeedDate(FeedText(std::move(response.body)), env.now, env.CurrentYear());
    return true;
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
        return result;
    }
    SiteRecord probed = site;
    probed.HeadDate = result.HeadDate;
    if (site.HeadCheck.empty()) {
        probed.HeadDate = LastModifiedStamp(result.fetch.response.raw_headers, year);
        result.HeadDate = probed.HeadDate;
        result.head_written = true;
    }
    std::string text = DecodeWebText(ToCrLfLines(std::move(result.fetch.response.body)), false);
    result.fetch.response.body.clear();
    result.entries = ReadFeedEntries(text);
    // A feed without items yet still gives its (empty) list, so its first post is new.
    result.entries_read = !result.entries.empty() || FindNoCase(text, "<rss") != std::string::npos ||
                          FindNoCase(text, "<feed") != std::string::npos ||
                          FindNoCase(text, "<rdf:rdf") != std::string::npos;
    result.ttl = FeedTtl(text);
    if (FeedStepNeeded(probed, year)) {
        result.LastUpdate = NewestFeedDate(LowerCaseText(text), env.now, year);
        result.feed_written = true;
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
    return LowerCaseText(rest);
}

}  // namespace zq
