/*
 * Tests RetryAfterSeconds on raw header text measured against a fixed now. The field name is
 * matched in any case, and the value may be delta-seconds or an HTTP date in either form. Each
 * result is kept between 1 second and 48 hours. Unreadable, negative, empty or other-named fields
 * give nothing, and when fields repeat, the first readable one is used.
 */
#include "platform/retry_after.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(RetryAfter, DeltaSecondsOrADateFromTheFirstFieldThatReads) {
    const std::int64_t now = 1797422400;  // Wed, 16 Dec 2026 12:00:00 GMT
    struct Case {
        const char* headers;
        std::optional<std::int64_t> seconds;
    };
    // A date an hour before now gives 1 rather than a negative wait; 9999999 and the 20-digit
    // value both clamp to 48 * 3600 = 172800 seconds instead of overflowing.
    const Case cases[] = {
        {"Retry-After: 120\r\n", 120},
        {"retry-after:0\r\n", 1},
        {"RETRY-AFTER:   30  \r\n", 30},
        {"Retry-After: 99999999999999999999\r\n", 48 * 3600},
        {"Retry-After: 9999999\r\n", 48 * 3600},
        {"Retry-After: Wed, 16 Dec 2026 12:10:00 GMT\r\n", 600},
        {"Retry-After: Wed, 16 Dec 2026 11:00:00 GMT\r\n", 1},
        {"Retry-After: Wednesday, 16-Dec-26 12:10:00 GMT\r\n", 600},
        {"Retry-After: soon\r\n", std::nullopt},
        {"Retry-After: -5\r\n", std::nullopt},
        {"Retry-After:\r\n", std::nullopt},
        {"Content-Type: text/plain\r\n", std::nullopt},
        {"X-Retry-After: 60\r\n", std::nullopt},
        // The first field wins; one that cannot be read is passed over.
        {"Retry-After: 60\r\nRetry-After: 7200\r\n", 60},
        {"Retry-After: soon\r\nRetry-After: 90\r\n", 90},
    };
    for (const Case& c : cases) EXPECT_EQ(RetryAfterSeconds(c.headers, now), c.seconds) << c.headers;
}

}  // namespace
}  // namespace zq
