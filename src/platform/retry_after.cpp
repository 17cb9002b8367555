/*
 * Reads the wait a Retry-After field asks for. RetryAfterSeconds walks a raw header block line by
 * line, keeps the lines whose trimmed field name is "retry-after" in any ASCII case, and hands
 * each value to RetryAfterWait. That function takes bare digits as seconds and anything else as an
 * HTTP date through curl_getdate, then clamps the wait to kMinRetryAfterS and kMaxRetryAfterS.
 */
#include "platform/retry_after.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>

namespace zq {
namespace {

bool IsBlank(char c) {
    // CR counts as blank because lines are split at LF only, so each line keeps its trailing CR.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool NamesRetryAfter(std::string_view name) {
    constexpr std::string_view kName = "retry-after";
    if (name.size() != kName.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != kName[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> RetryAfterWait(std::string_view value, std::int64_t now) {
    value = Trim(value);
    if (value.empty()) return std::nullopt;
    std::int64_t wait = 0;
    // Only bare digits are delta-seconds: up to nine digits fit stoll, ten or more give 172800,
    // "0" is clamped to 1, and "+5" goes to the date branch.
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Saturates rather than overflowing on a run of digits no server means.
        wait = value.size() > 9 ? kMaxRetryAfterS : std::stoll(std::string(value));
    } else {
        const std::string text(value);
        time_t base = static_cast<time_t>(now);
        const time_t when = curl_getdate(text.c_str(), &base);
        if (when == -1) return std::nullopt;
        // A date already past gives a negative wait, and the clamp below turns it into 1.
        wait = static_cast<std::int64_t>(when) - now;
    }
    return std::clamp(wait, kMinRetryAfterS, kMaxRetryAfterS);
}

std::optional<std::int64_t> RetryAfterSeconds(std::string_view raw_headers, std::int64_t now) {
    while (!raw_headers.empty()) {
        const size_t end = raw_headers.find('\n');
        const std::string_view line = raw_headers.substr(0, end);
        raw_headers.remove_prefix(end == std::string_view::npos ? raw_headers.size() : end + 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || !NamesRetryAfter(Trim(line.substr(0, colon)))) continue;
        // A value that cannot be read falls through to the next Retry-After line, if there is one.
        if (const auto wait = RetryAfterWait(line.substr(colon + 1), now)) return wait;
    }
    return std::nullopt;
}

}  // namespace zq
