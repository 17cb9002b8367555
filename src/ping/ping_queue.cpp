/*
 * Builds, splits and reorders the ping queue's TAB-separated lines. The queue keeps lines under
 * way at its top, each with RunningQueueMark as one more field. TakeWaitingLine, RemoveRunningLine
 * and ClearWaitingLines all find that top block through RunningLineCount.
 */
#include "ping/ping_queue.h"

#include <algorithm>

#include "core/text/light_strings.h"
#include "core/text/mb_string.h"
#include "ping/ping_targets.h"
#include "platform/code_page.h"

namespace zq {

PingQueueEntry ParseQueueLine(std::string line, std::string* rest) {
    PingQueueEntry rec;
    // The fields are cut off the front in order, so whatever line still holds after the third cut
    // is the rest.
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
    // The site's fields are the same for every server, so the tail is built once.
    const std::string tail = "\t" + QueueField(site_name) + "\t" + QueueField(site_url);
    std::vector<std::string> lines;
    for (const auto& server : ServerLines(servers)) {
        // Trimmed after the TABs are gone, so a server line of only TABs and spaces is dropped.
        const std::string field = TrimWide(QueueField(server));
        if (!field.empty()) lines.push_back(field + tail);
    }
    return lines;
}

const std::string& RunningQueueMark() {
    static const std::string mark = Sjis("送信中");
    return mark;
}

namespace {

std::string Marked(std::string_view line) {
    return std::string(line) + "\t" + RunningQueueMark();
}

}  // namespace

bool IsRunningQueueLine(std::string_view line) {
    // The mark follows the line's last field: a ping's three, or an announcement's task
    // after them. No field of either ends in the mark's own text after a TAB.
    const std::string& mark = RunningQueueMark();
    // The mark must stand as a field of its own, after a TAB.
    if (line.size() <= mark.size() || !line.ends_with(mark) || line[line.size() - mark.size() - 1] != '\t')
        return false;
    // Three fields need two TABs, and the mark adds a third; a marked line with fewer fields is
    // not taken as under way.
    return std::count(line.begin(), line.end(), '\t') >= 3;
}

int RunningLineCount(const LightStrings& queue) {
    int n = 0;
    while (n < queue.Count() && IsRunningQueueLine(queue.GetView(n))) ++n;
    return n;
}

bool TakeWaitingLine(LightStrings& queue, const std::function<bool(std::string_view)>& may_start,
                     std::string& line) {
    const int running = RunningLineCount(queue);
    for (int i = running; i < queue.Count(); ++i) {
        if (!may_start(queue.GetView(i))) continue;
        std::string candidate = queue.Get(i);
        // Since i is at least running, deleting at i leaves index running in place, and the line
        // is inserted right after the other lines under way.
        queue.Delete(i);
        queue.Insert(running, Marked(candidate));
        line = std::move(candidate);
        return true;
    }
    return false;
}

void RemoveRunningLine(LightStrings& queue, std::string_view line) {
    // Compared in marked form, so a waiting line with the same text is never removed; only the
    // first match goes.
    const std::string marked = Marked(line);
    const int running = RunningLineCount(queue);
    for (int i = 0; i < running; ++i) {
        if (queue.GetView(i) == marked) {
            queue.Delete(i);
            return;
        }
    }
}

void ClearWaitingLines(LightStrings& queue) {
    const int running = RunningLineCount(queue);
    if (running == 0) {
        queue.Clear();
        return;
    }
    queue.SetCount(running);
}

}  // namespace zq
