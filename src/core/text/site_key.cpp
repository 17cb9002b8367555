#include "core/text/site_key.h"

#include <algorithm>

#include "core/text/mb_string.h"
#include "platform/idna.h"
#include "platform/kept_text.h"

namespace zq {
namespace {

// Already a key: ASCII, scheme and host in lower case, no credentials, no port, no "/" at
// the end. Most URLs the program holds are, and the checker asks for thousands of keys.
bool IsKeyAlready(std::string_view url) {
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return false;
    const std::string_view scheme = url.substr(0, scheme_end);
    if (scheme != "http" && scheme != "https") return false;
    if (url.back() == '/' || url.back() == ' ' || url.front() == ' ') return false;
    const size_t path_start = url.find_first_of("/?#", scheme_end + 3);
    const std::string_view authority =
        url.substr(scheme_end + 3, path_start == std::string_view::npos ? std::string_view::npos
                                                                        : path_start - scheme_end - 3);
    if (authority.empty()) return false;
    for (const char c : authority) {
        const auto u = static_cast<unsigned char>(c);
        // "&" may start the reference the program's text keeps a character CP932 lacks by
        // ("&#54620;" in a Korean name): such a host is no ASCII name.
        if (u >= 0x80 || (c >= 'A' && c <= 'Z') || c == '@' || c == ':' || c == '[' || c == '&') return false;
    }
    return authority.back() != '.';
}

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A host that is a plain ASCII name in the program's text too: no byte of CP932's second
// half, no "&" of a kept reference.
bool IsPlainName(std::string_view host) {
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '&'; });
}

// An http or https URL taken apart at its authority: the scheme in lower case, the
// authority as written and what follows it. False for anything else.
bool SplitAtAuthority(std::string_view url, std::string& scheme, std::string_view& authority,
                      std::string_view& tail) {
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return false;
    scheme = AsciiLower(url.substr(0, scheme_end));
    if (scheme != "http" && scheme != "https") return false;
    const std::string_view rest = url.substr(scheme_end + 3);
    const size_t path_start = AuthorityEnd(rest);
    authority = rest.substr(0, path_start);
    tail = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
    return true;
}

// "scheme://host[:port]" as a key writes it: credentials dropped, the host in lower case
// (an internationalised one in its IDNA form), the scheme's default port dropped.
std::string ServerOf(const std::string& scheme, std::string_view authority) {
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close != std::string_view::npos && close + 1 < host.size() && host[close + 1] == ':') {
            port = host.substr(close + 2);
            host = host.substr(0, close + 1);
        }
    } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    // A plain name needs no conversion. A name IDNA refuses keeps its bytes: folding CP932
    // byte by byte would make another name of it.
    const std::string key_host = IsPlainName(host)
                                     ? AsciiLower(host)
                                     : HostToAscii(StoredCp932ToUtf8(host)).value_or(std::string(host));
    const size_t digits = port.find_first_not_of('0');
    const std::string_view number =
        digits == std::string_view::npos ? std::string_view() : port.substr(digits);
    const bool default_port = port.empty() || !AllDigits(port) || (scheme == "http" && number == "80") ||
                              (scheme == "https" && number == "443");
    std::string server = scheme + "://" + key_host;
    if (!default_port) server += ":" + std::string(port);
    return server;
}

}  // namespace

size_t AuthorityEnd(std::string_view rest) {
    // "/", "?" and "#" are ASCII and never a trail byte of CP932; the one "#" that ends no
    // host is that of a kept reference ("&#54620;").
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '&' && StartsKeptReference(rest, i)) {
            i = rest.find(';', i);
            if (i == std::string_view::npos) break;
        } else if (c == '/' || c == '?' || c == '#') {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string SiteKey(std::string_view url) {
    if (!url.empty() && IsKeyAlready(url)) return std::string(url);
    const std::string trimmed = TrimWide(url);
    std::string scheme;
    std::string_view authority, rest;
    if (!SplitAtAuthority(trimmed, scheme, authority, rest)) return StripTrailingSlash(trimmed);
    std::string key = ServerOf(scheme, authority);
    // The root written "/" is the site written without it; one slash at the end of a
    // longer path is the same folder. Every slash at the end goes, so that a key is its
    // own key.
    std::string tail(rest);
    while (!tail.empty() && tail.back() == '/' && StripTrailingSlash(tail).size() + 1 == tail.size())
        tail = StripTrailingSlash(tail);
    key += tail;
    return key;
}

std::string ServerKey(std::string_view url) {
    std::string scheme;
    std::string_view authority, tail;
    if (!SplitAtAuthority(url, scheme, authority, tail)) return std::string(url);
    return ServerOf(scheme, authority);
}

std::string StripRootSlash(std::string_view url) {
    const size_t scheme_end = url.find("://");
    if (scheme_end != std::string_view::npos) {
        const size_t path_start = url.find('/', scheme_end + 3);
        // The first "/" after the host is the last character: the root. A "?" or "#" before
        // it makes the "/" part of a query, which is no path.
        if (path_start != std::string_view::npos && path_start + 1 < url.size() &&
            url.substr(scheme_end + 3, path_start - scheme_end - 3).find_first_of("?#") ==
                std::string_view::npos)
            return std::string(url);
    }
    return StripTrailingSlash(url);
}

bool SameSite(std::string_view a, std::string_view b) {
    return SiteKey(a) == SiteKey(b);
}

}  // namespace zq
