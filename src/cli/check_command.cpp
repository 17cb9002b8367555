// check [URL...] [--ping-changed]: the window's update check of the catalogue, and the
// list send of the sites it found changed.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "announce/announce_plan.h"
#include "announce/announce_request.h"
#include "announce/announce_task.h"
#include "catalogue/site_record.h"
#include "cli/catalogue_access.h"
#include "cli/check_host.h"
#include "cli/commands.h"
#include "cli/interruption.h"
#include "cli/ping_run.h"
#include "cli/state_access.h"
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

// Upper bound given to ParseCount for --workers; with the test that the count is at least 1, this
// gives the range 1 to 64 named in the usage message.
constexpr int kMaxWorkers = 64;
// The window's pause between two pings, and the range of its draw-count spin boxes.
constexpr int kPingIntervalMs = 100;
// Upper bound for --draw. Only the presence of ParseCount's result is tested, so zero is accepted
// and the range is 0 to 100.
constexpr int kMaxDrawCount = 100;

// Writes the message to the error stream and yields kExitUsage, so each argument check can end the
// command in one return statement.
int UsageError(const Output& out, const std::string& message) {
    out.Error(message);
    return kExitUsage;
}

// One site's share of the list send. It is built only for sites that have at least one ping task
// in the plan, and the JSON report reads it after the run.
struct SitePings {
    SiteRecord site;
    std::vector<state::PendingEntry> entries;  // the new entries the ping announced
    std::vector<PingResult> results;
    // Counts the results that were not delivered; the report takes results.size() minus this as
    // the site's accepted count.
    int failed = 0;
};

// Builds a JSON array of {id, link, title} objects, with a comma before every element but the
// first; an empty vector gives "[]".
std::string EntriesJson(const std::vector<FeedEntry>& entries) {
    std::string json = "[";
    for (size_t i = 0; i < entries.size(); ++i)
        json += std::string(i ? "," : "") + "{\"id\":" + JsonText(entries[i].id) +
                ",\"link\":" + JsonText(entries[i].link) + ",\"title\":" + JsonText(entries[i].title) + "}";
    return json + "]";
}

using Failures = std::map<std::string, std::string>;

// The reason recorded for a site that could not be checked. An empty string means no failure, and
// callers then leave out the error field or the trailing column.
std::string FailureOf(const Failures& failures, const std::string& url) {
    const auto found = failures.find(url);
    return found == failures.end() ? std::string() : found->second;
}

// Serialises ledger rows for the report. retryAt is written only when retry_at is non-zero, so a
// row without a retry time has no such key.
std::string LedgerJson(const std::vector<state::LedgerRow>& rows) {
    std::string json = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        const state::LedgerRow& r = rows[i];
        json += std::string(i ? "," : "") + "{\"site\":" + JsonText(r.site_url) +
                ",\"entry\":" + JsonText(r.entry_url) + ",\"channel\":" + JsonText(r.channel) +
                ",\"destination\":" + JsonText(r.destination) + ",\"at\":" + std::to_string(r.at) +
                ",\"status\":" + JsonText(r.status) + ",\"reason\":" + JsonText(r.reason) +
                (r.retry_at ? ",\"retryAt\":" + std::to_string(r.retry_at) : std::string()) + "}";
    }
    return json + "]";
}

// The whole JSON report. Sites follow checked in its order, each with its new and edited entries
// and any failure. The announcements part is added only when ledger is given, and pinged with its
// totals only when pinged is given, so a run that ends before the send passes both as null.
// Example: a site with 3 results, 1 of them failed, adds 2 to accepted and 1 to failed.
// interrupted always closes the object.
std::string CheckJson(const LightStrings& checked, const std::map<std::string, SiteEntryChanges>& changes,
                      const Failures& failures, const std::vector<SitePings>* pinged,
                      const std::vector<state::LedgerRow>* ledger, bool interrupted) {
    std::string json = "{\"sites\":[";
    for (int i = 0; i < checked.Count(); ++i) {
        const SiteRecord s = ParseSiteLine(checked.GetView(i));
        const auto found = changes.find(s.Url);
        // Stands in for sites the checker recorded no changes for, so their newEntries and
        // editedEntries come out as "[]".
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
    if (ledger) json += ",\"announcements\":" + LedgerJson(*ledger);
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

// The --dry-run report: each planned task with its channel, destination, site and a description of
// its request, then the refused rows. Nothing is sent.
std::string DryRunJson(const AnnouncePlan& plan) {
    std::string json = "{\"requests\":[";
    for (size_t i = 0; i < plan.tasks.size(); ++i) {
        const AnnounceTask& task = plan.tasks[i];
        json += std::string(i ? "," : "") + "{\"channel\":" + JsonText(ChannelName(task.channel)) +
                ",\"destination\":" + JsonText(task.destination) + ",\"site\":" + JsonText(task.site_url) +
                ",\"request\":" + JsonText(DescribeTaskRequest(task)) + "}";
    }
    return json + "],\"refused\":" + LedgerJson(plan.refused_rows) + "}\n";
}

}  // namespace

// Order matters: arguments are checked, then the catalogue is loaded, the state store is opened,
// the check runs and its dates are saved. Only then, with --ping-changed, are announcements
// planned and sent, and last-ping stamps written.
int RunCheck(CommandContext& context, const Args& args) {
    const Output& out = context.out;
    UpdateCheckOptions options;
    if (const auto text = args.Option("workers")) {
        const auto workers = ParseCount(*text, kMaxWorkers);
        if (!workers || *workers < 1) return UsageError(out, "--workers takes a number from 1 to 64");
        options.workers = *workers;
    }
    const bool ping_changed = args.Flag("ping-changed");
    const bool dry_run = args.Flag("dry-run");
    // --dry-run and --draw only act on the send, so each is refused without --ping-changed.
    if (dry_run && !ping_changed) return UsageError(out, "--dry-run goes with --ping-changed");
    std::optional<int> draw;
    if (const auto text = args.Option("draw")) {
        if (!ping_changed) return UsageError(out, "--draw goes with --ping-changed");
        draw = ParseCount(*text, kMaxDrawCount);
        if (!draw) return UsageError(out, "--draw takes a number from 0 to 100");
    }
    for (const std::string& url : args.operands)
        if (!IsValidUtf8(url)) return UsageError(out, "the URLs must be UTF-8 text");

    CatchInterruptions();
    // Seeds the random source from the clock before any server draw below.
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
    // std::set removes duplicates and orders the indices ascending. Example: URLs at catalogue
    // positions 7, 2 and 7 again give named = [site 2, site 7] and named_at = [2, 7]. An unknown
    // URL ends the command before the state store is opened.
    if (!args.operands.empty()) {
        std::set<int> wanted;
        for (const std::string& url : args.operands) {
            // The typed URL is converted to the stored code page and trimmed, so it compares with
            // the catalogue's stored URLs.
            const std::string typed = TrimWide(Utf8ToStoredCp932(url));
            const int i = IndexOfSite(catalogue.all_sites, typed);
            if (i < 0) return UsageError(out, "no catalogued site has the URL " + url);
            wanted.insert(i);
        }
        for (const int i : wanted) {
            named.Add(catalogue.all_sites.Get(i));
            named_at.push_back(i);
        }
    }
    // Either the catalogue's own site list, which the check updates in place, or the named copy,
    // whose lines are later put back at their catalogue positions.
    LightStrings& checked = args.operands.empty() ? catalogue.all_sites : named;

    int refusal = kExitOk;
    // Opened before the check runs. Without a store the command ends with the status
    // OpenStateForWriting set in refusal.
    const std::unique_ptr<state::StateStore> store = OpenStateForWriting(context, refusal);
    if (!store) return refusal;
    options.store = store.get();
    // The hubs a feed names are kept as the check reads it: the send needs no second fetch.
    options.feed_read = [&store](const std::string& site_url, const std::string& feed_url,
                                 std::string_view text, std::string_view raw_headers) {
        RememberFeedHubs(*store, site_url, feed_url, text, raw_headers);
    };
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
    // Copies each checked line back to the catalogue position it came from, so the save writes the
    // new dates. named_at is empty when the whole catalogue was checked in place.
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
    // Kept apart from status: a failed save, refusal or send takes precedence, and check_status is
    // returned only when everything after the check succeeded.
    const int check_status = failures.empty() ? kExitOk : kExitFailed;

    // The check's dates are written before any ping, so an interruption or a failed
    // ping keeps them.
    int status = kExitOk;
    std::string error;
    // With no site checked, nothing is written.
    if (checked.Count() > 0 && !SaveCatalogue(files.catalogue_path, catalogue, &error)) {
        out.Error("the catalogue was not written: " + error);
        status = kExitUsage;
    }
    // Stops here on an interruption, without --ping-changed, or when the dates could not be saved;
    // the JSON report then has no pinged or announcements part. The exit code is 128 plus the
    // signal, else the save's status, else check_status.
    if (CaughtSignal() != 0 || !ping_changed || status != kExitOk) {
        if (out.json()) out.Raw(CheckJson(checked, changes, failures, nullptr, nullptr, CaughtSignal() != 0));
        if (CaughtSignal() != 0) return 128 + CaughtSignal();
        return status != kExitOk ? status : check_status;
    }

    // Every changed site with the servers drawn for it, and every checked site for the
    // other channels; the plan reads what each destination is still owed from the store.
    std::map<std::string, std::vector<std::string>> servers_of;
    const EntryNews news = LoadEntryNews(*store);
    // Servers are drawn only for sites ChangedSites reports, using --draw when given, else the
    // window's list-send count. Lines are trimmed and blank ones dropped. When a site has none,
    // the loop ends with kExitUsage, sites drawn before it keep their servers, and planning below
    // still runs.
    for (const SiteRecord& site : ChangedSites(checked, CurrentYear(), &news)) {
        const std::string servers =
            ChoosePingTargets(catalogue.common_pings, catalogue.personal_pings.GetValue(site.Url),
                              catalogue.selected_pings, draw.value_or(files.list_send_draw_count))
                .Servers();
        std::vector<std::string> lines;
        for (const std::string& line : ServerLines(servers))
            if (!TrimWide(line).empty()) lines.push_back(TrimWide(line));
        if (lines.empty()) {
            out.Error("no ping servers: the common and selected server lists are empty");
            status = kExitUsage;
            break;
        }
        servers_of[site.Url] = std::move(lines);
    }
    std::vector<SiteToAnnounce> sends;
    std::map<std::string, std::string> title_of;
    // Every checked site goes to the planner. Ping servers are attached only to sites that have
    // been drawn, and edited entries only to sites the check found edits for. title_of keeps
    // titles for the ping report.
    for (int i = 0; i < checked.Count(); ++i) {
        const SiteRecord s = ParseSiteLine(checked.GetView(i));
        SiteToAnnounce send{s.Title, s.Url, s.RssUrl, {}, {}};
        if (const auto found = servers_of.find(s.Url); found != servers_of.end())
            send.ping_servers = found->second;
        if (const auto found = changes.find(s.Url); found != changes.end())
            for (const FeedEntry& e : found->second.edited) send.edited.push_back({e.link, e.title, e.id});
        title_of[s.Url] = s.Title;
        sends.push_back(std::move(send));
    }
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    // The servers named in the common, selected and personal lists, handed to the planner with the
    // tasks.
    const std::unordered_set<std::string> listed =
        ListedPingServers(catalogue.common_pings, catalogue.selected_pings, catalogue.personal_pings);
    const AnnouncePlan plan = PlanAnnouncements(*store, sends, now, dry_run, &listed);
    // A refusal turns an otherwise clean status into kExitFailed; an earlier usage status is kept.
    if (!plan.refused.empty()) status = status == kExitOk ? kExitFailed : status;
    // In text mode refusals and given-up rows are written to the error stream; in JSON mode they
    // appear only in the report's arrays.
    for (const AnnounceRefusal& r : plan.refused)
        if (!out.json())
            out.Error(std::string(ChannelName(r.channel)) + " " + StoredCp932ToUtf8(r.destination) + ": " +
                      StoredCp932ToUtf8(r.entry_url) + " not sent: " + StoredCp932ToUtf8(r.reason));
    for (const state::LedgerRow& r : plan.given_up_rows)
        if (!out.json())
            out.Error(r.channel + " " + StoredCp932ToUtf8(r.destination) + ": " +
                      StoredCp932ToUtf8(r.entry_url) + " given up: " + StoredCp932ToUtf8(r.reason));
    // A dry run prints the plan and returns before any request, stamp or log write.
    if (dry_run) {
        if (out.json()) {
            out.Raw(DryRunJson(plan));
        } else {
            for (const AnnounceTask& task : plan.tasks) out.Line(DescribeTaskRequest(task));
        }
        return status != kExitOk ? status : check_status;
    }

    // The run's announcements: every request goes through one sender, each recorded in
    // the store the moment it is judged, before anything after it starts.
    std::vector<SitePings> pinged;
    std::map<std::string, size_t> pinged_at;  // site URL -> its place in pinged
    std::map<std::string, int> pings_left;    // site URL -> its pings without a verdict
    // Only ping tasks get a SitePings entry, in plan order. pings_left counts each site's ping
    // tasks, so the verdict callback knows when the last one is judged. Example: a site with three
    // servers starts at 3 and has its news recorded when the third verdict brings it to 0.
    for (const AnnounceTask& task : plan.tasks) {
        if (task.channel != AnnounceChannel::Ping) continue;
        if (pinged_at.try_emplace(task.site_url, pinged.size()).second) {
            SitePings p;
            p.site.Url = task.site_url;
            p.site.Title = title_of[task.site_url];
            pinged.push_back(std::move(p));
        }
        ++pings_left[task.site_url];
    }
    // A map copy of plan.news, looked up by site URL when a site's last ping gets its verdict.
    std::map<std::string, std::vector<AnnounceEntry>> news_of(plan.news.begin(), plan.news.end());
    for (const auto& [url, entries] : plan.news) {
        if (const auto at = pinged_at.find(url); at != pinged_at.end())
            for (const AnnounceEntry& e : entries)
                pinged[at->second].entries.push_back({e.id, e.link, e.title, 0});
        // Text mode prints one line per site with news, giving the count and the titles joined by
        // " / ".
        if (out.json() || entries.empty()) continue;
        std::string titles;
        for (const AnnounceEntry& e : entries) titles += (titles.empty() ? "" : " / ") + e.title;
        out.Line(Sjis("新しい記事 ") + std::to_string(entries.size()) + Sjis("件: ") + titles);
    }
    // The report's ledger starts with the plan's refused and given-up rows; the sender's rows are
    // appended as each verdict arrives.
    std::vector<state::LedgerRow> ledger = plan.refused_rows;
    ledger.insert(ledger.end(), plan.given_up_rows.begin(), plan.given_up_rows.end());
    int failed_announcements = 0;
    const std::vector<std::string> lines = PlanQueueLines(plan);
    std::vector<std::string> failure_lines;
    bool stamped = false;
    if (!lines.empty()) {
        // The run sends the queue lines, and each line is turned into a request by
        // MakeAnnounceOrPingRequest, whose callback gets every task's verdict and ledger rows.
        // stamp is taken once, so send-log lines and last-ping stamps carry the same time.
        PingRun run(lines, out, store.get());
        const std::string stamp = run.NowStamp();
        run.MakeRequestsWith([&](const std::string& line) {
            return MakeAnnounceOrPingRequest(
                line, store.get(),
                [&](const AnnounceTask& task, const TaskResult& result,
                    const std::vector<state::LedgerRow>& rows) {
                    ledger.insert(ledger.end(), rows.begin(), rows.end());
                    // Not delivered is a failure of the run, still owed or not; a receiver
                    // that asked to come back later (429, 503) is no failure.
                    const AnnounceVerdict& v = result.verdict;
                    const bool delivered = v.delivered();
                    const bool asked_later =
                        v.outcome == AnnounceOutcome::RetryLater && (v.status == 429 || v.status == 503);
                    if (!delivered && !asked_later) ++failed_announcements;
                    if (task.channel != AnnounceChannel::Ping) return;
                    SitePings& p = pinged[pinged_at[task.site_url]];
                    p.results.push_back(
                        {task.destination, delivered, TaskSendLogLine(stamp, task, result.verdict), 0});
                    if (!delivered) ++p.failed;
                    // The site's last ping has its verdict: its new entries are announced.
                    if (--pings_left[task.site_url] > 0) return;
                    std::vector<std::string> ids;
                    for (const AnnounceEntry& e : news_of[task.site_url]) ids.push_back(e.id);
                    // A failure to record the announcement is reported, but it does not change the
                    // exit status.
                    if (!ids.empty() &&
                        !state::RecordAnnounced(*store, task.site_url, ids, state::kUpdatePingChannel,
                                                static_cast<std::int64_t>(std::time(nullptr))))
                        out.Error("the announcement of " + StoredCp932ToUtf8(task.site_url) +
                                  " could not be recorded");
                });
        });
        // Paced by the window's pause between pings, with at most the configured number of pings
        // under way at once.
        run.Start(kPingIntervalMs, files.pings_at_once);
        run.Wait();
        failure_lines = run.FailureLines();
        // Every site with ping tasks gets the run's stamp, whether or not its pings were accepted.
        // stamped notes whether any catalogue line changed, so the catalogue is saved only then.
        // The named copy is stamped too, so the report shows the new last ping.
        for (const SitePings& p : pinged) {
            stamped = StampLastPing(catalogue.all_sites, p.site.Url, stamp) || stamped;
            if (!named_at.empty()) StampLastPing(named, p.site.Url, stamp);
        }
    }
    // Sites the plan found already pinged are stamped as well, each with a stamp taken from the
    // current time inside the loop.
    for (const std::string& url : plan.already_pinged) {
        const std::string stamp = FormatStamp(CurrentDateTime());
        stamped = StampLastPing(catalogue.all_sites, url, stamp) || stamped;
        if (!named_at.empty()) StampLastPing(named, url, stamp);
    }
    // Announcements that were neither delivered nor asked to come back later turn a clean status
    // into kExitFailed.
    if (failed_announcements > 0 && status == kExitOk) status = kExitFailed;

    // What was done is written also after an interruption.
    if (!failure_lines.empty() && !AppendToFailureLog(context.data_folder, failure_lines, error)) {
        out.Error("the failure log was not written: " + error);
        status = kExitUsage;
    }
    if (stamped && !SaveCatalogue(files.catalogue_path, catalogue, &error)) {
        out.Error("the catalogue was not written: " + error);
        status = kExitUsage;
    }
    // Read once, so the report's interrupted flag and the exit code agree.
    const int signal_number = CaughtSignal();
    if (out.json()) out.Raw(CheckJson(checked, changes, failures, &pinged, &ledger, signal_number != 0));
    if (signal_number != 0) return 128 + signal_number;
    return status != kExitOk ? status : check_status;
}

}  // namespace zq::cli
