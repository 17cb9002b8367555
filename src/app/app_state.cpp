/*
 * Holds AppState's out-of-line members and the text lines of the send confirmations. Each setter
 * stores a value only when it differs from the held one and then emits its signal, so setting the
 * same value again wakes no listener. The reload methods refill cached data from the state store
 * and do nothing useful while no store is open. The message builders return CP932 text through
 * Sjis, with CR LF breaks.
 */
#include "app/app_state.h"

#include <algorithm>
#include <ctime>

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

void AppState::SetNextAutoCheck(const QDateTime& at) {
    if (at == nextAutoCheck) return;
    nextAutoCheck = at;
    emit nextAutoCheckChanged();
}

std::string ServerCountLine(int count) {
    return "\r\n\r\n" + Sjis("Ping送信先: ") + std::to_string(count) + Sjis("件");
}

std::string PingCountLine(int pings, int servers, int sites) {
    // Each site has its own servers: the product holds only when they ping the same ones.
    const std::string between = pings == servers * sites ? Sjis(" × ") : Sjis("、");
    return "\r\n\r\n" + Sjis("Ping送信: ") + std::to_string(pings) + Sjis("件 (送信先 ") +
           std::to_string(servers) + Sjis("件") + between + Sjis("サイト ") + std::to_string(sites) +
           Sjis("件)");
}

std::string NoServersMessage(bool listed) {
    if (listed) return Sjis("Ping送信先にチェックが入っていません");
    return Sjis("Ping送信先がありません\r\n「共通Ping送信先リスト」ページで送信先のURLを入力してください");
}

void AppState::ReloadEntryNews() {
    // Without a store the previous entryNews is left as it was.
    if (stateStore) entryNews = LoadEntryNews(*stateStore);
}

void AppState::ReloadLastingFailures() {
    // Cleared before the store test, so with no store open no feed is marked as failing for long.
    lastingFailures.clear();
    if (!stateStore) return;
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    // The cutoff is now minus a day: only feeds failing since before then come back.
    for (state::FailingFeed& feed : state::FeedsFailingSince(*stateStore, now - kLastingFailureS)) {
        std::string key = state::FeedKey(feed.site_url, feed.feed_url);
        // Keyed by FeedKey of site and feed URL, the same key the site list looks up.
        lastingFailures.emplace(std::move(key), std::move(feed));
    }
}

}  // namespace zq
