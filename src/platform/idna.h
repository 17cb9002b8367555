#pragma once

// Internationalised host names (IDNA 2008 with the UTS #46 mapping, by libidn2): the
// ASCII form a host name takes on the wire and in every key, and the Unicode form the
// user reads.

#include <optional>
#include <string>
#include <string_view>

namespace zq {

// text with its ASCII letters in lower case and every other byte as it was: a CP932 trail
// byte that looks like a letter ("グ" is 0x83 0x4F) is never folded.
std::string AsciiLower(std::string_view text);

// The ASCII form of a host name given in UTF-8: lower-cased, each label that is not ASCII
// as its "xn--" form ("ブログ.jp" -> "xn--qckyd1c.jp"). An ASCII name is only lower-cased
// (an IP address, "[::1]" and names with "_" come back so). Nothing when the name cannot
// be a host name under IDNA (a forbidden character, an empty label inside).
std::optional<std::string> HostToAscii(std::string_view utf8_host);

// The Unicode form of an ASCII host name, in UTF-8, for showing; a name that is not a
// valid "xn--" form comes back as it is.
std::string HostToUnicode(std::string_view ascii_host);

}  // namespace zq
