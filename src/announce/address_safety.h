#pragma once

// Which addresses are private, so that a site on this machine or on the home network is
// never announced to a receiver out on the internet.

#include <string>
#include <string_view>

namespace zq {

struct UrlParts {
    std::string scheme;     // lower case, without "://"
    std::string authority;  // host (in brackets for IPv6) and port, as they go out
    std::string host;       // lower-cased IDNA ("xn--") form, without brackets or a trailing dot
    std::string port;       // as written, empty when none
    std::string path;       // from the first "/" on, query and fragment included; "/" when none
};

// The parts of an absolute http or https URL; false for anything else.
bool SplitUrl(std::string_view url, UrlParts& parts);

// True for localhost, names that only resolve at home (.localhost, .local, .internal,
// .home.arpa, a name without a dot) and loopback, private, link-local, shared (CGNAT)
// and unspecified addresses of IPv4 and IPv6.
bool IsPrivateHost(std::string_view host);

// Whether the URL may be sent to the receiver at endpoint: a URL on a private host only
// goes to a receiver on a private host too. A URL that cannot be read is never sent.
bool MaySendTo(std::string_view url, std::string_view endpoint);

}  // namespace zq
