#include "ping/ping_queue.h"

#include "core/text/mb_string.h"
#include "ping/ping_targets.h"

namespace zq {

PingQueueEntry ParseQueueLine(std::string line, std::string* rest) {
    PingQueueEntry rec;
    rec.PingUrl = CutToken(line, "\t");
    rec.SiteName = CutToken(line, "\t");
    rec.SiteUrl = CutToken(line, "\t");
    if (rest) *rest = std::move(line);
    return rec;
}

std::vector<std::string> QueueLinesFor(const std::string& site_url, const std::string& site_name,
                                       std::string_view servers) {
    std::vector<std::string> lines;
    for (const auto& server : ServerLines(servers))
        lines.push_back(server + "\t" + site_name + "\t" + site_url);
    return lines;
}

}  // namespace zq
