// check [URL...] [--ping-changed]: the window's update check of the catalogue, and the
// list send of the sites it found changed.
#include <chrono>
#include <optional>
#include <set>

#include "catalogue/site_record.h"
#include "cli/catalogue_access.h"
#include "cli/check_host.h"
#include "cli/commands.h"
#include "cli/interruption.h"
#include "cli/ping_run.h"
#include "core/text/light_strings.h"
#include "core/text/mb_string.h"
#include "ping/ping_queue.h"
#include "ping/ping_targets.h"
#include "platform/code_page.h"
#include "update_check/changed_sites.h"
#include "update_check/dates.h"
#include "update_check/update_checker.h"

namespace zq::cli {
namespace {

constexpr int kMaxWorkers = 64;
// The window's pause between two pings, and the range of its draw-count spin boxes.
constexpr int kPingIntervalMs = 100;
constexpr int kMaxDrawCount = 100;

int UsageError(const Output& out, const std::string& message) {
    out.Error(message);
    return kExitUsage;
}

struct SitePings {
    SiteRecord site;
    std::vector<PingResult> results;
    int failed = 0;
};

std::string CheckJson(const LightStrings& checked, const std::vector<SitePings>* pinged, bool interrupted) {
    std::string json = "{\"sites\":[";
    for (int i = 0; i < checked.Count(); ++i) {
        const SiteRecord s = ParseSiteLine(checked.GetView(i));
        json += std::string(i ? "," : "") + "{\"url\":" + JsonText(s.Url) +
                ",\"title\":" + JsonText(s.Title) + ",\"lastUpdate\":" + JsonText(s.LastUpdate) +
                ",\"headDate\":" + JsonText(s.HeadDate) + ",\"lastPing\":" + JsonText(s.LastPing) + "}";
    }
    json += "]";
    if (pinged) {
        json += ",\"pinged\":[";
        int accepted = 0, failed = 0;
        bool first_site = true;
        for (const SitePings& p : *pinged) {
            json += std::string(first_site ? "" : ",") + "{\"url\":" + JsonText(p.site.Url) +
                    ",\"title\":" + JsonText(p.site.Title) + ",\"results\":[";
            first_site = false;
            bool first = true;
            for (const PingResult& r : p.results) {
                json += std::string(first ? "" : ",") + "{\"server\":" + JsonText(r.server) +
                        ",\"accepted\":" + (r.accepted ? "true" : "false") + ",\"line\":" + JsonText(r.line) +
                        "}";
                first = false;
            }
            json += "]}";
            failed += p.failed;
            accepted += static_cast<int>(p.results.size()) - p.failed;
        }
        json += "],\"accepted\":" + std::to_string(accepted) + ",\"failed\":" + std::to_string(failed);
    }
    return json + ",\"interrupted\":" + (interrupted ? "true" : "false") + "}\n";
}

}  // namespace

int RunCheck(CommandContext& context, const Args& args) {
    const Output& out = context.out;
    UpdateCheckOptions options;
    if (const auto text = args.Option("workers")) {
        const auto workers = ParseCount(*text, kMaxWorkers);
        if (!workers || *workers < 1) return UsageError(out, "--workers takes a number from 1 to 64");
        options.workers = *workers;
    }
    const bool ping_changed = args.Flag("ping-changed");
    std::optional<int> draw;
    if (const auto text = args.Option("draw")) {
        if (!ping_changed) return UsageError(out, "--draw goes with --ping-changed");
        draw = ParseCount(*text, kMaxDrawCount);
        if (!draw) return UsageError(out, "--draw takes a number from 0 to 100");
    }
    for (const std::string& url : args.operands)
        if (!IsValidUtf8(url)) return UsageError(out, "the URLs must be UTF-8 text");

    CatchInterruptions();
    SeedRandom(
        static_cast<std::uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    const DataFiles files = ReadDataFiles(context.data_folder);
    Catalogue catalogue;
    bool tree_ok = true;
    LoadCatalogueOrEmpty(files.catalogue_path, catalogue, tree_ok);
    if (!tree_ok)
        // Written back, the catalogue would lose the categories that could not be read.
        return UsageError(out, "the catalogue's category tree cannot be read; nothing was checked");

    // The sites named, each once, in the catalogue's order; all of them without names.
    LightStrings named("\t");
    std::vector<int> named_at;
    if (!args.operands.empty()) {
        std::set<int> wanted;
        for (const std::string& url : args.operands) {
            const std::string typed = TrimWide(Utf8ToCp932(url));
            int i = IndexOfSiteUrl(catalogue.all_sites, typed);
            if (i < 0) i = IndexOfSiteUrl(catalogue.all_sites, TrimWide(StripTrailingSlash(typed)));
            if (i < 0) return UsageError(out, "no catalogued site has the URL " + url);
            wanted.insert(i);
        }
        for (const int i : wanted) {
            named.Add(catalogue.all_sites.Get(i));
            named_at.push_back(i);
        }
    }
    LightStrings& checked = args.operands.empty() ? catalogue.all_sites : named;

    {
        CheckHost host(checked, out);
        UpdateChecker checker(host, options);
        host.Wait(checker);
    }
    out.StatusLine("");
    for (size_t k = 0; k < named_at.size(); ++k)
        catalogue.all_sites.Put(named_at[k], named.GetView(static_cast<int>(k)));
    if (!out.json()) {
        for (int i = 0; i < checked.Count(); ++i) {
            const SiteRecord s = ParseSiteLine(checked.GetView(i));
            out.Line(s.Url + "\t" + s.LastUpdate + "\t" + s.HeadDate);
        }
    }

    // The check's dates are written before any ping, so an interruption or a failed
    // ping keeps them.
    int status = kExitOk;
    std::string error;
    if (checked.Count() > 0 && !SaveCatalogue(files.catalogue_path, catalogue, &error)) {
        out.Error("the catalogue was not written: " + error);
        status = kExitUsage;
    }
    if (CaughtSignal() != 0 || !ping_changed || status != kExitOk) {
        if (out.json()) out.Raw(CheckJson(checked, nullptr, CaughtSignal() != 0));
        return CaughtSignal() != 0 ? 128 + CaughtSignal() : status;
    }

    // Each changed site with its own servers, as the list send of one site; stamped as
    // it is sent, so the next run leaves it alone until its feed shows a newer entry.
    std::vector<SitePings> pinged;
    std::vector<std::string> failure_lines;
    bool stamped = false;
    for (const SiteRecord& site : ChangedSites(checked, CurrentYear())) {
        const std::string servers =
            ChoosePingTargets(catalogue.common_pings, catalogue.personal_pings.GetValue(site.Url),
                              catalogue.selected_pings, draw.value_or(files.list_send_draw_count))
                .Servers();
        std::vector<std::string> queue = QueueLinesFor(site.Url, site.Title, servers);
        if (queue.empty()) {
            out.Error("no ping servers: the common and selected server lists are empty");
            status = kExitUsage;
            break;
        }
        PingRun run(std::move(queue), out);
        const std::string stamp = run.NowStamp();
        run.Start(kPingIntervalMs, files.pings_at_once);
        run.Wait();
        stamped = StampLastPing(catalogue.all_sites, site.Url, stamp) || stamped;
        if (!named_at.empty()) StampLastPing(named, site.Url, stamp);
        pinged.push_back({site, run.Results(), run.FailedCount()});
        failure_lines.insert(failure_lines.end(), run.FailureLines().begin(), run.FailureLines().end());
        if (run.FailedCount() > 0 && status == kExitOk) status = kExitFailed;
        if (CaughtSignal() != 0) break;
    }

    // What was done is written also after an interruption.
    if (!failure_lines.empty() && !AppendToFailureLog(context.data_folder, failure_lines, error)) {
        out.Error("the failure log was not written: " + error);
        status = kExitUsage;
    }
    if (stamped && !SaveCatalogue(files.catalogue_path, catalogue, &error)) {
        out.Error("the catalogue was not written: " + error);
        status = kExitUsage;
    }
    const int signal_number = CaughtSignal();
    if (out.json()) out.Raw(CheckJson(checked, &pinged, signal_number != 0));
    return signal_number != 0 ? 128 + signal_number : status;
}

}  // namespace zq::cli
