/*
 * Builds the single send's server text from chosen targets: each drawn server ticks the first
 * selected item equal to it ignoring case, and every upper item, then each ticked selected item,
 * follows in list order.
 */
#include "cli/single_send.h"

#include <vector>

#include "core/text/mb_string.h"

namespace zq::cli {

std::string SingleSendServers(const PingTargets& targets) {
    std::vector<bool> ticked(targets.selected_items.size(), false);
    for (const std::string& drawn : targets.drawn) {
        for (size_t i = 0; i < targets.selected_items.size(); ++i) {
            if (EqualIgnoringCase(targets.selected_items[i], drawn)) {
                ticked[i] = true;
                break;
            }
        }
    }
    std::string servers;
    for (const std::string& item : targets.upper_items) servers += item + "\r\n";
    for (size_t i = 0; i < ticked.size(); ++i)
        if (ticked[i]) servers += targets.selected_items[i] + "\r\n";
    return servers;
}

}  // namespace zq::cli
