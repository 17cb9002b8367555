#pragma once

// The server a request goes to. The sender keeps one request at a time per server, not per
// URL: the personal ping URLs of a ranking site's members are one server.

#include <string>
#include <string_view>

namespace zq {

// The server a destination URL is on, as one key: scheme, host and port, lower-cased, an
// internationalised host in its IDNA form, credentials and the scheme's default port
// dropped ("HTTP://Ping.Example:80/u/1" and "http://ping.example/u/2" are one server). A
// destination that is no URL is its own server.
std::string ServerOfDestination(std::string_view destination);

}  // namespace zq
