#pragma once

// What a ping server's record says, at a glance and in words (CP932), for the places the
// servers are edited and for the clean-up of servers that no longer answer.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "state/server_records.h"

namespace zq {

class LightStrings;

enum class ServerHealth {
    Unknown,    // never pinged
    Answering,  // its last verdict was a success
    Failing,    // its last verdict was a failure
    Dead,       // its last five verdicts were failures whose cause does not go away
};

// record may be null (never pinged).
ServerHealth HealthOf(const state::ServerRecord* record);

// The outcome in a few words: "成功", "応答がありません", "HTTP 404"...
std::string OutcomeWords(state::ServerOutcome outcome, long http_status);

// "最終成功 2026/12/10 / 直近5回: 応答がありません ×5": the local date of the last success
// and the last verdicts grouped, newest first; "送信の記録はありません" without a record.
std::string RecordSummary(const state::ServerRecord* record);

// Every server of the lists, once per URL (trimmed, exact bytes), in the order met: the
// common list, the selected list, then each site's personal list in the catalogue's order.
struct ListedServer {
    std::string url;
    bool in_common = false;
    bool in_selected = false;
    std::vector<std::string> sites;  // the sites whose personal list holds it
};
std::vector<ListedServer> ServersOfLists(std::string_view common, std::string_view selected,
                                         const LightStrings& personal_pings);

// The servers whose last five verdicts all failed for lasting reasons, in the order of
// ServersOfLists.
std::vector<ListedServer> DeadServers(const std::vector<ListedServer>& servers,
                                      const std::unordered_map<std::string, state::ServerRecord>& records);

// A server list's text (CR LF lines) without the lines that are, once trimmed, one of the
// servers; the other lines stay as they are.
std::string WithoutServers(std::string_view list, const std::set<std::string>& servers);
// The same for every personal list; returns whether any changed.
bool RemoveServersFromPersonalLists(LightStrings& personal_pings, const std::set<std::string>& servers);

}  // namespace zq
