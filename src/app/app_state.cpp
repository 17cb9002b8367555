#include "app/app_state.h"

#include <algorithm>

#include "platform/code_page.h"

namespace zq {

PingTargets AppState::DrawPingTargets(const std::string& site_url, int draw_count) const {
    return ChoosePingTargets(commonServers(), personalPings.GetValue(site_url), selectedServers(),
                             draw_count);
}

void AppState::SetAutoCheckMinutes(int minutes) {
    // A check every few minutes would hammer the sites' servers: a small number means
    // the shortest period allowed, not a faster one.
    const int kept = minutes <= 0 ? 0 : std::max(minutes, kMinAutoCheckMinutes);
    if (kept == autoCheckMinutes) return;
    autoCheckMinutes = kept;
    emit watchSettingsChanged();
}

void AppState::SetAutoPingChanged(bool on) {
    if (on == autoPingChanged) return;
    autoPingChanged = on;
    emit watchSettingsChanged();
}

std::string ServerCountLine(int count) {
    return "\r\n\r\n" + Sjis("Ping送信先: ") + std::to_string(count) + Sjis("件");
}

std::string NoServersMessage(bool listed) {
    if (listed) return Sjis("Ping送信先にチェックが入っていません");
    return Sjis("Ping送信先がありません\r\n「共通Ping送信先リスト」ページで送信先のURLを入力してください");
}

void AppState::ReloadEntryNews() {
    if (stateStore) entryNews = LoadEntryNews(*stateStore);
}

}  // namespace zq
