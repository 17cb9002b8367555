/*
 * Picks the servers a site is announced to. ChoosePingTargets joins the common and personal lists,
 * then adds the non-blank lines randomly drawn from the selected list. Servers turns the result
 * into the text to queue.
 */
#include "ping/ping_targets.h"

#include "core/text/mb_string.h"

namespace zq {

std::vector<std::string> ServerLines(std::string_view servers) {
    std::vector<std::string> lines;
    while (!servers.empty()) {
        std::string line = TrimWide(NextLine(servers));
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> DrawSelectedPings(std::string_view selected, int n) {
    std::string order = ShuffleLines(TrimLineBreaks(selected));
    if (RandomBelow(100) > 50) {
        // The shuffled text ends with CR LF: joined as it stands, the rest and the moved
        // line would enclose a blank line that takes one of the n draws.
        std::string first = CutLine(order);
        // With a single line in the list, the moved line stands alone and no separator is added.
        order = order.empty() ? first : TrimTrailingLineBreaks(order) + "\r\n" + first;
    }
    std::vector<std::string> drawn;
    for (int i = 0; i < n; ++i) drawn.push_back(TrimWide(CutLine(order)));
    return drawn;
}

std::string PingTargets::Servers() const {
    std::string servers = common_and_personal;
    // Each drawn line gets its own CR LF, like the end of common_and_personal.
    for (const auto& d : drawn) servers += d + "\r\n";
    return servers;
}

PingTargets ChoosePingTargets(std::string_view common, std::string_view personal_escaped,
                              std::string_view selected, int n) {
    PingTargets t;
    const std::string personal = TrimLineBreaks(UnescapeLineBreaks(personal_escaped));
    // With no personal list, a blank line sits between the two parts, and ServerLines drops it.
    t.common_and_personal = TrimLineBreaks(common) + "\r\n" + personal + "\r\n";
    t.upper_items = ServerLines(t.common_and_personal);
    const std::string selected_text = TrimLineBreaks(selected);
    t.selected_items = ServerLines(selected_text);
    // Blank draws still used up one of the n draws, so fewer than n may remain.
    for (auto& line : DrawSelectedPings(selected_text, n))
        if (!line.empty()) t.drawn.push_back(std::move(line));
    return t;
}

}  // namespace zq
