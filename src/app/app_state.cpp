#include "app/app_state.h"

namespace zq {

PingTargets AppState::DrawPingTargets(const std::string& site_url, int draw_count) const {
    return ChoosePingTargets(commonServers(), personalPings.GetValue(site_url), selectedServers(),
                             draw_count);
}

}  // namespace zq
