#include "platform/wire_url.h"

#include <algorithm>

#include "platform/idna.h"
#include "platform/kept_text.h"

namespace zq {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Bytes a URL cannot carry as they are. A "%" stays: it starts an escape that is already
// there (a user who pasted an escaped address means it so).
void AppendEscaped(std::string& out, std::string_view utf8) {
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
}

// "host" or "host:port" or "[v6]:port" as it goes out.
void AppendHostAndPort(std::string& out, std::string_view host_port) {
    std::string_view host = host_port;
    std::string_view port;
    if (!host.empty() && host.front() != '[') {
        if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
            port = host.substr(colon);
            host = host.substr(0, colon);
        }
    }
    if (IsAscii(host))
        out += host;
    else
        out += HostToAscii(host).value_or(std::string(host));
    out += port;
}

}  // namespace

std::string WireUrl(std::string_view cp932_url) {
    const std::string utf8 = StoredCp932ToUtf8(cp932_url);
    std::string out;
    out.reserve(utf8.size() + 16);
    const size_t scheme_end = utf8.find("://");
    size_t rest = 0;
    if (scheme_end != std::string::npos && utf8.find_first_of("/?#") == scheme_end + 1) {
        const size_t authority_start = scheme_end + 3;
        // "/", "?" and "#" end the authority; none of them is a byte of a UTF-8 sequence.
        size_t authority_end = utf8.find_first_of("/?#", authority_start);
        if (authority_end == std::string::npos) authority_end = utf8.size();
        std::string_view authority(utf8.data() + authority_start, authority_end - authority_start);
        out.append(utf8, 0, authority_start);
        if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
            AppendEscaped(out, authority.substr(0, at + 1));
            authority.remove_prefix(at + 1);
        }
        AppendHostAndPort(out, authority);
        rest = authority_end;
    }
    AppendEscaped(out, std::string_view(utf8).substr(rest));
    return out;
}

std::string ShownHost(std::string_view ascii_host) {
    return Utf8ToStoredCp932(HostToUnicode(ascii_host));
}

}  // namespace zq
