/*
 * Resolves a link found in a page against the page's address, as RFC 3986 describes. Split cuts
 * each URL into its five parts and keeps an absent part apart from an empty one. ResolveUrl
 * chooses which parts come from the reference and which from the base. Merge and RemoveDotSegments
 * build the path, and Recompose joins the chosen parts again.
 */
#include "core/text/url.h"

#include <optional>

namespace zq {
namespace {

// The five parts of RFC 3986 appendix B; a part that is absent differs from an empty one.
struct UrlParts {
    // Absent when the URL has no "scheme:"; ResolveUrl then resolves nothing against it.
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

bool IsSchemeChar(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

UrlParts Split(std::string_view url) {
    UrlParts parts;
    // The fragment is cut first, at the first "#", so a "?" or ":" inside it is never taken for a
    // query or a scheme.
    const size_t hash = url.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = url.substr(hash + 1);
        url = url.substr(0, hash);
    }
    const size_t question = url.find('?');
    if (question != std::string_view::npos) {
        parts.query = url.substr(question + 1);
        url = url.substr(0, question);
    }
    const size_t colon = url.find(':');
    // colon > 0: a URL starting with ":" has no scheme, and its colon stays in the path.
    if (colon != std::string_view::npos && colon > 0) {
        bool scheme = true;
        for (size_t i = 0; i < colon && scheme; ++i) scheme = IsSchemeChar(url[i], i == 0);
        // A colon after a slash belongs to the path ("a/b:c"), never to a scheme.
        if (scheme) {
            parts.scheme = url.substr(0, colon);
            url = url.substr(colon + 1);
        }
    }
    // The authority runs from "//" to the next "/"; "//h" with nothing after it leaves the path
    // empty.
    if (url.starts_with("//")) {
        const size_t slash = url.find('/', 2);
        parts.authority = url.substr(2, slash == std::string_view::npos ? url.size() - 2 : slash - 2);
        url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    }
    parts.path = url;
    return parts;
}

// Section 5.2.4.
std::string RemoveDotSegments(std::string_view input) {
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // The slash of "/../x" stays as the start of "/x" and the last output segment is
            // dropped: "/a/b/../c" gives "/a", "/a/b", then "/a" and finally "/a/c".
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const size_t last = output.rfind('/');
            output.resize(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The first segment with its leading slash, up to the next slash.
            const size_t next = input.find('/', input.front() == '/' ? 1 : 0);
            const size_t length = next == std::string_view::npos ? input.size() : next;
            output.append(input.substr(0, length));
            input.remove_prefix(length);
        }
    }
    return output;
}

// Section 5.2.3.
std::string Merge(const UrlParts& base, std::string_view reference_path) {
    if (base.authority && base.path.empty()) return "/" + std::string(reference_path);
    const size_t slash = base.path.rfind('/');
    // A base path with no slash adds nothing: the reference path stands alone.
    if (slash == std::string_view::npos) return std::string(reference_path);
    return std::string(base.path.substr(0, slash + 1)) + std::string(reference_path);
}

// Section 5.3.
std::string Recompose(std::string_view scheme, const std::optional<std::string_view>& authority,
                      std::string_view path, const std::optional<std::string_view>& query,
                      const std::optional<std::string_view>& fragment) {
    std::string url(scheme);
    url += ':';
    if (authority) {
        url += "//";
        url += *authority;
    }
    url += path;
    if (query) {
        url += '?';
        url += *query;
    }
    if (fragment) {
        url += '#';
        url += *fragment;
    }
    return url;
}

}  // namespace

std::string ResolveUrl(std::string_view base_url, std::string_view reference) {
    const UrlParts base = Split(base_url);
    // Without a base scheme no absolute address can be formed.
    if (!base.scheme) return std::string(reference);
    const UrlParts ref = Split(reference);
    // Section 5.2.2, strict form: a reference with a scheme is absolute.
    if (ref.scheme) {
        return Recompose(*ref.scheme, ref.authority, RemoveDotSegments(ref.path), ref.query, ref.fragment);
    }
    if (ref.authority) {
        return Recompose(*base.scheme, ref.authority, RemoveDotSegments(ref.path), ref.query, ref.fragment);
    }
    if (ref.path.empty()) {
        return Recompose(*base.scheme, base.authority, base.path, ref.query ? ref.query : base.query,
                         ref.fragment);
    }
    const std::string path =
        ref.path.front() == '/' ? RemoveDotSegments(ref.path) : RemoveDotSegments(Merge(base, ref.path));
    return Recompose(*base.scheme, base.authority, path, ref.query, ref.fragment);
}

}  // namespace zq
