#include "ping/destination_server.h"

#include <algorithm>

#include "core/text/site_key.h"

namespace zq {
namespace {

char AsciiLowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string ServerOfDestination(std::string_view destination) {
    const size_t scheme_end = destination.find("://");
    if (scheme_end == std::string_view::npos) return std::string(destination);
    std::string_view authority = destination.substr(scheme_end + 3);
    // Without "/", "?" or "#", npos keeps the whole rest as the authority.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const bool ascii = std::all_of(authority.begin(), authority.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The sender asks this of every waiting line it passes over: a plain name skips the
    // conversions SiteKey makes.
    if (!ascii) {
        const std::string key = SiteKey(destination);
        const size_t from = key.find("://");
        if (from == std::string::npos) return key;
        return key.substr(0, key.find_first_of("/?#", from + 3));
    }
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string scheme;
    for (const char c : destination.substr(0, scheme_end)) scheme += AsciiLowerChar(c);
    std::string_view host = authority;
    std::string_view port;
    const size_t colon = host.rfind(':');
    // A colon with a "]" after it lies inside a bracketed IPv6 literal ("[::1]"), which then has
    // no port.
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    while (host.ends_with('.')) host.remove_suffix(1);
    std::string server = scheme + "://";
    for (const char c : host) server += AsciiLowerChar(c);
    if (!port.empty() && !(scheme == "http" && port == "80") && !(scheme == "https" && port == "443"))
        server += ":" + std::string(port);
    return server;
}

}  // namespace zq
