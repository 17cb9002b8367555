#include "ping/ping_queue.h"

#include "core/text/mb_string.h"
#include "ping/ping_targets.h"
#include "platform/code_page.h"

namespace zq {

PingQueueEntry ParseQueueLine(std::string line, std::string* rest) {
    PingQueueEntry rec;
    rec.PingUrl = CutToken(line, "\t");
    rec.SiteName = CutToken(line, "\t");
    rec.SiteUrl = CutToken(line, "\t");
    if (rest) *rest = std::move(line);
    return rec;
}

namespace {

// A text that stays one field of a queue line.
std::string QueueField(std::string_view text) {
    std::string field(text);
    std::erase(field, '\t');
    size_t i = 0;
    while (i + 1 < field.size()) i += IsLeadByte(field[i]) ? 2 : 1;
    if (i + 1 == field.size() && IsLeadByte(field[i])) field.pop_back();
    return field;
}

}  // namespace

std::vector<std::string> QueueLinesFor(const std::string& site_url, const std::string& site_name,
                                       std::string_view servers) {
    const std::string tail = "\t" + QueueField(site_name) + "\t" + QueueField(site_url);
    std::vector<std::string> lines;
    for (const auto& server : ServerLines(servers)) {
        const std::string field = TrimWide(QueueField(server));
        if (!field.empty()) lines.push_back(field + tail);
    }
    return lines;
}

}  // namespace zq
