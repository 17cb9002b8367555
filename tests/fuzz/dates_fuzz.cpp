// The date readers on any bytes; a stamp that reads is written and read again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update_check/dates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zq::MonthNamesToNumbers(text);
    zq::HeaderDateToStamp(text, 2026);
    zq::FeedDateToText(text, true);
    zq::FeedDateToText(text, false);
    if (const auto value = zq::ReadStamp(text, 2026)) {
        const std::string stamp = zq::FormatStamp(*value);
        if (!zq::ReadStamp(stamp, 2026)) {
            std::fprintf(stderr, "property broken: a written stamp reads again\n");
            std::abort();
        }
    }
    return 0;
}
