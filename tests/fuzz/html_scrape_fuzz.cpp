// The page scrapers on any bytes.
#include <cstdint>
#include <string_view>

#include "core/text/html_scrape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zq::FindTitle(text);
    // Both ways a link is resolved: against an absolute page address, and left relative.
    zq::FindFeedLink(text, "http://blog.example.jp/diary/index.html");
    zq::FindFeedLink(text, "");
    return 0;
}
