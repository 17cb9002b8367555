/*
 * Turns a ping server's stored record of recent verdicts into a health class and into CP932 words,
 * and gathers the servers named by the common, selected and personal ping lists so that dead ones
 * can be found and removed. HealthOf reads the verdicts newest first, and DeadServers applies it
 * to each listed server that has a record. A personal list line is a site, a TAB, then the server
 * list with its line breaks escaped. ServersOfLists reads such lines, and
 * RemoveServersFromPersonalLists rewrites them through WithoutServers.
 */
#include "ping/server_health.h"

#include <algorithm>
#include <ctime>

#include "core/text/light_strings.h"
#include "core/text/mb_string.h"
#include "ping/ping_targets.h"
#include "platform/code_page.h"

namespace zq {

using state::ServerOutcome;
using state::ServerRecord;

// A newest success decides at once. Otherwise Dead needs a full set of kRecentVerdicts verdicts,
// each a lasting failure, so three timeouts in a shorter record stay Failing.
ServerHealth HealthOf(const ServerRecord* record) {
    if (!record || record->recent.empty()) return ServerHealth::Unknown;
    if (record->recent.front().outcome == ServerOutcome::Accepted) return ServerHealth::Answering;
    if (record->recent.size() < static_cast<size_t>(state::kRecentVerdicts)) return ServerHealth::Failing;
    for (const auto& verdict : record->recent)
        if (!IsLastingFailure(verdict.outcome, verdict.http_status)) return ServerHealth::Failing;
    return ServerHealth::Dead;
}

// Other, like any value outside the enum, leaves the switch and gets the general words after it.
std::string OutcomeWords(ServerOutcome outcome, long http_status) {
    switch (outcome) {
        case ServerOutcome::Accepted:
            return Sjis("成功");
        case ServerOutcome::Refused:
            return Sjis("拒否されました");
        case ServerOutcome::NoHost:
            return Sjis("サーバが見つかりません");
        case ServerOutcome::NoConnection:
            return Sjis("接続できませんでした");
        case ServerOutcome::TimedOut:
            return Sjis("応答がありません");
        case ServerOutcome::HttpStatus:
            return "HTTP " + std::to_string(http_status);
        case ServerOutcome::NotXmlRpc:
            return Sjis("XML-RPCの応答ではありません");
        case ServerOutcome::Cut:
            return Sjis("中止しました");
        case ServerOutcome::Other:
            break;
    }
    return Sjis("通信できませんでした");
}

namespace {

// Seconds since the epoch become the local date alone; sixteen bytes hold its ten characters and
// the NUL.
std::string LocalDate(std::int64_t at) {
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y/%m/%d", &local);
    return text;
}

}  // namespace

// A record with neither verdicts nor a last success counts as no record. A last success without
// verdicts gives only the date part.
std::string RecordSummary(const ServerRecord* record) {
    if (!record || (record->recent.empty() && record->last_success == 0))
        return Sjis("送信の記録はありません");
    std::string text =
        Sjis("最終成功 ") + (record->last_success ? LocalDate(record->last_success) : Sjis("なし"));
    if (record->recent.empty()) return text;
    // Verdicts grouped by their words, in the order first met from the newest.
    std::vector<std::pair<std::string, int>> groups;
    // Verdicts are grouped by their words rather than their outcome, so HTTP 404 and HTTP 500 stay
    // apart. For example, timeout, 404, timeout gives the timeout words ×2 and then HTTP 404 ×1.
    for (const auto& verdict : record->recent) {
        const std::string words = OutcomeWords(verdict.outcome, verdict.http_status);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == words; });
        if (it == groups.end())
            groups.emplace_back(words, 1);
        else
            ++it->second;
    }
    // The count is the number of verdicts held, which may be fewer than the limit.
    text += Sjis(" / 直近") + std::to_string(record->recent.size()) + Sjis("回: ");
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) text += Sjis("、");
        text += groups[i].first + Sjis(" ×") + std::to_string(groups[i].second);
    }
    return text;
}

std::vector<ListedServer> ServersOfLists(std::string_view common, std::string_view selected,
                                         const LightStrings& personal_pings) {
    std::vector<ListedServer> servers;
    std::unordered_map<std::string, size_t> index;
    // Returns the URL's existing entry or appends one, so each URL keeps the position of its first
    // sighting. The reference is used before the next call can grow the vector.
    const auto entry = [&](const std::string& url) -> ListedServer& {
        auto [it, added] = index.try_emplace(url, servers.size());
        if (added) servers.push_back(ListedServer{url, false, false, {}});
        return servers[it->second];
    };
    for (const auto& url : ServerLines(common)) entry(url).in_common = true;
    for (const auto& url : ServerLines(selected)) entry(url).in_selected = true;
    for (int i = 0; i < personal_pings.Count(); ++i) {
        const std::string_view line = personal_pings.GetView(i);
        const size_t tab = line.find('\t');
        // A line without a TAB holds no list and is skipped.
        if (tab == std::string_view::npos) continue;
        const std::string site(line.substr(0, tab));
        for (const auto& url : ServerLines(UnescapeLineBreaks(line.substr(tab + 1), 0))) {
            ListedServer& server = entry(url);
            // Only the last site is compared, which stops one site's list that names a URL twice
            // from adding that site twice.
            if (server.sites.empty() || server.sites.back() != site) server.sites.push_back(site);
        }
    }
    return servers;
}

std::vector<ListedServer> DeadServers(const std::vector<ListedServer>& servers,
                                      const std::unordered_map<std::string, ServerRecord>& records) {
    std::vector<ListedServer> dead;
    for (const auto& server : servers) {
        // A server with no record is never dead.
        const auto it = records.find(server.url);
        if (it != records.end() && HealthOf(&it->second) == ServerHealth::Dead) dead.push_back(server);
    }
    return dead;
}

std::string WithoutServers(std::string_view list, const std::set<std::string>& servers) {
    std::string kept;
    kept.reserve(list.size());
    bool removed = false;
    size_t start = 0;
    // Each pass takes one line together with its LF; the last line may have none. The match uses
    // the line trimmed and without its CR, while a kept line is copied with its own ending, so
    // "a\r\nb" without b gives "a\r\n".
    while (start < list.size()) {
        const size_t end = list.find('\n', start);
        const size_t next = end == std::string_view::npos ? list.size() : end + 1;
        std::string_view bare =
            list.substr(start, (end == std::string_view::npos ? list.size() : end) - start);
        if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
        if (servers.count(TrimWide(bare)))
            removed = true;
        else
            kept.append(list.substr(start, next - start));
        start = next;
    }
    return removed ? kept : std::string(list);
}

bool RemoveServersFromPersonalLists(LightStrings& personal_pings, const std::set<std::string>& servers) {
    bool changed = false;
    for (int i = 0; i < personal_pings.Count(); ++i) {
        const std::string line = personal_pings.Get(i);
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string list = UnescapeLineBreaks(line.substr(tab + 1), 0);
        const std::string kept = WithoutServers(list, servers);
        // Put is called only when the unescaped list lost a line, so unchanged lines are never
        // rewritten.
        if (kept == list) continue;
        // The site and its TAB are kept byte for byte.
        personal_pings.Put(i, line.substr(0, tab + 1) + EscapeLineBreaks(kept, 0));
        changed = true;
    }
    return changed;
}

}  // namespace zq
