#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zq {

// One line of the ping queue: ping URL, TAB, site name, TAB, site URL.
struct PingQueueEntry {
    std::string PingUrl;
    std::string SiteName;
    std::string SiteUrl;
};

// Splits a queue line; rest (when given) receives what follows a third TAB.
PingQueueEntry ParseQueueLine(std::string line, std::string* rest = nullptr);

// The queue lines for announcing one site to servers (one ping URL per line): one
// line per non-blank server, trimmed, in the order given, duplicates kept. A TAB inside
// a server line or the site's name or URL, and a lead byte left without its second half
// at the end of one (which would take the TAB after it), would shift the fields of the
// line, so they are removed first.
std::vector<std::string> QueueLinesFor(const std::string& site_url, const std::string& site_name,
                                       std::string_view servers);

}  // namespace zq
