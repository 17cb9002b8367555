#pragma once

// A URL of the program's text as it goes onto the wire. Inside, an address is CP932 (with
// the characters CP932 lacks kept as references); a request line, a JSON body or a form
// needs it in ASCII: the host in its IDNA form, the rest percent-encoded as UTF-8, as a
// browser sends what it shows.

#include <string>
#include <string_view>

namespace zq {

// cp932_url (the program's text) in ASCII: an internationalised host as its "xn--" form
// ("http://ブログ.jp/日記" -> "http://xn--qckyd1c.jp/%E6%97%A5%E8%A8%98"); in the user
// information, path, query and fragment every byte of the UTF-8 text that a URL may not
// hold as it is (non-ASCII, spaces, controls, '"', '<', '>') as %XX, and what is escaped
// already kept as it is. An ASCII host keeps its case; a host IDNA refuses stays as written
// (in UTF-8), so the request fails on it rather than going to another name.
std::string WireUrl(std::string_view cp932_url);

// The host of a wire URL as the user reads it, in the program's text: "xn--qckyd1c.jp" ->
// "ブログ.jp". Anything that is no "xn--" name comes back as it is.
std::string ShownHost(std::string_view ascii_host);

}  // namespace zq
