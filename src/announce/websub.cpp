/*
 * Finds a feed's WebSub hub and self links and tells its hubs that topics changed.
 * FetchWebSubLinks reads the feed with a GET and runs both DiscoverWebSubInHeaders and
 * DiscoverWebSubInFeed against the address the response came from, then merges them so the
 * header's links come first. The caller picks a topic with WebSubTopic, splits topics into POST
 * requests with BuildPublishRequests, and sends each one with PublishToHub, which judges the hub's
 * answer through JudgePublishReply. The scanning is plain text searching for '<', '>' and quotes,
 * not a full XML or HTTP parser.
 */
#include "announce/websub.h"

#include <algorithm>
#include <cctype>

#include "core/text/mb_string.h"
#include "core/text/url.h"
#include "platform/code_page.h"
#include "platform/wire_url.h"

namespace zq {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Splits rel on white space and compares each token case-insensitively. For example, rel="Hub
// self" lowers to "hub self" and matches both "hub" and "self". Runs of spaces give empty tokens,
// and the end > p test skips them.
bool HasRelToken(std::string_view rel, std::string_view token) {
    const std::string lower = Lower(rel);
    size_t p = 0;
    while (p < lower.size()) {
        while (p < lower.size() && IsSpace(lower[p])) ++p;
        size_t end = p;
        while (end < lower.size() && !IsSpace(lower[end])) ++end;
        if (end > p && std::string_view(lower).substr(p, end - p) == token) return true;
        p = end;
    }
    return false;
}

// "&amp;" goes last so that a value like "&amp;lt;" becomes the text "&lt;" and is not decoded a
// second time into "<".
std::string DecodeEntities(std::string_view value) {
    std::string text = ReplaceAll(value, "&lt;", "<");
    text = ReplaceAll(text, "&gt;", ">");
    text = ReplaceAll(text, "&quot;", "\"");
    text = ReplaceAll(text, "&apos;", "'");
    text = ReplaceAll(text, "&#38;", "&");
    return ReplaceAll(text, "&amp;", "&");
}

// The attributes of a start tag's text (after its name), names in lower case.
std::vector<std::pair<std::string, std::string>> Attributes(std::string_view tag) {
    // Handles quoted, unquoted and bare attributes. A bare name gets an empty value, and an
    // unclosed quote takes the rest of the tag.
    std::vector<std::pair<std::string, std::string>> attributes;
    size_t p = 0;
    while (p < tag.size()) {
        while (p < tag.size() && (IsSpace(tag[p]) || tag[p] == '/')) ++p;
        const size_t name_start = p;
        while (p < tag.size() && !IsSpace(tag[p]) && tag[p] != '=' && tag[p] != '/') ++p;
        std::string name = Lower(tag.substr(name_start, p - name_start));
        while (p < tag.size() && IsSpace(tag[p])) ++p;
        std::string value;
        if (p < tag.size() && tag[p] == '=') {
            ++p;
            while (p < tag.size() && IsSpace(tag[p])) ++p;
            if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
                const char quote = tag[p++];
                const size_t end = tag.find(quote, p);
                value = std::string(
                    tag.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p));
                p = end == std::string_view::npos ? tag.size() : end + 1;
            } else {
                const size_t start = p;
                while (p < tag.size() && !IsSpace(tag[p])) ++p;
                value = std::string(tag.substr(start, p - start));
            }
        }
        if (!name.empty()) attributes.emplace_back(std::move(name), DecodeEntities(value));
        // When nothing was consumed (a lone '=' or a stray quote), this step moves past one
        // character so that the loop always ends.
        if (p == name_start) ++p;
    }
    return attributes;
}

// Empty or blank hrefs are dropped. Hubs are compared after resolving against base, so "/hub" and
// its absolute form count once. Only the first self link is kept.
void AddLink(WebSubLinks& links, std::string_view rel, const std::string& href, std::string_view base) {
    const std::string address = TrimWide(href);
    if (address.empty()) return;
    const std::string absolute = ResolveUrl(base, address);
    if (HasRelToken(rel, "hub") &&
        std::find(links.hubs.begin(), links.hubs.end(), absolute) == links.hubs.end())
        links.hubs.push_back(absolute);
    if (HasRelToken(rel, "self") && links.self.empty()) links.self = absolute;
}

}  // namespace

// Goes from '<' to '<' through the whole text and treats each tag whose name ends in "link" as a
// candidate. Closing tags never match: for "</link>" the name stops at the '/', so it is empty.
WebSubLinks DiscoverWebSubInFeed(std::string_view text, std::string_view feed_url) {
    WebSubLinks links;
    size_t p = 0;
    while ((p = text.find('<', p)) != std::string_view::npos) {
        // A commented-out link or one inside an entry's CDATA is no link of the feed.
        if (text.substr(p, 4) == "<!--") {
            const size_t end = text.find("-->", p + 4);
            // A comment or CDATA section with no end hides the rest of the text, so scanning stops
            // here.
            if (end == std::string_view::npos) break;
            p = end + 3;
            continue;
        }
        if (text.substr(p, 9) == "<![CDATA[") {
            const size_t end = text.find("]]>", p + 9);
            if (end == std::string_view::npos) break;
            p = end + 3;
            continue;
        }
        const size_t end = text.find('>', p + 1);
        if (end == std::string_view::npos) break;
        const std::string_view tag = text.substr(p + 1, end - p - 1);
        p = end + 1;
        size_t name_end = 0;
        while (name_end < tag.size() && !IsSpace(tag[name_end]) && tag[name_end] != '/') ++name_end;
        std::string name = Lower(tag.substr(0, name_end));
        // Any prefix the feed binds to the Atom namespace: atom:link, atom10:link.
        if (const size_t colon = name.rfind(':'); colon != std::string::npos) name = name.substr(colon + 1);
        if (name != "link") continue;
        std::string rel, href;
        // When an attribute appears twice, the last value wins.
        for (const auto& [attribute, value] : Attributes(tag.substr(name_end))) {
            if (attribute == "rel") rel = value;
            if (attribute == "href") href = value;
        }
        AddLink(links, rel, href, feed_url);
    }
    return links;
}

// Reads every Link field, because a response may send several of them and each one may list
// several links separated by commas.
WebSubLinks DiscoverWebSubInHeaders(std::string_view raw_headers, std::string_view feed_url) {
    WebSubLinks links;
    for (const std::string& field : HeaderValues(raw_headers, "Link")) {
        std::string_view rest = field;
        while (true) {
            const size_t open = rest.find('<');
            if (open == std::string_view::npos) break;
            const size_t close = rest.find('>', open + 1);
            if (close == std::string_view::npos) break;
            // The href is taken exactly as written between '<' and '>'. AddLink trims it and
            // resolves it against feed_url.
            const std::string href(rest.substr(open + 1, close - open - 1));
            rest.remove_prefix(close + 1);
            // The parameters run to the next "," outside quotes.
            size_t end = 0;
            bool quoted = false;
            // A comma inside quotes, as in title="a, b", does not end this link's parameters.
            while (end < rest.size() && (quoted || rest[end] != ',')) {
                if (rest[end] == '"') quoted = !quoted;
                ++end;
            }
            const std::string_view params = rest.substr(0, end);
            rest.remove_prefix(std::min(rest.size(), end + 1));
            std::string rel;
            // Turning ';' into a space lets the tag-attribute parser read `; rel="hub"; type=x` as
            // rel=hub and type=x.
            for (const auto& [name, value] : Attributes(ReplaceAll(params, ";", " "))) {
                if (name == "rel") rel = value;
            }
            AddLink(links, rel, href, feed_url);
        }
    }
    return links;
}

// The header links take priority: their hubs keep their order and come first, the feed adds only
// hubs not already listed, and the feed's self is used only when the header named none.
WebSubLinks MergeWebSubLinks(const WebSubLinks& from_headers, const WebSubLinks& from_feed) {
    WebSubLinks merged = from_headers;
    for (const std::string& hub : from_feed.hubs)
        if (std::find(merged.hubs.begin(), merged.hubs.end(), hub) == merged.hubs.end())
            merged.hubs.push_back(hub);
    if (merged.self.empty()) merged.self = from_feed.self;
    return merged;
}

std::string WebSubTopic(const WebSubLinks& links, std::string_view feed_url) {
    return links.self.empty() ? std::string(feed_url) : links.self;
}

// Each topic is made into its wire form and then form-encoded. For two topics A and B the result
// is "hub.mode=publish&hub.url=A'&hub.url=B'".
std::string PublishForm(const std::vector<std::string>& topics) {
    std::string form = "hub.mode=publish";
    for (const std::string& topic : topics) form += "&hub.url=" + FormEncode(WireUrl(topic));
    return form;
}

std::vector<HttpRequest> BuildPublishRequests(std::string_view hub, const std::vector<std::string>& topics) {
    std::vector<HttpRequest> requests;
    // Splits the topics in steps of kMaxTopicsPerPublish. For example, 23 topics give requests of
    // 10, 10 and 3, and no topics give no requests at all.
    for (std::size_t from = 0; from < topics.size(); from += kMaxTopicsPerPublish) {
        const std::size_t to = std::min(topics.size(), from + kMaxTopicsPerPublish);
        HttpRequest request = MakeAnnounceRequest(HttpRequest::Method::Post, std::string(hub));
        request.headers = {"Content-Type: application/x-www-form-urlencoded"};
        request.body =
            PublishForm(std::vector<std::string>(topics.begin() + static_cast<std::ptrdiff_t>(from),
                                                 topics.begin() + static_cast<std::ptrdiff_t>(to)));
        requests.push_back(std::move(request));
    }
    return requests;
}

AnnounceVerdict JudgePublishReply(const HttpResponse& response, std::time_t now) {
    // A failure to reach the hub is decided before any status is looked at.
    if (auto failed = TransportVerdict(response)) return *failed;
    if (response.status >= 200 && response.status < 300) {
        AnnounceVerdict verdict;
        verdict.status = response.status;
        verdict.reply = ReplyText(response.body);
        verdict.outcome = AnnounceOutcome::Done;
        verdict.message = std::to_string(response.status) + " OK";
        return verdict;
    }
    if (response.status == 503) return StatusVerdict(response, now, Sjis("ハブが一時的に受け付けていません"));
    // A 429, a 5xx other than 503, and any other status keep the verdict and message that
    // StatusVerdict gives.
    AnnounceVerdict verdict = StatusVerdict(response, now, {});
    if (response.status >= 400 && response.status < 500 && response.status != 429) {
        // The hub says why in its body: that is the reason the user needs.
        verdict.message = std::to_string(response.status) + Sjis(" ハブが断りました");
        if (!verdict.reply.empty()) verdict.message += ": " + verdict.reply;
    }
    return verdict;
}

AnnounceVerdict PublishToHub(const HttpRequest& request, RequestSlot* slot) {
    return JudgePublishReply(PerformAnnounceRequest(request, slot), std::time(nullptr));
}

}  // namespace zq

namespace zq {

FeedLinksFetch FetchWebSubLinks(const std::string& feed_url, RequestSlot* slot) {
    FeedLinksFetch fetch;
    HttpRequest request = MakeAnnounceRequest(HttpRequest::Method::Get, feed_url);
    // The links stand in the feed's head; a feed larger than this has them long before.
    request.max_body = 1u << 20;
    const HttpResponse response = PerformAnnounceRequest(request, slot);
    if (auto failed = TransportVerdict(response)) {
        fetch.reason = failed->message;
        return fetch;
    }
    // Only 200 counts as read. Any other status, including other 2xx codes, leaves read false and
    // puts the status in reason.
    if (response.status != 200) {
        fetch.reason = "HTTP " + std::to_string(response.status);
        return fetch;
    }
    // Relative hub and self addresses resolve against the address that answered, when the response
    // gives one, and otherwise against the address that was asked for.
    const std::string& base = response.final_url.empty() ? feed_url : response.final_url;
    fetch.read = true;
    fetch.links = MergeWebSubLinks(DiscoverWebSubInHeaders(response.raw_headers, base),
                                   DiscoverWebSubInFeed(response.body, base));
    return fetch;
}

}  // namespace zq
