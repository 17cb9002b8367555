#pragma once

// One site is one key everywhere: the catalogue, the state database (feeds, entries,
// channels, the ledger, the servers' records) and the command line's URL arguments all
// look a site up by SiteKey of its URL, so the same address written two ways is one site.

#include <cstddef>
#include <string>
#include <string_view>

namespace zq {

// The identity of the site at url (the program's text, CP932): spaces trimmed, scheme and
// host lower-cased, an internationalised host in its ASCII ("xn--") form, the scheme's
// default port dropped, credentials and the "/" at the end of the path dropped (so
// "HTTP://Blog.Example.JP:80/" and "http://blog.example.jp" are one key, and so are
// "http://host/blog/" and "http://host/blog"). The path, query and fragment keep their
// case and bytes. Text that is no http or https URL comes back trimmed, without its one
// trailing "/".
std::string SiteKey(std::string_view url);

// The server url is on, as one key: the scheme, host and port of its SiteKey
// ("HTTP://Ping.Example:80/u/1" and "http://ping.example/u/2" are one server). Text that
// is no http or https URL is its own server, as it is. The sender keeps one request at a
// time per server: the personal ping URLs of a ranking site's members are one server.
std::string ServerKey(std::string_view url);

// A site's URL as it is fetched, stored and pinged: a final "/" goes only where it is the
// whole path ("http://host/" -> "http://host"); a folder keeps it ("http://host/blog/"),
// because many servers answer a folder only there (others redirect, and blog-ranking
// sites match the pinged URL against the one the member registered). Text that is no
// http or https URL loses its final "/" as before. Nothing is trimmed.
std::string StripRootSlash(std::string_view url);

// Where the authority of a URL ends in rest, the text after its "://": at the first "/",
// "?" or "#" that is not the "#" of a reference the program's text keeps a character by
// (a Korean host is held as "&#54620;&#44397;.kr"); npos when the authority runs to the end.
size_t AuthorityEnd(std::string_view rest);

// Whether a and b are the same site.
bool SameSite(std::string_view a, std::string_view b);

}  // namespace zq
