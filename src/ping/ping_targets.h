#pragma once

// Which ping servers a site is announced to: the common list, the site's personal
// list and a random draw from the selected list.

#include <string>
#include <string_view>
#include <vector>

namespace zq {

// The lines of a server list, each trimmed, blank ones dropped.
std::vector<std::string> ServerLines(std::string_view servers);

// Draws n lines from the selected list: the lines in a random order (Sattolo), then,
// for r > 50 of a draw r in 0..99, the first line moved to the end; the first n lines of
// that order, trimmed. A blank line is drawn as an empty text and still counts.
std::vector<std::string> DrawSelectedPings(std::string_view selected, int n);

struct PingTargets {
    std::string common_and_personal;          // common + CR LF + personal + CR LF
    std::vector<std::string> upper_items;     // its non-blank lines, trimmed
    std::vector<std::string> selected_items;  // the selected list's non-blank lines, trimmed
    std::vector<std::string> drawn;           // the non-blank drawn lines, in draw order
    // The server list to queue: common and personal servers, then the drawn ones.
    std::string Servers() const;
};

// common, selected: the editors' texts; personal_escaped: the site's personal list in its
// one-line stored form (empty when the site has none).
PingTargets ChoosePingTargets(std::string_view common, std::string_view personal_escaped,
                              std::string_view selected, int n);

}  // namespace zq
