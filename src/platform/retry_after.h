#pragma once

// Retry-After, read one way for every request the program makes: the feed checker and the
// announcing channels alike. What each does with the wait (a floor of its own, a default
// when none is given) is its own policy.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zq {

// A wait asked by Retry-After is kept within these bounds: a date in the past still means
// "not at once", and no server holds a request back for longer than two days.
inline constexpr std::int64_t kMinRetryAfterS = 1;
inline constexpr std::int64_t kMaxRetryAfterS = 48 * 3600;

// The wait one Retry-After value asks for, in seconds from now: delta-seconds or an HTTP
// date, clamped to the bounds above. Nothing when the value cannot be read.
std::optional<std::int64_t> RetryAfterWait(std::string_view value, std::int64_t now);

// The wait of the first Retry-After field of a raw header block that can be read (a
// second field, or one that cannot be read, is ignored). Nothing when there is none.
std::optional<std::int64_t> RetryAfterSeconds(std::string_view raw_headers, std::int64_t now);

}  // namespace zq
