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
// line per non-blank server, trimmed, in the order given, duplicates kept.
std::vector<std::string> QueueLinesFor(const std::string& site_url, const std::string& site_name,
                                       std::string_view servers);

}  // namespace zq
