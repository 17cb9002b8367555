#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zq {

class LightStrings;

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

// The window's queue holds the lines under way at its top, each with the mark
// "送信中" after its three fields, and below them the waiting lines in their order.

// The mark of a line under way (CP932), which the queue view shows.
const std::string& RunningQueueMark();
// Whether line is a line under way: the mark follows its last field as one more field.
bool IsRunningQueueLine(std::string_view line);
// The lines under way: the marked lines at the top.
int RunningLineCount(const LightStrings& queue);
// Moves the first waiting line for which may_start is true to the end of the lines under
// way, marked, and gives it unmarked in line. False when no waiting line may start.
bool TakeWaitingLine(LightStrings& queue, const std::function<bool(std::string_view)>& may_start,
                     std::string& line);
// Removes the line under way that is line (unmarked), when there is one.
void RemoveRunningLine(LightStrings& queue, std::string_view line);
// Removes every waiting line; the lines under way stay.
void ClearWaitingLines(LightStrings& queue);

}  // namespace zq
