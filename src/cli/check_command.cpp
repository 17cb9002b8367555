// check [URL...] [--ping-changed]: the window's update check of the catalogue, and the
// list send of the sites it found changed.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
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
#include "platform/kept_text.h"
#include "state/entries.h"
#include "state/state_store.h"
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
    std::vector<state::PendingEntry> entries;  // the new entries the ping announced
    std::vector<PingResult> results;
    int failed = 0;
};

// A message of the run on standard error, whatever the output form.
void Notice(const std::string& utf8) {
    const std::string line = "tavimora-cli: " + utf8 + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string EntriesJson(const std::vector<FeedEntry>& entries) {
    std::string json = "[";
    for (size_t i = 0; i < entries.size(); ++i)
        json += std::string(i ? "," : "") + "{\"id\":" + JsonText(entries[i].id) +
                ",\"link\":" + JsonText(entries[i].link) + ",\"title\":" + JsonText(entries[i].title) + "}";
    return json + "]";
}

using Failures = std::map<std::string, std::string>;

std::string FailureOf(const Failures& failures, const std::string& url) {
    const auto found = failures.find(url);
    return found == failures.end() ? std::string() : found->second;
}

std::string CheckJson(const LightStrings& checked, const std::map<std::string, SiteEntryChanges>& changes,
                      const Failures& failures, const std::vector<SitePings>* pinged, bool interrupted) {
    std::string json = "{\"sites\":[";
    for (int i = 0; i < checked.Count(); ++i) {
        const SiteRecord s = ParseSiteLine(checked.GetView(i));
        const auto found = changes.find(s.Url);
        const SiteEntryChanges none;
        const SiteEntryChanges& c = found == changes.end() ? none : found->second;
        const std::string failure = FailureOf(failures, s.Url);
        json += std::string(i ? "," : "") + "{\"url\":" + JsonText(s.Url) +
                ",\"title\":" + JsonText(s.Title) + ",\"lastUpdate\":" + JsonText(s.LastUpdate) +
                ",\"headDate\":" + JsonText(s.HeadDate) + ",\"lastPing\":" + JsonText(s.LastPing) +
                ",\"newEntries\":" + EntriesJson(c.added) + ",\"editedEntries\":" + EntriesJson(c.edited) +
                (failure.empty() ? std::string() : ",\"error\":" + JsonText(failure)) + "}";
    }
    json += "]";
    if (pinged) {
        json += ",\"pinged\":[";
        int accepted = 0, failed = 0;
        bool first_site = true;
        for (const SitePings& p : *pinged) {
            json += std::string(first_site ? "" : ",") + "{\"url\":" + JsonText(p.site.Url) +
                    ",\"title\":" + JsonText(p.site.Title) + ",\"entries\":[";
            for (size_t e = 0; e < p.entries.size(); ++e)
                json += std::string(e ? "," : "") + "{\"link\":" + JsonText(p.entries[e].link) +
                        ",\"title\":" + JsonText(p.entries[e].title) + "}";
            json += "],\"results\":[";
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
            const std::string typed = TrimWide(Utf8ToStoredCp932(url));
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

    state::OpenReport report;
    const std::unique_ptr<state::StateStore> store = state::StateStore::Open(context.data_folder, &report);
    if (report.set_aside)
        Notice("the state database could not be used (" + report.reason + "); it was kept as " +
               report.set_aside_as + " and made anew: nothing found before is announced again");
    else if (report.in_memory)
        Notice("the state database cannot be written (" + report.reason +
               "); nothing is remembered after this run");
    options.store = store.get();
    std::map<std::string, SiteEntryChanges> changes;
    Failures failures;
    {
        CheckHost host(checked, out);
        UpdateChecker checker(host, options);
        host.Wait(checker);
        changes = checker.EntryChanges();
        failures = host.Failures();
    }
    out.StatusLine("");
    for (size_t k = 0; k < named_at.size(); ++k)
        catalogue.all_sites.Put(named_at[k], named.GetView(static_cast<int>(k)));
    if (!out.json()) {
        for (int i = 0; i < checked.Count(); ++i) {
            const SiteRecord s = ParseSiteLine(checked.GetView(i));
            // A site whose feed could not be read keeps its dates and says why after them.
            const std::string failure = FailureOf(failures, s.Url);
            out.Line(s.Url + "\t" + s.LastUpdate + "\t" + s.HeadDate +
                     (failure.empty() ? "" : "\t" + failure));
        }
    }
    // The dates of a site that could not be checked are old: a script must know.
    if (!failures.empty() && !out.json())
        out.Error(std::to_string(failures.size()) + (failures.size() == 1 ? " site" : " sites") +
                  " could not be checked");
    const int check_status = failures.empty() ? kExitOk : kExitFailed;

    // The check's dates are written before any ping, so an interruption or a failed
    // ping keeps them.
    int status = kExitOk;
    std::string error;
    if (checked.Count() > 0 && !SaveCatalogue(files.catalogue_path, catalogue, &error)) {
        out.Error("the catalogue was not written: " + error);
        status = kExitUsage;
    }
    if (CaughtSignal() != 0 || !ping_changed || status != kExitOk) {
        if (out.json()) out.Raw(CheckJson(checked, changes, failures, nullptr, CaughtSignal() != 0));
        if (CaughtSignal() != 0) return 128 + CaughtSignal();
        return status != kExitOk ? status : check_status;
    }

    // Each changed site with its own servers, as the list send of one site. Its new
    // entries are recorded as announced the moment its pings have gone, before the next
    // site, so a run cut anywhere neither repeats nor loses an announcement; the site is
    // also stamped as pinged.
    std::vector<SitePings> pinged;
    std::vector<std::string> failure_lines;
    bool stamped = false;
    const EntryNews news = LoadEntryNews(*store);
    for (const SiteRecord& site : ChangedSites(checked, CurrentYear(), &news)) {
        const auto pending = news.pending.find(site.Url);
        std::vector<state::PendingEntry> entries;
        if (pending != news.pending.end()) entries = pending->second;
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
        if (!entries.empty() && !out.json()) {
            std::string titles;
            for (const state::PendingEntry& e : entries) titles += (titles.empty() ? "" : " / ") + e.title;
            out.Line(Sjis("新しい記事 ") + std::to_string(entries.size()) + Sjis("件: ") + titles);
        }
        PingRun run(std::move(queue), out, store.get());
        const std::string stamp = run.NowStamp();
        bool recorded = entries.empty();
        const auto record = [&] {
            if (recorded) return;
            recorded = true;
            std::vector<std::string> ids;
            for (const state::PendingEntry& e : entries) ids.push_back(e.id);
            if (!state::RecordAnnounced(*store, site.Url, ids, state::kUpdatePingChannel,
                                        static_cast<std::int64_t>(std::time(nullptr))))
                out.Error("the announcement of " + StoredCp932ToUtf8(site.Url) + " could not be recorded");
        };
        run.OnAllVerdicts(record);
        run.Start(kPingIntervalMs, files.pings_at_once);
        run.Wait();
        // Cut by a signal before every verdict came: what went out counts as announced.
        if (!run.Results().empty()) record();
        stamped = StampLastPing(catalogue.all_sites, site.Url, stamp) || stamped;
        if (!named_at.empty()) StampLastPing(named, site.Url, stamp);
        pinged.push_back({site, std::move(entries), run.Results(), run.FailedCount()});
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
    if (out.json()) out.Raw(CheckJson(checked, changes, failures, &pinged, signal_number != 0));
    if (signal_number != 0) return 128 + signal_number;
    return status != kExitOk ? status : check_status;
}

}  // namespace zq::cli
