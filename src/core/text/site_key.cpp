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
        if (u >= 0x80 || (c >= 'A' && c <= 'Z') || c == '@' || c == ':' || c == '[') return false;
    }
    return authority.back() != '.';
}

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string SiteKey(std::string_view url) {
    if (!url.empty() && IsKeyAlready(url)) return std::string(url);
    const std::string trimmed = TrimWide(url);
    const size_t scheme_end = trimmed.find("://");
    if (scheme_end == std::string::npos) return StripTrailingSlash(trimmed);
    const std::string scheme = AsciiLower(std::string_view(trimmed).substr(0, scheme_end));
    if (scheme != "http" && scheme != "https") return StripTrailingSlash(trimmed);

    const std::string_view rest = std::string_view(trimmed).substr(scheme_end + 3);
    // The host ends at the first "/", "?" or "#". Those are ASCII and never a trail byte
    // of CP932, so a byte search is safe here.
    const size_t path_start = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, path_start);
    std::string tail(path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start));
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
    const std::string utf8_host = StoredCp932ToUtf8(host);
    // A name IDNA refuses keeps its bytes: folding CP932 byte by byte would make another
    // name of it.
    std::string key_host = HostToAscii(utf8_host).value_or(std::string(host));
    const bool default_port = port.empty() || !AllDigits(port) ||
                              (scheme == "http" && port.find_first_not_of('0') != std::string_view::npos &&
                               port.substr(port.find_first_not_of('0')) == "80") ||
                              (scheme == "https" && port.find_first_not_of('0') != std::string_view::npos &&
                               port.substr(port.find_first_not_of('0')) == "443");
    std::string key = scheme + "://" + key_host;
    if (!default_port) key += ":" + std::string(port);
    // The root written "/" is the site written without it; one slash at the end of a
    // longer path is the same folder.
    // Every slash at the end goes, so that a key is its own key.
    while (!tail.empty() && tail.back() == '/' && StripTrailingSlash(tail).size() + 1 == tail.size())
        tail = StripTrailingSlash(tail);
    key += tail;
    return key;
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
