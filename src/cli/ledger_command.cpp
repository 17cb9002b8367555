// ledger [--site URL]: the announce ledger, and with --json the sites' channels and keys
// too, so that a user can keep what the program cannot make again.
#include <ctime>
#include <map>
#include <string>

#include "cli/commands.h"
#include "cli/state_access.h"
#include "core/text/mb_string.h"
#include "core/text/site_key.h"
#include "platform/code_page.h"
#include "platform/kept_text.h"
#include "state/announce_store.h"

namespace zq::cli {
namespace {

// Local time as the program writes its stamps, "yyyy/mm/dd hh:mm:ss".
std::string LocalStamp(std::int64_t unix_seconds) {
    const auto t = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

// A field of a TAB-separated line: its own TABs and line breaks would split it.
std::string Field(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string RowJson(const state::LedgerRow& row) {
    return "{\"id\":" + std::to_string(row.id) + ",\"at\":" + std::to_string(row.at) +
           ",\"time\":" + JsonText(LocalStamp(row.at)) + ",\"site\":" + JsonText(row.site_url) +
           ",\"entry\":" + JsonText(row.entry_url) + ",\"channel\":" + JsonText(row.channel) +
           ",\"destination\":" + JsonText(row.destination) + ",\"status\":" + JsonText(row.status) +
           ",\"reason\":" + JsonText(row.reason) +
           ",\"retry_at\":" + (row.retry_at ? std::to_string(row.retry_at) : std::string("null")) + "}";
}

std::string ChannelsJson(const std::string& site, const state::SiteChannels& c) {
    std::string hubs;
    for (const std::string& hub : c.hubs) hubs += (hubs.empty() ? "" : ",") + JsonText(hub);
    return "{\"site\":" + JsonText(site) + ",\"indexnow_on\":" + (c.indexnow_on ? "true" : "false") +
           ",\"indexnow_key\":" + JsonText(c.indexnow_key) +
           ",\"indexnow_key_location\":" + JsonText(c.indexnow_key_location) +
           ",\"indexnow_endpoint\":" + JsonText(c.indexnow_endpoint) +
           ",\"websub_on\":" + (c.websub_on ? "true" : "false") + ",\"hubs\":[" + hubs +
           "],\"topic\":" + JsonText(c.topic) + "}";
}

}  // namespace

int RunLedger(CommandContext& context, const Args& args) {
    const Output& out = context.out;
    if (!args.operands.empty()) {
        out.Error("ledger takes no operand (give a site with --site URL)");
        return kExitUsage;
    }
    std::string site;
    if (const auto given = args.Option("site")) {
        if (!IsValidUtf8(*given)) {
            out.Error("the site URL is not UTF-8 text");
            return kExitUsage;
        }
        site = TrimWide(Utf8ToStoredCp932(*given));
        if (site.empty()) {
            out.Error("the site URL is empty");
            return kExitUsage;
        }
    }
    // The same site written another way is the same site: rows kept under another form
    // of its address are its rows too.
    const auto wanted = [&site](const std::string& url) { return site.empty() || SameSite(url, site); };

    const auto store = OpenStateForReading(context);
    std::vector<state::LedgerRow> rows = state::WholeLedger(*store);
    std::erase_if(rows, [&](const state::LedgerRow& row) { return !wanted(row.site_url); });
    if (out.json()) {
        std::string json = "{\"ledger\":[";
        for (size_t i = 0; i < rows.size(); ++i) json += (i ? "," : "") + RowJson(rows[i]);
        json += "],\"channels\":[";
        bool first = true;
        const auto all = state::LoadAllSiteChannels(*store);
        for (const auto& [url, channels] : std::map(all.begin(), all.end())) {
            if (!wanted(url)) continue;
            json += (first ? "" : ",") + ChannelsJson(url, channels);
            first = false;
        }
        out.Raw(json + "]}\n");
        return kExitOk;
    }
    for (const state::LedgerRow& row : rows)
        out.Line(LocalStamp(row.at) + "\t" + Field(row.site_url) + "\t" + Field(row.entry_url) + "\t" +
                 Field(row.channel) + "\t" + Field(row.destination) + "\t" + Field(row.status) + "\t" +
                 Field(row.reason));
    return kExitOk;
}

}  // namespace zq::cli
