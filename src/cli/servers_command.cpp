// servers: every server of the lists with its record.
#include "cli/catalogue_access.h"
#include "cli/commands.h"
#include "cli/state_access.h"
#include "ping/server_health.h"
#include "state/server_records.h"

namespace zq::cli {
namespace {

using state::ServerOutcome;
using state::ServerRecord;

// Unknown falls out of the switch to "never pinged", the word also given for any value the switch
// does not name.
const char* HealthWord(ServerHealth health) {
    switch (health) {
        case ServerHealth::Answering:
            return "answering";
        case ServerHealth::Failing:
            return "failing";
        case ServerHealth::Dead:
            return "not answering";
        case ServerHealth::Unknown:
            break;
    }
    return "never pinged";
}

// Where the server is listed: "common", "selected", "site URL", separated by spaces.
std::string WhereListed(const ListedServer& server) {
    // Items are joined with single spaces: a server in the common list and personal to sites A and
    // B gives "common site A site B".
    std::string where;
    const auto add = [&](const std::string& text) { where += (where.empty() ? "" : " ") + text; };
    if (server.in_common) add("common");
    if (server.in_selected) add("selected");
    for (const std::string& site : server.sites) add("site " + site);
    return where;
}

// A null record gives zero for every count, null for last_success, an empty last_refusal and an
// empty recent array; health and summary are worked out from the same null record.
std::string ServerJson(const ListedServer& server, const ServerRecord* record) {
    std::string json = "{\"url\":" + JsonText(server.url) +
                       ",\"common\":" + (server.in_common ? "true" : "false") +
                       ",\"selected\":" + (server.in_selected ? "true" : "false") + ",\"sites\":[";
    for (size_t i = 0; i < server.sites.size(); ++i) json += (i ? "," : "") + JsonText(server.sites[i]);
    json += "],\"health\":\"" + std::string(HealthWord(HealthOf(record))) + "\",\"counts\":{";
    // One count per outcome, keyed by its name in the outcomes' numeric order from 0 up to
    // kServerOutcomeCount minus one, with counts indexed by that number.
    for (int i = 0; i < state::kServerOutcomeCount; ++i)
        json += std::string(i ? "," : "") + "\"" + state::OutcomeName(static_cast<ServerOutcome>(i)) +
                "\":" + std::to_string(record ? record->counts[static_cast<size_t>(i)] : 0);
    // A last_success of 0 is written as null, the same as for a server with no record.
    json += "},\"last_success\":" +
            (record && record->last_success ? std::to_string(record->last_success) : "null");
    json += ",\"last_refusal\":" + JsonText(record ? record->last_refusal : std::string()) + ",\"recent\":[";
    if (record) {
        for (size_t i = 0; i < record->recent.size(); ++i) {
            const auto& v = record->recent[i];
            json += std::string(i ? "," : "") + "{\"outcome\":\"" + state::OutcomeName(v.outcome) +
                    "\",\"http_status\":" + std::to_string(v.http_status) +
                    ",\"message\":" + JsonText(v.message) + ",\"at\":" + std::to_string(v.at) + "}";
        }
    }
    return json + "],\"summary\":" + JsonText(RecordSummary(record)) + "}";
}

}  // namespace

// Rejects any operand with kExitUsage, loads the catalogue and the server records without writing
// either, and prints every listed server with its record, as one JSON object or as one
// tab-separated line per server.
int RunServers(CommandContext& context, const Args& args) {
    const Output& out = context.out;
    if (!args.operands.empty()) {
        out.Error("servers takes no operand");
        return kExitUsage;
    }
    Catalogue catalogue;
    bool tree_ok = true;
    LoadCatalogueOrEmpty(ReadDataFiles(context.data_folder).catalogue_path, catalogue, tree_ok);
    // Only read, without the folder's lock: the window may hold the database, which this
    // must never set aside or write. A folder without one has no records, and gets none.
    const std::unordered_map<std::string, ServerRecord> records =
        state::LoadServerRecords(*OpenStateForReading(context));
    const auto servers =
        ServersOfLists(catalogue.common_pings, catalogue.selected_pings, catalogue.personal_pings);
    // The returned pointer points into records, which lives until the function returns, so it
    // stays valid through both output branches; a server without a record gets null.
    const auto record_of = [&](const std::string& url) -> const ServerRecord* {
        const auto it = records.find(url);
        return it == records.end() ? nullptr : &it->second;
    };
    // JSON mode writes the whole servers array in one Raw call and returns before any text line is
    // printed.
    if (out.json()) {
        std::string json = "{\"servers\":[";
        for (size_t i = 0; i < servers.size(); ++i)
            json += (i ? "," : "") + ServerJson(servers[i], record_of(servers[i].url));
        out.Raw(json + "]}\n");
        return kExitOk;
    }
    for (const ListedServer& server : servers) {
        const ServerRecord* record = record_of(server.url);
        // Each text line has four tab-separated fields: the URL, where the server is listed, its
        // health word, and the record summary.
        out.Line(server.url + "\t" + WhereListed(server) + "\t" + HealthWord(HealthOf(record)) + "\t" +
                 RecordSummary(record));
    }
    return kExitOk;
}

}  // namespace zq::cli
