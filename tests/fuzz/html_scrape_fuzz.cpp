// The page scrapers on any bytes.
#include <cstdint>
#include <string_view>

#include "core/text/html_scrape.h"
#include "core/text/markup.h"
#include "core/text/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zq::FindTitle(text);
    // The first line is the page's address, so links are resolved against odd bases too.
    const size_t line_end = text.find('\n');
    const std::string_view page_url =
        line_end == std::string_view::npos ? std::string_view() : text.substr(0, line_end);
    zq::FindFeedLink(text, page_url);
    zq::DecodeMarkupText(text);
    zq::ResolveUrl(page_url, text.substr(page_url.size()));
    return 0;
}
