#include "core/text/html_scrape.h"

#include <optional>

#include "core/text/markup.h"
#include "core/text/mb_string.h"
#include "core/text/url.h"

namespace zq {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

std::string_view TrimAsciiSpace(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The character data from from up to the next tag; CDATA sections belong to it.
std::string_view TextUpToNextTag(std::string_view text, size_t from) {
    size_t i = from;
    for (;;) {
        const size_t open = text.find('<', i);
        if (open == std::string_view::npos) return text.substr(from);
        if (text.compare(open, 9, "<![CDATA[") != 0) return text.substr(from, open - from);
        const size_t close = text.find("]]>", open + 9);
        if (close == std::string_view::npos) return text.substr(from);
        i = close + 3;
    }
}

// rel is a list of words; "alternate stylesheet" names a style, not a feed.
bool NamesAlternateFeed(std::string_view rel) {
    bool alternate = false;
    while (!rel.empty()) {
        size_t start = 0;
        while (start < rel.size() && IsSpace(rel[start])) ++start;
        size_t stop = start;
        while (stop < rel.size() && !IsSpace(rel[stop])) ++stop;
        const std::string_view word = rel.substr(start, stop - start);
        if (EqualsNoCase(word, "alternate")) alternate = true;
        if (EqualsNoCase(word, "stylesheet")) return false;
        rel.remove_prefix(stop);
    }
    return alternate;
}

bool IsFeedType(std::string_view type) {
    // Parameters ("; charset=utf-8") do not change the kind of document.
    type = TrimAsciiSpace(type.substr(0, type.find(';')));
    return EqualsNoCase(type, "application/rss+xml") || EqualsNoCase(type, "application/atom+xml") ||
           EqualsNoCase(type, "application/rdf+xml");
}

// The address the value of an href attribute stands for.
std::string HrefValue(std::string_view value) {
    return DecodeMarkupText(TrimAsciiSpace(value));
}

}  // namespace

std::string FindTitle(std::string_view page_text) {
    for (auto tag = NextTag(page_text, 0); tag; tag = NextTag(page_text, tag->end)) {
        if (EqualsNoCase(tag->name, "title")) {
            if (tag->end >= page_text.size()) return {};
            return TrimWide(DecodeMarkupText(TextUpToNextTag(page_text, tag->end)));
        }
    }
    return {};
}

std::string FindFeedLink(std::string_view page_text, std::string_view page_url) {
    // One walk over the head: it ends at the body's start tag, or with the page when a
    // minified page leaves the body tag out.
    std::optional<std::string> base_href;
    std::optional<std::string> feed_href;
    for (auto tag = NextTag(page_text, 0); tag; tag = NextTag(page_text, tag->end)) {
        if (FindNoCase(page_text.substr(tag->begin, 5), "<body") == 0) break;
        if (!base_href && EqualsNoCase(tag->name, "base")) {
            // The first base element with an address sets the base of every link.
            const auto href = TagAttribute(tag->attributes, "href");
            if (href && !TrimAsciiSpace(*href).empty()) base_href = HrefValue(*href);
        } else if (!feed_href && EqualsNoCase(tag->name, "link")) {
            const auto rel = TagAttribute(tag->attributes, "rel");
            const auto type = TagAttribute(tag->attributes, "type");
            const auto href = TagAttribute(tag->attributes, "href");
            if (rel && type && href && NamesAlternateFeed(*rel) && IsFeedType(*type)) {
                std::string address = HrefValue(*href);
                if (!address.empty()) feed_href = std::move(address);
            }
        }
    }
    if (!feed_href) return {};
    const std::string base = base_href ? ResolveUrl(page_url, *base_href) : std::string(page_url);
    return ResolveUrl(base, *feed_href);
}

std::string_view RootElementName(std::string_view text) {
    for (auto tag = NextTag(text, 0); tag; tag = NextTag(text, tag->end)) {
        // NextTag steps over comments; a declaration, an instruction or a doctype is not
        // the root either.
        if (tag->name.empty() || tag->name[0] == '?' || tag->name[0] == '!' || tag->name[0] == '/') continue;
        return tag->name;
    }
    return {};
}

bool IsFeedDocument(std::string_view text) {
    const std::string_view root = RootElementName(text);
    if (EqualsNoCase(root, "rss") || EqualsNoCase(root, "feed") || EqualsNoCase(root, "rdf")) return true;
    const size_t colon = root.rfind(':');
    return colon != std::string_view::npos && EqualsNoCase(root.substr(colon + 1), "rdf");
}

}  // namespace zq
