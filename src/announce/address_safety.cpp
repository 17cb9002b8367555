#include "announce/address_safety.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/text/site_key.h"
#include "platform/idna.h"
#include "platform/kept_text.h"

namespace zq {
namespace {

// A host of the program's text (CP932) as DNS knows it: its IDNA form, lower-cased. Folded
// byte by byte, a CP932 name would become another ("グ" is 0x83 0x4F, and 0x4F is "O"); a
// name IDNA refuses keeps its bytes.
std::string AsciiHost(std::string_view host) {
    return HostToAscii(StoredCp932ToUtf8(host)).value_or(std::string(host));
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsPrivateIpv4(std::uint32_t a) {
    struct Range {
        std::uint32_t net;
        int bits;
    };
    static constexpr std::array<Range, 7> kRanges = {{
        {0x00000000, 8},   // "this network", 0.0.0.0
        {0x0A000000, 8},   // 10/8
        {0x64400000, 10},  // 100.64/10, shared by carrier-grade NAT
        {0x7F000000, 8},   // loopback
        {0xA9FE0000, 16},  // link-local
        {0xAC100000, 12},  // 172.16/12
        {0xC0A80000, 16},  // 192.168/16
    }};
    return std::any_of(kRanges.begin(), kRanges.end(), [a](const Range& r) {
        const std::uint32_t mask = r.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - r.bits);
        return (a & mask) == r.net;
    });
}

bool IsPrivateIpv6(const in6_addr& addr) {
    const unsigned char* b = addr.s6_addr;
    static constexpr unsigned char kZero[16] = {};
    if (std::equal(b, b + 15, kZero) && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
    if ((b[0] & 0xFE) == 0xFC) return true;                                       // fc00::/7
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;                       // fe80::/10
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(b, b + 12, kMapped)) {
        const std::uint32_t v4 = (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) |
                                 (std::uint32_t{b[14]} << 8) | std::uint32_t{b[15]};
        return IsPrivateIpv4(v4);
    }
    return false;
}

}  // namespace

bool SplitUrl(std::string_view url, UrlParts& parts) {
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return false;
    parts.scheme = AsciiLower(url.substr(0, scheme_end));
    if (parts.scheme != "http" && parts.scheme != "https") return false;
    std::string_view rest = url.substr(scheme_end + 3);
    const size_t path_start = AuthorityEnd(rest);
    std::string_view authority = rest.substr(0, path_start);
    // A query or fragment right after the host stands for the root's.
    parts.path = "/";
    if (path_start != std::string_view::npos) {
        const std::string_view tail = rest.substr(path_start);
        parts.path = tail.front() == '/' ? std::string(tail) : "/" + std::string(tail);
    }
    // Credentials are no part of the host.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    parts.port.clear();
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') return false;
            parts.port = std::string(host.substr(close + 2));
        }
        host = host.substr(1, close - 1);
    } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        parts.port = std::string(host.substr(colon + 1));
        host = host.substr(0, colon);
    }
    if (!parts.port.empty() &&
        !std::all_of(parts.port.begin(), parts.port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return false;
    parts.host = AsciiHost(host);
    const bool v6 = parts.host.find(':') != std::string::npos;
    parts.authority = v6 ? "[" + parts.host + "]" : parts.host;
    if (!parts.port.empty()) parts.authority += ":" + parts.port;
    return true;
}

bool IsPrivateHost(std::string_view host_text) {
    if (host_text.size() >= 2 && host_text.front() == '[' && host_text.back() == ']')
        host_text = host_text.substr(1, host_text.size() - 2);
    while (!host_text.empty() && host_text.back() == '.') host_text.remove_suffix(1);
    if (host_text.empty()) return true;
    // "ブログ．ｌｏｃａｌ" is "xn--qckyd1c.local" to the resolver.
    std::string host = AsciiHost(host_text);
    while (!host.empty() && host.back() == '.') host.pop_back();

    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IsPrivateIpv6(v6);
    // inet_aton also reads the short and numeric forms ("127.1", "2130706433") that
    // resolvers accept as addresses.
    in_addr v4{};
    if (inet_aton(host.c_str(), &v4) != 0) return IsPrivateIpv4(ntohl(v4.s_addr));

    if (host == "localhost") return true;
    for (std::string_view tail : {".localhost", ".local", ".internal", ".home.arpa", ".lan"})
        if (EndsWith(host, tail)) return true;
    // A name without a dot is only known on the network it stands in.
    return host.find('.') == std::string::npos;
}

bool MaySendTo(std::string_view url, std::string_view endpoint) {
    UrlParts url_parts, endpoint_parts;
    if (!SplitUrl(url, url_parts) || !SplitUrl(endpoint, endpoint_parts)) return false;
    if (!IsPrivateHost(url_parts.host)) return true;
    return IsPrivateHost(endpoint_parts.host);
}

}  // namespace zq
