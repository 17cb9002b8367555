// ping URL / ping --site URL: the window's single send and list send of one site.
#include <algorithm>
#include <chrono>
#include <optional>

#include "catalogue/site_record.h"
#include "cli/catalogue_access.h"
#include "cli/commands.h"
#include "cli/interruption.h"
#include "cli/ping_run.h"
#include "cli/single_send.h"
#include "cli/state_access.h"
#include "core/text/light_strings.h"
#include "core/text/mb_string.h"
#include "core/text/site_key.h"
#include "ping/ping_queue.h"
#include "ping/ping_targets.h"
#include "platform/code_page.h"
#include "platform/kept_text.h"
#include "state/state_store.h"

namespace zq::cli {
namespace {

// The window's pause between two pings.
constexpr int kPingIntervalMs = 100;
// The range of the window's draw-count spin boxes.
constexpr int kMaxDrawCount = 100;

int UsageError(const Output& out, const std::string& message) {
    out.Error(message);
    return kExitUsage;
}

std::string PingJson(const std::string& url, const std::string& title, bool catalogued, const PingRun& run,
                     bool interrupted) {
    std::string json = "{\"site\":{\"url\":" + JsonText(url) + ",\"title\":" + JsonText(title) +
                       ",\"catalogued\":" + (catalogued ? "true" : "false") + "},\"results\":[";
    // In the list's order, whatever order the verdicts came in.
    std::vector<PingResult> results = run.Results();
    std::stable_sort(results.begin(), results.end(),
                     [](const PingResult& a, const PingResult& b) { return a.order < b.order; });
    bool first = true;
    for (const PingResult& r : results) {
        json += std::string(first ? "" : ",") + "{\"server\":" + JsonText(r.server) +
                ",\"accepted\":" + (r.accepted ? "true" : "false") + ",\"line\":" + JsonText(r.line) + "}";
        first = false;
    }
    const int failed = run.FailedCount();
    json += "],\"accepted\":" + std::to_string(static_cast<int>(run.Results().size()) - failed) +
            ",\"failed\":" + std::to_string(failed) + ",\"interrupted\":" + (interrupted ? "true" : "false") +
            "}\n";
    return json;
}

}  // namespace

int RunPing(CommandContext& context, const Args& args) {
    const Output& out = context.out;
    const auto site_option = args.Option("site");
    const auto title_option = args.Option("title");
    if (site_option && (!args.operands.empty() || title_option))
        return UsageError(out, "ping --site URL takes neither another URL nor --title");
    if (!site_option && args.operands.size() != 1) return UsageError(out, "ping needs one site URL");
    std::optional<int> draw;
    if (const auto text = args.Option("draw")) {
        draw = ParseCount(*text, kMaxDrawCount);
        if (!draw) return UsageError(out, "--draw takes a number from 0 to 100");
    }
    std::optional<int> at_once;
    if (const auto text = args.Option("at-once")) {
        at_once = ParseCount(*text, kMaxPingsAtOnce);
        if (!at_once || *at_once < 1)
            return UsageError(out, "--at-once takes a number from 1 to " + std::to_string(kMaxPingsAtOnce));
    }
    const std::string typed_utf8 = site_option ? *site_option : args.operands[0];
    if (!IsValidUtf8(typed_utf8) || (title_option && !IsValidUtf8(*title_option)))
        return UsageError(out, "the URL and the title must be UTF-8 text");

    CatchInterruptions();
    SeedRandom(
        static_cast<std::uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    const DataFiles files = ReadDataFiles(context.data_folder);
    SendSource source(files.catalogue_path);
    if (const int signal_number = CaughtSignal()) return 128 + signal_number;

    const std::string typed = Utf8ToStoredCp932(typed_utf8);
    std::string site_url;
    std::string site_name;
    std::string servers;
    // The catalogue's own form first, then the form a single send gives the URL: a site
    // catalogued with its trailing slash is still the site typed without one.
    std::optional<SiteRecord> site = source.FindSite(TrimWide(typed));
    if (site_option) {
        if (!site) return UsageError(out, "no catalogued site has the URL " + typed_utf8);
        site_url = site->Url;
        site_name = site->Title;
        servers = ChoosePingTargets(source.CommonPings(), source.PersonalPings(site->Url),
                                    source.SelectedPings(), draw.value_or(files.list_send_draw_count))
                      .Servers();
    } else {
        // A catalogued site typed another way is pinged as it was registered, where it
        // answers.
        site_url = site ? site->Url : TrimWide(StripRootSlash(typed));
        if (site_url.empty()) return UsageError(out, "the site URL is empty");
        site_name = TrimWide(title_option ? Utf8ToStoredCp932(*title_option)
                             : site       ? site->Title
                                          : std::string());
        if (site_name.empty())
            return UsageError(out, "the site has no title: give one with --title (it is not catalogued)");
        servers = SingleSendServers(
            ChoosePingTargets(source.CommonPings(), source.PersonalPings(site ? site->Url : site_url),
                              source.SelectedPings(), draw.value_or(files.single_send_draw_count)));
    }
    std::vector<std::string> queue = QueueLinesFor(site_url, site_name, servers);
    if (queue.empty())
        return UsageError(out, "no ping servers: the common and selected server lists are empty");

    // The servers' records; a database that cannot be made costs the records, not the send.
    int refusal = kExitOk;
    const std::unique_ptr<state::StateStore> store = OpenStateForWriting(context, refusal);
    if (!store) return refusal;
    PingRun run(std::move(queue), out, store.get());
    const std::string stamp = run.NowStamp();
    run.Start(kPingIntervalMs, at_once.value_or(files.pings_at_once));
    // The whole catalogue is built while the pings go out.
    bool tree_ok = true;
    Catalogue* catalogue = nullptr;
    bool stamped = false;
    std::string error;
    if (site) {
        try {
            catalogue = &source.Whole(tree_ok);
            stamped = StampLastPing(catalogue->all_sites, site->Url, stamp);
        } catch (const FileError& e) {
            // Caught here, not by the caller, so the pings under way still end in order.
            error = e.what();
        }
    }
    run.Wait();

    // What was done is written also after an interruption.
    int status = run.FailedCount() > 0 ? kExitFailed : kExitOk;
    if (!error.empty()) {
        out.Error("the catalogue could not be read for the last-ping date: " + error);
        status = kExitUsage;
    }
    if (!run.FailureLines().empty() && !AppendToFailureLog(context.data_folder, run.FailureLines(), error)) {
        out.Error("the failure log was not written: " + error);
        status = kExitUsage;
    }
    if (stamped) {
        if (!tree_ok) {
            // Written now, the catalogue would lose the categories that could not be read.
            out.Error("the catalogue's category tree cannot be read; the last-ping date was not saved");
            status = kExitUsage;
        } else if (!SaveCatalogue(files.catalogue_path, *catalogue, &error)) {
            out.Error("the catalogue was not written: " + error);
            status = kExitUsage;
        }
    }
    const int signal_number = CaughtSignal();
    if (out.json()) out.Raw(PingJson(site_url, site_name, site.has_value(), run, signal_number != 0));
    return signal_number != 0 ? 128 + signal_number : status;
}

}  // namespace zq::cli
