#pragma once

// The servers of the window's single send, without the window: the upper list (common and
// the site's personal servers, every one ticked) and the lower list (the selected servers)
// with the drawn ones ticked.

#include <string>

#include "ping/ping_targets.h"

namespace zq::cli {

// The ticked servers in list order, each followed by CR LF: every upper item, then each
// selected item that a drawn server ticked. A drawn server ticks the first item equal to it
// ignoring letter case, so a server drawn twice is still pinged once.
std::string SingleSendServers(const PingTargets& targets);

}  // namespace zq::cli
